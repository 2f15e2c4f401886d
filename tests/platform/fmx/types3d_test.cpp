// Value records of the platform layer, checked against references computed here
// independently (sums over the elements, Rodrigues' formula, products of elementary
// rotations, closed-form projections).
#include "platform/fmx/types3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "platform/fmx/colors.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::Pi;

// p x M with the homogeneous 1, summed element by element.
TPoint3D Transform(const TPoint3D& P, const TMatrix3D& A) {
  // The fourth column of A is never read and nothing is divided by w. Comparing P * A against this
  // result therefore checks the point product the same way.
  const float V[4] = {P.X, P.Y, P.Z, 1};
  float R[3] = {};
  for (int J = 0; J < 3; ++J)
    for (int I = 0; I < 4; ++I) R[J] += V[I] * A.m[I][J];
  return {R[0], R[1], R[2]};
}

// Rodrigues: v cos a + (k x v) sin a + k (k . v)(1 - cos a), k the unit axis.
TPoint3D Rotate(const TPoint3D& V, TPoint3D K, float A) {
  // The axis is normalised first, so axes of any length, such as {0, 0, 5} below, describe the
  // same rotation.
  K = K / K.Length();
  const TPoint3D Cross(K.Y * V.Z - K.Z * V.Y, K.Z * V.X - K.X * V.Z, K.X * V.Y - K.Y * V.X);
  const float Dot = K.X * V.X + K.Y * V.Y + K.Z * V.Z;
  return V * std::cos(A) + Cross * std::sin(A) + K * (Dot * (1 - std::cos(A)));
}

TMatrix3D RandomMatrix(std::mt19937& Rng) {
  // Elements lie in [-2, 2], and the fourth column is usually nonzero, so these matrices are
  // generally not affine.
  std::uniform_real_distribution<float> D(-2, 2);
  TMatrix3D A;
  for (auto& Row : A.m)
    for (float& E : Row) E = D(Rng);
  return A;
}

TPoint3D RandomPoint(std::mt19937& Rng, float Range = 3) {
  std::uniform_real_distribution<float> D(-Range, Range);
  return {D(Rng), D(Rng), D(Rng)};
}

TEST(TPoint3DTest, ArithmeticAndTolerance) {
  const TPoint3D A(1, 2, 3), B(-4, 5, 0.5f);
  EXPECT_EQ(A.CrossProduct(B), TPoint3D(2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4));
  EXPECT_FLOAT_EQ(A.DotProduct(B), -4 + 10 + 1.5f);
  EXPECT_FLOAT_EQ(TPoint3D(3, 4, 12).Length(), 13);
  // The zero vector normalises to itself rather than to NaNs.
  EXPECT_EQ(TPoint3D(0, 0, 0).Normalize(), TPoint3D(0, 0, 0));
  EXPECT_FALSE(std::isnan(TPoint3D(0, 0, 0).Normalize().X));
  EXPECT_EQ(TPoint3D(0, -3, 4).Normalize(), TPoint3D(0, -0.6f, 0.8f));
  // Equality is within 1e-4 per coordinate.
  EXPECT_EQ(TPoint3D(1, 1, 1), TPoint3D(1.00009f, 1, 0.99991f));
  EXPECT_NE(TPoint3D(1, 1, 1), TPoint3D(1, 1.0002f, 1));
  // Reflection at the floor plane turns the vertical component.
  EXPECT_EQ(TPoint3D(1, -2, 3).Reflect({0, 1, 0}), TPoint3D(1, 2, 3));
}

// With W = 2, (2, 4, 6) becomes (1, 2, 3), and W = -0.5 also flips the signs. The cases with W =
// 0, 1e-4 and -5e-5 show that such small W leave X, Y, Z undivided.
TEST(TVector3DTest, ToPointDividesByWUnlessNearZero) {
  struct Case {
    TVector3D V;
    TPoint3D Expected;
  } Cases[] = {
      {{2, 4, 6, 2}, {1, 2, 3}},
      {{2, 4, 6, -0.5f}, {-4, -8, -12}},
      {{2, 4, 6, 0}, {2, 4, 6}},
      {{2, 4, 6, 1e-4f}, {2, 4, 6}},
      {{2, 4, 6, -5e-5f}, {2, 4, 6}},
  };
  for (const Case& C : Cases) EXPECT_EQ(TPoint3D(C.V), C.Expected) << C.V.W;
  // All four components count toward Length: sqrt(1 + 4 + 4 + 16) = 5.
  EXPECT_FLOAT_EQ(TVector3D(1, 2, 2, 4).Length(), 5);
}

