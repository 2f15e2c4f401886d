// The engine's light: its clamps, the shader light it hands to the context, and loading
// from a light definition.
#include "lib/scene/light.h"

#include <gtest/gtest.h>

#include "lib/context/context.h"
#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"

namespace vantrel {
namespace {

// Each test gets a fresh root component in SetUp and drops it in TearDown, so every light and mesh
// the test creates with FRoot as owner is freed before the next test starts.
class LightTest : public ::testing::Test {
 protected:
  void SetUp() override { FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr))); }
  void TearDown() override { FRoot.reset(); }
  TObjectPtr<TComponent> FRoot;
};

// Each row pairs a setter and a getter with an input and the value expected back, which shows the
// bounds: intensity stays within 0 to 10, scattering intensity at most 10, exposure at most 1,
// decay at most 2, and density at least 0.
TEST_F(LightTest, SettersClampToTheirRanges) {
  auto* L = New<TVantrelLight>(FRoot.get());
  struct {
    const char* Name;
    std::function<void(float)> Set;
    std::function<float()> Get;
    float In, Out;
  } const Cases[] = {
      {"Intensity", [&](float V) { L->SetIntensity(V); }, [&] { return L->Intensity(); }, 12, 10},
      {"Intensity", [&](float V) { L->SetIntensity(V); }, [&] { return L->Intensity(); }, -1, 0},
      {"ScatteringIntensity", [&](float V) { L->SetScatteringIntensity(V); }, [&] { return L->ScatteringIntensity(); }, 11, 10},
      {"ScatteringExposure", [&](float V) { L->SetScatteringExposure(V); }, [&] { return L->ScatteringExposure(); }, 2, 1},
      {"ScatteringDecay", [&](float V) { L->SetScatteringDecay(V); }, [&] { return L->ScatteringDecay(); }, 3, 2},
      {"ScatteringDensity", [&](float V) { L->SetScatteringDensity(V); }, [&] { return L->ScatteringDensity(); }, -5, 0},
  };
  // Rows run in order on one light; the failure message names the field and the input so a bad row
  // can be found.
  for (const auto& C : Cases) {
    C.Set(C.In);
    EXPECT_EQ(C.Get(), C.Out) << C.Name << " " << C.In;
  }
  // Index 7 and index -1 both read back as 0, even right after a write to index 7.
  L->SetScattering(7, 5);
  EXPECT_EQ(L->GetScattering(7), 0);
  EXPECT_EQ(L->GetScattering(-1), 0);
}

TEST_F(LightTest, TheShaderLightCarriesTheEnginesSettingsAndReachesTheContext) {
  auto* L = New<TVantrelLight>(FRoot.get());
  // The demo's light: a white point light 500 units above the origin.
  L->SetLightType(TLightType::Point);
  L->Position()->SetY(-500);
  // LightDescriptionEx builds the record the shader reads: the light type as an integer (1 for
  // point, 2 for spot), Enabled as 0 or 1, and the position as a vector with W set to 1.
  TVantrelShaderLight S = L->LightDescriptionEx();
  EXPECT_EQ(S.LightType, 1);
  EXPECT_EQ(S.Enabled, 1);
  EXPECT_EQ(S.Position, TVector3D(0, -500, 0, 1));
  EXPECT_EQ(S.Diffuse, TAlphaColorF(1, 1, 1, 1));
  EXPECT_EQ(S.Ambient, TAlphaColorF(0, 0, 0, 1));
  EXPECT_EQ(S.Specular, TAlphaColorF(1, 1, 1, 1));
  EXPECT_EQ(S.ConstantAttenuation, 1.0f);
  EXPECT_EQ(S.LinearAttenuation, 0.0f);
  EXPECT_EQ(S.QuadraticAttenuation, 0.0f);
  EXPECT_EQ(S.Intensity, 1.0f);
  EXPECT_EQ(S.Scattering, TVector3D(0.1f, 0.0034f, 1.0f, 0.84f));

  L->SetColor(0xFFFF8000);
  L->SetLightType(TLightType::Spot);
  // A cut-off of 60 degrees reaches the shader as its cosine, cos 60° = 0.5.
  L->SetSpotCutOff(60);
  L->SetAmbient(TAlphaColorF(0.1f, 0.2f, 0.3f, 1));
  L->SetLinearAttenuation(0.05f);
  L->SetQuadraticAttenuation(0.001f);
  L->SetIntensity(2.5f);
  L->SetEnabled(false);
  S = L->LightDescriptionEx();
  EXPECT_EQ(S.LightType, 2);
  EXPECT_EQ(S.Enabled, 0);
  EXPECT_EQ(S.Diffuse, TAlphaColorF::Create(0xFFFF8000));
  EXPECT_NEAR(S.SpotCosCutoff, 0.5f, 1e-6);
  EXPECT_EQ(S.Ambient, TAlphaColorF(0.1f, 0.2f, 0.3f, 1));
  EXPECT_EQ(S.LinearAttenuation, 0.05f);
  EXPECT_EQ(S.QuadraticAttenuation, 0.001f);
  EXPECT_EQ(S.Intensity, 2.5f);

  // What the viewport does with it: the context keeps the record as it is.
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  // A 4 by 4 render-target texture is enough to create a context from it without a window.
  TObjectPtr<TTexture> LTexture(New<TTexture>());
  LTexture->SetStyle({TTextureStyle::RenderTarget});
  LTexture->SetSize(4, 4);
  TObjectPtr<TContext3D> LContext(TContextManager::CreateFromTexture(LTexture.get(), TMultisample::None, false));
  auto* LEngine = dynamic_cast<TVantrelContext*>(LContext.get());
  ASSERT_NE(LEngine, nullptr);
  // The first light added gets index 0; the context keeps the shader record unchanged and also a
  // light entry whose type reads back as Spot.
  ASSERT_EQ(LEngine->AddLight(S), 0);
  const TVantrelShaderLight& LStored = LEngine->ShaderLights().at(0);
  EXPECT_EQ(LStored.LightType, 2);
  EXPECT_EQ(LStored.Diffuse, S.Diffuse);
  EXPECT_EQ(LStored.LinearAttenuation, 0.05f);
  EXPECT_EQ(LStored.QuadraticAttenuation, 0.001f);
  EXPECT_EQ(LEngine->Lights().at(0).LightType, TLightType::Spot);
  LContext.reset();
}

