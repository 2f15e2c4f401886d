// Mesh collider: an arbitrary triangle mesh in body coordinates with an octree over
// its triangles, for static level geometry and the like.
#pragma once

#include "lib/physics/rigid/collider.h"

namespace vantrel {

class TRigidMeshColliderDef : public TRigidColliderDef {
 public:
  using TRigidColliderDef::Set;
  // The half extents follow the matrix's scale (they only weigh the collider).
  void Set(const TRigidTransform& ATx, const TRigidMatrix4& ALocal, const TRigidMeshData& AMeshData) {
    FTx = ATx;
    FE = ALocal.Scale() * 0.5f;
    FMeshMatrix = ALocal;
    FData = AMeshData;
  }
  const TRigidMeshData& Data() const { return FData; }
  const TRigidMatrix4& MeshMatrix() const { return FMeshMatrix; }

 private:
  TRigidMeshData FData;
  TRigidMatrix4 FMeshMatrix;
};

class TRigidMeshCollider : public TRigidCollider {
 public:
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Mesh; }
  ~TRigidMeshCollider() override;
  void ApplyDef(const TRigidColliderDef& ADef) override;
  void SetMesh(const TRigidMeshData& AData, const TRigidMatrix4& ALocal);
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
