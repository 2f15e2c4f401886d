// Cost of the locks and of handing calls to the main thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/rtl/threads.h"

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
