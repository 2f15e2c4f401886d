/*
 * Argument checks and the text decoding shared by the library wrappers.
 */
#include "lib/audio/fmod_custom.h"

#include "platform/rtl/sysutils.h"

namespace vantrel {

void FMODCheckCount(const char* AWhat, int64_t ACount, size_t AAvailable) {
  if (ACount < 0 || uint64_t(ACount) > AAvailable)
    throw EArgumentOutOfRangeException(Format("%s: %d given, %d in the array", AWhat, ACount, int64_t(AAvailable)));
}

void FMODCheckMixMatrixFits(int32_t AOut, int32_t AIn, int32_t AHop) {
  // A zero or negative row or column count skips the check, and the library then judges those
  // sizes.
  if (AOut <= 0 || AIn <= 0) return;
  const int64_t LHop = AHop ? AHop : AIn;
  // For example, 4 by 4 with hop 0 needs 16 and fits, while hop 5 needs 19 and raises.
  FMODCheckCount("Mix matrix coefficients", (AOut - 1) * LHop + AIn, std::size(TVantrelFMODMixMatrix{}.Matrix));
}

std::string FMODBufferText(const char* ABuffer, size_t ALength) { return Trim(std::string_view(ABuffer, ALength)); }

}  // namespace vantrel
