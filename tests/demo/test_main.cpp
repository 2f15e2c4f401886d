// The demo's tests run with the whole engine started once, as the program starts it, plus
// the demo's own form unit, and share the process's one GL context.
#include "lib/context/shared_context_main.h"
#include "lib/engine/engine.h"
#include "unit1.h"

namespace vantrel::testing {
std::vector<std::string> SharedContextStartupLog;
bool SharedContextReady = false;
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  return vantrel::testing::RunWithSharedContext(argc, argv, [] {
    using namespace vantrel;
    StartEngine();
    TUnits::RegisterUnit("Unit1", &InitializeUnit1, &FinalizeUnit1);
  });
}
