// The viewport: the 2D control that shows a 3D scene on a form. Its children are the
// scene's 3D controls. It owns a renderer whose offscreen context draws the scene into a
// texture; every finished frame is copied into a bitmap that the control paints. Frames are
// paced by the frame timer thread, which hands each tick to the main thread; without the
// fixed frame rate the viewport renders whenever the form paints it. The viewport also
// keeps the flat render list every frame draws, the registered render passes, the scene's
// lights, fog and clipping planes, the composite settings of its renderer, frame
// statistics, and a design camera for editing with picking and overlays.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/context/context_types.h"
#include "lib/context/frustum.h"
#include "lib/render/renderer.h"
#include "lib/scene/scene_viewport.h"
#include "lib/utils/timer.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/threads.h"
#include "platform/rtl/time.h"

namespace vantrel {

class TBitmap;
class TTimer;
class TVantrelTimer;
class TVantrelTextureBitmap;
class TVantrelSmoothCameraController;
class TCommonCustomForm;
class IFMXTimerService;

// The viewport's own frame statistics.
struct TRenderingDiagnostics {
  TStopwatch FrameTimeWatch;
  TStopwatch DrawCycleWatch;
  bool Enabled = false;
  int64_t TotalFrames = 0;
  int64_t TotalFrameTimeInMS = 0;
  int64_t TotalFrameTimeInTicks = 0;
  int64_t MeasureFrameCount = 0;
  int64_t MeasureFrameTimeInMS = 0;
  int64_t MeasureFrameTicks = 0;
  int64_t AverageFrameTimeClip = 0;
  float AverageFrameTime = 0;
  float AverageFrameTicks = 0;
  float AverageFramesPerSecond = 0;
  int64_t DrawCycles = 0;
  int64_t DrawCycleTimeInMS = 0;
  int64_t DrawCycleTimeInTicks = 0;
  int64_t MeasureDrawCycles = 0;
  int64_t MeasureDrawCycleTimeInMS = 0;
  int64_t MeasureDrawCycleTicks = 0;
  int64_t AverageDrawCycleClip = 0;
  float AverageDrawCycleTime = 0;
  float AverageDrawCycleTicks = 0;
  int64_t DrawCalls = 0;
  int64_t DrawInstances = 0;
  int64_t TotalVertexCount = 0;
  int64_t TotalIndexCount = 0;
  int32_t RenderPasses = 0;
  int32_t RenderListSize = 0;
  int32_t RenderedObjects = 0;
  double PaintingTime = 0;
  int32_t PaintingCycles = 0;
  double PaintingFPS = 0;
  int32_t DisplayRefreshRate = 0;

  // Zeroed, with the two averaging windows of 30 frames and 1000 paints.
  static TRenderingDiagnostics Create(bool AEnabled);
};

class TVantrelRenderingHelper {
 public:
  // Whether the viewport draws ACtrl this frame; its box joins ASceneBounds when it does.
  static bool Renderable(TControl3D* ACtrl, const TVantrelFrustum& AFrustum, TComponentState AComponentState,
                         TBoundingBox& ASceneBounds, bool AFrustumCulling, bool ACheckVisibility);
  // Adds the box of a control that would be drawn (without the frustum test).
  static void UpdateSceneBounds(TControl3D* ACtrl, TComponentState AComponentState, TBoundingBox& ASceneBounds);
  // Lights, dummies, cameras and sky boxes: drawn, and found by the ray-cast search,
  // whatever the frustum holds.
  static bool FrustumExempt(const TControl3D* ACtrl);
};

class TVantrelViewport : public TControl, public IViewport3D, public IVantrelSceneViewport {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Raises "owner component not set" without an owner.
  void Construct(TComponent* AOwner) override;
  void AfterConstruction() override;
  // Stops the frame timer (letting a pending tick return at once) before anything goes.
  void BeforeDestruction() override;
  ~TVantrelViewport() override;

