#include "lib/input/physics_character_controller.h"

#include <algorithm>
#include <cmath>

#include "lib/animation/animation.h"
#include "lib/formats/model.h"
#include "lib/input/animation_controller.h"
#include "lib/input/controller_input_character.h"
#include "lib/physics/rigid/body.h"
#include "lib/physics/rigid/contact.h"
#include "lib/physics/rigid/scene.h"
#include "lib/scene/controls.h"
#include "lib/scene/scene_viewport.h"
#include "lib/scene/transform.h"
#include "lib/utils/math.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/messaging.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

using M = TVantrelInputMode;

bool IsJumpKind(TVantrelCharacterControllerHotKey AKind) { return AKind == KeyboardJump || AKind == GamePadJump; }

// The longest time one step covers. A walk (held keys, reset when the character idles)
// covers at most this much of a longer gap, so that it slows down rather than jumps on a
// machine that stalls; a fall after a longer pause starts again with one UpdateTime.
constexpr double CMaxStepTime = 0.5;

// The longest part of a long step when every event steps (UpdateTime 0): a body the walk
// grazes is touched for a few hundredths of a second, and a longer part would push it, or
// not, for the whole part.
constexpr float CPartTime = 0.02f;

// How many parts of at most APartTime a step of AStepTime takes; a step that is a part's
// length but for the clock's rounding is one part. A bound, for a part time made tiny by a
// huge speed.
int32_t StepParts(float AStepTime, float APartTime) {
  constexpr int32_t CMaxParts = 100;
  if (!(APartTime > 0) || AStepTime <= APartTime) return 1;
  return int32_t(std::clamp(std::ceil(AStepTime / APartTime - 1e-3f), 1.0f, float(CMaxParts)));
}

TPoint3D Abs(const TPoint3D& P) { return {std::fabs(P.X), std::fabs(P.Y), std::fabs(P.Z)}; }

// Pushes ABody away from the character: an impulse along the contact normal ANormal
// (towards the character), proportional to the speed, the time and the mass difference.
float PushMassFactor(float AOwnMass, const TRigidBody* ABody) { return std::max(std::fabs(AOwnMass - ABody->Mass()), 0.1f); }

void PushBody(TRigidBody* ABody, float AOwnMass, const TPoint3D& ANormal, float ASpeed, float ATime) {
  ABody->ApplyLinearImpulse(RigidVecFromPoint(-ANormal * ASpeed * PushMassFactor(AOwnMass, ABody) * ATime));
}

// How long PushBody may push a body before it moves away along -ANormal as fast as the walk
// (AWalk) goes into it: a walk never sends a body off faster than it walks. Between two
// steps of the scene the body stays where it is, so a slow frame, cut into many parts,
// would otherwise push a light body once for every part that reaches it.
float TimeToWalkSpeed(const TRigidBody* ABody, float AOwnMass, const TPoint3D& ANormal, float ASpeed,
                      const TPoint3D& AWalk, const TPoint3D& ABodyVelocity) {
  const float LClosing = -((AWalk.X - ABodyVelocity.X) * ANormal.X + (AWalk.Z - ABodyVelocity.Z) * ANormal.Z);
  const float LPerSecond = ASpeed * PushMassFactor(AOwnMass, ABody);
  return LClosing > 0 && LPerSecond > 0 ? LClosing * ABody->Mass() / LPerSecond : 0.0f;
}

// The contact of two colliders at their bodies' places with the least depth: its position,
// its depth and the normal from AOther towards AOwn; false when they do not touch.
struct TTouch {
  TPoint3D Position;
  TPoint3D Normal;
  float Depth = 10000;
};

bool Touch(const TRigidCollider* AOwn, const TRigidCollider* AOther, TTouch& ATouch) {
  TRigidManifold LManifold;
  LManifold.SetPair(AOwn, AOther);
  AOwn->SolveCollision(LManifold, *AOther);
  if (LManifold.ContactCount <= 0) return false;
  ATouch.Normal = -RigidVecToPoint(LManifold.Normal);
  ATouch.Depth = 10000;
  for (int32_t I = 0; I < LManifold.ContactCount; ++I) {
    // The engine keeps the signed separation: the depth is its opposite.
    const float D = -LManifold.Contacts[I].Penetration;
    if (D < ATouch.Depth) {
      ATouch.Depth = D;
      ATouch.Position = RigidVecToPoint(LManifold.Contacts[I].Position);
    }
  }
  return true;
}

// Whether a body whose contact normal (towards the character) is ANormal is more beside
// the character than below or above it.
bool Beside(const TPoint3D& ANormal) { return std::hypot(ANormal.X, ANormal.Z) >= std::fabs(ANormal.Y); }

// How deep the walk AWalked (its way across the ground) took the character into a body it
// now touches ADepth deep, the contact's normal ANormal towards the character: the share of
// the depth that is the walk's own, not the fall's or the body's.
float WalkedInto(const TPoint3D& AWalked, const TPoint3D& ANormal, float ADepth) {
  return std::clamp(-(AWalked.X * ANormal.X + AWalked.Z * ANormal.Z), 0.0f, std::max(ADepth, 0.0f));
}

