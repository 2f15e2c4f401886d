#include "lib/render/controller_passes_fxaa.h"

#include <algorithm>

#include "lib/context/context.h"
#include "lib/context/texturing.h"
#include "lib/render/viewport.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

constexpr char SFxaaInputTextureEmpty[] = "fxaa pass - input texture empty";

// The fragment stage. NEIGHBOURS says how the centre and its four diagonal neighbours,
// which lie on texel centres, are read: 0 filtered like the four samples along the edge, 1
// and 2 as single texels of an input of the target's size with the input's own wrap
// (repeated, clamped to the edge). A filtered read at a texel's centre is that texel, so
// the three give one picture; the texel reads cost a software rasterizer a fraction.
// FLAT_PIXELS is the stage that draws only the pixels the filter leaves as they are (no
// luma gradient across the diagonal neighbours: the direction is zero, every sample is the
// centre) and discards the others.
// AS_COPY filters an input as the deferred composite's copy of it would have been: alpha
// 1, and with CLAMP_TO_EDGE the filtered reads kept inside the outermost texel centres (a
// shift below what the filter's weights resolve), which is what the copy's clamped wrap
// gives for an input that repeats.
constexpr char SFxaaFragmentBody[] = R"(uniform sampler2D _Input;
in vec4 v_Position;
in vec4 TEX0;
layout(location = 0) out vec4 o_FragColor;
vec4 tex2D(sampler2D s, vec2 c) { return texture(s, c); }
vec4 tex2DProj(sampler2D s, vec4 c) { return textureProj(s, c); }
vec4 tex3D(sampler3D s, vec3 c) { return texture(s, c); }
vec4 texCube(samplerCube s, vec3 c) { return texture(s, c); }
const float c_ReduceMin = 1.0 / 128.0;
const float c_ReduceMul = 1.0 / 8.0;
const float c_SpanMax = 8.0;
const vec3 c_Luma = vec3(0.299, 0.587, 0.114);
#if NEIGHBOURS != 0
vec4 neighbour(sampler2D p_Tex, ivec2 p_Texel, ivec2 p_Size) {
#if NEIGHBOURS == 1
  return texelFetch(p_Tex, (p_Texel + p_Size) % p_Size, 0);
#else
  return texelFetch(p_Tex, clamp(p_Texel, ivec2(0), p_Size - 1), 0);
#endif
}
#endif
#if CLAMP_TO_EDGE
vec2 g_Low, g_High;
vec4 filtered(sampler2D p_Tex, vec2 p_UV) { return tex2D(p_Tex, clamp(p_UV, g_Low, g_High)); }
#else
vec4 filtered(sampler2D p_Tex, vec2 p_UV) { return tex2D(p_Tex, p_UV); }
#endif
vec4 fxaa(sampler2D p_Tex, vec2 p_UV) {
  vec2 l_Inv = 1.0 / vec2(textureSize(p_Tex, 0));
#if CLAMP_TO_EDGE
  g_Low = (0.5 + 1.0 / 1024.0) * l_Inv;
  g_High = (vec2(textureSize(p_Tex, 0)) - 0.5 + 1.0 / 1024.0) * l_Inv;
#endif
#if NEIGHBOURS == 0
  vec4 l_NW = filtered(p_Tex, p_UV + vec2(-1.0, -1.0) * l_Inv);
  vec4 l_NE = filtered(p_Tex, p_UV + vec2(1.0, -1.0) * l_Inv);
  vec4 l_SW = filtered(p_Tex, p_UV + vec2(-1.0, 1.0) * l_Inv);
  vec4 l_SE = filtered(p_Tex, p_UV + vec2(1.0, 1.0) * l_Inv);
  vec4 l_M = filtered(p_Tex, p_UV);
#else
  ivec2 l_Size = textureSize(p_Tex, 0);
  ivec2 l_Texel = ivec2(gl_FragCoord.xy);
  vec4 l_NW = neighbour(p_Tex, l_Texel + ivec2(-1, -1), l_Size);
  vec4 l_NE = neighbour(p_Tex, l_Texel + ivec2(1, -1), l_Size);
  vec4 l_SW = neighbour(p_Tex, l_Texel + ivec2(-1, 1), l_Size);
  vec4 l_SE = neighbour(p_Tex, l_Texel + ivec2(1, 1), l_Size);
  vec4 l_M = texelFetch(p_Tex, l_Texel, 0);
#endif
  float l_LumaNW = dot(l_NW.rgb, c_Luma);
  float l_LumaNE = dot(l_NE.rgb, c_Luma);
  float l_LumaSW = dot(l_SW.rgb, c_Luma);
  float l_LumaSE = dot(l_SE.rgb, c_Luma);
  float l_LumaM = dot(l_M.rgb, c_Luma);
  float l_LumaMin = min(l_LumaM, min(min(l_LumaNW, l_LumaNE), min(l_LumaSW, l_LumaSE)));
  float l_LumaMax = max(l_LumaM, max(max(l_LumaNW, l_LumaNE), max(l_LumaSW, l_LumaSE)));
  vec2 l_Dir;
  l_Dir.x = -((l_LumaNW + l_LumaNE) - (l_LumaSW + l_LumaSE));
  l_Dir.y = (l_LumaNW + l_LumaSW) - (l_LumaNE + l_LumaSE);
#if FLAT_PIXELS
  if (l_Dir.x != 0.0 || l_Dir.y != 0.0) discard;
  return l_M;
#else
  float l_DirReduce = max((l_LumaNW + l_LumaNE + l_LumaSW + l_LumaSE) * (0.25 * c_ReduceMul), c_ReduceMin);
  float l_RcpDirMin = 1.0 / (min(abs(l_Dir.x), abs(l_Dir.y)) + l_DirReduce);
  l_Dir = clamp(l_Dir * l_RcpDirMin, vec2(-c_SpanMax), vec2(c_SpanMax)) * l_Inv;
  vec4 l_A = 0.5 * (filtered(p_Tex, p_UV + l_Dir * (1.0 / 3.0 - 0.5)) + filtered(p_Tex, p_UV + l_Dir * (2.0 / 3.0 - 0.5)));
  vec4 l_B = l_A * 0.5 + 0.25 * (filtered(p_Tex, p_UV - l_Dir * 0.5) + filtered(p_Tex, p_UV + l_Dir * 0.5));
  float l_LumaB = dot(l_B.rgb, c_Luma);
  if (l_LumaB < l_LumaMin || l_LumaB > l_LumaMax) return l_A;
  return l_B;
#endif
}
void main() {
  o_FragColor = fxaa(_Input, TEX0.xy);
#if AS_COPY
  o_FragColor.a = 1.0;
#endif
}
)";

