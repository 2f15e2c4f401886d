// The errors an X display reports to the program while its windows run.
#pragma once

namespace vantrel {

// While it lives, the process's X error handler lets one harmless error pass: a message
// sent to a window the display no longer knows (BadWindow of a SendEvent request). Other
// threads wake the main loop by a message to the window it waits on, sent on a connection
// of their own; the display may serve it after the main connection destroyed that window,
// and the handler Xlib starts with would end the program for it. Every other error goes to
// the handler that was there before, which is the handler again when this object goes.
//
// Made before SDL's video starts on X11, so that SDL's own handler passes errors on to
// this one and puts it back as it closes its connections (whose errors are read then);
// dropped after SDL's video quit. Under any other video driver it is dropped at once.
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
};

}  // namespace vantrel
