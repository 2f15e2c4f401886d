// Orientation of a body.
#include "lib/physics/rigid/quaternion.h"

#include <cmath>

#include "lib/physics/rigid/math.h"

namespace vantrel {

// The axis is not normalised: only a unit axis gives a unit quaternion, such as axis (0,0,1) and
// pi giving about (0,0,1,0).
void TRigidQuaternion::Set(const TRigidVec3& AAxis, float ARadians) {
  const float S = std::sin(ARadians * 0.5f);
  x = AAxis.X * S;
  y = AAxis.Y * S;
  z = AAxis.Z * S;
  w = std::cos(ARadians * 0.5f);
}

void TRigidQuaternion::ToAxisAngle(TRigidVec3& AAxis, float& AAngle) const {
  RigidAssert(w <= 1.0f + 1e-5f, "TRigidQuaternion.ToAxisAngle: w greater than 1");
  // Clamping keeps acos defined when rounding leaves w just outside [-1, 1].
  const float W = RigidClampTo(-1.0f, 1.0f, w);
  AAngle = 2.0f * std::acos(W);
  const float S = std::sqrt(1.0f - W * W);
  // S is zero when W is 1 or -1 (no rotation), and a zero axis is returned then instead of
  // dividing by zero.
  AAxis = S == 0.0f ? TRigidVec3() : TRigidVec3(x, y, z) / S;
}

void TRigidQuaternion::Integrate(const TRigidVec3& ADv, float ADt) {
  const TRigidQuaternion W(ADv.X * ADt, ADv.Y * ADt, ADv.Z * ADt, 0.0f);
  const TRigidQuaternion P = W * *this;
  x += P.x * 0.5f;
  y += P.y * 0.5f;
  z += P.z * 0.5f;
  w += P.w * 0.5f;
  *this = Normalize();
}

void TRigidQuaternion::FromEulerianAngles(const TRigidVec3& AAngles) {
  constexpr float ToRad = 3.14159265358979f / 180.0f;
  const TQuaternion3D Q(TMatrix3D::CreateRotationYawPitchRoll(AAngles.X * ToRad, AAngles.Y * ToRad, AAngles.Z * ToRad));
  // The platform's quaternion of a matrix turns points by the inverse of its rotation
  // (points multiply its matrices from the left): its conjugate is the same rotation here.
  *this = TRigidQuaternion(-Q.ImagPart.X, -Q.ImagPart.Y, -Q.ImagPart.Z, Q.RealPart).Normalize();
}

TRigidQuaternion TRigidQuaternion::Inverse() const {
  // Dividing by the squared length makes this the inverse even for a quaternion that is not unit
  // length.
  const float D = x * x + y * y + z * z + w * w;
  return {-x / D, -y / D, -z / D, w / D};
}

TRigidVec3 TRigidQuaternion::RotateVector(const TRigidVec3& V) const {
  // q * v * q^-1, with v as a pure quaternion; p() drops the real part.
  return (*this * TRigidQuaternion(V.X, V.Y, V.Z, 0.0f) * Inverse()).p();
}

TRigidMat3 TRigidQuaternion::ToMat3() const {
  return {1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z,     2 * x * z - 2 * w * y,  //
          2 * x * y - 2 * w * z,     1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x,  //
          2 * x * z + 2 * w * y,     2 * y * z - 2 * w * x,     1 - 2 * x * x - 2 * y * y};
}

TRigidQuaternion TRigidQuaternion::Normalize() const {
  const float D = w * w + x * x + y * y + z * z;
  // A zero quaternion has no direction and becomes the identity.
  if (D == 0.0f) return Identity();
  const float F = 1.0f / std::sqrt(D);
  // F > 1e-8 holds while D is below 1e16; a longer quaternion is returned unchanged.
  if (F > 1e-8f) return {x * F, y * F, z * F, w * F};
  return *this;
}

}  // namespace vantrel
