#include "lib/utils/reduction_simplify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/utils/geometry.h"
#include "platform/fmx/mesh.h"

namespace vantrel {

namespace {

// The upper triangle of a symmetric 4 x 4 quadric, row by row.
struct TSymetricMatrix {
  std::array<double, 10> m{};

  static TSymetricMatrix Plane(double a, double b, double c, double d) {
    return {{a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d}};
  }
  TSymetricMatrix operator+(const TSymetricMatrix& B) const {
    TSymetricMatrix R;
    for (size_t I = 0; I < 10; ++I) R.m[I] = m[I] + B.m[I];
    return R;
  }
  TSymetricMatrix& operator+=(const TSymetricMatrix& B) {
    for (size_t I = 0; I < 10; ++I) m[I] += B.m[I];
    return *this;
  }
  // The determinant of the 3 x 3 matrix of the elements at these positions.
  double Det(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) const {
    return m[a11] * m[a22] * m[a33] + m[a13] * m[a21] * m[a32] + m[a12] * m[a23] * m[a31] -
           m[a13] * m[a22] * m[a31] - m[a11] * m[a23] * m[a32] - m[a12] * m[a21] * m[a33];
  }
};

double QuadricError(const TSymetricMatrix& q, double x, double y, double z) {
  return q.m[0] * x * x + 2 * q.m[1] * x * y + 2 * q.m[2] * x * z + 2 * q.m[3] * x + q.m[4] * y * y +
         2 * q.m[5] * y * z + 2 * q.m[6] * y + q.m[7] * z * z + 2 * q.m[8] * z + q.m[9];
}

struct TVertex {
  TPoint3D p;
  // The vertex's record in the input vertex buffer.
  int32_t data = 0;
  int32_t border = 0;
  int32_t tstart = 0;
  int32_t tcount = 0;
  TSymetricMatrix q;
};

struct TTriangle {
  int32_t v[3] = {0, 0, 0};
  // Collapse error of the edges 0-1, 1-2 and 2-0, then the smallest of them.
  double err[4] = {0, 0, 0, 0};
  bool dirty = false;
  bool deleted = false;
  TPoint3D n;
};

struct TRef {
  int32_t tid;
  int32_t tvertex;
};

// Unit length, or (for a vector of no length) the vector divided by 0.001.
TPoint3D SafeNormalize(const TPoint3D& A) {
  float L = A.Length();
  if (!(L > 0)) L = 0.001f;
  return A * (1 / L);
}

constexpr double LosslessEpsilon = 1e-12;

class TSimplifier {
 public:
  // False, and nothing loaded, unless the mesh has more than 4 triangles and vertices
  // with every index inside the vertices.
  bool Load(const TMeshData& AMesh) {
    const TVertexBuffer& LVertices = AMesh.VertexBuffer();
    if (!LVertices.HasFormat(TVertexFormat::Vertex)) return false;
    const std::vector<uint32_t> LIndices = BufferIndices(&AMesh.IndexBuffer());
    const size_t T = LIndices.size() / 3;
    const size_t V = size_t(LVertices.Length());
    if (T <= 4 || V <= 4) return false;
    for (size_t I = 0; I < T * 3; ++I)
      if (LIndices[I] >= V) return false;
    FVertices.resize(V);
    const std::vector<TPoint3D> LPositions = BufferPositions(&LVertices);
    for (size_t I = 0; I < V; ++I) {
      FVertices[I].p = LPositions[I];
      FVertices[I].data = int32_t(I);
    }
    FTriangles.resize(T);
    for (size_t I = 0; I < T; ++I)
      for (int J = 0; J < 3; ++J) FTriangles[I].v[J] = int32_t(LIndices[3 * I + size_t(J)]);
    FRefs.clear();
    FDeleted = 0;
    return true;
  }

  size_t TriangleCount() const { return FTriangles.size(); }

