/*
 * Renders the scene into the six faces of a cube map from a camera that the pass owns, optionally
 * lit by an embedded point light that rides on that camera. SetupDefaults makes the camera and
 * light and asks for six iterations, one per face. CreateRenderer forces a square viewport of
 * MapSize, and the renderer's composite texture, built here as a mipmapped cube map, is the map
 * that CubeMap and GetOutputTexture return. For each face, DoBeginSetup turns and moves the camera
 * and attaches that face as the colour target. Begin/EndRenderPassRendering save and restore the
 * camera position, add and remove the light, and rebuild the mipmaps. A pass that is not dynamic
 * draws one frame and then disables itself until InvalidateEnvironment turns it back on.
 */
#include "lib/render/controller_passes_environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/renderer.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/controls.h"
#include "lib/scene/light.h"
#include "lib/utils/math.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

constexpr char SEnvironmentUnit[] = "Vantrel.Controller.Passes.Environment";

// One entry per iteration: ACount in DoBeginSetup indexes both this table and FCenterOffset, so
// their order must match the CenterOffset properties.
struct TFaceView {
  TPoint3D Rotation;  // degrees
  TVantrelCubeMapFace Face;
  TPoint3D OffsetDirection;
};

// Front, back, left, right, top, bottom: the offsets of index i move the camera along
// OffsetDirection.
const TFaceView FaceViews[6] = {
    {{0, 180, 0}, TVantrelCubeMapFace::NegativeZ, {0, 0, -1}}, {{0, 0, 0}, TVantrelCubeMapFace::PositiveZ, {0, 0, 1}},
    {{0, 90, 0}, TVantrelCubeMapFace::NegativeX, {-1, 0, 0}}, {{0, -90, 0}, TVantrelCubeMapFace::PositiveX, {1, 0, 0}},
    {{-90, 0, 0}, TVantrelCubeMapFace::NegativeY, {0, -1, 0}}, {{90, 0, 0}, TVantrelCubeMapFace::PositiveY, {0, 1, 0}}};

// Arguments in order: the class name, the requested size and the bound.
constexpr char SMapSizeTooLarge[] = "%s: MapSize %d exceeds the largest cube map of %d pixels";
// The largest face any GL 4.3 context must offer; the bound while no context can be asked.
constexpr int GuaranteedCubeMapSize = 16384;

// The power of two a face of AValue pixels takes; a face larger than the context's cube
// maps is refused before anything is allocated for it.
int CubeMapFaceSize(int AValue, const std::string& AClassName) {
  const TVantrelContextClass* LClass = TVantrelContext::PlatformClass();
  const int LReported = LClass ? LClass->PlatformMaxCubeMapTextureSize() : 0;
  // A missing platform class or a zero or negative report falls back to the guaranteed bound.
  const int LMax = LReported > 0 ? LReported : GuaranteedCubeMapSize;
  if (AValue > LMax) throw EArgumentOutOfRangeException(Format(SMapSizeTooLarge, AClassName, AValue, LMax));
  // Zero or negative input becomes 1. Example: 100 rounds up to 128, which is returned. The second
  // check catches rounding past a bound that is not a power of two: 9000 under a reported 12000
  // passes the first test, but becomes 16384 and is refused.
  const int LSize = std::max(NextPowerOf(std::max(AValue, 1), 2), 1);
  if (LSize > LMax) throw EArgumentOutOfRangeException(Format(SMapSizeTooLarge, AClassName, AValue, LMax));
  return LSize;
}

}  // namespace

