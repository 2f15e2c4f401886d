// The folder's units in start-up order.
#include "lib/formats/formats_units.h"

#include "lib/formats/imaging.h"
#include "lib/formats/imaging_dds.h"
#include "lib/formats/imaging_tga.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibFormatsUnits() {
  TUnits::RegisterUnit("Vantrel.Imaging", &InitializeImaging, &FinalizeImaging);
  TUnits::RegisterUnit("Vantrel.Imaging.DDS", &InitializeImagingDDS, &FinalizeImagingDDS);
  TUnits::RegisterUnit("Vantrel.Imaging.TGA", &InitializeImagingTGA, &FinalizeImagingTGA);
}

}  // namespace vantrel
