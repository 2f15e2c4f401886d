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

}  // namespace

void TRigidContactSolver::Initialize(TRigidIsland* AIsland) {
  Island = AIsland;
  ContactCount = AIsland->ContactCount;
  Contacts = AIsland->ContactStates.data();
  Velocities = AIsland->Velocities.data();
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
      C.Bias = -Baumgarte * InvDt * std::min(0.0f, C.Penetration + PenetrationSlop);
      TRigidVec3 P = CS.Normal * C.NormalImpulse;
      if (EnableFriction) P += CS.TangentVectors[0] * C.TangentImpulse[0] + CS.TangentVectors[1] * C.TangentImpulse[1];
      ApplyImpulse(A, B, CS, C, P);
      const float Dv = RigidVecDot(RelativeVelocity(A, B, C), CS.Normal);
      if (Dv < RestitutionThreshold) C.Bias += -CS.Restitution * Dv;
    }
  }
}

void TRigidContactSolver::Solve() {
  for (int32_t i = 0; i < ContactCount; ++i) {
    TRigidContactConstraintState& CS = Contacts[i];
    TRigidVelocityState& A = Velocities[CS.IndexA];
    TRigidVelocityState& B = Velocities[CS.IndexB];
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      if (EnableFriction) {
        const TRigidVec3 Dv = RelativeVelocity(A, B, C);
        for (int t = 0; t < 2; ++t) {
          const float Lambda = -RigidVecDot(Dv, CS.TangentVectors[t]) * C.TangentMass[t];
          const float MaxLambda = CS.Friction * C.NormalImpulse;
          const float Old = C.TangentImpulse[t];
          C.TangentImpulse[t] = RigidClampTo(-MaxLambda, MaxLambda, Old + Lambda);
          ApplyImpulse(A, B, CS, C, CS.TangentVectors[t] * (C.TangentImpulse[t] - Old));
        }
      }
      const float Vn = RigidVecDot(RelativeVelocity(A, B, C), CS.Normal);
      const float Lambda = C.NormalMass * (C.Bias - Vn);
      const float Old = C.NormalImpulse;
      C.NormalImpulse = std::max(Old + Lambda, 0.0f);
      ApplyImpulse(A, B, CS, C, CS.Normal * (C.NormalImpulse - Old));
    }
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
