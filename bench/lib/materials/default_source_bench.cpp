// What a material source's switches cost away from drawing: making a PBR source, loading
// one from a definition with six maps (every switch is cleared and set again), and
// switching shadows on and off on a source whose maps hold 256 x 256 pictures (the pool is
// brought in step and the material rebuilt each time).
#include <benchmark/benchmark.h>

#include "lib/defs/def_types.h"
#include "lib/materials/materials_bench_support.h"
#include "lib/materials/pbr.h"
#include "platform/fmx/bitmap.h"

namespace vantrel {
namespace {

void BM_NewPBRSource(benchmark::State& AState) {
  if (!bench::MaterialsReady()) return AState.SkipWithError("no GL display");
  for (auto _ : AState) {
    TObjectPtr<TVantrelPBRMaterialSource> LSource(New<TVantrelPBRMaterialSource>(nullptr));
    benchmark::DoNotOptimize(LSource.get());
  }
}
BENCHMARK(BM_NewPBRSource)->Unit(benchmark::kMillisecond);

void BM_PBRSourceFromDefinition(benchmark::State& AState) {
  if (!bench::MaterialsReady()) return AState.SkipWithError("no GL display");
  TMaterialDef LDef;
  LDef.ShadingModel = TVantrelShadingModel::smPBR;
  for (TColorChannelDef C : {TColorChannelDef::Diffuse, TColorChannelDef::Normal, TColorChannelDef::Metalness,
                             TColorChannelDef::Roughness, TColorChannelDef::AO, TColorChannelDef::Emissive})
    LDef.AddTexture(C, nullptr, false);
  for (auto _ : AState) {
    TObjectPtr<TVantrelPBRMaterialSource> LSource(New<TVantrelPBRMaterialSource>(nullptr));
    LSource->LoadFromDefinition(&LDef);
    benchmark::DoNotOptimize(LSource.get());
  }
}
BENCHMARK(BM_PBRSourceFromDefinition)->Unit(benchmark::kMillisecond);

void BM_PBRShadowsOnAndOff(benchmark::State& AState) {
  if (!bench::MaterialsReady()) return AState.SkipWithError("no GL display");
  TObjectPtr<TVantrelPBRMaterialSource> LSource(New<TVantrelPBRMaterialSource>(nullptr));
  TObjectPtr<TBitmap> LPicture(New<TBitmap>(256, 256));
  LPicture->Clear(0xFF808080);
  for (int I = 0; I < LSource->Bitmaps()->Count(); ++I) LSource->Bitmaps()->Items(I)->SetBitmap(LPicture.get());
  for (auto _ : AState) {
    LSource->SetShadows(true);
    LSource->SetShadows(false);
  }
}
BENCHMARK(BM_PBRShadowsOnAndOff)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
