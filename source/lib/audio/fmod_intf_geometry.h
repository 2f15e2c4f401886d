// The geometry's interface and the records of its operations.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fmx/types3d.h"

namespace vantrel {

class TVantrelFMODGeometry;
using IVantrelFMODGeometry = TVantrelFMODGeometry;

struct TVantrelFMODOrientation {
  TPoint3D _Forward;
  TPoint3D Up;
};

struct TVantrelFMODMaxPolygons {
  int32_t MaxPolygons = 0;
  int32_t MaxVertices = 0;
};

struct TVantrelFMODPolygon {
  float DirectOcclusion = 0;
  float ReverbOcclusion = 0;
  bool DoubleSided = false;
  int32_t NumVertices = 0;
  std::vector<TPoint3D> Vertices;
  std::vector<int32_t> PolygonIndex;  // its first element receives the new polygon's index
};

struct TVantrelFMODPolygonAttributes {
  float DirectOcclusion = 0;
  float ReverbOcclusion = 0;
  bool DoubleSided = false;
};

}  // namespace vantrel
