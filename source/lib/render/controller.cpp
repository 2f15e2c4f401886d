/*
 * Implements the render-pass controller and the pieces it drives. A pass controller owns a
 * renderer sized from its viewport, or borrows one set from outside. It registers a TRenderPass in
 * the viewport context's pass map, under its id or a key built from its class and address, and
 * answers that pass's begin and end callbacks: it swaps the viewport's current renderer, binds the
 * renderer context, saves and restores the camera, and raises its events. Pass materials register
 * shaders under names unique to each instance and read the previous renderer's composite target,
 * while their material source follows an input pass through free notifications. Managed-control
 * lists keep a multimap from control to item beside the collection, which feeds the
 * allowed/ignored filter, and RectToFBO passes draw a cached rectangle with the pass material.
 */
#include "lib/render/controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lib/context/context.h"
#include "lib/context/shader.h"
#include "lib/context/texturing.h"
#include "lib/render/viewport.h"
#include "lib/scene/controls.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

// Thrown by RenderToContext when the method is not RectToFBO, the destination is null or the
// material is missing; at design time those paths return quietly instead.
constexpr char SRenderListToFBOUnsupported[] = "TRenderPassMethod.RenderListToFBO failed - unsupported for rendering branch";
constexpr char SUnknownMethodUnsupported[] = "TRenderPassMethod.<unknown> failed - unsupported for rendering branch";
constexpr char SInvalidDestination[] = "RenderToContext failed - invalid destination texture";
constexpr char SMissingMaterialShader[] = "pass-controller: failed to render to context - missing material shader";
// Format argument: the pass id, which is given to the renderer when it is made.
constexpr char SRendererTypeNotSupported[] = "renderer type not supported in render-pass %s";
// Format arguments in order: this pass's class name, the contested key, and the class name of the
// controller that holds the key, or "?" when that pass has none.
constexpr char SPassIdTaken[] = "<WARNING> %s: render pass \"%s\" is skipped - the id belongs to a %s";


// Exactly the same rectangle: the rectangle buffers hold its corners, not only its size.
bool SameRect(const TRectF& A, const TRectF& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

// Halves each axis and, through m41–m43 (the translation row of this row-vector matrix type), adds
// 0.5, mapping -1..1 onto 0..1: x = -1 gives -0.5 + 0.5 = 0 and x = 1 gives 1; GetTextureMatrix
// multiplies it in when bias is asked for.
TMatrix3D BiasMatrix() {
  TMatrix3D M = TMatrix3D::Identity;
  M.m11 = 0.5f;
  M.m22 = 0.5f;
  M.m33 = 0.5f;
  M.m41 = 0.5f;
  M.m42 = 0.5f;
  M.m43 = 0.5f;
  return M;
}

}  // namespace

// Names are listed by ordinal, so their order must follow the enumerators; the function-local
// static is built once, on the first call, and the returned pointer stays valid for the program's
// life.
const TEnumTypeInfo* GetTypeInfo(const TRenderPassType*) {
  static const TEnumTypeInfo LInfo("TRenderPassType", {"Pre", "Intermediate", "Post"}, sizeof(TRenderPassType));
  return &LInfo;
}

// Same scheme: ordinal 0 is RenderListToFBO, which is also the property default.
const TEnumTypeInfo* GetTypeInfo(const TRenderPassMethod*) {
  static const TEnumTypeInfo LInfo("TRenderPassMethod", {"RenderListToFBO", "RectToFBO"}, sizeof(TRenderPassMethod));
  return &LInfo;
}

// Same scheme for the rendering procedure, with DefaultRendering at ordinal 0.
const TEnumTypeInfo* GetTypeInfo(const TRenderPassRenderingProc*) {
  static const TEnumTypeInfo LInfo("TRenderPassRenderingProc", {"DefaultRendering", "ListRendering"},
                                   sizeof(TRenderPassRenderingProc));
  return &LInfo;
}

// Vertex stage for pass rectangles: the position goes out untransformed in v_Position, and
// gl_Position takes each component as the dot product with one of the four uniform rows, so the
// rows must hold the matrix laid out for that use.
const char PassRectVertexShader[] = R"(#version 430
in vec3 a_Position;
in vec2 a_TexCoord0;
uniform vec4 _ModelViewProjMatrix[4];
out vec4 v_Position;
out vec4 TEX0;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  v_Position = p;
  TEX0 = vec4(a_TexCoord0.xy, 0.0, 1.0);
  gl_Position = vec4(dot(p, _ModelViewProjMatrix[0]), dot(p, _ModelViewProjMatrix[1]),
                     dot(p, _ModelViewProjMatrix[2]), dot(p, _ModelViewProjMatrix[3]));
}
)";

// Returns a streaming callback that reads one point field and stores it through the captured
// position; the TPosition3D must still exist whenever the reader is invoked.
std::function<void(TReader&)> Point3DFieldReader(TPosition3D* APosition) {
  return [APosition](TReader& AReader) {
    TPoint3D P;
    ReadPoint3DField(AReader, P);
    APosition->SetPoint(P);
  };
}

// GLSL struct text for a light; any uniform data written for it must follow this member order and
// these types.
const char PassLightStruct[] = R"(struct Light {
  int _LightType;
  vec4 _Position;
  vec4 _Direction;
  vec4 _Ambient;
  vec4 _Diffuse;
  vec4 _Specular;
  vec4 _Scattering;
  float _SpotCutOff;
  float _SpotCosCutoff;
  float _SpotExponent;
  float _ConstantAttenuation;
  float _LinearAttenuation;
  float _QuadraticAttenuation;
  float _Intensity;
  int _Enabled;
};
)";

// Copies enabled lights in the context's order into AOut and stops once AMax have been written;
// disabled ones are skipped and do not count. With AMax = 0, nothing is copied and 0 is returned;
// AOut needs room for AMax entries.
int CollectEnabledLights(const TVantrelContext& AContext, TVantrelShaderLight* AOut, int AMax) {
  int LCount = 0;
  for (const TVantrelShaderLight& LLight : AContext.ShaderLights()) {
    if (LCount >= AMax) break;
    if (LLight.IsEnabled()) AOut[LCount++] = LLight;
  }
  return LCount;
}

// Includes every flag whose ordinal lies from 0 up to and including ShaderStorageBarrierBit.
TMemoryBarrierFlags AllMemoryBarrierFlags() {
  TMemoryBarrierFlags LAll;
  for (int I = 0; I <= static_cast<int>(TMemoryBarrierFlag::ShaderStorageBarrierBit); ++I)
    LAll.Include(static_cast<TMemoryBarrierFlag>(I));
  return LAll;
}

// ---- TPassPingPong -----------------------------------------------------------------------

TPassPingPong::~TPassPingPong() { FreeAndNil(FTexture); }

// Picks the texture that iteration AIndex of ACount draws into, so that iterations alternate and
// the last one, AIndex = ACount - 1, always lands in AOutput. With ACount = 3: index 0 gives (2 %
// 2 = 0) the output, index 1 the private texture, index 2 the output again; with ACount = 2, index
// 0 gets the private texture.
TTexture* TPassPingPong::Target(TTexture* AOutput, int AIndex, int ACount) {
  // A null output is returned as it is, and FLastTarget records whichever texture was handed out
  // for GetFinalOutputTexture-style callers.
  if (!AOutput || (ACount - 1 - AIndex) % 2 == 0) return FLastTarget = AOutput;
  // The private texture is remade only when missing or when its size differs from the output's, so
  // a steady size reuses it across frames.
  if (!FTexture || FTexture->Width() != AOutput->Width() || FTexture->Height() != AOutput->Height()) {
    FreeAndNil(FTexture);
    FTexture = TVantrelTexture::Create();
    FTexture->SetStyle({TTextureStyle::RenderTarget});
    // Stored as the output is, so that every iteration filters alike.
    if (auto* LOutput = dynamic_cast<TVantrelTexture*>(AOutput)) {
      FTexture->SetComponents(LOutput->Components());
      FTexture->SetFormat(LOutput->Format());
      FTexture->SetDataType(LOutput->DataType());
    } else {
      FTexture->SetComponents(TPixelFormatEx::RGBA8);
      FTexture->SetFormat(TPixelFormatEx::BGRA);
      FTexture->SetDataType(TVantrelTextureDataType::dtUnsignedByte);
    }
    // ClampToEdge makes samples taken past the border repeat the edge texels instead of wrapping
    // to the opposite side.
    FTexture->SetWrapS(TVantrelTextureWrap::ClampToEdge);
    FTexture->SetWrapT(TVantrelTextureWrap::ClampToEdge);
    FTexture->SetSize(AOutput->Width(), AOutput->Height());
  }
  return FLastTarget = FTexture;
}

