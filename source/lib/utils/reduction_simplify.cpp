#include "lib/utils/reduction_simplify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/utils/geometry.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/memory_pages.h"

namespace vantrel {

namespace {

// The upper triangle of a symmetric 4 x 4 quadric, row by row.
struct TSymetricMatrix {
  std::array<double, 10> m{};

  static TSymetricMatrix Plane(double a, double b, double c, double d) {
    return {{a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d}};
  }
  // Unrolled: the sums are made for every corner of every triangle and at every look at
  // an edge, and a loop of five pairs spent as much on its counting as on the additions.
  TSymetricMatrix& operator+=(const TSymetricMatrix& B) {
#pragma GCC unroll 10
    for (size_t I = 0; I < 10; ++I) m[I] += B.m[I];
    return *this;
  }
  // The determinant of the 3 x 3 matrix of the elements at these positions.
  double Det(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) const {
    return m[a11] * m[a22] * m[a33] + m[a13] * m[a21] * m[a32] + m[a12] * m[a23] * m[a31] -
           m[a13] * m[a22] * m[a31] - m[a11] * m[a23] * m[a32] - m[a12] * m[a21] * m[a33];
  }
};

inline double QuadricError(const TSymetricMatrix& q, double x, double y, double z) {
  return q.m[0] * x * x + 2 * q.m[1] * x * y + 2 * q.m[2] * x * z + 2 * q.m[3] * x + q.m[4] * y * y +
         2 * q.m[5] * y * z + 2 * q.m[6] * y + q.m[7] * z * z + 2 * q.m[8] * z + q.m[9];
}

// A vertex's quadric is kept apart (FQuadrics): the passes over the vertices and the
// neighbourhood tests, which never read it, then go through a fifth of the memory.
struct TVertex {
  TPoint3D p;
  int32_t tstart = 0;
  int32_t tcount = 0;
  int32_t border = 0;
  // The collapse count when a triangle around it last changed (or it moved).
  uint32_t Changed = 0;
};

// The collapse errors of a triangle's edges 0-1, 1-2 and 2-0, and the positions the
// edges would collapse to.
struct TEdgeErrors {
  double err[3];
  TPoint3D p[3];

  double MinError() const { return std::min(err[0], std::min(err[1], err[2])); }
};

// The errors are not kept with the triangle, only a float at or below each (the smallest
// of the three is then at or below the smallest error): a triangle they rule out is passed
// over, the others have the errors of their candidate edges worked out exactly when they
// are looked at. Only an edge's two corners decide its error, so a value stands until a
// change of one of them, which marks the edge stale; it is renewed at the next look. An
// edge's error does not depend on its direction, so the triangle across it may take the
// value too.
struct TTriangle {
  int32_t v[3] = {0, 0, 0};
  TPoint3D n;
  float ErrorBelow[3] = {0, 0, 0};
  uint8_t Stale = 0;  // one bit per edge
  bool deleted = false;
  // The edges whose collapse was seen to turn a triangle over when FlipsSeenAt collapses
  // were made. That holds for as long as neither end of the edge has Changed since.
  uint8_t Flips = 0;
  uint32_t FlipsSeenAt = 0;
};

// The edges of a triangle from or to a corner: its own and the one before it.
constexpr uint8_t EdgesAt[3] = {1 | 4, 2 | 1, 4 | 2};

// The largest float not above AValue (NaN stays NaN). The float below a rounded-up L is
// the next representation towards minus infinity: one step down in magnitude above 0,
// one step up below it (from -0 the smallest negative).
float FloatBelow(double AValue) {
  const float L = float(AValue);
  if (!(double(L) > AValue)) return L;
  if (L == 0) return -std::numeric_limits<float>::denorm_min();
  uint32_t LBits;
  std::memcpy(&LBits, &L, sizeof(L));
  LBits = L > 0 ? LBits - 1 : LBits + 1;
  float LBelow;
  std::memcpy(&LBelow, &LBits, sizeof(LBelow));
  return LBelow;
}

// A triangle and which of its corners the vertex is, in one word.
struct TRef {
  uint32_t Packed;

  static TRef Make(size_t ATriangle, int ACorner) { return {uint32_t(ATriangle) << 2 | uint32_t(ACorner)}; }
  size_t tid() const { return Packed >> 2; }
  int tvertex() const { return int(Packed & 3); }
};

// The working arrays run to tens of megabytes on a large grid, written once over from end
// to end and then read all over: in large pages the first call takes a page fault per 2 MB
// instead of per 4 KB, and the scattered reads miss the address cache far less often. A
// large array takes whole large pages, from its start to past its end, so that none of it
// is left to small ones.
template <class T>
struct TScratchAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TScratchAllocator<U>;
  };
  TScratchAllocator() = default;
  template <class U>
  TScratchAllocator(const TScratchAllocator<U>&) noexcept {}
  T* allocate(size_t ACount) {
    const size_t LPaged = Paged(ACount);
    if (LPaged == 0) return std::allocator<T>::allocate(ACount);
    void* LData = ::operator new(LPaged, std::align_val_t(KHugePage));
    AskForHugePages(LData, LPaged);
    return static_cast<T*>(LData);
  }
  void deallocate(T* AData, size_t ACount) noexcept {
    const size_t LPaged = Paged(ACount);
    if (LPaged == 0) return std::allocator<T>::deallocate(AData, ACount);
    ::operator delete(AData, std::align_val_t(KHugePage));
  }

