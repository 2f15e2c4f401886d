// The mouse's device handler: mouse codes are 2^20 + n.
#pragma once

#include "lib/input/controller_input.h"

namespace vantrel {

class TVantrelCustomMouseHandler : public TVantrelInputHandler {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  explicit TVantrelCustomMouseHandler(TVantrelInputController* ACtrl);
  static TVantrelInputDeviceType GetDeviceKind() { return TVantrelInputDeviceType::Mouse; }
  // Moves the cursor (client pixels), on the handler thread at its next poll.
  virtual void SetCursorPos(TPoint& APoint) = 0;
};

}  // namespace vantrel
