// Helpers shared by the GLSL snippet and function-library nodes (not part of the public
// interface): snippet texts are kept with plain line feeds and written with the CR LF line
// ends of the generated sources.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::glsl_text {

// Appends ALines with every "\n" written as "\r\n".
inline void Put(std::string& AText, std::string_view ALines) {
  size_t LStart = 0;
  for (size_t LPos = ALines.find('\n'); LPos != std::string_view::npos; LPos = ALines.find('\n', LStart)) {
    AText.append(ALines.substr(LStart, LPos - LStart));
    AText += "\r\n";
    LStart = LPos + 1;
  }
  AText.append(ALines.substr(LStart));
}

// Appends the pieces, then "\r\n".
template <class... TPieces>
void Line(std::string& AText, const TPieces&... APieces) {
  ((AText += APieces), ...);
  AText += "\r\n";
}

}  // namespace vantrel::glsl_text
