// What the rendering context tests share: whether the shared GL context could be made,
// the lines logged while it was, and the fixture of the tests that draw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/context/context.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
class TMeshBufferObject;
enum class TMeshBufferComponent : uint8_t;
}  // namespace vantrel

namespace vantrel::testing {
extern std::vector<std::string> SharedContextStartupLog;
extern bool SharedContextReady;

// Tests on the shared GL context: skipped when there is none; MakeContext gives an
// offscreen context on a render-target texture, freed after the test.
class GLContextFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  }
  void TearDown() override {
    for (auto& [LContext, LTexture] : FOthers) {
      LContext->Free();
      LTexture->Free();
    }
    if (FContext) FContext->Free();
    if (FTexture) FTexture->Free();
  }
  TVantrelContext* MakeContext(int AWidth, int AHeight, bool ADepthStencil = true) {
    FTexture = NewTarget(AWidth, AHeight);
    FContext = dynamic_cast<TVantrelContext*>(
        TContextManager::CreateFromTexture(FTexture, TMultisample::None, ADepthStencil));
    return FContext;
  }
  // One more context on a texture of its own, asked for AMultisample; freed after the test.
  TVantrelContext* MakeOtherContext(int AWidth, int AHeight, TMultisample AMultisample = TMultisample::None) {
    TTexture* LTexture = NewTarget(AWidth, AHeight);
    TContext3D* LContext = TContextManager::CreateFromTexture(LTexture, AMultisample, true);
    FOthers.emplace_back(LContext, LTexture);
    return dynamic_cast<TVantrelContext*>(LContext);
  }
  TTexture* FTexture = nullptr;
  TVantrelContext* FContext = nullptr;

 private:
  static TTexture* NewTarget(int AWidth, int AHeight) {
    TTexture* LTexture = New<TTexture>();
    LTexture->SetStyle({TTextureStyle::RenderTarget});
    LTexture->SetSize(AWidth, AHeight);
    return LTexture;
  }
  std::vector<std::pair<TContext3D*, TTexture*>> FOthers;
};

// Registers a GLSL stage under AName, declaring AVariables for it.
inline TContextShader* RegisterGLSLShader(const std::string& AName, TContextShaderKind AKind, const std::string& ACode,
                                          std::vector<TContextShaderVariable> AVariables = {}) {
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(ACode),
                            std::move(AVariables))});
}

// A vertex stage that passes the position of attribute 0 through unchanged.
inline constexpr char SPassThroughVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
void main() { gl_Position = vec4(a_Position, 1.0); }
)";

// The bytes the driver holds for a component of a mesh's GPU copy.
std::vector<uint8_t> StoredComponent(TMeshBufferObject& AMesh, TMeshBufferComponent AIndex);

// Whether every pixel of ABitmap is AColor.
inline bool AllPixelsAre(const TBitmap& ABitmap, TAlphaColor AColor) {
  for (int Y = 0; Y < ABitmap.Height(); ++Y)
    for (int X = 0; X < ABitmap.Width(); ++X)
      if (ABitmap.GetPixel(X, Y) != AColor) return false;
  return true;
}

}  // namespace vantrel::testing
