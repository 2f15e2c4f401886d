// The folder's units in start-up order.
#include "lib/animation/animation_units.h"

#include "lib/animation/animation.h"
#include "lib/animation/armature.h"
#include "lib/animation/joint.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibAnimationUnits() {
  // The animation classes register themselves for form streaming.
  TUnits::RegisterUnit("Vantrel.Animation", &InitializeAnimation, &FinalizeAnimation);
  TUnits::RegisterUnit("Vantrel.Joint", &InitializeJoint, &FinalizeJoint);
  TUnits::RegisterUnit("Vantrel.Armature", &InitializeArmature, &FinalizeArmature);
}

}  // namespace vantrel
