// The engine's 3x3 matrix.
#include "lib/physics/rigid/matrices.h"

#include <array>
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

// In double precision: the determinant of a body's inertia grows with the cube of its
// moments and leaves the single range (about 3e38) long before the inverse does (a cube
// of density 1000 and half size 100 has moments near 5e13), which turned the inverse
// into zeros or NaN.
TRigidMat3 RigidMatInverse(const TRigidMat3& M) {
  using D3 = std::array<double, 3>;
  const D3 x{M.ex.X, M.ex.Y, M.ex.Z}, y{M.ey.X, M.ey.Y, M.ey.Z}, z{M.ez.X, M.ez.Y, M.ez.Z};
  const auto Cross = [](const D3& a, const D3& b) -> D3 {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const D3 c0 = Cross(y, z), c1 = Cross(z, x), c2 = Cross(x, y);
  const double f = 1.0 / (z[0] * c2[0] + z[1] * c2[1] + z[2] * c2[2]);
  const auto Row = [&](int i) {
    return TRigidVec3(static_cast<float>(c0[i] * f), static_cast<float>(c1[i] * f), static_cast<float>(c2[i] * f));
  };
  return {Row(0), Row(1), Row(2)};
}

}  // namespace vantrel
