// Broad-phase update cost: 10,000 proxies that all move every update.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lib/physics/rigid/broad_phase.h"
#include "lib/physics/rigid/collider_sphere.h"

namespace vantrel {
namespace {

// ASpeed: units per second at 60 Hz; 90 leaves every fat box every update.
void BroadPhaseUpdate(benchmark::State& AState, float ASpeed) {
  constexpr int Count = 10000;
  TRigidBroadPhase BP(nullptr);
  std::vector<TRigidSphereCollider> Colliders(Count);
  std::vector<TRigidVec3> Pos(Count), Vel(Count);
  // A fixed seed gives every run the same starting positions and velocities, so the two speeds and
  // repeated runs compare like with like.
  std::mt19937 R(1);
  std::uniform_real_distribution<float> P(-100, 100), V(-ASpeed, ASpeed);
  const TRigidVec3 E(0.5f, 0.5f, 0.5f);
  for (int i = 0; i < Count; ++i) {
    Pos[i] = {P(R), P(R), P(R)};
    Vel[i] = {V(R), V(R), V(R)};
    // Pointers into Colliders stay valid because the vector is sized once and never grows.
    BP.InsertCollider(&Colliders[i], {Pos[i] - E, Pos[i] + E});
  }
  // Pairs for the starting layout are found before timing, so each timed iteration pays only for
  // one update's motion.
  BP.UpdatePairs();
  for (auto _ : AState) {
    for (int i = 0; i < Count; ++i) {
      // Each axis moves by at most ASpeed / 60 per update: 1 / 60 for the slow case, 90 / 60 = 1.5
      // units for the fast one.
      Pos[i] += Vel[i] * (1.0f / 60.0f);
      BP.Update(Colliders[i].BroadPhaseIndex(), {Pos[i] - E, Pos[i] + E});
    }
    BP.UpdatePairs();
    benchmark::DoNotOptimize(BP.Pairs().size());
  }
  // Counts the pairs left after the last timed update only.
  AState.counters["pairs"] = static_cast<double>(BP.Pairs().size());
}
void BM_BroadPhaseUpdate10kMovingProxies(benchmark::State& AState) { BroadPhaseUpdate(AState, 1.0f); }
void BM_BroadPhaseUpdate10kProxiesLeavingTheirFatBoxes(benchmark::State& AState) { BroadPhaseUpdate(AState, 90.0f); }
BENCHMARK(BM_BroadPhaseUpdate10kMovingProxies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BroadPhaseUpdate10kProxiesLeavingTheirFatBoxes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
