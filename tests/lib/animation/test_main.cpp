// The animation tests run with the units of the folders below the animations started once
// (class registrations of the platform, the scene, the materials, the model formats and
// the animation classes).
#include <gtest/gtest.h>

#include "lib/animation/animation_units.h"
#include "lib/context/context_units.h"
#include "lib/formats/formats_units.h"
#include "lib/materials/materials_units.h"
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
    RegisterLibAnimationUnits();
    TUnits::InitializeAll();
  }
  const int LResult = RUN_ALL_TESTS();
  TUnits::FinalizeAll();
  return LResult;
}
