// Writing and reading a model definition of 100k vertices, beside a plain parse of the
// same JSON text into the object model.
#include <benchmark/benchmark.h>

#include "lib/defs/def_types.h"

namespace vantrel {
namespace {

std::unique_ptr<TModelDef> MakeModel(int AVertexCount) {
  auto LModel = std::make_unique<TModelDef>();
  LModel->SetId("Bench");
  auto* LMesh = new TMeshDef(LModel.get());
  LMesh->SetId("Grid");
  std::vector<TVertexData> LVertices(static_cast<size_t>(AVertexCount));
  // Rows of 317 vertices: x steps by 0.25 within a row, y by 0.5 per row, and z cycles through 13
  // steps of 0.125.
  for (int I = 0; I < AVertexCount; ++I) {
    TVertexData& V = LVertices[size_t(I)];
    V.Position = {float(I % 317) * 0.25f, float(I / 317) * 0.5f, float(I % 13) * 0.125f};
    V.Normal = {0, 0, 1};
    V.Tangent = {1, 0, 0};
    V.Binormal = {0, 1, 0};
    V.TexCoords = {TPointF(float(I % 317) / 317.0f, float(I / 317) / 317.0f)};
  }
  LMesh->AddVertices(LVertices, 0, AVertexCount);
  std::vector<uint32_t> LIndices;
  // Overlapping triples (I, I+1, I+2) give 3 × (N - 2) indices; 100,000 vertices give 299,994.
  for (int I = 0; I + 2 < AVertexCount; ++I) LIndices.insert(LIndices.end(), {uint32_t(I), uint32_t(I + 1), uint32_t(I + 2)});
  LMesh->AddIndices(LIndices, 0, int(LIndices.size()), 0);
  LModel->AddMesh(LMesh);
  return LModel;
}

const std::string& ModelText() {
  // Built once on first use and shared by BM_ReadModel and BM_ParseOnly, so neither benchmark
  // times the writing.
  static const std::string LText = MakeModel(100000)->ToJSON()->ToString();
  return LText;
}

void BM_WriteModel(benchmark::State& AState) {
  auto LModel = MakeModel(100000);
  size_t LBytes = 0;
  for (auto _ : AState) {
    std::string LText = LModel->ToJSON()->ToString();
    // Summing the text lengths across iterations gives the bytes-per-second figure.
    LBytes += LText.size();
    benchmark::DoNotOptimize(LText);
  }
  AState.SetBytesProcessed(int64_t(LBytes));
}
BENCHMARK(BM_WriteModel)->Unit(benchmark::kMillisecond);

void BM_ReadModel(benchmark::State& AState) {
  const std::string& LText = ModelText();
  for (auto _ : AState) {
    // This is the same parse as BM_ParseOnly, so the gap between the two results is the cost of
    // FromJSON.
    auto LJSON = TJSONObject::ParseJSONValue(LText, true);
    TModelDef LModel;
    LModel.FromJSON(&LJSON->AsType<TJSONObject>());
    benchmark::DoNotOptimize(LModel.ChildCount());
  }
  AState.SetBytesProcessed(int64_t(LText.size()) * AState.iterations());
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& AState) {
  const std::string& LText = ModelText();
  for (auto _ : AState) {
    auto LJSON = TJSONObject::ParseJSONValue(LText, true);
    benchmark::DoNotOptimize(LJSON.get());
  }
  AState.SetBytesProcessed(int64_t(LText.size()) * AState.iterations());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_VertexCacheMerge(benchmark::State& AState) {
  TVertexCache LCache;
  std::vector<float> LPositions;
  // 10,000 positions of three floats each, with y cycling 0..6.
  for (int I = 0; I < 10000; ++I) LPositions.insert(LPositions.end(), {float(I), float(I % 7), 0});
  LCache.SetPositionSource(LPositions);
  for (auto _ : AState) {
    // The cache is emptied at the start of every pass, so each iteration merges into an empty
    // cache.
    LCache.ClearVirtualData();
    int LOffset = 0;
    // Each of the 9,998 triangles uses three consecutive positions. The offset returned by
    // AddTriangle is passed into the next call.
    for (int I = 0; I + 2 < 10000; ++I) {
      TTriangleID T;
      for (int K = 0; K < 3; ++K) T[size_t(K)].Position = I + K;
      LOffset = LCache.AddTriangle(LOffset, T, LCache.Vertices, LCache.Indices, TVertexOrder::CCW);
    }
    benchmark::DoNotOptimize(LCache.Vertices.size());
  }
  // Counts three corners for each of the 9,998 triangles added per iteration.
  AState.SetItemsProcessed(int64_t(AState.iterations()) * 3 * 9998);
}
BENCHMARK(BM_VertexCacheMerge)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
