// libFuzzer target for form files (the text form of a form and its components): the
// parser and printer, then the component reader building a form of the standard
// controls. What either accepted is written (printed, or the form written by the
// component writer) and must read back and write the same again
// (tools/fuzz/round_trip.h). Parser, class and read errors of the first reading are
// clean refusals; crashes, sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fmx/form_stream.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/fmx/timer.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

// The form in AText read into a new form and written again (raises for what the reader
// refuses).
std::string ReadAndWrite(std::string_view AText) {
  TObjectPtr<TForm> LRoot(New<TForm>(nullptr));
  TReader::ReadComponent(AText, LRoot.get());
  return TWriter::WriteComponent(LRoot.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeStdCtrls();
  InitializeForms();
  RegisterClass(TTimer::ClassInfo());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  std::string LPrinted;
  try {
    LPrinted = PrintForm(ParseForm(text));
  } catch (const Exception&) {
  }
  if (!LPrinted.empty())
    fuzz::ReadBack("printed form", [&] { fuzz::SameAgain("printed form", LPrinted, PrintForm(ParseForm(LPrinted))); });
  std::string LWritten;
  try {
    LWritten = ReadAndWrite(text);
  } catch (const Exception&) {
    return 0;
  }
  fuzz::ReadBack("written form", [&] { fuzz::SameAgain("written form", LWritten, ReadAndWrite(LWritten)); });
  return 0;
}
