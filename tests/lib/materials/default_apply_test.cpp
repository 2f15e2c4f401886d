// The apply steps of the default material on the engine's context: what each step writes
// into the shader data block from the context, the source's pool and its passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/shader.h"
#include "lib/materials/default.h"
#include "lib/materials/lambert.h"
#include "lib/materials/material_scene.h"
#include "lib/materials/material_test_fixtures.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

// A source whose inputs a test may name freely.
class TInputsSource : public TVantrelDefaultMaterialSource {
 public:
  using TVantrelDefaultMaterialSource::SetInput;
};

class DefaultApplyTest : public testing::GLContextFixture {
 protected:
  void SetUp() override {
    GLContextFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(MakeContext(16, 16), nullptr);
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    FSource = New<TInputsSource>(FRoot.get());
  }
  void TearDown() override {
    FRoot.reset();
    GLContextFixture::TearDown();
  }
  TVantrelDefaultMaterial& Material() { return *FSource->DefaultMaterial(); }
  const TVantrelShaderData& Data() { return Material().ShaderData(); }
  // One apply inside a scene, as a draw does it.
  void Apply() {
    ASSERT_TRUE(FContext->BeginSceneRendering());
    FContext->ApplyMaterial(&Material());
    FContext->ResetMaterial(&Material());
    FContext->UnsetInstances();
    FContext->EndSceneRendering();
  }
  testing::TFakePass* Pass(TVantrelMaterialPassKind AKind, float AMarker) {
    auto* P = New<testing::TFakePass>(FRoot.get());
    P->Kind = AKind;
    P->Matrix = TMatrix3D::Identity;
    P->Matrix.m41 = AMarker;
    return P;
  }

  TObjectPtr<TComponent> FRoot;
  TInputsSource* FSource = nullptr;
};

TEST_F(DefaultApplyTest, TheFirstApplyRegistersThePairAndItsBlock) {
  Apply();
  EXPECT_FALSE(Material().ShaderProgramOutdated());
  EXPECT_FALSE(Material().ErrorOnBuildingShader());
  TShaderProgram* LProgram = TVantrelContext::GetProgram(Material().VertexShader(), Material().PixelShader());
  ASSERT_NE(LProgram, nullptr);
  const int LBlock = LProgram->IndexOfUniformBuffer("ShaderData");
  ASSERT_GE(LBlock, 0);
  EXPECT_EQ(LProgram->UniformBuffers()[size_t(LBlock)].Size, int64_t(sizeof(TVantrelShaderData)));
  EXPECT_EQ(LProgram->UniformBuffers()[size_t(LBlock)].Data, &Data());
  // Near and far planes come from the context at every apply.
  FContext->SetNearPlane(0.5f);
  FContext->SetFarPlane(250);
  Apply();
  EXPECT_EQ(Material().NearLimit(), 0.5f);
  EXPECT_EQ(Material().FarLimit(), 250.0f);
  EXPECT_EQ(Data().ViewSize.X, 16.0f);
}

TEST_F(DefaultApplyTest, MeasuredTimeRunsOnFromTheMaterialsCreation) {
  Material().SetMeasureTime(true);
  const float LStart = Data().TimeInfo.X;
  Apply();
  const float LFirst = Data().TimeInfo.Y;
  Apply();
  EXPECT_EQ(Data().TimeInfo.Z, LFirst);
  EXPECT_GE(Data().TimeInfo.Y, LFirst);
  EXPECT_GE(LFirst, LStart);
  EXPECT_GT(Material().GetDeltaTime(), 0.0);
  EXPECT_EQ(Material().StartTime(), LStart);
}

TEST_F(DefaultApplyTest, EnabledLightsArePackedUpToThirtyTwo) {
  FContext->ClearLights();
  for (int I = 0; I < 48; ++I) {
    TVantrelShaderLight L;
    L.Enabled = I % 6 == 5 ? 0 : 1;  // 40 enabled, 8 not
    L.Intensity = float(I);
    FContext->AddLight(L);
  }
  Apply();
  EXPECT_EQ(Data().LightsCount, 32);
  int LExpected = 0;
  for (int I = 0; I < 32; ++I, ++LExpected) {
    if (LExpected % 6 == 5) ++LExpected;
    EXPECT_EQ(Data().Lights[I].Intensity, float(LExpected)) << I;
  }
}

