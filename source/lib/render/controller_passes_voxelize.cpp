/*
 * Builds the voxel volume for global illumination. A pass controller whose renderer is sized N x N
 * draws the render list eight times, once per nested level. It draws through a material whose
 * vertex, geometry and fragment shaders light each triangle and store its colour into that level's
 * N x N x N block of a 3D image. DoBeginSetup sets the level's scale and z offset on the material
 * before each draw and clears the volume before the first. DoApply binds shaders, uniforms and the
 * image, and EndRenderPassRendering adds a memory barrier. The volume itself is allocated lazily
 * by Voxels().
 */
#include "lib/render/controller_passes_voxelize.h"

#include <algorithm>
#include <string>

#include "lib/context/context.h"
#include "lib/context/shader.h"
#include "lib/context/texturing.h"
#include "lib/render/viewport.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// The unit name is shared by all four class registrations. The block name must equal the uniform
// block declared in the fragment shader, because DoApply looks the block up by this string.
constexpr char SVoxelizeUnit[] = "Vantrel.Controller.Passes.Voxelize";
constexpr char SVoxelizeBlockName[] = "VoxelizeShaderData";
// Format arguments, in order: the class name, the value asked for, the needed depth 8N and the
// context's limit.
constexpr char SVoxelSizeTooLarge[] = "%s: VoxelSize %d needs a 3D texture %d voxels deep, above the largest of %d";

// Half-sizes of the eight nested levels around the grid centre.
constexpr float LevelScales[8] = {2, 4, 8, 16, 32, 48, 64, 128};

// Moves each vertex into its level's own space: the world position minus the voxel centre, divided
// by the level's scene scale, so the level's cube spans -1..1. With SceneScale 4, a vertex 3 units
// right of the centre lands at x = 0.75. The normal goes through the inverse transpose so it stays
// perpendicular under non-uniform scaling. The clip position computed here is replaced by the
// geometry stage's own gl_Position.
constexpr char SVoxelizeVertexShader[] = R"(#version 430
in vec3 a_Position;
in vec3 a_Normal;
in mat4 a_ModelMatrix;
uniform vec4 _ModelViewProjectionMatrix[4];
uniform float _SceneScale;
uniform vec3 _VoxelCenter;
out vec3 v_WorldPositionGeom;
out vec3 v_NormalGeom;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  v_WorldPositionGeom = ((a_ModelMatrix * p).xyz - _VoxelCenter) / _SceneScale;
  v_NormalGeom = mat3(transpose(inverse(a_ModelMatrix))) * a_Normal;
  gl_Position = vec4(dot(p, _ModelViewProjectionMatrix[0]), dot(p, _ModelViewProjectionMatrix[1]),
                     dot(p, _ModelViewProjectionMatrix[2]), dot(p, _ModelViewProjectionMatrix[3]));
}
)";

// Each triangle is seen along its dominant axis (ties: x before y before z), so the
// rasteriser gives one fragment per voxel column.
constexpr char SGeometryShader[] = R"(#version 430
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec3 v_WorldPositionGeom[];
in vec3 v_NormalGeom[];
out vec3 v_WorldPositionFrag;
out vec3 v_NormalFrag;
void main() {
  vec3 p1 = v_WorldPositionGeom[1] - v_WorldPositionGeom[0];
  vec3 p2 = v_WorldPositionGeom[2] - v_WorldPositionGeom[0];
  vec3 n = abs(cross(p1, p2));
  float m = max(n.x, max(n.y, n.z));
  for (int i = 0; i < 3; ++i) {
    vec3 p = v_WorldPositionGeom[i];
    v_WorldPositionFrag = p;
    v_NormalFrag = v_NormalGeom[i];
    if (m == n.x)
      gl_Position = vec4(p.z, p.y, p.x, 1.0);
    else if (m == n.y)
      gl_Position = vec4(p.x, p.z, p.y, 1.0);
    else
      gl_Position = vec4(p.x, p.y, p.z, 1.0);
    EmitVertex();
  }
  EndPrimitive();
}
)";

