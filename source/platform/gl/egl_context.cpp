/*
 * Creates OpenGL or OpenGL ES contexts that share one Mesa surfaceless EGL display for the whole
 * process. AcquireDisplay and ReleaseDisplay keep a mutex-guarded count of users: each context
 * takes a reference in its constructor and gives it back in its destructor, or at once if
 * construction fails. The last release terminates the display, so the next acquire opens it
 * afresh. Every failing EGL call becomes an EEGLError naming the call and its error code. Contexts
 * are created without a config and made current without a surface.
 */
#include "platform/gl/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace vantrel {

namespace {

// The one surfaceless display, shared by every context; reference counted so that
// the last context closes it.
struct TDisplay {
  // Guards Handle and Users together, so opening and counting happen as one step.
  std::mutex Lock;
  EGLDisplay Handle = EGL_NO_DISPLAY;
  int Users = 0;
};

TDisplay& Display() {
  static TDisplay display;
  return display;
}

// eglGetError reports the calling thread's last error, so this must run right after the failing
// call, before any other EGL call.
[[noreturn]] void RaiseEGL(const char* ACall) {
  throw EEGLError(Format("%s failed: %s", ACall, EGLErrorText(eglGetError())));
}

// eglGetPlatformDisplayEXT is an extension entry point, so it is looked up at run time; a null
// pointer means the extension is missing and is raised instead of called.
EGLDisplay OpenDisplay() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) throw EEGLError("EGL_EXT_platform_base is not available");
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) RaiseEGL("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) RaiseEGL("eglInitialize");
  return display;
}

// If OpenDisplay throws, Users is not raised and Handle stays empty, so a failed open leaves the
// count unchanged and the next call tries again.
EGLDisplay AcquireDisplay() {
  TDisplay& d = Display();
  std::lock_guard guard(d.Lock);
  if (d.Handle == EGL_NO_DISPLAY) d.Handle = OpenDisplay();
  ++d.Users;
  return d.Handle;
}

void ReleaseDisplay() {
  TDisplay& d = Display();
  std::lock_guard guard(d.Lock);
  // Terminates only on the drop to zero; with two contexts the first destructor takes Users from 2
  // to 1 and leaves the display open.
  if (--d.Users == 0 && d.Handle != EGL_NO_DISPLAY) {
    eglTerminate(d.Handle);
    d.Handle = EGL_NO_DISPLAY;
  }
}

}  // namespace

// Known codes are shown by name and hex value; any other code still gets its hex value.
std::string EGLErrorText(int ACode) {
  static const struct {
    int Code;
    const char* Name;
  } names[] = {{EGL_SUCCESS, "EGL_SUCCESS"},
               {EGL_NOT_INITIALIZED, "EGL_NOT_INITIALIZED"},
               {EGL_BAD_ACCESS, "EGL_BAD_ACCESS"},
               {EGL_BAD_ALLOC, "EGL_BAD_ALLOC"},
               {EGL_BAD_ATTRIBUTE, "EGL_BAD_ATTRIBUTE"},
               {EGL_BAD_CONTEXT, "EGL_BAD_CONTEXT"},
               {EGL_BAD_CONFIG, "EGL_BAD_CONFIG"},
               {EGL_BAD_CURRENT_SURFACE, "EGL_BAD_CURRENT_SURFACE"},
               {EGL_BAD_DISPLAY, "EGL_BAD_DISPLAY"},
               {EGL_BAD_SURFACE, "EGL_BAD_SURFACE"},
               {EGL_BAD_MATCH, "EGL_BAD_MATCH"},
               {EGL_BAD_PARAMETER, "EGL_BAD_PARAMETER"},
               {EGL_BAD_NATIVE_PIXMAP, "EGL_BAD_NATIVE_PIXMAP"},
               {EGL_BAD_NATIVE_WINDOW, "EGL_BAD_NATIVE_WINDOW"},
               {EGL_CONTEXT_LOST, "EGL_CONTEXT_LOST"}};
  for (const auto& n : names)
    if (n.Code == ACode) return Format("%s (0x%x)", n.Name, ACode);
  return Format("EGL error 0x%x", ACode);
}

// A probe only: it opens the display if no context holds it and, being the sole user, terminates
// it again on release.
bool TEGLContext::DisplayAvailable() {
  try {
    AcquireDisplay();
    ReleaseDisplay();
    return true;
  } catch (const EEGLError&) {
    return false;
  }
}

TEGLContext::TEGLContext(const TGLContextRequest& ARequest) {
  EGLDisplay display = AcquireDisplay();
  try {
    // For ES the profile mask and forward-compatible flag are left out; only version and debug
    // attributes are sent.
    const bool es = ARequest.Profile == TGLProfile::ES;
    if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) RaiseEGL("eglBindAPI");
    // At most 11 slots are used: 4 for the version, 2 for the profile, 2 for forward
    // compatibility, 2 for debug and 1 for EGL_NONE.
    EGLint attributes[16];
    int n = 0;
    attributes[n++] = EGL_CONTEXT_MAJOR_VERSION;
    attributes[n++] = ARequest.MajorVersion;
    attributes[n++] = EGL_CONTEXT_MINOR_VERSION;
    attributes[n++] = ARequest.MinorVersion;
    if (!es) {
      attributes[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
      attributes[n++] = ARequest.Profile == TGLProfile::Core ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                                             : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT;
      if (ARequest.ForwardCompatible) {
        attributes[n++] = EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE;
        attributes[n++] = EGL_TRUE;
      }
    }
    if (ARequest.Debug) {
      attributes[n++] = EGL_CONTEXT_OPENGL_DEBUG;
      attributes[n++] = EGL_TRUE;
    }
    attributes[n] = EGL_NONE;
    // Created without a config, so the context has no surface format and is used surfaceless, as
    // MakeCurrent does.
    FContext = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (FContext == EGL_NO_CONTEXT) RaiseEGL("eglCreateContext");
  } catch (...) {
    ReleaseDisplay();
    throw;
  }
}

TEGLContext::~TEGLContext() {
  EGLDisplay display = Display().Handle;
  // Releasing first keeps the context from being destroyed while still bound to this thread.
  if (IsCurrent()) ReleaseCurrent();
  eglDestroyContext(display, FContext);
  ReleaseDisplay();
}

void TEGLContext::MakeCurrent() {
  if (!eglMakeCurrent(Display().Handle, EGL_NO_SURFACE, EGL_NO_SURFACE, FContext)) RaiseEGL("eglMakeCurrent");
}

bool TEGLContext::IsCurrent() const { return eglGetCurrentContext() == FContext; }

void TEGLContext::ReleaseCurrent() {
  // Uses whatever display is current on this thread; when nothing is current there is nothing to
  // release.
  EGLDisplay display = eglGetCurrentDisplay();
  if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace vantrel
