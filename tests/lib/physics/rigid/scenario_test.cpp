// Whole-scene behaviour: bodies fall, collide, rest and sleep.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/rtl/log.h"
#include "rigid_test_support.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

TEST(RigidScenario, BoxDroppedOnStaticBoxRestsAndSleeps) {
  auto S = MakeScene();
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {10, 0.5f, 10});
  TRigidBody* Box = AddBody(*S, eDynamicBody, {0, -3, 0});
  AddBox(Box, {0.5f, 0.5f, 0.5f});
  bool Slept = false;
  Box->OnSleep = [&](void*) { Slept = true; };
  Simulate(*S, 5.0f);
  EXPECT_TRUE(Slept);
  EXPECT_FALSE(Box->IsAwake());
  // Resting on the top face at y = 0: the centre half a unit above it.
  EXPECT_NEAR(Box->WorldCenter().Y, -0.5f, 0.005f);
  EXPECT_NEAR(Box->WorldCenter().X, 0.0f, 1e-3f);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

using namespace vantrel::testing;

float RollingHills(float X, float Z) { return 2.0f * std::sin(X * 0.15f) * std::cos(Z * 0.11f); }

TEST(RigidScenario, TenBoxStackStandsTenSeconds) {
  auto S = MakeScene();
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {20, 0.5f, 20});
  std::vector<TRigidBody*> Boxes;
  for (int i = 0; i < 10; ++i) {
    Boxes.push_back(AddBody(*S, eDynamicBody, {0, -0.5f - i * 1.0f, 0}));
    AddBox(Boxes.back(), {0.5f, 0.5f, 0.5f});
  }
  Simulate(*S, 10.0f);
  for (int i = 0; i < 10; ++i) {
    const TRigidVec3 C = Boxes[i]->WorldCenter();
    EXPECT_NEAR(C.X, 0.0f, 0.05f) << "box " << i;
    EXPECT_NEAR(C.Z, 0.0f, 0.05f) << "box " << i;
    EXPECT_NEAR(C.Y, -0.5f - i * 1.0f, 0.1f + 0.01f * i) << "box " << i;
  }
}

TEST(RigidScenario, SphereOnHeightMapTerrainDoesNotSink) {
  auto S = MakeScene();
  TRigidBody* Ground = AddBody(*S, eStaticBody, {0, 0, 0});
  AddTerrain(Ground, HeightMapMesh(256, 1.0f, RollingHills));
  TRigidBody* Ball = AddBody(*S, eDynamicBody, {10.3f, -8, -20.7f});
  AddSphere(Ball, 0.5f, 0.01f);
  Simulate(*S, 10.0f);
  // Penetration = radius minus the distance from the centre to the terrain surface.
  const TRigidVec3 C = Ball->WorldCenter();
  float Nearest = 1e9f;
  const auto& Mesh = static_cast<const TRigidMeshCollider*>(Ground->GetFirstCollider())->Mesh();
  for (const auto& T : Mesh.Triangles)
    if (std::fabs(T.A.X - C.X) < 3 && std::fabs(T.A.Z - C.Z) < 3)
      Nearest = std::min(Nearest, RigidVecLength(T.ClosestPoint2(C) - C));
  EXPECT_LT(0.5f - Nearest, 0.05f) << "sank into the terrain";
  EXPECT_GT(0.5f - Nearest, -0.05f) << "floats above the terrain";
}

float Waves(float X, float Z) { return 0.3f * std::sin(X * 1.3f + 0.4f) * std::sin(Z * 1.1f + 0.7f); }

// How far the ground reaches above a box's bottom face, along the box's own up axis: the
// most any ground vertex under the box's footprint lies above it (negative: the box floats
// that high). The box sits on the grid, so the ground's highest points under it are vertices.
float GroundAboveBoxBottom(const TRigidMeshData& AGround, const TRigidTransform& Tx, const TRigidVec3& AHalf) {
  float Most = -RigidMaxSingle;
  for (const TRigidVec3& P : AGround.Vertices) {
    const TRigidVec3 L = RigidInverseTransformPoint(Tx, P);
    if (std::fabs(L.X) > AHalf.X + 0.1f || std::fabs(L.Z) > AHalf.Z + 0.1f) continue;
    Most = std::max(Most, AHalf.Y - L.Y);  // +Y is down
  }
  return Most;
}

