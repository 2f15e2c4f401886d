// The engine's diagnostic log (the platform's debug log). Levels are part of the text
// callers pass: "<WARNING> ", "<ERROR> " and "<NOTICE> " prefixes (some lines carry
// none). Warnings and errors go to stderr; everything else is debug output, which, as
// the platform's debug output goes to a debugger and not to the console, is shown only
// when asked for with VANTREL_LOG=debug. Tests capture every line with TLogCapture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

enum class TLogLevel : uint8_t { Debug, Warning, Error };

// The level of a line, from its prefix: "<ERROR> ", "ERROR:" and the rendering context's
// "[... Exception]: " entries are errors, "<WARNING> " lines warnings, the rest (notices
// and lines without a level) debug output.
TLogLevel LogLevelOf(std::string_view ALine);

class TLog {
 public:
  // Logs AText as it stands, or Format(AText, args...) when arguments are given.
  template <class... TArgs>
  void d(std::string_view AText, const TArgs&... AArgs) const {
    if constexpr (sizeof...(TArgs) == 0)
      Write(AText);
    else
      Write(Format(AText, AArgs...));
  }
  // One line, from any thread.
  static void Write(std::string_view ALine);
  // Whether debug output reaches stderr: VANTREL_LOG=debug, read once.
  static bool DebugToConsole();
};

inline constexpr TLog Log;

// Collects every line logged (from any thread) while it exists. A quiet capture
// also keeps the lines off stderr.
class TLogCapture {
 public:
  explicit TLogCapture(bool AQuiet = true);
  ~TLogCapture();
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // True when some line contains AText.
  bool Contains(std::string_view AText) const;
  // Number of lines that contain AText.
  int Count(std::string_view AText) const;
  void Clear();

 private:
  friend class TLog;
  bool FQuiet;
  std::vector<std::string> FLines;  // guarded by the log's lock
};

}  // namespace vantrel
