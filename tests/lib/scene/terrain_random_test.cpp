// The random height-map generators: map sizes, value ranges, reproducibility with a fixed
// seed, and termination on every size.
#include "lib/scene/terrain_random.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/fmx/bitmap.h"
#include "platform/rtl/paths.h"

namespace vantrel {
namespace {

int Red(const TBitmap& B, int X, int Y) { return int((B.GetPixel(X, Y) >> 16) & 0xFF); }

std::set<int> Levels(const TBitmap& B) {
  std::set<int> R;
  for (int Y = 0; Y < B.Height(); ++Y)
    for (int X = 0; X < B.Width(); ++X) R.insert(Red(B, X, Y));
  return R;
}

std::vector<uint8_t> Pixels(const TBitmap& B) { return {B.Bits(), B.Bits() + size_t(B.Width()) * B.Height() * 4}; }

TObjectPtr<TBitmap> Map(TRandomTerrainAlgorithm& A) { return TObjectPtr<TBitmap>(A.GetHeightMap()); }

TEST(TerrainRandomTest, MandelbrotHasTwoLevelsAndTheOriginInside) {
  TObjectPtr<TMandelbrotTerrain> A(New<TMandelbrotTerrain>());
  TObjectPtr<TBitmap> B = Map(*A);
  ASSERT_EQ(B->Width(), 512);
  ASSERT_EQ(B->Height(), 512);
  EXPECT_EQ(Levels(*B), (std::set<int>{0, 255}));
  EXPECT_EQ(B->GetPixel(320, 256), 0xFF000000u);
  EXPECT_EQ(B->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(A->Width(), 0);  // left as it was
}

TEST(TerrainRandomTest, DiamondSquareSpansBlackToWhiteAndRepeatsWithTheSeed) {
  TObjectPtr<TDiamondSquareTerrain> A(New<TDiamondSquareTerrain>());
  EXPECT_EQ(A->Width(), 512);
  RandSeed(42);
  TObjectPtr<TBitmap> B = Map(*A);
  ASSERT_EQ(B->Width(), 513);
  EXPECT_EQ(A->Width(), 513);
  // The corners take no part in the range; every generated point lies in it.
  int LMin = 255, LMax = 0;
  for (int Y = 1; Y < 512; ++Y)
    for (int X = 1; X < 512; ++X) {
      LMin = std::min(LMin, Red(*B, X, Y));
      LMax = std::max(LMax, Red(*B, X, Y));
    }
  EXPECT_EQ(LMin, 0);
  EXPECT_EQ(LMax, 255);
  RandSeed(42);
  EXPECT_EQ(Pixels(*Map(*A)), Pixels(*B));
  RandSeed(43);
  EXPECT_NE(Pixels(*Map(*A)), Pixels(*B));
}

TEST(TerrainRandomTest, ValueNoiseStaysWithinItsIntensity) {
  TObjectPtr<TPerlinNoiseTerrain> A(New<TPerlinNoiseTerrain>());
  A->SetDiamondSquareEnabled(false);
  for (TPerlinNoiseInterpolation I :
       {TPerlinNoiseInterpolation::Linear, TPerlinNoiseInterpolation::Cosine, TPerlinNoiseInterpolation::Cubic}) {
    A->SetInterpolation(I);
    TObjectPtr<TBitmap> B = Map(*A);
    ASSERT_EQ(B->Width(), 65);
    const std::set<int> L = Levels(*B);
    EXPECT_GE(*L.begin(), 0);
    EXPECT_LE(*L.rbegin(), 64) << int(I);
    EXPECT_GT(L.size(), 5u);
  }
  // With the layer on, sums are capped at white.
  A->SetDiamondSquareEnabled(true);
  EXPECT_LE(*Levels(*Map(*A)).rbegin(), 255);
  // The raw noise is the classic integer hash.
  EXPECT_FLOAT_EQ(TPerlinNoiseTerrain::RawNoise(0, 0), float(1.0 - 1376312589.0 / 1073741824.0));
}

TEST(TerrainRandomTest, HillsAndPlateausStayInRange) {
  TObjectPtr<THillRandomTerrain> H(New<THillRandomTerrain>());
  H->SetHills(200);  // enough to pile up past 1 without the cap
  TObjectPtr<TBitmap> B = Map(*H);
  EXPECT_EQ(B->Width(), 513);
  EXPECT_EQ(*Levels(*B).rbegin(), 255);
  EXPECT_EQ(H->Width(), 0);

  TObjectPtr<TPlateauTerrain> P(New<TPlateauTerrain>());
  P->SetSize(6);
  P->SetMinSize(10);
  P->SetMaxSize(20);
  P->SetPlateaus(1);
  P->SetMinHeight(1);
  P->SetMaxHeight(1);
  RandSeed(5);
  TObjectPtr<TBitmap> LRaised = Map(*P);
  // A plateau at full height: a patch of white at least as wide as the smallest disc.
  int LWhite = 0;
  for (int Y = 0; Y < LRaised->Height(); ++Y)
    for (int X = 0; X < LRaised->Width(); ++X) LWhite += Red(*LRaised, X, Y) == 255;
  EXPECT_GT(LWhite, 10 * 10);
  P->SetInverted(true);
  P->SetPlateaus(3);
  P->SetMinHeight(0.5f);
  P->SetMaxHeight(0.6f);
  const std::set<int> L = Levels(*Map(*P));
  EXPECT_EQ(*L.begin(), 0);  // lowered, never below black
}

TEST(TerrainRandomTest, EveryKindTerminatesOnEverySizeAndStaysInRange) {
  for (int LKind = 0; LKind <= int(TRandomTerrainAlgorithmType::Brownian); ++LKind)
    for (int LSize : {-3, 0, 1, 2, 3, 5, 7}) {
      TObjectPtr<TRandomTerrainAlgorithm> A(CreateRandomTerrainAlgorithm(TRandomTerrainAlgorithmType(LKind)));
      A->SetSize(LSize);
      EXPECT_GE(A->Size(), RandomTerrainMinSize);
      TObjectPtr<TBitmap> B(A->GetHeightMap());
      ASSERT_FALSE(B->IsEmpty()) << LKind << " " << LSize;
      for (int Y = 0; Y < B->Height(); ++Y)
        for (int X = 0; X < B->Width(); ++X) ASSERT_EQ(B->GetPixel(X, Y) >> 24, 0xFFu);
    }
  // Deposits on a grid smaller than the particle count: the walks stop once it is full.
  TObjectPtr<TBrownianTerrain> LFull(New<TBrownianTerrain>());
  LFull->SetSize(2);
  LFull->SetDiamondSquareEnabled(false);
  TObjectPtr<TBitmap> B = Map(*LFull);
  ASSERT_EQ(B->Width(), 5);
  for (int Y = 0; Y < 5; ++Y)
    for (int X = 0; X < 5; ++X) {
      EXPECT_GE(Red(*B, X, Y), 3) << X << "," << Y;  // every cell holds a deposit of 0.010 ... 0.059
      EXPECT_LE(Red(*B, X, Y), 15);
    }
  // The base classes generate nothing: an empty map.
  TObjectPtr<TDiamondSquareBasedTerrain> LBase(New<TDiamondSquareBasedTerrain>());
  EXPECT_TRUE(TObjectPtr<TBitmap>(LBase->GetHeightMap())->IsEmpty());
}

}  // namespace
}  // namespace vantrel
