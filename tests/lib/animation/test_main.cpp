// The animation tests run with the units of the folders below the animations started once
// (class registrations of the platform, the scene, the materials, the model formats and
// the animation classes).
#include <gtest/gtest.h>

#include "lib/animation/test_model.h"
#include "platform/rtl/log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  {
    vantrel::TLogCapture LQuiet;
    vantrel::testing::StartAnimationUnits();
  }
  const int LResult = RUN_ALL_TESTS();
  vantrel::TUnits::FinalizeAll();
  return LResult;
}
