// Geometric value records of the physics engine and the tests between them.
#include "lib/physics/rigid/geometry.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <limits>

#include "platform/fmx/mesh.h"

namespace vantrel {

namespace {

// Infinite bounds stand for a slab that puts no limit on the ray, so the running interval in the
// raycasts below starts open on both sides.
constexpr float Inf = std::numeric_limits<float>::infinity();

// Slab interval of one axis; false when the ray runs outside a slab it is parallel to.
bool SlabInterval(float AStart, float ADir, float AMin, float AMax, float& T0, float& T1) {
  // A direction component of exactly zero means the ray runs parallel to this slab. It either lies
  // between the two planes for every T, which gives the unbounded interval, or never enters the
  // slab, which rejects the whole box.
  if (ADir == 0.0f) {
    if (AStart < AMin || AStart > AMax) return false;
    T0 = -Inf;
    T1 = Inf;
    return true;
  }
  // These are the parameters at which the ray crosses the two planes. A negative direction
  // reverses them, so they are sorted. Example: start 0, direction -2 and slab 1..3 give A = -0.5
  // and B = -1.5, so T0 = -1.5 and T1 = -0.5.
  const float A = (AMin - AStart) / ADir, B = (AMax - AStart) / ADir;
  T0 = A < B ? A : B;
  T1 = A < B ? B : A;
  return true;
}

// Intervals that only touch are not separated, so shapes in contact count as overlapping: [0, 1]
// and [1, 2] pass. A zero axis projects both shapes to [0, 0], which never separates them, so
// degenerate cross-product axes in the tests below do no harm.
bool Separated(const TRigidInterval& A, const TRigidInterval& B) { return !(A.Max >= B.Min && B.Max >= A.Min); }

// A hit AT along the ray, with its point; the normal is the shape's.
void SetRayHit(TRigidRaycastResult& AResult, const TRigidRaycastData& ARay, float AT, const TRigidVec3& ANormal) {
  // The point is Start + Dir * T, so T is read in whatever units Dir was given in.
  AResult.T = AT;
  AResult.Hit = true;
  AResult.Point = ARay.Start + ARay.Dir * AT;
  AResult.Normal = ANormal;
}

}  // namespace

// ---- Free routines ----

bool RigidNearlyEqual(float A, float B) {
  // The tolerance is an absolute 1e-8 up to magnitude 1 and relative above it. For A = 1000 the
  // allowed difference is 1e-5; for A = 0.5 it stays 1e-8.
  return std::fabs(A - B) <= 1e-8f * RigidMaxOf(1.0f, RigidMaxOf(std::fabs(A), std::fabs(B)));
}

// Both candidates are perpendicular to A, since their dot products with A cancel term by term. The
// branch picks the one built from A's larger components, so B is not near zero before normalizing.
// C = A x B completes the basis and has unit length when A does.
void RigidOrthonormalBasis(const TRigidVec3& A, TRigidVec3& B, TRigidVec3& C) {
  if (std::fabs(A.X) >= 0.57735027f) B = {A.Y, -A.X, 0.0f};
  else B = {0.0f, A.Z, -A.Y};
  B = RigidVecNormalize(B);
  C = RigidVecCross(A, B);
}

TRigidInterval RigidTriangleInterval(const TRigidTriangle& T, const TRigidVec3& AAxis) {
  // The triangle's projection is the range spanned by its three corner projections.
  const float a = RigidVecDot(AAxis, T.A), b = RigidVecDot(AAxis, T.B), c = RigidVecDot(AAxis, T.C);
  return {RigidMinOf(a, RigidMinOf(b, c)), RigidMaxOf(a, RigidMaxOf(b, c))};
}

TRigidInterval RigidAABBInterval(const TRigidAABB& B, const TRigidVec3& AAxis) {
  // The extreme corners along the axis, without visiting all eight.
  const TRigidVec3 C = (B.Min + B.Max) * 0.5f, E = (B.Max - B.Min) * 0.5f;
  // The centre is projected, and the half-width R adds each half-extent weighted by the absolute
  // axis component. Example: box (0,0,0)..(2,4,6) on axis (1,0,0) gives Mid 1 and R 1, so the
  // interval is [0, 2].
  const float Mid = RigidVecDot(AAxis, C);
  const float R = std::fabs(AAxis.X) * E.X + std::fabs(AAxis.Y) * E.Y + std::fabs(AAxis.Z) * E.Z;
  return {Mid - R, Mid + R};
}

TRigidInterval RigidOBBInterval(const TRigidOBB& B, const TRigidVec3& AAxis) {
  // Size acts as the half-extent along each of the box's three orientation vectors here, since the
  // interval is the centre ± R.
  const float Mid = RigidVecDot(AAxis, B.Position);
  const float R = std::fabs(RigidVecDot(AAxis, B.Orientation.ex)) * B.Size.X +
                  std::fabs(RigidVecDot(AAxis, B.Orientation.ey)) * B.Size.Y +
                  std::fabs(RigidVecDot(AAxis, B.Orientation.ez)) * B.Size.Z;
  return {Mid - R, Mid + R};
}

bool RigidOverlapOnAxis(const TRigidAABB& A, const TRigidTriangle& T, const TRigidVec3& AAxis) {
  // Each overload reports whether the two shapes' projections on one axis overlap. The axis need
  // not have unit length, since both intervals scale alike.
  return !Separated(RigidAABBInterval(A, AAxis), RigidTriangleInterval(T, AAxis));
}
bool RigidOverlapOnAxis(const TRigidOBB& A, const TRigidTriangle& T, const TRigidVec3& AAxis) {
  return !Separated(RigidOBBInterval(A, AAxis), RigidTriangleInterval(T, AAxis));
}
bool RigidOverlapOnAxis(const TRigidOBB& A, const TRigidOBB& B, const TRigidVec3& AAxis) {
  return !Separated(RigidOBBInterval(A, AAxis), RigidOBBInterval(B, AAxis));
}
bool RigidOverlapOnAxis(const TRigidTriangle& A, const TRigidTriangle& B, const TRigidVec3& AAxis) {
  return !Separated(RigidTriangleInterval(A, AAxis), RigidTriangleInterval(B, AAxis));
}

// This is a separating-axis test with 15 candidates: the three face axes of each box, then the
// nine cross products of their axes. Any axis with disjoint projections proves the boxes apart and
// ends the test early.
bool RigidOBBOverlap(const TRigidOBB& A, const TRigidOBB& B) {
  const TRigidVec3* AAx[3] = {&A.Orientation.ex, &A.Orientation.ey, &A.Orientation.ez};
  const TRigidVec3* BAx[3] = {&B.Orientation.ex, &B.Orientation.ey, &B.Orientation.ez};
  for (int i = 0; i < 3; ++i)
    if (!RigidOverlapOnAxis(A, B, *AAx[i])) return false;
  for (int i = 0; i < 3; ++i)
    if (!RigidOverlapOnAxis(A, B, *BAx[i])) return false;
  // These are the edge-edge axes. A parallel pair of axes gives a zero cross product, which
  // projects both boxes to a point and so never rejects.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!RigidOverlapOnAxis(A, B, RigidVecCross(*AAx[i], *BAx[j]))) return false;
  return true;
}

// ---- TRigidAABB ----

TRigidAABB TRigidAABB::Combine(const TRigidAABB& B) const { return RigidAABBUnion(*this, B); }

// Encloses the box after rotation and translation. The centre is transformed, and each world
// half-extent sums the absolute rotation entries times the local half-extents, which gives the
// tightest axis-aligned box around the rotated one.
TRigidAABB TRigidAABB::TransformEnclosing(const TRigidVec3& APos, const TRigidMat3& ARot) const {
  const TRigidVec3 C = ARot * ((Min + Max) * 0.5f) + APos;
  const TRigidVec3 E = (Max - Min) * 0.5f;
  const TRigidVec3 R(std::fabs(ARot.ex.X) * E.X + std::fabs(ARot.ey.X) * E.Y + std::fabs(ARot.ez.X) * E.Z,
                     std::fabs(ARot.ex.Y) * E.X + std::fabs(ARot.ey.Y) * E.Y + std::fabs(ARot.ez.Y) * E.Z,
                     std::fabs(ARot.ex.Z) * E.X + std::fabs(ARot.ey.Z) * E.Y + std::fabs(ARot.ez.Z) * E.Z);
  return {C - R, C + R};
}

bool TRigidAABB::Contains(const TRigidVec3& P) const {
  // The test is closed: a point on a face counts as inside.
  return Min.X <= P.X && P.X <= Max.X && Min.Y <= P.Y && P.Y <= Max.Y && Min.Z <= P.Z && P.Z <= Max.Z;
}

bool TRigidAABB::Contains(const TRigidAABB& O) const {
  // True when O lies wholly within this box, faces included, so two equal boxes contain each
  // other.
  return O.Min.X >= Min.X && O.Min.Y >= Min.Y && O.Min.Z >= Min.Z && Max.X >= O.Max.X && Max.Y >= O.Max.Y &&
         Max.Z >= O.Max.Z;
}

float TRigidAABB::SurfaceArea() const {
  const TRigidVec3 D = Max - Min;
  // Example: a 1 x 2 x 3 box gives 2 * (2 + 3 + 6) = 22.
  return 2.0f * (D.X * D.Y + D.X * D.Z + D.Y * D.Z);
}

// Slab method: the per-axis parameter intervals are intersected. The result is in units of Dir,
// and the ray's length is not consulted, so callers compare it themselves. Example: box
// (0,0,0)..(1,1,1), start (-1,0.5,0.5) and direction (1,0,0): X gives [1, 2], Y and Z are parallel
// and inside, so the hit is at 1.
float TRigidAABB::Raycast(const TRigidRaycastData& ARay) const {
  float TMin = -Inf, TMax = Inf;
  for (int i = 0; i < 3; ++i) {
    float T0, T1;
    if (!SlabInterval(ARay.Start[i], ARay.Dir[i], Min[i], Max[i], T0, T1)) return -1.0f;
    TMin = RigidMaxOf(TMin, T0);
    TMax = RigidMinOf(TMax, T1);
  }
  // Either the box lies wholly behind the start (its exit is before 0) or the slab intervals share
  // no point. In both cases -1 marks a miss.
  if (TMax < 0.0f || TMax < TMin) return -1.0f;
  // A start inside the box makes the entry negative, so the exit is reported instead.
  return TMin < 0.0f ? TMax : TMin;
}

// ---- TRigidOBB ----

bool TRigidOBB::Contains(const TRigidVec3& P) const {
  // D is the point relative to the centre. Its coordinate along each row must lie within ±Size on
  // every axis, faces included.
  const TRigidVec3 D = P - Position;
  for (int i = 0; i < 3; ++i) {
    const float V = RigidVecDot(D, Orientation.GetRow(i));
    if (V < -Size[i] || V > Size[i]) return false;
  }
  return true;
}

std::array<TRigidVec3, 8> TRigidOBB::GetCorners() const {
  // These are the half-size vectors along the box axes, and each corner is the centre plus or
  // minus each of them. Corner index by the signs of (U0, U1, U2): 0 +++, 1 -++, 2 +-+, 3 ++-, 4
  // ---, 5 +--, 6 -+-, 7 --+.
  const TRigidVec3 U0 = Orientation.ex * Size.X, U1 = Orientation.ey * Size.Y, U2 = Orientation.ez * Size.Z;
  const TRigidVec3& C = Position;
  return {C + U0 + U1 + U2, C - U0 + U1 + U2, C + U0 - U1 + U2, C + U0 + U1 - U2,
          C - U0 - U1 - U2, C + U0 - U1 - U2, C - U0 + U1 - U2, C - U0 - U1 + U2};
}

std::array<TRigidEdge, 12> TRigidOBB::GetEdges() const {
  // The two corners of each pair differ in exactly one sign, so each pair is a box edge. Four
  // edges run along each axis.
  static constexpr int Pairs[12][2] = {{4, 5}, {5, 3}, {3, 6}, {6, 4}, {7, 2}, {2, 0},
                                       {0, 1}, {1, 7}, {2, 5}, {7, 4}, {0, 3}, {1, 6}};
  const auto V = GetCorners();
  std::array<TRigidEdge, 12> R;
  for (int i = 0; i < 12; ++i) R[i] = {V[Pairs[i][0]], V[Pairs[i][1]]};
  return R;
}

std::array<TRigidPlaneVec, 6> TRigidOBB::GetPlanes() const {
  // The three corners of each triple share one sign, so each triple spans one face. For example,
  // corners 5, 4 and 3 all have U2 negative.
  static constexpr int Tris[6][3] = {{5, 4, 3}, {0, 1, 2}, {6, 4, 1}, {0, 2, 5}, {2, 4, 5}, {3, 1, 0}};
  const auto V = GetCorners();
  std::array<TRigidPlaneVec, 6> R;
  for (int i = 0; i < 6; ++i) R[i] = TRigidTriangle{V[Tris[i][0]], V[Tris[i][1]], V[Tris[i][2]]}.ToPlane().ToRigidPlaneVec();
  return R;
}

TRigidAABB TRigidOBB::GetAABB() const {
  // The box starts inverted at the largest magnitude, so the first corner sets both bounds.
  TRigidAABB R{{RigidMaxSingle, RigidMaxSingle, RigidMaxSingle}, {-RigidMaxSingle, -RigidMaxSingle, -RigidMaxSingle}};
  for (const auto& P : GetCorners()) {
    R.Min = RigidVecMin(R.Min, P);
    R.Max = RigidVecMax(R.Max, P);
  }
  return R;
}

TRigidVec3 TRigidOBB::ClosestPoint(const TRigidVec3& P) const {
  // Clamping each local coordinate to ±Size moves the point onto or into the box. A point already
  // inside comes back unchanged.
  const TRigidVec3 D = P - Position;
  TRigidVec3 R = Position;
  for (int i = 0; i < 3; ++i) {
    const TRigidVec3& Ax = Orientation.GetRow(i);
    R += Ax * RigidClampTo(-Size[i], Size[i], RigidVecDot(D, Ax));
  }
  return R;
}

// This is the slab method in the box's frame. E is the centre's offset from the start along an
// axis and F is the direction's component on that axis, so the slab is crossed at (E ± Size) / F.
float TRigidOBB::Raycast(const TRigidRaycastData& ARay, PRigidRaycastResult AResult) const {
  if (AResult) *AResult = {};
  const TRigidVec3 P = Position - ARay.Start;
  float TMin = -Inf, TMax = Inf;
  for (int i = 0; i < 3; ++i) {
    const TRigidVec3& Ax = Orientation.GetRow(i);
    float F = RigidVecDot(Ax, ARay.Dir);
    const float E = RigidVecDot(Ax, P);
    // The direction is nearly parallel to this axis. The start must then lie within the slab (its
    // local coordinate is -E), or the ray misses. Inside, F is replaced by a small value so that
    // the division gives large but finite bounds.
    if (RigidNearlyEqual(F, 0.0f)) {
      if (-E - Size[i] > 0.0f || -E + Size[i] < 0.0f) return -1.0f;
      F = 1e-5f;
    }
    const float T1 = (E + Size[i]) / F, T2 = (E - Size[i]) / F;
    TMin = RigidMaxOf(TMin, RigidMinOf(T1, T2));
    TMax = RigidMinOf(TMax, RigidMaxOf(T1, T2));
  }
  // The miss rule and the handling of a start inside the box match the axis-aligned raycast.
  if (TMax < 0.0f || TMax < TMin) return -1.0f;
  const float T = TMin < 0.0f ? TMax : TMin;
  // The reported normal points from the box centre to the hit point, not along the face that was
  // struck.
  if (AResult) SetRayHit(*AResult, ARay, T, RigidVecNormalize(ARay.Start + ARay.Dir * T - Position));
  return T;
}

// ---- TRigidSphere ----

bool TRigidSphere::Intersects(const TRigidPlane& APlane, TRigidVec3& C) const {
  // Touching counts as no intersection because the comparison is strict. C always receives the
  // nearest plane point for the caller.
  C = APlane.ClosestPoint(Position);
  return RigidVecLengthSq(Position - C) < Radius * Radius;
}

bool TRigidSphere::Intersects(const TRigidOBB& ABox, TRigidVec3& C) const {
  // The same holds for the box. A centre inside the box is its own closest point at distance zero,
  // so it intersects for any positive radius.
  C = ABox.ClosestPoint(Position);
  return RigidVecLengthSq(Position - C) < Radius * Radius;
}

// ---- TRigidLine ----

TRigidVec3 TRigidLine::ClosestPoint(const TRigidVec3& P) const {
  // Projects P onto the segment and clamps the parameter to 0..1; a zero-length segment returns
  // Start. Example: segment (0,0,0)..(2,0,0) and P (3,1,0) give T 1.5, clamped to 1, so the result
  // is (2,0,0).
  const TRigidVec3 AB = Stop - Start;
  const float L = RigidVecDot(AB, AB);
  if (L <= 0.0f) return Start;
  const float T = RigidClampTo(0.0f, 1.0f, RigidVecDot(P - Start, AB) / L);
  return Start + AB * T;
}

// Returns a vector, not a point: the vector from the other segment's closest point to this
// segment's closest point. With P = Start + u * sc and Q = ALine.Start + v * tc, P - Q = w + u *
// sc - v * tc. Each parameter is kept as a numerator over a denominator, so clamping can change
// either part.
TRigidVec3 TRigidLine::ClosestPoint(const TRigidLine& ALine) const {
  const TRigidVec3 u = Stop - Start, v = ALine.Stop - ALine.Start, w = Start - ALine.Start;
  const float a = RigidVecDot(u, u), b = RigidVecDot(u, v), c = RigidVecDot(v, v), d = RigidVecDot(u, w),
              e = RigidVecDot(v, w);
  const float D = a * c - b * b;
  float sN, sD = D, tN, tD = D;
  // The segments are parallel or nearly so: s is fixed at 0 and t is taken for Start alone.
  if (D < 1e-8f) {
    sN = 0.0f;
    sD = 1.0f;
    tN = e;
    tD = c;
  } else {
    sN = b * e - c * d;
    tN = a * e - b * d;
    // s fell outside 0..1. It is fixed to the nearer end, and t is recomputed for that end point.
    if (sN < 0.0f) {
      sN = 0.0f;
      tN = e;
      tD = c;
    } else if (sN > sD) {
      sN = sD;
      tN = e + b;
      tD = c;
    }
  }
  // t was clamped in turn, so s is recomputed for the clamped end of the other segment and clamped
  // to 0..1.
  if (tN < 0.0f) {
    tN = 0.0f;
    if (-d < 0.0f) sN = 0.0f;
    else if (-d > a) sN = sD;
    else {
      sN = -d;
      sD = a;
    }
  } else if (tN > tD) {
    tN = tD;
    const float g = -d + b;
    if (g < 0.0f) sN = 0.0f;
    else if (g > a) sN = sD;
    else {
      sN = g;
      sD = a;
    }
  }
  // Zero-length segments leave a zero denominator: their parameter is 0.
  const float sc = (std::fabs(sN) < 1e-8f || sD == 0.0f) ? 0.0f : sN / sD;
  const float tc = (std::fabs(tN) < 1e-8f || tD == 0.0f) ? 0.0f : tN / tD;
  return w + u * sc - v * tc;
}

// The setup matches the method above, but outside the parallel case the parameters are not
// clamped. The result is then the distance between the two infinite lines through the segments.
float TRigidLine::GetDistance(const TRigidLine& ALine) const {
  const TRigidVec3 u = Stop - Start, v = ALine.Stop - ALine.Start, w = Start - ALine.Start;
  const float a = RigidVecDot(u, u), b = RigidVecDot(u, v), c = RigidVecDot(v, v), d = RigidVecDot(u, w),
              e = RigidVecDot(v, w);
  const float D = a * c - b * b;
  float sc, tc;
  if (D < 1e-8f) {
    sc = 0.0f;
    if (c < b) tc = b != 0.0f ? d / b : 0.0f;
    else tc = c != 0.0f ? e / c : 0.0f;
  } else {
    sc = (b * e - c * d) / D;
    tc = (a * e - b * d) / D;
  }
  return RigidVecLength(w + u * sc - v * tc);
}

bool TRigidLine::SphereLinetest(const TRigidVec3& APos, float ARadius) const {
  // The test is inclusive: a sphere that just touches the segment passes.
  return RigidVecLengthSq(APos - ClosestPoint(APos)) <= ARadius * ARadius;
}

TRigidRaycastData TRigidLine::AsRay() const {
  TRigidRaycastData R;
  // The ray gets a unit direction and the segment's length, so raycast parameters below are
  // distances along the segment.
  R.Set(Start, RigidVecNormalize(Stop - Start), Length());
  return R;
}

bool TRigidLine::AABBLinetest(const TRigidAABB& ABox) const {
  // The squared hit distance is compared with the squared length, so a hit beyond Stop fails.
  // Example: with length 5, a hit at 3 gives 9 <= 25 and passes, while a hit at 6 gives 36 and
  // fails.
  const float T = ABox.Raycast(AsRay());
  return T >= 0.0f && T * T <= LengthSq();
}

bool TRigidLine::OBBLinetest(const TRigidOBB& ABox, PRigidRaycastResult AResult) const {
  const float T = ABox.Raycast(AsRay(), AResult);
  return T >= 0.0f && T * T <= LengthSq();
}

bool TRigidLine::TriangleLinetest(const TRigidTriangle& ATri) const {
  const float T = ATri.Raycast(AsRay());
  return T >= 0.0f && T * T <= LengthSq();
}

bool TRigidLine::TriangleLinetest(const TRigidTriangle& ATri, TRigidVec3& APoint, TRigidVec3& ANormal,
                                  float& ADistance) const {
  // Unlike the overload above, this one does not check the hit distance against the segment's
  // length. On a miss the outputs come from the cleared result record.
  TRigidRaycastResult R;
  const bool Hit = ATri.Raycast(AsRay(), &R);
  APoint = R.Point;
  ANormal = R.Normal;
  ADistance = R.T;
  return Hit;
}

// ---- TRigidPlane ----

TRigidPlane TRigidPlane::Create(const TRigidVec3& A, const TRigidVec3& B, const TRigidVec3& C) {
  return TRigidTriangle{A, B, C}.ToPlane();
}

bool TRigidPlane::IntersectsWith(const TRigidOBB& ABox) const {
  // This is the box's half-width projected onto the normal. The plane cuts the box when the
  // centre's signed distance lies within it, touching included.
  float R = 0.0f;
  for (int i = 0; i < 3; ++i) R += ABox.Size[i] * std::fabs(RigidVecDot(Normal, ABox.Orientation.GetRow(i)));
  return std::fabs(RigidVecDot(Normal, ABox.Position) - Distance) <= R;
}

bool TRigidPlane::IntersectsWith(const TRigidPlane& APlane, float& ALen) const {
  // ALen is the squared length of the normals' cross product. It is near zero only when the planes
  // are parallel.
  ALen = RigidVecLengthSq(RigidVecCross(Normal, APlane.Normal));
  return std::fabs(ALen) > 1e-8f;
}

float TRigidPlane::Raycast(const TRigidRaycastData& ARay) const {
  // The test is one-sided: a ray running along the normal or parallel to the plane (ND >= 0)
  // misses, so only rays coming from the normal's side hit. T solves Normal·X = Distance. Example:
  // normal (0,1,0), Distance 0, start (0,5,0) and direction (0,-1,0) give ND -1 and T 5.
  const float ND = RigidVecDot(ARay.Dir, Normal);
  if (ND >= 0.0f) return -1.0f;
  const float T = (Distance - RigidVecDot(ARay.Start, Normal)) / ND;
  return T >= 0.0f ? T : -1.0f;
}

bool TRigidPlane::Raycast(const TRigidRaycastData& ARay, PRigidRaycastResult AResult) const {
  // The result is cleared first, so a miss leaves an empty record.
  if (AResult) *AResult = {};
  const float T = Raycast(ARay);
  if (T < 0.0f) return false;
  if (AResult) SetRayHit(*AResult, ARay, T, RigidVecNormalize(Normal));
  return true;
}

// ---- TRigidTriangle ----

TRigidPlane TRigidTriangle::ToPlane() const {
  const TRigidVec3 N = Normal();
  // This is the plane through A: every point X on it satisfies N·X = N·A.
  return {N, RigidVecDot(N, A)};
}

// Indices 0, 1 and 2 give the edges A→B, B→C and C→A; any other index gives a default line.
// AInverse swaps the ends.
TRigidLine TRigidTriangle::GetLine(int AIndex, bool AInverse) const {
  TRigidLine L;
  switch (AIndex) {
    case 0: L = {A, B}; break;
    case 1: L = {B, C}; break;
    case 2: L = {C, A}; break;
    default: return {};
  }
  if (AInverse) std::swap(L.Start, L.Stop);
  return L;
}

bool TRigidTriangle::Contains(const TRigidVec3& P) const {
  // P is assumed to lie in the triangle's plane. The normals of the sub-triangles PBC, PCA and PAB
  // must not point against each other. A point on an edge gives a zero normal there, which is not
  // negative, so edges count as inside.
  const TRigidVec3 a = A - P, b = B - P, c = C - P;
  const TRigidVec3 u = RigidVecCross(b, c), v = RigidVecCross(c, a), w = RigidVecCross(a, b);
  return !(RigidVecDot(u, v) < 0.0f || RigidVecDot(u, w) < 0.0f);
}

// For each corner, v is the edge leaving that corner with its component along the opposite edge
// removed, so v is perpendicular to that edge. The weight is 1 at the corner and 0 anywhere on the
// opposite edge's line. Example: P = A gives a = 1, and P = B gives a = 0.
TRigidVec3 TRigidTriangle::Barycentric(const TRigidVec3& P) const {
  const TRigidVec3 ab = B - A, ac = C - A, bc = C - B, cb = B - C, ca = A - C;
  TRigidVec3 v = ab - RigidVecProject(ab, cb);
  const float a = 1.0f - RigidVecDot(v, P - A) / RigidVecDot(v, ab);
  v = bc - RigidVecProject(bc, ac);
  const float b = 1.0f - RigidVecDot(v, P - B) / RigidVecDot(v, bc);
  v = ca - RigidVecProject(ca, ab);
  const float c = 1.0f - RigidVecDot(v, P - C) / RigidVecDot(v, ca);
  return {a, b, c};
}

TRigidVec3 TRigidTriangle::ClosestPoint(const TRigidVec3& P) const {
  // P is projected onto the plane. If the triangle has a non-zero normal and the projection lies
  // inside it, that projection is the answer.
  const TRigidVec3 Q = ToPlane().ClosestPoint(P);
  if (RigidVecLengthSq(Normal()) > 0.0f && Contains(Q)) return Q;
  // Otherwise the nearest point lies on an edge. The closest of the three edge points wins, and
  // A→B is kept on ties.
  TRigidVec3 Best = TRigidLine{A, B}.ClosestPoint(P);
  float BestD = RigidVecLengthSq(P - Best);
  for (const TRigidLine& L : {TRigidLine{B, C}, TRigidLine{C, A}}) {
    const TRigidVec3 Q2 = L.ClosestPoint(P);
    const float D = RigidVecLengthSq(P - Q2);
    if (D < BestD) {
      BestD = D;
      Best = Q2;
    }
  }
  return Best;
}

TRigidVec3 TRigidTriangle::ClosestPoint2(const TRigidVec3& P) const {
  // This is a closed form by regions. s and t weight edges AB and AC and are first scaled by det.
  // The signs of s, t and s + t - det pick which of the seven regions around the triangle P
  // projects into.
  const TRigidVec3 e0 = B - A, e1 = C - A, w0 = A - P;
  const float a = RigidVecDot(e0, e0), b = RigidVecDot(e0, e1), c = RigidVecDot(e1, e1), d = RigidVecDot(e0, w0),
              e = RigidVecDot(e1, w0);
  const float det = a * c - b * b;
  // A degenerate triangle (zero area) has no interior: its nearest point lies on an edge.
  if (!(det > 1e-12f * RigidMaxOf(1.0f, a * c))) return ClosestPoint(P);
  float s = b * e - c * d, t = b * d - a * e;
  auto Clamp = [](float V) { return RigidClampValue(V, 0.0f, 1.0f); };
  // a - 2b + c equals the squared length of edge BC, which is the denominator along that edge.
  const float Den = a - 2 * b + c;
  // s + t < det puts the projection on A's side of edge BC. s < 0 or t < 0 puts it past edge AC or
  // AB, and both negative is the region beyond corner A.
  if (s + t < det) {
    if (s < 0.0f && t < 0.0f) {
      if (d < 0.0f) {
        s = Clamp(-d / a);
        t = 0.0f;
      } else {
        s = 0.0f;
        t = Clamp(-e / c);
      }
    } else if (s < 0.0f) {
      s = 0.0f;
      t = Clamp(-e / c);
    } else if (t < 0.0f) {
      s = Clamp(-d / a);
      t = 0.0f;
    } else {
      // The point is inside the triangle: dividing by det undoes the scaling and gives the true
      // weights.
      s /= det;
      t /= det;
    }
  } else {
    // s + t >= det puts the point past edge BC. Clamping along BC keeps s + t = 1 unless the point
    // falls past an end of BC, where AC or AB takes over.
    if (s < 0.0f) {
      const float t0 = b + d, t1 = c + e;
      if (t1 > t0) {
        s = Clamp((t1 - t0) / Den);
        t = 1.0f - s;
      } else {
        s = 0.0f;
        t = Clamp(-e / c);
      }
    } else if (t < 0.0f) {
      if (a + d > b + e) {
        s = Clamp((c + e - b - d) / Den);
        t = 1.0f - s;
      } else {
        s = Clamp(-e / c);
        t = 0.0f;
      }
    } else {
      s = Clamp((c + e - b - d) / Den);
      t = 1.0f - s;
    }
  }
  return A + e0 * s + e1 * t;
}

// Separating-axis test with 13 axes: the three world axes (the box's faces), the triangle normal,
// and the nine cross products of world axes with triangle edges.
bool TRigidTriangle::IntersectsWith(const TRigidAABB& ABox) const {
  const TRigidVec3 f0 = B - A, f1 = C - B, f2 = A - C;
  static const TRigidVec3 U[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& Ax : U)
    if (!RigidOverlapOnAxis(ABox, *this, Ax)) return false;
  if (!RigidOverlapOnAxis(ABox, *this, RigidVecCross(f0, f1))) return false;
  for (const auto& Ax : U)
    for (const TRigidVec3* F : {&f0, &f1, &f2})
      if (!RigidOverlapOnAxis(ABox, *this, RigidVecCross(Ax, *F))) return false;
  return true;
}

bool TRigidTriangle::IntersectsWith(const TRigidOBB& ABox) const {
  // Uses the same 13 axes, but with the box's own orientation vectors in place of the world axes.
  const TRigidVec3 f0 = B - A, f1 = C - B, f2 = A - C;
  const TRigidVec3* U[3] = {&ABox.Orientation.ex, &ABox.Orientation.ey, &ABox.Orientation.ez};
  for (const auto* Ax : U)
    if (!RigidOverlapOnAxis(ABox, *this, *Ax)) return false;
  if (!RigidOverlapOnAxis(ABox, *this, RigidVecCross(f0, f1))) return false;
  for (const auto* Ax : U)
    for (const TRigidVec3* F : {&f0, &f1, &f2})
      if (!RigidOverlapOnAxis(ABox, *this, RigidVecCross(*Ax, *F))) return false;
  return true;
}

// Eleven axes: both normals and the nine edge-edge cross products. Parallel edges give zero axes,
// which never separate.
bool TRigidTriangle::IntersectsWith(const TRigidTriangle& T) const {
  const TRigidVec3 f0 = B - A, f1 = C - B, f2 = A - C;
  const TRigidVec3 g0 = T.B - T.A, g1 = T.C - T.B, g2 = T.A - T.C;
  if (!RigidOverlapOnAxis(*this, T, RigidVecCross(f0, f1))) return false;
  if (!RigidOverlapOnAxis(*this, T, RigidVecCross(g0, g1))) return false;
  for (const TRigidVec3* G : {&g0, &g1, &g2})
    for (const TRigidVec3* F : {&f0, &f1, &f2})
      if (!RigidOverlapOnAxis(*this, T, RigidVecCross(*G, *F))) return false;
  return true;
}

TRigidVec3 TRigidTriangle::SatCrossEdge(const TRigidVec3& A, const TRigidVec3& B, const TRigidVec3& C,
                                        const TRigidVec3& D) {
  // This is the cross product of the two edge directions. When the edges are parallel it is near
  // zero, and the fallback axis AB x (AB x (C - A)) is used instead. That axis lies in the plane
  // through AB and C, perpendicular to AB. A zero vector comes back when C is also on AB's line.
  const TRigidVec3 AB = A - B;
  TRigidVec3 R = RigidVecCross(AB, C - D);
  if (!RigidNearlyEqual(RigidVecLengthSq(R), 0.0f)) return R;
  const TRigidVec3 N = RigidVecCross(AB, C - A);
  R = RigidVecCross(AB, N);
  if (!RigidNearlyEqual(RigidVecLengthSq(R), 0.0f)) return R;
  return {};
}

bool TRigidTriangle::IntersectsWithRobust(const TRigidTriangle& T) const {
  TRigidVec3 Axes[11];
  // The first two axes are the triangles' normals, each the cross product of two of its edges. The
  // other nine pair each edge of T with each edge of this triangle.
  Axes[0] = SatCrossEdge(A, B, B, C);
  Axes[1] = SatCrossEdge(T.A, T.B, T.B, T.C);
  const TRigidVec3 E1[3][2] = {{T.A, T.B}, {T.B, T.C}, {T.C, T.A}};
  const TRigidVec3 E2[3][2] = {{A, B}, {B, C}, {C, A}};
  int K = 2;
  for (const auto& O : E1)
    for (const auto& S : E2) Axes[K++] = SatCrossEdge(O[0], O[1], S[0], S[1]);
  for (const auto& Ax : Axes) {
    // Zero axes are skipped; they could not separate the triangles anyway.
    if (RigidNearlyEqual(RigidVecLengthSq(Ax), 0.0f)) continue;
    if (!RigidOverlapOnAxis(*this, T, Ax)) return false;
  }
  return true;
}

bool TRigidTriangle::IntersectsWith(const TRigidSphere& S) const {
  // The sphere is rejected when its centre's signed offset along N exceeds the radius on either
  // side. The centre is then dropped onto the plane.
  const TRigidVec3 N = Normal();
  const float Dist = RigidVecDot(S.Position - A, N);
  if (Dist < -S.Radius || Dist > S.Radius) return false;
  const TRigidVec3 P = S.Position - N * Dist;
  // P must lie on the same side of all three edges, judged against N. A zero normal rules out the
  // face test.
  const bool Inside = RigidVecDot(RigidVecCross(P - A, B - A), N) <= 0.0f &&
                      RigidVecDot(RigidVecCross(P - B, C - B), N) <= 0.0f &&
                      RigidVecDot(RigidVecCross(P - C, A - C), N) <= 0.0f;
  if (Inside && RigidVecLengthSq(N) > 0.0f) return true;
  // Otherwise the sphere must reach an edge. The comparison is strict, so touching does not count.
  const float R2 = S.Radius * S.Radius;
  for (int i = 0; i < 3; ++i)
    if (R2 > RigidVecLengthSq(S.Position - GetLine(i).ClosestPoint(S.Position))) return true;
  return false;
}

float TRigidTriangle::Raycast(const TRigidRaycastData& ARay) const {
  // The ray hits the triangle's plane first, so this test shares the plane test's one-sidedness.
  // The hit point must then have all three barycentric weights within 0..1.
  const float T = ToPlane().Raycast(ARay);
  if (T < 0.0f) return T;
  const TRigidVec3 W = Barycentric(ARay.Start + ARay.Dir * T);
  for (int i = 0; i < 3; ++i)
    if (!(W[i] >= 0.0f && W[i] <= 1.0f)) return -1.0f;
  return T;
}

bool TRigidTriangle::Raycast(const TRigidRaycastData& ARay, PRigidRaycastResult AResult) const {
  if (AResult) *AResult = {};
  const float T = Raycast(ARay);
  if (T < 0.0f) return false;
  if (AResult) SetRayHit(*AResult, ARay, T, Normal());
  return true;
}

// Only the box's edge directions are tried as separating axes; each direction appears four times.
bool TRigidTriangle::Raycast(const TRigidOBB& ABox, std::vector<TRigidRaycastResult>& AResult) const {
  if (AResult.empty()) AResult.resize(1);
  else AResult.resize(1);
  for (const TRigidEdge& E : ABox.GetEdges())
    if (!RigidOverlapOnAxis(ABox, *this, E.Stop - E.Start)) return false;
  // The box corner nearest the triangle, found with ClosestPoint2, supplies the reported distance
  // and point, together with the triangle normal.
  float Best = RigidMaxSingle;
  TRigidVec3 BestPoint;
  for (const TRigidVec3& V : ABox.GetCorners()) {
    const TRigidVec3 P = ClosestPoint2(V);
    const float D = RigidVecLength(P - V);
    if (D < Best) {
      Best = D;
      BestPoint = P;
    }
  }
  AResult[0] = {Best, Normal(), true, BestPoint};
  return true;
}

// Each edge of ATriangle is cast as a ray from its start along the full edge vector. Because the
// plane test is one-sided, a miss is retried from the other end. An edge counts only when the hit
// value does not exceed the edge's length, and each counting edge adds one record.
bool TRigidTriangle::Raycast(const TRigidTriangle& ATriangle, std::vector<TRigidRaycastResult>& AResult) const {
  AResult.clear();
  for (int i = 0; i < 3; ++i) {
    const TRigidLine L = ATriangle.GetLine(i, false);
    const float Len = L.Length();
    TRigidRaycastResult R;
    TRigidRaycastData Ray;
    Ray.Set(L.Start, L.Stop - L.Start, 1.0f);
    bool Counts = Raycast(Ray, &R) && Len >= R.T;
    if (!Counts) {
      Ray.Set(L.Stop, L.Start - L.Stop, 1.0f);
      Counts = Raycast(Ray, &R) && Len >= R.T;
    }
    if (Counts) AResult.push_back(R);
  }
  return !AResult.empty();
}

std::unique_ptr<TMeshData> TRigidOBB::ToMeshData() const {
  // Each face's corners in GetCorners order, going round it; the face's triangles are
  // wound so that (B - A) x (C - A) looks out of the box, whichever way its axes turn.
  static constexpr int Faces[6][4] = {{0, 2, 5, 3}, {1, 6, 4, 7}, {0, 3, 6, 1}, {2, 7, 4, 5}, {0, 1, 7, 2}, {3, 5, 4, 6}};
  const auto Corners = GetCorners();
  auto R = std::make_unique<TMeshData>();
  // Eight shared vertices and 36 indices: six faces, two triangles each, three indices per
  // triangle.
  R->VertexBuffer().SetLength(8);
  for (int i = 0; i < 8; ++i) R->VertexBuffer().SetVertices(i, RigidVecToPoint(Corners[i]));
  R->IndexBuffer().SetLength(36);
  int k = 0;
  for (const auto& F : Faces) {
    // Out runs from the box centre to the face centre, which is the midpoint of the face diagonal
    // F[0]..F[2]. The face is flipped when its first triangle's normal points against Out.
    const TRigidVec3 Out = (Corners[F[0]] + Corners[F[2]]) * 0.5f - Position;
    const bool Flip = RigidVecDot(RigidVecCross(Corners[F[1]] - Corners[F[0]], Corners[F[2]] - Corners[F[0]]), Out) < 0;
    // The face's triangles are (0,1,2) and (0,2,3). A flip maps j to (4 - j) % 4, that is 0→0,
    // 1→3, 2→2 and 3→1, which gives (0,3,2) and (0,2,1) with the opposite winding.
    for (const int j : {0, 1, 2, 0, 2, 3}) R->IndexBuffer().SetIndices(k++, uint32_t(F[Flip ? (4 - j) % 4 : j]));
  }
  return R;
}

// ---- Mesh and octree ----

uint64_t RigidNewMeshGeneration() {
  // The counter is atomic, so concurrent callers get distinct values; the first call returns 1.
  static std::atomic<uint64_t> Last{0};
  return ++Last;
}

TRigidMesh::TRigidMesh(const TRigidMeshData& AData, const TMatrix3D& ALocal) {
  // Fewer than three indices leave the mesh empty. Trailing indices that do not make a whole
  // triangle are dropped; for example, 7 indices give 2 triangles.
  if (AData.Indices.size() <= 2) return;
  NumTriangles = static_cast<int32_t>(AData.Indices.size() / 3);
  Triangles.resize(NumTriangles);
  const int32_t VertexCount = static_cast<int32_t>(AData.Vertices.size());
  for (int32_t i = 0; i < NumTriangles; ++i)
    for (int j = 0; j < 3; ++j) {
      const int32_t Index = AData.Indices[3 * i + j];
      // An index outside the vertex buffer is corrupt input: the corner collapses to the origin.
      const TRigidVec3 V = Index >= 0 && Index < VertexCount ? AData.Vertices[Index] : TRigidVec3();
      // Each corner is transformed by ALocal, and corner j is stored at 2 - j. This reverses each
      // triangle's corner order relative to the index buffer.
      Triangles[i].Point(2 - j) = RigidTransformByMatrix(V, ALocal);
    }
}

TRigidMeshData TRigidMesh::ToMeshData() const {
  TRigidMeshData R;
  // Vertices are not shared: three per triangle, in order. The index list is simply 0, 1, 2, ...,
  // so triangle i uses vertices 3i to 3i+2.
  R.Vertices.reserve(3 * NumTriangles);
  for (const auto& T : Triangles) {
    R.Vertices.push_back(T.A);
    R.Vertices.push_back(T.B);
    R.Vertices.push_back(T.C);
  }
  R.Indices.resize(R.Vertices.size());
  for (size_t i = 0; i < R.Indices.size(); ++i) R.Indices[i] = static_cast<int32_t>(i);
  return R;
}

bool TRigidTriangle::IsFinite() const {
  // Checks all nine coordinates of the three corners.
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(Values(i))) return false;
  return true;
}