// ---- TVantrelController ------------------------------------------------------------------

TClass TVantrelController::ClassInfo() {
  // Only Enabled is published here, and it is marked stored so it is written even when true.
  static const TClass LInfo =
      TClassBuilder<TVantrelController>("TVantrelController", "Vantrel.Controller", TFmxObject::ClassInfo())
          .Property("Enabled", &TVantrelController::GetEnabled, &TVantrelController::SetEnabled)
          .Stored(true)
          .Build();
  return LInfo;
}

void TVantrelController::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  // Enabled is atomic, written with release and read with acquire, so a reader on another thread
  // sees a value stored by SetEnabled.
  FEnabled.store(true, std::memory_order_release);
}

void TVantrelController::SetEnabled(bool AValue) { FEnabled.store(AValue, std::memory_order_release); }

bool TVantrelController::GetEnabled() const { return FEnabled.load(std::memory_order_acquire); }

// ---- the pass material pair --------------------------------------------------------------

TClass TVantrelRenderPassMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassMaterial>(
                                  "TVantrelRenderPassMaterial", "Vantrel.Controller", TCustomMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

// The source is stored before the base construction runs, so it is already set for anything that
// construction calls.
void TVantrelRenderPassMaterial::Construct(TVantrelRenderPassMaterialSource* ASource) {
  FSource = ASource;
  TCustomMaterial::Construct();
}

// The program is removed only when both shaders were registered; a material that never called
// RegisterPassShaders leaves the context alone.
TVantrelRenderPassMaterial::~TVantrelRenderPassMaterial() {
  if (FVertexShader && FPixelShader) TVantrelContext::RemoveProgram(FVertexShader, FPixelShader);
}

void TVantrelRenderPassMaterial::RegisterPassShaders(const std::string& ABaseName, const std::string& AVertexText,
                                                     std::vector<TContextShaderVariable> AVertexVariables,
                                                     const std::string& AFragmentText,
                                                     std::vector<TContextShaderVariable> AFragmentVariables) {
  // The vertex and pixel shaders share the base name and differ by extension, ".fvs" and ".fps";
  // the destructor removes them as a pair.
  FVertexShader = RegisterPassShader(ABaseName, ".fvs", TContextShaderKind::VertexShader, AVertexText,
                                     std::move(AVertexVariables));
  FPixelShader = RegisterPassShader(ABaseName, ".fps", TContextShaderKind::PixelShader, AFragmentText,
                                    std::move(AFragmentVariables));
}

TContextShader* TVantrelRenderPassMaterial::RegisterPassShader(const std::string& ABaseName,
                                                               const std::string& AExtension, TContextShaderKind AKind,
                                                               const std::string& AText,
                                                               std::vector<TContextShaderVariable> AVariables) {
  // The decimal address of this material makes the name unique per instance, e.g. "blur" becomes
  // "blur-<address>.fvs", so two materials with the same base name never collide in the shader
  // manager.
  const std::string LIdentity = std::to_string(static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
  return RegisterNamedShader(ABaseName + "-" + LIdentity + AExtension, AKind, AText, std::move(AVariables));
}

TContextShader* TVantrelRenderPassMaterial::RegisterNamedShader(const std::string& AName, TContextShaderKind AKind,
                                                                const std::string& AText,
                                                                std::vector<TContextShaderVariable> AVariables) {
  // Inserts a carriage return before each newline, so "a\nb" becomes "a\r\nb"; the reserve adds a
  // sixteenth as headroom for the extra characters.
  std::string LText;
  LText.reserve(AText.size() + AText.size() / 16);
  for (char C : AText) {
    if (C == '\n') LText += '\r';
    LText += C;
  }
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(LText), std::move(AVariables))});
}

TShaderProgram* TVantrelRenderPassMaterial::ProgramWithBlock(const std::string& ABlockName, const void* AData,
                                                             int64_t ASize) {
  // Registers the uniform block on the program that is current now, and only when the program does
  // not know the name yet, so repeated calls per frame register it once; with no current program,
  // null comes back and nothing is registered.
  TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
  if (LProgram && LProgram->IndexOfUniformBuffer(ABlockName) < 0)
    LProgram->RegisterUniformBuffer(ABlockName, AData, ASize);
  return LProgram;
}

TTexture* TVantrelRenderPassMaterial::GetPreviousRenderTexture(TContext3D* AContext) {
  // Without a source or owning pass there is nothing to follow, and null is returned.
  if (!FSource || !FSource->OwnerPass()) return nullptr;
  TVantrelRenderPassController* LPass = FSource->OwnerPass();
  if (TVantrelViewport* LViewport = LPass->Viewport()) {
    // The renderer the pass saved in BeginRenderPassRendering wins; otherwise the viewport's main
    // pass renderer is used.
    TRenderer* LRenderer = LPass->PreviousRenderer() ? LPass->PreviousRenderer() : LViewport->MainPassRenderer();
    if (LRenderer) {
      // A renderer with an attached one (a post pass that EndRenderPassRendering linked to it)
      // yields that one's composite target, so a chain reads the latest result.
      if (TRenderer* LAttached = LRenderer->AttachedRenderer()) return LAttached->CompositeTarget();
      return LRenderer->CompositeTarget();
    }
  }
  // With no viewport or renderer, the context's current texture is the fallback, but only when the
  // context is a TVantrelContext.
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  return LContext ? LContext->GetCurrentTexture() : nullptr;
}

TClass TVantrelRenderPassMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassMaterialSource>(
                                  "TVantrelRenderPassMaterialSource", "Vantrel.Controller", TMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelRenderPassMaterialSource::Construct(TVantrelRenderPassController* AOwnerPass) {
  FOwnerPass = AOwnerPass;
  TMaterialSource::Construct(nullptr);
}

void TVantrelRenderPassMaterialSource::FollowContextResets() {
  // An id of 0 means no subscription, so repeated calls subscribe only once; the handler refreshes
  // the input texture after each context reset.
  if (FContextResetOvrId == 0)
    FContextResetOvrId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
        [this](const TObject*, const TMessageBase&) { UpdateInputTexture(); });
}

// The subscription and the free notification are dropped before the base teardown, so no message
// or notice reaches a half-destroyed source.
void TVantrelRenderPassMaterialSource::BeforeDestruction() {
  if (FContextResetOvrId != 0) TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetOvrId);
  FContextResetOvrId = 0;
  if (FInputPass) FInputPass->RemoveFreeNotification(this);
  FInputPass = nullptr;
  TMaterialSource::BeforeDestruction();
}

// Setting the same pass again does nothing. Otherwise the notice on the old pass is removed, and
// one is asked for on the new one, so that Notification can clear the pointer when that pass is
// freed.
void TVantrelRenderPassMaterialSource::SetInputPass(TVantrelRenderPassController* AValue) {
  if (FInputPass == AValue) return;
  if (FInputPass) FInputPass->RemoveFreeNotification(this);
  FInputPass = AValue;
  if (FInputPass) FInputPass->FreeNotification(this);
  UpdateInputTexture();
}

void TVantrelRenderPassMaterialSource::PassesChanged(TObject* ASender) {
  (void)ASender;
  UpdateInputTexture();
}

