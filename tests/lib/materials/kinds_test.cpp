// The material kinds without drawing: what each constructor switches on, the defines its
// builders start with, the pool entries its source keeps, the messages of missing
// pictures and the definition extensions of the parallax and PBR kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/context/context_gles_test_support.h"
#include "lib/materials/blinn.h"
#include "lib/materials/bump_map.h"
#include "lib/materials/lambert.h"
#include "lib/materials/material_test_fixtures.h"
#include "lib/materials/normal_map.h"
#include "lib/materials/pbr.h"
#include "lib/materials/phong.h"
#include "lib/materials/pom.h"
#include "lib/materials/vertex_color.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {
namespace {

using testing::EntryNames;
using testing::FS;
using testing::RaisedMessage;
using testing::StageText;
using testing::VS;

using KindsTest = testing::MaterialTest;

// Each MakeSource call builds a new source, and each check reads that source's default material.
// Lambert is expected to carry LIGHTING and USE_TEXTURE for both VS and FS, and USE_TEXTURE0 for
// FS only. It must not carry USE_SPECULAR, and its shininess starts at 32.
TEST_F(KindsTest, ConstructionDefaults) {
  const TVantrelDefaultMaterial& L = *MakeSource<TVantrelLambertMaterialSource>()->DefaultMaterial();
  EXPECT_EQ(L.ShadingModel(), TVantrelShadingModel::smLambert);
  EXPECT_TRUE(VS(L, "LIGHTING") && FS(L, "LIGHTING") && VS(L, "USE_TEXTURE") && FS(L, "USE_TEXTURE"));
  EXPECT_TRUE(FS(L, "USE_TEXTURE0"));
  EXPECT_FALSE(FS(L, "USE_SPECULAR"));
  EXPECT_EQ(L.Shininess(), 32.0f);
  // Phong and Blinn differ from Lambert: both start with specular on and shininess 50 rather than
  // 32.
  for (const TVantrelDefaultMaterial* M : {MakeSource<TVantrelPhongMaterialSource>()->DefaultMaterial(),
                                           MakeSource<TVantrelBlinnMaterialSource>()->DefaultMaterial()}) {
    EXPECT_TRUE(M->UseSpecular());
    EXPECT_EQ(M->Shininess(), 50.0f);
  }
  // The shading model is read from the Phong source itself, not from its default material; the
  // PHONG define is then checked for FS on a second, fresh source.
  EXPECT_EQ(MakeSource<TVantrelPhongMaterialSource>()->ShadingModel(), TVantrelShadingModel::smPhong);
  EXPECT_TRUE(FS(*MakeSource<TVantrelPhongMaterialSource>()->DefaultMaterial(), "PHONG"));

  // The PBR default material starts with ambient red 0.03, displacement X 0.05 and W 0.5, and a
  // normal intensity of 0.1.
  const TVantrelDefaultMaterial& P = *MakeSource<TVantrelPBRMaterialSource>()->DefaultMaterial();
  EXPECT_EQ(P.Ambient().R, 0.03f);
  EXPECT_EQ(P.ShaderData().Material._Displacement.X, 0.05f);
  EXPECT_EQ(P.ShaderData().Material._Displacement.W, 0.5f);
  EXPECT_EQ(P.NormalIntensity(), 0.1f);
  EXPECT_EQ(P.ShadingModel(), TVantrelShadingModel::smPBR);
  // All six PBR texture defines and POM are expected for FS. On the VS side only PBR is expected,
  // and PBR_TEX must be absent. Streaming D names the define that failed.
  for (const char* D : {"PBR", "PBR_TEX", "PBR_TEX_ALBEDO", "PBR_TEX_METALLIC", "PBR_TEX_ROUGHNESS", "PBR_TEX_AO", "POM"})
    EXPECT_TRUE(FS(P, D)) << D;
  EXPECT_TRUE(VS(P, "PBR"));
  EXPECT_FALSE(VS(P, "PBR_TEX"));

  // The POM kind keeps Blinn-Phong shading with full normal intensity 1.0. It starts with
  // POM_DISCARD for both VS and FS.
  const TVantrelDefaultMaterial& O = *MakeSource<TVantrelPOMMaterialSource>()->DefaultMaterial();
  EXPECT_EQ(O.NormalIntensity(), 1.0f);
  EXPECT_EQ(O.ShadingModel(), TVantrelShadingModel::smBlinnPhong);
  EXPECT_TRUE(FS(O, "POM_DISCARD") && VS(O, "POM_DISCARD"));

  const TVantrelDefaultMaterial& N = *MakeSource<TVantrelNormalMapMaterialSource>()->DefaultMaterial();
  // The normal map kind needs DISPLACEMENT, NORMALMAP and BUMP for both VS and FS. SPECULARMAP
  // appears only for the bump map kind.
  for (const char* D : {"DISPLACEMENT", "NORMALMAP", "BUMP"}) EXPECT_TRUE(VS(N, D) && FS(N, D)) << D;
  EXPECT_FALSE(FS(N, "SPECULARMAP"));
  EXPECT_TRUE(FS(*MakeSource<TVantrelBumpMapMaterialSource>()->DefaultMaterial(), "SPECULARMAP"));
}

// The vertex colour kind's two stage texts both read vars.v_Color0, and neither samples _Texture0.
// The fragment text still loops over _LightsCount lights, since its shading model is Blinn-Phong.
TEST_F(KindsTest, TheVertexColourKindsTextsColourByVertexWithoutTexturing) {
  const TVantrelDefaultMaterial& M = *MakeSource<TVantrelVertexColorMaterialSource>()->DefaultMaterial();
  EXPECT_EQ(M.ShadingModel(), TVantrelShadingModel::smBlinnPhong);
  for (const TContextShaderSource* S : {&M.VertexShaderSource(), &M.FragmentShaderSource()}) {
    const std::string T = StageText(*S);
    EXPECT_NE(T.find("vars.v_Color0"), std::string::npos);
    EXPECT_EQ(T.find("tex2D(_Texture0"), std::string::npos);
  }
  EXPECT_NE(StageText(M.FragmentShaderSource()).find("for(int i = 0; i < _LightsCount; i++)"), std::string::npos);
}

TEST_F(KindsTest, DisplacementComponentsAndDiscardEdges) {
  auto* N = MakeSource<TVantrelNormalMapMaterialSource>();
  // With displacement (1, 2, 3, 4), index 0 reads X, giving 1. Index 7 also reads back 4, the
  // fourth component.
  N->SetDisplacement(TVector3D(1, 2, 3, 4));
  EXPECT_EQ(N->GetDisplacementValue(0), 1.0f);
  EXPECT_EQ(N->GetDisplacementValue(7), 4.0f);
  // Writing index 2 replaces Z with 9 and leaves W at 4.
  N->SetDisplacementValue(2, 9);
  EXPECT_EQ(N->Displacement().Z, 9.0f);
  EXPECT_EQ(N->Displacement().W, 4.0f);
  // The streamed component names reach them.
  const TPropertyInfo* LDir = N->ClassType()->FindProperty("DisplacementDir");
  ASSERT_NE(LDir, nullptr);
  // Setting DisplacementDir to 2 through the class's property info changes W only; X stays 1.
  LDir->SetValue(*N, TValue::From(2.0f));
  EXPECT_EQ(N->Displacement().W, 2.0f);
  EXPECT_EQ(N->Displacement().X, 1.0f);

  auto* P = MakeSource<TVantrelPOMMaterialSource>();
  // Shaders are registered before the switch. Turning discard edges off must then drop POM_DISCARD
  // from both VS and FS and leave the shader program marked outdated.
  P->DefaultMaterial()->RegisterShaders();
  EXPECT_TRUE(P->ParallaxDiscardEdges());
  P->SetParallaxDiscardEdges(false);
  EXPECT_FALSE(VS(*P->DefaultMaterial(), "POM_DISCARD") || FS(*P->DefaultMaterial(), "POM_DISCARD"));
  EXPECT_TRUE(P->DefaultMaterial()->ShaderProgramOutdated());
}

// The bump map pool's first entry is SpecularMapTexture. The PBR pool must end with the six listed
// entries, in exactly that order.
TEST_F(KindsTest, ThePoolEntriesEachKindKeeps) {
  const std::vector<std::string> LBump = EntryNames(*MakeSource<TVantrelBumpMapMaterialSource>());
  ASSERT_FALSE(LBump.empty());
  EXPECT_EQ(LBump.front(), "SpecularMapTexture");
  const std::vector<std::string> LPBR = EntryNames(*MakeSource<TVantrelPBRMaterialSource>());
  const std::vector<std::string> LTail = {"POMTexture",       "MetalnessTexture",   "RoughnessTexture",
                                          "AmbientOcclusionTexture", "EmissiveTexture", "SpecularMapTexture"};
  ASSERT_GE(LPBR.size(), LTail.size());
  // The compared slice starts LTail.size() entries before the end, so any entries before it, such
  // as inherited ones, are left out of the comparison.
  EXPECT_EQ(std::vector<std::string>(LPBR.end() - LTail.size(), LPBR.end()), LTail);
  // Synchronising again makes no duplicates.
  auto* P = MakeSource<TVantrelPBRMaterialSource>();
  // The count is taken once before the two extra UpdateDefaultBitmaps calls, so a second
  // synchronisation that re-added entries would raise it.
  const size_t LCount = EntryNames(*P).size();
  P->UpdateDefaultBitmaps();
  P->UpdateDefaultBitmaps();
  EXPECT_EQ(EntryNames(*P).size(), LCount);
}

// After each source's Bitmaps pool is cleared, every picture getter raises a message naming the
// class and the property. For the specular map, both the bump map and PBR messages say
// GetSpecularMap.
TEST_F(KindsTest, MissingPicturesRaiseTheirMessagesAtRunTime) {
  auto* P = MakeSource<TVantrelPBRMaterialSource>();
  auto* B = MakeSource<TVantrelBumpMapMaterialSource>();
  auto* O = MakeSource<TVantrelPOMMaterialSource>();
  for (TVantrelDefaultMaterialSource* S : std::initializer_list<TVantrelDefaultMaterialSource*>{P, B, O})
    S->Bitmaps()->Clear();
  // Each case pairs a getter call with the exact text RaisedMessage is expected to return for it.
  const std::vector<std::pair<std::function<void()>, std::string>> LCases = {
      {[&] { B->SpecularMap(); }, "TVantrelBumpMapMaterialSource.GetSpecularMap not activated in material"},
      {[&] { O->ParallaxOcclusionMap(); }, "TVantrelPOMMaterialSource.ParallaxOcclusionMap not activated in material"},
      {[&] { P->MetalnessTexture(); }, "TVantrelPBRMaterialSource.MetalnessTexture not activated in material"},
      {[&] { P->RoughnessTexture(); }, "TVantrelPBRMaterialSource.RoughnessTexture not activated in material"},
      {[&] { P->AmbientOcclusionTexture(); },
       "TVantrelPBRMaterialSource.AmbientOcclusionTexture not activated in material"},
      {[&] { P->EmissiveTexture(); }, "TVantrelPBRMaterialSource.EmissiveTexture not activated in material"},
      {[&] { P->SpecularMap(); }, "TVantrelPBRMaterialSource.GetSpecularMap not activated in material"},
  };
  for (const auto& [LCall, LMessage] : LCases) EXPECT_EQ(RaisedMessage(LCall), LMessage);
  // While designing, the same missing picture gives nullptr instead of a message. Setting it to
  // nullptr raises nothing, so RaisedMessage returns an empty string.
  P->SetDesigning(true);
  EXPECT_EQ(P->MetalnessTexture(), nullptr);
  EXPECT_EQ(RaisedMessage([&] { P->SetMetalnessTexture(nullptr); }), "");
}

// Parallax settings go to the ParallaxOcclusionMapping extension and PBR switches to the PBR
// extension. Pictures are stored as booleans: MetalnessTexture is true because a 2x2 picture was
// set, and RoughnessTexture is false. The POM picture is also false, since none was set.
TEST_F(KindsTest, ParallaxAndPBRSwitchesTravelInTheirExtensions) {
  auto* P = MakeSource<TVantrelPBRMaterialSource>();
  P->SetUseParallaxOcclusion(false);
  P->SetParallaxLevels(40);
  P->SetUsePBRAOTexture(false);
  P->SetUsePBREmissiveTexture(true);
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(2, 2));
  P->SetMetalnessTexture(LPicture.get());
  TMaterialDef LDef;
  P->StoreToDefinition(&LDef);
  // The definition records the source's full dotted type name, which names the kind to create when
  // loading.
  EXPECT_EQ(LDef.TypeName, "Vantrel.Material.PBR.TVantrelPBRMaterialSource");
  const TProperties& LPOM = LDef.GetExtension("ParallaxOcclusionMapping")->Properties();
  EXPECT_FALSE(LPOM.Items(std::string("UseParallaxOcclusion")).AsBoolean());
  EXPECT_EQ(LPOM.Items(std::string("ParallaxLevels")).AsInteger(), 40);
  EXPECT_FALSE(LPOM.Items(std::string("ParallaxOcclusionMap")).AsBoolean());
  const TProperties& LPBR = LDef.GetExtension("PBR")->Properties();
  EXPECT_FALSE(LPBR.Items(std::string("UsePBRAOTexture")).AsBoolean());
  EXPECT_TRUE(LPBR.Items(std::string("UsePBREmissiveTexture")).AsBoolean());
  EXPECT_TRUE(LPBR.Items(std::string("MetalnessTexture")).AsBoolean());
  EXPECT_FALSE(LPBR.Items(std::string("RoughnessTexture")).AsBoolean());

