#include "lib/animation/armature.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>

#include "lib/animation/animation_test_support.h"
#include "lib/defs/animated_scene.h"
#include "platform/fmx/animations.h"
#include "platform/rtl/log.h"
#include "platform/rtl/threads.h"

namespace vantrel::testing {
namespace {

TPoint3D VertexOf(TVantrelMesh* AMesh, int AIndex) { return AMesh->MeshData()->VertexBuffer().Vertices(AIndex); }

// Plays the bend and compares every vertex with the positions computed from the
// definitions, at key times and between keys.
class SkinnedPlaybackTest : public ::testing::TestWithParam<bool> {};

TEST_P(SkinnedPlaybackTest, VerticesFollowTheKeysAtAndBetweenKeyTimes) {
  TSkinnedModelDef LDef(GetParam());
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelArmature* LArmature = ArmatureOf(LModel.get());
  ASSERT_NE(LArmature, nullptr);
  TVantrelMesh* LBody = SubMeshOf(LModel.get(), "body");
  ASSERT_NE(LBody, nullptr);
  ASSERT_EQ(LArmature->Meshes().size(), 1u);
  ASSERT_NE(ManagerOf(LModel.get())->PlayAnimation("bend"), nullptr);

  float LTime = 0;
  for (float LStep : {0.0f, 0.25f, 0.25f, 0.125f, 0.25f}) {
    if (LStep > 0) TAnimationTimer::Get().Step(LStep);
    LTime += LStep;
    LArmature->AnimateSkin(nullptr);
    const std::vector<TMatrix3D> LLocals = LDef.BendLocals(LTime);
    for (int I = 0; I < int(LDef.Positions.size()); ++I)
      EXPECT_TRUE(NearPoint(VertexOf(LBody, I), LDef.Expected(I, LLocals))) << "vertex " << I << " at " << LTime;
  }
  // The vertices really moved: the strip's end is not where it started.
  EXPECT_FALSE(NearPoint(VertexOf(LBody, 12), LDef.Positions[12], 0.1f));
  ManagerOf(LModel.get())->Current()->Stop();
}

INSTANTIATE_TEST_SUITE_P(InverseBindMatrices, SkinnedPlaybackTest, ::testing::Values(true, false),
                         [](const auto& AInfo) { return AInfo.param ? "Given" : "FromBindPose"; });

// A strip skinned by hand: the weights and the joints' matrices as a case needs them.
struct THandSkin {
  THandSkin() : Model(LoadTestModel(Def.Model.get())) {
    Armature = ArmatureOf(Model.get());
    Body = SubMeshOf(Model.get(), "body");
    List = Body->VertexJoints();
    for (TJointDef* LJoint : Def.Joints) Joints.push_back(Armature->FindJoint(LJoint));
  }
  // Vertex AIndex takes exactly the given (joint, weight) pairs.
  void SetWeights(int AIndex, const std::vector<std::pair<int, float>>& AWeights) {
    TVertexJoints& V = *List->GetItemPtr(AIndex);
    const TPoint3D LPosition = V.Position;
    V = TVertexJoints{};
    V.Position = LPosition;
    for (const auto& [J, W] : AWeights) V.Add(Def.Joints[size_t(J)], W);
  }
  TSkinnedModelDef Def;
  TObjectPtr<TVantrelModel> Model;
  TVantrelArmature* Armature;
  TVantrelMesh* Body;
  TVertexJointsList* List;
  std::vector<TVantrelJoint*> Joints;
};

TEST(ArmatureTest, TheBlendKeepsTheUntakenWeightAtTheBindPosition) {
  THandSkin S;
  // A model without animations skins the current pose on every pass.
  ManagerOf(S.Model.get())->Clear();
  S.SetWeights(1, {});
  S.SetWeights(2, {{1, 0.5f}});
  S.SetWeights(3, {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}});
  S.SetWeights(5, {{0, 0.7f}, {3, 0.2f}});
  // With the bind pose every vertex stays where it is, whatever its weights.
  S.Armature->AnimateSkin(nullptr);
  for (int I = 0; I < 13; ++I) EXPECT_TRUE(NearPoint(VertexOf(S.Body, I), S.Def.Positions[size_t(I)])) << I;
  // Joint j1 moves by (2, 0, 0): half a weight moves the vertex by (1, 0, 0).
  S.Joints[1]->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(3, 0, 0)));
  S.Armature->AnimateSkin(nullptr);
  EXPECT_TRUE(NearPoint(VertexOf(S.Body, 1), S.Def.Positions[1]));
  EXPECT_TRUE(NearPoint(VertexOf(S.Body, 2), S.Def.Positions[2] + TPoint3D(1, 0, 0)));
  // j1 carries j2 and j3 along: three quarters of the weight move by (2, 0, 0).
  EXPECT_TRUE(NearPoint(VertexOf(S.Body, 3), S.Def.Positions[3] + TPoint3D(1.5f, 0, 0)));
  // The per-vertex form agrees with the pass.
  for (int I : {1, 2, 3, 5})
    EXPECT_TRUE(NearPoint(S.Armature->SkinVertex(S.List->GetItem(I), S.Def.Controller), VertexOf(S.Body, I)));
}

