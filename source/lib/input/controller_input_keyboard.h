// The keyboard's device handler: codes are virtual-key codes.
#pragma once

#include "lib/input/controller_input.h"

namespace vantrel {

class TVantrelCustomKeyboardHandler : public TVantrelInputHandler {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  explicit TVantrelCustomKeyboardHandler(TVantrelInputController* ACtrl);
  static TVantrelInputDeviceType GetDeviceKind() { return TVantrelInputDeviceType::Keyboard; }
};

}  // namespace vantrel
