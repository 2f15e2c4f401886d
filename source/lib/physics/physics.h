// The physics system: the scene component that puts 3D controls under the rigid-body
// engine. It owns one physics scene, makes a body with one collider for a control on
// request (box, sphere, capsule, particle, triangle mesh, terrain) and keeps it in the
// control's TagObject, copies the poses of moving bodies back to their controls on the
// main thread, and forwards the begin and end of contacts to its events. Its Colliders
// and Joints collections describe at design time which controls get which body and which
// bodies are joined: switching Active on builds them, switching it off removes them.
//
// The lock (Block / Unblock) is the scene's own, so the main thread, the simulation
// thread and other components (the physics character controller) serialise on it. A body
// the scene frees on the simulation thread is forgotten there, its control's TagObject
// cleared: while the system runs on its thread, read a control's body under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lib/physics/rigid/body.h"
#include "lib/physics/rigid/scene.h"
#include "lib/scene/controls.h"
#include "platform/fmx/classes.h"

namespace vantrel {

class TCustomMesh;
class TMeshData;
class TPosition3D;
class TVantrelMesh;
class TVantrelPhysicsSystem;

const TEnumTypeInfo* GetTypeInfo(const TRigidBodyType*);
const TEnumTypeInfo* GetTypeInfo(const TRigidJointType*);
const TEnumTypeInfo* GetTypeInfo(const TRigidJointMotorType*);

// ---------------------------------------------------------------------------
// Collider and joint prefabs.

enum TVantrelPhysicsColliderKind { ckBox, ckSphere, ckCapsule, ckParticle, ckMesh, ckTerrain };
const TEnumTypeInfo* GetTypeInfo(const TVantrelPhysicsColliderKind*);

// What a body and its collider are made with. The velocity bounds and the sensor flag
// are carried but not passed on; AllowSubColliders steers the walk over child controls
// and sub-meshes.
struct TVantrelColliderSettings {
  TRigidBodyType _Type = eStaticBody;
  bool LockRotAxisX = false, LockRotAxisY = false, LockRotAxisZ = false;
  bool LockMoveAxisX = false, LockMoveAxisY = false, LockMoveAxisZ = false;
  float LinearDamping = 0.0f;
  float AngularDamping = 0.0f;
  TPoint3D MinLinearVelocity, MaxLinearVelocity, MinAngularVelocity, MaxAngularVelocity;
  float Slop = 0.0f;
  int32_t Layers = 0;
  bool AllowSubColliders = false;
  bool AllowSleep = false;
  bool Active = false;
  TRigidColliderData Data;

  // Damping 0.5 linear and 0.2 angular, layer 1, sleeping allowed, active, friction 0.4,
  // restitution 0.2, density 1; everything else zero.
  static TVantrelColliderSettings Create(TRigidBodyType AType);
};

// The system's record of a body it made (defined with the system).
struct TVantrelBodyLink;

// Which control gets a body, of which kind, with which settings. A prefab only holds
// data: the system turns it into a body when Active is switched on.
class TVantrelPhysicsColliderPrefab : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  ~TVantrelPhysicsColliderPrefab() override;

  const TVantrelColliderSettings& Settings() const { return FSettings; }