  // A fresh source loaded from the same definition must take back all four switches, including the
  // non-default parallax level of 40.
  auto* LCopy = MakeSource<TVantrelPBRMaterialSource>();
  LCopy->LoadFromDefinition(&LDef);
  EXPECT_FALSE(LCopy->UseParallaxOcclusion());
  EXPECT_EQ(LCopy->ParallaxLevels(), 40);
  EXPECT_FALSE(LCopy->UsePBRAOTexture());
  EXPECT_TRUE(LCopy->UsePBREmissiveTexture());
}

// Each kind's class info must expose the property names listed for it. Streaming prints the class
// and property that failed.
TEST_F(KindsTest, KindsStreamTheirOwnSettings) {
  const std::vector<std::pair<TClass, std::vector<const char*>>> LCases = {
      {TVantrelVertexColorMaterialSource::ClassInfo(), {"UseLighting", "UseSpecular", "UseVertexColor", "UseColorClipping"}},
      {TVantrelLambertMaterialSource::ClassInfo(), {"UseTexturing", "UseTexture0", "Texture"}},
      {TVantrelNormalMapMaterialSource::ClassInfo(), {"NormalMap", "DisplacementMap", "DisplacementX", "DisplacementDir"}},
      {TVantrelBumpMapMaterialSource::ClassInfo(), {"SpecularMap", "DisplacementY"}},
      {TVantrelPOMMaterialSource::ClassInfo(), {"ParallaxOcclusionMap", "ParallaxDiscardEdges", "DisplacementZ"}},
      {TVantrelPBRMaterialSource::ClassInfo(), {"MetalnessTexture", "UsePBRSpecularTexture", "UseParallaxOcclusion"}},
  };
  // Every listed name is looked up with FindProperty, and a null result fails for that name.
  for (const auto& [LClass, LNames] : LCases)
    for (const char* N : LNames) EXPECT_NE(LClass->FindProperty(N), nullptr) << LClass->ClassName() << "." << N;
  // The default source keeps them in code.
  EXPECT_EQ(TVantrelDefaultMaterialSource::ClassInfo()->FindProperty("UseTexture0"), nullptr);
  // Every kind's source is known by name, for forms.
  for (const char* N : {"TVantrelVertexColorMaterialSource", "TVantrelLambertMaterialSource", "TVantrelPhongMaterialSource",
                        "TVantrelBlinnMaterialSource", "TVantrelNormalMapMaterialSource", "TVantrelBumpMapMaterialSource",
                        "TVantrelPOMMaterialSource", "TVantrelPBRMaterialSource", "TVantrelDefaultMaterialSource"})
    EXPECT_NE(GetClass(N), nullptr) << N;
  // The layered source is expected to be unknown by name, unlike the nine sources listed before
  // it.
  EXPECT_EQ(GetClass("TVantrelLayeredMaterialSource"), nullptr);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

using KindsFormTest = testing::MaterialTest;

// A form holding every kind's source, with settings off their defaults and a picture in
// a pool, reads back into sources that write the same form again.
TEST_F(KindsFormTest, SourcesTravelThroughAForm) {
  // The settings are moved off their defaults so that the read-back checks can tell a streamed
  // value from a fresh default.
  auto* L = MakeSource<TVantrelLambertMaterialSource>();
  L->SetName("Lambert");
  L->SetColor(0xFF204060);
  L->SetShininess(12);
  L->SetUseSpecular(true);
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(3, 2));
  LPicture->Clear(0xFF00FF00);
  L->SetTexture(LPicture.get());
  L->GetTextureTiling(0);
  L->SetTextureTiling(0, TPointF(2, 5));
  auto* P = MakeSource<TVantrelPBRMaterialSource>();
  P->SetName("Metal");
  P->SetMetallicBias(0.9f);
  P->SetUsePBRAOTexture(false);
  P->SetDisplacementValue(3, 0.25f);
  auto* N = MakeSource<TVantrelNormalMapMaterialSource>();
  N->SetName("Bumpy");
  N->SetShadows(true);
  N->SetShadowMethod(TVantrelShadowMethod::VarianceShadowMapping);
  N->SetNormalIntensity(3);
  auto* V = MakeSource<TVantrelVertexColorMaterialSource>();
  V->SetName("Painted");
  V->SetUseColorClipping(true);

  // The whole tree under FRoot is written as text, read into a new component with no owner, and
  // written again. Identical text means the reader rebuilt everything the writer emits.
  const std::string LText = TWriter::WriteComponent(FRoot.get());
  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  EXPECT_EQ(TWriter::WriteComponent(LRead.get()), LText);

  // The sources are found by the names given above. A read object of another class makes
  // dynamic_cast return null, and the assertion then prints the form text.
  auto* L2 = dynamic_cast<TVantrelLambertMaterialSource*>(LRead->FindComponent("Lambert"));
  auto* P2 = dynamic_cast<TVantrelPBRMaterialSource*>(LRead->FindComponent("Metal"));
  auto* N2 = dynamic_cast<TVantrelNormalMapMaterialSource*>(LRead->FindComponent("Bumpy"));
  auto* V2 = dynamic_cast<TVantrelVertexColorMaterialSource*>(LRead->FindComponent("Painted"));
  ASSERT_TRUE(L2 && P2 && N2 && V2) << LText;
  EXPECT_EQ(L2->Color(), TAlphaColor(0xFF204060));
  EXPECT_EQ(L2->Shininess(), 12.0f);
  EXPECT_TRUE(L2->UseSpecular());
  // The 3x2 picture was cleared to 0xFF00FF00, so width 3 and that colour at (1, 1) show its
  // pixels were streamed, not just its presence.
  EXPECT_EQ(L2->Texture()->Width(), 3);
  EXPECT_EQ(L2->Texture()->GetPixel(1, 1), TAlphaColor(0xFF00FF00));
  // Tiling (2, 5) was set on texture 0, so Y must read back as 5.
  EXPECT_EQ(L2->GetTextureTiling(0).Y, 5.0f);
  EXPECT_EQ(L2->Bitmaps()->Count(), L->Bitmaps()->Count());
  EXPECT_EQ(P2->MetallicBias(), 0.9f);
  EXPECT_FALSE(P2->UsePBRAOTexture());
  // SetDisplacementValue(3, 0.25) wrote the fourth component, W.
  EXPECT_EQ(P2->Displacement().W, 0.25f);
  // The read PBR source must list the same pool entries in the same order as the one that was
  // written.
  EXPECT_EQ(testing::EntryNames(*P2), testing::EntryNames(*P));
  EXPECT_TRUE(N2->Shadows());
  EXPECT_EQ(N2->ShadowMethod(), TVantrelShadowMethod::VarianceShadowMapping);
  EXPECT_EQ(N2->NormalIntensity(), 3.0f);
  // Colour clipping was switched on above, so it must still be on after the form is read back.
  EXPECT_TRUE(V2->UseColorClipping());
  // The pictures' textures follow the read pool.
  EXPECT_EQ(testing::TextureNames(*L2->DefaultMaterial()), testing::EntryNames(*L2));
}

}  // namespace
}  // namespace vantrel
