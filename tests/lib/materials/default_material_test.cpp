// The default material and its source without drawing: the defines each switch sets, the
// clamps of the settings, the default pool entries that follow the defines, the pool's
// limits, the pass inputs and the definition round trip.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/context/context_gles_test_support.h"
#include "lib/materials/default.h"
#include "lib/materials/default_glsl.h"
#include "lib/materials/material_test_fixtures.h"
#include "lib/materials/behaviour.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/messaging.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using testing::EntryNames;
using testing::FS;
using testing::RaisedMessage;
using testing::TextureNames;
using testing::VS;

using DefaultMaterialTest = testing::MaterialTest;

// ---- defines ------------------------------------------------------------------------------

struct TSwitchCase {
  // The label SCOPED_TRACE puts on failures.
  const char* Name;
  // The setter and getter are built from member-function pointers, so one table covers every
  // switch.
  std::function<void(TVantrelDefaultMaterial&, bool)> Set;
  std::function<bool(const TVantrelDefaultMaterial&)> Get;
  // Defines the switch puts in both builders, and in the fragment builder only.
  std::vector<const char*> Both;
  std::vector<const char*> FragmentOnly;
};

TEST_F(DefaultMaterialTest, EverySwitchSetsItsDefinesAndReadsThemBack) {
  using M = TVantrelDefaultMaterial;
  const std::vector<TSwitchCase> LCases = {
      {"UseLighting", &M::SetUseLighting, &M::UseLighting, {"LIGHTING"}, {}},
      {"UseSpecular", &M::SetUseSpecular, &M::UseSpecular, {"USE_SPECULAR"}, {}},
      {"UseTexturing", &M::SetUseTexturing, &M::UseTexturing, {"USE_TEXTURE"}, {}},
      {"UseTexture0", &M::SetUseTexture0, &M::UseTexture0, {}, {"USE_TEXTURE0"}},
      {"UseDisplacementMapping", &M::SetUseDisplacementMapping, &M::UseDisplacementMapping, {"DISPLACEMENT"}, {}},
      {"UseNormalMapping", &M::SetUseNormalMapping, &M::UseNormalMapping, {"NORMALMAP", "BUMP"}, {}},
      {"UseSpecularMapping", &M::SetUseSpecularMapping, &M::UseSpecularMapping, {"SPECULARMAP"}, {}},
      {"UseEmissiveTexture", &M::SetUseEmissiveTexture, &M::UseEmissiveTexture, {"EMISSIVEMAP"}, {}},
      {"UseDepthMap", &M::SetUseDepthMap, &M::UseDepthMap, {"DEPTH"}, {}},
      {"UseParallaxOcclusion", &M::SetUseParallaxOcclusion, &M::UseParallaxOcclusion, {"POM"}, {}},
      {"UsePBRAlbedoTexture", &M::SetUsePBRAlbedoTexture, &M::UsePBRAlbedoTexture, {}, {"PBR_TEX_ALBEDO"}},
      {"UsePBRMetallicTexture", &M::SetUsePBRMetallicTexture, &M::UsePBRMetallicTexture, {}, {"PBR_TEX_METALLIC"}},
      {"UsePBRRoughnessTexture", &M::SetUsePBRRoughnessTexture, &M::UsePBRRoughnessTexture, {}, {"PBR_TEX_ROUGHNESS"}},
      {"UsePBRAOTexture", &M::SetUsePBRAOTexture, &M::UsePBRAOTexture, {}, {"PBR_TEX_AO"}},
      {"UsePBREmissiveTexture", &M::SetUsePBREmissiveTexture, &M::UsePBREmissiveTexture, {}, {"PBR_TEX_EMISSIVE"}},
      {"UsePBRSpecularTexture", &M::SetUsePBRSpecularTexture, &M::UsePBRSpecularTexture, {}, {"SpecularMapTexture"}},
      {"UseVertexColor", &M::SetUseVertexColor, &M::UseVertexColor, {"USE_VERTEXCOLOR"}, {}},
      {"UseColorClipping", &M::SetUseColorClipping, &M::UseColorClipping, {}, {"USE_COLORCLIP"}},
      {"UseAlphaCutoff", &M::SetUseAlphaCutoff, &M::UseAlphaCutoff, {}, {"USE_ALPHACUTOFF"}},
  };
  // Each case gets a fresh source, so one switch's defines cannot leak into the next case.
  for (const TSwitchCase& C : LCases) {
    SCOPED_TRACE(C.Name);
    TVantrelDefaultMaterial& LMaterial = *MakeSource()->DefaultMaterial();
    C.Set(LMaterial, true);
    EXPECT_TRUE(C.Get(LMaterial));
    // "Both" means the define must appear in the vertex and fragment builders alike.
    for (const char* D : C.Both) EXPECT_TRUE(VS(LMaterial, D) && FS(LMaterial, D)) << D;
    // A fragment-only define must stay out of the vertex builder, not merely show up in the
    // fragment one.
    for (const char* D : C.FragmentOnly) EXPECT_TRUE(FS(LMaterial, D) && !VS(LMaterial, D)) << D;
    C.Set(LMaterial, false);
    EXPECT_FALSE(C.Get(LMaterial));
    // Switching off must remove every define the switch set, from both builders.
    for (const char* D : C.Both) EXPECT_FALSE(VS(LMaterial, D) || FS(LMaterial, D)) << D;
    for (const char* D : C.FragmentOnly) EXPECT_FALSE(FS(LMaterial, D)) << D;
  }
}

