/*
 * Composites the deferred rendering targets into a single colour by drawing a post-processing
 * rectangle. The material merges opaque and translucent albedo, adds blurred emissive colour and
 * global illumination, and stores the result. On each apply, the material works out which optional
 * inputs the frame uses and selects a fragment variant compiled for just those inputs, building it
 * on first use. Scalar settings and the enabled lights travel in a uniform block that is pushed at
 * the end of DoApply. The pass forwards its texture and setting properties to the material and
 * tracks its global-illumination pass through free notifications.
 */
#include "lib/render/controller_passes_deferred_composite.h"

#include <string>

#include <algorithm>
#include <cstring>

#include "lib/context/context.h"
#include "lib/context/shader.h"
#include "lib/render/composite_passes.h"
#include "lib/render/viewport.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Must match the uniform block's name in the GLSL body, since the program's block storage is
// looked up by this name.
constexpr char SCompositeBlockName[] = "CompositeShaderData";

// The fragment stage. Its inputs that a frame can leave out are switched by three
// preprocessor values, so that the driver never fetches an input that the frame does not
// use: a software rasterizer runs both sides of every branch, fetches included. Each
// switch only removes a step whose own test would fail anyway (no translucent drawing
// leaves the accumulation's weight 0, "_EmissiveBlur" 0 and "_GlobalIllum" 0), so every
// variant draws the picture of the full stage.
const std::string SCompositeFragmentBody = std::string(R"(#define MAX_LIGHTS 8
)") + PassLightStruct + R"(layout (binding=0, std140) uniform CompositeShaderData {
  vec3 _VoxelCenter;
  int _GlobalIllum;
  vec3 _Saturation;
  int _EmissiveBlur;
  int _VoxelSize;
  float _ShadowLimit;
  float _Reflection;
  int _NumberOfLights;
  Light _Lights[MAX_LIGHTS];
};
uniform sampler2D _AlbedoTexture;
uniform sampler2D _TranslucentAlbedoTexture;
uniform sampler2D _AlphaTexture;
uniform sampler2D _PositionTexture;
uniform sampler2D _NormalsTexture;
uniform sampler2D _EmissiveTexture;
uniform sampler2D _GlobalIllumination;
in vec4 TEX0;
layout(location = 0) out vec4 o_FragColor;
vec4 tex2D(sampler2D s, vec2 c) { return texture(s, c); }
vec4 tex2DProj(sampler2D s, vec4 c) { return textureProj(s, c); }
vec4 tex3D(sampler3D s, vec3 c) { return texture(s, c); }
vec4 texCube(samplerCube s, vec3 c) { return texture(s, c); }
// The rectangle covers the target texel for texel and every input has the target's size:
// each pixel reads its own texel, without filtering (which is also what a filtered read
// at the texel's centre gives, only without its cost).
vec4 texPixel(sampler2D s) { return texelFetch(s, ivec2(gl_FragCoord.xy), 0); }
const vec3 c_SaturationWeights = vec3(0.2125, 0.7154, 0.0721);
vec3 saturate(vec3 p_Color, float p_Amount) {
  vec3 l_Grey = vec3(dot(p_Color, c_SaturationWeights));
  return mix(l_Grey, p_Color, p_Amount);
}
vec3 mergeRenderingChannels(vec2 p_UV) {
  vec3 l_Opaque = texPixel(_AlbedoTexture).rgb;
  if (_Saturation.x > 0.001) l_Opaque = saturate(l_Opaque, _Saturation.x);
#if TRANSLUCENT_INPUT
  vec4 l_Accum = texPixel(_TranslucentAlbedoTexture);
  float l_Weight = l_Accum.a;
  if (l_Weight <= 0.00000001) return l_Opaque;
  float l_Alpha = texPixel(_AlphaTexture).r;
  vec3 l_Translucent = l_Accum.rgb / l_Weight;
  if (_Saturation.y > 0.001) l_Translucent = saturate(l_Translucent, _Saturation.y);
  vec3 l_Merged = l_Opaque * (1.0 - l_Alpha) + l_Translucent * l_Alpha;
  if (_Saturation.z > 0.001) l_Merged = saturate(l_Merged, _Saturation.z);
  return l_Merged;
#else
  return l_Opaque;
#endif
}
void main() {
  vec3 l_Color = mergeRenderingChannels(TEX0.xy);
#if EMISSIVE_INPUT
  if (_EmissiveBlur > 0) l_Color += texPixel(_EmissiveTexture).rgb;
#endif
#if GLOBAL_ILLUMINATION_INPUT
  if (_GlobalIllum > 0) {
    vec4 l_GI = texPixel(_GlobalIllumination);
    l_Color += l_GI.rgb * _Reflection;
    l_Color *= clamp(1.0 - l_GI.a, _ShadowLimit, 1.0);
  }
#endif
  o_FragColor = vec4(l_Color, 1.0);
}
)";

