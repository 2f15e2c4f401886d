// Geometry records for picking and collision: rays, boxes (axis-aligned and oriented),
// segments, planes and triangles with their ray and separating-axis tests, and the
// triangle bounding-volume hierarchy that meshes use to answer ray casts.
//
// Misses are reported by value (-1 from the tests that return a ray parameter, false
// with a cleared result from the Boolean ones), never by exceptions.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "lib/utils/matrices.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/construction.h"

namespace vantrel {

class TVertexBuffer;
class TIndexBuffer;
class TMeshData;

// A ray with bookkeeping. Dir is used as given (callers pass unit vectors where
// distances matter).
struct TRaycastData {
  TPoint3D Start;
  TPoint3D Dir;
  float T = 0;    // a ray length kept for the caller
  float Toi = 0;  // time of impact, see GetImpactPoint
  TPoint3D Normal;

  void _Set(const TPoint3D& AStart, const TPoint3D& ADir, float AT) {
    Start = AStart;
    Dir = ADir;
    T = AT;
  }
  TPoint3D GetImpactPoint() const { return Start + Dir * Toi; }
};

struct TRaycastResult {
  float T = 0;
  TPoint3D Normal;
  bool Hit = false;
  TPoint3D Point;  // Start + Dir * T

  void Clear() { *this = TRaycastResult(); }
};
using PRaycastResult = TRaycastResult*;

struct TEdge {
  TPoint3D Start;
  TPoint3D Stop;
};

using TCornerArray = std::array<TPoint3D, 8>;

struct TAABB {
  TPoint3D Min;
  TPoint3D Max;

  constexpr TAABB() = default;
  // Centred box of the given full size.
  static TAABB Create(float AWidth, float AHeight, float ADepth);
  static TAABB CreateFromOrigin(const TPoint3D& AOrigin, const TPoint3D& ASize, const TPoint3D& AOffset);
  static constexpr TAABB FromMinMax(const TPoint3D& AMin, const TPoint3D& AMax) {
    TAABB R;
    R.Min = AMin;
    R.Max = AMax;
    return R;
  }
  static constexpr TAABB FromBoundingBox(const TBoundingBox& ABox) {
    return FromMinMax(ABox.TopLeftNear(), ABox.BottomRightFar());
  }

  TAABB Combine(const TAABB& AOther) const;
  TPoint3D GetSize() const;
  TPoint3D GetExtent() const;
  TPoint3D GetPosition() const;
  // Corner i takes Max on X when bit 0 of i is set, on Y with bit 1, on Z with bit 2.
  TCornerArray GetCorners() const;
  // The six faces as (normal, d) with normal . p + d = 0, in the order Min.Z, Max.Z, Min.Y,
  // Max.Y, Max.X, Min.X.
  std::array<TVector3D, 6> GetPlanes() const;
  void Transform(const TPoint3D& AOffset);
  // The box around the eight transformed corners.
  void Transform(const TMatrix3D& M);
  TAABB Inflate(float AAmount) const;
  // Among the centre and the eight corners (in that order, strict improvements only).
  void GetClosestPointAndDistance(const TPoint3D& P, TPoint3D& APoint, float& ADistance) const;
  void GetFarestPointAndDistance(const TPoint3D& P, TPoint3D& APoint, float& ADistance) const;
  // Inclusive.
  bool Contains(const TPoint3D& P) const;
  bool Contains(const TAABB& AOther) const;
  float SurfaceArea() const;
  // Slab test: the ray parameter of the entry point, of the exit point when the ray starts
  // inside, or -1. Zero direction components count as 1e-7.
  float Raycast(const TRaycastData& ARay) const;
  // On a hit the result's normal is the ray's own Normal field.
  bool Raycast(const TRaycastData& ARay, TRaycastResult& AResult) const;
  TPoint3D GetVertexP(const TPoint3D& N) const;
  TPoint3D GetVertexN(const TPoint3D& N) const;
};

struct TOBB {
  TPoint3D Position;   // centre
  TPoint3D Size;       // half extents
  TMat3 Orientation;   // rows: the box's local X, Y, Z axes

