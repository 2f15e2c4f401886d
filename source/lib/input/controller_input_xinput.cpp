/*
 * Polls up to XUSER_MAX_COUNT game-pad slots through wrappers around entry points of a dynamically
 * loaded game-pad library, and turns successive snapshots into callbacks. Initialize loads the
 * library, binds the wrappers, scans for controllers and reads their first states. Each later
 * Refresh rescans every hundredth call, reads every connected slot's state, and fires button,
 * trigger and stick events. Per-slot arrays hold connection, capabilities, last state, battery
 * data, dead zones and trigger thresholds. Queries read the stored state rather than the device,
 * and all of them throw until Initialize has succeeded.
 */
#include "lib/input/controller_input_xinput.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

// Refresh counts FDeviceScanCount down from this value, and each scan resets it, so a scan happens
// on every 100th Refresh.
constexpr int CScanInterval = 100;
// Dead zones are in raw axis units, out of a full scale of 32768, and are compared against the
// absolute raw axis in ThumbFromState.
constexpr uint16_t CLeftThumbDeadzone = 7849;
constexpr uint16_t CRightThumbDeadzone = 8689;
// A trigger counts as pressed only when its 0..255 value is strictly above this threshold.
constexpr uint8_t CTriggerThreshold = 30;

// The buttons the manager reports, in table order (no bit stands for the mode button).
constexpr uint16_t CButtonBits[] = {XINPUT_GAMEPAD_DPAD_UP,       XINPUT_GAMEPAD_DPAD_DOWN,
                                    XINPUT_GAMEPAD_DPAD_LEFT,     XINPUT_GAMEPAD_DPAD_RIGHT,
                                    XINPUT_GAMEPAD_START,         XINPUT_GAMEPAD_BACK,
                                    XINPUT_GAMEPAD_LEFT_THUMB,    XINPUT_GAMEPAD_RIGHT_THUMB,
                                    XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER,
                                    XINPUT_GAMEPAD_A,             XINPUT_GAMEPAD_B,
                                    XINPUT_GAMEPAD_X,             XINPUT_GAMEPAD_Y};

// Keeps only the bits listed in CButtonBits, so any other bit in the button word never reaches a
// button event.
uint16_t TableMask(uint16_t AButtons) {
  uint16_t LMask = 0;
  for (uint16_t LBit : CButtonBits)
    if (AButtons & LBit) LMask |= LBit;
  return LMask;
}

bool IsLowBattery(uint8_t ALevel) { return ALevel == BATTERY_LEVEL_EMPTY || ALevel == BATTERY_LEVEL_LOW; }

constexpr const char* CClassName = "TXInputManager";

}  // namespace

// Any nonzero input gives a direction, however small; callers pass values already zeroed by the
// dead zone, so rest means exactly (0, 0).
TXInputDirection DirectionFromThumb(double X, double Y) {
  if (X == 0 && Y == 0) return xidNone;
  constexpr double Pi = std::numbers::pi;
  double LAngle = std::atan2(Y, X);
  // Shifting negative angles into [0, 2pi) lets the sectors count counterclockwise from the
  // positive X axis.
  if (LAngle < 0) LAngle += 2 * Pi;
  // Sector k covers [(2k-1)pi/8, (2k+1)pi/8): 0 right, 1 up-right, ... 7 down-right.
  const int LSector = static_cast<int>(std::floor((LAngle + Pi / 8) / (Pi / 4))) % 8;
  // Example: (0, -1) gives atan2 = -pi/2, shifted to 3pi/2; (3pi/2 + pi/8) / (pi/4) = 6.5, which
  // floors to 6, giving xidRight + 6 = xidDown. An angle of 15pi/8 gives 8, which % 8 wraps back
  // to xidRight.
  return static_cast<TXInputDirection>(xidRight + LSector);
}

// Slots hold their default dead zones and threshold even before Initialize, so the setters can
// override them beforehand.
TXInputManager::TXInputManager() { ResetSlots(); }

TXInputManager::~TXInputManager() {
  if (FInitialized) Uninitialize();
}

// Clearing FConnected makes the next scan treat every present controller as new and fire OnConnect
// for it.
void TXInputManager::ResetSlots() {
  for (uint32_t I = 0; I < XUSER_MAX_COUNT; ++I) {
    FConnected[I] = false;
    FLeftThumbDeadzone[I] = CLeftThumbDeadzone;
    FRightThumbDeadzone[I] = CRightThumbDeadzone;
    FTriggerThreshold[I] = CTriggerThreshold;
    FCapabilities[I] = {};
    FState[I] = {};
    FBattery[I] = false;
    FBatteryState[I] = 0;
  }
}

