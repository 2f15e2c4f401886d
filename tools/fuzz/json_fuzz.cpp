// libFuzzer target for the JSON readers: the object model's parser and the token text
// reader (replayed into an indented text writer). Exceptions are clean refusals;
// crashes, sanitizer reports and hangs are faults.
//
// Built by hand with clang (the project's default compiler is g++):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isource \
//     tools/fuzz/json_fuzz.cpp source/platform/rtl/*.cpp \
//     -lz $(pkg-config --libs libpcre2-8) -o /tmp/json_fuzz
//   /tmp/json_fuzz -max_total_time=300 -max_len=4096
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
