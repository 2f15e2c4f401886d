// Narrow phase: the manifold of every shape pair, the worked examples, and properties
// over random and degenerate configurations (signed separations, normals from A to B,
// no NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>

#include "lib/physics/rigid/collide.h"
#include "rigid_test_support.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;
using testing::Pi;
constexpr float S2 = 0.70710678f;

constexpr float ContactTolerance = 1e-4f;

TRigidManifold Collide(const TRigidCollider& A, const TRigidCollider& B) {
  TRigidManifold M;
  M.SetPair(&A, &B);
  TRigidCollider::Solve(M, A, B);
  return M;
}

// One body per shape kind, moved around by the tests. The mesh is a flat patch at y = 0
// whose faces look to -Y.
class RigidCollide : public ::testing::Test {
 protected:
  void SetUp() override {
    Scene = MakeScene();
    for (int k = 0; k < 4; ++k) {
      Bodies[k] = AddBody(*Scene, eDynamicBody, {0, 0, 0});
      Bodies[k + 4] = AddBody(*Scene, eDynamicBody, {0, 0, 0});
    }
    Shapes[0] = AddBox(Bodies[0], {0.5f, 0.5f, 0.5f});
    Shapes[4] = AddBox(Bodies[4], {0.5f, 0.5f, 0.5f});
    Shapes[1] = AddSphere(Bodies[1], 0.5f);
    Shapes[5] = AddSphere(Bodies[5], 0.5f);
    Shapes[2] = AddCapsule(Bodies[2], 0.4f, 1.0f);
    Shapes[6] = AddCapsule(Bodies[6], 0.4f, 1.0f);
    Shapes[3] = AddTerrain(Bodies[3], HeightMapMesh(9, 1.0f, FlatHeight));
    Shapes[7] = AddTerrain(Bodies[7], HeightMapMesh(9, 1.0f, FlatHeight));
  }
  void Place(int I, const TRigidVec3& P, const TRigidVec3& AAxis = {0, 1, 0}, float AAngle = 0.0f) {
    Bodies[I]->SetTransform(P, AAxis, AAngle);
  }
  std::unique_ptr<TRigidScene> Scene;
  TRigidBody* Bodies[8];
  TRigidCollider* Shapes[8];
};

TEST_F(RigidCollide, BoxOnBoxFaceContact) {
  Place(0, {0, 0, 0});
  Place(4, {0, 0.99f, 0});
  TRigidManifold M = Collide(*Shapes[0], *Shapes[4]);
  ASSERT_EQ(M.ContactCount, 4);
  ExpectVec(M.Normal, {0, 1, 0}, ContactTolerance);
  std::set<int32_t> Keys;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(M.Contacts[i].Penetration, -0.01f, 1e-5f);
    EXPECT_NEAR(M.Contacts[i].Position.Y, 0.49f, 1e-5f);
    EXPECT_NEAR(std::fabs(M.Contacts[i].Position.X), 0.5f, 1e-5f);
    Keys.insert(M.Contacts[i].FeaturePair.Key);
  }
  EXPECT_EQ(Keys.size(), 4u) << "every corner keyed apart";
  // A above B: A's face still wins, the normal still points from A to B.
  M = Collide(*Shapes[4], *Shapes[0]);
  ASSERT_EQ(M.ContactCount, 4);
  ExpectVec(M.Normal, {0, -1, 0}, ContactTolerance);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(M.Contacts[i].Position.Y, 0.5f, 1e-5f);
}

