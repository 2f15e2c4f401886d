// libFuzzer target for the sky box's settings file (one JSON object): read into a sky
// box, written again, and read back into another that writes the same text
// (tools/fuzz/round_trip.h). Refusals of the first reading are clean; crashes,
// sanitizer reports and hangs are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/context/context_units.h"
#include "lib/scene/scene_units.h"
#include "lib/scene/sky_box.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/units.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

// The settings in AText read into ASky and written again. Reading starts from the
// defaults, so the one sky box of each side serves every input (making one takes long).
std::string ReadAndWrite(TVantrelSkyBox* ASky, const void* AText, size_t ASize) {
  TPointerStream LInput(AText, int64_t(ASize));
  ASky->LoadFromStream(LInput);
  TBytesStream LOut;
  ASky->SaveToStream(LOut);
  return std::string(LOut.Bytes().begin(), LOut.Bytes().begin() + LOut.Size());
}

}  // namespace

// The units below the scene started, as a program using sky boxes has them (no GL
// context: the sky box's settings need none).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace vantrel;
  RegisterPlatformFmxUnits();
  RegisterLibUtilsUnits();
  RegisterLibContextUnits();
  RegisterLibSceneUnits();
  TUnits::InitializeAll();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  // Kept for the whole run (never freed, so that no exit-time destructor meets units gone).
  static TVantrelSkyBox* const LFirst = New<TVantrelSkyBox>(static_cast<TComponent*>(nullptr));
  static TVantrelSkyBox* const LSecond = New<TVantrelSkyBox>(static_cast<TComponent*>(nullptr));
  std::string LWritten;
  try {
    LWritten = ReadAndWrite(LFirst, AData, ASize);
  } catch (const Exception&) {
    return 0;
  }
  fuzz::ReadBack("sky box settings",
                 [&] { fuzz::SameAgain("sky box settings", LWritten, ReadAndWrite(LSecond, LWritten.data(), LWritten.size())); });
  return 0;
}