TEST_F(DefaultMaterialTest, TexturingAndTheMapsThatNeedIt) {
  TVantrelDefaultMaterial& M = *MakeSource()->DefaultMaterial();
  // A map switch brings texturing with it, in both builders.
  for (auto LSet : {&TVantrelDefaultMaterial::SetUseTexture0, &TVantrelDefaultMaterial::SetUseDepthMap,
                    &TVantrelDefaultMaterial::SetUseNormalMapping}) {
    // Texturing is turned off before each call, so the test shows that the map setter turns it
    // back on.
    M.SetUseTexturing(false);
    (M.*LSet)(true);
    EXPECT_TRUE(VS(M, "USE_TEXTURE") && FS(M, "USE_TEXTURE"));
  }
  // Switching texturing off takes the base picture with it.
  M.SetUseTexture0(true);
  M.SetUseTexturing(false);
  EXPECT_FALSE(FS(M, "USE_TEXTURE0"));
  EXPECT_FALSE(M.UseTexture0());
  // Alpha cut-off carries its switch into the block.
  M.SetUseAlphaCutoff(true);
  // The block's cut-off flag is a float, 1 when the switch is on and 0 when it is off.
  EXPECT_EQ(M.ShaderData().Material._AlphaCutoff[0], 1.0f);
  M.SetUseAlphaCutoff(false);
  EXPECT_EQ(M.ShaderData().Material._AlphaCutoff[0], 0.0f);
}

TEST_F(DefaultMaterialTest, ShadowsReflectionsRefractionsAndEnvironment) {
  TVantrelDefaultMaterial& M = *MakeSource()->DefaultMaterial();
  // Picking a method while shadows are off adds none of the shadow defines.
  M.SetShadowMethod(TVantrelShadowMethod::VarianceShadowMapping);
  EXPECT_FALSE(FS(M, "SHADOW") || FS(M, "VARIANCESHADOWMAPPING") || FS(M, "SHADOWMAPPING"));
  // Turning shadows on adds SHADOW and only the chosen method's define, and it also turns
  // texturing on.
  M.SetShadows(true);
  EXPECT_TRUE(VS(M, "SHADOW") && FS(M, "VARIANCESHADOWMAPPING") && !FS(M, "SHADOWMAPPING"));
  EXPECT_TRUE(M.UseTexturing());
  M.SetShadowMethod(TVantrelShadowMethod::ShadowMapping);
  EXPECT_TRUE(FS(M, "SHADOWMAPPING") && !FS(M, "VARIANCESHADOWMAPPING"));
  // Turning shadows off clears SHADOW and the method define from both stages.
  M.SetShadows(false);
  EXPECT_FALSE(FS(M, "SHADOW") || FS(M, "SHADOWMAPPING") || VS(M, "SHADOWMAPPING"));

  M.SetReflections(true);
  M.SetRefractions(true);
  EXPECT_TRUE(M.Reflections() && M.Refractions() && FS(M, "REFLECTION") && FS(M, "REFRACTION"));
  // Environment mapping and reflection or refraction exclude each other: switching either side on
  // turns the other off.
  M.SetEnvironment(true);
  EXPECT_TRUE(M.Environment() && VS(M, "ENVIRONMENT"));
  EXPECT_FALSE(M.Reflections() || M.Refractions() || FS(M, "REFLECTION") || FS(M, "REFRACTION"));
  M.SetReflections(true);
  EXPECT_FALSE(M.Environment() || FS(M, "ENVIRONMENT"));

  M.SetDepthMapping(true);
  EXPECT_TRUE(M.DepthMapping() && FS(M, "DEPTH"));
  M.SetDepthMapping(false);
  EXPECT_FALSE(FS(M, "DEPTH"));
}

