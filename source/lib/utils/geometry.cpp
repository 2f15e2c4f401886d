// Geometry records, their ray and separating-axis tests, and the triangle hierarchy.
#include "lib/utils/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "lib/utils/math.h"
#include "lib/utils/vectors.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

// This value is added to near-zero direction components, so that slab divisions stay finite.
constexpr float AABBDirEpsilon = 1e-7f;
// This replaces a direction component that CompareFloats finds equal to zero, once the start is
// known to lie inside that slab.
constexpr float OBBParallelDir = 1e-5f;
constexpr double CompareEpsilon = 1e-8;
// This is the largest finite float, used as the starting point of a min/max scan.
constexpr float LargestSingle = 3.4028235e38f;

// Equal within 1e-8, relative above magnitude 1.
bool CompareFloats(double X, double Y) {
  // For example, 1000 and 1000.000005 are equal, since the tolerance is 1e-8 × 1000 = 1e-5. Below
  // magnitude 1 the tolerance is an absolute 1e-8.
  return std::fabs(X - Y) <= CompareEpsilon * Max(1.0, Max(std::fabs(X), std::fabs(Y)));
}

bool AABBOverlap(const TAABB& A, const TAABB& B) {
  // The comparisons are strict, so boxes that only touch on a face still overlap.
  return !(B.Min.X > A.Max.X || A.Min.X > B.Max.X || B.Min.Y > A.Max.Y || A.Min.Y > B.Max.Y ||
           B.Min.Z > A.Max.Z || A.Min.Z > B.Max.Z);
}

struct TInterval {
  float Min;
  float Max;
};

template <std::size_t N>
TInterval GetInterval(const std::array<TPoint3D, N>& APoints, const TPoint3D& AAxis) {
  // The interval runs from the smallest to the largest projection of the corners on the axis;
  // callers always pass 3 or 8 corners.
  TInterval R{AAxis.DotProduct(APoints[0]), AAxis.DotProduct(APoints[0])};
  for (std::size_t I = 1; I < N; ++I) {
    const float P = AAxis.DotProduct(APoints[I]);
    if (P < R.Min) R.Min = P;
    if (P > R.Max) R.Max = P;
  }
  return R;
}

std::array<TPoint3D, 3> CornersOf(const TTriangle& T) { return {T.A, T.B, T.C}; }
TCornerArray CornersOf(const TAABB& B) { return B.GetCorners(); }
TCornerArray CornersOf(const TOBB& B) { return B.GetCorners(); }

template <class TShape>
bool OverlapOnAxis(const TShape& S1, const TTriangle& S2, const TPoint3D& AAxis) {
  const TInterval I1 = GetInterval(CornersOf(S1), AAxis);
  const TInterval I2 = GetInterval(CornersOf(S2), AAxis);
  // The intervals are closed, so touching counts as overlap; on a zero axis every projection is 0,
  // so that axis never separates.
  return I1.Max >= I2.Min && I2.Max >= I1.Min;
}

TPoint3D ProjectVector(const TPoint3D& V, const TPoint3D& AOnto) {
  return AOnto * (V.DotProduct(AOnto) / Point3DLengthSq(AOnto));
}

// The 13 axes of a box (given by its three axes) against a triangle: the box axes, the
// triangle's normal, then each box axis crossed with each triangle edge.
template <class TBox>
bool BoxTriangleSat(const TBox& ABox, const TTriangle& T, const TPoint3D (&AAxes)[3]) {
  const TPoint3D F[3] = {T.B - T.A, T.C - T.B, T.A - T.C};
  // Slots 4 to 12 hold the nine cross products. A box axis parallel to an edge gives a zero axis,
  // which never separates.
  TPoint3D Test[13] = {AAxes[0], AAxes[1], AAxes[2], F[0].CrossProduct(F[1])};
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) Test[4 + I * 3 + J] = AAxes[I].CrossProduct(F[J]);
  for (const TPoint3D& Axis : Test)
    if (!OverlapOnAxis(ABox, T, Axis)) return false;
  return true;
}

