// The errors an X display reports to the program while its windows run.
#pragma once

namespace vantrel {

// While it lives, the process's X error handler lets one harmless error pass: a message
// sent to a window the display no longer knows (BadWindow of a SendEvent request), on any
// connection of the process, the program's own included (the handler is one per process,
// and Xlib does not say which request of which caller failed). Other
// threads wake the main loop by a message to the window it waits on, sent on a connection
// of their own; the display may serve it after the main connection destroyed that window,
// and the handler Xlib starts with would end the program for it. Every other error goes to
// the handler that was there before, which is the handler again when this object goes.
//
// Made before SDL's video starts on X11, so that SDL's own handler passes errors on to
// this one and puts it back as it closes its connections (whose errors are read then);
// dropped after SDL's video quit. Under any other video driver it is dropped at once.
// A handler of another library set after it, that passes errors on to the handler it
// replaced, may still be in place when the filter goes and when the next filter comes: an
// error such a handler passes back to the filter goes to the handler that was there before
// the first filter of the process, so that no two handlers call each other for ever.
class TDisplayErrorFilter {
 public:
  TDisplayErrorFilter();
  ~TDisplayErrorFilter() { Drop(); }
  TDisplayErrorFilter(const TDisplayErrorFilter&) = delete;
  TDisplayErrorFilter& operator=(const TDisplayErrorFilter&) = delete;

  // Puts the handler that was there before back (once).
  void Drop();

 private:
  bool FInstalled = false;
  // The handler this filter replaced (an X error handler; Xlib's types stay out of here).
  void (*FPrevious)() = nullptr;
};

}  // namespace vantrel
