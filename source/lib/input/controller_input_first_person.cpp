/*
 * Implements a first-person character controller that turns hot-key, mouse and game-pad input into
 * movement, turning, jumping and posture changes of itself or of its 3D parent. Each input handler
 * goes through a shared helper that adjusts the state set FStates, raises OnHotKey and then a
 * specific event, and stops as soon as RaiseEvent returns false. Only after that does it apply the
 * default action, check trigger points and dispatch a sound. Short-lived states are held by
 * TStateScope, and free-watches stop work once a handler has freed the controller. Three float
 * animations made in AfterConstruction carry the jump and the crouch and crawl postures, and their
 * OnProcess and OnFinish callbacks move the character and report the end.
 */
#include "lib/input/controller_input_first_person.h"

#include <cmath>

#include "lib/input/controller_input.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/forms.h"
#include "platform/rtl/class_registry.h"
#include "platform/window/hooks.h"

namespace vantrel {

namespace {

using M = TVantrelInputMode;

// Removes a state that exists only while a step runs, also when an event handler raises,
// unless a handler freed the controller.
class TStateScope {
 public:
  // The watch is built before AddState runs, since members initialise in declaration order, so a
  // free that happens afterwards is still seen by the destructor.
  TStateScope(TVantrelCharacterController* AController, TVantrelCharacterControllerState AState)
      : FController(AController), FWatch(AController), FState(AState) {
    FController->AddState(AState);
  }
  ~TStateScope() {
    // Once the controller is freed, FController points at released memory, so the state is left
    // alone rather than removed.
    if (!FWatch.Freed()) FController->RemoveState(FState);
  }
  // Copies are deleted so that each scope removes its state exactly once.
  TStateScope(const TStateScope&) = delete;
  TStateScope& operator=(const TStateScope&) = delete;

 private:
  TVantrelCharacterController* FController;
  TFmxObject::TFreeWatch FWatch;
  TVantrelCharacterControllerState FState;
};

// Threshold below which a stick or drag component counts as no motion, so the controller reports
// idle instead of moving.
constexpr float NoMotion = 0.00001f;

}  // namespace

// Builds the class description once, in a function-local static, with the character controller's
// description as its parent; each Default call applies to the property registered just before it.
TClass TVantrelFirstPersonController::ClassInfo() {
  using C = TVantrelFirstPersonController;
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelFirstPersonController", "Vantrel.Controller.Input.FirstPerson",
                       TVantrelCharacterController::ClassInfo())
          .Property("RotationDragMode", &C::RotationDragMode, &C::SetRotationDragMode)
          .Default(false)
          .Property("RotationDragModeButton", &C::RotationDragModeButton, &C::SetRotationDragModeButton)
          .Default(TVantrelMouseState::RButtonDown)
          .Property("RotateAroundCenter", &C::RotateAroundCenter, &C::SetRotateAroundCenter)
          .Default(false)
          .Property("MovementDragMode", &C::MovementDragMode, &C::SetMovementDragMode)
          .Default(false)
          .Property("MovementDragModeButton", &C::MovementDragModeButton, &C::SetMovementDragModeButton)
          .Default(TVantrelMouseState::LButtonDown)
          .Property("InvertMovementDragModeXAxis", &C::InvertMovementDragModeXAxis,
                    &C::SetInvertMovementDragModeXAxis)
          .Default(false)
          .Property("InvertMovementDragModeYAxis", &C::InvertMovementDragModeYAxis,
                    &C::SetInvertMovementDragModeYAxis)
          .Default(false)
          .Property("MouseControllerSpeed", &C::MouseControllerSpeed, &C::SetMouseControllerSpeed)
          .Property("GamePadThumbstickSpeed", &C::GamePadThumbstickSpeed, &C::SetGamePadThumbstickSpeed)
          .Property("ShowCursor", &C::ShowCursor, &C::SetShowCursor)
          .Default(true)
          .Property("UseDefaultBehaviour", &C::UseDefaultBehaviour, &C::SetUseDefaultBehaviour)
          .Default(true)
          .Property("UseDefaultMovement", &C::UseDefaultMovement, &C::SetUseDefaultMovement)
          .Default(true)
          .Build();
  // Every call returns the same object, so the registry is given the same description on register
  // and on unregister.
  return LInfo;
}

void TVantrelFirstPersonController::AfterConstruction() {
  TVantrelCharacterController::AfterConstruction();
  // The height is set before the animations are built because their stop values are derived from
  // Height(); with 2 and a jumping height of 0.5 the jump stop value is -1.
  SetHeight(2.0f);
  FLockXAxis = false;
  // With only Y locked, MoveControl drops the vertical part of any step, so looking up or down
  // moves the character across the ground only.
  FLockYAxis = true;
  FLockZAxis = false;
  FRotationDelta = TPointF(-90, 0);
  // (-1, -1) marks "no mouse position yet", and DoMouseRotation only records the first position it
  // sees after it.
  FLastPos = TPointF(-1, -1);
  FShowCursor = true;
  // DoOnJump and DoPosture use these animations without checking for null, so they must be created
  // here before any hot key fires.
  UpdateJumpingAnimation();
  UpdateCrouchingAnimation();
  UpdateCrawlingAnimation();
}