void RigidAccelerateMesh(TRigidMesh* AMesh) {
  // Does nothing when the mesh is null, already has an accelerator or has no triangles.
  if (!AMesh || AMesh->Accelerator || AMesh->Triangles.empty()) return;
  // A triangle with a corner that is no finite number is left out: it has no place, and
  // bounds grown to infinity would leave the octree no centre to split at.
  auto Root = std::make_unique<TRigidBVHNode>();
  TRigidVec3 Min, Max;
  for (int32_t i = 0; i < AMesh->NumTriangles; ++i) {
    const TRigidTriangle& T = AMesh->Triangles[i];
    if (!T.IsFinite()) continue;
    // The first finite triangle seeds the bounds, so no sentinel values are needed.
    if (Root->Triangles.empty()) Min = Max = T.A;
    for (int j = 0; j < 3; ++j) {
      Min = RigidVecMin(Min, T.Point(j));
      Max = RigidVecMax(Max, T.Point(j));
    }
    Root->Triangles.push_back(i);
  }
  // With no finite triangle there is nothing to bound, and the mesh stays without an accelerator.
  if (Root->Triangles.empty()) return;
  Root->Bounds = TRigidAABB::FromMinMax(Min, Max);
  Root->NumTriangles = static_cast<int32_t>(Root->Triangles.size());
  // A depth of 6 splits at five levels (depths 6 down to 2, since depth 1 returns), giving up to
  // 8^5 = 32768 leaf octants.
  RigidSplitBVHNode(*Root, *AMesh, 6);
  AMesh->Accelerator = std::move(Root);
}

