// Start-up and shut-down of the whole engine: every folder's units in the engine's
// order (platform, utilities, context, formats, ...), each initialised once and
// finalised in reverse order. Programs and test mains call these once.
#pragma once

namespace vantrel {

// Registers every folder's units with TUnits and initialises them.
void StartEngine();

// Finalises what StartEngine initialised, in reverse order.
void StopEngine();

}  // namespace vantrel
