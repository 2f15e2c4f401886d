#include "lib/utils/timer.h"

#include <algorithm>

#include "platform/rtl/log.h"
#include "platform/rtl/time.h"

namespace vantrel {

namespace {
constexpr int64_t MaxSleepSlice = 20;
}  // namespace

TVantrelTimer::TVantrelTimer() { SetPriority(tpHigher); }

TVantrelTimer::~TVantrelTimer() {
  // The loop reads this object's members: it must end before they go.
  TerminateAndWait();
}

void TVantrelTimer::SetMode(TVantrelTimerMode AValue) {
  TMonitorLock LLock(this);
  FMode.store(AValue, std::memory_order_relaxed);
}

void TVantrelTimer::SetInterval(int32_t AValue) {
  TMonitorLock LLock(this);
  FInterval.store(AValue, std::memory_order_relaxed);
}

TOnTimerEvent TVantrelTimer::OnTimer() const {
  std::lock_guard LLock(FHandlerLock);
  return FOnTimer;
}

void TVantrelTimer::SetOnTimer(TOnTimerEvent AValue) {
  TMonitorLock LLock(this);
  std::lock_guard LHandlerLock(FHandlerLock);
  FOnTimer = std::move(AValue);
}

void TVantrelTimer::SetActive(bool AValue) {
  TMonitorLock LLock(this);
  if (Finished()) return;
  SetSuspended(!AValue);
}

void TVantrelTimer::RunHandler() {
  // The handler of the moment the main thread runs the call, copied so that a handler
  // may replace itself.
  if (TOnTimerEvent LHandler = OnTimer()) LHandler(this);
}

void TVantrelTimer::Fire() {
  {
    std::lock_guard LLock(FHandlerLock);
    if (!FOnTimer) return;
  }
  if (Mode() == TVantrelTimerMode::Enqueued) {
    Queue([this] { RunHandler(); });
    return;
  }
  try {
    Synchronize([this] { RunHandler(); });
  } catch (const Exception& E) {
    Log.d("<ERROR> TVantrelTimer: %s", E.Message());
  } catch (const std::exception& E) {
    Log.d("<ERROR> TVantrelTimer: %s", std::string(E.what()));
  }
}

void TVantrelTimer::Execute() {
  TStopwatch LSinceFiring = TStopwatch::StartNew();
  int64_t LWindowStart = TStopwatch::GetTimeStamp();
  FFrameCount = 0;
  while (!Terminated()) {
    CheckSuspended();
    if (Terminated()) break;
    const int32_t LInterval = Interval();
    if (LSinceFiring.ElapsedMilliseconds() >= LInterval) {
      ++FFrameCount;
      LSinceFiring.Restart();
      Fire();
    }
    const int64_t LNow = TStopwatch::GetTimeStamp();
    const int64_t LElapsed = (LNow - LWindowStart) / TicksPerMillisecond;
    if (LElapsed >= 1000) {
      if (FFrameCount > 0)
        FLastFPS.store(static_cast<float>(double(FFrameCount) / (double(LElapsed) / 1000.0)),
                       std::memory_order_relaxed);
      FFrameCount = 0;
      LWindowStart = LNow;
    }
    // Sleep until a millisecond before the next firing is due, then yield to hit it. Long
    // waits are cut into slices, so a new interval or a pause takes effect soon.
    const int64_t LRemaining = int64_t(Interval()) - LSinceFiring.ElapsedMilliseconds();
    if (LRemaining > 1)
      SleepUnlessTerminated(static_cast<uint32_t>(std::min<int64_t>(LRemaining - 1, MaxSleepSlice)));
    else
      TThread::Yield();
  }
}

}  // namespace vantrel
