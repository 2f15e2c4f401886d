// BSON encode and decode of a 50 MB model definition tree, beside its JSON text form
// (object model write and parse). Throughput is in bytes of the BSON/JSON form.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "lib/formats/v3d/bson_writer.h"
#include "lib/formats/v3d/json_bson.h"
#include "support/side_by_side.h"

namespace {

using namespace vantrel;

// Meshes with vertex and index arrays, materials and nested children, as definitions have.
std::unique_ptr<TJSONObject> MakeTree(size_t ATargetBytes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-100.0, 100.0);
  auto root = std::make_unique<TJSONObject>();
  root->AddPair("Type", "TModelDef").AddPair("Id", "Model");
  auto children = std::make_unique<TJSONArray>();
  size_t estimate = 0;
  char text[32];
  for (int n = 0; estimate < ATargetBytes; ++n) {
    auto mesh = std::make_unique<TJSONObject>();
    mesh->AddPair("Type", "TMeshDef").AddPair("Id", "Mesh_" + std::to_string(n));
    auto vertices = std::make_unique<TJSONArray>();
    for (int i = 0; i < 600; ++i) {
      std::snprintf(text, sizeof text, "%.7f", coord(rng));
      vertices->Add(TJSONNumber::FromText(text));
    }
    mesh->AddPair("Vertices", std::move(vertices));
    auto indices = std::make_unique<TJSONArray>();
    for (int i = 0; i < 300; ++i) indices->Add(int64_t(rng() % 200));
    mesh->AddPair("Indices", std::move(indices));
    auto material = std::make_unique<TJSONObject>();
    material->AddPair("Type", "TPhongMaterialDef").AddPair("Shininess", 32.5).AddPair("Visible", true);
    mesh->AddPair("Material", std::move(material));
    // BSON spends about 12 bytes per array number (type, index name, double).
    estimate += 900 * 12 + 200;
    children->Add(std::move(mesh));
  }
  root->AddPair("Children", std::move(children));
  return root;
}

TJSONObject& Tree() {
  static auto tree = MakeTree(50 * 1000 * 1000);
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
