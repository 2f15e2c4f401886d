// libFuzzer target for the JSON readers: the object model's parser and the token text
// reader (replayed into an indented text writer). Exceptions are clean refusals;
// crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/json.h"
#include "platform/rtl/json_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  if (auto value = TJSONObject::ParseJSONValue(text)) {
    (void)value->ToJSON();
    (void)value->ToString();
  }
  try {
    TPointerStream input(AData, int64_t(ASize));
    TJsonTextReader reader(input);
    TJsonTextWriter writer;
    writer.SetFormatting(TJsonFormatting::Indented);
    writer.WriteToken(reader);
  } catch (const Exception&) {
  }
  return 0;
}
