// libFuzzer target for skill-system files (".ssf"): the reader, then a round trip
// through the writer (round_trip.h), in which the elapsed time of a levelling process
// ("progress") may grow between the two writings. Reader errors are clean refusals;
// crashes, sanitizer reports, hangs and round trips that lose or change something
// else are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/utils/skill_system.h"
#include "round_trip.h"

namespace {

// The text without the values of its "progress" attributes.
std::string WithoutProgress(std::string AText) {
  static constexpr std::string_view LKey = "progress=\"";
  for (size_t LAt = AText.find(LKey); LAt != std::string::npos; LAt = AText.find(LKey, LAt + LKey.size())) {
    const size_t LStart = LAt + LKey.size(), LEnd = AText.find('"', LStart);
    AText.erase(LStart, LEnd == std::string::npos ? std::string::npos : LEnd - LStart);
  }
  return AText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  const std::string_view LText(reinterpret_cast<const char*>(AData), ASize);
  fuzz::ComponentRoundTrip<TVantrelSkillSystem>(LText, [](const std::string& A, const std::string& B) {
    return WithoutProgress(A) == WithoutProgress(B);
  });
  return 0;
}
