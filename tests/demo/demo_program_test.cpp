// The demo program as a user runs it: headless with a frame budget, with scripted keys,
// without its character's file, with a wrong option, and in a real window on a virtual X
// server driven by real key events.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <regex>
#include <thread>

#include "demo_test_support.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;
namespace fs = std::filesystem;

// Headless, and with the log at its default whatever the test's own environment says.
const std::vector<std::string> CHeadless{"VANTREL_HEADLESS=1", "SDL_AUDIODRIVER=dummy", "VANTREL_LOG="};

// The character's position in the caption line the program prints at its end.
bool FinalPosition(const std::string& AOut, double& X, double& Y, double& Z) {
  const std::regex LCaption(
      R"re(caption "Character = \((-?[\d,]+\.\d\d); (-?[\d,]+\.\d\d); (-?[\d,]+\.\d\d)\) @([\d,]+\.\d\d) FPS")re");
  std::smatch M;
  if (!std::regex_search(AOut, M, LCaption)) return false;
  auto LNumber = [](std::string S) {
    std::erase(S, ',');
    return std::stod(S);
  };
  X = LNumber(M[1]), Y = LNumber(M[2]), Z = LNumber(M[3]);
  return true;
}

TEST(DemoProgramTest, AHeadlessRunWritesItsFramesAndEndsCleanly) {
  TempDir LDir;
  const TProcessResult R = RunProcess(
      DemoProgram(), {"--headless", "--frames", "20", "--size", "160x90", "--every", "10", "--out", "shots"},
      LDir.Path(), CHeadless);
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_NE(R.Out.find("160x90, headless, 20 frames in"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("first frame after"), std::string::npos);
  double X, Y, Z;
  EXPECT_TRUE(FinalPosition(R.Out, X, Y, Z)) << R.Out;
  // Every tenth frame or so (a busy machine may render two before the loop looks), and the
  // last one.
  std::vector<std::string> LShots;
  for (const auto& E : fs::directory_iterator(LDir / "shots")) LShots.push_back(E.path().filename().string());
  std::sort(LShots.begin(), LShots.end());
  ASSERT_GE(LShots.size(), 2u);
  EXPECT_EQ(LShots.back(), "frame_000020.png");
  // The report and nothing else: no GL strings, no context registration, nothing on stderr.
  EXPECT_EQ(R.Err, "");
  int LLines = 0;
  for (size_t I = 0; I < R.Out.size(); I = R.Out.find('\n', I) + 1, ++LLines)
    EXPECT_EQ(R.Out.compare(I, 14, "vantrel_demo: "), 0) << R.Out;
  EXPECT_EQ(LLines, 3) << R.Out;
}

// The engine's debug output (the GL context's strings, its registration) shows only when
// asked for, and then on stderr.
TEST(DemoProgramTest, DebugOutputShowsOnlyWhenAskedFor) {
  TempDir LDir;
  std::vector<std::string> LEnvironment{"VANTREL_LOG=debug"};
  LEnvironment.insert(LEnvironment.end(), CHeadless.begin(), CHeadless.end());
  const TProcessResult R =
      RunProcess(DemoProgram(), {"--frames", "2", "--size", "64x64", "--every", "0"}, LDir.Path(), LEnvironment);
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_NE(R.Err.find("Vantrel3D TContextOpenGLWindows context registered"), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("GL_ARB_"), std::string::npos);
  EXPECT_EQ(R.Out.find("GL_ARB_"), std::string::npos);
}

// A run without a budget ends on Ctrl+C or TERM as it ends when the window closes: the
// form goes, the last frame is written and the run reported.
TEST(DemoProgramTest, ATerminationSignalEndsTheRunCleanly) {
  TempDir LDir;
  TChildProcess LDemo(DemoProgram(), {"--headless", "--size", "160x90", "--every", "1"}, LDir.Path(), CHeadless);
  // Once it has written a frame, it is asked to stop.
  auto LWritten = [&] { return fs::exists(LDir / "frames") && !fs::is_empty(LDir / "frames"); };
  SleepUntil([&] { return LWritten() || !LDemo.Running(); });
  ASSERT_TRUE(LWritten()) << LDemo.Wait().Err;
  LDemo.Signal(SIGTERM);
  const TProcessResult R = LDemo.Wait();
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_NE(R.Out.find("160x90, headless"), std::string::npos) << R.Out;
}

// Without a display and without --frames or --duration the run is a short showing that
// ends by itself: the character walks, E hides the colliders, a frame a second is written
// and the last line names how many and where.
TEST(DemoProgramTest, AHeadlessRunWithoutABudgetIsAShortShowingThatEnds) {
  TempDir LDir;
  const TProcessResult R = RunProcess(DemoProgram(), {"--size", "160x90", "--out", "shots"}, LDir.Path(),
                                      {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy", "VANTREL_LOG="});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  std::vector<fs::path> LShots;
  for (const auto& E : fs::directory_iterator(LDir / "shots")) LShots.push_back(E.path());
  std::sort(LShots.begin(), LShots.end());
  ASSERT_GE(LShots.size(), 2u) << R.Out;
  const std::string LLast = R.Out.substr(R.Out.rfind('\n', R.Out.size() - 2) + 1);
  EXPECT_EQ(LLast, "vantrel_demo: wrote " + std::to_string(LShots.size()) + " frames (PNG) to " +
                       fs::canonical(LDir / "shots").string() + "\n")
      << R.Out;
  EXPECT_NE(R.Out.find("headless showing"), std::string::npos) << R.Out;
  EXPECT_EQ(R.Err, "");
  double X, Y, Z;
  ASSERT_TRUE(FinalPosition(R.Out, X, Y, Z)) << R.Out;
  EXPECT_GT(std::hypot(X, Z), 1) << "walked";
  // The outlines show in the first frames and are gone in the last one.
  auto Lines = [](const fs::path& APng) {
    TObjectPtr<TBitmap> LPicture(New<TBitmap>());
    LPicture->LoadFromFile(APng.string());
    return CountPixels(*LPicture, 0, 0, LPicture->Width(), LPicture->Height(), IsColliderLine);
  };
  const int LFirst = Lines(LShots.front());
  EXPECT_GT(LFirst, 20);
  EXPECT_LT(Lines(LShots.back()), LFirst / 10);
}

TEST(DemoProgramTest, ScriptedKeysWalkTheCharacterAfterTheFirstSecond) {
  TempDir LDir;
  // W held before the first second is ignored; held after it, the character walks.
  const TProcessResult R = RunProcess(
      DemoProgram(),
      {"--headless", "--duration", "5", "--size", "160x90", "--every", "0", "--keys", "0.2 down W; 0.6 up W; 1.6 down W; 4.4 up W"},
      LDir.Path(), CHeadless);
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  double X, Y, Z;
  ASSERT_TRUE(FinalPosition(R.Out, X, Y, Z)) << R.Out;
  // Nearly three seconds of walking; how far depends on the frame rate the machine gives it,
  // so only clearly.
  EXPECT_GT(std::hypot(X, Z), 3) << R.Out;
  EXPECT_TRUE(fs::exists(LDir / "frames"));
}

// Each of the character's three files missing or broken: the start-up fails with the
// loader's message naming the file, and the program ends with exit code 1 at once.
TEST(DemoProgramTest, AMissingOrBrokenCharacterFileFailsWithTheLoadersMessage) {
  const struct {
    const char* File;
    const char* Content;  // nullptr: the file is missing
  } CCases[] = {{"c.dae", nullptr}, {"c-idle.dae", nullptr}, {"c-run.dae", nullptr}, {"c.dae", "<?xml version"}};
  for (const auto& C : CCases) {
    TempDir LDir;
    // The program beside its assets, one of them missing or replaced.
    fs::create_directories(LDir / "assets");
    fs::copy_file(DemoProgram(), LDir / "vantrel_demo");
    for (const char* LFile : {"c.dae", "c-idle.dae", "c-run.dae"})
      if (std::string(LFile) != C.File) fs::copy_file(DemoProgram().parent_path() / "assets" / LFile, LDir / "assets" / LFile);
    if (C.Content) std::ofstream(LDir / "assets" / C.File) << C.Content;
    const TProcessResult R = RunProcess(LDir / "vantrel_demo", {"--headless", "--frames", "5"}, LDir.Path(), CHeadless);
    EXPECT_EQ(R.ExitCode, 1) << C.File;
    EXPECT_NE(R.Err.find(C.File), std::string::npos) << R.Err;
    EXPECT_EQ(R.Out.find("frames in"), std::string::npos);
  }
}

TEST(DemoProgramTest, AWrongOptionShowsTheUsage) {
  TempDir LDir;
  const TProcessResult R = RunProcess(DemoProgram(), {"--frames", "many"}, LDir.Path(), CHeadless);
  EXPECT_EQ(R.ExitCode, 2);
  EXPECT_NE(R.Err.find("--frames: 'many' is not a positive whole number"), std::string::npos) << R.Err;
  EXPECT_NE(R.Err.find("Usage: vantrel_demo"), std::string::npos);
}

// ---------------------------------------------------------------------------
// In a real window. The X side lives at the end of the file, away from the X macros.

bool XTestAvailable();
// The demo's window on ADisplay once it shows; false when the display cannot be reached.
bool FindDemoWindow(const std::string& ADisplay, unsigned long& AWindow);
std::string WindowTitle(const std::string& ADisplay, unsigned long AWindow);
bool ShootWindow(const std::string& ADisplay, unsigned long AWindow, TBitmap& APicture);
bool SendKey(const std::string& ADisplay, unsigned long AWindow, char AKey, bool ADown);
bool CloseWindow(const std::string& ADisplay, unsigned long AWindow);

// Every step waits for what it asks for (the character landed, walked, the outlines gone)
// instead of for a fixed time, so a slow machine only makes the test slower.
TEST(DemoProgramTest, InAWindowRealKeysWalkTheCharacterAndToggleTheColliders) {
  if (!SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  const std::string LXvfb = FindProgram("Xvfb");
  if (LXvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (!XTestAvailable()) GTEST_SKIP() << "built without the X test extension";
  TXvfb LServer(LXvfb, "640x480x24");
  if (LServer.Display.empty()) GTEST_SKIP() << "Xvfb did not start";
  TempDir LDir;
  const auto LStarted = std::chrono::steady_clock::now();
  TChildProcess LDemo(DemoProgram(), {"--size", "320x180"}, LDir.Path(),
                      {"DISPLAY=" + LServer.Display, "VANTREL_HEADLESS=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"});
  auto Wait = [](double ASeconds) { std::this_thread::sleep_for(std::chrono::duration<double>(ASeconds)); };
  // Looks every tenth of a second (each look is a connection to the X server) until
  // APredicate holds or the program has ended.
  auto WaitFor = [&](const std::function<bool()>& APredicate) {
    Eventually([&] { return APredicate() || !LDemo.Running(); }, [&] { Wait(0.1); });
    return APredicate();
  };
  unsigned long LWindow = 0;
  ASSERT_TRUE(WaitFor([&] { return FindDemoWindow(LServer.Display, LWindow); })) << LDemo.Kill().Err;
  auto Shot = [&](const char* APng) {
    TObjectPtr<TBitmap> LPicture(New<TBitmap>());
    EXPECT_TRUE(ShootWindow(LServer.Display, LWindow, *LPicture));
    if (APng) LPicture->SaveToFile(APng);
    return LPicture;
  };
  auto Lines = [](const TBitmap& A) { return CountPixels(A, 0, 0, A.Width(), A.Height(), IsColliderLine); };
  double X, Y, Z;
  auto Where = [&] {
    double LX, LY, LZ;
    if (!FinalPosition("caption \"" + WindowTitle(LServer.Display, LWindow) + "\"", LX, LY, LZ)) return false;
    X = LX, Y = LY, Z = LZ;
    return true;
  };

  // Whether the character holds still: its place now and 0.7 s later (a few frames even
  // on a slow machine) are the same.
  auto Still = [&] {
    if (!Where()) return false;
    const double LX = X, LY = Y, LZ = Z;
    Wait(0.7);
    return Where() && std::abs(X - LX) + std::abs(Y - LY) + std::abs(Z - LZ) < 0.01;
  };
  // The character falls from y -50 onto the terrain (whose surface lies below y 0) and lands.
  ASSERT_TRUE(WaitFor([&] { return Still() && Y > 0; })) << WindowTitle(LServer.Display, LWindow);
  // The input gate opens one second after the window shows: the key help replaces "Wait ... ",
  // its text reaching far to the right of where that ends.
  ASSERT_TRUE(WaitFor([&] {
    return CountPixels(*Shot(nullptr), 70, 12, 140, 36, [](TAlphaColor C) { return Luma(C) > 200; }) > 20;
  }));
  ASSERT_TRUE(Where());
  const double X0 = X, Z0 = Z;
  TObjectPtr<TBitmap> LBefore = Shot("demo_window_start.png");

  // W held walks the character until it has clearly moved; released, it stops.
  ASSERT_TRUE(SendKey(LServer.Display, LWindow, 'w', true));
  const bool LWalked = WaitFor([&] { return Where() && std::hypot(X - X0, Z - Z0) > 3; });
  ASSERT_TRUE(SendKey(LServer.Display, LWindow, 'w', false));
  ASSERT_TRUE(LWalked) << WindowTitle(LServer.Display, LWindow);
  EXPECT_TRUE(WaitFor(Still)) << "stops when W is released";
  TObjectPtr<TBitmap> LWalkedShot = Shot("demo_window_walked.png");
  // The camera follows: the ground under it changed.
  const int W = LWalkedShot->Width(), H = LWalkedShot->Height();
  int LChanged = 0;
  for (int PY = H / 2; PY < H - 24; ++PY)
    for (int PX = 0; PX < W; ++PX)
      LChanged += std::abs(Luma(LWalkedShot->GetPixel(PX, PY)) - Luma(LBefore->GetPixel(PX, PY))) > 6;
  EXPECT_GT(LChanged, W * (H / 2 - 24) / 10);

  // E hides the collider outlines, E again shows them.
  const int LShown = Lines(*LWalkedShot);
  EXPECT_GT(LShown, 50);
  auto PressE = [&] {
    ASSERT_TRUE(SendKey(LServer.Display, LWindow, 'e', true));
    Wait(0.2);
    ASSERT_TRUE(SendKey(LServer.Display, LWindow, 'e', false));
  };
  PressE();
  EXPECT_TRUE(WaitFor([&] { return Lines(*Shot(nullptr)) < LShown / 10; })) << "outlines hidden";
  Shot("demo_window_colliders_hidden.png");
  PressE();
  EXPECT_TRUE(WaitFor([&] { return Lines(*Shot(nullptr)) > LShown / 2; })) << "outlines shown again";

  // A window run has no end of its own (a headless one would be a ten-second showing):
  // closing the window ends the program normally.
  std::this_thread::sleep_until(LStarted + std::chrono::seconds(12));
  ASSERT_TRUE(LDemo.Running());
  ASSERT_TRUE(CloseWindow(LServer.Display, LWindow));
  const TProcessResult R = LDemo.Wait();
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_NE(R.Out.find("320x180, window"), std::string::npos) << R.Out;
}

}  // namespace
}  // namespace vantrel

#ifdef VANTREL_HAVE_XTEST
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vantrel {
namespace {

bool XTestAvailable() { return true; }

// The demo's windows come and go while the test looks at them: an X error on one of them
// must not end the test program (Xlib's own handler exits).
int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// One connection per call: the test's few calls do not need more.
struct TConnection {
  explicit TConnection(const std::string& ADisplay) : D(XOpenDisplay(ADisplay.c_str())) {
    XSetErrorHandler(&IgnoreXError);
  }
  ~TConnection() {
    if (D) XCloseDisplay(D);
  }
  ::Display* D;
};

std::string NameOf(::Display* D, Window W) {
  char* LName = nullptr;
  std::string LResult;
  if (XFetchName(D, W, &LName) && LName) LResult = LName;
  if (LName) XFree(LName);
  return LResult;
}

bool FindDemoWindow(const std::string& ADisplay, unsigned long& AWindow) {
  TConnection C(ADisplay);
  if (!C.D) return false;
  Window LRoot, LParent, *LChildren = nullptr;
  unsigned LCount = 0;
  if (XQueryTree(C.D, DefaultRootWindow(C.D), &LRoot, &LParent, &LChildren, &LCount)) {
    for (unsigned I = 0; I < LCount && !AWindow; ++I) {
      XWindowAttributes A;
      const std::string LName = NameOf(C.D, LChildren[I]);
      if (XGetWindowAttributes(C.D, LChildren[I], &A) && A.map_state == IsViewable &&
          (LName.rfind("Character = ", 0) == 0 || LName == "Vantrel Demo"))
        AWindow = LChildren[I];
    }
    if (LChildren) XFree(LChildren);
  }
  return AWindow != 0;
}

std::string WindowTitle(const std::string& ADisplay, unsigned long AWindow) {
  TConnection C(ADisplay);
  return C.D ? NameOf(C.D, AWindow) : std::string();
}

bool ShootWindow(const std::string& ADisplay, unsigned long AWindow, TBitmap& APicture) {
  TConnection C(ADisplay);
  if (!C.D) return false;
  XWindowAttributes A;
  if (!XGetWindowAttributes(C.D, AWindow, &A)) return false;
  XImage* I = XGetImage(C.D, AWindow, 0, 0, unsigned(A.width), unsigned(A.height), AllPlanes, ZPixmap);
  if (!I) return false;
  APicture.SetSize(I->width, I->height);
  for (int Y = 0; Y < I->height; ++Y)
    for (int X = 0; X < I->width; ++X) APicture.SetPixel(X, Y, TAlphaColor(0xFF000000 | (XGetPixel(I, X, Y) & 0xFFFFFF)));
  XDestroyImage(I);
  return true;
}

bool SendKey(const std::string& ADisplay, unsigned long AWindow, char AKey, bool ADown) {
  TConnection C(ADisplay);
  if (!C.D) return false;
  int LEvent = 0, LError = 0, LMajor = 0, LMinor = 0;
  if (!XTestQueryExtension(C.D, &LEvent, &LError, &LMajor, &LMinor)) return false;
  // Without a window manager the keyboard goes where the focus is set.
  XSetInputFocus(C.D, AWindow, RevertToParent, CurrentTime);
  const KeySym LSym = AKey == 'w' ? XK_w : XK_e;
  const bool LOk = XTestFakeKeyEvent(C.D, XKeysymToKeycode(C.D, LSym), ADown ? True : False, 0);
  XSync(C.D, False);
  return LOk;
}

bool CloseWindow(const std::string& ADisplay, unsigned long AWindow) {
  TConnection C(ADisplay);
  if (!C.D) return false;
  XEvent E{};
  E.xclient.type = ClientMessage;
  E.xclient.window = AWindow;
  E.xclient.message_type = XInternAtom(C.D, "WM_PROTOCOLS", False);
  E.xclient.format = 32;
  E.xclient.data.l[0] = long(XInternAtom(C.D, "WM_DELETE_WINDOW", False));
  E.xclient.data.l[1] = CurrentTime;
  const bool LOk = XSendEvent(C.D, AWindow, False, NoEventMask, &E) != 0;
  XSync(C.D, False);
  return LOk;
}

}  // namespace
}  // namespace vantrel
#else
namespace vantrel {
namespace {
bool XTestAvailable() { return false; }
bool FindDemoWindow(const std::string&, unsigned long&) { return false; }
std::string WindowTitle(const std::string&, unsigned long) { return {}; }
bool ShootWindow(const std::string&, unsigned long, TBitmap&) { return false; }
bool SendKey(const std::string&, unsigned long, char, bool) { return false; }
bool CloseWindow(const std::string&, unsigned long) { return false; }
}  // namespace
}  // namespace vantrel
#endif