void RigidSplitBVHNode(TRigidBVHNode& ANode, const TRigidMesh& AMesh, int ADepth) {
  if (ADepth <= 1) return;
  // Octant k lies on the upper side of the centre along X for odd k, along Y for k < 4 and
  // along Z for k = 2, 3, 6, 7.
  auto UpperOf = [](int k, int a) {
    // Example: k = 5 is odd, so it is upper on X; it is not below 4, so it is lower on Y; and it
    // is not among 2, 3, 6 and 7, so it is lower on Z.
    return a == 0 ? (k & 1) != 0 : (a == 1 ? k < 4 : (k == 2 || k == 3 || k == 6 || k == 7));
  };
  // Children are created only once, and only for a node that has triangles to hand down.
  if (ANode.Children.empty() && ANode.NumTriangles > 0) {
    ANode.Children.resize(8);
    const TRigidVec3 C = ANode.Bounds.GetPosition();
    // The octants take the node's own faces on the outside, so that together they cover it
    // exactly: a centre plus half the size can fall short of the face by a rounding step,
    // which would drop the triangles lying on it (a flat valley floor of a terrain).
    for (int k = 0; k < 8; ++k) {
      TRigidAABB& B = ANode.Children[k].Bounds;
      for (int a = 0; a < 3; ++a) {
        const bool Up = UpperOf(k, a);
        B.Min[a] = Up ? C[a] : ANode.Bounds.Min[a];
        B.Max[a] = Up ? ANode.Bounds.Max[a] : C[a];
      }
    }
  }
  if (ANode.Children.empty() || ANode.NumTriangles <= 0) return;
  // On an axis where the node has no extent (a flat ground mesh), both halves are the
  // same box: only the lower one takes the triangles, instead of every level doubling them.
  const TRigidVec3 Size = ANode.Bounds.GetSize();
  for (int k = 0; k < 8; ++k) {
    TRigidBVHNode& Child = ANode.Children[k];
    const bool Upper[3] = {UpperOf(k, 0), UpperOf(k, 1), UpperOf(k, 2)};
    bool Twin = false;
    // An octant is a twin when it takes the upper half on an axis along which the node has zero
    // size.
    for (int a = 0; a < 3; ++a) Twin = Twin || (Size[a] == 0.0f && Upper[a]);
    if (Twin) continue;
    // A triangle lying in a face of the octant touches it; the separating-axis test decides
    // that by projections that differ in their last bits, so the octant is widened by a
    // hair (a triangle on a boundary belongs to both sides anyway).
    const TRigidVec3 Slack = RigidVecMax(Child.Bounds.GetSize(), RigidVecAbs(Child.Bounds.Max)) * 1e-5f;
    const TRigidAABB Test{Child.Bounds.Min - Slack, Child.Bounds.Max + Slack};
    for (int32_t Index : ANode.Triangles)
      if (AMesh.Triangles[Index].IntersectsWith(Test)) Child.Triangles.push_back(Index);
    Child.Triangles.shrink_to_fit();
    Child.NumTriangles = static_cast<int32_t>(Child.Triangles.size());
  }
  // After this only leaves keep triangle lists. A triangle that touches several octants is listed
  // in each of them.
  ANode.NumTriangles = 0;
  ANode.Triangles.clear();
  ANode.Triangles.shrink_to_fit();
  for (auto& Child : ANode.Children) RigidSplitBVHNode(Child, AMesh, ADepth - 1);
}

