// Uploads of mesh data: 10,000 pushes of 64 KiB through a mesh buffer object's component
// (bind, new data store, unbind, under the object's lock) next to a loop of raw
// glBufferSubData calls into one buffer. Both print MB/s; the second prints the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "gl_bench_support.h"
#include "lib/context/mesh_buffers.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

// Each timed iteration moves Pushes × PushSize bytes: 10,000 × 65,536 = 655,360,000 bytes, which
// is 625 MiB.
constexpr int Pushes = 10000;
constexpr intptr_t PushSize = 64 * 1024;

// Set by BM_PushData64KiB and read by BM_RawBufferSubData64KiB for its ratio. Benchmarks run in
// the order they are registered, so the ratio is only meaningful when both run; if the PushData
// run is filtered out, this stays 0 and the ratio prints 0.
double GPushDataMBs = 0;

// Mebibytes moved over the measured seconds. Example: 1 iteration takes 0.5 s, so 625 MiB / 0.5 s
// = 1250.
double MBPerSecond(const benchmark::State& AState, double ASeconds) {
  return double(AState.iterations()) * Pushes * double(PushSize) / (1024.0 * 1024.0) / ASeconds;
}

void BM_PushData64KiB(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  const std::vector<uint8_t> LData(PushSize, 0x5A);
  TMeshBufferObject M;
  double LSeconds = 0;
  for (auto _ : AState) {
    // The stopwatch covers only the push loop and the glFinish after it, so queued uploads are
    // counted as finished work.
    const auto LStart = std::chrono::steady_clock::now();
    for (int I = 0; I < Pushes; ++I) M.PushData(TMeshBufferComponent::All, LData.data(), PushSize);
    glFinish();
    LSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - LStart).count();
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * Pushes * PushSize);
  GPushDataMBs = MBPerSecond(AState, LSeconds);
  std::printf("PushData: %.0f MB/s\n", GPushDataMBs);
}
BENCHMARK(BM_PushData64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawBufferSubData64KiB(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  const std::vector<uint8_t> LData(PushSize, 0x5A);
  GLuint LBuffer = 0;
  glGenBuffers(1, &LBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, LBuffer);
  // Allocates the store once at the push size with no data, so each glBufferSubData below
  // overwrites bytes 0..PushSize in place.
  glBufferData(GL_ARRAY_BUFFER, PushSize, nullptr, GL_STATIC_DRAW);
  double LSeconds = 0;
  for (auto _ : AState) {
    const auto LStart = std::chrono::steady_clock::now();
    for (int I = 0; I < Pushes; ++I) glBufferSubData(GL_ARRAY_BUFFER, 0, PushSize, LData.data());
    glFinish();
    LSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - LStart).count();
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &LBuffer);
  AState.SetBytesProcessed(int64_t(AState.iterations()) * Pushes * PushSize);
  const double LRaw = MBPerSecond(AState, LSeconds);
  // The LRaw > 0 guard keeps the ratio from dividing by zero when no raw time was measured.
  std::printf("glBufferSubData: %.0f MB/s; PushData / raw = %.2f\n", LRaw, LRaw > 0 ? GPushDataMBs / LRaw : 0.0);
}
BENCHMARK(BM_RawBufferSubData64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantrel
