#include "lib/input/physics_character_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "character_test_support.h"
#include "lib/animation/animation.h"
#include "lib/input/animation_controller.h"
#include "lib/input/controller_input_third_person.h"
#include "lib/physics/physics_test_support.h"
#include "lib/physics/rigid/collider_capsule.h"
#include "lib/scene/scene_viewport.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/timer.h"
#include "platform/window/hooks.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using namespace testing;
using M = TVantrelInputMode;

// A viewport as the character sees it: an update bracket that counts its repaints.
class TSceneViewportControl : public TControl, public IVantrelSceneViewport {
 public:
  void RebuildRenderingList() override {}
  void BeginUpdate() override { TControl::BeginUpdate(); }
  void EndUpdate() override {
    TControl::EndUpdate();
    ++Repaints;
  }
  void EndUpdateWithoutInvalidate() override { TControl::EndUpdate(); }
  int Repaints = 0;
};

// The tests' own clock, 20 ms (the demo's UpdateTime) a frame.
int64_t GNowMs = 1000000;
int64_t TestClock() { return GNowMs; }

// Builds the capsule as the first rendering does.
class TCharacterProbe : public TVantrelPhysicsCharacterController {
 public:
  void RenderNow() { Render(); }
};

// What a walk into the sphere did (PhysicsCharacterTest::Push).
struct TSpherePush {
  float Push;     // how far the sphere went
  float Walk;     // how far the character went along the walk
  float Closest;  // the least gap between their centres, across the walk
  float Contact;  // the gap at which they touch
  bool Behind;    // the character ended behind the sphere
};

