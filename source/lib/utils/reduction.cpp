/*
 * Decimates a mesh in place: DecimateMesh checks the buffers, welds close vertices with
 * UnifyVertices, drops degenerate and (for ratios of 3 or more) replicated triangles, then hands
 * the rest to SimplifyMesh and logs the counts before and after. The two removal methods share one
 * pattern: they find the triangles to drop by reading the index buffer in place, then build a list
 * of the kept indices in their original order and write it back with SetBufferIndices. Any
 * Exception inside the try is raised again with the "failed to decimate mesh: " prefix.
 */
#include "lib/utils/reduction.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "lib/utils/geometry.h"
#include "lib/utils/reduction_simplify.h"
#include "lib/utils/reduction_unify.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

constexpr char SUnableToDecimate[] = "DecimateMesh() : unable to decimate mesh";
constexpr char SDecimateFailed[] = "failed to decimate mesh: ";

bool IsDegenerate(uint32_t A, uint32_t B, uint32_t C) { return A == B || B == C || A == C; }

// How much smaller ANew is than AOld, as "<percent>%".
std::string Reduction(int AOld, int ANew) {
  // For 200 indices before and 50 after, 100 - 50 / 200 x 100 gives "75%".
  return FloatToStr(100.0 - double(ANew) / double(AOld) * 100.0) + "%";
}

}  // namespace

void TVantrelReduction::DecimateMesh(TMeshData* AMesh, float ARatio, float AAgress, float ATolerance) {
  if (!AMesh) throw Exception(std::string(SDecimateFailed) + SUnableToDecimate);
  const int LOldVertices = AMesh->VertexBuffer().Length();
  const int LOldIndices = AMesh->IndexBuffer().Length();
  Log.d("DecimateMesh() : before decimating > vertices=%d, indices=%d", LOldVertices, LOldIndices);
  try {
    // The target is the triangle count times the ratio, with leftover indices ignored: 302 indices
    // give 100 triangles, so a ratio of 0.25 gives 25.
    const int64_t LTarget = Round(double((LOldIndices / 3) * ARatio));
    if (LTarget < 0 || LOldIndices / 3 < 1 || LOldVertices < 3) throw Exception(SUnableToDecimate);
    UnifyVertices(AMesh, ATolerance);
    int32_t N = RemoveDegenerateTriangles(AMesh->IndexBuffer());
    if (N > 0) Log.d(" Removed %d degenerate triangles", N);
    if (ARatio >= 3.0f) {
      N = RemoveReplicatedTriangles(AMesh->IndexBuffer());
      Log.d(" Removed %d replicated triangles", N);
    }
    if (ARatio == 1) Log.d("Lossless compression only");
    // No target (0) for a ratio of 1.
    SimplifyMesh(AMesh, ARatio != 1 ? int32_t(std::min<int64_t>(LTarget, INT32_MAX)) : 0, AAgress, true, ARatio <= 1);
    const int LNewVertices = AMesh->VertexBuffer().Length();
    const int LNewIndices = AMesh->IndexBuffer().Length();
    Log.d("DecimateMesh() : after decimating > vertices=%d (-%s), indices=%d (-%s)", LNewVertices,
          Reduction(LOldVertices, LNewVertices), LNewIndices, Reduction(LOldIndices, LNewIndices));
  } catch (const Exception& E) {
    // The refusal above passes through here too, so it reaches the caller as the prefix followed
    // by "DecimateMesh() : unable to decimate mesh".
    throw Exception(SDecimateFailed + E.Message());
  }
}

