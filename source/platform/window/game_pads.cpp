// The game-pad libraries by name, and the platform's own one on SDL.
#include "platform/window/game_pads.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace vantrel {

namespace {

// The names HasEntryPoint answers true for. The class below overrides an entry for each of the
// six, so the SDL library claims all of them.
constexpr std::string_view CEntryPoints[] = {"XInputGetState",          "XInputSetState",
                                             "XInputGetCapabilities",   "XInputGetBatteryInformation",
                                             "XInputGetKeystroke",      "XInputEnable"};

// SDL's controller buttons with the XInput bit each stands for (the guide button has none).
constexpr std::pair<SDL_GameControllerButton, uint16_t> CButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

// SDL's Y axes point down; XInput's point up, and -32768 has no positive twin.
int16_t UpAxis(int16_t AValue) { return static_cast<int16_t>(std::clamp(-int32_t(AValue), -32768, 32767)); }
// SDL's triggers run 0..32767, XInput's 0..255.
uint8_t TriggerByte(int16_t AValue) { return static_cast<uint8_t>(std::clamp(int32_t(AValue), 0, 32767) * 255 / 32767); }

// Builds one XInput-style snapshot from SDL's current controller state. Buttons are ORed in from
// CButtonBits, so a button not listed there (the guide button) never sets a bit. Triggers are
// scaled down: 16384 gives 16384 * 255 / 32767 = 127. Y axes are negated, and SDL's -32768 clamps
// to 32767. X axes pass unchanged.
TXInputGamepad ReadGamepad(SDL_GameController* AController) {
  // Every field starts at zero, so the loop only has to add bits.
  TXInputGamepad R;
  for (const auto& [LButton, LBit] : CButtonBits)
    if (SDL_GameControllerGetButton(AController, LButton)) R.Buttons |= LBit;
  R.LeftTrigger = TriggerByte(SDL_GameControllerGetAxis(AController, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  R.RightTrigger = TriggerByte(SDL_GameControllerGetAxis(AController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  R.ThumbLX = SDL_GameControllerGetAxis(AController, SDL_CONTROLLER_AXIS_LEFTX);
  R.ThumbLY = UpAxis(SDL_GameControllerGetAxis(AController, SDL_CONTROLLER_AXIS_LEFTY));
  R.ThumbRX = SDL_GameControllerGetAxis(AController, SDL_CONTROLLER_AXIS_RIGHTX);
  R.ThumbRY = UpAxis(SDL_GameControllerGetAxis(AController, SDL_CONTROLLER_AXIS_RIGHTY));
  return R;
}

// The four slots, filled on the main thread and read from the game-pad threads.
class TSdlGamePadLibrary : public IGamePadLibrary {
 public:
  // An exact, case-sensitive match against CEntryPoints.
  bool HasEntryPoint(std::string_view AName) const override {
    return std::find(std::begin(CEntryPoints), std::end(CEntryPoints), AName) != std::end(CEntryPoints);
  }

  // Slot and state are read under FLock, so the packet number and the gamepad come from the same
  // snapshot. While disabled, the packet number is still reported and only the gamepad is zeroed.
  uint32_t GetState(uint32_t AUserIndex, TXInputState* AState) override {
    std::lock_guard LLock(FLock);
    const TSlot* LSlot = Connected(AUserIndex);
    // Null for an index of four or more, or for an empty slot.
    if (!LSlot) return ERROR_DEVICE_NOT_CONNECTED;
    *AState = LSlot->State;
    // A disabled library reports the controller at rest.
    if (!FEnabled) AState->Gamepad = {};
    return ERROR_SUCCESS;
  }

  // The two speeds go to SDL unchanged, as its low- and high-frequency motors. SDL's result is not
  // looked at, so any filled slot answers ERROR_SUCCESS, whether or not the controller can rumble.
  uint32_t SetState(uint32_t AUserIndex, TXInputVibration* AVibration) override {
    std::lock_guard LLock(FLock);
    const TSlot* LSlot = Connected(AUserIndex);
    if (!LSlot) return ERROR_DEVICE_NOT_CONNECTED;
    // The longest rumble SDL keeps up; the speeds hold until changed, as far as it can.
    SDL_GameControllerRumble(LSlot->Controller, AVibration->LeftMotorSpeed, AVibration->RightMotorSpeed, 0xFFFF);
    return ERROR_SUCCESS;
  }

  // AFlags does not change the answer. Buttons holds the bits of the buttons SDL says the
  // controller has. Triggers and sticks report their full range as the maximum. Vibration stays
  // zero from the reset unless SDL reports rumble.
  uint32_t GetCapabilities(uint32_t AUserIndex, uint32_t AFlags, TXInputCapabilities* ACapabilities) override {
    (void)AFlags;
    std::lock_guard LLock(FLock);
    const TSlot* LSlot = Connected(AUserIndex);
    if (!LSlot) return ERROR_DEVICE_NOT_CONNECTED;
    *ACapabilities = {};
    ACapabilities->_Type = XINPUT_DEVTYPE_GAMEPAD;
    ACapabilities->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    for (const auto& [LButton, LBit] : CButtonBits)
      if (SDL_GameControllerHasButton(LSlot->Controller, LButton)) ACapabilities->GamePad.Buttons |= LBit;
    ACapabilities->GamePad.LeftTrigger = ACapabilities->GamePad.RightTrigger = 255;
    ACapabilities->GamePad.ThumbLX = ACapabilities->GamePad.ThumbLY = 32767;
    ACapabilities->GamePad.ThumbRX = ACapabilities->GamePad.ThumbRY = 32767;
    if (SDL_GameControllerHasRumble(LSlot->Controller))
      ACapabilities->Vibration = {0xFFFF, 0xFFFF};
    return ERROR_SUCCESS;
  }

  // ADevType is ignored, so every query gets the controller's own power level. A battery level SDL
  // reports becomes NiMH with the matching level. An unknown power level leaves the level at zero
  // from the reset.
  uint32_t GetBatteryInformation(uint32_t AUserIndex, uint8_t ADevType,
                                 TXInputBatteryInformation* ABatteryInformation) override {
    (void)ADevType;
    std::lock_guard LLock(FLock);
    const TSlot* LSlot = Connected(AUserIndex);
    if (!LSlot) return ERROR_DEVICE_NOT_CONNECTED;
    *ABatteryInformation = {};
    switch (SDL_JoystickCurrentPowerLevel(SDL_GameControllerGetJoystick(LSlot->Controller))) {
      case SDL_JOYSTICK_POWER_WIRED:
        ABatteryInformation->BatteryType = BATTERY_TYPE_WIRED;
        ABatteryInformation->BatteryLevel = BATTERY_LEVEL_FULL;
        break;
      case SDL_JOYSTICK_POWER_EMPTY:
        *ABatteryInformation = {BATTERY_TYPE_NIMH, BATTERY_LEVEL_EMPTY};
        break;
      case SDL_JOYSTICK_POWER_LOW:
        *ABatteryInformation = {BATTERY_TYPE_NIMH, BATTERY_LEVEL_LOW};
        break;
      case SDL_JOYSTICK_POWER_MEDIUM:
        *ABatteryInformation = {BATTERY_TYPE_NIMH, BATTERY_LEVEL_MEDIUM};
        break;
      case SDL_JOYSTICK_POWER_FULL:
      case SDL_JOYSTICK_POWER_MAX:
        *ABatteryInformation = {BATTERY_TYPE_NIMH, BATTERY_LEVEL_FULL};
        break;
      default:
        ABatteryInformation->BatteryType = BATTERY_TYPE_UNKNOWN;
        break;
    }
    return ERROR_SUCCESS;
  }

  // No keystrokes are ever queued. A filled slot always answers ERROR_EMPTY with a zeroed record.
  uint32_t GetKeystroke(uint32_t AUserIndex, uint32_t AReserved, TXInputKeystroke* AKeystroke) override {
    (void)AReserved;
    std::lock_guard LLock(FLock);
    if (!Connected(AUserIndex)) return ERROR_DEVICE_NOT_CONNECTED;
    *AKeystroke = {};
    return ERROR_EMPTY;
  }

  // Only GetState looks at this flag. Snapshots go on while disabled, so enabling again shows the
  // current state at once.
  void Enable(bool AEnable) override {
    std::lock_guard LLock(FLock);
    FEnabled = AEnable;
  }

  // Main thread.
  void Open(int ADeviceIndex) {
    // Joysticks that SDL cannot map as game controllers never get a slot.
    if (!SDL_IsGameController(ADeviceIndex)) return;
    // The instance ID stays the same for the whole connection. The duplicate check below uses it,
    // so a device opened at start and then reported as added takes only one slot.
    const SDL_JoystickID LId = SDL_JoystickGetDeviceInstanceID(ADeviceIndex);
    std::lock_guard LLock(FLock);
    for (const TSlot& LSlot : FSlots)
      if (LSlot.Controller && LSlot.Id == LId) return;
    // The lowest empty slot is filled. With all four taken, the controller is not opened.
    for (TSlot& LSlot : FSlots) {
      if (LSlot.Controller) continue;
      LSlot.Controller = SDL_GameControllerOpen(ADeviceIndex);
      // A failed open leaves the slot empty.
      if (!LSlot.Controller) return;
      LSlot.Id = LId;
      LSlot.State = {};
      // The first snapshot starts at packet number zero.
      LSlot.State.Gamepad = ReadGamepad(LSlot.Controller);
      return;
    }
  }

  // The other slots do not move when one is closed. The freed index stays empty until Open fills
  // it again.
  void Close(SDL_JoystickID AId) {
    std::lock_guard LLock(FLock);
    for (TSlot& LSlot : FSlots)
      if (LSlot.Controller && LSlot.Id == AId) {
        SDL_GameControllerClose(LSlot.Controller);
        LSlot = {};
      }
  }

  void CloseAll() {
    std::lock_guard LLock(FLock);
    for (TSlot& LSlot : FSlots) {
      if (LSlot.Controller) SDL_GameControllerClose(LSlot.Controller);
      LSlot = {};
    }
  }

  // The packet number only advances when the converted gamepad differs. A trigger moving from 100
  // to 120 gives byte 0 both times, so it counts as no change. Each filled slot has its own ID, so
  // at most one slot matches.
  void Snapshot(SDL_JoystickID AId) {
    std::lock_guard LLock(FLock);
    for (TSlot& LSlot : FSlots) {
      if (!LSlot.Controller || LSlot.Id != AId) continue;
      const TXInputGamepad LNow = ReadGamepad(LSlot.Controller);
      if (LNow == LSlot.State.Gamepad) return;
      LSlot.State.Gamepad = LNow;
      ++LSlot.State.PacketNumber;
    }
  }

 private:
  // A null Controller marks an empty slot; Id is -1 then.
  struct TSlot {
    SDL_GameController* Controller = nullptr;
    SDL_JoystickID Id = -1;
    TXInputState State;
  };

  const TSlot* Connected(uint32_t AUserIndex) const {
    if (AUserIndex >= XUSER_MAX_COUNT || !FSlots[AUserIndex].Controller) return nullptr;
    return &FSlots[AUserIndex];
  }

  std::mutex FLock;
  std::array<TSlot, XUSER_MAX_COUNT> FSlots;
  bool FEnabled = true;
};

// A function-local static: it is built on first use and lives until the program ends.
TSdlGamePadLibrary& SdlLibrary() {
  static TSdlGamePadLibrary LLibrary;
  return LLibrary;
}

// std::less<> lets find take a string_view without building a std::string. The constructor
// registers the platform library under CPlatformGamePadLibrary, where RegisterGamePadLibrary can
// replace or remove it.
struct TLibraries {
  std::mutex Lock;
  std::map<std::string, std::shared_ptr<IGamePadLibrary>, std::less<>> Named;
  TLibraries() { Named.emplace(CPlatformGamePadLibrary, PlatformGamePadLibrary()); }
};

TLibraries& Libraries() {
  static TLibraries LLibraries;
  return LLibraries;
}

// Read and written on the main thread only, so it is a plain bool.
bool GSdlGamePadsStarted = false;

}  // namespace

// The aliasing constructor with an empty owner makes a pointer with no control block, so no copy
// of it ever deletes the static object.
std::shared_ptr<IGamePadLibrary> PlatformGamePadLibrary() {
  // The same object for the program's life: SDL's slots live in it.
  return std::shared_ptr<IGamePadLibrary>(std::shared_ptr<IGamePadLibrary>{}, &SdlLibrary());
}

// The caller gets its own shared_ptr, so a library removed later stays alive for its holders.
std::shared_ptr<IGamePadLibrary> LoadGamePadLibrary(std::string_view AName) {
  TLibraries& L = Libraries();
  std::lock_guard LLock(L.Lock);
  auto It = L.Named.find(AName);
  return It == L.Named.end() ? nullptr : It->second;
}

void RegisterGamePadLibrary(std::string_view AName, std::shared_ptr<IGamePadLibrary> ALibrary) {
  TLibraries& L = Libraries();
  std::lock_guard LLock(L.Lock);
  if (ALibrary)
    L.Named.insert_or_assign(std::string(AName), std::move(ALibrary));
  else if (auto It = L.Named.find(AName); It != L.Named.end())
    L.Named.erase(It);
}

// A second call does nothing once started. SDL_InitSubSystem returns 0 on success.
bool StartSdlGamePads() {
  if (GSdlGamePadsStarted) return true;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  GSdlGamePadsStarted = true;
  // Controllers already plugged in are opened here; later ones arrive as events.
  for (int I = 0; I < SDL_NumJoysticks(); ++I) SdlLibrary().Open(I);
  return true;
}

void StopSdlGamePads() {
  if (!GSdlGamePadsStarted) return;
  // The controllers are closed before their subsystem quits.
  SdlLibrary().CloseAll();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  GSdlGamePadsStarted = false;
}

// Events that come before StartSdlGamePads or after StopSdlGamePads are dropped. For an added
// device SDL's which field is a device index; for the other events it is an instance ID, which is
// what Close and Snapshot match.
void HandleSdlGamePadEvent(const void* ASdlEvent) {
  if (!GSdlGamePadsStarted) return;
  const SDL_Event& E = *static_cast<const SDL_Event*>(ASdlEvent);
  switch (E.type) {
    case SDL_CONTROLLERDEVICEADDED:
      SdlLibrary().Open(E.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      SdlLibrary().Close(E.cdevice.which);
      break;
    case SDL_CONTROLLERAXISMOTION:
      SdlLibrary().Snapshot(E.caxis.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      SdlLibrary().Snapshot(E.cbutton.which);
      break;
    default:
      break;
  }
}

}  // namespace vantrel
