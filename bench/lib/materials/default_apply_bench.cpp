// A frame of 1,000 small lit meshes drawn with default materials: every draw applies its
// material (shader data refreshed from the context, block pushed) and draws. With 10
// distinct materials the program changes between draws; with one it never does. The two
// frames run in turns, so that both see the same machine state.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "lib/context/context.h"
#include "lib/materials/lambert.h"
#include "lib/materials/materials_bench_support.h"
#include "lib/scene/mesh.h"
#include "platform/fmx/texture.h"
#include "platform/gl/gl_api.h"

namespace vantrel {
namespace {

constexpr int MeshCount = 1000;
constexpr int MaterialCount = 10;
constexpr int Size = 256;

// A small UV sphere (12 x 8), shared by every mesh.
TMeshDef* NewSmallSphere() {
  constexpr int Slices = 12, Stacks = 8;
  TVertexBuffer V(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0},
                  (Slices + 1) * (Stacks + 1));
  int I = 0;
  for (int S = 0; S <= Stacks; ++S)
    for (int L = 0; L <= Slices; ++L, ++I) {
      const float Phi = std::numbers::pi_v<float> * float(S) / Stacks;
      const float Theta = 2 * std::numbers::pi_v<float> * float(L) / Slices;
      const TPoint3D P(std::sin(Phi) * std::sin(Theta), -std::cos(Phi), std::sin(Phi) * std::cos(Theta));
      V.SetVertices(I, P * 0.4f);
      V.SetNormals(I, P);
      V.SetTexCoord0(I, TPointF(float(L) / Slices, float(S) / Stacks));
    }
  TIndexBuffer X(Slices * Stacks * 6, TIndexFormat::UInt32);
  int K = 0;
  for (int S = 0; S < Stacks; ++S)
    for (int L = 0; L < Slices; ++L) {
      const uint32_t A = uint32_t(S * (Slices + 1) + L), B = A + Slices + 1;
      for (uint32_t N : {A, B, A + 1, A + 1, B, B + 1}) X.SetIndices(K++, N);
    }
  auto* LDef = new TMeshDef(nullptr);
  LDef->SetVertices(&V);
  LDef->SetIndices(&X);
  return LDef;
}

// 1,000 meshes on a 40 x 25 grid in front of the camera, ten Lambert sources, one context.
class TScene {
 public:
  TScene() {
    FTexture.reset(New<TTexture>());
    FTexture->SetStyle({TTextureStyle::RenderTarget});
    FTexture->SetSize(Size, Size);
    FContext.reset(dynamic_cast<TVantrelContext*>(TContextManager::CreateFromTexture(FTexture.get(), TMultisample::None, true)));
    TLightDescription LLight;
    LLight.Direction = TPoint3D(0.3f, 0.3f, -1).Normalize();
    FContext->AddLight(LLight);
    FViewport.Context = FContext.get();
    FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    for (int M = 0; M < MaterialCount; ++M) {
      auto* S = New<TVantrelLambertMaterialSource>(FRoot.get());
      S->SetUseTexture0(false);
      S->SetColor(0xFF000000 | (uint32_t(M * 25) << 16) | 0x8040);
      FSources.push_back(S);
    }
    TMeshDef* LDef = NewSmallSphere();
    for (int I = 0; I < MeshCount; ++I) {
      auto* LMesh = New<TVantrelMesh>(FRoot.get());
      LMesh->LoadFromDefinition(LDef);
      LMesh->Position()->SetPoint(TPoint3D(float(I % 40) - 19.5f, float(I / 40) - 12, 0));
      LMesh->SetNewViewport(&FViewport);
      FMeshes.push_back(LMesh);
    }
  }
  ~TScene() {
    FRoot.reset();
    FContext.reset();
  }
  // Mesh i draws with source i mod AMaterials.
  void UseMaterials(int AMaterials) {
    for (int I = 0; I < MeshCount; ++I) FMeshes[size_t(I)]->SetMaterialSource(FSources[size_t(I % AMaterials)]);
  }
  void Frame() {
    FContext->BeginSceneRendering();
    FContext->SetContextStates({cs3DScene, csZTestOn, csZWriteOn, csAlphaBlendOff});
    FContext->Clear(0xFF000000);
    FContext->SetCameraMatrix(TMatrix3D::CreateLookAtRH({0, 0, 40}, {0, 0, 0}, {0, -1, 0}));
    FContext->SetCameraAngleOfView(45);
    for (TVantrelMesh* M : FMeshes) M->RenderInternal();
    FContext->EndSceneRendering();
  }

 private:
  TObjectPtr<TTexture> FTexture;
  TObjectPtr<TVantrelContext> FContext;
  struct TViewport : IViewport3D {
    TObject* GetObject() override { return nullptr; }
    TContext3D* GetContext() override { return Context; }
    bool GetUsingDesignCamera() override { return false; }
    TCamera* GetCamera() override { return nullptr; }
    TCamera* GetCurrentCamera() override { return nullptr; }
    void SetCamera(TCamera*) override {}
    float GetViewportScale() override { return 1; }
    int GetLightCount() override { return 0; }
    TLight* GetLight(int) override { return nullptr; }
    void AddLight(TLight*) override {}
    void RemoveLight(TLight*) override {}
    TPointF ScreenToLocal(const TPointF& P) override { return P; }
    TPointF LocalToScreen(const TPointF& P) override { return P; }
    void NeedRender() override {}
    TContext3D* Context = nullptr;
  } FViewport;
  TObjectPtr<TComponent> FRoot;
  std::vector<TVantrelLambertMaterialSource*> FSources;
  std::vector<TVantrelMesh*> FMeshes;
};

// Frames of 1,000 draws with AMaterials distinct materials; the other count's frames run in
// between, untimed, so that the two benchmarks alternate frame by frame.
void BM_ThousandMeshes(benchmark::State& AState) {
  if (!bench::MaterialsReady()) {
    AState.SkipWithError("no usable GL context");
    return;
  }
  static TScene* LScene = new TScene();
  const int LMaterials = int(AState.range(0));
  const int LOther = LMaterials == 1 ? MaterialCount : 1;
  // Every program linked and every block registered before timing.
  for (int L : {LOther, LMaterials}) {
    LScene->UseMaterials(L);
    LScene->Frame();
  }
  for (auto _ : AState) {
    AState.PauseTiming();
    LScene->UseMaterials(LOther);
    LScene->Frame();
    LScene->UseMaterials(LMaterials);
    glFinish();
    AState.ResumeTiming();
    LScene->Frame();
    glFinish();
  }
  AState.counters["draws/s"] = benchmark::Counter(double(MeshCount), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ThousandMeshes)->Arg(MaterialCount)->Arg(1)->ArgName("materials")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
