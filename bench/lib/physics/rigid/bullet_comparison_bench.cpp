// The same scenes in this engine and in Bullet, at a fixed step of 1/60 s with matched
// masses, inertia, friction, restitution, damping, sleep thresholds and 10 iterations:
// milliseconds of CPU time per step for each engine, their ratio, and a correctness figure for each.
//   - 1,000 boxes falling on a ground box and settling (deepest penetration at the end);
//   - a 20-level box pyramid (deepest penetration, and whether it stands after 10 s);
//   - 500 spheres raining on a 256 x 256 height-map mesh (deepest penetration into the
//     terrain, measured against the triangles themselves).
// Gravity points along +Y as in the engine's world; it makes no difference to Bullet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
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
constexpr int Iterations = 10;
constexpr float Gravity = 9.81f;
constexpr float Friction = 0.4f, Restitution = 0.2f;
constexpr float LinearDamping = 0.5f, AngularDamping = 0.1f;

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
  int Steps;
};

// What a run reports.
struct TRunResult {
  double MsPerStep = 0;
  float DeepestPenetration = 0;  // positive: overlap
  std::vector<TRigidVec3> Positions;  // of the dynamic bodies, in spec order
};

float TerrainHeight(float X, float Z) { return 2.0f * std::sin(X * 0.08f) * std::cos(Z * 0.06f); }

TRigidMeshData HeightMap(int N) {
  TRigidMeshData M;
  const float Half = (N - 1) * 0.5f;
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < N; ++x) M.Vertices.push_back({x - Half, TerrainHeight(x - Half, z - Half), z - Half});
  for (int z = 0; z + 1 < N; ++z)
    for (int x = 0; x + 1 < N; ++x) {
      const int i = z * N + x;
      for (int k : {i, i + N, i + 1, i + 1, i + N, i + N + 1}) M.Indices.push_back(k);
    }
  return M;
}

// CPU time of this thread in milliseconds: steadier than wall time on a busy machine.
double ThreadMs() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return T.tv_sec * 1e3 + T.tv_nsec / 1e6;
}

// ---- This engine ----

TRunResult RunVantrel(const TSceneSpec& ASpec) {
  TRigidScene S(Dt, {0, Gravity, 0}, false, Iterations);
  S.SetFixedDeltaTime(Dt);
  S.SetBounds({{-1000, -1000, -1000}, {1000, 1000, 1000}});
  S.SetActive(true);
  if (!ASpec.Terrain.Indices.empty()) {
    TRigidBodyDef D;
    TRigidBody* B = S.CreateBody(D);
    TRigidTerrainColliderDef C;
    C.Set(TRigidTransform::Identity(), TMatrix3D::Identity, ASpec.Terrain);
    C.SetDensity(0);
    C.SetFriction(Friction);
    C.SetRestitution(Restitution);
    B->AddCollider<TRigidTerrainCollider>(C);
  }
  std::vector<TRigidBody*> Dynamic;
  for (const TBodySpec& Spec : ASpec.Bodies) {
    TRigidBodyDef D;
    D.BodyType = Spec.Static ? eStaticBody : eDynamicBody;
    D.Position = Spec.Position;
    D.LinearDamping = LinearDamping;
    D.AngularDamping = AngularDamping;
    TRigidBody* B = S.CreateBody(D);
    if (Spec.Sphere) {
      TRigidSphereColliderDef C;
      C.Set(TRigidTransform::Identity(), Spec.Half.X);
      C.SetFriction(Friction);
      C.SetRestitution(Restitution);
      B->AddCollider<TRigidSphereCollider>(C);
    } else {
      TRigidBoxColliderDef C;
      C.Set(TRigidTransform::Identity(), Spec.Half * 2.0f);
      C.SetFriction(Friction);
      C.SetRestitution(Restitution);
      B->AddCollider<TRigidBoxCollider>(C);
    }
    if (!Spec.Static) Dynamic.push_back(B);
  }
  const double Start = ThreadMs();
  for (int i = 0; i < ASpec.Steps; ++i) S.Step();
  TRunResult R;
  R.MsPerStep = (ThreadMs() - Start) / ASpec.Steps;
  for (auto* C = S.GetContactManager().GetFirstContact(); C; C = C->Next)
    for (int i = 0; i < C->Manifold.ContactCount; ++i)
      R.DeepestPenetration = std::max(R.DeepestPenetration, -C->Manifold.Contacts[i].Penetration);
  for (TRigidBody* B : Dynamic) R.Positions.push_back(B->WorldCenter());
  return R;
}

// ---- Bullet ----

#ifdef VANTREL_HAVE_BULLET
// Damping per second that matches v / (1 + dt c) per step: (1 - d)^dt = 1 / (1 + dt c).
btScalar BulletDamping(float C) { return 1.0f - std::pow(1.0f / (1.0f + Dt * C), 1.0f / Dt); }

