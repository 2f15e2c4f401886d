// Scalar helpers, matrix decomposition, Euler angles, camera vectors and TMat3, against
// closed forms and products of elementary rotations computed here.
#include "lib/utils/math.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>

#include "lib/utils/matrices.h"
#include "lib/utils/vectors.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::Pi;
// Multiplying degrees by Deg gives radians: 30 * Deg is about 0.5236.
constexpr float Deg = Pi / 180;

// Rodrigues' rotation of V about the unit axis K.
TPoint3D Rotate(const TPoint3D& V, const TPoint3D& K, float A) {
  // K x V, written out component by component.
  const TPoint3D Cross(K.Y * V.Z - K.Z * V.Y, K.Z * V.X - K.X * V.Z, K.X * V.Y - K.Y * V.X);
  // The part of V along the axis. The last term of the sum restores it so that the rotation keeps
  // it.
  const float Dot = K.X * V.X + K.Y * V.Y + K.Z * V.Z;
  // For example, V = (1, 0, 0), K = (0, 0, 1) and A = pi / 2 give Cross = (0, 1, 0), Dot = 0 and
  // cos A = 0, so the result is (0, 1, 0).
  return V * std::cos(A) + Cross * std::sin(A) + K * (Dot * (1 - std::cos(A)));
}

// Each component is checked on its own against the tolerance, not the distance between the points.
void ExpectNear(const TPoint3D& A, const TPoint3D& B, float Tolerance) {
  EXPECT_NEAR(A.X, B.X, Tolerance);
  EXPECT_NEAR(A.Y, B.Y, Tolerance);
  EXPECT_NEAR(A.Z, B.Z, Tolerance);
}

// With epsilon 0, only an exact zero counts. A value equal to epsilon (1e-7 against 1e-7) does not
// count as zero. A negative value counts by its magnitude.
TEST(UtilsMathTest, IsZeroTests) {
  struct Case {
    float Value, Epsilon;
    bool Zero;
  } Cases[] = {{1e-8f, 0, false}, {0, 0, true}, {1e-8f, 1e-7f, true}, {1e-7f, 1e-7f, false}, {-5e-8f, 1e-7f, true}};
  for (const Case& C : Cases) EXPECT_EQ(IsZeroSingle(C.Value, C.Epsilon), C.Zero) << C.Value << " " << C.Epsilon;
  // Every component must lie within epsilon: 2e-7 in Z alone is enough to fail.
  EXPECT_TRUE(IsZeroPoint3D({0, 5e-8f, -5e-8f}, 1e-7f));
  EXPECT_FALSE(IsZeroPoint3D({0, 0, 2e-7f}, 1e-7f));
  // A default TMatrix3D with one small entry still counts as zero. The matrix test uses its own
  // default bound: 1e-4 passes and 1.1e-4 does not.
  TMatrix3D M;
  M.m34 = 1e-4f;
  EXPECT_TRUE(IsZeroMatrix3D(M));
  M.m34 = 1.1e-4f;
  EXPECT_FALSE(IsZeroMatrix3D(M));
  // The ones on the identity's diagonal are far from zero.
  EXPECT_FALSE(IsZeroMatrix3D(TMatrix3D::Identity));
}

TEST(UtilsMathTest, ClampsAndWrapping) {
  EXPECT_EQ(ClampInteger(-3, 0, 10), 0);
  EXPECT_EQ(ClampIntegerInline(13, 0, 10), 10);
  EXPECT_EQ(ClampSingle(0.5f, 0, 1), 0.5f);
  EXPECT_EQ(ClampSingleInline(2, 0, 1), 1);
  struct Wrap {
    float Value, Min, Max, Expected;
  } Values[] = {{-10, 0, 360, 350}, {360, 0, 360, 0}, {725, 0, 360, 5}, {0, 0, 360, 0}, {-370, -180, 180, -10},
                   // An empty or reversed range gives its minimum instead of NaN.
                   {30, 5, 5, 5}, {30, 10, -10, 10}};
  for (const Wrap& W : Values) EXPECT_FLOAT_EQ(WrapValue(W.Value, W.Min, W.Max), W.Expected) << W.Value;
  struct Angle {
    float Value, Expected;
  } Angles[] = {{190, -170}, {-540, -180}, {180, 180}, {-180, -180}, {540, 180}, {-190, 170}, {359, -1}, {45, 45}};
  // Unlike WrapValue, both 180 and -180 stay as given, and odd multiples of 180 keep their sign:
  // 540 gives 180 and -540 gives -180. 190 becomes 190 - 360 = -170.
  for (const Angle& A : Angles) EXPECT_FLOAT_EQ(WrapAngle180(A.Value), A.Expected) << A.Value;
}

