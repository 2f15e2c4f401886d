// Terrain collider.
#include "lib/physics/rigid/collider_terrain.h"

namespace vantrel {

void TRigidTerrainCollider::ApplyDef(const TRigidColliderDef& ADef) {
  // The cast accepts TRigidTerrainColliderDef and any type derived from it; the mesh collider then
  // builds the mesh.
  if (dynamic_cast<const TRigidTerrainColliderDef*>(&ADef)) TRigidMeshCollider::ApplyDef(ADef);
}

}  // namespace vantrel
