// Threads and synchronisation for the engine: worker threads that hand their results
// to the main thread (Queue/Synchronize, drained by the main loop through
// CheckSynchronize), per-object monitors, critical sections, events, interlocked
// arithmetic and one-shot tasks.
//
// The main thread is the thread that initialised the process (the one that runs main()).
// Scene objects, GL and the UI live there; background threads reach them only through
// TThread::Queue and TThread::Synchronize.
#pragma once

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/rtl/construction.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

// A wait without a time limit.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TThreadMethod = std::function<void()>;
using TThreadProcedure = std::function<void()>;

// Misuse of a thread object (starting it twice, waiting for itself, draining the
// main-thread queue from another thread).
class EThread : public Exception {
 public:
  using Exception::Exception;
};

// Misuse of a lock (leaving a monitor that the calling thread does not hold).
class ESyncObjectException : public Exception {
 public:
  using Exception::Exception;
};

namespace threads_detail {

// The address that stands for an object in the monitor table and as the owner of queued
// calls: for polymorphic classes the whole object's address, whichever base pointer is
// given (bases after the first sit at other addresses).
template <class T>
const void* ObjectIdentity(const T* AObject) {
  if constexpr (std::is_polymorphic_v<T>) {
    return AObject ? dynamic_cast<const void*>(AObject) : nullptr;
  } else {
    return AObject;
  }
}

// A one-shot "finished" signal. Waiting for it on the main thread keeps running the
// calls posted to the main thread, so the finishing side may synchronise meanwhile.
class TCompletion {
 public:
  void Signal();
  bool IsSet() const { return FSet.load(std::memory_order_acquire); }
  // False on time-out.
  bool Wait(uint32_t ATimeout);

 private:
  std::atomic<bool> FSet{false};
  std::mutex FLock;
  std::condition_variable FSignaled;
};

}  // namespace threads_detail

