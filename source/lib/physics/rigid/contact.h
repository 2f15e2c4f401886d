// Contact records: contact points, manifolds and the contact constraint that ties a
// pair of colliders and their bodies together from step to step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "lib/physics/rigid/geometry.h"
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

// Up to RigidMaxContacts points. They live in a block of their own, made when the pair
// first yields a point: room for RigidInlineContacts (a box pair yields at most 8, a
// sphere or capsule pair 2), or for all of them once a mesh routine needs more. The block
// stays with the manifold, so that a recycled record allocates nothing; the many pairs
// that the broad phase keeps without ever touching stay small.
constexpr int RigidInlineContacts = 8;

struct TRigidManifold {
  const TRigidCollider* A = nullptr;
  const TRigidCollider* B = nullptr;
  TRigidVec3 Normal{0.0f, 0.0f, 1.0f};  // from A towards B
  TRigidVec3 TangentVectors[2];
  int32_t ContactCount = 0;
  bool Sensor = false;
  bool UserHandled = false;
  // Room for Capacity() points.
  TRigidContact* Contacts = nullptr;

  TRigidManifold() = default;
  TRigidManifold(const TRigidManifold& AOther) { *this = AOther; }
  TRigidManifold& operator=(const TRigidManifold& AOther);

  // Sets the pair; returns whether either collider is a sensor.
  bool SetPair(const TRigidCollider* ABox1, const TRigidCollider* ABox2);
  // Room for at least ACount points (at most RigidMaxContacts); the points held stay.
  void Reserve(int32_t ACount);
  int32_t Capacity() const { return FCapacity; }

  // The mesh routines' memory between steps: the triangles of Mesh (in ascending order)
  // whose boxes meet Box, in mesh space. While a shape's reach stays inside Box, the
  // triangles it may touch are among these, and the octree need not be searched again.
  struct TMeshCache {
    const void* Mesh = nullptr;
    uint64_t Generation = 0;  // of Mesh's triangles when they were searched
    TRigidAABB Box;
    std::vector<int32_t> Triangles;
  };
  TMeshCache& MeshCache() { return FMeshCache; }

 private:
  std::unique_ptr<TRigidContact[]> FBlock;
  int32_t FCapacity = 0;
  TMeshCache FMeshCache;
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

// What every step reads of a pair lies together at the front. The island search walks a
// body's edges and tests each constraint's flags: both edges and the flags share the
// first cache line (EdgeB's Prev, needed only to unlink it, spills into the second). The
// collision test reads the flags and the second line: colliders, bodies and list links.
struct alignas(64) TRigidContactConstraint {
  TRigidContactEdge EdgeA;
  TRigidContactConstraintKinds Flags = 0;
  float Friction = 0.0f;
  TRigidContactEdge EdgeB;
  TRigidCollider* A = nullptr;
  TRigidCollider* B = nullptr;
  TRigidBody* BodyA = nullptr;
  TRigidBody* BodyB = nullptr;
  TRigidContactConstraint* Next = nullptr;
  TRigidContactConstraint* Prev = nullptr;
  float Restitution = 0.0f;
  // The contact manager's slot of the record in its array of the list (see there).
  int32_t OrderIndex = -1;
  TRigidManifold Manifold;
  TRigidContactConstraintEvent OnBeforeSolving, OnAfterSolving, OnAfterContactsDetected;

  bool HasFlag(TRigidContactConstraintKinds F) const { return (Flags & F) != 0; }
  // Runs the narrow phase for the pair and updates the colliding flags.
  void SolveCollision();
};
using PRigidContactConstraint = TRigidContactConstraint*;

}  // namespace vantrel