  // ---- published ---------------------------------------------------------------------
  TControl3D* Control() const { return FControl; }
  // The system is told when the control goes away, so that the prefab forgets it.
  void SetControl(TControl3D* AValue);
  TVantrelPhysicsColliderKind Kind() const { return FKind; }
  void SetKind(TVantrelPhysicsColliderKind AValue) { FKind = AValue; }
  TRigidBodyType BodyType() const { return FSettings._Type; }
  void SetBodyType(TRigidBodyType AValue) { FSettings._Type = AValue; }
  bool LockRotAxisX() const { return FSettings.LockRotAxisX; }
  void SetLockRotAxisX(bool AValue) { FSettings.LockRotAxisX = AValue; }
  bool LockRotAxisY() const { return FSettings.LockRotAxisY; }
  void SetLockRotAxisY(bool AValue) { FSettings.LockRotAxisY = AValue; }
  bool LockRotAxisZ() const { return FSettings.LockRotAxisZ; }
  void SetLockRotAxisZ(bool AValue) { FSettings.LockRotAxisZ = AValue; }
  bool LockMoveAxisX() const { return FSettings.LockMoveAxisX; }
  void SetLockMoveAxisX(bool AValue) { FSettings.LockMoveAxisX = AValue; }
  bool LockMoveAxisY() const { return FSettings.LockMoveAxisY; }
  void SetLockMoveAxisY(bool AValue) { FSettings.LockMoveAxisY = AValue; }
  bool LockMoveAxisZ() const { return FSettings.LockMoveAxisZ; }
  void SetLockMoveAxisZ(bool AValue) { FSettings.LockMoveAxisZ = AValue; }
  float LinearDamping() const { return FSettings.LinearDamping; }
  void SetLinearDamping(float AValue) { FSettings.LinearDamping = AValue; }
  float AngularDamping() const { return FSettings.AngularDamping; }
  void SetAngularDamping(float AValue) { FSettings.AngularDamping = AValue; }
  // Any change of any coordinate of the four bounds copies all four into Settings.
  TPosition3D* MinLinearVelocity() const { return FMinLinearVelocity.get(); }
  void SetMinLinearVelocity(TPosition3D* AValue);
  TPosition3D* MaxLinearVelocity() const { return FMaxLinearVelocity.get(); }
  void SetMaxLinearVelocity(TPosition3D* AValue);
  TPosition3D* MinAngularVelocity() const { return FMinAngularVelocity.get(); }
  void SetMinAngularVelocity(TPosition3D* AValue);
  TPosition3D* MaxAngularVelocity() const { return FMaxAngularVelocity.get(); }
  void SetMaxAngularVelocity(TPosition3D* AValue);
  float Slop() const { return FSettings.Slop; }
  void SetSlop(float AValue) { FSettings.Slop = AValue; }
  int32_t Layers() const { return FSettings.Layers; }
  void SetLayers(int32_t AValue) { FSettings.Layers = AValue; }
  bool AllowSleep() const { return FSettings.AllowSleep; }
  void SetAllowSleep(bool AValue) { FSettings.AllowSleep = AValue; }
  bool Active() const { return FSettings.Active; }
  void SetActive(bool AValue) { FSettings.Active = AValue; }
  float Friction() const { return FSettings.Data.Friction; }
  void SetFriction(float AValue) { FSettings.Data.Friction = AValue; }
  float Restitution() const { return FSettings.Data.Restitution; }
  void SetRestitution(float AValue) { FSettings.Data.Restitution = AValue; }
  float Density() const { return FSettings.Data.Density; }
  void SetDensity(float AValue) { FSettings.Data.Density = AValue; }
  bool Sensor() const { return FSettings.Data.Sensor; }
  void SetSensor(bool AValue) { FSettings.Data.Sensor = AValue; }
  bool AllowSubColliders() const { return FSettings.AllowSubColliders; }
  void SetAllowSubColliders(bool AValue) { FSettings.AllowSubColliders = AValue; }

  // Forgets Control when it goes away (the body made for it stays in the scene).
  void Notification(TComponent* AComponent, TOperation AOperation);

 protected:
  // Kind, Control, Settings and the velocity bounds to another collider prefab.
  void AssignTo(TPersistent* ADest) override;

 private:
  friend class TVantrelPhysicsSystem;
  void VelocityChanged(TObject* ASender);

