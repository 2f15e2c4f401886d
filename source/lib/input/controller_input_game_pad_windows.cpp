/*
 * Connects the game-pad manager to the input controller. DoInitializeDevice creates the manager
 * and routes each of its events to a method here, and DoPoll refreshes it; those methods turn
 * buttons, triggers, sticks and connections into buffer messages and DispatchGamePadMessage calls.
 * FTriggerHeld and FTriggerSeen follow each trigger across refreshes, so a trigger that stops
 * being reported gets one released message. A disconnect releases the leaving pad's buttons,
 * centres the sticks when no pad is left, and releases the connection code and any held triggers.
 * Each event method returns early unless the buffer, the controller and the manager exist.
 */
#include "lib/input/controller_input_game_pad_windows.h"

#include <algorithm>
#include <cmath>

#include "platform/fmx/record_types.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// The manager's buttons in table order, with the game-pad button each stands for.
constexpr std::pair<uint16_t, TVantrelGamePadButton> CButtons[] = {
    {XINPUT_GAMEPAD_DPAD_UP, TVantrelGamePadButton::DPadUp},
    {XINPUT_GAMEPAD_DPAD_DOWN, TVantrelGamePadButton::DPadDown},
    {XINPUT_GAMEPAD_DPAD_LEFT, TVantrelGamePadButton::DPadLeft},
    {XINPUT_GAMEPAD_DPAD_RIGHT, TVantrelGamePadButton::DPadRight},
    {XINPUT_GAMEPAD_START, TVantrelGamePadButton::StartButton},
    {XINPUT_GAMEPAD_BACK, TVantrelGamePadButton::BackButton},
    {XINPUT_GAMEPAD_LEFT_THUMB, TVantrelGamePadButton::LeftThumbStick},
    {XINPUT_GAMEPAD_RIGHT_THUMB, TVantrelGamePadButton::RightThumbStick},
    {XINPUT_GAMEPAD_LEFT_SHOULDER, TVantrelGamePadButton::LeftShoulder},
    {XINPUT_GAMEPAD_RIGHT_SHOULDER, TVantrelGamePadButton::RightShoulder},
    {XINPUT_GAMEPAD_A, TVantrelGamePadButton::ButtonA},
    {XINPUT_GAMEPAD_B, TVantrelGamePadButton::ButtonB},
    {XINPUT_GAMEPAD_X, TVantrelGamePadButton::ButtonX},
    {XINPUT_GAMEPAD_Y, TVantrelGamePadButton::ButtonY},
};

// Indexed like FTriggerHeld and FTriggerSeen: 0 is the left trigger and 1 the right, as DoTrigger
// computes its index.
constexpr int64_t CTriggerCodes[2] = {input_code::GamePadLeftTrigger, input_code::GamePadRightTrigger};

}  // namespace

