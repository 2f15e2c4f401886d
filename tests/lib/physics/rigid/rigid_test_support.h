// Small builders shared by the physics tests: scenes with a fixed step, bodies with one
// collider, and a height-map mesh.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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

}  // namespace vantrel::testing