TEST_F(RigidCollide, TurnedBoxIsClippedToAnOctagon) {
  Bodies[4]->RemoveAllColliders();
  AddBox(Bodies[4], {0.25f, 0.25f, 0.25f});
  Bodies[0]->RemoveAllColliders();
  AddBox(Bodies[0], {0.3f, 0.3f, 0.3f});
  Place(0, {0, 0, 0});
  Place(4, {0, 0.549f, 0}, {0, 1, 0}, Pi / 4);
  const TRigidManifold M = Collide(*Bodies[0]->GetFirstCollider(), *Bodies[4]->GetFirstCollider());
  ASSERT_EQ(M.ContactCount, 8);
  ExpectVec(M.Normal, {0, 1, 0}, ContactTolerance);
  int Clipped = 0;
  for (int i = 0; i < 8; ++i) {
    const TRigidFeaturePair F = M.Contacts[i].FeaturePair;
    EXPECT_LE(std::fabs(M.Contacts[i].Position.X), 0.3f + 1e-5f);
    EXPECT_LE(std::fabs(M.Contacts[i].Position.Z), 0.3f + 1e-5f);
    EXPECT_NEAR(M.Contacts[i].Penetration, -0.001f, 1e-5f);
    if ((F.inR <= 3 && F.inI == 0) || (F.outR <= 3 && F.outI == 0)) ++Clipped;
  }
  EXPECT_EQ(Clipped, 8);
}

TEST_F(RigidCollide, CrossedEdgesGiveOneEdgeContact) {
  Place(0, {0, 0, 0}, {0, 0, 1}, Pi / 4);
  Place(4, {0, 2 * S2 - 0.01f, 0}, {1, 0, 0}, Pi / 4);
  const TRigidManifold M = Collide(*Shapes[0], *Shapes[4]);
  ASSERT_EQ(M.ContactCount, 1);
  EXPECT_GE(M.Contacts[0].FeaturePair.Key, 6);
  EXPECT_LE(M.Contacts[0].FeaturePair.Key, 14);
  ExpectVec(M.Normal, {0, 1, 0}, ContactTolerance);
  EXPECT_NEAR(M.Contacts[0].Penetration, -0.01f, 1e-4f);
  ExpectVec(M.Contacts[0].Position, {0, S2 - 0.005f, 0}, 1e-3f);
}

TEST_F(RigidCollide, SphereExamples) {
  Bodies[1]->RemoveAllColliders();
  Bodies[5]->RemoveAllColliders();
  AddSphere(Bodies[1], 1.0f);
  AddSphere(Bodies[5], 1.0f);
  const TRigidCollider& A = *Bodies[1]->GetFirstCollider();
  const TRigidCollider& B = *Bodies[5]->GetFirstCollider();
  struct Case {
    float Distance;
    int Count;
    float Separation;
  } Cases[] = {{1.5f, 1, -0.5f}, {2.0f, 1, 0.0f}, {2.01f, 1, 0.01f}, {2.5f, 0, 0.0f}};
  for (const auto& C : Cases) {
    Place(1, {0, 0, 0});
    Place(5, {C.Distance, 0, 0});
    const TRigidManifold M = Collide(A, B);
    ASSERT_EQ(M.ContactCount, C.Count) << C.Distance;
    if (!C.Count) continue;
    ExpectVec(M.Normal, {1, 0, 0}, ContactTolerance);
    EXPECT_NEAR(M.Contacts[0].Penetration, C.Separation, 1e-5f);
    // In the middle of the overlap: 0.75 from A's centre at 1.5 apart.
    EXPECT_NEAR(M.Contacts[0].Position.X, 1.0f + C.Separation * 0.5f, 1e-5f);
  }
  // Different slops shift the point along the normal by their difference.
  Place(5, {1.5f, 0, 0});
  Bodies[1]->SetSlop(0.5f);
  EXPECT_NEAR(Collide(A, B).Contacts[0].Position.X, 0.75f + 0.5f, 1e-5f);
  Bodies[5]->SetSlop(0.5f);
  EXPECT_NEAR(Collide(A, B).Contacts[0].Position.X, 0.75f, 1e-5f);
}

