// libFuzzer target for the ZIP reader: opens the input as an archive, lists it, reads
// and extracts (to memory) every entry. Any exception is a clean refusal; a crash, a
// sanitizer report or a hang is a fault.
//
// Built by hand with clang (the project's default compiler is g++):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isource \
//     tools/fuzz/zip_fuzz.cpp source/lib/utils/zip*.cpp source/platform/rtl/*.cpp \
//     -lz $(pkg-config --libs libpcre2-8) -o /tmp/zip_fuzz
//   /tmp/zip_fuzz -max_total_time=300 -max_len=65536
#include <cstddef>
#include <cstdint>

#include "lib/utils/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  vantrel::TPointerStream input(AData, int64_t(ASize));
  vantrel::TVantrelZipFile zip;
  try {
    zip.Open(input, vantrel::zmRead);
    for (int i = 0; i < zip.FileCount(); ++i) {
      try {
        (void)zip.FileName(i);
        vantrel::TBytesStream out;
        zip.Extract(i, out);
      } catch (const vantrel::Exception&) {
      }
    }
  } catch (const vantrel::Exception&) {
  }
  return 0;
}
