// Cost of emptying a scene body by body (a level unloaded, a swarm cleared): it should
// grow with the number of bodies, not with its square.
#include <benchmark/benchmark.h>

#include <vector>

#include "lib/physics/rigid/collider_sphere.h"
#include "lib/physics/rigid/scene.h"

namespace vantrel {
namespace {

// ASteps: steps run before the removal (0: the bodies' leaves are still new to the broad phase).
void RemoveBodiesOneByOne(benchmark::State& AState, int ASteps) {
  const int Count = static_cast<int>(AState.range(0));
  for (auto _ : AState) {
    AState.PauseTiming();
    TRigidScene Scene(1.0f / 60.0f, {0, 9.81f, 0}, false, 10);
    Scene.SetFixedDeltaTime(1.0f / 60.0f);
    Scene.SetBounds({{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}});
    Scene.SetActive(true);
    std::vector<TRigidBody*> Bodies;
    Bodies.reserve(Count);
    for (int i = 0; i < Count; ++i) {
      TRigidBodyDef D;
      D.BodyType = eDynamicBody;
      D.Position = {static_cast<float>(i % 100) * 3.0f, 0.0f, static_cast<float>(i / 100) * 3.0f};
      TRigidBody* B = Scene.CreateBody(D);
      TRigidSphereColliderDef C;
      C.Set(TRigidTransform::Identity(), 0.5f);
      B->AddCollider<TRigidSphereCollider>(C);
      Bodies.push_back(B);
    }
    for (int s = 0; s < ASteps; ++s) Scene.Step();
    AState.ResumeTiming();
    for (TRigidBody* B : Bodies) Scene.RemoveBody(B);
    benchmark::DoNotOptimize(Scene.BodyCount());
  }
  AState.SetItemsProcessed(AState.iterations() * Count);
}
void BM_RemoveFreshBodiesOneByOne(benchmark::State& AState) { RemoveBodiesOneByOne(AState, 0); }
void BM_RemoveSteppedBodiesOneByOne(benchmark::State& AState) { RemoveBodiesOneByOne(AState, 1); }
BENCHMARK(BM_RemoveFreshBodiesOneByOne)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveSteppedBodiesOneByOne)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
