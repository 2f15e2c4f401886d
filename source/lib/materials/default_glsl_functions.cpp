// The function library of the generated shaders: transforms, texture access and gamma,
// light directions, spot falloff and attenuation, the Lambert, Phong and Blinn-Phong
// terms, shadow mapping and variance shadow mapping, bump and parallax occlusion mapping,
// the metallic-roughness BRDF, tone mapping and fog. Each node writes its functions only
// when the defines that need them are set, so a feature that is off leaves no code behind.
// The signatures are the interface to the statements and to the user's hook code.
#include "lib/materials/default_glsl.h"
#include "lib/materials/default_glsl_text.h"

namespace vantrel {

using glsl_text::Put;

namespace {

// Written into every stage without a define check. The matrices multiply right to left, so the
// model matrix acts on the position first, then the view, then the projection. The normal is
// normalised after the normal matrix because that matrix may scale it.
constexpr char STransformFuncs[] = R"(vec4 TransformModel(in mat4 p_ModelMatrix, vec4 position){
  return p_ModelMatrix * position;
}

vec4 TransformModelViewProjection(in mat4 p_ProjMatrix, in mat4 p_ViewMatrix, in mat4 p_ModelMatrix, vec4 position){
  return p_ProjMatrix * p_ViewMatrix * p_ModelMatrix * position;
}

vec3 TransformModelNormal(in mat3 p_NormalMatrix, vec3 normal){
  return normalize(p_NormalMatrix * normal);
}

)";

// Common_UnpackNormal maps a texel in 0..1 to -1..1: 0.5 becomes 0.0 and 1.0 becomes 1.0.
// Common_PackNormal is its inverse, so -1 becomes 0 and 1 stays 1. Common_UnpackNormalLA reads x
// from alpha and y from green, rebuilds z so that the vector has unit length, then remaps all
// three.
constexpr char SPackingFuncs[] = R"(vec3 Common_UnpackNormal(in vec3 norm){
  return norm * 2.0 - 1.0;
}

vec3 Common_UnpackNormalLA(in vec4 norm){
  vec3 l_Normal = norm.agb;
  l_Normal.z = sqrt(1.0 - l_Normal.x * l_Normal.x - l_Normal.y * l_Normal.y);
  return l_Normal * 2.0 - 1.0;
}

vec3 Common_PackNormal(in vec3 norm){
  return norm * 0.5 + 0.5;
}

)";

// The gamma constants and linearTosRGB are also used by the tone-mapping text, so this text must
// come before it, because GLSL needs a declaration before its use. For example, linearTosRGB(0.5)
// is 0.5^(1/2.2), about 0.73. The vec4 overload converts rgb and leaves alpha as it is.
constexpr char SGammaFuncs[] = R"(const float GAMMA = 2.2;
const float INV_GAMMA = 1.0 / GAMMA;

vec3 linearTosRGB(vec3 color){
  return pow(color, vec3(INV_GAMMA));
}

vec3 sRGBToLinear(vec3 srgbIn){
  return pow(srgbIn, vec3(GAMMA));
}

vec4 sRGBToLinear(vec4 srgbIn){
  return vec4(sRGBToLinear(srgbIn.xyz), srgbIn.w);
}

float sFloatToLinear(float x){
  return pow(x, GAMMA);
}

)";

// The sampling wrappers over the given built-ins (the old ones under DEPRECATED, where 3D
// textures have no wrapper).
void WriteTextureFuncs(std::string& AText, bool ADeprecated) {
  // The compatibility profile that DEPRECATED selects keeps texture2D and texture2DProj, and only
  // that profile has them.
  const char* L2D = ADeprecated ? "texture2D" : "texture";
  const char* L2DProj = ADeprecated ? "texture2DProj" : "textureProj";
  // Each wrapper passes its arguments to the chosen built-in unchanged, so callers write tex2D
  // under either profile.
  glsl_text::Line(AText, "vec4 tex2D(in sampler2D p_Texture, in vec2 p_TexCoord){\r\n  return ", L2D,
                  "(p_Texture, p_TexCoord);\r\n}\r\n");
  // tex2DProj divides the coordinate by its last component before sampling, as textureProj does.
  glsl_text::Line(AText, "vec4 tex2DProj(in sampler2D p_Texture, in vec4 p_TexCoord){\r\n  return ", L2DProj,
                  "(p_Texture, p_TexCoord);\r\n}\r\n");
  // The 3D wrapper uses the core texture() built-in and is left out under DEPRECATED.
  if (!ADeprecated)
    Put(AText, "vec4 tex3D(in sampler3D p_Texture, in vec3 p_TexCoord){\n  return texture(p_Texture, p_TexCoord);\n}\n\n");
  // Samples a cube map by a direction vector; the vector's length does not matter.
  Put(AText, "vec4 texCube(in samplerCube p_Texture, in vec3 p_TexCoord){\n  return texture(p_Texture, p_TexCoord);\n}\n\n");
}

