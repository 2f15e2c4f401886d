/*
 * Builds the capsule's mesh in place: two pole vertices plus a lower and an upper vertex for each
 * segment and ring, then a triangle list that closes both caps and joins the hemispheres at the
 * equator. Construction, each setter and each resize all rebuild. Every rebuild ends by computing
 * tangents and applying the mesh to the static definition.
 */
#include "lib/scene/capsule.h"

#include <cmath>
#include <numbers>

#include "lib/scene/cube.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

TClass TVantrelCapsule::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelCapsule>("TVantrelCapsule", "Vantrel.Capsule", TVantrelMesh::ClassInfo())
          .Property("Radius", &TVantrelCapsule::Radius, &TVantrelCapsule::SetRadius)
          .Default(0.25f)
          .Property("Segments", &TVantrelCapsule::Segments, &TVantrelCapsule::SetSegments)
          .Default(32)
          .Property("Rings", &TVantrelCapsule::Rings, &TVantrelCapsule::SetRings)
          .Default(8)
          .Field("FRadius", &TVantrelCapsule::FRadius)
          .Field("FSegments", &TVantrelCapsule::FSegments)
          .Field("FRings", &TVantrelCapsule::FRings)
          .Build();
  return LInfo;
}

void TVantrelCapsule::Construct(TComponent* AOwner) {
  TVantrelMesh::Construct(AOwner);
  FRadius = 0.25f;
  FSegments = 32;
  FRings = 8;
  // The own geometry definition is created before the first build, which ends by applying the mesh
  // to the static definition.
  CreateOwnGeometryDef();
  RebuildCapsuleMesh();
}

void TVantrelCapsule::SetRadius(float AValue) {
  // The check uses the unclamped value: with radius 1000, setting 5000 clamps back to 1000 yet
  // still rebuilds.
  if (FRadius == AValue) return;
  FRadius = EnsureRange(AValue, 0.01f, 1000.0f);
  RebuildCapsuleMesh();
}

void TVantrelCapsule::SetSegments(int32_t AValue) {
  if (FSegments == AValue) return;
  FSegments = EnsureRange(AValue, 1, 1024);
  RebuildCapsuleMesh();
}

void TVantrelCapsule::SetRings(int32_t AValue) {
  if (FRings == AValue) return;
  FRings = EnsureRange(AValue, 1, 1024);
  RebuildCapsuleMesh();
}

void TVantrelCapsule::Resize3D() {
  RecalcAbsolute();
  TVantrelMesh::Resize3D();
  RebuildCapsuleMesh();
}

TMatrix3D TVantrelCapsule::GetMeshMatrix() {
  if (WrapMode() == TMeshWrapMode::Original) return TMatrix3D::Identity;
  return TVantrelMesh::GetMeshMatrix();
}

void TVantrelCapsule::RebuildCapsuleMesh() {
  TMeshData* LData = MeshData();
  if (!LData) return;
  const float R = FRadius;
  const int S = FSegments, G = FRings;
  // A capsule no taller than its two caps has no cylinder (rather than a negative one).
  const float c = std::max(Height() - 2 * R, 0.0f);
  // Texture coordinates span the width and the cylinder; without a cylinder the whole
  // height stands in, so that v stays finite.
  const float LUSpan = Width() != 0 ? Width() : 1.0f;
  const float LVSpan = c > 0 ? c : 2 * R;
  TVertexBuffer& V = LData->VertexBuffer();
  V.SetLength(0);
  // With S=32 and G=8 this gives 514 vertices. Each segment yields 4G triangles, so there are 12 G
  // S indices (3072).
  V.SetLength(2 * G * S + 2);
  LData->IndexBuffer().SetLength(12 * G * S);
  auto LSet = [&](int AIndex, const TPoint3D& P, const TPoint3D& N) {
    V.SetVertices(AIndex, P);
    V.SetNormals(AIndex, N);
    V.SetTexCoord0(AIndex, TPointF(P.X / LUSpan, P.Y / LVSpan));
  };
  LSet(0, TPoint3D(0, -c / 2 - R, 0), TPoint3D(0, -1, 0));
  LSet(1, TPoint3D(0, c / 2 + R, 0), TPoint3D(0, 1, 0));
  // The lower vertex of segment i and ring j (1..G) sits at 2 + 2 (i G + j - 1), and its upper
  // mirror follows it. For example, G=8, i=1 and j=3 give 22 and 23.
  auto L = [G](int i, int j) { return uint32_t(2 + 2 * (i * G + j - 1)); };
  auto U = [&L](int i, int j) { return L(i, j) + 1; };
  for (int i = 0; i < S; ++i) {
    const double a = double(i) * 2 * std::numbers::pi / S;
    for (int j = 1; j <= G; ++j) {
      // Elevation falls from 90 - 90/G degrees at ring 1, beside the pole, to 0 at ring G, the
      // equator. The upper vertex mirrors Y and the normal.
      const double e = (90.0 - double(j) * 90.0 / G) * std::numbers::pi / 180.0;
      const TPoint3D d(float(std::sin(a) * std::cos(e)), float(-std::sin(e)), float(std::cos(a) * std::cos(e)));
      LSet(int(L(i, j)), TPoint3D(R * d.X, R * d.Y - c / 2, R * d.Z), d);
      LSet(int(U(i, j)), TPoint3D(R * d.X, -(R * d.Y - c / 2), R * d.Z), TPoint3D(d.X, -d.Y, d.Z));
    }
  }
  TIndexBuffer& I = LData->IndexBuffer();
  int K = 0;
  auto LTriangle = [&](uint32_t A, uint32_t B, uint32_t C) {
    I.SetIndices(K++, A);
    I.SetIndices(K++, B);
    I.SetIndices(K++, C);
  };
  for (int i = 0; i < S; ++i) {
    // The previous segment wraps around, so segment 0 pairs with S-1 and the last seam closes.
    const int p = (i + S - 1) % S;
    // Each cap fans from its pole, with the vertex order reversed for the mirrored top.
    LTriangle(0, L(p, 1), L(i, 1));
    LTriangle(1, U(i, 1), U(p, 1));
    for (int j = 2; j <= G; ++j) {
      LTriangle(L(i, j - 1), L(p, j - 1), L(i, j));
      LTriangle(L(p, j - 1), L(p, j), L(i, j));
      LTriangle(U(p, j), U(p, j - 1), U(i, j));
      LTriangle(U(p, j - 1), U(i, j - 1), U(i, j));
    }
    // These bridge ring G of both halves. When c is 0 the rings coincide and the triangles have no
    // area.
    LTriangle(L(p, G), U(i, G), L(i, G));
    LTriangle(U(p, G), U(i, G), L(p, G));
  }
  ComputeTangentsAndBinormals();
  ApplyMeshToStaticDefinition(*this);
}

void InitializeCapsule() { RegisterClass(TVantrelCapsule::ClassInfo()); }
void FinalizeCapsule() { UnRegisterClass(TVantrelCapsule::ClassInfo()); }

}  // namespace vantrel