void RigidClearBVHNode(TRigidBVHNode& ANode) {
  ANode.Children.clear();
  ANode.Triangles.clear();
  ANode.NumTriangles = 0;
}

void RigidFreeMeshAccelerator(TRigidMesh* AMesh) {
  if (!AMesh || !AMesh->Accelerator) return;
  RigidClearBVHNode(*AMesh->Accelerator);
  AMesh->Accelerator.reset();
}

// Descends to the first child, in order, whose bounds overlap A, and reports the deepest such
// node. Only bounds are compared, never triangles. Returns false only when this node's own bounds
// miss.
bool TRigidBVHNode::IntersectsWith(const TRigidAABB& A, const TRigidBVHNode*& ANode) const {
  ANode = nullptr;
  if (!RigidAABBOverlap(Bounds, A)) return false;
  ANode = this;
  for (const auto& Child : Children) {
    const TRigidBVHNode* Found;
    if (Child.IntersectsWith(A, Found)) {
      ANode = Found;
      break;
    }
  }
  return true;
}

namespace {

template <typename TTriangleTest, typename TChildTest>
bool BreadthFirstQuery(const TRigidMesh& AMesh, const TRigidBVHNode*& ANode, TTriangleTest ATriangle,
                       TChildTest AChild) {
  // Without an accelerator every triangle is tried in order, and ANode stays null even on a hit.
  ANode = nullptr;
  if (!AMesh.Accelerator) {
    for (const auto& T : AMesh.Triangles)
      if (ATriangle(T)) return true;
    return false;
  }
  // The search runs breadth-first from the root. Each node's own triangles are tried first, then
  // the children that pass AChild are queued, last child first. ANode receives the node whose list
  // held the first hit.
  std::deque<const TRigidBVHNode*> Queue{AMesh.Accelerator.get()};
  while (!Queue.empty()) {
    const TRigidBVHNode* N = Queue.front();
    Queue.pop_front();
    for (int32_t Index : N->Triangles)
      if (ATriangle(AMesh.Triangles[Index])) {
        ANode = N;
        return true;
      }
    for (int k = static_cast<int>(N->Children.size()) - 1; k >= 0; --k)
      if (AChild(N->Children[k])) Queue.push_back(&N->Children[k]);
  }
  return false;
}

}  // namespace

