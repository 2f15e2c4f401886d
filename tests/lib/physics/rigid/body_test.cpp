// Rigid bodies, islands and the contact solver: the numbers of forces, impulses, limits,
// damping, gravity, sleeping and the solver's bias and bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/physics/rigid/collider_particle.h"
#include "platform/rtl/sysutils.h"
#include "rigid_test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

TEST(RigidBody, DefaultDefinition) {
  TRigidScene S(1.0f / 60, {0, 9.81f, 0}, false, 10);
  TRigidBody* B = S.CreateBody(TRigidBodyDef());
  EXPECT_TRUE(B->HasFlag(eStatic));
  EXPECT_TRUE(B->HasFlag(eAwake));
  EXPECT_TRUE(B->HasFlag(eActive));
  EXPECT_TRUE(B->HasFlag(eAllowSleep));
  EXPECT_FALSE(B->HasFlag(16));
  EXPECT_EQ(B->GetLayers(), 1);
  EXPECT_EQ(B->GravityScale(), 1.0f);
  EXPECT_EQ(B->LinearDamping(), 0.5f);
  EXPECT_EQ(B->AngularDamping(), 0.1f);
  EXPECT_THROW(B->SetLinearVelocity({1, 0, 0}), EAssertionFailed);
  EXPECT_THROW(B->SetAngularVelocity({1, 0, 0}), EAssertionFailed);
}

TEST(RigidBody, ForcesAndImpulsesScaleWithMass) {
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  AddBox(B, {0.5f, 0.5f, 0.5f}, 2.0f);  // mass 2
  ASSERT_FLOAT_EQ(B->Mass(), 2.0f);
  struct Case {
    const char* Name;
    void (*Apply)(TRigidBody*);
    TRigidVec3 Force, Velocity;
  } Cases[] = {
      {"linear force", [](TRigidBody* X) { X->ApplyLinearForce({0, 1, 0}); }, {0, 2, 0}, {}},
      {"constraint force", [](TRigidBody* X) { X->ApplyConstraintForce({0, 1, 0}); }, {0, 1, 0}, {}},
      {"linear impulse", [](TRigidBody* X) { X->ApplyLinearImpulse({0, 1, 0}); }, {}, {0, 0.5f, 0}},
      {"constraint impulse", [](TRigidBody* X) { X->ApplyConstraintImpulse({0, 1, 0}); }, {}, {0, 1, 0}},
  };
  for (const auto& C : Cases) {
    B->ClearForces();
    B->SetRawLinearVelocity({});
    C.Apply(B);
    EXPECT_EQ(B->Force(), C.Force) << C.Name;
    EXPECT_EQ(B->LinearVelocity(), C.Velocity) << C.Name;
  }
  // A force off the centre also turns.
  B->ClearForces();
  B->ApplyForceAtWorldPoint({0, 1, 0}, {1, 0, 0});
  EXPECT_EQ(B->Torque(), TRigidVec3(0, 0, 1));
}

TEST(RigidBody, LockedAxesAndVelocityLimits) {
  auto S = MakeScene();
  TRigidBodyDef D;
  D.BodyType = eDynamicBody;
  D.LockMoveAxisY = true;
  D.MaxLinearVelocity = {5, 5, 5};
  D.MinLinearVelocity = {-5, -5, -5};
  TRigidBody* B = S->CreateBody(D);
  AddBox(B, {0.5f, 0.5f, 0.5f});
  B->SetLinearVelocity({10, -10, 3});
  EXPECT_EQ(B->LinearVelocity(), TRigidVec3(5, 0, 3));  // clamped, Y masked on reading
  Simulate(*S, 1.0f);
  EXPECT_EQ(B->WorldCenter().Y, 0.0f) << "a locked axis never moves, gravity or not";
  // Without a maximum no limit applies.
  TRigidBody* Free = AddBody(*S, eDynamicBody, {5, 0, 0});
  AddBox(Free, {0.5f, 0.5f, 0.5f});
  Free->SetLinearVelocity({10, -10, 3});
  EXPECT_EQ(Free->LinearVelocity(), TRigidVec3(10, -10, 3));
}

