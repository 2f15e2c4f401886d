// Three-dimensional value records: matrix construction, inversion, quaternion
// conversions, bounding boxes and ray tests.
#include "platform/fmx/types3d.h"

#include <algorithm>

namespace vantrel {

namespace {

// Determinant and adjugate of a 4x4 matrix in double; the cofactors of the lower two
// rows are shared by the expansions of the upper two.
struct TInverse4 {
  double Det = 0;
  double Adj[4][4] = {};
};

// Each A name gives a column pair, then a row pair, of a 2x2 minor: A1323 uses columns 1 and 3 of
// rows 2 and 3. Adj[I][J] holds the cofactor of element (J, I), so Adj / Det is the inverse.
TInverse4 Invert4(const float (&a)[4][4]) {
  const double A2323 = double(a[2][2]) * a[3][3] - double(a[2][3]) * a[3][2];
  const double A1323 = double(a[2][1]) * a[3][3] - double(a[2][3]) * a[3][1];
  const double A1223 = double(a[2][1]) * a[3][2] - double(a[2][2]) * a[3][1];
  const double A0323 = double(a[2][0]) * a[3][3] - double(a[2][3]) * a[3][0];
  const double A0223 = double(a[2][0]) * a[3][2] - double(a[2][2]) * a[3][0];
  const double A0123 = double(a[2][0]) * a[3][1] - double(a[2][1]) * a[3][0];
  const double A2313 = double(a[1][2]) * a[3][3] - double(a[1][3]) * a[3][2];
  const double A1313 = double(a[1][1]) * a[3][3] - double(a[1][3]) * a[3][1];
  const double A1213 = double(a[1][1]) * a[3][2] - double(a[1][2]) * a[3][1];
  const double A2312 = double(a[1][2]) * a[2][3] - double(a[1][3]) * a[2][2];
  const double A1312 = double(a[1][1]) * a[2][3] - double(a[1][3]) * a[2][1];
  const double A1212 = double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1];
  const double A0313 = double(a[1][0]) * a[3][3] - double(a[1][3]) * a[3][0];
  const double A0213 = double(a[1][0]) * a[3][2] - double(a[1][2]) * a[3][0];
  const double A0312 = double(a[1][0]) * a[2][3] - double(a[1][3]) * a[2][0];
  const double A0212 = double(a[1][0]) * a[2][2] - double(a[1][2]) * a[2][0];
  const double A0113 = double(a[1][0]) * a[3][1] - double(a[1][1]) * a[3][0];
  const double A0112 = double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0];

  TInverse4 R;
  auto& Adj = R.Adj;
  Adj[0][0] = (a[1][1] * A2323 - a[1][2] * A1323 + a[1][3] * A1223);
  Adj[0][1] = -(a[0][1] * A2323 - a[0][2] * A1323 + a[0][3] * A1223);
  Adj[0][2] = (a[0][1] * A2313 - a[0][2] * A1313 + a[0][3] * A1213);
  Adj[0][3] = -(a[0][1] * A2312 - a[0][2] * A1312 + a[0][3] * A1212);
  Adj[1][0] = -(a[1][0] * A2323 - a[1][2] * A0323 + a[1][3] * A0223);
  Adj[1][1] = (a[0][0] * A2323 - a[0][2] * A0323 + a[0][3] * A0223);
  Adj[1][2] = -(a[0][0] * A2313 - a[0][2] * A0313 + a[0][3] * A0213);
  Adj[1][3] = (a[0][0] * A2312 - a[0][2] * A0312 + a[0][3] * A0212);
  Adj[2][0] = (a[1][0] * A1323 - a[1][1] * A0323 + a[1][3] * A0123);
  Adj[2][1] = -(a[0][0] * A1323 - a[0][1] * A0323 + a[0][3] * A0123);
  Adj[2][2] = (a[0][0] * A1313 - a[0][1] * A0313 + a[0][3] * A0113);
  Adj[2][3] = -(a[0][0] * A1312 - a[0][1] * A0312 + a[0][3] * A0112);
  Adj[3][0] = -(a[1][0] * A1223 - a[1][1] * A0223 + a[1][2] * A0123);
  Adj[3][1] = (a[0][0] * A1223 - a[0][1] * A0223 + a[0][2] * A0123);
  Adj[3][2] = -(a[0][0] * A1213 - a[0][1] * A0213 + a[0][2] * A0113);
  Adj[3][3] = (a[0][0] * A1212 - a[0][1] * A0212 + a[0][2] * A0112);
  // Expansion along the first row: Adj[J][0] is the cofactor of a[0][J].
  R.Det = a[0][0] * Adj[0][0] + a[0][1] * Adj[1][0] + a[0][2] * Adj[2][0] + a[0][3] * Adj[3][0];
  return R;
}

