/*
 * Drives the XInput-style manager and the controller's game-pad handler against the fake pad
 * library. The first group calls the manager on the test thread through Initialize, Refresh and
 * the slot queries, recording each event as a short line that is taken between steps. The second
 * group enables a controller whose own game-pad thread polls the fake, so each check waits with
 * WaitUntil until that thread has posted events, held messages or hot-key calls. The last test
 * frees the controller, or rebuilds its handlers, from inside those handlers and checks that the
 * device is closed once and that a new handler still reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <optional>

#include "fake_game_pads.h"
#include "input_test_support.h"
#include "lib/input/controller_input_xinput.h"
#include "platform/fmx/record_types.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using testing::TFakeGamePadsInstalled;
using testing::WaitUntil;

// ---------------------------------------------------------------------------
// The manager, on the test thread.

class XInputManagerTest : public ::testing::Test {
 protected:
  // Declared before the manager, so the fake is registered before the manager is built and
  // unregistered only after the manager is destroyed.
  TFakeGamePadsInstalled FInstalled;
  testing::TFakeGamePads& Pads() { return *FInstalled.Pads; }
  TXInputManager FManager;
  std::vector<std::string> FEvents;

  // Turns each manager event into one line; button masks print in hex, so XINPUT_GAMEPAD_A reads
  // as 1000.
  void Listen() {
    FManager.OnConnect = [this](TObject*, uint32_t U) { FEvents.push_back(Format("connect %d", int(U))); };
    FManager.OnDisconnect = [this](TObject*, uint32_t U) { FEvents.push_back(Format("disconnect %d", int(U))); };
    FManager.OnBatteryWarning = [this](TObject*, uint32_t, uint8_t L) { FEvents.push_back(Format("battery %d", int(L))); };
    FManager.OnButtonsDown = [this](TObject*, uint32_t, uint16_t B) { FEvents.push_back(Format("down %x", int(B))); };
    FManager.OnButtonsUp = [this](TObject*, uint32_t, uint16_t B) { FEvents.push_back(Format("up %x", int(B))); };
    FManager.OnButtonsPressed = [this](TObject*, uint32_t, uint16_t B) { FEvents.push_back(Format("pressed %x", int(B))); };
    FManager.OnTrigger = [this](TObject*, uint32_t, TXInputTrigger T, uint8_t V) {
      FEvents.push_back(Format("trigger %d %d", int(T), int(V)));
    };
  }
  std::vector<std::string> Take() { return std::exchange(FEvents, {}); }
  using TEvents = std::vector<std::string>;
};

TEST_F(XInputManagerTest, LoadsTheFirstLibraryThereIs) {
  {
    TLogCapture LLog;
    // With the platform name emptied as well, no library is registered under any name the manager
    // looks for.
    RegisterGamePadLibrary(CPlatformGamePadLibrary, nullptr);
    EXPECT_FALSE(FManager.Initialize());  // no library at all: quietly false
    EXPECT_TRUE(LLog.Lines().empty());
  }
  // The helper again empties the platform name, so Initialize can only find the library under this
  // other name.
  TFakeGamePadsInstalled LOlder("XInput1_3.dll");
  EXPECT_TRUE(FManager.Initialize());
  EXPECT_TRUE(LOlder.Pads->Enabled);
  EXPECT_FALSE(FManager.Initialize());  // once only
  FManager.Uninitialize();
  // Uninitialize switches the library off through Enable(false).
  EXPECT_FALSE(LOlder.Pads->Enabled);
}

TEST_F(XInputManagerTest, AMissingEntryPointIsLoggedAndFails) {
  // Two entry points are missing, but the log names only the battery one.
  Pads().Missing = {"XInputGetBatteryInformation", "XInputEnable"};
  TLogCapture LLog;
  EXPECT_FALSE(FManager.Initialize());
  EXPECT_EQ(LLog.Lines(), std::vector<std::string>{
                              "failed to initialize XInput gamepad controller: \"XInputGetBatteryInformation\" "
                              "procedure not found"});
  // It never initialized: every refresh would fail, and says why.
  FManager.Refresh();
  EXPECT_TRUE(LLog.Contains("TXInputManager.Refresh: XInput manager not initialized in TXInputManager.Refresh"));
}

TEST_F(XInputManagerTest, SlotQueriesCheckTheManagerThenTheIndex) {
  // Returns the message of the Exception that the call throws, or "no exception" when it throws
  // none.
  auto Message = [&](auto ACall) {
    try {
      ACall();
    } catch (const Exception& E) {
      return E.Message();
    }
    return std::string("no exception");
  };
  // Index 7 is out of range, yet the message is about initialization, so the manager is checked
  // before the index.
  EXPECT_EQ(Message([&] { FManager.GetConnected(7); }),
            "XInput manager not initialized in TXInputManager.GetConnected");
  ASSERT_TRUE(FManager.Initialize());
  EXPECT_EQ(Message([&] { FManager.GetConnected(4); }),
            "XInput Manager: controller index out of bounds in TXInputManager.GetConnected (4)");
  EXPECT_EQ(Message([&] { FManager.Vibrate(9, 1, 1); }),
            "XInput Manager: controller index out of bounds in TXInputManager.Vibrate (9)");
  // Index 3 is in range but nothing is plugged there, so the queries return their empty values
  // instead of throwing.
  EXPECT_FALSE(FManager.GetConnected(3));
  EXPECT_EQ(FManager.LeftJoystick(3), xidNone);
  EXPECT_EQ(FManager.GetTriggerValue(3, xitLeft), 0);
}

TEST_F(XInputManagerTest, ControllersAreFoundAtScansAndLostAtTheNextRead) {
  Listen();
  ASSERT_TRUE(FManager.Initialize());
  // Slot 1 is plugged after Initialize, so the scan that Initialize made did not see it.
  Pads().Plug(1, true);
  for (int I = 0; I < 99; ++I) FManager.Refresh();
  EXPECT_EQ(Take(), TEvents{});
  FManager.Refresh();  // the 100th refresh scans
  EXPECT_EQ(Take(), TEvents{"connect 1"});
  EXPECT_TRUE(FManager.GetConnected(1));
  // The loss needs no scan: the next Refresh reads the slot, gets not-connected and reports it.
  Pads().Plug(1, false);
  FManager.Refresh();
  EXPECT_EQ(Take(), TEvents{"disconnect 1"});
  EXPECT_FALSE(FManager.GetConnected(1));
}

TEST_F(XInputManagerTest, ButtonsAreReportedFromChangedStates) {
  // Plugged before Initialize, the pad is found by the scan that Initialize makes, so connect 0
  // arrives without any Refresh.
  Pads().Plug(0, true);
  Listen();
  ASSERT_TRUE(FManager.Initialize());
  EXPECT_EQ(Take(), TEvents{"connect 0"});
  // Set raises the packet number; the manager reports buttons only when it reads a new packet.
  Pads().Set(0, {XINPUT_GAMEPAD_A});
  FManager.Refresh();
  EXPECT_EQ(Take(), TEvents{"down 1000"});
  FManager.Refresh();  // same packet: nothing new
  EXPECT_EQ(Take(), TEvents{});
  // down reports every button held in the new state, A and B as 3000; the 0x0400 bit is left out.
  Pads().Set(0, {XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B | 0x0400});  // 0x0400 is no button
  FManager.Refresh();
  EXPECT_EQ(Take(), TEvents{"down 3000"});
  Pads().Set(0, {XINPUT_GAMEPAD_B});
  FManager.Refresh();
  // With only B held, down lists B, up lists A, which was released, and pressed repeats A as a
  // full press and release.
  EXPECT_EQ(Take(), (TEvents{"down 2000", "up 1000", "pressed 1000"}));
  EXPECT_TRUE(FManager.IsButtonPressed(0, XINPUT_GAMEPAD_B));
  // A mask asks whether all of its buttons are held, so A|B fails while only B is down.
  EXPECT_FALSE(FManager.IsButtonPressed(0, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B));
}

TEST_F(XInputManagerTest, HandlersMayReadThePreviousStateWhenAskedTo) {
  Pads().Plug(0, true);
  ASSERT_TRUE(FManager.Initialize());
  uint16_t LSeen = 0xFFFF;
  // The handler reads the manager's stored state while the event is being fired.
  FManager.OnButtonsDown = [&](TObject*, uint32_t, uint16_t) { LSeen = FManager.GetState(0).Gamepad.Buttons; };
  Pads().Set(0, {XINPUT_GAMEPAD_A});
  FManager.Refresh();
  // By default the new state is stored before the events fire, so the handler already sees A.
  EXPECT_EQ(LSeen, XINPUT_GAMEPAD_A);
  FManager.SetFireEventsBeforeStoringState(true);
  Pads().Set(0, {XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_X});
  FManager.Refresh();
  // With events fired first, the handler still sees the old A, while the stored state afterwards
  // holds A|X.
  EXPECT_EQ(LSeen, XINPUT_GAMEPAD_A);
  EXPECT_EQ(FManager.GetState(0).Gamepad.Buttons, XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_X);
}

TEST_F(XInputManagerTest, TriggersAndSticksAreReportedAtEveryRefresh) {
  Pads().Plug(0, true);
  ASSERT_TRUE(FManager.Initialize());
  Listen();
  int LSticks = 0;
  FManager.OnThumbStick = [&](TObject*, uint32_t, TXInputThumb, double X, double Y) {
    ++LSticks;
    EXPECT_EQ(X, 0);
    EXPECT_EQ(Y, 0);
  };
  TXInputGamepad G;
  G.LeftTrigger = 30;  // the threshold itself is not beyond it
  G.RightTrigger = 31;
  Pads().Set(0, G);
  FManager.Refresh();
  FManager.Refresh();
  // Only the right trigger, 31, is beyond the threshold; it is reported at both refreshes although
  // the packet did not change, and int 1 is xitRight.
  EXPECT_EQ(Take(), (TEvents{"trigger 1 31", "trigger 1 31"}));
  EXPECT_EQ(LSticks, 4);  // both sticks, at rest, at both refreshes
  EXPECT_TRUE(FManager.IsTriggerPressed(0, xitRight));
  EXPECT_FALSE(FManager.IsTriggerPressed(0, xitLeft));
  // Lowering slot 0's threshold to 29 puts the left value of 30 beyond it, so the left trigger (0)
  // is reported too.
  FManager.SetGamepadTriggerThreshold(0, 29);
  FManager.Refresh();
  EXPECT_EQ(Take(), (TEvents{"trigger 0 30", "trigger 1 31"}));
}

TEST_F(XInputManagerTest, DeadZonesApplyOnlyWhileBothAxesAreInside) {
  Pads().Plug(0, true);
  ASSERT_TRUE(FManager.Initialize());
  struct TCase {
    int16_t X, Y;
    double EX, EY;
    TXInputDirection Direction;
  } LCases[] = {
      {1000, -7000, 0, 0, xidNone},                           // inside the left dead zone 7849
      {7849, 100, 7849 / 32768.0, 100 / 32768.0, xidRight},   // one axis out: both count
      {0, 20000, 0, 20000 / 32768.0, xidUp},
      {0, -32768, 0, -1, xidDown},
      {-20000, 20000, -20000 / 32768.0, 20000 / 32768.0, xidUpLeft},
      {20000, -20000, 20000 / 32768.0, -20000 / 32768.0, xidDownRight},
  };
  for (const TCase& C : LCases) {
    TXInputGamepad G;
    G.ThumbLX = C.X;
    G.ThumbLY = C.Y;
    Pads().Set(0, G);
    FManager.Refresh();
    double X = 9, Y = 9;
    // The last argument applies the dead zone; each axis is divided by 32768, so -32768 gives
    // exactly -1.
    FManager.LeftThumb(0, X, Y, true);
    EXPECT_DOUBLE_EQ(X, C.EX) << C.X << "," << C.Y;
    EXPECT_DOUBLE_EQ(Y, C.EY) << C.X << "," << C.Y;
    EXPECT_EQ(FManager.LeftJoystick(0), C.Direction) << C.X << "," << C.Y;
    // Without the dead zone, the raw X is always scaled.
    FManager.LeftThumb(0, X, Y, false);
    // The second row shows that 7849 itself counts as outside the zone, so Y's small 100 passes
    // unchanged as well.
    EXPECT_DOUBLE_EQ(X, C.X / 32768.0);
  }
  // The right stick's dead zone is larger.
  TXInputGamepad G;
  // 8000 is outside the left zone's 7849 but still inside the right stick's zone, so it reads as 0
  // and as no direction.
  G.ThumbRX = 8000;
  Pads().Set(0, G);
  FManager.Refresh();
  double X = 9, Y = 9;
  FManager.RightThumb(0, X, Y, true);
  EXPECT_EQ(X, 0);
  EXPECT_EQ(FManager.RightJoystick(0), xidNone);
}

TEST(ThumbDirectionTest, EverySectorBoundaryBelongsToADirection) {
  // The eight boundaries lie at odd multiples of pi/8; each belongs to the sector above it.
  for (int K = 1; K < 16; K += 2) {
    const double A = K * std::numbers::pi / 8;
    // A point on the unit circle, placed exactly on boundary K.
    const TXInputDirection D = DirectionFromThumb(std::cos(A), std::sin(A));
    EXPECT_NE(D, xidNone) << K;
  }
  EXPECT_EQ(DirectionFromThumb(0, 0), xidNone);
  EXPECT_EQ(DirectionFromThumb(1, 0), xidRight);
  // A tiny negative Y stays in the right sector, which spans the boundaries on either side of
  // angle 0.
  EXPECT_EQ(DirectionFromThumb(1, -1e-9), xidRight);
  EXPECT_EQ(DirectionFromThumb(-1, 0), xidLeft);
  EXPECT_EQ(DirectionFromThumb(-1, -1), xidDownLeft);
}

TEST_F(XInputManagerTest, ALowBatteryWarnsWhenFirstSeenAndWhenItDrops) {
  Pads().Plug(0, true, {BATTERY_TYPE_ALKALINE, BATTERY_LEVEL_LOW});
  Pads().Plug(1, true, {BATTERY_TYPE_NIMH, BATTERY_LEVEL_FULL});
  Pads().Plug(2, true, {BATTERY_TYPE_WIRED, BATTERY_LEVEL_FULL});
  Listen();
  ASSERT_TRUE(FManager.Initialize());
  // The scan that Initialize makes goes through the slots in order: slot 0 connects and warns with
  // its level before slot 1 and slot 2 connect.
  EXPECT_EQ(Take(), (TEvents{"connect 0", "battery 1", "connect 1", "connect 2"}));
  EXPECT_TRUE(FManager.GetBattery(0));
  // GetBattery is true only for the battery-powered pads; the wired one gives false.
  EXPECT_FALSE(FManager.GetBattery(2));  // wired
  // One hundred refreshes include one scan, and battery levels are read at scans.
  auto Scan = [&] {
    for (int I = 0; I < 100; ++I) FManager.Refresh();
  };
  Scan();
  EXPECT_EQ(Take(), TEvents{});  // still low: no second warning
  Pads().SetBatteryLevel(1, BATTERY_LEVEL_LOW);
  Pads().SetBatteryLevel(0, BATTERY_LEVEL_EMPTY);
  Scan();
  // Slot 0 warns again because its level dropped from low to empty, and slot 1 warns when it first
  // turns low; the warnings come in slot order, each with the new level.
  EXPECT_EQ(Take(), (TEvents{"battery 0", "battery 1"}));
  EXPECT_EQ(FManager.GetBatteryState(1), BATTERY_LEVEL_LOW);
}

TEST_F(XInputManagerTest, VibrationReachesTheControllerAndNoticesItsLoss) {
  Pads().Plug(2, true);
  Listen();
  ASSERT_TRUE(FManager.Initialize());
  FManager.Vibrate(2, 1000, 2000);
  EXPECT_EQ(Pads().Vibration(2).LeftMotorSpeed, 1000);
  EXPECT_EQ(Pads().Vibration(2).RightMotorSpeed, 2000);
  Pads().Plug(2, false);
  // Discards the connect line from Initialize, so only what Vibrate causes is left.
  Take();
  // Vibrating an unplugged slot gets a not-connected result, which the manager reports as a
  // disconnect.
  FManager.Vibrate(2, 1, 1);
  EXPECT_EQ(Take(), TEvents{"disconnect 2"});
}

// ---------------------------------------------------------------------------
// The game-pad handler thread with the controller.

class GamePadHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Slot 0 is plugged before the controller exists, so its game-pad thread finds the pad from
    // the start.
    FInstalled.Pads->Plug(0, true);
    FController = New<TVantrelInputController>(nullptr);
    FController->SetSupported({TVantrelInputDeviceType::GamePad});
    // The handlers record input codes and user numbers as decimal numbers; the codes carry no
    // slot.
    FController->OnGamePadConnect = [this](TObject*, int64_t AState, int32_t AUser) {
      FEvents.push_back(Format("connect %d %d", AState, AUser));
    };
    FController->OnGamePadDisconnect = [this](TObject*, int64_t AState, int32_t AUser) {
      FEvents.push_back(Format("disconnect %d %d", AState, AUser));
    };
    FController->OnGamePadButtonDown = [this](TObject*, int64_t AState, TVantrelGamePadButtons) {
      FEvents.push_back(Format("down %d", AState));
    };
    FController->OnGamePadButtonUp = [this](TObject*, int64_t AState, TVantrelGamePadButtons) {
      FEvents.push_back(Format("up %d", AState));
    };
    FController->OnGamePadTrigger = [this](TObject*, int64_t AState, TVantrelGamePadButtons, uint8_t AValue,
                                           uint64_t) { FEvents.push_back(Format("trigger %d %d", AState, int(AValue))); };
    FController->OnGamePadFeedback = [this](TObject*, int64_t AState, TVantrelGamePadButtons, TPointF& APos,
                                            uint64_t) {
      // Feedback is delivered on the main thread; centred positions are not logged, so only pushed
      // sticks show up.
      EXPECT_TRUE(TThread::IsMainThread());
      if (APos.X != 0 || APos.Y != 0) FEvents.push_back(Format("stick %d %.2f %.2f", AState, APos.X, APos.Y));
    };
  }
  void TearDown() override { FController->Free(); }
  bool Seen(const std::string& AEvent) const { return std::find(FEvents.begin(), FEvents.end(), AEvent) != FEvents.end(); }
  // A code counts as held while the controller keeps a persistent Activated message for it.
  bool Held(int64_t ACode) const {
    TVantrelInputMessage LMessage;
    return FController->GetPersistentMessage(TVantrelInputDeviceType::GamePad, ACode, LMessage) &&
           LMessage.Mode == TVantrelInputMode::Activated;
  }
  // The game-pad handler's own message buffer, which its hot keys are matched against.
  TVantrelInputMessageBuffer* Buffer() const {
    return FController->GetHandler(TVantrelInputDeviceType::GamePad)->Buffer();
  }

  TFakeGamePadsInstalled FInstalled;
  TVantrelInputController* FController = nullptr;
  std::vector<std::string> FEvents;
};

TEST_F(GamePadHandlerTest, PadEventsReachTheControllerAndItsHotKeys) {
  namespace C = input_code;
  TVantrelHotKeyItem* LJump = FController->AddHotKey("GAMEPAD_JUMP");
  LJump->GetOrAddInput(TVantrelInputDeviceType::GamePad, GamePadButtonToCode(TVantrelGamePadButton::ButtonA));
  std::optional<TVantrelHotKeyInputRaw> LInput;
  LJump->OnTriggered = [&](TVantrelHotKeyItem*, const TVantrelHotKeyRaw& AInput, TVantrelInputMode) {
    LInput = AInput.Input(TVantrelInputDeviceType::GamePad);
  };
  // The connection was seen while the controller was off: it is known, not reported.
  ASSERT_TRUE(WaitUntil([&] { return Held(C::GamePadConnected); }));
  // Enabled only after the connection is held, so the connect event must not be reported, as
  // checked below.
  FController->SetEnabled(true);

  TXInputGamepad G;
  G.Buttons = XINPUT_GAMEPAD_A;
  G.RightTrigger = 200;
  // 16384 / 32768 gives 0.50 on the left stick's Y, as the awaited stick line shows.
  G.ThumbLY = 16384;
  FInstalled.Pads->Set(0, G);
  ASSERT_TRUE(WaitUntil([&] { return LInput && Seen("trigger 2097185 200") && Seen("stick 2097200 0.00 0.50"); }));
  EXPECT_TRUE(Seen("down 2097166"));
  EXPECT_FALSE(Seen("connect 2097153 0"));
  // The sticks are not among the held codes the hot key saw.
  EXPECT_TRUE(LInput->Contains(TVantrelHotKeyInputRaw{2, {C::GamePadConnected, 2097166}}));
  EXPECT_FALSE(LInput->Contains(TVantrelHotKeyInputRaw{1, {C::GamePadLeftThumb}}));
  EXPECT_FALSE(LInput->Contains(TVantrelHotKeyInputRaw{1, {C::GamePadRightThumb}}));
  TPoint LTriggers;
  EXPECT_TRUE(FController->GetLastGamePadTriggers(LTriggers));
  // X is the left trigger (0) and Y is the right trigger (200).
  EXPECT_EQ(LTriggers, TPoint(0, 200));
  TPointF LStick;
  EXPECT_TRUE(FController->GetLastGamePadThumbstickPosLeft(LStick));
  EXPECT_EQ(LStick, TPointF(0, 0.5f));
  // The right stick either has no reading or reads centred.
  EXPECT_FALSE(FController->GetLastGamePadThumbstickPosRight(LStick) && (LStick.X != 0 || LStick.Y != 0));

  // Letting go of the trigger releases its code; so does the button.
  FInstalled.Pads->Set(0, TXInputGamepad{});
  ASSERT_TRUE(WaitUntil([&] { return Seen("up 2097166"); }));
  // Falling to 0 releases the trigger's held code, which is checked separately from the button's
  // up event.
  ASSERT_TRUE(WaitUntil([&] { return !Held(C::GamePadRightTrigger); }));

  // Unplugged: the disconnection is reported and the connection released.
  FInstalled.Pads->Plug(0, false);
  ASSERT_TRUE(WaitUntil([&] { return Seen("disconnect 2097154 0"); }));
  EXPECT_FALSE(Held(C::GamePadConnected));
}

// A controller unplugged while the d-pad is held lets it go: the release hot key runs
// once, and later wake-ups of the hot-key thread (any key or mouse event) no longer step
// the character. Plugged in again idle, it reports no second release.
TEST_F(GamePadHandlerTest, UnpluggingReleasesTheButtonsTheControllerHeld) {
  using B = TVantrelGamePadButton;
  TVantrelHotKeyItem* LUp = FController->AddHotKey("GAMEPAD_MOVE_FORWARD");
  LUp->GetOrAddInput(TVantrelInputDeviceType::GamePad, GamePadButtonToCode(B::DPadUp));
  LUp->SetTriggerOnDeactivate(true);
  LUp->SetLockTime(0);
  std::atomic<int> LPressed{0}, LReleased{0};
  LUp->OnTriggered = [&](TVantrelHotKeyItem*, const TVantrelHotKeyRaw&, TVantrelInputMode AMode) {
    // Counts presses and releases apart; the counters are atomic because the hot keys run off the
    // test thread.
    ++(AMode == TVantrelInputMode::Activated ? LPressed : LReleased);
  };
  // A hot key on a code the test puts in the buffer: once it fires, every check before it ran.
  const int64_t LMarkerCode = GamePadButtonToCode(B::ButtonY);
  TVantrelHotKeyItem* LMarker = FController->AddHotKey("MARKER");
  LMarker->GetOrAddInput(TVantrelInputDeviceType::GamePad, LMarkerCode);
  LMarker->SetLockTime(0);
  std::atomic<int> LMarked{0};
  LMarker->OnTriggered = [&](TVantrelHotKeyItem*, const TVantrelHotKeyRaw&, TVantrelInputMode) { ++LMarked; };
  // Puts the marker code into the buffer, wakes the hot-key thread five times and waits for the
  // marker's hot key, so the earlier wake-ups have been handled. The marker is then removed, so it
  // fires only when asked to.
  auto LCheckAfterWakeUps = [&] {
    TVantrelInputMessage LMessage = TVantrelInputMessage::Create(TVantrelInputDeviceType::GamePad, TVantrelInputMode::Activated);
    LMessage.Code = LMarkerCode;
    Buffer()->Add(LMessage);
    for (int I = 0; I < 5; ++I) FController->NotifyMessage(TVantrelInputMode::Activated);
    const int LBefore = LMarked;
    ASSERT_TRUE(WaitUntil([&] { return LMarked > LBefore; }));
    Buffer()->Remove(LMarkerCode);
  };
  FController->SetEnabled(true);

  TXInputGamepad G;
  G.Buttons = XINPUT_GAMEPAD_DPAD_UP;
  FInstalled.Pads->Set(0, G);
  ASSERT_TRUE(WaitUntil([&] { return LPressed > 0; }));
  FInstalled.Pads->Plug(0, false);
  ASSERT_TRUE(WaitUntil([&] { return Seen("disconnect 2097154 0"); }));
  LCheckAfterWakeUps();
  EXPECT_EQ(LReleased, 1);
  EXPECT_TRUE(Seen("up 2097155"));
  // The unplug also took the d-pad's held code away.
  EXPECT_FALSE(Held(GamePadButtonToCode(B::DPadUp)));
  const int LPressedAtUnplug = LPressed;
  LCheckAfterWakeUps();
  EXPECT_EQ(LPressed, LPressedAtUnplug) << "the d-pad fired again after the controller went";

  // Back with X held: the first state read after the scan that finds it reports X.
  G.Buttons = XINPUT_GAMEPAD_X;
  // Set before Plug, so the first state read after the scan that finds the pad already holds X.
  FInstalled.Pads->Set(0, G);
  FInstalled.Pads->Plug(0, true);
  ASSERT_TRUE(WaitUntil([&] { return Seen("connect 2097153 0") && Seen("down 2097169"); }));
  LCheckAfterWakeUps();
  // Reconnecting with X must not produce another d-pad release or press.
  EXPECT_EQ(LReleased, 1) << "a second release at the reconnection";
  EXPECT_EQ(LPressed, LPressedAtUnplug);
}

// A controller unplugged with its sticks pushed lets them go too: both read as centred and
// their centred positions are reported once (a character stops instead of keeping its walk
// while nothing reports a stick). Codes carry no slot: while another controller is there,
// its own reports stand and nothing is centred in between.
TEST_F(GamePadHandlerTest, UnpluggingCentresTheSticksTheControllerHeld) {
  namespace C = input_code;
  struct TReport {
    int64_t Code;
    TPointF Position;
  };
  std::vector<TReport> LReports;
  FController->OnGamePadFeedback = [&](TObject*, int64_t ACode, TVantrelGamePadButtons, TPointF& APos, uint64_t) {
    LReports.push_back({ACode, APos});
  };
  // Reads the last stored position of the given stick from the controller.
  auto LStick = [&](int64_t ACode) {
    TPointF P;
    (ACode == C::GamePadLeftThumb ? FController->GetLastGamePadThumbstickPosLeft(P)
                                  : FController->GetLastGamePadThumbstickPosRight(P));
    return P;
  };
  // Counts the centred reports for one stick code from index AFrom onwards.
  auto LCentredReports = [&](size_t AFrom, int64_t ACode) {
    return std::count_if(LReports.begin() + std::ptrdiff_t(AFrom), LReports.end(), [&](const TReport& R) {
      return R.Code == ACode && R.Position.X == 0 && R.Position.Y == 0;
    });
  };
  FController->SetEnabled(true);
  // The same unplug is run with the first pad alone and then with a second pad that stays plugged.
  for (const bool LSecondPad : {false, true}) {
    SCOPED_TRACE(LSecondPad ? "another controller stays" : "the only controller");
    FEvents.clear();
    TXInputGamepad G;
    G.ThumbLY = 30000;
    G.ThumbRX = -30000;
    FInstalled.Pads->Set(0, G);
    FInstalled.Pads->Plug(0, true);
    if (LSecondPad) {
      TXInputGamepad LOther;
      LOther.ThumbLX = 20000;
      FInstalled.Pads->Set(1, LOther);
      FInstalled.Pads->Plug(1, true);
      ASSERT_TRUE(WaitUntil([&] { return Seen("connect 2097153 1"); }));
    }
    // Codes carry no slot, so with the second pad the left stick shows that pad's X of 20000
    // instead of slot 0's Y.
    ASSERT_TRUE(WaitUntil([&] {
      return LStick(C::GamePadRightThumb).X < -0.5f &&
             (LSecondPad ? LStick(C::GamePadLeftThumb).X > 0.5f : LStick(C::GamePadLeftThumb).Y > 0.5f);
    }));
    const size_t LBefore = LReports.size();
    FInstalled.Pads->Plug(0, false);
    ASSERT_TRUE(WaitUntil([&] { return Seen("disconnect 2097154 0"); }));
    if (LSecondPad) {
      // The stick of the controller still there, reported after the other one went.
      const size_t LAtDisconnect = LReports.size();
      // More than two reports after the disconnect show that the remaining pad keeps reporting,
      // and none of them centres the left stick.
      ASSERT_TRUE(WaitUntil([&] { return LReports.size() > LAtDisconnect + 2; }));
      EXPECT_EQ(LCentredReports(LBefore, C::GamePadLeftThumb), 0);
      // 20000 / 32768 is about 0.61.
      EXPECT_NEAR(LStick(C::GamePadLeftThumb).X, 20000 / 32768.0, 1e-3);
      FInstalled.Pads->Plug(1, false);
      ASSERT_TRUE(WaitUntil([&] { return Seen("disconnect 2097154 1"); }));
    } else {
      // Alone, each stick gets exactly one centred report after the unplug.
      EXPECT_EQ(LCentredReports(LBefore, C::GamePadLeftThumb), 1);
      EXPECT_EQ(LCentredReports(LBefore, C::GamePadRightThumb), 1);
      EXPECT_EQ(LStick(C::GamePadLeftThumb).X, 0);
      EXPECT_EQ(LStick(C::GamePadLeftThumb).Y, 0);
      EXPECT_EQ(LStick(C::GamePadRightThumb).X, 0);
    }
  }
}

TEST_F(GamePadHandlerTest, ButtonsStillMatchWhileSticksAndTriggersMove) {
  using B = TVantrelGamePadButton;
  TVantrelHotKeyItem* LChord = FController->AddHotKey("AB");
  LChord->GetOrAddInput(TVantrelInputDeviceType::GamePad, GamePadButtonToCode(B::ButtonA));
  LChord->GetOrAddInput(TVantrelInputDeviceType::GamePad, GamePadButtonToCode(B::ButtonB));
  int LTriggered = 0;
  LChord->OnTriggered = [&](TVantrelHotKeyItem*, const TVantrelHotKeyRaw&, TVantrelInputMode) { ++LTriggered; };
  FController->SetEnabled(true);
  TXInputGamepad G;
  // Both triggers fully pressed and two sticks pushed; 30000 / 32768 prints as 0.92 on the right
  // Y.
  G.LeftTrigger = G.RightTrigger = 255;
  G.ThumbLX = G.ThumbRY = 30000;
  FInstalled.Pads->Set(0, G);
  ASSERT_TRUE(WaitUntil([&] { return Seen("trigger 2097184 255") && Seen("stick 2097201 0.00 0.92"); }));
  G.LeftTrigger = G.RightTrigger = 0;
  // The left stick stays pushed the other way while the chord is pressed below.
  G.ThumbLX = -30000;
  FInstalled.Pads->Set(0, G);
  // Waits for both trigger codes to go, so only sticks remain alongside the buttons.
  ASSERT_TRUE(WaitUntil([&] { return !Held(input_code::GamePadLeftTrigger) && !Held(input_code::GamePadRightTrigger); }));
  G.Buttons = XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_B;
  FInstalled.Pads->Set(0, G);
  // The A and B chord fires although a stick is still pushed.
  ASSERT_TRUE(WaitUntil([&] { return LTriggered > 0; }));
}

// The stick feedback runs while the game-pad thread waits for it; its handler may still
// free the controller or make it replace its handlers (and a button's handler too): that
// thread is let go instead of waited for, and ends and goes once the handler returned.
TEST(GamePadHandlerLifetime, AHandlerMayFreeTheControllerOrReplaceItsHandlers) {
  const testing::TWatchdog LWatchdog("a game-pad handler freeing its controller");
  enum TCase { StickFrees, ButtonFrees, StickReplacesHandlers };
  // Each case builds its own fake and controller, so one case's let-go thread cannot touch the
  // next.
  for (const TCase LCase : {StickFrees, ButtonFrees, StickReplacesHandlers}) {
    SCOPED_TRACE(int(LCase));
    TFakeGamePadsInstalled LInstalled;
    LInstalled.Pads->Plug(0, true);
    // Freed by the handler in the two freeing cases, and at the end of the loop otherwise.
    auto* LController = New<TVantrelInputController>(nullptr);
    LController->SetSupported({TVantrelInputDeviceType::GamePad});
    bool LDone = false;
    int LFeedback = 0;
    // Runs once per case: it either asks for the game-pad handlers again or frees the controller
    // and clears the pointer that the later checks test.
    auto LAct = [&] {
      LDone = true;
      if (LCase == StickReplacesHandlers) {
        LController->SetSupported({TVantrelInputDeviceType::GamePad});
        return;
      }
      LController->Free();
      LController = nullptr;
    };
    LController->OnGamePadFeedback = [&](TObject*, int64_t, TVantrelGamePadButtons, TPointF& APos, uint64_t) {
      ++LFeedback;
      // Acts on the first pushed-stick feedback; the pushed ThumbLY is reported at every poll, so
      // this comes soon after enabling.
      if (LCase != ButtonFrees && !LDone && APos.Y != 0) LAct();
    };
    LController->OnGamePadButtonDown = [&](TObject*, int64_t, TVantrelGamePadButtons) {
      if (LCase == ButtonFrees && !LDone) LAct();
    };
    // Each case expects exactly one more closing than it found here.
    const int LClosings = LInstalled.Pads->Closings();
    LController->SetEnabled(true);
    TXInputGamepad G;
    G.ThumbLY = 30000;  // reported at every poll
    G.Buttons = XINPUT_GAMEPAD_A;
    LInstalled.Pads->Set(0, G);
    // The first game-pad thread closes its device, then is waited for and freed.
    if (LCase == StickFrees) {
      // Shutdown before the main thread got to it: the thread is waited for and freed,
      // its call to do that dropped.
      ASSERT_TRUE(WaitUntil([&] { return LDone; }));
      while (LInstalled.Pads->Closings() != LClosings + 1) TThread::Sleep(1);
      // Waits for and frees the let-go thread right away; CheckSynchronize then returns false
      // because that thread's queued call was dropped.
      TVantrelInputController::FreeLetGoHandlers();
      EXPECT_FALSE(TThread::CheckSynchronize());
    }
    // Waits until the handler has acted and the first game-pad thread has closed its device once.
    ASSERT_TRUE(WaitUntil([&] { return LDone && LInstalled.Pads->Closings() == LClosings + 1; }));
    // Runs any call that a game-pad thread queued for the main thread.
    TThread::CheckSynchronize();
    // In the freeing cases nothing is left to check.
    if (!LController) continue;
    // The new game-pad handler reports to the controller.
    EXPECT_EQ(LController->Handlers().size(), 1u);
    // Enabled again, so the handler made by SetSupported starts its own thread.
    LController->SetEnabled(true);
    const int LBefore = LFeedback;
    // Further feedback shows the new handler reports to the same controller.
    ASSERT_TRUE(WaitUntil([&] { return LFeedback > LBefore + 2; }));
    LController->Free();
  }
}

}  // namespace
}  // namespace vantrel
