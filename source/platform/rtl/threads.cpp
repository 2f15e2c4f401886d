// Threads and synchronisation: the main-thread call queue, TThread, monitors, events
// and tasks.
#include "platform/rtl/threads.h"

#include "platform/rtl/log.h"
#include "platform/rtl/time.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vantrel {

namespace {

using TClock = std::chrono::steady_clock;

// Initialised before main() runs, so on the thread that started the process.
const std::thread::id GMainThreadID = std::this_thread::get_id();

thread_local TThread* t_CurrentThread = nullptr;

std::optional<TClock::time_point> DeadlineAfter(uint32_t ATimeout) {
  if (ATimeout == INFINITE) return std::nullopt;
  return TClock::now() + std::chrono::milliseconds(ATimeout);
}

// ---------------------------------------------------------------------------------
// The main-thread queue: calls posted by other threads, run in posting order by
// CheckSynchronize and by the waits of the main thread.

struct TSyncRequest {
  const TThreadMethod* Method;
  std::exception_ptr Error;
  bool Done = false;
};

struct TPostedCall {
  uint64_t Seq = 0;
  const void* Owner = nullptr;
  TThreadProcedure Proc;          // a queued call
  TSyncRequest* Sync = nullptr;   // or a synchronised one (its caller waits)
};

struct TMainQueue {
  std::mutex Lock;
  std::condition_variable Posted;     // a call was posted, or a main-thread wait may end
  std::condition_variable Completed;  // a synchronised call or a running call ended
  std::deque<TPostedCall> Calls;
  uint64_t LastSeq = 0;
  std::vector<const void*> RunningOwners;  // owners of the calls running now (nested drains)
  std::function<void()> Wake;
};

// Never destroyed: detached task threads may still post while the process exits.
TMainQueue& MainQueue() {
  static TMainQueue* Queue = new TMainQueue;
  return *Queue;
}

void Post(TPostedCall ACall) {
  TMainQueue& Q = MainQueue();
  std::function<void()> Wake;
  {
    std::lock_guard Lock(Q.Lock);
    ACall.Seq = ++Q.LastSeq;
    Q.Calls.push_back(std::move(ACall));
    Wake = Q.Wake;
  }
  Q.Posted.notify_all();
  if (Wake) Wake();
}

// Runs the posted calls with a sequence number up to ALastSeq, one at a time, so a call
// that removes queued events (or drains again) sees the queue as it is.
bool RunPosted(uint64_t ALastSeq) {
  TMainQueue& Q = MainQueue();
  bool Ran = false;
  for (;;) {
    TPostedCall Call;
    {
      std::lock_guard Lock(Q.Lock);
      if (Q.Calls.empty() || Q.Calls.front().Seq > ALastSeq) break;
      Call = std::move(Q.Calls.front());
      Q.Calls.pop_front();
      Q.RunningOwners.push_back(Call.Owner);
    }
    Ran = true;
    std::exception_ptr Error;
    try {
      if (Call.Sync) {
        (*Call.Sync->Method)();
      } else {
        Call.Proc();
      }
    } catch (...) {
      Error = std::current_exception();
    }
    // The closure goes before the lock is taken again: what it holds may be the last
    // reference to an object whose destructor removes its own queued calls.
    Call.Proc = nullptr;
    {
      std::lock_guard Lock(Q.Lock);
      Q.RunningOwners.pop_back();
      if (Call.Sync) {
        // Handed over whole: the waiting thread becomes the only owner of the exception.
        Call.Sync->Error = std::move(Error);
        Call.Sync->Done = true;
      }
    }
    Q.Completed.notify_all();
    if (Error) std::rethrow_exception(Error);  // a queued call's; a synchronised one's moved on
  }
  return Ran;
}

uint64_t LastPostedSeq() {
  TMainQueue& Q = MainQueue();
  std::lock_guard Lock(Q.Lock);
  return Q.LastSeq;
}

}  // namespace

// ---------------------------------------------------------------------------------