// Weights and bind positions edited after a skinning pass reach the next pass: every
// vertex ends where SkinVertex puts it for its record as it is now.
TEST(ArmatureTest, EditsOfTheVertexJointsAfterAPassReachTheNextPass) {
  THandSkin S;
  ManagerOf(S.Model.get())->Clear();
  S.Joints[1]->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(3, 0, 0)));
  const struct {
    const char* Edit;
    std::function<void()> Apply;
  } LEdits[] = {
      {"one weight on j1", [&] { S.SetWeights(2, {{1, 1.0f}}); }},
      {"weights to nothing", [&] { S.SetWeights(3, {}); }},
      {"a bind position", [&] { S.List->GetItemPtr(4)->Position = S.Def.Positions[4] + TPoint3D(0, 0, 1); }},
      {"a record replaced", [&] {
         TVertexJoints V = S.List->GetItem(6);
         V.WeightsArray[0] = 0.5f;
         S.List->SetItem(6, V);
       }},
      {"the same record again", [&] { S.List->SetItem(6, S.List->GetItem(6)); }},
  };
  for (const auto& LEdit : LEdits) {
    SCOPED_TRACE(LEdit.Edit);
    S.Armature->AnimateSkin(nullptr);
    LEdit.Apply();
    S.Armature->AnimateSkin(nullptr);
    for (int I = 0; I < S.List->Count(); ++I)
      EXPECT_TRUE(NearPoint(VertexOf(S.Body, I), S.Armature->SkinVertex(S.List->GetItem(I), S.Def.Controller)))
          << "vertex " << I;
  }
  EXPECT_TRUE(NearPoint(VertexOf(S.Body, 2), S.Def.Positions[2] + TPoint3D(2, 0, 0)));
}

// Joints hang below their parents; the skin follows the pose relative to the armature, so
// moving the model moves the joints but leaves the skinned vertices where the mesh has them.
TEST(ArmatureTest, JointsFollowTheirParentsAndTheSkinFollowsTheArmature) {
  THandSkin S;
  ManagerOf(S.Model.get())->Clear();
  S.Joints[1]->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(1, 1, 0)));
  S.Armature->AnimateSkin(nullptr);
  std::vector<TPoint3D> LSkinned;
  for (int I = 0; I < 13; ++I) LSkinned.push_back(VertexOf(S.Body, I));
  S.Model->Position()->SetPoint(TPoint3D(5, 0, 2));
  EXPECT_TRUE(NearPoint(S.Joints[3]->AbsolutePosition(), TPoint3D(8, 1, 2)));
  EXPECT_TRUE(NearPoint(TPoint3D(0, 0, 0) * S.Joints[3]->GetSkeletonTransformMatrix(), TPoint3D(3, 1, 0)));
  S.Armature->AnimateSkin(nullptr);
  for (int I = 0; I < 13; ++I) EXPECT_TRUE(NearPoint(VertexOf(S.Body, I), LSkinned[size_t(I)])) << I;
}