void TVantrelRenderPassMaterialSource::Notification(TComponent* AComponent, TOperation AOperation) {
  TMaterialSource::Notification(AComponent, AOperation);
  // When the input pass is freed, the pointer is cleared; the texture is refreshed only if this
  // source is not being destroyed itself.
  if (AOperation == opRemove && AComponent == FInputPass) {
    FInputPass = nullptr;
    if (!IsDestroying()) UpdateInputTexture();
  }
}

// ---- managed controls --------------------------------------------------------------------

TClass TVantrelManagedControl::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelManagedControl>("TVantrelManagedControl", "Vantrel.Controller", TCollectionItem::ClassInfo())
          .Property("DisplayName", &TVantrelManagedControl::DisplayName, &TVantrelManagedControl::SetDisplayName)
          .Property("Control", &TVantrelManagedControl::Control, &TVantrelManagedControl::SetControl)
          .Build();
  return LInfo;
}

// The old control is kept so the owning list can move the item's multimap entry from the old
// control to the new one.
void TVantrelManagedControl::SetControl(TControl3D* AValue) {
  TControl3D* LOld = FControl;
  FControl = AValue;
  if (auto* LList = dynamic_cast<TVantrelManagedControls*>(Collection())) LList->Relink(this, LOld, AValue);
}

// Copying between items copies only the control, through SetControl, so the target's list
// reindexes; any other destination goes to the base class.
void TVantrelManagedControl::AssignTo(TPersistent* ADest) {
  if (auto* LDest = dynamic_cast<TVantrelManagedControl*>(ADest)) {
    LDest->SetControl(FControl);
    return;
  }
  TCollectionItem::AssignTo(ADest);
}

TClass TVantrelManagedControls::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelManagedControls>("TVantrelManagedControls", "Vantrel.Controller",
                                                                      TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// Returns the earliest item for the control in collection order, or null when the control is not
// listed.
TVantrelManagedControl* TVantrelManagedControls::GetManagedControl(const TControl3D* ACtrl) const {
  const int I = IndexOf(ACtrl);
  return I >= 0 ? Items(I) : nullptr;
}

int TVantrelManagedControls::IndexOf(const TControl3D* ACtrl) const {
  // A null control cannot be looked up in the multimap, which holds only non-null controls, so
  // items without a control are found by a scan.
  if (!ACtrl) {
    for (int I = 0; I < Count(); ++I)
      if (!Items(I)->Control()) return I;
    return -1;
  }
  // The first of the control's items in the list's order.
  int LFirst = -1;
  // A control may be listed by several items; their collection indexes are compared and the
  // smallest is kept, e.g. items at 5 and 2 give 2.
  const auto [LBegin, LEnd] = FByControl.equal_range(ACtrl);
  for (auto LIt = LBegin; LIt != LEnd; ++LIt) {
    const int I = LIt->second->Index();
    if (LFirst < 0 || I < LFirst) LFirst = I;
  }
  return LFirst;
}

bool TVantrelManagedControls::Contains(const TControl3D* ACtrl) const {
  return ACtrl ? FByControl.contains(ACtrl) : IndexOf(nullptr) >= 0;
}

void TVantrelManagedControls::Remove(const TControl3D* ACtrl) {
  // A control listed once goes without asking for places, which would close the gaps that
  // the removals before left, one walk of the list each.
  if (ACtrl && FByControl.count(ACtrl) == 1) {
    FByControl.find(ACtrl)->second->Free();
    return;
  }
  // A control listed several times, or null, loses only its earliest item per call.
  const int I = IndexOf(ACtrl);
  if (I >= 0) Delete(I);
}

void TVantrelManagedControls::Notification(TComponent* AComponent, TOperation AOperation) {
  // Only removals of a real component matter. The entry is looked up again after each
  // SetControl(nullptr), because Relink erases the entry the iterator pointed to; each round
  // removes one entry, so the loop ends.
  if (AOperation != opRemove || !AComponent) return;
  // Each item that forgets the control leaves its entry.
  for (auto LIt = FByControl.find(AComponent); LIt != FByControl.end(); LIt = FByControl.find(AComponent))
    LIt->second->SetControl(nullptr);
}

void TVantrelManagedControls::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TOwnedCollection::Notify(AItem, AAction);
  auto* LItem = dynamic_cast<TVantrelManagedControl*>(AItem);
  if (!LItem) return;
  // Added items enter the multimap under their control; for any other notification (extract or
  // delete) their entry leaves it.
  if (AAction == cnAdded)
    Relink(LItem, nullptr, LItem->Control());
  else
    Unlink(LItem, LItem->Control());
}

void TVantrelManagedControls::Relink(TVantrelManagedControl* AItem, const TControl3D* AOld, TControl3D* ANew) {
  // Relinking to the same control is a no-op, so no duplicate entry appears.
  if (AOld == ANew) return;
  Unlink(AItem, AOld);
  if (!ANew) return;
  // A multimap keeps one entry per item, so the same control may sit under several items.
  FByControl.emplace(ANew, AItem);
  // The pass that owns the list hears when the control goes and passes the notice on,
  // whether the item was given the control here or came with it from another list.
  if (auto* LOwner = dynamic_cast<TComponent*>(GetOwner())) ANew->FreeNotification(LOwner);
}

void TVantrelManagedControls::Unlink(TVantrelManagedControl* AItem, const TComponent* AControl) {
  // Only the entry pointing at this item is erased; other items listing the same control keep
  // theirs.
  if (!AControl) return;
  const auto [LBegin, LEnd] = FByControl.equal_range(AControl);
  for (auto LIt = LBegin; LIt != LEnd; ++LIt)
    if (LIt->second == AItem) {
      FByControl.erase(LIt);
      return;
    }
}

// ---- TVantrelRenderPassController ----------------------------------------------------------

TClass TVantrelRenderPassController::ClassInfo() {
  using C = TVantrelRenderPassController;
  // OutputTexture is read-only and not stored. The getters pass through lambdas with const_cast
  // because AllowedControls and IgnoredControls create their lists on first read, and
  // ViewportWidth resizes the renderer.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassController", "Vantrel.Controller", TVantrelController::ClassInfo())
          .Property("Id", &C::Id, &C::SetId)
          .Property("_Type", &C::_Type, &C::SetType)
          .Default(TRenderPassType::Pre)
          .Property("Method", &C::Method, &C::SetMethod)
          .Default(TRenderPassMethod::RenderListToFBO)
          .Property("RenderProc", &C::RenderProc, &C::SetRenderProc)
          .Default(TRenderPassRenderingProc::DefaultRendering)
          .Property("Viewport", &C::Viewport, &C::SetViewport)
          .ReadOnly("OutputTexture", [](const C& A) { return const_cast<C&>(A).GetOutputTexture(); })
          .Stored(false)
          .Property("Iterations", &C::Iterations, &C::SetIterations)
          .Default(1)
          .Property("ViewportWidth", [](const C& A) { return const_cast<C&>(A).ViewportWidth(); }, &C::SetViewportWidth)
          .Property("ViewportHeight", [](const C& A) { return const_cast<C&>(A).ViewportHeight(); }, &C::SetViewportHeight)
          .Property("OverwriteViewportSize", &C::OverwriteViewportSize, &C::SetOverwriteViewportSize)
          .Default(false)
          .Property("ScaleViewportSize", &C::ScaleViewportSize, &C::SetScaleViewportSize)
          .Default(false)
          .Property("ViewportScale", &C::ViewportScale, &C::SetViewportScale)
          .Property("OverwriteColor", &C::OverwriteColor, &C::SetOverwriteColor)
          .Default(false)
          .Property("BackgroundColor", &C::BackgroundColor, &C::SetBackgroundColor)
          .Default(TAlphaColor(0))
          .Property("AllowedControls", [](const C& A) { return const_cast<C&>(A).AllowedControls(); }, &C::SetAllowedControls)
          .Property("IgnoredControls", [](const C& A) { return const_cast<C&>(A).IgnoredControls(); }, &C::SetIgnoredControls)
          .Event("OnBeginSetup", &C::OnBeginSetup)
          .Event("OnEndSetup", &C::OnEndSetup)
          .Event("OnBeginRender", &C::OnBeginRender)
          .Event("OnEndRender", &C::OnEndRender)
          .Build();
  return LInfo;
}

