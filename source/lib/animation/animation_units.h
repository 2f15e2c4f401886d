// The animation folder's units in start-up order.
#pragma once

namespace vantrel {

void RegisterLibAnimationUnits();

}  // namespace vantrel
