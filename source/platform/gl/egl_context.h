// OpenGL contexts without a window: the platform's place for GL context creation.
// Every context lives on Mesa's surfaceless EGL display and renders only into frame
// buffer objects; the display is opened on first use and closed with the last context.
#pragma once

#include <string>

#include "platform/rtl/sysutils.h"

namespace vantrel {

// Raised when EGL cannot give the requested context; the message names the EGL call
// and its error code.
class EEGLError : public Exception {
 public:
  using Exception::Exception;
};

enum class TGLProfile { Compatibility, Core, ES };

struct TGLContextRequest {
  int MajorVersion = 4;
  int MinorVersion = 3;
  TGLProfile Profile = TGLProfile::Compatibility;
  bool ForwardCompatible = false;
  bool Debug = false;
};

class TEGLContext {
 public:
  // Opens the display when needed and creates the context (not yet current).
  explicit TEGLContext(const TGLContextRequest& ARequest);
  ~TEGLContext();
  TEGLContext(const TEGLContext&) = delete;
  TEGLContext& operator=(const TEGLContext&) = delete;

  // Makes the context current on the calling thread, without a surface.
  void MakeCurrent();
  bool IsCurrent() const;
  static void ReleaseCurrent();

  // Whether a surfaceless EGL display can be opened on this machine at all.
  static bool DisplayAvailable();

 private:
  void* FContext = nullptr;
};

// Text of an EGL error code, e.g. "EGL_BAD_MATCH (0x3009)".
std::string EGLErrorText(int ACode);

}  // namespace vantrel
