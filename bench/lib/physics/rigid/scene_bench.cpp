// Cost of emptying a scene body by body (a level unloaded, a swarm cleared), and of
// removing one collider of a body that many bodies touch (a tile of a crowded level): each
// should grow with the number of bodies or contacts, not with its square.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lib/physics/rigid/collider_box.h"
#include "lib/physics/rigid/collider_sphere.h"
#include "lib/physics/rigid/scene.h"

namespace vantrel {
namespace {

// An active scene with a fixed step and room for everything the benchmarks place.
void SetUpScene(TRigidScene& AScene) {
  AScene.SetFixedDeltaTime(1.0f / 60.0f);
  AScene.SetBounds({{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}});
  AScene.SetActive(true);
}

// ASteps: steps run before the removal (0: the bodies' leaves are still new to the broad phase).
void RemoveBodiesOneByOne(benchmark::State& AState, int ASteps) {
  const int Count = static_cast<int>(AState.range(0));
  for (auto _ : AState) {
    AState.PauseTiming();
    TRigidScene Scene(1.0f / 60.0f, {0, 9.81f, 0}, false, 10);
    SetUpScene(Scene);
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

// A static floor of two box colliders side by side, N spheres resting on each: the floor
// body has 2N contacts. Timed: removing one of the two colliders, with its N contacts, and
// nothing else (the scene is built, and freed, with the timer paused).
void BM_RemoveColliderWithManyContacts(benchmark::State& AState) {
  const int N = static_cast<int>(AState.range(0));
  const int Side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(N))));
  const float Spacing = 1.5f, Half = Side * Spacing * 0.5f;
  int64_t Pairs = 0;
  // Kept until the next round's paused part (the last one past the timed loop), so that
  // freeing it is never timed.
  std::unique_ptr<TRigidScene> Kept;
  for (auto _ : AState) {
    AState.PauseTiming();
    Kept.reset();
    Kept = std::make_unique<TRigidScene>(1.0f / 60.0f, TRigidVec3{0, 9.81f, 0}, false, 10);
    TRigidScene& Scene = *Kept;
    SetUpScene(Scene);
    TRigidBodyDef FloorDef;
    FloorDef.BodyType = eStaticBody;
    TRigidBody* Floor = Scene.CreateBody(FloorDef);
    TRigidCollider* Tiles[2];
    for (int t = 0; t < 2; ++t) {
      TRigidBoxColliderDef D;
      D.Set(TRigidTransform({(t == 0 ? -1.0f : 1.0f) * (Half + 0.5f), 0.5f, 0.0f}, TRigidMat3::Identity()),
            {2.0f * Half, 1.0f, 2.0f * Half});
      Tiles[t] = Floor->AddCollider<TRigidBoxCollider>(D);
      for (int i = 0; i < N; ++i) {
        TRigidBodyDef B;
        B.BodyType = eDynamicBody;
        B.Position = {(t == 0 ? -1.0f : 1.0f) * (Half + 0.5f) - Half + Spacing * (0.5f + static_cast<float>(i % Side)),
                      -0.5f, -Half + Spacing * (0.5f + static_cast<float>(i / Side))};
        TRigidSphereColliderDef C;
        C.Set(TRigidTransform::Identity(), 0.5f);
        Scene.CreateBody(B)->AddCollider<TRigidSphereCollider>(C);
      }
    }
    Scene.Step();
    // The tile whose pairs do not lead the floor's list: a removal that went back to the
    // head after every pair would pass the other tile's pairs each time.
    const TRigidContactConstraint* Head = Floor->GetFirstContactEdge()->Constraint;
    TRigidCollider* Removed = Head->A == Tiles[0] || Head->B == Tiles[0] ? Tiles[1] : Tiles[0];
    const int32_t Before = Scene.GetContactManager().ContactCount();
    AState.ResumeTiming();
    Floor->RemoveCollider(Removed);
    Pairs = Before - Scene.GetContactManager().ContactCount();
  }
  AState.counters["contacts_removed"] = static_cast<double>(Pairs);
}
BENCHMARK(BM_RemoveColliderWithManyContacts)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vantrel
