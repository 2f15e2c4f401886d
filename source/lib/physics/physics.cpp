// The physics system component: bodies for controls, the simulation, pose copies.
#include "lib/physics/physics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <optional>

#include "lib/defs/def_types.h"
#include "lib/formats/model.h"
#include "lib/physics/rigid/collider_box.h"
#include "lib/physics/rigid/collider_capsule.h"
#include "lib/physics/rigid/collider_mesh.h"
#include "lib/physics/rigid/collider_particle.h"
#include "lib/physics/rigid/collider_sphere.h"
#include "lib/physics/rigid/collider_terrain.h"
#include "lib/scene/capsule.h"
#include "lib/scene/group.h"
#include "lib/scene/mesh.h"
#include "lib/scene/transform.h"
#include "lib/utils/geometry.h"
#include "lib/utils/math.h"
#include "lib/utils/quaternions.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/value.h"

namespace vantrel {

// A body the system made and the control it moves. Queued pose copies hold it, so a
// copy that runs after the body was removed, the control went away or the system was
// freed does nothing.
struct TVantrelBodyLink {
  // Under the physics lock; null once the body is removed.
  TRigidBody* Body = nullptr;
  // Null once the control goes away.
  std::atomic<TControl3D*> Control{nullptr};
  // Cleared when the body is removed or the system is freed; a queued copy tests it before reading
  // anything else.
  std::atomic<bool> Alive{true};
};

namespace {

// The physics lock for the length of a block, released also when an exception passes.
class TSystemLock {
 public:
  // The hold counts as one level of BlockSystem's depth, and the release at the end of scope is
  // where retired simulation threads can be joined.
  explicit TSystemLock(TVantrelPhysicsSystem& ASystem) : FSystem(ASystem) { FSystem.BlockSystem(); }
  ~TSystemLock() { FSystem.UnblockSystem(); }
  TSystemLock(const TSystemLock&) = delete;
  TSystemLock& operator=(const TSystemLock&) = delete;

