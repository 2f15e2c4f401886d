// Two-dimensional value records: the operations too large to inline.
#include "platform/fmx/types.h"

#include <algorithm>

namespace vantrel {

// Empty inputs are skipped rather than stretched around. So Union of an all-zero rectangle with
// (5, 5, 10, 10) gives (5, 5, 10, 10), not (0, 0, 10, 10). When both are empty, B comes back
// unchanged.
TRectF TRectF::Union(const TRectF& A, const TRectF& B) {
  if (A.IsEmpty()) return B;
  if (B.IsEmpty()) return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
          std::max(A.Bottom, B.Bottom)};
}

// Takes the larger near edges and the smaller far edges: (0, 0, 10, 10) and (5, 5, 20, 20) give
// (5, 5, 10, 10). Disjoint or merely touching rectangles yield an inverted or zero-width result,
// which is replaced by the all-zero rectangle.
TRectF TRectF::Intersect(const TRectF& A, const TRectF& B) {
  const TRectF R(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                 std::min(A.Bottom, B.Bottom));
  return R.IsEmpty() ? TRectF() : R;
}

TRectF TRectF::PlaceInto(const TRectF& ADest) const {
  float W = Width();
  float H = Height();
  if (W > 0 && H > 0) {
    // The smaller factor makes both sides fit: 200 x 100 placed into 100 x 100 gives factors 0.5
    // and 1, so the result is 100 x 50, centred. A 50 x 50 source gets factor 2 and keeps its
    // size. A zero or negative side skips scaling.
    const float Ratio = std::min(ADest.Width() / W, ADest.Height() / H);
    if (Ratio < 1) {
      W *= Ratio;
      H *= Ratio;
    }
  }
  const TPointF C = ADest.CenterPoint();
  return {C.X - W * 0.5f, C.Y - H * 0.5f, C.X + W * 0.5f, C.Y + H * 0.5f};
}

TMatrix TMatrix::CreateRotation(float AAngle) {
  const float S = std::sin(AAngle);
  const float C = std::cos(AAngle);
  return {C, S, 0, -S, C, 0, 0, 0, 1};
}

TMatrix TMatrix::CreateScaling(float AScaleX, float AScaleY) { return {AScaleX, 0, 0, 0, AScaleY, 0, 0, 0, 1}; }

TMatrix TMatrix::CreateTranslation(float ADeltaX, float ADeltaY) {
  return {1, 0, 0, 0, 1, 0, ADeltaX, ADeltaY, 1};
}

// Row times column. With row vectors, p x (A * B) = (p x A) x B, so A is applied first.
TMatrix TMatrix::operator*(const TMatrix& B) const {
  TMatrix R;
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) R.m[I][J] = m[I][0] * B.m[0][J] + m[I][1] * B.m[1][J] + m[I][2] * B.m[2][J];
  return R;
}

bool TMatrix::operator==(const TMatrix& B) const {
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J)
      if (std::fabs(m[I][J] - B.m[I][J]) > 1e-4f) return false;
  return true;
}

float TMatrix::Determinant() const {
  const double D = double(m11) * (double(m22) * m33 - double(m23) * m32) -
                   double(m12) * (double(m21) * m33 - double(m23) * m31) +
                   double(m13) * (double(m21) * m32 - double(m22) * m31);
  return float(D);
}

TMatrix TMatrix::Inverse() const {
  // Cofactors in double; a determinant tiny against the rows' lengths (Hadamard's bound)
  // marks a singular matrix.
  const double C11 = double(m22) * m33 - double(m23) * m32;
  const double C12 = double(m23) * m31 - double(m21) * m33;
  const double C13 = double(m21) * m32 - double(m22) * m31;
  const double Det = m11 * C11 + m12 * C12 + m13 * C13;
  const double Bound = std::sqrt(double(m11) * m11 + double(m12) * m12 + double(m13) * m13) *
                       std::sqrt(double(m21) * m21 + double(m22) * m22 + double(m23) * m23) *
                       std::sqrt(double(m31) * m31 + double(m32) * m32 + double(m33) * m33);
  // The negated comparison also rejects a NaN determinant. For example, diag(2, 4, 1) has Det 8
  // and Bound 8, so it passes and inverts to diag(0.5, 0.25, 1).
  if (!(std::fabs(Det) > 1e-12 * Bound) || !std::isfinite(Det)) return Identity;
  const double F = 1.0 / Det;
  // Adjugate over determinant: each result row holds one column's cofactors, so the first row is
  // C11 followed by the cofactors of m21 and m31.
  return {float(C11 * F),
          float((double(m13) * m32 - double(m12) * m33) * F),
          float((double(m12) * m23 - double(m13) * m22) * F),
          float(C12 * F),
          float((double(m11) * m33 - double(m13) * m31) * F),
          float((double(m13) * m21 - double(m11) * m23) * F),
          float(C13 * F),
          float((double(m12) * m31 - double(m11) * m32) * F),
          float((double(m11) * m22 - double(m12) * m21) * F)};
}

TMatrix TMatrix::Transpose() const { return {m11, m21, m31, m12, m22, m32, m13, m23, m33}; }

}  // namespace vantrel
