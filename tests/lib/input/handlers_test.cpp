// The keyboard and mouse handler threads with the controller: events posted to the
// platform's hooks reach the hot keys and the controller's events on the main thread.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <thread>

#include "input_test_support.h"
#include "lib/input/controller_input_keyboard_windows.h"
#include "lib/input/controller_input_mouse_windows.h"
#include "platform/fmx/record_types.h"
#include "platform/window/hooks.h"

namespace vantrel {
namespace {

using testing::Drain;
using testing::WaitUntil;
using K = TVantrelInputDeviceType;
using M = TVantrelInputMode;

// Tick count narrowed to 32 bits, used as the time stamp of each event the helpers below post to
// the hooks.
uint32_t Now() { return static_cast<uint32_t>(TThread::GetTickCount()); }
void Key(uint32_t AKey, bool ADown) { PostKeyboardHookEvent(ADown ? WM_KEYDOWN : WM_KEYUP, AKey, 0, Now()); }
// AData carries what the message needs in its high word, such as the wheel delta or which extra
// button, as the mouse tests pass it.
void Mouse(uint32_t AMessage, int X, int Y, uint32_t AData = 0) { PostMouseHookEvent(AMessage, TPoint(X, Y), AData, Now()); }

// CPU time of the whole process, all its threads, in milliseconds: 2 s and 500000 ns give 2000.5.
double ProcessCpuMs() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return T.tv_sec * 1e3 + T.tv_nsec / 1e6;
}

// A controller on keyboard and mouse (game pads have their own tests), its hooks
// installed before the test posts anything.
class HandlersTest : public ::testing::Test {
 protected:
  // Starts from no held mouse buttons, so the button states that the mouse test compares are not
  // shaped by an earlier test.
  void SetUp() override {
    ReleaseHeldMouseButtons();
    FController = New<TVantrelInputController>(nullptr);
    FController->SetSupported({K::Keyboard, K::Mouse});
    // Key events must reach the main thread, however the hook threads received them; the check
    // runs inside the handler so every delivery is checked.
    FController->OnKeyDown = [this](TObject*, int32_t AKey) {
      EXPECT_TRUE(TThread::IsMainThread());
      FDown.push_back(AKey);
    };
    FController->OnKeyUp = [this](TObject*, int32_t AKey) { FUp.push_back(AKey); };
    // The handlers install their low-level hooks on their own threads, so the wait makes sure both
    // are in place before any test posts an event.
    ASSERT_TRUE(WaitUntil([] {
      return InstalledHookCount(WH_KEYBOARD_LL) >= 1 && InstalledHookCount(WH_MOUSE_LL) >= 1;
    }));
  }
  // Freeing the controller must remove both hooks; zero counts show that no handler left one
  // behind.
  void TearDown() override {
    FController->Free();
    EXPECT_EQ(InstalledHookCount(WH_KEYBOARD_LL), 0);
    EXPECT_EQ(InstalledHookCount(WH_MOUSE_LL), 0);
  }
  // AOnRelease picks exactly one of the two trigger modes, and the trigger records the hot key's
  // name after checking it runs on the main thread.
  TVantrelHotKeyItem* HotKey(const std::string& AName, int64_t ACode, bool AOnRelease = false, K AKind = K::Keyboard) {
    TVantrelHotKeyItem* H = FController->GetOrAddHotKey(AName);
    H->SetTriggerOnActivate(!AOnRelease);
    H->SetTriggerOnDeactivate(AOnRelease);
    H->GetOrAddInput(AKind, ACode);
    H->OnTriggered = [this](TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&, M) {
      EXPECT_TRUE(TThread::IsMainThread());
      FTriggered.push_back(AItem->Name());
    };
    return H;
  }
  int Count(const std::string& AName) const { return int(std::count(FTriggered.begin(), FTriggered.end(), AName)); }
  TVantrelInputMessageBuffer* Buffer(K AKind) const { return FController->GetHandler(AKind)->Buffer(); }
  // True only when the controller keeps a persistent message for the code and that message is in
  // AMode.
  bool Holds(K AKind, int64_t ACode, M AMode) const {
    TVantrelInputMessage LMessage;
    return FController->GetPersistentMessage(AKind, ACode, LMessage) && LMessage.Mode == AMode;
  }

