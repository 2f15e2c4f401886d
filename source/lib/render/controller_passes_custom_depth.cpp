/*
 * Produces depth maps in several passes. A plain depth pass and a shadow-map pass draw from a
 * light, a variance pass stores two depth moments, and a blur pass works over those moments.
 * During SetupDefaults each pass controller builds its material source through the virtual
 * CreateShader. The source creates the matching material, which picks its GLSL stages and reads
 * the model-view-projection matrix from its owner pass. Before drawing, DoBeginSetup clears a
 * half-float target and calls SetupMatrices, which takes the view from the virtual GetViewMatrix.
 * That is where the light passes substitute the view from the light, which is held on the material
 * source and watched through free notifications.
 */
#include "lib/render/controller_passes_custom_depth.h"

#include <string>

#include "lib/context/buffers.h"
#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/viewport.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Unit names passed to each class builder, one per group of pass, material and source classes.
constexpr char SCustomDepthUnit[] = "Vantrel.Controller.Passes.CustomDepth";
constexpr char SSMStoreDepthUnit[] = "Vantrel.Controller.Passes.SMStoreDepth";
constexpr char SVSMStoreDepthUnit[] = "Vantrel.Controller.Passes.VSMStoreDepth";
constexpr char SVSMBlurUnit[] = "Vantrel.Controller.Passes.VSMBlur";
// Format string for the missing-light warning; the %s receives the pass's class name.
constexpr char SNoLight[] = "<WARNING> %s - no light assigned, the shadow map is drawn from the camera";

// The model-view-projection matrix arrives as the rows of its transpose (see the pass
// rectangle's vertex stage), so a row vector times the matrix is four dot products.
constexpr char SMVPHead[] = R"(#version 430


in vec3 a_Position;
uniform vec4 _ModelViewProjMatrix[4];
vec4 MVP(vec4 p) {
  return vec4(dot(p, _ModelViewProjMatrix[0]), dot(p, _ModelViewProjMatrix[1]), dot(p, _ModelViewProjMatrix[2]),
              dot(p, _ModelViewProjMatrix[3]));
}
)";

// Writes only the clip position, for use with the fragment stage that stores the hardware window
// depth.
constexpr char SDepthVertex[] = R"(void main() {
  gl_Position = MVP(vec4(a_Position, 1.0));
}
)";

// Also passes on the position after the model and the view matrices, so the fragment stage can
// store the view-space z instead of the window depth.
constexpr char SDepthMVZVertex[] = R"(uniform vec4 _ModelMatrix[4];
uniform vec4 _ViewMatrix[4];
out vec4 v_Position;
vec4 Mul(vec4 p, vec4 m[4]) { return vec4(dot(p, m[0]), dot(p, m[1]), dot(p, m[2]), dot(p, m[3])); }
void main() {
  vec4 p = vec4(a_Position, 1.0);
  v_Position = Mul(Mul(p, _ModelMatrix), _ViewMatrix);
  gl_Position = MVP(p);
}
)";

// Passes the clip-space position itself, so the fragment stage reads z before the perspective
// divide.
constexpr char SDepthMVPZVertex[] = R"(out vec4 v_Position;
void main() {
  v_Position = MVP(vec4(a_Position, 1.0));
  gl_Position = v_Position;
}
)";

// Stores gl_FragCoord.z, the window-space depth after the depth range mapping, into the single red
// channel.
constexpr char SDepthFragment[] = R"(#version 430


layout (location = 0) out float o_FragColor;
void main() {
  o_FragColor = gl_FragCoord.z;
}
)";

// Shared by the two position-based vertex stages: it stores whatever z they pass in v_Position,
// which is view-space or clip-space depending on the stage paired with it.
constexpr char SDepthZFragment[] = R"(#version 430


in vec4 v_Position;
layout (location = 0) out float o_FragColor;
void main() {
  o_FragColor = v_Position.z;
}
)";

