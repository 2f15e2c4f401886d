#include "lib/input/controller_input_keyboard.h"

namespace vantrel {

TClass TVantrelCustomKeyboardHandler::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelCustomKeyboardHandler>(
                                  "TVantrelCustomKeyboardHandler", "Vantrel.Controller.Input.Keyboard",
                                  TVantrelInputHandler::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelCustomKeyboardHandler::TVantrelCustomKeyboardHandler(TVantrelInputController* ACtrl)
    : TVantrelInputHandler(ACtrl) {
  FKind = TVantrelInputDeviceType::Keyboard;
}

}  // namespace vantrel
