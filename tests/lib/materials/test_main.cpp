// The material tests run with the units of the folders up to the materials started once
// (class registrations, the OpenGL context and texture classes as the platform's
// defaults) and share the one GL context of the process; the builders read its vendor,
// renderer, version and extensions.
#include <gtest/gtest.h>

#include "lib/context/context_gles_windows.h"
#include "lib/context/context_units.h"
#include "lib/materials/materials_test_support.h"
#include "lib/materials/materials_units.h"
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
