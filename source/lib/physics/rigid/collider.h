// Colliders: the shapes attached to a rigid body, their definitions and their mass.
// A body owns its colliders; each carries its placement in the body frame, its half
// extents, surface properties, density, a sensor flag and its broad-phase slot.
#pragma once

#include <cstdint>

#include "lib/physics/rigid/geometry.h"
#include "lib/physics/rigid/renderer.h"

namespace vantrel {

class TRigidBody;
struct TRigidManifold;
class TTypeInfo;
// The run-time description of a type (a class's ClassInfo() is one).
using PTypeInfo = const TTypeInfo*;

// The surface of a collider as its creator sets it.
struct TRigidColliderData {
  float Friction = 0.0f;
  float Restitution = 0.0f;
  float Density = 0.0f;
  bool Sensor = false;
};

// The kinds of shape the narrow phase dispatches on.
enum class TRigidShapeKind { Box, Sphere, Particle, Capsule, Mesh, Terrain };

class TRigidColliderDef {
 public:
  TRigidColliderDef();
  virtual ~TRigidColliderDef() = default;
  // ATx places the shape in its body; AExtents is the full size of its box.
  void Set(const TRigidTransform& ATx, const TRigidVec3& AExtents) {
    FTx = ATx;
    FE = AExtents * 0.5f;
  }
  TRigidTransform TX() const { return FTx; }
  TRigidVec3 E() const { return FE; }
  float Friction() const { return FFriction; }
  void SetFriction(float V) { FFriction = V; }
  float Restitution() const { return FRestitution; }
  void SetRestitution(float V) { FRestitution = V; }
  float Density() const { return FDensity; }
  void SetDensity(float V) { FDensity = V; }
  bool Sensor() const { return FSensor; }
  void SetSensor(bool V) { FSensor = V; }

 protected:
  TRigidTransform FTx;
  TRigidVec3 FE;
  float FFriction = 0.4f;
  float FRestitution = 0.2f;
  float FDensity = 1.0f;
  bool FSensor = false;
};

struct TRigidMassData {
  TRigidMat3 Inertia;  // about the body origin, in body coordinates
  TRigidVec3 Center;
  float Mass = 0.0f;
};

class TRigidCollider {
 public:
  TRigidCollider() = default;
  virtual ~TRigidCollider() = default;
  TRigidCollider(const TRigidCollider&) = delete;
  TRigidCollider& operator=(const TRigidCollider&) = delete;

  virtual TRigidShapeKind Kind() const = 0;
  virtual void ApplyDef(const TRigidColliderDef& ADef);
  virtual void ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const = 0;
  virtual void ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const = 0;
  // Every shape is weighed as the box of its half extents.
  virtual void ComputeMass(TRigidMassData& MD) const;
  virtual bool TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const = 0;
  // Fills Toi (in Dir units, 0 <= Toi <= T) and Normal on a hit.
  virtual bool Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const = 0;
  virtual void SolveCollision(TRigidManifold& AManifold, const TRigidCollider& AOther) const;
  static void Solve(TRigidManifold& AManifold, const TRigidCollider& A, const TRigidCollider& B) {
    A.SolveCollision(AManifold, B);
  }
  virtual void Render(const TRigidTransform& TX, bool AAwake, PRigidRender ARender) const = 0;

  // TX * Local: the shape's world transform for the body transform TX.
  TRigidTransform GetWorldTransform(const TRigidTransform& TX) const { return RigidTransformCompose(TX, FLocal); }

  const TRigidTransform& Local() const { return FLocal; }
  void SetLocal(const TRigidTransform& V) { FLocal = V; }
  const TRigidVec3& e() const { return FE; }
  void SetE(const TRigidVec3& V) { FE = V; }
  TRigidCollider* Next() const { return FNext; }
  void SetNext(TRigidCollider* V) { FNext = V; }
  TRigidBody* Body() const { return FBody; }
  void SetBody(TRigidBody* V) { FBody = V; }
  float Friction() const { return FFriction; }
  void SetFriction(float V) { FFriction = V; }
  float Restitution() const { return FRestitution; }
  void SetRestitution(float V) { FRestitution = V; }
  float Density() const { return FDensity; }
  void SetDensity(float V) { FDensity = V; }
  int32_t BroadPhaseIndex() const { return FBroadPhaseIndex; }
  void SetBroadPhaseIndex(int32_t V) { FBroadPhaseIndex = V; }
  void* UserData() const { return FUserData; }
  void SetUserData(void* V) { FUserData = V; }
  PTypeInfo UserDataType() const { return FUserDataType; }
  void SetUserDataType(PTypeInfo V) { FUserDataType = V; }
  bool Sensor() const { return FSensor; }
  void SetSensor(bool V) { FSensor = V; }
  // The model of a mesh collider for the broad phase; nullptr for other shapes.
  virtual const struct TRigidModel* GetModel() const { return nullptr; }
  // The shape's world box as its body last placed it in the broad phase.
  const TRigidAABB& WorldAABB() const { return FWorldAABB; }
  void SetWorldAABB(const TRigidAABB& V) { FWorldAABB = V; }

 protected:
  friend class TRigidBody;
  TRigidTransform FLocal;
  TRigidVec3 FE;
  TRigidAABB FWorldAABB;
  TRigidCollider* FNext = nullptr;
  TRigidBody* FBody = nullptr;
  float FFriction = 0.0f, FRestitution = 0.0f, FDensity = 0.0f;
  int32_t FBroadPhaseIndex = -1;
  PTypeInfo FUserDataType = nullptr;
  void* FUserData = nullptr;
  bool FSensor = false;
};

}  // namespace vantrel
