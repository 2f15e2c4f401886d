// The keyboard handler on the platform's low-level keyboard hook. The hook callback only
// records the last event of each key; every poll then reports each held key again (a
// key-down event, an Activated message, a wake-up of the hot-key thread) and each
// released key once (a Deactivated message, a wake-up, then the key-up event).
#pragma once

#include <memory>

#include "lib/input/controller_input_keyboard.h"
#include "platform/rtl/containers.h"
#include "platform/window/hooks.h"

namespace vantrel {

// The last hook event of a key seen since it was last released and processed.
struct TCachedKey {
  bool IsKeyDown = false;
  bool Reported = false;  // a held key's press has gone out at least once
  THookMessage HookMessage;
  TKBDLLHookStruct HookStruct;
};

class TVantrelWindowsKeyboardHandler : public TVantrelCustomKeyboardHandler {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  explicit TVantrelWindowsKeyboardHandler(TVantrelInputController* ACtrl);
  ~TVantrelWindowsKeyboardHandler() override;

  // Switching off removes the hook at once; switching on installs it at the next poll,
  // on the handler thread.
  void SetEnabled(bool AValue) override;

 protected:
  void DoInitializeDevice() override;
  void DoFinalizeDevice() override;
  void DoPoll() override;
  bool NeedsPolling() const override;

 private:
  void HookCallback(THook* AHook, THookMessage& AHookMsg);
  void Pump();
  void ProcessKeyCache();
  // Reports one key's state; true when that was its release (the entry can go).
  bool ReportKey(uint32_t AKey, TCachedKey& ACached);

  std::unique_ptr<TLowLevelKeyboardHook> FKeyboardHook;  // lives on the handler thread
  TDictionary<uint32_t, TCachedKey> FKeyCache;            // handler thread only
};

// Registers the handler class with the input controller's registry, and unregisters it.
void InitializeKeyboardWindows();
void FinalizeKeyboardWindows();

}  // namespace vantrel
