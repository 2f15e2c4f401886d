// Stacking stability: the standard scenes of the physics benchmark at a size every build
// can afford (fixed step 1/60 s, 10 iterations). Boxes rest where they are put, pyramids
// stand, a dropped grid settles on the ground and spheres stay on a terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rigid_test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

// Heights are measured up from the ground (-Y in the engine's world).
float Height(const TRigidBody* B) { return -B->WorldCenter().Y; }

TRigidBody* AddGround(TRigidScene& S) {
  TRigidBody* G = AddBody(S, eStaticBody, {0, 0.5f, 0});
  AddBox(G, {50, 0.5f, 50});
  return G;
}

// A box of half extent 0.5 and mass 1 at AHeight; AUndamped takes the benchmark's bodies
// (no damping, friction 0.6 per body mixed to 0.36 by Bullet's product rule, no
// restitution), otherwise the project's defaults (friction 0.4, restitution 0.2).
TRigidBody* AddCube(TRigidScene& S, float AX, float AHeight, float AZ, bool AUndamped) {
  TRigidBody* B = AddBody(S, eDynamicBody, {AX, -AHeight, AZ});
  TRigidBoxColliderDef D;
  D.Set(TRigidTransform::Identity(), {1, 1, 1});
  if (AUndamped) {
    B->SetLinearDamping(0);
    B->SetAngularDamping(0);
    D.SetFriction(0.36f);
    D.SetRestitution(0);
  }
  B->AddCollider<TRigidBoxCollider>(D);
  return B;
}

// Level L of ALevels holds ALevels - L boxes ASpacing apart, shifted half a spacing per
// level; the top box comes last.
std::vector<TRigidBody*> AddPyramid(TRigidScene& S, int ALevels, float ASpacing, bool AUndamped) {
  std::vector<TRigidBody*> R;
  for (int Level = 0; Level < ALevels; ++Level)
    for (int i = 0; i < ALevels - Level; ++i)
      R.push_back(AddCube(S, (i - (ALevels - 1 - Level) * 0.5f) * ASpacing, 0.5f + Level, 0, AUndamped));
  return R;
}

float LargestDrift(const std::vector<TRigidBody*>& ABodies, const std::vector<TRigidVec3>& AStart) {
  float Drift = 0;
  for (size_t i = 0; i < ABodies.size(); ++i)
    Drift = std::max(Drift, RigidVecLength(ABodies[i]->WorldCenter() - AStart[i]));
  return Drift;
}

std::vector<TRigidVec3> Centres(const std::vector<TRigidBody*>& ABodies) {
  std::vector<TRigidVec3> R;
  for (const TRigidBody* B : ABodies) R.push_back(B->WorldCenter());
  return R;
}

TEST(RigidStacking, ABoxRestsOnTheGroundWithoutSinking) {
  // Dropped from 2.5 m: the overlap of the landing is worked off, none is left in place.
  auto S = MakeScene();
  AddGround(*S);
  TRigidBody* Box = AddCube(*S, 0, 3.0f, 0, true);
  Simulate(*S, 3.0f);
  EXPECT_FALSE(Box->IsAwake());
  EXPECT_NEAR(Height(Box), 0.5f, 0.003f);
}

TEST(RigidStacking, DroppedGridSettlesOnTheGround) {
  // 3 x 3 x 3 boxes 1.5 m apart, the lowest layer's bottom faces 1 m above the ground.
  auto S = MakeScene();
  AddGround(*S);
  std::vector<TRigidBody*> Boxes;
  for (int Layer = 0; Layer < 3; ++Layer)
    for (int x = 0; x < 3; ++x)
      for (int z = 0; z < 3; ++z) Boxes.push_back(AddCube(*S, (x - 1) * 1.5f, 1.5f + Layer * 1.5f, (z - 1) * 1.5f, true));
  Simulate(*S, 4.0f);
  float Lowest = 1e9f;
  for (const TRigidBody* B : Boxes) {
    Lowest = std::min(Lowest, Height(B));
    EXPECT_FALSE(B->IsAwake());
  }
  EXPECT_GE(Lowest, 0.49f);
}

