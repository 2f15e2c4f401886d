/*
 * Assembles GLSL 430 source text for the sky box from shared string pieces. Each public builder
 * joins a version line, the SkyBoxShaderData uniform block and code for one stage, and the
 * fragment builders share FragmentHead, FoggedAlbedo and SCommonOutputs. GLSL needs each
 * declaration before its use, so the pieces are joined in dependency order: the noise, scattering
 * and star functions come before the procedural sky that calls them. The cube map, procedural and
 * blank fragment stages differ only in their albedo expression and emissive term, and all of them
 * write the same five outputs with the same fog.
 */
#include "lib/scene/sky_box_shaders.h"

namespace vantrel::sky_box_shaders {

namespace {

// Must open every stage, since the version directive has to come before all other source; each
// builder starts with it.
constexpr char SVersion[] = "#version 430\n\n\n";

// Bit flags that computeFog tests against _FogMode. The enabled bit must be set together with a
// mode bit, e.g. 1|2 = 3 for linear fog.
constexpr char SFogConstants[] = R"(#define GLI_FOG_ENABLED        1
#define GLI_FOG_MODE_LINEAR    2
#define GLI_FOG_MODE_EXP       4
#define GLI_FOG_MODE_EXP2      8
)";

// Older-style sampling names that forward to texture and textureProj; the cube map fragment stage
// samples through texCube.
constexpr char SSamplingWrappers[] = R"(vec4 tex2D(sampler2D s, vec2 c) { return texture(s, c); }
vec4 tex2DProj(sampler2D s, vec4 c) { return textureProj(s, c); }
vec4 tex3D(sampler3D s, vec3 c) { return texture(s, c); }
vec4 texCube(samplerCube s, vec3 c) { return texture(s, c); }
)";

// The members in the order of the record: std140 puts _MieKCoefficient, _StarColor and
// _FogColor on the next 16-byte boundary, where the record's reserved bytes end.
constexpr char SBlock[] = R"(layout (binding=0, std140) uniform SkyBoxShaderData{
  mat4 _ModelViewProjMatrix;
  mat4 _ModelMatrix;
  mat4 _ViewMatrix;
  mat4 _ProjMatrix;
  vec4 _TimeInfo;
  vec4 _EyePos;
  vec4 _Diffuse;
  vec4 _Emissive;
  vec4 _Resolution;
  vec2 _CrescentOfs;
  float _CrescentMoon;
  float _MoonSurface;
  float _DepolarizationFactor;
  float _Luminance;
  float _MieCoefficient;
  float _MieDirectionalG;
  float _MieV;
  float _MieZenithLength;
  vec4 _MieKCoefficient;
  vec3 _Primaries;
  float _NumMolecules;
  float _Rayleigh;
  float _RayleighZenithLength;
  float _RefractiveIndex;
  float _SunAngularDiameterDegrees;
  float _SunIntensityFactor;
  float _SunIntensityFalloffSteepness;
  float _TonemapWeighting;
  float _Turbidity;
  float _Inclination;
  float _Azimuth;
  float _StarDensity;
  float _StarProbe;
  float _StarSize;
  float _StarSpark;
  float _StarBrightness;
  vec4 _StarColor;
  vec4 _CloudColor;
  int _CloudIterations;
  float _CloudFrequency;
  float _CloudAmplitude;
  int _FogMode;
  float _FogDensity;
  float _FogStart;
  float _FogEnd;
  vec4 _FogColor;
  vec4 _Settings;
};

struct TCloudParams {
  vec3 EyeVertPos;
  vec3 Fade;
  vec4 CloudColor;
  int CloudIterations;
  float CloudFrequency;
  float CloudAmplitude;
};

struct TStarsParams {
  vec3 EyeVertPos;
  vec2 TexCoord;
  float TimeInfo;
  float StarDensity;
  float StarProbe;
  float StarSize;
  float StarSpark;
  float StarBrightness;
  vec4 StarColor;
};
)";

// These names must match the inputs in SFragmentInputsOutputs for the vertex and fragment stages
// to link.
constexpr char SVertexOutputs[] = R"(out vec3 v_TexCoord0;
out vec4 v_Position;
out vec4 v_EyeVertPos;
out vec3 v_Normal;
)";

