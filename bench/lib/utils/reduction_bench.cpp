// Decimating a 64 x 64 terrain grid (8192 triangles, rolling heights) to a fifth, as the
// terrain does with AutoDecimate; the welding step alone for comparison; and a 512 x 512
// grid (524288 triangles) with ratio 3, which welds and removes replicated triangles only.
// How the cost grows: grids eight times as large, square and with long rows (whose
// vertices share one z), decimated to a fifth and with ratio 3. A target above the
// triangle count against one pass over the mesh's indices.
#include <benchmark/benchmark.h>

#include <cmath>

#include "lib/utils/reduction.h"
#include "lib/utils/reduction_simplify.h"
#include "lib/utils/reduction_unify.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"

namespace {

using namespace vantrel;

// N x M cells in the unit square (N along x, M along z).
TObjectPtr<TMeshData> TerrainGrid(int N, int M) {
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  const int b = N + 1;
  TVertexBuffer V({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0}, b * (M + 1));
  for (int r = 0; r <= M; ++r)
    for (int k = 0; k <= N; ++k) {
      const float x = float(k) / N - 0.5f, z = float(r) / M - 0.5f;
      V.SetVertices(k + b * r, TPoint3D(x, -0.1f * (1 + std::sin(x * 9) * std::cos(z * 7)), z));
      V.SetNormals(k + b * r, TPoint3D(0, -1, 0));
      V.SetTexCoord0(k + b * r, TPointF(x + 0.5f, z + 0.5f));
    }
  TIndexBuffer I(6 * N * M, TIndexFormat::UInt32);
  int K = 0;
  for (int g = 0; g < M; ++g)
    for (int k = 0; k < N; ++k)
      for (int v : {k + 1 + b * (g + 1), k + 1 + b * g, k + b * (g + 1), k + b * (g + 1), k + 1 + b * g, k + b * g})
        I.SetIndices(K++, uint32_t(v));
  LData->VertexBuffer().Assign(V);
  LData->IndexBuffer().Assign(I);
  return LData;
}

void BM_DecimateGrid64(benchmark::State& AState) {
  TLogCapture LQuiet;
  const TObjectPtr<TMeshData> LSource = TerrainGrid(64, 64);
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  int LTriangles = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    LData->Assign(LSource.get());
    AState.ResumeTiming();
    TVantrelReduction::DecimateMesh(LData.get(), 0.2f, 3.0f, 0.0001f);
    LTriangles = LData->IndexBuffer().Length() / 3;
  }
  AState.counters["triangles"] = LTriangles;
}
BENCHMARK(BM_DecimateGrid64)->Unit(benchmark::kMillisecond);

void BM_DecimateGrid512Ratio3(benchmark::State& AState) {
  TLogCapture LQuiet;
  const TObjectPtr<TMeshData> LSource = TerrainGrid(512, 512);
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  for (auto _ : AState) {
    AState.PauseTiming();
    LData->Assign(LSource.get());
    AState.ResumeTiming();
    TVantrelReduction::DecimateMesh(LData.get(), 3.0f, 3.0f, 0.0001f);
  }
  AState.counters["triangles"] = LData->IndexBuffer().Length() / 3;
}
BENCHMARK(BM_DecimateGrid512Ratio3)->Unit(benchmark::kMillisecond);

void BM_WeldGrid64(benchmark::State& AState) {
  const TObjectPtr<TMeshData> LSource = TerrainGrid(64, 64);
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  for (auto _ : AState) {
    AState.PauseTiming();
    LData->Assign(LSource.get());
    AState.ResumeTiming();
    WeldVertices(LData.get(), 0.0001f);
  }
}
BENCHMARK(BM_WeldGrid64)->Unit(benchmark::kMillisecond);

// Arguments: cells along x, cells along z, the ratio in hundredths.
void BM_DecimateGrid(benchmark::State& AState) {
  TLogCapture LQuiet;
  const TObjectPtr<TMeshData> LSource = TerrainGrid(int(AState.range(0)), int(AState.range(1)));
  const float LRatio = float(AState.range(2)) / 100;
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  for (auto _ : AState) {
    AState.PauseTiming();
    LData->Assign(LSource.get());
    AState.ResumeTiming();
    TVantrelReduction::DecimateMesh(LData.get(), LRatio, 3.0f, 0.0001f);
  }
  AState.counters["triangles"] = double(LSource->IndexBuffer().Length() / 3);
}
BENCHMARK(BM_DecimateGrid)
    ->Args({181, 181, 20})
    ->Args({512, 512, 20})
    ->Args({4096, 16, 20})
    ->Args({32768, 16, 20})
    ->Args({181, 181, 300})
    ->Args({512, 512, 300})
    ->Args({4096, 16, 300})
    ->Args({32768, 16, 300})
    ->Unit(benchmark::kMillisecond);

// The triangle count alone says a target above it leaves nothing to do.
void BM_SimplifyToATargetAboveTheTriangleCount(benchmark::State& AState) {
  const TObjectPtr<TMeshData> LData = TerrainGrid(512, 512);
  const int32_t LTarget = LData->IndexBuffer().Length() / 3 + 1;
  for (auto _ : AState) SimplifyToTarget(LData.get(), LTarget, 3.0, true);
}
BENCHMARK(BM_SimplifyToATargetAboveTheTriangleCount)->Unit(benchmark::kMicrosecond);

// One pass over the same mesh: every index read once.
void BM_ReadEveryIndexOnce(benchmark::State& AState) {
  const TObjectPtr<TMeshData> LData = TerrainGrid(512, 512);
  const TIndexBuffer& LIndices = LData->IndexBuffer();
  for (auto _ : AState) {
    uint64_t LSum = 0;
    for (int I = 0; I < LIndices.Length(); ++I) LSum += LIndices.Indices(I);
    benchmark::DoNotOptimize(LSum);
  }
}
BENCHMARK(BM_ReadEveryIndexOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
