// What the rendering context tests share: whether the shared GL context could be made,
// and the lines logged while it was.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel::testing {
extern std::vector<std::string> SharedContextStartupLog;
extern bool SharedContextReady;

// The message of the engine exception AProc raises; empty when it raises none.
template <class F>
std::string RaisedMessage(F&& AProc) {
  try {
    AProc();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "";
}
}  // namespace vantrel::testing
