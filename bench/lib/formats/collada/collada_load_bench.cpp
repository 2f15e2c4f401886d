// Loading cost of the bindings against a plain pugixml parse of the same text, and
// in-order indexing of a long list.
//
//   bench_lib_formats_collada --benchmark_filter=Load
// prints both load times for a generated ~50 MB document; BM_LoadRatio runs both in turns
// and prints "ratio": binding load and child lists over the plain parse (mean over mean),
// each side copying the text into memory already written and parsing it in place.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "lib/formats/collada/schema.h"
#include "lib/formats/collada/schema_all.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {

// A document shaped like an exported scene: big float arrays, triangle index lists,
// deep node trees and many small animations.
const std::string& GeneratedDocument() {
  static const std::string kText = [] {
    std::string T;
    T.reserve(52u << 20);
    T += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2008/03/COLLADASchema\" version=\"1.5.0\">\n"
         "<asset><contributor><author>bench</author></contributor><unit meter=\"1\" name=\"meter\"/>"
         "<up_axis>Y_UP</up_axis></asset>\n<library_geometries>\n";
    int LGeometry = 0;
    while (T.size() < (30u << 20)) {
      std::string G = "g" + std::to_string(LGeometry++);
      T += "<geometry id=\"" + G + "\"><mesh><source id=\"" + G + "-pos\"><float_array id=\"" + G +
           "-arr\" count=\"6000\">";
      for (int I = 0; I < 6000; ++I) T += std::to_string((I * 37 % 1000) * 0.001) + " ";
      T += "</float_array><technique_common><accessor count=\"2000\" source=\"#" + G +
           "-arr\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
           "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"" + G +
           "-v\"><input semantic=\"POSITION\" source=\"#" + G + "-pos\"/></vertices><triangles count=\"1000\">"
           "<input semantic=\"VERTEX\" source=\"#" + G + "-v\" offset=\"0\"/><p>";
      for (int I = 0; I < 3000; ++I) T += std::to_string(I % 2000) + " ";
      T += "</p></triangles></mesh></geometry>\n";
    }
    T += "</library_geometries>\n<library_visual_scenes><visual_scene id=\"scene\">\n";
    int LNode = 0;
    while (T.size() < (42u << 20)) {
      for (int D = 0; D < 40; ++D)
        T += "<node id=\"n" + std::to_string(LNode++) + "\"><translate>1 2 3</translate>"
             "<rotate>0 1 0 90</rotate><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>";
      for (int D = 0; D < 40; ++D) T += "</node>";
      T += "\n";
    }
    T += "</visual_scene></library_visual_scenes>\n<library_animations>\n";
    int LAnimation = 0;
    while (T.size() < (50u << 20)) {
      std::string A = "a" + std::to_string(LAnimation++);
      T += "<animation id=\"" + A + "\"><source id=\"" + A + "-in\"><float_array count=\"30\">";
      for (int I = 0; I < 30; ++I) T += std::to_string(I / 30.0) + " ";
      T += "</float_array></source><sampler id=\"" + A + "-s\"><input semantic=\"INPUT\" source=\"#" + A +
           "-in\"/></sampler><channel source=\"#" + A + "-s\" target=\"n1/translate\"/></animation>\n";
    }
    T += "</library_animations>\n<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
    return T;
  }();
  return kText;
}

// Builds the child list of every node, without recursion.
int64_t WalkAll(TXMLNode& ARoot) {
  int64_t LCount = 0;
  std::vector<TXMLNode*> LWork{&ARoot};
  while (!LWork.empty()) {
    TXMLNode* N = LWork.back();
    LWork.pop_back();
    ++LCount;
    TXMLNodeList LChildren = N->ChildNodes();
    for (int I = 0, C = LChildren.Count(); I < C; ++I) LWork.push_back(LChildren[I].get());
  }
  return LCount;
}