// The uniform block (std140, binding 0) is filled from FVoxelizeParams, with its fields in the
// order of TVoxelizeShaderData. MAX_LIGHTS and Light come from the text that DoInitialize puts
// before this part. The image is only written here, never read.
constexpr char SVoxelizeFragmentDecl[] = R"(struct TVoxelMaterial {
  vec4 _DiffuseColor;
  vec4 _SpecularColor;
  float _DiffuseReflectivity;
  float _SpecularReflectivity;
  float _Emissivity;
  float _Transparency;
};
layout (binding=0, std140) uniform VoxelizeShaderData {
  TVoxelMaterial _Material;
  vec3 _TextureOffset;
  int _NumberOfLights;
  Light _Lights[MAX_LIGHTS];
};
layout (rgba8) writeonly restrict uniform image3D _Texture3D;
in vec3 v_WorldPositionFrag;
in vec3 v_NormalFrag;
)";

// Diffuse lighting only: each light adds max(N·L, 0) times its attenuation times its diffuse
// colour, for at most MAX_LIGHTS lights even when _NumberOfLights is larger. The sum is tinted by
// the weighted diffuse and specular colours, and emission (clamped to 0..1) adds the diffuse
// colour on top. The image is 8N deep, so size.z is reset to N before -1..1 is mapped to 0..N-1.
// For N = 128 at level 3 (_TextureOffset.z = 384), p.z = 0 is written at z = 64 + 384 = 448.
constexpr char SVoxelizeFragmentMain[] = R"(vec3 calculateLight(int i, vec3 p, vec3 normal) {
  vec4 lightDir;
  vec3 halfVec;
  float dist = GetLightDir(_Lights[i], p, lightDir, halfVec);
  return max(dot(normalize(normal), lightDir.xyz), 0.0) * getAttenuation(_Lights[i], dist, halfVec) *
         _Lights[i]._Diffuse.rgb;
}
void main() {
  vec3 p = v_WorldPositionFrag;
  vec3 result = vec3(0.0);
  int count = min(_NumberOfLights, MAX_LIGHTS);
  for (int i = 0; i < count; ++i) result += calculateLight(i, p, v_NormalFrag);
  result = (_Material._DiffuseReflectivity * _Material._DiffuseColor.rgb +
            _Material._SpecularReflectivity * _Material._SpecularColor.rgb) * result +
           clamp(_Material._Emissivity, 0.0, 1.0) * _Material._DiffuseColor.rgb;
  ivec3 size = imageSize(_Texture3D);
  size.z = size.x;
  // A fragment on the upper face of the level's cube stays in the level's last voxel
  // instead of landing in the next level.
  ivec3 location = clamp(ivec3(0.5 * (p + 1.0) * vec3(size)), ivec3(0), size - 1) + ivec3(_TextureOffset);
  imageStore(_Texture3D, location, vec4(result, 1.0));
}
)";

using K = TContextShaderVariableKind;

}  // namespace

// Light type 0 takes its direction from _Direction, type 1 points towards the light, and any other
// type is handled as a spot. GetLightDir zeroes halfVec first, because the type-0 helper leaves it
// unset. Attenuation is 1 / (constant + linear*d + quadratic*d*d). For type 2 it is further set to
// 0 when the cosine to the axis is below _SpotCosCutoff, and otherwise multiplied by that cosine
// raised to _SpotExponent.
const char VoxelLightFunctions[] = R"(float GetDirLightDir(Light l, vec3 p, out vec4 lightDir) {
  vec3 VP = l._Position.xyz - p;
  lightDir = -l._Direction;
  return length(VP);
}
float GetPointLightDir(Light l, vec3 p, out vec4 lightDir, out vec3 halfVec) {
  vec3 VP = l._Position.xyz - p;
  lightDir = vec4(normalize(VP), 0.0);
  halfVec = normalize(VP - p);
  return length(VP);
}
float GetSpotLightDir(Light l, vec3 p, out vec4 lightDir, out vec3 halfVec) {
  vec3 VP = l._Position.xyz - p;
  lightDir = -l._Direction;
  halfVec = normalize(VP);
  return length(VP);
}
float GetLightDir(Light l, vec3 p, out vec4 lightDir, out vec3 halfVec) {
  halfVec = vec3(0.0);
  if (l._LightType == 0) return GetDirLightDir(l, p, lightDir);
  if (l._LightType == 1) return GetPointLightDir(l, p, lightDir, halfVec);
  return GetSpotLightDir(l, p, lightDir, halfVec);
}
float getAttenuation(Light l, float dist, vec3 halfVec) {
  float att = 1.0 / (l._ConstantAttenuation + l._LinearAttenuation * dist + l._QuadraticAttenuation * dist * dist);
  if (l._LightType == 2) {
    float s = dot(-halfVec, normalize(l._Direction.xyz));
    att *= s < l._SpotCosCutoff ? 0.0 : pow(s, l._SpotExponent);
  }
  return att;
}
)";

