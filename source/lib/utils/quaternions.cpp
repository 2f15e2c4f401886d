// Quaternion helpers.
#include "lib/utils/quaternions.h"

#include <algorithm>

namespace vantrel {

float QuaternionLength(const TQuaternion& Q) { return QuaternionToQuaternion3D(Q).Length(); }

TQuaternion QuaternionNormalize(const TQuaternion& Q) {
  return Quaternion3DToQuaternion(QuaternionToQuaternion3D(Q).Normalize());
}

TQuaternion MatrixToQuaternion(const TMatrix3D& M) { return Quaternion3DToQuaternion(TQuaternion3D(M)); }

// Angles are in radians, halved for each axis; the four sums are the product of the three
// single-axis quaternions, with W last: (0, 0, 0) gives the identity (0, 0, 0, 1).
TQuaternion EulerToQuaternion(const TPoint3D& AAngles) {
  const float CX = std::cos(AAngles.X / 2), SX = std::sin(AAngles.X / 2);
  const float CY = std::cos(AAngles.Y / 2), SY = std::sin(AAngles.Y / 2);
  const float CZ = std::cos(AAngles.Z / 2), SZ = std::sin(AAngles.Z / 2);
  return {SX * CY * CZ + CX * SY * SZ, CX * SY * CZ - SX * CY * SZ, CX * CY * SZ + SX * SY * CZ,
          CX * CY * CZ - SX * SY * SZ};
}

TMatrix QuaternionToMatrix(const TQuaternion& Q) { return TMatrix3D(QuaternionToQuaternion3D(Q)).ToMatrix(); }

// Works in double on quaternions of any length: each is interpolated by direction and the result
// rescaled to the length interpolated linearly, so at T = 0.5 lengths 1 and 3 give length 2.
TQuaternion QuaternionSlerp(float T, const TQuaternion& Q1, const TQuaternion& Q2) {
  const double A[4] = {Q1.X, Q1.Y, Q1.Z, Q1.W};
  double B[4] = {Q2.X, Q2.Y, Q2.Z, Q2.W};
  double Dot = 0, LenA = 0, LenB = 0;
  for (int I = 0; I < 4; ++I) {
    Dot += A[I] * B[I];
    LenA += A[I] * A[I];
    LenB += B[I] * B[I];
  }
  LenA = std::sqrt(LenA);
  LenB = std::sqrt(LenB);
  // q and -q are the same rotation: take the one on the shorter arc.
  if (Dot < 0) {
    Dot = -Dot;
    for (double& V : B) V = -V;
  }
  double K1 = 1.0 - T, K2 = T;
  if (LenA > 0 && LenB > 0) {
    // The cosine is capped at 1 so rounding cannot push acos out of its domain; after the sign
    // flip it is never negative, so Omega stays within 90 degrees.
    const double Omega = std::acos(std::min(Dot / (LenA * LenB), 1.0));
    const double S = std::sin(Omega);
    // Near-equal directions, or a zero-length input, keep the plain linear weights 1 - T and T.
    if (S > 0.001) {
      // Weights on the unit sphere, applied to the directions of both.
      K1 = std::sin((1.0 - T) * Omega) / S / LenA;
      K2 = std::sin(T * Omega) / S / LenB;
    }
  }
  double R[4];
  double LenR = 0;
  for (int I = 0; I < 4; ++I) {
    R[I] = A[I] * K1 + B[I] * K2;
    LenR += R[I] * R[I];
  }
  LenR = std::sqrt(LenR);
  const double Wanted = (1.0 - T) * LenA + T * LenB;
  const double F = LenR > 1e-30 ? Wanted / LenR : 1.0;
  return {float(R[0] * F), float(R[1] * F), float(R[2] * F), float(R[3] * F)};
}

}  // namespace vantrel
