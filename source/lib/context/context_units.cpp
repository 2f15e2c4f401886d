#include "lib/context/context_units.h"

#include "lib/context/context_gles_windows.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibContextUnits() {
  // The OpenGL context class becomes the platform's default 3D context; at exit the
  // shared GL context is freed.
  TUnits::RegisterUnit("Vantrel.Context.GLES.Windows", &RegisterContextOpenGLWindows,
                       &UnregisterContextOpenGLWindows);
}

}  // namespace vantrel