// Boxes of every size dropped flat on a level or waved height map come to rest on it, and
// fall asleep: the contacts span the box's footprint, with depths measured where they lie.
TEST(RigidScenario, BoxesOfEverySizeComeToRestOnAHeightMap) {
  struct TCase {
    float Half;
    float (*Height)(float, float);
    bool Sleeps;
  };
  const TCase Cases[] = {{1, FlatHeight, true},  {2, FlatHeight, true}, {5, FlatHeight, true},
                         {30, FlatHeight, true}, {1, Waves, true},      {2, Waves, true},
                         {5, Waves, true},       {30, Waves, false}};
  const TRigidMeshData FlatGround = HeightMapMesh(130, 0.5f, FlatHeight);
  const TRigidMeshData WavedGround = HeightMapMesh(130, 0.5f, Waves);
  for (const TCase& C : Cases) {
    const TRigidMeshData& Ground = C.Height == FlatHeight ? FlatGround : WavedGround;
    auto S = MakeScene();
    AddTerrain(AddBody(*S, eStaticBody, {0, 0, 0}), Ground);
    const TRigidVec3 Half(C.Half, 1, C.Half);
    // Over a grid vertex, 0.35 above the highest ground under it.
    const TRigidVec3 Over(0.25f, 0, 0.25f);
    const float Above = GroundAboveBoxBottom(Ground, {Over, TRigidMat3::Identity()}, Half);
    TRigidBody* Box = AddBody(*S, eDynamicBody, Over - TRigidVec3(0, Above + 0.35f, 0));
    AddBox(Box, Half);
    float Highest = -RigidMaxSingle;
    for (int Step = 0; Step < 600; ++Step) {
      S->Step();
      // Once landed, the box never floats over the ground.
      if (Step >= 60) Highest = std::max(Highest, -GroundAboveBoxBottom(Ground, Box->GetTransform(), Half));
    }
    const std::string What = (C.Height == FlatHeight ? "flat, half " : "waves, half ") + std::to_string(C.Half);
    EXPECT_LE(Highest, 0.1f) << What << ": floats over the ground";
    const float Reach = GroundAboveBoxBottom(Ground, Box->GetTransform(), Half);
    EXPECT_NEAR(Reach, 0.0f, 0.05f) << What << ": not resting on the ground";
    if (C.Sleeps) {
      EXPECT_FALSE(Box->IsAwake()) << What << ": still moving";
    }
  }
}

// A closed box of half sizes AHalf about the origin, each face split into N x N quads,
// its triangles wound so that the mesh's faces look out (or in, with AInward).
TRigidMeshData BoxMesh(int N, const TRigidVec3& AHalf, bool AInward) {
  TRigidMeshData M;
  for (int Axis = 0; Axis < 3; ++Axis)
    for (const float Side : {-1.0f, 1.0f}) {
      const int U = (Axis + 1) % 3, V = (Axis + 2) % 3;
      const int First = static_cast<int>(M.Vertices.size());
      for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i) {
          float P[3];
          P[Axis] = Side * AHalf[Axis];
          P[U] = AHalf[U] * (2.0f * i / N - 1.0f);
          P[V] = AHalf[V] * (2.0f * j / N - 1.0f);
          M.Vertices.push_back({P[0], P[1], P[2]});
        }
      for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
          const int a = First + j * (N + 1) + i, b = a + 1, c = a + N + 1, d = c + 1;
          for (std::array<int, 3> T : {std::array{a, b, d}, std::array{a, d, c}}) {
            const TRigidVec3 n = RigidVecCross(M.Vertices[T[1]] - M.Vertices[T[0]], M.Vertices[T[2]] - M.Vertices[T[0]]);
            if ((n[Axis] * Side > 0) == AInward) std::swap(T[1], T[2]);
            M.Indices.insert(M.Indices.end(), T.begin(), T.end());
          }
        }
    }
  return M;
}