TEST_F(DefaultApplyTest, FogModeAndClampedDistances) {
  struct TCase {
    bool Enabled;
    TVantrelFogMode Mode;
    float Start, End;
    int ExpectedMode;
    float ExpectedStart, ExpectedEnd;
  };
  for (const TCase& C : {TCase{true, fmLinear, 0, 5000, 3, 0.1f, 1000},
                         TCase{false, fmExp, 20, 40, 4, 20, 40},
                         TCase{true, fmExp2, -5, 0.05f, 9, 0.1f, 0.1f}}) {
    TVantrelFogSettings LFog = TVantrelFogSettings::Create(C.Enabled, C.Mode, 0.5f, C.Start, C.End);
    FContext->SetFog(LFog);
    Apply();
    EXPECT_EQ(Data().FogMode, C.ExpectedMode);
    EXPECT_EQ(Data().FogStart, C.ExpectedStart);
    EXPECT_EQ(Data().FogEnd, C.ExpectedEnd);
    EXPECT_EQ(Data().FogDensity, 0.5f);
  }
}

TEST_F(DefaultApplyTest, SceneValuesOptionsAndNormalIntensity) {
  Material().SetNormalIntensity(2);
  Material().SetInverseNormalMapping(true);
  FContext->ActivateClipPlane(0, TPlaneF::Create(TPoint3D(0, 1, 0), 3));
  FContext->SetTranslucentRendering(true);
  FContext->SetTranslucentDistance(7);
  FContext->SetCameraMatrix(TMatrix3D::CreateLookAtRH({0, 0, 5}, {0, 0, 0}, {0, -1, 0}));
  Apply();
  EXPECT_EQ(Data().PassData._NormalIntensity, -2.0f);
  EXPECT_EQ(Data().Options, 3);
  EXPECT_EQ(Data().ClippingPlane.Y, 1.0f);
  EXPECT_EQ(Data().ClippingPlane.W, 3.0f);
  EXPECT_EQ(Data().PassData._TranslucentDistance, 7.0f);
  EXPECT_NEAR(Data().EyePos.Z, 5.0f, 1e-4f);
  EXPECT_EQ(Data().EyePos.W, 1.0f);
  // The viewer looks down -Z: the view direction is the negated third column.
  EXPECT_NEAR(Data().ViewDir.Z, -Data().ViewMatrix.m33, 1e-6f);
  FContext->DeactivateClipPlane(0);
  FContext->SetTranslucentRendering(false);
  Apply();
  EXPECT_EQ(Data().Options, 0);
  EXPECT_EQ(Data().ClippingPlane.Y, 0.0f);
}

TEST_F(DefaultApplyTest, ShadowMapInputsByTheirIndex) {
  FSource->SetShadows(true);
  TMatrix3D LBefore[8];
  for (int I = 0; I < 8; ++I) LBefore[I] = Data().PassData._ShadowMapMatrix[I];
  FSource->SetShadowMapPass(3, Pass(TVantrelMaterialPassKind::SMStoreDepth, 3));
  FSource->SetShadowMapPass(8, Pass(TVantrelMaterialPassKind::SMStoreDepth, 8));
  FSource->SetShadowMapPass(-1, Pass(TVantrelMaterialPassKind::SMStoreDepth, -1));
  FSource->SetInput("ShadowMapTextureX", Pass(TVantrelMaterialPassKind::SMStoreDepth, 9));
  // A blur takes its matrix from the variance pass it blurs; another pass is passed over.
  testing::TFakePass* LStore = Pass(TVantrelMaterialPassKind::VSMStoreDepth, 5);
  testing::TFakePass* LBlur = Pass(TVantrelMaterialPassKind::VSMBlur, 50);
  LBlur->Input = LStore;
  FSource->SetShadowMapPass(5, LBlur);
  FSource->SetShadowMapPass(6, Pass(TVantrelMaterialPassKind::Reflection, 6));
  Apply();
  const TMatrix3D* M = Data().PassData._ShadowMapMatrix;
  EXPECT_EQ(M[3].m41, 3.0f);
  EXPECT_EQ(M[5].m41, 5.0f);
  EXPECT_EQ(LStore->BiasAsked, std::vector<bool>{true});
  for (int I : {1, 2, 4, 6, 7}) EXPECT_EQ(M[I].m41, LBefore[I].m41) << I;
  // The map the shaders sample has no pass: it reads as nothing in shadow (every point at
  // depth 0 in the middle of a white map) instead of whatever its texture unit held.
  EXPECT_EQ(M[0].m11, 0.0f);
  EXPECT_EQ(M[0].m41, 0.5f);
  EXPECT_EQ(M[0].m42, 0.5f);
  EXPECT_EQ(M[0].m43, 0.0f);
  EXPECT_EQ(M[0].m44, 1.0f);
  // Without shadows the inputs stay unread.
  FSource->SetShadows(false);
  LStore->BiasAsked.clear();
  Apply();
  EXPECT_TRUE(LStore->BiasAsked.empty());
}

