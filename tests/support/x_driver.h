// Real input for the tests that open windows on a virtual X server of their own: a
// connection of its own (one per thread that drives) finds windows by title, reads their
// pictures and sends the X test extension's pointer and key events. Built without the
// extension (or its headers), every operation fails and Available() says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::testing {

class TXDriver {
 public:
  // Whether the tests were built with the X test extension.
  static bool Available();
  // Makes Xlib safe for a connection per thread, and keeps an X error (a window that went
  // away while a test looked at it) from ending the process: call before any window opens.
  static void PrepareThreads();

  explicit TXDriver(const std::string& ADisplay);
  ~TXDriver();
  TXDriver(const TXDriver&) = delete;
  TXDriver& operator=(const TXDriver&) = delete;
  bool Connected() const { return FDisplay != nullptr; }

  // The viewable top-level window titled ATitle; 0 when there is none (yet).
  unsigned long FindWindow(const std::string& ATitle);
  std::string Title(unsigned long AWindow);
  // The window's picture, rows from the top, as 0xFFRRGGBB; false when it cannot be read.
  bool Shoot(unsigned long AWindow, int& AWidth, int& AHeight, std::vector<uint32_t>& APixels);
  // A left click at (AX, AY) of the window (twice, quickly, with ADouble), with the
  // Control key held when ACtrl.
  bool Click(unsigned long AWindow, int AX, int AY, bool ACtrl = false, bool ADouble = false);
  // Types AText (letters, digits, '.', '/', '_', '-', ' ', '"') into the window with the focus
  // set to it, then presses AFinalKey (an X key name such as "Return") when given.
  bool Type(unsigned long AWindow, const std::string& AText, const char* AFinalKey = nullptr);
  // Asks the window to close, as a window manager's close button does.
  bool Close(unsigned long AWindow);

 private:
  void* FDisplay = nullptr;
};

}  // namespace vantrel::testing
