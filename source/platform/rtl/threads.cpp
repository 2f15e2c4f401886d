// Threads and synchronisation: the main-thread call queue, TThread, monitors, events
// and tasks.
#include "platform/rtl/threads.h"

#include "platform/rtl/log.h"
#include "platform/rtl/time.h"

#include <linux/futex.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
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

namespace {

// Watches the main thread keeps on threads while it runs their OnTerminate (handlers may
// nest) or waits for them in WaitFor; a thread's destructor marks its own, with the return
// value it had. A thread waits on its OnTerminate, so a destructor or WaitFor called from
// that handler must not wait in turn; a WaitFor whose thread went while it served the
// main thread's calls must not touch it again. Main thread only.
struct TThreadWatch {
  const TThread* Thread;
  bool OnTerminate;  // else a WaitFor
  bool Freed = false;
  int32_t ReturnValue = 0;
};

std::vector<TThreadWatch*>& ThreadWatches() {
  static std::vector<TThreadWatch*> GWatches;
  return GWatches;
}

// Kept only on the main thread: elsewhere it stays unmarked.
struct TThreadWatchScope {
  TThreadWatchScope(const TThread* AThread, bool AOnTerminate)
      : Watch{AThread, AOnTerminate}, FKept(TThread::IsMainThread()) {
    if (FKept) ThreadWatches().push_back(&Watch);
  }
  ~TThreadWatchScope() {
    if (FKept) ThreadWatches().pop_back();
  }
  TThreadWatch Watch;

 private:
  const bool FKept;
};

// The watch of AThread's running OnTerminate when called from it, else null.
TThreadWatch* OnTerminateRunning(const TThread* AThread) {
  if (!TThread::IsMainThread()) return nullptr;
  for (TThreadWatch* LWatch : ThreadWatches())
    if (LWatch->OnTerminate && LWatch->Thread == AThread) return LWatch;
  return nullptr;
}

// Marks every watch on AThread; true when one was there.
bool MarkThreadFreed(const TThread* AThread, int32_t AReturnValue) {
  if (!TThread::IsMainThread()) return false;
  bool Marked = false;
  for (TThreadWatch* LWatch : ThreadWatches()) {
    if (LWatch->Thread != AThread) continue;
    LWatch->Freed = true;
    LWatch->ReturnValue = AReturnValue;
    Marked = true;
  }
  return Marked;
}

}  // namespace

// ---------------------------------------------------------------------------------
// TThread

TThread::TThread() = default;

