// What the viewport does for its user rather than for the frame: picking, conversions
// between screen and world, the screenshot, the design camera and edit mode, and the two
// overlays its paint draws over the frame.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/controls.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/canvas.h"
#include "platform/window/sdl_window.h"

namespace vantrel {

namespace {

// The one colour of both overlays: the edit-mode border and its text, and the diagnostics text.
constexpr TAlphaColor OverlayColor = 0xFFFFFF00;

// Closed ranges on every axis, so boxes that only touch (A.Right == B.Left == 5) still meet;
// RayCastIntersect uses this to drop entries wholly outside the frustum's box.
bool BoxesMeet(const TBoundingBox& A, const TBoundingBox& B) {
  return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom && A.Near <= B.Far &&
         B.Near <= A.Far;
}

// Runs AStep with the context looking through ACamera, and puts the context's camera back.
template <class F>
auto ThroughCamera(TContext3D* AContext, TCamera* ACamera, F AStep) {
  // The context's own camera is saved first, so the two calls below can replace it only for the
  // length of AStep.
  const TMatrix3D LSavedMatrix = AContext->CurrentCameraMatrix();
  const float LSavedAngle = AContext->CurrentAngleOfView();
  AContext->SetCameraMatrix(ACamera->CameraMatrix());
  AContext->SetCameraAngleOfView(ACamera->AngleOfView());
  // Restoring in a destructor gives the context its camera back on every exit, also when AStep
  // throws.
  struct TRestore {
    TContext3D* Context;
    TMatrix3D Matrix;
    float Angle;
    ~TRestore() {
      Context->SetCameraMatrix(Matrix);
      Context->SetCameraAngleOfView(Angle);
    }
  } LRestore{AContext, LSavedMatrix, LSavedAngle};
  // The result is built before LRestore is destroyed, so AStep sees ACamera and its value still
  // reaches the caller.
  return AStep();
}

}  // namespace

// ---- picking ------------------------------------------------------------------------------

IControl* TVantrelViewport::ControlUnder(const TPointF& P, bool ADragTarget) {
  // The viewport's own 2D test comes first: outside it (null) no 3D child is asked.
  IControl* LOwn = ADragTarget ? TControl::FindTarget(P, TDragObject{}) : TControl::ObjectAtPoint(P);
  if (!LOwn) return nullptr;
  TControl3D* LResult = nullptr;
  // Screen-projected controls are searched first; the camera projection is tried only when that
  // pass found nothing.
  for (TProjection LProjection : {TProjection::Screen, TProjection::Camera}) {
    TControl3D::ResetPick(LProjection);
    const std::vector<TFmxObject*> LChildren = ChildList();
    // Children are asked from last to first and each answer replaces the one before, so of the
    // children that return a control, the earliest in the child list is kept.
    for (auto LIt = LChildren.rbegin(); LIt != LChildren.rend(); ++LIt) {
      auto* LChild = dynamic_cast<TControl3D*>(*LIt);
      // Invisible children are skipped always for drag targets, and for picking only outside
      // design time, so a designer can still click hidden controls.
      if (!LChild || (!LChild->Visible() && (ADragTarget || !IsDesigning()))) continue;
      if (TControl3D* LHit = LChild->ObjectAtPoint(P)) LResult = LHit;
    }
    if (LResult) break;
  }
  // With no 3D hit the viewport answers for the point itself.
  if (!LResult) return LOwn;
  // While designing a click selects the whole model a sub-mesh belongs to.
  if (!ADragTarget && IsDesigning())
    if (auto* LMesh = dynamic_cast<TVantrelMesh*>(LResult))
      if (TVantrelControl* LModel = LMesh->Model()) return LModel;
  return LResult;
}

IControl* TVantrelViewport::ObjectAtPoint(const TPointF& P) { return ControlUnder(P, false); }

IControl* TVantrelViewport::FindTarget(const TPointF& P, const TDragObject& AData) {
  (void)AData;
  return ControlUnder(P, true);
}

bool TVantrelViewport::CheckHitTest(bool AHitTest) const {
  // Edit mode, or Left Alt held while designing, makes the viewport refuse hit tests whatever
  // AHitTest says.
  if (FEditMode) return false;
  if (IsDesigning() && LeftAltKeyDown()) return false;
  return TControl::CheckHitTest(AHitTest);
}

TControl3D* TVantrelViewport::RayCastIntersect(const TPointF& P) {
  std::lock_guard LLock(FLock);
  // The list of the last frame may hold controls freed since: take the tree as it is now.
  BuildRenderingList();
  const TBoundingBox LFrustumBox = FFrustum.ToBoundingBox();
  const bool LDesigning = IsDesigning();
  TControl3D* LResult = nullptr;
  // A copy is walked, so a change to FRenderingList while a move handler runs does not disturb the
  // loop.
  for (TControl3D* LEntry : std::vector<TControl3D*>(FRenderingList)) {
    if (!LEntry->Visible() && !(LDesigning && !LEntry->Locked())) {
      LResult = nullptr;
      continue;
    }
    // Only controls that take hit tests and have at least one mouse handler can be the result.
    if (!LEntry->HitTest() || (!LEntry->OnMouseDown && !LEntry->OnMouseUp && !LEntry->OnMouseMove)) continue;
    // Frustum-exempt controls skip this; others need a box (the absolute one of a TVantrelControl,
    // else GlobalBounds) that meets the frustum's box.
    if (!TVantrelRenderingHelper::FrustumExempt(LEntry)) {
      auto* V = dynamic_cast<TVantrelControl*>(LEntry);
      if (!BoxesMeet(V ? V->GetAbsoluteBoundingBox() : LEntry->GlobalBounds(), LFrustumBox)) continue;
    }
    TVector3D LRayPos, LRayDir;
    TPoint3D LHit;
    TControl3D::ResetPick(TProjection::Camera);
    if (ObjectAtPointWithRay(LEntry, P, LRayPos, LRayDir, LHit)) {
      if (LEntry->OnMouseMove) {
        // The handler may free the control: the free notification clears the hit.
        FreeNotification(LEntry);
        FRayCastHit = LEntry;
        LEntry->OnMouseMove(LEntry, TShiftState{}, P.X, P.Y, LRayPos, LRayDir);
        // If the handler freed the control LEntry comes back null, and the search stops and
        // returns null instead of trying later entries.
        LEntry = std::exchange(FRayCastHit, nullptr);
      }
      LResult = LEntry;
      break;
    }
    LResult = nullptr;
  }
  return LResult;
}

TPoint3D TVantrelViewport::ScreenToWorld(const TPointF& APoint2D) {
  // Only the design camera or Camera is used here; PassCamera plays no part.
  TCamera* LCamera = FUsingDesignCamera ? FDesignCamera : FCamera;
  auto* LContext = dynamic_cast<TVantrelContext*>(Context());
  // Without a camera, or with a context that is not a TVantrelContext, the result is a
  // default-constructed point.
  if (!LCamera || !LContext) return {};
  return ThroughCamera(LContext, LCamera, [&] { return LContext->ScreenToWorld(APoint2D, LCamera->Projection()); });
}

TPointF TVantrelViewport::WorldToScreen(const TPoint3D& APoint3D) {
  TCamera* LCamera = FUsingDesignCamera ? FDesignCamera : FCamera;
  auto* LContext = dynamic_cast<TVantrelContext*>(Context());
  if (!LCamera || !LContext) return {};
  const TPoint3D L =
      ThroughCamera(LContext, LCamera, [&] { return LContext->WorldToScreen(LCamera->Projection(), APoint3D); });
  // The projected depth is dropped.
  return {L.X, L.Y};
}

TBitmap* TVantrelViewport::MakeScreenshot() {
  std::lock_guard LLock(FLock);
  const IScene* LScene = Scene();
  // An 800 by 600 viewport at scene scale 2 asks for a 1600 by 1200 shot; without a scene the
  // scale is 1.
  const float LScale = LScene ? LScene->GetSceneScale() : 1.0f;
  const float LMax = float(TCanvas::MaxAllowedBitmapSize());
  // A wanted size beyond the largest allowed bitmap is fitted into a square of that side.
  const TRectF LWanted = TRectF(0, 0, Width() * LScale, Height() * LScale).PlaceInto(TRectF(0, 0, LMax, LMax));
  TBitmap* LShot = New<TBitmap>(static_cast<int>(std::lround(LWanted.Width())),
                                static_cast<int>(std::lround(LWanted.Height())));
  LShot->SetBitmapScale(LScale);
  // Cleared first, so each early return below still hands back a defined bitmap that the caller
  // owns.
  LShot->Clear(0);
  if (LShot->IsEmpty() || !FBitmap || FBitmap->IsEmpty()) return LShot;
  TCanvas* LCanvas = LShot->Canvas();
  if (LCanvas->BeginScene()) {
    // The whole frame, scaled down when the wanted size had to shrink to fit.
    LCanvas->DrawBitmap(FBitmap, TRectF(0, 0, float(FBitmap->Width()), float(FBitmap->Height())),
                        TRectF(0, 0, float(LShot->Width()), float(LShot->Height())), 1.0f, false);
    LCanvas->EndScene();
  }
  return LShot;
}

// ---- design camera and edit mode -----------------------------------------------------------

void TVantrelViewport::SetUsingDesignCamera(bool AValue) {
  // Writing the current value changes nothing and requests no render.
  if (FUsingDesignCamera == AValue) return;
  FUsingDesignCamera = AValue;
  // The controller is tied to the viewport, and runs, only while the design camera is in use.
  if (FDesignCameraX) {
    FDesignCameraX->SetViewport(AValue ? this : nullptr);
    FDesignCameraX->SetEnabled(AValue);
  }
  if (Context()) NeedRender();
}

void TVantrelViewport::SetEditMode(bool AValue) {
  // The stored settings are swapped whatever the value: writing the current mode again
  // swaps them as well.
  if (FEditMode) {
    // Leaving restores what entering stored; entering stores both settings, then forces the design
    // camera on and culling off.
    SetUsingDesignCamera(FStoredUsingDesignCamera);
    FFrustumCulling = FStoredFrustumCulling;
  } else {
    FStoredUsingDesignCamera = FUsingDesignCamera;
    FStoredFrustumCulling = FFrustumCulling;
    SetUsingDesignCamera(true);
    FFrustumCulling = false;
  }
  FEditMode = AValue;
  // The design camera and its controller are locked outside edit mode and unlocked inside it.
  for (TFmxObject* L : {static_cast<TFmxObject*>(FDesignCameraX), static_cast<TFmxObject*>(FDesignCamera)})
    if (L) L->SetLocked(!FEditMode);
  if (FDesignCameraX) {
    FDesignCameraX->SetViewport(FUsingDesignCamera ? this : nullptr);
    // Unlike SetUsingDesignCamera, this enables the controller whichever camera is in use.
    FDesignCameraX->SetEnabled(true);
  }
  Invalidate();
}

void TVantrelViewport::ToggleEditMode() {
  SetEditMode(!FEditMode);
  Invalidate();
}

void TVantrelViewport::ResetDesignCamera() {
  if (!FEditMode || !FDesignCameraX || !FDesignCamera) return;
  BeginUpdate();
  // EndUpdate runs in the destructor, so the update bracket closes on every exit, also when a
  // setter throws.
  struct TEnd {
    TVantrelViewport* V;
    ~TEnd() { V->EndUpdate(); }
  } LEnd{this};
  // The controller goes to the origin with no rotation, and the design camera to (0, -5, -20) with
  // none of its own.
  FDesignCameraX->SetAbsolutePosition(TPoint3D(0, 0, 0));
  FDesignCameraX->ResetRotationAngle();
  FDesignCameraX->RotationAngle()->SetPoint(TPoint3D(0, 0, 0));
  FDesignCamera->ResetRotationAngle();
  FDesignCamera->RotationAngle()->SetPoint(TPoint3D(0, 0, 0));
  FDesignCamera->Position()->SetPoint(TPoint3D(0, -5, -20));
}

void TVantrelViewport::SetDesignPosition(TPosition3D* AValue) { FDesignPosition->Assign(AValue); }

void TVantrelViewport::SetDesignRotationAngle(TPosition3D* AValue) { FDesignRotationAngle->Assign(AValue); }

void TVantrelViewport::DesignPositionChanged(TObject* ASender) {
  (void)ASender;
  // The whole point is copied; without a controller the change is dropped.
  if (FDesignCameraX) FDesignCameraX->Position()->SetPoint(FDesignPosition->Point());
}

void TVantrelViewport::DesignRotationChanged(TObject* ASender, int AAxis) {
  (void)ASender;
  if (!FDesignCameraX) return;
  TPosition3D* LAngle = FDesignCameraX->RotationAngle();
  // Axes 0, 1 and 2 copy one component; any other value resets the angle and copies all three.
  switch (AAxis) {
    case 0:
      LAngle->SetX(FDesignRotationAngle->X());
      break;
    case 1:
      LAngle->SetY(FDesignRotationAngle->Y());
      break;
    case 2:
      LAngle->SetZ(FDesignRotationAngle->Z());
      break;
    default:
      FDesignCameraX->ResetRotationAngle();
      LAngle->SetPoint(FDesignRotationAngle->Point());
      break;
  }
}

// ---- overlays ---------------------------------------------------------------------------------

void TVantrelViewport::DrawEditModeOverlay(TCanvas* ACanvas) {
  const TRectF R = LocalRect();
  ACanvas->Stroke.Kind = TBrushKind::Solid;
  ACanvas->Stroke.Color = OverlayColor;
  ACanvas->Stroke.Thickness = 3;
  // Inset by 1.5, half the stroke's thickness of 3, so the whole stroke lies inside the local
  // rectangle.
  ACanvas->DrawRect(TRectF(R.Left + 1.5f, R.Top + 1.5f, R.Right - 1.5f, R.Bottom - 1.5f), AbsoluteOpacity());
  // The border needs nothing else; the text needs both the camera and its controller.
  if (!FDesignCamera || !FDesignCameraX) return;
  // The position shown is the camera's absolute one, the rotation the controller's.
  const TPoint3D P = FDesignCamera->AbsolutePosition();
  const TPoint3D A = FDesignCameraX->RotationAngle()->Point();
  // The text takes the overlay's colour, so it shows on any frame.
  ACanvas->Fill.Color = OverlayColor;
  ACanvas->FillText(R, Format("Pos=(%n, %n, %n), Rotation=(%n, %n, %n)", P.X, P.Y, P.Z, A.X, A.Y, A.Z), true, 0.5f,
                    {}, TTextAlign::Leading, TTextAlign::Center);
}

void TVantrelViewport::DrawDiagnosticsOverlay(TCanvas* ACanvas) {
  const TRenderingDiagnostics& D = FDiagnostics;
  const std::string LRule(39, '-');
  const std::string LText =
      Format("TotalFrames: %d", D.TotalFrames) + "\r\n" + Format("TotalFrameTimeInMS: %d", D.TotalFrameTimeInMS) +
      "\r\n" + Format("TotalFrameTimeInTicks: %d", D.TotalFrameTimeInTicks) + "\r\n" + LRule + "\r\n" +
      Format("MeasureFrameCount: %d", D.MeasureFrameCount) + "\r\n" +
      Format("AverageFrameTime: %n", D.AverageFrameTime) + "\r\n" +
      Format("AverageFrameTicks: %n", D.AverageFrameTicks) + "\r\n" +
      Format("AverageFramesPerSecond: %n", D.AverageFramesPerSecond) + "\r\n" + LRule + "\r\n" +
      Format("MeasureDrawCycles: %d", D.MeasureDrawCycles) + "\r\n" +
      Format("AverageDrawCycleTime: %n", D.AverageDrawCycleTime) + "\r\n" +
      Format("AverageDrawCycleTicks: %n", D.AverageDrawCycleTicks) + "\r\n" + LRule + "\r\n" +
      Format("DrawCalls: %d", D.DrawCalls) + "\r\n" + Format("DrawInstances: %d", D.DrawInstances) + "\r\n" +
      Format("TotalVertexCount: %d", D.TotalVertexCount) + "\r\n" + Format("TotalIndexCount: %d", D.TotalIndexCount) +
      "\r\n" + LRule + "\r\n" + Format("RenderPasses: %d", D.RenderPasses) + "\r\n" +
      Format("RenderListSize: %d", D.RenderListSize) + "\r\n" + Format("RenderedObjects: %d", D.RenderedObjects) +
      "\r\n" + LRule + "\r\n" + Format("PaintingTime: %n", D.PaintingTime) + "\r\n" +
      Format("PaintingCycles: %d", D.PaintingCycles) + "\r\n" + Format("PaintingFPS: %n", D.PaintingFPS) + "\r\n" +
      Format("DisplayRefreshRate: %d", D.DisplayRefreshRate);
  ACanvas->Stroke.Color = OverlayColor;
  ACanvas->Fill.Color = OverlayColor;
  // The box is 224 wide and holds 26 lines of 16 units, from 16 to 432: the 21 figures of LText
  // and its 5 separators.
  ACanvas->FillText(TRectF(16, 16, 240, 16 + 26 * 16), LText, true, 1.0f, {}, TTextAlign::Leading,
                    TTextAlign::Leading);
}

}  // namespace vantrel
