// Contact solver: sequential impulses with accumulated, clamped normal and friction
// impulses, the normal ones warm-started from the previous step, restitution folded into
// a velocity bias and a Baumgarte position correction. The correction works on
// pseudo-velocities that move the bodies apart without entering their momentum, so that a
// resting stack is held where it stands instead of being bounced by its own correction.
// Works on the island's velocity arrays.
#pragma once

#include <cstdint>

#include "lib/physics/rigid/contact.h"
#include "lib/physics/rigid/matrices.h"

namespace vantrel {

// Each vector is followed by an unused float, so that the solver reads and writes it as
// one four-float SIMD word.
struct alignas(16) TRigidVelocityState {
  TRigidVec3 w;  // angular
  float WUnused = 0.0f;
  TRigidVec3 v;  // linear
  float VUnused = 0.0f;
};

// An impulse direction d at a contact point: d itself, ra x d and rb x d, and iA (ra x d)
// and iB (rb x d), the angular velocity changes of a unit impulse along d; each as four
// floats, the fourth 0, for the solver's SIMD words.
struct alignas(16) TRigidAxisRow {
  float Dir[4], raCd[4], rbCd[4], TurnA[4], TurnB[4];
};

struct TRigidContactState {
  TRigidVec3 ra, rb;
  TRigidVec3 Normal;
  float Penetration = 0.0f;
  float NormalImpulse = 0.0f;
  float TangentImpulse[2] = {0.0f, 0.0f};
  float Bias = 0.0f;
  float NormalMass = 0.0f;
  float TangentMass[2] = {0.0f, 0.0f};
  // Target separating pseudo-velocity of the position correction, and its accumulated impulse.
  float PositionBias = 0.0f;
  float PositionImpulse = 0.0f;
  // The point's row for the constraint normal and for each tangent: the lever arms crossed
  // with the direction and their images under the inverse inertia, made once per step so
  // that an iteration only reads them.
  TRigidAxisRow NormalRow, TangentRows[2];
};

// One island constraint. Its points live in the island's pool of point states, so that an
// island touches only the points its manifolds hold.
struct TRigidContactConstraintState {
  TRigidContactState* ContactStates = nullptr;
  int32_t ContactCount = 0;
  TRigidVec3 TangentVectors[2];
  TRigidVec3 Normal;
  TRigidVec3 CenterA, CenterB;
  TRigidMat3 iA, iB;
  float mA = 0.0f, mB = 0.0f;
  float Restitution = 0.0f, Friction = 0.0f;
  int32_t IndexA = 0, IndexB = 0;
};

struct TRigidIsland;

struct TRigidContactSolver {
  // Share of the overlap removed per step.
  static constexpr float Baumgarte = 0.3f;
  // Overlap left uncorrected. Any overlap left stays in every contact of a stack: 0.05
  // sank a resting box 0.045 into the ground and the top of a 20-level pyramid 0.45.
  static constexpr float PenetrationSlop = 0.0f;
  static constexpr float RestitutionThreshold = -1.0f;

  TRigidIsland* Island = nullptr;
  TRigidContactConstraintState* Contacts = nullptr;
  int32_t ContactCount = 0;
  TRigidVelocityState* Velocities = nullptr;
  // Position-correction velocities, one per island body; they move positions only.
  TRigidVelocityState* PseudoVelocities = nullptr;
  bool EnableFriction = true;

  void Initialize(TRigidIsland* AIsland);
  // ADt must be positive.
  void PreSolve(float ADt);
  void Solve();
  void ShutDown();
};

}  // namespace vantrel
