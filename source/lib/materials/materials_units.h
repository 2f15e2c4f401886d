// The materials folder's units in start-up order.
#pragma once

namespace vantrel {

void RegisterLibMaterialsUnits();

}  // namespace vantrel
