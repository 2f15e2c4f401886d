#include "platform/window/display_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

namespace vantrel {

namespace {

// The handler before the filter. Errors are handled on whichever thread reads them in.
std::atomic<XErrorHandler> GPrevious{nullptr};

int FilterDisplayError(Display* ADisplay, XErrorEvent* AError) {
  if (AError->error_code == BadWindow && AError->request_code == X_SendEvent) return 0;
  const XErrorHandler LPrevious = GPrevious.load();
  return LPrevious ? LPrevious(ADisplay, AError) : 0;
}

}  // namespace

TDisplayErrorFilter::TDisplayErrorFilter() {
  const XErrorHandler LPrevious = XSetErrorHandler(FilterDisplayError);
  if (LPrevious == FilterDisplayError) return;  // already filtered, by a filter still alive
  GPrevious = LPrevious;
  FInstalled = true;
}

void TDisplayErrorFilter::Drop() {
  if (!FInstalled) return;
  FInstalled = false;
  // A handler set after this one (which may pass errors on to it) stays; the filter then
  // keeps passing errors to the handler before it.
  const XErrorHandler LNow = XSetErrorHandler(GPrevious.load());
  if (LNow != FilterDisplayError) XSetErrorHandler(LNow);
}

}  // namespace vantrel
