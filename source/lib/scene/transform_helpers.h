// Helpers of the scene units that store a control's transformation.
#pragma once

#include <cmath>

#include "platform/fmx/types3d.h"

namespace vantrel {

// The order of the Euler angles the scene's controls keep beside their quaternion.
inline constexpr int SceneRotationOrder = 0;

// Whether any coordinate of P lies further than AEpsilon from AFrom.
inline bool Differs(const TPoint3D& P, float AFrom, float AEpsilon) {
  return std::fabs(P.X - AFrom) > AEpsilon || std::fabs(P.Y - AFrom) > AEpsilon || std::fabs(P.Z - AFrom) > AEpsilon;
}

}  // namespace vantrel
