// Rigid bodies and the joints between them. A body has a transform, a mass and inertia
// from its colliders, velocities with optional per-axis limits, accumulated force and
// torque, damping, a layer mask, state flags, its colliders, its joints and its contact
// edges. Every state change takes the body's own lock, so that the main thread can push
// forces and velocities while the simulation thread steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "lib/physics/rigid/collider.h"
#include "lib/physics/rigid/contact.h"
#include "lib/physics/rigid/quaternion.h"
#include "platform/rtl/construction.h"

namespace vantrel {

class TRigidScene;
class TRigidContactManager;

enum TRigidBodyType { eStaticBody = 0, eDynamicBody = 1, eKinematicBody = 2 };

enum TRigidBodyState : int {
  eAwake = 0, eActive, eAllowSleep, eIsland, eStatic, eDynamic, eKinematic,
  eLockRotAxisX, eLockRotAxisY, eLockRotAxisZ, eLockMoveAxisX, eLockMoveAxisY, eLockMoveAxisZ
};
// A set of TRigidBodyState elements, element n as bit 2^n.
using TRigidBodyStates = uint16_t;
constexpr TRigidBodyStates RigidState(TRigidBodyState S) { return static_cast<TRigidBodyStates>(1u << S); }

struct TRigidBodyDef {
  TRigidVec3 Axis;
  float Angle = 0.0f;
  TRigidVec3 Position;
  TRigidVec3 LinearVelocity, MaxLinearVelocity, MinLinearVelocity;
  TRigidVec3 AngularVelocity, MaxAngularVelocity, MinAngularVelocity;
  float GravityScale = 1.0f;
  int32_t Layers = 1;
  PTypeInfo UserDataType = nullptr;
  void* UserData = nullptr;
  float LinearDamping = 0.5f;
  float AngularDamping = 0.1f;
  TRigidBodyType BodyType = eStaticBody;
  bool AllowSleep = true;
  bool Awake = true;
  bool Active = true;
  bool LockRotAxisX = false, LockRotAxisY = false, LockRotAxisZ = false;
  bool LockMoveAxisX = false, LockMoveAxisY = false, LockMoveAxisZ = false;
  float Slop = 0.0f;
};
using PRigidBodyDef = TRigidBodyDef*;

enum class TRigidJointType { Fixed, BallAndSocket, Hinge, LimitedHinge, Prismatic, StiffSpring, Magnet, Buoyancy };
enum class TRigidJointMotorType { NoMotor, RotationMotor, AngularVelocityMotor, PositionMotor, LinearVelocityMotor,
                                  VelocityMotor };

struct TRigidJoint;
using PRigidJoint = TRigidJoint*;
using TRigidOnJointEvent = std::function<void(PRigidJoint)>;

// A joint corrects the velocities of its two bodies once per step from their current
// positions; point A is body A's first collider, point B body B's first collider plus Anchor.
struct TRigidJoint {
  bool Enabled = true;
  TRigidJointType JointType = TRigidJointType::Fixed;
  TRigidBody* BodyA = nullptr;
  TRigidBody* BodyB = nullptr;
  TRigidVec3 Anchor, Axis;
  float RestLength = 0.0f, Damping = 0.0f, Stiffness = 0.0f;
  TRigidVec3 MinValue, MaxValue;
  TRigidVec3 BreakForce{RigidMaxSingle, RigidMaxSingle, RigidMaxSingle};
  TRigidVec3 BreakTorque{RigidMaxSingle, RigidMaxSingle, RigidMaxSingle};
  TRigidJointMotorType Motor = TRigidJointMotorType::NoMotor;
  TRigidVec3 MotorForce;
  bool AntiGravity = false;
  TRigidOnJointEvent OnBreakForce, OnBreakTorque;

  static TRigidJoint Create(TRigidJointType AType);
  static TRigidJoint Create(TRigidJointType AType, TRigidBody* ABodyA, TRigidBody* ABodyB, const TRigidVec3& AAnchor,
                            const TRigidVec3& AAxis);
  TRigidJoint Swap() const;
  void CalculateRelativePosition(TRigidVec3& ARelPos1, TRigidVec3& ARelPos2) const;
  void CalculateRelativeVelocity(TRigidVec3& ARelVel) const;
  void ApplyInvGravity(const TRigidVec3& AInvGravity, float ADeltaTime);
  void Solve(TRigidContactManager* AContactManager, const TRigidVec3& AInvGravity, float ADeltaTime);
  void SolveMotor(float ADeltaTime);
  void CheckIfBroken();