// Uses the object-space position as the cube map lookup direction, so the sky texture follows the
// vertex direction rather than any UV.
constexpr char SCubeMapVertexMain[] = R"(void main() {
  vec4 p = vec4(a_Position, 1.0);
  v_TexCoord0 = a_Position;
  v_Position = _ModelViewProjMatrix * p;
  v_EyeVertPos = _ModelMatrix * p;
  v_Normal = (_ModelMatrix * vec4(a_Normal, 1.0)).xyz;
  gl_Position = v_Position;
}
)";

// Pads the 2D texture coordinate to a vec3 with z = 1 so both vertex mains fill the same
// v_TexCoord0 output; unlike the cube map stage, this one normalizes the normal.
constexpr char SProceduralVertexMain[] = R"(void main() {
  vec4 p = vec4(a_Position, 1.0);
  v_Normal = normalize((_ModelMatrix * vec4(a_Normal, 1.0)).xyz);
  v_TexCoord0 = vec3(a_TexCoord0, 1.0);
  v_Position = _ModelViewProjMatrix * p;
  v_EyeVertPos = _ModelMatrix * p;
  gl_Position = v_Position;
}
)";

// Returns visibility, where 1 means no fog. With linear fog, start 10, end 50 and distance 30 give
// (50-30)/(50-10) = 0.5. The linear bit wins over the exp bit when both are set, and the squared
// exponential form is used only when neither is set. Disabled fog returns 1, which leaves the
// albedo untouched.
constexpr char SFogFunction[] = R"(float computeFog(int mode, float start, float end, float density, vec3 vertPos, vec3 eyePos) {
  if ((mode & GLI_FOG_ENABLED) != 1)
    return 1.0;
  float d = distance(vertPos, eyePos);
  float f;
  if ((mode & GLI_FOG_MODE_LINEAR) != 0)
    f = (end - d) / (end - start);
  else if ((mode & GLI_FOG_MODE_EXP) != 0)
    f = exp(-d * density);
  else
    f = exp(-(d * density) * (d * density));
  return clamp(f, 0.0, 1.0);
}
)";

// Five render targets at fixed locations. Every fragment stage writes all of them through
// FoggedAlbedo, SCommonOutputs and an emissive line.
constexpr char SFragmentInputsOutputs[] = R"(in vec3 v_TexCoord0;
in vec4 v_Position;
in vec4 v_EyeVertPos;
in vec3 v_Normal;
layout(location = 0) out vec4 o_Albedo;
layout(location = 1) out float o_Alpha;
layout(location = 2) out vec4 o_Position;
layout(location = 3) out vec3 o_Normals;
layout(location = 4) out vec3 o_Emissive;
)";

// Up to the fog function: what every fragment stage begins with.
std::string FragmentHead(const char* AExtraUniforms) {
  // The fog constants come before the fog function that reads them. The extra uniforms sit after
  // the block and before main, so a cube map sampler is declared before it is used.
  std::string S = SVersion;
  S += SFogConstants;
  S += SSamplingWrappers;
  S += SBlock;
  S += AExtraUniforms;
  S += SFogFunction;
  return S;
}

// The albedo mixed towards the fog colour by what the fog hides of it.
std::string FoggedAlbedo(const char* AAlbedo) {
  // AAlbedo is a GLSL vec4 expression pasted into the source. The mix weight is 1 minus the fog
  // visibility, so a visibility of 0.5 blends the albedo halfway to _FogColor.
  return std::string("  o_Albedo = mix(") + AAlbedo +
         ", _FogColor, 1.0 - computeFog(_FogMode, _FogStart, _FogEnd, _FogDensity, v_EyeVertPos.xyz, _EyePos.xyz));\n";
}

// Alpha is always written as zero. The position target packs world-space xyz with the clip-space z
// in w.
constexpr char SCommonOutputs[] = R"(  o_Alpha = 0.0;
  o_Position = vec4(v_EyeVertPos.xyz, v_Position.z);
  o_Normals = v_Normal;
)";

// UP points along negative y, so the scattering code measures zenith angles and sun height against
// -y.
constexpr char SProceduralConstants[] = R"(const float SB_PI = 3.141592653589793238462643383279502884197169;
const vec3 UP = vec3(0.0, -1.0, 0.0);
)";

