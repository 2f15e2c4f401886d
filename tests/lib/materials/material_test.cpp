// The material factory: the source class of every definition kind, the fields it copies,
// its pictures, the reuse of sources made for the same definition, and meshes that get
// their sources from it while they load.
#include "lib/materials/material.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/context/context_gles_test_support.h"
#include "lib/defs/def_types.h"
#include "lib/materials/blinn.h"
#include "lib/materials/bump_map.h"
#include "lib/materials/lambert.h"
#include "lib/materials/layered.h"
#include "lib/materials/material_scene.h"
#include "lib/materials/material_test_fixtures.h"
#include "lib/materials/normal_map.h"
#include "lib/materials/pbr.h"
#include "lib/materials/phong.h"
#include "lib/materials/vertex_color.h"
#include "lib/scene/mesh.h"

namespace vantrel {
namespace {

using testing::RaisedMessage;

// A texture asset holding a picture in memory (empty: not loaded yet).
class TTestTextureAsset : public TObject, public ITextureAsset {
 public:
  // ASize 0 leaves the bitmap with no pixels, which is the not-loaded case the raising test uses.
  // Any larger size is filled with one colour, and the Lambert case reads that colour back at
  // pixel (1, 1).
  explicit TTestTextureAsset(int ASize) : FBitmap(New<TBitmap>(ASize, ASize)) {
    if (ASize > 0) FBitmap->Clear(0xFF336699);
  }
  std::string Filename() const override { return "test.png"; }
  std::string OriginalFilename() const override { return "test.png"; }
  bool IsStandalone() const override { return false; }
  void SetIsStandalone(bool) override {}
  bool Cached() const override { return false; }
  // Returns the owned bitmap even when it has no pixels. With a size-0 asset, the factory raises
  // while requesting the picture.
  TBitmap* Bitmap() override { return FBitmap.get(); }
  TTextureBitmapOrientation& BitmapOrientation() override { return FOrientation; }
  void ImportFromCachedBitmap(const std::string&, TBitmap*) override {}
  void ImportFromFile(const std::string&) override {}
  void ImportFromStream(const std::string&, TStream*) override {}
  std::unique_ptr<TJSONObject> ToJSON() const override { return std::make_unique<TJSONObject>(); }
  void FromJSON(const TJSONObject*) override {}

 private:
  // Owned through TObjectPtr, so it is freed with the asset.
  TObjectPtr<TBitmap> FBitmap;
  TTextureBitmapOrientation FOrientation;
};

class MaterialFactoryTest : public testing::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // FOwner lives under FRoot and goes when the root is freed. Every source CreateMaterial makes
    // here is owned and parented by FOwner.
    FOwner = New<TFmxObject>(FRoot.get());
  }
  void TearDown() override {
    // The root and everything under it are freed before the assets.
    MaterialTest::TearDown();
    // The assets were made with new and are owned by nothing, so they are freed by hand from
    // FAssets.
    for (TTestTextureAsset* A : FAssets) A->Free();
  }
  // A texture of the channel on ADef, with a picture of ASize pixels (0: not loaded).
  void AddTexture(TMaterialDef& ADef, TColorChannelDef AChannel, int ASize = 4) {
    // Kept in FAssets so TearDown frees it. The definitions in these tests are mostly stack
    // locals.
    FAssets.push_back(new TTestTextureAsset(ASize));
    ADef.AddTexture(AChannel, FAssets.back(), false);
  }
  template <class T>
  T* Make(TMaterialDef& ADef) {
    TMaterialSource* S = TVantrelMaterial::CreateMaterial(FOwner, &ADef);
    // On a wrong class, the message names the class that came out, or "null", and the cast below
    // yields nullptr.
    EXPECT_NE(dynamic_cast<T*>(S), nullptr) << (S ? S->ClassName() : "null");
    return dynamic_cast<T*>(S);
  }
  TFmxObject* FOwner = nullptr;
  std::vector<TTestTextureAsset*> FAssets;
};