// The id is stored after the base construction; AfterConstruction then needs it, because the
// renderer is made under it.
void TVantrelRenderPassController::Construct(TComponent* AOwner, const std::string& AId) {
  TVantrelController::Construct(AOwner);
  FId = AId;
}

void TVantrelRenderPassController::AfterConstruction() {
  TVantrelController::AfterConstruction();
  // SetupDefaults links the viewport and takes its size first; CreateRenderer returns without a
  // viewport, so this order is what gives a fresh pass a renderer.
  SetupDefaults();
  // The renderer is made at the viewport's size already: making it again, as a resize
  // would, only costs its targets twice.
  CreateRenderer();
  ApplyRenderer();
  FlagMatrices();
  FTextureMatrix = TMatrix3D::Identity;
  // The texture matrix starts as identity and the bias matrix is fixed here, so GetTextureMatrix
  // has both before the first frame.
  FBiasMatrix = BiasMatrix();
  CreateAllowedControls();
  CreateIgnoredControls();
}

void TVantrelRenderPassController::BeforeDestruction() {
  // Disabling and then detaching from the viewport takes the pass out of the viewport's list and
  // its entries out of the context before any member is freed.
  SetEnabled(false);
  SetViewport(nullptr);
  TVantrelController::BeforeDestruction();
}

TVantrelRenderPassController::~TVantrelRenderPassController() {
  // Both lists are freed before the renderer; a borrowed renderer is left alone by
  // FreeOwnedRenderer.
  FreeAndNil(FAllowedControls);
  FreeAndNil(FIgnoredControls);
  FreeOwnedRenderer();
  ReleaseRectBuffers();
}

void TVantrelRenderPassController::ReleaseRectBuffers() {
  delete FRectVBuffer;
  FRectVBuffer = nullptr;
  delete FRectIBuffer;
  FRectIBuffer = nullptr;
}

void TVantrelRenderPassController::FreeOwnedRenderer() {
  // Only an owned renderer is freed; a borrowed one is just forgotten, and ownership is cleared
  // either way.
  if (FOwnsRenderer) FreeAndNil(FRenderer);
  FRenderer = nullptr;
  FOwnsRenderer = false;
}

void TVantrelRenderPassController::FreeShader() { FreeAndNil(FShader); }

// ---- defaults and the renderer ---------------------------------------------------------

void TVantrelRenderPassController::SetupDefaults() {
  FType = TRenderPassType::Pre;
  FMethod = TRenderPassMethod::RenderListToFBO;
  FBlendings = TBlendSettings{};
  FRendererType = TRendererType::ForwardRenderer;
  // A new pass renders without emissive blur and global illumination.
  FRendererFlags = {TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  SetIterations(1);
  LinkViewport(FindViewport(this));
}

void TVantrelRenderPassController::LinkViewport(TFmxObject* AViewport) {
  auto* LViewport = dynamic_cast<TVantrelViewport*>(AViewport);
  // Anything other than a TVantrelViewport, null included, leaves the current link unchanged.
  if (!LViewport) return;
  if (FViewport != LViewport) {
    if (FViewport) FViewport->RemoveFreeNotification(this);
    FViewport = LViewport;
    FViewport->FreeNotification(this);
  }
  // The size is rounded to whole pixels, e.g. a width of 800.6 becomes 801; the scale is taken as
  // it is.
  FViewportSize = TPoint(RoundInt(LViewport->Width()), RoundInt(LViewport->Height()));
  FViewportScale = LViewport->ViewportScale();
}

// The base class has no material source; CreateShader raises an abstract error unless a subclass
// overrides it.
TVantrelRenderPassMaterialSource* TVantrelRenderPassController::CreateShader() { RaiseAbstractError(); }

void TVantrelRenderPassController::CreateRenderer() {
  // Without a viewport no renderer is made, and any existing one is kept.
  if (!FViewport) return;
  FreeOwnedRenderer();
  FOwnsRenderer = true;
  // The renderer calls back here to create its composite texture; the lambda captures this, so the
  // renderer must not outlive the pass.
  auto LEvent = [this](TObject* ASender, const TPoint& ASize, float AScale, TVantrelTextureBitmap*& ATexture) {
    DoOnCreateCompositeTexture(ASender, ASize, AScale, ATexture);
  };
  switch (FRendererType) {
    case TRendererType::ForwardRenderer:
      FRenderer = New<TForwardRenderer>(FId, this, FRendererFlags, LEvent);
      break;
    case TRendererType::LegacyRenderer:
      FRenderer = New<TLegacyRenderer>(FId, this, FRendererFlags, LEvent);
      break;
    // For an unsupported type, the old renderer is already freed and FRenderer is null, so the
    // pass is left without a renderer when the exception propagates.
    default:
      FOwnsRenderer = false;
      throw Exception(Format(SRendererTypeNotSupported, FId));
  }
  // A registered pass object still points at the old renderer's context, so it is refreshed.
  RendererContextChanged();
}

void TVantrelRenderPassController::RendererContextChanged() {
  // A viewport being destroyed is not asked for its context.
  auto* LContext = FViewport && !FViewport->IsDestroying() ? dynamic_cast<TVantrelContext*>(FViewport->PassesContext()) : nullptr;
  if (!LContext || !LContext->RenderPasses()) return;
  TRenderPass** LFound = LContext->RenderPasses()->Find(PassKey());
  // Only an entry that belongs to this controller is updated; another pass holding the same key is
  // left alone.
  if (LFound && *LFound && (*LFound)->Controller() == this) UpdateRenderPass();
}

void TVantrelRenderPassController::SetRenderer(TRenderer* AValue) {
  // An owned renderer is freed first; the new one is borrowed, so it is never freed here.
  if (FRenderer == AValue) return;
  FreeOwnedRenderer();
  FRenderer = AValue;
  FOwnsRenderer = false;
}

void TVantrelRenderPassController::SetMethod(TRenderPassMethod AValue) {
  if (FMethod == AValue) return;
  // The renderer is remade only if the change alters the depth-stencil use and the renderer is
  // owned; a borrowed renderer is kept even then.
  const TDepthStencilUse LUse = DepthStencilUse();
  FMethod = AValue;
  if (FRenderer && FOwnsRenderer && DepthStencilUse() != LUse) CreateRenderer();
}

void TVantrelRenderPassController::SetRendererType(TRendererType AValue) {
  // CreateRenderer frees the owned renderer again, which is harmless, and without a viewport the
  // pass is left with none.
  FRendererType = AValue;
  FreeOwnedRenderer();
  CreateRenderer();
}

void TVantrelRenderPassController::ApplyRenderer() {
  if (FRenderer) FRenderer->Apply();
}

void TVantrelRenderPassController::ResizeRenderer(const TPoint& ASize, float AScale) {
  if (FRenderer) FRenderer->Resize(ASize, AScale);
}

void TVantrelRenderPassController::SetRendererColor(const TAlphaColorF& AColor) {
  if (FRenderer) FRenderer->SetColor(AColor);
}

void TVantrelRenderPassController::DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                                              TVantrelTextureBitmap*& ATexture) {
  (void)ASender, (void)ASize, (void)AScale, (void)ATexture;
}

void TVantrelRenderPassController::RebuildRenderer(TContext3D* AContext, int AWidth, int AHeight) {
  (void)AContext, (void)AWidth, (void)AHeight;
  // A borrowed renderer is kept and only reapplied; an owned or missing one is made again, which
  // also refreshes the registered pass.
  if (!FRenderer || FOwnsRenderer) CreateRenderer();
  ApplyRenderer();
}

void TVantrelRenderPassController::UpdateViewportSize() {
  if (!FViewport) return;
  // Reset runs before the rebuild, and the scaled size is passed on: a width of 800 at scale 1.5
  // gives 1200.
  if (FRenderer) FRenderer->Reset();
  if (FRenderer) {
    const float LScale = FViewport->ViewportScale();
    RebuildRenderer(FRenderer->SharedContext(), RoundInt(FViewport->Width() * LScale),
                    RoundInt(FViewport->Height() * LScale));
  }
}

