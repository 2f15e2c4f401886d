// libFuzzer target for the BSON reader: reads the input as one document into a JSON
// object tree and, when that succeeds, writes the tree back as BSON, which must read back
// into the same tree (tools/fuzz/round_trip.h). Exceptions of the first reading are
// clean refusals; crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lib/formats/v3d/bson_writer.h"
#include "lib/formats/v3d/json_bson.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

// The document in AInput as a JSON tree (raises for what the reader refuses).
std::unique_ptr<TJSONValue> ReadTree(TStream& AInput) {
  TBsonReader LReader(AInput);
  TJsonObjectWriter LTree;
  LTree.WriteToken(LReader);
  return LTree.ExtractJSON();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  TPointerStream input(AData, int64_t(ASize));
  std::unique_ptr<TJSONValue> LTree;
  try {
    LTree = ReadTree(input);
  } catch (const Exception&) {
    return 0;
  }
  auto* object = dynamic_cast<TJSONObject*>(LTree.get());
  if (!object) return 0;
  TBytesStream out;
  {
    TVantrelBSONWriter writer(out);
    writer.WriteJsonObject(*object);
  }
  fuzz::ReadBack("BSON document", [&] {
    out.SetPosition(0);
    std::unique_ptr<TJSONValue> LBack = ReadTree(out);
    fuzz::Check(LBack != nullptr, "BSON document", "read back as nothing");
    fuzz::SameAgain("BSON document", object->ToJSON(), LBack->ToJSON());
  });
  return 0;
}