TEST(RigidBody, SleepAndLayers) {
  auto S = MakeScene();
  TRigidBodyDef D;
  D.BodyType = eDynamicBody;
  D.AllowSleep = false;
  TRigidBody* B = S->CreateBody(D);
  AddBox(B, {0.5f, 0.5f, 0.5f});
  int Sleeps = 0;
  B->OnSleep = [&](void*) { ++Sleeps; };
  B->SetToSleep(false);
  EXPECT_TRUE(B->IsAwake());
  EXPECT_EQ(Sleeps, 0);
  B->SetLinearVelocity({1, 0, 0});
  B->SetToSleep(true);
  EXPECT_FALSE(B->IsAwake());
  EXPECT_EQ(B->LinearVelocity(), TRigidVec3());
  EXPECT_EQ(Sleeps, 1);
  TRigidBody* Other = AddBody(*S, eDynamicBody, {0, 0, 0});
  EXPECT_TRUE(B->CanCollide(Other));
  Other->SetLayers(2);
  EXPECT_FALSE(B->CanCollide(Other));
  TRigidBody* Wall = AddBody(*S, eStaticBody, {0, 0, 0});
  TRigidBody* Lift = AddBody(*S, eKinematicBody, {0, 0, 0});
  EXPECT_FALSE(Wall->CanCollide(Lift));
  EXPECT_FALSE(B->CanCollide(B));
}

TEST(RigidBody, RemovingTheMiddleColliderKeepsTheOthersLinked) {
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidCollider* First = AddBox(B, {0.5f, 0.5f, 0.5f});
  TRigidCollider* Second = AddSphere(B, 0.5f);
  TRigidCollider* Third = AddBox(B, {0.5f, 0.5f, 0.5f});
  B->RemoveCollider(Second);
  EXPECT_EQ(B->GetFirstCollider(), Third);
  EXPECT_EQ(Third->Next(), First);
  EXPECT_EQ(First->Next(), nullptr);
  EXPECT_FLOAT_EQ(B->Mass(), 2.0f);
  EXPECT_THROW(B->RemoveCollider(nullptr), EAssertionFailed);
  TRigidBody* Other = AddBody(*S, eDynamicBody, {3, 0, 0});
  EXPECT_THROW(B->RemoveCollider(AddBox(Other, {1, 1, 1})), EAssertionFailed);
}

TEST(RigidBody, WorldInertiaFollowsTheRotationFromTheStart) {
  // The solver reads the world inverse inertia of a body's first step: it must be there
  // before any step, and follow a turn at once.
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  AddBox(B, {1.0f, 0.5f, 0.5f});  // 2 x 1 x 1, mass 2: inertia 1/3 about x, 5/6 about y and z
  EXPECT_NEAR(B->InvInertiaWorld().ex.X, 3.0f, 1e-4f);
  EXPECT_NEAR(B->InvInertiaWorld().ey.Y, 1.2f, 1e-4f);
  B->SetTransform({0, 0, 0}, {0, 0, 1}, 3.14159265f / 2);  // the long axis now along y
  EXPECT_NEAR(B->InvInertiaWorld().ex.X, 1.2f, 1e-4f);
  EXPECT_NEAR(B->InvInertiaWorld().ey.Y, 3.0f, 1e-4f);
}

bool Finite(const TRigidVec3& V) { return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z); }

TEST(RigidBody, LargeAndDenseBodiesKeepTheirRotation) {
  // A cube of density 1000 and half size H has moments of 16000/3 H^5: their product leaves
  // the single range long before they do.
  for (float H : {100.0f, 1500.0f}) {
    SCOPED_TRACE(H);
    auto S = MakeScene();
    TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
    AddBox(B, {H, H, H}, 1000.0f);
    const double Moment = 16000.0 / 3.0 * std::pow(double(H), 5.0);
    EXPECT_NEAR(B->InvInertiaModel().ex.X, 1.0 / Moment, 1e-3 / Moment);
    EXPECT_NEAR(B->InvInertiaModel().ez.Z, 1.0 / Moment, 1e-3 / Moment);
    EXPECT_EQ(B->InvInertiaModel().ex.Y, 0.0f);
  }
  // Struck off its centre while it rests on a floor beside a small box: it turns, and
  // nothing in the scene becomes NaN.
  auto S = MakeScene();
  AddBox(AddBody(*S, eStaticBody, {0, 1, 0}), {1000, 1, 1000});
  TRigidBody* Big = AddBody(*S, eDynamicBody, {0, -100, 0});
  AddBox(Big, {100, 100, 100}, 1000.0f);
  TRigidBody* Small = AddBody(*S, eDynamicBody, {100.6f, -0.5f, 0});
  AddBox(Small, {0.5f, 0.5f, 0.5f});
  Simulate(*S, 0.5f);
  Big->ApplyLinearImpulseAtWorldPoint({0, 0, 1e11f}, {100, -150, 0});
  EXPECT_GT(RigidVecLength(Big->AngularVelocity()), 1e-3f);
  Simulate(*S, 1.0f);
  for (TRigidBody* B : {Big, Small}) {
    EXPECT_TRUE(Finite(B->WorldCenter()));
    EXPECT_TRUE(Finite(B->LinearVelocity()));
    EXPECT_TRUE(Finite(B->AngularVelocity()));
  }
}

