// Every material kind draws a lit sphere: the pictures (kept as PNG files in the test
// folder) show what each kind must, compared region against region. The light comes from
// the camera's side, above and to the left.
#include <gtest/gtest.h>

#include "lib/materials/blinn.h"
#include "lib/materials/lambert.h"
#include "lib/materials/material_scene.h"
#include "lib/materials/phong.h"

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

}  // namespace
}  // namespace vantrel