// The pairs show that mkDefault and mkColor both make the Lambert source, and mkCustom makes the
// plain default source class.
TEST_F(MaterialFactoryTest, EveryKindMakesItsSourceClass) {
  const std::pair<TMaterialDefKind, TClass> LCases[] = {
      {TMaterialDefKind::mkDefault, TVantrelLambertMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkColor, TVantrelLambertMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkLambert, TVantrelLambertMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkPhong, TVantrelPhongMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkBlinnPhong, TVantrelBlinnMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkNormalMap, TVantrelNormalMapMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkBumpMap, TVantrelBumpMapMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkLayered, TVantrelLayeredMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkVertexColor, TVantrelVertexColorMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkCustom, TVantrelDefaultMaterialSource::ClassInfo()},
      {TMaterialDefKind::mkPBR, TVantrelPBRMaterialSource::ClassInfo()},
  };
  for (const auto& [LKind, LClass] : LCases) {
    TMaterialDef LDef;
    LDef.Kind = LKind;
    TMaterialSource* S = TVantrelMaterial::CreateMaterial(FOwner, &LDef);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->ClassType(), LClass) << int(LKind);
    // Made for the control: owned and parented by it, and not written with forms.
    EXPECT_EQ(S->Owner(), FOwner);
    EXPECT_EQ(S->Parent(), FOwner);
    EXPECT_FALSE(S->Stored());
    // The pointer compared is the stack definition itself, so the source keeps the very definition
    // it was made from.
    EXPECT_EQ(dynamic_cast<IVantrelMaterialDefinitionHolder*>(S)->MaterialDefinition(), &LDef);
  }
  // A null definition gives a null source rather than a raise.
  EXPECT_EQ(TVantrelMaterial::CreateMaterial(FOwner, nullptr), nullptr);
}

TEST_F(MaterialFactoryTest, SpecularPowerBecomesShininess) {
  // The pairs fit one rule: a power below 1 is scaled by 100, and the result is rounded up to a
  // whole number. For example, 0.255 gives 25.5, which rounds to 26, and 0.5 gives 50. A power of
  // 1 or more is only rounded up: 12.2 gives 13 and 1.0 stays 1.
  const std::pair<float, float> LCases[] = {{0.25f, 25}, {0.255f, 26}, {12.2f, 13}, {1.0f, 1}, {0.07f, 7}, {0.5f, 50}};
  for (const auto& [LPower, LShininess] : LCases) {
    TMaterialDef LDef;
    LDef.Kind = TMaterialDefKind::mkLambert;
    LDef.SpecPow = LPower;
    EXPECT_EQ(Make<TVantrelDefaultMaterialSource>(LDef)->Shininess(), LShininess) << LPower;
  }
}

TEST_F(MaterialFactoryTest, TheDefinitionsFieldsReachTheSource) {
  TMaterialDef D;
  D.Kind = TMaterialDefKind::mkPBR;
  D.UseLighting = false;
  D.UseClipping = true;
  D.Clipping = TAlphaColorF(0, 1, 0, 0.25f);
  D.UseAlphaCutoff = true;
  D.AlphaCutoff = 0.4f;
  D.Tonemapping = TVantrelTonemapping::tmFilmic;
  D.Diffuse = TAlphaColorF(0.1f, 0.2f, 0.3f, 1);
  D.Ambient = TAlphaColorF(0.2f, 0.2f, 0.2f, 1);
  D.Emissive = TAlphaColorF(0.4f, 0, 0, 1);
  D.Specular = TAlphaColorF(0.5f, 0.5f, 0.5f, 1);
  D.Brightness = 1.5f;
  D.ReflectionPower = 0.3f;
  D.UseReflection = true;
  D.RefractionPower = 0.6f;
  D.UseRefraction = true;
  D.Metallic = 0.7f;
  D.Roughness = 0.2f;
  D.AO = 0.9f;
  auto* S = Make<TVantrelPBRMaterialSource>(D);
  ASSERT_NE(S, nullptr);
  struct TCase {
    const char* Field;
    bool Holds;
  };
  // Each row is evaluated once, right after the source is made. The last three rows check values
  // the definition never set: no parallax, normal intensity 1, and no albedo map while there is no
  // diffuse texture.
  const TCase LCases[] = {
      {"UseLighting", !S->UseLighting()},
      {"UseClipping", S->UseColorClipping()},
      {"Clipping", S->ClippingColorF().G == 1.0f && S->ClippingColorF().A == 0.25f},
      {"UseAlphaCutoff", S->UseAlphaCutoff()},
      {"AlphaCutoff", S->AlphaCutoff() == 0.4f},
      {"Tonemapping", S->Tonemapping() == TVantrelTonemapping::tmFilmic},
      {"Diffuse", S->DiffuseF().B == 0.3f},
      {"Ambient", S->AmbientF().R == 0.2f},
      {"Emissive", S->EmissiveF().R == 0.4f},
      {"Specular", S->SpecularF().G == 0.5f},
      {"Brightness", S->Brightness() == 1.5f},
      {"ReflectionPower", S->ReflectionPower() == 0.3f},
      {"UseReflection", S->Reflections()},
      {"RefractionPower", S->RefractionPower() == 0.6f},
      {"UseRefraction", S->Refractions()},
      {"Metallic", S->MetallicBias() == 0.7f},
      {"Roughness", S->RoughnessBias() == 0.2f},
      {"AO", S->AOBias() == 0.9f},
      {"no parallax", !S->UseParallaxOcclusion()},
      {"normal intensity 1", S->NormalIntensity() == 1.0f},
      {"no albedo map without a diffuse texture", !S->UsePBRAlbedoTexture()},
  };
  // The field name in the message tells which copied value failed.
  for (const TCase& C : LCases) EXPECT_TRUE(C.Holds) << C.Field;
}

