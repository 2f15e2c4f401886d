/*
 * Renders the scene in a pre-pass into an offscreen buffer for refraction, optionally clipped at a
 * surface plane. That plane is given by a position, a normal and a cut-off. Begin-setup turns
 * depth on, sets or removes the clip plane and builds the matrices, logging exceptions instead of
 * passing them on. End-setup removes the plane and restores front faces. Output depth comes from
 * the composite renderer's position texture.
 */
#include "lib/render/controller_passes_refraction.h"

#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/viewport.h"
#include "lib/scene/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {
constexpr char SRefractionUnit[] = "Vantrel.Controller.Passes.Refraction";
// The %s receives the message of the exception caught in DoBeginSetup.
constexpr char SSetupFailed[] = "TVantrelRenderPassRefraction.DoOnRenderPass: %s";
}  // namespace

TClass TVantrelRenderPassRefraction::ClassInfo() {
  using C = TVantrelRenderPassRefraction;
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassRefraction", SRefractionUnit, TVantrelRenderPassController::ClassInfo())
          .Property("SurfacePosition", &C::SurfacePosition, &C::SetSurfacePosition)
          .Property("SurfaceNormal", &C::SurfaceNormal, &C::SetSurfaceNormal)
          .Property("SurfaceCutOff", &C::SurfaceCutOff, &C::SetSurfaceCutOff)
          .Property("ClippingEnabled", &C::ClippingEnabled, &C::SetClippingEnabled)
          .Build();
  return LInfo;
}

TVantrelRenderPassRefraction::~TVantrelRenderPassRefraction() = default;

// Copies the point rather than keeping the argument; null is ignored. The normal is stored
// normalised.
void TVantrelRenderPassRefraction::SetSurfacePosition(TPosition3D* AValue) {
  if (AValue) FSurfacePosition->SetPoint(AValue->Point());
}

void TVantrelRenderPassRefraction::SetSurfaceNormal(TPosition3D* AValue) {
  if (AValue) FSurfaceNormal->SetPoint(AValue->Point().Normalize());
}

// Returns null when there is no renderer, but throws when the renderer is not a composite
// renderer.
TTexture* TVantrelRenderPassRefraction::GetOutputDepthTexture() const {
  if (!FRenderer) return nullptr;
  auto* LComposite = dynamic_cast<TCompositeRenderer*>(FRenderer);
  if (!LComposite) throw EInvalidCast(SInvalidCast);
  return LComposite->PositionTexture();
}

// By default clipping is on, and the surface faces up at the origin with no cut-off.
void TVantrelRenderPassRefraction::SetupDefaults() {
  TVantrelRenderPassController::SetupDefaults();
  FType = TRenderPassType::Pre;
  FMethod = TRenderPassMethod::RenderListToFBO;
  FClippingEnabled = true;
  FSurfacePosition = std::make_unique<TPosition3D>(TPoint3D(0, 0, 0));
  FSurfaceNormal = std::make_unique<TPosition3D>(TPoint3D(0, 1, 0));
  FSurfaceCutOff = 0;
}

void TVantrelRenderPassRefraction::DefineProperties(TFiler& AFiler) {
  TVantrelRenderPassController::DefineProperties(AFiler);
  AFiler.DefineProperty("SurfacePositionPoint", Point3DFieldReader(FSurfacePosition.get()), nullptr, false);
  AFiler.DefineProperty("SurfaceNormalVector", Point3DFieldReader(FSurfaceNormal.get()), nullptr, false);
}

// Both arguments are ignored; it always returns the bias matrix.
TMatrix3D TVantrelRenderPassRefraction::GetTextureMatrix(TContext3D* AContext, bool AUseBias) {
  (void)AContext, (void)AUseBias;
  return FBiasMatrix;
}

// The texture matrix is view times projection. The angle of view is changed only when the viewport
// has a current camera.
void TVantrelRenderPassRefraction::SetupMatrices(TContext3D* AContext) {
  const TMatrix3D LProj = GetProjectionMatrix(AContext);
  const TMatrix3D LView = GetViewMatrix(AContext);
  FTextureMatrix = LView * LProj;
  AContext->SetCameraMatrix(LView);
  if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr)
    AContext->SetCameraAngleOfView(LCamera->AngleOfView());
}

void TVantrelRenderPassRefraction::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  try {
    LContext->SetContextStates({csZTestOn, csZWriteOn, csColorWriteOn, csScissorOff, csFrontFace});
    if (FClippingEnabled) {
      const TPoint3D P = FSurfacePosition->Point(), N = FSurfaceNormal->Point();
      // The cut-off moves the plane against the unit normal. For example, N=(0,1,0) at the origin
      // with a cut-off of 0.5 gives the plane y=-0.5.
      LContext->ActivateClipPlane(0, TPlaneF::Create(N, -P.DotProduct(N) + FSurfaceCutOff));
    } else {
      LContext->DeactivateClipPlane(0);
    }
    SetupMatrices(LContext);
  } catch (const Exception& E) {
    // A failing set-up spoils one picture of the pass, not the frame.
    Log.d(SSetupFailed, E.Message());
  }
}

// The life guard is checked after the base call, since its event may free the pass. The plane is
// only removed here if clipping was enabled, because begin-setup already removed it otherwise.
void TVantrelRenderPassRefraction::DoEndSetup(int ACount, TRenderPass* APass) {
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoEndSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  if (TVantrelContext* LContext = RendererContext()) {
    if (FClippingEnabled) LContext->DeactivateClipPlane(0);
    LContext->SetContextStates({csFrontFace});
  }
}

// Makes the class known to the class registry by its ClassInfo.
void InitializeRefraction() { RegisterClass(TVantrelRenderPassRefraction::ClassInfo()); }

void FinalizeRefraction() { UnRegisterClass(TVantrelRenderPassRefraction::ClassInfo()); }

}  // namespace vantrel