 private:
  // The bytes in whole large pages an array of ACount takes, or 0 for an array too small.
  static size_t Paged(size_t ACount) {
    if (ACount > std::numeric_limits<size_t>::max() / sizeof(T) / 2) return 0;
    const size_t LBytes = ACount * sizeof(T);
    return LBytes < 2 * KHugePage ? 0 : (LBytes + KHugePage - 1) / KHugePage * KHugePage;
  }
};

template <class T>
using TScratch = std::vector<T, TScratchAllocator<T>>;

// Scratch whose elements made without a value are left unset: the reference list is
// sized and then every slot written, so clearing it first would be wasted.
template <class T>
struct TUnsetAllocator : TScratchAllocator<T> {
  template <class U>
  struct rebind {
    using other = TUnsetAllocator<U>;
  };
  TUnsetAllocator() = default;
  template <class U>
  TUnsetAllocator(const TUnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* AAt) noexcept {
    ::new (static_cast<void*>(AAt)) U;
  }
  template <class U, class... A>
  void construct(U* AAt, A&&... AArgs) {
    ::new (static_cast<void*>(AAt)) U(std::forward<A>(AArgs)...);
  }
};

// The corner after and the one after that.
constexpr int Next1[3] = {1, 2, 0};
constexpr int Next2[3] = {2, 0, 1};

// Unit length, or (for a vector of no length) the vector divided by 0.001.
TPoint3D SafeNormalize(const TPoint3D& A) {
  float L = A.Length();
  if (!(L > 0)) L = 0.001f;
  return A * (1 / L);
}

constexpr double LosslessEpsilon = 1e-12;

#if !defined(__SSE2__)
// Whether the triangle (p, a, b), whose unit normal was n0, is a sliver (its sides from p
// almost parallel) or turned against n0.
bool TurnedOver(const TPoint3D& p, const TPoint3D& a, const TPoint3D& b, const TPoint3D& n0) {
  const TPoint3D d1 = SafeNormalize(a - p);
  const TPoint3D d2 = SafeNormalize(b - p);
  if (std::abs(d1.DotProduct(d2)) > 0.999f) return true;
  return SafeNormalize(d1.CrossProduct(d2)).DotProduct(n0) < 0.2f;
}
#endif

// Up to four triangles for TurnedOver, tested together: with SSE2 each in a lane, by the
// same operations in the same order (each correctly rounded alike), so with the same
// answers.
class TTurnedBatch {
 public:
  // True when the batch is full.
  bool Add(const TPoint3D& a, const TPoint3D& b, const TPoint3D& n0) {
    FA[FCount] = &a;
    FB[FCount] = &b;
    FN[FCount] = &n0;
    return ++FCount == 4;
  }

  // Whether any triangle of the batch turned over; the batch is empty afterwards.
  bool AnyTurned(const TPoint3D& p) {
    if (FCount == 0) return false;
#if defined(__SSE2__)
    for (int I = FCount; I < 4; ++I) {
      FA[I] = FA[0];
      FB[I] = FB[0];
      FN[I] = FN[0];
    }
    FCount = 0;
    TLanes A = Transposed(FA), B = Transposed(FB);
    const TLanes N0 = Transposed(FN);
    const TLanes P{_mm_set1_ps(p.X), _mm_set1_ps(p.Y), _mm_set1_ps(p.Z)};
    A = Normalized(Minus(A, P));
    B = Normalized(Minus(B, P));
    const __m128 LAbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 LSliver = _mm_cmpgt_ps(_mm_and_ps(Dot(A, B), LAbsMask), _mm_set1_ps(0.999f));
    const TLanes LCross{_mm_sub_ps(_mm_mul_ps(A.Y, B.Z), _mm_mul_ps(A.Z, B.Y)),
                        _mm_sub_ps(_mm_mul_ps(A.Z, B.X), _mm_mul_ps(A.X, B.Z)),
                        _mm_sub_ps(_mm_mul_ps(A.X, B.Y), _mm_mul_ps(A.Y, B.X))};
    const __m128 LFlipped = _mm_cmplt_ps(Dot(Normalized(LCross), N0), _mm_set1_ps(0.2f));
    return _mm_movemask_ps(_mm_or_ps(LSliver, LFlipped)) != 0;
#else
    bool LAny = false;
    for (int I = 0; I < FCount; ++I) LAny = LAny || TurnedOver(p, *FA[I], *FB[I], *FN[I]);
    FCount = 0;
    return LAny;
#endif
  }