bool TXInputManager::Initialize() {
  // A second Initialize without an Uninitialize in between does nothing and reports false.
  if (FInitialized) return false;
  FXInputHandle = LoadGamePadLibrary("XInput1_4.dll");
  if (!FXInputHandle) FXInputHandle = LoadGamePadLibrary("XInput1_3.dll");
  if (!FXInputHandle) return false;
  try {
    IGamePadLibrary* L = FXInputHandle.get();
    // Each wrapper is bound only after its entry point is confirmed. The first missing one throws,
    // which is logged, and Initialize returns false with FInitialized still unset.
    auto Require = [L](const char* AName) {
      if (!L->HasEntryPoint(AName)) throw Exception(Format("\"%s\" procedure not found", AName));
    };
    Require("XInputGetState");
    // The lambdas keep only the raw library pointer; it stays valid because FXInputHandle owns the
    // library until Uninitialize drops the wrappers first.
    FXIGetState = [L](uint32_t U, TXInputState* S) { return L->GetState(U, S); };
    Require("XInputSetState");
    FXISetState = [L](uint32_t U, TXInputVibration* V) { return L->SetState(U, V); };
    Require("XInputGetCapabilities");
    FXIGetCapabilities = [L](uint32_t U, uint32_t F, TXInputCapabilities* C) { return L->GetCapabilities(U, F, C); };
    Require("XInputGetBatteryInformation");
    FXIGetBatteryInformation = [L](uint32_t U, uint8_t T, TXInputBatteryInformation* B) {
      return L->GetBatteryInformation(U, T, B);
    };
    Require("XInputGetKeystroke");
    FXIGetKeystroke = [L](uint32_t U, uint32_t R, TXInputKeystroke* K) { return L->GetKeystroke(U, R, K); };
    Require("XInputEnable");
    FXIEnable = [L](bool E) { L->Enable(E); };

    LowLevelEnable(true);
    ResetSlots();
    // This scan already fires OnConnect and battery warnings for controllers present at start-up,
    // so handlers must be assigned before Initialize to see them.
    DoCheckConnections();
    DoCheckStates();
    FInitialized = true;
    return true;
  } catch (const std::exception& E) {
    Log.d("failed to initialize XInput gamepad controller: %s", std::string(E.what()));
    return false;
  }
}

void TXInputManager::Uninitialize() {
  if (!FInitialized) return;
  // The wrappers are cleared before the library handle is released, so no lambda outlives the
  // pointer it captured. Slot arrays are left as they were.
  LowLevelEnable(false);
  FXIGetState = nullptr;
  FXISetState = nullptr;
  FXIGetCapabilities = nullptr;
  FXIGetBatteryInformation = nullptr;
  FXIGetKeystroke = nullptr;
  FXIEnable = nullptr;
  FXInputHandle.reset();
  FInitialized = false;
}

// A missing entry point answers as if no controller were there, rather than failing.
uint32_t TXInputManager::LowLevelGetState(uint32_t AUserIndex, TXInputState& AState) {
  return FXIGetState ? FXIGetState(AUserIndex, &AState) : ERROR_DEVICE_NOT_CONNECTED;
}

uint32_t TXInputManager::LowLevelSetState(uint32_t AUserIndex, TXInputVibration& AVibration) {
  return FXISetState ? FXISetState(AUserIndex, &AVibration) : ERROR_DEVICE_NOT_CONNECTED;
}

uint32_t TXInputManager::LowLevelGetCapabilities(uint32_t AUserIndex, uint32_t AFlags,
                                                 TXInputCapabilities& ACapabilities) {
  return FXIGetCapabilities ? FXIGetCapabilities(AUserIndex, AFlags, &ACapabilities) : ERROR_DEVICE_NOT_CONNECTED;
}

void TXInputManager::LowLevelEnable(bool AEnable) {
  if (FXIEnable) FXIEnable(AEnable);
}

uint32_t TXInputManager::LowLevelGetBatteryInformation(uint32_t AUserIndex, uint8_t ADevType,
                                                       TXInputBatteryInformation& ABatteryInformation) {
  return FXIGetBatteryInformation ? FXIGetBatteryInformation(AUserIndex, ADevType, &ABatteryInformation)
                                  : ERROR_DEVICE_NOT_CONNECTED;
}

uint32_t TXInputManager::LowLevelGetKeystroke(uint32_t AUserIndex, uint32_t AReserved, TXInputKeystroke& AKeystroke) {
  return FXIGetKeystroke ? FXIGetKeystroke(AUserIndex, AReserved, &AKeystroke) : ERROR_DEVICE_NOT_CONNECTED;
}

