// What the rendering context benchmarks share: the engine's context class registered and the
// shared GL context made once per process.
#pragma once

#include "lib/context/buffers_opengl.h"
#include "lib/context/context_gles_windows.h"
#include "lib/context/memory.h"
#include "lib/context/mesh_buffers.h"
#include "lib/context/shader_opengl.h"
#include "lib/context/texturing_opengl.h"
#include "platform/rtl/log.h"

namespace vantrel {

// False on machines without a usable GL context.
inline bool GLBenchReady() {
  static const bool LReady = [] {
    TLogCapture LQuiet;
    // The context units in start-up order (as the engine's start-up runs them).
    InitializeTexturingOpenGL();
    InitializeBuffersOpenGL();
    InitializeShaderOpenGL();
    RegisterContextOpenGLWindows();
    InitializeMeshBuffers();
    InitializeContextMemory();
    try {
      return TContextOpenGLWindowsClass::Instance().Valid();
    } catch (const Exception&) {
      return false;
    }
  }();
  return LReady;
}

}  // namespace vantrel
