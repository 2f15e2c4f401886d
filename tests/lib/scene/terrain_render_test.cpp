// The demo's terrain drawn headless: built once from an embedded PNG height map, lit by the
// demo's point light through the context's shader lights, seen through the demo's
// third-person camera. The lit terrain fills the lower part of the frame; the sky above
// stays the background.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/context/context.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "lib/scene/scene_test_support.h"
#include "lib/scene/terrain.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/form_stream.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

constexpr char SPointLitVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 12) in mat4 a_ModelMatrix;
uniform vec4 _ViewProjMatrix[4];
out vec3 v_Normal;
out vec3 v_World;
void main() {
  vec4 p = a_ModelMatrix * vec4(a_Position, 1.0);
  gl_Position = vec4(dot(p, _ViewProjMatrix[0]), dot(p, _ViewProjMatrix[1]), dot(p, _ViewProjMatrix[2]),
                     dot(p, _ViewProjMatrix[3]));
  // Normals follow the inverse transpose, as the engine's materials do: the terrain's
  // size scales its unit grid unevenly.
  v_Normal = mat3(transpose(inverse(a_ModelMatrix))) * a_Normal;
  v_World = p.xyz;
}
)";

// Lambert shading by the context's first light, as a point light with its attenuation.
constexpr char SPointLitPixelShader[] = R"(#version 430
in vec3 v_Normal;
in vec3 v_World;
uniform vec4 _Color;
uniform vec4 _LightPos;
uniform vec4 _LightColor;
uniform vec4 _LightAtt;
layout(location = 0) out vec4 o_Color;
void main() {
  vec3 l = _LightPos.xyz - v_World;
  float d = length(l);
  float att = 1.0 / (_LightAtt.x + _LightAtt.y * d + _LightAtt.z * d * d);
  float lambert = max(dot(normalize(v_Normal), l / d), 0.0) * att * _LightAtt.w;
  o_Color = vec4(_Color.rgb * _LightColor.rgb * (0.1 + 0.9 * lambert), 1.0);
}
)";

class TPointLitMaterial : public TCustomMaterial {
 public:
  TAlphaColor Color = 0xFF80C060;