// Unpacks without calling the packing functions, which only the lit fragment stage has.
constexpr char SPackedNormalTextureFuncs[] = R"(vec3 Texture_GetNormal(in sampler2D normalMap, in vec2 texCoord){
  return tex2D(normalMap, texCoord).rgb * 2.0 - 1.0;
}

vec4 Texture_GetColor(in sampler2D colorMap, in vec2 texCoord){
  return tex2D(colorMap, texCoord);
}

)";

// The light direction is the negated stored direction, which keeps its w. The returned distance is
// still measured to the light's position, for the attenuation terms.
constexpr char SDirLightFunc[] = R"(float GetDirLightDir(in Light p_Light, in vec3 p_TransVertPos, inout vec4 p_LightDir){
  vec3 VP = p_Light._Position.xyz - p_TransVertPos;
  p_LightDir = -p_Light._Direction;
  return length(VP);
}

)";

// The half vector adds VP to the negated vertex position, which is the vector from the vertex to
// the origin of its space. The direction gets w = 0.
constexpr char SPointLightFunc[] =
    R"(float GetPointLightDir(in Light p_Light, in vec3 p_TransVertPos, inout vec4 p_LightDir, inout vec3 p_HalfVector){
  vec3 VP = p_Light._Position.xyz - p_TransVertPos;
  p_LightDir = vec4(normalize(VP), 0.0);
  p_HalfVector = normalize(VP + (-p_TransVertPos));
  return length(VP);
}

)";

// Unlike the point light, the half vector here is only the normalised vector to the light, and the
// light direction keeps the spot's stored direction and its w.
constexpr char SSpotLightFunc[] =
    R"(float GetSpotLightDir(in Light p_Light, in vec3 p_TransVertPos, inout vec4 p_LightDir, inout vec3 p_HalfVector){
  vec3 VP = p_Light._Position.xyz - p_TransVertPos;
  p_LightDir = -p_Light._Direction;
  p_HalfVector = normalize(VP);
  return length(VP);
}

)";

// Every kind's terms are computed and the light's kind picks among them: a driver that
// runs both sides of a branch pays for every side anyway, and so the distance and the
// direction to the light are computed once for all kinds.
constexpr char SLightDirFunc[] =
    R"(float GetLightDir(in Light p_Light, in vec3 p_TransVertPos, out vec4 p_LightDir, out vec3 p_HalfVector){
  vec3 VP = p_Light._Position.xyz - p_TransVertPos;
  vec3 l_ToLight = normalize(VP);
  vec3 l_PointHalf = normalize(VP + (-p_TransVertPos));
  bool l_Point = p_Light._LightType == 1;
  p_LightDir = l_Point ? vec4(l_ToLight, 0.0) : -p_Light._Direction;
  p_HalfVector = p_Light._LightType == 0 ? vec3(0.0) : (l_Point ? l_PointHalf : l_ToLight);
  return length(VP);
}

)";

// The w of a spot light's direction carries the inner cone cosine times 1000 in its
// integer part and the outer cone cosine in its fraction; 0.001 or less means no cone.
constexpr char SSpotFalloffFunc[] = R"(float computeSpotFalloff(in vec4 p_LightDirection, in vec3 p_HalfVector){
  vec3 L = normalize(p_HalfVector);
  vec3 l_SpotDir = normalize(p_LightDirection.xyz);
  float l_Cos = dot(-L, l_SpotDir);
  float l_Inner = floor(p_LightDirection.w) * 0.001;
  float l_Outer = fract(p_LightDirection.w);
  return clamp((l_Cos - l_Outer) / (l_Inner - l_Outer), step(p_LightDirection.w, 0.001), 1.0);
}

)";

// The cone term is computed for every light and kept for spot lights only (see GetLightDir).
constexpr char SAttenuationFunc[] = R"(float getAttenuation(in Light p_Light, in float p_Distance, in vec3 p_HalfVector){
  float l_Attenuation = 1.0 / (p_Light._ConstantAttenuation + p_Light._LinearAttenuation * p_Distance +
    p_Light._QuadraticAttenuation * p_Distance * p_Distance);
  float l_SpotEffect = dot(-p_HalfVector, normalize(p_Light._Direction.xyz));
  float l_Cone = pow(l_SpotEffect, p_Light._SpotExponent);
  l_Cone = l_SpotEffect < p_Light._SpotCosCutoff ? 0.0 : l_Cone;
  return p_Light._LightType == 2 ? l_Attenuation * l_Cone : l_Attenuation;
}

)";

// Lambert's term, clamped so that a face turned away gets no light. A dot product of -0.3 gives 0.
constexpr char SDiffuseFunc[] = R"(float lightComputeDiffuse(in vec3 p_Normal, in vec3 p_LightDir){
  return max(0.0, dot(p_Normal, p_LightDir));
}

)";

