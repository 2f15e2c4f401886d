// Rigid transforms: a local point p maps to Rotation * p + Position.
#pragma once

#include "lib/physics/rigid/matrices.h"

namespace vantrel {

struct TRigidTransform {
  TRigidVec3 Position;
  TRigidMat3 Rotation;

  constexpr TRigidTransform() = default;
  constexpr TRigidTransform(const TRigidVec3& APos, const TRigidMat3& ARot) : Position(APos), Rotation(ARot) {}
  static TRigidTransform Identity() { return {TRigidVec3(), TRigidMat3::Identity()}; }
  // Rotate first, then translate, as a platform matrix.
  TMatrix3D ToMatrix3D() const { return Rotation.ToMatrix3D() * TMatrix3D::CreateTranslation(RigidVecToPoint(Position)); }
};

inline TRigidVec3 RigidTransformPoint(const TRigidTransform& Tx, const TRigidVec3& V) {
  return Tx.Rotation * V + Tx.Position;
}
inline TRigidVec3 RigidRotateVec(const TRigidMat3& R, const TRigidVec3& V) { return R * V; }
inline TRigidMat3 RigidMatMultiply(const TRigidMat3& A, const TRigidMat3& B) { return A * B; }
// Maps a point first by B, then by A.
inline TRigidTransform RigidTransformCompose(const TRigidTransform& A, const TRigidTransform& B) {
  return {A.Rotation * B.Position + A.Position, A.Rotation * B.Rotation};
}
// The inverse routines hold for orthonormal rotations, which is all a transform stores.
inline TRigidVec3 RigidInverseRotateVec(const TRigidMat3& R, const TRigidVec3& V) {
  return {RigidVecDot(R.ex, V), RigidVecDot(R.ey, V), RigidVecDot(R.ez, V)};
}
// The row (x, y, z, 1) times AMat, without dividing by w: how a platform matrix places a point.
inline TRigidVec3 RigidTransformByMatrix(const TRigidVec3& V, const TMatrix3D& AMat) {
  return RigidVecFromPoint(RigidVecToPoint(V) * AMat);
}

inline TRigidVec3 RigidInverseTransformPoint(const TRigidTransform& Tx, const TRigidVec3& V) {
  return RigidInverseRotateVec(Tx.Rotation, V - Tx.Position);
}
inline void RigidTransformIdentity(TRigidTransform& Tx) { Tx = TRigidTransform::Identity(); }

}  // namespace vantrel
