// Threads, the main-thread queue and the locks.
//
// These tests also run clean under ThreadSanitizer:
//   cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=thread -DVANTREL_BUILD_BENCH=OFF
//   cmake --build build-tsan --target test_platform_rtl
//   build-tsan/tests/test_platform_rtl --gtest_filter='Thread*:Monitor*:Event*:Interlocked*:Task*:CriticalSection*'
#include "platform/rtl/threads.h"

#include "platform/rtl/log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Runs a function as the thread's Execute.
class TFunctionThread final : public TThread {
 public:
  // Wraps a callable so each test can define a thread inline. The body receives the thread itself
  // to reach the members that the using-declarations below make public.
  explicit TFunctionThread(std::function<void(TFunctionThread&)> ABody) : FBody(std::move(ABody)) {}
  // Stops and joins the thread while FBody and its captures still exist; a base destructor runs
  // only after derived members are already destroyed.
  ~TFunctionThread() override { TerminateAndWait(); }

  using TThread::CheckSuspended;
  using TThread::Queue;
  using TThread::SetReturnValue;
  using TThread::SleepUnlessTerminated;
  using TThread::Synchronize;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TFunctionThread&)> FBody;
};

// Two polymorphic bases put TBoth's second base subobject at a different address. Tests use this
// to check that queue owners and monitors go by the whole object, not by the pointer value passed.
struct TFirstBase {
  virtual ~TFirstBase() = default;
  int A = 0;
};
struct TSecondBase {
  virtual ~TSecondBase() = default;
  int B = 0;
};
struct TBoth : TFirstBase, TSecondBase {};

using testing::ServeUntil;

// Waits for a thread from another thread, so that the main thread does not run what the
// thread posted (a wait on the main thread would).
void JoinOffMainThread(TThread& AThread) {
  // The main thread blocks in join, which runs nothing posted, so the worker's calls are still
  // pending when this returns and the test drains them with CheckSynchronize.
  std::thread Joiner([&] { AThread.WaitFor(); });
  Joiner.join();
}

TEST(ThreadQueue, RunsInlineOnTheMainThread) {
  // The test runner's thread is the main thread and is not a TThread, so CurrentThread gives
  // nullptr.
  ASSERT_TRUE(TThread::IsMainThread());
  EXPECT_EQ(TThread::CurrentThread(), nullptr);
  bool QueuedRan = false, SyncRan = false;
  // Queue and Synchronize called from the main thread run the call at once, leaving nothing for
  // CheckSynchronize, which therefore returns false.
  TThread::Queue(nullptr, [&] { QueuedRan = true; });
  EXPECT_TRUE(QueuedRan);
  TThread::Synchronize(nullptr, [&] { SyncRan = true; });
  EXPECT_TRUE(SyncRan);
  EXPECT_FALSE(TThread::CheckSynchronize());
}

TEST(ThreadQueue, QueuedAndSynchronisedCallsRunOnTheMainThreadInPostingOrder) {
  std::vector<int> Order;  // touched only on the main thread
  std::atomic<bool> Done{false};
  bool AllOnMain = true;
  TFunctionThread Worker([&](TFunctionThread& Self) {
    EXPECT_EQ(TThread::CurrentThread(), &Self);
    EXPECT_FALSE(TThread::IsMainThread());
    for (int I = 0; I < 50; ++I) {
      // Each call captures its own I, so the order in which the calls ran can be checked.
      TThread::Queue(nullptr, [&, I] {
        AllOnMain = AllOnMain && TThread::IsMainThread();
        Order.push_back(I);
      });
    }
    // Synchronize waits behind the queued calls and sees them all done.
    Self.Synchronize([&] { Order.push_back(1000 + static_cast<int>(Order.size())); });
    Done = true;
  });
  Worker.Start();
  // Done is set only after Synchronize returns, which needs the main thread to run the queued
  // calls and the synchronised one, so the main thread must serve the queue while it waits.
  ASSERT_TRUE(ServeUntil([&] { return Done.load(); }));
  Worker.WaitFor();
  ASSERT_EQ(Order.size(), 51u);
  for (int I = 0; I < 50; ++I) EXPECT_EQ(Order[I], I);
  // 1000 + 50 shows that the synchronised call saw all 50 queued entries already in Order.
  EXPECT_EQ(Order[50], 1050);
  EXPECT_TRUE(AllOnMain);
}

