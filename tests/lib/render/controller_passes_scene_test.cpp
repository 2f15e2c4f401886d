// The passes that draw the scene again from another point of view: the mirror, the
// refraction below a surface and the six faces of the environment cube.
#include <gtest/gtest.h>

#include "lib/context/context.h"
#include "lib/render/controller_passes_environment.h"
#include "lib/render/controller_passes_reflection.h"
#include "lib/render/controller_passes_refraction.h"
#include "lib/render/render_test_support.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "platform/fmx/controls3d.h"

namespace vantrel {
namespace {

class ScenePassTest : public testing::ViewportTest {
 protected:
  // A red sphere above the plane y = 0 (negative y is up) and a blue one below it, seen
  // from above and in front.
  void MakeTwoSpheres() {
    MakeScene(0xFFFF0000);
    FSphere->Position()->SetPoint(TPoint3D(0, -1.5f, 0));
    auto* LBlue = New<TVantrelLambertMaterialSource>(FForm);
    LBlue->SetUseTexture0(false);
    LBlue->SetColor(0xFF0000FF);
    FBelow = New<TVantrelSphere>(FForm);
    FBelow->SetSize(2, 2, 2);
    FBelow->Position()->SetPoint(TPoint3D(0, 1.5f, 0));
    FBelow->SetMaterialSource(LBlue);
    FBelow->SetParent(FViewport);
    FCamera->Position()->SetPoint(TPoint3D(0, -2, -8));
  }

  // The pass's own picture.
  TObjectPtr<TBitmap> PassPicture(TVantrelRenderPassController* APass) {
    TObjectPtr<TBitmap> B(New<TBitmap>());
    APass->Renderer()->SharedContext()->CopyToBitmap(B.get());
    return B;
  }

  static int Count(const TBitmap& B, bool ARed) {
    int N = 0;
    for (int Y = 0; Y < B.Height(); ++Y)
      for (int X = 0; X < B.Width(); ++X) {
        const TAlphaColor C = B.GetPixel(X, Y);
        const int R = testing::Red(C), Bl = testing::Blue(C);
        if (ARed ? (R > 60 && R > Bl * 2) : (Bl > 60 && Bl > R * 2)) ++N;
      }
    return N;
  }

  TVantrelSphere* FBelow = nullptr;
};

TEST_F(ScenePassTest, RefractionKeepsWhatLiesBelowTheSurface) {
  MakeTwoSpheres();
  auto* P = New<TVantrelRenderPassRefraction>(FForm, std::string("refraction"));
  P->SetViewport(FViewport);
  EXPECT_EQ(P->GetTextureMatrix(nullptr, false), P->GetTextureMatrix(nullptr, true));
  RenderOnce();
  TObjectPtr<TBitmap> LClipped = PassPicture(P);
  testing::SaveOpaque(*LClipped, "render_refraction_clipped.png");
  EXPECT_GT(Count(*LClipped, false), 100) << "the sphere below the surface is there";
  EXPECT_EQ(Count(*LClipped, true), 0) << "the one above is clipped away";
  P->SetClippingEnabled(false);
  RenderOnce();
  TObjectPtr<TBitmap> LAll = PassPicture(P);
  EXPECT_GT(Count(*LAll, true), 100);
  EXPECT_GT(Count(*LAll, false), 100);
  // The cut-off moves the plane against the normal: the sphere above comes back.
  P->SetClippingEnabled(true);
  P->SetSurfaceCutOff(3);
  RenderOnce();
  EXPECT_GT(Count(*PassPicture(P), true), 100);
  // The viewport's picture is untouched by the pass.
  EXPECT_GT(Count(*FViewport->FrameBitmap(), true), 100);
}

TEST_F(ScenePassTest, ReflectionShowsWhatIsAboveTheMirrorSeenFromBelow) {
  MakeTwoSpheres();
  auto* P = New<TVantrelRenderPassReflection>(FForm, std::string("mirror"));
  P->SetViewport(FViewport);
  RenderOnce();
  TObjectPtr<TBitmap> LPicture = PassPicture(P);
  testing::SaveOpaque(*LPicture, "render_reflection.png");
  EXPECT_GT(Count(*LPicture, true), 50) << "the sphere above the mirror is reflected";
  EXPECT_EQ(Count(*LPicture, false), 0) << "the sphere below the mirror is clipped away";
  EXPECT_EQ(P->Camera(), FCamera) << "the viewport's camera is taken once";
  EXPECT_EQ(FViewport->Camera(), FCamera) << "and given back after the pass";
  EXPECT_GT(P->AngleOfView(), 1) << "the mirror's angle of view is in degrees";
  // A normal given through the writer is normalised.
  TPosition3D LNormal(TPoint3D(0, -3, 0));
  P->SetMirrorNormal(&LNormal);
  EXPECT_EQ(P->MirrorNormal()->Point(), TPoint3D(0, -1, 0));
}

TEST_F(ScenePassTest, AStaticEnvironmentDrawsItsSixFacesOnce) {
  MakeScene();
  auto* P = New<TVantrelRenderPassEnvironment>(FForm, std::string("env"));
  EXPECT_EQ(P->Iterations(), 6);
  P->SetMapSize(100);
  EXPECT_EQ(P->ViewportSize(), TPoint(128, 128));
  P->SetViewportSize(TPoint(300, 200));
  EXPECT_EQ(P->ViewportSize(), TPoint(512, 512));
  P->SetMapSize(16);
  P->SetIsDynamic(false);
  P->SetViewport(FViewport);
  ASSERT_NE(P->CubeMap(), nullptr);
  EXPECT_EQ(P->CubeMap()->Kind(), TVantrelTextureKind::CubeMap);
  auto* LContext = static_cast<TVantrelContext*>(P->Renderer()->SharedContext());
  RenderOnce();
  EXPECT_EQ(P->FacesDrawn(), 6);
  EXPECT_FALSE(P->Enabled()) << "a static environment switches itself off";
  EXPECT_EQ(P->EmbeddedLight()->Enabled(), false);
  EXPECT_EQ(LContext->ShaderLights().size(), 1u) << "the embedded light left the context";
  RenderOnce();
  EXPECT_EQ(P->FacesDrawn(), 6);
  P->InvalidateEnvironment();
  EXPECT_TRUE(P->Enabled());
  RenderOnce();
  EXPECT_EQ(P->FacesDrawn(), 12);
  EXPECT_EQ(P->Camera()->Position()->Point(), TPoint3D(0, 0, 0)) << "the camera is back where it stood";
  // The target is left out of its own environment, and drawn again when another is chosen.
  P->SetTarget(FSphere);
  EXPECT_TRUE(P->IsControlIgnored(FSphere));
  P->SetTarget(nullptr);
  EXPECT_FALSE(P->IsControlIgnored(FSphere));
}

}  // namespace
}  // namespace vantrel
