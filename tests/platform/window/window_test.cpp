#include "platform/window/sdl_window.h"

#include <SDL.h>
#include <cstring>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/fmx/form_stream.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/rtl/log.h"
#include "platform/window/keys.h"
#include "support/pump.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "window_fixture.h"

namespace vantrel {
namespace {

TEST(KeysTest, ScancodesMapToWindowsVirtualKeys) {
  const std::pair<SDL_Scancode, uint16_t> LCases[] = {
      {SDL_SCANCODE_W, 87},       {SDL_SCANCODE_A, 65},      {SDL_SCANCODE_S, 83},       {SDL_SCANCODE_D, 68},
      {SDL_SCANCODE_E, 69},       {SDL_SCANCODE_1, 49},      {SDL_SCANCODE_0, 48},       {SDL_SCANCODE_SPACE, 32},
      {SDL_SCANCODE_ESCAPE, 27},  {SDL_SCANCODE_PAUSE, 19},  {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_RETURN, 13},
      {SDL_SCANCODE_LEFT, 37},    {SDL_SCANCODE_UP, 38},     {SDL_SCANCODE_RIGHT, 39},   {SDL_SCANCODE_DOWN, 40},
      {SDL_SCANCODE_LSHIFT, 160}, {SDL_SCANCODE_RSHIFT, 161}, {SDL_SCANCODE_LCTRL, 162}, {SDL_SCANCODE_RCTRL, 163},
      {SDL_SCANCODE_LALT, 164},   {SDL_SCANCODE_RALT, 165},  {SDL_SCANCODE_F1, 112},     {SDL_SCANCODE_F12, 123},
      {SDL_SCANCODE_KP_5, 101},   {SDL_SCANCODE_MINUS, 189}, {SDL_SCANCODE_DELETE, 46},
  };
  for (const auto& [LScancode, LCode] : LCases) EXPECT_EQ(ScancodeToVirtualKey(LScancode), LCode) << LScancode;
  EXPECT_EQ(ScancodeToVirtualKey(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(ScancodeToVirtualKey(-1), 0);
  EXPECT_EQ(ScancodeToVirtualKey(100000), 0);
  EXPECT_EQ(ShiftStateFromSdl(KMOD_LSHIFT | KMOD_RCTRL, SDL_BUTTON_LMASK), (TShiftState{ssShift, ssCtrl, ssLeft}));
}

bool IsWhite(TAlphaColor P) { return RedOf(P) > 160 && GreenOf(P) > 160 && BlueOf(P) > 160; }
bool IsRed(TAlphaColor P) { return RedOf(P) > 200 && GreenOf(P) < 60 && BlueOf(P) < 60; }

TEST_F(WindowTest, HeadlessFormWritesAPngShowingItsControls) {
  TForm* LForm = MakeSmallForm();
  testing::TempDir LDir;
  const std::string LFile = (LDir / "small.png").string();
  SaveClientAreaToPng(LForm, LFile);
  TObjectPtr<TBitmap> LPng(New<TBitmap>());
  LPng->LoadFromFile(LFile);
  ASSERT_EQ(LPng->Width(), 200);
  ASSERT_EQ(LPng->Height(), 100);
  EXPECT_EQ(Count(*LPng, TRectF(120, 40, 160, 80), IsRed), 40 * 40);   // the painted bitmap
  EXPECT_EQ(Count(*LPng, TRectF(0, 40, 110, 80), IsRed), 0);
  EXPECT_GT(Count(*LPng, TRectF(8, 8, 60, 25), IsWhite), 15);          // the label's text
  EXPECT_GT(Count(*LPng, TRectF(9, 83, 23, 98), IsWhite), 40);         // the check box
  EXPECT_GT(Count(*LPng, TRectF(28, 81, 80, 100), IsWhite), 10);       // and its text
  EXPECT_EQ(Count(*LPng, TRectF(170, 30, 200, 75), IsWhite), 0);       // the black fill elsewhere
}

// A display named but not there: SDL would start a driver that shows nothing, and a window
// there would never be seen; the windows do not start, with a warning, and leave no video
// running.
TEST_F(WindowTest, ADisplayThatCannotBeOpenedStartsNoWindows) {
  if (std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "a video driver is asked for by name";
  const testing::TScopedEnvironment LDisplay("DISPLAY", ":8731"), LWayland("WAYLAND_DISPLAY", nullptr),
      LHeadless("VANTREL_HEADLESS", nullptr);
  ASSERT_TRUE(DisplayAvailable());
  TLogCapture LLog;
  EXPECT_FALSE(StartPlatformWindows());
  EXPECT_EQ(LLog.Count("running without windows"), 1);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  TForm* LForm = MakeSmallForm();
  LForm->Show();
  EXPECT_EQ(LForm->Handle(), nullptr) << "the form stays offscreen";
}

// On a virtual X server of the test's own: the form's window shows and takes keys.
TEST_F(WindowTest, RealWindowShowsTheFormAndDeliversKeys) {
  if (const std::string LWhyNot = UseVirtualServer(); !LWhyNot.empty()) GTEST_SKIP() << LWhyNot;
  // The window's picture needs no GL here.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ASSERT_TRUE(DisplayAvailable());
  ASSERT_TRUE(StartPlatformWindows());
  // The windows go while their server still runs.
  struct TStop {
    ~TStop() {
      Application().DestroyForms();
      StopPlatformWindows();
    }
  } LStop;
  TForm* LForm = MakeSmallForm();
  std::vector<uint16_t> LKeys;
  LForm->OnKeyDown = [&](TObject*, uint16_t& AKey, char32_t&, TShiftState) {
    if (AKey) LKeys.push_back(AKey);
  };
  LForm->Show();
  ASSERT_TRUE(testing::PumpUntil([&] { return LForm->Handle() && !LForm->NeedsPaint(); }));  // painted and presented
  auto* LWindow = static_cast<SDL_Window*>(LForm->Handle());
  EXPECT_STREQ(SDL_GetWindowTitle(LWindow), "Small");
  int LWidth = 0, LHeight = 0;
  SDL_GetWindowSize(LWindow, &LWidth, &LHeight);
  EXPECT_EQ(LWidth, 200);
  EXPECT_EQ(LHeight, 100);

  SDL_Event LEvent{};
  LEvent.type = SDL_KEYDOWN;
  LEvent.key.windowID = SDL_GetWindowID(LWindow);
  LEvent.key.keysym.scancode = SDL_SCANCODE_E;
  SDL_PushEvent(&LEvent);
  LEvent.key.keysym.scancode = SDL_SCANCODE_LCTRL;
  SDL_PushEvent(&LEvent);
  testing::PumpUntil([&] { return LKeys.size() >= 2; });
  EXPECT_EQ(LKeys, (std::vector<uint16_t>{69, 162}));

  // A Ctrl-click read in at once (Ctrl, the click, Ctrl let go) is a click with Ctrl held,
  // and the next one is not: the modifiers are those of the click's place in the queue.
  std::vector<TShiftState> LPresses;
  LForm->OnMouseDown = [&](TObject*, TMouseButton, TShiftState AShift, float, float) { LPresses.push_back(AShift); };
  const auto Click = [&] {
    SDL_Event LButton{};
    LButton.button.windowID = SDL_GetWindowID(LWindow);
    LButton.button.button = SDL_BUTTON_LEFT;
    LButton.button.x = 10;
    LButton.button.y = 10;
    LButton.button.clicks = 1;
    for (const uint32_t LType : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      LButton.type = LType;
      SDL_PushEvent(&LButton);
    }
  };
  LEvent.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&LEvent);
  Click();
  LEvent.type = SDL_KEYUP;
  LEvent.key.keysym.mod = KMOD_NONE;
  SDL_PushEvent(&LEvent);
  Click();
  testing::PumpUntil([&] { return LPresses.size() >= 2; });
  ASSERT_EQ(LPresses.size(), 2u);
  EXPECT_TRUE(LPresses[0].Contains(ssCtrl));
  EXPECT_FALSE(LPresses[1].Contains(ssCtrl));

  // Text typed at once reaches the form character by character; a form freed by the
  // handler of the first hears no more of it.
  TForm* LTyped = New<TForm>(nullptr);
  std::vector<char32_t> LChars;
  LTyped->OnKeyDown = [&LChars, LTyped](TObject*, uint16_t&, char32_t& AChar, TShiftState) {
    LChars.push_back(AChar);
    LTyped->Free();
  };
  LTyped->Show();
  ASSERT_TRUE(testing::PumpUntil([&] { return LTyped->Handle() != nullptr; }));
  SDL_Event LText{};
  LText.type = SDL_TEXTINPUT;
  LText.text.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(LTyped->Handle()));
  std::strcpy(LText.text.text, "ab");
  SDL_PushEvent(&LText);
  testing::PumpUntil([&] { return !LChars.empty(); });
  EXPECT_EQ(LChars, std::vector<char32_t>{U'a'});

  LForm->SetCaption("Renamed");
  EXPECT_STREQ(SDL_GetWindowTitle(LWindow), "Renamed");
  SDL_Event LClose{};
  LClose.type = SDL_WINDOWEVENT;
  LClose.window.event = SDL_WINDOWEVENT_CLOSE;
  LClose.window.windowID = SDL_GetWindowID(LWindow);
  SDL_PushEvent(&LClose);
  testing::PumpUntil([] { return Application().Terminated(); });  // closing the main form ends the loop
  EXPECT_EQ(LForm->Handle(), nullptr);
}

// Other threads wake the main loop all the while its windows open and close: every window
// closes quietly (a wake-up message that reaches a window the display no longer knows is
// refused, and that refusal ends the program).
TEST_F(WindowTest, WindowsCloseQuietlyWhileOtherThreadsWakeTheLoop) {
  if (const std::string LWhyNot = UseVirtualServer(); !LWhyNot.empty()) GTEST_SKIP() << LWhyNot;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ASSERT_TRUE(StartPlatformWindows());
  std::atomic<bool> LStop{false};
  std::atomic<int> LRan{0};
  struct TStop {
    std::atomic<bool>& Stop;
    std::vector<std::thread> Wakers;
    ~TStop() {
      Stop = true;
      for (std::thread& T : Wakers) T.join();
      TThread::CheckSynchronize();
      Application().DestroyForms();
      StopPlatformWindows();
    }
  } LWakers{LStop, {}};
  for (int I = 0; I < 3; ++I)
    LWakers.Wakers.emplace_back([&] {
      while (!LStop) {
        TThread::Queue(nullptr, [&] { ++LRan; });
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  TForm* LForm = MakeSmallForm();
  for (int LRound = 0; LRound < 400; ++LRound) {
    LForm->Show();
    const int LSeen = LRan;
    ASSERT_TRUE(testing::PumpUntil([&] { return LForm->Handle() && !LForm->NeedsPaint() && LRan > LSeen + 3; }));
    // Closed straight after a wait that another thread's wake-up ended.
    Application().HandleMessage(5);
    LForm->Hide();
    ASSERT_EQ(LForm->Handle(), nullptr);
  }
  // The service stops while the threads still wake the loop.
  StopPlatformWindows();
  EXPECT_EQ(WindowService(), nullptr);
}

}  // namespace
}  // namespace vantrel
