// Scene trees of 1,000 nodes: adding and removing the children of one mesh, loading a
// tree from a definition, and duplicating a loaded tree. Every node is a small mesh (a
// quad), so the figures are about the tree work, not about geometry.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/defs/def_types.h"
#include "lib/scene/mesh.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

constexpr int Nodes = 1000;

TMeshDef* NewQuadDef(const std::string& AId, TTransformDef* AOwner) {
  auto* LDef = new TMeshDef(AOwner);
  LDef->SetId(AId);
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 4);
  const TPoint3D LCorners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int I = 0; I < 4; ++I) {
    LVertices.SetVertices(I, LCorners[I]);
    LVertices.SetNormals(I, {0, 0, 1});
  }
  TIndexBuffer LIndices(6, TIndexFormat::UInt32);
  const uint32_t LOrder[6] = {0, 2, 1, 0, 3, 2};
  for (int I = 0; I < 6; ++I) LIndices.SetIndices(I, LOrder[I]);
  LDef->SetVertices(&LVertices);
  LDef->SetIndices(&LIndices);
  if (AOwner) AOwner->AddChild(LDef);
  return LDef;
}

// A root with 10 children of 10 children of 9 children each: 1 + 10 + 100 + 900 = 1,011 nodes.
TMeshDef* NewTreeDef() {
  TMeshDef* LRoot = NewQuadDef("Root", nullptr);
  for (int A = 0; A < 10; ++A) {
    TMeshDef* LA = NewQuadDef("A" + std::to_string(A), LRoot);
    for (int B = 0; B < 10; ++B) {
      TMeshDef* LB = NewQuadDef("B" + std::to_string(B), LA);
      for (int C = 0; C < 9; ++C) NewQuadDef("C" + std::to_string(C), LB);
    }
  }
  return LRoot;
}

void BM_AddAndRemoveChildren(benchmark::State& AState) {
  TObjectPtr<TVantrelMesh> LParent(New<TVantrelMesh>(static_cast<TComponent*>(nullptr)));
  std::vector<TVantrelMesh*> LChildren(Nodes);
  for (auto _ : AState) {
    for (int I = 0; I < Nodes; ++I) {
      TVantrelMesh* LChild = New<TVantrelMesh>(static_cast<TComponent*>(LParent.get()));
      LChild->SetParent(LParent.get());
      LChild->SetQualifiedName("Child" + std::to_string(I));
      LChildren[size_t(I)] = LChild;
    }
    for (TVantrelMesh* LChild : LChildren) LChild->Free();
  }
  AState.SetItemsProcessed(AState.iterations() * Nodes);
}
BENCHMARK(BM_AddAndRemoveChildren)->Unit(benchmark::kMillisecond);

void BM_LoadTreeFromDefinition(benchmark::State& AState) {
  TMeshDef* LDef = NewTreeDef();
  // Holds the definition, so the trees loaded and freed below never free it.
  TObjectPtr<TVantrelMesh> LKeeper(New<TVantrelMesh>(static_cast<TComponent*>(nullptr)));
  LKeeper->SetDef(LDef);
  for (auto _ : AState) {
    TObjectPtr<TVantrelMesh> LTree(New<TVantrelMesh>(static_cast<TComponent*>(nullptr)));
    LTree->LoadFromDefinition(LDef);
    benchmark::DoNotOptimize(LTree->Meshes().data());
  }
  AState.SetItemsProcessed(AState.iterations() * 1011);
}
BENCHMARK(BM_LoadTreeFromDefinition)->Unit(benchmark::kMillisecond);

void BM_DuplicateTree(benchmark::State& AState) {
  TObjectPtr<TComponent> LOwner(New<TComponent>(static_cast<TComponent*>(nullptr)));
  auto* LTree = New<TVantrelMesh>(LOwner.get());
  LTree->LoadFromDefinition(NewTreeDef());
  // The copies log a notice per node; kept off the output.
  TLogCapture LQuiet;
  for (auto _ : AState) {
    TComponent* LCopy = LTree->Duplicate(LOwner.get(), false);
    AState.PauseTiming();
    LCopy->Free();
    LQuiet.Clear();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * 1011);
}
BENCHMARK(BM_DuplicateTree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
