// Mesh collider: an arbitrary triangle mesh in body coordinates with an octree over
// its triangles, for static level geometry and the like.
//
// A mesh is a surface, not a solid, and it collides from ONE side: the side its face
// normals point to. A face's normal follows its winding as the platform's mesh data
// computes face normals (TMeshData::CalcFaceNormals), so a ground whose triangles are
// wound the other way lets bodies fall through it; a body that sinks behind a face is
// pushed out along the normal, to the front. A static mesh collider whose faces mostly
// point the way the scene's gravity pulls is reported in the log when it is added.
#pragma once

#include "lib/physics/rigid/collider.h"

namespace vantrel {

class TMeshData;

// The vertex positions and indices of the platform's mesh data (its triangles, for a
// mesh or terrain collider).
TRigidMeshData RigidMeshDataOf(const TMeshData& AData);

// Lengths of the first three rows: the scale of a platform matrix.
inline TRigidVec3 RigidMatrixScale(const TMatrix3D& M) {
  return {RigidVecLength({M.m11, M.m12, M.m13}), RigidVecLength({M.m21, M.m22, M.m23}),
          RigidVecLength({M.m31, M.m32, M.m33})};
}

// How much of AMesh, placed by AWorld, faces ADirection (a unit vector): the area-weighted
// mean of its face normals along it, from 1 (every face points that way) to -1; near 0
// for a closed mesh; 0 for an empty one.
float RigidMeshFacing(const TRigidMesh& AMesh, const TRigidTransform& AWorld, const TRigidVec3& ADirection);

class TRigidMeshColliderDef : public TRigidColliderDef {
 public:
  using TRigidColliderDef::Set;
  // The half extents follow the matrix's scale (they only weigh the collider).
  void Set(const TRigidTransform& ATx, const TMatrix3D& ALocal, const TRigidMeshData& AMeshData) {
    FTx = ATx;
    FE = RigidMatrixScale(ALocal) * 0.5f;
    FMeshMatrix = ALocal;
    FData = AMeshData;
  }
  void Set(const TRigidTransform& ATx, const TMatrix3D& ALocal, const TMeshData& AMeshData) {
    Set(ATx, ALocal, RigidMeshDataOf(AMeshData));
  }
  const TRigidMeshData& Data() const { return FData; }
  const TMatrix3D& MeshMatrix() const { return FMeshMatrix; }

 private:
  TRigidMeshData FData;
  TMatrix3D FMeshMatrix = TMatrix3D::Identity;
};

// A triangle mesh that collides on the side its face normals point to (see above).
class TRigidMeshCollider : public TRigidCollider {
 public:
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Mesh; }
  ~TRigidMeshCollider() override;
  void ApplyDef(const TRigidColliderDef& ADef) override;
  // Replaces the mesh, also on a collider in a scene (under the physics lock): the body is
  // weighed again with the half extents of ALocal's scale (as a definition gives them),
  // its box in the broad phase follows the new mesh, and what touched the old mesh wakes.
  // A scale that makes the mass infinite is refused with an exception before anything
  // changes.
  void SetMesh(const TRigidMeshData& AData, const TMatrix3D& ALocal);
  const TRigidModel* Model() const { return &FModel; }
  const TRigidModel* GetModel() const override { return &FModel; }
  const TRigidMesh& Mesh() const { return FMesh; }
  void ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const override;
  void ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const override;
  // Meshes are surfaces without an inside: no point lies in one.
  bool TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const override;
  bool Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const override;
  void Render(const TRigidTransform& TX, bool AAwake, PRigidRender ARender) const override;
  // Logs a warning when the faces of this collider, on a body at ABodyTx, mostly point
  // along AGravity: bodies falling onto such a surface pass through it.
  void CheckFacing(const TRigidTransform& ABodyTx, const TRigidVec3& AGravity) const;

 private:
  void BuildMesh(const TRigidMeshData& AData, const TMatrix3D& ALocal);

  TRigidMesh FMesh;
  TRigidModel FModel;
  // The mesh's outline as drawn: its corners and a pair of them per edge, made by the
  // first drawing of this mesh.
  mutable std::vector<TRigidVec3> FOutlineVertices;
  mutable std::vector<int32_t> FOutlineLines;
};

}  // namespace vantrel
