// Orientation of a body, integrated every step from its angular velocity.
#pragma once

#include "lib/physics/rigid/matrices.h"

namespace vantrel {

struct TRigidQuaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  constexpr TRigidQuaternion() = default;
  constexpr TRigidQuaternion(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
  // Rotation of ARadians about AAxis (used as given).
  TRigidQuaternion(const TRigidVec3& AAxis, float ARadians) { Set(AAxis, ARadians); }
  static constexpr TRigidQuaternion Identity() { return {0, 0, 0, 1}; }

  void Set(const TRigidVec3& AAxis, float ARadians);
  TRigidVec3 p() const { return {x, y, z}; }
  // Axis and angle (radians). A w clearly above 1 is an assertion failure; rounding
  // noise above 1 is clamped.
  void ToAxisAngle(TRigidVec3& AAxis, float& AAngle) const;
  // Integrates the world angular velocity ADv over ADt seconds and normalises.
  void Integrate(const TRigidVec3& ADv, float ADt);
  TRigidQuaternion Inverse() const;
  TRigidVec3 RotateVector(const TRigidVec3& V) const;
  TRigidMat3 ToMat3() const;
  TRigidVec3 ToEulerianAngles() const { return ToMat3().ToEulerianAngles(); }
  // The same rotation as the platform's quaternion, whose matrix is ToMat3().ToMatrix3D()
  // (the platform turns row vectors, hence the conjugate).
  TQuaternion3D ToQuaternion3D() const { return {-x, -y, -z, w}; }
  // From yaw, pitch and roll in degrees (X, Y, Z), normalised.
  void FromEulerianAngles(const TRigidVec3& AAngles);
  // A normalised copy; the record itself is unchanged.
  TRigidQuaternion Normalize() const;
  bool operator==(const TRigidQuaternion&) const = default;
};

// Hamilton product.
inline TRigidQuaternion operator*(const TRigidQuaternion& Q, const TRigidQuaternion& R) {
  return {Q.w * R.x + Q.x * R.w + Q.y * R.z - Q.z * R.y, Q.w * R.y + Q.y * R.w + Q.z * R.x - Q.x * R.z,
          Q.w * R.z + Q.z * R.w + Q.x * R.y - Q.y * R.x, Q.w * R.w - Q.x * R.x - Q.y * R.y - Q.z * R.z};
}

inline TRigidQuaternion RigidQuatNormalize(const TRigidQuaternion& Q) { return Q.Normalize(); }

}  // namespace vantrel
