// Animations and the animation manager.
#include <gtest/gtest.h>

#include "lib/animation/animation.h"
#include "lib/animation/animation_test_support.h"
#include "lib/formats/loader.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/log.h"

namespace vantrel::testing {
namespace {

// A model definition with the skinned strip and three animations: "bend" (looping, 1 s),
// "wave" (1.01 s) and "once" (not looping, 0.5 s).
struct TThreeAnimations : TSkinnedModelDef {
  TThreeAnimations() {
    Wave = new TAnimationDef(Model.get());
    Wave->SetId("wave");
    Model->AddAnimation(Wave);
    AddJointTrack(Wave, Joints[1], 1.01f, {{0, Joints[1]->Transform()}, {1, RotationZ(45) * Joints[1]->Transform()}});
    Once = new TAnimationDef(Model.get());
    Once->SetId("once");
    Model->AddAnimation(Once);
    AddJointTrack(Once, Joints[2], 0.5f, {{0, Joints[2]->Transform()}, {1, RotationZ(90) * Joints[2]->Transform()}});
  }
  TAnimationDef* Wave;
  TAnimationDef* Once;
};

TEST(AnimationTest, LoadingBindsOneKeyAnimationPerTrackToItsTarget) {
  TThreeAnimations LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimationManager* LManager = ManagerOf(LModel.get());
  ASSERT_EQ(LManager->Animations().Count(), 3);
  TVantrelAnimation* LBend = LManager->GetAnimation("bend");
  ASSERT_NE(LBend, nullptr);
  EXPECT_EQ(LBend->Id(), "bend");
  EXPECT_EQ(LBend->Name(), "bend");
  EXPECT_EQ(LBend->Manager(), LManager);
  EXPECT_EQ(LBend->Parent(), LModel.get());
  EXPECT_EQ(LBend->FrameRate(), 60);
  EXPECT_EQ(LBend->FrameCount(), 60);
  EXPECT_EQ(LManager->GetAnimation("wave")->FrameCount(), 61);
  EXPECT_FLOAT_EQ(LBend->Skeleton()->Duration(), 1);
  for (TPropertyKeyAnimation* LInter : LBend->Skeleton()->Interpolators()) {
    EXPECT_EQ(LInter->Owner(), LBend);
    // An empty path plays the class's default property.
    EXPECT_EQ(LInter->PropertyName(), "TransformMatrix");
    ASSERT_EQ(LInter->Elements().Count(), 1);
    EXPECT_EQ(LInter->Parent(), LInter->Elements().begin()->Key);
    EXPECT_TRUE(dynamic_cast<TVantrelJoint*>(LInter->Parent()));
  }
  EXPECT_EQ(LManager->GetAnimation(LDef.Once), LManager->GetAnimation("once"));
}

TEST(AnimationTest, TracksWithoutReferenceOrTargetFailAsTheirKindSays) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  auto Load = [&](TAnimationDef* ADef) {
    auto* LAnimation = TVantrelAnimation::CreateEx(ManagerOf(LModel.get()));
    LAnimation->SetParent(LModel.get());
    LAnimation->LoadFromAnimationDef(ADef);
    return LAnimation;
  };
  // A matrix track whose target is missing is passed over with a log line.
  TAnimationDef LMissing(LDef.Model.get());
  LMissing.SetId("missing");
  TJointDef LStranger(nullptr);
  LStranger.SetId("stranger");
  AddJointTrack(&LMissing, &LStranger, 1, {{0, TMatrix3D::Identity}, {1, TMatrix3D::Identity}});
  {
    TLogCapture LLog;
    TVantrelAnimation* LAnimation = Load(&LMissing);
    EXPECT_TRUE(LLog.Contains("missing interpolator - target stranger not found"));
    EXPECT_TRUE(LAnimation->Skeleton()->Interpolators().empty());
  }
  // A position track raises.
  TAnimationDef LPosition(LDef.Model.get());
  LPosition.SetId("position");
  auto* LStage = new TAnimationStageDef(&LPosition);
  LStage->SetId("stage");
  LStage->SetReference(&LStranger);
  auto* LTrack = new TPoint3DInterpolatorDef(LStage);
  LStage->AddInterpolator(LTrack);
  LPosition.AddStage(LStage);
  EXPECT_EQ(MessageOf([&] { Load(&LPosition); }), "position interpolator - target stranger not found");
  LStage->SetReference(nullptr);
  EXPECT_EQ(MessageOf([&] { Load(&LPosition); }), "point3d interpolator definition stage reference not set");
}

TEST(AnimationManagerTest, PlayRestartsOnlyWhatIsNotRunning) {
  TThreeAnimations LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimationManager* M = ManagerOf(LModel.get());
  // Reading Current chooses the first animation without starting it.
  EXPECT_EQ(M->CurrentAnimationName(), "");
  EXPECT_EQ(M->Current(), M->GetAnimation("bend"));
  EXPECT_FALSE(M->Current()->IsRunning());

  TVantrelAnimation* LOnce = M->PlayAnimation("once");
  ASSERT_NE(LOnce, nullptr);
  EXPECT_EQ(M->CurrentAnimationName(), "once");
  TAnimationTimer::Get().Step(0.1);
  const float LTimeBefore = LOnce->Skeleton()->CurrentTime();
  // The same id while it runs: nothing restarts.
  EXPECT_EQ(M->PlayAnimation("once"), LOnce);
  EXPECT_FLOAT_EQ(LOnce->Skeleton()->CurrentTime(), LTimeBefore);
  // Played to its end it stops; the same id then plays it again from the beginning.
  LOnce->Skeleton()->SetLoop(false);
  TAnimationTimer::Get().Step(1);
  EXPECT_FALSE(LOnce->IsRunning());
  EXPECT_EQ(M->PlayAnimation("once"), LOnce);
  EXPECT_TRUE(LOnce->IsRunning());
  EXPECT_FLOAT_EQ(LOnce->Skeleton()->CurrentTime(), 0);
  // An unknown id changes nothing.
  EXPECT_EQ(M->PlayAnimation("nothing"), nullptr);
  EXPECT_EQ(M->Current(), LOnce);
  EXPECT_TRUE(LOnce->IsRunning());
  // Another id stops the current one at once.
  TVantrelAnimation* LBend = M->PlayAnimation("bend");
  EXPECT_FALSE(LOnce->IsRunning());
  EXPECT_TRUE(LBend->IsRunning());
  LBend->Stop();
}

// The transition controller switches when an animation ends; a handler of the ending
// animation may play the next one.
TEST(AnimationManagerTest, AnAnimationThatEndsCanHandOverToTheNext) {
  TThreeAnimations LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimationManager* M = ManagerOf(LModel.get());
  TVantrelAnimation* LOnce = M->GetAnimation("once");
  LOnce->Skeleton()->SetLoop(false);
  LOnce->Skeleton()->OnFinish = [M](TObject*) { M->PlayAnimation("wave"); };
  M->PlayAnimation(LOnce);
  TAnimationTimer::Get().Step(0.3);
  EXPECT_EQ(M->Current(), LOnce);
  TAnimationTimer::Get().Step(0.3);
  EXPECT_EQ(M->CurrentAnimationName(), "wave");
  EXPECT_TRUE(M->Current()->IsRunning());
  EXPECT_FALSE(LOnce->IsRunning());
  M->Current()->Stop();
}

TEST(AnimationManagerTest, NextAndPreviousWalkTheTableAndWrap) {
  TThreeAnimations LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimationManager* M = ManagerOf(LModel.get());
  EXPECT_EQ(M->PlayNextAnimation()->Id(), "bend");
  EXPECT_EQ(M->PlayNextAnimation()->Id(), "wave");
  EXPECT_EQ(M->PlayNextAnimation()->Id(), "once");
  EXPECT_EQ(M->PlayNextAnimation()->Id(), "bend");
  EXPECT_EQ(M->PlayPreviousAnimation()->Id(), "once");
  EXPECT_EQ(M->PlayPreviousAnimation()->Id(), "wave");
  EXPECT_EQ(M->GetFirstAnimation()->Id(), "bend");
  EXPECT_EQ(M->GetLastAnimation()->Id(), "once");
  M->Current()->Stop();
  M->SetCurrentAnimationName("once");
  EXPECT_EQ(M->CurrentAnimationName(), "once");
  M->Current()->Stop();
}

// One entry per animation: the animation made for the manager before it has an id is
// listed once, under its id, and freed once with the manager.
TEST(AnimationManagerTest, EveryAnimationIsListedAndFreedOnce) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimationManager* M = ManagerOf(LModel.get());
  ASSERT_EQ(M->Animations().Count(), 1);
  EXPECT_TRUE(M->Animations().ContainsKey("bend"));
  EXPECT_FALSE(M->Animations().ContainsKey(""));