 private:
  friend class TRigidBody;
  bool FInitialized = false;
  float FDistance = 0.0f;
  TRigidVec3 FBiasVector;
  TRigidTransform FInitialTransfA, FInitialTransfB;

  bool Capture(TRigidVec3& APointA, TRigidVec3& APointB);
  void SolveFixedJoint(float ADt);
  void SolveBallAndSocketJoint(float ADt);
  void SolveSpringJoint(float ADt);
  void SolvePrismaticJoint(float ADt);
  void SolveMagnetJoint(float ADt);
  void SolveHingeJoint(float ADt, bool ALimited);
  void SolveBouyancyJoint(const TRigidVec3& AInvGravity, float ADt);
};

using TRigidOnBodyUpdate = std::function<void(void* ASender, const TRigidCollider* ACollider)>;
using TRigidNotifyEvent = std::function<void(void* ASender)>;
using TRigidOnBodyJointEvent = std::function<void(TRigidBody* ABody, PRigidJoint AJoint)>;

// A platform object, so that a control can hold its body in its TagObject slot.
class TRigidBody : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TRigidBody(const TRigidBodyDef& ADef, TRigidScene* AScene);
  virtual ~TRigidBody();
  TRigidBody(const TRigidBody&) = delete;
  TRigidBody& operator=(const TRigidBody&) = delete;

  // Colliders. The body owns them. A collider that would make the body's mass data
  // infinite (too large or too dense for single precision) is refused with an exception.
  TRigidCollider* AddCollider(std::unique_ptr<TRigidCollider> ACollider, const TRigidColliderDef& ADef);
  template <class T>
  T* AddCollider(const TRigidColliderDef& ADef) {
    static_assert(std::is_base_of_v<TRigidCollider, T>);
    return static_cast<T*>(AddCollider(std::make_unique<T>(), ADef));
  }
  // Both end the touches of what they remove (EndContact for every pair with points). While
  // the scene walks its bodies (a step, an update, an enumeration), the removal waits for
  // the walk's end.
  void RemoveCollider(const TRigidCollider* ACollider);
  void RemoveAllColliders();
  TRigidCollider* GetFirstCollider() const { return FColliders; }
  TRigidContactEdge* GetFirstContactEdge() const { return FContactList; }
  TRigidContactEdge** GetFirstContactEdgePtr() { return &FContactList; }
  // The contact manager keeps the edges of constraints with points (ccColliding) at the
  // front of the list, this many of them: the island search reads those alone, and not
  // every pair the broad phase keeps for its fat boxes.
  int32_t TouchingEdges() const { return FTouchingEdges; }
  int32_t* GetTouchingEdgesPtr() { return &FTouchingEdges; }
  void SynchronizeProxies();
  // Moved or turned by a setter that leaves the broad phase as it is, since the last
  // SynchronizeProxies: the scene's next step puts the body in place.
  bool Unplaced() const { return FUnplaced.load(std::memory_order_relaxed); }
  // Moved or turned by a setter since the scene's last step. The pair test skips a pair
  // whose bodies both sleep, so what rests on the body (or lies where it went) would never
  // learn that it moved: the step wakes the other bodies of its contacts (WakeContacts,
  // under the physics lock).
  bool Moved() const { return FMoved.load(std::memory_order_relaxed); }
  void WakeContacts();
  void CalculateMassData();
  // Whether mass, inverse inertia and centre are finite numbers.
  bool MassDataFinite() const;
  // After a collider of this body changed its shape in place: the mass again, the
  // collider's box in the broad phase, and the bodies touching it woken.
  void RefreshCollider(TRigidCollider* ACollider);
  // Asked to leave its scene: removed now or at the end of the scene's walk.
  bool Leaving() const { return FLeaving; }

