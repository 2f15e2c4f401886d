// Three-dimensional value records of the platform layer: points, homogeneous vectors,
// 4x4 matrices, quaternions and axis-aligned bounding boxes, with the ray tests the scene
// code needs.
//
// Conventions shared by everything that draws or moves things in the engine:
// - points are row vectors multiplied from the left (p x M); the translation of a
//   TMatrix3D is its fourth row (m41, m42, m43), and "A, then B" is the product A * B;
// - screen space has Y pointing down, so the usual "up" of a camera is (0, -1, 0);
// - projections are right-handed and map depth to -1..1.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "platform/fmx/types.h"

namespace vantrel {

struct TPoint3D {
  float X = 0;
  float Y = 0;
  float Z = 0;

  constexpr TPoint3D() = default;
  constexpr TPoint3D(float AX, float AY, float AZ) : X(AX), Y(AY), Z(AZ) {}

  static const TPoint3D Zero;

  // Each coordinate equal within 1e-4.
  bool operator==(const TPoint3D& B) const {
    return std::fabs(X - B.X) <= 1e-4f && std::fabs(Y - B.Y) <= 1e-4f && std::fabs(Z - B.Z) <= 1e-4f;
  }
  constexpr TPoint3D operator+(const TPoint3D& B) const { return {X + B.X, Y + B.Y, Z + B.Z}; }
  constexpr TPoint3D operator-(const TPoint3D& B) const { return {X - B.X, Y - B.Y, Z - B.Z}; }
  constexpr TPoint3D operator-() const { return {-X, -Y, -Z}; }
  constexpr TPoint3D operator*(float S) const { return {X * S, Y * S, Z * S}; }
  constexpr TPoint3D operator/(float S) const { return {X / S, Y / S, Z / S}; }
  constexpr TPoint3D& operator+=(const TPoint3D& B) { X += B.X; Y += B.Y; Z += B.Z; return *this; }
  constexpr TPoint3D& operator-=(const TPoint3D& B) { X -= B.X; Y -= B.Y; Z -= B.Z; return *this; }
  constexpr TPoint3D& operator*=(float S) { X *= S; Y *= S; Z *= S; return *this; }

  constexpr float DotProduct(const TPoint3D& B) const { return X * B.X + Y * B.Y + Z * B.Z; }
  constexpr TPoint3D CrossProduct(const TPoint3D& B) const {
    return {Y * B.Z - Z * B.Y, Z * B.X - X * B.Z, X * B.Y - Y * B.X};
  }
  float Length() const { return std::sqrt(X * X + Y * Y + Z * Z); }
  float Distance(const TPoint3D& B) const { return (B - *this).Length(); }
  // Divided by its length; a zero vector stays zero.
  TPoint3D Normalize() const {
    const float L = Length();
    return L > 0 ? TPoint3D(X / L, Y / L, Z / L) : TPoint3D();
  }
  // Mirrored at the plane with the unit normal AMirrorNormal: v - 2 (v . m) m.
  constexpr TPoint3D Reflect(const TPoint3D& AMirrorNormal) const {
    return *this - AMirrorNormal * (2 * DotProduct(AMirrorNormal));
  }
};

inline constexpr TPoint3D TPoint3D::Zero{};

constexpr TPoint3D operator*(float S, const TPoint3D& P) { return P * S; }

// Homogeneous vector: X, Y, Z, W.
struct TVector3D {
  float X = 0;
  float Y = 0;
  float Z = 0;
  float W = 0;

  constexpr TVector3D() = default;
  constexpr TVector3D(float AX, float AY, float AZ, float AW = 1) : X(AX), Y(AY), Z(AZ), W(AW) {}
  constexpr explicit TVector3D(const TPoint3D& P, float AW = 1) : X(P.X), Y(P.Y), Z(P.Z), W(AW) {}

