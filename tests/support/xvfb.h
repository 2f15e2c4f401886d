// A virtual X server of a test's own, for the tests that open real windows.
#pragma once

#include <string>
#include <sys/types.h>

namespace vantrel::testing {

// The full path of a program on PATH; empty when there is none.
std::string FindProgram(const char* AName);

// Xvfb on a free display, for as long as the object lives; Display is empty when the
// server could not start.
class TXvfb {
 public:
  explicit TXvfb(const std::string& AProgram, const std::string& AScreen = "320x240x24");
  ~TXvfb();
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  // Makes this server the display of the process's own windows: DISPLAY names it, and
  // neither a Wayland display nor VANTREL_HEADLESS is set (DISPLAY is unset again when the
  // server goes).
  void Use();

  std::string Display;

 private:
  pid_t FPid = -1;
  bool FUsed = false;
};

}  // namespace vantrel::testing
