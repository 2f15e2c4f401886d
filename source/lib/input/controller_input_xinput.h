// The game-pad manager: four user slots of the platform's game-pad library. It finds
// connected controllers, keeps their last state, derives button, trigger and thumb-stick
// events from successive states with per-slot dead zones and trigger thresholds, watches
// battery levels, and offers direct queries and vibration. Used by one thread at a time
// (the game-pad handler's): all its events run on the thread that calls Refresh.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/construction.h"
#include "platform/window/game_pads.h"

namespace vantrel {

enum TXInputTrigger { xitLeft, xitRight };
enum TXInputThumb { xithumbLeft, xithumbRight };
enum TXInputDirection {
  xidNone,
  xidRight,
  xidUpRight,
  xidUp,
  xidUpLeft,
  xidLeft,
  xidDownLeft,
  xidDown,
  xidDownRight
};

// The library's entry points.
using TXInputGetState = std::function<uint32_t(uint32_t AUserIndex, TXInputState* AState)>;
using TXInputSetState = std::function<uint32_t(uint32_t AUserIndex, TXInputVibration* AVibration)>;
using TXInputGetCapabilities =
    std::function<uint32_t(uint32_t AUserIndex, uint32_t AFlags, TXInputCapabilities* ACapabilities)>;
using TXInputEnable = std::function<void(bool AEnable)>;
using TXInputGetBatteryInformation =
    std::function<uint32_t(uint32_t AUserIndex, uint8_t ADevType, TXInputBatteryInformation* AInformation)>;
using TXInputGetKeystroke = std::function<uint32_t(uint32_t AUserIndex, uint32_t AReserved, TXInputKeystroke* AKey)>;

using TXInputControllerConnected = std::array<bool, XUSER_MAX_COUNT>;
using TXInputControllerDeadzone = std::array<uint16_t, XUSER_MAX_COUNT>;
using TXInputControllerThreshold = std::array<uint8_t, XUSER_MAX_COUNT>;
using TXInputControllerCapabilities = std::array<TXInputCapabilities, XUSER_MAX_COUNT>;
using TXInputControllerState = std::array<TXInputState, XUSER_MAX_COUNT>;
using TXInputControllerBatteryState = std::array<uint8_t, XUSER_MAX_COUNT>;

using TXInputConnectEvent = std::function<void(TObject* ASender, uint32_t AUserIndex)>;
using TXInputBatteryWarningEvent = std::function<void(TObject* ASender, uint32_t AUserIndex, uint8_t ANewState)>;
using TXInputStateChangeEvent = std::function<void(TObject* ASender, uint32_t AUserIndex, TXInputState& ANewState)>;
using TXInputButtonEvent = std::function<void(TObject* ASender, uint32_t AUserIndex, uint16_t AButton)>;
using TXInputTriggerEvent =
    std::function<void(TObject* ASender, uint32_t AUserIndex, TXInputTrigger ATrigger, uint8_t AValue)>;
using TXInputThumbStickEvent =
    std::function<void(TObject* ASender, uint32_t AUserIndex, TXInputThumb AThumbStick, double X, double Y)>;

// The direction a thumb points to: eight sectors of 45 degrees around the axes, each
// including its lower bound; xidNone at rest.
TXInputDirection DirectionFromThumb(double X, double Y);

class TXInputManager : public TObject {
 public:
  TXInputManager();
  ~TXInputManager() override;

  // Loads the library and finds the controllers; false when no library loads or an
  // entry point is missing (logged).
  bool Initialize();
  void Uninitialize();
  bool Initialized() const { return FInitialized; }

  uint32_t LowLevelGetState(uint32_t AUserIndex, TXInputState& AState);
  uint32_t LowLevelSetState(uint32_t AUserIndex, TXInputVibration& AVibration);
  uint32_t LowLevelGetCapabilities(uint32_t AUserIndex, uint32_t AFlags, TXInputCapabilities& ACapabilities);
  void LowLevelEnable(bool AEnable);
  uint32_t LowLevelGetBatteryInformation(uint32_t AUserIndex, uint8_t ADevType,
                                         TXInputBatteryInformation& ABatteryInformation);
  uint32_t LowLevelGetKeystroke(uint32_t AUserIndex, uint32_t AReserved, TXInputKeystroke& AKeystroke);

  // One poll: a scan for controllers every 100th call, the states, then the triggers
  // and sticks of every connected slot. Failures are logged.
  void Refresh();