  // ---- published ---------------------------------------------------------------------
  TRendererType RendererType() const { return FRendererType; }
  // Raises "unsupported renderer type set" for an unknown type.
  void SetRendererType(TRendererType AValue);
  bool ManualRendering() const { return FManualRendering; }
  void SetManualRendering(bool AValue) { FManualRendering = AValue; }
  bool UseFixedFrameRate() const { return FUseFixedFrameRate; }
  virtual void SetUseFixedFrameRate(bool AValue);
  int32_t FixedFrameRate() const { return FFixedFrameRate; }
  // Kept to 1..1000 frames per second.
  void SetFixedFrameRate(int32_t AValue);
  bool FrustumCulling() const { return FFrustumCulling; }
  void SetFrustumCulling(bool AValue) { FFrustumCulling = AValue; }
  bool HighRes() const { return FHighRes; }
  void SetHighRes(bool AValue);
  bool VSync() const { return FVSync; }
  void SetVSync(bool AValue);
  float NearPlane() const { return FNearPlane; }
  void SetNearPlane(float AValue);
  float FarPlane() const { return FFarPlane; }
  void SetFarPlane(float AValue);
  virtual bool GetFog() const { return FFog.Enabled; }
  virtual void SetFog(bool AValue);
  virtual TVantrelFogMode GetFogMode() const { return FFog.Mode; }
  virtual void SetFogMode(TVantrelFogMode AValue);
  virtual float GetFogDensity() const { return FFog.Density; }
  virtual void SetFogDensity(float AValue);
  virtual float GetFogStart() const { return FFog.FogStart; }
  virtual void SetFogStart(float AValue);
  virtual float GetFogEnd() const { return FFog.FogEnd; }
  virtual void SetFogEnd(float AValue);
  virtual TAlphaColor GetFogColor() const;
  virtual void SetFogColor(TAlphaColor AValue);
  virtual TAlphaColorF GetFogColorF() const { return FFog.Color; }
  virtual void SetFogColorF(const TAlphaColorF& AValue);
  virtual TPoint3D GetSaturation() const { return FSaturation; }
  virtual void SetSaturation(const TPoint3D& AValue);
  // 0: opaque, 1: translucent, 2: composite.
  virtual float GetSaturationComponent(int AIndex) const;
  virtual void SetSaturationComponent(int AIndex, float AValue);
  float OpaqueSaturation() const { return GetSaturationComponent(0); }
  void SetOpaqueSaturation(float AValue) { SetSaturationComponent(0, AValue); }
  float TranslucentSaturation() const { return GetSaturationComponent(1); }
  void SetTranslucentSaturation(float AValue) { SetSaturationComponent(1, AValue); }
  float CompositeSaturation() const { return GetSaturationComponent(2); }
  void SetCompositeSaturation(float AValue) { SetSaturationComponent(2, AValue); }
  virtual int32_t GetEmissiveBlur() const { return FEmissiveBlur; }
  virtual void SetEmissiveBlur(int32_t AValue);
  virtual int32_t GetGlobalIllumDetail() const { return FGlobalIllumDetail; }
  virtual void SetGlobalIllumDetail(int32_t AValue);
  virtual float GetGlobalIllumSoftness() const { return FGlobalIllumSoftness; }
  virtual void SetGlobalIllumSoftness(float AValue);
  virtual float GetShadowStrength() const { return FShadowStrength; }
  virtual void SetShadowStrength(float AValue);
  virtual float GetReflectionStrength() const { return FReflectionStrength; }
  virtual void SetReflectionStrength(float AValue);
  virtual int32_t GetFXAA() const { return FXAASteps; }
  virtual void SetFXAA(int32_t AValue);
  bool DiagnosticsActive() const { return FDiagnostics.Enabled; }
  void SetDiagnosticsActive(bool AValue) { FDiagnostics.Enabled = AValue; }
  TCamera* Camera() const { return FCamera; }
  void SetCamera(TCamera* AValue) override;
  TAlphaColor Color() const { return FFill; }
  void SetColor(TAlphaColor AValue);
  TMultisample Multisample() const { return FMultisample; }
  // Rendering always uses two samples: the value is ignored.
  void SetMultisample(TMultisample AValue) { (void)AValue; }
  bool UsingDesignCamera() const { return FUsingDesignCamera; }
  void SetUsingDesignCamera(bool AValue);
  TPosition3D* DesignPosition() const { return FDesignPosition.get(); }
  void SetDesignPosition(TPosition3D* AValue);
  TPosition3D* DesignRotationAngle() const { return FDesignRotationAngle.get(); }
  void SetDesignRotationAngle(TPosition3D* AValue);

