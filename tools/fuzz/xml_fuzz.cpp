// libFuzzer target for the engine's own XML documents, the form of its dialogue,
// inventory and skill-system files: what the parser accepts is written, plain and
// indented, and read back (round_trip.h). Parse errors are clean refusals, and so is a
// tree the writer has no form for (a document type below the header); crashes,
// sanitizer reports, hangs and round trips that lose or change something are faults.
// The text is also read through the positional reader (as a node-creation handler
// has it), which must give the same outcome as reading UTF-8 where it lies.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "lib/xml/document.h"
#include "round_trip.h"

namespace {

// The written document, or the error with its position.
std::string Outcome(vantrel::TVx_XmlDocument& ADocument, std::string_view AText) {
  using namespace vantrel;
  try {
    ADocument.loadFromString(AText);
    return ADocument.root() ? ADocument.saveToString(false) : std::string("(no root)");
  } catch (const Exception& E) {
    const auto* LParse = dynamic_cast<const EVx_XmlParseError*>(&E);
    return E.Message() + (LParse ? Format(" %d:%d", LParse->Line(), LParse->Column()) : std::string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  const std::string_view LText(reinterpret_cast<const char*>(AData), ASize);
  for (bool LBeautify : {false, true})
    fuzz::ReadWriteReadBack(
        LText, [] { return std::make_unique<TVx_XmlDocument>(); },
        [](TVx_XmlDocument& ADocument, TStream& AStream) { ADocument.loadFromStream(AStream); },
        [LBeautify](TVx_XmlDocument& ADocument) { return ADocument.saveToString(LBeautify); }, true);
  TVx_XmlDocument LDirect, LRead;
  LRead.onCreateNode = [](TObject*, TVx_StreamReader*, TVx_XmlNode*, const std::string&, const std::string&,
                          TVx_XmlNodeKind, TVx_XmlNode*&) {};
  const std::string LExpected = Outcome(LDirect, LText), LGot = Outcome(LRead, LText);
  if (LGot != LExpected) fuzz::RoundTripFault("read in memory and through the reader differ:", "", LExpected, LGot);
  return 0;
}