TEST(RigidBody, ACollidersMassBeyondSinglePrecisionIsRefused) {
  auto S = MakeScene();
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidCollider* Kept = AddBox(B, {1, 1, 1});
  EXPECT_THROW(AddBox(B, {1e12f, 1e12f, 1e12f}, 1000.0f), Exception);
  EXPECT_EQ(B->GetFirstCollider(), Kept);
  EXPECT_EQ(Kept->Next(), nullptr);
  EXPECT_FLOAT_EQ(B->Mass(), 8.0f);
  EXPECT_TRUE(Finite(B->InvInertiaModel().ex) && Finite(B->InvInertiaModel().ey) && Finite(B->InvInertiaModel().ez));
  // A static ground of any size weighs nothing and is taken.
  EXPECT_NO_THROW(AddBox(AddBody(*S, eStaticBody, {0, 0, 0}), {1e37f, 1, 1e37f}, 1000.0f));
  Simulate(*S, 0.1f);
  EXPECT_TRUE(Finite(B->WorldCenter()));
}

TEST(RigidBody, TorqueWakesASleepingBody) {
  auto S = MakeScene();
  S->SetGravity({0, 0, 0});
  TRigidBody* B = AddBody(*S, eDynamicBody, {0, 0, 0});
  AddBox(B, {0.5f, 0.5f, 0.5f});
  B->SetToSleep(true);
  for (int i = 0; i < 60; ++i) {
    B->ApplyTorque({0, 50, 0});
    S->Step();
  }
  EXPECT_TRUE(B->IsAwake());
  EXPECT_GT(B->AngularVelocity().Y, 1.0f);
}

// Colliders that weigh nothing (no density, no size) leave a dynamic body a unit point mass:
// gravity and forces move it like any other, and it does not turn.
TEST(RigidBody, ABodyWhoseCollidersWeighNothingFallsAsAPointMass) {
  auto S = MakeScene();
  TRigidBody* NoDensity = AddBody(*S, eDynamicBody, {0, 0, 0});
  AddBox(NoDensity, {0.5f, 0.5f, 0.5f}, 0.0f);
  TRigidBody* NoSize = AddBody(*S, eDynamicBody, {5, 0, 0});
  AddBox(NoSize, {0, 0, 0});
  TRigidBody* Normal = AddBody(*S, eDynamicBody, {10, 0, 0});
  AddBox(Normal, {0.5f, 0.5f, 0.5f});
  for (TRigidBody* B : {NoDensity, NoSize}) {
    EXPECT_EQ(B->Mass(), 1.0f);
    EXPECT_EQ(B->InvMass(), 1.0f);
    EXPECT_EQ(B->InvInertiaModel(), TRigidMat3());
  }
  Simulate(*S, 1.0f);
  for (TRigidBody* B : {NoDensity, NoSize}) {
    EXPECT_TRUE(B->IsAwake());
    EXPECT_NEAR(B->WorldCenter().Y, Normal->WorldCenter().Y, 1e-3f);
    EXPECT_GT(B->WorldCenter().Y, 1.0f);
    B->ApplyTorque({0, 50, 0});
  }
  S->Step();
  EXPECT_EQ(NoDensity->AngularVelocity(), TRigidVec3());
}

