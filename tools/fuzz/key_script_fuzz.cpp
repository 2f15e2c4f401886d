// libFuzzer target for the demo's key scripts (--input FILE): the text file reader of
// string lists (byte-order marks, UTF-16, line breaks) and the script parser on its
// lines. The lines read are written as UTF-8 and as UTF-16 with a byte-order mark, and
// each must read back as as many lines, the UTF-8 ones the same (tools/fuzz/round_trip.h). Refusals of the
// first reading are clean; crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "demo_options.h"
#include "platform/rtl/strings.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  TStringList LLines;
  try {
    LLines.LoadFromBytes(std::span<const uint8_t>(AData, ASize));
  } catch (const Exception&) {
    return 0;
  }
  // UTF-8 keeps every byte of the lines; UTF-16 keeps what is valid UTF-8 (other bytes
  // become replacement characters), but never a line more or less.
  for (const TEncoding* LEncoding : {TEncoding::UTF8(), TEncoding::Unicode()}) {
    const TBytes LWritten = LLines.SaveToBytes(LEncoding, true);
    fuzz::ReadBack("text lines", [&] {
      TStringList LBack;
      LBack.LoadFromBytes(LWritten);
      fuzz::Check(LBack.Count() == LLines.Count(), "text lines", "read back as another number of lines");
      if (LEncoding == TEncoding::UTF8()) fuzz::SameAgain("text lines", LLines.Text(), LBack.Text());
    });
  }
  try {
    (void)demo::ParseKeyScript(LLines.Text());
  } catch (const Exception&) {
  }
  return 0;
}
