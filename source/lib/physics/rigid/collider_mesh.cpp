// Mesh collider.
#include "lib/physics/rigid/collider_mesh.h"

#include <algorithm>

#include "lib/physics/rigid/collider_terrain.h"
#include "lib/physics/rigid/scene.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

bool IsTerrain(const TRigidMeshCollider& C) { return C.Kind() == TRigidShapeKind::Terrain; }
// A terrain collider derives from this class, so the log names whichever kind is reporting.
std::string ClassNameOf(const TRigidMeshCollider& C) {
  return IsTerrain(C) ? "TRigidTerrainCollider" : "TRigidMeshCollider";
}

}  // namespace

TRigidMeshData RigidMeshDataOf(const TMeshData& AData) {
  TRigidMeshData LResult;
  const TVertexBuffer& LVertices = AData.VertexBuffer();
  const TIndexBuffer& LIndices = AData.IndexBuffer();
  // If there are no vertices, or the buffer has no positions, the result is empty and the index
  // buffer is not read.
  if (LVertices.Length() == 0 || !LVertices.HasFormat(TVertexFormat::Vertex)) return LResult;
  LResult.Vertices.resize(static_cast<size_t>(LVertices.Length()));
  for (int I = 0; I < LVertices.Length(); ++I) LResult.Vertices[static_cast<size_t>(I)] = RigidVecFromPoint(LVertices.Vertices(I));
  LResult.Indices.resize(static_cast<size_t>(LIndices.Length()));
  // Each index is converted to int32 as it stands, with no check against the vertex count.
  for (int I = 0; I < LIndices.Length(); ++I) LResult.Indices[static_cast<size_t>(I)] = static_cast<int32_t>(LIndices.Indices(I));
  return LResult;
}

float RigidMeshFacing(const TRigidMesh& AMesh, const TRigidTransform& AWorld, const TRigidVec3& ADirection) {
  // Each face's cross product is its normal scaled by twice its area.
  float LAlong = 0, LArea = 0;
  for (const TRigidTriangle& T : AMesh.Triangles) {
    // Only the rotation is applied, because moving a face does not turn its normal. The cross
    // product's length is twice the face's area, so summing it weights each face by its area. One
    // face of area 1 pointing along ADirection (dot 2, length 2) and one of area 3 pointing
    // sideways (dot 0, length 6) give 2 / 8 = 0.25.
    const TRigidVec3 LCross = RigidRotateVec(AWorld.Rotation, RigidVecCross(T.B - T.A, T.C - T.A));
    LAlong += RigidVecDot(LCross, ADirection);
    LArea += RigidVecLength(LCross);
  }
  // A mesh that is empty or has only degenerate faces has zero area and yields 0 instead of a
  // division by zero.
  return LArea > 0 ? LAlong / LArea : 0;
}

void TRigidMeshCollider::CheckFacing(const TRigidTransform& ABodyTx, const TRigidVec3& AGravity) const {
  // Zero gravity has no direction to compare the faces with, so nothing is checked.
  if (RigidVecLengthSq(AGravity) == 0) return;
  // The warning fires when more than half of the area-weighted normal lies along gravity, for
  // example when most faces point straight down.
  if (RigidMeshFacing(FMesh, GetWorldTransform(ABodyTx), RigidVecNormalize(AGravity)) > 0.5f)
    Log.d("<WARNING> %s: the faces of a static %s collider (%d triangles) mostly point down, the way gravity "
          "pulls; a mesh collides only on the side its face normals point to, so bodies falling onto it pass "
          "through - wind its triangles the other way",
          ClassNameOf(*this), std::string(IsTerrain(*this) ? "terrain" : "mesh"), FMesh.NumTriangles);
}

TRigidMeshCollider::~TRigidMeshCollider() { RigidFreeMeshAccelerator(&FMesh); }

void TRigidMeshCollider::ApplyDef(const TRigidColliderDef& ADef) {
  // The body adding this collider weighs it and places it afterwards.
  if (const auto* D = dynamic_cast<const TRigidMeshColliderDef*>(&ADef)) BuildMesh(D->Data(), D->MeshMatrix());
}

void TRigidMeshCollider::SetMesh(const TRigidMeshData& AData, const TMatrix3D& ALocal) {
  // A collider in a scene is read by its step (and by a drawing): the physics lock.
  std::unique_lock<std::recursive_mutex> Lock;
  // The lock stays empty, and so takes nothing, when the collider has no body or the body is not
  // in a scene.
  if (FBody && FBody->Scene()) Lock = std::unique_lock(FBody->Scene()->Lock());
  // The old extents are kept so that a refused scale can be undone. The body is then weighed again
  // with its old extents before the exception, so the mesh and the mass are left exactly as they
  // were.
  const TRigidVec3 OldE = FE;
  FE = RigidMatrixScale(ALocal) * 0.5f;
  if (FBody) {
    FBody->CalculateMassData();
    if (!FBody->MassDataFinite()) {
      FE = OldE;
      FBody->CalculateMassData();
      RigidRaise("TRigidMeshCollider.SetMesh: the mesh matrix makes the body's mass or inertia infinite - its "
                 "scale or the collider's density is out of range");
    }
  }
  // The mesh is rebuilt only after the new mass has been accepted.
  BuildMesh(AData, ALocal);
  if (FBody) FBody->RefreshCollider(this);
}

