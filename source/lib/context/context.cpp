/*
 * Engine-side operations of the 3D context: class-level queries forwarded to the default context
 * class when it is the engine's platform class, lights and clip planes, blending, shader program
 * activation, nested scene rendering, default frame buffers and the screen matrix. Linked programs
 * live in a list shared by every context, with CurrentShaderProgram pointing into it and
 * FailedLinks recording stage sets that would not link; RemoveProgram, ClearPrograms and
 * StageDeleted keep these three consistent. Each BeginSceneRendering that returns true holds the
 * canvas lock until its matching EndSceneRendering, and only the outermost pair calls
 * BeginOutermostScene and EndOutermostScene. The screen matrix is cached and rebuilt only while
 * FRecalcScreenMatrix is set, as SetNearPlane and SetFarPlane do.
 */
#include "lib/context/context.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "lib/context/buffers.h"
#include "lib/context/render_passes.h"
#include "lib/context/shader.h"
#include "platform/fmx/canvas.h"
#include "platform/fmx/material.h"
#include "platform/fmx/texture.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

// InitContext copies these two into each context's planes.
float DefaultNearPlane = 0.1f;
float DefaultFarPlane = 10000.0f;
// With 0, GetBlendingByIndex returns disabled blending for every index.
int MaxBlendingBuffers = 0;
bool IsDesignTime = false;
// Process-wide counters; ResetDrawCallDiagnostics zeroes them one at a time, not as a single step.
std::atomic<int64_t> GlobalDrawCalls{0};
std::atomic<int64_t> GlobalDrawInstances{0};
std::atomic<int64_t> GlobalTotalVertexCount{0};
std::atomic<int64_t> GlobalTotalIndexCount{0};

namespace {

constexpr char SInvalidContext[] = "TVantrelContext.CreateFromTexture failed - invalid context";
// %s takes the class name and %d the error code from HasAnyErrors.
constexpr char SCannotBeginScene[] = "cannot begin rendering scene for %s: %d";
constexpr char SCannotEndScene[] = "cannot end rendering scene for %s: %d";

// Linked programs of the shared GL context and the one in use.
std::vector<std::unique_ptr<TShaderProgram>>& ShaderPrograms() {
  // A function-local static, constructed on the first call; destroying an entry frees its program.
  static std::vector<std::unique_ptr<TShaderProgram>> LPrograms;
  return LPrograms;
}
// Points into ShaderPrograms; RemoveProgram and ClearPrograms null it before its owner is freed.
TShaderProgram* CurrentShaderProgram = nullptr;

// Stages (vertex, geometry, tessellation evaluation and control, pixel) that compiled but
// did not link together: reported once, not linked again at every draw.
using TStageHandles = std::array<uintptr_t, 5>;
std::vector<TStageHandles>& FailedLinks() {
  static std::vector<TStageHandles> LFailed;
  return LFailed;
}
// Fills the array in the order given, 0 for a null stage: {vs, null, null, null, ps} gives {vsH,
// 0, 0, 0, psH}. Entries compare equal only when callers pass stages in the same order.
TStageHandles StageHandles(std::initializer_list<const TContextShader*> AStages) {
  TStageHandles LHandles{};
  size_t I = 0;
  for (const TContextShader* LStage : AStages) LHandles[I++] = LStage ? LStage->Handle() : 0;
  return LHandles;
}

// Index -3 becomes 0 and 12 becomes 7, so an out-of-range index addresses an end plane instead of
// raising.
int ClampPlane(int AIndex) { return std::clamp(AIndex, 0, 7); }

}  // namespace

TClass TVantrelContext::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelContext>("TVantrelContext", "Vantrel.Context", TContext3D::ClassInfo()).Build();
  return LInfo;
}

// ---- class operations -----------------------------------------------------------------