TEST_F(DefaultMaterialTest, TonemappingAndShadingModelDefines) {
  TVantrelDefaultMaterial& M = *MakeSource()->DefaultMaterial();
  M.SetTonemapping(TVantrelTonemapping::tmFilmic);
  EXPECT_TRUE(FS(M, "TONEMAP_FILMIC"));
  M.SetTonemapping(TVantrelTonemapping::tmHillBoost);
  EXPECT_TRUE(FS(M, "TONEMAP_ACES_HILL_EXPOSURE_BOOST"));
  EXPECT_FALSE(FS(M, "TONEMAP_FILMIC"));
  M.SetTonemapping(TVantrelTonemapping::tmNone);
  for (const char* D : ToneMappingDefines) {
    EXPECT_FALSE(FS(M, D)) << D;
    EXPECT_FALSE(VS(M, D)) << D;
  }
  // Every build sets CLIPPINGPLANE and the model's define, and only that one.
  const std::pair<TVantrelShadingModel, const char*> LModels[] = {{TVantrelShadingModel::smLambert, nullptr},
                                                                  {TVantrelShadingModel::smPhong, "PHONG"},
                                                                  {TVantrelShadingModel::smBlinnPhong, "BLINNPHONG"},
                                                                  {TVantrelShadingModel::smPBR, "PBR"}};
  for (const auto& [LModel, LDefine] : LModels) {
    M.SetShadingModel(LModel);
    // The block stores the model as the enum's integer value.
    EXPECT_EQ(M.ShaderData().ShadingModel, int(LModel));
    EXPECT_TRUE(VS(M, "CLIPPINGPLANE") && FS(M, "CLIPPINGPLANE"));
    for (const char* D : {"PHONG", "BLINNPHONG", "PBR"}) {
      // The model's define is expected only when it names this model; Lambert matches none of
      // them.
      const bool LExpected = LDefine && std::string(LDefine) == D;
      EXPECT_EQ(VS(M, D), LExpected) << D;
      EXPECT_EQ(FS(M, D), LExpected) << D;
    }
  }
}

TEST_F(DefaultMaterialTest, SettingsClampToTheirRanges) {
  TVantrelDefaultMaterial& M = *MakeSource()->DefaultMaterial();
  struct TCase {
    const char* Name;
    // The lambdas capture M by reference, so every row works on the same material, each setting a
    // value and reading it back at once.
    std::function<void(float)> Set;
    std::function<float()> Get;
    float In, Out;
  };
  // Rows show the limits: Shininess 150 becomes 100 and -3 becomes 0; ParallaxLevels 2 becomes 4
  // and 1000 becomes 256. The biases stay within 0 to 1; ShadingIntensity, TonemappingExposure and
  // NormalIntensity stop at 10; Brightness stops at 0.
  const std::vector<TCase> LCases = {
      {"Shininess", [&](float V) { M.SetShininess(V); }, [&] { return M.Shininess(); }, 150, 100},
      {"Shininess", [&](float V) { M.SetShininess(V); }, [&] { return M.Shininess(); }, -3, 0},
      {"ParallaxLevels", [&](float V) { M.SetParallaxLevels(int(V)); }, [&] { return float(M.ParallaxLevels()); }, 2, 4},
      {"ParallaxLevels", [&](float V) { M.SetParallaxLevels(int(V)); }, [&] { return float(M.ParallaxLevels()); }, 1000, 256},
      {"MetallicBias", [&](float V) { M.SetMetallicBias(V); }, [&] { return M.MetallicBias(); }, -1, 0},
      {"RoughnessBias", [&](float V) { M.SetRoughnessBias(V); }, [&] { return M.RoughnessBias(); }, 2, 1},
      {"AOBias", [&](float V) { M.SetAOBias(V); }, [&] { return M.AOBias(); }, 1.5f, 1},
      {"ShadingIntensity", [&](float V) { M.SetShadingIntensity(V); }, [&] { return M.ShadingIntensity(); }, 11, 10},
      {"Brightness", [&](float V) { M.SetBrightness(V); }, [&] { return M.Brightness(); }, -2, 0},
      {"TonemappingExposure", [&](float V) { M.SetTonemappingExposure(V); }, [&] { return M.TonemappingExposure(); }, 12, 10},
      {"NormalIntensity", [&](float V) { M.SetNormalIntensity(V); }, [&] { return M.NormalIntensity(); }, 10.5f, 10},
  };
  for (const TCase& C : LCases) {
    C.Set(C.In);
    EXPECT_EQ(C.Get(), C.Out) << C.Name << " " << C.In;
  }
}

TEST_F(DefaultMaterialTest, DefaultsNamesAndChangesWithoutARebuild) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  TVantrelDefaultMaterial& M = *S->DefaultMaterial();
  EXPECT_EQ(M.NormalIntensity(), 1.0f);
  EXPECT_EQ(M.ParallaxLevels(), 16);
  EXPECT_EQ(M.MetallicBias(), 0.25f);
  EXPECT_EQ(M.RoughnessBias(), 0.75f);
  EXPECT_EQ(M.AOBias(), 1.0f);
  EXPECT_EQ(M.ShadingModel(), TVantrelShadingModel::smBlinnPhong);
  // A new block starts with TimeInfo.X equal to TimeInfo.Z.
  EXPECT_EQ(M.ShaderData().TimeInfo.X, M.ShaderData().TimeInfo.Z);
  // A new material has no program yet, so it starts out outdated.
  EXPECT_TRUE(M.ShaderProgramOutdated());
  // The pair's names carry the material's address in 16 upper-case hex digits.
  const std::string LKey = IntToHex(uint64_t(reinterpret_cast<uintptr_t>(&M)), 16);
  EXPECT_EQ(M.VertexShaderName(), "default-" + LKey + ".fvs");
  EXPECT_EQ(M.PixelShaderName(), "default-" + LKey + ".fps");
  // Colours live in the block: no rebuild.
  M.RegisterShaders();
  S->SetColor(0xFF336699);
  // Color and Diffuse are two names for the same value: setting either one is read back through
  // the other.
  EXPECT_EQ(S->Diffuse(), TAlphaColor(0xFF336699));
  S->SetDiffuse(0xFF112233);
  EXPECT_EQ(S->Color(), TAlphaColor(0xFF112233));
  EXPECT_FALSE(M.ShaderProgramOutdated());
  // A hook text is part of the next pair.
  TStringList LLines;
  LLines.SetText("void SurfaceShader(inout TLocals DATA){\n  DATA.BaseColor.r = 0.5;\n}");
  // A surface hook changes the shader text, so the program is outdated again and the hook's body
  // appears in the fragment source.
  S->SetSurfaceShader(LLines);
  EXPECT_TRUE(M.ShaderProgramOutdated());
  EXPECT_NE(testing::StageText(M.FragmentShaderSource()).find("DATA.BaseColor.r = 0.5;"), std::string::npos);
}