 private:
  TVantrelPhysicsSystem& FSystem;
};

// The body a control holds, read under the physics lock, which ALock holds afterwards:
// the physics thread may remove the body (and clear the slot) meanwhile.
TRigidBody* LockedBodyOf(TVantrelPhysicsSystem& ASystem, TControl3D* AControl, std::optional<TSystemLock>& ALock) {
  // With no control or no engine, nothing is locked and ALock stays empty.
  if (!AControl || !ASystem.Engine()) return nullptr;
  ALock.emplace(ASystem);
  // A tag that is not a rigid body gives null, but the lock stays held until ALock is destroyed.
  return dynamic_cast<TRigidBody*>(AControl->TagObject());
}

// For example, 90 degrees times this factor is about 1.5708 radians.
constexpr float DegToRad = std::numbers::pi_v<float> / 180.0f;

bool IsModelComponent(const TObject* AObject) { return dynamic_cast<const TVantrelModel*>(AObject) != nullptr; }

// Which way a pose is written back to the control.
PTypeInfo ControlTypeOf(const TControl3D* AControl) {
  // The order of the tests matters, and ApplyPose branches on the same three values. A platform
  // mesh is matched before the engine's own controls, and anything else falls back to the plain
  // control path.
  if (dynamic_cast<const TCustomMesh*>(AControl)) return TCustomMesh::ClassInfo();
  if (dynamic_cast<const TVantrelControl*>(AControl)) return TVantrelControl::ClassInfo();
  return TControl3D::ClassInfo();
}

// A control's world pose as a collider placement: the translation row and the rotation
// of the matrix. The platform's rows are the images of the axes, which is what the
// physics matrix holds, so the rotation goes in as it stands: the pose copied back then
// gives the control the pose it had (its inverse would turn it the other way).
TRigidTransform ControlPose(const TMatrix3D& M, bool AMeshRotation) {
  // Mesh bodies take the rotation part of the matrix directly. The other shapes rebuild it through
  // a quaternion round trip.
  const TMatrix LRotation = AMeshRotation ? MatrixToRotationMatrix(M) : QuaternionToMatrix(MatrixToQuaternion(M));
  return {RigidVecFromPoint(MatrixToTranslation(M)), TRigidMat3(LRotation)};
}

TRigidMat3 RotationOfAngles(const TPoint3D& ADegrees) {
  // Degrees become radians before the Euler conversion: (0, 90, 0) turns into (0, about 1.571, 0).
  return TRigidMat3(QuaternionToMatrix(EulerToQuaternion(ADegrees * DegToRad)));
}

bool HasGeometry(const TMeshData* AData) {
  // Null data counts as no geometry, and so does an empty vertex or index buffer; the mesh and
  // terrain builders then make no body.
  return AData && AData->VertexBuffer().Length() > 0 && AData->IndexBuffer().Length() > 0;
}

// Whether the sub-collider walk builds a box, mesh or terrain body for AControl.
bool AcceptsSubCollider(TControl3D* AControl, const TVantrelColliderSettings& APrefab) {
  // Without sub-colliders every control qualifies. With them, a control that is not an engine mesh
  // still qualifies. A mesh qualifies only if it is neither a model nor a group and its definition
  // is a vertex group or has non-empty vertex and index sources.
  if (!APrefab.AllowSubColliders) return true;
  auto* LMesh = dynamic_cast<TVantrelMesh*>(AControl);
  if (!LMesh) return true;
  if (IsModelComponent(LMesh) || dynamic_cast<TVantrelGroup*>(AControl)) return false;
  TCustomDef* LDef = LMesh->Def();
  auto* LMeshDef = dynamic_cast<TMeshDef*>(LDef);
  // A definition of some other type stops the walk with an error instead of being skipped.
  if (LDef && !LMeshDef) RaiseInvalidCast();
  if (!LMeshDef) return false;
  if (dynamic_cast<TVertexGroupDef*>(LMeshDef)) return true;
  const TVertexBuffer* LVertices = LMeshDef->GetVertexSource();
  const TIndexBuffer* LIndices = LMeshDef->GetIndexSource();
  return LVertices && LVertices->Length() > 0 && LIndices && LIndices->Length() > 0;
}

// The mesh data a mesh's collider is built from: a copy made from the definition of a
// static mesh (kept in AOwn), else the mesh's own.
TMeshData* ColliderMeshData(TVantrelMesh& AMesh, TObjectPtr<TMeshData>& AOwn) {
  auto* LDef = dynamic_cast<TMeshDef*>(AMesh.Def());
  // A mesh with no mesh definition throws, and that exception reaches the caller of the add
  // method.
  if (!LDef) throw Exception("failed to add mesh collider - model mesh has no definition set");
  if (!LDef->IsStatic()) return AMesh.GetMeshData();
  // The static copy lives only as long as AOwn. The pointer returned here must not be used after
  // the caller's AOwn goes.
  AOwn.reset(new TMeshData());
  LDef->ApplyToMeshData(AOwn.get());
  return AOwn.get();
}

// Writes a pose taken from the simulation into the control, as its type asks.
void ApplyPose(TControl3D* AControl, PTypeInfo AType, const TPoint3D& APosition, const TMatrix& ARotation) {
  // Each branch brackets its write with BeginUpdate and EndUpdate. An engine control is only ended
  // if the write did not start its destruction.
  if (AType == TVantrelControl::ClassInfo()) {
    AControl->BeginUpdate();
    SetAbsolutePositionRotationScale(AControl, APosition, ARotation, TPoint3D(0, 0, 0), true);
    if (!AControl->IsDestroying()) AControl->EndUpdate();
  } else if (AType == TCustomMesh::ClassInfo()) {
    AControl->BeginUpdate();
    ApplyAbsolutePositionRotation(AControl, APosition, ARotation);
    AControl->EndUpdate();
  } else if (AType == TControl3D::ClassInfo()) {
    AControl->BeginUpdate();
    SetAbsolutePositionRotation(AControl, APosition, ARotation);
    AControl->EndUpdate();
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void TVantrelContactListener::BeginContact(TRigidContactConstraint* AContact) {
  // The event fires only when a handler is set and the contact has both bodies; anything else is
  // dropped with no notice.
  if (FSystem->OnBeginContact && AContact && AContact->BodyA && AContact->BodyB)
    FSystem->OnBeginContact(AContact, AContact->BodyA, AContact->BodyB);
}

void TVantrelContactListener::EndContact(TRigidContactConstraint* AContact) {
  if (FSystem->OnEndContact && AContact && AContact->BodyA && AContact->BodyB)
    FSystem->OnEndContact(AContact, AContact->BodyA, AContact->BodyB);
}

// ---------------------------------------------------------------------------

TClass TVantrelPhysicsSystem::ClassInfo() {
  using T = TVantrelPhysicsSystem;
  // The four step and update events go through setters, because each setter also installs a
  // wrapper on the scene.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelPhysicsSystem", "Vantrel.Physics", TVantrelControl::ClassInfo())
          .Property("Active", &T::Active, &T::SetActive)
          .Property("Async", &T::Async, &T::SetAsync)
          .Property("Accuracy", &T::Accuracy, &T::SetAccuracy)
          .Property("Colliders", &T::Colliders, &T::SetColliders)
          .Property("Joints", &T::Joints, &T::SetJoints)
          .Event("OnBeginContact", &T::OnBeginContact)
          .Event("OnEndContact", &T::OnEndContact)
          .Event<void(TObject*)>("OnBeginStep", &T::SetOnBeginStep)
          .Event<void(TObject*)>("OnEndStep", &T::SetOnEndStep)
          .Event<void(TObject*)>("OnBeginUpdate", &T::SetOnBeginUpdate)
          .Event<void(TObject*)>("OnEndUpdate", &T::SetOnEndUpdate)
          .Build();
  return LInfo;
}

void TVantrelPhysicsSystem::Construct(TComponent* AOwner) {
  TVantrelControl::Construct(AOwner);
  // Its control and links forget a body made here whichever call frees it.
  FEngine = std::make_unique<TRigidScene>(1.0f / 33.0f, TRigidVec3(0, 9.81f, 0), false, 10, &FBodyOwner);
  FEngine->SetAllowSleep(true);
  FEngine->SetEnableFriction(true);
  // The scene gets only a raw pointer to the listener. BeforeDestruction therefore frees the scene
  // before the listener.
  FListener = std::make_unique<TVantrelContactListener>(this);
  FEngine->SetContactListener(FListener.get());
  FColliders.reset(New<TVantrelPhysicsColliderPrefabs>(this, TVantrelPhysicsColliderPrefab::ClassInfo()));
  FJoints.reset(New<TVantrelPhysicsJointPrefabs>(this, TVantrelPhysicsJointPrefab::ClassInfo()));
  // The system's box doubles as the world bounds, which UpdateWorldBounds gives to the scene.
  SetHitTest(false);
  SetSize(500, 500, 500);
}

void TVantrelPhysicsSystem::BeforeDestruction() {
  // Without an engine there is nothing to tear down, and only the queued events and base
  // destruction run.
  if (FEngine) {
    {
      TSystemLock LLock(*this);
      // Joints go before collider bodies, while the bodies they sit on are still alive.
      RemovePrefabJoints();
      FJoints.reset();
      RemovePrefabColliders();
      FColliders.reset();
      // The bodies left go with the scene: nothing may point at them afterwards.
      for (auto& [LBody, LLink] : FLinks) {
        LLink->Alive = false;
        LLink->Body = nullptr;
        TControl3D* LControl = LLink->Control.load();
        // A control's tag is cleared only if it still names this body, since it may have been
        // retagged meanwhile.
        if (LControl && LControl->TagObject() == LBody) LControl->SetTagObject(nullptr);
      }
      FLinks.clear();
      FControlLinks.clear();
    }
    // The simulation threads stop and are joined first, outside the lock, while the scene
    // is still whole (an update running meanwhile finds no body to copy).
    FRetiredThreads.clear();
    // The thread is detached before the scene is freed, and the listener is freed after it.
    FEngine->SetThread(nullptr);
    FEngine.reset();
    FListener.reset();
  }
  // Pose copies still queued would only find their links dead; they go now.
  TThread::RemoveQueuedEvents(this);
  TVantrelControl::BeforeDestruction();
}

TVantrelPhysicsSystem::~TVantrelPhysicsSystem() = default;

void TVantrelPhysicsSystem::BlockSystem() {
  FEngine->Lock().lock();
  // Nested holds on one thread are counted. Only the outermost hold records the owner, which
  // SetAsync compares with the calling thread.
  if (FBlockDepth++ == 0) FBlockOwner.store(std::this_thread::get_id());
}

void TVantrelPhysicsSystem::UnblockSystem() {
  std::vector<std::unique_ptr<TRigidSimulationThread>> LRetired;
  // Retired threads are taken out only when the outermost hold ends. They are destroyed after the
  // unlock, so a thread waiting for the lock inside its step can finish and be joined.
  if (--FBlockDepth == 0) {
    FBlockOwner.store(std::thread::id());
    LRetired.swap(FRetiredThreads);
  }
  FEngine->Lock().unlock();
  LRetired.clear();  // joined with the lock released
}

float TVantrelPhysicsSystem::GetDeltaTime() {
  TSystemLock LLock(*this);
  return FEngine->DeltaTime();
}

void TVantrelPhysicsSystem::Step() {
  if (!FEngine) return;
  TSystemLock LLock(*this);
  // With a simulation thread, stepping is that thread's job; this call only runs Update, and only
  // when the thread does not update by itself.
  if (TRigidSimulationThread* LThread = FEngine->Thread()) {
    if (!LThread->AutoUpdate()) FEngine->Update();
    return;
  }
  // With no thread, both the step and the pose update run on the calling thread while the lock is
  // held.
  FEngine->Step();
  FEngine->Update();
}

// ---- published -------------------------------------------------------------------------

bool TVantrelPhysicsSystem::Active() const { return FEngine && FEngine->Active(); }

// Each activation rebuilds the prefab bodies and joints; CreatePrefabColliders drops the bodies of
// an earlier activation first. Deactivation removes joints before colliders, and the scene flag is
// set last, all under one hold.
void TVantrelPhysicsSystem::SetActive(bool AValue) {
  if (!FEngine) return;
  TSystemLock LLock(*this);
  if (AValue) {
    CreatePrefabColliders();
    CreatePrefabJoints();
  } else {
    RemovePrefabJoints();
    RemovePrefabColliders();
  }
  FEngine->SetActive(AValue);
}

bool TVantrelPhysicsSystem::Async() const { return FEngine && FEngine->IsThreaded(); }

void TVantrelPhysicsSystem::SetAsync(bool AValue) {
  // Nothing happens when there is no engine or the mode already matches.
  if (!FEngine || AValue == Async()) return;
  // The scene takes the new thread (or none) and hands back the old one.
  std::unique_ptr<TRigidSimulationThread> LOld =
      FEngine->ExchangeThread(AValue ? std::make_unique<TRigidSimulationThread>(FEngine.get()) : nullptr);
  // With no old thread there is nothing to join. Otherwise, unless it is retired below, LOld is
  // destroyed on return and the old thread is joined right here.
  if (!LOld) return;
  // The old thread may be waiting for the lock inside its step: while this thread holds
  // it, the join waits until the outermost hold ends.
  if (FBlockOwner.load() == std::this_thread::get_id()) FRetiredThreads.push_back(std::move(LOld));
}

// Reads 0 when there is no engine.
int32_t TVantrelPhysicsSystem::Accuracy() const { return FEngine ? FEngine->Iterations() : 0; }

void TVantrelPhysicsSystem::SetAccuracy(int32_t AValue) {
  if (!FEngine) return;
  TSystemLock LLock(*this);
  FEngine->SetIterations(AValue);
}

// FColliders itself is never replaced; the new items come in through Assign on the owned
// collection.
void TVantrelPhysicsSystem::SetColliders(TVantrelPhysicsColliderPrefabs* AValue) { FColliders->Assign(AValue); }

void TVantrelPhysicsSystem::SetJoints(TVantrelPhysicsJointPrefabs* AValue) { FJoints->Assign(AValue); }

// The wrapper turns the scene's void pointer back into the TRigidScene for the handler, and a null
// handler clears the scene's slot. With no engine nothing is installed, though the setter has
// already stored the value.
void TVantrelPhysicsSystem::InstallSceneEvent(TRigidNotifyEvent TRigidScene::*AEvent, const TNotifyEvent& AValue) {
  if (!FEngine) return;
  TSystemLock LLock(*this);
  if (AValue)
    (*FEngine).*AEvent = [AValue](void* AScene) { AValue(static_cast<TRigidScene*>(AScene)); };
  else
    (*FEngine).*AEvent = nullptr;
}

void TVantrelPhysicsSystem::SetOnBeginStep(TNotifyEvent AValue) {
  // The value is stored before it is installed, so the published getter reflects it even when
  // there is no engine.
  FOnBeginStep = AValue;
  InstallSceneEvent(&TRigidScene::OnBeginStep, FOnBeginStep);
}

void TVantrelPhysicsSystem::SetOnEndStep(TNotifyEvent AValue) {
  FOnEndStep = AValue;
  InstallSceneEvent(&TRigidScene::OnEndStep, FOnEndStep);
}

void TVantrelPhysicsSystem::SetOnBeginUpdate(TNotifyEvent AValue) {
  FOnBeginUpdate = AValue;
  InstallSceneEvent(&TRigidScene::OnBeginUpdate, FOnBeginUpdate);
}

void TVantrelPhysicsSystem::SetOnEndUpdate(TNotifyEvent AValue) {
  FOnEndUpdate = AValue;
  InstallSceneEvent(&TRigidScene::OnEndUpdate, FOnEndUpdate);
}

void TVantrelPhysicsSystem::LoadFromDefinition(TCustomDef*) {
  // Loading from a definition always throws.
  throw Exception("not supported yet to load TVantrelPhysicsSystem from definition");
}

void TVantrelPhysicsSystem::Notification(TComponent* AComponent, TOperation AOperation) {
  // The prefab collections see every notification so they can drop their references. Only a
  // removal goes on to unlink bodies.
  TVantrelControl::Notification(AComponent, AOperation);
  if (FColliders) FColliders->Notification(AComponent, AOperation);
  if (FJoints) FJoints->Notification(AComponent, AOperation);
  if (AOperation != opRemove || !FEngine) return;
  // The links change on the simulation thread too (a body the scene frees there).
  TSystemLock LLock(*this);
  if (FControlLinks.empty()) return;
  // The bodies stay in the scene, without a control to move or to point at.
  const auto [LFirst, LLast] = FControlLinks.equal_range(AComponent);
  for (auto It = LFirst; It != LLast; ++It) {
    TVantrelBodyLink& LLink = *It->second;
    LLink.Control = nullptr;
    if (TRigidBody* LBody = LLink.Body) {
      // The user data of the body and its colliders is cleared. DoOnRigidBodyUpdate then stops at
      // the null collider data and queues no copy for the gone control.
      LBody->SetUserData(nullptr);
      for (TRigidCollider* C = LBody->GetFirstCollider(); C; C = C->Next()) C->SetUserData(nullptr);
    }
  }
  FControlLinks.erase(LFirst, LLast);
}

void TVantrelPhysicsSystem::Resize3D() {
  TVantrelControl::Resize3D();
  UpdateWorldBounds();
}

void TVantrelPhysicsSystem::DoAbsoluteChanged() {
  TVantrelControl::DoAbsoluteChanged();
  UpdateWorldBounds();
}

void TVantrelPhysicsSystem::UpdateWorldBounds() {
  if (!FEngine) return;
  TSystemLock LLock(*this);
  // Runs on every resize and every change of absolute placement, so the scene bounds follow the
  // system's box.
  FEngine->SetBounds(TRigidAABB::FromBoundingBox(GetAbsoluteBoundingBox()).Normalize());
}

// ---- body builders ---------------------------------------------------------------------

TRigidBody* TVantrelPhysicsSystem::BuildBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& C,
                                             TRigidColliderDef& ADef, std::unique_ptr<TRigidCollider> ACollider,
                                             bool AMoves) {
  // Every body setting is copied from C. The user data is the control (or particle data), tagged
  // with AType so the pose copy knows how to write it back.
  TRigidBodyDef LDef;
  LDef.BodyType = C._Type;
  LDef.LockRotAxisX = C.LockRotAxisX;
  LDef.LockRotAxisY = C.LockRotAxisY;
  LDef.LockRotAxisZ = C.LockRotAxisZ;
  LDef.LockMoveAxisX = C.LockMoveAxisX;
  LDef.LockMoveAxisY = C.LockMoveAxisY;
  LDef.LockMoveAxisZ = C.LockMoveAxisZ;
  LDef.LinearDamping = C.LinearDamping;
  LDef.AngularDamping = C.AngularDamping;
  LDef.AllowSleep = C.AllowSleep;
  LDef.Active = C.Active;
  LDef.Slop = C.Slop;
  LDef.Layers = C.Layers;
  LDef.UserData = AControl;
  LDef.UserDataType = AType;
  TSystemLock LLock(*this);
  TRigidBody* LBody = FEngine->CreateBody(LDef);
  // If anything after creation throws, the body is removed before the rethrow, so no body without
  // a collider stays in the scene.
  try {
    // Only moving bodies get the hook that queues pose copies; terrain and particle bodies never
    // write to their control.
    if (AMoves)
      LBody->OnUpdate = [this](void* ASender, const TRigidCollider* ACollider) { DoOnRigidBodyUpdate(ASender, ACollider); };
    ADef.SetRestitution(C.Data.Restitution);
    ADef.SetFriction(C.Data.Friction);
    ADef.SetDensity(C.Data.Density);
    TRigidCollider* LCollider = LBody->AddCollider(std::move(ACollider), ADef);
    LCollider->SetUserDataType(AType);
    LCollider->SetUserData(AControl);
  } catch (...) {
    FEngine->RemoveBody(LBody);
    throw;
  }
  return LBody;
}

void TVantrelPhysicsSystem::CreateBoxBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                                          const TMatrix3D& AMatrix, const TPoint3D& ASize, TRigidBody*& ABody) {
  // ABody is cleared first, so every early return reports no body.
  ABody = nullptr;
  if (!AControl || !AType) return;
  const TPoint3D S = MatrixToScale(AMatrix);
  TRigidBoxColliderDef LDef;
  // Each extent is the size times the matrix scale on that axis: size (2, 1, 1) with scale (3, 1,
  // 1) gives (6, 1, 1).
  LDef.Set(ControlPose(AMatrix, false), {ASize.X * S.X, ASize.Y * S.Y, ASize.Z * S.Z});
  ABody = BuildBody(AControl, AType, ASettings, LDef, std::make_unique<TRigidBoxCollider>(), true);
}

void TVantrelPhysicsSystem::CreateSphereBody(void* AControl, PTypeInfo AType,
                                             const TVantrelColliderSettings& ASettings, const TMatrix3D& AMatrix,
                                             float ADiameter, TRigidBody*& ABody) {
  ABody = nullptr;
  if (!AControl || !AType) return;
  TRigidSphereColliderDef LDef;
  // Only the X scale counts: a diameter of 4 with X scale 0.5 gives a radius of 1.
  LDef.Set(ControlPose(AMatrix, false), ADiameter * MatrixToScale(AMatrix).X / 2);
  ABody = BuildBody(AControl, AType, ASettings, LDef, std::make_unique<TRigidSphereCollider>(), true);
}

void TVantrelPhysicsSystem::CreateCapsuleBody(void* AControl, PTypeInfo AType,
                                              const TVantrelColliderSettings& ASettings, const TMatrix3D& AMatrix,
                                              float ARadius, float AHeight, TRigidBody*& ABody) {
  ABody = nullptr;
  if (!AControl || !AType) return;
  const TPoint3D S = MatrixToScale(AMatrix);
  const float LRadius = ARadius * S.X;
  TRigidCapsuleColliderDef LDef;
  // The segment between the caps: the whole length less the two scaled caps.
  LDef.Set(ControlPose(AMatrix, false), LRadius, std::max(0.0f, AHeight * S.Y - 2 * LRadius));
  ABody = BuildBody(AControl, AType, ASettings, LDef, std::make_unique<TRigidCapsuleCollider>(), true);
}

void TVantrelPhysicsSystem::CreateTerrainBody(void* AControl, PTypeInfo AType,
                                              const TVantrelColliderSettings& ASettings, const TMatrix3D& AMatrix,
                                              const TMatrix3D& AMeshMatrix, const TPoint3D&, TMeshData* AMeshData,
                                              TRigidBody*& ABody) {
  ABody = nullptr;
  if (!AControl || !AType || !HasGeometry(AMeshData)) return;
  TRigidTerrainColliderDef LDef;
  // The control's scale goes into the geometry matrix, while translation and rotation go through
  // the pose.
  LDef.Set(ControlPose(AMatrix, false), AMeshMatrix * TMatrix3D::CreateScaling(MatrixToScale(AMatrix)), *AMeshData);
  // A terrain never moves its control.
  ABody = BuildBody(AControl, AType, ASettings, LDef, std::make_unique<TRigidTerrainCollider>(), false);
}

void TVantrelPhysicsSystem::CreateMeshBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                                           const TMatrix3D& AMatrix, const TMatrix3D& AMeshMatrix, const TPoint3D&,
                                           TMeshData* AMeshData, TRigidBody*& ABody) {
  ABody = nullptr;
  if (!AControl || !AType || !HasGeometry(AMeshData)) return;
  TRigidMeshColliderDef LDef;
  // Unlike the primitive shapes, a mesh pose takes the matrix rotation directly, without the
  // quaternion round trip.
  LDef.Set(ControlPose(AMatrix, true), AMeshMatrix * TMatrix3D::CreateScaling(MatrixToScale(AMatrix)), *AMeshData);
  ABody = BuildBody(AControl, AType, ASettings, LDef, std::make_unique<TRigidMeshCollider>(), true);
}

// ---- making bodies ---------------------------------------------------------------------

void TVantrelPhysicsSystem::LinkBody(TRigidBody* ABody, TControl3D* AControl) {
  if (!ABody) return;
  // One shared link per body is kept in two maps: FLinks by body and FControlLinks by control.
  // FreeNotification lets Notification unlink the bodies when the control goes. While a prefab is
  // being built, FRecording also collects the link for that prefab.
  auto LLink = std::make_shared<TVantrelBodyLink>();
  LLink->Body = ABody;
  LLink->Control = AControl;
  FLinks[ABody] = LLink;
  if (AControl) {
    FControlLinks.emplace(AControl, LLink);
    AControl->FreeNotification(this);
  }
  if (FRecording) FRecording->push_back(LLink);
}

void TVantrelPhysicsSystem::AddPrimitive(TShape AShape, TControl3D* AControl, const TVantrelColliderSettings& APrefab,
                                         float ARadius, float AHeight) {
  if (!AControl) return;
  TSystemLock LLock(*this);
  // A non-mesh control uses its width, height and depth; the diameter is the largest of them, so
  // size (2, 5, 3) gives 5.
  TMatrix3D M = AControl->AbsoluteMatrix();
  TPoint3D LSize(AControl->Width(), AControl->Height(), AControl->Depth());
  float LDiameter = std::max(LSize.X, std::max(LSize.Y, LSize.Z));
  const PTypeInfo LType = ControlTypeOf(AControl);
  if (AShape != TShape::Capsule)
    if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AControl)) {
      // The shape sits on the mesh's geometry, in the control's own space.
      const TBoundingBox B = LMesh->GetBoundingBox();
      LSize = TPoint3D(B.Width(), B.Height(), B.Depth());
      LDiameter = std::max(LSize.X, std::max(LSize.Y, LSize.Z));
      // With rows as images, the centre offset comes before M: a centre of (0, 1, 0) raises the
      // shape one unit along the control's own Y.
      M = TMatrix3D::CreateTranslation(B.CenterPoint()) * M;
    }
  TRigidBody* LBody = nullptr;
  // LMade means the control takes the result, even a null body, in which case its tag is cleared.
  // It is false for a box that AcceptsSubCollider refuses and for any shape not handled here.
  bool LMade = true;
  switch (AShape) {
    case TShape::Box:
      LMade = AcceptsSubCollider(AControl, APrefab);
      if (LMade) CreateBoxBody(AControl, LType, APrefab, M, LSize, LBody);
      break;
    case TShape::Sphere: CreateSphereBody(AControl, LType, APrefab, M, LDiameter, LBody); break;
    case TShape::Capsule: CreateCapsuleBody(AControl, LType, APrefab, M, ARadius, AHeight, LBody); break;
    default: LMade = false; break;
  }
  if (LMade) {
    AControl->SetTagObject(LBody);
    LinkBody(LBody, AControl);
  }
  // Each child gets its own body of the same shape. AcceptsSubCollider filters only boxes, so
  // spheres and capsules are made for every descendant control.
  if (APrefab.AllowSubColliders) {
    const int LCount = AControl->ChildrenCount();
    for (int I = 0; I < LCount; ++I)
      if (auto* LChild = dynamic_cast<TControl3D*>(AControl->Children(I)))
        AddPrimitive(AShape, LChild, APrefab, ARadius, AHeight);
  }
}