const TVantrelContextClass* TVantrelContext::PlatformClass() {
  // Null when no default class is set, and also when the default class is not a
  // TVantrelContextClass.
  if (!TContextManager::HasDefaultContextClass()) return nullptr;
  // Asked on every GPU step: the cast is remembered per default class.
  static const TContext3DClass* LClass = nullptr;
  static const TVantrelContextClass* LEngineClass = nullptr;
  const TContext3DClass* LDefault = &TContextManager::DefaultContextClass();
  // The dynamic_cast is redone only when the default class pointer changes.
  if (LDefault != LClass) {
    LClass = LDefault;
    LEngineClass = dynamic_cast<const TVantrelContextClass*>(LDefault);
  }
  return LEngineClass;
}

// False when there is no engine class at all.
bool TVantrelContext::IsContextAvailable() {
  const TVantrelContextClass* C = PlatformClass();
  return C && C->PlatformIsContextAvailable();
}

// Throws on an invalid class; returns 0 without compiling when no context is available.
uint32_t TVantrelContextClass::CompileShaderSource(uint32_t AType, const std::vector<uint8_t>& ACode) const {
  if (!Valid()) throw Exception(SInvalidContext);
  if (!PlatformIsContextAvailable()) return 0;
  const uint32_t LHandle = ShaderProgramClass->BuildShader(AType, ACode, IsDesignTime);
  intptr_t LError = 0;
  // Any pending error after the build raises, carrying the source bytes as text.
  if (PlatformHasAnyErrors(LError))
    RaiseShaderCompileException(nullptr, IsDesignTime, SCannotCreateShader, ClassName(), "",
                                std::string(ACode.begin(), ACode.end()));
  return LHandle;
}

bool TVantrelContext::HasAnyErrors() {
  intptr_t LError = 0;
  return HasAnyErrors(LError);
}

bool TVantrelContext::HasAnyErrors(intptr_t& AError) {
  // Zeroed first, so a caller sees 0 when there is no engine class.
  AError = 0;
  const TVantrelContextClass* C = PlatformClass();
  return C && C->PlatformHasAnyErrors(AError);
}

// Each query yields an empty string, 0 or Undefined without an engine class; the repeated
// PlatformClass call hits its cache.
std::string TVantrelContext::GetVendorName() { return PlatformClass() ? PlatformClass()->PlatformGetVendorName() : ""; }
std::string TVantrelContext::GetRendererName() {
  return PlatformClass() ? PlatformClass()->PlatformGetRendererName() : "";
}
std::string TVantrelContext::GetVersion() { return PlatformClass() ? PlatformClass()->PlatformGetVersion() : ""; }
std::string TVantrelContext::GetExtensionString() {
  return PlatformClass() ? PlatformClass()->PlatformGetExtensionString() : "";
}
int TVantrelContext::MaxDrawBuffers() { return PlatformClass() ? PlatformClass()->PlatformMaxDrawBuffers() : 0; }
int TVantrelContext::DirectStateAccess() {
  return PlatformClass() ? PlatformClass()->PlatformDirectStateAccess() : 0;
}
int TVantrelContext::MaxVertexShaderUniformBlocks() {
  return PlatformClass() ? PlatformClass()->PlatformMaxVertexShaderUniformBlocks() : 0;
}
int TVantrelContext::MaxFragmentShaderUniformBlocks() {
  return PlatformClass() ? PlatformClass()->PlatformMaxFragmentShaderUniformBlocks() : 0;
}
int TVantrelContext::MaxUniformBlockSize() {
  return PlatformClass() ? PlatformClass()->PlatformMaxUniformBlockSize() : 0;
}

TContextShaderArch TVantrelContext::GetShaderArch() {
  return PlatformClass() ? PlatformClass()->PlatformGetShaderArch() : TContextShaderArch::Undefined;
}
bool TVantrelContext::TextureCompressionAllowed() {
  return PlatformClass() && PlatformClass()->PlatformTextureCompressionAllowed();
}

void TVantrelContext::ResetDrawCallDiagnostics() {
  GlobalDrawCalls.exchange(0);
  GlobalDrawInstances.exchange(0);
  GlobalTotalVertexCount.exchange(0);
  GlobalTotalIndexCount.exchange(0);
}

