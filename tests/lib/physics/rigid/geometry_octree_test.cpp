// Triangle meshes and their octree.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "lib/physics/rigid/geometry.h"
#include "rigid_test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

// Height function for the test terrains; the sine and cosine bounds keep every height within
// [-3.5, 3.5].
float Hills(float X, float Z) { return 3.0f * std::sin(X * 0.07f) * std::cos(Z * 0.05f) + 0.5f * std::sin(X * Z * 0.01f); }

TEST(RigidMesh, FromIndexedData) {
  TRigidMeshData D;
  D.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  D.Indices = {0, 1};
  // Two indices make less than one triple, so no triangle is built.
  EXPECT_EQ(TRigidMesh(D, TMatrix3D::Identity).NumTriangles, 0);
  // Seven indices hold two whole triples; the trailing 0 is dropped, which is why exactly two
  // triangles are expected.
  D.Indices = {0, 1, 2, 1, 3, 2, 0};
  const TRigidMesh M(D, TMatrix3D::CreateTranslation({0, 0, 5}));
  ASSERT_EQ(M.NumTriangles, 2);
  // Corners are stored reversed, moved by the matrix.
  EXPECT_EQ(M.Triangles[0].A, TRigidVec3(0, 1, 5));
  EXPECT_EQ(M.Triangles[0].B, TRigidVec3(1, 0, 5));
  EXPECT_EQ(M.Triangles[0].C, TRigidVec3(0, 0, 5));
  // Indices outside the vertex buffer are not read.
  D.Indices = {0, 1, 99};
  // With reversed storage, corner A comes from the third index; with 99 past the four vertices, A
  // is expected to stay at the origin.
  EXPECT_EQ(TRigidMesh(D, TMatrix3D::Identity).Triangles[0].A, TRigidVec3(0, 0, 0));
}

// Walks the octree depth first and records each leaf with its depth, counting the node passed in
// as ADepth; it also checks each inner node on the way.
void CollectLeaves(const TRigidBVHNode& N, int ADepth, std::vector<std::pair<const TRigidBVHNode*, int>>& AOut) {
  if (N.Children.empty()) {
    AOut.push_back({&N, ADepth});
    return;
  }
  // An ASSERT here only returns from this call, so the walk stops below a bad node while the
  // caller carries on.
  ASSERT_EQ(N.Children.size(), 8u);
  EXPECT_EQ(N.NumTriangles, 0);
  for (const auto& C : N.Children) {
    // The 1e-3 slack absorbs rounding in the octant bounds, so a child may poke out slightly.
    const TRigidVec3 Tol(1e-3f, 1e-3f, 1e-3f);
    EXPECT_TRUE(TRigidAABB({N.Bounds.Min - Tol, N.Bounds.Max + Tol}).Contains(C.Bounds));
    CollectLeaves(C, ADepth + 1, AOut);
  }
}

TEST(RigidMesh, OctreeOfAHeightMapHoldsEveryTriangleAtTheRightDepth) {
  TRigidMesh M(HeightMapMesh(256, 1.0f, Hills), TMatrix3D::Identity);
  // 256 samples per side give 255 × 255 cells, each split into two triangles: 130050.
  ASSERT_EQ(M.NumTriangles, 255 * 255 * 2);
  RigidAccelerateMesh(&M);
  ASSERT_TRUE(M.Accelerator);
  std::vector<std::pair<const TRigidBVHNode*, int>> Leaves;
  CollectLeaves(*M.Accelerator, 1, Leaves);
  // Every non-empty leaf sits at the sixth level (the root being the first).
  std::vector<const TRigidBVHNode*> Full;
  for (const auto& [Leaf, Depth] : Leaves) {
    EXPECT_EQ(Leaf->NumTriangles, static_cast<int32_t>(Leaf->Triangles.size()));
    if (Leaf->NumTriangles == 0) continue;
    // Only leaves that hold triangles must reach depth 6 (five splits below the root); empty ones
    // may stop higher up.
    EXPECT_EQ(Depth, 6);
    Full.push_back(Leaf);
  }
  // A sample of triangles: listed in exactly the leaves whose boxes they touch.
  std::mt19937 R(8);
  for (int k = 0; k < 150; ++k) {
    const int32_t Index = static_cast<int32_t>(R() % M.NumTriangles);
    const TRigidTriangle& T = M.Triangles[Index];
    for (const auto& [Leaf, Depth] : Leaves) {
      // Only sixth-level leaves are compared, since every filled leaf was shown to sit there.
      if (Depth != 6) continue;
      const bool Listed = std::find(Leaf->Triangles.begin(), Leaf->Triangles.end(), Index) != Leaf->Triangles.end();
      // Equality in both directions: no touching leaf may miss the triangle, and no other leaf may
      // list it.
      EXPECT_EQ(Listed, T.IntersectsWith(Leaf->Bounds)) << "triangle " << Index;
    }
  }
  // Box queries find the first overlapping triangle's leaf, or nothing far away.
  const TRigidBVHNode* Node = nullptr;
  EXPECT_FALSE(M.IntersectsWith(TRigidAABB{{500, 0, 0}, {501, 1, 1}}, Node));
  EXPECT_EQ(Node, nullptr);
  // Triangle 1000 is an arbitrary pick; a 0.02-wide box around its centre must hit at least that
  // triangle.
  const TRigidTriangle& T = M.Triangles[1000];
  const TRigidVec3 C = T.Center();
  ASSERT_TRUE(M.IntersectsWith(TRigidAABB{C - TRigidVec3(0.01f, 0.01f, 0.01f), C + TRigidVec3(0.01f, 0.01f, 0.01f)}, Node));
  ASSERT_NE(Node, nullptr);
  EXPECT_TRUE(Node->Children.empty());
  EXPECT_NE(std::find(Node->Triangles.begin(), Node->Triangles.end(), 1000), Node->Triangles.end());
  // Building twice changes nothing.
  const TRigidBVHNode* Root = M.Accelerator.get();
  RigidAccelerateMesh(&M);
  // The same pointer shows the second call keeps the existing octree.
  EXPECT_EQ(M.Accelerator.get(), Root);
}

