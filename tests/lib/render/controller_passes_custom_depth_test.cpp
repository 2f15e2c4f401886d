// Depth and shadow-map passes: settings, the light's view, and a ground that darkens under
// an occluder when its material reads a plain or a variance shadow map.
#include "lib/render/controller_passes_custom_depth.h"

#include <gtest/gtest.h>

#include "lib/render/render_test_support.h"
#include "lib/scene/cube.h"
#include "platform/fmx/recording_context3d.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

class ShadowTest : public testing::ViewportTest {
 protected:
  // Looking down at a grey ground (its top at y = 1) with a box floating above its centre
  // and a light straight above the box.
  void MakeShadowScene(TVantrelShadowMethod AMethod) {
    FCamera = New<TVantrelCamera>(FForm);
    FCamera->SetParent(FViewport);
    FCamera->Position()->SetPoint(TPoint3D(0, -6, -6));
    FViewport->SetCamera(FCamera);
    FViewport->SetUsingDesignCamera(false);
    FLight = New<TVantrelLight>(FForm);
    FLight->SetLightType(TLightType::Point);
    FLight->Position()->SetPoint(TPoint3D(0, -6, 0));
    FLight->SetParent(FViewport);
    FGroundMaterial = New<TVantrelLambertMaterialSource>(FForm);
    FGroundMaterial->SetUseTexture0(false);
    FGroundMaterial->SetColor(0xFFC0C0C0);
    FGroundMaterial->SetShadowMethod(AMethod);
    FGroundMaterial->SetShadows(true);
    auto* LGround = New<TVantrelCube>(FForm);
    LGround->SetSize(12, 0.2f, 12);
    LGround->Position()->SetPoint(TPoint3D(0, 1.1f, 0));
    LGround->SetMaterialSource(FGroundMaterial);
    LGround->SetParent(FViewport);
    auto* LBox = New<TVantrelCube>(FForm);
    LBox->SetSize(1.5f, 1.5f, 1.5f);
    LBox->Position()->SetPoint(TPoint3D(0, -1.5f, 0));
    LBox->SetMaterialSource(FGroundMaterial);
    LBox->SetParent(FViewport);
    FBox = LBox;
    FCamera->SetTarget(LGround);
  }

  // Mean luminance of the ground around the point below the box resp. beside it.
  float GroundLuma(TPoint3D AWorld) {
    const TPointF P = FViewport->WorldToScreen(AWorld);
    const TBitmap* B = FViewport->FrameBitmap();
    float LSum = 0;
    int N = 0;
    for (int Y = int(P.Y) - 1; Y <= int(P.Y) + 1; ++Y)
      for (int X = int(P.X) - 1; X <= int(P.X) + 1; ++X)
        if (X >= 0 && Y >= 0 && X < B->Width() && Y < B->Height()) {
          LSum += testing::Luma(B->GetPixel(X, Y));
          ++N;
        }
    return N ? LSum / float(N) : 0;
  }

  TVantrelLambertMaterialSource* FGroundMaterial = nullptr;
  TVantrelCube* FBox = nullptr;
};

TEST_F(ShadowTest, DefaultsAndSettings) {
  auto* D = New<TVantrelRenderPassCustomDepth>(FForm, std::string("depth"));
  EXPECT_EQ(D->_Type(), TRenderPassType::Pre);
  EXPECT_EQ(D->RenderProc(), TRenderPassRenderingProc::ListRendering);
  EXPECT_EQ(D->MaterialPassKind(), TVantrelMaterialPassKind::CustomDepth);
  D->SetDepthMethod(TDepthMethod::dmModelViewPosZ);
  EXPECT_EQ(D->DepthMethod(), TDepthMethod::dmModelViewPosZ);
  auto* S = New<TVantrelRenderPassSMStoreDepth>(FForm, std::string("sm"));
  EXPECT_EQ(S->MapSize(), TPoint(1024, 1024));
  EXPECT_TRUE(S->OverwriteViewportSize());
  S->SetInputPass(D);
  EXPECT_EQ(S->InputPass(), nullptr) << "a shadow pass takes no input";
  // Each pass draws with the depth material of its own kind.
  ASSERT_NE(dynamic_cast<TSMStoreDepthMaterialSource*>(S->DepthSource()), nullptr);
  EXPECT_NE(dynamic_cast<TSMStoreDepthMaterial*>(S->DepthSource()->DepthMaterial()), nullptr);
  auto* B = New<TVantrelRenderPassVSMBlur>(FForm, std::string("blur"));
  EXPECT_EQ(B->_Type(), TRenderPassType::Pre);
  EXPECT_EQ(B->Iterations(), 2);
  EXPECT_FLOAT_EQ(B->BlurAmount(), 5);
  EXPECT_EQ(B->ViewportSize(), TPoint(1024, 1024));
  // The light is a reference: it goes, the pass forgets it.
  auto* L = New<TVantrelLight>(FForm);
  S->SetLight(L);
  EXPECT_EQ(S->Light(), L);
  L->Free();
  EXPECT_EQ(S->Light(), nullptr);
}

