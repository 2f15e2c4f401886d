// Mesh reduction: the decimation's bounds and logs, welding, the index-buffer clean-ups and
// the simplifiers on grids and closed meshes.
#include "lib/utils/reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <set>
#include <tuple>
#include <vector>

#include "lib/utils/reduction_simplify.h"
#include "lib/utils/reduction_unify.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

const TVertexFormats Layout{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0};

// A flat grid of W x H cells in the unit square (the terrain's layout), optionally with a
// back copy at the same positions.
TObjectPtr<TMeshData> Grid(int W, int H, bool ATwoFace = false) {
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  const int b = W + 1, c = b * (H + 1);
  TVertexBuffer V(Layout, ATwoFace ? 2 * c : c);
  for (int Copy = 0; Copy < (ATwoFace ? 2 : 1); ++Copy)
    for (int r = 0; r <= H; ++r)
      for (int k = 0; k <= W; ++k) {
        const int I = Copy * c + k + b * r;
        V.SetVertices(I, TPoint3D(float(k) / W - 0.5f, 0, float(r) / H - 0.5f));
        V.SetNormals(I, TPoint3D(0, Copy ? 1.0f : -1.0f, 0));
        V.SetTexCoord0(I, TPointF(float(k) / W, float(r) / H));
      }
  std::vector<uint32_t> LIndices;
  for (int Copy = 0; Copy < (ATwoFace ? 2 : 1); ++Copy)
    for (int g = 0; g < H; ++g)
      for (int k = 0; k < W; ++k) {
        const uint32_t o = uint32_t(Copy * c), h = uint32_t(g + 1);
        const uint32_t a = o + k + b * g, a1 = o + k + 1 + b * g, d = o + k + b * h, d1 = o + k + 1 + b * h;
        if (Copy == 0)
          LIndices.insert(LIndices.end(), {d1, a1, d, d, a1, a});
        else
          LIndices.insert(LIndices.end(), {a, a1, d, d, a1, d1});
      }
  LData->VertexBuffer().Assign(V);
  TIndexBuffer I(int(LIndices.size()), TIndexFormat::UInt32);
  for (size_t K = 0; K < LIndices.size(); ++K) I.SetIndices(int(K), LIndices[K]);
  LData->IndexBuffer().Assign(I);
  return LData;
}

TIndexBuffer Indices(const std::vector<uint32_t>& AValues, TIndexFormat AFormat = TIndexFormat::UInt32) {
  TIndexBuffer B(int(AValues.size()), AFormat);
  int K = 0;
  for (uint32_t V : AValues) B.SetIndices(K++, V);
  return B;
}

std::vector<uint32_t> Values(const TIndexBuffer& B) {
  std::vector<uint32_t> R;
  for (int I = 0; I < B.Length(); ++I) R.push_back(B.Indices(I));
  return R;
}

int Triangles(const TMeshData& D) { return D.IndexBuffer().Length() / 3; }

TEST(ReductionTest, DecimatingA64GridKeepsAtMostTheTargetAndLogsTheCounts) {
  TObjectPtr<TMeshData> LData = Grid(64, 64);
  ASSERT_EQ(Triangles(*LData), 8192);
  TLogCapture LLog;
  TVantrelReduction::DecimateMesh(LData.get(), 0.2f, 3.0f, 0.0001f);
  EXPECT_LE(Triangles(*LData), 1638);
  EXPECT_GT(Triangles(*LData), 0);
  EXPECT_TRUE(LLog.Contains("DecimateMesh() : before decimating > vertices=4225, indices=24576"));
  EXPECT_TRUE(LLog.Contains("DecimateMesh() : after decimating > vertices="));
  EXPECT_FALSE(LLog.Contains("Lossless compression only"));
  // Every index points at a vertex, and the flat square stays a flat square.
  for (uint32_t I : Values(LData->IndexBuffer())) ASSERT_LT(I, uint32_t(LData->VertexBuffer().Length()));
  const TBoundingBox B = LData->BoundingBox();
  EXPECT_NEAR(B.Width(), 1, 1e-5);
  EXPECT_NEAR(B.Depth(), 1, 1e-5);
  EXPECT_NEAR(B.Height(), 0, 1e-6);
}

