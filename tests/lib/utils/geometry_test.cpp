// Geometry records: ray tests, separating-axis tests and closest points, compared with
// references written here by other methods (face-by-face ray clipping, polygon
// clipping, Moller-Trumbore, projection onto edges).
#include "lib/utils/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <optional>
#include <random>

#include "lib/utils/vectors.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::Pi;

TRaycastData MakeRay(const TPoint3D& AStart, const TPoint3D& ADir) {
  TRaycastData R;
  R._Set(AStart, ADir, 1000);
  return R;
}

float Comp(const TPoint3D& P, int I) { return I == 0 ? P.X : (I == 1 ? P.Y : P.Z); }

// Entry (or exit, from inside) parameter of a ray and a box, face by face; nullopt on a miss.
std::optional<float> RefRayBox(const TAABB& B, const TPoint3D& S, const TPoint3D& D) {
  std::vector<float> Ts;
  for (int Axis = 0; Axis < 3; ++Axis)
    for (float Plane : {Comp(B.Min, Axis), Comp(B.Max, Axis)}) {
      if (Comp(D, Axis) == 0) continue;
      const float T = (Plane - Comp(S, Axis)) / Comp(D, Axis);
      const TPoint3D P = S + D * T;
      bool Inside = true;
      for (int Other = 0; Other < 3; ++Other)
        if (Other != Axis)
          Inside = Inside && Comp(P, Other) >= Comp(B.Min, Other) - 1e-4f && Comp(P, Other) <= Comp(B.Max, Other) + 1e-4f;
      if (Inside && T >= 0) Ts.push_back(T);
    }
  if (Ts.empty()) return std::nullopt;
  return *std::min_element(Ts.begin(), Ts.end());
}

// Moller-Trumbore, both sides unless AFrontOnly; AMargin gets the smallest of the three
// weights of the point where the ray meets the triangle's plane.
std::optional<float> RefRayTriangle(const TTriangle& T, const TPoint3D& S, const TPoint3D& D, bool AFrontOnly,
                                    float* AMargin = nullptr) {
  const TPoint3D E1 = T.B - T.A, E2 = T.C - T.A;
  const TPoint3D P = D.CrossProduct(E2);
  const float Det = E1.DotProduct(P);
  if (std::fabs(Det) < 1e-12f) return std::nullopt;
  const TPoint3D Tv = S - T.A;
  const float U = Tv.DotProduct(P) / Det;
  const TPoint3D Q = Tv.CrossProduct(E1);
  const float V = D.DotProduct(Q) / Det;
  const float Param = E2.DotProduct(Q) / Det;
  if (AMargin) *AMargin = std::min({U, V, 1 - U - V});
  if (U < 0 || V < 0 || U + V > 1 || Param < 0) return std::nullopt;
  if (AFrontOnly && D.DotProduct(E1.CrossProduct(E2)) >= 0) return std::nullopt;
  return Param;
}

// Whether any part of the triangle lies in the box: clip it against the six faces.
bool RefTriangleInBox(const TTriangle& T, const TAABB& B) {
  std::vector<TPoint3D> Poly = {T.A, T.B, T.C};
  for (int Axis = 0; Axis < 3 && !Poly.empty(); ++Axis)
    for (int Side = 0; Side < 2 && !Poly.empty(); ++Side) {
      auto Dist = [&](const TPoint3D& P) {
        return Side == 0 ? Comp(P, Axis) - Comp(B.Min, Axis) : Comp(B.Max, Axis) - Comp(P, Axis);
      };
      std::vector<TPoint3D> Out;
      for (std::size_t I = 0; I < Poly.size(); ++I) {
        const TPoint3D& P = Poly[I];
        const TPoint3D& Q = Poly[(I + 1) % Poly.size()];
        const float DP = Dist(P), DQ = Dist(Q);
        if (DP >= 0) Out.push_back(P);
        if ((DP >= 0) != (DQ >= 0)) Out.push_back(P + (Q - P) * (DP / (DP - DQ)));
      }
      Poly = Out;
    }
  return !Poly.empty();
}