  // Forces and impulses. Linear forces are accelerations: they are scaled by the mass.
  void ApplyLinearForce(const TRigidVec3& AForce);
  void ApplyConstraintForce(const TRigidVec3& AForce);
  void SetLinearForce(const TRigidVec3& AForce);
  void ApplyForceAtWorldPoint(const TRigidVec3& AForce, const TRigidVec3& APoint);
  void SetForceAtWorldPoint(const TRigidVec3& AForce, const TRigidVec3& APoint);
  void ApplyLinearImpulse(const TRigidVec3& AImpulse);
  void ApplyConstraintImpulse(const TRigidVec3& AImpulse);
  void ApplyLinearImpulseAtWorldPoint(const TRigidVec3& AImpulse, const TRigidVec3& APoint);
  void ApplyAngularImpulseAtWorldPoint(const TRigidVec3& AImpulse, const TRigidVec3& APoint);
  void SetLinearImpulseAtWorldPoint(const TRigidVec3& AImpulse, const TRigidVec3& APoint);
  // Wakes the body, as the forces do: a sleeping body would lose the torque at the step.
  void ApplyTorque(const TRigidVec3& ATorque);
  void ApplyConstraintTorque(const TRigidVec3& ATorque);
  // Force and torque back to zero (after every step).
  void ClearForces();

  // The island's passes over the body, each under one hold of its lock. IntegrateForces:
  // gravity (an acceleration) into the force, the world inverse inertia, force and torque
  // into the velocities. ApplyDamping: v / (1 + dt c). IntegrateVelocities: the solved
  // velocities stored, the centre moved by them plus the position correction's, the
  // orientation turned likewise. UpdateSleepTime: the sleep time after a step of ADt
  // (0 when a velocity is above its threshold; for a kinematic body, whose velocity its
  // owner sets, when it moves at all).
  void IntegrateForces(const TRigidVec3& AGravity, float ADt);
  void ApplyDamping(float ADt);
  void GetVelocities(TRigidVec3& AAngular, TRigidVec3& ALinear) const;
  void IntegrateVelocities(const TRigidVec3& AV, const TRigidVec3& AW, const TRigidVec3& ACorrectionV,
                           const TRigidVec3& ACorrectionW, float ADt);
  float UpdateSleepTime(float ALinearTolerance, float AAngularTolerance, float ADt);

  // Velocities. Reads of the linear velocity and force mask locked move axes.
  TRigidVec3 LinearVelocity() const;
  void SetLinearVelocity(const TRigidVec3& V);
  TRigidVec3 AngularVelocity() const;
  void SetAngularVelocity(const TRigidVec3& V);
  TRigidVec3 Force() const;
  TRigidVec3 Torque() const;
  void AddLinearVelocity(const TRigidVec3& V);
  void ScaleLinearVelocity(float V);
  void SetRawLinearVelocity(const TRigidVec3& V);
  void AddAngularVelocity(const TRigidVec3& V);
  void ScaleAngularVelocity(float V);
  void SetRawAngularVelocity(const TRigidVec3& V);
  void SetMinLinearVelocity(const TRigidVec3& V);
  void SetMaxLinearVelocity(const TRigidVec3& V);
  void SetMinAngularVelocity(const TRigidVec3& V);
  void SetMaxAngularVelocity(const TRigidVec3& V);
  TRigidVec3 GetVelocityAtWorldPoint(const TRigidVec3& P) const;

  // Transform.
  TRigidTransform GetTransform() const;
  // For the stepping thread (narrow phase) and callers holding the physics lock.
  const TRigidTransform& GetTransformRef() const { return FTx; }
  TRigidVec3 LocalPosition() const { return GetTransform().Position; }
  TRigidVec3 WorldPosition() const;
  // The given position is the centre of mass.
  void SetTransform(const TRigidVec3& APosition);
  void SetTransform(const TRigidVec3& APosition, const TRigidVec3& AAxis, float AAngle);
  // Rotation only; the quaternion and the proxies stay as they are. Like every setter of
  // the rotation, it waits for a step running on another thread, which reads the rotation
  // without the body's lock.
  void SetTransform(const TRigidMat3& AMatrix);
  // Places every collider at (APosition, AMatrix) in the body frame.
  void SetTransform(const TRigidVec3& APosition, const TRigidMat3& AMatrix);
  TRigidVec3 GetLocalPoint(const TRigidVec3& P) const;
  TRigidVec3 GetLocalVector(const TRigidVec3& V) const;
  TRigidVec3 GetWorldPoint(const TRigidVec3& P) const;
  TRigidVec3 GetWorldVector(const TRigidVec3& V) const;
  TRigidVec3 WorldCenter() const;
  void SetWorldCenter(const TRigidVec3& V);
  void AddWorldCenter(const TRigidVec3& V);
  TRigidQuaternion Quaternion() const;
  TRigidQuaternion* GetQuaternionRef() { return &FQ; }
  // Sets the orientation and the rotation of the transform from it (waiting for a running
  // step, as SetTransform does).
  void SetQuaternion(const TRigidQuaternion& AQ);