TEST(ReductionTest, RatioOneIsLosslessOnlyAndAboveOneSimplifiesNothing) {
  TObjectPtr<TMeshData> LData = Grid(8, 8);
  TLogCapture LLog;
  TVantrelReduction::DecimateMesh(LData.get(), 1.0f, 3.0f, 0.0001f);
  EXPECT_TRUE(LLog.Contains("Lossless compression only"));
  // Inner vertices of a flat grid cost nothing to remove; the border stays in place.
  EXPECT_LT(Triangles(*LData), 128);
  const TBoundingBox B = LData->BoundingBox();
  EXPECT_NEAR(B.Width(), 1, 1e-6);

  for (float LRatio : {1.5f, 3.0f}) {
    TObjectPtr<TMeshData> LSame = Grid(4, 4);
    LLog.Clear();
    TVantrelReduction::DecimateMesh(LSame.get(), LRatio, 3.0f, 0.0001f);
    EXPECT_EQ(Triangles(*LSame), 32) << LRatio;
    EXPECT_EQ(LLog.Contains(" Removed 0 replicated triangles"), LRatio >= 3.0f) << LRatio;
  }
}

// The area the triangles cover.
double Area(const TMeshData& D) {
  double LArea = 0;
  const TVertexBuffer& V = D.VertexBuffer();
  const TIndexBuffer& I = D.IndexBuffer();
  for (int T = 0; T + 2 < I.Length(); T += 3) {
    const TPoint3D A = V.Vertices(int(I.Indices(T))), B = V.Vertices(int(I.Indices(T + 1))),
                   C = V.Vertices(int(I.Indices(T + 2)));
    LArea += 0.5 * double((B - A).CrossProduct(C - A).Length());
  }
  return LArea;
}

// Along a flat mesh's open border every position costs nothing by the surface alone, so
// corners would be pulled in and the outline eaten away, by the lossless pass too. The
// border edges weigh against leaving the outline: the decimated square still covers the
// whole square, its corners included.
TEST(ReductionTest, DecimationKeepsTheOutlineOfAFlatMesh) {
  for (float LRatio : {1.0f, 0.2f}) {
    SCOPED_TRACE(LRatio);
    TObjectPtr<TMeshData> LData = Grid(16, 16);
    TVantrelReduction::DecimateMesh(LData.get(), LRatio, 3.0f, 0.0001f);
    EXPECT_LT(Triangles(*LData), 512);
    EXPECT_NEAR(Area(*LData), 1.0, 1e-4);
    for (const TPoint3D& LCorner : {TPoint3D(-0.5f, 0, -0.5f), TPoint3D(0.5f, 0, -0.5f), TPoint3D(-0.5f, 0, 0.5f),
                                    TPoint3D(0.5f, 0, 0.5f)}) {
      bool LKept = false;
      for (int I = 0; I < LData->VertexBuffer().Length(); ++I)
        LKept = LKept || (LData->VertexBuffer().Vertices(I) - LCorner).Length() < 1e-5f;
      EXPECT_TRUE(LKept) << LCorner.X << ", " << LCorner.Z;
    }
  }
}

TEST(ReductionTest, MeshesTooSmallAreRefusedOrLeftAlone) {
  TObjectPtr<TMeshData> LEmpty(New<TMeshData>());
  const auto Refused = [](TMeshData* AData, float ARatio) {
    try {
      TVantrelReduction::DecimateMesh(AData, ARatio, 3, 0);
    } catch (const Exception& E) {
      return E.Message();
    }
    return std::string();
  };
  EXPECT_EQ(Refused(LEmpty.get(), 0.5f), "failed to decimate mesh: DecimateMesh() : unable to decimate mesh");
  EXPECT_EQ(Refused(Grid(2, 2).get(), -1), "failed to decimate mesh: DecimateMesh() : unable to decimate mesh");
  // Four triangles or fewer are never simplified.
  TObjectPtr<TMeshData> LSmall = Grid(2, 1);
  SimplifyToTarget(LSmall.get(), 1, 3, true);
  SimplifyLossless(LSmall.get());
  EXPECT_EQ(Triangles(*LSmall), 4);
  // Indices past the vertices are not followed.
  TObjectPtr<TMeshData> LBroken = Grid(4, 4);
  LBroken->IndexBuffer().SetIndices(0, 999);
  SimplifyToTarget(LBroken.get(), 8, 3, true);
  WeldVertices(LBroken.get(), 0.1f);
  EXPECT_EQ(Triangles(*LBroken), 32);
}

