// libFuzzer target for model JSON (the model definition tree as JSON, the body of
// ".v3d" models): parses the input, reads it as a whole model, and writes the model
// back as JSON text. Exceptions are clean refusals; crashes, sanitizer reports and
// hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/defs/def_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  try {
    std::unique_ptr<TJSONValue> value = TJSONObject::ParseJSONValue(text, true);
    if (auto* object = dynamic_cast<TJSONObject*>(value.get())) {
      TModelDef model;
      model.FromJSON(object);
      (void)model.ToJSON()->ToJSON();
    }
  } catch (const Exception&) {
  }
  return 0;
}