TEST(TMatrix3DTest, PointAndMatrixProductsMatchElementSums) {
  std::mt19937 Rng(7);
  for (int K = 0; K < 50; ++K) {
    TMatrix3D A = RandomMatrix(Rng);
    const TMatrix3D B = RandomMatrix(Rng);
    const TPoint3D P = RandomPoint(Rng);
    EXPECT_EQ(P * A, Transform(P, A));
    // "A, then B" is A * B, for homogeneous vectors and for affine A with points.
    const TVector3D Full = TVector3D(P) * (A * B);
    const TVector3D Stepwise = (TVector3D(P) * A) * B;
    EXPECT_EQ(Full, Stepwise);
    // Clearing the fourth column and setting m44 to 1 makes A affine. Only then does composing
    // with points match the step-by-step product, which drops w.
    A.m14 = A.m24 = A.m34 = 0;
    A.m44 = 1;
    EXPECT_EQ(P * (A * B), Transform(Transform(P, A), B));
  }
  const TMatrix3D T = TMatrix3D::CreateTranslation({1, 2, 3});
  EXPECT_EQ(TPoint3D(1, 1, 1) * T, TPoint3D(2, 3, 4));
  EXPECT_EQ(TPoint3D(1, 2, 3) * TMatrix3D::CreateScaling({2, -1, 0.5f}), TPoint3D(2, -2, 1.5f));
  // The rows are the same memory as the elements.
  EXPECT_EQ(&T.M[3].X, &T.m41);
  EXPECT_EQ(T.M[3].Z, 3);
}

TEST(TMatrix3DTest, CreateFromValuesReadsColumnByColumn) {
  float Values[16];
  for (int I = 0; I < 16; ++I) Values[I] = float(I);
  const TMatrix3D A = TMatrix3D::Create(Values);
  EXPECT_EQ(A.m11, 0);
  EXPECT_EQ(A.m12, 4);
  EXPECT_EQ(A.m13, 8);
  EXPECT_EQ(A.m14, 12);
  EXPECT_EQ(A.m21, 1);
  EXPECT_EQ(A.m44, 15);
  // A column-vector translation (values 12..14 in the last column) lands in m41..m43.
  float Translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  float Columns[16];
  // This transposes Translate. For I = 3 it takes Translate[12] = 5, which Create then places in
  // m41.
  for (int I = 0; I < 16; ++I) Columns[I] = Translate[(I % 4) * 4 + I / 4];
  EXPECT_EQ(TPoint3D(0, 0, 0) * TMatrix3D::Create(Columns), TPoint3D(5, 6, 7));
}

TEST(TMatrix3DTest, InverseOfRegularMatrices) {
  std::mt19937 Rng(11);
  for (int K = 0; K < 50; ++K) {
    const TMatrix3D A = RandomMatrix(Rng);
    // Near-singular draws are skipped, because their inverses lose too much precision for the 1e-4
    // equality.
    if (std::fabs(A.Determinant()) < 0.05f) continue;
    EXPECT_EQ(A * A.Inverse(), TMatrix3D::Identity);
    EXPECT_NEAR(A.Determinant() * A.Inverse().Determinant(), 1, 1e-3);
  }
  // A small uniform scale is not singular.
  const TMatrix3D Small = TMatrix3D::CreateScaling({1e-3f, 1e-3f, 1e-3f});
  // The determinant here is 1e-9, yet the matrix still inverts. Whatever singularity test is used
  // does not reject this uniform scale.
  EXPECT_NEAR(Small.Inverse().m11, 1000, 1e-2);
}

