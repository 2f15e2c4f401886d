// Start-up of the COLLADA folder: the importer's units' Initialize/Finalize pairs in
// dependency order.
#pragma once

namespace vantrel {

// Adds the folder's units to TUnits; the program then runs TUnits::InitializeAll().
void RegisterLibFormatsColladaUnits();

}  // namespace vantrel
