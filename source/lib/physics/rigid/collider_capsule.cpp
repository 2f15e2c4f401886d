// Capsule collider.
#include "lib/physics/rigid/collider_capsule.h"

#include <cmath>

#include "lib/physics/rigid/collider_box.h"
#include "lib/physics/rigid/collider_sphere.h"

namespace vantrel {

// Builds the world-space capsule from the world transform, the radius and the height.
TRigidCapsuleShape TRigidCapsuleCollider::Shape(const TRigidTransform& TX) const {
  const TRigidTransform W = GetWorldTransform(TX);
  return TRigidCapsuleShape::Create(W.Position, W.Rotation, FRadius, FHeight);
}

// The dynamic_cast yields null for any definition that is not a capsule definition, and then the
// radius and height stay as they were.
void TRigidCapsuleCollider::ApplyDef(const TRigidColliderDef& ADef) {
  if (const auto* D = dynamic_cast<const TRigidCapsuleColliderDef*>(&ADef)) {
    FRadius = D->Radius();
    FHeight = D->Height();
  }
}

// Bounds the two cap centres, then widens that box by the radius along each axis.
void TRigidCapsuleCollider::ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const {
  const TRigidCapsuleShape S = Shape(TX);
  const TRigidVec3 A = S.BottomCenter(), B = S.TopCenter(), R(FRadius, FRadius, FRadius);
  AABB = {RigidVecMin(A, B) - R, RigidVecMax(A, B) + R};
}

// Sets the half extents to the radius sideways and half the height plus the radius along the
// second local axis. For example, radius 0.5 and height 2 give (0.5, 1.5, 0.5).
void TRigidCapsuleCollider::ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const {
  const TRigidTransform W = GetWorldTransform(TX);
  OBB = TRigidOBB::Create({FRadius, FHeight * 0.5f + FRadius, FRadius}, W.Position, W.Rotation);
}

// The point is inside when it lies within the radius of the core segment, boundary included.
bool TRigidCapsuleCollider::TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const {
  const TRigidLine Seg = Shape(TX).GetSegment();
  return RigidVecLengthSq(P - Seg.ClosestPoint(P)) <= FRadius * FRadius;
}

bool TRigidCapsuleCollider::Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const {
  const TRigidCapsuleShape S = Shape(TX);
  const TRigidVec3 A = S.BottomCenter(), B = S.TopCenter();
  TRigidRaycastData& Ray = *ARaycast;
  // A ray that starts inside hits at once, with Toi 0 and a zero normal.
  if (TestPoint(TX, Ray.Start)) {
    Ray.Toi = 0.0f;
    Ray.Normal = {};
    return true;
  }
  float Best = RigidMaxSingle;
  TRigidVec3 BestNormal;
  // The two caps.
  for (const TRigidVec3& C : {A, B}) {
    TRigidRaycastData R = Ray;
    if (RigidRaycastSphere(C, FRadius, R) && R.Toi < Best) {
      Best = R.Toi;
      BestNormal = R.Normal;
    }
  }
  // The side of the cylinder between the caps.
  const TRigidVec3 Axis = B - A;
  const float AxisLen2 = RigidVecDot(Axis, Axis);
  if (AxisLen2 > 0.0f) {
    const TRigidVec3 U = Axis / std::sqrt(AxisLen2);
    const TRigidVec3 M = Ray.Start - A;
    const TRigidVec3 Dp = Ray.Dir - U * RigidVecDot(Ray.Dir, U);
    const TRigidVec3 Mp = M - U * RigidVecDot(M, U);
    const float QA = RigidVecDot(Dp, Dp), QB = RigidVecDot(Mp, Dp), QC = RigidVecDot(Mp, Mp) - FRadius * FRadius;
    const float Disc = QB * QB - QA * QC;
    if (QA > 0.0f && Disc >= 0.0f) {
      const float T = (-QB - std::sqrt(Disc)) / QA;
      if (T >= 0.0f && T <= Ray.T && T < Best) {
        const TRigidVec3 P = Ray.Start + Ray.Dir * T;
        const float H = RigidVecDot(P - A, U);
        if (H >= 0.0f && H * H <= AxisLen2) {
          Best = T;
          BestNormal = RigidVecNormalize(P - (A + U * H));
        }
      }
    }
  }
  // Best is still RigidMaxSingle when nothing was hit, so this also reports a miss.
  if (Best > Ray.T) return false;
  Ray.Toi = Best;
  Ray.Normal = BestNormal;
  return true;
}

// Draws the box of the collider's half extents e, followed by its world-box outline.
void TRigidCapsuleCollider::Render(const TRigidTransform& TX, bool, PRigidRender ARender) const {
  TRigidAABB Box;
  ComputeAABB(TX, Box);
  RigidRenderBoxFaces(GetWorldTransform(TX), FE, Box, ARender);
}

}  // namespace vantrel
