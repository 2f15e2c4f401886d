// Freeing many meshes that show one standalone definition (a forest of one tree): each
// mesh letting go of the definition costs the same however many others still show it,
// so 16,000 take twice as long as 8,000. The meshes are loaded from the definition or
// copied from one that was, and freed first-made first, last-made first or in a shuffled
// order; meshes with a definition each are the measure to compare with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/scene/mesh.h"

namespace vantrel {
namespace {

enum TFreeOrder { foFirstMadeFirst, foLastMadeFirst, foShuffled };
enum TSharing { shLoadedFromOne, shCopiesOfOne, shOneEach };

// A quad's definition of its own, owned by no model or other definition.
TMeshDef* NewStandaloneQuad() {
  auto* LDef = new TMeshDef();
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 4);
  const TPoint3D LCorners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int I = 0; I < 4; ++I) LVertices.SetVertices(I, LCorners[I]);
  TIndexBuffer LIndices(6, TIndexFormat::UInt32);
  const uint32_t LOrder[6] = {0, 2, 1, 0, 3, 2};
  for (int I = 0; I < 6; ++I) LIndices.SetIndices(I, LOrder[I]);
  LDef->SetVertices(&LVertices);
  LDef->SetIndices(&LIndices);
  return LDef;
}

TVantrelMesh* NewLoadedMesh(TMeshDef* ADef) {
  auto* LMesh = New<TVantrelMesh>(static_cast<TComponent*>(nullptr));
  LMesh->LoadFromDefinition(ADef);
  return LMesh;
}

// Args: the number of meshes, the TSharing, the TFreeOrder.
void BM_FreeMeshesOfOneDefinition(benchmark::State& AState) {
  const int LCount = int(AState.range(0));
  const auto LSharing = TSharing(AState.range(1));
  const auto LOrder = TFreeOrder(AState.range(2));
  std::mt19937 LRandom(7);
  std::vector<TComponent*> LMeshes;
  for (auto _ : AState) {
    AState.PauseTiming();
    LMeshes.clear();
    TMeshDef* LShared = LSharing == shOneEach ? nullptr : NewStandaloneQuad();
    TVantrelMesh* LSource = LSharing == shCopiesOfOne ? NewLoadedMesh(LShared) : nullptr;
    if (LSource) LMeshes.push_back(LSource);
    while (int(LMeshes.size()) < LCount)
      LMeshes.push_back(LSource                    ? LSource->Duplicate(nullptr, false)
                        : LSharing == shOneEach ? NewLoadedMesh(NewStandaloneQuad())
                                                : NewLoadedMesh(LShared));
    if (LOrder == foLastMadeFirst) std::reverse(LMeshes.begin(), LMeshes.end());
    if (LOrder == foShuffled) std::shuffle(LMeshes.begin(), LMeshes.end(), LRandom);
    AState.ResumeTiming();
    // The last mesh to go frees the shared definition.
    for (TComponent* LMesh : LMeshes) LMesh->Free();
  }
  AState.SetItemsProcessed(AState.iterations() * LCount);
}
BENCHMARK(BM_FreeMeshesOfOneDefinition)
    ->ArgNames({"meshes", "sharing", "order"})
    ->ArgsProduct({{8000, 16000},
                   {shLoadedFromOne, shCopiesOfOne, shOneEach},
                   {foFirstMadeFirst, foLastMadeFirst, foShuffled}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
