/*
 * Registers the abstract game-pad handler under the input handler's class info, and sets the
 * device kind of each handler built from it to GamePad, which GetDeviceKind also reports without
 * an instance.
 */
#include "lib/input/controller_input_game_pad.h"

namespace vantrel {

TClass TVantrelCustomGamePadHandler::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelCustomGamePadHandler>("TVantrelCustomGamePadHandler",
                                                                         "Vantrel.Controller.Input.GamePad",
                                                                         TVantrelInputHandler::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelCustomGamePadHandler::TVantrelCustomGamePadHandler(TVantrelInputController* ACtrl)
    : TVantrelInputHandler(ACtrl) {
  FKind = TVantrelInputDeviceType::GamePad;
}

}  // namespace vantrel
