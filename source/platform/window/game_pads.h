// Game pads as the engine's game-pad manager reads them: four user slots, each with a
// state (packet number, button word, triggers, thumb sticks), capabilities, battery
// information and vibration, reached through a library whose entry points are found by
// name, with XInput's records and result codes.
//
// The platform's own library stands on SDL's game controller API: the first four
// controllers are the slots, their state is snapshot on the main thread as SDL reports
// changes (the packet number counts the changes), stick Y axes point up and triggers
// run 0..255. Other libraries can be registered under a name (tests register fakes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

// Result codes.
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr uint32_t ERROR_EMPTY = 4306;

inline constexpr uint32_t XUSER_MAX_COUNT = 4;
inline constexpr uint32_t XINPUT_FLAG_GAMEPAD = 1;
inline constexpr uint8_t XINPUT_DEVTYPE_GAMEPAD = 1;
inline constexpr uint8_t XINPUT_DEVSUBTYPE_GAMEPAD = 1;

// Button bits of TXInputGamepad::Buttons.
inline constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001, XINPUT_GAMEPAD_DPAD_DOWN = 0x0002,
                          XINPUT_GAMEPAD_DPAD_LEFT = 0x0004, XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008,
                          XINPUT_GAMEPAD_START = 0x0010, XINPUT_GAMEPAD_BACK = 0x0020,
                          XINPUT_GAMEPAD_LEFT_THUMB = 0x0040, XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080,
                          XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100, XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200,
                          XINPUT_GAMEPAD_A = 0x1000, XINPUT_GAMEPAD_B = 0x2000, XINPUT_GAMEPAD_X = 0x4000,
                          XINPUT_GAMEPAD_Y = 0x8000;

// Battery information.
inline constexpr uint8_t BATTERY_DEVTYPE_GAMEPAD = 0;
inline constexpr uint8_t BATTERY_TYPE_DISCONNECTED = 0, BATTERY_TYPE_WIRED = 1, BATTERY_TYPE_ALKALINE = 2,
                         BATTERY_TYPE_NIMH = 3, BATTERY_TYPE_UNKNOWN = 0xFF;
inline constexpr uint8_t BATTERY_LEVEL_EMPTY = 0, BATTERY_LEVEL_LOW = 1, BATTERY_LEVEL_MEDIUM = 2,
                         BATTERY_LEVEL_FULL = 3;

struct TXInputGamepad {
  uint16_t Buttons = 0;
  uint8_t LeftTrigger = 0;
  uint8_t RightTrigger = 0;
  int16_t ThumbLX = 0;
  int16_t ThumbLY = 0;
  int16_t ThumbRX = 0;
  int16_t ThumbRY = 0;
  bool operator==(const TXInputGamepad&) const = default;
};

struct TXInputState {
  uint32_t PacketNumber = 0;
  TXInputGamepad Gamepad;
};

struct TXInputVibration {
  uint16_t LeftMotorSpeed = 0;
  uint16_t RightMotorSpeed = 0;
};

struct TXInputCapabilities {
  uint8_t _Type = 0;
  uint8_t SubType = 0;
  uint16_t Flags = 0;
  TXInputGamepad GamePad;
  TXInputVibration Vibration;
};

struct TXInputBatteryInformation {
  uint8_t BatteryType = 0;
  uint8_t BatteryLevel = 0;
};

struct TXInputKeystroke {
  uint16_t VirtualKey = 0;
  char16_t Unicode = 0;
  uint16_t Flags = 0;
  uint8_t UserIndex = 0;
  uint8_t HidCode = 0;
};

// A loaded game-pad library. Every entry point may be called from any thread.
class IGamePadLibrary {
 public:
  virtual ~IGamePadLibrary() = default;
  // Whether the library exports the entry point of that name ("XInputGetState",
  // "XInputSetState", "XInputGetCapabilities", "XInputGetBatteryInformation",
  // "XInputGetKeystroke", "XInputEnable").
  virtual bool HasEntryPoint(std::string_view AName) const = 0;
  virtual uint32_t GetState(uint32_t AUserIndex, TXInputState* AState) = 0;
  virtual uint32_t SetState(uint32_t AUserIndex, TXInputVibration* AVibration) = 0;
  virtual uint32_t GetCapabilities(uint32_t AUserIndex, uint32_t AFlags, TXInputCapabilities* ACapabilities) = 0;
  virtual uint32_t GetBatteryInformation(uint32_t AUserIndex, uint8_t ADevType,
                                         TXInputBatteryInformation* ABatteryInformation) = 0;
  virtual uint32_t GetKeystroke(uint32_t AUserIndex, uint32_t AReserved, TXInputKeystroke* AKeystroke) = 0;
  virtual void Enable(bool AEnable) = 0;
};

// The name under which the platform's own library is found.
inline constexpr char CPlatformGamePadLibrary[] = "XInput1_4.dll";

// The library registered under AName (the platform's own one under
// CPlatformGamePadLibrary), or null when none is.
std::shared_ptr<IGamePadLibrary> LoadGamePadLibrary(std::string_view AName);
// Registers ALibrary under AName, replacing what was there; null removes the name.
void RegisterGamePadLibrary(std::string_view AName, std::shared_ptr<IGamePadLibrary> ALibrary);
// The platform's own library, on SDL's game controllers.
std::shared_ptr<IGamePadLibrary> PlatformGamePadLibrary();

// Main thread: starts SDL's game controller support and opens the controllers present;
// false when SDL cannot start it. The window layer calls these with its own start-up.
bool StartSdlGamePads();
void StopSdlGamePads();
// Main thread: takes one SDL event (an SDL_Event) into the slots: controllers added or
// removed, and new state snapshots of the controller that reported a change.
void HandleSdlGamePadEvent(const void* ASdlEvent);

}  // namespace vantrel
