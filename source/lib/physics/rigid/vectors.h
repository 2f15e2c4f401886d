// Vector routines of the rigid-body engine. All physics arithmetic is single
// precision; TRigidVec3 serves as point and as vector everywhere in the engine.
#pragma once

#include <cmath>

#include "platform/fmx/types3d.h"

namespace vantrel {

struct TRigidVec3 {
  float X = 0.0f, Y = 0.0f, Z = 0.0f;

  constexpr TRigidVec3() = default;
  constexpr TRigidVec3(float AX, float AY, float AZ) : X(AX), Y(AY), Z(AZ) {}

  float& operator[](int AIndex) { return AIndex == 0 ? X : (AIndex == 1 ? Y : Z); }
  float operator[](int AIndex) const { return AIndex == 0 ? X : (AIndex == 1 ? Y : Z); }

  TRigidVec3 operator-() const { return {-X, -Y, -Z}; }
  TRigidVec3& operator+=(const TRigidVec3& B) { X += B.X; Y += B.Y; Z += B.Z; return *this; }
  TRigidVec3& operator-=(const TRigidVec3& B) { X -= B.X; Y -= B.Y; Z -= B.Z; return *this; }
  TRigidVec3& operator*=(float F) { X *= F; Y *= F; Z *= F; return *this; }
  bool operator==(const TRigidVec3&) const = default;
};

inline TRigidVec3 operator+(const TRigidVec3& A, const TRigidVec3& B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
inline TRigidVec3 operator-(const TRigidVec3& A, const TRigidVec3& B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
inline TRigidVec3 operator*(const TRigidVec3& A, float F) { return {A.X * F, A.Y * F, A.Z * F}; }
inline TRigidVec3 operator*(float F, const TRigidVec3& A) { return {A.X * F, A.Y * F, A.Z * F}; }
inline TRigidVec3 operator/(const TRigidVec3& A, float F) { return {A.X / F, A.Y / F, A.Z / F}; }

inline TRigidVec3 RigidMakeVec(float X, float Y, float Z) { return {X, Y, Z}; }
inline TRigidVec3 RigidZeroVec() { return {}; }
inline float RigidVecDot(const TRigidVec3& A, const TRigidVec3& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
inline TRigidVec3 RigidVecCross(const TRigidVec3& A, const TRigidVec3& B) {
  return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
inline float RigidVecLengthSq(const TRigidVec3& A) { return RigidVecDot(A, A); }
inline float RigidVecLength(const TRigidVec3& A) { return std::sqrt(RigidVecLengthSq(A)); }
// A vector of length 0 (or a non-finite one) comes back unchanged.
inline TRigidVec3 RigidVecNormalize(const TRigidVec3& A) {
  const float L = RigidVecLength(A);
  return L > 0.0f ? A * (1.0f / L) : A;
}
inline TRigidVec3 RigidVecDirection(const TRigidVec3& A, const TRigidVec3& B) { return RigidVecNormalize(A - B); }
inline TRigidVec3 RigidVecAbs(const TRigidVec3& A) { return {std::fabs(A.X), std::fabs(A.Y), std::fabs(A.Z)}; }
inline TRigidVec3 RigidVecMin(const TRigidVec3& A, const TRigidVec3& B) {
  return {A.X < B.X ? A.X : B.X, A.Y < B.Y ? A.Y : B.Y, A.Z < B.Z ? A.Z : B.Z};
}
inline TRigidVec3 RigidVecMax(const TRigidVec3& A, const TRigidVec3& B) {
  return {A.X > B.X ? A.X : B.X, A.Y > B.Y ? A.Y : B.Y, A.Z > B.Z ? A.Z : B.Z};
}
inline bool RigidVecIsFinite(const TRigidVec3& A) {
  return std::isfinite(A.X) && std::isfinite(A.Y) && std::isfinite(A.Z);
}

// The platform's point record, and its homogeneous vector (divided by W unless W is
// within 0.0001 of 0).
inline TRigidVec3 RigidVecFromPoint(const TPoint3D& P) { return {P.X, P.Y, P.Z}; }
inline TPoint3D RigidVecToPoint(const TRigidVec3& V) { return {V.X, V.Y, V.Z}; }
inline TRigidVec3 RigidVecFromVector3D(const TVector3D& V) { return RigidVecFromPoint(static_cast<TPoint3D>(V)); }

// Turns APoint about the line through ACentre along AAxis (used unnormalised) by
// AAngle radians, right-handed.
TRigidVec3 RigidVecRotateAround(const TRigidVec3& APoint, const TRigidVec3& ACentre, const TRigidVec3& AAxis,
                                double AAngle);

}  // namespace vantrel