double RowLength(const float (&ARow)[4]) {
  return std::sqrt(double(ARow[0]) * ARow[0] + double(ARow[1]) * ARow[1] + double(ARow[2]) * ARow[2] +
                   double(ARow[3]) * ARow[3]);
}

// Rows of a view matrix from its three unit axes and the eye.
TMatrix3D ViewFromAxes(const TPoint3D& AX, const TPoint3D& AY, const TPoint3D& AZ, const TPoint3D& AEye) {
  // The axes become columns, so a world point times this matrix gives its coordinates along X, Y
  // and Z. The fourth row moves the eye to the origin: eye (0, 0, 5) with unit axes gives (0, 0,
  // -5, 1).
  return {AX.X, AY.X, AZ.X, 0,
          AX.Y, AY.Y, AZ.Y, 0,
          AX.Z, AY.Z, AZ.Z, 0,
          -AX.DotProduct(AEye), -AY.DotProduct(AEye), -AZ.DotProduct(AEye), 1};
}

// AZ is the view's Z axis (towards the viewer for right-handed views).
TMatrix3D LookAlong(const TPoint3D& AEye, const TPoint3D& AZ, const TPoint3D& ACeiling) {
  // Eye (0, 0, 5), AZ (0, 0, 5) and ceiling (0, -1, 0) give Z (0, 0, 1), X (-1, 0, 0) and Y (0,
  // -1, 0). Y needs no normalising, because Z and X are orthogonal unit vectors. A ceiling
  // parallel to AZ makes X zero.
  const TPoint3D Z = AZ.Normalize();
  const TPoint3D X = ACeiling.CrossProduct(Z).Normalize();
  const TPoint3D Y = Z.CrossProduct(X);
  return ViewFromAxes(X, Y, Z, AEye);
}

}  // namespace

TMatrix3D TMatrix3D::Create(std::span<const float, 16> AValues) {
  TMatrix3D R;
  // I % 4 picks the row and I / 4 the column, so value 1 lands in m21 and value 4 in m12.
  for (int I = 0; I < 16; ++I) R.m[I % 4][I / 4] = AValues[I];
  return R;
}

TMatrix3D TMatrix3D::CreateScaling(const TPoint3D& AScale) {
  TMatrix3D R = Identity;
  R.m11 = AScale.X;
  R.m22 = AScale.Y;
  R.m33 = AScale.Z;
  return R;
}

TMatrix3D TMatrix3D::CreateTranslation(const TPoint3D& ADelta) {
  TMatrix3D R = Identity;
  R.m41 = ADelta.X;
  R.m42 = ADelta.Y;
  R.m43 = ADelta.Z;
  return R;
}

TMatrix3D TMatrix3D::CreateRotationX(float AAngle) {
  const float S = std::sin(AAngle);
  const float C = std::cos(AAngle);
  // Same layout as the 2D CreateRotation: (0, 1, 0) x this gives (0, C, S). The Y version sends
  // (1, 0, 0) to (C, 0, -S), and the Z version sends it to (C, S, 0).
  return {1, 0, 0, 0, 0, C, S, 0, 0, -S, C, 0, 0, 0, 0, 1};
}

TMatrix3D TMatrix3D::CreateRotationY(float AAngle) {
  const float S = std::sin(AAngle);
  const float C = std::cos(AAngle);
  return {C, 0, -S, 0, 0, 1, 0, 0, S, 0, C, 0, 0, 0, 0, 1};
}