// The demo's character on the demo's terrain: the physics character (1.5 x 5 x 1.5 at
// y -50, ray casting, slop 0.5, gravity scale 10) holding a third-person controller with
// its camera, and a model whose animations switch between "c-idle.dae" and "c-run.dae".
class PhysicsCharacterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TTimer::SetClock(&TestClock);
    FDemo = LoadDemoPhysics();
    TComponent* R = FDemo.Root.get();
    FDemo.System->SetAsync(false);
    FDemo.System->Engine()->SetFixedDeltaTime(0.02f);
    FDemo.System->SetActive(true);

    FViewportControl = New<TSceneViewportControl>(R);
    FViewport.Object = FViewportControl;
    FInput = New<TVantrelInputController>(R);
    FCharacter = New<TCharacterProbe>(R);
    FCharacter->Position()->SetY(-50);
    FCharacter->SetSize(1.5f, 5, 1.5f);
    FCharacter->SetSlop(0.5f);
    FCharacter->SetRayOffset(1000);
    FCharacter->SetGravityScale(10);
    FThird = New<TVantrelThirdPersonController>(R);
    FThird->SetParent(FCharacter);
    FThird->SetUseDefaultMovement(false);
    FThird->SetSpeed(20);
    FThird->SetJumpingHeight(4);
    FCamera = New<TCamera>(R);
    FThird->SetCamera(FCamera);
    FThird->SetInputController(FInput);
    FModel = New<TVantrelModel>(R);
    FModel->LoadFromDefinition(FModelDef.Model.get());
    FModel->SetParent(FCharacter);
    FModel->Position()->SetY(2.5f);
    FAnimations = New<TVantrelAnimationController>(R);
    FAnimations->SetModel(FModel);
    FAnimations->SetDefaultAnimation("c-idle.dae");
    FAnimations->AddLayer("Layer0");
    FAnimations->AddLayer("Layer1");
    FAnimations->AddTransition("Layer0", "idle > run", "c-idle.dae", "c-run.dae", true, KeyboardMoveForward,
                               {fpMoving}, tmImmediatly);
    FAnimations->AddTransition("Layer1", "run > idle", "c-run.dae", "c-idle.dae", true, UnknownHotKey, {fpIdle},
                               tmImmediatly);
    FCharacter->SetModel(FModel);
    FCharacter->SetAnimationController(FAnimations);
    FCharacter->SetController(FThird);
    FCharacter->SetPhysics(FDemo.System);
    FCharacter->SetNewViewport(&FViewport);
    FCharacter->RenderNow();
  }
  void TearDown() override {
    if (FCharacter) FCharacter->SetNewViewport(nullptr);
    FDemo.Root.reset();
    DrainQueue();
    TTimer::SetClock(nullptr);
  }

  // One frame: the time moves on, the scripted keys arrive, the scene steps and what it
  // queued for the main thread runs.
  void Frame(const std::function<void()>& AInput = {}) {
    GNowMs += 20;
    if (AInput) AInput();
    FDemo.System->Step();
    DrainQueue();
  }
  TVantrelHotKeyItem* Key(TVantrelCharacterControllerHotKey AKind) { return FThird->GetHotKey(AKind); }
  // How far the character's feet are above the terrain below them (negative: below).
  float Clearance() const {
    const TPoint3D P = FCharacter->AbsolutePosition();
    return SurfaceY(*FDemo.Terrain, P.X, P.Z) - (P.Y + FCharacter->Height() / 2);
  }
  std::string CurrentAnimation() const {
    TVantrelAnimation* A = FAnimations->GetCurrentAnimation();
    return A ? A->Id() : std::string();
  }

  // Walking into the resting sphere with W held for AHoldMs from the first frame, at
  // AFps frames a second, the scene stepping on its own clock at APhysicsHz steps a second
  // as the demo's simulation thread does: the hot keys and the scene's queued updates reach
  // the character once per frame, so a slow frame walks a long way in one event. Each run
  // starts from a fresh scene, the sphere at rest and the character behind it, AOffset to
  // the side of its centre, walking at ASpeed.
  TSpherePush Push(int AFps, int APhysicsHz, int AHoldMs, float AUpdateTime, float ASpeed = 20, float AOffset = 0,
                   float ADensity = 0) {
    if (FRuns++ > 0) {
      TearDown();
      SetUp();
    }
    FThird->SetSpeed(ASpeed);
    if (ADensity > 0) {
      TRigidBody* LSphere = BodyOf(FDemo.Sphere);
      LSphere->GetFirstCollider()->SetDensity(ADensity);
      LSphere->CalculateMassData();
    }
    for (int I = 0; I < 600; ++I) Frame();
    const TPoint3D LBall = FDemo.Sphere->AbsolutePosition();
    const auto* LCapsule = dynamic_cast<const TRigidCapsuleCollider*>(FCharacter->Body()->GetFirstCollider());
    if (!LCapsule) return {};
    const TPoint3D LStart(LBall.X + AOffset, LBall.Y - 10, LBall.Z - 8);
    FCharacter->SetAbsolutePosition(LStart);
    FDemo.System->RemoteMeshTransform(FCharacter);
    for (int I = 0; I < 30; ++I) Frame();
    FCharacter->SetUpdateTime(AUpdateTime);
    FDemo.System->Engine()->SetFixedDeltaTime(1.0f / float(APhysicsHz));
    // Whether something of a rate of AHz falls on millisecond AMs.
    auto LDue = [](int AMs, int AHz) { return AMs * AHz / 1000 != (AMs - 1) * AHz / 1000; };
    float LClosest = 1e9f;
    bool LHeld = true;
    for (int LMs = 0; LMs <= 3000; ++LMs) {
      ++GNowMs;
      // The step runs off the main thread, so that what it hands over waits for a frame.
      if (LDue(LMs, APhysicsHz)) std::thread([&] { FDemo.System->Step(); }).join();
      if (LMs > 0 && !LDue(LMs, AFps)) continue;
      // A frame: W is held from the first frame on; what the scene queued runs.
      if (LMs <= AHoldMs) {
        Press(Key(KeyboardMoveForward));
      } else if (LHeld) {
        Release(Key(KeyboardMoveForward));
        LHeld = false;
      }
      DrainQueue();
      const TPoint3D P = FCharacter->AbsolutePosition();
      const TPoint3D B = FDemo.Sphere->AbsolutePosition();
      LClosest = std::min(LClosest, std::hypot(P.X - B.X, P.Z - B.Z));
    }
    const TPoint3D P = FCharacter->AbsolutePosition();
    const TPoint3D B = FDemo.Sphere->AbsolutePosition();
    return {std::hypot(B.X - LBall.X, B.Z - LBall.Z), P.Z - LStart.Z, LClosest,
            FDemo.Sphere->Width() / 2 + LCapsule->Radius(), P.Z < B.Z};
  }

  // Runs the push at each rate: however long its steps, the character never comes closer
  // to the sphere than where they touch, and the sphere rolls, and the character walks,
  // about as far at each rate. Walking at the sphere's centre, it stays behind it.
  void ExpectAlike(std::initializer_list<int> AFps, int APhysicsHz, int AHoldMs, float AUpdateTime,
                   float ASpeed = 20, float AOffset = 0, float ADensity = 0) {
    std::vector<float> LPushes, LWalks;
    std::string LReport;
    for (const int LFps : AFps) {
      SCOPED_TRACE(::testing::Message() << LFps << " frames a second, UpdateTime " << AUpdateTime << ", speed "
                                        << ASpeed << ", " << AOffset << " to the side");
      const TSpherePush R = Push(LFps, APhysicsHz, AHoldMs, AUpdateTime, ASpeed, AOffset, ADensity);
      ASSERT_GT(R.Contact, 0);
      LPushes.push_back(R.Push);
      LWalks.push_back(R.Walk);
      LReport += " " + std::to_string(LFps) + " fps: push " + std::to_string(R.Push) + ", walk " +
                 std::to_string(R.Walk) + ", closest " + std::to_string(R.Closest) + ";";
      EXPECT_GT(R.Push, 1) << "the sphere went nowhere";
      EXPECT_GE(R.Closest, R.Contact - 0.02f) << "the character went into the sphere";
      if (AOffset == 0) {
        EXPECT_TRUE(R.Behind) << "it came out beyond";
      }
    }
    for (const auto* LValues : {&LPushes, &LWalks}) {
      const auto [LLeast, LMost] = std::minmax_element(LValues->begin(), LValues->end());
      EXPECT_LE(*LMost - *LLeast, *LMost / 4) << (LValues == &LPushes ? "pushes" : "walks") << " at UpdateTime "
                                              << AUpdateTime << ", speed " << ASpeed << ", " << AOffset
                                              << " to the side:" << LReport;
    }
  }

  TNoHandlerClasses FNoDevices;
  TCharacterModelDef FModelDef;
  TDemoPhysics FDemo;
  TSceneViewportControl* FViewportControl = nullptr;
  TTestViewport FViewport;
  TVantrelInputController* FInput = nullptr;
  TCharacterProbe* FCharacter = nullptr;
  TVantrelThirdPersonController* FThird = nullptr;
  TCamera* FCamera = nullptr;
  TVantrelModel* FModel = nullptr;
  TVantrelAnimationController* FAnimations = nullptr;
  int FRuns = 0;
};

TEST_F(PhysicsCharacterTest, TheCapsuleStandsInTheSceneAsAKinematicBodyOfTheComponentsSize) {
  TRigidBody* LBody = FCharacter->Body();
  ASSERT_NE(LBody, nullptr);
  EXPECT_TRUE(LBody->HasFlag(eKinematic));
  EXPECT_FALSE(LBody->HasFlag(eAllowSleep));
  const auto* LCapsule = dynamic_cast<const TRigidCapsuleCollider*>(LBody->GetFirstCollider());
  ASSERT_NE(LCapsule, nullptr);
  EXPECT_FLOAT_EQ(2 * LCapsule->e().Y, 5);
  EXPECT_FLOAT_EQ(LCapsule->Radius(), 1.5f);
  EXPECT_FALSE(FThird->AdjustCrouchingPosition());
  EXPECT_EQ(FThird->CharacterHeight(), 1);  // the model's height
  // Rendered again without a change, the body stays.
  FCharacter->RenderNow();
  EXPECT_EQ(FCharacter->Body(), LBody);
}

