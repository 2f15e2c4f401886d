// TTimer: calls OnTimer on the main thread every Interval milliseconds, from the
// application's main loop (or whoever calls ProcessTimers). A timer runs while it is
// Enabled, has an interval above zero and is not loading.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/fmx/fmx_object.h"

namespace vantrel {

class TTimer : public TFmxObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void AfterConstruction() override;
  void BeforeDestruction() override;
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t AValue);
  std::function<void(TObject*)> OnTimer;

  void Loaded() override;

  // Fires every due timer (at most once each) at the monotonic time ANowMs; returns
  // the milliseconds until the next one is due (-1 when none runs).
  static int64_t ProcessTimers(int64_t ANowMs);
  static int64_t ProcessTimers() { return ProcessTimers(NowMs()); }
  // The milliseconds from ANowMs until the next running timer is due (0 when one is
  // already due, -1 when none runs); fires nothing.
  static int64_t MsUntilNextDue(int64_t ANowMs);
  // The monotonic milliseconds timers count in.
  static int64_t NowMs();
  // Replaces the clock behind NowMs and PlatformGetTick (null: the monotonic clock
  // again), so that tests can let time pass at will.
  static void SetClock(int64_t (*AClock)());

 private:
  void UpdateTimer();
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  bool FRunning = false;
  int64_t FDue = 0;
};

// Seconds on the monotonic clock, as the platform's timer service gives them (the test
// clock of TTimer::SetClock when one is set).
double PlatformGetTick();

// The platform's timer service: the clock components measure with.
class IFMXTimerService {
 public:
  virtual ~IFMXTimerService() = default;
  // Seconds on the monotonic clock.
  virtual double GetTick() = 0;
};

// The timer service the platform offers: one that reads PlatformGetTick, unless another
// was installed; null after SetTimerService(nullptr) (a platform without one).
IFMXTimerService* TimerService();
void SetTimerService(IFMXTimerService* AService);
// The service, or EUnsupportedPlatformService naming "IFMXTimerService".
IFMXTimerService& RequireTimerService();

}  // namespace vantrel
