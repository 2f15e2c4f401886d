// Collider and joint prefabs of the physics system, and the settings bodies are made with.
#include "lib/physics/physics.h"

#include <limits>

#include "platform/fmx/controls3d.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

// Each GetTypeInfo overload is chosen by the pointer type of its unused argument. It returns one
// function-local static info object that holds the enum's name, its value names in listed order
// and its size. The object is built on the first call and shared by every later call.
const TEnumTypeInfo* GetTypeInfo(const TRigidBodyType*) {
  static const TEnumTypeInfo LInfo("TRigidBodyType", {"eStaticBody", "eDynamicBody", "eKinematicBody"},
                                   sizeof(TRigidBodyType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TRigidJointType*) {
  static const TEnumTypeInfo LInfo(
      "TRigidJointType",
      {"Fixed", "BallAndSocket", "Hinge", "LimitedHinge", "Prismatic", "StiffSpring", "Magnet", "Buoyancy"},
      sizeof(TRigidJointType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TRigidJointMotorType*) {
  static const TEnumTypeInfo LInfo("TRigidJointMotorType",
                                   {"NoMotor", "RotationMotor", "AngularVelocityMotor", "PositionMotor",
                                    "LinearVelocityMotor", "VelocityMotor"},
                                   sizeof(TRigidJointMotorType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelPhysicsColliderKind*) {
  static const TEnumTypeInfo LInfo("TVantrelPhysicsColliderKind",
                                   {"ckBox", "ckSphere", "ckCapsule", "ckParticle", "ckMesh", "ckTerrain"},
                                   sizeof(TVantrelPhysicsColliderKind));
  return &LInfo;
}

TVantrelColliderSettings TVantrelColliderSettings::Create(TRigidBodyType AType) {
  TVantrelColliderSettings S;
  S._Type = AType;
  S.LinearDamping = 0.5f;
  S.AngularDamping = 0.2f;
  S.Layers = 1;
  S.AllowSleep = true;
  S.Active = true;
  S.Data = {0.4f, 0.2f, 1.0f, false};
  return S;
}

namespace {

// A position property of a prefab: owned, starting at (and written to forms only when it
// differs from) AValue, with every change notice sent to AHandler.
TObjectPtr<TPosition3D> MakePosition(const TPoint3D& AValue, std::function<void(TObject*)> AHandler) {
  TObjectPtr<TPosition3D> LPosition(New<TPosition3D>());
  // The default is recorded as well as the value, so a stream can tell whether the value has moved
  // off its starting point.
  LPosition->SetDefaultValue(AValue);
  LPosition->SetPoint3DNoChange(AValue);
  // Handlers are attached only after the first value is set, so building the property sends no
  // change notice.
  LPosition->OnChange = AHandler;
  LPosition->OnChangeX = AHandler;
  LPosition->OnChangeY = AHandler;
  LPosition->OnChangeZ = AHandler;
  return LPosition;
}

// The physics system a prefab's collection belongs to: it hears when controls go away.
TComponent* SystemOf(const TCollectionItem* AItem) {
  // Gives null when the item is in no collection or when the collection's owner is not a
  // TComponent.
  return AItem->Collection() ? dynamic_cast<TComponent*>(AItem->Collection()->GetOwner()) : nullptr;
}

// Registers the physics system for a free notice from the control, so it hears when the control is
// destroyed. The collections' Notification methods below pass such notices on to each item.
// Nothing is registered when the control or the system is null.
void WatchControl(const TCollectionItem* AItem, TControl3D* AControl) {
  if (TComponent* LSystem = SystemOf(AItem); LSystem && AControl) AControl->FreeNotification(LSystem);
}

}  // namespace

// ---------------------------------------------------------------------------

TClass TVantrelPhysicsColliderPrefab::ClassInfo() {
  using T = TVantrelPhysicsColliderPrefab;
  // Registers the collider prefab's published properties, each with its getter and setter, under
  // TCollectionItem. The static is built once on the first call, and every later call returns that
  // same class record.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelPhysicsColliderPrefab", "Vantrel.Physics", TCollectionItem::ClassInfo())
          .Property("Control", &T::Control, &T::SetControl)
          .Property("Kind", &T::Kind, &T::SetKind)
          .Property("BodyType", &T::BodyType, &T::SetBodyType)
          .Property("LockRotAxisX", &T::LockRotAxisX, &T::SetLockRotAxisX)
          .Property("LockRotAxisY", &T::LockRotAxisY, &T::SetLockRotAxisY)
          .Property("LockRotAxisZ", &T::LockRotAxisZ, &T::SetLockRotAxisZ)
          .Property("LockMoveAxisX", &T::LockMoveAxisX, &T::SetLockMoveAxisX)
          .Property("LockMoveAxisY", &T::LockMoveAxisY, &T::SetLockMoveAxisY)
          .Property("LockMoveAxisZ", &T::LockMoveAxisZ, &T::SetLockMoveAxisZ)
          .Property("LinearDamping", &T::LinearDamping, &T::SetLinearDamping)
          .Property("AngularDamping", &T::AngularDamping, &T::SetAngularDamping)
          .Property("MinLinearVelocity", &T::MinLinearVelocity, &T::SetMinLinearVelocity)
          .Property("MaxLinearVelocity", &T::MaxLinearVelocity, &T::SetMaxLinearVelocity)
          .Property("MinAngularVelocity", &T::MinAngularVelocity, &T::SetMinAngularVelocity)
          .Property("MaxAngularVelocity", &T::MaxAngularVelocity, &T::SetMaxAngularVelocity)
          .Property("Slop", &T::Slop, &T::SetSlop)
          .Property("Layers", &T::Layers, &T::SetLayers)
          .Property("AllowSleep", &T::AllowSleep, &T::SetAllowSleep)
          .Property("Active", &T::Active, &T::SetActive)
          .Property("Friction", &T::Friction, &T::SetFriction)
          .Property("Restitution", &T::Restitution, &T::SetRestitution)
          .Property("Density", &T::Density, &T::SetDensity)
          .Property("Sensor", &T::Sensor, &T::SetSensor)
          .Property("AllowSubColliders", &T::AllowSubColliders, &T::SetAllowSubColliders)
          .Build();
  return LInfo;
}

void TVantrelPhysicsColliderPrefab::Construct(TCollection* ACollection) {
  // A new collider starts as a static body. All four velocity bounds share one handler that copies
  // every bound back into FSettings.
  FSettings = TVantrelColliderSettings::Create(eStaticBody);
  const auto LHandler = [this](TObject* ASender) { VelocityChanged(ASender); };
  FMinLinearVelocity = MakePosition({}, LHandler);
  FMaxLinearVelocity = MakePosition({}, LHandler);
  FMinAngularVelocity = MakePosition({}, LHandler);
  FMaxAngularVelocity = MakePosition({}, LHandler);
  // The base Construct runs only after the bounds exist, so nothing the base does can reach a null
  // bound.
  TCollectionItem::Construct(ACollection);
}

TVantrelPhysicsColliderPrefab::~TVantrelPhysicsColliderPrefab() = default;

void TVantrelPhysicsColliderPrefab::SetControl(TControl3D* AValue) {
  // The stored pointer is cleared again by Notification when the control is removed, thanks to the
  // registration WatchControl makes.
  FControl = AValue;
  WatchControl(this, AValue);
}

// The velocity setters copy into the prefab's own objects instead of taking the argument. The
// prefab keeps ownership, and the handlers that MakePosition attached stay in place.
void TVantrelPhysicsColliderPrefab::SetMinLinearVelocity(TPosition3D* AValue) { FMinLinearVelocity->Assign(AValue); }
void TVantrelPhysicsColliderPrefab::SetMaxLinearVelocity(TPosition3D* AValue) { FMaxLinearVelocity->Assign(AValue); }
void TVantrelPhysicsColliderPrefab::SetMinAngularVelocity(TPosition3D* AValue) {
  FMinAngularVelocity->Assign(AValue);
}
void TVantrelPhysicsColliderPrefab::SetMaxAngularVelocity(TPosition3D* AValue) {
  FMaxAngularVelocity->Assign(AValue);
}

// The sender is ignored. Every bound is recopied, so a change to any one axis of any bound leaves
// FSettings fully matching all four properties.
void TVantrelPhysicsColliderPrefab::VelocityChanged(TObject*) {
  FSettings.MinLinearVelocity = FMinLinearVelocity->Point();
  FSettings.MaxLinearVelocity = FMaxLinearVelocity->Point();
  FSettings.MinAngularVelocity = FMinAngularVelocity->Point();
  FSettings.MaxAngularVelocity = FMaxAngularVelocity->Point();
}

void TVantrelPhysicsColliderPrefab::Notification(TComponent* AComponent, TOperation AOperation) {
  // Only removal of the exact control held clears it. Notices about other components, or other
  // operations, leave FControl as it is.
  if (AOperation == opRemove && AComponent && AComponent == FControl) FControl = nullptr;
}

void TVantrelPhysicsColliderPrefab::AssignTo(TPersistent* ADest) {
  // A destination that is not a collider prefab goes to the base class's AssignTo.
  auto* LDest = dynamic_cast<TVantrelPhysicsColliderPrefab*>(ADest);
  if (!LDest) {
    TCollectionItem::AssignTo(ADest);
    return;
  }
  LDest->FKind = FKind;
  // Goes through SetControl rather than the field, so the destination's system also registers for
  // the control's free notice.
  LDest->SetControl(FControl);
  // Settings are copied whole, bounds included. The bounds' properties are then brought into line
  // without firing VelocityChanged.
  LDest->FSettings = FSettings;
  // The bounds' properties show what Settings holds, so that a stored copy keeps them.
  LDest->FMinLinearVelocity->SetPoint3DNoChange(FSettings.MinLinearVelocity);
  LDest->FMaxLinearVelocity->SetPoint3DNoChange(FSettings.MaxLinearVelocity);
  LDest->FMinAngularVelocity->SetPoint3DNoChange(FSettings.MinAngularVelocity);
  LDest->FMaxAngularVelocity->SetPoint3DNoChange(FSettings.MaxAngularVelocity);
}

// ---------------------------------------------------------------------------

TClass TVantrelPhysicsJointPrefab::ClassInfo() {
  using T = TVantrelPhysicsJointPrefab;
  // Registers the joint prefab's published properties under TCollectionItem. As with the collider,
  // the static is built once and then shared.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelPhysicsJointPrefab", "Vantrel.Physics", TCollectionItem::ClassInfo())
          .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
          .Property("Enabled", &T::Enabled, &T::SetEnabled)
          .Property("JointType", &T::JointType, &T::SetJointType)
          .Property("ControlA", &T::ControlA, &T::SetControlA)
          .Property("ControlB", &T::ControlB, &T::SetControlB)
          .Property("Anchor", &T::Anchor, &T::SetAnchor)
          .Property("Axis", &T::Axis, &T::SetAxis)
          .Property("Stiffness", &T::Stiffness, &T::SetStiffness)
          .Property("Damping", &T::Damping, &T::SetDamping)
          .Property("RestLength", &T::RestLength, &T::SetRestLength)
          .Property("MinValue", &T::MinValue, &T::SetMinValue)
          .Property("MaxValue", &T::MaxValue, &T::SetMaxValue)
          .Property("BreakForce", &T::BreakForce, &T::SetBreakForce)
          .Property("BreakTorque", &T::BreakTorque, &T::SetBreakTorque)
          .Property("Motor", &T::Motor, &T::SetMotor)
          .Property("MotorForce", &T::MotorForce, &T::SetMotorForce)
          .Property("AntiGravity", &T::AntiGravity, &T::SetAntiGravity)
          .Build();
  return LInfo;
}

void TVantrelPhysicsJointPrefab::Construct(TCollection* ACollection) {
  // The largest float is used as the starting value of each break-force and break-torque
  // component.
  constexpr float LMax = std::numeric_limits<float>::max();
  FAnchor = MakePosition({}, [this](TObject* S) { DoAnchorChanged(S); });
  // The axis starts along +Y at (0, 1, 0). The other vectors start from a default TPoint3D, and
  // each has its own change handler.
  FAxis = MakePosition({0, 1, 0}, [this](TObject* S) { DoAxisChanged(S); });
  FMinValue = MakePosition({}, [this](TObject* S) { DoMinValueChanged(S); });
  FMaxValue = MakePosition({}, [this](TObject* S) { DoMaxValueChanged(S); });
  FBreakForce = MakePosition({LMax, LMax, LMax}, [this](TObject* S) { DoBreakForceChanged(S); });
  FBreakTorque = MakePosition({LMax, LMax, LMax}, [this](TObject* S) { DoBreakTorqueChanged(S); });
  FMotorForce = MakePosition({}, [this](TObject* S) { DoMotorForceChanged(S); });
  // The base Construct runs after every position property exists.
  TCollectionItem::Construct(ACollection);
}

TVantrelPhysicsJointPrefab::~TVantrelPhysicsJointPrefab() = default;

void TVantrelPhysicsJointPrefab::SetDisplayName(const std::string& AValue) {
  // The name is kept in FName as well, so that AssignTo can copy it to another joint prefab.
  FName = AValue;
  TCollectionItem::SetDisplayName(AValue);
}

void TVantrelPhysicsJointPrefab::SetControlA(TControl3D* AValue) {
  // SetControlA and SetControlB each register the system for the control's free notice, just as
  // the collider's SetControl does.
  FControlA = AValue;
  WatchControl(this, AValue);
}

void TVantrelPhysicsJointPrefab::SetControlB(TControl3D* AValue) {
  FControlB = AValue;
  WatchControl(this, AValue);
}

// These setters copy into the owned positions and keep those objects and their handlers.
void TVantrelPhysicsJointPrefab::SetAnchor(TPosition3D* AValue) { FAnchor->Assign(AValue); }
void TVantrelPhysicsJointPrefab::SetAxis(TPosition3D* AValue) { FAxis->Assign(AValue); }
void TVantrelPhysicsJointPrefab::SetMinValue(TPosition3D* AValue) { FMinValue->Assign(AValue); }
void TVantrelPhysicsJointPrefab::SetMaxValue(TPosition3D* AValue) { FMaxValue->Assign(AValue); }
void TVantrelPhysicsJointPrefab::SetBreakForce(TPosition3D* AValue) { FBreakForce->Assign(AValue); }
void TVantrelPhysicsJointPrefab::SetBreakTorque(TPosition3D* AValue) { FBreakTorque->Assign(AValue); }
void TVantrelPhysicsJointPrefab::SetMotorForce(TPosition3D* AValue) { FMotorForce->Assign(AValue); }

// Builds a fresh TRigidJoint by value from the prefab's current properties. Create gives the
// type's starting joint, and each field the prefab holds is then written over it. Calling this
// again after a property changes gives a new joint and does not update an old one.
TRigidJoint TVantrelPhysicsJointPrefab::Joint() const {
  TRigidJoint J = TRigidJoint::Create(FJointType);
  J.Enabled = FEnabled;
  J.Anchor = RigidVecFromPoint(FAnchor->Point());
  // The axis is normalised before it is used, so a property of (0, 2, 0) becomes (0, 1, 0).
  J.Axis = RigidVecFromPoint(FAxis->Point().Normalize());
  J.AntiGravity = FAntiGravity;
  // A slot that holds something other than a body gives no body.
  if (FControlA) J.BodyA = dynamic_cast<TRigidBody*>(FControlA->TagObject());
  if (FControlB) J.BodyB = dynamic_cast<TRigidBody*>(FControlB->TagObject());
  J.Stiffness = FStiffness;
  J.Damping = FDamping;
  J.RestLength = FRestLength;
  J.MinValue = RigidVecFromPoint(FMinValue->Point());
  J.MaxValue = RigidVecFromPoint(FMaxValue->Point());
  J.BreakForce = RigidVecFromPoint(FBreakForce->Point());
  J.BreakTorque = RigidVecFromPoint(FBreakTorque->Point());
  J.Motor = FMotor;
  J.MotorForce = RigidVecFromPoint(FMotorForce->Point());
  return J;
}

void TVantrelPhysicsJointPrefab::Notification(TComponent* AComponent, TOperation AOperation) {
  // Both slots are checked on their own, so a control held as both A and B clears both.
  if (AOperation != opRemove || !AComponent) return;
  if (AComponent == FControlA) FControlA = nullptr;
  if (AComponent == FControlB) FControlB = nullptr;
}

void TVantrelPhysicsJointPrefab::AssignTo(TPersistent* ADest) {
  // A destination that is not a joint prefab goes to the base class's AssignTo.
  auto* LDest = dynamic_cast<TVantrelPhysicsJointPrefab*>(ADest);
  if (!LDest) {
    TCollectionItem::AssignTo(ADest);
    return;
  }
  LDest->FEnabled = FEnabled;
  LDest->FName = FName;
  LDest->FJointType = FJointType;
  // The controls are copied through their setters, so the destination's system registers for their
  // free notices too.
  LDest->SetControlA(FControlA);
  LDest->SetControlB(FControlB);
  LDest->FAntiGravity = FAntiGravity;
  LDest->FStiffness = FStiffness;
  LDest->FDamping = FDamping;
  LDest->FRestLength = FRestLength;
  LDest->FMotor = FMotor;
  // The vectors are copied with Assign into the destination's own objects, so each keeps its own
  // handler. This differs from the collider, whose bounds are set without a change notice.
  LDest->FAnchor->Assign(FAnchor.get());
  LDest->FAxis->Assign(FAxis.get());
  LDest->FMinValue->Assign(FMinValue.get());
  LDest->FMaxValue->Assign(FMaxValue.get());
  LDest->FBreakForce->Assign(FBreakForce.get());
  LDest->FBreakTorque->Assign(FBreakTorque.get());
  LDest->FMotorForce->Assign(FMotorForce.get());
}

// ---------------------------------------------------------------------------

TClass TVantrelPhysicsColliderPrefabs::ClassInfo() {
  // Registers the collider collection class under TOwnedCollection, with no properties of its own.
  static const TClass LInfo = TClassBuilder<TVantrelPhysicsColliderPrefabs>(
                                  "TVantrelPhysicsColliderPrefabs", "Vantrel.Physics", TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelPhysicsColliderPrefabs::Notification(TComponent* AComponent, TOperation AOperation) {
  // Passes a component notice to each collider prefab in index order. This is how a removed
  // control gets cleared from every prefab that refers to it.
  for (int I = 0; I < Count(); ++I) Items(I)->Notification(AComponent, AOperation);
}

TClass TVantrelPhysicsJointPrefabs::ClassInfo() {
  // Registers the joint collection class under TOwnedCollection, with no properties of its own.
  static const TClass LInfo = TClassBuilder<TVantrelPhysicsJointPrefabs>(
                                  "TVantrelPhysicsJointPrefabs", "Vantrel.Physics", TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelPhysicsJointPrefabs::Notification(TComponent* AComponent, TOperation AOperation) {
  // Passes a component notice to each joint prefab, so that one removed control clears every
  // ControlA or ControlB slot that held it.
  for (int I = 0; I < Count(); ++I) Items(I)->Notification(AComponent, AOperation);
}

}  // namespace vantrel
