// The folder's units in start-up order.
#include "lib/formats/v3d/v3d_units.h"

#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/formats/v3d/v3d_loader.h"
#include "platform/rtl/units.h"

namespace vantrel {

// Registers the exporter unit, then the loader unit, each by its dotted name with its start-up and
// shut-down routines.
void RegisterLibFormatsV3DUnits() {
  TUnits::RegisterUnit("Vantrel.V3D.Exporter", &InitializeV3DExporter, &FinalizeV3DExporter);
  TUnits::RegisterUnit("Vantrel.V3D.Loader", &InitializeV3DLoader, &FinalizeV3DLoader);
}

}  // namespace vantrel
