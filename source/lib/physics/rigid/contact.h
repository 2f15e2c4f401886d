// Contact records: contact points, manifolds and the contact constraint that ties a
// pair of colliders and their bodies together from step to step.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/physics/rigid/vectors.h"

namespace vantrel {

class TRigidCollider;
class TRigidBody;

// Identifies which features of the two shapes produced a point; equal keys in two
// consecutive steps count as the same point. Keyed by every narrow-phase routine.
union TRigidFeaturePair {
  struct {
    uint8_t inR, outR, inI, outI;
  };
  int32_t Key;
};

constexpr int RigidMaxContacts = 96;

// Shapes closer than this keep their contact points, with a positive separation that the
// solver lets them close but never pushes across: a resting contact then neither flickers
// on and off with rounding nor loses the impulses it carries from step to step.
constexpr float RigidContactMargin = 0.02f;

struct TRigidContact {
  TRigidVec3 Position;
  TRigidVec3 Normal;
  // Signed separation: negative when the shapes overlap.
  float Penetration = 0.0f;
  float NormalImpulse = 0.0f;
  float TangentImpulse[2] = {0.0f, 0.0f};
  float Bias = 0.0f;
  float NormalMass = 0.0f;
  float TangentMass[2] = {0.0f, 0.0f};
  TRigidFeaturePair FeaturePair{{255, 255, 255, 255}};
  uint8_t WarmStarted = 0;
};

// The header comes first and the points last, so that a pair without points is read in
// a cache line or two.
struct TRigidManifold {
  const TRigidCollider* A = nullptr;
  const TRigidCollider* B = nullptr;
  TRigidVec3 Normal{0.0f, 0.0f, 1.0f};  // from A towards B
  TRigidVec3 TangentVectors[2];
  int32_t ContactCount = 0;
  bool Sensor = false;
  bool UserHandled = false;
  TRigidContact Contacts[RigidMaxContacts];

  // Sets the pair; returns whether either collider is a sensor.
  bool SetPair(const TRigidCollider* ABox1, const TRigidCollider* ABox2);
};
using PRigidManifold = TRigidManifold*;

struct TRigidContactConstraint;

struct TRigidContactEdge {
  TRigidBody* Other = nullptr;
  TRigidContactConstraint* Constraint = nullptr;
  TRigidContactEdge* Next = nullptr;
  TRigidContactEdge* Prev = nullptr;
};
using PRigidContactEdge = TRigidContactEdge*;

// Constraint flags, stored as bits 2^ordinal.
enum TRigidContactConstraintKind : uint32_t {
  ccColliding = 1u << 1,
  ccWasColliding = 1u << 2,
  ccIsland = 1u << 4,
  ccUserHandled = (1u << 8) | (1u << 16),
};
using TRigidContactConstraintKinds = uint32_t;

using TRigidContactConstraintEvent = std::function<void(void* AManager, TRigidContactConstraint* AContact)>;

// What every step reads of a pair (bodies, flags, links, the manifold's header) lies
// together at the front; the points follow at the end.
struct TRigidContactConstraint {
  TRigidCollider* A = nullptr;
  TRigidCollider* B = nullptr;
  TRigidBody* BodyA = nullptr;
  TRigidBody* BodyB = nullptr;
  TRigidContactConstraintKinds Flags = 0;
  float Friction = 0.0f;
  float Restitution = 0.0f;
  TRigidContactConstraint* Next = nullptr;
  TRigidContactConstraint* Prev = nullptr;
  TRigidContactEdge EdgeA;
  TRigidContactEdge EdgeB;
  TRigidContactConstraintEvent OnBeforeSolving, OnAfterSolving, OnAfterContactsDetected;
  TRigidManifold Manifold;

  bool HasFlag(TRigidContactConstraintKinds F) const { return (Flags & F) != 0; }
  // Runs the narrow phase for the pair and updates the colliding flags.
  void SolveCollision();
};
using PRigidContactConstraint = TRigidContactConstraint*;

}  // namespace vantrel