// ---- construction ---------------------------------------------------------------------

void TVantrelContext::Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                bool ADepthStencil) {
  TContext3D::Construct(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
}

// A texture-backed context also gets its render passes and buffer; validity is checked after the
// base construction.
void TVantrelContext::Construct(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  TContext3D::Construct(ATexture, AMultisample, ADepthStencil);
  if (!Valid()) throw Exception(SInvalidContext);
  FPasses.reset(new TRenderPasses(this));
  CreateBuffer();
}

TVantrelContext::~TVantrelContext() {
  // The owned passes go first, while the lists they leave still exist; a scene of one of
  // them left open has no context to give its size back to.
  for (TRenderPass* LPass : FPassesOfContext) LPass->FInScene = false;
  // FPasses is reset before DetachRenderPasses, so the owned passes leave the lists while they
  // still exist.
  FPasses.reset();
  DetachRenderPasses();
  FreeInstanceBuffer();
  // Drops remembered frame buffer binds for this context last.
  ForgetFrameBufferBindsOf(this);
}

void TVantrelContext::InitContext() {
  TContext3D::InitContext();
  FNearPlane = DefaultNearPlane;
  FFarPlane = DefaultFarPlane;
  FShaderLights.clear();
}

// Both matrices are only flagged; they are rebuilt on the next request.
void TVantrelContext::SetNearPlane(float AValue) {
  FNearPlane = AValue;
  FRecalcProjectionMatrix = FRecalcScreenMatrix = true;
}

void TVantrelContext::SetFarPlane(float AValue) {
  FFarPlane = AValue;
  FRecalcProjectionMatrix = FRecalcScreenMatrix = true;
}

// ---- lights and clip planes -----------------------------------------------------------

int TVantrelContext::AddLight(const TLightDescription& ALight) {
  // FLights and FShaderLights stay parallel, so the returned index addresses the same light in
  // both.
  FLights.push_back(ALight);
  FShaderLights.push_back(TVantrelShaderLight::Create(ALight));
  return static_cast<int>(FShaderLights.size()) - 1;
}

int TVantrelContext::AddLight(const TVantrelShaderLight& ALight) {
  FLights.push_back(ALight.ToLightDescription());
  FShaderLights.push_back(ALight);
  return static_cast<int>(FShaderLights.size()) - 1;
}

void TVantrelContext::RemoveLight(int AIndex) {
  // Bounds are checked against FShaderLights and both lists lose the same index.
  if (AIndex < 0 || AIndex >= static_cast<int>(FShaderLights.size()))
    throw EListError(Format("List index out of bounds (%d)", AIndex));
  FLights.erase(FLights.begin() + AIndex);
  FShaderLights.erase(FShaderLights.begin() + AIndex);
}

void TVantrelContext::ClearLights() {
  FLights.clear();
  FShaderLights.clear();
}

void TVantrelContext::ActivateClipPlane(int AIndex, const TPlaneF& APlane) {
  // Enabled together with the plane; DeactivateClipPlane resets the entry to its default.
  FClippingPlanes[ClampPlane(AIndex)] = {true, APlane};
}

void TVantrelContext::DeactivateClipPlane(int AIndex) { FClippingPlanes[ClampPlane(AIndex)] = {}; }

PClipPlaneF TVantrelContext::GetClippingPlane(int AIndex) { return &FClippingPlanes[ClampPlane(AIndex)]; }

bool TVantrelContext::IsClippingPlaneActive(int AIndex) const { return FClippingPlanes[ClampPlane(AIndex)].Enabled; }

// ---- states and blending --------------------------------------------------------------

void TVantrelContext::SetContextStates(TFMXContextStates AStates) {
  // The counter stays raised while states are set one by one and is lowered again even when one
  // raises, before DoSetContextStates receives the whole set once.
  ++FMultipleSetContextState;
  try {
    // Every state index is visited in enumeration order, whatever order the set holds them in.
    for (int I = 0; I < ContextStateCount; ++I) {
      const auto LState = static_cast<TContextState>(I);
      if (AStates.Contains(LState)) SetContextState(LState);
    }
  } catch (...) {
    --FMultipleSetContextState;
    throw;
  }
  --FMultipleSetContextState;
  DoSetContextStates(AStates);
}

TBlendSetting TVantrelContext::GlobalBlending() const {
  const TVantrelContextClass* C = PlatformClass();
  return C ? C->GetDefaultBlending() : TBlendSetting::CreateForFMX();
}

TBlendSettings TVantrelContext::GetBlendings() {
  // A static shared by all contexts: only the first GetBlendings call in the process applies the
  // global blending to index 0, on whichever context makes it.
  static bool LDefaultApplied = false;
  if (!LDefaultApplied) {
    LDefaultApplied = true;
    SetBlendingByIndex(0, GlobalBlending());
  }
  return FBlendingBuffers;
}

void TVantrelContext::SetBlendings(const TBlendSettings& AValue) {
  // Everything is reset first, so buffers past AValue.size() end up with default settings.
  FBlendingBuffers = {};
  for (uint32_t I = 0; I < AValue.size(); ++I) SetBlendingByIndex(I, AValue[I]);
}

TBlendSetting TVantrelContext::GetBlendingByIndex(uint32_t AIndex) const {
  // Both the configured count and the 32-entry array bound limit the index.
  if (MaxBlendingBuffers > 0 && AIndex < static_cast<uint32_t>(MaxBlendingBuffers) && AIndex < 32)
    return FBlendingBuffers[AIndex];
  return TBlendSetting::Create(false);
}

// ---- programs -------------------------------------------------------------------------

TShaderProgram* TVantrelContext::GetCurrentProgram() { return CurrentShaderProgram; }

int TVantrelContext::ProgramCount() { return static_cast<int>(ShaderPrograms().size()); }

// Only vertex and pixel handles are compared; the first match is returned even if it also links
// other stages.
TShaderProgram* TVantrelContext::GetProgram(TContextShader* AVertexShader, TContextShader* APixelShader) {
  if (!AVertexShader || !APixelShader || !IsContextAvailable()) return nullptr;
  if (AVertexShader->Handle() == 0 || APixelShader->Handle() == 0) return nullptr;
  for (const auto& LProgram : ShaderPrograms())
    if (LProgram->VS() == AVertexShader->Handle() && LProgram->PS() == APixelShader->Handle())
      return LProgram.get();
  return nullptr;
}

void TVantrelContext::RemoveProgram(TShaderProgram* AProgram) {
  // A null or unknown pointer leaves the list untouched.
  if (!AProgram) return;
  auto& LPrograms = ShaderPrograms();
  const auto LIt = std::find_if(LPrograms.begin(), LPrograms.end(),
                                [AProgram](const std::unique_ptr<TShaderProgram>& P) { return P.get() == AProgram; });
  if (LIt == LPrograms.end()) return;
  // The program in use goes with it: nothing may draw with a freed program.
  if (CurrentShaderProgram == AProgram) CurrentShaderProgram = nullptr;
  LPrograms.erase(LIt);
}

void TVantrelContext::ClearPrograms() {
  CurrentShaderProgram = nullptr;
  ShaderPrograms().clear();
  // Failed combinations are forgotten as well, so every set is linked afresh.
  FailedLinks().clear();
}

// Every failed combination containing the handle is removed; 0 is skipped because it marks an
// absent stage.
void TVantrelContext::StageDeleted(uintptr_t AHandle) {
  if (AHandle == 0) return;
  // The driver may give the name to a new stage: that one is linked afresh.
  std::erase_if(FailedLinks(), [AHandle](const TStageHandles& AStages) {
    return std::find(AStages.begin(), AStages.end(), AHandle) != AStages.end();
  });
}

int TVantrelContext::TextureUnitFromName(const std::string& AName) {
  const std::string LName = LowerCase(AName);
  // rfind at position 0 is a case-insensitive prefix test: "Texture3" yields 3, while "tex",
  // "texture" and "textureA" all yield 0.
  if (LName.rfind("texture", 0) != 0) return 0;
  int32_t LUnit = 0;
  return TryStrToInt(LName.substr(7), LUnit) ? LUnit : 0;
}

void TVantrelContext::SetShaders(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                                 TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                                 TContextShader* APixelShader) {
  // Without both a vertex and a pixel stage, nothing is initialized or activated.
  if (!AVertexShader || !APixelShader) return;
  // Stages without a GPU object are initialized before activation, so an existing program can
  // match them.
  for (TContextShader* LStage : {AVertexShader, APixelShader, AGeometryShader, ATessEvalShader, ATessCtrlShader})
    if (LStage && LStage->Handle() == 0) TContextManager::InitializeShader(LStage);
  if (IsContextAvailable())
    ActivateProgram(AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader);
}

void TVantrelContext::DoSetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) {
  SetShaders(AVertexShader, nullptr, nullptr, nullptr, APixelShader);
}