void TVantrelPhysicsSystem::AddBoxCollider(TControl3D* AControl, const TVantrelColliderSettings& APrefab) {
  AddPrimitive(TShape::Box, AControl, APrefab, 0, 0);
}

void TVantrelPhysicsSystem::AddSphereCollider(TControl3D* AControl, const TVantrelColliderSettings& APrefab) {
  AddPrimitive(TShape::Sphere, AControl, APrefab, 0, 0);
}

void TVantrelPhysicsSystem::AddCapsuleCollider(TControl3D* AControl, const TVantrelColliderSettings& APrefab,
                                               float ARadius, float AHeight) {
  AddPrimitive(TShape::Capsule, AControl, APrefab, ARadius, AHeight);
}

void TVantrelPhysicsSystem::AddParticleCollider(void* AData, PTypeInfo AType, const TVantrelColliderSettings& APrefab,
                                                const TMatrix3D& ATransformation, float ARadius, TRigidBody*& ABody) {
  ABody = nullptr;
  if (!AData || !AType) return;
  TSystemLock LLock(*this);
  TRigidTransform LTx = TRigidTransform::Identity();
  LTx.Position = {ATransformation.m41, ATransformation.m42, ATransformation.m43};
  TRigidParticleColliderDef LDef;
  LDef.Set(LTx, ARadius);
  ABody = BuildBody(AData, AType, APrefab, LDef, std::make_unique<TRigidParticleCollider>(), false);
  LinkBody(ABody, nullptr);
}

