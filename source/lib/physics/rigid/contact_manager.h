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
class TRigidFirstError;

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
  // Wakes both bodies of the pair (their OnWakeup handlers run as part of a walk of the
  // scene). A recycled record, or one already on its way out, is left alone.
  void RemoveContact(TRigidContactConstraint* AContact);
  // Both end the touch of every pair with points they remove (EndContact), as a pair that
  // drifts apart does: every BeginContact has its EndContact. The pairs leave every list
  // before any handler runs (the listener, the bodies' OnWakeup): a handler that raises or
  // changes the lists finds the scene whole, and the removal goes on; the first exception
  // leaves once it is done.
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
  // Takes a pair out of the manager's list and both bodies' edge lists, so that no walk
  // meets it again; the record stays whole (colliders, bodies, points) for the handlers
  // told of it, until Retire recycles it.
  void Detach(TRigidContactConstraint* AContact);
  // For a detached pair: tells the listener of the end of its touch (ATell), wakes both
  // bodies and recycles the record. The handlers' first exception goes to AError.
  void Retire(TRigidContactConstraint* AContact, bool ATell, TRigidFirstError& AError);
  // Removes the pairs of ABody that APicked picks: all of them leave the lists in one walk
  // of its edges, then the handlers run; again while the handlers made pairs.
  template <class P>
  void RemovePairsOf(TRigidBody* ABody, P APicked);
  TRigidContactConstraint* Pop();

  // Drops the holes of FOrder, keeping its order.
  void CompactOrder();

  TRigidContactConstraint* FContactList = nullptr;
  int32_t FContactCount = 0;
  // Counts every pair added, removed or moved in its bodies' lists: a removal learns from
  // it whether the handlers it ran changed the lists.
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