// Keeps a walk from AFrom to ATarget from going into a body it touches at AFrom, ADepth
// deep (the contact's normal ANormal towards the character). Beside the character, the
// walk goes no deeper, and ends AWalkedIn less deep: the depth the walk before took it in,
// so that it ends where the two touch, and never moves away further than it came. A body
// more below or above the character than beside it holds it up or down, not back: the walk
// goes no deeper into it than ATolerance. Nothing keeps it from a body straight below or
// above it.
void KeepWalkOutOf(const TPoint3D& AFrom, TPoint3D& ATarget, const TPoint3D& ANormal, float ADepth, float AWalkedIn,
                   float ATolerance) {
  const float LLevel = std::hypot(ANormal.X, ANormal.Z);
  if (LLevel < 1e-3f) return;
  const TPoint3D LAway(ANormal.X / LLevel, 0, ANormal.Z / LLevel);
  const float LInto = -((ATarget.X - AFrom.X) * LAway.X + (ATarget.Z - AFrom.Z) * LAway.Z);
  const float LMaxInto = Beside(ANormal) ? -AWalkedIn / LLevel : std::max(0.0f, ATolerance - ADepth) / LLevel;
  if (LInto > LMaxInto) {
    ATarget.X += LAway.X * (LInto - LMaxInto);
    ATarget.Z += LAway.Z * (LInto - LMaxInto);
  }
}

// How long a walk of AMove per second spent pushing a body it went AWalkedIn deep into
// (its contact normal ANormal).
float TimeInside(const TPoint3D& AMove, const TPoint3D& ANormal, float AWalkedIn) {
  const float LRate = -(AMove.X * ANormal.X + AMove.Z * ANormal.Z);
  return LRate > 0 ? AWalkedIn / LRate : 0.0f;
}

// Of the next ATime, how long a walk of AMove per second keeps touching a body ADepth deep
// in it (its contact normal ANormal towards the character) that moves by ABodyVelocity per
// second. Along the normal the walk closes on the body at the rate it goes into it less
// the rate the body goes away: while it closes, it keeps touching; else only until the
// depth is gone. A walk that grazes a body thus pushes it no longer than it touches it.
float TimeTouching(const TPoint3D& AMove, const TPoint3D& ABodyVelocity, const TPoint3D& ANormal, float ADepth,
                   float ATime) {
  const float LClosing = (ABodyVelocity.X - AMove.X) * ANormal.X + (ABodyVelocity.Z - AMove.Z) * ANormal.Z;
  if (LClosing >= 0) return ATime;
  return std::min(ATime, std::max(ADepth, 0.0f) / -LClosing);
}

// The way across the ground from AFrom to ATo.
TPoint3D Across(const TPoint3D& AFrom, const TPoint3D& ATo) { return {ATo.X - AFrom.X, 0, ATo.Z - AFrom.Z}; }

// Holds the physics lock for a scope.
class TPhysicsLock {
 public:
  explicit TPhysicsLock(TVantrelPhysicsSystem* ASystem) : FSystem(ASystem) { FSystem->Block(); }
  ~TPhysicsLock() { FSystem->Unblock(); }
  TPhysicsLock(const TPhysicsLock&) = delete;
  TPhysicsLock& operator=(const TPhysicsLock&) = delete;

 private:
  TVantrelPhysicsSystem* FSystem;
};

}  // namespace

TClass TVantrelPhysicsCharacterController::ClassInfo() {
  using C = TVantrelPhysicsCharacterController;
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelPhysicsCharacterController", "Vantrel.PhysicsCharacterController",
                       TDummy::ClassInfo())
          .Property("Model", &C::Model, &C::SetModel)
          .Property("AnimationController", &C::AnimationController, &C::SetAnimationController)
          .Property("Controller", &C::Controller, &C::SetController)
          .Property("Physics", &C::Physics, &C::SetPhysics)
          .Property("UseRayCasting", &C::UseRayCasting, &C::SetUseRayCasting)
          .Default(true)
          .Property("UpdateTime", &C::UpdateTime, &C::SetUpdateTime)
          .Property("GravityScale", &C::GravityScale, &C::SetGravityScale)
          .Property("Slop", &C::Slop, &C::SetSlop)
          .Property("RayOffset", &C::RayOffset, &C::SetRayOffset)
          .Event("OnUpdate", &C::OnUpdate)
          .Build();
  return LInfo;
}

void TVantrelPhysicsCharacterController::AfterConstruction() {
  TDummy::AfterConstruction();
  SetSize(1.5f, 10, 1.5f);
  UpdateCapsulePrefab();
  FModelLoadedId = TMessageManager::DefaultManager().SubscribeToMessage<TVantrelModelLoadedMessage>(
      [this](const TObject* ASender, const TMessageBase&) {
        if (ASender == FModel) TakeCharacterHeight();
      });
}

