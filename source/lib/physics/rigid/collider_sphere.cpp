// Sphere collider.
#include "lib/physics/rigid/collider_sphere.h"

#include <cmath>

#include "lib/physics/rigid/collider_box.h"

namespace vantrel {

bool RigidRaycastSphere(const TRigidVec3& ACentre, float ARadius, TRigidRaycastData& ARay) {
  // C is the squared distance from the centre minus r². A value of C ≤ 0 means the ray starts
  // inside the sphere or on its surface.
  const TRigidVec3 M = ARay.Start - ACentre;
  const float C = RigidVecDot(M, M) - ARadius * ARadius;
  if (C <= 0.0f) {
    ARay.Toi = 0.0f;
    ARay.Normal = {};
    return true;
  }
  const float A = RigidVecDot(ARay.Dir, ARay.Dir);
  const float B = RigidVecDot(M, ARay.Dir);
  // B > 0 means a start outside the sphere moving away from its centre, so it can never hit.
  if (A <= 0.0f || B > 0.0f) return false;  // no direction, or pointing away
  // This solves A·t² + 2B·t + C = 0. The smaller root is the entry point. For a start at (0,0,-5),
  // Dir (0,0,1) and r = 1: C = 24, A = 1, B = -5, Disc = 1, T = 4, and the hit is at (0,0,-1) with
  // normal (0,0,-1).
  const float Disc = B * B - A * C;
  if (Disc < 0.0f) return false;
  const float T = (-B - std::sqrt(Disc)) / A;
  // A hit beyond ARay.T is rejected. This function does not narrow ARay.T itself.
  if (T < 0.0f || T > ARay.T) return false;
  ARay.Toi = T;
  ARay.Normal = RigidVecNormalize(ARay.Start + ARay.Dir * T - ACentre);
  return true;
}

void TRigidSphereCollider::ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const {
  const TRigidVec3 P = GetWorldTransform(TX).Position;
  // FE holds the radius on every axis, so the box is the centre ± r and rotation does not matter.
  AABB = {P - FE, P + FE};
}

void TRigidSphereCollider::ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const {
  const TRigidTransform W = GetWorldTransform(TX);
  OBB = TRigidOBB::Create(FE, W.Position, W.Rotation);
}

bool TRigidSphereCollider::TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const {
  // Squared distances are compared, so no square root is needed. A point on the surface counts as
  // inside.
  return RigidVecLengthSq(P - GetWorldTransform(TX).Position) <= FE.X * FE.X;
}

bool TRigidSphereCollider::Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const {
  return RigidRaycastSphere(GetWorldTransform(TX).Position, FE.X, *ARaycast);
}

void TRigidSphereCollider::Render(const TRigidTransform& TX, bool, PRigidRender ARender) const {
  TRigidAABB Box;
  ComputeAABB(TX, Box);
  // The sphere is drawn as its world bounding box.
  RigidRenderBounds(GetWorldTransform(TX), Box, ARender);
}

}  // namespace vantrel
