#include "lib/render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/composite_passes.h"
#include "lib/render/controller.h"
#include "lib/render/controller_passes_deferred_composite.h"
#include "lib/render/controller_passes_fxaa.h"
#include "lib/render/viewport.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

constexpr char SFailedToDestroyContext[] = "Failed to destroy renderer context, before creating a new one - ";
constexpr char SFailedToCreateCompositeTexture[] = "Failed to create renderer composite texture - ";
constexpr char SFailedToCreateContext[] = "Failed to create renderer context - ";
constexpr char SNoVoxelizePass[] = "renderer do not contain global illumination voxelize render-pass";
constexpr char SNoGlobalIllumPass[] = "renderer do not contain global illumination render-pass";
constexpr char SNoGlobalIllumBlurPass[] = "renderer do not contain global illumination blurring render-pass";
constexpr char SNoEmissiveBlurPass[] = "renderer do not contain emissive blur render-pass";
constexpr char SNoCompositePass[] = "renderer do not contain composite render-pass";
constexpr char SNoFXAAPass[] = "renderer do not contain fxaa render-pass";


// Runs AStep; an engine exception on the way is raised again with APrefix before its
// message, and so is a failed allocation (a target too large for the host's memory).
template <class F>
void Rewrapped(const char* APrefix, F AStep) {
  try {
    AStep();
  } catch (const Exception& E) {
    throw Exception(APrefix + E.Message());
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(APrefix + std::string(SOutOfMemory));
  }
}

// The viewport a renderer serves: its owner, or the viewport of its owner pass.
TVantrelViewport* ViewportOf(TComponent* AOwner) {
  if (auto* LViewport = dynamic_cast<TVantrelViewport*>(AOwner)) return LViewport;
  if (auto* LPass = dynamic_cast<TVantrelRenderPassController*>(AOwner)) return LPass->Viewport();
  return nullptr;
}

TVantrelTexture* NewTarget(TPixelFormatEx AComponents, TPixelFormatEx AFormat, TVantrelTextureDataType ADataType,
                           float AScale, const TPoint& ASize, bool AClampToEdge = false) {
  TVantrelTexture* T = TVantrelTexture::Create();
  T->SetStyle({TTextureStyle::RenderTarget});
  T->SetComponents(AComponents);
  T->SetFormat(AFormat);
  T->SetDataType(ADataType);
  if (AClampToEdge) {
    T->SetWrapS(TVantrelTextureWrap::ClampToEdge);
    T->SetWrapT(TVantrelTextureWrap::ClampToEdge);
  }
  T->SetTextureScale(AScale);
  T->SetSize(ASize.X, ASize.Y);
  return T;
}

// A pass of the chain that lives in a unit of its own, made by class name; null when that
// unit is not linked in.
TVantrelRenderPassController* NewChainPass(const char* AClassName, TComponent* AOwner, const std::string& AId) {
  TClass LClass = GetClass(AClassName);
  if (!LClass || !LClass->InheritsFrom(TVantrelRenderPassController::ClassInfo())) return nullptr;
  auto* LPass = static_cast<TVantrelRenderPassController*>(LClass->NewInstance());
  try {
    LPass->Construct(AOwner, AId);
    LPass->AfterConstruction();
  } catch (...) {
    delete LPass;
    throw;
  }
  return LPass;
}

}  // namespace

const TEnumTypeInfo* GetTypeInfo(const TRendererType*) {
  static const TEnumTypeInfo LInfo("TRendererType", {"ForwardRenderer", "LegacyRenderer"}, sizeof(TRendererType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TRendererFlag*) {
  static const TEnumTypeInfo LInfo(
      "TRendererFlag", {"IgnoreRenderTargets", "IgnoreCompositeCtrl", "IgnoreEmissiveBlur", "IgnoreGlobalIllum"},
      sizeof(TRendererFlag));
  return &LInfo;
}

// ---- TRenderer ---------------------------------------------------------------------------

TClass TRenderer::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TRenderer>("TRenderer", "Vantrel.Renderer", TObject::ClassInfo()).Build();
  return LInfo;
}

void TRenderer::Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                          TOnRendererCreateCompositeTexture ACompositeTextureEvent) {
  TObject::Construct();
  FId = AId;
  FFlags = AFlags;
  FOwner = AOwner;
  FOnCreateCompositeTexture = std::move(ACompositeTextureEvent);
  FSize = TPoint(64, 64);
  FScale = 1;
  FColor = TAlphaColorF(0, 0, 0, 0);
  FMultisample = TMultisample::TwoSamples;
  FRenderTargets = {TRenderTarget::Color_0};
  if (auto* LViewport = dynamic_cast<TVantrelViewport*>(AOwner)) {
    FSize = TPoint(RoundInt(LViewport->Width()), RoundInt(LViewport->Height()));
    FScale = LViewport->ViewportScale();
    CreateContext();
  } else if (auto* LPass = dynamic_cast<TVantrelRenderPassController*>(AOwner)) {
    FSize = LPass->ViewportSize();
    FScale = LPass->ViewportScale();
    CreateContext();
  }
}

void TRenderer::BeforeDestruction() {
  // Controllers the renderer made go with it, unless their owner is going anyway (it
  // frees them itself).
  FreeRenderTargets(FOwner && FOwner->IsDestroying());
  FreeContext();
  TObject::BeforeDestruction();
}

TRenderer::~TRenderer() = default;

void TRenderer::FreeContext() {
  FreeAndNil(FSharedContext);
  FreeAndNil(FCompositeTexture);
}

TVantrelContext* TRenderer::EngineContext() const { return dynamic_cast<TVantrelContext*>(FSharedContext); }

TVantrelTextureBitmap* TRenderer::CompositeTexture() const {
  const_cast<TRenderer*>(this)->CompositeTextureAsked(true);
  return FCompositeTexture;
}

TTexture* TRenderer::CompositeGPUTexture() const {
  const_cast<TRenderer*>(this)->CompositeTextureAsked(true);
  return CompositeTarget();
}

TTexture* TRenderer::CompositeOutput() const {
  const_cast<TRenderer*>(this)->CompositeTextureAsked(false);
  return CompositeTarget();
}

TTexture* TRenderer::CompositeTarget() const {
  if (!FCompositeTexture) return nullptr;
  if (TTexture* LTexture = FCompositeTexture->ExistingTexture()) return LTexture;
  return FCompositeTexture->Texture();
}

