// Two-dimensional value records of the platform layer: integer and float points,
// sizes, rectangles and the 3x3 matrix. The 3x3 matrix also serves the 3D code as a
// rotation (row vectors multiplied from the left, like TMatrix3D).
#pragma once

#include <cmath>
#include <cstdint>

namespace vantrel {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;

  constexpr TPoint() = default;
  constexpr TPoint(int32_t AX, int32_t AY) : X(AX), Y(AY) {}

  constexpr bool operator==(const TPoint&) const = default;
  constexpr TPoint operator+(const TPoint& B) const { return {X + B.X, Y + B.Y}; }
  constexpr TPoint operator-(const TPoint& B) const { return {X - B.X, Y - B.Y}; }
  constexpr void Offset(int32_t DX, int32_t DY) { X += DX; Y += DY; }
};

struct TPointF {
  float X = 0;
  float Y = 0;

  constexpr TPointF() = default;
  constexpr TPointF(float AX, float AY) : X(AX), Y(AY) {}
  constexpr TPointF(const TPoint& P) : X(float(P.X)), Y(float(P.Y)) {}

  // Each coordinate equal within a relative 1.25e-6 of the larger magnitude.
  bool operator==(const TPointF& B) const { return SameCoordinate(X, B.X) && SameCoordinate(Y, B.Y); }
  constexpr TPointF operator+(const TPointF& B) const { return {X + B.X, Y + B.Y}; }
  constexpr TPointF operator-(const TPointF& B) const { return {X - B.X, Y - B.Y}; }
  constexpr TPointF operator-() const { return {-X, -Y}; }
  constexpr TPointF operator*(float S) const { return {X * S, Y * S}; }
  constexpr TPointF operator/(float S) const { return {X / S, Y / S}; }

  constexpr float DotProduct(const TPointF& B) const { return X * B.X + Y * B.Y; }
  float Length() const { return std::sqrt(X * X + Y * Y); }
  float Distance(const TPointF& B) const { return (B - *this).Length(); }
  // A zero vector stays zero.
  TPointF Normalize() const {
    const float L = Length();
    return L > 0 ? TPointF(X / L, Y / L) : TPointF();
  }
  // Nearest integers, halves to even.
  TPoint Round() const { return {int32_t(std::nearbyint(X)), int32_t(std::nearbyint(Y))}; }
  TPoint Truncate() const { return {int32_t(X), int32_t(Y)}; }
  constexpr void Offset(float DX, float DY) { X += DX; Y += DY; }

  static bool SameCoordinate(float A, float B) {
    const float Largest = std::fmax(std::fabs(A), std::fabs(B));
    return std::fabs(A - B) <= 1.25e-6f * Largest;
  }
};

struct TSizeF {
  float cx = 0;
  float cy = 0;

  constexpr TSizeF() = default;
  constexpr TSizeF(float AWidth, float AHeight) : cx(AWidth), cy(AHeight) {}

  constexpr float Width() const { return cx; }
  constexpr float Height() const { return cy; }
  bool operator==(const TSizeF& B) const {
    return TPointF::SameCoordinate(cx, B.cx) && TPointF::SameCoordinate(cy, B.cy);
  }
};

struct TRectF {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;

  constexpr TRectF() = default;
  constexpr TRectF(float ALeft, float ATop, float ARight, float ABottom)
      : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom) {}
  constexpr TRectF(const TPointF& ATopLeft, float AWidth, float AHeight)
      : Left(ATopLeft.X), Top(ATopLeft.Y), Right(ATopLeft.X + AWidth), Bottom(ATopLeft.Y + AHeight) {}

  constexpr float Width() const { return Right - Left; }
  constexpr float Height() const { return Bottom - Top; }
  constexpr TSizeF Size() const { return {Width(), Height()}; }
  constexpr TPointF TopLeft() const { return {Left, Top}; }
  constexpr TPointF BottomRight() const { return {Right, Bottom}; }
  constexpr TPointF CenterPoint() const { return {(Left + Right) * 0.5f, (Top + Bottom) * 0.5f}; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRectF& B) const {
    return TopLeft() == B.TopLeft() && BottomRight() == B.BottomRight();
  }

  // Left and top inclusive, right and bottom exclusive.
  constexpr bool Contains(const TPointF& P) const {
    return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom;
  }
  constexpr bool IntersectsWith(const TRectF& B) const {
    return Left < B.Right && B.Left < Right && Top < B.Bottom && B.Top < Bottom;
  }
  constexpr void Offset(float DX, float DY) { Left += DX; Right += DX; Top += DY; Bottom += DY; }
  constexpr void Inflate(float DX, float DY) { Left -= DX; Right += DX; Top -= DY; Bottom += DY; }

  // The smallest rectangle holding both; an empty one does not count.
  static TRectF Union(const TRectF& A, const TRectF& B);
  // The common part, or an empty rectangle when they do not meet.
  static TRectF Intersect(const TRectF& A, const TRectF& B);
  // This rectangle's size fitted into ADest keeping its proportions, shrunk only when it
  // does not fit, and centred in ADest.
  TRectF PlaceInto(const TRectF& ADest) const;
};

// 3x3 matrix, row by row. For 2D points it is an affine transform of row vectors:
// (x, y, 1) x M, translation in m31, m32.
struct TMatrix {
  union {
    struct {
      float m11, m12, m13;
      float m21, m22, m23;
      float m31, m32, m33;
    };
    float m[3][3];
  };

  constexpr TMatrix() : m{} {}
  constexpr TMatrix(float A11, float A12, float A13, float A21, float A22, float A23, float A31, float A32,
                    float A33)
      : m{{A11, A12, A13}, {A21, A22, A23}, {A31, A32, A33}} {}

  static const TMatrix Identity;

  static TMatrix CreateRotation(float AAngle);  // radians
  static TMatrix CreateScaling(float AScaleX, float AScaleY);
  static TMatrix CreateTranslation(float ADeltaX, float ADeltaY);

  TMatrix operator*(const TMatrix& B) const;
  // Within 1e-4 per element.
  bool operator==(const TMatrix& B) const;
  float Determinant() const;
  // A singular matrix has no inverse; its inverse is the identity.
  TMatrix Inverse() const;
  TMatrix Transpose() const;
};

inline constexpr TMatrix TMatrix::Identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

inline TPointF operator*(const TPointF& P, const TMatrix& M) {
  return {P.X * M.m11 + P.Y * M.m21 + M.m31, P.X * M.m12 + P.Y * M.m22 + M.m32};
}

}  // namespace vantrel
