// The engine's rendering context: the platform's 3D context extended with what the
// engine's renderers, passes and materials need (lights as shader records, clip planes,
// blending per draw buffer, combined state changes, the process-wide program cache, the
// scene frame with its canvas lock and the stack of bound frame buffers). It holds the
// state and the API-independent logic; every GPU call is a virtual operation of the OpenGL
// context. Capability queries are class operations of the registered default context class.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/context/context_types.h"
#include "lib/context/frustum.h"
#include "platform/fmx/context3d.h"

namespace vantrel {
class TBitmap;
class TBufferObject;
class TMeshBufferObject;
class TTypeInfo;

class TShaderProgram;
class TFrameBufferObject;
class TMaterial;
class TRenderPass;
class TRenderPasses;
struct TRenderContext;
class ILayeredMaterial;
enum class TRenderPassType : uint8_t;
enum class TRenderTarget : uint8_t;
enum class TContextShaderArch : uint8_t;

// Default clipping distances of new contexts (also read by the viewport and the passes).
extern float DefaultNearPlane;
extern float DefaultFarPlane;
// GL_MAX_DRAW_BUFFERS of the shared GL context; 0 before it exists.
extern int MaxBlendingBuffers;
// True while the scene is edited in a designer: draw errors are swallowed.
extern bool IsDesignTime;
// Draw statistics of the frame, reset by the viewport.
extern std::atomic<int64_t> GlobalDrawCalls;
extern std::atomic<int64_t> GlobalDrawInstances;
extern std::atomic<int64_t> GlobalTotalVertexCount;
extern std::atomic<int64_t> GlobalTotalIndexCount;

// Class operations of an engine context class: questions about the one shared GL context.
class TVantrelContextClass : public TContext3DClass {
 public:
  virtual void CreateSharedContext() const = 0;
  virtual void FreeSharedContext() const = 0;
  virtual bool PlatformIsContextAvailable() const = 0;
  virtual std::string PlatformGetVendorName() const = 0;
  virtual std::string PlatformGetRendererName() const = 0;
  virtual std::string PlatformGetVersion() const = 0;
  virtual std::string PlatformGetExtensionString() const = 0;
  // True when a GL error was pending (drained); AError gets its code.
  virtual bool PlatformHasAnyErrors(intptr_t& AError) const = 0;
  virtual int PlatformMaxTextureSize() const = 0;
  virtual int PlatformMaxTexture3DSize() const = 0;
  // The largest face of a cube map; 0 without a GL context.
  virtual int PlatformMaxCubeMapTextureSize() const = 0;
  virtual int PlatformMaxTextureImageUnits() const = 0;
  virtual int PlatformMaxVertexShaderUniformBlocks() const = 0;
  virtual int PlatformMaxFragmentShaderUniformBlocks() const = 0;
  virtual int PlatformMaxUniformBlockSize() const = 0;
  virtual int PlatformMaxDrawBuffers() const = 0;
  // Texture units the driver offers to all stages together.
  virtual int PlatformTextureUnitCount() const = 0;
  // The language shaders are given in.
  virtual TContextShaderArch PlatformGetShaderArch() const = 0;
  // Whether the driver compresses textures.
  virtual bool PlatformTextureCompressionAllowed() const = 0;
  // Direct state access level: 2000 (EXT), 1000 (ARB) or 1 (none).
  virtual int PlatformDirectStateAccess() const = 0;
  virtual TBlendSetting GetDefaultBlending() const = 0;
  // Compiles one stage of the GL shader type AType. Raises when this class cannot render;
  // 0 without a GL context. A stage that does not compile, or a GL error left by the
  // compile, goes to the shader-compile report (raising only at design time).
  uint32_t CompileShaderSource(uint32_t AType, const std::vector<uint8_t>& ACode) const;

