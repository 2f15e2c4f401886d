// Scalar and matrix helpers, Euler angles and camera vectors.
#include "lib/utils/math.h"

#include <limits>

#include "lib/utils/vectors.h"
#include "platform/rtl/rtl_math.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

constexpr float SingleEpsilon = float(Epsilon);
// Below this length, a cross product counts as zero, meaning the two vectors are parallel.
constexpr float CameraEpsilon = 1e-7f;
constexpr double RadToDegFactor = 57.29577951308232;
constexpr double DegToRadFactor = 0.017453292519943295;
constexpr char SUnsupportedRotationOrder[] = "unknown or spheric rotation is not supported";

// Six consecutive orders; AOrder then indexes the six-row tables in MatrixToEuler and
// EulerToMatrix directly.
void CheckOrder(int32_t AOrder) {
  if (AOrder < roXYZ || AOrder > roXZY) throw Exception(SUnsupportedRotationOrder);
}

}  // namespace

// AEpsilon 0 means exact comparison; otherwise the bound is strict.
bool IsZeroSingle(float AValue, float AEpsilon) {
  if (AEpsilon == 0) return AValue == 0;
  return std::fabs(AValue) < AEpsilon;
}

bool IsZeroPoint3D(const TPoint3D& P, float AEpsilon) {
  return IsZeroSingle(P.X, AEpsilon) && IsZeroSingle(P.Y, AEpsilon) && IsZeroSingle(P.Z, AEpsilon);
}

// Written as !(<=) so that a NaN entry makes the matrix non-zero.
bool IsZeroMatrix3D(const TMatrix3D& M) {
  for (const auto& Row : M.m)
    for (float E : Row)
      if (!(std::fabs(E) <= 1e-4f)) return false;
  return true;
}

int32_t ClampInteger(int32_t AValue, int32_t AMin, int32_t AMax) { return Min(Max(AValue, AMin), AMax); }

float ClampSingle(float AValue, float AMin, float AMax) { return Min(Max(AValue, AMin), AMax); }

float SquaredLength(const TPoint3D& P) { return Point3DLengthSq(P); }

// Result lies in [AMin, AMax). For example, 370 in [0,360) gives 10, and -30 gives 330 because the
// floor of -30/360 is -1.
float WrapValue(float AValue, float AMin, float AMax) {
  const float Range = AMax - AMin;
  // An empty (or reversed) range has nothing to wrap into.
  if (!(Range > 0)) return AMin;
  const float D = AValue - AMin;
  return float(AMin + D - std::floor(double(D) / Range) * Range);
}

// Truncation toward zero keeps the sign, then one correction brings the angle into [-180,180]. For
// example, -190 gives 170, and 540 gives 180.
float WrapAngle180(float AAngle) {
  constexpr float OneOver360 = 1.0f / 360.0f;
  const float N = std::trunc(AAngle * OneOver360);
  const float A = AAngle - N * 360;
  if (A > 180) return A - 360;
  if (A < -180) return A + 360;
  return A;
}

// Smallest power of ABase that is at least AValue, so AValue at most 1 gives 1. For example,
// (100,2) runs 1,2,4,...,128. Power is 64-bit so the overflow check runs before narrowing.
int32_t NextPowerOf(int32_t AValue, int32_t ABase) {
  if (ABase < 2) throw EArgumentOutOfRangeException(Format("NextPowerOf: base %d is below 2", ABase));
  int64_t Power = 1;
  while (Power < AValue) {
    Power *= ABase;
    if (Power > std::numeric_limits<int32_t>::max())
      throw EArgumentOutOfRangeException(
          Format("NextPowerOf: no power of %d from %d fits an Integer", ABase, AValue));
  }
  return int32_t(Power);
}

TMatrix3D Matrix3x3ToMatrix3D(const TMatrix& M) { return TMatrix3D(M); }

TPoint3D MatrixToTranslation(const TMatrix3D& M) { return {M.m41, M.m42, M.m43}; }

// Scale is the length of each of the first three rows.
TPoint3D MatrixToScale(const TMatrix3D& M) { return {M.M[0].Length(), M.M[1].Length(), M.M[2].Length()}; }

// Rows are divided by their scale so the quaternion is built from a pure rotation.
TQuaternion3D MatrixToRotation(const TMatrix3D& M) {
  const TPoint3D S = MatrixToScale(M);
  TMatrix3D R = M;
  R.M[0] = M.M[0] / S.X;
  R.M[1] = M.M[1] / S.Y;
  R.M[2] = M.M[2] / S.Z;
  return TQuaternion3D(R);
}

TMatrix MatrixToRotationMatrix(const TMatrix3D& M) { return TMatrix3D(TQuaternion3D(M)).ToMatrix(); }

