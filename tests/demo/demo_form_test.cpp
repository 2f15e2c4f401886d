// The demo form inside the test program, headless: the scene its description builds, what
// its start-up loads, physics, the caption, the input gate, the colliders' switch and the
// picture it renders (PNGs kept in the test's folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "demo_test_support.h"
#include "lib/animation/animation.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/model.h"
#include "lib/input/animation_controller.h"
#include "lib/input/controller_input.h"
#include "lib/input/controller_input_third_person.h"
#include "lib/input/physics_character_controller.h"
#include "lib/materials/lambert.h"
#include "lib/materials/phong.h"
#include "lib/physics/physics.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "lib/scene/sphere.h"
#include "lib/scene/terrain.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/fmx/timer.h"
#include "platform/window/hooks.h"
#include "platform/window/sdl_window.h"
#include "unit1.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

constexpr int FrameWidth = 320;
constexpr int FrameHeight = 180;

// The tests' own clock where they step physics by hand.
int64_t GNow = 1000000;

class DemoFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
    Application().CreateForm(F);
    F->SetClientSize(FrameWidth, FrameHeight);
  }
  void TearDown() override {
    Application().DestroyForms();
    DrainQueue();
    TTimer::SetClock(nullptr);
  }

  // Shows the form and runs the loop until the viewport has rendered a few frames.
  void ShowAndRender(int AFrames = 2) {
    F->Show();
    ASSERT_TRUE(PumpUntil([&] { return F->VantrelViewport1->RenderedFrames() >= AFrames; }));
  }
  // The client area as the window would show it (viewport, label, check box).
  TObjectPtr<TBitmap> Picture(const std::string& APng) {
    TObjectPtr<TBitmap> LPicture(New<TBitmap>());
    F->PaintTo(LPicture.get());
    LPicture->SaveToFile(APng);
    return LPicture;
  }
  void Key(uint16_t AKey, bool ADown) {
    PostKeyboardHookEvent(ADown ? WM_KEYDOWN : WM_KEYUP, AKey, 0, uint32_t(TTimer::NowMs()));
  }
  // Physics stepped by hand at the simulation's pace (and the character's clock with it),
  // rendering by hand: the sphere falls and sleeps, the character lands.
  void SettleByHand(int ASteps = 300) {
    TTimer::SetClock([] { return GNow; });
    TVantrelViewport* V = F->VantrelViewport1;
    V->SetUseFixedFrameRate(false);
    V->SetManualRendering(true);
    TVantrelPhysicsSystem* P = F->VantrelPhysicsSystem1;
    if (P->Async()) {
      P->SetActive(false);
      P->SetAsync(false);
      P->Engine()->SetFixedDeltaTime(0.02f);
      P->SetActive(true);
      V->RenderManual();  // the character's capsule comes with its first rendering
    }
    for (int I = 0; I < ASteps; ++I) {
      GNow += 20;
      P->Step();
      DrainQueue();
      if (OnStep) OnStep(I);
    }
  }
  std::function<void(int)> OnStep;
  std::string CurrentAnimation() const {
    TVantrelAnimation* A = F->VantrelAnimationController1->GetCurrentAnimation();
    return A ? A->Id() : std::string();
  }

  TForm1* F = nullptr;
};

