// What the material tests share beyond the rendering context's test fixture: stage
// builders, and compiling and linking generated stage texts straight on the GL context with
// the driver's report on failure.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "lib/context/context_gles_test_support.h"
#include "lib/context/shader.h"
#include "lib/materials/default_glsl.h"
#include "platform/gl/gl_api.h"

namespace vantrel::testing {

// A stage builder of class T for no material.
template <class T>
TObjectPtr<T> MakeBuilder(std::initializer_list<const char*> ADefines = {}) {
  TObjectPtr<T> LBuilder(New<T>(nullptr));
  for (const char* LDefine : ADefines) LBuilder->AddDefine(LDefine);
  return LBuilder;
}

namespace detail {

// The driver's log and, after each line naming a source line ("0:LINE(COL)"), that line.
inline std::string Report(const std::string& ALog, const std::string& ASource) {
  std::vector<std::string> LLines;
  std::istringstream LSource(ASource);
  for (std::string L; std::getline(LSource, L);) LLines.push_back(L);
  std::string LReport;
  std::istringstream LLog(ALog);
  for (std::string L; std::getline(LLog, L);) {
    LReport += L + "\n";
    int LLine = 0;
    if (std::sscanf(L.c_str(), "0:%d(", &LLine) == 1 && LLine >= 1 && LLine <= int(LLines.size()))
      LReport += "    > " + LLines[size_t(LLine - 1)] + "\n";
  }
  return LReport;
}

inline GLuint CompileStage(GLenum AType, const std::string& ASource, std::string& AError) {
  const GLuint LShader = glCreateShader(AType);
  const GLchar* LText = ASource.c_str();
  glShaderSource(LShader, 1, &LText, nullptr);
  glCompileShader(LShader);
  GLint LStatus = GL_FALSE;
  glGetShaderiv(LShader, GL_COMPILE_STATUS, &LStatus);
  if (LStatus == GL_TRUE) return LShader;
  std::string LLog(4096, '\0');
  glGetShaderInfoLog(LShader, GLsizei(LLog.size()), nullptr, LLog.data());
  LLog.resize(LLog.find('\0'));
  AError += (AType == GL_VERTEX_SHADER ? "vertex stage:\n" : "fragment stage:\n") + Report(LLog, ASource);
  glDeleteShader(LShader);
  return 0;
}

}  // namespace detail

// Declares a sampler uniform "_<AName>" in the builder's texture section, as a material does.
inline void AddSampler(TVantrelNodeBuilder& ABuilder, const char* AName,
                       TVantrelTextureKind AKind = TVantrelTextureKind::Texture2D) {
  auto* LNode = ABuilder.Globals()->Uniforms()->Textures()->AddNew<TVantrelGLSLTextureUniformNode>();
  LNode->SetId(AName);
  LNode->SetTextureKind(AKind);
}

// The two texts linked with the engine's attribute locations; 0 when a stage does not
// compile or the program does not link, with the driver's report (and the source lines it
// names) in AError.
inline unsigned LinkProgram(const std::string& AVertex, const std::string& AFragment, std::string& AError) {
  const GLuint LVertex = detail::CompileStage(GL_VERTEX_SHADER, AVertex, AError);
  const GLuint LFragment = detail::CompileStage(GL_FRAGMENT_SHADER, AFragment, AError);
  GLuint LProgram = 0;
  if (LVertex && LFragment) {
    LProgram = glCreateProgram();
    glAttachShader(LProgram, LVertex);
    glAttachShader(LProgram, LFragment);
    for (GLuint I = 0; I < std::size(ShaderAttributeNames); ++I) glBindAttribLocation(LProgram, I, ShaderAttributeNames[I]);
    glLinkProgram(LProgram);
    GLint LStatus = GL_FALSE;
    glGetProgramiv(LProgram, GL_LINK_STATUS, &LStatus);
    if (LStatus != GL_TRUE) {
      std::string LLog(4096, '\0');
      glGetProgramInfoLog(LProgram, GLsizei(LLog.size()), nullptr, LLog.data());
      AError += "link: " + LLog.substr(0, LLog.find('\0'));
      glDeleteProgram(LProgram);
      LProgram = 0;
    }
  }
  if (LVertex) glDeleteShader(LVertex);
  if (LFragment) glDeleteShader(LFragment);
  return LProgram;
}

inline void DeleteProgram(unsigned AProgram) {
  if (AProgram) glDeleteProgram(AProgram);
}

// The text of the builder's function section.
inline std::string FunctionsText(const TVantrelNodeBuilder& ABuilder) { return ABuilder.Globals()->Functions()->ToString(); }

// A float colour target of AWidth x AHeight bound as the frame buffer with a vertex array
// and the viewport set, for drawing with raw GL; Read gives its pixels (rows from the
// bottom). The previous frame buffer binding is not kept: the default one is bound after.
class TFloatTarget {
 public:
  TFloatTarget(int AWidth, int AHeight) : FWidth(AWidth), FHeight(AHeight) {
    glGenTextures(1, &FTexture);
    glBindTexture(GL_TEXTURE_2D, FTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, AWidth, AHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
    glGenFramebuffers(1, &FFrameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, FFrameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FTexture, 0);
    glGenVertexArrays(1, &FArray);
    glBindVertexArray(FArray);
    glViewport(0, 0, AWidth, AHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
  }
  ~TFloatTarget() {
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteVertexArrays(1, &FArray);
    glDeleteFramebuffers(1, &FFrameBuffer);
    glDeleteTextures(1, &FTexture);
  }
  TFloatTarget(const TFloatTarget&) = delete;
  TFloatTarget& operator=(const TFloatTarget&) = delete;
  std::vector<std::array<float, 4>> Read() const {
    std::vector<std::array<float, 4>> LPixels(size_t(FWidth * FHeight));
    glReadPixels(0, 0, FWidth, FHeight, GL_RGBA, GL_FLOAT, LPixels.data());
    return LPixels;
  }

 private:
  int FWidth, FHeight;
  GLuint FTexture = 0, FFrameBuffer = 0, FArray = 0;
};

// Draws a triangle over a small target with AProgram: every sampler on a texture unit of
// its own that holds a texture of its kind, the block "ShaderData" filled with ASize bytes
// from AData. Software drivers make a program's machine code only when it first draws (a
// link only checks the text), so this is where a program is compiled in full. Empty when
// the draw raised no GL error, else the error.
inline std::string DrawOnce(unsigned AProgram, const void* AData, size_t ASize) {
  TFloatTarget LTarget(4, 4);
  GLuint LTextures[2] = {0, 0}, LBuffers[2] = {0, 0};
  glGenTextures(2, LTextures);
  const uint8_t LTexel[4] = {200, 180, 160, 255};
  glBindTexture(GL_TEXTURE_2D, LTextures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, LTexel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_CUBE_MAP, LTextures[1]);
  for (GLenum F = 0; F < 6; ++F)
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + F, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, LTexel);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glUseProgram(AProgram);
  GLint LUniforms = 0;
  glGetProgramiv(AProgram, GL_ACTIVE_UNIFORMS, &LUniforms);
  GLint LUnit = 0;
  for (GLint I = 0; I < LUniforms; ++I) {
    char LName[256] = {};
    GLint LSize = 0;
    GLenum LType = 0;
    glGetActiveUniform(AProgram, GLuint(I), GLsizei(sizeof(LName)), nullptr, &LSize, &LType, LName);
    const GLenum LBindPoint = LType == GL_SAMPLER_2D ? GL_TEXTURE_2D : LType == GL_SAMPLER_CUBE ? GL_TEXTURE_CUBE_MAP : 0;
    if (!LBindPoint) continue;
    std::vector<GLint> LUnits;
    for (GLint E = 0; E < LSize; ++E, ++LUnit) {
      LUnits.push_back(LUnit);
      glActiveTexture(GLenum(GL_TEXTURE0 + LUnit));
      glBindTexture(LBindPoint, LTextures[LBindPoint == GL_TEXTURE_2D ? 0 : 1]);
    }
    glUniform1iv(glGetUniformLocation(AProgram, LName), LSize, LUnits.data());
  }
  glGenBuffers(2, LBuffers);
  glBindBuffer(GL_UNIFORM_BUFFER, LBuffers[0]);
  glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(ASize), AData, GL_STATIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, LBuffers[0]);
  const float LCorners[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  glBindBuffer(GL_ARRAY_BUFFER, LBuffers[1]);
  glBufferData(GL_ARRAY_BUFFER, sizeof(LCorners), LCorners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  while (glGetError() != GL_NO_ERROR) {
  }
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glFinish();
  const GLenum LError = glGetError();
  glDisableVertexAttribArray(0);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
  for (GLint U = LUnit - 1; U >= 0; --U) {
    glActiveTexture(GLenum(GL_TEXTURE0 + U));
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glDeleteBuffers(2, LBuffers);
  glDeleteTextures(2, LTextures);
  return LError == GL_NO_ERROR ? std::string() : "draw: GL error " + std::to_string(LError);
}

}  // namespace vantrel::testing
