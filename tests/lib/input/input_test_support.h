// Helpers of the input tests: a controller without device threads whose buffers the
// tests fill by hand, and a main-thread wait that keeps the queued calls running.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "lib/input/controller_input.h"
#include "support/test_support.h"

namespace vantrel::testing {

// A device handler that reads no device: its buffer is what the test puts there.
class TBufferHandler : public TVantrelInputHandler {
 public:
  TBufferHandler(TVantrelInputController* ACtrl, TVantrelInputDeviceType AKind) : TVantrelInputHandler(ACtrl) {
    FKind = AKind;
  }
  ~TBufferHandler() override { TerminateAndWait(); }

 protected:
  void DoInitializeDevice() override {}
  void DoFinalizeDevice() override {}
  void DoPoll() override {}
};

// Takes the handler classes out of the registry while it lives, so that controllers
// made meanwhile start no device thread.
class TNoHandlerClasses {
 public:
  TNoHandlerClasses() : FClasses(TVantrelInputController::HandlerClasses()) {
    for (TVantrelInputHandlerClass C : FClasses) TVantrelInputController::UnregisterHandlerClass(C);
  }
  ~TNoHandlerClasses() {
    for (TVantrelInputHandlerClass C : FClasses) TVantrelInputController::RegisterHandlerClass(C);
  }

 private:
  std::vector<TVantrelInputHandlerClass> FClasses;
};

// Runs the main thread's queued calls until APredicate holds.
inline bool WaitUntil(const std::function<bool()>& APredicate) { return ServeUntil(APredicate); }

// Runs the main thread's queued calls for AMs milliseconds.
inline void Drain(int AMs) { ServeFor(AMs / 1000.0); }

}  // namespace vantrel::testing