void TVantrelContext::ActivateProgram(TContextShader* AVertexShader, TContextShader* AGeometryShader,
                                      TContextShader* ATessEvalShader, TContextShader* ATessCtrlShader,
                                      TContextShader* APixelShader) {
  if (!IsContextAvailable() || !AVertexShader || !APixelShader) return;
  TShaderProgram* LProgram = nullptr;
  // A program is searched for only when both required stages have handles; otherwise the link path
  // below decides.
  if (AVertexShader->Handle() != 0 && APixelShader->Handle() != 0)
    for (const auto& LCandidate : ShaderPrograms())
      if (LCandidate->Matches(AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader)) {
        LProgram = LCandidate.get();
        break;
      }
  if (!LProgram) {
    // A stage that did not compile (and was reported then) has no program and is not linked
    // at every draw; drawing on with the program of whatever was drawn before would show
    // another material's shading. An optional stage without a GPU object (no source) is
    // absent: the program is linked without it.
    const auto LBroken = [](TContextShader* AStage) {
      return AStage && AStage->Handle() != 0 && !StageCompiled(AStage);
    };
    // Stages that compiled but failed to link were reported then, the same way.
    const TStageHandles LStages =
        StageHandles({AVertexShader, AGeometryShader, ATessEvalShader, ATessCtrlShader, APixelShader});
    // The handle array is built in the same order as when failures are recorded below, so equal
    // sets compare equal.
    const bool LFailedBefore = std::find(FailedLinks().begin(), FailedLinks().end(), LStages) != FailedLinks().end();
    if (LFailedBefore || !StageCompiled(AVertexShader) || !StageCompiled(APixelShader) || LBroken(AGeometryShader) ||
        LBroken(ATessEvalShader) || LBroken(ATessCtrlShader)) {
      // With no usable program, the default one is activated instead of leaving the previous one
      // in use.
      CurrentShaderProgram = nullptr;
      ShaderProgramClass->ActivateDefault();
      return;
    }
    try {
      // The new program is appended before its errors are checked, so it stays cached even when
      // activation then raises.
      ShaderPrograms().emplace_back(ShaderProgramClass->Create(&ContextClass(), AVertexShader, AGeometryShader,
                                                               ATessEvalShader, ATessCtrlShader, APixelShader));
    } catch (const EContext3DException& E) {
      // Only the stages' own failure is kept; a GL error left by someone else is not theirs.
      const std::string_view LLinkFailure(SCannotCreateProgram, std::string_view(SCannotCreateProgram).find('%'));
      // The set is recorded so that later calls go to the default program without linking again.
      if (E.Message().starts_with(LLinkFailure)) FailedLinks().push_back(LStages);
      CurrentShaderProgram = nullptr;
      throw;
    }
    LProgram = ShaderPrograms().back().get();
    // Checked once, when the program is made: activating a linked program is asked for on every draw.
    if (HasAnyErrors()) RaiseContextException(this, SCannotActivateShaderProgram, ClassName());
  }
  // Both a found and a newly linked program become current and are put to use.
  CurrentShaderProgram = LProgram;
  LProgram->Use();
}