void TVantrelPhysicsSystem::BuildMeshCollider(TShape AShape, TVantrelMesh* AMesh,
                                              const TVantrelColliderSettings& APrefab) {
  // A refused mesh gets no body and keeps its tag. An accepted one has its tag set even when the
  // build made no body.
  if (!AMesh || !AcceptsSubCollider(AMesh, APrefab)) return;
  // LOwnData holds a static mesh's copy until this call ends, after the body has been created.
  TObjectPtr<TMeshData> LOwnData;
  TMeshData* LData = ColliderMeshData(*AMesh, LOwnData);
  const TMatrix3D M = AMesh->AbsoluteMatrix();
  const TMatrix3D LMeshMatrix = AMesh->GetMeshMatrix();
  const TPoint3D LSize(AMesh->Width(), AMesh->Height(), AMesh->Depth());
  TRigidBody* LBody = nullptr;
  if (AShape == TShape::Terrain)
    CreateTerrainBody(AMesh, TVantrelControl::ClassInfo(), APrefab, M, LMeshMatrix, LSize, LData, LBody);
  else
    CreateMeshBody(AMesh, TVantrelControl::ClassInfo(), APrefab, M, LMeshMatrix, LSize, LData, LBody);
  AMesh->SetTagObject(LBody);
  LinkBody(LBody, AMesh);
}