TFrameBufferObject* TRenderer::DefaultFrameBuf() const {
  TVantrelContext* LContext = EngineContext();
  return LContext ? LContext->DefaultFrameBuf() : nullptr;
}

TFrameBufferObject* TRenderer::TranslucentBuf() const {
  TVantrelContext* LContext = EngineContext();
  return LContext ? LContext->TranslucentBuf() : nullptr;
}

void TRenderer::SetSize(const TPoint& AValue) {
  if (AValue != FSize) DoResize(AValue, FScale);
}

void TRenderer::SetScale(float AValue) {
  if (AValue != FScale)
    DoResize(FSize, AValue);
  else
    FScale = AValue;
}

void TRenderer::DoResize(const TPoint& ASize, float AScale) {
  if (FSharedContext && FSharedContext->Width() == ASize.X && FSharedContext->Height() == ASize.Y && FScale == AScale)
    return;
  FSize = ASize;
  FScale = AScale;
  CreateContext();
  CreateRenderTargets();
}

void TRenderer::CreateContext() {
  Rewrapped(SFailedToDestroyContext, [this] {
    FreeRenderTargets(false);
    FreeContext();
  });
  // A target below one pixel cannot be made; the renderer waits for a usable size.
  if (FSize.X < 1 || FSize.Y < 1) return;
  TTexture* LTexture = nullptr;
  Rewrapped(SFailedToCreateCompositeTexture, [&] { LTexture = CreateCompositeTexture(); });
  Rewrapped(SFailedToCreateContext, [&] {
    using TUse = TVantrelRenderPassController::TDepthStencilUse;
    auto* LPass = dynamic_cast<TVantrelRenderPassController*>(FOwner);
    const TUse LUse = LPass ? LPass->DepthStencilUse() : TUse::DepthAndStencil;
    FSharedContext = TContextManager::CreateFromTexture(LTexture, FMultisample, LUse != TUse::None);
    if (LUse == TUse::StencilOnly)
      if (TFrameBufferObject* F = EngineContext() ? EngineContext()->DefaultFrameBuf() : nullptr) F->KeepStencilOnly();
  });
  ++FContextCreations;
  // A pass's registered pass object draws on this context: it follows it.
  if (auto* LPass = dynamic_cast<TVantrelRenderPassController*>(FOwner))
    if (LPass->Renderer() == this) LPass->RendererContextChanged();
}

TTexture* TRenderer::CreateCompositeTexture() {
  FreeAndNil(FCompositeTexture);
  if (FOnCreateCompositeTexture) FOnCreateCompositeTexture(this, FSize, FScale, FCompositeTexture);
  if (!FCompositeTexture) {
    FCompositeTexture = TVantrelTextureBitmap::Create();
    FCompositeTexture->BeginSetup();
    FCompositeTexture->SetStyle({TTextureStyle::RenderTarget});
    FCompositeTexture->SetComponents(TPixelFormatEx::RGBA8);
    FCompositeTexture->SetFormat(TPixelFormatEx::BGRA);
    FCompositeTexture->SetDataType(TVantrelTextureDataType::dtUnsignedByte);
    FCompositeTexture->SetSize(FSize.X, FSize.Y);
    FCompositeTexture->SetBitmapScale(FScale);
    FCompositeTexture->EndSetup();
    if (TTexture* LTexture = FCompositeTexture->Texture()) LTexture->SetTextureScale(FScale);
  }
  return FCompositeTexture->Texture();
}

void TRenderer::CreateRenderTargets() { FreeRenderTargets(false); }

void TRenderer::FreeRenderTargets(bool ADestroying) { (void)ADestroying; }

void TRenderer::Apply() {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return;
  ApplyRenderTargets();
  LContext->LinkDepthBufferToTranslucentBuffer();
}

void TRenderer::Reset() {
  if (!EngineContext()) return;
  if (TFrameBufferObject* F = DefaultFrameBuf()) F->Reset();
  if (TFrameBufferObject* F = TranslucentBuf()) F->Reset();
}

void TRenderer::BeginMainRenderPass(const TMatrix3D& ACameraMatrix, float AAngleOfView) {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return;
  LContext->BeginSceneRendering();
  LContext->SetContextState(csScissorOff);
  LContext->SetCameraMatrix(ACameraMatrix);
  LContext->SetCameraAngleOfView(AAngleOfView);
}

void TRenderer::EndMainRenderPass() {
  if (TVantrelContext* LContext = EngineContext()) LContext->EndSceneRendering();
}

bool TRenderer::BeginOpaqueRendering() { return BeginOpaquePhase(nullptr); }

bool TRenderer::BeginOpaquePhase(TTexture* AColor0AfterClear) {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return false;
  LContext->SetContextStates({csZTestOn, csZWriteOn, csFrontFace});
  LContext->BindDefaultBuffer();
  const bool LResult = LContext->BeginSceneRendering();
  LContext->DisableBlendingBuffers();
  if (TFrameBufferObject* F = LContext->DefaultFrameBuf()) {
    // Position, normals and emissive start empty whatever the background colour: they are
    // cleared once, to zero, and the other targets to the background. The draw targets are
    // set first, so that each clear names its draw slot: a clear that changed the draw
    // targets would end the driver's batch of work and start another.
    const TRenderTargets LDrawn = OpaqueTargets();
    TRenderTargets LData{TRenderTarget::Color_2, TRenderTarget::Color_3, TRenderTarget::Color_4};
    LData = LData * LDrawn;
    TRenderTargets LTargets = LDrawn - LData;
    LTargets.Include(TRenderTarget::Depth);
    PrepareDrawTargets(*F, LDrawn);
    F->Clear(LTargets, FColor, 1.0f, 0, false);
    if (!LData.IsEmpty()) F->Clear(LData, TAlphaColorF(0, 0, 0, 0), 1.0f, 0, false);
    if (AColor0AfterClear) {
      LContext->AttachTextureToDefaultBuffer(AColor0AfterClear, TRenderTarget::Color_0);
      PrepareDrawTargets(*F, LDrawn);
    }
    if (LDrawn.Contains(TRenderTarget::Color_1)) FTranslucentTargetsClear = false;
  }
  return LResult;
}

void TRenderer::PrepareDrawTargets(TFrameBufferObject& AFrameBuffer, TRenderTargets ATargets) const {
  if (ATargets == FRenderTargets)
    AFrameBuffer.Prepare(ATargets);
  else
    AFrameBuffer.PrepareInPlace(ATargets);
}

