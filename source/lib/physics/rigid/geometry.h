// Geometric value records of the physics engine and the tests between them: boxes,
// segments, planes, spheres, triangles and ray queries; the triangle-mesh octree;
// the capsule shape and its contact routines.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/physics/rigid/math.h"
#include "lib/physics/rigid/transform.h"

namespace vantrel {

struct TRigidTriangle;
struct TRigidOBB;
class TMeshData;

// A ray query: Start + Dir * t for 0 <= t <= T. A successful cast fills Toi and Normal.
struct TRigidRaycastData {
  TRigidVec3 Start;
  TRigidVec3 Dir;
  float T = 0.0f;
  float Toi = 0.0f;
  TRigidVec3 Normal;

  void Set(const TRigidVec3& AStart, const TRigidVec3& ADir, float AEndPointTime) {
    Start = AStart;
    Dir = ADir;
    T = AEndPointTime;
  }
  TRigidVec3 GetImpactPoint() const { return Start + Dir * Toi; }
};
using PRigidRaycastData = TRigidRaycastData*;

struct TRigidRaycastResult {
  float T = 0.0f;
  TRigidVec3 Normal;
  bool Hit = false;
  TRigidVec3 Point;
};
using PRigidRaycastResult = TRigidRaycastResult*;

struct TRigidAABB {
  TRigidVec3 Min, Max;

  // A box of size (X, Y, Z) centred on the origin.
  static TRigidAABB Create(float X, float Y, float Z) {
    const TRigidVec3 H(X * 0.5f, Y * 0.5f, Z * 0.5f);
    return {-H, H};
  }
  static TRigidAABB CreateFromOrigin(const TRigidVec3& AOrigin, const TRigidVec3& ASize) {
    return {AOrigin, AOrigin + ASize};
  }
  static TRigidAABB FromMinMax(const TRigidVec3& AMin, const TRigidVec3& AMax) { return {AMin, AMax}; }
  static TRigidAABB Zero() { return {}; }
  static TRigidAABB FromBoundingBox(const TBoundingBox& B) { return {{B.Left, B.Top, B.Near}, {B.Right, B.Bottom, B.Far}}; }

  TRigidAABB Combine(const TRigidAABB& B) const;
  TRigidVec3 GetSize() const { return RigidVecAbs(Max - Min); }
  TRigidVec3 GetExtent() const { return GetSize() * 0.5f; }
  TRigidVec3 GetPosition() const { return Min + GetExtent(); }
  void Transform(const TRigidVec3& APos) {
    Min += APos;
    Max += APos;
  }
  // Turns only the two stored corners: the result need not enclose the turned box.
  void Transform(const TRigidMat3& ARot) {
    Min = ARot * Min;
    Max = ARot * Max;
  }
  void Transform(const TRigidVec3& APos, const TRigidMat3& ARot) {
    Min = ARot * Min + APos;
    Max = ARot * Max + APos;
  }
  // The box around all eight corners after the rotation and translation.
  TRigidAABB TransformEnclosing(const TRigidVec3& APos, const TRigidMat3& ARot) const;
  bool Contains(const TRigidVec3& P) const;
  bool Contains(const TRigidAABB& AOther) const;
  float SurfaceArea() const;
  // Slab test: entry time, exit time when the start is inside, -1 on a miss.
  float Raycast(const TRigidRaycastData& ARay) const;
  TRigidAABB Normalize() const { return {RigidVecMin(Min, Max), RigidVecMax(Min, Max)}; }
};

struct TRigidPlaneVec {
  TRigidVec3 Normal;
  float Distance = 0.0f;
};

struct TRigidEdge {
  TRigidVec3 Start, Stop;
};

struct TRigidOBB {
  TRigidVec3 Position;
  TRigidVec3 Size;  // half extents along the box's own axes
  TRigidMat3 Orientation;

