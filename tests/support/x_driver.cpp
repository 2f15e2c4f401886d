/*
 * Drives an X server through Xlib and the XTest extension for window tests. The constructor opens
 * a connection and keeps it only when the server has XTest; on a null connection, every method
 * returns false, 0 or empty. FindWindow and Title locate a window and Shoot reads its pixels.
 * Click, Type and Close send pointer, key and client-message events, each ending with XSync.
 * Without VANTREL_HAVE_XTEST, stub versions of the same methods are compiled instead.
 */
#include "support/x_driver.h"

#ifdef VANTREL_HAVE_XTEST
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vantrel::testing {

namespace {

::Display* D(void* ADisplay) { return static_cast<::Display*>(ADisplay); }

// Returning 0 replaces Xlib's default handler, which exits the process on an error.
int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

// The key of a character and whether it needs Shift.
bool KeyOf(::Display* ADisplay, char C, KeyCode& AKey, bool& AShift) {
  const char* LName = nullptr;
  char LSingle[2] = {C, 0};
  // Punctuation is looked up by keysym name; any other character is used as its own name, which
  // covers letters and digits.
  switch (C) {
    case '.':
      LName = "period";
      break;
    case '/':
      LName = "slash";
      break;
    case '_':
      LName = "underscore";
      break;
    case '-':
      LName = "minus";
      break;
    case ' ':
      LName = "space";
      break;
    case '"':
      LName = "quotedbl";
      break;
    default:
      LName = LSingle;
  }
  const KeySym LSym = XStringToKeysym(LName);
  if (LSym == NoSymbol) return false;
  AKey = XKeysymToKeycode(ADisplay, LSym);
  // Shift is needed when the key's unshifted keysym differs from the one wanted: 'A' is on the key
  // of 'a', whose first keysym is 'a'.
  AShift = AKey != 0 && XkbKeycodeToKeysym(ADisplay, AKey, 0, 0) != LSym;
  return AKey != 0;
}

}  // namespace

bool TXDriver::Available() { return true; }

void TXDriver::PrepareThreads() {
  XInitThreads();
  XSetErrorHandler(&IgnoreXError);
}

TXDriver::TXDriver(const std::string& ADisplay) {
  ::Display* LDisplay = XOpenDisplay(ADisplay.c_str());
  int LEvent = 0, LError = 0, LMajor = 0, LMinor = 0;
  // A server without XTest cannot take fake input, so the connection is closed and Connected()
  // reports false.
  if (LDisplay && !XTestQueryExtension(LDisplay, &LEvent, &LError, &LMajor, &LMinor)) {
    XCloseDisplay(LDisplay);
    LDisplay = nullptr;
  }
  FDisplay = LDisplay;
}

TXDriver::~TXDriver() {
  if (FDisplay) XCloseDisplay(D(FDisplay));
}

std::string TXDriver::Title(unsigned long AWindow) {
  if (!FDisplay) return {};
  char* LName = nullptr;
  std::string LResult;
  // XFetchName returns zero when the window has no name; the name is freed whenever Xlib allocated
  // one.
  if (XFetchName(D(FDisplay), AWindow, &LName) && LName) LResult = LName;
  if (LName) XFree(LName);
  return LResult;
}

unsigned long TXDriver::FindWindow(const std::string& ATitle) {
  if (!FDisplay) return 0;
  ::Display* X = D(FDisplay);
  Window LRoot, LParent, *LChildren = nullptr;
  unsigned LCount = 0;
  unsigned long LFound = 0;
  // Only direct children of the root are searched, and only viewable ones; the first match from
  // the top wins.
  if (XQueryTree(X, DefaultRootWindow(X), &LRoot, &LParent, &LChildren, &LCount)) {
    // The last one stacked is the one on top.
    for (unsigned I = LCount; I-- > 0 && !LFound;) {
      XWindowAttributes A;
      if (XGetWindowAttributes(X, LChildren[I], &A) && A.map_state == IsViewable && Title(LChildren[I]) == ATitle)
        LFound = LChildren[I];
    }
    if (LChildren) XFree(LChildren);
  }
  return LFound;
}

bool TXDriver::Shoot(unsigned long AWindow, int& AWidth, int& AHeight, std::vector<uint32_t>& APixels) {
  if (!FDisplay) return false;
  ::Display* X = D(FDisplay);
  XWindowAttributes A;
  if (!XGetWindowAttributes(X, AWindow, &A)) return false;
  // Reads the whole window from its origin, in ZPixmap format so that XGetPixel gives one value
  // per pixel.
  XImage* I = XGetImage(X, AWindow, 0, 0, unsigned(A.width), unsigned(A.height), AllPlanes, ZPixmap);
  if (!I) return false;
  AWidth = I->width;
  AHeight = I->height;
  APixels.resize(size_t(AWidth) * size_t(AHeight));
  // Keeps the low 24 bits of each pixel and sets alpha to 0xFF, filling rows from the top.
  for (int Y = 0; Y < AHeight; ++Y)
    for (int X0 = 0; X0 < AWidth; ++X0)
      APixels[size_t(Y) * size_t(AWidth) + size_t(X0)] = 0xFF000000u | uint32_t(XGetPixel(I, X0, Y) & 0xFFFFFF);
  XDestroyImage(I);
  return true;
}

bool TXDriver::Click(unsigned long AWindow, int AX, int AY, bool ACtrl, bool ADouble) {
  if (!FDisplay) return false;
  ::Display* X = D(FDisplay);
  int LRootX = 0, LRootY = 0;
  Window LChild;
  // Fake motion takes root coordinates, so the window point is translated first; the method
  // returns false when the translation fails.
  if (!XTranslateCoordinates(X, AWindow, DefaultRootWindow(X), AX, AY, &LRootX, &LRootY, &LChild)) return false;
  const KeyCode LCtrl = XKeysymToKeycode(X, XK_Control_L);
  if (ACtrl) {
    // Focus goes to the window so that the fake Control press is delivered to it.
    XSetInputFocus(X, AWindow, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(X, LCtrl, True, 0);
  }
  bool LOk = XTestFakeMotionEvent(X, DefaultScreen(X), LRootX, LRootY, 0);
  // Button 1 is the left button; once any event fails, && skips the remaining ones.
  for (int I = 0; I < (ADouble ? 2 : 1); ++I)
    LOk = LOk && XTestFakeButtonEvent(X, 1, True, 0) && XTestFakeButtonEvent(X, 1, False, 0);
  // Control is released even when the click failed.
  if (ACtrl) XTestFakeKeyEvent(X, LCtrl, False, 0);
  // XSync flushes the events and waits for the server to process them before returning.
  XSync(X, False);
  return LOk;
}

bool TXDriver::Type(unsigned long AWindow, const std::string& AText, const char* AFinalKey) {
  if (!FDisplay) return false;
  ::Display* X = D(FDisplay);
  XSetInputFocus(X, AWindow, RevertToParent, CurrentTime);
  const KeyCode LShift = XKeysymToKeycode(X, XK_Shift_L);
  bool LOk = true;
  for (char C : AText) {
    KeyCode LKey = 0;
    bool LShifted = false;
    // A character with no key stops typing before any of its keys is pressed, so Shift is never
    // left held.
    if (!KeyOf(X, C, LKey, LShifted)) return false;
    if (LShifted) XTestFakeKeyEvent(X, LShift, True, 0);
    LOk = LOk && XTestFakeKeyEvent(X, LKey, True, 0) && XTestFakeKeyEvent(X, LKey, False, 0);
    if (LShifted) XTestFakeKeyEvent(X, LShift, False, 0);
  }
  if (AFinalKey) {
    const KeyCode LKey = XKeysymToKeycode(X, XStringToKeysym(AFinalKey));
    // A zero keycode makes LOk false without sending any event.
    LOk = LOk && LKey && XTestFakeKeyEvent(X, LKey, True, 0) && XTestFakeKeyEvent(X, LKey, False, 0);
  }
  XSync(X, False);
  return LOk;
}

bool TXDriver::Close(unsigned long AWindow) {
  if (!FDisplay) return false;
  ::Display* X = D(FDisplay);
  XEvent E{};
  E.xclient.type = ClientMessage;
  E.xclient.window = AWindow;
  // WM_PROTOCOLS with WM_DELETE_WINDOW asks the window to close itself; the window decides whether
  // it does.
  E.xclient.message_type = XInternAtom(X, "WM_PROTOCOLS", False);
  E.xclient.format = 32;
  E.xclient.data.l[0] = long(XInternAtom(X, "WM_DELETE_WINDOW", False));
  E.xclient.data.l[1] = CurrentTime;
  const bool LOk = XSendEvent(X, AWindow, False, NoEventMask, &E) != 0;
  XSync(X, False);
  return LOk;
}

}  // namespace vantrel::testing

#else

namespace vantrel::testing {

// Without XTest, every operation fails or returns empty, and FDisplay stays null, so Connected()
// is false.
bool TXDriver::Available() { return false; }
void TXDriver::PrepareThreads() {}
TXDriver::TXDriver(const std::string&) {}
TXDriver::~TXDriver() = default;
std::string TXDriver::Title(unsigned long) { return {}; }
unsigned long TXDriver::FindWindow(const std::string&) { return 0; }
bool TXDriver::Shoot(unsigned long, int&, int&, std::vector<uint32_t>&) { return false; }
bool TXDriver::Click(unsigned long, int, int, bool, bool) { return false; }
bool TXDriver::Type(unsigned long, const std::string&, const char*) { return false; }
bool TXDriver::Close(unsigned long) { return false; }

}  // namespace vantrel::testing

#endif
