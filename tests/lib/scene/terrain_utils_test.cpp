// The terrain grid builder: grid layout and first indices, where each vertex samples the
// height map, heights from the red channel, smoothing limits, and the sphere grid.
#include "lib/scene/terrain_utils.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/mesh.h"

namespace vantrel {
namespace {

TObjectPtr<TMeshData> NewMeshData() {
  TObjectPtr<TMeshData> LData(New<TMeshData>());
  // The layout the engine's meshes use.
  LData->VertexBuffer().Assign(TVertexBuffer({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0,
                                              TVertexFormat::TexCoord0, TVertexFormat::BiNormal,
                                              TVertexFormat::Tangent}));
  LData->IndexBuffer().Assign(TIndexBuffer(0, TIndexFormat::UInt32));
  return LData;
}

TObjectPtr<TBitmap> NewMap(int AWidth, int AHeight, const std::function<uint8_t(int, int)>& ARed) {
  TObjectPtr<TBitmap> LMap(New<TBitmap>());
  LMap->SetSize(AWidth, AHeight);
  for (int Y = 0; Y < AHeight; ++Y)
    for (int X = 0; X < AWidth; ++X) {
      const uint8_t R = ARed(X, Y);
      LMap->SetPixel(X, Y, MakeAlphaColor(R, R, R));
    }
  return LMap;
}

std::vector<uint32_t> FirstIndices(const TMeshData& AData, int ACount) {
  std::vector<uint32_t> LResult;
  for (int I = 0; I < ACount; ++I) LResult.push_back(AData.IndexBuffer().Indices(I));
  return LResult;
}

struct TGridCase {
  int W, H;
  bool TwoFace;
  int Vertices, Indices;
};

TEST(TerrainGridTest, PlaneCountsAndFirstCellsFollowTheLayout) {
  const TGridCase Cases[] = {
      {2, 2, false, 9, 24}, {2, 2, true, 18, 48}, {64, 64, false, 65 * 65, 6 * 64 * 64}, {3, 1, false, 8, 18},
      // Cell counts below one are kept to one: a single quad instead of a division by zero.
      {0, -5, false, 4, 6}};
  for (const TGridCase& C : Cases) {
    TObjectPtr<TMeshData> LData = NewMeshData();
    RebuildPlane(LData.get(), C.W, C.H, C.TwoFace);
    EXPECT_EQ(LData->VertexBuffer().Length(), C.Vertices) << C.W << "x" << C.H;
    EXPECT_EQ(LData->IndexBuffer().Length(), C.Indices) << C.W << "x" << C.H;
  }
  TObjectPtr<TMeshData> LData = NewMeshData();
  RebuildPlane(LData.get(), 2, 2, true);
  EXPECT_EQ(FirstIndices(*LData, 6), (std::vector<uint32_t>{4, 1, 3, 3, 1, 0}));
  // The back copy starts after the front one, wound the other way.
  std::vector<uint32_t> LBack;
  for (int I = 24; I < 30; ++I) LBack.push_back(LData->IndexBuffer().Indices(I));
  EXPECT_EQ(LBack, (std::vector<uint32_t>{9, 10, 12, 12, 10, 13}));
  const TVertexBuffer& V = LData->VertexBuffer();
  EXPECT_EQ(V.Vertices(0), TPoint3D(-0.5f, 0, -0.5f));
  EXPECT_EQ(V.Vertices(8), TPoint3D(0.5f, 0, 0.5f));
  EXPECT_EQ(V.TexCoord0(5), TPointF(1, 0.5f));
  EXPECT_EQ(V.Normals(0), TPoint3D(0, -1, 0));
  EXPECT_EQ(V.Normals(9), TPoint3D(0, 1, 0));
}

TEST(TerrainGridTest, EachVertexSamplesTheNearestPixelOfTheMap) {
  // Red = pixel column / 2 on a 512-pixel map: a vertex's height tells which column it read.
  TObjectPtr<TBitmap> LMap = NewMap(512, 512, [](int X, int) { return uint8_t(X / 2); });
  TObjectPtr<TMeshData> LData = NewMeshData();
  TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 64, 64, false, LMap.get(), 255, 0);
  const TVertexBuffer& V = LData->VertexBuffer();
  for (int k : {0, 1, 7, 32, 63}) EXPECT_FLOAT_EQ(V.Vertices(k).Y, -float(8 * k / 2)) << "column " << k;
  // The last column would sample pixel 512: it samples 511.
  EXPECT_FLOAT_EQ(V.Vertices(64).Y, -float(511 / 2));
  // Positions on x and z are untouched.
  EXPECT_FLOAT_EQ(V.Vertices(64).X, 0.5f);
}

// Normals and tangents follow the heights: a map rising along X tilts every normal of the
// slope away from the rise, and tangents run along the slope; a flat map keeps them
// straight up.
TEST(TerrainGridTest, NormalsAndTangentsComeFromTheHeights) {
  TObjectPtr<TBitmap> LRamp = NewMap(64, 64, [](int X, int) { return uint8_t(X * 4); });
  for (bool LTwoFace : {false, true}) {
    TObjectPtr<TMeshData> LData = NewMeshData();
    // 255 units of height over the unit width: a slope of 45 degrees, rising towards +X
    // (heights are negative Y).
    TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 16, 16, LTwoFace, LRamp.get(), 1, 0);
    const TVertexBuffer& V = LData->VertexBuffer();
    const int LFront = 17 * 17;
    for (int I : {17 * 8 + 8, 17 * 3 + 5}) {
      const TPoint3D N = V.Normals(I);
      EXPECT_NEAR(N.X, -0.707f, 0.03f) << I;
      EXPECT_NEAR(N.Y, -0.707f, 0.03f) << I;
      EXPECT_NEAR(N.Z, 0, 1e-4) << I;
      const TPoint3D T = V.Tangents(I);
      EXPECT_NEAR(T.Length(), 1, 1e-4) << I;
      EXPECT_NEAR(T.DotProduct(N), 0, 1e-4) << I;
      EXPECT_NEAR(std::abs(T.X), 0.707f, 0.03f) << I;
      // The back copy faces the other way.
      if (LTwoFace) {
        EXPECT_NEAR((V.Normals(LFront + I) + N).Length(), 0, 1e-4) << I;
      }
    }
  }
  TObjectPtr<TBitmap> LFlat = NewMap(8, 8, [](int, int) { return uint8_t(0); });
  TObjectPtr<TMeshData> LData = NewMeshData();
  TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 4, 4, false, LFlat.get(), 1, 0);
  EXPECT_EQ(LData->VertexBuffer().Normals(12), TPoint3D(0, -1, 0));
  EXPECT_NEAR(LData->VertexBuffer().Tangents(12).Length(), 1, 1e-5);

  // A sphere pushed out by a map that rises from pole to pole: unit normals, tilted from
  // the radial direction towards the lower pole, alike on both sides of the seam.
  TObjectPtr<TBitmap> LPoles = NewMap(64, 64, [](int, int Y) { return uint8_t(Y * 4); });
  TObjectPtr<TMeshData> LSphere = NewMeshData();
  TVantrelTerrainHelper::BuildSphereTerrainFromHeightMap(LSphere.get(), 8, 6, false, LPoles.get(), 0.5f, 0);
  const TVertexBuffer& S = LSphere->VertexBuffer();
  for (int I = 0; I < S.Length(); ++I) ASSERT_NEAR(S.Normals(I).Length(), 1, 1e-4) << I;
  const int c = 9;
  for (int i : {2, 3}) {
    EXPECT_NEAR((S.Normals(c * i) - S.Normals(c * i + 8)).Length(), 0, 1e-4) << "seam of ring " << i;
    const TPoint3D LRadial = S.Vertices(c * i).Normalize();
    EXPECT_LT(S.Normals(c * i).DotProduct(LRadial), 0.99f) << "ring " << i;
  }
}