TRunResult RunBullet(const TSceneSpec& ASpec) {
  btDefaultCollisionConfiguration Config;
  btCollisionDispatcher Dispatcher(&Config);
  btDbvtBroadphase Broadphase;
  btSequentialImpulseConstraintSolver Solver;
  btDiscreteDynamicsWorld World(&Dispatcher, &Broadphase, &Solver, &Config);
  World.setGravity({0, Gravity, 0});
  World.getSolverInfo().m_numIterations = Iterations;
  std::vector<std::unique_ptr<btCollisionShape>> Shapes;
  std::vector<std::unique_ptr<btRigidBody>> Bodies;
  std::vector<std::unique_ptr<btDefaultMotionState>> States;
  std::unique_ptr<btTriangleMesh> Mesh;
  // Both engines mix friction and restitution differently: per-body values chosen so
  // that Bullet's products equal this engine's sqrt(fa fb) and max(ra, rb).
  const btScalar BodyFriction = std::sqrt(Friction), BodyRestitution = std::sqrt(Restitution);
  auto AddBody = [&](btCollisionShape* AShape, const TRigidVec3& APos, btScalar AMass, const btVector3& AInertia) {
    btTransform T;
    T.setIdentity();
    T.setOrigin({APos.X, APos.Y, APos.Z});
    States.push_back(std::make_unique<btDefaultMotionState>(T));
    btRigidBody::btRigidBodyConstructionInfo Info(AMass, States.back().get(), AShape, AInertia);
    Info.m_friction = BodyFriction;
    Info.m_restitution = BodyRestitution;
    Info.m_linearDamping = BulletDamping(LinearDamping);
    Info.m_angularDamping = BulletDamping(AngularDamping);
    Info.m_linearSleepingThreshold = 0.1f;     // |v|^2 <= 0.01
    Info.m_angularSleepingThreshold = 0.2288f;  // |w|^2 <= 0.0523599
    Bodies.push_back(std::make_unique<btRigidBody>(Info));
    World.addRigidBody(Bodies.back().get());
    return Bodies.back().get();
  };
  gDeactivationTime = 0.5f;
  if (!ASpec.Terrain.Indices.empty()) {
    Mesh = std::make_unique<btTriangleMesh>();
    const auto& V = ASpec.Terrain.Vertices;
    const auto& I = ASpec.Terrain.Indices;
    for (size_t k = 0; k + 2 < I.size(); k += 3)
      Mesh->addTriangle({V[I[k]].X, V[I[k]].Y, V[I[k]].Z}, {V[I[k + 1]].X, V[I[k + 1]].Y, V[I[k + 1]].Z},
                        {V[I[k + 2]].X, V[I[k + 2]].Y, V[I[k + 2]].Z});
    Shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(Mesh.get(), true));
    AddBody(Shapes.back().get(), {0, 0, 0}, 0, {0, 0, 0});
  }
  std::vector<btRigidBody*> Dynamic;
  for (const TBodySpec& Spec : ASpec.Bodies) {
    const TRigidVec3 E = Spec.Half;
    // This engine weighs every shape as its box: density 1 over the full box.
    const btScalar Mass = Spec.Static ? 0 : 8 * E.X * E.Y * E.Z;
    const btVector3 Inertia = Spec.Static ? btVector3(0, 0, 0)
                                          : btVector3(Mass / 3 * (E.Y * E.Y + E.Z * E.Z), Mass / 3 * (E.X * E.X + E.Z * E.Z),
                                                      Mass / 3 * (E.X * E.X + E.Y * E.Y));
    if (Spec.Sphere) Shapes.push_back(std::make_unique<btSphereShape>(E.X));
    else Shapes.push_back(std::make_unique<btBoxShape>(btVector3(E.X, E.Y, E.Z)));
    btRigidBody* B = AddBody(Shapes.back().get(), Spec.Position, Mass, Inertia);
    if (!Spec.Static) Dynamic.push_back(B);
  }
  const double Start = ThreadMs();
  for (int i = 0; i < ASpec.Steps; ++i) World.stepSimulation(Dt, 0, Dt);
  TRunResult R;
  R.MsPerStep = (ThreadMs() - Start) / ASpec.Steps;
  for (int m = 0; m < Dispatcher.getNumManifolds(); ++m) {
    const btPersistentManifold* M = Dispatcher.getManifoldByIndexInternal(m);
    for (int p = 0; p < M->getNumContacts(); ++p)
      R.DeepestPenetration = std::max(R.DeepestPenetration, -static_cast<float>(M->getContactPoint(p).getDistance()));
  }
  for (btRigidBody* B : Dynamic) {
    const btVector3& P = B->getCenterOfMassPosition();
    R.Positions.push_back({P.x(), P.y(), P.z()});
  }
  for (auto& B : Bodies) World.removeRigidBody(B.get());
  return R;
}
#endif

