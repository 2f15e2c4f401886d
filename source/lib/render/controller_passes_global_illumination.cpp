/*
 * Computes, per pixel of a full-target rectangle, an indirect-light term for a post pass: the
 * fragment stage reads world positions and normals from two textures, traces a reflection cone and
 * one shadow cone per light through a voxel grid made by a voxelize pass, and adds screen-space
 * light scattering for each light, writing the colour to rgb and the summed shadow times 0.4,
 * clamped to 0..1, to alpha. The material owns a std140 block (FShaderData) that it binds to the
 * current program and refills and uploads on each apply. The pass makes the material source in
 * SetupDefaults, forwards its Position, Normals, ShadowStrength and ReflectionStrength properties
 * to the material, and holds the voxelize pass under a free notification. Until a material exists,
 * the property setters do nothing and the getters give defaults.
 */
#include "lib/render/controller_passes_global_illumination.h"

#include <cstring>
#include <string>

#include "lib/context/buffers.h"
#include "lib/context/context.h"
#include "lib/context/shader.h"
#include "lib/render/controller_passes_voxelize.h"
#include "lib/render/viewport.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

constexpr char SGlobalIllumUnit[] = "Vantrel.Controller.Passes.GlobalIllumination";
// DoApply looks for this block in the current program and, when it is not listed, binds
// FShaderData under this name.
constexpr char SGlobalIllumBlockName[] = "GlobalIllumShaderData";

// The matrix comes as four vec4 rows; each clip coordinate is the dot product of the position with
// one row, and the first texture coordinate passes through as TEX0.
constexpr char SGlobalIllumVertexShader[] = R"(#version 430
in vec3 a_Position;
in vec2 a_TexCoord0;
uniform vec4 _ModelViewProjMatrix[4];
out vec4 TEX0;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  TEX0 = vec4(a_TexCoord0.xy, 0.0, 1.0);
  gl_Position = vec4(dot(p, _ModelViewProjMatrix[0]), dot(p, _ModelViewProjMatrix[1]),
                     dot(p, _ModelViewProjMatrix[2]), dot(p, _ModelViewProjMatrix[3]));
}
)";

// std140 at binding 0; DoApply hands the whole TGlobalIllumShaderData by sizeof, so its fields and
// packing must follow this order. Light, GetLightDir and getAttenuation come from PassLightStruct
// and VoxelLightFunctions, and MAX_LIGHTS from the defines that DoInitialize puts first.
constexpr char SGlobalIllumFragmentDecl[] = R"(layout (binding=0, std140) uniform GlobalIllumShaderData {
  mat4 _ViewMatrix;
  mat4 _ProjMatrix;
  vec4 _CanvasSize;
  vec3 _VoxelCenter;
  int _GlobalIllum;
  int _VoxelSize;
  float _ShadowStrength;
  float _Reflection;
  int _NumberOfLights;
  Light _Lights[MAX_LIGHTS];
};
uniform sampler2D _PositionTexture;
uniform sampler2D _NormalsTexture;
uniform sampler3D _VoxelGeometry;
in vec4 TEX0;
layout(location = 0) out vec4 o_FragColor;
vec4 tex2D(sampler2D s, vec2 c) { return texture(s, c); }
vec4 tex2DProj(sampler2D s, vec4 c) { return textureProj(s, c); }
vec4 tex3D(sampler3D s, vec3 c) { return texture(s, c); }
vec4 texCube(samplerCube s, vec3 c) { return texture(s, c); }
)";

