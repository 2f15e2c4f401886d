// Sphere collider: radius held in e (r, r, r).
#pragma once

#include "lib/physics/rigid/collider.h"

namespace vantrel {

class TRigidSphereColliderDef : public TRigidColliderDef {
 public:
  using TRigidColliderDef::Set;
  void Set(const TRigidTransform& ATx, float ARadius) {
    FTx = ATx;
    FE = {ARadius, ARadius, ARadius};
  }
};

class TRigidSphereCollider : public TRigidCollider {
 public:
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Sphere; }
  float Radius() const { return FE.X; }
  void SetRadius(float V) { FE = {V, V, V}; }
  void ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const override;
  void ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const override;
  bool TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const override;
  bool Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const override;
  void Render(const TRigidTransform& TX, bool AAwake, PRigidRender ARender) const override;
};

// Ray against a sphere: the first time in [0, ARay.T] (0 when the start is inside,
// with a zero normal); the normal points out of the sphere at the hit.
bool RigidRaycastSphere(const TRigidVec3& ACentre, float ARadius, TRigidRaycastData& ARay);

}  // namespace vantrel