// Mirrors the light direction about the normal and compares it with the view direction. With a dot
// product of 0.9 and shininess 32, the result is 0.9^32, about 0.034.
constexpr char SPhongFunc[] =
    R"(float lightComputeSpecularPhong(in vec3 p_Normal, in vec3 p_ViewDir, in vec3 p_LightDir, in float p_Shiny){
  vec3 R = -reflect(p_LightDir, p_Normal);
  return pow(max(dot(R, p_ViewDir), 0.0), p_Shiny);
}

)";

// Uses the vector halfway between view and light instead of a reflection. The shininess exponent
// works the same way as in the Phong term.
constexpr char SBlinnPhongFunc[] =
    R"(float lightComputeSpecular(in vec3 p_Normal, in vec3 p_ViewDir, in vec3 p_LightDir, in float p_Shiny){
  vec3 H = normalize(p_ViewDir + p_LightDir);
  return pow(max(0.0, dot(H, p_Normal)), p_Shiny);
}

)";

// The atlas's size and offset uniforms are declared here, with the function that reads them.
constexpr char STextureAtlasFunc[] = R"(uniform vec2 _TextureSize;
uniform vec2 _TextureOfs;

bool GetTextureAtlasColor(in sampler2D p_Texture, in vec2 p_TexCoord0, in vec4 p_Settings, in vec2 p_PointCoord,
  in vec2 p_TexSize, out vec4 p_Color){
  vec2 l_TexCoord;
  if (abs(p_Settings.y) > 0.0001) {
    float l_Angle = radians(p_Settings.y);
    float l_Cos = cos(l_Angle);
    float l_Sin = sin(l_Angle);
    vec2 l_Rotated = vec2(l_Cos * (p_PointCoord.x - 0.5) + l_Sin * (p_PointCoord.y - 0.5) + 0.5,
      l_Cos * (p_PointCoord.y - 0.5) - l_Sin * (p_PointCoord.x - 0.5) + 0.5);
    l_TexCoord = p_TexCoord0 + l_Rotated * p_TexSize;
  } else
    l_TexCoord = p_TexCoord0 + p_PointCoord * p_TexSize;
  p_Color = tex2D(p_Texture, l_TexCoord);
  p_Color.a = clamp(log(1.0 + p_Color.a), 0.0, 1.0) * p_Settings.z;
  if (p_Settings.w > 0.1)
    p_Color.a *= clamp(pow(1.0 - distance(p_PointCoord, vec2(0.5)), p_Settings.w), 0.0, 1.0);
  return (p_Color.a > 0.04);
}

)";

// Reads vars.v_VertPos and vars.v_TBN, so it needs the varyings instance in the fragment stage.
// The bias grows at grazing angles: a dot product of 1 gives 0.005, and 0 gives 0.05. A shadowed
// fragment returns 0.5 rather than 0, because of the c_MinVal floor. A fragment past the map's far
// depth returns 0.5 too.
constexpr char SShadowMappingFunc[] = R"(float ShadowCalculation(sampler2D p_ShadowMapTexture, mat4 p_ShadowMapMatrix,
  mat4 p_ModelMatrix, vec4 p_LightDir){
  const float c_MinVal = 0.5;
  vec4 l_Position = p_ShadowMapMatrix * (p_ModelMatrix * vars.v_VertPos);
  vec3 l_Projected = l_Position.xyz / l_Position.w;
  if (l_Projected.z > 1.0)
    return 0.5;
  float l_Closest = tex2D(p_ShadowMapTexture, l_Projected.xy).r;
  float l_Bias = max(0.05 * (1.0 - dot(vars.v_TBN[2], p_LightDir.xyz)), 0.005);
  float l_Lit = (l_Projected.z - l_Bias > l_Closest) ? 0.0 : 1.0;
  return max(l_Lit, c_MinVal);
}

)";

// The Chebyshev upper bound of the fraction of light from the two depth moments.
constexpr char SVarianceShadowMappingFunc[] = R"(float ShadowCalculation(sampler2D p_ShadowMapTexture,
  mat4 p_ShadowMapMatrix, mat4 p_ModelMatrix){
  vec4 l_Position = p_ShadowMapMatrix * vec4(vars.v_TransfVertPos, 1.0);
  vec3 l_Projected = l_Position.xyz / l_Position.w;
  vec2 l_Moments = tex2D(p_ShadowMapTexture, l_Projected.xy).rg;
  if (l_Projected.z <= l_Moments.x)
    return 1.0;
  float l_Variance = max(l_Moments.y - l_Moments.x * l_Moments.x, 0.00002);
  float l_D = l_Projected.z - l_Moments.x;
  return l_Variance / (l_Variance + l_D * l_D);
}

)";

// Keeps x and y and rebuilds z from unit length. For example, xy = (0.6, 0.0) gives z = 0.8.
constexpr char SConvertNormalFunc[] = R"(vec3 ConvertDirectXNormalToOpenGL(vec3 p_Normal){
  return vec3(p_Normal.x, p_Normal.y, sqrt(1.0 - dot(p_Normal.xy, p_Normal.xy)));
}

)";