// The fragment stage of one variant (a TDeferredCompositeMaterial::TInputs value).
std::string CompositeFragmentShader(unsigned AInputs) {
  using M = TDeferredCompositeMaterial;
  // Emits one switch per input. For example, inputs with only the translucent bit set give
  // TRANSLUCENT_INPUT 1, EMISSIVE_INPUT 0 and GLOBAL_ILLUMINATION_INPUT 0.
  const auto LSwitch = [AInputs](const char* AName, unsigned AInput) {
    return std::string("#define ") + AName + ((AInputs & AInput) ? " 1\n" : " 0\n");
  };
  // The #version line has to come first, so the switches follow it and precede the body that tests
  // them.
  return "#version 430\n" + LSwitch("TRANSLUCENT_INPUT", M::TranslucentInput) +
         LSwitch("EMISSIVE_INPUT", M::EmissiveInput) + LSwitch("GLOBAL_ILLUMINATION_INPUT", M::GlobalIllumInput) +
         SCompositeFragmentBody;
}

// Binds the seven samplers to units 0 to 6 in their declaration order. Every variant keeps all the
// sampler declarations, so every variant shares this one list.
std::vector<TContextShaderVariable> CompositeFragmentVariables() {
  using K = TContextShaderVariableKind;
  return {TContextShaderVariable("AlbedoTexture", K::Texture, 0, 0),
          TContextShaderVariable("TranslucentAlbedoTexture", K::Texture, 1, 0),
          TContextShaderVariable("AlphaTexture", K::Texture, 2, 0),
          TContextShaderVariable("PositionTexture", K::Texture, 3, 0),
          TContextShaderVariable("NormalsTexture", K::Texture, 4, 0),
          TContextShaderVariable("EmissiveTexture", K::Texture, 5, 0),
          TContextShaderVariable("GlobalIllumination", K::Texture, 6, 0)};
}

using K = TContextShaderVariableKind;

}  // namespace

// ---- TDeferredCompositeMaterial -----------------------------------------------------------

TClass TDeferredCompositeMaterial::ClassInfo() {
  // Class info for the composite material, parented on the render-pass material.
  static const TClass LInfo =
      TClassBuilder<TDeferredCompositeMaterial>("TDeferredCompositeMaterial", "Vantrel.Controller.Passes.Deferred.Composite",
                                                TVantrelRenderPassMaterial::ClassInfo())
          .Build();
  return LInfo;
}

// The shader data is zeroed before the base construction runs. ShadowLimit 0.1 is the floor of the
// global-illumination darkening: a GI alpha of 0.95 gives 1 - 0.95 = 0.05, clamped up to 0.1, so
// the colour is scaled by 0.1 rather than 0.05.
void TDeferredCompositeMaterial::Construct(TVantrelRenderPassMaterialSource* ASource) {
  FShaderData = TCompositeShaderData{};
  FShaderData.ShadowLimit = 0.1f;
  FShaderData.Reflection = 1.0f;
  FShaderData.NumberOfLights = 0;
  TVantrelRenderPassMaterial::Construct(ASource);
}

// The stage in FPixelShader is skipped, so its program is not removed twice. Removal needs the
// vertex stage, since each program is keyed by the pair.
TDeferredCompositeMaterial::~TDeferredCompositeMaterial() {
  // The base frees the program of the stage in use; the other variants' programs go here.
  for (TContextShader* LVariant : FVariants)
    if (LVariant && LVariant != FPixelShader && FVertexShader) TVantrelContext::RemoveProgram(FVertexShader, LVariant);
  // The textures are only references and are cleared without being freed.
  FAlbedoTexture = FTranslucentAlbedoTexture = FAlphaTexture = nullptr;
  FPositionTexture = FNormalsTexture = FEmissiveTexture = nullptr;
}