void TRigidMeshCollider::BuildMesh(const TRigidMeshData& AData, const TMatrix3D& ALocal) {
  // The old octree is freed before FMesh is overwritten. The drawn outline is cleared so that the
  // next Render builds it again from the new mesh.
  RigidFreeMeshAccelerator(&FMesh);
  FOutlineVertices.clear();
  FOutlineLines.clear();
  FMesh = TRigidMesh(AData, ALocal);
  RigidAccelerateMesh(&FMesh);
  // Triangles with non-finite corners are only counted here, for the warning.
  const auto LLeftOut = std::count_if(FMesh.Triangles.begin(), FMesh.Triangles.end(),
                                      [](const TRigidTriangle& T) { return !T.IsFinite(); });
  if (LLeftOut > 0)
    Log.d("<WARNING> %s: %d of its %d triangles have a corner that is no finite number; they are left out",
          ClassNameOf(*this), static_cast<int32_t>(LLeftOut), FMesh.NumTriangles);
  // The model points at the member FMesh, and it is remade each time the mesh is rebuilt.
  FModel = TRigidModel(&FMesh);
}

void TRigidMeshCollider::ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const {
  // Until a mesh has been built there is no octree, and the collider reports a zero box.
  if (!FMesh.Accelerator) {
    AABB = TRigidAABB::Zero();
    return;
  }
  const TRigidTransform W = GetWorldTransform(TX);
  // The box around all eight turned corners, so that it encloses a rotated mesh too.
  AABB = FMesh.Accelerator->Bounds.TransformEnclosing(W.Position, W.Rotation);
}

void TRigidMeshCollider::ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const {
  if (!FMesh.Accelerator) {
    OBB = TRigidOBB::Zero();
    return;
  }
  const TRigidTransform W = GetWorldTransform(TX);
  const TRigidAABB& B = FMesh.Accelerator->Bounds;
  // The local bounds keep their extent. Their centre is carried into the world by W, and their
  // axes turn with W's rotation.
  OBB = TRigidOBB::Create(B.GetExtent(), RigidTransformPoint(W, B.GetPosition()), W.Rotation);
}

// Always false, whatever the point.
bool TRigidMeshCollider::TestPoint(const TRigidTransform&, const TRigidVec3&) const { return false; }

bool TRigidMeshCollider::Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const {
  const TRigidTransform W = GetWorldTransform(TX);
  TRigidRaycastResult R;
  const float T = FMesh.Raycast(W.Position, W.Rotation, *ARaycast, &R);
  // A negative time means a miss. A hit beyond the ray's current limit is also rejected.
  if (T < 0.0f || T > ARaycast->T) return false;
  ARaycast->Toi = R.T;
  // T is narrowed to the hit, so a later collider tested with the same ray data must hit closer to
  // count.
  ARaycast->T = R.T;
  ARaycast->Normal = R.Normal;
  return true;
}

void TRigidMeshCollider::Render(const TRigidTransform& TX, bool, PRigidRender ARender) const {
  // Without a draw context nothing is drawn and the matrix is left untouched.
  if (!ARender || !ARender->Context) return;
  IRigidDrawContext& C = *ARender->Context;
  // The caller's matrix is restored both on return and when drawing throws.
  const TMatrix3D Saved = C.CurrentMatrix();
  C.SetMatrix(GetWorldTransform(TX).ToMatrix3D());
  try {
    // The outline is built on the first draw and cached in mutable members until BuildMesh clears
    // it.
    if (FOutlineVertices.empty()) {
      TRigidMeshData Data = FMesh.ToMeshData();
      // Each triangle as its three edges.
      FOutlineLines.reserve(Data.Indices.size() * 2);
      // An incomplete last triple of indices is skipped.
      for (size_t i = 0; i + 2 < Data.Indices.size(); i += 3)
        for (int j = 0; j < 3; ++j) {
          FOutlineLines.push_back(Data.Indices[i + j]);
          FOutlineLines.push_back(Data.Indices[i + (j + 1) % 3]);
        }
      // The vertices are moved only after every index has been read.
      FOutlineVertices = std::move(Data.Vertices);
    }
    C.DrawLines(FOutlineVertices, FOutlineLines, 1.0f, 0xFF6495ED);
  } catch (...) {
    C.SetMatrix(Saved);
    throw;
  }
  C.SetMatrix(Saved);
}

}  // namespace vantrel
