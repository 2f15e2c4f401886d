// The scene tests run with the units of the folders below the scene started once (class
// registrations, the OpenGL context class as the platform's default) and share the one GL
// context of the process.
#include <gtest/gtest.h>

#include "lib/context/context_gles_windows.h"
#include "lib/context/context_units.h"
#include "lib/scene/scene_test_support.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/gl/egl_context.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"

namespace vantrel::testing {

std::vector<std::string> SharedContextStartupLog;
bool SharedContextReady = false;

namespace {

// Vertex shader for the instanced material. Each position goes through the per-instance model
// matrix read from location 12, which as a mat4 also takes locations 13 to 15. It then goes
// through the view-projection matrix, passed as four vec4 rows, so each clip component is the dot
// product of the point with one row. The normal is transformed with w = 0, so the instance
// translation never moves it.
constexpr char SInstancedLitVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 12) in mat4 a_ModelMatrix;
uniform vec4 _ViewProjMatrix[4];
out vec3 v_Normal;
void main() {
  vec4 p = a_ModelMatrix * vec4(a_Position, 1.0);
  gl_Position = vec4(dot(p, _ViewProjMatrix[0]), dot(p, _ViewProjMatrix[1]), dot(p, _ViewProjMatrix[2]),
                     dot(p, _ViewProjMatrix[3]));
  v_Normal = (a_ModelMatrix * vec4(a_Normal, 0.0)).xyz;
}
)";

// Pixel shader with a fixed 0.15 ambient share plus 0.85 of the Lambert term against the reversed
// light direction. A normal facing straight into the light gives the full colour. A normal facing
// away clamps the term to 0 and leaves 15% of the colour. Alpha is always 1.
constexpr char SInstancedLitPixelShader[] = R"(#version 430
in vec3 v_Normal;
uniform vec4 _Color;
uniform vec4 _LightDir;
layout(location = 0) out vec4 o_Color;
void main() {
  float lambert = max(dot(normalize(v_Normal), -normalize(_LightDir.xyz)), 0.0);
  o_Color = vec4(_Color.rgb * (0.15 + 0.85 * lambert), 1.0);
}
)";

// The buffers of a definition from corner positions, normals and triangle indices.
TMeshDef* NewDef(const std::string& AId, TCustomDef* AOwner, const std::vector<TPoint3D>& APositions,
                 const std::vector<TPoint3D>& ANormals, const std::vector<uint32_t>& AIndices) {
  // ANormals is indexed with each position's index, so it must hold at least as many entries as
  // APositions. Every index in AIndices should be below the position count.
  auto* LDef = new TMeshDef(AOwner);
  LDef->SetId(AId);
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, int(APositions.size()));
  for (size_t I = 0; I < APositions.size(); ++I) {
    LVertices.SetVertices(int(I), APositions[I]);
    LVertices.SetNormals(int(I), ANormals[I]);
  }
  TIndexBuffer LIndices(int(AIndices.size()), TIndexFormat::UInt32);
  for (size_t I = 0; I < AIndices.size(); ++I) LIndices.SetIndices(int(I), AIndices[I]);
  LDef->SetVertices(&LVertices);
  LDef->SetIndices(&LIndices);
  // Only a transform owner gets the definition added as a child; any other owner is only passed to
  // the constructor.
  if (auto* LOwner = dynamic_cast<TTransformDef*>(AOwner)) LOwner->AddChild(LDef);
  return LDef;
}

}  // namespace

TMeshDef* NewCubeDef(const std::string& AId, TCustomDef* AOwner) {
  std::vector<TPoint3D> LPositions, LNormals;
  std::vector<uint32_t> LIndices;
  const TPoint3D LAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Three axes times two signs give six faces of four corners each: 24 vertices and 36 indices,
  // around a cube of side 1 centred on the origin. For LAxis 0 and sign +1: N = (1,0,0), U =
  // (0,0.5,0), V = (0,0,0.5), and U x V = (0.25,0,0) lies along N.
  for (int LAxis = 0; LAxis < 3; ++LAxis)
    for (float LSign : {1.0f, -1.0f}) {
      // U x V points along the outward normal on every face.
      const TPoint3D N = LAxes[LAxis] * LSign;
      const TPoint3D U = LAxes[(LAxis + 1) % 3] * 0.5f;
      // Scaling V by the sign flips U x V with the face. For sign -1 on axis 0, V = (0,0,-0.5), U
      // x V = (-0.25,0,0), which lies along N = (-1,0,0). This keeps the same corner order valid
      // on both opposite faces.
      const TPoint3D V = LAxes[(LAxis + 2) % 3] * (0.5f * LSign);
      const TPoint3D C = N * 0.5f;
      // B is the index of the face's first corner, read before its four corners are appended.
      const uint32_t B = uint32_t(LPositions.size());
      for (const TPoint3D& P : {C - U - V, C + U - V, C + U + V, C - U + V}) {
        LPositions.push_back(P);
        LNormals.push_back(N);
      }
      // Front faces turn clockwise as the camera sees them.
      LIndices.insert(LIndices.end(), {B, B + 2, B + 1, B, B + 3, B + 2});
    }
  return NewDef(AId, AOwner, LPositions, LNormals, LIndices);
}