  int MaxTextureSize() const override { return PlatformMaxTextureSize(); }
  int TextureUnitCount() const override { return 8; }
  TPixelFormat PixelFormat() const override { return TPixelFormat::BGRA; }
  TIndexBufferSupport GetIndexBufferSupport() const override { return TIndexBufferSupport::Int32; }
};

class TVantrelContext : public TContext3D {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The registered default context class when it is an engine class, else null.
  static const TVantrelContextClass* PlatformClass();
  static bool IsContextAvailable();
  static bool HasAnyErrors();
  static bool HasAnyErrors(intptr_t& AError);
  static std::string GetVendorName();
  static std::string GetRendererName();
  static std::string GetVersion();
  static std::string GetExtensionString();
  static int MaxDrawBuffers();
  static int DirectStateAccess();
  static int MaxVertexShaderUniformBlocks();
  static int MaxFragmentShaderUniformBlocks();
  static int MaxUniformBlockSize();
  static TContextShaderArch GetShaderArch();
  static bool TextureCompressionAllowed();
  static void ResetDrawCallDiagnostics();

  void Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample, bool ADepthStencil) override;
  // Raises "TVantrelContext.CreateFromTexture failed - invalid context" when the class
  // cannot render; creates the frame buffers otherwise.
  void Construct(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) override;
  ~TVantrelContext() override;

  float NearPlane() const { return FNearPlane; }
  void SetNearPlane(float AValue);
  float FarPlane() const { return FFarPlane; }
  void SetFarPlane(float AValue);

  // Lights: the platform list and the shader records correspond index for index.
  int AddLight(const TLightDescription& ALight);
  int AddLight(const TVantrelShaderLight& ALight);
  void RemoveLight(int AIndex);
  void ClearLights();
  const std::vector<TVantrelShaderLight>& ShaderLights() const { return FShaderLights; }

  // Eight clip planes; indices below 0 address plane 0, above 7 plane 7.
  void ActivateClipPlane(int AIndex, const TPlaneF& APlane);
  void DeactivateClipPlane(int AIndex);
  PClipPlaneF GetClippingPlane(int AIndex);
  bool IsClippingPlaneActive(int AIndex) const;

  // Frustum and scene boundary of the frame (set by the viewport, read by materials and passes).
  void SetFrustum(const TVantrelFrustum& AFrustum) {
    FFrustum = AFrustum;
    FFrustumBox = AFrustum.ToBoundingBox();
  }
  const TVantrelFrustum& GetFrustum() const { return FFrustum; }
  const TBoundingBox& GetFrustumBoundary() const { return FFrustumBox; }
  void SetSceneBoundary(const TBoundingBox& ABounds) { FBoundary = ABounds; }
  const TBoundingBox& GetSceneBoundary() const { return FBoundary; }

  // Every state of the set through SetContextState (ascending), then the combined hook once.
  void SetContextStates(TFMXContextStates AStates);
  int MultipleSetContextState() const { return FMultipleSetContextState.load(); }

  // Blending per draw buffer.
  TBlendSetting GlobalBlending() const;
  virtual void SetGlobalBlending(const TBlendSetting& AValue) = 0;
  TBlendSettings GetBlendings();
  void SetBlendings(const TBlendSettings& AValue);
  TBlendSetting GetBlendingByIndex(uint32_t AIndex) const;
  virtual void SetBlendingByIndex(uint32_t AIndex, const TBlendSetting& AValue) = 0;
  virtual void EnableBlendingBuffers() = 0;
  virtual void DisableBlendingBuffers() = 0;