void TVantrelRenderPassController::UpdateOnResize() {
  FlagMatrices();
  if (!FViewport) return;
  // Width and height are rounded to whole pixels, as in LinkViewport, and the renderer is then
  // rebuilt.
  FViewportSize = TPoint(RoundInt(FViewport->Width()), RoundInt(FViewport->Height()));
  FViewportScale = FViewport->ViewportScale();
  UpdateViewportSize();
}

void TVantrelRenderPassController::SetViewportSizeAndScaleWithoutResize(TVantrelViewport* AViewport,
                                                                       const TPoint& ASize, float AScale) {
  // Size and scale are stored, and the viewport is swapped with its free notice, but the renderer
  // is neither resized nor rebuilt.
  FViewportSize = ASize;
  FViewportScale = AScale;
  if (AViewport && FViewport != AViewport) {
    if (FViewport) FViewport->RemoveFreeNotification(this);
    FViewport = AViewport;
    FViewport->FreeNotification(this);
  }
  FlagMatrices();
}

TVantrelContext* TVantrelRenderPassController::RendererContext() const {
  return FRenderer ? FRenderer->EngineContext() : nullptr;
}

TFrameBufferObject* TVantrelRenderPassController::GetFBO() const {
  return FRenderer ? FRenderer->DefaultFrameBuf() : nullptr;
}

TVantrelTextureBitmap* TVantrelRenderPassController::GetFBOTexture() const {
  return FRenderer ? FRenderer->CompositeTexture() : nullptr;
}

// ---- the viewport link and registration ---------------------------------------------------

void TVantrelRenderPassController::SetViewport(TVantrelViewport* AValue) {
  // The pass leaves the old viewport's list, and its context entries are removed while FViewport
  // still names the old viewport, because RemovePassIds works through it.
  if (FViewport && FViewport != AValue) FViewport->RemoveRenderPass(this);
  RemovePassIds(FId, FId);
  if (FViewport != AValue) {
    if (FViewport) FViewport->RemoveFreeNotification(this);
    FViewport = AValue;
    if (FViewport) FViewport->FreeNotification(this);
  }
  if (!FViewport) return;
  // A zero size or scale, as on a pass never linked, is taken from the viewport.
  if (FViewportSize.X == 0 || FViewportSize.Y == 0 || FViewportScale == 0) LinkViewport(FViewport);
  // A pass with no renderer gets one now; an existing renderer is resized to the stored size and
  // then rebuilt by UpdateViewportSize.
  if (!FRenderer)
    CreateRenderer();
  else
    ResizeRenderer(FViewportSize, FViewportScale);
  UpdateViewportSize();
  // Registration with the viewport comes last, so the viewport sees a pass that already has a
  // sized renderer.
  FViewport->AddRenderPass(this);
}

void TVantrelRenderPassController::RemovePassIdsFromContext(TContext3D* AContext, const std::string& AOldId,
                                                            const std::string& ANewId) {
  // Both keys are checked; when old and new are equal, the second Find no longer finds the entry
  // the first removed.
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  if (!LContext || !LContext->RenderPasses()) return;
  TRenderPasses* LPasses = LContext->RenderPasses();
  // Only this pass's own entries: another pass registered under the id keeps running.
  for (const std::string& LKey : {KeyOf(AOldId), KeyOf(ANewId)})
    if (TRenderPass** LFound = LPasses->Find(LKey))
      if (!*LFound || (*LFound)->Controller() == this) LPasses->Remove(LKey);
}

std::string TVantrelRenderPassController::KeyOf(const std::string& AId) const {
  // An empty id gives a key made of the class name and the decimal address, e.g.
  // "TSomePass@<address>", which is distinct for every live instance.
  if (!AId.empty()) return AId;
  return Format("%s@%d", ClassName(), static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
}

std::string TVantrelRenderPassController::PassKey() const { return KeyOf(FId); }

void TVantrelRenderPassController::RemovePassIds(const std::string& AOldId, const std::string& ANewId) {
  if (FViewport && !FViewport->IsDestroying()) RemovePassIdsFromContext(FViewport->PassesContext(), AOldId, ANewId);
}

void TVantrelRenderPassController::SetId(const std::string& AValue) {
  // The entries under the old key and under the new one that belong to this pass are removed; the
  // viewport then registers the pass again under the new key through UpdateRenderPasses.
  const std::string LOld = FId;
  FId = AValue;
  if (LOld != AValue) RemovePassIds(LOld, AValue);
  if (FViewport) FViewport->UpdateRenderPasses();
}

void TVantrelRenderPassController::SetType(TRenderPassType AValue) {
  FType = AValue;
  if (FViewport) {
    // The pass object keeps its type: it is made again under the new one.
    RemovePassIds(FId, FId);
    FViewport->UpdateRenderPasses();
  }
}

void TVantrelRenderPassController::SetName(const std::string& ANewName) {
  TVantrelController::SetName(ANewName);
  // At design time, renaming the component renames the pass id to match.
  if (IsDesigning()) SetId(Name());
}

void TVantrelRenderPassController::UpdateRenderPass() {
  // A pass without a viewport first looks for one in its parents; if none is found, nothing is
  // registered.
  if (!FViewport) {
    if (auto* LViewport = dynamic_cast<TVantrelViewport*>(FindViewport(this)))
      SetViewport(LViewport);
    if (!FViewport) return;
  }
  auto* LContext = dynamic_cast<TVantrelContext*>(FViewport->PassesContext());
  // Registration needs the passes context, a renderer and its shared context; internal passes are
  // never put in the map.
  if (!LContext || !FRenderer || !FRenderer->SharedContext()) return;
  if (IsInternalRenderPass()) return;
  if (!LContext->RenderPasses()) return;
  TRenderPasses* LPasses = LContext->RenderPasses();
  const std::string LKey = PassKey();
  TRenderPass* LPass = nullptr;
  if (TRenderPass** LFound = LPasses->Find(LKey)) LPass = *LFound;
  if (LPass && LPass->Controller() != this) {
    // Two passes under one id: the first keeps it, this one does not run.
    if (FSkippedKeyLogged != LKey) {
      FSkippedKeyLogged = LKey;
      Log.d(SPassIdTaken, ClassName(), LKey, LPass->Controller() ? LPass->Controller()->ClassName() : "?");
    }
    return;
  }
  FSkippedKeyLogged.clear();
  // A pass object made on a renderer this pass has replaced since (a resize of the passes,
  // a new renderer type) has no context left to begin its scene on: it is made again.
  if (LPass && LPass->Context() != FRenderer->SharedContext()) {
    LPasses->Remove(LKey);
    LPass = nullptr;
  }
  if (!LPass) {
    // A new pass object is created on the renderer's shared context, with this controller as its
    // owner object, and stored under the key; Intermediate passes also go to the context's
    // intermediate list, on creation only.
    LPass = New<TRenderPass>(FRenderer->SharedContext(), static_cast<TObject*>(this));
    LPass->SetId(LKey);
    LPasses->AddOrSetValue(LKey, LPass);
    if (FType == TRenderPassType::Intermediate) LContext->AddIntermediatePass(LPass);
  }
  // The id, type, method and callbacks are written on every call, so an existing pass object
  // follows changes to this controller.
  LPass->SetId(LKey);
  LPass->Set_Type(FType);
  LPass->SetMethod(FMethod);
  // The callbacks capture this; RaiseEvent's life token is what stops work after a handler has
  // freed the controller.
  LPass->OnBeginRendering = [this](TContext3D* AContext, int ACount, TRenderPass* APass) {
    DoBeginRender(AContext, ACount, APass);
  };
  LPass->OnEndRendering = [this](TContext3D* AContext, int ACount, TRenderPass* APass) {
    DoEndRender(AContext, ACount, APass);
  };
  // Subclasses get the pass object last, after it is fully set up.
  DoOnUpdateRenderPass(LPass);
}

// Like UpdateRenderPass, but the pass object is neither given an id nor put in the context's map;
// null comes back without a renderer context.
TRenderPass* TVantrelRenderPassController::CreateRenderPassInstance() {
  if (!FRenderer || !FRenderer->SharedContext()) return nullptr;
  TRenderPass* LPass = New<TRenderPass>(FRenderer->SharedContext(), static_cast<TObject*>(this));
  LPass->Set_Type(FType);
  LPass->SetMethod(FMethod);
  LPass->OnBeginRendering = [this](TContext3D* AContext, int ACount, TRenderPass* APass) {
    DoBeginRender(AContext, ACount, APass);
  };
  LPass->OnEndRendering = [this](TContext3D* AContext, int ACount, TRenderPass* APass) {
    DoEndRender(AContext, ACount, APass);
  };
  return LPass;
}

void TVantrelRenderPassController::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelController::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  // While this pass is being destroyed, the pointer is only cleared; SetViewport would otherwise
  // rework the renderer and the registration of a dying pass.
  if (AComponent == FViewport) {
    if (IsDestroying())
      FViewport = nullptr;
    else
      SetViewport(nullptr);
  }
  // A freed input pass is unlinked from the material source.
  if (AComponent && AComponent == InputPass()) SetInputPass(nullptr);
  // The lists asked for free notices through this pass in Relink, so notices are forwarded for
  // their items to drop the freed control.
  if (FIgnoredControls) FIgnoredControls->Notification(AComponent, AOperation);
  if (FAllowedControls) FAllowedControls->Notification(AComponent, AOperation);
}