  // The extent of the vertices' box, the positions scaled to unit size unless it is 0 or 1.
  float NormalizeToUnitSize() {
    TPoint3D LMin = FVertices[0].p, LMax = FVertices[0].p;
    for (const TVertex& V : FVertices) {
      LMin = {std::min(LMin.X, V.p.X), std::min(LMin.Y, V.p.Y), std::min(LMin.Z, V.p.Z)};
      LMax = {std::max(LMax.X, V.p.X), std::max(LMax.Y, V.p.Y), std::max(LMax.Z, V.p.Z)};
    }
    const float LExtent = std::max({LMax.X - LMin.X, LMax.Y - LMin.Y, LMax.Z - LMin.Z});
    if (LExtent == 0 || LExtent == 1) return LExtent;
    const float LScale = 1 / LExtent;
    for (TVertex& V : FVertices) V.p = V.p * LScale;
    return LExtent;
  }

  void SimplifyToTarget(int32_t ATarget, double AAggressiveness) {
    const int64_t T = int64_t(FTriangles.size());
    for (int LIteration = 0; LIteration < 100; ++LIteration) {
      if (T - FDeleted <= ATarget) break;
      if (LIteration % 5 == 0) RefreshMeshState(LIteration);
      const double LThreshold = std::pow(double(LIteration + 3), AAggressiveness) * 1e-9;
      for (size_t I = 0; I < FTriangles.size(); ++I) {
        TTriangle& LTriangle = FTriangles[I];
        LTriangle.dirty = false;
        if (!(LTriangle.err[3] > LThreshold) && !LTriangle.deleted)
          CollapseFirstEdge(I, [LThreshold](double AError) { return AError < LThreshold; });
        if (T - FDeleted <= ATarget) break;
      }
    }
  }

  void SimplifyLossless() {
    int LIteration = 0;
    auto LZero = [](double AError) { return std::abs(AError) <= LosslessEpsilon; };
    for (;;) {
      FDeleted = 0;
      RefreshMeshState(LIteration);
      ++LIteration;
      for (size_t I = 0; I < FTriangles.size(); ++I) {
        TTriangle& LTriangle = FTriangles[I];
        LTriangle.dirty = false;
        if (LZero(LTriangle.err[3]) && !LTriangle.deleted) CollapseFirstEdge(I, LZero);
      }
      if (FDeleted == 0) break;
    }
    RefreshMeshState(LIteration);
  }

  // Drops deleted triangles and unused vertices, then writes the survivors into AMesh:
  // whole vertex records from the input, with the new positions times AScale.
  void Store(TMeshData& AMesh, float AScale) {
    PackMesh();
    const TVertexBuffer& LSource = AMesh.VertexBuffer();
    TVertexBuffer LResult(LSource.Format(), int(FVertices.size()));
    const size_t LSize = size_t(LSource.VertexSize());
    const uint8_t* LFrom = LSource.Buffer();
    uint8_t* LTo = LResult.Buffer();
    for (size_t I = 0; I < FVertices.size(); ++I) {
      std::memcpy(LTo + I * LSize, LFrom + size_t(FVertices[I].data) * LSize, LSize);
      LResult.SetVertices(int(I), FVertices[I].p * AScale);
    }
    AMesh.VertexBuffer().Assign(LResult);
    std::vector<uint32_t> LIndices(FTriangles.size() * 3);
    for (size_t I = 0; I < FTriangles.size(); ++I)
      for (int J = 0; J < 3; ++J) LIndices[3 * I + size_t(J)] = uint32_t(FTriangles[I].v[J]);
    SetBufferIndices(AMesh.IndexBuffer(), LIndices);
    AMesh.BoundingBoxNeedsUpdate();
  }

