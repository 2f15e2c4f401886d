#include "lib/utils/reduction_unify.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "lib/utils/geometry.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// The welding of the vertices in ascending z order (AOrder): each vertex not welded yet
// takes the vertices after it in that order that lie within the tolerance (those already
// welded into another vertex included) and goes to the next slot. What it finds is the
// scan's: the vertices after it until one lies more than the tolerance higher in z, those
// within the tolerance in 3D taken in order.
struct TWelding {
  std::vector<int32_t> Map;  // vertex -> slot
  std::vector<uint32_t> Representatives;  // slot -> the vertex whose record it takes
  // The slots whose position is not their vertex's own, with it.
  std::vector<std::pair<int32_t, TPoint3D>> Positions;
};

// Scans the z-sorted run after each vertex. Kept for positions that are not all finite,
// where a cell cannot be worked out.
void WeldByScan(const std::vector<TPoint3D>& P, const std::vector<uint32_t>& AOrder, float ATolerance,
                TWelding& AResult) {
  const size_t V = P.size();
  std::vector<bool> LMerged(V, false);
  const float LTolerance2 = ATolerance * ATolerance;
  for (size_t A = 0; A < V; ++A) {
    const uint32_t I = AOrder[A];
    if (LMerged[I]) continue;
    LMerged[I] = true;
    const int32_t j = int32_t(AResult.Representatives.size());
    AResult.Map[I] = j;
    TPoint3D LPosition = P[I];
    if (ATolerance == 0) {
      for (size_t B = A + 1; B < V && P[AOrder[B]].Z == P[I].Z; ++B) {
        const uint32_t K = AOrder[B];
        if (LMerged[K] || P[K].X != P[I].X || P[K].Y != P[I].Y) continue;
        LMerged[K] = true;
        AResult.Map[K] = j;
      }
    } else {
      TPoint3D LSum = P[I];
      int LCount = 1;
      for (size_t B = A + 1; B < V; ++B) {
        const uint32_t K = AOrder[B];
        if (P[K].Z - P[I].Z > ATolerance) break;
        const TPoint3D D = P[K] - P[I];
        if (D.DotProduct(D) > LTolerance2) continue;
        LSum = LSum + P[K];
        ++LCount;
        LMerged[K] = true;
        AResult.Map[K] = j;
      }
      LPosition = LSum * (1.0f / float(LCount));
    }
    AResult.Representatives.push_back(I);
    AResult.Positions.emplace_back(j, LPosition);
  }
}

// A cell of the plane (x, y).
struct TCell {
  int64_t X, Y;
  bool operator==(const TCell&) const = default;
};

// The vertices of the z window by their cell of the plane, each cell's in sorted order: an
// open-addressed table (linear probing, emptied cells leave it) of lists threaded through
// the vertices. It holds only the window, a row of a grid say, and stays small.
class TWindowCells {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  explicit TWindowCells(size_t AVertices) : FNext(AVertices, None) { Rehash(64); }

  // Appends the vertex at sorted position B to its cell.
  void Add(const TCell& ACell, uint32_t B) {
    if (2 * (FUsed + 1) > FEntries.size()) Rehash(2 * FEntries.size());
    TEntry& E = FEntries[Find(ACell)];
    if (!E.Used) {
      E = {ACell, B, B, true};
      ++FUsed;
    } else {
      FNext[E.Tail] = B;
      E.Tail = B;
    }
  }

  // Takes the first vertex (the one earliest in sorted order) out of its cell.
  void RemoveFirst(const TCell& ACell) {
    size_t I = Find(ACell);
    TEntry& E = FEntries[I];
    if (!E.Used) return;
    if (E.Head != E.Tail) {
      E.Head = FNext[E.Head];
      return;
    }
    // The cell empties: the entries after it in its run move up where they may.
    for (size_t J = (I + 1) & FMask; FEntries[J].Used; J = (J + 1) & FMask) {
      const size_t LHome = Home(FEntries[J].Cell);
      if (((J - LHome) & FMask) >= ((J - I) & FMask)) {
        FEntries[I] = FEntries[J];
        I = J;
      }
    }
    FEntries[I].Used = false;
    --FUsed;
  }

  // Calls AVisit with the sorted positions of the cell's vertices, in order.
  template <class F>
  void ForEach(const TCell& ACell, const F& AVisit) const {
    const TEntry& E = FEntries[Find(ACell)];
    if (!E.Used) return;
    for (uint32_t B = E.Head;; B = FNext[B]) {
      AVisit(B);
      if (B == E.Tail) break;
    }
  }

 private:
  struct TEntry {
    TCell Cell;
    uint32_t Head, Tail;
    bool Used;
  };

