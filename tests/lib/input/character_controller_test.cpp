/*
 * Tests the first- and third-person character controllers by driving them through an input
 * controller, as a player would. Each test builds a component tree in which the root owns the
 * input controller, a dummy body, the character parented under that body, and a camera. Link then
 * attaches the camera and the input controller, which registers the hot keys, and starts the event
 * log. Tests press and release hot keys, or call the input controller's mouse, wheel and stick
 * callbacks directly, and step the shared animation timer. They then compare the logged event
 * lines, the state sets and the body and camera transforms. Hot keys exist only after
 * SetInputController, so Key returns null before Link.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "character_test_support.h"
#include "lib/input/controller_input_first_person.h"
#include "lib/input/controller_input_third_person.h"
#include "lib/input/controller_input_trigger_point.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/forms.h"
#include "lib/utils/math.h"
#include "platform/rtl/rtl_math.h"
#include "platform/window/hooks.h"

namespace vantrel {
namespace {

using namespace testing;
using K = TVantrelInputDeviceType;
using M = TVantrelInputMode;
using S = TVantrelCharacterControllerStates;

// A scene root holding an input controller without device threads, a body (the control a
// first-person controller moves) and the controller under it with a camera.
template <class TController>
class CharacterFixture : public ::testing::Test {
 protected:
  // Every object is created with the root as owner, so TearDown releases the whole tree through
  // FRoot. The body is created before the character so that the character can be parented to it.
  // The camera stays unattached until Link.
  void SetUp() override {
    FRoot.reset(New<TComponent>(nullptr));
    FInput = New<TVantrelInputController>(FRoot.get());
    FBody = New<TDummy>(FRoot.get());
    FCharacter = New<TController>(FRoot.get());
    // The first-person controller moves this parent, which is why the movement tests read FBody's
    // position rather than the character's.
    FCharacter->SetParent(FBody);
    FCamera = New<TCamera>(FRoot.get());
  }
  void TearDown() override { FRoot.reset(); }

  // Looks the item up through the character, so it gives null before Link and after the input
  // controller has been freed.
  TVantrelHotKeyItem* Key(TVantrelCharacterControllerHotKey AKind) { return FCharacter->GetHotKey(AKind); }
  // ACamera is false only for the jump test, which checks what a jump does with no camera. Watch
  // comes after the hot keys are registered, and it records the character's events as text lines
  // that the tests drain with Take.
  void Link(bool ACamera = true) {
    if (ACamera) FCharacter->SetCamera(FCamera);
    FCharacter->SetInputController(FInput);
    FLog.Watch(FCharacter);
  }

  // Declared first, so this member is constructed before, and destroyed after, the tree held by
  // FRoot. Its lifetime spans every test of the fixture.
  TNoHandlerClasses FNoDevices;
  TObjectPtr<TComponent> FRoot;
  TVantrelInputController* FInput = nullptr;
  TDummy* FBody = nullptr;
  TController* FCharacter = nullptr;
  TCamera* FCamera = nullptr;
  // Take returns the lines logged so far and clears them, so a bare Take discards earlier events.
  // LastDir keeps the direction of the last move.
  TCharacterEventLog FLog;
};

using CharacterControllerTest = CharacterFixture<TVantrelFirstPersonController>;
using ThirdPersonTest = CharacterFixture<TVantrelThirdPersonController>;
using TLines = std::vector<std::string>;

// ---- registration ----------------------------------------------------------------------------

TEST_F(CharacterControllerTest, LinkingRegistersTheFortySixDefaultHotKeysInTableOrder) {
  // The 46 items are checked by index against the enum order, so enum values 0 to 45 must match
  // the collection positions one to one.
  Link();
  TVantrelHotKeyCollection* H = FInput->HotKeys();
  ASSERT_EQ(H->Count(), 46);
  for (int I = 0; I < 46; ++I) {
    const auto LKind = static_cast<TVantrelCharacterControllerHotKey>(I);
    EXPECT_EQ(H->Items(I)->Name(), TVantrelCharacterController::HotKeyName(LKind));
    EXPECT_EQ(Key(LKind), H->Items(I));
  }
  // A sample of the default table. Both move entries with code 0 are disabled and have no
  // OnTriggered, because the drag and stick paths report them instead of a key.
  struct TRow {
    TVantrelCharacterControllerHotKey Kind;
    const char* Name;
    K Device;
    int64_t Code;
    bool OnActivate, OnDeactivate;
    uint32_t LockTime;
    bool Enabled;
  } Rows[] = {
      {KeyboardMoveForward, "KEY_FORWARD", K::Keyboard, 87, true, true, 0, true},
      {KeyboardJump, "KEY_JUMP", K::Keyboard, 32, true, false, 0, true},
      {KeyboardCrouch, "KEY_CROUCH", K::Keyboard, 162, true, true, 0, true},
      {KeyboardCustomAction1, "KEY_CUSTOM1", K::Keyboard, 81, false, true, 100, true},
      {KeyboardStart, "KEY_START", K::Keyboard, 27, false, true, 100, true},
      {MouseDragMove, "MOUSE_DRAG_MOVE", K::Mouse, 0, false, false, 0, false},
      {MouseLeftButton, "MOUSE_LEFTBUTTON", K::Mouse, 1048578, false, true, 10, true},
      {GamePadMove, "GAMEPAD_MOVE", K::GamePad, 0, false, false, 0, false},
      {GamePadMoveForward, "GAMEPAD_MOVE_FORWARD", K::GamePad, 2097155, true, true, 0, true},
      {GamePadAim, "GAMEPAD_AIM", K::GamePad, 2097162, true, true, 0, true},
      {GamePadMenuRight, "GAMEPAD_MENU_RIGHT", K::GamePad, 2097158, false, true, 100, true},
  };
  for (const TRow& R : Rows) {
    TVantrelHotKeyItem* I = Key(R.Kind);
    ASSERT_NE(I, nullptr) << R.Name;
    EXPECT_EQ(I->Name(), R.Name);
    ASSERT_EQ(I->Combinations()->Count(), 1) << R.Name;
    EXPECT_EQ(I->Combinations()->Items(0)->Kind(), R.Device) << R.Name;
    EXPECT_EQ(I->Combinations()->Items(0)->Code(), R.Code) << R.Name;
    EXPECT_EQ(I->TriggerOnActivate(), R.OnActivate) << R.Name;
    EXPECT_EQ(I->TriggerOnDeactivate(), R.OnDeactivate) << R.Name;
    EXPECT_EQ(I->LockTime(), R.LockTime) << R.Name;
    EXPECT_EQ(I->Enabled(), R.Enabled) << R.Name;
    // OnTriggered is bound exactly when the item is enabled, so disabled defaults never call into
    // the character.
    EXPECT_EQ(static_cast<bool>(I->OnTriggered), R.Enabled) << R.Name;
  }
  EXPECT_EQ(FCharacter->GetHotKeyType(Key(KeyboardBoost)), KeyboardBoost);
  // The UnknownHotKey item is itself registered. Both it and an item the character did not create
  // map back to UnknownHotKey.
  EXPECT_EQ(FCharacter->GetHotKeyType(Key(UnknownHotKey)), UnknownHotKey);
  TVantrelHotKeyItem* LForeign = FInput->GetOrAddHotKey("OTHER");
  EXPECT_EQ(FCharacter->GetHotKeyType(LForeign), UnknownHotKey);

  // Linking again removes the items and makes them anew: edits in between are lost.
  Key(KeyboardJump)->SetLockTime(999);
  // Relinking to the same controller gives 47 items: the character's 46 are rebuilt and the
  // foreign "OTHER" remains. KeyboardJump's lock time drops from 999 back to its default of 0.
  FCharacter->SetInputController(FInput);
  EXPECT_EQ(FInput->HotKeys()->Count(), 47);
  EXPECT_EQ(Key(KeyboardJump)->LockTime(), 0u);
}

// These items exist before Link, as if loaded with the form, so linking must reuse the same
// objects instead of adding duplicates.
TEST_F(CharacterControllerTest, HotKeysStoredWithTheFormKeepTheirCombinationAndKeptModes) {
  TVantrelHotKeyItem* LCrouch = FInput->GetOrAddHotKey("KEY_CROUCH");
  LCrouch->SetTriggerOnActivate(false);
  LCrouch->SetLockTime(500);
  TVantrelHotKeyItem* LForward = FInput->GetOrAddHotKey("KEY_FORWARD");
  // Adds Up (38) to the empty forward item. The default W (87) must not be appended afterwards.
  LForward->GetOrAddInput(K::Keyboard, 38);  // Up
  Link();
  ASSERT_EQ(FInput->HotKeys()->Count(), 46);
  EXPECT_EQ(Key(KeyboardCrouch), LCrouch);
  EXPECT_FALSE(LCrouch->TriggerOnActivate());  // "kept"
  EXPECT_TRUE(LCrouch->TriggerOnDeactivate());
  // The lock time is reset to its default of 0 even for a stored item, while the
  // trigger-on-activate choice survives.
  EXPECT_EQ(LCrouch->LockTime(), 0u);
  EXPECT_TRUE(Key(KeyboardCrawl)->TriggerOnActivate());  // a new item has the default
  // The stored combination stays the key's own: W is not added to it (Up + W would
  // need both keys held).
  EXPECT_EQ(Key(KeyboardMoveForward), LForward);
  ASSERT_EQ(LForward->Combinations()->Count(), 1);
  EXPECT_EQ(LForward->Combinations()->Items(0)->Code(), 38);
}

TEST_F(CharacterControllerTest, LinkingSetsThePollIntervalsAndTakesOverTheDeviceEvents) {
  // One buffer handler for each device kind, all preset to 55, so that the values Link writes can
  // be told apart.
  for (K LKind : {K::Keyboard, K::Mouse, K::GamePad}) FInput->AddHandler(new TBufferHandler(FInput, LKind));
  for (TVantrelInputHandler* H : FInput->Handlers()) H->SetSensitivity(55);
  Link();
  for (TVantrelInputHandler* H : FInput->Handlers())
    EXPECT_EQ(H->Sensitivity(), H->Kind() == K::Mouse ? 0 : 10);
  // The first-person controller takes the mouse move, down and up callbacks and the gamepad
  // feedback. It leaves the wheel unset.
  EXPECT_TRUE(FInput->OnMouseMove && FInput->OnMouseDown && FInput->OnMouseUp && FInput->OnGamePadFeedback);
  EXPECT_FALSE(FInput->OnMouseWheel);  // the third-person controller's

  // Going away, the controller leaves nothing of its own behind in the input controller.
  FInput->OnKeyDown = [](TObject*, int32_t) {};
  FCharacter->Free();
  // Cleared so that no later fixture code uses the freed pointer.
  FCharacter = nullptr;
  EXPECT_EQ(FInput->HotKeys()->Count(), 0);
  EXPECT_FALSE(FInput->OnMouseMove || FInput->OnMouseDown || FInput->OnMouseUp || FInput->OnGamePadFeedback);
  EXPECT_TRUE(FInput->OnKeyDown);
}

TEST_F(CharacterControllerTest, TheInputControllerGoingFirstLeavesTheCharacterUnlinked) {
  Link();
  // Freeing the input controller first must unlink the character. After that, GetHotKey gives
  // null, yet direct calls such as Push still update the states.
  FInput->Free();
  FInput = nullptr;
  EXPECT_EQ(FCharacter->InputController(), nullptr);
  EXPECT_EQ(FCharacter->GetHotKey(KeyboardMoveForward), nullptr);
  FCharacter->Push(true);  // handlers keep working without devices
  EXPECT_TRUE(FCharacter->States().Contains(fpPushing));
}

TEST_F(CharacterControllerTest, SwitchingInputControllersLeavesTheOldOneWithoutHandlers) {
  Link();
  TVantrelHotKeyItem* LOldForward = Key(KeyboardMoveForward);
  TVantrelInputController* LOther = New<TVantrelInputController>(FRoot.get());
  // Moving to another input controller unbinds the old items but does not remove them. The new
  // controller gets a full set of 46.
  FCharacter->SetInputController(LOther);
  EXPECT_EQ(FInput->HotKeys()->Count(), 46);  // left as they were...
  EXPECT_FALSE(LOldForward->OnTriggered);     // ...but no longer calling the character
  EXPECT_FALSE(FInput->OnMouseMove);
  EXPECT_EQ(LOther->HotKeys()->Count(), 46);
  EXPECT_EQ(FCharacter->GetHotKeyType(LOldForward), UnknownHotKey);
}

// ---- states, text, clamps ---------------------------------------------------------------------------

TEST_F(CharacterControllerTest, StatesFollowTheExclusionRules) {
  // Traced: the initial set is Idle, and Moving displaces Idle. Boost does not survive next to
  // Crouching. Adding Idle drops Moving but keeps Crouching and Jumping. Removing Moving
  // afterwards does not bring Idle back.
  TVantrelFirstPersonController* C = FCharacter;
  EXPECT_EQ(StatesText(C->States()), "[fpIdle]");
  C->AddState(fpMoving);
  EXPECT_EQ(StatesText(C->States()), "[fpMoving]");
  C->AddState(fpBoost);
  C->AddState(fpCrouching);
  EXPECT_EQ(StatesText(C->States()), "[fpMoving,fpCrouching]");
  C->AddState(fpJumping);
  C->AddState(fpIdle);
  EXPECT_EQ(StatesText(C->States()), "[fpIdle,fpCrouching,fpJumping]");
  C->AddState(fpMoving);
  C->RemoveState(fpMoving);
  EXPECT_EQ(StatesText(C->States()), "[fpCrouching,fpJumping]");
}

TEST(CharacterStatesText, ReadsAndWritesTheBracketedNames) {
  EXPECT_EQ(StatesText({}), "[]");
  EXPECT_EQ(StatesText({fpMoving, fpBoost}), "[fpMoving,fpBoost]");
  // Parsing tolerates spaces after commas and skips unknown names. Any text that does not start
  // with "[" gives the empty set, including text with a leading space.
  struct TCase {
    const char* Text;
    S Expected;
  } Cases[] = {{"[fpMoving, fpBoost]", {fpMoving, fpBoost}},
               {"[fpMoving,xyz]", {fpMoving}},
               {"fpMoving", {}},
               {"[]", {}},
               {"[", {}},
               {" [fpIdle]", {}},
               {"[fpNavigation,fpIdle]", {fpIdle, fpNavigation}}};
  for (const TCase& C : Cases)
    EXPECT_EQ(TVantrelCharacterController::GetStatesValue(C.Text), C.Expected) << C.Text;
}

// Each setter clamps to its own range: crawl reduction at most 1, crouch reduction at least 0
// (default 0.75), run boost at least 1, jump height at most 100, animation time at least 0,
// character height at most 1000, yaw limit down to -180 and pitch limit within ±90.
TEST_F(CharacterControllerTest, SettersClampEachToItsOwnRange) {
  TVantrelFirstPersonController* C = FCharacter;
  C->SetCrawlingSpeedReduction(2);
  EXPECT_EQ(C->CrawlingSpeedReduction(), 1);
  EXPECT_EQ(C->CrouchingSpeedReduction(), 0.75f);
  C->SetCrouchingSpeedReduction(-1);
  EXPECT_EQ(C->CrouchingSpeedReduction(), 0);
  C->SetRunningSpeedBoost(0.5f);
  EXPECT_EQ(C->RunningSpeedBoost(), 1);
  C->SetJumpingHeight(500);
  EXPECT_EQ(C->JumpingHeight(), 100);
  C->SetCrawlingAnimationTime(-3);
  EXPECT_EQ(C->CrawlingAnimationTime(), 0);
  C->SetCharacterHeight(5000);
  EXPECT_EQ(C->CharacterHeight(), 1000);
  EXPECT_EQ(C->Height(), 1000);
  C->SetCameraYAngleLimit({-500, 90});
  EXPECT_EQ(C->CameraYAngleLimit(), TPointF(-180, 90));
  C->SetCameraXAngleLimit({-100, 100});
  EXPECT_EQ(C->CameraXAngleLimit(), TPointF(-90, 90));
  // The posture animations follow the height.
  C->SetCharacterHeight(3);
  C->SetJumpingHeight(2);
  EXPECT_EQ(C->JumpingEndPos(), TPoint3D(0, -6, 0));
  EXPECT_EQ(C->CrouchingEndPos(), TPoint3D(0, 1.5f, 0));
}

// ---- movement ---------------------------------------------------------------------------------------

TEST_F(CharacterControllerTest, HoldingForwardStepsAlongTheViewAndReleasingIdlesOnce) {
  Link();
  // Each press is one step of the base speed 0.25, so three presses give Z = 0.75. The log shows a
  // HotKey line and a Move line per press, and a single Idle on release.
  for (int I = 0; I < 3; ++I) Press(Key(KeyboardMoveForward));
  EXPECT_EQ(FBody->Position()->Point(), TPoint3D(0, 0, 0.75f));
  Release(Key(KeyboardMoveForward));
  EXPECT_EQ(FLog.Take(), (TLines{"HotKey KeyboardMoveForward [fpMoving]+", "Move KeyboardMoveForward",
                                 "HotKey KeyboardMoveForward [fpMoving]+", "Move KeyboardMoveForward",
                                 "HotKey KeyboardMoveForward [fpMoving]+", "Move KeyboardMoveForward",
                                 "Idle fpIdle+"}));
  EXPECT_EQ(StatesText(FCharacter->States()), "[fpIdle]");

  // A camera tilted downwards: the locked Y axis keeps the body on its level.
  FCamera->RotationAngle()->SetX(30);
  // With the camera pitched 30 degrees, the backward step still leaves Y at 0, because the
  // vertical component of the view is ignored.
  Press(Key(KeyboardMoveBackward));
  EXPECT_FLOAT_EQ(FBody->Position()->Y(), 0);
  EXPECT_LT(FBody->Position()->Z(), 0.75f);
  // Boosting speeds the steps up.
  Press(Key(KeyboardBoost));
  // Boost multiplies the base speed by 1.75, which gives 0.4375.
  EXPECT_FLOAT_EQ(FCharacter->GetCurrentSpeed(), 0.25f * 1.75f);
  const float LBefore = FBody->Position()->X();
  Press(Key(KeyboardMoveRight));
  // The sideways step covers the boosted speed along X, whichever sign it has.
  EXPECT_NEAR(std::fabs(FBody->Position()->X() - LBefore), 0.25f * 1.75f, 1e-5f);
}

TEST_F(CharacterControllerTest, SidewaysKeysTurnTheViewOrTheBodyWhenTheyDoNotStep) {
  Link();
  // When rotating on the sideways keys, Left turns the camera and does not step. The OnRotate
  // quaternion is the one the camera ends up with.
  FCharacter->SetRotateOnSideways(true);
  TQuaternion3D LNew;
  FCharacter->OnRotate = [&](TObject*, const TQuaternion3D&, const TQuaternion3D& ANew, const TPointF&) {
    LNew = ANew;
  };
  Press(Key(KeyboardMoveLeft));
  EXPECT_EQ(FBody->Position()->Point(), TPoint3D());
  EXPECT_FLOAT_EQ(FCharacter->CameraYAngleLimit().X, -180);
  EXPECT_EQ(FCamera->Quaternion().ImagPart, LNew.ImagPart);  // the camera turned

  FCharacter->SetRotateOnSideways(false);
  FCharacter->SetMoveSideways(false);
  Press(Key(KeyboardMoveRight));
  EXPECT_EQ(FBody->Position()->Point(), TPoint3D());
  // With both options off, Right turns the body about Y by the speed value itself, read as 0.25
  // degrees.
  EXPECT_FLOAT_EQ(FBody->RotationAngle()->Y(), 0.25f);
}

// The look arithmetic, reached from outside.
template <class TBase>
class TLookProbe : public TBase {
 public:
  TPointF Look(const TPointF& AStart, const TPointF& ADelta) {
    this->FRotationDelta = AStart;
    return this->ComputeRotation(ADelta, 1);
  }
};

// Traced: a yaw of 170 + 20 = 190 wraps to -170, and -190 wraps to 170. A pitch of 80 + 30 = 110
// clamps to 90 in first person and to 45 in third person. A pitch of -70 fits first person but
// clamps to -45 in third.
TEST(CharacterLookTest, TheYawWrapsAndThePitchIsClampedOrWrappedFirst) {
  TObjectPtr<TLookProbe<TVantrelFirstPersonController>> F(New<TLookProbe<TVantrelFirstPersonController>>(nullptr));
  TObjectPtr<TLookProbe<TVantrelThirdPersonController>> T(New<TLookProbe<TVantrelThirdPersonController>>(nullptr));
  struct TCase {
    TPointF Start, Delta, First, Third;
  } Cases[] = {
      {{170, 0}, {20, 0}, {-170, 0}, {-170, 0}},
      {{-170, 0}, {-20, 0}, {170, 0}, {170, 0}},
      {{0, 80}, {0, 30}, {0, 90}, {0, 45}},
      {{0, -40}, {0, -30}, {0, -70}, {0, -45}},
      // The third person wraps the pitch into the yaw range before clamping it.
      {{0, 170}, {0, 20}, {0, 90}, {0, -45}},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(F->Look(C.Start, C.Delta), C.First) << C.Start.X << "," << C.Start.Y;
    EXPECT_EQ(T->Look(C.Start, C.Delta), C.Third) << C.Start.X << "," << C.Start.Y;
  }
  // Equal yaw limits leave no range to wrap into: the yaw rests at the limit, not NaN.
  F->SetCameraYAngleLimit({30, 30});
  EXPECT_EQ(F->Look({10, 0}, {5, 0}), TPointF(30, 0));
}

// ---- jump and postures ------------------------------------------------------------------------------

TEST_F(CharacterControllerTest, AJumpRisesAndComesBackOnTheAnimationClock) {
  Link(false);
  // With no camera the jump is still reported with fpJumping, but the state is not kept.
  Press(Key(KeyboardJump));  // without a camera: reported, no motion
  EXPECT_EQ(FLog.Take(), (TLines{"HotKey KeyboardJump [fpIdle,fpJumping]+", "Jump fpJumping+"}));
  EXPECT_FALSE(FCharacter->States().Contains(fpJumping));

  FCharacter->SetCamera(FCamera);
  FBody->Position()->SetY(10);
  Press(Key(KeyboardJump));
  EXPECT_TRUE(FCharacter->States().Contains(fpJumping));
  EXPECT_EQ(FCharacter->JumpingStartPos().Y, 10);
  // Traced: the start is the body's Y of 10, and the end is 10 - 4 = 6.
  EXPECT_EQ(FCharacter->JumpingEndPos().Y, 10 - 2 * 2);  // Height 2 x JumpingHeight 2, upwards
  // A jump while jumping does nothing; the speed is the base speed even when boosting.
  FLog.Take();
  // Both presses log nothing: a second jump mid-air is ignored, and Boost does not raise the jump
  // speed above the base 0.25.
  Press(Key(KeyboardJump));
  Press(Key(KeyboardBoost));
  EXPECT_EQ(FLog.Take(), TLines{});
  EXPECT_EQ(FCharacter->GetCurrentSpeed(), 0.25f);
  float LHighest = 10;
  // Steps 0.06 seconds at a time for at most 0.6 seconds, and stops when the jump ends. LHighest
  // keeps the smallest Y because negative Y is up.
  for (int I = 0; I < 10 && FCharacter->States().Contains(fpJumping); ++I) {
    TAnimationTimer::Get().Step(0.06);
    LHighest = std::min(LHighest, FBody->Position()->Y());
  }
  EXPECT_FALSE(FCharacter->States().Contains(fpJumping));
  EXPECT_LT(LHighest, 8);
  EXPECT_NEAR(FBody->Position()->Y(), 10, 1e-4f);
  EXPECT_EQ(FLog.Take().back(), "Idle fpIdle+");
}

TEST_F(CharacterControllerTest, CrouchingTogglesOnReleaseAndBlocksTheJump) {
  Link();
  FCharacter->SetAdjustCrouchingPosition(false);
  // Adjusting the crouch position is off, so only the scale changes here. The log lines end in +
  // for a press and - for a release, as the KeyboardStart lines further down show, since that key
  // triggers only on release.
  Press(Key(KeyboardCrouch));
  Release(Key(KeyboardCrouch));
  EXPECT_EQ(FLog.Take(), (TLines{"HotKey KeyboardCrouch [fpIdle]+", "Crouch fpCrouching+",
                                 "HotKey KeyboardCrouch [fpIdle,fpCrouching]-", "Crouch fpCrouching-"}));
  EXPECT_TRUE(FCharacter->States().Contains(fpCrouching));
  // Crouching multiplies the speed by 0.75: 0.25 × 0.75 = 0.1875.
  EXPECT_FLOAT_EQ(FCharacter->GetCurrentSpeed(), 0.25f * 0.75f);
  // Ten steps of 0.05 play the whole 0.5-second animation. The Y scale reaches 0.5 and ChangeSize
  // is logged once.
  for (int I = 0; I < 10; ++I) TAnimationTimer::Get().Step(0.05);
  EXPECT_NEAR(FCharacter->Scale()->Y(), 0.5f, 1e-5f);
  EXPECT_EQ(FLog.Take(), TLines{"ChangeSize"});

  Press(Key(KeyboardJump));
  Press(Key(KeyboardCrawl));
  Release(Key(KeyboardCrawl));
  EXPECT_EQ(FLog.Take(), TLines{});  // no jump, no crawl while crouching

  // A second crouch press and release stands the character up, and the animation plays back to a
  // scale of 1.
  Press(Key(KeyboardCrouch));
  Release(Key(KeyboardCrouch));  // stands up: the animation plays back
  EXPECT_FALSE(FCharacter->States().Contains(fpCrouching));
  for (int I = 0; I < 10; ++I) TAnimationTimer::Get().Step(0.05);
  EXPECT_NEAR(FCharacter->Scale()->Y(), 1, 1e-5f);
}

// The crouch lowers the body so that its lower end stays where it stood: half the height
// it loses (Height 2, scale 1 to 0.5: 0.5), the same at any step rate of the animation
// timer; standing up returns it to where it was, cycle after cycle, also when it stands
// up before the crouch has ended.
TEST_F(CharacterControllerTest, CrouchDepthAndStandingUpAreTheSameAtAnyStepRate) {
  Link();
  // For each rate, Play keeps stepping until the elapsed time reaches ASeconds, so it can
  // overshoot by less than one step. The results must not depend on that overshoot.
  for (const int LRate : {30, 60, 144}) {
    SCOPED_TRACE(::testing::Message() << LRate << " steps a second");
    const double LStep = 1.0 / LRate;
    auto Play = [&](double ASeconds) {
      for (double T = 0; T < ASeconds; T += LStep) TAnimationTimer::Get().Step(LStep);
    };
    FBody->Position()->SetY(10);
    for (int LCycle = 0; LCycle < 2; ++LCycle) {
      // The crouch toggles on release alone, so a release with no press is enough.
      Release(Key(KeyboardCrouch));
      Play(0.5);
      EXPECT_NEAR(FCharacter->Scale()->Y(), 0.5f, 1e-6f);
      // Traced: 10 plus half of the 1 lost from a height of 2 (scale 1 to 0.5) gives 10.5.
      // Positive Y is down.
      EXPECT_NEAR(FBody->Position()->Y(), 10.5f, 1e-5f) << "crouched";
      Release(Key(KeyboardCrouch));
      Play(0.5);
      // Exact equality: standing up must restore the position exactly, not approximately, every
      // cycle.
      EXPECT_EQ(FCharacter->Scale()->Y(), 1);
      EXPECT_EQ(FBody->Position()->Y(), 10) << "stood up";
    }
    // Up again a tenth of a second into the crouch.
    Release(Key(KeyboardCrouch));
    Play(0.1);
    EXPECT_GT(FBody->Position()->Y(), 10);
    Release(Key(KeyboardCrouch));
    Play(0.5);
    EXPECT_EQ(FBody->Position()->Y(), 10) << "stood up early";
  }
}

TEST_F(CharacterControllerTest, CrouchingFromAFlatScaleLeavesThePositionFinite) {
  Link();
  // Starting from a zero Y scale, the crouch must still end at 0.5 with a finite Y position.
  FCharacter->Scale()->SetY(0);
  Release(Key(KeyboardCrouch));
  for (int I = 0; I < 10; ++I) TAnimationTimer::Get().Step(0.05);
  EXPECT_TRUE(std::isfinite(FBody->Position()->Y()));
  EXPECT_NEAR(FCharacter->Scale()->Y(), 0.5f, 1e-5f);
}

TEST_F(CharacterControllerTest, ActionKeysReportTheirStateAndEscapeEndsTheApplication) {
  Link();
  // With default behaviour off, Escape is only reported. With it on, the release terminates the
  // application.
  FCharacter->SetUseDefaultBehaviour(false);
  Release(Key(KeyboardStart));
  EXPECT_FALSE(Application().Terminated());
  FCharacter->SetUseDefaultBehaviour(true);
  Release(Key(KeyboardStart));
  EXPECT_TRUE(Application().Terminated());
  std::vector<std::string> LClicks;
  FCharacter->OnClick = [&](TObject*, TVantrelCharacterControllerHotKey, TVantrelHotKeyItem*, S AStates, M) {
    LClicks.push_back(StatesText(AStates));
  };
  Release(Key(MouseLeftButton));
  // Push is logged as an UnknownHotKey line that adds fpPushing. The KeyboardMenuUp release that
  // follows adds fpNavigation while fpPushing remains.
  FCharacter->Push(true);
  Release(Key(KeyboardMenuUp));
  EXPECT_EQ(FLog.Take(), (TLines{"HotKey KeyboardStart [fpIdle,fpStart]-", "Start fpStart-",
                                 "HotKey KeyboardStart [fpIdle,fpStart]-", "Start fpStart-",
                                 "HotKey MouseLeftButton [fpIdle,fpClick]-",
                                 "HotKey UnknownHotKey [fpIdle,fpPushing]+",
                                 "HotKey KeyboardMenuUp [fpIdle,fpPushing,fpNavigation]-"}));
  EXPECT_EQ(LClicks, TLines{"[fpIdle,fpClick]"});
}

// ---- mouse and sticks ---------------------------------------------------------------------------------

class CharacterMouseTest : public CharacterControllerTest {
 protected:
  // The 200 × 100 viewport control gives the mouse look its centre (100, 50) and its borders. Link
  // comes last so that the viewport is already in place when the callbacks are installed.
  void SetUp() override {
    CharacterControllerTest::SetUp();
    FViewportControl = New<TControl>(FRoot.get());
    FViewportControl->SetBounds(0, 0, 200, 100);
    FViewport.Object = FViewportControl;
    FBody->SetNewViewport(&FViewport);
    Link();
  }
  // Calls the callback installed by Link directly, as a mouse handler would.
  void Mouse(float AX, float AY, TVantrelMouseStates AStates = {}) {
    TPointF LPos(AX, AY);
    FInput->OnMouseMove(FInput, AStates, LPos);
  }

  TControl* FViewportControl = nullptr;
  TTestViewport FViewport;
};

TEST_F(CharacterMouseTest, MouseLookTurnsTheCameraUnlessAtTheEdgeOrWaitingForTheButton) {
  std::vector<TPointF> LTurns;
  FCharacter->OnRotate = [&](TObject*, const TQuaternion3D&, const TQuaternion3D&, const TPointF& D) {
    LTurns.push_back(D);
  };
  // The first call only stores the position. The next one turns by its difference from that
  // position.
  Mouse(100, 50);  // the first position is only recorded
  Mouse(140, 40);
  ASSERT_EQ(LTurns.size(), 1u);
  // Traced: 40 pixels to the right gives -90 + 40 × 0.075 = -87 of yaw. Ten pixels up gives -0.75
  // of pitch.
  EXPECT_NEAR(LTurns[0].X, -90 + 40 * 0.075f, 1e-4f);
  EXPECT_NEAR(LTurns[0].Y, -10 * 0.075f, 1e-4f);
  EXPECT_FALSE(FCamera->Quaternion().ImagPart == TPoint3D());
  // X = 195 lies within 10 pixels (5 % of 200) of the right border, so the view re-centres. The
  // move to 196 is still inside that margin and does not turn.
  Mouse(195, 50);  // within 5 % of the right border: re-centred, no turn
  Mouse(196, 50);
  EXPECT_EQ(LTurns.size(), 1u);

  FCharacter->SetRotationDragMode(true);
  Mouse(120, 50);  // no button held: only recorded
  EXPECT_EQ(LTurns.size(), 1u);
  TPointF LDown(120, 50);
  // In rotation drag mode only a move with the right button down turns. The move at (120, 50)
  // before the press was only recorded.
  FInput->OnMouseDown(FInput, {TVantrelMouseState::RButtonDown}, LDown);
  Mouse(130, 50, {TVantrelMouseState::RButtonDown});
  EXPECT_EQ(LTurns.size(), 2u);
}

TEST_F(CharacterMouseTest, DraggingMovesWhenTheMovementDragModeIsOn) {
  FCharacter->SetRotationDragMode(true);  // look only with the right button
  FCharacter->SetMovementDragMode(true);
  // Turning on the movement drag mode switches off the default movement.
  EXPECT_FALSE(FCharacter->UseDefaultMovement());
  const TVantrelMouseStates L{TVantrelMouseState::LButtonDown};
  TPointF LDown(100, 50);
  FInput->OnMouseDown(FInput, L, LDown);
  FLog.Take();
  Mouse(100, 50, L);  // at the centre: no drag yet
  // Twenty pixels up from the centre gives one forward step of the base speed (0.25 on Z), logged
  // as MouseDragMove.
  Mouse(100, 30, L);  // 20 up since: forward
  EXPECT_EQ(FLog.Take(), (TLines{"Idle fpIdle+", "HotKey MouseDragMove [fpMoving]+", "Move MouseDragMove"}));
  EXPECT_NEAR(FBody->Position()->Z(), 0.25f, 1e-5f);
  EXPECT_EQ(FLog.LastDir, TPoint3D(0, 0, 1));
  // After the button is released, a later move that still passes the button state does nothing.
  FInput->OnMouseUp(FInput, {}, LDown);
  Mouse(100, 10, L);  // the button is up: nothing
  EXPECT_EQ(FLog.Take(), TLines{});
}

TEST_F(CharacterMouseTest, StickEventsOlderThanTheLastAcceptedAreDropped) {
  TPointF LAhead(0, 1);
  // A stick event with timestamp 100 is accepted and steps LStep, which is 0.1875.
  FInput->OnGamePadFeedback(FInput, input_code::GamePadLeftThumb, {}, LAhead, 100);
  const float LStep = 0.25f * 0.5f * 1.5f;
  EXPECT_NEAR(FBody->Position()->Z(), LStep, 1e-5f);
  // Timestamp 99 is older than the last accepted one and is dropped. An equal timestamp of 100 is
  // accepted and steps again.
  FInput->OnGamePadFeedback(FInput, input_code::GamePadLeftThumb, {}, LAhead, 99);
  EXPECT_NEAR(FBody->Position()->Z(), LStep, 1e-5f);
  FInput->OnGamePadFeedback(FInput, input_code::GamePadLeftThumb, {}, LAhead, 100);
  EXPECT_NEAR(FBody->Position()->Z(), 2 * LStep, 1e-5f);
  TPointF LRest(0, 0);
  FLog.Take();
  // The stick returning to rest reports Idle.
  FInput->OnGamePadFeedback(FInput, input_code::GamePadLeftThumb, {}, LRest, 101);
  EXPECT_EQ(FLog.Take(), TLines{"Idle fpIdle+"});
}

// ---- third person -----------------------------------------------------------------------------------

TEST_F(ThirdPersonTest, TheWheelMovesTheCameraWithinItsLimits) {
  Link();
  // Traced: the default camera sits at -4 × height 2 = -8 on Y and at -10 on Z, with the pitch
  // limits at ±45.
  EXPECT_EQ(FCamera->Position()->Point(), TPoint3D(0, -4 * 2, -10));
  EXPECT_EQ(FCharacter->CameraXAngleLimit(), TPointF(-45, 45));
  TPointF LPos;
  // One wheel notch of -120 moves the camera one unit back, to -11. Twenty more notches stop at
  // the far limit of -25.
  FInput->OnMouseWheel(FInput, LPos, -120);
  EXPECT_FLOAT_EQ(FCamera->Position()->Z(), -11);
  for (int I = 0; I < 20; ++I) FInput->OnMouseWheel(FInput, LPos, -120);
  EXPECT_FLOAT_EQ(FCamera->Position()->Z(), -25);
  // A delta of 0 moves the camera one unit forward per call. Thirty calls from -25 stop at the
  // near limit of -1.
  for (int I = 0; I < 30; ++I) FInput->OnMouseWheel(FInput, LPos, 0);
  EXPECT_FLOAT_EQ(FCamera->Position()->Z(), -1);
  FCharacter->SetMouseWheelSpeed(50);
  EXPECT_EQ(FCharacter->MouseWheelSpeed(), 10);
  // The wheel speed is clamped to the range 0 to 10. At 0, a notch leaves the camera where it is.
  FCharacter->SetMouseWheelSpeed(-1);
  EXPECT_EQ(FCharacter->MouseWheelSpeed(), 0);
  FInput->OnMouseWheel(FInput, LPos, -120);
  EXPECT_FLOAT_EQ(FCamera->Position()->Z(), -1);
}

TEST_F(ThirdPersonTest, LookTurnsTheControllerAndOnlyTiltsTheCamera) {
  TControl* LViewportControl = New<TControl>(FRoot.get());
  LViewportControl->SetBounds(0, 0, 200, 100);
  TTestViewport LViewport;
  LViewport.Object = LViewportControl;
  FBody->SetNewViewport(&LViewport);
  Link();
  TPointF P(100, 50);
  FInput->OnMouseMove(FInput, {}, P);
  // The yaw becomes -90 + 40 × 0.075 = -87, the same arithmetic as in first person, but here it
  // turns the controller.
  P = TPointF(140, 50);  // 40 pixels right: 3 degrees of yaw
  int LRotations = 0;
  FCharacter->OnRotate = [&](TObject*, const TQuaternion3D&, const TQuaternion3D&, const TPointF&) { ++LRotations; };
  FInput->OnMouseMove(FInput, {}, P);
  EXPECT_EQ(LRotations, 1);
  // The controller heads -87 degrees about the vertical axis; the camera keeps no yaw.
  const float LYaw = float(DegToRad(-87));
  const TPoint3D LHeading = FCharacter->AbsoluteDirection();
  EXPECT_NEAR(LHeading.X, std::sin(LYaw), 1e-4f);
  EXPECT_NEAR(LHeading.Y, 0, 1e-4f);
  EXPECT_NEAR(LHeading.Z, std::cos(LYaw), 1e-4f);
  EXPECT_EQ(FCamera->Quaternion().ImagPart, TPoint3D());
  // At speed 2, the 38 pixels between Y 49 and Y 11 ask for more pitch than the 45 allowed. The
  // camera ends up tilted exactly 45 degrees about X only.
  FCharacter->SetMouseControllerSpeed(2);  // far upwards asks for more than 45 degrees of pitch
  P = TPointF(140, 49);
  FInput->OnMouseMove(FInput, {}, P);
  P = TPointF(140, 11);
  FInput->OnMouseMove(FInput, {}, P);
  const TQuaternion3D Q = FCamera->Quaternion();
  EXPECT_NEAR(Q.ImagPart.Y, 0, 1e-5f);
  EXPECT_NEAR(Q.ImagPart.Z, 0, 1e-5f);
  EXPECT_NEAR(RadToDeg(2 * std::acos(std::fabs(Q.RealPart))), 45, 1e-2f);
  // Tilted up: the view gains height (-Y is up).
  EXPECT_LT(FCamera->AbsoluteDirection().Y, -0.5f);
  // Clears the body's pointer to the local viewport before that viewport goes out of scope.
  FBody->SetNewViewport(nullptr);
}

// ---- sound and trigger points ---------------------------------------------------------------------------

class TSoundRecorder : public TComponent, public IVantrelCharacterSoundDispatcher {
 public:
  // Records the state text followed by the hot key's number, plus the position the sound was
  // dispatched at.
  void DispatchSound(TVantrelCharacterControllerHotKey AHotKey, S AStates, const TPoint3D& APosition) override {
    Sounds.push_back(StatesText(AStates) + std::to_string(int(AHotKey)));
    Position = APosition;
  }
  std::vector<std::string> Sounds;
  TPoint3D Position;
};

TEST_F(CharacterControllerTest, MovesDispatchSoundsAndCheckTriggerPoints) {
  Link();
  TComponent* LNotASound = New<TComponent>(FRoot.get());
  // A component that is not a sound dispatcher is refused, so the audio link stays null.
  FCharacter->SetAudioManagerController(LNotASound);
  EXPECT_EQ(FCharacter->AudioManagerController(), nullptr);
  auto* LSound = New<TSoundRecorder>(FRoot.get());
  FCharacter->SetAudioManagerController(LSound);
  auto* LPoints = New<TVantrelTriggerPointManager>(FRoot.get());
  // The point lies where the first forward step brings the character, so one press reaches it.
  LPoints->AddTriggerPoint("door", {0, -4, 3}, 0.5f, 10);
  FCharacter->SetTriggerPoints(LPoints);
  std::vector<std::string> LReached;
  FCharacter->OnTriggerPoint = [&](TObject*, TVantrelTriggerPointManager*, TVantrelTriggerPoint* P, float) {
    LReached.push_back(P->DisplayName());
  };
  Press(Key(KeyboardMoveForward));
  EXPECT_EQ(LSound->Sounds, TLines{"[fpMoving]1"});
  EXPECT_EQ(LSound->Position, FCharacter->AbsolutePosition());
  EXPECT_EQ(LReached, TLines{"door"});
  // Freeing the recorder clears the character's link to it. The next step must then run without
  // dispatching.
  LSound->Free();
  EXPECT_EQ(FCharacter->AudioManagerController(), nullptr);
  Press(Key(KeyboardMoveForward));  // nothing to dispatch to any more
}

TEST_F(CharacterControllerTest, APointThatRemovesItselfWhenReachedIsNotHandedOn) {
  Link();
  auto* LPoints = New<TVantrelTriggerPointManager>(FRoot.get());
  TVantrelTriggerPoint* LCoin = LPoints->AddTriggerPoint("coin", {0, -4, 3}, 0.5f, 10);
  int LPicked = 0;
  // The point removes itself from its own manager while it is being reported.
  LCoin->OnTriggered = [&](TVantrelTriggerPointManager* M, const TPoint3D&, const TPoint3D&, TVantrelTriggerPoint* P,
                           float) {
    ++LPicked;
    M->RemoveTriggerPoint(P->DisplayName());
  };
  FCharacter->SetTriggerPoints(LPoints);
  int LHandedOn = 0;
  // This must not fire: once its OnTriggered has removed the point, it is not handed on to the
  // character.
  FCharacter->OnTriggerPoint = [&](TObject*, TVantrelTriggerPointManager*, TVantrelTriggerPoint*, float) {
    ++LHandedOn;
  };
  Press(Key(KeyboardMoveForward));
  EXPECT_EQ(LPicked, 1);
  EXPECT_EQ(LHandedOn, 0);
  EXPECT_EQ(LPoints->Items()->Count(), 0);
}

// ---- handlers that free the character ---------------------------------------------------------------

template <class TController>
using CharacterFreedByHandlerTest = CharacterFixture<TController>;
using TBothControllers = ::testing::Types<TVantrelFirstPersonController, TVantrelThirdPersonController>;
TYPED_TEST_SUITE(CharacterFreedByHandlerTest, TBothControllers);

// Each event of a step, jump, posture, action, stick or trigger point may free the character
// (a key that ends the level): the controller reads nothing of it afterwards.
TYPED_TEST(CharacterFreedByHandlerTest, AHandlerMayFreeTheCharacter) {
  using TC = TypeParam;
  using TFree = std::function<void()>;
  // Arm installs a handler that frees the character. Act drives the input that raises that
  // handler.
  struct TCase {
    const char* Name;
    std::function<void(TC*, TVantrelTriggerPoint*, const TFree&)> Arm;
    std::function<void(TVantrelInputController*, TC*)> Act;
  };
  // Triggers the item in the given mode, Activated for a press and Deactivated for a release, as
  // each key's default table entry requires.
  auto LPress = [](TVantrelCharacterControllerHotKey K, M AMode) {
    return [=](TVantrelInputController*, TC* C) { Trigger(C->GetHotKey(K), AMode); };
  };
  auto LStick = [](int64_t AStick) {
    // Feeds a full-forward stick event with timestamp 1, which is newer than anything a fresh
    // character has accepted.
    return [=](TVantrelInputController* I, TC*) {
      TPointF LPos(0, 1);
      I->OnGamePadFeedback(I, AStick, {}, LPos, 1);
    };
  };
  // Arms the event AEvent of the character to free it.
  auto LOn = [](auto AEvent) {
    // Assigns through a member pointer. The variadic lambda fits any of the event signatures.
    return [AEvent](TC* C, TVantrelTriggerPoint*, const TFree& F) { C->*AEvent = [F](auto&&...) { F(); }; };
  };
  const std::vector<TCase> LCases = {
      {"OnHotKey of a step", LOn(&TC::OnHotKey),
       LPress(KeyboardMoveForward, M::Activated)},
      {"OnMove of a step", LOn(&TC::OnMove),
       LPress(KeyboardMoveForward, M::Activated)},
      {"OnHotKey of a jump", LOn(&TC::OnHotKey),
       LPress(KeyboardJump, M::Activated)},
      {"OnJump", LOn(&TC::OnJump),
       LPress(KeyboardJump, M::Activated)},
      {"OnHotKey of a crouch", LOn(&TC::OnHotKey),
       LPress(KeyboardCrouch, M::Deactivated)},
      {"OnCrouch", LOn(&TC::OnCrouch),
       LPress(KeyboardCrouch, M::Deactivated)},
      {"OnBoost", LOn(&TC::OnBoost),
       LPress(KeyboardBoost, M::Deactivated)},
      {"OnHotKey of a click", LOn(&TC::OnHotKey),
       LPress(MouseLeftButton, M::Deactivated)},
      {"OnStart", LOn(&TC::OnStart),
       LPress(KeyboardStart, M::Deactivated)},
      {"OnHotKey of the left stick", LOn(&TC::OnHotKey),
       LStick(input_code::GamePadLeftThumb)},
      {"OnRotate of the right stick", LOn(&TC::OnRotate),
       LStick(input_code::GamePadRightThumb)},
      {"a point's OnTriggered", [](TC*, TVantrelTriggerPoint* P, const TFree& F) { P->OnTriggered = [F](auto&&...) { F(); }; },
       LPress(KeyboardMoveForward, M::Activated)},
      {"OnTriggerPoint", LOn(&TC::OnTriggerPoint),
       LPress(KeyboardMoveForward, M::Activated)},
  };
  // Each case calls SetUp and Link itself to build a fresh tree, and TearDown at the end, so no
  // case inherits state from a previous one.
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    this->SetUp();
    this->Link();
    auto* LPoints = New<TVantrelTriggerPointManager>(this->FRoot.get());
    // Straight ahead of the camera, in reach of the first step.
    const TPoint3D LAhead = this->FCamera->AbsolutePosition() + this->FCamera->AbsoluteDirection() * 3;
    TVantrelTriggerPoint* LPoint = LPoints->AddTriggerPoint("exit", LAhead, 0.5f, 10);
    this->FCharacter->SetTriggerPoints(LPoints);
    bool LFreed = false;
    TC* LCharacter = this->FCharacter;
    // The lambda captures the character by value. The flag lets the test check that the freeing
    // handler actually ran.
    LCase.Arm(LCharacter, LPoint, [&LFreed, LCharacter] {
      LFreed = true;
      LCharacter->Free();
    });
    // Must return without touching the freed character. The test leaves everything after the free
    // to TearDown.
    LCase.Act(this->FInput, LCharacter);
    EXPECT_TRUE(LFreed);
    this->TearDown();
  }
}

}  // namespace
}  // namespace vantrel