void TXInputManager::CheckInitialized(const char* AMethod) const {
  if (!FInitialized) throw Exception(Format("XInput manager not initialized in %s.%s", CClassName, AMethod));
}

// Every per-slot query goes through this check, so an uninitialized manager throws even for a
// valid index.
void TXInputManager::CheckSlot(uint8_t AIndex, const char* AMethod) const {
  CheckInitialized(AMethod);
  if (AIndex >= XUSER_MAX_COUNT)
    throw Exception(Format("XInput Manager: controller index out of bounds in %s.%s (%d)", CClassName, AMethod,
                           int(AIndex)));
}

void TXInputManager::Refresh() {
  try {
    CheckInitialized("Refresh");
    // The pre-decrement means the count reaches zero on the 100th call after the last scan, which
    // then rescans and resets it.
    if (--FDeviceScanCount < 1) DoCheckConnections();
    DoCheckStates();
    // Triggers and sticks are read from the state just stored by DoCheckStates, and only for slots
    // still connected after it.
    for (uint8_t I = 0; I < XUSER_MAX_COUNT; ++I) {
      if (!FConnected[I]) continue;
      DoCheckTriggerPressed(I, xitLeft);
      DoCheckTriggerPressed(I, xitRight);
      DoCheckThumbSticks(I);
    }
  } catch (const std::exception& E) {
    Log.d("TXInputManager.Refresh: %s", std::string(E.what()));
  }
}

void TXInputManager::DoCheckConnections() {
  FDeviceScanCount = CScanInterval;
  for (uint8_t I = 0; I < XUSER_MAX_COUNT; ++I) {
    if (!FConnected[I]) {
      TXInputCapabilities LCapabilities;
      // A slot whose capabilities query fails stays unconnected and is probed again at the next
      // scan.
      if (LowLevelGetCapabilities(I, XINPUT_FLAG_GAMEPAD, LCapabilities) != ERROR_SUCCESS) continue;
      FCapabilities[I] = LCapabilities;
      // OnConnect runs before FConnected is set, so a handler calling GetConnected on this slot
      // still sees false.
      if (OnConnect) OnConnect(this, I);
      FConnected[I] = true;
      FState[I].PacketNumber = 0;
      TXInputBatteryInformation LBattery;
      if (LowLevelGetBatteryInformation(I, BATTERY_DEVTYPE_GAMEPAD, LBattery) != ERROR_SUCCESS) {
        FBattery[I] = false;
        continue;
      }
      // Only alkaline or NiMH battery types set FBattery, and only such slots get their level
      // rechecked at later scans.
      FBattery[I] = LBattery.BatteryType == BATTERY_TYPE_ALKALINE || LBattery.BatteryType == BATTERY_TYPE_NIMH;
      FBatteryState[I] = LBattery.BatteryLevel;
      if (IsLowBattery(LBattery.BatteryLevel) && OnBatteryWarning) OnBatteryWarning(this, I, LBattery.BatteryLevel);
    } else if (FBattery[I]) {
      TXInputBatteryInformation LBattery;
      const uint32_t LResult = LowLevelGetBatteryInformation(I, BATTERY_DEVTYPE_GAMEPAD, LBattery);
      // Rechecking the battery also serves as a disconnect probe for battery-powered slots; other
      // slots are found gone by DoCheckStates.
      if (DoCheckDisconnect(I, LResult)) continue;
      // Warns only when a low level is strictly below the stored one, so repeated scans at the
      // same low level stay silent.
      if (IsLowBattery(LBattery.BatteryLevel) && LBattery.BatteryLevel < FBatteryState[I] && OnBatteryWarning)
        OnBatteryWarning(this, I, LBattery.BatteryLevel);
      FBatteryState[I] = LBattery.BatteryLevel;
    }
  }
}

bool TXInputManager::DoCheckDisconnect(uint8_t AIndex, uint32_t AResult) {
  // Only the not-connected result marks a slot as gone; any other failure code returns false and
  // the caller carries on.
  if (AResult != ERROR_DEVICE_NOT_CONNECTED) return false;
  FConnected[AIndex] = false;
  // The handlers may still read what the controller held when it went.
  if (OnDisconnect) OnDisconnect(this, AIndex);
  // It holds nothing now: a reconnection compares its first state with an idle one, and
  // does not report again what was released here.
  FState[AIndex] = {};
  return true;
}

