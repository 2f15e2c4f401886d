// The folder's units in start-up order.
#include "lib/formats/collada/collada_units.h"

#include "lib/formats/collada/dae_loader.h"
#include "lib/formats/collada/dae_model.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibFormatsColladaUnits() {
  // The model unit comes first, so its enumeration aliases exist before the loader that creates
  // TDAEModel definitions is registered under ".dae".
  TUnits::RegisterUnit("Vantrel.DAE.Model", &InitializeDAEModel, &FinalizeDAEModel);
  TUnits::RegisterUnit("Vantrel.DAE.Loader", &InitializeDAELoader, &FinalizeDAELoader);
}

}  // namespace vantrel
