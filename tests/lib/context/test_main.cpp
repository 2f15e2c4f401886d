// The rendering context tests share the one GL context of the process: the context class
// is registered once here, and the shared context is created (its start-up lines kept for
// the tests) before the tests run and freed after them.
#include <gtest/gtest.h>

#include "lib/context/buffers_opengl.h"
#include "lib/context/context_gles_windows.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/memory.h"
#include "lib/context/mesh_buffers.h"
#include "lib/context/shader_opengl.h"
#include "lib/context/texturing_opengl.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/log.h"

namespace vantrel::testing {
std::vector<std::string> SharedContextStartupLog;
bool SharedContextReady = false;
}  // namespace vantrel::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  {
    TLogCapture LCapture;
    InitializeTexturingOpenGL();
    InitializeBuffersOpenGL();
    InitializeShaderOpenGL();
    RegisterContextOpenGLWindows();
    InitializeMeshBuffers();
    InitializeContextMemory();
    if (TEGLContext::DisplayAvailable()) {
      try {
        vantrel::testing::SharedContextReady = TContextOpenGLWindowsClass::Instance().Valid();
      } catch (const Exception&) {
        vantrel::testing::SharedContextReady = false;
      }
    }
    vantrel::testing::SharedContextStartupLog = LCapture.Lines();
  }
  const int LResult = RUN_ALL_TESTS();
  FinalizeContextMemory();
  FinalizeMeshBuffers();
  UnregisterContextOpenGLWindows();
  FinalizeShaderOpenGL();
  FinalizeBuffersOpenGL();
  FinalizeTexturingOpenGL();
  return LResult;
}
