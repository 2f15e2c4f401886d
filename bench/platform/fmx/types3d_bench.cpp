// Transforming points by a matrix: the record operator against a plain loop over
// float[16] on the same data. The "ratio" counter is record time / plain time.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/fmx/types3d.h"
#include "support/side_by_side.h"

namespace {

using vantrel::TMatrix3D;
using vantrel::TPoint3D;

// Every benchmark here transforms this many points per iteration, and items processed is the
// iteration count times Count.
constexpr size_t Count = 10'000'000;

// Built once, on the first call, from a fixed seed of 1, so every benchmark and every run sees the
// same points; later calls return the same vector.
const std::vector<TPoint3D>& Points() {
  static const std::vector<TPoint3D> P = [] {
    std::mt19937 Rng(1);
    std::uniform_real_distribution<float> D(-100, 100);
    std::vector<TPoint3D> R(Count);
    for (TPoint3D& Q : R) Q = {D(Rng), D(Rng), D(Rng)};
    return R;
  }();
  return P;
}

const TMatrix3D& Matrix() {
  static const TMatrix3D M = TMatrix3D::CreateRotationYawPitchRoll(0.3f, 0.5f, -0.2f) *
                             TMatrix3D::CreateTranslation({1, 2, 3});
  return M;
}

// Out must already hold at least In.size() points, because its elements are assigned by index, not
// appended.
void TransformRecords(const std::vector<TPoint3D>& In, std::vector<TPoint3D>& Out) {
  const TMatrix3D& M = Matrix();
  for (size_t I = 0; I < In.size(); ++I) Out[I] = In[I] * M;
}

// Each point is three consecutive floats X, Y, Z, and M is read row by row with the point as a row
// vector and w taken as 1, so the translation comes from M[12..14] and the fourth column is never
// read. With identity rotation and M[12..14] = 1, 2, 3, the point (0, 0, 0) becomes (1, 2, 3).
void TransformPlain(const float* In, float* Out, size_t N, const float (&M)[16]) {
  for (size_t I = 0; I < N; ++I) {
    const float X = In[3 * I], Y = In[3 * I + 1], Z = In[3 * I + 2];
    Out[3 * I] = X * M[0] + Y * M[4] + Z * M[8] + M[12];
    Out[3 * I + 1] = X * M[1] + Y * M[5] + Z * M[9] + M[13];
    Out[3 * I + 2] = X * M[2] + Y * M[6] + Z * M[10] + M[14];
  }
}

void PlainMatrix(float (&M)[16]) {
  for (int I = 0; I < 16; ++I) M[I] = Matrix().m[I / 4][I % 4];
}

void BM_PointTimesMatrix(benchmark::State& State) {
  const std::vector<TPoint3D>& In = Points();  // made before timing starts
  std::vector<TPoint3D> Out(Count);
  for (auto _ : State) {
    TransformRecords(In, Out);
    // Passing the output to DoNotOptimize keeps the compiler from dropping a loop whose results
    // are never read.
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * Count);
}

void BM_PlainFloatLoop(benchmark::State& State) {
  float M[16];
  PlainMatrix(M);
  std::vector<float> Out(3 * Count);
  // The points are handed over as one flat float array starting at the first point's X, and
  // TransformPlain steps three floats per point.
  const float* In = &Points()[0].X;
  for (auto _ : State) {
    TransformPlain(In, Out.data(), Count, M);
    benchmark::DoNotOptimize(Out.data());
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * Count);
}

// Both loops on the same points in turns (the points made before timing starts); "ratio"
// below 1 means the records are faster.
void BM_RecordToPlainRatio(benchmark::State& State) {
  float M[16];
  PlainMatrix(M);
  const std::vector<TPoint3D>& In = Points();
  std::vector<TPoint3D> Out(Count);
  std::vector<float> PlainOut(3 * Count);
  vantrel::bench::SideBySide(
      State,
      [&] {
        TransformRecords(In, Out);
        benchmark::DoNotOptimize(Out.data());
      },
      [&] {
        TransformPlain(&In[0].X, PlainOut.data(), Count, M);
        benchmark::DoNotOptimize(PlainOut.data());
      },
      double(Count), "ratio", "records", "plain");
}

BENCHMARK(BM_PointTimesMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordToPlainRatio)->Unit(benchmark::kMillisecond);

}  // namespace