namespace threads_detail {

void TCompletion::Signal() {
  {
    std::lock_guard Lock(FLock);
    FSet.store(true, std::memory_order_release);
    FSignaled.notify_all();
  }
  // A main-thread waiter sleeps on the queue's condition: lock once so it is either
  // before its check or already waiting, then wake it.
  TMainQueue& Q = MainQueue();
  { std::lock_guard Lock(Q.Lock); }
  Q.Posted.notify_all();
}

bool TCompletion::Wait(uint32_t ATimeout) {
  const auto Deadline = DeadlineAfter(ATimeout);
  if (!TThread::IsMainThread()) {
    std::unique_lock Lock(FLock);
    auto IsSetNow = [this] { return IsSet(); };
    if (!Deadline) {
      FSignaled.wait(Lock, IsSetNow);
      return true;
    }
    return FSignaled.wait_until(Lock, *Deadline, IsSetNow);
  }
  // A queued call that fails while we wait does not end the wait (the thread we wait
  // for may still need the main thread); the first such exception is raised after it.
  std::exception_ptr FirstError;
  TMainQueue& Q = MainQueue();
  std::unique_lock Lock(Q.Lock);
  while (!IsSet()) {
    if (!Q.Calls.empty()) {
      const uint64_t Last = Q.LastSeq;
      Lock.unlock();
      try {
        RunPosted(Last);
      } catch (...) {
        if (!FirstError) FirstError = std::current_exception();
      }
      Lock.lock();
      continue;
    }
    if (!Deadline) {
      Q.Posted.wait(Lock);
    } else if (Q.Posted.wait_until(Lock, *Deadline) == std::cv_status::timeout) {
      break;
    }
  }
  const bool Result = IsSet();
  Lock.unlock();
  if (FirstError) std::rethrow_exception(FirstError);
  return Result;
}

}  // namespace threads_detail

// ---------------------------------------------------------------------------------
// TThread

TThread::TThread() = default;

TThread::~TThread() {
  bool OwnThread;
  {
    std::lock_guard Lock(FHandleLock);
    OwnThread = FHandle.joinable() && FHandle.get_id() == std::this_thread::get_id();
    // Freed by its own thread (FreeOnTerminate): nothing to wait for.
    if (OwnThread) FHandle.detach();
  }
  if (!OwnThread && Started()) TerminateAndWait();
  RemoveQueuedEventsFor(FOwnerIdentity);
}

void TThread::Start() {
  {
    std::lock_guard Lock(FHandleLock);
    if (!Started()) {
      FOwnerIdentity = threads_detail::ObjectIdentity(this);
      FHandle = std::thread(&TThread::ThreadProc, this);
      FThreadID.store(FHandle.get_id(), std::memory_order_release);
      FStarted.store(true, std::memory_order_release);
      return;
    }
  }
  if (Finished()) throw EThread("Cannot call Start on a finished thread");
  if (!FPaused.load(std::memory_order_acquire)) throw EThread("Cannot call Start on a running thread");
  SetSuspended(false);
}

void TThread::Terminate() {
  FTerminated.store(true, std::memory_order_release);
  {
    std::lock_guard Lock(FPauseLock);
    FPauseChanged.notify_all();
  }
  TerminatedSet();
}

int32_t TThread::WaitFor() {
  if (!Started()) return ReturnValue();
  if (ThreadID() == std::this_thread::get_id()) throw EThread("A thread cannot wait for itself");
  std::exception_ptr QueuedCallError;  // from a call the main thread ran while waiting
  try {
    FDone.Wait(INFINITE);
  } catch (...) {
    QueuedCallError = std::current_exception();
  }
  {
    std::lock_guard Lock(FHandleLock);
    if (FHandle.joinable()) FHandle.join();
  }
  if (QueuedCallError) std::rethrow_exception(QueuedCallError);
  return ReturnValue();
}

void TThread::TerminateAndWait() noexcept {
  Terminate();
  if (!Started() || ThreadID() == std::this_thread::get_id()) return;
  try {
    WaitFor();
  } catch (const std::exception& E) {
    // Destructors call this: a queued call that failed meanwhile can only be reported.
    Log.d("<ERROR> %s", std::string(E.what()));
  } catch (...) {
    Log.d("<ERROR> Unknown exception in a queued call");
  }
}

bool TThread::Suspended() const {
  return !Started() || FPaused.load(std::memory_order_acquire);
}

void TThread::SetSuspended(bool AValue) {
  if (!Started()) {
    if (!AValue) Start();
    return;
  }
  std::lock_guard Lock(FPauseLock);
  FPaused.store(AValue, std::memory_order_release);
  if (!AValue) FPauseChanged.notify_all();
}

void TThread::CheckSuspended() {
  if (!FPaused.load(std::memory_order_acquire)) return;
  std::unique_lock Lock(FPauseLock);
  FPauseChanged.wait(Lock, [this] { return !FPaused.load(std::memory_order_relaxed) || Terminated(); });
}

