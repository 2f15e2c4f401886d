// Rigid bodies and joints.
#include "lib/physics/rigid/body.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "lib/physics/rigid/collider_mesh.h"
#include "lib/physics/rigid/collider_particle.h"
#include "lib/physics/rigid/contact_manager.h"
#include "lib/physics/rigid/scene.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// The collider's world box for the body transform ATx, remembered by the collider.
TRigidAABB PlaceCollider(TRigidCollider& ACollider, const TRigidTransform& ATx) {
  // ComputeAABB fills Box for the body transform ATx. SetWorldAABB keeps a copy on the collider,
  // and the same box is returned so that callers can hand it to the broad phase without working it
  // out a second time.
  TRigidAABB Box;
  ACollider.ComputeAABB(ATx, Box);
  ACollider.SetWorldAABB(Box);
  return Box;
}

// The scene's lock when there is a scene: what the step reads without the body's own lock
// (its transform, its colliders) changes only under it.
std::unique_lock<std::recursive_mutex> LockScene(TRigidScene* AScene) {
  // With no scene, an empty unique_lock is returned. It owns no mutex and unlocks nothing when it
  // is destroyed, so callers can hold the result the same way in both cases.
  return AScene ? std::unique_lock(AScene->Lock()) : std::unique_lock<std::recursive_mutex>();
}

}  // namespace

// The class record is built once, on the first call, as a function-local static. It registers the
// type under its class name and dotted unit name, with TObject's record as its parent.
TClass TRigidBody::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TRigidBody>("TRigidBody", "Vantrel.Physics.Rigid.Body", TObject::ClassInfo()).Build();
  return LInfo;
}

// Copies the definition field by field and then builds the state flags. The rotation comes from an
// axis-angle quaternion whose axis is normalized first. The world center starts at the
// definition's position because no collider, and so no mass offset, exists yet; CalculateMassData
// moves it later.
TRigidBody::TRigidBody(const TRigidBodyDef& ADef, TRigidScene* AScene) {
  FLinearVelocity = ADef.LinearVelocity;
  FAngularVelocity = ADef.AngularVelocity;
  FMinLinearVelocity = ADef.MinLinearVelocity;
  FMaxLinearVelocity = ADef.MaxLinearVelocity;
  FMinAngularVelocity = ADef.MinAngularVelocity;
  FMaxAngularVelocity = ADef.MaxAngularVelocity;
  // Clamping is switched on only when the max vector has a nonzero length. For example,
  // MaxLinearVelocity (0,0,0) turns ClampLinear off whatever the min vector holds.
  FLinearVelocityClamped = RigidVecLength(ADef.MaxLinearVelocity) > 0.0f;
  FAngularVelocityClamped = RigidVecLength(ADef.MaxAngularVelocity) > 0.0f;
  FQ = TRigidQuaternion(RigidVecNormalize(ADef.Axis), ADef.Angle);
  FTx = TRigidTransform(ADef.Position, FQ.ToMat3());
  FWorldCenter = ADef.Position;
  FGravityScale = ADef.GravityScale;
  FLayers = ADef.Layers;
  FUserDataType = ADef.UserDataType;
  FUserData = ADef.UserData;
  FLinearDamping = ADef.LinearDamping;
  FAngularDamping = ADef.AngularDamping;
  FSlop = ADef.Slop;
  FScene = AScene;
  // The flags are gathered in a local and stored in one StoreFlags call at the end, so the body
  // never holds a partial set.
  TRigidBodyStates F = 0;
  switch (ADef.BodyType) {
    case eStaticBody:
      F |= RigidState(eStatic);
      // A static body never keeps the velocities its definition gave it.
      FLinearVelocity = FAngularVelocity = {};
      break;
    case eDynamicBody: F |= RigidState(eDynamic); break;
    case eKinematicBody: F |= RigidState(eKinematic); break;
  }
  if (ADef.AllowSleep) F |= RigidState(eAllowSleep);
  if (ADef.Awake) F |= RigidState(eAwake);
  if (ADef.Active) F |= RigidState(eActive);
  if (ADef.LockRotAxisX) F |= RigidState(eLockRotAxisX);
  if (ADef.LockRotAxisY) F |= RigidState(eLockRotAxisY);
  if (ADef.LockRotAxisZ) F |= RigidState(eLockRotAxisZ);
  if (ADef.LockMoveAxisX) F |= RigidState(eLockMoveAxisX);
  if (ADef.LockMoveAxisY) F |= RigidState(eLockMoveAxisY);
  if (ADef.LockMoveAxisZ) F |= RigidState(eLockMoveAxisZ);
  StoreFlags(F);
}

TRigidBody::~TRigidBody() {
  // Joints are cleared first. FJoints owns them through unique_ptr, so clearing frees them; the
  // bodies they point at are left alone.
  ClearJoints();
  // Colliders still attached (a body removed without its scene) go with the body.
  while (FColliders) {
    // Next is read before the delete because the node being freed holds the link.
    TRigidCollider* Next = FColliders->Next();
    delete FColliders;
    FColliders = Next;
  }
}

// ---- Colliders ----

TRigidCollider* TRigidBody::AddCollider(std::unique_ptr<TRigidCollider> ACollider, const TRigidColliderDef& ADef) {
  // The scene lock is held for the whole add, so the collider list, the mass data and the broad
  // phase are changed under it together.
  const auto SceneLock = LockScene(FScene);
  // A body waiting to be freed (a handler that runs while it leaves may still reach it)
  // would take the collider's broad-phase entry with it unremoved.
  if (FLeaving) RigidRaise("TRigidBody.AddCollider: the body is being removed from its scene");
  // From here the body owns the raw pointer. The failure paths below go through UnlinkNewCollider,
  // which deletes it.
  TRigidCollider* C = ACollider.release();
  C->SetLocal(ADef.TX());
  C->SetE(ADef.E());
  {
    Guard G(FLock);
    // The collider is pushed at the head of the singly linked list under the body lock.
    // UnlinkNewCollider depends on the new collider still being the head.
    C->SetNext(FColliders);
    FColliders = C;
  }
  C->SetBody(this);
  C->SetFriction(ADef.Friction());
  C->SetRestitution(ADef.Restitution());
  C->SetDensity(ADef.Density());
  C->SetSensor(ADef.Sensor());
  try {
    // If ApplyDef throws, the collider is unlinked and freed before the exception goes on, so the
    // body's list is as it was before the call.
    C->ApplyDef(ADef);
  } catch (...) {
    UnlinkNewCollider(C);
    throw;
  }
  // Only a mesh collider on a static body that is in a scene gets CheckFacing, with the body
  // transform and the scene gravity; every other case skips it.
  if (const auto* LMesh = dynamic_cast<const TRigidMeshCollider*>(C); LMesh && FScene && HasFlag(eStatic))
    LMesh->CheckFacing(FTx, FScene->Gravity());
  // Mass is recomputed with the new collider included. If any result is NaN or infinite, the
  // collider is removed and the mass is recomputed again so the body gets back its former mass
  // before the error is raised.
  CalculateMassData();
  if (!MassDataFinite()) {
    UnlinkNewCollider(C);
    CalculateMassData();
    RigidRaise("TRigidBody.AddCollider: the collider makes the body's mass or inertia infinite - its size or "
               "density is out of range");
  }
  // The world box is computed only after the mass check passed, since the collider is kept from
  // here on. The same box goes into the broad phase.
  const TRigidAABB Box = PlaceCollider(*C, FTx);
  if (FScene) {
    FScene->GetContactManager().GetBroadPhase().InsertCollider(C, Box);
    // The scene's new-collider flag is set only for a collider that entered the broad phase.
    FScene->SetNewCollider(true);
  }
  return C;
}