// The layer count goes from p_ParallaxLevels at a grazing view to 4 when looking straight down the
// normal. With 32 levels and a view along z, mix(32, 4, 1) gives 4 layers. The loop steps the UV
// until the layer depth passes the sampled depth. The result is then interpolated between the last
// two UVs by how far each overshoots.
constexpr char SPOMFunc[] = R"(vec2 ParallaxOcclusionMapping(in float p_NormalIntensity, in int p_ParallaxLevels,
  sampler2D p_DepthMap, vec2 p_Uv, vec3 p_FragViewDir, float p_Pivot){
  float l_Layers = mix(float(p_ParallaxLevels), 4.0, max(dot(vec3(0.0, 0.0, 1.0), p_FragViewDir), 0.0));
  float l_LayerDepth = 1.0 / l_Layers;
  vec2 l_Step = p_FragViewDir.xy / p_FragViewDir.z / l_Layers * p_NormalIntensity;
  vec2 l_Uv = p_Uv + p_Pivot * l_Step;
  float l_Depth = tex2D(p_DepthMap, l_Uv).r;
  float l_CurrentLayerDepth = 0.0;
  for (int l_Layer = 0; l_Layer < int(l_Layers); l_Layer++) {
    if (l_CurrentLayerDepth > l_Depth)
      break;
    l_Uv -= l_Step;
    l_Depth = tex2D(p_DepthMap, l_Uv).r;
    l_CurrentLayerDepth += l_LayerDepth;
  }
  vec2 l_PrevUv = l_Uv + l_Step;
  float l_End = l_Depth - l_CurrentLayerDepth;
  float l_Start = tex2D(p_DepthMap, l_PrevUv).r - l_CurrentLayerDepth + l_LayerDepth;
  float l_Weight = l_End / (l_End - l_Start);
  return mix(l_Uv, l_PrevUv, l_Weight);
}

)";

// The metallic-roughness BRDF of glTF 2.0: Schlick Fresnel, height-correlated Smith
// visibility, the Trowbridge-Reitz distribution and the Charlie sheen.
constexpr char SPBRFuncs[] = R"(const float PBR_PI = 3.141592653589793;
const float PBR_Epsilon = 0.002;
const float PBR_EmissiveFac = 0.3;
const vec3 Fdielectric = vec3(0.04);

vec2 getIBLSamplePointGGXLUT(float NdotV, float roughness){
  return clamp(vec2(NdotV, roughness), 0.0, 1.0);
}

vec3 getIBLRadianceLambertian(vec3 irradiance, float NdotV, float roughness, vec3 diffuseColor, vec3 F0,
  float specularWeight){
  vec3 Fr = max(vec3(1.0 - roughness), F0) - F0;
  vec3 k_S = F0 + Fr * pow(clamp(1.0 - NdotV, 0.0, 1.0), 5.0);
  vec3 FssEss = specularWeight * k_S;
  float Ems = 1.0;
  vec3 F_avg = specularWeight * (F0 + (1.0 - F0) / 21.0);
  vec3 FmsEms = Ems * FssEss * F_avg / (1.0 - F_avg * Ems);
  vec3 k_D = diffuseColor * (1.0 - FssEss + FmsEms);
  return (FmsEms + k_D) * irradiance;
}

vec3 getIBLRadianceGGX(vec3 specularLight, float NdotV, float roughness, vec3 F0, float specularWeight){
  vec3 Fr = max(vec3(1.0 - roughness), F0) - F0;
  vec3 k_S = F0 + Fr * pow(clamp(1.0 - NdotV, 0.0, 1.0), 5.0);
  return specularWeight * specularLight * k_S;
}

float applyIorToRoughness(float roughness, float ior){
  return roughness * clamp(ior * 2.0 - 2.0, 0.0, 1.0);
}

vec3 F_Schlick(vec3 f0, vec3 f90, float VdotH){
  return f0 + (f90 - f0) * pow(clamp(1.0 - VdotH, 0.0, 1.0), 5.0);
}

float F_Schlick(float f0, float f90, float VdotH){
  float x = clamp(1.0 - VdotH, 0.0, 1.0);
  float x2 = x * x;
  float x5 = x * x2 * x2;
  return f0 + (f90 - f0) * x5;
}

float F_Schlick(float f0, float VdotH){
  return F_Schlick(f0, 1.0, VdotH);
}

vec3 F_Schlick(vec3 f0, float f90, float VdotH){
  return F_Schlick(f0, vec3(f90), VdotH);
}

vec3 F_Schlick(vec3 f0, float VdotH){
  return F_Schlick(f0, vec3(1.0), VdotH);
}

vec3 Schlick_to_F0(vec3 f, vec3 f90, float VdotH){
  float x = clamp(1.0 - VdotH, 0.0, 1.0);
  float x2 = x * x;
  float x5 = clamp(x * x2 * x2, 0.0, 0.9999);
  return (f - f90 * x5) / (1.0 - x5);
}