TEST_F(DemoFormTest, TheDescriptionBuildsTheSceneAndStartUpLoadsTheCharacter) {
  // The nineteen components, in the order of the description.
  const char* const LNames[] = {"VantrelViewport1", "VantrelTerrain1", "VantrelLambertMaterialSource1",
                                "ColliderRenderer", "VantrelLight1", "VantrelSphere1", "VantrelPhysicsSystem1",
                                "VantrelPhysicsCharacterController1", "VantrelThirdPersonController1",
                                "VantrelCamera1", "VantrelModel1", "VantrelPhongMaterialSource1", "CheckBox1",
                                "Label1", "Timer1", "Timer2", "VantrelInputController1",
                                "VantrelAnimationController1", "VantrelAssetsManager1"};
  ASSERT_GE(F->ComponentCount(), 19);
  for (int I = 0; I < 19; ++I) EXPECT_EQ(F->Components(I)->Name(), LNames[I]) << I;
  EXPECT_EQ(F->VantrelTerrain1->Parent(), F->VantrelViewport1);
  EXPECT_EQ(F->VantrelCamera1->Parent(), F->VantrelThirdPersonController1);
  EXPECT_EQ(F->VantrelModel1->Parent(), F->VantrelPhysicsCharacterController1);

  TVantrelViewport* V = F->VantrelViewport1;
  EXPECT_EQ(V->Camera(), F->VantrelCamera1);
  EXPECT_TRUE(V->UseFixedFrameRate());
  EXPECT_EQ(V->FixedFrameRate(), 60);
  EXPECT_TRUE(V->GetFog());
  EXPECT_FLOAT_EQ(V->GetFogEnd(), 100);
  EXPECT_FLOAT_EQ(V->FarPlane(), 10000);
  EXPECT_EQ(V->GetFXAA(), 1);
  EXPECT_EQ(V->Color(), TAlphaColors::Black);

  EXPECT_FLOAT_EQ(F->VantrelTerrain1->Position()->Y(), 50);
  EXPECT_FLOAT_EQ(F->VantrelTerrain1->Width(), 500);
  EXPECT_EQ(F->VantrelTerrain1->HeightMap()->Width(), 512);
  EXPECT_EQ(F->VantrelTerrain1->MaterialSource(), F->VantrelLambertMaterialSource1);
  ASSERT_NE(F->VantrelLambertMaterialSource1->Texture(), nullptr);
  EXPECT_EQ(F->VantrelLambertMaterialSource1->Texture()->Width(), 512);
  EXPECT_EQ(F->VantrelLight1->LightType(), TLightType::Point);
  EXPECT_FLOAT_EQ(F->VantrelLight1->Position()->Y(), -500);
  EXPECT_FLOAT_EQ(F->VantrelSphere1->Position()->X(), -15);
  EXPECT_EQ(F->VantrelSphere1->MaterialSource(), F->VantrelPhongMaterialSource1);

  TVantrelPhysicsSystem* P = F->VantrelPhysicsSystem1;
  ASSERT_EQ(P->Colliders()->Count(), 2);
  EXPECT_EQ(P->Colliders()->Items(0)->Kind(), ckTerrain);
  EXPECT_EQ(P->Colliders()->Items(1)->Kind(), ckSphere);
  EXPECT_TRUE(P->Async());
  EXPECT_EQ(F->VantrelPhysicsCharacterController1->Physics(), P);
  EXPECT_FLOAT_EQ(F->VantrelPhysicsCharacterController1->GravityScale(), 10);
  EXPECT_EQ(F->VantrelThirdPersonController1->Speed(), 20);
  EXPECT_EQ(F->VantrelThirdPersonController1->Camera(), F->VantrelCamera1);
  EXPECT_FALSE(F->VantrelThirdPersonController1->ShowCursor());
  EXPECT_EQ(F->VantrelCamera1->Target(), F->VantrelModel1);

  TVantrelHotKeyCollection* H = F->VantrelInputController1->HotKeys();
  ASSERT_EQ(H->Count(), 46);
  EXPECT_EQ(H->Items(1)->Name(), "KEY_FORWARD");
  EXPECT_EQ(H->Items(1)->Combinations()->Items(0)->Code(), 87u);
  EXPECT_EQ(H->Items(11)->Name(), "KEY_CUSTOM2");
  EXPECT_EQ(H->Items(11)->Combinations()->Items(0)->Code(), 69u);
  EXPECT_EQ(H->Items(11)->LockTime(), 100u);
  EXPECT_FALSE(H->Items(11)->TriggerOnActivate());
  EXPECT_TRUE(H->Items(11)->TriggerOnDeactivate());
  EXPECT_EQ(H->Items(45)->Name(), "GAMEPAD_MOVE_RIGHT");
  EXPECT_FALSE(F->VantrelInputController1->Enabled());

  EXPECT_TRUE(F->CheckBox1->IsChecked());
  EXPECT_EQ(F->CheckBox1->Text(), "[E] Show/Hide Colliders");
  EXPECT_EQ(F->CheckBox1->ResultingFontColor(), TAlphaColors::White);
  EXPECT_EQ(F->Label1->Text(), "Wait ... ");
  EXPECT_TRUE(F->Timer1->Enabled());
  EXPECT_EQ(F->Timer1->Interval(), 33u);
  EXPECT_FALSE(F->Timer2->Enabled());
  EXPECT_EQ(F->Timer2->Interval(), 1000u);

  // What OnCreate loaded: the character through the "Cache" package, its material, its
  // two animations with the idle one running, the transitions, physics on.
  ASSERT_NE(F->Package(), nullptr);
  EXPECT_EQ(F->Package()->DisplayName(), "Cache");
  EXPECT_NE(F->Package()->FindAsset("c.dae", false), nullptr);
  EXPECT_FALSE(F->VantrelPhongMaterialSource1->UseTexturing());
  ASSERT_FALSE(F->VantrelModel1->Meshes().empty());
  EXPECT_EQ(F->VantrelModel1->Meshes()[0]->MaterialSource(), F->VantrelPhongMaterialSource1);
  auto* LManager = dynamic_cast<TVantrelAnimationManager*>(F->VantrelModel1->AnimationManager());
  ASSERT_NE(LManager, nullptr);
  EXPECT_NE(LManager->GetAnimation("c-idle.dae"), nullptr);
  EXPECT_NE(LManager->GetAnimation("c-run.dae"), nullptr);
  ASSERT_NE(F->IdleAnimation(), nullptr);
  EXPECT_TRUE(F->IdleAnimation()->IsRunning());
  EXPECT_EQ(CurrentAnimation(), "c-idle.dae");
  auto* LLayers = F->VantrelAnimationController1->Layers();
  ASSERT_EQ(LLayers->Count(), 2);
  EXPECT_EQ(LLayers->Items(0)->Transitions()->Count(), 4);
  EXPECT_EQ(LLayers->Items(1)->Transitions()->Count(), 4);
  EXPECT_TRUE(P->Active());

  // Showing the form starts the one-second timer of the key help.
  F->Show();
  EXPECT_TRUE(F->Timer2->Enabled());
}