// A collider refused while it was being added: it is still the head of the list and in no
// broad phase.
void TRigidBody::UnlinkNewCollider(TRigidCollider* ACollider) {
  {
    Guard G(FLock);
    // Precondition: ACollider is the list head, so taking its Next restores the list without a
    // search.
    FColliders = ACollider->Next();
  }
  delete ACollider;
}

// A linear walk of the collider list; no lock is taken.
bool TRigidBody::ContainsCollider(const TRigidCollider* ACollider) const {
  for (const TRigidCollider* C = FColliders; C; C = C->Next())
    if (C == ACollider) return true;
  return false;
}

void TRigidBody::RemoveCollider(const TRigidCollider* ACollider) {
  // With a scene, removal goes through the scene's RemoveColliderOf. Without one, membership is
  // asserted and the collider is removed at once.
  RigidAssert(ACollider != nullptr, "TRigidBody.RemoveCollider: nil collider");
  RigidAssert(ACollider->Body() == this, "TRigidBody.RemoveCollider: collider of another body");
  if (FScene) {
    FScene->RemoveColliderOf(this, ACollider);
  } else {
    RigidAssert(ContainsCollider(ACollider), "TRigidBody.RemoveCollider: collider not found");
    RemoveColliderNow(ACollider);
  }
}

void TRigidBody::RemoveColliderNow(const TRigidCollider* ACollider) {
  // The locks are taken in the order scene, contact manager, body, the same order
  // RemoveAllCollidersNow uses. The first two stay empty when there is no scene.
  std::unique_lock<std::recursive_mutex> SceneLock, ManagerLock;
  if (FScene) {
    SceneLock = std::unique_lock(FScene->Lock());
    ManagerLock = std::unique_lock(FScene->GetContactManager().Lock());
  }
  Guard G(FLock);
  // Link walks pointer to pointer, so a match can be unlinked without tracking the previous node.
  // Reaching the end of the list trips the assert.
  TRigidCollider** Link = &FColliders;
  while (*Link && *Link != ACollider) Link = &((*Link)->FNext);
  RigidAssert(*Link != nullptr, "TRigidBody.RemoveCollider: collider not found");
  TRigidCollider* C = *Link;
  // A contact listener that raises when told of a touch's end does not keep the collider:
  // its exception leaves once the collider is gone.
  TRigidFirstError Error;
  if (FScene) {
    TRigidContactManager& M = FScene->GetContactManager();
    // Error.Run keeps the first exception that a contact listener throws. Broad-phase removal,
    // unlinking and the delete still happen, and Error.Raise rethrows it at the end.
    Error.Run([&] { M.RemoveContactsFromCollider(this, C); });
    M.GetBroadPhase().RemoveCollider(C);
  }
  // Unlinked only now: a contact listener told of the touches' end still finds the
  // collider with its body.
  Link = &FColliders;
  while (*Link && *Link != C) Link = &((*Link)->FNext);
  if (*Link) *Link = C->Next();
  // Mass is recomputed after the unlink and before the delete, so only the remaining colliders
  // decide mass and center.
  CalculateMassData();
  delete C;
  Error.Raise();
}

void TRigidBody::RemoveAllColliders() {
  // Same split as RemoveCollider: the scene decides when removal happens if there is one,
  // otherwise it happens now.
  if (FScene) FScene->RemoveAllCollidersOf(this);
  else RemoveAllCollidersNow();
}

void TRigidBody::RemoveAllCollidersNow() {
  std::unique_lock<std::recursive_mutex> SceneLock, ManagerLock;
  if (FScene) {
    SceneLock = std::unique_lock(FScene->Lock());
    ManagerLock = std::unique_lock(FScene->GetContactManager().Lock());
  }
  Guard G(FLock);
  TRigidFirstError Error;  // as in RemoveColliderNow
  // All of the body's contacts go in one call. Then each collider leaves the broad phase and is
  // freed. Mass data is not recomputed here.
  if (FScene) Error.Run([&] { FScene->GetContactManager().RemoveContactsFromBody(this); });
  while (FColliders) {
    TRigidCollider* Next = FColliders->Next();
    if (FScene) FScene->GetContactManager().GetBroadPhase().RemoveCollider(FColliders);
    delete FColliders;
    FColliders = Next;
  }
  Error.Raise();
}

// Rebuilds the transform origin from the world center as position = center − rotation·localCenter.
// For example, center (5,0,0), identity rotation and local center (1,0,0) give (4,0,0). Each
// collider's world box is then recomputed and sent to the broad phase. Clearing FUnplaced undoes
// the mark left by the setters that defer this work.
void TRigidBody::SynchronizeProxies() {
  TRigidTransform Tx;
  {
    Guard G(FLock);
    FUnplaced.store(false, std::memory_order_relaxed);
    FTx.Position = FWorldCenter - FTx.Rotation * FLocalCenter;
    Tx = FTx;
  }
  // Without a scene, the colliders' world boxes are not refreshed here.
  if (!FScene) return;
  TRigidBroadPhase& BP = FScene->GetContactManager().GetBroadPhase();
  // The collider list is walked outside the body lock, using the copy Tx taken under it.
  for (TRigidCollider* C = FColliders; C; C = C->Next()) BP.Update(C->BroadPhaseIndex(), PlaceCollider(*C, Tx));
}

// Static and kinematic bodies get zero mass and zero inverse mass, so any force or impulse scaled
// by FInvMass leaves their velocity unchanged. Their center is the transform origin.
void TRigidBody::CalculateMassData() {
  Guard G(FLock);
  FInvInertiaModel = FInvInertiaWorld = TRigidMat3();
  FMass = FInvMass = 0.0f;
  const TRigidBodyStates F = Flags();
  if (F & (RigidState(eStatic) | RigidState(eKinematic))) {
    FLocalCenter = {};
    FWorldCenter = FTx.Position;
    return;
  }
  float Total = 0.0f;
  TRigidMat3 Inertia;
  TRigidVec3 LC;
  for (const TRigidCollider* C = FColliders; C; C = C->Next()) {
    // A collider with zero density adds no mass, inertia or weight to the center.
    if (C->Density() == 0.0f) continue;
    TRigidMassData MD;
    C->ComputeMass(MD);
    Total += MD.Mass;
    Inertia = Inertia + MD.Inertia;
    LC += MD.Center * MD.Mass;
  }
  if (Total > 0.0f) {
    FMass = Total;
    FInvMass = 1.0f / Total;
    // The center of mass is Σ(center·mass)/Σmass. For example, mass 1 at (0,0,0) and mass 3 at
    // (4,0,0) give (3,0,0).
    LC = LC * FInvMass;
    // Parallel-axis shift of the summed inertia to the center of mass: I − m(|c|²·E − c·cᵀ).
    // Without it, an off-center body would turn with the inertia taken about the body origin.
    Inertia = Inertia - (RigidMatDiagonal(RigidVecDot(LC, LC)) - RigidMatOuterProduct(LC, LC)) * Total;
    FInvInertiaModel = RigidMatInverse(Inertia);
    // A locked rotation axis is kept by zeroing the ex, ey or ez vector of the model-space inverse
    // inertia. This happens before UpdateInertiaNTS derives the world matrix from it.
    if (F & RigidState(eLockRotAxisX)) FInvInertiaModel.ex = {};
    if (F & RigidState(eLockRotAxisY)) FInvInertiaModel.ey = {};
    if (F & RigidState(eLockRotAxisZ)) FInvInertiaModel.ez = {};
    UpdateInertiaNTS();
  } else {
    // A dynamic body whose colliders weigh nothing (no density, no size) moves as a unit
    // point mass: forces, gravity among them, are accelerations times the mass, and a zero
    // mass would leave it hanging where it was put.
    FMass = FInvMass = 1.0f;
    LC = {};
  }
  FLocalCenter = LC;
  // The world center follows from the local center through the current transform.
  FWorldCenter = RigidTransformPoint(FTx, LC);
}

