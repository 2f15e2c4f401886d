// Quaternion helpers of the animation and definition code: conversions between the
// quaternion value and the platform's records, normalisation, Euler angles and spherical
// interpolation.
#pragma once

#include "platform/fmx/types3d.h"

namespace vantrel {

// X, Y, Z vector part and W scalar part: the layout of TVector3D and TQuaternion3D.
struct TQuaternion {
  float X = 0;
  float Y = 0;
  float Z = 0;
  float W = 0;

  constexpr TQuaternion() = default;
  constexpr TQuaternion(float AX, float AY, float AZ, float AW) : X(AX), Y(AY), Z(AZ), W(AW) {}
};

constexpr TQuaternion Vector3DToQuaternion(const TVector3D& V) { return {V.X, V.Y, V.Z, V.W}; }
constexpr TVector3D QuaternionToVector3D(const TQuaternion& Q) { return {Q.X, Q.Y, Q.Z, Q.W}; }
constexpr TQuaternion3D QuaternionToQuaternion3D(const TQuaternion& Q) { return {Q.X, Q.Y, Q.Z, Q.W}; }
constexpr TQuaternion Quaternion3DToQuaternion(const TQuaternion3D& Q) {
  return {Q.ImagPart.X, Q.ImagPart.Y, Q.ImagPart.Z, Q.RealPart};
}
constexpr TQuaternion QuaternionIdentity() { return {0, 0, 0, 1}; }

float QuaternionLength(const TQuaternion& Q);
// Divided by its length when that is above 1e-30, else the identity.
TQuaternion QuaternionNormalize(const TQuaternion& Q);
// The rotation part of M as a unit quaternion (the platform's matrix conversion).
TQuaternion MatrixToQuaternion(const TMatrix3D& M);
// From angles in radians; not normalised.
TQuaternion EulerToQuaternion(const TPoint3D& AAngles);
// The 3x3 part of the platform's matrix of Q.
TMatrix QuaternionToMatrix(const TQuaternion& Q);
// Spherical interpolation from Q1 (T = 0) to Q2 (T = 1) along the shorter arc. The angle
// is the one between the two as 4D vectors; nearly parallel ones (sine of the angle at most
// 0.001) are joined linearly. The result's length is interpolated linearly between the two
// lengths, so unit quaternions give a unit quaternion and a value joined with itself stays
// unchanged.
TQuaternion QuaternionSlerp(float T, const TQuaternion& Q1, const TQuaternion& Q2);

}  // namespace vantrel