  size_t Home(const TCell& ACell) const {
    uint64_t H = uint64_t(ACell.X) * 0x9E3779B97F4A7C15ull;
    H = (H ^ (H >> 31) ^ uint64_t(ACell.Y)) * 0xBF58476D1CE4E5B9ull;
    return size_t(H ^ (H >> 29)) & FMask;
  }
  size_t Find(const TCell& ACell) const {
    size_t I = Home(ACell);
    while (FEntries[I].Used && !(FEntries[I].Cell == ACell)) I = (I + 1) & FMask;
    return I;
  }
  void Rehash(size_t ASize) {
    std::vector<TEntry> LOld(ASize, TEntry{});
    LOld.swap(FEntries);
    FMask = ASize - 1;
    for (const TEntry& E : LOld)
      if (E.Used) FEntries[Find(E.Cell)] = E;
  }

  std::vector<TEntry> FEntries;
  size_t FMask = 0;
  size_t FUsed = 0;
  std::vector<uint32_t> FNext;  // sorted position -> the next one in its cell
};

// The scan's result with only the vertices near each one looked at, so that a grid, whose
// rows share one z, costs as much per vertex as a cloud of points. The sweep keeps the
// vertices of the scan's z window in cells of the plane four tolerances wide: a vertex's
// partners lie in the cells its tolerance reaches, mostly its own. Tolerance 0 gives each
// position a cell of its own.
void WeldByCells(const std::vector<TPoint3D>& P, const std::vector<uint32_t>& AOrder, float ATolerance,
                 TWelding& AResult) {
  const size_t V = P.size();
  // Cells no narrower than a 2^-30th of the extent keep the cell numbers exact enough
  // that the reach below (a thousandth over the tolerance) covers every partner.
  float LExtent = 0;
  for (const TPoint3D& Q : P) LExtent = std::max({LExtent, std::abs(Q.X), std::abs(Q.Y)});
  const double LSize = std::max(4.0 * double(ATolerance), double(LExtent) * 0x1p-30);
  const double LReach = double(ATolerance) * 1.001;
  const bool LExact = ATolerance == 0;
  auto LCellNumber = [LSize](double AValue) { return int64_t(std::floor(AValue / LSize)); };
  // +0 and -0 compare equal: they share a cell.
  auto LBits = [](float F) { return int64_t(std::bit_cast<uint32_t>(F == 0 ? 0.0f : F)); };
  auto LCellOf = [&](const TPoint3D& Q) -> TCell {
    if (LExact) return {LBits(Q.X), LBits(Q.Y)};
    return {LCellNumber(Q.X), LCellNumber(Q.Y)};
  };
  // Whether the vertex at sorted position B is in the scan's window of the vertex Q.
  auto LInWindow = [&](uint32_t B, const TPoint3D& Q) {
    const float Z = P[AOrder[B]].Z;
    return LExact ? Z == Q.Z : !(Z - Q.Z > ATolerance);
  };

  TWindowCells LCells(V);
  std::vector<bool> LMerged(V, false);
  const float LTolerance2 = ATolerance * ATolerance;
  std::vector<uint32_t> LFound;
  size_t E = 1;  // the window's end: positions 1..E-1 entered it
  for (size_t A = 0; A < V; ++A) {
    const uint32_t I = AOrder[A];
    const TPoint3D& Q = P[I];
    if (A > 0 && A < E) LCells.RemoveFirst(LCellOf(Q));
    if (E < A + 1) E = A + 1;
    for (; E < V && LInWindow(uint32_t(E), Q); ++E) LCells.Add(LCellOf(P[AOrder[E]]), uint32_t(E));
    if (LMerged[I]) continue;
    LMerged[I] = true;
    const int32_t j = int32_t(AResult.Representatives.size());
    AResult.Map[I] = j;
    LFound.clear();
    if (LExact) {
      LCells.ForEach(LCellOf(Q), [&](uint32_t B) {
        const uint32_t K = AOrder[B];
        if (!LMerged[K] && P[K].X == Q.X && P[K].Y == Q.Y) LFound.push_back(B);
      });
      for (uint32_t B : LFound) {
        LMerged[AOrder[B]] = true;
        AResult.Map[AOrder[B]] = j;
      }
      AResult.Representatives.push_back(I);
      continue;
    }
    const int64_t X0 = LCellNumber(Q.X - LReach), X1 = LCellNumber(Q.X + LReach);
    const int64_t Y0 = LCellNumber(Q.Y - LReach), Y1 = LCellNumber(Q.Y + LReach);
    for (int64_t CY = Y0; CY <= Y1; ++CY)
      for (int64_t CX = X0; CX <= X1; ++CX)
        LCells.ForEach({CX, CY}, [&](uint32_t B) {
          const TPoint3D D = P[AOrder[B]] - Q;
          if (D.DotProduct(D) <= LTolerance2) LFound.push_back(B);
        });
    AResult.Representatives.push_back(I);
    // A vertex alone keeps its position (times 1).
    if (LFound.empty()) continue;
    // Summed in sorted order, as the scan sums.
    std::sort(LFound.begin(), LFound.end());
    TPoint3D LSum = Q;
    for (uint32_t B : LFound) {
      const uint32_t K = AOrder[B];
      LSum = LSum + P[K];
      LMerged[K] = true;
      AResult.Map[K] = j;
    }
    AResult.Positions.emplace_back(j, LSum * (1.0f / float(LFound.size() + 1)));
  }
}

}  // namespace