// A dynamic closed box mesh on B (each face split into N x N quads), wound as the mesh
// collider's own rule wants: its faces look out. With AByMatrix the mesh is a unit box that
// the mesh matrix scales, so that the body's mass and inertia (which follow the matrix's
// scale) are those of its size; else the vertices are placed at size.
TRigidMeshCollider* AddMeshBox(TRigidBody* B, int N, const TRigidVec3& AHalf, bool AByMatrix = false) {
  TRigidMeshColliderDef D;
  const TMatrix3D Scale = AByMatrix ? TMatrix3D::CreateScaling({AHalf.X * 2, AHalf.Y * 2, AHalf.Z * 2})
                                    : TMatrix3D::Identity;
  for (const bool Inward : {false, true}) {
    D.Set(TRigidTransform::Identity(), Scale, BoxMesh(N, AByMatrix ? TRigidVec3(0.5f, 0.5f, 0.5f) : AHalf, Inward));
    D.SetDensity(1.0f);
    auto* M = B->AddCollider<TRigidMeshCollider>(D);
    const TRigidTriangle& T = M->Mesh().Triangles.front();
    if (RigidVecDot(T.Normal(), T.Center()) > 0.0f) return M;
    B->RemoveCollider(M);
  }
  return nullptr;
}

// A dynamic closed mesh dropped on a terrain rests on it, however finely its faces and the
// terrain are split: the normal comes from the faces it lies on, the depths from where it lies.
TEST(RigidScenario, AMeshCubeRestsOnATerrain) {
  struct TCase {
    int N;  // each face split into N x N quads
    TRigidVec3 Half;
    int Grid;
    float Spacing;
    bool FromRestToo;  // also placed on the ground, not only dropped on it
  };
  // Cubes, then wide and thin bodies (sized by the mesh matrix): a plank, a flat box and a
  // large flat box. The costly ones are only dropped.
  for (const TCase C : {TCase{1, {0.5f, 0.5f, 0.5f}, 20, 0.5f, true}, TCase{2, {0.5f, 0.5f, 0.5f}, 20, 0.5f, true},
                        TCase{8, {0.5f, 0.5f, 0.5f}, 20, 0.5f, true}, TCase{11, {1, 1, 1}, 113, 0.0884f, false},
                        TCase{32, {1, 1, 1}, 40, 0.25f, false}, TCase{1, {5, 0.1f, 5}, 30, 0.5f, false},
                        TCase{8, {5, 0.1f, 5}, 30, 0.5f, false}, TCase{4, {5, 1, 5}, 30, 0.5f, false},
                        TCase{4, {30, 1, 30}, 66, 1.0f, false}})
  for (const float Drop : {0.35f, 0.0f}) {
    if (Drop == 0.0f && !C.FromRestToo) continue;
    auto S = MakeScene();
    // Awake all the time: a mesh that sinks slowly must not be hidden by its falling asleep.
    S->SetAllowSleep(false);
    AddTerrain(AddBody(*S, eStaticBody, {0, 0, 0}), HeightMapMesh(C.Grid, C.Spacing, FlatHeight));
    TRigidBody* Cube = AddBody(*S, eDynamicBody, {0.1f, -C.Half.Y - Drop, 0.2f});
    const bool Cube3 = C.Half.X == C.Half.Y && C.Half.Y == C.Half.Z;
    ASSERT_NE(AddMeshBox(Cube, C.N, C.Half, !Cube3), nullptr);
    ASSERT_EQ(static_cast<int>(static_cast<const TRigidMeshCollider*>(Cube->GetFirstCollider())->Mesh().Triangles.size()),
              12 * C.N * C.N);
    // Landed after a second; for the next one it rests flat where it should, never sunk nor lifted.
    Simulate(*S, 1.0f);
    float Farthest = 0.0f, Tilt = 0.0f;
    for (int Step = 0; Step < 120; ++Step) {
      S->Step();
      const TRigidTransform& Tx = Cube->GetTransform();
      Farthest = std::max(Farthest, std::fabs(Tx.Position.Y + C.Half.Y));
      // How far its farthest bottom corner lies from the ground.
      Tilt = std::max(Tilt, (1.0f - std::fabs(Tx.Rotation.ey.Y)) * std::max(C.Half.X, C.Half.Z) * 2.0f);
    }
    const std::string What = std::to_string(12 * C.N * C.N) + " triangles, half " + std::to_string(C.Half.X) + " x " +
                             std::to_string(C.Half.Y) + " on spacing " + std::to_string(C.Spacing) +
                             ", dropped from " + std::to_string(Drop);
    EXPECT_LE(Farthest, 0.05f) << What;
    EXPECT_LE(Tilt, 0.05f) << What;
  }
}