  static TRigidOBB Create(const TRigidVec3& ASize, const TRigidVec3& APosition, const TRigidMat3& AOrientation) {
    return {APosition, ASize, AOrientation};
  }
  // A box of that width, height and depth about the origin, on the world's axes.
  static TRigidOBB Create(float AWidth, float AHeight, float ADepth) {
    return {TRigidVec3(), TRigidVec3(AWidth, AHeight, ADepth) * 0.5f, TRigidMat3::Identity()};
  }
  // A box of half extents ASize at APosition, on the world's axes.
  static TRigidOBB Create(const TRigidVec3& ASize, const TRigidVec3& APosition) {
    return {APosition, ASize, TRigidMat3::Identity()};
  }
  static TRigidOBB Zero() { return {}; }
  const TRigidVec3& GetAxis(int AIndex) const { return Orientation.GetRow(AIndex); }
  bool Contains(const TRigidVec3& P) const;
  std::array<TRigidVec3, 8> GetCorners() const;
  std::array<TRigidEdge, 12> GetEdges() const;
  std::array<TRigidPlaneVec, 6> GetPlanes() const;
  TRigidAABB GetAABB() const;
  TRigidVec3 ClosestPoint(const TRigidVec3& P) const;
  float Raycast(const TRigidRaycastData& ARay, PRigidRaycastResult AResult = nullptr) const;
  // A new mesh (the caller's) of the eight corners, in GetCorners order, and the twelve
  // triangles of the six faces, wound to look out of the box.
  std::unique_ptr<TMeshData> ToMeshData() const;
};

struct TRigidSphere {
  TRigidVec3 Position;
  float Radius = 0.0f;

  TRigidVec3 ClosestPoint(const TRigidVec3& P) const { return Position + RigidVecNormalize(P - Position) * Radius; }
  bool Contains(const TRigidVec3& P) const { return RigidVecLengthSq(P - Position) < Radius * Radius; }
  bool Intersects(const struct TRigidPlane& APlane, TRigidVec3& C) const;
  bool Intersects(const TRigidOBB& ABox, TRigidVec3& C) const;
};

struct TRigidLine {
  TRigidVec3 Start, Stop;

  static TRigidLine Create(const TRigidVec3& A, const TRigidVec3& B) { return {A, B}; }
  static TRigidLine Create(const TRigidEdge& E) { return {E.Start, E.Stop}; }
  float Length() const { return RigidVecLength(Start - Stop); }
  float LengthSq() const { return RigidVecLengthSq(Start - Stop); }
  TRigidVec3 GetDirection(bool AInverse = false) const { return AInverse ? Start - Stop : Stop - Start; }
  // Closest point of the segment to P; a zero-length segment gives Start.
  TRigidVec3 ClosestPoint(const TRigidVec3& P) const;
  bool Contains(const TRigidVec3& P) const { return RigidVecLengthSq(P - ClosestPoint(P)) < 1e-8f; }
  // The vector from the closest point of ALine to the closest point of this segment.
  TRigidVec3 ClosestPoint(const TRigidLine& ALine) const;
  float GetSegmentDistance(const TRigidLine& S2) const { return RigidVecLength(ClosestPoint(S2)); }
  // Distance between the two infinite lines.
  float GetDistance(const TRigidLine& ALine) const;
  bool SphereLinetest(const TRigidVec3& APos, float ARadius) const;
  bool AABBLinetest(const TRigidAABB& ABox) const;
  bool OBBLinetest(const TRigidOBB& ABox, PRigidRaycastResult AResult = nullptr) const;
  bool TriangleLinetest(const TRigidTriangle& ATri) const;
  bool TriangleLinetest(const TRigidTriangle& ATri, TRigidVec3& APoint, TRigidVec3& ANormal, float& ADistance) const;

 private:
  TRigidRaycastData AsRay() const;
};

struct TRigidPlane {
  TRigidVec3 Normal;
  float Distance = 0.0f;

  static TRigidPlane Create(const TRigidPlaneVec& V) { return {V.Normal, V.Distance}; }
  static TRigidPlane Create(const TRigidVec3& A, const TRigidVec3& B, const TRigidVec3& C);
  TRigidPlaneVec ToRigidPlaneVec() const { return {Normal, Distance}; }
  float GetDistanceToPoint(const TRigidVec3& P) const { return RigidVecDot(Normal, P - Normal * Distance); }
  TRigidVec3 CenterPoint() const { return Normal * Distance; }
  // True on the plane and anywhere behind it.
  bool Contains(const TRigidVec3& P) const { return RigidVecDot(P, Normal) - Distance < 1e-8f; }
  TRigidVec3 ClosestPoint(const TRigidVec3& P) const { return P - Normal * (RigidVecDot(Normal, P) - Distance); }
  bool IntersectsWith(const TRigidOBB& ABox) const;
  bool IntersectsWith(const TRigidPlane& APlane, float& ALen) const;
  // Only the side the normal faces can be hit; -1 / false on a miss.
  float Raycast(const TRigidRaycastData& ARay) const;
  bool Raycast(const TRigidRaycastData& ARay, PRigidRaycastResult AResult) const;
};

struct TRigidTriangle {
  TRigidVec3 A, B, C;

