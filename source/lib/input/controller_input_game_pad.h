// The game pads' device handler: game-pad codes are 2^21 + n.
#pragma once

#include "lib/input/controller_input.h"

namespace vantrel {

class TVantrelCustomGamePadHandler : public TVantrelInputHandler {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  explicit TVantrelCustomGamePadHandler(TVantrelInputController* ACtrl);
  static TVantrelInputDeviceType GetDeviceKind() { return TVantrelInputDeviceType::GamePad; }
};

}  // namespace vantrel