void TVantrelFirstPersonController::BeforeDestruction() {
  UnregisterHotKeys();
  TVantrelCharacterController::BeforeDestruction();
}

void TVantrelFirstPersonController::SetCamera(TCamera* AValue) {
  TVantrelCharacterController::SetCamera(AValue);
  // When the camera is replaced in rotate-around-centre mode, the new camera is pointed at the
  // controller too.
  if (FCamera && FRotateAroundCenter) FCamera->SetTarget(this);
}

void TVantrelFirstPersonController::SetInputController(TVantrelInputController* AValue) {
  TVantrelCharacterController::SetInputController(AValue);
  // The stored cursor setting is applied again each time the input controller changes.
  SetShowCursor(FShowCursor);
}

void TVantrelFirstPersonController::SetMovementDragMode(bool AValue) {
  FMovementDragMode = AValue;
  // Switching drag movement on turns default movement off and the reverse; DoMouseDragMovement
  // then moves the control itself because it passes !FUseDefaultMovement.
  FUseDefaultMovement = !AValue;
}

void TVantrelFirstPersonController::SetRotateAroundCenter(bool AValue) {
  FRotateAroundCenter = AValue;
  // Switching the mode off leaves the camera target as it is.
  if (AValue && FCamera) FCamera->SetTarget(this);
}

void TVantrelFirstPersonController::SetShowCursor(bool AValue) {
  FShowCursor = AValue;
  // At design time only the field changes and the system cursor is left alone.
  if (!IsDesigning()) ShowSystemCursor(AValue);
}

// ---- posture animations ------------------------------------------------------------------------

TFloatAnimation* TVantrelFirstPersonController::MakePostureAnimation(TFloatAnimation* AAnimation) {
  // An existing animation is reused, so the Update methods can run again and reconfigure it
  // without making a second one.
  if (AAnimation) return AAnimation;
  TFloatAnimation* LAnimation = New<TFloatAnimation>(this);
  LAnimation->SetStored(false);
  LAnimation->SetParent(this);
  return LAnimation;
}

void TVantrelFirstPersonController::UpdateJumpingAnimation() {
  FJumpAnim = MakePostureAnimation(FJumpAnim);
  FJumpAnim->SetEnabled(false);
  FJumpAnim->SetAnimationType(TAnimationType::InOut);
  FJumpAnim->SetStartValue(0);
  // The default jump animates Position.Y from 0 to minus the height times FJumpingHeight, and
  // AutoReverse brings it back, so one run covers a rise and a fall; DoOnJump replaces both values
  // before each jump.
  FJumpAnim->SetStopValue(-(Height() * FJumpingHeight));
  FJumpAnim->SetDuration(FJumpingAnimationTime);
  FJumpAnim->SetInterpolation(TInterpolationType::Quadratic);
  FJumpAnim->SetAutoReverse(true);
  FJumpAnim->SetPropertyName("Position.Y");
  FJumpAnim->OnProcess = [this](TObject* S) { DoOnJumpProcess(S); };
  FJumpAnim->OnFinish = [this](TObject* S) { DoOnJumpFinish(S); };
}

void TVantrelFirstPersonController::UpdateCrouchingAnimation() {
  FCrouchAnim = MakePostureAnimation(FCrouchAnim);
  FCrouchAnim->SetEnabled(false);
  FCrouchAnim->SetAnimationType(TAnimationType::InOut);
  FCrouchAnim->SetStartValue(0);
  // DoPosture replaces the start and stop values before each run; standing up is a separate run
  // with Inverse set, which is why AutoReverse is off here.
  FCrouchAnim->SetStopValue(Height() * FCrouchingHeight);
  FCrouchAnim->SetDuration(FCrouchingAnimationTime);
  FCrouchAnim->SetInterpolation(TInterpolationType::Quadratic);
  FCrouchAnim->SetAutoReverse(false);
  FCrouchAnim->SetPropertyName("Scale.Y");
  FCrouchAnim->OnProcess = [this](TObject* S) { DoOnCrouchProcess(S); };
  FCrouchAnim->OnFinish = [this](TObject* S) { DoOnCrouchFinish(S); };
}

void TVantrelFirstPersonController::UpdateCrawlingAnimation() {
  FCrawlAnim = MakePostureAnimation(FCrawlAnim);
  FCrawlAnim->SetEnabled(false);
  FCrawlAnim->SetAnimationType(TAnimationType::InOut);
  FCrawlAnim->SetStartValue(0);
  FCrawlAnim->SetStopValue(Height() * FCrawlingHeight);
  FCrawlAnim->SetDuration(FCrawlingAnimationTime);
  FCrawlAnim->SetInterpolation(TInterpolationType::Quadratic);
  FCrawlAnim->SetAutoReverse(false);
  FCrawlAnim->SetPropertyName("Scale.Y");
  FCrawlAnim->OnProcess = [this](TObject* S) { DoOnCrawlProcess(S); };
  FCrawlAnim->OnFinish = [this](TObject* S) { DoOnCrawlFinish(S); };
}

