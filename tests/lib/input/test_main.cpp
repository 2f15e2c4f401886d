// The input tests run with the engine's units up to the input folder started: the input
// controller finds the keyboard, mouse and game-pad handler classes, and the character
// tests find the model, animation and physics classes.
#include <gtest/gtest.h>

#include "lib/animation/animation_units.h"
#include "lib/context/context_units.h"
#include "lib/formats/formats_units.h"
#include "lib/formats/v3d/v3d_units.h"
#include "lib/input/input_units.h"
#include "lib/materials/materials_units.h"
#include "lib/physics/physics_units.h"
#include "lib/render/render_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"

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
    RegisterLibFormatsUnits();
    RegisterLibFormatsV3DUnits();
    RegisterLibPhysicsUnits();
    RegisterLibAnimationUnits();
    RegisterLibInputUnits();
    TUnits::InitializeAll();
  }
  const int LResult = RUN_ALL_TESTS();
  TUnits::FinalizeAll();
  return LResult;
}

// SDL's X11 video keeps a D-Bus connection (and what hangs off it) to the end of the
// process: not the engine's memory. Read by the leak checker of sanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
