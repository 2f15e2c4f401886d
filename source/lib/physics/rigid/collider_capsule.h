// Capsule collider: a segment of length Height along the local Y axis swept by a
// sphere of Radius; e = (r, h/2 + r, r).
#pragma once

#include "lib/physics/rigid/collider.h"

namespace vantrel {

class TRigidCapsuleColliderDef : public TRigidColliderDef {
 public:
  using TRigidColliderDef::Set;
  void Set(const TRigidTransform& ATx, float ARadius, float AHeight) {
    FTx = ATx;
    // The box around the capsule: the half segment plus a cap on Y, the radius on X and Z. Radius
    // 0.5 and height 2 give (0.5, 1.5, 0.5).
    FE = {ARadius, AHeight / 2 + ARadius, ARadius};
    // Radius and height are kept as given, beside the half extents that FE holds.
    FRadius = ARadius;
    FHeight = AHeight;
  }
  float Radius() const { return FRadius; }
  float Height() const { return FHeight; }

 private:
  float FRadius = 0.0f, FHeight = 0.0f;
};

// A capsule collider keeps its radius and height in its own fields.
class TRigidCapsuleCollider : public TRigidCollider {
 public:
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Capsule; }
  float Radius() const { return FRadius; }
  // The setters write only FRadius and FHeight and leave the inherited FE as it was.
  void SetRadius(float V) { FRadius = V; }
  float Height() const { return FHeight; }
  void SetHeight(float V) { FHeight = V; }
  TRigidCapsuleShape Shape(const TRigidTransform& TX) const;
  void ApplyDef(const TRigidColliderDef& ADef) override;
  void ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const override;
  void ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const override;
  bool TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const override;
  bool Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const override;
  void Render(const TRigidTransform& TX, bool AAwake, PRigidRender ARender) const override;

 private:
  float FRadius = 0.0f, FHeight = 0.0f;
};

}  // namespace vantrel