  // An id that is taken keeps its animation.
  auto* LOther = TVantrelAnimation::CreateEx(M);
  EXPECT_EQ(M->AddAnimation("bend", LOther), M->GetAnimation("bend"));
  EXPECT_EQ(M->AddAnimation("other", LOther), nullptr);
  EXPECT_EQ(M->Animations().Count(), 2);
  // Moving it under another id leaves one entry.
  EXPECT_EQ(M->AddAnimation("again", LOther), nullptr);
  EXPECT_EQ(M->Animations().Count(), 2);

  // To another manager: taken out without being freed.
  TObjectPtr<TVantrelAnimationManager> LSecond(New<TVantrelAnimationManager>(static_cast<TComponent*>(nullptr)));
  EXPECT_EQ(LSecond->AddAnimation("other", LOther), nullptr);
  EXPECT_EQ(M->Animations().Count(), 1);
  EXPECT_EQ(LOther->Manager(), LSecond.get());
  LSecond.reset();

  // An animation freed directly leaves the table and the current place.
  TVantrelAnimation* LBend = M->PlayAnimation("bend");
  LBend->Free();
  EXPECT_EQ(M->Animations().Count(), 0);
  EXPECT_EQ(M->Current(), nullptr);
}

TEST(AnimationManagerTest, ClearFreesTheAnimationsAndAManagerNeedsAMeshOwner) {
  TThreeAnimations LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimationManager* M = ManagerOf(LModel.get());
  EXPECT_EQ(M->Mesh(), LModel.get());
  M->PlayAnimation("bend");
  M->Clear();
  EXPECT_EQ(M->Animations().Count(), 0);
  EXPECT_EQ(M->Current(), nullptr);
  for (int I = 0; I < LModel->ComponentCount(); ++I)
    EXPECT_EQ(dynamic_cast<TVantrelAnimation*>(LModel->Components(I)), nullptr);

  TObjectPtr<TComponent> LPlain(New<TComponent>(static_cast<TComponent*>(nullptr)));
  EXPECT_THROW(New<TVantrelAnimationManager>(LPlain.get()), EInvalidCast);
}

