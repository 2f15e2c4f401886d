// Splitting a large mesh into parts: one triangle per part, at two sizes eight times
// apart, so the cost per part shows whether the split stays linear.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/formats/loader.h"

namespace vantrel {
namespace {

void BM_SplitMeshIntoParts(benchmark::State& AState) {
  const int LParts = int(AState.range(0));
  std::vector<TVertexData> LVertices;
  std::vector<TTriangleIndex> LTriangles;
  for (int T = 0; T < LParts; ++T) {
    for (int K = 0; K < 3; ++K) {
      TVertexData V;
      V.Position = {float(T), float(K), 0};
      V.Normal = {0, 0, 1};
      LVertices.push_back(V);
    }
    LTriangles.push_back({uint32_t(3 * T), uint32_t(3 * T + 1), uint32_t(3 * T + 2)});
  }
  MeshSplitEnabled = true;
  MeshSplitMaxIndices = 3;
  for (auto _ : AState) {
    TMeshDef LDef;
    LDef.SetId("M");
    TVertexCache LCache;
    LCache.NormalsAvailable = LCache.TangentsAvailable = LCache.TexCoordsAvailable = true;
    TVantrelLoader::LoadDefFromData(&LDef, &LCache, LVertices, LTriangles);
    benchmark::DoNotOptimize(LDef.ChildCount());
  }
  MeshSplitEnabled = false;
  MeshSplitMaxIndices = 0;
  AState.counters["ns/part"] =
      benchmark::Counter(double(LParts), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplitMeshIntoParts)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