void TRenderer::EndOpaqueRendering() {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return;
  LContext->UnbindDefaultBuffer();
  LContext->EndSceneRendering();
}

bool TRenderer::BeginTranslucentRendering() {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return false;
  LContext->SetTranslucentRendering(true);
  LContext->SetContextState(csZTestOn);
  TFrameBufferObject* F = LContext->TranslucentBuf();
  if (F) {
    F->Bind(LContext);
    PrepareDrawTargets(*F, TranslucentTargets());
    if (!FTranslucentTargetsClear)
      F->Clear({TRenderTarget::Color_0, TRenderTarget::Color_1}, TAlphaColorF(0, 0, 0, 0), 1.0f, 0, false);
  }
  FTranslucentTargetsClear = F != nullptr;
  FTranslucentDrawsAtBegin = GlobalDrawCalls.load(std::memory_order_relaxed);
  FTranslucentTargetsEmpty = false;
  const bool LResult = LContext->BeginSceneRendering();
  LContext->SetMemoryBarrierBit(TMemoryBarrierFlag::FrameBufferBarrierBit);
  LContext->EnableBlendingBuffers();
  const TBlendSetting LAdditive = TBlendSetting::Create(true, befAdd, bfOne, bfOne, bfOne, bfOne);
  LContext->SetBlendingByIndex(0, LAdditive);
  LContext->SetBlendingByIndex(1, TBlendSetting::Create(true, befAdd, bfOne, bfOneMinusSrcColor, bfOne, bfOneMinusSrcAlpha));
  for (uint32_t I = 2; I <= 4; ++I) LContext->SetBlendingByIndex(I, LAdditive);
  return LResult;
}

void TRenderer::EndTranslucentRendering() {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return;
  FTranslucentTargetsEmpty = GlobalDrawCalls.load(std::memory_order_relaxed) == FTranslucentDrawsAtBegin;
  FTranslucentTargetsClear = FTranslucentTargetsClear && FTranslucentTargetsEmpty;
  LContext->EndSceneRendering();
  if (TFrameBufferObject* F = LContext->TranslucentBuf()) F->Unbind(LContext);
  LContext->SetTranslucentRendering(false);
  LContext->FetchMemoryBarrierBit();
  LContext->SetContextState(csAlphaBlendOff);
}

// ---- TLegacyRenderer ---------------------------------------------------------------------

TClass TLegacyRenderer::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TLegacyRenderer>("TLegacyRenderer", "Vantrel.Renderer", TRenderer::ClassInfo()).Build();
  return LInfo;
}

void TLegacyRenderer::Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                                TOnRendererCreateCompositeTexture ACompositeTextureEvent) {
  TRenderer::Construct(AId, AOwner, AFlags, std::move(ACompositeTextureEvent));
  FRenderTargets = {TRenderTarget::Color_0};
}

bool TLegacyRenderer::BeginOpaqueRendering() { return BeginOpaquePhase(CompositeTarget()); }

bool TLegacyRenderer::BeginTranslucentRendering() {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return false;
  LContext->SetTranslucentRendering(true);
  LContext->SetContextStates({csZTestOn, csZWriteOn, csFrontFace});
  LContext->BindDefaultBuffer();
  const bool LResult = LContext->BeginSceneRendering();
  LContext->EnableBlendingBuffers();
  LContext->SetBlendingByIndex(0, TBlendSetting::Create(true, befAdd, bfOne, bfOneMinusSrcColor, bfOne, bfOneMinusSrcAlpha));
  if (TFrameBufferObject* F = LContext->DefaultFrameBuf()) F->Prepare(FRenderTargets);
  return LResult;
}

void TLegacyRenderer::EndTranslucentRendering() {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return;
  LContext->UnbindDefaultBuffer();
  LContext->EndSceneRendering();
  LContext->SetTranslucentRendering(false);
}

// ---- TCompositeRenderer ------------------------------------------------------------------

TClass TCompositeRenderer::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCompositeRenderer>("TCompositeRenderer", "Vantrel.Renderer", TRenderer::ClassInfo()).Build();
  return LInfo;
}

void TCompositeRenderer::Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                                   TOnRendererCreateCompositeTexture ACompositeTextureEvent) {
  TRenderer::Construct(AId, AOwner, AFlags, std::move(ACompositeTextureEvent));
  FTranslucentDistance = 10;
  FSaturation = TPoint3D();
  FEmissiveBlur = 0;
  FGlobalIllumDetail = 0;
  FGlobalIllumSoftness = 1;
  FShadowStrength = 0.4f;
  FReflectionStrength = 0;
  FXAASteps = 1;
  FRenderTargets = {TRenderTarget::Color_0, TRenderTarget::Color_1, TRenderTarget::Color_2, TRenderTarget::Color_3,
                    TRenderTarget::Color_4};
}

void TCompositeRenderer::CreateContext() {
  // A new composite texture: whoever held the old one asks again.
  FCompositeAsked = false;
  FCompositeLeftOut = false;
  TRenderer::CreateContext();
  if (TVantrelContext* LContext = EngineContext()) LContext->SetTranslucentDistance(FTranslucentDistance);
}

std::string TCompositeRenderer::InternalPassId(const char* ASuffix) const {
  return FId + ASuffix + std::to_string(reinterpret_cast<uintptr_t>(this));
}

void TCompositeRenderer::LinkInternalPass(TVantrelRenderPassController* APass) const {
  TVantrelViewport* LViewport = ViewportOf(FOwner);
  if (LViewport)
    APass->SetViewportSizeAndScaleWithoutResize(
        LViewport, TPoint(RoundInt(LViewport->Width()), RoundInt(LViewport->Height())), LViewport->ViewportScale());
  else
    APass->SetViewportSizeAndScaleWithoutResize(nullptr, FSize, FScale);
}

template <class T>
void TCompositeRenderer::FreeCtrl(T*& ACtrl, TRenderPass*& APass, bool ADestroying) {
  FreeAndNil(APass);
  T* LCtrl = ACtrl;
  ACtrl = nullptr;
  if (ADestroying || !LCtrl) return;
  TVantrelViewport* LViewport = ViewportOf(FOwner);
  if (LViewport && !LViewport->IsDestroying()) LViewport->RemoveRenderPass(LCtrl);
  LCtrl->Free();
}

