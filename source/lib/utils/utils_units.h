// Start-up of the engine's utility units: their Initialize/Finalize pairs in
// dependency order (ZIP compression handlers so far).
#pragma once

namespace vantrel {

// Adds the folder's units to TUnits; the program then runs TUnits::InitializeAll().
void RegisterLibUtilsUnits();

}  // namespace vantrel
