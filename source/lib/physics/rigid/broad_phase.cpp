// Broad phase.
#include "lib/physics/rigid/broad_phase.h"

#include <algorithm>
#include <iterator>

#include "lib/physics/rigid/collider.h"
#include "lib/physics/rigid/contact_manager.h"
#include "lib/physics/rigid/math.h"

namespace vantrel {

TRigidBroadPhase::TRigidBroadPhase(TRigidContactManager* AManager) : FManager(AManager) {
  FPairBuffer.reserve(1024);
  FMoveBuffer.reserve(1024);
}

void TRigidBroadPhase::InsertCollider(TRigidCollider* ACollider, const TRigidAABB& AABB) {
  std::lock_guard Guard(FLock);
  const int32_t Id = FTree.Insert(AABB, ACollider->GetModel(), ACollider);
  ACollider->SetBroadPhaseIndex(Id);
  BufferMove(Id);
}

void TRigidBroadPhase::RemoveCollider(TRigidCollider* ACollider) {
  std::lock_guard Guard(FLock);
  const int32_t Id = ACollider->BroadPhaseIndex();
  if (Id < 0) return;
  FTree.Remove(Id);
  // The id may stay in the move buffer (looking for it there made removing every body of a
  // scene one by one take the square of their number): UpdatePairs passes over ids that
  // are no leaf any more, and a leaf that took the id over was buffered itself.
  ACollider->SetBroadPhaseIndex(-1);
}

void TRigidBroadPhase::Update(int32_t AId, const TRigidAABB& AABB) {
  std::lock_guard Guard(FLock);
  if (FTree.Update(AId, AABB)) BufferMove(AId);
}

bool TRigidBroadPhase::TestOverlap(int32_t A, int32_t B) const {
  std::lock_guard Guard(FLock);
  return RigidAABBOverlap(FTree.GetFatAABB(A), FTree.GetFatAABB(B));
}

bool TRigidBroadPhase::IsLeaf(int32_t AId) const {
  const TRigidDynamicAABBTree::TNode& N = FTree.Node(AId);
  return N.Height == 0 && N.IsLeaf();
}

size_t TRigidBroadPhase::MoveCount() const {
  std::lock_guard Guard(FLock);
  std::vector<int32_t> Ids;
  std::copy_if(FMoveBuffer.begin(), FMoveBuffer.end(), std::back_inserter(Ids), [this](int32_t I) { return IsLeaf(I); });
  std::sort(Ids.begin(), Ids.end());
  return static_cast<size_t>(std::unique(Ids.begin(), Ids.end()) - Ids.begin());
}

void TRigidBroadPhase::BufferMove(int32_t AId) {
  std::lock_guard Guard(FLock);
  // Leaves added and removed between updates leave their ids behind: the buffer drops
  // them (and repeats) before it outgrows the tree.
  if (FMoveBuffer.size() >= 2 * static_cast<size_t>(FTree.Capacity()) + 1024) {
    std::erase_if(FMoveBuffer, [this](int32_t I) { return !IsLeaf(I); });
    std::sort(FMoveBuffer.begin(), FMoveBuffer.end());
    FMoveBuffer.erase(std::unique(FMoveBuffer.begin(), FMoveBuffer.end()), FMoveBuffer.end());
  }
  FMoveBuffer.push_back(AId);
}

bool TRigidBroadPhase::TreeCallBack(int32_t AIndex) {
  if (AIndex == FCurrentIndex) return true;
  FPairBuffer.push_back({std::min(AIndex, FCurrentIndex), std::max(AIndex, FCurrentIndex)});
  return true;
}

void TRigidBroadPhase::UpdatePairs() {
  // The pairs are gathered under the broad phase's lock and handed to the manager after
  // it is released: the manager takes body locks, which rank above this one.
  std::vector<std::pair<TRigidCollider*, TRigidCollider*>> Distinct;
  {
    std::lock_guard Guard(FLock);
    FPairBuffer.clear();
    for (int32_t Id : FMoveBuffer) {
      if (!IsLeaf(Id)) continue;  // removed since it was buffered
      FCurrentIndex = Id;
      FTree.Query(*this, FTree.GetFatAABB(Id));
    }
    FMoveBuffer.clear();
    std::sort(FPairBuffer.begin(), FPairBuffer.end(), [](const TRigidContactPair& L, const TRigidContactPair& R) {
      return TRigidContactPairComparer::Compare(L, R) < 0;
    });
    size_t i = 0;
    while (i < FPairBuffer.size()) {
      const TRigidContactPair& P = FPairBuffer[i];
      Distinct.emplace_back(static_cast<TRigidCollider*>(FTree.GetUserData(P.A)),
                            static_cast<TRigidCollider*>(FTree.GetUserData(P.B)));
      ++i;
      while (i < FPairBuffer.size() && FPairBuffer[i] == P) ++i;
    }
    FTree.Validate();
  }
  if (!FManager) return;
  // Every pair is made, even when a wake handler that a new pair runs raises: the moves
  // are forgotten, so a pair left out would not be found again.
  TRigidFirstError Error;
  for (const auto& Pair : Distinct) Error.Run([&] { FManager->AddContact(Pair.first, Pair.second, 0); });
  Error.Raise();
}

}  // namespace vantrel
