// Broad phase.
#include "lib/physics/rigid/broad_phase.h"

#include <algorithm>

#include "lib/physics/rigid/collider.h"
#include "lib/physics/rigid/contact_manager.h"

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
  // A removed leaf must not be queried under an id that a later leaf may reuse.
  FMoveBuffer.erase(std::remove(FMoveBuffer.begin(), FMoveBuffer.end(), Id), FMoveBuffer.end());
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

void TRigidBroadPhase::BufferMove(int32_t AId) {
  std::lock_guard Guard(FLock);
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
  for (const auto& [A, B] : Distinct) FManager->AddContact(A, B, 0);
}

}  // namespace vantrel
