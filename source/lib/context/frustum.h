// The view frustum of a camera: six planes and eight corners, built from a projection and
// a view matrix or from explicit camera values, with the containment tests the viewport
// culls with. The tests read the stored planes only and stop at the first deciding plane.
#pragma once

#include <array>

#include "platform/fmx/types3d.h"

namespace vantrel {

class TVertexBuffer;
class TIndexBuffer;

// Corners: far top-left, far top-right, far bottom-left, far bottom-right, then the near ones.
using TFrustumCorners = std::array<TPoint3D, 8>;
// Planes top, bottom, left, right, near, far as (normal, d); inside is n . p + d > 0.
using TVantrelFrustumType = std::array<TVector3D, 6>;

struct TVantrelFrustum {
  float FFOV = 0;
  float FRatio = 0;
  float FNearD = 0;
  float FFarD = 0;
  TPoint3D FPos;
  TPoint3D FDir;
  TPoint3D FUp;
  TPoint3D FRight;
  float FNearH = 0, FNearW = 0;
  float FFarH = 0, FFarW = 0;
  TFrustumCorners FCorners{};
  TVantrelFrustumType FPlanes{};

  // From the camera's projection and view matrices (the vectors come from the view matrix,
  // the position as given).
  static TVantrelFrustum Create(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix, const TPoint3D& ACamPos);
  // AFOV in degrees; direction, up and right are unit vectors at right angles.
  static TVantrelFrustum Create(float AFOV, float AAspectRatio, float ANearDist, float AFarDist,
                                const TPoint3D& ACameraPos, const TPoint3D& ACameraDir, const TPoint3D& AUp,
                                const TPoint3D& ARight);
  static TVantrelFrustum Create(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos, const TPoint3D& ACameraDir,
                                const TPoint3D& AUp, const TPoint3D& ARight);

  void Calculate(float AFOV, float AAspectRatio, float ANearDist, float AFarDist, const TPoint3D& ACameraPos,
                 const TPoint3D& ACameraDir, const TPoint3D& AUp, const TPoint3D& ARight);
  void Calculate(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix);
  void Calculate(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos, const TPoint3D& ACameraDir,
                 const TPoint3D& AUp, const TPoint3D& ARight);

  bool IsPointInFrustum(const TPoint3D& APoint) const;
  // APlane: the first plane that rejects the point, (0, 0, 0, 0) when none does.
  bool IsPointInFrustum(const TPoint3D& APoint, TVector3D& APlane) const;
  // True as soon as a plane has corners on both sides; false when all corners lie outside one plane.
  bool IsAABBInFrustum(const TBoundingBox& ABox) const;
  bool IsSphereInFrustum(const TPoint3D& ACenter, float ARadius) const;
  // ASize: half the edge length.
  bool IsCubeInFrustum(const TPoint3D& ACenter, float ASize) const;
  TBoundingBox ToBoundingBox() const;
  // The twelve edges as a line list (8 vertices, 48 indices; shared edges twice). Buffers
  // passed in must hold at least that many.
  void ToGeometry(TVertexBuffer& AVertexBuffer, TIndexBuffer& AIndexBuffer) const;

  // A side outside 0..5 raises EArgumentOutOfRangeException.
  static void NormalizePlane(TVantrelFrustumType& AFrustum, int ASide);
  void Normalize(int ASide) { NormalizePlane(FPlanes, ASide); }
};

}  // namespace vantrel