// A NaN or infinity in the mass, the inverse mass, the model inverse inertia or either center
// makes this false. AddCollider uses it to refuse a collider.
bool TRigidBody::MassDataFinite() const {
  Guard G(FLock);
  const auto Finite = [](const TRigidVec3& V) { return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z); };
  return std::isfinite(FMass) && std::isfinite(FInvMass) && Finite(FInvInertiaModel.ex) &&
         Finite(FInvInertiaModel.ey) && Finite(FInvInertiaModel.ez) && Finite(FLocalCenter) && Finite(FWorldCenter);
}

// For a collider whose shape or definition changed: mass is recomputed and the world box is
// refreshed. The broad phase gets the new box only when there is a scene and the collider has a
// broad-phase index of 0 or more.
void TRigidBody::RefreshCollider(TRigidCollider* ACollider) {
  const auto SceneLock = LockScene(FScene);
  CalculateMassData();
  const TRigidAABB Box = PlaceCollider(*ACollider, GetTransform());
  if (!FScene || ACollider->BroadPhaseIndex() < 0) return;
  FScene->GetContactManager().GetBroadPhase().Update(ACollider->BroadPhaseIndex(), Box);
  FScene->SetNewCollider(true);
  // What rested on the old shape may hang over the new one. The wake handlers may remove
  // bodies: that waits until the edges are walked.
  FScene->Walk([&] {
    // Only edges whose constraint involves this collider wake both sides. Contacts made through
    // the body's other colliders stay as they are.
    for (TRigidContactEdge* E = FContactList; E; E = E->Next)
      if (E->Constraint && (E->Constraint->A == ACollider || E->Constraint->B == ACollider)) {
        E->Other->SetToAwake();
        SetToAwake();
      }
  });
}

// ---- Forces and impulses ----

TRigidVec3 TRigidBody::ClampLinear(const TRigidVec3& V) const {
  // Clamps per component: first the max with the min vector, then the min with the max vector. For
  // example, V (−20,3,9) with min (−10,−10,−10) and max (10,10,5) gives (−10,3,5).
  if (!FLinearVelocityClamped) return V;
  return RigidVecMin(RigidVecMax(V, FMinLinearVelocity), FMaxLinearVelocity);
}

TRigidVec3 TRigidBody::ClampAngular(const TRigidVec3& V) const {
  if (!FAngularVelocityClamped) return V;
  return RigidVecMin(RigidVecMax(V, FMinAngularVelocity), FMaxAngularVelocity);
}

// Zeroes the component of each locked move axis. It is applied to forces, to velocity reads and to
// position integration, but the stored FLinearVelocity keeps those components.
TRigidVec3 TRigidBody::MaskMove(const TRigidVec3& V) const {
  const TRigidBodyStates F = Flags();
  return {F & RigidState(eLockMoveAxisX) ? 0.0f : V.X, F & RigidState(eLockMoveAxisY) ? 0.0f : V.Y,
          F & RigidState(eLockMoveAxisZ) ? 0.0f : V.Z};
}

// Takes an acceleration: it is multiplied by the mass, so equal calls move heavy and light bodies
// alike. ApplyConstraintForce adds a raw force instead and does not wake the body.
void TRigidBody::ApplyLinearForce(const TRigidVec3& AForce) {
  Guard G(FLock);
  FForce += AForce * FMass;
  // FLoaded marks the accumulators as possibly nonzero, so ClearForces can skip the lock when
  // nothing was applied.
  FLoaded.store(true, std::memory_order_relaxed);
  SetToAwakeNTS();
}

void TRigidBody::ApplyConstraintForce(const TRigidVec3& AForce) {
  Guard G(FLock);
  FForce += AForce;
  FLoaded.store(true, std::memory_order_relaxed);
}

void TRigidBody::SetLinearForce(const TRigidVec3& AForce) {
  Guard G(FLock);
  FForce = AForce * FMass;
  FLoaded.store(true, std::memory_order_relaxed);
  SetToAwakeNTS();
}

// The force part is scaled by the mass as in ApplyLinearForce. The torque uses the unscaled AForce
// crossed with the lever arm from the world center.
void TRigidBody::ApplyForceAtWorldPoint(const TRigidVec3& AForce, const TRigidVec3& APoint) {
  Guard G(FLock);
  FForce += AForce * FMass;
  FTorque += RigidVecCross(APoint - FWorldCenter, AForce);
  FLoaded.store(true, std::memory_order_relaxed);
  SetToAwakeNTS();
}

void TRigidBody::SetForceAtWorldPoint(const TRigidVec3& AForce, const TRigidVec3& APoint) {
  Guard G(FLock);
  FForce = AForce * FMass;
  FTorque += RigidVecCross(APoint - FWorldCenter, AForce);
  FLoaded.store(true, std::memory_order_relaxed);
  SetToAwakeNTS();
}

// The impulse is divided by the mass through FInvMass. For example, an impulse of (0,10,0) on a
// mass of 2 adds (0,5,0). On static or kinematic bodies FInvMass is 0, so the velocity stays the
// same, though the body is still woken.
void TRigidBody::ApplyLinearImpulse(const TRigidVec3& AImpulse) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(FLinearVelocity + AImpulse * FInvMass);
  SetToAwakeNTS();
}

void TRigidBody::ApplyConstraintImpulse(const TRigidVec3& AImpulse) {
  Guard G(FLock);
  // AImpulse is added straight to the velocity with no mass division, and the body is not woken.
  FLinearVelocity = ClampLinear(FLinearVelocity + AImpulse);
}

void TRigidBody::ApplyLinearImpulseAtWorldPoint(const TRigidVec3& AImpulse, const TRigidVec3& APoint) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(FLinearVelocity + AImpulse * FInvMass);
  // The angular change is the world inverse inertia times (lever arm × impulse), with the lever
  // arm measured from the world center.
  FAngularVelocity = ClampAngular(FAngularVelocity + FInvInertiaWorld * RigidVecCross(APoint - FWorldCenter, AImpulse));
  SetToAwakeNTS();
}

void TRigidBody::ApplyAngularImpulseAtWorldPoint(const TRigidVec3& AImpulse, const TRigidVec3& APoint) {
  Guard G(FLock);
  FAngularVelocity = ClampAngular(FAngularVelocity + FInvInertiaWorld * RigidVecCross(APoint - FWorldCenter, AImpulse));
  SetToAwakeNTS();
}

void TRigidBody::SetLinearImpulseAtWorldPoint(const TRigidVec3& AImpulse, const TRigidVec3& APoint) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(AImpulse * FInvMass);
  FAngularVelocity = ClampAngular(FAngularVelocity + FInvInertiaWorld * RigidVecCross(APoint - FWorldCenter, AImpulse));
  SetToAwakeNTS();
}

void TRigidBody::ApplyTorque(const TRigidVec3& ATorque) {
  Guard G(FLock);
  FTorque += ATorque;
  FLoaded.store(true, std::memory_order_relaxed);
  SetToAwakeNTS();
}

