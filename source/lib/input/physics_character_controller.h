// The physics character controller: a dummy holding a character's model and its
// character controller (with the camera below that) that stands the character in the
// physics scene as a capsule. It takes over the character controller's idle, move,
// rotate, hot-key and size events, hands every hot key and state set to the animation
// transition controller, and moves itself (and everything below it): by default by
// casting rays and testing contacts against every body of the scene, standing on the
// ground it finds, falling otherwise and pushing the bodies it touches; without ray
// casting by forces and velocities on its body. Movement and forced animation steps
// happen at most once per UpdateTime seconds.
//
// Threads: everything runs on the main thread but the body's update, wake-up and sleep
// callbacks, which may come from the physics simulation thread; they only change atomic
// flags or queue the ray-cast update to the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "lib/input/controller_input_types.h"
#include "lib/physics/physics.h"
#include "platform/fmx/controls3d.h"

namespace vantrel {

class TVantrelAnimationController;
class TVantrelCharacterController;
class TVantrelModel;
class IVantrelSceneViewport;
class TRigidBody;
class TVantrelHotKeyItem;

// What the ray-cast move and its search over the scene's bodies share.
struct TBodyPositionRequest {
  TPoint3D Dir;  // in: direction x speed; out: the movement per second to apply
  int32_t Count = 1;
  bool Found = false;
  TPoint3D ContactPoint{0, 10000, 0};
  float ContactDistance = 10000;
  TPoint3D GroundPoint{0, 10000, 0};
  float GroundDistance = 10000;
  TRigidBody* Body = nullptr;
  TRigidBody* HitBody = nullptr;
  TObject* HitControl = nullptr;
  bool HitStatic = false;
  bool Pushed = false;
  // The bodies that were pushed: the contact's normal (towards the character), depth, and
  // how deep of it the walk before the search went in.
  struct TPushedContact {
    TRigidBody* Body = nullptr;
    TPoint3D Normal;
    float Depth = 0;
    float WalkedIn = 0;
  };
  std::vector<TPushedContact> PushedContacts;
  // In, when the character walks: the way across the ground it went since the contacts
  // were last searched. A body beside it that it pushes does not place it.
  const TPoint3D* Walked = nullptr;
  // In: only the bodies the walk may push are searched (no ground, no place to stand).
  bool PushedOnly = false;
};

class TVantrelPhysicsCharacterController : public TDummy {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // 1.5 x 10 x 1.5; the capsule settings.
  void AfterConstruction() override;
  // Takes the capsule out of the physics scene and leaves no handler behind.
  void BeforeDestruction() override;
  ~TVantrelPhysicsCharacterController() override;

  // ---- published -----------------------------------------------------------------------
  TVantrelModel* Model() const { return FModel; }
  // The character controller's height follows the model's.
  void SetModel(TVantrelModel* AValue);
  TVantrelAnimationController* AnimationController() const { return FAnimationController; }
  void SetAnimationController(TVantrelAnimationController* AValue);
  TVantrelCharacterController* Controller() const { return FController; }
  // Takes over the controller's OnIdle, OnHotKey, OnRotate, OnMove and OnChangeSize.
  void SetController(TVantrelCharacterController* AValue);
  TVantrelPhysicsSystem* Physics() const { return FPhysics; }
  void SetPhysics(TVantrelPhysicsSystem* AValue);
  bool UseRayCasting() const { return FUseRayCasting; }
  void SetUseRayCasting(bool AValue);
  // Seconds between two movement steps at the least.
  float UpdateTime() const { return FUpdateTime; }
  void SetUpdateTime(float AValue) { FUpdateTime = AValue; }
  float GravityScale() const { return FGravityScale; }
  void SetGravityScale(float AValue);
  // Contact tolerance in scene units, clamped 0..100.
  float Slop() const { return FSlop; }
  void SetSlop(float AValue);
  // The ground ray's direction: (0, 1, 0) is down.
  const TPoint3D& RayDirection() const { return FRayDirection; }
  void SetRayDirection(const TPoint3D& AValue) { FRayDirection = AValue; }
  // Kept and streamed; nothing reads it.
  float RayOffset() const { return FRayOffset; }
  void SetRayOffset(float AValue) { FRayOffset = AValue; }
  // Raised after every handled event.
  TNotifyEvent OnUpdate;

  // ---- public --------------------------------------------------------------------------
  // The viewport showing the component, null when it is in none.
  IVantrelSceneViewport* VantrelViewport() const;
  // The capsule body (null before the first rendering after a link).
  TRigidBody* Body() const;
  const TVantrelColliderSettings& CapsulePrefab() const { return FCapsulePrefab; }
  // Whether the last ray-cast step stood the character on something.
  bool Unlocked() const { return FUnlocked.load(); }

  void DefineProperties(TFiler& AFiler) override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // Builds the capsule body when the links or the size changed.
  void Render() override;
  void Resize3D() override;

  // The character controller's events.
  void DoOnHotKey(TObject* ASender, TVantrelCharacterControllerHotKey AKind, TVantrelHotKeyItem* AHotKey,
                  TVantrelCharacterControllerStates AStates, TVantrelInputMode AMode);
  void DoOnIdle(TObject* ASender, TVantrelCharacterControllerState AState, TVantrelInputMode AMode);
  void DoOnRotate(TObject* ASender, const TQuaternion3D& ACurrentRotation, const TQuaternion3D& ANewRotation,
                  const TPointF& ADelta);
  void DoOnMove(TObject* ASender, TVantrelCharacterControllerHotKey AKind, const TPoint3D& ADir,
                float ACurrentSpeed);
  void DoOnChangeSize(TObject* ASender);

