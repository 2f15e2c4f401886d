// Collider shapes: mass, bounds, point tests and ray casts, against closed forms and
// brute-force references.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "lib/physics/rigid/collider_particle.h"
#include "rigid_test_support.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;
using testing::Pi;

void ExpectMat(const TRigidMat3& A, const TRigidMat3& B, float ATol) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(A.GetRow(r)[c], B.GetRow(r)[c], ATol) << r << "," << c;
}

TEST(RigidCollider, DefinitionDefaults) {
  TRigidBoxColliderDef D;
  EXPECT_FLOAT_EQ(D.Friction(), 0.4f);
  EXPECT_FLOAT_EQ(D.Restitution(), 0.2f);
  EXPECT_FLOAT_EQ(D.Density(), 1.0f);
  EXPECT_FALSE(D.Sensor());
  // An unset placement is the identity, not a zero rotation that would zero the inertia.
  EXPECT_EQ(D.TX().Rotation, TRigidMat3::Identity());
  D.Set(TRigidTransform::Identity(), {2, 4, 6});
  EXPECT_EQ(D.E(), TRigidVec3(1, 2, 3));
}

TEST(RigidCollider, MassOfShapesIsTheirBox) {
  struct Case {
    const char* Name;
    TRigidVec3 E;
    TRigidVec3 Pos;
    float Mass;
    TRigidMat3 Inertia;
  } Cases[] = {
      {"box at origin", {1, 2, 3}, {0, 0, 0}, 48, RigidMatDiagonal(208, 160, 80)},
      {"box shifted", {1, 2, 3}, {0, 10, 0}, 48, RigidMatDiagonal(208 + 4800, 160, 80 + 4800)},
      {"sphere r=0.5", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 1, RigidMatDiagonal(1.0f / 6.0f)},
  };
  for (const auto& C : Cases) {
    TRigidBoxCollider B;
    B.SetE(C.E);
    B.SetDensity(1.0f);
    B.SetLocal({C.Pos, TRigidMat3::Identity()});
    TRigidMassData MD;
    B.ComputeMass(MD);
    EXPECT_FLOAT_EQ(MD.Mass, C.Mass) << C.Name;
    EXPECT_EQ(MD.Center, C.Pos) << C.Name;
    ExpectMat(MD.Inertia, C.Inertia, 1e-3f);
  }
  // A capsule of radius r and height h weighs 8 r (h/2 + r) r rho.
  auto S = MakeScene();
  TRigidBody* Body = AddBody(*S, eDynamicBody, {0, 0, 0});
  AddCapsule(Body, 0.5f, 2.0f, 2.0f);
  EXPECT_FLOAT_EQ(Body->Mass(), 8 * 0.5f * 1.5f * 0.5f * 2.0f);
}

TEST(RigidCollider, BodyMassData) {
  auto S = MakeScene();
  // Zero density: inverse mass 1 and no rotational response.
  TRigidBody* Light = AddBody(*S, eDynamicBody, {0, 0, 0});
  AddBox(Light, {1, 1, 1}, 0.0f);
  EXPECT_EQ(Light->InvMass(), 1.0f);
  EXPECT_EQ(Light->InvInertiaModel(), TRigidMat3());
  // Two boxes: the centre of mass between them, inertia about it.
  TRigidBody* Pair = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidBoxColliderDef D;
  D.Set({{-1, 0, 0}, TRigidMat3::Identity()}, {1, 1, 1});
  Pair->AddCollider<TRigidBoxCollider>(D);
  D.Set({{2, 0, 0}, TRigidMat3::Identity()}, {1, 1, 1});
  D.SetDensity(2.0f);
  TRigidCollider* Second = Pair->AddCollider<TRigidBoxCollider>(D);
  EXPECT_FLOAT_EQ(Pair->Mass(), 3.0f);
  EXPECT_NEAR(Pair->LocalCenter().X, 1.0f, 1e-6f);
  // Iyy about the centre: each box 1/6 m plus m d^2.
  const float Iyy = 1.0f / 6 + 1 * 4 + 2.0f / 6 + 2 * 1;
  EXPECT_NEAR(1.0f / Pair->InvInertiaModel().ey.Y, Iyy, 1e-3f);
  Pair->RemoveCollider(Second);
  EXPECT_FLOAT_EQ(Pair->Mass(), 1.0f);
  EXPECT_NEAR(Pair->LocalCenter().X, -1.0f, 1e-6f);
  // Static and kinematic bodies have no mass.
  TRigidBody* Fixed = AddBody(*S, eKinematicBody, {0, 0, 0});
  AddBox(Fixed, {1, 1, 1});
  EXPECT_EQ(Fixed->Mass(), 0.0f);
  EXPECT_EQ(Fixed->InvMass(), 0.0f);
}