void TRigidBody::ApplyConstraintTorque(const TRigidVec3& ATorque) {
  Guard G(FLock);
  FTorque += ATorque;
  FLoaded.store(true, std::memory_order_relaxed);
}

void TRigidBody::ClearForces() {
  // The relaxed read outside the lock lets bodies with nothing applied skip locking. The flag is
  // reset under the lock together with the accumulators.
  if (!FLoaded.load(std::memory_order_relaxed)) return;
  Guard G(FLock);
  FForce = FTorque = {};
  FLoaded.store(false, std::memory_order_relaxed);
}

// Gravity joins the force as g·scale·mass, so the gravity part of the velocity change is
// g·scale·dt whatever the mass. For example, g (0,−10,0), scale 1 and dt 0.1 add (0,−1,0). The
// body is woken each call, and the force is not cleared here.
void TRigidBody::IntegrateForces(const TRigidVec3& AGravity, float ADt) {
  Guard G(FLock);
  FForce += AGravity * (FGravityScale * FMass);
  FLoaded.store(true, std::memory_order_relaxed);
  SetToAwakeNTS();
  // The world inertia is refreshed before the torque is turned into angular velocity.
  UpdateInertiaNTS();
  FLinearVelocity = ClampLinear(FLinearVelocity + MaskMove(FForce) * (FInvMass * ADt));
  FAngularVelocity = ClampAngular(FAngularVelocity + FInvInertiaWorld * FTorque * ADt);
}

// Divides by (1 + dt·damping). For non-negative damping this never flips the velocity's sign. For
// example, dt 0.1 with damping 10 halves it.
void TRigidBody::ApplyDamping(float ADt) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(FLinearVelocity * (1.0f / (1.0f + ADt * FLinearDamping)));
  FAngularVelocity = ClampAngular(FAngularVelocity * (1.0f / (1.0f + ADt * FAngularDamping)));
}

void TRigidBody::GetVelocities(TRigidVec3& AAngular, TRigidVec3& ALinear) const {
  Guard G(FLock);
  AAngular = FAngularVelocity;
  ALinear = MaskMove(FLinearVelocity);
}

// The solver's velocities become the state. The center then moves by velocity plus the correction
// terms, and the corrections are not stored in the velocity. The quaternion is integrated and
// renormalized, and the rotation matrix is rebuilt from it. FTx.Position is not touched here;
// SynchronizeProxies derives it from the center.
void TRigidBody::IntegrateVelocities(const TRigidVec3& AV, const TRigidVec3& AW, const TRigidVec3& ACorrectionV,
                                     const TRigidVec3& ACorrectionW, float ADt) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(AV);
  FAngularVelocity = ClampAngular(AW);
  FWorldCenter += MaskMove(FLinearVelocity + ACorrectionV) * ADt;
  FQ.Integrate(FAngularVelocity + ACorrectionW, ADt);
  FQ = FQ.Normalize();
  FTx.Rotation = FQ.ToMat3();
  UpdateInertiaNTS();
}

float TRigidBody::UpdateSleepTime(float ALinearTolerance, float AAngularTolerance, float ADt) {
  Guard G(FLock);
  // A kinematic body moves at the velocity its owner gave it, however slow: asleep it
  // would stop (sleep zeroes the velocity).
  if (HasFlag(eKinematic)) ALinearTolerance = AAngularTolerance = 0.0f;
  // The tolerances act on squared speeds: a tolerance of 0.01 lets a speed of up to 0.1 count as
  // rest. Any motion resets the timer, and rest adds dt.
  if (RigidVecLengthSq(MaskMove(FLinearVelocity)) > ALinearTolerance ||
      RigidVecLengthSq(FAngularVelocity) > AAngularTolerance)
    FSleepTime = 0.0f;
  else
    FSleepTime += ADt;
  return FSleepTime;
}

// ---- Velocities ----

TRigidVec3 TRigidBody::LinearVelocity() const {
  Guard G(FLock);
  return MaskMove(FLinearVelocity);
}

void TRigidBody::SetLinearVelocity(const TRigidVec3& V) {
  RigidAssert(!HasFlag(eStatic), "TRigidBody.LinearVelocity: static body");
  Guard G(FLock);
  // A nonzero velocity wakes the body. Setting zero leaves a sleeping body asleep.
  if (RigidVecLengthSq(V) > 0.0f) SetToAwakeNTS();
  FLinearVelocity = ClampLinear(V);
}

TRigidVec3 TRigidBody::AngularVelocity() const {
  Guard G(FLock);
  return FAngularVelocity;
}

void TRigidBody::SetAngularVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  RigidAssert(!HasFlag(eStatic), "TRigidBody.AngularVelocity: static body");
  if (RigidVecLengthSq(V) > 0.0f) SetToAwakeNTS();
  FAngularVelocity = ClampAngular(V);
}

TRigidVec3 TRigidBody::Force() const {
  Guard G(FLock);
  // Read with the locked move axes masked, like LinearVelocity.
  return MaskMove(FForce);
}

TRigidVec3 TRigidBody::Torque() const {
  Guard G(FLock);
  return FTorque;
}

// The Add, Scale and SetRaw variants clamp but never wake the body. The joint solvers and motors
// below change velocities through SetRaw.
void TRigidBody::AddLinearVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(FLinearVelocity + V);
}

void TRigidBody::ScaleLinearVelocity(float V) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(FLinearVelocity * V);
}

void TRigidBody::SetRawLinearVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FLinearVelocity = ClampLinear(V);
}

void TRigidBody::AddAngularVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FAngularVelocity = ClampAngular(FAngularVelocity + V);
}

void TRigidBody::ScaleAngularVelocity(float V) {
  Guard G(FLock);
  FAngularVelocity = ClampAngular(FAngularVelocity * V);
}

void TRigidBody::SetRawAngularVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FAngularVelocity = ClampAngular(V);
}

// These setters only store the bounds. Whether clamping happens at all was decided in the
// constructor from the definition's max vectors.
void TRigidBody::SetMinLinearVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FMinLinearVelocity = V;
}
void TRigidBody::SetMaxLinearVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FMaxLinearVelocity = V;
}
void TRigidBody::SetMinAngularVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FMinAngularVelocity = V;
}
void TRigidBody::SetMaxAngularVelocity(const TRigidVec3& V) {
  Guard G(FLock);
  FMaxAngularVelocity = V;
}

TRigidVec3 TRigidBody::GetVelocityAtWorldPoint(const TRigidVec3& P) const {
  Guard G(FLock);
  // Point velocity v + ω × r, with r measured from the world center. The stored linear velocity is
  // used without the move-axis mask.
  return FLinearVelocity + RigidVecCross(FAngularVelocity, P - FWorldCenter);
}

// ---- Transform ----

TRigidTransform TRigidBody::GetTransform() const {
  Guard G(FLock);
  return FTx;
}

TRigidVec3 TRigidBody::WorldPosition() const {
  Guard G(FLock);
  // Reports the first collider's world position when there is one. Since AddCollider pushes at the
  // head, that is the collider added last. Otherwise it reports the transform origin.
  return FColliders ? FColliders->GetWorldTransform(FTx).Position : FTx.Position;
}

// Moves the center and marks the body moved. Joints call PlaceCenter with false to move it without
// the mark.
void TRigidBody::SetTransform(const TRigidVec3& APosition) { PlaceCenter(APosition, true); }

