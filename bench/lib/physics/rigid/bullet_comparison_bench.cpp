// The same scenes in this engine and in Bullet, built side by side in one process and
// stepped in turn (one step of ours, one of Bullet's), so that both see the same machine
// load. Fixed step 1/60 s, 600 steps, 10 solver iterations, matched masses and inertia.
// Per scene: milliseconds of thread CPU time per step for each engine (over three runs),
// the ratio ours / Bullet, and each engine's stability figure:
//   1. 1,000 boxes in a 10 x 10 x 10 grid dropped on a ground box: lowest box centre
//      height after 10 s (resting is 0.5);
//   2. a 20-level pyramid of 210 boxes: how far the top box moved in 10 s;
//   3. 500 spheres raining in 25 columns on a 256 x 256 height-map mesh: spheres whose
//      centre ends below the surface + 0.3;
//   4. the project's own 20-level pyramid (boxes 1.01 m apart, friction 0.4, restitution
//      0.2, damping 0.5 and 0.1): the largest distance any box moved.
// Heights are measured up from the ground; the engine's world has +Y pointing down, so a
// height h is Y = -h, and gravity is +9.81 along Y for both engines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/physics/rigid/collider_box.h"
#include "lib/physics/rigid/collider_sphere.h"
#include "lib/physics/rigid/collider_terrain.h"
#include "lib/physics/rigid/scene.h"

#ifdef VANTREL_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace vantrel {
namespace {

constexpr float Dt = 1.0f / 60.0f;
constexpr int Steps = 600;
constexpr int Iterations = 10;
constexpr float Gravity = 9.81f;

// A body as both engines get it.
struct TBodySpec {
  bool Sphere;
  TRigidVec3 Half;  // box half extents, or (r, r, r)
  TRigidVec3 Position;
  bool Static;
};

struct TSceneSpec {
  std::vector<TBodySpec> Bodies;
  TRigidMeshData Terrain;  // optional static mesh
  // Per pair, as both engines end up using them.
  float Friction = 0.36f, Restitution = 0.0f;
  float LinearDamping = 0.0f, AngularDamping = 0.0f;
};

// CPU time of this thread in milliseconds: steadier than wall time on a busy machine.
double ThreadMs() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return T.tv_sec * 1e3 + T.tv_nsec / 1e6;
}

class TWorld {
 public:
  virtual ~TWorld() = default;
  virtual void Step() = 0;
  // Centres of the dynamic bodies, in the order of the scene's bodies.
  virtual std::vector<TRigidVec3> Positions() const = 0;
};

// ---- This engine ----

class TVantrelWorld : public TWorld {
 public:
  explicit TVantrelWorld(const TSceneSpec& ASpec) : FScene(Dt, {0, Gravity, 0}, false, Iterations) {
    FScene.SetFixedDeltaTime(Dt);
    FScene.SetBounds({{-1000, -1000, -1000}, {1000, 1000, 1000}});
    FScene.SetActive(true);
    // A pair's friction is sqrt(fa fb) and its restitution max(ra, rb): equal values per
    // body give the pair values.
    if (!ASpec.Terrain.Indices.empty()) {
      TRigidBodyDef D;
      TRigidBody* B = FScene.CreateBody(D);
      TRigidTerrainColliderDef C;
      C.Set(TRigidTransform::Identity(), TMatrix3D::Identity, ASpec.Terrain);
      C.SetDensity(0);
      C.SetFriction(ASpec.Friction);
      C.SetRestitution(ASpec.Restitution);
      B->AddCollider<TRigidTerrainCollider>(C);
    }
    for (const TBodySpec& Spec : ASpec.Bodies) {
      TRigidBodyDef D;
      D.BodyType = Spec.Static ? eStaticBody : eDynamicBody;
      D.Position = Spec.Position;
      D.LinearDamping = ASpec.LinearDamping;
      D.AngularDamping = ASpec.AngularDamping;
      TRigidBody* B = FScene.CreateBody(D);
      if (Spec.Sphere) {
        TRigidSphereColliderDef C;
        C.Set(TRigidTransform::Identity(), Spec.Half.X);
        C.SetFriction(ASpec.Friction);
        C.SetRestitution(ASpec.Restitution);
        B->AddCollider<TRigidSphereCollider>(C);
      } else {
        TRigidBoxColliderDef C;
        C.Set(TRigidTransform::Identity(), Spec.Half * 2.0f);
        C.SetFriction(ASpec.Friction);
        C.SetRestitution(ASpec.Restitution);
        B->AddCollider<TRigidBoxCollider>(C);
      }
      if (!Spec.Static) FDynamic.push_back(B);
    }
  }
  void Step() override { FScene.Step(); }
  std::vector<TRigidVec3> Positions() const override {
    std::vector<TRigidVec3> R;
    for (const TRigidBody* B : FDynamic) R.push_back(B->WorldCenter());
    return R;
  }