bool TRigidMesh::IntersectsWith(const TRigidAABB& A, const TRigidBVHNode*& ANode) const {
  return BreadthFirstQuery(
      *this, ANode, [&](const TRigidTriangle& T) { return T.IntersectsWith(A); },
      [&](const TRigidBVHNode& C) { return RigidAABBOverlap(C.Bounds, A); });
}

float TRigidBVHNode::Raycast(const TRigidMesh* AMesh, const TRigidVec3& APos, const TRigidMat3& ARot,
                             const TRigidRaycastData& ARay, PRigidRaycastResult AResult) const {
  // The node's box, moved to the mesh's pose, is tested first. A miss prunes the subtree and
  // leaves the result untouched.
  const float T = Bounds.TransformEnclosing(APos, ARot).Raycast(ARay);
  if (T < 0.0f) return T;
  TRigidRaycastResult Best;
  bool Found = false;
  // Keeps the nearest hit; on equal distances the first one found stays.
  auto Consider = [&](const TRigidRaycastResult& R) {
    if (R.Hit && R.T < (Found ? Best.T : RigidMaxSingle)) {
      Best = R;
      Found = true;
    }
  };
  if (!Children.empty()) {
    for (const auto& Child : Children) {
      TRigidRaycastResult R;
      Child.Raycast(AMesh, APos, ARot, ARay, &R);
      Consider(R);
    }
  } else if (AMesh) {
    for (int32_t Index : Triangles) {
      TRigidTriangle Tri = AMesh->Triangles[Index];
      Tri.Transform(APos, ARot);
      TRigidRaycastResult R;
      Tri.Raycast(ARay, &R);
      Consider(R);
    }
  } else {
    // A leaf without a mesh reports the box hit itself.
    return T;
  }
  if (!Found) {
    if (AResult) *AResult = {};
    return -1.0f;
  }
  if (AResult) *AResult = Best;
  return Best.T;
}