TEST_F(DefaultApplyTest, ReflectionRefractionAndEnvironmentMatrices) {
  FSource->SetReflections(true);
  FSource->SetReflectionPower(0.5f);
  testing::TFakePass* LReflection = Pass(TVantrelMaterialPassKind::Reflection, 11);
  LReflection->IsEnabled = false;
  FSource->SetReflectionPass(LReflection);
  Apply();
  EXPECT_NE(Data().PassData._ReflectTextureMatrix.m41, 11.0f);
  LReflection->IsEnabled = true;
  FSource->SetReflectionPower(0);
  Apply();
  EXPECT_NE(Data().PassData._ReflectTextureMatrix.m41, 11.0f);
  FSource->SetReflectionPower(0.5f);
  Apply();
  EXPECT_EQ(Data().PassData._ReflectTextureMatrix.m41, 11.0f);
  EXPECT_EQ(LReflection->BiasAsked.back(), true);

  FSource->SetRefractions(true);
  FSource->SetRefractionPower(1);
  testing::TFakePass* LRefraction = Pass(TVantrelMaterialPassKind::Refraction, 12);
  FSource->SetRefractionPass(LRefraction);
  Apply();
  EXPECT_EQ(Data().PassData._RefractTextureMatrix.m41, 12.0f);
  EXPECT_EQ(LRefraction->BiasAsked.back(), false);

  FSource->SetEnvironment(true);
  FSource->SetEnvironmentPass(Pass(TVantrelMaterialPassKind::Environment, 13));
  Apply();
  const TMatrix3D& E = Data().PassData._ReflectTextureMatrix;
  const TMatrix3D LBias{0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1};
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 4; ++C) EXPECT_EQ(E.m[R][C], LBias.m[R][C]) << R << "," << C;
}

TEST_F(DefaultApplyTest, TextureSlotsOfThePool) {
  FSource->SetUseTexture0(true);
  FSource->SetShadows(true);
  FSource->GetTextureTiling(0);
  FSource->SetTextureTiling(0, TPointF(4, 2));
  FSource->SetTextureTiling(1, TPointF(5, 6));  // the dynamic shadow map entry
  Apply();
  EXPECT_EQ(Data().Material._Textures, 2);
  EXPECT_EQ(Data().Material._Texture[0]._Tiling[0], 4.0f);
  EXPECT_EQ(Data().Material._Texture[1]._Tiling[1], 6.0f);
  EXPECT_EQ(Data().Material._Features.X, 1.0f);
}

TEST_F(DefaultApplyTest, AStreamedPoolPastSixteenEntriesWritesSixteenSlots) {
  // A pool read from a form is not held to 16 entries; the block has 16 slots.
  for (int I = 0; I < 18; ++I) {
    TVantrelBitmapPoolEntry* E = FSource->Bitmaps()->Add();
    E->SetDisplayName("Extra" + std::to_string(I));
    E->SetTiling(TPointF(float(I), 1));
  }
  Apply();
  EXPECT_EQ(Data().Material._Textures, 18);
  EXPECT_EQ(Data().Material._Texture[15]._Tiling[0], 15.0f);
}

TEST_F(DefaultApplyTest, AProgramMadeAgainGetsItsBlocksAgain) {
  Apply();
  TVantrelContext::ClearPrograms();
  Apply();
  TShaderProgram* LProgram = TVantrelContext::GetProgram(Material().VertexShader(), Material().PixelShader());
  ASSERT_NE(LProgram, nullptr);
  EXPECT_EQ(LProgram->IndexOfUniformBuffer("ShaderData"), 0);
}

