// Vantrel engine information: starts the engine, opens the shared OpenGL context and
// reports what it renders with. The demo scene takes this program's place.
#include <cstdio>

#include "lib/context/context_gles_windows.h"
#include "lib/engine/engine.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/sysutils.h"

int main() {
  using namespace vantrel;
  std::printf("Vantrel engine\n");
  try {
    StartEngine();
    if (TContextOpenGLWindowsClass::Instance().Valid()) {
      auto text = [](GLenum AName) {
        const GLubyte* s = glGetString(AName);
        return s ? reinterpret_cast<const char*>(s) : "?";
      };
      std::printf("OpenGL %s on %s (%s), GLSL %s\n", text(GL_VERSION), text(GL_RENDERER), text(GL_VENDOR),
                  text(GL_SHADING_LANGUAGE_VERSION));
    } else {
      std::printf("no OpenGL context available\n");
    }
    StopEngine();
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
    return 1;
  }
  return 0;
}
