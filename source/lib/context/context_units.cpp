#include "lib/context/context_units.h"

#include "lib/context/buffers_opengl.h"
#include "lib/context/context_gles_windows.h"
#include "lib/context/memory.h"
#include "lib/context/mesh_buffers.h"
#include "lib/context/shader_opengl.h"
#include "lib/context/texturing_opengl.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibContextUnits() {
  // The OpenGL texture classes and format helpers stand in for the abstract ones.
  TUnits::RegisterUnit("Vantrel.Context.Texturing.OpenGL", &InitializeTexturingOpenGL, &FinalizeTexturingOpenGL);
  // So do the OpenGL buffer, frame buffer and texture map classes, and the program class.
  TUnits::RegisterUnit("Vantrel.Context.Buffers.OpenGL", &InitializeBuffersOpenGL, &FinalizeBuffersOpenGL);
  TUnits::RegisterUnit("Vantrel.Context.Shader.OpenGL", &InitializeShaderOpenGL, &FinalizeShaderOpenGL);
  // The OpenGL context class becomes the platform's default 3D context; at exit the
  // shared GL context is freed.
  TUnits::RegisterUnit("Vantrel.Context.GLES.Windows", &RegisterContextOpenGLWindows,
                       &UnregisterContextOpenGLWindows);
  // Mesh definitions make their GPU buffer sets through the engine's mesh buffer object.
  TUnits::RegisterUnit("Vantrel.Context.Buffers", &InitializeMeshBuffers, &FinalizeMeshBuffers);
  TUnits::RegisterUnit("Vantrel.Context.Memory.OpenGL", &InitializeContextMemory, &FinalizeContextMemory);
}

}  // namespace vantrel
