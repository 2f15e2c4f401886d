// Every material kind draws a lit sphere: the pictures (kept as PNG files in the test
// folder) show what each kind must, compared region against region. The light comes from
// the camera's side, above and to the left.
#include <gtest/gtest.h>

#include "lib/materials/blinn.h"
#include "lib/materials/bump_map.h"
#include "lib/materials/lambert.h"
#include "lib/materials/material_scene.h"
#include "lib/materials/normal_map.h"
#include "lib/materials/pbr.h"
#include "lib/materials/phong.h"
#include "lib/materials/pom.h"
#include "lib/materials/vertex_color.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

class KindsRenderTest : public testing::MaterialSceneTest {
 protected:
  // A grey surface without a picture, so that light and highlight stay below white.
  template <class T>
  T* GreySource() {
    auto* LSource = New<T>(FRoot.get());
    LSource->SetUseTexture0(false);
    LSource->SetColor(0xFF808080);
    LSource->SetAmbient(0xFF202020);
    return LSource;
  }
};

TEST_F(KindsRenderTest, LambertFallsOffAwayFromTheLightWithoutAHighlight) {
  TObjectPtr<TBitmap> LPicture = Draw(MakeSphere(GreySource<TVantrelLambertMaterialSource>()), "material_lambert.png");
  const float LLit = LumaAt(*LPicture, -0.4f, -0.4f);
  const float LMid = LumaAt(*LPicture, 0.2f, 0.2f);
  const float LAway = LumaAt(*LPicture, 0.6f, 0.6f);
  EXPECT_GT(LLit, LMid + 10);
  EXPECT_GT(LMid, LAway + 10);
  // Diffuse light alone never goes past the grey's lit value.
  EXPECT_LT(MaxLuma(*LPicture), 0.125f * 255 + 0.5f * 255 + 8);
  EXPECT_EQ(LPicture->GetPixel(1, 1), testing::SceneBackground);
}

TEST_F(KindsRenderTest, PhongAndBlinnAddAHighlightWhereLambertHasNone) {
  TObjectPtr<TBitmap> LLambert = Draw(MakeSphere(GreySource<TVantrelLambertMaterialSource>()));
  TObjectPtr<TBitmap> LPhong = Draw(MakeSphere(GreySource<TVantrelPhongMaterialSource>()), "material_phong.png");
  TObjectPtr<TBitmap> LBlinn = Draw(MakeSphere(GreySource<TVantrelBlinnMaterialSource>()), "material_blinn.png");
  // The mirror point of the light for a viewer on +Z.
  const float LHighlightX = -0.2f, LHighlightY = -0.2f;
  for (const TBitmap* LShiny : {LPhong.get(), LBlinn.get()}) {
    EXPECT_GT(LumaAt(*LShiny, LHighlightX, LHighlightY), LumaAt(*LLambert, LHighlightX, LHighlightY) + 40);
    // Away from the highlight the diffuse falloff is the same as Lambert's.
    EXPECT_NEAR(LumaAt(*LShiny, 0.6f, 0.6f), LumaAt(*LLambert, 0.6f, 0.6f), 12);
  }
}

// Lambert, Phong and Blinn sample their base colour from Texture0: without a picture the
// slot reads a white texel, so the material shows its own colours (not black, and not a
// picture some earlier draw left on the texture unit).
TEST_F(KindsRenderTest, ATextureSlotWithoutAPictureShowsTheMaterialsColours) {
  auto Make = [&](auto* ASource) {
    ASource->SetColor(0xFFE06020);
    ASource->SetAmbient(0xFF202020);
    EXPECT_TRUE(ASource->UseTexture0());
    return ASource;
  };
  // A blue picture drawn first leaves its texture on the units.
  auto* LBlue = New<TVantrelLambertMaterialSource>(FRoot.get());
  LBlue->SetTexture(testing::MakePicture(8, 8, [](int, int) { return TAlphaColor(0xFF0000FF); }).get());
  Draw(MakeSphere(LBlue));
  const std::pair<TMaterialSource*, const char*> LCases[] = {
      {Make(New<TVantrelLambertMaterialSource>(FRoot.get())), "material_lambert_no_picture.png"},
      {Make(New<TVantrelPhongMaterialSource>(FRoot.get())), nullptr},
      {Make(New<TVantrelBlinnMaterialSource>(FRoot.get())), nullptr},
  };
  for (const auto& [LSource, LPng] : LCases) {
    SCOPED_TRACE(LSource->ClassName());
    TObjectPtr<TBitmap> LPicture = Draw(MakeSphere(LSource), LPng ? LPng : "");
    const TAlphaColor LLit = PixelAt(*LPicture, OnSphere(0.3f, 0.3f));
    const int R = (LLit >> 16) & 0xFF, G = (LLit >> 8) & 0xFF, B = LLit & 0xFF;
    EXPECT_GT(R, 100);
    EXPECT_GT(R, G + 30);
    EXPECT_GT(G, B + 20);
    EXPECT_GT(LumaAt(*LPicture, -0.4f, -0.4f), LumaAt(*LPicture, 0.6f, 0.6f) + 10) << "still lit";
  }
}

