/*
 * Fills a camera frustum's sizes, eight corners and six unit-normal planes from explicit camera
 * values; the matrix overloads first derive those values, then take the same path. The tests use
 * only the stored planes and measure each with Side, where zero counts as outside. ToGeometry and
 * ToBoundingBox read only the corners.
 */
#include "lib/context/frustum.h"

#include <cmath>
#include <numbers>

#include "lib/utils/math.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

enum : int { FarTL, FarTR, FarBL, FarBR, NearTL, NearTR, NearBL, NearBR };

// The normal is the normalized cross product of P1→P2 and P1→P3, so the winding of the points
// decides the positive side. D = -N·P1 puts P1 on the plane.
TVector3D PlaneFromPoints(const TPoint3D& P1, const TPoint3D& P2, const TPoint3D& P3) {
  const TPoint3D N = (P2 - P1).CrossProduct(P3 - P1).Normalize();
  return {N.X, N.Y, N.Z, -N.DotProduct(P1)};
}

// The signed distance of P from a unit-normal plane; positive is the inside.
float Side(const TVector3D& APlane, const TPoint3D& P) {
  return APlane.X * P.X + APlane.Y * P.Y + APlane.Z * P.Z + APlane.W;
}

// Field of view (degrees), aspect, near and far of a projection with depth -1..1.
void ProjectionValues(const TMatrix3D& P, float& AFOV, float& AAspect, float& ANear, float& AFar) {
  // The FOV is 2·atan(1/m22) in degrees, so m22 = 1 gives 90. Near works out to m43/(m33 − 1), and
  // far works out to m43/(m33 + 1).
  AFOV = static_cast<float>(std::atan(1.0 / P.m22) * 360.0 / std::numbers::pi);
  AAspect = P.m22 / P.m11;
  ANear = 2 * P.m43 / (2 * P.m33 - 2);
  AFar = (P.m33 - 1) * ANear / (P.m33 + 1);
}

}  // namespace

TVantrelFrustum TVantrelFrustum::Create(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix,
                                        const TPoint3D& ACamPos) {
  TPoint3D LEye, LDir, LUp, LRight;
  ExtractCameraVectors(AViewMatrix, LEye, LDir, LUp, LRight);
  return Create(AProjMatrix, ACamPos, LDir, LUp, LRight);
}

TVantrelFrustum TVantrelFrustum::Create(float AFOV, float AAspectRatio, float ANearDist, float AFarDist,
                                        const TPoint3D& ACameraPos, const TPoint3D& ACameraDir, const TPoint3D& AUp,
                                        const TPoint3D& ARight) {
  TVantrelFrustum F;
  F.Calculate(AFOV, AAspectRatio, ANearDist, AFarDist, ACameraPos, ACameraDir, AUp, ARight);
  return F;
}

TVantrelFrustum TVantrelFrustum::Create(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos,
                                        const TPoint3D& ACameraDir, const TPoint3D& AUp, const TPoint3D& ARight) {
  TVantrelFrustum F;
  F.Calculate(AProjMatrix, ACameraPos, ACameraDir, AUp, ARight);
  return F;
}

void TVantrelFrustum::Calculate(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix) {
  TPoint3D LEye, LDir, LUp, LRight;
  ExtractCameraVectors(AViewMatrix, LEye, LDir, LUp, LRight);
  // The eye here comes from the view matrix, unlike the Create overload, which uses ACamPos.
  Calculate(AProjMatrix, LEye, LDir, LUp, LRight);
}

void TVantrelFrustum::Calculate(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos, const TPoint3D& ACameraDir,
                                const TPoint3D& AUp, const TPoint3D& ARight) {
  float LFOV, LAspect, LNear, LFar;
  ProjectionValues(AProjMatrix, LFOV, LAspect, LNear, LFar);
  Calculate(LFOV, LAspect, LNear, LFar, ACameraPos, ACameraDir, AUp, ARight);
}

void TVantrelFrustum::Calculate(float AFOV, float AAspectRatio, float ANearDist, float AFarDist,
                                const TPoint3D& ACameraPos, const TPoint3D& ACameraDir, const TPoint3D& AUp,
                                const TPoint3D& ARight) {
  FFOV = AFOV;
  FRatio = AAspectRatio;
  FNearD = ANearDist;
  FFarD = AFarDist;
  FPos = ACameraPos;
  FDir = ACameraDir;
  FUp = AUp;
  FRight = ARight;
  // T is the tangent of half the FOV, so a cross-section at distance d is 2·d·T high. For example,
  // FOV 90 and near 1 give FNearH 2 and FNearW 2 × aspect.
  const float T = static_cast<float>(std::tan(double(AFOV) * std::numbers::pi / 360.0));
  FNearH = ANearDist * 2 * T;
  FNearW = FNearH * AAspectRatio;
  FFarH = AFarDist * 2 * T;
  FFarW = FFarH * AAspectRatio;
  const TPoint3D NC = FPos + FDir * ANearDist;
  const TPoint3D FC = FPos + FDir * AFarDist;
  // Writes top-left, top-right, bottom-left and bottom-right at ATL..ATL+3, which matches the
  // corner enum.
  auto Rect = [&](const TPoint3D& C, float H, float W, int ATL) {
    FCorners[ATL] = C + FUp * (H / 2) - FRight * (W / 2);
    FCorners[ATL + 1] = C + FUp * (H / 2) + FRight * (W / 2);
    FCorners[ATL + 2] = C - FUp * (H / 2) - FRight * (W / 2);
    FCorners[ATL + 3] = C - FUp * (H / 2) + FRight * (W / 2);
  };
  Rect(FC, FFarH, FFarW, FarTL);
  Rect(NC, FNearH, FNearW, NearTL);
  const TFrustumCorners& K = FCorners;
  // The point order of each plane makes its normal point inward. Swapping two points flips that
  // plane, and it would then reject points inside.
  FPlanes[0] = PlaneFromPoints(K[NearTR], K[NearTL], K[FarTL]);
  FPlanes[1] = PlaneFromPoints(K[NearBL], K[NearBR], K[FarBR]);
  FPlanes[2] = PlaneFromPoints(K[NearTL], K[NearBL], K[FarBL]);
  FPlanes[3] = PlaneFromPoints(K[NearBR], K[NearTR], K[FarBR]);
  FPlanes[4] = PlaneFromPoints(K[NearTL], K[NearTR], K[NearBR]);
  FPlanes[5] = PlaneFromPoints(K[FarTR], K[FarTL], K[FarBL]);
}

