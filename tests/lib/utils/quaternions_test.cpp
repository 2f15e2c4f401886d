// Quaternion helpers: conversions, Euler angles and spherical interpolation against
// rotations built here from axis and angle.
#include "lib/utils/quaternions.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::Pi;

// (axis sin(a/2), cos(a/2)) for a unit axis.
TQuaternion AxisAngle(const TPoint3D& AUnitAxis, float A) {
  const float S = std::sin(A / 2);
  return {AUnitAxis.X * S, AUnitAxis.Y * S, AUnitAxis.Z * S, std::cos(A / 2)};
}

float Length(const TQuaternion& Q) { return std::sqrt(Q.X * Q.X + Q.Y * Q.Y + Q.Z * Q.Z + Q.W * Q.W); }

// The same rotation: q or -q.
void ExpectSameRotation(const TQuaternion& A, const TQuaternion& B, float Tolerance = 1e-5f) {
  const float Dot = A.X * B.X + A.Y * B.Y + A.Z * B.Z + A.W * B.W;
  EXPECT_NEAR(std::fabs(Dot), Length(A) * Length(B), Tolerance)
      << "(" << A.X << ", " << A.Y << ", " << A.Z << ", " << A.W << ") vs (" << B.X << ", " << B.Y << ", " << B.Z
      << ", " << B.W << ")";
}

void ExpectEqual(const TQuaternion& A, const TQuaternion& B, float Tolerance = 1e-5f) {
  EXPECT_NEAR(A.X, B.X, Tolerance);
  EXPECT_NEAR(A.Y, B.Y, Tolerance);
  EXPECT_NEAR(A.Z, B.Z, Tolerance);
  EXPECT_NEAR(A.W, B.W, Tolerance);
}

TEST(QuaternionsTest, ConversionsAndNormalisation) {
  ExpectEqual(MatrixToQuaternion(TMatrix3D::Identity), {0, 0, 0, 1});
  // All zero: no trace and no strict maximum, so the Z branch: (0, 0, 0.5, 0) normalised.
  ExpectEqual(MatrixToQuaternion(TMatrix3D()), {0, 0, 1, 0});
  ExpectEqual(QuaternionNormalize({0, 0, 0, 0}), QuaternionIdentity());
  ExpectEqual(QuaternionNormalize({0, 3, 0, 4}), {0, 0.6f, 0, 0.8f});
  EXPECT_FLOAT_EQ(QuaternionLength({1, 2, 2, 4}), 5);
  const TVector3D V(1, 2, 3, 4);
  EXPECT_EQ(QuaternionToVector3D(Vector3DToQuaternion(V)), V);
  EXPECT_EQ(QuaternionToQuaternion3D({1, 2, 3, 4}).RealPart, 4);
  EXPECT_EQ(QuaternionToQuaternion3D({1, 2, 3, 4}).ImagPart, TPoint3D(1, 2, 3));

  std::mt19937 Rng(13);
  std::uniform_real_distribution<float> D(-1, 1);
  for (int K = 0; K < 50; ++K) {
    const TQuaternion Q = QuaternionNormalize({D(Rng), D(Rng), D(Rng), D(Rng)});
    // Back and forth through the matrix, in every branch of the conversion.
    ExpectSameRotation(MatrixToQuaternion(TMatrix3D(QuaternionToQuaternion3D(Q))), Q);
    EXPECT_EQ(TMatrix3D(QuaternionToMatrix(Q)), TMatrix3D(QuaternionToQuaternion3D(Q)));
  }
  for (const TPoint3D& Axis : {TPoint3D(1, 0, 0), TPoint3D(0, 1, 0), TPoint3D(0, 0, 1)})
    ExpectSameRotation(MatrixToQuaternion(TMatrix3D(QuaternionToQuaternion3D(AxisAngle(Axis, Pi)))),
                       AxisAngle(Axis, Pi));
}