 private:
  TRigidScene FScene;
  std::vector<TRigidBody*> FDynamic;
};

// ---- Bullet ----

#ifdef VANTREL_HAVE_BULLET
class TBulletWorld : public TWorld {
 public:
  explicit TBulletWorld(const TSceneSpec& ASpec)
      : FDispatcher(&FConfig), FWorld(&FDispatcher, &FBroadphase, &FSolver, &FConfig) {
    FWorld.setGravity({0, Gravity, 0});
    FWorld.getSolverInfo().m_numIterations = Iterations;
    // Bullet multiplies the two bodies' friction and restitution.
    FFriction = std::sqrt(ASpec.Friction);
    FRestitution = std::sqrt(ASpec.Restitution);
    FLinearDamping = BulletDamping(ASpec.LinearDamping);
    FAngularDamping = BulletDamping(ASpec.AngularDamping);
    gDeactivationTime = 0.5f;
    if (!ASpec.Terrain.Indices.empty()) {
      FMesh = std::make_unique<btTriangleMesh>();
      const auto& V = ASpec.Terrain.Vertices;
      const auto& I = ASpec.Terrain.Indices;
      for (size_t k = 0; k + 2 < I.size(); k += 3)
        FMesh->addTriangle({V[I[k]].X, V[I[k]].Y, V[I[k]].Z}, {V[I[k + 1]].X, V[I[k + 1]].Y, V[I[k + 1]].Z},
                           {V[I[k + 2]].X, V[I[k + 2]].Y, V[I[k + 2]].Z});
      FShapes.push_back(std::make_unique<btBvhTriangleMeshShape>(FMesh.get(), true));
      AddBody(FShapes.back().get(), {0, 0, 0}, 0, {0, 0, 0});
    }
    for (const TBodySpec& Spec : ASpec.Bodies) {
      const TRigidVec3 E = Spec.Half;
      // This engine weighs every shape as its box: density 1 over the full box.
      const btScalar Mass = Spec.Static ? 0 : 8 * E.X * E.Y * E.Z;
      const btVector3 Inertia =
          Spec.Static ? btVector3(0, 0, 0)
                      : btVector3(Mass / 3 * (E.Y * E.Y + E.Z * E.Z), Mass / 3 * (E.X * E.X + E.Z * E.Z),
                                  Mass / 3 * (E.X * E.X + E.Y * E.Y));
      if (Spec.Sphere) FShapes.push_back(std::make_unique<btSphereShape>(E.X));
      else FShapes.push_back(std::make_unique<btBoxShape>(btVector3(E.X, E.Y, E.Z)));
      btRigidBody* B = AddBody(FShapes.back().get(), Spec.Position, Mass, Inertia);
      if (!Spec.Static) FDynamic.push_back(B);
    }
  }
  ~TBulletWorld() override {
    for (auto& B : FBodies) FWorld.removeRigidBody(B.get());
  }
  void Step() override { FWorld.stepSimulation(Dt, 0, Dt); }
  std::vector<TRigidVec3> Positions() const override {
    std::vector<TRigidVec3> R;
    for (const btRigidBody* B : FDynamic) {
      const btVector3& P = B->getCenterOfMassPosition();
      R.push_back({P.x(), P.y(), P.z()});
    }
    return R;
  }

 private:
  // Damping per second that matches v / (1 + dt c) per step: (1 - d)^dt = 1 / (1 + dt c).
  static btScalar BulletDamping(float C) { return 1.0f - std::pow(1.0f / (1.0f + Dt * C), 1.0f / Dt); }

