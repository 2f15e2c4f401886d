// Controllers and the render-pass framework.
//
// TVantrelController is the base of the engine's controller components: render passes, the
// input controller and the animation controller. A controller is a form component that can
// be switched off; descendants react to the switch by overriding SetEnabled and GetEnabled.
//
// A render pass draws the scene, or one full-target rectangle, into an offscreen target of
// its own before or after the viewport's main pass, with a material of its own that
// replaces the materials of everything drawn while it runs. TVantrelRenderPassController
// is the component every pass is: it owns a renderer (its target), a pass material source
// and the lists of controls it allows or ignores, and registers a context-side TRenderPass
// under its Id with the viewport's rendering context, which runs it every frame. The
// concrete passes override the set-up steps (SetupDefaults, CreateShader, DoBeginSetup, ...).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/context/context_types.h"
#include "lib/context/render_passes.h"
#include "lib/materials/material_pass.h"
#include "lib/render/renderer.h"
#include "lib/utils/life_token.h"
#include "platform/fmx/fmx_object.h"
#include "platform/fmx/material.h"

namespace vantrel {

// Said by a pass asked for its output before it has one.
inline constexpr char SOutputTextureNotAssigned[] =
    "<WARNING> %s - Output-Texture not assigned, maybe because Viewport not linked";

class TControl3D;
class TShaderProgram;
struct TContextShaderVariable;
enum class TContextShaderKind : uint8_t;
class TVantrelViewport;
class TVantrelContext;
struct TVantrelShaderLight;
class TVertexBuffer;
class TIndexBuffer;
class TVantrelRenderPassController;
class TVantrelRenderPassMaterialSource;

const TEnumTypeInfo* GetTypeInfo(const TRenderPassType*);
const TEnumTypeInfo* GetTypeInfo(const TRenderPassMethod*);
const TEnumTypeInfo* GetTypeInfo(const TRenderPassRenderingProc*);

class TPosition3D;
// Reads a point in the form-stream notation into APosition (the passes' stream-only points).
std::function<void(TReader&)> Point3DFieldReader(TPosition3D* APosition);

// The GLSL struct of one TVantrelShaderLight (144 bytes in a std140 block).
extern const char PassLightStruct[];
// Copies the first AMax enabled lights of the context, in its order; returns their count.
int CollectEnabledLights(const TVantrelContext& AContext, TVantrelShaderLight* AOut, int AMax);

// Every kind of memory barrier (the passes wait for all earlier writes before they read).
TMemoryBarrierFlags AllMemoryBarrierFlags();

// AContext is always the pass renderer's context, ACount the iteration index.
using TRenderPassEvent = std::function<void(TObject* ASender, TContext3D* AContext, int ACount, TRenderPass* APass)>;

class TVantrelController : public TFmxObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;

  bool Enabled() const { return GetEnabled(); }
  virtual void SetEnabled(bool AValue);
  virtual bool GetEnabled() const;

 protected:
  // Controllers run work on threads of their own, which read the switch too.
  std::atomic<bool> FEnabled{false};
};

// ---------------------------------------------------------------------------
// The pass material pair.

// The vertex stage of a pass that draws the full-target rectangle: "ModelViewProjMatrix"
// places it, TEX0 carries its texture coordinate and v_Position its vertex position.
extern const char PassRectVertexShader[];

// The iterations of a full-target pass alternate between the pass's output texture and a
// second texture like it, so that no iteration samples the texture it draws into; the last
// iteration always lands in the output texture.
class TPassPingPong {
 public:
  TPassPingPong() = default;
  TPassPingPong(const TPassPingPong&) = delete;
  TPassPingPong& operator=(const TPassPingPong&) = delete;
  ~TPassPingPong();

  // The texture iteration AIndex of ACount draws into; remembered as the last target.
  TTexture* Target(TTexture* AOutput, int AIndex, int ACount);
  // What the previous call of Target returned.
  TTexture* LastTarget() const { return FLastTarget; }

 private:
  class TVantrelTexture* FTexture = nullptr;
  TTexture* FLastTarget = nullptr;
};