TEST(UtilsMathTest, NextPowerOfIsTheSmallestPowerNotBelow) {
  struct Case {
    int32_t Value, Base, Expected;
  } Cases[] = {{1000, 2, 1024}, {1024, 2, 1024}, {1025, 2, 2048}, {3, 3, 3}, {125, 5, 125},
               {126, 5, 625},   {243, 3, 243},   {1, 2, 1},       {0, 2, 1}, {-7, 2, 1}};
  for (const Case& C : Cases) {
    // Brute force: walk the powers.
    int64_t P = 1;
    while (P < C.Value) P *= C.Base;
    // This checks the table itself first. For 1000 in base 2 the walk passes 512 and stops at
    // 1024. For 0 and -7, P = 1 is already not below the value, so the result is 1.
    EXPECT_EQ(P, C.Expected);
    EXPECT_EQ(NextPowerOf(C.Value, C.Base), C.Expected) << C.Value << " " << C.Base;
  }
  // 2^30 is the largest power of two an int32_t holds, so a value just above it has no answer and
  // throws.
  EXPECT_EQ(NextPowerOf(1 << 30, 2), 1 << 30);
  EXPECT_THROW(NextPowerOf((1 << 30) + 1, 2), EArgumentOutOfRangeException);
  // Bases 1 and 0 are refused: their powers never rise past 1, and the walk above would never end.
  EXPECT_THROW(NextPowerOf(10, 1), EArgumentOutOfRangeException);
  EXPECT_THROW(NextPowerOf(10, 0), EArgumentOutOfRangeException);
}

TEST(UtilsMathTest, Size3D) {
  const TSize3D S = TSize3D::Create(1, 2, 3);
  EXPECT_EQ(S.ToVector3D(), TVector3D(1, 2, 3, 0));
  // A size becomes a direction, with W = 0, not a point.
  EXPECT_EQ(S.ToVector3D().W, 0);
  EXPECT_EQ(S.ToPoint3D(), TPoint3D(1, 2, 3));
  EXPECT_EQ(S.Y, 2);
  EXPECT_EQ(S.Data[2], 3);
  // Create with a single value gives that value in Depth.
  EXPECT_EQ(TSize3D::Create(4).Depth, 4);
}

TEST(UtilsMathTest, DecompositionRecomposesScaleRotationTranslation) {
  // A fixed seed keeps the forty random cases the same on every run.
  std::mt19937 Rng(21);
  // Scales are drawn positive only, from 0.2 to 4. Rotation axes come from Coord and are not
  // normalised.
  std::uniform_real_distribution<float> Coord(-5, 5), Scale(0.2f, 4), Angle(-Pi, Pi);
  for (int K = 0; K < 40; ++K) {
    const TPoint3D S(Scale(Rng), Scale(Rng), Scale(Rng));
    const TPoint3D T(Coord(Rng), Coord(Rng), Coord(Rng));
    const TMatrix3D R = TMatrix3D::CreateRotation({Coord(Rng), Coord(Rng), Coord(Rng)}, Angle(Rng));
    const TMatrix3D M = TMatrix3D::CreateScaling(S) * R * TMatrix3D::CreateTranslation(T);
    EXPECT_EQ(MatrixToScale(M), S);
    EXPECT_EQ(MatrixToTranslation(M), T);
    const TQuaternion3D Q = MatrixToRotation(M);
    // The quaternion taken from the scaled matrix rebuilds the unscaled rotation R.
    EXPECT_EQ(TMatrix3D(Q), R);
    EXPECT_EQ(TMatrix3D::CreateScaling(S) * TMatrix3D(Q) * TMatrix3D::CreateTranslation(T), M);
    // Without scale the quaternion route gives the rotation back.
    EXPECT_EQ(MatrixToRotationMatrix(R), R.ToMatrix());
    EXPECT_EQ(TMatrix3D(Matrix3x3ToQuaternion(R.ToMatrix())), R);
  }
  // The 3x3 matrix fills the upper left. The fourth row and column stay zero except for a 1 in the
  // corner.
  EXPECT_EQ(Matrix3x3ToMatrix3D(TMatrix(1, 2, 3, 4, 5, 6, 7, 8, 9)),
            TMatrix3D(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1));
  // The fourth column counts in the row lengths.
  TMatrix3D W = TMatrix3D::Identity;
  W.m14 = 1;
  // The first row (1, 0, 0, 1) has length sqrt(1 + 1) = sqrt(2).
  EXPECT_FLOAT_EQ(MatrixToScale(W).X, std::sqrt(2.0f));
}