TEST(ThreadQueue, ExceptionOfASynchronisedCallIsRaisedInTheCallingThread) {
  std::string Caught;
  bool RanOnMain = false;
  TFunctionThread Worker([&](TFunctionThread& Self) {
    try {
      // The exception thrown on the main thread is carried back and rethrown from Synchronize in
      // the worker.
      Self.Synchronize([&] {
        RanOnMain = TThread::IsMainThread();
        throw EListError("boom");
      });
    } catch (const EListError& E) {
      Caught = E.Message();
    }
  });
  Worker.Start();
  Worker.WaitFor();  // serves the synchronised call
  EXPECT_TRUE(RanOnMain);
  EXPECT_EQ(Caught, "boom");
}

TEST(ThreadQueue, ExceptionOfAQueuedCallReachesCheckSynchronizeAndKeepsTheRest) {
  std::vector<int> Ran;
  TFunctionThread Worker([&](TFunctionThread&) {
    TThread::Queue(nullptr, [&] { Ran.push_back(1); });
    TThread::Queue(nullptr, [] { throw Exception("queued failure"); });
    TThread::Queue(nullptr, [&] { Ran.push_back(3); });
  });
  Worker.Start();
  // The three calls stay pending. The first CheckSynchronize runs call 1, lets the exception of
  // call 2 out and leaves call 3 queued; the second runs call 3 and returns true.
  JoinOffMainThread(Worker);
  EXPECT_THROW(TThread::CheckSynchronize(), Exception);
  EXPECT_EQ(Ran, std::vector<int>{1});
  EXPECT_TRUE(TThread::CheckSynchronize());
  EXPECT_EQ(Ran, (std::vector<int>{1, 3}));
}

TEST(ThreadQueue, QueuedCallFailingWhileADestructorWaitsIsLogged) {
  TLogCapture Capture;
  bool SynchronizedRan = false;
  {
    TFunctionThread Worker([&](TFunctionThread& Self) {
      TThread::Queue(nullptr, [] { throw Exception("queued failure"); });
      // SleepUnlessTerminated returns false once the thread is terminated, so the worker idles
      // until the destructor at the end of the scope terminates it.
      while (Self.SleepUnlessTerminated(1000)) {
      }
      Self.Synchronize([&] { SynchronizedRan = true; });  // behind the failing call
    });
    Worker.Start();
  }  // terminates and waits, serving both calls
  EXPECT_TRUE(SynchronizedRan);
  // The destructor does not let the queued exception out; it is written to the log at error level
  // instead, where TLogCapture collects it.
  EXPECT_TRUE(Capture.Contains("<ERROR> queued failure"));
}

TEST(ThreadQueue, WaitForOnTheMainThreadServesSynchronize) {
  // The thread keeps handing work to the main thread while the main thread joins it:
  // WaitFor must run those calls or both wait forever.
  int Ticks = 0;
  std::vector<std::string> Events;
  TFunctionThread Worker([&](TFunctionThread& Self) {
    for (int I = 0; I < 20; ++I) Self.Synchronize([&] { ++Ticks; });
    // The value set here is what WaitFor returns.
    Self.SetReturnValue(42);
  });
  // OnTerminate runs once, on the main thread, with the thread as sender.
  Worker.OnTerminate = [&](void* ASender) {
    EXPECT_TRUE(TThread::IsMainThread());
    EXPECT_EQ(ASender, &Worker);
    Events.push_back("terminate");
  };
  Worker.Start();
  EXPECT_EQ(Worker.WaitFor(), 42);
  EXPECT_EQ(Ticks, 20);
  EXPECT_EQ(Events, std::vector<std::string>{"terminate"});
  EXPECT_TRUE(Worker.Finished());
}