// Hash helpers. hash returns a value in about [-0.5, 0.5) from a 3D point, and it must come before
// SCloudNoise and SStars, which call it.
constexpr char SNoiseBase[] = R"(float rand(vec2 co) {
  return fract(sin(dot(co, vec2(12.9898, 78.233))) * 43758.5453);
}

const mat2 myt = mat2(.12121212, .13131313, -.13131313, .12121212);
const vec2 mys = vec2(1e4, 1e6);

vec2 rhash(vec2 uv) {
  uv *= myt;
  uv *= mys;
  return fract(fract(uv / mys) * uv);
}

float hash(vec3 p) {
  return fract(sin(p.x * 15.32758341 + p.y * 39.786792357 + p.z * 59.4583127 + 7.5312) * 43758.236237153) - 0.5;
}
)";

// voronoi3 scans the 27 cells around x and keeps the nearest and second-nearest scaled squared
// distances without branching. cond is 1 only when d is strictly below res.x, and then the old
// nearest shifts into res.y. Otherwise cond2 replaces res.y when d is smaller than it. id tracks
// the position hash of the nearest cell. The x result raises the inverse distance to size*probe,
// so points nearer a cell's feature point come out brighter.
constexpr char SStarNoise[] = R"(vec3 hash3(vec3 p) {
  return fract(sin(vec3(dot(p, vec3(1.0, 57.0, 113.0)), dot(p, vec3(57.0, 113.0, 1.0)), dot(p, vec3(113.0, 1.0, 57.0)))) *
               43758.5453);
}

vec3 voronoi3(vec3 x, float density, float probe, float size) {
  vec3 p = floor(x);
  vec3 f = fract(x);
  float id = 0.0;
  vec2 res = vec2(100.0);
  for (int k = -1; k <= 1; k++) {
    for (int j = -1; j <= 1; j++) {
      for (int i = -1; i <= 1; i++) {
        vec3 b = vec3(float(i), float(j), float(k));
        vec3 r = b - f + hash3(p + b);
        float d = dot(r, r) * density;
        float cond = max(sign(res.x - d), 0.0);
        float nCond = 1.0 - cond;
        float cond2 = nCond * max(sign(res.y - d), 0.0);
        float nCond2 = 1.0 - cond2;
        id = (dot(p + b, vec3(1.0, 57.0, 113.0)) * cond) + (id * nCond);
        res = vec2(d, res.x) * cond + res * nCond;
        res.y = cond2 * d + nCond2 * res.y;
      }
    }
  }
  return vec3(pow(1.0 / sqrt(res.x), size * probe), sqrt(res.y), abs(id));
}
)";

// fade is the quintic curve with zero slope at 0 and 1, e.g. fade(0.5) = 0.5. grad3D picks two of
// the three offset components from four bits of the hash and flips their signs by the low two
// bits, and perlinNoise3D blends the eight corner gradients with the faded fractions. fbm doubles
// the frequency and halves the amplitude on each octave: three iterations at frequency 1 and
// amplitude 1 sample at 1, 2 and 4 with weights 1, 0.5 and 0.25. clouds returns black for zero
// iterations or near-zero alpha.
constexpr char SCloudNoise[] = R"(float fade(float t) {
  return t * t * t * (t * (6.0 * t - 15.0) + 10.0);
}