namespace {
TPoint3D StartPos(const TFloatAnimation* A) { return A ? TPoint3D(0, A->StartValue(), 0) : TPoint3D(); }
TPoint3D EndPos(const TFloatAnimation* A) { return A ? TPoint3D(0, A->StopValue(), 0) : TPoint3D(); }
// Progress is the elapsed fraction of the run: 0.15 of a 0.3 duration gives 0.5. A missing
// animation reports the origin or zero.
float Progress(const TFloatAnimation* A) { return A ? A->CurrentTime() / A->Duration() : 0.0f; }
}  // namespace

TPoint3D TVantrelFirstPersonController::JumpingStartPos() const { return StartPos(FJumpAnim); }
TPoint3D TVantrelFirstPersonController::CrouchingStartPos() const { return StartPos(FCrouchAnim); }
TPoint3D TVantrelFirstPersonController::CrawlingStartPos() const { return StartPos(FCrawlAnim); }
TPoint3D TVantrelFirstPersonController::JumpingEndPos() const { return EndPos(FJumpAnim); }
TPoint3D TVantrelFirstPersonController::CrouchingEndPos() const { return EndPos(FCrouchAnim); }
TPoint3D TVantrelFirstPersonController::CrawlingEndPos() const { return EndPos(FCrawlAnim); }
float TVantrelFirstPersonController::CurrentJumpingTime() const { return Progress(FJumpAnim); }
float TVantrelFirstPersonController::CurrentCrouchingTime() const { return Progress(FCrouchAnim); }
float TVantrelFirstPersonController::CurrentCrawlingTime() const { return Progress(FCrawlAnim); }

// The factors multiply: speed 4 while crouching with a reduction of 0.5 gives 2, and a jump resets
// the result to 4.
float TVantrelFirstPersonController::GetCurrentSpeed() {
  float LSpeed = FSpeed;
  // In state order: a jump (after the postures) moves at the base speed.
  if (FStates.Contains(fpBoost)) LSpeed *= FRunningSpeedBoost;
  if (FStates.Contains(fpCrouching)) LSpeed *= FCrouchingSpeedReduction;
  if (FStates.Contains(fpCrawling)) LSpeed *= FCrawlingSpeedReduction;
  if (FStates.Contains(fpJumping)) LSpeed = FSpeed;
  return LSpeed;
}

// Unlike DoOnJumpFinish, no OnIdle is raised here.
void TVantrelFirstPersonController::AbortJumping() {
  if (!FJumpAnim) return;
  FJumpAnim->Stop();
  FJumpAnim->SetEnabled(false);
  RemoveState(fpJumping);
}

// ---- movement ------------------------------------------------------------------------------------

TControl3D* TVantrelFirstPersonController::MovedControl() {
  // A 3D parent is moved in place of the controller, so the controller travels with it; without
  // one the controller moves itself.
  if (auto* LParent = dynamic_cast<TControl3D*>(Parent())) return LParent;
  return this;
}

void TVantrelFirstPersonController::MoveControl(TControl3D* AControl, const TPoint3D& ADelta) {
  if (!AControl) return;
  // The remaining components are not rescaled: a step of (0.6, 0.8, 0) with Y locked moves only
  // 0.6 along X.
  const TPoint3D LDelta(FLockXAxis ? 0 : ADelta.X, FLockYAxis ? 0 : ADelta.Y, FLockZAxis ? 0 : ADelta.Z);
  AControl->Position()->SetPoint(AControl->Position()->Point() + LDelta);
}

void TVantrelFirstPersonController::TurnControl(TControl3D* AControl, const TPoint3D& ADelta) {
  if (!AControl) return;
  // Only the Y angle is turned; X and Z of the delta are ignored.
  AControl->RotationAngle()->SetY(AControl->RotationAngle()->Y() + ADelta.Y);
}

void TVantrelFirstPersonController::ViewAxes(TPoint3D& AForward, TPoint3D& ALeft) const {
  if (FCamera) {
    AForward = FCamera->AbsoluteDirection();
    ALeft = FCamera->AbsoluteLeft();
  } else {
    // Without a camera the fixed axes are +Z forward and +X left.
    AForward = TPoint3D(0, 0, 1);
    ALeft = TPoint3D(1, 0, 0);
  }
}