  TVantrelPhysicsColliderKind FKind = ckBox;
  TControl3D* FControl = nullptr;
  TVantrelColliderSettings FSettings;
  TObjectPtr<TPosition3D> FMinLinearVelocity, FMaxLinearVelocity, FMinAngularVelocity, FMaxAngularVelocity;
  // Every body the prefab made (its control's and its sub-colliders'), so that all of
  // them go when the prefab's bodies are removed.
  std::vector<std::shared_ptr<TVantrelBodyLink>> FBodies;
};

// Which two controls' bodies are joined, by which joint, with which parameters.
class TVantrelPhysicsJointPrefab : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  ~TVantrelPhysicsJointPrefab() override;

  // The joint record between the bodies the two controls hold (a control without a body
  // leaves that side empty).
  TRigidJoint Joint() const;

  // ---- published ---------------------------------------------------------------------
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  TRigidJointType JointType() const { return FJointType; }
  void SetJointType(TRigidJointType AValue) { FJointType = AValue; }
  TControl3D* ControlA() const { return FControlA; }
  void SetControlA(TControl3D* AValue);
  TControl3D* ControlB() const { return FControlB; }
  void SetControlB(TControl3D* AValue);
  TPosition3D* Anchor() const { return FAnchor.get(); }
  void SetAnchor(TPosition3D* AValue);
  TPosition3D* Axis() const { return FAxis.get(); }
  void SetAxis(TPosition3D* AValue);
  float Stiffness() const { return FStiffness; }
  void SetStiffness(float AValue) { FStiffness = AValue; }
  float Damping() const { return FDamping; }
  void SetDamping(float AValue) { FDamping = AValue; }
  float RestLength() const { return FRestLength; }
  void SetRestLength(float AValue) { FRestLength = AValue; }
  TPosition3D* MinValue() const { return FMinValue.get(); }
  void SetMinValue(TPosition3D* AValue);
  TPosition3D* MaxValue() const { return FMaxValue.get(); }
  void SetMaxValue(TPosition3D* AValue);
  TPosition3D* BreakForce() const { return FBreakForce.get(); }
  void SetBreakForce(TPosition3D* AValue);
  TPosition3D* BreakTorque() const { return FBreakTorque.get(); }
  void SetBreakTorque(TPosition3D* AValue);
  TRigidJointMotorType Motor() const { return FMotor; }
  void SetMotor(TRigidJointMotorType AValue) { FMotor = AValue; }
  TPosition3D* MotorForce() const { return FMotorForce.get(); }
  void SetMotorForce(TPosition3D* AValue);
  bool AntiGravity() const { return FAntiGravity; }
  void SetAntiGravity(bool AValue) { FAntiGravity = AValue; }

  // Forgets ControlA and ControlB, each on its own, when it goes away.
  void Notification(TComponent* AComponent, TOperation AOperation);

 protected:
  // Change handlers of the position properties; nothing here, a descendant may react.
  virtual void DoAnchorChanged(TObject* ASender) { (void)ASender; }
  virtual void DoAxisChanged(TObject* ASender) { (void)ASender; }
  virtual void DoBreakForceChanged(TObject* ASender) { (void)ASender; }
  virtual void DoBreakTorqueChanged(TObject* ASender) { (void)ASender; }
  virtual void DoMinValueChanged(TObject* ASender) { (void)ASender; }
  virtual void DoMaxValueChanged(TObject* ASender) { (void)ASender; }
  virtual void DoMotorForceChanged(TObject* ASender) { (void)ASender; }
  void AssignTo(TPersistent* ADest) override;

 private:
  friend class TVantrelPhysicsSystem;

  std::string FName;
  bool FEnabled = true;
  TRigidJointType FJointType = TRigidJointType::Fixed;
  TControl3D* FControlA = nullptr;
  TControl3D* FControlB = nullptr;
  TObjectPtr<TPosition3D> FAnchor, FAxis;
  bool FAntiGravity = false;
  TObjectPtr<TPosition3D> FMinValue, FMaxValue, FBreakForce, FBreakTorque;
  TRigidJointMotorType FMotor = TRigidJointMotorType::NoMotor;
  TObjectPtr<TPosition3D> FMotorForce;
  float FStiffness = 100.0f, FDamping = 1.0f, FRestLength = 2.0f;
  // The joint record the system added for the prefab and the body that holds it, so that
  // removing the prefab's joint leaves the bodies' other joints alone.
  std::shared_ptr<TVantrelBodyLink> FJointBody;
  PRigidJoint FJointRecord = nullptr;
};