TEST_F(PhysicsCharacterTest, WalkingTheTerrainForTenSecondsKeepsTheCharacterOnItsSurface) {
  // Falls from y -50 until the ground holds it.
  int LLanded = -1;
  for (int I = 0; I < 100 && LLanded < 0; ++I) {
    Frame();
    if (FCharacter->Unlocked()) LLanded = I;
  }
  ASSERT_GE(LLanded, 0) << "never landed; clearance " << Clearance();
  EXPECT_NEAR(Clearance(), 0, 0.5f);
  EXPECT_EQ(CurrentAnimation(), "c-idle.dae");

  // Ten seconds of scripted input: forward, a turn of the view, forward again, then idle.
  const TPoint3D LStart = FCharacter->AbsolutePosition();
  float LLowest = 1e9f;
  FViewportControl->SetBounds(0, 0, 800, 600);
  TPointF LMouse(400, 300);
  for (int I = 0; I < 500; ++I) {
    const int LSecond = I / 50;
    Frame([&] {
      if (LSecond < 4 || (LSecond >= 5 && LSecond < 8)) Press(Key(KeyboardMoveForward));
      if (I == 200 || I == 400) Release(Key(KeyboardMoveForward));
      if (LSecond == 4) {
        LMouse.X += 10;
        FInput->OnMouseMove(FInput, {}, LMouse);
      }
    });
    const float C = Clearance();
    ASSERT_FALSE(std::isnan(C)) << "off the terrain at frame " << I;
    LLowest = std::min(LLowest, C);
    if (I == 100) {
      EXPECT_EQ(CurrentAnimation(), "c-run.dae");
    }
    if (I == 230) {
      EXPECT_EQ(CurrentAnimation(), "c-idle.dae");
    }
  }
  // Never below the surface (beyond the contact slop), walked a long way, standing on it.
  EXPECT_GT(LLowest, -0.5f);
  const TPoint3D LEnd = FCharacter->AbsolutePosition();
  EXPECT_GT(std::hypot(LEnd.X - LStart.X, LEnd.Z - LStart.Z), 50);
  EXPECT_GT(std::fabs(LEnd.X - LStart.X), 10) << "the turn of the view changed the heading";
  EXPECT_NEAR(Clearance(), 0, 0.5f);
  EXPECT_TRUE(FCharacter->Unlocked());
  EXPECT_FALSE(FCharacter->Body()->IsAwake());  // standing: the capsule sleeps
  EXPECT_EQ(CurrentAnimation(), "c-idle.dae");
  EXPECT_GT(FViewportControl->Repaints, 0);
}

// As in the demo, the scene steps on its simulation thread: the capsule's callbacks come
// from there and only queue the ray-cast update, which lands the character and keeps it
// on the terrain while it walks.
TEST_F(PhysicsCharacterTest, OnTheSimulationThreadTheCharacterLandsAndWalksOnTheTerrain) {
  TTimer::SetClock(nullptr);
  // A short drop, so that it lands soon.
  const TPoint3D LAt = FCharacter->AbsolutePosition();
  FCharacter->Position()->SetY(SurfaceY(*FDemo.Terrain, LAt.X, LAt.Z) - 15);
  FDemo.System->RemoteMeshTransform(FCharacter);
  FDemo.System->SetAsync(true);
  FDemo.System->SetActive(true);
  ASSERT_TRUE(FDemo.System->Engine()->IsThreaded());
  float LLowest = 1e9f;
  // Runs the main loop until AUntil holds (W held meanwhile when AForward).
  auto Run = [&](bool AForward, const std::function<bool()>& AUntil) {
    testing::Eventually(AUntil, [&] {
      if (AForward) Press(Key(KeyboardMoveForward));
      TThread::CheckSynchronize(5);
      LLowest = std::min(LLowest, Clearance());
    });
  };
  Run(false, [&] { return FCharacter->Unlocked(); });
  const TPoint3D LStart = FCharacter->AbsolutePosition();
  auto Walked = [&] {
    const TPoint3D P = FCharacter->AbsolutePosition();
    return std::hypot(P.X - LStart.X, P.Z - LStart.Z);
  };
  // Half a second of walking on an idle machine; how long it takes depends on the machine.
  Run(true, [&] { return Walked() > 5; });
  Release(Key(KeyboardMoveForward));
  const auto LStop = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  Run(false, [&] { return std::chrono::steady_clock::now() >= LStop; });
  FDemo.System->SetAsync(false);  // the thread is joined
  DrainQueue();
  const TPoint3D LEnd = FCharacter->AbsolutePosition();
  EXPECT_GT(std::hypot(LEnd.X - LStart.X, LEnd.Z - LStart.Z), 5);
  EXPECT_GT(LLowest, -0.5f);
  EXPECT_NEAR(Clearance(), 0, 0.5f);
}

TEST_F(PhysicsCharacterTest, WalkingIntoTheSpherePushesIt) {
  for (int I = 0; I < 600; ++I) Frame();  // the sphere comes to rest, the character lands
  const TPoint3D LBall = FDemo.Sphere->AbsolutePosition();
  FCharacter->Position()->SetPoint({LBall.X, LBall.Y - 10, LBall.Z - 8});
  FDemo.System->RemoteMeshTransform(FCharacter);
  for (int I = 0; I < 30; ++I) Frame();
  for (int I = 0; I < 40; ++I) Frame([&] { Press(Key(KeyboardMoveForward)); });
  for (int I = 0; I < 20; ++I) Frame();
  EXPECT_GT(FDemo.Sphere->AbsolutePosition().Z, LBall.Z + 0.5f);
  EXPECT_LT(FCharacter->AbsolutePosition().Z, FDemo.Sphere->AbsolutePosition().Z);
}

