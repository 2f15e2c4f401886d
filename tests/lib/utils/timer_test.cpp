// The frame timer: firing rate, the one-second FPS window, pause and resume, both modes,
// and a failing handler that must not stop the ticks.
#include "lib/utils/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/rtl/log.h"

namespace vantrel {
namespace {

// Serves the main-thread queue (the timer hands its firings there) for ASeconds.
void ServeMainThread(double ASeconds) {
  const auto LEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(ASeconds);
  while (std::chrono::steady_clock::now() < LEnd) TThread::CheckSynchronize(5);
}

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
  LTimer.SetActive(true);
  EXPECT_TRUE(LTimer.Active());
  ServeMainThread(0.6);
  // About 62 a second; the machine may be busy, so only a loose lower bound.
  EXPECT_GT(LFirings, 10);
  EXPECT_LE(LFirings, 0.6 * 1000 / 16 + 3);
  EXPECT_TRUE(LOnMain);
  EXPECT_EQ(LTimer.FPS(), 0.0f) << "no one-second window has closed yet";
  ServeMainThread(0.7);
  EXPECT_GT(LTimer.FPS(), 15.0f);
  EXPECT_LT(LTimer.FPS(), 66.0f);
}

TEST(TimerTest, PausingStopsTheFiringsAndResumingGoesOn) {
  TVantrelTimer LTimer;
  std::atomic<int> LFirings{0};
  LTimer.SetMode(TVantrelTimerMode::Enqueued);
  LTimer.SetOnTimer([&](TObject*) { ++LFirings; });
  LTimer.SetInterval(5);
  LTimer.SetActive(true);
  ServeMainThread(0.15);
  EXPECT_GT(LFirings.load(), 3);
  LTimer.SetActive(false);
  EXPECT_FALSE(LTimer.Active());
  ServeMainThread(0.1);
  const int LPaused = LFirings.load();
  ServeMainThread(0.15);
  EXPECT_EQ(LFirings.load(), LPaused);
  LTimer.SetActive(true);
  ServeMainThread(0.15);
  EXPECT_GT(LFirings.load(), LPaused);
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
  ServeMainThread(0.2);
  EXPECT_GT(LFirings, 3);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_GE(LFirings, 1);
}

}  // namespace
}  // namespace vantrel