// Normal maps as files hold them: red, green and blue are the normal's x, y and z.
TObjectPtr<TBitmap> FlatNormals() {
  return testing::MakePicture(64, 64, [](int, int) { return TAlphaColor(0xFF8080FF); });
}
// Vertical stripes tilted left and right in turn.
TObjectPtr<TBitmap> StripedNormals() {
  return testing::MakePicture(64, 64, [](int AX, int) { return TAlphaColor((AX / 4) % 2 ? 0xFFE080B0 : 0xFF2080B0); });
}
TObjectPtr<TBitmap> White() {
  return testing::MakePicture(8, 8, [](int, int) { return TAlphaColor(0xFFFFFFFF); });
}

// Pictures reach the GPU with the colours they show, whatever transfer order their pool
// entry declares: a normal map file's blue stays the normal's z. The picture goes through
// the PNG codec, as pictures of texture assets do.
TEST_F(KindsRenderTest, PicturesFromFilesKeepTheirChannelsOnTheGPU) {
  ::vantrel::testing::TempDir LDir;
  const std::string LFile = (LDir / "texel.png").string();
  testing::MakePicture(4, 4, [](int, int) { return TAlphaColor(0xFF204080); })->SaveToFile(LFile);
  TObjectPtr<TBitmap> LLoaded(New<TBitmap>());
  LLoaded->LoadFromFile(LFile);
  auto* S = New<TVantrelPOMMaterialSource>(FRoot.get());
  S->SetTexture(LLoaded.get());
  S->SetNormalMap(LLoaded.get());
  S->SetDisplacementMap(LLoaded.get());
  S->SetParallaxOcclusionMap(LLoaded.get());
  const std::pair<const char*, TBitmap*> LEntries[] = {{"Texture0", S->Texture()},
                                                        {"NormalMapTexture", S->NormalMap()},
                                                        {"DisplacementMapTexture", S->DisplacementMap()},
                                                        {"POMTexture", S->ParallaxOcclusionMap()}};
  for (const auto& [LName, LEntry] : LEntries) {
    SCOPED_TRACE(LName);
    auto* LPicture = dynamic_cast<TTextureBitmap*>(LEntry);
    ASSERT_NE(LPicture, nullptr);
    TTexture* LTexture = LPicture->Texture();
    ASSERT_NE(LTexture, nullptr);
    ASSERT_NE(LTexture->Handle(), 0u);
    std::vector<uint8_t> LTexels(4 * 4 * 4);
    glBindTexture(GL_TEXTURE_2D, GLuint(LTexture->Handle()));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, LTexels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(std::vector<uint8_t>(LTexels.begin(), LTexels.begin() + 4), (std::vector<uint8_t>{0x20, 0x40, 0x80, 0xFF}));
  }
  // The picture the entry keeps is still the file's, so that it is stored as it came.
  EXPECT_EQ(S->NormalMap()->GetPixel(1, 1), TAlphaColor(0xFF204080));
}

TEST_F(KindsRenderTest, VertexColorsShowOnTheLitSphere) {
  // Red on the upper half, blue on the lower half.
  TMeshDef* LDef = testing::NewSphereDef(48, 32, [](const TPoint3D& P) {
    return P.Y < 0 ? TAlphaColorF(1, 0, 0, 1) : TAlphaColorF(0, 0, 1, 1);
  });
  auto* LSource = New<TVantrelVertexColorMaterialSource>(FRoot.get());
  TObjectPtr<TBitmap> LPicture = Draw(MakeSphere(LSource, LDef), "material_vertex_color.png");
  const TAlphaColor LTop = PixelAt(*LPicture, OnSphere(-0.2f, -0.5f));
  const TAlphaColor LBottom = PixelAt(*LPicture, OnSphere(-0.2f, 0.5f));
  EXPECT_GT((LTop >> 16) & 0xFF, (LTop & 0xFF) + 60);
  EXPECT_GT(LBottom & 0xFF, ((LBottom >> 16) & 0xFF) + 60);
  // Lit: the upper left is brighter than the lower right of the same colour.
  EXPECT_GT(testing::Luma(LTop), testing::Luma(PixelAt(*LPicture, OnSphere(0.6f, -0.4f))));
}

TEST_F(KindsRenderTest, NormalAndBumpMapsShowTheirDetail) {
  for (const bool LBump : {false, true}) {
    SCOPED_TRACE(LBump ? "bump map" : "normal map");
    auto Make = [&](TBitmap* ANormals) {
      TVantrelNormalMapMaterialSource* LSource = LBump ? New<TVantrelBumpMapMaterialSource>(FRoot.get())
                                                       : New<TVantrelNormalMapMaterialSource>(FRoot.get());
      LSource->UpdateDefaultBitmaps();
      LSource->SetTexture(White().get());
      LSource->SetNormalMap(ANormals);
      LSource->SetDisplacementValue(3, 0);
      return LSource;
    };
    TObjectPtr<TBitmap> LFlat = Draw(MakeSphere(Make(FlatNormals().get())));
    TObjectPtr<TBitmap> LStriped =
        Draw(MakeSphere(Make(StripedNormals().get())), LBump ? "material_bump_map.png" : "material_normal_map.png");
    EXPECT_GT(RowDetail(*LStriped, -0.6f, 0.3f, -0.1f), 2 * RowDetail(*LFlat, -0.6f, 0.3f, -0.1f) + 40);
  }
}

