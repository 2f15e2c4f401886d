// libFuzzer target for the ZIP reader: opens the input as an archive, lists it, reads
// and extracts (to memory) every entry. Any exception is a clean refusal; a crash, a
// sanitizer report or a hang is a fault.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>

#include "lib/utils/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  vantrel::TPointerStream input(AData, int64_t(ASize));
  vantrel::TVantrelZipFile zip;
  try {
    zip.Open(input, vantrel::zmRead);
    (void)zip.Comment();
    for (int i = 0; i < zip.FileCount(); ++i) {
      try {
        (void)zip.FileName(i);
        (void)zip.FileComment(i);
        (void)zip.FileDateTime(i);
        vantrel::TBytesStream out;
        zip.Extract(i, out);
      } catch (const vantrel::Exception&) {
      }
    }
  } catch (const vantrel::Exception&) {
  }
  return 0;
}
