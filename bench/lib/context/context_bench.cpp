// The rendering context against plain GL: context start-up, and 1,000 draws per frame at
// 1280x720 through the context next to a loop of raw GL calls drawing the same geometry
// with the same program. The draw benchmark prints frames per second and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "gl_bench_support.h"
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

double GContextFps = 0;

double FramesPerSecond(const benchmark::State& AState, std::chrono::steady_clock::time_point AStart) {
  const std::chrono::duration<double> LElapsed = std::chrono::steady_clock::now() - AStart;
  return LElapsed.count() > 0 ? double(AState.iterations()) / LElapsed.count() : 0;
}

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

void BM_ContextDraws(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  TScene S;
  auto* C = static_cast<TVantrelContext*>(S.Context);
  const auto LStart = std::chrono::steady_clock::now();
  for (auto _ : AState) {
    C->BeginSceneRendering();
    C->Clear(0xFF000000);
    for (int I = 0; I < Batches; ++I) {
      C->SetMatrix(TMatrix3D::CreateTranslation({float(I % 40) * 0.02f - 0.4f, float(I / 40) * 0.02f - 0.25f, 0}));
      C->DrawTriangles(S.Vertices, S.Indices, S.Material.get(), 1);
    }
    C->EndSceneRendering();
    glFinish();
  }
  GContextFps = FramesPerSecond(AState, LStart);
  AState.counters["fps"] = benchmark::Counter(double(AState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContextDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawGLDraws(benchmark::State& AState) {
  if (!GLBenchReady()) return AState.SkipWithError("no GL context");
  TScene S;
  auto* C = static_cast<TVantrelContext*>(S.Context);
  // The colour material's program, linked once by the context and then driven by hand.
  C->BeginSceneRendering();
  C->DrawTriangles(S.Vertices, S.Indices, S.Material.get(), 1);
  C->EndSceneRendering();
  C->SetShaders(S.Material->VertexShader(), S.Material->PixelShader());
  TShaderProgram* P = TVantrelContext::GetCurrentProgram();
  const GLint LMVP = P->FindVariable("MVPMatrix")->Index;
  const GLint LColor = P->FindVariable("Color")->Index;
  const TMatrix3D LViewProj = C->CurrentCameraMatrix() * C->CurrentProjectionMatrix();
  C->BindDefaultBuffer();
  glViewport(0, 0, 1280, 720);
  // With 1, the loop also leaves no program in use after each draw, as the context's draws do.
  const bool LUnbind = AState.range(0) != 0;
  const auto LStart = std::chrono::steady_clock::now();
  for (auto _ : AState) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(P->Handle());
    for (int I = 0; I < Batches; ++I) {
      const TMatrix3D M =
          (TMatrix3D::CreateTranslation({float(I % 40) * 0.02f - 0.4f, float(I / 40) * 0.02f - 0.25f, 0}) * LViewProj)
              .Transpose();
      glUniform4fv(LMVP, 4, &M.m11);
      glUniform4f(LColor, 0.5f, 0.5f, 0.5f, 1);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, S.Vertices.VertexSize(), S.Vertices.Buffer());
      glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, S.Indices.Buffer());
      glDisableVertexAttribArray(0);
      if (LUnbind) {
        glUseProgram(0);
        glUseProgram(P->Handle());
      }
    }
    glUseProgram(0);
    glFinish();
  }
  const double LRawFps = FramesPerSecond(AState, LStart);
  C->UnbindDefaultBuffer();
  AState.counters["fps"] = benchmark::Counter(double(AState.iterations()), benchmark::Counter::kIsRate);
  // Frames per second of the context's draws over this loop's.
  if (GContextFps > 0 && LRawFps > 0) AState.counters["context_ratio"] = GContextFps / LRawFps;
}
BENCHMARK(BM_RawGLDraws)->ArgName("unbind")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantrel
