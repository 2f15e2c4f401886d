// Baking 60 frames of a skinned mesh of 10k vertices (a 100 x 100 grid bent by a chain
// of four joints, two joints per vertex), with plain and with compressed positions.
// Reports the time per frame and the size of the compressed frames against raw ones;
// BM_BakeCompressedRatio bakes both ways in turns ("ratio": compressed / plain), and
// BM_FrameDeflateLevels shows what one frame's zlib stream costs at the level frames are
// made with (9) against levels 6 and 1 of the same library.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <cmath>

#include "../../../tests/lib/defs/animated_scene.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {

// 100 × 100 gives 10,000 vertices, each with 12 bytes of position (three floats), as counted in
// LRaw below.
constexpr int CSide = 100;
constexpr int CJoints = 4;

std::unique_ptr<TModelDef> SkinnedGrid() {
  auto LModel = std::make_unique<TModelDef>();
  auto* LMesh = new TMeshDef(LModel.get());
  LMesh->SetId("Grid");
  std::vector<TVertexData> LVertices(size_t(CSide * CSide));
  for (int I = 0; I < CSide * CSide; ++I)
    LVertices[size_t(I)].Position = TPoint3D(float(I % CSide) * 0.1f, float(I / CSide) * 0.1f, 0);
  LMesh->AddVertices(LVertices, 0, int(LVertices.size()));
  std::vector<uint32_t> LIndices;
  // Two triangles per cell over 99 × 99 cells gives 58,806 indices.
  for (int Y = 0; Y + 1 < CSide; ++Y)
    for (int X = 0; X + 1 < CSide; ++X) {
      const uint32_t A = uint32_t(Y * CSide + X);
      LIndices.insert(LIndices.end(), {A, A + 1, A + CSide, A + 1, A + CSide + 1, A + CSide});
    }
  LMesh->AddIndices(LIndices, 0, int(LIndices.size()), 0);
  LModel->AddMesh(LMesh);

  auto* LArmature = new TArmatureDef(LModel.get());
  LArmature->SetId("Skel");
  LModel->AddArmature(LArmature);
  std::vector<TJointDef*> LChain;
  // Joint 0 becomes the root and keeps its default transform. Each later joint sits 2.5 up in y
  // from its parent and is added as that parent's child.
  for (int J = 0; J < CJoints; ++J) {
    auto* LJoint = new TJointDef(LArmature);
    LJoint->SetId("J" + std::to_string(J));
    if (J == 0) {
      LArmature->SetRoot(LJoint);
    } else {
      LJoint->SetTransform(TMatrix3D::CreateTranslation(TPoint3D(0, 10.0f / CJoints, 0)));
      LChain.back()->AddJoint(LJoint);
    }
    LChain.push_back(LJoint);
  }
  auto* LController = new TControllerDef(LMesh);
  LController->SetId("Ctrl");
  LController->SetSkin(new TSkinDef(LController));
  LModel->AddController(LController);
  TSkinDef* LSkin = LController->Skin();
  LSkin->AddSkeleton(new TJointRefDef(LChain[0], LController, true));
  std::vector<TJointRefDef*> LRefs;
  // LinkJoint's refs are kept in chain order, so LRefs[J] belongs to LChain[J].
  for (TJointDef* LJoint : LChain) LRefs.push_back(LSkin->LinkJoint(LJoint));
  // Each row blends the two joints nearest to it.
  for (int I = 0; I < CSide * CSide; ++I) {
    // LBand maps a row to the range 0..3. Example: row 50 gives 1.5, so LLow is 1 and the weight
    // is 0.5, and joints 1 and 2 get 0.5 each. Row 99 gives 2.97, and the clamp to CJoints - 2
    // keeps LLow + 1 at 3 or below. The two weights always sum to 1.
    const float LBand = float(I / CSide) / CSide * (CJoints - 1);
    const int LLow = std::min(int(LBand), CJoints - 2);
    const float LWeight = LBand - float(LLow);
    for (int K = 0; K < 2; ++K) {
      LRefs[size_t(LLow + K)]->Indices.push_back(I);
      LRefs[size_t(LLow + K)]->Weights.push_back(K == 0 ? 1 - LWeight : LWeight);
    }
  }

  TAnimationDef* LAnimation = LModel->AddEmptyAnimation("Bend");
  // Joint 0 gets no stage, so the root stays still while joints 1 to 3 bend.
  for (int J = 1; J < CJoints; ++J) {
    auto* LStage = new TAnimationStageDef(LAnimation);
    LStage->SetId("Bend_" + LChain[size_t(J)]->Id());
    LStage->SetReference(LChain[size_t(J)]);
    auto* LTrack = new TTransformationInterpolatorDef(LStage);
    for (int K = 0; K <= 4; ++K) {
      // There are five keys at 0, 0.25, 0.5, 0.75 and 1. The angle is 0.4 at K = 1, -0.4 at K = 3,
      // and near 0 at K = 0, 2 and 4. The rotation is applied before the joint's rest transform.
      const float LAngle = 0.4f * std::sin(float(K) * 1.5708f);
      LTrack->AddKey(K * 0.25f, TMatrix3D::CreateRotationZ(LAngle) * LChain[size_t(J)]->Transform(),
                     TInterpolationType::Linear);
    }
    LStage->AddInterpolator(LTrack);
    LAnimation->AddStage(LStage);
  }
  return LModel;
}