  // ---- public ------------------------------------------------------------------------
  // The current renderer's context.
  TContext3D* Context();
  TCamera* CurrentCamera() const;
  // The camera a render pass draws through while it runs (null: none). Meanwhile it is the
  // current camera; Camera, UsingDesignCamera and the design camera stay as they are.
  TCamera* PassCamera() const { return FPassCamera; }
  void SetPassCamera(TCamera* AValue);
  double FPS();
  float ViewportScale() const;
  bool Smooth();
  void SetSmooth(bool AValue);
  const TBoundingBox& SceneBounds() const { return FSceneBounds; }
  void SetSceneBounds(const TBoundingBox& AValue) { FSceneBounds = AValue; }
  const TVantrelFrustum& CurrentFrustum() const { return FFrustum; }
  bool LockRendering() const { return FLockRendering; }
  void SetLockRendering(bool AValue) { FLockRendering = AValue; }
  bool EditMode() const { return FEditMode; }
  void SetEditMode(bool AValue);
  // The main renderer when none was chosen.
  TRenderer* CurrentRenderer();
  void SetCurrentRenderer(TRenderer* AValue);
  TRenderer* MainPassRenderer() const { return FRenderer; }
  // The context whose passes the frame runs: the main renderer's, also while a pass has
  // made its own renderer current (its events may free, rename or retype passes).
  TContext3D* PassesContext() const { return FRenderer ? FRenderer->SharedContext() : nullptr; }
  const TRenderingDiagnostics& Diagnostics() const { return FDiagnostics; }
  // The last finished frame.
  TVantrelTextureBitmap* FrameBitmap() const { return FBitmap; }
  TVantrelTimer* FrameTimer() const { return FFixedInterval.get(); }
  const std::vector<TControl3D*>& RenderingList() const { return FRenderingList; }
  const std::vector<TComponent*>& RenderPasses() const { return FRenderPasses; }
  int32_t FrameRateStep() const { return FFrameRateStep; }
  // Frames rendered since construction (diagnostics).
  int64_t RenderedFrames() const { return FRenderedFrames; }
  // Runs on the main thread as each frame is finished, before the next can begin: a run
  // limited to N frames locks rendering here at the N-th, which a look at RenderedFrames
  // between messages cannot do (several frames may render in one round of messages).
  std::function<void(TVantrelViewport*)> OnFrameRendered;

  virtual void ApplyRenderSettings(TContext3D* AContext);
  virtual void ApplyLightSettings(TContext3D* AContext);
  virtual void UpdateDisplayRefreshRate();
  virtual void Invalidate();
  // Rebuilds renderer, targets and passes at the current size.
  virtual void ForceUpdateEffects() { Resize(); }
  virtual void RenderManual();
  void BeginUpdate() override;
  void EndUpdate() override;
  void EndUpdateWithoutInvalidate() override;
  virtual void Lock();
  virtual void Unlock();
  virtual void AddRenderPass(TComponent* APass);
  virtual void RemoveRenderPass(TComponent* APass);
  void RebuildRenderingList() override;
  virtual void UpdateRenderPassesOnResize();
  virtual void UpdateRenderPasses();
  virtual void CleanupRenderPasses(TComponent* APass);
  // The list rendering procedure: every entry of the render list.
  void RenderRenderList(TRenderContext* ARenderContext);
  void RenderRenderListByMode(bool AOpaque);
  virtual TPoint3D ScreenToWorld(const TPointF& APoint2D);
  virtual TPointF WorldToScreen(const TPoint3D& APoint3D);
  // The first control of the render list (in list order) that the ray through P hits; its
  // OnMouseMove hears of it with the ray.
  virtual TControl3D* RayCastIntersect(const TPointF& P);
  // The 3D control under P (form coordinates): the nearest hit among the 3D children, else
  // the viewport itself; null outside the viewport. While designing a hit sub-mesh gives
  // its model. The form routes the mouse through it, so the hit control gets the events.
  IControl* ObjectAtPoint(const TPointF& P) override;
  // The control a drag over P is over, found the same way.
  IControl* FindTarget(const TPointF& P, const TDragObject& AData) override;
  bool CheckHitTest(bool AHitTest) const override;
  virtual TCamera* GetDesignCamera() const;
  virtual TVantrelSmoothCameraController* GetDesignCameraController() const;
  // A copy of the last frame; the caller owns it.
  TBitmap* MakeScreenshot();
  virtual void ToggleEditMode();
  virtual void ResetDesignCamera();

  // One frame of the fixed frame rate (the frame timer's handler, on the main thread).
  void FixedRateTick(TObject* ASender);

  // ---- IViewport3D -------------------------------------------------------------------
  TObject* GetObject() override { return this; }
  TContext3D* GetContext() override { return Context(); }
  bool GetUsingDesignCamera() override { return FUsingDesignCamera; }
  TCamera* GetCamera() override { return FCamera; }
  TCamera* GetCurrentCamera() override { return CurrentCamera(); }
  float GetViewportScale() override { return ViewportScale(); }
  int GetLightCount() override { return static_cast<int>(FLights.size()); }
  TLight* GetLight(int AIndex) override;
  void AddLight(TLight* ALight) override;
  void RemoveLight(TLight* ALight) override;
  TPointF ScreenToLocal(const TPointF& APoint) override { return AbsoluteToLocal(APoint); }
  TPointF LocalToScreen(const TPointF& APoint) override { return LocalToAbsolute(APoint); }
  void NeedRender() override;

 protected:
  void Paint() override;
  void Resize() override;
  void Loaded() override;
  void DoInsertObject(int AIndex, TFmxObject* AObject) override;
  void DoRemoveObject(TFmxObject* AObject) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