TEST(ThreadQueue, RemoveQueuedEventsDropsOnlyThatOwnersPendingCalls) {
  TBoth OwnerA;  // queued under one base, removed under the whole object
  int OwnerB = 0;
  const TSecondBase* OwnerAsSecond = &OwnerA;
  std::vector<std::string> Ran;
  TFunctionThread Worker([&](TFunctionThread&) {
    // Queued under the TSecondBase pointer yet removed below through &OwnerA; the test expects
    // both to name the same owner.
    TThread::Queue(OwnerAsSecond, [&] { Ran.push_back("a1"); });
    TThread::Queue(&OwnerB, [&] {
      Ran.push_back("b1");
      // Freeing an owner from inside a drain: its later calls must not run.
      TThread::RemoveQueuedEvents(&OwnerA);
    });
    TThread::Queue(OwnerAsSecond, [&] { Ran.push_back("a2"); });
    TThread::Queue(&OwnerB, [&] { Ran.push_back("b2"); });
  });
  Worker.Start();
  JoinOffMainThread(Worker);
  // Draining runs a1 and b1. b1 removes OwnerA's a2, which was still pending, while OwnerB's b2
  // still runs.
  TThread::CheckSynchronize();
  EXPECT_EQ(Ran, (std::vector<std::string>{"a1", "b1", "b2"}));
}

// Removes its own queued calls when it goes, as objects that queue work do.
struct TQueueingObject {
  ~TQueueingObject() { TThread::RemoveQueuedEvents(this); }
};

TEST(ThreadQueue, AQueuedCallMayHoldTheLastReferenceToAnOwner) {
  TFunctionThread Worker([&](TFunctionThread&) {
    auto Object = std::make_shared<TQueueingObject>();
    // Two queued copies of the shared_ptr keep the object alive after the body's own copy goes.
    // When the second call has run and is destroyed, the object's destructor calls
    // RemoveQueuedEvents in the middle of the drain.
    TThread::Queue(Object.get(), [Object] {});
    TThread::Queue(nullptr, [Object] {});  // the last reference: freed after this call ran
  });
  Worker.Start();
  JoinOffMainThread(Worker);
  // The first drain runs both calls and returns true; the second finds nothing.
  EXPECT_TRUE(TThread::CheckSynchronize());
  EXPECT_FALSE(TThread::CheckSynchronize());
}

TEST(ThreadQueue, DestroyingAThreadDropsItsPendingQueuedCalls) {
  bool Ran = false;
  {
    // Self.Queue posts with the thread as owner, so destroying the thread discards the call before
    // the main thread drains it.
    TFunctionThread Worker([&](TFunctionThread& Self) { Self.Queue([&] { Ran = true; }); });
    Worker.Start();
    JoinOffMainThread(Worker);
  }
  TThread::CheckSynchronize();
  EXPECT_FALSE(Ran);
}

TEST(ThreadQueue, CheckSynchronizeWaitsForWorkAndWakesTheMainLoop) {
  EXPECT_FALSE(TThread::CheckSynchronize(5));  // nothing posted: times out

  std::atomic<int> Wakes{0};
  // The callback is called after work is posted; one posting gives one call.
  TThread::SetWakeMainThread([&] { ++Wakes; });
  bool Ran = false;
  TFunctionThread Worker([&](TFunctionThread&) {
    TThread::Sleep(5);
    TThread::Queue(nullptr, [&] { Ran = true; });
  });
  Worker.Start();
  // INFINITE blocks until the worker's queued call arrives, then runs it.
  EXPECT_TRUE(TThread::CheckSynchronize(INFINITE));
  EXPECT_TRUE(Ran);
  Worker.WaitFor();  // the wake-up call follows the posting
  EXPECT_EQ(Wakes.load(), 1);
  // Clears the callback so it does not outlive Wakes and reach later tests.
  TThread::SetWakeMainThread(nullptr);

  std::string Error;
  TFunctionThread Other([&](TFunctionThread&) {
    try {
      // Calling CheckSynchronize off the main thread raises EThread.
      TThread::CheckSynchronize();
    } catch (const EThread& E) {
      Error = E.Message();
    }
  });
  Other.Start();
  Other.WaitFor();
  EXPECT_FALSE(Error.empty());
}

TEST(ThreadLifecycle, CreatedNotStartedThenStartedOnce) {
  std::atomic<int> Runs{0};
  TFunctionThread Worker([&](TFunctionThread&) { ++Runs; });
  EXPECT_FALSE(Worker.Started());
  // A new thread is created suspended and does not run until started.
  EXPECT_TRUE(Worker.Suspended());
  EXPECT_EQ(Worker.WaitFor(), 0);  // never started: nothing to wait for
  // Clearing Suspended on a never-started thread starts it.
  Worker.SetSuspended(false);      // starts it
  Worker.WaitFor();
  EXPECT_EQ(Runs.load(), 1);
  // A thread starts only once.
  EXPECT_THROW(Worker.Start(), EThread);
}

