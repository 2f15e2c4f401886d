// What the rendering context tests share: whether the shared GL context could be made,
// and the lines logged while it was.
#pragma once

#include <string>
#include <vector>

namespace vantrel::testing {
extern std::vector<std::string> SharedContextStartupLog;
extern bool SharedContextReady;
}  // namespace vantrel::testing
