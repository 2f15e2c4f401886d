// Small builders shared by the physics tests: scenes with a fixed step, bodies with one
// collider, and a height-map mesh.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <unordered_set>

#include "lib/physics/rigid/collider_box.h"
#include "lib/physics/rigid/collider_capsule.h"
#include "lib/physics/rigid/collider_sphere.h"
#include "lib/physics/rigid/collider_terrain.h"
#include "lib/physics/rigid/scene.h"

namespace vantrel::testing {

// Each coordinate of A within ATol of B's.
inline void ExpectVec(const TRigidVec3& A, const TRigidVec3& B, float ATol = 1e-5f) {
  EXPECT_NEAR(A.X, B.X, ATol);
  EXPECT_NEAR(A.Y, B.Y, ATol);
  EXPECT_NEAR(A.Z, B.Z, ATol);
}

// Gravity points along +Y, as in the engine's screen-space world.
inline std::unique_ptr<TRigidScene> MakeScene(float ADt = 1.0f / 60.0f, int AIterations = 10) {
  auto S = std::make_unique<TRigidScene>(ADt, TRigidVec3(0, 9.81f, 0), false, AIterations);
  S->SetFixedDeltaTime(ADt);
  S->SetBounds({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  S->SetActive(true);
  return S;
}

inline TRigidBody* AddBody(TRigidScene& S, TRigidBodyType AType, const TRigidVec3& APos) {
  TRigidBodyDef D;
  D.BodyType = AType;
  D.Position = APos;
  return S.CreateBody(D);
}

inline TRigidBoxCollider* AddBox(TRigidBody* B, const TRigidVec3& AHalf, float ADensity = 1.0f) {
  TRigidBoxColliderDef D;
  D.Set(TRigidTransform::Identity(), AHalf * 2.0f);
  D.SetDensity(ADensity);
  return B->AddCollider<TRigidBoxCollider>(D);
}

inline TRigidSphereCollider* AddSphere(TRigidBody* B, float ARadius, float ADensity = 1.0f) {
  TRigidSphereColliderDef D;
  D.Set(TRigidTransform::Identity(), ARadius);
  D.SetDensity(ADensity);
  return B->AddCollider<TRigidSphereCollider>(D);
}

inline TRigidCapsuleCollider* AddCapsule(TRigidBody* B, float ARadius, float AHeight, float ADensity = 1.0f) {
  TRigidCapsuleColliderDef D;
  D.Set(TRigidTransform::Identity(), ARadius, AHeight);
  D.SetDensity(ADensity);
  return B->AddCollider<TRigidCapsuleCollider>(D);
}

// The height of a level ground, for HeightMapMesh.
inline float FlatHeight(float, float) { return 0.0f; }

// A N x N height map with spacing ASpacing; the surface faces -Y ("up").
inline TRigidMeshData HeightMapMesh(int N, float ASpacing, float (*AHeight)(float, float)) {
  TRigidMeshData M;
  const float Half = (N - 1) * ASpacing * 0.5f;
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < N; ++x) {
      const float X = x * ASpacing - Half, Z = z * ASpacing - Half;
      M.Vertices.push_back({X, AHeight(X, Z), Z});
    }
  for (int z = 0; z + 1 < N; ++z)
    for (int x = 0; x + 1 < N; ++x) {
      const int i = z * N + x;
      // Stored reversed by the mesh, so these give faces whose normal points to -Y.
      for (int k : {i, i + N, i + 1, i + 1, i + N, i + N + 1}) M.Indices.push_back(k);
    }
  return M;
}

inline TRigidTerrainCollider* AddTerrain(TRigidBody* B, const TRigidMeshData& AMesh) {
  TRigidTerrainColliderDef D;
  D.Set(TRigidTransform::Identity(), TMatrix3D::Identity, AMesh);
  D.SetDensity(0.0f);
  return B->AddCollider<TRigidTerrainCollider>(D);
}

inline void Simulate(TRigidScene& S, float ASeconds) {
  const int Steps = static_cast<int>(std::lround(ASeconds / S.FixedDeltaTime()));
  for (int i = 0; i < Steps; ++i) S.Step();
}

// Every pair the manager lists joins two bodies the scene holds through their colliders
// and stands in both bodies' edge lists (the touching edges first), and every edge belongs
// to a listed pair: no pair names a freed body or collider, none is half removed. Reads
// no freed memory: a body or collider is looked for among those the scene holds.
inline void ExpectContactsWhole(TRigidScene& S) {
  std::unordered_set<const TRigidBody*> Bodies;
  std::unordered_set<const TRigidCollider*> Colliders;
  for (const TRigidBody* B = S.FirstBody(); B; B = B->GetNextBody()) {
    Bodies.insert(B);
    for (const TRigidCollider* C = B->GetFirstCollider(); C; C = C->Next()) Colliders.insert(C);
  }
  std::unordered_set<const TRigidContactConstraint*> Listed;
  for (const TRigidContactConstraint* C = S.GetContactManager().GetFirstContact(); C; C = C->Next) {
    ASSERT_TRUE(Listed.insert(C).second) << "a pair listed twice";
    ASSERT_TRUE(Bodies.count(C->BodyA) && Bodies.count(C->BodyB)) << "a pair names a body the scene no longer holds";
    ASSERT_TRUE(Colliders.count(C->A) && Colliders.count(C->B)) << "a pair names a collider no body holds";
    EXPECT_TRUE(C->A->Body() == C->BodyA && C->B->Body() == C->BodyB);
  }
  EXPECT_EQ(static_cast<int>(Listed.size()), S.GetContactManager().ContactCount());
  size_t Edges = 0;
  for (const TRigidBody* B : Bodies) {
    int Index = 0;
    for (const TRigidContactEdge* E = B->GetFirstContactEdge(); E; E = E->Next, ++Index, ++Edges) {
      const TRigidContactConstraint* C = E->Constraint;
      ASSERT_TRUE(Listed.count(C)) << "an edge of a pair the manager no longer lists";
      EXPECT_TRUE((E == &C->EdgeA && C->BodyA == B) || (E == &C->EdgeB && C->BodyB == B));
      EXPECT_EQ(C->HasFlag(ccColliding), Index < B->TouchingEdges()) << "the touching edges lead";
    }
  }
  EXPECT_EQ(Edges, 2 * Listed.size()) << "a listed pair missing from its bodies' edges";
}

}  // namespace vantrel::testing