void TCompositeRenderer::CreateDeferredCompositeCtrl() {
  FreeDeferredCompositeCtrl(false);
  if (FFlags.Contains(TRendererFlag::IgnoreCompositeCtrl)) return;
  FDeferredCompositeCtrl = New<TVantrelRenderPassDeferredComposite>(FOwner, InternalPassId("_DeferredComposite_"));
  FDeferredCompositeCtrl->SetRenderer(this);
  FDeferredCompositeCtrl->SetSaturation(FSaturation);
  FDeferredCompositeCtrl->SetEmissiveBlur(FEmissiveBlur);
  LinkInternalPass(FDeferredCompositeCtrl);
}

void TCompositeRenderer::CreateEmissiveBlurCtrl() {
  FreeEmissiveBlurCtrl(false);
  if (FFlags.Contains(TRendererFlag::IgnoreEmissiveBlur)) return;
  FEmissiveBlurCtrl = NewChainPass(EmissiveBlurPassClassName, FOwner, InternalPassId("_EmissiveBlur_"));
  if (auto* LBlur = dynamic_cast<IVantrelEmissiveBlurPass*>(FEmissiveBlurCtrl))
    LBlur->SetBlurAmount(float(FEmissiveBlur));
  if (FEmissiveBlurCtrl) LinkInternalPass(FEmissiveBlurCtrl);
}

void TCompositeRenderer::CreateGlobalIllumCtrls() {
  FreeGlobalIllumCtrls(false);
  if (FFlags.Contains(TRendererFlag::IgnoreGlobalIllum)) return;
  FVoxelizeCtrl = NewChainPass(VoxelizePassClassName, FOwner, InternalPassId("_Voxelize_"));
  FGlobalIllumCtrl = NewChainPass(GlobalIllumPassClassName, FOwner, InternalPassId("_GlobalIllum_"));
  FGlobalIllumBlurCtrl = NewChainPass(GlobalIllumBlurPassClassName, FOwner, InternalPassId("_GlobalIllumBlur_"));
  if (FVoxelizeCtrl) {
    if (TVantrelViewport* LViewport = ViewportOf(FOwner)) FVoxelizeCtrl->SetViewport(LViewport);
  }
  if (FGlobalIllumCtrl) {
    LinkInternalPass(FGlobalIllumCtrl);
    if (auto* LGI = dynamic_cast<IVantrelGlobalIllumPass*>(FGlobalIllumCtrl)) LGI->SetVoxelGeometry(FVoxelizeCtrl);
  }
  if (FGlobalIllumBlurCtrl) {
    LinkInternalPass(FGlobalIllumBlurCtrl);
    if (auto* LBlur = dynamic_cast<IVantrelGlobalIllumBlurPass*>(FGlobalIllumBlurCtrl))
      LBlur->SetGlobalIllumPass(FGlobalIllumCtrl);
  }
  ApplyGlobalIllumSettings();
}

void TCompositeRenderer::ApplyGlobalIllumSettings() {
  if (FVoxelizeCtrl) {
    if (FGlobalIllumDetail <= 0) {
      FVoxelizeCtrl->SetEnabled(false);
    } else {
      if (auto* LVoxelize = dynamic_cast<IVantrelVoxelizePass*>(FVoxelizeCtrl))
        LVoxelize->SetVoxelSize(LVoxelize->GetVoxelSizeFromDetail(FSharedContext, FGlobalIllumDetail));
      FVoxelizeCtrl->SetEnabled(true);
    }
  }
  if (FGlobalIllumCtrl) {
    FGlobalIllumCtrl->SetEnabled(FGlobalIllumDetail > 0);
    if (auto* LGI = dynamic_cast<IVantrelGlobalIllumPass*>(FGlobalIllumCtrl)) {
      LGI->SetShadowStrength(FShadowStrength);
      LGI->SetReflectionStrength(FReflectionStrength);
    }
  }
  if (FGlobalIllumBlurCtrl) {
    FGlobalIllumBlurCtrl->SetEnabled(FGlobalIllumDetail > 0);
    if (auto* LBlur = dynamic_cast<IVantrelGlobalIllumBlurPass*>(FGlobalIllumBlurCtrl))
      LBlur->SetBlurAmount(FGlobalIllumSoftness);
  }
}

void TCompositeRenderer::MakeGlobalIllumCtrls() {
  if (FChainMade && !FVoxelizeCtrl && !FGlobalIllumCtrl && !FGlobalIllumBlurCtrl) CreateGlobalIllumCtrls();
}

TVantrelRenderPassController* TCompositeRenderer::EmissiveBlurCtrl() const {
  if (FChainMade && !FEmissiveBlurCtrl) const_cast<TCompositeRenderer*>(this)->CreateEmissiveBlurCtrl();
  return FEmissiveBlurCtrl;
}

TVantrelRenderPassController* TCompositeRenderer::GlobalIllumCtrl() const {
  const_cast<TCompositeRenderer*>(this)->MakeGlobalIllumCtrls();
  return FGlobalIllumCtrl;
}

TVantrelRenderPassController* TCompositeRenderer::GlobalIllumBlurCtrl() const {
  const_cast<TCompositeRenderer*>(this)->MakeGlobalIllumCtrls();
  return FGlobalIllumBlurCtrl;
}

TVantrelRenderPassController* TCompositeRenderer::VoxelizeCtrl() const {
  const_cast<TCompositeRenderer*>(this)->MakeGlobalIllumCtrls();
  return FVoxelizeCtrl;
}

void TCompositeRenderer::CreateFXAACtrl() {
  FreeFXAACtrl(false);
  if (!FDeferredCompositeCtrl) return;
  FFXAACtrl = New<TVantrelRenderPassFXAA>(FOwner, InternalPassId("_FXAA_"));
  FFXAACtrl->SetIterations(FXAASteps);
  FFXAACtrl->SetInputPass(FDeferredCompositeCtrl);
  LinkInternalPass(FFXAACtrl);
}

void TCompositeRenderer::FreeDeferredCompositeCtrl(bool ADestroying) {
  FreeCtrl(FDeferredCompositeCtrl, FDeferredCompositePass, ADestroying);
}

void TCompositeRenderer::FreeEmissiveBlurCtrl(bool ADestroying) {
  FreeCtrl(FEmissiveBlurCtrl, FEmissiveBlurPass, ADestroying);
}