void TRigidBody::PlaceCenter(const TRigidVec3& APosition, bool AMoved) {
  const auto SceneLock = LockScene(FScene);
  {
    Guard G(FLock);
    if (AMoved && !(FWorldCenter == APosition)) MarkMovedNTS();
    FWorldCenter = APosition;
  }
  // SynchronizeProxies rebuilds FTx.Position from the new center and updates the broad-phase boxes
  // at once.
  SynchronizeProxies();
}

void TRigidBody::SetTransform(const TRigidVec3& APosition, const TRigidVec3& AAxis, float AAngle) {
  const auto SceneLock = LockScene(FScene);
  {
    Guard G(FLock);
    const TRigidQuaternion Q(AAxis, AAngle);
    if (!(FWorldCenter == APosition) || !(FQ == Q)) MarkMovedNTS();
    FWorldCenter = APosition;
    FQ = Q;
    FTx.Rotation = FQ.ToMat3();
    UpdateInertiaNTS();
  }
  SynchronizeProxies();
}

// Only the rotation changes, and the proxies are not updated. FUnplaced, which only
// SynchronizeProxies clears, marks that the origin and the collider boxes lag behind.
void TRigidBody::SetTransform(const TRigidMat3& AMatrix) {
  const auto SceneLock = LockScene(FScene);
  Guard G(FLock);
  if (!(FTx.Rotation == AMatrix)) MarkMovedNTS();
  FTx.Rotation = AMatrix;
  UpdateInertiaNTS();
  FUnplaced.store(true, std::memory_order_relaxed);
}

// Sets every collider's local transform to the same pose and refreshes each box in the broad
// phase. The body's FTx is left as it is, and the body is marked moved only if some collider's
// local pose differed.
void TRigidBody::SetTransform(const TRigidVec3& APosition, const TRigidMat3& AMatrix) {
  const auto SceneLock = LockScene(FScene);
  bool Changed = false;
  for (TRigidCollider* C = FColliders; C; C = C->Next()) {
    Changed = Changed || !(C->Local().Position == APosition) || !(C->Local().Rotation == AMatrix);
    C->SetLocal({APosition, AMatrix});
    const TRigidAABB Box = PlaceCollider(*C, FTx);
    if (FScene) FScene->GetContactManager().GetBroadPhase().Update(C->BroadPhaseIndex(), Box);
  }
  if (Changed) {
    Guard G(FLock);
    MarkMovedNTS();
  }
}

void TRigidBody::SetQuaternion(const TRigidQuaternion& AQ) {
  const auto SceneLock = LockScene(FScene);
  Turn(AQ, true);
}

// Turn(…, false) lets the joint solvers and motors rotate the body without marking it moved, so
// WakeContacts does not fire for it.
void TRigidBody::Turn(const TRigidQuaternion& AQ, bool AMoved) {
  Guard G(FLock);
  if (AMoved && !(FQ == AQ)) MarkMovedNTS();
  FQ = AQ;
  FTx.Rotation = AQ.ToMat3();
  UpdateInertiaNTS();
  FUnplaced.store(true, std::memory_order_relaxed);
}

TRigidVec3 TRigidBody::GetLocalPoint(const TRigidVec3& P) const { return RigidInverseTransformPoint(GetTransform(), P); }
TRigidVec3 TRigidBody::GetLocalVector(const TRigidVec3& V) const {
  return RigidInverseRotateVec(GetTransform().Rotation, V);
}
TRigidVec3 TRigidBody::GetWorldPoint(const TRigidVec3& P) const { return RigidTransformPoint(GetTransform(), P); }
TRigidVec3 TRigidBody::GetWorldVector(const TRigidVec3& V) const { return GetTransform().Rotation * V; }

TRigidVec3 TRigidBody::WorldCenter() const {
  Guard G(FLock);
  return FWorldCenter;
}

void TRigidBody::SetWorldCenter(const TRigidVec3& V) {
  Guard G(FLock);
  if (!(FWorldCenter == V)) MarkMovedNTS();
  FWorldCenter = V;
  FUnplaced.store(true, std::memory_order_relaxed);
}

void TRigidBody::AddWorldCenter(const TRigidVec3& V) { ShiftCenter(V, true); }

// With AMoved false, used by PositionMotor, the shift leaves no moved mark. A zero shift never
// marks the body.
void TRigidBody::ShiftCenter(const TRigidVec3& V, bool AMoved) {
  Guard G(FLock);
  if (AMoved && !(V == TRigidVec3())) MarkMovedNTS();
  FWorldCenter += V;
  FUnplaced.store(true, std::memory_order_relaxed);
}

TRigidQuaternion TRigidBody::Quaternion() const {
  Guard G(FLock);
  return FQ;
}

// ---- Flags, sleep, layers ----

void TRigidBody::SetFlags(TRigidBodyStates V) {
  Guard G(FLock);
  StoreFlags(V);
}

void TRigidBody::AddFlag(TRigidBodyStates V) {
  Guard G(FLock);
  StoreFlags(Flags() | V);
}

void TRigidBody::RemoveFlag(TRigidBodyStates V) {
  Guard G(FLock);
  StoreFlags(Flags() & ~V);
}

// WakeContacts consumes FMoved. Only a dynamic body is woken here; static and kinematic ones just
// get the mark.
void TRigidBody::MarkMovedNTS() {
  FMoved.store(true, std::memory_order_relaxed);
  if (HasFlag(eDynamic)) SetToAwakeNTS();
}

void TRigidBody::WakeContacts() {
  // exchange reads and clears in one step, so one move wakes the neighbours once. Static
  // neighbours are skipped.
  if (!FMoved.exchange(false, std::memory_order_relaxed)) return;
  // Every contact, not the touching ones alone: a body moved onto one that lay near it
  // meets it in a pair that had no points.
  for (TRigidContactEdge* E = FContactList; E; E = E->Next)
    if (!E->Other->HasFlag(eStatic)) E->Other->SetToAwake();
}

// Callers hold FLock, so OnWakeup runs under the body lock. The early return makes OnWakeup fire
// and the timer reset only when the body goes from asleep to awake.
void TRigidBody::SetToAwakeNTS() {
  if (IsAwake()) return;
  StoreFlags(Flags() | RigidState(eAwake));
  FSleepTime = 0.0f;
  if (OnWakeup) OnWakeup(this);
}

void TRigidBody::SetToAwake() {
  Guard G(FLock);
  SetToAwakeNTS();
}

// Unless AIgnoreFlag is set, a body without eAllowSleep stays awake. Sleep zeroes the velocities
// and accumulators, and OnSleep runs after the lock is released.
void TRigidBody::SetToSleep(bool AIgnoreFlag) {
  {
    Guard G(FLock);
    if (!AIgnoreFlag && !HasFlag(eAllowSleep)) return;
    StoreFlags(Flags() & ~RigidState(eAwake));
    FSleepTime = 0.0f;
    FLinearVelocity = FAngularVelocity = FForce = FTorque = {};
  }
  if (OnSleep) OnSleep(this);
}

float TRigidBody::SleepTime() const {
  Guard G(FLock);
  return FSleepTime;
}

void TRigidBody::SetSleepTime(float V) {
  Guard G(FLock);
  FSleepTime = V;
}

void TRigidBody::AddSleepTime(float V) {
  Guard G(FLock);
  FSleepTime += V;
}

void TRigidBody::SetLayers(int32_t ALayers) {
  Guard G(FLock);
  FLayers = ALayers;
}

