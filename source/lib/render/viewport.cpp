/*
 * Runs a 3D viewport control that owns one renderer, forward or legacy, sized to the control. It
 * keeps the scene's render list, lights, camera, fog and composite settings, and pushes them into
 * the renderer's context. RenderFrame draws a frame, reached from the fixed-rate timer tick or
 * from Paint, and only while a canvas scene is open. It builds the render list, brackets the main
 * pass around the opaque phase, the translucent phase and the composite chain, then copies the
 * renderer's picture into a bitmap. Paint draws that bitmap onto the control's canvas, so
 * rendering and painting can happen at different moments. FLock is taken around changes to the
 * bitmap, the render list and the render-pass list.
 */
#include "lib/render/viewport.h"

#include <algorithm>
#include <cmath>

#include "lib/context/context.h"
#include "lib/context/context_gles_windows.h"
#include "lib/context/render_passes.h"
#include "lib/context/texturing.h"
#include "lib/render/controller.h"
#include "lib/scene/camera.h"
#include "lib/scene/controls.h"
#include "lib/scene/light.h"
#include "lib/utils/timer.h"
#include "platform/fmx/canvas.h"
#include "platform/fmx/filter.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/timer.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/window/sdl_window.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

constexpr char SOwnerNotSet[] = "owner component not set";
constexpr char SUnsupportedRendererType[] = "unsupported renderer type set";
constexpr char SIllegalResize[] = "ERROR: Illegal viewport resize(%d, %d)";
constexpr char SRenderingAborted[] = "rendering aborted - context not assigned";
constexpr char SSkyBoxClassName[] = "Vantrel.SkyBox.TVantrelSkyBox";
// Tag given to the design camera and its controller; DoInsertObject checks it so that the design
// camera never becomes the viewport's Camera.
constexpr intptr_t DesignCameraTag = 0xFFFE;


// Sky boxes live in a unit above this one: known by class name when linked in.
bool IsSkyBox(const TControl3D* ACtrl) {
  // GetClass yields null while no sky box class is registered, and then no control counts as a sky
  // box.
  TClass LClass = GetClass(SSkyBoxClassName);
  return LClass && ACtrl->InheritsFrom(LClass);
}


// The box used for scene bounds: the engine's absolute bounding box for its own controls, the
// platform's global bounds for any other 3D control.
TBoundingBox BoxOf(TControl3D* ACtrl) {
  if (auto* V = dynamic_cast<TVantrelControl*>(ACtrl)) return V->GetAbsoluteBoundingBox();
  return ACtrl->GlobalBounds();
}

}  // namespace

// ---- diagnostics and the helper --------------------------------------------------------------

TRenderingDiagnostics TRenderingDiagnostics::Create(bool AEnabled) {
  // Averages are refreshed every 30 frames and every 1000 draw cycles (see UpdateFrameStatistics
  // and UpdateDrawStatistics).
  TRenderingDiagnostics R;
  R.Enabled = AEnabled;
  R.AverageFrameTimeClip = 30;
  R.AverageDrawCycleClip = 1000;
  return R;
}

// Decides whether a control is drawn this frame and grows ASceneBounds by the box of each control
// drawn, except frustum-exempt controls, which are drawn without adding to the bounds.
bool TVantrelRenderingHelper::Renderable(TControl3D* ACtrl, const TVantrelFrustum& AFrustum,
                                         TComponentState AComponentState, TBoundingBox& ASceneBounds,
                                         bool AFrustumCulling, bool ACheckVisibility) {
  if (!ACtrl) return false;
  const bool LDesigning = AComponentState.Contains(csDesigning);
  const bool LVisible = ACheckVisibility ? ACtrl->Visible() : true;
  // A hidden control is still drawn at design time unless it is locked; with ACheckVisibility
  // false every control counts as visible.
  if (!LVisible && !(LDesigning && !ACtrl->Locked())) return false;
  if (TVantrelRenderingHelper::FrustumExempt(ACtrl)) return true;
  TBoundingBox LBox;
  if (auto* V = dynamic_cast<TVantrelControl*>(ACtrl)) {
    LBox = V->GetAbsoluteBoundingBox();
    // An engine control skips the frustum test at design time, with culling off, or when its own
    // FrustumCullingCheck is false; it is then drawn and counted in the bounds.
    if (LDesigning || !AFrustumCulling || !V->FrustumCullingCheck()) {
      ASceneBounds = ASceneBounds.Union(LBox);
      return true;
    }
  } else {
    // Controls of other classes always go through the frustum test below, whatever AFrustumCulling
    // says.
    LBox = ACtrl->GlobalBounds();
  }
  if (!AFrustum.IsAABBInFrustum(LBox)) return false;
  ASceneBounds = ASceneBounds.Union(LBox);
  return true;
}

// Lights, dummies, cameras and sky boxes are drawn wherever they are and never widen the scene
// bounds.
bool TVantrelRenderingHelper::FrustumExempt(const TControl3D* ACtrl) {
  return dynamic_cast<const TLight*>(ACtrl) || dynamic_cast<const TDummy*>(ACtrl) ||
         dynamic_cast<const TCamera*>(ACtrl) || IsSkyBox(ACtrl);
}

// Same visibility rule as Renderable but with no frustum: every visible, non-exempt control widens
// the bounds.
void TVantrelRenderingHelper::UpdateSceneBounds(TControl3D* ACtrl, TComponentState AComponentState,
                                                TBoundingBox& ASceneBounds) {
  if (!ACtrl) return;
  const bool LDesigning = AComponentState.Contains(csDesigning);
  if (!ACtrl->Visible() && !(LDesigning && !ACtrl->Locked())) return;
  if (TVantrelRenderingHelper::FrustumExempt(ACtrl)) return;
  ASceneBounds = ASceneBounds.Union(BoxOf(ACtrl));
}

// ---- class ------------------------------------------------------------------------------