TMatrix3D TMatrix3D::CreateRotationZ(float AAngle) {
  const float S = std::sin(AAngle);
  const float C = std::cos(AAngle);
  return {C, S, 0, 0, -S, C, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TMatrix3D TMatrix3D::CreateRotation(const TPoint3D& AAxis, float AAngle) {
  const TPoint3D N = AAxis.Normalize();
  if (N.X == 0 && N.Y == 0 && N.Z == 0) return Identity;
  const float S = std::sin(AAngle);
  const float C = std::cos(AAngle);
  const float T = 1 - C;
  const float X = N.X, Y = N.Y, Z = N.Z;
  // Axis-angle formula with T = 1 - cos. The axis (0, 0, 1) reduces it to CreateRotationZ: m11 =
  // m22 = C, m12 = S, m21 = -S.
  return {T * X * X + C,     T * X * Y + S * Z, T * X * Z - S * Y, 0,
          T * X * Y - S * Z, T * Y * Y + C,     T * Y * Z + S * X, 0,
          T * X * Z + S * Y, T * Y * Z - S * X, T * Z * Z + C,     0,
          0,                 0,                 0,                 1};
}

TMatrix3D TMatrix3D::CreateRotationYawPitchRoll(float AYaw, float APitch, float ARoll) {
  const float SY = std::sin(AYaw), CY = std::cos(AYaw);
  const float SP = std::sin(APitch), CP = std::cos(APitch);
  const float SR = std::sin(ARoll), CR = std::cos(ARoll);
  // Each angle alone checks the formula. All zero gives the identity; yaw alone equals
  // CreateRotationZ(-yaw), pitch alone CreateRotationX(pitch), and roll alone
  // CreateRotationY(roll).
  return {CR * CY + SP * SR * SY, CY * SP * SR - CR * SY, -CP * SR, 0,
          CP * SY,                CP * CY,                SP,       0,
          CY * SR - CR * SP * SY, -CR * CY * SP - SR * SY, CP * CR, 0,
          0,                      0,                      0,        1};
}

TMatrix3D TMatrix3D::CreateLookAtRH(const TPoint3D& ASource, const TPoint3D& ATarget, const TPoint3D& ACeiling) {
  // The view Z axis points from the target back to the source, so the camera looks down -Z. The LH
  // form reverses the axis, and the Dir forms take the direction itself.
  return LookAlong(ASource, ASource - ATarget, ACeiling);
}

TMatrix3D TMatrix3D::CreateLookAtLH(const TPoint3D& ASource, const TPoint3D& ATarget, const TPoint3D& ACeiling) {
  return LookAlong(ASource, ATarget - ASource, ACeiling);
}

TMatrix3D TMatrix3D::CreateLookAtDirRH(const TPoint3D& ASource, const TPoint3D& ADirection,
                                       const TPoint3D& ACeiling) {
  return LookAlong(ASource, -ADirection, ACeiling);
}

TMatrix3D TMatrix3D::CreateLookAtDirLH(const TPoint3D& ASource, const TPoint3D& ADirection,
                                       const TPoint3D& ACeiling) {
  return LookAlong(ASource, ADirection, ACeiling);
}

TMatrix3D TMatrix3D::CreatePerspectiveFovRH(float AFOV, float AAspect, float ANearPlane, float AFarPlane) {
  // YScale is the cotangent of half the angle: a field of view of pi / 2 gives 1, and aspect 2
  // then gives XScale 0.5. Depth is negative when near < far.
  const double YScale = 1.0 / std::tan(double(AFOV) * 0.5);
  const double XScale = YScale / AAspect;
  const double Depth = double(ANearPlane) - AFarPlane;
  TMatrix3D R;
  R.m11 = float(XScale);
  R.m22 = float(YScale);
  R.m33 = float((double(AFarPlane) + ANearPlane) / Depth);
  // Sets w = -z; m44 stays zero from the zeroing constructor. For z = -near, m33 z + m43 = -near,
  // so depth / w = -1. For z = -far, it gives +1.
  R.m34 = -1;
  R.m43 = float(2.0 * AFarPlane * ANearPlane / Depth);
  return R;
}

TMatrix3D TMatrix3D::CreateOrthoOffCenterRH(float ALeft, float ATop, float ARight, float ABottom,
                                            float ANearPlane, float AFarPlane) {
  // Starting from the identity keeps w at 1. ALeft and ARight map to -1 and +1, ATop and ABottom
  // to +1 and -1, and z = -ANearPlane and z = -AFarPlane to -1 and +1.
  TMatrix3D R = Identity;
  R.m11 = float(2.0 / (double(ARight) - ALeft));
  R.m22 = float(2.0 / (double(ATop) - ABottom));
  R.m33 = float(2.0 / (double(ANearPlane) - AFarPlane));
  R.m41 = float((double(ALeft) + ARight) / (double(ALeft) - ARight));
  R.m42 = float((double(ATop) + ABottom) / (double(ABottom) - ATop));
  R.m43 = float((double(ANearPlane) + AFarPlane) / (double(ANearPlane) - AFarPlane));
  return R;
}

TMatrix3D TMatrix3D::CreateOrthoRH(float AWidth, float AHeight, float ANearPlane, float AFarPlane) {
  return CreateOrthoOffCenterRH(-AWidth / 2, AHeight / 2, AWidth / 2, -AHeight / 2, ANearPlane, AFarPlane);
}

TMatrix3D TMatrix3D::operator*(const TMatrix3D& B) const {
  TMatrix3D R;
  for (int I = 0; I < 4; ++I) R.M[I] = M[I] * B;
  return R;
}

bool TMatrix3D::operator==(const TMatrix3D& B) const {
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J)
      if (std::fabs(m[I][J] - B.m[I][J]) > 1e-4f) return false;
  return true;
}

// Also builds the whole adjugate, which is discarded.
float TMatrix3D::Determinant() const { return float(Invert4(m).Det); }

TMatrix3D TMatrix3D::Inverse() const {
  const TInverse4 Inv = Invert4(m);
  // |det| never exceeds the product of the rows' lengths (Hadamard); far below it the
  // matrix is singular to float precision.
  const double Bound = RowLength(m[0]) * RowLength(m[1]) * RowLength(m[2]) * RowLength(m[3]);
  // A zero row makes Bound 0. The negated comparison then fails, just as it does for a NaN Det, so
  // both cases return the identity. isfinite rejects an infinite Det.
  if (!(std::fabs(Inv.Det) > 1e-12 * Bound) || !std::isfinite(Inv.Det)) return Identity;
  const double F = 1.0 / Inv.Det;
  TMatrix3D R;
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) R.m[I][J] = float(Inv.Adj[I][J] * F);
  return R;
}