void Report(benchmark::State& AState, const TRunResult& AOurs, const TRunResult* ABullet,
            const std::function<void(const char*, const TRunResult&)>& AExtra = {}) {
  AState.counters["vantrel_ms_per_step"] = AOurs.MsPerStep;
  AState.counters["vantrel_deepest_penetration"] = AOurs.DeepestPenetration;
  if (AExtra) AExtra("vantrel", AOurs);
  if (!ABullet) return;
  AState.counters["bullet_ms_per_step"] = ABullet->MsPerStep;
  AState.counters["bullet_deepest_penetration"] = ABullet->DeepestPenetration;
  AState.counters["ratio_vantrel_to_bullet"] = AOurs.MsPerStep / ABullet->MsPerStep;
  if (AExtra) AExtra("bullet", *ABullet);
}

void RunScene(benchmark::State& AState, const TSceneSpec& ASpec,
              const std::function<void(const char*, const TRunResult&)>& AExtra = {}) {
  for (auto _ : AState) {
    const TRunResult Ours = RunVantrel(ASpec);
#ifdef VANTREL_HAVE_BULLET
    const TRunResult Theirs = RunBullet(ASpec);
    Report(AState, Ours, &Theirs, AExtra);
#else
    Report(AState, Ours, nullptr, AExtra);
    AState.SetLabel("Bullet not found (libbullet-dev): comparison skipped");
#endif
  }
}

TBodySpec Ground(float AHalfWidth) { return {false, {AHalfWidth, 0.5f, AHalfWidth}, {0, 0.5f, 0}, true}; }

void BM_ThousandBoxesSettleOnAGroundBox(benchmark::State& AState) {
  TSceneSpec Spec;
  Spec.Steps = 600;
  Spec.Bodies.push_back(Ground(40));
  for (int Layer = 0; Layer < 10; ++Layer)
    for (int x = 0; x < 10; ++x)
      for (int z = 0; z < 10; ++z)
        Spec.Bodies.push_back({false, {0.5f, 0.5f, 0.5f}, {(x - 4.5f) * 1.3f, -1.0f - Layer * 1.3f, (z - 4.5f) * 1.3f}, false});
  RunScene(AState, Spec);
}

void BM_TwentyLevelPyramidStands(benchmark::State& AState) {
  TSceneSpec Spec;
  Spec.Steps = 600;
  Spec.Bodies.push_back(Ground(40));
  std::vector<TRigidVec3> Start;
  for (int Level = 0; Level < 20; ++Level)
    for (int i = 0; i < 20 - Level; ++i) {
      const TRigidVec3 P{(i - (19 - Level) * 0.5f) * 1.01f, -0.5f - Level * 1.0f, 0};
      Spec.Bodies.push_back({false, {0.5f, 0.5f, 0.5f}, P, false});
      Start.push_back(P);
    }
  RunScene(AState, Spec, [&](const char* AName, const TRunResult& R) {
    // Standing: no box moved more than a quarter of its size from where it was built.
    float Drift = 0;
    for (size_t i = 0; i < Start.size(); ++i) Drift = std::max(Drift, RigidVecLength(R.Positions[i] - Start[i]));
    AState.counters[std::string(AName) + "_max_drift"] = Drift;
    AState.counters[std::string(AName) + "_stands"] = Drift < 0.25f ? 1 : 0;
  });
}

void BM_FiveHundredSpheresOnAHeightMap(benchmark::State& AState) {
  TSceneSpec Spec;
  Spec.Steps = 600;
  Spec.Terrain = HeightMap(256);
  for (int i = 0; i < 500; ++i) {
    const float X = (i % 25 - 12) * 4.0f + 0.37f, Z = (i / 25 - 10) * 4.0f + 0.21f;
    Spec.Bodies.push_back({true, {0.5f, 0.5f, 0.5f}, {X, -5.0f - (i % 7) * 1.5f, Z}, false});
  }
  const TRigidMesh Mesh(Spec.Terrain, TMatrix3D::Identity);
  RunScene(AState, Spec, [&](const char* AName, const TRunResult& R) {
    // Overlap with the terrain measured against its triangles, whatever the engine says.
    float Deepest = 0;
    for (const TRigidVec3& C : R.Positions) {
      const int x = static_cast<int>(std::floor(C.X + 127.5f)), z = static_cast<int>(std::floor(C.Z + 127.5f));
      float Nearest = 1e9f;
      for (int dz = -2; dz <= 2; ++dz)
        for (int dx = -2; dx <= 2; ++dx) {
          const int cx = x + dx, cz = z + dz;
          if (cx < 0 || cz < 0 || cx >= 255 || cz >= 255) continue;
          for (int t = 0; t < 2; ++t)
            Nearest = std::min(Nearest, RigidVecLength(Mesh.Triangles[(cz * 255 + cx) * 2 + t].ClosestPoint2(C) - C));
        }
      Deepest = std::max(Deepest, 0.5f - Nearest);
    }
    AState.counters[std::string(AName) + "_terrain_penetration"] = Deepest;
  });
}

BENCHMARK(BM_ThousandBoxesSettleOnAGroundBox)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TwentyLevelPyramidStands)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FiveHundredSpheresOnAHeightMap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vantrel
