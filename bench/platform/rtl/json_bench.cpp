// Parse + write of a 20 MB model-like JSON document with the engine's JSON object
// model, beside a plain nlohmann DOM parse of the same bytes. BM_JSONRatio reports
// ours / nlohmann as the counter "ratio" (below 1 means we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "platform/rtl/json.h"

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

void BM_JSONRatio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const std::string& text = ModelText();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    {
      auto value = vantrel::TJSONObject::ParseJSONValue(text, true);
      std::string out = value->ToString();
      benchmark::DoNotOptimize(out.data());
    }
    auto t1 = clock::now();
    {
      auto value = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(value.size());
    }
    auto t2 = clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["MB"] = double(text.size()) / 1e6;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_JSONRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
