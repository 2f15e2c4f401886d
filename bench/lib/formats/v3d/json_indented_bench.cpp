// The indented JSON text of a model definition tree (the beautified ".v3d" body) against
// nlohmann's dump(4) of the same document, in turns; "ratio" is ours / nlohmann.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "lib/formats/v3d/json.h"
#include "model_tree.h"
#include "support/side_by_side.h"

namespace {

using namespace vantrel;

void BM_IndentedJsonToNlohmannDump4Ratio(benchmark::State& state) {
  const auto model = vantrel::bench::MakeModelTree(size_t(state.range(0)) << 20);
  const nlohmann::json peer = nlohmann::json::parse(model->ToString());
  size_t bytes = 0;
  vantrel::bench::SideBySide(
      state, [&] { bytes += FormatJsonIndented(*model).size(); }, [&] { bytes += peer.dump(4).size(); }, 1,
      "ratio", "ours", "dump4");
  state.counters["MB"] = double(FormatJsonIndented(*model).size()) / 1e6;
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_IndentedJsonToNlohmannDump4Ratio)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
