// BSON encode and decode of a 50 MB model definition tree, beside its JSON text form
// (object model write and parse). Throughput is in bytes of the BSON/JSON form.
#include <benchmark/benchmark.h>

#include "lib/formats/v3d/bson_writer.h"
#include "lib/formats/v3d/json_bson.h"
#include "model_tree.h"
#include "support/side_by_side.h"

namespace {

using namespace vantrel;

TJSONObject& Tree() {
  static auto tree = vantrel::bench::MakeModelTree(50 * 1000 * 1000);
  return *tree;
}

TBytes Encode() {
  TBytesStream out;
  TVantrelBSONWriter writer(out);
  writer.WriteJsonObject(Tree());
  return out.Bytes();
}

const TBytes& Encoded() {
  static const TBytes bytes = Encode();
  return bytes;
}

const std::string& Text() {
  static const std::string text = Tree().ToString();
  return text;
}

void BM_BsonEncode(benchmark::State& state) {
  Encoded();
  for (auto _ : state) {
    TBytesStream out;
    TVantrelBSONWriter writer(out);
    writer.WriteJsonObject(Tree());
    benchmark::DoNotOptimize(out.Memory());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Encoded().size()));
}
BENCHMARK(BM_BsonEncode)->Unit(benchmark::kMillisecond);

void BM_BsonDecode(benchmark::State& state) {
  const TBytes& bytes = Encoded();
  for (auto _ : state) {
    TPointerStream in(bytes.data(), int64_t(bytes.size()));
    TBsonReader reader(in);
    TJsonObjectWriter writer;
    writer.WriteToken(reader);
    benchmark::DoNotOptimize(writer.JSON());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_BsonDecode)->Unit(benchmark::kMillisecond);

void BM_JsonTextEncode(benchmark::State& state) {
  Text();
  for (auto _ : state) benchmark::DoNotOptimize(Tree().ToString().size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(BM_JsonTextEncode)->Unit(benchmark::kMillisecond);

// Encoding the tree as BSON against writing it as JSON text, in turns; "ratio" is
// BSON / JSON text.
void BM_BsonEncodeToJsonTextRatio(benchmark::State& state) {
  Text();
  size_t bytes = 0;
  vantrel::bench::SideBySide(
      state,
      [&] {
        TBytesStream out;
        TVantrelBSONWriter writer(out);
        writer.WriteJsonObject(Tree());
        bytes += size_t(out.Size());
      },
      [&] { bytes += Tree().ToString().size(); }, 1, "ratio", "bson", "json_text");
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BsonEncodeToJsonTextRatio)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_JsonTextDecode(benchmark::State& state) {
  const std::string& text = Text();  // built before timing starts
  for (auto _ : state) benchmark::DoNotOptimize(TJSONObject::ParseJSONValue(text, true).get());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonTextDecode)->Unit(benchmark::kMillisecond);

}  // namespace
