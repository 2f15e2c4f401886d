// Every material kind accepts every switch it has, at any time: shadows, reflections,
// refraction, environment, each map switch and parallax, set on a live source before or
// after its pictures, leave a material whose program links and draws. A switch the pool
// has no room for is refused with a message and leaves the source as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lib/materials/blinn.h"
#include "lib/materials/bump_map.h"
#include "lib/materials/lambert.h"
#include "lib/materials/material_scene.h"
#include "lib/materials/material_test_fixtures.h"
#include "lib/materials/normal_map.h"
#include "lib/materials/pbr.h"
#include "lib/materials/phong.h"
#include "lib/materials/pom.h"
#include "lib/materials/terrain.h"
#include "lib/materials/vertex_color.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/texture.h"

namespace vantrel {
namespace {

using testing::EntryNames;
using testing::StageText;

struct TKind {
  const char* Name;
  std::function<TVantrelDefaultMaterialSource*(TComponent*)> Make;
};

template <class T>
TKind Kind(const char* AName) {
  return {AName, [](TComponent* AOwner) -> TVantrelDefaultMaterialSource* { return New<T>(AOwner); }};
}

const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> LKinds = {
      Kind<TVantrelDefaultMaterialSource>("default"),   Kind<TVantrelVertexColorMaterialSource>("vertex colour"),
      Kind<TVantrelLambertMaterialSource>("Lambert"),   Kind<TVantrelPhongMaterialSource>("Phong"),
      Kind<TVantrelBlinnMaterialSource>("Blinn-Phong"), Kind<TVantrelNormalMapMaterialSource>("normal map"),
      Kind<TVantrelBumpMapMaterialSource>("bump map"),  Kind<TVantrelPOMMaterialSource>("parallax occlusion"),
      Kind<TVantrelPBRMaterialSource>("PBR"),           Kind<TVantrelTerrainMaterialSource>("terrain"),
  };
  return LKinds;
}

struct TSwitch {
  std::string Name;
  std::function<void(TVantrelDefaultMaterialSource&)> On;
  std::function<bool(const TVantrelDefaultMaterialSource&)> IsOn;
  // A map switch that needs texturing, which the vertex-colour kind drops at its next build.
  bool NeedsTexturing = false;
  // Done before the switch (and before a refused switch's state is taken).
  std::function<void(TVantrelDefaultMaterialSource&)> Prepare = [](TVantrelDefaultMaterialSource&) {};
};

std::vector<TSwitch> Switches() {
  using S = TVantrelDefaultMaterialSource;
  std::vector<TSwitch> L = {
      {"Shadows", [](S& A) { A.SetShadows(true); }, [](const S& A) { return A.Shadows(); }},
      {"Shadows", [](S& A) { A.SetShadows(true); }, [](const S& A) { return A.Shadows(); }, false,
       [](S& A) { A.SetShadowMethod(TVantrelShadowMethod::VarianceShadowMapping); }},
      {"Reflections", [](S& A) { A.SetReflections(true); }, [](const S& A) { return A.Reflections(); }},
      {"Refractions", [](S& A) { A.SetRefractions(true); }, [](const S& A) { return A.Refractions(); }},
      {"Environment", [](S& A) { A.SetEnvironment(true); }, [](const S& A) { return A.Environment(); }},
      {"UseTexture0", [](S& A) { A.SetUseTexture0(true); }, [](const S& A) { return A.UseTexture0(); }, true},
      {"UseParallaxOcclusion", [](S& A) { A.SetUseParallaxOcclusion(true); },
       [](const S& A) { return A.UseParallaxOcclusion(); }},
  };
  for (const TVantrelMapSwitch& M : MapSwitches()) {
    const bool LTexturing = !std::string_view(M.Name).starts_with("UsePBR");
    L.push_back({M.Name, [M](S& A) { (A.*M.Set)(true); }, [M](const S& A) { return (A.*M.Get)(); }, LTexturing});
  }
  return L;
}

// What a switch changes and a refused switch must leave as it was.
struct TSourceState {
  std::vector<std::string> VertexDefines, FragmentDefines, Entries, Textures;
  std::string VertexText, FragmentText;
  std::vector<bool> Switches;
  bool Outdated = false;
  bool operator==(const TSourceState&) const = default;
};

TSourceState StateOf(const TVantrelDefaultMaterialSource& ASource) {
  const TVantrelDefaultMaterial& M = *ASource.DefaultMaterial();
  TSourceState L;
  for (const auto& D : M.VertexShaderNode()->Defines()) L.VertexDefines.push_back(D.Key);
  for (const auto& D : M.FragmentShaderNode()->Defines()) L.FragmentDefines.push_back(D.Key);
  L.Entries = EntryNames(ASource);
  L.Textures = testing::TextureNames(M);
  L.VertexText = StageText(M.VertexShaderSource());
  L.FragmentText = StageText(M.FragmentShaderSource());
  for (const TSwitch& W : Switches()) L.Switches.push_back(W.IsOn(ASource));
  L.Switches.push_back(ASource.ShadowMethod() == TVantrelShadowMethod::VarianceShadowMapping);
  L.Outdated = M.ShaderProgramOutdated();
  return L;
}

// The picture an entry gets: what leaves a surface plainly visible (a flat normal, no
// displacement, no parallax depth).
TAlphaColor PictureColor(const std::string& AEntry) {
  if (AEntry == "NormalMapTexture") return 0xFF8080FF;
  if (AEntry == "DisplacementMapTexture" || AEntry == "POMTexture") return 0xFF000000;
  return 0xFFC0A080;
}

// Every picture-less entry that is not fed by a pass gets a picture; a terrain without bands
// gets two, one over every height and one over the sphere's upper half (several pictures
// make a sampler array its shader indexes).
void GivePictures(TVantrelDefaultMaterialSource& ASource) {
  if (auto* LTerrain = dynamic_cast<TVantrelTerrainMaterialSource*>(&ASource)) {
    bool LHasBand = false;
    for (int I = 0; I < LTerrain->Bitmaps()->Count(); ++I)
      LHasBand = LHasBand || dynamic_cast<TVantrelTerrainBitmap*>(LTerrain->Bitmaps()->Items(I))->MaxHeight() < 0;
    for (const auto& [LName, LColor, LMax, LMin] : {std::tuple{"Everywhere", 0xFFC0A080u, -100.0f, 100.0f},
                                                    std::tuple{"Above", 0xFF203040u, -100.0f, 0.0f}}) {
      if (LHasBand) break;
      auto* B = static_cast<TVantrelTerrainBitmap*>(LTerrain->Bitmaps()->Add());
      B->SetDisplayName(LName);
      const TAlphaColor C = LColor;
      B->SetBitmap(testing::MakePicture(4, 4, [C](int, int) { return C; }).get());
      B->SetMaxHeight(LMax);
      B->SetMinHeight(LMin);
    }
  }
  for (int I = 0; I < ASource.Bitmaps()->Count(); ++I) {
    TVantrelBitmapPoolEntry* E = ASource.Bitmaps()->Items(I);
    if (E->IsDynamic() || !E->Bitmap()->IsEmpty()) continue;
    const TAlphaColor C = PictureColor(E->DisplayName());
    E->SetBitmap(testing::MakePicture(4, 4, [C](int, int) { return C; }).get());
  }
}

// A white sphere by vertex colour, for the kinds that colour by vertex.
TMeshDef* WhiteSphere() {
  return testing::NewSphereDef(24, 16, [](const TPoint3D&) { return TAlphaColorF(1, 1, 1, 1); });
}

class KindsSwitchesTest : public testing::MaterialSceneTest {
 protected:
  // Whether the material's pair linked: no build error and a program on the context.
  static bool Linked(const TVantrelDefaultMaterialSource& ASource) {
    const TVantrelDefaultMaterial& M = *ASource.DefaultMaterial();
    return !M.ErrorOnBuildingShader() && M.VertexShader() && M.PixelShader() &&
           TVantrelContext::GetProgram(M.VertexShader(), M.PixelShader()) != nullptr;
  }
  // A shadow map pass whose map holds AColor everywhere, at depth 0.5 for every point.
  testing::TFakePass* ShadowPass(TVantrelMaterialPassKind AKind, TAlphaColor AColor) {
    auto* P = New<testing::TFakePass>(FRoot.get());
    P->Kind = AKind;
    P->Output = FContext->PlaceholderTexture(AColor);
    P->Matrix = TMatrix3D(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1);
    return P;
  }
};

// A sampler the stage text uses but does not declare, if any.
std::string UndeclaredSampler(const std::string& AText) {
  for (const char* LName :
       {"_Texture0", "_NormalMapTexture", "_DisplacementMapTexture", "_SpecularMapTexture", "_POMTexture",
        "_MetalnessTexture", "_RoughnessTexture", "_AmbientOcclusionTexture", "_EmissiveTexture", "_ReflectionTexture",
        "_RefractionTexture", "_EnvironmentTexture", "_ShadowMapTexture0"}) {
    const bool LDeclared = AText.find(std::string(LName) + ";") != std::string::npos;
    if (!LDeclared && AText.find(std::string(LName) + ",") != std::string::npos) return LName;
  }
  return {};
}

// Each kind with each switch, set before and after the pictures: the switch reads back on,
// every sampler the texts use is declared, the pair links on the engine's context and the
// sphere shows. A pair of texts seen before is not compiled again: its verdict stands. With
// shadows on, a map that puts everything in shadow darkens a lit kind, a map that puts
// nothing in shadow leaves it as without a pass.
TEST_F(KindsSwitchesTest, EveryKindTakesEverySwitchBeforeOrAfterItsPictures) {
  std::set<std::string> LDrawn;
  for (const TKind& K : Kinds()) {
    for (const TSwitch& W : Switches()) {
      std::vector<std::string> LEntriesOfFirstOrder;
      for (const bool LSwitchFirst : {true, false}) {
        SCOPED_TRACE(std::string(K.Name) + ", " + W.Name + (LSwitchFirst ? ", switch first" : ", pictures first"));
        TVantrelDefaultMaterialSource* S = K.Make(FRoot.get());
        W.Prepare(*S);
        if (LSwitchFirst) {
          ASSERT_NO_THROW(W.On(*S));
          GivePictures(*S);
        } else {
          GivePictures(*S);
          ASSERT_NO_THROW(W.On(*S));
        }
        // The vertex-colour kind drops texturing at each build, and the maps that need it.
        if (!(W.NeedsTexturing && dynamic_cast<TVantrelVertexColorMaterialSource*>(S))) {
          EXPECT_TRUE(W.IsOn(*S));
        }
        const TVantrelDefaultMaterial& M = *S->DefaultMaterial();
        const std::string LVertex = StageText(M.VertexShaderSource()), LFragment = StageText(M.FragmentShaderSource());
        EXPECT_EQ(UndeclaredSampler(LVertex), "");
        EXPECT_EQ(UndeclaredSampler(LFragment), "");
        std::vector<std::string> LEntries = EntryNames(*S);
        std::sort(LEntries.begin(), LEntries.end());
        if (LSwitchFirst)
          LEntriesOfFirstOrder = LEntries;
        else
          EXPECT_EQ(LEntries, LEntriesOfFirstOrder);
        if (!LDrawn.insert(LVertex + LFragment).second) continue;
        TVantrelMesh* LSphere = MakeSphere(S, WhiteSphere());
        const float LLit = LumaAt(*Draw(LSphere), -0.2f, -0.2f);
        EXPECT_TRUE(Linked(*S));
        EXPECT_GT(LLit, 20) << "the sphere shows";
        if (W.Name != "Shadows") continue;
        const bool LVariance = S->ShadowMethod() == TVantrelShadowMethod::VarianceShadowMapping;
        const auto LPass = LVariance ? TVantrelMaterialPassKind::VSMStoreDepth : TVantrelMaterialPassKind::SMStoreDepth;
        S->SetMainShadowMapPass(ShadowPass(LPass, 0xFF000000));
        const float LShadowed = LumaAt(*Draw(LSphere), -0.2f, -0.2f);
        S->SetMainShadowMapPass(ShadowPass(LPass, 0xFFFFFFFF));
        const float LUnshadowed = LumaAt(*Draw(LSphere), -0.2f, -0.2f);
        EXPECT_NEAR(LUnshadowed, LLit, 2);
        if (S->UseLighting())
          EXPECT_LT(LShadowed, LVariance ? 0.2f * LLit : LLit - 25);
        else
          EXPECT_NEAR(LShadowed, LLit, 2) << "unlit: no shadows";
      }
    }
  }
}

// Before any picture is given (a terrain without bands included), each kind with each
// switch still links and draws: samplers nothing feeds yet read neutral texels, each on a
// unit of its own.
TEST_F(KindsSwitchesTest, EveryKindDrawsEachSwitchBeforeItHasPictures) {
  std::set<std::string> LDrawn;
  for (const TKind& K : Kinds()) {
    for (const TSwitch& W : Switches()) {
      SCOPED_TRACE(std::string(K.Name) + ", " + W.Name);
      TVantrelDefaultMaterialSource* S = K.Make(FRoot.get());
      W.Prepare(*S);
      ASSERT_NO_THROW(W.On(*S));
      const TVantrelDefaultMaterial& M = *S->DefaultMaterial();
      if (!LDrawn.insert(StageText(M.VertexShaderSource()) + StageText(M.FragmentShaderSource())).second) continue;
      TVantrelMesh* LSphere = MakeSphere(S, WhiteSphere());
      ASSERT_NO_THROW(Draw(LSphere));
      EXPECT_TRUE(Linked(*S));
    }
  }
}

// After a first frame, every switch of a kind goes on at once (the environment then takes
// the place of reflections and refraction) and the material still links and draws; setting
// every switch again to the value it has changes nothing and draws the same.
TEST_F(KindsSwitchesTest, EveryKindWithAllItsSwitchesOnAfterItsFirstFrame) {
  for (const TKind& K : Kinds()) {
    SCOPED_TRACE(K.Name);
    TVantrelDefaultMaterialSource* S = K.Make(FRoot.get());
    GivePictures(*S);
    TVantrelMesh* LSphere = MakeSphere(S, WhiteSphere());
    Draw(LSphere);
    for (const TSwitch& W : Switches()) {
      W.Prepare(*S);
      ASSERT_NO_THROW(W.On(*S)) << W.Name;
    }
    GivePictures(*S);
    EXPECT_TRUE(S->Shadows() && S->Environment());
    EXPECT_LE(S->Bitmaps()->Count(), TVantrelDefaultMaterialSource::MaxPoolEntries);
    const float LAllOn = LumaAt(*Draw(LSphere), -0.2f, -0.2f);
    EXPECT_TRUE(Linked(*S));
    EXPECT_GT(LAllOn, 20);
    const TSourceState LBefore = StateOf(*S);
    for (const TSwitch& W : Switches())
      if (W.IsOn(*S)) W.On(*S);
    S->SetShadowMethod(S->ShadowMethod());
    S->SetReflections(S->Reflections());
    S->SetRefractions(S->Refractions());
    TSourceState LAfter = StateOf(*S);
    LAfter.Outdated = LBefore.Outdated;
    EXPECT_TRUE(LAfter == LBefore);
    EXPECT_NEAR(LumaAt(*Draw(LSphere), -0.2f, -0.2f), LAllOn, 1);
    EXPECT_TRUE(Linked(*S));
  }
}

// With the pool full, a switch that needs an entry more is refused: the message says why
// and names the source, and the source is left exactly as it was. A switch that needs no
// new entry still goes through. The switches run in turn on one full source per kind.
TEST_F(KindsSwitchesTest, ASwitchThePoolHasNoRoomForIsRefusedAndChangesNothing) {
  int LRefused = 0;
  for (const TKind& K : Kinds()) {
    TObjectPtr<TVantrelDefaultMaterialSource> LSource(K.Make(nullptr));
    TVantrelDefaultMaterialSource* S = LSource.get();
    S->SetName("Full");
    for (int I = 0; S->Bitmaps()->Count() < TVantrelDefaultMaterialSource::MaxPoolEntries; ++I)
      S->AddBitmapToPool("User" + std::to_string(I), TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, dtUnsignedByte,
                         false, true, false, TContextShaderKind::PixelShader, TVantrelTextureKind::Texture2D);
    for (const TSwitch& W : Switches()) {
      SCOPED_TRACE(std::string(K.Name) + ", " + W.Name);
      W.Prepare(*S);
      const TSourceState LBefore = StateOf(*S);
      const std::string LMessage = testing::RaisedMessage([&] { W.On(*S); });
      if (LMessage.empty()) {
        EXPECT_EQ(S->Bitmaps()->Count(), TVantrelDefaultMaterialSource::MaxPoolEntries);
        continue;
      }
      ++LRefused;
      EXPECT_EQ(LMessage, Format("Full (%s) - cannot switch %s on: the material would need 17 textures and its pool "
                                 "holds at most 16",
                                 S->ClassName(), W.Name));
      EXPECT_TRUE(StateOf(*S) == LBefore);
    }
  }
  EXPECT_GT(LRefused, 0);
}

// A PBR source keeps its nine maps and takes shadows, reflections, refraction and an
// environment; a form holding it reads back to the same text, the same entries and the
// same switches, and draws.
TEST_F(KindsSwitchesTest, APBRSourceWithShadowsTravelsThroughAForm) {
  auto* P = New<TVantrelPBRMaterialSource>(FRoot.get());
  P->SetName("Metal");
  P->SetShadows(true);
  P->SetReflections(true);
  P->SetRefractions(true);
  P->SetUsePBREmissiveTexture(true);
  P->SetUsePBRSpecularTexture(true);
  P->SetMetalnessTexture(testing::MakePicture(2, 2, [](int, int) { return TAlphaColor(0xFF102030); }).get());
  EXPECT_TRUE(P->Shadows() && P->Reflections() && P->Refractions());
  P->SetEnvironment(true);
  EXPECT_TRUE(P->Environment());
  EXPECT_FALSE(P->Reflections() || P->Refractions());
  P->SetReflections(true);
  const std::string LText = TWriter::WriteComponent(FRoot.get());
  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  ASSERT_NO_THROW(TReader::ReadComponent(LText, LRead.get()));
  EXPECT_EQ(TWriter::WriteComponent(LRead.get()), LText);
  auto* P2 = dynamic_cast<TVantrelPBRMaterialSource*>(LRead->FindComponent("Metal"));
  ASSERT_NE(P2, nullptr);
  EXPECT_EQ(EntryNames(*P2), EntryNames(*P));
  // The same state, but for the order in which the form set the defines.
  TSourceState LRead2 = StateOf(*P2), LWritten = StateOf(*P);
  for (TSourceState* L : {&LRead2, &LWritten})
    for (std::vector<std::string>* D : {&L->VertexDefines, &L->FragmentDefines}) std::sort(D->begin(), D->end());
  EXPECT_TRUE(LRead2 == LWritten);
  EXPECT_EQ(P2->MetalnessTexture()->GetPixel(1, 1), TAlphaColor(0xFF102030));
  // Loading a stored definition gives the same switches too.
  TMaterialDef LDef;
  P->StoreToDefinition(&LDef);
  auto* P3 = New<TVantrelPBRMaterialSource>(FRoot.get());
  ASSERT_NO_THROW(P3->LoadFromDefinition(&LDef));
  EXPECT_TRUE(P3->Shadows() && P3->Reflections());
  EXPECT_TRUE(P3->UsePBREmissiveTexture() && P3->UsePBRSpecularTexture());
  for (TVantrelDefaultMaterialSource* S : std::initializer_list<TVantrelDefaultMaterialSource*>{P2, P3}) {
    const float LLit = LumaAt(*Draw(MakeSphere(S)), -0.2f, -0.2f);
    EXPECT_TRUE(Linked(*S));
    EXPECT_GT(LLit, 20);
  }
  LRead.reset();
}

}  // namespace
}  // namespace vantrel
