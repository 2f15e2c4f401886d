// Contact records.
#include "lib/physics/rigid/contact.h"

#include "lib/physics/rigid/collider.h"

namespace vantrel {

bool TRigidManifold::SetPair(const TRigidCollider* ABox1, const TRigidCollider* ABox2) {
  A = ABox1;
  B = ABox2;
  Sensor = (A && A->Sensor()) || (B && B->Sensor());
  return Sensor;
}

void TRigidContactConstraint::SolveCollision() {
  Manifold.Normal = {0.0f, 0.0f, 1.0f};
  Manifold.ContactCount = 0;
  if (A && B) TRigidCollider::Solve(Manifold, *A, *B);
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
