// Triangle hierarchy: ray casts and box queries against a linear scan over the same
// triangles, degenerate input, winding and the shape of the tree.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "lib/utils/geometry.h"

namespace vantrel {
namespace {

TRaycastData MakeBvhRay(const TPoint3D& AStart, const TPoint3D& ADir) {
  TRaycastData R;
  R._Set(AStart, ADir, 1000);
  return R;
}

// A height field of N x N cells (2 N^2 triangles) whose index order winds so that
// (P1 - P0) x (P2 - P0) points down: rays going down hit its front sides.
struct TGrid {
  std::vector<TPoint3D> Positions;
  std::vector<uint32_t> Indices;
};

TGrid MakeGrid(int N, bool AFlat) {
  TGrid G;
  for (int J = 0; J <= N; ++J)
    for (int I = 0; I <= N; ++I) {
      const float X = float(I) / N * 10 - 5, Y = float(J) / N * 10 - 5;
      G.Positions.push_back({X, Y, AFlat ? 0 : 0.8f * std::sin(X) * std::cos(0.7f * Y)});
    }
  auto At = [&](int I, int J) { return uint32_t(J * (N + 1) + I); };
  for (int J = 0; J < N; ++J)
    for (int I = 0; I < N; ++I) {
      for (uint32_t K : {At(I, J), At(I, J + 1), At(I + 1, J)}) G.Indices.push_back(K);
      for (uint32_t K : {At(I + 1, J), At(I, J + 1), At(I + 1, J + 1)}) G.Indices.push_back(K);
    }
  return G;
}

// The nearest front-side hit over all triangles, the first one on ties.
bool LinearScan(const TBVHGeometry& G, const TRaycastData& ARay, TRaycastResult& AResult) {
  AResult.Clear();
  float Best = 1e30f;
  for (const TTriangle& T : G.Triangles) {
    TRaycastResult R;
    if (T.Raycast(ARay, &R) && R.Point.Distance(ARay.Start) < Best) {
      Best = R.Point.Distance(ARay.Start);
      AResult = R;
    }
  }
  return AResult.Hit;
}

struct TTreeShape {
  int Leaves = 0;
  int MaxDepth = 0;
  bool InnerNodesHoldTriangles = false;
  bool ChildCountsValid = true;
};

void Walk(const TBVHNode& N, int ADepth, TTreeShape& S) {
  if (N.Children.empty()) {
    ++S.Leaves;
    S.MaxDepth = std::max(S.MaxDepth, ADepth);
    if (N.NumTriangles != int32_t(N.Triangles.size())) S.ChildCountsValid = false;
    return;
  }
  if (N.Children.size() != 8) S.ChildCountsValid = false;
  if (N.NumTriangles != 0 || !N.Triangles.empty()) S.InnerNodesHoldTriangles = true;
  for (const TBVHNode& C : N.Children) Walk(C, ADepth + 1, S);
}

TEST(TBVHGeometryTest, DegenerateInput) {
  const std::vector<TPoint3D> P = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  struct Case {
    std::vector<uint32_t> Indices;
    int32_t Triangles;
  } Cases[] = {
      {{}, 0},
      {{0, 1}, 0},
      {{0, 1, 2}, 1},
      {{0, 1, 2, 1, 3, 2, 0}, 2},  // a trailing index is ignored
      {{0, 1, 9}, 0},              // an index beyond the positions
  };
  for (const Case& C : Cases) {
    TBVHGeometry G(P, C.Indices, TMatrix3D::Identity);
    EXPECT_EQ(G.NumTriangles, C.Triangles);
    EXPECT_EQ(int32_t(G.Triangles.size()), C.Triangles);
    BuildBVHAccelerator(&G);
    EXPECT_EQ(G.Accelerator != nullptr, C.Triangles > 0);
    if (C.Triangles == 0) {
      TRaycastResult R;
      R.Hit = true;
      R.T = 5;
      EXPECT_FALSE(G.Raycast(MakeBvhRay({0.2f, 0.2f, 1}, {0, 0, -1}), R));
      EXPECT_FALSE(R.Hit);
      EXPECT_EQ(R.T, 0);
      EXPECT_FALSE(G.IntersectsWith(TAABB::FromMinMax({-9, -9, -9}, {9, 9, 9})));
    }
  }
  BuildBVHAccelerator(nullptr);
  ReleaseBVHAccelerator(nullptr);
}

TEST(TBVHGeometryTest, WindingIsReversedAndMatrixApplied) {
  const std::vector<TPoint3D> P = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<uint32_t> I = {0, 1, 2};
  TBVHGeometry G(P, I, TMatrix3D::CreateTranslation({0, 0, 2}));
  ASSERT_EQ(G.NumTriangles, 1);
  EXPECT_EQ(G.Triangles[0].A, TPoint3D(0, 1, 2));
  EXPECT_EQ(G.Triangles[0].B, TPoint3D(1, 0, 2));
  EXPECT_EQ(G.Triangles[0].C, TPoint3D(0, 0, 2));
  EXPECT_EQ(G.Point(1), TPoint3D(1, 0, 2));
  BuildBVHAccelerator(&G);
  // (P1 - P0) x (P2 - P0) is +Z: rays running along +Z hit, rays coming down pass.
  TRaycastResult R;
  ASSERT_TRUE(G.Raycast(MakeBvhRay({0.25f, 0.25f, 0}, {0, 0, 1}), R));
  EXPECT_EQ(R.Point, TPoint3D(0.25f, 0.25f, 2));
  EXPECT_FALSE(G.Raycast(MakeBvhRay({0.25f, 0.25f, 5}, {0, 0, -1}), R));
}

TEST(TBVHGeometryTest, SingleTriangleTreeShape) {
  const std::vector<TPoint3D> P = {{0, 0, 0}, {4, 1, 0.5f}, {1, 3, 2}};
  const std::vector<uint32_t> I = {0, 2, 1};
  TBVHGeometry G(P, I, TMatrix3D::Identity);
  BuildBVHAccelerator(&G);
  ASSERT_TRUE(G.Accelerator);
  EXPECT_EQ(G.Accelerator->Bounds.Min, TPoint3D(0, 0, 0));
  EXPECT_EQ(G.Accelerator->Bounds.Max, TPoint3D(4, 3, 2));
  TTreeShape S;
  Walk(*G.Accelerator, 0, S);
  EXPECT_FALSE(S.InnerNodesHoldTriangles);
  EXPECT_TRUE(S.ChildCountsValid);
  EXPECT_EQ(S.MaxDepth, 3);
  EXPECT_LE(S.Leaves, 512);
  // Every point of the triangle lies in some leaf that lists it.
  const TTriangle& T = G.Triangles[0];
  std::mt19937 Rng(3);
  std::uniform_real_distribution<float> U(0, 1);
  for (int K = 0; K < 200; ++K) {
    float A = U(Rng), B = U(Rng);
    if (A + B > 1) A = 1 - A, B = 1 - B;
    const TPoint3D Q = T.A + (T.B - T.A) * A + (T.C - T.A) * B;
    bool Listed = false;
    std::vector<const TBVHNode*> Stack = {G.Accelerator.get()};
    while (!Stack.empty() && !Listed) {
      const TBVHNode* N = Stack.back();
      Stack.pop_back();
      for (const TBVHNode& C : N->Children) Stack.push_back(&C);
      Listed = N->Children.empty() && N->NumTriangles == 1 && N->Bounds.Inflate(1e-4f).Contains(Q);
    }
    EXPECT_TRUE(Listed) << K;
  }
  // A ray through it gives the triangle's own hit.
  const TRaycastData Ray = MakeBvhRay({1.5f, 1.2f, 10}, {0.05f, -0.02f, -1});
  TRaycastResult Tree, Own;
  EXPECT_EQ(G.Raycast(Ray, Tree), T.Raycast(Ray, &Own));
  EXPECT_EQ(Tree.Point, Own.Point);
  EXPECT_FLOAT_EQ(Tree.T, Own.T);
}

TEST(TBVHGeometryTest, RaysMatchALinearScanOverAGrid) {
  for (bool Flat : {false, true}) {
    const TGrid Grid = MakeGrid(71, Flat);  // 10082 triangles
    TBVHGeometry G(Grid.Positions, Grid.Indices, TMatrix3D::Identity);
    ASSERT_EQ(G.NumTriangles, 2 * 71 * 71);
    BuildBVHAccelerator(&G);
    if (Flat) {
      EXPECT_EQ(G.Accelerator->Bounds.GetSize().Z, 0);
    }
    std::mt19937 Rng(Flat ? 41 : 43);
    std::uniform_real_distribution<float> D(-7, 7);
    int Hits = 0;
    for (int K = 0; K < 700; ++K) {
      // From above towards a point of the grid's area, sometimes upwards from below,
      // sometimes sideways and grazing.
      const TPoint3D Start(D(Rng), D(Rng), K % 5 == 0 ? -3.0f : (K % 7 == 0 ? 0.3f : 4.0f));
      const TPoint3D Target(D(Rng) * 0.8f, D(Rng) * 0.8f, K % 7 == 0 ? -0.2f : 0.0f);
      const TRaycastData Ray = MakeBvhRay(Start, (Target - Start).Normalize());
      TRaycastResult Tree, Scan;
      const bool TreeHit = G.Raycast(Ray, Tree);
      ASSERT_EQ(TreeHit, LinearScan(G, Ray, Scan)) << K;
      if (TreeHit) {
        ++Hits;
        EXPECT_NEAR(Tree.T, Scan.T, 1e-4f) << K;
        EXPECT_EQ(Tree.Point, Scan.Point) << K;
      }
    }
    EXPECT_GT(Hits, 250);
  }
}

// The search as the hierarchy defines it: every child whose box the ray hits, in order, the
// nearest hit of the leaves, ties to the first found.
bool PlainSearch(const TBVHNode& N, const TRaycastData& ARay, TRaycastResult& AResult) {
  if (!N.Bounds.Raycast(ARay, AResult)) return false;
  AResult.Hit = false;
  float Best = std::numeric_limits<float>::infinity();
  bool Found = false;
  TRaycastResult R;
  auto Offer = [&] {
    const float Dist = R.Point.Distance(ARay.Start);
    if (Dist < Best) {
      AResult = R;
      Best = Dist;
      Found = true;
    }
  };
  for (int32_t I = 0; N.Children.empty() && I < N.NumTriangles; ++I)
    if (N.Geometry->Triangles[N.Triangles[I]].Raycast(ARay, &R)) Offer();
  for (const TBVHNode& Child : N.Children)
    if (PlainSearch(Child, ARay, R)) Offer();
  return Found;
}

bool SameResult(const TRaycastResult& A, const TRaycastResult& B) {
  return A.Hit == B.Hit && A.T == B.T && A.Point.X == B.Point.X && A.Point.Y == B.Point.Y &&
         A.Point.Z == B.Point.Z && A.Normal.X == B.Normal.X && A.Normal.Y == B.Normal.Y && A.Normal.Z == B.Normal.Z;
}

TEST(TBVHGeometryTest, RaysGiveExactlyThePlainSearchResult) {
  // A soup of crossing, sliver and repeated triangles (repeats tie exactly), rays from
  // inside and outside, along the axes and not normalised.
  std::mt19937 Rng(53);
  std::uniform_real_distribution<float> U(-5, 5), Small(-0.6f, 0.6f);
  std::vector<TPoint3D> P;
  std::vector<uint32_t> I;
  for (int K = 0; K < 3000; ++K) {
    const TPoint3D C(U(Rng), U(Rng), U(Rng) * 0.3f);
    for (int J = 0; J < 3; ++J) P.push_back(C + TPoint3D(Small(Rng), Small(Rng), Small(Rng)) * (K % 9 == 0 && J == 2 ? 0.001f : 1));
    for (int J = 3; J > 0; --J) I.push_back(uint32_t(P.size() - J));
    if (K % 5 == 0)
      for (int J = 3; J > 0; --J) I.push_back(uint32_t(P.size() - J));
  }
  // Pairs of triangles crossing along x = 0 (planes z = 1 - x and z = 1 + x): rays straight
  // down onto that line hit both at the same distance, and the first listed must win.
  for (int K = 0; K < 40; ++K) {
    const float Y = -4 + K * 0.2f;
    const uint32_t Base = uint32_t(P.size());
    for (const TPoint3D& Q : {TPoint3D(-1, Y, 2), TPoint3D(1, Y, 0), TPoint3D(0, Y + 0.3f, 1), TPoint3D(-1, Y, 0),
                              TPoint3D(1, Y, 2), TPoint3D(0, Y + 0.3f, 1)})
      P.push_back(Q);
    for (uint32_t J : {0u, 2u, 1u, 3u, 5u, 4u}) I.push_back(Base + J);
  }
  TBVHGeometry G(P, I, TMatrix3D::Identity);
  BuildBVHAccelerator(&G);
  int Hits = 0;
  for (int K = 0; K < 4000; ++K) {
    TPoint3D Start(U(Rng) * 1.4f, U(Rng) * 1.4f, K % 3 == 0 ? U(Rng) * 0.3f : 6.0f);
    TPoint3D Dir = TPoint3D(U(Rng), U(Rng), 0) - Start;
    if (K % 4 == 0) Dir = {0, 0, Start.Z > 0 ? -1.0f : 1.0f};
    if (K % 4 != 1) Dir = Dir.Normalize();
    if (K % 8 == 2) Start = {0, -3.9f + float(K % 97) * 0.08f, 6}, Dir = {0, 0, -1};
    const TRaycastData Ray = MakeBvhRay(Start, Dir);
    TRaycastResult Fast, Plain;
    const bool Hit = G.Raycast(Ray, Fast);
    ASSERT_EQ(Hit, PlainSearch(*G.Accelerator, Ray, Plain)) << K;
    ASSERT_TRUE(SameResult(Fast, Plain)) << K;
    Hits += Hit;
  }
  EXPECT_GT(Hits, 1000);

  // A tree put together by hand has no ray index and is searched in full.
  TBVHNode Leaf(&G);
  Leaf.Bounds = G.Accelerator->Bounds;
  Leaf.NumTriangles = G.NumTriangles;
  for (int32_t K = 0; K < G.NumTriangles; ++K) Leaf.Triangles.push_back(K);
  const TRaycastData Down = MakeBvhRay({0.3f, 0.2f, 6}, {0, 0, -1});
  TRaycastResult A, B;
  ASSERT_EQ(Leaf.Raycast(Down, A), PlainSearch(Leaf, Down, B));
  EXPECT_TRUE(SameResult(A, B));
}

TEST(TBVHGeometryTest, NearerOfTwoTrianglesInOneLeafWins) {
  // Index order winding down, so rays from above hit; two layers one unit apart.
  const std::vector<TPoint3D> P = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}};
  for (const std::vector<uint32_t>& I : {std::vector<uint32_t>{0, 1, 2, 3, 4, 5}, std::vector<uint32_t>{3, 4, 5, 0, 1, 2}}) {
    TBVHGeometry G(P, I, TMatrix3D::Identity);
    BuildBVHAccelerator(&G);
    TRaycastResult R;
    ASSERT_TRUE(G.Raycast(MakeBvhRay({0.2f, 0.2f, 5}, {0, 0, -1}), R));
    EXPECT_EQ(R.Point, TPoint3D(0.2f, 0.2f, 1));
  }
}

