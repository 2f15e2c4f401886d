// The physics system tests run with the units below the physics started once (class
// registrations for form streaming, the OpenGL context class as the platform's default)
// and share the one GL context of the process for the debug-drawing pictures.
#include "lib/context/context_units.h"
#include "lib/context/shared_context_main.h"
#include "lib/physics/physics_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"

namespace vantrel::testing {
std::vector<std::string> SharedContextStartupLog;
bool SharedContextReady = false;
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  return vantrel::testing::RunWithSharedContext(argc, argv, [] {
    using namespace vantrel;
    RegisterPlatformFmxUnits();
    RegisterLibUtilsUnits();
    RegisterLibContextUnits();
    RegisterLibSceneUnits();
    RegisterLibPhysicsUnits();
  });
}
