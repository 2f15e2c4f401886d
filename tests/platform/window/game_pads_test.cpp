/*
 * Checks the XInput-style game pad library that the platform supplies. It must be found by its
 * name and must expose the six XInput entry points it implements. A second test attaches an SDL
 * virtual controller, feeds SDL's events through HandleSdlGamePadEvent, and reads slot 0 back
 * through GetState and the library's other calls.
 */
#include "platform/window/game_pads.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(GamePadLibraryTest, ThePlatformLibraryIsFoundByItsName) {
  std::shared_ptr<IGamePadLibrary> L = LoadGamePadLibrary(CPlatformGamePadLibrary);
  ASSERT_TRUE(L);
  EXPECT_EQ(L.get(), PlatformGamePadLibrary().get());
  // Any other library name, even an XInput DLL name, gives an empty pointer.
  EXPECT_FALSE(LoadGamePadLibrary("XInput1_3.dll"));
  for (const char* LName : {"XInputGetState", "XInputSetState", "XInputGetCapabilities",
                            "XInputGetBatteryInformation", "XInputGetKeystroke", "XInputEnable"})
    EXPECT_TRUE(L->HasEntryPoint(LName)) << LName;
  EXPECT_FALSE(L->HasEntryPoint("XInputGetAudioDeviceIds"));
  TXInputState S;
  EXPECT_EQ(L->GetState(0, &S), ERROR_DEVICE_NOT_CONNECTED);  // SDL's controllers are not started
  // Slot 7 gives the same answer as slot 0 while no controller is attached.
  EXPECT_EQ(L->GetState(7, &S), ERROR_DEVICE_NOT_CONNECTED);
}

// SDL's virtual controller stands in for a real one.
TEST(GamePadLibraryTest, SdlControllersFillTheSlots) {
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
  if (!StartSdlGamePads()) GTEST_SKIP() << "SDL game controllers unavailable: " << SDL_GetError();
  SDL_VirtualJoystickDesc LDesc{};
  LDesc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  LDesc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  LDesc.naxes = SDL_CONTROLLER_AXIS_MAX;
  LDesc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  const int LIndex = SDL_JoystickAttachVirtualEx(&LDesc);
  ASSERT_GE(LIndex, 0) << SDL_GetError();
  // Changes to the virtual device reach the library only through HandleSdlGamePadEvent, so every
  // change is followed by a pump before GetState reads the slot.
  auto Pump = [] {
    SDL_PumpEvents();
    SDL_Event E;
    while (SDL_PollEvent(&E)) HandleSdlGamePadEvent(&E);
  };
  Pump();
  std::shared_ptr<IGamePadLibrary> L = PlatformGamePadLibrary();
  TXInputState S;
  ASSERT_EQ(L->GetState(0, &S), ERROR_SUCCESS);
  // The packet number is kept here so the test can show that the later changes advanced it.
  const uint32_t LPacket = S.PacketNumber;

  SDL_Joystick* LJoystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(LIndex));
  ASSERT_TRUE(LJoystick);
  SDL_JoystickSetVirtualButton(LJoystick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(LJoystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualButton(LJoystick, SDL_CONTROLLER_BUTTON_GUIDE, 1);
  SDL_JoystickSetVirtualAxis(LJoystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  SDL_JoystickSetVirtualAxis(LJoystick, SDL_CONTROLLER_AXIS_RIGHTX, 1000);
  SDL_JoystickSetVirtualAxis(LJoystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  Pump();
  ASSERT_EQ(L->GetState(0, &S), ERROR_SUCCESS);
  EXPECT_GT(S.PacketNumber, LPacket);
  EXPECT_EQ(S.Gamepad.Buttons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT);  // the guide button has no bit
  // The Y axis is flipped between SDL and XInput: LEFTY at -32768 (pushed fully up) comes out as
  // 32767, the top of the range, while RIGHTX at 1000 passes through unchanged.
  EXPECT_EQ(S.Gamepad.ThumbLY, 32767);
  EXPECT_EQ(S.Gamepad.ThumbRX, 1000);
  // Triggers shrink from SDL's 0..32767 range to 0..255, so a full pull of 32767 gives 255 and an
  // untouched trigger gives 0.
  EXPECT_EQ(S.Gamepad.RightTrigger, 255);
  EXPECT_EQ(S.Gamepad.LeftTrigger, 0);

  TXInputCapabilities C;
  EXPECT_EQ(L->GetCapabilities(0, XINPUT_FLAG_GAMEPAD, &C), ERROR_SUCCESS);
  EXPECT_EQ(C._Type, XINPUT_DEVTYPE_GAMEPAD);
  TXInputBatteryInformation B;
  EXPECT_EQ(L->GetBatteryInformation(0, BATTERY_DEVTYPE_GAMEPAD, &B), ERROR_SUCCESS);
  TXInputKeystroke K;
  EXPECT_EQ(L->GetKeystroke(0, 0, &K), ERROR_EMPTY);
  L->Enable(false);
  ASSERT_EQ(L->GetState(0, &S), ERROR_SUCCESS);
  EXPECT_EQ(S.Gamepad.Buttons, 0);  // a disabled library reports the pad at rest
  L->Enable(true);
  // The single virtual controller fills only slot 0, so slot 1 stays empty.
  EXPECT_EQ(L->GetState(1, &S), ERROR_DEVICE_NOT_CONNECTED);

  // Detaching and pumping frees slot 0 again, and StopSdlGamePads leaves SDL's controllers
  // stopped.
  SDL_JoystickDetachVirtual(LIndex);
  Pump();
  EXPECT_EQ(L->GetState(0, &S), ERROR_DEVICE_NOT_CONNECTED);
  StopSdlGamePads();
}

}  // namespace
}  // namespace vantrel
