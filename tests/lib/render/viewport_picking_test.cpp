// What the viewport does for its user: the object under a point, the ray-cast search of the
// render list, screen and world points, the screenshot, the edit mode with its design
// camera, and the overlays.
#include <gtest/gtest.h>

#include "lib/render/render_test_support.h"
#include "platform/fmx/canvas.h"

namespace vantrel {
namespace {

using testing::ViewportTest;

TEST_F(ViewportTest, TheObjectUnderAPointIsTheNearestHitElseTheViewport) {
  MakeScene();
  // Engine controls take part in picking when asked to.
  FSphere->SetHitTest(true);
  RenderOnce();
  const TPointF LCentre(FormWidth / 2.0f, FormHeight / 2.0f);
  EXPECT_EQ(FViewport->ObjectAtPoint3D(LCentre), FSphere);
  EXPECT_EQ(FViewport->ObjectAtPoint3D(TPointF(2, 2)), FViewport);
  EXPECT_EQ(FViewport->ObjectAtPoint3D(TPointF(FormWidth + 5.0f, 2)), nullptr);
  // A sphere in front takes the point.
  auto* LFront = New<TVantrelSphere>(FForm);
  LFront->SetSize(0.5f, 0.5f, 0.5f);
  LFront->Position()->SetPoint(TPoint3D(0, 0, -2));
  LFront->SetHitTest(true);
  LFront->SetParent(FViewport);
  RenderOnce();
  EXPECT_EQ(FViewport->ObjectAtPoint3D(LCentre), LFront);
}

TEST_F(ViewportTest, TheRayCastSearchTakesTheFirstHandlerInListOrderNotTheNearest) {
  MakeScene();
  auto* LFront = New<TVantrelSphere>(FForm);
  LFront->SetSize(0.5f, 0.5f, 0.5f);
  LFront->Position()->SetPoint(TPoint3D(0, 0, -2));
  LFront->SetParent(FViewport);
  FSphere->SetHitTest(true);
  LFront->SetHitTest(true);
  RenderOnce();
  const TPointF LCentre(FormWidth / 2.0f, FormHeight / 2.0f);
  // Without mouse handlers no control takes part.
  EXPECT_EQ(FViewport->RayCastIntersect(LCentre), nullptr);
  int LMoves = 0;
  FSphere->OnMouseMove = [&](TObject* ASender, TShiftState, float AX, float AY) {
    ++LMoves;
    EXPECT_EQ(ASender, FSphere);
    EXPECT_EQ(TPointF(AX, AY), LCentre);
  };
  LFront->OnMouseDown = [](TObject*, TMouseButton, TShiftState, float, float) {};
  EXPECT_EQ(FViewport->RayCastIntersect(LCentre), FSphere);
  EXPECT_EQ(LMoves, 1);
  // Beside both spheres nothing is hit.
  EXPECT_EQ(FViewport->RayCastIntersect(TPointF(3, 3)), nullptr);
}

TEST_F(ViewportTest, ScreenAndWorldPointsGoThroughTheChosenCamera) {
  MakeScene();
  RenderOnce();
  const TPointF LOrigin = FViewport->WorldToScreen(TPoint3D(0, 0, 0));
  EXPECT_NEAR(LOrigin.X, FormWidth / 2.0f, 0.5f);
  EXPECT_NEAR(LOrigin.Y, FormHeight / 2.0f, 0.5f);
  const TPointF LRight = FViewport->WorldToScreen(TPoint3D(1, 0, 0));
  EXPECT_GT(LRight.X, LOrigin.X + 5);
  // Through the design camera, which looks at the origin from elsewhere.
  FViewport->SetUsingDesignCamera(true);
  FViewport->SetCamera(nullptr);
  const TPointF LDesign = FViewport->WorldToScreen(TPoint3D(0, 0, 0));
  EXPECT_NE(LDesign, TPointF(0, 0));
  EXPECT_NEAR(LDesign.X, FormWidth / 2.0f, 1);
  // Without a context every conversion gives zero.
  TObjectPtr<TForm> LForm(New<TForm>(static_cast<TComponent*>(nullptr)));
  LForm->SetClientSize(0, 0);
  auto* LEmpty = New<TVantrelViewport>(LForm.get());
  EXPECT_EQ(LEmpty->WorldToScreen(TPoint3D(1, 2, 3)), TPointF(0, 0));
  EXPECT_EQ(LEmpty->ScreenToWorld(TPointF(1, 2)), TPoint3D(0, 0, 0));
}

TEST_F(ViewportTest, TheScreenshotIsACopyOfTheLastFrame) {
  MakeScene();
  RenderOnce();
  TObjectPtr<TBitmap> LShot(FViewport->MakeScreenshot());
  ASSERT_EQ(LShot->Width(), FormWidth);
  ASSERT_EQ(LShot->Height(), FormHeight);
  const TBitmap& LFrame = *FViewport->FrameBitmap();
  for (TPoint P : {TPoint(FormWidth / 2, FormHeight / 2), TPoint(1, 1), TPoint(30, 40)}) {
    const TAlphaColor A = LShot->GetPixel(P.X, P.Y), B = LFrame.GetPixel(P.X, P.Y);
    EXPECT_NEAR(testing::Red(A), testing::Red(B), 1);
    EXPECT_NEAR(testing::Green(A), testing::Green(B), 1);
  }
}

TEST_F(ViewportTest, EditModeSwapsTheStoredSettingsAndUnlocksTheDesignCamera) {
  FViewport->SetUsingDesignCamera(false);
  ASSERT_TRUE(FViewport->FrustumCulling());
  TCamera* LDesignCamera = FViewport->GetDesignCamera();
  ASSERT_NE(LDesignCamera, nullptr);
  EXPECT_TRUE(LDesignCamera->Locked());
  EXPECT_TRUE(FViewport->CheckHitTest(true));
  FViewport->SetEditMode(true);
  EXPECT_TRUE(FViewport->UsingDesignCamera());
  EXPECT_FALSE(FViewport->FrustumCulling());
  EXPECT_FALSE(LDesignCamera->Locked());
  EXPECT_FALSE(FViewport->CheckHitTest(true)) << "the edit mode takes the clicks";
  EXPECT_EQ(FViewport->CurrentCamera(), LDesignCamera);
  // Writing the same mode again swaps back: the settings of the first write return.
  FViewport->SetEditMode(true);
  EXPECT_FALSE(FViewport->UsingDesignCamera());
  EXPECT_TRUE(FViewport->FrustumCulling());
  EXPECT_TRUE(FViewport->EditMode());
  FViewport->ToggleEditMode();
  EXPECT_FALSE(FViewport->EditMode());
  EXPECT_TRUE(LDesignCamera->Locked());
  // The design camera's reset works only in edit mode.
  FViewport->GetDesignCameraController()->Position()->SetPoint(TPoint3D(3, 3, 3));
  FViewport->ResetDesignCamera();
  EXPECT_EQ(FViewport->GetDesignCameraController()->Position()->Point(), TPoint3D(3, 3, 3));
  FViewport->SetEditMode(true);
  FViewport->ResetDesignCamera();
  EXPECT_EQ(FViewport->GetDesignCameraController()->AbsolutePosition(), TPoint3D(0, 0, 0));
  EXPECT_EQ(LDesignCamera->Position()->Point(), TPoint3D(0, -5, -20));
  // The published design pose moves the controller, one axis at a time when so written.
  FViewport->DesignPosition()->SetPoint(TPoint3D(1, 2, 3));
  EXPECT_EQ(FViewport->GetDesignCameraController()->Position()->Point(), TPoint3D(1, 2, 3));
  FViewport->DesignRotationAngle()->SetY(30);
  EXPECT_EQ(FViewport->GetDesignCameraController()->RotationAngle()->Point(), TPoint3D(0, 30, 0));
}

TEST_F(ViewportTest, TheOverlaysShowOverTheFrame) {
  MakeScene();
  FViewport->SetUseFixedFrameRate(false);
  FViewport->SetDiagnosticsActive(true);
  FViewport->SetEditMode(true);
  FViewport->SetUsingDesignCamera(false);
  FForm->Show();
  ASSERT_TRUE(FForm->PaintIfNeeded());
  testing::SaveOpaque(*FForm->Bitmap(), "render_overlays.png");
  // The edit-mode frame runs along the border in yellow.
  const TAlphaColor LBorder = FForm->Bitmap()->GetPixel(2, FormHeight / 2);
  EXPECT_GT(testing::Red(LBorder), 200);
  EXPECT_GT(testing::Green(LBorder), 200);
  EXPECT_LT(testing::Blue(LBorder), 60);
  // The diagnostics text: yellow strokes in its corner of the picture, none without it.
  auto YellowIn = [&](int AFromY, int AToY) {
    int N = 0;
    for (int Y = AFromY; Y < AToY; ++Y)
      for (int X = 16; X < 60; ++X) {
        const TAlphaColor C = FForm->Bitmap()->GetPixel(X, Y);
        if (testing::Red(C) > 100 && testing::Green(C) > 100 && testing::Blue(C) < 60) ++N;
      }
    return N;
  };
  EXPECT_GT(YellowIn(16, 30), 5);
  EXPECT_EQ(FViewport->Diagnostics().DrawCycles, 1);
  FViewport->SetDiagnosticsActive(false);
  FViewport->SetEditMode(false);
  FForm->Invalidate();
  FForm->PaintIfNeeded();
  EXPECT_EQ(YellowIn(16, 30), 0);
}

TEST_F(ViewportTest, FrameStatisticsAverageEveryThirtyTicks) {
  MakeScene();
  FViewport->SetDiagnosticsActive(true);
  FViewport->SetFixedFrameRate(200);
  FForm->Show();
  ASSERT_TRUE(testing::PumpUntil([&] { return FViewport->Diagnostics().TotalFrames >= 30; }));
  const TRenderingDiagnostics& D = FViewport->Diagnostics();
  EXPECT_GT(D.AverageFramesPerSecond, 0);
  EXPECT_GE(D.TotalFrameTimeInMS, 0);
  // Forward renderer (2) with FXAA (1); global illumination is off, so its chain (whose
  // voxelization pass the renderer links to the viewport) has not been made.
  EXPECT_EQ(D.RenderPasses, 3);
  EXPECT_EQ(D.RenderListSize, static_cast<int32_t>(FViewport->RenderingList().size()));
  EXPECT_GT(D.RenderListSize, 3);
  // Asked for, the chain comes at once: its voxelization pass is registered, and the next
  // window counts the two global illumination passes, their blur and that registration.
  FViewport->SetGlobalIllumDetail(1);
  EXPECT_EQ(FViewport->RenderPasses().size(), 1u);
  const int64_t LWindow = D.TotalFrames / 30 + 1;
  ASSERT_TRUE(testing::PumpUntil([&] { return FViewport->Diagnostics().TotalFrames >= LWindow * 30; }));
  EXPECT_EQ(D.RenderPasses, 7);
}

}  // namespace
}  // namespace vantrel