TEST_F(DemoFormTest, TheCaptionShowsTheCharactersPlaceAndTheFrameRate) {
  EXPECT_EQ(TForm1::StatusText(1234.5, -2, 0.25, 59.7), "Character = (1,234.50; -2.00; 0.25) @59.70 FPS");
  EXPECT_EQ(TForm1::StatusText(-1234567.125, 0, 0.004, 0), "Character = (-1,234,567.13; 0.00; 0.00) @0.00 FPS");
  ShowAndRender(10);
  const std::regex LFormat(R"(^Character = \((-?[\d,]+\.\d\d); (-?[\d,]+\.\d\d); (-?[\d,]+\.\d\d)\) @([\d,]+\.\d\d) FPS$)");
  ASSERT_TRUE(PumpUntil([&] { return std::regex_match(F->Caption(), LFormat); }));
  std::smatch LParts;
  ASSERT_TRUE(PumpUntil([&] {
    const std::string LCaption = F->Caption();
    return std::regex_match(LCaption, LParts, LFormat) && std::stod(LParts[4].str()) > 0;
  })) << F->Caption();
}

// Physics stepped by hand at the simulation thread's pace: the sphere falls onto the
// terrain and sleeps there; the character's capsule comes with the first rendering and the
// character lands.
TEST_F(DemoFormTest, TheSphereSettlesOnTheTerrainAndTheCharacterLands) {
  const float LStartY = F->VantrelSphere1->Position()->Y();
  OnStep = [&](int I) {
    if (I == 10) {
      EXPECT_GT(F->VantrelSphere1->Position()->Y(), LStartY) << "falls toward +y";
    }
  };
  SettleByHand(400);
  ASSERT_NE(F->VantrelPhysicsCharacterController1->Body(), nullptr);
  // At rest on the ground under x -15: its radius above the surface there, and asleep.
  auto* LBody = dynamic_cast<TRigidBody*>(F->VantrelSphere1->TagObject());
  ASSERT_NE(LBody, nullptr);
  EXPECT_FALSE(LBody->IsAwake());
  const TPoint3D LBall = F->VantrelSphere1->AbsolutePosition();
  EXPECT_NEAR(LBall.X, -15, 3);
  auto* LTerrainBody = dynamic_cast<TRigidBody*>(F->VantrelTerrain1->TagObject());
  ASSERT_NE(LTerrainBody, nullptr);
  TRigidRaycastData LRay;
  LRay.Set({LBall.X, -1000, LBall.Z}, {0, 1, 0}, 2000);
  ASSERT_TRUE(LTerrainBody->GetFirstCollider()->Raycast(LTerrainBody->GetTransform(), &LRay));
  EXPECT_NEAR(LRay.GetImpactPoint().Y - LBall.Y, 2.5f, 0.6f);

  // The character stands on the terrain: its feet at the surface below it.
  TVantrelPhysicsCharacterController* C = F->VantrelPhysicsCharacterController1;
  const TPoint3D LFeet = C->AbsolutePosition() + TPoint3D(0, C->Height() / 2, 0);
  LRay.Set({LFeet.X, -1000, LFeet.Z}, {0, 1, 0}, 2000);
  ASSERT_TRUE(LTerrainBody->GetFirstCollider()->Raycast(LTerrainBody->GetTransform(), &LRay));
  EXPECT_NEAR(LRay.GetImpactPoint().Y, LFeet.Y, 0.6f);
  const float LSettled = C->Position()->Y();
  SettleByHand(20);
  EXPECT_NEAR(C->Position()->Y(), LSettled, 0.05f);
}