TEST_F(MaterialFactoryTest, PicturesAndTheSwitchesTheyBring) {
  {
    TMaterialDef D;
    D.Kind = TMaterialDefKind::mkColor;
    AddTexture(D, TColorChannelDef::Diffuse);
    // The colour kind ignores a diffuse texture on the definition.
    EXPECT_FALSE(Make<TVantrelLambertMaterialSource>(D)->UseTexturing());
  }
  {
    TMaterialDef D;
    D.Kind = TMaterialDefKind::mkBumpMap;
    AddTexture(D, TColorChannelDef::Normal);
    AddTexture(D, TColorChannelDef::Specular, 8);
    auto* S = Make<TVantrelBumpMapMaterialSource>(D);
    // A bump map keeps general texturing off. Each channel's picture still lands in its own map,
    // told apart by width: 8 for specular, 4 for normal.
    EXPECT_FALSE(S->UseTexturing());
    EXPECT_EQ(S->SpecularMap()->Width(), 8);
    EXPECT_EQ(S->NormalMap()->Width(), 4);
  }
  {
    TMaterialDef D;
    D.Kind = TMaterialDefKind::mkNormalMap;
    auto* S = Make<TVantrelNormalMapMaterialSource>(D);
    // The normal-map kind turns texturing on even with no texture at all, while texture unit 0
    // stays off.
    EXPECT_TRUE(S->UseTexturing());
    EXPECT_FALSE(S->UseTexture0());
  }
  {
    TMaterialDef D;
    D.Kind = TMaterialDefKind::mkLambert;
    AddTexture(D, TColorChannelDef::Diffuse, 6);
    auto* S = Make<TVantrelLambertMaterialSource>(D);
    EXPECT_TRUE(S->UseTexture0());
    EXPECT_EQ(S->Texture()->Width(), 6);
    // The asset's fill colour comes through, so the picture itself reached the source.
    EXPECT_EQ(S->Texture()->GetPixel(1, 1), TAlphaColor(0xFF336699));
  }
  {
    TMaterialDef D;
    D.Kind = TMaterialDefKind::mkPBR;
    D.Emissive = TAlphaColorF(0.2f, 0, 0, 1);
    for (auto C : {TColorChannelDef::Diffuse, TColorChannelDef::Emissive, TColorChannelDef::Metalness,
                   TColorChannelDef::AO, TColorChannelDef::Displacement})
      AddTexture(D, C);
    auto* S = Make<TVantrelPBRMaterialSource>(D);
    // The definition's emissive red of 0.2 is not kept. With an emissive picture, the colour reads
    // 1 in both R and G, so the picture carries the emissive term in full.
    EXPECT_EQ(S->EmissiveF().R, 1.0f);
    EXPECT_EQ(S->EmissiveF().G, 1.0f);
    EXPECT_TRUE(S->UsePBRAlbedoTexture() && S->UsePBREmissiveTexture() && S->UsePBRMetallicTexture() &&
                S->UsePBRAOTexture());
    // Only channels that got a picture switch on. Roughness and specular had none, and
    // RoughnessTexture stays empty.
    EXPECT_FALSE(S->UsePBRRoughnessTexture() || S->UsePBRSpecularTexture());
    EXPECT_EQ(S->MetalnessTexture()->Width(), 4);
    EXPECT_EQ(S->DisplacementMap()->Width(), 4);
    EXPECT_TRUE(S->RoughnessTexture()->IsEmpty());
  }
  // The default kind copies the emissive colour only without a base picture.
  for (const bool LTextured : {false, true}) {
    TMaterialDef D;
    D.Emissive = TAlphaColorF(0.5f, 0.5f, 0, 1);
    if (LTextured) AddTexture(D, TColorChannelDef::Diffuse);
    auto* S = Make<TVantrelLambertMaterialSource>(D);
    // Kind is left at its default here. The 0.5 emissive red is copied only when no diffuse
    // picture is present.
    EXPECT_EQ(S->EmissiveF().R == 0.5f, !LTextured);
    EXPECT_EQ(S->UseTexture0(), LTextured);
  }
}