TEST(RigidIsland, IntegrationDampingGravityAndBounds) {
  auto S = MakeScene(0.02f);
  TRigidBody* Drift = AddBody(*S, eDynamicBody, {0, 0, 0});
  AddBox(Drift, {0.5f, 0.5f, 0.5f});
  Drift->SetGravityScale(0);
  Drift->SetLinearVelocity({1, 0, 0});
  S->Step();
  EXPECT_NEAR(Drift->LinearVelocity().X, 1.0f / 1.01f, 1e-6f);
  TRigidBody* Fall = AddBody(*S, eDynamicBody, {10, 0, 0});
  AddBox(Fall, {0.5f, 0.5f, 0.5f});
  Fall->SetLinearDamping(0);
  S->Step();
  EXPECT_NEAR(Fall->LinearVelocity().Y, 9.81f * 0.02f, 1e-5f);
  EXPECT_NEAR(Fall->WorldCenter().Y, 9.81f * 0.02f * 0.02f, 1e-6f);  // semi-implicit
  // Leaving the bounds puts a body to sleep with zeroed velocities ...
  S->SetBounds({{-100, -100, -100}, {100, 100, 100}});
  TRigidBody* Away = AddBody(*S, eDynamicBody, {99.9f, 0, 0});
  AddBox(Away, {0.5f, 0.5f, 0.5f});
  Away->SetLinearVelocity({20, 0, 0});
  S->Step();
  S->Step();
  EXPECT_FALSE(Away->IsAwake());
  EXPECT_EQ(Away->LinearVelocity(), TRigidVec3());
  // ... unless the scene does not let bodies sleep.
  S->SetAllowSleep(false);
  Away->SetLinearVelocity({20, 0, 0});
  S->Step();
  EXPECT_TRUE(Away->IsAwake());
  EXPECT_GT(Away->WorldCenter().X, 100.0f);
}

TEST(RigidIsland, InactiveBodiesSleepAtOnce) {
  auto S = MakeScene();
  TRigidBodyDef D;
  D.BodyType = eDynamicBody;
  D.Active = false;
  TRigidBody* B = S->CreateBody(D);
  AddBox(B, {0.5f, 0.5f, 0.5f});
  S->Step();
  EXPECT_FALSE(B->IsAwake());
}

TEST(RigidIsland, AKinematicBodySleepsOnlyWhenItStandsStill) {
  // A slow conveyor keeps its speed (sleep would zero it), and so does the box it carries.
  auto S = MakeScene();
  TRigidBody* Belt = AddBody(*S, eKinematicBody, {0, 0.5f, 0});
  AddBox(Belt, {5, 0.5f, 5});
  Belt->SetLinearVelocity({0.08f, 0, 0});
  TRigidBody* Load = AddBody(*S, eDynamicBody, {0, -0.5f, 0});
  AddBox(Load, {0.5f, 0.5f, 0.5f});
  Simulate(*S, 2.0f);
  EXPECT_TRUE(Belt->IsAwake());
  EXPECT_NEAR(Belt->WorldCenter().X, 0.16f, 2e-3f);
  EXPECT_FLOAT_EQ(Belt->LinearVelocity().X, 0.08f);
  EXPECT_GT(Load->WorldCenter().X, 0.1f);
  // Stopped, it sleeps as before.
  Belt->SetLinearVelocity({0, 0, 0});
  Simulate(*S, 2.0f);
  EXPECT_FALSE(Belt->IsAwake());
}

// The solver on one hand-made contact between two unit-mass bodies.
struct TSolverFixture {
  TRigidIsland Island;
  TRigidContactConstraint Constraint;
  TSolverFixture(float APenetration, float AApproach, float ARestitution, float AInvMassB = 1.0f) {
    Island.Reserve(2, 1);
    Island.BodyCount = 2;
    Island.ContactCount = 1;
    Island.Contacts[0] = &Constraint;
    Island.EnableFriction = true;
    Island.Velocities[0] = {};
    Island.Velocities[1] = {};
    Island.Velocities[1].v = {0, -AApproach, 0};  // B moves towards A along -n
    TRigidContactConstraintState& CS = Island.ContactStates[0];
    CS = TRigidContactConstraintState();
    Island.PointStates.resize(1);
    CS.ContactStates = Island.PointStates.data();
    CS.Normal = {0, 1, 0};
    RigidOrthonormalBasis(CS.Normal, CS.TangentVectors[0], CS.TangentVectors[1]);
    CS.mA = 0;  // A is static
    CS.mB = AInvMassB;
    CS.iB = RigidMatDiagonal(AInvMassB);
    CS.Friction = 0.5f;
    CS.Restitution = ARestitution;
    CS.IndexA = 0;
    CS.IndexB = 1;
    CS.ContactCount = 1;
    CS.ContactStates[0].Normal = CS.Normal;
    CS.ContactStates[0].Penetration = APenetration;
    Constraint.Manifold.Reserve(1);
    Constraint.Manifold.ContactCount = 1;
  }
  TRigidContactState& Point() { return Island.ContactStates[0].ContactStates[0]; }
};