void TCompositeRenderer::FreeGlobalIllumCtrls(bool ADestroying) {
  // The passes that read another go first.
  FreeCtrl(FGlobalIllumBlurCtrl, FGlobalIllumBlurPass, ADestroying);
  FreeCtrl(FGlobalIllumCtrl, FGlobalIllumPass, ADestroying);
  FreeCtrl(FVoxelizeCtrl, FVoxelizePass, ADestroying);
}

void TCompositeRenderer::FreeFXAACtrl(bool ADestroying) { FreeCtrl(FFXAACtrl, FFXAAPass, ADestroying); }

void TCompositeRenderer::CreateRenderTargets() {
  TRenderer::CreateRenderTargets();
  CreateDeferredCompositeCtrl();
  // The emissive blur and the global illumination chain come when their setting or a caller
  // first asks for them (see the setters and the accessors): each pass of theirs has a
  // renderer with targets of the frame's size, which a frame that never runs the pass would
  // only hold.
  if (FEmissiveBlur > 0) CreateEmissiveBlurCtrl();
  if (FGlobalIllumDetail > 0) CreateGlobalIllumCtrls();
  CreateFXAACtrl();
  FChainMade = true;
  if (FFlags.Contains(TRendererFlag::IgnoreRenderTargets)) return;
  using F = TPixelFormatEx;
  using D = TVantrelTextureDataType;
  FAlbedoTexture = NewTarget(F::RGBA8, F::BGRA, D::dtUnsignedByte, FScale, FSize);
  CreateDataTargets();
}

// Translucent albedo and alpha are frame-sized too (9 MB at 1280x720) and only the translucent
// phase fills them: a viewport's renderer makes them right before the first translucent draw
// (see BeginTranslucentRendering) or when they are asked for, any other as soon as it has an
// albedo target.
void TCompositeRenderer::CreateTranslucentTargets() {
  if (!FAlbedoTexture || (FTranslucentAlbedoTexture && FAlphaTexture)) return;
  using F = TPixelFormatEx;
  using D = TVantrelTextureDataType;
  if (!FAlphaTexture) FAlphaTexture = NewTarget(F::R16F, F::Alpha, D::dtHalfFloat, FScale, FSize);
  if (!FTranslucentAlbedoTexture)
    FTranslucentAlbedoTexture = NewTarget(F::RGBA16F, F::BGRA, D::dtHalfFloat, FScale, FSize);
  // New targets hold nothing yet, not even the last clear.
  FTranslucentTargetsClear = false;
  if (FSharedContext) ApplyRenderTargets();
}

TVantrelTexture* TCompositeRenderer::TranslucentAlbedoTexture() const {
  return AskedTarget(TRenderTarget::Color_0, FTranslucentAlbedoTexture);
}

TVantrelTexture* TCompositeRenderer::AlphaTexture() const { return AskedTarget(TRenderTarget::Color_1, FAlphaTexture); }

TVantrelTexture* TCompositeRenderer::PositionTexture() const {
  return AskedTarget(TRenderTarget::Color_2, FPositionTexture);
}

TVantrelTexture* TCompositeRenderer::NormalsTexture() const {
  return AskedTarget(TRenderTarget::Color_3, FNormalsTexture);
}

TVantrelTexture* TCompositeRenderer::EmissiveTexture() const {
  return AskedTarget(TRenderTarget::Color_4, FEmissiveTexture);
}

// The translucent targets (colour 0 and 1 of the translucent buffer) are drawn by every
// translucent phase once they are there; the others from the next opaque phase on. What is
// made here holds zeros until then, as an empty frame's targets do.
TVantrelTexture* TCompositeRenderer::AskedTarget(TRenderTarget ATarget, TVantrelTexture* const& ATexture) const {
  if (!FAlbedoTexture) return ATexture;
  auto* LSelf = const_cast<TCompositeRenderer*>(this);
  const bool LTranslucent = ATarget == TRenderTarget::Color_0 || ATarget == TRenderTarget::Color_1;
  if (!LTranslucent) LSelf->FTargetsAsked.Include(ATarget);
  if (ATexture) return ATexture;
  const auto LTargets = [this] {
    return std::array{FTranslucentAlbedoTexture, FAlphaTexture, FPositionTexture, FNormalsTexture, FEmissiveTexture};
  };
  const auto LBefore = LTargets();
  if (LTranslucent)
    LSelf->CreateTranslucentTargets();
  else
    LSelf->CreateDataTargets();
  const auto LAfter = LTargets();
  for (size_t I = 0; I < LAfter.size(); ++I)
    if (!LBefore[I] && LAfter[I]) LAfter[I]->Clear();
  return ATexture;
}

// Position, normals and emissive are frame-sized and only global illumination, the emissive
// blur, a user's render pass or a caller of their accessors reads them: each is made the
// first frame that draws it (or when asked for), and kept until the next resize (a pass made
// since may hold it).
void TCompositeRenderer::CreateDataTargets() {
  if (!FAlbedoTexture) return;
  if (!OnlyChainReadsTargets()) CreateTranslucentTargets();
  const TRenderTargets LTargets = TranslucentTargets();
  using F = TPixelFormatEx;
  using D = TVantrelTextureDataType;
  bool LMade = false;
  auto Make = [&](TRenderTarget ATarget, TVantrelTexture*& ATexture, auto ANew) {
    if (ATexture || !LTargets.Contains(ATarget)) return;
    ATexture = ANew();
    LMade = true;
  };
  Make(TRenderTarget::Color_2, FPositionTexture,
       [&] { return NewTarget(F::RGBA16F, F::BGRA, D::dtHalfFloat, FScale, FSize, true); });
  Make(TRenderTarget::Color_3, FNormalsTexture,
       [&] { return NewTarget(F::RGB16F, F::BGR, D::dtHalfFloat, FScale, FSize); });
  Make(TRenderTarget::Color_4, FEmissiveTexture,
       [&] { return NewTarget(F::RGB8, F::BGR, D::dtUnsignedByte, 0.25f, FSize); });
  if (LMade && FSharedContext) ApplyRenderTargets();
}