float grad3D(float hashValue, vec3 pos) {
  int h = int(1e4 * hashValue) & 15;
  float u = h < 8 ? pos.x : pos.y;
  float v = h < 4 ? pos.y : ((h == 12 || h == 14) ? pos.x : pos.z);
  return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

float perlinNoise3D(vec3 pos) {
  vec3 pi = floor(pos);
  vec3 pf = pos - pi;
  float u = fade(pf.x);
  float v = fade(pf.y);
  float w = fade(pf.z);
  float n000 = grad3D(hash(pi + vec3(0.0, 0.0, 0.0)), pf - vec3(0.0, 0.0, 0.0));
  float n100 = grad3D(hash(pi + vec3(1.0, 0.0, 0.0)), pf - vec3(1.0, 0.0, 0.0));
  float n010 = grad3D(hash(pi + vec3(0.0, 1.0, 0.0)), pf - vec3(0.0, 1.0, 0.0));
  float n110 = grad3D(hash(pi + vec3(1.0, 1.0, 0.0)), pf - vec3(1.0, 1.0, 0.0));
  float n001 = grad3D(hash(pi + vec3(0.0, 0.0, 1.0)), pf - vec3(0.0, 0.0, 1.0));
  float n101 = grad3D(hash(pi + vec3(1.0, 0.0, 1.0)), pf - vec3(1.0, 0.0, 1.0));
  float n011 = grad3D(hash(pi + vec3(0.0, 1.0, 1.0)), pf - vec3(0.0, 1.0, 1.0));
  float n111 = grad3D(hash(pi + vec3(1.0, 1.0, 1.0)), pf - vec3(1.0, 1.0, 1.0));
  return mix(mix(mix(n000, n100, u), mix(n010, n110, u), v), mix(mix(n001, n101, u), mix(n011, n111, u), v), w);
}

float fbm(vec3 p, int iterations, float frequency, float amplitude) {
  float sum = 0.0;
  for (int i = 0; i < iterations; i++) {
    sum += perlinNoise3D(p * frequency) * amplitude;
    frequency *= 2.0;
    amplitude *= 0.5;
  }
  return sum;
}

vec3 clouds(TCloudParams params) {
  if (params.CloudIterations <= 0 || params.CloudColor.a <= 0.0001)
    return vec3(0.0);
  return params.CloudColor.rgb * fbm(params.EyeVertPos, params.CloudIterations, params.CloudFrequency, params.CloudAmplitude) *
         params.Fade * params.CloudColor.a;
}
)";

// A to F are the curve constants of Uncharted2Tonemap. SunDistance sets the radius of the sun
// position, and SunCoeff sets the height scale of the sun fade. totalRayleigh and totalMie give
// per-channel coefficients from the wavelengths in _Primaries, and sunIntensity drops to zero once
// the zenith angle passes π/1.95.
constexpr char SScattering[] = R"(const float A = 0.15;
const float B = 0.50;
const float C = 0.10;
const float D = 0.20;
const float E = 0.02;
const float F = 0.30;
const float SunCoeff = 450000.0;
const float SunDistance = 400000.0;

vec3 totalRayleigh(vec3 lambda, float n, float pn, float N) {
  return (8.0 * pow(SB_PI, 3.0) * pow(pow(n, 2.0) - 1.0, 2.0) * (6.0 + 3.0 * pn)) /
         (3.0 * N * pow(lambda, vec3(4.0)) * (6.0 - 7.0 * pn));
}

vec3 totalMie(vec3 lambda, vec3 K, float T, float v) {
  float c = 0.2 * T * 10e-18;
  return 0.434 * c * SB_PI * pow((2.0 * SB_PI) / lambda, vec3(v - 2.0)) * K;
}

float rayleighPhase(float cosTheta) {
  return (3.0 / (16.0 * SB_PI)) * (1.0 + pow(cosTheta, 2.0));
}

float henyeyGreensteinPhase(float cosTheta, float g) {
  return (1.0 / (4.0 * SB_PI)) * ((1.0 - pow(g, 2.0)) / pow(1.0 - 2.0 * g * cosTheta + pow(g, 2.0), 1.5));
}

float sunIntensity(float zenithAngleCos, float intensity, float steepness) {
  return intensity * max(0.0, 1.0 - exp(-((SB_PI / 1.95 - acos(zenithAngleCos)) / steepness)));
}

vec3 Uncharted2Tonemap(vec3 W) {
  return ((W * (A * W + C * B) + D * E) / (W * (A * W + B) + D * F)) - E / F;
}
)";

// Stars are off when _StarDensity is below 1 or the size is near zero. The density 1000 -
// StarDensity scales the voronoi distances, and a StarSize of 2 gives a lookup scale of 1/(2*0.1)
// = 5. The time-driven sparkle, floored at 0.1, is passed as the size exponent of voronoi3.
constexpr char SStars[] = R"(vec3 stars(TStarsParams params) {
  if (params.StarDensity < 1.0 || params.StarSize < 0.0001)
    return vec3(0.0);
  float density = 1000.0 - params.StarDensity;
  float size = 1.0 / (params.StarSize * 0.1);
  float sparkle = max(sin((params.TimeInfo * params.StarSpark + hash(params.EyeVertPos)) * 4.0), 0.1);
  vec3 intensity = voronoi3(params.EyeVertPos * size, density, params.StarProbe, sparkle);
  return params.StarColor.rgb * intensity.x * params.StarBrightness;
}
)";

