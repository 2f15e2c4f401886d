#include "lib/input/controller_input_mouse_windows.h"

#include <mutex>

#include "platform/fmx/forms.h"
#include "platform/fmx/record_types.h"

namespace vantrel {

namespace {

// The cursor position asked for, once for all mouse handlers of the process.
struct TPendingCursor {
  std::mutex Lock;
  TPoint Point;
  bool Pending = false;
};

TPendingCursor& PendingCursor() {
  static TPendingCursor LPending;
  return LPending;
}

TVantrelMouseStates HeldStates(const THeldMouseButtons& AHeld) {
  TVantrelMouseStates LStates;
  if (AHeld.Left) LStates.Include(TVantrelMouseState::LButtonDown);
  if (AHeld.Right) LStates.Include(TVantrelMouseState::RButtonDown);
  if (AHeld.Middle) LStates.Include(TVantrelMouseState::MButtonDown);
  if (AHeld.X1) LStates.Include(TVantrelMouseState::X1ButtonDown);
  if (AHeld.X2) LStates.Include(TVantrelMouseState::X2ButtonDown);
  return LStates;
}

}  // namespace

TClass TVantrelWindowsMouseHandler::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelWindowsMouseHandler>("TVantrelWindowsMouseHandler",
                                                                        "Vantrel.Controller.Input.Mouse.Windows",
                                                                        TVantrelCustomMouseHandler::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelWindowsMouseHandler::TVantrelWindowsMouseHandler(TVantrelInputController* ACtrl)
    : TVantrelCustomMouseHandler(ACtrl) {}

TVantrelWindowsMouseHandler::~TVantrelWindowsMouseHandler() { TerminateAndWait(); }

void TVantrelWindowsMouseHandler::SetEnabled(bool AValue) {
  {
    TMonitorLock LLock(this);
    if (FMouseHook && !AValue && FMouseHook->Active()) FMouseHook->SetActive(false);
  }
  TVantrelCustomMouseHandler::SetEnabled(AValue);
}

void TVantrelWindowsMouseHandler::SetCursorPos(TPoint& APoint) {
  TPendingCursor& LPending = PendingCursor();
  {
    std::lock_guard LLock(LPending.Lock);
    LPending.Point = APoint;
    LPending.Pending = true;
  }
  Wake();
}

void TVantrelWindowsMouseHandler::DoInitializeDevice() {
  auto LHook = std::make_unique<TLowLevelMouseHook>();
  LHook->OnPreExecute = [this](THook* AHook, THookMessage& AHookMsg) { HookCallback(AHook, AHookMsg); };
  LHook->OnPostExecute = [](THook*, THookMessage&) {};
  LHook->OnEventQueued = [this] { Wake(); };
  TMonitorLock LLock(this);
  FMouseHook = std::move(LHook);
  FMouseHook->SetActive(Enabled());
}

void TVantrelWindowsMouseHandler::DoFinalizeDevice() {
  TMonitorLock LLock(this);
  FMouseHook.reset();
}

bool TVantrelWindowsMouseHandler::NeedsPolling() const {
  TPendingCursor& LPending = PendingCursor();
  std::lock_guard LLock(LPending.Lock);
  return LPending.Pending || (FMouseHook && FMouseHook->Active() != Enabled());
}

void TVantrelWindowsMouseHandler::DoPoll() {
  if (FMouseHook->Active() != Enabled()) FMouseHook->SetActive(Enabled());
  Pump();
}

void TVantrelWindowsMouseHandler::Pump() {
  TPendingCursor& LPending = PendingCursor();
  TPoint LPoint;
  bool LMove = false;
  {
    std::lock_guard LLock(LPending.Lock);
    std::swap(LMove, LPending.Pending);
    LPoint = LPending.Point;
  }
  if (LMove) {
    SetSystemCursorPos(LPoint);
    Buffer()->Clear();
  }
  while (Enabled() && !Terminated() && FMouseHook->PeekMessage()) {
    try {
      FMouseHook->DispatchMessage();
    } catch (...) {
      Application().HandleException(std::current_exception());
    }
  }
}

void TVantrelWindowsMouseHandler::HookCallback(THook* /*AHook*/, THookMessage& AHookMsg) {
  if (Enabled() && !Terminated()) ProcessEvent(AHookMsg, FMouseHook->HookStruct());
  AHookMsg.Result = 0;  // the event always reaches the system
}

void TVantrelWindowsMouseHandler::ProcessEvent(const THookMessage& AHookMsg, const TMSLLHookStruct& AEvent) {
  using S = TVantrelMouseState;
  namespace C = input_code;
  TVantrelInputController* LController = Controller();
  TVantrelInputMessageBuffer* LBuffer = Buffer();
  const TVantrelMouseStates LHeld = HeldStates(FMouseHook->HeldButtons());
  const auto LFlags = static_cast<int32_t>(AEvent.flags);
  const bool LFirstExtra = (AEvent.mouseData >> 16) == XBUTTON1;

  auto Dispatch = [&](S AState, int32_t AFlags) {
    if (LController) LController->DispatchMouseMessage(AState, LHeld, TPointF(AEvent.pt), AFlags);
  };
  auto Message = [&](int64_t ACode, TVantrelInputMode AMode) {
    TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), AMode);
    LMessage.Time = AEvent.time;
    LMessage.Code = ACode;
    LMessage.Flags = AEvent.flags;
    LMessage.WParam = AHookMsg.WParam;
    LMessage.LParam = AHookMsg.LParam;
    LMessage.Data = TValue::From(AEvent.pt);
    return LMessage;
  };
  auto Store = [&](int64_t ACode, TVantrelInputMode AMode) { LBuffer->Add(Message(ACode, AMode)); };
  auto Press = [&](S AState, int64_t ACode) {
    Dispatch(AState, LFlags);
    Store(ACode, TVantrelInputMode::Activated);
    NotifyController(TVantrelInputMode::Activated);
  };
  // A release deactivates the codes of the button that the buffer holds (press and
  // double click), ends a pending wheel turn, wakes the hot-key thread, then reports.
  auto Release = [&](std::initializer_list<int64_t> ACodes, S AState) {
    for (int64_t LCode : ACodes)
      if (LBuffer->Contains(LCode)) Store(LCode, TVantrelInputMode::Deactivated);
    LBuffer->Remove(C::MouseWheel);
    NotifyController(TVantrelInputMode::Deactivated);
    Dispatch(AState, LFlags);
  };