TEST(TerrainGridTest, HeightsComeFromTheRedChannelScaledAndNeverBelowThePlane) {
  TObjectPtr<TBitmap> LWhite = NewMap(5, 5, [](int, int) { return uint8_t(255); });
  struct {
    float Scale;
    float Y;
  } const Cases[] = {{1, -1}, {50, -50}, {0, 0}, {-3, 0}};
  for (const auto& C : Cases) {
    TObjectPtr<TMeshData> LData = NewMeshData();
    TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 4, 4, true, LWhite.get(), C.Scale, 0);
    for (int I = 0; I < LData->VertexBuffer().Length(); ++I)
      ASSERT_FLOAT_EQ(LData->VertexBuffer().Vertices(I).Y, C.Y) << "scale " << C.Scale << " vertex " << I;
  }
  // Only the red byte counts.
  TObjectPtr<TBitmap> LBlue(New<TBitmap>());
  LBlue->SetSize(4, 4);
  LBlue->Clear(0xFF0000FF);
  TObjectPtr<TMeshData> LData = NewMeshData();
  TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 2, 2, false, LBlue.get(), 10, 0);
  EXPECT_EQ(LData->BoundingBox().Height(), 0);
}

TEST(TerrainGridTest, AnEmptyMapGivesAFlatGridWithFaceNormalsAndTangents) {
  TObjectPtr<TBitmap> LEmpty(New<TBitmap>());
  TObjectPtr<TMeshData> LData = NewMeshData();
  TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 3, 3, false, LEmpty.get(), 1, 0);
  const TVertexBuffer& V = LData->VertexBuffer();
  ASSERT_EQ(V.Length(), 16);
  for (int I = 0; I < V.Length(); ++I) {
    EXPECT_EQ(V.Vertices(I).Y, 0);
    EXPECT_NEAR(V.Normals(I).Y, -1, 1e-6);
    EXPECT_NEAR(V.Tangents(I).Length(), 1, 1e-5);
  }
  // Nothing for null mesh data.
  TVantrelTerrainHelper::BuildTerrainFromHeightMap(nullptr, 3, 3, false, LEmpty.get(), 1, 0);
}