// Until the key-help timer fires the input controller is off and W moves nothing; then W
// walks the character in the camera's direction with the run animation, and letting it go
// brings the idle animation back. The timer is held back while the closed gate is checked,
// so that a slow machine cannot open it early; then it runs its second as the form has it.
TEST_F(DemoFormTest, InputIsIgnoredForTheFirstSecondThenWWalksTheCharacter) {
  const uint32_t LGate = F->Timer2->Interval();
  F->Timer2->SetInterval(3600 * 1000);
  ShowAndRender();
  TVantrelPhysicsCharacterController* C = F->VantrelPhysicsCharacterController1;
  // Landed first: a falling character ignores its keys anyway.
  ASSERT_TRUE(PumpUntil([&] { return C->Unlocked(); })) << "landed";
  const TPoint3D LStart = C->AbsolutePosition();
  Key('W', true);
  // The character walks a step per frame: ten frames would show a walk.
  const int64_t LFrames = F->VantrelViewport1->RenderedFrames() + 10;
  ASSERT_TRUE(PumpUntil([&] { return F->VantrelViewport1->RenderedFrames() >= LFrames; }));
  Key('W', false);
  EXPECT_EQ(F->Label1->Text(), "Wait ... ");
  EXPECT_FALSE(F->VantrelInputController1->Enabled());
  EXPECT_LT(std::hypot(C->AbsolutePosition().X - LStart.X, C->AbsolutePosition().Z - LStart.Z), 0.01f);
  EXPECT_EQ(CurrentAnimation(), "c-idle.dae");

  F->Timer2->SetInterval(LGate);
  ASSERT_TRUE(PumpUntil([&] { return F->Label1->Text() == SKeyHelp; }));
  EXPECT_TRUE(F->VantrelInputController1->Enabled());
  EXPECT_FALSE(F->Timer2->Enabled());
  ASSERT_TRUE(PumpUntil([] { return InstalledHookCount(WH_KEYBOARD_LL) > 0; }));

  const TPoint3D LBefore = C->AbsolutePosition();
  const TPoint3D LCamera = F->VantrelCamera1->AbsolutePosition();
  TPoint3D LForward = LBefore - LCamera;
  LForward.Y = 0;
  auto Moved = [&] {
    TPoint3D LMoved = C->AbsolutePosition() - LBefore;
    LMoved.Y = 0;
    return LMoved;
  };
  Key('W', true);
  EXPECT_TRUE(PumpUntil([&] { return CurrentAnimation() == "c-run.dae"; }));
  // How fast depends on the frame rate (one step per frame at most): held until it has
  // clearly walked.
  EXPECT_TRUE(PumpUntil([&] { return Moved().Length() > 1; })) << "walks while W is held";
  Key('W', false);
  EXPECT_TRUE(PumpUntil([&] { return CurrentAnimation() == "c-idle.dae"; }));
  EXPECT_GT(Moved().Normalize().DotProduct(LForward.Normalize()), 0.9f) << "along the camera's direction";
}

