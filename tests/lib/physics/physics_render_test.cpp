// The physics debug drawing on the engine's OpenGL context: the demo's set-up at rest,
// drawn headless into an offscreen target through the drawing interface over the platform
// context, shows the sphere's box and the terrain's triangle edges in the collider colour.
#include <gtest/gtest.h>

#include "lib/context/context.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/physics/rigid/renderer.h"
#include "physics_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/controls3d.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

constexpr int FrameWidth = 160;
constexpr int FrameHeight = 90;

// The outline colour (cornflower blue, $FF6495ED): blue well above red.
bool IsOutline(TAlphaColor C) {
  const int R = int((C >> 16) & 0xFF), B = int(C & 0xFF);
  return B > 150 && B > R + 60;
}

class PhysicsRenderTest : public GLContextFixture {};

TEST_F(PhysicsRenderTest, TheCollidersOfTheDemoShowInTheFrame) {
  ASSERT_NE(MakeContext(FrameWidth, FrameHeight), nullptr);
  TDemoPhysics D = LoadDemoPhysics();
  D.System->SetAsync(false);
  D.System->Engine()->SetFixedDeltaTime(1.0f / 33.0f);
  D.System->SetActive(true);
  for (int I = 0; I < 200; ++I) D.System->Step();
  DrainQueue();

  // Level with the resting sphere, 20 units in front of it: the top half of its box stands
  // against the sky, the terrain fills the lower half of the frame.
  const TPoint3D LCentre = D.Sphere->AbsolutePosition();
  auto* LTarget = New<TDummy>(D.Root.get());
  LTarget->Position()->SetPoint(LCentre);
  auto* LCamera = New<TCamera>(D.Root.get());
  LCamera->Position()->SetPoint(LCentre + TPoint3D(0, 0, -20));
  LCamera->SetTarget(LTarget);

  auto Draw = [&](bool AColliders) {
    EXPECT_TRUE(FContext->BeginSceneRendering());
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    FContext->Clear(TAlphaColors::Black);
    FContext->SetCameraMatrix(LCamera->CameraMatrix());
    FContext->SetCameraAngleOfView(LCamera->AngleOfView());
    FContext->SetMatrix(TMatrix3D::Identity);
    if (AColliders) {
      TRigidContext3DDraw LDraw(FContext);
      TRigidRender LPen;
      LPen.Context = &LDraw;
      D.System->Engine()->Render(&LPen);
    }
    FContext->EndSceneRendering();
    TObjectPtr<TBitmap> LPicture(New<TBitmap>());
    FContext->CopyToBitmap(LPicture.get());
    return LPicture;
  };
  TObjectPtr<TBitmap> LPicture = Draw(true);
  LPicture->SaveToFile("physics_colliders_demo.png");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const TPoint3D LOnScreen = FContext->WorldToScreen(TProjection::Camera, LCentre);
  const TPoint3D LTop = FContext->WorldToScreen(TProjection::Camera, LCentre + TPoint3D(0, -2.5f, -2.5f));
  ASSERT_NEAR(LOnScreen.X, FrameWidth / 2.0f, 1.0f);
  ASSERT_LT(LTop.Y, LOnScreen.Y - 5);
  int LSky = 0, LBoxTop = 0, LGroundColumns = 0;
  for (int Y = 0; Y < FrameHeight; ++Y)
    for (int X = 0; X < FrameWidth; ++X) {
      const bool LOutline = IsOutline(LPicture->GetPixel(X, Y));
      // The sky above the box holds nothing.
      if (Y < int(LTop.Y) - 3) LSky += LPicture->GetPixel(X, Y) != TAlphaColors::Black;
      // The box's front top edge: a row of outline pixels across the middle.
      if (std::abs(Y - int(LTop.Y + 0.5f)) <= 1 && std::abs(X - FrameWidth / 2) < 8) LBoxTop += LOutline;
    }
  // The terrain's edges: outline pixels spread over the whole width of the bottom rows.
  for (int X = 0; X < FrameWidth; X += 4) {
    bool LAny = false;
    for (int Y = FrameHeight * 3 / 4; Y < FrameHeight && !LAny; ++Y)
      for (int DX = 0; DX < 4 && !LAny; ++DX) LAny = IsOutline(LPicture->GetPixel(X + DX, Y));
    LGroundColumns += LAny;
  }
  EXPECT_EQ(LSky, 0);
  EXPECT_GE(LBoxTop, 8);
  EXPECT_GE(LGroundColumns, FrameWidth / 4 * 9 / 10);

  // Without the debug drawing the frame stays empty.
  TObjectPtr<TBitmap> LEmpty = Draw(false);
  EXPECT_TRUE(AllPixelsAre(*LEmpty, TAlphaColors::Black));
}

}  // namespace
}  // namespace vantrel