// The block's matrices hold the engine's element order; taken as GLSL matrices they are the
// transposes, so the engine's row-vector product w x V x P reads P * (V * w) here.
constexpr char SGlobalIllumFragmentMain[] = R"(const vec3 VOXEL_SIZE = vec3(1.0, 1.0, 1.0 / 8.0);
const float SCALINGS[8] = float[](2.0, 4.0, 8.0, 16.0, 32.0, 48.0, 64.0, 128.0);
int levelOf(vec3 p) {
  float d = length(p);
  if (d > 64.0) return 7;
  if (d > 48.0) return 6;
  if (d > 32.0) return 5;
  if (d > 16.0) return 4;
  if (d > 8.0) return 3;
  if (d > 4.0) return 2;
  if (d > 2.0) return 1;
  return 0;
}
vec3 scaleAndBias(vec3 p, int level) { return (p / SCALINGS[level] + 1.0) / 2.0; }
bool isInsideOfVoxel(vec3 q) { return abs(q.x) < 1.0 && abs(q.y) < 1.0 && abs(q.z) < 1.0; }
vec4 getVoxelDiffuse(int level, vec3 q) { return tex3D(_VoxelGeometry, q * VOXEL_SIZE + vec3(0.0, 0.0, float(level) / 8.0)); }
float getVoxel(int level, vec3 q) { return getVoxelDiffuse(level, q).a; }
float traceShadowCone(vec3 origin, vec3 dir, float maxDist) {
  float fac[8];
  for (int i = 0; i < 8; ++i) fac[i] = max(0.015, SCALINGS[i] / float(_VoxelSize));
  dir = normalize(dir);
  float occlusion = 0.0;
  float t = 0.1;
  const float coneDiameter = tan(0.375);
  maxDist = min(128.0, maxDist);
  origin -= _VoxelCenter;
  while (t < maxDist && occlusion < 0.95) {
    vec3 p = origin + dir * t;
    int level = levelOf(p);
    float stepLength = fac[level];
    vec3 q = scaleAndBias(p, level);
    if (!isInsideOfVoxel(q)) break;
    float read = getVoxel(level, q) * smoothstep(0.0, maxDist, sqrt(t) * 8.0);
    occlusion += (1.0 - occlusion) * read;
    t += max(stepLength, stepLength * t * coneDiameter);
  }
  return occlusion * _ShadowStrength;
}
vec3 traceReflectionCone(vec3 origin, vec3 dir) {
  float fac[8];
  for (int i = 0; i < 8; ++i) fac[i] = max(0.025, SCALINGS[i] / float(_VoxelSize));
  dir = normalize(dir);
  vec3 color = vec3(0.0);
  float t = 0.1;
  const float maxDist = 128.0;
  const float coneDiameter = tan(0.325);
  origin -= _VoxelCenter;
  float a = 0.0;
  while (t < maxDist && a < 1.0) {
    vec3 p = origin + dir * t;
    int level = levelOf(p);
    float diameter = 0.5 * t * coneDiameter;
    float stepLength = fac[level];
    vec3 q = scaleAndBias(p, level);
    if (!isInsideOfVoxel(q)) break;
    float weight = smoothstep(0.0, maxDist, sqrt(t) * 4.0);
    vec4 v = getVoxelDiffuse(level, q) * weight;
    color += v.rgb;
    a += v.a;
    t += max(stepLength, stepLength * diameter);
  }
  return clamp(color, 0.0, 1.0);
}
vec3 desaturate(vec3 c, float f) { return mix(c, vec3(dot(c, vec3(0.299, 0.587, 0.114))), f); }
vec2 computeScreenPos(vec3 w) {
  vec4 clip = _ProjMatrix * (_ViewMatrix * vec4(w, 1.0));
  vec3 ndc = clip.xyz / clip.w;
  return clamp(ndc.xy * 0.5 + 0.5, 0.0, 1.0);
}
vec2 computeLightScreenDir(Light l, vec4 fragDir) {
  if (l._LightType == 1) return TEX0.xy - computeScreenPos(l._Position.xyz);
  vec4 clip = _ProjMatrix * (_ViewMatrix * -fragDir);
  return clip.xy;
}
vec3 lightScattering(Light l, vec4 dir, float dist, float attenuation) {
  float intensity = l._Scattering.x;
  float exposure = l._Scattering.y;
  float decay = l._Scattering.z;
  float density = l._Scattering.w;
  if (intensity < 0.0001) return vec3(0.0);
  vec2 delta = computeLightScreenDir(l, dir) * (1.0 / 100.0 * density);
  vec2 tc = TEX0.xy;
  float decayFactor = 1.0;
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 100; ++i) {
    tc -= delta;
    sum += abs(tex2D(_NormalsTexture, tc).rgb) * decayFactor * 5.56;
    decayFactor *= decay;
  }
  vec3 s = 1.0 - desaturate(sum, 1.0) * exposure;
  return s * l._Diffuse.rgb * l._Intensity * attenuation * intensity;
}
void main() {
  o_FragColor = vec4(0.0);
  vec3 p = tex2D(_PositionTexture, TEX0.xy).xyz;
  vec3 color = vec3(0.0);
  float shadow = 0.0;
  vec3 scattering = vec3(0.0);
  // Without a voxel grid there is nothing to trace through.
  bool traces = _GlobalIllum != 0;
  if (traces && _Reflection > 0.0001) {
    vec3 n = tex2D(_NormalsTexture, TEX0.xy).xyz;
    color += traceReflectionCone(p, n) * _Reflection;
  }
  int count = min(_NumberOfLights, MAX_LIGHTS);
  for (int i = 0; i < count; ++i) {
    vec4 lightDir;
    vec3 halfVec;
    float dist = GetLightDir(_Lights[i], p, lightDir, halfVec);
    float attenuation = getAttenuation(_Lights[i], dist, halfVec);
    if (traces) shadow += traceShadowCone(p, lightDir.xyz, dist);
    scattering += lightScattering(_Lights[i], lightDir, dist, attenuation);
  }
  color += scattering;
  o_FragColor = vec4(color, clamp(shadow * 0.4, 0.0, 1.0));
}
)";

