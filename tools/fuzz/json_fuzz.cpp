// libFuzzer target for the JSON readers: the object model's parser and the token text
// reader (replayed into an indented text writer). What either accepted is written and
// read back, and written again the same (tools/fuzz/round_trip.h). Exceptions of the
// first reading are clean refusals; crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/json.h"
#include "platform/rtl/json_tokens.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

// The first value of AText through the token reader, as indented text.
std::string Replayed(std::string_view AText) {
  TPointerStream LInput(AText.data(), int64_t(AText.size()));
  TJsonTextReader LReader(LInput);
  TJsonTextWriter LWriter;
  LWriter.SetFormatting(TJsonFormatting::Indented);
  LWriter.WriteToken(LReader);
  return LWriter.TakeText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  if (auto value = TJSONObject::ParseJSONValue(text)) {
    const std::string LWritten = value->ToJSON();
    (void)value->ToString();
    fuzz::ReadBack("JSON object model", [&] {
      fuzz::SameAgain("JSON object model", LWritten, TJSONObject::ParseJSONValue(LWritten, true)->ToJSON());
    });
  }
  std::string LWritten;
  try {
    LWritten = Replayed(text);
  } catch (const Exception&) {
    return 0;
  }
  fuzz::ReadBack("JSON token text", [&] { fuzz::SameAgain("JSON token text", LWritten, Replayed(LWritten)); });
  return 0;
}
