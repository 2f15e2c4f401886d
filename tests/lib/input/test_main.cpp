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