void BakeSkinnedGrid(benchmark::State& AState, TAnimationCachingFlags AFlags) {
  // Created before any bake and kept until the end. The frames read below are cast to
  // testing::TMemoryMeshBuffer.
  testing::TMemoryMeshBuffers LBuffers;
  std::unique_ptr<TModelDef> LModel = SkinnedGrid();
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  TObjectPtr<testing::TSceneModel> LScene(New<testing::TSceneModel>(nullptr));
  LScene->LoadFromDefinition(LModel.get());
  int64_t LFrames = 0;
  int64_t LStored = 0;
  for (auto _ : AState) {
    // Each iteration bakes from a fresh caching object. LFrames sums the frame counts so that
    // per_frame divides the total time by every frame baked.
    TObjectPtr<TAnimationCaching> LCaching(New<TAnimationCaching>(LModel.get(), AFlags, LScene.get()));
    LAnimation->Cache(LCaching.get());
    LFrames += LAnimation->FrameCount();
  }
  // This runs after the loop, so the sizes are those of the last bake's frames only.
  const auto* LMesh = dynamic_cast<const TMeshDef*>(LModel->FindChildById("Grid", false));
  for (TCustomMeshBufferObject* LFrame : LAnimation->Buffers()->Items(LMesh)->Frames()) {
    auto* LMemory = static_cast<testing::TMemoryMeshBuffer*>(LFrame);
    // A compressed frame counts its stream size; a plain frame counts the bytes pushed for its
    // vertex component.
    LStored += LFrame->GetIsCompressed(TMeshBufferComponent::Vertex)
                   ? LFrame->GetCompressed(TMeshBufferComponent::Vertex)->Size()
                   : int64_t(LMemory->Pushed[TMeshBufferComponent::Vertex].size());
  }
  // Example: 60 frames × 10,000 vertices × 12 bytes is 7,200,000 bytes.
  const double LRaw = double(LAnimation->FrameCount()) * CSide * CSide * 12;
  AState.counters["frames"] = double(LAnimation->FrameCount());
  // Seconds per baked frame.
  AState.counters["per_frame"] =
      benchmark::Counter(double(LFrames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  AState.counters["stored_to_raw"] = double(LStored) / LRaw;
}

void BM_BakeSkinnedGrid(benchmark::State& AState) {
  BakeSkinnedGrid(AState, TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition});
}
void BM_BakeSkinnedGridCompressed(benchmark::State& AState) {
  BakeSkinnedGrid(AState, TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition, TAnimationCachingFlag::Compressed});
}
BENCHMARK(BM_BakeSkinnedGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BakeSkinnedGridCompressed)->Unit(benchmark::kMillisecond);