TEST(ThreadLifecycle, ExceptionEndsTheThreadAndIsKept) {
  TFunctionThread Worker([](TFunctionThread&) { throw EListError("fatal"); });
  Worker.Start();
  // WaitFor does not rethrow the body's exception; FatalException keeps it for the owner.
  Worker.WaitFor();
  ASSERT_TRUE(Worker.FatalException());
  try {
    std::rethrow_exception(Worker.FatalException());
  } catch (const EListError& E) {
    EXPECT_EQ(E.Message(), "fatal");
  }
}

TEST(ThreadLifecycle, ThreadCannotWaitForItself) {
  bool Raised = false;
  TFunctionThread Worker([&](TFunctionThread& Self) {
    try {
      // Waiting for itself could never return, so WaitFor raises EThread instead.
      Self.WaitFor();
    } catch (const EThread&) {
      Raised = true;
    }
  });
  Worker.Start();
  Worker.WaitFor();
  EXPECT_TRUE(Raised);
}

TEST(ThreadLifecycle, CooperativePauseResumeAndTerminateWhilePaused) {
  // Auto-reset and initially unset, as in Event.ManualAndAutoReset, so each wait consumes one
  // pass.
  TEvent Pass(false, false);
  TFunctionThread Worker([&](TFunctionThread& Self) {
    while (!Self.Terminated()) {
      // CheckSuspended blocks here while the thread is marked suspended; pausing takes effect only
      // at this call.
      Self.CheckSuspended();
      Pass.SetEvent();
      TThread::Sleep(1);
    }
  });
  Worker.Start();
  ASSERT_EQ(Pass.WaitFor(INFINITE), wrSignaled);

  Worker.SetSuspended(true);
  EXPECT_TRUE(Worker.Suspended());
  TThread::Sleep(20);  // lets a pass already under way finish
  Pass.ResetEvent();
  // No pass within 30 ms shows that the thread is held in CheckSuspended.
  EXPECT_EQ(Pass.WaitFor(30), wrTimeout);

  Worker.Resume();
  EXPECT_EQ(Pass.WaitFor(INFINITE), wrSignaled);

  Worker.SetSuspended(true);
  TThread::Sleep(5);
  Worker.TerminateAndWait();  // wakes the paused thread
  EXPECT_TRUE(Worker.Finished());
}

TEST(ThreadLifecycle, DestructorStopsARunningThread) {
  std::atomic<bool> Looping{false};
  {
    TFunctionThread Worker([&](TFunctionThread& Self) {
      while (!Self.Terminated()) {
        Looping = true;
        // The loop polls Terminated, so the destructor at the end of the scope must set it and
        // join.
        TThread::Yield();
      }
    });
    Worker.Start();
    while (!Looping) TThread::Yield();
  }
  SUCCEED();
}

TEST(ThreadLifecycle, TerminateCutsAnIdleSleepShort) {
  std::atomic<bool> Sleeping{false};
  bool WentOn = true;
  TFunctionThread Worker([&](TFunctionThread& Self) {
    Sleeping = true;
    WentOn = Self.SleepUnlessTerminated(60 * 1000);
  });
  Worker.Start();
  while (!Sleeping) TThread::Yield();
  Worker.TerminateAndWait();  // would take a minute without the wake-up
  EXPECT_FALSE(WentOn);
}

class TSelfFreeingThread final : public TThread {
 public:
  // FFreed lets the test see the destructor run, since the test itself never deletes the object.
  explicit TSelfFreeingThread(std::atomic<bool>& AFreed) : FFreed(AFreed) {}
  ~TSelfFreeingThread() override {
    TerminateAndWait();
    FFreed = true;
  }

 protected:
  void Execute() override {}

 private:
  std::atomic<bool>& FFreed;
};

TEST(ThreadLifecycle, FreeOnTerminateFreesTheThreadAfterOnTerminate) {
  std::atomic<bool> Freed{false};
  bool Terminated = false;
  auto* Worker = new TSelfFreeingThread(Freed);
  // With FreeOnTerminate the object is deleted after OnTerminate. ServeUntil keeps the main thread
  // serving, which is where OnTerminate runs.
  Worker->SetFreeOnTerminate(true);
  Worker->OnTerminate = [&](void*) { Terminated = true; };
  Worker->Start();
  EXPECT_TRUE(ServeUntil([&] { return Freed.load(); }));
  // OnTerminate ran before the object was freed.
  EXPECT_TRUE(Terminated);
}