// Two triangles in general position meet when an edge of one crosses the other.
bool RefTrianglesMeet(const TTriangle& A, const TTriangle& B) {
  auto EdgeCrosses = [](const TTriangle& From, const TTriangle& Into) {
    for (int I = 0; I < 3; ++I) {
      const TPoint3D P = From.Points(I), Q = From.Points((I + 1) % 3);
      const auto T = RefRayTriangle(Into, P, Q - P, false);
      if (T && *T <= 1) return true;
    }
    return false;
  };
  return EdgeCrosses(A, B) || EdgeCrosses(B, A);
}

// Closest point of a triangle: the projection when inside, else the nearest edge point.
TPoint3D RefClosestPoint(const TTriangle& T, const TPoint3D& P) {
  const TPoint3D N = (T.B - T.A).CrossProduct(T.C - T.A).Normalize();
  const TPoint3D Proj = P - N * (P - T.A).DotProduct(N);
  if (RefRayTriangle(T, Proj + N, -N, false)) return Proj;
  TPoint3D Best;
  float BestD = 1e30f;
  for (int I = 0; I < 3; ++I) {
    const TPoint3D A = T.Points(I), B = T.Points((I + 1) % 3);
    const float S = std::clamp((P - A).DotProduct(B - A) / (B - A).DotProduct(B - A), 0.0f, 1.0f);
    const TPoint3D C = A + (B - A) * S;
    if (P.Distance(C) < BestD) {
      BestD = P.Distance(C);
      Best = C;
    }
  }
  return Best;
}

TPoint3D RandomPoint(std::mt19937& Rng, float Range) {
  std::uniform_real_distribution<float> D(-Range, Range);
  return {D(Rng), D(Rng), D(Rng)};
}

const TAABB UnitBox = TAABB::FromMinMax({-1, -1, -1}, {1, 1, 1});

TEST(TAABBTest, RaycastCases) {
  struct Case {
    TPoint3D Start, Dir;
    float T;
  } Cases[] = {
      {{0, 0, -5}, {0, 0, 1}, 4},
      {{0, 0, 0}, {0, 0, 1}, 1},       // from inside: the exit
      {{0, 0, -5}, {0, 0, -1}, -1},    // box behind
      {{-5, 0.5f, 0}, {1, 0, 0}, 4},   // parallel to the Y and Z slabs
      {{-5, 2, 0}, {1, 0, 0}, -1},     // parallel and outside a slab
      {{-5, -5, 0}, {1, 1, 0}, 4},     // through an edge
      {{3, 3, 3}, {-1, -1, -1}, 2},
  };
  for (const Case& C : Cases) EXPECT_NEAR(UnitBox.Raycast(MakeRay(C.Start, C.Dir)), C.T, 1e-5) << C.Start.X;

  TRaycastData Ray = MakeRay({0, 0, -5}, {0, 0, 1});
  Ray.Normal = {0.25f, 0.5f, 0.75f};
  TRaycastResult R;
  ASSERT_TRUE(UnitBox.Raycast(Ray, R));
  EXPECT_EQ(R.Normal, Ray.Normal);
  EXPECT_EQ(R.Point, TPoint3D(0, 0, -1));
  Ray.Dir = {0, 0, -1};
  EXPECT_FALSE(UnitBox.Raycast(Ray, R));
  EXPECT_FALSE(R.Hit);
  EXPECT_EQ(R.Normal, TPoint3D());
  EXPECT_EQ(R.T, -1);
}

TEST(TAABBTest, RaycastMatchesFaceByFaceReference) {
  std::mt19937 Rng(17);
  const TAABB Box = TAABB::FromMinMax({-1, -2, 0.5f}, {2, 1, 3});
  int Hits = 0;
  for (int K = 0; K < 2000; ++K) {
    const TPoint3D S = RandomPoint(Rng, 5), D = RandomPoint(Rng, 1).Normalize();
    const float T = Box.Raycast(MakeRay(S, D));
    const auto Ref = RefRayBox(Box, S, D);
    ASSERT_EQ(T >= 0, Ref.has_value()) << K;
    if (Ref) {
      ++Hits;
      EXPECT_NEAR(T, *Ref, 1e-3f);
    }
  }
  EXPECT_GT(Hits, 100);
}

