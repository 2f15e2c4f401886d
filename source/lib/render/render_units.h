// The render folder's start-up list.
#pragma once

namespace vantrel {

// Adds the folder's units to TUnits; the program then runs TUnits::InitializeAll().
void RegisterLibRenderUnits();

}  // namespace vantrel