TEST_F(DefaultMaterialTest, SamplerDeclarationsOfThePool) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  TVantrelDefaultMaterial& M = *S->DefaultMaterial();
  int32_t LIndex = 0;
  // Kind 7 lies outside TContextShaderKind and is refused.
  EXPECT_EQ(RaisedMessage([&] { M.DoGetTextureShaderVariables(static_cast<TContextShaderKind>(7), LIndex); }),
            "TVantrelDefaultMaterial.DoGetTextureShaderVariables - invalid shader kind");
  // An array pool without members still declares one element in the fragment stage only.
  M.Textures()->SetDeclareAsArray(true);
  M.DoChange();
  EXPECT_NE(testing::StageText(M.FragmentShaderSource()).find("_PoolTexture[1];"), std::string::npos);
  EXPECT_EQ(testing::StageText(M.VertexShaderSource()).find("_PoolTexture["), std::string::npos);
  // Members become elements; entries of their own and dynamic ones keep their samplers.
  S->Bitmaps()->SetDeclareAsArray(true);
  // Both entries are array members; they become elements 0 and 1.
  for (const char* N : {"A", "B"}) S->AddBitmapToPool(N, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte,
                                                        false, false, false, TContextShaderKind::PixelShader,
                                                        TVantrelTextureKind::Texture2D);
  // "Own" differs from A and B only in its sixth argument, true, and it keeps a sampler of its own
  // instead of becoming an element.
  S->AddBitmapToPool("Own", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, false, true, false,
                     TContextShaderKind::PixelShader, TVantrelTextureKind::Texture2D);
  // The index is an in/out counter and advances by one for each variable returned, so it is reset
  // before the call; three variables move it from 0 to 3.
  LIndex = 0;
  const std::vector<TContextShaderVariable> LVariables =
      M.DoGetTextureShaderVariables(TContextShaderKind::PixelShader, LIndex);
  std::vector<std::string> LNames;
  for (const auto& V : LVariables) LNames.push_back(V.Name);
  // Variable names carry no underscore, while the declarations in the shader text do.
  EXPECT_EQ(LNames, (std::vector<std::string>{"PoolTexture[0]", "PoolTexture[1]", "Own"}));
  EXPECT_EQ(LIndex, 3);
  // Only the array members count toward _PoolTextures: 2, not 3.
  EXPECT_EQ(M.ShaderData().Material._PoolTextures, 2);
  const std::string LText = M.FragmentShaderNode()->ToString();
  EXPECT_NE(LText.find("_PoolTexture[2];"), std::string::npos);
  EXPECT_NE(LText.find("sampler2D _Own;"), std::string::npos);
}

// ---- default pool entries -----------------------------------------------------------------

TEST_F(DefaultMaterialTest, DefaultEntriesFollowTheDefines) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  // A fresh source with every switch off has no pool entries.
  EXPECT_TRUE(EntryNames(*S).empty());
  S->SetUseTexture0(true);
  // Texture0 is a static RGBA8 entry read from BGRA, used by the fragment stage and left out of
  // the array form.
  ASSERT_EQ(EntryNames(*S), std::vector<std::string>{"Texture0"});
  const TVantrelBitmapPoolEntry* E = S->Bitmaps()->Items(0);
  EXPECT_EQ(E->InternalFormat(), TPixelFormatEx::RGBA8);
  EXPECT_EQ(E->Format(), TPixelFormatEx::BGRA);
  EXPECT_FALSE(E->IsDynamic());
  EXPECT_TRUE(E->IgnoreInArray());
  EXPECT_EQ(E->ShaderKind(), TContextShaderKind::PixelShader);
  // The material's texture list follows the source's pool entries.
  EXPECT_EQ(TextureNames(*S->DefaultMaterial()), std::vector<std::string>{"Texture0"});
  S->SetUseTexture0(false);
  EXPECT_TRUE(EntryNames(*S).empty());
  EXPECT_TRUE(TextureNames(*S->DefaultMaterial()).empty());

  // The shaders sample the first shadow map: it alone takes a slot of the pool.
  S->SetShadows(true);
  EXPECT_EQ(EntryNames(*S), std::vector<std::string>{"ShadowMapTexture0"});
  S->SetShadows(false);
  EXPECT_TRUE(EntryNames(*S).empty());

  S->SetReflections(true);
  S->SetRefractions(true);
  // Reflection and refraction each add their own entry, in that order.
  EXPECT_EQ(EntryNames(*S), (std::vector<std::string>{"ReflectionTexture", "RefractionTexture"}));
  S->SetEnvironment(true);
  // Environment replaces both with a single dynamic cube map.
  ASSERT_EQ(EntryNames(*S), std::vector<std::string>{"EnvironmentTexture"});
  EXPECT_EQ(S->Bitmaps()->Items(0)->TextureKind(), TVantrelTextureKind::CubeMap);
  EXPECT_TRUE(S->Bitmaps()->Items(0)->IsDynamic());
}