// Opens ProceduralSky and leaves it unclosed. SProceduralSkyDisc continues the same function body
// and uses its locals (viewDir, sunPosition, sunfade, Fex, cosTheta, sunE, Lin), so the two pieces
// must stay adjacent and in this order. The sun angles shift with the eye position relative to
// _Resolution: with _Inclination 0.5 and eye y 0, theta is 0. emissive starts at zero so it stays
// defined when stars are disabled.
constexpr char SProceduralSkyScattering[] = R"(vec3 ProceduralSky(out vec3 emissive) {
  emissive = vec3(0.0);
  vec3 viewDir = normalize(v_EyeVertPos.xyz - _EyePos.xyz);
  float theta = SB_PI * (_Inclination - _EyePos.y / _Resolution.y - 0.5);
  float phi = 2.0 * SB_PI * (_Azimuth - _EyePos.x / _Resolution.x - 0.5);
  vec3 sunPosition = vec3(SunDistance * cos(phi), -SunDistance * sin(phi) * sin(theta), -SunDistance * sin(phi) * cos(theta));
  float sunfade = 1.0 - clamp(1.0 - exp(sunPosition.y / SunCoeff), 0.0, 1.0);
  float rayleighCoefficient = _Rayleigh - (1.0 * (1.0 - sunfade));
  vec3 betaR = totalRayleigh(_Primaries, _RefractiveIndex, _DepolarizationFactor, _NumMolecules) * rayleighCoefficient;
  vec3 betaM = totalMie(_Primaries, _MieKCoefficient.xyz, _Turbidity, _MieV) * _MieCoefficient;
  float zenithAngle = acos(max(0.0, dot(UP, viewDir)));
  float denom = cos(zenithAngle) + 0.15 * pow(93.885 - ((zenithAngle * 180.0) / SB_PI), -1.253);
  float sR = _RayleighZenithLength / denom;
  float sM = _MieZenithLength / denom;
  vec3 Fex = exp(-(betaR * sR + betaM * sM));
  vec3 sunDirection = normalize(sunPosition);
  float cosTheta = dot(viewDir, sunDirection);
  vec3 betaRTheta = betaR * rayleighPhase(cosTheta * 0.5 + 0.5);
  vec3 betaMTheta = betaM * henyeyGreensteinPhase(cosTheta, _MieDirectionalG);
  float sunE = sunIntensity(dot(sunDirection, UP), _SunIntensityFactor, _SunIntensityFalloffSteepness);
  vec3 q = sunE * ((betaRTheta + betaMTheta) / (betaR + betaM));
  vec3 Lin = pow(q * (1.0 - Fex), vec3(1.5));
  Lin *= mix(vec3(1.0), pow(q * Fex, vec3(0.5)), clamp(pow(1.0 - dot(UP, sunDirection), 5.0), 0.0, 1.0));
)";