// The share of edge pixels from which the filter draws in one step, and how often a pass
// that does looks at the share again. The first step costs about half the filter, and the
// rasterizer skips a block only when none of its pixels is an edge: a quarter of the pixels
// can already touch most blocks.
constexpr double OneStepEdgeShare = 0.25;
constexpr int EdgeProbeInterval = 16;

// A variant: NEIGHBOURS in bits 0-1, AS_COPY bit 2, CLAMP_TO_EDGE bit 3, FLAT_PIXELS bit 4.
constexpr int AsCopyVariant = 4, ClampToEdgeVariant = 8, FlatPixelsVariant = 16;

std::string FxaaFragmentShader(int AVariant) {
  const auto LSwitch = [AVariant](const char* AName, int ABit) {
    return std::string("#define ") + AName + ((AVariant & ABit) ? " 1\n" : " 0\n");
  };
  return "#version 430\n#define NEIGHBOURS " + std::to_string(AVariant & 3) + "\n" + LSwitch("AS_COPY", AsCopyVariant) +
         LSwitch("CLAMP_TO_EDGE", ClampToEdgeVariant) + LSwitch("FLAT_PIXELS", FlatPixelsVariant) + SFxaaFragmentBody;
}

// The variant of the stage that filters AInput into a target of ATargetSize, sampled with
// the wraps of AWraps (the input itself, or the copy it stands for; see the stage):
// neighbours read as texels when the input has the target's size and both wraps are one
// that the texel reads know.
int StageVariant(const TTexture* AInput, const TTexture* AWraps, const TPoint& ATargetSize, bool AAsCopy) {
  if (!AInput || !AWraps) return 0;
  int LVariant = AAsCopy ? AsCopyVariant : 0;
  const TVantrelTextureWrap S = SamplingWrapS(AWraps), T = SamplingWrapT(AWraps);
  if (AAsCopy && S == TVantrelTextureWrap::ClampToEdge &&
      (SamplingWrapS(AInput) != S || SamplingWrapT(AInput) != T))
    LVariant |= ClampToEdgeVariant;
  if (AInput->Width() != ATargetSize.X || AInput->Height() != ATargetSize.Y || S != T) return LVariant;
  if (S == TVantrelTextureWrap::Repeated) return LVariant | 1;
  if (S == TVantrelTextureWrap::ClampToEdge) return LVariant | 2;
  return LVariant;
}

