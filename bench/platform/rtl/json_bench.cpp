// Parse and write of a 20 MB model-like JSON document with the engine's JSON object model
// against nlohmann's DOM on the same bytes. The ratio benchmarks time the same work on both
// sides in turns and report ours / nlohmann as "ratio" (below 1: we are faster): parse
// against parse, write against write (compact text of the parsed document), and parse
// followed by reading every number as a double (our parse keeps long number arrays as text
// until they are read, so parse alone flatters it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "platform/rtl/json.h"
#include "support/side_by_side.h"

namespace {

// Meshes with vertex and index arrays, materials, nested children, repeated "Type".
std::string MakeModelText(size_t ATargetBytes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-100.0, 100.0);
  vantrel::TJSONObject root;
  root.AddPair("Type", "TModelDef").AddPair("Id", "Model").AddPair("Type", "TModelDef");
  auto children = std::make_unique<vantrel::TJSONArray>();
  size_t estimate = 0;
  int n = 0;
  while (estimate < ATargetBytes) {
    auto mesh = std::make_unique<vantrel::TJSONObject>();
    mesh->AddPair("Type", "TMeshDef").AddPair("Id", "Mesh_" + std::to_string(n++));
    mesh->AddPair("Name", "Körper/part " + std::to_string(n));
    auto matrix = std::make_unique<vantrel::TJSONArray>();
    for (int i = 0; i < 16; ++i) matrix->Add(i % 5 == 0 ? 1.0 : 0.0);
    mesh->AddPair("Matrix", std::move(matrix));
    auto vertices = std::make_unique<vantrel::TJSONArray>();
    // Definitions write coordinates with seven decimals ("0.0000000").
    char text[32];
    for (int i = 0; i < 600; ++i) {
      std::snprintf(text, sizeof text, "%.7f", coord(rng));
      vertices->Add(vantrel::TJSONNumber::FromText(text));
    }
    mesh->AddPair("Vertices", std::move(vertices));
    auto indices = std::make_unique<vantrel::TJSONArray>();
    for (int i = 0; i < 300; ++i) indices->Add(int64_t(rng() % 200));
    mesh->AddPair("Indices", std::move(indices));
    auto material = std::make_unique<vantrel::TJSONObject>();
    material->AddPair("Type", "TPhongMaterialDef").AddPair("Shininess", 32.5).AddPair("Visible", true);
    material->AddPair("Texture", "textures/stone_" + std::to_string(n % 7) + ".png");
    mesh->AddPair("Material", std::move(material));
    estimate += 600 * 12 + 300 * 4 + 450;
    children->Add(std::move(mesh));
  }
  root.AddPair("Children", std::move(children));
  return root.ToString();
}

const std::string& ModelText() {
  static const std::string text = MakeModelText(20 * 1024 * 1024);
  return text;
}

void BM_JSONParseWrite(benchmark::State& state) {
  const std::string& text = ModelText();
  for (auto _ : state) {
    auto value = vantrel::TJSONObject::ParseJSONValue(text, true);
    std::string out = value->ToString();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JSONParseWrite)->Unit(benchmark::kMillisecond);

void BM_JSONParseOnly(benchmark::State& state) {
  const std::string& text = ModelText();
  for (auto _ : state) {
    auto value = vantrel::TJSONObject::ParseJSONValue(text, true);
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JSONParseOnly)->Unit(benchmark::kMillisecond);

void BM_NlohmannDOMParse(benchmark::State& state) {
  const std::string& text = ModelText();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_NlohmannDOMParse)->Unit(benchmark::kMillisecond);

// Every number of the document as a double, through each DOM's own reading calls.
double SumNumbers(const vantrel::TJSONValue& AValue) {
  double sum = 0;
  if (const auto* object = AValue.TryAs<vantrel::TJSONObject>()) {
    for (const vantrel::TJSONPair& pair : *object) sum += SumNumbers(*pair.JsonValue());
  } else if (const auto* array = AValue.TryAs<vantrel::TJSONArray>()) {
    if (array->IsNumberRun()) {
      array->ForEachNumberText([&](std::string_view text) { sum += vantrel::TJSONNumber::TextToDouble(text); });
    } else {
      for (const auto& item : *array) sum += SumNumbers(*item);
    }
  } else if (const auto* number = AValue.TryAs<vantrel::TJSONNumber>()) {
    sum += number->AsDouble();
  }
  return sum;
}

double SumNumbers(const nlohmann::json& AValue) {
  double sum = 0;
  if (AValue.is_number()) return AValue.get<double>();
  if (AValue.is_structured())
    for (const auto& item : AValue) sum += SumNumbers(item);
  return sum;
}

void SetMB(benchmark::State& state, size_t ABytes) { state.counters["MB"] = double(ABytes) / 1e6; }

void BM_JSONParseRatio(benchmark::State& state) {
  const std::string& text = ModelText();
  size_t sink = 0;
  vantrel::bench::SideBySide(
      state, [&] { sink += size_t(vantrel::TJSONObject::ParseJSONValue(text, true) != nullptr); },
      [&] { sink += nlohmann::json::parse(text).size(); }, 1, "ratio", "ours", "nlohmann");
  SetMB(state, text.size());
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_JSONParseRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JSONWriteRatio(benchmark::State& state) {
  const std::string& text = ModelText();
  const auto ours = vantrel::TJSONObject::ParseJSONValue(text, true);
  const auto theirs = nlohmann::json::parse(text);
  size_t sink = 0;
  vantrel::bench::SideBySide(
      state, [&] { sink += ours->ToString().size(); }, [&] { sink += theirs.dump().size(); }, 1, "ratio", "ours",
      "nlohmann");
  SetMB(state, text.size());
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_JSONWriteRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JSONParseReadNumbersRatio(benchmark::State& state) {
  const std::string& text = ModelText();
  double sink = 0;
  vantrel::bench::SideBySide(
      state, [&] { sink += SumNumbers(*vantrel::TJSONObject::ParseJSONValue(text, true)); },
      [&] { sink += SumNumbers(nlohmann::json::parse(text)); }, 1, "ratio", "ours", "nlohmann");
  SetMB(state, text.size());
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_JSONParseReadNumbersRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