void TVantrelFirstPersonController::DoMove(TMoveKind AMove, TVantrelHotKeyItem* AItem, TVantrelInputMode AMode) {
  // A key release only reports idle; no movement happens and fpMoving is not set.
  if (AMode == M::Deactivated) {
    AddState(fpIdle);
    RaiseEvent(OnIdle, fpIdle, M::Activated);
    return;
  }
  const TVantrelCharacterControllerHotKey LKind = GetHotKeyType(AItem);
  // LWatch is declared before LMoving, so it still exists after the scope removes fpMoving and can
  // guard the calls that follow.
  const TFreeWatch LWatch(this);
  TStateScope LMoving(this, fpMoving);
  if (!RaiseEvent(OnHotKey, LKind, AItem, FStates, AMode)) return;
  const float LSpeed = GetCurrentSpeed();
  TPoint3D LForward, LLeft;
  ViewAxes(LForward, LLeft);
  TPoint3D LDirection;
  switch (AMove) {
    case TMoveKind::Forward:
      LDirection = LForward;
      break;
    case TMoveKind::Backward:
      LDirection = -LForward;
      break;
    case TMoveKind::Left:
      // Without a camera, Left moves along +X and Right along -X, while with a camera Left goes
      // against AbsoluteLeft.
      LDirection = FCamera ? -LLeft : TPoint3D(1, 0, 0);
      break;
    case TMoveKind::Right:
      LDirection = FCamera ? LLeft : TPoint3D(-1, 0, 0);
      break;
  }
  // A veto or disabled default behaviour skips movement, trigger points and sound, but the scope
  // still removes fpMoving.
  if (!RaiseEvent(OnMove, LKind, LDirection, LSpeed) || !FUseDefaultBehaviour) return;
  // For sideways keys, rotate-on-sideways wins over move-sideways, and a plain turn is used when
  // neither is set.
  if (FUseDefaultMovement) {
    const bool LSideways = AMove == TMoveKind::Left || AMove == TMoveKind::Right;
    if (!LSideways) {
      MoveControl(MovedControl(), LDirection * LSpeed);
    } else if (FRotateOnSideways) {
      const float LTurn = AMove == TMoveKind::Left ? -FSidewayRotationSpeed : FSidewayRotationSpeed;
      // The result is kept in FRotationDelta, and fpRotateMoving is held only while it is applied.
      FRotationDelta = ComputeRotation(TPointF(LTurn, 0), LSpeed);
      TStateScope LRotating(this, fpRotateMoving);
      ApplyRotation(FRotationDelta);
    } else if (FMoveSideways) {
      MoveControl(MovedControl(), LDirection * LSpeed);
    } else {
      // Without sideways steps the keys turn the character about its vertical axis.
      const float LTurn = AMove == TMoveKind::Left ? -FSidewayRotationSpeed : FSidewayRotationSpeed;
      // The turn is scaled by the current speed: a sideway rotation speed of 2 at speed 3 adds -6
      // to the Y angle for Left and 6 for Right.
      TurnControl(MovedControl(), TPoint3D(0, LTurn * LSpeed, 0));
    }
  }
  if (LWatch.Freed()) return;
  // Trigger points and sound run only while the controller is still alive after the handlers and
  // movement.
  CheckTriggerPoints();
  if (!LWatch.Freed()) DoDispatchSound(LKind, FStates);
}