// ---- sizes, colours ---------------------------------------------------------------------

int TVantrelRenderPassController::ViewportWidth() {
  FlagMatrices();
  if (FRenderer) ResizeRenderer(FViewportSize, FViewportScale);
  return FViewportSize.X;
}

// The width and height setters only store and flag the matrices; the renderer is resized when
// SetViewportSize runs, the viewport resizes, or ViewportWidth is read.
void TVantrelRenderPassController::SetViewportWidth(int AValue) {
  FViewportSize.X = AValue;
  FlagMatrices();
}

int TVantrelRenderPassController::ViewportHeight() {
  FlagMatrices();
  return FViewportSize.Y;
}

void TVantrelRenderPassController::SetViewportHeight(int AValue) {
  FViewportSize.Y = AValue;
  FlagMatrices();
}

void TVantrelRenderPassController::SetViewportSize(const TPoint& AValue) {
  // The old size is kept so a failed resize can fall back to it.
  const TPoint LOld = FViewportSize;
  FViewportSize = AValue;
  FlagMatrices();
  if (!FRenderer) return;
  try {
    ResizeRenderer(FViewportSize, FViewportScale);
  } catch (const Exception&) {
    // A size the context cannot make (its memory ran out) is refused with the context's
    // error, and the pass goes on drawing at the size it had rather than failing every frame.
    FViewportSize = LOld;
    FlagMatrices();
    try {
      ResizeRenderer(FViewportSize, FViewportScale);
    } catch (const Exception&) {
      // The first error says why; the renderer waits for the next size.
    }
    // The first exception is rethrown, so the caller learns why the new size was refused.
    throw;
  }
}

void TVantrelRenderPassController::SetOverwriteColor(bool AValue) {
  FOverwriteColor = AValue;
  ApplyBackgroundColor();
}

void TVantrelRenderPassController::SetBackgroundColor(TAlphaColor AValue) {
  FBackgroundColor = AValue;
  ApplyBackgroundColor();
}

void TVantrelRenderPassController::ApplyBackgroundColor() {
  // The renderer's clear colour is the pass's own colour when overwriting; otherwise it is the
  // viewport's colour, or opaque black without a viewport.
  if (!FRenderer) return;
  if (FOverwriteColor)
    SetRendererColor(TAlphaColorF::Create(FBackgroundColor));
  else
    SetRendererColor(FViewport ? TAlphaColorF::Create(FViewport->Color()) : TAlphaColorF(0, 0, 0, 1));
}

TPoint TVantrelRenderPassController::ComputeRenderingSize(TContext3D* AContext, int AWidth, int AHeight) {
  (void)AContext;
  // The context argument is not used; the size comes from the renderer's shared context, and
  // without one it is {0, 0}.
  TContext3D* LContext = FRenderer ? FRenderer->SharedContext() : nullptr;
  if (!LContext) return {0, 0};
  TPoint LSize;
  // The chosen size is the overwritten size, else the requested size when both sides are positive,
  // else the context's size. E.g. a request of 640×480 with ScaleViewportSize at a viewport scale
  // of 2 gives 1280×960, and a context scale of 1.5 then gives 1920×1440.
  if (FOverwriteViewportSize)
    LSize = FViewportSize;
  else if (AWidth > 0 && AHeight > 0)
    LSize = TPoint(AWidth, AHeight);
  else
    LSize = TPoint(LContext->Width(), LContext->Height());
  if (FScaleViewportSize) LSize = TPoint(RoundInt(LSize.X * double(FViewportScale)), RoundInt(LSize.Y * double(FViewportScale)));
  const double LScale = LContext->Scale();
  return {RoundInt(LSize.X * LScale), RoundInt(LSize.Y * LScale)};
}

// ---- frame steps ------------------------------------------------------------------------

TMaterialSource* TVantrelRenderPassController::Shader() const { return GetShader(); }

// The base pass accepts every primitive kind.
bool TVantrelRenderPassController::IsPrimitivesKindSupported(TPrimitivesKind AKind) const {
  (void)AKind;
  return true;
}

void TVantrelRenderPassController::BindRenderer() {
  // The default buffer is bound before the scene begins, and UnbindRenderer undoes the two steps
  // in reverse order.
  if (TVantrelContext* LContext = RendererContext()) {
    LContext->BindDefaultBuffer();
    LContext->BeginSceneRendering();
  }
}

void TVantrelRenderPassController::UnbindRenderer() {
  if (TVantrelContext* LContext = RendererContext()) {
    LContext->EndSceneRendering();
    LContext->UnbindDefaultBuffer();
  }
}

void TVantrelRenderPassController::BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth,
                                                            uint32_t AStencil) {
  (void)AContext, (void)AFill, (void)ADepth, (void)AStencil;
  // The viewport's current renderer is saved so that EndRenderPassRendering can put it back and
  // GetPreviousRenderTexture can read from it.
  if (!FViewport || !FRenderer || !FRenderer->SharedContext()) return;
  FPreviousRenderer = FViewport->CurrentRenderer();
  FViewport->SetCurrentRenderer(FRenderer);
  FViewport->ApplyLightSettings(FRenderer->SharedContext());
  BindRenderer();
}

void TVantrelRenderPassController::EndRenderPassRendering(TContext3D* AContext) {
  (void)AContext;
  if (!FRenderer || !FRenderer->SharedContext()) return;
  UnbindRenderer();
  if (FViewport) FViewport->SetCurrentRenderer(FPreviousRenderer);
  // A Post pass attaches its renderer to the one it replaced, so a later reader of that renderer's
  // composite target gets this pass's result.
  if (FType == TRenderPassType::Post && FPreviousRenderer) FPreviousRenderer->SetAttachedRenderer(FRenderer);
}

bool TVantrelRenderPassController::RaiseEvent(const TRenderPassEvent& AEvent, int ACount, TRenderPass* APass) {
  // With no handler or no renderer, the call counts as survived, and true is returned.
  if (!AEvent || !FRenderer) return true;
  const TAlive LSelf(FLifeToken);
  const TRenderPassEvent LEvent = AEvent;  // the handler may free the pass holding it
  LEvent(this, FRenderer->SharedContext(), ACount, APass);
  // False when the handler destroyed this controller; callers then touch no member.
  return bool(LSelf);
}

void TVantrelRenderPassController::DoBeginRender(TContext3D* AContext, int ACount, TRenderPass* APass) {
  (void)AContext;
  // The setup is skipped if the OnBeginRender handler freed the controller.
  if (!RaiseEvent(OnBeginRender, ACount, APass)) return;
  DoBeginSetup(ACount, APass);
}