class TVantrelPhysicsColliderPrefabs : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelPhysicsColliderPrefab* Items(int AIndex) const {
    return static_cast<TVantrelPhysicsColliderPrefab*>(TCollection::Items(AIndex));
  }
  TVantrelPhysicsColliderPrefab* Add() { return static_cast<TVantrelPhysicsColliderPrefab*>(TCollection::Add()); }
  // Notification of every item, in index order.
  void Notification(TComponent* AComponent, TOperation AOperation);
};

class TVantrelPhysicsJointPrefabs : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelPhysicsJointPrefab* Items(int AIndex) const {
    return static_cast<TVantrelPhysicsJointPrefab*>(TCollection::Items(AIndex));
  }
  TVantrelPhysicsJointPrefab* Add() { return static_cast<TVantrelPhysicsJointPrefab*>(TCollection::Add()); }
  void Notification(TComponent* AComponent, TOperation AOperation);
};

// ---------------------------------------------------------------------------
// The physics system.

using TOnVantrelPhysicsNotifyContact =
    std::function<void(PRigidContactConstraint AContact, TRigidBody* ABodyA, TRigidBody* ABodyB)>;

// Hands the scene's contact begin and end to the system's events (on the thread that
// steps the scene).
class TVantrelContactListener : public TRigidContactListener {
 public:
  explicit TVantrelContactListener(TVantrelPhysicsSystem* ASystem) : FSystem(ASystem) {}
  TVantrelPhysicsSystem* System() const { return FSystem; }
  void BeginContact(TRigidContactConstraint* AContact) override;
  void EndContact(TRigidContactConstraint* AContact) override;

 private:
  TVantrelPhysicsSystem* FSystem;
};