void TVantrelPhysicsSystem::WalkMeshes(TShape AShape, TVantrelMesh* AMesh, const TVantrelColliderSettings& APrefab) {
  // By index: building never changes a mesh's sub-mesh list.
  const std::vector<TVantrelMesh*>& LMeshes = AMesh->Meshes();
  for (size_t I = 0; I < LMeshes.size(); ++I) {
    TVantrelMesh* LMesh = LMeshes[I];
    // For terrain, sub-meshes that are models themselves get no body, but the walk still descends
    // into them.
    if (!(AShape == TShape::Terrain && LMesh && IsModelComponent(LMesh))) BuildMeshCollider(AShape, LMesh, APrefab);
    if (LMesh) WalkMeshes(AShape, LMesh, APrefab);
  }
}

void TVantrelPhysicsSystem::AddMeshOrTerrain(TShape AShape, TVantrelMesh* AMesh,
                                             const TVantrelColliderSettings& APrefab) {
  // A model with sub-colliders gets bodies for its sub-meshes only, none for itself. Without
  // sub-colliders only its first sub-mesh gets one, and an empty model throws. A plain mesh gets
  // its own body and, when allowed, bodies for its sub-meshes.
  if (!AMesh) return;
  TSystemLock LLock(*this);
  if (IsModelComponent(AMesh)) {
    if (APrefab.AllowSubColliders) {
      WalkMeshes(AShape, AMesh, APrefab);
      return;
    }
    if (AMesh->Meshes().empty()) throw Exception("failed to add mesh collider - model do not contain meshes");
    BuildMeshCollider(AShape, AMesh->Meshes().front(), APrefab);
    return;
  }
  BuildMeshCollider(AShape, AMesh, APrefab);
  if (APrefab.AllowSubColliders) WalkMeshes(AShape, AMesh, APrefab);
}