 private:
  // Tries the edges of triangle AIndex that ATakes accepts, in order, and collapses the
  // first one that may go.
  template <class F>
  void CollapseFirstEdge(size_t AIndex, const F& ATakes) {
    for (int J = 0; J < 3; ++J) {
      // The triangle is re-read after each step: relinking may grow the triangle's lists.
      if (!ATakes(FTriangles[AIndex].err[J])) continue;
      const int32_t i0 = FTriangles[AIndex].v[J];
      const int32_t i1 = FTriangles[AIndex].v[(J + 1) % 3];
      if (FVertices[size_t(i0)].border != FVertices[size_t(i1)].border) continue;
      TPoint3D p;
      EdgeCollapseError(i0, i1, p);
      FDeleted0.assign(size_t(FVertices[size_t(i0)].tcount), false);
      FDeleted1.assign(size_t(FVertices[size_t(i1)].tcount), false);
      if (CollapseFlipsTriangle(p, i1, i0, FDeleted0)) continue;
      if (CollapseFlipsTriangle(p, i0, i1, FDeleted1)) continue;
      TVertex& v0 = FVertices[size_t(i0)];
      v0.p = p;
      v0.q += FVertices[size_t(i1)].q;
      const size_t r0 = FRefs.size();
      RelinkTriangles(i0, i0, FDeleted0);
      RelinkTriangles(i0, i1, FDeleted1);
      const size_t k = FRefs.size() - r0;
      TVertex& LVertex = FVertices[size_t(i0)];
      if (k <= size_t(LVertex.tcount)) {
        if (k > 0) std::memmove(&FRefs[size_t(LVertex.tstart)], &FRefs[r0], k * sizeof(TRef));
      } else {
        LVertex.tstart = int32_t(r0);
      }
      LVertex.tcount = int32_t(k);
      return;
    }
  }

  double EdgeCollapseError(int32_t AI0, int32_t AI1, TPoint3D& APosition) const {
    const TVertex& v0 = FVertices[size_t(AI0)];
    const TVertex& v1 = FVertices[size_t(AI1)];
    const TSymetricMatrix q = v0.q + v1.q;
    const double det = q.Det(0, 1, 2, 1, 4, 5, 2, 5, 7);
    if (det != 0 && v0.border == 0 && v1.border == 0) {
      const double x = -1 / det * q.Det(1, 2, 3, 4, 5, 6, 5, 7, 8);
      const double y = 1 / det * q.Det(0, 2, 3, 1, 5, 6, 2, 7, 8);
      const double z = -1 / det * q.Det(0, 1, 3, 1, 4, 6, 2, 5, 8);
      APosition = TPoint3D(float(x), float(y), float(z));
      return QuadricError(q, x, y, z);
    }
    const TPoint3D p1 = v0.p, p2 = v1.p, p3 = (p1 + p2) * 0.5f;
    const double e1 = QuadricError(q, p1.X, p1.Y, p1.Z);
    const double e2 = QuadricError(q, p2.X, p2.Y, p2.Z);
    const double e3 = QuadricError(q, p3.X, p3.Y, p3.Z);
    const double e = std::min(e1, std::min(e2, e3));
    if (e1 == e) APosition = p1;
    if (e2 == e) APosition = p2;
    if (e3 == e) APosition = p3;
    return e;
  }

  void UpdateErrors(TTriangle& T) const {
    TPoint3D p;
    for (int J = 0; J < 3; ++J) T.err[J] = EdgeCollapseError(T.v[J], T.v[(J + 1) % 3], p);
    T.err[3] = std::min(T.err[0], std::min(T.err[1], T.err[2]));
  }

  // Whether moving AVertex to p flips one of its triangles or makes it a sliver; the
  // triangles that also use AOther (which would degenerate) are flagged in AFlags.
  bool CollapseFlipsTriangle(const TPoint3D& p, int32_t AOther, int32_t AVertex, std::vector<bool>& AFlags) const {
    const TVertex& V = FVertices[size_t(AVertex)];
    for (int32_t K = 0; K < V.tcount; ++K) {
      const TRef& R = FRefs[size_t(V.tstart + K)];
      const TTriangle& T = FTriangles[size_t(R.tid)];
      if (T.deleted) continue;
      const int32_t id1 = T.v[(R.tvertex + 1) % 3];
      const int32_t id2 = T.v[(R.tvertex + 2) % 3];
      if (id1 == AOther || id2 == AOther) {
        AFlags[size_t(K)] = true;
        continue;
      }
      const TPoint3D d1 = SafeNormalize(FVertices[size_t(id1)].p - p);
      const TPoint3D d2 = SafeNormalize(FVertices[size_t(id2)].p - p);
      if (std::abs(d1.DotProduct(d2)) > 0.999f) return true;
      const TPoint3D n = SafeNormalize(d1.CrossProduct(d2));
      AFlags[size_t(K)] = false;
      if (n.DotProduct(T.n) < 0.2f) return true;
    }
    return false;
  }