// The same push at 5 to 144 frames a second, the scene stepping at 30 steps a second and
// W held for a second.
TEST_F(PhysicsCharacterTest, WalkingIntoTheSpherePushesItAlikeAtAnyFrameRate) {
  ExpectAlike({144, 30, 10, 7, 5}, 30, 1000, 0.02f);
}

// As the demo's simulation thread steps the scene (50 steps a second), W held for 0.8 s:
// the same walk and push at any frame rate, also with an UpdateTime of 0 (a step at every
// event), where a slow frame's step is as long as the frame.
TEST_F(PhysicsCharacterTest, TheWalkAndPushAreAlikeAtAnyFrameRateAndUpdateTime) {
  for (const float LUpdateTime : {0.02f, 0.0f}) ExpectAlike({5, 10, 30, 144}, 50, 800, LUpdateTime);
}

// The same walking slower, walking into the sphere off its centre line, and into a sphere
// two hundred times lighter: the character stands where it touches the sphere it pushes,
// rather than going back and forth against it in steps of the frame's length, and never
// sends it off faster than it walks however many parts a slow frame has.
TEST_F(PhysicsCharacterTest, ASlowerOrSlantingWalkPushesAlikeAtAnyFrameRate) {
  const struct {
    float Speed, Offset, Density;
  } LCases[] = {{10, 0, 0}, {20, 2, 0}, {20, 3.5f, 0}, {20, 2, 0.00005f}};
  for (const auto& C : LCases)
    for (const float LUpdateTime : {0.02f, 0.0f})
      ExpectAlike({5, 10, 30, 144}, 50, 800, LUpdateTime, C.Speed, C.Offset, C.Density);
}

// Touching the sphere beside it and walking away from it or along it, the character is
// placed by it as by any body it touches: sent off along the contact's normal, standing.
TEST_F(PhysicsCharacterTest, WalkingAwayFromOrAlongTheSphereItTouchesIsPlacedByIt) {
  for (const auto LKind : {KeyboardMoveBackward, KeyboardMoveLeft, KeyboardMoveRight})
    for (const float LUpdateTime : {0.02f, 0.0f}) {
      SCOPED_TRACE(::testing::Message() << "key " << int(LKind) << ", UpdateTime " << LUpdateTime);
      if (FRuns++ > 0) {
        TearDown();
        SetUp();
      }
      for (int I = 0; I < 600; ++I) Frame();
      FCharacter->SetUpdateTime(LUpdateTime);
      const TPoint3D LBall = FDemo.Sphere->AbsolutePosition();
      FCharacter->SetAbsolutePosition({LBall.X, LBall.Y - 10, LBall.Z - 4});
      FDemo.System->RemoteMeshTransform(FCharacter);
      for (int I = 0; I < 60; ++I) Frame();
      // Standing on the ground, a little into the sphere where it is now.
      const TPoint3D LRest = FDemo.Sphere->AbsolutePosition();
      TPoint3D LAt = FCharacter->AbsolutePosition();
      LAt.X = LRest.X;
      LAt.Z = LRest.Z - 3.9f;
      FCharacter->SetAbsolutePosition(LAt);
      FDemo.System->RemoteMeshTransform(FCharacter);
      auto Gap = [&] {
        const TPoint3D P = FCharacter->AbsolutePosition(), B = FDemo.Sphere->AbsolutePosition();
        return std::hypot(P.X - B.X, P.Z - B.Z);
      };
      const float LGap = Gap();
      for (int I = 0; I < 5 && FCharacter->AbsolutePosition() == LAt; ++I) Frame([&] { Press(Key(LKind)); });
      Release(Key(LKind));
      ASSERT_NE(FCharacter->AbsolutePosition(), LAt) << "it never moved";
      EXPECT_TRUE(FCharacter->Unlocked()) << "nothing placed it";
      EXPECT_GT(Gap() - LGap, 0.3f) << "it was not sent off the sphere";
    }
}

// Standing on the sphere, a little off its top, and walking: the character walks off it as
// far as it walks on the ground, however deep it sank into the sphere meanwhile.
TEST_F(PhysicsCharacterTest, WalkingOffTheSphereItStandsOnGoesNoFurtherThanTheWalk) {
  for (const float LUpdateTime : {0.02f, 0.0f})
    for (const float LOff : {0.3f, 0.8f}) {
      SCOPED_TRACE(::testing::Message() << "UpdateTime " << LUpdateTime << ", " << LOff << " off the top");
      if (FRuns++ > 0) {
        TearDown();
        SetUp();
      }
      for (int I = 0; I < 600; ++I) Frame();
      const TPoint3D LBall = FDemo.Sphere->AbsolutePosition();
      FCharacter->SetAbsolutePosition({LBall.X, LBall.Y - 12, LBall.Z + LOff});
      FDemo.System->RemoteMeshTransform(FCharacter);
      FCharacter->SetUpdateTime(LUpdateTime);
      for (int I = 0; I < 60; ++I) Frame();
      ASSERT_LT(FCharacter->AbsolutePosition().Distance(FDemo.Sphere->AbsolutePosition()), 5.1f) << "not on it";
      // W at 60 frames a second: each frame that moves it covers the time since the last
      // one that did (the first, one UpdateTime).
      TPoint3D LAt = FCharacter->AbsolutePosition();
      int64_t LMovedMs = GNowMs;
      for (int I = 0; I < 30; ++I) {
        GNowMs += 16;
        Press(Key(KeyboardMoveForward));
        FDemo.System->Step();
        DrainQueue();
        const TPoint3D P = FCharacter->AbsolutePosition();
        if (P == LAt) continue;
        const float LTime = std::max(float(GNowMs - LMovedMs) / 1000, LUpdateTime);
        EXPECT_LE(std::hypot(P.X - LAt.X, P.Z - LAt.Z), FThird->Speed() * LTime + 0.01f) << "frame " << I;
        LAt = P;
        LMovedMs = GNowMs;
      }
      Release(Key(KeyboardMoveForward));
    }
}