TEST_F(DefaultMaterialTest, AddingToThePool) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  // Every argument but the name and kind is fixed, so entries differ only in those two.
  const auto Add = [&](const std::string& AName, TVantrelTextureKind AKind = TVantrelTextureKind::Texture2D) {
    return S->AddBitmapToPool(AName, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, false, false, false,
                              TContextShaderKind::PixelShader, AKind);
  };
  // An empty name is refused before anything is added.
  EXPECT_EQ(RaisedMessage([&] { Add(""); }), "failed to add bitmap to pool - no entry name supplied!");
  Add("A");
  Add("B");
  // Another texture kind replaces the entry, at the end.
  Add("A", TVantrelTextureKind::CubeMap);
  EXPECT_EQ(EntryNames(*S), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(S->Bitmaps()->Items(1)->TextureKind(), TVantrelTextureKind::CubeMap);
  // The same name again updates its entry.
  EXPECT_EQ(Add("B"), S->Bitmaps()->Items(0));
  // B, A and E2 to E15 make 16 entries, the limit.
  for (int I = 2; I < 16; ++I) Add("E" + std::to_string(I));
  ASSERT_EQ(S->Bitmaps()->Count(), 16);
  // A new name beyond 16 raises, and the count stays at 16.
  EXPECT_EQ(RaisedMessage([&] { Add("Seventeenth"); }),
            "failed to add bitmap to pool - maximum number of textures in pool reached = 16");
  EXPECT_EQ(S->Bitmaps()->Count(), 16);
  // A full pool still updates the entries it has.
  EXPECT_EQ(RaisedMessage([&] { Add("E5"); }), "");
}

TEST_F(DefaultMaterialTest, AFullPoolKeepsItsDefaultEntriesInStep) {
  // The shadow map and 15 entries of the user fill the pool; refreshing the default
  // entries updates those that exist instead of failing.
  TVantrelDefaultMaterialSource* S = MakeSource();
  // Shadows bring the ShadowMapTexture0 entry, and the loop then adds 15 more, for 16 in all.
  S->SetShadows(true);
  for (int I = 0; I < 15; ++I)
    S->AddBitmapToPool("User" + std::to_string(I), TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, false,
                       false, false, TContextShaderKind::PixelShader, TVantrelTextureKind::Texture2D);
  // Refreshing finds the shadow entry already there and needs no new slot, so it does not hit the
  // limit.
  EXPECT_EQ(RaisedMessage([&] { S->UpdateDefaultBitmaps(); }), "");
  EXPECT_EQ(S->Bitmaps()->Count(), 16);
  // Loaded runs the same refresh and also raises nothing.
  EXPECT_EQ(RaisedMessage([&] { S->Loaded(); }), "");
}

// A pool read with more than 16 entries keeps them: switches that need no new entry still
// work and the refresh goes through, while a switch that would grow the pool is refused.
TEST_F(DefaultMaterialTest, AnOverfullPoolKeepsItsEntriesButDoesNotGrow) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  S->SetName("Crowded");
  // Reflections add one entry; the 17 added straight to the collection skip the 16-entry check, so
  // the pool holds 18.
  S->SetReflections(true);
  for (int I = 0; I < 17; ++I) S->Bitmaps()->Add()->SetDisplayName("Read" + std::to_string(I));
  ASSERT_EQ(S->Bitmaps()->Count(), 18);
  EXPECT_EQ(RaisedMessage([&] { S->UpdateDefaultBitmaps(); }), "");
  // With shadows off, the method change needs no entry.
  EXPECT_EQ(RaisedMessage([&] { S->SetShadowMethod(TVantrelShadowMethod::VarianceShadowMapping); }), "");
  // Environment takes the place of the reflection entry.
  EXPECT_EQ(RaisedMessage([&] { S->SetEnvironment(true); }), "");
  EXPECT_EQ(S->Bitmaps()->Count(), 18);
  // Shadows would add a 19th entry, so the switch is refused: it stays off and the pool is
  // unchanged.
  EXPECT_EQ(RaisedMessage([&] { S->SetShadows(true); }),
            "Crowded (TVantrelDefaultMaterialSource) - cannot switch Shadows on: the material would need 19 textures "
            "and its pool holds at most 16");
  EXPECT_FALSE(S->Shadows());
  EXPECT_EQ(S->Bitmaps()->Count(), 18);
}

