// Cost of a step with a body resting on a level terrain, where the contacts come from the
// mesh routines: a box (its footprint over a few hundred or many thousand triangles) and a
// closed mesh cube (coarse and 8 times finer on both sides). Each should grow with the
// triangles under the body, not with their square.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "lib/physics/rigid/collider_box.h"
#include "lib/physics/rigid/collider_mesh.h"
#include "lib/physics/rigid/collider_terrain.h"
#include "lib/physics/rigid/scene.h"

namespace vantrel {
namespace {

// A level N x N grid with spacing ASpacing about the origin, facing -Y (up).
TRigidMeshData LevelGround(int N, float ASpacing) {
  TRigidMeshData M;
  const float Half = static_cast<float>(N - 1) * ASpacing * 0.5f;
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < N; ++x) M.Vertices.push_back({static_cast<float>(x) * ASpacing - Half, 0.0f,
                                                      static_cast<float>(z) * ASpacing - Half});
  for (int z = 0; z + 1 < N; ++z)
    for (int x = 0; x + 1 < N; ++x) {
      const int i = z * N + x;
      for (int k : {i, i + N, i + 1, i + 1, i + N, i + N + 1}) M.Indices.push_back(k);
    }
  return M;
}

// A closed cube of half size AHalf, each face split into N x N quads; AFlip winds it the
// other way round.
TRigidMeshData SplitCube(int N, float AHalf, bool AFlip) {
  TRigidMeshData M;
  for (int Axis = 0; Axis < 3; ++Axis)
    for (const float Side : {-AHalf, AHalf}) {
      const int U = (Axis + 1) % 3, V = (Axis + 2) % 3;
      const int First = static_cast<int>(M.Vertices.size());
      for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i) {
          TRigidVec3 P;
          P[Axis] = Side;
          P[U] = AHalf * (2.0f * static_cast<float>(i) / static_cast<float>(N) - 1.0f);
          P[V] = AHalf * (2.0f * static_cast<float>(j) / static_cast<float>(N) - 1.0f);
          M.Vertices.push_back(P);
        }
      for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
          const int a = First + j * (N + 1) + i, c = a + N + 1;
          for (std::array<int, 3> T : {std::array{a, a + 1, c + 1}, std::array{a, c + 1, c}}) {
            if ((Side > 0) != AFlip) std::swap(T[1], T[2]);
            M.Indices.insert(M.Indices.end(), T.begin(), T.end());
          }
        }
    }
  return M;
}

// A scene that never sleeps, with the level ground and one dynamic body over its middle.
std::unique_ptr<TRigidScene> GroundScene(int AGrid, float ASpacing, float AHalfHeight, TRigidBody*& ABody) {
  auto S = std::make_unique<TRigidScene>(1.0f / 60.0f, TRigidVec3{0, 9.81f, 0}, false, 10);
  S->SetFixedDeltaTime(1.0f / 60.0f);
  S->SetBounds({{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}});
  S->SetAllowSleep(false);
  S->SetActive(true);
  TRigidBodyDef G;
  G.BodyType = eStaticBody;
  TRigidTerrainColliderDef T;
  T.Set(TRigidTransform::Identity(), TMatrix3D::Identity, LevelGround(AGrid, ASpacing));
  S->CreateBody(G)->AddCollider<TRigidTerrainCollider>(T);
  TRigidBodyDef B;
  B.BodyType = eDynamicBody;
  B.Position = {0.1f, -AHalfHeight, 0.2f};
  ABody = S->CreateBody(B);
  return S;
}

// Steps timed once the body has settled.
void TimeSteps(benchmark::State& AState, TRigidScene& AScene, TRigidBody* ABody) {
  for (int i = 0; i < 30; ++i) AScene.Step();
  for (auto _ : AState) AScene.Step();
  AState.counters["rest_y"] = ABody->GetTransform().Position.Y;
}

// A box of half size (arg, 1, arg) on a 200 x 200 grid of spacing 0.5.
void BM_BoxOnTerrain(benchmark::State& AState) {
  const float Half = static_cast<float>(AState.range(0));
  TRigidBody* Box = nullptr;
  auto S = GroundScene(200, 0.5f, 1.0f, Box);
  TRigidBoxColliderDef D;
  D.Set(TRigidTransform::Identity(), {2 * Half, 2.0f, 2 * Half});
  D.SetDensity(1.0f);
  Box->AddCollider<TRigidBoxCollider>(D);
  TimeSteps(AState, *S, Box);
}
BENCHMARK(BM_BoxOnTerrain)->Arg(5)->Arg(40)->Unit(benchmark::kMillisecond);

// A cube of half size 1 split into 12 * N^2 triangles (arg 0) on a 10-unit terrain of
// spacing 1 / arg 1.
void BM_MeshCubeOnTerrain(benchmark::State& AState) {
  const int N = static_cast<int>(AState.range(0));
  const float Spacing = 1.0f / static_cast<float>(AState.range(1));
  TRigidBody* Cube = nullptr;
  auto S = GroundScene(static_cast<int>(10.0f / Spacing) + 1, Spacing, 1.0f, Cube);
  // The winding that makes the faces look out of the cube.
  for (const bool Flip : {false, true}) {
    TRigidMeshColliderDef D;
    D.Set(TRigidTransform::Identity(), TMatrix3D::Identity, SplitCube(N, 1.0f, Flip));
    D.SetDensity(1.0f);
    auto* C = Cube->AddCollider<TRigidMeshCollider>(D);
    const TRigidTriangle& T = C->Mesh().Triangles.front();
    if (RigidVecDot(T.Normal(), T.Center()) > 0.0f) break;
    Cube->RemoveCollider(C);
  }
  AState.counters["triangles"] = 12.0 * N * N;
  TimeSteps(AState, *S, Cube);
}
// 192 triangles on spacing 0.25; both 8 times finer (1452 on 0.0884); 12288 on 0.25.
BENCHMARK(BM_MeshCubeOnTerrain)->Args({4, 4})->Args({11, 11})->Args({32, 4})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
