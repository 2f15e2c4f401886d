// Narrow phase: for a pair of colliders whose broad-phase boxes overlap, decides
// whether the shapes touch and fills the pair's manifold. Every routine reports a
// signed separation per point (negative when the shapes overlap) and a feature key
// that identifies the point from one step to the next; the manifold normal points
// from the manifold's collider A to its collider B.
#pragma once

#include <vector>

#include "lib/physics/rigid/collider.h"
#include "lib/physics/rigid/contact.h"

namespace vantrel {

// Runs the routine for (A, B) and orients the manifold normal from A to B.
void RigidCollideDispatch(TRigidManifold& M, const TRigidCollider& A, const TRigidCollider& B);

void RigidCollideBoxBox(TRigidManifold& M, const TRigidCollider& A, const TRigidCollider& B);
void RigidCollideBoxSphere(TRigidManifold& M, const TRigidCollider& ABox, const TRigidCollider& ASphere);
void RigidCollideSphereSphere(TRigidManifold& M, const TRigidCollider& A, const TRigidCollider& B);
void RigidCollideSphereCapsule(TRigidManifold& M, const TRigidCollider& ASphere, const TRigidCollider& ACapsule);
void RigidCollideBoxCapsule(TRigidManifold& M, const TRigidCollider& ABox, const TRigidCollider& ACapsule);
// Normal from the second capsule to the first.
void RigidCollideCapsuleCapsule(TRigidManifold& M, const TRigidCollider& AFirst, const TRigidCollider& ASecond);
void RigidCollideSphereMesh(TRigidManifold& M, const TRigidCollider& ASphere, const TRigidCollider& AMesh);
// Normal from the mesh towards the box.
void RigidCollideBoxMesh(TRigidManifold& M, const TRigidCollider& ABox, const TRigidCollider& AMesh);
// Normal from the mesh towards the capsule.
void RigidCollideCapsuleMesh(TRigidManifold& M, const TRigidCollider& ACapsule, const TRigidCollider& AMesh);
// Normal from the second mesh towards the first.
void RigidCollideMeshMesh(TRigidManifold& M, const TRigidCollider& AFirst, const TRigidCollider& ASecond);

// A mesh leaf met by a query, with its world box.
struct TRigidLeafEntry {
  const TRigidBVHNode* Node;
  TRigidOBB Box;
};
// Collects the octree leaves under ANode whose world boxes (under AW) overlap AQuery.
// The list grows as needed.
void RigidGetBVHNodes(const TRigidTransform& AW, const TRigidOBB& AQuery, const TRigidBVHNode* ANode,
                      std::vector<TRigidLeafEntry>& AList);

}  // namespace vantrel