using K = TContextShaderVariableKind;

}  // namespace

// ---- TGlobalIllumMaterial ---------------------------------------------------------------

TClass TGlobalIllumMaterial::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TGlobalIllumMaterial>("TGlobalIllumMaterial", SGlobalIllumUnit,
                                                                  TVantrelRenderPassMaterial::ClassInfo())
                                  .Build();
  return LInfo;
}

// ShadowStrength 0.4 is the same value ShadowStrength() reports without a material; Reflection 0
// keeps the reflection cone off, because the stage traces it only above 0.0001.
void TGlobalIllumMaterial::Construct(TVantrelRenderPassMaterialSource* ASource) {
  FShaderData = TGlobalIllumShaderData{};
  FShaderData.ShadowStrength = 0.4f;
  FShaderData.Reflection = 0;
  FShaderData.NumberOfLights = 0;
  TVantrelRenderPassMaterial::Construct(ASource);
}

TGlobalIllumMaterial::~TGlobalIllumMaterial() {
  FPositionTexture = nullptr;
  FNormalsTexture = nullptr;
}

// A change is signalled even when the same texture is set again; SetNormalsTexture works the same
// way.
void TGlobalIllumMaterial::SetPositionTexture(TTexture* AValue) {
  if (FPositionTexture != AValue) FPositionTexture = AValue;
  DoChange();
}

void TGlobalIllumMaterial::SetNormalsTexture(TTexture* AValue) {
  if (FNormalsTexture != AValue) FNormalsTexture = AValue;
  DoChange();
}