using K = TContextShaderVariableKind;

}  // namespace

// ---- TFXAAMaterial ----------------------------------------------------------------------

TClass TFXAAMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TFXAAMaterial>("TFXAAMaterial", "Vantrel.Controller.Passes.FXAA",
                                                           TVantrelRenderPassMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

TFXAAMaterial::~TFXAAMaterial() {
  // The base frees the program of the stage in use; the other variants' programs go here.
  for (TContextShader* LVariant : FVariants)
    if (LVariant && LVariant != FPixelShader && FVertexShader) TVantrelContext::RemoveProgram(FVertexShader, LVariant);
  FInputTexture = nullptr;
}

void TFXAAMaterial::DoInitialize() {
  RegisterPassShaders("FXAA", PassRectVertexShader, {TContextShaderVariable("ModelViewProjMatrix", K::Matrix, 0, 4)},
                      FxaaFragmentShader(0), {TContextShaderVariable("Input", K::Texture, 0, 0)});
  FVariants[0] = FPixelShader;
}

TContextShader* TFXAAMaterial::VariantShader(int AVariant) {
  TContextShader*& LShader = FVariants[AVariant];
  // Made when a frame first needs it, under a name of its own beside the first stage's.
  if (!LShader)
    LShader = RegisterPassShader("FXAA." + std::to_string(AVariant), ".fps", TContextShaderKind::PixelShader,
                                 FxaaFragmentShader(AVariant), {TContextShaderVariable("Input", K::Texture, 0, 0)});
  return LShader;
}

void TFXAAMaterial::SetInputTexture(TTexture* AValue) {
  if (FInputTexture != AValue) FInputTexture = AValue;
  DoChange();
}

void TFXAAMaterial::SetInputCopiedTo(TTexture* AValue) {
  if (FInputCopiedTo == AValue) return;
  FInputCopiedTo = AValue;
  DoChange();
}

bool TFXAAMaterial::CanFilterAsCopy(const TTexture* AInput, const TTexture* ACopy) {
  const auto* I = dynamic_cast<const TVantrelTexture*>(AInput);
  const auto* C = dynamic_cast<const TVantrelTexture*>(ACopy);
  if (!I || !C || I->Components() != C->Components() || I->Width() != C->Width() || I->Height() != C->Height() ||
      I->MinFilter() != C->MinFilter() || I->MagFilter() != C->MagFilter() ||
      I->Style().Contains(TTextureStyle::MipMaps) != C->Style().Contains(TTextureStyle::MipMaps))
    return false;
  const TVantrelTextureWrap S = SamplingWrapS(C), T = SamplingWrapT(C);
  return (S == SamplingWrapS(I) && T == SamplingWrapT(I)) || (S == TVantrelTextureWrap::ClampToEdge && S == T);
}

TTexture* TFXAAMaterial::ResolveInputTexture(TContext3D* AContext) {
  if (FInputTexture) return FInputTexture;
  if (FSource) {
    if (TVantrelRenderPassController* LInput = FSource->InputPass())
      SetInputTexture(LInput->GetOutputTexture());
    else if (auto* LContext = dynamic_cast<TVantrelContext*>(AContext))
      SetInputTexture(LContext->GetCurrentTexture());
  }
  return FInputTexture;
}

void TFXAAMaterial::DoApply(TContext3D* AContext) {
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  TTexture* LInput = LContext ? ResolveInputTexture(AContext) : nullptr;
  if (LContext)
    if (TFrameBufferObject* F = LContext->DefaultFrameBuf())
      FPixelShader = VariantShader(StageVariant(LInput, FInputCopiedTo ? FInputCopiedTo : LInput,
                                                TPoint(F->Width(), F->Height()), FInputCopiedTo != nullptr) |
                                   (FFlatPixelsStage ? FlatPixelsVariant : 0));
  TVantrelRenderPassMaterial::DoApply(AContext);
  if (!LContext) return;
  if (FSource && FSource->OwnerPass())
    AContext->SetShaderVariable("ModelViewProjMatrix", FSource->OwnerPass()->GetCurrentModelViewProjectionMatrix());
  const bool LDesigning = FSource && FSource->IsDesigning();
  if (!LInput && !LDesigning) throw Exception(SFxaaInputTextureEmpty);
  AContext->SetShaderVariable("Input", LInput);
}

// ---- TFXAAMaterialSource ----------------------------------------------------------------

TClass TFXAAMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TFXAAMaterialSource>("TFXAAMaterialSource", "Vantrel.Controller.Passes.FXAA",
                                                                 TVantrelRenderPassMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

void TFXAAMaterialSource::Construct(TVantrelRenderPassController* AOwnerPass) {
  TVantrelRenderPassMaterialSource::Construct(AOwnerPass);
  FollowContextResets();
}

TMaterial* TFXAAMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  return New<TFXAAMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

void TFXAAMaterialSource::UpdateInputTexture() {
  if (FInputPass)
    if (TFXAAMaterial* M = FXAAMaterial()) M->SetInputTexture(FInputPass->GetOutputTexture());
}

// ---- TVantrelRenderPassFXAA -------------------------------------------------------------

TClass TVantrelRenderPassFXAA::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassFXAA>("TVantrelRenderPassFXAA", "Vantrel.Controller.Passes.FXAA",
                                                                    TVantrelRenderPassController::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelRenderPassFXAA::BeforeDestruction() {
  FreeShader();
  TVantrelRenderPassController::BeforeDestruction();
}

TFXAAMaterial* TVantrelRenderPassFXAA::FXAAMaterial() const {
  auto* LSource = dynamic_cast<TFXAAMaterialSource*>(FShader);
  return LSource ? LSource->FXAAMaterial() : nullptr;
}

TVantrelRenderPassMaterialSource* TVantrelRenderPassFXAA::CreateShader() {
  return New<TFXAAMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

void TVantrelRenderPassFXAA::SetupDefaults() {
  TVantrelRenderPassController::SetupDefaults();
  FType = TRenderPassType::Post;
  FMethod = TRenderPassMethod::RectToFBO;
  FRendererFlags = {TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  FBlendings[0] = TBlendSetting::Create(false, befAdd, bfOne, bfOne, bfOne, bfOne);
  SetIterations(1);
  FreeShader();
  FShader = CreateShader();
  FShader->SetStored(false);
}

void TVantrelRenderPassFXAA::CreateRenderer() {
  FRendererFlags = {TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  TVantrelRenderPassController::CreateRenderer();
}

void TVantrelRenderPassFXAA::SetCompositeInputTexture(TTexture* ATexture) {
  if (!FShader) return;
  FBaseTexture = nullptr;
  if (TFXAAMaterial* M = FXAAMaterial()) M->SetInputTexture(ATexture);
}

TTexture* TVantrelRenderPassFXAA::GetFinalOutputTexture() {
  return FRenderer ? FRenderer->CompositeTarget() : GetOutputTexture();
}

void TVantrelRenderPassFXAA::DoBeginSetup(int ACount, TRenderPass* APass) {
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  TVantrelContext* LContext = RendererContext();
  TFXAAMaterial* M = FXAAMaterial();
  if (!LContext || !M) return;
  LContext->SetContextStates({csZTestOff, csZWriteOff, csColorWriteOn, csFrontFace});
  if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr) {
    LContext->SetCameraMatrix(LCamera->CameraMatrix());
    LContext->SetCameraAngleOfView(LCamera->AngleOfView());
  }
  // Each iteration draws into the texture the previous one did not, ending in the output.
  TTexture* LPrevious = FPingPong.LastTarget();
  TTexture* LTarget =
      FPingPong.Target(FRenderer ? FRenderer->CompositeTarget() : nullptr, ACount, std::max(FIterations, 1));
  if (ACount > 0) {
    M->SetInputTexture(LPrevious);
  } else {
    if (FBaseTexture)
      M->SetInputTexture(FBaseTexture);
    else
      FBaseTexture = M->ResolveInputTexture(LContext);
  }
  // Every iteration's rectangle writes each pixel of its target without blending: the
  // target is not cleared first.
  LContext->AttachTextureToDefaultBuffer(LTarget, TRenderTarget::Color_0);
}

void TVantrelRenderPassFXAA::DrawRect(TVantrelContext* AContext) {
  TFXAAMaterial* M = FXAAMaterial();
  // The pixels the filter leaves as they are come first, from a stage that reads only the
  // five texels around each and marks what it drew in the stencil; the filter then draws
  // where no mark is. The picture is the filter's either way, and a software rasterizer,
  // which tests the stencil before it shades, skips the whole blocks of flat picture. Where
  // many pixels are edges (a textured ground) the first step costs more than it saves: the
  // pass counts the pixels of the second step and draws in one step while they are
  // OneStepEdgeShare or more, looking again every EdgeProbeInterval draws.
  uint64_t LEdges = 0;
  const double LPixels = double(AContext->Width()) * AContext->Height();
  if (FEdgeCount.Result(LEdges)) FFlatPixelsApart = double(LEdges) < LPixels * OneStepEdgeShare;
  bool LApart = FFlatPixelsApart;
  if (!LApart && ++FDrawsInOneStep >= EdgeProbeInterval) LApart = true;
  if (!M || !AContext->DepthStencil() || !LApart) {
    TVantrelRenderPassController::DrawRect(AContext);
    return;
  }
  FDrawsInOneStep = 0;
  ++FTwoStepDraws;
  struct TRestore {
    TVantrelContext* Context;
    TFXAAMaterial* Material;
    ~TRestore() {
      Material->SetFlatPixelsStage(false);
      try {
        Context->SetContextState(csStencilOff);
      } catch (const Exception&) {
      }
    }
  } LRestore{AContext, M};
  AContext->Clear({TClearTarget::Depth, TClearTarget::Stencil}, 0, 1.0f, 0);
  AContext->SetContextState(csStencilOn);
  AContext->SetStencilFunc(TStencilFunc::Always, 1, 0xFF);
  AContext->SetStencilOp(TStencilOp::Keep, TStencilOp::Keep, TStencilOp::Replace);
  M->SetFlatPixelsStage(true);
  TVantrelRenderPassController::DrawRect(AContext);
  M->SetFlatPixelsStage(false);
  AContext->SetStencilFunc(TStencilFunc::NotEqual, 1, 0xFF);
  AContext->SetStencilOp(TStencilOp::Keep, TStencilOp::Keep, TStencilOp::Keep);
  const bool LCounting = FEdgeCount.Begin();
  TVantrelRenderPassController::DrawRect(AContext);
  if (LCounting) FEdgeCount.End();
}

void TVantrelRenderPassFXAA::DoEndSetup(int ACount, TRenderPass* APass) {
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  LContext->SetContextStates({csZTestOff, csZWriteOff, csFrontFace});
  TVantrelRenderPassController::DoEndSetup(ACount, APass);
}

// ---- registration -----------------------------------------------------------------------

void InitializeFXAA() {
  RegisterClasses(
      {TFXAAMaterial::ClassInfo(), TFXAAMaterialSource::ClassInfo(), TVantrelRenderPassFXAA::ClassInfo()});
}

void FinalizeFXAA() {
  UnRegisterClass(TVantrelRenderPassFXAA::ClassInfo());
  UnRegisterClass(TFXAAMaterialSource::ClassInfo());
  UnRegisterClass(TFXAAMaterial::ClassInfo());
}

}  // namespace vantrel