TMeshDef* NewQuadDef(const std::string& AId, TCustomDef* AOwner) {
  // A 4 x 2 rectangle in the XY plane at z = 0 with +Z normals, wound as 0,2,1 / 0,3,2 like each
  // cube face.
  return NewDef(AId, AOwner, {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}},
                {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {0, 2, 1, 0, 3, 2});
}

TVertexGroupDef* NewVertexGroupDef(const std::string& AId, TTransformDef* AOwner,
                                   const std::vector<uint32_t>& AIndices) {
  // AOwner may be null; the group is then made but attached to no parent.
  auto* LGroup = new TVertexGroupDef(AOwner);
  LGroup->SetId(AId);
  TIndexBuffer LIndices(int(AIndices.size()), TIndexFormat::UInt32);
  for (size_t I = 0; I < AIndices.size(); ++I) LIndices.SetIndices(int(I), AIndices[I]);
  LGroup->SetIndices(&LIndices);
  if (AOwner) AOwner->AddChild(LGroup);
  return LGroup;
}

void TInstancedLitMaterial::DoInitialize() {
  // The view-projection variable is a matrix of four slots, matching the vec4[4] array the vertex
  // shader reads row by row.
  FVertexShader = RegisterGLSLShader("InstancedLitTest.fvs", TContextShaderKind::VertexShader, SInstancedLitVertexShader,
                               {TContextShaderVariable("ViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  FPixelShader = RegisterGLSLShader("InstancedLitTest.fps", TContextShaderKind::PixelShader, SInstancedLitPixelShader,
                              {TContextShaderVariable("Color", TContextShaderVariableKind::Vector, 0, 1),
                               TContextShaderVariable("LightDir", TContextShaderVariableKind::Vector, 0, 1)});
}

void TInstancedLitMaterial::DoApply(TContext3D* AContext) {
  // The base apply runs first; the colour, light direction and matrix are set after it.
  TCustomMaterial::DoApply(AContext);
  AContext->SetShaderVariable("Color", Color);
  // The default light points along -Z. Only a TVantrelContext holding at least one shader light
  // replaces it, and then only with the first light's direction.
  TVector3D LDirection(0, 0, -1, 0);
  if (auto* LContext = dynamic_cast<TVantrelContext*>(AContext); LContext && !LContext->ShaderLights().empty())
    LDirection = LContext->ShaderLights().front().Direction;
  AContext->SetShaderVariable("LightDir", std::vector<TVector3D>{LDirection});
  // Camera times projection, in this order, is the matrix whose rows the vertex shader dots with
  // each world point.
  AContext->SetShaderVariable("ViewProjMatrix", AContext->CurrentCameraMatrix() * AContext->CurrentProjectionMatrix());
}

TClass TInstancedLitMaterialSource::ClassInfo() {
  // A function-local static builds the class description once; every later call returns that same
  // value.
  static const TClass LInfo = TClassBuilder<TInstancedLitMaterialSource>(
                                  "TInstancedLitMaterialSource", "Vantrel.Tests", TMaterialSource::ClassInfo())
                                  .Build();
  return LInfo;
}

}  // namespace vantrel::testing

// Test arguments are parsed first. The units then register and initialize inside a log capture
// that keeps their startup output out of the test log. The extra class is registered after unit
// initialization, and all units are finalized after the tests ran.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace vantrel;
  {
    TLogCapture LQuiet;
    RegisterPlatformFmxUnits();
    RegisterLibUtilsUnits();
    RegisterLibContextUnits();
    RegisterLibSceneUnits();
    TUnits::InitializeAll();
    RegisterClass(vantrel::testing::TInstancedLitMaterialSource::ClassInfo());
    // The context is only probed when an EGL display exists. An exception during the probe counts
    // as no context, so the flag stays false rather than aborting the run.
    if (TEGLContext::DisplayAvailable()) {
      try {
        vantrel::testing::SharedContextReady = TContextOpenGLWindowsClass::Instance().Valid();
      } catch (const Exception&) {
        vantrel::testing::SharedContextReady = false;
      }
    }
  }
  const int LResult = RUN_ALL_TESTS();
  TUnits::FinalizeAll();
  return LResult;
}