  // X, Y, Z divided by W, unless W is within 1e-4 of zero: then taken unchanged.
  explicit operator TPoint3D() const {
    if (std::fabs(W) <= 1e-4f) return {X, Y, Z};
    return {X / W, Y / W, Z / W};
  }
  // Each component equal within 1e-4.
  bool operator==(const TVector3D& B) const {
    return std::fabs(X - B.X) <= 1e-4f && std::fabs(Y - B.Y) <= 1e-4f && std::fabs(Z - B.Z) <= 1e-4f &&
           std::fabs(W - B.W) <= 1e-4f;
  }
  constexpr TVector3D operator+(const TVector3D& B) const { return {X + B.X, Y + B.Y, Z + B.Z, W + B.W}; }
  constexpr TVector3D operator-(const TVector3D& B) const { return {X - B.X, Y - B.Y, Z - B.Z, W - B.W}; }
  constexpr TVector3D operator*(float S) const { return {X * S, Y * S, Z * S, W * S}; }
  constexpr TVector3D operator/(float S) const { return {X / S, Y / S, Z / S, W / S}; }
  // Over all four components.
  float Length() const { return std::sqrt(X * X + Y * Y + Z * Z + W * W); }
};

struct TQuaternion3D;

// 4x4 matrix, row by row. The elements are also reachable as four TVector3D rows (M) and
// as a plain array (m[row][column]).
struct TMatrix3D {
  union {
    struct {
      float m11, m12, m13, m14;
      float m21, m22, m23, m24;
      float m31, m32, m33, m34;
      float m41, m42, m43, m44;
    };
    TVector3D M[4];
    float m[4][4];
  };

  constexpr TMatrix3D() : m{} {}
  constexpr TMatrix3D(float A11, float A12, float A13, float A14, float A21, float A22, float A23, float A24,
                      float A31, float A32, float A33, float A34, float A41, float A42, float A43, float A44)
      : m{{A11, A12, A13, A14}, {A21, A22, A23, A24}, {A31, A32, A33, A34}, {A41, A42, A43, A44}} {}
  constexpr TMatrix3D(const TVector3D& ARow1, const TVector3D& ARow2, const TVector3D& ARow3,
                      const TVector3D& ARow4)
      : M{ARow1, ARow2, ARow3, ARow4} {}
  // The 3x3 matrix in the upper left, identity elsewhere.
  constexpr explicit TMatrix3D(const TMatrix& A)
      : m{{A.m11, A.m12, A.m13, 0}, {A.m21, A.m22, A.m23, 0}, {A.m31, A.m32, A.m33, 0}, {0, 0, 0, 1}} {}

  static const TMatrix3D Identity;

  // From 16 values taken column by column: values 0, 4, 8 and 12 make the first row. A
  // matrix written for column vectors becomes the same transform for row vectors.
  static TMatrix3D Create(std::span<const float, 16> AValues);

  static TMatrix3D CreateScaling(const TPoint3D& AScale);
  static TMatrix3D CreateTranslation(const TPoint3D& ADelta);
  static TMatrix3D CreateRotationX(float AAngle);  // radians, like every angle here
  static TMatrix3D CreateRotationY(float AAngle);
  static TMatrix3D CreateRotationZ(float AAngle);
  // About the axis, which is normalised first; a zero axis gives the identity.
  static TMatrix3D CreateRotation(const TPoint3D& AAxis, float AAngle);
  // With sy, cy of the yaw, sp, cp of the pitch and sr, cr of the roll:
  // m11 = cr cy + sp sr sy, m12 = cy sp sr - cr sy, m13 = -cp sr,
  // m21 = cp sy,            m22 = cp cy,            m23 = sp,
  // m31 = cy sr - cr sp sy, m32 = -cr cy sp - sr sy, m33 = cp cr.
  static TMatrix3D CreateRotationYawPitchRoll(float AYaw, float APitch, float ARoll);
  // View matrices: right-handed ones look down their -Z axis, left-handed ones down +Z.
  static TMatrix3D CreateLookAtRH(const TPoint3D& ASource, const TPoint3D& ATarget, const TPoint3D& ACeiling);
  static TMatrix3D CreateLookAtLH(const TPoint3D& ASource, const TPoint3D& ATarget, const TPoint3D& ACeiling);
  static TMatrix3D CreateLookAtDirRH(const TPoint3D& ASource, const TPoint3D& ADirection,
                                     const TPoint3D& ACeiling);
  static TMatrix3D CreateLookAtDirLH(const TPoint3D& ASource, const TPoint3D& ADirection,
                                     const TPoint3D& ACeiling);
  // Right-handed projections mapping the view depth -ANearPlane..-AFarPlane to -1..1.
  // AFOV is the vertical field of view in radians, AAspect width / height.
  static TMatrix3D CreatePerspectiveFovRH(float AFOV, float AAspect, float ANearPlane, float AFarPlane);
  static TMatrix3D CreateOrthoOffCenterRH(float ALeft, float ATop, float ARight, float ABottom, float ANearPlane,
                                          float AFarPlane);
  static TMatrix3D CreateOrthoRH(float AWidth, float AHeight, float ANearPlane, float AFarPlane);