 private:
#if defined(__SSE2__)
  struct TLanes {
    __m128 X, Y, Z;
  };
  // Each point is read as four floats: its records have room after it (checked below).
  static TLanes Transposed(const TPoint3D* const (&APoints)[4]) {
    __m128 R0 = _mm_loadu_ps(&APoints[0]->X), R1 = _mm_loadu_ps(&APoints[1]->X);
    __m128 R2 = _mm_loadu_ps(&APoints[2]->X), R3 = _mm_loadu_ps(&APoints[3]->X);
    _MM_TRANSPOSE4_PS(R0, R1, R2, R3);
    return {R0, R1, R2};
  }
  static TLanes Minus(const TLanes& A, const TLanes& B) {
    return {_mm_sub_ps(A.X, B.X), _mm_sub_ps(A.Y, B.Y), _mm_sub_ps(A.Z, B.Z)};
  }
  static __m128 Dot(const TLanes& A, const TLanes& B) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(A.X, B.X), _mm_mul_ps(A.Y, B.Y)), _mm_mul_ps(A.Z, B.Z));
  }
  // SafeNormalize in each lane.
  static TLanes Normalized(const TLanes& A) {
    __m128 L = _mm_sqrt_ps(Dot(A, A));
    const __m128 LPositive = _mm_cmpgt_ps(L, _mm_setzero_ps());
    L = _mm_or_ps(_mm_and_ps(LPositive, L), _mm_andnot_ps(LPositive, _mm_set1_ps(0.001f)));
    const __m128 S = _mm_div_ps(_mm_set1_ps(1.0f), L);
    return {_mm_mul_ps(A.X, S), _mm_mul_ps(A.Y, S), _mm_mul_ps(A.Z, S)};
  }
#endif

  const TPoint3D* FA[4];
  const TPoint3D* FB[4];
  const TPoint3D* FN[4];
  int FCount = 0;
};

// The batch reads a fourth float after each point it is given: vertex positions and
// triangle normals.
static_assert(offsetof(TVertex, p) + 4 * sizeof(float) <= sizeof(TVertex));
static_assert(offsetof(TTriangle, n) + 4 * sizeof(float) <= sizeof(TTriangle));

class TSimplifier {
 public:
  // False, and nothing loaded, unless the mesh has more than 4 triangles and vertices
  // with every index inside the vertices. A simplifier loaded again reuses its arrays.
  bool Load(const TMeshData& AMesh) {
    const TVertexBuffer& LVertices = AMesh.VertexBuffer();
    if (!LVertices.HasFormat(TVertexFormat::Vertex)) return false;
    const TIndexView LIndex(AMesh.IndexBuffer());
    const size_t T = LIndex.Length() / 3;
    const size_t V = size_t(LVertices.Length());
    if (T <= 4 || V <= 4) return false;
    for (size_t I = 0; I < T * 3; ++I)
      if (LIndex[I] >= V) return false;
    FVertices.assign(V, TVertex{});
    const uint8_t* LPositions = LVertices.Buffer() + LVertices.Offset(TVertexFormat::Vertex);
    const size_t LStride = size_t(LVertices.VertexSize());
    for (size_t I = 0; I < V; ++I) std::memcpy(&FVertices[I].p, LPositions + I * LStride, sizeof(TPoint3D));
    FTriangles.assign(T, TTriangle{});
    for (size_t I = 0; I < T; ++I)
      for (int J = 0; J < 3; ++J) FTriangles[I].v[J] = int32_t(LIndex[3 * I + size_t(J)]);
    FSources.resize(V);
    for (size_t I = 0; I < V; ++I) FSources[I] = int32_t(I);
    FRefs.clear();
    FDeleted = 0;
    FCollapses = 0;
    FLoaded = std::max(FLoaded, Needed(V, T));
    return true;
  }

  // The bytes the arrays need for V vertices and T triangles (the references with their
  // room to grow).
  static size_t Needed(size_t V, size_t T) {
    return V * (sizeof(TVertex) + sizeof(TSymetricMatrix) + sizeof(int32_t) + sizeof(FCounts[0]) +
                sizeof(int32_t)) +
           T * (sizeof(TTriangle) + 6 * sizeof(TRef) + 3 * sizeof(uint32_t));
  }

  // The bytes the loads since the last call of it needed (their largest), and none from
  // now on.
  size_t TakeLoaded() { return std::exchange(FLoaded, 0); }

  // The bytes the arrays hold.
  size_t Footprint() const {
    return FVertices.capacity() * sizeof(TVertex) + FQuadrics.capacity() * sizeof(TSymetricMatrix) +
           FSources.capacity() * sizeof(int32_t) + FTriangles.capacity() * sizeof(TTriangle) +
           FRefs.capacity() * sizeof(TRef) + FDeleted0.capacity() + FDeleted1.capacity() +
           FCounts.capacity() * sizeof(FCounts[0]) + FNewIndex.capacity() * sizeof(int32_t) +
           FIndices.capacity() * sizeof(uint32_t);
  }