// Random shapes on random bodies: one of each convex kind.
struct TShapeCase {
  std::unique_ptr<TRigidCollider> Shape;
  TRigidTransform Tx;
};

TShapeCase RandomShape(std::mt19937& R, int AKind) {
  std::uniform_real_distribution<float> U(0.2f, 1.5f), A(-Pi, Pi), P(-2, 2);
  TShapeCase C;
  switch (AKind) {
    case 0:
      C.Shape = std::make_unique<TRigidBoxCollider>();
      C.Shape->SetE({U(R), U(R), U(R)});
      break;
    case 1: {
      auto S = std::make_unique<TRigidSphereCollider>();
      S->SetRadius(U(R));
      C.Shape = std::move(S);
      break;
    }
    default: {
      auto Cap = std::make_unique<TRigidCapsuleCollider>();
      Cap->SetRadius(U(R) * 0.6f);
      Cap->SetHeight(U(R) * 2);
      Cap->SetE({Cap->Radius(), Cap->Height() / 2 + Cap->Radius(), Cap->Radius()});
      C.Shape = std::move(Cap);
      break;
    }
  }
  C.Shape->SetLocal({{P(R) * 0.3f, P(R) * 0.3f, P(R) * 0.3f},
                     TRigidMat3::Rotation(RigidVecNormalize({P(R), P(R), P(R) + 0.01f}), A(R))});
  C.Tx = {{P(R), P(R), P(R)}, TRigidMat3::Rotation(RigidVecNormalize({P(R) + 0.01f, P(R), P(R)}), A(R))};
  return C;
}

TEST(RigidCollider, RaycastsAgreeWithMarchingPointTests) {
  std::mt19937 R(21);
  std::uniform_real_distribution<float> P(-6, 6);
  int Hits = 0;
  for (int i = 0; i < 1500; ++i) {
    const TShapeCase C = RandomShape(R, i % 3);
    TRigidRaycastData Ray;
    const TRigidVec3 Start{P(R), P(R), P(R)};
    if (C.Shape->TestPoint(C.Tx, Start)) continue;
    const TRigidVec3 Target = C.Tx.Position + TRigidVec3(P(R), P(R), P(R)) * 0.3f;
    Ray.Set(Start, (Target - Start) * 0.5f, 2.5f);  // Dir deliberately not unit length
    // Reference: the first sample along the ray inside the shape.
    float Reference = -1.0f;
    const int N = 4000;
    for (int k = 0; k <= N; ++k) {
      const float T = Ray.T * k / N;
      if (C.Shape->TestPoint(C.Tx, Ray.Start + Ray.Dir * T)) {
        Reference = T;
        break;
      }
    }
    const bool Hit = C.Shape->Raycast(C.Tx, &Ray);
    const float Step = Ray.T / N * 1.01f;
    if (Reference < 0.0f) continue;  // a miss, or a graze thinner than the sampling
    ++Hits;
    ASSERT_TRUE(Hit) << "case " << i << " kind " << i % 3;
    EXPECT_NEAR(Ray.Toi, Reference, Step) << "case " << i << " kind " << i % 3;
    // The normal points out of the surface at the hit, against the ray.
    EXPECT_NEAR(RigidVecLength(Ray.Normal), 1.0f, 1e-4f);
    EXPECT_LE(RigidVecDot(Ray.Normal, Ray.Dir), 1e-4f);
    EXPECT_FALSE(C.Shape->TestPoint(C.Tx, Ray.GetImpactPoint() + Ray.Normal * 0.01f)) << i;
  }
  EXPECT_GT(Hits, 300);
}

TEST(RigidCollider, BoxRayExamples) {
  TRigidBoxCollider B;
  B.SetE({1, 1, 1});
  B.SetLocal(TRigidTransform::Identity());
  const TRigidTransform Tx = TRigidTransform::Identity();
  EXPECT_TRUE(B.TestPoint(Tx, {1, 0, 0}));
  EXPECT_FALSE(B.TestPoint(Tx, {1.0001f, 0, 0}));
  TRigidRaycastData Ray;
  Ray.Set({-5, 0, 0}, {1, 0, 0}, 10);
  ASSERT_TRUE(B.Raycast(Tx, &Ray));
  EXPECT_FLOAT_EQ(Ray.Toi, 4.0f);
  EXPECT_EQ(Ray.Normal, TRigidVec3(-1, 0, 0));
  Ray.Set({-5, 0, 0}, {1, 0, 0}, 3);
  EXPECT_FALSE(B.Raycast(Tx, &Ray));
  Ray.Set({5, 0, 0}, {0, 1, 0}, 10);
  EXPECT_FALSE(B.Raycast(Tx, &Ray));
  // A sphere hit behind the start does not count.
  TRigidSphereCollider S;
  S.SetRadius(1);
  S.SetLocal(TRigidTransform::Identity());
  Ray.Set({5, 0, 0}, {1, 0, 0}, 10);
  EXPECT_FALSE(S.Raycast(Tx, &Ray));
  Ray.Set({-5, 0, 0}, {1, 0, 0}, 10);
  ASSERT_TRUE(S.Raycast(Tx, &Ray));
  EXPECT_FLOAT_EQ(Ray.Toi, 4.0f);
  EXPECT_EQ(Ray.Normal, TRigidVec3(-1, 0, 0));
}