TEST(ReductionTest, WeldingMergesEqualPositionsAndDropsCollapsedTriangles) {
  // The back copy of a two-faced grid sits on the front one.
  TObjectPtr<TMeshData> LData = Grid(3, 3, true);
  TLogCapture LLog;
  UnifyVertices(LData.get(), 0);
  EXPECT_EQ(LData->VertexBuffer().Length(), 16);
  EXPECT_EQ(Triangles(*LData), 36);
  EXPECT_TRUE(LLog.Contains(" removed identical vertices, reducing number from 32 to 16"));

  // Within a tolerance: neighbours closer than it merge at their mean, and each welded
  // vertex keeps the attributes of its own group.
  TObjectPtr<TMeshData> LFine = Grid(4, 4);
  LLog.Clear();
  UnifyVertices(LFine.get(), 0.3f);
  EXPECT_LT(LFine->VertexBuffer().Length(), 25);
  EXPECT_TRUE(LLog.Contains(" removed identical(ish) vertices, reducing number from 25 to"));
  const TVertexBuffer& V = LFine->VertexBuffer();
  for (int I = 0; I < V.Length(); ++I) {
    const TPointF T = V.TexCoord0(I);
    EXPECT_NEAR(T.X - 0.5f, V.Vertices(I).X, 0.3f) << I;
    EXPECT_NEAR(T.Y - 0.5f, V.Vertices(I).Z, 0.3f) << I;
  }
  for (uint32_t I : Values(LFine->IndexBuffer())) ASSERT_LT(I, uint32_t(V.Length()));
  // Negative: nothing.
  TObjectPtr<TMeshData> LSame = Grid(2, 2);
  UnifyVertices(LSame.get(), -1);
  EXPECT_EQ(LSame->VertexBuffer().Length(), 9);
}

// A position bit for bit (so that -0 and 0 differ).
std::array<uint32_t, 3> Bits(const TPoint3D& P) { return std::bit_cast<std::array<uint32_t, 3>>(P); }

// Welding as the plain scan does it: vertices in ascending z (ties in input order); each
// one not welded yet takes the following ones until one lies more than the tolerance
// higher, those within the tolerance (merged before or not) joining it at their mean.
// Tolerance 0 takes exactly equal positions not welded yet. Each slot keeps the record of
// its first vertex.
struct TWeldedByScan {
  std::vector<TPoint3D> Positions;
  std::vector<uint32_t> Firsts;
  std::vector<uint32_t> Triangles;
};

TWeldedByScan WeldedByScan(const TMeshData& AData, float ATolerance) {
  const TVertexBuffer& V = AData.VertexBuffer();
  const size_t N = size_t(V.Length());
  std::vector<TPoint3D> P;
  for (size_t I = 0; I < N; ++I) P.push_back(V.Vertices(int(I)));
  std::vector<uint32_t> LOrder(N);
  for (size_t I = 0; I < N; ++I) LOrder[I] = uint32_t(I);
  std::stable_sort(LOrder.begin(), LOrder.end(), [&P](uint32_t A, uint32_t B) { return P[A].Z < P[B].Z; });
  std::vector<int> LMap(N, -1);
  std::vector<bool> LMerged(N, false);
  std::vector<TPoint3D> LSlots;
  std::vector<uint32_t> LFirsts;
  for (size_t A = 0; A < N; ++A) {
    const uint32_t I = LOrder[A];
    if (LMerged[I]) continue;
    LMerged[I] = true;
    LFirsts.push_back(I);
    LMap[I] = int(LSlots.size());
    TPoint3D LSum = P[I];
    int LCount = 1;
    for (size_t B = A + 1; B < N; ++B) {
      const uint32_t K = LOrder[B];
      if (ATolerance == 0) {
        if (P[K].Z != P[I].Z) break;
        if (LMerged[K] || P[K].X != P[I].X || P[K].Y != P[I].Y) continue;
      } else {
        if (P[K].Z - P[I].Z > ATolerance) break;
        const TPoint3D D = P[K] - P[I];
        if (D.DotProduct(D) > ATolerance * ATolerance) continue;
        LSum = LSum + P[K];
        ++LCount;
      }
      LMerged[K] = true;
      LMap[K] = int(LSlots.size());
    }
    LSlots.push_back(ATolerance == 0 ? P[I] : LSum * (1.0f / float(LCount)));
  }
  std::vector<uint32_t> LTriangles;
  const std::vector<uint32_t> LIndices = Values(AData.IndexBuffer());
  for (size_t T = 0; T + 2 < LIndices.size(); T += 3) {
    const uint32_t A = uint32_t(LMap[LIndices[T]]), B = uint32_t(LMap[LIndices[T + 1]]),
                   C = uint32_t(LMap[LIndices[T + 2]]);
    if (A != B && B != C && A != C) LTriangles.insert(LTriangles.end(), {A, B, C});
  }
  if (LSlots.size() == N) {
    std::vector<uint32_t> LAll(N);
    for (size_t I = 0; I < N; ++I) LAll[I] = uint32_t(I);
    return {P, LAll, LIndices};
  }
  return {LSlots, LFirsts, LTriangles};
}

