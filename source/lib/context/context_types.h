// Value types the rendering context and its callers exchange (blending, smoothing, planes,
// the light and material records in the byte layout the shaders read), and the three
// error routines through which every part of the rendering context reports a failure:
// the message is logged with its prefix, handed to the process-wide error hook and raised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fmx/colors.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/set.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

enum class TContextShaderKindEx : uint8_t { VertexShader, PixelShader, GeometryShader, TessEvalShader, TessCtrlShader };

enum class TVantrelPrimitivesKind : int32_t {
  Points,
  Lines,
  Triangles,
  LineLoop,
  LineStrip,
  TriangleStrip,
  TriangleFan
};

enum TBlendFactor : uint8_t {
  bfZero,
  bfOne,
  bfSrcColor,
  bfOneMinusSrcColor,
  bfSrcAlpha,
  bfOneMinusSrcAlpha,
  bfDstAlpha,
  bfOneMinusDstAlpha,
  bfDstColor,
  bfOneMinusDstColor,
  bfSrcAlphaSaturate
};

enum TBlendEquationFunc : uint8_t { befAdd, befSubtract, befReverseSubtract, befMin, befMax };

enum TSmoothTarget : uint8_t { stPoints, stLines, stPolygons };
using TSmoothTargets = TSet<TSmoothTarget>;

enum class TStencilOpEx : uint8_t { Keep, Zero, Replace, Increase, Decrease, Invert, IncreaseWrap, DecreaseWrap };

enum TPolygonOffsetFill : uint8_t { pofOffsetFillOn, pofOffsetFillOff };

enum class TMemoryBarrierFlag : uint8_t {
  VertexAttribArrayBarrierBit,
  ElementArrayBarrierBit,
  UniformBarrierBit,
  TextureFetchBarrierBit,
  ShaderImageAccessBarrierBit,
  CommandBarrierBit,
  PixelBufferBarrierBit,
  TextureUpdateBarrierBit,
  BufferUpdateBarrierBit,
  FrameBufferBarrierBit,
  TransformFeedbackBarrierBit,
  AtomicCounterBarrierBit,
  ShaderStorageBarrierBit
};
using TMemoryBarrierFlags = TSet<TMemoryBarrierFlag>;

enum TVantrelFogMode : uint8_t { fmLinear = 2, fmExp = 4, fmExp2 = 8 };

using TFMXContextStates = TContextStates;

// X offset, Y offset, width, height of the GL viewport.
using TVantrelContextSize = std::array<int32_t, 4>;

struct TBlendSetting {
  bool Enabled = false;
  TBlendEquationFunc Func = befAdd;
  TBlendEquationFunc AlphaFunc = befAdd;
  TBlendFactor ColorSource = bfZero;
  TBlendFactor ColorDest = bfZero;
  TBlendFactor AlphaSource = bfZero;
  TBlendFactor AlphaDest = bfZero;

  // Enabled; colour one / one minus source colour, alpha one / one minus source alpha.
  static TBlendSetting Create(bool AEnabled = true);
  // Enabled; one / one minus source alpha for colour and alpha.
  static TBlendSetting CreateForFMX();
  static TBlendSetting Create(bool AEnabled, TBlendEquationFunc AFunc, TBlendFactor AColorSource,
                              TBlendFactor AColorDest, TBlendFactor AAlphaSource, TBlendFactor AAlphaDest);
  // The colour factors serve alpha too.
  static TBlendSetting Create(bool AEnabled, TBlendEquationFunc AFunc, TBlendFactor AColorSource,
                              TBlendFactor AColorDest);
  bool operator==(const TBlendSetting&) const = default;
};
static_assert(sizeof(TBlendSetting) == 7);

// Blending of draw buffers 0 to 31.
using TBlendSettings = std::array<TBlendSetting, 32>;

struct TSmoothSetting {
  TSmoothTargets Targets;
  static TSmoothSetting Create() { return {TSmoothTargets{stPoints, stLines, stPolygons}}; }
};

struct TOrthographicData {
  float Left = 0, Top = 0, Right = 0, Bottom = 0, _Near = 0, _Far = 0;
  static TOrthographicData Create(float ALeft, float ATop, float ARight, float ABottom, float ANear, float AFar) {
    return {ALeft, ATop, ARight, ABottom, ANear, AFar};
  }
};

// Plane equation NX x + NY y + NZ z + D = 0.
struct TPlaneF {
  float NX = 0, NY = 0, NZ = 0, D = 0;

  static TPlaneF Create(const TPoint3D& ANormal, float ADistance) { return {ANormal.X, ANormal.Y, ANormal.Z, ADistance}; }
  static TPlaneF Create(double ANX, double ANY, double ANZ, double ADistance) {
    return {float(ANX), float(ANY), float(ANZ), float(ADistance)};
  }
  TPoint3D Normal() const { return {NX, NY, NZ}; }
  float Distance() const { return D; }
  // The four values as an array: NX, NY, NZ, D.
  std::array<float, 4> Values() const { return {NX, NY, NZ, D}; }
  void SetValues(const std::array<float, 4>& AValues) {
    NX = AValues[0];
    NY = AValues[1];
    NZ = AValues[2];
    D = AValues[3];
  }
  TVector3D AsVector3D() const { return {NX, NY, NZ, D}; }
  const float* GetPointer() const { return &NX; }
};