  static TRigidTriangle Create(const TRigidVec3& P1, const TRigidVec3& P2, const TRigidVec3& P3) { return {P1, P2, P3}; }
  TRigidVec3& Point(int I) { return I == 0 ? A : (I == 1 ? B : C); }
  const TRigidVec3& Point(int I) const { return I == 0 ? A : (I == 1 ? B : C); }
  // The nine coordinates in order: A.X, A.Y, A.Z, B.X, ...
  float& Values(int I) { return Point(I / 3)[I % 3]; }
  float Values(int I) const { return Point(I / 3)[I % 3]; }
  // Whether every coordinate is a finite number.
  bool IsFinite() const;
  TRigidPlane ToPlane() const;
  TRigidVec3 Normal() const { return RigidVecNormalize(RigidVecCross(B - A, C - A)); }
  TRigidAABB ToAABB() const { return {RigidVecMin(RigidVecMin(A, B), C), RigidVecMax(RigidVecMax(A, B), C)}; }
  TRigidVec3 Center() const { return (A + B + C) * (1.0f / 3.0f); }
  // 0: (A, B), 1: (B, C), 2: (C, A), reversed when AInverse; other indices give the zero segment.
  TRigidLine GetLine(int AIndex, bool AInverse = false) const;
  // Meant for points in the triangle's plane.
  bool Contains(const TRigidVec3& P) const;
  TRigidVec3 Barycentric(const TRigidVec3& P) const;
  TRigidVec3 ClosestPoint(const TRigidVec3& P) const;
  // Region-based closest point.
  TRigidVec3 ClosestPoint2(const TRigidVec3& P) const;
  void Transform(const TRigidVec3& APos, const TRigidMat3& ARot) {
    A = ARot * A + APos;
    B = ARot * B + APos;
    C = ARot * C + APos;
  }
  // Each corner as the row (x, y, z, 1) times AMat, without dividing by w.
  void Transform(const TMatrix3D& AMat) {
    A = RigidTransformByMatrix(A, AMat);
    B = RigidTransformByMatrix(B, AMat);
    C = RigidTransformByMatrix(C, AMat);
  }
  TRigidTriangle Transformed(const TRigidTransform& Tx) const {
    return {RigidTransformPoint(Tx, A), RigidTransformPoint(Tx, B), RigidTransformPoint(Tx, C)};
  }
  bool IntersectsWith(const TRigidAABB& ABox) const;
  bool IntersectsWith(const TRigidOBB& ABox) const;
  bool IntersectsWith(const TRigidTriangle& ATriangle) const;
  bool IntersectsWithRobust(const TRigidTriangle& ATriangle) const;
  bool IntersectsWith(const TRigidSphere& ASphere) const;
  static TRigidVec3 SatCrossEdge(const TRigidVec3& A, const TRigidVec3& B, const TRigidVec3& C, const TRigidVec3& D);
  // Front faces only.
  float Raycast(const TRigidRaycastData& ARay) const;
  bool Raycast(const TRigidRaycastData& ARay, PRigidRaycastResult AResult) const;
  // Contact query against a box: the triangle point nearest to the nearest box corner.
  bool Raycast(const TRigidOBB& ABox, std::vector<TRigidRaycastResult>& AResult) const;
  // The edges of ATriangle cast at this triangle: 0 to 3 records.
  bool Raycast(const TRigidTriangle& ATriangle, std::vector<TRigidRaycastResult>& AResult) const;
};

// Free routines.
bool RigidNearlyEqual(float A, float B);
void RigidOrthonormalBasis(const TRigidVec3& A, TRigidVec3& B, TRigidVec3& C);
inline bool RigidAABBOverlap(const TRigidAABB& A, const TRigidAABB& B) {
  return !(B.Min.X > A.Max.X || A.Min.X > B.Max.X || B.Min.Y > A.Max.Y || A.Min.Y > B.Max.Y ||
           B.Min.Z > A.Max.Z || A.Min.Z > B.Max.Z);
}
inline TRigidAABB RigidAABBUnion(const TRigidAABB& A, const TRigidAABB& B) {
  return {RigidVecMin(A.Min, B.Min), RigidVecMax(A.Max, B.Max)};
}
bool RigidOBBOverlap(const TRigidOBB& A, const TRigidOBB& B);
struct TRigidInterval {
  float Min, Max;
};
TRigidInterval RigidTriangleInterval(const TRigidTriangle& T, const TRigidVec3& AAxis);
TRigidInterval RigidAABBInterval(const TRigidAABB& B, const TRigidVec3& AAxis);
TRigidInterval RigidOBBInterval(const TRigidOBB& B, const TRigidVec3& AAxis);
bool RigidOverlapOnAxis(const TRigidAABB& A, const TRigidTriangle& T, const TRigidVec3& AAxis);
bool RigidOverlapOnAxis(const TRigidOBB& A, const TRigidTriangle& T, const TRigidVec3& AAxis);
bool RigidOverlapOnAxis(const TRigidOBB& A, const TRigidOBB& B, const TRigidVec3& AAxis);
bool RigidOverlapOnAxis(const TRigidTriangle& A, const TRigidTriangle& B, const TRigidVec3& AAxis);
inline TRigidVec3 RigidVecProject(const TRigidVec3& U, const TRigidVec3& V) {
  return V * (RigidVecDot(U, V) / RigidVecDot(V, V));
}

// ---- Triangle-mesh octree ----

// A node of a mesh octree: an inner node has exactly 8 children splitting its box into
// octants; only leaves list triangles, and a triangle is listed in every leaf it touches.
struct TRigidBVHNode {
  TRigidAABB Bounds;
  std::vector<TRigidBVHNode> Children;
  int32_t NumTriangles = 0;
  std::vector<int32_t> Triangles;

