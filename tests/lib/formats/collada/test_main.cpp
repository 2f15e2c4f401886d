// The COLLADA tests run with the engine's units started once: the importer's
// enumeration aliases, the texture assets and the loader registry are in place.
#include <gtest/gtest.h>

#include "lib/engine/engine.h"
#include "platform/rtl/log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  {
    vantrel::TLogCapture LQuiet;
    vantrel::StartEngine();
  }
  const int LResult = RUN_ALL_TESTS();
  vantrel::StopEngine();
  return LResult;
}