TMatrix3D TMatrix3D::Transpose() const {
  TMatrix3D R;
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) R.m[I][J] = m[J][I];
  return R;
}

TPoint3D TMatrix3D::EyePosition() const {
  // For a ViewFromAxes matrix, the inverse's fourth row is the eye: eye (0, 0, 5) comes back as
  // (0, 0, 5). A singular matrix yields the origin.
  const TMatrix3D Inv = Inverse();
  return {Inv.m41, Inv.m42, Inv.m43};
}

TMatrix TMatrix3D::ToMatrix() const { return {m11, m12, m13, m21, m22, m23, m31, m32, m33}; }

TQuaternion3D::TQuaternion3D(const TPoint3D& AAxis, float AAngle) {
  const TPoint3D N = AAxis.Normalize();
  // Normalize keeps a zero axis zero, which is caught here. Axis (0, 0, 2) with angle pi gives
  // ImagPart (0, 0, 1) and RealPart cos(pi / 2), which is about zero.
  if (N.X == 0 && N.Y == 0 && N.Z == 0) {
    *this = Identity;
    return;
  }
  ImagPart = N * std::sin(AAngle * 0.5f);
  RealPart = std::cos(AAngle * 0.5f);
}

TQuaternion3D::TQuaternion3D(float AYaw, float APitch, float ARoll)
    : TQuaternion3D(TMatrix3D::CreateRotationYawPitchRoll(AYaw, APitch, ARoll)) {}