bool TThread::SleepUnlessTerminated(uint32_t AMilliseconds) {
  std::unique_lock Lock(FPauseLock);
  FPauseChanged.wait_for(Lock, std::chrono::milliseconds(AMilliseconds), [this] { return Terminated(); });
  return !Terminated();
}

void TThread::ThreadProc(TThread* AThread) {
  // Start holds the handle lock until the object knows its thread.
  { std::lock_guard Lock(AThread->FHandleLock); }
  t_CurrentThread = AThread;
  try {
    AThread->Execute();
  } catch (...) {
    AThread->FFatalException = std::current_exception();
  }
  AThread->FFinished.store(true, std::memory_order_release);
  if (AThread->OnTerminate) {
    try {
      Synchronize(AThread, [AThread] { AThread->OnTerminate(AThread); });
    } catch (...) {
      if (!AThread->FFatalException) AThread->FFatalException = std::current_exception();
    }
  }
  if (AThread->FFreeOnTerminate) {
    delete AThread;
  } else {
    AThread->FDone.Signal();
  }
  t_CurrentThread = nullptr;
}

void TThread::Synchronize(TThread* /*AThread*/, const TThreadMethod& AMethod) {
  if (IsMainThread()) {
    AMethod();
    return;
  }
  TSyncRequest Request{&AMethod, nullptr, false};
  Post(TPostedCall{0, nullptr, {}, &Request});
  TMainQueue& Q = MainQueue();
  {
    std::unique_lock Lock(Q.Lock);
    Q.Completed.wait(Lock, [&] { return Request.Done; });
  }
  if (Request.Error) std::rethrow_exception(Request.Error);
}

void TThread::QueueFor(const void* AOwner, TThreadProcedure AProc) {
  if (IsMainThread()) {
    AProc();
    return;
  }
  Post(TPostedCall{0, AOwner, std::move(AProc), nullptr});
}

void TThread::RemoveQueuedEventsFor(const void* AOwner) {
  if (!AOwner) return;
  TMainQueue& Q = MainQueue();
  std::deque<TPostedCall> Removed;  // destroyed outside the lock: closures may free things
  std::unique_lock Lock(Q.Lock);
  for (auto It = Q.Calls.begin(); It != Q.Calls.end();) {
    if (!It->Sync && It->Owner == AOwner) {
      Removed.push_back(std::move(*It));
      It = Q.Calls.erase(It);
    } else {
      ++It;
    }
  }
  if (!IsMainThread()) {
    Q.Completed.wait(Lock, [&] {
      return std::find(Q.RunningOwners.begin(), Q.RunningOwners.end(), AOwner) == Q.RunningOwners.end();
    });
  }
  Lock.unlock();
}

bool TThread::CheckSynchronize(uint32_t ATimeout) {
  if (!IsMainThread()) throw EThread("CheckSynchronize called from a thread that is not the main thread");
  if (ATimeout != 0) {
    const auto Deadline = DeadlineAfter(ATimeout);
    TMainQueue& Q = MainQueue();
    std::unique_lock Lock(Q.Lock);
    auto HasCalls = [&] { return !Q.Calls.empty(); };
    if (!Deadline) {
      Q.Posted.wait(Lock, HasCalls);
    } else if (!Q.Posted.wait_until(Lock, *Deadline, HasCalls)) {
      return false;
    }
  }
  return RunPosted(LastPostedSeq());
}

void TThread::SetWakeMainThread(std::function<void()> AWake) {
  TMainQueue& Q = MainQueue();
  std::lock_guard Lock(Q.Lock);
  Q.Wake = std::move(AWake);
}

void TThread::Sleep(uint32_t AMilliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
}

void TThread::Yield() { std::this_thread::yield(); }

TThread* TThread::CurrentThread() { return t_CurrentThread; }

std::thread::id TThread::MainThreadID() { return GMainThreadID; }

bool TThread::IsMainThread() { return std::this_thread::get_id() == GMainThreadID; }

uint64_t TThread::GetTickCount() { return GetTickCount64(); }

// ---------------------------------------------------------------------------------
// TMonitor: one record per locked object, in a sharded table; a record lives while a
// thread holds or waits for the lock and is then recycled. All bookkeeping happens
// under the shard's mutex, which is never held while the monitor itself is held.