void TVantrelPhysicsCharacterController::BeforeDestruction() {
  TMessageManager::DefaultManager().Unsubscribe<TVantrelModelLoadedMessage>(FModelLoadedId);
  FDestroying = true;
  UnbindControllerEvents();
  // A character that is gone leaves no capsule standing in the scene.
  if (FPhysics) ReleaseAndRemoveBody();
  TThread::RemoveQueuedEvents(this);
  TDummy::BeforeDestruction();
}

TVantrelPhysicsCharacterController::~TVantrelPhysicsCharacterController() = default;

// ---- links and settings ----------------------------------------------------------------------------

void TVantrelPhysicsCharacterController::SetModel(TVantrelModel* AValue) {
  FModel = AValue;
  if (AValue) AValue->FreeNotification(this);
  FModified = true;
  TakeCharacterHeight();
}

void TVantrelPhysicsCharacterController::TakeCharacterHeight() {
  if (FController && FModel) FController->SetCharacterHeight(FModel->GetAbsoluteBoundingBox().Height());
}

void TVantrelPhysicsCharacterController::SetAdjustPositions() {
  if (!FController) return;
  FController->SetAdjustCrouchingPosition(!FUseRayCasting);
  FController->SetAdjustCrawlingPosition(!FUseRayCasting);
}

void TVantrelPhysicsCharacterController::SetController(TVantrelCharacterController* AValue) {
  if (FController != AValue) UnbindControllerEvents();
  FController = AValue;
  FHasController = AValue != nullptr;
  if (!AValue) return;
  AValue->FreeNotification(this);
  SetAdjustPositions();
  FModified = true;
  BindControllerEvents();
  TakeCharacterHeight();
}

void TVantrelPhysicsCharacterController::SetAnimationController(TVantrelAnimationController* AValue) {
  FAnimationController = AValue;
  if (AValue) AValue->FreeNotification(this);
  FModified = true;
}

void TVantrelPhysicsCharacterController::SetPhysics(TVantrelPhysicsSystem* AValue) {
  if (AValue == FPhysics) return;
  // The capsule belongs to the scene it was made in.
  if (FPhysics && !FPhysics->IsDestroying()) {
    ReleaseAndRemoveBody();
  } else if (FPhysics) {
    SetTagObject(nullptr);
  }
  FPhysics = AValue;
  if (AValue) AValue->FreeNotification(this);
  FBuiltHeight = -1;
  FModified = true;
}

void TVantrelPhysicsCharacterController::SetUseRayCasting(bool AValue) {
  FUseRayCasting = AValue;
  SetAdjustPositions();
  UpdateCapsulePrefab();
}

void TVantrelPhysicsCharacterController::SetGravityScale(float AValue) {
  FGravityScale = AValue;
  UpdateCapsulePrefab();
}

void TVantrelPhysicsCharacterController::SetSlop(float AValue) { FSlop = ClampSingle(AValue, 0, 100); }

void TVantrelPhysicsCharacterController::Notification(TComponent* AComponent, TOperation AOperation) {
  TDummy::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  if (AComponent == FModel) SetModel(nullptr);
  if (AComponent == FAnimationController) SetAnimationController(nullptr);
  if (AComponent == FController) SetController(nullptr);
  if (AComponent == FPhysics) SetPhysics(nullptr);
}

void TVantrelPhysicsCharacterController::DefineProperties(TFiler& AFiler) {
  TDummy::DefineProperties(AFiler);
  AFiler.DefineProperty(
      "RayDirection", [this](TReader& AReader) { ReadPoint3DField(AReader, FRayDirection); },
      [this](TWriter& AWriter) { WritePoint3DField(AWriter, FRayDirection); }, !(FRayDirection == TPoint3D(0, 1, 0)));
}

IVantrelSceneViewport* TVantrelPhysicsCharacterController::VantrelViewport() const {
  IViewport3D* LViewport = Viewport();
  return LViewport ? dynamic_cast<IVantrelSceneViewport*>(LViewport->GetObject()) : nullptr;
}

// The physics thread may remove the capsule (a contact handler there, say), which clears
// the slot under the physics lock: the slot is read under it too.
TRigidBody* TVantrelPhysicsCharacterController::Body() const {
  if (!FPhysics) return dynamic_cast<TRigidBody*>(TagObject());
  TPhysicsLock LLock(FPhysics);
  return dynamic_cast<TRigidBody*>(TagObject());
}

// ---- the capsule --------------------------------------------------------------------------------------

void TVantrelPhysicsCharacterController::UpdateCapsulePrefab() {
  FCapsulePrefab = TVantrelColliderSettings::Create(FUseRayCasting ? eKinematicBody : eDynamicBody);
  FCapsulePrefab.AllowSleep = !FUseRayCasting;
  FCapsulePrefab.LockRotAxisX = FCapsulePrefab.LockRotAxisY = FCapsulePrefab.LockRotAxisZ = true;
  FCapsulePrefab.Data.Density = 0.01f;
  FCapsulePrefab.Data.Restitution = 0;
  FCapsulePrefab.LinearDamping = FGravityScale / 10;
  FCapsulePrefab.AngularDamping = FGravityScale;
  FPrefabChanged = true;
  FModified = true;
}