void BM_LoadPlainPugixml(benchmark::State& AState) {
  const std::string& LText = GeneratedDocument();
  for (auto _ : AState) {
    pugi::xml_document LDocument;
    benchmark::DoNotOptimize(LDocument.load_buffer(LText.data(), LText.size()));
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * int64_t(LText.size()));
}
BENCHMARK(BM_LoadPlainPugixml)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadBindingsAndBuildEveryChildList(benchmark::State& AState) {
  const std::string& LText = GeneratedDocument();
  int64_t LNodes = 0;
  for (auto _ : AState) {
    auto LRoot = LoadCOLLADAFromText(LText);
    LNodes = WalkAll(*LRoot);
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * int64_t(LText.size()));
  AState.counters["nodes"] = double(LNodes);
}
BENCHMARK(BM_LoadBindingsAndBuildEveryChildList)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plain parse as the bindings make theirs: the text copied into memory that the
// previous load had written (the bindings keep the last text's memory for the next one),
// then parsed where it stands with the bindings' options. A copy into fresh memory
// would time the system's clearing of every page of it on the plain side alone.
class TPlainParseInPlace {
 public:
  explicit TPlainParseInPlace(std::string_view AText)
      : FText(AText), FCopy(std::make_unique_for_overwrite<char[]>(AText.size())) {
    std::memset(FCopy.get(), 0, FText.size());
  }
  void operator()() {
    std::memcpy(FCopy.get(), FText.data(), FText.size());
    pugi::xml_document LDocument;
    benchmark::DoNotOptimize(LDocument.load_buffer_inplace(
        FCopy.get(), FText.size(),
        pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration, pugi::encoding_utf8));
  }

 private:
  std::string_view FText;
  std::unique_ptr<char[]> FCopy;
};

void BM_LoadRatio(benchmark::State& AState) {
  const std::string& LText = GeneratedDocument();
  int64_t LNodes = 0;
  TPlainParseInPlace LPlain(LText);
  bench::SideBySide(
      AState, [&] { LNodes = WalkAll(*LoadCOLLADAFromText(LText)); }, LPlain, 1, "ratio", "bindings", "pugixml");
  AState.counters["nodes"] = double(LNodes);
}
BENCHMARK(BM_LoadRatio)->Unit(benchmark::kMillisecond)->Iterations(4);

// The same from a file: the document's first 4 MB of geometries, written once to the
// temporary folder.
void BM_LoadFileRatio(benchmark::State& AState) {
  const std::string& LText = GeneratedDocument();
  const std::string LName = (std::filesystem::temp_directory_path() / "vantrel-bench-collada.dae").string();
  {
    const std::string LGeometryEnd = "</geometry>\n";
    const size_t LCut = LText.find(LGeometryEnd, size_t(4) << 20) + LGeometryEnd.size();
    std::ofstream LFile(LName, std::ios::binary);
    LFile << LText.substr(0, LCut) << "</library_geometries>\n</COLLADA>\n";
  }
  bench::SideBySide(
      AState, [&] { benchmark::DoNotOptimize(WalkAll(*LoadCOLLADAFromFile(LName))); },
      [&] {
        pugi::xml_document LDocument;
        benchmark::DoNotOptimize(LDocument.load_file(LName.c_str()));
      },
      1, "ratio", "bindings", "pugixml");
}
BENCHMARK(BM_LoadFileRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

// Items(i) for every i of a list of N siblings: linear in N.
void BM_IndexSiblingsInOrder(benchmark::State& AState) {
  const int N = int(AState.range(0));
  std::string LText = "<COLLADA>";
  for (int I = 0; I < N; ++I) LText += "<extra type=\"" + std::to_string(I) + "\"/><asset/>";
  LText += "</COLLADA>";
  auto LRoot = LoadCOLLADAFromText(LText);
  auto LExtra = LRoot->Get_Extra();
  for (auto _ : AState) {
    for (int I = 0; I < N; ++I) benchmark::DoNotOptimize(LExtra->Items(I));
  }
  AState.SetComplexityN(N);
}
BENCHMARK(BM_IndexSiblingsInOrder)->RangeMultiplier(10)->Range(100, 100000)->Complexity(benchmark::oN);

// Appending N items through a list, then reading them: linear too.
void BM_AddItems(benchmark::State& AState) {
  const int N = int(AState.range(0));
  for (auto _ : AState) {
    auto LRoot = LoadCOLLADAFromText("");
    auto LExtra = LRoot->Get_Extra();
    for (int I = 0; I < N; ++I) {
      LExtra->Add();
      benchmark::DoNotOptimize(LExtra->Count());
    }
  }
  AState.SetComplexityN(N);
}
BENCHMARK(BM_AddItems)->RangeMultiplier(10)->Range(100, 100000)->Complexity(benchmark::oN);

}  // namespace
}  // namespace vantrel
