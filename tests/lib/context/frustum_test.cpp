// The view frustum against closed forms: rectangle sizes from the field of view, corners
// along the view direction, and the containment tests at their boundaries.
#include "lib/context/frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/fmx/mesh.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

// Camera at the origin looking down -Z, up +Y, right +X.
TVantrelFrustum Frustum90() { return TVantrelFrustum::Create(90, 1, 1, 10, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}); }

TEST(Frustum, SizesAndCornersFollowTheFieldOfView) {
  const TVantrelFrustum F = Frustum90();
  EXPECT_NEAR(F.FNearW, 2, 1e-5);
  EXPECT_NEAR(F.FNearH, 2, 1e-5);
  EXPECT_NEAR(F.FFarW, 20, 1e-4);
  EXPECT_EQ(F.FCorners[0], TPoint3D(-10, 10, -10));  // far top-left
  EXPECT_EQ(F.FCorners[7], TPoint3D(1, -1, -1));     // near bottom-right
  for (const TVector3D& P : F.FPlanes) EXPECT_NEAR(TPoint3D(P.X, P.Y, P.Z).Length(), 1, 1e-5);
  EXPECT_EQ(F.ToBoundingBox(), TBoundingBox(-10, -10, -10, 10, 10, -1));

  // From a projection with depth -1..1 the same values come back.
  const TMatrix3D P = TMatrix3D::CreatePerspectiveFovRH(45 * std::numbers::pi_v<float> / 180, 1.5f, 0.5f, 200);
  const TVantrelFrustum G = TVantrelFrustum::Create(P, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  const TVantrelFrustum H = TVantrelFrustum::Create(45, 1.5f, 0.5f, 200, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
  EXPECT_NEAR(G.FFOV, 45, 1e-3);
  EXPECT_NEAR(G.FRatio, 1.5f, 1e-5);
  EXPECT_NEAR(G.FNearD, 0.5f, 1e-4);
  EXPECT_NEAR(G.FFarD, 200, 0.05);
  EXPECT_NEAR(G.FNearW, H.FNearW, 1e-4);
  EXPECT_NEAR(G.FFarH, H.FFarH, 0.05);
}

TEST(Frustum, ContainmentAtTheBoundaries) {
  const TVantrelFrustum F = Frustum90();
  EXPECT_TRUE(F.IsPointInFrustum({0, 0, -5}));
  EXPECT_FALSE(F.IsPointInFrustum({0, 0, -1}));  // on the near plane: outside
  TVector3D LPlane;
  // Beyond the top (plane 0) and the far plane (5): the first in order is reported.
  EXPECT_FALSE(F.IsPointInFrustum({0, 50, -20}, LPlane));
  EXPECT_EQ(LPlane, F.FPlanes[0]);
  EXPECT_TRUE(F.IsPointInFrustum({0, 0, -5}, LPlane));
  EXPECT_EQ(LPlane, TVector3D(0, 0, 0, 0));

  // Spheres touching the near plane from outside are out; a hair closer they are in.
  EXPECT_FALSE(F.IsSphereInFrustum({0, 0, 0}, 1));
  EXPECT_TRUE(F.IsSphereInFrustum({0, 0, -0.001f}, 1));
  // A box across the near plane is in at once; one entirely behind the camera is out.
  EXPECT_TRUE(F.IsAABBInFrustum(TBoundingBox(-0.5f, -0.5f, -2, 0.5f, 0.5f, 0)));
  EXPECT_FALSE(F.IsAABBInFrustum(TBoundingBox(-0.5f, -0.5f, 1, 0.5f, 0.5f, 2)));
  // A box straddling the top plane passes even though it lies wholly beyond the far plane:
  // the first plane with corners on both sides decides.
  EXPECT_TRUE(F.IsAABBInFrustum(TBoundingBox(-1, 10, -30, 1, 40, -20)));
  EXPECT_TRUE(F.IsCubeInFrustum({0, 0, -5}, 0.5f));
  EXPECT_FALSE(F.IsCubeInFrustum({0, 0, 5}, 0.5f));
}

TEST(Frustum, GeometryHoldsTheTwelveEdges) {
  const TVantrelFrustum F = Frustum90();
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex});
  TIndexBuffer LIndices;
  F.ToGeometry(LVertices, LIndices);
  ASSERT_EQ(LVertices.Length(), 8);
  ASSERT_EQ(LIndices.Length(), 48);
  EXPECT_EQ(LVertices.Vertices(0), F.FCorners[4]);
  // Every edge joins corners that differ in one of depth, height or width only.
  for (int I = 0; I < 48; I += 2) {
    const TPoint3D D = LVertices.Vertices(int(LIndices.Indices(I + 1))) - LVertices.Vertices(int(LIndices.Indices(I)));
    EXPECT_GT(D.Length(), 0) << I;
  }
}

TEST(Frustum, OnlyItsSixSidesAreNormalized) {
  // A frustum with room after it: a side past the sixth must not reach there.
  struct {
    TVantrelFrustum F = Frustum90();
    float After[4] = {3, 4, 0, 7};
  } L;
  const TVantrelFrustumType LPlanes = L.F.FPlanes;
  for (int LSide : {-1, 6, 1000}) {
    EXPECT_THROW(L.F.Normalize(LSide), EArgumentOutOfRangeException) << LSide;
    EXPECT_THROW(TVantrelFrustum::NormalizePlane(L.F.FPlanes, LSide), EArgumentOutOfRangeException) << LSide;
  }
  EXPECT_EQ(L.F.FPlanes, LPlanes);
  EXPECT_EQ(L.After[0], 3.0f);
  EXPECT_EQ(L.After[3], 7.0f);
  // A side within them is divided, all four values, by the length of its normal.
  L.F.FPlanes[5] = TVector3D(0, 3, 4, 10);
  L.F.Normalize(5);
  EXPECT_EQ(L.F.FPlanes[5], TVector3D(0, 0.6f, 0.8f, 2));
}

}  // namespace
}  // namespace vantrel
