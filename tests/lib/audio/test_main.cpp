// The audio tests run with the platform, scene and audio units started, so that forms
// holding audio managers, their controllers and scene controls can be read.
#include <gtest/gtest.h>

#include "lib/audio/audio_units.h"
#include "lib/scene/scene_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/units.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  RegisterPlatformFmxUnits();
  RegisterLibSceneUnits();
  RegisterLibAudioUnits();
  TUnits::InitializeAll();
  const int LResult = RUN_ALL_TESTS();
  TUnits::FinalizeAll();
  return LResult;
}