// A thread of the engine. Override Execute; the thread runs it after Start.
//
// * A thread is created not started (the platform's "created suspended"): Start, or
//   SetSuspended(false), runs Execute on a new OS thread. A class that should run from
//   construction calls Start() at the end of its own (most derived) constructor.
// * Suspended is a cooperative pause: SetSuspended(true) asks the thread to stop at its
//   next CheckSuspended(), which Execute implementations call at the top of each loop
//   pass, where they hold no lock. Terminate wakes a paused thread.
// * An exception escaping Execute ends the thread and is kept in FatalException.
// * OnTerminate runs on the main thread (through Synchronize) after Execute returns.
// * WaitFor called on the main thread keeps running queued and synchronised calls while
//   it waits, so joining a thread that is itself waiting for the main thread cannot
//   deadlock.
// * Destroying a started thread terminates it and waits for it. That happens in this
//   base destructor, after the derived parts are gone: a derived class whose Execute
//   uses its own members must call TerminateAndWait() first thing in its destructor.
class TThread : public TObject {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute on a new thread; resumes a paused thread. Raises EThread when the
  // thread is already running or has finished.
  void Start();
  // Asks Execute to end: sets Terminated, wakes a paused thread and calls TerminatedSet.
  void Terminate();
  // Waits until the thread has finished (Execute and OnTerminate) and returns its
  // ReturnValue. On the main thread it keeps serving Queue/Synchronize meanwhile; an
  // exception of such a queued call is raised once the thread is joined.
  // A thread that was never started is not waited for. Raises EThread when a thread
  // waits for itself.
  int32_t WaitFor();
  // Terminate, then WaitFor when started; safe to call more than once. Never raises
  // (destructors call it): an exception of a queued call run meanwhile goes to the log.
  void TerminateAndWait() noexcept;

  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  bool Started() const { return FStarted.load(std::memory_order_acquire); }
  // Execute has returned (OnTerminate may still be running).
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  // True while not started, or while a pause is asked for.
  bool Suspended() const;
  void SetSuspended(bool AValue);
  void Resume() { SetSuspended(false); }

  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool AValue) { FFreeOnTerminate = AValue; }
  // Kept for callers that tune it; threads run at the normal OS priority (raising it
  // needs privileges on Linux).
  TThreadPriority Priority() const { return FPriority; }
  void SetPriority(TThreadPriority AValue) { FPriority = AValue; }
  // The exception that ended Execute, or null.
  std::exception_ptr FatalException() const { return FFatalException; }
  int32_t ReturnValue() const { return FReturnValue.load(std::memory_order_acquire); }
  std::thread::id ThreadID() const { return FThreadID.load(std::memory_order_acquire); }

  // Runs on the main thread after Execute; the sender is this thread.
  TNotifyEvent OnTerminate;

  // Runs AMethod on the main thread and waits until it has run; an exception it raises
  // is raised again in the caller. On the main thread it runs at once.
  static void Synchronize(TThread* AThread, const TThreadMethod& AMethod);
  // Runs AProc on the main thread: at once when called there, otherwise later, in the
  // order of the calls. AOwner tags the call for RemoveQueuedEvents (may be null).
  template <class T>
  static void Queue(const T* AOwner, TThreadProcedure AProc) {
    QueueFor(threads_detail::ObjectIdentity(AOwner), std::move(AProc));
  }
  static void Queue(std::nullptr_t, TThreadProcedure AProc) { QueueFor(nullptr, std::move(AProc)); }
  // Drops the queued calls tagged with AOwner that have not run yet. Called from another
  // thread while one of them is running, it waits for that call to end.
  template <class T>
  static void RemoveQueuedEvents(const T* AOwner) {
    RemoveQueuedEventsFor(threads_detail::ObjectIdentity(AOwner));
  }
  // Main thread only: waits up to ATimeout ms for queued or synchronised calls, then
  // runs those posted so far in order. True when at least one ran. An exception of a
  // queued call propagates; the calls behind it stay queued.
  static bool CheckSynchronize(uint32_t ATimeout = 0);
  // Called (on the posting thread) whenever a call is posted for the main thread, so a
  // main loop blocked elsewhere (e.g. in its window-event wait) can wake and drain.
  static void SetWakeMainThread(std::function<void()> AWake);

  static void Sleep(uint32_t AMilliseconds);
  static void Yield();
  // The TThread running the calling code, or null on threads not started by TThread.
  static TThread* CurrentThread();
  static std::thread::id MainThreadID();
  static bool IsMainThread();
  // Milliseconds of a monotonic clock (64 bits: it never wraps).
  static uint64_t GetTickCount();

 protected:
  virtual void Execute() = 0;
  // Called by Terminate, on the terminating thread (e.g. to set an event the thread
  // sleeps on).
  virtual void TerminatedSet() {}
  // Blocks while a pause is asked for and the thread is not terminated.
  void CheckSuspended();
  // Sleeps AMilliseconds, or less when the thread is terminated meanwhile, so a thread
  // that idles between passes does not hold up its destruction. False when terminated.
  bool SleepUnlessTerminated(uint32_t AMilliseconds);
  void SetReturnValue(int32_t AValue) { FReturnValue.store(AValue, std::memory_order_release); }
  void Synchronize(const TThreadMethod& AMethod) { Synchronize(this, AMethod); }
  void Queue(TThreadProcedure AProc) { QueueFor(FOwnerIdentity, std::move(AProc)); }

 private:
  static void ThreadProc(TThread* AThread);
  static void QueueFor(const void* AOwner, TThreadProcedure AProc);
  static void RemoveQueuedEventsFor(const void* AOwner);

  // The whole object's address, taken at Start (when the object is complete); the
  // destructor drops the calls queued under it.
  const void* FOwnerIdentity = nullptr;
  std::thread FHandle;
  std::mutex FHandleLock;  // guards FHandle (start, join, detach)
  std::atomic<std::thread::id> FThreadID{};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  // Execute and OnTerminate are over; shared with a WaitFor that may outlive the object.
  std::shared_ptr<threads_detail::TCompletion> FDone = std::make_shared<threads_detail::TCompletion>();
  std::atomic<int32_t> FReturnValue{0};
  std::mutex FPauseLock;
  std::condition_variable FPauseChanged;
  std::atomic<bool> FPaused{false};  // written under FPauseLock
  bool FFreeOnTerminate = false;
  TThreadPriority FPriority = tpNormal;
  std::exception_ptr FFatalException;
};

