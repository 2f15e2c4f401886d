// What the material benchmarks share: the engine's units up to the materials started
// once, with the shared GL context made when a display exists.
#pragma once

#include "lib/context/context_units.h"
#include "lib/materials/materials_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"

namespace vantrel::bench {

// Whether the units are started and the default context class is valid (once).
inline bool MaterialsReady() {
  static const bool LReady = [] {
    TLogCapture LQuiet;
    RegisterPlatformFmxUnits();
    RegisterLibUtilsUnits();
    RegisterLibContextUnits();
    RegisterLibSceneUnits();
    RegisterLibMaterialsUnits();
    TUnits::InitializeAll();
    return TEGLContext::DisplayAvailable() && TContextManager::DefaultContextClass().Valid();
  }();
  return LReady;
}

}  // namespace vantrel::bench
