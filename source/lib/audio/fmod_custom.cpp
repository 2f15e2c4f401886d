#include "lib/audio/fmod_custom.h"

#include "platform/rtl/sysutils.h"

namespace vantrel {

std::string FMODBufferText(const char* ABuffer, size_t ALength) { return Trim(std::string_view(ABuffer, ALength)); }

}  // namespace vantrel