  // Hands the arrays back to the system.
  void Release() { *this = TSimplifier(); }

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
      // Deleted triangles are also dropped as soon as they outnumber the others (the first
      // pass over a grid deletes most of it); the order of the rest stays as it was, and
      // the lists refer to the same triangles around each vertex.
      const int64_t LLive = T - FDeleted;
      if (LIteration % 5 == 0 || int64_t(FTriangles.size()) - LLive > LLive) RefreshMeshState(LIteration);
      const double LThreshold = std::pow(double(LIteration + 3), AAggressiveness) * 1e-9;
      const float LThresholdBelow = FloatBelow(LThreshold);
      // A pass neither adds nor drops triangles (deleted ones stay until the next refresh).
      const size_t LCount = FTriangles.size();
      for (size_t I = 0; I < LCount; ++I) {
        Visit(
            I, LThresholdBelow, [LThreshold](double AMinError) { return !(AMinError > LThreshold); },
            [LThreshold](double AError) { return AError < LThreshold; });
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
      const float LEpsilonBelow = FloatBelow(LosslessEpsilon);
      const size_t LCount = FTriangles.size();
      for (size_t I = 0; I < LCount; ++I) Visit(I, LEpsilonBelow, LZero, LZero);
      if (FDeleted == 0) break;
    }
  }

  // Drops deleted triangles and unused vertices, then writes the survivors into AMesh:
  // whole vertex records from the input, with the new positions times AScale.
  void Store(TMeshData& AMesh, float AScale) {
    PackMesh();
    // The survivors keep their order, so each record moves down to its slot in place.
    TVertexBuffer& LBuffer = AMesh.VertexBuffer();
    const size_t LSize = size_t(LBuffer.VertexSize());
    uint8_t* LBytes = LBuffer.Buffer();
    for (size_t I = 0; I < FVertices.size(); ++I) {
      if (size_t(FSources[I]) != I) std::memcpy(LBytes + I * LSize, LBytes + size_t(FSources[I]) * LSize, LSize);
      LBuffer.SetVertices(int(I), FVertices[I].p * AScale);
    }
    LBuffer.SetLength(int(FVertices.size()));
    std::vector<uint32_t>& LIndices = FIndices;
    LIndices.resize(FTriangles.size() * 3);
    for (size_t I = 0; I < FTriangles.size(); ++I)
      for (int J = 0; J < 3; ++J) LIndices[3 * I + size_t(J)] = uint32_t(FTriangles[I].v[J]);
    SetBufferIndices(AMesh.IndexBuffer(), LIndices);
    AMesh.BoundingBoxNeedsUpdate();
  }

 private:
  // Looks at triangle AIndex: when ATries accepts its smallest error, collapses the first
  // of its edges whose error ATakes accepts and that may go. ATries and ATakes refuse every
  // error above a limit: an edge whose bound is above it is left out (taken as infinite,
  // which changes neither what ATries nor what ATakes says). ALimitBelow is the largest
  // float not above the limit: a float is above the one exactly when above the other, so
  // the bounds are compared as they are.
  template <class FTries, class FTakes>
  void Visit(size_t AIndex, float ALimitBelow, const FTries& ATries, const FTakes& ATakes) {
    TTriangle& T = FTriangles[AIndex];
    if (T.deleted) return;
    TEdgeErrors E;
    const uint8_t LStale = T.Stale;
    if (LStale) {
      for (int J = 0; J < 3; ++J) {
        if (!(LStale & (1 << J))) continue;
        bool LEitherWay;
        E.err[J] = EdgeCollapseError(T.v[J], T.v[Next1[J]], E.p[J], LEitherWay);
        T.ErrorBelow[J] = FloatBelow(E.err[J]);
        if (LEitherWay) ShareError(AIndex, T.v[J], T.v[Next1[J]], T.ErrorBelow[J]);
      }
      T.Stale = 0;
    }
    // The smallest float bound is the bound of the smallest error.
    if (std::min(T.ErrorBelow[0], std::min(T.ErrorBelow[1], T.ErrorBelow[2])) > ALimitBelow) return;
    // Nor can anything happen when each edge below the limit may not go whatever its error.
    bool LAnyMayGo = false;
    for (int J = 0; J < 3 && !LAnyMayGo; ++J)
      LAnyMayGo = !(T.ErrorBelow[J] > ALimitBelow) && !BordersDiffer(T, J) && !FlipsKnown(T, J);
    if (!LAnyMayGo) return;
    for (int J = 0; J < 3; ++J) {
      if (LStale & (1 << J)) continue;
      if (T.ErrorBelow[J] > ALimitBelow) {
        E.err[J] = std::numeric_limits<double>::infinity();
      } else {
        bool LEitherWay;
        E.err[J] = EdgeCollapseError(T.v[J], T.v[Next1[J]], E.p[J], LEitherWay);
      }
    }
    if (ATries(E.MinError())) CollapseFirstEdge(AIndex, E, ATakes);
  }

  // The triangle across the edge (AI0, AI1) takes its error bound if its own is stale (the
  // first one found: where more triangles share the edge, the others work it out).
  void ShareError(size_t AIndex, int32_t AI0, int32_t AI1, float ABelow) {
    if (AI0 == AI1) return;
    const TVertex& V = FVertices[size_t(AI0)];
    const TRef* LRefs = FRefs.data() + V.tstart;
    for (int32_t K = 0; K < V.tcount; ++K) {
      const TRef R = LRefs[K];
      if (R.tid() == AIndex) continue;
      TTriangle& O = FTriangles[R.tid()];
      const int C = R.tvertex();
      int LEdge;
      if (O.v[Next1[C]] == AI1)
        LEdge = C;
      else if (O.v[Next2[C]] == AI1)
        LEdge = Next2[C];
      else
        continue;
      if (O.deleted) continue;
      if (O.Stale & (1 << LEdge)) {
        O.ErrorBelow[LEdge] = ABelow;
        O.Stale = uint8_t(O.Stale & ~(1 << LEdge));
      }
      return;
    }
  }

  // Tries the edges of triangle AIndex (errors AErrors) that ATakes accepts, in order, and
  // collapses the first one that may go.
  template <class F>
  void CollapseFirstEdge(size_t AIndex, const TEdgeErrors& AErrors, const F& ATakes) {
    // A collapse that turned a triangle over does so again while nothing around either end
    // has changed (the position it goes to is then the same as well), so its test is not
    // made again: many edges stay below the threshold for pass after pass.
    uint8_t LFlips = 0;
    for (int J = 0; J < 3; ++J) {
      if (!ATakes(AErrors.err[J])) continue;
      const TTriangle& T = FTriangles[AIndex];
      const int32_t i0 = T.v[J];
      const int32_t i1 = T.v[Next1[J]];
      if (BordersDiffer(T, J)) continue;
      const uint8_t LEdge = uint8_t(1 << J);
      if (FlipsKnown(T, J)) {
        LFlips |= LEdge;
        continue;
      }
      const TPoint3D p = AErrors.p[J];
      FDeleted0.resize(std::max(FDeleted0.size(), size_t(FVertices[size_t(i0)].tcount)));
      FDeleted1.resize(std::max(FDeleted1.size(), size_t(FVertices[size_t(i1)].tcount)));
      if (CollapseFlipsTriangle(p, i1, i0, FDeleted0) || CollapseFlipsTriangle(p, i0, i1, FDeleted1)) {
        LFlips |= LEdge;
        continue;
      }
      ++FCollapses;
      TVertex& v0 = FVertices[size_t(i0)];
      v0.p = p;
      FQuadrics[size_t(i0)] += FQuadrics[size_t(i1)];
      const size_t r0 = FRefs.size();
      RelinkTriangles(i0, i0, FDeleted0);
      RelinkTriangles(i0, i1, FDeleted1);
      const size_t k = FRefs.size() - r0;
      TVertex& LVertex = FVertices[size_t(i0)];
      if (k <= size_t(LVertex.tcount)) {
        // They fit where the old ones were: the list does not grow.
        if (k > 0) std::memmove(&FRefs[size_t(LVertex.tstart)], &FRefs[r0], k * sizeof(TRef));
        FRefs.resize(r0);
      } else {
        LVertex.tstart = int32_t(r0);
      }
      LVertex.tcount = int32_t(k);
      LVertex.Changed = FCollapses;
      return;
    }
    FTriangles[AIndex].Flips = LFlips;
    FTriangles[AIndex].FlipsSeenAt = FCollapses;
  }

  // Whether one end of edge AEdge of T is on a border and the other is not.
  bool BordersDiffer(const TTriangle& T, int AEdge) const {
    return FVertices[size_t(T.v[AEdge])].border != FVertices[size_t(T.v[Next1[AEdge]])].border;
  }

  // Whether the collapse of edge AEdge of T is known to turn a triangle over.
  bool FlipsKnown(const TTriangle& T, int AEdge) const {
    return (T.Flips >> AEdge & 1) && FVertices[size_t(T.v[AEdge])].Changed <= T.FlipsSeenAt &&
           FVertices[size_t(T.v[Next1[AEdge]])].Changed <= T.FlipsSeenAt;
  }

  // The error of collapsing edge (AI0, AI1) and the position it collapses to. AEitherWay:
  // whether the error is the one of (AI1, AI0) too (so but for the sign of a zero, and but
  // for NaN among the three errors of a border edge, whose smallest then depends on the
  // order).
  double EdgeCollapseError(int32_t AI0, int32_t AI1, TPoint3D& APosition, bool& AEitherWay) const {
    const TVertex& v0 = FVertices[size_t(AI0)];
    const TVertex& v1 = FVertices[size_t(AI1)];
    // The sum is formed in place rather than as a matrix copied and added to.
    TSymetricMatrix q;
    const TSymetricMatrix& q0 = FQuadrics[size_t(AI0)];
    const TSymetricMatrix& q1 = FQuadrics[size_t(AI1)];
#pragma GCC unroll 10
    for (size_t I = 0; I < 10; ++I) q.m[I] = q0.m[I] + q1.m[I];
    const double det = q.Det(0, 1, 2, 1, 4, 5, 2, 5, 7);
    if (det != 0 && v0.border == 0 && v1.border == 0) {
      const double x = -1 / det * q.Det(1, 2, 3, 4, 5, 6, 5, 7, 8);
      const double y = 1 / det * q.Det(0, 2, 3, 1, 5, 6, 2, 7, 8);
      const double z = -1 / det * q.Det(0, 1, 3, 1, 4, 6, 2, 5, 8);
      APosition = TPoint3D(float(x), float(y), float(z));
      AEitherWay = true;
      return QuadricError(q, x, y, z);
    }
    const TPoint3D p1 = v0.p, p2 = v1.p, p3 = (p1 + p2) * 0.5f;
    const double e1 = QuadricError(q, p1.X, p1.Y, p1.Z);
    const double e2 = QuadricError(q, p2.X, p2.Y, p2.Z);
    const double e3 = QuadricError(q, p3.X, p3.Y, p3.Z);
    const double e = std::min(e1, std::min(e2, e3));
    AEitherWay = !std::isnan(e1) && !std::isnan(e2) && !std::isnan(e3);
    if (e1 == e) APosition = p1;
    if (e2 == e) APosition = p2;
    if (e3 == e) APosition = p3;
    return e;
  }

  // Whether moving AVertex to p flips one of its triangles or makes it a sliver; the
  // triangles that also use AOther (which would degenerate) are flagged in AFlags, the
  // others cleared (deleted ones are left as they were). The others are tested four at a
  // time: the answer is whether any of them fails, whatever the order.
  bool CollapseFlipsTriangle(const TPoint3D& p, int32_t AOther, int32_t AVertex, TScratch<uint8_t>& AFlags) const {
    // The arrays are taken once: a flag written through a byte pointer would otherwise
    // have every one of them read again for the next triangle.
    const TVertex* LVertices = FVertices.data();
    const TTriangle* LTriangles = FTriangles.data();
    const TRef* LRefs = FRefs.data() + LVertices[AVertex].tstart;
    const int32_t LCount = LVertices[AVertex].tcount;
    uint8_t* LFlags = AFlags.data();
    TTurnedBatch LBatch;
    for (int32_t K = 0; K < LCount; ++K) {
      const TRef R = LRefs[K];
      const TTriangle& T = LTriangles[R.tid()];
      if (T.deleted) continue;
      const int32_t id1 = T.v[Next1[R.tvertex()]];
      const int32_t id2 = T.v[Next2[R.tvertex()]];
      const bool LDegenerates = id1 == AOther || id2 == AOther;
      LFlags[K] = LDegenerates;
      if (LDegenerates) continue;
      if (LBatch.Add(LVertices[id1].p, LVertices[id2].p, T.n) && LBatch.AnyTurned(p)) return true;
    }
    return LBatch.AnyTurned(p);
  }

  // Moves AVertex's triangles onto AI0 (deleting the flagged ones) and appends their
  // references. The corners of every triangle it touches have Changed now.
  void RelinkTriangles(int32_t AI0, int32_t AVertex, const TScratch<uint8_t>& AFlags) {
    // Only the references grow here (and may move); the other arrays are taken once.
    TVertex* LVertices = FVertices.data();
    TTriangle* LTriangles = FTriangles.data();
    const uint8_t* LFlags = AFlags.data();
    const uint32_t LNow = FCollapses;
    const int32_t LStart = LVertices[AVertex].tstart;
    const int32_t LCount = LVertices[AVertex].tcount;
    int64_t LDeleted = 0;
    for (int32_t K = 0; K < LCount; ++K) {
      const TRef R = FRefs[size_t(LStart + K)];
      TTriangle& T = LTriangles[R.tid()];
      if (T.deleted) continue;
#pragma GCC unroll 3
      for (int32_t C : T.v) LVertices[C].Changed = LNow;
      if (LFlags[K]) {
        T.deleted = true;
        ++LDeleted;
        continue;
      }
      T.v[R.tvertex()] = AI0;
      T.Stale |= EdgesAt[R.tvertex()];
      FRefs.push_back(R);
    }
    FDeleted += LDeleted;
  }

  void RefreshMeshState(int AIteration) {
    // The triangles' corners are counted in the same pass that packs them (or, in the
    // first, that works out their planes), not in one more over the whole list.
    for (TVertex& V : FVertices) V.tcount = 0;
    if (AIteration > 0) {
      // The survivors move down in order, as erase_if would have them.
      const size_t LCount = FTriangles.size();
      TTriangle* LTriangles = FTriangles.data();
      size_t LKept = 0;
      for (size_t I = 0; I < LCount; ++I) {
        if (LTriangles[I].deleted) continue;
        if (LKept != I) LTriangles[LKept] = LTriangles[I];
        const TTriangle& T = LTriangles[LKept++];
        for (int J = 0; J < 3; ++J) ++FVertices[size_t(T.v[J])].tcount;
      }
      FTriangles.resize(LKept);
    } else {
      FQuadrics.assign(FVertices.size(), TSymetricMatrix());
      for (TTriangle& T : FTriangles) {
        const TPoint3D p0 = FVertices[size_t(T.v[0])].p;
        const TPoint3D n =
            SafeNormalize((FVertices[size_t(T.v[1])].p - p0).CrossProduct(FVertices[size_t(T.v[2])].p - p0));
        T.n = n;
        T.Stale = 1 | 2 | 4;
        const TSymetricMatrix LPlane = TSymetricMatrix::Plane(n.X, n.Y, n.Z, -double(n.DotProduct(p0)));
        for (int J = 0; J < 3; ++J) {
          FQuadrics[size_t(T.v[J])] += LPlane;
          ++FVertices[size_t(T.v[J])].tcount;
        }
      }
    }
    int32_t LStart = 0;
    for (TVertex& V : FVertices) {
      V.tstart = LStart;
      LStart += V.tcount;
      V.tcount = 0;
    }
    // Room for the references that collapses add: only what is written costs memory.
    FRefs.clear();
    FRefs.reserve(FTriangles.size() * 6);
    FRefs.resize(FTriangles.size() * 3);
    for (size_t I = 0; I < FTriangles.size(); ++I)
#pragma GCC unroll 3
      for (int J = 0; J < 3; ++J) {
        TVertex& V = FVertices[size_t(FTriangles[I].v[J])];
        FRefs[size_t(V.tstart + V.tcount)] = TRef::Make(I, J);
        ++V.tcount;
      }
    if (AIteration != 0) return;
    // A vertex is on an open border when an edge from it belongs to one triangle only:
    // the vertex at its other end then occurs once among its triangles' corners.
    for (TVertex& V : FVertices) V.border = 0;
    // Occurrences counted in one slot per corner vertex, marked with the vertex whose
    // triangles are counted (so no slot needs clearing between vertices).
    TScratch<std::pair<uint32_t, int32_t>>& LCounts = FCounts;  // vertex + 1, occurrences
    LCounts.assign(FVertices.size(), {0, 0});
    for (size_t I = 0; I < FVertices.size(); ++I) {
      if (ClosedFan(int32_t(I))) continue;
      const TVertex& V = FVertices[I];
      const uint32_t LMark = uint32_t(I + 1);
      for (int32_t K = 0; K < V.tcount; ++K)
        for (int32_t C : FTriangles[FRefs[size_t(V.tstart + K)].tid()].v) {
          auto& [LOf, LCount] = LCounts[size_t(C)];
          LCount = LOf == LMark ? LCount + 1 : 1;
          LOf = LMark;
        }
      for (int32_t K = 0; K < V.tcount; ++K)
        for (int32_t C : FTriangles[FRefs[size_t(V.tstart + K)].tid()].v)
          if (LCounts[size_t(C)].second == 1) FVertices[size_t(C)].border = 1;
    }
    AddBorderQuadrics();
  }

  // Whether every corner of AVertex's triangles occurs more than once among them, found
  // the quick way: AVertex in two triangles or more, once in each, and the corners after
  // it the same (as a multiset) as the corners before it, so that each other corner is
  // counted twice or more. False says nothing.
  bool ClosedFan(int32_t AVertex) const {
    constexpr int32_t LMost = 32;
    const TVertex& V = FVertices[size_t(AVertex)];
    if (V.tcount < 2 || V.tcount > LMost) return false;
    int32_t LAfter[LMost], LBefore[LMost];
    for (int32_t K = 0; K < V.tcount; ++K) {
      const TRef R = FRefs[size_t(V.tstart + K)];
      const TTriangle& T = FTriangles[R.tid()];
      LAfter[K] = T.v[Next1[R.tvertex()]];
      LBefore[K] = T.v[Next2[R.tvertex()]];
      if (LAfter[K] == AVertex || LBefore[K] == AVertex) return false;
    }
    // Each corner after is matched with one before, which then leaves the list.
    int32_t LLeft = V.tcount;
    for (int32_t K = 0; K < V.tcount; ++K) {
      int32_t J = 0;
      while (J < LLeft && LBefore[J] != LAfter[K]) ++J;
      if (J == LLeft) return false;
      LBefore[J] = LBefore[--LLeft];
    }
    return true;
  }

  // Each open edge adds the plane through it that stands upright on its triangle: moving a
  // border vertex along its straight border costs nothing, moving it off the outline (a
  // corner inwards, say) costs. Without it the outline of a flat mesh erodes, since every
  // position in its plane is free.
  void AddBorderQuadrics() {
    constexpr double LWeight = 1000;
    for (const TTriangle& T : FTriangles)
      for (int J = 0; J < 3; ++J) {
        const int32_t a = T.v[J], b = T.v[Next1[J]];
        if (!FVertices[size_t(a)].border || !FVertices[size_t(b)].border) continue;
        const TVertex& A = FVertices[size_t(a)];
        int LShared = 0;
        for (int32_t K = 0; K < A.tcount; ++K) {
          const TTriangle& O = FTriangles[FRefs[size_t(A.tstart + K)].tid()];
          LShared += O.v[0] == b || O.v[1] == b || O.v[2] == b;
        }
        if (LShared != 1) continue;
        const TPoint3D n = SafeNormalize((FVertices[size_t(b)].p - A.p).CrossProduct(T.n));
        TSymetricMatrix LPlane = TSymetricMatrix::Plane(n.X, n.Y, n.Z, -double(n.DotProduct(A.p)));
        for (double& M : LPlane.m) M *= LWeight;
        FQuadrics[size_t(a)] += LPlane;
        FQuadrics[size_t(b)] += LPlane;
      }
  }

  // Drops the deleted triangles and the vertices no triangle uses; FSources follows the
  // vertices to their input records.
  void PackMesh() {
    std::erase_if(FTriangles, [](const TTriangle& T) { return T.deleted; });
    TScratch<int32_t>& LNewIndex = FNewIndex;
    LNewIndex.assign(FVertices.size(), -1);
    for (const TTriangle& T : FTriangles)
      for (int J = 0; J < 3; ++J) LNewIndex[size_t(T.v[J])] = 0;
    int32_t LCount = 0;
    for (size_t I = 0; I < FVertices.size(); ++I) {
      if (LNewIndex[I] < 0) continue;
      LNewIndex[I] = LCount;
      FSources[size_t(LCount)] = FSources[I];
      FVertices[size_t(LCount++)] = FVertices[I];
    }
    FVertices.resize(size_t(LCount));
    FSources.resize(size_t(LCount));
    for (TTriangle& T : FTriangles)
      for (int J = 0; J < 3; ++J) T.v[J] = LNewIndex[size_t(T.v[J])];
  }

  TScratch<TVertex> FVertices;
  TScratch<TSymetricMatrix> FQuadrics;
  // Vertex -> its record in the input vertex buffer.
  TScratch<int32_t> FSources;
  TScratch<TTriangle> FTriangles;
  std::vector<TRef, TUnsetAllocator<TRef>> FRefs;
  TScratch<uint8_t> FDeleted0, FDeleted1;
  // Room for the border count, the packing and the stored indices.
  TScratch<std::pair<uint32_t, int32_t>> FCounts;
  TScratch<int32_t> FNewIndex;
  std::vector<uint32_t> FIndices;
  int64_t FDeleted = 0;
  // Collapses made since the load.
  uint32_t FCollapses = 0;
  size_t FLoaded = 0;
};

