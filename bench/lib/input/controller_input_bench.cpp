// Latency of the input path: from a key event posted to the keyboard hook to the hot
// key's handler on the main thread (the handler thread's poll, the hot-key thread's
// check, the queued call). Each press starts from an idle controller.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "lib/input/controller_input.h"
#include "lib/input/input_units.h"
#include "lib/render/render_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/units.h"
#include "platform/window/hooks.h"

namespace vantrel {
namespace {

using TClock = std::chrono::steady_clock;

void StartUnits() {
  static const bool LStarted = [] {
    RegisterPlatformFmxUnits();
    RegisterLibRenderUnits();
    RegisterLibInputUnits();
    TUnits::InitializeAll();
    return true;
  }();
  (void)LStarted;
}

bool RunMainThreadUntil(const std::function<bool()>& APredicate) {
  const auto LEnd = TClock::now() + std::chrono::seconds(2);
  while (!APredicate()) {
    if (TClock::now() > LEnd) return false;
    TThread::CheckSynchronize(1);
  }
  return true;
}

void BM_KeyToHotKeyHandler(benchmark::State& AState) {
  StartUnits();
  TObjectPtr<TVantrelInputController> LController(New<TVantrelInputController>(nullptr));
  LController->SetSupported({TVantrelInputDeviceType::Keyboard});
  TVantrelHotKeyItem* LKey = LController->AddHotKey("KEY_FORWARD");
  LKey->GetOrAddInput(TVantrelInputDeviceType::Keyboard, 87);
  LKey->SetLockTime(0);
  int LTriggers = 0;
  TClock::time_point LTriggered;
  LKey->OnTriggered = [&](TVantrelHotKeyItem*, const TVantrelHotKeyRaw&, TVantrelInputMode) {
    if (LTriggers++ == 0) LTriggered = TClock::now();
  };
  int LReleases = 0;
  LController->OnKeyUp = [&](TObject*, int32_t) { ++LReleases; };
  LController->SetEnabled(true);
  if (!RunMainThreadUntil([] { return InstalledHookCount(WH_KEYBOARD_LL) > 0; })) {
    AState.SkipWithError("the keyboard hook was not installed");
    return;
  }

  std::vector<double> LLatencies;
  for (auto _ : AState) {
    LTriggers = 0;
    const TClock::time_point LStart = TClock::now();
    PostKeyboardHookEvent(WM_KEYDOWN, 87, 0, static_cast<uint32_t>(TThread::GetTickCount()));
    if (!RunMainThreadUntil([&] { return LTriggers > 0; })) {
      AState.SkipWithError("the hot key did not trigger");
      return;
    }
    const double LSeconds = std::chrono::duration<double>(LTriggered - LStart).count();
    AState.SetIterationTime(LSeconds);
    LLatencies.push_back(LSeconds * 1e6);
    // Release and let the controller go idle again (the hot-key thread rests 10 ms
    // after each check).
    const int LReleased = LReleases;
    PostKeyboardHookEvent(WM_KEYUP, 87, 0, static_cast<uint32_t>(TThread::GetTickCount()));
    RunMainThreadUntil([&] { return LReleases > LReleased; });
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    while (TThread::CheckSynchronize(0)) {
    }
  }
  std::sort(LLatencies.begin(), LLatencies.end());
  if (LLatencies.empty()) return;
  AState.counters["median_us"] = LLatencies[LLatencies.size() / 2];
  AState.counters["p99_us"] = LLatencies[std::min(LLatencies.size() - 1, LLatencies.size() * 99 / 100)];
  AState.counters["max_us"] = LLatencies.back();
}
BENCHMARK(BM_KeyToHotKeyHandler)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