void UnifyVertices(TMeshData* AMesh, float ATolerance) {
  if (!AMesh || ATolerance < 0) return;
  const int LBefore = AMesh->VertexBuffer().Length();
  WeldVertices(AMesh, ATolerance);
  const int LAfter = AMesh->VertexBuffer().Length();
  if (LAfter == LBefore) return;
  if (ATolerance != 0)
    Log.d(" removed identical(ish) vertices, reducing number from %d to %d", LBefore, LAfter);
  else
    Log.d(" removed identical vertices, reducing number from %d to %d", LBefore, LAfter);
}

void WeldVertices(TMeshData* AMesh, float ATolerance) {
  if (!AMesh || ATolerance < 0) return;
  TVertexBuffer& LVertices = AMesh->VertexBuffer();
  const size_t V = size_t(LVertices.Length());
  if (V <= 2 || !LVertices.HasFormat(TVertexFormat::Vertex)) return;
  // A triangle pointing past the vertices would make the remapping read out of bounds.
  const TIndexView LIndices(AMesh->IndexBuffer());
  for (size_t I = 0; I < LIndices.Length(); ++I)
    if (LIndices[I] >= V) return;
  const std::vector<TPoint3D> P = BufferPositions(&LVertices);
  const bool LFinite =
      std::all_of(P.begin(), P.end(), [](const TPoint3D& Q) { return std::isfinite(Q.X + Q.Y + Q.Z); });
  std::vector<uint32_t> LOrder(V);
  std::iota(LOrder.begin(), LOrder.end(), 0u);
  // A grid's rows come in ascending z already, and a stable sort of sorted values leaves
  // them where they are. (Not so with NaN, which orders nothing.)
  auto LByZ = [&P](uint32_t A, uint32_t B) { return P[A].Z < P[B].Z; };
  if (!LFinite || !std::is_sorted(LOrder.begin(), LOrder.end(), LByZ))
    std::stable_sort(LOrder.begin(), LOrder.end(), LByZ);

  TWelding LWelding;
  LWelding.Map.assign(V, -1);
  LWelding.Representatives.reserve(V);
  if (LFinite)
    WeldByCells(P, LOrder, ATolerance, LWelding);
  else
    WeldByScan(P, LOrder, ATolerance, LWelding);
  const size_t LSlots = LWelding.Representatives.size();
  if (LSlots == V) return;

  // Slot j takes the whole record of its group's first vertex: its attributes belong to
  // the position it ends up at.
  TVertexBuffer LResult(LVertices.Format(), int(LSlots));
  const size_t LSize = size_t(LVertices.VertexSize());
  const uint8_t* LFrom = static_cast<const TVertexBuffer&>(LVertices).Buffer();
  uint8_t* LTo = LResult.Buffer();
  for (size_t j = 0; j < LSlots; ++j)
    std::memcpy(LTo + j * LSize, LFrom + size_t(LWelding.Representatives[j]) * LSize, LSize);
  for (const auto& [j, LPosition] : LWelding.Positions) LResult.SetVertices(j, LPosition);
  LVertices.Assign(LResult);
  std::vector<uint32_t> LKept;
  LKept.reserve(LIndices.Length());
  for (size_t T = 0; T + 2 < LIndices.Length(); T += 3) {
    const uint32_t A = uint32_t(LWelding.Map[LIndices[T]]), B = uint32_t(LWelding.Map[LIndices[T + 1]]),
                   C = uint32_t(LWelding.Map[LIndices[T + 2]]);
    if (A == B || B == C || A == C) continue;
    LKept.insert(LKept.end(), {A, B, C});
  }
  SetBufferIndices(AMesh->IndexBuffer(), LKept);
  AMesh->BoundingBoxNeedsUpdate();
}

}  // namespace vantrel