void TVantrelPhysicsSystem::AddMeshCollider(TVantrelMesh* AMesh, const TVantrelColliderSettings& APrefab) {
  AddMeshOrTerrain(TShape::Mesh, AMesh, APrefab);
}

void TVantrelPhysicsSystem::AddTerrainCollider(TVantrelMesh* ATerrain, const TVantrelColliderSettings& APrefab) {
  AddMeshOrTerrain(TShape::Terrain, ATerrain, APrefab);
}

void TVantrelPhysicsSystem::AddMeshCollider(TCustomMesh* AMesh, const TVantrelColliderSettings& APrefab) {
  // A platform mesh gets no AcceptsSubCollider filter; its matrix and data come from the platform
  // helpers, and empty data leaves it untagged with no body.
  if (!AMesh) return;
  TSystemLock LLock(*this);
  TRigidBody* LBody = nullptr;
  CreateMeshBody(AMesh, TCustomMesh::ClassInfo(), APrefab, AMesh->AbsoluteMatrix(), GetMeshMatrixOf(AMesh),
                 TPoint3D(AMesh->Width(), AMesh->Height(), AMesh->Depth()), GetMeshDataOf(AMesh), LBody);
  AMesh->SetTagObject(LBody);
  LinkBody(LBody, AMesh);
}

void TVantrelPhysicsSystem::AddTerrainCollider(TCustomMesh* AMesh, const TVantrelColliderSettings& APrefab) {
  if (!AMesh) return;
  TSystemLock LLock(*this);
  TRigidBody* LBody = nullptr;
  CreateTerrainBody(AMesh, TCustomMesh::ClassInfo(), APrefab, AMesh->AbsoluteMatrix(), GetMeshMatrixOf(AMesh),
                    TPoint3D(AMesh->Width(), AMesh->Height(), AMesh->Depth()), GetMeshDataOf(AMesh), LBody);
  AMesh->SetTagObject(LBody);
  LinkBody(LBody, AMesh);
}

// ---- removing bodies -------------------------------------------------------------------

TRigidBody* TVantrelPhysicsSystem::BodyOf(TControl3D* AControl) {
  // A null control or a tag that is not a rigid body gives null, and nothing is locked.
  return AControl ? dynamic_cast<TRigidBody*>(AControl->TagObject()) : nullptr;
}

void TVantrelPhysicsSystem::DropBody(TRigidBody* ABody) {
  // The body is forgotten before it is removed: its link dies while the body still exists. A
  // forget reached again during the removal finds no link and does nothing.
  ForgetBody(ABody);
  FEngine->RemoveBody(ABody);
}

void TVantrelPhysicsSystem::ForgetBody(TRigidBody* ABody) {
  if (const auto It = FLinks.find(ABody); It != FLinks.end()) {
    // The link is copied out so it outlives the erase below. Only the multimap entry holding this
    // exact link is removed; other links of the same control stay.
    const std::shared_ptr<TVantrelBodyLink> LLink = It->second;
    LLink->Alive = false;
    LLink->Body = nullptr;
    if (TControl3D* LControl = LLink->Control.load()) {
      if (LControl->TagObject() == ABody) LControl->SetTagObject(nullptr);
      const auto [LFirst, LLast] = FControlLinks.equal_range(LControl);
      for (auto C = LFirst; C != LLast; ++C)
        if (C->second == LLink) {
          FControlLinks.erase(C);
          break;
        }
    }
    FLinks.erase(It);
  }
}

void TVantrelPhysicsSystem::RemoveCollider(TControl3D* AMesh) {
  if (!AMesh || !FEngine) return;
  TSystemLock LLock(*this);
  // The tag is cleared whatever it holds, but it is removed from the scene only if it is a rigid
  // body.
  TObject* LTag = AMesh->TagObject();
  if (!LTag) return;
  AMesh->SetTagObject(nullptr);
  if (auto* LBody = dynamic_cast<TRigidBody*>(LTag)) RemoveCollider(LBody);
}

void TVantrelPhysicsSystem::RemoveCollider(TRigidBody* ABody) {
  if (!ABody || !FEngine) return;
  TSystemLock LLock(*this);
  // The lock is already held here when the call comes from the control overload; the nested hold
  // only deepens the count.
  DropBody(ABody);
}

std::vector<int> TVantrelPhysicsSystem::ColliderPrefabIDs() const {
  // A snapshot of the IDs, so a walk can find each prefab again after handlers have edited the
  // collection.
  std::vector<int> LIDs;
  for (int I = 0; I < FColliders->Count(); ++I) LIDs.push_back(FColliders->Items(I)->ID());
  return LIDs;
}

TVantrelPhysicsColliderPrefab* TVantrelPhysicsSystem::ColliderPrefab(int AID, int AIndex) const {
  // Fast path: the item still at AIndex with the same ID. Otherwise the collection is searched by
  // ID, and null means the prefab is gone.
  if (AIndex < FColliders->Count() && FColliders->Items(AIndex)->ID() == AID) return FColliders->Items(AIndex);
  return static_cast<TVantrelPhysicsColliderPrefab*>(FColliders->FindItemID(AID));
}

// Removing a body ends its touches, and the contact handlers that run then may edit or
// clear the prefabs, or free controls: a prefab is looked up by its ID again after every
// removal, and nothing read from it before is used after.
void TVantrelPhysicsSystem::RemovePrefabBodies(int AID, int AIndex) {
  TVantrelPhysicsColliderPrefab* P = ColliderPrefab(AID, AIndex);
  if (!P) return;
  // The list is emptied before any removal, so a handler that runs during it sees no bodies for
  // this prefab.
  const std::vector<std::shared_ptr<TVantrelBodyLink>> LBodies = std::move(P->FBodies);
  P->FBodies.clear();
  // Every body of an earlier activation goes, sub-colliders' included, so that none is
  // made twice.
  if (TControl3D* LControl = P->Control()) RemoveCollider(LControl);
  // Alive is checked per link, since removing the control's own body or running a handler may
  // already have dropped some of them.
  for (const auto& LLink : LBodies)
    if (LLink->Alive) DropBody(LLink->Body);
}