// The stage picks a voxel level by distance from the voxel centre and reads all eight levels from
// one 3D texture, each 1/8 deep in z. For example, a point 10 units away is above 8, so level 3
// with scaling 16; scaleAndBias gives (10/16+1)/2 = 0.8125, and z reads at 0.8125/8 + 3/8 ≈ 0.477.
// MAX_LIGHTS 8 matches the 8 passed to CollectEnabledLights.
void TGlobalIllumMaterial::DoInitialize() {
  RegisterPassShaders("global.illum", SGlobalIllumVertexShader, {TContextShaderVariable("ModelViewProjMatrix", K::Matrix, 0, 4)},
                      std::string("#version 430\n#define MAX_LIGHTS 8\n#define VOXEL_LEVEL_HARDCAP 7\n") +
                          PassLightStruct + SGlobalIllumFragmentDecl + VoxelLightFunctions + SGlobalIllumFragmentMain,
                      {TContextShaderVariable("PositionTexture", K::Texture, 1, 0),
                       TContextShaderVariable("NormalsTexture", K::Texture, 2, 0),
                       TContextShaderVariable("VoxelGeometry", K::Texture, 3, 0)});
}

// The base apply runs first, so GetCurrentProgram gives this material's program. The block is
// bound on the first apply, and again whenever that program does not list it.
void TGlobalIllumMaterial::DoApply(TContext3D* AContext) {
  TVantrelRenderPassMaterial::DoApply(AContext);
  TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
  if (LProgram && (!FShaderDataRegistered || LProgram->IndexOfUniformBuffer(SGlobalIllumBlockName) < 0)) {
    ProgramWithBlock(SGlobalIllumBlockName, &FShaderData, sizeof(FShaderData));
    FShaderDataRegistered = true;
  }
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  // Without a source, an owner pass or a Vantrel context, no field is refreshed and the block is
  // not uploaded.
  if (!FSource || !FSource->OwnerPass() || !LContext) return;
  auto* LPass = static_cast<TVantrelRenderPassGlobalIllum*>(FSource->OwnerPass());
  // At most 8 lights are copied; the stage also takes the smaller of this count and MAX_LIGHTS.
  FShaderData.NumberOfLights = CollectEnabledLights(*LContext, FShaderData.Lights, 8);
  AContext->SetShaderVariable("ModelViewProjMatrix", LPass->GetCurrentModelViewProjectionMatrix());
  // Only x and y are written; z and w keep the zeros set by Construct.
  FShaderData.CanvasSize[0] = float(AContext->Width());
  FShaderData.CanvasSize[1] = float(AContext->Height());
  AContext->SetShaderVariable("PositionTexture", FPositionTexture);
  AContext->SetShaderVariable("NormalsTexture", FNormalsTexture);
  FShaderData.ProjMatrix = AContext->CurrentProjectionMatrix();
  // With a voxelize pass, GlobalIllum 1 turns on both cone traces, and the view matrix and centre
  // are the grid's. Without one, the camera matrix stands in, the centre is zero, and only
  // scattering reaches the output.
  if (auto* LVoxels = dynamic_cast<TVantrelRenderPassVoxelize*>(LPass->VoxelGeometry())) {
    FShaderData.GlobalIllum = 1;
    AContext->SetShaderVariable("VoxelGeometry", LVoxels->GetTexture3D());
    const TPoint3D C = LVoxels->VoxelCenter();
    FShaderData.VoxelCenter[0] = C.X;
    FShaderData.VoxelCenter[1] = C.Y;
    FShaderData.VoxelCenter[2] = C.Z;
    FShaderData.VoxelSize = LVoxels->VoxelSize();
    FShaderData.ViewMatrix = LVoxels->ViewMatrix();
  } else {
    FShaderData.ViewMatrix = AContext->CurrentCameraMatrix();
    FShaderData.VoxelCenter[0] = FShaderData.VoxelCenter[1] = FShaderData.VoxelCenter[2] = 0;
    FShaderData.GlobalIllum = 0;
  }
  // The block is uploaded last, so every field written above reaches this draw.
  if (LProgram) LProgram->PushUniformBuffers();
}