TClass TVantrelViewport::ClassInfo() {
  using C = TVantrelViewport;
  // The published properties and their stored defaults, which match what Construct sets; the three
  // saturation defaults 0, 1.5 and 0 equal FSaturation's (0, 1.5, 0). NearPlane, FarPlane, Camera
  // and the design position and angle carry no default.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelViewport", "Vantrel.Viewport", TControl::ClassInfo())
          .Property("RendererType", &C::RendererType, &C::SetRendererType)
          .Default(TRendererType::ForwardRenderer)
          .Property("ManualRendering", &C::ManualRendering, &C::SetManualRendering)
          .Default(false)
          .Property("UseFixedFrameRate", &C::UseFixedFrameRate, &C::SetUseFixedFrameRate)
          .Default(true)
          .Property("FixedFrameRate", &C::FixedFrameRate, &C::SetFixedFrameRate)
          .Default(60)
          .Property("FrustumCulling", &C::FrustumCulling, &C::SetFrustumCulling)
          .Default(true)
          .Property("HighRes", &C::HighRes, &C::SetHighRes)
          .Default(false)
          .Property("VSync", &C::VSync, &C::SetVSync)
          .Default(false)
          .Property("NearPlane", &C::NearPlane, &C::SetNearPlane)
          .Property("FarPlane", &C::FarPlane, &C::SetFarPlane)
          .Property("Fog", &C::GetFog, &C::SetFog)
          .Default(false)
          .Property("FogDensity", &C::GetFogDensity, &C::SetFogDensity)
          .Default(0.001f)
          .Property("FogStart", &C::GetFogStart, &C::SetFogStart)
          .Default(100.0f)
          .Property("FogEnd", &C::GetFogEnd, &C::SetFogEnd)
          .Default(500.0f)
          .Property("FogColor", &TypeInfoAlphaColor, &C::GetFogColor, &C::SetFogColor)
          .Default(TAlphaColor(0xFF000000))
          .Property("FogColorF", &C::GetFogColorF, &C::SetFogColorF)
          .Property("OpaqueSaturation", &C::OpaqueSaturation, &C::SetOpaqueSaturation)
          .Default(0.0f)
          .Property("TranslucentSaturation", &C::TranslucentSaturation, &C::SetTranslucentSaturation)
          .Default(1.5f)
          .Property("CompositeSaturation", &C::CompositeSaturation, &C::SetCompositeSaturation)
          .Default(0.0f)
          .Property("EmissiveBlur", &C::GetEmissiveBlur, &C::SetEmissiveBlur)
          .Default(0)
          .Property("GlobalIllumDetail", &C::GetGlobalIllumDetail, &C::SetGlobalIllumDetail)
          .Default(0)
          .Property("GlobalIllumSoftness", &C::GetGlobalIllumSoftness, &C::SetGlobalIllumSoftness)
          .Default(1.0f)
          .Property("ShadowStrength", &C::GetShadowStrength, &C::SetShadowStrength)
          .Default(0.4f)
          .Property("ReflectionStrength", &C::GetReflectionStrength, &C::SetReflectionStrength)
          .Default(0.0f)
          .Property("FXAA", &C::GetFXAA, &C::SetFXAA)
          .Default(1)
          .Property("DiagnosticsActive", &C::DiagnosticsActive, &C::SetDiagnosticsActive)
          .Default(false)
          .Property("Camera", &C::Camera, &C::SetCamera)
          .Property("Color", &TypeInfoAlphaColor, &C::Color, &C::SetColor)
          .Default(TAlphaColor(0xFF000000))
          .Property("UsingDesignCamera", &C::UsingDesignCamera, &C::SetUsingDesignCamera)
          .Default(true)
          .Property("DesignPosition", &C::DesignPosition, &C::SetDesignPosition)
          .Property("DesignRotationAngle", &C::DesignRotationAngle, &C::SetDesignRotationAngle)
          .Build();
  return LInfo;
}

// ---- construction and destruction ----------------------------------------------------------

TCommonCustomForm* TVantrelViewport::ParentForm() const {
  // Walks the parent chain, not the owner chain that Construct uses, and returns the first form,
  // or null when the control is not placed on one.
  for (const TFmxObject* L = this; L; L = L->Parent())
    if (auto* LForm = dynamic_cast<TCommonCustomForm*>(const_cast<TFmxObject*>(L))) return LForm;
  return nullptr;
}

void TVantrelViewport::Construct(TComponent* AOwner) {
  RegisterContextOpenGLWindows();
  // Thrown before the timer service is asked, so nothing has been made yet.
  if (!AOwner) throw Exception(SOwnerNotSet);
  // Asked first, so that a platform without it leaves nothing half made.
  FTimerService = &RequireTimerService();
  // The form the shared context belongs to: the owner, or the first form up the owner chain.
  TCommonCustomForm* LForm = nullptr;
  for (TComponent* L = AOwner; L && !LForm; L = L->Owner()) LForm = dynamic_cast<TCommonCustomForm*>(L);
  // The handle of the form found, or null when there is none up the owner chain, is stored before
  // the control itself is built.
  TCustomContextWindows::SetWindowHandle(LForm ? LForm->Handle() : nullptr);
  TControl::Construct(AOwner);
  IsDesignTime = IsDesigning();
  FDiagnostics = TRenderingDiagnostics::Create(false);
  FMultisample = TMultisample::TwoSamples;
  FFill = 0xFF000000;
  FFog = TVantrelFogSettings::Create(false, fmLinear, 0.001f, 100, 500);
  // (0, 1.5, 0) matches the published defaults of the opaque, translucent and composite
  // saturation.
  FSaturation = TPoint3D(0, 1.5f, 0);
  FEmissiveBlur = 0;
  // The scene bounds start as a 128-unit cube around the origin; the engine receives them each
  // time the render list is walked.
  FSceneBounds = TBoundingBox(-64, -64, -64, 64, 64, 64);
  FUsingDesignCamera = true;
  FFrustumCulling = true;
  FGlobalIllumDetail = 0;
  FGlobalIllumSoftness = 1;
  FShadowStrength = 0.4f;
  FReflectionStrength = 0;
  FXAASteps = 1;
  FNearPlane = DefaultNearPlane;
  FFarPlane = DefaultFarPlane;
  SetSize(100, 100);

  FDesignPosition.reset(new TPosition3D());
  FDesignPosition->OnChange = [this](TObject* ASender) { DesignPositionChanged(ASender); };
  FDesignRotationAngle.reset(new TPosition3D());
  // Each change of the design position or angle is forwarded; the rotation handlers pass the
  // changed axis, 0 to 2, or -1 when the whole point changed.
  FDesignRotationAngle->OnChange = [this](TObject* ASender) { DesignRotationChanged(ASender, -1); };
  FDesignRotationAngle->OnChangeX = [this](TObject* ASender) { DesignRotationChanged(ASender, 0); };
  FDesignRotationAngle->OnChangeY = [this](TObject* ASender) { DesignRotationChanged(ASender, 1); };
  FDesignRotationAngle->OnChangeZ = [this](TObject* ASender) { DesignRotationChanged(ASender, 2); };
  // The design camera rig: a smooth camera controller parented to the viewport, holding a camera
  // that targets it. Neither is stored with the form, both carry DesignCameraTag and both are
  // locked against design-time edits. The controller stays disabled until AfterConstruction.
  FDesignCameraX = New<TVantrelSmoothCameraController>(this);
  FDesignCameraX->SetName("DesignCameraTarget");
  FDesignCameraX->SetTag(DesignCameraTag);
  FDesignCameraX->SetStored(false);
  FDesignCameraX->SetParent(this);
  FDesignCameraX->Position()->SetPoint(FDesignPosition->Point());
  FDesignCameraX->RotationAngle()->SetPoint(FDesignRotationAngle->Point());
  FDesignCameraX->SetEnabled(false);
  // Made with the controller as its owner; BeforeDestruction frees only the controller.
  FDesignCamera = New<TCamera>(FDesignCameraX);
  FDesignCamera->SetName("DesignCamera");
  FDesignCamera->SetParent(FDesignCameraX);
  FDesignCamera->SetTag(DesignCameraTag);
  FDesignCamera->SetStored(false);
  FDesignCamera->SetTarget(FDesignCameraX);
  FDesignCameraX->SetCamera(FDesignCamera);
  for (TFmxObject* L : {static_cast<TFmxObject*>(FDesignCameraX), static_cast<TFmxObject*>(FDesignCamera)}) {
    L->SetLocked(true);
    L->SetDesignLocked(true);
  }

  // Only at design time: every 250 ms the control is invalidated while it and its parents are
  // visible, so the design view keeps repainting without the fixed-rate timer.
  if (IsDesigning()) {
    FDesignTimer = New<TTimer>(this);
    FDesignTimer->SetStored(false);
    FDesignTimer->SetInterval(250);
    FDesignTimer->OnTimer = [this](TObject*) {
      if (Visible() && ParentedVisible()) Invalidate();
    };
    FDesignTimer->SetEnabled(true);
  }

  // Scale changes re-run DoResize and display changes refresh the stored refresh rate;
  // BeforeDestruction drops both subscriptions.
  FScaleChangedId = TMessageManager::DefaultManager().SubscribeToMessage<TScaleChangedMessage>(
      [this](const TObject*, const TMessageBase&) { DoResize(); });
  FDisplayChangedId = TMessageManager::DefaultManager().SubscribeToMessage<TDisplayChangedMessage>(
      [this](const TObject*, const TMessageBase&) { UpdateDisplayRefreshRate(); });

  SetAlign(TAlignLayout::Client);
  if (auto* LParent = dynamic_cast<TFmxObject*>(AOwner)) SetParent(LParent);
  SetColor(0xFF000000);
  // FFixedInterval does not exist yet, so this only stores the flag; the timer is activated later
  // by Paint or by another call of SetUseFixedFrameRate.
  SetUseFixedFrameRate(true);
  // Read before SetFixedFrameRate so that UpdateFrameRateStep can cap the rate by it under VSync.
  FDiagnostics.DisplayRefreshRate = PrimaryDisplayRefreshRate();
  SetFixedFrameRate(60);
  // The timer is made last and takes the step just computed, e.g. 1000 / 60 = 16 in integer
  // division.
  FFixedInterval = std::make_unique<TVantrelTimer>();
  FFixedInterval->SetInterval(FFrameRateStep);
  FFixedInterval->SetOnTimer([this](TObject* ASender) { FixedRateTick(ASender); });
  Invalidate();
}

