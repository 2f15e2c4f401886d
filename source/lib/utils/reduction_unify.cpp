#include "lib/utils/reduction_unify.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "lib/utils/geometry.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"

namespace vantrel {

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
  std::vector<uint32_t> LIndices = BufferIndices(&AMesh->IndexBuffer());
  // A triangle pointing past the vertices would make the remapping read out of bounds.
  for (uint32_t I : LIndices)
    if (I >= V) return;
  const std::vector<TPoint3D> P = BufferPositions(&LVertices);
  std::vector<uint32_t> LOrder(V);
  std::iota(LOrder.begin(), LOrder.end(), 0u);
  std::stable_sort(LOrder.begin(), LOrder.end(), [&P](uint32_t A, uint32_t B) { return P[A].Z < P[B].Z; });

  std::vector<int32_t> LMap(V, -1);
  std::vector<bool> LMerged(V, false);
  // Slot j takes the whole record of its group's first vertex: its attributes belong to
  // the position it ends up at.
  TVertexBuffer LResult(LVertices.Format(), int(V));
  const size_t LSize = size_t(LVertices.VertexSize());
  const uint8_t* LFrom = static_cast<const TVertexBuffer&>(LVertices).Buffer();
  uint8_t* LTo = LResult.Buffer();
  int32_t j = 0;
  const float LTolerance2 = ATolerance * ATolerance;
  for (size_t A = 0; A < V; ++A) {
    const uint32_t I = LOrder[A];
    if (LMerged[I]) continue;
    LMerged[I] = true;
    LMap[I] = j;
    TPoint3D LPosition = P[I];
    if (ATolerance == 0) {
      for (size_t B = A + 1; B < V && P[LOrder[B]].Z == P[I].Z; ++B) {
        const uint32_t K = LOrder[B];
        if (LMerged[K] || P[K].X != P[I].X || P[K].Y != P[I].Y) continue;
        LMerged[K] = true;
        LMap[K] = j;
      }
    } else {
      TPoint3D LSum = P[I];
      int LCount = 1;
      for (size_t B = A + 1; B < V; ++B) {
        const uint32_t K = LOrder[B];
        if (P[K].Z - P[I].Z > ATolerance) break;
        const TPoint3D D = P[K] - P[I];
        if (D.DotProduct(D) > LTolerance2) continue;
        LSum = LSum + P[K];
        ++LCount;
        LMerged[K] = true;
        LMap[K] = j;
      }
      LPosition = LSum * (1.0f / float(LCount));
    }
    std::memcpy(LTo + size_t(j) * LSize, LFrom + size_t(I) * LSize, LSize);
    LResult.SetVertices(j, LPosition);
    ++j;
  }
  if (size_t(j) == V) return;
  LResult.SetLength(j);
  LVertices.Assign(LResult);
  std::vector<uint32_t> LKept;
  LKept.reserve(LIndices.size());
  for (size_t T = 0; T + 2 < LIndices.size(); T += 3) {
    const uint32_t A = uint32_t(LMap[LIndices[T]]), B = uint32_t(LMap[LIndices[T + 1]]),
                   C = uint32_t(LMap[LIndices[T + 2]]);
    if (A == B || B == C || A == C) continue;
    LKept.insert(LKept.end(), {A, B, C});
  }
  SetBufferIndices(AMesh->IndexBuffer(), LKept);
  AMesh->BoundingBoxNeedsUpdate();
}

}  // namespace vantrel
