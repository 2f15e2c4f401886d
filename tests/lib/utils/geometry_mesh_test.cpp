// The triangle hierarchy built from a mesh's own buffers, and boxes and hierarchies
// turned back into mesh data.
#include <gtest/gtest.h>

#include "lib/utils/geometry.h"
#include "platform/fmx/mesh.h"

namespace vantrel {
namespace {

TEST(GeometryMeshTest, HierarchyFromMeshBuffersMatchesTheSpanForm) {
  const std::vector<TPoint3D> LPositions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 0, 3}};
  const std::vector<uint32_t> LIndices = {0, 1, 2, 3, 2, 1, 4, 3, 1};
  // The product applies scaling before translation under whatever convention TMatrix3D uses, and
  // both geometries receive the same matrix, so the points compared below have both undergone it.
  const TMatrix3D LMatrix = TMatrix3D::CreateScaling({2, 3, 4}) * TMatrix3D::CreateTranslation({1, -1, 0});
  const TBVHGeometry LReference(LPositions, LIndices, LMatrix);

  // Both index widths must give the same result, because the geometry reads indices through the
  // buffer whatever their width.
  for (TIndexFormat LFormat : {TIndexFormat::UInt16, TIndexFormat::UInt32}) {
    // Positions among other components, and a trailing index that makes no triangle.
    TVertexBuffer LVertices({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0},
                            int(LPositions.size()));
    for (int I = 0; I < LVertices.Length(); ++I) LVertices.SetVertices(I, LPositions[size_t(I)]);
    // This buffer holds ten indices, and the triangle count matches the reference only if the
    // tenth, left over after three whole triangles, is ignored.
    TIndexBuffer LIndexBuffer(int(LIndices.size()) + 1, LFormat);
    for (int I = 0; I < int(LIndices.size()); ++I) LIndexBuffer.SetIndices(I, LIndices[size_t(I)]);

    const TBVHGeometry LGeometry(&LVertices, &LIndexBuffer, LMatrix);
    ASSERT_EQ(LGeometry.NumTriangles, LReference.NumTriangles);
    // Points come three per triangle in index order, so equal points here mean the same corners in
    // the same order.
    for (int32_t K = 0; K < 3 * LGeometry.NumTriangles; ++K) EXPECT_EQ(LGeometry.Point(K), LReference.Point(K)) << K;
  }

  // Missing buffers, or vertices without positions, make an empty geometry.
  TVertexBuffer LNoPositions({TVertexFormat::Normal}, 5);
  TIndexBuffer LIndexBuffer(3, TIndexFormat::UInt32);
  TVertexBuffer LVertices({TVertexFormat::Vertex}, 5);
  EXPECT_EQ(TBVHGeometry(nullptr, &LIndexBuffer, TMatrix3D::Identity).NumTriangles, 0);
  EXPECT_EQ(TBVHGeometry(&LVertices, nullptr, TMatrix3D::Identity).NumTriangles, 0);
  EXPECT_EQ(TBVHGeometry(&LNoPositions, &LIndexBuffer, TMatrix3D::Identity).NumTriangles, 0);
  // Positions and three indices are enough for one triangle, even though none of the three indices
  // was set.
  EXPECT_EQ(TBVHGeometry(&LVertices, &LIndexBuffer, TMatrix3D::Identity).NumTriangles, 1);
}

TEST(GeometryMeshTest, ShapesToMeshData) {
  const std::vector<TPoint3D> LPositions = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 2}};
  const std::vector<uint32_t> LIndices = {0, 1, 2, 3, 2, 1};
  const TBVHGeometry LGeometry(LPositions, LIndices, TMatrix3D::Identity);
  // The mesh data has one vertex per triangle corner and indices 0 to 5, so no vertices are
  // shared.
  const TObjectPtr<TMeshData> LData = LGeometry.ToMeshData();
  const TVertexBuffer& V = LData->VertexBuffer();
  ASSERT_EQ(V.Length(), 6);
  ASSERT_EQ(LData->IndexBuffer().Length(), 6);
  for (int K = 0; K < 6; ++K) {
    EXPECT_EQ(V.Vertices(K), LGeometry.Point(K)) << K;
    EXPECT_EQ(LData->IndexBuffer().Indices(K), uint32_t(K));
  }
  // The data casts rays like the geometry it came from.
  TPoint3D LHit;
  // At (3, 3), x + y = 6 is outside the first triangle, so the ray hits the second, where the
  // plane is z = 0.5x + 0.5y - 2 = 1.
  ASSERT_TRUE(LData->RayCastIntersect(1, 1, 1, {3, 3, -5}, {0, 0, 1}, LHit));
  EXPECT_EQ(LHit, TPoint3D(3, 3, 1));

  const TOBB LBox = TOBB::Create({1, 2, 3}, {5, 6, 7}, TMat3(1, 0, 0, 0, 1, 0, 0, 0, 1));
  const TObjectPtr<TMeshData> LBoxData = LBox.ToMeshData();
  const TCornerArray LCorners = LBox.GetCorners();
  ASSERT_EQ(LBoxData->VertexBuffer().Length(), 8);
  // The index buffer lists the eight corners in order rather than forming triangles.
  ASSERT_EQ(LBoxData->IndexBuffer().Length(), 8);
  for (int K = 0; K < 8; ++K) {
    EXPECT_EQ(LBoxData->VertexBuffer().Vertices(K), LCorners[size_t(K)]);
    EXPECT_EQ(LBoxData->IndexBuffer().Indices(K), uint32_t(K));
  }
  // The half extents (1, 2, 3) about the centre (5, 6, 7) span 4 to 6, 4 to 8 and 4 to 10.
  EXPECT_EQ(LBoxData->BoundingBox(), TBoundingBox(4, 4, 4, 6, 8, 10));
}

}  // namespace
}  // namespace vantrel