bool TVantrelContext::StageCompiled(const TContextShader* AShader) {
  // A null stage or one without a handle counts as not compiled.
  return AShader && AShader->Handle() != 0 && ShaderProgramClass->ShaderCompiled(AShader->Handle());
}

void TVantrelContext::SetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix, bool AAsMat4) {
  if (AAsMat4)
    DoSetShaderVariableMat4(AName, AMatrix);
  else
    DoSetShaderVariable(AName, AMatrix);
}

void TVantrelContext::SetShaderVariableInt(const std::string& AName, const std::vector<int32_t>& AValues) {
  DoSetShaderVariableInt(AName, AValues);
}

// ---- scene frame ----------------------------------------------------------------------

bool TVantrelContext::BeginSceneRendering() {
  TCanvas::Lock();
  bool LResult = false;
  try {
    // Nested calls return true without starting anything while the count is positive; a negative
    // count fails; only zero begins the outermost scene.
    LResult = FBeginSceneCount != 0 ? FBeginSceneCount > 0 : BeginOutermostScene();
  } catch (...) {
    TCanvas::Unlock();
    throw;
  }
  // A failed begin releases the lock and leaves the count unchanged.
  if (!LResult) {
    TCanvas::Unlock();
    return false;
  }
  ++FBeginSceneCount;
  return true;
}