TClass TGlobalIllumMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TGlobalIllumMaterialSource>("TGlobalIllumMaterialSource", SGlobalIllumUnit,
                                                                        TVantrelRenderPassMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

// FHasMaterial is set even when a material already exists; that one is returned, so repeated calls
// never make a second material.
TMaterial* TGlobalIllumMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  if (Material()) return Material();
  return New<TGlobalIllumMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

// ---- TVantrelRenderPassGlobalIllum ------------------------------------------------------

TClass TVantrelRenderPassGlobalIllum::ClassInfo() {
  using C = TVantrelRenderPassGlobalIllum;
  // All five properties go through the material, except VoxelGeometry, which the pass holds
  // itself.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassGlobalIllum", SGlobalIllumUnit, TVantrelRenderPassController::ClassInfo())
          .Property("Position", &C::Position, &C::SetPosition)
          .Property("Normals", &C::Normals, &C::SetNormals)
          .Property("VoxelGeometry", &C::VoxelGeometry, &C::SetVoxelGeometry)
          .Property("ShadowStrength", &C::ShadowStrength, &C::SetShadowStrength)
          .Property("ReflectionStrength", &C::ReflectionStrength, &C::SetReflectionStrength)
          .Build();
  return LInfo;
}

// The voxel link is dropped first, so the voxelize pass stops notifying this pass before the base
// tears it down.
void TVantrelRenderPassGlobalIllum::BeforeDestruction() {
  SetVoxelGeometry(nullptr);
  FreeShader();
  TVantrelRenderPassController::BeforeDestruction();
}

// Null when FShader is missing or is not a global-illumination source.
TGlobalIllumMaterial* TVantrelRenderPassGlobalIllum::GlobalIllumMaterial() const {
  auto* LSource = dynamic_cast<TGlobalIllumMaterialSource*>(FShader);
  return LSource ? LSource->GlobalIllumMaterial() : nullptr;
}

TTexture* TVantrelRenderPassGlobalIllum::Position() const {
  return GlobalIllumMaterial() ? GlobalIllumMaterial()->PositionTexture() : nullptr;
}

// Without a material the texture is dropped, and Position() then gives null.
void TVantrelRenderPassGlobalIllum::SetPosition(TTexture* AValue) {
  if (TGlobalIllumMaterial* M = GlobalIllumMaterial()) M->SetPositionTexture(AValue);
}

TTexture* TVantrelRenderPassGlobalIllum::Normals() const {
  return GlobalIllumMaterial() ? GlobalIllumMaterial()->NormalsTexture() : nullptr;
}

void TVantrelRenderPassGlobalIllum::SetNormals(TTexture* AValue) {
  if (TGlobalIllumMaterial* M = GlobalIllumMaterial()) M->SetNormalsTexture(AValue);
}

// Only a TVantrelRenderPassVoxelize is kept; any other controller counts as null and clears the
// link. Setting the same pass again returns early, so its notification is not registered twice.
void TVantrelRenderPassGlobalIllum::SetVoxelGeometry(TVantrelRenderPassController* AValue) {
  TVantrelRenderPassController* LValue = dynamic_cast<TVantrelRenderPassVoxelize*>(AValue) ? AValue : nullptr;
  if (FVoxelGeometryPass == LValue) return;
  if (FVoxelGeometryPass) FVoxelGeometryPass->RemoveFreeNotification(this);
  FVoxelGeometryPass = LValue;
  if (FVoxelGeometryPass) FVoxelGeometryPass->FreeNotification(this);
}

float TVantrelRenderPassGlobalIllum::ShadowStrength() const {
  // The fallback 0.4 equals the material's default, so the value reads the same before and after
  // the material exists.
  return GlobalIllumMaterial() ? GlobalIllumMaterial()->ShaderData().ShadowStrength : 0.4f;
}

// Written straight into the block; the shader sees it at the next DoApply upload.
void TVantrelRenderPassGlobalIllum::SetShadowStrength(float AValue) {
  if (TGlobalIllumMaterial* M = GlobalIllumMaterial()) M->ShaderData().ShadowStrength = AValue;
}

float TVantrelRenderPassGlobalIllum::ReflectionStrength() const {
  return GlobalIllumMaterial() ? GlobalIllumMaterial()->ShaderData().Reflection : 0.0f;
}

void TVantrelRenderPassGlobalIllum::SetReflectionStrength(float AValue) {
  if (TGlobalIllumMaterial* M = GlobalIllumMaterial()) M->ShaderData().Reflection = AValue;
}

// A voxelize pass being freed only clears the pointer; no RemoveFreeNotification call is made on a
// component that is going away.
void TVantrelRenderPassGlobalIllum::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelRenderPassController::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FVoxelGeometryPass) FVoxelGeometryPass = nullptr;
}

