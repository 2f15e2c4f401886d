// Start-up of the platform's component layer: its units' Initialize/Finalize pairs in
// dependency order (value records by name, timers, image lists, labels and check boxes, forms).
#pragma once

namespace vantrel {

// Adds the folder's units to TUnits; the program then runs TUnits::InitializeAll().
void RegisterPlatformFmxUnits();

}  // namespace vantrel
