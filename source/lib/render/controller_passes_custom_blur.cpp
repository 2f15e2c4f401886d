/*
 * Builds the blur render pass: a material that picks and feeds one of five fragment shaders, a
 * material source that owns that material, and pass controllers that drive it, with global
 * illumination and emissive variants. The pass controller's setters forward to the material
 * through the source, and each set-up step fixes context state, the iteration number and the
 * render target. In ping-pong mode, DoBeginSetup alternates targets and inputs, and DoApply then
 * picks the direction, binds the input and computes the sampling step from the input's size. The
 * variants take their input only from the texture stored on the material.
 */
#include "lib/render/controller_passes_custom_blur.h"

#include <algorithm>
#include <string>

#include "lib/context/context.h"
#include "lib/render/viewport.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Message of the exception DoApply raises when there is no input texture outside design mode.
constexpr char SBlurInputTextureEmpty[] = "blur pass - input texture empty";
// Unit names passed to the class builders below, one per family of blur classes.
constexpr char SCustomBlurUnit[] = "Vantrel.Controller.Passes.CustomBlur";
constexpr char SGlobalIllumBlurUnit[] = "Vantrel.Controller.Passes.GlobalIllumBlur";
constexpr char SEmissiveBlurUnit[] = "Vantrel.Controller.Passes.EmissiveBlur";

// Preamble shared by every fragment shader: the _Input sampler, the interpolated texture
// coordinate TEX0 and wrappers that map the tex2D-style calls onto texture and textureProj.
constexpr char SFragmentHead[] = R"(#version 430
uniform sampler2D _Input;
in vec4 v_Position;
in vec4 TEX0;
layout(location = 0) out vec4 o_FragColor;
vec4 tex2D(sampler2D s, vec2 c) { return texture(s, c); }
vec4 tex2DProj(sampler2D s, vec4 c) { return textureProj(s, c); }
vec4 tex3D(sampler3D s, vec3 c) { return texture(s, c); }
vec4 texCube(samplerCube s, vec3 c) { return texture(s, c); }
)";

// 32 directions times 8 radii around the centre texel; the sum is divided by 241, not by
// the 257 samples taken, which brightens the picture before the tone mapping.
constexpr char SRadialBody[] = R"(uniform vec2 _Radius;
uniform float _Exposure;
const float Pi = 6.28318530718;
#define GAMMA 2.2
vec3 toneMap(vec3 c, float exposure) {
  c *= exposure;
  c = clamp((c * (2.51 * c + 0.03)) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
  return pow(c, vec3(1.0 / GAMMA));
}
void main() {
  vec2 uv = TEX0.xy;
  vec4 color = tex2D(_Input, uv);
  for (int i = 0; i < 32; ++i) {
    float d = Pi / 32.0 * float(i);
    for (int j = 1; j <= 8; ++j)
      color += tex2D(_Input, uv + vec2(cos(d), sin(d)) * _Radius * (float(j) / 8.0));
  }
  color /= (8.0 * 32.0 - 15.0);
  color.rgb = toneMap(color.rgb, _Exposure);
  o_FragColor = color;
}
)";

// Taps at -8 .. +10 texels; the tap at +1 carries the edge weight.
constexpr char SFastBody[] = R"(uniform float _Width;
const float c_Weights[19] = float[](0.03887254, 0.04317348, 0.04736194, 0.05131925, 0.05492492, 0.05806265,
  0.06062653, 0.06252690, 0.06369559, 0.03887254, 0.06369559, 0.06252690, 0.06062653, 0.05806265,
  0.05492492, 0.05131925, 0.04736194, 0.04317348, 0.03887254);
void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 19; ++i) {
    vec2 c = clamp(TEX0.xy + DIR * (float(i - 8) / _Width), vec2(0.0), vec2(1.0));
    sum += tex2D(_Input, c) * c_Weights[i];
  }
  o_FragColor = sum;
}
)";

