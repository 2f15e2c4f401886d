// The COLLADA tests run with the engine's units started once: the importer's
// enumeration aliases, the texture assets and the loader registry are in place. The
// shared GL context is made when the machine has a display for it (the character's
// renders need it; they are skipped without).
#include <gtest/gtest.h>

#include "lib/context/context_gles_test_support.h"
#include "lib/context/context_gles_windows.h"
#include "lib/engine/engine.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"

namespace vantrel::testing {
std::vector<std::string> SharedContextStartupLog;
bool SharedContextReady = false;
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  {
    TLogCapture LQuiet;
    StartEngine();
    if (TEGLContext::DisplayAvailable()) {
      try {
        vantrel::testing::SharedContextReady = TContextOpenGLWindowsClass::Instance().Valid();
      } catch (const Exception&) {
        vantrel::testing::SharedContextReady = false;
      }
    }
    vantrel::testing::SharedContextStartupLog = LQuiet.Lines();
  }
  const int LResult = RUN_ALL_TESTS();
  StopEngine();
  return LResult;
}