  virtual void UpdateRenderSettings();
  virtual void UpdateSharedContextSettings();
  virtual void ApplyLightSettingsToRenderer();
  virtual void BuildRenderingList();
  // The default rendering procedure: opaque and translucent phases, then the composite.
  virtual void RenderPhases(TRenderContext* ARenderContext);
  virtual void RenderFrame();
  virtual void ResizeFilterContext();
  virtual void DoResize() { Resize(); }

  TRenderingDiagnostics FDiagnostics;

 private:
  void RecreateRenderer();
  void UpdateFrameRateStep();
  void ApplyCompositeSettings();
  void CopyFrameToBitmap();
  void UpdateFrameStatistics();
  void UpdateDrawStatistics();
  void DrawEditModeOverlay(TCanvas* ACanvas);
  void DrawDiagnosticsOverlay(TCanvas* ACanvas);
  void DesignPositionChanged(TObject* ASender);
  void DesignRotationChanged(TObject* ASender, int AAxis);
  // The form the viewport sits on, and its canvas (its bitmap's, sized to the client area);
  // null without a form.
  TCommonCustomForm* ParentForm() const;
  TCanvas* SceneCanvas() const;
  // Asks for the viewport's rectangle to be painted, and paints the control into ACanvas
  // (its own Paint returns at once while a tick is in progress).
  void RepaintRequest(TCanvas* ACanvas);
  void AppendToRenderingList(TFmxObject* ANode, bool ARecurse);
  // The picking of ObjectAtPoint (ADragTarget: of FindTarget, whose children must be
  // visible also while designing).
  IControl* ControlUnder(const TPointF& P, bool ADragTarget);
  // Inside the scene a paint, a tick or a manual render has begun.
  bool InCanvasScene();

  TVantrelTextureBitmap* FBitmap = nullptr;
  // A frame has been copied into FBitmap since it was made (until then it is transparent).
  bool FBitmapHasFrame = false;
  bool FEditMode = false;
  bool FStoredUsingDesignCamera = false;
  bool FStoredFrustumCulling = false;
  TRendererType FRendererType = TRendererType::ForwardRenderer;
  TRenderer* FRenderer = nullptr;
  TRenderer* FCurrentRenderer = nullptr;
  TCamera* FCamera = nullptr;
  TCamera* FPassCamera = nullptr;
  // The control whose move handler the ray-cast search is calling (cleared if it is freed).
  TControl3D* FRayCastHit = nullptr;
  TCamera* FDesignCamera = nullptr;
  TVantrelSmoothCameraController* FDesignCameraX = nullptr;
  TTimer* FDesignTimer = nullptr;
  TObjectPtr<TPosition3D> FDesignPosition;
  TObjectPtr<TPosition3D> FDesignRotationAngle;
  TAlphaColor FFill = 0xFF000000;
  TMultisample FMultisample = TMultisample::TwoSamples;
  bool FUsingDesignCamera = true;
  bool FDrawing = false;
  std::vector<TControl3D*> FRenderingList;
  int FScaleChangedId = 0;
  int FDisplayChangedId = 0;
  std::vector<TLight*> FLights;
  std::vector<TComponent*> FRenderPasses;
  // The clock of the render-time measurement.
  IFMXTimerService* FTimerService = nullptr;
  double FRenderTime = 0;
  int32_t FRenderCycles = 0;
  double FFPS = 0;
  bool FUseFixedFrameRate = true;
  int32_t FFixedFrameRate = 60;
  std::unique_ptr<TVantrelTimer> FFixedInterval;
  int32_t FFrameRateStep = 16;
  int32_t FFixedRendering = 0;
  bool FManualRendering = false;
  bool FDoManualRender = false;
  bool FHighRes = false;
  bool FVSync = false;
  float FNearPlane = 0.1f;
  float FFarPlane = 10000.0f;
  bool FLockRendering = false;
  TCriticalSection FLock;
  TBoundingBox FSceneBounds;
  TVantrelFrustum FFrustum;
  bool FFrustumCulling = true;
  TVantrelFogSettings FFog;
  TPoint3D FSaturation;
  int32_t FEmissiveBlur = 0;
  int32_t FGlobalIllumDetail = 0;
  float FGlobalIllumSoftness = 1;
  float FShadowStrength = 0.4f;
  float FReflectionStrength = 0;
  int32_t FXAASteps = 1;
  // Resizes wait for the end of construction, which sizes the renderer once.
  bool FConstructed = false;
  // A renderer made while the form was read gets its targets and passes in Loaded.
  bool FResizeWhenLoaded = false;
  int64_t FRenderedFrames = 0;
  // Scenes begun by ticks and manual renders of a viewport without a form canvas (the frame
  // needs one, as a paint's).
  int FSceneBrackets = 0;
  // The phase a list walk draws: -1 every entry, 1 opaque, 0 translucent.
  int FWalkMode = -1;
};

void InitializeViewport();
void FinalizeViewport();

}  // namespace vantrel