int32_t TVantrelReduction::RemoveDegenerateTriangles(TIndexBuffer& AIndexBuf) {
  const size_t T = size_t(AIndexBuf.Length()) / 3;
  if (T < 1) return 0;
  // Counted in place first: a clean buffer (the common case) is not copied.
  const TIndexView LIndices(AIndexBuf);
  auto LDegenerateAt = [&LIndices](size_t I) {
    return IsDegenerate(LIndices[3 * I], LIndices[3 * I + 1], LIndices[3 * I + 2]);
  };
  size_t LDegenerate = 0;
  for (size_t I = 0; I < T; ++I) LDegenerate += LDegenerateAt(I);
  if (LDegenerate == 0 || LDegenerate == T) return 0;
  std::vector<uint32_t> LKept;
  LKept.reserve((T - LDegenerate) * 3);
  for (size_t I = 0; I < T; ++I)
    if (!LDegenerateAt(I)) LKept.insert(LKept.end(), {LIndices[3 * I], LIndices[3 * I + 1], LIndices[3 * I + 2]});
  SetBufferIndices(AIndexBuf, LKept);
  return int32_t(LDegenerate);
}

int32_t TVantrelReduction::RemoveReplicatedTriangles(TIndexBuffer& AIndexBuf) {
  const TIndexView LIndices(AIndexBuf);
  const size_t T = LIndices.Length() / 3;
  if (T < 2) return 0;
  // A triangle is a replica when an earlier one has its key: its sorted corners and whether
  // it winds upwards from its lowest corner. One pass over an open-addressed table of the
  // first triangle of each key; keys are worked out from the indices where they are.
  struct TKey {
    uint32_t Lo, Mid, Hi;
    bool Flag;
    bool operator==(const TKey&) const = default;
  };
  auto LKeyOf = [&LIndices](size_t I) -> TKey {
    const int64_t i0 = LIndices[3 * I], i1 = LIndices[3 * I + 1], i2 = LIndices[3 * I + 2];
    const int64_t Lo = std::min({i0, i1, i2}), Hi = std::max({i0, i1, i2});
    const int64_t D = i0 == Lo ? i1 - i0 : (i1 == Lo ? i2 - i1 : i0 - i2);
    return {uint32_t(Lo), uint32_t(i0 + i1 + i2 - Hi - Lo), uint32_t(Hi), D > 0};
  };
  // The table is a power of two with at least 2T slots, so it is never more than half full. For
  // example, T = 3 gives bit_ceil(6) = 8 slots and a mask of 7; probing wraps around through the
  // mask.
  const size_t LMask = std::bit_ceil(2 * T) - 1;
  // Slots hold only triangle numbers, so a stored key is worked out again from the indices when it
  // is compared.
  std::vector<uint32_t> LSlots(LMask + 1, 0);  // triangle index + 1; 0: free
  std::vector<bool> LFlagged(T, false);
  size_t LCount = 0;
  for (size_t I = 0; I < T; ++I) {
    const TKey K = LKeyOf(I);
    uint64_t H = (uint64_t(K.Lo) << 32 | K.Mid) * 0x9E3779B97F4A7C15ull;
    H = (H ^ (H >> 31) ^ (uint64_t(K.Hi) << 1 | uint64_t(K.Flag))) * 0xBF58476D1CE4E5B9ull;
    for (size_t LSlot = size_t(H ^ (H >> 29)) & LMask;; LSlot = (LSlot + 1) & LMask) {
      if (LSlots[LSlot] == 0) {
        LSlots[LSlot] = uint32_t(I + 1);
        break;
      }
      // Only the first triangle of each key ever enters the table, so every later copy is flagged
      // and counted exactly once.
      if (LKeyOf(LSlots[LSlot] - 1) == K) {
        LFlagged[I] = true;
        ++LCount;
        break;
      }
    }
  }
  // With no replicas found, the buffer is not rewritten.
  if (LCount == 0) return 0;
  std::vector<uint32_t> LKept;
  LKept.reserve((T - LCount) * 3);
  for (size_t I = 0; I < T; ++I)
    if (!LFlagged[I]) LKept.insert(LKept.end(), {LIndices[3 * I], LIndices[3 * I + 1], LIndices[3 * I + 2]});
  SetBufferIndices(AIndexBuf, LKept);
  return int32_t(LCount);
}

}  // namespace vantrel
