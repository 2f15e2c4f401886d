#include "lib/render/render_units.h"

#include "lib/render/controller.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibRenderUnits() {
  TUnits::RegisterUnit("Vantrel.Controller", &InitializeController, &FinalizeController);
}

}  // namespace vantrel