TEST(TAABBTest, CornersPlanesAndTransform) {
  const TAABB B = TAABB::FromMinMax({0, 0, 0}, {2, 1, 1});
  const TCornerArray C = B.GetCorners();
  EXPECT_EQ(C[0], TPoint3D(0, 0, 0));
  EXPECT_EQ(C[3], TPoint3D(2, 1, 0));
  EXPECT_EQ(C[5], TPoint3D(2, 0, 1));
  EXPECT_EQ(C[7], TPoint3D(2, 1, 1));
  // Six face planes (n . p + d = 0) in the order Min.Z, Max.Z, Min.Y, Max.Y, Max.X, Min.X:
  // each holds exactly the four corners of its face.
  const auto Planes = B.GetPlanes();
  ASSERT_EQ(Planes.size(), 6u);
  const int Axis[6] = {2, 2, 1, 1, 0, 0};
  const bool AtMax[6] = {false, true, false, true, true, false};
  for (int I = 0; I < 6; ++I) {
    EXPECT_NEAR(std::fabs(Comp({Planes[I].X, Planes[I].Y, Planes[I].Z}, Axis[I])), 1, 1e-6) << I;
    for (const TPoint3D& P : C) {
      const float D = Planes[I].X * P.X + Planes[I].Y * P.Y + Planes[I].Z * P.Z + Planes[I].W;
      const bool OnFace = Comp(P, Axis[I]) == Comp(AtMax[I] ? B.Max : B.Min, Axis[I]);
      EXPECT_EQ(std::fabs(D) < 1e-6f, OnFace) << I;
    }
  }
  // A quarter turn about Z keeps Min below Max: (x, y) -> (-y, x).
  TAABB R = B;
  R.Transform(TMatrix3D::CreateRotationZ(Pi / 2));
  EXPECT_EQ(R.Min, TPoint3D(-1, 0, 0));
  EXPECT_EQ(R.Max, TPoint3D(0, 2, 1));
  R = B;
  R.Transform(TPoint3D(1, 1, 1));
  EXPECT_EQ(R.Min, TPoint3D(1, 1, 1));
  EXPECT_EQ(B.GetPosition(), TPoint3D(1, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(B.SurfaceArea(), 2 * (2 + 2 + 1));
  EXPECT_TRUE(B.Contains(TPoint3D(2, 1, 1)));
  EXPECT_FALSE(B.Contains(TPoint3D(2.01f, 1, 1)));
  EXPECT_TRUE(B.Contains(TAABB::FromMinMax({0, 0, 0}, {1, 1, 1})));
  EXPECT_FALSE(B.Contains(B.Inflate(0.1f)));
  EXPECT_EQ(TAABB::Create(2, 4, 6).Max, TPoint3D(1, 2, 3));
  EXPECT_EQ(TAABB::FromBoundingBox(TBoundingBox(1, 2, 3, 4, 5, 6)).Max, TPoint3D(4, 5, 6));
  TPoint3D P;
  float D;
  B.GetClosestPointAndDistance({3, 2, 2}, P, D);
  EXPECT_EQ(P, TPoint3D(2, 1, 1));
  B.GetFarestPointAndDistance({3, 2, 2}, P, D);
  EXPECT_EQ(P, TPoint3D(0, 0, 0));
  EXPECT_EQ(B.GetVertexP({1, -1, 0}), TPoint3D(2, 0, 1));
  EXPECT_EQ(B.GetVertexN({1, -1, 0}), TPoint3D(0, 1, 0));
}

TEST(TransformBoundingBoxTest, HoldsAllTransformedCorners) {
  const TBoundingBox Box(0, 0, 0, 2, 1, 1);
  const TMatrix3D M = TMatrix3D::CreateRotationZ(Pi / 4) * TMatrix3D::CreateTranslation({5, 0, 0});
  const TBoundingBox R = TransformBoundingBox(Box, M);
  const float S = std::sqrt(0.5f);
  // Corners (x, y) -> (x - y, x + y) * sqrt(1/2), then moved by 5 on X.
  EXPECT_EQ(R, TBoundingBox(5 - S, 0, 0, 5 + 2 * S, 3 * S, 1));
}

TEST(TOBBTest, ConstructionContainmentAndCorners) {
  TMat3 Turn;
  Turn._Set({0, 0, 1}, Pi / 4);
  const TOBB Box = TOBB::Create({1, 2, 3}, {10, 0, 0}, Turn);
  EXPECT_EQ(Box.Size, TPoint3D(1, 2, 3));
  EXPECT_EQ(Box.Position, TPoint3D(10, 0, 0));
  EXPECT_EQ(Box.GetAxis(0), Turn.ex);
  EXPECT_THROW(Box.GetAxis(3), EAssertionFailed);
  for (const TPoint3D& C : Box.GetCorners()) {
    EXPECT_TRUE(Box.Contains(C + (Box.Position - C) * 0.01f));
    EXPECT_FALSE(Box.Contains(C + (C - Box.Position) * 0.01f));
  }
  // Edges join corners that differ in one sign: their length is a full edge of the box.
  for (const TEdge& E : Box.GetEdges()) {
    const float L = E.Start.Distance(E.Stop);
    EXPECT_TRUE(std::fabs(L - 2) < 1e-4f || std::fabs(L - 4) < 1e-4f || std::fabs(L - 6) < 1e-4f) << L;
  }
  const TAABB A = Box.GetAABB();
  const float S = std::sqrt(0.5f);
  EXPECT_EQ(A.Min, TPoint3D(10 - 3 * S, -3 * S, -3));
  EXPECT_EQ(A.Max, TPoint3D(10 + 3 * S, 3 * S, 3));
  // The closest point of a point far along the local X axis is the face centre.
  EXPECT_EQ(Box.ClosestPoint(Box.Position + Turn.ex * 5), Box.Position + Turn.ex);
  EXPECT_EQ(Box.ClosestPoint(Box.Position), Box.Position);
}

TEST(TOBBTest, RaycastMatchesTheBoxInItsOwnFrame) {
  std::mt19937 Rng(23);
  TMat3 Orientation;
  const TPoint3D Axis = TPoint3D(1, 1, 0.3f).Normalize();
  Orientation._Set(Axis, 0.8f);
  const TOBB Box = TOBB::Create({1, 0.5f, 2}, {1, -1, 2}, Orientation);
  const TAABB Local = TAABB::FromMinMax(-Box.Size, Box.Size);
  int Hits = 0;
  for (int K = 0; K < 1000; ++K) {
    const TPoint3D S = Box.Position + RandomPoint(Rng, 6);
    const TPoint3D D = (Box.Position + RandomPoint(Rng, 2.5f) - S).Normalize();
    // Into the box's frame: coordinates along its axes.
    const TPoint3D LS(Orientation.ex.DotProduct(S - Box.Position), Orientation.ey.DotProduct(S - Box.Position),
                      Orientation.ez.DotProduct(S - Box.Position));
    const TPoint3D LD(Orientation.ex.DotProduct(D), Orientation.ey.DotProduct(D), Orientation.ez.DotProduct(D));
    const auto Ref = RefRayBox(Local, LS, LD);
    TRaycastResult R;
    const float T = Box.Raycast(MakeRay(S, D), &R);
    ASSERT_EQ(T >= 0, Ref.has_value()) << K;
    EXPECT_EQ(R.Hit, Ref.has_value());
    if (Ref) {
      ++Hits;
      EXPECT_NEAR(T, *Ref, 1e-3f);
      EXPECT_EQ(R.Point, S + D * T);
      // The reported normal points from the hit towards the centre.
      EXPECT_EQ(R.Normal, (Box.Position - R.Point).Normalize());
    }
  }
  EXPECT_GT(Hits, 200);
  EXPECT_LT(Hits, 900);
  // A ray parallel to a slab and outside it misses at once.
  EXPECT_EQ(Box.Raycast(MakeRay(Box.Position + Orientation.ez * 5, Orientation.ex)), -1);
}

TEST(TLineTest, ClosestPointsAndSegmentTests) {
  const TLine L({0, 0, 0}, {4, 0, 0});
  EXPECT_EQ(L.ClosestPoint({2, 3, 0}), TPoint3D(2, 0, 0));
  EXPECT_EQ(L.ClosestPoint({-2, 3, 0}), TPoint3D(0, 0, 0));
  EXPECT_EQ(L.ClosestPoint({9, 3, 0}), TPoint3D(4, 0, 0));
  EXPECT_TRUE(L.Contains({4, 0, 0}));
  EXPECT_TRUE(L.Contains({1, 0, 0}));
  EXPECT_FALSE(L.Contains({1, 0.001f, 0}));
  EXPECT_FLOAT_EQ(L.Length(), 4);
  EXPECT_FLOAT_EQ(L.LengthSq(), 16);
  EXPECT_EQ(L.GetDirection(true), TPoint3D(-1, 0, 0));
  EXPECT_TRUE(L.SphereLinetest({2, 1, 0}, 1));
  EXPECT_FALSE(L.SphereLinetest({2, 1.1f, 0}, 1));
  const TAABB Box = TAABB::FromMinMax({2, -1, -1}, {3, 1, 1});
  EXPECT_TRUE(L.AABBLinetest(Box));
  EXPECT_FALSE(TLine({0, 0, 0}, {1.5f, 0, 0}).AABBLinetest(Box));  // stops short
  TMat3 I(1, 0, 0, 0, 1, 0, 0, 0, 1);
  TRaycastResult R;
  EXPECT_TRUE(L.OBBLinetest(TOBB::Create({0.5f, 1, 1}, {2.5f, 0, 0}, I), &R));
  EXPECT_NEAR(R.T, 2, 1e-5);
  const TTriangle Wall({3, -1, -1}, {3, 1, -1}, {3, -1, 1});  // faces +X: the segment meets its back
  EXPECT_FALSE(L.TriangleLinetest(Wall));
  EXPECT_TRUE(L.TriangleLinetest(TTriangle(Wall.A, Wall.C, Wall.B)));
  EXPECT_FALSE(TLine({0, 0, 0}, {2.9f, 0, 0}).TriangleLinetest(TTriangle(Wall.A, Wall.C, Wall.B)));
  EXPECT_EQ(TTriangle().GetLine(3, false).Stop, TPoint3D());
  EXPECT_EQ(TLine(TEdge{{1, 2, 3}, {4, 5, 6}}).Stop, TPoint3D(4, 5, 6));
}

TEST(TPlaneTest, ConventionsAndRaycasts) {
  // Created from points: N . X + D = 0. From a triangle: N . X = D.
  const TPoint3D A(0, 0, 2), B(1, 0, 2), C(0, 1, 2);
  const TPlane FromPoints = TPlane::Create(A, B, C);
  EXPECT_EQ(FromPoints.Normal, TPoint3D(0, 0, 1));
  EXPECT_FLOAT_EQ(FromPoints.Distance, -2);
  EXPECT_FLOAT_EQ(FromPoints.SignedDistance({5, 5, 2}), 0);
  EXPECT_FALSE(FromPoints.Contains(A));  // the conventions differ
  EXPECT_TRUE(TTriangle(A, B, C).ToPlane().Contains(A));
  const TPlane P = TTriangle(A, B, C).ToPlane();
  EXPECT_TRUE(P.Contains({0, 0, -10}));  // one-sided
  EXPECT_FALSE(P.Contains({0, 0, 2.1f}));
  EXPECT_EQ(P.ClosestPoint({3, 4, 7}), TPoint3D(3, 4, 2));
  const TPlane NP = TPlane::Create({0, 0, 4}, TPoint3D(0, 0, 2));
  EXPECT_EQ(NP.Normal, TPoint3D(0, 0, 1));
  EXPECT_FLOAT_EQ(NP.Distance, -8);  // -(point . N) with N as given
  // From a vector: X, Y, Z are the normal as they stand, W the distance.
  const TPlane V = TPlane::Create(TVector3D(0, 0, 2, 5));
  EXPECT_EQ(V.Normal, TPoint3D(0, 0, 2));
  EXPECT_EQ(V.Distance, 5);
  EXPECT_EQ(TPlane::Create(P.ToVector3D()).Normal, P.Normal);

  EXPECT_FLOAT_EQ(P.Raycast(MakeRay({1, 1, 10}, {0, 0, -2})), 4);
  EXPECT_EQ(P.Raycast(MakeRay({1, 1, 10}, {0, 0, 1})), -1);   // along the normal
  EXPECT_EQ(P.Raycast(MakeRay({1, 1, 0}, {0, 0, -1})), -1);   // plane behind
  EXPECT_EQ(P.Raycast(MakeRay({1, 1, 10}, {1, 0, 0})), -1);   // parallel
  TRaycastResult R;
  const TPlane Scaled{{0, 0, 3}, 6};
  ASSERT_TRUE(Scaled.Raycast(MakeRay({1, 1, 10}, {0, 0, -1}), &R));
  EXPECT_EQ(R.Normal, TPoint3D(0, 0, 1));
  EXPECT_EQ(R.Point, TPoint3D(1, 1, 2));
  EXPECT_FALSE(P.Raycast(MakeRay({1, 1, 10}, {0, 0, 1}), &R));
  EXPECT_FALSE(R.Hit);
}

TEST(TPlaneTest, IntersectionWithPlanesAndBoxes) {
  const TPlane Z2{{0, 0, 1}, 2};
  struct Case {
    TPlane Other;
    bool Meets;
  } Planes[] = {
      {{{0, 0, 1}, 2}, true},    // the same plane
      {{{0, 0, -1}, -2}, true},  // the same plane, facing the other way
      {{{0, 0, 2}, 4}, true},    // the same plane, longer normal
      {{{0, 0, 1}, 3}, false},   // parallel and apart
      {{{0, 0, -1}, 2}, false},
      {{{1, 0, 0}, 0}, true},    // perpendicular
      {{{0, 1, 1}, 7}, true},
  };
  for (const Case& C : Planes) EXPECT_EQ(Z2.IntersectsWith(C.Other), C.Meets) << C.Other.Normal.Z << " " << C.Other.Distance;

  // Against boxes the half extents count.
  struct BoxCase {
    float Distance;
    bool Meets;
  } Boxes[] = {{0, true}, {0.9f, true}, {1, true}, {-1, true}, {1.5f, false}, {-1.1f, false}};
  for (const BoxCase& C : Boxes) {
    const TPlane P{{0, 0, 1}, C.Distance};
    EXPECT_EQ(P.IntersectsWith(UnitBox), C.Meets) << C.Distance;
    EXPECT_EQ(P.IntersectsWith(TOBB::Create({1, 1, 1}, {0, 0, 0}, TMat3(1, 0, 0, 0, 1, 0, 0, 0, 1))), C.Meets);
  }
  // A tilted plane just missing the corner of the box.
  const TPoint3D N = TPoint3D(1, 1, 1).Normalize();
  EXPECT_TRUE((TPlane{N, std::sqrt(3.0f) - 0.01f}).IntersectsWith(UnitBox));
  EXPECT_FALSE((TPlane{N, std::sqrt(3.0f) + 0.01f}).IntersectsWith(UnitBox));
}

TEST(TTriangleTest, ContainmentCentreAndBarycentric) {
  const TTriangle T({0, 0, 0}, {3, 0, 0}, {0, 3, 0});
  EXPECT_EQ(T.Center(), TPoint3D(1, 1, 0));
  for (const TPoint3D& P : {T.A, T.B, T.C, TPoint3D(1.5f, 1.5f, 0), TPoint3D(1, 1, 0)}) EXPECT_TRUE(T.Contains(P));
  EXPECT_FALSE(T.Contains({2, 2, 0}));
  EXPECT_FALSE(T.Contains({-0.1f, 1, 0}));
  // Weights from areas: for (x, y) in this triangle, B weighs x/3, C y/3.
  for (const TPoint3D& P : {TPoint3D(1, 1, 0), TPoint3D(0.5f, 2, 0), T.A, T.B}) {
    const TPoint3D W = T.Barycentric(P);
    EXPECT_NEAR(W.Y, P.X / 3, 1e-5);
    EXPECT_NEAR(W.Z, P.Y / 3, 1e-5);
    EXPECT_NEAR(W.X, 1 - P.X / 3 - P.Y / 3, 1e-5);
  }
  EXPECT_EQ(T.ToAABB().Max, TPoint3D(3, 3, 0));
  EXPECT_EQ(T.ToPlane().Normal, TPoint3D(0, 0, 1));
  TTriangle M = T;
  M.Transform(TPoint3D(0, 0, 5), TMat3(TMatrix3D::CreateRotationZ(Pi / 2).ToMatrix()));
  EXPECT_EQ(M.B, TPoint3D(0, 3, 5));  // rotated, then moved
  const TTriangle Degenerate({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  EXPECT_EQ(Degenerate.ToPlane().Normal, TPoint3D());
  EXPECT_EQ(Degenerate.Raycast(MakeRay({0, 0, 5}, {0, 0, -1})), -1);
}

TEST(TTriangleTest, ClosestPointsMatchTheReference) {
  std::mt19937 Rng(29);
  for (int K = 0; K < 300; ++K) {
    const TTriangle T(RandomPoint(Rng, 3), RandomPoint(Rng, 3), RandomPoint(Rng, 3));
    const TPoint3D P = RandomPoint(Rng, 6);
    const TPoint3D Ref = RefClosestPoint(T, P);
    EXPECT_NEAR(T.ClosestPoint(P).Distance(P), Ref.Distance(P), 1e-3f) << K;
    EXPECT_NEAR(T.ClosestPoint2(P).Distance(P), Ref.Distance(P), 1e-3f) << K;
  }
  // Beyond corner B, the edges A-B and B-C both end at B: B is the answer.
  const TTriangle T({0, 0, 0}, {3, 0, 0}, {0, 3, 0});
  EXPECT_EQ(T.ClosestPoint({5, -1, 0}), TPoint3D(3, 0, 0));
  EXPECT_EQ(T.ClosestPoint2({5, -1, 0}), TPoint3D(3, 0, 0));
  EXPECT_EQ(T.ClosestPoint({1, 1, 4}), TPoint3D(1, 1, 0));
}

TEST(TTriangleTest, RaycastHitsTheFrontSideOnly) {
  std::mt19937 Rng(31);
  int Hits = 0;
  for (int K = 0; K < 2000; ++K) {
    const TTriangle T(RandomPoint(Rng, 2), RandomPoint(Rng, 2), RandomPoint(Rng, 2));
    const TPoint3D S = RandomPoint(Rng, 5);
    const TPoint3D D = (T.Center() + RandomPoint(Rng, 1) - S).Normalize();
    float Margin = 1;
    const auto Ref = RefRayTriangle(T, S, D, true, &Margin);
    TRaycastResult R;
    const bool Hit = T.Raycast(MakeRay(S, D), &R);
    const float Param = T.Raycast(MakeRay(S, D));
    // Skip rays grazing an edge, where rounding decides.
    if (std::fabs(Margin) < 1e-3f) continue;
    ASSERT_EQ(Hit, Ref.has_value()) << K;
    EXPECT_EQ(Param >= 0, Hit);
    if (Ref) {
      ++Hits;
      EXPECT_NEAR(R.T, *Ref, 1e-3f * std::max(1.0f, *Ref));
      EXPECT_NEAR(Param, *Ref, 1e-3f * std::max(1.0f, *Ref));
      EXPECT_EQ(R.Normal, T.ToPlane().Normal);
    }
  }
  EXPECT_GT(Hits, 200);
  const TTriangle T({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // normal +Z
  EXPECT_NEAR(T.Raycast(MakeRay({0.2f, 0.2f, 3}, {0, 0, -1})), 3, 1e-6);
  EXPECT_EQ(T.Raycast(MakeRay({0.2f, 0.2f, -3}, {0, 0, 1})), -1);  // back side
}

TEST(TTriangleTest, SeparatingAxisTestsAgreeWithReferences) {
  std::mt19937 Rng(37);
  int Met[3] = {}, Total = 0;
  for (int K = 0; K < 1500; ++K) {
    const TTriangle T(RandomPoint(Rng, 2), RandomPoint(Rng, 2), RandomPoint(Rng, 2));
    const TPoint3D C = RandomPoint(Rng, 2);
    const TAABB Box = TAABB::FromMinMax(C - TPoint3D(0.6f, 0.4f, 0.8f), C + TPoint3D(0.6f, 0.4f, 0.8f));
    const bool BoxRef = RefTriangleInBox(T, Box);
    EXPECT_EQ(T.IntersectsWith(Box), BoxRef) << K;
    // The same box turned: compare in the box's own frame.
    TMat3 Turn;
    Turn._Set(TPoint3D(0.3f, -1, 0.5f).Normalize(), 1.1f);
    const TOBB Obb = TOBB::Create({0.6f, 0.4f, 0.8f}, C, Turn);
    TTriangle Local = T;
    for (TPoint3D* P : {&Local.A, &Local.B, &Local.C})
      *P = {Turn.ex.DotProduct(*P - C), Turn.ey.DotProduct(*P - C), Turn.ez.DotProduct(*P - C)};
    const bool ObbRef = RefTriangleInBox(Local, TAABB::FromMinMax(-Obb.Size, Obb.Size));
    EXPECT_EQ(T.IntersectsWith(Obb), ObbRef) << K;
    const TTriangle U(RandomPoint(Rng, 2), RandomPoint(Rng, 2), RandomPoint(Rng, 2));
    const bool TriRef = RefTrianglesMeet(T, U);
    EXPECT_EQ(T.IntersectsWith(U), TriRef) << K;
    EXPECT_EQ(T.IntersectsWithRobust(U), TriRef) << K;
    Met[0] += BoxRef;
    Met[1] += ObbRef;
    Met[2] += TriRef;
    ++Total;
  }
  for (int M : Met) {
    EXPECT_GT(M, Total / 20);
    EXPECT_LT(M, Total - Total / 20);
  }
  // Touching counts: a triangle whose corner rests on the box's face.
  EXPECT_TRUE(TTriangle({0, 0, 1}, {0.5f, 0, 3}, {0, 0.5f, 3}).IntersectsWith(UnitBox));
  EXPECT_FALSE(TTriangle({0, 0, 1.01f}, {0.5f, 0, 3}, {0, 0.5f, 3}).IntersectsWith(UnitBox));
  // Coplanar triangles side by side sharing an edge: the robust test finds the contact.
  const TTriangle P({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), Q({1, 0, 0}, {0, 1, 0}, {1, 1, 0});
  EXPECT_TRUE(P.IntersectsWithRobust(Q));
  EXPECT_FALSE(P.IntersectsWithRobust(TTriangle({2, 0, 0}, {3, 0, 0}, {2, 1, 0})));
  EXPECT_EQ(TTriangle::SatCrossEdge({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}), TPoint3D());
  EXPECT_EQ(TTriangle::SatCrossEdge({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}), TPoint3D(0, -1, 0));
}

TEST(TTriangleTest, ContactPoints) {
  const TTriangle T({-2, -2, 0}, {2, -2, 0}, {-2, 2, 0});  // normal +Z
  std::vector<TRaycastResult> Results;
  const TMat3 I(1, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_FALSE(T.Raycast(TOBB::Create({1, 1, 1}, {20, 20, 20}, I), Results));
  EXPECT_TRUE(Results.empty());
  // A box astride the triangle's plane but beside the triangle touches nothing.
  EXPECT_FALSE(T.Raycast(TOBB::Create({1, 1, 1}, {20, 0, 0}, I), Results));
  EXPECT_TRUE(Results.empty());
  // A box straddling the plane: its four vertical edges pierce it (downwards only, front side).
  ASSERT_TRUE(T.Raycast(TOBB::Create({0.5f, 0.5f, 0.5f}, {-1, -1, 0}, I), Results));
  EXPECT_EQ(Results.size(), 4u);
  for (const TRaycastResult& R : Results) {
    EXPECT_NEAR(R.Point.Z, 0, 1e-5);
    EXPECT_TRUE(R.Hit);
  }
  // A triangle edge crossing this one: one contact where it pierces.
  const TTriangle Spike({-0.5f, -0.5f, 1}, {-0.5f, -0.5f, -1}, {-0.4f, 4.5f, 1});
  ASSERT_TRUE(T.Raycast(Spike, Results));
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(Results[0].Point, TPoint3D(-0.5f, -0.5f, 0));
  EXPECT_FALSE(T.Raycast(TTriangle({10, 0, 1}, {10, 0, -1}, {11, 0, 1}), Results));
  EXPECT_TRUE(Results.empty());
}

}  // namespace
}  // namespace vantrel