  TVantrelInputController* FController = nullptr;
  std::vector<int32_t> FDown, FUp;
  std::vector<std::string> FTriggered;
};

// Both hot keys watch key 87: W fires on the press, W_UP only on the release.
TEST_F(HandlersTest, AKeyReachesItsEventsAndHotKeysOnTheMainThread) {
  HotKey("W", 87);
  HotKey("W_UP", 87, true);
  FController->SetEnabled(true);
  Key(87, true);
  ASSERT_TRUE(WaitUntil([&] { return !FDown.empty() && Count("W") > 0; }));
  EXPECT_EQ(FDown.front(), 87);
  EXPECT_TRUE(Holds(K::Keyboard, 87, M::Activated));
  EXPECT_EQ(Count("W_UP"), 0);

  Key(87, false);
  ASSERT_TRUE(WaitUntil([&] { return FUp.size() == 1 && Count("W_UP") == 1; }));
  const size_t LDowns = FDown.size();
  // Waits 60 ms, several poll intervals, so a key still counted as held would show up as more
  // presses.
  Drain(60);  // released: no more reports, and the release triggered once
  EXPECT_EQ(FDown.size(), LDowns);
  EXPECT_EQ(FUp, std::vector<int32_t>{87});
  EXPECT_EQ(Count("W_UP"), 1);
  EXPECT_FALSE(FController->GetHandler(K::Keyboard)->Buffer()->Contains(87));  // consumed
}

TEST_F(HandlersTest, AHeldKeyIsReportedAtEveryPoll) {
  // A lock time of 0 lets every poll trigger again; the default would space the triggers out.
  HotKey("W", 87)->SetLockTime(0);
  FController->SetEnabled(true);
  Key(87, true);
  // Held for a while, it repeats at the poll interval (10 ms): events and triggers.
  ASSERT_TRUE(WaitUntil([&] { return FDown.size() >= 4 && Count("W") >= 3; }));
  Key(87, false);
  ASSERT_TRUE(WaitUntil([&] { return FUp.size() == 1; }));
  for (int32_t LKey : FDown) EXPECT_EQ(LKey, 87);
}

// Taps whose press and release arrive together (as a main thread busy with a long frame
// delivers them) each reach the key down and key up events: none is lost.
TEST_F(HandlersTest, TapsWhosePressAndReleaseArriveTogetherAreEachReported) {
  FController->SetEnabled(true);
  // The twenty pairs are posted back to back, so several presses and releases of key 69 can wait
  // in a buffer together.
  constexpr size_t CTaps = 20;
  for (size_t I = 0; I < CTaps; ++I) {
    Key(69, true);
    Key(69, false);
  }
  ASSERT_TRUE(WaitUntil([&] { return FUp.size() == CTaps && FDown.size() == CTaps; }))
      << FDown.size() << " presses, " << FUp.size() << " releases";
  Drain(60);
  EXPECT_EQ(FDown.size(), CTaps);
  EXPECT_EQ(FUp.size(), CTaps);
  // After the last release the key must not be left held.
  EXPECT_FALSE(Holds(K::Keyboard, 69, M::Activated));
}

// The controller is never enabled here, yet the mouse position still has to be tracked.
TEST_F(HandlersTest, ADisabledControllerDeliversNothingButKeepsTheDeviceState) {
  HotKey("W", 87);
  Key(87, true);
  Mouse(WM_MOUSEMOVE, 12, 34);
  TPoint LPos;
  ASSERT_TRUE(WaitUntil([&] { return FController->GetLastMousePosition(LPos); }));
  EXPECT_EQ(LPos, TPoint(12, 34));
  Key(87, false);
  Drain(60);
  EXPECT_TRUE(FDown.empty());
  EXPECT_TRUE(FUp.empty());
  EXPECT_TRUE(FTriggered.empty());
}

TEST_F(HandlersTest, MouseEventsKeepTheButtonCodesAndThePosition) {
  namespace C = input_code;
  std::vector<std::string> LEvents;
  auto Record = [&](const char* AName) {
    // AName is captured by value because the recorder outlives the Record call; the position is
    // cut to whole pixels and the states shown as their bit set, so a held left button reads as 1.
    return [&LEvents, AName](TObject*, TVantrelMouseStates AStates, TPointF& APos) {
      LEvents.push_back(Format("%s %d,%d %d", AName, int(APos.X), int(APos.Y), int(AStates.Bits())));
    };
  };
  FController->OnMouseDown = Record("down");
  FController->OnMouseUp = Record("up");
  FController->OnMouseDblClick = Record("dbl");
  FController->OnMouseMove = Record("move");
  FController->OnMouseWheel = [&](TObject*, TPointF&, int32_t ADelta) { LEvents.push_back(Format("wheel %d", ADelta)); };
  FController->SetEnabled(true);

  Mouse(WM_MOUSEMOVE, 5, 6);
  Mouse(WM_LBUTTONDOWN, 5, 6);
  Mouse(WM_LBUTTONUP, 5, 6);
  Mouse(WM_LBUTTONDBLCLK, 5, 6);
  // uint16_t(-120) is 65416; shifted 16 places it fills the high word, which the handler reads
  // back as a delta of -120.
  Mouse(WM_MOUSEWHEEL, 5, 6, uint32_t(uint16_t(-120)) << 16);
  ASSERT_TRUE(WaitUntil([&] { return LEvents.size() == 5; }));
  EXPECT_EQ(LEvents, (std::vector<std::string>{"move 5,6 0", "down 5,6 1", "up 5,6 0", "dbl 5,6 1", "wheel -120"}));
  // A press is reported before it is stored: wait for the state too.
  EXPECT_TRUE(WaitUntil([&] { return Holds(K::Mouse, C::MouseWheel, M::Activated); }));
  EXPECT_TRUE(Holds(K::Mouse, C::MouseLButton, M::Deactivated));
  EXPECT_TRUE(Holds(K::Mouse, C::MouseLButtonDblClick, M::Activated));

  // Releasing after a double click releases both codes; a move ends the wheel turn.
  Mouse(WM_LBUTTONUP, 5, 6);
  Mouse(WM_MOUSEMOVE, 7, 8);
  TPoint LPos;
  ASSERT_TRUE(WaitUntil([&] { return FController->GetLastMousePosition(LPos) && LPos == TPoint(7, 8); }));
  // Seven events mean the five above plus this up and this move.
  ASSERT_TRUE(WaitUntil([&] { return LEvents.size() == 7 && !Buffer(K::Mouse)->Contains(C::MouseWheel); }));
  EXPECT_TRUE(Holds(K::Mouse, C::MouseLButtonDblClick, M::Deactivated));
  TVantrelInputMessage LPosition;
  ASSERT_TRUE(FController->GetPersistentMessage(K::Mouse, C::MousePosition, LPosition));
  EXPECT_TRUE(LPosition.Persistent);
  // The position message stays in the buffer but never counts as an activated key.
  EXPECT_EQ(Buffer(K::Mouse)->GetRawKey(M::Activated).Count, 0);  // the position never matches

  // Either extra button's release releases the codes of both.
  Mouse(WM_XBUTTONDOWN, 7, 8, uint32_t(XBUTTON1) << 16);
  Mouse(WM_XBUTTONDOWN, 7, 8, uint32_t(XBUTTON2) << 16);
  Mouse(WM_XBUTTONUP, 7, 8, uint32_t(XBUTTON2) << 16);
  ASSERT_TRUE(WaitUntil([&] { return LEvents.size() == 10; }));
  EXPECT_TRUE(Holds(K::Mouse, C::MouseX1Button, M::Deactivated));
  EXPECT_TRUE(Holds(K::Mouse, C::MouseX2Button, M::Deactivated));
  // The final up still shows the first extra button as down in its states, though both codes are
  // released.
  EXPECT_EQ(LEvents.back(), "up 7,8 " + std::to_string(TVantrelMouseStates{TVantrelMouseState::X1ButtonDown}.Bits()));
}

TEST_F(HandlersTest, MovingTheCursorEmptiesTheMouseBuffer) {
  Mouse(WM_MOUSEMOVE, 1, 1);
  // One move leaves exactly one message in the mouse buffer, so an emptying by SetCursorPos can be
  // seen.
  ASSERT_TRUE(WaitUntil([&] { return Buffer(K::Mouse)->Count() == 1; }));
  TPoint LTarget(40, 30);
  FController->SetCursorPos(LTarget);
  ASSERT_TRUE(WaitUntil([&] { return Buffer(K::Mouse)->Count() == 0; }));
  EXPECT_EQ(GetSystemCursorPos(), LTarget);
}

TEST_F(HandlersTest, SupportingTheKeyboardAloneLeavesOneHandlerAndTheControllerOff) {
  FController->SetEnabled(true);
  // Dropping the mouse from the supported kinds rebuilds the handlers and switches the controller
  // off, though it was just enabled.
  FController->SetSupported({K::Keyboard});
  ASSERT_EQ(FController->Handlers().size(), 1u);
  EXPECT_EQ(FController->Handlers()[0]->Kind(), K::Keyboard);
  EXPECT_EQ(FController->GetHandler(K::Mouse), nullptr);
  EXPECT_FALSE(FController->Enabled());
  TPoint LPos(1, 1);
  EXPECT_FALSE(FController->GetLastMousePosition(LPos));
  // A failed lookup also resets the point it was given.
  EXPECT_EQ(LPos, TPoint());
}

// With hooks refused, the keyboard handler's thread must end on its own and keep the exception
// that ended it.
TEST_F(HandlersTest, ARefusedHookEndsItsHandlerThread) {
  SetHooksRefused(true);
  TObjectPtr<TVantrelInputController> LController(New<TVantrelInputController>(nullptr));
  TVantrelInputHandler* LKeyboard = LController->GetHandler(K::Keyboard);
  ASSERT_TRUE(WaitUntil([&] { return LKeyboard->Finished(); }));
  // Hooks are allowed again before the assertion, since a failing ASSERT returns at once and would
  // leave them refused for the tests that follow.
  SetHooksRefused(false);
  ASSERT_TRUE(LKeyboard->FatalException());
  try {
    std::rethrow_exception(LKeyboard->FatalException());
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "TLowLevelKeyboardHook CREATION FAILED!");
  }
}