void TVantrelFirstPersonController::DoOnMoveForward(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                    TVantrelInputMode AMode) {
  DoMove(TMoveKind::Forward, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMoveBackward(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                     TVantrelInputMode AMode) {
  DoMove(TMoveKind::Backward, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMoveLeft(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                 TVantrelInputMode AMode) {
  DoMove(TMoveKind::Left, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMoveRight(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                  TVantrelInputMode AMode) {
  DoMove(TMoveKind::Right, AItem, AMode);
}

// ---- jump and postures ---------------------------------------------------------------------------

void TVantrelFirstPersonController::DoOnJump(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                             TVantrelInputMode AMode) {
  // A jump is refused while one is running or while crouching or crawling, so pressing again
  // mid-air does nothing.
  if (FStates.Contains(fpJumping) || FStates.Contains(fpCrouching) || FStates.Contains(fpCrawling)) return;
  const TVantrelCharacterControllerHotKey LKind = GetHotKeyType(AItem);
  // OnHotKey is shown the state set as it will be with fpJumping, before the state is actually
  // added; a camera is also required.
  if (!RaiseEvent(OnHotKey, LKind, AItem, FStates + TVantrelCharacterControllerStates{fpJumping}, AMode) ||
      !RaiseEvent(OnJump, fpJumping, AMode) || !FUseDefaultBehaviour || !FCamera)
    return;
  AddState(fpJumping);
  // The animation is disabled while it is reconfigured, so a running one is not stepped with
  // half-set values.
  FJumpAnim->SetEnabled(false);
  if (FUseDefaultMovement) {
    TControl3D* LMoved = MovedControl();
    // The animation is moved under the control that walks, so it drives that control's Position.Y.
    if (FJumpAnim->Parent() != LMoved) FJumpAnim->SetParent(LMoved);
    FJumpAnim->SetPropertyName("Position.Y");
    FJumpAnim->SetStartValue(LMoved->Position()->Y());
    // The jump is measured from the current height: at Y = 5 with height 2 and a jumping height of
    // 0.5, the stop value is 4 and AutoReverse returns it to 5.
    FJumpAnim->SetStopValue(FJumpAnim->StartValue() - Height() * FJumpingHeight);
  } else {
    // The animation then drives the TagFloat of its parent: the one who moves the
    // character (the physics character) follows OnMove.
    FJumpAnim->SetPropertyName("TagFloat");
    FJumpAnim->SetStartValue(AbsolutePosition().Y);
    FJumpAnim->SetStopValue(FJumpAnim->StartValue() - Height() * FJumpingHeight);
    FJumpAnim->SetDuration(FJumpingAnimationTime);
    // The mover is told at the start that the character goes in the (0, -1, 0) direction.
    if (!RaiseEvent(OnMove, KeyboardJump, TPoint3D(0, -1, 0), GetCurrentSpeed())) return;
  }
  FJumpAnim->SetEnabled(true);
  // Start is skipped if the animation is already running, so it is not restarted.
  if (!FJumpAnim->Running()) FJumpAnim->Start();
}

void TVantrelFirstPersonController::DoOnJumpProcess(TObject*) {
  // The calls go out only when OnMove has a handler, position adjusting is wanted and default
  // behaviour is on.
  if (!FAdjustJumpingPosition || !FUseDefaultBehaviour || !OnMove) return;
  // The direction follows the Inverse flag: (0, -1, 0) when inverse, (0, 1, 0) otherwise.
  RaiseEvent(OnMove, KeyboardJump, FJumpAnim->Inverse() ? TPoint3D(0, -1, 0) : TPoint3D(0, 1, 0), GetCurrentSpeed());
}

void TVantrelFirstPersonController::DoOnJumpFinish(TObject*) {
  FJumpAnim->Stop();
  FJumpAnim->SetEnabled(false);
  // The jump state is cleared before OnIdle, so idle handlers already see a character that is no
  // longer jumping.
  RemoveState(fpJumping);
  RaiseEvent(OnIdle, fpIdle, M::Activated);
}

void TVantrelFirstPersonController::DoPosture(TVantrelCharacterControllerState AState,
                                              TVantrelCharacterControllerState AOther,
                                              TOnCharacterControllerEvent& AEvent, TFloatAnimation* AAnimation,
                                              float AHeight, TPostureShift& AShift, TVantrelHotKeyItem* AItem,
                                              TVantrelInputMode AMode) {
  // A posture change is refused while boosting, jumping or holding the other posture, so crouching
  // and crawling never overlap.
  if (FStates.Contains(fpBoost) || FStates.Contains(fpJumping) || FStates.Contains(AOther)) return;
  // A release toggles the posture; a press only reports.
  const bool LGoesDown = !FStates.Contains(AState);
  // On release the state flips before any event is raised, so handlers see the new posture; a
  // press leaves the states unchanged.
  if (AMode == M::Deactivated) {
    if (LGoesDown)
      AddState(AState);
    else
      RemoveState(AState);
  }
  const TVantrelCharacterControllerHotKey LKind = GetHotKeyType(AItem);
  // Animation only starts on a release that no handler vetoed.
  if (!RaiseEvent(OnHotKey, LKind, AItem, FStates, AMode) || !RaiseEvent(AEvent, AState, AMode) ||
      !FUseDefaultBehaviour || AMode != M::Deactivated)
    return;
  AAnimation->SetEnabled(false);
  if (LGoesDown) {
    AddState(AState);
    // Going down runs from the current Y scale to AHeight, for example 1 to 0.5; the next release
    // sets Inverse and runs the same animation from 0.5 back to 1.
    AAnimation->SetStartValue(Scale()->Y());
    AAnimation->SetStopValue(AHeight);
    AAnimation->SetInverse(false);
    AShift = TPostureShift();  // measured from the scale it goes down from
  } else {
    AAnimation->SetInverse(true);
  }
  AAnimation->SetEnabled(true);
  if (!AAnimation->Running()) AAnimation->Start();
}

void TVantrelFirstPersonController::DoPostureProcess(TFloatAnimation* AAnimation, bool AAdjust,
                                                     TPostureShift& AShift) {
  if (!AAdjust) return;
  // The controller scales about its centre: the centre goes down by half the height it
  // lost since the posture began, however many steps that took.
  const double LShift = (double(AAnimation->StartValue()) - Scale()->Y()) * Height() / 2;
  TPosition3D* LPosition = MovedControl()->Position();
  // Moved by someone else since the last step: the shift goes on from there. Otherwise it
  // is placed from where it was without the shift, so that standing up returns it exactly.
  if (LPosition->Y() != AShift.Written) AShift.Base = double(LPosition->Y()) - AShift.Shift;
  AShift.Written = float(AShift.Base + LShift);
  // The shift is kept so the next step can subtract it and find the unshifted base again.
  AShift.Shift = LShift;
  LPosition->SetY(AShift.Written);
}

void TVantrelFirstPersonController::DoOnCrouch(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                               TVantrelInputMode AMode) {
  DoPosture(fpCrouching, fpCrawling, OnCrouch, FCrouchAnim, FCrouchingHeight, FCrouchShift, AItem, AMode);
}

void TVantrelFirstPersonController::DoOnCrawl(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                              TVantrelInputMode AMode) {
  DoPosture(fpCrawling, fpCrouching, OnCrawl, FCrawlAnim, FCrawlingHeight, FCrawlShift, AItem, AMode);
}

void TVantrelFirstPersonController::DoOnCrouchProcess(TObject*) {
  DoPostureProcess(FCrouchAnim, FAdjustCrouchingPosition, FCrouchShift);
}
// The posture state was already changed in DoPosture, so finishing only reports the new size.
void TVantrelFirstPersonController::DoOnCrouchFinish(TObject*) { RaiseEvent(OnChangeSize); }
void TVantrelFirstPersonController::DoOnCrawlProcess(TObject*) {
  DoPostureProcess(FCrawlAnim, FAdjustCrawlingPosition, FCrawlShift);
}
void TVantrelFirstPersonController::DoOnCrawlFinish(TObject*) { RaiseEvent(OnChangeSize); }

// The state follows the key, added on press and removed on release, before any event is raised, so
// handlers see the current state.
void TVantrelFirstPersonController::DoHeldPosture(TVantrelCharacterControllerState AState,
                                                  TOnCharacterControllerEvent& AEvent, TVantrelHotKeyItem* AItem,
                                                  TVantrelInputMode AMode, bool AIdleOnRelease) {
  const TVantrelCharacterControllerHotKey LKind = GetHotKeyType(AItem);
  if (AMode == M::Deactivated)
    RemoveState(AState);
  else
    AddState(AState);
  if (!RaiseEvent(OnHotKey, LKind, AItem, FStates, AMode) || !RaiseEvent(AEvent, AState, AMode)) return;
  // Idle is reported only on a release that neither event vetoed.
  if (AIdleOnRelease && AMode == M::Deactivated) RaiseEvent(OnIdle, fpIdle, M::Activated);
}

void TVantrelFirstPersonController::DoOnBoost(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                              TVantrelInputMode AMode) {
  // Boost is refused during a jump or a posture, and so is its release.
  if (FStates.Contains(fpJumping) || FStates.Contains(fpCrouching) || FStates.Contains(fpCrawling)) return;
  DoHeldPosture(fpBoost, OnBoost, AItem, AMode, true);
}
void TVantrelFirstPersonController::DoOnAim(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                            TVantrelInputMode AMode) {
  DoHeldPosture(fpAiming, OnAim, AItem, AMode, true);
}
void TVantrelFirstPersonController::DoOnPush(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                             TVantrelInputMode AMode) {
  DoHeldPosture(fpPushing, OnPush, AItem, AMode, true);
}
void TVantrelFirstPersonController::DoOnPull(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                             TVantrelInputMode AMode) {
  DoHeldPosture(fpPulling, OnPull, AItem, AMode, true);
}

// ---- actions ---------------------------------------------------------------------------------------

void TVantrelFirstPersonController::DoReport(TVantrelCharacterControllerState AState, TVantrelHotKeyItem* AItem,
                                             TVantrelInputMode AMode) {
  const TVantrelCharacterControllerHotKey LKind = GetHotKeyType(AItem);
  // The reported set includes AState, but FStates itself is never changed by a report.
  const TVantrelCharacterControllerStates LStates = FStates + TVantrelCharacterControllerStates{AState};
  switch (AState) {
    case fpNavigation:
      if (RaiseEvent(OnHotKey, LKind, AItem, LStates, AMode)) RaiseEvent(OnNavigate, LKind, AItem, LStates, AMode);
      return;
    case fpClick:
    case fpCustomAction: {
      // Clicks and custom actions whose hot-key type is unknown are dropped without any event.
      if (LKind == UnknownHotKey) return;
      if (!RaiseEvent(OnHotKey, LKind, AItem, LStates, AMode)) return;
      RaiseEvent(AState == fpClick ? OnClick : OnCustomAction, LKind, AItem, LStates, AMode);
      return;
    }
    default: {
      if (!RaiseEvent(OnHotKey, LKind, AItem, LStates, AMode) ||
          !RaiseEvent(AState == fpStart ? OnStart : AState == fpMode ? OnMode : OnBack, AState, AMode))
        return;
      // Start ends the application on any input mode once neither event vetoed it and default
      // behaviour is on.
      if (AState == fpStart && FUseDefaultBehaviour) Application().Terminate();
      return;
    }
  }
}

void TVantrelFirstPersonController::DoOnStart(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                              TVantrelInputMode AMode) {
  DoReport(fpStart, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMode(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                             TVantrelInputMode AMode) {
  DoReport(fpMode, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnBack(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                             TVantrelInputMode AMode) {
  DoReport(fpBack, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMenuUp(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                               TVantrelInputMode AMode) {
  DoReport(fpNavigation, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMenuDown(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                 TVantrelInputMode AMode) {
  DoReport(fpNavigation, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMenuLeft(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                 TVantrelInputMode AMode) {
  DoReport(fpNavigation, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnMenuRight(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                  TVantrelInputMode AMode) {
  DoReport(fpNavigation, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnClick(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                              TVantrelInputMode AMode) {
  DoReport(fpClick, AItem, AMode);
}
void TVantrelFirstPersonController::DoOnCustomAction(TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&,
                                                     TVantrelInputMode AMode) {
  DoReport(fpCustomAction, AItem, AMode);
}

// ---- mouse -------------------------------------------------------------------------------------------

bool TVantrelFirstPersonController::ViewportGeometry(const TPointF& APos, TPointF& ACentre, bool& AAtEdge) const {
  IViewport3D* LViewport = Viewport();
  auto* LControl = LViewport ? dynamic_cast<TControl*>(LViewport->GetObject()) : nullptr;
  // Without a viewport backed by a TControl the caller gets false and does nothing for this event.
  if (!LControl) return false;
  const TPointF LSize(LControl->Width(), LControl->Height());
  const TPointF LHalf = LSize / 2;
  // Window-client pixels are the screen here: the origin needs no conversion.
  const TRectF LRect = LControl->AbsoluteRect();
  ACentre = TPointF(LRect.Left, LRect.Top) + LHalf;
  const TPointF LOffset = APos - ACentre;
  // The edge band is 5% of the size: at width 800 the half-width is 400, and an offset beyond 360
  // in X counts as the edge.
  AAtEdge = std::fabs(LOffset.X) > LHalf.X - 0.05f * LSize.X || std::fabs(LOffset.Y) > LHalf.Y - 0.05f * LSize.Y;
  return true;
}

void TVantrelFirstPersonController::CentreCursor(const TPointF& ACentre) {
  if (!FInputController) return;
  // The centre is rounded to the nearest whole pixel.
  TPoint LPoint(int(std::lround(ACentre.X)), int(std::lround(ACentre.Y)));
  FInputController->SetCursorPos(LPoint);
}

void TVantrelFirstPersonController::DoOnMouseDown(TObject*, TVantrelMouseStates, const TPointF& APos) {
  FLastPos = APos;
  // Clearing FLastMovePos makes the next drag step measure from the viewport centre.
  FLastMovePos = TPointF(0, 0);
  FMouseIsDown = true;
}

void TVantrelFirstPersonController::DoOnMouseUp(TObject*, TVantrelMouseStates, const TPointF& APos) {
  FLastPos = APos;
  FLastMovePos = TPointF(0, 0);
  FMouseIsDown = false;
}

void TVantrelFirstPersonController::DoOnMouseMove(TObject*, TVantrelMouseStates AStates, const TPointF& APos) {
  DoMouseRotation(AStates, APos);
  DoMouseDragMovement(AStates, APos);
}

void TVantrelFirstPersonController::DoMouseRotation(TVantrelMouseStates AStates, const TPointF& APos) {
  // In drag mode, rotation needs the chosen button held; the position is still tracked so that a
  // later press does not turn by a large jump.
  if (FRotationDragMode && !(FMouseIsDown && AStates.Contains(FRotationDragModeButton))) {
    FLastPos = APos;
    return;
  }
  // Any position with both coordinates negative, such as the initial (-1, -1), only records the
  // first real position.
  if (FLastPos.X < 0 && FLastPos.Y < 0) {
    FLastPos = APos;
    return;
  }
  if (!FUseDefaultBehaviour) {
    FLastPos = APos;
    return;
  }
  TPointF LCentre;
  bool LAtEdge = false;
  if (!ViewportGeometry(APos, LCentre, LAtEdge)) return;
  // Near the edge the cursor goes back to the centre and the delta base moves with it, so the next
  // move measures from the centre; no rotation happens on this event.
  if (LAtEdge) {
    FLastPos = LCentre;
    CentreCursor(LCentre);
    return;
  }
  TPointF LDelta = APos - FLastPos;
  // Horizontal mouse motion is dropped unless FMoveSideways is set.
  if (!FMoveSideways) LDelta.X = 0;
  FLastPos = APos;
  if (FRotateAroundCenter) {
    // Here the X delta is added straight to the Y angle and the vertical delta is ignored.
    RotationAngle()->SetY(RotationAngle()->Y() + LDelta.X);
    FRotationDelta = TPointF(0, 0);
  } else {
    FRotationDelta = ComputeRotation(LDelta, FMouseControllerSpeed);
    const TFreeWatch LWatch(this);
    {
      // fpRotating is held only inside this block, so it is gone before trigger points are
      // checked.
      TStateScope LRotating(this, fpRotating);
      ApplyRotation(FRotationDelta);
    }
    if (LWatch.Freed()) return;
  }
  CheckTriggerPoints();
}

void TVantrelFirstPersonController::DoMouseDragMovement(TVantrelMouseStates AStates, const TPointF& APos) {
  // Drag movement needs drag mode, a held mouse and the chosen button.
  if (!FMovementDragMode || !FMouseIsDown || !AStates.Contains(FMovementDragModeButton)) return;
  TPointF LCentre;
  bool LAtEdge = false;
  if (!ViewportGeometry(APos, LCentre, LAtEdge)) return;
  if (LAtEdge) {
    CentreCursor(LCentre);
    return;
  }
  TPointF LDrag = APos - LCentre;
  if (!(FLastMovePos.X == 0 && FLastMovePos.Y == 0))
    LDrag = TPointF(APos.X - FLastMovePos.X, FLastMovePos.Y - APos.Y);
  FLastMovePos = APos;
  if (FInvertMovementDragModeXAxis) LDrag.X = -LDrag.X;
  if (FInvertMovementDragModeYAxis) LDrag.Y = -LDrag.Y;
  // Only the direction is kept; a drag that normalises to almost zero is reported as idle.
  const TPoint3D LFlat = TPoint3D(LDrag.X, 0, LDrag.Y).Normalize();
  if (std::fabs(LFlat.X) <= NoMotion && std::fabs(LFlat.Z) <= NoMotion) {
    AddState(fpIdle);
    RaiseEvent(OnIdle, fpIdle, M::Activated);
    return;
  }
  TPoint3D LForward, LLeft;
  ViewAxes(LForward, LLeft);
  // Drag Y goes along the view forward and drag X along the left axis; the control itself moves
  // only when default movement is off.
  DoAnalogMove(MouseDragMove, (LForward * LDrag.Y + LLeft * LDrag.X).Normalize(), GetCurrentSpeed(),
               !FUseDefaultMovement);
}

void TVantrelFirstPersonController::DoAnalogMove(TVantrelCharacterControllerHotKey AKind, const TPoint3D& ADirection,
                                                 float ASpeed, bool AMove) {
  // OnHotKey gets the item registered for the analogue kind, since no key event carries one.
  TVantrelHotKeyItem* LItem = GetHotKey(AKind);
  const TFreeWatch LWatch(this);
  TStateScope LMoving(this, fpMoving);
  if (!RaiseEvent(OnHotKey, AKind, LItem, FStates, M::Activated) || !RaiseEvent(OnMove, AKind, ADirection, ASpeed))
    return;
  // The control moves only when AMove is set, but trigger points are checked in every case that no
  // handler vetoed.
  if (AMove) MoveControl(MovedControl(), ADirection * ASpeed);
  CheckTriggerPoints();
  if (!LWatch.Freed()) DoDispatchSound(AKind, FStates);
}

// ---- game pad ----------------------------------------------------------------------------------------

void TVantrelFirstPersonController::DoOnGamePadFeedback(TObject*, int64_t AState, TVantrelGamePadButtons,
                                                        const TPointF& APos, uint64_t AFlags) {
  if (!FUseDefaultBehaviour) return;
  if (AState == input_code::GamePadLeftThumb) {
    // Sticks report from a thread of their own: an older poll arriving late is dropped.
    if (FLatestLeftThumbStick > AFlags) return;
    FLatestLeftThumbStick = AFlags;
    if (std::fabs(APos.X) <= NoMotion && std::fabs(APos.Y) <= NoMotion) {
      AddState(fpIdle);
      RaiseEvent(OnIdle, fpIdle, M::Activated);
      return;
    }
    TPoint3D LForward, LLeft;
    ViewAxes(LForward, LLeft);
    // Normalising drops the stick's deflection, so the speed is the current speed times
    // FGamePadThumbstickSpeed times 1.5: 2 times 1 times 1.5 gives 3.
    DoAnalogMove(GamePadMove, (LForward * APos.Y + LLeft * APos.X).Normalize(),
                 GetCurrentSpeed() * FGamePadThumbstickSpeed * 1.5f, FUseDefaultMovement);
  } else if (AState == input_code::GamePadRightThumb) {
    if (FLatestRightThumbStick > AFlags) return;
    FLatestRightThumbStick = AFlags;
    // The stick's Y is flipped, and the speed is ten times FGamePadThumbstickSpeed, for example
    // 0.5 gives 5.
    FRotationDelta = ComputeRotation(TPointF(APos.X, -APos.Y), FGamePadThumbstickSpeed * 10);
    const TFreeWatch LWatch(this);
    {
      TStateScope LRotating(this, fpRotating);
      ApplyRotation(FRotationDelta);
    }
    if (!LWatch.Freed()) CheckTriggerPoints();
  }
}

// Makes the class known to the class registry by its description.
void InitializeFirstPersonController() { RegisterClass(TVantrelFirstPersonController::ClassInfo()); }

// Removes the same description that InitializeFirstPersonController registered.
void FinalizeFirstPersonController() { UnRegisterClass(TVantrelFirstPersonController::ClassInfo()); }

}  // namespace vantrel
