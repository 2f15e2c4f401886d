#include "lib/input/controller_input_keyboard_windows.h"

#include <vector>

#include "platform/fmx/forms.h"

namespace vantrel {

TClass TVantrelWindowsKeyboardHandler::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelWindowsKeyboardHandler>(
                                  "TVantrelWindowsKeyboardHandler", "Vantrel.Controller.Input.Keyboard.Windows",
                                  TVantrelCustomKeyboardHandler::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelWindowsKeyboardHandler::TVantrelWindowsKeyboardHandler(TVantrelInputController* ACtrl)
    : TVantrelCustomKeyboardHandler(ACtrl) {}

TVantrelWindowsKeyboardHandler::~TVantrelWindowsKeyboardHandler() { TerminateAndWait(); }

void TVantrelWindowsKeyboardHandler::SetEnabled(bool AValue) {
  {
    // Nobody services a hook of a paused thread: it goes before the pause.
    TMonitorLock LLock(this);
    if (FKeyboardHook && !AValue && FKeyboardHook->Active()) FKeyboardHook->SetActive(false);
  }
  TVantrelCustomKeyboardHandler::SetEnabled(AValue);
}

void TVantrelWindowsKeyboardHandler::DoInitializeDevice() {
  auto LHook = std::make_unique<TLowLevelKeyboardHook>();
  LHook->OnPreExecute = [this](THook* AHook, THookMessage& AHookMsg) { HookCallback(AHook, AHookMsg); };
  LHook->OnEventQueued = [this] { Wake(); };
  TMonitorLock LLock(this);
  FKeyboardHook = std::move(LHook);
  FKeyboardHook->SetActive(Enabled());
}

void TVantrelWindowsKeyboardHandler::DoFinalizeDevice() {
  TMonitorLock LLock(this);
  FKeyboardHook.reset();
}

bool TVantrelWindowsKeyboardHandler::NeedsPolling() const {
  // Held keys are reported at every poll.
  return FKeyCache.Count() > 0 || (FKeyboardHook && FKeyboardHook->Active() != Enabled());
}

void TVantrelWindowsKeyboardHandler::DoPoll() {
  if (FKeyboardHook->Active() != Enabled()) FKeyboardHook->SetActive(Enabled());
  Pump();
  if (Enabled()) ProcessKeyCache();
}

void TVantrelWindowsKeyboardHandler::Pump() {
  while (Enabled() && !Terminated() && FKeyboardHook->PeekMessage()) {
    try {
      FKeyboardHook->DispatchMessage();
    } catch (...) {
      Application().HandleException(std::current_exception());
    }
  }
}

void TVantrelWindowsKeyboardHandler::HookCallback(THook* /*AHook*/, THookMessage& AHookMsg) {
  AHookMsg.Result = 0;  // the key always reaches the system
  if (!Enabled() || Terminated()) return;
  TCachedKey LKey;
  LKey.IsKeyDown = AHookMsg.Msg == WM_KEYDOWN || AHookMsg.Msg == WM_SYSKEYDOWN;
  LKey.HookMessage = AHookMsg;
  LKey.HookStruct = FKeyboardHook->HookStruct();
  const uint32_t LCode = LKey.HookStruct.vkCode;
  // A tap whose press and release reach one pump (a busy machine, or a main thread that
  // delivers both in one frame) must not be lost: the state still waiting goes out before
  // the new one takes its place.
  if (TCachedKey* LPending = FKeyCache.Find(LCode); LPending && LPending->IsKeyDown != LKey.IsKeyDown && !LPending->Reported)
    if (ReportKey(LCode, *LPending)) FKeyCache.Remove(LCode);
  FKeyCache.AddOrSetValue(LCode, LKey);
}

bool TVantrelWindowsKeyboardHandler::ReportKey(uint32_t AKey, TCachedKey& ACached) {
  TVantrelInputController* LController = Controller();
  const auto LCode = static_cast<int32_t>(AKey);
  const TVantrelInputMode LMode = ACached.IsKeyDown ? TVantrelInputMode::Activated : TVantrelInputMode::Deactivated;
  TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), LMode);
  LMessage.Time = ACached.HookStruct.time;
  LMessage.Code = LCode;
  LMessage.Flags = ACached.HookStruct.vkCode;
  LMessage.WParam = ACached.HookMessage.WParam;
  LMessage.LParam = ACached.HookMessage.LParam;
  ACached.Reported = true;
  if (ACached.IsKeyDown) {
    if (LController) LController->DispatchKeyMessage(LMode, LCode);
    Buffer()->Add(LMessage);
    NotifyController(LMode);
    return false;
  }
  // The state first, so the hot-key thread sees the release before the key-up event.
  Buffer()->Add(LMessage);
  NotifyController(LMode);
  if (LController) LController->DispatchKeyMessage(LMode, LCode);
  return true;
}

void TVantrelWindowsKeyboardHandler::ProcessKeyCache() {
  std::vector<uint32_t> LReleased;
  for (auto& LPair : FKeyCache)
    if (ReportKey(LPair.Key, LPair.Value)) LReleased.push_back(LPair.Key);
  for (uint32_t LKey : LReleased) FKeyCache.Remove(LKey);
}

void InitializeKeyboardWindows() {
  TVantrelInputController::RegisterHandlerClass(InputHandlerClass<TVantrelWindowsKeyboardHandler>());
}

void FinalizeKeyboardWindows() {
  TVantrelInputController::UnregisterHandlerClass(InputHandlerClass<TVantrelWindowsKeyboardHandler>());
}

}  // namespace vantrel
