// Compiling single stages on the shared GL context.
#include <gtest/gtest.h>

#include "lib/context/context_gles_test_support.h"
#include "lib/context/context_gles_windows.h"
#include "platform/fmx/shader.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using GLCompileShaderTest = testing::GLContextFixture;

TEST_F(GLCompileShaderTest, StagesCompileAndFailuresRaiseWithTheStage) {
  const TContextOpenGLWindowsClass& LClass = TContextOpenGLWindowsClass::Instance();
  constexpr char LVertex[] = "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n";
  constexpr char LPixel[] = "#version 430\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  EXPECT_EQ(LClass.CompileShader(GL_VERTEX_SHADER, TContextShaderSource::CodeFromText(LVertex)), LVertex);
  // A fragment stage gets its precision line, after the #version line that must come first.
  EXPECT_EQ(LClass.CompileShader(GL_FRAGMENT_SHADER, TContextShaderSource::CodeFromText(LPixel)),
            "#version 430\nprecision highp   float;\rout vec4 o;\nvoid main() { o = vec4(1.0); }\n");

  const struct {
    GLenum Type;
    const char* Message;
  } LCases[] = {{GL_VERTEX_SHADER, "Vertex-Schattierer für 'TContextOpenGLWindows' kann nicht erstellt werden."},
                {GL_FRAGMENT_SHADER, "Pixel-Schattierer für 'TContextOpenGLWindows' kann nicht erstellt werden."},
                {GL_GEOMETRY_SHADER, "Pixel-Schattierer für 'TContextOpenGLWindows' kann nicht erstellt werden."}};
  for (const auto& L : LCases) {
    TLogCapture LLog;
    try {
      LClass.CompileShader(L.Type, TContextShaderSource::CodeFromText("#version 430\nvoid main() { oops; }\n"));
      ADD_FAILURE() << "nothing raised for " << L.Type;
    } catch (const EContext3DException& E) {
      EXPECT_EQ(E.Message(), L.Message);
    }
    // The driver's report is logged.
    EXPECT_TRUE(LLog.Contains("oops")) << L.Type;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// What the family's class operations report: only the registered class can say whether it
// renders; the base class names the missing method.
TEST(GLContextClassOperations, WhatTheClassesReport) {
  EXPECT_EQ(testing::RaisedMessage([] { TCustomContextWindowsClass::Instance().Valid(); }),
            "Missing method: TCustomContextWindows.Valid()");
  EXPECT_EQ(TVantrelContext::GetShaderArch(), TContextShaderArch::GLSL);
  const TVantrelContextClass* LClass = TVantrelContext::PlatformClass();
  ASSERT_NE(LClass, nullptr);
  EXPECT_EQ(LClass->TextureUnitCount(), 8);
  if (!testing::SharedContextReady) return;
  GLint LUnits = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &LUnits);
  EXPECT_EQ(LClass->PlatformTextureUnitCount(), LUnits);
  const std::string LExtensions = TVantrelContext::GetExtensionString() + " ";
  EXPECT_EQ(TVantrelContext::TextureCompressionAllowed(),
            LExtensions.find("GL_ARB_texture_compression ") != std::string::npos);
}

}  // namespace
}  // namespace vantrel