TEST_F(MaterialFactoryTest, ALayeredDefinitionMakesALayerPerSubDefinition) {
  TMaterialDef D;
  D.Kind = TMaterialDefKind::mkLayered;
  const TMaterialDefKind LKinds[] = {TMaterialDefKind::mkPhong, TMaterialDefKind::mkVertexColor,
                                     TMaterialDefKind::mkLambert};
  for (TMaterialDefKind K : LKinds) {
    auto* LSub = new TMaterialDef();
    LSub->Kind = K;
    // Sub-definitions are added in the order of LKinds, and the layers are checked in that same
    // order.
    D.AddLayeredMaterial(LSub);
  }
  auto* S = Make<TVantrelLayeredMaterialSource>(D);
  ASSERT_EQ(S->Materials()->Count(), 3);
  // Layers made from sub-definitions get an empty display name.
  EXPECT_EQ(S->Materials()->Items(0)->DisplayName(), "");
  EXPECT_NE(dynamic_cast<TVantrelPhongMaterialSource*>(S->Materials()->Items(0)->Material()), nullptr);
  EXPECT_NE(dynamic_cast<TVantrelVertexColorMaterialSource*>(S->Materials()->Items(1)->Material()), nullptr);
  EXPECT_NE(dynamic_cast<TVantrelLambertMaterialSource*>(S->Materials()->Items(2)->Material()), nullptr);
  // Layer sources have the same owner as a top-level source.
  EXPECT_EQ(S->Materials()->Items(2)->Material()->Owner(), FOwner);
}

TEST_F(MaterialFactoryTest, ReferencesFindTheSourceMadeBefore) {
  TModelDef LModel;
  // The definition is created under LModel with id "Stone", which the lookups by id use.
  auto* LDef = new TMaterialDef(&LModel, "Stone");
  LDef->Kind = TMaterialDefKind::mkBlinnPhong;
  TMaterialRefDef LByReference;
  LByReference.SetReference(LDef);
  TMaterialSource* A = TVantrelMaterial::CreateMaterial(FOwner, &LModel, &LByReference);
  TMaterialSource* B = TVantrelMaterial::CreateMaterial(FOwner, &LModel, &LByReference);
  EXPECT_NE(A, nullptr);
  // The same reference twice yields one pointer: the source made the first time is reused, not a
  // second one.
  EXPECT_EQ(A, B);
  // By id: the model's material, made anew (the reference is not set).
  TMaterialRefDef LById;
  LById.SetId("Stone");
  TMaterialSource* C = TVantrelMaterial::CreateMaterial(FOwner, &LModel, &LById);
  EXPECT_NE(dynamic_cast<TVantrelBlinnMaterialSource*>(C), nullptr);
  LById.SetId("Marble");
  // An id naming no material in the model gives null.
  EXPECT_EQ(TVantrelMaterial::CreateMaterial(FOwner, &LModel, &LById), nullptr);
  // The model and the reference are each required; either one null gives null.
  EXPECT_EQ(TVantrelMaterial::CreateMaterial(FOwner, nullptr, &LByReference), nullptr);
  EXPECT_EQ(TVantrelMaterial::CreateMaterial(FOwner, &LModel, nullptr), nullptr);
}