TEST_F(RigidCollide, ShapesWithinTheContactMarginKeepTheirPoints) {
  // Up to RigidContactMargin apart, a pair keeps its points with a positive separation
  // (what the solver lets it close); farther apart it has none.
  struct Case {
    int A, B;
    float Gap;
    int Count;
  } Cases[] = {{0, 4, 0.01f, 4}, {0, 4, 0.03f, 0}, {0, 1, 0.01f, 1}, {0, 1, 0.03f, 0},
               {1, 3, 0.01f, 1}, {1, 3, 0.03f, 0}, {2, 3, 0.01f, 1}, {2, 3, 0.03f, 0}};
  const float Reach[4] = {0.5f, 0.5f, 0.9f, 0.0f};  // how far each shape reaches down from its centre
  for (const Case& C : Cases) {
    // A above B (larger Y is lower), over the middle of a mesh triangle.
    Place(C.B, {0, 0, 0});
    const float BTop = C.B == 3 ? 0.0f : -0.5f;
    Place(C.A, {0.3f, BTop - C.Gap - Reach[C.A], 0.2f});
    const TRigidManifold M = Collide(*Shapes[C.A], *Shapes[C.B]);
    ASSERT_EQ(M.ContactCount, C.Count) << C.A << " on " << C.B << ", " << C.Gap << " apart";
    for (int i = 0; i < M.ContactCount; ++i)
      EXPECT_NEAR(M.Contacts[i].Penetration, C.Gap, 1e-4f) << C.A << " on " << C.B;
  }
}

TEST_F(RigidCollide, UnlikePairsAnswerWithOppositeNormals) {
  Place(1, {0, 0, 0});
  Place(2, {0.7f, 0.2f, 0});
  Place(0, {0, -0.8f, 0.2f});
  for (auto [a, b] : {std::pair{1, 2}, std::pair{0, 2}, std::pair{0, 1}}) {
    const TRigidManifold AB = Collide(*Shapes[a], *Shapes[b]);
    const TRigidManifold BA = Collide(*Shapes[b], *Shapes[a]);
    ASSERT_GT(AB.ContactCount, 0) << a << b;
    ASSERT_GT(BA.ContactCount, 0) << a << b;
    ExpectVec(AB.Normal, -BA.Normal, ContactTolerance);
  }
}

TEST_F(RigidCollide, SphereOnManyTrianglesKeepsAtMost96Points) {
  // A big sphere sunk into a dense bowl that follows its curvature lies over far more than
  // 96 faces at once.
  Bodies[3]->RemoveAllColliders();
  AddTerrain(Bodies[3], HeightMapMesh(41, 0.1f, [](float X, float Z) { return -(X * X + Z * Z) / 2; }));
  Bodies[1]->RemoveAllColliders();
  AddSphere(Bodies[1], 1.0f);
  Place(3, {0, 0, 0});
  Place(1, {0, -0.9f, 0});
  const TRigidManifold M = Collide(*Bodies[1]->GetFirstCollider(), *Bodies[3]->GetFirstCollider());
  EXPECT_EQ(M.ContactCount, RigidMaxContacts);
  ExpectVec(M.Normal, {0, 1, 0}, 2e-2f);  // from the sphere towards the mesh
  // The deepest points were kept: the one under the centre is among them.
  float Deepest = 1;
  for (int i = 0; i < M.ContactCount; ++i) Deepest = std::min(Deepest, M.Contacts[i].Penetration);
  EXPECT_NEAR(Deepest, -0.1f, 5e-3f);
}

TEST_F(RigidCollide, SphereSunkIntoAFlatPatchIsPushedStraightOut) {
  // Sunk 0.4 beside a vertex of the patch (as a fast fall leaves it after one step): the
  // neighbouring triangles' edges lie in the face it is over and add no slanted normal.
  for (const TRigidVec3& P : {TRigidVec3(0.1f, -0.1f, 0.05f), TRigidVec3(0.02f, -0.3f, 0.4f), TRigidVec3(0, -0.2f, 0)}) {
    Place(1, P);
    const TRigidManifold M = Collide(*Shapes[1], *Shapes[3]);
    ASSERT_GT(M.ContactCount, 0);
    for (int i = 0; i < M.ContactCount; ++i) ExpectVec(M.Contacts[i].Normal, {0, 1, 0}, ContactTolerance);
    ExpectVec(M.Normal, {0, 1, 0}, ContactTolerance);
  }
  // A real edge (a step up) still pushes across it.
  Bodies[3]->RemoveAllColliders();
  AddTerrain(Bodies[3], HeightMapMesh(9, 1.0f, [](float X, float) { return X > 0.5f ? -1.0f : 0.0f; }));
  Place(1, {0.2f, -0.45f, 0.1f});
  const TRigidManifold M = Collide(*Shapes[1], *Bodies[3]->GetFirstCollider());
  bool Sideways = false;
  for (int i = 0; i < M.ContactCount; ++i) Sideways = Sideways || M.Contacts[i].Normal.X > 0.1f;
  EXPECT_TRUE(Sideways);
}