// Each case has dependent rows: all zero, a zero scale, row 1 = 2 * row 0, or row 2 = row 0 + row
// 1. Inverse returns the identity for each, with finite elements.
TEST(TMatrix3DTest, InverseOfSingularMatricesIsIdentity) {
  TMatrix3D Repeated = TMatrix3D::CreateTranslation({1, 2, 3});
  Repeated.M[1] = Repeated.M[0] * 2;
  TMatrix3D Dependent = TMatrix3D::Identity;
  Dependent.M[2] = Dependent.M[0] + Dependent.M[1];
  const TMatrix3D Cases[] = {
      TMatrix3D(),
      TMatrix3D::CreateScaling({1, 0, 1}),
      Repeated,
      Dependent,
  };
  for (const TMatrix3D& A : Cases) {
    const TMatrix3D Inv = A.Inverse();
    EXPECT_EQ(Inv, TMatrix3D::Identity);
    for (const auto& Row : Inv.m)
      for (float E : Row) EXPECT_TRUE(std::isfinite(E));
  }
}

// Each rotation, applied to a row vector, must match Rodrigues' formula with the same signed
// angle. A rotation matrix built with a zero-length axis is the identity.
TEST(TMatrix3DTest, RotationsFollowTheRightHandRuleForRowVectors) {
  struct Case {
    TMatrix3D R;
    TPoint3D Axis;
    float Angle;
  } Cases[] = {
      {TMatrix3D::CreateRotationX(0.7f), {1, 0, 0}, 0.7f},
      {TMatrix3D::CreateRotationY(-1.2f), {0, 1, 0}, -1.2f},
      {TMatrix3D::CreateRotationZ(Pi / 2), {0, 0, 1}, Pi / 2},
      {TMatrix3D::CreateRotation({1, 2, -2}, 2.5f), {1, 2, -2}, 2.5f},
      {TMatrix3D::CreateRotation({0, 0, 5}, 0.3f), {0, 0, 1}, 0.3f},
  };
  std::mt19937 Rng(3);
  for (const Case& C : Cases)
    for (int K = 0; K < 5; ++K) {
      const TPoint3D P = RandomPoint(Rng);
      EXPECT_EQ(P * C.R, Rotate(P, C.Axis, C.Angle));
    }
  EXPECT_EQ(TPoint3D(1, 0, 0) * TMatrix3D::CreateRotationZ(Pi / 2), TPoint3D(0, 1, 0));
  EXPECT_EQ(TMatrix3D::CreateRotation({0, 0, 0}, 1), TMatrix3D::Identity);
}

TEST(TMatrix3DTest, YawPitchRollIsRollThenPitchThenNegatedYaw) {
  // The element formula equals RotY(roll) * RotX(pitch) * RotZ(-yaw).
  const float Angles[][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {0.3f, -1.1f, 2.0f}, {Pi, Pi / 2, -Pi / 3}};
  for (const auto& A : Angles) {
    // Row-vector products apply their left factor first. This expects the roll rotation about Y
    // first, then pitch about X, then negated yaw about Z.
    const TMatrix3D Expected = TMatrix3D::CreateRotationY(A[2]) * TMatrix3D::CreateRotationX(A[1]) *
                               TMatrix3D::CreateRotationZ(-A[0]);
    EXPECT_EQ(TMatrix3D::CreateRotationYawPitchRoll(A[0], A[1], A[2]), Expected) << A[0] << " " << A[1] << " " << A[2];
  }
  const TMatrix3D M = TMatrix3D::CreateRotationYawPitchRoll(0.3f, -1.1f, 2.0f);
  // Two elements are checked against closed forms: m23 depends on pitch alone, and m13 on pitch
  // and roll.
  EXPECT_FLOAT_EQ(M.m23, std::sin(-1.1f));
  EXPECT_FLOAT_EQ(M.m13, -std::cos(-1.1f) * std::sin(2.0f));
}

TEST(TQuaternion3DTest, MatrixConversionsAgree) {
  std::mt19937 Rng(5);
  std::uniform_real_distribution<float> Angle(-Pi, Pi);
  for (int K = 0; K < 100; ++K) {
    const TPoint3D Axis = RandomPoint(Rng);
    const float A = Angle(Rng);
    const TQuaternion3D Q(Axis, A);
    EXPECT_NEAR(Q.Length(), 1, 1e-5);
    // The documented relation between the quaternion and the matrix constructors.
    EXPECT_EQ(TMatrix3D(Q), TMatrix3D::CreateRotation(Axis, -A));
    // Back from the matrix: the same rotation (q or -q).
    TQuaternion3D Back(TMatrix3D::CreateRotation(Axis, -A));
    // q and -q give the same rotation. Back is negated when its real part's sign differs from Q's,
    // so the two can be compared.
    if (Back.RealPart * Q.RealPart < 0) Back = {-Back.ImagPart.X, -Back.ImagPart.Y, -Back.ImagPart.Z, -Back.RealPart};
    EXPECT_EQ(Back, Q);
    // Products of quaternions follow products of matrices.
    const TQuaternion3D R(RandomPoint(Rng), Angle(Rng));
    // Quaternion products compose in the same order as the matrix products of their conversions.
    EXPECT_EQ(TMatrix3D(Q * R), TMatrix3D(Q) * TMatrix3D(R));
  }
}