// A box or a mesh body placed at a position that is no finite number, or past any
// sensible one, over a terrain or a box ground steps without harm, and the body beside it
// rests as usual.
TEST(RigidScenario, ABodyAtANonFinitePositionOverTheGroundStepsWithoutHarm) {
  constexpr float Inf = std::numeric_limits<float>::infinity();
  for (const float Bad : {std::numeric_limits<float>::quiet_NaN(), Inf, -Inf, 1e30f, 3e38f})
    for (const bool Terrain : {true, false})
      for (const bool Mesh : {false, true})
        for (const int Axis : {0, 1}) {
          SCOPED_TRACE(::testing::Message() << Bad << (Mesh ? " mesh" : " box") << " on axis " << Axis
                                            << (Terrain ? " over a terrain" : " over a box"));
          auto S = MakeScene();
          TRigidBody* Ground = AddBody(*S, eStaticBody, {0, Terrain ? 0.0f : 0.5f, 0});
          if (Terrain) AddTerrain(Ground, HeightMapMesh(20, 0.5f, Waves));
          else AddBox(Ground, {5, 0.5f, 5});
          TRigidBody* Lost = AddBody(*S, eDynamicBody, {0.1f, -1.0f, 0.2f});
          if (Mesh) ASSERT_NE(AddMeshBox(Lost, 2, {1, 1, 1}), nullptr);
          else AddBox(Lost, {1, 1, 1});
          TRigidVec3 At(0.1f, -1.0f, 0.2f);
          At[Axis] = Bad;
          Lost->SetTransform(At);
          TRigidBody* Other = AddBody(*S, eDynamicBody, {-3, -1.5f, -3});
          AddBox(Other, {0.5f, 0.5f, 0.5f});
          Simulate(*S, 1.0f);
          EXPECT_TRUE(RigidVecIsFinite(Other->GetTransform().Position));
          EXPECT_GT(Other->GetTransform().Position.Y, -1.0f);
        }
}

// A terrain with a vertex that is no finite number leaves out the triangles around it,
// says so, and holds bodies everywhere else.
TEST(RigidScenario, ATerrainWithAVertexThatIsNoNumberHoldsBodiesElsewhere) {
  for (const float Bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()}) {
    TLogCapture Log;
    auto S = MakeScene();
    TRigidMeshData Ground = HeightMapMesh(10, 1.0f, FlatHeight);
    Ground.Vertices[5].Y = Bad;
    AddTerrain(AddBody(*S, eStaticBody, {0, 0, 0}), Ground);
    EXPECT_TRUE(Log.Contains("TRigidTerrainCollider: 3 of its 162 triangles have a corner that is no finite number"))
        << Bad;
    TRigidBody* Ball = AddBody(*S, eDynamicBody, {-2, -1, 2});
    AddSphere(Ball, 0.5f);
    TRigidBody* Box = AddBody(*S, eDynamicBody, {2, -1, 2});
    AddBox(Box, {0.5f, 0.5f, 0.5f});
    TRigidBody* Capsule = AddBody(*S, eDynamicBody, {-2, -2, -2});
    AddCapsule(Capsule, 0.3f, 1.0f);
    Simulate(*S, 2.0f);
    EXPECT_NEAR(Ball->GetTransform().Position.Y, -0.5f, 0.05f) << Bad;
    EXPECT_NEAR(Box->GetTransform().Position.Y, -0.5f, 0.05f) << Bad;
    EXPECT_LT(Capsule->GetTransform().Position.Y, -0.3f) << Bad;
    EXPECT_GT(Capsule->GetTransform().Position.Y, -1.0f) << Bad;
  }
}

