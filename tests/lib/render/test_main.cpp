// The render tests run with the units of every folder up to the render folder started once
// (class registrations, the OpenGL context class as the platform's default) and share the
// one GL context of the process; without one the tests that draw are skipped.
#include <gtest/gtest.h>

#include "lib/context/context_gles_windows.h"
#include "lib/context/context_units.h"
#include "lib/materials/materials_units.h"
#include "lib/render/render_test_support.h"
#include "lib/render/render_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"

namespace vantrel::testing {
bool SharedContextReady = false;
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  {
    TLogCapture LQuiet;
    RegisterPlatformFmxUnits();
    RegisterLibUtilsUnits();
    RegisterLibContextUnits();
    RegisterLibSceneUnits();
    RegisterLibMaterialsUnits();
    RegisterLibRenderUnits();
    TUnits::InitializeAll();
    if (TEGLContext::DisplayAvailable()) {
      try {
        vantrel::testing::SharedContextReady = TContextOpenGLWindowsClass::Instance().Valid();
      } catch (const Exception&) {
        vantrel::testing::SharedContextReady = false;
      }
    }
  }
  const int LResult = RUN_ALL_TESTS();
  TUnits::FinalizeAll();
  return LResult;
}

// SDL's X11 video keeps a D-Bus connection, and fontconfig its caches of the text the
// overlays draw, to the end of the process: not the engine's memory. Read by the leak
// checker of sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