void TVantrelViewport::AfterConstruction() {
  TControl::AfterConstruction();
  // Set before Resize, which does nothing until this is true.
  FConstructed = true;
  if (FDesignCameraX) {
    // The rig drives this viewport only while the design camera is in use.
    FDesignCameraX->SetViewport(FUsingDesignCamera ? this : nullptr);
    FDesignCameraX->SetEnabled(true);
  }
  // The renderer is made once, at the size construction ended with.
  Resize();
}

void TVantrelViewport::BeforeDestruction() {
  // A tick the timer thread is waiting to hand over runs while the thread is joined: it
  // must find the viewport going away and return at once.
  Destroying();
  // Stopped right after Destroying so that no later tick starts a frame; the subscriptions and the
  // design rig go only after the timer thread has finished.
  if (FFixedInterval) FFixedInterval->TerminateAndWait();
  TMessageManager::DefaultManager().Unsubscribe<TScaleChangedMessage>(FScaleChangedId);
  TMessageManager::DefaultManager().Unsubscribe<TDisplayChangedMessage>(FDisplayChangedId);
  // Cleared first, because the camera belongs to the rig freed next.
  FDesignCamera = nullptr;
  FreeAndNil(FDesignCameraX);
  TControl::BeforeDestruction();
}

TVantrelViewport::~TVantrelViewport() {
  // The timer goes before the renderer and the bitmap that a tick would use; FCurrentRenderer is
  // dropped before the renderer it may point to is freed.
  FFixedInterval.reset();
  FCurrentRenderer = nullptr;
  FreeAndNil(FRenderer);
  FreeAndNil(FBitmap);
  FLights.clear();
  FRenderingList.clear();
  FRenderPasses.clear();
}

// ---- renderer ---------------------------------------------------------------------------

void TVantrelViewport::SetRendererType(TRendererType AValue) {
  // Any value other than the two known types throws and leaves the renderer untouched.
  if (AValue != TRendererType::ForwardRenderer && AValue != TRendererType::LegacyRenderer)
    throw Exception(SUnsupportedRendererType);
  // The type it has already keeps the renderer, its targets and its passes.
  if (AValue == FRendererType && FRenderer) return;
  FRendererType = AValue;
  RecreateRenderer();
  // A renderer made after construction gets its targets and passes at once; one made while
  // the form is read, once the form is read.
  if (FConstructed && !IsLoading()) Resize();
  // While the form is being read, Loaded does the resize once every property is set.
  if (IsLoading()) FResizeWhenLoaded = true;
}

void TVantrelViewport::Loaded() {
  TControl::Loaded();
  // Cleared before Resize, so the resize runs once per load.
  if (FResizeWhenLoaded) {
    FResizeWhenLoaded = false;
    Resize();
  }
}

// Frees the old renderer and makes one of FRendererType, identified by the viewport's address,
// with no flags and no composite-texture handler, so it makes its own composite texture. The
// colour, planes, fog, lights and composite settings are then pushed into it before it becomes
// current.
void TVantrelViewport::RecreateRenderer() {
  // Cleared before the free so that no pointer to the freed renderer remains.
  FCurrentRenderer = nullptr;
  FreeAndNil(FRenderer);
  const std::string LId = Format("Viewport@%d", static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
  switch (FRendererType) {
    case TRendererType::ForwardRenderer:
      FRenderer = New<TForwardRenderer>(LId, this, TRendererFlags{}, TOnRendererCreateCompositeTexture{});
      break;
    case TRendererType::LegacyRenderer:
      FRenderer = New<TLegacyRenderer>(LId, this, TRendererFlags{}, TOnRendererCreateCompositeTexture{});
      break;
    default:
      throw Exception(SUnsupportedRendererType);
  }
  FRenderer->SetColor(TAlphaColorF::Create(FFill));
  UpdateSharedContextSettings();
  ApplyLightSettingsToRenderer();
  ApplyCompositeSettings();
  SetCurrentRenderer(FRenderer);
}

// Only a composite renderer takes these settings. The viewport keeps its values while the legacy
// renderer is in use, so a later switch back gets them through RecreateRenderer.
void TVantrelViewport::ApplyCompositeSettings() {
  auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer);
  if (!C) return;
  C->SetSaturation(FSaturation);
  C->SetEmissiveBlur(FEmissiveBlur);
  C->SetGlobalIllumDetail(FGlobalIllumDetail);
  C->SetGlobalIllumSoftness(FGlobalIllumSoftness);
  C->SetShadowStrength(FShadowStrength);
  C->SetReflectionStrength(FReflectionStrength);
  C->SetFXAA(FXAASteps);
}

TRenderer* TVantrelViewport::CurrentRenderer() {
  // A null current renderer means the viewport's own; this is how Resize's
  // SetCurrentRenderer(nullptr) falls back.
  if (!FCurrentRenderer) FCurrentRenderer = FRenderer;
  return FCurrentRenderer;
}

// Switching to the viewport's own renderer reapplies its lights; switching to another renderer
// with a different context copies the viewport context's states into that context. Either way the
// planes and fog then go to the current context and, when it differs, to the viewport's context.
void TVantrelViewport::SetCurrentRenderer(TRenderer* AValue) {
  if (FCurrentRenderer == AValue) return;
  FCurrentRenderer = AValue;
  if (AValue && AValue == FRenderer) {
    ApplyLightSettingsToRenderer();
  } else if (AValue && FRenderer && AValue->SharedContext() && FRenderer->SharedContext() &&
             AValue->SharedContext() != FRenderer->SharedContext()) {
    AValue->SharedContext()->CopyStatesFrom(*FRenderer->SharedContext());
  }
  UpdateRenderSettings();
}

TContext3D* TVantrelViewport::Context() {
  TRenderer* R = CurrentRenderer();
  return R ? R->SharedContext() : nullptr;
}

// Only the engine's context takes near and far planes and fog; any other context is left alone.
void TVantrelViewport::ApplyRenderSettings(TContext3D* AContext) {
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  if (!LContext) return;
  LContext->SetNearPlane(FNearPlane);
  LContext->SetFarPlane(FFarPlane);
  LContext->SetFog(FFog);
}

void TVantrelViewport::UpdateRenderSettings() {
  TContext3D* LContext = Context();
  ApplyRenderSettings(LContext);
  if (FRenderer && FRenderer->SharedContext() != LContext) ApplyRenderSettings(FRenderer->SharedContext());
}

