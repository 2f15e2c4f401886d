// End to end: real key presses, sent with the X test extension to an SDL window on a
// virtual X server of the test's own, reach the input controller's hot keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "input_test_support.h"
#include "platform/fmx/forms.h"
#include "platform/window/hooks.h"
#include "platform/window/sdl_window.h"

namespace vantrel {
namespace {

// The X side lives at the end of the file, away from the X headers' macros.
bool SendKeyW(const std::string& ADisplay, bool ADown);
bool XTestAvailable();

std::string FindProgram(const char* AName) {
  const char* LPath = std::getenv("PATH");
  std::string LDirs = LPath ? LPath : "/usr/bin:/bin";
  size_t LStart = 0;
  while (LStart <= LDirs.size()) {
    const size_t LEnd = std::min(LDirs.find(':', LStart), LDirs.size());
    const std::filesystem::path LFile = std::filesystem::path(LDirs.substr(LStart, LEnd - LStart)) / AName;
    if (access(LFile.c_str(), X_OK) == 0) return LFile.string();
    LStart = LEnd + 1;
  }
  return {};
}

// A virtual X server on a free display, for as long as the object lives.
class TXvfb {
 public:
  explicit TXvfb(const std::string& AProgram) {
    int LPipe[2];
    if (pipe(LPipe) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(LPipe[0]);
      if (LPipe[1] != 3) {
        dup2(LPipe[1], 3);
        close(LPipe[1]);
      }
      const int LNull = open("/dev/null", O_WRONLY);
      dup2(LNull, 1);
      dup2(LNull, 2);
      execl(AProgram.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "320x240x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(LPipe[1]);
    // The server writes its display number once it accepts connections.
    std::string LNumber;
    char C = 0;
    pollfd LPoll{LPipe[0], POLLIN, 0};
    while (FPid > 0 && poll(&LPoll, 1, 5000) == 1 && read(LPipe[0], &C, 1) == 1 && C != '\n') LNumber += C;
    close(LPipe[0]);
    if (!LNumber.empty()) Display = ":" + LNumber;
  }
  ~TXvfb() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  std::string Display;

 private:
  pid_t FPid = -1;
};

TEST(XvfbInputTest, RealKeysReachTheHotKeysEndToEnd) {
  const std::string LXvfb = FindProgram("Xvfb");
  if (LXvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!XTestAvailable()) GTEST_SKIP() << "built without the X test extension";
  TXvfb LServer(LXvfb);
  if (LServer.Display.empty()) GTEST_SKIP() << "Xvfb did not start";
  setenv("DISPLAY", LServer.Display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("VANTREL_HEADLESS");
  // The window's picture needs no GL here.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ASSERT_TRUE(StartPlatformWindows());

  TForm* LForm = nullptr;
  Application().CreateForm(LForm);
  LForm->SetClientSize(160, 120);
  LForm->Show();
  auto Pump = [](const std::function<bool()>& APredicate) {
    const auto LEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!APredicate() && std::chrono::steady_clock::now() < LEnd) Application().HandleMessage(5);
    return APredicate();
  };
  Pump([&] { return LForm->Handle() != nullptr; });
  auto* LWindow = static_cast<SDL_Window*>(LForm->Handle());
  ASSERT_NE(LWindow, nullptr);
  SDL_RaiseWindow(LWindow);
  SDL_SetWindowInputFocus(LWindow);

  auto* LController = New<TVantrelInputController>(nullptr);
  std::vector<std::string> LTriggered;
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
  ASSERT_TRUE(Pump([] { return InstalledHookCount(WH_KEYBOARD_LL) > 0; }));
  Pump([&] { return SDL_GetKeyboardFocus() == LWindow; });

  ASSERT_TRUE(SendKeyW(LServer.Display, true));
  EXPECT_TRUE(Pump([&] { return !LTriggered.empty(); }));
  ASSERT_TRUE(SendKeyW(LServer.Display, false));
  EXPECT_TRUE(Pump([&] { return LTriggered.size() >= 2; }));
  EXPECT_EQ(LTriggered, (std::vector<std::string>{"W", "W_UP"}));

  LController->Free();
  Application().DestroyForms();
  StopPlatformWindows();
  unsetenv("DISPLAY");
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

bool SendKeyW(const std::string& ADisplay, bool ADown) {
  ::Display* LDisplay = XOpenDisplay(ADisplay.c_str());
  if (!LDisplay) return false;
  int LEvent = 0, LError = 0, LMajor = 0, LMinor = 0;
  const bool LOk = XTestQueryExtension(LDisplay, &LEvent, &LError, &LMajor, &LMinor) &&
                   XTestFakeKeyEvent(LDisplay, XKeysymToKeycode(LDisplay, XK_w), ADown ? 1 : 0, 0);
  XSync(LDisplay, 0);
  XCloseDisplay(LDisplay);
  return LOk;
}

}  // namespace
}  // namespace vantrel
#else
namespace vantrel {
namespace {
bool XTestAvailable() { return false; }
bool SendKeyW(const std::string&, bool) { return false; }
}  // namespace
}  // namespace vantrel
#endif
