// Building the terrain from a 1024 x 1024 height map: the grid builder alone at several
// resolutions, the whole component rebuild (grid, bounds, hand-over to the definition)
// at the demo's 64 cells and at one cell per pixel, and the rebuild that AutoDecimate makes
// (the grid decimated to a fifth) at 128 to 512 cells, and the heap a thread still holds
// after one such rebuild at 512 among rebuilds of the demo's size.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <thread>

#include "lib/scene/terrain.h"
#include "lib/scene/terrain_utils.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/mesh.h"

namespace {

using namespace vantrel;

TBitmap* HeightMap1024() {
  static TBitmap* LMap = [] {
    TBitmap* M = New<TBitmap>();
    M->SetSize(1024, 1024);
    for (int Y = 0; Y < 1024; ++Y)
      for (int X = 0; X < 1024; ++X) {
        const double U = X / 1024.0 - 0.5, V = Y / 1024.0 - 0.5;
        const auto R = uint8_t(127.5 + 127.5 * std::sin(U * 17) * std::cos(V * 13));
        M->SetPixel(X, Y, MakeAlphaColor(R, R, R));
      }
    return M;
  }();
  return LMap;
}

void BM_BuildTerrainFromHeightMap(benchmark::State& AState) {
  const int LCells = int(AState.range(0));
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  TBitmap* LMap = HeightMap1024();
  for (auto _ : AState) {
    TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), LCells, LCells, false, LMap, 1, 0);
    benchmark::DoNotOptimize(LData->VertexBuffer().Buffer());
  }
  AState.counters["vertices"] = double(LData->VertexBuffer().Length());
}
BENCHMARK(BM_BuildTerrainFromHeightMap)->Arg(64)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_BuildTerrainSmoothed(benchmark::State& AState) {
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  for (auto _ : AState)
    TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 128, 128, false, HeightMap1024(), 1, 4);
}
BENCHMARK(BM_BuildTerrainSmoothed)->Unit(benchmark::kMillisecond);

// A terrain of the demo's size on the 1024 map, ACells x ACells.
TObjectPtr<TVantrelTerrain> Terrain(int ACells) {
  TObjectPtr<TVantrelTerrain> LTerrain(New<TVantrelTerrain>(static_cast<TComponent*>(nullptr)));
  LTerrain->BeginUpdate();
  LTerrain->SetHeightMap(HeightMap1024());
  LTerrain->SetXYResolution(ACells, ACells);
  LTerrain->SetSize(500, 50, 500);
  LTerrain->EndUpdate();
  return LTerrain;
}

void BM_TerrainRebuild(benchmark::State& AState) {
  TObjectPtr<TVantrelTerrain> LTerrain = Terrain(int(AState.range(0)));
  for (auto _ : AState) LTerrain->RebuildTerrain(true, false);
}
BENCHMARK(BM_TerrainRebuild)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TerrainRebuildDecimated(benchmark::State& AState) {
  TObjectPtr<TVantrelTerrain> LTerrain = Terrain(int(AState.range(0)));
  for (auto _ : AState) LTerrain->RebuildTerrain(true, true);
  AState.counters["triangles"] = double(static_cast<TMeshDef*>(LTerrain->Def())->GetIndexSource()->Length() / 3);
}
BENCHMARK(BM_TerrainRebuildDecimated)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

// Each iteration in a thread of its own: rebuilds at 64 cells, one at 512, then the heap
// in use measured against the one before the large rebuild.
void BM_TerrainDecimatedOnceHeld(benchmark::State& AState) {
  TObjectPtr<TVantrelTerrain> LSmall = Terrain(64), LLarge = Terrain(512);
  double LHeld = 0;
  for (auto _ : AState)
    std::thread([&] {
      for (int I = 0; I < 3; ++I) LSmall->RebuildTerrain(true, true);
      const size_t LBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
      LLarge->RebuildTerrain(true, true);
      LHeld = double(mallinfo2().uordblks + mallinfo2().hblkhd) - double(LBefore);
    }).join();
  AState.counters["held_MB"] = LHeld / double(1 << 20);
}
BENCHMARK(BM_TerrainDecimatedOnceHeld)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