TEST(ArmatureTest, ACurrentAnimationDecidesWhetherToSkin) {
  THandSkin S;
  TVantrelAnimation* LBend = ManagerOf(S.Model.get())->GetAnimation("bend");
  S.Joints[0]->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(0, 1, 0)));
  // Current but stopped, not cacheable: the meshes keep their pose.
  S.Armature->AnimateSkin(nullptr);
  EXPECT_EQ(ManagerOf(S.Model.get())->Current(), LBend);
  EXPECT_TRUE(NearPoint(VertexOf(S.Body, 6), S.Def.Positions[6]));
  // Running: skinned, through the animation's transform when it asks for one.
  LBend->SetUseTransform(true);
  LBend->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(0, 0, 5)));
  LBend->Start();
  S.Joints[0]->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(0, 1, 0)));
  S.Armature->AnimateSkin(nullptr);
  const TPoint3D LExpected =
      S.Def.Expected(6, {TMatrix3D::CreateTranslation(TPoint3D(0, 1, 0)), S.Def.Joints[1]->Transform(),
                         S.Def.Joints[2]->Transform(), S.Def.Joints[3]->Transform()});
  EXPECT_TRUE(NearPoint(VertexOf(S.Body, 6), LExpected + TPoint3D(0, 0, 5)));
  LBend->Stop();
}

TEST(ArmatureTest, ABufferOfAnotherLengthIsSkinnedAsFarAsBothReach) {
  THandSkin S;
  ManagerOf(S.Model.get())->Clear();
  TAnimationMeshBuffers LBuffers;
  auto* LShort = new TVertexBuffer(TVertexFormats{TVertexFormat::Vertex}, 5);
  LBuffers.Add(S.Def.Body, LShort);
  S.Joints[0]->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(0, 2, 0)));
  TLogCapture LLog;
  S.Armature->AnimateSkin(&LBuffers);
  S.Armature->AnimateSkin(&LBuffers);
  EXPECT_EQ(LLog.Count("vertex-joint records for 5 vertices"), 1);
  for (int I = 0; I < 5; ++I)
    EXPECT_TRUE(NearPoint(LShort->Vertices(I), S.Def.Positions[size_t(I)] + TPoint3D(0, I % 4 == 0 ? 1 : 2, 0)));
  // The mesh's own buffer was left alone.
  EXPECT_TRUE(NearPoint(VertexOf(S.Body, 1), S.Def.Positions[1]));
}

