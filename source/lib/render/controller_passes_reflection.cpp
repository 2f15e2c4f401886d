/*
 * Renders the scene as seen in a plane mirror into an offscreen buffer before the main pass. At
 * begin-setup the pass copies the chosen camera, or else the viewport's current one, into a
 * private pass camera. It lends that camera to the viewport, clips away everything beyond the
 * mirror plane and builds the matrices. End-setup and end-rendering both hand the viewport's
 * camera back. GetViewMatrix mirrors the eye through the plane and derives an angle of view from
 * the mirror size. SetupMatrices then joins view and projection into the texture matrix used to
 * sample the result.
 */
#include "lib/render/controller_passes_reflection.h"

#include <cmath>
#include <numbers>

#include "lib/context/context.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {
constexpr char SReflectionUnit[] = "Vantrel.Controller.Passes.Reflection";
// Turns the radians from std::atan into the degrees the context and cameras take; for example,
// pi/2 becomes 90.
constexpr float DegreesPerRadian = 180.0f / std::numbers::pi_v<float>;
}  // namespace

// Built once on the first call and shared by every later caller.
TClass TVantrelRenderPassReflection::ClassInfo() {
  using C = TVantrelRenderPassReflection;
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassReflection", SReflectionUnit, TVantrelRenderPassController::ClassInfo())
          .Property("Camera", &C::Camera, &C::SetCamera)
          .Property("Target", &C::Target, &C::SetTarget)
          .Property("MirrorPosition", &C::MirrorPosition, &C::SetMirrorPosition)
          .Property("MirrorNormal", &C::MirrorNormal, &C::SetMirrorNormal)
          .Property("MirrorSize", &C::MirrorSize, &C::SetMirrorSize)
          .Build();
  return LInfo;
}

// Free notification is dropped before the pass camera is freed, so its removal does not call back
// into Notification on a half-destroyed pass.
void TVantrelRenderPassReflection::BeforeDestruction() {
  if (FPassCamera) FPassCamera->RemoveFreeNotification(this);
  FreeAndNil(FPassCamera);
  ReferTo(FOrigCamera, nullptr);
  FOrigCamera = nullptr;
  ReferTo(FTarget, nullptr);
  FTarget = nullptr;
  TVantrelRenderPassController::BeforeDestruction();
}

TVantrelRenderPassReflection::~TVantrelRenderPassReflection() = default;

// Moves the free-notification subscription from the old component to the new one. Setting the same
// component again does nothing, so it keeps its subscription.
void TVantrelRenderPassReflection::ReferTo(TComponent* AOld, TComponent* ANew) {
  if (AOld == ANew) return;
  if (AOld) AOld->RemoveFreeNotification(this);
  if (ANew) ANew->FreeNotification(this);
}

void TVantrelRenderPassReflection::SetCamera(TCamera* AValue) {
  ReferTo(FOrigCamera, AValue);
  FOrigCamera = AValue;
}

void TVantrelRenderPassReflection::SetTarget(TControl3D* AValue) {
  ReferTo(FTarget, AValue);
  FTarget = AValue;
}

// Copies the point into the pass's own position object rather than keeping the argument; null is
// ignored.
void TVantrelRenderPassReflection::SetMirrorPosition(TPosition3D* AValue) {
  if (AValue) FMirrorPosition->SetPoint(AValue->Point());
}

// Stores the normalised vector, so (0,-2,0) is kept as (0,-1,0).
void TVantrelRenderPassReflection::SetMirrorNormal(TPosition3D* AValue) {
  if (AValue) FMirrorNormal->SetPoint(AValue->Point().Normalize());
}

// Sets up a pre pass that draws the render list into a frame buffer. The ownerless pass camera is
// made only once and is not streamed. The mirror position and normal objects are replaced on every
// call.
void TVantrelRenderPassReflection::SetupDefaults() {
  TVantrelRenderPassController::SetupDefaults();
  FType = TRenderPassType::Pre;
  FMethod = TRenderPassMethod::RenderListToFBO;
  if (!FPassCamera) {
    FPassCamera = New<TVantrelCamera>(static_cast<TComponent*>(nullptr));
    FPassCamera->SetStored(false);
    FPassCamera->FreeNotification(this);
  }
  FMirrorPosition = std::make_unique<TPosition3D>(TPoint3D(0, 0, 0));
  FMirrorNormal = std::make_unique<TPosition3D>(TPoint3D(0, -1, 0));
  FMirrorSize = 10;
  FAngleOfView = 45;
}

// Reads the mirror point and normal from the stream into the existing objects; no writer is given.
void TVantrelRenderPassReflection::DefineProperties(TFiler& AFiler) {
  TVantrelRenderPassController::DefineProperties(AFiler);
  AFiler.DefineProperty("MirrorPositionPoint", Point3DFieldReader(FMirrorPosition.get()), nullptr, false);
  AFiler.DefineProperty("MirrorNormalVector", Point3DFieldReader(FMirrorNormal.get()), nullptr, false);
}

// Clears whichever reference points at a component being removed, so none is left dangling.
void TVantrelRenderPassReflection::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelRenderPassController::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  if (AComponent == FPassCamera) FPassCamera = nullptr;
  if (AComponent == FOrigCamera) FOrigCamera = nullptr;
  if (AComponent == FTarget) FTarget = nullptr;
}

