// Islands: bodies connected by touching contacts. An island integrates forces and
// gravity, runs the joints and the contact solver, integrates positions and decides
// whether its bodies fall asleep (as a whole).
#pragma once

#include <cstdint>
#include <vector>

#include "lib/physics/rigid/contact_solver.h"

namespace vantrel {

class TRigidBody;

struct TRigidIsland {
  static constexpr float LinearSleepTolerance = 0.01f;
  static constexpr float AngularSleepTolerance = 0.0523599f;
  static constexpr float TimeToSleep = 0.5f;

  std::vector<TRigidBody*> Bodies;
  std::vector<TRigidVelocityState> Velocities;
  // The solver's position-correction velocities, one per body.
  std::vector<TRigidVelocityState> PseudoVelocities;
  int32_t BodyCapacity = 0;
  int32_t BodyCount = 0;
  std::vector<TRigidContactConstraint*> Contacts;
  std::vector<TRigidContactConstraintState> ContactStates;
  // The points of the constraint states, each constraint's in one run.
  std::vector<TRigidContactState> PointStates;
  int32_t ContactCount = 0;
  int32_t ContactCapacity = 0;
  float DeltaTime = 0.0f;
  TRigidVec3 Gravity;
  int32_t Iterations = 10;
  bool AllowSleep = true;
  bool EnableFriction = true;
  // Checks positions against the scene bounds; nullptr means unbounded.
  bool (*InBounds)(const void* AScene, const TRigidVec3& P) = nullptr;
  const void* Scene = nullptr;

  // Sizes the arrays (growing only, so that steps after the first allocate nothing) and
  // empties the island.
  void Reserve(int32_t ABodies, int32_t AContacts);
  void Clear() {
    BodyCount = 0;
    ContactCount = 0;
  }
  void Add(TRigidBody* ABody);
  void Add(TRigidContactConstraint* AContact);
  void Initialize();
  void Solve();
};

}  // namespace vantrel