// The rotation order decides which angle is yaw, pitch and roll; the matrix is
// RotY(roll) * RotX(pitch) * RotZ(-yaw).
TEST(UtilsMathTest, EulerToMatrixInAllSixOrders) {
  const TPoint3D Angles(30, -50, 70);
  // These are the radians the matrix is built from. -50 degrees is taken as 310.
  const float X = 30 * Deg, Y = 310 * Deg, Z = 70 * Deg;  // -50 wraps to 310
  // Each row holds the yaw, pitch and roll one order takes from (X, Y, Z). For order 2 that is yaw
  // = 70, pitch = 30 and roll = 310 degrees.
  const float YawPitchRoll[6][3] = {{X, Y, Z}, {Y, X, Z}, {Z, X, Y}, {Z, Y, X}, {Y, Z, X}, {X, Z, Y}};
  for (int Order = 0; Order < 6; ++Order) {
    const float* A = YawPitchRoll[Order];
    const TMatrix3D Expected =
        TMatrix3D::CreateRotationY(A[2]) * TMatrix3D::CreateRotationX(A[1]) * TMatrix3D::CreateRotationZ(-A[0]);
    EXPECT_EQ(EulerToMatrix(Angles, Order), Expected.ToMatrix()) << "order " << Order;
    // Angles a full turn away give the same matrix.
    EXPECT_EQ(EulerToMatrix(Angles + TPoint3D(360, -720, 360), Order), Expected.ToMatrix()) << "order " << Order;
    // The quaternion route must give the same matrix as EulerToMatrix.
    EXPECT_EQ(TMatrix3D(EulerToQuaternion3D(Angles, Order)).ToMatrix(), Expected.ToMatrix()) << "order " << Order;
  }
  EXPECT_EQ(EulerToMatrix({0, 0, 0}, roXYZ), TMatrix::Identity);
}

TEST(UtilsMathTest, UnknownRotationOrderIsRejected) {
  // Orders outside 0 to 5 are refused by both directions of the conversion.
  for (int Order : {6, -1, 100}) {
    for (int Which = 0; Which < 2; ++Which) {
      try {
        if (Which == 0)
          MatrixToEuler(TMatrix::Identity, Order);
        else
          EulerToMatrix({1, 2, 3}, Order);
        // This is reached only when the call did not throw.
        ADD_FAILURE() << "order " << Order << " accepted";
      } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "unknown or spheric rotation is not supported");
      }
    }
  }
}

