// Free functions on TPoint3D that the geometry, definition and physics code share.
#pragma once

#include "platform/fmx/types3d.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

inline TPoint3D Point3DCopy(const TPoint3D& P) { return P; }
inline float Point3DDot(const TPoint3D& A, const TPoint3D& B) { return A.DotProduct(B); }
inline TPoint3D Point3DCross(const TPoint3D& A, const TPoint3D& B) { return A.CrossProduct(B); }
inline float Point3DLength(const TPoint3D& P) { return P.Length(); }
// X*X + Y*Y + Z*Z summed in double, rounded once.
inline float Point3DLengthSq(const TPoint3D& P) {
  return float(double(P.X) * P.X + double(P.Y) * P.Y + double(P.Z) * P.Z);
}
// A zero vector stays zero.
inline TPoint3D Point3DNormalize(const TPoint3D& P) { return P.Normalize(); }
// Unit vector from A towards B (zero when they coincide).
inline TPoint3D Point3DDirection(const TPoint3D& A, const TPoint3D& B) { return Point3DNormalize(B - A); }
inline TPoint3D Point3DAbs(const TPoint3D& P) { return {std::fabs(P.X), std::fabs(P.Y), std::fabs(P.Z)}; }
inline TPoint3D Point3DMin(const TPoint3D& A, const TPoint3D& B) {
  return {Min(A.X, B.X), Min(A.Y, B.Y), Min(A.Z, B.Z)};
}
inline TPoint3D Point3DMax(const TPoint3D& A, const TPoint3D& B) {
  return {Max(A.X, B.X), Max(A.Y, B.Y), Max(A.Z, B.Z)};
}

}  // namespace vantrel