// Below the demo's contact tolerance the character crawls across this ground (a contact
// off its foot sends it along the contact's normal, which is nearly upright here); a still
// smaller tolerance slows it no further: the tolerance is no measure of how far a step
// goes between two searches for contacts.
TEST_F(PhysicsCharacterTest, ASmallerSlopSlowsTheWalkNoFurther) {
  const float LSlops[] = {0.2f, 0.15f, 0.1f, 0.02f, 0.005f};
  std::vector<float> LWays;
  for (const float LSlop : LSlops) {
    if (FRuns++ > 0) {
      TearDown();
      SetUp();
    }
    FCharacter->SetSlop(LSlop);
    for (int I = 0; I < 100; ++I) Frame();
    const TPoint3D LStart = FCharacter->AbsolutePosition();
    for (int I = 0; I < 100; ++I) Frame([&] { Press(Key(KeyboardMoveForward)); });
    Release(Key(KeyboardMoveForward));
    const TPoint3D P = FCharacter->AbsolutePosition();
    LWays.push_back(std::hypot(P.X - LStart.X, P.Z - LStart.Z));
  }
  EXPECT_GT(LWays[0], 5);
  for (size_t I = 1; I < LWays.size(); ++I) EXPECT_NEAR(LWays[I], LWays[0], 0.1f) << "Slop " << LSlops[I];
}

TEST_F(PhysicsCharacterTest, WithNothingBelowItFallsByTheScaledGravityOncePerUpdateTime) {
  // Out over the terrain's edge: nothing below.
  FCharacter->Position()->SetPoint({400, 0, 400});
  FDemo.System->RemoteMeshTransform(FCharacter);
  std::vector<float> LYs;
  for (int I = 0; I < 4; ++I) {
    Frame();
    LYs.push_back(FCharacter->Position()->Y());
  }
  for (size_t I = 1; I < LYs.size(); ++I) EXPECT_NEAR(LYs[I] - LYs[I - 1], 9.81f * 10 * 0.02f, 1e-3f);
  // Events arriving faster than UpdateTime move it once per UpdateTime.
  const float LBefore = FCharacter->Position()->Y();
  GNowMs += 20;
  for (int I = 0; I < 5; ++I) FThird->OnMove(FThird, UnknownHotKey, TPoint3D(0, 9.81f, 0), 1);
  EXPECT_NEAR(FCharacter->Position()->Y() - LBefore, 9.81f * 10 * 0.02f, 1e-3f);
}

// A character whose model has no animations walks as far in one second of W whatever the
// rate of the hot-key events and of the physics steps: each step moves it by the time
// since the last one, not by a fixed share.
TEST_F(PhysicsCharacterTest, ASecondOfWalkingCoversTheSameWayAtAnyRateOfEvents) {
  FCharacter->SetAnimationController(nullptr);
  dynamic_cast<TVantrelAnimationManager*>(FModel->AnimationManager())->Clear();
  for (int I = 0; I < 200 && !FCharacter->Unlocked(); ++I) Frame();
  ASSERT_TRUE(FCharacter->Unlocked()) << "never landed";
  for (int I = 0; I < 20; ++I) Frame();  // settled
  const TPoint3D LStart = FCharacter->AbsolutePosition();
  // FrameMs: the events reach the main thread together once per frame of that length, as
  // the hot-key thread's queued calls do while the main thread renders slowly.
  const struct {
    int InputHz, PhysicsHz, FrameMs;
  } LRates[] = {{100, 50, 1}, {30, 50, 1}, {250, 20, 1}, {45, 100, 1}, {100, 50, 160}, {100, 50, 400}};
  std::vector<float> LWays;
  for (const auto& R : LRates) {
    SCOPED_TRACE(::testing::Message() << "events at " << R.InputHz << " Hz, physics at " << R.PhysicsHz
                                      << " Hz, frames of " << R.FrameMs << " ms");
    FCharacter->SetAbsolutePosition(LStart);
    FDemo.System->RemoteMeshTransform(FCharacter);
    // Whether an event of a rate of AHz falls on millisecond AMs.
    auto LDue = [](int AMs, int AHz) { return AMs * AHz / 1000 != (AMs - 1) * AHz / 1000; };
    int LPending = 0, LLastPress = 0;
    for (int LMs = 0; LMs < 1000; ++LMs) {
      if (LMs == 0 || LDue(LMs, R.InputHz)) ++LPending;
      if (LMs % R.FrameMs == 0 && LPending > 0) {
        for (; LPending > 0; --LPending) Press(Key(KeyboardMoveForward));
        LLastPress = LMs;
      }
      ++GNowMs;
      if (LDue(LMs + 1, R.PhysicsHz)) {
        FDemo.System->Step();
        DrainQueue();
      }
    }
    Release(Key(KeyboardMoveForward));
    const TPoint3D LEnd = FCharacter->AbsolutePosition();
    LWays.push_back(std::hypot(LEnd.X - LStart.X, LEnd.Z - LStart.Z));
    // Speed 20: twenty units a second, up to the last event that reached the character.
    EXPECT_NEAR(LWays.back(), 20 * LLastPress / 1000.0f, 0.6f);
    for (int I = 0; I < 10; ++I) Frame();  // it stands again
  }
}

