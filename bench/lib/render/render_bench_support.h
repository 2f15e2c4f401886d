// What the render benchmarks share: a 1280 x 720 frame and the engine started once, with
// the shared GL context made when a display exists.
#pragma once

#include "lib/context/context_gles_windows.h"
#include "lib/context/context_units.h"
#include "lib/materials/materials_units.h"
#include "lib/render/render_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"

namespace vantrel::bench {

inline constexpr int FrameWidth = 1280;
inline constexpr int FrameHeight = 720;

// Whether the engine's units are started and the shared GL context is valid (once).
inline bool EngineReady() {
  static const bool LReady = [] {
    TLogCapture LQuiet;
    RegisterPlatformFmxUnits();
    RegisterLibUtilsUnits();
    RegisterLibContextUnits();
    RegisterLibSceneUnits();
    RegisterLibMaterialsUnits();
    RegisterLibRenderUnits();
    TUnits::InitializeAll();
    try {
      return TEGLContext::DisplayAvailable() && TContextOpenGLWindowsClass::Instance().Valid();
    } catch (const Exception&) {
      return false;
    }
  }();
  return LReady;
}

}  // namespace vantrel::bench