TEST_F(RigidCollide, CapsuleUprightOnAMesh) {
  Place(3, {0, 0, 0});
  // Standing on the patch (faces look to -Y), 0.05 deep.
  Place(2, {0.3f, -0.9f + 0.05f, 0.2f});
  const TRigidManifold M = Collide(*Shapes[3], *Shapes[2]);
  ASSERT_GT(M.ContactCount, 0);
  ExpectVec(M.Normal, {0, -1, 0}, ContactTolerance);  // from the mesh to the capsule
  // The triangles under the axis hold it 0.05 deep at the foot of the axis; triangles
  // beside them within the contact margin add points that do not touch yet.
  int Touching = 0;
  for (int i = 0; i < M.ContactCount; ++i) {
    const TRigidContact& C = M.Contacts[i];
    if (C.Penetration > 0.0f) {
      EXPECT_LE(C.Penetration, RigidContactMargin);
      continue;
    }
    ++Touching;
    EXPECT_NEAR(C.Penetration, -0.05f, 1e-4f);
    ExpectVec(C.Position, {0.3f, 0, 0.2f}, 1e-4f);
  }
  EXPECT_GT(Touching, 0);
}

// Minimum separation of the pair (a, b), or +inf without contact.
float MinSeparation(const TRigidManifold& M) {
  float S = INFINITY;
  for (int i = 0; i < M.ContactCount; ++i) S = std::min(S, M.Contacts[i].Penetration);
  return S;
}

TEST_F(RigidCollide, NormalsPointFromAToB) {
  std::mt19937 R(77);
  std::uniform_real_distribution<float> U(-1, 1), A(-Pi, Pi);
  int Overlaps = 0;
  for (int i = 0; i < 4000; ++i) {
    const int a = static_cast<int>(R() % 4), b = 4 + static_cast<int>(R() % 4);
    if (a == 3 && b == 7) continue;  // two meshes: no "side" to compare with
    const bool MeshA = a == 3, MeshB = b == 7;
    // Meshes stay flat at y = 0 (faces looking to -Y); convex shapes go above them or
    // near each other.
    auto RandomPlace = [&](int I, bool IsMesh) {
      if (IsMesh) Place(I, {0, 0, 0});
      else Place(I, {U(R) * 0.6f, MeshA || MeshB ? -0.45f + U(R) * 0.25f : U(R) * 0.6f, U(R) * 0.6f},
                 RigidVecNormalize({U(R), U(R), U(R) + 0.01f}), A(R));
    };
    RandomPlace(a, MeshA);
    RandomPlace(b, MeshB);
    const TRigidManifold M = Collide(*Shapes[a], *Shapes[b]);
    if (M.ContactCount == 0) continue;
    const TRigidVec3 N = M.Normal;
    ASSERT_TRUE(RigidVecIsFinite(N));
    EXPECT_NEAR(RigidVecLength(N), 1.0f, 1e-3f);
    Overlaps += MinSeparation(M) < -0.02f;
    if (MeshA) {
      EXPECT_LT(N.Y, 0.0f) << "pair " << a << "," << b << " case " << i;
    } else if (MeshB) {
      EXPECT_GT(N.Y, 0.0f) << "pair " << a << "," << b << " case " << i;
    } else {
      EXPECT_GE(RigidVecDot(N, Bodies[b]->WorldCenter() - Bodies[a]->WorldCenter()), -1e-4f)
          << "pair " << a << "," << b << " case " << i;
    }
    // For single-normal pairs, moving B along the normal never deepens the contact.
    if (a != 2 && b != 6 && !MeshA && !MeshB) {
      const float Sep = MinSeparation(M);
      Bodies[b]->SetTransform(Bodies[b]->WorldCenter() + N * 0.02f);
      EXPECT_GE(MinSeparation(Collide(*Shapes[a], *Shapes[b])), Sep - 1e-4f) << "pair " << a << "," << b << " case " << i;
    }
  }
  EXPECT_GT(Overlaps, 1000);
}

