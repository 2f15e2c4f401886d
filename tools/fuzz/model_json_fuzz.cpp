// libFuzzer target for model JSON (the model definition tree as JSON, the body of
// ".v3d" models): parses the input, reads it as a whole model, and writes the model
// back as JSON text, which must read back as a model that writes the same text again
// (tools/fuzz/round_trip.h). Exceptions of the first reading are clean refusals;
// crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/defs/def_types.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

// The model in AText written again as JSON text (raises for what the reader refuses).
std::string Rewritten(std::string_view AText, bool& AIsModel) {
  std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(AText, true);
  auto* LObject = dynamic_cast<TJSONObject*>(LValue.get());
  AIsModel = LObject != nullptr;
  if (!LObject) return {};
  TModelDef LModel;
  LModel.FromJSON(LObject);
  return LModel.ToJSON()->ToJSON();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  std::string LWritten;
  bool LIsModel = false;
  try {
    LWritten = Rewritten(text, LIsModel);
  } catch (const Exception&) {
    return 0;
  }
  if (!LIsModel) return 0;
  fuzz::ReadBack("model JSON", [&] {
    bool LAgain = false;
    fuzz::SameAgain("model JSON", LWritten, Rewritten(LWritten, LAgain));
  });
  return 0;
}
