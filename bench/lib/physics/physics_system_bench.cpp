// What the physics system adds to the bare physics scene: 500 sphere controls raining on a
// height-map terrain control, stepped through the component (bodies made from the
// controls, one pose copy per moving sphere per step written back to its control), beside
// a bare scene with the same bodies stepped alone. Both worlds are built fresh for each
// run and stepped in turn (one step of each), timed in thread CPU time so that both see
// the same machine load. Counters: milliseconds per step of each and their ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "lib/physics/physics.h"
#include "lib/physics/rigid/collider_sphere.h"
#include "lib/physics/rigid/collider_terrain.h"
#include "lib/scene/sphere.h"
#include "lib/scene/terrain.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/threads.h"

namespace {

using namespace vantrel;

constexpr int Spheres = 500;
constexpr int Steps = 300;  // 9 s at the component's 1/33 s
constexpr float Dt = 1.0f / 33.0f;

double ThreadMs() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return T.tv_sec * 1e3 + T.tv_nsec / 1e6;
}

TBitmap* HillsMap() {
  static TBitmap* LMap = [] {
    TBitmap* M = New<TBitmap>();
    M->SetSize(256, 256);
    for (int Y = 0; Y < 256; ++Y)
      for (int X = 0; X < 256; ++X) {
        const double U = X / 256.0 - 0.5, V = Y / 256.0 - 0.5;
        const auto R = uint8_t(127.5 + 100 * std::sin(U * 9) * std::cos(V * 7));
        M->SetPixel(X, Y, MakeAlphaColor(R, R, R));
      }
    return M;
  }();
  return LMap;
}

TPoint3D SpherePosition(int I) {
  return {float(I % 25) * 8 - 96, -60.0f - float(I % 3) * 5, float(I / 25) * 8 - 76};
}

// The component's world: a terrain control, sphere controls, the system with a prefab each.
struct TSystemWorld {
  TObjectPtr<TComponent> Root{New<TComponent>(static_cast<TComponent*>(nullptr))};
  TVantrelTerrain* Terrain = nullptr;
  TVantrelPhysicsSystem* System = nullptr;
  std::vector<TVantrelSphere*> Balls;

  TSystemWorld() {
    Terrain = New<TVantrelTerrain>(Root.get());
    Terrain->BeginUpdate();
    Terrain->SetHeightMap(HillsMap());
    Terrain->SetXYResolution(128, 128);
    Terrain->SetSize(500, 50, 500);
    Terrain->EndUpdate();
    System = New<TVantrelPhysicsSystem>(Root.get());
    System->SetSize(1000, 1000, 1000);
    auto* P = System->Colliders()->Add();
    P->SetControl(Terrain);
    P->SetKind(ckTerrain);
    for (int I = 0; I < Spheres; ++I) {
      auto* B = New<TVantrelSphere>(Root.get());
      B->Position()->SetPoint(SpherePosition(I));
      Balls.push_back(B);
      auto* Q = System->Colliders()->Add();
      Q->SetControl(B);
      Q->SetKind(ckSphere);
      Q->SetBodyType(eDynamicBody);
    }
    System->Engine()->SetFixedDeltaTime(Dt);
    System->SetActive(true);
  }
  void Step() { System->Step(); }
};

// The same bodies in a bare scene: the terrain's triangles as the system took them.
struct TSceneWorld {
  std::unique_ptr<TRigidScene> Scene;

  explicit TSceneWorld(const TSystemWorld& ASource) {
    Scene = std::make_unique<TRigidScene>(Dt, TRigidVec3(0, 9.81f, 0), false, 10);
    Scene->SetFixedDeltaTime(Dt);
    Scene->SetBounds({{-500, -500, -500}, {500, 500, 500}});
    Scene->SetActive(true);
    const TRigidCollider* LTerrain = dynamic_cast<TRigidBody*>(ASource.Terrain->TagObject())->GetFirstCollider();
    TRigidBodyDef G;
    TRigidBody* Ground = Scene->CreateBody(G);
    TRigidTerrainColliderDef GD;
    GD.Set(LTerrain->Local(), ASource.Terrain->GetMeshMatrix(), RigidMeshDataOf(*ASource.Terrain));
    Ground->AddCollider<TRigidTerrainCollider>(GD);
    for (int I = 0; I < Spheres; ++I) {
      TRigidBodyDef D;
      D.BodyType = eDynamicBody;
      D.LinearDamping = 0.5f;
      D.AngularDamping = 0.2f;
      TRigidBody* B = Scene->CreateBody(D);
      TRigidSphereColliderDef SD;
      TRigidTransform Tx = TRigidTransform::Identity();
      Tx.Position = RigidVecFromPoint(SpherePosition(I));
      SD.Set(Tx, 0.5f);
      B->AddCollider<TRigidSphereCollider>(SD);
    }
  }
  void Step() {
    Scene->Step();
    Scene->Update();
  }
};

void BM_SystemBesideBareScene(benchmark::State& AState) {
  double LSystemMs = 0, LSceneMs = 0;
  int64_t LStepped = 0;
  for (auto _ : AState) {
    // The counters time the steps alone; the worlds are built fresh for each run.
    TSystemWorld LSystem;
    TSceneWorld LScene(LSystem);
    for (int I = 0; I < Steps; ++I) {
      const double T0 = ThreadMs();
      LSystem.Step();
      TThread::CheckSynchronize();
      const double T1 = ThreadMs();
      LScene.Step();
      LSceneMs += ThreadMs() - T1;
      LSystemMs += T1 - T0;
    }
    LStepped += Steps;
  }
  AState.counters["system_ms_per_step"] = LSystemMs / double(LStepped);
  AState.counters["scene_ms_per_step"] = LSceneMs / double(LStepped);
  AState.counters["overhead_ratio"] = LSceneMs > 0 ? LSystemMs / LSceneMs : 0;
}
BENCHMARK(BM_SystemBesideBareScene)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