  btRigidBody* AddBody(btCollisionShape* AShape, const TRigidVec3& APos, btScalar AMass, const btVector3& AInertia) {
    btTransform T;
    T.setIdentity();
    T.setOrigin({APos.X, APos.Y, APos.Z});
    FStates.push_back(std::make_unique<btDefaultMotionState>(T));
    btRigidBody::btRigidBodyConstructionInfo Info(AMass, FStates.back().get(), AShape, AInertia);
    Info.m_friction = FFriction;
    Info.m_restitution = FRestitution;
    Info.m_linearDamping = FLinearDamping;
    Info.m_angularDamping = FAngularDamping;
    // The same sleep thresholds as this engine's islands.
    Info.m_linearSleepingThreshold = 0.1f;     // |v|^2 <= 0.01
    Info.m_angularSleepingThreshold = 0.2288f;  // |w|^2 <= 0.0523599
    FBodies.push_back(std::make_unique<btRigidBody>(Info));
    FWorld.addRigidBody(FBodies.back().get());
    return FBodies.back().get();
  }

  btDefaultCollisionConfiguration FConfig;
  btCollisionDispatcher FDispatcher;
  btDbvtBroadphase FBroadphase;
  btSequentialImpulseConstraintSolver FSolver;
  btDiscreteDynamicsWorld FWorld;
  btScalar FFriction = 0, FRestitution = 0, FLinearDamping = 0, FAngularDamping = 0;
  std::vector<std::unique_ptr<btCollisionShape>> FShapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> FStates;
  std::vector<std::unique_ptr<btRigidBody>> FBodies;
  std::vector<btRigidBody*> FDynamic;
  std::unique_ptr<btTriangleMesh> FMesh;
};
#endif

// A scene's stability figure from the final centres of its dynamic bodies.
using TFigure = std::function<float(const std::vector<TRigidVec3>&)>;

// Each scene runs this many times, each time from a fresh pair of worlds; the times add
// up, which evens out the load of a shared machine.
constexpr int Rounds = 3;

void Measure(benchmark::State& AState, const char* AName, const TSceneSpec& ASpec, const char* AFigureName,
             const TFigure& AFigure) {
  for (auto _ : AState) {
    std::vector<std::unique_ptr<TWorld>> Worlds;
    std::vector<double> Ms;
    for (int Round = 0; Round < Rounds; ++Round) {
      Worlds.clear();
      Worlds.push_back(std::make_unique<TVantrelWorld>(ASpec));
#ifdef VANTREL_HAVE_BULLET
      Worlds.push_back(std::make_unique<TBulletWorld>(ASpec));
#else
      AState.SetLabel("Bullet not found (libbullet-dev): comparison skipped");
#endif
      Ms.resize(Worlds.size(), 0.0);
      for (int i = 0; i < Steps; ++i)
        for (size_t w = 0; w < Worlds.size(); ++w) {
          const double Start = ThreadMs();
          Worlds[w]->Step();
          Ms[w] += ThreadMs() - Start;
        }
    }
    const char* Names[] = {"vantrel", "bullet"};
    std::string Line = AName;
    for (size_t w = 0; w < Worlds.size(); ++w) {
      const double PerStep = Ms[w] / (Steps * Rounds);
      const float Figure = AFigure(Worlds[w]->Positions());
      AState.counters[std::string(Names[w]) + "_ms"] = PerStep;
      AState.counters[std::string(Names[w]) + "_" + AFigureName] = Figure;
      char Part[160];
      std::snprintf(Part, sizeof Part, "  %s %.3f ms/step, %s %.3f", Names[w], PerStep, AFigureName, Figure);
      Line += Part;
    }
    if (Worlds.size() == 2) {
      const double Ratio = Ms[0] / Ms[1];
      AState.counters["ratio"] = Ratio;
      char Part[64];
      std::snprintf(Part, sizeof Part, "  ratio %.2f", Ratio);
      Line += Part;
    }
    std::printf("%s\n", Line.c_str());
    std::fflush(stdout);
  }
}

TBodySpec Box(float AX, float AHeight, float AZ) { return {false, {0.5f, 0.5f, 0.5f}, {AX, -AHeight, AZ}, false}; }
TBodySpec Ground() { return {false, {50.0f, 0.5f, 50.0f}, {0, 0.5f, 0}, true}; }

float Height(const TRigidVec3& P) { return -P.Y; }

