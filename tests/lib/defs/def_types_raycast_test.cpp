#include <gtest/gtest.h>
#include <cmath>
#include <optional>
#include <random>
#include <vector>
#include "lib/defs/def_types.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

struct TSoup {
  std::vector<TPoint3D> Points;
  std::vector<uint32_t> Indices;
};

void Assign(TMeshDef& AMesh, const TSoup& ASoup) {
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, int(ASoup.Points.size()));
  for (size_t I = 0; I < ASoup.Points.size(); ++I) LVertices.SetVertices(int(I), ASoup.Points[I]);
  TIndexBuffer LIndices(int(ASoup.Indices.size()), TIndexFormat::UInt32);
  for (size_t I = 0; I < ASoup.Indices.size(); ++I) LIndices.SetIndices(int(I), ASoup.Indices[I]);
  AMesh.SetVertices(&LVertices);
  AMesh.SetIndices(&LIndices);
}

TPoint3D Cross(const TPoint3D& A, const TPoint3D& B) {
  return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
float Dot(const TPoint3D& A, const TPoint3D& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }

struct THit {
  TPoint3D Point;
  TPoint3D Normal;
};

// Brute force in double-free plain arithmetic: every triangle (corners of index 3t+2,
// 3t+1, 3t) whose front side faces the ray; the nearest crossing wins. ANearEdge reports
// rays that pass so close to an edge that rounding may decide either way.
std::optional<THit> Reference(const std::vector<TPoint3D>& P, const std::vector<uint32_t>& AIdx, const TPoint3D& O,
                              const TPoint3D& D, bool& ANearEdge) {
  std::optional<THit> LBest;
  float LBestT = 1e30f;
  ANearEdge = false;
  for (size_t T = 0; T + 2 < AIdx.size(); T += 3) {
    const TPoint3D A = P[AIdx[T + 2]], B = P[AIdx[T + 1]], C = P[AIdx[T]];
    const TPoint3D N = Cross(B - A, C - A);
    const float Den = Dot(D, N);
    if (Den >= 0) continue;  // back side or parallel
    const float Dist = Dot(A - O, N) / Den;
    if (Dist < 0) continue;
    const TPoint3D X = O + D * Dist;
    const float Area = Dot(N, N);
    const float U = Dot(Cross(B - X, C - X), N) / Area, V = Dot(Cross(C - X, A - X), N) / Area;
    const float W = 1 - U - V;
    const float LMin = std::min({U, V, W});
    if (std::fabs(LMin) < 1e-3f) ANearEdge = true;
    if (LMin < 0 || Dist >= LBestT) continue;
    LBestT = Dist;
    LBest = THit{X, N.Normalize()};
  }
  return LBest;
}

void ExpectNear(const TPoint3D& A, const TPoint3D& B, float AEps) {
  EXPECT_NEAR(A.X, B.X, AEps);
  EXPECT_NEAR(A.Y, B.Y, AEps);
  EXPECT_NEAR(A.Z, B.Z, AEps);
}

TSoup RandomSoup(std::mt19937& AGen, int ATriangles) {
  std::uniform_real_distribution<float> LCoord(-1, 1);
  TSoup LSoup;
  for (int I = 0; I < 3 * ATriangles; ++I) {
    LSoup.Points.push_back({LCoord(AGen), LCoord(AGen), LCoord(AGen)});
    LSoup.Indices.push_back(uint32_t(I));
  }
  return LSoup;
}

// Hits of the linear scan and of the hierarchy equal the brute force, also with a mesh
// matrix (ray into mesh space) and an absolute matrix applied to the answer.
TEST(MeshDefRayCast, HitsMatchBruteForceWithAndWithoutHierarchy) {
  std::mt19937 LGen(7);
  std::uniform_real_distribution<float> LCoord(-1, 1);
  TMeshDef LMesh;
  const TSoup LSoup = RandomSoup(LGen, 24);
  Assign(LMesh, LSoup);
  const TMatrix3D LMeshMatrix = TMatrix3D::CreateScaling(TPoint3D(2, 2, 2)) * TMatrix3D::CreateTranslation(TPoint3D(3, -1, 0.5f));
  const TMatrix3D LAbsolute = TMatrix3D::CreateRotationZ(0.7f) * TMatrix3D::CreateTranslation(TPoint3D(0, 0, 4));
  std::vector<TPoint3D> LWorld;
  for (const TPoint3D& P : LSoup.Points) LWorld.push_back(P * LMeshMatrix);
  int LHits = 0, LMisses = 0;
  for (bool LWithBVH : {false, true}) {
    if (LWithBVH) {
      LMesh.AcquireBVH();
      ASSERT_NE(LMesh.BVH(), nullptr);
    }
    for (int R = 0; R < 300; ++R) {
      TPoint3D LFrom{LCoord(LGen), LCoord(LGen), LCoord(LGen)};
      LFrom = LFrom.Normalize() * 12 + TPoint3D(3, -1, 0.5f);
      const TPoint3D LTo = TPoint3D(LCoord(LGen), LCoord(LGen), LCoord(LGen)) * 2.5f + TPoint3D(3, -1, 0.5f);
      const TPoint3D LDir = (LTo - LFrom).Normalize();
      bool LNearEdge = false;
      const std::optional<THit> LExpected = Reference(LWorld, LSoup.Indices, LFrom, LDir, LNearEdge);
      if (LNearEdge) continue;
      TPoint3D LPoint{9, 9, 9}, LNormal{9, 9, 9};
      const bool LHit = LMesh.RayCastIntersect(LFrom, LDir, LMeshMatrix, TMatrix3D::Identity, LPoint, LNormal);
      ASSERT_EQ(LHit, LExpected.has_value()) << "ray " << R << (LWithBVH ? " with" : " without") << " hierarchy";
      if (!LExpected) {
        ++LMisses;
        continue;
      }
      ++LHits;
      ExpectNear(LPoint, LExpected->Point, 2e-3f);
      ExpectNear(LNormal, LExpected->Normal, 1e-3f);
      // The answer goes on through the absolute matrix: point with, normal without translation.
      TPoint3D LAbsPoint, LAbsNormal;
      ASSERT_TRUE(LMesh.RayCastIntersect(LFrom, LDir, LMeshMatrix, LAbsolute, LAbsPoint, LAbsNormal));
      ExpectNear(LAbsPoint, LExpected->Point * LAbsolute, 2e-3f);
      const TVector3D N = TVector3D(LExpected->Normal, 0) * LAbsolute;
      ExpectNear(LAbsNormal, TPoint3D(N.X, N.Y, N.Z), 1e-3f);
    }
  }
  EXPECT_GT(LHits, 50);
  EXPECT_GT(LMisses, 50);
}

// Two parallel quads facing -z: a ray along +z takes the nearer one; a ray from the
// back side and a ray beside the quads miss.
TSoup TwoQuads(float AZ) {
  TSoup LSoup;
  for (float Z : {AZ, AZ + 1}) {
    const uint32_t B = uint32_t(LSoup.Points.size());
    LSoup.Points.insert(LSoup.Points.end(), {{-1, -1, Z}, {1, -1, Z}, {1, 1, Z}, {-1, 1, Z}});
    LSoup.Indices.insert(LSoup.Indices.end(), {B, B + 1, B + 2, B, B + 2, B + 3});
  }
  return LSoup;
}

TEST(MeshDefRayCast, NearerHitMissesAndRebuildAfterGeometryChange) {
  TMeshDef LMesh;
  Assign(LMesh, TwoQuads(0));
  auto* LChild = new TMeshDef(&LMesh);
  LMesh.AddMesh(LChild);
  Assign(*LChild, TwoQuads(5));
  struct TCase {
    TPoint3D From, Dir;
    bool Hit;
    float Z;
  };
  const TCase LCases[] = {
      {{0.3f, 0.2f, -5}, {0, 0, 1}, true, 0},    // nearer of two quads
      {{0.3f, 0.2f, 5}, {0, 0, -1}, false, 0},   // back sides only
      {{3, 0, -5}, {0, 0, 1}, false, 0},         // beside the mesh
      {{0.3f, 0.2f, -5}, {0, 0, -1}, false, 0},  // mesh behind the start
  };
  const auto Check = [&](float AOffset) {
    for (const TCase& C : LCases) {
      TPoint3D LPoint{9, 9, 9}, LNormal{9, 9, 9};
      const TPoint3D LFrom = C.From + TPoint3D(0, 0, C.Dir.Z > 0 ? 0 : AOffset);
      EXPECT_EQ(LMesh.RayCastIntersect(LFrom, C.Dir, TMatrix3D::Identity, TMatrix3D::Identity, LPoint, LNormal), C.Hit);
      if (C.Hit) {
        ExpectNear(LPoint, {C.From.X, C.From.Y, C.Z + AOffset}, 1e-5f);
        ExpectNear(LNormal, {0, 0, -1}, 1e-5f);
      } else {
        ExpectNear(LPoint, {}, 0);
        ExpectNear(LNormal, {}, 0);
      }
    }
  };
  Check(0);
  LMesh.AcquireBVH();
  ASSERT_NE(LMesh.BVH(), nullptr);
  ASSERT_NE(LChild->BVH(), nullptr);  // sub-meshes get their own
  const TBVHGeometry* LFirst = LMesh.BVH();
  LMesh.AcquireBVH();
  EXPECT_EQ(LMesh.BVH(), LFirst);  // held hierarchies are kept
  Check(0);
  // Replacing the vertices drops the stale hierarchy; the cast sees the new geometry.
  Assign(LMesh, TwoQuads(2));
  EXPECT_EQ(LMesh.BVH(), nullptr);
  Check(2);
  // A change in place is picked up by UpdateBVH.
  LMesh.AcquireBVH();
  TVertexBuffer* LBuffer = LMesh.GetVertexSource();
  for (int I = 0; I < LBuffer->Length(); ++I) LBuffer->SetVertices(I, LBuffer->Vertices(I) + TPoint3D(0, 0, 1));
  LMesh.BoundingBoxChanged();
  LMesh.UpdateBVH();
  Check(3);
  LMesh.ReleaseBVH();
  EXPECT_EQ(LMesh.BVH(), nullptr);
  EXPECT_EQ(LChild->BVH(), nullptr);
}

// A tree as deep as the readers take gets and drops its hierarchies on a small stack:
// no walk of it recurses level by level.
TEST(MeshDefRayCast, DeepTreesAcquireAndReleaseTheirHierarchies) {
  TMeshDef LRoot;
  TMeshDef* LDeepest = &LRoot;
  for (int I = 0; I < 4990; ++I) {
    auto* LMesh = new TMeshDef(LDeepest);
    LDeepest->AddMesh(LMesh);
    LDeepest = LMesh;
  }
  Assign(*LDeepest, TwoQuads(0));
  testing::RunOnSmallStack([&] {
    LRoot.AcquireBVH();
    EXPECT_NE(LRoot.BVH(), nullptr);
    EXPECT_NE(LDeepest->BVH(), nullptr);
    LRoot.ReleaseBVH();
    EXPECT_EQ(LRoot.BVH(), nullptr);
    EXPECT_EQ(LDeepest->BVH(), nullptr);
  });
}

// Meshes that can't be hit: no indices, no vertices, zero-area triangles.
TEST(MeshDefRayCast, EmptyAndDegenerateMeshesMiss) {
  TSoup LFlat;  // collinear corners and a repeated corner
  LFlat.Points = {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  LFlat.Indices = {0, 1, 2, 3, 3, 1};
  for (bool LWithBVH : {false, true}) {
    TMeshDef LNoIndices, LEmpty, LDegenerate;
    LNoIndices.AddVertices({TVertexData()}, 0, 1);
    Assign(LDegenerate, LFlat);
    for (TMeshDef* LMesh : {&LNoIndices, &LEmpty, &LDegenerate}) {
      if (LWithBVH) LMesh->AcquireBVH();
      for (const TPoint3D& LDir : {TPoint3D(0, 0, 1), TPoint3D(0, 0, -1), TPoint3D(0, 1, 0)}) {
        TPoint3D LPoint{9, 9, 9}, LNormal{9, 9, 9};
        EXPECT_FALSE(LMesh->RayCastIntersect(TPoint3D(0, 0, 0) - LDir * 3, LDir, TMatrix3D::Identity,
                                             TMatrix3D::Identity, LPoint, LNormal));
        ExpectNear(LPoint, {}, 0);
        ExpectNear(LNormal, {}, 0);
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
