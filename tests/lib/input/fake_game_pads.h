// A game-pad library for tests: four slots whose controllers, states and batteries the
// test sets, and which can lack entry points. Registered under the platform library's
// name while it lives.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/window/game_pads.h"

namespace vantrel::testing {

class TFakeGamePads : public IGamePadLibrary {
 public:
  bool HasEntryPoint(std::string_view AName) const override {
    std::lock_guard L(FLock);
    return !Missing.count(std::string(AName));
  }
  uint32_t GetState(uint32_t U, TXInputState* S) override {
    std::lock_guard L(FLock);
    if (U >= 4 || !FSlots[U].Connected) return ERROR_DEVICE_NOT_CONNECTED;
    *S = FSlots[U].State;
    return ERROR_SUCCESS;
  }
  uint32_t SetState(uint32_t U, TXInputVibration* V) override {
    std::lock_guard L(FLock);
    if (U >= 4 || !FSlots[U].Connected) return ERROR_DEVICE_NOT_CONNECTED;
    FSlots[U].Vibration = *V;
    return ERROR_SUCCESS;
  }
  uint32_t GetCapabilities(uint32_t U, uint32_t, TXInputCapabilities* C) override {
    std::lock_guard L(FLock);
    if (U >= 4 || !FSlots[U].Connected) return ERROR_DEVICE_NOT_CONNECTED;
    *C = {};
    C->_Type = XINPUT_DEVTYPE_GAMEPAD;
    return ERROR_SUCCESS;
  }
  uint32_t GetBatteryInformation(uint32_t U, uint8_t, TXInputBatteryInformation* B) override {
    std::lock_guard L(FLock);
    if (U >= 4 || !FSlots[U].Connected) return ERROR_DEVICE_NOT_CONNECTED;
    *B = FSlots[U].Battery;
    return ERROR_SUCCESS;
  }
  uint32_t GetKeystroke(uint32_t U, uint32_t, TXInputKeystroke*) override {
    std::lock_guard L(FLock);
    return U < 4 && FSlots[U].Connected ? ERROR_EMPTY : ERROR_DEVICE_NOT_CONNECTED;
  }
  void Enable(bool AEnable) override {
    std::lock_guard L(FLock);
    Enabled = AEnable;
    if (!AEnable) ++FClosings;
  }

  // Test side.
  void Plug(uint32_t U, bool AConnected, TXInputBatteryInformation ABattery = {BATTERY_TYPE_WIRED, 3}) {
    std::lock_guard L(FLock);
    FSlots[U].Connected = AConnected;
    FSlots[U].Battery = ABattery;
  }
  void SetBatteryLevel(uint32_t U, uint8_t ALevel) {
    std::lock_guard L(FLock);
    FSlots[U].Battery.BatteryLevel = ALevel;
  }
  // A new state (the packet number counts up).
  void Set(uint32_t U, const TXInputGamepad& AGamepad) {
    std::lock_guard L(FLock);
    FSlots[U].State.Gamepad = AGamepad;
    ++FSlots[U].State.PacketNumber;
  }
  TXInputVibration Vibration(uint32_t U) const {
    std::lock_guard L(FLock);
    return FSlots[U].Vibration;
  }
  // How many times a manager switched the library off (closed its device).
  int Closings() const {
    std::lock_guard L(FLock);
    return FClosings;
  }
  std::set<std::string> Missing;
  bool Enabled = false;

 private:
  struct TSlot {
    bool Connected = false;
    TXInputState State;
    TXInputBatteryInformation Battery;
    TXInputVibration Vibration;
  };
  mutable std::mutex FLock;
  std::array<TSlot, 4> FSlots;
  int FClosings = 0;
};

// Installs a fake library under AName (the platform's own name by default) and puts the
// platform's library back afterwards.
class TFakeGamePadsInstalled {
 public:
  explicit TFakeGamePadsInstalled(std::string AName = CPlatformGamePadLibrary)
      : Pads(std::make_shared<TFakeGamePads>()), FName(std::move(AName)) {
    RegisterGamePadLibrary(CPlatformGamePadLibrary, nullptr);
    RegisterGamePadLibrary(FName, Pads);
  }
  ~TFakeGamePadsInstalled() {
    RegisterGamePadLibrary(FName, nullptr);
    RegisterGamePadLibrary(CPlatformGamePadLibrary, PlatformGamePadLibrary());
  }
  std::shared_ptr<TFakeGamePads> Pads;

 private:
  std::string FName;
};

}  // namespace vantrel::testing
