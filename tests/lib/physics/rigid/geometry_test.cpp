// Geometric primitives and queries: boxes, segments, planes, triangles, separating axes
// and the capsule contact routines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "lib/physics/rigid/geometry.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/sysutils.h"
#include "rigid_test_support.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::Pi;

using testing::ExpectVec;

TRigidRaycastData Ray(const TRigidVec3& AStart, const TRigidVec3& ADir, float AT = 100.0f) {
  TRigidRaycastData R;
  R.Set(AStart, ADir, AT);
  return R;
}

TEST(RigidGeometry, AxisAlignedBoxes) {
  const TRigidAABB B = TRigidAABB::Create(2, 4, 6);
  ExpectVec(B.Min, {-1, -2, -3}, 0);
  ExpectVec(B.Max, {1, 2, 3}, 0);
  const TRigidAABB Inverted{{1, 5, 1}, {0, 0, 0}};
  ExpectVec(Inverted.GetSize(), {1, 5, 1}, 0);
  ExpectVec(Inverted.Normalize().Min, {0, 0, 0}, 0);
  ExpectVec(Inverted.Normalize().Max, {1, 5, 1}, 0);
  // Boxes sharing a face overlap.
  EXPECT_TRUE(RigidAABBOverlap({{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}));
  EXPECT_FALSE(RigidAABBOverlap({{0, 0, 0}, {1, 1, 1}}, {{1.01f, 0, 0}, {2, 1, 1}}));
  // Slab test: entry, exit from inside, pointing away, parallel outside.
  const TRigidAABB U{{-1, -1, -1}, {1, 1, 1}};
  EXPECT_FLOAT_EQ(U.Raycast(Ray({-5, 0, 0}, {1, 0, 0})), 4.0f);
  EXPECT_FLOAT_EQ(U.Raycast(Ray({0, 0, 0}, {1, 0, 0})), 1.0f);
  EXPECT_EQ(U.Raycast(Ray({-5, 0, 0}, {-1, 0, 0})), -1.0f);
  EXPECT_EQ(U.Raycast(Ray({-5, 2, 0}, {1, 0, 0})), -1.0f);
  EXPECT_FLOAT_EQ(U.Raycast(Ray({-5, 1, 0}, {1, 0, 0})), 4.0f);  // grazing a face
}

TEST(RigidGeometry, EnclosingTransformOfABoxHoldsItsTurnedCorners) {
  std::mt19937 R(5);
  std::uniform_real_distribution<float> D(-3, 3);
  for (int i = 0; i < 200; ++i) {
    const TRigidAABB B{{D(R), D(R), D(R)}, {0, 0, 0}};
    const TRigidAABB N = B.Normalize();
    const TRigidMat3 Rot = TRigidMat3::Rotation(RigidVecNormalize({D(R), D(R), D(R) + 0.1f}), D(R));
    const TRigidVec3 P{D(R), D(R), D(R)};
    const TRigidAABB E = N.TransformEnclosing(P, Rot);
    for (int k = 0; k < 8; ++k) {
      const TRigidVec3 C{k & 1 ? N.Max.X : N.Min.X, k & 2 ? N.Max.Y : N.Min.Y, k & 4 ? N.Max.Z : N.Min.Z};
      const TRigidVec3 W = Rot * C + P;
      const TRigidAABB Grown{E.Min - TRigidVec3(1e-4f, 1e-4f, 1e-4f), E.Max + TRigidVec3(1e-4f, 1e-4f, 1e-4f)};
      EXPECT_TRUE(Grown.Contains(W));
    }
  }
}

TEST(RigidGeometry, OrientedBoxRaycast) {
  const TRigidOBB B = TRigidOBB::Create({1, 1, 1}, {0, 0, 0}, TRigidMat3::Identity());
  TRigidRaycastResult Res;
  EXPECT_FLOAT_EQ(B.Raycast(Ray({-5, 0, 0}, {1, 0, 0}), &Res), 4.0f);
  EXPECT_TRUE(Res.Hit);
  ExpectVec(Res.Point, {-1, 0, 0});
  // Parallel to a slab: outside misses without dividing, inside uses a tiny slope.
  EXPECT_EQ(B.Raycast(Ray({-5, 2, 0}, {1, 0, 0}), &Res), -1.0f);
  EXPECT_FALSE(Res.Hit);
  EXPECT_FLOAT_EQ(B.Raycast(Ray({-5, 0.5f, 0}, {1, 0, 0})), 4.0f);
}

TEST(RigidGeometry, SegmentsAndPlanes) {
  const TRigidLine L{{0, 0, 0}, {2, 0, 0}};
  ExpectVec(L.ClosestPoint(TRigidVec3{5, 1, 0}), {2, 0, 0});
  EXPECT_TRUE(L.Contains({1, 0, 0}));
  // Parallel segments keep a finite distance; crossing ones have none.
  EXPECT_NEAR(L.GetSegmentDistance({{0, 1, 0}, {2, 1, 0}}), 1.0f, 1e-6f);
  EXPECT_NEAR(L.GetSegmentDistance({{1, -1, 0}, {1, 1, 0}}), 0.0f, 1e-6f);
  EXPECT_NEAR(L.GetDistance({{0, 3, 0}, {2, 3, 0}}), 3.0f, 1e-6f);
  // Zero-length segments are points.
  const TRigidLine P{{1, 1, 1}, {1, 1, 1}};
  EXPECT_NEAR(P.GetSegmentDistance({{1, 1, 3}, {1, 1, 3}}), 2.0f, 1e-6f);
  ExpectVec(P.ClosestPoint(TRigidVec3{5, 5, 5}), {1, 1, 1}, 0);
  // Only the side the normal faces can be hit.
  const TRigidPlane Pl{{0, 1, 0}, 0};
  EXPECT_FLOAT_EQ(Pl.Raycast(Ray({0, 5, 0}, {0, -1, 0})), 5.0f);
  EXPECT_EQ(Pl.Raycast(Ray({0, -5, 0}, {0, 1, 0})), -1.0f);
  EXPECT_TRUE(Pl.Contains({3, -1, 0}));
  EXPECT_FALSE(Pl.Contains({3, 1, 0}));
}

TEST(RigidGeometry, Triangles) {
  const TRigidTriangle T{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
  ExpectVec(T.Center(), {1, 1, 0});
  ExpectVec(T.Normal(), {0, 0, 1});
  const TRigidLine Z = T.GetLine(3);
  ExpectVec(Z.Start, {0, 0, 0}, 0);
  ExpectVec(Z.Stop, {0, 0, 0}, 0);
  ExpectVec(T.ClosestPoint({-1, -1, 0}), {0, 0, 0});
  ExpectVec(T.ClosestPoint2({-1, -1, 5}), {0, 0, 0});
  ExpectVec(T.ClosestPoint2({1, 1, 5}), {1, 1, 0});
  // Front face only; a hit exactly on an edge counts.
  TRigidRaycastResult Res;
  EXPECT_TRUE(T.Raycast(Ray({1, 1, 5}, {0, 0, -1}), &Res));
  EXPECT_FLOAT_EQ(Res.T, 5.0f);
  EXPECT_FALSE(T.Raycast(Ray({1, 1, -5}, {0, 0, 1}), &Res));
  EXPECT_GE(T.Raycast(Ray({1.5f, 1.5f, 5}, {0, 0, -1})), 0.0f);
  EXPECT_EQ(T.Raycast(Ray({2, 2, 5}, {0, 0, -1})), -1.0f);
  // A degenerate triangle never hits and still has a closest point.
  const TRigidTriangle D{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(D.Raycast(Ray({0, 0, 5}, {0, 0, -1})), -1.0f);
  ExpectVec(D.ClosestPoint2({3, 3, 3}), {2, 2, 2}, 1e-5f);
}

TEST(RigidGeometry, OrientedBoxBuildersAndItsMesh) {
  const TRigidOBB A = TRigidOBB::Create(2, 4, 6);
  ExpectVec(A.Position, {});
  ExpectVec(A.Size, {1, 2, 3});
  EXPECT_EQ(A.Orientation.ex, TRigidVec3(1, 0, 0));
  EXPECT_EQ(A.Orientation.ez, TRigidVec3(0, 0, 1));
  const TRigidOBB B = TRigidOBB::Create(TRigidVec3(1, 2, 3), TRigidVec3(4, 5, 6));
  ExpectVec(B.Size, {1, 2, 3});
  ExpectVec(B.Position, {4, 5, 6});
  EXPECT_EQ(B.Orientation.ey, TRigidVec3(0, 1, 0));
  // A turned box, and one mirrored: the mesh holds the corners in order and twelve
  // triangles that look out of the box and together make its surface.
  for (const float Mirror : {1.0f, -1.0f}) {
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const TRigidOBB Box = TRigidOBB::Create({1, 2, 3}, {4, 5, 6}, TRigidMat3(c, s, 0, -s, c, 0, 0, 0, Mirror));
    const std::unique_ptr<TMeshData> Mesh = Box.ToMeshData();
    const auto Corners = Box.GetCorners();
    ASSERT_EQ(Mesh->VertexBuffer().Length(), 8);
    ASSERT_EQ(Mesh->IndexBuffer().Length(), 36);
    for (int i = 0; i < 8; ++i) ExpectVec(RigidVecFromPoint(Mesh->VertexBuffer().Vertices(i)), Corners[i]);
    float Area = 0;
    for (int t = 0; t < 12; ++t) {
      TRigidTriangle T;
      for (int j = 0; j < 3; ++j) T.Point(j) = Corners[Mesh->IndexBuffer().Indices(3 * t + j)];
      const TRigidVec3 Cross = RigidVecCross(T.B - T.A, T.C - T.A);
      EXPECT_GT(RigidVecDot(Cross, T.Center() - Box.Position), 0.0f) << "triangle " << t << " looks in";
      Area += RigidVecLength(Cross) / 2;
    }
    EXPECT_NEAR(Area, 8 * (1 * 2 + 1 * 3 + 2 * 3), 1e-3f);
  }
}

TEST(RigidGeometry, TriangleValuesAndPlatformMatrix) {
  TRigidTriangle T = TRigidTriangle::Create({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  for (int i = 0; i < 9; ++i) EXPECT_EQ(T.Values(i), float(i + 1));
  T.Values(8) = -9;
  EXPECT_EQ(T.C.Z, -9);
  // Row vectors with w = 1: scale, then the fourth row added.
  TMatrix3D M = TMatrix3D::CreateScaling(TPoint3D(2, 3, 4));
  M.m41 = 10;
  M.m42 = 20;
  M.m43 = 30;
  T.Transform(M);
  ExpectVec(T.A, {12, 26, 42});
  ExpectVec(T.B, {18, 35, 54});
  ExpectVec(T.C, {24, 44, -6});
}

TEST(RigidGeometry, EdgeEdgeAxisSeparatesTurnedBoxes) {
  // Two unit cubes turned 45 degrees about Z and about X: A's edge along Z and B's edge
  // along X face each other across the Y axis, which no face has as its normal.
  const TRigidMat3 RA = TRigidMat3::Rotation({0, 0, 1}, Pi / 4);
  const TRigidMat3 RB = TRigidMat3::Rotation({1, 0, 0}, Pi / 4);
  const float S = std::sqrt(2.0f) / 2.0f;
  const TRigidOBB A = TRigidOBB::Create({0.5f, 0.5f, 0.5f}, {0, 0, 0}, RA);
  const TRigidOBB B = TRigidOBB::Create({0.5f, 0.5f, 0.5f}, {0, 2 * S + 0.05f, 0}, RB);
  EXPECT_FALSE(RigidOBBOverlap(A, B));
  // Face axes alone would call them overlapping: the edge axis decides.
  bool FacesOverlap = true;
  for (const TRigidOBB* O : {&A, &B})
    for (int i = 0; i < 3; ++i) FacesOverlap = FacesOverlap && RigidOverlapOnAxis(A, B, O->Orientation.GetRow(i));
  EXPECT_TRUE(FacesOverlap);
  const TRigidOBB C = TRigidOBB::Create({0.5f, 0.5f, 0.5f}, {0, 2 * S - 0.05f, 0}, RB);
  EXPECT_TRUE(RigidOBBOverlap(A, C));
}

// Clips the triangle by the six planes of the box: a polygon left over means they meet.
bool TriangleMeetsBoxByClipping(const TRigidTriangle& T, const TRigidAABB& B) {
  std::vector<TRigidVec3> Poly{T.A, T.B, T.C};
  for (int Axis = 0; Axis < 3; ++Axis)
    for (int Side = 0; Side < 2; ++Side) {
      std::vector<TRigidVec3> Out;
      auto Inside = [&](const TRigidVec3& P) { return Side == 0 ? P[Axis] >= B.Min[Axis] : P[Axis] <= B.Max[Axis]; };
      const float Limit = Side == 0 ? B.Min[Axis] : B.Max[Axis];
      for (size_t i = 0; i < Poly.size(); ++i) {
        const TRigidVec3 &P = Poly[i], &Q = Poly[(i + 1) % Poly.size()];
        if (Inside(P)) Out.push_back(P);
        if (Inside(P) != Inside(Q)) {
          const float t = (Limit - P[Axis]) / (Q[Axis] - P[Axis]);
          Out.push_back(P + (Q - P) * t);
        }
      }
      Poly = std::move(Out);
      if (Poly.empty()) return false;
    }
  return true;
}

TEST(RigidGeometry, TriangleBoxSeparatingAxesAgreeWithClipping) {
  std::mt19937 R(9);
  std::uniform_real_distribution<float> D(-2, 2);
  int Checked = 0, Hits = 0;
  for (int i = 0; i < 3000; ++i) {
    const TRigidTriangle T{{D(R), D(R), D(R)}, {D(R), D(R), D(R)}, {D(R), D(R), D(R)}};
    const TRigidVec3 C{D(R) * 0.5f, D(R) * 0.5f, D(R) * 0.5f}, E{0.2f + std::fabs(D(R)) * 0.3f, 0.3f, 0.4f};
    const TRigidAABB B{C - E, C + E};
    const TRigidVec3 G(1e-3f, 1e-3f, 1e-3f);
    const bool Small = TriangleMeetsBoxByClipping(T, {B.Min + G, B.Max - G});
    const bool Large = TriangleMeetsBoxByClipping(T, {B.Min - G, B.Max + G});
    if (Small != Large) continue;  // too close to call
    ++Checked;
    Hits += Small;
    EXPECT_EQ(T.IntersectsWith(B), Small) << i;
    // The oriented form with an axis-aligned box must agree.
    EXPECT_EQ(T.IntersectsWith(TRigidOBB::Create(E, C, TRigidMat3::Identity())), Small) << i;
  }
  EXPECT_GT(Checked, 2500);
  EXPECT_GT(Hits, 300);
}

TEST(RigidGeometry, TriangleTriangleAndSphere) {
  const TRigidTriangle T{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  EXPECT_TRUE(T.IntersectsWith(TRigidTriangle{{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1, 0.2f, 0}}));
  EXPECT_FALSE(T.IntersectsWith(TRigidTriangle{{0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}, {1, 0.2f, 1.5f}}));
  EXPECT_TRUE(T.IntersectsWithRobust(TRigidTriangle{{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1, 0.2f, 0}}));
  // Coplanar overlapping triangles: the robust test still finds them.
  EXPECT_TRUE(T.IntersectsWithRobust(TRigidTriangle{{0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}}));
  EXPECT_TRUE(T.IntersectsWith(TRigidSphere{{0.5f, 0.5f, 0.9f}, 1.0f}));
  EXPECT_FALSE(T.IntersectsWith(TRigidSphere{{0.5f, 0.5f, 1.1f}, 1.0f}));
  EXPECT_TRUE(T.IntersectsWith(TRigidSphere{{-0.5f, -0.5f, 0}, 0.8f}));  // near a vertex
  std::vector<TRigidRaycastResult> Res;
  T.Raycast(TRigidTriangle{{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1, 0.2f, 0}}, Res);
  EXPECT_LE(Res.size(), 3u);
  EXPECT_GE(Res.size(), 1u);
}

// ---- Capsule routines ----

TRigidCapsuleShape Capsule(const TRigidVec3& P, const TRigidMat3& R, float Rad, float H) {
  return TRigidCapsuleShape::Create(P, R, Rad, H);
}

TEST(RigidCapsuleRoutines, SphereContacts) {
  TRigidShapeContact C;
  ASSERT_TRUE(RigidSphereSphereContact({0, 0, 0}, 1, {2, 0, 0}, 1, C));
  EXPECT_NEAR(C.Depth, 0.0f, 1e-6f);
  ASSERT_TRUE(RigidSphereSphereContact({1, 1, 1}, 1, {1, 1, 1}, 1, C));
  ExpectVec(C.Normal, {1, 0, 0}, 0);
  EXPECT_FALSE(RigidSphereSphereContact({0, 0, 0}, 1, {2.1f, 0, 0}, 1, C));
  // A sphere centred on the capsule axis: depth minus its radius, no direction.
  ASSERT_TRUE(RigidCapsuleSphereContact(Capsule({0, 0, 0}, TRigidMat3::Identity(), 0.5f, 2), {{0, 0, 0}, 0.4f}, C));
  EXPECT_NEAR(C.Depth, -0.4f, 1e-6f);
  ExpectVec(C.Normal, {0, 0, 0}, 0);
}

TEST(RigidCapsuleRoutines, SegmentClosestPoints) {
  TRigidVec3 A, B;
  RigidSegmentClosestPoints({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, A, B);
  ExpectVec(A, {0, 0, 0}, 0);
  ExpectVec(B, {0, 0, 0}, 0);
  std::mt19937 R(4);
  std::uniform_real_distribution<float> D(-2, 2);
  for (int i = 0; i < 2000; ++i) {
    const TRigidVec3 P0{D(R), D(R), D(R)}, P1{D(R), D(R), D(R)}, Q0{D(R), D(R), D(R)}, Q1{D(R), D(R), D(R)};
    RigidSegmentClosestPoints(P0, P1, Q0, Q1, A, B);
    // Brute force over a fine grid of both parameters.
    float Best = 1e9f;
    for (int s = 0; s <= 200; ++s)
      for (int t = 0; t <= 200; ++t)
        Best = std::min(Best, RigidVecLengthSq((P0 + (P1 - P0) * (s / 200.0f)) - (Q0 + (Q1 - Q0) * (t / 200.0f))));
    EXPECT_LE(RigidVecLength(A - B), std::sqrt(Best) + 2e-3f) << i;
    if (i > 200) break;  // the grid is slow: a few hundred cases are enough
  }
}

TEST(RigidCapsuleRoutines, CapsulePairs) {
  const TRigidMat3 I = TRigidMat3::Identity();
  TRigidShapeContacts Out;
  // Parallel, side by side, straight parts overlapping over [-0.5, 1]: two contacts.
  ASSERT_TRUE(RigidCapsuleCapsuleContacts(Capsule({0, 0, 0}, I, 0.5f, 2), Capsule({0.9f, 0.5f, 0}, I, 0.5f, 2), Out));
  ASSERT_EQ(Out.size(), 2u);
  for (const auto& C : Out) {
    ExpectVec(C.Normal, {-1, 0, 0});  // from B towards A
    EXPECT_NEAR(C.Depth, 0.1f, 1e-5f);
  }
  // Straight parts meeting in a single axial coordinate: one contact.
  ASSERT_TRUE(RigidCapsuleCapsuleContacts(Capsule({0, 0, 0}, I, 0.5f, 2), Capsule({0.9f, 2, 0}, I, 0.5f, 2), Out));
  EXPECT_EQ(Out.size(), 1u);
  // Crossing at right angles: one contact from the segment rule.
  const TRigidMat3 Turned = TRigidMat3::Rotation({0, 0, 1}, Pi / 2);
  ASSERT_TRUE(RigidCapsuleCapsuleContacts(Capsule({0, 0, 0}, I, 0.5f, 2), Capsule({0, 0, 0.8f}, Turned, 0.5f, 2), Out));
  ASSERT_EQ(Out.size(), 1u);
  ExpectVec(Out[0].Normal, {0, 0, -1});
  EXPECT_NEAR(Out[0].Depth, 0.2f, 1e-5f);
}

TEST(RigidCapsuleRoutines, CapsuleAgainstBox) {
  const TRigidOBB Box = TRigidOBB::Create({1, 1, 1}, {0, 0, 0}, TRigidMat3::Identity());
  TRigidShapeContacts Out;
  // Lying across the box top at depth 0.1 on both caps.
  const TRigidMat3 Lying = TRigidMat3::Rotation({0, 0, 1}, Pi / 2);
  ASSERT_TRUE(RigidCapsuleOBBContacts(Capsule({0, 1.4f, 0}, Lying, 0.5f, 1), Box, Out));
  ASSERT_EQ(Out.size(), 2u);
  for (const auto& C : Out) {
    ExpectVec(C.Normal, {0, 1, 0});
    EXPECT_NEAR(C.Depth, 0.4f, 1e-5f);
  }
  // Standing on the box with one cap: one contact, not the same point twice.
  const TRigidMat3 Upright = TRigidMat3::Identity();
  ASSERT_TRUE(RigidCapsuleOBBContacts(Capsule({0, -2.4f, 0}, Upright, 0.5f, 2), Box, Out));
  ASSERT_EQ(Out.size(), 1u);
  ExpectVec(Out[0].Point, {0, -1, 0});
  // Lying along a side face: a line contact, one point per cap.
  ASSERT_TRUE(RigidCapsuleOBBContacts(Capsule({1.3f, -1.6f, 0}, Upright, 0.5f, 2), Box, Out));
  EXPECT_EQ(Out.size(), 2u);
  // The axis inside the box: pushed out through the nearest face, negative depth.
  ASSERT_TRUE(RigidCapsuleOBBContacts(Capsule({0.8f, 0, 0}, Upright, 0.3f, 0.5f), Box, Out));
  ASSERT_EQ(Out.size(), 2u);
  ExpectVec(Out[0].Normal, {1, 0, 0});
  EXPECT_NEAR(Out[0].Depth, -0.2f, 1e-5f);
}

TEST(RigidCapsuleRoutines, CapsuleAgainstTriangle) {
  const TRigidTriangle Big{{-10, 0, -10}, {-10, 0, 10}, {10, 0, 0}};
  ASSERT_NEAR(Big.Normal().Y, 1.0f, 1e-6f);
  TRigidShapeContact C;
  // Standing upright, lowest point 0.1 into the face.
  ASSERT_TRUE(RigidCapsuleTriangleContact(Capsule({1, 1.4f, 2}, TRigidMat3::Identity(), 0.5f, 2), Big, C));
  ExpectVec(C.Point, {1, 0, 2}, 1e-5f);
  ExpectVec(C.Normal, {0, 1, 0}, 1e-6f);
  EXPECT_NEAR(C.Depth - 0.5f, -0.1f, 1e-5f);
  // Lying on the face (axis parallel to it): no division by zero, the right depth.
  const TRigidMat3 Lying = TRigidMat3::Rotation({0, 0, 1}, Pi / 2);
  ASSERT_TRUE(RigidCapsuleTriangleContact(Capsule({1, 0.45f, 2}, Lying, 0.5f, 2), Big, C));
  EXPECT_TRUE(RigidVecIsFinite(C.Point));
  ExpectVec(C.Normal, {0, 1, 0}, 1e-6f);
  EXPECT_NEAR(C.Depth - 0.5f, -0.05f, 1e-5f);
  EXPECT_FALSE(RigidCapsuleTriangleContact(Capsule({1, 0.6f, 2}, Lying, 0.5f, 2), Big, C));
}

}  // namespace
}  // namespace vantrel