// The welding finds the scan's groups through cells of space, so that a grid's rows, whose
// vertices share one z, cost no more than scattered points: same slots, same positions,
// same triangles as the scan, on clouds with near and exact duplicates (signed zeros
// included), and grids, front and back, for tolerances from 0 up.
TEST(ReductionTest, WeldingWeldsWhatTheSortedScanWelds) {
  uint32_t LSeed = 777;
  auto LNext = [&LSeed](uint32_t AUpTo) {
    LSeed = LSeed * 1664525u + 1013904223u;
    return (LSeed >> 8) % AUpTo;
  };
  std::vector<TObjectPtr<TMeshData>> LMeshes;
  for (int LRound = 0; LRound < 6; ++LRound) {
    // Points drawn near a few anchors, on a coarse lattice so that many coincide.
    TObjectPtr<TMeshData> LCloud(New<TMeshData>());
    const int N = 300 + 100 * LRound;
    TVertexBuffer V(Layout, N);
    for (int I = 0; I < N; ++I) {
      TPoint3D Q(float(LNext(8)) / 8 - 0.5f, float(LNext(3)) / 4, float(LNext(8)) / 8);
      if (LNext(3) == 0) Q = Q + TPoint3D(float(LNext(100)), float(LNext(100)), float(LNext(100))) * 1e-5f;
      if (Q.X == 0 && LNext(2)) Q.X = -0.0f;
      V.SetVertices(I, Q);
      V.SetTexCoord0(I, TPointF(float(I), 0));
    }
    std::vector<uint32_t> LIndices;
    for (int I = 0; I < 3 * N; ++I) LIndices.push_back(LNext(uint32_t(N)));
    LCloud->VertexBuffer().Assign(V);
    LCloud->IndexBuffer().Assign(Indices(LIndices));
    LMeshes.push_back(std::move(LCloud));
  }
  LMeshes.push_back(Grid(40, 3, true));
  LMeshes.push_back(Grid(7, 90));
  for (const TObjectPtr<TMeshData>& LMesh : LMeshes)
    for (float LTolerance : {0.0f, 1e-5f, 3e-4f, 0.01f, 0.2f}) {
      TObjectPtr<TMeshData> LData(New<TMeshData>());
      LData->Assign(LMesh.get());
      const TWeldedByScan LScan = WeldedByScan(*LData, LTolerance);
      const TVertexBuffer LBefore = LData->VertexBuffer();
      WeldVertices(LData.get(), LTolerance);
      const TVertexBuffer& V = LData->VertexBuffer();
      ASSERT_EQ(size_t(V.Length()), LScan.Positions.size()) << LTolerance;
      for (int I = 0; I < V.Length(); ++I) {
        ASSERT_EQ(Bits(V.Vertices(I)), Bits(LScan.Positions[size_t(I)])) << LTolerance << " vertex " << I;
        ASSERT_EQ(V.TexCoord0(I), LBefore.TexCoord0(int(LScan.Firsts[size_t(I)]))) << LTolerance << " vertex " << I;
      }
      EXPECT_EQ(Values(LData->IndexBuffer()), LScan.Triangles) << LTolerance;
    }
}