TClass TVantrelRenderPassEnvironment::ClassInfo() {
  using C = TVantrelRenderPassEnvironment;
  // Built once. The six CenterOffset properties map to indices 0..5 in the same front, back, left,
  // right, top, bottom order as FaceViews.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassEnvironment", SEnvironmentUnit, TVantrelRenderPassController::ClassInfo())
          .Property("IsDynamic", &C::IsDynamic, &C::SetIsDynamic)
          .Property("Target", &C::Target, &C::SetTarget)
          .Property("UseEmbeddedLight", &C::UseEmbeddedLight, &C::SetUseEmbeddedLight)
          .Property("CenterOffsetFront", [](const C& A) { return A.CenterOffset(0); }, [](C& A, float V) { A.SetCenterOffset(0, V); })
          .Property("CenterOffsetBack", [](const C& A) { return A.CenterOffset(1); }, [](C& A, float V) { A.SetCenterOffset(1, V); })
          .Property("CenterOffsetLeft", [](const C& A) { return A.CenterOffset(2); }, [](C& A, float V) { A.SetCenterOffset(2, V); })
          .Property("CenterOffsetRight", [](const C& A) { return A.CenterOffset(3); }, [](C& A, float V) { A.SetCenterOffset(3, V); })
          .Property("CenterOffsetTop", [](const C& A) { return A.CenterOffset(4); }, [](C& A, float V) { A.SetCenterOffset(4, V); })
          .Property("CenterOffsetBottom", [](const C& A) { return A.CenterOffset(5); }, [](C& A, float V) { A.SetCenterOffset(5, V); })
          .Build();
  return LInfo;
}

void TVantrelRenderPassEnvironment::Construct(TComponent* AOwner, const std::string& AId) {
  TVantrelRenderPassController::Construct(AOwner, AId);
  FMapSize = 128;
  FIsDynamic = true;
  FUseEmbeddedLight = true;
}

void TVantrelRenderPassEnvironment::BeforeDestruction() {
  // Detaches the target first, so that its free notification is dropped and its controls leave the
  // ignore list while both objects still exist.
  SetTarget(nullptr);
  // The camera (and the light it owns) go as components of the pass; the cube map with
  // the renderer.
  FCamera = nullptr;
  FLight = nullptr;
  TVantrelRenderPassController::BeforeDestruction();
}

void TVantrelRenderPassEnvironment::SetupDefaults() {
  FMapSize = 128;
  TVantrelRenderPassController::SetupDefaults();
  FType = TRenderPassType::Pre;
  FMethod = TRenderPassMethod::RenderListToFBO;
  FRenderProc = TRenderPassRenderingProc::DefaultRendering;
  // The cube-map renders skip emissive blur and global illumination.
  FRendererFlags = {TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  SetIterations(6);
  FlagMatrices();
  // The camera is made once; later calls keep it. The pass owns the camera, and the camera owns
  // and parents the light, so the light moves with it. Neither is streamed, and the light stays
  // off until BeginRenderPassRendering enables it.
  if (!FCamera) {
    FCamera = New<TVantrelCamera>(static_cast<TComponent*>(this));
    FCamera->SetStored(false);
    // 90 degrees on square faces makes the six views meet edge to edge.
    FCamera->SetAngleOfView(90);
    FCamera->Position()->SetPoint(TPoint3D(0, 0, 0));
    FLight = New<TVantrelLight>(static_cast<TComponent*>(FCamera));
    FLight->SetParent(FCamera);
    FLight->SetStored(false);
    FLight->SetEnabled(false);
    FLight->SetLightType(TLightType::Point);
    FLight->Position()->SetPoint(TPoint3D(0, 0, 0));
  }
}

void TVantrelRenderPassEnvironment::DefineProperties(TFiler& AFiler) {
  TVantrelRenderPassController::DefineProperties(AFiler);
  // Position lives in the camera, so it is streamed through this extra property; reading it goes
  // through SetPosition, which also invalidates the map.
  AFiler.DefineProperty(
      "PositionPoint",
      [this](TReader& R) {
        TPoint3D P;
        ReadPoint3DField(R, P);
        SetPosition(P);
      },
      [this](TWriter& W) { WritePoint3DField(W, Position()); }, true);
}

void TVantrelRenderPassEnvironment::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelRenderPassController::Notification(AComponent, AOperation);
  // Only removals matter here: the pointers are cleared so nothing dangling is used, and the light
  // is dropped along with the camera that owns it.
  if (AOperation != opRemove) return;
  if (AComponent == FTarget) FTarget = nullptr;
  if (AComponent == FCamera) {
    FCamera = nullptr;
    FLight = nullptr;
  }
}