void TVantrelPhysicsSystem::CreatePrefabColliders() {
  // An empty collection returns without taking the lock.
  if (FColliders->Count() == 0) return;
  TSystemLock LLock(*this);
  const std::vector<int> LIDs = ColliderPrefabIDs();
  for (int I = 0; I < int(LIDs.size()); ++I) {
    // A prefab without a control is skipped before anything of its own is removed.
    if (const auto* P = ColliderPrefab(LIDs[I], I); !P || !P->Control()) continue;
    RemovePrefabBodies(LIDs[I], I);
    // Building runs no handler: the prefab found now stays while its bodies are made.
    TVantrelPhysicsColliderPrefab* P = ColliderPrefab(LIDs[I], I);
    TControl3D* LControl = P ? P->Control() : nullptr;
    if (!LControl) continue;
    // LinkBody appends each new link to this prefab's list. FRecording is reset on both the normal
    // and the throwing exit, so no later body is recorded into a stale list.
    FRecording = &P->FBodies;
    try {
      const TVantrelColliderSettings& S = P->Settings();
      switch (P->Kind()) {
        case ckBox: AddBoxCollider(LControl, S); break;
        case ckSphere: AddSphereCollider(LControl, S); break;
        case ckCapsule:
          // The capsule spans the control's whole height, caps included; a capsule
          // primitive's own caps give the radius, so that the collider is what it draws.
          if (auto* LCapsule = dynamic_cast<TVantrelCapsule*>(LControl))
            AddCapsuleCollider(LControl, S, LCapsule->Radius(), LCapsule->Height());
          else
            AddCapsuleCollider(LControl, S, LControl->Width() / 2, LControl->Height());
          break;
        // Particle prefabs build nothing here.
        case ckParticle: break;
        case ckMesh:
          if (auto* LMesh = dynamic_cast<TVantrelMesh*>(LControl)) AddMeshCollider(LMesh, S);
          else if (auto* LCustom = dynamic_cast<TCustomMesh*>(LControl)) AddMeshCollider(LCustom, S);
          break;
        case ckTerrain:
          if (auto* LMesh = dynamic_cast<TVantrelMesh*>(LControl)) AddTerrainCollider(LMesh, S);
          else if (auto* LCustom = dynamic_cast<TCustomMesh*>(LControl)) AddTerrainCollider(LCustom, S);
          break;
      }
    } catch (...) {
      FRecording = nullptr;
      throw;
    }
    FRecording = nullptr;
  }
}

void TVantrelPhysicsSystem::RemovePrefabColliders() {
  if (!FColliders) return;
  TSystemLock LLock(*this);
  const std::vector<int> LIDs = ColliderPrefabIDs();
  for (int I = 0; I < int(LIDs.size()); ++I) RemovePrefabBodies(LIDs[I], I);
}

void TVantrelPhysicsSystem::CreatePrefabJoints() {
  TSystemLock LLock(*this);
  for (int I = 0; I < FJoints->Count(); ++I) {
    TVantrelPhysicsJointPrefab* P = FJoints->Items(I);
    if (!P->ControlA() || !P->ControlB()) continue;
    // Both controls must hold a body made by some add call; the joint is added on the first
    // control's body.
    TRigidBody* A = BodyOf(P->ControlA());
    TRigidBody* B = BodyOf(P->ControlB());
    // A slot holding something else leaves this joint out, and the others still come.
    bool LForeign = false;
    for (TControl3D* C : {P->ControlA(), P->ControlB()})
      if (C->TagObject() && !BodyOf(C)) {
        Log.d("<WARNING> TVantrelPhysicsSystem: joint \"%s\" skipped - %s holds no rigid body", P->DisplayName(),
              C->Name());
        LForeign = true;
      }
    if (LForeign || !A || !B) continue;
    // The joint of an earlier activation is removed first, if its body still lives, so activating
    // again does not stack joints.
    if (P->FJointBody && P->FJointBody->Alive) P->FJointBody->Body->RemoveJoint(P->FJointRecord);
    P->FJointRecord = A->AddJoint(P->Joint());
    // Only a body made here is known to be alive when the joint is removed again; a joint
    // on another body goes with that body.
    const auto It = FLinks.find(A);
    P->FJointBody = It != FLinks.end() ? It->second : nullptr;
  }
}

void TVantrelPhysicsSystem::RemovePrefabJoints() {
  if (!FJoints) return;
  TSystemLock LLock(*this);
  for (int I = 0; I < FJoints->Count(); ++I) {
    TVantrelPhysicsJointPrefab* P = FJoints->Items(I);
    // The record and link are cleared even when the body is already dead, so no later call reaches
    // the stale joint.
    if (P->FJointBody && P->FJointBody->Alive) P->FJointBody->Body->RemoveJoint(P->FJointRecord);
    P->FJointBody.reset();
    P->FJointRecord = nullptr;
  }
}

// ---- remote commands -------------------------------------------------------------------

void TVantrelPhysicsSystem::ReactivateBody(TRigidBody* ABody) {
  // A joint is stored on the first body, so joints where ABody is the second body are found only
  // by scanning every body's joints. Each call therefore walks the whole scene.
  ABody->ReactivateJointBodies();
  for (TRigidBody* B = FEngine->FirstBody(); B; B = B->GetNextBody())
    for (const auto& J : B->Joints()) {
      if (J->BodyA == ABody) {
        if (J->BodyB) J->BodyB->ReactivateJointBodies();
      } else if (J->BodyB == ABody) {
        if (J->BodyA) J->BodyA->ReactivateJointBodies();
      }
    }
}

void TVantrelPhysicsSystem::RemoteMeshTransform(TControl3D* AControl) {
  std::optional<TSystemLock> LLock;
  TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock);
  if (!LBody) return;
  const TMatrix3D& M = AControl->AbsoluteMatrix();
  // Position comes from the absolute matrix's translation row, but rotation comes from the
  // control's own Euler angles, not from the matrix.
  LBody->SetTransform(TRigidVec3(M.m41, M.m42, M.m43), RotationOfAngles(AControl->RotationAngle()->Point()));
  ReactivateBody(LBody);
}

void TVantrelPhysicsSystem::RemoteBodyTransform(TRigidBody* ABody, const TPoint3D& ATranslation,
                                                const TPoint3D& ARotationAngle) {
  if (!ABody) return;
  TSystemLock LLock(*this);
  ABody->SetTransform(RigidVecFromPoint(ATranslation), RotationOfAngles(ARotationAngle));
  ReactivateBody(ABody);
}

void TVantrelPhysicsSystem::RemoteBodyTransform(TControl3D* AControl, const TPoint3D& ATranslation,
                                                const TPoint3D& ARotationAngle) {
  std::optional<TSystemLock> LLock;
  // The hold from LockedBodyOf stays across the nested call, which takes it again. The body cannot
  // be removed between the lookup and the write.
  if (TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock)) RemoteBodyTransform(LBody, ATranslation, ARotationAngle);
}

