// Islands, integration and sleeping.
#include "lib/physics/rigid/island.h"

#include "lib/physics/rigid/body.h"

namespace vantrel {

namespace {

// Whether a body stands inside the scene's bounds: where its colliders are (a body made
// for a scene control keeps its origin at the world's origin and its collider at the
// control), any of them inside; a body without colliders by its origin.
bool BodyInBounds(const TRigidIsland& AIsland, const TRigidBody& ABody) {
  const TRigidTransform& TX = ABody.GetTransformRef();
  const TRigidCollider* C = ABody.GetFirstCollider();
  if (!C) return AIsland.InBounds(AIsland.Scene, TX.Position);
  for (; C; C = C->Next())
    if (AIsland.InBounds(AIsland.Scene, C->GetWorldTransform(TX).Position)) return true;
  return false;
}

}  // namespace

// Grows the vectors only when they are too small, yet sets both capacities to the requested
// counts, so Add asserts against what was asked: vectors of 50 bodies after Reserve(20, ...) keep
// 50 entries but take 20 bodies. Clear then empties the island.
void TRigidIsland::Reserve(int32_t ABodies, int32_t AContacts) {
  if (static_cast<int32_t>(Bodies.size()) < ABodies) {
    Bodies.resize(ABodies);
    Velocities.resize(ABodies);
    PseudoVelocities.resize(ABodies);
  }
  if (static_cast<int32_t>(Contacts.size()) < AContacts) {
    Contacts.resize(AContacts);
    ContactStates.resize(AContacts);
  }
  BodyCapacity = ABodies;
  ContactCapacity = AContacts;
  Clear();
}

void TRigidIsland::Add(TRigidBody* ABody) {
  RigidAssert(BodyCount < BodyCapacity, "TRigidIsland.Add: body capacity exceeded");
  // The index recorded here is the body's slot in Bodies, Velocities and PseudoVelocities;
  // Initialize copies it into IndexA and IndexB, so every body must be added before Initialize
  // runs.
  ABody->SetIslandIndex(BodyCount);
  Bodies[BodyCount++] = ABody;
}

void TRigidIsland::Add(TRigidContactConstraint* AContact) {
  RigidAssert(ContactCount < ContactCapacity, "TRigidIsland.Add: contact capacity exceeded");
  Contacts[ContactCount++] = AContact;
}

void TRigidIsland::Initialize() {
  int32_t Points = 0;
  // All manifold points are counted first so that PointStates is resized once, before any
  // constraint state points into its buffer; a later resize would leave those pointers dangling.
  // For manifolds of 4, 2 and 3 points, the constraints get runs [0,4), [4,6) and [6,9).
  for (int32_t i = 0; i < ContactCount; ++i) Points += Contacts[i]->Manifold.ContactCount;
  if (static_cast<int32_t>(PointStates.size()) < Points) PointStates.resize(Points);
  TRigidContactState* Next = PointStates.data();
  for (int32_t i = 0; i < ContactCount; ++i) {
    const TRigidContactConstraint& C = *Contacts[i];
    TRigidContactConstraintState& S = ContactStates[i];
    // The solver works on these copies of centre, inverse inertia and inverse mass as they stand
    // now.
    S.CenterA = C.BodyA->WorldCenter();
    S.CenterB = C.BodyB->WorldCenter();
    S.iA = C.BodyA->InvInertiaWorld();
    S.iB = C.BodyB->InvInertiaWorld();
    S.mA = C.BodyA->InvMass();
    S.mB = C.BodyB->InvMass();
    S.Restitution = C.Restitution;
    S.Friction = C.Friction;
    S.IndexA = C.BodyA->IslandIndex();
    S.IndexB = C.BodyB->IslandIndex();
    S.Normal = C.Manifold.Normal;
    S.TangentVectors[0] = C.Manifold.TangentVectors[0];
    S.TangentVectors[1] = C.Manifold.TangentVectors[1];
    S.ContactCount = C.Manifold.ContactCount;
    S.ContactStates = Next;
    Next += S.ContactCount;
    for (int32_t j = 0; j < S.ContactCount; ++j) {
      const TRigidContact& P = C.Manifold.Contacts[j];
      TRigidContactState& CS = S.ContactStates[j];
      // Arms from each body's world centre to the contact point.
      CS.ra = P.Position - S.CenterA;
      CS.rb = P.Position - S.CenterB;
      CS.Normal = P.Normal;
      CS.Penetration = P.Penetration;
      // The manifold's stored impulses are copied in as the states' starting values.
      CS.NormalImpulse = P.NormalImpulse;
      CS.TangentImpulse[0] = P.TangentImpulse[0];
      CS.TangentImpulse[1] = P.TangentImpulse[1];
    }
  }
}

void TRigidIsland::Solve() {
  const float dt = DeltaTime;
  const TRigidVec3 InvG = -Gravity;
  // Only active dynamic bodies take gravity and damping, and active kinematic ones only their
  // joints; every body, static or inactive included, has its velocities copied into slot i, and
  // its pseudo-velocity zeroed for this step.
  for (int32_t i = 0; i < BodyCount; ++i) {
    TRigidBody* B = Bodies[i];
    const TRigidBodyStates F = B->Flags();
    const bool Active = F & RigidState(eActive);
    if ((F & RigidState(eDynamic)) && Active) {
      // Anti-gravity joints were applied for the whole scene before the islands.
      B->IntegrateForces(Gravity, dt);
      if (!B->Joints().empty()) B->SolveJoints(nullptr, InvG, dt);
      B->ApplyDamping(dt);
    } else if ((F & RigidState(eKinematic)) && Active && !B->Joints().empty()) {
      B->SolveJoints(nullptr, InvG, dt);
    }
    B->GetVelocities(Velocities[i].w, Velocities[i].v);
    PseudoVelocities[i] = {};
  }

  // A step without time moves nothing and must not reach the solver's division by dt.
  if (dt > 0.0f) {
    // The solver reads the states Initialize filled; with Iterations at zero or below, PreSolve
    // runs and no Solve pass does.
    TRigidContactSolver Solver;
    Solver.Initialize(this);
    Solver.PreSolve(dt);
    for (int32_t k = 0; k < Iterations; ++k) Solver.Solve();
    Solver.ShutDown();
  }

  // Static and inactive bodies are never integrated, so nothing the solver left in their slots
  // moves them.
  for (int32_t i = 0; i < BodyCount; ++i) {
    TRigidBody* B = Bodies[i];
    const TRigidBodyStates F = B->Flags();
    if (!(F & RigidState(eActive)) || (F & RigidState(eStatic))) continue;
    B->IntegrateVelocities(Velocities[i].v, Velocities[i].w, PseudoVelocities[i].v, PseudoVelocities[i].w, dt);
  }

  if (!AllowSleep) return;
  // When no body is counted below, MinSleep stays at the maximum and the loop at the end puts
  // every body of the island to sleep.
  float MinSleep = RigidMaxSingle;
  for (int32_t i = 0; i < BodyCount; ++i) {
    TRigidBody* B = Bodies[i];
    const TRigidBodyStates F = B->Flags();
    if (!(F & RigidState(eActive)) || (F & RigidState(eStatic))) continue;
    // The island sleeps on its least settled body: sleep times 0.7 and 0.3 give 0.3, under
    // TimeToSleep 0.5, so no body sleeps.
    MinSleep = RigidMinOf(MinSleep, B->UpdateSleepTime(LinearSleepTolerance, AngularSleepTolerance, dt));
    // A body outside the scene bounds sleeps on its own, whatever its sleep time; this applies
    // only when InBounds is set.
    if (InBounds && !BodyInBounds(*this, *B)) B->SetToSleep(false);
  }
  if (MinSleep > TimeToSleep)
    for (int32_t i = 0; i < BodyCount; ++i) Bodies[i]->SetToSleep(false);
}

}  // namespace vantrel
