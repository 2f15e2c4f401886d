// The device handler thread common to keyboard, mouse and game pads.
#include <algorithm>

#include "lib/input/controller_input.h"

namespace vantrel {

TClass TVantrelInputHandler::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelInputHandler>("TVantrelInputHandler", "Vantrel.Controller.Input", TObject::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelInputHandler::TVantrelInputHandler(TVantrelInputController* ACtrl)
    : FController(ACtrl), FBuffer(std::make_unique<TVantrelInputMessageBuffer>()) {}

TVantrelInputHandler::~TVantrelInputHandler() {
  // The loop uses this object's members: it must be over before they go.
  TerminateAndWait();
}

void TVantrelInputHandler::SetEnabled(bool AValue) {
  {
    TMonitorLock LLock(this);
    FEnabled.store(AValue, std::memory_order_release);
  }
  if (TVantrelInputController* LController = Controller(); LController && LController->IsDesigning()) return;
  // The first enabling starts the thread; afterwards this pauses and resumes it at the
  // top of its loop, where it holds no lock.
  SetSuspended(!AValue);
  Wake();
}

void TVantrelInputHandler::SetSensitivity(int32_t AValue) {
  {
    TMonitorLock LLock(this);
    FSensitivity.store(AValue, std::memory_order_release);
  }
  Wake();
}

void TVantrelInputHandler::NotifyController(TVantrelInputMode AMode) {
  if (TVantrelInputController* LController = Controller(); LController && LController->Enabled())
    LController->NotifyMessage(AMode);
}

void TVantrelInputHandler::LetGo() {
  ClearEnabledFlag();
  FController.store(nullptr, std::memory_order_release);
  Terminate();
}

void TVantrelInputHandler::Execute() {
  FMeasure.Restart();
  DoInitializeDevice();
  try {
    while (!Terminated()) {
      CheckSuspended();
      if (Terminated()) break;
      TVantrelInputController* const LController = Controller();
      if (!LController) {
        SleepUnlessTerminated(static_cast<uint32_t>(std::max(Sensitivity(), 1)));
        continue;
      }
      if (LController->IsShuttingDown()) break;
      // Sleep instead of spinning: until input arrives, unless the device must be read
      // at the interval anyway; then until the interval since the last poll has passed,
      // so that events within one interval still reach one poll together.
      const bool LInput = FWake.WaitFor(0) == wrSignaled;
      if (!LInput && !NeedsPolling()) {
        const uint32_t LIdle = IdlePollInterval();
        const int64_t LSincePoll = FMeasure.ElapsedMilliseconds();
        if (LIdle == INFINITE || LSincePoll < int64_t(LIdle)) {
          FWake.WaitFor(LIdle == INFINITE ? INFINITE : static_cast<uint32_t>(LIdle - LSincePoll));
          continue;
        }
      }
      const int64_t LLeft = int64_t(Sensitivity()) - FMeasure.ElapsedMilliseconds();
      if (LLeft > 0) {
        SleepUnlessTerminated(static_cast<uint32_t>(LLeft));
        continue;
      }
      FMeasure.Restart();
      FWake.ResetEvent();
      DoPoll();
    }
  } catch (...) {
    DoFinalizeDevice();
    throw;
  }
  DoFinalizeDevice();
}

}  // namespace vantrel