  // Flags, sleep and layers.
  TRigidBodyStates Flags() const { return FFlags.load(std::memory_order_acquire); }
  void SetFlags(TRigidBodyStates V);
  void AddFlag(TRigidBodyStates V);
  void RemoveFlag(TRigidBodyStates V);
  bool HasFlag(int AValue) const { return AValue <= 15 && AValue >= 0 && (Flags() & (1u << AValue)) != 0; }
  bool IsAwake() const { return HasFlag(eAwake); }
  void SetToAwakeNTS();
  void SetToAwake();
  void SetToSleep(bool AIgnoreFlag);
  float SleepTime() const;
  void SetSleepTime(float V);
  void AddSleepTime(float V);
  void SetLayers(int32_t ALayers);
  int32_t GetLayers() const { return FLayers; }
  bool CanCollide(const TRigidBody* AOther) const;

  // Accessors.
  float Mass() const { return FMass; }
  float InvMass() const { return FInvMass; }
  float GravityScale() const { return FGravityScale; }
  void SetGravityScale(float V);
  const TRigidMat3& InvInertiaModel() const { return FInvInertiaModel; }
  void SetInvInertiaModel(const TRigidMat3& V);
  TRigidMat3 InvInertiaWorld() const;
  void SetInvInertiaWorld(const TRigidMat3& V);
  const TRigidVec3& LocalCenter() const { return FLocalCenter; }
  int32_t IslandIndex() const { return FIslandIndex; }
  void SetIslandIndex(int32_t V) { FIslandIndex = V; }
  float LinearDamping() const { return FLinearDamping; }
  void SetLinearDamping(float V);
  float AngularDamping() const { return FAngularDamping; }
  void SetAngularDamping(float V);
  float Slop() const { return FSlop; }
  void SetSlop(float V);
  void* UserData() const { return FUserData; }
  void SetUserData(void* V) { FUserData = V; }
  PTypeInfo UserDataType() const { return FUserDataType; }
  void SetUserDataType(PTypeInfo V) { FUserDataType = V; }
  TRigidScene* Scene() const { return FScene; }
  TRigidBody* GetNextBody() const { return FNext; }
  void SetNextBody(TRigidBody* V) { FNext = V; }
  TRigidBody* GetPrevBody() const { return FPrev; }
  void SetPrevBody(TRigidBody* V) { FPrev = V; }
  std::recursive_mutex& Lock() const { return FLock; }

  // Joints held by this body.
  PRigidJoint AddJoint(TRigidJointType AType, TRigidBody* AAnotherBody, const TRigidVec3& AAnchor,
                       const TRigidVec3& AAxis);
  PRigidJoint AddJoint(const TRigidJoint& AJoint);
  void RemoveJoint(TRigidJointType AType, const TRigidBody* AAnotherBody);
  void RemoveJoint(const TRigidJoint& AJoint);
  // Removes that very joint record, when this body holds it; false otherwise.
  bool RemoveJoint(const TRigidJoint* AJoint);
  // Removes every joint that links this body with AOther, in either role.
  void RemoveJointsWith(const TRigidBody* AOther);
  void ClearJoints();
  const std::vector<std::unique_ptr<TRigidJoint>>& Joints() const { return FJoints; }
  // Wakes this body and every body reachable through joints (each visited once).
  void ReactivateJointBodies();
  void SolveJointsGravity(const TRigidVec3& AInvGravity, float ADeltaTime);
  void SolveJoints(TRigidContactManager* AContactManager, const TRigidVec3& AInvGravity, float ADeltaTime);

