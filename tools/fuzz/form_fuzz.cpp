// libFuzzer target for form files (the text form of a form and its components): the
// parser and printer, then the component reader building a form of the standard
// controls. Parser, class and read errors are clean refusals; crashes, sanitizer
// reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fmx/form_stream.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/fmx/timer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantrel::InitializeStdCtrls();
  vantrel::InitializeForms();
  vantrel::RegisterClass(vantrel::TTimer::ClassInfo());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  try {
    const TFormObject form = ParseForm(text);
    (void)PrintForm(form);
  } catch (const Exception&) {
  }
  try {
    TObjectPtr<TForm> root(New<TForm>(nullptr));
    TReader::ReadComponent(text, root.get());
  } catch (const Exception&) {
  }
  return 0;
}