// Closing the form stops physics and every thread the form started (the viewport's frame
// timer, the simulation, the input devices and hot keys): none outlives it.
TEST_F(DemoFormTest, ClosingTheFormLeavesNoThreadBehind) {
  auto Threads = [] {
    int LCount = 0;
    for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator("/proc/self/task")) ++LCount;
    return LCount;
  };
  Application().DestroyForms();
  DrainQueue();
  const int LBefore = Threads();
  Application().CreateForm(F);
  F->SetClientSize(FrameWidth, FrameHeight);
  ShowAndRender();
  ASSERT_TRUE(PumpUntil([&] { return F->VantrelInputController1->Enabled(); }));
  ASSERT_TRUE(F->VantrelPhysicsSystem1->Active());
  EXPECT_GT(Threads(), LBefore);
  Application().DestroyForms();
  DrainQueue();
  F = nullptr;
  EXPECT_EQ(Threads(), LBefore);
}

// E (the hot key KEY_CUSTOM2) flips the check box, which shows or hides the colliders'
// outlines; physics goes on either way.
TEST_F(DemoFormTest, EShowsAndHidesTheColliders) {
  ShowAndRender();
  ASSERT_TRUE(PumpUntil([&] { return F->VantrelInputController1->Enabled(); }));
  ASSERT_TRUE(PumpUntil([] { return InstalledHookCount(WH_KEYBOARD_LL) > 0; }));
  auto LFrameAfter = [&](int64_t AFrames) {
    const int64_t LTarget = F->VantrelViewport1->RenderedFrames() + AFrames;
    EXPECT_TRUE(PumpUntil([&] { return F->VantrelViewport1->RenderedFrames() >= LTarget; }));
  };
  auto LPressE = [&] {
    const bool LWas = F->CheckBox1->IsChecked();
    Key('E', true);
    PumpFor(0.15);
    Key('E', false);
    EXPECT_TRUE(PumpUntil([&] { return F->CheckBox1->IsChecked() != LWas; }));
  };
  auto LLines = [&](const TBitmap& A) { return CountPixels(A, 0, 0, A.Width(), A.Height(), IsColliderLine); };

  LFrameAfter(2);
  TObjectPtr<TBitmap> LShown = Picture("demo_colliders_shown.png");
  EXPECT_TRUE(F->ColliderRenderer->Visible());
  LPressE();
  EXPECT_FALSE(F->CheckBox1->IsChecked());
  EXPECT_FALSE(F->ColliderRenderer->Visible());
  LFrameAfter(2);
  TObjectPtr<TBitmap> LHidden = Picture("demo_colliders_hidden.png");
  EXPECT_GT(LLines(*LShown), 50);
  EXPECT_LT(LLines(*LHidden), LLines(*LShown) / 10);
  EXPECT_TRUE(F->VantrelPhysicsSystem1->Active());

  LPressE();
  EXPECT_TRUE(F->ColliderRenderer->Visible());
  // The check box itself does the same.
  F->CheckBox1->SetIsChecked(false);
  EXPECT_FALSE(F->ColliderRenderer->Visible());
}