  TMatrix3D operator*(const TMatrix3D& B) const;
  // Within 1e-4 per element.
  bool operator==(const TMatrix3D& B) const;
  float Determinant() const;
  // A singular matrix has no inverse; its inverse is the identity.
  TMatrix3D Inverse() const;
  TMatrix3D Transpose() const;
  // Where a view matrix's camera stands: the translation of its inverse.
  TPoint3D EyePosition() const;
  // The upper-left 3x3 part.
  TMatrix ToMatrix() const;
};

inline constexpr TMatrix3D TMatrix3D::Identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// (x, y, z, 1) x M without dividing by the resulting w.
inline TPoint3D operator*(const TPoint3D& P, const TMatrix3D& A) {
  return {P.X * A.m11 + P.Y * A.m21 + P.Z * A.m31 + A.m41, P.X * A.m12 + P.Y * A.m22 + P.Z * A.m32 + A.m42,
          P.X * A.m13 + P.Y * A.m23 + P.Z * A.m33 + A.m43};
}

inline TVector3D operator*(const TVector3D& V, const TMatrix3D& A) {
  return {V.X * A.m11 + V.Y * A.m21 + V.Z * A.m31 + V.W * A.m41,
          V.X * A.m12 + V.Y * A.m22 + V.Z * A.m32 + V.W * A.m42,
          V.X * A.m13 + V.Y * A.m23 + V.Z * A.m33 + V.W * A.m43,
          V.X * A.m14 + V.Y * A.m24 + V.Z * A.m34 + V.W * A.m44};
}

// Quaternion: ImagPart (X, Y, Z) and RealPart (W), four floats in the order of TVector3D.
// A quaternion and its matrix are related by the usual rotation formulas written element
// for element into the matrix (m32 - m23 = 4 w x, and so on). Since points multiply from
// the left, p x TMatrix3D(q) turns p by the inverse of q:
// TMatrix3D(TQuaternion3D(axis, a)) equals TMatrix3D::CreateRotation(axis, -a).
struct TQuaternion3D {
  TPoint3D ImagPart;
  float RealPart = 0;

  constexpr TQuaternion3D() = default;
  // The four components as given.
  constexpr TQuaternion3D(float AX, float AY, float AZ, float AW) : ImagPart(AX, AY, AZ), RealPart(AW) {}
  // (axis sin(angle / 2), cos(angle / 2)) with the axis normalised; a zero axis gives the identity.
  TQuaternion3D(const TPoint3D& AAxis, float AAngle);
  // The quaternion of TMatrix3D::CreateRotationYawPitchRoll.
  TQuaternion3D(float AYaw, float APitch, float ARoll);
  // The rotation part of AMatrix (scale is not removed): trace branch when the trace is
  // above 1e-40, else the branch of the largest diagonal element (ties go to the later one);
  // then normalised (a zero result gives the identity).
  explicit TQuaternion3D(const TMatrix3D& AMatrix);

  static const TQuaternion3D Identity;