TEST(ThreadLifecycle, OnTerminateMayFreeItsThread) {
  for (const bool LFreeOnTerminate : {false, true}) {
    SCOPED_TRACE(LFreeOnTerminate ? "FreeOnTerminate" : "owned");
    std::atomic<int> Ran{0};
    auto* Worker = new TFunctionThread([](TFunctionThread& T) { T.SetReturnValue(7); });
    Worker->SetFreeOnTerminate(LFreeOnTerminate);
    // The handler deletes its own thread in either mode. WaitFor inside the handler returns 7 even
    // though the thread is itself waiting for this handler.
    Worker->OnTerminate = [&Ran, Worker](void*) {
      EXPECT_EQ(Worker->WaitFor(), 7);  // the thread waits on this very handler
      delete Worker;
      ++Ran;
    };
    Worker->Start();
    EXPECT_TRUE(ServeUntil([&] { return Ran.load() == 1; }));
    // Gives the thread's last steps time to run before the next round, so any touch of the freed
    // object falls within this test.
    TThread::Sleep(20);  // the detached thread ends without touching the freed object
  }
}

TEST(ThreadLifecycle, OnTerminateMayFreeTheThreadTheMainThreadWaitsFor) {
  for (const bool LFreeOnTerminate : {false, true}) {
    SCOPED_TRACE(LFreeOnTerminate ? "FreeOnTerminate" : "owned");
    int Ran = 0;
    auto* Worker = new TFunctionThread([](TFunctionThread& T) {
      TThread::Sleep(20);  // the main thread is in WaitFor when OnTerminate comes
      T.SetReturnValue(7);
    });
    Worker->SetFreeOnTerminate(LFreeOnTerminate);
    Worker->OnTerminate = [&Ran, Worker](void*) {
      delete Worker;
      ++Ran;
    };
    Worker->Start();
    EXPECT_EQ(Worker->WaitFor(), 7);  // served the handler that freed the thread
    EXPECT_EQ(Ran, 1);
    TThread::Sleep(20);
  }
}