void TVantrelPhysicsCharacterController::Render() {
  if (FModified) RebuildCapsuleBody();
  TDummy::Render();
}

void TVantrelPhysicsCharacterController::Resize3D() {
  TDummy::Resize3D();
  FModified = true;
}

void TVantrelPhysicsCharacterController::ReleaseAndRemoveBody() {
  // Under the lock from the read of the body to its removal: the simulation thread may
  // remove it meanwhile otherwise.
  TPhysicsLock LLock(FPhysics);
  if (Body()) {
    ReleaseBody();
    FPhysics->RemoveCollider(this);
  } else {
    SetTagObject(nullptr);
  }
}

void TVantrelPhysicsCharacterController::ReleaseBody() {
  if (!FPhysics) return;
  TPhysicsLock LLock(FPhysics);
  TRigidBody* LBody = Body();
  if (!LBody) return;
  std::lock_guard LBodyLock(LBody->Lock());
  LBody->OnSleep = nullptr;
  LBody->OnWakeup = nullptr;
  if (FUseRayCasting) LBody->OnUpdate = nullptr;
}

void TVantrelPhysicsCharacterController::RebuildCapsuleBody() {
  if (!FPhysics || !FController) return;
  float LHeight = Height();
  if (FController->States().Contains(fpCrouching))
    LHeight *= FController->CrouchingHeight();
  else if (FController->States().Contains(fpCrawling))
    LHeight *= FController->CrawlingHeight();
  // A body of that height and settings stays (and the test repeats at the next rendering,
  // FModified staying set).
  if (Body() && FBuiltHeight == LHeight && !FPrefabChanged) return;
  TPhysicsLock LLock(FPhysics);
  ReleaseBody();
  FPhysics->RemoveCollider(this);
  FPhysics->AddCapsuleCollider(this, FCapsulePrefab, Width(), LHeight);
  TRigidBody* LBody = Body();
  if (!LBody) return;
  FBuiltHeight = LHeight;
  FPrefabChanged = false;
  LBody->SetGravityScale(FGravityScale);
  FSleepHandler = TSleepHandler::Sleep;
  {
    std::lock_guard LBodyLock(LBody->Lock());
    LBody->OnSleep = [this](void*) {
      if (FDestroying) return;
      switch (FSleepHandler.load()) {
        case TSleepHandler::Sleep:
          // Ray casting keeps the handler until the character has stood on something.
          if (!FUseRayCasting) FUnlocked = true;
          if (!FUseRayCasting || FUnlocked) FSleepHandler = TSleepHandler::None;
          break;
        case TSleepHandler::Wakeup:
          // Once woken, going to sleep again runs the wake-up handler.
          if (!FHasController) DoPerformSynchronizedRayCastUpdate();
          break;
        case TSleepHandler::None:
          break;
      }
    };
    if (FUseRayCasting) {
      // The component places itself and pushes its pose to the body, never the reverse.
      LBody->OnWakeup = [this](void*) {
        if (FDestroying) return;
        FSleepHandler = TSleepHandler::Wakeup;
        if (!FHasController) DoPerformSynchronizedRayCastUpdate();
      };
      LBody->OnUpdate = [this](void*, const TRigidCollider*) {
        if (FDestroying || !FHasController) return;
        DoPerformSynchronizedRayCastUpdate();
      };
    }
  }
  FModified = false;
}

void TVantrelPhysicsCharacterController::DoPerformSynchronizedRayCastUpdate() {
  if (FDestroying || !FUseRayCasting) return;
  // One update waiting is enough: the next one reads the scene as it is then.
  if (FUpdatePending.exchange(true)) return;
  TThread::Queue(this, [this] {
    FUpdatePending = false;
    if (FDestroying) return;
    // Between key presses the character falls and lands; a jump moves it itself.
    if (FController && FController->States().Contains(fpJumping)) return;
    TPoint3D LGravity(0, 9.81f, 0);
    float LSpeed = 1.0f;
    if (FPhysics) {
      LGravity = RigidVecToPoint(FPhysics->Engine()->Gravity());
      if (FController) LSpeed = FController->GetCurrentSpeed();
    }
    DoOnMove(this, UnknownHotKey, LGravity, LSpeed);
  });
}

// ---- the character controller's events --------------------------------------------------------------