void TVantrelViewport::UpdateSharedContextSettings() {
  if (FRenderer) ApplyRenderSettings(FRenderer->SharedContext());
}

void TVantrelViewport::ApplyLightSettings(TContext3D* AContext) {
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  if (!LContext) return;
  // Lights are cleared and re-added in FLights order, so a light removed from the list disappears
  // at the next apply; engine lights give their extended description.
  LContext->ClearLights();
  for (TLight* LLight : FLights) {
    if (auto* L = dynamic_cast<TVantrelLight*>(LLight))
      LContext->AddLight(L->LightDescriptionEx());
    else
      LContext->AddLight(LLight->LightDescription());
  }
}

void TVantrelViewport::ApplyLightSettingsToRenderer() {
  if (FRenderer) ApplyLightSettings(FRenderer->SharedContext());
}

// ---- size ---------------------------------------------------------------------------------

float TVantrelViewport::ViewportScale() const {
  // Without HighRes the targets use a scale of 1; with it, a scene scale of 2 doubles their pixel
  // size.
  if (!FHighRes) return 1;
  const IScene* LScene = Scene();
  return LScene ? LScene->GetSceneScale() : 1;
}

void TVantrelViewport::SetHighRes(bool AValue) {
  // The same value again rebuilds nothing.
  if (FHighRes == AValue) return;
  FHighRes = AValue;
  Resize();
}

void TVantrelViewport::Resize() {
  TControl::Resize();
  // Does nothing before AfterConstruction or while the viewport is being destroyed.
  if (!FConstructed || IsDestroying()) return;
  const float LScale = ViewportScale();
  // The pixel size is the control size times the scale, rounded: 300.4 x 200 at scale 1.5 gives
  // 451 x 300.
  const TPoint LSize(RoundInt(Width() * LScale), RoundInt(Height() * LScale));
  // A size below one pixel in either direction is logged and leaves the renderer and the bitmap as
  // they are.
  if (LSize.X < 1 || LSize.Y < 1) {
    Log.d(SIllegalResize, LSize.X, LSize.Y);
    return;
  }
  // The current renderer goes back to the viewport's own before the resize, and a renderer is made
  // when none exists yet.
  SetCurrentRenderer(nullptr);
  if (!FRenderer) RecreateRenderer();
  // Lights, planes and fog are applied again after the resize, since the renderer may have made a
  // new context.
  FRenderer->Resize(LSize, LScale);
  ApplyLightSettingsToRenderer();
  ApplyRenderSettings(FRenderer->SharedContext());
  FRenderer->Apply();
  // A fresh render-target bitmap of the new size receives the next frame's picture; it is built
  // outside the lock.
  TVantrelTextureBitmap* LBitmap = TVantrelTextureBitmap::Create();
  LBitmap->BeginSetup();
  LBitmap->SetStyle({TTextureStyle::RenderTarget});
  LBitmap->SetComponents(TPixelFormatEx::RGBA8);
  LBitmap->SetFormat(TPixelFormatEx::BGRA);
  LBitmap->SetDataType(TVantrelTextureDataType::dtUnsignedByte);
  LBitmap->SetSize(LSize.X, LSize.Y);
  LBitmap->SetBitmapScale(LScale);
  LBitmap->EndSetup();
  {
    // Swapped under FLock so Paint never draws a freed bitmap. FBitmapHasFrame false keeps Paint
    // from drawing it until a frame has been copied in.
    std::lock_guard LLock(FLock);
    FreeAndNil(FBitmap);
    FBitmap = LBitmap;
    FBitmapHasFrame = false;
  }
  UpdateRenderPassesOnResize();
  ResizeFilterContext();
  Invalidate();
}

void TVantrelViewport::ResizeFilterContext() {
  // The filters' context is made again, at the size they ask for, on their next use.
  TFilterManager::ResetContext();
}

// ---- frame rate ----------------------------------------------------------------------------

void TVantrelViewport::SetUseFixedFrameRate(bool AValue) {
  FUseFixedFrameRate = AValue;
  if (!IsDesigning() && FFixedInterval) FFixedInterval->SetActive(AValue);
}

void TVantrelViewport::SetFixedFrameRate(int32_t AValue) {
  // A rate of 0 or below would divide by zero or give a negative step.
  FFixedFrameRate = std::clamp(AValue, 1, 1000);
  UpdateFrameRateStep();
}

void TVantrelViewport::SetVSync(bool AValue) {
  FVSync = AValue;
  UpdateFrameRateStep();
}

void TVantrelViewport::UpdateFrameRateStep() {
  // Under VSync outside design time the rate is capped by the display's: 60 on a 144 Hz display
  // stays 60, and 120 on a 60 Hz display becomes 60. A display rate of 0 or less falls back to the
  // fixed rate.
  const int32_t LRate = (IsDesigning() || !FVSync) ? FFixedFrameRate
                                                   : std::min(FFixedFrameRate, FDiagnostics.DisplayRefreshRate);
  // The step is 1000 divided by the rate in integer division: 60 gives 16 and 1000 gives 1.
  FFrameRateStep = LRate > 0 ? 1000 / LRate : 1000 / FFixedFrameRate;
  if (FFixedInterval) FFixedInterval->SetInterval(FFrameRateStep);
}

void TVantrelViewport::UpdateDisplayRefreshRate() { FDiagnostics.DisplayRefreshRate = PrimaryDisplayRefreshRate(); }

double TVantrelViewport::FPS() {
  // Returns 0 without a context; with the fixed-rate timer it returns the timer's own measure,
  // otherwise the rate RenderFrame keeps.
  if (!Context()) return 0;
  if (FUseFixedFrameRate && FFixedInterval) return FFixedInterval->FPS();
  return FFPS;
}

// ---- settings -------------------------------------------------------------------------------

void TVantrelViewport::SetNearPlane(float AValue) {
  // Each plane and fog setter stores the value and at once pushes it to the current context and to
  // the viewport's context.
  FNearPlane = AValue;
  UpdateRenderSettings();
}

void TVantrelViewport::SetFarPlane(float AValue) {
  FFarPlane = AValue;
  UpdateRenderSettings();
}

void TVantrelViewport::SetFog(bool AValue) {
  FFog.Enabled = AValue;
  UpdateRenderSettings();
}

void TVantrelViewport::SetFogMode(TVantrelFogMode AValue) {
  FFog.Mode = AValue;
  UpdateRenderSettings();
}

void TVantrelViewport::SetFogDensity(float AValue) {
  FFog.Density = AValue;
  UpdateRenderSettings();
}

void TVantrelViewport::SetFogStart(float AValue) {
  FFog.FogStart = AValue;
  UpdateRenderSettings();
}

void TVantrelViewport::SetFogEnd(float AValue) {
  FFog.FogEnd = AValue;
  UpdateRenderSettings();
}

TAlphaColor TVantrelViewport::GetFogColor() const { return FFog.Color.ToAlphaColor(); }

void TVantrelViewport::SetFogColor(TAlphaColor AValue) { SetFogColorF(TAlphaColorF::Create(AValue)); }

void TVantrelViewport::SetFogColorF(const TAlphaColorF& AValue) {
  FFog.Color = AValue;
  UpdateRenderSettings();
}

void TVantrelViewport::SetSaturation(const TPoint3D& AValue) {
  FSaturation = AValue;
  if (auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer)) C->SetSaturation(FSaturation);
}

float TVantrelViewport::GetSaturationComponent(int AIndex) const {
  // Index 0 is X, 1 is Y and any other index is Z.
  return AIndex == 0 ? FSaturation.X : AIndex == 1 ? FSaturation.Y : FSaturation.Z;
}

