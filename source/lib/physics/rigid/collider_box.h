// Box collider: a box of half extents e in its own frame.
#pragma once

#include "lib/physics/rigid/collider.h"

namespace vantrel {

class TRigidBoxColliderDef : public TRigidColliderDef {};

class TRigidBoxCollider : public TRigidCollider {
 public:
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Box; }
  void ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const override;
  void ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const override;
  bool TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const override;
  bool Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const override;
  void Render(const TRigidTransform& TX, bool AAwake, PRigidRender ARender) const override;
};

// Draws the twelve faces of the box of half extents AE under AW, then the world box
// ABox as a cube outline; shared by the box and capsule shapes.
void RigidRenderBoxFaces(const TRigidTransform& AW, const TRigidVec3& AE, const TRigidAABB& ABox,
                         PRigidRender ARender);
// Draws the world box of a shape as a cube.
void RigidRenderBounds(const TRigidTransform& AW, const TRigidAABB& ABox, PRigidRender ARender);

}  // namespace vantrel
