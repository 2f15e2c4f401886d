// Dynamic AABB tree: a balanced binary tree of boxes whose leaves are the colliders of
// a scene. Leaves hold a fattened box so that small moves leave the tree alone;
// insertion descends by surface-area cost and every change rebalances on the way up.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lib/physics/rigid/geometry.h"
#include "lib/physics/rigid/renderer.h"
#include "lib/physics/rigid/types.h"

namespace vantrel {

class TRigidDynamicAABBTree {
 public:
  static constexpr int32_t NullNode = -1;
  static constexpr float FatMargin = 0.5f;

  struct TNode {
    TRigidAABB AABB;
    const TRigidModel* Model = nullptr;
    void* UserData = nullptr;
    int32_t Height = -1;
    int32_t Left = NullNode, Right = NullNode;
    int32_t Parent = NullNode;  // the next free slot while the node is free
    bool IsLeaf() const { return Right == NullNode; }
  };

  TRigidDynamicAABBTree();
  int32_t Insert(const TRigidAABB& AABB, const TRigidModel* AModel, void* AUserData);
  void Remove(int32_t AId);
  // False while the leaf's fat box still contains AABB; otherwise re-inserts the leaf.
  bool Update(int32_t AId, const TRigidAABB& AABB);
  void* GetUserData(int32_t AId) const;
  const TRigidAABB& GetFatAABB(int32_t AId) const;
  void Query(TRigidQueryCallbackObject& ACallback, const TRigidAABB& AABB) const;
  // Leaves whose boxes meet the segment Start .. Start + Dir * T.
  void Query(TRigidQueryCallbackObject& ACallback, const TRigidRaycastData& ARay) const;
  void Validate() const;
  void Render(PRigidRender ARender) const;
  std::string Log() const;

  int32_t Root() const { return FRoot; }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  const TNode& Node(int32_t AId) const;
  int32_t Height() const { return FRoot == NullNode ? 0 : FNodes[FRoot].Height; }

 private:
  void LinkFreeNodes(int32_t AStart);
  int32_t AcquireNode();
  void ReleaseNode(int32_t AId);
  void AttachLeaf(int32_t AId);
  void DetachLeaf(int32_t AId);
  void RefitUpward(int32_t AId);
  int32_t Rebalance(int32_t A);
  void CheckIndex(int32_t AId) const;

  int32_t FRoot = NullNode;
  std::vector<TNode> FNodes;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  int32_t FFreeList = NullNode;
  mutable std::recursive_mutex FLock;
};

}  // namespace vantrel