TEST(RigidMesh, TrianglesInTheFacesOfTheRootBoxAreListed) {
  // A terrain's flat valley floor lies in the root box's face; every split must keep it,
  // whatever the rounding of the octants' centres.
  TRigidMesh M(HeightMapMesh(65, 7.8125f, [](float X, float Z) { return -14.901961f - std::max(0.0f, X * X + Z * Z - 2500) / 2000; }),
               TMatrix3D::Identity);
  // The lambda never exceeds -14.901961 and reaches it wherever X² + Z² ≤ 2500, so the flat part
  // is the mesh's highest level.
  RigidAccelerateMesh(&M);
  std::vector<std::pair<const TRigidBVHNode*, int>> Leaves;
  CollectLeaves(*M.Accelerator, 1, Leaves);
  // Marks every triangle seen in any leaf; a triangle missing from all of them leaves a false
  // behind.
  std::vector<bool> Listed(M.NumTriangles);
  for (const auto& [Leaf, Depth] : Leaves)
    for (int32_t Index : Leaf->Triangles) Listed[Index] = true;
  EXPECT_EQ(std::count(Listed.begin(), Listed.end(), false), 0);
  TRigidRaycastData Ray;
  for (float X : {-15.0f, 0.0f, 3.3f, 40.0f}) {
    // Each X with Z = 1 lies inside radius 50 (40² + 1 = 1601 < 2500), so the hit is at y =
    // -14.901961, distance 1000 - 14.901961 ≈ 985.098.
    Ray.Set({X, -1000, 1}, {0, 1, 0}, 2000);
    TRigidRaycastResult Res;
    EXPECT_NEAR(M.Raycast({}, TRigidMat3::Identity(), Ray, &Res), 1000 - 14.901961f, 1e-2f) << X;
  }
}

TEST(RigidMesh, RaycastsAgreeWithBruteForce) {
  TRigidMesh M(HeightMapMesh(64, 1.0f, Hills), TMatrix3D::Identity);
  TRigidRaycastData Ray;
  Ray.Set({0, -20, 0}, {0, 1, 0}, 100);
  EXPECT_EQ(M.Raycast({}, TRigidMat3::Identity(), Ray, nullptr), -1.0f);  // no octree yet
  RigidAccelerateMesh(&M);
  std::mt19937 R(2);
  std::uniform_real_distribution<float> U(-30, 30);
  const TRigidVec3 Pos{1, 2, 3};
  // The pose is applied to the whole mesh, and the brute force below applies it to each triangle.
  const TRigidMat3 Rot = TRigidMat3::Rotation(RigidVecNormalize({0.2f, 1, 0.1f}), 0.4f);
  int Hits = 0;
  for (int i = 0; i < 300; ++i) {
    Ray.Set({U(R), -20 + U(R) * 0.1f, U(R)}, RigidVecNormalize({U(R) * 0.02f, 1, U(R) * 0.02f}), 100);
    if (i % 3 == 0) Ray.Dir = -Ray.Dir;  // from behind: back faces are never hit
    TRigidRaycastResult Res;
    const float T = M.Raycast(Pos, Rot, Ray, &Res);
    float Best = -1;
    // Tri is a copy, so transforming it leaves the mesh unchanged; the smallest non-negative t is
    // the expected hit.
    for (TRigidTriangle Tri : M.Triangles) {
      Tri.Transform(Pos, Rot);
      const float t = Tri.Raycast(Ray);
      if (t >= 0 && (Best < 0 || t < Best)) Best = t;
    }
    if (Best < 0) {
      EXPECT_EQ(T, -1.0f);
      EXPECT_FALSE(Res.Hit);
    } else {
      ++Hits;
      EXPECT_NEAR(T, Best, 1e-4f);
      EXPECT_TRUE(Res.Hit);
    }
  }
  // More than 100 hits keeps the comparison from passing on misses alone.
  EXPECT_GT(Hits, 100);
}

}  // namespace
}  // namespace vantrel