void TCompositeRenderer::FreeRenderTargets(bool ADestroying) {
  FChainMade = false;
  FTranslucentTargetsClear = false;
  FTargetsAsked = {};
  FCompositeLeftOut = false;
  FreeDeferredCompositeCtrl(ADestroying);
  FreeEmissiveBlurCtrl(ADestroying);
  FreeGlobalIllumCtrls(ADestroying);
  FreeFXAACtrl(ADestroying);
  // The frame buffers must not keep textures that go.
  if (TVantrelContext* LContext = EngineContext()) {
    for (TFrameBufferObject* F : {LContext->DefaultFrameBuf(), LContext->TranslucentBuf()})
      if (F)
        for (TTexture* T : {static_cast<TTexture*>(FAlbedoTexture), static_cast<TTexture*>(FTranslucentAlbedoTexture),
                            static_cast<TTexture*>(FAlphaTexture), static_cast<TTexture*>(FPositionTexture),
                            static_cast<TTexture*>(FNormalsTexture), static_cast<TTexture*>(FEmissiveTexture)})
          if (T && F->IsValid()) F->DetachTexture(T);
  }
  FreeAndNil(FAlbedoTexture);
  FreeAndNil(FTranslucentAlbedoTexture);
  FreeAndNil(FAlphaTexture);
  FreeAndNil(FPositionTexture);
  FreeAndNil(FNormalsTexture);
  FreeAndNil(FEmissiveTexture);
}

bool TCompositeRenderer::BeginOpaqueRendering() {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return false;
  CreateDataTargets();
  // The albedo target is drawn again: a composite the last frame left out cannot be made now.
  FCompositeLeftOut = false;
  LContext->AttachTextureToDefaultBuffer(FAlbedoTexture, TRenderTarget::Color_0);
  return BeginOpaquePhase(nullptr);
}

bool TCompositeRenderer::BeginTranslucentRendering() {
  TVantrelContext* LContext = EngineContext();
  if (LContext && FAlbedoTexture && !FTranslucentAlbedoTexture)
    LContext->SetBeforeNextDraw([this, LContext] {
      CreateTranslucentTargets();
      // The phase has begun on the buffer without them: its draw targets and its clear
      // are given to the new targets before the draw that asked for them.
      if (TFrameBufferObject* F = LContext->TranslucentBuf()) {
        PrepareDrawTargets(*F, TranslucentTargets());
        F->Clear({TRenderTarget::Color_0, TRenderTarget::Color_1}, TAlphaColorF(0, 0, 0, 0), 1.0f, 0, false);
      }
    });
  return TRenderer::BeginTranslucentRendering();
}

void TCompositeRenderer::EndTranslucentRendering() {
  if (TVantrelContext* LContext = EngineContext()) LContext->SetBeforeNextDraw(nullptr);
  TRenderer::EndTranslucentRendering();
}

bool TCompositeRenderer::OnlyChainReadsTargets() const {
  auto* LViewport = dynamic_cast<TVantrelViewport*>(FOwner);
  if (!LViewport) return false;
  for (TComponent* LPass : LViewport->RenderPasses()) {
    auto* P = dynamic_cast<TVantrelRenderPassController*>(LPass);
    if (!P || !P->IsInternalRenderPass()) return false;
  }
  return true;
}

TRenderTargets TCompositeRenderer::TranslucentTargets() const {
  if (!OnlyChainReadsTargets()) return FRenderTargets;
  TRenderTargets LTargets = FRenderTargets;
  if (FFlags.Contains(TRendererFlag::IgnoreGlobalIllum) || FGlobalIllumDetail <= 0)
    LTargets.Exclude(TRenderTarget::Color_2).Exclude(TRenderTarget::Color_3);
  if (FEmissiveBlur <= 0) LTargets.Exclude(TRenderTarget::Color_4);
  return LTargets + FRenderTargets * FTargetsAsked;
}

TRenderTargets TCompositeRenderer::OpaqueTargets() const {
  if (!OnlyChainReadsTargets()) return FRenderTargets;
  return TranslucentTargets().Exclude(TRenderTarget::Color_1);
}

TRenderPass* TCompositeRenderer::PassOf(TVantrelRenderPassController* ACtrl, TRenderPass*& APass,
                                        const char* AMissing, bool* AMade) {
  if (AMade) *AMade = false;
  if (!ACtrl) {
    // A step whose pass is missing is left out of the frame; said once, not every frame.
    if (FMissingPassesLogged.insert(AMissing).second) Log.d("<ERROR> %s", std::string(AMissing));
    return nullptr;
  }
  // A pass object draws on its controller's renderer context. A controller that made its
  // renderer again since (a new voxel size, a resize of the passes) gets a new pass object
  // on the new context: the old one has none left to begin its scene on.
  TRenderer* LRenderer = ACtrl->Renderer();
  if (APass && (!LRenderer || APass->Context() != LRenderer->SharedContext())) FreeAndNil(APass);
  if (!APass) {
    APass = ACtrl->CreateRenderPassInstance();
    if (AMade) *AMade = APass != nullptr;
  }
  return APass;
}

void TCompositeRenderer::RenderGlobalIllumination(TRenderContext* ARenderContext) {
  if (FFlags.Contains(TRendererFlag::IgnoreGlobalIllum) || FGlobalIllumDetail <= 0) return;
  TVantrelContext* LContext = EngineContext();
  bool LNewGI = false;
  TRenderPass* LVoxelize = PassOf(FVoxelizeCtrl, FVoxelizePass, SNoVoxelizePass);
  TRenderPass* LGI = PassOf(FGlobalIllumCtrl, FGlobalIllumPass, SNoGlobalIllumPass, &LNewGI);
  if (!LVoxelize || !LGI) return;
  LContext->ExecuteRenderPass(LVoxelize, ARenderContext);
  if (LNewGI)
    if (auto* P = dynamic_cast<IVantrelGlobalIllumPass*>(FGlobalIllumCtrl)) {
      P->SetPosition(FPositionTexture);
      P->SetNormals(FNormalsTexture);
      P->SetVoxelGeometry(FVoxelizeCtrl);
    }
  LContext->ExecuteRenderPass(LGI, ARenderContext);
  bool LNewBlur = false;
  TRenderPass* LBlur = PassOf(FGlobalIllumBlurCtrl, FGlobalIllumBlurPass, SNoGlobalIllumBlurPass, &LNewBlur);
  if (!LBlur) return;
  if (LNewBlur)
    if (auto* P = dynamic_cast<IVantrelGlobalIllumBlurPass*>(FGlobalIllumBlurCtrl)) P->SetGlobalIllumPass(FGlobalIllumCtrl);
  if (FGlobalIllumSoftness > 0) LContext->ExecuteRenderPass(LBlur, ARenderContext);
}

