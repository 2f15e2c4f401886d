// The demo program: starts the engine, creates the demo form and runs the message loop:
// in a window where a display exists, until the window closes; headless otherwise, for a
// short showing, writing its frames to PNG files. A run can be limited in frames or
// seconds and can replay key presses; at the end it reports its frame rate, the time to
// its first frame and, headless, the frames it wrote and where.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

#include "demo_options.h"
#include "lib/engine/engine.h"
#include "lib/render/viewport.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/units.h"
#include "platform/window/hooks.h"
#include "platform/window/keys.h"
#include "platform/window/sdl_window.h"
#include "unit1.h"

namespace {

using namespace vantrel;
using TClock = std::chrono::steady_clock;

// Ctrl+C (or a TERM) ends the loop as closing the window does: the form goes, the last
// frame is written and the run is reported.
std::atomic<bool> GStopRequested{false};
void RequestStop(int) { GStopRequested.store(true); }

double SecondsSince(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

// The SDL scancode of a virtual key, as the window layer would have reported it.
uint32_t ScancodeOf(uint16_t AVirtualKey) {
  for (int LScancode = 1; LScancode < 512; ++LScancode)
    if (ScancodeToVirtualKey(LScancode) == AVirtualKey) return static_cast<uint32_t>(LScancode);
  return 0;
}

// A scripted key reaches the engine as a real one does: through the keyboard hooks (the
// input controller's handler thread) and as the form's key event.
void SendKey(TCommonCustomForm* AForm, const demo::TScriptedKey& AKey) {
  PostKeyboardHookEvent(AKey.Down ? WM_KEYDOWN : WM_KEYUP, AKey.VirtualKey, ScancodeOf(AKey.VirtualKey),
                        static_cast<uint32_t>(TTimer::NowMs()));
  uint16_t LKey = AKey.VirtualKey;
  char32_t LChar = 0;
  if (AKey.Down)
    AForm->KeyDown(LKey, LChar, {});
  else
    AForm->KeyUp(LKey, LChar, {});
}

struct TRunReport {
  int64_t Frames = 0;
  double Seconds = 0;
  double FirstFrameSeconds = -1;
  int64_t FramesWritten = 0;
};

TRunReport RunLoop(TForm1* AForm, const demo::TDemoOptions& AOptions, bool AHeadless,
                   TClock::time_point AProcessStart) {
  namespace fs = std::filesystem;
  if (AHeadless) fs::create_directories(AOptions.OutputFolder);
  TRunReport LReport;
  auto LSaveFrame = [&](int64_t AFrame) {
    char LName[32];
    std::snprintf(LName, sizeof LName, "frame_%06lld.png", static_cast<long long>(AFrame));
    SaveClientAreaToPng(AForm, (fs::path(AOptions.OutputFolder) / LName).string());
    ++LReport.FramesWritten;
  };

  AForm->Show();
  const TClock::time_point LShown = TClock::now();
  size_t LNextKey = 0;
  int64_t LSeen = 0, LSaved = 0;
  double LSavedAt = 0;
  TVantrelViewport* LViewport = AForm->VantrelViewport1;
  const int64_t LStartFrames = LViewport->RenderedFrames();
  // A frame budget is kept exactly: the frame that reaches it locks rendering.
  if (AOptions.Frames > 0)
    LViewport->OnFrameRendered = [&](TVantrelViewport* V) {
      if (V->RenderedFrames() - LStartFrames >= AOptions.Frames) V->SetLockRendering(true);
    };
  struct TUnhook {
    TVantrelViewport* V;
    ~TUnhook() {
      V->OnFrameRendered = nullptr;
      V->SetLockRendering(false);
    }
  } LUnhook{LViewport};
  demo::TRunProgress LProgress;
  while (!Application().Terminated() && !GStopRequested.load()) {
    Application().HandleMessage(10);
    const double LElapsed = SecondsSince(LShown);
    // A slow pass can find a key's press and its release both due: the release waits for
    // the next pass, so that the input threads see the key held.
    std::vector<uint16_t> LPressed;
    for (; LNextKey < AOptions.Input.size() && AOptions.Input[LNextKey].Time <= LElapsed; ++LNextKey) {
      const demo::TScriptedKey& LKey = AOptions.Input[LNextKey];
      if (!LKey.Down && std::find(LPressed.begin(), LPressed.end(), LKey.VirtualKey) != LPressed.end()) break;
      SendKey(AForm, LKey);
      if (LKey.Down) LPressed.push_back(LKey.VirtualKey);
      LProgress.LastKeyAt = LElapsed;
      LProgress.FramesAtLastKey = LViewport->RenderedFrames() - LStartFrames;
    }
    const int64_t LFrames = LViewport->RenderedFrames() - LStartFrames;
    if (LFrames > LSeen) {
      if (LSeen == 0) LReport.FirstFrameSeconds = SecondsSince(AProcessStart);
      LSeen = LFrames;
      if (AHeadless && AOptions.EverySeconds > 0) {
        if (int64_t(LElapsed / AOptions.EverySeconds) > int64_t(LSavedAt / AOptions.EverySeconds)) {
          LSaveFrame(LFrames);
          LSaved = LFrames;
          LSavedAt = LElapsed;
        }
      } else if (AHeadless && AOptions.Every > 0 && LFrames / AOptions.Every > LSaved / AOptions.Every) {
        LSaveFrame(LFrames);
        LSaved = LFrames;
      }
    }
    LProgress.Elapsed = LElapsed;
    LProgress.Frames = LSeen;
    LProgress.KeysOut = LNextKey >= AOptions.Input.size();
    if (demo::RunIsOver(AOptions, LProgress)) break;
  }
  if (AHeadless && LSeen > 0 && LSaved != LSeen) LSaveFrame(LSeen);
  LReport.Frames = LSeen;
  LReport.Seconds = SecondsSince(LShown);
  return LReport;
}

// Frees the forms (OnDestroy stops physics), the windows and the engine; each step runs
// even when one before it failed, so that no thread outlives the program.
void ShutDown() {
  try {
    Application().DestroyForms();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vantrel_demo: %s\n", E.what());
  }
  StopPlatformWindows();
  try {
    StopEngine();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vantrel_demo: %s\n", E.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const TClock::time_point LProcessStart = TClock::now();
  demo::TDemoOptions LOptions;
  try {
    LOptions = demo::ParseDemoOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Exception& E) {
    std::fprintf(stderr, "vantrel_demo: %s\n\n%s", E.Message().c_str(), demo::SDemoUsage);
    return 2;
  }
  if (LOptions.Help) {
    std::fputs(demo::SDemoUsage, stdout);
    return 0;
  }

  // Frame-sized blocks (render targets, bitmaps, read-back buffers) always get pages of their
  // own, which go back to the system when freed. Left to itself the allocator raises that
  // size to the largest block freed so far, so the targets of the sizes the window passes
  // through while it opens stay in the heap for good (about 30 MB).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::signal(SIGINT, &RequestStop);
  std::signal(SIGTERM, &RequestStop);
  try {
    StartEngine();
    TUnits::RegisterUnit("Unit1", &InitializeUnit1, &FinalizeUnit1);
    TUnits::InitializeAll();
    const bool LWindowed = StartPlatformWindows(LOptions.Headless);
    const std::string LFolder = std::filesystem::absolute(LOptions.OutputFolder).lexically_normal().string();
    if (!LWindowed && demo::PlanHeadlessShowing(LOptions)) {
      std::printf("vantrel_demo: no window: a %.0f s headless showing, frames to %s\n", LOptions.Duration,
                  LFolder.c_str());
      std::fflush(stdout);
    }
    Application().Initialize();
    TForm1* Form1 = nullptr;
    Application().CreateForm(Form1);
    if (LOptions.Width > 0) Form1->SetClientSize(LOptions.Width, LOptions.Height);
    const TRunReport LReport = RunLoop(Form1, LOptions, !LWindowed, LProcessStart);
    const std::string LCaption = Form1->Caption();
    std::printf("vantrel_demo: %dx%d, %s, %lld frames in %.2f s (%.1f FPS), first frame after %.0f ms\n",
                Form1->ClientWidth(), Form1->ClientHeight(), LWindowed ? "window" : "headless",
                static_cast<long long>(LReport.Frames), LReport.Seconds,
                LReport.Seconds > 0 ? double(LReport.Frames) / LReport.Seconds : 0.0,
                LReport.FirstFrameSeconds * 1000);
    std::printf("vantrel_demo: caption \"%s\"\n", LCaption.c_str());
    if (!LWindowed)
      std::printf("vantrel_demo: wrote %lld frame%s (PNG) to %s\n", static_cast<long long>(LReport.FramesWritten),
                  LReport.FramesWritten == 1 ? "" : "s", LFolder.c_str());
    std::fflush(stdout);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vantrel_demo: %s\n", E.what());
    ShutDown();
    return 1;
  }
  ShutDown();
  return 0;
}