TEST_F(LightTest, LoadingTurnsTheLightTowardsTheDefinitionsDirection) {
  TLightDef LDef(nullptr);
  LDef.LightType = TLightType::Spot;
  LDef.Diffuse = TAlphaColorF(1, 0, 0, 1);
  LDef.Intensity = 100;  // clamped
  LDef.ScatteringDecay = 5;
  LDef.QuadraticAttenuation = 0.25f;
  LDef.SetTransform(TMatrix3D::CreateTranslation(TPoint3D(3, -4, 5)));
  auto* L = New<TVantrelLight>(FRoot.get());
  // The same light is loaded again on each pass, so each load has to set the orientation from
  // scratch; a turn kept from the previous pass would break the next direction. The direction (1,
  // -1, 2) checks that the result is normalized.
  for (const TPoint3D& D : {TPoint3D(0, 1, 0), TPoint3D(1, 0, 0), TPoint3D(0, 0, -1), TPoint3D(1, -1, 2)}) {
    LDef.Direction = D;
    L->LoadFromDefinition(&LDef);
    const TPoint3D LShines = L->LightDescription().Direction;
    const TPoint3D LWanted = D.Normalize();
    EXPECT_NEAR(LShines.X, LWanted.X, 1e-5) << D.X << " " << D.Y << " " << D.Z;
    EXPECT_NEAR(LShines.Y, LWanted.Y, 1e-5) << D.X << " " << D.Y << " " << D.Z;
    EXPECT_NEAR(LShines.Z, LWanted.Z, 1e-5) << D.X << " " << D.Y << " " << D.Z;
  }
  EXPECT_EQ(L->Def(), &LDef);
  EXPECT_EQ(L->LightType(), TLightType::Spot);
  // An intensity of 100 comes out as 10 and a decay of 5 as 2, the setters' clamps; the position
  // comes from the definition's translation.
  EXPECT_EQ(L->Color(), 0xFFFF0000u);
  EXPECT_EQ(L->Intensity(), 10.0f);
  EXPECT_EQ(L->ScatteringDecay(), 2.0f);
  EXPECT_EQ(L->QuadraticAttenuation(), 0.25f);
  EXPECT_EQ(L->AbsolutePosition(), TPoint3D(3, -4, 5));
}

TEST_F(LightTest, ALightUnderAModelsMeshLeavesItsDefinitionToTheModel) {
  auto* LMesh = New<TVantrelMesh>(FRoot.get());
  auto* LModel = new TModelDef();
  auto* LMeshDef = new TMeshDef(LModel);
  LModel->AddMesh(LMeshDef);
  LMesh->SetDef(LMeshDef);
  auto* L = New<TVantrelLight>(LMesh);
  // The light's definition is owned by the mesh's definition and listed in the model's lights, so
  // freeing the light leaves the count at 1.
  EXPECT_EQ(L->Def()->GetOwnerRef(), LMeshDef);
  ASSERT_NE(LModel->Lights(), nullptr);
  EXPECT_EQ(LModel->Lights()->Count(), 1);
  L->Free();
  EXPECT_EQ(LModel->Lights()->Count(), 1);
  // The mesh is detached from its definition before the model that owns that definition is
  // deleted.
  LMesh->SetDef(nullptr);
  delete LModel;
  // A light under a mesh without a model owns its definition (freed with it: no leak).
  auto* LLone = New<TVantrelLight>(New<TVantrelMesh>(FRoot.get()));
  EXPECT_NE(LLone->Def(), nullptr);
}

}  // namespace
}  // namespace vantrel