float TRigidMesh::Raycast(const TRigidVec3& APos, const TRigidMat3& ARot, const TRigidRaycastData& ARay,
                          PRigidRaycastResult AResult) const {
  // Without an accelerator the mesh reports a miss even if it has triangles, so
  // RigidAccelerateMesh must run first.
  if (!Accelerator) return -1.0f;
  return Accelerator->Raycast(this, APos, ARot, ARay, AResult);
}

void TRigidModel::SetContent(const TRigidMesh* AMesh) {
  // The content pointer is stored even when null or empty. The bounds are recomputed only from a
  // mesh with triangles; otherwise they keep their previous value.
  FContent = AMesh;
  if (!AMesh || AMesh->Triangles.empty()) return;
  TRigidVec3 Min = AMesh->Triangles[0].A, Max = Min;
  for (const auto& T : AMesh->Triangles)
    for (int j = 0; j < 3; ++j) {
      Min = RigidVecMin(Min, T.Point(j));
      Max = RigidVecMax(Max, T.Point(j));
    }
  FBounds = {Min, Max};
}

TRigidOBB TRigidModel::GetOBB() const {
  // An unset position or rotation means the origin or the identity.
  return TRigidOBB::Create(FBounds.GetSize(), Position ? *Position : TRigidVec3(),
                           Rotation ? *Rotation : TRigidMat3::Identity());
}

namespace {

// The model's triangles, placed at its pose, against a shape; AChild says which hierarchy
// nodes (in model space) may hold a hit.
template <typename TShape, typename TChildTest>
bool PosedTriangleQuery(const TRigidMesh* AContent, const TRigidVec3& APos, const TRigidMat3& ARot,
                        const TShape& AShape, const TRigidBVHNode*& ANode, TChildTest AChild) {
  ANode = nullptr;
  if (!AContent) return false;
  return BreadthFirstQuery(
      *AContent, ANode,
      [&](TRigidTriangle T) {
        // Each triangle is copied and moved to the pose before the test, so the mesh itself is
        // never changed.
        T.Transform(APos, ARot);
        return T.IntersectsWith(AShape);
      },
      AChild);
}

}  // namespace

