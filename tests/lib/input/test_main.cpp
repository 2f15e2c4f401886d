// The input tests run with the engine's platform, controller and input units started, so
// the input controller finds the keyboard, mouse and game-pad handler classes.
#include <gtest/gtest.h>

#include "lib/input/input_units.h"
#include "lib/render/render_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/units.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  RegisterPlatformFmxUnits();
  RegisterLibRenderUnits();
  RegisterLibInputUnits();
  TUnits::InitializeAll();
  const int LResult = RUN_ALL_TESTS();
  TUnits::FinalizeAll();
  return LResult;
}

// SDL's X11 video keeps a D-Bus connection (and what hangs off it) to the end of the
// process: not the engine's memory. Read by the leak checker of sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
