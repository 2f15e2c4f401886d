// Start-up of the physics folder: its units' Initialize/Finalize pairs in dependency order.
#pragma once

namespace vantrel {

// Adds the folder's units to TUnits; the program then runs TUnits::InitializeAll().
void RegisterLibPhysicsUnits();

}  // namespace vantrel