void TVantrelRenderPassController::DoBeginSetup(int ACount, TRenderPass* APass) {
  // The saved camera and projection are what DoEndSetup restores, and the view matrix is flagged
  // so GetViewMatrix reads the camera again.
  FRecalcViewMatrix = true;
  TContext3D* LContext = FRenderer ? FRenderer->SharedContext() : nullptr;
  if (!LContext) return;
  FPrevViewMatrix = LContext->CurrentCameraMatrix();
  FPrevProjMatrix = LContext->CurrentProjectionMatrix();
  ApplyBackgroundColor();
  RaiseEvent(OnBeginSetup, ACount, APass);
}

void TVantrelRenderPassController::DoEndRender(TContext3D* AContext, int ACount, TRenderPass* APass) {
  (void)AContext;
  // DoEndSetup raises OnEndSetup, whose handler may free the controller; OnEndRender is raised
  // only if it is still alive.
  const TAlive LSelf(FLifeToken);
  DoEndSetup(ACount, APass);
  if (LSelf) RaiseEvent(OnEndRender, ACount, APass);
}

void TVantrelRenderPassController::DoEndSetup(int ACount, TRenderPass* APass) {
  // Camera restore is skipped if the OnEndSetup handler freed the controller.
  if (!RaiseEvent(OnEndSetup, ACount, APass)) return;
  FRecalcViewMatrix = true;
  if (FRenderer && FRenderer->SharedContext()) FRenderer->SharedContext()->SetCameraMatrix(FPrevViewMatrix);
}

void TVantrelRenderPassController::RenderToContext(TVantrelContext* AContext, TTexture* ATexture, const TRectF& ARect,
                                                   const TPoint& ADestination) {
  (void)AContext, (void)ADestination;
  // Without a renderer context nothing is drawn and nothing is thrown.
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  const bool LDesigning = IsDesigning();
  // Only RectToFBO can draw here; at design time every refused case returns instead of throwing.
  if (FMethod != TRenderPassMethod::RectToFBO) {
    if (LDesigning) return;
    throw Exception(FMethod == TRenderPassMethod::RenderListToFBO ? SRenderListToFBOUnsupported
                                                                  : SUnknownMethodUnsupported);
  }
  if (!ATexture) {
    if (LDesigning) return;
    throw Exception(SInvalidDestination);
  }
  // If the scene cannot begin, nothing is drawn; once it has begun, the guard below ends it on
  // every exit, exceptions included.
  if (!LContext->BeginSceneRendering()) return;
  struct TEndScene {
    TVantrelContext* Context;
    ~TEndScene() { Context->EndSceneRendering(); }
  } LEndScene{LContext};
  // A rectangle that covers the whole target may be drawn larger: the target clips the rest.
  const TMatrix3D& LRenderTo = LContext->RenderToMatrix();
  // The whole-target mode needs the rectangle to reach every edge of the context and the render-to
  // matrix to be exactly identity, compared element by element over all 16 floats.
  const bool LWholeTarget = ARect.Left <= 0 && ARect.Top <= 0 && ARect.Right >= float(LContext->Width()) &&
                            ARect.Bottom >= float(LContext->Height()) &&
                            std::equal(&LRenderTo.m[0][0], &LRenderTo.m[0][0] + 16, &TMatrix3D::Identity.m[0][0]);
  // Buffers are reused while the rectangle and the mode stay the same; FRectBufferBuilds counts
  // the rebuilds.
  if (!FRectVBuffer || !FRectIBuffer || !SameRect(FRectLast, ARect) || FRectWholeTarget != LWholeTarget) {
    ReleaseRectBuffers();
    // Exactly the rectangle, as a strip of two triangles; or, when it covers the whole target,
    // one triangle whose right angle is the rectangle's top left corner and whose legs are
    // twice its sides: it covers the rectangle with the texture coordinates of the
    // rectangle's own corners (the mapping is affine), and the rasterizer meets no seam
    // along a diagonal, where two triangles would shade the blocks they share twice.
    struct TCorner {
      float X, Y, U, V;
    };
    const float L = ARect.Left, T = ARect.Top, R = ARect.Right, B = ARect.Bottom;
    // For a whole target of 0,0,800,600, the corners are (0,0) with uv (0,1), (1600,0) with (2,1)
    // and (0,1200) with (0,-1); at (800,0), u is 1 and at (0,600), v is 0, so V runs from 1 at the
    // top to 0 at the bottom, as in the four-corner strip.
    const std::vector<TCorner> LCorners =
        LWholeTarget ? std::vector<TCorner>{{L, T, 0, 1}, {2 * R - L, T, 2, 1}, {L, 2 * B - T, 0, -1}}
                     : std::vector<TCorner>{{L, T, 0, 1}, {R, T, 1, 1}, {L, B, 0, 0}, {R, B, 1, 0}};
    FRectVBuffer =
        new TVertexBuffer({TVertexFormat::Vertex, TVertexFormat::TexCoord0}, static_cast<int>(LCorners.size()));
    for (size_t I = 0; I < LCorners.size(); ++I) {
      FRectVBuffer->SetVertices(int(I), TPoint3D(LCorners[I].X, LCorners[I].Y, 0));
      FRectVBuffer->SetTexCoord0(int(I), TPointF(LCorners[I].U, LCorners[I].V));
    }
    // The index buffer is created empty; the draw takes its vertex count from the vertex buffer.
    FRectIBuffer = new TIndexBuffer(0, TIndexFormat::UInt16);
    FRectLast = ARect;
    FRectWholeTarget = LWholeTarget;
    ++FRectBufferBuilds;
  }
  // The material is checked after the buffers are built, so a missing shader throws, outside
  // design time, with the buffers already cached.
  auto* LMaterial = dynamic_cast<TVantrelRenderPassMaterial*>(TMaterialSource::ValidMaterial(FShader));
  if (!LMaterial) {
    if (LDesigning) return;
    throw Exception(SMissingMaterialShader);
  }
  LContext->SetMatrix(TMatrix3D::Identity);
  // The rectangle is drawn as a 2D scene without depth test, depth write or scissor.
  LContext->SetContextStates({cs2DScene, csZTestOff, csZWriteOff, csScissorOff, csFrontFace});
  const TBlendSettings LSaved = LContext->GetBlendings();
  struct TRestoreBlendings {
    TVantrelContext* Context;
    // Saved is a reference to LSaved, which is declared earlier and so destroyed later; blendings
    // are restored before LEndScene ends the scene.
    const TBlendSettings& Saved;
    ~TRestoreBlendings() {
      // Errors are swallowed because this runs in a destructor, possibly during unwinding, where a
      // new exception would terminate the program.
      try {
        Context->SetBlendings(Saved);
      } catch (const Exception&) {
      }
    }
  } LRestore{LContext, LSaved};
  LContext->SetBlendings(FBlendings);
  DrawRect(LContext);
}

void TVantrelRenderPassController::DrawRect(TVantrelContext* AContext) {
  // Drawn as a triangle strip over all the buffer's vertices: three give the single covering
  // triangle, four give two triangles in TL, TR, BL, BR order.
  AContext->DirectDrawPrimitives(TVantrelPrimitivesKind::TriangleStrip, FRectVBuffer->Buffer(), FRectIBuffer->Buffer(),
                                 FRectVBuffer->GetVertexDeclarations(), FRectVBuffer->VertexSize(),
                                 FRectVBuffer->Length(), 2, 0);
}

// ---- matrices ---------------------------------------------------------------------------

const TMatrix3D& TVantrelRenderPassController::GetViewMatrix(TContext3D* AContext) {
  // The matrix is recomputed once per flag. The viewport's current camera comes first, then the
  // renderer context's camera, then the given context's, then identity.
  if (FRecalcViewMatrix) {
    TContext3D* LRendererContext = FRenderer ? FRenderer->SharedContext() : nullptr;
    if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr)
      FViewMatrix = LCamera->CameraMatrix();
    else if (LRendererContext)
      FViewMatrix = LRendererContext->CurrentCameraMatrix();
    else if (AContext)
      FViewMatrix = AContext->CurrentCameraMatrix();
    else
      FViewMatrix = TMatrix3D::Identity;
    FRecalcViewMatrix = false;
  }
  return FViewMatrix;
}