void TVantrelPhysicsCharacterController::BindControllerEvents() {
  BindCharacterHandler(FController->OnIdle, this,
                       [this](TObject* S, TVantrelCharacterControllerState AState, M AMode) { DoOnIdle(S, AState, AMode); });
  BindCharacterHandler(FController->OnHotKey, this,
                       [this](TObject* S, TVantrelCharacterControllerHotKey K, TVantrelHotKeyItem* H,
                              TVantrelCharacterControllerStates St, M AMode) { DoOnHotKey(S, K, H, St, AMode); });
  BindCharacterHandler(FController->OnRotate, this,
                       [this](TObject* S, const TQuaternion3D& C, const TQuaternion3D& N, const TPointF& D) {
                         DoOnRotate(S, C, N, D);
                       });
  BindCharacterHandler(FController->OnMove, this,
                       [this](TObject* S, TVantrelCharacterControllerHotKey K, const TPoint3D& D, float ASpeed) {
                         DoOnMove(S, K, D, ASpeed);
                       });
  BindCharacterHandler(FController->OnChangeSize, this, [this](TObject* S) { DoOnChangeSize(S); });
}

void TVantrelPhysicsCharacterController::UnbindControllerEvents() {
  if (!FController || FController->IsDestroying()) return;
  UnbindCharacterHandler(FController->OnIdle, this);
  UnbindCharacterHandler(FController->OnHotKey, this);
  UnbindCharacterHandler(FController->OnRotate, this);
  UnbindCharacterHandler(FController->OnMove, this);
  UnbindCharacterHandler(FController->OnChangeSize, this);
}

template <class F>
void TVantrelPhysicsCharacterController::InUpdateBracket(F ABody) {
  IVantrelSceneViewport* LViewport = VantrelViewport();
  if (!LViewport) return;
  LViewport->BeginUpdate();
  bool LRepaint = false;
  try {
    LRepaint = ABody();
  } catch (...) {
    LViewport->EndUpdateWithoutInvalidate();
    RaiseEvent(OnUpdate);
    throw;
  }
  if (LRepaint)
    LViewport->EndUpdate();
  else
    LViewport->EndUpdateWithoutInvalidate();
  RaiseEvent(OnUpdate);
}

void TVantrelPhysicsCharacterController::DoOnHotKey(TObject*, TVantrelCharacterControllerHotKey AKind,
                                                    TVantrelHotKeyItem*, TVantrelCharacterControllerStates AStates,
                                                    TVantrelInputMode) {
  // A jump that begins is announced first: its rise is measured from here.
  if (IsJumpKind(AKind)) ForgetJump();
  InUpdateBracket([&] {
    if (FModel && FAnimationController) FAnimationController->DispatchInput(AKind, AStates);
    return false;
  });
}

void TVantrelPhysicsCharacterController::DoOnIdle(TObject*, TVantrelCharacterControllerState, TVantrelInputMode) {
  // The walk stops: the next one begins with one step's way.
  FLastWalkTick = -1;
  InUpdateBracket([&] {
    if (FUnlocked && FPhysics) {
      TPhysicsLock LLock(FPhysics);
      if (TRigidBody* LBody = Body()) LBody->SetToSleep(false);
    }
    if (FController && FModel && FAnimationController)
      FAnimationController->DispatchInput(UnknownHotKey, FController->States());
    return TVantrelAnimationManager::ForceStep(FUpdateTime);
  });
}

void TVantrelPhysicsCharacterController::DoOnRotate(TObject*, const TQuaternion3D& ACurrentRotation,
                                                    const TQuaternion3D&, const TPointF& ADelta) {
  InUpdateBracket([&] {
    if (!FModel || !FController) return false;
    // The model is turned upright (its roll) and towards the view's heading.
    SetRotationQuaternion(FModel, CharacterLookQuaternion(ADelta.X, 0, 180));
    if (FUseRayCasting && FController->States().Contains(fpMoving)) {
      TPoint3D v = FController->Camera() ? FController->Camera()->AbsoluteDirection() : TPoint3D(0, 0, 1);
      v = v * TMatrix3D(ACurrentRotation);
      v.Y = 0;
      bool LMoved = false;
      DoOnMoveByRayCast(UnknownHotKey, v.Normalize(), FController->GetCurrentSpeed(), LMoved);
    }
    return TVantrelAnimationManager::ForceStep(FUpdateTime);
  });
}

void TVantrelPhysicsCharacterController::DoOnMove(TObject*, TVantrelCharacterControllerHotKey AKind,
                                                  const TPoint3D& ADir, float ACurrentSpeed) {
  InUpdateBracket([&] {
    if (!FController || !FPhysics) return false;
    // The body found stays while the move uses it.
    TPhysicsLock LLock(FPhysics);
    if (!FPhysics->Active() || !Body()) return false;
    bool LMoved = false;
    if (FUseRayCasting)
      DoOnMoveByRayCast(AKind, ADir, ACurrentSpeed, LMoved);
    else
      DoOnMoveByPhysics(AKind, ADir, ACurrentSpeed, LMoved);
    return LMoved;
  });
}

void TVantrelPhysicsCharacterController::DoOnChangeSize(TObject*) {
  InUpdateBracket([&] {
    // The capsule follows the posture at the next rendering.
    if (FController) FModified = true;
    return false;
  });
}