  // Programs: one per combination of the five stages, shared by every context.
  // The first listed program of the vertex and pixel stage (their GPU objects); null when a
  // stage is missing or has none, or without a GL context.
  static TShaderProgram* GetProgram(TContextShader* AVertexShader, TContextShader* APixelShader);
  // Frees a listed program (nothing for null or one not listed); the current program is
  // then none.
  static void RemoveProgram(TShaderProgram* AProgram);
  static void RemoveProgram(TContextShader* AVertexShader, TContextShader* APixelShader) {
    RemoveProgram(GetProgram(AVertexShader, APixelShader));
  }
  void SetShaders(TContextShader* AVertexShader, TContextShader* AGeometryShader, TContextShader* ATessEvalShader,
                  TContextShader* ATessCtrlShader, TContextShader* APixelShader);
  using TContext3D::SetShaders;
  static TShaderProgram* GetCurrentProgram();
  // Whether the stage has a GPU object that compiled (a stage that did not compile keeps its
  // object until its text changes, and gets no program).
  static bool StageCompiled(const TContextShader* AShader);
  static void ClearPrograms();
  // A stage's GPU object was deleted: stages that failed to link with it are forgotten.
  static void StageDeleted(uintptr_t AHandle);
  static int ProgramCount();
  // "textureN" (any case) gives N; every other name 0.
  static int TextureUnitFromName(const std::string& AName);
  void SetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix, bool AAsMat4);
  using TContext3D::SetShaderVariable;
  void SetShaderVariableInt(const std::string& AName, const std::vector<int32_t>& AValues);

  // ---- fixed-function settings, instancing and diagnostics --------------------------
  void SetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail, TStencilOpEx AFrontFaceZPass,
                            TStencilOpEx ABackFaceFail, TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                            uint32_t AFrontStencilMask, uint32_t ABackStencilMask);
  void SetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits);
  void SetSmoothMode(const TSmoothSetting& ASetting);
  TSmoothTargets SmoothTargets() const { return FSmoothTargets; }
  void SetPointSprites(bool AEnabled);
  void SetPointSpriteTextureMode();
  void ClearEx(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil);
  void ClearBufferFloat(int ABuf, const float* APtr);
  uint32_t MemoryBarrierFlagsToBits(TMemoryBarrierFlags AFlags);
  virtual uint32_t MemoryBarrierFlagToBits(TMemoryBarrierFlag AFlag) = 0;
  virtual void SetMemoryBarrierBits(TMemoryBarrierFlags ABits) = 0;
  virtual void SetMemoryBarrierBit(TMemoryBarrierFlag ABit) = 0;
  virtual void FetchMemoryBarrierBit() = 0;
  virtual void SetFlatShading() = 0;
  virtual void SetSmoothShading() = 0;
  // A quad over the whole viewport in one colour, drawn without a program.
  virtual void DrawScreenRectangle(const TAlphaColorF& AColor) = 0;
  void DrawScreenRectangle(TAlphaColor AColor);
  virtual void BeginOrtho(float ALeft, float ATop, float ARight, float ABottom, float ANear, float AFar) = 0;
  virtual void BeginOrtho(const TOrthographicData& AData) = 0;
  virtual void EndOrtho() = 0;

  // Instancing: the next draw repeats its batch for AInstances model matrices (64 bytes
  // each, read from AData); the count falls back to 0 after that draw.
  void SetInstances(int AInstances, const void* AData);
  void UnsetInstances() { FInstanceCount = 0; }
  int InstanceCount() const { return FInstanceCount; }

  // The GPU copy of the mesh about to be drawn (set by the mesh, cleared by the next draw):
  // the draw takes its vertices and indices from there instead of the client arrays.
  TMeshBufferObject* CurrentCache() const { return FCurrentCache; }
  void SetCurrentCache(TMeshBufferObject* AValue) { FCurrentCache = AValue; }

  // The world point on the ray under AScreenPos, as far from the ray's origin as the
  // origin's own length (all four components).
  TPoint3D ScreenToWorld(const TPointF& AScreenPos, TProjection AProjection);

  // Writes ABitmap (when there is one) to APath + a random 8.3 name + ".bmp".
  void SaveDebugBitmap(const TBitmap* ABitmap, const std::string& APath);
  // One log line naming the program and texture objects (or "?") and the unit.
  void LogTextureBinding(const std::string& AMsg, const void* AProgram, const void* ATexture, int AIndex);

  // Uploads ACount records described by AType (a record type) to the uniforms
  // "AName[i].Field"; raises on a type that is no record, has no fields or holds a field
  // shaders cannot take.
  void SetShaderVariableArrayOfStruct(const std::string& AName, const TTypeInfo* AType, int ACount, const void* AData);

  // Scene frame: holds the platform's canvas lock from a successful begin to its end.
  bool BeginSceneRendering();
  void EndSceneRendering();

  // Frame buffers: the default target (its colour 0 is the context's texture), a multisample
  // default target when the context has one (preferred wherever both could serve; the
  // contexts of this system never make one: their own frame buffers are single-sample, and
  // SupportMS stays false), and the stack of bound frame buffers.
  TFrameBufferObject* DefaultFrameBuf() const { return FDefaultFrameBuf; }
  TFrameBufferObject* DefaultMSFrameBuf() const { return FDefaultMSFrameBuf; }
  bool SupportMS() const { return FSupportMS; }
  TFrameBufferObject* TranslucentBuf() const { return FTranslucentBuf; }
  // Binds (unbinds) the multisample default target when there is one, else the default one.
  void BindDefaultBuffer();
  void UnbindDefaultBuffer();
  void PushFBO(TFrameBufferObject* AFBO) { FFBOStack.push_back(AFBO); }
  // The top of the stack, removed; null when the stack is empty.
  TFrameBufferObject* PopFBO();
  // A frame buffer freed while bound through this context leaves the stack.
  void RemoveFBO(const TFrameBufferObject* AFBO) { std::erase(FFBOStack, AFBO); }
  TFrameBufferObject* GetCurrentlyBoundBuffer() const { return FFBOStack.empty() ? nullptr : FFBOStack.back(); }
  // The colour-0 texture of the bound frame buffer; the context's own texture when none is bound.
  TTexture* GetCurrentTexture() const;
  // The colour-0 texture of the default frame buffer; null without one.
  TTexture* GetDefaultTexture() const;
  // Attach ATexture (initialised first when it has no GPU object) to the default resp. the
  // translucent frame buffer; nothing for a null texture or a missing frame buffer.
  void AttachTextureToDefaultBuffer(TTexture* ATexture, TRenderTarget ATarget);
  void AttachTextureToTranslucentBuffer(TTexture* ATexture, TRenderTarget ATarget);
  // A 1x1 texture of AColor, made on first use, shared by everything this context draws
  // and freed with it: what a material's texture slot samples while it has no picture.
  TTexture* PlaceholderTexture(TAlphaColor AColor);
  // Gives the translucent frame buffer the default frame buffer's depth-stencil buffer, so
  // the translucent phase tests against the opaque depth.
  void LinkDepthBufferToTranslucentBuffer();

  // The GL viewport: saved into the old viewport by StorePreviousContextSize, set, read.
  virtual void StorePreviousContextSize() = 0;
  virtual void SetContextSize(const TVantrelContextSize& ASize) = 0;
  void SetContextSize(int AXOfs, int AYOfs, int AWidth, int AHeight) {
    SetContextSize(TVantrelContextSize{AXOfs, AYOfs, AWidth, AHeight});
  }
  virtual void GetContextSize(TVantrelContextSize& ASize) = 0;

  // Render passes. Only texture contexts keep a pass dictionary. Between BeginRenderPass
  // and EndRenderPass every primitive drawn goes through the pass (its kind filter and
  // material); intermediate passes draw every primitive once more with their material.
  TRenderPasses* RenderPasses() const { return FPasses.get(); }
  TRenderPass* CurrentPass() const { return FCurrentPass; }
  TRenderPass* GetCurrentRenderPass() const { return FCurrentPass; }
  const std::vector<TRenderPass*>& IntermediatePasses() const { return FIntermediatePasses; }
  void BeginRenderPass(TRenderPass* APass);
  // Pops the running pass; the one below becomes current. Nothing when none runs.
  void EndRenderPass();
  // Forgets the current pass at the start of a frame; the stack is kept.
  void ResetRenderPasses() { FCurrentPass = nullptr; }
  void AddIntermediatePass(TRenderPass* APass);
  // Passes made for this context tell it when they go, so no list of the context keeps a
  // freed pass; passes that outlive the context lose their context.
  void RenderPassCreated(TRenderPass* APass) { FPassesOfContext.push_back(APass); }
  void RenderPassDestroyed(TRenderPass* APass);
  // Runs the pass's iterations between its BeginScene and EndScene.
  void ExecuteRenderPass(TRenderPass* APass, TRenderContext* ARenderContext);
  // Runs the enabled pre- or post-processing passes; false without a render context or passes.
  bool ProcessRenderPasses(TRenderPassType AType, TRenderContext* ARenderContext);
  void PreProcessing(TRenderContext* ARenderContext);
  void PostProcessing(TRenderContext* ARenderContext);

  // Draws without the platform's material and matrix set-up (the passes' screen rectangles).
  // AKind may carry any of the engine's primitive kinds.
  void DirectDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                            const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                            int AIndexSize, int AIndexCount);
  void DirectDrawPrimitives(TVantrelPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                            const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                            int AIndexSize, int AIndexCount) {
    DirectDrawPrimitives(static_cast<TPrimitivesKind>(AKind), AVertices, AIndices, ADeclaration, AVertexSize,
                         AVertexCount, AIndexSize, AIndexCount);
  }
  // The material's Apply and the matrix variables it names; nothing for null. A handler
  // the apply calls may free the material's source: the material is then orphaned and,
  // when no one else holds it, freed before ApplyMaterial returns. A caller outside a draw
  // that resets or otherwise uses the material after the apply holds it (TMaterialHold)
  // across the apply and the reset, as a draw does.
  void ApplyMaterial(TMaterial* AMaterial);
  void ResetMaterial(TMaterial* AMaterial);

  // The translucent phase of the renderer.
  bool TranslucentRendering() const { return FTranslucentRendering; }
  // Fog of the frame (set by the viewport, read by materials).
  const TVantrelFogSettings& Fog() const { return FFog; }
  void SetFog(const TVantrelFogSettings& AValue) { FFog = AValue; }
  // Takes AMatrix as the projection; the context stops computing its own until its size,
  // scale or render-to matrix changes. The inverse projection is left as it was.
  void SetProjectionMatrix(const TMatrix3D& AMatrix) {
    FCurrentProjectionMatrix = AMatrix;
    FRecalcProjectionMatrix = false;
  }
  void SetTranslucentRendering(bool AValue) { FTranslucentRendering = AValue; }
  bool IsTranslucentRendering() const { return FTranslucentRendering; }
  // Work due right before the next draw call, run once (the targets a phase draws into,
  // made only when something draws); an empty one clears what was set.
  void SetBeforeNextDraw(std::function<void()> AProc) { FBeforeNextDraw = std::move(AProc); }
  void RunBeforeNextDraw() {
    if (FBeforeNextDraw) std::exchange(FBeforeNextDraw, nullptr)();
  }
  float TranslucentDistance() const { return FTranslucentDistance; }
  void SetTranslucentDistance(float AValue) { FTranslucentDistance = AValue; }
  // Camera matrix of the frame, stored by the viewport before its pre-processing passes.
  const TMatrix3D& OriginalCameraMatrix() const { return FOriginalCameraMatrix; }
  void SetOriginalCameraMatrix(const TMatrix3D& AValue) { FOriginalCameraMatrix = AValue; }
  // The layered material the next draw uses (set when such a material is applied).
  ILayeredMaterial* CurrentLayeredMaterial() const { return FCurrentLayeredMaterial; }
  void SetCurrentLayeredMaterial(ILayeredMaterial* AValue) { FCurrentLayeredMaterial = AValue; }

  const TMatrix3D& GetCurrentScreenMatrix() override;

 protected:
  void InitContext() override;
  bool DoBeginScene() override;
  void DoEndScene() override;
  void DoFreeBuffer() override;
  void DoResize() override;
  void DoSetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) override;
  // The platform's drawing, then a GL error check; no program stays in use afterwards.
  // At design time a failing draw raises nothing, so a broken scene does not stop the designer.
  void DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                        const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount, int AIndexSize,
                        int AIndexCount) override;
  float ProjectionNearPlane() const override { return FNearPlane; }
  float ProjectionFarPlane() const override { return FFarPlane; }

  virtual bool CanBeginScene() { return true; }
  // The buffer of per-instance model matrices, made on first use.
  void CreateInstanceBuffer();
  void FreeInstanceBuffer();
  // Advances AData past the ACount records it uploads.
  virtual void DoSetShaderVariableArrayOfStruct(const std::string& AName, const TTypeInfo* AType, int ACount,
                                                const uint8_t*& AData);
  virtual void DoSetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail,
                                      TStencilOpEx AFrontFaceZPass, TStencilOpEx ABackFaceFail,
                                      TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                                      uint32_t AFrontStencilMask, uint32_t ABackStencilMask) = 0;
  virtual void DoSetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) = 0;
  virtual void DoSetSmoothMode(const TSmoothSetting& ASetting) = 0;
  virtual void DoSetPointSprites(bool AEnabled) = 0;
  virtual void DoSetPointSpriteTextureMode() = 0;
  virtual void DoClearEx(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) = 0;
  virtual void DoClearBufferFloat(int ABuf, const float* APtr) = 0;
  virtual void DoSetContextStates(TFMXContextStates AStates) = 0;
  virtual void DoSetShaderVariableMat4(const std::string& AName, const TMatrix3D& AMatrix) = 0;
  virtual void DoSetShaderVariableInt(const std::string& AName, const std::vector<int32_t>& AValues) = 0;
  // Runs ADraw (one GL draw of the batch): once, or with a current layered material once
  // plus once per layer, the layers blended over the first draw without depth test; the
  // blending, alpha-blend and depth-test states are restored afterwards, also on failure,
  // and the layered material is cleared.
  void DrawLayeredPasses(const std::function<void()>& ADraw);
  // Behind DirectDrawPrimitives: the draw without the platform's material set-up.
  virtual void DoDirectDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                      const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                      int AIndexSize, int AIndexCount);
  // Tells the passes still made for this context that it goes.
  void DetachRenderPasses();
  // Links (once) and activates the program of the stages; nothing without a GL context.
  virtual void ActivateProgram(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                               TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                               TContextShader* APixelShader);

  TFrameBufferObject* FDefaultFrameBuf = nullptr;
  TFrameBufferObject* FDefaultMSFrameBuf = nullptr;
  bool FSupportMS = false;
  TFrameBufferObject* FTranslucentBuf = nullptr;
  float FNearPlane = 0.1f;
  float FFarPlane = 10000.0f;
  TBlendSettings FBlendingBuffers{};
  TVantrelContextSize FOldViewport{};
  std::vector<TVantrelShaderLight> FShaderLights;
  TBoundingBox FBoundary;
  TBoundingBox FFrustumBox;
  TVantrelFrustum FFrustum;
  TClipPlaneF FClippingPlanes[8];
  std::vector<TFrameBufferObject*> FFBOStack;
  std::vector<std::pair<TAlphaColor, TObjectPtr<TTexture>>> FPlaceholderTextures;
  bool FDefaultBufferFallbackBind = false;
  struct TRenderPassesDeleter {
    void operator()(TRenderPasses* APasses) const;
  };
  std::unique_ptr<TRenderPasses, TRenderPassesDeleter> FPasses;
  TRenderPass* FCurrentPass = nullptr;
  std::vector<TRenderPass*> FRenderPassStack;
  std::vector<TRenderPass*> FIntermediatePasses;
  std::vector<TRenderPass*> FPassesOfContext;
  bool FTranslucentRendering = false;
  std::function<void()> FBeforeNextDraw;
  float FTranslucentDistance = 0;
  TVantrelFogSettings FFog;
  TMatrix3D FOriginalCameraMatrix = TMatrix3D::Identity;
  ILayeredMaterial* FCurrentLayeredMaterial = nullptr;
  std::atomic<int> FMultipleSetContextState{0};
  TSmoothTargets FSmoothTargets;
  // Point-sprite coordinate origin as GL names it (GL_UPPER_LEFT) and the point limits.
  int FPointOrigin = 0x8CA2;
  float FPointThreshold = 5.0f;
  float FPointSizeMin = 1.0f;
  float FPointSizeMax = 512.0f;
  int FInstanceCount = 0;
  TBufferObject* FInstanceVAO = nullptr;
  TMeshBufferObject* FCurrentCache = nullptr;
};

}  // namespace vantrel
