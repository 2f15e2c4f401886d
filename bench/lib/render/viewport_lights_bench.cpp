// Milliseconds per frame of a small scene whose lights change from frame to frame, beside the
// same scene under steady lights: two spheres with one Lambert material (one opaque, one
// translucent) over a mirror (a reflection pass that draws them again under its clipping
// plane), a sun, and a lamp that the "blinking" scene switches on and off every frame. A
// lamp switched on or off only changes what the shader data block holds, so the blinking
// frame should cost what the steady one does: "ratio" is blinking / steady by the clock,
// "cpu_ratio" by the main thread's processor time (where a shader compiled during the draw
// would show). Run it with MESA_SHADER_CACHE_DISABLE=true: the driver's shader cache would
// otherwise hide most of the cost of a program made again.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "lib/materials/lambert.h"
#include "lib/render/controller_passes_reflection.h"
#include "lib/render/viewport.h"
#include "lib/scene/camera.h"
#include "lib/scene/light.h"
#include "lib/scene/sphere.h"
#include "platform/fmx/forms.h"
#include "platform/gl/gl_api.h"
#include "render_bench_support.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {

using bench::EngineReady;

class TMirroredSpheres {
 public:
  TMirroredSpheres() {
    FForm.reset(New<TForm>(static_cast<TComponent*>(nullptr)));
    FForm->SetClientSize(320, 240);
    FViewport = New<TVantrelViewport>(FForm.get());
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetManualRendering(true);
    auto* LCamera = New<TVantrelCamera>(FForm.get());
    LCamera->Position()->SetPoint(TPoint3D(0, -2, -8));
    LCamera->SetParent(FViewport);
    FViewport->SetCamera(LCamera);
    FViewport->SetUsingDesignCamera(false);
    auto* LSun = New<TVantrelLight>(FForm.get());
    LSun->SetLightType(TLightType::Directional);
    LSun->SetParent(FViewport);
    FLamp = New<TVantrelLight>(FForm.get());
    FLamp->SetLightType(TLightType::Point);
    FLamp->SetColor(0xFF00FF00);
    FLamp->Position()->SetPoint(TPoint3D(1, -3, -2));
    FLamp->SetParent(FViewport);
    auto* LMaterial = New<TVantrelLambertMaterialSource>(FForm.get());
    LMaterial->SetUseTexture0(false);
    LMaterial->SetColor(0xFFC04040);
    for (const float LX : {-1.5f, 1.5f}) {
      auto* S = New<TVantrelSphere>(FForm.get());
      S->SetSubdivisionsAxes(32);
      S->SetSubdivisionsHeight(24);
      S->SetSize(2, 2, 2);
      S->Position()->SetPoint(TPoint3D(LX, -1.5f, 0));
      S->SetMaterialSource(LMaterial);
      if (LX > 0) {
        S->SetOpacity(0.5f);
        S->SetOpaque(false);
      }
      S->SetParent(FViewport);
    }
    auto* LMirror = New<TVantrelRenderPassReflection>(FForm.get(), std::string("mirror"));
    LMirror->SetViewport(FViewport);
  }
  // One frame; ABlink switches the lamp over first.
  void Frame(bool ABlink) {
    if (ABlink) FLamp->SetEnabled(!FLamp->Enabled());
    FViewport->RenderManual();
    glFinish();
  }

 private:
  TObjectPtr<TForm> FForm;
  TVantrelViewport* FViewport = nullptr;
  TVantrelLight* FLamp = nullptr;
};

double ThreadSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

void BM_FrameWithABlinkingLamp(benchmark::State& AState) {
  if (!EngineReady()) {
    AState.SkipWithError("no usable GL context");
    return;
  }
  TMirroredSpheres LBlinking, LSteady;
  // Both lamp states drawn once before timing.
  LBlinking.Frame(true);
  LBlinking.Frame(true);
  // Processor time of the timed frames (each side's first frame is the helper's warm-up).
  struct TCpu {
    double Seconds = 0;
    bool WarmedUp = false;
  } LBlinkingCpu, LSteadyCpu;
  const auto LTimed = [](TMirroredSpheres& AScene, bool ABlink, TCpu& ACpu) {
    const double LStart = ThreadSeconds();
    AScene.Frame(ABlink);
    if (ACpu.WarmedUp) ACpu.Seconds += ThreadSeconds() - LStart;
    ACpu.WarmedUp = true;
  };
  bench::SideBySide(
      AState, [&] { LTimed(LBlinking, true, LBlinkingCpu); }, [&] { LTimed(LSteady, false, LSteadyCpu); }, 1, "ratio",
      "blinking", "steady");
  AState.counters["blinking_ms"] = AState.counters["blinking_ns"] / 1e6;
  AState.counters["steady_ms"] = AState.counters["steady_ns"] / 1e6;
  AState.counters["cpu_ratio"] = LSteadyCpu.Seconds > 0 ? LBlinkingCpu.Seconds / LSteadyCpu.Seconds : 0;
}

BENCHMARK(BM_FrameWithABlinkingLamp)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vantrel
