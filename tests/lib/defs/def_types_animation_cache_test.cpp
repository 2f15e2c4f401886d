/*
 * Tests the bake that plays an animation frame by frame and stores each mesh's positions per
 * frame. The fixture reads a model with a skinned Body and its unskinned child Hat, adds geometry
 * and a one-track animation that moves the joint Hips, and plays it through the scene from
 * animated_scene.h. TMemoryMeshBuffers keeps each frame's bytes in memory so the tests can read
 * them back, plain or compressed. The tests cover event order, times and deltas, stored positions,
 * frame lookup after the bake, flags that store nothing, animations that cannot play, a failing
 * skin, the model component given or made, and caching a model's selected animations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animated_scene.h"
#include "lib/defs/def_types_animation_cache.h"
#include "model_json.h"
#include "platform/fmx/animations.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using testing::ReadModel;
using testing::TMemoryMeshBuffer;
using testing::TMemoryMeshBuffers;
using testing::TSceneAnimation;
using testing::TSceneModel;

// Only Position is set; every other field of the vertex keeps its default.
TVertexData VertexAt(const TPoint3D& APosition) {
  TVertexData LVertex;
  LVertex.Position = APosition;
  return LVertex;
}

// Body: four vertices on the x axis, all held by the joint Hips, with a child mesh Hat
// of two vertices that no skin moves.
const char* const CModel = R"({"Children": [{"Id": "Body",
  "Children": [{"Id": "Hat"}]}],
  "Armatures": [{"Id": "Skel", "Root": {"Id": "Hips"}}],
  "Controllers": [{"Id": "Ctrl", "Target": "Body", "Skin": {"Id": "Skin",
    "LinkedJoints": [{"Joint": "Hips", "Weights": "1 1 1 1", "Indices": "0 1 2 3"}],
    "Skeletons": ["Hips"], "BindPoses": ["1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"]}}]})";

// The bind positions of Body's four vertices, which are also the expected shape at frame 0. The
// last vertex has z = 1, so the test can check that Z is kept while X moves.
std::vector<TPoint3D> BodyPositions() { return {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 1}}; }

// The model with its geometry and an animation AId moving Hips from the origin to
// (ADistance, 0, 0) over ADuration seconds.
struct TBakeFixture {
  // Members are initialized in declaration order, so Model exists before Body and Hat are looked
  // up in it. Buffers is destroyed first, which restores the buffer factory before the model goes.
  std::unique_ptr<TModelDef> Model = ReadModel(CModel);
  TMeshDef* Body = dynamic_cast<TMeshDef*>(Model->FindChildById("Body", false));
  TMeshDef* Hat = dynamic_cast<TMeshDef*>(Model->FindChildById("Hat", false));
  TMemoryMeshBuffers Buffers;

  // The JSON carries no geometry, so it is added here: four vertices and two triangles for Body,
  // and two vertices with three indices for Hat.
  TBakeFixture() {
    std::vector<TVertexData> LVertices;
    for (const TPoint3D& P : BodyPositions()) LVertices.push_back(VertexAt(P));
    Body->AddVertices(LVertices, 0, 4);
    Body->AddIndices(std::vector<uint32_t>{0, 1, 2, 1, 2, 3}, 0, 6, 0);
    Hat->AddVertices(std::vector<TVertexData>{VertexAt({0, 5, 0}), VertexAt({1, 5, 0})}, 0, 2);
    Hat->AddIndices(std::vector<uint32_t>{0, 1, 1}, 0, 3, 0);
  }

  // Both keys are linear, so at time t Hips is translated by ADistance * t / ADuration along x.
  // With a duration of 1 and a distance of 59, the frame at time i/59 puts Hips at exactly x = i.
  TAnimationDef* AddAnimation(const std::string& AId, float ADuration, float ADistance) {
    TAnimationDef* LAnimation = Model->AddEmptyAnimation(AId);
    auto* LStage = new TAnimationStageDef(LAnimation);
    LStage->SetId(AId + "_Hips");
    LStage->SetReference(Model->FindJointById("Hips"));
    auto* LTrack = new TTransformationInterpolatorDef(LStage);
    LTrack->Duration = ADuration;
    LTrack->AddKey(0, TMatrix3D::Identity, TInterpolationType::Linear);
    LTrack->AddKey(ADuration, TMatrix3D::CreateTranslation(TPoint3D(ADistance, 0, 0)), TInterpolationType::Linear);
    LStage->AddInterpolator(LTrack);
    LAnimation->AddStage(LStage);
    return LAnimation;
  }

  // Call this only after every AddAnimation, because LoadFromDefinition makes players only for the
  // animations that exist at that moment.
  TObjectPtr<TSceneModel> Scene() {
    TObjectPtr<TSceneModel> LScene(New<TSceneModel>(nullptr));
    LScene->LoadFromDefinition(Model.get());
    return LScene;
  }
};

// Reads the bytes as packed points; trailing bytes too few for a whole point are dropped. Example:
// 48 bytes of 12-byte points give 4 points.
std::vector<TPoint3D> PointsOf(const std::vector<uint8_t>& ABytes) {
  std::vector<TPoint3D> LPoints(ABytes.size() / sizeof(TPoint3D));
  std::memcpy(LPoints.data(), ABytes.data(), LPoints.size() * sizeof(TPoint3D));
  return LPoints;
}

// Decompress hands over a new stream, which the unique_ptr then owns and frees.
std::vector<uint8_t> Inflated(TMemoryMeshBuffer* AFrame, TMeshBufferComponent AComponent) {
  std::unique_ptr<TMemoryStream> LStream(AFrame->Decompress(AComponent));
  return std::vector<uint8_t>(LStream->Memory(), LStream->Memory() + LStream->Size());
}

// The cast holds only for frames made while a TMemoryMeshBuffers is installed.
TMemoryMeshBuffer* FrameOf(TAnimationDef* AAnimation, TMeshDef* AMesh, int AFrame) {
  return static_cast<TMemoryMeshBuffer*>(AAnimation->GetNextCacheFrame(AMesh, AFrame));
}

TEST(AnimationCaching, BakesPositionsOfEveryFrameInTreeOrder) {
  TBakeFixture F;
  TAnimationDef* LWalk = F.AddAnimation("Walk", 1, 59);
  TObjectPtr<TSceneModel> LScene = F.Scene();
  // The timer is switched on first, so the test can see the bake turn it off and then restore it.
  TAnimationTimer::Get().SetEnabled(true);

  // The same animation is baked twice. The player's Times and the armature's SkinCount keep
  // growing across both rounds, which is why the expected counts double on the compressed round.
  for (const bool LCompressed : {false, true}) {
    SCOPED_TRACE(LCompressed ? "compressed" : "plain");
    TAnimationCachingFlags LFlags{TAnimationCachingFlag::VertexPosition};
    if (LCompressed) LFlags.Include(TAnimationCachingFlag::Compressed);
    TObjectPtr<TAnimationCaching> LCaching(New<TAnimationCaching>(F.Model.get(), LFlags, LScene.get()));
    std::vector<std::string> LEvents;
    bool LTimerOffDuringBake = true;
    // OnStep runs inside every player step, so the flag stays true only if no step ran while the
    // timer was on.
    LScene->Animation("Walk")->OnStep = [&] { LTimerOffDuringBake &= !TAnimationTimer::Get().Enabled(); };
    LCaching->OnBeginAnimation = [&](TAnimationDef* ADef, IVantrelAnimation* AInstance, TAnimationCachingState S) {
      EXPECT_EQ(ADef, LWalk);
      EXPECT_EQ(AInstance, LScene->Animation("Walk"));
      LEvents.push_back(S == TAnimationCachingState::Started ? "begin" : "?");
    };
    LCaching->OnEndAnimation = [&](TAnimationDef*, IVantrelAnimation*, TAnimationCachingState S) {
      LEvents.push_back(S == TAnimationCachingState::Finished ? "end" : "?");
    };
    LCaching->OnBeginFrame = [&](TAnimationDef*, IVantrelAnimation*, int C, int T) {
      LEvents.push_back("frame " + std::to_string(C) + "/" + std::to_string(T));
    };
    LCaching->OnCached = [&](TAnimationDef*, IVantrelAnimation*, int C, TAnimationBuffer* B) {
      LEvents.push_back("cached " + std::to_string(C) + " " + B->Mesh()->Id());
    };
    LCaching->OnEndFrame = [&](TAnimationDef*, IVantrelAnimation*, int C, int) {
      LEvents.push_back("done " + std::to_string(C));
    };
    LWalk->Cache(LCaching.get());

    // 1 s at 60 frames a second: 60 frames from time 0 to 1 s.
    EXPECT_EQ(LWalk->FrameCount(), 60);
    EXPECT_EQ(LWalk->BufferingState(), TAnimationBufferingState::Ready);
    EXPECT_EQ(LWalk->CachingFlags(), LFlags);
    const TSceneAnimation* LPlayer = LScene->Animation("Walk");
    // Times collects entries from both rounds: 60 after the plain round and 120 after the
    // compressed one. Only the first 60 are checked.
    ASSERT_EQ(LPlayer->Times.size(), 60 * (LCompressed ? 2u : 1u));
    for (int I = 0; I < 60; ++I) {
      EXPECT_NEAR(LPlayer->Times[size_t(I)], I / 59.0, 1E-5) << I;
      EXPECT_NEAR(LPlayer->Deltas[size_t(I)], 1 / 59.0, 1E-7) << I;
    }
    EXPECT_FALSE(LPlayer->Running);
    EXPECT_TRUE(LTimerOffDuringBake);
    EXPECT_TRUE(TAnimationTimer::Get().Enabled());

    // Each frame gives begin frame, a cached event for Body and then for Hat, and done. The root
    // model gets no cached event, and the model def has no buffer, as checked below.
    std::vector<std::string> LExpected{"begin"};
    for (int I = 0; I < 60; ++I) {
      const std::string N = std::to_string(I);
      LExpected.insert(LExpected.end(), {"frame " + N + "/60", "cached " + N + " Body", "cached " + N + " Hat",
                                         "done " + N});
    }
    LExpected.push_back("end");
    EXPECT_EQ(LEvents, LExpected);

    for (TMeshDef* LMesh : {F.Body, F.Hat}) {
      TAnimationBuffer* LBuffer = LWalk->Buffers()->Items(LMesh);
      EXPECT_EQ(LBuffer->Frames().Count(), 60);
      EXPECT_EQ(LBuffer->BufferedFrames(), 60);
      EXPECT_TRUE(LBuffer->IsBuffered());
      EXPECT_TRUE(LMesh->IsStatic());
      // Made static on the main thread: the frames draw the rest from the mesh's own set.
      ASSERT_NE(LMesh->BufferObject(), nullptr);
      EXPECT_EQ(LBuffer->Frames().Items(0)->StaticBuffer(), LMesh->BufferObject());
    }
    EXPECT_FALSE(LWalk->Buffers()->ContainsKey(F.Model.get()));
    // Frame i of the skinned body is its bind shape moved i along x; the hat stands still.
    for (int I : {0, 1, 30, 59}) {
      TMemoryMeshBuffer* LFrame = FrameOf(LWalk, F.Body, I);
      const std::vector<TPoint3D> LPoints =
          PointsOf(LCompressed ? Inflated(LFrame, TMeshBufferComponent::Vertex) : LFrame->Pushed[TMeshBufferComponent::Vertex]);
      // In the compressed round the positions are read by inflating the stream. In the plain round
      // they come from the pushed bytes.
      EXPECT_EQ(LFrame->GetIsCompressed(TMeshBufferComponent::Vertex), LCompressed);
      ASSERT_EQ(LPoints.size(), 4u);
      for (size_t V = 0; V < 4; ++V) {
        EXPECT_NEAR(LPoints[V].X, BodyPositions()[V].X + I, 1E-4) << I << " " << V;
        EXPECT_EQ(LPoints[V].Z, BodyPositions()[V].Z);
      }
      const std::vector<TPoint3D> LHat =
          PointsOf(LCompressed ? Inflated(FrameOf(LWalk, F.Hat, I), TMeshBufferComponent::Vertex)
                               : FrameOf(LWalk, F.Hat, I)->Pushed[TMeshBufferComponent::Vertex]);
      EXPECT_EQ(LHat, (std::vector<TPoint3D>{{0, 5, 0}, {1, 5, 0}}));
    }
    // The skin went into the bake's position buffers: the mesh keeps its vertices.
    EXPECT_EQ(LScene->Armature(0)->SkinCount, LCompressed ? 120 : 60);
    // Vertex 3 is still (3, 0, 1) because AnimateSkin wrote into the bake's buffer for Body rather
    // than into the mesh's own vertex buffer.
    EXPECT_EQ(LScene->Meshes(0)->MeshData()->VertexBuffer().Vertices(3), BodyPositions()[3]);
  }
}

TEST(AnimationCaching, FramesServedAfterTheBake) {
  TBakeFixture F;
  // 0.5 s at 60 frames per second gives 30 frames.
  TAnimationDef* LWalk = F.AddAnimation("Walk", 0.5f, 1);
  TObjectPtr<TSceneModel> LScene = F.Scene();
  TObjectPtr<TAnimationCaching> LCaching(
      New<TAnimationCaching>(F.Model.get(), TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition}, LScene.get()));
  // Before any bake there is no frame to serve.
  EXPECT_EQ(LWalk->GetNextCacheFrame(F.Body, 0), nullptr);
  LWalk->Cache(LCaching.get());
  ASSERT_EQ(LWalk->FrameCount(), 30);
  TAnimationBuffer* LBuffer = LWalk->Buffers()->Items(F.Body);
  EXPECT_EQ(LWalk->GetNextCacheFrame(F.Body, 29), LBuffer->Frames().Items(29));
  // The test expects an index outside 0..29 to fall back to frame 0.
  for (int LIndex : {-1, 30, 1000}) EXPECT_EQ(LWalk->GetNextCacheFrame(F.Body, LIndex), LBuffer->Frames().Items(0));
  // The model def itself has no buffer, so there is no frame for it.
  EXPECT_EQ(LWalk->GetNextCacheFrame(F.Model.get(), 0), nullptr);

  // Storing into a full buffer stores nothing and reports the buffer full.
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 4);
  TIndexBuffer LIndices(3);
  LWalk->CacheFrame(LBuffer, &LVertices, &LIndices, TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition});
  EXPECT_EQ(LWalk->BufferingState(), TAnimationBufferingState::Cached);
  EXPECT_EQ(LBuffer->BufferedFrames(), 30);
  LWalk->FinalizeCaching();

  // A new frame rate gives empty frames of the new count, to be baked again.
  LWalk->SetFrameRate(10);
  EXPECT_EQ(LBuffer->Frames().Count(), 5);
  EXPECT_EQ(LBuffer->BufferedFrames(), 0);
  EXPECT_FALSE(LBuffer->IsBuffered());
  EXPECT_EQ(LWalk->BufferingState(), TAnimationBufferingState::None);
  EXPECT_EQ(LWalk->GetNextCacheFrame(F.Body, 0), nullptr);

  // Positions taken from a buffer holding more than positions are the positions alone.
  TVertexBuffer LInterleaved(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 2);
  LInterleaved.SetVertices(0, TPoint3D(1, 2, 3));
  LInterleaved.SetVertices(1, TPoint3D(4, 5, 6));
  LInterleaved.SetNormals(1, TPoint3D(0, 0, 1));
  LWalk->CacheFrame(LBuffer, &LInterleaved, &LIndices, TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition});
  // One of five frames is stored, so the state is Caching rather than Ready.
  EXPECT_EQ(LWalk->BufferingState(), TAnimationBufferingState::Caching);
  EXPECT_EQ(PointsOf(static_cast<TMemoryMeshBuffer*>(LBuffer->Frames().Items(0))->Pushed[TMeshBufferComponent::Vertex]),
            (std::vector<TPoint3D>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(AnimationCaching, FlagsWithoutPositionsStoreNothing) {
  TBakeFixture F;
  TAnimationDef* LWalk = F.AddAnimation("Walk", 1, 59);
  TObjectPtr<TSceneModel> LScene = F.Scene();
  // Neither flag asks for positions. Frames are still played and announced, but nothing is cached
  // and no buffers are made.
  for (TAnimationCachingFlag LFlag : {TAnimationCachingFlag::AllAttributes, TAnimationCachingFlag::Compressed}) {
    TObjectPtr<TAnimationCaching> LCaching(
        New<TAnimationCaching>(F.Model.get(), TAnimationCachingFlags{LFlag}, LScene.get()));
    int LFrames = 0, LCached = 0, LEnds = 0;
    LCaching->OnEndFrame = [&](TAnimationDef*, IVantrelAnimation*, int, int) { ++LFrames; };
    LCaching->OnCached = [&](TAnimationDef*, IVantrelAnimation*, int, TAnimationBuffer*) { ++LCached; };
    LCaching->OnEndAnimation = [&](TAnimationDef*, IVantrelAnimation*, TAnimationCachingState) { ++LEnds; };
    LWalk->Cache(LCaching.get());
    EXPECT_EQ(LFrames, 60);
    EXPECT_EQ(LCached, 0);
    EXPECT_EQ(LEnds, 1);
    EXPECT_EQ(LWalk->BufferingState(), TAnimationBufferingState::Ready);
    EXPECT_EQ(LWalk->Buffers(), nullptr);
  }
}

TEST(AnimationCaching, AnimationsThatCannotPlayAndFailingBakes) {
  TBakeFixture F;
  // Ghost loses its player below. Empty has no stages, so it has 0 frames. Blink lasts 0.01 s,
  // which gives ceil(0.6) = 1 frame. Walk has 60 frames.
  TAnimationDef* LGhost = F.AddAnimation("Ghost", 2, 1);
  TAnimationDef* LEmpty = F.Model->AddEmptyAnimation("Empty");
  TAnimationDef* LBlink = F.AddAnimation("Blink", 0.01f, 1);
  TAnimationDef* LWalk = F.AddAnimation("Walk", 1, 59);
  TObjectPtr<TSceneModel> LScene = F.Scene();
  LScene->DropAnimation("Ghost");
  TAnimationCachingFlags LFlags{TAnimationCachingFlag::VertexPosition};
  TObjectPtr<TAnimationCaching> LCaching(New<TAnimationCaching>(F.Model.get(), LFlags, LScene.get()));
  int LEvents = 0;
  LCaching->OnBeginAnimation = [&](TAnimationDef*, IVantrelAnimation*, TAnimationCachingState) { ++LEvents; };
  // No player for the animation, or no frame: untouched but for its frame count.
  LGhost->Cache(LCaching.get());
  LEmpty->Cache(LCaching.get());
  EXPECT_EQ(LEvents, 0);
  // The frame count is still computed: 2 s × 60 = 120.
  EXPECT_EQ(LGhost->FrameCount(), 120);
  EXPECT_EQ(LGhost->BufferingState(), TAnimationBufferingState::None);
  EXPECT_EQ(LEmpty->FrameCount(), 0);
  EXPECT_EQ(LEmpty->BufferingState(), TAnimationBufferingState::None);

  // One frame: baked at time 0 with a step of 0.
  LBlink->Cache(LCaching.get());
  ASSERT_EQ(LBlink->FrameCount(), 1);
  // With a single frame, the only step recorded is at time 0 with a delta of 0.
  EXPECT_EQ(LScene->Animation("Blink")->Times, std::vector<float>{0});
  EXPECT_EQ(LScene->Animation("Blink")->Deltas, std::vector<float>{0});
  EXPECT_EQ(LBlink->Buffers()->Items(F.Body)->BufferedFrames(), 1);

  // Skinning fails in the fourth frame: that frame is still stored, the bake ends
  // Ready with what it has, the player is stopped and the timer restored.
  TAnimationTimer::Get().SetEnabled(true);
  // Blink's bake has already skinned once, so the counter is reset and the throw falls on the
  // fourth Walk frame.
  LScene->Armature(0)->SkinCount = 0;
  LScene->Armature(0)->ThrowAtSkin = 4;
  EXPECT_THROW(LWalk->Cache(LCaching.get()), Exception);
  EXPECT_EQ(LWalk->BufferingState(), TAnimationBufferingState::Ready);
  EXPECT_EQ(LWalk->Buffers()->Items(F.Body)->BufferedFrames(), 4);
  EXPECT_FALSE(LScene->Animation("Walk")->Running);
  EXPECT_TRUE(TAnimationTimer::Get().Enabled());
  // Only Blink and Walk began a bake; Ghost and Empty raised no event.
  EXPECT_EQ(LEvents, 2);
}

TEST(AnimationCaching, ModelComponents) {
  TBakeFixture F;
  F.AddAnimation("Walk", 1, 59);
  // A bare TComponent is not a model and must be rejected with the message below.
  TObjectPtr<TComponent> LNotAModel(New<TComponent>(nullptr));
  try {
    TObjectPtr<TAnimationCaching> LCaching(New<TAnimationCaching>(F.Model.get(), TAnimationCachingFlags{}, LNotAModel.get()));
    FAIL() << "a component that is no model was accepted";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to cache model animations - model not a valid TVantrelModel");
  }

  // Without a model component one is made from the definition and goes with the bake.
  bool LFreed = false;
  // The factory is saved and then swapped for one that makes a TSceneModel reporting its own
  // destruction through LFreed. The old factory is put back at the end.
  TVantrelModelFactory LPrevious = VantrelModelFactory();
  VantrelModelFactory() = [&]() -> TComponent* {
    auto* LModel = New<TSceneModel>(nullptr);
    LModel->Freed = &LFreed;
    return LModel;
  };
  {
    // With no model given, the caching object builds one through the factory, loads it from the
    // definition and frees it with itself. The check after the block relies on that.
    TObjectPtr<TAnimationCaching> LCaching(
        New<TAnimationCaching>(F.Model.get(), TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition}, nullptr));
    ASSERT_TRUE(dynamic_cast<TSceneModel*>(LCaching->Model()));
    EXPECT_EQ(dynamic_cast<TSceneModel*>(LCaching->Model())->Def(), F.Model.get());
    F.Model->Animations()->Items(0)->Cache(LCaching.get());
    EXPECT_EQ(F.Model->Animations()->Items(0)->Buffers()->Items(F.Body)->BufferedFrames(), 60);
  }
  EXPECT_TRUE(LFreed);
  VantrelModelFactory() = LPrevious;
}

TEST(AnimationCaching, ModelCachesTheSelectedAnimationsOnce) {
  TBakeFixture F;
  // Each animation lasts 0.25 s, which gives 15 frames at 60 frames per second.
  for (const char* LId : {"Walk", "Run", "Idle"}) F.AddAnimation(LId, 0.25f, 1);
  TObjectPtr<TSceneModel> LScene = F.Scene();
  const TAnimationCachingFlags LFlags{TAnimationCachingFlag::VertexPosition};
  TLogCapture LLog;
  // The integer 5 names no animation and is skipped, so only Run and Walk are counted in the log
  // line.
  F.Model->CacheAnimations({TValue::From(std::string("Run")), TValue::From(5), TValue::From(std::string("Walk"))},
                           LFlags, LScene.get());
  EXPECT_EQ(LLog.Count("Caching 2 animations: elapsed time "), 1);
  EXPECT_NE(F.Model->FindAnimationById("Walk")->BufferingState(), TAnimationBufferingState::None);
  EXPECT_NE(F.Model->FindAnimationById("Run")->BufferingState(), TAnimationBufferingState::None);
  EXPECT_EQ(F.Model->FindAnimationById("Idle")->BufferingState(), TAnimationBufferingState::None);
  // Everything not yet baked: only Idle.
  F.Model->CacheAnimations({}, LFlags, LScene.get());
  EXPECT_EQ(LLog.Count("Caching 1 animations: elapsed time "), 1);
  // Walk was played 15 times, for its single bake. The second call did not bake it again.
  EXPECT_EQ(LScene->Animation("Walk")->Times.size(), 15u);

  // A model without animations logs nothing.
  TModelDef LBare;
  LLog.Clear();
  // A model with no animations, and no scene to play them in, writes nothing to the log.
  LBare.CacheAnimations({}, LFlags, nullptr);
  EXPECT_TRUE(LLog.Lines().empty());
}

}  // namespace
}  // namespace vantrel