TEST_F(MaterialFactoryTest, APictureNotLoadedYetRaisesAndTheSourceStaysWithItsOwner) {
  TMaterialDef D;
  D.Kind = TMaterialDefKind::mkLambert;
  AddTexture(D, TColorChannelDef::Diffuse, 0);
  const int LBefore = FOwner->ComponentCount();
  // RaisedMessage runs the call and returns the text of what it raised.
  EXPECT_EQ(RaisedMessage([&] { TVantrelMaterial::CreateMaterial(FOwner, &D); }),
            "failed to request bitmap instance of texture asset - texture was not loaded physically yet");
  // One more component than before: the source was created under FOwner before the picture failed,
  // and it stays there to be freed with the root.
  EXPECT_EQ(FOwner->ComponentCount(), LBefore + 1);
}

// A model as its meshes see one: the root of the meshes loaded from a model definition.
class TTestModel : public TVantrelMesh, public IVantrelMeshModel {
 public:
  // A model without a wireframe and without cached frames.
  bool Wireframe() const override { return false; }
  TMaterialSource* WireframeMaterial() const override { return nullptr; }
  bool GetCurrentCachedFrame(TMeshDef*, TCustomMeshBufferObject*&) override { return false; }
};

using FactoryMeshTest = testing::MaterialSceneTest;

TEST_F(FactoryMeshTest, MeshesOfOneModelShareTheSourceOfTheirMaterial) {
  // The definition outlives the meshes loaded from it.
  auto LModelHolder = std::make_unique<TModelDef>();
  // A plain pointer for the definitions below, while LModelHolder keeps the model alive to the end
  // of the test.
  TModelDef* LModel = LModelHolder.get();
  auto* LMaterial = new TMaterialDef(LModel, "Orange");
  LMaterial->Kind = TMaterialDefKind::mkLambert;
  // Texturing off, so the drawn colour comes from Diffuse (1, 0.5, 0).
  LMaterial->UseTexture0 = false;
  LMaterial->Diffuse = TAlphaColorF(1, 0.5f, 0, 1);
  std::vector<TVantrelMesh*> LMeshes;
  for (int I = 0; I < 2; ++I) {
    // Two sphere definitions under the same model, with ids Sphere0 and Sphere1. Each gets its own
    // reference object, but both point to the one material.
    TMeshDef* LDef = testing::NewSphereDef(24, 16, {}, LModel);
    LDef->SetId("Sphere" + std::to_string(I));
    auto* LReference = new TMaterialRefDef();
    LReference->SetReference(LMaterial);
    LDef->SetMaterial(LReference);
  }
  auto* LRootMesh = New<TTestModel>(FRoot.get());
  // Loading the model makes one child mesh per mesh definition. Each mesh asks for its material
  // through its own reference.
  LRootMesh->LoadFromDefinition(LModel);
  for (TVantrelMesh* M : LRootMesh->Meshes()) LMeshes.push_back(M);
  ASSERT_EQ(LMeshes.size(), 2u);
  ASSERT_NE(LMeshes[0]->MaterialSource(), nullptr);
  // Two references to the same definition share one source, as in the reference test above.
  EXPECT_EQ(LMeshes[0]->MaterialSource(), LMeshes[1]->MaterialSource());
  EXPECT_NE(dynamic_cast<TVantrelLambertMaterialSource*>(LMeshes[0]->MaterialSource()), nullptr);
  // It draws in the definition's colour.
  LMeshes[0]->SetNewViewport(&FViewport);
  const TAlphaColor C = PixelAt(*Draw(LMeshes[0], "material_factory_mesh.png"), OnSphere(-0.3f, -0.3f));
  // Orange has red above green above blue. Only that order is checked, since lighting changes the
  // exact bytes.
  EXPECT_GT((C >> 16) & 0xFF, (C >> 8) & 0xFF);
  EXPECT_GT((C >> 8) & 0xFF, C & 0xFF);
  // Freeing the root here, before LModelHolder leaves scope, frees the meshes while the definition
  // still exists. TearDown would only run after the definition is gone.
  FRoot.reset();
}

}  // namespace
}  // namespace vantrel
