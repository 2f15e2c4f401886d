// Timing for benchmarks that print a ratio against a peer library: both sides run in turns
// in one process (which one goes first alternates), so that the machine's load falls on
// both alike, and each side's figure is the mean over the same turns.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace vantrel::bench {

// Each benchmark iteration calls AOurs and APeer once (after one untimed warm-up call of
// each). Counters: "<name>_ns" per item for each side (a call does AItemsPerCall items) and
// ARatio = ours / peer (below 1: ours is faster).
template <class TOurs, class TPeer>
void SideBySide(benchmark::State& AState, TOurs&& AOurs, TPeer&& APeer, double AItemsPerCall = 1,
                const std::string& ARatio = "ratio", const std::string& AOursName = "ours",
                const std::string& APeerName = "peer") {
  using TClock = std::chrono::steady_clock;
  AOurs();
  APeer();
  double LOurs = 0, LPeer = 0;
  bool LOursFirst = true;
  for (auto _ : AState) {
    for (int LSide = 0; LSide < 2; ++LSide) {
      const bool LRunOurs = (LSide == 0) == LOursFirst;
      const auto LStart = TClock::now();
      if (LRunOurs) {
        AOurs();
      } else {
        APeer();
      }
      (LRunOurs ? LOurs : LPeer) += std::chrono::duration<double>(TClock::now() - LStart).count();
    }
    LOursFirst = !LOursFirst;
  }
  const double LCalls = double(AState.iterations()) * AItemsPerCall;
  AState.counters[AOursName + "_ns"] = LOurs / LCalls * 1e9;
  AState.counters[APeerName + "_ns"] = LPeer / LCalls * 1e9;
  AState.counters[ARatio] = LPeer > 0 ? LOurs / LPeer : 0;
}

}  // namespace vantrel::bench