  // Each component equal within 1e-4.
  bool operator==(const TQuaternion3D& B) const {
    return ImagPart == B.ImagPart && std::fabs(RealPart - B.RealPart) <= 1e-4f;
  }
  // Hamilton product: TMatrix3D(A * B) equals TMatrix3D(A) * TMatrix3D(B).
  TQuaternion3D operator*(const TQuaternion3D& B) const;
  // Square root of the sum of the four squares (the first three summed in float, the rest
  // in double).
  float Length() const;
  // Divided by its length when that is above 1e-30, else the identity.
  TQuaternion3D Normalize() const;
  operator TMatrix3D() const;
};

inline constexpr TQuaternion3D TQuaternion3D::Identity{0, 0, 0, 1};

// Axis-aligned box: (Left, Top, Near) is the minimum corner, (Right, Bottom, Far) the maximum.
struct TBoundingBox {
  float Left = 0;
  float Top = 0;
  float Near = 0;
  float Right = 0;
  float Bottom = 0;
  float Far = 0;

  constexpr TBoundingBox() = default;
  constexpr TBoundingBox(float ALeft, float ATop, float ANear, float ARight, float ABottom, float AFar)
      : Left(ALeft), Top(ATop), Near(ANear), Right(ARight), Bottom(ABottom), Far(AFar) {}
  constexpr TBoundingBox(const TPoint3D& AMin, const TPoint3D& AMax)
      : Left(AMin.X), Top(AMin.Y), Near(AMin.Z), Right(AMax.X), Bottom(AMax.Y), Far(AMax.Z) {}
  // The smallest box holding the points; no points give the empty box.
  static TBoundingBox Create(std::span<const TPoint3D> APoints);
  // All zero.
  static constexpr TBoundingBox Empty() { return {}; }

  constexpr TPoint3D TopLeftNear() const { return {Left, Top, Near}; }
  constexpr TPoint3D BottomRightFar() const { return {Right, Bottom, Far}; }
  constexpr float Width() const { return Right - Left; }
  constexpr float Height() const { return Bottom - Top; }
  constexpr float Depth() const { return Far - Near; }
  constexpr TPoint3D CenterPoint() const { return {(Left + Right) * 0.5f, (Top + Bottom) * 0.5f, (Near + Far) * 0.5f}; }

  // Each pair of bounds put in order.
  TBoundingBox Normalize() const;
  // Smallest box holding both (both taken as they are).
  TBoundingBox Union(const TBoundingBox& B) const;
  // The common part; boxes that do not meet give the empty box.
  TBoundingBox Intersect(const TBoundingBox& B) const;
  // True when on some axis the minimum exceeds the maximum or the two differ by at most AEpsilon.
  constexpr bool IsEmpty(float AEpsilon = 0) const {
    return Width() <= AEpsilon || Height() <= AEpsilon || Depth() <= AEpsilon;
  }
  // Bounds inclusive.
  constexpr bool Contains(const TPoint3D& P) const {
    return P.X >= Left && P.X <= Right && P.Y >= Top && P.Y <= Bottom && P.Z >= Near && P.Z <= Far;
  }
  // Each bound equal within 1e-4.
  bool operator==(const TBoundingBox& B) const {
    return TopLeftNear() == B.TopLeftNear() && BottomRightFar() == B.BottomRightFar();
  }
};

// Where the ray (start, direction) meets the plane through APlanePoint with normal
// APlaneNormal. False when the ray runs parallel to the plane or the plane lies behind the start.
bool RayCastPlaneIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TPoint3D& APlanePoint,
                           const TPoint3D& APlaneNormal, TPoint3D& AIntersection);

// Points where the ray (start, direction; any length but zero) meets the sphere, counted
// along the ray from its start only: 0 (miss, or the sphere lies behind), 1 (touching, or the
// start lies inside; then both points are the exit) or 2 (near and far point).
int RayCastSphereIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TPoint3D& ASphereCenter,
                           float ASphereRadius, TPoint3D& AIntersectionNear, TPoint3D& AIntersectionFar);

}  // namespace vantrel