TEST_F(ShadowTest, APointLightLooksAtTheOriginFromTheBorderOfTheView) {
  MakeShadowScene(TVantrelShadowMethod::ShadowMapping);
  auto* S = New<TVantrelRenderPassSMStoreDepth>(FForm, std::string("sm"));
  S->SetLight(FLight);
  S->SetViewport(FViewport);
  RenderOnce();
  const TMatrix3D V = S->GetViewMatrix(FViewport->Context());
  // The origin lies straight ahead of the light, on its view axis. The light stands above
  // the camera's view, so its eye moved down along its direction onto the view's border.
  const TPoint3D O = TPoint3D(0, 0, 0) * V;
  EXPECT_NEAR(O.X, 0, 1e-4);
  EXPECT_NEAR(O.Y, 0, 1e-4);
  EXPECT_LT(O.Z, -0.5f);
  EXPECT_GT(O.Z, -6);
  // Without a viewport the eye is the light's own position.
  S->SetViewport(nullptr);
  const TPoint3D O2 = TPoint3D(0, 0, 0) * S->GetViewMatrix(FViewport->Context());
  EXPECT_NEAR(O2.Z, -6, 1e-3);
}

class ShadowMethodTest : public ShadowTest, public ::testing::WithParamInterface<TVantrelShadowMethod> {};

TEST_P(ShadowMethodTest, AnOccluderDarkensTheGroundUnderIt) {
  const bool LVariance = GetParam() == TVantrelShadowMethod::VarianceShadowMapping;
  MakeShadowScene(GetParam());
  RenderOnce();
  const TPoint3D LBelowBox(0, 1, -0.5f), LBesideBox(3.5f, 1, -0.5f);
  const float LUnlitBelow = GroundLuma(LBelowBox);
  const float LUnlitBeside = GroundLuma(LBesideBox);
  TVantrelRenderPassSMStoreDepth* S = LVariance ? New<TVantrelRenderPassVSMStoreDepth>(FForm, std::string("vsm"))
                                                : New<TVantrelRenderPassSMStoreDepth>(FForm, std::string("sm"));
  S->SetLight(FLight);
  S->SetViewport(FViewport);
  FGroundMaterial->SetMainShadowMapPass(S);
  RenderOnce();
  testing::SaveOpaque(*FViewport->FrameBitmap(), LVariance ? "render_shadow_variance.png" : "render_shadow_plain.png");
  const float LBelow = GroundLuma(LBelowBox);
  const float LBeside = GroundLuma(LBesideBox);
  // (A variance material without its pass has no moments to test against.)
  if (!LVariance) {
    EXPECT_GT(LUnlitBelow, 40) << "the ground is lit without the shadow map";
  }
  if (!LVariance) {
    EXPECT_LT(LBelow, LUnlitBelow * 0.75f) << "the box shadows the ground below it";
  }
  EXPECT_GT(LBeside, LBelow + 15) << "away from the box the ground stays brighter";
  EXPECT_GT(LBeside, 40);
  (void)LUnlitBeside;
}

TEST_P(ShadowMethodTest, WithoutALightTheFrameIsDrawnAndThatIsSaidOnce) {
  MakeShadowScene(GetParam());
  TVantrelRenderPassSMStoreDepth* S = GetParam() == TVantrelShadowMethod::VarianceShadowMapping
                                          ? New<TVantrelRenderPassVSMStoreDepth>(FForm, std::string("vsm"))
                                          : New<TVantrelRenderPassSMStoreDepth>(FForm, std::string("sm"));
  S->SetViewport(FViewport);
  FGroundMaterial->SetMainShadowMapPass(S);
  TLogCapture LLog;
  RenderOnce();
  RenderOnce();
  EXPECT_EQ(LLog.Count("no light assigned"), 1);
  EXPECT_GT(GroundLuma(TPoint3D(3.5f, 1, -0.5f)), 40) << "the ground is still drawn";
  // Given a light, the box shadows the ground again.
  S->SetLight(FLight);
  RenderOnce();
  EXPECT_GT(GroundLuma(TPoint3D(3.5f, 1, -0.5f)), GroundLuma(TPoint3D(0, 1, -0.5f)) + 15);
  EXPECT_EQ(LLog.Count("no light assigned"), 1);
}

// The variance material sets states only the engine's context has: on another context it
// says so with the platform's cast error, which the engine's handlers catch.
TEST(DepthMaterialTest, TheVarianceMaterialOnAnotherContextRaisesTheInvalidCast) {
  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  TObjectPtr<TVSMStoreDepthMaterialSource> LSource(New<TVSMStoreDepthMaterialSource>(static_cast<TComponent*>(nullptr)));
  TObjectPtr<testing::TRecordingContext3D> LContext(
      New<testing::TRecordingContext3D>(nullptr, 64, 64, TMultisample::None, true));
  ASSERT_NE(LSource->Material(), nullptr);
  EXPECT_EQ(testing::RaisedMessage([&] { LSource->Material()->Apply(LContext.get()); }), SInvalidCast);
}

INSTANTIATE_TEST_SUITE_P(Methods, ShadowMethodTest,
                         ::testing::Values(TVantrelShadowMethod::ShadowMapping,
                                           TVantrelShadowMethod::VarianceShadowMapping));

}  // namespace
}  // namespace vantrel
