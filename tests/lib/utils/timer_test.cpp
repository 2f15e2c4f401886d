// The frame timer: firing rate, the one-second FPS window, pause and resume, both modes,
// and a failing handler that must not stop the ticks.
#include "lib/utils/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/rtl/log.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

TEST(TimerTest, StartsPausedAndFiresOnTheMainThreadAtItsInterval) {
  TVantrelTimer LTimer;
  EXPECT_FALSE(LTimer.Active());
  EXPECT_EQ(LTimer.Interval(), 1000);
  EXPECT_EQ(LTimer.Mode(), TVantrelTimerMode::Synchronized);
  EXPECT_EQ(LTimer.FPS(), 0.0f);
  int LFirings = 0;
  bool LOnMain = true;
  LTimer.SetOnTimer([&](TObject* ASender) {
    ++LFirings;
    LOnMain = LOnMain && TThread::IsMainThread() && ASender == &LTimer;
  });
  LTimer.SetInterval(16);
  const auto LStart = std::chrono::steady_clock::now();
  LTimer.SetActive(true);
  EXPECT_TRUE(LTimer.Active());
  // About 62 a second, never more; a busy machine may give fewer.
  testing::ServeUntil([&] { return LFirings > 10; });
  const float LFPS = LTimer.FPS();
  const int LFired = LFirings;
  const double LMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - LStart).count();
  EXPECT_LE(LFired, LMs / 16 + 3);
  EXPECT_TRUE(LOnMain);
  if (LMs < 1000) {
    EXPECT_EQ(LFPS, 0.0f) << "no one-second window has closed yet";
  }
  testing::ServeUntil([&] { return LTimer.FPS() > 0; });
  EXPECT_LT(LTimer.FPS(), 66.0f);
}

TEST(TimerTest, PausingStopsTheFiringsAndResumingGoesOn) {
  TVantrelTimer LTimer;
  std::atomic<int> LFirings{0};
  LTimer.SetMode(TVantrelTimerMode::Enqueued);
  LTimer.SetOnTimer([&](TObject*) { ++LFirings; });
  LTimer.SetInterval(5);
  LTimer.SetActive(true);
  testing::ServeUntil([&] { return LFirings.load() > 3; });
  LTimer.SetActive(false);
  EXPECT_FALSE(LTimer.Active());
  testing::ServeFor(0.1);
  const int LPaused = LFirings.load();
  testing::ServeFor(0.15);
  EXPECT_EQ(LFirings.load(), LPaused);
  LTimer.SetActive(true);
  testing::ServeUntil([&] { return LFirings.load() > LPaused; });
}

TEST(TimerTest, AFailingHandlerIsLoggedAndTheTimerKeepsTicking) {
  TLogCapture LLog;
  TVantrelTimer LTimer;
  int LFirings = 0;
  LTimer.SetOnTimer([&](TObject*) {
    if (++LFirings == 1) throw Exception("frame failed");
  });
  LTimer.SetInterval(5);
  LTimer.SetActive(true);
  testing::ServeUntil([&] { return LFirings > 3; });
  EXPECT_EQ(LLog.Count("<ERROR> TVantrelTimer: frame failed"), 1);
}

TEST(TimerTest, DestroyingWhileAFiringWaitsForTheMainThreadDoesNotHang) {
  // The thread sits in its synchronised call when the main thread destroys it: joining
  // serves that call first.
  int LFirings = 0;
  {
    TVantrelTimer LTimer;
    LTimer.SetOnTimer([&](TObject*) { ++LFirings; });
    LTimer.SetInterval(0);
    LTimer.SetActive(true);
    // Once it fires, the next firing follows at once and waits for the main thread.
    testing::ServeUntil([&] { return LFirings > 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_GE(LFirings, 1);
}

}  // namespace
}  // namespace vantrel