TEST(RigidScenario, TwoBodiesOnOneFloorFormTwoIslands) {
  auto S = MakeScene();
  TRigidBody* Floor = AddBody(*S, eStaticBody, {0, 0.5f, 0});
  AddBox(Floor, {20, 0.5f, 20});
  TRigidBody* A = AddBody(*S, eDynamicBody, {-5, -0.5f, 0});
  TRigidBody* B = AddBody(*S, eDynamicBody, {5, -0.5f, 0});
  AddBox(A, {0.5f, 0.5f, 0.5f});
  AddBox(B, {0.5f, 0.5f, 0.5f});
  Simulate(*S, 0.2f);
  // Island indices restart at 0 for every island: each body is first of its own island
  // (the floor joins both).
  int Islands = 0;
  S->OnEndStep = [&](void*) {};
  A->ApplyLinearImpulse({0, 0, 1});
  B->ApplyLinearImpulse({0, 0, 1});
  S->Step();
  Islands = (A->IslandIndex() == 0) + (B->IslandIndex() == 0);
  EXPECT_EQ(Islands, 2);
  // Pushing one does not wake the other once both sleep.
  Simulate(*S, 3.0f);
  EXPECT_FALSE(A->IsAwake());
  EXPECT_FALSE(B->IsAwake());
  A->ApplyLinearImpulse({0, 0, 5});
  S->Step();
  EXPECT_TRUE(A->IsAwake());
  EXPECT_FALSE(B->IsAwake());
}

class TCountingListener : public TRigidContactListener {
 public:
  int Begins = 0, Ends = 0;
  void BeginContact(TRigidContactConstraint*) override { ++Begins; }
  void EndContact(TRigidContactConstraint*) override { ++Ends; }
};

TEST(RigidScenario, SensorReportsContactsAndNeverPushes) {
  auto S = MakeScene();
  TCountingListener L;
  S->SetContactListener(&L);
  TRigidBody* Zone = AddBody(*S, eStaticBody, {0, 0, 0});
  TRigidBoxColliderDef D;
  D.Set(TRigidTransform::Identity(), {4, 4, 4});
  D.SetSensor(true);
  Zone->AddCollider<TRigidBoxCollider>(D);
  TRigidBody* Ball = AddBody(*S, eDynamicBody, {0, -6, 0});
  AddSphere(Ball, 0.5f);
  Ball->SetLinearDamping(0.0f);
  Ball->SetLinearVelocity({0, 4, 0});
  S->SetGravity({0, 0, 0});
  Simulate(*S, 4.0f);
  // It passed straight through the zone at its own speed (damping aside).
  EXPECT_GT(Ball->WorldCenter().Y, 4.0f);
  EXPECT_EQ(L.Begins, 1);
  EXPECT_EQ(L.Ends, 1);
}

TEST(RigidScenario, BeginAndEndContactFireOncePerTouch) {
  auto S = MakeScene();
  TCountingListener L;
  S->SetContactListener(&L);
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {10, 0.5f, 10});
  // Set down just above the floor, so that it does not bounce.
  TRigidBody* Box = AddBody(*S, eDynamicBody, {0, -0.52f, 0});
  AddBox(Box, {0.5f, 0.5f, 0.5f});
  Simulate(*S, 2.0f);
  EXPECT_EQ(L.Begins, 1);
  EXPECT_EQ(L.Ends, 0);
  // Lift it well clear: the touch ends once.
  Box->SetTransform({0, -5, 0});
  Box->SetLinearVelocity({0, -1, 0});
  S->SetGravity({0, 0, 0});
  Simulate(*S, 1.0f);
  EXPECT_EQ(L.Begins, 1);
  EXPECT_EQ(L.Ends, 1);
}

// Ends as the physics system's listener needs them: the pair with both bodies.
class TPairingListener : public TRigidContactListener {
 public:
  int Begins = 0, Ends = 0;
  void BeginContact(TRigidContactConstraint*) override { ++Begins; }
  void EndContact(TRigidContactConstraint* C) override {
    ++Ends;
    EXPECT_TRUE(C->BodyA && C->BodyB && C->A && C->B);
  }
};