float Schlick_to_F0(float f, float f90, float VdotH){
  float x = clamp(1.0 - VdotH, 0.0, 1.0);
  float x2 = x * x;
  float x5 = clamp(x * x2 * x2, 0.0, 0.9999);
  return (f - f90 * x5) / (1.0 - x5);
}

vec3 Schlick_to_F0(vec3 f, float VdotH){
  return Schlick_to_F0(f, vec3(1.0), VdotH);
}

float Schlick_to_F0(float f, float VdotH){
  return Schlick_to_F0(f, 1.0, VdotH);
}

float V_GGX(float NdotL, float NdotV, float alphaRoughness){
  float alphaRoughnessSq = alphaRoughness * alphaRoughness;
  float GGXV = NdotL * sqrt(NdotV * NdotV * (1.0 - alphaRoughnessSq) + alphaRoughnessSq);
  float GGXL = NdotV * sqrt(NdotL * NdotL * (1.0 - alphaRoughnessSq) + alphaRoughnessSq);
  float GGX = GGXV + GGXL;
  if (GGX > 0.0)
    return 0.5 / GGX;
  return 0.0;
}

float D_GGX(float NdotH, float alphaRoughness){
  float alphaRoughnessSq = alphaRoughness * alphaRoughness;
  float f = (NdotH * NdotH) * (alphaRoughnessSq - 1.0) + 1.0;
  return alphaRoughnessSq / (PBR_PI * f * f);
}

float lambdaSheenNumericHelper(float x, float alphaG){
  float oneMinusAlphaSq = (1.0 - alphaG) * (1.0 - alphaG);
  float a = mix(21.5473, 25.3245, oneMinusAlphaSq);
  float b = mix(3.82987, 3.32435, oneMinusAlphaSq);
  float c = mix(0.19823, 0.16801, oneMinusAlphaSq);
  float d = mix(-1.97760, -1.27393, oneMinusAlphaSq);
  float e = mix(-4.32054, -4.85967, oneMinusAlphaSq);
  return a / (1.0 + b * pow(x, c)) + d * x + e;
}

float lambdaSheen(float cosTheta, float alphaG){
  if (abs(cosTheta) < 0.5)
    return exp(lambdaSheenNumericHelper(cosTheta, alphaG));
  return exp(2.0 * lambdaSheenNumericHelper(0.5, alphaG) - lambdaSheenNumericHelper(1.0 - cosTheta, alphaG));
}

float V_Sheen(float NdotL, float NdotV, float sheenRoughness){
  sheenRoughness = max(sheenRoughness, 0.000001);
  float alphaG = sheenRoughness * sheenRoughness;
  return clamp(1.0 / ((1.0 + lambdaSheen(NdotV, alphaG) + lambdaSheen(NdotL, alphaG)) * (4.0 * NdotV * NdotL)),
    0.0, 1.0);
}

float D_Charlie(float sheenRoughness, float NdotH){
  sheenRoughness = max(sheenRoughness, 0.000001);
  float alphaG = sheenRoughness * sheenRoughness;
  float invR = 1.0 / alphaG;
  float cos2h = NdotH * NdotH;
  float sin2h = 1.0 - cos2h;
  return (2.0 + invR) * pow(sin2h, invR * 0.5) / (2.0 * PBR_PI);
}

vec3 BRDF_lambertian(vec3 f0, vec3 f90, vec3 diffuseColor, float specularWeight, float VdotH){
  return (1.0 - specularWeight * F_Schlick(f0, f90, VdotH)) * (diffuseColor / PBR_PI);
}

vec3 BRDF_specularGGX(vec3 f0, vec3 f90, float alphaRoughness, float specularWeight, float VdotH, float NdotL,
  float NdotV, float NdotH){
  vec3 F = F_Schlick(f0, f90, VdotH);
  float Vis = V_GGX(NdotL, NdotV, alphaRoughness);
  float D = D_GGX(NdotH, alphaRoughness);
  return specularWeight * F * Vis * D;
}

vec3 BRDF_specularSheen(vec3 sheenColor, float sheenRoughness, float NdotL, float NdotV, float NdotH){
  float sheenDistribution = D_Charlie(sheenRoughness, NdotH);
  float sheenVisibility = V_Sheen(NdotL, NdotV, sheenRoughness);
  return sheenColor * sheenDistribution * sheenVisibility;
}

)";

constexpr char SACESNarkowicz[] = R"(vec3 toneMapACES_Narkowicz(vec3 color){
  const float A = 2.51;
  const float B = 0.03;
  const float C = 2.43;
  const float D = 0.59;
  const float E = 0.14;
  return clamp((color * (A * color + B)) / (color * (C * color + D) + E), 0.0, 1.0);
}

)";

