// Contact solver.
#include "lib/physics/rigid/contact_solver.h"

#include <algorithm>
#include <cstring>

#include "lib/physics/rigid/island.h"
#include "lib/physics/rigid/math.h"

namespace vantrel {

namespace {

// Four floats in one SIMD register; only the first three carry a vector.
typedef float TLanes __attribute__((vector_size(16)));

struct TBodyLanes {
  TLanes w, v;
};

struct TRowLanes {
  TLanes Dir, raCd, rbCd, TurnA, TurnB;
};

static_assert(sizeof(TRigidVelocityState) == sizeof(TBodyLanes));
static_assert(sizeof(TRigidAxisRow) == sizeof(TRowLanes));

inline TBodyLanes Load(const TRigidVelocityState& S) {
  TBodyLanes R;
  std::memcpy(&R, &S, sizeof R);
  return R;
}
inline void Store(TRigidVelocityState& S, const TBodyLanes& R) { std::memcpy(static_cast<void*>(&S), &R, sizeof R); }
inline TRowLanes Load(const TRigidAxisRow& S) {
  TRowLanes R;
  std::memcpy(&R, &S, sizeof R);
  return R;
}
inline float Sum3(TLanes A) { return A[0] + A[1] + A[2]; }
inline void Put(float (&AOut)[4], const TRigidVec3& V) {
  AOut[0] = V.X;
  AOut[1] = V.Y;
  AOut[2] = V.Z;
  AOut[3] = 0.0f;
}
inline TRigidVec3 Vec(const float (&A)[4]) { return {A[0], A[1], A[2]}; }

TRigidAxisRow MakeRow(const TRigidContactConstraintState& CS, const TRigidContactState& C, const TRigidVec3& D) {
  TRigidAxisRow R;
  const TRigidVec3 raCd = RigidVecCross(C.ra, D), rbCd = RigidVecCross(C.rb, D);
  Put(R.Dir, D);
  Put(R.raCd, raCd);
  Put(R.rbCd, rbCd);
  Put(R.TurnA, CS.iA * raCd);
  Put(R.TurnB, CS.iB * rbCd);
  return R;
}

// 1 / the effective mass along the row's direction, or 0 when nothing can move.
inline float RowMass(const TRigidContactConstraintState& CS, const TRigidAxisRow& R) {
  return RigidReciprocal(CS.mA + CS.mB + RigidVecDot(Vec(R.raCd), Vec(R.TurnA)) + RigidVecDot(Vec(R.rbCd), Vec(R.TurnB)));
}

// The relative speed at the point along the row's direction.
inline float RowSpeed(const TBodyLanes& A, const TBodyLanes& B, const TRowLanes& R) {
  return Sum3((B.v - A.v) * R.Dir + B.w * R.rbCd - A.w * R.raCd);
}

// Applies the impulse ALambda along the row's direction (A receives its opposite).
inline void ApplyRow(TBodyLanes& A, TBodyLanes& B, const TRigidContactConstraintState& CS, const TRowLanes& R,
                     float ALambda) {
  A.v -= R.Dir * (ALambda * CS.mA);
  A.w -= R.TurnA * ALambda;
  B.v += R.Dir * (ALambda * CS.mB);
  B.w += R.TurnB * ALambda;
}

// Accumulates the normal impulse AImpulse (never pulling) that brings the normal speed at
// the point to ATarget: the velocity pass on the velocities, the correction on its own.
inline void SolveAlongNormal(const TRigidContactConstraintState& CS, const TRigidContactState& C, float ATarget,
                             float& AImpulse, TBodyLanes& A, TBodyLanes& B) {
  const TRowLanes R = Load(C.NormalRow);
  const float Old = AImpulse;
  AImpulse = std::max(Old + C.NormalMass * (ATarget - RowSpeed(A, B, R)), 0.0f);
  // A point that stays apart (a gap not closing, most often) changes nothing.
  if (AImpulse != Old) ApplyRow(A, B, CS, R, AImpulse - Old);
}

// Both tangents from the speeds before either is applied.
inline void SolveFriction(const TRigidContactConstraintState& CS, TRigidContactState& C, TBodyLanes& A,
                          TBodyLanes& B) {
  const float MaxLambda = CS.Friction * C.NormalImpulse;
  // No pressure, no friction: nothing to do for a point without either.
  if (MaxLambda == 0.0f && C.TangentImpulse[0] == 0.0f && C.TangentImpulse[1] == 0.0f) return;
  const TRowLanes R[2] = {Load(C.TangentRows[0]), Load(C.TangentRows[1])};
  float Lambda[2];
  for (int t = 0; t < 2; ++t) {
    const float Old = C.TangentImpulse[t];
    C.TangentImpulse[t] = RigidClampTo(-MaxLambda, MaxLambda, Old - RowSpeed(A, B, R[t]) * C.TangentMass[t]);
    Lambda[t] = C.TangentImpulse[t] - Old;
  }
  for (int t = 0; t < 2; ++t) ApplyRow(A, B, CS, R[t], Lambda[t]);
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
    TBodyLanes A = Load(Velocities[CS.IndexA]), B = Load(Velocities[CS.IndexB]);
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      // The effective normal mass follows the point's own normal; the impulse acts along
      // the constraint's.
      C.NormalMass = RowMass(CS, MakeRow(CS, C, C.Normal));
      C.NormalRow = MakeRow(CS, C, CS.Normal);
      for (int t = 0; t < 2; ++t) {
        C.TangentRows[t] = MakeRow(CS, C, CS.TangentVectors[t]);
        C.TangentMass[t] = RowMass(CS, C.TangentRows[t]);
      }
      // Only the normal impulse is warm-started. The friction impulse of the last step,
      // applied again at the start of this one, kept a stack swaying: its bodies reverse
      // their sliding from one step to the next, and the old friction then pushes along
      // the new motion (a 10-box stack gained kinetic energy from 0.02 J to 0.3 J in 5 s
      // with it, and came to rest without). Friction builds up within each step instead.
      if (EnableFriction) C.TangentImpulse[0] = C.TangentImpulse[1] = 0.0f;
      ApplyRow(A, B, CS, Load(C.NormalRow), C.NormalImpulse);
    }
    Store(Velocities[CS.IndexA], A);
    Store(Velocities[CS.IndexB], B);
  }
  // The approach speeds are read once every point is warm-started: read half way, a body
  // that carries a stack shows the push of one contact without the load of the next, and
  // the resting stack bounces.
  for (int32_t i = 0; i < ContactCount; ++i) {
    TRigidContactConstraintState& CS = Contacts[i];
    const TBodyLanes A = Load(Velocities[CS.IndexA]), B = Load(Velocities[CS.IndexB]);
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      const float Dv = RowSpeed(A, B, Load(C.NormalRow));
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
  // friction bound uses the normal impulse of this very iteration. A constraint's two
  // bodies stay in registers while its points are solved.
  for (int32_t i = 0; i < ContactCount; ++i) {
    const TRigidContactConstraintState& CS = Contacts[i];
    TBodyLanes A = Load(Velocities[CS.IndexA]), B = Load(Velocities[CS.IndexB]);
    bool Correct = false;
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      SolveAlongNormal(CS, C, C.Bias, C.NormalImpulse, A, B);
      Correct = Correct || C.PositionBias > 0.0f;
    }
    Store(Velocities[CS.IndexA], A);
    Store(Velocities[CS.IndexB], B);
    if (!Correct) continue;
    TBodyLanes PA = Load(PseudoVelocities[CS.IndexA]), PB = Load(PseudoVelocities[CS.IndexB]);
    for (int32_t j = 0; j < CS.ContactCount; ++j) {
      TRigidContactState& C = CS.ContactStates[j];
      if (C.PositionBias > 0.0f) SolveAlongNormal(CS, C, C.PositionBias, C.PositionImpulse, PA, PB);
    }
    Store(PseudoVelocities[CS.IndexA], PA);
    Store(PseudoVelocities[CS.IndexB], PB);
  }
  if (!EnableFriction) return;
  for (int32_t i = 0; i < ContactCount; ++i) {
    const TRigidContactConstraintState& CS = Contacts[i];
    TBodyLanes A = Load(Velocities[CS.IndexA]), B = Load(Velocities[CS.IndexB]);
    for (int32_t j = 0; j < CS.ContactCount; ++j) SolveFriction(CS, CS.ContactStates[j], A, B);
    Store(Velocities[CS.IndexA], A);
    Store(Velocities[CS.IndexB], B);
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
