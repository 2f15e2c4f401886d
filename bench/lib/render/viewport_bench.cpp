// Milliseconds per frame of a demo-like scene at 1280 x 720 (a terrain-sized grid, 20
// spheres, one light), rendered by the viewport through the forward renderer with its
// deferred composite and FXAA (and with its composite alone), and through the legacy
// renderer without passes; beside a plain OpenGL loop that draws the same triangles with a
// minimal lit shader into one target and reads the picture back, as the viewport does. Each
// side runs in turns with the plain loop (see support/side_by_side.h); "ratio" is engine /
// plain. The ground fills the lower seven eighths of the picture on both sides. The
// flat-shading rows draw every mesh with a one-colour material, which costs less per pixel
// than the plain loop's lighting: what their ratio shows above 1 is the frame's own cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "lib/context/context_gles_windows.h"
#include "lib/context/context_units.h"
#include "lib/materials/lambert.h"
#include "lib/materials/materials_units.h"
#include "lib/render/render_units.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "lib/scene/scene_units.h"
#include "lib/scene/sphere.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/fmx_units.h"
#include "platform/fmx/material.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"
#include "render_bench_support.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {

constexpr int GridCells = 128;
constexpr int SphereCount = 20;

using bench::EngineReady;
using bench::FrameHeight;
using bench::FrameWidth;

// A flat grid of GridCells x GridCells cells, 500 units wide, facing up (-Y).
TMeshDef* NewGridDef() {
  constexpr int N = GridCells + 1;
  TVertexBuffer V(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0}, N * N);
  for (int Z = 0; Z < N; ++Z)
    for (int X = 0; X < N; ++X) {
      const int I = Z * N + X;
      V.SetVertices(I, TPoint3D(500.0f * (float(X) / GridCells - 0.5f), 0, 500.0f * (float(Z) / GridCells - 0.5f)));
      V.SetNormals(I, TPoint3D(0, -1, 0));
      V.SetTexCoord0(I, TPointF(float(X) / GridCells, float(Z) / GridCells));
    }
  TIndexBuffer X(GridCells * GridCells * 6, TIndexFormat::UInt32);
  int K = 0;
  for (int Z = 0; Z < GridCells; ++Z)
    for (int C = 0; C < GridCells; ++C) {
      const uint32_t A = uint32_t(Z * N + C), B = A + N;
      // Clockwise as the camera above sees them (+Z runs away from it, +X to its right).
      for (uint32_t I : {A, B, A + 1, A + 1, B, B + 1}) X.SetIndices(K++, I);
    }
  auto* LDef = new TMeshDef(nullptr);
  LDef->SetVertices(&V);
  LDef->SetIndices(&X);
  return LDef;
}

TMatrix3D CameraMatrix() { return TMatrix3D::CreateLookAtRH({0, -40, -90}, {0, 0, 0}, {0, -1, 0}); }
TPoint3D SpherePosition(int I) { return TPoint3D(float(I % 10) * 9 - 40.5f, -4, float(I / 10) * 12 - 6); }

// The scene in a form with a viewport of 1280 x 720.
class TViewportScene {
 public:
  // With AFlatShading every mesh draws in one colour through the platform's colour material,
  // as cheap per pixel as the plain loop's shader: what remains is the frame's own cost.
  TViewportScene(TRendererType AType, bool AFlatShading, int AFXAA = 1) {
    FForm.reset(New<TForm>(static_cast<TComponent*>(nullptr)));
    FForm->SetClientSize(FrameWidth, FrameHeight);
    FViewport = New<TVantrelViewport>(FForm.get());
    FViewport->SetRendererType(AType);
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetManualRendering(true);
    FViewport->SetFXAA(AFXAA);
    auto* LTarget = New<TDummy>(FForm.get());
    LTarget->SetParent(FViewport);
    auto* LCamera = New<TVantrelCamera>(FForm.get());
    LCamera->Position()->SetPoint(TPoint3D(0, -40, -90));
    LCamera->SetTarget(LTarget);
    LCamera->SetParent(FViewport);
    FViewport->SetCamera(LCamera);
    FViewport->SetUsingDesignCamera(false);
    auto* LLight = New<TVantrelLight>(FForm.get());
    // Shining down and away from the camera, as the plain loop's light does.
    LLight->RotationAngle()->SetX(40);
    LLight->SetParent(FViewport);
    TMaterialSource* LGround = Material(AFlatShading, 0xFF408040);
    FGrid = New<TVantrelMesh>(FForm.get());
    TVantrelMesh* LGrid = FGrid;
    LGrid->LoadFromDefinition(NewGridDef());
    LGrid->SetMaterialSource(LGround);
    LGrid->SetIsStatic(true);
    LGrid->SetParent(FViewport);
    TMaterialSource* LBall = Material(AFlatShading, 0xFFC04040);
    for (int I = 0; I < SphereCount; ++I) {
      auto* S = New<TVantrelSphere>(FForm.get());
      S->SetSubdivisionsAxes(32);
      S->SetSubdivisionsHeight(24);
      S->SetSize(6, 6, 6);
      S->Position()->SetPoint(SpherePosition(I));
      S->SetMaterialSource(LBall);
      S->SetParent(FViewport);
      FSpheres.push_back(S);
    }
  }
  TMaterialSource* Material(bool AFlat, TAlphaColor AColor) {
    if (AFlat) {
      auto* LSource = New<TColorMaterialSource>(FForm.get());
      LSource->SetColor(AColor);
      return LSource;
    }
    auto* LSource = New<TVantrelLambertMaterialSource>(FForm.get());
    LSource->SetUseTexture0(false);
    LSource->SetColor(AColor);
    return LSource;
  }
  void Frame() {
    FViewport->RenderManual();
    glFinish();
  }
  // The definitions the plain loop takes the same triangles from.
  TMeshDef* GridDef() const { return dynamic_cast<TMeshDef*>(FGrid->Def()); }
  TMeshDef* SphereDef() const { return dynamic_cast<TMeshDef*>(FSpheres.front()->Def()); }
  const TVantrelViewport& Viewport() const { return *FViewport; }

