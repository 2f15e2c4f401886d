// The texts of the audio library's result codes and the check every wrapper call
// goes through.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// The library's text for a result code; "Unknown error." outside 0..81.
std::string FMODErrorString(int32_t AResult);
// Returns for 0; raises Exception with the code's text for anything else.
void FMODCheckResult(int32_t AResult);

}  // namespace vantrel