// A form whose switches want an entry its full pool cannot take still loads: the source
// keeps the pool it was given and the log says which source could not take the entry.
TEST_F(DefaultMaterialTest, AFormWhosePoolCannotTakeItsSwitchesStillLoads) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  S->SetName("Crowded");
  // Sixteen user entries fill the pool before the form is written.
  for (int I = 0; I < 16; ++I)
    S->AddBitmapToPool("User" + std::to_string(I), TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte, false,
                       true, false, TContextShaderKind::PixelShader, TVantrelTextureKind::Texture2D);
  std::string LText = TWriter::WriteComponent(FRoot.get());
  const std::string LObject = "object Crowded: TVantrelDefaultMaterialSource";
  ASSERT_NE(LText.find(LObject), std::string::npos) << LText;
  // The property is inserted right after the object header, so reading the form sets Shadows on
  // this source.
  LText.insert(LText.find(LObject) + LObject.size(), "\n  Shadows = True");
  // A new root with no owner receives the read components.
  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TLogCapture LLog;
  ASSERT_NO_THROW(TReader::ReadComponent(LText, LRead.get()));
  auto* S2 = dynamic_cast<TVantrelDefaultMaterialSource*>(LRead->FindComponent("Crowded"));
  ASSERT_NE(S2, nullptr);
  // The switch is read as on even though its shadow entry could not be added.
  EXPECT_TRUE(S2->Shadows());
  // The read pool has the same entry names as the written one, so nothing was dropped or added.
  EXPECT_EQ(EntryNames(*S2), EntryNames(*S));
  // The logged message begins with the source's name and class, so the log shows which source
  // failed.
  EXPECT_TRUE(LLog.Contains("Crowded (TVantrelDefaultMaterialSource) - failed to add bitmap to pool - maximum number "
                            "of textures in pool reached = 16"));
}

TEST_F(DefaultMaterialTest, PicturesOfMissingEntries) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  // Outside the designer, asking for or setting a picture whose switch is off raises.
  EXPECT_EQ(RaisedMessage([&] { S->Texture(); }), "Texture0 not activated in material");
  EXPECT_EQ(RaisedMessage([&] { S->NormalMap(); }), "NormalMapTexture not activated in material");
  EXPECT_EQ(RaisedMessage([&] { S->DisplacementMap(); }), "DisplacementMapTexture not activated in material");
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(4, 4));
  EXPECT_EQ(RaisedMessage([&] { S->SetNormalMap(LPicture.get()); }), "NormalMapTexture not activated in material");
  // In the designer, the same getters return nullptr instead of raising.
  S->SetDesigning(true);
  EXPECT_EQ(S->Texture(), nullptr);
  EXPECT_EQ(S->NormalMap(), nullptr);
  // In the designer, giving a picture makes the entry when the material allows it.
  S->DefaultMaterial()->SetUseTexture0(true);
  S->SetTexture(LPicture.get());
  ASSERT_NE(S->Texture(), nullptr);
  EXPECT_EQ(S->Texture()->Width(), 4);
}

TEST_F(DefaultMaterialTest, PassInputsAndTheirRemoval) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  // The fake passes are owned by the root, so they can be freed one at a time while the source
  // still refers to them.
  auto* LReflection = New<testing::TFakePass>(FRoot.get());
  auto* LShadow = New<testing::TFakePass>(FRoot.get());
  auto* LDepth = New<testing::TFakePass>(FRoot.get());
  S->SetReflections(true);
  S->SetReflectionPass(LReflection);
  S->SetShadowMapPass(3, LShadow);
  // Setting a depth pass turns depth mapping on.
  S->SetDepthPass(LDepth);
  EXPECT_TRUE(S->DefaultMaterial()->DepthMapping());
  EXPECT_EQ(S->GetShadowMapPass(3), LShadow);
  // A shadow map index that was never set reads as nullptr.
  EXPECT_EQ(S->GetShadowMapPass(2), nullptr);
  // Freeing the reflection pass clears only the reference; the switch and its input key remain.
  LReflection->Free();
  EXPECT_EQ(S->ReflectionPass(), nullptr);
  EXPECT_TRUE(S->Reflections());
  EXPECT_TRUE(S->Inputs().ContainsKey(std::string("ReflectionTexture")));
  // Every index lets go of a pass that goes, not only shadow map 0.
  LShadow->Free();
  EXPECT_EQ(S->GetShadowMapPass(3), nullptr);
  // Clearing the depth pass switches depth mapping off.
  LDepth->Free();
  EXPECT_EQ(S->DepthPass(), nullptr);
  EXPECT_FALSE(S->DefaultMaterial()->DepthMapping());
}

// ---- definitions --------------------------------------------------------------------------

