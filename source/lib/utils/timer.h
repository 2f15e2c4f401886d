// The frame timer: a thread that paces the viewport's frames. It fires its OnTimer
// handler on the main thread whenever Interval milliseconds have passed since the
// previous firing (start to start) and measures how often per second it fired.
//
// The thread sleeps until shortly before the next firing is due and only yields for the
// last millisecond, so it keeps the interval without holding a core (the machines this
// renders on may run the rasteriser in software). Pausing (Active := False) is
// cooperative and takes effect at the top of the next loop pass. A handler that raises is
// logged and the thread keeps ticking, so one failing frame never stops rendering.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/rtl/threads.h"

namespace vantrel {

enum class TVantrelTimerMode : uint8_t {
  Synchronized,  // the handler runs on the main thread while the timer thread waits
  Enqueued       // the handler is queued to the main thread; the timer goes on
};

using TOnTimerEvent = std::function<void(TObject* ASender)>;

class TVantrelTimer : public TThread {
 public:
  // Created not running (the platform's "suspended"), Interval 1000 ms.
  TVantrelTimer();
  ~TVantrelTimer() override;

  TVantrelTimerMode Mode() const { return FMode.load(std::memory_order_relaxed); }
  void SetMode(TVantrelTimerMode AValue);
  int32_t Interval() const { return FInterval.load(std::memory_order_relaxed); }
  void SetInterval(int32_t AValue);
  // Read on the main thread at the moment a firing runs.
  TOnTimerEvent OnTimer() const;
  void SetOnTimer(TOnTimerEvent AValue);
  // Started and not paused. Writing True starts the thread the first time and resumes it
  // afterwards; False pauses it.
  bool Active() const { return !Suspended(); }
  void SetActive(bool AValue);
  // Firings per second over the last closed one-second window; 0 before the first.
  float FPS() const { return FLastFPS.load(std::memory_order_relaxed); }

 protected:
  void Execute() override;

 private:
  void Fire();
  // Runs on the main thread for each firing.
  void RunHandler();

  std::atomic<TVantrelTimerMode> FMode{TVantrelTimerMode::Synchronized};
  std::atomic<int32_t> FInterval{1000};
  std::atomic<float> FLastFPS{0};
  int64_t FFrameCount = 0;
  mutable std::mutex FHandlerLock;
  TOnTimerEvent FOnTimer;
};

}  // namespace vantrel
