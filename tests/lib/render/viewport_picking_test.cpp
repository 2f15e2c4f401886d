// What the viewport does for its user: the object under a point, the ray-cast search of the
// render list, screen and world points, the screenshot, the edit mode with its design
// camera, and the overlays.
#include <gtest/gtest.h>

#include "lib/render/render_test_support.h"
#include "platform/fmx/canvas.h"
#include "lib/scene/sky_box.h"

#include <cmath>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using testing::ViewportTest;

TEST_F(ViewportTest, TheObjectUnderAPointIsTheNearestHitElseTheViewport) {
  MakeScene();
  // Engine controls take part in picking when asked to.
  FSphere->SetHitTest(true);
  RenderOnce();
  const TPointF LCentre(FormWidth / 2.0f, FormHeight / 2.0f);
  EXPECT_EQ(FViewport->ObjectAtPoint(LCentre), FSphere);
  EXPECT_EQ(FViewport->ObjectAtPoint(TPointF(2, 2)), FViewport);
  EXPECT_EQ(FViewport->ObjectAtPoint(TPointF(FormWidth + 5.0f, 2)), nullptr);
  // A sphere in front takes the point.
  auto* LFront = New<TVantrelSphere>(FForm);
  LFront->SetSize(0.5f, 0.5f, 0.5f);
  LFront->Position()->SetPoint(TPoint3D(0, 0, -2));
  LFront->SetHitTest(true);
  LFront->SetParent(FViewport);
  RenderOnce();
  EXPECT_EQ(FViewport->ObjectAtPoint(LCentre), LFront);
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
  FSphere->OnMouseMove = [&](TObject* ASender, TShiftState, float AX, float AY, const TVector3D&, const TVector3D&) {
    ++LMoves;
    EXPECT_EQ(ASender, FSphere);
    EXPECT_EQ(TPointF(AX, AY), LCentre);
  };
  LFront->OnMouseDown = [](TObject*, TMouseButton, TShiftState, float, float, const TVector3D&, const TVector3D&) {};
  EXPECT_EQ(FViewport->RayCastIntersect(LCentre), FSphere);
  EXPECT_EQ(LMoves, 1);
  // Beside both spheres nothing is hit.
  EXPECT_EQ(FViewport->RayCastIntersect(TPointF(3, 3)), nullptr);
}

// What the mouse does, as the form hands it on: to the 3D control under it, with the pick
// ray, else to the viewport.
struct TMouseLog {
  std::vector<std::string> Events;
  TPointF Point;
  TVector3D RayPos, RayDir;

  void Hook(TControl3D* AControl, const std::string& AName) {
    AControl->OnMouseDown = [this, AName](TObject*, TMouseButton, TShiftState, float AX, float AY, const TVector3D& P,
                                          const TVector3D& D) { Note(AName + " down", AX, AY, P, D); };
    AControl->OnMouseMove = [this, AName](TObject*, TShiftState, float AX, float AY, const TVector3D& P,
                                          const TVector3D& D) { Note(AName + " move", AX, AY, P, D); };
    AControl->OnMouseUp = [this, AName](TObject*, TMouseButton, TShiftState, float AX, float AY, const TVector3D& P,
                                        const TVector3D& D) { Note(AName + " up", AX, AY, P, D); };
    AControl->OnMouseWheel = [this, AName](TObject*, TShiftState, int, bool& AHandled) {
      Events.push_back(AName + " wheel");
      AHandled = true;
    };
    AControl->OnClick = [this, AName](TObject*) { Events.push_back(AName + " click"); };
  }
  void Hook(TControl* AControl, const std::string& AName) {
    AControl->OnMouseDown = [this, AName](TObject*, TMouseButton, TShiftState, float, float) {
      Events.push_back(AName + " down");
    };
    AControl->OnMouseUp = [this, AName](TObject*, TMouseButton, TShiftState, float, float) {
      Events.push_back(AName + " up");
    };
    AControl->OnMouseWheel = [this, AName](TObject*, TShiftState, int, bool&) { Events.push_back(AName + " wheel"); };
  }
  void Note(const std::string& AEvent, float AX, float AY, const TVector3D& P, const TVector3D& D) {
    Events.push_back(AEvent);
    Point = TPointF(AX, AY);
    RayPos = P;
    RayDir = D;
  }
};