// Divides by w and maps the depth from [-1, 1] to [0, 1], so NDC z 0 gives 0.5. It then writes the
// depth and a second moment: the squared depth plus 0.25 times the squared screen-space slopes of
// depth. For a flat surface facing the light with depth 0.5, the moments are (0.5, 0.25).
constexpr char SVSMFragment[] = R"(#version 430


in vec4 v_Position;
layout (location = 0) out vec2 o_FragColor;
void main() {
  float depth = v_Position.z / v_Position.w;
  depth = depth * 0.5 + 0.5;
  float moment1 = depth;
  float moment2 = depth * depth + 0.25 * (dFdx(depth) * dFdx(depth) + dFdy(depth) * dFdy(depth));
  o_FragColor = vec2(moment1, moment2);
}
)";

using K = TContextShaderVariableKind;

// A matrix variable taking four vec4 slots, one per row, matching the _..Matrix[4] arrays the
// stages declare.
TContextShaderVariable MatrixVar(const char* AName, int AIndex) { return TContextShaderVariable(AName, K::Matrix, AIndex, 4); }

}  // namespace

// The names are listed in the enum's declaration order, so the index of each name is its enum
// value.
const TEnumTypeInfo* GetTypeInfo(const TDepthMethod*) {
  static const TEnumTypeInfo LInfo("TDepthMethod", {"dmDefault", "dmMVPPosZ", "dmModelViewPosZ"}, sizeof(TDepthMethod));
  return &LInfo;
}

// ---- TCustomDepthMaterial ---------------------------------------------------------------