TPoint3D TVantrelPhysicsCharacterController::ApplyAxisLocks(const TPoint3D& AValue) const {
  if (!FController) return AValue;
  return {FController->LockXAxis() ? 0 : AValue.X, FController->LockYAxis() ? 0 : AValue.Y,
          FController->LockZAxis() ? 0 : AValue.Z};
}

// ---- moving -----------------------------------------------------------------------------------------

float TVantrelPhysicsCharacterController::Tolerance() const {
  // Without a tolerance a walk could go up no slanted body below the character at all.
  return FSlop > 0 ? std::min(FSlop, Width() / 2) : Width() / 2;
}

float TVantrelPhysicsCharacterController::StepTime(double& ALast, double ANow, bool AContinued) const {
  const double LElapsed = ANow - ALast;
  const double LMax = std::max(CMaxStepTime, 2.0 * FUpdateTime);
  const bool LFresh = ALast < 0 || LElapsed < 0;
  ALast = ANow;
  if (LFresh || (LElapsed > LMax && !AContinued)) return FUpdateTime;
  return float(std::min(LElapsed, LMax));
}

float TVantrelPhysicsCharacterController::JumpRise() {
  // The character rises at the jump's height times the share of the jump's time gone (per
  // second), through the jump animation's time: its way up is the area under that share,
  // whatever the steps the animation took. The share grows to 1 and falls back to 0; the
  // area is f^2/2 of the animation's time while it grows, then 1 - f^2/2 of it.
  // The jump is announced before its animation starts again: what the animation shows
  // then is the last jump's end (the top, after an abort), not this jump's progress.
  if (FJump.Announced) {
    FJump.Announced = false;
    return 0;
  }
  const double LFraction = std::clamp(double(FController->CurrentJumpingTime()), 0.0, 1.0);
  if (LFraction < FJump.Fraction) FJump.Falling = true;
  FJump.Fraction = float(LFraction);
  const double LShare = LFraction * LFraction / 2;
  const double LArea = double(FController->JumpingAnimationTime()) * (FJump.Falling ? 1 - LShare : LShare);
  const double LHeight = double(FController->JumpingStartPos().Y) - FController->JumpingEndPos().Y;
  const double LRise = LHeight * (LArea - FJump.Area);
  FJump.Area = LArea;
  return float(LRise);
}

void TVantrelPhysicsCharacterController::DoOnMoveByRayCast(TVantrelCharacterControllerHotKey AKind,
                                                           const TPoint3D& ADir, float ACurrentSpeed, bool& AMoved) {
  if (!FPhysics || !FController) return;
  // The body found stays while the move uses it.
  TPhysicsLock LLock(FPhysics);
  TRigidBody* LBody = Body();
  if (!LBody) return;
  TPoint3D LAbsPos = AbsolutePosition();
  const TPoint3D LUp = -RigidVecToPoint(FPhysics->Engine()->Gravity()).Normalize();
  if (IsJumpKind(AKind)) {
    SetAbsolutePosition(LAbsPos + LUp * JumpRise());
    FPhysics->RemoteMeshTransform(this);
    LBody->SetToAwake();
    return;
  }
  AMoved = TVantrelAnimationManager::ForceStep(FUpdateTime);
  if (!AMoved) return;
  // Falling covers the time since the last step of any kind, walking the time since the
  // last step that walked: each the same way in a second at any rate of events.
  const double LNow = TAnimationTimer::GetTick();
  const float LStepTime = StepTime(FLastStepTick, LNow, false);
  const bool LMoving = FController->States().Contains(fpMoving);
  const float LWalkTime = LMoving ? StepTime(FLastWalkTick, LNow, true) : LStepTime;
  const TPoint3D LMove = ApplyAxisLocks(ADir * ACurrentSpeed);
  const bool LJumping = FController->States().Contains(fpJumping);
  // The contacts are found where a step begins, so a long step (a slow frame) is taken in
  // parts no longer than UpdateTime (CPartTime when every event steps), nor than half the
  // capsule's radius of way, each searching its own contacts: a body in the way stops and
  // is pushed as at short steps.
  const float LSpeed = std::max(ACurrentSpeed, std::hypot(LMove.X, LMove.Z));
  float LPartTime = FUpdateTime > 0 ? FUpdateTime : CPartTime;
  if (LSpeed * LPartTime > Width() / 2) LPartTime = Width() / 2 / LSpeed;
  const int32_t LParts = StepParts(std::max(LStepTime, LWalkTime), LPartTime);
  bool LFound = false;
  // Before the first part the walk went nowhere: the last step left it outside.
  TPoint3D LWalked;
  for (int32_t I = 0; I < LParts; ++I)
    LFound = MoveByRayCastPart(LMove, ACurrentSpeed, LStepTime / float(LParts), LWalkTime / float(LParts), LMoving,
                               LJumping, LWalked);
  // The last part's end is searched too, for the bodies it pushes.
  if (LMoving && !LJumping) LeaveBodiesWalkedInto(LMove, ACurrentSpeed, LWalked);
  FUnlocked = LFound;
  // Placing the body wakes it: a grounded body is put to sleep after.
  if (LFound)
    LBody->SetToSleep(true);
  else
    LBody->SetToAwake();
}