struct TClipPlaneF {
  bool Enabled = false;
  TPlaneF Plane;
};
using PClipPlaneF = TClipPlaneF*;

// A light as the shaders' "Light" structure holds it (std140, 144 bytes).
struct TVantrelShaderLight {
  int32_t LightType = 0;
  uint8_t Reserved1[12] = {};
  TVector3D Position;
  TVector3D Direction;
  TAlphaColorF Ambient;
  TAlphaColorF Diffuse;
  TAlphaColorF Specular;
  TVector3D Scattering;
  float SpotCutoff = 0;
  float SpotCosCutoff = 0;
  float SpotExponent = 0;
  float ConstantAttenuation = 0;
  float LinearAttenuation = 0;
  float QuadraticAttenuation = 0;
  float Intensity = 0;
  int32_t Enabled = 0;

  static TVantrelShaderLight Create(const TLightDescription& ALight);
  TLightDescription ToLightDescription() const;
  bool IsEnabled() const { return Enabled > 0; }
};
static_assert(sizeof(TVantrelShaderLight) == 144);
static_assert(offsetof(TVantrelShaderLight, Scattering) == 96 && offsetof(TVantrelShaderLight, Enabled) == 140);

struct TVantrelShaderMaterialTexture {
  TVector3D _Feature;
  float _Tiling[2] = {0, 0};
  uint8_t Reserved[8] = {};
};
static_assert(sizeof(TVantrelShaderMaterialTexture) == 32);

// A material as the shaders' "Material" structure holds it (std140, 656 bytes).
struct TVantrelShaderMaterial {
  TAlphaColorF _Emissive;
  TAlphaColorF _Ambient;
  TAlphaColorF _Diffuse;
  TAlphaColorF _Specular;
  TVector3D _Clipping;
  float _AlphaCutoff[2] = {0, 0};
  float _ToneMapExp = 0;
  uint8_t Reserved1[4] = {};
  TVector3D _Displacement;
  TVector3D _Features;
  float _Shininess = 0;
  int32_t _Textures = 0;
  int32_t _PoolTexturesOffset = 0;
  int32_t _PoolTextures = 0;
  TVantrelShaderMaterialTexture _Texture[16];

  static TVantrelShaderMaterial Create();
};
static_assert(sizeof(TVantrelShaderMaterial) == 656);
static_assert(offsetof(TVantrelShaderMaterial, _Displacement) == 96 &&
              offsetof(TVantrelShaderMaterial, _Texture) == 144);
// The texture slots a material's block holds.
inline constexpr int MaxTextureSlots = static_cast<int>(std::size(TVantrelShaderMaterial{}._Texture));

struct TVantrelFogSettings {
  bool Enabled = false;
  TVantrelFogMode Mode = fmLinear;
  float Density = 0;
  float FogStart = 0;
  float FogEnd = 0;
  TAlphaColorF Color;

  static TVantrelFogSettings Create(bool AEnabled, TVantrelFogMode AMode, float ADensity, float AStart, float AEnd) {
    return {AEnabled, AMode, ADensity, AStart, AEnd, TAlphaColorF(0, 0, 0, 1)};
  }
};

// ---- error reporting ------------------------------------------------------------------

// AKind: 0 context exception, 1 shader compile exception, 2 initialization exception;
// AMessage is the full prefixed message.
using TVantrelContextErrorHook = std::function<void(TObject* ASender, int AKind, const std::string& AMessage)>;

// Unassigned at start; an application may set it to collect the messages.
extern TVantrelContextErrorHook ContextErrorHook;
// A shader compile exception is raised only while this is true.
extern bool RaiseShaderCompileErrors;

// The routines behind the three reports, taking the formatted message.
[[noreturn]] void RaiseInitializationExceptionMessage(TObject* ASender, const std::string& AMessage);
[[noreturn]] void RaiseContextExceptionMessage(TContext3D* AContext, const std::string& AMessage);

// Formats AResString with AArgs, logs "[Initialization Exception]: " and the message,
// calls the hook (kind 2) and raises Exception with the message.
template <class... TArgs>
[[noreturn]] void RaiseInitializationException(TObject* ASender, std::string_view AResString, const TArgs&... AArgs) {
  RaiseInitializationExceptionMessage(ASender, Format(AResString, AArgs...));
}

// The same with "[Context Exception]: ", hook kind 0, raising EContext3DException.
template <class... TArgs>
[[noreturn]] void RaiseContextException(TContext3D* AContext, std::string_view AResString, const TArgs&... AArgs) {
  RaiseContextExceptionMessage(AContext, Format(AResString, AArgs...));
}

// The compiler's info log lines, each followed by the source line it names (the third
// ":"-separated piece of the line, or the line of Mesa's "0:LINE(COL)" form), formatted
// into AResString with ALabel; logged with "[Shader Compile Exception]: ", passed to the
// hook (kind 1) and raised as EContext3DException only when ARaise and
// RaiseShaderCompileErrors are both true.
void RaiseShaderCompileException(TObject* ASender, bool ARaise, std::string_view AResString, const std::string& ALabel,
                                 const std::string& AInfoLog, const std::string& ASource);

// The text RaiseShaderCompileException puts into its message for an info log and a source.
std::string ShaderCompileReport(const std::string& AInfoLog, const std::string& ASource);

}  // namespace vantrel