  bool GetConnected(uint8_t AIndex) const;
  TXInputCapabilities GetCapabilities(uint8_t AIndex) const;
  TXInputState GetState(uint8_t AIndex) const;
  bool GetBattery(uint8_t AIndex) const;
  uint8_t GetBatteryState(uint8_t AIndex) const;
  uint16_t GetGamepadLeftThumbDeadzone(uint8_t AIndex) const;
  void SetGamepadLeftThumbDeadzone(uint8_t AIndex, uint16_t AValue);
  uint16_t GetGamepadRightThumbDeadzone(uint8_t AIndex) const;
  void SetGamepadRightThumbDeadzone(uint8_t AIndex, uint16_t AValue);
  uint8_t GetGamepadTriggerThreshold(uint8_t AIndex) const;
  void SetGamepadTriggerThreshold(uint8_t AIndex, uint8_t AValue);

  bool IsButtonPressed(uint8_t AIndex, uint16_t AButton) const;
  uint8_t GetTriggerValue(uint8_t AIndex, TXInputTrigger AWhichTrigger) const;
  bool IsTriggerPressed(uint8_t AIndex, TXInputTrigger AWhichTrigger) const;
  void LeftThumb(uint8_t AIndex, double& X, double& Y, bool AUseDeadZones) const;
  void RightThumb(uint8_t AIndex, double& X, double& Y, bool AUseDeadZones) const;
  void ThumbFromState(uint8_t AIndex, TXInputThumb AWhichThumb, const TXInputState& AState, double& X, double& Y,
                      bool AUseDeadZones) const;
  TXInputDirection LeftJoystick(uint8_t AIndex) const;
  TXInputDirection RightJoystick(uint8_t AIndex) const;
  void Vibrate(uint8_t AIndex, uint16_t ALowSpeed, uint16_t AHighSpeed);

  bool FireEventsBeforeStoringState() const { return FFireEventsBeforeStoringState; }
  void SetFireEventsBeforeStoringState(bool AValue) { FFireEventsBeforeStoringState = AValue; }
  // Tick count (ms) of the last state check.
  uint64_t LatestCheck() const { return FLatestCheck; }

  TXInputConnectEvent OnConnect;
  TXInputConnectEvent OnDisconnect;
  TXInputBatteryWarningEvent OnBatteryWarning;
  TXInputStateChangeEvent OnStateChange;
  TXInputButtonEvent OnButtonsDown;
  TXInputButtonEvent OnButtonsUp;
  TXInputButtonEvent OnButtonsPressed;
  TXInputTriggerEvent OnTrigger;
  TXInputThumbStickEvent OnThumbStick;

 private:
  // Its handler reads a manager without controllers only at scan time.
  friend class TVantrelWindowsGamePadHandler;
  void ResetSlots();
  void DoCheckConnections();
  bool DoCheckDisconnect(uint8_t AIndex, uint32_t AResult);
  void DoCheckStates();
  void DoCheckTriggerPressed(uint8_t AIndex, TXInputTrigger ATrigger);
  void DoCheckThumbSticks(uint8_t AIndex);
  // Raises when the manager is not initialized, then when AIndex is not a slot.
  void CheckSlot(uint8_t AIndex, const char* AMethod) const;
  void CheckInitialized(const char* AMethod) const;
  // A slot's entry of a per-slot array, after the slot test.
  template <class TArray>
  auto& Slot(TArray& AArray, uint8_t AIndex, const char* AMethod) const {
    CheckSlot(AIndex, AMethod);
    return AArray[AIndex];
  }

  std::shared_ptr<IGamePadLibrary> FXInputHandle;
  bool FInitialized = false;
  int FDeviceScanCount = 100;
  bool FFireEventsBeforeStoringState = false;
  uint64_t FLatestCheck = 0;
  TXInputGetState FXIGetState;
  TXInputSetState FXISetState;
  TXInputGetCapabilities FXIGetCapabilities;
  TXInputGetBatteryInformation FXIGetBatteryInformation;
  TXInputEnable FXIEnable;
  TXInputGetKeystroke FXIGetKeystroke;
  TXInputControllerDeadzone FLeftThumbDeadzone{};
  TXInputControllerDeadzone FRightThumbDeadzone{};
  TXInputControllerThreshold FTriggerThreshold{};
  TXInputControllerConnected FConnected{};
  TXInputControllerCapabilities FCapabilities{};
  TXInputControllerState FState{};
  TXInputControllerConnected FBattery{};
  TXInputControllerBatteryState FBatteryState{};
};

}  // namespace vantrel