TThread::~TThread() {
  bool OwnThread, FromOnTerminate;
  {
    std::lock_guard Lock(FHandleLock);
    OwnThread = FHandle.joinable() && FHandle.get_id() == std::this_thread::get_id();
    // Freed from its own OnTerminate: its thread waits on that handler, so it is told
    // the object went instead of being waited for.
    FromOnTerminate = OnTerminateRunning(this) != nullptr;
    // Freed by its own thread (FreeOnTerminate) or from OnTerminate: nothing to wait for.
    if ((OwnThread || FromOnTerminate) && FHandle.joinable()) FHandle.detach();
  }
  if (!OwnThread && !FromOnTerminate && Started()) TerminateAndWait();
  RemoveQueuedEventsFor(FOwnerIdentity);
  // A WaitFor further out on the main thread holds the completion: it ends, and reads
  // nothing of this object (its thread, freed from OnTerminate, will never signal).
  if (MarkThreadFreed(this, ReturnValue())) FDone->Signal();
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
  // Execute has ended, and the thread waits on the handler that is calling.
  if (!Started() || OnTerminateRunning(this)) return ReturnValue();
  if (ThreadID() == std::this_thread::get_id()) throw EThread("A thread cannot wait for itself");
  std::exception_ptr QueuedCallError;  // from a call the main thread ran while waiting
  // The main thread runs posted calls while it waits, and one may free this thread: the
  // completion is held, and the watch says whether the object is still there.
  const std::shared_ptr<threads_detail::TCompletion> LDone = FDone;
  const TThreadWatchScope LScope(this, false);
  try {
    LDone->Wait(INFINITE);
  } catch (...) {
    QueuedCallError = std::current_exception();
  }
  if (LScope.Watch.Freed) {
    if (QueuedCallError) std::rethrow_exception(QueuedCallError);
    return LScope.Watch.ReturnValue;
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
  if (const TNotifyEvent LHandler = AThread->OnTerminate) {
    // A copy runs: the handler may free the thread, and with it the event.
    bool LFreed = false;
    std::exception_ptr LError;
    Synchronize(AThread, [AThread, &LHandler, &LFreed, &LError] {
      const TThreadWatchScope LScope(AThread, true);
      try {
        LHandler(AThread);
      } catch (...) {
        LError = std::current_exception();
      }
      LFreed = LScope.Watch.Freed;
    });
    if (LFreed) {
      t_CurrentThread = nullptr;
      return;
    }
    if (LError && !AThread->FFatalException) AThread->FFatalException = LError;
  }
  if (AThread->FFreeOnTerminate) {
    delete AThread;
  } else {
    AThread->FDone->Signal();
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
// TMonitor. An object's lock sits in a slot of a fixed table while any thread holds or
// waits for it, and stays there, idle, until the slot is wanted for another object: so
// entering and leaving an uncontended monitor costs one atomic exchange each, like a mutex.
// The object's address picks a group of eight slots; the group's mutex serialises giving
// slots to objects and taking them back, and keeps the rare object that finds its group full
// in an overflow record. Waiters sleep on a futex word of the slot.

namespace {

constexpr unsigned KMonitorGroupBits = 9;
constexpr int KMonitorGroupSlots = 8;
// Owner value of a slot while the group moves it to another object.
constexpr uint64_t KMonitorMoving = ~uint64_t(0);

std::atomic<uint64_t> GNextThreadToken{1};
constinit thread_local uint64_t t_ThreadToken = 0;

uint64_t ThreadToken() {
  if (t_ThreadToken == 0) t_ThreadToken = GNextThreadToken.fetch_add(1, std::memory_order_relaxed);
  return t_ThreadToken;
}

// While the process has one thread nobody else can see a slot, so taking and releasing it
// need no atomic read-modify-write (the C library's own mutexes do the same); creating a
// thread publishes what was written before.
bool SingleThreaded() { return __libc_single_threaded != 0; }

void FutexWait(std::atomic<uint32_t>& AWord, uint32_t AExpected, const timespec* ATimeout) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&AWord), FUTEX_WAIT_PRIVATE, AExpected, ATimeout, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& AWord) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&AWord), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

struct alignas(64) TMonitorSlot {
  std::atomic<uint64_t> Owner{0};  // token of the holding thread, 0 when free
  std::atomic<uint32_t> Waiters{0};
  std::atomic<uint32_t> Wake{0};  // bumped by each release that finds waiters
  uint32_t Recursion = 0;         // touched by the holder only
};

// A lock that found its group full.
struct TMonitorRecord {
  std::condition_variable Released;
  uint64_t Owner = 0;
  uint32_t Recursion = 0;
  uint32_t Users = 0;  // Enter calls not yet matched by Exit, plus waiters
};

struct TMonitorOverflow {
  std::unordered_map<const void*, TMonitorRecord*> Records;
  std::vector<TMonitorRecord*> Spare;
};

struct TMonitorGroup {
  alignas(64) std::atomic<const void*> Objects[KMonitorGroupSlots] = {};  // null: slot unused
  TMonitorSlot Slots[KMonitorGroupSlots];
  std::mutex Lock;
  TMonitorOverflow* Overflow = nullptr;  // made on first use (under Lock) and kept
};

// Constant-initialised and never destroyed: monitors work before main and during exit.
constinit TMonitorGroup GMonitorGroups[1u << KMonitorGroupBits];

TMonitorGroup& GroupOf(const void* AObject) {
  const auto Key = reinterpret_cast<uintptr_t>(AObject) * 0x9E3779B97F4A7C15ull;
  return GMonitorGroups[Key >> (64 - KMonitorGroupBits)];
}

TMonitorOverflow& OverflowOf(TMonitorGroup& AGroup) {
  if (!AGroup.Overflow) AGroup.Overflow = new TMonitorOverflow;
  return *AGroup.Overflow;
}

void ReleaseSlot(TMonitorSlot& ASlot) {
  if (SingleThreaded()) {
    ASlot.Owner.store(0, std::memory_order_relaxed);
    return;
  }
  ASlot.Owner.store(0);
  if (ASlot.Waiters.load() != 0) {
    ASlot.Wake.fetch_add(1);
    FutexWakeAll(ASlot.Wake);
  }
}

enum class TTake { Taken, Busy, Absent };

// Without the group's mutex: the slot the object has, if any.
TTake TakeSlot(TMonitorGroup& AGroup, const void* AObject, uint64_t AMe) {
  for (int I = 0; I < KMonitorGroupSlots; ++I) {
    if (AGroup.Objects[I].load(std::memory_order_acquire) != AObject) continue;
    TMonitorSlot& Slot = AGroup.Slots[I];
    uint64_t Owner = Slot.Owner.load(std::memory_order_relaxed);
    if (Owner == AMe) {
      ++Slot.Recursion;
      return TTake::Taken;
    }
    if (Owner != 0) return TTake::Busy;
    if (SingleThreaded()) {
      Slot.Owner.store(AMe, std::memory_order_relaxed);
      Slot.Recursion = 1;
      return TTake::Taken;
    }
    if (!Slot.Owner.compare_exchange_strong(Owner, AMe)) return TTake::Busy;
    // The slot may have been given to another object between the two reads.
    if (AGroup.Objects[I].load() == AObject) {
      Slot.Recursion = 1;
      return TTake::Taken;
    }
    ReleaseSlot(Slot);
    return TTake::Absent;
  }
  return TTake::Absent;
}

// Under the group's mutex: the object's slot, given to it when it has none (an unused slot
// or an idle one), or -1 when every slot is busy with other objects.
int SlotFor(TMonitorGroup& AGroup, const void* AObject) {
  for (int I = 0; I < KMonitorGroupSlots; ++I)
    if (AGroup.Objects[I].load() == AObject) return I;
  for (int Pass = 0; Pass < 2; ++Pass)
    for (int I = 0; I < KMonitorGroupSlots; ++I) {
      const bool Unused = AGroup.Objects[I].load() == nullptr;
      if (Pass == 0 && !Unused) continue;
      TMonitorSlot& Slot = AGroup.Slots[I];
      uint64_t Free = 0;
      if (!Slot.Owner.compare_exchange_strong(Free, KMonitorMoving)) continue;
      if (Slot.Waiters.load() != 0) {
        Slot.Owner.store(0);
        continue;
      }
      AGroup.Objects[I].store(AObject);
      Slot.Owner.store(0);
      return I;
    }
  return -1;
}

bool EnterOverflow(TMonitorGroup& AGroup, std::unique_lock<std::mutex>& ALock, const void* AObject, uint64_t AMe,
                   uint32_t ATimeout) {
  TMonitorOverflow& Overflow = OverflowOf(AGroup);
  TMonitorRecord*& Entry = Overflow.Records[AObject];
  if (!Entry) {
    if (Overflow.Spare.empty()) {
      Entry = new TMonitorRecord;
    } else {
      Entry = Overflow.Spare.back();
      Overflow.Spare.pop_back();
    }
  }
  TMonitorRecord* Record = Entry;
  ++Record->Users;
  if (Record->Recursion != 0 && Record->Owner != AMe) {
    auto IsFree = [Record] { return Record->Recursion == 0; };
    const auto Deadline = DeadlineAfter(ATimeout);
    if (!Deadline) {
      Record->Released.wait(ALock, IsFree);
    } else if (!Record->Released.wait_until(ALock, *Deadline, IsFree)) {
      if (--Record->Users == 0) {
        Overflow.Records.erase(AObject);
        Overflow.Spare.push_back(Record);
      }
      return false;
    }
  }
  Record->Owner = AMe;
  ++Record->Recursion;
  return true;
}

}  // namespace

