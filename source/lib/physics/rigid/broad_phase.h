// Broad phase: keeps every collider as a leaf of a dynamic AABB tree and turns the
// leaves that moved since the last update into candidate pairs for the contact manager.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "lib/physics/rigid/dynamic_aabb_tree.h"

namespace vantrel {

class TRigidCollider;
class TRigidContactManager;

struct TRigidContactPair {
  int32_t A = 0, B = 0;  // tree ids with A < B
  bool operator==(const TRigidContactPair&) const = default;
};

struct TRigidContactPairComparer {
  static int Compare(const TRigidContactPair& L, const TRigidContactPair& R) {
    if (L.A != R.A) return L.A < R.A ? -1 : 1;
    if (L.B != R.B) return L.B < R.B ? -1 : 1;
    return 0;
  }
};

class TRigidBroadPhase : public TRigidQueryCallbackObject {
 public:
  explicit TRigidBroadPhase(TRigidContactManager* AManager);
  void InsertCollider(TRigidCollider* ACollider, const TRigidAABB& AABB);
  void RemoveCollider(TRigidCollider* ACollider);
  void Update(int32_t AId, const TRigidAABB& AABB);
  bool TestOverlap(int32_t A, int32_t B) const;
  // Finds the pairs of every moved leaf and hands each distinct pair to the manager once.
  void UpdatePairs();
  bool TreeCallBack(int32_t AIndex) override;
  TRigidDynamicAABBTree& GetTree() { return FTree; }
  const TRigidDynamicAABBTree& GetTree() const { return FTree; }
  void BufferMove(int32_t AId);
  // The pairs of the last update, sorted and possibly repeated (for inspection).
  const std::vector<TRigidContactPair>& Pairs() const { return FPairBuffer; }
  // The leaves waiting for the next update (for inspection).
  size_t MoveCount() const;

 private:
  bool IsLeaf(int32_t AId) const;

  TRigidContactManager* FManager;
  std::vector<TRigidContactPair> FPairBuffer;
  std::vector<int32_t> FMoveBuffer;
  TRigidDynamicAABBTree FTree;
  int32_t FCurrentIndex = -1;
  mutable std::recursive_mutex FLock;
};

}  // namespace vantrel