// GLSL fills mat3 column by column, so each row of three numbers written here is one column. The
// colour goes through the input matrix, the curve fit, the output matrix, and is finally clamped.
constexpr char SACESHill[] = R"(const mat3 ACESInputMat = mat3(
  0.59719, 0.07600, 0.02840,
  0.35458, 0.90834, 0.13383,
  0.04823, 0.01566, 0.83777);

const mat3 ACESOutputMat = mat3(
  1.60475, -0.10208, -0.00327,
  -0.53108, 1.10813, -0.07276,
  -0.07367, -0.00605, 1.07602);

vec3 RRTAndODTFit(vec3 color){
  vec3 a = color * (color + 0.0245786) - 0.000090537;
  vec3 b = color * (0.983729 * color + 0.4329510) + 0.238081;
  return a / b;
}

vec3 toneMapACES_Hill(vec3 color){
  color = ACESInputMat * color;
  color = RRTAndODTFit(color);
  color = ACESOutputMat * color;
  return clamp(color, 0.0, 1.0);
}

)";

// The curve alone does not reach 1. Its tone-map body divides by the curve's value at a white
// point of 11.2, so that an input of 11.2 maps to exactly 1.
constexpr char SUncharted2[] = R"(vec3 toneMapUncharted2Tonemap(vec3 x){
  const float A = 0.15;
  const float B = 0.50;
  const float C = 0.10;
  const float D = 0.20;
  const float E = 0.02;
  const float F = 0.30;
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

)";

// The distance is taken from the eye to the vertex, as the view direction is, so that both
// share one square root.
constexpr char SFogFunc[] = R"(#define GLI_FOG_ENABLED        1
#define GLI_FOG_MODE_LINEAR    2
#define GLI_FOG_MODE_EXP       4
#define GLI_FOG_MODE_EXP2      8

float computeFog(in int p_FogMode, in float p_FogStart, in float p_FogEnd, in float p_FogDensity, vec3 p_VertPos,
  vec3 p_EyePos){
  if ((p_FogMode & GLI_FOG_ENABLED) == 0)
    return 1.0;
  float l_Dist = length(p_EyePos - p_VertPos);
  float l_Fog;
  if ((p_FogMode & GLI_FOG_MODE_LINEAR) != 0)
    l_Fog = (p_FogEnd - l_Dist) / (p_FogEnd - p_FogStart);
  else if ((p_FogMode & GLI_FOG_MODE_EXP) != 0)
    l_Fog = exp(-(l_Dist * p_FogDensity));
  else {
    float l_Exp = l_Dist * p_FogDensity;
    l_Fog = exp(-(l_Exp * l_Exp));
  }
  return clamp(l_Fog, 0.0, 1.0);
}

)";

// The body of toneMap for each operator, after "vec3 toneMap(vec3 color, in float exposure){".
struct TToneMapBody {
  // Matched against the builder's defines with Has. Only the first matching entry of the table is
  // written.
  const char* Define;
  // Written just before toneMap, because the body calls the functions in it. SACESHill is shared
  // by two entries.
  const char* Support;  // functions it needs, or null
  // Text inside toneMap's braces. It may use INV_GAMMA, which comes from the gamma text.
  const char* Body;
  // The four operators marked true leave the colour linear, so linearTosRGB is appended to them
  // under PBR. Most of the others end with their own pow(INV_GAMMA), and TONEMAP_FILMIC has
  // neither.
  bool LinearToSRGBWithPBR;  // PBR colours are linear: these operators convert them afterwards
};