  // Moves AVertex's triangles onto AI0 (deleting the flagged ones) and appends their
  // references.
  void RelinkTriangles(int32_t AI0, int32_t AVertex, const std::vector<bool>& AFlags) {
    const int32_t LStart = FVertices[size_t(AVertex)].tstart;
    const int32_t LCount = FVertices[size_t(AVertex)].tcount;
    for (int32_t K = 0; K < LCount; ++K) {
      const TRef R = FRefs[size_t(LStart + K)];
      TTriangle& T = FTriangles[size_t(R.tid)];
      if (T.deleted) continue;
      if (AFlags[size_t(K)]) {
        T.deleted = true;
        ++FDeleted;
        continue;
      }
      T.v[R.tvertex] = AI0;
      T.dirty = true;
      UpdateErrors(T);
      FRefs.push_back(R);
    }
  }

  void RefreshMeshState(int AIteration) {
    if (AIteration > 0)
      std::erase_if(FTriangles, [](const TTriangle& T) { return T.deleted; });
    if (AIteration == 0) {
      for (TVertex& V : FVertices) V.q = TSymetricMatrix();
      for (TTriangle& T : FTriangles) {
        const TPoint3D p0 = FVertices[size_t(T.v[0])].p;
        const TPoint3D n =
            SafeNormalize((FVertices[size_t(T.v[1])].p - p0).CrossProduct(FVertices[size_t(T.v[2])].p - p0));
        T.n = n;
        const TSymetricMatrix LPlane = TSymetricMatrix::Plane(n.X, n.Y, n.Z, -double(n.DotProduct(p0)));
        for (int J = 0; J < 3; ++J) FVertices[size_t(T.v[J])].q += LPlane;
      }
    }
    for (TVertex& V : FVertices) {
      V.tstart = 0;
      V.tcount = 0;
    }
    for (const TTriangle& T : FTriangles)
      for (int J = 0; J < 3; ++J) ++FVertices[size_t(T.v[J])].tcount;
    int32_t LStart = 0;
    for (TVertex& V : FVertices) {
      V.tstart = LStart;
      LStart += V.tcount;
      V.tcount = 0;
    }
    FRefs.clear();
    FRefs.reserve(FTriangles.size() * 6);
    FRefs.resize(FTriangles.size() * 3);
    for (size_t I = 0; I < FTriangles.size(); ++I)
      for (int J = 0; J < 3; ++J) {
        TVertex& V = FVertices[size_t(FTriangles[I].v[J])];
        FRefs[size_t(V.tstart + V.tcount)] = {int32_t(I), J};
        ++V.tcount;
      }
    if (AIteration != 0) return;
    // A vertex is on an open border when an edge from it belongs to one triangle only:
    // the vertex at its other end then occurs once among its triangles' corners.
    std::vector<int32_t> LIds, LCounts;
    for (TVertex& V : FVertices) V.border = 0;
    for (const TVertex& V : FVertices) {
      LIds.clear();
      LCounts.clear();
      for (int32_t K = 0; K < V.tcount; ++K) {
        const TTriangle& T = FTriangles[size_t(FRefs[size_t(V.tstart + K)].tid)];
        for (int J = 0; J < 3; ++J) {
          const auto LAt = std::find(LIds.begin(), LIds.end(), T.v[J]);
          if (LAt == LIds.end()) {
            LIds.push_back(T.v[J]);
            LCounts.push_back(1);
          } else {
            ++LCounts[size_t(LAt - LIds.begin())];
          }
        }
      }
      for (size_t J = 0; J < LIds.size(); ++J)
        if (LCounts[J] == 1) FVertices[size_t(LIds[J])].border = 1;
    }
    AddBorderQuadrics();
    for (TTriangle& T : FTriangles) UpdateErrors(T);
  }