// The weight of tap k is g(k)+g(k+1), and the sum is divided by the total of the weights, so the
// constant factor of g cancels out. The 35 taps run from k = -17 to +17, each 1/_Width apart along
// DIR.
constexpr char SGaussBody[] = R"(uniform float _Width;
#define KERNEL_SIZE 35
const float sigma = 7.0;
const float pi = 3.14159265;
float g(float x) { return 1.0 / (2.0 * pi * sigma * sigma) * exp(-(x * x) / (2.0 * sigma * sigma)); }
void main() {
  vec2 texel = vec2(1.0 / _Width);
  vec4 sum = vec4(0.0);
  float weights = 0.0;
  for (int k = -(KERNEL_SIZE / 2); k <= KERNEL_SIZE / 2; ++k) {
    float w = g(float(k)) + g(float(k + 1));
    sum += tex2D(_Input, TEX0.xy + float(k) * texel * DIR) * w;
    weights += w;
  }
  o_FragColor = sum / weights;
}
)";

// Puts the DIR define between the preamble and the body, so the body's use of DIR resolves to a
// unit step along u, or along v when AVertical is set.
std::string Directional(const char* ABody, bool AVertical) {
  return std::string(SFragmentHead) + (AVertical ? "#define DIR vec2(0.0, 1.0)\n" : "#define DIR vec2(1.0, 0.0)\n") +
         ABody;
}

using K = TContextShaderVariableKind;

}  // namespace