// Re-entrant lock on any object. A thread that holds an object's monitor may enter it
// again; each Enter needs its Exit. The lock is found by the object's identity (so a
// method of any base class locks the same monitor) in a sharded table, and exists only
// while some thread holds or waits for it: any object can be locked without carrying a
// mutex.
class TMonitor {
 public:
  template <class T>
  static void Enter(const T* AObject) {
    EnterAddress(Identity(AObject));
  }
  // False when the lock was not obtained within ATimeout ms (0: do not wait).
  template <class T>
  static bool TryEnter(const T* AObject, uint32_t ATimeout = 0) {
    return TryEnterAddress(Identity(AObject), ATimeout);
  }
  // Raises ESyncObjectException when the calling thread does not hold the lock.
  template <class T>
  static void Exit(const T* AObject) {
    ExitAddress(Identity(AObject));
  }

 private:
  friend class TMonitorLock;

  template <class T>
  static const void* Identity(const T* AObject) {
    return threads_detail::ObjectIdentity(AObject);
  }
  static void EnterAddress(const void* AObject) { TryEnterAddress(AObject, INFINITE); }
  static bool TryEnterAddress(const void* AObject, uint32_t ATimeout);
  static void ExitAddress(const void* AObject);
};

// Holds an object's monitor for a scope.
class TMonitorLock {
 public:
  template <class T>
  explicit TMonitorLock(const T* AObject) : FObject(TMonitor::Identity(AObject)) {
    TMonitor::EnterAddress(FObject);
  }
  ~TMonitorLock() { TMonitor::ExitAddress(FObject); }
  TMonitorLock(const TMonitorLock&) = delete;
  TMonitorLock& operator=(const TMonitorLock&) = delete;

 private:
  const void* FObject;
};

// Re-entrant lock. Also usable with std::lock_guard / std::unique_lock.
class TCriticalSection {
 public:
  void Enter() { FLock.lock(); }
  void Leave() { FLock.unlock(); }
  bool TryEnter() { return FLock.try_lock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FLock;
};

// Signal for waiting threads. A manual-reset event stays signalled until ResetEvent; an
// auto-reset one releases one waiter and resets itself.
class TEvent {
 public:
  explicit TEvent(bool AManualReset = true, bool AInitialState = false)
      : FManualReset(AManualReset), FSignaled(AInitialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t ATimeout = INFINITE);

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  const bool FManualReset;
  bool FSignaled;
};

// Atomic arithmetic on plain fields (32- and 64-bit integers, pointers). Each returns
// the new value, except Exchange and CompareExchange, which return the previous one.
class TInterlocked {
 public:
  template <class T>
  static T Increment(T& ATarget) {
    static_assert(std::is_integral_v<T>);
    return std::atomic_ref<T>(ATarget).fetch_add(1) + 1;
  }
  template <class T>
  static T Decrement(T& ATarget) {
    static_assert(std::is_integral_v<T>);
    return std::atomic_ref<T>(ATarget).fetch_sub(1) - 1;
  }
  template <class T>
  static T Add(T& ATarget, std::type_identity_t<T> AIncrement) {
    static_assert(std::is_integral_v<T>);
    return std::atomic_ref<T>(ATarget).fetch_add(AIncrement) + AIncrement;
  }
  template <class T>
  static T Exchange(T& ATarget, std::type_identity_t<T> AValue) {
    return std::atomic_ref<T>(ATarget).exchange(AValue);
  }
  // Stores AValue when the target equals AComparand; returns the value found.
  template <class T>
  static T CompareExchange(T& ATarget, std::type_identity_t<T> AValue,
                           std::type_identity_t<T> AComparand) {
    std::atomic_ref<T>(ATarget).compare_exchange_strong(AComparand, AValue);
    return AComparand;
  }
  template <class T>
  static T Read(T& ATarget) {
    return std::atomic_ref<T>(ATarget).load();
  }
};

enum class TTaskStatus { Created, WaitingToRun, Running, Completed, WaitingForChildren, Canceled, Exception };

// A piece of work running on its own thread.
class ITask {
 public:
  virtual ~ITask() = default;
  // Waits up to ATimeout ms; true when the task has ended. An exception raised by the
  // task is raised again here. On the main thread, queued and synchronised calls keep
  // running while it waits.
  virtual bool Wait(uint32_t ATimeout = INFINITE) = 0;
  virtual TTaskStatus Status() const = 0;
};

class TTask {
 public:
  // Starts AProc on a new thread.
  static std::shared_ptr<ITask> Run(std::function<void()> AProc);
};

}  // namespace vantrel
