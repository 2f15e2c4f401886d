// Terrain collider: a mesh collider built only from a terrain definition (a height map
// turned into triangles by its caller).
#pragma once

#include "lib/physics/rigid/collider_mesh.h"

namespace vantrel {

class TRigidTerrainColliderDef : public TRigidMeshColliderDef {};

class TRigidTerrainCollider : public TRigidMeshCollider {
 public:
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Terrain; }
  // A plain mesh definition leaves the terrain empty.
  void ApplyDef(const TRigidColliderDef& ADef) override;
};

}  // namespace vantrel