TClass TVantrelWindowsGamePadHandler::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelWindowsGamePadHandler>(
                                  "TVantrelWindowsGamePadHandler", "Vantrel.Controller.Input.GamePad.Windows",
                                  TVantrelCustomGamePadHandler::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelWindowsGamePadHandler::TVantrelWindowsGamePadHandler(TVantrelInputController* ACtrl)
    : TVantrelCustomGamePadHandler(ACtrl) {}

// The thread is stopped in the destructor body, before FManager and the other members are
// destroyed, since the manager's callbacks capture this.
TVantrelWindowsGamePadHandler::~TVantrelWindowsGamePadHandler() { TerminateAndWait(); }

// The callbacks are set before Initialize so events raised from then on reach this handler; each
// lambda captures this, so the manager has to be released, here by DoFinalizeDevice, before the
// handler goes.
void TVantrelWindowsGamePadHandler::DoInitializeDevice() {
  FManager = std::make_unique<TXInputManager>();
  FManager->OnConnect = [this](TObject* S, uint32_t U) { DoConnect(S, U); };
  FManager->OnDisconnect = [this](TObject* S, uint32_t U) { DoDisconnect(S, U); };
  FManager->OnButtonsDown = [this](TObject*, uint32_t, uint16_t B) { DoButtons(B, TVantrelInputMode::Activated); };
  FManager->OnButtonsUp = [this](TObject*, uint32_t, uint16_t B) { DoButtons(B, TVantrelInputMode::Deactivated); };
  FManager->OnTrigger = [this](TObject* S, uint32_t U, TXInputTrigger T, uint8_t V) { DoTrigger(S, U, T, V); };
  FManager->OnThumbStick = [this](TObject* S, uint32_t U, TXInputThumb T, double X, double Y) {
    DoThumbStick(S, U, T, X, Y);
  };
  FManager->OnBatteryWarning = [this](TObject* S, uint32_t U, uint8_t L) { DoBatteryWarning(S, U, L); };
  FManager->OnStateChange = [](TObject*, uint32_t, TXInputState&) {};
  FManager->Initialize();
}

// Returns at once without a manager, so a second call, or one made without DoInitializeDevice,
// does nothing.
void TVantrelWindowsGamePadHandler::DoFinalizeDevice() {
  if (!FManager) return;
  FManager->Uninitialize();
  FManager.reset();
}

// False until the manager exists and has initialized; otherwise each of the XUSER_MAX_COUNT slots
// is asked in turn.
bool TVantrelWindowsGamePadHandler::AnyConnected() const {
  if (!FManager || !FManager->Initialized()) return false;
  for (uint8_t I = 0; I < XUSER_MAX_COUNT; ++I)
    if (FManager->GetConnected(I)) return true;
  return false;
}

bool TVantrelWindowsGamePadHandler::NeedsPolling() const { return AnyConnected(); }

// With Sensitivity 3 the interval is 300; a sensitivity below 1 counts as 1, giving 100; without
// an initialized manager it is INFINITE, so idle polls stop.
uint32_t TVantrelWindowsGamePadHandler::IdlePollInterval() const {
  // The time the refreshes up to the next scan would take.
  return FManager && FManager->Initialized() ? static_cast<uint32_t>(std::max(Sensitivity(), 1)) * 100 : INFINITE;
}

// A manager that never initialized still gets one pass through Refresh and the trigger check on
// the first such poll; every later poll returns here at once.
void TVantrelWindowsGamePadHandler::DoPoll() {
  if (!Enabled() || Terminated() || !FManager) return;
  if (!FManager->Initialized()) {
    if (FReportedUninitialized) return;
    FReportedUninitialized = true;
  }
  // Cleared before Refresh so that DoTrigger, raised during the refresh, marks only the triggers
  // reported this time.
  FTriggerSeen[0] = FTriggerSeen[1] = false;
  // Idle polls come at scan time: this refresh is the scan.
  if (FManager->Initialized() && !AnyConnected()) FManager->FDeviceScanCount = 1;
  FManager->Refresh();
  // The manager reports a trigger at every refresh while it is beyond its threshold.
  for (int I = 0; I < 2; ++I) {
    // Example: the left trigger was held last refresh (FTriggerHeld[0] true) and is not reported
    // now (FTriggerSeen[0] false), so one Deactivated GamePadLeftTrigger message is stored; the
    // next poll finds it not held and stores nothing.
    if (FTriggerHeld[I] && !FTriggerSeen[I]) ReleaseTrigger(CTriggerCodes[I]);
    FTriggerHeld[I] = FTriggerSeen[I];
  }
}

bool TVantrelWindowsGamePadHandler::Ready() const { return Buffer() && Controller() && FManager; }

// Unlike the other event methods, the release is only stored and signalled through Changed;
// nothing is dispatched to the controller.
void TVantrelWindowsGamePadHandler::ReleaseTrigger(int64_t ACode) {
  TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), TVantrelInputMode::Deactivated);
  LMessage.Time = TThread::GetTickCount();
  LMessage.Code = ACode;
  Buffer()->Add(LMessage);
  Changed(TVantrelInputMode::Deactivated);
}