  bool IsLeaf() const { return Children.empty(); }
  bool IntersectsWith(const TRigidAABB& A) const { return RigidAABBOverlap(Bounds, A); }
  // Depth-first: the deepest first-found node whose bounds overlap A.
  bool IntersectsWith(const TRigidAABB& A, const TRigidBVHNode*& ANode) const;
  float Raycast(const struct TRigidMesh* AMesh, const TRigidVec3& APos, const TRigidMat3& ARot,
                const TRigidRaycastData& ARay, PRigidRaycastResult AResult) const;
};
using PRigidBVHNode = TRigidBVHNode*;

// Mesh input: positions and a triangle list of indices.
struct TRigidMeshData {
  std::vector<TRigidVec3> Vertices;
  std::vector<int32_t> Indices;
};

// A number no other mesh built in this process has.
uint64_t RigidNewMeshGeneration();

struct TRigidMesh {
  std::unique_ptr<TRigidBVHNode> Accelerator;
  int32_t NumTriangles = 0;
  std::vector<TRigidTriangle> Triangles;
  // Tells this build of the triangles from every other: a mesh replaced in place (at the
  // same address) is a new one to whoever remembers triangles of the old.
  uint64_t Generation = RigidNewMeshGeneration();

  TRigidMesh() = default;
  // Triangles from indexed mesh data, each vertex moved by ALocal. Corners are stored
  // reversed (index order i0, i1, i2 gives C, B, A).
  TRigidMesh(const TRigidMeshData& AData, const TMatrix3D& ALocal);
  const TRigidVec3& GetVertex(int32_t I) const { return Triangles[I / 3].Point(I % 3); }
  TRigidMeshData ToMeshData() const;
  bool IntersectsWith(const TRigidAABB& A) const {
    const TRigidBVHNode* N;
    return IntersectsWith(A, N);
  }
  bool IntersectsWith(const TRigidAABB& A, const TRigidBVHNode*& ANode) const;
  float Raycast(const TRigidVec3& APos, const TRigidMat3& ARot, const TRigidRaycastData& ARay,
                PRigidRaycastResult AResult) const;
};
using PRigidMesh = TRigidMesh*;

void RigidAccelerateMesh(TRigidMesh* AMesh);
void RigidSplitBVHNode(TRigidBVHNode& ANode, const TRigidMesh& AMesh, int ADepth);
void RigidClearBVHNode(TRigidBVHNode& ANode);
void RigidFreeMeshAccelerator(TRigidMesh* AMesh);

// A mesh placed in the world through pointers to a position and rotation.
struct TRigidModel {
  const TRigidMesh* FContent = nullptr;
  TRigidAABB FBounds;
  const TRigidVec3* Position = nullptr;
  const TRigidMat3* Rotation = nullptr;
  TRigidModel* Parent = nullptr;