// The picture: the lit and textured terrain seen from behind and above, the character in
// the middle and the sphere beside it. The character starts ten units to the left, so that the
// sphere (at x -15) is in view once it has fallen; physics is stepped by hand to get there
// at once.
TEST_F(DemoFormTest, ThePictureShowsTheTerrainTheSphereAndTheCharacter) {
  TVantrelViewport* V = F->VantrelViewport1;
  TVantrelPhysicsCharacterController* C = F->VantrelPhysicsCharacterController1;
  C->Position()->SetX(-10);
  F->Show();
  SettleByHand();
  F->CheckBox1->SetIsChecked(false);  // the outlines would cover what the test looks for
  // Frames by the viewport's own timer again, of the scene now at rest.
  V->SetManualRendering(false);
  V->SetUseFixedFrameRate(true);
  auto Render = [&](const char* APng) {
    const int64_t LTarget = V->RenderedFrames() + 2;
    EXPECT_TRUE(PumpUntil([&] { return V->RenderedFrames() >= LTarget; }));
    return Picture(APng);
  };
  TObjectPtr<TBitmap> LPicture = Render("demo_picture.png");
  const int W = LPicture->Width(), H = LPicture->Height();
  // The camera looks down on the character from behind and above (four character heights
  // up, once the model has loaded): the terrain reaches the picture's top, right of the
  // label's text, where a camera level with the character saw the black sky.
  EXPECT_GT(CountPixels(*LPicture, W * 7 / 10, 0, W, H / 6, IsGrass), (W - W * 7 / 10) * (H / 6) * 9 / 10);
  // The terrain: grass over the bottom half, lit and textured (its shades vary).
  EXPECT_GT(CountPixels(*LPicture, 0, H / 2, W, H - 24, IsGrass), W * (H / 2 - 24) * 9 / 10);
  int LDarkest = 255, LBrightest = 0;
  for (int X = 0; X < W; X += 4) {
    const int L = int(Luma(LPicture->GetPixel(X, H * 3 / 4)));
    LDarkest = std::min(LDarkest, L);
    LBrightest = std::max(LBrightest, L);
  }
  EXPECT_GT(LBrightest, 40);
  EXPECT_GT(LBrightest - LDarkest, 6);

  // The character and the sphere: hidden, each leaves its place in the picture; where
  // they were, the light shows on them.
  struct TCovered {
    int Pixels = 0;
    int Lit = 0;  // of them, how many the light brightens well above black
    TRectF Area;
  };
  auto Covered = [&](TControl3D* AObject, const char* APng) {
    AObject->SetVisible(false);
    TObjectPtr<TBitmap> LWithout = Render(APng);
    AObject->SetVisible(true);
    TCovered R;
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X)
        if (std::abs(Luma(LPicture->GetPixel(X, Y)) - Luma(LWithout->GetPixel(X, Y))) > 8) {
          R.Area = ++R.Pixels == 1 ? TRectF(float(X), float(Y), float(X), float(Y))
                                   : TRectF(std::min(R.Area.Left, float(X)), R.Area.Top, std::max(R.Area.Right, float(X)), float(Y));
          R.Lit += Luma(LPicture->GetPixel(X, Y)) > 60;
        }
    return R;
  };
  const TCovered LCharacter = Covered(F->VantrelModel1, "demo_picture_without_character.png");
  EXPECT_GT(LCharacter.Pixels, 100);
  EXPECT_NEAR((LCharacter.Area.Left + LCharacter.Area.Right) / 2, W / 2.0f, W / 10.0f) << "in the middle";
  // The whole figure, head and feet, is in the picture, above the check box.
  EXPECT_GT(LCharacter.Area.Top, H / 30.0f) << "head in view";
  EXPECT_LT(LCharacter.Area.Bottom, H - 30.0f) << "feet in view";
  EXPECT_GT(LCharacter.Lit, LCharacter.Pixels * 3 / 4) << "lit, not a black shape";
  EXPECT_GT(LCharacter.Area.Height(), LCharacter.Area.Width() * 1.2f) << "a standing figure, seen from behind";
  const TCovered LSphere = Covered(F->VantrelSphere1, "demo_picture_without_sphere.png");
  EXPECT_GT(LSphere.Pixels, 100);
  EXPECT_LT(LSphere.Area.Right, LCharacter.Area.Left) << "left of the character";
  EXPECT_GT(LSphere.Lit, LSphere.Pixels / 5) << "its top lit by the light overhead";
}