TEST(RigidContactSolver, BiasAndRestitution) {
  // Bias: the target approach speed of the velocity pass (restitution, or the gap a
  // speculative point may close); PositionBias: the separating speed of the correction.
  struct Case {
    float Penetration, Approach, Restitution, Dt, Bias, PositionBias;
  } Cases[] = {
      {-0.05f, 0, 0, 1.0f / 50, 0, 0.75f},       // 0.3 * 50 * 0.05: no overlap is left
      {-0.15f, 0, 0, 1.0f / 50, 0, 2.25f},       // 0.3 * 50 * 0.15
      {0.0f, 0.5f, 0.9f, 1.0f / 50, 0, 0},       // slow approach: no bounce
      {0.0f, 3.0f, 0.5f, 1.0f / 50, 1.5f, 0},    // fast approach: restitution 0.5 * 3
      {0.2f, 0.5f, 0.9f, 1.0f / 50, -10.0f, 0},  // 0.2 apart: may close the gap, 0.2 * 50
      {0.01f, 3.0f, 0.5f, 1.0f / 50, 1.5f, 0},   // the gap closes at impact speed: bounce
      {0.1f, 3.0f, 0.5f, 1.0f / 50, -5.0f, 0},   // the gap does not close within the step
  };
  for (const auto& C : Cases) {
    TSolverFixture F(C.Penetration, C.Approach, C.Restitution);
    TRigidContactSolver Solver;
    Solver.Initialize(&F.Island);
    Solver.PreSolve(C.Dt);
    EXPECT_NEAR(F.Point().Bias, C.Bias, 1e-4f) << C.Penetration << " " << C.Approach;
    EXPECT_NEAR(F.Point().PositionBias, C.PositionBias, 1e-4f) << C.Penetration << " " << C.Approach;
  }
}

TEST(RigidContactSolver, ImpulsesStayWithinTheirBounds) {
  TSolverFixture F(-0.2f, 2.0f, 0.0f);
  F.Island.Velocities[1].v = {3, -2, 1};  // sliding sideways too
  TRigidContactSolver Solver;
  Solver.Initialize(&F.Island);
  Solver.PreSolve(1.0f / 60);
  for (int i = 0; i < 10; ++i) {
    Solver.Solve();
    const auto& P = F.Point();
    EXPECT_GE(P.NormalImpulse, 0.0f);
    EXPECT_LE(std::hypot(P.TangentImpulse[0], P.TangentImpulse[1]), 0.5f * P.NormalImpulse * std::sqrt(2.0f) + 1e-5f);
    EXPECT_LE(std::fabs(P.TangentImpulse[0]), 0.5f * P.NormalImpulse + 1e-5f);
    EXPECT_LE(std::fabs(P.TangentImpulse[1]), 0.5f * P.NormalImpulse + 1e-5f);
  }
  // The approach is stopped; the overlap is pushed out by the correction, which leaves
  // the velocity alone.
  EXPECT_NEAR(F.Island.Velocities[1].v.Y, 0.0f, 1e-4f);
  EXPECT_GT(F.Island.PseudoVelocities[1].v.Y, 0.0f);
  Solver.ShutDown();
  EXPECT_EQ(F.Constraint.Manifold.Contacts[0].NormalImpulse, F.Point().NormalImpulse);
  // Without friction the tangent impulses stay as warm-started.
  TSolverFixture G(-0.2f, 2.0f, 0.0f);
  G.Island.EnableFriction = false;
  G.Point().TangentImpulse[0] = 0.25f;
  TRigidContactSolver NoFriction;
  NoFriction.Initialize(&G.Island);
  NoFriction.PreSolve(1.0f / 60);
  NoFriction.Solve();
  EXPECT_EQ(G.Point().TangentImpulse[0], 0.25f);
  // Two bodies without mass: no effective mass, no impulse.
  TSolverFixture H(-0.2f, 2.0f, 0.0f, 0.0f);
  TRigidContactSolver Massless;
  Massless.Initialize(&H.Island);
  Massless.PreSolve(1.0f / 60);
  Massless.Solve();
  EXPECT_EQ(H.Point().NormalMass, 0.0f);
  EXPECT_EQ(H.Point().NormalImpulse, 0.0f);
}

