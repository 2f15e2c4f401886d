// Contact solver: sequential impulses with accumulated, clamped normal and friction
// impulses, warm-started from the previous step, with Baumgarte position correction
// and restitution folded into a velocity bias. Works on the island's velocity array.
#pragma once

#include <cstdint>

#include "lib/physics/rigid/contact.h"
#include "lib/physics/rigid/matrices.h"

namespace vantrel {

struct TRigidVelocityState {
  TRigidVec3 w;  // angular
  TRigidVec3 v;  // linear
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
};

struct TRigidContactConstraintState {
  TRigidContactState ContactStates[RigidMaxContacts];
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
  static constexpr float Baumgarte = 0.3f;
  static constexpr float PenetrationSlop = 0.05f;
  static constexpr float RestitutionThreshold = -1.0f;

  TRigidIsland* Island = nullptr;
  TRigidContactConstraintState* Contacts = nullptr;
  int32_t ContactCount = 0;
  TRigidVelocityState* Velocities = nullptr;
  bool EnableFriction = true;

  void Initialize(TRigidIsland* AIsland);
  // ADt must be positive.
  void PreSolve(float ADt);
  void Solve();
  void ShutDown();
};

}  // namespace vantrel