  constexpr TOBB() = default;
  // The size comes first.
  static TOBB Create(const TPoint3D& ASize, const TPoint3D& APosition, const TMat3& AOrientation);

  // Row 0..2 of Orientation; any other index fails an assertion.
  TPoint3D GetAxis(int AIndex) const;
  bool Contains(const TPoint3D& P) const;
  TCornerArray GetCorners() const;
  std::array<TEdge, 12> GetEdges() const;
  TAABB GetAABB() const;
  TPoint3D ClosestPoint(const TPoint3D& P) const;
  // Ray parameter of the hit or -1; AResult (may be null) gets the hit point and the unit
  // vector from it towards the centre.
  float Raycast(const TRaycastData& ARay, PRaycastResult AResult) const;
  float Raycast(const TRaycastData& ARay) const { return Raycast(ARay, nullptr); }
  // A new mesh data (the caller owns it) with the 8 corners as vertices 0..7 and the 8
  // indices 0..7.
  TObjectPtr<TMeshData> ToMeshData() const;
};

struct TTriangle;

struct TLine {
  TPoint3D Start;
  TPoint3D Stop;

  constexpr TLine() = default;
  constexpr TLine(const TPoint3D& AStart, const TPoint3D& AStop) : Start(AStart), Stop(AStop) {}
  constexpr explicit TLine(const TEdge& AEdge) : Start(AEdge.Start), Stop(AEdge.Stop) {}

  TPoint3D ClosestPoint(const TPoint3D& P) const;
  bool SphereLinetest(const TPoint3D& ACentre, float ARadius) const;
  bool AABBLinetest(const TAABB& ABox) const;
  bool OBBLinetest(const TOBB& ABox) const { return OBBLinetest(ABox, nullptr); }
  bool OBBLinetest(const TOBB& ABox, PRaycastResult AResult) const;
  bool TriangleLinetest(const TTriangle& ATriangle) const;
  bool Contains(const TPoint3D& P) const;
  float Length() const;
  float LengthSq() const;
  TPoint3D GetDirection(bool AReverse) const;

 private:
  TRaycastData Ray() const;
};

// Two conventions meet here. The constructors from points and SignedDistance use
// Normal . X + Distance = 0; Contains, ClosestPoint, IntersectsWith and Raycast use
// Normal . X = Distance (the planes TTriangle::ToPlane makes).
struct TPlane {
  TPoint3D Normal;
  float Distance = 0;

  static TPlane CreateEmpty() { return {}; }
  static TPlane Create(const TPoint3D& ANormal, float ADistance);
  // Normal = N normalised; Distance = -(APoint . N) with N as given.
  static TPlane Create(const TPoint3D& N, const TPoint3D& APoint);
  static TPlane Create(const TPoint3D& A, const TPoint3D& B, const TPoint3D& C);
  // Normal = (X, Y, Z), Distance = W.
  static TPlane Create(const TVector3D& V);

  // Strict, one-sided: (P . Normal) - Distance < 1e-8.
  bool Contains(const TPoint3D& P) const;
  TPoint3D ClosestPoint(const TPoint3D& P) const;
  bool IntersectsWith(const TOBB& ABox) const;
  bool IntersectsWith(const TAABB& ABox) const;
  // True unless the planes are parallel and distinct.
  bool IntersectsWith(const TPlane& AOther) const;
  float SignedDistance(const TPoint3D& P) const;
  // Only rays running against the normal hit; the parameter of the hit or -1.
  float Raycast(const TRaycastData& ARay) const;
  bool Raycast(const TRaycastData& ARay, PRaycastResult AResult) const;
  TVector3D ToVector3D() const { return {Normal.X, Normal.Y, Normal.Z, Distance}; }
};

struct TTriangle {
  TPoint3D A;
  TPoint3D B;
  TPoint3D C;