TQuaternion3D Matrix3x3ToQuaternion(const TMatrix& M) { return TQuaternion3D(Matrix3x3ToMatrix3D(M)); }

// The view looks along the negated third column.
TPoint3D MatrixViewDirection(const TMatrix3D& M) { return {-M.m13, -M.m23, -M.m33}; }

void ExtractCameraVectors(const TMatrix3D& AView, TPoint3D& AEye, TPoint3D& ADirection, TPoint3D& AUp,
                          TPoint3D& ARight) {
  AEye = AView.EyePosition();
  ADirection = MatrixViewDirection(AView);
  // The reference up is (0,-1,0).
  ComputeRightAndUp(ADirection, {0, -1, 0}, ARight, AUp);
}

// When the direction is parallel to ARefUp, the X axis is used instead. If the up vector still
// vanishes, -Z is used.
void ComputeRightAndUp(const TPoint3D& ADirection, const TPoint3D& ARefUp, TPoint3D& ARight, TPoint3D& AUp) {
  const TPoint3D D = Point3DNormalize(ADirection);
  ARight = Point3DNormalize(Point3DCross(D, ARefUp));
  if (IsZeroPoint3D(ARight, CameraEpsilon)) ARight = Point3DNormalize(Point3DCross(D, {1, 0, 0}));
  AUp = Point3DNormalize(Point3DCross(ARight, D));
  if (IsZeroPoint3D(AUp, CameraEpsilon)) AUp = Point3DNormalize(Point3DCross(ARight, {0, 0, -1}));
}

TPoint3D MatrixToEuler(const TMatrix& M, int32_t AOrder) {
  constexpr float HalfPi = 1.5707964f;
  TPoint3D R;
  // When m13 is within epsilon of -1 or 1, the cosine in Solution is near zero. A fixed pair of
  // angles replaces the division by it.
  if (std::fabs(-1 - M.m13) < SingleEpsilon) {
    R = {0, HalfPi, float(std::atan2(M.m21, M.m31))};
  } else if (std::fabs(1 - M.m13) < SingleEpsilon) {
    R = {0, -HalfPi, float(std::atan2(-M.m21, -M.m31))};
  } else {
    auto Solution = [&](float T) {
      const double C = std::cos(T);
      return TPoint3D(T, float(std::atan2(M.m23 / C, M.m33 / C)), float(std::atan2(M.m12 / C, M.m11 / C)));
    };
    // Both T1 and pi-T1 have the same sine. S1 is kept only when it is strictly shorter; a tie
    // gives S2.
    const float T1 = float(-std::asin(M.m13));
    const float T2 = float(3.141592653589793 - T1);
    const TPoint3D S1 = Solution(T1);
    const TPoint3D S2 = Solution(T2);
    R = SquaredLength(S2) > SquaredLength(S1) ? S1 : S2;
  }
  CheckOrder(AOrder);
  // Row AOrder picks which radian component lands in each output slot; each is then converted to
  // degrees in [-180,180].
  static constexpr int Pick[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
  const float Rad[3] = {R.X, R.Y, R.Z};
  const int* P = Pick[AOrder];
  auto Degrees = [&](int I) { return WrapAngle180(float(Rad[P[I]] * RadToDegFactor)); };
  return {Degrees(0), Degrees(1), Degrees(2)};
}

TMatrix EulerToMatrix(const TPoint3D& AAngles, int32_t AOrder) {
  CheckOrder(AOrder);
  // Degrees are wrapped into [0,360) before conversion, so -90 becomes 270 degrees.
  auto Radians = [](float ADegrees) { return float(WrapValue(ADegrees, 0, 360) * DegToRadFactor); };
  const float X = Radians(AAngles.X), Y = Radians(AAngles.Y), Z = Radians(AAngles.Z);
  // (yaw, pitch, roll) per order.
  const float Angles[6][3] = {{X, Y, Z}, {Y, X, Z}, {Z, X, Y}, {Z, Y, X}, {Y, Z, X}, {X, Z, Y}};
  const float* A = Angles[AOrder];
  return TMatrix3D::CreateRotationYawPitchRoll(A[0], A[1], A[2]).ToMatrix();
}

TPoint3D QuaternionToEuler(const TQuaternion3D& Q, int32_t AOrder) {
  return MatrixToEuler(TMatrix3D(Q).ToMatrix(), AOrder);
}

TQuaternion3D EulerToQuaternion3D(const TPoint3D& AAngles, int32_t AOrder) {
  return Matrix3x3ToQuaternion(EulerToMatrix(AAngles, AOrder));
}

}  // namespace vantrel