// The full variant is registered under the plain name and stored in the AllInputs slot, so
// VariantShader returns it instead of registering it again.
void TDeferredCompositeMaterial::DoInitialize() {
  RegisterPassShaders("deferred.composite", PassRectVertexShader, {TContextShaderVariable("ModelViewProjMatrix", K::Matrix, 0, 4)},
                      CompositeFragmentShader(AllInputs), CompositeFragmentVariables());
  FVariants[AllInputs] = FPixelShader;
}

// LShader refers to the cache slot itself, so a variant registered here is kept for later frames.
// Input mask 3, for example, is registered as "deferred.composite.3".
TContextShader* TDeferredCompositeMaterial::VariantShader(unsigned AInputs) {
  TContextShader*& LShader = FVariants[AInputs];
  // Made when a frame first needs it, under a name of its own beside the full stage's.
  if (!LShader)
    LShader = RegisterPassShader("deferred.composite." + std::to_string(AInputs), ".fps", TContextShaderKind::PixelShader,
                                 CompositeFragmentShader(AInputs), CompositeFragmentVariables());
  return LShader;
}

// DoChange runs even when the same texture is assigned again.
void TDeferredCompositeMaterial::SetTexture(TTexture*& AField, TTexture* AValue) {
  if (AField != AValue) AField = AValue;
  DoChange();
}

// X, Y and Z saturate the opaque colour, the resolved translucent colour and the merged colour
// respectively.
TPoint3D TDeferredCompositeMaterial::Saturation() const {
  return {FShaderData.Saturation[0], FShaderData.Saturation[1], FShaderData.Saturation[2]};
}

// The shader skips any amount of 0.001 or less, so 0 leaves a colour unchanged rather than turning
// it grey. An amount of 0.5 mixes halfway between the colour and its grey.
void TDeferredCompositeMaterial::SetSaturation(const TPoint3D& AValue) {
  FShaderData.Saturation[0] = AValue.X;
  FShaderData.Saturation[1] = AValue.Y;
  FShaderData.Saturation[2] = AValue.Z;
}

// The input mask uses the same tests the shader makes. For example, no translucent drawing,
// EmissiveBlur 3 and no GI pass give only EmissiveInput. FPixelShader is switched before the base
// DoApply runs, and without an owner or pass context the last selected variant stays.
void TDeferredCompositeMaterial::DoApply(TContext3D* AContext) {
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  auto* LOwner = FSource ? static_cast<TVantrelRenderPassDeferredComposite*>(FSource->OwnerPass()) : nullptr;
  if (LOwner && LContext) {
    unsigned LInputs = 0;
    if (FTranslucentInput) LInputs |= TranslucentInput;
    if (FShaderData.EmissiveBlur > 0) LInputs |= EmissiveInput;
    if (LOwner->GlobalIllumPass()) LInputs |= GlobalIllumInput;
    FPixelShader = VariantShader(LInputs);
  }
  TVantrelRenderPassMaterial::DoApply(AContext);
  // Gives the selected program's uniform block FShaderData as its storage. The light count and the
  // GI fields are written after this call, and the data is pushed only at the end, so this frame's
  // values reach the shader.
  TShaderProgram* LProgram = ProgramWithBlock(SCompositeBlockName, &FShaderData, sizeof(FShaderData));
  if (LProgram) FShaderDataRegistered = true;
  // Without an owner pass or a pass context, nothing is bound and the block is not pushed.
  if (!FSource || !FSource->OwnerPass() || !LContext) return;
  FShaderData.NumberOfLights = CollectEnabledLights(*LContext, FShaderData.Lights, CompositeMaxLights);
  auto* LPass = static_cast<TVantrelRenderPassDeferredComposite*>(FSource->OwnerPass());
  AContext->SetShaderVariable("ModelViewProjMatrix", LPass->GetCurrentModelViewProjectionMatrix());
  AContext->SetShaderVariable("AlbedoTexture", FAlbedoTexture);
  AContext->SetShaderVariable("TranslucentAlbedoTexture", FTranslucentAlbedoTexture);
  AContext->SetShaderVariable("AlphaTexture", FAlphaTexture);
  AContext->SetShaderVariable("PositionTexture", FPositionTexture);
  AContext->SetShaderVariable("NormalsTexture", FNormalsTexture);
  AContext->SetShaderVariable("EmissiveTexture", FEmissiveTexture);
  // This test matches the one used to select the variant, so GlobalIllum is 1 only when the
  // variant reads the GI texture.
  if (TVantrelRenderPassController* LGI = LPass->GlobalIllumPass()) {
    FShaderData.GlobalIllum = 1;
    auto* LFinal = dynamic_cast<IVantrelGlobalIllumBlurPass*>(LGI);
    // A GI pass that exposes a final blurred output supplies that texture; any other pass supplies
    // its plain output texture.
    AContext->SetShaderVariable("GlobalIllumination", LFinal ? LFinal->GetFinalOutputTexture() : LGI->GetOutputTexture());
  } else {
    // With no GI pass, the voxel centre is zeroed along with the flag.
    std::fill(std::begin(FShaderData.VoxelCenter), std::end(FShaderData.VoxelCenter), 0.0f);
    FShaderData.GlobalIllum = 0;
  }
  if (LProgram) LProgram->PushUniformBuffers();
}