void BM_BoxGrid(benchmark::State& AState) {
  TSceneSpec Spec;
  Spec.Bodies.push_back(Ground());
  // The lowest layer's bottom faces 1 m above the ground.
  for (int Layer = 0; Layer < 10; ++Layer)
    for (int x = 0; x < 10; ++x)
      for (int z = 0; z < 10; ++z) Spec.Bodies.push_back(Box((x - 4.5f) * 1.5f, 1.5f + Layer * 1.5f, (z - 4.5f) * 1.5f));
  Measure(AState, "box grid", Spec, "lowest_box", [](const std::vector<TRigidVec3>& P) {
    float Lowest = 1e9f;
    for (const TRigidVec3& C : P) Lowest = std::min(Lowest, Height(C));
    return Lowest;
  });
}

// Level L holds 20 - L boxes ASpacing apart, shifted half a spacing per level; the top box is last.
TSceneSpec Pyramid(float ASpacing) {
  TSceneSpec Spec;
  Spec.Bodies.push_back(Ground());
  for (int Level = 0; Level < 20; ++Level)
    for (int i = 0; i < 20 - Level; ++i)
      Spec.Bodies.push_back(Box((i - (19 - Level) * 0.5f) * ASpacing, 0.5f + Level, 0));
  return Spec;
}

std::vector<TRigidVec3> StartCentres(const TSceneSpec& ASpec) {
  std::vector<TRigidVec3> R;
  for (const TBodySpec& B : ASpec.Bodies)
    if (!B.Static) R.push_back(B.Position);
  return R;
}

void BM_Pyramid(benchmark::State& AState) {
  const TSceneSpec Spec = Pyramid(1.0f);
  const TRigidVec3 Top = StartCentres(Spec).back();
  Measure(AState, "pyramid", Spec, "top_drift",
          [&](const std::vector<TRigidVec3>& P) { return RigidVecLength(P.back() - Top); });
}

float TerrainHeight(float X, float Z) { return 2.0f * std::sin(0.05f * X) * std::cos(0.05f * Z); }

// 256 x 256 vertices 1 m apart, centred on the origin; faces point up (-Y).
TRigidMeshData HeightMap() {
  constexpr int N = 256;
  TRigidMeshData M;
  const float Half = (N - 1) * 0.5f;
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < N; ++x) M.Vertices.push_back({x - Half, -TerrainHeight(x - Half, z - Half), z - Half});
  for (int z = 0; z + 1 < N; ++z)
    for (int x = 0; x + 1 < N; ++x) {
      const int i = z * N + x;
      for (int k : {i, i + N, i + 1, i + 1, i + N, i + N + 1}) M.Indices.push_back(k);
    }
  return M;
}

void BM_SpheresOnTerrain(benchmark::State& AState) {
  TSceneSpec Spec;
  Spec.Terrain = HeightMap();
  // 25 columns 8 m apart, 20 spheres each, 2 m apart vertically, the lowest 2 m up.
  for (int Column = 0; Column < 25; ++Column)
    for (int k = 0; k < 20; ++k) {
      const float X = (Column % 5 - 2) * 8.0f + 0.3f, Z = (Column / 5 - 2) * 8.0f + 0.2f;
      Spec.Bodies.push_back({true, {0.5f, 0.5f, 0.5f}, {X, -(TerrainHeight(X, Z) + 2.0f + k * 2.0f), Z}, false});
    }
  Measure(AState, "spheres on terrain", Spec, "sunk", [](const std::vector<TRigidVec3>& P) {
    int Sunk = 0;
    for (const TRigidVec3& C : P) Sunk += Height(C) < TerrainHeight(C.X, C.Z) + 0.3f;
    return static_cast<float>(Sunk);
  });
}

void BM_PyramidBouncyDamped(benchmark::State& AState) {
  TSceneSpec Spec = Pyramid(1.01f);
  Spec.Friction = 0.4f;
  Spec.Restitution = 0.2f;
  Spec.LinearDamping = 0.5f;
  Spec.AngularDamping = 0.1f;
  const std::vector<TRigidVec3> Start = StartCentres(Spec);
  Measure(AState, "pyramid (friction 0.4, restitution 0.2, damped)", Spec, "max_drift",
          [&](const std::vector<TRigidVec3>& P) {
            float Drift = 0;
            for (size_t i = 0; i < Start.size(); ++i) Drift = std::max(Drift, RigidVecLength(P[i] - Start[i]));
            return Drift;
          });
}

BENCHMARK(BM_BoxGrid)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Pyramid)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpheresOnTerrain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PyramidBouncyDamped)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vantrel
