// The folder's units in start-up order.
#include "lib/scene/scene_units.h"

#include "lib/scene/controls.h"
#include "lib/scene/group.h"
#include "lib/scene/mesh.h"
#include "lib/scene/transform.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibSceneUnits() {
  // The scene components register their classes for form streaming.
  TUnits::RegisterUnit("Vantrel.Controls", &InitializeControls, &FinalizeControls);
  TUnits::RegisterUnit("Vantrel.Transform", &InitializeTransform, &FinalizeTransform);
  TUnits::RegisterUnit("Vantrel.Mesh", &InitializeMesh, &FinalizeMesh);
  TUnits::RegisterUnit("Vantrel.Group", &InitializeGroup, &FinalizeGroup);
}

}  // namespace vantrel
