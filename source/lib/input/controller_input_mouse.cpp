#include "lib/input/controller_input_mouse.h"

namespace vantrel {

TClass TVantrelCustomMouseHandler::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelCustomMouseHandler>("TVantrelCustomMouseHandler", "Vantrel.Controller.Input.Mouse",
                                                TVantrelInputHandler::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelCustomMouseHandler::TVantrelCustomMouseHandler(TVantrelInputController* ACtrl) : TVantrelInputHandler(ACtrl) {
  FKind = TVantrelInputDeviceType::Mouse;
}

}  // namespace vantrel