// A triangle edge cast as a ray both ways; the first accepted hit is appended.
template <class TCast>
void CastEdge(const TLine& AEdge, TCast ACast, bool AStrictLength, std::vector<TRaycastResult>& AResults) {
  const float Len = AEdge.Length();
  for (bool Reverse : {false, true}) {
    TRaycastData Ray;
    // The edge is cast forward first; the reverse cast is tried only when the forward one gives no
    // accepted hit.
    Ray.Start = Reverse ? AEdge.Stop : AEdge.Start;
    Ray.Dir = AEdge.GetDirection(Reverse);
    TRaycastResult R;
    if (!ACast(Ray, R) || !R.Hit) continue;
    // The direction is normalised, so T is a distance along the edge. For an edge of length 2 with
    // a hit at T = 2, the non-strict test accepts it and the strict one rejects it.
    if (AStrictLength ? Len > R.T : Len >= R.T) {
      AResults.push_back(R);
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TAABB

TAABB TAABB::Create(float AWidth, float AHeight, float ADepth) {
  // The box is centred on the origin: sizes 2, 4, 6 give Min (-1,-2,-3) and Max (1,2,3).
  const TPoint3D Half = TPoint3D(AWidth, AHeight, ADepth) / 2;
  return FromMinMax(-Half, Half);
}

TAABB TAABB::CreateFromOrigin(const TPoint3D& AOrigin, const TPoint3D& ASize, const TPoint3D& AOffset) {
  // AOrigin is the minimum corner before the offset is added.
  return FromMinMax(AOrigin + AOffset, AOrigin + ASize + AOffset);
}

TAABB TAABB::Combine(const TAABB& AOther) const {
  return FromMinMax(Point3DMin(Min, AOther.Min), Point3DMax(Max, AOther.Max));
}

// The absolute value keeps the size positive even when Min and Max are swapped.
TPoint3D TAABB::GetSize() const { return Point3DAbs(Max - Min); }
TPoint3D TAABB::GetExtent() const { return GetSize() / 2; }
TPoint3D TAABB::GetPosition() const { return Min + GetExtent(); }

TCornerArray TAABB::GetCorners() const {
  TCornerArray R;
  for (int I = 0; I < 8; ++I)
    R[I] = {(I & 1) ? Max.X : Min.X, (I & 2) ? Max.Y : Min.Y, (I & 4) ? Max.Z : Min.Z};
  return R;
}

std::array<TVector3D, 6> TAABB::GetPlanes() const {
  // Each triple lies on one face: {3,1,0} on Min.Z, {7,5,4} on Max.Z, {1,0,4} on Min.Y, {3,2,6} on
  // Max.Y, {3,1,5} on Max.X, {2,0,4} on Min.X. The order of each triple sets which way the plane
  // normal points.
  static constexpr int Faces[6][3] = {{3, 1, 0}, {7, 5, 4}, {1, 0, 4}, {3, 2, 6}, {3, 1, 5}, {2, 0, 4}};
  const TCornerArray C = GetCorners();
  std::array<TVector3D, 6> R;
  for (int I = 0; I < 6; ++I) R[I] = TPlane::Create(C[Faces[I][0]], C[Faces[I][1]], C[Faces[I][2]]).ToVector3D();
  return R;
}

void TAABB::Transform(const TPoint3D& AOffset) {
  Min += AOffset;
  Max += AOffset;
}

void TAABB::Transform(const TMatrix3D& M) {
  const TCornerArray C = GetCorners();
  // All eight corners are transformed and the box is rebuilt around them, so a rotation grows it.
  // A unit square turned 45° about Z widens from 1 to about 1.414 in X.
  TPoint3D Lo = C[0] * M, Hi = Lo;
  for (int I = 1; I < 8; ++I) {
    const TPoint3D P = C[I] * M;
    Lo = Point3DMin(Lo, P);
    Hi = Point3DMax(Hi, P);
  }
  Min = Lo;
  Max = Hi;
}

TAABB TAABB::Inflate(float AAmount) const {
  const TPoint3D D(AAmount, AAmount, AAmount);
  return FromMinMax(Min - D, Max + D);
}

void TAABB::GetClosestPointAndDistance(const TPoint3D& P, TPoint3D& APoint, float& ADistance) const {
  // Only the centre and the eight corners are candidates, so a point on a face or an edge is never
  // returned; on a tie, the earlier candidate stays.
  APoint = GetPosition();
  ADistance = P.Distance(APoint);
  for (const TPoint3D& C : GetCorners()) {
    const float D = P.Distance(C);
    if (D < ADistance) {
      ADistance = D;
      APoint = C;
    }
  }
}

void TAABB::GetFarestPointAndDistance(const TPoint3D& P, TPoint3D& APoint, float& ADistance) const {
  // The same candidates are used as in GetClosestPointAndDistance, with the larger distance
  // winning instead.
  APoint = GetPosition();
  ADistance = P.Distance(APoint);
  for (const TPoint3D& C : GetCorners()) {
    const float D = P.Distance(C);
    if (D > ADistance) {
      ADistance = D;
      APoint = C;
    }
  }
}

bool TAABB::Contains(const TPoint3D& P) const {
  return Min.X <= P.X && P.X <= Max.X && Min.Y <= P.Y && P.Y <= Max.Y && Min.Z <= P.Z && P.Z <= Max.Z;
}

bool TAABB::Contains(const TAABB& AOther) const {
  return AOther.Min.X >= Min.X && AOther.Min.Y >= Min.Y && AOther.Min.Z >= Min.Z && Max.X >= AOther.Max.X &&
         Max.Y >= AOther.Max.Y && Max.Z >= AOther.Max.Z;
}

float TAABB::SurfaceArea() const {
  // The differences are taken in double precision and the result is rounded back to float once.
  const double DX = double(Max.X) - Min.X, DY = double(Max.Y) - Min.Y, DZ = double(Max.Z) - Min.Z;
  return float(2 * (DX * DY + DX * DZ + DY * DZ));
}

namespace {

// The direction a slab test divides by: zero components count as AABBDirEpsilon.
TPoint3D SlabDirection(const TPoint3D& ADir) {
  TPoint3D D = ADir;
  for (float* V : {&D.X, &D.Y, &D.Z})
    if (std::fabs(*V) < AABBDirEpsilon) *V += AABBDirEpsilon;
  return D;
}

float SlabParameter(const TAABB& ABox, const TPoint3D& AStart, const TPoint3D& D) {
  const float TX1 = (ABox.Min.X - AStart.X) / D.X, TX2 = (ABox.Max.X - AStart.X) / D.X;
  const float TY1 = (ABox.Min.Y - AStart.Y) / D.Y, TY2 = (ABox.Max.Y - AStart.Y) / D.Y;
  const float TZ1 = (ABox.Min.Z - AStart.Z) / D.Z, TZ2 = (ABox.Max.Z - AStart.Z) / D.Z;
  const float TMin = Max(Max(Min(TX1, TX2), Min(TY1, TY2)), Min(TZ1, TZ2));
  const float TMax = Min(Min(Max(TX1, TX2), Max(TY1, TY2)), Max(TZ1, TZ2));
  // A box wholly behind the start gives TMax < 0, and a missed box gives TMin > TMax; both return
  // -1.
  if (TMax < 0) return -1;
  if (TMin > TMax) return -1;
  // When the start is inside the box, the exit parameter is returned. For a ray from (3,0,0) along
  // +X through a box spanning X from 2 to 4, TMin is -1 and TMax is 1, so the result is 1.
  if (TMin < 0) return TMax;
  return TMin;
}

}  // namespace

// The result is a parameter in units of ARay.Dir; it is a distance only when Dir has unit length.
float TAABB::Raycast(const TRaycastData& ARay) const { return SlabParameter(*this, ARay.Start, SlabDirection(ARay.Dir)); }

bool TAABB::Raycast(const TRaycastData& ARay, TRaycastResult& AResult) const {
  const float T = Raycast(ARay);
  AResult.T = T;
  if (T < 0) {
    AResult.Normal = {};
    AResult.Hit = false;
    AResult.Point = {};
    return false;
  }
  // The normal is copied from the ray's own Normal field; no box face is worked out.
  AResult.Normal = ARay.Normal;
  AResult.Hit = true;
  AResult.Point = ARay.Start + ARay.Dir * T;
  return true;
}

TPoint3D TAABB::GetVertexP(const TPoint3D& N) const {
  // This is the corner with the largest dot product with N; a zero component of N picks Max.
  return {N.X >= 0 ? Max.X : Min.X, N.Y >= 0 ? Max.Y : Min.Y, N.Z >= 0 ? Max.Z : Min.Z};
}

TPoint3D TAABB::GetVertexN(const TPoint3D& N) const {
  // This is the corner with the smallest dot product with N; a zero component picks Min.
  return {N.X >= 0 ? Min.X : Max.X, N.Y >= 0 ? Min.Y : Max.Y, N.Z >= 0 ? Min.Z : Max.Z};
}

// ---------------------------------------------------------------------------
// TOBB

TOBB TOBB::Create(const TPoint3D& ASize, const TPoint3D& APosition, const TMat3& AOrientation) {
  TOBB R;
  R.Size = ASize;
  R.Position = APosition;
  R.Orientation = AOrientation;
  return R;
}

// The axes are the rows of Orientation.
TPoint3D TOBB::GetAxis(int AIndex) const { return Orientation[AIndex]; }

bool TOBB::Contains(const TPoint3D& P) const {
  const TPoint3D D = P - Position;
  // Size is used as the half-extent along each axis in every TOBB method here: Size (1,1,1) spans
  // 2 units per axis.
  const float Half[3] = {Size.X, Size.Y, Size.Z};
  for (int I = 0; I < 3; ++I) {
    const float Along = D.DotProduct(Orientation[I]);
    if (Along > Half[I] || Along < -Half[I]) return false;
  }
  return true;
}

TCornerArray TOBB::GetCorners() const {
  // GetEdges indexes corners by this order, so the two tables must change together.
  static constexpr float Signs[8][3] = {{+1, +1, +1}, {-1, +1, +1}, {+1, -1, +1}, {+1, +1, -1},
                                        {-1, -1, -1}, {+1, -1, -1}, {-1, +1, -1}, {-1, -1, +1}};
  const TPoint3D U0 = Orientation.ex * Size.X, U1 = Orientation.ey * Size.Y, U2 = Orientation.ez * Size.Z;
  TCornerArray R;
  for (int I = 0; I < 8; ++I) R[I] = Position + U0 * Signs[I][0] + U1 * Signs[I][1] + U2 * Signs[I][2];
  return R;
}

std::array<TEdge, 12> TOBB::GetEdges() const {
  static constexpr int Pairs[12][2] = {{4, 5}, {5, 3}, {3, 6}, {6, 4}, {7, 2}, {2, 0},
                                       {0, 1}, {1, 7}, {2, 5}, {7, 4}, {0, 3}, {1, 6}};
  const TCornerArray C = GetCorners();
  std::array<TEdge, 12> R;
  for (int I = 0; I < 12; ++I) R[I] = {C[Pairs[I][0]], C[Pairs[I][1]]};
  return R;
}

TAABB TOBB::GetAABB() const {
  // The scan starts from the largest finite float, so any corner replaces the starting values.
  TPoint3D Lo(LargestSingle, LargestSingle, LargestSingle);
  TPoint3D Hi = -Lo;
  for (const TPoint3D& C : GetCorners()) {
    Lo = Point3DMin(Lo, C);
    Hi = Point3DMax(Hi, C);
  }
  return TAABB::FromMinMax(Lo, Hi);
}

TPoint3D TOBB::ClosestPoint(const TPoint3D& P) const {
  TPoint3D R = Position;
  const TPoint3D D = P - Position;
  const float Half[3] = {Size.X, Size.Y, Size.Z};
  for (int I = 0; I < 3; ++I) {
    // The offset along each axis is clamped to ±half-extent, and the clamped offsets are summed
    // back from the centre.
    const float Along = ClampSingleInline(D.DotProduct(Orientation[I]), -Half[I], Half[I]);
    R += Orientation[I] * Along;
  }
  return R;
}

float TOBB::Raycast(const TRaycastData& ARay, PRaycastResult AResult) const {
  if (AResult) AResult->Clear();
  const TPoint3D P = Position - ARay.Start;
  float F[3] = {Orientation.ex.DotProduct(ARay.Dir), Orientation.ey.DotProduct(ARay.Dir),
                Orientation.ez.DotProduct(ARay.Dir)};
  // E holds the centre's offset from the start along each box axis, so -E is the start's
  // coordinate in the box frame.
  const float E[3] = {Orientation.ex.DotProduct(P), Orientation.ey.DotProduct(P), Orientation.ez.DotProduct(P)};
  const float Half[3] = {Size.X, Size.Y, Size.Z};
  float T[6];
  for (int I = 0; I < 3; ++I) {
    // A component within 1e-8 of zero counts as parallel.
    if (CompareFloats(F[I], 0)) {
      // Parallel to this slab: outside it means a miss.
      if (-E[I] - Half[I] > 0 || -E[I] + Half[I] < 0) return -1;
      F[I] = OBBParallelDir;
    }
    T[2 * I] = (E[I] + Half[I]) / F[I];
    T[2 * I + 1] = (E[I] - Half[I]) / F[I];
  }
  const float TMin = Max(Max(Min(T[0], T[1]), Min(T[2], T[3])), Min(T[4], T[5]));
  const float TMax = Min(Min(Max(T[0], T[1]), Max(T[2], T[3])), Max(T[4], T[5]));
  if (TMax < 0) return -1;
  if (TMin > TMax) return -1;
  // A start inside the box gives the exit parameter, as in the AABB slab test.
  const float R = TMin < 0 ? TMax : TMin;
  if (AResult) {
    AResult->T = R;
    AResult->Hit = true;
    AResult->Point = ARay.Start + ARay.Dir * R;
    // The normal comes from the hit point and the box centre, not from the face that was hit.
    AResult->Normal = Point3DDirection(AResult->Point, Position);
  }
  return R;
}

// ---------------------------------------------------------------------------
// TLine

TPoint3D TLine::ClosestPoint(const TPoint3D& P) const {
  const TPoint3D D = Stop - Start;
  float T = (P - Start).DotProduct(D) / D.DotProduct(D);
  // The parameter is clamped to the segment. For Start (0,0,0), Stop (2,0,0) and P (3,1,0), T =
  // 6/4 = 1.5 is clamped to 1, giving (2,0,0).
  T = Min(Max(T, 0.0f), 1.0f);
  return Start + D * T;
}

bool TLine::SphereLinetest(const TPoint3D& ACentre, float ARadius) const {
  const TPoint3D C = ClosestPoint(ACentre);
  // The test is inclusive: a sphere that just touches the segment counts.
  return ARadius * ARadius >= Point3DLengthSq(ACentre - C);
}

TRaycastData TLine::Ray() const {
  TRaycastData R;
  R.Start = Start;
  // The unit direction makes the ray parameters distances, so the line tests compare T² with
  // LengthSq.
  R.Dir = Point3DNormalize(Stop - Start);
  return R;
}

bool TLine::AABBLinetest(const TAABB& ABox) const {
  const float T = ABox.Raycast(Ray());
  // The -1 of a miss fails T >= 0; otherwise the hit must lie within the segment's length.
  return T >= 0 && LengthSq() >= T * T;
}

bool TLine::OBBLinetest(const TOBB& ABox, PRaycastResult AResult) const {
  const float T = ABox.Raycast(Ray(), AResult);
  return T >= 0 && LengthSq() >= T * T;
}

bool TLine::TriangleLinetest(const TTriangle& ATriangle) const {
  const float T = ATriangle.Raycast(Ray());
  return T >= 0 && LengthSq() >= T * T;
}

// The bound is on the squared distance, so points within 1e-4 of the segment count.
bool TLine::Contains(const TPoint3D& P) const { return Point3DLengthSq(ClosestPoint(P) - P) < 1e-8f; }

float TLine::Length() const { return Start.Distance(Stop); }

float TLine::LengthSq() const { return Point3DLengthSq(Stop - Start); }

TPoint3D TLine::GetDirection(bool AReverse) const {
  return AReverse ? Point3DNormalize(Start - Stop) : Point3DNormalize(Stop - Start);
}

// ---------------------------------------------------------------------------
// TPlane

TPlane TPlane::Create(const TPoint3D& ANormal, float ADistance) { return {ANormal, ADistance}; }

TPlane TPlane::Create(const TPoint3D& N, const TPoint3D& APoint) {
  return {Point3DNormalize(N), -APoint.DotProduct(N)};
}

TPlane TPlane::Create(const TPoint3D& A, const TPoint3D& B, const TPoint3D& C) {
  const TPoint3D N = Point3DNormalize((B - A).CrossProduct(C - A));
  return {N, -A.DotProduct(N)};
}

TPlane TPlane::Create(const TVector3D& V) { return {{V.X, V.Y, V.Z}, V.W}; }

bool TPlane::Contains(const TPoint3D& P) const { return P.DotProduct(Normal) - Distance < 1e-8f; }

TPoint3D TPlane::ClosestPoint(const TPoint3D& P) const {
  return P - Normal * (Normal.DotProduct(P) - Distance);
}

bool TPlane::IntersectsWith(const TOBB& ABox) const {
  // R is the box's half-extent projected onto the normal; the box meets the plane when its centre
  // lies within R of it.
  const float R = ABox.Size.X * std::fabs(Normal.DotProduct(ABox.Orientation.ex)) +
                  ABox.Size.Y * std::fabs(Normal.DotProduct(ABox.Orientation.ey)) +
                  ABox.Size.Z * std::fabs(Normal.DotProduct(ABox.Orientation.ez));
  return std::fabs(Normal.DotProduct(ABox.Position) - Distance) <= R;
}

bool TPlane::IntersectsWith(const TAABB& ABox) const {
  const TPoint3D E = ABox.GetExtent();
  // The same test is used for an axis-aligned box, whose axes are the world axes.
  const float R = E.X * std::fabs(Normal.X) + E.Y * std::fabs(Normal.Y) + E.Z * std::fabs(Normal.Z);
  return std::fabs(Normal.DotProduct(ABox.GetPosition()) - Distance) <= R;
}

bool TPlane::IntersectsWith(const TPlane& AOther) const {
  const TPoint3D D = Normal.CrossProduct(AOther.Normal);
  // Planes whose normals are not parallel always intersect.
  if (!(std::fabs(D.DotProduct(D)) < 1e-8f)) return true;
  // Parallel: with Other.Normal = k Normal the planes coincide when Other.Distance = k Distance.
  const double NN = Point3DLengthSq(Normal);
  const double NO = double(Normal.X) * AOther.Normal.X + double(Normal.Y) * AOther.Normal.Y +
                    double(Normal.Z) * AOther.Normal.Z;
  const double Lhs = double(AOther.Distance) * NN, Rhs = double(Distance) * NO;
  // The comparison uses a relative tolerance of 1e-6. For example, normal (0,0,1) with distance 2
  // against normal (0,0,2) with distance 4 gives 4 on both sides, so the planes coincide.
  return std::fabs(Lhs - Rhs) <= 1e-6 * Max(1.0, Max(std::fabs(Lhs), std::fabs(Rhs)));
}

float TPlane::SignedDistance(const TPoint3D& P) const { return Normal.DotProduct(P) + Distance; }

float TPlane::Raycast(const TRaycastData& ARay) const {
  const float ND = ARay.Dir.DotProduct(Normal);
  // Only rays that travel against the normal can hit; parallel rays and rays moving with the
  // normal return -1.
  if (ND >= 0) return -1;
  // This solves Start·N + T·(Dir·N) = Distance for T.
  const float T = (Distance - ARay.Start.DotProduct(Normal)) / ND;
  return T >= 0 ? T : -1;
}

bool TPlane::Raycast(const TRaycastData& ARay, PRaycastResult AResult) const {
  if (AResult) AResult->Clear();
  const float ND = ARay.Dir.DotProduct(Normal);
  if (ND >= 0) return false;
  const float T = (Distance - ARay.Start.DotProduct(Normal)) / ND;
  // Written as !(T >= 0), the test also rejects a NaN parameter.
  if (!(T >= 0)) return false;
  if (AResult) {
    AResult->T = T;
    AResult->Hit = true;
    AResult->Point = ARay.Start + ARay.Dir * T;
    AResult->Normal = Point3DNormalize(Normal);
  }
  return true;
}

// ---------------------------------------------------------------------------
// TTriangle

bool TTriangle::Contains(const TPoint3D& P) const {
  const TPoint3D PA = A - P, PB = B - P, PC = C - P;
  const TPoint3D U = PB.CrossProduct(PC), V = PC.CrossProduct(PA), W = PA.CrossProduct(PB);
  // Each cross product is the normal of the sub-triangle at P. P counts as inside when all three
  // agree in direction; zero dot products, on an edge, still count.
  return !(U.DotProduct(V) < 0 || U.DotProduct(W) < 0);
}

TPlane TTriangle::ToPlane() const {
  const TPoint3D N = Point3DNormalize((B - A).CrossProduct(C - A));
  // The plane satisfies N·X = Distance, which is the form TPlane::Raycast solves.
  return {N, N.DotProduct(A)};
}

TAABB TTriangle::ToAABB() const {
  return TAABB::FromMinMax(Point3DMin(Point3DMin(A, B), C), Point3DMax(Point3DMax(A, B), C));
}

TLine TTriangle::GetLine(int AIndex, bool AReverse) const {
  // An index outside 0 to 2 gives a default line.
  if (AIndex < 0 || AIndex > 2) return {};
  const TPoint3D& From = Points(AIndex);
  // Index 0 is edge A→B, 1 is B→C and 2 is C→A.
  const TPoint3D& To = Points((AIndex + 1) % 3);
  return AReverse ? TLine(To, From) : TLine(From, To);
}

TPoint3D TTriangle::ClosestPoint(const TPoint3D& P) const {
  const TPoint3D Q = ToPlane().ClosestPoint(P);
  // A plane projection that lands inside the triangle is the answer; otherwise the nearest of the
  // three edge points wins.
  if (Contains(Q)) return Q;
  const TPoint3D C1 = TLine(A, B).ClosestPoint(P);
  const TPoint3D C2 = TLine(B, C).ClosestPoint(P);
  const TPoint3D C3 = TLine(C, A).ClosestPoint(P);
  const float D1 = Point3DLengthSq(P - C1), D2 = Point3DLengthSq(P - C2), D3 = Point3DLengthSq(P - C3);
  // The nearest of the three; ties keep the earlier edge (d1 = d2 is the shared corner B).
  if (D1 <= D2 && D1 <= D3) return C1;
  if (D2 <= D3) return C2;
  return C3;
}

TPoint3D TTriangle::ClosestPoint2(const TPoint3D& P) const {
  const TPoint3D E0 = B - A, E1 = C - A, V = A - P;
  const float a = E0.DotProduct(E0), b = E0.DotProduct(E1), c = E1.DotProduct(E1);
  const float d = E0.DotProduct(V), e = E1.DotProduct(V);
  const float Det = a * c - b * b;
  // S and T are the weights of E0 and E1 scaled by Det; the signs of S and T, and S+T against Det,
  // pick the region of the plane P projects into.
  float S = b * e - c * d;
  float T = b * d - a * e;
  auto Clamp01 = [](float X) { return ClampSingleInline(X, 0, 1); };
  if (S + T < Det) {
    if (S < 0 && T < 0) {
      if (d < 0) {
        S = Clamp01(-d / a);
        T = 0;
      } else {
        S = 0;
        T = Clamp01(-e / c);
      }
    } else if (S < 0) {
      S = 0;
      T = Clamp01(-e / c);
    } else if (T < 0) {
      S = Clamp01(-d / a);
      T = 0;
    } else {
      // This is the inside case. For A (0,0,0), B (1,0,0), C (0,1,0) and P (0.2,0.2,1), Det = 1, S
      // = T = 0.2, and the result is (0.2,0.2,0).
      const float InvDet = 1 / Det;
      S *= InvDet;
      T *= InvDet;
    }
  } else if (S < 0) {
    const float Q0 = b + d, Q1 = c + e;
    if (Q1 > Q0) {
      S = Clamp01((Q1 - Q0) / (a - 2 * b + c));
      T = 1 - S;
    } else {
      S = 0;
      T = Clamp01(-e / c);
    }
  } else if (T < 0) {
    if (a + d > b + e) {
      S = Clamp01((c + e - b - d) / (a - 2 * b + c));
      T = 1 - S;
    } else {
      S = Clamp01(-d / a);
      T = 0;
    }
  } else {
    // Beyond edge BC with both weights non-negative, the point is clamped along BC, keeping S+T =
    // 1.
    S = Clamp01((c + e - b - d) / (a - 2 * b + c));
    T = 1 - S;
  }
  return A + E0 * S + E1 * T;
}

void TTriangle::Transform(const TPoint3D& APosition, const TMat3& ARotation) {
  // Points are multiplied on the left (P * M), so the rotation applies first and the translation
  // second.
  Transform(ARotation.ToMatrix3D() * TMatrix3D::CreateTranslation(APosition));
}

void TTriangle::Transform(const TMatrix3D& M) {
  A = A * M;
  B = B * M;
  C = C * M;
}

bool TTriangle::IntersectsWith(const TAABB& ABox) const {
  // The three world axes are the box axes of an axis-aligned box.
  static constexpr TPoint3D Axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return BoxTriangleSat(ABox, *this, Axes);
}

bool TTriangle::IntersectsWith(const TOBB& ABox) const {
  const TPoint3D Axes[3] = {ABox.Orientation.ex, ABox.Orientation.ey, ABox.Orientation.ez};
  return BoxTriangleSat(ABox, *this, Axes);
}

bool TTriangle::IntersectsWith(const TTriangle& AOther) const {
  const TPoint3D F[3] = {B - A, C - B, A - C};
  const TPoint3D G[3] = {AOther.B - AOther.A, AOther.C - AOther.B, AOther.A - AOther.C};
  // The two face normals and the nine edge cross products give 11 candidate axes; parallel edges
  // give zero axes, which never separate.
  TPoint3D Test[11] = {F[0].CrossProduct(F[1]), G[0].CrossProduct(G[1])};
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) Test[2 + I * 3 + J] = G[I].CrossProduct(F[J]);
  for (const TPoint3D& Axis : Test)
    if (!OverlapOnAxis(AOther, *this, Axis)) return false;
  return true;
}

TPoint3D TTriangle::SatCrossEdge(const TPoint3D& A1, const TPoint3D& B1, const TPoint3D& A2, const TPoint3D& B2) {
  const TPoint3D AB = A1 - B1;
  TPoint3D X = AB.CrossProduct(A2 - B2);
  // For non-parallel edges, the cross product itself is the axis.
  if (!CompareFloats(Point3DLengthSq(X), 0)) return X;
  // Parallel edges: an axis at right angles to the first edge, in their common plane.
  const TPoint3D N = AB.CrossProduct(A2 - A1);
  X = AB.CrossProduct(N);
  // Collinear edges make N zero, so the zero vector is returned.
  if (!CompareFloats(Point3DLengthSq(X), 0)) return X;
  return {};
}

bool TTriangle::IntersectsWithRobust(const TTriangle& AOther) const {
  const TPoint3D P[3] = {A, B, C};
  const TPoint3D Q[3] = {AOther.A, AOther.B, AOther.C};
  TPoint3D Test[11] = {SatCrossEdge(A, B, B, C), SatCrossEdge(Q[0], Q[1], Q[1], Q[2])};
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) Test[2 + I * 3 + J] = SatCrossEdge(Q[I], Q[(I + 1) % 3], P[J], P[(J + 1) % 3]);
  for (const TPoint3D& Axis : Test)
    if (!OverlapOnAxis(AOther, *this, Axis) && !CompareFloats(Point3DLengthSq(Axis), 0)) return false;
  return true;
}

TPoint3D TTriangle::Barycentric(const TPoint3D& P) const {
  const TPoint3D AP = P - A, BP = P - B, CP = P - C;
  const TPoint3D AB = B - A, AC = C - A, BC = C - B, CB = B - C, CA = A - C;
  // V is the part of AB at right angles to edge BC. U = 1 − V·AP / V·AB is 1 at A and 0 anywhere
  // on line BC, which makes U A's weight.
  TPoint3D V = AB - ProjectVector(AB, CB);
  const float U = 1 - V.DotProduct(AP) / V.DotProduct(AB);
  V = BC - ProjectVector(BC, AC);
  // By the same construction W1 is B's weight and W2 is C's, so the centroid gives (1/3, 1/3,
  // 1/3).
  const float W1 = 1 - V.DotProduct(BP) / V.DotProduct(BC);
  V = CA - ProjectVector(CA, AB);
  const float W2 = 1 - V.DotProduct(CP) / V.DotProduct(CA);
  return {U, W1, W2};
}

namespace {

bool InsideWeights(const TPoint3D& W) {
  // All three weights must lie in [0,1]; edges and corners are included.
  return W.X >= 0 && W.X <= 1 && W.Y >= 0 && W.Y <= 1 && W.Z >= 0 && W.Z <= 1;
}

}  // namespace

float TTriangle::Raycast(const TRaycastData& ARay) const {
  const float T = ToPlane().Raycast(ARay);
  // A plane miss returns -1 directly; a plane hit still needs its point inside the triangle.
  if (T < 0) return T;
  return InsideWeights(Barycentric(ARay.Start + ARay.Dir * T)) ? T : -1;
}

namespace {

// A triangle's ray test with its plane (TTriangle::ToPlane) already at hand.
bool RaycastTriangleOnPlane(const TTriangle& ATriangle, const TPlane& APlane, const TRaycastData& ARay,
                            PRaycastResult AResult) {
  // The result is cleared first, so it holds no stale hit after a miss.
  if (AResult) AResult->Clear();
  TRaycastResult R;
  if (!APlane.Raycast(ARay, &R)) return false;
  const TPoint3D Point = ARay.Start + ARay.Dir * R.T;
  if (!InsideWeights(ATriangle.Barycentric(Point))) return false;
  if (AResult) {
    AResult->T = R.T;
    AResult->Hit = true;
    AResult->Point = Point;
    AResult->Normal = APlane.Normal;
  }
  return true;
}

}  // namespace

bool TTriangle::Raycast(const TRaycastData& ARay, PRaycastResult AResult) const {
  return RaycastTriangleOnPlane(*this, ToPlane(), ARay, AResult);
}

bool TTriangle::Raycast(const TOBB& ABox, std::vector<TRaycastResult>& AResults) const {
  AResults.clear();
  AResults.reserve(15);
  // Each triangle edge is cast at the box and each of the 12 box edges at the triangle. With at
  // most one result per edge, that gives at most 3 + 12 = 15 results, which is the reservation
  // above.
  for (int I = 0; I < 3; ++I)
    CastEdge(GetLine(I, false),
             [&](const TRaycastData& Ray, TRaycastResult& R) { return ABox.Raycast(Ray, &R) > 0; }, false,
             AResults);
  // A box edge counts where it pierces the triangle itself, not anywhere on its plane.
  for (const TEdge& E : ABox.GetEdges())
    CastEdge(TLine(E), [&](const TRaycastData& Ray, TRaycastResult& R) { return Raycast(Ray, &R); }, true,
             AResults);
  return !AResults.empty();
}

bool TTriangle::Raycast(const TTriangle& AOther, std::vector<TRaycastResult>& AResults) const {
  AResults.clear();
  AResults.reserve(15);
  // Only AOther's edges are cast at this triangle, so there are at most 3 results.
  for (int I = 0; I < 3; ++I)
    CastEdge(AOther.GetLine(I, false),
             [&](const TRaycastData& Ray, TRaycastResult& R) { return Raycast(Ray, &R); }, false, AResults);
  return !AResults.empty();
}

TBoundingBox TransformBoundingBox(const TBoundingBox& ABox, const TMatrix3D& M) {
  TCornerArray Corners = TAABB::FromBoundingBox(ABox).GetCorners();
  for (TPoint3D& C : Corners) C = C * M;
  // The eight transformed corners are wrapped in a new box, which grows under rotation as in
  // TAABB::Transform.
  return TBoundingBox::Create(Corners).Normalize();
}

// ---------------------------------------------------------------------------
// Triangle hierarchy

namespace {

// SplitBVHNode lowers the budget before using it, so 4 gives three levels of splitting: at most 8³
// = 512 leaves below the root.
constexpr int32_t BVHDepthBudget = 4;

// Child i spans the centre and the corner with these signs.
constexpr float ChildSigns[8][3] = {{-1, +1, -1}, {+1, +1, -1}, {-1, +1, +1}, {+1, +1, +1},
                                    {-1, -1, -1}, {+1, -1, -1}, {-1, -1, +1}, {+1, -1, +1}};

// The distance is measured from the start point, so comparing hits does not depend on the length
// of Dir.
float HitDistance(const TRaycastResult& R, const TRaycastData& ARay) { return R.Point.Distance(ARay.Start); }

}  // namespace

TBVHGeometry::TBVHGeometry(std::span<const TPoint3D> APositions, std::span<const uint32_t> AIndices,
                           const TMatrix3D& AMatrix) {
  // Fewer than three indices, or any index past the positions, leave the geometry empty; the whole
  // mesh is rejected rather than the single triangle.
  if (AIndices.size() <= 2) return;
  for (uint32_t I : AIndices)
    if (I >= APositions.size()) return;
  // Indices beyond a multiple of three are ignored: 7 indices give 2 triangles.
  const std::size_t Count = AIndices.size() / 3;
  Triangles.resize(Count);
  for (std::size_t I = 0; I < Count; ++I)
    Triangles[I] = {APositions[AIndices[3 * I + 2]] * AMatrix, APositions[AIndices[3 * I + 1]] * AMatrix,
                    APositions[AIndices[3 * I]] * AMatrix};
  NumTriangles = int32_t(Count);
}

std::vector<TPoint3D> BufferPositions(const TVertexBuffer* AVertexBuffer) {
  std::vector<TPoint3D> LResult;
  // A buffer without vertex positions gives an empty list, which makes the constructor build no
  // triangles.
  if (!AVertexBuffer || !AVertexBuffer->HasFormat(TVertexFormat::Vertex)) return LResult;
  LResult.resize(size_t(AVertexBuffer->Length()));
  for (int I = 0; I < AVertexBuffer->Length(); ++I) LResult[size_t(I)] = AVertexBuffer->Vertices(I);
  return LResult;
}

std::vector<uint32_t> BufferIndices(const TIndexBuffer* AIndexBuffer) {
  std::vector<uint32_t> LResult;
  if (!AIndexBuffer) return LResult;
  LResult.resize(size_t(AIndexBuffer->Length()));
  // A 32-bit buffer is copied in one block; any other format is read index by index.
  if (AIndexBuffer->Format() == TIndexFormat::UInt32 && !LResult.empty()) {
    std::memcpy(LResult.data(), AIndexBuffer->Buffer(), LResult.size() * sizeof(uint32_t));
    return LResult;
  }
  for (int I = 0; I < AIndexBuffer->Length(); ++I) LResult[size_t(I)] = AIndexBuffer->Indices(I);
  return LResult;
}

TIndexView::TIndexView(const TIndexBuffer& ABuffer)
    : FBytes(ABuffer.Buffer()), FLength(size_t(ABuffer.Length())), FShort(ABuffer.Format() == TIndexFormat::UInt16) {}

void SetBufferIndices(TIndexBuffer& AIndexBuffer, const std::vector<uint32_t>& AIndices) {
  // The length is set first, so the buffer has room for every index written below.
  AIndexBuffer.SetLength(int(AIndices.size()));
  // 32-bit indices take any value; 16-bit ones are checked one by one.
  if (AIndexBuffer.Format() == TIndexFormat::UInt32 && !AIndices.empty()) {
    std::memcpy(AIndexBuffer.Buffer(), AIndices.data(), AIndices.size() * sizeof(uint32_t));
    return;
  }
  for (size_t I = 0; I < AIndices.size(); ++I) AIndexBuffer.SetIndices(int(I), AIndices[I]);
}

namespace {

// Mesh data holding APoints as vertices, indexed 0..n-1 in order.
TObjectPtr<TMeshData> PointsToMeshData(std::span<const TPoint3D> APoints) {
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  const int LCount = static_cast<int>(APoints.size());
  LData->VertexBuffer().SetLength(LCount);
  LData->IndexBuffer().SetLength(LCount);
  for (int I = 0; I < LCount; ++I) {
    LData->VertexBuffer().SetVertices(I, APoints[size_t(I)]);
    LData->IndexBuffer().SetIndices(I, uint32_t(I));
  }
  return LData;
}

}  // namespace

TBVHGeometry::TBVHGeometry(const TVertexBuffer* AVertexBuffer, const TIndexBuffer* AIndexBuffer,
                           const TMatrix3D& AMatrix)
    : TBVHGeometry(BufferPositions(AVertexBuffer), BufferIndices(AIndexBuffer), AMatrix) {}

TObjectPtr<TMeshData> TBVHGeometry::ToMeshData() const {
  std::vector<TPoint3D> LPoints;
  LPoints.reserve(Triangles.size() * 3);
  // Each triangle adds its own three points, so the mesh shares no vertices between triangles.
  for (const TTriangle& T : Triangles) LPoints.insert(LPoints.end(), {T.A, T.B, T.C});
  return PointsToMeshData(LPoints);
}

// The eight corners are stored in GetCorners order.
TObjectPtr<TMeshData> TOBB::ToMeshData() const { return PointsToMeshData(GetCorners()); }

bool TBVHGeometry::Raycast(const TRaycastData& ARay, TRaycastResult& AResult) const {
  // Without an accelerator no triangles are scanned: the result is cleared and false is returned,
  // so BuildBVHAccelerator must have run before.
  if (!Accelerator) {
    AResult.Clear();
    return false;
  }
  return Accelerator->Raycast(ARay, AResult);
}

bool TBVHGeometry::IntersectsWith(const TAABB& ABox) const {
  PBVHNode Node;
  return IntersectsWith(ABox, Node);
}

bool TBVHGeometry::IntersectsWith(const TAABB& ABox, PBVHNode& ANode) const {
  ANode = nullptr;
  if (!Accelerator) {
    // Without an accelerator, every triangle is tested in order.
    for (int32_t I = 0; I < NumTriangles; ++I)
      if (Triangles[I].IntersectsWith(ABox)) return true;
    return false;
  }
  // The hierarchy is searched breadth first. ANode reports the node that lists the first
  // intersecting triangle found.
  std::deque<PBVHNode> Queue{Accelerator.get()};
  while (!Queue.empty()) {
    const PBVHNode Node = Queue.front();
    Queue.pop_front();
    for (int32_t I = 0; I < Node->NumTriangles; ++I)
      if (Triangles[Node->Triangles[I]].IntersectsWith(ABox)) {
        ANode = Node;
        return true;
      }
    // Children are queued from last to first, and only those whose bounds overlap the box.
    for (int32_t I = int32_t(Node->Children.size()) - 1; I >= 0; --I)
      if (AABBOverlap(Node->Children[I].Bounds, ABox)) Queue.push_back(&Node->Children[I]);
  }
  return false;
}

bool TBVHNode::IntersectsWith(const TAABB& ABox) const { return AABBOverlap(Bounds, ABox); }

bool TBVHNode::IntersectsWith(const TAABB& ABox, PBVHNode& ANode) {
  ANode = nullptr;
  // Only bounds are tested here, never triangles. The result is the deepest node reached by always
  // following the first overlapping child.
  if (!AABBOverlap(Bounds, ABox)) return false;
  ANode = this;
  for (TBVHNode& Child : Children) {
    PBVHNode Found;
    if (Child.IntersectsWith(ABox, Found)) {
      ANode = Found;
      break;
    }
  }
  return true;
}

// Ray casts through the hierarchy give exactly the hit of the plain search (every child
// whose box the ray hits, every triangle listed in the leaves reached, the nearest hit with
// ties going to the first in that order), but skip what cannot matter: each node knows the
// box around the triangles listed below it, children are searched nearest first, and a leaf
// keeps a binary tree of boxes over its list. The boxes are grown a little past their
// triangles so that float rounding in the triangle tests can never put a hit outside them;
// they only decide which triangles a ray cannot reach before the best hit found so far.
struct TBVHLeafIndex {
  struct TBox {
    float Min[3];
    float Max[3];
    int32_t First;  // inner box: index of its first child (the second follows); leaf: into Entries
    int32_t Count;  // 0 for an inner box
  };
  // The listed triangles with their planes, grouped by leaf box, so that a ray reads one place.
  struct TEntry {
    TTriangle Triangle;
    TPlane Plane;  // TTriangle::ToPlane
    int32_t Position;  // in the leaf's list
  };
  // Boxes[0] is the root box; each split appends its two children side by side.
  std::vector<TBox> Boxes;
  // Entries follow the final build order, so each leaf box's triangles lie in one contiguous run.
  std::vector<TEntry> Entries;
  // What it was made from: a list replaced since then is scanned instead.
  const int32_t* Source = nullptr;
  int32_t Count = 0;
  PBVHGeometry Geometry = nullptr;
};

namespace {

// Leaves listing fewer triangles get no index and are scanned directly.
constexpr int32_t LeafIndexMinTriangles = 8;
// A box with this many triangles or fewer is not split.
constexpr int32_t LeafBoxTriangles = 2;
// Boxes grow by this share of their largest coordinate magnitude and extent (about 80 units
// in the last place of a float), which dwarfs the rounding of a triangle hit.
constexpr float ReachPad = 1e-5f;
// A ray's own slack, as a share of its start's largest coordinate: a hit point is the start
// plus a multiple of the direction, rounded at the start's magnitude.
constexpr double RaySlackShare = 1e-5;

TAABB EmptyReach() {
  constexpr float Inf = std::numeric_limits<float>::infinity();
  // Combining with the empty reach returns the other box unchanged, and Entry rejects the empty
  // reach because Min exceeds Max.
  return TAABB::FromMinMax({Inf, Inf, Inf}, {-Inf, -Inf, -Inf});
}

TAABB PaddedReach(const TAABB& ABox) {
  const float Lows[3] = {ABox.Min.X, ABox.Min.Y, ABox.Min.Z};
  const float Highs[3] = {ABox.Max.X, ABox.Max.Y, ABox.Max.Z};
  float Pads[3];
  for (int A = 0; A < 3; ++A)
    Pads[A] = ReachPad * (std::max(std::fabs(Lows[A]), std::fabs(Highs[A])) + (Highs[A] - Lows[A]));
  const TPoint3D Pad(Pads[0], Pads[1], Pads[2]);
  return TAABB::FromMinMax(ABox.Min - Pad, ABox.Max + Pad);
}

TAABB ListReach(const TBVHNode& ALeaf, int32_t AFirst, int32_t ACount, const int32_t* AOrder) {
  TAABB R = EmptyReach();
  for (int32_t I = AFirst; I < AFirst + ACount; ++I)
    R = R.Combine(ALeaf.Geometry->Triangles[ALeaf.Triangles[AOrder ? AOrder[I] : I]].ToAABB());
  return R;
}

void StoreBox(TBVHLeafIndex::TBox& ABox, const TAABB& AReach) {
  const TAABB P = PaddedReach(AReach);
  ABox.Min[0] = P.Min.X, ABox.Min[1] = P.Min.Y, ABox.Min[2] = P.Min.Z;
  ABox.Max[0] = P.Max.X, ABox.Max[1] = P.Max.Y, ABox.Max[2] = P.Max.Z;
}

struct TLeafIndexBuilder {
  const TBVHNode& Leaf;
  TBVHLeafIndex& Index;
  std::vector<int32_t> Order;  // positions in the leaf's list
  std::vector<TPoint3D> Centres;

  void Fill(int32_t ABox, int32_t AFirst, int32_t ACount) {
    StoreBox(Index.Boxes[ABox], ListReach(Leaf, AFirst, ACount, Order.data()));
    TPoint3D Lo = Centres[Order[AFirst]], Hi = Lo;
    for (int32_t I = AFirst + 1; I < AFirst + ACount; ++I) {
      Lo = Point3DMin(Lo, Centres[Order[I]]);
      Hi = Point3DMax(Hi, Centres[Order[I]]);
    }
    const TPoint3D Spread = Hi - Lo;
    // A box is not split when it holds at most two triangles, or when all their centres coincide.
    if (ACount <= LeafBoxTriangles || !(std::max({Spread.X, Spread.Y, Spread.Z}) > 0)) {
      Index.Boxes[ABox].First = AFirst;
      Index.Boxes[ABox].Count = ACount;
      return;
    }
    // Median split on the axis where the triangle centres spread most.
    const int Axis = Spread.X >= Spread.Y && Spread.X >= Spread.Z ? 0 : (Spread.Y >= Spread.Z ? 1 : 2);
    auto Along = [&](int32_t P) { return Axis == 0 ? Centres[P].X : (Axis == 1 ? Centres[P].Y : Centres[P].Z); };
    const int32_t Half = ACount / 2;
    // nth_element only partitions the range: the lower half ends up before the upper half, each in
    // no particular order. For 5 triangles the halves are 2 and 3, and the 3 splits again into 1
    // and 2.
    std::nth_element(Order.begin() + AFirst, Order.begin() + AFirst + Half, Order.begin() + AFirst + ACount,
                     [&](int32_t A, int32_t B) { return Along(A) < Along(B); });
    // Boxes are reached by index rather than by reference, so the resize below may reallocate
    // without invalidating ABox.
    const int32_t Children = int32_t(Index.Boxes.size());
    Index.Boxes.resize(Index.Boxes.size() + 2);
    Index.Boxes[ABox].First = Children;
    Index.Boxes[ABox].Count = 0;
    Fill(Children, AFirst, Half);
    Fill(Children + 1, AFirst + Half, ACount - Half);
  }
};

std::shared_ptr<const TBVHLeafIndex> MakeLeafIndex(const TBVHNode& ALeaf) {
  auto Index = std::make_shared<TBVHLeafIndex>();
  // Stamping the list pointer, the count and the geometry lets LeafIndexCurrent detect a list
  // changed after the build.
  Index->Source = ALeaf.Triangles.data();
  Index->Count = ALeaf.NumTriangles;
  Index->Geometry = ALeaf.Geometry;
  TLeafIndexBuilder Builder{ALeaf, *Index, {}, {}};
  Builder.Order.reserve(size_t(ALeaf.NumTriangles));
  Builder.Centres.reserve(size_t(ALeaf.NumTriangles));
  for (int32_t I = 0; I < ALeaf.NumTriangles; ++I) {
    Builder.Centres.push_back(ALeaf.Geometry->Triangles[ALeaf.Triangles[I]].ToAABB().GetPosition());
    Builder.Order.push_back(I);
  }
  // The reservation matches at most one leaf box per two triangles, plus their inner boxes.
  Index->Boxes.reserve(size_t(2 * (ALeaf.NumTriangles / LeafBoxTriangles) + 1));
  Index->Boxes.resize(1);
  Builder.Fill(0, 0, ALeaf.NumTriangles);
  Index->Entries.reserve(Builder.Order.size());
  for (int32_t P : Builder.Order) {
    const TTriangle& T = ALeaf.Geometry->Triangles[ALeaf.Triangles[P]];
    // Each entry keeps the triangle's position in the leaf's list, so ties can be broken in list
    // order.
    Index->Entries.push_back({T, T.ToPlane(), P});
  }
  return Index;
}

// Called on a node once its own part of the build is done (its children's first).
void IndexNodeForRays(TBVHNode& ANode) {
  TBVHRayIndex& R = ANode.RayIndex;
  // Any earlier index is dropped first; a node that returns without setting Built gets no reach
  // test and is always searched.
  R = TBVHRayIndex();
  if (ANode.Children.empty()) {
    // A leaf whose count disagrees with its list, or that has triangles but no geometry, stays
    // unbuilt.
    if (ANode.NumTriangles != int32_t(ANode.Triangles.size()) || (ANode.NumTriangles > 0 && !ANode.Geometry)) return;
    R.Reach = ANode.NumTriangles > 0 ? PaddedReach(ListReach(ANode, 0, ANode.NumTriangles, nullptr)) : EmptyReach();
    if (ANode.NumTriangles >= LeafIndexMinTriangles) R.Leaf = MakeLeafIndex(ANode);
    R.Built = true;
    return;
  }
  // Listed triangles above the leaves are not covered by the children's boxes.
  if (ANode.NumTriangles != 0) return;
  R.Reach = EmptyReach();
  for (const TBVHNode& Child : ANode.Children) {
    // A parent whose child is unbuilt stays unbuilt, because its reach would miss that child's
    // triangles.
    if (!Child.RayIndex.Built) return;
    R.Reach = R.Reach.Combine(Child.RayIndex.Reach);
  }
  R.Built = true;
}

bool LeafIndexCurrent(const TBVHNode& ALeaf) {
  const TBVHLeafIndex* Index = ALeaf.RayIndex.Leaf.get();
  // A list that was reallocated, resized or moved to another geometry no longer matches, and
  // SearchLeaf then scans it directly.
  return Index && Index->Source == ALeaf.Triangles.data() && Index->Count == ALeaf.NumTriangles &&
         int32_t(ALeaf.Triangles.size()) == ALeaf.NumTriangles && Index->Geometry == ALeaf.Geometry;
}

// The ray prepared for conservative box tests in double precision.
struct TRayProbe {
  double S[3];
  double InvD[3];
  bool Flat[3];
  double DirLength = 0;
  double Slack = 0;
  bool Valid = true;  // finite start and direction: boxes may be used to skip
  TPoint3D SlabDir;   // for the nodes' own box test

  explicit TRayProbe(const TRaycastData& ARay) : SlabDir(SlabDirection(ARay.Dir)) {
    const float Start[3] = {ARay.Start.X, ARay.Start.Y, ARay.Start.Z};
    const float Dir[3] = {ARay.Dir.X, ARay.Dir.Y, ARay.Dir.Z};
    double Largest = 0;
    for (int A = 0; A < 3; ++A) {
      if (!std::isfinite(Start[A]) || !std::isfinite(Dir[A])) Valid = false;
      S[A] = Start[A];
      // Only an exactly zero component is treated as flat; any other component is inverted in
      // double precision.
      Flat[A] = Dir[A] == 0;
      InvD[A] = Flat[A] ? 0 : 1.0 / Dir[A];
      Largest = std::max(Largest, std::fabs(S[A]));
    }
    DirLength = std::sqrt(double(Dir[0]) * Dir[0] + double(Dir[1]) * Dir[1] + double(Dir[2]) * Dir[2]);
    // For a start at (1000, 0, -3), the slack is 1e-5 × 1000 = 0.01.
    Slack = RaySlackShare * Largest;
  }

  // The ray parameter where the ray enters the box grown by the slack (0 when it starts
  // inside), or -1 when it passes by or the box is empty.
  double Entry(const float (&AMin)[3], const float (&AMax)[3]) const {
    double T0 = 0, T1 = std::numeric_limits<double>::infinity();
    for (int A = 0; A < 3; ++A) {
      // The negated test also rejects an empty reach and NaN bounds.
      if (!(AMin[A] <= AMax[A])) return -1;
      const double Lo = AMin[A] - Slack, Hi = AMax[A] + Slack;
      if (Flat[A]) {
        if (S[A] < Lo || S[A] > Hi) return -1;
        continue;
      }
      double TA = (Lo - S[A]) * InvD[A], TB = (Hi - S[A]) * InvD[A];
      if (TA > TB) std::swap(TA, TB);
      // T0 starts at 0, so a ray starting inside the box enters at 0.
      T0 = std::max(T0, TA);
      T1 = std::min(T1, TB);
      if (T0 > T1) return -1;
    }
    return T0;
  }
  double Entry(const TAABB& ABox) const {
    const float Min[3] = {ABox.Min.X, ABox.Min.Y, ABox.Min.Z}, Max[3] = {ABox.Max.X, ABox.Max.Y, ABox.Max.Z};
    return Entry(Min, Max);
  }

  // Whether a hit inside a box the ray enters at AEntry can be as near as ABest.
  bool MayReach(double AEntry, float ABest) const {
    // The entry parameter is turned into a distance and lowered by twice the slack. For DirLength
    // 1, entry 5, slack 0.01 and best 4: 4.98 > 4.00004, so the box is skipped. With no hit yet,
    // best is infinite and nothing is skipped.
    return AEntry >= 0 && AEntry * DirLength - 2 * Slack <= double(ABest) * (1 + RaySlackShare);
  }
};

// The nearest hit so far. Equal distances go to the triangle listed first in depth-first
// order of the octree (its leaf's path, then its place in the leaf), whatever order the
// nodes are visited in.
struct TBestHit {
  float Dist = std::numeric_limits<float>::infinity();
  uint64_t Leaf = 0;
  int32_t Position = 0;
  bool Found = false;
  TRaycastResult Result;

  void Offer(const TRaycastResult& R, const TRaycastData& ARay, uint64_t ALeaf, int32_t APosition) {
    const float D = HitDistance(R, ARay);
    // A strictly nearer hit always wins. An equal one wins only with a smaller leaf path, or with
    // the same path and an earlier position.
    if (D < Dist || (Found && D == Dist && (ALeaf < Leaf || (ALeaf == Leaf && APosition < Position)))) {
      Dist = D;
      Leaf = ALeaf;
      Position = APosition;
      Found = true;
      Result = R;
    }
  }
};

// Child digits of the octree path, most significant first (3 bits a level).
constexpr int PathLevels = 21;
uint64_t ChildPath(uint64_t APath, int ADepth, int AChild) {
  // 21 levels of 3 bits use 63 of the 64 bits, with earlier levels in higher bits, so numeric
  // order matches depth-first order. Child 5 at depth 0 gives 5 << 60; deeper than 21 levels, the
  // path is unchanged.
  return ADepth < PathLevels ? APath | (uint64_t(AChild) << (3 * (PathLevels - 1 - ADepth))) : APath;
}

void SearchLeaf(const TBVHNode& ALeaf, const TRaycastData& ARay, const TRayProbe& AProbe, uint64_t APath,
                TBestHit& ABest) {
  TRaycastResult R;
  // This fallback keeps list order: no index, an index from an older list, or a ray with
  // non-finite values all scan every listed triangle.
  if (!AProbe.Valid || !LeafIndexCurrent(ALeaf)) {
    for (int32_t I = 0; I < ALeaf.NumTriangles; ++I)
      if (ALeaf.Geometry->Triangles[ALeaf.Triangles[I]].Raycast(ARay, &R)) ABest.Offer(R, ARay, APath, I);
    return;
  }
  const TBVHLeafIndex& Index = *ALeaf.RayIndex.Leaf;
  struct TPending {
    int32_t Box;
    double Entry;
  };
  TPending Stack[64];  // the tree is balanced: depth below 32 for any list
  int Top = 0;
  const double RootEntry = AProbe.Entry(Index.Boxes[0].Min, Index.Boxes[0].Max);
  // A ray that misses the root box tests none of the leaf's triangles.
  if (RootEntry >= 0) Stack[Top++] = {0, RootEntry};
  while (Top > 0) {
    const TPending Next = Stack[--Top];
    // The skip test runs at pop time, because the best hit may have improved since the box was
    // pushed.
    if (!AProbe.MayReach(Next.Entry, ABest.Dist)) continue;
    const TBVHLeafIndex::TBox& Box = Index.Boxes[Next.Box];
    if (Box.Count > 0) {
      for (int32_t I = Box.First; I < Box.First + Box.Count; ++I) {
        const TBVHLeafIndex::TEntry& E = Index.Entries[I];
        if (RaycastTriangleOnPlane(E.Triangle, E.Plane, ARay, &R)) ABest.Offer(R, ARay, APath, E.Position);
      }
      continue;
    }
    TPending A{Box.First, AProbe.Entry(Index.Boxes[Box.First].Min, Index.Boxes[Box.First].Max)};
    TPending B{Box.First + 1, AProbe.Entry(Index.Boxes[Box.First + 1].Min, Index.Boxes[Box.First + 1].Max)};
    // The nearer box is searched first (pushed last).
    if (B.Entry >= 0 && A.Entry >= 0 && B.Entry < A.Entry) std::swap(A, B);
    if (B.Entry >= 0) Stack[Top++] = B;
    if (A.Entry >= 0) Stack[Top++] = A;
  }
}

// ANode's box has passed the ray test.
void SearchNode(const TBVHNode& ANode, const TRaycastData& ARay, const TRayProbe& AProbe, uint64_t APath, int ADepth,
                TBestHit& ABest) {
  if (ANode.Children.empty()) {
    SearchLeaf(ANode, ARay, AProbe, APath, ABest);
    return;
  }
  struct TVisit {
    int Child;
    double Entry;  // into the child's reach; negative when it cannot be used to skip
  };
  const int Children = int(ANode.Children.size());
  TVisit Local[8];
  // Up to eight children fit in the local array; a node with more uses the heap.
  std::vector<TVisit> Many(Children > 8 ? size_t(Children) : 0);
  TVisit* Visits = Children > 8 ? Many.data() : Local;
  int Count = 0;
  for (int I = 0; I < Children; ++I) {
    const TBVHNode& Child = ANode.Children[I];
    // Children whose own bounds the ray misses are never searched; this is the filter of the plain
    // search.
    if (SlabParameter(Child.Bounds, ARay.Start, AProbe.SlabDir) < 0) continue;
    double Entry = -1;
    if (AProbe.Valid && Child.RayIndex.Built) {
      Entry = AProbe.Entry(Child.RayIndex.Reach);
      // A built, finite reach that the ray misses holds no triangle the ray can hit.
      if (Entry < 0) continue;  // none of its triangles lies along the ray
    }
    // Insertion by entry, children that cannot be skipped first; equal entries keep child order.
    int J = Count++;
    // The insertion sort is stable, and entries of -1 sort ahead of every real entry.
    for (; J > 0 && Visits[J - 1].Entry > Entry; --J) Visits[J] = Visits[J - 1];
    Visits[J] = {I, Entry};
  }
  for (int I = 0; I < Count; ++I) {
    const TVisit& V = Visits[I];
    // Children with no usable entry are always searched; the others are skipped once they cannot
    // beat the best hit.
    if (V.Entry >= 0 && !AProbe.MayReach(V.Entry, ABest.Dist)) continue;
    SearchNode(ANode.Children[V.Child], ARay, AProbe, ChildPath(APath, ADepth, V.Child), ADepth + 1, ABest);
  }
}

}  // namespace

bool TBVHNode::Raycast(const TRaycastData& ARay, TRaycastResult& AResult) const {
  if (!Bounds.Raycast(ARay, AResult)) return false;
  // The root box test filled AResult. If no triangle is hit, the result keeps that box data with
  // Hit false.
  AResult.Hit = false;
  const TRayProbe Probe(ARay);
  TBestHit Best;
  SearchNode(*this, ARay, Probe, 0, 0, Best);
  if (!Best.Found) return false;
  AResult = Best.Result;
  return true;
}

void BuildBVHAccelerator(PBVHGeometry AGeometry) {
  // Nothing happens for a null geometry, an empty geometry, or one already built; rebuilding needs
  // ReleaseBVHAccelerator first.
  if (!AGeometry || AGeometry->Accelerator || AGeometry->Triangles.empty()) return;
  TPoint3D Lo = AGeometry->Point(0), Hi = Lo;
  // The bounds cover all 3 × NumTriangles vertices.
  for (int32_t K = 1; K < 3 * AGeometry->NumTriangles; ++K) {
    Lo = Point3DMin(Lo, AGeometry->Point(K));
    Hi = Point3DMax(Hi, AGeometry->Point(K));
  }
  auto Root = std::make_unique<TBVHNode>(AGeometry);
  Root->Bounds = TAABB::FromMinMax(Lo, Hi);
  Root->NumTriangles = AGeometry->NumTriangles;
  Root->Triangles.resize(AGeometry->NumTriangles);
  // The root starts out listing every triangle.
  for (int32_t I = 0; I < AGeometry->NumTriangles; ++I) Root->Triangles[I] = I;
  AGeometry->Accelerator = std::move(Root);
  SplitBVHNode(AGeometry->Accelerator.get(), AGeometry, BVHDepthBudget);
}

void ReleaseBVHAccelerator(PBVHGeometry AGeometry) {
  if (!AGeometry || !AGeometry->Accelerator) return;
  ReleaseBVHNode(AGeometry->Accelerator.get());
  AGeometry->Accelerator.reset();
}

void SplitBVHNode(PBVHNode ANode, PBVHGeometry AGeometry, int32_t ADepth) {
  const int32_t D = ADepth - 1;
  // A budget used up at zero makes this node a leaf.
  if (D == 0) {
    IndexNodeForRays(*ANode);
    return;
  }
  // Only a childless node with triangles gets eight octants around its centre; a node that already
  // has children keeps them as they are.
  if (ANode->Children.empty() && ANode->NumTriangles > 0) {
    const TPoint3D C = ANode->Bounds.GetPosition();
    const TPoint3D E = ANode->Bounds.GetSize() * 0.5f;
    ANode->Children.resize(8);
    for (int I = 0; I < 8; ++I) {
      const TPoint3D Corner = C + TPoint3D(ChildSigns[I][0] * E.X, ChildSigns[I][1] * E.Y, ChildSigns[I][2] * E.Z);
      ANode->Children[I].Bounds = TAABB::FromMinMax(Point3DMin(C, Corner), Point3DMax(C, Corner));
    }
  }
  // A node without triangles becomes an empty leaf.
  if (ANode->Children.empty() || ANode->NumTriangles <= 0) {
    IndexNodeForRays(*ANode);
    return;
  }
  for (TBVHNode& Child : ANode->Children) {
    Child.Geometry = ANode->Geometry;
    Child.Triangles.clear();
    Child.Triangles.reserve(ANode->NumTriangles);
    for (int32_t I = 0; I < ANode->NumTriangles; ++I) {
      const int32_t Index = ANode->Triangles[I];
      // A triangle goes to every octant its separating-axis test touches, including shared
      // boundaries, so one triangle can be listed in several leaves.
      if (AGeometry->Triangles[Index].IntersectsWith(Child.Bounds)) Child.Triangles.push_back(Index);
    }
    Child.Triangles.shrink_to_fit();
    Child.NumTriangles = int32_t(Child.Triangles.size());
  }
  // Emptying the parent's list leaves triangles only in the leaves, which IndexNodeForRays needs
  // in order to build inner nodes.
  ANode->NumTriangles = 0;
  ANode->Triangles.clear();
  ANode->Triangles.shrink_to_fit();
  for (TBVHNode& Child : ANode->Children) SplitBVHNode(&Child, AGeometry, D);
  // The children are indexed by their own recursion first, so their Built flags are set when this
  // node combines their reaches.
  IndexNodeForRays(*ANode);
}

void ReleaseBVHNode(PBVHNode ANode) {
  if (!ANode) return;
  // The children are cleared first and this node afterwards, so no index outlives the triangles it
  // describes.
  for (TBVHNode& Child : ANode->Children) ReleaseBVHNode(&Child);
  ANode->Children.clear();
  ANode->Triangles.clear();
  ANode->NumTriangles = 0;
  ANode->RayIndex = TBVHRayIndex();
}

}  // namespace vantrel