  constexpr TTriangle() = default;
  constexpr TTriangle(const TPoint3D& AA, const TPoint3D& AB, const TPoint3D& AC) : A(AA), B(AB), C(AC) {}

  // Corner 0, 1 or 2 (A, B, C).
  const TPoint3D& Points(int AIndex) const { return AIndex == 0 ? A : (AIndex == 1 ? B : C); }

  // Edges and corners count as inside.
  bool Contains(const TPoint3D& P) const;
  TPlane ToPlane() const;
  TAABB ToAABB() const;
  // 0: A to B, 1: B to C, 2: C to A; any other index gives a zero line.
  TLine GetLine(int AIndex, bool AReverse) const;
  TPoint3D ClosestPoint(const TPoint3D& P) const;
  // The same by regions of the triangle's parameters.
  TPoint3D ClosestPoint2(const TPoint3D& P) const;
  // Rotated, then moved.
  void Transform(const TPoint3D& APosition, const TMat3& ARotation);
  void Transform(const TMatrix3D& M);
  // Separating-axis tests; touching counts as intersecting.
  bool IntersectsWith(const TAABB& ABox) const;
  bool IntersectsWith(const TOBB& ABox) const;
  bool IntersectsWith(const TTriangle& AOther) const;
  // Tolerant of parallel edges.
  bool IntersectsWithRobust(const TTriangle& AOther) const;
  static TPoint3D SatCrossEdge(const TPoint3D& A1, const TPoint3D& B1, const TPoint3D& A2, const TPoint3D& B2);
  // Weights of A, B and C.
  TPoint3D Barycentric(const TPoint3D& P) const;
  TPoint3D Center() const { return (A + B + C) / 3; }
  // Front side only: the ray must run against (B - A) x (C - A).
  float Raycast(const TRaycastData& ARay) const;
  bool Raycast(const TRaycastData& ARay, PRaycastResult AResult) const;
  // Contact points: triangle edges that pierce the box, box edges that pierce the
  // triangle (from its front side).
  bool Raycast(const TOBB& ABox, std::vector<TRaycastResult>& AResults) const;
  // Points where the other triangle's edges pierce this one.
  bool Raycast(const TTriangle& AOther, std::vector<TRaycastResult>& AResults) const;
};

// The box around the eight corners of ABox transformed by M.
TBoundingBox TransformBoundingBox(const TBoundingBox& ABox, const TMatrix3D& M);

// The positions of a vertex buffer (empty without positions) and the indices of an index
// buffer (empty for null), as plain arrays.
std::vector<TPoint3D> BufferPositions(const TVertexBuffer* AVertexBuffer);
std::vector<uint32_t> BufferIndices(const TIndexBuffer* AIndexBuffer);
// Replaces the contents of AIndexBuffer (its format kept) with AIndices.
void SetBufferIndices(TIndexBuffer& AIndexBuffer, const std::vector<uint32_t>& AIndices);

// The indices of an index buffer read where they are (16- and 32-bit ones alike), for
// passes over large meshes that need no copy. Valid while the buffer is left alone.
class TIndexView {
 public:
  explicit TIndexView(const TIndexBuffer& ABuffer);
  size_t Length() const { return FLength; }
  uint32_t operator[](size_t AIndex) const {
    if (FShort) {
      uint16_t L;
      std::memcpy(&L, FBytes + 2 * AIndex, 2);
      return L;
    }
    uint32_t L;
    std::memcpy(&L, FBytes + 4 * AIndex, 4);
    return L;
  }

