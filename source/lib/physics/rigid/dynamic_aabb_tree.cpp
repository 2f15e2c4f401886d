// Dynamic AABB tree.
#include "lib/physics/rigid/dynamic_aabb_tree.h"

#include <cmath>
#include <cstdio>

namespace vantrel {

namespace {

// Grows the box by FatMargin on every side, so that a body moving by less than that keeps its
// leaf: Update finds the new box still inside and leaves the tree unchanged.
TRigidAABB Fatten(const TRigidAABB& A) {
  const TRigidVec3 M(TRigidDynamicAABBTree::FatMargin, TRigidDynamicAABBTree::FatMargin,
                     TRigidDynamicAABBTree::FatMargin);
  return {A.Min - M, A.Max + M};
}

// The query stack grows past its first 256 entries instead of failing.
constexpr int QueryStackSize = 256;

}  // namespace

// Starts with 1024 nodes, every one of them on the free list and none of them in the tree.
TRigidDynamicAABBTree::TRigidDynamicAABBTree() {
  FCapacity = 1024;
  FNodes.resize(FCapacity);
  LinkFreeNodes(0);
}

void TRigidDynamicAABBTree::CheckIndex(int32_t AId) const {
  if (AId < 0 || AId >= FCapacity) RigidRaise("invalid aabb tree node index - failed to get node pointer");
}

const TRigidDynamicAABBTree::TNode& TRigidDynamicAABBTree::Node(int32_t AId) const {
  CheckIndex(AId);
  return FNodes[AId];
}

// Threads the nodes from AStart to the end into the free list through their Parent fields, with
// Height -1 marking a free node. It replaces FFreeList outright, so it is only called while that
// list is empty: in the constructor, and when AcquireNode grows the array.
void TRigidDynamicAABBTree::LinkFreeNodes(int32_t AStart) {
  if (AStart < 0 || AStart >= FCapacity) RigidRaise("invalid aabb tree node index (1)");
  for (int32_t i = AStart; i < FCapacity - 1; ++i) {
    FNodes[i].Parent = i + 1;
    FNodes[i].Height = -1;
  }
  FNodes[FCapacity - 1].Parent = NullNode;
  FNodes[FCapacity - 1].Height = -1;
  FFreeList = AStart;
}

// When no node is free, the capacity doubles (1024 becomes 2048, and nodes 1024 to 2047 become
// free). The resize may move FNodes, so a reference into it taken before this call is no longer
// valid afterwards.
int32_t TRigidDynamicAABBTree::AcquireNode() {
  if (FFreeList == NullNode) {
    const int32_t Old = FCapacity;
    FCapacity *= 2;
    FNodes.resize(FCapacity);
    LinkFreeNodes(Old);
  }
  if (FFreeList < 0) RigidRaise("invalid freelist index in dynamic aabb tree");
  const int32_t Id = FFreeList;
  TNode& N = FNodes[Id];
  FFreeList = N.Parent;
  N = TNode();
  N.Height = 0;
  ++FCount;
  return Id;
}

// Pushes the node onto the head of the free list and clears its model and user data. A free node
// is never in the tree, so its Parent field is free to hold the link.
void TRigidDynamicAABBTree::ReleaseNode(int32_t AId) {
  if (AId < 0 || AId >= FCapacity) RigidRaise("invalid aabb tree node index (2)");
  TNode& N = FNodes[AId];
  N.Parent = FFreeList;
  N.Height = -1;
  N.Model = nullptr;
  N.UserData = nullptr;
  FFreeList = AId;
  --FCount;
}

int32_t TRigidDynamicAABBTree::Insert(const TRigidAABB& AABB, const TRigidModel* AModel, void* AUserData) {
  std::lock_guard Guard(FLock);
  const int32_t Id = AcquireNode();
  TNode& N = FNodes[Id];
  N.AABB = Fatten(AABB);
  N.Height = 0;
  N.Model = AModel;
  N.UserData = AUserData;
  AttachLeaf(Id);
  return Id;
}

void TRigidDynamicAABBTree::Remove(int32_t AId) {
  std::lock_guard Guard(FLock);
  CheckIndex(AId);
  RigidAssert(FNodes[AId].Height == 0 && FNodes[AId].IsLeaf(), "TRigidDynamicAABBTree.Remove: not a leaf");
  DetachLeaf(AId);
  ReleaseNode(AId);
}

// Returns true only when the leaf was moved. A new box that still fits inside the stored fat box
// changes nothing.
bool TRigidDynamicAABBTree::Update(int32_t AId, const TRigidAABB& AABB) {
  std::lock_guard Guard(FLock);
  CheckIndex(AId);
  RigidAssert(FNodes[AId].Height == 0 && FNodes[AId].IsLeaf(), "TRigidDynamicAABBTree.Update: not a leaf");
  if (FNodes[AId].AABB.Contains(AABB)) return false;
  DetachLeaf(AId);
  FNodes[AId].AABB = Fatten(AABB);
  AttachLeaf(AId);
  return true;
}

void* TRigidDynamicAABBTree::GetUserData(int32_t AId) const {
  CheckIndex(AId);
  return FNodes[AId].UserData;
}

const TRigidAABB& TRigidDynamicAABBTree::GetFatAABB(int32_t AId) const {
  CheckIndex(AId);
  return FNodes[AId].AABB;
}

// Walks down from the root by the surface-area heuristic. BranchCost is the price of pairing the
// leaf with the current node, and Inherited is the growth of this node's area, which any deeper
// choice also pays. For a node of area 10 whose union with the leaf has area 12, BranchCost is 24
// and Inherited is 4, so a leaf child with a union area of 11 costs 15 and the walk goes down to
// it.
void TRigidDynamicAABBTree::AttachLeaf(int32_t AId) {
  if (FRoot == NullNode) {
    FRoot = AId;
    FNodes[AId].Parent = NullNode;
    return;
  }
  // Copied rather than referenced, because the AcquireNode call below may reallocate FNodes. For
  // the same reason, P is taken only after that call.
  const TRigidAABB L = FNodes[AId].AABB;
  int32_t Index = FRoot;
  while (!FNodes[Index].IsLeaf()) {
    const TNode& N = FNodes[Index];
    const float Area = RigidAABBUnion(L, N.AABB).SurfaceArea();
    const float BranchCost = 2.0f * Area;
    const float Inherited = 2.0f * (Area - N.AABB.SurfaceArea());
    auto Cost = [&](int32_t C) {
      const TNode& Ch = FNodes[C];
      const float U = RigidAABBUnion(L, Ch.AABB).SurfaceArea();
      return Ch.IsLeaf() ? U + Inherited : U - Ch.AABB.SurfaceArea() + Inherited;
    };
    const float LeftCost = Cost(N.Left), RightCost = Cost(N.Right);
    if (BranchCost < LeftCost && BranchCost < RightCost) break;
    Index = LeftCost < RightCost ? N.Left : N.Right;
  }
  // The new parent takes the sibling's place under its old parent, holding the sibling on the left
  // and the new leaf on the right. RefitUpward then fixes the heights and boxes from there up to
  // the root.
  const int32_t Sibling = Index;
  const int32_t OldParent = FNodes[Sibling].Parent;
  const int32_t NewParent = AcquireNode();
  TNode& P = FNodes[NewParent];
  P.Parent = OldParent;
  P.AABB = RigidAABBUnion(L, FNodes[Sibling].AABB);
  P.Height = FNodes[Sibling].Height + 1;
  P.Left = Sibling;
  P.Right = AId;
  FNodes[Sibling].Parent = NewParent;
  FNodes[AId].Parent = NewParent;
  if (OldParent == NullNode) {
    FRoot = NewParent;
  } else if (FNodes[OldParent].Left == Sibling) {
    FNodes[OldParent].Left = NewParent;
  } else {
    FNodes[OldParent].Right = NewParent;
  }
  RefitUpward(FNodes[AId].Parent);
}

// Unlinks the leaf and releases its parent, and the sibling takes the parent's slot. The leaf's
// own node is not released here: Remove frees it, and Update reattaches it.
void TRigidDynamicAABBTree::DetachLeaf(int32_t AId) {
  if (AId == FRoot) {
    FRoot = NullNode;
    return;
  }
  const int32_t P = FNodes[AId].Parent;
  const int32_t G = FNodes[P].Parent;
  const int32_t S = FNodes[P].Left == AId ? FNodes[P].Right : FNodes[P].Left;
  if (G == NullNode) {
    FRoot = S;
    FNodes[S].Parent = NullNode;
    ReleaseNode(P);
    return;
  }
  if (FNodes[G].Left == P) FNodes[G].Left = S;
  else FNodes[G].Right = S;
  FNodes[S].Parent = G;
  ReleaseNode(P);
  RefitUpward(G);
}

// Rebalance may put a different node in I's place, so the height and box are recomputed on the
// node it returns before the walk moves up to that node's parent.
void TRigidDynamicAABBTree::RefitUpward(int32_t AId) {
  int32_t I = AId;
  while (I != NullNode) {
    I = Rebalance(I);
    TNode& N = FNodes[I];
    N.Height = 1 + std::max(FNodes[N.Left].Height, FNodes[N.Right].Height);
    N.AABB = RigidAABBUnion(FNodes[N.Left].AABB, FNodes[N.Right].AABB);
    I = N.Parent;
  }
}

// Rotates when the heights of the two children differ by more than 1, and returns the index now in
// A's place. For example, with B at height 1 and C at height 3, Balance is 2, so C rises and A
// becomes its left child.
int32_t TRigidDynamicAABBTree::Rebalance(int32_t IA) {
  TNode& A = FNodes[IA];
  if (A.IsLeaf() || A.Height < 2) return IA;
  const int32_t IB = A.Left, IC = A.Right;
  TNode& B = FNodes[IB];
  TNode& C = FNodes[IC];
  const int32_t Balance = C.Height - B.Height;
  auto ReplaceChild = [&](int32_t AParent, int32_t AOld, int32_t ANew) {
    if (AParent == NullNode) {
      FRoot = ANew;
    } else if (FNodes[AParent].Left == AOld) {
      FNodes[AParent].Left = ANew;
    } else {
      FNodes[AParent].Right = ANew;
    }
  };
  // A's child APivot rises into A's place. Of the pivot's children IX and IY the taller stays
  // with the pivot (in APivotSlot, where A was); the other moves down to A (in AFreedSlot,
  // where the pivot was). ASibling is A's other child.
  auto Rotate = [&](TNode& APivot, int32_t& APivotSlot, int32_t& AFreedSlot, const TNode& ASibling, int32_t IX,
                    int32_t IY) {
    const bool LXTaller = FNodes[IX].Height > FNodes[IY].Height;
    const int32_t ITall = LXTaller ? IX : IY, IShort = LXTaller ? IY : IX;
    TNode& Tall = FNodes[ITall];
    TNode& Short = FNodes[IShort];
    APivotSlot = ITall;
    AFreedSlot = IShort;
    Short.Parent = IA;
    // A's box is set first, because the pivot's new box is built from it. Tall still has the pivot
    // as its parent, so only Short is moved under A.
    A.AABB = RigidAABBUnion(ASibling.AABB, Short.AABB);
    APivot.AABB = RigidAABBUnion(A.AABB, Tall.AABB);
    A.Height = 1 + std::max(ASibling.Height, Short.Height);
    APivot.Height = 1 + std::max(A.Height, Tall.Height);
  };
  if (Balance > 1) {
    const int32_t IF = C.Left, IG = C.Right;
    C.Left = IA;
    C.Parent = A.Parent;
    A.Parent = IC;
    ReplaceChild(C.Parent, IA, IC);
    Rotate(C, C.Right, A.Right, B, IF, IG);
    return IC;
  }
  if (Balance < -1) {
    const int32_t ID = B.Left, IE = B.Right;
    B.Right = IA;
    B.Parent = A.Parent;
    A.Parent = IB;
    ReplaceChild(B.Parent, IA, IB);
    Rotate(B, B.Left, A.Left, C, ID, IE);
    return IB;
  }
  return IA;
}

// Depth first, with an explicit stack. A callback that returns false ends the whole query, not
// just the current branch.
void TRigidDynamicAABBTree::Query(TRigidQueryCallbackObject& ACallback, const TRigidAABB& AABB) const {
  std::lock_guard Guard(FLock);
  if (FRoot == NullNode) return;
  std::vector<int32_t> Stack;
  Stack.reserve(QueryStackSize);
  Stack.push_back(FRoot);
  while (!Stack.empty()) {
    const int32_t I = Stack.back();
    Stack.pop_back();
    if (I == NullNode) continue;
    const TNode& N = Node(I);
    if (!RigidAABBOverlap(AABB, N.AABB)) continue;
    if (N.IsLeaf()) {
      if (!ACallback.TreeCallBack(I)) return;
    } else {
      Stack.push_back(N.Left);
      Stack.push_back(N.Right);
    }
  }
}

void TRigidDynamicAABBTree::Query(TRigidQueryCallbackObject& ACallback, const TRigidRaycastData& ARay) const {
  std::lock_guard Guard(FLock);
  if (FRoot == NullNode) return;
  // Separating-axis test of the segment from Start to Start + Dir*T against each box. m, e and D
  // are each twice the center offset, the box extent and the half segment, so every comparison is
  // scaled by the same factor. The three face axes are tested first, then the segment direction
  // crossed with each coordinate axis.
  const TRigidVec3 P0 = ARay.Start, P1 = ARay.Start + ARay.Dir * ARay.T, D = P1 - P0;
  const TRigidVec3 AD = RigidVecAbs(D);
  // The small epsilon keeps the cross-axis tests from failing when the segment runs almost
  // parallel to an axis.
  const float ax = AD.X + 1e-6f, ay = AD.Y + 1e-6f, az = AD.Z + 1e-6f;
  std::vector<int32_t> Stack;
  Stack.reserve(QueryStackSize);
  Stack.push_back(FRoot);
  while (!Stack.empty()) {
    const int32_t I = Stack.back();
    Stack.pop_back();
    if (I == NullNode) continue;
    const TNode& N = Node(I);
    const TRigidVec3 e = N.AABB.Max - N.AABB.Min;
    const TRigidVec3 m = P0 + P1 - N.AABB.Min - N.AABB.Max;
    if (std::fabs(m.X) > e.X + AD.X || std::fabs(m.Y) > e.Y + AD.Y || std::fabs(m.Z) > e.Z + AD.Z) continue;
    if (std::fabs(m.Y * D.Z - m.Z * D.Y) > e.Y * az + e.Z * ay) continue;
    if (std::fabs(m.Z * D.X - m.X * D.Z) > e.X * az + e.Z * ax) continue;
    if (std::fabs(m.X * D.Y - m.Y * D.X) > e.X * ay + e.Y * ax) continue;
    if (N.IsLeaf()) {
      if (!ACallback.TreeCallBack(I)) return;
    } else {
      Stack.push_back(N.Left);
      Stack.push_back(N.Right);
    }
  }
}

// Every node is either in use or on the free list: with a capacity of 1024 and 3 nodes in use, the
// free list must hold 1021.
void TRigidDynamicAABBTree::Validate() const {
  int32_t FreeCount = 0;
  for (int32_t I = FFreeList; I != NullNode; I = FNodes[I].Parent) {
    RigidAssert(I >= 0 && I < FCapacity, "TRigidDynamicAABBTree.Validate: free list index out of range");
    ++FreeCount;
  }
  if (FCount + FreeCount != FCapacity) {
    char Buf[160];
    std::snprintf(Buf, sizeof Buf, "invalid AABB tree structure - count(%d) + freenodes (%d) <> capacity (%d)",
                  FCount, FreeCount, FCapacity);
    RigidRaise(Buf);
  }
  if (FRoot != NullNode) RigidAssert(FNodes[FRoot].Parent == NullNode, "TRigidDynamicAABBTree.Validate: root parent");
}

void TRigidDynamicAABBTree::Render(PRigidRender) const {}

// Prints the tree depth first, one id per line, indented four spaces per level and ending in CR
// LF. The right child is pushed first, so the left subtree is printed before it.
std::string TRigidDynamicAABBTree::Log() const {
  std::string Out;
  if (FRoot == NullNode) return Out;
  struct Item {
    int32_t Id;
    std::string Prefix;
  };
  std::vector<Item> Stack{{FRoot, ""}};
  while (!Stack.empty()) {
    Item It = std::move(Stack.back());
    Stack.pop_back();
    Out += It.Prefix + std::to_string(It.Id) + "\r\n";
    const TNode& N = FNodes[It.Id];
    if (N.Right != NullNode) Stack.push_back({N.Right, It.Prefix + "    "});
    if (N.Left != NullNode) Stack.push_back({N.Left, It.Prefix + "    "});
  }
  return Out;
}

}  // namespace vantrel
