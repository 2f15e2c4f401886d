// The main() of a test program whose tests share the process's one GL context: the units
// the program needs are started once (quietly), the OpenGL context class is tried, and
// SharedContextReady says whether the drawing tests can run.
#pragma once

#include <gtest/gtest.h>

#include "lib/context/context_gles_test_support.h"
#include "lib/context/context_gles_windows.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"

namespace vantrel::testing {

// ARegisterUnits adds the program's units to TUnits (in start-up order).
inline int RunWithSharedContext(int argc, char** argv, void (*ARegisterUnits)()) {
  ::testing::InitGoogleTest(&argc, argv);
  {
    TLogCapture LQuiet;
    ARegisterUnits();
    TUnits::InitializeAll();
    if (TEGLContext::DisplayAvailable()) {
      try {
        SharedContextReady = TContextOpenGLWindowsClass::Instance().Valid();
      } catch (const Exception&) {
        SharedContextReady = false;
      }
    }
  }
  const int LResult = RUN_ALL_TESTS();
  TUnits::FinalizeAll();
  return LResult;
}

}  // namespace vantrel::testing
