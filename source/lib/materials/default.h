// The default material's per-draw data: the record behind the std140 uniform block
// "ShaderData" that every generated shader reads. Each material embeds one, fills it at
// every apply and hands its bytes to the shader program unchanged, so its layout is a GPU
// buffer format: member for member the layout of the block the GLSL builder writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/context/context_types.h"
#include "platform/fmx/types3d.h"

namespace vantrel {

// The matrices and factors of the render passes (the GLSL struct "PassData", 672 bytes).
struct TVantrelShaderPassData {
  // Texture matrices of shadow maps 0 to 7.
  TMatrix3D _ShadowMapMatrix[8];
  // The reflection pass's texture matrix, or the environment pass's fixed bias matrix.
  TMatrix3D _ReflectTextureMatrix;
  TMatrix3D _RefractTextureMatrix;
  float _ReflectionPower = 0;
  float _RefractionPower = 0;
  float _TranslucentDistance = 0;
  // Negated when normal mapping is inverted.
  float _NormalIntensity = 0;
  int32_t _ParallaxLevels = 0;  // 4 to 256
  float _PBRMetallic = 0;       // 0 to 1
  float _PBRRoughness = 0;      // 0 to 1
  float _PBRAO = 0;             // 0 to 1
};
static_assert(sizeof(TVantrelShaderPassData) == 672);

// Matrices are the engine's row-major records, uploaded as they are: GLSL's M * v is then
// the engine's v x M.
struct TVantrelShaderData {
  TMatrix3D ModelViewProjectionMatrix;
  // The context's current camera matrix.
  TMatrix3D ViewMatrix;
  TMatrix3D ProjectionMatrix;
  // Start, render, last and delta time in seconds.
  TVector3D TimeInfo;
  // Eye position from the view matrix, W = 1.
  TVector3D EyePos;
  // The negated third column of the view matrix.
  TPoint3D ViewDir;
  // Ordinal of TVantrelShadingModel.
  int32_t ShadingModel = 0;
  TVantrelShaderMaterial Material;
  // The enabled lights, packed from index 0.
  TVantrelShaderLight Lights[32];
  int32_t LightsCount = 0;
  // Bit 0: clip plane 0 is enabled; bit 1: translucent geometry is drawn.
  int32_t Options = 0;
  float ShadingIntensity = 0;  // 0 to 10
  float Brightness = 0;        // 0 to 10
  // 1 when fog is on, OR the fog mode's bits.
  int32_t FogMode = 0;
  float FogDensity = 0;
  float FogStart = 0;  // 0.1 to 1000
  float FogEnd = 0;    // 0.1 to 1000
  TAlphaColorF FogColor;
  TVector3D FrustumMin;
  TVector3D FrustumMax;
  TVector3D SceneMin;
  TVector3D SceneMax;
  // The frustum box intersected with the scene boundary.
  TVector3D BoundaryMin;
  TVector3D BoundaryMax;
  // Width and height in pixels, near and far plane.
  TVector3D ViewSize;
  // Clip plane 0 (A, B, C, D), all zero when it is off.
  TVector3D ClippingPlane;
  TVantrelShaderPassData PassData;

  // Everything zero except: Blinn-Phong shading, intensity and brightness 1, view size
  // (0, 0, 1, 1000), the default material block, fog mode 3 with density 0.001, start
  // 100, end 500 and opaque black.
  static TVantrelShaderData Create();
};

static_assert(sizeof(TVantrelShaderData) == 6352);
static_assert(offsetof(TVantrelShaderData, TimeInfo) == 0xC0 && offsetof(TVantrelShaderData, ViewDir) == 0xE0 &&
              offsetof(TVantrelShaderData, ShadingModel) == 0xEC && offsetof(TVantrelShaderData, Material) == 0xF0 &&
              offsetof(TVantrelShaderData, Lights) == 0x380 && offsetof(TVantrelShaderData, LightsCount) == 0x1580 &&
              offsetof(TVantrelShaderData, FogColor) == 0x15A0 && offsetof(TVantrelShaderData, ClippingPlane) == 0x1620 &&
              offsetof(TVantrelShaderData, PassData) == 0x1630);

}  // namespace vantrel