// Keeps the working arrays from one call to the next while the calls stay of a size: a
// terrain decimating its grid at every change would otherwise have the system hand over
// and clear tens of megabytes each time, which costs about half as much as the
// simplification itself. A call far larger than the ones before it is taken for a one-off and
// its arrays are released after it, as are arrays grown far beyond what the recent calls
// needed; a few megabytes are kept whatever the calls.
class TScratchPolicy {
 public:
  // Whether arrays of AFootprint bytes should go after a call whose loads needed ANeeded.
  bool Release(size_t ANeeded, size_t AFootprint) {
    if (ANeeded == 0) return false;  // a call that loaded nothing used no arrays
    size_t LRecent = 0;
    for (size_t L : FRecent) LRecent = std::max(LRecent, L);
    std::copy_backward(FRecent.begin(), FRecent.end() - 1, FRecent.end());
    FRecent[0] = ANeeded;
    if (AFootprint <= Kept) return false;
    return ANeeded > Far * LRecent || AFootprint > Far * std::max(ANeeded, LRecent);
  }

 private:
  static constexpr size_t Far = 4;
  static constexpr size_t Kept = size_t(4) << 20;
  // The needs of the last calls, the latest first.
  std::array<size_t, 4> FRecent{};
};

}  // namespace

void SimplifyMesh(TMeshData* AMesh, int32_t ATarget, double AAggressiveness, bool ANormalize, bool ALossless) {
  if (!AMesh) return;
  // Each load sets the arrays anew.
  thread_local TSimplifier LSimplifier;
  thread_local TScratchPolicy LPolicy;
  // The triangle count alone tells whether there is a target to simplify towards.
  if (ATarget > 3 && ATarget <= AMesh->IndexBuffer().Length() / 3 && LSimplifier.Load(*AMesh)) {
    float LScale = 1;
    if (ANormalize) {
      const float LExtent = LSimplifier.NormalizeToUnitSize();
      if (LExtent != 0) LScale = LExtent;
    }
    LSimplifier.SimplifyToTarget(ATarget, AAggressiveness);
    LSimplifier.Store(*AMesh, LScale);
  }
  if (ALossless && LSimplifier.Load(*AMesh)) {
    LSimplifier.SimplifyLossless();
    LSimplifier.Store(*AMesh, 1);
  }
  if (LPolicy.Release(LSimplifier.TakeLoaded(), LSimplifier.Footprint())) LSimplifier.Release();
}

void SimplifyToTarget(TMeshData* AMesh, int32_t ATarget, double AAggressiveness, bool ANormalize) {
  SimplifyMesh(AMesh, ATarget, AAggressiveness, ANormalize, false);
}

void SimplifyLossless(TMeshData* AMesh) { SimplifyMesh(AMesh, 0, 0, false, true); }

}  // namespace vantrel