TEST(Event, ManualAndAutoReset) {
  // The first argument selects manual reset and the second the initial state, as the checks show.
  TEvent Manual(true, false);
  EXPECT_EQ(Manual.WaitFor(0), wrTimeout);
  Manual.SetEvent();
  EXPECT_EQ(Manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(Manual.WaitFor(0), wrSignaled);  // stays set
  Manual.ResetEvent();
  EXPECT_EQ(Manual.WaitFor(10), wrTimeout);

  TEvent Auto(false, true);
  EXPECT_EQ(Auto.WaitFor(0), wrSignaled);
  EXPECT_EQ(Auto.WaitFor(0), wrTimeout);  // released one waiter and reset itself
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
  TEvent Ready(true, false);
  TFunctionThread Worker([&](TFunctionThread&) {
    // The delay makes the main thread block in WaitFor before the event is set.
    TThread::Sleep(5);
    Ready.SetEvent();
  });
  Worker.Start();
  EXPECT_EQ(Ready.WaitFor(INFINITE), wrSignaled);
  Worker.WaitFor();
}

TEST(Monitor, ReentrantPerObjectAndExclusiveAcrossThreads) {
  int A = 0, B = 0;
  TMonitor::Enter(&A);
  TMonitor::Enter(&A);  // re-entry by the holder
  // Two Enters need two Exits; after one Exit the monitor is still held.
  TMonitor::Exit(&A);

  bool OtherGotA = true, OtherGotB = false;
  TFunctionThread Other([&](TFunctionThread&) {
    // The timed TryEnter gives up after 10 ms because the main thread still holds A.
    OtherGotA = TMonitor::TryEnter(&A, 10);
    OtherGotB = TMonitor::TryEnter(&B);  // another object is not blocked
    if (OtherGotB) TMonitor::Exit(&B);
  });
  Other.Start();
  Other.WaitFor();
  EXPECT_FALSE(OtherGotA);  // still held once
  EXPECT_TRUE(OtherGotB);

  TMonitor::Exit(&A);
  EXPECT_THROW(TMonitor::Exit(&A), ESyncObjectException);  // not held any more
}

TEST(Monitor, AnObjectHasOneMonitorWhicheverBaseLocksIt) {
  TBoth Object;
  const TSecondBase* AsSecond = &Object;
  // Confirms that the base pointer really differs from the object's address; otherwise the test
  // would prove nothing.
  ASSERT_NE(static_cast<const void*>(AsSecond), static_cast<const void*>(&Object));
  // TMonitorLock enters on construction and holds the monitor through the base pointer while the
  // other thread tries the whole object.
  TMonitorLock Hold(AsSecond);
  bool OtherGot = true;
  TFunctionThread Other([&](TFunctionThread&) {
    OtherGot = TMonitor::TryEnter(&Object);
    if (OtherGot) TMonitor::Exit(&Object);
  });
  Other.Start();
  Other.WaitFor();
  EXPECT_FALSE(OtherGot);
}

TEST(Monitor, ExitByAThreadThatDoesNotHoldTheLockRaises) {
  int A = 0;
  TMonitorLock Hold(&A);
  bool Raised = false;
  TFunctionThread Other([&](TFunctionThread&) {
    try {
      TMonitor::Exit(&A);
    } catch (const ESyncObjectException&) {
      Raised = true;
    }
  });
  Other.Start();
  Other.WaitFor();
  EXPECT_TRUE(Raised);
}

TEST(Monitor, GuardsSharedCountersUnderContention) {
  // Two objects, four threads: each counter is guarded only by its own monitor.
  int64_t Counters[2] = {0, 0};
  std::vector<std::unique_ptr<TFunctionThread>> Workers;
  for (int T = 0; T < 4; ++T) {
    Workers.push_back(std::make_unique<TFunctionThread>([&, T](TFunctionThread&) {
      for (int I = 0; I < 5000; ++I) {
        // (T + I) % 2 alternates between the counters, so each thread adds 2500 to each, and both
        // end at 4 × 2500 = 10000.
        int64_t& Counter = Counters[(T + I) % 2];
        TMonitorLock Outer(&Counter);
        // Re-entering the same monitor checks that nested holds by one thread do not block it.
        TMonitorLock Inner(&Counter);
        ++Counter;
      }
    }));
    Workers.back()->Start();
  }
  for (auto& Worker : Workers) Worker->WaitFor();
  EXPECT_EQ(Counters[0] + Counters[1], 20000);
  EXPECT_EQ(Counters[0], 10000);
}

TEST(Monitor, ManyObjectsHeldAtOnceStayExclusiveAndAreReleased) {
  // Thousands of monitors held together: more than the lock table keeps side by side, so
  // some of them live in its overflow; each must still exclude other threads, count its
  // re-entries and let go on its last Exit.
  std::vector<int> Objects(3000);
  for (int& Object : Objects) {
    TMonitor::Enter(&Object);
    TMonitor::Enter(&Object);
  }
  for (int& Object : Objects) TMonitor::Exit(&Object);
  int OtherGot = 0;
  TFunctionThread Other([&](TFunctionThread&) {
    // TryEnter returns bool; the sum counts any object the other thread could take, which must be
    // none.
    for (int& Object : Objects) OtherGot += TMonitor::TryEnter(&Object);
  });
  Other.Start();
  Other.WaitFor();
  EXPECT_EQ(OtherGot, 0);
  // The second Exit on each object releases it, so a third Exit raises.
  for (int& Object : Objects) TMonitor::Exit(&Object);
  for (int& Object : Objects) EXPECT_THROW(TMonitor::Exit(&Object), ESyncObjectException);

  // Four threads, each taking objects of a shared set in turn (with a timed wait now and
  // then), while the set's monitors keep moving between threads.
  std::vector<int64_t> Counters(40, 0);
  std::atomic<int> TimedOut{0};
  std::vector<std::unique_ptr<TFunctionThread>> Workers;
  for (int T = 0; T < 4; ++T) {
    Workers.push_back(std::make_unique<TFunctionThread>([&, T](TFunctionThread&) {
      for (int I = 0; I < 4000; ++I) {
        // Stride 7 shares no factor with 40, so each thread visits every counter and monitors pass
        // between threads all the time.
        int64_t& Counter = Counters[size_t((I * 7 + T) % 40)];
        // Every 50th step uses a timed TryEnter; one second is far longer than any hold, so no
        // timeouts are expected.
        if (I % 50 == 0) {
          if (!TMonitor::TryEnter(&Counter, 1000)) {
            ++TimedOut;
            continue;
          }
        } else {
          TMonitor::Enter(&Counter);
        }
        ++Counter;
        TMonitor::Exit(&Counter);
      }
    }));
    Workers.back()->Start();
  }
  for (auto& Worker : Workers) Worker->WaitFor();
  int64_t Sum = 0;
  for (int64_t C : Counters) Sum += C;
  // 4 threads × 4000 steps = 16000, each either counted or timed out.
  EXPECT_EQ(Sum + TimedOut, 16000);
  EXPECT_EQ(TimedOut, 0);
}

TEST(CriticalSection, ReentrantAndExclusive) {
  TCriticalSection Lock;
  Lock.Enter();
  // The holder may enter again, so TryEnter from the holder succeeds.
  EXPECT_TRUE(Lock.TryEnter());
  bool Other = true;
  TFunctionThread Worker([&](TFunctionThread&) {
    Other = Lock.TryEnter();
    if (Other) Lock.Leave();
  });
  Worker.Start();
  Worker.WaitFor();
  EXPECT_FALSE(Other);
  Lock.Leave();
  Lock.Leave();
  // std::lock_guard needs lock and unlock members, so this line checks that TCriticalSection
  // provides them.
  std::lock_guard Guard(Lock);
}

TEST(Interlocked, ArithmeticIsAtomicAcrossThreads) {
  int32_t Count32 = 0;
  int64_t Count64 = 0;
  std::vector<std::unique_ptr<TFunctionThread>> Workers;
  for (int T = 0; T < 4; ++T) {
    Workers.push_back(std::make_unique<TFunctionThread>([&](TFunctionThread&) {
      for (int I = 0; I < 10000; ++I) {
        TInterlocked::Increment(Count32);
        // Each iteration adds 3 and subtracts 1, so 4 threads × 10000 × 2 = 80000.
        TInterlocked::Add(Count64, int64_t(3));
        TInterlocked::Decrement(Count64);
      }
    }));
    Workers.back()->Start();
  }
  for (auto& Worker : Workers) Worker->WaitFor();
  EXPECT_EQ(Count32, 40000);
  EXPECT_EQ(Count64, 80000);

  int32_t Value = 5;
  // Arguments are target, new value and comparand. The old value is returned, and the target
  // changes only on a match.
  EXPECT_EQ(TInterlocked::CompareExchange(Value, 9, 4), 5);  // no match: unchanged
  EXPECT_EQ(Value, 5);
  EXPECT_EQ(TInterlocked::CompareExchange(Value, 9, 5), 5);
  EXPECT_EQ(Value, 9);
  EXPECT_EQ(TInterlocked::Exchange(Value, 1), 9);
  int Object = 0;
  int* Pointer = nullptr;
  // The pointer overload works the same way.
  EXPECT_EQ(TInterlocked::CompareExchange(Pointer, &Object, nullptr), nullptr);
  EXPECT_EQ(Pointer, &Object);
}

TEST(Task, RunsWaitsAndRaisesItsException) {
  std::atomic<int> Value{0};
  // Run starts the callable and returns a handle whose Wait returns true once the task has
  // completed.
  auto Ok = TTask::Run([&] { Value = 7; });
  EXPECT_TRUE(Ok->Wait());
  EXPECT_EQ(Value.load(), 7);
  EXPECT_EQ(Ok->Status(), TTaskStatus::Completed);

  auto Failing = TTask::Run([] { throw EListError("task failed"); });
  // Wait rethrows the callable's exception, and Status records that it failed.
  EXPECT_THROW(Failing->Wait(), EListError);
  EXPECT_EQ(Failing->Status(), TTaskStatus::Exception);
}

TEST(Task, WaitOnTheMainThreadServesSynchronize) {
  bool RanOnMain = false;
  // The task runs off the main thread, so its Synchronize needs the main thread. Wait on the main
  // thread serves it, as TThread::WaitFor does.
  auto Task = TTask::Run([&] { TThread::Synchronize(nullptr, [&] { RanOnMain = TThread::IsMainThread(); }); });
  EXPECT_TRUE(Task->Wait(INFINITE));
  EXPECT_TRUE(RanOnMain);
}

}  // namespace
}  // namespace vantrel