void TVantrelWindowsGamePadHandler::DoConnect(TObject*, uint32_t AUserIndex) {
  if (!Ready()) return;
  TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), TVantrelInputMode::Activated);
  LMessage.Time = TThread::GetTickCount();
  LMessage.Code = input_code::GamePadConnected;
  Buffer()->Add(LMessage);
  Changed(TVantrelInputMode::Activated);
  // The slot number goes to the controller as the last argument, where button events pass the
  // manager's LatestCheck.
  Controller()->DispatchGamePadMessage(input_code::GamePadConnected, {}, TVantrelInputMode::Activated, TPointF(0, 0),
                                       AUserIndex);
}

void TVantrelWindowsGamePadHandler::DoDisconnect(TObject*, uint32_t AUserIndex) {
  if (!Ready()) return;
  // The buttons it still held are let go, as if released before it went: release hot keys
  // and the idle reactions run once, and nothing stays held until it comes back. Codes
  // carry no slot, so a button another controller holds stays held.
  uint16_t LOthers = 0;
  bool LOthersConnected = false;
  for (uint8_t I = 0; I < XUSER_MAX_COUNT; ++I)
    if (I != AUserIndex && FManager->GetConnected(I)) {
      LOthersConnected = true;
      LOthers |= FManager->GetState(I).Gamepad.Buttons;
    }
  // Example: the leaving pad held A and B and another pad holds A, so LHeld keeps only B and only
  // B is released. The mask comes from the state the manager still reports for the leaving slot.
  const auto LHeld = static_cast<uint16_t>(FManager->GetState(static_cast<uint8_t>(AUserIndex)).Gamepad.Buttons & ~LOthers);
  // DoButtons runs only when a table button is among the bits, since with none it would store
  // nothing and still dispatch the code -1.
  if (std::any_of(std::begin(CButtons), std::end(CButtons), [LHeld](const auto& B) { return (LHeld & B.first) != 0; }))
    DoButtons(LHeld, TVantrelInputMode::Deactivated);
  // A stick pushed when it went is let go the same way: its last position would otherwise
  // stay in the buffer, and no centred report would ever stop a walk. The controllers still
  // there report their own sticks at every refresh.
  if (!LOthersConnected) {
    constexpr std::pair<TXInputThumb, int64_t> CSticks[] = {{xithumbLeft, input_code::GamePadLeftThumb},
                                                            {xithumbRight, input_code::GamePadRightThumb}};
    for (const auto& [LThumb, LCode] : CSticks) {
      TVantrelInputMessage LStick;
      // A stick with no buffered message, or whose data is not a point, is skipped.
      if (!Buffer()->Get(LCode, LStick) || !LStick.Data.IsType<TPointF>()) continue;
      const TPointF LPosition = LStick.Data.AsType<TPointF>();
      // Going through DoThumbStick with 0, 0 stores the centred position and dispatches it, just
      // as a real centring would.
      if (LPosition.X != 0 || LPosition.Y != 0) DoThumbStick(nullptr, AUserIndex, LThumb, 0, 0);
    }
  }
  const uint64_t LNow = TThread::GetTickCount();
  TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), TVantrelInputMode::Deactivated);
  LMessage.Time = LNow;
  LMessage.Code = input_code::GamePadDisconnected;
  // Only the disconnect message carries the slot in Flags; the releases below reset it to 0.
  LMessage.Flags = AUserIndex;
  Buffer()->Add(LMessage);
  // The connection and the triggers of the controller that went away are released too.
  LMessage.Flags = 0;
  LMessage.Code = input_code::GamePadConnected;
  // The connection is released only when the buffer holds its code, so a pad whose connect was
  // never stored leaves no release behind.
  if (Buffer()->Contains(LMessage.Code)) Buffer()->Add(LMessage);
  for (int I = 0; I < 2; ++I) {
    LMessage.Code = CTriggerCodes[I];
    if (FTriggerHeld[I]) Buffer()->Add(LMessage);
    // Both flags are cleared so the next poll sends no second release for these triggers.
    FTriggerHeld[I] = FTriggerSeen[I] = false;
  }
  Changed(TVantrelInputMode::Deactivated);
  Controller()->DispatchGamePadMessage(input_code::GamePadDisconnected, {}, TVantrelInputMode::Deactivated,
                                       TPointF(0, 0), AUserIndex);
}