constexpr TToneMapBody ToneMapBodies[] = {
    {"TONEMAP_EXPOSURE", nullptr, "  color *= exposure;\n", true},
    {"TONEMAP_ACES_NARKOWICZ", SACESNarkowicz, "  color = toneMapACES_Narkowicz(color * exposure);\n", true},
    {"TONEMAP_ACES_HILL", SACESHill, "  color = toneMapACES_Hill(color * exposure);\n", true},
    {"TONEMAP_ACES_HILL_EXPOSURE_BOOST", SACESHill, "  color = toneMapACES_Hill(color * exposure / 0.6);\n", true},
    {"TONEMAP_REINHARD", nullptr,
     "  float l_Exposure = exposure * 1.5;\n"
     "  color = color * l_Exposure / (1.0 + color / l_Exposure);\n"
     "  color = pow(color, vec3(INV_GAMMA));\n",
     false},
    // Black has no luminance to scale by: it stays black instead of becoming 0 / 0.
    {"TONEMAP_LUMABASED_REINHARD", nullptr,
     "  color *= exposure;\n"
     "  float l_Luma = dot(color, vec3(0.2126, 0.7152, 0.0722));\n"
     "  float l_ToneMappedLuma = l_Luma / (1.0 + l_Luma);\n"
     "  color = (l_Luma > 0.0) ? color * l_ToneMappedLuma / l_Luma : vec3(0.0);\n"
     "  color = pow(color, vec3(INV_GAMMA));\n",
     false},
    {"TONEMAP_WP_LUMABASED_REINHARD", nullptr,
     "  const float c_White = 2.0;\n"
     "  color *= exposure;\n"
     "  float l_Luma = dot(color, vec3(0.2126, 0.7152, 0.0722));\n"
     "  float l_ToneMappedLuma = l_Luma * (1.0 + l_Luma / (c_White * c_White)) / (1.0 + l_Luma);\n"
     "  color = (l_Luma > 0.0) ? color * l_ToneMappedLuma / l_Luma : vec3(0.0);\n"
     "  color = pow(color, vec3(INV_GAMMA));\n",
     false},
    {"TONEMAP_ROMBINDAHOUSE", nullptr,
     "  color = exp(-1.0 / (2.72 * color * exposure + 0.15));\n"
     "  color = pow(color, vec3(INV_GAMMA));\n",
     false},
    {"TONEMAP_FILMIC", nullptr,
     "  color = max(vec3(0.0), color * exposure - vec3(0.004));\n"
     "  color = (color * (6.2 * color + 0.5)) / (color * (6.2 * color + 1.7) + 0.06);\n",
     false},
    {"TONEMAP_UNCHARTED2", SUncharted2,
     "  const float c_W = 11.2;\n"
     "  color = toneMapUncharted2Tonemap(color * 2.0 * exposure) / toneMapUncharted2Tonemap(vec3(c_W));\n"
     "  color = pow(color, vec3(INV_GAMMA));\n",
     false},
};
// Only the counts are checked. The entries must be kept in the same order as ToneMappingDefines so
// that this table and ToneMappingDefine settle on the same operator when several defines are set.
static_assert(std::size(ToneMapBodies) == std::size(ToneMappingDefines));

}  // namespace

// Written into every stage, whatever the defines.
void TVantrelGLSLTransformFuncsNode::WriteText(std::string& AText) const { Put(AText, STransformFuncs); }

void TVantrelGLSLPackingFuncsNode::WriteText(std::string& AText) const {
  // Both defines are needed; PACKED_NORMAL alone writes nothing here.
  if (Has("LIGHTING") && Has("PACKED_NORMAL")) Put(AText, SPackingFuncs);
}

// Each lighting function text refers to the struct Light, which has to be declared earlier in the
// text for the stage to compile.
void TVantrelGLSLGetDirLightDirectionFuncNode::WriteText(std::string& AText) const {
  if (Has("LIGHTING")) Put(AText, SDirLightFunc);
}

// The point-light form also fills a half vector that the directional form does not fill.
void TVantrelGLSLGetPointLightDirectionFuncNode::WriteText(std::string& AText) const {
  if (Has("LIGHTING")) Put(AText, SPointLightFunc);
}

// Spot lights keep the stored direction, with its w carrying the cone.
void TVantrelGLSLGetSpotLightDirectionFuncNode::WriteText(std::string& AText) const {
  if (Has("LIGHTING")) Put(AText, SSpotLightFunc);
}

// Written beside the per-kind forms under the same LIGHTING check. The statements can then call
// either this one or a kind-specific form.
void TVantrelGLSLGetLightDirectionFuncNode::WriteText(std::string& AText) const {
  if (Has("LIGHTING")) Put(AText, SLightDirFunc);
}

// The spot falloff is written for any lit stage, including one with no spot lights.
void TVantrelGLSLGetSpotFalloffFuncNode::WriteText(std::string& AText) const {
  if (Has("LIGHTING")) Put(AText, SSpotFalloffFunc);
}

// The attenuation divisor has no guard. All three attenuation factors at zero give a division by
// zero in the shader.
void TVantrelGLSLGetLightAttenuationFuncNode::WriteText(std::string& AText) const {
  if (Has("LIGHTING")) Put(AText, SAttenuationFunc);
}

// Without LIGHTING this node writes nothing at all.
void TVantrelGLSLGetShadingFuncsNode::WriteText(std::string& AText) const {
  if (!Has("LIGHTING")) return;
  // The diffuse term is written for every lit stage, with either specular model or with none.
  Put(AText, SDiffuseFunc);
  // PHONG is checked first, so it wins when both models are set. Neither define leaves no specular
  // function.
  if (Has("PHONG"))
    Put(AText, SPhongFunc);
  else if (Has("BLINNPHONG"))
    Put(AText, SBlinnPhongFunc);
}

// Also needed for tone mapping, whose bodies use INV_GAMMA and linearTosRGB.
void TVantrelGLSLGetTextureFuncsNode::WriteText(std::string& AText) const {
  Put(AText, SGammaFuncs);
  // The sampling wrappers are written whatever the features: shadow, bump and parallax
  // functions call them too, also where no texturing define is set.
  WriteTextureFuncs(AText, Has("DEPRECATED"));
  // These helpers call tex2D, which the wrappers above have just declared.
  if (Has("PACKED_NORMAL")) Put(AText, SPackedNormalTextureFuncs);
}