TEST_F(KindsRenderTest, TheBumpMapsSpecularMapControlsTheHighlight) {
  auto Make = [&](TAlphaColor ASpecular) {
    auto* LSource = New<TVantrelBumpMapMaterialSource>(FRoot.get());
    LSource->UpdateDefaultBitmaps();
    LSource->SetTexture(testing::MakePicture(8, 8, [](int, int) { return TAlphaColor(0xFF606060); }).get());
    LSource->SetNormalMap(FlatNormals().get());
    LSource->SetSpecularMap(testing::MakePicture(8, 8, [=](int, int) { return ASpecular; }).get());
    LSource->SetDisplacementValue(3, 0);
    return LSource;
  };
  TObjectPtr<TBitmap> LShiny = Draw(MakeSphere(Make(0xFFFFFFFF)));
  TObjectPtr<TBitmap> LDull = Draw(MakeSphere(Make(0xFF000000)));
  EXPECT_GT(MaxLuma(*LShiny), MaxLuma(*LDull) + 30);
}

TEST_F(KindsRenderTest, ParallaxOcclusionShiftsTheTexture) {
  auto Make = [&](bool AParallax) {
    auto* LSource = New<TVantrelPOMMaterialSource>(FRoot.get());
    LSource->SetTexture(
        testing::MakePicture(64, 64, [](int AX, int) { return TAlphaColor((AX / 4) % 2 ? 0xFFFFFFFF : 0xFF404040); })
            .get());
    LSource->SetNormalMap(FlatNormals().get());
    // Deep everywhere but along the stripes' middle.
    LSource->SetParallaxOcclusionMap(
        testing::MakePicture(64, 64, [](int, int AY) { return TAlphaColor(AY < 32 ? 0xFF000000 : 0xFF808080); }).get());
    LSource->SetParallaxDiscardEdges(false);
    LSource->SetUseParallaxOcclusion(AParallax);
    LSource->SetNormalIntensity(1);
    LSource->SetDisplacementValue(3, 0);
    return LSource;
  };
  TObjectPtr<TBitmap> LFlat = Draw(MakeSphere(Make(false)), "material_pom_off.png");
  TObjectPtr<TBitmap> LShifted = Draw(MakeSphere(Make(true)), "material_pom.png");
  int LDiffering = 0, LCovered = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      if (LFlat->GetPixel(X, Y) == testing::SceneBackground) continue;
      ++LCovered;
      if (std::abs(testing::Luma(LFlat->GetPixel(X, Y)) - testing::Luma(LShifted->GetPixel(X, Y))) > 40) ++LDiffering;
    }
  EXPECT_GT(LCovered, 1000);
  EXPECT_GT(LDiffering, LCovered / 10);
}

TEST_F(KindsRenderTest, PhysicallyBasedMetalAgainstDielectric) {
  auto Make = [&](float AMetallic) {
    auto* LSource = New<TVantrelPBRMaterialSource>(FRoot.get());
    LSource->SetUsePBRAlbedoTexture(false);
    LSource->SetUsePBRMetallicTexture(false);
    LSource->SetUsePBRRoughnessTexture(false);
    LSource->SetUsePBRAOTexture(false);
    LSource->SetUseParallaxOcclusion(false);
    LSource->SetNormalMap(FlatNormals().get());
    LSource->SetColor(0xFFE08020);
    LSource->SetMetallicBias(AMetallic);
    LSource->SetRoughnessBias(0.3f);
    LSource->SetDisplacementValue(3, 0);
    return LSource;
  };
  TObjectPtr<TBitmap> LDielectric = Draw(MakeSphere(Make(0)), "material_pbr_dielectric.png");
  TObjectPtr<TBitmap> LMetal = Draw(MakeSphere(Make(1)), "material_pbr_metal.png");
  // Metal reflects its surroundings in its own colour: far brighter than the dielectric,
  // which shows its albedo by diffuse light alone; both keep the albedo's hue.
  for (const auto& [X, Y] : {std::pair{-0.3f, -0.3f}, std::pair{0.0f, 0.0f}, std::pair{0.3f, 0.3f}}) {
    EXPECT_GT(LumaAt(*LMetal, X, Y), LumaAt(*LDielectric, X, Y) + 50);
    for (const TBitmap* LPicture : {LMetal.get(), LDielectric.get()}) {
      const TAlphaColor C = PixelAt(*LPicture, OnSphere(X, Y));
      EXPECT_GT((C >> 16) & 0xFF, (C >> 8) & 0xFF);
      EXPECT_GT((C >> 8) & 0xFF, C & 0xFF);
    }
  }
}

}  // namespace
}  // namespace vantrel