TEST(TerrainGridTest, SmoothingFiltersACopyInPlaceAndKnowsItsLimits) {
  // One bright pixel in the middle of a 5 x 5 map spreads through the in-place filter.
  TObjectPtr<TBitmap> LMap = NewMap(5, 5, [](int X, int Y) { return uint8_t(X == 2 && Y == 2 ? 225 : 0); });
  TObjectPtr<TBitmap> LCopy(New<TBitmap>());
  LCopy->Assign(LMap.get());
  ASSERT_TRUE(SmoothHeightMap(LCopy.get(), 1));
  auto Red = [&](int X, int Y) { return int((LCopy->GetPixel(X, Y) >> 16) & 0xFF); };
  EXPECT_EQ(Red(1, 1), 25);
  // (2, 1) sees its left neighbour's new value: (25 + 225) / 9.
  EXPECT_EQ(Red(2, 1), 27);
  EXPECT_EQ(Red(0, 0), 0);
  // Green and blue follow red; alpha stays.
  EXPECT_EQ(LCopy->GetPixel(1, 1), MakeAlphaColor(25, 25, 25));

  // Too wide: nothing changes and the call says so.
  TObjectPtr<TBitmap> LWide = NewMap(5000, 3, [](int X, int) { return uint8_t(X % 2 ? 255 : 0); });
  EXPECT_FALSE(SmoothHeightMap(LWide.get(), 3));
  EXPECT_EQ(LWide->GetPixel(1, 1), MakeAlphaColor(255, 255, 255));
  // 256 passes are taken as a byte: none.
  TObjectPtr<TBitmap> LSame(New<TBitmap>());
  LSame->Assign(LMap.get());
  EXPECT_TRUE(SmoothHeightMap(LSame.get(), 256));
  EXPECT_EQ(LSame->GetPixel(2, 2), LMap->GetPixel(2, 2));

  // The builder smooths a copy; the map itself stays, and a too-wide map is still sampled.
  TObjectPtr<TMeshData> LData = NewMeshData();
  TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 4, 4, false, LMap.get(), 255, 2);
  EXPECT_EQ(LMap->GetPixel(2, 2), MakeAlphaColor(225, 225, 225));
  EXPECT_GT(-LData->VertexBuffer().Vertices(12).Y, 0);  // the centre vertex reads the smoothed peak
  EXPECT_LT(-LData->VertexBuffer().Vertices(12).Y, 225);
  TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData.get(), 1, 1, false, LWide.get(), 1, 5);
  EXPECT_FLOAT_EQ(LData->VertexBuffer().Vertices(0).Y, 0);   // pixel column 0: black
  EXPECT_FLOAT_EQ(LData->VertexBuffer().Vertices(1).Y, -1);  // column 5000 clamps to 4999: white
}

TEST(TerrainGridTest, SphereGridCountsAndPoles) {
  struct {
    int A, H, Vertices, Indices;
  } const Cases[] = {{3, 2, 11, 18}, {16, 12, 17 * 13 - 1, 6 * 16 * 11}, {1, 0, 11, 18}};
  for (const auto& C : Cases) {
    TObjectPtr<TMeshData> LData = NewMeshData();
    BuildSphereGrid(LData.get(), C.A, C.H);
    EXPECT_EQ(LData->VertexBuffer().Length(), C.Vertices) << C.A << "x" << C.H;
    EXPECT_EQ(LData->IndexBuffer().Length(), C.Indices) << C.A << "x" << C.H;
    for (int I = 0; I < LData->IndexBuffer().Length(); ++I)
      ASSERT_LT(LData->IndexBuffer().Indices(I), uint32_t(C.Vertices));
  }
  TObjectPtr<TMeshData> LData = NewMeshData();
  BuildSphereGrid(LData.get(), 4, 3);
  const TVertexBuffer& V = LData->VertexBuffer();
  EXPECT_NEAR(V.Vertices(0).Y, -0.5f, 1e-6);
  EXPECT_EQ(V.TexCoord0(0), TPointF(0.125f, 0));
  EXPECT_EQ(V.TexCoord0(4), TPointF(1, 0));  // the seam vertex of ring 0
  EXPECT_EQ(V.Vertices(5 * 3 + 2), TPoint3D(0, 0.5f, 0));
  EXPECT_EQ(V.TexCoord0(5 * 3 + 2), TPointF(0.625f, 1));
  for (int I = 0; I < V.Length(); ++I) EXPECT_NEAR(V.Vertices(I).Length(), 0.5f, 1e-5);

  // A white map pushes every vertex out along its normal.
  TObjectPtr<TBitmap> LWhite = NewMap(8, 8, [](int, int) { return uint8_t(255); });
  TVantrelTerrainHelper::BuildSphereTerrainFromHeightMap(LData.get(), 8, 6, false, LWhite.get(), 0.5f, 1);
  for (int I = 0; I < LData->VertexBuffer().Length(); ++I)
    EXPECT_NEAR(LData->VertexBuffer().Vertices(I).Length(), 1.0f, 1e-5);
}

}  // namespace
}  // namespace vantrel
