// A pass that ignores a group owning N 3D controls: ignoring the group and asking about
// each control once (what the render-list walk does in a frame), and the controls going
// away while the pass still lists them, and every second control taken off the list by
// hand. All should grow with N: compare N and 8 N.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "lib/render/controller.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/construction.h"

namespace vantrel {
namespace {

struct TGroup {
  TObjectPtr<TDummy> Root;
  std::vector<TDummy*> Members;
  explicit TGroup(int ACount) : Root(New<TDummy>(static_cast<TComponent*>(nullptr))) {
    Members.reserve(size_t(ACount));
    for (int I = 0; I < ACount; ++I) Members.push_back(New<TDummy>(static_cast<TComponent*>(Root.get())));
  }
};

TObjectPtr<TVantrelRenderPassController> NewPass() {
  return TObjectPtr<TVantrelRenderPassController>(
      New<TVantrelRenderPassController>(static_cast<TComponent*>(nullptr)));
}

// What is timed, apart, so that callgrind counts it alone (--toggle-collect='*IgnoreAndAsk*',
// '*FreeGroup*', '*TakeEverySecondOff*'): making the group costs more than linear time of its
// own, as each control that joins an owner is announced to those already there.
[[gnu::noinline]] int IgnoreAndAsk(TVantrelRenderPassController* APass, const TGroup& AGroup) {
  APass->IgnoreControl(AGroup.Root.get());
  int LIgnored = 0;
  for (TDummy* LMember : AGroup.Members) LIgnored += APass->IsControlIgnored(LMember);
  return LIgnored;
}

[[gnu::noinline]] void FreeGroup(std::unique_ptr<TGroup>& AGroup) { AGroup.reset(); }

[[gnu::noinline]] void TakeEverySecondOff(TVantrelManagedControls* AList, const TGroup& AGroup) {
  for (size_t I = 0; I < AGroup.Members.size(); I += 2) AList->Remove(AGroup.Members[I]);
}

void BM_IgnoreGroupAndAskAboutEach(benchmark::State& AState) {
  TGroup LGroup(int(AState.range(0)));
  for (auto _ : AState) {
    auto LPass = NewPass();
    benchmark::DoNotOptimize(IgnoreAndAsk(LPass.get(), LGroup));
    AState.PauseTiming();
    LPass.reset();
    AState.ResumeTiming();
  }
  AState.SetComplexityN(AState.range(0));
}
BENCHMARK(BM_IgnoreGroupAndAskAboutEach)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_FreeIgnoredGroup(benchmark::State& AState) {
  for (auto _ : AState) {
    AState.PauseTiming();
    auto LPass = NewPass();
    auto LGroup = std::make_unique<TGroup>(int(AState.range(0)));
    LPass->IgnoreControl(LGroup->Root.get());
    AState.ResumeTiming();
    FreeGroup(LGroup);  // every control leaves the pass's list as it goes
    AState.PauseTiming();
    LPass.reset();
    AState.ResumeTiming();
  }
  AState.SetComplexityN(AState.range(0));
}
BENCHMARK(BM_FreeIgnoredGroup)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_RemoveEverySecondControl(benchmark::State& AState) {
  TGroup LGroup(int(AState.range(0)));
  for (auto _ : AState) {
    AState.PauseTiming();
    auto LPass = NewPass();
    LPass->IgnoreControl(LGroup.Root.get());
    AState.ResumeTiming();
    TakeEverySecondOff(LPass->IgnoredControls(), LGroup);
    AState.PauseTiming();
    LPass.reset();
    AState.ResumeTiming();
  }
  AState.SetComplexityN(AState.range(0));
}
BENCHMARK(BM_RemoveEverySecondControl)->Arg(2000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace vantrel