const TMatrix3D& TVantrelRenderPassController::GetViewMatrix() {
  static const TMatrix3D LIdentity = TMatrix3D::Identity;
  // The identity is a static, so the returned reference stays valid when there is no renderer.
  return FRenderer ? GetViewMatrix(FRenderer->SharedContext()) : LIdentity;
}

const TMatrix3D& TVantrelRenderPassController::GetProjectionMatrix(TContext3D* AContext) {
  (void)AContext;
  if (!FRecalcProjMatrix) return FProjMatrix;
  TContext3D* LContext = FRenderer ? FRenderer->SharedContext() : nullptr;
  // An overwritten size builds its own right-handed perspective. The camera's angle, or 45
  // degrees, is converted to radians (45 gives about 0.785), and the aspect comes from the stored
  // size, e.g. 1920/1080 ≈ 1.78, or 1 when the height is 0.
  if (FOverwriteViewportSize) {
    TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr;
    const float LAngle = FViewport ? (LCamera ? LCamera->AngleOfView() : 45.0f) : 45.0f;
    const float LAspect = FViewportSize.Y == 0 ? 1.0f : float(FViewportSize.X) / float(FViewportSize.Y);
    auto* LEngine = dynamic_cast<TVantrelContext*>(LContext);
    const float LNear = LEngine ? LEngine->NearPlane() : DefaultNearPlane;
    const float LFar = LEngine ? LEngine->FarPlane() : DefaultFarPlane;
    FProjMatrix = TMatrix3D::CreatePerspectiveFovRH(LAngle * std::numbers::pi_v<float> / 180.0f, LAspect, LNear, LFar);
  } else if (LContext) {
    FProjMatrix = LContext->CurrentProjectionMatrix();
  } else {
    // With no context and no overwrite, the cached matrix is returned and the flag stays set, so
    // the next call tries again.
    return FProjMatrix;
  }
  FRecalcProjMatrix = false;
  return FProjMatrix;
}

const TMatrix3D& TVantrelRenderPassController::GetProjectionMatrix() {
  static const TMatrix3D LIdentity = TMatrix3D::Identity;
  return FRenderer ? GetProjectionMatrix(FRenderer->SharedContext()) : LIdentity;
}

TMatrix3D TVantrelRenderPassController::GetTextureMatrix(TContext3D* AContext, bool AUseBias) {
  (void)AContext;
  // With bias, the bias matrix is multiplied on the right of the texture matrix.
  return AUseBias ? FTextureMatrix * FBiasMatrix : FTextureMatrix;
}

TMatrix3D TVantrelRenderPassController::GetCurrentModelViewProjectionMatrix() {
  TContext3D* LContext = FRenderer ? FRenderer->SharedContext() : nullptr;
  // Identity is returned when there is no renderer context.
  return LContext ? LContext->CurrentModelViewProjectionMatrix() : TMatrix3D::Identity;
}

// ---- input, output ----------------------------------------------------------------------

void TVantrelRenderPassController::SetInputPass(TVantrelRenderPassController* AValue) {
  // The input pass lives on the material source, so a pass without one ignores the call and
  // reports null.
  if (FShader) FShader->SetInputPass(AValue);
}

TVantrelRenderPassController* TVantrelRenderPassController::InputPass() const {
  return FShader ? FShader->InputPass() : nullptr;
}

TComponent* TVantrelRenderPassController::GetInputPass() const { return InputPass(); }

TTexture* TVantrelRenderPassController::GetOutputTexture() {
  // No viewport means no output; a renderer without a composite output is logged each time the
  // output is read.
  if (!FViewport) return nullptr;
  TRenderer* LRenderer = FRenderer;
  TTexture* LTexture = LRenderer ? LRenderer->CompositeOutput() : nullptr;
  if (!LTexture) Log.d(SOutputTextureNotAssigned, ClassName());
  return LTexture;
}

// ---- control filtering ------------------------------------------------------------------

void TVantrelRenderPassController::CreateAllowedControls() {
  // The lists are created lazily, owned by this pass; Relink uses that owner to receive free
  // notices for listed controls.
  if (!FAllowedControls)
    FAllowedControls = New<TVantrelManagedControls>(static_cast<TPersistent*>(this), TVantrelManagedControl::ClassInfo());
}

void TVantrelRenderPassController::CreateIgnoredControls() {
  if (!FIgnoredControls)
    FIgnoredControls = New<TVantrelManagedControls>(static_cast<TPersistent*>(this), TVantrelManagedControl::ClassInfo());
}

TVantrelManagedControls* TVantrelRenderPassController::AllowedControls() {
  CreateAllowedControls();
  return FAllowedControls;
}

void TVantrelRenderPassController::SetAllowedControls(TVantrelManagedControls* AValue) {
  // Assign copies the other list's items into this pass's list; each item copies only its control,
  // through AssignTo.
  AllowedControls()->Assign(AValue);
}

TVantrelManagedControls* TVantrelRenderPassController::IgnoredControls() {
  CreateIgnoredControls();
  return FIgnoredControls;
}

void TVantrelRenderPassController::SetIgnoredControls(TVantrelManagedControls* AValue) {
  IgnoredControls()->Assign(AValue);
}

void TVantrelRenderPassController::ManageControl(TVantrelManagedControls* AList, TControl3D* ACtrl) {
  // A null or already listed control stops the walk, so duplicates are never added and shared
  // children are visited once.
  if (!ACtrl || AList->Contains(ACtrl)) return;
  static_cast<TVantrelManagedControl*>(AList->Add())->SetControl(ACtrl);
  // Submeshes and owned 3D components are added recursively, so listing a parent covers the whole
  // tree below it.
  if (auto* LMesh = dynamic_cast<TVantrelMesh*>(ACtrl))
    for (TVantrelMesh* LSubMesh : LMesh->Meshes()) ManageControl(AList, LSubMesh);
  for (int I = 0; I < ACtrl->ComponentCount(); ++I)
    if (auto* LOwned = dynamic_cast<TControl3D*>(ACtrl->Components(I))) ManageControl(AList, LOwned);
}

void TVantrelRenderPassController::AllowControl(TControl3D* ACtrl) { ManageControl(AllowedControls(), ACtrl); }

void TVantrelRenderPassController::IgnoreControl(TControl3D* ACtrl) { ManageControl(IgnoredControls(), ACtrl); }

bool TVantrelRenderPassController::IsControlIgnored(TControl3D* ACtrl) {
  // Null is always ignored. A non-empty allowed list admits only its members, and the ignored list
  // overrides it: with allowed {A} and ignored {A}, A is ignored, and B is ignored for not being
  // allowed.
  if (!ACtrl) return true;
  if (FAllowedControls && FAllowedControls->Count() > 0) {
    if (!FAllowedControls->Contains(ACtrl)) return true;
    return FIgnoredControls && FIgnoredControls->Contains(ACtrl);
  }
  return FIgnoredControls && FIgnoredControls->Contains(ACtrl);
}

// ---- registration -----------------------------------------------------------------------

void InitializeController() {
  // The four classes are registered so streaming and the class registry can create them by name.
  RegisterClasses({TVantrelController::ClassInfo(), TVantrelRenderPassController::ClassInfo(),
                   TVantrelManagedControl::ClassInfo(), TVantrelManagedControls::ClassInfo()});
}

void FinalizeController() {
  // Classes are unregistered in the reverse of their registration order.
  UnRegisterClass(TVantrelManagedControls::ClassInfo());
  UnRegisterClass(TVantrelManagedControl::ClassInfo());
  UnRegisterClass(TVantrelRenderPassController::ClassInfo());
  UnRegisterClass(TVantrelController::ClassInfo());
}

}  // namespace vantrel