TEST_F(DefaultApplyTest, ABrokenHookIsReportedOnceAndTheMaterialSkipsUntilItChanges) {
  TLogCapture LLog;
  TStringList LBroken;
  LBroken.SetText("void SurfaceShader(inout TLocals DATA){\n  this is not GLSL;\n}");
  FSource->SetSurfaceShader(LBroken);
  Apply();
  EXPECT_TRUE(Material().ErrorOnBuildingShader());
  const int LReports = int(LLog.Lines().size());
  Apply();
  Apply();
  EXPECT_EQ(int(LLog.Lines().size()), LReports);
  // A change builds and registers a new pair.
  TStringList LFixed;
  LFixed.SetText("void SurfaceShader(inout TLocals DATA){\n}");
  FSource->SetSurfaceShader(LFixed);
  Apply();
  EXPECT_FALSE(Material().ErrorOnBuildingShader());
}

// A hook that does not compile is reported naming the material and its class, with the
// stage that failed, whether the driver's report comes back as an error (design state) or
// only as a stage without a program (run time); and only once until the material changes.
TEST_F(DefaultApplyTest, ABrokenHooksReportNamesTheMaterialAndItsClass) {
  for (const bool LDesign : {false, true}) {
    SCOPED_TRACE(LDesign ? "design state" : "run time");
    auto* LRock = New<TVantrelLambertMaterialSource>(FRoot.get());
    LRock->SetName(LDesign ? "RockInTheDesigner" : "RockMaterial");
    TStringList LBroken;
    LBroken.SetText("void SurfaceShader(inout TLocals DATA){\n  this is not GLSL;\n}");
    LRock->SetSurfaceShader(LBroken);
    TLogCapture LLog;
    IsDesignTime = LDesign;
    for (int I = 0; I < 3; ++I) {
      ASSERT_TRUE(FContext->BeginSceneRendering());
      FContext->ApplyMaterial(LRock->DefaultMaterial());
      FContext->ResetMaterial(LRock->DefaultMaterial());
      FContext->UnsetInstances();
      FContext->EndSceneRendering();
    }
    IsDesignTime = false;
    EXPECT_TRUE(LRock->DefaultMaterial()->ErrorOnBuildingShader());
    const std::string LTitle =
        Format("%s (TVantrelLambertMaterialSource) - failed to compile shader ...", LRock->Name());
    EXPECT_EQ(LLog.Count(LTitle), 1);
    // The line names the fragment stage that failed (and not the vertex stage, which did
    // not), by its shader's name.
    const std::string LStage = LRock->DefaultMaterial()->PixelShaderName();
    const std::vector<std::string> LLines = LLog.Lines();
    const auto LReport = std::find_if(LLines.begin(), LLines.end(),
                                      [&](const std::string& L) { return L.find(LTitle) != std::string::npos; });
    ASSERT_NE(LReport, LLines.end());
    EXPECT_NE(LReport->find(LStage), std::string::npos) << *LReport;
    EXPECT_EQ(LReport->find(LRock->DefaultMaterial()->VertexShaderName()), std::string::npos) << *LReport;
  }
}

// A source in design state shows a failed build in the report window (one shared window
// for every report), titled with the material's name and class, instead of the log.
TEST_F(DefaultApplyTest, InDesignStateABrokenHookIsShownInTheReportWindow) {
  struct TShown {
    std::string Title, Message;
    bool Reuse;
  };
  std::vector<TShown> LShown;
  const TShaderReportWindow LBefore = ShaderReportWindow();
  SetShaderReportWindow([&](const std::string& ATitle, const std::string& AMessage, bool AReuse) {
    LShown.push_back({ATitle, AMessage, AReuse});
  });
  auto* LRock = New<TVantrelLambertMaterialSource>(FRoot.get());
  LRock->SetName("Rock");
  LRock->SetDesigning(true);
  TStringList LBroken;
  LBroken.SetText("void SurfaceShader(inout TLocals DATA){\n  this is not GLSL;\n}");
  LRock->SetSurfaceShader(LBroken);
  TLogCapture LLog;
  for (int I = 0; I < 2; ++I) {
    ASSERT_TRUE(FContext->BeginSceneRendering());
    FContext->ApplyMaterial(LRock->DefaultMaterial());
    FContext->ResetMaterial(LRock->DefaultMaterial());
    FContext->UnsetInstances();
    FContext->EndSceneRendering();
  }
  SetShaderReportWindow(LBefore);
  EXPECT_TRUE(LRock->DefaultMaterial()->ErrorOnBuildingShader());
  ASSERT_EQ(LShown.size(), 1u);
  EXPECT_EQ(LShown[0].Title, "Rock (TVantrelLambertMaterialSource) - failed to compile shader ...");
  EXPECT_NE(LShown[0].Message.find(LRock->DefaultMaterial()->PixelShaderName()), std::string::npos) << LShown[0].Message;
  EXPECT_TRUE(LShown[0].Reuse);
  EXPECT_EQ(LLog.Count("failed to compile shader"), 0);
}