TClass TCustomDepthMaterial::ClassInfo() {
  // Built once on first call and parented on the render-pass material's class info.
  static const TClass LInfo = TClassBuilder<TCustomDepthMaterial>("TCustomDepthMaterial", SCustomDepthUnit,
                                                                  TVantrelRenderPassMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

// Removes only the two programs that pair a position-based vertex stage with the shared Z fragment
// stage, and only for stages that were registered.
TCustomDepthMaterial::~TCustomDepthMaterial() {
  for (TContextShader* V : {FVertexShaderMVZ, FVertexShaderMVPZ})
    if (V && FPixelShaderZ) TVantrelContext::RemoveProgram(V, FPixelShaderZ);
}

// Registers all three vertex variants and both fragment stages up front, so DoApply can switch
// depth methods without compiling anything.
void TCustomDepthMaterial::DoInitialize() {
  const std::string LHead = SMVPHead;
  // The two stages registered through RegisterPassShader are stored in FVertexShader and
  // FPixelShader, the pair used for dmDefault.
  FVertexShader = RegisterPassShader("CustomDepth", ".fvs", TContextShaderKind::VertexShader, LHead + SDepthVertex,
                                     {MatrixVar("ModelViewProjMatrix", 0)});
  FVertexShaderMVZ =
      RegisterPassShader("CustomDepthMVZ", ".fvs", TContextShaderKind::VertexShader, LHead + SDepthMVZVertex,
                         {MatrixVar("ModelViewProjMatrix", 0), MatrixVar("ModelMatrix", 1), MatrixVar("ViewMatrix", 2)});
  FVertexShaderMVPZ = RegisterPassShader("CustomDepthMVPZ", ".fvs", TContextShaderKind::VertexShader,
                                         LHead + SDepthMVPZVertex, {MatrixVar("ModelViewProjMatrix", 0)});
  FPixelShader = RegisterPassShader("CustomDepth", ".fps", TContextShaderKind::PixelShader, SDepthFragment, {});
  // One registration shared by every depth material.
  FPixelShaderZ = RegisterNamedShader("CustomDepthZ.fps", TContextShaderKind::PixelShader, SDepthZFragment, {});
}

// Selects the stage pair from FDepthMethod, then sets depth state and matrices. Any value other
// than the two position-based methods falls back to the default pair.
void TCustomDepthMaterial::DoApply(TContext3D* AContext) {
  switch (FDepthMethod) {
    case TDepthMethod::dmMVPPosZ:
      AContext->SetShaders(FVertexShaderMVPZ, FPixelShaderZ);
      break;
    case TDepthMethod::dmModelViewPosZ:
      AContext->SetShaders(FVertexShaderMVZ, FPixelShaderZ);
      break;
    default:
      AContext->SetShaders(FVertexShader, FPixelShader);
      break;
  }
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  // A context of another type gets the shaders but no depth state and no matrices.
  if (!LContext) return;
  LContext->SetContextStates({csZTestOn, csZWriteOn, csFrontFace});
  // The MVP comes from the owner pass, so it reflects the matrices that pass set up for this draw.
  // Without a source or owner, the uniform keeps its previous value.
  if (FSource && FSource->OwnerPass())
    AContext->SetShaderVariable("ModelViewProjMatrix", FSource->OwnerPass()->GetCurrentModelViewProjectionMatrix());
  // Only the model-view variant reads these two matrices, so only that method uploads them.
  if (FDepthMethod == TDepthMethod::dmModelViewPosZ) {
    AContext->SetShaderVariable("ModelMatrix", AContext->CurrentMatrix());
    AContext->SetShaderVariable("ViewMatrix", AContext->CurrentCameraMatrix());
  }
}

// Class info for the depth material source, parented on the render-pass material source.
TClass TCustomDepthMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TCustomDepthMaterialSource>("TCustomDepthMaterialSource", SCustomDepthUnit,
                                                                        TVantrelRenderPassMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

// Marks that a material exists before returning the new depth material bound to this source.
TMaterial* TCustomDepthMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  return New<TCustomDepthMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

TDepthMethod TCustomDepthMaterialSource::DepthMethod() const {
  // With no material yet, reports dmDefault, the same value the material starts with.
  return DepthMaterial() ? DepthMaterial()->DepthMethod() : TDepthMethod::dmDefault;
}

void TCustomDepthMaterialSource::SetDepthMethod(TDepthMethod AValue) {
  // Ignored when no material exists, so a depth method set before then is not kept.
  if (TCustomDepthMaterial* M = DepthMaterial()) M->SetDepthMethod(AValue);
}

// ---- TVantrelRenderPassCustomDepth ------------------------------------------------------

TClass TVantrelRenderPassCustomDepth::ClassInfo() {
  using C = TVantrelRenderPassCustomDepth;
  // Publishes DepthMethod with default dmDefault; the property reads and writes through the
  // material source.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassCustomDepth", SCustomDepthUnit, TVantrelRenderPassController::ClassInfo())
          .Property("DepthMethod", &C::DepthMethod, &C::SetDepthMethod)
          .Default(TDepthMethod::dmDefault)
          .Build();
  return LInfo;
}

// Frees the material source before the base teardown runs.
void TVantrelRenderPassCustomDepth::BeforeDestruction() {
  FreeShader();
  TVantrelRenderPassController::BeforeDestruction();
}

TDepthMethod TVantrelRenderPassCustomDepth::DepthMethod() const {
  // Forwards through the source, so a controller whose shader is not a depth source always reports
  // dmDefault.
  return DepthSource() ? DepthSource()->DepthMethod() : TDepthMethod::dmDefault;
}

void TVantrelRenderPassCustomDepth::SetDepthMethod(TDepthMethod AValue) {
  if (TCustomDepthMaterialSource* S = DepthSource()) S->SetDepthMethod(AValue);
}

// A new size changes the map's projection, so the projection matrix is flagged for recalculation
// along with the viewport size.
void TVantrelRenderPassCustomDepth::SetMapSize(const TPoint& AValue) {
  SetViewportSize(AValue);
  FRecalcProjMatrix = true;
}

TVantrelRenderPassMaterialSource* TVantrelRenderPassCustomDepth::CreateShader() {
  return New<TCustomDepthMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

// The base defaults run first so these settings override them. The pass renders the object list
// into an FBO once per frame and skips the renderer's extra targets and effects.
void TVantrelRenderPassCustomDepth::SetupDefaults() {
  TVantrelRenderPassController::SetupDefaults();
  FType = TRenderPassType::Pre;
  FMethod = TRenderPassMethod::RenderListToFBO;
  FRenderProc = TRenderPassRenderingProc::ListRendering;
  FRendererFlags = {TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  SetIterations(1);
  // The target is cleared to this colour and to depth 1.0 before each pass.
  FDefaultColor = 0xFF000000;
  FDefaultDepth = 1.0f;
  // The old source is freed before the virtual CreateShader runs, so a subclass's source replaces
  // it. It is marked not stored, then the matrices are flagged for rebuilding.
  FreeShader();
  FShader = CreateShader();
  FShader->SetStored(false);
  FlagMatrices();
}

void TVantrelRenderPassCustomDepth::CreateRenderer() {
  TVantrelRenderPassController::CreateRenderer();
  // The renderer writes only colour target 0, the single depth channel or moment pair.
  if (FRenderer) FRenderer->SetRenderTargets({TRenderTarget::Color_0});
}

// Builds the pass's render-target texture inside a BeginSetup/EndSetup pair. Reads outside the map
// are clamped to a white border, so they return 1 in every channel, the same as the cleared depth
// of 1.0.
void TVantrelRenderPassCustomDepth::DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                                               TVantrelTextureBitmap*& ATexture) {
  (void)ASender;
  ATexture = TVantrelTextureBitmap::Create();
  ATexture->BeginSetup();
  ATexture->SetStyle({TTextureStyle::RenderTarget});
  ATexture->SetSize(ASize.X, ASize.Y);
  ATexture->SetBitmapScale(AScale);
  ATexture->SetMinFilter(TTextureFilter::Linear);
  ATexture->SetMagFilter(TTextureFilter::Linear);
  ATexture->SetWrapS(TVantrelTextureWrap::ClampToBorder);
  ATexture->SetWrapT(TVantrelTextureWrap::ClampToBorder);
  ATexture->SetBorderColor(TAlphaColorF(1, 1, 1, 1));
  ATexture->SetDataType(TVantrelTextureDataType::dtHalfFloat);
  // Moment passes get two half-float channels (RG16F) and the others one (R16F); the format is
  // chosen to match the components.
  ATexture->SetComponents(IsMomentsTarget() ? TPixelFormatEx::RG16F : TPixelFormatEx::R16F);
  ATexture->SetFormat(IsMomentsTarget() ? TPixelFormatEx::RG : TPixelFormatEx::R);
  ATexture->EndSetup();
  // The texture scale is applied only when EndSetup has produced a texture.
  if (TTexture* LTexture = ATexture->Texture()) LTexture->SetTextureScale(AScale);
}

// FTextureMatrix is the view followed by the projection, in the row-vector order the stages use.
// It carries world positions into the map's clip space. The context's camera takes the same view,
// and the viewport camera's field of view is copied when there is one.
void TVantrelRenderPassCustomDepth::SetupMatrices(TContext3D* AContext) {
  const TMatrix3D LView = GetViewMatrix(AContext);
  const TMatrix3D LProj = GetProjectionMatrix(AContext);
  FTextureMatrix = LView * LProj;
  AContext->SetCameraMatrix(LView);
  if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr)
    AContext->SetCameraAngleOfView(LCamera->AngleOfView());
}

// The base setup runs first. Then, on a pass context, depth test and write are enabled, the target
// and depth are cleared, and colour target 0 is prepared. The matrices are set up last so drawing
// uses this frame's view.
void TVantrelRenderPassCustomDepth::DoBeginSetup(int ACount, TRenderPass* APass) {
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  LContext->SetContextStates({csZTestOn, csZWriteOn, csFrontFace});
  LContext->ClearEx({TClearTarget::Color, TClearTarget::Depth}, FDefaultColor, FDefaultDepth, 0);
  if (TFrameBufferObject* F = LContext->DefaultFrameBuf()) F->Prepare({TRenderTarget::Color_0});
  SetupMatrices(LContext);
}

// ---- TSMStoreDepthMaterial, TSMStoreDepthMaterialSource ---------------------------------

TClass TSMStoreDepthMaterial::ClassInfo() {
  // Class info for the shadow-map material; it draws exactly like the depth material.
  static const TClass LInfo = TClassBuilder<TSMStoreDepthMaterial>("TSMStoreDepthMaterial", SSMStoreDepthUnit,
                                                                   TCustomDepthMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

// Class info for the shadow-map material source.
TClass TSMStoreDepthMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TSMStoreDepthMaterialSource>(
                                  "TSMStoreDepthMaterialSource", SSMStoreDepthUnit, TCustomDepthMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

// Marks that a material exists before returning the new shadow-map depth material for this source.
TMaterial* TSMStoreDepthMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  return New<TSMStoreDepthMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

// ---- TVantrelRenderPassSMStoreDepth -----------------------------------------------------

TClass TVantrelRenderPassSMStoreDepth::ClassInfo() {
  using C = TVantrelRenderPassSMStoreDepth;
  // Adds only the Light property on top of the depth pass's properties.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassSMStoreDepth", SSMStoreDepthUnit, TVantrelRenderPassCustomDepth::ClassInfo())
          .Property("Light", &C::Light, &C::SetLight)
          .Build();
  return LInfo;
}

// Makes the shadow-map source, so SetupDefaults in the depth pass installs it in place of the
// plain depth source.
TVantrelRenderPassMaterialSource* TVantrelRenderPassSMStoreDepth::CreateShader() {
  return New<TSMStoreDepthMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

// Fixes the map at 1024 x 1024 regardless of the viewport and flags the matrices to be rebuilt for
// that size.
void TVantrelRenderPassSMStoreDepth::SetupLightDefaults() {
  FViewportSize = TPoint(1024, 1024);
  FOverwriteViewportSize = true;
  FlagMatrices();
}

// Runs the depth pass's defaults first, so the light size is set after that and overrides them.
void TVantrelRenderPassSMStoreDepth::SetupDefaults() {
  TVantrelRenderPassCustomDepth::SetupDefaults();
  SetupLightDefaults();
}

// Null when there is no depth source or no light has been assigned.
TLight* TVantrelRenderPassSMStoreDepth::Light() const { return DepthSource() ? DepthSource()->Light() : nullptr; }

// Swaps free notifications so the pass learns when the assigned light is destroyed. A newly
// assigned light also lets the missing-light warning be logged again. The view is flagged for
// rebuilding even when nothing is assigned, because there is no source.
void TVantrelRenderPassSMStoreDepth::SetLight(TLight* AValue) {
  TCustomDepthMaterialSource* S = DepthSource();
  if (!S) return;
  if (S->Light() && S->Light() != AValue) S->Light()->RemoveFreeNotification(this);
  S->SetLight(AValue);
  if (AValue) AValue->FreeNotification(this);
  if (AValue) FNoLightLogged = false;
  FRecalcViewMatrix = true;
}

void TVantrelRenderPassSMStoreDepth::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelRenderPassCustomDepth::Notification(AComponent, AOperation);
  // When the assigned light is destroyed, the source's reference is cleared, so GetViewMatrix
  // falls back to the inherited view instead of reading a freed light.
  if (AOperation == opRemove && AComponent && DepthSource() && AComponent == DepthSource()->Light())
    DepthSource()->SetLight(nullptr);
}

// Views from the light's absolute position. A point light looks at the world origin; any other
// light looks along its reversed direction.
const TMatrix3D& TVantrelRenderPassSMStoreDepth::GetViewMatrix(TContext3D* AContext) {
  TLight* LLight = Light();
  if (!LLight) {
    // Drawn from the camera instead: the frame goes on, and the missing light is said once.
    if (!FNoLightLogged) Log.d(SNoLight, ClassName());
    FNoLightLogged = true;
    return TVantrelRenderPassCustomDepth::GetViewMatrix(AContext);
  }
  const TPoint3D LEye = LLight->AbsolutePosition();
  const bool LPoint = LLight->LightType() == TLightType::Point;
  const TPoint3D LDir = LPoint ? (-LEye).Normalize() : -LLight->LightDescription().Direction;
  // The platform's up direction, unless the light looks straight along it: a look-at
  // matrix along its own up vector has no defined sides.
  TPoint3D LUp(0, -1, 0);
  // Direction and up are unit vectors here, so the cross product's length is the sine of the angle
  // between them. For example, a light pointing straight down along the y axis gives length 0, and
  // the up vector becomes (0, 0, 1).
  if (LDir.Normalize().CrossProduct(LUp).Length() < 1e-4f) LUp = TPoint3D(0, 0, 1);
  auto ViewFrom = [&](const TPoint3D& AEye) {
    return LPoint ? TMatrix3D::CreateLookAtRH(AEye, TPoint3D(0, 0, 0), LUp)
                  : TMatrix3D::CreateLookAtDirRH(AEye, LDir, LUp);
  };
  FViewMatrix = ViewFrom(LEye);
  if (FViewport) {
    const TVantrelFrustum LFrustum = FViewport->CurrentFrustum();
    TVector3D LPlane;
    // When the eye is outside the frustum, LPlane receives the plane it failed. Taking that plane
    // as N·x + W = 0 with a unit N, Q = -W·N lies on it. For example, N (0, 0, 1) and W -5 give Q
    // (0, 0, 5). An eye at (0, 0, 10) cast along (0, 0, -1) then hits (0, 0, 5) and views from
    // there. If the ray misses, the view from the light's own position stays.
    if (!LFrustum.IsPointInFrustum(LEye, LPlane)) {
      // A light outside the view moves along its direction onto the border of the view.
      const TPoint3D N(LPlane.X, LPlane.Y, LPlane.Z);
      const TPoint3D Q = N * -LPlane.W;
      TPoint3D LHit;
      if (RayCastPlaneIntersect(LEye, LDir, Q, N, LHit)) FViewMatrix = ViewFrom(LHit);
    }
  }
  FRecalcViewMatrix = false;
  return FViewMatrix;
}

// ---- variance shadow map ----------------------------------------------------------------

TClass TVSMStoreDepthMaterial::ClassInfo() {
  // Class info for the variance material, parented on the depth material.
  static const TClass LInfo = TClassBuilder<TVSMStoreDepthMaterial>("TVSMStoreDepthMaterial", SVSMStoreDepthUnit,
                                                                    TCustomDepthMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

// Registers a single pair: the clip-space position stage with the two-moment fragment stage. The
// depth method therefore has no effect on this material.
void TVSMStoreDepthMaterial::DoInitialize() {
  RegisterPassShaders("VSMStoreDepth", std::string(SMVPHead) + SDepthMVPZVertex, {MatrixVar("ModelViewProjMatrix", 0)},
                      SVSMFragment, {});
}

// Always binds the moment pair and sets the same depth state and MVP as the depth material. Here a
// context of another type raises instead of returning.
void TVSMStoreDepthMaterial::DoApply(TContext3D* AContext) {
  AContext->SetShaders(FVertexShader, FPixelShader);
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  if (!LContext) RaiseInvalidCast();
  LContext->SetContextStates({csZTestOn, csZWriteOn, csFrontFace});
  if (FSource && FSource->OwnerPass())
    AContext->SetShaderVariable("ModelViewProjMatrix", FSource->OwnerPass()->GetCurrentModelViewProjectionMatrix());
}

// Class info for the variance material source.
TClass TVSMStoreDepthMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVSMStoreDepthMaterialSource>(
                                  "TVSMStoreDepthMaterialSource", SVSMStoreDepthUnit, TCustomDepthMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

// Marks that a material exists before returning the new variance material for this source.
TMaterial* TVSMStoreDepthMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  return New<TVSMStoreDepthMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

// Class info for the variance pass, parented on the shadow-map pass so it keeps the Light
// property.
TClass TVantrelRenderPassVSMStoreDepth::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassVSMStoreDepth>(
                                  "TVantrelRenderPassVSMStoreDepth", SVSMStoreDepthUnit,
                                  TVantrelRenderPassSMStoreDepth::ClassInfo())
                                  .Build();
  return LInfo;
}

// Installs the variance source, whose material writes the moments.
TVantrelRenderPassMaterialSource* TVantrelRenderPassVSMStoreDepth::CreateShader() {
  return New<TVSMStoreDepthMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

// The inherited setup already clears the target and sets up matrices. This pass then forces the
// view from the light to be rebuilt, adds colour writes to the state and sets up the matrices
// again, so they reflect the current light position.
void TVantrelRenderPassVSMStoreDepth::DoBeginSetup(int ACount, TRenderPass* APass) {
  TVantrelRenderPassSMStoreDepth::DoBeginSetup(ACount, APass);
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  FRecalcViewMatrix = true;
  LContext->SetContextStates({csZTestOn, csZWriteOn, csColorWriteOn, csFrontFace});
  SetupMatrices(LContext);
}

// Depth test and write are switched off before the base ends the pass, so passes drawn afterwards
// do not inherit this pass's depth state.
void TVantrelRenderPassVSMStoreDepth::DoEndSetup(int ACount, TRenderPass* APass) {
  if (TVantrelContext* LContext = RendererContext()) LContext->SetContextStates({csZTestOff, csZWriteOff, csFrontFace});
  TVantrelRenderPassSMStoreDepth::DoEndSetup(ACount, APass);
}

// ---- variance blur ----------------------------------------------------------------------

TClass TVSMBlurMaterial::ClassInfo() {
  // Class info for the moment-blur material, parented on the blur material.
  static const TClass LInfo =
      TClassBuilder<TVSMBlurMaterial>("TVSMBlurMaterial", SVSMBlurUnit, TBlurMaterial::ClassInfo()).Build();
  return LInfo;
}

// The blur amount is set after the base construction, so 5.0 overrides whatever the base sets.
void TVSMBlurMaterial::Construct(TVantrelRenderPassMaterialSource* ASource) {
  TBlurMaterial::Construct(ASource);
  SetBlurAmount(5.0f);
}

// Class info for the moment-blur material source.
TClass TVSMBlurMaterialSource::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVSMBlurMaterialSource>("TVSMBlurMaterialSource", SVSMBlurUnit, TBlurMaterialSource::ClassInfo())
          .Build();
  return LInfo;
}

// Returns a new moment-blur material bound to this source.
TMaterial* TVSMBlurMaterialSource::CreateMaterial() {
  return New<TVSMBlurMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

TClass TVantrelRenderPassVSMBlur::ClassInfo() {
  using C = TVantrelRenderPassVSMBlur;
  // VSMStoreDepth is the blur pass's input pass under another name; reading or setting it reads or
  // sets InputPass.
  static const TClass LInfo = TClassBuilder<C>("TVantrelRenderPassVSMBlur", SVSMBlurUnit, TVantrelRenderPassBlur::ClassInfo())
                                  .Property("VSMStoreDepth", &C::VSMStoreDepth, &C::SetVSMStoreDepth)
                                  .Build();
  return LInfo;
}

// Installs the moment-blur source.
TVantrelRenderPassMaterialSource* TVantrelRenderPassVSMBlur::CreateShader() {
  return New<TVSMBlurMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

// Runs before the main render like the moment pass, at the same fixed 1024 x 1024 size, so the
// blurred map matches the moment map texel for texel.
void TVantrelRenderPassVSMBlur::SetupDefaults() {
  TVantrelRenderPassBlur::SetupDefaults();
  FType = TRenderPassType::Pre;
  FViewportSize = TPoint(1024, 1024);
  FOverwriteViewportSize = true;
  // Two radial iterations in ping-pong mode: written past the radial blur's writer.
  FIterations = 2;
  FPingPongMode = true;
}

// ---- registration -----------------------------------------------------------------------

void InitializeCustomDepth() { RegisterClass(TVantrelRenderPassCustomDepth::ClassInfo()); }

// Unregisters the same single class that InitializeCustomDepth registers.
void FinalizeCustomDepth() { UnRegisterClass(TVantrelRenderPassCustomDepth::ClassInfo()); }

}  // namespace vantrel
