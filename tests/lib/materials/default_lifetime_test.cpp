// Materials that go while meshes still use them: the meshes stay drawable, and nothing of
// the freed material (its program, its block, its textures) is used again.
#include <gtest/gtest.h>

#include "lib/context/context.h"
#include "lib/materials/lambert.h"
#include "lib/materials/material_scene.h"

namespace vantrel {
namespace {

class MaterialLifetimeTest : public testing::MaterialSceneTest {
 protected:
  TVantrelLambertMaterialSource* Coloured(TAlphaColor AColor) {
    auto* S = New<TVantrelLambertMaterialSource>(FRoot.get());
    S->SetUseTexture0(false);
    S->SetColor(AColor);
    return S;
  }
};

TEST_F(MaterialLifetimeTest, AMeshWhoseSourceWasFreedStillDraws) {
  TVantrelLambertMaterialSource* S = Coloured(0xFFFF0000);
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(4, 4));
  S->SetUseTexture0(true);
  S->SetTexture(LPicture.get());
  TVantrelMesh* LSphere = MakeSphere(S);
  (void)Draw(LSphere);
  const int LPrograms = TVantrelContext::ProgramCount();
  S->Free();
  EXPECT_EQ(LSphere->MaterialSource(), nullptr);
  // The freed material's program went with it.
  EXPECT_EQ(TVantrelContext::ProgramCount(), LPrograms - 1);
  EXPECT_NO_THROW((void)Draw(LSphere));
  // And a new material takes over.
  LSphere->SetMaterialSource(Coloured(0xFF0000FF));
  const TAlphaColor C = PixelAt(*Draw(LSphere), OnSphere(-0.3f, -0.3f));
  EXPECT_GT(C & 0xFF, (C >> 16) & 0xFF);
}

TEST_F(MaterialLifetimeTest, MaterialsMadeAndFreedInTurnEachDrawTheirOwnColour) {
  TVantrelMesh* LSphere = MakeSphere(nullptr);
  const TAlphaColor LColors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000};
  for (TAlphaColor LColor : LColors) {
    // A new material may take the freed one's address, and with it its shaders' names.
    TVantrelLambertMaterialSource* S = Coloured(LColor);
    if (LColor == 0xFF00FF00) S->SetUseSpecular(true);
    LSphere->SetMaterialSource(S);
    const TAlphaColor C = PixelAt(*Draw(LSphere), OnSphere(-0.3f, -0.3f));
    const int LShown[3] = {int((C >> 16) & 0xFF), int((C >> 8) & 0xFF), int(C & 0xFF)};
    const int LWanted = LColor == 0xFFFF0000 ? 0 : LColor == 0xFF00FF00 ? 1 : 2;
    for (int K = 0; K < 3; ++K) {
      if (K != LWanted) {
        EXPECT_GT(LShown[LWanted], LShown[K] + 60) << std::hex << LColor;
      }
    }
    S->Free();
  }
}

}  // namespace
}  // namespace vantrel