 private:
  TObjectPtr<TForm> FForm;
  TVantrelViewport* FViewport = nullptr;
  TVantrelMesh* FGrid = nullptr;
  std::vector<TVantrelSphere*> FSpheres;
};

constexpr char SPlainVertex[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
uniform mat4 u_Model;
uniform mat4 u_ViewProj;
out vec3 v_Normal;
void main() {
  v_Normal = (u_Model * vec4(a_Normal, 0.0)).xyz;
  gl_Position = u_ViewProj * (u_Model * vec4(a_Position, 1.0));
}
)";
constexpr char SPlainFragment[] = R"(#version 430
in vec3 v_Normal;
uniform vec4 u_Color;
uniform vec3 u_LightDir;
layout(location = 0) out vec4 o_Color;
void main() {
  o_Color = vec4(u_Color.rgb * (0.1 + max(dot(normalize(v_Normal), -u_LightDir), 0.0)), 1.0);
}
)";

// The same triangles drawn by hand: one target, one program, static buffers, read back.
class TPlainLoop {
 public:
  TPlainLoop(TMeshDef* AGrid, TMeshDef* ASphere) {
    glGenFramebuffers(1, &FFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, FFramebuffer);
    glGenTextures(1, &FColor);
    glBindTexture(GL_TEXTURE_2D, FColor);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, FrameWidth, FrameHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FColor, 0);
    glGenRenderbuffers(1, &FDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, FDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, FrameWidth, FrameHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, FDepth);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    FProgram = glCreateProgram();
    for (auto [LType, LText] : {std::pair{GLenum(GL_VERTEX_SHADER), SPlainVertex},
                                std::pair{GLenum(GL_FRAGMENT_SHADER), SPlainFragment}}) {
      const GLuint S = glCreateShader(LType);
      glShaderSource(S, 1, &LText, nullptr);
      glCompileShader(S);
      glAttachShader(FProgram, S);
      glDeleteShader(S);
    }
    glLinkProgram(FProgram);
    FGrid = Upload(*AGrid);
    FSphere = Upload(*ASphere);
    FPixels.resize(size_t(FrameWidth) * FrameHeight * 4);
  }
  // The last frame's pixel at (AX, AY), rows counted from the top.
  TAlphaColor Pixel(int AX, int AY) const {
    const uint8_t* P = &FPixels[(size_t(FrameHeight - 1 - AY) * FrameWidth + size_t(AX)) * 4];
    return MakeAlphaColor(P[2], P[1], P[0], P[3]);
  }
  ~TPlainLoop() {
    for (const TMesh& M : {FGrid, FSphere}) {
      glDeleteVertexArrays(1, &M.Array);
      glDeleteBuffers(2, M.Buffers);
    }
    glDeleteProgram(FProgram);
    glDeleteRenderbuffers(1, &FDepth);
    glDeleteTextures(1, &FColor);
    glDeleteFramebuffers(1, &FFramebuffer);
  }
  void Frame() {
    glBindFramebuffer(GL_FRAMEBUFFER, FFramebuffer);
    glViewport(0, 0, FrameWidth, FrameHeight);
    // Its own state throughout: the engine's frame before it may leave blending on.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(FProgram);
    const TMatrix3D LViewProj =
        CameraMatrix() * TMatrix3D::CreatePerspectiveFovRH(std::numbers::pi_v<float> / 4, float(FrameWidth) / FrameHeight, 0.1f, 10000);
    glUniformMatrix4fv(glGetUniformLocation(FProgram, "u_ViewProj"), 1, GL_FALSE, &LViewProj.m11);
    const TPoint3D LLight = TPoint3D(0, 0.64f, 0.77f).Normalize();
    glUniform3f(glGetUniformLocation(FProgram, "u_LightDir"), LLight.X, LLight.Y, LLight.Z);
    Draw(FGrid, TMatrix3D::Identity, 0.25f, 0.5f, 0.25f);
    for (int I = 0; I < SphereCount; ++I) {
      const TPoint3D P = SpherePosition(I);
      Draw(FSphere, TMatrix3D::CreateScaling(TPoint3D(6, 6, 6)) * TMatrix3D::CreateTranslation(P), 0.75f, 0.25f, 0.25f);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    glReadPixels(0, 0, FrameWidth, FrameHeight, GL_BGRA, GL_UNSIGNED_BYTE, FPixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
  }

 private:
  struct TMesh {
    GLuint Array = 0;
    GLuint Buffers[2] = {0, 0};
    GLsizei Count = 0;
    GLenum IndexType = GL_UNSIGNED_INT;
  };
  static TMesh Upload(TMeshDef& ADef) {
    const TVertexBuffer& V = *ADef.GetVertexSource();
    const TIndexBuffer& X = *ADef.GetIndexSource();
    TMesh M;
    glGenVertexArrays(1, &M.Array);
    glBindVertexArray(M.Array);
    glGenBuffers(2, M.Buffers);
    glBindBuffer(GL_ARRAY_BUFFER, M.Buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(V.Size()), V.Buffer(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, V.VertexSize(),
                          reinterpret_cast<const void*>(intptr_t(V.Offset(TVertexFormat::Vertex))));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, V.VertexSize(),
                          reinterpret_cast<const void*>(intptr_t(V.Offset(TVertexFormat::Normal))));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, M.Buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(X.Size()), X.Buffer(), GL_STATIC_DRAW);
    M.Count = X.Length();
    M.IndexType = X.IndexSize() == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glBindVertexArray(0);
    return M;
  }
  void Draw(const TMesh& AMesh, const TMatrix3D& AModel, float R, float G, float B) {
    glUniformMatrix4fv(glGetUniformLocation(FProgram, "u_Model"), 1, GL_FALSE, &AModel.m11);
    glUniform4f(glGetUniformLocation(FProgram, "u_Color"), R, G, B, 1);
    glBindVertexArray(AMesh.Array);
    glDrawElements(GL_TRIANGLES, AMesh.Count, AMesh.IndexType, nullptr);
  }

  GLuint FFramebuffer = 0, FColor = 0, FDepth = 0, FProgram = 0;
  TMesh FGrid, FSphere;
  std::vector<uint8_t> FPixels;
};