// Materials drawn into the sphere scene, frame after frame, as a viewport draws them.
class DefaultDrawTest : public testing::MaterialSceneTest {
 protected:
  // The scene's sun alone, or with a green point lamp in front of the sphere's upper right.
  void SetLamp(bool AOn) {
    while (FContext->ShaderLights().size() > 1) FContext->RemoveLight(1);
    if (!AOn) return;
    TLightDescription LLamp;
    LLamp.LightType = TLightType::Point;
    LLamp.Color = 0xFF00FF00;
    LLamp.Position = TPoint3D(0.8f, -0.8f, 2);
    FContext->AddLight(LLamp);
  }
  static std::vector<TAlphaColor> Pixels(const TBitmap& ABitmap) {
    std::vector<TAlphaColor> L;
    for (int Y = 0; Y < ABitmap.Height(); ++Y)
      for (int X = 0; X < ABitmap.Width(); ++X) L.push_back(ABitmap.GetPixel(X, Y));
    return L;
  }
};

// What a frame changes between draws (a lamp switched on and off, fog, a clipping plane as a
// mirror's pass sets it, translucent draws) reaches the shaders through the block alone: the
// material draws every time with the pair registered under its two names, neither stage is
// compiled again, no further program is made and no stage under another name is registered;
// each state shows the same picture whenever it comes back.
TEST_F(DefaultDrawTest, NothingAFrameChangesBetweenDrawsCompilesAnything) {
  auto* S = New<TVantrelLambertMaterialSource>(FRoot.get());
  S->SetUseTexture0(false);
  TVantrelMesh* LSphere = MakeSphere(S);
  const TVantrelDefaultMaterial& M = *S->DefaultMaterial();
  struct TState {
    const char* Name;
    bool Lamp, Fog, Clipped, Translucent;
  };
  const TState LStates[] = {{"sun", false, false, false, false},  {"lamp on", true, false, false, false},
                            {"lamp off", false, false, false, false}, {"fog", true, true, false, false},
                            {"mirror", true, false, true, false},   {"translucent", false, false, false, true},
                            {"everything", true, true, true, true}};
  Draw(LSphere);
  TContextShader* LVertex = M.VertexShader();
  TContextShader* LPixel = M.PixelShader();
  ASSERT_TRUE(LVertex && LPixel);
  EXPECT_EQ(LVertex->Name(), M.VertexShaderName());
  EXPECT_EQ(LPixel->Name(), M.PixelShaderName());
  const uintptr_t LVertexHandle = LVertex->Handle(), LPixelHandle = LPixel->Handle();
  TShaderProgram* LProgram = TVantrelContext::GetProgram(LVertex, LPixel);
  ASSERT_NE(LProgram, nullptr);
  const int LPrograms = TVantrelContext::ProgramCount();
  std::vector<std::vector<TAlphaColor>> LFirst;
  for (int LRound = 0; LRound < 2; ++LRound)
    for (size_t I = 0; I < std::size(LStates); ++I) {
      const TState& A = LStates[I];
      SCOPED_TRACE(::testing::Message() << "round " << LRound << ", " << A.Name);
      SetLamp(A.Lamp);
      FContext->SetFog(TVantrelFogSettings::Create(A.Fog, fmLinear, 0.5f, 2, 6));
      if (A.Clipped)
        FContext->ActivateClipPlane(0, TPlaneF::Create(TPoint3D(1, 0, 0), 0));
      else
        FContext->DeactivateClipPlane(0);
      FContext->SetTranslucentRendering(A.Translucent);
      const std::vector<TAlphaColor> LPicture = Pixels(*Draw(LSphere));
      EXPECT_EQ(M.VertexShader(), LVertex);
      EXPECT_EQ(M.PixelShader(), LPixel);
      EXPECT_EQ(LVertex->Handle(), LVertexHandle);
      EXPECT_EQ(LPixel->Handle(), LPixelHandle);
      EXPECT_EQ(TVantrelContext::GetProgram(LVertex, LPixel), LProgram);
      EXPECT_EQ(TVantrelContext::ProgramCount(), LPrograms);
      EXPECT_FALSE(M.ShaderProgramOutdated());
      if (LRound == 0)
        LFirst.push_back(LPicture);
      else
        EXPECT_TRUE(LPicture == LFirst[I]);
    }
  // The states draw differently: the lamp, the fog, the mirror's plane and translucency
  // each show.
  for (size_t I = 1; I < std::size(LStates); ++I)
    if (I != 2) {
      EXPECT_FALSE(LFirst[I] == LFirst[0]) << LStates[I].Name;
    }
  EXPECT_TRUE(LFirst[2] == LFirst[0]);
  const std::string LPrefix = M.PixelShaderName().substr(0, M.PixelShaderName().size() - 4);
  for (int I = 0; I < 10; ++I) EXPECT_EQ(TShaderManager::GetShader(LPrefix + "-" + std::to_string(I) + ".fps"), nullptr);
  FContext->DeactivateClipPlane(0);
  FContext->SetTranslucentRendering(false);
}