TQuaternion3D::TQuaternion3D(const TMatrix3D& A) {
  double X, Y, Z, W;
  const double Trace = double(A.m11) + A.m22 + A.m33;
  // W = 0.25 / S = 0.5 sqrt(trace + 1), and X = (m32 - m23) S matches m32 - m23 = 4 w x. The
  // identity has trace 3, so S is 0.25, W is 1, and X, Y, Z are zero.
  if (Trace > 1e-40) {
    const double S = 0.5 / std::sqrt(Trace + 1);
    X = (double(A.m32) - A.m23) * S;
    Y = (double(A.m13) - A.m31) * S;
    Z = (double(A.m21) - A.m12) * S;
    W = 0.25 / S;
  } else if (A.m11 > A.m22 && A.m11 > A.m33) {
    const double G = 2 * std::sqrt(1.0 + A.m11 - A.m22 - A.m33);
    X = G / 4;
    Y = (double(A.m12) + A.m21) / G;
    Z = (double(A.m13) + A.m31) / G;
    W = (double(A.m32) - A.m23) / G;
  } else if (A.m22 > A.m33) {
    const double G = 2 * std::sqrt(1.0 + A.m22 - A.m11 - A.m33);
    X = (double(A.m12) + A.m21) / G;
    Y = G / 4;
    Z = (double(A.m23) + A.m32) / G;
    W = (double(A.m13) - A.m31) / G;
  } else {
    const double G = 2 * std::sqrt(1.0 + A.m33 - A.m11 - A.m22);
    X = (double(A.m13) + A.m31) / G;
    Y = (double(A.m23) + A.m32) / G;
    Z = G / 4;
    W = (double(A.m21) - A.m12) / G;
  }
  *this = TQuaternion3D(float(X), float(Y), float(Z), float(W)).Normalize();
}

TQuaternion3D TQuaternion3D::operator*(const TQuaternion3D& B) const {
  const TPoint3D& V1 = ImagPart;
  const TPoint3D& V2 = B.ImagPart;
  const float W1 = RealPart;
  const float W2 = B.RealPart;
  // Real part W1 W2 - V1 . V2, vector part W1 V2 + W2 V1 + V1 x V2. The product is not
  // commutative.
  return {W1 * V2.X + V1.X * W2 + V1.Y * V2.Z - V1.Z * V2.Y,
          W1 * V2.Y - V1.X * V2.Z + V1.Y * W2 + V1.Z * V2.X,
          W1 * V2.Z + V1.X * V2.Y - V1.Y * V2.X + V1.Z * W2,
          W1 * W2 - V1.X * V2.X - V1.Y * V2.Y - V1.Z * V2.Z};
}

float TQuaternion3D::Length() const {
  const float VectorPart = ImagPart.DotProduct(ImagPart);
  return float(std::sqrt(double(VectorPart) + double(RealPart) * RealPart));
}

TQuaternion3D TQuaternion3D::Normalize() const {
  const float L = Length();
  if (!(L > 1e-30f)) return Identity;
  const float F = 1 / L;
  return {ImagPart.X * F, ImagPart.Y * F, ImagPart.Z * F, RealPart * F};
}

TQuaternion3D::operator TMatrix3D() const {
  // The formulas assume a unit quaternion; nothing here normalises it. m21 - m12 = 4 w z matches
  // the matrix constructor, and (0, 0, 0, 1) gives the identity.
  const float X = ImagPart.X, Y = ImagPart.Y, Z = ImagPart.Z, W = RealPart;
  const float XX = X * X, YY = Y * Y, ZZ = Z * Z;
  const float XY = X * Y, XZ = X * Z, YZ = Y * Z;
  const float WX = W * X, WY = W * Y, WZ = W * Z;
  return {1 - 2 * (YY + ZZ), 2 * (XY - WZ),     2 * (XZ + WY),     0,
          2 * (XY + WZ),     1 - 2 * (XX + ZZ), 2 * (YZ - WX),     0,
          2 * (XZ - WY),     2 * (YZ + WX),     1 - 2 * (XX + YY), 0,
          0,                 0,                 0,                 1};
}

TBoundingBox TBoundingBox::Create(std::span<const TPoint3D> APoints) {
  // A single point gives a zero-size box, which IsEmpty reports as empty. Points (1, 5, 0) and (3,
  // 2, 4) give minimum (1, 2, 0) and maximum (3, 5, 4).
  if (APoints.empty()) return Empty();
  TPoint3D Lo = APoints[0];
  TPoint3D Hi = APoints[0];
  for (const TPoint3D& P : APoints.subspan(1)) {
    Lo = {std::min(Lo.X, P.X), std::min(Lo.Y, P.Y), std::min(Lo.Z, P.Z)};
    Hi = {std::max(Hi.X, P.X), std::max(Hi.Y, P.Y), std::max(Hi.Z, P.Z)};
  }
  return {Lo, Hi};
}