void TVantrelPhysicsSystem::RemoteBodyTransform(TRigidBody* ABody, const TPoint3D& ATranslation,
                                                const TMatrix& ARotation) {
  if (!ABody) return;
  TSystemLock LLock(*this);
  ABody->SetTransform(RigidVecFromPoint(ATranslation), TRigidMat3(ARotation));
  ReactivateBody(ABody);
}

void TVantrelPhysicsSystem::RemoteBodyTransform(TControl3D* AControl, const TPoint3D& ATranslation,
                                                const TMatrix& ARotation) {
  std::optional<TSystemLock> LLock;
  if (TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock)) RemoteBodyTransform(LBody, ATranslation, ARotation);
}

void TVantrelPhysicsSystem::RemoteBodyImpulse(TRigidBody* ABody, const TPoint3D& AImpulse) {
  if (!ABody) return;
  TSystemLock LLock(*this);
  ABody->ApplyLinearImpulse(RigidVecFromPoint(AImpulse));
  ReactivateBody(ABody);
}

void TVantrelPhysicsSystem::RemoteBodyImpulse(TControl3D* AControl, const TPoint3D& AImpulse) {
  std::optional<TSystemLock> LLock;
  if (TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock)) RemoteBodyImpulse(LBody, AImpulse);
}

void TVantrelPhysicsSystem::RemoteBodyForce(TRigidBody* ABody, const TPoint3D& AForce, bool ADirect) {
  if (!ABody) return;
  TSystemLock LLock(*this);
  const TRigidVec3 F = RigidVecFromPoint(AForce);
  // The direct form acts at the centre of mass shifted by F itself: F = (0, 10, 0) with the centre
  // at (1, 0, 0) acts at (1, 10, 0).
  if (ADirect)
    ABody->SetForceAtWorldPoint(F, ABody->WorldCenter() + F);
  else
    ABody->ApplyLinearForce(F);
  ReactivateBody(ABody);
}

void TVantrelPhysicsSystem::RemoteBodyForce(TControl3D* AControl, const TPoint3D& AForce, bool ADirect) {
  std::optional<TSystemLock> LLock;
  if (TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock)) RemoteBodyForce(LBody, AForce, ADirect);
}

void TVantrelPhysicsSystem::RemoteBodyVelocity(TRigidBody* ABody, const TPoint3D& AVelocity, bool ADirect) {
  if (!ABody) return;
  TSystemLock LLock(*this);
  {
    // The body's own lock is taken inside the system lock, always in that order. The direct form
    // sets the velocity; the other adds to it.
    std::lock_guard LBodyLock(ABody->Lock());
    if (ADirect)
      ABody->SetRawLinearVelocity(RigidVecFromPoint(AVelocity));
    else
      ABody->AddLinearVelocity(RigidVecFromPoint(AVelocity));
  }
  ReactivateBody(ABody);
}

void TVantrelPhysicsSystem::RemoteBodyVelocity(TControl3D* AControl, const TPoint3D& AVelocity, bool ADirect) {
  std::optional<TSystemLock> LLock;
  if (TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock)) RemoteBodyVelocity(LBody, AVelocity, ADirect);
}

void TVantrelPhysicsSystem::RemoteBodyAngularVelocity(TRigidBody* ABody, const TPoint3D& AVelocity) {
  if (!ABody) return;
  TSystemLock LLock(*this);
  {
    std::lock_guard LBodyLock(ABody->Lock());
    // The angular velocity is always replaced, never added to.
    ABody->SetRawAngularVelocity(RigidVecFromPoint(AVelocity));
  }
  ReactivateBody(ABody);
}

void TVantrelPhysicsSystem::RemoteBodyAngularVelocity(TControl3D* AControl, const TPoint3D& AVelocity) {
  std::optional<TSystemLock> LLock;
  if (TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock)) RemoteBodyAngularVelocity(LBody, AVelocity);
}

void TVantrelPhysicsSystem::RemoteBodyAngularImpulse(TRigidBody* ABody, const TPoint3D& AImpulse,
                                                     const TPoint3D& APt) {
  if (!ABody) return;
  TSystemLock LLock(*this);
  ABody->ApplyAngularImpulseAtWorldPoint(RigidVecFromPoint(AImpulse), RigidVecFromPoint(APt));
  ReactivateBody(ABody);
}

void TVantrelPhysicsSystem::RemoteBodyAngularImpulse(TControl3D* AControl, const TPoint3D& AImpulse,
                                                     const TPoint3D& APt) {
  std::optional<TSystemLock> LLock;
  if (TRigidBody* LBody = LockedBodyOf(*this, AControl, LLock)) RemoteBodyAngularImpulse(LBody, AImpulse, APt);
}

// ---- pose copies -----------------------------------------------------------------------

void TVantrelPhysicsSystem::DoOnRigidBodyUpdate(void* ASender, const TRigidCollider* ACollider) {
  auto* LBody = static_cast<TRigidBody*>(ASender);
  // This runs wherever the scene updates, under the lock. Inactive systems, static bodies and
  // colliders whose control was cleared by Notification are skipped.
  if (!LBody || !ACollider || !Active() || LBody->HasFlag(eStatic)) return;
  void* LControl = ACollider->UserData();
  if (!LControl) return;
  // Only bodies made here are copied: their link tells the copy whether they still exist.
  const auto It = FLinks.find(LBody);
  if (It == FLinks.end()) return;
  // The pose is taken now, under the lock; the main thread only writes it.
  const TRigidTransform W = ACollider->GetWorldTransform(LBody->GetTransform());
  const TPoint3D LPosition = RigidVecToPoint(W.Position);
  const TMatrix LRotation = W.Rotation.ToMatrix();
  const PTypeInfo LType = ACollider->UserDataType();
  // The copy holds the shared link, not the body. It writes only while the link is alive and still
  // names the control captured at queue time.
  TThread::Queue(this, [LLink = It->second, LControl, LType, LPosition, LRotation] {
    if (!LLink->Alive.load()) return;
    TControl3D* LTarget = LLink->Control.load();
    if (!LTarget || static_cast<void*>(LTarget) != LControl) return;
    ApplyPose(LTarget, LType, LPosition, LRotation);
  });
}

// ---------------------------------------------------------------------------

TRigidMeshData RigidMeshDataOf(TVantrelMesh& AMesh) {
  // A static mesh's copy lives in LOwn only until the converted data is returned, and a mesh
  // without a definition throws.
  TObjectPtr<TMeshData> LOwn;
  const TMeshData* LData = ColliderMeshData(AMesh, LOwn);
  return LData ? RigidMeshDataOf(*LData) : TRigidMeshData();
}

// Registering makes the system's class available by name, and finalizing removes it again.
void InitializePhysics() { RegisterClass(TVantrelPhysicsSystem::ClassInfo()); }
void FinalizePhysics() { UnRegisterClass(TVantrelPhysicsSystem::ClassInfo()); }

}  // namespace vantrel