// Names are listed in the enum's order, so each name's index equals the enumerator's value.
const TEnumTypeInfo* GetTypeInfo(const TPassBlurType*) {
  static const TEnumTypeInfo LInfo("TPassBlurType", {"RadialBlur", "FastBlur", "GaussianBlur"}, sizeof(TPassBlurType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TPassBlurMode*) {
  static const TEnumTypeInfo LInfo("TPassBlurMode", {"Horizontal", "Vertical"}, sizeof(TPassBlurMode));
  return &LInfo;
}

// ---- TBlurMaterial ----------------------------------------------------------------------

TClass TBlurMaterial::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TBlurMaterial>("TBlurMaterial", SCustomBlurUnit, TVantrelRenderPassMaterial::ClassInfo()).Build();
  return LInfo;
}

TBlurMaterial::~TBlurMaterial() {
  // Unlinks the vertex shader from each of the four directional pixel shaders, skipping any that
  // were never registered.
  for (TContextShader* S : {FFastBlurH, FFastBlurV, FGaussBlurH, FGaussBlurV})
    if (FVertexShader && S) TVantrelContext::RemoveProgram(FVertexShader, S);
  FInputTexture = nullptr;
}

// Registers all six shaders once, so DoApply only has to choose between them. The four directional
// pixel shaders share one variable list, Input and Width.
void TBlurMaterial::DoInitialize() {
  const std::vector<TContextShaderVariable> LDirectional{TContextShaderVariable("Input", K::Texture, 0, 0),
                                                         TContextShaderVariable("Width", K::Float, 1, 1)};
  FVertexShader = RegisterPassShader("CustomBlur", ".fvs", TContextShaderKind::VertexShader, PassRectVertexShader,
                                     {TContextShaderVariable("ModelViewProjMatrix", K::Matrix, 0, 4)});
  FPixelShader = RegisterPassShader("CustomRadialBlurH", ".fps", TContextShaderKind::PixelShader,
                                    std::string(SFragmentHead) + SRadialBody,
                                    {TContextShaderVariable("Input", K::Texture, 0, 0),
                                     TContextShaderVariable("Radius", K::Float2, 1, 1),
                                     TContextShaderVariable("Exposure", K::Float, 2, 1)});
  FFastBlurH = RegisterPassShader("CustomFastBlurH", ".fps", TContextShaderKind::PixelShader,
                                  Directional(SFastBody, false), LDirectional);
  FFastBlurV = RegisterPassShader("CustomFastBlurV", ".fps", TContextShaderKind::PixelShader,
                                  Directional(SFastBody, true), LDirectional);
  FGaussBlurH = RegisterPassShader("CustomGaussBlurH", ".fps", TContextShaderKind::PixelShader,
                                   Directional(SGaussBody, false), LDirectional);
  FGaussBlurV = RegisterPassShader("CustomGaussBlurV", ".fps", TContextShaderKind::PixelShader,
                                   Directional(SGaussBody, true), LDirectional);
}

// For example, 20 becomes 15 and -1 becomes 0.
void TBlurMaterial::SetBlurAmount(float AValue) { FBlurAmount = std::clamp(AValue, 0.0f, 15.0f); }

void TBlurMaterial::SetInputTexture(TTexture* AValue) {
  if (FInputTexture != AValue) FInputTexture = AValue;
  DoChange();
}

// Order of preference: the output of the source's input pass, then the current texture of a
// TVantrelContext. Without a source, or with a context of another kind, the stored texture is
// returned unchanged.
TTexture* TBlurMaterial::ResolveInputTexture(TContext3D* AContext) {
  if (FSource) {
    if (TVantrelRenderPassController* LInput = FSource->InputPass())
      FInputTexture = LInput->GetOutputTexture();
    else if (auto* LContext = dynamic_cast<TVantrelContext*>(AContext))
      FInputTexture = LContext->GetCurrentTexture();
  }
  return FInputTexture;
}

void TBlurMaterial::DoApply(TContext3D* AContext) {
  // Both casts may yield null. In that case ping-pong direction switching and the matrix upload
  // are skipped.
  auto* LSource = dynamic_cast<TBlurMaterialSource*>(FSource);
  auto* LPass = FSource ? dynamic_cast<TVantrelRenderPassBlur*>(FSource->OwnerPass()) : nullptr;
  TContextShader* LFragment = FPixelShader;
  const bool LSeparable = FBlurType == TPassBlurType::FastBlur || FBlurType == TPassBlurType::GaussianBlur;
  if (LSeparable) {
    // In ping-pong mode the iteration number sets the direction: even iterations are horizontal
    // and odd ones vertical, so iterations 0 and 1 make one full separable blur. Outside ping-pong
    // mode, or without a blur source, the direction follows BlurMode, and a missing source gives
    // horizontal.
    const bool LVertical = LPass && LPass->PingPongMode() ? (LSource && LSource->Iteration() % 2 != 0)
                                                          : FBlurMode == TPassBlurMode::Vertical;
    if (FBlurType == TPassBlurType::FastBlur)
      LFragment = LVertical ? FFastBlurV : FFastBlurH;
    else
      LFragment = LVertical ? FGaussBlurV : FGaussBlurH;
  }
  AContext->SetShaders(FVertexShader, LFragment);
  auto* LEngine = dynamic_cast<TVantrelContext*>(AContext);
  if (LEngine && FSource && FSource->OwnerPass())
    AContext->SetShaderVariable("ModelViewProjMatrix", FSource->OwnerPass()->GetCurrentModelViewProjectionMatrix());
  TTexture* LInput = ResolveInputTexture(AContext);
  // A null input is passed on only while the source is in design mode.
  if (!LInput && !(FSource && FSource->IsDesigning())) throw Exception(SBlurInputTextureEmpty);
  AContext->SetShaderVariable("Input", LInput);
  // The float uniform is packed into the first component of a vector.
  if (FBlurType == TPassBlurType::RadialBlur) AContext->SetShaderVariable("Exposure", {TVector3D(FExposure, 0, 0, 0)});
  if (LSeparable) {
    // The default of 32 is used when there is no input or the amount is zero. For example, a
    // 1024-wide input with BlurAmount 4 in Horizontal mode gives Width 256, so the fast blur's
    // taps land 4 texels apart. The size comes from BlurMode even when ping-pong picks the
    // direction per iteration.
    float LWidth = 32;
    if (LInput && FBlurAmount > 0)
      LWidth = float(FBlurMode == TPassBlurMode::Horizontal ? LInput->Width() : LInput->Height()) / FBlurAmount;
    AContext->SetShaderVariable("Width", {TVector3D(LWidth, 0, 0, 0)});
  } else {
    // The radius is in texels, turned into texture coordinates by dividing by the size. For
    // example, BlurAmount 3 on a 1920x1080 input gives R = 12 and Radius = (12/1920, 12/1080).
    // Without a usable texture, the context size is used instead, clamped to at least 1 so the
    // division never divides by zero.
    const float R = FBlurAmount * 4;
    const bool LFromTexture = LInput && FBlurAmount > 0 && LInput->Width() > 0 && LInput->Height() > 0;
    const float W = LFromTexture ? float(LInput->Width()) : float(std::max(AContext->Width(), 1));
    const float H = LFromTexture ? float(LInput->Height()) : float(std::max(AContext->Height(), 1));
    AContext->SetShaderVariable("Radius", {TVector3D(R / W, R / H, 0, 0)});
  }
}

// ---- TBlurMaterialSource ----------------------------------------------------------------

TClass TBlurMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TBlurMaterialSource>("TBlurMaterialSource", SCustomBlurUnit,
                                                                 TVantrelRenderPassMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

void TBlurMaterialSource::Construct(TVantrelRenderPassController* AOwnerPass) {
  TVantrelRenderPassMaterialSource::Construct(AOwnerPass);
  // Subscribing here, after the base construction, lets context resets reach this source.
  FollowContextResets();
}

TMaterial* TBlurMaterialSource::CreateMaterial() {
  // Marks the source as holding a material, then creates the material bound to this source.
  FHasMaterial = true;
  return New<TBlurMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

TPassBlurType TBlurMaterialSource::BlurType() const {
  // Without a material the getters report the material's own defaults, RadialBlur and exposure 1,
  // and the setters do nothing.
  return BlurMaterial() ? BlurMaterial()->BlurType() : TPassBlurType::RadialBlur;
}

void TBlurMaterialSource::SetBlurType(TPassBlurType AValue) {
  if (TBlurMaterial* M = BlurMaterial()) M->SetBlurType(AValue);
}

float TBlurMaterialSource::Exposure() const { return BlurMaterial() ? BlurMaterial()->Exposure() : 1.0f; }

void TBlurMaterialSource::SetExposure(float AValue) {
  if (TBlurMaterial* M = BlurMaterial()) M->SetExposure(AValue);
}

void TBlurMaterialSource::UpdateInputTexture() {
  // Acts only when an input pass is set and the material exists. The setter signals a change even
  // if the texture is the same.
  if (FInputPass)
    if (TBlurMaterial* M = BlurMaterial()) M->SetInputTexture(FInputPass->GetOutputTexture());
}

// ---- TVantrelRenderPassBlur -------------------------------------------------------------

TClass TVantrelRenderPassBlur::ClassInfo() {
  using C = TVantrelRenderPassBlur;
  // Publishes the five properties, each backed by the getter and setter pairs below, which forward
  // to the material or source.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassBlur", SCustomBlurUnit, TVantrelRenderPassController::ClassInfo())
          .Property("BlurType", &C::BlurType, &C::SetBlurType)
          .Property("BlurMode", &C::BlurMode, &C::SetBlurMode)
          .Property("BlurAmount", &C::BlurAmount, &C::SetBlurAmount)
          .Property("PingPongMode", &C::PingPongMode, &C::SetPingPongMode)
          .Property("Exposure", &C::Exposure, &C::SetExposure)
          .Build();
  return LInfo;
}

void TVantrelRenderPassBlur::BeforeDestruction() {
  // Frees the material source before the base class tears down the pass.
  FreeShader();
  TVantrelRenderPassController::BeforeDestruction();
}

TBlurMaterial* TVantrelRenderPassBlur::BlurMaterial() const {
  TBlurMaterialSource* LSource = BlurSource();
  return LSource ? LSource->BlurMaterial() : nullptr;
}

TPassBlurType TVantrelRenderPassBlur::BlurType() const {
  return BlurMaterial() ? BlurMaterial()->BlurType() : TPassBlurType::RadialBlur;
}

void TVantrelRenderPassBlur::SetBlurType(TPassBlurType AValue) {
  if (TBlurMaterial* M = BlurMaterial()) M->SetBlurType(AValue);
  // Sets the count directly rather than through SetIterations, because BlurType may still read
  // RadialBlur when no material exists. Separable types get two iterations, one per direction.
  FIterations = AValue == TPassBlurType::RadialBlur ? 1 : 2;
}

TPassBlurMode TVantrelRenderPassBlur::BlurMode() const {
  return BlurMaterial() ? BlurMaterial()->BlurMode() : TPassBlurMode::Horizontal;
}

void TVantrelRenderPassBlur::SetBlurMode(TPassBlurMode AValue) {
  if (TBlurMaterial* M = BlurMaterial()) M->SetBlurMode(AValue);
}

float TVantrelRenderPassBlur::BlurAmount() const { return BlurMaterial() ? BlurMaterial()->BlurAmount() : 0.0f; }

void TVantrelRenderPassBlur::SetBlurAmount(float AValue) {
  if (TBlurMaterial* M = BlurMaterial()) M->SetBlurAmount(AValue);
}

float TVantrelRenderPassBlur::Exposure() const { return BlurSource() ? BlurSource()->Exposure() : 1.0f; }

void TVantrelRenderPassBlur::SetExposure(float AValue) {
  if (TBlurMaterialSource* S = BlurSource()) S->SetExposure(AValue);
}

void TVantrelRenderPassBlur::SetIterations(int AValue) {
  // BlurType reads the material, so a pass without a material counts as radial and always gets 1.
  FIterations = BlurType() == TPassBlurType::RadialBlur ? 1 : AValue;
}

TTexture* TVantrelRenderPassBlur::GetFinalOutputTexture() {
  // Ping-pong needs a renderer to supply the composite target. Without one, or outside ping-pong
  // mode, the base output texture is returned.
  return FPingPongMode && FRenderer ? FRenderer->CompositeTarget() : GetOutputTexture();
}

void TVantrelRenderPassBlur::SetRendererFlagsForRect() {
  // Applied both in SetupDefaults and before each renderer creation, so a recreated renderer gets
  // the same skip list.
  FRendererFlags = {TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
}

void TVantrelRenderPassBlur::SetupDefaults() {
  TVantrelRenderPassController::SetupDefaults();
  // The order matters: the base defaults come first and are then overridden, and the old source is
  // freed before a new one replaces it. The new source is not stored, and SetIterations(1) yields
  // 1 for every blur type.
  FType = TRenderPassType::Post;
  FMethod = TRenderPassMethod::RectToFBO;
  SetRendererFlagsForRect();
  // One/one factors with add make the blend additive.
  FBlendings[0] = TBlendSetting::Create(false, befAdd, bfOne, bfOne, bfOne, bfOne);
  FreeShader();
  FShader = CreateShader();
  FShader->SetStored(false);
  SetIterations(1);
  FPingPongMode = true;
}

void TVantrelRenderPassBlur::CreateRenderer() {
  SetRendererFlagsForRect();
  TVantrelRenderPassController::CreateRenderer();
}

TVantrelRenderPassMaterialSource* TVantrelRenderPassBlur::CreateShader() {
  return New<TBlurMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

void TVantrelRenderPassBlur::DoBeginSetup(int ACount, TRenderPass* APass) {
  // The base set-up can fire an event that frees this pass, so the life token is checked before
  // any member is touched.
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  TVantrelContext* LContext = RendererContext();
  TBlurMaterial* M = BlurMaterial();
  // Returning early skips all state changes when there is no context or material. With a material
  // present, BlurSource below is also non-null, since the material is reached through it.
  if (!LContext || !M) return;
  LContext->SetMemoryBarrierBits(AllMemoryBarrierFlags());
  LContext->SetContextStates({csZTestOff, csZWriteOff, csColorWriteOn, csFrontFace});
  if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr) {
    LContext->SetCameraMatrix(LCamera->CameraMatrix());
    LContext->SetCameraAngleOfView(LCamera->AngleOfView());
  }
  // DoApply reads this number to choose the direction.
  BlurSource()->SetIteration(ACount);
  TTexture* LOutput = FRenderer ? FRenderer->CompositeTarget() : nullptr;
  // Outside ping-pong mode, every iteration draws straight into the composite target without
  // clearing it, and the input is left as it was.
  if (!FPingPongMode) {
    LContext->AttachTextureToDefaultBuffer(LOutput, TRenderTarget::Color_0);
    return;
  }
  // Odd iterations read what the even one before them wrote; even ones start again from the
  // base input. The two alternate between two textures, ending in the output texture.
  TTexture* LPrevious = FPingPong.LastTarget();
  // LPrevious is read before Target is called, so it names the texture the previous iteration drew
  // into. The iteration count is passed as at least 1.
  TTexture* LTarget = FPingPong.Target(LOutput, ACount, std::max(FIterations, 1));
  if (ACount % 2 != 0) {
    M->SetInputTexture(LPrevious);
  } else if (FBaseTexture) {
    M->SetInputTexture(FBaseTexture);
  } else {
    // On the first even iteration, the current input is remembered as the base. Later even
    // iterations restore that base, so each pair starts again from the original picture rather
    // than from a blurred one.
    FBaseTexture = M->InputTexture();
  }
  LContext->AttachTextureToDefaultBuffer(LTarget, TRenderTarget::Color_0);
  // Only even iterations clear the target to transparent black, starting a fresh pair. Odd ones
  // draw over it without a clear.
  if (ACount % 2 == 0)
    if (TFrameBufferObject* F = LContext->DefaultFrameBuf())
      F->Clear(TRenderTarget::Color_0, TAlphaColorF(0, 0, 0, 0), 1.0f, 0, true);
}

void TVantrelRenderPassBlur::DoEndSetup(int ACount, TRenderPass* APass) {
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  // Restores depth test and write off before the base class ends the set-up.
  LContext->SetContextStates({csZTestOff, csZWriteOff, csFrontFace});
  TVantrelRenderPassController::DoEndSetup(ACount, APass);
}

// ---- global illumination blur -------------------------------------------------------------

TClass TGlobalIllumBlurMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TGlobalIllumBlurMaterial>("TGlobalIllumBlurMaterial", SGlobalIllumBlurUnit,
                                                                      TBlurMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

void TGlobalIllumBlurMaterial::Construct(TVantrelRenderPassMaterialSource* ASource) {
  TBlurMaterial::Construct(ASource);
  // This variant starts with amount 1 instead of the default 3.
  SetBlurAmount(1.0f);
}

// Neither an input pass nor the context is consulted. The input must already be stored through
// SetInputTexture, and if it is null, DoApply throws outside design mode.
TTexture* TGlobalIllumBlurMaterial::ResolveInputTexture(TContext3D* AContext) {
  (void)AContext;
  return FInputTexture;
}

TClass TGlobalIllumBlurMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TGlobalIllumBlurMaterialSource>(
                                  "TGlobalIllumBlurMaterialSource", SGlobalIllumBlurUnit, TBlurMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

TMaterial* TGlobalIllumBlurMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  return New<TGlobalIllumBlurMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

TClass TVantrelRenderPassGlobalIllumBlur::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassGlobalIllumBlur>(
                                  "TVantrelRenderPassGlobalIllumBlur", SGlobalIllumBlurUnit, TVantrelRenderPassBlur::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelRenderPassMaterialSource* TVantrelRenderPassGlobalIllumBlur::CreateShader() {
  return New<TGlobalIllumBlurMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

void TVantrelRenderPassGlobalIllumBlur::SetGlobalIllumPass(TVantrelRenderPassController* AValue) {
  // Moves the free notification from the old pass to the new one, so Notification can clear the
  // pointer when the tracked pass is destroyed. RefreshInputTexture runs even when the pass is
  // unchanged.
  if (FGlobalIllumPass != AValue) {
    if (FGlobalIllumPass) FGlobalIllumPass->RemoveFreeNotification(this);
    FGlobalIllumPass = AValue;
    if (FGlobalIllumPass) FGlobalIllumPass->FreeNotification(this);
  }
  RefreshInputTexture();
}

void TVantrelRenderPassGlobalIllumBlur::RefreshInputTexture() {
  // The flag is cleared before the early return, so a pending request is used up even when nothing
  // can be refreshed.
  FDoUpdateTexture = false;
  if (!FShader || !FGlobalIllumPass) return;
  // Clearing the base makes the next even iteration store the new input as its base, instead of
  // restoring the old texture.
  FBaseTexture = nullptr;
  if (TBlurMaterial* M = BlurMaterial()) M->SetInputTexture(FGlobalIllumPass->GetOutputTexture());
}

void TVantrelRenderPassGlobalIllumBlur::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassBlur::DoBeginSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  // The refresh runs after the base set-up, so it overrides the input the base just picked for
  // this iteration.
  if (FDoUpdateTexture) RefreshInputTexture();
}

void TVantrelRenderPassGlobalIllumBlur::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelRenderPassBlur::Notification(AComponent, AOperation);
  // Drops every reference to the freed pass. Until another pass is set, the draw has no input.
  if (AOperation == opRemove && AComponent == FGlobalIllumPass) {
    FGlobalIllumPass = nullptr;
    FBaseTexture = nullptr;
    if (TBlurMaterial* M = BlurMaterial()) M->SetInputTexture(nullptr);
  }
}

// ---- emissive blur ----------------------------------------------------------------------

TClass TEmissiveBlurMaterial::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TEmissiveBlurMaterial>("TEmissiveBlurMaterial", SEmissiveBlurUnit, TBlurMaterial::ClassInfo()).Build();
  return LInfo;
}

TTexture* TEmissiveBlurMaterial::ResolveInputTexture(TContext3D* AContext) {
  (void)AContext;
  return FInputTexture;
}

TClass TEmissiveBlurMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TEmissiveBlurMaterialSource>(
                                  "TEmissiveBlurMaterialSource", SEmissiveBlurUnit, TBlurMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

TMaterial* TEmissiveBlurMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  return New<TEmissiveBlurMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

TClass TVantrelRenderPassEmissiveBlur::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassEmissiveBlur>(
                                  "TVantrelRenderPassEmissiveBlur", SEmissiveBlurUnit, TVantrelRenderPassBlur::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelRenderPassMaterialSource* TVantrelRenderPassEmissiveBlur::CreateShader() {
  return New<TEmissiveBlurMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

TTexture* TVantrelRenderPassEmissiveBlur::EmissiveTexture() const {
  // Returns null when there is no source or material.
  return FShader && BlurMaterial() ? BlurMaterial()->InputTexture() : nullptr;
}

void TVantrelRenderPassEmissiveBlur::SetEmissiveTexture(TTexture* AValue) {
  // Without a source there is nowhere to store the texture, so the call is ignored. Clearing the
  // base makes ping-pong take the new texture as its base at the next even iteration.
  if (!FShader) return;
  FBaseTexture = nullptr;
  if (TBlurMaterial* M = BlurMaterial()) M->SetInputTexture(AValue);
}

// ---- registration -----------------------------------------------------------------------

void InitializeCustomBlur() {
  // Base classes are registered before the classes derived from them.
  RegisterClasses({TBlurMaterial::ClassInfo(), TBlurMaterialSource::ClassInfo(), TVantrelRenderPassBlur::ClassInfo(),
                   TGlobalIllumBlurMaterial::ClassInfo(), TGlobalIllumBlurMaterialSource::ClassInfo(),
                   TVantrelRenderPassGlobalIllumBlur::ClassInfo(), TEmissiveBlurMaterial::ClassInfo(),
                   TEmissiveBlurMaterialSource::ClassInfo(), TVantrelRenderPassEmissiveBlur::ClassInfo()});
}

void FinalizeCustomBlur() {
  // Unregisters in the reverse order of registration, so derived classes go before their bases.
  for (TClass C : {TVantrelRenderPassEmissiveBlur::ClassInfo(), TEmissiveBlurMaterialSource::ClassInfo(),
                   TEmissiveBlurMaterial::ClassInfo(), TVantrelRenderPassGlobalIllumBlur::ClassInfo(),
                   TGlobalIllumBlurMaterialSource::ClassInfo(), TGlobalIllumBlurMaterial::ClassInfo(),
                   TVantrelRenderPassBlur::ClassInfo(), TBlurMaterialSource::ClassInfo(), TBlurMaterial::ClassInfo()})
    UnRegisterClass(C);
}

}  // namespace vantrel
