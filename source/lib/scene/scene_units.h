// The scene folder's units in start-up order.
#pragma once

namespace vantrel {

void RegisterLibSceneUnits();

}  // namespace vantrel