bool TVantrelPhysicsCharacterController::MoveByRayCastPart(const TPoint3D& AMove, float ACurrentSpeed,
                                                           float AStepTime, float AWalkTime, bool AMoving,
                                                           bool AJumping, TPoint3D& AWalked) {
  TPoint3D LAbsPos = AbsolutePosition();
  const TPoint3D LStart = LAbsPos;
  // A jump's rise comes with the jump animation's own steps. Its walk comes before its
  // contacts are searched.
  if (AJumping) {
    LAbsPos = LAbsPos + AMove * AWalkTime;
    AWalked = Across(LStart, LAbsPos);
  }
  TPoint3D LTarget = LAbsPos;
  TBodyPositionRequest LRequest;
  LRequest.Dir = AMove;
  LRequest.Body = Body();
  if (AMoving) LRequest.Walked = &AWalked;
  const bool LFound = RequestBodyPosition(LRequest, LAbsPos, ACurrentSpeed, AStepTime);
  if (LFound) {
    LTarget.X += LRequest.Dir.X * AWalkTime;
    LTarget.Z += LRequest.Dir.Z * AWalkTime;
    LTarget.Y = LRequest.ContactPoint.Y - Height() / 2;
  } else if (!AJumping) {
    LTarget = LTarget + RigidVecToPoint(FPhysics->Engine()->Gravity()) * FGravityScale * AStepTime;
    if (AMoving) LTarget = LTarget + LRequest.Dir * AWalkTime;
    // Never below the ground the ray found (greater Y is lower).
    if (LTarget.Y > LRequest.GroundPoint.Y) LTarget.Y = LRequest.GroundPoint.Y;
  }
  AWalked = Across(LStart, MoveKeptOut(LRequest, LAbsPos, LTarget));
  return LFound;
}

void TVantrelPhysicsCharacterController::LeaveBodiesWalkedInto(const TPoint3D& AMove, float ACurrentSpeed,
                                                               const TPoint3D& AWalked) {
  TBodyPositionRequest LRequest;
  LRequest.Dir = AMove;
  LRequest.Body = Body();
  LRequest.Walked = &AWalked;
  LRequest.PushedOnly = true;
  const TPoint3D LAt = AbsolutePosition();
  RequestBodyPosition(LRequest, LAt, ACurrentSpeed, 0);
  MoveKeptOut(LRequest, LAt, LAt);
}

TPoint3D TVantrelPhysicsCharacterController::MoveKeptOut(const TBodyPositionRequest& ARequest, const TPoint3D& AFrom,
                                                     TPoint3D ATarget) {
  // A body the character pushes gives way by the push, not by the character walking into
  // it: a walk ends where the two touch. Inside it, the scene's solver would push it as
  // well, by the depth at each of its steps, that is by how often the character steps.
  for (const TBodyPositionRequest::TPushedContact& C : ARequest.PushedContacts)
    KeepWalkOutOf(AFrom, ATarget, C.Normal, C.Depth, C.WalkedIn, Tolerance());
  SetAbsolutePosition(ATarget);
  FPhysics->RemoteMeshTransform(this);
  return ATarget;
}

