#include "platform/window/display_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

namespace vantrel {

namespace {

// Errors are handled on whichever thread reads them in.
// The handler found when a filter was first set in this process: set before any filter
// ever was, it cannot pass errors back to the filter.
std::atomic<XErrorHandler> GFirst{nullptr};
// The handler the filter replaced last. It may be a handler of another library that was set
// after an earlier filter and passes errors on to it; an error that comes back to the filter
// that way goes to the first handler instead.
std::atomic<XErrorHandler> GPrevious{nullptr};
thread_local bool GHandling = false;

int FilterDisplayError(Display* ADisplay, XErrorEvent* AError) {
  if (AError->error_code == BadWindow && AError->request_code == X_SendEvent) return 0;
  const XErrorHandler LNext = GHandling ? GFirst.load() : GPrevious.load();
  if (!LNext) return 0;
  const bool LOuter = !GHandling;
  GHandling = true;
  const int LResult = LNext(ADisplay, AError);
  if (LOuter) GHandling = false;
  return LResult;
}

}  // namespace

TDisplayErrorFilter::TDisplayErrorFilter() {
  const XErrorHandler LPrevious = XSetErrorHandler(FilterDisplayError);
  if (LPrevious == FilterDisplayError) return;  // already filtered, by a filter still alive
  XErrorHandler LNone = nullptr;
  GFirst.compare_exchange_strong(LNone, LPrevious);
  GPrevious = LPrevious;
  FPrevious = reinterpret_cast<void (*)()>(LPrevious);
  FInstalled = true;
}

void TDisplayErrorFilter::Drop() {
  if (!FInstalled) return;
  FInstalled = false;
  // A handler set after this one (which may pass errors on to it) stays; the filter then
  // keeps passing errors to the handler before it.
  const XErrorHandler LNow = XSetErrorHandler(reinterpret_cast<XErrorHandler>(FPrevious));
  if (LNow != FilterDisplayError) XSetErrorHandler(LNow);
}

}  // namespace vantrel