 protected:
  void DoInitialize() override {
    FVertexShader = testing::RegisterGLSLShader(
        "TerrainPointLitTest.fvs", TContextShaderKind::VertexShader, SPointLitVertexShader,
        {TContextShaderVariable("ViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
    FPixelShader = testing::RegisterGLSLShader(
        "TerrainPointLitTest.fps", TContextShaderKind::PixelShader, SPointLitPixelShader,
        {TContextShaderVariable("Color", TContextShaderVariableKind::Vector, 0, 1),
         TContextShaderVariable("LightPos", TContextShaderVariableKind::Vector, 0, 1),
         TContextShaderVariable("LightColor", TContextShaderVariableKind::Vector, 0, 1),
         TContextShaderVariable("LightAtt", TContextShaderVariableKind::Vector, 0, 1)});
  }
  void DoApply(TContext3D* AContext) override {
    TCustomMaterial::DoApply(AContext);
    AContext->SetShaderVariable("Color", Color);
    auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
    TVantrelShaderLight L;
    if (LContext && !LContext->ShaderLights().empty()) L = LContext->ShaderLights().front();
    const TAlphaColorF& C = L.Diffuse;
    AContext->SetShaderVariable("LightPos", std::vector<TVector3D>{L.Position});
    AContext->SetShaderVariable("LightColor", std::vector<TVector3D>{TVector3D(C.R, C.G, C.B, C.A)});
    AContext->SetShaderVariable("LightAtt", std::vector<TVector3D>{TVector3D(
                                                L.ConstantAttenuation, L.LinearAttenuation, L.QuadraticAttenuation,
                                                L.Intensity)});
    AContext->SetShaderVariable("ViewProjMatrix",
                                AContext->CurrentCameraMatrix() * AContext->CurrentProjectionMatrix());
  }
};

class TPointLitMaterialSource : public TMaterialSource {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TPointLitMaterialSource>("TPointLitMaterialSource", "Vantrel.Tests", TMaterialSource::ClassInfo())
            .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  TPointLitMaterial* Lit() const { return static_cast<TPointLitMaterial*>(Material()); }

 protected:
  TMaterial* CreateMaterial() override { return New<TPointLitMaterial>(); }
};

constexpr int FrameWidth = 160;
constexpr int FrameHeight = 90;

using testing::HillsMap;

int Brightness(TAlphaColor C) { return int((C >> 16) & 0xFF) + int((C >> 8) & 0xFF) + int(C & 0xFF); }

class TerrainRenderTest : public testing::GLContextFixture {
 protected:
  void SetUp() override {
    GLContextFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(MakeContext(FrameWidth, FrameHeight), nullptr);
    FViewport.Context = FContext;
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
  }
  void TearDown() override {
    FRoot.reset();
    GLContextFixture::TearDown();
  }

  // AControl drawn on black through the camera matrix and angle of view, lit by ALight alone.
  TObjectPtr<TBitmap> Draw(TControl3D* AControl, const TMatrix3D& ACamera, float AAngleOfView,
                           const TVantrelShaderLight& ALight) {
    EXPECT_TRUE(FContext->BeginSceneRendering());
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    FContext->Clear(TAlphaColors::Black);
    FContext->SetCameraMatrix(ACamera);
    FContext->SetCameraAngleOfView(AAngleOfView);
    FContext->ClearLights();
    FContext->AddLight(ALight);
    AControl->RenderInternal();
    FContext->EndSceneRendering();
    TObjectPtr<TBitmap> LPicture(New<TBitmap>());
    FContext->CopyToBitmap(LPicture.get());
    return LPicture;
  }

  testing::TTestViewport FViewport;
  TObjectPtr<TComponent> FRoot;
};

TEST_F(TerrainRenderTest, TheDemoTerrainFillsTheLowerPartOfTheFrameLitByTheDemoLight) {
  // The demo's terrain as its form stores it: built once, in Loaded.
  const std::vector<uint8_t> LPng = HillsMap()->SaveToPngBytes();
  std::string LHex;
  for (uint8_t B : LPng) LHex += IntToHex(uint32_t(B), 2);
  auto* LTerrain = dynamic_cast<TVantrelTerrain*>(TReader::ReadComponent(
      "object VantrelTerrain1: TVantrelTerrain\n"
      "  Position.Y = 50.000000000000000000\n  Width = 500.000000000000000000\n"
      "  Height = 50.000000000000000000\n  Depth = 500.000000000000000000\n  Opaque = True\n"
      "  ResolutionX = 64\n  ResolutionY = 64\n  HeightMap.PNG = {" + LHex + "}\n"
      "  VerticeColor = claAqua\nend\n",
      nullptr, FRoot.get()));
  ASSERT_NE(LTerrain, nullptr);
  EXPECT_EQ(LTerrain->RebuildCount(), 1);
  ASSERT_TRUE(LTerrain->IsStatic());
  auto* LSource = New<TPointLitMaterialSource>(FRoot.get());
  LTerrain->SetMaterialSource(LSource);

  // The demo's camera: 10 units behind the third-person rig of the character (y -50),
  // looking at the character's model 2.5 units below the rig.
  auto* LCharacter = New<TDummy>(FRoot.get());
  LCharacter->Position()->SetY(-50);
  auto* LRig = New<TDummy>(FRoot.get());
  LRig->SetParent(LCharacter);
  auto* LModel = New<TDummy>(FRoot.get());
  LModel->SetParent(LCharacter);
  LModel->Position()->SetY(2.5f);
  auto* LCamera = New<TVantrelCamera>(FRoot.get());
  LCamera->SetParent(LRig);
  LCamera->Position()->SetZ(-10);
  LCamera->SetFOV(45);
  LCamera->SetTarget(LModel);

  // The demo's light: white, a point 500 units above the origin.
  auto* LLight = New<TVantrelLight>(FRoot.get());
  LLight->SetLightType(TLightType::Point);
  LLight->Position()->SetY(-500);

  LTerrain->SetNewViewport(&FViewport);
  TObjectPtr<TBitmap> LPicture =
      Draw(LTerrain, LCamera->CameraMatrix(), LCamera->AngleOfView(), LLight->LightDescriptionEx());
  LPicture->SaveToFile("scene_terrain_demo.png");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // The sky (upper 40 %) is background; the lower quarter is lit terrain throughout.
  int LSky = 0, LGround = 0, LLitGround = 0, LGroundPixels = 0;
  for (int Y = 0; Y < FrameHeight; ++Y)
    for (int X = 0; X < FrameWidth; ++X) {
      const TAlphaColor C = LPicture->GetPixel(X, Y);
      if (Y < FrameHeight * 4 / 10) LSky += C != TAlphaColors::Black;
      if (Y >= FrameHeight * 3 / 4) {
        ++LGroundPixels;
        LGround += C != TAlphaColors::Black;
        // Above the ambient share (0.1 of the material colour): the light reaches it.
        LLitGround += Brightness(C) > 3 * 60;
      }
    }
  EXPECT_EQ(LSky, 0);
  EXPECT_EQ(LGround, LGroundPixels);
  EXPECT_GT(LLitGround, LGroundPixels * 9 / 10);

  // Without the light only the ambient share is left.
  TVantrelShaderLight LDark = LLight->LightDescriptionEx();
  LDark.Intensity = 0;
  TObjectPtr<TBitmap> LDim = Draw(LTerrain, LCamera->CameraMatrix(), LCamera->AngleOfView(), LDark);
  EXPECT_LT(Brightness(LDim->GetPixel(FrameWidth / 2, FrameHeight - 2)),
            Brightness(LPicture->GetPixel(FrameWidth / 2, FrameHeight - 2)) / 2);
}

// A ridge along Z raised from a height map and lit from one side, seen from above: the
// slope that faces the light is the bright one, whichever side the light is on.
TEST_F(TerrainRenderTest, AHillFromAHeightMapIsBrighterOnTheSlopeFacingTheLight) {
  TObjectPtr<TBitmap> LRidge(New<TBitmap>());
  LRidge->SetSize(64, 64);
  for (int Y = 0; Y < 64; ++Y)
    for (int X = 0; X < 64; ++X) {
      const auto R = uint8_t(255 * (1 - std::abs(2 * (X + 0.5) / 64 - 1)));
      LRidge->SetPixel(X, Y, MakeAlphaColor(R, R, R));
    }
  auto* LTerrain = New<TVantrelTerrain>(FRoot.get());
  LTerrain->BeginUpdate();
  LTerrain->SetSize(10, 3, 10);
  LTerrain->SetXYResolution(32, 32);
  LTerrain->SetHeightMap(LRidge.get());
  LTerrain->EndUpdate();
  auto* LSource = New<TPointLitMaterialSource>(FRoot.get());
  LTerrain->SetMaterialSource(LSource);
  LTerrain->SetNewViewport(&FViewport);
  auto* LLight = New<TVantrelLight>(FRoot.get());
  LLight->SetLightType(TLightType::Point);

  // Seen from above; the light far off to one side, 45 degrees up, so that a flat ground
  // would be lit alike on both halves.
  auto LDraw = [&](float ALightX) {
    LLight->Position()->SetPoint({ALightX, -1000, 0});
    return Draw(LTerrain, TMatrix3D::CreateLookAtRH({0, -14, 0}, {0, 0, 0}, {0, 0, -1}), 45,
                LLight->LightDescriptionEx());
  };
  // The mean brightness of the terrain's pixels left and right of the ridge.
  auto LHalves = [](const TBitmap& APicture) {
    double LSum[2] = {0, 0};
    int LCount[2] = {0, 0};
    for (int Y = 0; Y < FrameHeight; ++Y)
      for (int X = 0; X < FrameWidth; ++X) {
        if (X == FrameWidth / 2 || X == FrameWidth / 2 - 1) continue;
        const TAlphaColor C = APicture.GetPixel(X, Y);
        if (C == TAlphaColors::Black) continue;
        LSum[X >= FrameWidth / 2] += Brightness(C);
        ++LCount[X >= FrameWidth / 2];
      }
    EXPECT_GT(LCount[0], FrameWidth * FrameHeight / 8);
    EXPECT_GT(LCount[1], FrameWidth * FrameHeight / 8);
    return std::pair<double, double>(LSum[0] / std::max(LCount[0], 1), LSum[1] / std::max(LCount[1], 1));
  };
  // The camera looks down with -Z up: +X is on the left of the frame.
  TObjectPtr<TBitmap> LFromPlusX = LDraw(1000);
  LFromPlusX->SaveToFile("scene_terrain_lit_ridge.png");
  const auto [LFacingPlusX, LFacingMinusX] = LHalves(*LFromPlusX);
  EXPECT_GT(LFacingPlusX, 2 * LFacingMinusX);
  // Lit from the other side, the other slope is the bright one, as bright.
  const auto [LAwayNow, LFacingNow] = LHalves(*LDraw(-1000));
  EXPECT_GT(LFacingNow, 2 * LAwayNow);
  EXPECT_NEAR(LFacingNow, LFacingPlusX, LFacingPlusX * 0.1);
}

}  // namespace
}  // namespace vantrel