void TVantrelContext::EndSceneRendering() {
  // Without a matching begin nothing was locked: nothing to end or unlock.
  if (FBeginSceneCount <= 0) return;
  // Unlocks on every path out, including when EndOutermostScene raises.
  struct TUnlock {
    ~TUnlock() { TCanvas::Unlock(); }
  } LUnlock;
  if (FBeginSceneCount == 1) {
    // Zeroed before ending, so an exception still leaves no scene counted as open.
    FBeginSceneCount = 0;
    EndOutermostScene();
    return;
  }
  --FBeginSceneCount;
}

bool TVantrelContext::DoBeginScene() {
  if (!Valid()) return false;
  // DoEndScene restores this size from FOldViewport.
  StorePreviousContextSize();
  TTexture* LTexture = GetCurrentTexture();
  // The viewport follows the current target: the top frame buffer's colour texture, else the
  // context texture, else the pixel size.
  const int W = LTexture ? LTexture->Width() : PixelWidth();
  const int H = LTexture ? LTexture->Height() : PixelHeight();
  SetContextSize({0, 0, W, H});
  intptr_t LError = 0;
  // Errors are checked after the size is set, so a raise leaves the new viewport in place.
  if (HasAnyErrors(LError)) RaiseContextException(this, SCannotBeginScene, ClassName(), int(LError));
  if (!CanBeginScene()) return false;
  const bool LResult = TContext3D::DoBeginScene();
  if (FFBOStack.empty()) {
    BindDefaultBuffer();
    // Records whether the bind left something stacked, so DoEndScene unbinds only in that case.
    FDefaultBufferFallbackBind = !FFBOStack.empty();
  }
  return LResult;
}

void TVantrelContext::DoEndScene() {
  if (!Valid()) return;
  SetContextSize(FOldViewport);
  intptr_t LError = 0;
  if (HasAnyErrors(LError)) RaiseContextException(this, SCannotEndScene, ClassName(), int(LError));
  // Only a bind made by DoBeginScene is undone here, and only if the stack still holds something.
  if (FDefaultBufferFallbackBind) {
    if (!FFBOStack.empty()) UnbindDefaultBuffer();
    FDefaultBufferFallbackBind = false;
  }
  TContext3D::DoEndScene();
}

