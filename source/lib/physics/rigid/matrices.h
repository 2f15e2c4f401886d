// The engine's 3x3 matrix. ex, ey and ez are the images of the unit axes:
// M * v = ex * v.X + ey * v.Y + ez * v.Z. Conversions to the platform's row-vector
// matrices copy ex, ey, ez as the first, second and third row.
#pragma once

#include "lib/physics/rigid/vectors.h"

namespace vantrel {

struct TRigidMat3 {
  TRigidVec3 ex, ey, ez;

  constexpr TRigidMat3() = default;
  constexpr TRigidMat3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
      : ex(a, b, c), ey(d, e, f), ez(g, h, i) {}
  constexpr TRigidMat3(const TRigidVec3& AX, const TRigidVec3& AY, const TRigidVec3& AZ) : ex(AX), ey(AY), ez(AZ) {}

  // ex, ey, ez from the first, second and third row of the platform matrix.
  explicit TRigidMat3(const TMatrix& A) : ex(A.m11, A.m12, A.m13), ey(A.m21, A.m22, A.m23), ez(A.m31, A.m32, A.m33) {}
  TMatrix ToMatrix() const { return {ex.X, ex.Y, ex.Z, ey.X, ey.Y, ey.Z, ez.X, ez.Y, ez.Z}; }
  // The platform's identity with the upper 3x3 replaced by ex, ey, ez as rows.
  TMatrix3D ToMatrix3D() const;
  // The platform's yaw-pitch-roll rotation of AAngles (radians: X yaw, Y pitch, Z roll).
  void FromEulerianAngles(const TRigidVec3& AAngles);
  static TRigidMat3 Identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
  // Rotation about AAxis (used as given, not normalised) by AAngle radians.
  static TRigidMat3 Rotation(const TRigidVec3& AAxis, float AAngle);

  void Set(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    *this = TRigidMat3(a, b, c, d, e, f, g, h, i);
  }
  void Set(const TRigidVec3& AAxis, float AAngle) { *this = Rotation(AAxis, AAngle); }
  void SetRows(const TRigidVec3& AX, const TRigidVec3& AY, const TRigidVec3& AZ) { *this = TRigidMat3(AX, AY, AZ); }

  // ex, ey or ez for 0, 1, 2; any other index is an assertion failure.
  TRigidVec3& GetRow(int AIndex) {
    if (AIndex < 0 || AIndex > 2) RaiseRowIndex();
    return AIndex == 0 ? ex : (AIndex == 1 ? ey : ez);
  }
  const TRigidVec3& GetRow(int AIndex) const {
    if (AIndex < 0 || AIndex > 2) RaiseRowIndex();
    return AIndex == 0 ? ex : (AIndex == 1 ? ey : ez);
  }
  TRigidVec3 Column0() const { return {ex.X, ey.X, ez.X}; }
  TRigidVec3 Column1() const { return {ex.Y, ey.Y, ez.Y}; }
  TRigidVec3 Column2() const { return {ex.Z, ey.Z, ez.Z}; }
  TRigidMat3 Inverse() const;
  // Three angles in degrees, each in [-180, 180].
  TRigidVec3 ToEulerianAngles() const;
  bool operator==(const TRigidMat3&) const = default;

 private:
  [[noreturn]] static void RaiseRowIndex();
};

inline TRigidVec3 operator*(const TRigidMat3& M, const TRigidVec3& V) { return M.ex * V.X + M.ey * V.Y + M.ez * V.Z; }
inline TRigidVec3 operator*(const TRigidVec3& V, const TRigidMat3& M) { return M * V; }
inline TRigidMat3 operator*(const TRigidMat3& A, const TRigidMat3& B) { return {A * B.ex, A * B.ey, A * B.ez}; }
inline TRigidMat3 operator*(const TRigidMat3& M, float F) { return {M.ex * F, M.ey * F, M.ez * F}; }
inline TRigidMat3 operator+(const TRigidMat3& A, const TRigidMat3& B) { return {A.ex + B.ex, A.ey + B.ey, A.ez + B.ez}; }
inline TRigidMat3 operator-(const TRigidMat3& A, const TRigidMat3& B) { return {A.ex - B.ex, A.ey - B.ey, A.ez - B.ez}; }

inline TRigidMat3 RigidMatFromValues(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return {a, b, c, d, e, f, g, h, i};
}
inline TRigidMat3 RigidMatFromVectors(const TRigidVec3& AX, const TRigidVec3& AY, const TRigidVec3& AZ) {
  return {AX, AY, AZ};
}
inline void RigidMatIdentity(TRigidMat3& M) { M = TRigidMat3::Identity(); }
inline TRigidMat3 RigidMatTranspose(const TRigidMat3& M) { return {M.Column0(), M.Column1(), M.Column2()}; }
inline TRigidMat3 RigidMatDiagonal(float A) { return {A, 0, 0, 0, A, 0, 0, 0, A}; }
inline TRigidMat3 RigidMatDiagonal(float A, float B, float C) { return {A, 0, 0, 0, B, 0, 0, 0, C}; }
// Applied to w it gives V * (U . w).
inline TRigidMat3 RigidMatOuterProduct(const TRigidVec3& U, const TRigidVec3& V) { return {V * U.X, V * U.Y, V * U.Z}; }
// Not guarded: callers pass invertible matrices only.
TRigidMat3 RigidMatInverse(const TRigidMat3& M);

}  // namespace vantrel
