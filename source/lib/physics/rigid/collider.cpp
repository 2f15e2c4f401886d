// Colliders, their definitions and their mass.
#include "lib/physics/rigid/collider.h"

#include "lib/physics/rigid/collide.h"

namespace vantrel {

// A definition places its shape at the body origin without rotation until told otherwise.
TRigidColliderDef::TRigidColliderDef() : FTx(TRigidTransform::Identity()) {}

// The base collider takes nothing from a definition; the capsule overrides this to read its radius
// and height.
void TRigidCollider::ApplyDef(const TRigidColliderDef&) {}

// Weighs the shape as a solid box with full sides 2e. Mass is 8·ex·ey·ez·density, and each
// diagonal inertia term is mass/12 times the sum of the other two squared sides. For example, e =
// (0.5, 0.5, 0.5) at density 1 gives mass 1 and diagonal terms of 1/6.
void TRigidCollider::ComputeMass(TRigidMassData& MD) const {
  const double ex = FE.X, ey = FE.Y, ez = FE.Z, rho = FDensity;
  const float ex2 = static_cast<float>(4.0 * ex * ex), ey2 = static_cast<float>(4.0 * ey * ey),
              ez2 = static_cast<float>(4.0 * ez * ez);
  const float Mass = static_cast<float>(8.0 * ex * ey * ez * rho);
  const double F = Mass / 12.0;
  TRigidMat3 I = RigidMatDiagonal(static_cast<float>(F * (ey2 + ez2)), static_cast<float>(F * (ex2 + ez2)),
                                  static_cast<float>(F * (ex2 + ey2)));
  const TRigidMat3& R = FLocal.Rotation;
  // Turns the shape-frame inertia into body axes. The next step moves it from the shape centre to
  // the body origin by the parallel-axis rule.
  I = R * I * RigidMatTranspose(R);
  const TRigidVec3& P = FLocal.Position;
  I = I + (RigidMatDiagonal(RigidVecDot(P, P)) - RigidMatOuterProduct(P, P)) * Mass;
  MD.Inertia = I;
  MD.Center = P;
  MD.Mass = Mass;
}

// Passes this collider as A, so the normal the dispatcher sets points from this collider to
// AOther.
void TRigidCollider::SolveCollision(TRigidManifold& AManifold, const TRigidCollider& AOther) const {
  RigidCollideDispatch(AManifold, *this, AOther);
}

}  // namespace vantrel
