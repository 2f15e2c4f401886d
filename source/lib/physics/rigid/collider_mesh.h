// Mesh collider: an arbitrary triangle mesh in body coordinates with an octree over
// its triangles, for static level geometry and the like.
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

class TRigidMeshCollider : public TRigidCollider {
 public:
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Mesh; }
  ~TRigidMeshCollider() override;
  void ApplyDef(const TRigidColliderDef& ADef) override;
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

 private:
  TRigidMesh FMesh;
  TRigidModel FModel;
};

}  // namespace vantrel