TEST(ReductionTest, DegenerateAndReplicatedTrianglesAreRemoved) {
  TIndexBuffer B = Indices({0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 8});
  EXPECT_EQ(TVantrelReduction::RemoveDegenerateTriangles(B), 2);
  EXPECT_EQ(Values(B), (std::vector<uint32_t>{0, 1, 2, 5, 6, 7}));
  TIndexBuffer LAll = Indices({1, 1, 2, 3, 4, 3});
  EXPECT_EQ(TVantrelReduction::RemoveDegenerateTriangles(LAll), 0);
  EXPECT_EQ(LAll.Length(), 6);

  // 16-bit indices alike.
  for (TIndexFormat LFormat : {TIndexFormat::UInt32, TIndexFormat::UInt16}) {
    TIndexBuffer R = Indices({0, 1, 2, 1, 2, 0, 0, 2, 1, 3, 4, 5, 5, 4, 3, 7, 7, 8, 7, 8, 7}, LFormat);
    EXPECT_EQ(TVantrelReduction::RemoveReplicatedTriangles(R), 3);
    // (0, 1, 2) keeps its first appearance; (7, 7, 8) and (7, 8, 7) differ in their winding.
    EXPECT_EQ(Values(R), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7, 7, 8, 7, 8, 7}));
    EXPECT_EQ(R.Format(), LFormat);
    TIndexBuffer D = Indices({0, 1, 2, 3, 3, 4}, LFormat);
    EXPECT_EQ(TVantrelReduction::RemoveDegenerateTriangles(D), 1);
    EXPECT_EQ(Values(D), (std::vector<uint32_t>{0, 1, 2}));
  }
  TIndexBuffer One = Indices({0, 1, 2});
  EXPECT_EQ(TVantrelReduction::RemoveReplicatedTriangles(One), 0);
}

// The pass keeps what comparing every pair keeps, on triangles drawn from five vertices
// (so that replicas, rotations, flipped windings and repeated corners abound).
TEST(ReductionTest, ReplicatedTrianglesAreThoseThatEveryPairComparisonFinds) {
  uint32_t LSeed = 12345;
  auto LNext = [&LSeed] {
    LSeed = LSeed * 1664525u + 1013904223u;
    return (LSeed >> 16) % 5;
  };
  for (int LRound = 0; LRound < 20; ++LRound) {
    std::vector<uint32_t> LAll(3 * (2 + LRound * 10));
    for (uint32_t& I : LAll) I = LNext();
    // Every pair: a triangle goes when an earlier one has the same sorted corners and
    // winds the same way from its lowest corner.
    auto LKey = [&](size_t T) {
      const int64_t i0 = LAll[3 * T], i1 = LAll[3 * T + 1], i2 = LAll[3 * T + 2];
      const int64_t Lo = std::min({i0, i1, i2}), Hi = std::max({i0, i1, i2});
      const int64_t D = i0 == Lo ? i1 - i0 : (i1 == Lo ? i2 - i1 : i0 - i2);
      return std::make_tuple(Lo, i0 + i1 + i2 - Lo - Hi, Hi, D > 0);
    };
    std::vector<uint32_t> LExpected;
    for (size_t T = 0; T < LAll.size() / 3; ++T) {
      bool LReplica = false;
      for (size_t E = 0; E < T && !LReplica; ++E) LReplica = LKey(E) == LKey(T);
      if (!LReplica) LExpected.insert(LExpected.end(), &LAll[3 * T], &LAll[3 * T] + 3);
    }
    TIndexBuffer B = Indices(LAll);
    EXPECT_EQ(TVantrelReduction::RemoveReplicatedTriangles(B), int((LAll.size() - LExpected.size()) / 3));
    EXPECT_EQ(Values(B), LExpected) << "round " << LRound;
  }
}