bool TRigidBody::CanCollide(const TRigidBody* AOther) const {
  // The filters run in order: null or self, then neither body dynamic, then layer masks with no
  // common bit (for example 0b01 and 0b10), then two particle bodies with detection off. Only each
  // body's first collider is checked for the particle test.
  if (!AOther || AOther == this) return false;
  if (!HasFlag(eDynamic) && !AOther->HasFlag(eDynamic)) return false;
  if ((FLayers & AOther->FLayers) == 0) return false;
  auto QuietParticle = [](const TRigidCollider* C) {
    return C && C->Kind() == TRigidShapeKind::Particle &&
           !static_cast<const TRigidParticleCollider*>(C)->CollisionDetection();
  };
  if (QuietParticle(FColliders) && QuietParticle(AOther->FColliders)) return false;
  return true;
}

void TRigidBody::SetGravityScale(float V) {
  Guard G(FLock);
  FGravityScale = V;
}
void TRigidBody::SetInvInertiaModel(const TRigidMat3& V) {
  Guard G(FLock);
  FInvInertiaModel = V;
}
TRigidMat3 TRigidBody::InvInertiaWorld() const {
  Guard G(FLock);
  return FInvInertiaWorld;
}
void TRigidBody::SetInvInertiaWorld(const TRigidMat3& V) {
  Guard G(FLock);
  FInvInertiaWorld = V;
}
void TRigidBody::SetLinearDamping(float V) {
  Guard G(FLock);
  FLinearDamping = V;
}
void TRigidBody::SetAngularDamping(float V) {
  Guard G(FLock);
  FAngularDamping = V;
}
void TRigidBody::SetSlop(float V) {
  Guard G(FLock);
  FSlop = V;
}

// ---- Update and drawing ----

void TRigidBody::Update() {
  // OnUpdate runs once per collider, and only for awake bodies.
  if (!OnUpdate || !IsAwake()) return;
  for (const TRigidCollider* C = FColliders; C; C = C->Next()) OnUpdate(this, C);
}

void TRigidBody::Render(PRigidRender ARender) const {
  // The transform and the awake state are read once, so every collider is drawn with the same
  // values.
  const TRigidTransform Tx = GetTransform();
  const bool Awake = IsAwake();
  for (const TRigidCollider* C = FColliders; C; C = C->Next()) C->Render(Tx, Awake, ARender);
}

// ---- Joints ----

void TRigidBody::HookJoint(TRigidJoint& AJoint) {
  // The break callbacks capture this. A joint hooked here calls this body's handlers, so it must
  // not outlive the body.
  AJoint.OnBreakForce = [this](PRigidJoint J) {
    if (OnJointBreakForce) OnJointBreakForce(this, J);
  };
  AJoint.OnBreakTorque = [this](PRigidJoint J) {
    if (OnJointBreakTorque) OnJointBreakTorque(this, J);
  };
}

PRigidJoint TRigidBody::AddJoint(TRigidJointType AType, TRigidBody* AAnotherBody, const TRigidVec3& AAnchor,
                                 const TRigidVec3& AAxis) {
  auto J = std::make_unique<TRigidJoint>();
  // A joint built this way starts disabled with zero break limits. CheckIfBroken compares absolute
  // values, so once the joint is enabled, any nonzero force on BodyA breaks it unless limits are
  // set.
  J->Enabled = false;
  J->BreakForce = J->BreakTorque = {};
  J->JointType = AType;
  J->BodyA = this;
  J->BodyB = AAnotherBody;
  J->Anchor = AAnchor;
  J->Axis = RigidVecNormalize(AAxis);
  HookJoint(*J);
  if (FScene) FScene->NoteJointBody(this);
  Guard G(FLock);
  FJoints.push_back(std::move(J));
  return FJoints.back().get();
}

PRigidJoint TRigidBody::AddJoint(const TRigidJoint& AJoint) {
  // The copy keeps the given Enabled state and limits. Only the break callbacks are replaced.
  auto J = std::make_unique<TRigidJoint>(AJoint);
  HookJoint(*J);
  if (FScene) FScene->NoteJointBody(this);
  Guard G(FLock);
  FJoints.push_back(std::move(J));
  return FJoints.back().get();
}