TEST_F(RigidCollide, DeepOverlapsOfEveryPairAreNegative) {
  // Each shape pushed halfway into the other, for every ordered pair of kinds.
  for (int a = 0; a < 4; ++a)
    for (int b = 4; b < 8; ++b) {
      if (a == 3 && b == 7) continue;
      Place(a, {0, a == 3 ? 0.0f : -0.25f, 0});
      Place(b, {0.05f, b == 7 ? 0.0f : -0.25f, 0.02f});
      const TRigidManifold M = Collide(*Shapes[a], *Shapes[b]);
      ASSERT_GT(M.ContactCount, 0) << a << "," << b;
      EXPECT_LT(MinSeparation(M), -0.1f) << a << "," << b;
    }
}

TEST_F(RigidCollide, DegenerateConfigurationsNeverYieldNaN) {
  // Zero sizes, coincident centres, parallel axes, capsules lying on faces, zero-length
  // capsules, right angles: every pair routine, 200,000 configurations.
  std::mt19937 R(123);
  std::uniform_real_distribution<float> U(-1, 1);
  const float Angles[] = {0, Pi / 2, Pi, Pi / 4, 1e-7f};
  const TRigidVec3 Axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {S2, S2, 0}};
  const float Sizes[] = {0, 1e-7f, 0.5f, 1e-3f};
  auto Reshape = [&](int I) {
    const float Size = Sizes[R() % 4];
    TRigidCollider* C = Shapes[I];
    switch (I % 4) {
      case 0: C->SetE({Size, Sizes[R() % 4], Size}); break;
      case 1: static_cast<TRigidSphereCollider*>(C)->SetRadius(Size); break;
      case 2:
        static_cast<TRigidCapsuleCollider*>(C)->SetRadius(Size);
        static_cast<TRigidCapsuleCollider*>(C)->SetHeight(Sizes[R() % 4]);
        break;
      default: break;
    }
  };
  int Contacts = 0;
  for (int i = 0; i < 200000; ++i) {
    const int a = static_cast<int>(R() % 4), b = 4 + static_cast<int>(R() % 4);
    Reshape(a);
    Reshape(b);
    const bool Coincident = R() % 2;
    const TRigidVec3 PA = a == 3 ? TRigidVec3() : TRigidVec3(U(R) * 0.2f, U(R) * 0.2f, U(R) * 0.2f);
    const TRigidVec3 PB = Coincident ? PA : PA + TRigidVec3(U(R), U(R), U(R)) * 0.3f;
    Place(a, PA, Axes[R() % 4], Angles[R() % 5]);
    Place(b, b == 7 ? TRigidVec3() : PB, Axes[R() % 4], Angles[R() % 5]);
    const TRigidManifold M = Collide(*Shapes[a], *Shapes[b]);
    Contacts += M.ContactCount > 0;
    ASSERT_TRUE(RigidVecIsFinite(M.Normal)) << a << "," << b << " case " << i;
    for (int k = 0; k < M.ContactCount; ++k) {
      ASSERT_TRUE(RigidVecIsFinite(M.Contacts[k].Position)) << a << "," << b << " case " << i;
      ASSERT_TRUE(RigidVecIsFinite(M.Contacts[k].Normal)) << a << "," << b << " case " << i;
      ASSERT_TRUE(std::isfinite(M.Contacts[k].Penetration)) << a << "," << b << " case " << i;
    }
  }
  EXPECT_GT(Contacts, 50000);
}

}  // namespace
}  // namespace vantrel