bool TMonitor::TryEnterAddress(const void* AObject, uint32_t ATimeout) {
  TMonitorGroup& Group = GroupOf(AObject);
  const uint64_t Me = ThreadToken();
  if (AObject && TakeSlot(Group, AObject, Me) == TTake::Taken) return true;
  std::unique_lock Lock(Group.Lock);
  if (!AObject || (Group.Overflow && Group.Overflow->Records.count(AObject) != 0))
    return EnterOverflow(Group, Lock, AObject, Me, ATimeout);
  const int Index = SlotFor(Group, AObject);
  if (Index < 0) return EnterOverflow(Group, Lock, AObject, Me, ATimeout);
  TMonitorSlot& Slot = Group.Slots[Index];
  const auto Deadline = DeadlineAfter(ATimeout);
  // Counted as a waiter the slot stays with the object while the mutex is let go.
  ++Slot.Waiters;
  for (;;) {
    const uint32_t Wake = Slot.Wake.load();
    uint64_t Owner = Slot.Owner.load();
    if (Owner == Me) {
      ++Slot.Recursion;
      break;
    }
    if (Owner == 0 && Slot.Owner.compare_exchange_strong(Owner, Me)) {
      Slot.Recursion = 1;
      break;
    }
    timespec Left{};
    if (Deadline) {
      const auto Now = TClock::now();
      if (Now >= *Deadline) {
        --Slot.Waiters;
        return false;
      }
      const auto Rest = std::chrono::duration_cast<std::chrono::nanoseconds>(*Deadline - Now).count();
      Left.tv_sec = time_t(Rest / 1000000000);
      Left.tv_nsec = long(Rest % 1000000000);
    }
    Lock.unlock();
    FutexWait(Slot.Wake, Wake, Deadline ? &Left : nullptr);
    Lock.lock();
  }
  --Slot.Waiters;
  return true;
}

void TMonitor::ExitAddress(const void* AObject) {
  TMonitorGroup& Group = GroupOf(AObject);
  const uint64_t Me = ThreadToken();
  if (AObject) {
    for (int I = 0; I < KMonitorGroupSlots; ++I) {
      if (Group.Objects[I].load(std::memory_order_acquire) != AObject) continue;
      TMonitorSlot& Slot = Group.Slots[I];
      if (Slot.Owner.load(std::memory_order_relaxed) != Me) break;
      if (--Slot.Recursion == 0) ReleaseSlot(Slot);
      return;
    }
  }
  std::lock_guard Lock(Group.Lock);
  TMonitorOverflow* Overflow = Group.Overflow;
  auto It = Overflow ? Overflow->Records.find(AObject) : decltype(Overflow->Records)::iterator();
  if (!Overflow || It == Overflow->Records.end() || It->second->Recursion == 0 || It->second->Owner != Me) {
    throw ESyncObjectException("Object lock not owned");
  }
  TMonitorRecord* Record = It->second;
  if (--Record->Recursion == 0) {
    Record->Owner = 0;
    if (Record->Users > 1) Record->Released.notify_one();
  }
  if (--Record->Users == 0) {
    Overflow->Records.erase(It);
    Overflow->Spare.push_back(Record);
  }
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