// ---- TDeferredCompositeMaterialSource -----------------------------------------------------

TClass TDeferredCompositeMaterialSource::ClassInfo() {
  // Class info for the composite material source.
  static const TClass LInfo = TClassBuilder<TDeferredCompositeMaterialSource>(
                                  "TDeferredCompositeMaterialSource", "Vantrel.Controller.Passes.Deferred.Composite",
                                  TVantrelRenderPassMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

// An existing material is returned as it is, so repeated calls never create a second one. The flag
// is set either way.
TMaterial* TDeferredCompositeMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  if (Material()) return Material();
  return New<TDeferredCompositeMaterial>(this);
}

// ---- TVantrelRenderPassDeferredComposite --------------------------------------------------

TClass TVantrelRenderPassDeferredComposite::ClassInfo() {
  using C = TVantrelRenderPassDeferredComposite;
  // Publishes the composite properties. Every texture and setting reads and writes through the
  // material, while GlobalIllumPass is held by the pass itself.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassDeferredComposite", "Vantrel.Controller.Passes.Deferred.Composite",
                       TVantrelRenderPassController::ClassInfo())
          .Property("Albedo", &C::Albedo, &C::SetAlbedo)
          .Property("TranslucentAlbedo", &C::TranslucentAlbedo, &C::SetTranslucentAlbedo)
          .Property("Alpha", &C::Alpha, &C::SetAlpha)
          .Property("Position", &C::Position, &C::SetPosition)
          .Property("Normals", &C::Normals, &C::SetNormals)
          .Property("Emissive", &C::Emissive, &C::SetEmissive)
          .Property("Saturation", &C::Saturation, &C::SetSaturation)
          .Property("EmissiveBlur", &C::EmissiveBlur, &C::SetEmissiveBlur)
          .Property("GlobalIllumPass", &C::GlobalIllumPass, &C::SetGlobalIllumPass)
          .Build();
  return LInfo;
}

// Detaching the GI pass first removes this pass from that pass's free notifications before the
// material source is freed.
void TVantrelRenderPassDeferredComposite::BeforeDestruction() {
  SetGlobalIllumPass(nullptr);
  FreeShader();
  TVantrelRenderPassController::BeforeDestruction();
}

// Null when the shader is not a composite source or has no material; every forwarding accessor
// checks for that.
TDeferredCompositeMaterial* TVantrelRenderPassDeferredComposite::CompositeMaterial() const {
  auto* LSource = dynamic_cast<TDeferredCompositeMaterialSource*>(FShader);
  return LSource ? LSource->CompositeMaterial() : nullptr;
}

// Each use defines a getter that returns null without a material, and a setter that is ignored
// without one.
#define VANTREL_COMPOSITE_TEXTURE(AProperty, AMaterialProperty)                       \
  TTexture* TVantrelRenderPassDeferredComposite::AProperty() const {                    \
    TDeferredCompositeMaterial* M = CompositeMaterial();                                \
    return M ? M->AMaterialProperty() : nullptr;                                        \
  }                                                                                     \
  void TVantrelRenderPassDeferredComposite::Set##AProperty(TTexture* AValue) {          \
    if (TDeferredCompositeMaterial* M = CompositeMaterial()) M->Set##AMaterialProperty(AValue); \
  }
VANTREL_COMPOSITE_TEXTURE(Albedo, AlbedoTexture)
VANTREL_COMPOSITE_TEXTURE(TranslucentAlbedo, TranslucentAlbedoTexture)
VANTREL_COMPOSITE_TEXTURE(Alpha, AlphaTexture)
VANTREL_COMPOSITE_TEXTURE(Position, PositionTexture)
VANTREL_COMPOSITE_TEXTURE(Normals, NormalsTexture)
VANTREL_COMPOSITE_TEXTURE(Emissive, EmissiveTexture)
#undef VANTREL_COMPOSITE_TEXTURE

