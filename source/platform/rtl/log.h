// The engine's diagnostic log. Lines go to stderr; tests capture them with
// TLogCapture. Levels are part of the text callers pass: "<WARNING> ",
// "<ERROR> " and "<NOTICE> " prefixes (some lines carry none).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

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