void TVantrelViewport::SetSaturationComponent(int AIndex, float AValue) {
  TPoint3D L = FSaturation;
  (AIndex == 0 ? L.X : AIndex == 1 ? L.Y : L.Z) = AValue;
  SetSaturation(L);
}

void TVantrelViewport::SetEmissiveBlur(int32_t AValue) {
  // Clamped to 0..15 before it reaches the renderer; the viewport keeps the clamped value for any
  // renderer made later.
  FEmissiveBlur = std::clamp(AValue, 0, 15);
  if (auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer)) C->SetEmissiveBlur(FEmissiveBlur);
}

void TVantrelViewport::SetGlobalIllumDetail(int32_t AValue) {
  FGlobalIllumDetail = AValue;
  if (auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer)) C->SetGlobalIllumDetail(FGlobalIllumDetail);
}

void TVantrelViewport::SetGlobalIllumSoftness(float AValue) {
  FGlobalIllumSoftness = std::clamp(AValue, 0.0f, 5.0f);
  if (auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer)) C->SetGlobalIllumSoftness(FGlobalIllumSoftness);
}

void TVantrelViewport::SetShadowStrength(float AValue) {
  FShadowStrength = std::clamp(AValue, 0.0f, 10.0f);
  if (auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer)) C->SetShadowStrength(FShadowStrength);
}

void TVantrelViewport::SetReflectionStrength(float AValue) {
  FReflectionStrength = std::clamp(AValue, 0.0f, 10.0f);
  if (auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer)) C->SetReflectionStrength(FReflectionStrength);
}

void TVantrelViewport::SetFXAA(int32_t AValue) {
  // Clamped to 0 to 8 steps; UpdateFrameStatistics counts an FXAA pass when the renderer's value
  // is above 0.
  FXAASteps = std::clamp(AValue, 0, 8);
  if (auto* C = dynamic_cast<TCompositeRenderer*>(FRenderer)) C->SetFXAA(FXAASteps);
}

void TVantrelViewport::SetColor(TAlphaColor AValue) {
  // Stored even without a renderer; RecreateRenderer gives it to the next one.
  FFill = AValue;
  if (FRenderer) FRenderer->SetColor(TAlphaColorF::Create(AValue));
  Repaint();
}

bool TVantrelViewport::Smooth() {
  auto* LContext = dynamic_cast<TVantrelContext*>(Context());
  // True only with an engine context that has smooth targets and blending enabled on target 0.
  if (!LContext || LContext->SmoothTargets().IsEmpty()) return false;
  return LContext->GetBlendingByIndex(0).Enabled;
}

void TVantrelViewport::SetSmooth(bool AValue) {
  (void)AValue;
  if (auto* LContext = dynamic_cast<TVantrelContext*>(Context())) LContext->SetSmoothMode(TSmoothSetting::Create());
}

// ---- camera -------------------------------------------------------------------------------

TCamera* TVantrelViewport::CurrentCamera() const {
  // A pass camera set for a render pass wins. Otherwise the design camera is used when no Camera
  // is set, when the design camera is chosen or while the form is being designed.
  if (FPassCamera) return FPassCamera;
  if (!FCamera || FUsingDesignCamera || IsDesigning()) return FDesignCamera;
  return FCamera;
}

void TVantrelViewport::SetPassCamera(TCamera* AValue) {
  if (FPassCamera == AValue) return;
  // The notification is kept when the pass camera is also Camera, which still needs it.
  if (FPassCamera && FPassCamera != FCamera) FPassCamera->RemoveFreeNotification(this);
  FPassCamera = AValue;
  if (FPassCamera) FPassCamera->FreeNotification(this);
}

void TVantrelViewport::SetCamera(TCamera* AValue) {
  if (FCamera == AValue) return;
  if (FCamera) FCamera->RemoveFreeNotification(this);
  // Setting the design camera stores null, so CurrentCamera reaches the design camera through its
  // fallback rather than through FCamera.
  FCamera = AValue == FDesignCamera ? nullptr : AValue;
  if (FCamera) FCamera->FreeNotification(this);
  // A redraw is asked for only when the new camera is the one that frames use.
  if (Context() && !FUsingDesignCamera && !IsDesigning()) NeedRender();
}

TCamera* TVantrelViewport::GetDesignCamera() const { return FDesignCamera; }

TVantrelSmoothCameraController* TVantrelViewport::GetDesignCameraController() const { return FDesignCameraX; }

// ---- update brackets, locks, repaint -----------------------------------------------------

void TVantrelViewport::BeginUpdate() { TControl::BeginUpdate(); }

void TVantrelViewport::EndUpdate() {
  TControl::EndUpdate();
  // An engine camera whose UpdateNeeded is set is updated before the invalidate.
  if (auto* LCamera = dynamic_cast<TVantrelCamera*>(FCamera))
    if (LCamera->UpdateNeeded()) LCamera->Update();
  Invalidate();
}

// Ends the bracket without updating the camera or repainting.
void TVantrelViewport::EndUpdateWithoutInvalidate() { TControl::EndUpdate(); }

void TVantrelViewport::Lock() { FLock.Enter(); }

void TVantrelViewport::Unlock() { FLock.Leave(); }

void TVantrelViewport::Invalidate() { Repaint(); }

void TVantrelViewport::NeedRender() { Repaint(); }

void TVantrelViewport::RepaintRequest(TCanvas* ACanvas) {
  // The rectangle is painted at the platform's next paint of it, where Paint copies the
  // new frame; painting into the canvas now raises the control's own paint events.
  Repaint();
  if (ACanvas) PaintTo(ACanvas, LocalToAbsolute(TPointF(0, 0)));
}

// ---- lights and children --------------------------------------------------------------------

TLight* TVantrelViewport::GetLight(int AIndex) {
  // Indexes out of range give null.
  return AIndex >= 0 && AIndex < static_cast<int>(FLights.size()) ? FLights[static_cast<size_t>(AIndex)] : nullptr;
}

void TVantrelViewport::AddLight(TLight* ALight) {
  // Null and already listed lights are ignored.
  if (ALight && std::find(FLights.begin(), FLights.end(), ALight) == FLights.end()) FLights.push_back(ALight);
}

void TVantrelViewport::RemoveLight(TLight* ALight) {
  std::lock_guard LLock(FLock);
  std::erase(FLights, ALight);
}

void TVantrelViewport::DoInsertObject(int AIndex, TFmxObject* AObject) {
  TControl::DoInsertObject(AIndex, AObject);
  auto* LControl = dynamic_cast<TControl3D*>(AObject);
  if (!LControl) return;
  // A 3D child is tied to this viewport and the direct-child list is rebuilt. At design time a
  // camera dropped in becomes Camera unless it is the design camera, which carries
  // DesignCameraTag.
  LControl->SetNewViewport(this);
  RebuildRenderingList();
  if (IsDesigning())
    if (auto* LCamera = dynamic_cast<TCamera*>(AObject))
      if (LCamera->Tag() != DesignCameraTag) SetCamera(LCamera);
}

void TVantrelViewport::DoRemoveObject(TFmxObject* AObject) {
  TControl::DoRemoveObject(AObject);
  auto* LControl = dynamic_cast<TControl3D*>(AObject);
  if (!LControl) return;
  LControl->SetNewViewport(nullptr);
  RebuildRenderingList();
  // No repaint while the viewport itself is going away.
  if (!IsDestroying()) Repaint();
}