// EulerToQuaternion (radians) is the product of the three axis rotations, X first.
TEST(QuaternionsTest, EulerToQuaternionIsTheProductOfAxisRotations) {
  const float Sets[][3] = {{0, 0, 0}, {0.4f, 0, 0}, {0, -1.2f, 0}, {0, 0, 2.5f}, {0.3f, -0.7f, 1.9f}};
  for (const auto& A : Sets) {
    const TQuaternion3D Expected = TQuaternion3D(TPoint3D(1, 0, 0), A[0]) * TQuaternion3D(TPoint3D(0, 1, 0), A[1]) *
                                   TQuaternion3D(TPoint3D(0, 0, 1), A[2]);
    ExpectEqual(EulerToQuaternion({A[0], A[1], A[2]}), Quaternion3DToQuaternion(Expected));
  }
}

TEST(QuaternionsTest, SlerpFollowsTheShorterArc) {
  const TPoint3D Axis = TPoint3D(1, 2, -2) / 3;
  struct Case {
    float From, To;  // angles about Axis
    bool NegateTo;   // the same end rotation written as -q
    float Expected;  // the angle halfway
  } Cases[] = {
      {0.2f, 2.0f, false, 1.1f},
      {0.2f, 2.0f, true, 1.1f},
      // 5 radians apart the other way round is shorter: 0.2 + (5 - 2 pi) / 2.
      {0.2f, 5.2f, false, 0.2f + (5.0f - 2 * Pi) / 2},
      {-3.0f, 3.0f, false, -3.0f + (6.0f - 2 * Pi) / 2},
  };
  for (const Case& C : Cases) {
    TQuaternion To = AxisAngle(Axis, C.To);
    if (C.NegateTo) To = {-To.X, -To.Y, -To.Z, -To.W};
    const TQuaternion Mid = QuaternionSlerp(0.5f, AxisAngle(Axis, C.From), To);
    ExpectSameRotation(Mid, AxisAngle(Axis, C.Expected));
    EXPECT_NEAR(Length(Mid), 1, 1e-5);
  }
  // The whole way along: constant angular speed, unit length, both ends reached.
  const TQuaternion Q1 = AxisAngle(Axis, 0.3f), Q2 = AxisAngle(Axis, 1.7f);
  for (float T : {0.0f, 0.1f, 0.25f, 0.9f, 1.0f}) {
    const TQuaternion Q = QuaternionSlerp(T, Q1, Q2);
    ExpectEqual(Q, AxisAngle(Axis, 0.3f + T * 1.4f));
  }
}

TEST(QuaternionsTest, SlerpOfNearlyEqualAndEqualValues) {
  const TPoint3D Axis(0, 0, 1);
  // 1e-4 radians apart: the linear branch, still on the arc and of unit length.
  const TQuaternion Q1 = AxisAngle(Axis, 0.5f), Q2 = AxisAngle(Axis, 0.5001f);
  for (float T : {0.0f, 0.3f, 1.0f}) {
    const TQuaternion Q = QuaternionSlerp(T, Q1, Q2);
    ExpectEqual(Q, AxisAngle(Axis, 0.5f + T * 1e-4f), 2e-6f);
    EXPECT_NEAR(Length(Q), 1, 1e-6);
  }
  // Two identities give the identity.
  ExpectEqual(QuaternionSlerp(0.5f, QuaternionIdentity(), QuaternionIdentity()), QuaternionIdentity());
  // A value joined with itself comes back unchanged, whatever its length.
  for (float T : {0.0f, 0.5f, 1.0f}) ExpectEqual(QuaternionSlerp(T, {1, 0, 0, 1}, {1, 0, 0, 1}), {1, 0, 0, 1});
  ExpectEqual(QuaternionSlerp(0.5f, {10, 0, 0, 1}, {10, 0, 0, 1}), {10, 0, 0, 1}, 1e-4f);
  // Opposite signs of one rotation: the same rotation throughout.
  ExpectSameRotation(QuaternionSlerp(0.5f, Q1, {-Q1.X, -Q1.Y, -Q1.Z, -Q1.W}), Q1);
  // A zero value does not produce NaN.
  const TQuaternion Z = QuaternionSlerp(0.5f, {0, 0, 0, 0}, QuaternionIdentity());
  EXPECT_FALSE(std::isnan(Z.W));
}

}  // namespace
}  // namespace vantrel