  virtual void Update();
  void Render(PRigidRender ARender) const;

  TRigidOnBodyUpdate OnUpdate;
  TRigidNotifyEvent OnWakeup;
  TRigidNotifyEvent OnSleep;
  TRigidOnBodyJointEvent OnJointBreakForce;
  TRigidOnBodyJointEvent OnJointBreakTorque;

 private:
  friend struct TRigidJoint;
  friend class TRigidScene;
  void RemoveColliderNow(const TRigidCollider* ACollider);
  void UnlinkNewCollider(TRigidCollider* ACollider);
  void RemoveAllCollidersNow();
  bool ContainsCollider(const TRigidCollider* ACollider) const;
  TRigidVec3 ClampLinear(const TRigidVec3& V) const;
  TRigidVec3 ClampAngular(const TRigidVec3& V) const;
  TRigidVec3 MaskMove(const TRigidVec3& V) const;
  void HookJoint(TRigidJoint& AJoint);
  void StoreFlags(TRigidBodyStates V) { FFlags.store(V, std::memory_order_release); }
  // A setter placed the body elsewhere (with the body lock or the physics lock held): a
  // dynamic body wakes now, the bodies in contact with it at the next step.
  void MarkMovedNTS();
  // The work of SetTransform (centre), SetQuaternion and AddWorldCenter. The joints turn
  // and move, every step, a body that their island holds awake with all that touches it:
  // they do without the setters' wake (AMoved false), which would wake the bodies of its
  // contacts at the very step the island fell asleep, and so for ever.
  void PlaceCenter(const TRigidVec3& APosition, bool AMoved);
  void Turn(const TRigidQuaternion& AQ, bool AMoved);
  void ShiftCenter(const TRigidVec3& V, bool AMoved);
  // The world inverse inertia follows every change of the rotation, so that the solver
  // never meets one of an earlier orientation (or none at all, in a body's first step).
  void UpdateInertiaNTS() { FInvInertiaWorld = FTx.Rotation * FInvInertiaModel * RigidMatTranspose(FTx.Rotation); }

  mutable std::recursive_mutex FLock;
  TRigidMat3 FInvInertiaModel, FInvInertiaWorld;
  float FMass = 0.0f, FInvMass = 0.0f;
  TRigidVec3 FLinearVelocity, FMinLinearVelocity, FMaxLinearVelocity;
  bool FLinearVelocityClamped = false;
  TRigidVec3 FAngularVelocity, FMinAngularVelocity, FMaxAngularVelocity;
  bool FAngularVelocityClamped = false;
  TRigidVec3 FForce, FTorque;
  // Whether force or torque may be non-zero, so that clearing a body that holds none
  // (every sleeping body, most often) takes no lock.
  std::atomic<bool> FLoaded{false};
  std::atomic<bool> FUnplaced{false};
  std::atomic<bool> FMoved{false};
  TRigidTransform FTx;
  TRigidQuaternion FQ;
  TRigidVec3 FLocalCenter, FWorldCenter;
  float FSleepTime = 0.0f;
  float FGravityScale = 1.0f;
  int32_t FLayers = 1;
  std::atomic<TRigidBodyStates> FFlags{0};
  // Read with the flags by the contact manager, so kept beside them.
  bool FLeaving = false;
  // Leaving with every body its scene held when RemoveAllBodies was asked for: the number
  // of that call (0: not).
  uint32_t FLeavesWithAll = 0;
  // The slot in the scene's list of bodies that hold joints, -1 when not there.
  int32_t FJointBodyIndex = -1;
  TRigidCollider* FColliders = nullptr;
  std::vector<std::unique_ptr<TRigidJoint>> FJoints;
  PTypeInfo FUserDataType = nullptr;
  void* FUserData = nullptr;
  TRigidScene* FScene = nullptr;
  TRigidBody* FNext = nullptr;
  TRigidBody* FPrev = nullptr;
  int32_t FIslandIndex = 0;
  float FLinearDamping = 0.0f, FAngularDamping = 0.0f, FSlop = 0.0f;
  TRigidContactEdge* FContactList = nullptr;
  int32_t FTouchingEdges = 0;
};

}  // namespace vantrel