// MatrixToEuler reads the decomposition of RotX(psi) * RotY(theta) * RotZ(phi): X = theta,
// Y = psi, Z = phi for order 0, permuted by the order.
TEST(UtilsMathTest, MatrixToEulerInAllSixOrders) {
  // Each row is (theta, psi, phi) in degrees. 89 lies close to the gimbal lock, and the last row
  // is all zero.
  const float Sets[][3] = {{20, -35, 60}, {-10, 5, -80}, {45, 89, 0}, {0, 0, 0}};
  // Each row lists which of (theta, psi, phi) each order puts in X, Y and Z. Order 2 picks {2, 0,
  // 1}, giving (phi, theta, psi).
  static constexpr int Pick[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
  for (const auto& Set : Sets) {
    const float Theta = Set[0], Psi = Set[1], Phi = Set[2];
    const TMatrix M = (TMatrix3D::CreateRotationX(Psi * Deg) * TMatrix3D::CreateRotationY(Theta * Deg) *
                       TMatrix3D::CreateRotationZ(Phi * Deg))
                          .ToMatrix();
    const float R[3] = {Theta, Psi, Phi};
    for (int Order = 0; Order < 6; ++Order) {
      const TPoint3D E = MatrixToEuler(M, Order);
      ExpectNear(E, {R[Pick[Order][0]], R[Pick[Order][1]], R[Pick[Order][2]]}, 2e-3f);
    }
    // The quaternion route agrees with the matrix route.
    EXPECT_EQ(QuaternionToEuler(TQuaternion3D(TMatrix3D(M)), roXYZ), MatrixToEuler(M, roXYZ));
  }
  // Gimbal lock: m13 exactly -1 gives X = 0 and Y = 90.
  TMatrix G = TMatrix3D::CreateRotationY(Pi / 2).ToMatrix();
  G.m13 = -1;
  const TPoint3D E = MatrixToEuler(G, roXYZ);
  // At the lock, X is set to exactly 0, not merely near it.
  EXPECT_EQ(E.X, 0);
  EXPECT_NEAR(E.Y, 90, 1e-4);
  // The opposite sign of m13 turns Y to -90.
  G.m13 = 1;
  EXPECT_NEAR(MatrixToEuler(G, roXYZ).Y, -90, 1e-4);
}

TEST(UtilsMathTest, CameraVectors) {
  struct Case {
    TPoint3D Direction, RefUp, Right, Up;
  } Cases[] = {
      {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, -1, 0}},
      {{0, 0, -7}, {0, -1, 0}, {-1, 0, 0}, {0, -1, 0}},
      // Parallel to the reference: Right falls back to D x (1, 0, 0).
      {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
  };
  for (const Case& C : Cases) {
    TPoint3D Right, Up;
    ComputeRightAndUp(C.Direction, C.RefUp, Right, Up);
    EXPECT_EQ(Right, C.Right);
    EXPECT_EQ(Up, C.Up);
  }
  const TPoint3D Eye(2, -3, 4), Target(-1, 0, 1);
  TPoint3D E, D, U, R;
  ExtractCameraVectors(TMatrix3D::CreateLookAtRH(Eye, Target, {0, -1, 0}), E, D, U, R);
  EXPECT_EQ(E, Eye);
  // D is normalised before the comparison, so its length is not checked.
  EXPECT_EQ(Point3DNormalize(D), Point3DDirection(Eye, Target));
  EXPECT_NEAR(Point3DDot(R, D), 0, 1e-5);
  EXPECT_NEAR(Point3DDot(U, D), 0, 1e-5);
  EXPECT_NEAR(Point3DLength(U), 1, 1e-5);
  // The identity view looks down -Z.
  EXPECT_EQ(MatrixViewDirection(TMatrix3D::Identity), TPoint3D(0, 0, -1));
}

TEST(UtilsVectorsTest, DegenerateVectorsStayZero) {
  EXPECT_EQ(Point3DNormalize({0, 0, 0}), TPoint3D(0, 0, 0));
  EXPECT_EQ(Point3DDirection({1, 2, 3}, {1, 2, 3}), TPoint3D(0, 0, 0));
  // The result has unit length: (0, 0, 1), not the difference (0, 0, 2).
  EXPECT_EQ(Point3DDirection({1, 2, 3}, {1, 2, 5}), TPoint3D(0, 0, 1));
  // 1 + 4 + 4 = 9.
  EXPECT_FLOAT_EQ(Point3DLengthSq({1, 2, 2}), 9);
  // Min and Max work component by component.
  EXPECT_EQ(Point3DMin({1, -2, 3}, {0, 5, 3}), TPoint3D(0, -2, 3));
  EXPECT_EQ(Point3DMax({1, -2, 3}, {0, 5, 3}), TPoint3D(1, 5, 3));
  EXPECT_EQ(Point3DAbs({-1, 2, -3}), TPoint3D(1, 2, 3));
}

TEST(TMat3Test, ProductsRotationAndInverse) {
  std::mt19937 Rng(9);
  std::uniform_real_distribution<float> D(-2, 2);
  auto Random = [&] { return TMat3(D(Rng), D(Rng), D(Rng), D(Rng), D(Rng), D(Rng), D(Rng), D(Rng), D(Rng)); };
  for (int K = 0; K < 20; ++K) {
    const TMat3 A = Random(), B = Random();
    const TPoint3D V(D(Rng), D(Rng), D(Rng));
    // Multiplying the vector from either side gives the same result.
    EXPECT_EQ(A * V, V * A);
    // ex, ey and ez act as columns: A * V = V.X * ex + V.Y * ey + V.Z * ez.
    EXPECT_EQ(A * V, TPoint3D(V.X * A.ex.X + V.Y * A.ey.X + V.Z * A.ez.X, V.X * A.ex.Y + V.Y * A.ey.Y + V.Z * A.ez.Y,
                              V.X * A.ex.Z + V.Y * A.ey.Z + V.Z * A.ez.Z));
    ExpectNear((A * B) * V, A * (B * V), 1e-4f);
    // The inverse is checked only for matrices whose determinant exceeds 0.1 in magnitude, so the
    // tolerance holds.
    if (std::fabs(A.ToMatrix().Determinant()) > 0.1f) ExpectNear(A.Inverse() * (A * V), V, 1e-3f);
  }
  TMat3 R;
  const TPoint3D Axis = Point3DNormalize({1, -2, 0.5f});
  R._Set(Axis, 0.9f);
  // The rotation built by _Set matches Rodrigues' formula about the same axis and angle.
  for (const TPoint3D& V : {TPoint3D(1, 0, 0), TPoint3D(0.3f, 2, -1)}) ExpectNear(V * R, Rotate(V, Axis, 0.9f), 1e-5f);
  // Column1 gathers the Y components of ex, ey and ez.
  EXPECT_EQ(R.Column1(), TPoint3D(R.ex.Y, R.ey.Y, R.ez.Y));
  // Rows of a TMatrix become ex, ey and ez in turn, so the second row (4, 5, 6) is ey.
  EXPECT_EQ(TMat3(TMatrix(1, 2, 3, 4, 5, 6, 7, 8, 9)).ey, TPoint3D(4, 5, 6));
  EXPECT_EQ(TMat3().ToMatrix(), TMatrix());
  EXPECT_EQ(R[2], R.ez);
  // Indices 0 to 2 are the only ones accepted.
  EXPECT_THROW(R[3], EAssertionFailed);
  EXPECT_THROW(R[-1], EAssertionFailed);
}

}  // namespace
}  // namespace vantrel