bool TVantrelPhysicsCharacterController::RequestBodyPosition(TBodyPositionRequest& ARequest, const TPoint3D& AAbsPos,
                                                             float ACurrentSpeed, float ATime) {
  const TPoint3D LRayDir = (FRayDirection + TPoint3D(0.0001f, 0, 0.0001f)).Normalize();
  const TPoint3D LNormDir = Abs(FRayDirection);
  const TPoint3D LFoot = AAbsPos + LNormDir * (Height() / 2);
  const TPoint3D LPreDir = ARequest.Dir;
  ARequest.Dir = TPoint3D();
  ARequest.Count = 0;
  const TRigidCollider* LOwn = ARequest.Body ? ARequest.Body->GetFirstCollider() : nullptr;
  const float LOwnMass = ARequest.Body ? ARequest.Body->Mass() : 0;
  const TClass LControlClass = TControl3D::ClassInfo();
  auto LVisit = [&](TRigidBody* ABody, void* AUserData, void*&) {
    const TRigidCollider* LOther = ABody->GetFirstCollider();
    const auto* LType = dynamic_cast<const TClassInfo*>(ABody->UserDataType());
    if (!LOwn || !LOther || ABody == ARequest.Body || !AUserData || !LType || !LType->InheritsFrom(LControlClass))
      return;
    if (ARequest.PushedOnly && ABody->HasFlag(eStatic)) return;
    // The ground ray.
    if (TRigidRaycastData LRay; !ARequest.PushedOnly) {
      LRay.Set(RigidVecFromPoint(AAbsPos), RigidVecFromPoint(LRayDir), 10000);
      if (LOther->Raycast(ABody->GetTransform(), &LRay)) {
        const TPoint3D P = RigidVecToPoint(LRay.GetImpactPoint());
        const float D = P.Distance(AAbsPos);
        if (D < ARequest.GroundDistance) {
          ARequest.GroundPoint = P - LNormDir * (Height() / 2);
          ARequest.GroundDistance = D;
        }
      }
    }
    // The contact, with the normal taken from the other body towards the character.
    TTouch LTouch;
    if (!Touch(LOwn, LOther, LTouch)) return;
    const TPoint3D LNormal = LTouch.Normal;
    const float LDepth = LTouch.Depth;
    const TPoint3D LContact = LTouch.Position;
    if (LDepth > ARequest.ContactDistance) return;
    auto LPlace = [&](const TPoint3D& APoint, const TPoint3D& ADir) {
      ARequest.HitBody = ABody;
      ARequest.HitControl = static_cast<TControl3D*>(AUserData);
      ARequest.ContactPoint = APoint;
      ARequest.Dir = ADir;
      ARequest.Count = 1;
      ARequest.ContactDistance = LDepth;
      ARequest.Found = true;
    };
    // A body beside a walking character that the walk goes into, and so pushes, does not
    // send it off along the contact's normal: the walk stands where they touch
    // (MoveKeptOut), else it would go back and forth against the body, touching and pushing
    // it in every other part, as many times as its steps have parts. Walking away from it
    // or along it, the character is placed by it as by any other.
    const bool LWalking = ARequest.Walked != nullptr;
    const bool LWalksInto = LWalking && !ABody->HasFlag(eStatic) && Beside(LNormal) && (
                            LPreDir.X * LNormal.X + LPreDir.Z * LNormal.Z < 0);
    if (!ARequest.PushedOnly && !LWalksInto) {
      if (LContact.Distance(LFoot) < FSlop)
        LPlace(LContact, FRayDirection.DotProduct(LNormal) > 0 ? LNormal * ACurrentSpeed : LPreDir);
      else if (LDepth < FSlop)
        LPlace(LFoot, LNormal * ACurrentSpeed);
    }
    if (ABody->HasFlag(eStatic)) {
      ARequest.HitStatic = true;
    } else {
      // Pushed for the time ahead, and for the time the walk before spent inside it: it
      // went into the body unknowing, the contacts being searched where it began.
      const float LWalkedIn = LWalking ? WalkedInto(*ARequest.Walked, LNormal, LDepth) : 0;
      ARequest.Pushed = true;
      ARequest.PushedContacts.push_back({ABody, LNormal, LDepth, LWalkedIn});
      const TPoint3D LBodyVelocity = RigidVecToPoint(ABody->LinearVelocity());
      if (const float LTime = TimeTouching(LPreDir, LBodyVelocity, LNormal, LDepth, ATime) +
                              TimeInside(LPreDir, LNormal, LWalkedIn);
          LTime > 0)
        PushBody(ABody, LOwnMass, LNormal, ACurrentSpeed,
                 std::min(LTime, TimeToWalkSpeed(ABody, LOwnMass, LNormal, ACurrentSpeed, LPreDir, LBodyVelocity)));
    }
  };
  {
    TPhysicsLock LLock(FPhysics);
    FPhysics->Engine()->EnumerateBodies(&ARequest, LVisit);
  }
  ARequest.Dir = ARequest.Count > 0 ? ARequest.Dir * (1.0f / float(ARequest.Count)) : LPreDir;
  return ARequest.Found;
}

void TVantrelPhysicsCharacterController::DoOnMoveByPhysics(TVantrelCharacterControllerHotKey AKind,
                                                           const TPoint3D& ADir, float ACurrentSpeed, bool& AMoved) {
  if (IsJumpKind(AKind)) {
    FPhysics->RemoteBodyForce(this, ApplyAxisLocks(TPoint3D(0, -1, 0) * ACurrentSpeed), false);
    return;
  }
  AMoved = TVantrelAnimationManager::ForceStep(FUpdateTime);
  if (!AMoved) return;
  const TPoint3D v = ApplyAxisLocks(ADir * ACurrentSpeed);
  switch (AKind) {
    case KeyboardMoveForward:
    case KeyboardMoveBackward:
    case KeyboardMoveLeft:
    case KeyboardMoveRight:
      if (FController && !FController->MoveSideways())
        FPhysics->RemoteBodyAngularVelocity(this, TPoint3D(0, AKind == KeyboardMoveLeft ? -1.0f : 1.0f, 0));
      else
        FPhysics->RemoteBodyVelocity(this, v, true);
      break;
    case GamePadMove:
    case GamePadMoveForward:
    case GamePadMoveBackward:
    case GamePadMoveLeft:
    case GamePadMoveRight:
      FPhysics->RemoteBodyVelocity(this, v, true);
      break;
    default:
      break;
  }
}

void InitializePhysicsCharacterController() { RegisterClass(TVantrelPhysicsCharacterController::ClassInfo()); }

void FinalizePhysicsCharacterController() { UnRegisterClass(TVantrelPhysicsCharacterController::ClassInfo()); }

}  // namespace vantrel
