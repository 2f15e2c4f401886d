// TMat3: rotation about an axis, row access and inverse.
#include "lib/utils/matrices.h"

#include "platform/rtl/sysutils.h"

namespace vantrel {

// Rodrigues form with K = 1 - cos; each row ex, ey, ez is where that unit axis goes. Example: axis
// (0, 0, 1) and pi/2 give S = 1, C = 0, so ex = (0, 1, 0) and X turns onto Y.
void TMat3::_Set(const TPoint3D& AAxis, float AAngle) {
  const float S = std::sin(AAngle);
  const float C = std::cos(AAngle);
  const float K = 1 - C;
  const float X = AAxis.X, Y = AAxis.Y, Z = AAxis.Z;
  const float XY = X * Y * K, YZ = Y * Z * K, ZX = Z * X * K;
  ex = {X * X * K + C, XY + Z * S, ZX - Y * S};
  ey = {XY - Z * S, Y * Y * K + C, YZ + X * S};
  ez = {ZX + Y * S, YZ - X * S, Z * Z * K + C};
}

const TPoint3D& TMat3::operator[](int AIndex) const {
  Assert(AIndex >= 0 && AIndex <= 2, "TMat3 row index out of range");
  return AIndex == 0 ? ex : (AIndex == 1 ? ey : ez);
}

TPoint3D& TMat3::operator[](int AIndex) {
  return const_cast<TPoint3D&>(static_cast<const TMat3&>(*this)[AIndex]);
}

// ez · (ex × ey) is the determinant; the rows' cross products, transposed and divided by it, form
// the inverse.
TMat3 TMat3::Inverse() const {
  const TPoint3D C0 = ey.CrossProduct(ez);
  const TPoint3D C1 = ez.CrossProduct(ex);
  const TPoint3D C2 = ex.CrossProduct(ey);
  const float D = 1 / ez.DotProduct(C2);
  return {TPoint3D(C0.X, C1.X, C2.X) * D, TPoint3D(C0.Y, C1.Y, C2.Y) * D, TPoint3D(C0.Z, C1.Z, C2.Z) * D};
}

}  // namespace vantrel
