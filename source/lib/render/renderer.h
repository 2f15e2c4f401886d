// Renderers: the owner of one offscreen rendering context that draws into a texture (the
// composite texture) and of the render targets of a frame, and the brackets of its phases
// (main pass, opaque phase, translucent phase). The viewport owns one renderer for the
// scene and every render pass owns one for its target.
//
// TLegacyRenderer draws straight into the composite texture. TCompositeRenderer draws the
// opaque and translucent phases into several targets at once (albedo, translucent
// accumulation, alpha, position, normals, emissive) and finishes the frame with a chain of
// passes it runs itself: voxelization and global illumination with its blur, the emissive
// blur, the deferred composite that writes the composite texture, and FXAA.
// TForwardRenderer, the viewport's default, attaches those targets to the context's frame
// buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "lib/context/buffers.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/types.h"
#include "platform/rtl/set.h"
#include "platform/rtl/type_info.h"

namespace vantrel {

class TComponent;
class TTexture;
class TVantrelContext;
class TVantrelTexture;
class TVantrelTextureBitmap;
class TRenderPass;
struct TRenderContext;
class TVantrelRenderPassController;
class TVantrelRenderPassDeferredComposite;
class TVantrelRenderPassFXAA;

enum class TRendererType : uint8_t { ForwardRenderer, LegacyRenderer };
const TEnumTypeInfo* GetTypeInfo(const TRendererType*);

enum class TRendererFlag : uint8_t {
  IgnoreRenderTargets,  // no render-target textures (with IgnoreCompositeCtrl the composite texture is the only target)
  IgnoreCompositeCtrl,  // no deferred composite pass, hence no FXAA pass
  IgnoreEmissiveBlur,   // the emissive target is used unblurred
  IgnoreGlobalIllum     // no voxelization, global illumination or its blur
};
const TEnumTypeInfo* GetTypeInfo(const TRendererFlag*);
using TRendererFlags = TSet<TRendererFlag>;

// May hand the renderer the composite texture to use (left null: the renderer makes one).
using TOnRendererCreateCompositeTexture =
    std::function<void(TObject* ASender, const TPoint& ASize, float AScale, TVantrelTextureBitmap*& ATexture)>;

class TRenderer : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // A renderer owned by a viewport or a render pass takes its size and scale from it and
  // makes its context at once; any other owner waits for the first Resize.
  virtual void Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                         TOnRendererCreateCompositeTexture ACompositeTextureEvent);
  using TObject::Construct;
  // Render targets, composite texture and context go while the renderer is whole.
  void BeforeDestruction() override;
  ~TRenderer() override;

  const std::string& Id() const { return FId; }
  TRendererFlags Flags() const { return FFlags; }
  void SetFlags(TRendererFlags AValue) { FFlags = AValue; }
  TMultisample Multisample() const { return FMultisample; }
  TContext3D* SharedContext() const { return FSharedContext; }
  // The shared context when it is the engine's rendering context, else null.
  TVantrelContext* EngineContext() const;
  TRenderTargets RenderTargets() const { return FRenderTargets; }
  void SetRenderTargets(TRenderTargets AValue) { FRenderTargets = AValue; }
  // The image of the frame. A renderer whose frames may leave it unwritten writes the frame's
  // picture into it for whoever asks, and from then on in every frame (see
  // CompositeTextureAsked).
  TVantrelTextureBitmap* CompositeTexture() const;
  // The GPU texture of the composite texture, asked for as above; null without one.
  TTexture* CompositeGPUTexture() const;
  // The same GPU texture holding the last frame's picture, written now when that frame left
  // it unwritten, without asking the frames after to write it (a pass's output, which the
  // passes of the frame read too).
  TTexture* CompositeOutput() const;
  // The GPU texture the frame draws its picture into, as it stands: for the frame's own steps,
  // which make that picture rather than ask for it.
  TTexture* CompositeTarget() const;
  TComponent* Owner() const { return FOwner; }
  const TPoint& Size() const { return FSize; }
  void SetSize(const TPoint& AValue);
  float Scale() const { return FScale; }
  void SetScale(float AValue);
  const TAlphaColorF& Color() const { return FColor; }
  void SetColor(const TAlphaColorF& AValue) { FColor = AValue; }
  // Set by a post pass for one frame: the renderer whose picture replaces this one's.
  TRenderer* AttachedRenderer() const { return FAttachedRenderer; }
  void SetAttachedRenderer(TRenderer* AValue) { FAttachedRenderer = AValue; }
  const TOnRendererCreateCompositeTexture& OnCreateCompositeTexture() const { return FOnCreateCompositeTexture; }
  // The context's frame buffers; null when the context is not the engine's.
  TFrameBufferObject* DefaultFrameBuf() const;
  TFrameBufferObject* TranslucentBuf() const;

  void Resize(const TPoint& ASize, float AScale) { DoResize(ASize, AScale); }

  virtual void Apply();
  virtual void Reset();
  virtual void BeginMainRenderPass(const TMatrix3D& ACameraMatrix, float AAngleOfView);
  virtual void EndMainRenderPass();
  virtual bool BeginOpaqueRendering();
  virtual void EndOpaqueRendering();
  virtual bool BeginTranslucentRendering();
  virtual void EndTranslucentRendering();

  // Times the context was made (diagnostics).
  int ContextCreations() const { return FContextCreations; }

 protected:
  // Nothing when a context of that size and scale exists; otherwise a new context and new
  // render targets.
  virtual void DoResize(const TPoint& ASize, float AScale);
  virtual void CreateContext();
  virtual TTexture* CreateCompositeTexture();
  virtual void CreateRenderTargets();
  virtual void FreeRenderTargets(bool ADestroying);
  virtual void ApplyRenderTargets() {}
  // A caller reads the composite texture: a renderer whose last frame left it unwritten
  // writes it now, and with AFromNowOn has the frames write it from then on.
  virtual void CompositeTextureAsked(bool AFromNowOn) { (void)AFromNowOn; }
  // The opaque phase's set-up from the frame-buffer binding on; AColor0AfterClear (when
  // given) is attached at colour 0 after the clear.
  bool BeginOpaquePhase(TTexture* AColor0AfterClear);
  // The colour targets the opaque and the translucent phase clear and draw into: of the
  // renderer's targets, those something reads after the phase (all of them by default).
  virtual TRenderTargets OpaqueTargets() const { return FRenderTargets; }
  virtual TRenderTargets TranslucentTargets() const { return FRenderTargets; }
  // Sets AFrameBuffer's draw buffers to ATargets, each at its own slot when they are fewer
  // than the renderer's targets (so every shader output keeps its target).
  void PrepareDrawTargets(TFrameBufferObject& AFrameBuffer, TRenderTargets ATargets) const;
  void FreeContext();

  std::string FId;
  TRendererFlags FFlags;
  TMultisample FMultisample = TMultisample::TwoSamples;
  TContext3D* FSharedContext = nullptr;
  TRenderTargets FRenderTargets{TRenderTarget::Color_0};
  TVantrelTextureBitmap* FCompositeTexture = nullptr;
  TComponent* FOwner = nullptr;
  TPoint FSize{64, 64};
  float FScale = 1;
  TAlphaColorF FColor{0, 0, 0, 0};
  TRenderer* FAttachedRenderer = nullptr;
  TOnRendererCreateCompositeTexture FOnCreateCompositeTexture;
  int FContextCreations = 0;
  // Draw calls counted when the translucent phase began; whether that phase, once ended,
  // drew nothing into the targets it cleared (until the composite has used that).
  int64_t FTranslucentDrawsAtBegin = 0;
  bool FTranslucentTargetsEmpty = false;
  // Whether the translucent colour and alpha targets still hold their last clear: nothing
  // has drawn into them since, so the next translucent phase need not clear them again.
  bool FTranslucentTargetsClear = false;
};

