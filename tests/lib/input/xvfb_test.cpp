// End to end: real key presses, sent with the X test extension to an SDL window on a
// virtual X server of the test's own, reach the input controller's hot keys.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "input_test_support.h"
#include "platform/fmx/forms.h"
#include "platform/window/hooks.h"
#include "platform/window/sdl_window.h"
#include "support/pump.h"
#include "support/xvfb.h"

namespace vantrel {
namespace {

// The X side lives at the end of the file, away from the X headers' macros.
bool SendKeyW(const std::string& ADisplay, bool ADown);
// When built without the X test extension, this returns false and the test skips.
bool XTestAvailable();

using testing::FindProgram;
using testing::TXvfb;

TEST(XvfbInputTest, RealKeysReachTheHotKeysEndToEnd) {
  const std::string LXvfb = FindProgram("Xvfb");
  if (LXvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!XTestAvailable()) GTEST_SKIP() << "built without the X test extension";
  TXvfb LServer(LXvfb);
  // An empty display name means the server failed to come up.
  if (LServer.Display.empty()) GTEST_SKIP() << "Xvfb did not start";
  LServer.Use();
  // The window's picture needs no GL here.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ASSERT_TRUE(StartPlatformWindows());

  TForm* LForm = nullptr;
  Application().CreateForm(LForm);
  LForm->SetClientSize(160, 120);
  LForm->Show();
  auto Pump = [](const std::function<bool()>& APredicate) { return testing::PumpUntil(APredicate); };
  // The form's native window appears only after events are pumped.
  Pump([&] { return LForm->Handle() != nullptr; });
  auto* LWindow = static_cast<SDL_Window*>(LForm->Handle());
  ASSERT_NE(LWindow, nullptr);
  // Raised and focused so that keys faked on the server arrive at this window.
  SDL_RaiseWindow(LWindow);
  SDL_SetWindowInputFocus(LWindow);

  auto* LController = New<TVantrelInputController>(nullptr);
  std::vector<std::string> LTriggered;
  // Both hot keys listen to key code 87. One fires on press and the other on release, so a single
  // press and release yields both names in order.
  for (const auto& [LName, LOnRelease] : {std::pair{"W", false}, std::pair{"W_UP", true}}) {
    TVantrelHotKeyItem* H = LController->AddHotKey(LName);
    H->GetOrAddInput(TVantrelInputDeviceType::Keyboard, 87);
    H->SetTriggerOnActivate(!LOnRelease);
    H->SetTriggerOnDeactivate(LOnRelease);
    H->SetLockTime(1000);
    H->OnTriggered = [&](TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&, TVantrelInputMode) {
      LTriggered.push_back(AItem->Name());
    };
  }
  LController->SetEnabled(true);
  // Enabling the controller installs a low-level keyboard hook. Keys are sent only once the hook
  // exists; otherwise the press could pass unseen.
  ASSERT_TRUE(Pump([] { return InstalledHookCount(WH_KEYBOARD_LL) > 0; }));
  Pump([&] { return SDL_GetKeyboardFocus() == LWindow; });

  ASSERT_TRUE(SendKeyW(LServer.Display, true));
  EXPECT_TRUE(Pump([&] { return !LTriggered.empty(); }));
  ASSERT_TRUE(SendKeyW(LServer.Display, false));
  EXPECT_TRUE(Pump([&] { return LTriggered.size() >= 2; }));
  EXPECT_EQ(LTriggered, (std::vector<std::string>{"W", "W_UP"}));

  // Torn down in reverse order of creation: controller, forms, then the platform windows.
  LController->Free();
  Application().DestroyForms();
  StopPlatformWindows();
}

}  // namespace
}  // namespace vantrel

#ifdef VANTREL_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vantrel {
namespace {

bool XTestAvailable() { return true; }

// Each call opens its own connection to the test's display. It returns false if the display cannot
// be opened or the extension is missing.
bool SendKeyW(const std::string& ADisplay, bool ADown) {
  ::Display* LDisplay = XOpenDisplay(ADisplay.c_str());
  if (!LDisplay) return false;
  int LEvent = 0, LError = 0, LMajor = 0, LMinor = 0;
  const bool LOk = XTestQueryExtension(LDisplay, &LEvent, &LError, &LMajor, &LMinor) &&
                   XTestFakeKeyEvent(LDisplay, XKeysymToKeycode(LDisplay, XK_w), ADown ? 1 : 0, 0);
  // Flushed before closing, so that the faked key event reaches the server.
  XSync(LDisplay, 0);
  XCloseDisplay(LDisplay);
  return LOk;
}

}  // namespace
}  // namespace vantrel
#else
namespace vantrel {
namespace {
// These stubs make the test skip instead of sending anything.
bool XTestAvailable() { return false; }
bool SendKeyW(const std::string&, bool) { return false; }
}  // namespace
}  // namespace vantrel
#endif