TTexture* TCompositeRenderer::RenderEmissiveBlur(TRenderContext* ARenderContext) {
  if (FFlags.Contains(TRendererFlag::IgnoreEmissiveBlur) || FEmissiveBlur <= 0) return FEmissiveTexture;
  bool LNew = false;
  TRenderPass* LPass = PassOf(FEmissiveBlurCtrl, FEmissiveBlurPass, SNoEmissiveBlurPass, &LNew);
  if (!LPass) return FEmissiveTexture;
  auto* LBlur = dynamic_cast<IVantrelEmissiveBlurPass*>(FEmissiveBlurCtrl);
  if (LNew && LBlur) {
    LBlur->SetBlurAmount(float(FEmissiveBlur));
    LBlur->SetEmissiveTexture(FEmissiveTexture);
  }
  EngineContext()->ExecuteRenderPass(LPass, ARenderContext);
  return LBlur ? LBlur->GetFinalOutputTexture() : FEmissiveBlurCtrl->GetOutputTexture();
}

void TCompositeRenderer::RenderFXAA(TRenderContext* ARenderContext) {
  if (FXAASteps <= 0) return;
  bool LNew = false;
  TRenderPass* LPass = PassOf(FFXAACtrl, FFXAAPass, SNoFXAAPass, &LNew);
  if (!LPass) return;
  // The composite's picture, or the albedo target standing in for it when the composite
  // was left out as a copy (see Composite).
  TTexture* LComposite = FDeferredCompositeCtrl->GetOutputTexture();
  TTexture* LInput = FFXAAReadsAlbedo ? FAlbedoTexture : LComposite;
  if (LNew) FFXAACtrl->SetIterations(FXAASteps);
  if (LNew || LInput != FFXAAInput) {
    FFXAACtrl->SetCompositeInputTexture(LInput);
    FFXAAInput = LInput;
  }
  if (TFXAAMaterial* M = FFXAACtrl->FXAAMaterial()) M->SetInputCopiedTo(FFXAAReadsAlbedo ? LComposite : nullptr);
  EngineContext()->ExecuteRenderPass(LPass, ARenderContext);
}

bool TCompositeRenderer::CompositeIsACopy() const {
  TDeferredCompositeMaterial* M = FDeferredCompositeCtrl ? FDeferredCompositeCtrl->CompositeMaterial() : nullptr;
  return M && FTranslucentTargetsEmpty && FEmissiveBlur <= 0 && FGlobalIllumDetail <= 0 && !(M->Saturation().X > 0.001f);
}

void TCompositeRenderer::Composite(TRenderContext* ARenderContext) {
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return;
  // Without the composite pass the frame shows its opaque picture.
  if (!FDeferredCompositeCtrl) {
    PassOf(nullptr, FDeferredCompositePass, SNoCompositePass);
    return;
  }
  TMemoryBarrierFlags LAll;
  for (int I = 0; I <= static_cast<int>(TMemoryBarrierFlag::ShaderStorageBarrierBit); ++I)
    LAll.Include(static_cast<TMemoryBarrierFlag>(I));
  LContext->SetMemoryBarrierBits(LAll);
  // A user's pass added during this frame's drawing: its targets are drawn from the next
  // frame; the chain's passes are given their inputs now.
  CreateDataTargets();
  RenderGlobalIllumination(ARenderContext);
  TTexture* LEmissive = RenderEmissiveBlur(ARenderContext);
  // With nothing to merge (no translucent drawing, no emissive or global illumination
  // input, no opaque saturation) the composite would only copy the albedo target, with
  // alpha 1, into the composite texture. When FXAA follows and nothing but the chain reads
  // that texture (no pass of the user's, no caller that asked for it), FXAA filters the
  // albedo target as that copy instead: the same picture without a full-screen pass. A
  // caller who asks for the texture later gets the copy then (CompositeTextureAsked).
  FFXAAReadsAlbedo = !FCompositeAsked && FXAASteps > 0 && FFXAACtrl && CompositeIsACopy() && OnlyChainReadsTargets() &&
                     TFXAAMaterial::CanFilterAsCopy(FAlbedoTexture, FDeferredCompositeCtrl->GetOutputTexture());
  if (FFXAAReadsAlbedo) {
    // A pass that draws becomes the renderer's attached one, whose picture the viewport
    // shows. When FXAA sat the frame out (switched off by hand, no target yet), the
    // composite's picture is the frame after all.
    RenderFXAA(ARenderContext);
    if (AttachedRenderer()) {
      FTranslucentTargetsEmpty = false;
      FCompositeLeftOut = true;
      return;
    }
    FFXAAReadsAlbedo = false;
  }
  if (!RunComposite(ARenderContext, LEmissive, FEmissiveBlur,
                    FGlobalIllumDetail <= 0       ? nullptr
                    : FGlobalIllumSoftness > 0 ? FGlobalIllumBlurCtrl
                                               : FGlobalIllumCtrl))
    return;
  RenderFXAA(ARenderContext);
}

bool TCompositeRenderer::RunComposite(TRenderContext* ARenderContext, TTexture* AEmissive, int32_t AEmissiveBlur,
                                      TVantrelRenderPassController* AGlobalIllum) {
  TRenderPass* LComposite = PassOf(FDeferredCompositeCtrl, FDeferredCompositePass, SNoCompositePass);
  if (!LComposite) return false;
  TVantrelContext* LContext = EngineContext();
  LContext->AttachTextureToDefaultBuffer(CompositeTarget(), TRenderTarget::Color_0);
  TVantrelRenderPassDeferredComposite* C = FDeferredCompositeCtrl;
  C->SetAlbedo(FAlbedoTexture);
  C->SetTranslucentAlbedo(FTranslucentAlbedoTexture);
  C->SetAlpha(FAlphaTexture);
  C->SetPosition(FPositionTexture);
  C->SetNormals(FNormalsTexture);
  C->SetEmissive(AEmissive);
  C->SetEmissiveBlur(AEmissiveBlur);
  C->SetGlobalIllumPass(AGlobalIllum);
  // A translucent phase that drew nothing left its cleared targets empty: the composite
  // need not read them. Known for this composite only (targets may be filled otherwise).
  if (TDeferredCompositeMaterial* M = C->CompositeMaterial())
    M->SetTranslucentInputUsed(!FTranslucentTargetsEmpty && FTranslucentAlbedoTexture);
  FTranslucentTargetsEmpty = false;
  LContext->ExecuteRenderPass(LComposite, ARenderContext);
  return true;
}