TEST(RigidCollider, BoundsEncloseRotatedShapes) {
  std::mt19937 R(31);
  std::uniform_real_distribution<float> P(-3, 3);
  for (int i = 0; i < 600; ++i) {
    const TShapeCase C = RandomShape(R, i % 3);
    TRigidAABB Box;
    C.Shape->ComputeAABB(C.Tx, Box);
    const TRigidVec3 Tol(1e-4f, 1e-4f, 1e-4f);
    const TRigidAABB Grown{Box.Min - Tol, Box.Max + Tol};
    for (int k = 0; k < 400; ++k) {
      const TRigidVec3 Q = C.Tx.Position + TRigidVec3(P(R), P(R), P(R));
      if (C.Shape->TestPoint(C.Tx, Q)) {
        EXPECT_TRUE(Grown.Contains(Q)) << "case " << i << " kind " << i % 3;
      }
    }
  }
}

TEST(RigidCollider, CapsulePointTestUsesItsSegment) {
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidCapsuleCollider* C = AddCapsule(B, 0.5f, 2.0f);
  EXPECT_EQ(C->e(), TRigidVec3(0.5f, 1.5f, 0.5f));
  const TRigidTransform Tx = B->GetTransform();
  EXPECT_TRUE(C->TestPoint(Tx, {0, 1.2f, 0}));
  EXPECT_TRUE(C->TestPoint(Tx, {0, 1.45f, 0}));
  EXPECT_FALSE(C->TestPoint(Tx, {0, 1.55f, 0}));
  EXPECT_FALSE(C->TestPoint(Tx, {0.45f, 1.3f, 0}));
}

TEST(RigidCollider, Particles) {
  TRigidParticleCollider P;
  EXPECT_FLOAT_EQ(P.Radius(), 0.02f);
  EXPECT_FALSE(P.CollisionDetection());
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidParticleColliderDef D;
  D.Set(TRigidTransform::Identity(), 1.0f);
  EXPECT_FLOAT_EQ(B->AddCollider<TRigidParticleCollider>(D)->Radius(), 1.0f);
}

TEST(RigidCollider, MeshAndTerrainColliders) {
  TRigidMeshData Quad;
  Quad.Vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 1, 10}, {-10, 1, 10}};
  Quad.Indices = {0, 1, 2, 0, 2, 3};
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eStaticBody, {0, 5, 0});
  TRigidMeshColliderDef D;
  D.Set(TRigidTransform::Identity(), TMatrix3D::Identity, Quad);
  EXPECT_EQ(D.E(), TRigidVec3(0.5f, 0.5f, 0.5f));
  D.Set(TRigidTransform::Identity(), TMatrix3D::CreateScaling({2, 2, 2}), Quad);
  EXPECT_EQ(D.E(), TRigidVec3(1, 1, 1));
  D.Set(TRigidTransform::Identity(), TMatrix3D::Identity, Quad);
  auto* M = B->AddCollider<TRigidMeshCollider>(D);
  TRigidAABB Box;
  M->ComputeAABB(B->GetTransform(), Box);
  EXPECT_EQ(Box.Min, TRigidVec3(-10, 5, -10));
  EXPECT_EQ(Box.Max, TRigidVec3(10, 6, 10));
  TRigidOBB O;
  M->ComputeOBB(B->GetTransform(), O);
  EXPECT_EQ(O.Position, TRigidVec3(0, 5.5f, 0));
  EXPECT_EQ(O.Size, TRigidVec3(10, 0.5f, 10));
  EXPECT_FALSE(M->TestPoint(B->GetTransform(), {0, 5.5f, 0}));
  // A quarter turn: the box still encloses the whole mesh.
  const TRigidTransform Turned{{0, 5, 0}, TRigidMat3::Rotation({0, 1, 0}, Pi / 2)};
  M->ComputeAABB(Turned, Box);
  for (const auto& T : M->Mesh().Triangles)
    for (int k = 0; k < 3; ++k) {
      const TRigidVec3 W = RigidTransformPoint(Turned, T.Point(k));
      EXPECT_TRUE(TRigidAABB({Box.Min - TRigidVec3(1e-4f, 1e-4f, 1e-4f), Box.Max + TRigidVec3(1e-4f, 1e-4f, 1e-4f)})
                      .Contains(W));
    }
  // The stored winding is reversed: these faces look to +Y. A ray from that side hits and
  // shortens the ray; one from behind or beside misses and leaves it alone.
  TRigidRaycastData Ray;
  Ray.Set({0, 20, 0}, {0, -1, 0}, 100);
  ASSERT_TRUE(M->Raycast(B->GetTransform(), &Ray));
  EXPECT_NEAR(Ray.Toi, 14.5f, 1e-4f);
  EXPECT_EQ(Ray.T, Ray.Toi);
  Ray.Set({0, -5, 0}, {0, 1, 0}, 100);
  EXPECT_FALSE(M->Raycast(B->GetTransform(), &Ray));
  Ray.Set({50, 20, 0}, {0, -1, 0}, 100);
  EXPECT_FALSE(M->Raycast(B->GetTransform(), &Ray));
  EXPECT_EQ(Ray.T, 100.0f);
  // A terrain takes only a terrain definition.
  TRigidBody* T = AddBody(*S, eStaticBody, {0, 0, 0});
  auto* FromMesh = T->AddCollider<TRigidTerrainCollider>(D);
  EXPECT_EQ(FromMesh->Mesh().NumTriangles, 0);
  TRigidTerrainColliderDef TD;
  TD.Set(TRigidTransform::Identity(), TMatrix3D::Identity, Quad);
  EXPECT_EQ(T->AddCollider<TRigidTerrainCollider>(TD)->Mesh().NumTriangles, 2);
}

