// Timers driven by the main loop.
#include "platform/fmx/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace vantrel {

namespace {

// Running timers; touched only on the main thread.
std::vector<TTimer*>& RunningTimers() {
  // The list is a function-local static, so it exists from the first call on, whatever order the
  // globals are initialised in.
  static std::vector<TTimer*> LTimers;
  return LTimers;
}

}  // namespace

TClass TTimer::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TTimer>("TTimer", "FMX.Types", TFmxObject::ClassInfo())
                                  .Property("Enabled", &TTimer::Enabled, &TTimer::SetEnabled).Default(true)
                                  .Property("Interval", &TTimer::Interval, &TTimer::SetInterval).Default(uint32_t(1000))
                                  .Event("OnTimer", &TTimer::OnTimer)
                                  .Field("FEnabled", &TTimer::FEnabled)
                                  .Field("FInterval", &TTimer::FInterval)
                                  .Field("OnTimer", &TTimer::OnTimer)
                                  .Build();
  return LInfo;
}

namespace {
// Null means the steady clock is used. The pointer is atomic so that a test may swap clocks from
// any thread.
std::atomic<int64_t (*)()> GClock{nullptr};
}  // namespace

void TTimer::SetClock(int64_t (*AClock)()) { GClock.store(AClock); }

// Only differences between these values mean anything: the steady clock's epoch is arbitrary.
int64_t TTimer::NowMs() {
  if (int64_t (*LClock)() = GClock.load()) return LClock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A test clock's milliseconds become seconds here; for example, 2500 gives 2.5.
double PlatformGetTick() {
  // A test clock drives the animation clock too, so that paced steps follow it.
  if (int64_t (*LClock)() = GClock.load()) return double(LClock()) / 1000.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

class TMonotonicTimerService : public IFMXTimerService {
 public:
  double GetTick() override { return PlatformGetTick(); }
};

TMonotonicTimerService GMonotonicTimerService;
// The monotonic service is installed from the start. After SetTimerService(nullptr), TimerService
// returns null and RequireTimerService throws.
std::atomic<IFMXTimerService*> GTimerService{&GMonotonicTimerService};

}  // namespace

IFMXTimerService* TimerService() { return GTimerService.load(); }

void SetTimerService(IFMXTimerService* AService) { GTimerService.store(AService); }

IFMXTimerService& RequireTimerService() {
  IFMXTimerService* LService = TimerService();
  if (!LService) throw EUnsupportedPlatformService(Format(SUnsupportedPlatformService, "IFMXTimerService"));
  return *LService;
}

// A timer created while its owner loads stays stopped here and starts in Loaded.
void TTimer::AfterConstruction() {
  TFmxObject::AfterConstruction();
  UpdateTimer();
}

// Clearing FEnabled first makes UpdateTimer take the timer off the running list before the object
// goes.
void TTimer::BeforeDestruction() {
  FEnabled = false;
  UpdateTimer();
  TFmxObject::BeforeDestruction();
}

// Any entry still left is removed, so the list never keeps a pointer to a freed timer.
TTimer::~TTimer() {
  auto& LTimers = RunningTimers();
  LTimers.erase(std::remove(LTimers.begin(), LTimers.end(), this), LTimers.end());
}

void TTimer::SetEnabled(bool AValue) {
  if (FEnabled == AValue) return;
  FEnabled = AValue;
  UpdateTimer();
}

// Clearing FRunning makes UpdateTimer count the new interval from now instead of keeping the old
// due time.
void TTimer::SetInterval(uint32_t AValue) {
  if (FInterval == AValue) return;
  FInterval = AValue;
  FRunning = false;  // restart the period
  UpdateTimer();
}

void TTimer::Loaded() {
  TFmxObject::Loaded();
  UpdateTimer();
}

// A due time is set only when the timer goes from stopped to running, so repeated calls while it
// runs leave the period alone. For example, with interval 1000 at NowMs 5000, the timer is due at
// 6000. A stopped timer is removed from the list.
void TTimer::UpdateTimer() {
  auto& LTimers = RunningTimers();
  const bool LRun = FEnabled && FInterval > 0 && !IsLoading() && !IsDestroying();
  if (LRun && !FRunning) {
    FDue = NowMs() + FInterval;
    if (std::find(LTimers.begin(), LTimers.end(), this) == LTimers.end()) LTimers.push_back(this);
  } else if (!LRun) {
    LTimers.erase(std::remove(LTimers.begin(), LTimers.end(), this), LTimers.end());
  }
  FRunning = LRun;
}

// The return value is what MsUntilNextDue gives after the handlers have run.
int64_t TTimer::ProcessTimers(int64_t ANowMs) {
  // Handlers may start, stop or free timers: work on a snapshot and re-check each.
  const std::vector<TTimer*> LSnapshot = RunningTimers();
  for (TTimer* LTimer : LSnapshot) {
    auto& LTimers = RunningTimers();
    if (std::find(LTimers.begin(), LTimers.end(), LTimer) == LTimers.end()) continue;
    if (ANowMs < LTimer->FDue) continue;
    // The next due time counts from now, not from the old due time. A late pass therefore fires
    // once: with interval 100 and due 1000, a pass at 1250 fires once and sets 1350.
    LTimer->FDue = ANowMs + LTimer->FInterval;
    // A copy of the handler runs: the handler may free its own timer.
    if (const std::function<void(TObject*)> LOnTimer = LTimer->OnTimer) LOnTimer(LTimer);
  }
  return MsUntilNextDue(ANowMs);
}

// The result is -1 when no timer runs, 0 when one is overdue, and otherwise the shortest wait. For
// example, timers due at 1500 and 1800 at now 1200 give 300.
int64_t TTimer::MsUntilNextDue(int64_t ANowMs) {
  int64_t LNext = -1;
  for (TTimer* LTimer : RunningTimers()) {
    const int64_t LWait = std::max<int64_t>(0, LTimer->FDue - ANowMs);
    if (LNext < 0 || LWait < LNext) LNext = LWait;
  }
  return LNext;
}

}  // namespace vantrel