TEST(TQuaternion3DTest, FromMatrixTakesEveryBranch) {
  // Half turns have trace -1 and take the diagonal branches; ties choose the later axis.
  struct Case {
    TMatrix3D M;
    TQuaternion3D Expected;
  } Cases[] = {
      {TMatrix3D::Identity, {0, 0, 0, 1}},
      {TMatrix3D::CreateRotationX(Pi), {1, 0, 0, 0}},
      {TMatrix3D::CreateRotationY(Pi), {0, 1, 0, 0}},
      {TMatrix3D::CreateRotationZ(Pi), {0, 0, 1, 0}},
      // All zero: no strict maximum, so the Z branch with g = 2: (0, 0, 0.5, 0) normalised.
      {TMatrix3D(), {0, 0, 1, 0}},
  };
  for (const Case& C : Cases) {
    TQuaternion3D Q(C.M);
    // The sign is fixed so that the imaginary components sum to a nonnegative value, which lets
    // each case list one representative.
    if (Q.ImagPart.X + Q.ImagPart.Y + Q.ImagPart.Z < 0) Q = {-Q.ImagPart.X, -Q.ImagPart.Y, -Q.ImagPart.Z, -Q.RealPart};
    EXPECT_EQ(Q, C.Expected);
  }
  // Yaw, pitch and roll build the quaternion of the same matrix.
  const TMatrix3D YPR = TMatrix3D::CreateRotationYawPitchRoll(0.4f, 0.2f, -0.9f);
  EXPECT_EQ(TMatrix3D(TQuaternion3D(0.4f, 0.2f, -0.9f)), YPR);
  EXPECT_EQ(TQuaternion3D({0, 0, 0}, 1.0f), TQuaternion3D::Identity);
  // A zero quaternion normalises to the identity, not to NaNs.
  EXPECT_EQ(TQuaternion3D(0, 0, 0, 0).Normalize(), TQuaternion3D::Identity);
}

TEST(TMatrix3DTest, LookAtPlacesTheTargetOnTheViewAxis) {
  // The up vector points along -Y, which is why the side toward -Y comes out with positive view Y
  // below.
  const TPoint3D Eye(3, -2, 5), Target(-1, 1, 0.5f), Up(0, -1, 0);
  const float Dist = Eye.Distance(Target);
  const TMatrix3D RH = TMatrix3D::CreateLookAtRH(Eye, Target, Up);
  const TMatrix3D LH = TMatrix3D::CreateLookAtLH(Eye, Target, Up);
  // The eye goes to the origin. The target lies Dist along -Z in the right-handed view and along
  // +Z in the left-handed one.
  EXPECT_EQ(Eye * RH, TPoint3D(0, 0, 0));
  EXPECT_EQ(Target * RH, TPoint3D(0, 0, -Dist));
  EXPECT_EQ(Target * LH, TPoint3D(0, 0, Dist));
  EXPECT_EQ(RH.EyePosition(), Eye);
  EXPECT_EQ(LH.EyePosition(), Eye);
  // The direction variants take Target - Eye and must equal the target variants.
  EXPECT_EQ(TMatrix3D::CreateLookAtDirRH(Eye, Target - Eye, Up), RH);
  EXPECT_EQ(TMatrix3D::CreateLookAtDirLH(Eye, Target - Eye, Up), LH);
  // The ceiling's side of the view has positive view Y; the view is a rigid motion.
  EXPECT_GT(((Eye + TPoint3D(0, -1, 0)) * RH).Y, 0);
  // A determinant of 1 means rotation plus translation, with no scale or mirroring.
  EXPECT_NEAR(RH.Determinant(), 1, 1e-5);
}

