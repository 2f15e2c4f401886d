// Random height maps for the terrain. Each generator fills a square grid of values with
// one kind of random landscape (hills, diamond-square fractal, the Mandelbrot set, value
// noise, plateaus, random-walk deposits) and hands it out as a grey bitmap that the
// terrain takes as its height map. All randomness comes from the shared pseudo-random
// generator (RandSeed makes a map reproducible); the generators never seed it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/construction.h"

namespace vantrel {

class TBitmap;
class TEnumTypeInfo;

enum class TRandomTerrainAlgorithmType : uint8_t { Hill, DiamondSquare, Mandelbrot, PerlinNoise, Plateau, Brownian };
enum class TPerlinNoiseInterpolation : uint8_t { Linear, Cosine, Cubic };
const TEnumTypeInfo* GetTypeInfo(const TPerlinNoiseInterpolation*);

// The grid exponent is kept to 1..13 (grids of 3 to 8193 points a side): larger ones would
// not fit in memory, smaller ones have no inner points.
inline constexpr int32_t RandomTerrainMinSize = 1;
inline constexpr int32_t RandomTerrainMaxSize = 13;

class TRandomTerrainAlgorithm : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  int32_t Size() const { return FSize; }
  // Clamped to RandomTerrainMinSize..RandomTerrainMaxSize.
  void SetSize(int32_t AValue);
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // The grid of the last generation: Data()[i][j] is pixel (x = i, y = j).
  const std::vector<std::vector<float>>& Data() const { return FData; }

  // Generates a new grid and returns it as a new bitmap (the caller owns it): each value
  // v, clamped to [0, 1], becomes an opaque grey of Round(v x 255). A generator that has
  // no grid (the two base classes) returns an empty bitmap.
  virtual TBitmap* GetHeightMap();

 protected:
  // The grid as a bitmap, without generating.
  TBitmap* GridToBitmap() const;
  // An N x N grid of zeros, N = 2^Size + 1 (Size within its limits).
  static std::vector<std::vector<float>> NewGrid(int32_t ASize);
  static int32_t GridPoints(int32_t ASize);
  // The diamond-square fractal into AGrid (N x N, N = 2^ASize + 1), normalised to [0, 1].
  static void DiamondSquare(std::vector<std::vector<float>>& AGrid, int32_t ASize, int32_t AMSeed);

  int32_t FSize = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<std::vector<float>> FData;
};

class THillRandomTerrain : public TRandomTerrainAlgorithm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override;

  int32_t Hills() const { return FHills; }
  void SetHills(int32_t AValue) { FHills = AValue; }
  int32_t MinRadius() const { return FMinRadius; }
  void SetMinRadius(int32_t AValue) { FMinRadius = AValue; }
  int32_t MaxRadius() const { return FMaxRadius; }
  void SetMaxRadius(int32_t AValue) { FMaxRadius = AValue; }

  TBitmap* GetHeightMap() override;

 private:
  int32_t FHills = 0;
  int32_t FMinRadius = 0;
  int32_t FMaxRadius = 0;
};

class TDiamondSquareTerrain : public TRandomTerrainAlgorithm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override;

  int32_t MSeed() const { return FMSeed; }
  void SetMSeed(int32_t AValue) { FMSeed = AValue; }

  TBitmap* GetHeightMap() override;
  // Fills the grid (the step TPlateauTerrain builds on).
  virtual void Generate(int32_t ASize);

 private:
  int32_t FMSeed = 0;
};

// The Mandelbrot set on a 512 x 512 grid (Size is not used): 0 inside, 1 outside.
class TMandelbrotTerrain : public TRandomTerrainAlgorithm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TBitmap* GetHeightMap() override;
};

// A generator that adds a diamond-square layer on top of its own grid.
class TDiamondSquareBasedTerrain : public TRandomTerrainAlgorithm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override;

  int32_t MSeed() const { return FMSeed; }
  void SetMSeed(int32_t AValue) { FMSeed = AValue; }
  float DiamondSquareFactor() const { return FDiamondSquareFactor; }
  void SetDiamondSquareFactor(float AValue) { FDiamondSquareFactor = AValue; }
  bool DiamondSquareEnabled() const { return FDiamondSquareEnabled; }
  void SetDiamondSquareEnabled(bool AValue) { FDiamondSquareEnabled = AValue; }

 protected:
  // Adds a diamond-square grid times DiamondSquareFactor to the grid, capping sums at 1.
  void AddDiamondSquareLayer(int32_t ASize);

 private:
  int32_t FMSeed = 0;
  float FDiamondSquareFactor = 0;
  bool FDiamondSquareEnabled = false;
};

// Two octaves of smoothed value noise.
class TPerlinNoiseTerrain : public TDiamondSquareBasedTerrain {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override;

  float Intensity() const { return FIntensity; }
  void SetIntensity(float AValue) { FIntensity = AValue; }
  TPerlinNoiseInterpolation Interpolation() const { return FInterpolation; }
  void SetInterpolation(TPerlinNoiseInterpolation AValue) { FInterpolation = AValue; }

  TBitmap* GetHeightMap() override;

  // The noise functions of the generator, at integer lattice points.
  static float RawNoise(int32_t AX, int32_t AY);
  static float SmoothedNoise(int32_t AX, int32_t AY);
  float InterpolatedNoise(float AX, float AY) const;

 private:
  float OctaveNoise(float AX, float AY) const;
  float FIntensity = 0;
  TPerlinNoiseInterpolation FInterpolation = TPerlinNoiseInterpolation::Linear;
};

// Diamond-square with flat discs raised (or, inverted, sunk) into it.
class TPlateauTerrain : public TDiamondSquareTerrain {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override;

  int32_t Plateaus() const { return FPlateaus; }
  void SetPlateaus(int32_t AValue) { FPlateaus = AValue; }
  int32_t MinSize() const { return FMinSize; }
  void SetMinSize(int32_t AValue) { FMinSize = AValue; }
  int32_t MaxSize() const { return FMaxSize; }
  void SetMaxSize(int32_t AValue) { FMaxSize = AValue; }
  float MinHeight() const { return FMinHeight; }
  void SetMinHeight(float AValue) { FMinHeight = AValue; }
  float MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(float AValue) { FMaxHeight = AValue; }
  bool Inverted() const { return FInverted; }
  void SetInverted(bool AValue) { FInverted = AValue; }

  void Generate(int32_t ASize) override;

 private:
  int32_t FPlateaus = 0;
  int32_t FMinSize = 0;
  int32_t FMaxSize = 0;
  float FMinHeight = 0;
  float FMaxHeight = 0;
  bool FInverted = false;
};

// Deposits left by particles walking at random until they meet an empty cell.
class TBrownianTerrain : public TDiamondSquareBasedTerrain {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override;

  int32_t Particles() const { return FParticles; }
  void SetParticles(int32_t AValue) { FParticles = AValue; }
  float MinHeight() const { return FMinHeight; }
  void SetMinHeight(float AValue) { FMinHeight = AValue; }
  float MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(float AValue) { FMaxHeight = AValue; }

  TBitmap* GetHeightMap() override;
  // Fills the grid. Particles stop once every cell holds a deposit: there is no empty cell
  // left for a walk to end on.
  virtual void Generate(int32_t ASize);

 private:
  float DepositHeight() const;
  int32_t FParticles = 0;
  float FMinHeight = 0;
  float FMaxHeight = 0;
};

// A new generator of the kind with its default settings (the caller frees it).
TRandomTerrainAlgorithm* CreateRandomTerrainAlgorithm(TRandomTerrainAlgorithmType AType);

}  // namespace vantrel