class TVantrelRenderPassMaterial : public TCustomMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The source is known before the material builds its shaders.
  virtual void Construct(TVantrelRenderPassMaterialSource* ASource);
  using TCustomMaterial::Construct;

  // The linked program holds the material's blocks and is found by its stages' GPU
  // objects: it goes with the material, so no later pair with recycled objects finds it.
  ~TVantrelRenderPassMaterial() override;

  TVantrelRenderPassMaterialSource* Source() const { return FSource; }
  // The picture of the renderer that was current before the pass (its attached
  // renderer's when one is attached), else the context's current texture.
  virtual TTexture* GetPreviousRenderTexture(TContext3D* AContext);

 protected:
  // Forgets the source, which went while a draw held the material.
  void DoOrphan() override { FSource = nullptr; }
  // Registers the two GLSL stages under "<ABaseName>-<identity>.fvs" and ".fps" (the
  // identity is the material's address as a decimal number); the texts get CR LF line ends.
  void RegisterPassShaders(const std::string& ABaseName, const std::string& AVertexText,
                           std::vector<TContextShaderVariable> AVertexVariables, const std::string& AFragmentText,
                           std::vector<TContextShaderVariable> AFragmentVariables);
  // One more GLSL stage of the material, registered as "<ABaseName>-<identity><AExtension>"
  // (".fvs", ".fgs", ".fps"); AKind says the stage.
  TContextShader* RegisterPassShader(const std::string& ABaseName, const std::string& AExtension,
                                     TContextShaderKind AKind, const std::string& AText,
                                     std::vector<TContextShaderVariable> AVariables);
  // A GLSL stage under exactly AName (shared by every material that registers it).
  static TContextShader* RegisterNamedShader(const std::string& AName, TContextShaderKind AKind,
                                             const std::string& AText, std::vector<TContextShaderVariable> AVariables);
  // The current program, with the block ABlockName of ASize bytes at AData registered when
  // it lacks it (also when the program was linked again); null without a program.
  static TShaderProgram* ProgramWithBlock(const std::string& ABlockName, const void* AData, int64_t ASize);

  TVantrelRenderPassMaterialSource* FSource = nullptr;
};

class TVantrelRenderPassMaterialSource : public TMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Made without a component owner; the pass frees it.
  virtual void Construct(TVantrelRenderPassController* AOwnerPass);
  using TMaterialSource::Construct;
  void BeforeDestruction() override;

  TVantrelRenderPassController* OwnerPass() const { return FOwnerPass; }
  void SetOwnerPass(TVantrelRenderPassController* AValue) { FOwnerPass = AValue; }
  // Another pass whose output this material reads.
  TVantrelRenderPassController* InputPass() const { return FInputPass; }
  virtual void SetInputPass(TVantrelRenderPassController* AValue);
  bool HasMaterial() const { return FHasMaterial; }
  // Refreshes the material's input textures from the input pass.
  virtual void UpdateInputTexture() = 0;
  void PassesChanged(TObject* ASender);

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // The input is refreshed whenever the platform resets its contexts (until destruction).
  void FollowContextResets();

  TVantrelRenderPassController* FOwnerPass = nullptr;
  TVantrelRenderPassController* FInputPass = nullptr;
  bool FHasMaterial = false;
  int FContextResetOvrId = 0;
};

// ---------------------------------------------------------------------------
// The controls a pass allows or ignores.

class TVantrelManagedControl : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Leaves its list while it is still whole, so that the list forgets it also when it is
  // destroyed outright (delete) rather than freed.
  ~TVantrelManagedControl() override { SetCollection(nullptr); }

  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }
  TControl3D* Control() const { return FControl; }
  void SetControl(TControl3D* AValue);

 protected:
  void AssignTo(TPersistent* ADest) override;

 private:
  std::string FName;
  TControl3D* FControl = nullptr;
};

class TVantrelManagedControls : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelManagedControl* Items(int AIndex) const {
    return static_cast<TVantrelManagedControl*>(TCollection::Items(AIndex));
  }
  TVantrelManagedControl* GetManagedControl(const TControl3D* ACtrl) const;
  // The first item's place; -1 when absent.
  int IndexOf(const TControl3D* ACtrl) const;
  bool Contains(const TControl3D* ACtrl) const;
  void Remove(const TControl3D* ACtrl);
  // An item whose control is going away forgets it.
  void Notification(TComponent* AComponent, TOperation AOperation);

 protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;

 private:
  friend class TVantrelManagedControl;
  void Relink(TVantrelManagedControl* AItem, const TControl3D* AOld, TControl3D* ANew);
  void Unlink(TVantrelManagedControl* AItem, const TComponent* AControl);
  // The items of each control: a pass that ignores a large scene asks about every control
  // each frame, so a control is looked up, never searched for. Items without one (their
  // control went away) are not kept here.
  std::unordered_multimap<const TComponent*, TVantrelManagedControl*> FByControl;
};

