#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "../window_fixture.h"
#include "platform/window/display_errors.h"
#include "support/pump.h"

// Last: X11's macros (None, Bool, Status, ...) would reach the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

namespace vantrel {
namespace {

// The X errors a handler of the program's own was given: error and request codes.
std::vector<std::pair<int, int>> GXErrors;
int RecordXError(Display*, XErrorEvent* AError) {
  GXErrors.emplace_back(AError->error_code, AError->request_code);
  return 0;
}

// A window that is gone, to which every display connection closed from now on first sends
// a wake-up message: SDL's connections close as its video quits, and read the display's
// answers to what they sent last as they close.
Window GWakeOnClose = 0;

void SendWakeUp(Display* ADisplay, Window AWindow) {
  XEvent LEvent{};
  LEvent.xclient.type = ClientMessage;
  LEvent.xclient.window = AWindow;
  LEvent.xclient.format = 8;
  XSendEvent(ADisplay, AWindow, False, NoEventMask, &LEvent);
  XFlush(ADisplay);
}

}  // namespace
}  // namespace vantrel

// Stands in for Xlib's, for the whole test program (these tests alone).
extern "C" int XCloseDisplay(Display* ADisplay) {
  if (vantrel::GWakeOnClose) vantrel::SendWakeUp(ADisplay, vantrel::GWakeOnClose);
  static const auto LClose = reinterpret_cast<int (*)(Display*)>(dlsym(RTLD_NEXT, "XCloseDisplay"));
  return LClose(ADisplay);
}

namespace vantrel {
namespace {

// Opens the small form's window through the service and closes it; another connection
// sends a wake-up message (as another thread's wake-up of the main loop does) to that
// window and reads the display's answer at once, and SDL's connections send one as they
// close when the windows stop.
void WakeAWindowThatIsGone(Display* AOther) {
  TForm* LForm = WindowTest::MakeSmallForm();
  LForm->Show();
  testing::PumpUntil([&] { return LForm->Handle() != nullptr; });
  SDL_SysWMinfo LInfo{};
  SDL_VERSION(&LInfo.version);
  SDL_GetWindowWMInfo(static_cast<SDL_Window*>(LForm->Handle()), &LInfo);
  Application().DestroyForms();
  SendWakeUp(AOther, LInfo.info.x11.window);
  XSync(AOther, False);
  GWakeOnClose = LInfo.info.x11.window;
  StopPlatformWindows();
  GWakeOnClose = 0;
}

// Run in a process of its own: 0 when the windows got through both rounds as they should.
int WakeWindowsThatAreGone() {
  Display* LOther = XOpenDisplay(nullptr);
  if (!LOther) return 11;
  // With Xlib's own handler, which ends the program on any error.
  XSetErrorHandler(nullptr);
  if (!StartPlatformWindows()) return 12;
  WakeAWindowThatIsGone(LOther);
  // With a handler of the program's own: it is given every other error, and it is the
  // handler again once the windows stop.
  XSetErrorHandler(RecordXError);
  if (!StartPlatformWindows()) return 12;
  XMapWindow(LOther, 0x3fffff);
  XSync(LOther, False);
  WakeAWindowThatIsGone(LOther);
  const bool LRestored = XSetErrorHandler(nullptr) == RecordXError;
  XCloseDisplay(LOther);
  if (GXErrors != std::vector<std::pair<int, int>>{{BadWindow, X_MapWindow}}) return 13;
  return LRestored ? 0 : 14;
}

// A wake-up message that reaches the display after its window was destroyed (another
// thread woke the main loop as the window closed) is refused; that refusal must not end the
// program (Xlib's default handler exits), and every other error goes where it went before.
TEST_F(WindowTest, AWakeUpMessageToAWindowThatIsGoneDoesNotEndTheProgram) {
  if (const std::string LWhyNot = UseVirtualServer(); !LWhyNot.empty()) GTEST_SKIP() << LWhyNot;
  // The process of its own shares this server (a server of its own would outlive it when
  // it ends at once).
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(WakeWindowsThatAreGone()), ::testing::ExitedWithCode(0), "");
}


// A handler of another library that passes every error on to the handler it replaced.
XErrorHandler GReplaced = nullptr;
int GDepth = 0;
int PassOnXError(Display* ADisplay, XErrorEvent* AError) {
  if (++GDepth > 100) std::_Exit(21);  // the handlers call each other for ever
  const int LResult = GReplaced ? GReplaced(ADisplay, AError) : 0;
  --GDepth;
  return LResult;
}

// Run in a process of its own: 0 when each error reached the program's handler once.
// The other library's handler comes while a filter lives and stays when it goes; then a
// filter is made again, after that filter went (the windows started again) or while it
// still lives.
int FilterWithAHandlerLeftInPlace(bool AWhileTheFirstLives) {
  Display* LOther = XOpenDisplay(nullptr);
  if (!LOther) return 11;
  XSetErrorHandler(RecordXError);
  auto LFirst = std::make_unique<TDisplayErrorFilter>();
  GReplaced = XSetErrorHandler(PassOnXError);
  if (!AWhileTheFirstLives) LFirst.reset();
  auto LSecond = std::make_unique<TDisplayErrorFilter>();
  XMapWindow(LOther, 0x3fffff);
  XSync(LOther, False);
  LSecond.reset();
  LFirst.reset();
  XMapWindow(LOther, 0x3ffffe);
  XSync(LOther, False);
  XCloseDisplay(LOther);
  return GXErrors == std::vector<std::pair<int, int>>{{BadWindow, X_MapWindow}, {BadWindow, X_MapWindow}} ? 0 : 13;
}

// Another library's handler, set while the X error filter lives and left in place when it
// goes, passes errors on to the handler it replaced (the filter): with a filter made again,
// each error still reaches the program's handler once, and no two handlers call each other
// for ever.
TEST_F(WindowTest, AHandlerOfAnotherLibraryLeftInPlacePassesEachErrorOnOnce) {
  if (const std::string LWhyNot = UseVirtualServer(); !LWhyNot.empty()) GTEST_SKIP() << LWhyNot;
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool LWhileTheFirstLives : {false, true})
    EXPECT_EXIT(std::exit(FilterWithAHandlerLeftInPlace(LWhileTheFirstLives)), ::testing::ExitedWithCode(0), "")
        << LWhileTheFirstLives;
}
}  // namespace
}  // namespace vantrel
