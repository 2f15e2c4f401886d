// The engine's scalar and matrix helpers: clamps, epsilon tests, wrapping, powers,
// matrix decomposition, Euler angles in six rotation orders and camera vectors.
#pragma once

#include <cstdint>

#include "platform/fmx/types3d.h"

namespace vantrel {

// Rotation orders of the Euler helpers: the first letter's angle is the yaw, the second's
// the pitch and the third's the roll.
enum TRotationOrder : int32_t { roXYZ = 0, roYXZ = 1, roZXY = 2, roZYX = 3, roYZX = 4, roXZY = 5 };

// Epsilon 0: Value must be exactly 0; otherwise |Value| < Epsilon (strict).
bool IsZeroSingle(float AValue, float AEpsilon);
bool IsZeroPoint3D(const TPoint3D& P, float AEpsilon);
// Every element within 1e-4 of zero.
bool IsZeroMatrix3D(const TMatrix3D& M);

constexpr int32_t ClampIntegerInline(int32_t AValue, int32_t AMin, int32_t AMax) {
  return AValue < AMin ? AMin : (AValue > AMax ? AMax : AValue);
}
constexpr float ClampSingleInline(float AValue, float AMin, float AMax) {
  return AMin > AValue ? AMin : (AValue > AMax ? AMax : AValue);
}
int32_t ClampInteger(int32_t AValue, int32_t AMin, int32_t AMax);
float ClampSingle(float AValue, float AMin, float AMax);

float SquaredLength(const TPoint3D& P);
// Into [AMin, AMax); AMin when that range is empty.
float WrapValue(float AValue, float AMin, float AMax);
// Degrees into [-180, 180].
float WrapAngle180(float AAngle);
// The smallest power of ABase (at least 2) not below AValue; 1 for AValue <= 1. Raises
// EArgumentOutOfRangeException for a base below 2 or a result beyond the Integer range.
int32_t NextPowerOf(int32_t AValue, int32_t ABase);

// Integer box size; the same three values are X, Y, Z and Data[0..2].
struct TSize3D {
  union {
    struct {
      int32_t Width, Height, Depth;
    };
    struct {
      int32_t X, Y, Z;
    };
    int32_t Data[3];
  };

  constexpr TSize3D() : Data{} {}
  constexpr TSize3D(int32_t AWidth, int32_t AHeight, int32_t ADepth) : Data{AWidth, AHeight, ADepth} {}
  constexpr explicit TSize3D(int32_t AValue) : Data{AValue, AValue, AValue} {}
  static constexpr TSize3D Create(int32_t AWidth, int32_t AHeight, int32_t ADepth) {
    return {AWidth, AHeight, ADepth};
  }
  static constexpr TSize3D Create(int32_t AValue) { return TSize3D(AValue); }

  TPoint3D ToPoint3D() const { return {float(Width), float(Height), float(Depth)}; }
  // W is 0: a size, not a position.
  TVector3D ToVector3D() const { return {float(Width), float(Height), float(Depth), 0}; }
};

TMatrix3D Matrix3x3ToMatrix3D(const TMatrix& M);
TPoint3D MatrixToTranslation(const TMatrix3D& M);
// Lengths of the first three rows as four-component vectors.
TPoint3D MatrixToScale(const TMatrix3D& M);
// The rotation left when each of the first three rows is divided by its length.
TQuaternion3D MatrixToRotation(const TMatrix3D& M);
// The 3x3 rotation re-derived through a quaternion (scale is not removed first).
TMatrix MatrixToRotationMatrix(const TMatrix3D& M);
TQuaternion3D Matrix3x3ToQuaternion(const TMatrix& M);
// The negated third column (not normalised): where a view matrix looks.
TPoint3D MatrixViewDirection(const TMatrix3D& M);
// Eye, direction, up and right of a view matrix; the reference up is (0, -1, 0).
void ExtractCameraVectors(const TMatrix3D& AView, TPoint3D& AEye, TPoint3D& ADirection, TPoint3D& AUp,
                          TPoint3D& ARight);
// Unit right and up vectors for a view direction, falling back to the X axis (for right)
// and the -Z axis (for up) when the reference is parallel.
void ComputeRightAndUp(const TPoint3D& ADirection, const TPoint3D& ARefUp, TPoint3D& ARight, TPoint3D& AUp);

// Euler angles in degrees. An order outside 0..5 raises Exception
// "unknown or spheric rotation is not supported".
TPoint3D MatrixToEuler(const TMatrix& M, int32_t AOrder);
TMatrix EulerToMatrix(const TPoint3D& AAngles, int32_t AOrder);
TPoint3D QuaternionToEuler(const TQuaternion3D& Q, int32_t AOrder);
TQuaternion3D EulerToQuaternion3D(const TPoint3D& AAngles, int32_t AOrder);

}  // namespace vantrel
