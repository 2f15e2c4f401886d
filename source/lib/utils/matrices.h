// TMat3: a 3x3 matrix kept as three row vectors (ex, ey, ez), the working matrix of
// oriented boxes and collision code. A vector multiplies it as a row vector from the left.
#pragma once

#include "platform/fmx/types3d.h"

namespace vantrel {

struct TMat3 {
  TPoint3D ex;
  TPoint3D ey;
  TPoint3D ez;

  // All zero.
  constexpr TMat3() = default;
  constexpr TMat3(float A, float B, float C, float D, float E, float F, float G, float H, float I)
      : ex(A, B, C), ey(D, E, F), ez(G, H, I) {}
  constexpr TMat3(const TPoint3D& AEx, const TPoint3D& AEy, const TPoint3D& AEz) : ex(AEx), ey(AEy), ez(AEz) {}
  constexpr TMat3(const TMatrix& M) : ex(M.m11, M.m12, M.m13), ey(M.m21, M.m22, M.m23), ez(M.m31, M.m32, M.m33) {}

  void _Set(float A, float B, float C, float D, float E, float F, float G, float H, float I) {
    *this = TMat3(A, B, C, D, E, F, G, H, I);
  }
  // Rotation about AAxis (used as given, not normalised) by AAngle radians.
  void _Set(const TPoint3D& AAxis, float AAngle);
  void SetRows(const TPoint3D& AEx, const TPoint3D& AEy, const TPoint3D& AEz) { *this = TMat3(AEx, AEy, AEz); }

  // Row 0, 1 or 2; any other index fails an assertion.
  const TPoint3D& operator[](int AIndex) const;
  TPoint3D& operator[](int AIndex);

  constexpr TPoint3D Column0() const { return {ex.X, ey.X, ez.X}; }
  constexpr TPoint3D Column1() const { return {ex.Y, ey.Y, ez.Y}; }
  constexpr TPoint3D Column2() const { return {ex.Z, ey.Z, ez.Z}; }

  // Through the cross products of the rows; the determinant is not checked.
  TMat3 Inverse() const;
  constexpr TMatrix ToMatrix() const { return {ex.X, ex.Y, ex.Z, ey.X, ey.Y, ey.Z, ez.X, ez.Y, ez.Z}; }
  constexpr TMatrix3D ToMatrix3D() const { return TMatrix3D(ToMatrix()); }
  constexpr operator TMatrix() const { return ToMatrix(); }
};

// V.X * ex + V.Y * ey + V.Z * ez, whichever side the vector stands on.
constexpr TPoint3D operator*(const TMat3& M, const TPoint3D& V) { return M.ex * V.X + M.ey * V.Y + M.ez * V.Z; }
constexpr TPoint3D operator*(const TPoint3D& V, const TMat3& M) { return M * V; }
// Row i of A * B is B's row i multiplied by A.
constexpr TMat3 operator*(const TMat3& A, const TMat3& B) { return {A * B.ex, A * B.ey, A * B.ez}; }
constexpr TMat3 operator*(const TMat3& A, float S) { return {A.ex * S, A.ey * S, A.ez * S}; }
constexpr TMat3 operator+(const TMat3& A, const TMat3& B) { return {A.ex + B.ex, A.ey + B.ey, A.ez + B.ez}; }
constexpr TMat3 operator-(const TMat3& A, const TMat3& B) { return {A.ex - B.ex, A.ey - B.ey, A.ez - B.ez}; }

}  // namespace vantrel