TEST(TBVHGeometryTest, BoxQueriesBeforeAndAfterBuilding) {
  const TGrid Grid = MakeGrid(20, false);
  TBVHGeometry G(Grid.Positions, Grid.Indices, TMatrix3D::Identity);
  std::mt19937 Rng(47);
  std::uniform_real_distribution<float> D(-6, 6), Size(0.05f, 1.5f);
  std::vector<TAABB> Boxes;
  for (int K = 0; K < 300; ++K) {
    const TPoint3D C(D(Rng), D(Rng), D(Rng) * 0.3f);
    const TPoint3D E(Size(Rng), Size(Rng), Size(Rng));
    Boxes.push_back(TAABB::FromMinMax(C - E, C + E));
  }
  auto Scan = [&](const TAABB& B) {
    for (const TTriangle& T : G.Triangles)
      if (T.IntersectsWith(B)) return true;
    return false;
  };
  int Met = 0;
  for (const TAABB& B : Boxes) {
    PBVHNode Node = reinterpret_cast<PBVHNode>(1);
    EXPECT_EQ(G.IntersectsWith(B, Node), Scan(B));
    EXPECT_EQ(Node, nullptr);  // no hierarchy yet
  }
  BuildBVHAccelerator(&G);
  for (const TAABB& B : Boxes) {
    PBVHNode Node = nullptr;
    const bool Hit = G.IntersectsWith(B, Node);
    ASSERT_EQ(Hit, Scan(B));
    EXPECT_EQ(G.IntersectsWith(B), Hit);
    Met += Hit;
    if (Hit) {
      ASSERT_NE(Node, nullptr);
      bool Listed = false;
      for (int32_t I = 0; I < Node->NumTriangles; ++I) Listed = Listed || G.Triangles[Node->Triangles[I]].IntersectsWith(B);
      EXPECT_TRUE(Listed);
    } else {
      EXPECT_EQ(Node, nullptr);
    }
  }
  EXPECT_GT(Met, 30);
  EXPECT_LT(Met, 270);

  // The node query descends to the deepest node on the first overlapping path.
  PBVHNode Node = nullptr;
  const TAABB Corner = TAABB::FromMinMax({4.9f, 4.9f, -1}, {6, 6, 1});
  ASSERT_TRUE(G.Accelerator->IntersectsWith(Corner, Node));
  ASSERT_NE(Node, nullptr);
  EXPECT_TRUE(Node->Children.empty());
  EXPECT_TRUE(Node->IntersectsWith(Corner));
  EXPECT_FALSE(G.Accelerator->IntersectsWith(TAABB::FromMinMax({7, 7, 7}, {8, 8, 8}), Node));
  EXPECT_EQ(Node, nullptr);

  // Releasing keeps the triangles; building again gives the same answers.
  ReleaseBVHAccelerator(&G);
  EXPECT_EQ(G.Accelerator, nullptr);
  EXPECT_EQ(G.NumTriangles, 800);
  TRaycastResult R;
  EXPECT_FALSE(G.Raycast(MakeBvhRay({0, 0, 5}, {0, 0, -1}), R));
  BuildBVHAccelerator(&G);
  EXPECT_TRUE(G.Raycast(MakeBvhRay({0.1f, 0.1f, 5}, {0, 0, -1}), R));
}

}  // namespace
}  // namespace vantrel
