// The demo's tests run with the whole engine started once, as the program starts it, plus
// the demo's own form unit; without a usable GL context the tests that draw are skipped.
#include <gtest/gtest.h>

#include "demo_test_support.h"
#include "lib/context/context_gles_windows.h"
#include "lib/engine/engine.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"
#include "unit1.h"

namespace vantrel::testing {
bool SharedContextReady = false;
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  {
    TLogCapture LQuiet;
    StartEngine();
    TUnits::RegisterUnit("Unit1", &InitializeUnit1, &FinalizeUnit1);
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
  StopEngine();
  return LResult;
}

// SDL's X11 video keeps a D-Bus connection, and fontconfig its caches of the text the
// labels draw, to the end of the process: not the engine's memory. Read by the leak
// checker of sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