TPoint3D TVantrelRenderPassDeferredComposite::Saturation() const {
  // Reports (0, 0, 0), that is no saturation change, when there is no material.
  TDeferredCompositeMaterial* M = CompositeMaterial();
  return M ? M->Saturation() : TPoint3D();
}

void TVantrelRenderPassDeferredComposite::SetSaturation(const TPoint3D& AValue) {
  if (TDeferredCompositeMaterial* M = CompositeMaterial()) M->SetSaturation(AValue);
}

// Reports 0 without a material, the value that keeps the emissive input out of the variant.
int32_t TVantrelRenderPassDeferredComposite::EmissiveBlur() const {
  TDeferredCompositeMaterial* M = CompositeMaterial();
  return M ? M->EmissiveBlur() : 0;
}

// Clamped to 0 through 15, so 20 is stored as 15 and -3 as 0.
void TVantrelRenderPassDeferredComposite::SetEmissiveBlur(int32_t AValue) {
  if (TDeferredCompositeMaterial* M = CompositeMaterial()) M->SetEmissiveBlur(std::clamp(AValue, 0, 15));
}

// Assigning the current pass again returns early, so the free notification is never registered
// twice.
void TVantrelRenderPassDeferredComposite::SetGlobalIllumPass(TVantrelRenderPassController* AValue) {
  if (FGlobalIllumPass == AValue) return;
  if (FGlobalIllumPass) FGlobalIllumPass->RemoveFreeNotification(this);
  FGlobalIllumPass = AValue;
  if (FGlobalIllumPass) FGlobalIllumPass->FreeNotification(this);
}

// Once the GI pass is destroyed the pointer is cleared, and the next apply selects a variant
// without the GI input.
void TVantrelRenderPassDeferredComposite::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelRenderPassController::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FGlobalIllumPass) FGlobalIllumPass = nullptr;
}

// Installs the composite source, from which the composite material is created.
TVantrelRenderPassMaterialSource* TVantrelRenderPassDeferredComposite::CreateShader() {
  return New<TDeferredCompositeMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

// The pass draws a rectangle into an FBO after the main render. It holds no renderer and owns
// none, and after the blend settings are reset only slot 0 is set.
void TVantrelRenderPassDeferredComposite::SetupDefaults() {
  TVantrelRenderPassController::SetupDefaults();
  FType = TRenderPassType::Post;
  FBlendings = TBlendSettings{};
  FRenderer = nullptr;
  FOwnsRenderer = false;
  FMethod = TRenderPassMethod::RectToFBO;
  FBlendings[0] = TBlendSetting::Create(false, befAdd, bfOne, bfOne, bfOne, bfOne);
  FreeShader();
  FShader = CreateShader();
  FShader->SetStored(false);
}

void TVantrelRenderPassDeferredComposite::DoBeginSetup(int ACount, TRenderPass* APass) {
  // The token is taken before the base call so that, after it, the code can tell whether the pass
  // still exists.
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  // The rectangle writes every pixel of the composite texture without blending or depth
  // test, so neither the texture nor the depth buffer is cleared first: the picture is the
  // same and the frame saves two full-screen clears.
  if (TFrameBufferObject* F = LContext->DefaultFrameBuf()) F->Prepare({TRenderTarget::Color_0});
  // The identity camera leaves the rectangle's positions untouched; only the field of view is
  // copied from the viewport camera.
  LContext->SetCameraMatrix(TMatrix3D::Identity);
  if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr)
    LContext->SetCameraAngleOfView(LCamera->AngleOfView());
}

// ---- registration -----------------------------------------------------------------------

void InitializeDeferredComposite() {
  // Registers the material, source and pass classes together.
  RegisterClasses({TDeferredCompositeMaterial::ClassInfo(), TDeferredCompositeMaterialSource::ClassInfo(),
                   TVantrelRenderPassDeferredComposite::ClassInfo()});
}

// Unregisters in reverse order of registration: pass, then source, then material.
void FinalizeDeferredComposite() {
  UnRegisterClass(TVantrelRenderPassDeferredComposite::ClassInfo());
  UnRegisterClass(TDeferredCompositeMaterialSource::ClassInfo());
  UnRegisterClass(TDeferredCompositeMaterial::ClassInfo());
}

}  // namespace vantrel