TEST(AnimationManagerTest, ForceStepStepsTheTimerAtMostOncePerInterval) {
  TThreeAnimations LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimation* LBend = ManagerOf(LModel.get())->PlayAnimation("bend");
  TVantrelAnimationManager::LastForcedStepTick = 0;
  EXPECT_TRUE(TVantrelAnimationManager::ForceStep(0.02));
  EXPECT_FALSE(TVantrelAnimationManager::ForceStep(3600));
  EXPECT_GT(TVantrelAnimationManager::LastForcedStepTick, 0);
  LBend->Stop();
}

// Before any animation has made the timer, ForceStep still lets its callers step at most
// once per interval (a character without animations would move on every event), and
// makes no timer.
int64_t GForceStepMs = 1000000;
TEST(AnimationManagerTest, ForceStepPacesAlsoBeforeTheTimerExists) {
  if (TAnimationTimer::Instance()) GTEST_SKIP() << "an earlier test of this process made the timer";
  TTimer::SetClock([] { return GForceStepMs; });
  TVantrelAnimationManager::LastForcedStepTick = 0;
  EXPECT_TRUE(TVantrelAnimationManager::ForceStep(0.02));
  EXPECT_FALSE(TVantrelAnimationManager::ForceStep(0.02));
  GForceStepMs += 10;
  EXPECT_FALSE(TVantrelAnimationManager::ForceStep(0.02));
  GForceStepMs += 15;
  EXPECT_TRUE(TVantrelAnimationManager::ForceStep(0.02));
  EXPECT_EQ(TAnimationTimer::Instance(), nullptr);
  TTimer::SetClock(nullptr);
}