bool TRigidModel::IntersectsWith(const TRigidAABB& A, const TRigidBVHNode*& ANode) const {
  const TRigidVec3 Pos = Position ? *Position : TRigidVec3();
  const TRigidMat3 Rot = Rotation ? *Rotation : TRigidMat3::Identity();
  // Nodes are pruned in world space by the axis-aligned box that encloses their posed bounds.
  return PosedTriangleQuery(FContent, Pos, Rot, A, ANode, [&](const TRigidBVHNode& C) {
    return RigidAABBOverlap(C.Bounds.TransformEnclosing(Pos, Rot), A);
  });
}

bool TRigidModel::IntersectsWith(const TRigidOBB& A, const TRigidBVHNode*& ANode) const {
  const TRigidVec3 Pos = Position ? *Position : TRigidVec3();
  const TRigidMat3 Rot = Rotation ? *Rotation : TRigidMat3::Identity();
  return PosedTriangleQuery(FContent, Pos, Rot, A, ANode, [&](const TRigidBVHNode& C) {
    // Each node box becomes an oriented box with its centre posed and the model's rotation.
    // Pruning therefore tests the node's own box rather than an enclosing one.
    return RigidOBBOverlap(A, TRigidOBB::Create(C.Bounds.GetExtent(), Rot * C.Bounds.GetPosition() + Pos, Rot));
  });
}

// ---- Capsules ----

TRigidOBB TRigidCapsuleShape::GetOBB() const {
  return TRigidOBB::Create({2 * Radius, Height + 2 * Radius, 2 * Radius}, Position, Rotation);
}

TRigidVec3 RigidClosestOnSegment(const TRigidVec3& A, const TRigidVec3& B, const TRigidVec3& P, float& T) {
  const TRigidVec3 D = B - A;
  // T is a distance along the segment clamped to 0..Len, not a 0..1 fraction.
  const float Len = RigidVecLength(D);
  const TRigidVec3 N = RigidVecNormalize(D);
  T = RigidClampTo(0.0f, Len, RigidVecDot(P - A, N));
  return A + N * T;
}

bool RigidSphereSphereContact(const TRigidVec3& CA, float RA, const TRigidVec3& CB, float RB,
                              TRigidShapeContact& AContact, float AMargin) {
  const float D = RigidVecLength(CA - CB);
  // A contact exists within the sum of the radii plus the margin.
  if (D > RA + RB + AMargin) return false;
  // Coincident centres have no direction between them, so +X is used and the depth is the sum of
  // the radii.
  if (D <= 0.0f) {
    AContact = {CA, {1.0f, 0.0f, 0.0f}, RA + RB};
    return true;
  }
  // The normal points from B to A, the point lies midway between the two surfaces, and the depth
  // is positive when they overlap. Example: A at (2,0,0) with radius 1 and B at the origin with
  // radius 2 give D 2, depth 1 and point (1.5,0,0), between A's surface at 1 and B's at 2.
  const TRigidVec3 N = (CA - CB) / D;
  AContact = {CA + N * ((RB - RA - D) * 0.5f), N, RA + RB - D};
  return true;
}

void RigidSegmentClosestPoints(const TRigidVec3& P0, const TRigidVec3& P1, const TRigidVec3& Q0, const TRigidVec3& Q1,
                               TRigidVec3& PA, TRigidVec3& PB) {
  const TRigidVec3 d1 = P1 - P0, d2 = Q1 - Q0;
  const float a = RigidVecDot(d1, d1), c = RigidVecDot(d2, d2);
  // Degenerate segments are points: the other segment's closest point to them.
  if (a <= 1e-12f || c <= 1e-12f) {
    if (a <= 1e-12f && c <= 1e-12f) {
      PA = P0;
      PB = Q0;
    } else if (a <= 1e-12f) {
      PA = P0;
      PB = TRigidLine{Q0, Q1}.ClosestPoint(P0);
    } else {
      PB = Q0;
      PA = TRigidLine{P0, P1}.ClosestPoint(Q0);
    }
    return;
  }
  // Four endpoint pairs are tried first. A pair is taken when each endpoint lies beyond the
  // matching end of the other segment, measured along that segment's direction.
  const TRigidVec3 r = Q0 - P0;
  const float f1 = RigidVecDot(d1, r), f2 = RigidVecDot(d2, r);
  // f1 <= 0 means Q0 is not ahead of P0 along d1; f2 >= 0 means P0 is not ahead of Q0 along d2.
  if (f1 <= 0.0f && f2 >= 0.0f) { PA = P0; PB = Q0; return; }
  const TRigidVec3 r2 = Q1 - P0;
  const float f3 = RigidVecDot(d1, r2), f4 = RigidVecDot(d2, r2);
  if (f3 <= 0.0f && f4 <= 0.0f) { PA = P0; PB = Q1; return; }
  const TRigidVec3 r3 = Q0 - P1;
  const float f5 = RigidVecDot(d1, r3), f6 = RigidVecDot(d2, r3);
  if (f5 >= 0.0f && f6 >= 0.0f) { PA = P1; PB = Q0; return; }
  const TRigidVec3 r4 = Q1 - P1;
  const float f7 = RigidVecDot(d1, r4), f8 = RigidVecDot(d2, r4);
  if (f7 >= 0.0f && f8 <= 0.0f) { PA = P1; PB = Q1; return; }
  // Next, an endpoint of one segment is tried against the interior of the other. Its projection
  // must fall within the other segment, and the projected point must not project into the
  // endpoint's own segment.
  if (f1 >= 0.0f && f5 <= 0.0f) {
    const TRigidVec3 s = d1 * (f1 / a);
    if (RigidVecDot(d2, r - s) >= 0.0f) { PA = P0 + s; PB = Q0; return; }
  }
  if (f3 >= 0.0f && f7 <= 0.0f) {
    const TRigidVec3 s = d1 * (f3 / a);
    if (RigidVecDot(d2, r2 - s) <= 0.0f) { PA = P0 + s; PB = Q1; return; }
  }
  if (f2 <= 0.0f && f4 >= 0.0f) {
    const TRigidVec3 s = d2 * (-f2 / c);
    if (RigidVecDot(d1, -r - s) >= 0.0f) { PA = P0; PB = Q0 + s; return; }
  }
  if (f6 <= 0.0f && f8 >= 0.0f) {
    const TRigidVec3 s = d2 * (-f6 / c);
    if (RigidVecDot(d1, -r3 - s) <= 0.0f) { PA = P1; PB = Q0 + s; return; }
  }
  // den > 0 means the segments are not parallel, so the closest parameters exist before clamping.
  const float b = RigidVecDot(d1, d2), den = a * c - b * b;
  if (den > 0.0f) {
    // Clamped: near-parallel segments must not yield points far outside them.
    PA = P0 + d1 * RigidClampTo(0.0f, 1.0f, (c * f1 - b * f2) / den);
    PB = Q0 + d2 * RigidClampTo(0.0f, 1.0f, (b * f1 - a * f2) / den);
  } else {
    // For parallel segments the start points are used.
    PA = P0;
    PB = Q0;
  }
}

bool RigidCapsuleCapsuleContacts(const TRigidCapsuleShape& A, const TRigidCapsuleShape& B, TRigidShapeContacts& AOut,
                                 float AMargin) {
  AOut.clear();
  // These are the half heights: each capsule's axis runs ±h from its Position along its direction.
  const float hA = A.Height * 0.5f, hB = B.Height * 0.5f;
  const TRigidVec3 dA = RigidVecNormalize(A.BottomTip() - A.TopTip());
  TRigidVec3 dB = RigidVecNormalize(B.BottomTip() - B.TopTip());
  const float k = RigidVecDot(dA, dB);
  TRigidShapeContact C1, C2;
  // 1 - k² is the squared sine of the angle between the axes. Below 1e-5 the axes are treated as
  // parallel.
  if (1.0f - k * k < 1e-5f) {
    // Both axes are made to point the same way, so the shared range is measured consistently.
    if (k < 0.0f) dB = -dB;
    const float Proj = RigidVecDot(dA, A.Position - B.Position);
    // Proj is A's centre offset from B's along the axis, and Lo..Hi is the shared axial range in
    // A's coordinates. Example: hA 1, hB 2 and Proj 0.5 give Lo = max(-2.5, -1) = -1 and Hi =
    // min(1.5, 1) = 1, and the matching B points sit at -0.5 and 1.5 along dB.
    const float Lo = RigidMaxOf(-hB - Proj, -hA), Hi = RigidMinOf(hB - Proj, hA);
    if (Lo <= Hi) {
      // Two contacts are made at the ends of the shared range when both are within reach;
      // otherwise a single contact is made at its middle.
      if (Lo < Hi && RigidSphereSphereContact(A.Position + dA * Lo, A.Radius, B.Position + dB * (Lo + Proj), B.Radius, C1, AMargin) &&
          RigidSphereSphereContact(A.Position + dA * Hi, A.Radius, B.Position + dB * (Hi + Proj), B.Radius, C2,
                                   AMargin)) {
        AOut = {C1, C2};
      } else {
        const float Mid = (Lo + Hi) * 0.5f;
        if (RigidSphereSphereContact(A.Position + dA * Mid, A.Radius, B.Position + dB * (Mid + Proj), B.Radius, C1,
                                     AMargin))
          AOut = {C1};
      }
    }
  }
  // When the axes are not parallel, share no range or give no contact, one contact is made from
  // the closest axis points.
  if (AOut.empty()) {
    TRigidVec3 PA, PB;
    RigidSegmentClosestPoints(A.BottomCenter(), A.TopCenter(), B.BottomCenter(), B.TopCenter(), PA, PB);
    if (RigidSphereSphereContact(PA, A.Radius, PB, B.Radius, C1, AMargin)) AOut = {C1};
  }
  for (auto& C : AOut) C.Normal = RigidVecNormalize(C.Normal);
  return !AOut.empty();
}