// ---- TVoxelizeMaterial ------------------------------------------------------------------

TClass TVoxelizeMaterial::ClassInfo() {
  // Built once, on the first call, with no properties of its own.
  static const TClass LInfo =
      TClassBuilder<TVoxelizeMaterial>("TVoxelizeMaterial", SVoxelizeUnit, TVantrelRenderPassMaterial::ClassInfo()).Build();
  return LInfo;
}

// Fills the default voxel material before the base Construct runs: white diffuse, grey specular,
// diffuse reflectivity 0.75, specular 0.5, emissivity 0.1 and no transparency. The offset, the
// light count and the lights start at zero.
void TVoxelizeMaterial::Construct(TVantrelRenderPassMaterialSource* ASource) {
  FVoxelizeParams = TVoxelizeShaderData{};
  FVoxelizeParams.Material = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, 0.75f, 0.5f, 0.1f, 0};
  TVantrelRenderPassMaterial::Construct(ASource);
}

TVoxelizeMaterial::~TVoxelizeMaterial() {
  // The program is looked up from the vertex and pixel shaders and removed only when all three
  // stage shaders were registered. A material that was never initialised leaves the program cache
  // alone.
  if (FVertexShader && FPixelShader && FGeometryShader)
    if (TShaderProgram* P = TVantrelContext::GetProgram(FVertexShader, FPixelShader)) TVantrelContext::RemoveProgram(P);
}

// The offset lives as three floats inside the uniform block, so a change reaches the shader with
// the next PushUniformBuffers.
TPoint3D TVoxelizeMaterial::TextureOffset() const {
  return TPoint3D(FVoxelizeParams.TextureOffset[0], FVoxelizeParams.TextureOffset[1], FVoxelizeParams.TextureOffset[2]);
}

void TVoxelizeMaterial::SetTextureOffset(const TPoint3D& AValue) {
  FVoxelizeParams.TextureOffset[0] = AValue.X;
  FVoxelizeParams.TextureOffset[1] = AValue.Y;
  FVoxelizeParams.TextureOffset[2] = AValue.Z;
}

// Registers the three stages under the one base name "Voxelize" with different extensions; the
// geometry kind comes from the extended enum through a cast. The pixel source is joined in this
// order: version and MAX_LIGHTS, the Light struct, the declarations that use it, the light
// helpers, then main. Each part refers only to the parts before it.
void TVoxelizeMaterial::DoInitialize() {
  FVertexShader = RegisterPassShader("Voxelize", ".fvs", TContextShaderKind::VertexShader, SVoxelizeVertexShader,
                                     {TContextShaderVariable("ModelViewProjectionMatrix", K::Matrix, 0, 4),
                                      TContextShaderVariable("SceneScale", K::Float, 1, 1),
                                      TContextShaderVariable("VoxelCenter", K::Float3, 2, 1)});
  FGeometryShader = RegisterPassShader("Voxelize", ".fgs",
                                       static_cast<TContextShaderKind>(TContextShaderKindEx::GeometryShader),
                                       SGeometryShader, {});
  FPixelShader = RegisterPassShader(
      "Voxelize", ".fps", TContextShaderKind::PixelShader,
      std::string("#version 430\n#define MAX_LIGHTS 8\n") + PassLightStruct + SVoxelizeFragmentDecl + VoxelLightFunctions +
          SVoxelizeFragmentMain,
      {TContextShaderVariable("Texture3D", K::Texture, 1, 0)});
}