  TRigidModel() = default;
  explicit TRigidModel(const TRigidMesh* AMesh) { SetContent(AMesh); }
  void SetContent(const TRigidMesh* AMesh);
  const TRigidMesh* GetMesh() const { return FContent; }
  const TRigidAABB& GetBounds() const { return FBounds; }
  TRigidOBB GetOBB() const;
  bool IntersectsWith(const TRigidAABB& A, const TRigidBVHNode*& ANode) const;
  bool IntersectsWith(const TRigidOBB& A, const TRigidBVHNode*& ANode) const;
};
using PRigidModel = TRigidModel*;

// ---- Capsules ----

// A segment of length Height along the local Y axis, swept by a sphere of Radius.
struct TRigidCapsuleShape {
  TRigidVec3 Position;
  TRigidMat3 Rotation;
  float Radius = 0.0f;
  float Height = 0.0f;

  static TRigidCapsuleShape Create(const TRigidVec3& APos, const TRigidMat3& ARot, float ARadius, float AHeight) {
    return {APos, ARot, ARadius, AHeight};
  }
  // A loose bound for mesh queries: the full dimensions used as half extents.
  TRigidOBB GetOBB() const;
  TRigidLine GetSegment() const { return {BottomCenter(), TopCenter()}; }
  TRigidVec3 BottomCenter() const { return Rotation * TRigidVec3(0, -Height * 0.5f, 0) + Position; }
  TRigidVec3 TopCenter() const { return Rotation * TRigidVec3(0, Height * 0.5f, 0) + Position; }
  TRigidVec3 BottomTip() const { return Rotation * TRigidVec3(0, -(Height * 0.5f + Radius), 0) + Position; }
  TRigidVec3 TopTip() const { return Rotation * TRigidVec3(0, Height * 0.5f + Radius, 0) + Position; }
};

// A contact of the capsule routines: Depth as each routine defines it.
struct TRigidShapeContact {
  TRigidVec3 Point;
  TRigidVec3 Normal;
  float Depth = 0.0f;
};
using TRigidShapeContacts = std::vector<TRigidShapeContact>;

TRigidVec3 RigidClosestOnSegment(const TRigidVec3& A, const TRigidVec3& B, const TRigidVec3& P, float& T);
inline float RigidOneOver(float A) { return 1.0f / A; }
// The contact routines below also report shapes up to AMargin apart (with a negative
// penetration, or a depth beyond the radius).
// Normal from B to A, Depth = rA + rB - distance (penetration).
bool RigidSphereSphereContact(const TRigidVec3& CA, float RA, const TRigidVec3& CB, float RB,
                              TRigidShapeContact& AContact, float AMargin = 0.0f);
void RigidSegmentClosestPoints(const TRigidVec3& P0, const TRigidVec3& P1, const TRigidVec3& Q0, const TRigidVec3& Q1,
                               TRigidVec3& PA, TRigidVec3& PB);
// Normals from B to A, depths are penetrations.
bool RigidCapsuleCapsuleContacts(const TRigidCapsuleShape& A, const TRigidCapsuleShape& B, TRigidShapeContacts& AOut,
                                 float AMargin = 0.0f);
// Normal from the sphere towards the capsule axis; Depth = axis-to-sphere-surface distance.
bool RigidCapsuleSphereContact(const TRigidCapsuleShape& ACapsule, const TRigidSphere& ASphere,
                               TRigidShapeContact& AContact, float AMargin = 0.0f);
// Normals from the box surface towards the capsule axis; Depth = axis-to-box distance,
// negative when the axis lies inside the box.
bool RigidCapsuleOBBContacts(const TRigidCapsuleShape& ACapsule, const TRigidOBB& ABox, TRigidShapeContacts& AOut,
                             float AMargin = 0.0f);
// Point on the triangle, normal = the triangle normal, Depth = the signed distance of the
// capsule axis from the face along the normal: of the axis end nearest to (or deepest
// behind) the face when the axis line meets the face, else of the nearest axis point.
bool RigidCapsuleTriangleContact(const TRigidCapsuleShape& ACapsule, const TRigidTriangle& ATriangle,
                                 TRigidShapeContact& AContact, float AMargin = 0.0f);

}  // namespace vantrel