class TVantrelPhysicsSystem : public TVantrelControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Inactive and synchronous; a scene with a 1/33 s step, gravity (0, 9.81, 0) (the Y axis
  // points down the screen), 10 iterations, sleeping and friction on; size 500^3, which
  // is also the extent of the simulated world.
  void Construct(TComponent* AOwner) override;
  // Removes the prefabs' joints and bodies, then frees the scene with the bodies left.
  void BeforeDestruction() override;
  ~TVantrelPhysicsSystem() override;

  TRigidScene* Engine() const { return FEngine.get(); }

  // The physics lock (the scene's, re-entrant). Writing Async while holding it is safe:
  // the old simulation thread is then joined when the outermost hold ends.
  void Block() { BlockSystem(); }
  void Unblock() { UnblockSystem(); }
  void BlockSystem();
  void UnblockSystem();

  // The seconds since the scene's previous measurement, which restarts it.
  float GetDeltaTime();
  // Without Async: one scene step and update. With it: the update alone, when the thread
  // does not update by itself.
  void Step();

  // ---- published ---------------------------------------------------------------------
  // With a simulation thread: whether it runs; without: whether Step works. Switching on
  // builds the prefabs' bodies, then their joints; switching off removes them.
  bool Active() const;
  void SetActive(bool AValue);
  // Whether the scene runs on its own simulation thread (every 33 ms). A change leaves the
  // scene inactive.
  bool Async() const;
  void SetAsync(bool AValue);
  // Solver iterations, kept to 1..25.
  int32_t Accuracy() const;
  void SetAccuracy(int32_t AValue);
  TVantrelPhysicsColliderPrefabs* Colliders() const { return FColliders.get(); }
  void SetColliders(TVantrelPhysicsColliderPrefabs* AValue);
  TVantrelPhysicsJointPrefabs* Joints() const { return FJoints.get(); }
  void SetJoints(TVantrelPhysicsJointPrefabs* AValue);
  // Raised on the thread that steps the scene, with the contact manager's lock held.
  TOnVantrelPhysicsNotifyContact OnBeginContact;
  TOnVantrelPhysicsNotifyContact OnEndContact;
  // The scene's own events (their sender is the scene), raised on the stepping thread.
  TNotifyEvent OnBeginStep() const { return FOnBeginStep; }
  void SetOnBeginStep(TNotifyEvent AValue);
  TNotifyEvent OnEndStep() const { return FOnEndStep; }
  void SetOnEndStep(TNotifyEvent AValue);
  TNotifyEvent OnBeginUpdate() const { return FOnBeginUpdate; }
  void SetOnBeginUpdate(TNotifyEvent AValue);
  TNotifyEvent OnEndUpdate() const { return FOnEndUpdate; }
  void SetOnEndUpdate(TNotifyEvent AValue);

  // ---- making bodies -----------------------------------------------------------------
  // Each builds a body for the control (a caller that rebuilds one removes the old body
  // first) and stores it in the control's TagObject; with AllowSubColliders the child
  // controls get bodies of their own.
  void AddBoxCollider(TControl3D* AControl, const TVantrelColliderSettings& APrefab);
  void AddSphereCollider(TControl3D* AControl, const TVantrelColliderSettings& APrefab);
  // AHeight is the capsule's whole length, caps included.
  void AddCapsuleCollider(TControl3D* AControl, const TVantrelColliderSettings& APrefab, float ARadius,
                          float AHeight);
  // A particle at the translation of ATransformation; the body is returned, not stored.
  void AddParticleCollider(void* AData, PTypeInfo AType, const TVantrelColliderSettings& APrefab,
                           const TMatrix3D& ATransformation, float ARadius, TRigidBody*& ABody);
  // Raise "failed to add mesh collider - model do not contain meshes" for a model without
  // meshes and "failed to add mesh collider - model mesh has no definition set" for a mesh
  // without a mesh definition.
  // A mesh or terrain collider collides on one side only: the side its face normals point
  // to (as TMeshData::CalcFaceNormals computes them from the winding). Wind a ground's
  // triangles so that its normals point up, against gravity, or bodies fall through it; a
  // static one whose faces mostly point down is reported in the log.
  void AddMeshCollider(TVantrelMesh* AMesh, const TVantrelColliderSettings& APrefab);
  void AddMeshCollider(TCustomMesh* AMesh, const TVantrelColliderSettings& APrefab);
  void AddTerrainCollider(TVantrelMesh* ATerrain, const TVantrelColliderSettings& APrefab);
  void AddTerrainCollider(TCustomMesh* AMesh, const TVantrelColliderSettings& APrefab);

  // ---- removing bodies ---------------------------------------------------------------
  // Clears the control's TagObject and removes the body it held (anything else there is
  // left alone).
  void RemoveCollider(TControl3D* AMesh);
  // Removes the body from the scene (freeing it); a control that held it no longer does.
  void RemoveCollider(TRigidBody* ABody);

  // ---- remote commands: under the lock, then the body and those jointed to it wake -----
  void RemoteMeshTransform(TControl3D* AControl);
  void RemoteBodyTransform(TRigidBody* ABody, const TPoint3D& ATranslation, const TPoint3D& ARotationAngle);
  void RemoteBodyTransform(TControl3D* AControl, const TPoint3D& ATranslation, const TPoint3D& ARotationAngle);
  void RemoteBodyTransform(TRigidBody* ABody, const TPoint3D& ATranslation, const TMatrix& ARotation);
  void RemoteBodyTransform(TControl3D* AControl, const TPoint3D& ATranslation, const TMatrix& ARotation);
  void RemoteBodyImpulse(TRigidBody* ABody, const TPoint3D& AImpulse);
  void RemoteBodyImpulse(TControl3D* AControl, const TPoint3D& AImpulse);
  // ADirect replaces the accumulated force (no torque), else adds to it.
  void RemoteBodyForce(TRigidBody* ABody, const TPoint3D& AForce, bool ADirect);
  void RemoteBodyForce(TControl3D* AControl, const TPoint3D& AForce, bool ADirect);
  // ADirect replaces the linear velocity, else adds to it; clamped to the body's limits.
  void RemoteBodyVelocity(TRigidBody* ABody, const TPoint3D& AVelocity, bool ADirect);
  void RemoteBodyVelocity(TControl3D* AControl, const TPoint3D& AVelocity, bool ADirect);
  void RemoteBodyAngularVelocity(TRigidBody* ABody, const TPoint3D& AVelocity);
  void RemoteBodyAngularVelocity(TControl3D* AControl, const TPoint3D& AVelocity);
  void RemoteBodyAngularImpulse(TRigidBody* ABody, const TPoint3D& AImpulse, const TPoint3D& APt);
  void RemoteBodyAngularImpulse(TControl3D* AControl, const TPoint3D& AImpulse, const TPoint3D& APt);

  // The update handler the builders put on moving bodies (the scene calls it, with the
  // physics lock held, once per collider of every awake body). While the system is active
  // it takes the collider's world pose at once and queues its copy to the main thread;
  // the copy does nothing once the body was removed or the control went away.
  void DoOnRigidBodyUpdate(void* ASender, const TRigidCollider* ACollider);

  // Raises "not supported yet to load TVantrelPhysicsSystem from definition".
  void LoadFromDefinition(TCustomDef* ADef) override;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The component's box (its size where it stands in the world, scaled and turned, also by
  // its parents) is the extent of the simulated world, in the world space the bodies are
  // placed in: bodies whose colliders leave it are put to sleep. A resize and a move of
  // the component or of a parent both set it.
  void Resize3D() override;
  void DoAbsoluteChanged() override;

  // Body builders (a descendant may replace them): a body with one collider placed at
  // the control's world pose (the body itself starts at the origin), or none (nil) when
  // the control or its type is missing, or for mesh and terrain, the mesh data is empty.
  virtual void CreateBoxBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                             const TMatrix3D& AMatrix, const TPoint3D& ASize, TRigidBody*& ABody);
  virtual void CreateSphereBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                                const TMatrix3D& AMatrix, float ADiameter, TRigidBody*& ABody);
  // AHeight is the whole length, caps included, before scaling.
  virtual void CreateCapsuleBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                                 const TMatrix3D& AMatrix, float ARadius, float AHeight, TRigidBody*& ABody);
  virtual void CreateTerrainBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                                 const TMatrix3D& AMatrix, const TMatrix3D& AMeshMatrix, const TPoint3D& ASize,
                                 TMeshData* AMeshData, TRigidBody*& ABody);
  virtual void CreateMeshBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                              const TMatrix3D& AMatrix, const TMatrix3D& AMeshMatrix, const TPoint3D& ASize,
                              TMeshData* AMeshData, TRigidBody*& ABody);
  virtual void CreatePrefabColliders();
  virtual void RemovePrefabColliders();
  virtual void CreatePrefabJoints();
  virtual void RemovePrefabJoints();

 private:
  // The scene's bounds from the component's box as it stands.
  void UpdateWorldBounds();
  enum class TShape { Box, Sphere, Capsule, Mesh, Terrain };
  // The common part of the builders: the body from the settings, then the collider.
  TRigidBody* BuildBody(void* AControl, PTypeInfo AType, const TVantrelColliderSettings& ASettings,
                        TRigidColliderDef& ADef, std::unique_ptr<TRigidCollider> ACollider, bool AMoves);
  void AddPrimitive(TShape AShape, TControl3D* AControl, const TVantrelColliderSettings& APrefab, float ARadius,
                    float AHeight);
  void AddMeshOrTerrain(TShape AShape, TVantrelMesh* AMesh, const TVantrelColliderSettings& APrefab);
  void WalkMeshes(TShape AShape, TVantrelMesh* AMesh, const TVantrelColliderSettings& APrefab);
  void BuildMeshCollider(TShape AShape, TVantrelMesh* AMesh, const TVantrelColliderSettings& APrefab);
  // Records that ABody was made for AControl (may be null): the control's TagObject slot
  // and the queued pose copies are kept safe through it.
  void LinkBody(TRigidBody* ABody, TControl3D* AControl);
  // Removes the body and forgets it; a control that holds it in TagObject no longer does.
  void DropBody(TRigidBody* ABody);
  // Forgets a body made here without removing it: its link dies and its control's
  // TagObject no longer holds it. Nothing for a body made elsewhere.
  void ForgetBody(TRigidBody* ABody);
  // The IDs of the collider prefabs, in collection order.
  std::vector<int> ColliderPrefabIDs() const;
  // The collider prefab with that ID (looked for at AIndex first), or null when it left.
  TVantrelPhysicsColliderPrefab* ColliderPrefab(int AID, int AIndex) const;
  // Removes the bodies of the collider prefab AID, when it is still there.
  void RemovePrefabBodies(int AID, int AIndex);
  void ReactivateBody(TRigidBody* ABody);
  // The body the control holds, or null.
  static TRigidBody* BodyOf(TControl3D* AControl);
  void InstallSceneEvent(TRigidNotifyEvent TRigidScene::*AEvent, const TNotifyEvent& AValue);

  // Hears of every body the scene frees: a body made here may also leave through the
  // published scene (its RemoveBody or RemoveAllBodies, from a contact handler say).
  struct TBodyOwner final : TRigidBodyOwner {
    explicit TBodyOwner(TVantrelPhysicsSystem& ASystem) : System(ASystem) {}
    void BodyFreed(TRigidBody* ABody) override { System.ForgetBody(ABody); }
    TVantrelPhysicsSystem& System;
  };
  TBodyOwner FBodyOwner{*this};
  std::unique_ptr<TRigidScene> FEngine;
  std::unique_ptr<TVantrelContactListener> FListener;
  TObjectPtr<TVantrelPhysicsColliderPrefabs> FColliders;
  TObjectPtr<TVantrelPhysicsJointPrefabs> FJoints;
  TNotifyEvent FOnBeginStep, FOnEndStep, FOnBeginUpdate, FOnEndUpdate;
  // Bodies made here, and the same records by control; both under the physics lock.
  std::unordered_map<const TRigidBody*, std::shared_ptr<TVantrelBodyLink>> FLinks;
  std::unordered_multimap<const TComponent*, std::shared_ptr<TVantrelBodyLink>> FControlLinks;
  // The bodies a prefab's activation makes are recorded here while it runs.
  std::vector<std::shared_ptr<TVantrelBodyLink>>* FRecording = nullptr;
  // Who holds the lock through BlockSystem, and how often.
  std::atomic<std::thread::id> FBlockOwner{};
  int32_t FBlockDepth = 0;
  // Simulation threads replaced while the lock was held, joined when it is released.
  std::vector<std::unique_ptr<TRigidSimulationThread>> FRetiredThreads;
};

// The triangles of a mesh control as its mesh or terrain collider takes them, in its
// mesh-data space (GetMeshMatrix places them in the control): a static mesh, such as a
// terrain after its rebuild, keeps its grid only in its definition, any other its own
// mesh data. Raises "failed to add mesh collider - model mesh has no definition set"
// without a mesh definition.
TRigidMeshData RigidMeshDataOf(TVantrelMesh& AMesh);

void InitializePhysics();
void FinalizePhysics();

}  // namespace vantrel
