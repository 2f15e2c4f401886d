// The terrain material on a plain mesh: a wall of local heights from -80 to 30 facing the
// camera, coloured by the height bands of its pictures.
#include "lib/materials/terrain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/materials/material_scene.h"
#include "lib/materials/material_test_fixtures.h"

namespace vantrel {
namespace {

// A quad from (-40, ATop) to (40, ABottom) at z 0, texture coordinates 0..1.
TMeshDef* NewWallDef(float ATop, float ABottom) {
  TVertexBuffer V(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0,
                                 TVertexFormat::BiNormal, TVertexFormat::Tangent},
                  4);
  const TPoint3D P[4] = {{-40, ATop, 0}, {40, ATop, 0}, {40, ABottom, 0}, {-40, ABottom, 0}};
  const TPointF T[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int I = 0; I < 4; ++I) {
    V.SetVertices(I, P[I]);
    V.SetNormals(I, TPoint3D(0, 0, 1));
    V.SetTexCoord0(I, T[I]);
    V.SetTangents(I, TPoint3D(1, 0, 0));
    V.SetBiNormals(I, TPoint3D(0, 1, 0));
  }
  TIndexBuffer X(6, TIndexFormat::UInt32);
  const uint32_t LIndices[] = {0, 2, 1, 0, 3, 2};
  for (int I = 0; I < 6; ++I) X.SetIndices(I, LIndices[I]);
  auto* LDef = new TMeshDef(nullptr);
  LDef->SetId("Wall");
  LDef->SetVertices(&V);
  LDef->SetIndices(&X);
  LDef->SetFaceOrientation(TFaceOrientation::TwoFace);
  return LDef;
}

class TerrainTest : public testing::MaterialSceneTest {
 protected:
  TVantrelTerrainMaterialSource* Source() {
    auto* S = New<TVantrelTerrainMaterialSource>(FRoot.get());
    // Unlit, with only the diffuse colour (white) weighing the picture: its colour shows as
    // the bands weigh it.
    S->SetUseLighting(false);
    S->SetAmbient(0xFF000000);
    S->SetSpecular(0xFF000000);
    return S;
  }
  static TVantrelTerrainBitmap* AddBand(TVantrelTerrainMaterialSource* S, TAlphaColor AColor, float AMax, float AMin,
                                        float ALow, float AHigh) {
    auto* B = static_cast<TVantrelTerrainBitmap*>(S->Bitmaps()->Add());
    B->SetDisplayName("Band" + std::to_string(S->Bitmaps()->Count()));
    B->SetBitmap(testing::MakePicture(4, 4, [=](int, int) { return AColor; }).get());
    B->SetMaxHeight(AMax);
    B->SetMinHeight(AMin);
    B->SetLowTransition(ALow);
    B->SetHighTransition(AHigh);
    return B;
  }
  TObjectPtr<TBitmap> DrawWall(TMaterialSource* S, const std::string& APng) {
    TVantrelMesh* LWall = MakeSphere(S, NewWallDef(-80, 30));
    EXPECT_TRUE(FContext->BeginSceneRendering());
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    FContext->Clear(testing::SceneBackground);
    FContext->SetCameraMatrix(TMatrix3D::CreateLookAtRH({0, -25, 150}, {0, -25, 0}, {0, -1, 0}));
    FContext->SetCameraAngleOfView(45);
    LWall->RenderInternal();
    FContext->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    FContext->CopyToBitmap(LBitmap.get());
    SaveOpaque(*LBitmap, APng);
    return LBitmap;
  }
  // The colour of the wall at local height AY.
  TAlphaColor At(const TBitmap& ABitmap, float AY) { return PixelAt(ABitmap, TPoint3D(0, AY, 0)); }
};

int Red(TAlphaColor C) { return int((C >> 16) & 0xFF); }
int Blue(TAlphaColor C) { return int(C & 0xFF); }

TEST_F(TerrainTest, ABandPaintsFullyInsideAndFadesAcrossItsTransitions) {
  TVantrelTerrainMaterialSource* S = Source();
  EXPECT_EQ(S->DefaultMaterial()->ShaderData().Material._PoolTexturesOffset, 0);
  AddBand(S, 0xFFFFFFFF, -50, 0, 10, 10);
  TObjectPtr<TBitmap> LPicture = DrawWall(S, "material_terrain_band.png");
  const std::pair<float, int> LCases[] = {{-25, 255}, {-49, 255}, {-1, 255}, {5, 128}, {-55, 128},
                                          {8, 51},    {-58, 51},  {15, 0},   {-70, 0},  {25, 0}};
  // A pixel spans about one unit of height: a tenth of a transition.
  for (const auto& [LY, LRed] : LCases) EXPECT_NEAR(Red(At(*LPicture, LY)), LRed, 16) << LY;
}

TEST_F(TerrainTest, OverlappingBandsAddUpAndAZeroTransitionIsAHardEdge) {
  TVantrelTerrainMaterialSource* S = Source();
  AddBand(S, 0xFF800000, -50, 0, 0, 0);
  AddBand(S, 0xFF0000FF, -20, -10, 0, 0);
  TObjectPtr<TBitmap> LPicture = DrawWall(S, "material_terrain_overlap.png");
  const TAlphaColor LBoth = At(*LPicture, -15);
  EXPECT_NEAR(Red(LBoth), 0x80, 4);
  EXPECT_NEAR(Blue(LBoth), 0xFF, 4);
  EXPECT_EQ(Blue(At(*LPicture, -30)), 0);
  // No fade past either edge: nothing outside, no division by the zero width.
  EXPECT_EQ(Red(At(*LPicture, 2)), 0);
  EXPECT_EQ(Red(At(*LPicture, -52)), 0);
  EXPECT_NEAR(Red(At(*LPicture, -2)), 0x80, 4);
}

// Standard entries that come before the pictures (shadows switched on first) or between
// them (refraction switched on after the first picture) leave every band in its slot: the
// pictures stay side by side and the bands start at the first one.
TEST_F(TerrainTest, BandsAddedAfterShadowsAndAroundOtherEntriesKeepTheirSlots) {
  TVantrelTerrainMaterialSource* S = Source();
  S->SetShadows(true);
  TVantrelTerrainBitmap* LRed = AddBand(S, 0xFFFF0000, -50, 0, 0, 0);
  S->SetRefractions(true);
  TVantrelTerrainBitmap* LBlue = AddBand(S, 0xFF0000FF, -75, -60, 0, 0);
  EXPECT_EQ(testing::EntryNames(*S), (std::vector<std::string>{"ShadowMapTexture0", LRed->DisplayName(),
                                                               LBlue->DisplayName(), "RefractionTexture"}));
  TObjectPtr<TBitmap> LPicture = DrawWall(S, "material_terrain_after_shadows.png");
  EXPECT_EQ(S->DefaultMaterial()->ShaderData().Material._PoolTexturesOffset, 1);
  EXPECT_EQ(S->DefaultMaterial()->ShaderData().Material._PoolTextures, 2);
  for (const float LY : {-45.0f, -25.0f, -5.0f}) {
    EXPECT_GT(Red(At(*LPicture, LY)), 200) << LY;
    EXPECT_EQ(Blue(At(*LPicture, LY)), 0) << LY;
  }
  for (const float LY : {-70.0f, -65.0f}) {
    EXPECT_GT(Blue(At(*LPicture, LY)), 200) << LY;
    EXPECT_EQ(Red(At(*LPicture, LY)), 0) << LY;
  }
  for (const float LY : {-55.0f, 15.0f}) EXPECT_EQ(At(*LPicture, LY) & 0xFFFFFF, 0u) << LY;
}

// Several pictures together with a cube map (the environment switched on before or after
// them): the program draws, and every band shows its own picture where it lies.
TEST_F(TerrainTest, SeveralPicturesWithTheEnvironmentDrawTheirBands) {
  for (const bool LEnvironmentFirst : {true, false}) {
    SCOPED_TRACE(LEnvironmentFirst ? "environment first" : "pictures first");
    TVantrelTerrainMaterialSource* S = Source();
    if (LEnvironmentFirst) S->SetEnvironment(true);
    AddBand(S, 0xFFFF0000, -50, 0, 0, 0);
    AddBand(S, 0xFF0000FF, -75, -60, 0, 0);
    AddBand(S, 0xFF00FF00, 10, 20, 0, 0);
    if (!LEnvironmentFirst) S->SetEnvironment(true);
    TObjectPtr<TBitmap> LPicture = DrawWall(S, "material_terrain_environment.png");
    EXPECT_FALSE(S->DefaultMaterial()->ErrorOnBuildingShader());
    const auto Green = [](TAlphaColor C) { return int((C >> 8) & 0xFF); };
    EXPECT_GT(Red(At(*LPicture, -25)), 200);
    EXPECT_GT(Blue(At(*LPicture, -70)), 200);
    EXPECT_GT(Green(At(*LPicture, 15)), 200);
    for (const float LY : {-55.0f, 5.0f}) EXPECT_EQ(At(*LPicture, LY) & 0xFFFFFF, 0u) << LY;
  }
}

TEST_F(TerrainTest, TheMaterialsDefinesAndItsArrayOfPictures) {
  TVantrelTerrainMaterialSource* S = New<TVantrelTerrainMaterialSource>(FRoot.get());
  const TVantrelDefaultMaterial& M = *S->DefaultMaterial();
  for (const char* D : {"LIGHTING", "USE_SPECULAR", "USE_TEXTURE", "TERRAINMAP"}) EXPECT_TRUE(testing::FS(M, D)) << D;
  EXPECT_FALSE(testing::FS(M, "USE_TEXTURE0"));
  EXPECT_EQ(M.ShadingModel(), TVantrelShadingModel::smLambert);
  EXPECT_TRUE(testing::EntryNames(*S).empty());
  EXPECT_TRUE(S->Bitmaps()->DeclareAsArray());
  const std::string LText = testing::StageText(M.FragmentShaderSource());
  EXPECT_NE(LText.find("vec4 TerrainSurf(in vec2 p_TexCoord){"), std::string::npos);
  EXPECT_NE(LText.find("LOCALS.BaseColor = TerrainSurf(vars.v_TexCoord0);"), std::string::npos);
}

TEST_F(TerrainTest, BandsTravelWithTheDefinition) {
  TVantrelTerrainMaterialSource* S = New<TVantrelTerrainMaterialSource>(FRoot.get());
  AddBand(S, 0xFF00FF00, -40, -5, 3, 4);
  TMaterialDef LDef;
  S->StoreToDefinition(&LDef);
  S->StoreToDefinition(&LDef);
  int LTerrain = 0;
  for (TExtensionDef* E : *LDef.Extensions()) LTerrain += E->Id() == "Terrain";
  EXPECT_EQ(LTerrain, 1);
  ASSERT_EQ(LDef.Textures()->Count(), 1);
  TVantrelTerrainMaterialSource* LCopy = New<TVantrelTerrainMaterialSource>(FRoot.get());
  auto* B = static_cast<TVantrelTerrainBitmap*>(LCopy->Bitmaps()->Add());
  B->LoadFromDefinition(LDef.Textures()->Items(0));
  EXPECT_EQ(B->MaxHeight(), -40.0f);
  EXPECT_EQ(B->MinHeight(), -5.0f);
  EXPECT_EQ(B->LowTransition(), 3.0f);
  EXPECT_EQ(B->HighTransition(), 4.0f);
  // The material's texture entry got the band from the picture's entry.
  auto* T = dynamic_cast<TVantrelTerrainTexture*>(LCopy->DefaultMaterial()->Textures()->Items(0));
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->HighTransition(), 4.0f);
}

}  // namespace
}  // namespace vantrel
