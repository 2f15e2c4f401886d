// libFuzzer target for the engine's own XML documents, the form of its dialogue,
// inventory and skill-system files: what the parser accepts is written, plain and
// indented, and read back (round_trip.h). Parse errors are clean refusals, and so is a
// tree the writer has no form for (a document type below the header); crashes,
// sanitizer reports, hangs and round trips that lose or change something are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "lib/xml/document.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  const std::string_view LText(reinterpret_cast<const char*>(AData), ASize);
  for (bool LBeautify : {false, true})
    fuzz::ReadWriteReadBack(
        LText, [] { return std::make_unique<TVx_XmlDocument>(); },
        [](TVx_XmlDocument& ADocument, TStream& AStream) { ADocument.loadFromStream(AStream); },
        [LBeautify](TVx_XmlDocument& ADocument) { return ADocument.saveToString(LBeautify); }, true);
  return 0;
}