TEST(TMatrix3DTest, ProjectionsMapTheViewVolumeToMinusOneToOne) {
  const float Fov = 0.8f, Aspect = 1.6f, Near = 0.5f, Far = 200;
  const TMatrix3D P = TMatrix3D::CreatePerspectiveFovRH(Fov, Aspect, Near, Far);
  auto Ndc = [&](const TPoint3D& V) { return TPoint3D(TVector3D(V) * P); };
  // H is the half-height of the view volume at distance 1, so at depth d the top edge is d * H and
  // the right edge is d * H * Aspect.
  const float H = std::tan(Fov / 2);
  // Near top-right corner and far bottom-left corner of the view volume.
  EXPECT_EQ(Ndc({Near * H * Aspect, Near * H, -Near}), TPoint3D(1, 1, -1));
  EXPECT_EQ(Ndc({-Far * H * Aspect, -Far * H, -Far}), TPoint3D(-1, -1, 1));
  // Near and far come back from the elements (the view frustum relies on it).
  EXPECT_NEAR(2 * P.m43 / (2 * P.m33 - 2), Near, 1e-5);
  EXPECT_NEAR((P.m33 - 1) * Near / (P.m33 + 1), Far, 1e-2);
  EXPECT_NEAR(std::atan(1 / P.m22) * 2, Fov, 1e-6);
  EXPECT_NEAR(P.m22 / P.m11, Aspect, 1e-6);

  // X from 0 to 640 and Y from 0 to 480 map to -1..1. View Z = -1 (near 1) maps to -1, and Z =
  // -100 (far 100) maps to 1.
  const TMatrix3D O = TMatrix3D::CreateOrthoOffCenterRH(0, 480, 640, 0, 1, 100);
  EXPECT_EQ(TPoint3D(0, 0, -1) * O, TPoint3D(-1, -1, -1));
  EXPECT_EQ(TPoint3D(640, 480, -100) * O, TPoint3D(1, 1, 1));
  const TMatrix3D OC = TMatrix3D::CreateOrthoRH(4, 2, 1, 3);
  // A 4 by 2 volume centred on the axis: x = 2 and y = 1 reach the edges, and z = -3, the far
  // plane, maps to 1.
  EXPECT_EQ(TPoint3D(2, 1, -3) * OC, TPoint3D(1, 1, 1));
}

// The plane is y = 1, since it passes through (7, 1, -3) with normal (0, 1, 0). In the second
// case, (2, 5, 1) plus 2 * (1, -2, 0) reaches (4, 1, 1).
TEST(RayCastTest, PlaneIntersection) {
  struct Case {
    TPoint3D Pos, Dir;
    bool Hit;
    TPoint3D Where;
  } Cases[] = {
      {{0, 5, 0}, {0, -1, 0}, true, {0, 1, 0}},
      {{2, 5, 1}, {1, -2, 0}, true, {4, 1, 1}},
      {{0, 5, 0}, {0, 1, 0}, false, {}},    // plane behind the start
      {{0, 5, 0}, {1, 0, 0}, false, {}},    // parallel
      {{0, 1, 0}, {1, 0, 1}, false, {}},    // parallel, in the plane
      {{0, -3, 0}, {0, 2, 0}, true, {0, 1, 0}},  // from the back side
  };
  for (const Case& C : Cases) {
    // The 9s mark Where as untouched. It is compared only when a hit is expected.
    TPoint3D Where(9, 9, 9);
    EXPECT_EQ(RayCastPlaneIntersect(C.Pos, C.Dir, {7, 1, -3}, {0, 1, 0}, Where), C.Hit);
    if (C.Hit) {
      EXPECT_EQ(Where, C.Where);
    }
  }
}

TEST(RayCastTest, SphereIntersection) {
  // The sphere has radius 2 here. Along the Z line through the centre, the ray enters at z = 1 and
  // leaves at z = 5, in that order.
  const TPoint3D Centre(1, 2, 3);
  struct Case {
    TPoint3D Pos, Dir;
    int Count;
    TPoint3D Near, Far;
  } Cases[] = {
      {{1, 2, -5}, {0, 0, 1}, 2, {1, 2, 1}, {1, 2, 5}},
      {{1, 2, -5}, {0, 0, 4}, 2, {1, 2, 1}, {1, 2, 5}},  // direction of any length
      {{3, 2, -5}, {0, 0, 1}, 1, {3, 2, 3}, {3, 2, 3}},  // touching
      {{3.5f, 2, -5}, {0, 0, 1}, 0, {}, {}},
      {{1, 2, 3}, {0, 1, 0}, 1, {1, 4, 3}, {1, 4, 3}},   // from inside: the exit
      {{1, 2, 9}, {0, 0, 1}, 0, {}, {}},                  // sphere behind
      {{1, 2, 9}, {0, 0, 0}, 0, {}, {}},                  // no direction
  };
  for (const Case& C : Cases) {
    TPoint3D Near, Far;
    EXPECT_EQ(RayCastSphereIntersect(C.Pos, C.Dir, Centre, 2, Near, Far), C.Count);
    if (C.Count > 0) {
      EXPECT_EQ(Near, C.Near);
      EXPECT_EQ(Far, C.Far);
    }
  }
}