namespace {

struct TMonitorRecord {
  std::condition_variable Released;
  std::thread::id Owner;
  uint32_t Recursion = 0;
  uint32_t Users = 0;  // Enter calls not yet matched by Exit, plus waiters
};

struct TMonitorShard {
  std::mutex Lock;
  std::unordered_map<const void*, TMonitorRecord*> Records;
  std::vector<TMonitorRecord*> Spare;
};

constexpr unsigned KMonitorShardBits = 6;

TMonitorShard& ShardOf(const void* AObject) {
  static TMonitorShard* Shards = new TMonitorShard[1u << KMonitorShardBits];
  const auto Key = reinterpret_cast<uintptr_t>(AObject) * 0x9E3779B97F4A7C15ull;
  return Shards[Key >> (64 - KMonitorShardBits)];
}

void DropUser(TMonitorShard& AShard, const void* AObject, TMonitorRecord* ARecord) {
  if (--ARecord->Users != 0) return;
  AShard.Records.erase(AObject);
  AShard.Spare.push_back(ARecord);
}

}  // namespace

bool TMonitor::TryEnterAddress(const void* AObject, uint32_t ATimeout) {
  TMonitorShard& Shard = ShardOf(AObject);
  const auto Me = std::this_thread::get_id();
  std::unique_lock Lock(Shard.Lock);
  TMonitorRecord*& Slot = Shard.Records[AObject];
  if (!Slot) {
    if (Shard.Spare.empty()) {
      Slot = new TMonitorRecord;
    } else {
      Slot = Shard.Spare.back();
      Shard.Spare.pop_back();
    }
  }
  TMonitorRecord* Record = Slot;
  ++Record->Users;
  if (Record->Recursion != 0 && Record->Owner != Me) {
    auto IsFree = [Record] { return Record->Recursion == 0; };
    const auto Deadline = DeadlineAfter(ATimeout);
    if (!Deadline) {
      Record->Released.wait(Lock, IsFree);
    } else if (!Record->Released.wait_until(Lock, *Deadline, IsFree)) {
      DropUser(Shard, AObject, Record);
      return false;
    }
  }
  Record->Owner = Me;
  ++Record->Recursion;
  return true;
}

void TMonitor::ExitAddress(const void* AObject) {
  TMonitorShard& Shard = ShardOf(AObject);
  std::lock_guard Lock(Shard.Lock);
  auto It = Shard.Records.find(AObject);
  if (It == Shard.Records.end() || It->second->Recursion == 0 ||
      It->second->Owner != std::this_thread::get_id()) {
    throw ESyncObjectException("Object lock not owned");
  }
  TMonitorRecord* Record = It->second;
  if (--Record->Recursion == 0) {
    Record->Owner = std::thread::id();
    if (Record->Users > 1) Record->Released.notify_one();
  }
  DropUser(Shard, AObject, Record);
}

// ---------------------------------------------------------------------------------
// TEvent

void TEvent::SetEvent() {
  std::lock_guard Lock(FLock);
  FSignaled = true;
  if (FManualReset) {
    FChanged.notify_all();
  } else {
    FChanged.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard Lock(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t ATimeout) {
  std::unique_lock Lock(FLock);
  auto IsSignaled = [this] { return FSignaled; };
  const auto Deadline = DeadlineAfter(ATimeout);
  if (!Deadline) {
    FChanged.wait(Lock, IsSignaled);
  } else if (!FChanged.wait_until(Lock, *Deadline, IsSignaled)) {
    return wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

// ---------------------------------------------------------------------------------
// TTask

namespace {

class TTaskState final : public ITask {
 public:
  bool Wait(uint32_t ATimeout) override {
    if (!FDone.Wait(ATimeout)) return false;
    if (FError) std::rethrow_exception(FError);
    return true;
  }
  TTaskStatus Status() const override { return FStatus.load(std::memory_order_acquire); }

  void Run(const std::function<void()>& AProc) {
    try {
      AProc();
      FStatus.store(TTaskStatus::Completed, std::memory_order_release);
    } catch (...) {
      FError = std::current_exception();
      FStatus.store(TTaskStatus::Exception, std::memory_order_release);
    }
    FDone.Signal();
  }

 private:
  threads_detail::TCompletion FDone;
  std::exception_ptr FError;
  std::atomic<TTaskStatus> FStatus{TTaskStatus::Running};
};

}  // namespace

std::shared_ptr<ITask> TTask::Run(std::function<void()> AProc) {
  auto State = std::make_shared<TTaskState>();
  std::thread([State, Proc = std::move(AProc)] { State->Run(Proc); }).detach();
  return State;
}

}  // namespace vantrel