  // Each open edge adds the plane through it that stands upright on its triangle: moving a
  // border vertex along its straight border costs nothing, moving it off the outline (a
  // corner inwards, say) costs. Without it the outline of a flat mesh erodes, since every
  // position in its plane is free.
  void AddBorderQuadrics() {
    constexpr double LWeight = 1000;
    for (const TTriangle& T : FTriangles)
      for (int J = 0; J < 3; ++J) {
        const int32_t a = T.v[J], b = T.v[(J + 1) % 3];
        if (!FVertices[size_t(a)].border || !FVertices[size_t(b)].border) continue;
        const TVertex& A = FVertices[size_t(a)];
        int LShared = 0;
        for (int32_t K = 0; K < A.tcount; ++K) {
          const TTriangle& O = FTriangles[size_t(FRefs[size_t(A.tstart + K)].tid)];
          LShared += O.v[0] == b || O.v[1] == b || O.v[2] == b;
        }
        if (LShared != 1) continue;
        const TPoint3D n = SafeNormalize((FVertices[size_t(b)].p - A.p).CrossProduct(T.n));
        TSymetricMatrix LPlane = TSymetricMatrix::Plane(n.X, n.Y, n.Z, -double(n.DotProduct(A.p)));
        for (double& M : LPlane.m) M *= LWeight;
        FVertices[size_t(a)].q += LPlane;
        FVertices[size_t(b)].q += LPlane;
      }
  }

  void PackMesh() {
    std::erase_if(FTriangles, [](const TTriangle& T) { return T.deleted; });
    std::vector<int32_t> LNewIndex(FVertices.size(), -1);
    for (const TTriangle& T : FTriangles)
      for (int J = 0; J < 3; ++J) LNewIndex[size_t(T.v[J])] = 0;
    int32_t LCount = 0;
    for (size_t I = 0; I < FVertices.size(); ++I) {
      if (LNewIndex[I] < 0) continue;
      LNewIndex[I] = LCount;
      FVertices[size_t(LCount++)] = FVertices[I];
    }
    FVertices.resize(size_t(LCount));
    for (TTriangle& T : FTriangles)
      for (int J = 0; J < 3; ++J) T.v[J] = LNewIndex[size_t(T.v[J])];
  }

  std::vector<TVertex> FVertices;
  std::vector<TTriangle> FTriangles;
  std::vector<TRef> FRefs;
  std::vector<bool> FDeleted0, FDeleted1;
  int64_t FDeleted = 0;
};

}  // namespace

void SimplifyToTarget(TMeshData* AMesh, int32_t ATarget, double AAggressiveness, bool ANormalize) {
  if (!AMesh) return;
  TSimplifier LSimplifier;
  if (!LSimplifier.Load(*AMesh)) return;
  if (ATarget <= 3 || size_t(ATarget) > LSimplifier.TriangleCount()) return;
  float LScale = 1;
  if (ANormalize) {
    const float LExtent = LSimplifier.NormalizeToUnitSize();
    if (LExtent != 0) LScale = LExtent;
  }
  LSimplifier.SimplifyToTarget(ATarget, AAggressiveness);
  LSimplifier.Store(*AMesh, LScale);
}

void SimplifyLossless(TMeshData* AMesh) {
  if (!AMesh) return;
  TSimplifier LSimplifier;
  if (!LSimplifier.Load(*AMesh)) return;
  LSimplifier.SimplifyLossless();
  LSimplifier.Store(*AMesh, 1);
}

}  // namespace vantrel
