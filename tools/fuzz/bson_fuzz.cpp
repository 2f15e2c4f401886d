// libFuzzer target for the BSON reader: reads the input as one document into a JSON
// object tree and, when that succeeds, writes the tree back as BSON. Exceptions are
// clean refusals; crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>

#include "lib/formats/v3d/bson_writer.h"
#include "lib/formats/v3d/json_bson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  TPointerStream input(AData, int64_t(ASize));
  try {
    TBsonReader reader(input);
    TJsonObjectWriter tree;
    tree.WriteToken(reader);
    if (auto* object = dynamic_cast<TJSONObject*>(tree.JSON())) {
      TBytesStream out;
      TVantrelBSONWriter writer(out);
      writer.WriteJsonObject(*object);
    }
  } catch (const Exception&) {
  }
  return 0;
}
