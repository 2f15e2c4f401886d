// Cost of the locks and of handing calls to the main thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/rtl/threads.h"
#include "support/side_by_side.h"

namespace {

void BM_MonitorEnterExit(benchmark::State& AState) {
  int Object = 0;
  for (auto _ : AState) {
    vantrel::TMonitor::Enter(&Object);
    vantrel::TMonitor::Exit(&Object);
  }
}

void BM_MonitorNestedEnterExit(benchmark::State& AState) {
  int Object = 0;
  vantrel::TMonitorLock Outer(&Object);
  for (auto _ : AState) {
    vantrel::TMonitor::Enter(&Object);
    vantrel::TMonitor::Exit(&Object);
  }
}

void BM_RecursiveMutexLockUnlock(benchmark::State& AState) {
  std::recursive_mutex Lock;
  for (auto _ : AState) {
    Lock.lock();
    Lock.unlock();
  }
}

// Uncontended enter/exit of an object's monitor against lock/unlock of a
// std::recursive_mutex, in turns; "ratio" is monitor / mutex. With "threads:2" another
// thread is alive (sleeping), as in the engine: while a process has a single thread the C
// library's mutex skips its atomic instructions, and so do monitors. Run the single-thread
// case first: a process never goes back to it.
void BM_MonitorRatio(benchmark::State& AState) {
  constexpr int Batch = 1'000'000;
  int Object = 0;
  std::recursive_mutex Lock;
  std::atomic<bool> Stop{false};
  std::thread Sleeper;
  if (AState.range(0) > 1)
    Sleeper = std::thread([&Stop] {
      while (!Stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  vantrel::bench::SideBySide(
      AState,
      [&] {
        for (int I = 0; I < Batch; ++I) {
          vantrel::TMonitor::Enter(&Object);
          vantrel::TMonitor::Exit(&Object);
        }
      },
      [&] {
        for (int I = 0; I < Batch; ++I) {
          Lock.lock();
          Lock.unlock();
        }
      },
      Batch, "ratio", "TMonitor", "recursive_mutex");
  Stop = true;
  if (Sleeper.joinable()) Sleeper.join();
}
BENCHMARK(BM_MonitorRatio)->ArgName("threads")->Arg(1)->Arg(2)->Iterations(20);

// A worker queues calls; the main thread drains them.
void BM_QueueToMainThread(benchmark::State& AState) {
  const int Batch = 1000;
  for (auto _ : AState) {
    int Ran = 0;
    std::thread Worker([&] {
      for (int I = 0; I < Batch; ++I) vantrel::TThread::Queue(nullptr, [&Ran] { ++Ran; });
    });
    while (Ran < Batch) vantrel::TThread::CheckSynchronize(1);
    Worker.join();
  }
  AState.SetItemsProcessed(AState.iterations() * Batch);
}

// Round trips of Synchronize from a worker.
void BM_SynchronizeRoundTrip(benchmark::State& AState) {
  const int Batch = 200;
  for (auto _ : AState) {
    std::atomic<bool> Done{false};
    int Ran = 0;
    std::thread Worker([&] {
      for (int I = 0; I < Batch; ++I) vantrel::TThread::Synchronize(nullptr, [&Ran] { ++Ran; });
      Done = true;
    });
    while (!Done) vantrel::TThread::CheckSynchronize(1);
    Worker.join();
  }
  AState.SetItemsProcessed(AState.iterations() * Batch);
}

BENCHMARK(BM_MonitorEnterExit);
BENCHMARK(BM_MonitorNestedEnterExit);
BENCHMARK(BM_RecursiveMutexLockUnlock);
BENCHMARK(BM_QueueToMainThread);
BENCHMARK(BM_SynchronizeRoundTrip);

}  // namespace