// A ray-cast jump lifts the character as far at any step rate of the animation timer:
// the rise follows the jump animation's progress (height x jumping height x jump time).
TEST_F(PhysicsCharacterTest, AJumpRisesAsHighAtAnyAnimationRate) {
  for (int I = 0; I < 200 && !FCharacter->Unlocked(); ++I) Frame();
  ASSERT_TRUE(FCharacter->Unlocked()) << "never landed";
  const TPoint3D LStart = FCharacter->AbsolutePosition();
  const float LExpected = FThird->CharacterHeight() * FThird->JumpingHeight() * FThird->JumpingAnimationTime();
  ASSERT_GT(LExpected, 0.5f);
  for (const int LRate : {30, 60, 144}) {
    SCOPED_TRACE(::testing::Message() << LRate << " animation steps a second");
    FCharacter->SetAbsolutePosition(LStart);
    FDemo.System->RemoteMeshTransform(FCharacter);
    Press(Key(KeyboardJump));
    ASSERT_TRUE(FThird->States().Contains(fpJumping));
    float LHighest = LStart.Y;
    for (int I = 0; I < 10 * LRate && FThird->States().Contains(fpJumping); ++I) {
      TAnimationTimer::Get().Step(1.0 / LRate);
      LHighest = std::min(LHighest, FCharacter->AbsolutePosition().Y);
    }
    EXPECT_FALSE(FThird->States().Contains(fpJumping));
    EXPECT_NEAR(LStart.Y - LHighest, LExpected, 1e-3f);  // up is negative Y
  }
}

// A jump cut short by AbortJumping leaves its animation at its end; the next jump still
// rises from the ground, step by step as a first jump does, and not from the top.
TEST_F(PhysicsCharacterTest, AJumpAfterAnAbortedOneRisesFromTheGround) {
  for (int I = 0; I < 200 && !FCharacter->Unlocked(); ++I) Frame();
  ASSERT_TRUE(FCharacter->Unlocked()) << "never landed";
  const TPoint3D LStart = FCharacter->AbsolutePosition();
  // The heights above the start: right after the key, then after each 1/60 s step.
  auto Jump = [&](int ASteps) {
    FCharacter->SetAbsolutePosition(LStart);
    FDemo.System->RemoteMeshTransform(FCharacter);
    Press(Key(KeyboardJump));
    std::vector<float> LHeights{LStart.Y - FCharacter->AbsolutePosition().Y};
    for (int I = 0; I < ASteps && FThird->States().Contains(fpJumping); ++I) {
      TAnimationTimer::Get().Step(1.0 / 60);
      LHeights.push_back(LStart.Y - FCharacter->AbsolutePosition().Y);
    }
    return LHeights;
  };
  const std::vector<float> LFirst = Jump(1000);
  ASSERT_FALSE(FThird->States().Contains(fpJumping));
  Jump(5);
  ASSERT_TRUE(FThird->States().Contains(fpJumping));
  FThird->AbortJumping();
  EXPECT_FALSE(FThird->States().Contains(fpJumping));
  EXPECT_THAT(Jump(1000), ::testing::Pointwise(::testing::FloatNear(1e-3f), LFirst));
}

TEST_F(PhysicsCharacterTest, CrouchingRebuildsTheCapsuleAtTheNextRendering) {
  FThird->SetCrouchingHeight(0.8f);  // still longer than the capsule's two caps
  Press(Key(KeyboardCrouch));
  Release(Key(KeyboardCrouch));
  TAnimationTimer::Get().Step(1);  // the posture animation ends: the size changed
  FCharacter->RenderNow();
  auto Height = [&] { return 2 * FCharacter->Body()->GetFirstCollider()->e().Y; };
  EXPECT_FLOAT_EQ(Height(), 5 * 0.8f);
  Press(Key(KeyboardCrouch));
  Release(Key(KeyboardCrouch));
  TAnimationTimer::Get().Step(1);
  FCharacter->RenderNow();
  EXPECT_FLOAT_EQ(Height(), 5);
}

TEST_F(PhysicsCharacterTest, WithoutRayCastingTheKeysDriveTheBody) {
  FCharacter->SetUseRayCasting(false);
  FCharacter->RenderNow();
  TRigidBody* LBody = FCharacter->Body();
  ASSERT_NE(LBody, nullptr);
  EXPECT_TRUE(LBody->HasFlag(eDynamic));
  EXPECT_TRUE(FThird->AdjustCrouchingPosition());
  FThird->SetMoveSideways(false);
  GNowMs += 20;
  Press(Key(KeyboardMoveLeft));
  EXPECT_EQ(LBody->AngularVelocity().Y, -1);
  FThird->SetMoveSideways(true);
  GNowMs += 20;
  Press(Key(KeyboardMoveLeft));
  const TRigidVec3 V = LBody->LinearVelocity();
  EXPECT_NEAR(V.X, -20 * FCamera->AbsoluteLeft().X, 1e-3f);
  EXPECT_NEAR(V.Y, 0, 1e-3f);
  // The body's motion reaches the component through the physics system's copies.
  const float LY = FCharacter->AbsolutePosition().Y;
  for (int I = 0; I < 10; ++I) Frame();
  EXPECT_NE(FCharacter->AbsolutePosition().Y, LY);
}

TEST_F(PhysicsCharacterTest, LinksThatGoAwayLeaveTheComponentInertAndItsCapsuleGoesWithIt) {
  // Without a viewport nothing happens.
  FCharacter->SetNewViewport(nullptr);
  const TPoint3D LAt = FCharacter->Position()->Point();
  GNowMs += 20;
  Press(Key(KeyboardMoveForward));
  EXPECT_EQ(FCharacter->Position()->Point(), LAt);
  FCharacter->SetNewViewport(&FViewport);

  FDemo.System->Free();
  FDemo.System = nullptr;
  EXPECT_EQ(FCharacter->Physics(), nullptr);
  EXPECT_EQ(FCharacter->Body(), nullptr);
  GNowMs += 20;
  Press(Key(KeyboardMoveForward));
  Release(Key(KeyboardMoveForward));
  FCharacter->RenderNow();
  DrainQueue();
  EXPECT_EQ(FCharacter->Position()->Point(), LAt);
}