TEST_F(ViewportTest, TheFormsMouseReachesTheSphereUnderItWithTheRayElseTheViewport) {
  MakeScene();
  FSphere->SetHitTest(true);
  RenderOnce();
  TMouseLog LLog;
  LLog.Hook(FSphere, "sphere");
  LLog.Hook(FViewport, "viewport");
  const TPointF LCentre(FormWidth / 2.0f, FormHeight / 2.0f);
  FForm->MouseDown(mbLeft, {ssLeft}, LCentre.X, LCentre.Y);
  EXPECT_EQ(LLog.Point, LCentre);
  // The ray goes from the camera through the point: it meets the sphere's near side.
  EXPECT_NEAR(LLog.RayPos.Z, -4, 0.2f);
  TPoint3D LHit;
  ASSERT_TRUE(FSphere->RayCastIntersectAbsolute(TPoint3D(LLog.RayPos.X, LLog.RayPos.Y, LLog.RayPos.Z),
                                                TPoint3D(LLog.RayDir.X, LLog.RayDir.Y, LLog.RayDir.Z), LHit));
  EXPECT_NEAR(LHit.Z, -1, 0.05f);
  // The sphere holds the mouse until the button is up: the move off it is its own too.
  FForm->MouseMove({ssLeft}, 3, 3);
  EXPECT_EQ(LLog.Point, TPointF(3, 3));
  FForm->MouseMove({ssLeft}, LCentre.X + 1, LCentre.Y);
  FForm->MouseUp(mbLeft, {}, LCentre.X + 1, LCentre.Y);
  bool LHandled = false;
  FForm->MouseWheel({}, 120, LHandled);
  EXPECT_TRUE(LHandled);
  // Over empty space the viewport itself takes the mouse (its design camera listens there).
  FForm->MouseDown(mbLeft, {ssLeft}, 2, 2);
  FForm->MouseUp(mbLeft, {}, 2, 2);
  FForm->MouseWheel({}, -120, LHandled = false);
  const std::vector<std::string> LExpected = {"sphere down",    "sphere move", "sphere move", "sphere up",
                                              "sphere click",   "sphere wheel", "viewport down", "viewport up",
                                              "viewport wheel"};
  EXPECT_EQ(LLog.Events, LExpected);
  // A sphere that does not take part in picking lets the viewport have the click.
  LLog.Events.clear();
  FSphere->SetHitTest(false);
  FForm->MouseDown(mbLeft, {ssLeft}, LCentre.X, LCentre.Y);
  FForm->MouseUp(mbLeft, {}, LCentre.X, LCentre.Y);
  EXPECT_EQ(LLog.Events, (std::vector<std::string>{"viewport down", "viewport up"}));
}

// Lights and dummies are not drawn at run time: they take the mouse only when they listen
// to it, so a large group box does not take the clicks around what it holds.
TEST_F(ViewportTest, UnseenHelpersTakeTheMouseOnlyWhenTheyListen) {
  MakeScene();
  auto* LGroup = New<TDummy>(FForm);
  LGroup->SetSize(1000, 1000, 1000);
  LGroup->SetParent(FViewport);
  RenderOnce();
  const TPointF LPoint(2, 2);
  EXPECT_EQ(FViewport->ObjectAtPoint(LPoint), FViewport);
  EXPECT_EQ(FViewport->ObjectAtPoint(TPointF(FormWidth / 2.0f, FormHeight / 2.0f)), FViewport)
      << "nor the light inside the sphere";
  int LDowns = 0;
  LGroup->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, float, float, const TVector3D&, const TVector3D&) {
    ++LDowns;
  };
  EXPECT_EQ(FViewport->ObjectAtPoint(LPoint), LGroup);
  FForm->MouseDown(mbLeft, {ssLeft}, LPoint.X, LPoint.Y);
  FForm->MouseUp(mbLeft, {}, LPoint.X, LPoint.Y);
  EXPECT_EQ(LDowns, 1);
  LGroup->SetHitTest(false);
  EXPECT_EQ(FViewport->ObjectAtPoint(LPoint), FViewport);
}