bool RigidCapsuleSphereContact(const TRigidCapsuleShape& ACapsule, const TRigidSphere& ASphere,
                               TRigidShapeContact& AContact, float AMargin) {
  // The contact is reset to a default downward normal, so a miss still leaves defined values.
  AContact = {{}, {0.0f, -1.0f, 0.0f}, 0.0f};
  const TRigidVec3 CP = ACapsule.GetSegment().ClosestPoint(ASphere.Position);
  const float D = RigidVecLength(CP - ASphere.Position);
  if (D - (ASphere.Radius + ACapsule.Radius) > AMargin) return false;
  // The point is on the capsule axis, and the normal points from the sphere's centre toward it.
  // Depth is the axis distance minus the sphere radius. Example: an axis point 1.5 from a sphere
  // of radius 1 gives 0.5.
  AContact = {CP, RigidVecNormalize(CP - ASphere.Position), D - ASphere.Radius};
  return true;
}


bool RigidCapsuleOBBContacts(const TRigidCapsuleShape& ACapsule, const TRigidOBB& ABox, TRigidShapeContacts& AOut,
                             float AMargin) {
  const float Reach = ACapsule.Radius + AMargin;
  AOut.clear();
  const TRigidLine Seg = ACapsule.GetSegment();
  const TRigidVec3 Ends[2] = {ACapsule.BottomCenter(), ACapsule.TopCenter()};
  bool AxisInside = false;
  // For each axis end, the code finds the nearest box point, then the nearest axis point to that,
  // then the nearest box point again, refining toward the closest pair.
  for (const TRigidVec3& E : Ends) {
    const TRigidVec3 C = ABox.ClosestPoint(E);
    const TRigidVec3 A = Seg.ClosestPoint(C);
    const TRigidVec3 P = ABox.ClosestPoint(A);
    const TRigidVec3 V = A - P;
    const float L = RigidVecLength(V);
    // The axis touches or enters the box. The per-end contacts are dropped and the face search
    // below takes over.
    if (L <= 1e-6f) {
      AxisInside = true;
      break;
    }
    // Depth holds the axis-to-box distance here. A contact exists when it is within the radius
    // plus the margin.
    const TRigidShapeContact Out{P, V / L, L};
    if (Out.Depth > Reach) continue;
    // Both caps may lead to the same point of the box: count it once.
    if (!AOut.empty() && RigidVecLengthSq(AOut[0].Point - Out.Point) < 1e-8f) continue;
    AOut.push_back(Out);
  }
  if (!AxisInside) return !AOut.empty();
  // The axis runs inside the box: push the whole segment out through the face that needs
  // the shortest move, one contact per axis end.
  AOut.clear();
  // For each of the six face directions, Needed is how far the face plane lies beyond the lower of
  // the two ends; the smallest wins. Face is that plane's offset along N. Example: unit half-size
  // box at the origin, ends at (0.2,0,0) and (0.6,0,0): +X needs 0.8, -X needs 1.6, and ±Y and ±Z
  // need 1, so +X wins with Face 1.
  float Best = RigidMaxSingle, Face = 0.0f;
  TRigidVec3 N;
  for (int i = 0; i < 3; ++i)
    for (float S : {1.0f, -1.0f}) {
      const TRigidVec3 Ax = ABox.Orientation.GetRow(i) * S;
      const float Lowest = RigidMinOf(RigidVecDot(Ends[0] - ABox.Position, Ax), RigidVecDot(Ends[1] - ABox.Position, Ax));
      const float Needed = ABox.Size[i] - Lowest;
      if (Needed < Best) {
        Best = Needed;
        N = Ax;
        Face = RigidVecDot(ABox.Position, Ax) + ABox.Size[i];
      }
    }
  for (const TRigidVec3& E : Ends) {
    // Depth is negative when the end lies below the face. In the example the depths are -0.8 and
    // -0.4, both ends project to (1,0,0), and the second contact is skipped as a duplicate.
    const float Depth = RigidVecDot(E, N) - Face;
    if (Depth > Reach) continue;
    const TRigidShapeContact Out{E - N * Depth, N, Depth};
    if (!AOut.empty() && RigidVecLengthSq(AOut[0].Point - Out.Point) < 1e-8f) continue;
    AOut.push_back(Out);
  }
  return !AOut.empty();
}

namespace {

// Closest points between a segment and a triangle (for an axis parallel to the face).
void SegmentTriangleClosest(const TRigidVec3& S0, const TRigidVec3& S1, const TRigidTriangle& T, TRigidVec3& OnSeg,
                            TRigidVec3& OnTri) {
  // The candidates are each segment end against the triangle and the segment against each edge.
  // The pair with the smallest squared distance is kept.
  float Best = RigidMaxSingle;
  auto Try = [&](const TRigidVec3& PS, const TRigidVec3& PT) {
    const float D = RigidVecLengthSq(PS - PT);
    if (D < Best) {
      Best = D;
      OnSeg = PS;
      OnTri = PT;
    }
  };
  Try(S0, T.ClosestPoint2(S0));
  Try(S1, T.ClosestPoint2(S1));
  for (int i = 0; i < 3; ++i) {
    const TRigidLine E = T.GetLine(i);
    TRigidVec3 PS, PT;
    RigidSegmentClosestPoints(S0, S1, E.Start, E.Stop, PS, PT);
    Try(PS, PT);
  }
}

}  // namespace

bool RigidCapsuleTriangleContact(const TRigidCapsuleShape& ACapsule, const TRigidTriangle& ATriangle,
                                 TRigidShapeContact& AContact, float AMargin) {
  const TRigidVec3 Top = ACapsule.TopCenter(), Bottom = ACapsule.BottomCenter();
  const TRigidVec3 Dir = RigidVecNormalize(Bottom - Top);
  const TRigidPlane Plane = ATriangle.ToPlane();
  const TRigidVec3 N = Plane.Normal;
  if (RigidVecLengthSq(N) == 0.0f) return false;  // a degenerate triangle has no face
  const float ND = RigidVecDot(N, Dir);
  TRigidVec3 R, Centre;
  bool AxisMeetsFace = false;
  if (std::fabs(ND) < 1e-4f) {
    // Axis parallel to the face (or a zero-length axis): closest points of the
    // segment and the triangle.
    SegmentTriangleClosest(Bottom, Top, ATriangle, Centre, R);
  } else {
    // Where the axis line meets the face plane (signed: the axis may point either way).
    const TRigidVec3 P = Top + Dir * (RigidVecDot(N, ATriangle.A - Top) / ND);
    const TRigidVec3& A = ATriangle.A;
    const TRigidVec3& B = ATriangle.B;
    const TRigidVec3& C = ATriangle.C;
    // Uses the same-side test as the sphere test, applied to the point where the axis line crosses
    // the plane.
    AxisMeetsFace = RigidVecDot(RigidVecCross(P - A, B - A), N) <= 0.0f &&
                    RigidVecDot(RigidVecCross(P - B, C - B), N) <= 0.0f &&
                    RigidVecDot(RigidVecCross(P - C, A - C), N) <= 0.0f;
    if (AxisMeetsFace) {
      R = P;
      float T;
      // The crossing point lies on the axis line, so the closest segment point is that point
      // clamped between the ends.
      Centre = RigidClosestOnSegment(Bottom, Top, R, T);
    } else {
      // The axis passes the plane outside the triangle: the true closest points.
      SegmentTriangleClosest(Bottom, Top, ATriangle, Centre, R);
    }
  }
  const TRigidVec3 V = R - Centre;
  const float Reach = ACapsule.Radius + AMargin;
  // The contact is rejected only when the closest points are beyond reach and the triangle also
  // misses a sphere of that reach around Centre.
  if (RigidVecLengthSq(V) > Reach * Reach && !ATriangle.IntersectsWith(TRigidSphere{Centre, Reach}))
    return false;
  float Depth;
  if (AxisMeetsFace) {
    // The deepest end of the axis, measured along the normal.
    Depth = RigidMinOf(RigidVecDot(Bottom - ATriangle.A, N), RigidVecDot(Top - ATriangle.A, N));
  } else {
    // Depth is the distance between the closest points, negative when Centre is on the back side
    // of the plane.
    Depth = (RigidVecDot(Centre - R, N) < 0.0f ? -1.0f : 1.0f) * RigidVecLength(V);
  }
  // The contact point is on the triangle, and the normal is the face plane's.
  AContact = {R, N, Depth};
  return true;
}

}  // namespace vantrel