// Contexts that are not engine contexts are skipped. The uniform block is bound on first use, and
// again whenever the current program has no block of that name. Its contents are pushed only at
// the end, after the lights and the image are set.
void TVoxelizeMaterial::DoApply(TContext3D* AContext) {
  auto* LContext = dynamic_cast<TVantrelContext*>(AContext);
  if (!LContext) return;
  LContext->SetShaders(FVertexShader, FGeometryShader, FTessEvalShader, nullptr, FPixelShader);
  TShaderProgram* LProgram = TVantrelContext::GetCurrentProgram();
  if (!FParamsInitialized || (LProgram && LProgram->IndexOfUniformBuffer(SVoxelizeBlockName) < 0)) {
    FParamsInitialized = true;
    LProgram = ProgramWithBlock(SVoxelizeBlockName, &FVoxelizeParams, sizeof(FVoxelizeParams));
  }
  // Depth test, blending and colour writes are off and both faces are drawn. Output goes only
  // through imageStore, and every triangle must reach the volume whatever its facing or depth.
  LContext->SetContextStates({csZTestOff, csAlphaBlendOff, csColorWriteOff, csAllFace});
  // Model matrices come as the per-instance attribute, also for a single draw.
  if (LContext->InstanceCount() == 0) LContext->SetInstances(1, &LContext->CurrentMatrix());
  AContext->SetShaderVariable("ModelViewProjectionMatrix", AContext->CurrentModelViewProjectionMatrix());
  const TVantrelFrustum& F = LContext->GetFrustum();
  // The volume follows the camera. Its centre lies FFocalLength along the view direction, but no
  // farther than the camera's distance from the origin. A camera at (0,0,20) looking down -z with
  // focal length 10 gives (0,0,10); a camera at (0,0,4) gives the origin.
  FVoxelCenter = F.FPos + F.FDir * std::min(FFocalLength, F.FPos.Length());
  AContext->SetShaderVariable("VoxelCenter", {TVector3D(FVoxelCenter.X, FVoxelCenter.Y, FVoxelCenter.Z, 1)});
  // Only x carries the value; the vertex shader reads _SceneScale as one float.
  AContext->SetShaderVariable("SceneScale", {TVector3D(FSceneScale, 0, 0, 0)});
  // The count written into the block is capped at VoxelMaxLights.
  FVoxelizeParams.NumberOfLights = CollectEnabledLights(*LContext, FVoxelizeParams.Lights, VoxelMaxLights);
  auto* LPass = FSource ? dynamic_cast<TVantrelRenderPassVoxelize*>(FSource->OwnerPass()) : nullptr;
  // The image is bound only when the owning pass has a viewport and a volume. It is marked not
  // image-accessible while the shaders write it, and EndRenderPassRendering marks it accessible
  // again after the barrier.
  if (LPass && LPass->GetOutputTexture()) {
    auto* LTexture = dynamic_cast<TVantrelTexture*>(LPass->GetTexture3D());
    if (LTexture) LTexture->SetImageAccessable(false);
    AContext->SetShaderVariable("Texture3D", LPass->GetTexture3D());
  }
  // Uploads FVoxelizeParams with the lights and offset set above. LProgram is null when no program
  // is current and no block was bound, and then nothing is pushed.
  if (LProgram) LProgram->PushUniformBuffers();
}