class TLegacyRenderer : public TRenderer {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                 TOnRendererCreateCompositeTexture ACompositeTextureEvent) override;
  using TRenderer::Construct;
  bool BeginOpaqueRendering() override;
  bool BeginTranslucentRendering() override;
  void EndTranslucentRendering() override;
};

class TCompositeRenderer : public TRenderer {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                 TOnRendererCreateCompositeTexture ACompositeTextureEvent) override;
  using TRenderer::Construct;

  // The render targets. A viewport's renderer makes those its frames do not need yet when
  // they are first asked for, and its frames draw each asked for until the targets are made
  // again (a resize); one made so before any frame drew it starts empty.
  TVantrelTexture* AlbedoTexture() const { return FAlbedoTexture; }
  TVantrelTexture* TranslucentAlbedoTexture() const;
  TVantrelTexture* AlphaTexture() const;
  TVantrelTexture* PositionTexture() const;
  TVantrelTexture* NormalsTexture() const;
  TVantrelTexture* EmissiveTexture() const;

  // The passes of the chain. The emissive blur and the global illumination passes are made,
  // disabled while their setting is 0, when their setting or a caller first asks for them.
  TVantrelRenderPassController* EmissiveBlurCtrl() const;
  TVantrelRenderPassController* GlobalIllumCtrl() const;
  TVantrelRenderPassController* GlobalIllumBlurCtrl() const;
  TVantrelRenderPassController* VoxelizeCtrl() const;
  TVantrelRenderPassDeferredComposite* DeferredCompositeCtrl() const { return FDeferredCompositeCtrl; }
  TVantrelRenderPassFXAA* FXAACtrl() const { return FFXAACtrl; }

  float TranslucentDistance() const { return FTranslucentDistance; }
  void SetTranslucentDistance(float AValue);
  const TPoint3D& Saturation() const { return FSaturation; }
  void SetSaturation(const TPoint3D& AValue);
  int32_t EmissiveBlur() const { return FEmissiveBlur; }
  void SetEmissiveBlur(int32_t AValue);
  int32_t GlobalIllumDetail() const { return FGlobalIllumDetail; }
  void SetGlobalIllumDetail(int32_t AValue);
  float GlobalIllumSoftness() const { return FGlobalIllumSoftness; }
  void SetGlobalIllumSoftness(float AValue);
  float ShadowStrength() const { return FShadowStrength; }
  void SetShadowStrength(float AValue);
  float ReflectionStrength() const { return FReflectionStrength; }
  void SetReflectionStrength(float AValue);
  int32_t FXAA() const { return FXAASteps; }
  void SetFXAA(int32_t AValue);

  bool BeginOpaqueRendering() override;
  bool BeginTranslucentRendering() override;
  void EndTranslucentRendering() override;
  // Makes the translucent albedo and alpha targets now when they are not there yet (with an
  // albedo target); a viewport's renderer otherwise makes them for the first translucent draw.
  void CreateTranslucentTargets();
  // The chain after the translucent phase: global illumination, emissive blur, deferred
  // composite, FXAA.
  virtual void Composite(TRenderContext* ARenderContext);

 protected:
  // A viewport's renderer whose targets only its own chain reads draws only what the chain
  // needs: position and normals for global illumination, emissive for the emissive blur;
  // the opaque phase leaves the alpha target alone, since the translucent phase clears it
  // before anything reads it.
  TRenderTargets OpaqueTargets() const override;
  TRenderTargets TranslucentTargets() const override;
  void CreateContext() override;
  void CreateRenderTargets() override;
  void FreeRenderTargets(bool ADestroying) override;
  void CompositeTextureAsked(bool AFromNowOn) override;
  // Makes those of position, normals and emissive that the frame draws and that are not
  // there yet, and attaches them to the frame buffers.
  void CreateDataTargets();
  virtual void CreateDeferredCompositeCtrl();
  virtual void CreateEmissiveBlurCtrl();
  virtual void CreateGlobalIllumCtrls();
  virtual void CreateFXAACtrl();
  virtual void FreeDeferredCompositeCtrl(bool ADestroying);
  virtual void FreeEmissiveBlurCtrl(bool ADestroying);
  virtual void FreeGlobalIllumCtrls(bool ADestroying);
  virtual void FreeFXAACtrl(bool ADestroying);
  // The emissive input of the composite: the target itself or its blurred picture.
  virtual TTexture* RenderEmissiveBlur(TRenderContext* ARenderContext);
  virtual void RenderGlobalIllumination(TRenderContext* ARenderContext);
  virtual void RenderFXAA(TRenderContext* ARenderContext);

  TVantrelTexture* FAlbedoTexture = nullptr;
  TVantrelTexture* FTranslucentAlbedoTexture = nullptr;
  TVantrelTexture* FAlphaTexture = nullptr;
  TVantrelTexture* FPositionTexture = nullptr;
  TVantrelTexture* FNormalsTexture = nullptr;
  TVantrelTexture* FEmissiveTexture = nullptr;

 private:
  // The id of an internal pass: the renderer's id, the suffix and the renderer's address.
  std::string InternalPassId(const char* ASuffix) const;
  // Gives an internal pass the viewport, size and scale of the renderer's owner.
  void LinkInternalPass(TVantrelRenderPassController* APass) const;
  // Disposes of a controller the renderer made (not while destroying: its owner does).
  template <class T>
  void FreeCtrl(T*& ACtrl, TRenderPass*& APass, bool ADestroying);
  // The pass object of a controller, made on first use and again whenever the controller's
  // renderer context changed; null (AMissing logged once) without a controller or a
  // context. AMade (when given) tells whether the object was made by this call.
  TRenderPass* PassOf(TVantrelRenderPassController* ACtrl, TRenderPass*& APass, const char* AMissing,
                      bool* AMade = nullptr);
  void ApplyGlobalIllumSettings();
  // Makes the global illumination passes unless one of them is there (or the targets are not).
  void MakeGlobalIllumCtrls();
  // A target asked for by a caller: made (empty) when missing, and drawn by the frames.
  TVantrelTexture* AskedTarget(TRenderTarget ATarget, TVantrelTexture* const& ATexture) const;
  // The deferred composite into the composite texture, with the emissive input, its blur and
  // the global illumination pass to merge; false without the composite pass.
  bool RunComposite(TRenderContext* ARenderContext, TTexture* AEmissive, int32_t AEmissiveBlur,
                    TVantrelRenderPassController* AGlobalIllum);
  // Whether nothing but this renderer's own chain reads its targets: it serves a viewport
  // that runs no render pass of its user's.
  bool OnlyChainReadsTargets() const;
  // Whether this frame's composite would copy the albedo target and change nothing else.
  bool CompositeIsACopy() const;

  TVantrelRenderPassController* FVoxelizeCtrl = nullptr;
  TRenderPass* FVoxelizePass = nullptr;
  TVantrelRenderPassController* FGlobalIllumCtrl = nullptr;
  TRenderPass* FGlobalIllumPass = nullptr;
  TVantrelRenderPassController* FGlobalIllumBlurCtrl = nullptr;
  TRenderPass* FGlobalIllumBlurPass = nullptr;
  TVantrelRenderPassController* FEmissiveBlurCtrl = nullptr;
  TRenderPass* FEmissiveBlurPass = nullptr;
  TVantrelRenderPassDeferredComposite* FDeferredCompositeCtrl = nullptr;
  TRenderPass* FDeferredCompositePass = nullptr;
  TVantrelRenderPassFXAA* FFXAACtrl = nullptr;
  TRenderPass* FFXAAPass = nullptr;
  float FTranslucentDistance = 10;
  TPoint3D FSaturation;
  int32_t FEmissiveBlur = 0;
  int32_t FGlobalIllumDetail = 0;
  float FGlobalIllumSoftness = 1;
  float FShadowStrength = 0.4f;
  float FReflectionStrength = 0;
  int32_t FXAASteps = 1;
  // Whether this frame's FXAA filters the albedo target in place of the composite's copy
  // of it, and the input FXAA was last given.
  bool FFXAAReadsAlbedo = false;
  TTexture* FFXAAInput = nullptr;
  // Whether the chain's passes have been made for the current targets (the emissive blur
  // and global illumination passes only once their setting or a caller asks for them).
  bool FChainMade = false;
  // The data targets callers asked for since the targets were made (the frames draw them),
  // whether a caller asked for the composite texture (the frames write it), and whether the
  // last frame left it unwritten (FXAA read the albedo target in its place).
  TRenderTargets FTargetsAsked;
  bool FCompositeAsked = false;
  bool FCompositeLeftOut = false;
  // The missing passes already reported.
  std::set<std::string> FMissingPassesLogged;
};

class TForwardRenderer : public TCompositeRenderer {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(const std::string& AId, TComponent* AOwner, TRendererFlags AFlags,
                 TOnRendererCreateCompositeTexture ACompositeTextureEvent) override;
  using TCompositeRenderer::Construct;

 protected:
  void ApplyRenderTargets() override;
};

void InitializeRenderer();
void FinalizeRenderer();

}  // namespace vantrel
