#include "lib/render/render_units.h"

#include "lib/render/controller.h"
#include "lib/render/filter_custom.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibRenderUnits() {
  TUnits::RegisterUnit("Vantrel.Controller", &InitializeController, &FinalizeController);
  TUnits::RegisterUnit("Vantrel.Filter.Custom", &InitializeFilterCustom, &FinalizeFilterCustom);
}

}  // namespace vantrel
