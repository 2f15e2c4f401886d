// Reading and writing a 10 MB document with the engine's XML library, beside pugixml
// doing the same with the same document (ratio = ours / pugixml).
#include <benchmark/benchmark.h>

#include <pugixml.hpp>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "lib/xml/document.h"
#include "platform/rtl/streams.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {

// An inventory-like document of about 10 MB: items with attributes, texts, language
// sections and parameters.
const std::string& TenMegabytes() {
  // The document is built once. Items are appended until the text reaches 10 MiB, so the last item
  // can push it slightly past that size.
  static const std::string LText = [] {
    std::string LOut = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<inventory path=\"\">\r\n";
    for (int I = 0; LOut.size() < 10u * 1024 * 1024; ++I) {
      const std::string N = std::to_string(I);
      LOut += "\t<item id=\"item_" + N + "\" kind=\"flow\" position=\"" + N + ".5;" + N + "\" enabled=\"false\">\r\n";
      // Inside CDATA, "&amp;" stays literal text. In the label param that follows, "&lt;" and
      // "&gt;" are entity references that both parsers decode.
      LOut += "\t\t<text type=\"multilingual\">\r\n\t\t\t<lang id=\"en-us\">\r\n\t\t\t\t<![CDATA[Text of item " + N +
              " &amp; more]]>\r\n\t\t\t</lang>\r\n\t\t</text>\r\n";
      LOut += "\t\t<params>\r\n\t\t\t<param name=\"weight\">" + N + ".25</param>\r\n\t\t\t<param name=\"label\">A &lt;b&gt; " +
              N + "</param>\r\n\t\t</params>\r\n\t</item>\r\n";
    }
    LOut += "</inventory>\r\n";
    return LOut;
  }();
  return LText;
}

void BM_Read10MB(benchmark::State& AState) {
  const std::string& LText = TenMegabytes();
  bench::SideBySide(
      AState,
      [&] {
        TVx_XmlDocument LDocument;
        LDocument.loadFromString(LText);
        // The root is passed to DoNotOptimize so the load cannot be discarded.
        benchmark::DoNotOptimize(LDocument.root());
      },
      [&] {
        pugi::xml_document LDocument;
        // pugixml's load_buffer parses a copy, so LText stays unchanged across iterations.
        benchmark::DoNotOptimize(LDocument.load_buffer(LText.data(), LText.size()));
      },
      1, "ratio", "vantrel", "pugixml");
  // Each iteration counts the full document size.
  AState.SetBytesProcessed(int64_t(AState.iterations()) * int64_t(LText.size()));
}
BENCHMARK(BM_Read10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// Where our read's time goes: the load and the release of the tree timed apart.
void BM_Read10MBLoadAndFree(benchmark::State& AState) {
  using TClock = std::chrono::steady_clock;
  const std::string& LText = TenMegabytes();
  double LLoad = 0, LFree = 0;
  for (auto _ : AState) {
    // A heap-allocated document lets its destruction happen at a chosen point, between the two
    // clock reads. Its construction stays outside both spans.
    auto LDocument = std::make_unique<TVx_XmlDocument>();
    const auto LStart = TClock::now();
    LDocument->loadFromString(LText);
    const auto LLoaded = TClock::now();
    // Destroying the document releases the tree, and that time is counted as LFree.
    LDocument.reset();
    LLoad += std::chrono::duration<double>(LLoaded - LStart).count();
    LFree += std::chrono::duration<double>(TClock::now() - LLoaded).count();
  }
  // The result is the average per iteration: for example, 0.6 s over 5 iterations gives 120 ms.
  AState.counters["load_ms"] = LLoad / double(AState.iterations()) * 1e3;
  AState.counters["free_ms"] = LFree / double(AState.iterations()) * 1e3;
}
BENCHMARK(BM_Read10MBLoadAndFree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Write10MB(benchmark::State& AState) {
  const std::string& LText = TenMegabytes();
  TVx_XmlDocument LOurs;
  // Both trees are loaded once, before timing, so only serialization is measured.
  LOurs.loadFromString(LText);
  pugi::xml_document LPeer;
  LPeer.load_buffer(LText.data(), LText.size());
  bench::SideBySide(
      AState,
      [&] {
        TBytesStream LStream;
        LOurs.saveToStream(LStream, true);
        benchmark::DoNotOptimize(LStream.Size());
      },
      [&] {
        std::ostringstream LStream;
        // The output uses tab indentation and UTF-8, with format_default, which indents nested
        // nodes.
        LPeer.save(LStream, "\t", pugi::format_default, pugi::encoding_utf8);
        // tellp gives the number of characters written.
        benchmark::DoNotOptimize(LStream.tellp());
      },
      1, "ratio", "vantrel", "pugixml");
  AState.SetBytesProcessed(int64_t(AState.iterations()) * int64_t(LText.size()));
}
BENCHMARK(BM_Write10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vantrel
