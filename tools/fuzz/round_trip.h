// The round trip of the fuzz targets whose reader has a writer: what the reader accepted
// is written, and what was written must read back (and, where the format keeps
// everything, write the same again). A file the project writes and then cannot read is a
// fault like a crash: the run stops, names what did not read back and why, and keeps
// the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/rtl/sysutils.h"

namespace vantrel::fuzz {

[[noreturn]] inline void RoundTripFailed(std::string_view AWhat, std::string_view AWhy) {
  std::fprintf(stderr, "round trip: %.*s: %.*s\n", int(AWhat.size()), AWhat.data(), int(AWhy.size()), AWhy.data());
  std::abort();
}

// Runs AReadBack, which reads what the project wrote: a refusal is a failed round trip.
template <class F>
void ReadBack(std::string_view AWhat, F&& AReadBack) {
  try {
    AReadBack();
  } catch (const Exception& E) {
    RoundTripFailed(AWhat, "written, then refused by its reader: " + E.Message());
  }
}

// What was written the second time must be what was written the first time.
inline void SameAgain(std::string_view AWhat, std::string_view AFirst, std::string_view ASecond) {
  if (AFirst == ASecond) return;
  size_t LAt = 0;
  while (LAt < AFirst.size() && LAt < ASecond.size() && AFirst[LAt] == ASecond[LAt]) ++LAt;
  const size_t LFrom = LAt < 40 ? 0 : LAt - 40;
  RoundTripFailed(AWhat, "read back and written again, it differs from byte " + std::to_string(LAt) + ": \"" +
                             std::string(AFirst.substr(LFrom, 120)) + "\" then \"" +
                             std::string(ASecond.substr(LFrom, 120)) + "\"");
}

inline void Check(bool ACondition, std::string_view AWhat, std::string_view AWhy) {
  if (!ACondition) RoundTripFailed(AWhat, AWhy);
}

}  // namespace vantrel::fuzz