// One message is stored per table button set in AButtons, all in the same mode, but only the last
// matched code is dispatched; with no table bit set nothing is stored and the dispatch carries -1.
void TVantrelWindowsGamePadHandler::DoButtons(uint16_t AButtons, TVantrelInputMode AMode) {
  if (!Ready()) return;
  int64_t LLast = -1;
  for (const auto& [LBit, LButton] : CButtons) {
    if (!(AButtons & LBit)) continue;
    TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), AMode);
    LMessage.Time = TThread::GetTickCount();
    LMessage.Code = LLast = GamePadButtonToCode(LButton);
    Buffer()->Add(LMessage);
  }
  Changed(AMode);
  Controller()->DispatchGamePadMessage(LLast, {}, AMode, TPointF(0, 0), FManager->LatestCheck());
}

void TVantrelWindowsGamePadHandler::DoTrigger(TObject*, uint32_t, TXInputTrigger ATrigger, uint8_t AValue) {
  if (!Ready()) return;
  // Any trigger other than xitLeft counts as the right one.
  const int LIndex = ATrigger == xitLeft ? 0 : 1;
  // Marking the trigger as reported in this refresh is what keeps DoPoll from releasing it.
  FTriggerSeen[LIndex] = true;
  TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), TVantrelInputMode::Activated);
  LMessage.Time = TThread::GetTickCount();
  LMessage.Code = CTriggerCodes[LIndex];
  // The trigger's value goes into WParam and into both coordinates of the dispatched point.
  LMessage.WParam = AValue;
  Buffer()->Add(LMessage);
  Changed(TVantrelInputMode::Activated);
  Controller()->DispatchGamePadMessage(LMessage.Code, {}, TVantrelInputMode::Activated, TPointF(AValue, AValue),
                                       LMessage.Time);
}

void TVantrelWindowsGamePadHandler::DoThumbStick(TObject*, uint32_t, TXInputThumb AThumbStick, double X, double Y) {
  if (!Ready()) return;
  const TPointF LPosition(static_cast<float>(X), static_cast<float>(Y));
  TVantrelInputMessage LMessage = TVantrelInputMessage::Create(Kind(), TVantrelInputMode::Activated);
  LMessage.Time = TThread::GetTickCount();
  LMessage.Code = AThumbStick == xithumbLeft ? input_code::GamePadLeftThumb : input_code::GamePadRightThumb;
  LMessage.Persistent = true;
  // The position is kept as TPointF data, which DoDisconnect reads back to decide whether a stick
  // needs centring.
  LMessage.Data = TValue::From(LPosition);
  Buffer()->Add(LMessage);
  Changed(TVantrelInputMode::Activated);
  Controller()->DispatchGamePadMessage(LMessage.Code, {}, TVantrelInputMode::Activated, LPosition, LMessage.Time);
}

// The slot and battery level are ignored; only a debug log line is written.
void TVantrelWindowsGamePadHandler::DoBatteryWarning(TObject*, uint32_t, uint8_t) {
  Log.d("gamepad controller battery warning");
}

void InitializeGamePadWindows() {
  TVantrelInputController::RegisterHandlerClass(InputHandlerClass<TVantrelWindowsGamePadHandler>());
}

void FinalizeGamePadWindows() {
  TVantrelInputController::UnregisterHandlerClass(InputHandlerClass<TVantrelWindowsGamePadHandler>());
}

}  // namespace vantrel