// ---------------------------------------------------------------------------

class TVantrelRenderPassController : public TVantrelController,
                                     public IRenderPassController,
                                     public IVantrelMaterialPass {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Form streaming makes passes with an empty id; code gives one.
  void Construct(TComponent* AOwner) override { Construct(AOwner, std::string()); }
  virtual void Construct(TComponent* AOwner, const std::string& AId);
  // The pass set-up: defaults, renderer, size, matrices, control lists.
  void AfterConstruction() override;
  void BeforeDestruction() override;
  ~TVantrelRenderPassController() override;

  // ---- published ---------------------------------------------------------------------
  bool Enabled() const override { return GetEnabled(); }
  void SetEnabled(bool AValue) override { TVantrelController::SetEnabled(AValue); }
  const std::string& Id() const { return FId; }
  virtual void SetId(const std::string& AValue);
  TRenderPassType _Type() const { return FType; }
  virtual void SetType(TRenderPassType AValue);
  TRenderPassMethod Method() const override { return FMethod; }
  // A pass that draws only screen rectangles has no depth-stencil buffer on its renderer's
  // context (llvmpipe makes a frame-sized one resident at once) unless it says it uses a
  // stencil; a new method remakes an owned renderer whose need changed.
  void SetMethod(TRenderPassMethod AValue);
  enum class TDepthStencilUse : uint8_t { None, StencilOnly, DepthAndStencil };
  virtual TDepthStencilUse DepthStencilUse() const {
    return FMethod == TRenderPassMethod::RectToFBO ? TDepthStencilUse::None : TDepthStencilUse::DepthAndStencil;
  }
  TRenderPassRenderingProc RenderProc() const override { return FRenderProc; }
  void SetRenderProc(TRenderPassRenderingProc AValue) { FRenderProc = AValue; }
  TVantrelViewport* Viewport() const { return FViewport; }
  virtual void SetViewport(TVantrelViewport* AValue);
  TTexture* OutputTexture() override { return GetOutputTexture(); }
  int Iterations() const override { return FIterations; }
  virtual void SetIterations(int AValue) { FIterations = AValue; }
  // Reading the width also brings the renderer to the viewport size (as the platform's
  // property inspector relies on); both flag the matrices for recalculation.
  int ViewportWidth();
  virtual void SetViewportWidth(int AValue);
  int ViewportHeight();
  virtual void SetViewportHeight(int AValue);
  bool OverwriteViewportSize() const { return FOverwriteViewportSize; }
  void SetOverwriteViewportSize(bool AValue) { FOverwriteViewportSize = AValue; }
  bool ScaleViewportSize() const { return FScaleViewportSize; }
  void SetScaleViewportSize(bool AValue) { FScaleViewportSize = AValue; }
  float ViewportScale() const { return FViewportScale; }
  void SetViewportScale(float AValue) { FViewportScale = AValue; }
  bool OverwriteColor() const { return FOverwriteColor; }
  virtual void SetOverwriteColor(bool AValue);
  TAlphaColor BackgroundColor() const { return FBackgroundColor; }
  virtual void SetBackgroundColor(TAlphaColor AValue);
  // Made on first read.
  TVantrelManagedControls* AllowedControls();
  void SetAllowedControls(TVantrelManagedControls* AValue);
  TVantrelManagedControls* IgnoredControls();
  void SetIgnoredControls(TVantrelManagedControls* AValue);
  TRenderPassEvent OnBeginSetup;
  TRenderPassEvent OnEndSetup;
  TRenderPassEvent OnBeginRender;
  TRenderPassEvent OnEndRender;

  // ---- public ------------------------------------------------------------------------
  TMaterialSource* Shader() const override;
  virtual TVantrelRenderPassMaterialSource* GetShader() const { return FShader; }
  virtual void SetShader(TVantrelRenderPassMaterialSource* AValue) { FShader = AValue; }
  TRendererType RendererType() const { return FRendererType; }
  // Makes a new renderer of the type.
  virtual void SetRendererType(TRendererType AValue);
  TRenderer* Renderer() const { return FRenderer; }
  // A renderer the pass does not own (the composite renderer assigns itself).
  void SetRenderer(TRenderer* AValue);
  bool OwnsRenderer() const { return FOwnsRenderer; }
  TRenderer* PreviousRenderer() const { return FPreviousRenderer; }
  TRendererFlags RendererFlags() const { return FRendererFlags; }
  void SetRendererFlags(TRendererFlags AValue) { FRendererFlags = AValue; }
  TFrameBufferObject* FBO() const { return GetFBO(); }
  TVantrelTextureBitmap* FBOTexture() const { return GetFBOTexture(); }
  const TPoint& ViewportSize() const { return FViewportSize; }
  virtual void SetViewportSize(const TPoint& AValue);
  const TMatrix3D& ProjMatrix() { return GetProjectionMatrix(); }
  const TMatrix3D& ViewMatrix() { return GetViewMatrix(); }
  const TMatrix3D& PrevViewMatrix() const { return FPrevViewMatrix; }
  const TMatrix3D& PrevProjMatrix() const { return FPrevProjMatrix; }
  bool RenderingSkipped() const override { return FDoSkipRendering; }
  uint64_t FrameCount() const { return FFrameCount; }
  // Blend settings of the draw buffers while the full-target rectangle is drawn.
  TBlendSettings& Blendings() { return FBlendings; }

  // ---- the framework -----------------------------------------------------------------
  virtual void CreateRenderer();
  virtual void ApplyRenderer();
  virtual void ResizeRenderer(const TPoint& ASize, float AScale);
  virtual void SetRendererColor(const TAlphaColorF& AColor);
  virtual void DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                          TVantrelTextureBitmap*& ATexture);
  virtual TFrameBufferObject* GetFBO() const;
  virtual TVantrelTextureBitmap* GetFBOTexture() const;
  virtual void RemovePassIdsFromContext(TContext3D* AContext, const std::string& AOldId, const std::string& ANewId);
  virtual void RemovePassIds(const std::string& AOldId, const std::string& ANewId);
  virtual void ApplyBackgroundColor();
  // The set-up and render steps raise the pass's events, whose handlers may free the pass:
  // a step that goes on after one (an override after the inherited step) watches LifeToken.
  virtual void DoBeginSetup(int ACount, TRenderPass* APass);
  virtual void DoEndSetup(int ACount, TRenderPass* APass);
  virtual void DoBeginRender(TContext3D* AContext, int ACount, TRenderPass* APass);
  virtual void DoEndRender(TContext3D* AContext, int ACount, TRenderPass* APass);
  virtual void RebuildRenderer(TContext3D* AContext, int AWidth, int AHeight);
  virtual void UpdateViewportSize();
  virtual void DoOnUpdateRenderPass(TRenderPass* APass) { (void)APass; }
  virtual void CreateAllowedControls();
  virtual void CreateIgnoredControls();
  // The pass's new material source; every concrete pass provides one.
  virtual TVantrelRenderPassMaterialSource* CreateShader();
  virtual void SetupDefaults();
  // Passes a renderer runs itself stay out of the context's dictionary.
  virtual bool IsInternalRenderPass() const { return false; }
  bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const override;
  virtual void UpdateOnResize();
  // Registers (or refreshes) the pass object under Id with the viewport's context. A pass
  // without an Id lives under a key of its own (PassKey); a pass whose Id another pass
  // already holds is skipped, and that is logged once.
  virtual void UpdateRenderPass();
  // The key of the pass object in the context's dictionary: Id, or for a pass made without
  // one its class name, "@" and its address.
  std::string PassKey() const;
  // The same pass object, not registered (the caller owns it); null without a context.
  virtual TRenderPass* CreateRenderPassInstance();
  // Told by the pass's renderer (and after a new renderer) that its context was made again:
  // a pass object registered on the old context is made again on the new one.
  void RendererContextChanged();
  virtual void SetInputPass(TVantrelRenderPassController* AValue);
  TVantrelRenderPassController* InputPass() const;
  virtual TMatrix3D GetCurrentModelViewProjectionMatrix();
  virtual void AllowControl(TControl3D* ACtrl);
  virtual void IgnoreControl(TControl3D* ACtrl);
  virtual bool IsControlIgnored(TControl3D* ACtrl);
  TTexture* GetOutputTexture() override;
  TMatrix3D GetTextureMatrix(TContext3D* AContext, bool AUseBias) override;
  virtual void BindRenderer();
  virtual void UnbindRenderer();
  void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, uint32_t AStencil) override;
  void EndRenderPassRendering(TContext3D* AContext) override;
  virtual const TMatrix3D& GetViewMatrix();
  virtual const TMatrix3D& GetViewMatrix(TContext3D* AContext);
  virtual const TMatrix3D& GetProjectionMatrix();
  virtual const TMatrix3D& GetProjectionMatrix(TContext3D* AContext);
  // The next frame of the pass is skipped (once).
  virtual void SkipRendering() { FDoSkipRendering = true; }

  void IncFrameCount() override { ++FFrameCount; }
  void ResetSkippedRendering() override { FDoSkipRendering = false; }
  void SetViewportSizeAndScaleWithoutResize(TVantrelViewport* AViewport, const TPoint& ASize, float AScale);
  void RenderToContext(TVantrelContext* AContext, TTexture* ATexture, const TRectF& ARect,
                       const TPoint& ADestination) override;
  TPoint ComputeRenderingSize(TContext3D* AContext, int AWidth, int AHeight) override;

  // What the materials read.
  TVantrelMaterialPassKind MaterialPassKind() const override { return TVantrelMaterialPassKind::Other; }
  bool PassEnabled() const override { return Enabled(); }
  TComponent* GetInputPass() const override;

  // Times the rectangle buffers were built (diagnostics).
  int RectBufferBuilds() const { return FRectBufferBuilds; }

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void SetName(const std::string& ANewName) override;
  // Links AViewport's size and scale (when it is a viewport).
  void LinkViewport(TFmxObject* AViewport);
  void FlagMatrices() {
    FRecalcViewMatrix = true;
    FRecalcProjMatrix = true;
  }
  // The renderer's context when it is the engine's, else null.
  TVantrelContext* RendererContext() const;
  // Frees the renderer when the pass owns it.
  void FreeOwnedRenderer();
  // Frees the material source (concrete passes call it first in their destruction).
  void FreeShader();

  std::string FId;
  TRenderPassType FType = TRenderPassType::Pre;
  TVantrelViewport* FViewport = nullptr;
  TRenderPassRenderingProc FRenderProc = TRenderPassRenderingProc::DefaultRendering;
  bool FOwnsRenderer = false;
  TRendererType FRendererType = TRendererType::ForwardRenderer;
  TRendererFlags FRendererFlags;
  TRenderer* FRenderer = nullptr;
  TRenderer* FPreviousRenderer = nullptr;
  bool FOverwriteColor = false;
  TAlphaColor FBackgroundColor = 0;
  TVantrelRenderPassMaterialSource* FShader = nullptr;
  int FIterations = 1;
  uint64_t FFrameCount = 0;
  bool FDoSkipRendering = false;
  TRenderPassMethod FMethod = TRenderPassMethod::RenderListToFBO;
  TBlendSettings FBlendings{};
  TMatrix3D FPrevViewMatrix = TMatrix3D::Identity;
  TMatrix3D FPrevProjMatrix = TMatrix3D::Identity;
  TMatrix3D FViewMatrix = TMatrix3D::Identity;
  bool FRecalcViewMatrix = true;
  TMatrix3D FProjMatrix = TMatrix3D::Identity;
  bool FRecalcProjMatrix = true;
  TMatrix3D FTextureMatrix = TMatrix3D::Identity;
  TMatrix3D FBiasMatrix = TMatrix3D::Identity;
  TPoint FViewportSize;
  bool FOverwriteViewportSize = false;
  bool FScaleViewportSize = false;
  float FViewportScale = 0;
  TVantrelManagedControls* FAllowedControls = nullptr;
  TVantrelManagedControls* FIgnoredControls = nullptr;

  // Draws the rectangle of RenderToContext with the states it set; a pass may draw it in
  // more than one step.
  virtual void DrawRect(TVantrelContext* AContext);

 private:
  void ManageControl(TVantrelManagedControls* AList, TControl3D* ACtrl);
  void ReleaseRectBuffers();
  // The key AId stands for (PassKey's rule for an empty id).
  std::string KeyOf(const std::string& AId) const;

  TVertexBuffer* FRectVBuffer = nullptr;
  TIndexBuffer* FRectIBuffer = nullptr;
  // The rectangle the buffers hold, and whether it covered the whole target then.
  TRectF FRectLast;
  bool FRectWholeTarget = false;
  int FRectBufferBuilds = 0;
  // The key under which a skipped registration was last reported.
  std::string FSkippedKeyLogged;
  TLifeToken FLifeToken;
  // Raises a pass event with the renderer's context, when both exist: false when the
  // handler freed the pass.
  bool RaiseEvent(const TRenderPassEvent& AEvent, int ACount, TRenderPass* APass);

 protected:
  const TLifeToken& LifeToken() const { return FLifeToken; }
};

void InitializeController();
void FinalizeController();

}  // namespace vantrel