 private:
  const uint8_t* FBytes;
  size_t FLength;
  bool FShort;
};

// ---------------------------------------------------------------------------
// Triangle bounding-volume hierarchy: an octree of boxes over a triangle soup, three
// levels deep below the root. Only leaves list triangles; a triangle touching several
// leaves is listed in each.

struct TBVHGeometry;
using PBVHGeometry = TBVHGeometry*;

struct TBVHNode;
using PBVHNode = TBVHNode*;

struct TBVHLeafIndex;

// What a build adds to each node for ray casts (see geometry.cpp): the box around the
// triangles listed at or below the node, and for a leaf a tree of boxes over its list. Nodes
// made by hand have none and are searched in full; lists or triangles changed by hand need a
// new build.
struct TBVHRayIndex {
  TAABB Reach;
  bool Built = false;
  std::shared_ptr<const TBVHLeafIndex> Leaf;
};

struct TBVHNode {
  PBVHGeometry Geometry = nullptr;
  TAABB Bounds;
  std::vector<TBVHNode> Children;  // empty for a leaf, else exactly 8
  int32_t NumTriangles = 0;
  std::vector<int32_t> Triangles;  // indexes into the geometry's triangles
  TBVHRayIndex RayIndex;

  TBVHNode() = default;
  explicit TBVHNode(PBVHGeometry AGeometry) : Geometry(AGeometry) {}

  bool IntersectsWith(const TAABB& ABox) const;
  // The deepest node along the first overlapping path (triangles are not tested).
  bool IntersectsWith(const TAABB& ABox, PBVHNode& ANode);
  // The hit nearest to the ray's start among this node's triangles (front sides only).
  bool Raycast(const TRaycastData& ARay, TRaycastResult& AResult) const;
};

struct TBVHGeometry {
  std::unique_ptr<TBVHNode> Accelerator;  // the root; null until built
  int32_t NumTriangles = 0;
  std::vector<TTriangle> Triangles;

  TBVHGeometry() = default;
  // Nodes point back at their geometry, so it stays where it was made.
  TBVHGeometry(const TBVHGeometry&) = delete;
  TBVHGeometry& operator=(const TBVHGeometry&) = delete;

  // The triangle soup of a mesh: triangle i takes its corners from the indices 3i+2,
  // 3i+1, 3i (reversed), each position multiplied by AMatrix. Fewer than three indices
  // give an empty geometry; one or two trailing indices are ignored. An index beyond the
  // positions makes the whole geometry empty.
  TBVHGeometry(std::span<const TPoint3D> APositions, std::span<const uint32_t> AIndices, const TMatrix3D& AMatrix);
  // The same from a mesh's buffers (16- or 32-bit indices); a missing buffer, or
  // vertices without positions, give an empty geometry.
  TBVHGeometry(const TVertexBuffer* AVertexBuffer, const TIndexBuffer* AIndexBuffer, const TMatrix3D& AMatrix);

  // A new mesh data (the caller owns it) with the corners A, B, C of every triangle in
  // order as its vertices and the indices 0 .. 3 * NumTriangles - 1.
  TObjectPtr<TMeshData> ToMeshData() const;

  // Point k is corner k mod 3 of triangle k div 3.
  const TPoint3D& Point(int32_t AIndex) const { return Triangles[AIndex / 3].Points(AIndex % 3); }

  // Without a hierarchy: false with a cleared result.
  bool Raycast(const TRaycastData& ARay, TRaycastResult& AResult) const;
  bool IntersectsWith(const TAABB& ABox) const;
  // With a hierarchy, breadth first; ANode is the node whose triangle touched the box.
  // Without one, every triangle is tested and ANode stays null.
  bool IntersectsWith(const TAABB& ABox, PBVHNode& ANode) const;
};

void BuildBVHAccelerator(PBVHGeometry AGeometry);
void ReleaseBVHAccelerator(PBVHGeometry AGeometry);
void SplitBVHNode(PBVHNode ANode, PBVHGeometry AGeometry, int32_t ADepth);
void ReleaseBVHNode(PBVHNode ANode);

}  // namespace vantrel