bool TVantrelFrustum::IsPointInFrustum(const TPoint3D& APoint) const {
  // A point exactly on a plane, or a NaN distance, fails the > 0 test.
  for (const TVector3D& P : FPlanes)
    if (!(Side(P, APoint) > 0)) return false;
  return true;
}

bool TVantrelFrustum::IsPointInFrustum(const TPoint3D& APoint, TVector3D& APlane) const {
  APlane = TVector3D(0, 0, 0, 0);
  for (const TVector3D& P : FPlanes)
    if (!(Side(P, APoint) > 0)) {
      APlane = P;
      return false;
    }
  return true;
}

bool TVantrelFrustum::IsAABBInFrustum(const TBoundingBox& ABox) const {
  const TPoint3D LCorners[8] = {{ABox.Left, ABox.Top, ABox.Near},     {ABox.Left, ABox.Top, ABox.Far},
                                {ABox.Left, ABox.Bottom, ABox.Near},  {ABox.Left, ABox.Bottom, ABox.Far},
                                {ABox.Right, ABox.Top, ABox.Near},    {ABox.Right, ABox.Top, ABox.Far},
                                {ABox.Right, ABox.Bottom, ABox.Near}, {ABox.Right, ABox.Bottom, ABox.Far}};
  // A box with corners on both sides of any plane is accepted immediately. A plane with no corner
  // inside rejects the box.
  for (const TVector3D& P : FPlanes) {
    bool LIn = false, LOut = false;
    for (const TPoint3D& C : LCorners) {
      (Side(P, C) > 0 ? LIn : LOut) = true;
      if (LIn && LOut) return true;
    }
    if (!LIn) return false;
  }
  return true;
}

bool TVantrelFrustum::IsSphereInFrustum(const TPoint3D& ACenter, float ARadius) const {
  // The sphere is rejected only when its centre lies at least ARadius behind some plane.
  for (const TVector3D& P : FPlanes)
    if (!(Side(P, ACenter) > -ARadius)) return false;
  return true;
}

bool TVantrelFrustum::IsCubeInFrustum(const TPoint3D& ACenter, float ASize) const {
  for (const TVector3D& P : FPlanes) {
    bool LPassed = false;
    for (int I = 0; I < 8 && !LPassed; ++I) {
      const TPoint3D C(ACenter.X + (I & 1 ? ASize : -ASize), ACenter.Y + (I & 2 ? ASize : -ASize),
                       ACenter.Z + (I & 4 ? ASize : -ASize));
      LPassed = Side(P, C) > 0;
    }
    if (!LPassed) return false;
  }
  return true;
}

TBoundingBox TVantrelFrustum::ToBoundingBox() const { return TBoundingBox::Create(FCorners); }

void TVantrelFrustum::ToGeometry(TVertexBuffer& AVertexBuffer, TIndexBuffer& AIndexBuffer) const {
  // Buffers too small for the frustum grow instead of being written past their ends.
  if (AVertexBuffer.Length() < 8) AVertexBuffer.SetLength(8);
  if (AIndexBuffer.Length() < 48) AIndexBuffer.SetLength(48);
  // Near corners become vertices 0–3 and far corners become vertices 4–7, each group in TL, TR,
  // BR, BL order, for the index table below.
  const int LOrder[8] = {NearTL, NearTR, NearBR, NearBL, FarTL, FarTR, FarBR, FarBL};
  for (int I = 0; I < 8; ++I) AVertexBuffer.SetVertices(I, FCorners[LOrder[I]]);
  static constexpr uint16_t LEdges[48] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4,
                                          1, 2, 2, 6, 6, 5, 5, 1, 0, 3, 3, 7, 7, 4, 4, 0,
                                          0, 1, 1, 5, 5, 4, 4, 0, 2, 3, 3, 7, 7, 6, 6, 2};
  for (int I = 0; I < 48; ++I) AIndexBuffer.SetIndices(I, LEdges[I]);
}

void TVantrelFrustum::NormalizePlane(TVantrelFrustumType& AFrustum, int ASide) {
  if (ASide < 0 || ASide >= static_cast<int>(AFrustum.size()))
    throw EArgumentOutOfRangeException(Format("frustum side %d out of range - 0 to 5 expected", ASide));
  TVector3D& P = AFrustum[static_cast<size_t>(ASide)];
  // D is divided too, so distances stay consistent. A zero-length normal is left as it is.
  const float L = std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z);
  if (L > 0) P = P / L;
}

}  // namespace vantrel
