// Decimating a 64 x 64 terrain grid (8192 triangles, rolling heights) to a fifth, as the
// terrain does with AutoDecimate; the welding step alone for comparison; and a 512 x 512
// grid (524288 triangles) with ratio 3, which welds and removes replicated triangles only.
#include <benchmark/benchmark.h>

#include <cmath>

#include "lib/utils/reduction.h"
#include "lib/utils/reduction_unify.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"

namespace {

using namespace vantrel;

TObjectPtr<TMeshData> TerrainGrid(int N) {
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  const int b = N + 1;
  TVertexBuffer V({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0}, b * b);
  for (int r = 0; r <= N; ++r)
    for (int k = 0; k <= N; ++k) {
      const float x = float(k) / N - 0.5f, z = float(r) / N - 0.5f;
      V.SetVertices(k + b * r, TPoint3D(x, -0.1f * (1 + std::sin(x * 9) * std::cos(z * 7)), z));
      V.SetNormals(k + b * r, TPoint3D(0, -1, 0));
      V.SetTexCoord0(k + b * r, TPointF(x + 0.5f, z + 0.5f));
    }
  TIndexBuffer I(6 * N * N, TIndexFormat::UInt32);
  int K = 0;
  for (int g = 0; g < N; ++g)
    for (int k = 0; k < N; ++k)
      for (int v : {k + 1 + b * (g + 1), k + 1 + b * g, k + b * (g + 1), k + b * (g + 1), k + 1 + b * g, k + b * g})
        I.SetIndices(K++, uint32_t(v));
  LData->VertexBuffer().Assign(V);
  LData->IndexBuffer().Assign(I);
  return LData;
}

void BM_DecimateGrid64(benchmark::State& AState) {
  TLogCapture LQuiet;
  const TObjectPtr<TMeshData> LSource = TerrainGrid(64);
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
  const TObjectPtr<TMeshData> LSource = TerrainGrid(512);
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
  const TObjectPtr<TMeshData> LSource = TerrainGrid(64);
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  for (auto _ : AState) {
    AState.PauseTiming();
    LData->Assign(LSource.get());
    AState.ResumeTiming();
    WeldVertices(LData.get(), 0.0001f);
  }
}
BENCHMARK(BM_WeldGrid64)->Unit(benchmark::kMillisecond);

}  // namespace