void TVantrelViewport::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  // A render pass controller being freed is dropped from the pass list, and pointers to a freed
  // camera, pass camera, ray-cast hit or design rig are cleared.
  if (dynamic_cast<TVantrelRenderPassController*>(AComponent)) CleanupRenderPasses(AComponent);
  if (AComponent == FCamera) FCamera = nullptr;
  if (AComponent == FPassCamera) FPassCamera = nullptr;
  if (AComponent == FRayCastHit) FRayCastHit = nullptr;
  if (AComponent == FDesignCameraX) {
    // The rig's camera goes with the rig.
    FDesignCameraX = nullptr;
    FDesignCamera = nullptr;
  }
  if (AComponent == FDesignCamera) FDesignCamera = nullptr;
}

// ---- render list ----------------------------------------------------------------------------

void TVantrelViewport::RebuildRenderingList() {
  // Holds only direct children, and is empty while an update bracket is open or there are no
  // children; RenderFrame rebuilds the full list itself.
  std::lock_guard LLock(FLock);
  FRenderingList.clear();
  if (ChildrenCount() == 0 || IsUpdating()) return;
  AppendToRenderingList(this, false);
}

void TVantrelViewport::BuildRenderingList() {
  std::lock_guard LLock(FLock);
  FRenderingList.clear();
  // The full, recursive list that RenderFrame builds before each frame.
  AppendToRenderingList(this, true);
}

void TVantrelViewport::AppendToRenderingList(TFmxObject* ANode, bool ARecurse) {
  // Nothing is added while updating, which leaves the list empty for that frame.
  if (ANode->ChildrenCount() == 0 || IsUpdating()) return;
  for (TFmxObject* LChild : ANode->ChildList()) {
    auto* LControl = dynamic_cast<TControl3D*>(LChild);
    if (!LControl) continue;
    // Sky boxes go to the front so they are drawn before everything else; a sky box found later
    // goes ahead of an earlier one.
    if (IsSkyBox(LControl))
      FRenderingList.insert(FRenderingList.begin(), LControl);
    else
      FRenderingList.push_back(LControl);
    if (!ARecurse) continue;
    // Children are drawn from this list, never through their parent.
    ClearRenderingList(LControl);
    // A hidden control stays in the list, where Renderable decides on it, but its descendants are
    // not added.
    if (LControl->Visible()) AppendToRenderingList(LControl, true);
  }
}

// Walks the list once. FWalkMode 1 draws only opaque controls, 0 only non-opaque ones, and a
// negative mode all of them; a control the current pass's controller ignores is skipped.
void TVantrelViewport::RenderRenderList(TRenderContext* ARenderContext) {
  (void)ARenderContext;
  std::lock_guard LLock(FLock);
  if (FRenderingList.empty()) return;
  TContext3D* LContext = Context();
  TVantrelRenderPassController* LPassController = nullptr;
  auto* LEngine = dynamic_cast<TVantrelContext*>(LContext);
  if (LContext) {
    // The frustum comes from the context's current camera and projection, so culling follows
    // whatever camera the context holds at this point.
    const TMatrix3D LCamera = LContext->CurrentCameraMatrix();
    FFrustum = TVantrelFrustum::Create(LContext->CurrentProjectionMatrix(), LCamera, LCamera.EyePosition());
    if (LEngine) {
      LEngine->SetFrustum(FFrustum);
      if (TRenderPass* LPass = LEngine->CurrentPass())
        LPassController = dynamic_cast<TVantrelRenderPassController*>(LPass->Controller());
      LEngine->SetSceneBoundary(FSceneBounds);
    }
  }
  FDiagnostics.RenderedObjects = 0;
  const TComponentState LState = ComponentState();
  for (size_t I = 0; I < FRenderingList.size(); ++I) {
    TControl3D* LEntry = FRenderingList[I];
    if (FWalkMode >= 0 && LEntry->Opaque() != (FWalkMode == 1)) continue;
    if (LPassController && LPassController->IsControlIgnored(LEntry)) continue;
    // Renderable's scene bounds go into a scratch box for each entry, so the walk leaves
    // FSceneBounds as it was.
    TBoundingBox LScratch;
    if (TVantrelRenderingHelper::Renderable(LEntry, FFrustum, LState, LScratch, FFrustumCulling, true)) {
      LEntry->RenderInternal();
      // RenderedObjects counts the controls drawn in the last walk.
      ++FDiagnostics.RenderedObjects;
    }
  }
}

void TVantrelViewport::RenderRenderListByMode(bool AOpaque) {
  // Restores the previous mode even if the walk throws, so the next walk sees its own mode.
  struct TRestore {
    int& Mode;
    int Saved;
    ~TRestore() { Mode = Saved; }
  } LRestore{FWalkMode, FWalkMode};
  FWalkMode = AOpaque ? 1 : 0;
  RenderRenderList(nullptr);
}

// ---- render passes ----------------------------------------------------------------------------

void TVantrelViewport::AddRenderPass(TComponent* APass) {
  {
    std::lock_guard LLock(FLock);
    // A pass is added only once; every pass is then told to update.
    if (std::find(FRenderPasses.begin(), FRenderPasses.end(), APass) == FRenderPasses.end())
      FRenderPasses.push_back(APass);
  }
  UpdateRenderPasses();
}

void TVantrelViewport::RemoveRenderPass(TComponent* APass) {
  std::lock_guard LLock(FLock);
  std::erase(FRenderPasses, APass);
}

void TVantrelViewport::UpdateRenderPasses() {
  std::lock_guard LLock(FLock);
  // Iterates over a copy, so a pass that changes the list during its update does not disturb the
  // loop.
  for (TComponent* LPass : std::vector<TComponent*>(FRenderPasses))
    if (auto* P = dynamic_cast<TVantrelRenderPassController*>(LPass)) P->UpdateRenderPass();
}

void TVantrelViewport::UpdateRenderPassesOnResize() {
  std::lock_guard LLock(FLock);
  for (TComponent* LPass : std::vector<TComponent*>(FRenderPasses))
    if (auto* P = dynamic_cast<TVantrelRenderPassController*>(LPass)) P->UpdateOnResize();
}

void TVantrelViewport::CleanupRenderPasses(TComponent* APass) {
  std::lock_guard LLock(FLock);
  // Does nothing when the list is already empty.
  if (!FRenderPasses.empty()) RemoveRenderPass(APass);
}

// ---- the frame ------------------------------------------------------------------------------

TCanvas* TVantrelViewport::SceneCanvas() const {
  TCommonCustomForm* LForm = ParentForm();
  // The canvas of the parent form's bitmap, or null.
  return LForm && LForm->Bitmap() ? LForm->Bitmap()->Canvas() : nullptr;
}

bool TVantrelViewport::InCanvasScene() {
  // True inside RenderManual or a tick that counted its own bracket, or while the form's or the
  // control's canvas has a scene open.
  if (FSceneBrackets > 0) return true;
  for (TCanvas* LCanvas : {SceneCanvas(), Canvas()})
    if (LCanvas && LCanvas->BeginSceneCount() > 0) return true;
  return false;
}

// The opaque phase, then the translucent phase, then the chain of a composite renderer. Each End
// runs even when its Begin returned false or the walk threw; a false Begin only skips the drawing.
void TVantrelViewport::RenderPhases(TRenderContext* ARenderContext) {
  TRenderer* R = CurrentRenderer();
  if (!R) return;
  {
    const bool LBegun = R->BeginOpaqueRendering();
    struct TEnd {
      TRenderer* R;
      ~TEnd() { R->EndOpaqueRendering(); }
    } LEnd{R};
    if (LBegun) RenderRenderListByMode(true);
  }
  {
    const bool LBegun = R->BeginTranslucentRendering();
    struct TEnd {
      TRenderer* R;
      ~TEnd() { R->EndTranslucentRendering(); }
    } LEnd{R};
    if (LBegun) RenderRenderListByMode(false);
  }
  if (auto* C = dynamic_cast<TCompositeRenderer*>(R)) C->Composite(ARenderContext);
}