// A frame of the demo at a fixed moment with fixed input (physics stepped by hand on the
// test's clock, no keys), with the collider outlines and without them, beside the same
// frames as the renderer drew them before its frame work was trimmed (PNGs kept beside the
// tests): every channel of every pixel within a small tolerance. A frame made by another
// build is written instead when VANTREL_WRITE_DEMO_FRAMES names a folder.
TEST_F(DemoFormTest, FramesAtAFixedMomentMatchTheReferencePictures) {
  TVantrelViewport* V = F->VantrelViewport1;
  GNow = 1000000;  // the same moment whichever tests ran before
  // Only the frames asked for below: a frame of the viewport's own timer in between would
  // move the character by a step of its own.
  V->SetUseFixedFrameRate(false);
  V->SetManualRendering(true);
  // The character's idle animation at a fixed time of its own: its timer runs on the
  // system's clock, so it is held and stepped by hand.
  TAnimationTimer& LAnimations = TAnimationTimer::Get();
  LAnimations.SetEnabled(false);
  struct TResume {
    TAnimationTimer& Timer;
    ~TResume() { Timer.SetEnabled(true); }
  } LResume{LAnimations};
  // The simulation thread that the form started has stepped for however long the machine
  // took to get here: stopped, what it queued handled, and the bodies put back where the
  // form places them, the scene starts again from the form's own state.
  TVantrelPhysicsSystem* P = F->VantrelPhysicsSystem1;
  const TPoint3D LSphere = F->VantrelSphere1->Position()->Point();
  const TPoint3D LCharacter = F->VantrelPhysicsCharacterController1->Position()->Point();
  P->SetActive(false);
  DrainQueue();
  F->VantrelSphere1->Position()->SetPoint(LSphere);
  F->VantrelPhysicsCharacterController1->Position()->SetPoint(LCharacter);
  F->Show();
  SettleByHand(200);
  LAnimations.Step(0.5);
  const char* LWriteTo = std::getenv("VANTREL_WRITE_DEMO_FRAMES");
  auto Check = [&](const std::string& AName) {
    V->RenderManual();
    TBitmap* LFrame = V->FrameBitmap();
    ASSERT_NE(LFrame, nullptr);
    LFrame->SaveToFile(AName);
    if (LWriteTo) {
      LFrame->SaveToFile((std::filesystem::path(LWriteTo) / AName).string());
      return;
    }
    TObjectPtr<TBitmap> LReference(New<TBitmap>());
    LReference->LoadFromFile((std::filesystem::path(VANTREL_DEMO_TEST_DATA) / AName).string());
    ASSERT_EQ(LFrame->Width(), LReference->Width());
    ASSERT_EQ(LFrame->Height(), LReference->Height());
    int LWorst = 0, LDiffering = 0;
    for (int Y = 0; Y < LFrame->Height(); ++Y)
      for (int X = 0; X < LFrame->Width(); ++X) {
        const TAlphaColor A = LFrame->GetPixel(X, Y), B = LReference->GetPixel(X, Y);
        const int D = std::max({std::abs(Red(A) - Red(B)), std::abs(Green(A) - Green(B)), std::abs(Blue(A) - Blue(B))});
        LWorst = std::max(LWorst, D);
        LDiffering += D > 0;
      }
    EXPECT_LE(LWorst, 3) << AName << ": " << LDiffering << " pixels differ";
  };
  Check("demo_frame_outlines.png");
  F->CheckBox1->SetIsChecked(false);
  Check("demo_frame.png");
}

}  // namespace
}  // namespace vantrel