// A narrow smoothstep band turns cosTheta into the sun disc mask. A nonzero _CrescentMoon masks
// the disc with a second disc offset by _CrescentOfs: positive values remove the overlap, and
// negative values keep only the overlap. When _Settings.x or .y is above 0.1, stars (also returned
// as emissive) or clouds are added, with the clouds scaled by 1 - sunfade. whiteScale maps
// _TonemapWeighting to 1. A _Luminance of 1 gives an exposure of log2(2) = 1, and the gamma
// exponent runs from 1/1.2 at sunfade 0 to 1/2.4 at sunfade 1.
constexpr char SProceduralSkyDisc[] = R"(  float c0 = cos(_SunAngularDiameterDegrees);
  float sundisk = smoothstep(c0, c0 + 0.00002, cosTheta);
  if (abs(_CrescentMoon) > 0.0001) {
    if (_MoonSurface > 0.0) {
      float s = perlinNoise3D(v_EyeVertPos.xyz);
      sundisk *= 1.0 - clamp(smoothstep(s, s + 1.0, _MoonSurface), 0.0, 1.0);
    }
    float c1 = cos(_SunAngularDiameterDegrees * 0.98);
    vec3 shadowDir = normalize(sunPosition + vec3((SunDistance / 10.0) * _CrescentOfs, 0.0));
    float cosThetaMoon = dot(viewDir, shadowDir);
    float shadow = sundisk * _CrescentMoon * 0.005;
    float m = smoothstep(c1, c1 + 0.00002, cosThetaMoon);
    if (_CrescentMoon > 0.0)
      sundisk = mix(sundisk, 0.0, m) + shadow;
    else
      sundisk = mix(0.0, sundisk, m) + shadow;
  }
  vec3 L0 = vec3(0.1) * Fex + sunE * 19000.0 * Fex * sundisk;
  vec3 color = (Lin + L0) * 0.04 + vec3(0.0, 0.001, 0.0025) * 0.3;
  if (_Settings.x > 0.1) {
    TStarsParams starParams = TStarsParams(v_EyeVertPos.xyz, v_TexCoord0.xy, _TimeInfo.x, _StarDensity, _StarProbe,
                                           _StarSize, _StarSpark, _StarBrightness, _StarColor);
    emissive = stars(starParams);
    color += emissive;
  }
  if (_Settings.y > 0.1) {
    TCloudParams cloudParams = TCloudParams(v_EyeVertPos.xyz, vec3(1.0 - sunfade), _CloudColor, _CloudIterations,
                                            _CloudFrequency, _CloudAmplitude);
    color += clouds(cloudParams);
  }
  vec3 whiteScale = 1.0 / Uncharted2Tonemap(vec3(_TonemapWeighting));
  vec3 curr = Uncharted2Tonemap((log2(2.0 / pow(_Luminance, 4.0))) * color);
  return pow(curr * whiteScale, vec3(1.0 / (1.2 + (1.2 * sunfade))));
}
)";

}  // namespace

std::string CubeMapVertexShader() {
  // Declares no texture coordinate attribute, since its main uses the position as the lookup
  // direction.
  return std::string(SVersion) + "in vec3 a_Position;\nin vec3 a_Normal;\n" + SVertexOutputs + SBlock + SCubeMapVertexMain;
}

std::string ProceduralVertexShader() {
  // Adds a_TexCoord0, which the procedural main pads into v_TexCoord0.
  return std::string(SVersion) + "in vec3 a_Position;\nin vec2 a_TexCoord0;\nin vec3 a_Normal;\n" + SVertexOutputs + SBlock +
         SProceduralVertexMain;
}

std::string CubeMapFragmentShader() {
  // The cube sample tinted by _Diffuse becomes the fogged albedo and also the emissive output,
  // scaled by the rgb of _Emissive times its alpha.
  return FragmentHead("uniform samplerCube _CubeMap;\n") + SFragmentInputsOutputs +
         "void main() {\n"
         "  vec4 l = texCube(_CubeMap, v_TexCoord0) * _Diffuse;\n" +
         FoggedAlbedo("l") +
         SCommonOutputs +
         "  o_Emissive = l.rgb * (_Emissive.rgb * _Emissive.a);\n"
         "}\n";
}

std::string ProceduralFragmentShader() {
  // The pieces are ordered so each function is declared before its callers: constants and hashes,
  // then star and cloud noise, scattering, stars, and the two halves of ProceduralSky. e carries
  // the star light out as the emissive term.
  return FragmentHead("") + SProceduralConstants + SFragmentInputsOutputs + SNoiseBase + SStarNoise + SCloudNoise +
         SScattering + SStars + SProceduralSkyScattering + SProceduralSkyDisc +
         "void main() {\n"
         "  vec3 e = vec3(0.0);\n" +
         FoggedAlbedo("vec4(ProceduralSky(e), 1.0) * _Diffuse") +
         SCommonOutputs +
         "  o_Emissive = e * (_Emissive.rgb * _Emissive.a);\n"
         "}\n";
}

std::string BlankFragmentShader() {
  // Writes the fogged flat _Diffuse colour with no emissive light.
  return FragmentHead("") + SFragmentInputsOutputs +
         "void main() {\n" +
         FoggedAlbedo("_Diffuse") +
         SCommonOutputs +
         "  o_Emissive = vec3(0.0);\n"
         "}\n";
}

}  // namespace vantrel::sky_box_shaders