TClass TVoxelizeMaterialSource::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVoxelizeMaterialSource>("TVoxelizeMaterialSource", SVoxelizeUnit,
                                                                     TVantrelRenderPassMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

// Records that the source owns a material. The material keeps this source, and DoApply uses it to
// reach the owning pass.
TMaterial* TVoxelizeMaterialSource::CreateMaterial() {
  FHasMaterial = true;
  return New<TVoxelizeMaterial>(static_cast<TVantrelRenderPassMaterialSource*>(this));
}

// ---- TVantrelRenderPassVoxelize ---------------------------------------------------------

TClass TVantrelRenderPassVoxelize::ClassInfo() {
  using C = TVantrelRenderPassVoxelize;
  // VoxelSize and FocalLength are published properties; FocalLength goes through the material.
  static const TClass LInfo =
      TClassBuilder<C>("TVantrelRenderPassVoxelize", SVoxelizeUnit, TVantrelRenderPassController::ClassInfo())
          .Property("VoxelSize", &C::VoxelSize, &C::SetVoxelSize)
          .Property("FocalLength", &C::FocalLength, &C::SetFocalLength)
          .Build();
  return LInfo;
}

void TVantrelRenderPassVoxelize::BeforeDestruction() {
  FreeShader();
  TVantrelRenderPassController::BeforeDestruction();
}

// The pass owns the volume and deletes it here.
TVantrelRenderPassVoxelize::~TVantrelRenderPassVoxelize() { FreeAndNil(FVoxels); }

// Without a context, the table value is returned unchecked. With one, ADetail steps down until 8N
// fits the platform's largest 3D texture: with a limit of 2048, detail 6 (N = 384, 8N = 3072)
// drops to 5 and returns 256. When nothing fits, or no platform class exists (limit 0), ADetail
// ends at 0 and the last size tried, 32, is returned. A detail of 0 or less keeps its value and
// gets 64.
int TVantrelRenderPassVoxelize::VoxelSizeFromDetail(TContext3D* AContext, int& ADetail) {
  auto Table = [](int ADetailLevel) {
    switch (ADetailLevel) {
      case 1: return 32;
      case 2: return 64;
      case 3: return 128;
      case 4: return 192;
      case 5: return 256;
      case 6: return 384;
      case 7: return 512;
      default: return 64;
    }
  };
  if (!AContext) return Table(ADetail);
  const TVantrelContextClass* LClass = TVantrelContext::PlatformClass();
  const int LMax = LClass ? LClass->PlatformMaxTexture3DSize() : 0;
  int N = Table(ADetail);
  while (ADetail > 0) {
    N = Table(ADetail);
    if (8 * N <= LMax) break;
    --ADetail;
  }
  return N;
}

void TVantrelRenderPassVoxelize::SetVoxelSize(int AValue) {
  // Whole blocks of 32; a grid below 32 would hold no voxel, so 32 is the least.
  const int LSize = std::clamp(AValue - AValue % 32, 32, 512);
  // The volume stacks its eight levels along z: N x N x 8N must be a 3D texture the context
  // can make, or it is refused before anything is allocated.
  const TVantrelContextClass* LClass = TVantrelContext::PlatformClass();
  const int LMax = LClass ? LClass->PlatformMaxTexture3DSize() : 0;
  // Unlike VoxelSizeFromDetail, an unknown limit (0) lets any size through. Example: 200 rounds
  // down to 192, so the check is 8 * 192 = 1536 against the limit. 20 rounds down to 0 and is
  // raised to 32.
  if (LMax > 0 && 8 * LSize > LMax)
    throw EArgumentOutOfRangeException(Format(SVoxelSizeTooLarge, ClassName(), AValue, 8 * LSize, LMax));
  // The same grid again keeps the renderer, its context and its volume (a slider writes
  // the settings behind it many times a second).
  if (LSize == FVoxelSize && FRenderer) return;
  // A new grid invalidates the matrices and rebuilds the renderer with an N x N viewport.
  FVoxelSize = LSize;
  FlagMatrices();
  CreateRenderer();
}

// Reaches the material through the shader source. Null when the source is of another class or has
// no material yet.
TVoxelizeMaterial* TVantrelRenderPassVoxelize::VoxelizeMaterial() const {
  auto* LSource = dynamic_cast<TVoxelizeMaterialSource*>(FShader);
  return LSource ? LSource->VoxelizeMaterial() : nullptr;
}

// Without a material, 10 is reported.
float TVantrelRenderPassVoxelize::FocalLength() const { return VoxelizeMaterial() ? VoxelizeMaterial()->FocalLength() : 10; }

// Ignored while there is no material.
void TVantrelRenderPassVoxelize::SetFocalLength(float AValue) {
  if (TVoxelizeMaterial* M = VoxelizeMaterial()) M->SetFocalLength(std::clamp(AValue, 1.0f, 50.0f));
}

TPoint3D TVantrelRenderPassVoxelize::VoxelCenter() const {
  return VoxelizeMaterial() ? VoxelizeMaterial()->VoxelCenter() : TPoint3D(0, 0, 0);
}

TTexture* TVantrelRenderPassVoxelize::GetTexture3D() const {
  TVantrelTextureBitmap* LVoxels = Voxels();
  return LVoxels ? LVoxels->Texture() : nullptr;
}

bool TVantrelRenderPassVoxelize::IsPrimitivesKindSupported(TPrimitivesKind AKind) const {
  return AKind == TPrimitivesKind::Triangles;
}

// Null without a viewport. With a viewport, a missing volume is only logged.
TTexture* TVantrelRenderPassVoxelize::GetOutputTexture() {
  if (!FViewport) return nullptr;
  TTexture* LTexture = GetTexture3D();
  if (!LTexture) Log.d(SOutputTextureNotAssigned, ClassName());
  return LTexture;
}

// An orthographic projection whose width and height both equal the grid size N, rebuilt on every
// call; the context argument is unused.
const TMatrix3D& TVantrelRenderPassVoxelize::GetProjectionMatrix(TContext3D* AContext) {
  (void)AContext;
  FProjMatrix = TMatrix3D::CreateOrthoRH(float(FVoxelSize), float(FVoxelSize), 0.1f, 1000.0f);
  FRecalcProjMatrix = false;
  return FProjMatrix;
}

// The texture matrix is view times projection. The angle of view is copied from the viewport's
// current camera when there is one.
void TVantrelRenderPassVoxelize::SetupMatrices(TContext3D* AContext) {
  const TMatrix3D LProj = GetProjectionMatrix(AContext);
  const TMatrix3D LView = GetViewMatrix(AContext);
  AContext->SetCameraMatrix(LView);
  if (TCamera* LCamera = FViewport ? FViewport->CurrentCamera() : nullptr)
    AContext->SetCameraAngleOfView(LCamera->AngleOfView());
  FTextureMatrix = LView * LProj;
}

// After the base ends the pass, colour writes (turned off in DoApply) are restored. An
// image-access barrier makes the stores visible before the volume is marked accessible again. At
// design time only every 30th frame renders: rendering is skipped unless FFrameCount is a multiple
// of 30.
void TVantrelRenderPassVoxelize::EndRenderPassRendering(TContext3D* AContext) {
  TVantrelRenderPassController::EndRenderPassRendering(AContext);
  TVantrelContext* LContext = RendererContext();
  if (!LContext) return;
  LContext->SetContextStates({csColorWriteOn});
  LContext->SetMemoryBarrierBit(TMemoryBarrierFlag::ShaderImageAccessBarrierBit);
  if (auto* LTexture = dynamic_cast<TVantrelTexture*>(GetTexture3D())) LTexture->SetImageAccessable(true);
  if (IsDesigning() && FFrameCount % 30 != 0) SkipRendering();
}

// The viewport is forced to N x N so that the rasteriser's grid matches the voxel grid. The
// renderer ignores render targets, composite control, emissive blur and global illumination, and
// keeps Color_0 as its one target.
void TVantrelRenderPassVoxelize::CreateRenderer() {
  FViewportSize = TPoint(FVoxelSize, FVoxelSize);
  FOverwriteViewportSize = true;
  FRendererFlags = {TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  TVantrelRenderPassController::CreateRenderer();
  if (FRenderer) FRenderer->SetRenderTargets({TRenderTarget::Color_0});
}

// ATexture is left as it is; only the volume is marked due, at AScale.
void TVantrelRenderPassVoxelize::DoOnCreateCompositeTexture(TObject* ASender, const TPoint& ASize, float AScale,
                                                            TVantrelTextureBitmap*& ATexture) {
  (void)ASender, (void)ASize, (void)ATexture;
  // The renderer is made again for every resize and grid change, also while global
  // illumination is off; a volume of 64 MB (N = 128) zeroed each time made start-up slow.
  FreeAndNil(FVoxels);
  FVoxelsDue = true;
  FVoxelsScale = AScale;
}

// Const because GetTexture3D is const, hence the mutable pointer. Nothing is made until the
// renderer has asked for it (FVoxelsDue). The volume is N x N x 8N RGBA8 with linear filtering,
// and lookups outside it read the border colour rather than wrapping.
TVantrelTextureBitmap* TVantrelRenderPassVoxelize::Voxels() const {
  if (FVoxels || !FVoxelsDue) return FVoxels;
  FVoxels = TVantrelTextureBitmap::Create();
  FVoxels->BeginSetup();
  FVoxels->SetKind(TVantrelTextureKind::ImageTexture3D);
  FVoxels->SetStyle({});
  FVoxels->Set3DSize(FVoxelSize, FVoxelSize, 8 * FVoxelSize);
  FVoxels->SetBitmapScale(FVoxelsScale);
  FVoxels->SetDataType(TVantrelTextureDataType::dtUnsignedByte);
  FVoxels->SetComponents(TPixelFormatEx::RGBA8);
  FVoxels->SetFormat(TPixelFormatEx::RGBA);
  FVoxels->SetMinFilter(TTextureFilter::Linear);
  FVoxels->SetMagFilter(TTextureFilter::Linear);
  FVoxels->SetTextureWraps(TVantrelTextureWrap::ClampToBorder, TVantrelTextureWrap::ClampToBorder,
                           TVantrelTextureWrap::ClampToBorder);
  FVoxels->EndSetup();
  if (TTexture* LTexture = FVoxels->Texture()) {
    // One level only: a sampler that expects mipmaps would find the volume incomplete.
    LTexture->SetStyle({});
    if (auto* LEngine = dynamic_cast<TVantrelTexture*>(LTexture)) LEngine->SetStyleEx({});
    LTexture->SetTextureScale(FVoxelsScale);
  }
  return FVoxels;
}

// Runs before each of the eight iterations, with ACount as the level index. The life token detects
// that the base's event freed this pass. Level ACount gets scale LevelScales[ACount] and z offset
// N * ACount; any index outside 0..7 is treated as the outermost level (scale 128, offset 7N). For
// N = 128, level 2 covers ±8 units around the centre in slices 256..383. Only level 0 clears the
// volume, so the eight levels of one frame add up.
void TVantrelRenderPassVoxelize::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TAlive LSelf(LifeToken());
  TVantrelRenderPassController::DoBeginSetup(ACount, APass);
  if (!LSelf) return;  // its event freed the pass
  TVantrelContext* LContext = RendererContext();
  TVoxelizeMaterial* M = VoxelizeMaterial();
  if (!LContext || !M) return;
  const bool LKnown = ACount >= 0 && ACount < 8;
  M->SetSceneScale(LKnown ? LevelScales[ACount] : 128.0f);
  M->SetTextureOffset(TPoint3D(0, 0, float(FVoxelSize * (LKnown ? ACount : 7))));
  SetupMatrices(LContext);
  if (ACount == 0)
    if (auto* LTexture = dynamic_cast<TVantrelTexture*>(GetTexture3D())) LTexture->Clear();
}

TVantrelRenderPassMaterialSource* TVantrelRenderPassVoxelize::CreateShader() {
  return New<TVoxelizeMaterialSource>(static_cast<TVantrelRenderPassController*>(this));
}

// N is set to 128 before the base defaults run. Eight iterations give one draw of the list per
// level, and the pass runs as a pre pass into an FBO. A fresh shader source replaces any old one
// and is marked not stored.
void TVantrelRenderPassVoxelize::SetupDefaults() {
  FVoxelSize = 128;
  TVantrelRenderPassController::SetupDefaults();
  SetIterations(8);
  FType = TRenderPassType::Pre;
  FMethod = TRenderPassMethod::RenderListToFBO;
  FRenderProc = TRenderPassRenderingProc::ListRendering;
  FlagMatrices();
  FreeShader();
  FShader = CreateShader();
  FShader->SetStored(false);
}

TClass TVantrelRenderPassEmbeddedVoxelize::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelRenderPassEmbeddedVoxelize>(
                                  "TVantrelRenderPassEmbeddedVoxelize", SVoxelizeUnit, TVantrelRenderPassVoxelize::ClassInfo())
                                  .Build();
  return LInfo;
}

// Materials are registered before the passes; FinalizeVoxelize unregisters them in the reverse
// order.
void InitializeVoxelize() {
  RegisterClasses({TVoxelizeMaterial::ClassInfo(), TVoxelizeMaterialSource::ClassInfo(),
                   TVantrelRenderPassVoxelize::ClassInfo(), TVantrelRenderPassEmbeddedVoxelize::ClassInfo()});
}

void FinalizeVoxelize() {
  for (TClass C : {TVantrelRenderPassEmbeddedVoxelize::ClassInfo(), TVantrelRenderPassVoxelize::ClassInfo(),
                   TVoxelizeMaterialSource::ClassInfo(), TVoxelizeMaterial::ClassInfo()})
    UnRegisterClass(C);
}

}  // namespace vantrel