void BM_Frame(benchmark::State& AState, TRendererType AType, bool AFlatShading, int AFXAA = 1) {
  if (!EngineReady()) {
    AState.SkipWithError("no usable GL context");
    return;
  }
  TViewportScene LScene(AType, AFlatShading, AFXAA);
  TPlainLoop LPlain(LScene.GridDef(), LScene.SphereDef());
  // Both sides must show what they are timed on: a ground that turned its back to the
  // camera, or went unlit, would leave the frame to the spheres alone.
  LScene.Frame();
  LPlain.Frame();
  const int LGroundX = FrameWidth / 2, LGroundY = FrameHeight * 7 / 8;
  if ((LScene.Viewport().FrameBitmap()->GetPixel(LGroundX, LGroundY) & 0x00FFFFFF) == 0 ||
      (LPlain.Pixel(LGroundX, LGroundY) & 0x00FFFFFF) == 0) {
    AState.SkipWithError("the ground is not drawn");
    return;
  }
  bench::SideBySide(
      AState, [&] { LScene.Frame(); }, [&] { LPlain.Frame(); }, 1, "ratio", "engine", "plain");
  AState.counters["engine_ms"] = AState.counters["engine_ns"] / 1e6;
  AState.counters["plain_ms"] = AState.counters["plain_ns"] / 1e6;
}

BENCHMARK_CAPTURE(BM_Frame, ForwardCompositeFXAA, TRendererType::ForwardRenderer, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
// The composite alone: its picture is the frame.
BENCHMARK_CAPTURE(BM_Frame, ForwardComposite, TRendererType::ForwardRenderer, false, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BM_Frame, WithoutPasses, TRendererType::LegacyRenderer, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
// The frame's own cost: the shading as cheap as the plain loop's.
BENCHMARK_CAPTURE(BM_Frame, WithoutPassesFlatShading, TRendererType::LegacyRenderer, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BM_Frame, ForwardCompositeFXAAFlatShading, TRendererType::ForwardRenderer, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace
}  // namespace vantrel
