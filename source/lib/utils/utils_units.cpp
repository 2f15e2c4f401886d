// The folder's units in start-up order.
#include "lib/utils/utils_units.h"

#include "lib/utils/zip.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibUtilsUnits() { TUnits::RegisterUnit("Vantrel.Utils.Zip", &InitializeZip, &FinalizeZip); }

}  // namespace vantrel
