// Ordered dictionary against std::unordered_map: building and looking up string keys.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/containers.h"
#include "support/side_by_side.h"

namespace {

// Keys are distinct because I * 7919 grows with I; for example, I = 2 gives "Mesh_15838". All keys
// share the "Mesh_" prefix, so comparing two keys goes past its first five characters.
std::vector<std::string> MakeKeys(size_t ACount) {
  std::vector<std::string> Keys;
  Keys.reserve(ACount);
  for (size_t I = 0; I < ACount; ++I) Keys.push_back("Mesh_" + std::to_string(I * 7919));
  return Keys;
}

void BM_DictionaryBuild(benchmark::State& AState) {
  // Keys are made before the timed loop, so only insertion is timed; range(0) is the key count
  // given by Arg.
  const auto Keys = MakeKeys(static_cast<size_t>(AState.range(0)));
  for (auto _ : AState) {
    // A new dictionary is made in each iteration, so every build starts from an empty container
    // and grows to the full key count.
    vantrel::TDictionary<std::string, int> Dict;
    for (size_t I = 0; I < Keys.size(); ++I) Dict.Add(Keys[I], static_cast<int>(I));
    benchmark::DoNotOptimize(Dict.Count());
  }
  AState.SetItemsProcessed(AState.iterations() * AState.range(0));
}

void BM_UnorderedMapBuild(benchmark::State& AState) {
  const auto Keys = MakeKeys(static_cast<size_t>(AState.range(0)));
  for (auto _ : AState) {
    std::unordered_map<std::string, int> Map;
    for (size_t I = 0; I < Keys.size(); ++I) Map.emplace(Keys[I], static_cast<int>(I));
    benchmark::DoNotOptimize(Map.size());
  }
  AState.SetItemsProcessed(AState.iterations() * AState.range(0));
}

// The dictionary is filled once, outside the timed loop, so only lookups are timed. Every key was
// added, so each Find hits.
void BM_DictionaryLookup(benchmark::State& AState) {
  const auto Keys = MakeKeys(static_cast<size_t>(AState.range(0)));
  vantrel::TDictionary<std::string, int> Dict;
  for (size_t I = 0; I < Keys.size(); ++I) Dict.Add(Keys[I], static_cast<int>(I));
  for (auto _ : AState) {
    // The found values are summed and the sum is passed to DoNotOptimize, which keeps the lookups
    // from being removed.
    int64_t Sum = 0;
    for (const auto& Key : Keys) Sum += *Dict.Find(Key);
    benchmark::DoNotOptimize(Sum);
  }
  AState.SetItemsProcessed(AState.iterations() * AState.range(0));
}

void BM_UnorderedMapLookup(benchmark::State& AState) {
  const auto Keys = MakeKeys(static_cast<size_t>(AState.range(0)));
  std::unordered_map<std::string, int> Map;
  for (size_t I = 0; I < Keys.size(); ++I) Map.emplace(Keys[I], static_cast<int>(I));
  for (auto _ : AState) {
    int64_t Sum = 0;
    for (const auto& Key : Keys) Sum += Map.find(Key)->second;
    benchmark::DoNotOptimize(Sum);
  }
  AState.SetItemsProcessed(AState.iterations() * AState.range(0));
}

// Building a dictionary of N string keys against std::unordered_map, in turns; "ratio" is
// ours / unordered_map (time per key: flat from 10k to 1M keys means linear).
void BM_DictionaryBuildRatio(benchmark::State& AState) {
  const auto Keys = MakeKeys(static_cast<size_t>(AState.range(0)));
  // Both sides add their container size to LCount, and LCount is passed to DoNotOptimize after
  // SideBySide, so neither side's work is dead.
  size_t LCount = 0;
  vantrel::bench::SideBySide(
      AState,
      [&] {
        vantrel::TDictionary<std::string, int> Dict;
        for (size_t I = 0; I < Keys.size(); ++I) Dict.Add(Keys[I], static_cast<int>(I));
        LCount += size_t(Dict.Count());
      },
      [&] {
        std::unordered_map<std::string, int> Map;
        for (size_t I = 0; I < Keys.size(); ++I) Map.emplace(Keys[I], static_cast<int>(I));
        LCount += Map.size();
      },
      double(Keys.size()), "ratio", "TDictionary", "unordered_map");
  benchmark::DoNotOptimize(LCount);
}
// Iterations is fixed at 20, so at 1000000 keys each iteration builds both containers with a
// million keys each.
BENCHMARK(BM_DictionaryBuildRatio)->Arg(16)->Arg(10000)->Arg(1000000)->Iterations(20);

// The separate build and lookup benchmarks run at 16 and 10000 keys only.
BENCHMARK(BM_DictionaryBuild)->Arg(16)->Arg(10000);
BENCHMARK(BM_UnorderedMapBuild)->Arg(16)->Arg(10000);
BENCHMARK(BM_DictionaryLookup)->Arg(16)->Arg(10000);
BENCHMARK(BM_UnorderedMapLookup)->Arg(16)->Arg(10000);

}  // namespace
