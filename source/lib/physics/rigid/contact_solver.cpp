// Contact solver.
#include "lib/physics/rigid/contact_solver.h"

#include <algorithm>

#include "lib/physics/rigid/island.h"
#include "lib/physics/rigid/math.h"

namespace vantrel {

namespace {

inline void ApplyImpulse(TRigidVelocityState& A, TRigidVelocityState& B, const TRigidContactConstraintState& CS,
                         const TRigidContactState& C, const TRigidVec3& P) {
  A.v -= P * CS.mA;
  A.w -= CS.iA * RigidVecCross(C.ra, P);
  B.v += P * CS.mB;
  B.w += CS.iB * RigidVecCross(C.rb, P);
}

inline TRigidVec3 RelativeVelocity(const TRigidVelocityState& A, const TRigidVelocityState& B,
                                   const TRigidContactState& C) {
  return B.v + RigidVecCross(B.w, C.rb) - A.v - RigidVecCross(A.w, C.ra);
}

inline float EffectiveMass(const TRigidContactConstraintState& CS, const TRigidContactState& C, const TRigidVec3& N) {
  const TRigidVec3 raCn = RigidVecCross(C.ra, N), rbCn = RigidVecCross(C.rb, N);
  return RigidReciprocal(CS.mA + CS.mB + RigidVecDot(raCn, CS.iA * raCn) + RigidVecDot(rbCn, CS.iB * rbCn));
}

// Accumulates the normal impulse AImpulse (never pulling) that brings the normal speed at
// the point to ATarget: the velocity pass on the velocities, the correction on its own.
void SolveAlongNormal(const TRigidContactConstraintState& CS, const TRigidContactState& C, float ATarget,
                      float& AImpulse, TRigidVelocityState& A, TRigidVelocityState& B) {
  const float Vn = RigidVecDot(RelativeVelocity(A, B, C), CS.Normal);
  const float Old = AImpulse;
  AImpulse = std::max(Old + C.NormalMass * (ATarget - Vn), 0.0f);
  ApplyImpulse(A, B, CS, C, CS.Normal * (AImpulse - Old));
}

// dv is not read again between the two tangents.
void SolveFriction(const TRigidContactConstraintState& CS, TRigidContactState& C, TRigidVelocityState& A,
                   TRigidVelocityState& B) {
  const TRigidVec3 Dv = RelativeVelocity(A, B, C);
  const float MaxLambda = CS.Friction * C.NormalImpulse;
  for (int t = 0; t < 2; ++t) {
    const float Lambda = -RigidVecDot(Dv, CS.TangentVectors[t]) * C.TangentMass[t];
    const float Old = C.TangentImpulse[t];
    C.TangentImpulse[t] = RigidClampTo(-MaxLambda, MaxLambda, Old + Lambda);
    ApplyImpulse(A, B, CS, C, CS.TangentVectors[t] * (C.TangentImpulse[t] - Old));
  }
}

}  // namespace

void TRigidContactSolver::Initialize(TRigidIsland* AIsland) {
  Island = AIsland;
  ContactCount = AIsland->ContactCount;
  Contacts = AIsland->ContactStates.data();
  Velocities = AIsland->Velocities.data();
  PseudoVelocities = AIsland->PseudoVelocities.data();
  EnableFriction = AIsland->EnableFriction;
}

void TRigidContactSolver::PreSolve(float ADt) {
  const float InvDt = 1.0f / ADt;
  for (int32_t i = 0; i < ContactCount; ++i) {
    TRigidContactConstraintState& CS = Contacts[i];
    TRigidVelocityState& A = Velocities[CS.IndexA];
    TRigidVelocityState& B = Velocities[CS.IndexB];
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      C.NormalMass = EffectiveMass(CS, C, C.Normal);
      for (int t = 0; t < 2; ++t) C.TangentMass[t] = EffectiveMass(CS, C, CS.TangentVectors[t]);
      // Only the normal impulse is warm-started. The friction impulse of the last step,
      // applied again at the start of this one, kept a stack swaying: its bodies reverse
      // their sliding from one step to the next, and the old friction then pushes along
      // the new motion (a 10-box stack gained kinetic energy from 0.02 J to 0.3 J in 5 s
      // with it, and came to rest without). Friction builds up within each step instead.
      if (EnableFriction) C.TangentImpulse[0] = C.TangentImpulse[1] = 0.0f;
      ApplyImpulse(A, B, CS, C, CS.Normal * C.NormalImpulse);
    }
  }
  // The approach speeds are read once every point is warm-started: read half way, a body
  // that carries a stack shows the push of one contact without the load of the next, and
  // the resting stack bounces.
  for (int32_t i = 0; i < ContactCount; ++i) {
    TRigidContactConstraintState& CS = Contacts[i];
    const TRigidVelocityState& A = Velocities[CS.IndexA];
    const TRigidVelocityState& B = Velocities[CS.IndexB];
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      const float Dv = RigidVecDot(RelativeVelocity(A, B, C), CS.Normal);
      const bool Impact = Dv < RestitutionThreshold;
      C.PositionImpulse = 0.0f;
      if (C.Penetration > 0.0f) {
        // Not touching yet: the gap may close within this step, no more; a gap closed at
        // impact speed bounces as if it had touched.
        C.Bias = Impact && Dv * ADt < -C.Penetration ? -CS.Restitution * Dv : -C.Penetration * InvDt;
        C.PositionBias = 0.0f;
      } else {
        C.Bias = Impact ? -CS.Restitution * Dv : 0.0f;
        C.PositionBias = -Baumgarte * InvDt * std::min(0.0f, C.Penetration + PenetrationSlop);
      }
    }
  }
}

void TRigidContactSolver::Solve() {
  // Every normal impulse of the island first, then every friction impulse, so that each
  // friction bound uses the normal impulse of this very iteration.
  for (int32_t i = 0; i < ContactCount; ++i) {
    const TRigidContactConstraintState& CS = Contacts[i];
    TRigidVelocityState& A = Velocities[CS.IndexA];
    TRigidVelocityState& B = Velocities[CS.IndexB];
    TRigidVelocityState& PA = PseudoVelocities[CS.IndexA];
    TRigidVelocityState& PB = PseudoVelocities[CS.IndexB];
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      SolveAlongNormal(CS, C, C.Bias, C.NormalImpulse, A, B);
      if (C.PositionBias > 0.0f) SolveAlongNormal(CS, C, C.PositionBias, C.PositionImpulse, PA, PB);
    }
  }
  if (!EnableFriction) return;
  for (int32_t i = 0; i < ContactCount; ++i) {
    const TRigidContactConstraintState& CS = Contacts[i];
    TRigidVelocityState& A = Velocities[CS.IndexA];
    TRigidVelocityState& B = Velocities[CS.IndexB];
    for (int32_t j = 0; j < CS.ContactCount; ++j) SolveFriction(CS, CS.ContactStates[j], A, B);
  }
}

void TRigidContactSolver::ShutDown() {
  for (int32_t i = 0; i < ContactCount; ++i) {
    const TRigidContactConstraintState& CS = Contacts[i];
    TRigidContactConstraint* Con = Island->Contacts[i];
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContact& P = Con->Manifold.Contacts[j];
      P.NormalImpulse = CS.ContactStates[j].NormalImpulse;
      P.TangentImpulse[0] = CS.ContactStates[j].TangentImpulse[0];
      P.TangentImpulse[1] = CS.ContactStates[j].TangentImpulse[1];
    }
  }
}

}  // namespace vantrel