void TVantrelContext::DoFreeBuffer() {
  // FreeAndNil nulls each member, so a later DoResize skips the freed buffers.
  for (TFrameBufferObject** LBuffer : {&FDefaultMSFrameBuf, &FDefaultFrameBuf, &FTranslucentBuf})
    FreeAndNil(*LBuffer);
}

void TVantrelContext::DoResize() {
  if (!Valid()) return;
  // The default target holds the context's texture: it follows the size also beside a
  // multisample one.
  for (TFrameBufferObject* LBuffer : {FDefaultMSFrameBuf, FDefaultFrameBuf, FTranslucentBuf})
    if (LBuffer) LBuffer->Resize(PixelWidth(), PixelHeight());
}

void TVantrelContext::BindDefaultBuffer() {
  // The multisample buffer is preferred when it exists.
  if (TFrameBufferObject* LBuffer = FDefaultMSFrameBuf ? FDefaultMSFrameBuf : FDefaultFrameBuf) LBuffer->Bind(this);
}

void TVantrelContext::UnbindDefaultBuffer() {
  if (TFrameBufferObject* LBuffer = FDefaultMSFrameBuf ? FDefaultMSFrameBuf : FDefaultFrameBuf) LBuffer->Unbind(this);
}

TFrameBufferObject* TVantrelContext::PopFBO() {
  // Null on an empty stack; ownership of the popped buffer is not transferred.
  if (FFBOStack.empty()) return nullptr;
  TFrameBufferObject* LTop = FFBOStack.back();
  FFBOStack.pop_back();
  return LTop;
}

TTexture* TVantrelContext::GetCurrentTexture() const {
  if (FFBOStack.empty()) return FTexture;
  return FFBOStack.back()->GetTexture(TRenderTarget::Color_0);
}

// ---- matrices -------------------------------------------------------------------------

const TMatrix3D& TVantrelContext::GetCurrentScreenMatrix() {
  // Returns the cached matrix until a plane change flags it.
  if (!FRecalcScreenMatrix) return FCurrentScreenMatrix;
  TMatrix3D S;
  // A render-to matrix is used unchanged unless it has a zero x offset and a unit x scale.
  if (FRenderToMatrix.m41 != 0 || FRenderToMatrix.m11 != 1) {
    S = FRenderToMatrix;
  } else {
    const float W = float(FWidth), H = float(FHeight);
    const TMatrix3D O = TMatrix3D::CreateOrthoOffCenterRH(0, H, W, 0, FNearPlane, FFarPlane);
    // A height near zero would make the aspect W/H blow up, so a fixed aspect of 1 with planes 1
    // to 1000 is used instead.
    TMatrix3D P = std::fabs(H) <= 1e-4f ? TMatrix3D::CreatePerspectiveFovRH(std::numbers::pi_v<float> / 6, 1.0f, 1.0f, 1000.0f)
                                        : TMatrix3D::CreatePerspectiveFovRH(std::numbers::pi_v<float> / 6, W / H, FNearPlane,
                                                                            FFarPlane);
    TMatrix3D T1 = TMatrix3D::Identity;
    T1.m43 = -2;
    P = T1 * P;
    // K is the ratio of the ortho x scale to the perspective x scale; T2 scales x by 2K and y and
    // z by -2K, flipping them.
    const float K = O.m11 / P.m11;
    TMatrix3D T2 = TMatrix3D::Identity;
    T2.m11 = 2 * K;
    T2.m22 = -2 * K;
    T2.m33 = -2 * K;
    P = T2 * P;
    TMatrix3D T3 = TMatrix3D::Identity;
    // For an 800 by 600 context this shifts by -400 and -300, placing the middle pixel at the
    // origin.
    T3.m41 = -W / 2;
    T3.m42 = -H / 2;
    S = T3 * P;
  }
  FCurrentScreenMatrix = S;
  // The inverse is cached together with the matrix, so both stay in step.
  FCurrentScreenInvMatrix = S.Inverse();
  FRecalcScreenMatrix = false;
  return FCurrentScreenMatrix;
}

}  // namespace vantrel