TEST_F(ViewportTest, AControlFreedWhileItHoldsTheMouseIsForgotten) {
  MakeScene();
  FSphere->SetHitTest(true);
  RenderOnce();
  TMouseLog LLog;
  LLog.Hook(FViewport, "viewport");
  FSphere->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, float, float, const TVector3D&, const TVector3D&) {
    FSphere->Free();
    FSphere = nullptr;
  };
  FForm->MouseDown(mbLeft, {ssLeft}, FormWidth / 2.0f, FormHeight / 2.0f);
  FForm->MouseMove({ssLeft}, 2, 2);
  FForm->MouseUp(mbLeft, {}, 2, 2);
  EXPECT_EQ(LLog.Events, (std::vector<std::string>{"viewport up"}));
}

// Two spheres side by side: an automatic drag from the left one onto the right one.
class DragTest : public ViewportTest {
 protected:
  void SetUp() override {
    ViewportTest::SetUp();
    if (::testing::Test::IsSkipped()) return;
    MakeScene();
    FSphere->SetVisible(false);
    FLeft = Add<TVantrelSphere>(0xFFFF0000, TPoint3D(-1.2f, 0, 0), TPoint3D(1.5f, 1.5f, 1.5f));
    FRight = Add<TVantrelSphere>(0xFF0000FF, TPoint3D(1.2f, 0, 0), TPoint3D(1.5f, 1.5f, 1.5f));
    for (TVantrelSphere* S : {FLeft, FRight}) S->SetHitTest(true);
    FLeft->SetDragMode(TDragMode::dmAutomatic);
    RenderOnce();
    FLeftAt = FViewport->WorldToScreen(TPoint3D(-1.2f, 0, 0));
    FRightAt = FViewport->WorldToScreen(TPoint3D(1.2f, 0, 0));
    for (TVantrelSphere* S : {FLeft, FRight}) Hook(S);
  }
  void Hook(TVantrelSphere* S) {
    const std::string N = S == FLeft ? "left" : "right";
    S->OnDragEnter = [this, N](TObject*, const TDragObject& AData, const TPointF& P) {
      Log(N + " enter", AData, P);
    };
    S->OnDragOver = [this, N](TObject*, const TDragObject& AData, const TPointF& P, TDragOperation& AOperation) {
      Log(N + " over", AData, P);
      if (Accepts) AOperation = TDragOperation::Move;
    };
    S->OnDragDrop = [this, N](TObject*, const TDragObject& AData, const TPointF& P) { Log(N + " drop", AData, P); };
    S->OnDragLeave = [this, N](TObject*) { Journal.push_back(N + " leave"); };
    S->OnDragEnd = [this, N](TObject*) { Journal.push_back(N + " end"); };
    S->OnMouseUp = [this, N](TObject*, TMouseButton, TShiftState, float, float, const TVector3D&, const TVector3D&) {
      Journal.push_back(N + " up");
    };
  }
  void Log(const std::string& AEvent, const TDragObject& AData, const TPointF& P) {
    Journal.push_back(AEvent);
    EXPECT_EQ(AData.Source, FLeft) << AEvent;
    LastPoint = P;
  }
  // The drag from the left sphere, over empty space, to APoint, where the button goes up.
  void DragTo(const TPointF& APoint) {
    FForm->MouseDown(mbLeft, {ssLeft}, FLeftAt.X, FLeftAt.Y);
    FForm->MouseMove({ssLeft}, FLeftAt.X + 1, FLeftAt.Y);  // not yet a drag
    FForm->MouseMove({ssLeft}, FormWidth / 2.0f, 3);       // over no sphere
    FForm->MouseMove({ssLeft}, APoint.X, APoint.Y);
    FForm->MouseMove({ssLeft}, APoint.X + 1, APoint.Y);
    FForm->MouseUp(mbLeft, {}, APoint.X + 1, APoint.Y);
  }

  TVantrelSphere* FLeft = nullptr;
  TVantrelSphere* FRight = nullptr;
  TPointF FLeftAt, FRightAt;
  bool Accepts = true;
  std::vector<std::string> Journal;
  TPointF LastPoint;
};

TEST_F(DragTest, ADragFromOneSphereOntoAnotherRaisesTheDragEventsInOrder) {
  DragTo(FRightAt);
  const std::vector<std::string> LExpected = {"right enter", "right over", "right over", "right drop", "left end"};
  EXPECT_EQ(Journal, LExpected);
  EXPECT_EQ(LastPoint, TPointF(FRightAt.X + 1, FRightAt.Y)) << "in the viewport's pixels";
  EXPECT_EQ(FForm->DragSource(), nullptr);
  // Without the drag mode a press and a move are only a press and a move.
  Journal.clear();
  FLeft->SetDragMode(TDragMode::dmManual);
  DragTo(FRightAt);
  EXPECT_EQ(Journal, (std::vector<std::string>{"left up"}));
}