void BM_BakeCompressedRatio(benchmark::State& AState) {
  testing::TMemoryMeshBuffers LBuffers;
  std::unique_ptr<TModelDef> LModel = SkinnedGrid();
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  TObjectPtr<testing::TSceneModel> LScene(New<testing::TSceneModel>(nullptr));
  LScene->LoadFromDefinition(LModel.get());
  auto Bake = [&](TAnimationCachingFlags AFlags) {
    TObjectPtr<TAnimationCaching> LCaching(New<TAnimationCaching>(LModel.get(), AFlags, LScene.get()));
    LAnimation->Cache(LCaching.get());
  };
  // The bake runs once before timing; the frame count read after it is what SideBySide receives.
  Bake(TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition});  // sets the frame count
  bench::SideBySide(
      AState,
      [&] { Bake(TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition, TAnimationCachingFlag::Compressed}); },
      [&] { Bake(TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition}); }, double(LAnimation->FrameCount()),
      "ratio", "compressed", "plain");
}
// Each iteration bakes once each way, so two iterations give four bakes.
BENCHMARK(BM_BakeCompressedRatio)->Unit(benchmark::kMillisecond)->Iterations(2);

// One baked frame's packed positions (the last frame of a compressed bake) through zlib.
void BM_FrameDeflateLevels(benchmark::State& AState) {
  testing::TMemoryMeshBuffers LBuffers;
  std::unique_ptr<TModelDef> LModel = SkinnedGrid();
  TAnimationDef* LAnimation = LModel->Animations()->Items(0);
  TObjectPtr<testing::TSceneModel> LScene(New<testing::TSceneModel>(nullptr));
  LScene->LoadFromDefinition(LModel.get());
  TObjectPtr<TAnimationCaching> LCaching(New<TAnimationCaching>(
      LModel.get(), TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition, TAnimationCachingFlag::Compressed},
      LScene.get()));
  LAnimation->Cache(LCaching.get());
  const auto* LMesh = dynamic_cast<const TMeshDef*>(LModel->FindChildById("Grid", false));
  const auto& LFrames = LAnimation->Buffers()->Items(LMesh)->Frames();
  // Takes the last frame's compressed vertex stream and rewinds it so Decompress reads it from the
  // start.
  TMemoryStream* LStored = LFrames.Items(LFrames.Count() - 1)->GetCompressed(TMeshBufferComponent::Vertex);
  LStored->SetPosition(0);
  // The decompressed bytes are the frame's packed positions; these are what each level compresses
  // below.
  const std::unique_ptr<TMemoryStream> LFrame = TAnimationFrameCompression::Decompress(*LStored);
  // compressBound gives room for the worst case at any level, so one buffer serves all three
  // levels.
  std::vector<uint8_t> LOut(compressBound(uLong(LFrame->Size())));
  double LSeconds[3] = {};
  uLongf LSizes[3] = {};
  const int LLevels[3] = {9, 6, 1};
  for (auto _ : AState)
    for (int I = 0; I < 3; ++I) {
      const auto LStart = std::chrono::steady_clock::now();
      // The size must be reset before every call, because compress2 reads it as the buffer
      // capacity and overwrites it with the bytes written.
      LSizes[I] = uLongf(LOut.size());
      compress2(LOut.data(), &LSizes[I], LFrame->Memory(), uLong(LFrame->Size()), LLevels[I]);
      LSeconds[I] += std::chrono::duration<double>(std::chrono::steady_clock::now() - LStart).count();
    }
  for (int I = 0; I < 3; ++I) {
    const std::string LName = "level" + std::to_string(LLevels[I]);
    // Milliseconds per iteration for each level, alongside the size of its last output.
    AState.counters[LName + "_ms"] = LSeconds[I] / double(AState.iterations()) * 1e3;
    AState.counters[LName + "_bytes"] = double(LSizes[I]);
  }
  AState.counters["raw_bytes"] = double(LFrame->Size());
}
BENCHMARK(BM_FrameDeflateLevels)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vantrel