TPoint3D TVantrelRenderPassEnvironment::Position() const {
  return FCamera ? FCamera->AbsolutePosition() : TPoint3D(0, 0, 0);
}

void TVantrelRenderPassEnvironment::SetPosition(const TPoint3D& AValue) {
  if (FCamera) FCamera->SetAbsolutePosition(AValue);
  // A static map is redrawn from the new position.
  InvalidateEnvironment();
}

// The target is kept out of the list that the environment renders.
void TVantrelRenderPassEnvironment::SetTarget(TControl3D* AValue) {
  if (FTarget == AValue) return;
  if (FTarget) {
    FTarget->RemoveFreeNotification(this);
    // The previous target belongs to the environment again.
    std::vector<TControl3D*> LPending{FTarget};
    // Depth-first walk with an explicit stack: the old target and every TControl3D it owns, at any
    // depth, are taken off the ignore list.
    while (!LPending.empty()) {
      TControl3D* C = LPending.back();
      LPending.pop_back();
      IgnoredControls()->Remove(C);
      for (int I = 0; I < C->ComponentCount(); ++I)
        if (auto* LOwned = dynamic_cast<TControl3D*>(C->Components(I))) LPending.push_back(LOwned);
    }
  }
  FTarget = AValue;
  if (FTarget) {
    FTarget->FreeNotification(this);
    IgnoreControl(FTarget);
  }
}

void TVantrelRenderPassEnvironment::SetCenterOffsets(float AFront, float ABack, float ALeft, float ARight, float ATop,
                                                     float ABottom) {
  const float L[6] = {AFront, ABack, ALeft, ARight, ATop, ABottom};
  std::copy(std::begin(L), std::end(L), FCenterOffset);
}

void TVantrelRenderPassEnvironment::SetMapSize(int AValue) {
  // CubeMapFaceSize throws before FMapSize changes. If the base resize throws, the old size is put
  // back, so the field and the viewport stay in agreement.
  const int LOld = FMapSize;
  FMapSize = CubeMapFaceSize(AValue, ClassName());
  try {
    TVantrelRenderPassController::SetViewportSize(TPoint(FMapSize, FMapSize));
  } catch (const Exception&) {
    FMapSize = LOld;
    throw;
  }
}

// A non-square size uses its larger side: 300x200 becomes SetMapSize(300), and so a 512 face.
void TVantrelRenderPassEnvironment::SetViewportSize(const TPoint& AValue) { SetMapSize(std::max(AValue.X, AValue.Y)); }

// Setting the width or the height alone sets both sides.
void TVantrelRenderPassEnvironment::SetViewportWidth(int AValue) { SetViewportSize(TPoint(AValue, AValue)); }

void TVantrelRenderPassEnvironment::SetViewportHeight(int AValue) { SetViewportSize(TPoint(AValue, AValue)); }

void TVantrelRenderPassEnvironment::InvalidateEnvironment() {
  // Acts only once a renderer and a viewport exist, and only on a pass that is off, such as a
  // static one after its frame.
  if (FRenderer && FViewport && !Enabled()) SetEnabled(true);
}

