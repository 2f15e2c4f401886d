// The material tests share the one GL context of the process: the engine's context class
// is registered once here and the shared context made before the tests run; the builders
// read its vendor, renderer, version and extensions.
#include <gtest/gtest.h>

#include "lib/context/context_gles_windows.h"
#include "lib/materials/materials_test_support.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"

namespace vantrel::testing {
bool SharedContextReady = false;
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  {
    TLogCapture LQuiet;
    RegisterContextOpenGLWindows();
    if (TEGLContext::DisplayAvailable()) {
      try {
        vantrel::testing::SharedContextReady = TContextOpenGLWindowsClass::Instance().Valid();
      } catch (const Exception&) {
        vantrel::testing::SharedContextReady = false;
      }
    }
  }
  const int LResult = RUN_ALL_TESTS();
  UnregisterContextOpenGLWindows();
  return LResult;
}
