// The triangle hierarchy on a 100k-triangle height field: building it, and casting
// 1M rays through it compared with a linear scan over all triangles. The linear scan
// is timed on the first LinearRays of the same rays (it would take hours on all of
// them); "speedup" is the linear scan's time per ray over the hierarchy's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "lib/utils/geometry.h"

namespace {

using namespace vantrel;

// Each of the 225 x 225 = 50625 grid vertices is shared by up to six triangles.
constexpr int Cells = 224;  // 2 * 224 * 224 = 100352 triangles
constexpr int RayCount = 1'000'000;
constexpr int LinearRays = 500;

// The flat index list holds three entries per triangle and is passed to TBVHGeometry's constructor
// together with the positions.
struct TMesh {
  std::vector<TPoint3D> Positions;
  std::vector<uint32_t> Indices;
};

// The mesh is built once, on the first call, and shared by both benchmarks, so its construction is
// never timed.
const TMesh& Mesh() {
  static const TMesh M = [] {
    TMesh R;
    for (int J = 0; J <= Cells; ++J)
      for (int I = 0; I <= Cells; ++I) {
        // The grid spans -50 to 50 on both axes: I = 0 gives -50 and I = 224 gives 50. Heights
        // stay within -3 to 3.
        const float X = float(I) / Cells * 100 - 50, Y = float(J) / Cells * 100 - 50;
        R.Positions.push_back({X, Y, 3 * std::sin(X * 0.2f) * std::cos(Y * 0.15f)});
      }
    // Vertices are stored row by row, with Cells + 1 per row, so At(1, 1) = 1 * 225 + 1 = 226.
    auto At = [](int I, int J) { return uint32_t(J * (Cells + 1) + I); };
    // Each cell is split along the diagonal from (I, J+1) to (I+1, J) into two triangles that
    // share that edge.
    for (int J = 0; J < Cells; ++J)
      for (int I = 0; I < Cells; ++I)
        for (uint32_t K : {At(I, J), At(I, J + 1), At(I + 1, J), At(I + 1, J), At(I, J + 1), At(I + 1, J + 1)})
          R.Indices.push_back(K);
    return R;
  }();
  return M;
}

const std::vector<TRaycastData>& Rays() {
  static const std::vector<TRaycastData> R = [] {
    // The fixed seed makes every run cast the same rays.
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> D(-60, 60);
    std::vector<TRaycastData> Rays(RayCount);
    for (TRaycastData& Ray : Rays) {
      // Starts lie at height 20, well above the highest surface point (3), and some lie outside
      // the mesh's square. Targets on z = 0 lie within ±48, so every ray points downward.
      const TPoint3D Start(D(Rng), D(Rng), 20), Target(D(Rng) * 0.8f, D(Rng) * 0.8f, 0);
      Ray._Set(Start, (Target - Start).Normalize(), 1000);
    }
    return Rays;
  }();
  return R;
}

// Every triangle is tested and the hit whose point lies nearest the ray start is kept. AResult is
// cleared first, so a ray that hits nothing returns false.
bool LinearScan(const TBVHGeometry& G, const TRaycastData& ARay, TRaycastResult& AResult) {
  AResult.Clear();
  float Best = 1e30f;
  TRaycastResult R;
  for (const TTriangle& T : G.Triangles)
    if (T.Raycast(ARay, &R) && R.Point.Distance(ARay.Start) < Best) {
      Best = R.Point.Distance(ARay.Start);
      AResult = R;
    }
  return AResult.Hit;
}

void BM_BVHBuild100k(benchmark::State& State) {
  TBVHGeometry G(Mesh().Positions, Mesh().Indices, TMatrix3D::Identity);
  for (auto _ : State) {
    // Only the build is timed. The release runs with timing paused so that each iteration builds
    // from scratch.
    BuildBVHAccelerator(&G);
    benchmark::DoNotOptimize(G.Accelerator.get());
    State.PauseTiming();
    ReleaseBVHAccelerator(&G);
    State.ResumeTiming();
  }
  State.counters["triangles"] = G.NumTriangles;
}

void BM_BVHRaycast1MvsLinear(benchmark::State& State) {
  using Clock = std::chrono::steady_clock;
  TBVHGeometry G(Mesh().Positions, Mesh().Indices, TMatrix3D::Identity);
  // The hierarchy is built once, before timing starts.
  BuildBVHAccelerator(&G);
  const std::vector<TRaycastData>& R = Rays();
  double TreeSeconds = 0, LinearSeconds = 0;
  int Hits = 0, Mismatches = 0;
  for (auto _ : State) {
    const auto T0 = Clock::now();
    TRaycastResult Result;
    // Hits sums the booleans over all iterations and is divided by the iteration count below.
    for (const TRaycastData& Ray : R) Hits += G.Raycast(Ray, Result);
    const auto T1 = Clock::now();
    for (int I = 0; I < LinearRays; ++I) {
      TRaycastResult Scan, Tree;
      const bool A = LinearScan(G, R[I], Scan);
      // A mismatch is counted when the two methods disagree on hitting or report different T
      // values, compared exactly.
      if (A != G.Raycast(R[I], Tree) || (A && Scan.T != Tree.T)) ++Mismatches;
    }
    const auto T2 = Clock::now();
    TreeSeconds += std::chrono::duration<double>(T1 - T0).count();
    LinearSeconds += std::chrono::duration<double>(T2 - T1).count();
  }
  const double Iterations = double(State.iterations());
  // For example, 0.5 s for 1M rays gives 0.5 µs per ray.
  const double TreePerRay = TreeSeconds / (Iterations * RayCount);
  // The linear loop also casts each sampled ray once through the tree.
  const double LinearPerRay = LinearSeconds / (Iterations * LinearRays) - TreePerRay;
  State.counters["rays"] = RayCount;
  State.counters["hits"] = Hits / Iterations;
  State.counters["tree_us_per_ray"] = TreePerRay * 1e6;
  State.counters["linear_us_per_ray"] = LinearPerRay * 1e6;
  State.counters["speedup"] = LinearPerRay / TreePerRay;
  State.counters["mismatches"] = Mismatches;
}

BENCHMARK(BM_BVHBuild100k)->Unit(benchmark::kMillisecond);
// A single iteration is enough, because one pass already casts 1M rays.
BENCHMARK(BM_BVHRaycast1MvsLinear)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