TEST(RigidContactManager, PairRulesAndMixing) {
  auto S = MakeScene();
  TRigidBody* A = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidBody* B = AddBody(*S, eDynamicBody, {0.5f, 0, 0});
  TRigidBoxColliderDef D;
  D.Set(TRigidTransform::Identity(), {1, 1, 1});
  D.SetFriction(0.4f);
  D.SetRestitution(0.2f);
  TRigidCollider* CA = A->AddCollider<TRigidBoxCollider>(D);
  D.SetFriction(0.9f);
  D.SetRestitution(0.5f);
  TRigidCollider* CB = B->AddCollider<TRigidBoxCollider>(D);
  auto& M = S->GetContactManager();
  TRigidContactConstraint* C = M.AddContact(CA, CB, 0);
  ASSERT_NE(C, nullptr);
  EXPECT_NEAR(C->Friction, 0.6f, 1e-6f);
  EXPECT_EQ(C->Restitution, 0.5f);
  EXPECT_EQ(M.AddContact(CA, CB, 0), nullptr);
  TRigidContactConstraint* User = M.AddContact(CA, CB, ccUserHandled);
  ASSERT_NE(User, nullptr);
  EXPECT_TRUE(User->Manifold.UserHandled);
  EXPECT_EQ(M.ContactCount(), 2);
  // Removing a body removes its constraints from both edge lists.
  S->RemoveBody(B);
  EXPECT_EQ(M.ContactCount(), 0);
  EXPECT_EQ(A->GetFirstContactEdge(), nullptr);
}

TEST(RigidContactManager, WarmStartingFollowsFeatureKeys) {
  auto S = MakeScene();
  AddBox(AddBody(*S, eStaticBody, {0, 0.5f, 0}), {5, 0.5f, 5});
  TRigidBody* Box = AddBody(*S, eDynamicBody, {0, -0.49f, 0});
  AddBox(Box, {0.5f, 0.5f, 0.5f});
  Box->OnSleep = nullptr;
  S->SetAllowSleep(false);
  Simulate(*S, 5.0f);  // 300 steps resting on the same corners
  auto* C = S->GetContactManager().GetFirstContact();
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->Manifold.ContactCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(C->Manifold.Contacts[i].WarmStarted, 255);
    // Each corner carries about a quarter of the weight (mass 1, g 9.81, dt 1/60).
    EXPECT_NEAR(C->Manifold.Contacts[i].NormalImpulse, 9.81f / 60 / 4, 0.02f);
  }
}

TEST(RigidContactManager, QuietParticlesDoNotCollide) {
  auto S = MakeScene();
  TRigidBody* A = AddBody(*S, eDynamicBody, {0, 0, 0});
  TRigidBody* B = AddBody(*S, eDynamicBody, {0.01f, 0, 0});
  TRigidParticleColliderDef D;
  D.Set(TRigidTransform::Identity(), 0.1f);
  auto* PA = A->AddCollider<TRigidParticleCollider>(D);
  auto* PB = B->AddCollider<TRigidParticleCollider>(D);
  PA->SetCollisionDetection(true);
  S->SetGravity({});
  S->Step();
  // Created because one of them detects, dropped at the next test.
  S->Step();
  EXPECT_EQ(S->GetContactManager().ContactCount(), 0);
  PB->SetCollisionDetection(true);
  B->SetTransform({5, 0, 0});  // leaves its fat box and comes back: the pair is found again
  B->SetTransform({0.02f, 0, 0});
  S->Step();
  S->Step();
  EXPECT_EQ(S->GetContactManager().ContactCount(), 1);
}

}  // namespace
}  // namespace vantrel
