// The folder's units in start-up order.
#include "lib/formats/formats_units.h"

#include "lib/formats/assets_manager.h"
#include "lib/formats/dialogs.h"
#include "lib/formats/exporter.h"
#include "lib/formats/imaging.h"
#include "lib/formats/imaging_dds.h"
#include "lib/formats/imaging_tga.h"
#include "lib/formats/loader.h"
#include "lib/formats/model.h"
#include "platform/rtl/units.h"

namespace vantrel {

// The units are registered in start-up order: the imaging core first, then its DDS and TGA
// formats, then the dialogs, the exporter, the loader, the assets manager and the model units,
// each registered with its initialize and finalize functions.
void RegisterLibFormatsUnits() {
  TUnits::RegisterUnit("Vantrel.Imaging", &InitializeImaging, &FinalizeImaging);
  TUnits::RegisterUnit("Vantrel.Imaging.DDS", &InitializeImagingDDS, &FinalizeImagingDDS);
  TUnits::RegisterUnit("Vantrel.Imaging.TGA", &InitializeImagingTGA, &FinalizeImagingTGA);
  TUnits::RegisterUnit("Vantrel.Utils.Dialogs", &InitializeDialogs, &FinalizeDialogs);
  TUnits::RegisterUnit("Vantrel.Exporter", &InitializeExporter, &FinalizeExporter);
  TUnits::RegisterUnit("Vantrel.Loader", &InitializeLoader, &FinalizeLoader);
  TUnits::RegisterUnit("Vantrel.AssetsManager", &InitializeAssetsManager, &FinalizeAssetsManager);
  TUnits::RegisterUnit("Vantrel.Model", &InitializeModel, &FinalizeModel);
}

}  // namespace vantrel
