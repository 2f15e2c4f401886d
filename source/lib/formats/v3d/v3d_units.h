// Start-up of the ".v3d" folder: its writer and reader register with the exporter and
// loader registries of the formats folder.
#pragma once

namespace vantrel {

void RegisterLibFormatsV3DUnits();

}  // namespace vantrel
