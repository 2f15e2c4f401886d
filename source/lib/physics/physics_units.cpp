// The folder's units in start-up order.
#include "lib/physics/physics_units.h"

#include "lib/physics/physics.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibPhysicsUnits() {
  // The physics system is created by name when a form is read.
  TUnits::RegisterUnit("Vantrel.Physics", &InitializePhysics, &FinalizePhysics);
}

}  // namespace vantrel