void TXInputManager::DoCheckStates() {
  // Stamped on every call, even when no controller is connected.
  FLatestCheck = TThread::GetTickCount();
  for (uint8_t I = 0; I < XUSER_MAX_COUNT; ++I) {
    if (!FConnected[I]) continue;
    TXInputState LState;
    if (DoCheckDisconnect(I, LowLevelGetState(I, LState))) continue;
    // An unchanged packet number means no input changed, so no event fires for that slot.
    if (LState.PacketNumber == FState[I].PacketNumber) continue;
    const uint16_t LOld = FState[I].Gamepad.Buttons;
    const uint16_t LNew = LState.Gamepad.Buttons;
    // Every held table button is reported on each changed packet, not just newly pressed ones.
    // Moving a stick while holding A fires OnButtonsDown with A again.
    const uint16_t LHeld = TableMask(LNew);
    // Buttons released since the last stored state: old A|B and new B gives A. The same mask goes
    // to both OnButtonsUp and OnButtonsPressed.
    const uint16_t LReleased = LOld != LNew ? TableMask(static_cast<uint16_t>(LOld & ~LNew)) : 0;
    // With the flag unset, the state is stored first, so handlers calling GetState or
    // IsButtonPressed already see the new input. With it set, they see the previous state and get
    // the new one only through the argument.
    if (!FFireEventsBeforeStoringState) FState[I] = LState;
    if (OnStateChange) OnStateChange(this, I, LState);
    if (LHeld && OnButtonsDown) OnButtonsDown(this, I, LHeld);
    if (LReleased) {
      if (OnButtonsUp) OnButtonsUp(this, I, LReleased);
      if (OnButtonsPressed) OnButtonsPressed(this, I, LReleased);
    }
    if (FFireEventsBeforeStoringState) FState[I] = LState;
  }
}

void TXInputManager::DoCheckTriggerPressed(uint8_t AIndex, TXInputTrigger ATrigger) {
  CheckSlot(AIndex, "DoCheckTriggerPressed");
  if (!FConnected[AIndex]) return;
  const uint8_t LValue = GetTriggerValue(AIndex, ATrigger);
  // This fires on every Refresh while the trigger stays above the threshold, not only when it
  // changes.
  if (LValue > FTriggerThreshold[AIndex] && OnTrigger) OnTrigger(this, AIndex, ATrigger, LValue);
}

// Both stick events fire on every Refresh for each connected slot, including (0, 0) at rest. X and
// Y are reused between the two reads.
void TXInputManager::DoCheckThumbSticks(uint8_t AIndex) {
  CheckSlot(AIndex, "DoCheckThumbSticks");
  double X = 0, Y = 0;
  LeftThumb(AIndex, X, Y, true);
  if (OnThumbStick) OnThumbStick(this, AIndex, xithumbLeft, X, Y);
  RightThumb(AIndex, X, Y, true);
  if (OnThumbStick) OnThumbStick(this, AIndex, xithumbRight, X, Y);
}

// Each accessor throws for an uninitialized manager or an index of XUSER_MAX_COUNT or more; a new
// setter value applies from the next read.
bool TXInputManager::GetConnected(uint8_t AIndex) const { return Slot(FConnected, AIndex, "GetConnected"); }

TXInputCapabilities TXInputManager::GetCapabilities(uint8_t AIndex) const { return Slot(FCapabilities, AIndex, "GetCapabilities"); }

TXInputState TXInputManager::GetState(uint8_t AIndex) const { return Slot(FState, AIndex, "GetState"); }

bool TXInputManager::GetBattery(uint8_t AIndex) const { return Slot(FBattery, AIndex, "GetBattery"); }

uint8_t TXInputManager::GetBatteryState(uint8_t AIndex) const { return Slot(FBatteryState, AIndex, "GetBatteryState"); }

uint16_t TXInputManager::GetGamepadLeftThumbDeadzone(uint8_t AIndex) const { return Slot(FLeftThumbDeadzone, AIndex, "GetGamepadLeftThumbDeadzone"); }

void TXInputManager::SetGamepadLeftThumbDeadzone(uint8_t AIndex, uint16_t AValue) {
  Slot(FLeftThumbDeadzone, AIndex, "SetGamepadLeftThumbDeadzone") = AValue;
}

uint16_t TXInputManager::GetGamepadRightThumbDeadzone(uint8_t AIndex) const { return Slot(FRightThumbDeadzone, AIndex, "GetGamepadRightThumbDeadzone"); }

void TXInputManager::SetGamepadRightThumbDeadzone(uint8_t AIndex, uint16_t AValue) {
  Slot(FRightThumbDeadzone, AIndex, "SetGamepadRightThumbDeadzone") = AValue;
}

uint8_t TXInputManager::GetGamepadTriggerThreshold(uint8_t AIndex) const { return Slot(FTriggerThreshold, AIndex, "GetGamepadTriggerThreshold"); }

