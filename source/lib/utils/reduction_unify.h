// Welding of coincident vertices for mesh reduction: vertices within a distance become
// one, and the triangles that welding collapses disappear.
#pragma once

namespace vantrel {

class TMeshData;

// Welds (nothing for a negative tolerance) and logs how many vertices went.
void UnifyVertices(TMeshData* AMesh, float ATolerance);
// Tolerance 0 merges vertices whose positions are equal; above 0, the vertices within
// the tolerance of a vertex (in sorted z order) are merged into one at their mean
// position, which keeps the other attributes of that first vertex. Triangles that lose a
// corner to welding are dropped; the others keep their order. Needs more than 2 vertices.
void WeldVertices(TMeshData* AMesh, float ATolerance);

}  // namespace vantrel