TEST(ReductionTest, SimplifyingAClosedBoxKeepsItsShape) {
  // A cube of 6 x 8 x 8 quads with welded edges: simplified to a tenth, still a unit box.
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  std::vector<TPoint3D> P;
  std::vector<uint32_t> I;
  const int N = 8;
  const TPoint3D LAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int A = 0; A < 3; ++A)
    for (float S : {-1.0f, 1.0f}) {
      const TPoint3D n = LAxes[A] * S, u = LAxes[(A + 1) % 3], v = LAxes[(A + 2) % 3] * S;
      const uint32_t o = uint32_t(P.size());
      for (int y = 0; y <= N; ++y)
        for (int x = 0; x <= N; ++x) P.push_back(n * 0.5f + u * (float(x) / N - 0.5f) + v * (float(y) / N - 0.5f));
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          const uint32_t a = o + uint32_t(x + (N + 1) * y), b = a + 1, c = a + N + 1, d = c + 1;
          I.insert(I.end(), {a, b, d, a, d, c});
        }
    }
  TVertexBuffer V(Layout, int(P.size()));
  for (size_t K = 0; K < P.size(); ++K) V.SetVertices(int(K), P[K]);
  LData->VertexBuffer().Assign(V);
  TIndexBuffer B(int(I.size()), TIndexFormat::UInt32);
  for (size_t K = 0; K < I.size(); ++K) B.SetIndices(int(K), I[K]);
  LData->IndexBuffer().Assign(B);
  TVantrelReduction::DecimateMesh(LData.get(), 0.1f, 7.0f, 0.0001f);
  EXPECT_LE(Triangles(*LData), 77);
  EXPECT_GE(Triangles(*LData), 12);
  const TBoundingBox Box = LData->BoundingBox();
  EXPECT_NEAR(Box.Width(), 1, 1e-4);
  EXPECT_NEAR(Box.Height(), 1, 1e-4);
  EXPECT_NEAR(Box.Depth(), 1, 1e-4);
}

// What decimation keeps is fixed: these meshes come out as they always have, vertex for
// vertex and index for index, whatever is done to make the steps faster.
TEST(ReductionTest, DecimationKeepsItsResults) {
  struct TCase {
    int W, H;
    bool TwoFace;
    float Ratio, Aggressiveness, Tolerance;
    int Vertices, Indices;
    double Sum;
    uint64_t IndexHash;
  };
  const TCase LCases[] = {
      {40, 40, false, 0.2f, 3, 0.0001f, 366, 1920, 920.036288028, 12586925503265483513ull},
      {30, 20, true, 0.3f, 7, 0.0001f, 207, 2100, 607.189561063, 14261615573996588354ull},
      {24, 24, false, 1.0f, 3, 0.0f, 625, 3456, 1585.069445175, 1072434330873585024ull},
      {50, 8, false, 0.05f, 2, 0.01f, 90, 405, 224.653683122, 4973194365794856247ull},
  };
  // 16-bit indices come out the same.
  for (const TCase& C : LCases)
    for (TIndexFormat LFormat : {TIndexFormat::UInt32, TIndexFormat::UInt16}) {
      // A curved grid, its heights from float arithmetic alone.
      TObjectPtr<TMeshData> LData = Grid(C.W, C.H, C.TwoFace);
      LData->IndexBuffer().Assign(Indices(Values(LData->IndexBuffer()), LFormat));
      TVertexBuffer& V = LData->VertexBuffer();
      for (int I = 0; I < V.Length(); ++I) {
        TPoint3D P = V.Vertices(I);
        P.Y = 0.2f * (P.X * P.X - P.Z * P.Z * P.Z + 0.3f * P.X * P.Z);
        V.SetVertices(I, P);
      }
      TVantrelReduction::DecimateMesh(LData.get(), C.Ratio, C.Aggressiveness, C.Tolerance);
      double LSum = 0;
      for (int I = 0; I < V.Length(); ++I) {
        const TPoint3D P = V.Vertices(I);
        LSum += P.X + 2.0 * P.Y + 3.0 * P.Z + 5.0 * V.TexCoord0(I).X;
      }
      uint64_t LHash = 0;
      for (uint32_t I : Values(LData->IndexBuffer())) LHash = LHash * 31 + I;
      EXPECT_EQ(V.Length(), C.Vertices) << C.W << "x" << C.H;
      EXPECT_EQ(LData->IndexBuffer().Length(), C.Indices) << C.W << "x" << C.H;
      EXPECT_NEAR(LSum, C.Sum, 1e-6) << C.W << "x" << C.H;
      EXPECT_EQ(LHash, C.IndexHash) << C.W << "x" << C.H;
      EXPECT_EQ(LData->IndexBuffer().Format(), LFormat);
    }
}

}  // namespace
}  // namespace vantrel