// Runs in this order: the base set-up, the target moving the mirror, the pass camera taking over
// from the viewport, the context states, the clip plane, and the matrices. The first camera taken
// from the viewport stays set as Camera for later frames.
void TVantrelRenderPassReflection::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  if (FTarget) FMirrorPosition->SetPoint(FTarget->Position()->Point());
  if (FViewport) {
    if (!FOrigCamera) SetCamera(FViewport->CurrentCamera());
    if (FOrigCamera && FPassCamera) {
      FPassCamera->AssignFrom(FOrigCamera);
      // The pass camera stands in for the current camera while the pass draws; the
      // viewport's Camera, UsingDesignCamera and design camera are not touched.
      FViewport->SetPassCamera(FPassCamera);
    }
  }
  if (FPassCamera) {
    LContext->SetCameraMatrix(FPassCamera->CameraMatrix());
    LContext->SetCameraAngleOfView(FPassCamera->AngleOfView());
  }
  // Depth test and depth write are off, and back faces are used while mirrored.
  LContext->SetContextStates({csZTestOff, csZWriteOff, csBackFace});
  // The plane is N·x - P·N = 0. For example, P=(0,2,0) and N=(0,-1,0) give -y+2=0, which is the
  // plane y=2.
  const TPoint3D P = FMirrorPosition->Point(), N = FMirrorNormal->Point();
  LContext->ActivateClipPlane(0, TPlaneF::Create(N, -P.DotProduct(N)));
  SetupMatrices(LContext);
}

// Removes the clip plane and restores front faces before the base end-setup runs.
void TVantrelRenderPassReflection::DoEndSetup(int ACount, TRenderPass* APass) {
  if (TVantrelContext* LContext = RendererContext()) {
    LContext->DeactivateClipPlane(0);
    LContext->SetContextStates({csFrontFace});
  }
  ReleaseViewportCamera();
  TVantrelRenderPassController::DoEndSetup(ACount, APass);
}

void TVantrelRenderPassReflection::EndRenderPassRendering(TContext3D* AContext) {
  ReleaseViewportCamera();
  TVantrelRenderPassController::EndRenderPassRendering(AContext);
}

void TVantrelRenderPassReflection::ReleaseViewportCamera() {
  // Only clears the viewport's pass camera while it is still this pass's own.
  if (FViewport && FPassCamera && FViewport->PassCamera() == FPassCamera) FViewport->SetPassCamera(nullptr);
}

// Returns the cached matrix until FRecalcViewMatrix is set. The view ray goes towards the camera's
// target, or else along its direction. Where the ray misses the plane, the mirror position is used
// as the hit point.
const TMatrix3D& TVantrelRenderPassReflection::GetViewMatrix(TContext3D* AContext) {
  if (!FRecalcViewMatrix || !FPassCamera) return FViewMatrix;
  const TPoint3D C = FPassCamera->AbsolutePosition();
  TPoint3D LDir = FPassCamera->Target() ? FPassCamera->Target()->AbsolutePosition() - C : FPassCamera->AbsoluteDirection();
  LDir = LDir.Normalize();
  const TPoint3D P = FMirrorPosition->Point(), N = FMirrorNormal->Point();
  TPoint3D I = P;
  TPoint3D LHit;
  if (RayCastPlaneIntersect(C, LDir, P, N, LHit)) I = LHit;
  TPoint3D V = I - C;
  const float D = V.Length();
  const TPoint3D LNormal = N.Normalize();
  // Only a camera in front of the plane, looking against its normal, is mirrored.
  if (D > 0 && (-LNormal).DotProduct(V / D) > 0) {
    V = V / D;
    const TPoint3D R = V.Reflect(-LNormal);
    // E is the eye mirrored through the plane, placed distance D back along the reflected ray.
    const TPoint3D E = I - R * D;
    // Computed in radians; the context and the camera take degrees.
    FAngleOfView = 2.0f * std::atan((FMirrorSize / 2.0f) / D) * DegreesPerRadian;
    if (AContext) FProjMatrix = AContext->CurrentProjectionMatrix();
    FViewMatrix = TMatrix3D::CreateLookAtRH(E, I, TPoint3D(0, 1, 0));
    FPassCamera->SetAbsolutePosition(E);
  } else {
    // Looked at from behind or along the plane: the world mirrored in its horizontal plane.
    const auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
    const TMatrix3D LCamera = LContext ? LContext->OriginalCameraMatrix() : FPassCamera->CameraMatrix();
    FViewMatrix = LCamera * TMatrix3D::CreateScaling(TPoint3D(1, -1, 1));
    TCamera* LCurrent = FViewport ? FViewport->CurrentCamera() : nullptr;
    FAngleOfView = LCurrent ? LCurrent->AngleOfView() : FPassCamera->AngleOfView();
    if (AContext) FProjMatrix = AContext->CurrentProjectionMatrix();
  }
  FRecalcViewMatrix = false;
  return FViewMatrix;
}

// Hands back the projection stored by GetViewMatrix or SetupMatrices; the context is not used.
const TMatrix3D& TVantrelRenderPassReflection::GetProjectionMatrix(TContext3D* AContext) {
  (void)AContext;
  return FProjMatrix;
}

// AContext must not be null. The angle of view is set before the projection is read back.
void TVantrelRenderPassReflection::SetupMatrices(TContext3D* AContext) {
  const TMatrix3D LView = GetViewMatrix(AContext);
  AContext->SetCameraMatrix(LView);
  AContext->SetCameraAngleOfView(FAngleOfView);
  // The mirrored picture is drawn with the mirror's angle of view; the texture matrix must
  // project with that same projection, or the reflection lands shrunk towards the middle.
  FProjMatrix = AContext->CurrentProjectionMatrix();
  FTextureMatrix = LView * FProjMatrix;
}

// Makes the class known to the class registry by its ClassInfo.
void InitializeReflection() { RegisterClass(TVantrelRenderPassReflection::ClassInfo()); }

void FinalizeReflection() { UnRegisterClass(TVantrelRenderPassReflection::ClassInfo()); }

}  // namespace vantrel