TEST(ArmatureTest, ControllersSharingARootShareItsJointAndItsWeights) {
  TSkinnedModelDef LDef;
  std::vector<TPoint3D> LPositions{{0, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  TMeshDef* LTail = NewStripDef("tail", LDef.Model.get(), LPositions);
  auto* LController = new TControllerDef(LTail);
  LDef.Model->AddController(LController);
  LController->SetSkin(new TSkinDef(LController));
  LDef.Armature->AddController(LController);
  LController->Skin()->AddSkeleton(new TJointRefDef(LDef.Joints[0], LController, true));
  TJointRefDef* LRef = LController->Skin()->LinkJoint(LDef.Joints[2]);
  LRef->Indices = {0, 1, 2};
  LRef->Weights = {1, 1, 1};
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelArmature* LArmature = ArmatureOf(LModel.get());
  EXPECT_EQ(LArmature->Skeletons().size(), 1u);
  ASSERT_EQ(LArmature->Meshes().size(), 2u);
  TVantrelMesh* LTailMesh = SubMeshOf(LModel.get(), "tail");
  ASSERT_NE(LTailMesh->VertexJoints(), nullptr);
  EXPECT_EQ(LTailMesh->VertexJoints()->GetItem(2).JointsCount, 1);
  // Moving the shared chain moves the second controller's mesh too.
  ManagerOf(LModel.get())->Clear();
  LArmature->FindJoint(LDef.Joints[0])->SetTransformMatrix(TMatrix3D::CreateTranslation(TPoint3D(0, 3, 0)));
  LArmature->AnimateSkin(nullptr);
  EXPECT_TRUE(NearPoint(LTailMesh->MeshData()->VertexBuffer().Vertices(1), TPoint3D(2, 3, 0)));
}

TEST(ArmatureTest, ATargetIsFoundByNameOrIsTheModelItself) {
  TSkinnedModelDef LDef;
  TTransformDef LNowhere;
  LNowhere.SetId("nowhere");
  LDef.Controller->SetTarget(&LNowhere);
  {
    TLogCapture LLog;
    EXPECT_EQ(MessageOf([&] { LoadTestModel(LDef.Model.get()); }),
              "failed to link target to armature - control `nowhere` not found");
    // The model's tree went to the log first.
    EXPECT_TRUE(LLog.Contains("(TVantrelModel)"));
  }
  TSkinnedModelDef LFresh;
  LNowhere.SetId("model");
  LFresh.Controller->SetTarget(&LNowhere);
  TLogCapture LLog;
  auto LModel = LoadTestModel(LFresh.Model.get());
  EXPECT_TRUE(LLog.Contains("<WARNING> Armature controller using model instance \"model\" as target!"));
  // The model draws nothing itself: its sub-meshes are skinned.
  ASSERT_EQ(ArmatureOf(LModel.get())->Meshes().size(), 1u);
  EXPECT_EQ(ArmatureOf(LModel.get())->Meshes()[0], SubMeshOf(LModel.get(), "body"));
}

TEST(ArmatureTest, WithoutRootOrControllerThereIsNoSkeleton) {
  TModelDef LModelDef;
  auto* LArmatureDef = new TArmatureDef(&LModelDef);
  LArmatureDef->SetId("empty");
  LModelDef.AddArmature(LArmatureDef);
  // What the segment of the armature's name holds goes under the armature.
  auto* LSegment = new TSegmentDef(&LModelDef);
  LSegment->SetId("empty_Seg");
  LModelDef.AddChild(LSegment);
  NewStripDef("piece", LSegment, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  TLogCapture LLog;
  auto LModel = LoadTestModel(&LModelDef);
  EXPECT_TRUE(LLog.Contains("armature definition `empty` without controller or root joint"));
  EXPECT_TRUE(ArmatureOf(LModel.get())->Skeletons().empty());
  EXPECT_FALSE(ArmatureOf(LModel.get())->ShowJoints());
  EXPECT_EQ(ArmatureOf(LModel.get())->JointsRenderColor(), TAlphaColor(0xFFFFFFFF));
  EXPECT_EQ(SubMeshOf(LModel.get(), "piece")->Parent(), ArmatureOf(LModel.get()));
  EXPECT_EQ(LModel->FindControlByDeepSearch("empty_Seg"), nullptr);
  // Armatures are numbered as they are made.
  TObjectPtr<TVantrelArmature> LNext(New<TVantrelArmature>(static_cast<TComponent*>(nullptr)));
  EXPECT_EQ(LNext->ArmatureIndex, ArmatureOf(LModel.get())->ArmatureIndex + 1);
}

// ---------------------------------------------------------------------------
// Baking through the model's own armature and animation.

std::vector<TPoint3D> PointsOf(const std::vector<uint8_t>& ABytes) {
  std::vector<TPoint3D> LPoints(ABytes.size() / sizeof(TPoint3D));
  std::memcpy(LPoints.data(), ABytes.data(), LPoints.size() * sizeof(TPoint3D));
  return LPoints;
}

TEST(ArmatureBakeTest, EveryBakedFrameHoldsTheSkinnedPoseOfItsTime) {
  TMemoryMeshBuffers LBuffers;
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TObjectPtr<TAnimationCaching> LCaching(
      New<TAnimationCaching>(LDef.Model.get(), TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition},
                             static_cast<TComponent*>(LModel.get())));
  TVantrelAnimation* LBend = ManagerOf(LModel.get())->GetAnimation("bend");
  std::vector<float> LTimes;
  int LChecked = 0;
  LCaching->OnCached = [&](TAnimationDef*, IVantrelAnimation* AInstance, int AFrame, TAnimationBuffer* ABuffer) {
    EXPECT_EQ(AInstance, static_cast<IVantrelAnimation*>(LBend));
    const float LTime = LBend->Skeleton()->Interpolators()[0]->TransitionTime();
    const auto* LFrame = static_cast<TMemoryMeshBuffer*>(ABuffer->Frames().Items(AFrame));
    const std::vector<TPoint3D> LPoints = PointsOf(LFrame->Pushed.at(TMeshBufferComponent::Vertex));
    ASSERT_EQ(LPoints.size(), LDef.Positions.size());
    const std::vector<TMatrix3D> LLocals = LDef.BendLocals(LTime);
    for (int I = 0; I < int(LPoints.size()); ++I)
      EXPECT_TRUE(NearPoint(LPoints[size_t(I)], LDef.Expected(I, LLocals))) << "frame " << AFrame << " vertex " << I;
    ++LChecked;
  };
  LDef.Bend->Cache(LCaching.get());
  EXPECT_EQ(LChecked, 60);
  EXPECT_EQ(LDef.Bend->BufferingState(), TAnimationBufferingState::Ready);
  EXPECT_TRUE(LDef.Bend->IsCacheable());
  // The bake left the animation stopped and the timer as it was.
  EXPECT_FALSE(LBend->IsRunning());
  EXPECT_TRUE(TAnimationTimer::Get().Enabled());

  // Played from baked frames: the armature leaves the vertices alone and the animation
  // hands out the frame of its time, the last one at the end of the time line.
  TVantrelMesh* LBody = SubMeshOf(LModel.get(), "body");
  const TPoint3D LBefore = VertexOf(LBody, 12);
  ManagerOf(LModel.get())->PlayAnimation(LBend);
  TAnimationTimer::Get().Step(0.5);
  ArmatureOf(LModel.get())->AnimateSkin(nullptr);
  EXPECT_EQ(VertexOf(LBody, 12), LBefore);
  TAnimationBuffer* LBuffer = *LDef.Bend->Buffers()->Find(LDef.Body);
  EXPECT_EQ(LBend->GetCurrentCachedFrame(LDef.Body), LBuffer->Frames().Items(30));
  TAnimationTimer::Get().Step(0.49999);
  EXPECT_EQ(LBend->GetCurrentCachedFrame(LDef.Body), LBuffer->Frames().Items(59));
  LBend->SetFixedCacheFrame(3);
  EXPECT_EQ(LBend->GetCurrentCachedFrame(LDef.Body), LBuffer->Frames().Items(3));
  LBend->Stop();
}

// The model's own definition baked through the model definition's entry point, with the
// scene installing no model of its own.
TEST(ArmatureBakeTest, TheModelDefinitionBakesOnTheGivenModel) {
  TMemoryMeshBuffers LBuffers;
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  LDef.Model->CacheAnimations(
      {}, TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition, TAnimationCachingFlag::Compressed},
      LModel.get());
  EXPECT_EQ(LDef.Bend->BufferingState(), TAnimationBufferingState::Ready);
  TAnimationBuffer* LBuffer = *LDef.Bend->Buffers()->Find(LDef.Body);
  EXPECT_EQ(LBuffer->BufferedFrames(), 60);
}

// Baking runs on a thread of its own, on a model component it makes for the definition
// (the model factory the animation unit installs); the main thread serves its calls.
TEST(ArmatureBakeTest, AModelDefinitionBakesOnAWorkerThread) {
  TMemoryMeshBuffers LBuffers;
  TSkinnedModelDef LDef;
  std::atomic<bool> LDone{false};
  std::exception_ptr LError;
  std::thread LWorker([&] {
    try {
      LDef.Model->CacheAnimations({}, TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition}, nullptr);
    } catch (...) {
      LError = std::current_exception();
    }
    LDone = true;
  });
  while (!LDone) TThread::CheckSynchronize(5);
  LWorker.join();
  ASSERT_FALSE(LError);
  EXPECT_EQ(LDef.Bend->BufferingState(), TAnimationBufferingState::Ready);
  EXPECT_EQ((*LDef.Bend->Buffers()->Find(LDef.Body))->BufferedFrames(), 60);
}

}  // namespace
}  // namespace vantrel::testing