void TRigidBody::RemoveJoint(TRigidJointType AType, const TRigidBody* AAnotherBody) {
  Guard G(FLock);
  // The body pair matches in either order. Walking from the back keeps the indices not yet visited
  // valid after an erase.
  for (size_t i = FJoints.size(); i-- > 0;) {
    const TRigidJoint& J = *FJoints[i];
    if (J.JointType == AType && ((J.BodyA == this && J.BodyB == AAnotherBody) ||
                                 (J.BodyA == AAnotherBody && J.BodyB == this)))
      FJoints.erase(FJoints.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TRigidBody::RemoveJoint(const TRigidJoint& AJoint) {
  Guard G(FLock);
  const TRigidJointType T = AJoint.JointType;
  const TRigidBody *A = AJoint.BodyA, *B = AJoint.BodyB;
  for (size_t i = FJoints.size(); i-- > 0;) {
    const TRigidJoint& J = *FJoints[i];
    // Matches type and the exact body order only, so a joint with A and B swapped stays.
    if (J.JointType == T && J.BodyA == A && J.BodyB == B) FJoints.erase(FJoints.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool TRigidBody::RemoveJoint(const TRigidJoint* AJoint) {
  Guard G(FLock);
  const auto It = std::find_if(FJoints.begin(), FJoints.end(),
                               [AJoint](const std::unique_ptr<TRigidJoint>& J) { return J.get() == AJoint; });
  if (It == FJoints.end()) return false;
  FJoints.erase(It);
  return true;
}

void TRigidBody::RemoveJointsWith(const TRigidBody* AOther) {
  Guard G(FLock);
  std::erase_if(FJoints, [&](const std::unique_ptr<TRigidJoint>& J) { return J->BodyA == AOther || J->BodyB == AOther; });
}

void TRigidBody::ClearJoints() {
  Guard G(FLock);
  FJoints.clear();
}

// Depth-first walk over joint links from this body, waking each body it reaches. Visited stops
// cycles such as A–B–A. Each body's lock is held only while it is woken.
void TRigidBody::ReactivateJointBodies() {
  std::unordered_set<TRigidBody*> Visited;
  std::vector<TRigidBody*> Pending{this};
  while (!Pending.empty()) {
    TRigidBody* B = Pending.back();
    Pending.pop_back();
    if (!Visited.insert(B).second) continue;
    {
      Guard G(B->FLock);
      B->SetToAwakeNTS();
    }
    for (size_t i = B->FJoints.size(); i-- > 0;) {
      const TRigidJoint& J = *B->FJoints[i];
      TRigidBody* Other = J.BodyA != B ? J.BodyA : J.BodyB;
      if (Other && !Visited.count(Other)) Pending.push_back(Other);
    }
  }
}

void TRigidBody::SolveJointsGravity(const TRigidVec3& AInvGravity, float ADeltaTime) {
  for (auto& J : FJoints) J->ApplyInvGravity(AInvGravity, ADeltaTime);
}

void TRigidBody::SolveJoints(TRigidContactManager* AContactManager, const TRigidVec3& AInvGravity, float ADeltaTime) {
  // An index loop over this body's joints; a disabled joint returns at once inside Solve.
  for (size_t i = 0; i < FJoints.size(); ++i) FJoints[i]->Solve(AContactManager, AInvGravity, ADeltaTime);
}

// ---- TRigidJoint ----

TRigidJoint TRigidJoint::Create(TRigidJointType AType) {
  TRigidJoint J;
  J.JointType = AType;
  return J;
}

TRigidJoint TRigidJoint::Create(TRigidJointType AType, TRigidBody* ABodyA, TRigidBody* ABodyB,
                                const TRigidVec3& AAnchor, const TRigidVec3& AAxis) {
  TRigidJoint J = Create(AType);
  J.BodyA = ABodyA;
  J.BodyB = ABodyB;
  J.Anchor = AAnchor;
  J.Axis = AAxis;
  return J;
}

TRigidJoint TRigidJoint::Swap() const {
  TRigidJoint J = *this;
  std::swap(J.BodyA, J.BodyB);
  return J;
}

namespace {

TRigidVec3 FirstColliderPosition(const TRigidBody* B) {
  return B->GetFirstCollider()->GetWorldTransform(B->GetTransformRef()).Position;
}

TRigidVec3 Mul(const TRigidVec3& A, const TRigidVec3& B) { return {A.X * B.X, A.Y * B.Y, A.Z * B.Z}; }

float WrapAngle(float AAngle, float C) {
  constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
  if (AAngle >= TwoPi - C) return AAngle - TwoPi + C;
  if (AAngle <= C) return TwoPi - std::fabs(AAngle) - C;
  return AAngle;
}

// X, then Y, then Z: the first axis outside its limits decides; an axis inside them
// leaves the decision to the next. A component of (nearly) zero is not tested.
bool OutsideLimits(const TRigidVec3& E, const TRigidVec3& AMin, const TRigidVec3& AMax) {
  for (int i = 0; i < 3; ++i) {
    // A component whose magnitude is 1e-8 or less is skipped and cannot break the limits.
    if (std::fabs(E[i]) <= 1e-8f) continue;
    if (AMin[i] > E[i] || E[i] > AMax[i]) return true;
  }
  return false;
}

}  // namespace

void TRigidJoint::CalculateRelativePosition(TRigidVec3& ARelPos1, TRigidVec3& ARelPos2) const {
  // Both offsets run from the first collider's world position to the same Anchor.
  ARelPos1 = Anchor - FirstColliderPosition(BodyA);
  ARelPos2 = Anchor - FirstColliderPosition(BodyB);
}

void TRigidJoint::CalculateRelativeVelocity(TRigidVec3& ARelVel) const {
  ARelVel = (BodyB->LinearVelocity() + RigidVecCross(BodyB->AngularVelocity(), Axis)) - BodyA->LinearVelocity() -
            RigidVecCross(BodyA->AngularVelocity(), Axis);
}

void TRigidJoint::ApplyInvGravity(const TRigidVec3& AInvGravity, float ADeltaTime) {
  // Steps below 1e-7 and joints without AntiGravity do nothing. Otherwise each dynamic end gets
  // invGravity·mass·gravity scale.
  if (ADeltaTime < 1e-7f || !AntiGravity) return;
  for (TRigidBody* B : {BodyA, BodyB})
    if (B && B->HasFlag(eDynamic)) B->ApplyConstraintForce(AInvGravity * (B->Mass() * B->GravityScale()));
}

bool TRigidJoint::Capture(TRigidVec3& APointA, TRigidVec3& APointB) {
  // A joint needs both bodies with a collider; one that lost them does nothing.
  if (!BodyA || !BodyB || !BodyA->GetFirstCollider() || !BodyB->GetFirstCollider()) return false;
  APointA = FirstColliderPosition(BodyA);
  // Anchor offsets only B's point. The gap between the two points is what the solvers pull back to
  // FDistance.
  APointB = FirstColliderPosition(BodyB) + Anchor;
  // The first successful capture records the bias, the rest distance and both initial world
  // transforms; they stay fixed after that.
  if (!FInitialized) {
    FInitialized = true;
    FBiasVector = APointA - APointB;
    FDistance = RigidVecLength(FBiasVector);
    FInitialTransfA = BodyA->GetFirstCollider()->GetWorldTransform(BodyA->GetTransformRef());
    FInitialTransfB = BodyB->GetFirstCollider()->GetWorldTransform(BodyB->GetTransformRef());
  }
  return true;
}

void TRigidJoint::Solve(TRigidContactManager*, const TRigidVec3& AInvGravity, float ADeltaTime) {
  if (!Enabled) return;
  switch (JointType) {
    case TRigidJointType::Fixed: SolveFixedJoint(ADeltaTime); break;
    case TRigidJointType::BallAndSocket: SolveBallAndSocketJoint(ADeltaTime); break;
    case TRigidJointType::Hinge: SolveHingeJoint(ADeltaTime, false); break;
    case TRigidJointType::LimitedHinge: SolveHingeJoint(ADeltaTime, true); break;
    case TRigidJointType::Prismatic: SolvePrismaticJoint(ADeltaTime); break;
    case TRigidJointType::StiffSpring: SolveSpringJoint(ADeltaTime); break;
    case TRigidJointType::Magnet: SolveMagnetJoint(ADeltaTime); break;
    case TRigidJointType::Buoyancy: SolveBouyancyJoint(AInvGravity, ADeltaTime); break;
  }
  // The motor and the break check run after every joint type, even when its solver returned early
  // because Capture failed.
  SolveMotor(ADeltaTime);
  CheckIfBroken();
}

void TRigidJoint::SolveFixedJoint(float) {
  TRigidVec3 A, B;
  if (!Capture(A, B) || !BodyA->HasFlag(eDynamic)) return;
  TRigidVec3 vA = BodyB->LinearVelocity() - RigidVecCross(BodyB->AngularVelocity(), B - A);
  // A takes B's rigid-motion velocity at A, plus a correction toward FDistance with gain 2. For
  // example, a gap of 3 against a rest of 2 adds speed 2 toward B.
  vA -= RigidVecNormalize(A - B) * ((RigidVecLength(A - B) - FDistance) * 2.0f);
  BodyA->SetRawLinearVelocity(vA);
  BodyA->SetRawAngularVelocity(BodyB->AngularVelocity());
}

void TRigidJoint::SolveBallAndSocketJoint(float) {
  TRigidVec3 A, B;
  if (!Capture(A, B) || !BodyA->HasFlag(eDynamic)) return;
  const TRigidVec3 d = B - A;
  // e is the stretch beyond the rest distance. The linear pull scales with e times the mass
  // difference, so equal masses get none. The added spin lies in the XZ plane, set by d's heading
  // in XY.
  const float e = RigidVecLength(d) - FDistance;
  BodyA->SetRawLinearVelocity(BodyA->LinearVelocity() +
                              RigidVecNormalize(d) * (e * std::fabs(BodyB->Mass() - BodyA->Mass())));
  const float t = std::atan2(d.Y, d.X);
  BodyA->SetRawAngularVelocity(BodyA->AngularVelocity() + TRigidVec3(std::sin(t), 0.0f, -std::cos(t)) * e);
}

void TRigidJoint::SolveSpringJoint(float ADt) {
  TRigidVec3 A, B;
  if (!Capture(A, B)) return;
  const TRigidVec3 d = A - B;
  // Hooke pull toward RestLength. For example, stiffness 10, length 3 and rest 2 give magnitude
  // −10 along A−B, which pulls A toward B. Dv is applied equal and opposite, not divided by mass,
  // and only to dynamic ends.
  const TRigidVec3 Spring = RigidVecNormalize(d) * (-Stiffness * (RigidVecLength(d) - RestLength));
  const TRigidVec3 Damp = (BodyA->LinearVelocity() - BodyB->LinearVelocity()) * (-Damping);
  const TRigidVec3 Dv = (Spring + Damp) * ADt;
  if (BodyA->HasFlag(eDynamic)) BodyA->SetRawLinearVelocity(BodyA->LinearVelocity() + Dv);
  if (BodyB->HasFlag(eDynamic)) BodyB->SetRawLinearVelocity(BodyB->LinearVelocity() - Dv);
}

void TRigidJoint::SolvePrismaticJoint(float ADt) {
  TRigidVec3 A, B;
  if (!Capture(A, B)) return;
  TRigidVec3 rA, rB;
  CalculateRelativePosition(rA, rB);
  // c is the two relative positions' separation along Axis. Only at or beyond MinValue or MaxValue
  // projected on Axis is A's velocity rebuilt from B's. A's spin is zeroed every step, and its
  // velocity is then scaled by Axis per component.
  const float c = RigidVecDot(rB - rA, Axis);
  BodyA->SetRawAngularVelocity({});
  const TRigidVec3 vB = BodyB->LinearVelocity();
  TRigidVec3 vA = BodyA->LinearVelocity();
  const TRigidVec3 Damp = (vA - vB) * (-Damping);
  if (RigidVecDot(MinValue, Axis) >= c) vA = Mul(vA, -Axis) + vB - Mul(MinValue, Axis) * ADt;
  else if (c >= RigidVecDot(MaxValue, Axis)) vA = Mul(vA, -Axis) + vB + Mul(MaxValue, Axis) * ADt;
  vA = Mul(vA, Axis) + Damp * ADt;
  BodyA->SetRawLinearVelocity(vA);
}

void TRigidJoint::SolveMagnetJoint(float ADt) {
  TRigidVec3 A, B;
  if (!Capture(A, B) || !BodyA->HasFlag(eDynamic)) return;
  const TRigidVec3 d = B - A;
  const TRigidVec3 Damp = d * (-Damping);
  // The mass difference is clamped with RigidClampTo to bounds 0.0001 and 100, so equal masses
  // still give a small nonzero k.
  const float k = RigidClampTo(0.0001f, 100.0f, std::fabs(BodyB->Mass() - BodyA->Mass()));
  // A magnet without stiffness does not pull.
  const TRigidVec3 Pull = Stiffness != 0.0f ? d * (k / Stiffness) : TRigidVec3();
  BodyA->SetRawLinearVelocity(BodyA->LinearVelocity() + Pull + Damp * ADt);
}

void TRigidJoint::SolveBouyancyJoint(const TRigidVec3& AInvGravity, float ADt) {
  TRigidVec3 A, B;
  if (!Capture(A, B)) return;
  const TRigidVec3 d = A - B;
  const float k = RigidClampTo(0.0001f, 100.0f, std::fabs(BodyB->Mass() - BodyA->Mass()));
  const TRigidVec3 Lift =
      AInvGravity * k - Mul(RigidVecNormalize(d), Axis) * (RigidVecLength(d) * RigidVecLength(AInvGravity));
  // The damping uses the ends' relative velocity, and Dv is split equal and opposite between the
  // dynamic ends.
  const TRigidVec3 Damp = (BodyA->LinearVelocity() - BodyB->LinearVelocity()) * (-Damping);
  const TRigidVec3 Dv = (Lift + Damp) * ADt;
  if (BodyA->HasFlag(eDynamic)) BodyA->SetRawLinearVelocity(BodyA->LinearVelocity() + Dv);
  if (BodyB->HasFlag(eDynamic)) BodyB->SetRawLinearVelocity(BodyB->LinearVelocity() - Dv);
}

void TRigidJoint::SolveHingeJoint(float, bool ALimited) {
  TRigidVec3 A, B;
  if (!Capture(A, B) || !BodyA->HasFlag(eDynamic)) return;
  TRigidVec3 QAxis;
  float Angle;
  BodyA->Quaternion().ToAxisAngle(QAxis, Angle);
  // The angle is kept 0.025 away from 0 and 2π before it is used.
  Angle = WrapAngle(Angle, 0.025f);
  // A's rotation becomes one about the joint Axis, using only the angle of its current quaternion;
  // the quaternion's own axis is dropped.
  BodyA->Turn(TRigidQuaternion(Axis, Angle).Normalize(), false);
  TRigidVec3 wA = BodyA->AngularVelocity() + RigidVecCross(Axis, BodyA->LinearVelocity());
  wA = Mul(wA, Axis);
  // For the limited hinge, the angular velocity is reversed when the Euler angles plus wA fall
  // outside MinValue and MaxValue.
  if (ALimited && OutsideLimits(BodyA->Quaternion().ToEulerianAngles() + wA, MinValue, MaxValue)) wA = -wA;
  BodyA->SetRawAngularVelocity(wA);
  // A's center is placed by turning its initial collider position around B's point about Axis by
  // the angle. Linear velocity is zeroed since the position is set directly, and the move leaves
  // no moved mark.
  const TRigidVec3 P = RigidVecRotateAround(FInitialTransfA.Position, B, Axis, Angle);
  BodyA->SetRawLinearVelocity({});
  BodyA->PlaceCenter(P, false);
}

void TRigidJoint::SolveMotor(float ADt) {
  if (!BodyA) return;
  // Only BodyA is driven. MotorForce is read as a turn rate, an angular acceleration, a shift rate
  // or a linear acceleration depending on the type. For example, PositionMotor with (1,0,0) and dt
  // 0.5 shifts the center by 0.5 without marking it moved.
  switch (Motor) {
    case TRigidJointMotorType::NoMotor: break;
    case TRigidJointMotorType::RotationMotor: {
      TRigidQuaternion Q = BodyA->Quaternion();
      Q.Integrate(MotorForce, ADt);
      BodyA->Turn(Q, false);
      break;
    }
    case TRigidJointMotorType::AngularVelocityMotor:
      BodyA->SetRawAngularVelocity(BodyA->AngularVelocity() + MotorForce * ADt);
      break;
    case TRigidJointMotorType::PositionMotor: BodyA->ShiftCenter(MotorForce * ADt, false); break;
    case TRigidJointMotorType::LinearVelocityMotor:
      BodyA->SetRawLinearVelocity(BodyA->LinearVelocity() + MotorForce * ADt);
      break;
    case TRigidJointMotorType::VelocityMotor: {
      const TRigidVec3 wA = BodyA->AngularVelocity() + MotorForce * ADt;
      BodyA->SetRawAngularVelocity(wA);
      BodyA->SetRawLinearVelocity(BodyA->LinearVelocity() -
                                  RigidVecCross(wA, Axis) * (BodyA->LinearDamping() * ADt));
      break;
    }
  }
}

void TRigidJoint::CheckIfBroken() {
  if (!BodyA) return;
  // Force is checked first; if it exceeds its limit, torque is not checked. Each component is
  // compared with the absolute limit. For example, force (0,−12,0) against limit (0,10,0) breaks
  // the joint, disables it and calls OnBreakForce.
  const TRigidVec3 f = BodyA->Force(), t = BodyA->Torque();
  auto Exceeds = [](const TRigidVec3& V, const TRigidVec3& Limit) {
    return std::fabs(V.X) > std::fabs(Limit.X) || std::fabs(V.Y) > std::fabs(Limit.Y) ||
           std::fabs(V.Z) > std::fabs(Limit.Z);
  };
  if (Exceeds(f, BreakForce)) {
    Enabled = false;
    if (OnBreakForce) OnBreakForce(this);
  } else if (Exceeds(t, BreakTorque)) {
    Enabled = false;
    if (OnBreakTorque) OnBreakTorque(this);
  }
}

}  // namespace vantrel