// The shader source is made here and not stored, so loading does not create a second one;
// CreateShader then returns this same source.
void TVantrelRenderPassGlobalIllum::SetupDefaults() {
  TVantrelRenderPassController::SetupDefaults();
  FType = TRenderPassType::Post;
  FBlendings = TBlendSettings{};
  FMethod = TRenderPassMethod::RectToFBO;
  // The same flag set is written again in CreateRenderer.
  FRendererFlags = {TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  FreeShader();
  FShader = New<TGlobalIllumMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
  FShader->SetStored(false);
}

// The flags are written again right before the base builds the renderer, so the renderer gets them
// whatever FRendererFlags held after SetupDefaults.
void TVantrelRenderPassGlobalIllum::CreateRenderer() {
  FRendererFlags = {TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  TVantrelRenderPassController::CreateRenderer();
}

// Hands back the source made by SetupDefaults instead of making one, so it is null before
// SetupDefaults runs.
TVantrelRenderPassMaterialSource* TVantrelRenderPassGlobalIllum::CreateShader() { return FShader; }

void TVantrelRenderPassGlobalIllum::DoBeginSetup(int ACount, TRenderPass* APass) {
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  // The rectangle covers the whole target, so depth, blending, stencil and scissor are all off.
  LContext->SetContextStates({cs2DScene, csZTestOff, csZWriteOff, csAlphaBlendOff, csStencilOff, csScissorOff, csFrontFace});
  if (TFrameBufferObject* F = LContext->DefaultFrameBuf()) {
    // Clears colour target 0 to opaque black before each setup, so any pixel the rectangle does
    // not write holds zero colour and full alpha.
    F->Clear(TRenderTarget::Color_0, TAlphaColorF::Create(0xFF000000), 1.0f, 0, true);
    F->Prepare({TRenderTarget::Color_0});
  }
  // The camera matrix is reset to identity; the angle of view still follows the viewport's current
  // camera, when there is one.
  LContext->SetCameraMatrix(TMatrix3D::Identity);
  if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr)
    LContext->SetCameraAngleOfView(LCamera->AngleOfView());
}

// Registered as a subclass of the global-illumination pass, with no properties of its own in its
// class info.
TClass TVantrelRenderPassEmbeddedGlobalIllum::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassEmbeddedGlobalIllum>(
                                  "TVantrelRenderPassEmbeddedGlobalIllum", SGlobalIllumUnit,
                                  TVantrelRenderPassGlobalIllum::ClassInfo())
                                  .Build();
  return LInfo;
}

void InitializeGlobalIllumination() {
  RegisterClasses({TGlobalIllumMaterial::ClassInfo(), TGlobalIllumMaterialSource::ClassInfo(),
                   TVantrelRenderPassGlobalIllum::ClassInfo(), TVantrelRenderPassEmbeddedGlobalIllum::ClassInfo()});
}

// Classes are unregistered in the reverse of their registration order, the subclass before its
// base and the source before its material.
void FinalizeGlobalIllumination() {
  for (TClass C : {TVantrelRenderPassEmbeddedGlobalIllum::ClassInfo(), TVantrelRenderPassGlobalIllum::ClassInfo(),
                   TGlobalIllumMaterialSource::ClassInfo(), TGlobalIllumMaterial::ClassInfo()})
    UnRegisterClass(C);
}

}  // namespace vantrel