TEST_F(DefaultMaterialTest, LoadingADefinition) {
  // Pairs of SpecPow and the expected shininess: 0.5 stays 0.5, 37.2 becomes 38, and 500 is
  // clamped to 100. EXPECT_FLOAT_EQ allows a few ulps of difference.
  const std::pair<float, float> LPowers[] = {{0.5f, 0.5f}, {37.2f, 38.0f}, {500.0f, 100.0f}};
  for (const auto& [LIn, LOut] : LPowers) {
    TMaterialDef LDef;
    LDef.SpecPow = LIn;
    EXPECT_FLOAT_EQ(TVantrelDefaultMaterialSource::CreateFromDefinition(FRoot.get(), &LDef)->Shininess(), LOut) << LIn;
  }
  TMaterialDef LDef;
  LDef.UseTexture0 = false;
  LDef.Diffuse = TAlphaColorF(0.1f, 0.2f, 0.3f, 1);
  LDef.UseClipping = true;
  LDef.Clipping = TAlphaColorF(1, 0, 0, 0.5f);
  LDef.Tonemapping = TVantrelTonemapping::tmReinhard;
  LDef.ParallaxLevels = 64;
  LDef.Metallic = 0.4f;
  // Three user-specific textures plus a normal one make four texture definitions, which explains
  // the name Texture4 below.
  for (int I = 0; I < 3; ++I) LDef.AddTexture(TColorChannelDef::UserSpecific, nullptr, false);
  LDef.AddTexture(TColorChannelDef::Normal, nullptr, false);
  // Extensions are matched by name; their property values set the source's shadows and
  // displacement.
  LDef.AddExtension("Shading")->Properties().AddOrSetValue("Shadows", TValue::From(true));
  LDef.AddExtension("Displacement")->Properties().AddOrSetValue("Displacement", TValue::From(TVector3D(1, 2, 3, 4)));
  TVantrelDefaultMaterialSource* S = TVantrelDefaultMaterialSource::CreateFromDefinition(FRoot.get(), &LDef);
  ASSERT_NE(S, nullptr);
  // The source keeps a pointer to the definition it was made from.
  EXPECT_EQ(S->MaterialDefinition(), &LDef);
  EXPECT_EQ(S->DiffuseF().B, 0.3f);
  EXPECT_TRUE(S->UseColorClipping());
  EXPECT_EQ(S->ClippingColorF().A, 0.5f);
  EXPECT_EQ(S->Tonemapping(), TVantrelTonemapping::tmReinhard);
  EXPECT_EQ(S->ParallaxLevels(), 64);
  EXPECT_EQ(S->MetallicBias(), 0.4f);
  EXPECT_TRUE(S->Shadows());
  EXPECT_TRUE(S->UseNormalMapping());
  // The displacement vector comes across whole: its third component is 3.
  EXPECT_EQ(S->Displacement().Z, 3.0f);
  // Channels past the named ones are numbered by the count of texture definitions.
  const std::vector<std::string> LNames = EntryNames(*S);
  EXPECT_NE(std::find(LNames.begin(), LNames.end(), "Texture4"), LNames.end());
  EXPECT_NE(std::find(LNames.begin(), LNames.end(), "NormalMapTexture"), LNames.end());
  // Another kind of definition is passed over.
  TTextureDef LTexture;
  // A definition that is not a material definition gives no source.
  EXPECT_EQ(TVantrelDefaultMaterialSource::CreateFromDefinition(FRoot.get(), &LTexture), nullptr);
}

