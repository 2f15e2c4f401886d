// The rendering context against plain GL: context start-up, and 1,000 draws per frame at
// 1280x720 through the context next to a loop of raw GL calls drawing the same geometry
// with the same program. The draw benchmarks print frames per second;
// BM_ContextToRawGLDrawRatio draws a frame each way in turns and prints their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "gl_bench_support.h"
#include "support/side_by_side.h"
#include "lib/context/context_gles_windows.h"
#include "lib/context/shader.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

constexpr int Batches = 1000;

struct TScene {
  TObjectPtr<TTexture> Texture{New<TTexture>()};
  TContext3D* Context = nullptr;
  TObjectPtr<TColorMaterial> Material{New<TColorMaterial>()};
  TVertexBuffer Vertices{TVertexFormats{TVertexFormat::Vertex}, 3};
  TIndexBuffer Indices{3};

  TScene() {
    Texture->SetStyle({TTextureStyle::RenderTarget});
    Texture->SetSize(1280, 720);
    Context = TContextManager::CreateFromTexture(Texture.get(), TMultisample::None, true);
    Vertices.SetVertices(0, {-0.01f, -0.01f, -1});
    Vertices.SetVertices(1, {0.01f, -0.01f, -1});
    Vertices.SetVertices(2, {0, 0.01f, -1});
    for (int I = 0; I < 3; ++I) Indices.SetIndices(I, uint32_t(I));
  }
  ~TScene() { Context->Free(); }
};

void BM_ContextStartUp(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  TObjectPtr<TTexture> LTexture(New<TTexture>());
  LTexture->SetSize(1280, 720);
  for (auto _ : AState) {
    TContext3D* LContext = TContextManager::CreateFromTexture(LTexture.get(), TMultisample::None, true);
    LContext->Free();
  }
}
BENCHMARK(BM_ContextStartUp)->Unit(benchmark::kMicrosecond);

void ContextFrame(TScene& S) {
  auto* C = static_cast<TVantrelContext*>(S.Context);
  C->BeginSceneRendering();
  C->Clear(0xFF000000);
  for (int I = 0; I < Batches; ++I) {
    C->SetMatrix(TMatrix3D::CreateTranslation({float(I % 40) * 0.02f - 0.4f, float(I / 40) * 0.02f - 0.25f, 0}));
    C->DrawTriangles(S.Vertices, S.Indices, S.Material.get(), 1);
  }
  C->EndSceneRendering();
  glFinish();
}

// The colour material's program, linked once by the context and then driven by hand.
struct TRawGL {
  TShaderProgram* Program = nullptr;
  GLint MVP = -1;
  GLint Color = -1;
  TMatrix3D ViewProj;

  explicit TRawGL(TScene& S) {
    auto* C = static_cast<TVantrelContext*>(S.Context);
    C->BeginSceneRendering();
    C->DrawTriangles(S.Vertices, S.Indices, S.Material.get(), 1);
    C->EndSceneRendering();
    C->SetShaders(S.Material->VertexShader(), S.Material->PixelShader());
    Program = TVantrelContext::GetCurrentProgram();
    MVP = Program->FindVariable("MVPMatrix")->Index;
    Color = Program->FindVariable("Color")->Index;
    ViewProj = C->CurrentCameraMatrix() * C->CurrentProjectionMatrix();
  }

  // With AUnbind, the loop also leaves no program in use after each draw, as the
  // context's draws do.
  void Frame(TScene& S, bool AUnbind) const {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(GLuint(Program->Prog()));
    for (int I = 0; I < Batches; ++I) {
      const TMatrix3D M =
          (TMatrix3D::CreateTranslation({float(I % 40) * 0.02f - 0.4f, float(I / 40) * 0.02f - 0.25f, 0}) * ViewProj)
              .Transpose();
      glUniform4fv(MVP, 4, &M.m11);
      glUniform4f(Color, 0.5f, 0.5f, 0.5f, 1);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, S.Vertices.VertexSize(), S.Vertices.Buffer());
      glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, S.Indices.Buffer());
      glDisableVertexAttribArray(0);
      if (AUnbind) {
        glUseProgram(0);
        glUseProgram(GLuint(Program->Prog()));
      }
    }
    glUseProgram(0);
    glFinish();
  }
};

void BM_ContextDraws(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  TScene S;
  for (auto _ : AState) ContextFrame(S);
  AState.counters["fps"] = benchmark::Counter(double(AState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContextDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawGLDraws(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  TScene S;
  const TRawGL Raw(S);
  auto* C = static_cast<TVantrelContext*>(S.Context);
  C->BindDefaultBuffer();
  glViewport(0, 0, 1280, 720);
  for (auto _ : AState) Raw.Frame(S, AState.range(0) != 0);
  C->UnbindDefaultBuffer();
  AState.counters["fps"] = benchmark::Counter(double(AState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawGLDraws)->ArgName("unbind")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame through the context and a frame of raw calls, in turns; "ratio" is the context's
// time per frame over the raw loop's (the raw loop binds the context's target each frame,
// as the context does when it begins a scene).
void BM_ContextToRawGLDrawRatio(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  TScene S;
  const TRawGL Raw(S);
  auto* C = static_cast<TVantrelContext*>(S.Context);
  const bool LUnbind = AState.range(0) != 0;
  bench::SideBySide(
      AState, [&] { ContextFrame(S); },
      [&] {
        C->BindDefaultBuffer();
        glViewport(0, 0, 1280, 720);
        Raw.Frame(S, LUnbind);
        C->UnbindDefaultBuffer();
      },
      1, "ratio", "context", "raw");
}
BENCHMARK(BM_ContextToRawGLDrawRatio)->ArgName("unbind")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace vantrel
