// What the tests of the material pair share: a root that owns the components of a test,
// a render pass stand-in, and the defines of a material's two builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"
#include "lib/materials/material_pass.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/texture.h"

namespace vantrel::testing {

// A render pass as the material sees one: its kind, switch, texture, matrix and input.
class TFakePass : public TComponent, public IVantrelMaterialPass {
 public:
  TVantrelMaterialPassKind Kind = TVantrelMaterialPassKind::Other;
  bool IsEnabled = true;
  TTexture* Output = nullptr;
  TMatrix3D Matrix = TMatrix3D::Identity;
  TComponent* Input = nullptr;
  // The bias flags the material asked matrices with.
  std::vector<bool> BiasAsked;

  TVantrelMaterialPassKind MaterialPassKind() const override { return Kind; }
  bool PassEnabled() const override { return IsEnabled; }
  TTexture* GetOutputTexture() override { return Output; }
  TMatrix3D GetTextureMatrix(TContext3D*, bool AUseBias) override {
    BiasAsked.push_back(AUseBias);
    return Matrix;
  }
  TComponent* GetInputPass() const override { return Input; }
};

// Components made in a test are owned by one root, freed after the test.
class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override { FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr))); }
  void TearDown() override { FRoot.reset(); }
  template <class T = TVantrelDefaultMaterialSource>
  T* MakeSource() {
    return New<T>(FRoot.get());
  }
  TObjectPtr<TComponent> FRoot;
};

// The names of a source's bitmap pool entries in order.
inline std::vector<std::string> EntryNames(const TVantrelDefaultMaterialSource& ASource) {
  std::vector<std::string> LNames;
  if (TVantrelBitmapPool* P = ASource.Bitmaps())
    for (int I = 0; I < P->Count(); ++I) LNames.push_back(P->Items(I)->DisplayName());
  return LNames;
}

// The names of a material's texture pool entries in order.
inline std::vector<std::string> TextureNames(const TVantrelDefaultMaterial& AMaterial) {
  std::vector<std::string> LNames;
  if (TVantrelTexturePool* P = AMaterial.Textures())
    for (int I = 0; I < P->Count(); ++I) LNames.push_back(P->Items(I)->DisplayName());
  return LNames;
}

// Whether ADefine is set in the vertex (AVertex) or fragment builder of AMaterial.
inline bool VS(const TVantrelDefaultMaterial& AMaterial, const char* ADefine) {
  return AMaterial.VertexShaderNode()->Defined(ADefine);
}
inline bool FS(const TVantrelDefaultMaterial& AMaterial, const char* ADefine) {
  return AMaterial.FragmentShaderNode()->Defined(ADefine);
}

// The text of the last built stage source.
inline std::string StageText(const TContextShaderSource& ASource) { return {ASource.Code.begin(), ASource.Code.end()}; }

}  // namespace vantrel::testing