TBoundingBox TBoundingBox::Normalize() const {
  // Corners in any order come out as minimum, then maximum: (3, 0, 0, 1, 2, 2) becomes (1, 0, 0,
  // 3, 2, 2).
  return {std::min(Left, Right), std::min(Top, Bottom), std::min(Near, Far),
          std::max(Left, Right), std::max(Top, Bottom), std::max(Near, Far)};
}

TBoundingBox TBoundingBox::Union(const TBoundingBox& B) const {
  // Empty boxes are not skipped: (1, 1, 1, 2, 2, 2) united with Empty() gives (0, 0, 0, 2, 2, 2).
  return {std::min(Left, B.Left), std::min(Top, B.Top), std::min(Near, B.Near),
          std::max(Right, B.Right), std::max(Bottom, B.Bottom), std::max(Far, B.Far)};
}

TBoundingBox TBoundingBox::Intersect(const TBoundingBox& B) const {
  const TBoundingBox R(std::max(Left, B.Left), std::max(Top, B.Top), std::max(Near, B.Near),
                       std::min(Right, B.Right), std::min(Bottom, B.Bottom), std::min(Far, B.Far));
  // Only a negative extent counts as apart. Boxes touching along a face give a zero-thickness box,
  // which IsEmpty() still reports as empty.
  if (R.Width() < 0 || R.Height() < 0 || R.Depth() < 0) return Empty();
  return R;
}

bool RayCastPlaneIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TPoint3D& APlanePoint,
                           const TPoint3D& APlaneNormal, TPoint3D& AIntersection) {
  const double Along = double(ARayDir.X) * APlaneNormal.X + double(ARayDir.Y) * APlaneNormal.Y +
                       double(ARayDir.Z) * APlaneNormal.Z;
  if (std::fabs(Along) < 1e-12) return false;
  const TPoint3D D = APlanePoint - ARayPos;
  const double T =
      (double(D.X) * APlaneNormal.X + double(D.Y) * APlaneNormal.Y + double(D.Z) * APlaneNormal.Z) / Along;
  // T counts in multiples of ARayDir, and T = 0 counts as a hit. Start (0, 0, 0), direction (0, 0,
  // 1), plane point (0, 0, 5) and normal (0, 0, 1) give T 5 and the point (0, 0, 5).
  if (T < 0) return false;
  AIntersection = ARayPos + ARayDir * float(T);
  return true;
}

int RayCastSphereIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TPoint3D& ASphereCenter,
                           float ASphereRadius, TPoint3D& AIntersectionNear, TPoint3D& AIntersectionFar) {
  // |start + t dir - centre|^2 = r^2, solved in double.
  const double DX = ARayDir.X, DY = ARayDir.Y, DZ = ARayDir.Z;
  const double OX = double(ARayPos.X) - ASphereCenter.X;
  const double OY = double(ARayPos.Y) - ASphereCenter.Y;
  const double OZ = double(ARayPos.Z) - ASphereCenter.Z;
  const double A = DX * DX + DY * DY + DZ * DZ;
  if (A == 0) return 0;
  const double B = OX * DX + OY * DY + OZ * DZ;  // half of the linear term
  const double C = OX * OX + OY * OY + OZ * OZ - double(ASphereRadius) * ASphereRadius;
  // Disc is a quarter of the usual discriminant, and T0 <= T1. Start (0, 0, -5), direction (0, 0,
  // 1), centre at the origin, radius 1: B is -5, C is 24, Disc is 1, T0 is 4 and T1 is 6, so the
  // points are (0, 0, -1) and (0, 0, 1).
  const double Disc = B * B - A * C;
  if (Disc < 0) return 0;
  const double Root = std::sqrt(Disc);
  const double T0 = (-B - Root) / A;
  const double T1 = (-B + Root) / A;
  if (T1 < 0) return 0;
  auto At = [&](double T) { return ARayPos + ARayDir * float(T); };
  // T0 < 0 <= T1 means the start lies inside, so only the exit counts. Disc 0 is a tangent.
  if (T0 < 0 || Disc == 0) {
    AIntersectionNear = AIntersectionFar = At(T1);
    return 1;
  }
  AIntersectionNear = At(T0);
  AIntersectionFar = At(T1);
  return 2;
}

}  // namespace vantrel