void TVantrelRenderPassEnvironment::CreateRenderer() {
  FRendererFlags = {TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  FViewportSize = TPoint(FMapSize, FMapSize);
  // Makes GetProjectionMatrix build a square perspective from the camera rather than copy the
  // context's.
  FOverwriteViewportSize = true;
  TVantrelRenderPassController::CreateRenderer();
  // A static map needs one fresh frame after the renderer is made or resized.
  if (!FIsDynamic) InvalidateEnvironment();
}

void TVantrelRenderPassEnvironment::ResizeRenderer(const TPoint& ASize, float AScale) {
  TVantrelRenderPassController::ResizeRenderer(ASize, AScale);
  if (!FIsDynamic) InvalidateEnvironment();
}

void TVantrelRenderPassEnvironment::DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                                               TVantrelTextureBitmap*& ATexture) {
  (void)ASender;
  // A cube-map render target with nine mip levels and linear filtering; the renderer keeps it as
  // its composite texture.
  ATexture = TVantrelTextureBitmap::Create();
  ATexture->BeginSetup();
  ATexture->SetKind(TVantrelTextureKind::CubeMap);
  ATexture->SetSize(ASize.X, ASize.Y);
  ATexture->SetMipMapLevels(9);
  ATexture->SetStyle({TTextureStyle::MipMaps, TTextureStyle::RenderTarget});
  ATexture->SetMinFilter(TTextureFilter::Linear);
  ATexture->SetMagFilter(TTextureFilter::Linear);
  ATexture->SetBitmapScale(AScale);
  ATexture->EndSetup();
  // The scale is also set on the underlying texture when one was made.
  if (TTexture* LTexture = ATexture->Texture()) LTexture->SetTextureScale(AScale);
}

TVantrelTextureBitmap* TVantrelRenderPassEnvironment::CubeMap() const {
  // The renderer owns the map it asked this pass to make: a map it has freed, or failed to
  // make, is never looked at.
  return FRenderer ? FRenderer->CompositeTexture() : nullptr;
}

TTexture* TVantrelRenderPassEnvironment::GetOutputTexture() {
  TVantrelTextureBitmap* LCubeMap = CubeMap();
  TTexture* LTexture = LCubeMap ? LCubeMap->Texture() : nullptr;
  // Materials ask on every draw; a pass without its cube map says so once.
  if (!LTexture && !FMissingCubeMapLogged) Log.d(SOutputTextureNotAssigned, ClassName());
  // The flag is cleared once a texture appears again, so a later loss is logged again.
  FMissingCubeMapLogged = !LTexture;
  return LTexture;
}

const TMatrix3D& TVantrelRenderPassEnvironment::GetViewMatrix(TContext3D* AContext) {
  (void)AContext;
  // Recomputed from the camera on every call, with identity when there is no camera.
  FViewMatrix = FCamera ? FCamera->CameraMatrix() : TMatrix3D::Identity;
  FRecalcViewMatrix = false;
  return FViewMatrix;
}

const TMatrix3D& TVantrelRenderPassEnvironment::GetProjectionMatrix(TContext3D* AContext) {
  if (!FRecalcProjMatrix) return FProjMatrix;
  if (FOverwriteViewportSize) {
    const float LAngle = FCamera ? FCamera->AngleOfView() : 90.0f;
    // Degrees to radians: 90 gives pi/2. The aspect is 1, near 0.1, far 1000.
    FProjMatrix = TMatrix3D::CreatePerspectiveFovRH(LAngle * std::numbers::pi_v<float> / 180.0f, 1.0f, 0.1f, 1000.0f);
  } else if (AContext) {
    // Without a context the old matrix is kept, but the flag is still cleared.
    FProjMatrix = AContext->CurrentProjectionMatrix();
  }
  FRecalcProjMatrix = false;
  return FProjMatrix;
}

void TVantrelRenderPassEnvironment::SetupMatrices(TContext3D* AContext) {
  const TMatrix3D LView = GetViewMatrix(AContext);
  const TMatrix3D LProj = GetProjectionMatrix(AContext);
  AContext->SetCameraMatrix(LView);
  AContext->SetCameraAngleOfView(FCamera ? FCamera->AngleOfView() : 90.0f);
  if (auto* LContext = dynamic_cast<TVantrelContext*>(AContext)) LContext->SetProjectionMatrix(LProj);
  // View times projection, kept as the texture matrix for this face.
  FTextureMatrix = LView * LProj;
}