TEST(AnimationTest, FixedCacheFramesAndTheFrameAtTheEnd) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelAnimation* LBend = ManagerOf(LModel.get())->GetAnimation("bend");
  EXPECT_EQ(LBend->FixedCacheFrame(), -1);
  LBend->SetFixedCacheFrame(LBend->FrameCount());
  EXPECT_EQ(LBend->FixedCacheFrame(), 0);
  LBend->SetFixedCacheFrame(7);
  EXPECT_EQ(LBend->FixedCacheFrame(), 7);
  LBend->UnsetFixedCacheFrame();
  EXPECT_EQ(LBend->FixedCacheFrame(), -1);
  // Not running: no baked frame is drawn.
  EXPECT_EQ(LBend->GetCurrentCachedFrame(LDef.Body), nullptr);
}

// A format that reads one animation, "jump.anim", for the joint j3.
class TAnimLoader : public TVantrelLoader {
 public:
  TModelDef* LoadModelDefFromStream(TStream*, const TVantrelLoadOptions&) override { return nullptr; }
  TAnimationDef* LoadAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename) override {
    Requested = AFilename;
    auto* LAnim = new TAnimationDef(AModel);
    LAnim->SetId("jump.anim");
    AModel->AddAnimation(LAnim);
    AddJointTrack(LAnim, AModel->FindJointById("j3"), 0.5f, {{0, TMatrix3D::Identity}, {1, TMatrix3D::Identity}});
    return LAnim;
  }
  std::string Requested;
};

TEST(AnimationTest, SourceLoadsAnAnimationFileBesideTheModelsOnce) {
  TSkinnedModelDef LDef;
  LDef.Model->Filename = "/models/walker.v3d";
  auto LModel = LoadTestModel(LDef.Model.get());
  TObjectPtr<TAnimLoader> LLoader(New<TAnimLoader>());
  TVantrelLoader::GetLoaderRegistry().AddOrSetValue(".anim", LLoader.get());
  auto* LAnimation = New<TVantrelAnimation>(static_cast<TComponent*>(LModel.get()));
  LAnimation->SetParent(LModel.get());
  LAnimation->SetSource("jump.anim");
  TVantrelLoader::GetLoaderRegistry().Remove(".anim");
  EXPECT_EQ(LLoader->Requested, "/models/jump.anim");
  EXPECT_EQ(LAnimation->Source(), "jump.anim");
  EXPECT_EQ(ManagerOf(LModel.get())->GetAnimation("jump.anim"), LAnimation);
  EXPECT_EQ(LAnimation->Skeleton()->Interpolators().size(), 1u);

  TLogCapture LLog;
  LAnimation->SetSource("other.anim");
  EXPECT_TRUE(
      LLog.Contains("<WARNING> Existing TVantrelAnimation \"jump.anim\" cannot be replaced with \"other.anim\""));
  auto* LSecond = New<TVantrelAnimation>(static_cast<TComponent*>(LModel.get()));
  LSecond->SetParent(LModel.get());
  LSecond->SetSource("jump.anim");
  EXPECT_TRUE(LLog.Contains("<WARNING> Animation \"jump.anim\" already exists in TVantrelModel"));
  // A file no format reads is logged; the animation stays listed without definition.
  auto* LUnknown = New<TVantrelAnimation>(static_cast<TComponent*>(LModel.get()));
  LUnknown->SetParent(LModel.get());
  LUnknown->SetSource("run.xyz");
  EXPECT_TRUE(LLog.Contains("<ERROR> failed to auto-load TVantrelAnimation \"run.xyz\" from \"/models/run.xyz\""));
  EXPECT_EQ(ManagerOf(LModel.get())->GetAnimation("run.xyz"), LUnknown);
  auto* LOrphan = New<TVantrelAnimation>(static_cast<TComponent*>(LModel.get()));
  LOrphan->SetSource("x.v3d");
  EXPECT_TRUE(LLog.Contains("<WARNING> Owner of TVantrelAnimation \"x.v3d\" not a TVantrelModel"));
}

// Freeing the model while its animations play leaves nothing behind (run under ASan).
TEST(AnimationManagerTest, AModelFreedWhileItsAnimationsPlay) {
  TThreeAnimations LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  ManagerOf(LModel.get())->PlayAnimation("bend");
  ManagerOf(LModel.get())->GetAnimation("wave")->Start();
  TAnimationTimer::Get().Step(0.1);
  LModel.reset();
  TAnimationTimer::Get().Step(0.1);
  EXPECT_EQ(TAnimationTimer::Get().Count(), 0);
}

}  // namespace
}  // namespace vantrel::testing
