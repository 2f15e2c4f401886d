// Edge-collapse simplification by quadric error metrics, for mesh reduction. Each vertex
// carries the summed plane quadrics of its triangles; edges collapse to the point of
// least error, cheapest first as the error threshold rises, skipping collapses that flip
// or degenerate a neighbouring triangle and keeping open borders in place.
#pragma once

#include <cstdint>

namespace vantrel {

class TMeshData;

// Collapses edges until at most ATarget triangles remain (or 100 passes were made). With
// ANormalize the mesh is scaled to unit size while it is simplified, so that the error
// threshold means the same for any mesh size. Nothing unless the mesh has more than 4
// triangles and vertices and 3 < ATarget <= triangles.
void SimplifyToTarget(TMeshData* AMesh, int32_t ATarget, double AAggressiveness, bool ANormalize);
// Collapses every edge whose error is zero (within 1e-12), until none is left. Nothing
// unless the mesh has more than 4 triangles and vertices.
void SimplifyLossless(TMeshData* AMesh);
// SimplifyToTarget, then SimplifyLossless when ALossless, as the two calls one after the
// other, with one set of working arrays for both.
void SimplifyMesh(TMeshData* AMesh, int32_t ATarget, double AAggressiveness, bool ANormalize, bool ALossless);

}  // namespace vantrel
