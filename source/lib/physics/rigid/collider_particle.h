// Particle collider: a small sphere that touches other particles only when asked to.
#pragma once

#include "lib/physics/rigid/collider_sphere.h"

namespace vantrel {

class TRigidParticleColliderDef : public TRigidSphereColliderDef {};

class TRigidParticleCollider : public TRigidSphereCollider {
 public:
  TRigidParticleCollider() { SetRadius(0.02f); }
  TRigidShapeKind Kind() const override { return TRigidShapeKind::Particle; }
  bool CollisionDetection() const { return FCollisionDetection; }
  void SetCollisionDetection(bool V) { FCollisionDetection = V; }

 private:
  bool FCollisionDetection = false;
};

}  // namespace vantrel
