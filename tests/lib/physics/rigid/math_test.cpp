// The physics engine's single-precision math: scalars, vectors, matrices, transforms
// and quaternions, checked against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "lib/physics/rigid/math.h"
#include "lib/physics/rigid/quaternion.h"
#include "lib/physics/rigid/transform.h"
#include "platform/rtl/sysutils.h"
#include "rigid_test_support.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::Pi;

using testing::ExpectVec;

// Draws each coordinate uniformly from [-ARange, ARange) with the caller's generator, so a seeded
// generator repeats the same vectors on every run.
TRigidVec3 RandomVec(std::mt19937& R, float ARange = 10.0f) {
  std::uniform_real_distribution<float> D(-ARange, ARange);
  return {D(R), D(R), D(R)};
}

// The small X offset keeps an all-zero draw from becoming the zero axis, which RigidVecNormalize
// leaves at zero; the angle is drawn from [-Pi, Pi).
TRigidMat3 RandomRotation(std::mt19937& R) {
  std::uniform_real_distribution<float> A(-Pi, Pi);
  return TRigidMat3::Rotation(RigidVecNormalize(RandomVec(R, 1.0f) + TRigidVec3(1e-3f, 0, 0)), A(R));
}

TEST(RigidMath, ScalarRoutines) {
  // Tiny magnitudes give 0 instead of a huge value: 1e-8 and -1e-8 both give 0, while 2e-8 gives 1
  // / 2e-8 = 5e7, so the cutoff lies between these magnitudes.
  EXPECT_EQ(RigidReciprocal(1e-8f), 0.0f);
  EXPECT_EQ(RigidReciprocal(-1e-8f), 0.0f);
  EXPECT_FLOAT_EQ(RigidReciprocal(2e-8f), 5e7f);
  // Zero counts as positive.
  EXPECT_EQ(RigidSignOf(0.0f), 1.0f);
  EXPECT_EQ(RigidSignOf(-0.5f), -1.0f);
  EXPECT_EQ(RigidClampTo(0.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_EQ(RigidClampValue(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(RigidClampTo(1, 25, 0), 1);
  uint8_t a = 1, b = 2;
  RigidSwapByte(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  // Normalising the zero vector yields exactly zero, with no NaN from dividing by a zero length.
  ExpectVec(RigidVecNormalize({0, 0, 0}), {0, 0, 0}, 0.0f);
}

TEST(RigidMath, MatrixIdentitiesHoldForRandomValues) {
  std::mt19937 R(7);
  for (int i = 0; i < 200; ++i) {
    const TRigidMat3 A(RandomVec(R), RandomVec(R), RandomVec(R)), B(RandomVec(R), RandomVec(R), RandomVec(R));
    const TRigidVec3 V = RandomVec(R);
    // Tolerance 0: multiplying on either side is expected to give bit-identical results.
    ExpectVec(A * V, V * A, 0.0f);
    // Entries up to 10 give terms up to 3*3*10*10*10 = 9000, so single-precision rounding needs
    // this loose tolerance.
    ExpectVec((A * B) * V, A * (B * V), 2e-2f);
    EXPECT_EQ(RigidMatTranspose(RigidMatTranspose(A)), A);
    // The inverse of a well-conditioned matrix undoes it.
    const TRigidMat3 Rot = RandomRotation(R);
    // Only a rotation is inverted, because a random matrix may be close to singular.
    ExpectVec(RigidMatInverse(Rot) * (Rot * V), V, 1e-4f);
    const TRigidTransform Tx(RandomVec(R), Rot);
    ExpectVec(RigidInverseTransformPoint(Tx, RigidTransformPoint(Tx, V)), V, 1e-4f);
    // Composing with the identity keeps the position exactly.
    const TRigidTransform C = RigidTransformCompose(Tx, TRigidTransform::Identity());
    ExpectVec(C.Position, Tx.Position, 0.0f);
    // The outer product applied to w is v * (u . w).
    const TRigidVec3 U = RandomVec(R), W = RandomVec(R);
    // With U . W up to 300 and V up to 10, values reach about 3000, hence the 1e-2 tolerance.
    ExpectVec(RigidMatOuterProduct(U, V) * W, V * RigidVecDot(U, W), 1e-2f);
  }
}

TEST(RigidMath, PlatformMatrixConversions) {
  const TMatrix3D I = TRigidMat3::Identity().ToMatrix3D();
  EXPECT_EQ(I, TMatrix3D::Identity);
  const TRigidTransform T({1, 2, 3}, TRigidMat3::Identity());
  EXPECT_EQ(T.ToMatrix3D(), TMatrix3D::CreateTranslation({1, 2, 3}));
  // Rows carry ex, ey, ez: a point turned by the rigid matrix equals the platform's row product.
  const TRigidMat3 Rot = TRigidMat3::Rotation(RigidVecNormalize({1, 2, 3}), 0.7f);
  const TRigidTransform T2({4, 5, 6}, Rot);
  const TPoint3D P = TPoint3D(1, -2, 0.5f) * T2.ToMatrix3D();
  ExpectVec(RigidVecFromPoint(P), RigidTransformPoint(T2, {1, -2, 0.5f}), 1e-5f);
  // Converting to the platform matrix and back is expected to reproduce the matrix exactly.
  EXPECT_EQ(TRigidMat3(Rot.ToMatrix()), Rot);
}

TEST(RigidMath, RotationIsRightHanded) {
  // A quarter turn about Z takes X to Y.
  ExpectVec(TRigidMat3::Rotation({0, 0, 1}, Pi / 2) * TRigidVec3(1, 0, 0), {0, 1, 0});
  // The pivot is (1,0,0): the offset (1,0,0) turns to (0,1,0), and adding the pivot back gives
  // (1,1,0).
  ExpectVec(RigidVecRotateAround({2, 0, 0}, {1, 0, 0}, {0, 0, 1}, Pi / 2), {1, 1, 0});
}

TEST(RigidMath, EulerAngles) {
  ExpectVec(TRigidMat3::Identity().ToEulerianAngles(), {0, 0, 0});
  TRigidMat3 M = TRigidMat3::Identity();
  // This matrix is expected to give Y at exactly 90 degrees, where X and Z describe the same turn;
  // the expected split puts all of it in Z, atan2(0.6, 0.8), about 36.87 degrees.
  M.ex = {0, 0, -1};
  M.ey = {0.6f, 0.8f, 0};
  M.ez = {0.8f, -0.6f, 0};
  const TRigidVec3 E = M.ToEulerianAngles();
  EXPECT_NEAR(E.X, 0.0f, 1e-5f);
  EXPECT_NEAR(E.Y, 90.0f, 1e-4f);
  EXPECT_NEAR(E.Z, std::atan2(0.6f, 0.8f) * 180.0f / Pi, 1e-4f);
  std::mt19937 R(3);
  for (int i = 0; i < 500; ++i) {
    const TRigidVec3 A = RandomRotation(R).ToEulerianAngles();
    for (int k = 0; k < 3; ++k) {
      // Results are in degrees and stay within [-180, 180] for any rotation.
      EXPECT_GE(A[k], -180.0f);
      EXPECT_LE(A[k], 180.0f);
    }
  }
}

TEST(RigidMath, QuaternionNormalisation) {
  struct Case {
    TRigidQuaternion In, Out;
  } Cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 1}},
      {{0, 0, 0, 2}, {0, 0, 0, 1}},
      {{1e9f, 0, 0, 0}, {1e9f, 0, 0, 0}},  // too long to normalise: unchanged
  };
  // EXPECT_EQ is exact: (0,0,0,2) must give w exactly 1, and the zero quaternion falls back to the
  // identity instead of dividing by zero.
  for (const auto& C : Cases) EXPECT_EQ(C.In.Normalize(), C.Out);
}

TEST(RigidMath, QuaternionRotationAgreesWithItsMatrix) {
  const TRigidQuaternion Q({0, 0, 1}, Pi / 2);
  ExpectVec(Q.RotateVector({1, 0, 0}), {0, 1, 0});
  ExpectVec(Q.ToMat3() * TRigidVec3(1, 0, 0), {0, 1, 0});
  std::mt19937 R(11);
  for (int i = 0; i < 100; ++i) {
    const TRigidVec3 Axis = RigidVecNormalize(RandomVec(R, 1.0f));
    const float Angle = std::uniform_real_distribution<float>(-3, 3)(R);
    const TRigidVec3 V = RandomVec(R);
    // Both the quaternion's matrix and its direct rotation must match the matrix built from the
    // same axis and angle.
    ExpectVec(TRigidQuaternion(Axis, Angle).ToMat3() * V, TRigidMat3::Rotation(Axis, Angle) * V, 1e-4f);
    ExpectVec(TRigidQuaternion(Axis, Angle).RotateVector(V), TRigidMat3::Rotation(Axis, Angle) * V, 1e-4f);
  }
}

TEST(RigidMath, QuaternionIntegration) {
  TRigidQuaternion Q = TRigidQuaternion({1, 0, 0}, 0.3f);
  const TRigidQuaternion Before = Q;
  // Zero spin leaves the quaternion bit-identical.
  Q.Integrate({0, 0, 0}, 0.1f);
  EXPECT_EQ(Q, Before);
  // Small steps of a constant spin add up to the rotation angle.
  TRigidQuaternion S = TRigidQuaternion::Identity();
  // 1000 steps of 0.001 s at 1 rad/s about Z add up to 1000 * 0.001 = 1 radian.
  for (int i = 0; i < 1000; ++i) S.Integrate({0, 0, 1}, 0.001f);
  TRigidVec3 Axis;
  float Angle;
  S.ToAxisAngle(Axis, Angle);
  EXPECT_NEAR(Angle, 1.0f, 1e-3f);
  ExpectVec(Axis, {0, 0, 1}, 1e-3f);
}

TEST(RigidMath, AxisAngleOfIdentityAndPreconditions) {
  TRigidVec3 Axis{9, 9, 9};
  float Angle = 9;
  // The identity has no defined axis, so the expected output is a zero axis and zero angle,
  // overwriting the 9s.
  TRigidQuaternion::Identity().ToAxisAngle(Axis, Angle);
  EXPECT_EQ(Angle, 0.0f);
  ExpectVec(Axis, {0, 0, 0}, 0.0f);
  // Rounding noise above 1 is tolerated (it would otherwise end the simulation thread).
  TRigidQuaternion(0, 0, 0, 1.0000001f).ToAxisAngle(Axis, Angle);
  EXPECT_EQ(Angle, 0.0f);
  // A w of 1.5 is beyond rounding and raises EAssertionFailed, as does asking a matrix for row
  // index 3.
  EXPECT_THROW(TRigidQuaternion(0, 0, 0, 1.5f).ToAxisAngle(Axis, Angle), EAssertionFailed);
  EXPECT_THROW(TRigidMat3().GetRow(3), EAssertionFailed);
}

TEST(RigidMath, EulerDegreesRoundTrip) {
  TRigidQuaternion Q;
  // Zero angles must give the identity exactly.
  Q.FromEulerianAngles({0, 0, 0});
  EXPECT_EQ(Q, TRigidQuaternion::Identity());
  // Degrees here, radians in the matrix variant: the same rotation either way.
  Q.FromEulerianAngles({30, 0, 0});
  TRigidMat3 M;
  // The matrix variant takes radians, so 30 degrees becomes 30 * Pi / 180.
  M.FromEulerianAngles({30 * Pi / 180, 0, 0});
  const TRigidVec3 V(1, 2, 3);
  ExpectVec(Q.ToMat3() * V, M * V, 1e-4f);
  // And back to the platform: its quaternion's matrix is the rigid matrix.
  EXPECT_EQ(static_cast<TMatrix3D>(Q.ToQuaternion3D()), Q.ToMat3().ToMatrix3D());
}

}  // namespace
}  // namespace vantrel