TEST(RigidCollider, AMeshReplacedInPlaceIsWhatBodiesMeetFromTheNextStepOn) {
  auto S = MakeScene();
  TRigidBody* Ground = AddBody(*S, eStaticBody, {0, 0, 0});
  TRigidTerrainCollider* T = AddTerrain(Ground, HeightMapMesh(41, 0.5f, FlatHeight));
  ASSERT_EQ(T->Mesh().NumTriangles, 3200);
  TRigidBody* Ball = AddBody(*S, eDynamicBody, {3.3f, -0.6f, 2.7f});
  AddSphere(Ball, 0.5f);
  Simulate(*S, 2.0f);
  ASSERT_FALSE(Ball->IsAwake());
  // The same 20 x 20 ground in 8 triangles under the resting sphere: the pair forgets the
  // triangles it remembered, and the sphere, woken, rests on the new ones.
  T->SetMesh(HeightMapMesh(3, 10.0f, FlatHeight), TMatrix3D::Identity);
  ASSERT_EQ(T->Mesh().NumTriangles, 8);
  EXPECT_TRUE(Ball->IsAwake());
  Simulate(*S, 1.0f);
  EXPECT_NEAR(Ball->WorldCenter().Y, -0.5f, 0.1f);
  EXPECT_NEAR(Ball->WorldCenter().X, 3.3f, 0.1f);
  // Grown to 100 x 100: its box in the broad phase grows with it, and a sphere dropped
  // over the new part lands there.
  T->SetMesh(HeightMapMesh(11, 10.0f, FlatHeight), TMatrix3D::Identity);
  EXPECT_GE(T->WorldAABB().Max.X, 50.0f);
  TRigidBody* Far = AddBody(*S, eDynamicBody, {30, -3, 0});
  AddSphere(Far, 0.5f);
  Simulate(*S, 3.0f);
  EXPECT_NEAR(Far->WorldCenter().Y, -0.5f, 0.1f);
  EXPECT_NEAR(Ball->WorldCenter().Y, -0.5f, 0.1f);
}

TEST(RigidCollider, AMeshReplacedInPlaceWeighsItsBodyByTheNewMatrix) {
  TRigidMeshData Quad;
  Quad.Vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  Quad.Indices = {0, 1, 2, 0, 2, 3};
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidMeshColliderDef D;
  D.Set(TRigidTransform::Identity(), TMatrix3D::Identity, Quad);
  auto* M = B->AddCollider<TRigidMeshCollider>(D);
  EXPECT_FLOAT_EQ(B->Mass(), 1.0f);
  M->SetMesh(Quad, TMatrix3D::CreateScaling({2, 2, 2}));
  EXPECT_FLOAT_EQ(B->Mass(), 8.0f);
  EXPECT_NEAR(M->WorldAABB().Max.X, 2.0f, 1e-5f);
  // A scale too large to weigh changes nothing.
  EXPECT_THROW(M->SetMesh(Quad, TMatrix3D::CreateScaling({1e14f, 1e14f, 1e14f})), Exception);
  EXPECT_FLOAT_EQ(B->Mass(), 8.0f);
  EXPECT_NEAR(M->WorldAABB().Max.X, 2.0f, 1e-5f);
  EXPECT_NEAR(M->Mesh().Triangles[0].A.X * M->Mesh().Triangles[0].A.X, 4.0f, 1e-4f);
}

}  // namespace
}  // namespace vantrel
