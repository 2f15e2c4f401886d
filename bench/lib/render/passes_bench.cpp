// Milliseconds per 1280 x 720 frame of a small lit scene (a ground, 20 spheres, a point
// light) with a 1024 x 1024 shadow map that the ground and the spheres read, and with voxel
// global illumination at N = 64 (detail 2), each beside the same scene without the pass,
// frame for frame in turns (support/side_by_side.h); "ratio" is with / without.
// The slider rows: the global illumination scene while a slider writes ShadowStrength before
// every frame (60 writes a second at 60 frames a second), with the value it has or a new one,
// beside the same scene left alone; "ratio" is with the writes / without, and
// "contexts_made" counts the GL contexts the writes had the frame's renderers create.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "lib/context/context_gles_windows.h"
#include "lib/context/context_units.h"
#include "lib/materials/lambert.h"
#include "lib/materials/materials_units.h"
#include "lib/render/controller_passes_custom_depth.h"
#include "lib/render/controller_passes_deferred_composite.h"
#include "lib/render/controller_passes_fxaa.h"
#include "lib/render/render_units.h"
#include "lib/render/renderer.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/cube.h"
#include "lib/scene/light.h"
#include "lib/scene/scene_units.h"
#include "lib/scene/sphere.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/fmx_units.h"
#include "platform/gl/egl_context.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/log.h"
#include "platform/rtl/units.h"
#include "render_bench_support.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {


using bench::EngineReady;
using bench::FrameHeight;
using bench::FrameWidth;

enum class TExtra { None, ShadowMap, GlobalIllumination };

class TPassScene {
 public:
  explicit TPassScene(TExtra AExtra) {
    FForm.reset(New<TForm>(static_cast<TComponent*>(nullptr)));
    FForm->SetClientSize(FrameWidth, FrameHeight);
    FViewport = New<TVantrelViewport>(FForm.get());
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetManualRendering(true);
    auto* LCamera = New<TVantrelCamera>(FForm.get());
    LCamera->Position()->SetPoint(TPoint3D(0, -12, -24));
    LCamera->SetParent(FViewport);
    FViewport->SetCamera(LCamera);
    FViewport->SetUsingDesignCamera(false);
    auto* LLight = New<TVantrelLight>(FForm.get());
    LLight->SetLightType(TLightType::Point);
    LLight->Position()->SetPoint(TPoint3D(4, -15, -4));
    LLight->SetParent(FViewport);
    auto* LMaterial = New<TVantrelLambertMaterialSource>(FForm.get());
    LMaterial->SetUseTexture0(false);
    LMaterial->SetColor(0xFFA0A0A0);
    auto* LGround = New<TVantrelCube>(FForm.get());
    LGround->SetSize(60, 0.5f, 60);
    LGround->Position()->SetPoint(TPoint3D(0, 1, 0));
    LGround->SetMaterialSource(LMaterial);
    LGround->SetParent(FViewport);
    LCamera->SetTarget(LGround);
    for (int I = 0; I < 20; ++I) {
      auto* S = New<TVantrelSphere>(FForm.get());
      S->SetSubdivisionsAxes(32);
      S->SetSubdivisionsHeight(24);
      S->SetSize(2, 2, 2);
      S->Position()->SetPoint(TPoint3D(float(I % 5) * 4 - 8, -1.5f, float(I / 5) * 4 - 6));
      S->SetMaterialSource(LMaterial);
      S->SetParent(FViewport);
    }
    if (AExtra == TExtra::ShadowMap) {
      auto* LPass = New<TVantrelRenderPassSMStoreDepth>(FForm.get(), std::string("shadow"));
      LPass->SetLight(LLight);
      LPass->SetViewport(FViewport);
      LMaterial->SetShadows(true);
      LMaterial->SetMainShadowMapPass(LPass);
    } else if (AExtra == TExtra::GlobalIllumination) {
      FViewport->SetGlobalIllumDetail(2);
      FViewport->SetGlobalIllumSoftness(1);
    }
  }
  void Frame() {
    FViewport->RenderManual();
    glFinish();
  }
  TVantrelViewport* Viewport() const { return FViewport; }

 private:
  TObjectPtr<TForm> FForm;
  TVantrelViewport* FViewport = nullptr;
};

void BM_FrameWithPass(benchmark::State& AState, TExtra AExtra) {
  if (!EngineReady()) {
    AState.SkipWithError("no usable GL context");
    return;
  }
  TPassScene LWith(AExtra), LWithout(TExtra::None);
  bench::SideBySide(
      AState, [&] { LWith.Frame(); }, [&] { LWithout.Frame(); }, 1, "ratio", "with", "without");
}

// The renderers of a viewport's frame (its own and its built-in passes') and the GL contexts
// they have created so far.
struct TContextTally {
  std::vector<const TRenderer*> Renderers;
  int Creations = 0;
};

TContextTally TallyContexts(TVantrelViewport* AViewport) {
  TContextTally LTally;
  auto Add = [&](const TRenderer* ARenderer) {
    LTally.Renderers.push_back(ARenderer);
    if (ARenderer) LTally.Creations += ARenderer->ContextCreations();
  };
  TRenderer* LMain = AViewport->MainPassRenderer();
  Add(LMain);
  if (auto* LComposite = dynamic_cast<TCompositeRenderer*>(LMain))
    for (TVantrelRenderPassController* C :
         {LComposite->EmissiveBlurCtrl(), LComposite->GlobalIllumCtrl(), LComposite->GlobalIllumBlurCtrl(),
          LComposite->VoxelizeCtrl(), static_cast<TVantrelRenderPassController*>(LComposite->DeferredCompositeCtrl()),
          static_cast<TVantrelRenderPassController*>(LComposite->FXAACtrl())})
      Add(C ? C->Renderer() : nullptr);
  return LTally;
}

void BM_GlobalIlluminationUnderASlider(benchmark::State& AState, bool ANewValues) {
  if (!EngineReady()) {
    AState.SkipWithError("no usable GL context");
    return;
  }
  TPassScene LMoved(TExtra::GlobalIllumination), LLeft(TExtra::GlobalIllumination);
  int LStep = 0;
  const TContextTally LBefore = TallyContexts(LMoved.Viewport());
  bench::SideBySide(
      AState,
      [&] {
        TVantrelViewport* V = LMoved.Viewport();
        V->SetShadowStrength(ANewValues ? 0.2f + 0.01f * float(++LStep % 50) : V->GetShadowStrength());
        LMoved.Frame();
      },
      [&] { LLeft.Frame(); }, 1, "ratio", "with", "without");
  // GL contexts the writes made the moved scene's renderers create (or renderers they
  // replaced): none while the value stays.
  const TContextTally LAfter = TallyContexts(LMoved.Viewport());
  int LMade = LAfter.Creations - LBefore.Creations;
  for (size_t I = 0; I < LAfter.Renderers.size(); ++I) LMade += LAfter.Renderers[I] != LBefore.Renderers[I];
  AState.counters["contexts_made"] = LMade;
}

BENCHMARK_CAPTURE(BM_GlobalIlluminationUnderASlider, SameValue, false)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_GlobalIlluminationUnderASlider, NewValues, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_FrameWithPass, ShadowMap1024, TExtra::ShadowMap)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_FrameWithPass, GlobalIlluminationN64, TExtra::GlobalIllumination)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace vantrel
