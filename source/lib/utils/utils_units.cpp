// The folder's units in start-up order.
#include "lib/utils/utils_units.h"

#include "lib/utils/dialogs.h"
#include "lib/utils/zip.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibUtilsUnits() {
  TUnits::RegisterUnit("Vantrel.Utils.Zip", &InitializeZip, &FinalizeZip);
  TUnits::RegisterUnit("Vantrel.Utils.Dialogs", &InitializeDialogs, &FinalizeDialogs);
}

}  // namespace vantrel