// A handler that counts its polls.
class TCountingHandler : public TVantrelCustomKeyboardHandler {
 public:
  using TVantrelCustomKeyboardHandler::TVantrelCustomKeyboardHandler;
  // Waits for the thread here, while this class's overrides still exist; the base destructor would
  // run only after they are gone.
  ~TCountingHandler() override { TerminateAndWait(); }
  // Atomic because the handler thread counts and the test thread reads.
  std::atomic<int> Polls{0};

 protected:
  void DoInitializeDevice() override {}
  void DoFinalizeDevice() override {}
  void DoPoll() override { ++Polls; }
  bool NeedsPolling() const override { return true; }
};

// Without a controller the handler must neither poll nor end: at sensitivity 5, 40 ms would
// otherwise allow several polls.
TEST_F(HandlersTest, AHandlerWithoutControllerSleepsAndNeverPolls) {
  TCountingHandler LHandler(nullptr);
  LHandler.SetSensitivity(5);
  LHandler.SetEnabled(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(LHandler.Polls, 0);
  EXPECT_FALSE(LHandler.Finished());
}

TEST_F(HandlersTest, AnIdleControllerLetsItsThreadsSleep) {
  // A game pad handler polls at its interval; keyboard, mouse and the hot-key thread
  // wait for input. A spinning thread would burn the whole interval.
  FController->SetSupported({K::Keyboard, K::Mouse, K::GamePad});
  FController->SetEnabled(true);
  // The first 50 ms let the threads start; only the next 400 ms are measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double LStart = ProcessCpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // 40 ms of CPU in 400 ms is 10% of one core; a thread spinning for the whole interval would far
  // exceed it.
  EXPECT_LT(ProcessCpuMs() - LStart, 40.0);
}

TEST(InputControllerLifetimeTest, ControllersComeAndGoWhileEventsFlow) {
  std::atomic<bool> LStop{false};
  // The source thread keeps posting keys and mouse events the whole time controllers are made and
  // freed: at I = 0, key 65 down and left button down at (0,3); at I = 1, key 66 up and a move to
  // (1,3).
  std::thread LSource([&] {
    for (uint32_t I = 0; !LStop; ++I) {
      Key(65 + I % 3, I % 2 == 0);
      Mouse(I % 4 == 0 ? WM_LBUTTONDOWN : I % 4 == 2 ? WM_LBUTTONUP : WM_MOUSEMOVE, int(I % 50), 3);
      std::this_thread::yield();
    }
  });
  int LEvents = 0;
  for (int I = 0; I < 8; ++I) {
    auto* LController = New<TVantrelInputController>(nullptr);
    LController->OnKeyDown = [&](TObject*, int32_t) { ++LEvents; };
    LController->OnMouseMove = [&](TObject*, TVantrelMouseStates, TPointF&) { ++LEvents; };
    TVantrelHotKeyItem* H = LController->AddHotKey("A");
    H->GetOrAddInput(K::Keyboard, 65);
    H->SetLockTime(0);
    H->OnTriggered = [&](TVantrelHotKeyItem*, const TVantrelHotKeyRaw&, M) { ++LEvents; };
    LController->SetEnabled(true);
    // Each controller lives a little longer than the last, from 15 ms up to 50 ms.
    Drain(15 + I * 5);
    // Odd rounds switch the controller off before freeing it, so both ways of freeing one meet the
    // flowing events.
    if (I % 2) LController->SetEnabled(false);
    LController->Free();
  }
  LStop = true;
  LSource.join();
  // Lets any event still queued for the main thread be handled before counting.
  Drain(10);
  EXPECT_GT(LEvents, 0);
}

}  // namespace
}  // namespace vantrel
