// Contact records.
#include "lib/physics/rigid/contact.h"

#include <algorithm>

#include "lib/physics/rigid/collider.h"

namespace vantrel {

bool TRigidManifold::SetPair(const TRigidCollider* ABox1, const TRigidCollider* ABox2) {
  A = ABox1;
  B = ABox2;
  // A null collider counts as no sensor.
  Sensor = (A && A->Sensor()) || (B && B->Sensor());
  return Sensor;
}

TRigidManifold& TRigidManifold::operator=(const TRigidManifold& AOther) {
  if (this == &AOther) return *this;
  A = AOther.A;
  B = AOther.B;
  Normal = AOther.Normal;
  TangentVectors[0] = AOther.TangentVectors[0];
  TangentVectors[1] = AOther.TangentVectors[1];
  ContactCount = AOther.ContactCount;
  Sensor = AOther.Sensor;
  UserHandled = AOther.UserHandled;
  // The block grows to the other manifold's capacity, and every slot is copied, not just the first
  // ContactCount.
  Reserve(AOther.FCapacity);
  std::copy(AOther.Contacts, AOther.Contacts + AOther.FCapacity, Contacts);
  FMeshCache = AOther.FMeshCache;
  return *this;
}

void TRigidManifold::Reserve(int32_t ACount) {
  if (ACount <= FCapacity) return;
  // Room is either 8 or 96. Reserve(3) gets 8, Reserve(9) gets 96, and a request above 96 still
  // gets only 96.
  const int32_t Room = ACount <= RigidInlineContacts ? RigidInlineContacts : RigidMaxContacts;
  auto Block = std::make_unique<TRigidContact[]>(Room);
  // The held points are copied into the new block before the move releases the old one.
  std::copy(Contacts, Contacts + FCapacity, Block.get());
  FBlock = std::move(Block);
  Contacts = FBlock.get();
  FCapacity = Room;
}

void TRigidContactConstraint::SolveCollision() {
  // The normal and point count are reset, so a pair that is skipped reports no points.
  Manifold.Normal = {0.0f, 0.0f, 1.0f};
  Manifold.ContactCount = 0;
  // Shapes whose boxes lie farther apart than the contact margin cannot touch: the common
  // case of a pair the broad phase keeps for its fat boxes.
  if (A && B) {
    const TRigidAABB& BoxA = A->WorldAABB();
    const TRigidVec3 Margin(RigidContactMargin, RigidContactMargin, RigidContactMargin);
    // A's box is widened by the margin on every side. The narrow phase runs only when this widened
    // box meets B's box.
    if (RigidAABBOverlap({BoxA.Min - Margin, BoxA.Max + Margin}, B->WorldAABB())) TRigidCollider::Solve(Manifold, *A, *B);
  }
  // The flags form a sequence. The first step with points sets Colliding. A later step with points
  // also sets WasColliding. The first step without points leaves only WasColliding. A step after
  // that clears both.
  if (Manifold.ContactCount > 0) {
    if (Flags & ccColliding) Flags |= ccWasColliding;
    else Flags |= ccColliding;
  } else {
    if (Flags & ccColliding) {
      Flags &= ~ccColliding;
      Flags |= ccWasColliding;
    } else {
      Flags &= ~ccWasColliding;
    }
  }
}

}  // namespace vantrel
