// Islands, integration and sleeping.
#include "lib/physics/rigid/island.h"

#include "lib/physics/rigid/body.h"

namespace vantrel {

void TRigidIsland::Reserve(int32_t ABodies, int32_t AContacts) {
  if (static_cast<int32_t>(Bodies.size()) < ABodies) {
    Bodies.resize(ABodies);
    Velocities.resize(ABodies);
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
  ABody->SetIslandIndex(BodyCount);
  Bodies[BodyCount++] = ABody;
}

void TRigidIsland::Add(TRigidContactConstraint* AContact) {
  RigidAssert(ContactCount < ContactCapacity, "TRigidIsland.Add: contact capacity exceeded");
  Contacts[ContactCount++] = AContact;
}

void TRigidIsland::Initialize() {
  for (int32_t i = 0; i < ContactCount; ++i) {
    const TRigidContactConstraint& C = *Contacts[i];
    TRigidContactConstraintState& S = ContactStates[i];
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
    for (int32_t j = 0; j < S.ContactCount; ++j) {
      const TRigidContact& P = C.Manifold.Contacts[j];
      TRigidContactState& CS = S.ContactStates[j];
      CS.ra = P.Position - S.CenterA;
      CS.rb = P.Position - S.CenterB;
      CS.Normal = P.Normal;
      CS.Penetration = P.Penetration;
      CS.NormalImpulse = P.NormalImpulse;
      CS.TangentImpulse[0] = P.TangentImpulse[0];
      CS.TangentImpulse[1] = P.TangentImpulse[1];
    }
  }
}

void TRigidIsland::Solve() {
  const float dt = DeltaTime;
  const TRigidVec3 g = Gravity;
  const TRigidVec3 InvG = -g;
  for (int32_t i = 0; i < BodyCount; ++i) {
    TRigidBody* B = Bodies[i];
    const TRigidBodyStates F = B->Flags();
    const bool Active = F & RigidState(eActive);
    if ((F & RigidState(eDynamic)) && Active) {
      // Anti-gravity joints were applied for the whole scene before the islands.
      B->ApplyLinearForce(g * B->GravityScale());
      const TRigidMat3 R = B->GetTransform().Rotation;
      B->SetInvInertiaWorld(R * B->InvInertiaModel() * RigidMatTranspose(R));
      B->AddLinearVelocity(B->Force() * (B->InvMass() * dt));
      B->AddAngularVelocity(B->InvInertiaWorld() * B->Torque() * dt);
      B->SolveJoints(nullptr, InvG, dt);
      B->ScaleLinearVelocity(1.0f / (1.0f + dt * B->LinearDamping()));
      B->ScaleAngularVelocity(1.0f / (1.0f + dt * B->AngularDamping()));
    } else if ((F & RigidState(eKinematic)) && Active) {
      B->SolveJoints(nullptr, InvG, dt);
    }
    Velocities[i] = {B->AngularVelocity(), B->LinearVelocity()};
  }

  // A step without time moves nothing and must not reach the solver's division by dt.
  if (dt > 0.0f) {
    TRigidContactSolver Solver;
    Solver.Initialize(this);
    Solver.PreSolve(dt);
    for (int32_t k = 0; k < Iterations; ++k) Solver.Solve();
    Solver.ShutDown();
  }

  for (int32_t i = 0; i < BodyCount; ++i) {
    TRigidBody* B = Bodies[i];
    const TRigidBodyStates F = B->Flags();
    if (!(F & RigidState(eActive)) || (F & RigidState(eStatic))) continue;
    B->SetRawLinearVelocity(Velocities[i].v);
    B->SetRawAngularVelocity(Velocities[i].w);
    B->AddWorldCenter(B->LinearVelocity() * dt);
    TRigidQuaternion Q = B->Quaternion();
    Q.Integrate(B->AngularVelocity(), dt);
    B->SetQuaternion(Q.Normalize());
  }

  if (!AllowSleep) return;
  float MinSleep = RigidMaxSingle;
  for (int32_t i = 0; i < BodyCount; ++i) {
    TRigidBody* B = Bodies[i];
    const TRigidBodyStates F = B->Flags();
    if (!(F & RigidState(eActive)) || (F & RigidState(eStatic))) continue;
    if (RigidVecLengthSq(B->LinearVelocity()) > LinearSleepTolerance ||
        RigidVecLengthSq(B->AngularVelocity()) > AngularSleepTolerance) {
      B->SetSleepTime(0.0f);
      MinSleep = 0.0f;
    } else {
      B->AddSleepTime(dt);
      MinSleep = RigidMinOf(MinSleep, B->SleepTime());
    }
    if (InBounds && !InBounds(Scene, B->GetTransform().Position)) B->SetToSleep(false);
  }
  if (MinSleep > TimeToSleep)
    for (int32_t i = 0; i < BodyCount; ++i) Bodies[i]->SetToSleep(false);
}

}  // namespace vantrel