TEST_F(PhysicsCharacterTest, AFreedCharacterTakesItsCapsuleAndHandlersAway) {
  const int LBodies = FDemo.System->Engine()->BodyCount();
  // The controller stays (it would go with its parent otherwise).
  FThird->SetParent(nullptr);
  // On the simulation thread the falling capsule's steps queue ray-cast updates that
  // nobody runs yet; the character goes while the thread still steps.
  FDemo.System->SetAsync(true);
  FDemo.System->SetActive(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  FCharacter->Free();
  FCharacter = nullptr;
  EXPECT_EQ(FDemo.System->Engine()->BodyCount(), LBodies - 1);
  EXPECT_FALSE(FThird->OnMove || FThird->OnIdle || FThird->OnRotate || FThird->OnHotKey || FThird->OnChangeSize);
  FDemo.System->SetAsync(false);
  DrainQueue();
}

// A character freed by its own OnUpdate keeps that handler's closure whole while it runs.
TEST_F(PhysicsCharacterTest, ACharacterFreedByItsOwnOnUpdateLeavesTheHandlerWhole) {
  FThird->SetParent(nullptr);
  size_t LSeen = 0;
  FCharacter->OnUpdate = [this, &LSeen, LMark = std::string(40, 'm')](TObject*) {
    FCharacter->Free();
    FCharacter = nullptr;
    LSeen = LMark.size();
  };
  GNowMs += 20;
  Press(Key(KeyboardMoveForward));
  Release(Key(KeyboardMoveForward));
  DrainQueue();
  EXPECT_EQ(FCharacter, nullptr);
  EXPECT_EQ(LSeen, 40u);
}

// The demo form's character, as the form reader builds it: links resolved, the default
// hot keys registered into the stored input controller, the settings as stored.
TEST(PhysicsCharacterFormTest, TheDemoCharacterReadsFromItsForm) {
  TNoHandlerClasses LNoDevices;
  TObjectPtr<TComponent> LRoot(New<TComponent>(nullptr));
  TReader::ReadComponent(
      "object Root: TComponent\n"
      "  object VantrelPhysicsSystem1: TVantrelPhysicsSystem\n  end\n"
      "  object VantrelPhysicsCharacterController1: TVantrelPhysicsCharacterController\n"
      "    Position.Y = -50.000000000000000000\n"
      "    Width = 1.500000000000000000\n    Height = 5.000000000000000000\n    Depth = 1.500000000000000000\n"
      "    Controller = VantrelThirdPersonController1\n    Physics = VantrelPhysicsSystem1\n"
      "    UseRayCasting = True\n    Slop = 0.500000000000000000\n    RayOffset = 1000.000000000000000000\n"
      "    UpdateTime = 0.019999999552965160\n    GravityScale = 10.000000000000000000\n"
      "    object VantrelThirdPersonController1: TVantrelThirdPersonController\n"
      "      Width = 1.000000000000000000\n      Depth = 1.000000000000000000\n"
      "      Camera = VantrelCamera1\n      InputController = VantrelInputController1\n"
      "      LockXAxis = False\n      LockYAxis = True\n      LockZAxis = False\n"
      "      MoveSideways = True\n      Speed = 20.000000000000000000\n"
      "      CrouchingSpeedReduction = 0.899999976158142100\n      RunningSpeedBoost = 1.750000000000000000\n"
      "      JumpingHeight = 4.000000000000000000\n      MouseControllerSpeed = 0.075000002980232240\n"
      "      ShowCursor = False\n      UseDefaultMovement = False\n      MouseWheelSpeed = 1.000000000000000000\n"
      "      object VantrelCamera1: TVantrelCamera\n        Position.Z = -10.000000000000000000\n      end\n"
      "    end\n"
      "  end\n"
      "  object VantrelInputController1: TVantrelInputController\n"
      "    Enabled = False\n"
      "    HotKeys = <\n      item\n        Name = 'KEY_FORWARD'\n        LockTime = 0\n"
      "        Combinations = <\n          item\n            Code = 87\n          end>\n      end>\n"
      "  end\n"
      "end\n",
      LRoot.get());
  auto* LCharacter =
      dynamic_cast<TVantrelPhysicsCharacterController*>(LRoot->FindComponent("VantrelPhysicsCharacterController1"));
  auto* LThird = dynamic_cast<TVantrelThirdPersonController*>(LRoot->FindComponent("VantrelThirdPersonController1"));
  auto* LInput = dynamic_cast<TVantrelInputController*>(LRoot->FindComponent("VantrelInputController1"));
  ASSERT_TRUE(LCharacter && LThird && LInput);
  EXPECT_EQ(LCharacter->Controller(), LThird);
  EXPECT_NE(LCharacter->Physics(), nullptr);
  EXPECT_FLOAT_EQ(LCharacter->Slop(), 0.5f);
  EXPECT_FLOAT_EQ(LCharacter->GravityScale(), 10);
  EXPECT_FLOAT_EQ(LCharacter->UpdateTime(), 0.02f);
  EXPECT_EQ(LThird->Speed(), 20);
  EXPECT_FALSE(LThird->UseDefaultMovement());
  EXPECT_FALSE(LThird->ShowCursor());
  EXPECT_FALSE(LThird->AdjustCrouchingPosition());
  ASSERT_NE(LThird->Camera(), nullptr);
  EXPECT_EQ(LThird->Camera()->Parent(), LThird);
  // The stored hot key is reused; the other 45 are made.
  EXPECT_EQ(LInput->HotKeys()->Count(), 46);
  EXPECT_EQ(LThird->GetHotKey(KeyboardMoveForward), LInput->HotKeys()->Items(0));
  EXPECT_TRUE(LInput->HotKeys()->Items(0)->TriggerOnDeactivate());
  EXPECT_TRUE(LThird->GetHotKey(KeyboardMoveForward)->OnTriggered);
  // The physics character took over the controller's events.
  EXPECT_TRUE(LThird->OnMove && LThird->OnIdle && LThird->OnHotKey && LThird->OnRotate && LThird->OnChangeSize);
  LRoot.reset();
  ShowSystemCursor(true);  // the form hid it once
}

// The form links the model before anything loads it: the character controller's height
// is 0 then, and the third-person camera sits level with the controller. Once the model has
// loaded, the height is the model's and the camera sits behind and above it (-4 x height);
// a camera placed otherwise meanwhile stays where it was put.
TEST(PhysicsCharacterFormTest, TheHeightIsTakenAgainOnceTheModelHasLoaded) {
  TNoHandlerClasses LNoDevices;
  TCharacterModelDef LModelDef;
  TObjectPtr<TComponent> LRoot(New<TComponent>(nullptr));
  TReader::ReadComponent(
      "object Root: TComponent\n"
      "  object Character1: TVantrelPhysicsCharacterController\n"
      "    Model = Model1\n    Controller = Third1\n"
      "    object Third1: TVantrelThirdPersonController\n"
      "      Camera = Camera1\n"
      "      object Camera1: TVantrelCamera\n        Position.Z = -10.000000000000000000\n      end\n"
      "    end\n"
      "    object Model1: TVantrelModel\n      Position.Y = 2.500000000000000000\n    end\n"
      "  end\n"
      "end\n",
      LRoot.get());
  auto* LThird = dynamic_cast<TVantrelThirdPersonController*>(LRoot->FindComponent("Third1"));
  auto* LModel = dynamic_cast<TVantrelModel*>(LRoot->FindComponent("Model1"));
  ASSERT_TRUE(LThird && LModel && LThird->Camera());
  TCamera* LCamera = LThird->Camera();
  EXPECT_EQ(LThird->CharacterHeight(), 0);
  EXPECT_EQ(LCamera->Position()->Point(), TPoint3D(0, 0, -10));

  LModel->LoadFromDefinition(LModelDef.Model.get());
  const float LHeight = LModel->GetAbsoluteBoundingBox().Height();
  ASSERT_GT(LHeight, 0);
  EXPECT_EQ(LThird->CharacterHeight(), LHeight);
  EXPECT_EQ(LCamera->Position()->Point(), TPoint3D(0, -4 * LHeight, -10));
  EXPECT_EQ(LThird->JumpingStartPos().Y - LThird->JumpingEndPos().Y, LHeight * LThird->JumpingHeight());

  // Placed by hand, the camera stays when the height changes again; another model's
  // loading changes nothing here.
  LCamera->Position()->SetY(-3);
  LThird->SetCharacterHeight(2 * LHeight);
  EXPECT_EQ(LCamera->Position()->Y(), -3);
  TObjectPtr<TVantrelModel> LOther(New<TVantrelModel>(static_cast<TComponent*>(nullptr)));
  TCharacterModelDef LOtherDef;
  LOther->LoadFromDefinition(LOtherDef.Model.get());
  EXPECT_EQ(LThird->CharacterHeight(), 2 * LHeight);
}

// A model loaded on a thread of its own: the character takes its height on the main
// thread, once that takes its queued calls; a model freed before then takes that call with
// it.
TEST(PhysicsCharacterFormTest, TheHeightIsTakenOnTheMainThreadOfAModelLoadedOnAnother) {
  TNoHandlerClasses LNoDevices;
  TCharacterModelDef LModelDef, LOtherDef;
  TObjectPtr<TComponent> LRoot(New<TComponent>(nullptr));
  TReader::ReadComponent(
      "object Root: TComponent\n"
      "  object Character1: TVantrelPhysicsCharacterController\n"
      "    Model = Model1\n    Controller = Third1\n"
      "    object Third1: TVantrelThirdPersonController\n    end\n"
      "    object Model1: TVantrelModel\n    end\n"
      "  end\n"
      "end\n",
      LRoot.get());
  auto* LThird = dynamic_cast<TVantrelThirdPersonController*>(LRoot->FindComponent("Third1"));
  auto* LModel = dynamic_cast<TVantrelModel*>(LRoot->FindComponent("Model1"));
  ASSERT_TRUE(LThird && LModel);
  std::thread([&] { LModel->LoadFromDefinition(LModelDef.Model.get()); }).join();
  EXPECT_EQ(LThird->CharacterHeight(), 0);
  DrainQueue();
  const float LHeight = LModel->GetAbsoluteBoundingBox().Height();
  ASSERT_GT(LHeight, 0);
  EXPECT_EQ(LThird->CharacterHeight(), LHeight);

  TVantrelModel* LGone = New<TVantrelModel>(static_cast<TComponent*>(nullptr));
  std::thread([&] { LGone->LoadFromDefinition(LOtherDef.Model.get()); }).join();
  int LHeard = 0;
  const int LId = TMessageManager::DefaultManager().SubscribeToMessage<TVantrelModelLoadedMessage>(
      [&](const TObject* ASender, const TMessageBase&) { LHeard += ASender == LGone; });
  LGone->Free();
  DrainQueue();
  TMessageManager::DefaultManager().Unsubscribe<TVantrelModelLoadedMessage>(LId);
  EXPECT_EQ(LHeard, 0);
}

}  // namespace
}  // namespace vantrel