void TVantrelViewport::RenderFrame() {
  TContext3D* LContext = Context();
  if (!LContext) {
    Log.d(SRenderingAborted);
    return;
  }
  // A locked viewport renders nothing, and the bitmap keeps the last frame.
  if (FLockRendering) return;
  std::lock_guard LLock(FLock);
  // Every later step needs the scene that a paint or a tick has begun.
  if (!InCanvasScene()) return;
  // Pending canvas drawing is flushed before the context draws.
  if (TCanvas* LCanvas = SceneCanvas()) LCanvas->Flush();
  auto* LEngine = dynamic_cast<TVantrelContext*>(LContext);
  // Render passes are registered again when the engine context holds none.
  if (LEngine && (!LEngine->RenderPasses() || LEngine->RenderPasses()->IsEmpty())) UpdateRenderPasses();
  if (!LEngine || !FRenderer) return;
  // The context's global blending is restored when the frame ends, even by exception; an exception
  // from that restore is dropped so it cannot hide the first.
  const TBlendSetting LSavedBlending = LEngine->GlobalBlending();
  struct TRestoreBlending {
    TVantrelContext* Context;
    TBlendSetting Saved;
    ~TRestoreBlending() {
      try {
        Context->SetGlobalBlending(Saved);
      } catch (const Exception&) {
      }
    }
  } LRestoreBlending{LEngine, LSavedBlending};
  const double LStart = FTimerService->GetTick();
  ApplyLightSettings(LEngine);
  // The context's pass state and the draw-call counters are reset at each frame's start.
  LEngine->ResetRenderPasses();
  TVantrelContext::ResetDrawCallDiagnostics();
  // The render context carries the phase walk and the plain list walk as callbacks for whoever
  // receives it, starting with PreProcessing.
  TRenderContext LRenderContext = TRenderContext::Create(
      LContext, this, [this](PRenderContext A) { RenderPhases(A); }, [this](PRenderContext A) { RenderRenderList(A); });
  BuildRenderingList();
  TCamera* LCamera = CurrentCamera();
  // Without a camera the identity matrix and a 45-degree angle of view are used.
  const TMatrix3D LCameraMatrix = LCamera ? LCamera->CameraMatrix() : TMatrix3D::Identity;
  const float LAngleOfView = LCamera ? LCamera->AngleOfView() : 45.0f;
  LEngine->SetOriginalCameraMatrix(LCameraMatrix);
  LEngine->PreProcessing(&LRenderContext);
  // The viewport's own renderer is made current again after preprocessing, whatever renderer it
  // left current, before the main pass begins.
  SetCurrentRenderer(FRenderer);
  FRenderer->BeginMainRenderPass(LCameraMatrix, LAngleOfView);
  {
    // EndMainRenderPass runs even if a phase throws; an exception of its own is dropped.
    struct TEndMain {
      TRenderer* R;
      ~TEndMain() {
        try {
          R->EndMainRenderPass();
        } catch (const Exception&) {
        }
      }
    } LEndMain{FRenderer};
    RenderPhases(&LRenderContext);
  }
  LEngine->PostProcessing(&LRenderContext);
  FRenderTime += FTimerService->GetTick() - LStart;
  ++FRenderCycles;
  // Averaged once at least 0.05 has built up in GetTick's units; the rate is cycles divided by
  // time, e.g. 4 cycles in 0.08 give 50.
  if (FRenderTime >= 0.05) {
    FFPS = 1000.0 / ((FRenderTime / FRenderCycles) * 1000.0);
    if (FDiagnostics.Enabled) {
      FDiagnostics.PaintingTime = FRenderTime;
      FDiagnostics.PaintingCycles = FRenderCycles;
      FDiagnostics.PaintingFPS = FFPS;
      FDiagnostics.DrawCalls = GlobalDrawCalls.load();
      FDiagnostics.DrawInstances = GlobalDrawInstances.load();
      FDiagnostics.TotalVertexCount = GlobalTotalVertexCount.load();
      FDiagnostics.TotalIndexCount = GlobalTotalIndexCount.load();
    }
    FRenderCycles = 0;
    FRenderTime = 0;
  }
  // The picture is copied at the end of every frame that got this far.
  CopyFrameToBitmap();
  ++FRenderedFrames;
  if (OnFrameRendered) OnFrameRendered(this);
}

// An attached renderer's picture replaces the current renderer's for this one frame, and the link
// is then cleared. When the source has no context nothing is copied and FBitmapHasFrame stays as
// it was.
void TVantrelViewport::CopyFrameToBitmap() {
  TRenderer* R = CurrentRenderer();
  if (!R || !FBitmap) return;
  TRenderer* LSource = R;
  if (TRenderer* LAttached = R->AttachedRenderer()) {
    LSource = LAttached;
    R->SetAttachedRenderer(nullptr);
  }
  if (TContext3D* LContext = LSource->SharedContext()) {
    LContext->CopyToBitmap(FBitmap, TRectF(0, 0, float(FBitmap->Width()), float(FBitmap->Height())));
    FBitmapHasFrame = true;
  }
}

void TVantrelViewport::FixedRateTick(TObject* ASender) {
  (void)ASender;
  // A form still being read has components whose Loaded has not run (a terrain without
  // its mesh, handlers without the fields they use): no frame of it yet.
  if (IsDestroying() || IsLoading() || !Visible() || !ParentedVisible() || TInterlocked::Read(FFixedRendering) > 0)
    return;
  if (FDiagnostics.Enabled) FDiagnostics.FrameTimeWatch.Restart();
  // Pending messages are handled first; they may start destroying the viewport, which is checked
  // again right after.
  Application().ProcessMessages();
  if (IsDestroying()) return;
  // Raised for the rest of the tick: Paint, and any tick that starts while it is raised, return at
  // once.
  TInterlocked::Increment(FFixedRendering);
  // The frame is drawn inside a scene of the form's canvas; a viewport without one counts
  // its own bracket instead.
  TCanvas* LCanvas = SceneCanvas();
  const bool LCanvasScene = LCanvas && LCanvas->BeginScene();
  if (!LCanvasScene) ++FSceneBrackets;
  // Ends the canvas scene or the own bracket, lowers the counter, clears FDrawing if RenderFrame
  // threw, and updates the frame statistics, however the tick is left.
  struct TEndTick {
    TVantrelViewport* V;
    TCanvas* Canvas;
    bool Drew = false;
    ~TEndTick() {
      if (Drew) V->FDrawing = false;
      if (Canvas)
        Canvas->EndScene();
      else
        --V->FSceneBrackets;
      TInterlocked::Decrement(V->FFixedRendering);
      if (V->FDiagnostics.Enabled) V->UpdateFrameStatistics();
    }
  } LEndTick{this, LCanvasScene ? LCanvas : nullptr};
  // A frame already being drawn through Paint is left alone; the cleanup still runs.
  if (FDrawing) return;
  FDrawing = true;
  LEndTick.Drew = true;
  RenderFrame();
  FDrawing = false;
  LEndTick.Drew = false;
  // The fresh frame is shown through a repaint, and is painted into the scene canvas now when the
  // tick opened one.
  RepaintRequest(LCanvasScene ? LCanvas : nullptr);
}