TEST(RigidScenario, RemovingATouchingColliderOrBodyEndsItsTouch) {
  auto S = MakeScene();
  TPairingListener L;
  S->SetContactListener(&L);
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {10, 0.5f, 10});
  auto Drop = [&](float AX) {
    TRigidBody* B = AddBody(*S, eDynamicBody, {AX, -0.52f, 0});
    AddBox(B, {0.5f, 0.5f, 0.5f});
    return B;
  };
  TRigidBody* A = Drop(-3);
  TRigidBody* B = Drop(0);
  TRigidBody* C = Drop(3);
  Simulate(*S, 0.5f);
  ASSERT_EQ(L.Begins, 3);
  ASSERT_EQ(L.Ends, 0);
  A->RemoveCollider(A->GetFirstCollider());
  EXPECT_EQ(L.Ends, 1);
  S->RemoveBody(B);
  EXPECT_EQ(L.Ends, 2);
  C->RemoveAllColliders();
  EXPECT_EQ(L.Ends, 3);
  // Touching again, then the whole scene cleared.
  AddBox(A, {0.5f, 0.5f, 0.5f});
  AddBox(C, {0.5f, 0.5f, 0.5f});
  Simulate(*S, 0.5f);
  ASSERT_EQ(L.Begins, 5);
  S->RemoveAllBodies();
  EXPECT_EQ(L.Ends, L.Begins);
}

// A collider's pairs go in one walk of its body's edges; a handler that removes the body's
// other pairs while the removal runs it (a listener told of an end, a box's OnWakeup when
// the removal wakes it) leaves none of the collider's pairs behind, and each of their
// touches ends once.
TEST(RigidScenario, AHandlerThatRemovesPairsWhileAColliderGoesLeavesNoneOfItsPairs) {
  for (const bool FromWakeup : {false, true}) {
    SCOPED_TRACE(FromWakeup ? "a box's OnWakeup" : "a listener told of an end");
    auto S = MakeScene();
    TRigidBody* Floor = AddBody(*S, eStaticBody, {0, 0.5f, 0});
    TRigidBoxColliderDef D;
    D.Set(TRigidTransform({-5, 0, 0}, TRigidMat3::Identity()), {10, 1, 10});
    TRigidCollider* Left = Floor->AddCollider<TRigidBoxCollider>(D);
    D.Set(TRigidTransform({5, 0, 0}, TRigidMat3::Identity()), {10, 1, 10});
    Floor->AddCollider<TRigidBoxCollider>(D);
    std::vector<TRigidBody*> Boxes;
    for (float X : {-8.0f, -5.0f, -2.0f, 2.0f, 5.0f, 8.0f}) {
      Boxes.push_back(AddBody(*S, eDynamicBody, {X, -0.52f, 0}));
      AddBox(Boxes.back(), {0.5f, 0.5f, 0.5f});
    }
    Simulate(*S, FromWakeup ? 3.0f : 0.5f);
    int Removals = 0;
    const auto RemoveTheOthers = [&] {
      if (Removals++ > 0) return;
      std::vector<TRigidContactConstraint*> Others;
      for (TRigidContactEdge* E = Floor->GetFirstContactEdge(); E; E = E->Next) Others.push_back(E->Constraint);
      for (TRigidContactConstraint* C : Others) S->GetContactManager().RemoveContact(C);
    };
    class TListener : public TRigidContactListener {
     public:
      std::function<void()> OnEnd;
      int Ends = 0;
      void EndContact(TRigidContactConstraint*) override {
        ++Ends;
        if (OnEnd) OnEnd();
      }
    } L;
    S->SetContactListener(&L);
    if (FromWakeup) {
      for (TRigidBody* B : Boxes) {
        EXPECT_FALSE(B->IsAwake());
        B->OnWakeup = [&](void*) { RemoveTheOthers(); };
      }
    } else {
      L.OnEnd = RemoveTheOthers;
    }
    const auto Gone = reinterpret_cast<uintptr_t>(Left);
    Floor->RemoveCollider(Left);
    EXPECT_GT(Removals, 0);
    EXPECT_EQ(L.Ends, 3) << "each box that lay on the collider ends its touch once";
    for (TRigidContactConstraint* C = S->GetContactManager().GetFirstContact(); C; C = C->Next) {
      EXPECT_NE(reinterpret_cast<uintptr_t>(C->A), Gone);
      EXPECT_NE(reinterpret_cast<uintptr_t>(C->B), Gone);
    }
    ExpectContactsWhole(*S);
    for (TRigidBody* B : Boxes) B->OnWakeup = nullptr;
    L.OnEnd = nullptr;
    Simulate(*S, 0.5f);
    S->SetContactListener(nullptr);
    // The floor goes before the boxes: its removals above woke them under its own lock, and
    // a box removed while touching it would wake it under the box's (the reverse order).
    S->RemoveBody(Floor);
  }
}