TEST(TBoundingBoxTest, CreateNormalizeUnionEmpty) {
  const TPoint3D Points[] = {{1, -2, 3}, {-1, 4, 0}, {0, 0, 7}};
  // Create takes the minimum and maximum of each coordinate over the points. An empty list gives
  // Empty().
  const TBoundingBox B = TBoundingBox::Create(Points);
  EXPECT_EQ(B, TBoundingBox(-1, -2, 0, 1, 4, 7));
  EXPECT_EQ(TBoundingBox::Create({}), TBoundingBox::Empty());
  // Normalize swaps reversed corners back into minimum and maximum.
  EXPECT_EQ(TBoundingBox(1, 4, 7, -1, -2, 0).Normalize(), B);
  EXPECT_EQ(B.Union({5, 5, 5, 6, 6, 6}), TBoundingBox(-1, -2, 0, 6, 6, 7));
  EXPECT_EQ(B.Intersect({0, 0, 0, 6, 6, 6}), TBoundingBox(0, 0, 0, 1, 4, 6));
  // Boxes that do not overlap intersect to Empty().
  EXPECT_EQ(B.Intersect({2, 0, 0, 6, 6, 6}), TBoundingBox::Empty());
  EXPECT_EQ(B.CenterPoint(), TPoint3D(0, 1, 3.5f));
  struct Case {
    TBoundingBox Box;
    float Eps;
    bool Empty;
  } Cases[] = {
      {TBoundingBox::Empty(), 0, true},
      {B, 0, false},
      {{0, 0, 0, 1, 1, 0.00005f}, 1e-4f, true},
      {{0, 0, 0, 1, 1, 0.00005f}, 0, false},
      {{0, 2, 0, 1, 1, 1}, 0, true},  // minimum above maximum
  };
  // A box 0.00005 thick counts as empty with epsilon 1e-4 but not with 0. A minimum above the
  // maximum is always empty.
  for (const Case& C : Cases) EXPECT_EQ(C.Box.IsEmpty(C.Eps), C.Empty);
}

TEST(TMatrixTest, TwoDimensionalTransforms) {
  const TMatrix R = TMatrix::CreateRotation(Pi / 2);
  EXPECT_NEAR((TPointF(1, 0) * R).X, 0, 1e-6);
  EXPECT_NEAR((TPointF(1, 0) * R).Y, 1, 1e-6);
  // Row-vector order: scale first, then the quarter turn, then the move by (5, -1).
  const TMatrix A = TMatrix::CreateScaling(2, 3) * R * TMatrix::CreateTranslation(5, -1);
  const TPointF P(1.5f, -2);
  const TPointF Q = P * A;
  EXPECT_NEAR(Q.X, 5 + 6, 1e-5);  // (3, -6) turned a quarter to (6, 3), then moved
  EXPECT_NEAR(Q.Y, -1 + 3, 1e-5);
  const TPointF Back = Q * A.Inverse();
  EXPECT_NEAR(Back.X, P.X, 1e-5);
  EXPECT_NEAR(Back.Y, P.Y, 1e-5);
  // The second row is twice the first, and this singular matrix inverts to the identity. The zero
  // matrix does the same.
  EXPECT_EQ(TMatrix(1, 2, 3, 2, 4, 6, 0, 0, 1).Inverse(), TMatrix::Identity);
  EXPECT_EQ(TMatrix().Inverse(), TMatrix::Identity);
  // The determinant is 2 * 3 for the scale, times 1 for the rotation and the move.
  EXPECT_FLOAT_EQ(A.Determinant(), 6);
  EXPECT_EQ(TMatrix3D(A).ToMatrix(), A);
}

