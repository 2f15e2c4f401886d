// The engine's 3x3 matrix.
#include "lib/physics/rigid/matrices.h"

#include <cmath>
#include <numbers>

#include "lib/physics/rigid/math.h"

namespace vantrel {

TRigidMat3 TRigidMat3::Rotation(const TRigidVec3& AAxis, float AAngle) {
  const float s = std::sin(AAngle), c = std::cos(AAngle), t = 1.0f - c;
  const float x = AAxis.X, y = AAxis.Y, z = AAxis.Z;
  return {x * x * t + c,     x * y * t + z * s, z * x * t - y * s,  //
          x * y * t - z * s, y * y * t + c,     y * z * t + x * s,  //
          z * x * t + y * s, y * z * t - x * s, z * z * t + c};
}

void TRigidMat3::RaiseRowIndex() {
  RigidAssert(false, "TRigidMat3.GetRow index out of range");
  throw;  // not reached: the assertion raises
}

TMatrix3D TRigidMat3::ToMatrix3D() const {
  return {ex.X, ex.Y, ex.Z, 0, ey.X, ey.Y, ey.Z, 0, ez.X, ez.Y, ez.Z, 0, 0, 0, 0, 1};
}

void TRigidMat3::FromEulerianAngles(const TRigidVec3& AAngles) {
  *this = TRigidMat3(TMatrix3D::CreateRotationYawPitchRoll(AAngles.X, AAngles.Y, AAngles.Z).ToMatrix());
}

TRigidMat3 TRigidMat3::Inverse() const { return RigidMatInverse(*this); }

namespace {

float WrapDegrees(float ARadians) {
  float A = ARadians * (180.0f / std::numbers::pi_v<float>);
  A = A - std::trunc(A * (1.0f / 360.0f)) * 360.0f;
  if (A > 180.0f) A -= 360.0f;
  else if (A < -180.0f) A += 360.0f;
  return A;
}

}  // namespace

TRigidVec3 TRigidMat3::ToEulerianAngles() const {
  const float m0 = ex.X, m1 = ex.Y, m2 = ex.Z, m3 = ey.X, m5 = ey.Z, m6 = ez.X, m8 = ez.Z;
  constexpr float HalfPi = std::numbers::pi_v<float> / 2.0f;
  TRigidVec3 R;
  if (std::fabs(-1.0f - m2) < 1e-40f) {
    R = {0.0f, HalfPi, std::atan2(m3, m6)};
  } else if (std::fabs(1.0f - m2) < 1e-40f) {
    R = {0.0f, -HalfPi, std::atan2(-m3, -m6)};
  } else {
    const float T1 = -std::asin(RigidClampTo(-1.0f, 1.0f, m2));
    const float T2 = std::numbers::pi_v<float> - T1;
    auto Candidate = [&](float T) {
      const float C = std::cos(T);
      return TRigidVec3(T, std::atan2(m5 / C, m8 / C), std::atan2(m1 / C, m0 / C));
    };
    const TRigidVec3 C1 = Candidate(T1), C2 = Candidate(T2);
    R = RigidVecLengthSq(C2) > RigidVecLengthSq(C1) ? C1 : C2;
  }
  return {WrapDegrees(R.X), WrapDegrees(R.Y), WrapDegrees(R.Z)};
}

TRigidMat3 RigidMatInverse(const TRigidMat3& M) {
  const TRigidVec3 c0 = RigidVecCross(M.ey, M.ez), c1 = RigidVecCross(M.ez, M.ex), c2 = RigidVecCross(M.ex, M.ey);
  const float f = 1.0f / RigidVecDot(M.ez, c2);
  return {TRigidVec3(c0.X, c1.X, c2.X) * f, TRigidVec3(c0.Y, c1.Y, c2.Y) * f, TRigidVec3(c0.Z, c1.Z, c2.Z) * f};
}

}  // namespace vantrel