TEST_F(DefaultMaterialTest, StoringToADefinitionAndBack) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  S->SetShadingModel(TVantrelShadingModel::smPhong);
  S->SetUseLighting(true);
  S->SetUseTexture0(true);
  S->SetShininess(40);
  S->SetAmbient(0xFF102030);
  S->SetReflectionPower(0.3f);
  S->SetShadowMethod(TVantrelShadowMethod::VarianceShadowMapping);
  S->SetShadingIntensity(2.5f);
  // The tiling of slot 0 is read once before it is set.
  S->GetTextureTiling(0);
  S->SetTextureTiling(0, TPointF(2, 3));
  TMaterialDef LDef;
  S->StoreToDefinition(&LDef);
  // The definition stores the source's qualified class name, which is what loading matches
  // against.
  EXPECT_EQ(LDef.TypeName, "Vantrel.Material.Default.TVantrelDefaultMaterialSource");
  EXPECT_EQ(LDef.SpecPow, 40.0f);
  EXPECT_EQ(LDef.ShadingModel, TVantrelShadingModel::smPhong);
  ASSERT_NE(LDef.GetExtension("Displacement"), nullptr);
  EXPECT_FALSE(LDef.GetExtension("Displacement")->Properties().Items(std::string("DisplacementMap")).AsBoolean());
  // Variance shadow mapping is stored as the integer 1 under the Shading extension.
  EXPECT_EQ(LDef.GetExtension("Shading")->Properties().Items(std::string("ShadowMethod")).AsInteger(), 1);
  ASSERT_NE(LDef.GetTexture(TColorChannelDef::Diffuse), nullptr);
  // Texture0's tiling is stored with its Diffuse channel texture.
  EXPECT_EQ(LDef.GetTexture(TColorChannelDef::Diffuse)->Tiling.Y, 3.0f);
  // Stored twice: the extensions are not repeated.
  S->StoreToDefinition(&LDef);
  // A second store reuses the three existing extensions instead of adding more.
  EXPECT_EQ(LDef.Extensions()->Count(), 3);

  // Reading the stored definition back gives the same settings.
  TVantrelDefaultMaterialSource* LCopy = TVantrelDefaultMaterialSource::CreateFromDefinition(FRoot.get(), &LDef);
  EXPECT_EQ(LCopy->ShadingModel(), TVantrelShadingModel::smPhong);
  EXPECT_EQ(LCopy->Shininess(), 40.0f);
  EXPECT_EQ(LCopy->Ambient(), TAlphaColor(0xFF102030));
  EXPECT_EQ(LCopy->ShadowMethod(), TVantrelShadowMethod::VarianceShadowMapping);
  EXPECT_EQ(LCopy->ShadingIntensity(), 2.5f);
  EXPECT_TRUE(LCopy->UseTexture0());
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// A model as the source looks for one: the class of that qualified name, or one derived.
class TModelLookalike : public TVantrelMesh {
 public:
  // The class information is built once as a function-local static: a class registered as
  // "TVantrelModel" in "Vantrel.Model", derived from TVantrelMesh.
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TModelLookalike>("TVantrelModel", "Vantrel.Model", TVantrelMesh::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
};

// Every hook of this behaviour does nothing, and it declines to register a uniform buffer by
// returning false.
class TIdleBehaviour : public TVantrelMaterialBehaviour {
 public:
  bool DoOnRegisterUniformBuffer(std::string&, void*&, int32_t&) override { return false; }
  void DoOnCreateShader(TVantrelNodeBuilder*, TContextShaderKind) override {}
  void DoOnUpdateShader(TVantrelNodeBuilder*, TContextShaderKind) override {}
  void DoOnRemoveShader(TVantrelNodeBuilder*, TContextShaderKind) override {}
  void Apply(TMaterial*, TContext3D*, TVantrelMaterialBehaviourItem*) override {}
};

using DefaultSourceTest = testing::MaterialTest;

TEST_F(DefaultSourceTest, BehaviourReferencesAreFoundInTheEnclosingModel) {
  // Once the class is registered, FindModel recognises the owning lookalike as the source's model.
  RegisterClass(TModelLookalike::ClassInfo());
  auto* LModel = New<TModelLookalike>(FRoot.get());
  auto* LBehaviour = New<TIdleBehaviour>(LModel);
  TMaterialBehaviourDef LBehaviourDef;
  LBehaviourDef.SetId("glow");
  LBehaviour->SetDef(&LBehaviourDef);
  auto* S = New<TVantrelDefaultMaterialSource>(LModel);
  EXPECT_EQ(S->FindModel(), LModel);
  TMaterialDef LDef;
  // The reference is cleared after it is added, so loading sees it as unresolved.
  TBehaviourRefDef* LRef = LDef.AddMaterialBehaviourRef("Glow", &LBehaviourDef);
  ASSERT_NE(LRef, nullptr);
  LRef->SetReference(nullptr);
  TLogCapture LLog;
  S->LoadFromDefinition(&LDef);
  // Unresolved in the definition: reported, and still found by its id.
  EXPECT_TRUE(LLog.Contains("failed to find material behaviour reference \"glow\" (\"Glow\") on loading material from definition"));
  // The behaviour is still attached, found by the id "glow" inside the model.
  EXPECT_TRUE(S->MaterialBehaviourAttached(LBehaviour));
  // After unregistering, the model class is unknown and FindModel returns nullptr.
  UnRegisterClass(TModelLookalike::ClassInfo());
  // Without a model class there is no model.
  EXPECT_EQ(S->FindModel(), nullptr);
  // LBehaviourDef is a local, so the behaviour lets go of it before the test ends.
  LBehaviour->SetDef(nullptr);
}

TEST_F(DefaultSourceTest, AContextResetMakesTheTexturesAndShadersAnew) {
  TVantrelDefaultMaterialSource* S = MakeSource();
  S->SetUseTexture0(true);
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(2, 2));
  S->SetTexture(LPicture.get());
  // Registering first clears the outdated flag, so the reset is what makes it outdated again.
  S->DefaultMaterial()->RegisterShaders();
  int LChanges = 0;
  S->AddChangeHandler([&](TMaterialSource*) { ++LChanges; });
  // A context reset, sent to every listener, notifies the source's change handlers exactly once.
  TMessageManager::DefaultManager().SendMessage(nullptr, TContextResetMessage());
  EXPECT_EQ(LChanges, 1);
  EXPECT_TRUE(S->DefaultMaterial()->ShaderProgramOutdated());
  // After the reset, the material's pool entry uses the bitmap's current texture again.
  EXPECT_EQ(S->DefaultMaterial()->FindTexturePoolEntryByName("Texture0")->Texture(),
            S->FindBitmapEntryByName("Texture0")->Bitmap()->ExistingTexture());
}

}  // namespace
}  // namespace vantrel
