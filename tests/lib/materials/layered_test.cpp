// The layered material: a sphere drawn once for the base pass and once per layer, in layer
// order, each layer screened over the ones before; freed layers are skipped.
#include "lib/materials/layered.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/context/context.h"
#include "lib/materials/material_scene.h"
#include "platform/fmx/material.h"

namespace vantrel {
namespace {

std::vector<TAlphaColor> Applied;

// A colour material that notes its colour whenever it is applied.
class TNotingColorMaterial : public TColorMaterial {
 protected:
  void DoApply(TContext3D* AContext) override {
    Applied.push_back(Color());
    TColorMaterial::DoApply(AContext);
  }
};

class TNotingColorSource : public TColorMaterialSource {
 protected:
  TMaterial* CreateMaterial() override { return New<TNotingColorMaterial>(); }
};

class LayeredTest : public testing::MaterialSceneTest {
 protected:
  TNotingColorSource* Layer(TAlphaColor AColor) {
    auto* S = New<TNotingColorSource>(FRoot.get());
    S->SetColor(AColor);
    return S;
  }
  int64_t DrawsOf(TVantrelMesh* AMesh, TObjectPtr<TBitmap>* APicture = nullptr, const std::string& APng = {}) {
    Applied.clear();
    TVantrelContext::ResetDrawCallDiagnostics();
    TObjectPtr<TBitmap> LPicture = Draw(AMesh, APng);
    if (APicture) *APicture = std::move(LPicture);
    return GlobalDrawCalls.load();
  }
};

TEST_F(LayeredTest, LayersDrawInOrderOverTheBasePass) {
  auto* S = New<TVantrelLayeredMaterialSource>(FRoot.get());
  S->AddLayer("red", Layer(0xFFC00000));
  S->AddLayer("green", Layer(0xFF00C000));
  S->AddLayer("blue", Layer(0xFF000040));
  TVantrelMesh* LSphere = MakeSphere(S);
  TObjectPtr<TBitmap> LPicture;
  EXPECT_EQ(DrawsOf(LSphere, &LPicture, "material_layered.png"), 4);
  EXPECT_EQ(Applied, (std::vector<TAlphaColor>{0xFFC00000, 0xFF00C000, 0xFF000040}));
  // Screened: each layer adds its colour and lets the rest of what is there show through.
  const TAlphaColor C = PixelAt(*LPicture, OnSphere(0, 0));
  EXPECT_NEAR(int((C >> 16) & 0xFF), 0xC0, 3);
  EXPECT_NEAR(int((C >> 8) & 0xFF), 0xC0, 3);
  EXPECT_NEAR(int(C & 0xFF), 0x40, 3);
  EXPECT_EQ(LPicture->GetPixel(1, 1), testing::SceneBackground);
  // The next draw finds the depth test and the blending as they were.
  EXPECT_TRUE(FContext->CurrentStateIs(TContextState::csZTestOn));
  EXPECT_EQ(FContext->CurrentLayeredMaterial(), nullptr);
}

TEST_F(LayeredTest, WithoutLayersOnlyTheBasePassDraws) {
  auto* S = New<TVantrelLayeredMaterialSource>(FRoot.get());
  TObjectPtr<TBitmap> LPicture;
  EXPECT_EQ(DrawsOf(MakeSphere(S), &LPicture), 1);
  // Depth and position only: transparent black where the sphere is.
  EXPECT_EQ(PixelAt(*LPicture, OnSphere(0, 0)), TAlphaColor(0));
}

TEST_F(LayeredTest, AFreedLayerIsSkipped) {
  auto* S = New<TVantrelLayeredMaterialSource>(FRoot.get());
  S->AddLayer("a", Layer(0xFF400000));
  TNotingColorSource* LGone = Layer(0xFF004000);
  S->AddLayer("b", LGone);
  S->AddLayer("c", Layer(0xFF000040));
  LGone->Free();
  EXPECT_EQ(S->Materials()->Items(1)->Material(), nullptr);
  EXPECT_EQ(DrawsOf(MakeSphere(S)), 3);
  EXPECT_EQ(Applied, (std::vector<TAlphaColor>{0xFF400000, 0xFF000040}));
}

TEST_F(LayeredTest, ItemsNamesAndShaders) {
  auto* S = New<TVantrelLayeredMaterialSource>(FRoot.get());
  TNotingColorSource* LRed = Layer(0xFFFF0000);
  TVantrelLayeredMaterialItem* A = S->AddLayer("first", LRed);
  auto* M = static_cast<TVantrelLayeredMaterial*>(S->Material());
  EXPECT_EQ(M->Source(), S);
  EXPECT_EQ(M->GetMaterialsCount(), 1);
  EXPECT_EQ(M->GetMaterialItem(0), A);
  EXPECT_EQ(M->GetMaterialItem(1), nullptr);
  EXPECT_EQ(M->GetMaterialItem(-1), nullptr);
  // A copy of an item names the same material; it does not copy it.
  TVantrelLayeredMaterialItem* B = S->AddLayer("", nullptr);
  B->Assign(A);
  EXPECT_EQ(B->DisplayName(), "first");
  EXPECT_EQ(B->Material(), LRed);
  // Each layered material has shaders of its own, named by its address in decimal.
  auto* T = New<TVantrelLayeredMaterialSource>(FRoot.get());
  const auto* N = static_cast<TVantrelLayeredMaterial*>(T->Material());
  EXPECT_EQ(M->VertexShader()->Name(), "Layered-" + std::to_string(int64_t(reinterpret_cast<intptr_t>(M))) + ".fvs");
  EXPECT_NE(M->VertexShader(), N->VertexShader());
  EXPECT_NE(M->PixelShader(), N->PixelShader());
}

}  // namespace
}  // namespace vantrel
