// The mouse handler on the platform's low-level mouse hook. Each mouse event is handled
// as the hook delivers it: the controller gets the event, the buffer the code's new
// state (the cursor position as the one persistent message), and the hot-key thread a
// wake-up.
#pragma once

#include <memory>

#include "lib/input/controller_input_mouse.h"
#include "platform/window/hooks.h"

namespace vantrel {

class TVantrelWindowsMouseHandler : public TVantrelCustomMouseHandler {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  explicit TVantrelWindowsMouseHandler(TVantrelInputController* ACtrl);
  ~TVantrelWindowsMouseHandler() override;

  void SetEnabled(bool AValue) override;
  // One pending position for all mouse handlers of the process; the next poll of any of
  // them moves the cursor there and empties its buffer.
  void SetCursorPos(TPoint& APoint) override;

 protected:
  void DoInitializeDevice() override;
  void DoFinalizeDevice() override;
  void DoPoll() override;
  bool NeedsPolling() const override;

 private:
  void HookCallback(THook* AHook, THookMessage& AHookMsg);
  void ProcessEvent(const THookMessage& AHookMsg, const TMSLLHookStruct& AEvent);
  void Pump();

  std::unique_ptr<TLowLevelMouseHook> FMouseHook;  // lives on the handler thread
};

// Registers the handler class with the input controller's registry, and unregisters it.
void InitializeMouseWindows();
void FinalizeMouseWindows();

}  // namespace vantrel