// Defines a user gives the builders, named like light kinds among them, stay as they were
// given through every build and draw; they name no feature of the material, so the stage
// texts and the picture are those of the same material without them.
TEST_F(DefaultDrawTest, AUsersDefinesNamedLikeLightKindsStayAndChangeNothing) {
  SetLamp(true);
  auto* LPlain = New<TVantrelLambertMaterialSource>(FRoot.get());
  auto* LUsers = New<TVantrelLambertMaterialSource>(FRoot.get());
  const char* const LNames[] = {"LIGHT_DIRECTIONAL", "LIGHT_POINT", "LIGHT_SPOT"};
  for (auto* S : {LPlain, LUsers}) S->SetUseTexture0(false);
  TVantrelDefaultMaterial& M = *LUsers->DefaultMaterial();
  for (int I = 0; I < 3; ++I) {
    M.FragmentShaderNode()->AddDefine(LNames[I], TValue::From(int32_t(10 + I)));
    M.VertexShaderNode()->AddDefine(LNames[I]);
  }
  M.DoChange();
  const auto LDefinesStay = [&] {
    for (int I = 0; I < 3; ++I) {
      TValue LValue;
      EXPECT_TRUE(M.FragmentShaderNode()->Defines().TryGetValue(std::string_view(LNames[I]), LValue)) << LNames[I];
      EXPECT_EQ(LValue.AsInt64(), 10 + I) << LNames[I];
      EXPECT_TRUE(M.VertexShaderNode()->Defined(LNames[I])) << LNames[I];
    }
  };
  LDefinesStay();
  const std::vector<TAlphaColor> LExpected = Pixels(*Draw(MakeSphere(LPlain)));
  TVantrelMesh* LSphere = MakeSphere(LUsers);
  for (bool LLamp : {true, false, true}) {
    SCOPED_TRACE(LLamp ? "with the lamp" : "without the lamp");
    SetLamp(LLamp);
    const std::vector<TAlphaColor> LPicture = Pixels(*Draw(LSphere));
    LDefinesStay();
    if (LLamp) {
      EXPECT_TRUE(LPicture == LExpected);
    }
  }
  using testing::StageText;
  const TVantrelDefaultMaterial& P = *LPlain->DefaultMaterial();
  EXPECT_EQ(StageText(M.FragmentShaderSource()), StageText(P.FragmentShaderSource()));
  EXPECT_EQ(StageText(M.VertexShaderSource()), StageText(P.VertexShaderSource()));
}

}  // namespace
}  // namespace vantrel