  void DoOnMoveByRayCast(TVantrelCharacterControllerHotKey AKind, const TPoint3D& ADir, float ACurrentSpeed,
                         bool& AMoved);
  // One part of a ray-cast step from where the character is: its contacts, then the way
  // they leave it (AStepTime of falling and pushing, AWalkTime of walking); true when a
  // contact placed it. AWalked: in, the way across the ground the part before went (what
  // took the character into a body it meets now); out, this part's.
  bool MoveByRayCastPart(const TPoint3D& AMove, float ACurrentSpeed, float AStepTime, float AWalkTime, bool AMoving,
                         bool AJumping, TPoint3D& AWalked);
  // How deep the walk may go into a body below or above the character: the contact
  // tolerance (Slop), at most half the capsule's radius, and that half without one.
  float Tolerance() const;
  // Contacts are searched where a part begins: the bodies that the step's last part went
  // into (its walk AWalked, AMove per second) are searched where it ends, pushed for the
  // time it spent inside them, and the walk left where they touch, so that a step never
  // ends inside a body it pushes.
  void LeaveBodiesWalkedInto(const TPoint3D& AMove, float ACurrentSpeed, const TPoint3D& AWalked);
  // Moves the character from AFrom to ATarget, kept out of the bodies ARequest found that
  // it pushes; returns where it went.
  TPoint3D MoveKeptOut(const TBodyPositionRequest& ARequest, const TPoint3D& AFrom, TPoint3D ATarget);
  void DoOnMoveByPhysics(TVantrelCharacterControllerHotKey AKind, const TPoint3D& ADir, float ACurrentSpeed,
                         bool& AMoved);
  // The character's position on the bodies below and around it; true when a contact
  // placed it. Bodies it touches are pushed for ATime seconds.
  bool RequestBodyPosition(TBodyPositionRequest& ARequest, const TPoint3D& AAbsPos, float ACurrentSpeed,
                           float ATime);

 private:
  void UpdateCapsulePrefab();
  void RebuildCapsuleBody();
  void BindControllerEvents();
  // Gives the character controller's five events back (cleared) when they still call here.
  void UnbindControllerEvents();
  // Clears the body's callbacks that call this component (under the physics lock).
  void ReleaseBody();
  // Releases the body and removes it from the physics system, all under the physics lock;
  // with no body, the TagObject slot is cleared.
  void ReleaseAndRemoveBody();
  TPoint3D ApplyAxisLocks(const TPoint3D& AValue) const;
  // The character controller's height becomes the model's (both linked).
  void TakeCharacterHeight();
  // Seconds since the step ALast recorded (now then), for a step now: UpdateTime for the
  // first step; after a gap longer than a step may cover, the longest step when the motion
  // goes on (AContinued), else UpdateTime again.
  float StepTime(double& ALast, double ANow, bool AContinued) const;
  // How far the jump animation's progress since its last step lifts the character.
  float JumpRise();
  // A jump begins: its hot key is announced before its animation starts.
  void ForgetJump() {
    FJump = TJumpProgress();
    FJump.Announced = true;
  }
  // Runs ABody inside the viewport's update bracket (nothing without a viewport); ABody
  // says whether to repaint. OnUpdate follows, also when ABody raises.
  template <class F>
  void InUpdateBracket(F ABody);
  void DoPerformSynchronizedRayCastUpdate();
  void SetAdjustPositions();

  TVantrelModel* FModel = nullptr;
  TVantrelAnimationController* FAnimationController = nullptr;
  TVantrelCharacterController* FController = nullptr;
  TVantrelPhysicsSystem* FPhysics = nullptr;
  // Read by the body's callbacks too.
  std::atomic<bool> FUseRayCasting{true};
  bool FModified = true;
  std::atomic<bool> FUnlocked{false};
  float FUpdateTime = 0.02f;
  float FGravityScale = 4.0f;
  float FSlop = 1.0f;
  TPoint3D FRayDirection{0, 1, 0};
  float FRayOffset = 100.0f;
  TVantrelColliderSettings FCapsulePrefab;
  // The height the capsule body was built for, and whether the settings changed since.
  float FBuiltHeight = -1;
  // The clock (TAnimationTimer::GetTick) at the last movement step, and at the last step
  // that walked (forgotten when the character stands idle): a step moves by the time
  // since, so the way covered in a second is the same at any rate of events.
  double FLastStepTick = -1;
  double FLastWalkTick = -1;
  // Where the jump is: the rise follows the jump animation's progress, not its steps.
  struct TJumpProgress {
    float Fraction = 0;  // of the jump animation's time, 0 to 1 and back
    bool Falling = false;
    double Area = 0;  // of the rise speed over the animation's time so far, per unit height
    bool Announced = false;  // the jump's hot key came; its animation has not moved yet
  };
  TJumpProgress FJump;
  bool FPrefabChanged = true;

  // What the body's callbacks, on any thread, may read.
  enum class TSleepHandler : uint8_t { None, Sleep, Wakeup };
  std::atomic<TSleepHandler> FSleepHandler{TSleepHandler::None};
  std::atomic<bool> FDestroying{false};
  // The subscription to the models' loaded message: the linked model's height is taken
  // again once it has loaded (a form links the model before it is loaded).
  int FModelLoadedId = 0;
  std::atomic<bool> FHasController{false};
  std::atomic<bool> FUpdatePending{false};
};

void InitializePhysicsCharacterController();
void FinalizePhysicsCharacterController();

}  // namespace vantrel
