// Terrain geometry from height maps. A height map's red channel raises a regular grid in
// the unit square (heights are negative y: the engine's y axis points down), or pushes a
// unit sphere out along its normals. The grids keep the vertex layout the mesh data
// already has and fill whichever of position, normal and texture coordinate it holds; the
// sphere primitive builds its geometry with the same sphere grid.
#pragma once

#include <cstdint>

namespace vantrel {

class TBitmap;
class TMeshData;

// Cells a grid side may have: fewer than one has no triangles, more would not fit in memory.
inline constexpr int32_t TerrainMinResolution = 1;
inline constexpr int32_t TerrainMaxResolution = 4096;

class TVantrelTerrainHelper {
 public:
  // A grid of ASubDivWidth x ASubDivHeight cells (each kept to 1..4096) spanning
  // -0.5..0.5 on x and z at y = 0, raised by the map: each vertex samples the pixel nearest
  // to its place and goes to y = -red / 255 x AHeightScale (never below the plane: a
  // negative scale leaves it flat). With ASmoothing > 0 a smoothed copy of the map is
  // sampled; the map itself stays unchanged. An empty map gives the flat grid with face
  // normals and tangents. Nothing for a null mesh data. Failures are raised as
  // "TVantrelTerrain.RebuildTerrain(): " and the cause.
  static void BuildTerrainFromHeightMap(TMeshData* AMeshData, int32_t ASubDivWidth, int32_t ASubDivHeight,
                                        bool ATwoFace, const TBitmap* AHeightMap, float AHeightScale,
                                        int32_t ASmoothing);
  // A sphere grid of diameter 1 pushed out along its normals by red / 255 x AHeightScale,
  // sampled at each vertex's texture coordinate. ATwoFace is not used.
  static void BuildSphereTerrainFromHeightMap(TMeshData* AMeshData, int32_t ASubDivAxes, int32_t ASubDivHeight,
                                              bool ATwoFace, const TBitmap* AHeightMap, float AHeightScale,
                                              int32_t ASmoothing);
};

// The flat grid (W cells along x, H along z); with ATwoFace a back-facing copy follows
// the front vertices and indices. Raises "TVantrelTerrain.RebuildPlane(): " and the cause.
void RebuildPlane(TMeshData* AMeshData, int32_t AW, int32_t AH, bool ATwoFace);
// A latitude/longitude sphere of radius 0.5: A segments around (at least 3), H rings from
// pole to pole (at least 2); (A + 1)(H + 1) - 1 vertices, 6 A (H - 1) indices.
void BuildSphereGrid(TMeshData* AMeshData, int32_t AA, int32_t AH);
// APasses (taken as a byte) in-place 3 x 3 box-filter passes over the red channel, copied
// into green and blue; the border pixels stay. False, and nothing changed, for a map wider
// than 4096 pixels or one that cannot be mapped.
bool SmoothHeightMap(TBitmap* ABitmap, int32_t APasses);

}  // namespace vantrel