void TVantrelRenderPassEnvironment::BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth,
                                                             uint32_t AStencil) {
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  // Saved so that EndRenderPassRendering can restore the camera after the per-face offsets move
  // it. The target's absolute position is added to this saved camera point to give the centre the
  // faces are drawn around.
  FStoredCameraPos = FCamera ? FCamera->Position()->Point() : TPoint3D(0, 0, 0);
  FStoredTargetPos = FTarget ? FStoredCameraPos + FTarget->AbsolutePosition() : FStoredCameraPos;
  // The framework hands the viewport's lights to the context first; the embedded light
  // joins them after that, so that it is not cleared with them.
  TVantrelRenderPassController::BeginRenderPassRendering(AContext, AFill, ADepth, AStencil);
  if (FUseEmbeddedLight && FLight) {
    FLight->SetEnabled(true);
    // The index is kept so that exactly this light can be removed afterwards.
    FLightIndex = LContext->AddLight(FLight->LightDescriptionEx());
  }
}

void TVantrelRenderPassEnvironment::DoBeginSetup(int ACount, TRenderPass* APass) {
  // The token reports whether the base call's events freed the pass.
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  TVantrelContext* LContext = RendererContext();
  // Only face indices 0..5 are drawn; any other count changes nothing.
  if (!FCamera || ACount < 0 || ACount > 5) return;
  const TFaceView& F = FaceViews[ACount];
  FCamera->BeginUpdate();
  // Rotation angles turn the camera by their change from the last ones; each face turns it
  // from no rotation at all, whatever face came before.
  FCamera->ResetRotationAngle();
  FCamera->RotationAngle()->SetPoint(F.Rotation);
  TVantrelTextureBitmap* LCubeMap = CubeMap();
  if (LCubeMap) LCubeMap->SetAttachedCubeMapFace(F.Face);
  // Example: index 1 with offset 2 puts the camera at the stored target position plus (0,0,2).
  FCamera->Position()->SetPoint(FStoredTargetPos + F.OffsetDirection * FCenterOffset[ACount]);
  FCamera->EndUpdate();
  FRecalcViewMatrix = true;
  if (!LContext) return;
  // This iteration draws into the attached face.
  if (LCubeMap) LContext->AttachTextureToDefaultBuffer(LCubeMap->Texture(), TRenderTarget::Color_0);
  SetupMatrices(LContext);
  // Counts the faces actually set up for drawing.
  ++FFacesDrawn;
}

void TVantrelRenderPassEnvironment::DoEndSetup(int ACount, TRenderPass* APass) {
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoEndSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  // Switched off once the pass has been closed: a pass disabled while it runs would not be
  // ended, and would stay on the context's pass stack.
  if (!FIsDynamic && ACount == 5) FDisableAfterFrame = true;
}

void TVantrelRenderPassEnvironment::EndRenderPassRendering(TContext3D* AContext) {
  TVantrelRenderPassController::EndRenderPassRendering(AContext);
  // Undoes the per-face offsets.
  if (FCamera) FCamera->Position()->SetPoint(FStoredCameraPos);
  TVantrelContext* LContext = RendererContext();
  if (FUseEmbeddedLight && FLight && FLightIndex >= 0) {
    // The index is used only while it is still within the context's current light list.
    if (LContext && FLightIndex < int(LContext->ShaderLights().size())) LContext->RemoveLight(FLightIndex);
    FLightIndex = -1;
    FLight->SetEnabled(false);
  }
  // A barrier is set before the mipmaps are built from the faces just drawn.
  if (LContext) LContext->SetMemoryBarrierBits(AllMemoryBarrierFlags());
  // Without a cube map there is nothing to build mipmaps for.
  TVantrelTextureBitmap* LCubeMap = CubeMap();
  // The mipmaps are rebuilt every frame, and only when the texture is a TVantrelTexture.
  if (auto* LTexture = LCubeMap ? dynamic_cast<TVantrelTexture*>(LCubeMap->Texture()) : nullptr) LTexture->GenerateMipMap();
  if (FDisableAfterFrame) {
    FDisableAfterFrame = false;
    // This is the deferred switch-off that DoEndSetup requested.
    SetEnabled(false);
  }
}

// Registers the class so that it can be found by name.
void InitializeEnvironment() { RegisterClass(TVantrelRenderPassEnvironment::ClassInfo()); }

void FinalizeEnvironment() { UnRegisterClass(TVantrelRenderPassEnvironment::ClassInfo()); }

}  // namespace vantrel