void TVantrelViewport::UpdateFrameStatistics() {
  TRenderingDiagnostics& D = FDiagnostics;
  const int64_t LMs = D.FrameTimeWatch.ElapsedMilliseconds();
  const int64_t LTicks = D.FrameTimeWatch.ElapsedTicks();
  ++D.TotalFrames;
  ++D.MeasureFrameCount;
  D.TotalFrameTimeInMS += LMs;
  D.TotalFrameTimeInTicks += LTicks;
  D.MeasureFrameTimeInMS += LMs;
  D.MeasureFrameTicks += LTicks;
  // Averages are taken every AverageFrameTimeClip frames: with 30, frames measuring 600 ms
  // together give 20 ms and 50 frames per second.
  if (D.AverageFrameTimeClip <= 0 || D.TotalFrames % D.AverageFrameTimeClip != 0) return;
  D.AverageFrameTime = float(double(D.MeasureFrameTimeInMS) / double(D.MeasureFrameCount));
  D.AverageFrameTicks = float(double(D.MeasureFrameTicks) / double(D.MeasureFrameCount));
  D.AverageFramesPerSecond = D.AverageFrameTime > 0 ? 1000.0f / D.AverageFrameTime : 0.0f;
  // For the forward renderer: two passes always, three more with global illumination (two when the
  // softness is 0), one for the emissive blur and one for FXAA. Detail 2, softness 1, blur 3 and
  // FXAA 1 give 7, plus the viewport's own render passes.
  int32_t LPasses = 0;
  if (auto* F = dynamic_cast<TForwardRenderer*>(FRenderer)) {
    LPasses += 2;
    if (FGlobalIllumDetail > 0) LPasses += 2 + (FGlobalIllumSoftness > 0 ? 1 : 0);
    if (FEmissiveBlur > 0) ++LPasses;
    if (F->FXAA() > 0) ++LPasses;
  }
  D.RenderPasses = LPasses + static_cast<int32_t>(FRenderPasses.size());
  D.RenderListSize = static_cast<int32_t>(FRenderingList.size());
  D.MeasureFrameCount = 0;
  D.MeasureFrameTimeInMS = 0;
  D.MeasureFrameTicks = 0;
}

void TVantrelViewport::UpdateDrawStatistics() {
  TRenderingDiagnostics& D = FDiagnostics;
  const int64_t LMs = D.DrawCycleWatch.ElapsedMilliseconds();
  const int64_t LTicks = D.DrawCycleWatch.ElapsedTicks();
  ++D.DrawCycles;
  ++D.MeasureDrawCycles;
  D.DrawCycleTimeInMS += LMs;
  D.DrawCycleTimeInTicks += LTicks;
  D.MeasureDrawCycleTimeInMS += LMs;
  D.MeasureDrawCycleTicks += LTicks;
  // Averaged every AverageDrawCycleClip paints, 1000 by default, after which the measure restarts.
  if (D.AverageDrawCycleClip <= 0 || D.DrawCycles % D.AverageDrawCycleClip != 0) return;
  D.AverageDrawCycleTime = float(double(D.MeasureDrawCycleTimeInMS) / double(D.MeasureDrawCycles));
  D.AverageDrawCycleTicks = float(double(D.MeasureDrawCycleTicks) / double(D.MeasureDrawCycles));
  D.MeasureDrawCycles = 0;
  D.MeasureDrawCycleTimeInMS = 0;
  D.MeasureDrawCycleTicks = 0;
}

void TVantrelViewport::Paint() {
  // A tick in progress paints the control only for its paint events: the frame it renders
  // reaches the form at the next paint.
  if (!Visible() || !ParentedVisible() || FDrawing || TInterlocked::Read(FFixedRendering) > 0) return;
  TContext3D* LContext = Context();
  // Paint needs an engine context and a renderer with its own context.
  if (!LContext || !dynamic_cast<TVantrelContext*>(LContext) || !FRenderer || !FRenderer->SharedContext()) return;
  if (FDiagnostics.Enabled) FDiagnostics.DrawCycleWatch.Restart();
  bool LRender = true;
  // With a fixed frame rate outside design time, Paint starts the timer when needed and leaves the
  // rendering to its ticks, only drawing the last bitmap.
  if (FUseFixedFrameRate && !IsDesigning()) {
    if (FFixedInterval && !FFixedInterval->Active()) FFixedInterval->SetActive(true);
    if (TInterlocked::Read(FFixedRendering) > 0) return;
    if (FFixedInterval && FFixedInterval->Active()) LRender = false;
  }
  if (LRender) {
    // At design time the frame is rendered on every paint, after a dashed outline marks the
    // control.
    if (IsDesigning()) {
      if (TCanvas* LCanvas = Canvas()) {
        const TRectF R = LocalRect();
        LCanvas->DrawDashRect(TRectF(R.Left + 0.5f, R.Top + 0.5f, R.Right - 0.5f, R.Bottom - 0.5f), AbsoluteOpacity(),
                              0xA0909090);
      }
    } else if (FManualRendering && !FDoManualRender) {
      // Under manual rendering only RenderManual, which sets FDoManualRender, draws; any other
      // paint draws nothing, not even the last bitmap.
      return;
    }
    if (FDrawing || FLockRendering) return;
    FDrawing = true;
    // FDrawing is cleared even if RenderFrame throws.
    struct TDone {
      bool& Drawing;
      ~TDone() { Drawing = false; }
    } LDone{FDrawing};
    RenderFrame();
  }
  TCanvas* LCanvas = Canvas();
  if (!LCanvas) return;
  {
    std::lock_guard LLock(FLock);
    // Before its first frame the bitmap is transparent: drawing it would change nothing.
    if (FBitmap && FBitmapHasFrame && !FBitmap->IsEmpty())
      LCanvas->DrawBitmap(FBitmap, TRectF(0, 0, float(FBitmap->Width()), float(FBitmap->Height())), LocalRect(),
                          AbsoluteOpacity(), true);
  }
  // The edit-mode and diagnostics overlays are drawn over the frame.
  if (FEditMode) DrawEditModeOverlay(LCanvas);
  if (FDiagnostics.Enabled) {
    UpdateDrawStatistics();
    DrawDiagnosticsOverlay(LCanvas);
  }
}

// Forces one frame with manual rendering on. FDoManualRender lets Paint render, and the raised
// FSceneBrackets lets RenderFrame run even when no canvas scene opens; both are undone on exit,
// even by exception.
void TVantrelViewport::RenderManual() {
  FDoManualRender = true;
  struct TDone {
    TVantrelViewport* V;
    ~TDone() {
      V->FDoManualRender = false;
      --V->FSceneBrackets;
    }
  } LDone{this};
  ++FSceneBrackets;
  Invalidate();
  TCanvas* LCanvas = SceneCanvas();
  // Inside a scene of the form's canvas the control paints itself there; otherwise Paint is called
  // directly.
  if (LCanvas && LCanvas->BeginScene()) {
    struct TEnd {
      TCanvas* C;
      ~TEnd() { C->EndScene(); }
    } LEnd{LCanvas};
    PaintTo(LCanvas, LocalToAbsolute(TPointF(0, 0)));
  } else {
    Paint();
  }
}

// ---- registration -------------------------------------------------------------------------

void InitializeViewport() {
  // Registers the class with the class registry, along with the Windows OpenGL context that
  // Construct also registers.
  RegisterClass(TVantrelViewport::ClassInfo());
  RegisterContextOpenGLWindows();
}

void FinalizeViewport() { UnRegisterClass(TVantrelViewport::ClassInfo()); }

}  // namespace vantrel
