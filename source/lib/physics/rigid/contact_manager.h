// Contact manager: owns the broad phase, creates a contact constraint for every new
// overlapping pair, runs the narrow phase of every known pair once per step, drops
// pairs that separated, reports contact begin and end, and carries accumulated
// impulses from one step to the next. Records are recycled through a stack.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/physics/rigid/broad_phase.h"
#include "lib/physics/rigid/contact.h"
#include "lib/physics/rigid/renderer.h"

namespace vantrel {

class TRigidContactListener;

class TRigidContactManager {
 public:
  TRigidContactManager();
  ~TRigidContactManager();
  TRigidContactManager(const TRigidContactManager&) = delete;
  TRigidContactManager& operator=(const TRigidContactManager&) = delete;

  TRigidBroadPhase& GetBroadPhase() { return *FBroadphase; }
  TRigidContactConstraint* GetFirstContact() const { return FContactList; }
  int32_t ContactCount() const { return FContactCount; }
  void SetContactListener(TRigidContactListener* AListener);

  // Nil for incomplete pairs, pairs that may not collide and known pairs.
  TRigidContactConstraint* AddContact(TRigidCollider* A, TRigidCollider* B, TRigidContactConstraintKinds AFlags);
  void RemoveContact(TRigidContactConstraint* AContact);
  // Both end the touch of every pair with points they remove (EndContact), as a pair that
  // drifts apart does: every BeginContact has its EndContact.
  void RemoveContactsFromBody(TRigidBody* ABody);
  void RemoveContactsFromCollider(TRigidBody* ABody, const TRigidCollider* ACollider);
  void RemoveFromBroadphase(TRigidBody* ABody);
  void FindNewContacts();
  void TestCollisions();
  void RenderContacts(PRigidRender ARender);
  void ClearStack();
  std::recursive_mutex& Lock() { return FLock; }

 private:
  void Push(TRigidContactConstraint* AContact);
  void EndTouch(TRigidContactConstraint* AContact);
  TRigidContactConstraint* Pop();

  // Drops the holes of FOrder, keeping its order.
  void CompactOrder();

  TRigidContactConstraint* FContactList = nullptr;
  int32_t FContactCount = 0;
  // Counts every pair added, removed or moved in its bodies' lists: a walk of a body's
  // edges learns from it whether a listener's handler changed the lists while it was told
  // of an end.
  uint64_t FChanges = 0;
  // The list again, as an array from its tail to its head (nullptr where a constraint was
  // removed): walked from the back it gives the list's order, and the collision test reads
  // it without waiting for each record to learn where the next one lies.
  std::vector<TRigidContactConstraint*> FOrder;
  int32_t FOrderHoles = 0;
  std::vector<TRigidContactConstraint*> FStack;
  // Every record ever made, in blocks of RecordBlock: addresses stay valid, and records
  // made together lie together.
  static constexpr int32_t RecordBlock = 256;
  std::vector<std::unique_ptr<TRigidContactConstraint[]>> FRecords;
  int32_t FRecordsUsed = 0;
  std::unique_ptr<TRigidBroadPhase> FBroadphase;
  TRigidContactListener* FContactListener = nullptr;
  std::recursive_mutex FLock;
};

}  // namespace vantrel