void TCompositeRenderer::CompositeTextureAsked(bool AFromNowOn) {
  if (AFromNowOn) FCompositeAsked = true;
  if (!FCompositeLeftOut) return;
  FCompositeLeftOut = false;
  // The last frame's composite would only have copied the albedo target, which still holds
  // that frame: the copy is made now, with that frame's inputs (nothing translucent, no
  // emissive blur or global illumination), outside any frame and leaving the frame's
  // renderer attachment as it was.
  TVantrelContext* LContext = EngineContext();
  if (!LContext || !FAlbedoTexture) return;
  TRenderContext LRenderContext =
      TRenderContext::Create(LContext, ViewportOf(FOwner), TRenderListProc(), TRenderListProc());
  TRenderer* LAttached = AttachedRenderer();
  struct TRestore {
    TRenderer* Renderer;
    TRenderer* Attached;
    ~TRestore() { Renderer->SetAttachedRenderer(Attached); }
  } LRestore{this, LAttached};
  FTranslucentTargetsEmpty = true;
  RunComposite(&LRenderContext, FEmissiveTexture, 0, nullptr);
}

// ---- settings ---------------------------------------------------------------------------

void TCompositeRenderer::SetTranslucentDistance(float AValue) {
  FTranslucentDistance = std::clamp(AValue, 1.0f, 10000.0f);
  if (TVantrelContext* LContext = EngineContext()) LContext->SetTranslucentDistance(FTranslucentDistance);
}

void TCompositeRenderer::SetSaturation(const TPoint3D& AValue) {
  FSaturation = AValue;
  if (FDeferredCompositeCtrl) FDeferredCompositeCtrl->SetSaturation(FSaturation);
}

void TCompositeRenderer::SetEmissiveBlur(int32_t AValue) {
  FEmissiveBlur = std::clamp(AValue, 0, 15);
  if (FChainMade && FEmissiveBlur > 0 && !FEmissiveBlurCtrl) CreateEmissiveBlurCtrl();
  if (FChainMade) CreateDataTargets();
  if (FDeferredCompositeCtrl) FDeferredCompositeCtrl->SetEmissiveBlur(FEmissiveBlur);
  if (auto* LBlur = dynamic_cast<IVantrelEmissiveBlurPass*>(FEmissiveBlurCtrl))
    LBlur->SetBlurAmount(float(FEmissiveBlur));
}

void TCompositeRenderer::SetGlobalIllumDetail(int32_t AValue) {
  FGlobalIllumDetail = std::clamp(AValue, 0, 7);
  if (FGlobalIllumDetail > 0) MakeGlobalIllumCtrls();
  ApplyGlobalIllumSettings();
  if (FChainMade) CreateDataTargets();
}

void TCompositeRenderer::SetGlobalIllumSoftness(float AValue) {
  FGlobalIllumSoftness = std::clamp(AValue, 0.0f, 5.0f);
  ApplyGlobalIllumSettings();
}

void TCompositeRenderer::SetShadowStrength(float AValue) {
  FShadowStrength = std::clamp(AValue, 0.0f, 10.0f);
  ApplyGlobalIllumSettings();
}

void TCompositeRenderer::SetReflectionStrength(float AValue) {
  FReflectionStrength = std::clamp(AValue, 0.0f, 10.0f);
  ApplyGlobalIllumSettings();
}

void TCompositeRenderer::SetFXAA(int32_t AValue) {
  FXAASteps = std::clamp(AValue, 0, 8);
  if (FFXAACtrl) FFXAACtrl->SetIterations(FXAASteps);
}

// ---- TForwardRenderer --------------------------------------------------------------------

TClass TForwardRenderer::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TForwardRenderer>("TForwardRenderer", "Vantrel.Renderer", TCompositeRenderer::ClassInfo()).Build();
  return LInfo;
}

void TForwardRenderer::Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                                 TOnRendererCreateCompositeTexture ACompositeTextureEvent) {
  TCompositeRenderer::Construct(AId, AOwner, AFlags, std::move(ACompositeTextureEvent));
  FRenderTargets = {TRenderTarget::Color_0, TRenderTarget::Color_1, TRenderTarget::Color_2, TRenderTarget::Color_3,
                    TRenderTarget::Color_4};
}

void TForwardRenderer::ApplyRenderTargets() {
  if (!FSharedContext) CreateContext();
  TVantrelContext* LContext = EngineContext();
  if (!LContext) return;
  const bool LOnlyComposite = FFlags.Contains(TRendererFlag::IgnoreRenderTargets) &&
                              FFlags.Contains(TRendererFlag::IgnoreCompositeCtrl);
  // A renderer of the composite texture alone has no targets to make; the translucent ones
  // may come later (CreateTranslucentTargets).
  if (!LOnlyComposite && !FAlbedoTexture) CreateRenderTargets();
  if (LOnlyComposite) {
    LContext->AttachTextureToDefaultBuffer(CompositeTarget(), TRenderTarget::Color_0);
    LContext->AttachTextureToTranslucentBuffer(CompositeTarget(), TRenderTarget::Color_0);
    return;
  }
  const TRenderTarget LTargets[] = {TRenderTarget::Color_0, TRenderTarget::Color_1, TRenderTarget::Color_2,
                                    TRenderTarget::Color_3, TRenderTarget::Color_4};
  TTexture* LDefault[] = {FAlbedoTexture, FAlphaTexture, FPositionTexture, FNormalsTexture, FEmissiveTexture};
  TTexture* LTranslucent[] = {FTranslucentAlbedoTexture, FAlphaTexture, FPositionTexture, FNormalsTexture,
                              FEmissiveTexture};
  for (int I = 0; I < 5; ++I) {
    LContext->AttachTextureToDefaultBuffer(LDefault[I], LTargets[I]);
    LContext->AttachTextureToTranslucentBuffer(LTranslucent[I], LTargets[I]);
  }
}

// ---- registration -----------------------------------------------------------------------

void InitializeRenderer() {
  RegisterClasses({TRenderer::ClassInfo(), TLegacyRenderer::ClassInfo(), TCompositeRenderer::ClassInfo(),
                   TForwardRenderer::ClassInfo()});
}

void FinalizeRenderer() {
  UnRegisterClass(TForwardRenderer::ClassInfo());
  UnRegisterClass(TCompositeRenderer::ClassInfo());
  UnRegisterClass(TLegacyRenderer::ClassInfo());
  UnRegisterClass(TRenderer::ClassInfo());
}

}  // namespace vantrel