TEST(TPointFTest, RelativeEqualityAndRounding) {
  // Equality is relative: 1000000 and 1000001 match, 1000 and 1000.01 do not, and zero matches
  // only zero.
  EXPECT_EQ(TPointF(1000000, 0), TPointF(1000001, 0));
  EXPECT_NE(TPointF(1000, 0), TPointF(1000.01f, 0));
  EXPECT_EQ(TPointF(0, 0), TPointF(0, 0));
  EXPECT_NE(TPointF(0, 0), TPointF(1e-30f, 0));
  // Halves round to the even neighbour: 2.5 gives 2 and -3.5 gives -4.
  EXPECT_EQ(TPointF(2.5f, -3.5f).Round(), TPoint(2, -4));
  EXPECT_EQ(TPointF(0, 0).Normalize(), TPointF(0, 0));
}

TEST(TRectFTest, PlaceIntoShrinksOnlyAndCentres) {
  const TRectF Square(0, 0, 100, 100);
  // The 400 by 200 rect shrinks by 0.25 to 100 by 50 and is centred at y 25..75. The 40 by 20 rect
  // keeps its size and is centred at (30, 40).
  EXPECT_EQ(TRectF(0, 0, 400, 200).PlaceInto(Square), TRectF(0, 25, 100, 75));
  EXPECT_EQ(TRectF(0, 0, 40, 20).PlaceInto(Square), TRectF(30, 40, 70, 60));
  EXPECT_EQ(TRectF::Union(TRectF(0, 0, 1, 1), TRectF(2, 3, 4, 5)), TRectF(0, 0, 4, 5));
  // An empty TRectF is ignored by Union. Contains includes the left and top edges but excludes the
  // right edge.
  EXPECT_EQ(TRectF::Union(TRectF(), TRectF(2, 3, 4, 5)), TRectF(2, 3, 4, 5));
  EXPECT_TRUE(TRectF::Intersect(TRectF(0, 0, 1, 1), TRectF(2, 3, 4, 5)).IsEmpty());
  EXPECT_TRUE(TRectF(0, 0, 2, 2).Contains({0, 0}));
  EXPECT_FALSE(TRectF(0, 0, 2, 2).Contains({2, 1}));
}

TEST(TAlphaColorTest, PackedAndFloatColours) {
  EXPECT_EQ(TAlphaColors::Cornflowerblue, 0xFF6495EDu);
  EXPECT_EQ(TAlphaColors::Gold, 0xFFFFD700u);
  EXPECT_EQ(AlphaOf(TAlphaColors::Null), 0);
  const TAlphaColorF Blue = TAlphaColorF::Create(0x800000FF);
  // Alpha 0x80 becomes 128 / 255, and blue 0xFF becomes 1.
  EXPECT_EQ(Blue, TAlphaColorF(0, 0, 1, 128 / 255.0f));
  for (TAlphaColor C : {0xFF6495EDu, 0x00000000u, 0x7F102030u, 0xFFFFFFFFu})
    EXPECT_EQ(TAlphaColorF::Create(C).ToAlphaColor(), C);
  struct Case {
    float V;
    uint8_t Byte;
  } Cases[] = {
      {0.5f, 128},          // 127.5 rounds to the even 128
      {0.5f / 255, 0},      // 0.5 rounds to the even 0
      {1.5f / 255, 2},      // 1.5 rounds to 2
      {2.0f, 0xFE},         // 510: low 8 bits, not clamped
      {-1.0f / 255, 0xFF},  // -1: low 8 bits
  };
  for (const Case& C : Cases) EXPECT_EQ(RedOf(TAlphaColorF(C.V, 0, 0, 1).ToAlphaColor()), C.Byte) << C.V;
  // The float colour tolerance lies between 1.5e-5 (equal) and 3e-5 (not equal).
  EXPECT_EQ(TAlphaColorF(0.5f, 0, 0), TAlphaColorF(0.5f + 1.5e-5f, 0, 0));
  EXPECT_NE(TAlphaColorF(0.5f, 0, 0), TAlphaColorF(0.5f + 3e-5f, 0, 0));
  // The fourth argument of MakeAlphaColor goes into the top byte.
  EXPECT_EQ(MakeAlphaColor(1, 2, 3, 4), 0x04010203u);
}

}  // namespace
}  // namespace vantrel