TEST(RigidScenario, ASphereRestsOnAStaticGroundTurnedOrMovedByEverySetter) {
  // A static ground put in place by a setter that leaves the broad phase to the next step:
  // the step places it, as it places a moving body.
  const TRigidQuaternion Quarter({0, 1, 0}, 0.5f * testing::Pi);
  struct TCase {
    const char* Name;
    TRigidVec3 Half, Start;  // the ground before its setter
    std::function<void(TRigidBody*)> Set;
  };
  const std::vector<TCase> Cases = {
      {"SetQuaternion", {10, 0.5f, 1}, {0, 0.5f, 0}, [&](TRigidBody* G) { G->SetQuaternion(Quarter); }},
      {"SetTransform (rotation)", {10, 0.5f, 1}, {0, 0.5f, 0}, [&](TRigidBody* G) { G->SetTransform(Quarter.ToMat3()); }},
      {"SetWorldCenter", {1, 0.5f, 10}, {0, 0.5f, -50}, [](TRigidBody* G) { G->SetWorldCenter({0, 0.5f, 0}); }},
      {"AddWorldCenter", {1, 0.5f, 10}, {0, 0.5f, -50}, [](TRigidBody* G) { G->AddWorldCenter({0, 0, 50}); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto S = MakeScene();
    TRigidBody* Ground = AddBody(*S, eStaticBody, C.Start);
    AddBox(Ground, C.Half);
    S->Step();
    C.Set(Ground);
    // Over the ground as the setter left it (running along Z through the origin).
    TRigidBody* Ball = AddBody(*S, eDynamicBody, {0, -3, 8});
    AddSphere(Ball, 0.5f);
    Simulate(*S, 3.0f);
    EXPECT_NEAR(Ball->WorldCenter().Y, -0.5f, 0.1f);
  }
}

// Every setter that places a body, each used twice: to carry the body AAway from where it
// is (or, for those that only turn, a quarter turn about Y), and to set the place it has.
struct TPlacingSetter {
  const char* Name;
  std::function<void(TRigidBody*, const TRigidVec3& AAway)> Move;
  std::function<void(TRigidBody*)> Same;
};

std::vector<TPlacingSetter> PlacingSetters() {
  const TRigidVec3 Up(0, 1, 0);
  const TRigidQuaternion Quarter(Up, 0.5f * testing::Pi);
  return {
      {"SetTransform (centre)", [](TRigidBody* B, const TRigidVec3& A) { B->SetTransform(B->WorldCenter() + A); },
       [](TRigidBody* B) { B->SetTransform(B->WorldCenter()); }},
      {"SetTransform (centre, axis, angle)",
       [=](TRigidBody* B, const TRigidVec3&) { B->SetTransform(B->WorldCenter(), Up, 0.5f * testing::Pi); },
       [=](TRigidBody* B) { B->SetTransform(B->WorldCenter(), Up, 0.0f); }},
      {"SetTransform (rotation)", [=](TRigidBody* B, const TRigidVec3&) { B->SetTransform(Quarter.ToMat3()); },
       [](TRigidBody* B) { B->SetTransform(B->GetTransform().Rotation); }},
      {"SetTransform (colliders' placement)",
       [](TRigidBody* B, const TRigidVec3& A) { B->SetTransform(A, TRigidMat3::Identity()); },
       [](TRigidBody* B) { B->SetTransform(TRigidVec3(), TRigidMat3::Identity()); }},
      {"SetQuaternion", [=](TRigidBody* B, const TRigidVec3&) { B->SetQuaternion(Quarter); },
       [](TRigidBody* B) { B->SetQuaternion(B->Quaternion()); }},
      {"SetWorldCenter", [](TRigidBody* B, const TRigidVec3& A) { B->SetWorldCenter(B->WorldCenter() + A); },
       [](TRigidBody* B) { B->SetWorldCenter(B->WorldCenter()); }},
      {"AddWorldCenter", [](TRigidBody* B, const TRigidVec3& A) { B->AddWorldCenter(A); },
       [](TRigidBody* B) { B->AddWorldCenter({}); }},
  };
}

TEST(RigidScenario, ABoxAsleepOnAStaticFloorFallsWhenASetterMovesTheFloorAway) {
  // While both bodies of a pair sleep (a static body is never awake on its own), the pair
  // is not tested: only the move can tell the box that its floor went.
  for (const TPlacingSetter& C : PlacingSetters()) {
    SCOPED_TRACE(C.Name);
    auto S = MakeScene();
    // A floor along X; the box rests on it 6 units from the middle, off it once turned.
    TRigidBody* Floor = AddBody(*S, eStaticBody, {0, 0.5f, 0});
    AddBox(Floor, {10, 0.5f, 1});
    TRigidBody* Box = AddBody(*S, eDynamicBody, {6, -0.5f, 0});
    AddBox(Box, {0.5f, 0.5f, 0.5f});
    Simulate(*S, 2.0f);
    ASSERT_FALSE(Box->IsAwake());
    C.Same(Floor);
    S->Step();
    EXPECT_FALSE(Box->IsAwake()) << "the floor did not move";
    C.Move(Floor, {0, 29, 0});
    Simulate(*S, 1.0f);
    EXPECT_TRUE(Box->IsAwake());
    EXPECT_GT(Box->WorldCenter().Y, 1.0f);
  }
}

TEST(RigidScenario, BodiesAsleepOnADynamicBodyWakeWhenASetterMovesIt) {
  for (const TPlacingSetter& C : PlacingSetters()) {
    SCOPED_TRACE(C.Name);
    auto S = MakeScene();
    AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {40, 0.5f, 40});
    // The plank cannot tip, so that it keeps the very orientation it was created with and
    // a setter can give it the same again.
    TRigidBodyDef D;
    D.BodyType = eDynamicBody;
    D.Position = {0, -0.25f, 0};
    D.LockRotAxisX = D.LockRotAxisY = D.LockRotAxisZ = true;
    TRigidBody* Plank = S->CreateBody(D);
    AddBox(Plank, {10, 0.25f, 1});
    TRigidBody* Box = AddBody(*S, eDynamicBody, {6, -1, 0});
    AddBox(Box, {0.5f, 0.5f, 0.5f});
    Simulate(*S, 3.0f);
    ASSERT_FALSE(Plank->IsAwake());
    ASSERT_FALSE(Box->IsAwake());
    C.Same(Plank);
    S->Step();
    EXPECT_FALSE(Plank->IsAwake()) << "the plank did not move";
    EXPECT_FALSE(Box->IsAwake()) << "the plank did not move";
    C.Move(Plank, {0, 0, 30});
    EXPECT_TRUE(Plank->IsAwake());
    S->Step();
    EXPECT_TRUE(Box->IsAwake());
  }
}

TEST(RigidScenario, AHingedBodyAndWhatRestsOnItFallAsleep) {
  // A hinge turns and places its body every step, as a setter would; what touches the body
  // shares its island and is awake with it anyway, and once the island falls asleep
  // nothing may wake it again.
  for (const TRigidJointType Type : {TRigidJointType::Hinge, TRigidJointType::LimitedHinge}) {
    SCOPED_TRACE(static_cast<int>(Type));
    int Wakes = 0;  // outlives the scene, whose end wakes the box
    auto S = MakeScene();
    TRigidBody* Floor = AddBody(*S, eStaticBody, {0, 0.5f, 0});
    AddBox(Floor, {10, 0.5f, 10});
    TRigidBody* Door = AddBody(*S, eDynamicBody, {0, -0.5f, 0});
    AddBox(Door, {2, 0.5f, 0.5f});
    TRigidBody* Box = AddBody(*S, eDynamicBody, {1, -1.5f, 0});
    AddBox(Box, {0.5f, 0.5f, 0.5f});
    PRigidJoint J = Door->AddJoint(Type, Floor, {2, 0, 0}, {0, 1, 0});
    J->BreakForce = J->BreakTorque = {RigidMaxSingle, RigidMaxSingle, RigidMaxSingle};
    J->Enabled = true;
    Box->OnWakeup = [&](void*) { ++Wakes; };
    Simulate(*S, 5.0f);
    EXPECT_FALSE(Door->IsAwake());
    EXPECT_FALSE(Box->IsAwake());
    EXPECT_EQ(Wakes, 0);
  }
}

}  // namespace
}  // namespace vantrel
