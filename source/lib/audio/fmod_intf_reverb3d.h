// The 3D reverb's interface and its attribute record.
#pragma once

#include "platform/fmx/types3d.h"

namespace vantrel {

class TVantrelFMODReverb3D;
using IVantrelFMODReverb3D = TVantrelFMODReverb3D;

struct TVantrelFMOD3DReverbAttributes {
  TPoint3D Position;
  float MinDistance = 0;
  float MaxDistance = 0;
};

}  // namespace vantrel