void TVantrelGLSLGetTextureAtlasFuncNode::WriteText(std::string& AText) const {
  // The atlas uniforms are declared at global scope here, not in the ShaderData block, so they are
  // set by name on their own.
  if (Has("USE_TEXTURE_ATLAS")) Put(AText, STextureAtlasFunc);
}

void TVantrelGLSLBasicShadowFuncsNode::WriteText(std::string& AText) const {
  // The two ShadowCalculation forms share one name, so only one of them is written. A shadow stage
  // with neither mapping define gets no ShadowCalculation at all.
  if (!Has("SHADOW")) return;
  // The shadow-mapping form takes an extra light direction for its slope bias. The variance form
  // does without it.
  if (Has("SHADOWMAPPING"))
    Put(AText, SShadowMappingFunc);
  else if (Has("VARIANCESHADOWMAPPING"))
    Put(AText, SVarianceShadowMappingFunc);
}

// Without BUMP, neither CalcBumpedNormal nor BumpSum exists, so statements that call them need
// that define.
void TVantrelGLSLBumpFuncsNode::WriteText(std::string& AText) const {
  if (!Has("BUMP")) return;
  // Under POM the parallax step changes the coordinates instead, so the intensity scaling and the
  // DirectX converter are left out.
  const bool LPOM = Has("POM");
  if (!LPOM) Put(AText, SConvertNormalFunc);
  // A normal map's texel is a tangent-space normal: its z runs along the surface normal
  // (the TBN matrix's third column). A texture without data (a missing map) leaves the
  // surface normal as it is.
  Put(AText,
      "vec3 CalcBumpedNormal(in mat3 p_TBN, in float p_NormalIntensity, sampler2D p_NormalMap, vec2 p_TexCoord){\n"
      "  vec3 l_Normal = tex2D(p_NormalMap, p_TexCoord).rgb;\n"
      "  if (length(l_Normal) < 0.001)\n"
      "    return normalize(p_TBN[2]);\n"
      "  l_Normal = normalize(l_Normal * 2.0 - 1.0);\n");
  // Scaling z by the intensity and renormalising changes the tilt. With an intensity of 0.5, (0.6,
  // 0, 0.8) becomes (0.6, 0, 0.4), which normalises to about (0.83, 0, 0.55) and so tilts more.
  if (!LPOM)
    Put(AText,
        "  l_Normal.b *= p_NormalIntensity;\n"
        "  l_Normal = normalize(l_Normal);\n");
  // BumpSum ignores p_Normal and only samples the base texture at the coordinate.
  Put(AText,
      "  return normalize(p_TBN * l_Normal);\n"
      "}\n"
      "\n"
      "vec4 BumpSum(sampler2D p_BaseTex, vec2 p_TexCoord, vec3 p_Normal){\n"
      "  return tex2D(p_BaseTex, p_TexCoord.xy);\n"
      "}\n"
      "\n");
}

// Reads its depth map through tex2D, which the texture functions supply.
void TVantrelGLSLPOMFuncsNode::WriteText(std::string& AText) const {
  if (Has("POM")) Put(AText, SPOMFunc);
}

// Overloads of F_Schlick and Schlick_to_F0 differ by argument types, and GLSL resolves them at
// each call.
void TVantrelGLSLPBRFuncsNode::WriteText(std::string& AText) const {
  if (Has("PBR")) Put(AText, SPBRFuncs);
}

// Writes exactly one toneMap, or none when no tone-mapping define is set. Statements that call
// toneMap therefore need one of those defines.
void TVantrelGLSLToneMappingFuncsNode::WriteText(std::string& AText) const {
  for (const TToneMapBody& LBody : ToneMapBodies) {
    // The first entry in table order whose define is set is the one taken.
    if (!Has(LBody.Define)) continue;
    if (LBody.Support) Put(AText, LBody.Support);
    // Every operator shares this signature, so exposure reaches each body under one name.
    Put(AText, "vec3 toneMap(vec3 color, in float exposure){\n");
    Put(AText, LBody.Body);
    // The conversion goes after the body and before the return.
    if (LBody.LinearToSRGBWithPBR && Has("PBR")) Put(AText, "  color = linearTosRGB(color);\n");
    Put(AText, "  return color;\n}\n\n");
    // Returning here stops a second set define from writing a second toneMap with the same
    // signature, which GLSL rejects as a redefinition.
    return;
  }
}

// Written into every stage. The mode is a bit set: with the enabled bit clear the factor is 1. For
// a linear fog with start 10, end 50 and a distance of 30, the factor is 20 / 40 = 0.5. For EXP
// with density 0.1 at a distance of 10, it is e^-1, about 0.37. With neither mode bit set, the
// squared exponential is used, and a distance of 20 gives e^-4, about 0.018.
void TVantrelGLSLFogFuncNode::WriteText(std::string& AText) const { Put(AText, SFogFunc); }

}  // namespace vantrel
