// Number text is on the hot path of every text format the engine writes (JSON,
// forms, XML bindings): FloatToStr, Format and StrToFloat against the standard
// library's shortest to_chars / from_chars as a floor.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "support/side_by_side.h"

namespace {

std::vector<double> Values() {
  std::mt19937_64 LRandom(1);
  std::uniform_real_distribution<double> LDist(-1000, 1000);
  std::vector<double> LValues(4096);
  for (double& V : LValues) V = LDist(LRandom);
  return LValues;
}

void BM_FloatToStr(benchmark::State& AState) {
  const std::vector<double> LValues = Values();
  size_t I = 0;
  for (auto _ : AState) benchmark::DoNotOptimize(vantrel::FloatToStr(LValues[I++ & 4095]));
}
BENCHMARK(BM_FloatToStr);

void BM_ToCharsShortest(benchmark::State& AState) {
  const std::vector<double> LValues = Values();
  size_t I = 0;
  char LBuffer[64];
  for (auto _ : AState) {
    auto LEnd = std::to_chars(LBuffer, LBuffer + 64, LValues[I++ & 4095]).ptr;
    benchmark::DoNotOptimize(std::string(LBuffer, LEnd));
  }
}
BENCHMARK(BM_ToCharsShortest);

// FloatToStr against the standard shortest to_chars made a string, on the same values in
// turns; "ratio" is ours / to_chars.
void BM_FloatToStrRatio(benchmark::State& AState) {
  const std::vector<double> LValues = Values();
  size_t LLength = 0;
  vantrel::bench::SideBySide(
      AState,
      [&] {
        for (double V : LValues) LLength += vantrel::FloatToStr(V).size();
      },
      [&] {
        char LBuffer[64];
        for (double V : LValues) {
          auto LEnd = std::to_chars(LBuffer, LBuffer + 64, V).ptr;
          LLength += std::string(LBuffer, LEnd).size();
        }
      },
      double(LValues.size()), "ratio", "FloatToStr", "to_chars");
  benchmark::DoNotOptimize(LLength);
}
BENCHMARK(BM_FloatToStrRatio)->Iterations(400);

void BM_FormatMixed(benchmark::State& AState) {
  const std::vector<double> LValues = Values();
  size_t I = 0;
  for (auto _ : AState) {
    const double V = LValues[I++ & 4095];
    benchmark::DoNotOptimize(vantrel::Format("vertex #%d - weight = %n (%s)", static_cast<int>(I), V, "ok"));
  }
}
BENCHMARK(BM_FormatMixed);

void BM_StrToFloat(benchmark::State& AState) {
  std::vector<std::string> LTexts;
  for (double V : Values()) LTexts.push_back(vantrel::FloatToStr(V));
  size_t I = 0;
  for (auto _ : AState) benchmark::DoNotOptimize(vantrel::StrToFloat(LTexts[I++ & 4095]));
}
BENCHMARK(BM_StrToFloat);

}  // namespace