  switch (AHookMsg.Msg) {
    case WM_MOUSEMOVE: {
      Dispatch(S::MouseMove, LFlags);
      LBuffer->Remove(C::MousePosition);
      TVantrelInputMessage LPosition = Message(C::MousePosition, TVantrelInputMode::Activated);
      LPosition.Persistent = true;
      LBuffer->Add(LPosition);
      LBuffer->Remove(C::MouseWheel);
      NotifyController(TVantrelInputMode::Activated);
      break;
    }
    case WM_LBUTTONDOWN:
      Press(S::LButtonDown, C::MouseLButton);
      break;
    case WM_LBUTTONUP:
      Release({C::MouseLButton, C::MouseLButtonDblClick}, S::LButtonUp);
      break;
    case WM_LBUTTONDBLCLK:
      Press(S::LButtonDblClick, C::MouseLButtonDblClick);
      break;
    case WM_RBUTTONDOWN:
      Press(S::RButtonDown, C::MouseRButton);
      break;
    case WM_RBUTTONUP:
      Release({C::MouseRButton, C::MouseRButtonDblClick}, S::RButtonUp);
      break;
    case WM_RBUTTONDBLCLK:
      Press(S::RButtonDblClick, C::MouseRButtonDblClick);
      break;
    case WM_MBUTTONDOWN:
      Press(S::MButtonDown, C::MouseMButton);
      break;
    case WM_MBUTTONUP:
      Release({C::MouseMButton, C::MouseMButtonDblClick}, S::MButtonUp);
      break;
    case WM_MBUTTONDBLCLK:
      Press(S::MButtonDblClick, C::MouseMButtonDblClick);
      break;
    case WM_MOUSEWHEEL: {
      const int32_t LDelta = static_cast<int16_t>(AEvent.mouseData >> 16);
      Dispatch(S::MouseWheel, LDelta);
      TVantrelInputMessage LWheel = Message(C::MouseWheel, TVantrelInputMode::Activated);
      LWheel.Data = TValue::From(LDelta);
      LBuffer->Add(LWheel);
      NotifyController(TVantrelInputMode::Activated);
      break;
    }
    case WM_XBUTTONDOWN:
      if (LFirstExtra)
        Press(S::X1ButtonDown, C::MouseX1Button);
      else
        Press(S::X2ButtonDown, C::MouseX2Button);
      break;
    case WM_XBUTTONUP:
      // Either extra button releases the codes of both.
      Release({C::MouseX1Button, C::MouseX1ButtonDblClick, C::MouseX2Button, C::MouseX2ButtonDblClick},
              LFirstExtra ? S::X1ButtonUp : S::X2ButtonUp);
      break;
    case WM_XBUTTONDBLCLK:
      if (LFirstExtra)
        Press(S::X1ButtonDblClick, C::MouseX1ButtonDblClick);
      else
        Press(S::X2ButtonDblClick, C::MouseX2ButtonDblClick);
      break;
    default:
      LBuffer->Remove(C::MouseWheel);
      break;
  }
}

void InitializeMouseWindows() {
  TVantrelInputController::RegisterHandlerClass(InputHandlerClass<TVantrelWindowsMouseHandler>());
}

void FinalizeMouseWindows() {
  TVantrelInputController::UnregisterHandlerClass(InputHandlerClass<TVantrelWindowsMouseHandler>());
}

}  // namespace vantrel