TEST(RigidStacking, PyramidsStand) {
  // The benchmark's pyramid (boxes touching side by side), and the project's own: boxes
  // 1.01 apart with friction 0.4, restitution 0.2 and the default damping.
  struct Case {
    float Spacing;
    bool Undamped;
    const char* Name;
  } Cases[] = {{1.0f, true, "touching, undamped"}, {1.01f, false, "1.01 apart, defaults"}};
  for (const Case& C : Cases) {
    auto S = MakeScene();
    AddGround(*S);
    const std::vector<TRigidBody*> Boxes = AddPyramid(*S, 10, C.Spacing, C.Undamped);
    const std::vector<TRigidVec3> Start = Centres(Boxes);
    Simulate(*S, 5.0f);
    EXPECT_LE(RigidVecLength(Boxes.back()->WorldCenter() - Start.back()), 0.05f) << C.Name << ": top box";
    EXPECT_LE(LargestDrift(Boxes, Start), 0.05f) << C.Name;
    for (const TRigidBody* B : Boxes) EXPECT_FALSE(B->IsAwake()) << C.Name;
  }
}

TEST(RigidStacking, RestingStackKeepsItsContactsFromStepToStep) {
  // Boxes resting exactly on each other: every point of every manifold is carried over
  // (warm-started) in every step, none is lost to rounding at zero separation.
  auto S = MakeScene();
  AddGround(*S);
  for (int i = 0; i < 3; ++i) AddCube(*S, 0, 0.5f + i, 0, true);
  S->SetAllowSleep(false);
  Simulate(*S, 2.0f);
  int Pairs = 0;
  for (auto* C = S->GetContactManager().GetFirstContact(); C; C = C->Next) {
    if (!C->Manifold.ContactCount) continue;
    ++Pairs;
    EXPECT_EQ(C->Manifold.ContactCount, 4);
    for (int i = 0; i < C->Manifold.ContactCount; ++i) EXPECT_GE(C->Manifold.Contacts[i].WarmStarted, 100);
  }
  EXPECT_EQ(Pairs, 3);
  // Each body's edges of touching pairs lead its contact list, and they alone.
  for (const TRigidBody* B = S->FirstBody(); B; B = B->GetNextBody()) {
    int32_t Index = 0;
    for (const TRigidContactEdge* E = B->GetFirstContactEdge(); E; E = E->Next, ++Index)
      EXPECT_EQ(E->Constraint->HasFlag(ccColliding), Index < B->TouchingEdges());
  }
}

float Terrain(float X, float Z) { return -2.0f * std::sin(0.05f * X) * std::cos(0.05f * Z); }

TEST(RigidStacking, SpheresRainingOnATerrainStayOnIt) {
  // 4 columns of 5 spheres (radius 0.5, mass 1, no damping), 2 m apart vertically, on a
  // 64 x 64 height-map mesh.
  auto S = MakeScene();
  TRigidBody* Ground = AddBody(*S, eStaticBody, {0, 0, 0});
  TRigidTerrainCollider* T = AddTerrain(Ground, HeightMapMesh(64, 1.0f, Terrain));
  T->SetFriction(0.36f);
  std::vector<TRigidBody*> Spheres;
  for (int Column = 0; Column < 4; ++Column)
    for (int k = 0; k < 5; ++k) {
      const float X = (Column % 2 - 0.5f) * 8.0f + 0.3f, Z = (Column / 2 - 0.5f) * 8.0f + 0.2f;
      TRigidBody* B = AddBody(*S, eDynamicBody, {X, Terrain(X, Z) - 2.0f - k * 2.0f, Z});
      B->SetLinearDamping(0);
      B->SetAngularDamping(0);
      TRigidSphereColliderDef D;
      D.Set(TRigidTransform::Identity(), 0.5f);
      D.SetFriction(0.36f);
      D.SetRestitution(0);
      B->AddCollider<TRigidSphereCollider>(D);
      Spheres.push_back(B);
    }
  Simulate(*S, 5.0f);
  for (const TRigidBody* B : Spheres) {
    const TRigidVec3 C = B->WorldCenter();
    if (std::fabs(C.X) > 31 || std::fabs(C.Z) > 31) continue;  // rolled off the patch
    EXPECT_GE(Height(B), -Terrain(C.X, C.Z) + 0.3f) << "sank at (" << C.X << ", " << C.Z << ")";
  }
}

}  // namespace
}  // namespace vantrel