TEST_F(DragTest, ATargetThatDoesNotAcceptIsLeftAndTheSourceStillHearsTheEnd) {
  Accepts = false;
  DragTo(FRightAt);
  EXPECT_EQ(Journal, (std::vector<std::string>{"right enter", "right over", "right over", "right leave", "left end"}));
  // Moving off a target leaves it; released over nothing, only the end is told.
  Journal.clear();
  Accepts = true;
  FForm->MouseDown(mbLeft, {ssLeft}, FLeftAt.X, FLeftAt.Y);
  FForm->MouseMove({ssLeft}, FRightAt.X, FRightAt.Y);
  FForm->MouseMove({ssLeft}, FormWidth / 2.0f, 3);
  FForm->MouseUp(mbLeft, {}, FormWidth / 2.0f, 3);
  EXPECT_EQ(Journal, (std::vector<std::string>{"right enter", "right over", "right leave", "left end"}));
}

TEST_F(DragTest, HandlersMayFreeTheSourceOrTheTarget) {
  FRight->OnDragDrop = [&](TObject*, const TDragObject&, const TPointF&) {
    Journal.push_back("right drop");
    FLeft->Free();
    FLeft = nullptr;
  };
  DragTo(FRightAt);
  EXPECT_EQ(Journal.back(), "right drop") << "the freed source hears nothing";
  FLeft = Add<TVantrelSphere>(0xFFFF0000, TPoint3D(-1.2f, 0, 0), TPoint3D(1.5f, 1.5f, 1.5f));
  FLeft->SetHitTest(true);
  FLeft->SetDragMode(TDragMode::dmAutomatic);
  FRight->OnDragEnter = [&](TObject*, const TDragObject&, const TPointF&) {
    FRight->Free();
    FRight = nullptr;
  };
  RenderOnce();
  EXPECT_NO_THROW(DragTo(FRightAt));
  EXPECT_EQ(FForm->DragTarget(), nullptr);
}

// The ray-cast search finds a sky box that lies outside the frustum's box, as it is drawn
// whatever the frustum holds.
TEST_F(ViewportTest, TheRayCastSearchFindsASkyBoxOutsideTheFrustum) {
  MakeScene();
  FViewport->SetFarPlane(3);
  auto* LSky = New<TVantrelSkyBox>(FForm);
  LSky->SetParent(FViewport);
  LSky->Position()->SetPoint(TPoint3D(0, 0, 300));
  LSky->SetHitTest(true);
  int LMoves = 0;
  TVector3D LDir;
  LSky->OnMouseMove = [&](TObject*, TShiftState, float, float, const TVector3D&, const TVector3D& ADir) {
    ++LMoves;
    LDir = ADir;
  };
  RenderOnce();
  EXPECT_EQ(FViewport->RayCastIntersect(TPointF(FormWidth / 2.0f, FormHeight / 2.0f)), LSky);
  EXPECT_EQ(LMoves, 1);
  EXPECT_GT(LDir.Z, 0.9f * std::sqrt(LDir.X * LDir.X + LDir.Y * LDir.Y + LDir.Z * LDir.Z)) << "the ray looks ahead";
}

// A move handler may free the control it is told about: the search then answers nothing
// rather than the freed control, and the next frame draws without it.
TEST_F(ViewportTest, TheRayCastSearchAnswersNothingWhenTheMoveHandlerFreesTheHit) {
  MakeScene();
  FSphere->SetHitTest(true);
  int LMoves = 0;
  FSphere->OnMouseMove = [&](TObject* ASender, TShiftState, float, float, const TVector3D&, const TVector3D&) {
    ++LMoves;
    static_cast<TVantrelSphere*>(ASender)->Free();
  };
  RenderOnce();
  EXPECT_EQ(FViewport->RayCastIntersect(TPointF(FormWidth / 2.0f, FormHeight / 2.0f)), nullptr);
  EXPECT_EQ(LMoves, 1);
  RenderOnce();
  EXPECT_LT(testing::Luma(Centre()), 8) << "the sphere is gone";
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