void TXInputManager::SetGamepadTriggerThreshold(uint8_t AIndex, uint8_t AValue) {
  Slot(FTriggerThreshold, AIndex, "SetGamepadTriggerThreshold") = AValue;
}

bool TXInputManager::IsButtonPressed(uint8_t AIndex, uint16_t AButton) const {
  CheckSlot(AIndex, "IsButtonPressed");
  if (!FConnected[AIndex]) return false;
  // All bits in AButton must be held, so a combined mask is true only when every button in it is
  // down, and a zero mask is true for any connected slot.
  return (FState[AIndex].Gamepad.Buttons & AButton) == AButton;
}

uint8_t TXInputManager::GetTriggerValue(uint8_t AIndex, TXInputTrigger AWhichTrigger) const {
  CheckSlot(AIndex, "GetTriggerValue");
  if (!FConnected[AIndex]) return 0;
  return AWhichTrigger == xitLeft ? FState[AIndex].Gamepad.LeftTrigger : FState[AIndex].Gamepad.RightTrigger;
}

bool TXInputManager::IsTriggerPressed(uint8_t AIndex, TXInputTrigger AWhichTrigger) const {
  CheckSlot(AIndex, "IsTriggerPressed");
  if (!FConnected[AIndex]) return false;
  return GetTriggerValue(AIndex, AWhichTrigger) > FTriggerThreshold[AIndex];
}

void TXInputManager::LeftThumb(uint8_t AIndex, double& X, double& Y, bool AUseDeadZones) const {
  CheckSlot(AIndex, "LeftThumb");
  X = Y = 0;
  // A disconnected slot reads as (0, 0) instead of its last stored values.
  if (FConnected[AIndex]) ThumbFromState(AIndex, xithumbLeft, FState[AIndex], X, Y, AUseDeadZones);
}

void TXInputManager::RightThumb(uint8_t AIndex, double& X, double& Y, bool AUseDeadZones) const {
  CheckSlot(AIndex, "RightThumb");
  X = Y = 0;
  if (FConnected[AIndex]) ThumbFromState(AIndex, xithumbRight, FState[AIndex], X, Y, AUseDeadZones);
}

// Reads the given state rather than the stored one, and divides by 32768, so results lie in [-1,
// 1).
void TXInputManager::ThumbFromState(uint8_t AIndex, TXInputThumb AWhichThumb, const TXInputState& AState, double& X,
                                    double& Y, bool AUseDeadZones) const {
  CheckSlot(AIndex, "ThumbFromState");
  const bool LLeft = AWhichThumb == xithumbLeft;
  const int32_t LX = LLeft ? AState.Gamepad.ThumbLX : AState.Gamepad.ThumbRX;
  const int32_t LY = LLeft ? AState.Gamepad.ThumbLY : AState.Gamepad.ThumbRY;
  const int32_t LDeadzone = LLeft ? FLeftThumbDeadzone[AIndex] : FRightThumbDeadzone[AIndex];
  // Once either axis leaves the dead zone, both axes count in full.
  const bool LApply = AUseDeadZones && std::abs(LX) < LDeadzone && std::abs(LY) < LDeadzone;
  X = LApply ? 0.0 : LX / 32768.0;
  Y = LApply ? 0.0 : LY / 32768.0;
}

TXInputDirection TXInputManager::LeftJoystick(uint8_t AIndex) const {
  CheckSlot(AIndex, "LeftJoystick");
  if (!FConnected[AIndex]) return xidNone;
  double X = 0, Y = 0;
  // Dead zones always apply here, so a stick resting inside its zone yields xidNone.
  LeftThumb(AIndex, X, Y, true);
  return DirectionFromThumb(X, Y);
}

TXInputDirection TXInputManager::RightJoystick(uint8_t AIndex) const {
  CheckSlot(AIndex, "RightJoystick");
  if (!FConnected[AIndex]) return xidNone;
  double X = 0, Y = 0;
  RightThumb(AIndex, X, Y, true);
  return DirectionFromThumb(X, Y);
}

void TXInputManager::Vibrate(uint8_t AIndex, uint16_t ALowSpeed, uint16_t AHighSpeed) {
  CheckSlot(AIndex, "Vibrate");
  if (!FConnected[AIndex]) return;
  TXInputVibration LVibration{ALowSpeed, AHighSpeed};
  // A not-connected result from the vibration call marks the slot gone and fires OnDisconnect;
  // other failures are ignored.
  DoCheckDisconnect(AIndex, LowLevelSetState(AIndex, LVibration));
}

}  // namespace vantrel
