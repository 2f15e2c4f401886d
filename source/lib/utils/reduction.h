// Mesh reduction: fewer triangles for the same shape. DecimateMesh welds coincident
// vertices, drops degenerate (and, for large ratios, repeated) triangles and collapses
// edges by quadric error until the wanted share of triangles is left, then collapses the
// edges that cost nothing. Only positions move: normals, texture coordinates and the
// other attributes travel with their vertices unchanged. The terrain decimates its grid
// with it.
#pragma once

#include <cstdint>

namespace vantrel {

class TMeshData;
class TIndexBuffer;

class TVantrelReduction {
 public:
  // Keeps about ARatio of AMesh's triangles: welds vertices closer than ATolerance (none
  // for a negative one), removes degenerate triangles (and replicated ones from a ratio of
  // 3 on), simplifies towards Round(triangles x ARatio) with aggressiveness AAgress when
  // ARatio is not 1, and collapses the remaining zero-error edges when ARatio <= 1. Logs
  // the counts before and after. Raises "failed to decimate mesh: " and the cause; a mesh
  // without triangles or with fewer than 3 vertices (or a negative target) is refused as
  // "DecimateMesh() : unable to decimate mesh".
  static void DecimateMesh(TMeshData* AMesh, float ARatio, float AAgress, float ATolerance);
  // Removes the triangles with two equal indices and returns how many went; a buffer
  // whose every triangle is degenerate is left as it is (0).
  static int32_t RemoveDegenerateTriangles(TIndexBuffer& AIndexBuf);
  // Removes the triangles that use the same three indices as an earlier one (in any order)
  // and returns how many went.
  static int32_t RemoveReplicatedTriangles(TIndexBuffer& AIndexBuf);
};

}  // namespace vantrel
