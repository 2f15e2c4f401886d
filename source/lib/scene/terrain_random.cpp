/*
 * Generates height maps for the terrain. Each algorithm fills FData, a square grid of floats
 * indexed [x][y], and GridToBitmap turns it into a grey bitmap that the caller owns. Grid sides
 * are 2^Size + 1 points with Size clamped to RandomTerrainMinSize..RandomTerrainMaxSize; only the
 * Mandelbrot map uses a fixed 512. The shared DiamondSquare routine works as a full generator and
 * also as an extra layer, through AddDiamondSquareLayer, on top of the value-noise and deposit
 * maps; the plateau generator starts from a diamond-square map and stamps discs onto it.
 * CreateRandomTerrainAlgorithm maps the enum to a new generator, and all randomness comes from the
 * runtime's Random and RandomRange.
 */
#include "lib/scene/terrain_random.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/fmx/bitmap.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

// Unit name under which every generator class here is registered.
constexpr char SUnit[] = "Vantrel.Terrain.Random";
// A Brownian cell whose absolute value is at most this counts as empty, so a deposit of 0.0001 or
// less leaves the cell empty.
constexpr float EmptyCell = 0.0001f;

}  // namespace

// Type info that streams the Interpolation property by name.
const TEnumTypeInfo* GetTypeInfo(const TPerlinNoiseInterpolation*) {
  static const TEnumTypeInfo LInfo("TPerlinNoiseInterpolation", {"Linear", "Cosine", "Cubic"},
                                   sizeof(TPerlinNoiseInterpolation));
  return &LInfo;
}

// ---------------------------------------------------------------------------
// TRandomTerrainAlgorithm

TClass TRandomTerrainAlgorithm::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TRandomTerrainAlgorithm>("TRandomTerrainAlgorithm", SUnit, TObject::ClassInfo())
          .Property("Size", &TRandomTerrainAlgorithm::Size, &TRandomTerrainAlgorithm::SetSize)
          .Build();
  return LInfo;
}

void TRandomTerrainAlgorithm::SetSize(int32_t AValue) {
  // Out-of-range sizes are clamped, not rejected.
  FSize = EnsureRange(AValue, RandomTerrainMinSize, RandomTerrainMaxSize);
}

int32_t TRandomTerrainAlgorithm::GridPoints(int32_t ASize) {
  // Clamps again, so a raw FSize or argument still gives a valid side. Size 9 gives 2^9 + 1 = 513
  // points; the +1 is the shared edge point that lets the square be halved down to steps of 1.
  return (1 << EnsureRange(ASize, RandomTerrainMinSize, RandomTerrainMaxSize)) + 1;
}

std::vector<std::vector<float>> TRandomTerrainAlgorithm::NewGrid(int32_t ASize) {
  // The grid is N x N zeros, with N taken from GridPoints.
  const auto N = size_t(GridPoints(ASize));
  return std::vector<std::vector<float>>(N, std::vector<float>(N, 0.0f));
}

// Converts whatever FData holds at the moment, without generating anything.
TBitmap* TRandomTerrainAlgorithm::GetHeightMap() { return GridToBitmap(); }

// Bitmap width is the number of columns FData[x], and height is the length of the first column; a
// shorter column leaves its remaining pixels unwritten. An empty grid, or a bitmap that cannot be
// mapped, gives an unsized or unfilled bitmap rather than null.
TBitmap* TRandomTerrainAlgorithm::GridToBitmap() const {
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  if (FData.empty() || FData.front().empty()) return LBitmap.release();
  const int W = int(FData.size()), H = int(FData.front().size());
  LBitmap->SetSize(W, H);
  TBitmapData LData;
  if (!LBitmap->Map(TMapAccess::Write, LData)) return LBitmap.release();
  for (int X = 0; X < W; ++X) {
    const std::vector<float>& LColumn = FData[size_t(X)];
    for (int Y = 0; Y < H && size_t(Y) < LColumn.size(); ++Y) {
      // Out-of-range values would wrap through the low byte: a peak above 1 turned black.
      const float V = LColumn[size_t(Y)];
      // NaN and infinities become 0; a value of 0.2 becomes Round(51.0) = 51.
      const auto G = uint8_t(std::isfinite(V) ? Round(double(std::clamp(V, 0.0f, 1.0f)) * 255.0) : 0);
      // Four bytes per pixel. The same grey in the first three bytes makes the order of the colour
      // bytes irrelevant, and the fourth byte is full alpha.
      uint8_t* P = LData.GetScanline(Y) + size_t(X) * 4;
      P[0] = P[1] = P[2] = G;
      P[3] = 0xFF;
    }
  }
  LBitmap->Unmap(LData);
  return LBitmap.release();
}

// Overwrites AGrid with a new grid, sets the four corners to 1000, and refines with a step that
// halves from N-1 down to 2 and a random offset range that halves from 500. The result is then
// rescaled so the lowest value becomes 0 and the highest 1. For Size 2, N is 5: step 4 sets the
// centre (2,2) from the corners and then the edge midpoints, and step 2 fills the rest.
void TRandomTerrainAlgorithm::DiamondSquare(std::vector<std::vector<float>>& AGrid, int32_t ASize, int32_t AMSeed) {
  const int N = GridPoints(ASize);
  AGrid = NewGrid(ASize);
  auto& p = AGrid;
  const int Last = N - 1;
  p[0][0] = p[size_t(Last)][0] = p[0][size_t(Last)] = p[size_t(Last)][size_t(Last)] = 1000;
  int LStep = Last;
  float LRange = 500;
  float LLo = std::numeric_limits<float>::max();
  float LHi = std::numeric_limits<float>::min();
  auto LNext = [&](float AAverage) {
    // u is RandomRange(0, AMSeed) / AMSeed, a fraction of the seed range, so each new value lies
    // between average - LRange and average + LRange. With AMSeed 0, u is 0 and every value is
    // average - LRange.
    const float u = AMSeed != 0 ? float(RandomRange(0, AMSeed)) / float(AMSeed) : 0.0f;
    const float V = AAverage + u * 2 * LRange - LRange;
    LHi = std::max(LHi, V);
    LLo = std::min(LLo, V);
    return V;
  };
  while (LStep >= 2) {
    const int LHalf = LStep / 2;
    // Square step: the centre of each LStep square becomes the noisy average of its four corners.
    for (int i = 0; i < Last; i += LStep)
      for (int j = 0; j < Last; j += LStep) {
        const float LSum = p[size_t(i)][size_t(j)] + p[size_t(i + LStep)][size_t(j)] + p[size_t(i)][size_t(j + LStep)] +
                           p[size_t(i + LStep)][size_t(j + LStep)];
        p[size_t(i + LHalf)][size_t(j + LHalf)] = LNext(LSum / 4);
      }
    // Diamond step: the midpoint of each square edge takes the average of its four diamond
    // neighbours. Indices wrap modulo Last, so a point on the edge reads from the opposite side.
    for (int i = 0; i < Last; i += LHalf)
      for (int j = (i + LHalf) % LStep; j < Last; j += LStep) {
        const float LSum = p[size_t((i - LHalf + Last) % Last)][size_t(j)] + p[size_t((i + LHalf) % Last)][size_t(j)] +
                           p[size_t(i)][size_t((j + LHalf) % Last)] + p[size_t(i)][size_t((j - LHalf + Last) % Last)];
        const float V = LNext(LSum / 4);
        p[size_t(i)][size_t(j)] = V;
        // The loops stop before Last, so values on the first row or column are copied to the last
        // one, which keeps opposite edges equal.
        if (i == 0) p[size_t(Last)][size_t(j)] = V;
        if (j == 0) p[size_t(i)][size_t(Last)] = V;
      }
    LStep /= 2;
    LRange /= 2;
  }
  // A flat grid, with zero span, becomes all zeros instead of being divided by zero.
  const float LSpan = LHi - LLo;
  for (auto& LColumn : p)
    for (float& V : LColumn) V = LSpan > 0 ? (V - LLo) / LSpan : 0.0f;
}

// ---------------------------------------------------------------------------
// Hills

TClass THillRandomTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<THillRandomTerrain>("THillRandomTerrain", SUnit, TRandomTerrainAlgorithm::ClassInfo())
          .Property("Hills", &THillRandomTerrain::Hills, &THillRandomTerrain::SetHills)
          .Property("MinRadius", &THillRandomTerrain::MinRadius, &THillRandomTerrain::SetMinRadius)
          .Property("MaxRadius", &THillRandomTerrain::MaxRadius, &THillRandomTerrain::SetMaxRadius)
          .Build();
  return LInfo;
}

void THillRandomTerrain::Construct() {
  TRandomTerrainAlgorithm::Construct();
  // Size 9 gives a 513-point grid with 20 hills, each of radius MinRadius plus a draw from
  // Random(MaxRadius).
  FSize = 9;
  FHills = 20;
  FMinRadius = 10;
  FMaxRadius = 100;
}

// Each hill adds the paraboloid h·(r² - d²)/r² around a random centre; it is zero at distance r
// and skipped beyond it, and each cell is clamped to 0..1 after adding. For r = 10 and a cell 5
// away it adds 0.75·h, with h = Random(500) / 1000.
TBitmap* THillRandomTerrain::GetHeightMap() {
  const int N = GridPoints(FSize);
  FData = NewGrid(FSize);
  for (int LHill = 0; LHill < FHills; ++LHill) {
    const int cx = Random(N);
    const int cy = Random(N);
    // r is 64-bit, so r * r and the reach bounds below do not overflow for large radius settings.
    const int64_t r = int64_t(FMinRadius) + Random(FMaxRadius);
    const float h = float(Random(500)) / 1000;
    // A hill without radius covers nothing.
    if (r <= 0) continue;
    const double r2 = double(r * r);
    const int64_t LReach = r;
    // The loops cover only the hill's bounding square clipped to the grid; the v < 0 test drops
    // the corners that lie outside the circle.
    for (int i = int(std::max<int64_t>(0, cx - LReach)); i < N && i <= cx + LReach; ++i)
      for (int j = int(std::max<int64_t>(0, cy - LReach)); j < N && j <= cy + LReach; ++j) {
        const int64_t d2 = int64_t(i - cx) * (i - cx) + int64_t(j - cy) * (j - cy);
        const auto v = float((r2 - double(d2)) / r2 * h);
        if (v < 0) continue;
        float& P = FData[size_t(i)][size_t(j)];
        P = std::clamp(P + v, 0.0f, 1.0f);
      }
  }
  return GridToBitmap();
}

// ---------------------------------------------------------------------------
// Diamond-square

TClass TDiamondSquareTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TDiamondSquareTerrain>("TDiamondSquareTerrain", SUnit, TRandomTerrainAlgorithm::ClassInfo())
          .Property("MSeed", &TDiamondSquareTerrain::MSeed, &TDiamondSquareTerrain::SetMSeed)
          .Build();
  return LInfo;
}

void TDiamondSquareTerrain::Construct() {
  TRandomTerrainAlgorithm::Construct();
  FSize = 9;
  FMSeed = 1000;
  // FWidth and FHeight start at 512 and are reset to the grid side each time Generate runs.
  FWidth = FHeight = 512;
}

TBitmap* TDiamondSquareTerrain::GetHeightMap() {
  Generate(FSize);
  return GridToBitmap();
}

void TDiamondSquareTerrain::Generate(int32_t ASize) {
  // FWidth and FHeight are set to the side so that plateaus, drawn later, pick random centres over
  // the whole grid.
  FWidth = FHeight = GridPoints(ASize);
  DiamondSquare(FData, ASize, FMSeed);
}

// ---------------------------------------------------------------------------
// Mandelbrot

TClass TMandelbrotTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TMandelbrotTerrain>("TMandelbrotTerrain", SUnit, TRandomTerrainAlgorithm::ClassInfo()).Build();
  return LInfo;
}

// Ignores Size: a fixed 512 x 512 grid where column xi maps to the real part -2.5 + xi/128 and row
// yi to the imaginary part -2 + yi/128, so xi 320, yi 256 is the point (0, 0). Points still
// bounded after 200 iterations become 0 and escaping points become 1, which gives a two-level map.
TBitmap* TMandelbrotTerrain::GetHeightMap() {
  constexpr int LSide = 512;
  constexpr int LIterations = 200;
  FData.assign(LSide, std::vector<float>(LSide, 0.0f));
  for (int yi = 0; yi < LSide; ++yi) {
    float ci = -2.0f + float(yi) / 128;
    // With steps of 1/128, only row 256 falls inside this band, and its ci is already 0.
    if (std::abs(ci) < 1.0f / 256) ci = 0;
    for (int xi = 0; xi < LSide; ++xi) {
      const float cr = -2.5f + float(xi) / 128;
      float zr = 0, zi = 0;
      int k = 0;
      while (k < LIterations && zr * zr + zi * zi < 4) {
        const float LNewZi = 2 * zr * zi + ci;
        zr = zr * zr - zi * zi + cr;
        zi = LNewZi;
        ++k;
      }
      FData[size_t(xi)][size_t(yi)] = k == LIterations ? 0.0f : 1.0f;
    }
  }
  return GridToBitmap();
}

// ---------------------------------------------------------------------------
// Diamond-square layer

TClass TDiamondSquareBasedTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TDiamondSquareBasedTerrain>("TDiamondSquareBasedTerrain", SUnit,
                                                TRandomTerrainAlgorithm::ClassInfo())
          .Property("MSeed", &TDiamondSquareBasedTerrain::MSeed, &TDiamondSquareBasedTerrain::SetMSeed)
          .Property("DiamondSquareFactor", &TDiamondSquareBasedTerrain::DiamondSquareFactor,
                    &TDiamondSquareBasedTerrain::SetDiamondSquareFactor)
          .Property("DiamondSquareEnabled", &TDiamondSquareBasedTerrain::DiamondSquareEnabled,
                    &TDiamondSquareBasedTerrain::SetDiamondSquareEnabled)
          .Build();
  return LInfo;
}

void TDiamondSquareBasedTerrain::Construct() {
  TRandomTerrainAlgorithm::Construct();
  // The diamond-square layer is on at full strength by default; subclasses change the factor.
  FMSeed = 1000;
  FDiamondSquareFactor = 1.0f;
  FDiamondSquareEnabled = true;
}

// Adds FDiamondSquareFactor times a fresh diamond-square grid of ASize onto FData and caps each
// cell at 1. Cells beyond FWidth, FHeight or either grid's size are left as they are, so a size
// mismatch shrinks the covered area instead of indexing out of range. With factor 0.75, a cell at
// 0.1 and a layer value of 0.8 ends at 0.7.
void TDiamondSquareBasedTerrain::AddDiamondSquareLayer(int32_t ASize) {
  if (!FDiamondSquareEnabled || FDiamondSquareFactor == 0) return;
  std::vector<std::vector<float>> LLayer;
  DiamondSquare(LLayer, ASize, FMSeed);
  for (size_t i = 0; i < size_t(std::max(FWidth, 0)) && i < FData.size() && i < LLayer.size(); ++i)
    for (size_t j = 0; j < size_t(std::max(FHeight, 0)) && j < FData[i].size() && j < LLayer[i].size(); ++j)
      FData[i][j] = std::min(FData[i][j] + LLayer[i][j] * FDiamondSquareFactor, 1.0f);
}

// ---------------------------------------------------------------------------
// Value noise

TClass TPerlinNoiseTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TPerlinNoiseTerrain>("TPerlinNoiseTerrain", SUnit, TDiamondSquareBasedTerrain::ClassInfo())
          .Property("Intensity", &TPerlinNoiseTerrain::Intensity, &TPerlinNoiseTerrain::SetIntensity)
          .Property("Interpolation", &TPerlinNoiseTerrain::Interpolation, &TPerlinNoiseTerrain::SetInterpolation)
          .Build();
  return LInfo;
}

void TPerlinNoiseTerrain::Construct() {
  TDiamondSquareBasedTerrain::Construct();
  // Size 6 gives a 65-point grid; the diamond-square layer is added at 0.75.
  FSize = 6;
  SetDiamondSquareFactor(0.75f);
  FIntensity = 0.25f;
  FInterpolation = TPerlinNoiseInterpolation::Cosine;
}

// Integer hash of the lattice point: the masked value lies in 0..2^31-1 and is divided by 2^30, so
// the result runs from 1 down to just above -1. The same coordinates always give the same value.
float TPerlinNoiseTerrain::RawNoise(int32_t AX, int32_t AY) {
  // Wrapping 32-bit arithmetic, as the noise was defined.
  uint32_t n = uint32_t(AX) + 57u * uint32_t(AY);
  n = (n << 13) ^ n;
  const uint32_t LValue = (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
  return float(1.0 - double(LValue) / 1073741824.0);
}

float TPerlinNoiseTerrain::SmoothedNoise(int32_t x, int32_t y) {
  // Weights are 1/16 for each corner, 1/8 for each side and 1/4 for the centre, which sum to 1, so
  // the result keeps the -1..1 range of RawNoise.
  const float LCorners = (RawNoise(x - 1, y - 1) + RawNoise(x + 1, y - 1) + RawNoise(x - 1, y + 1) +
                          RawNoise(x + 1, y + 1)) / 16;
  const float LSides = (RawNoise(x - 1, y) + RawNoise(x + 1, y) + RawNoise(x, y - 1) + RawNoise(x, y + 1)) / 8;
  return LCorners + LSides + RawNoise(x, y) / 4;
}

// Blends the smoothed noise at the four lattice points around (AX, AY) by the fractional parts fx
// and fy. The cosine case maps t through (1 - cos(πt))/2, which keeps 0.5 at 0.5 and flattens the
// ends.
float TPerlinNoiseTerrain::InterpolatedNoise(float AX, float AY) const {
  const auto ix = int32_t(AX), iy = int32_t(AY);
  const float fx = AX - float(ix), fy = AY - float(iy);
  const float s00 = SmoothedNoise(ix, iy), s10 = SmoothedNoise(ix + 1, iy);
  const float s01 = SmoothedNoise(ix, iy + 1), s11 = SmoothedNoise(ix + 1, iy + 1);
  auto Linear = [](float a, float b, float t) { return a * (1 - t) + b * t; };
  switch (FInterpolation) {
    case TPerlinNoiseInterpolation::Linear:
      return Linear(Linear(s00, s10, fx), Linear(s01, s11, fx), fy);
    case TPerlinNoiseInterpolation::Cosine: {
      auto Cos = [](float t) { return float((1 - std::cos(t * std::numbers::pi)) * 0.5); };
      return Linear(Linear(s00, s10, Cos(fx)), Linear(s01, s11, Cos(fx)), Cos(fy));
    }
    case TPerlinNoiseInterpolation::Cubic: {
      auto C = [](float a, float b, float c, float d, float t) {
        const float P = (d - c) - (a - b);
        const float Q = (a - b) - P;
        const float R = c - a;
        return P * t * t * t + Q * t * t + R * t + b;
      };
      return C(s00, s10, s01, s11, fx) + C(s00, s10, s01, s11, fy);
    }
  }
  // Reached only for an interpolation value outside the three named ones.
  return 0;
}

// Two octaves: frequency 1 at amplitude 1, then frequency 2 at an amplitude drawn on each call
// from Random(50) / 100, so the same point can give different totals on different calls.
float TPerlinNoiseTerrain::OctaveNoise(float AX, float AY) const {
  float LTotal = 0;
  float f = 1;
  for (int o = 0; o < 2; ++o) {
    const float p = float(Random(50)) / 100;
    const float LAmplitude = o == 0 ? 1.0f : p;
    LTotal += InterpolatedNoise(AX * f, AY * f) * LAmplitude;
    f *= 2;
  }
  return LTotal;
}

// For each grid point, the noise n, read at (j, i), is mapped from -1..1 to 0..255, clamped, and
// scaled to 0..Intensity; n = 0 gives 127.5 / 255 × 0.25 = 0.125 with the default intensity.
// FWidth and FHeight are set first because AddDiamondSquareLayer limits itself to them.
TBitmap* TPerlinNoiseTerrain::GetHeightMap() {
  const int N = GridPoints(FSize);
  FWidth = FHeight = N;
  FData = NewGrid(FSize);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const float n = OctaveNoise(float(j), float(i));
      const float d = std::clamp((n + 1) * 255 / 2, 0.0f, 255.0f);
      FData[size_t(i)][size_t(j)] = d / 255 * FIntensity;
    }
  AddDiamondSquareLayer(FSize);
  return GridToBitmap();
}

// ---------------------------------------------------------------------------
// Plateaus

TClass TPlateauTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TPlateauTerrain>("TPlateauTerrain", SUnit, TDiamondSquareTerrain::ClassInfo())
          .Property("Plateaus", &TPlateauTerrain::Plateaus, &TPlateauTerrain::SetPlateaus)
          .Property("MinSize", &TPlateauTerrain::MinSize, &TPlateauTerrain::SetMinSize)
          .Property("MaxSize", &TPlateauTerrain::MaxSize, &TPlateauTerrain::SetMaxSize)
          .Property("MinHeight", &TPlateauTerrain::MinHeight, &TPlateauTerrain::SetMinHeight)
          .Property("MaxHeight", &TPlateauTerrain::MaxHeight, &TPlateauTerrain::SetMaxHeight)
          .Property("Inverted", &TPlateauTerrain::Inverted, &TPlateauTerrain::SetInverted)
          .Build();
  return LInfo;
}

void TPlateauTerrain::Construct() {
  TDiamondSquareTerrain::Construct();
  // Defaults: three discs with a radius drawn by RandomRange(50, 250) and heights between 0.25 and
  // 1, on the 513-point diamond-square map of Size 9.
  FPlateaus = 3;
  FMinSize = 50;
  FMaxSize = 250;
  FMinHeight = 0.25f;
  FMaxHeight = 1.0f;
  FInverted = false;
}

// After the diamond-square map is built, each plateau draws a filled disc with the midpoint circle
// algorithm: each step of x emits four horizontal spans across x at one row, mirrored about the
// centre. A span raises cells to at least h, or with Inverted lowers them by h down to 0.
void TPlateauTerrain::Generate(int32_t ASize) {
  TDiamondSquareTerrain::Generate(ASize);
  const int N = GridPoints(ASize);
  auto LSpan = [&](int64_t AFrom, int64_t ATo, int64_t AJ, float h) {
    // Rows outside the grid are skipped and columns are clipped to it, so a disc that runs off the
    // grid is cut rather than wrapped.
    if (AJ < 0 || AJ > N - 1) return;
    for (int64_t i = std::max<int64_t>(AFrom, 0); i <= std::min<int64_t>(ATo, N - 1); ++i) {
      float& V = FData[size_t(i)][size_t(AJ)];
      if (FInverted)
        V = std::max(0.0f, V - h);
      else if (h > V)
        V = h;
    }
  };
  for (int LPlateau = 0; LPlateau < FPlateaus; ++LPlateau) {
    const int64_t cx = Random(FWidth);
    const int64_t cy = Random(FHeight);
    const int64_t r = RandomRange(FMinSize, FMaxSize);
    // Heights are drawn in thousandths: 0.25..1 becomes RandomRange(250, 1000) / 1000.
    const float h = float(RandomRange(int32_t(Round(double(FMinHeight) * 1000)),
                                      int32_t(Round(double(FMaxHeight) * 1000)))) / 1000;
    // d is the midpoint decision value: while it is negative the next point stays on row y,
    // otherwise y steps one inward.
    int64_t x = 0, y = r, d = 1 - r;
    while (x < y) {
      if (d < 0) {
        d += 2 * x + 3;
      } else {
        d += 2 * x - 2 * y + 5;
        --y;
      }
      LSpan(cx - x, cx + x, cy - y, h);
      LSpan(cx - y, cx + y, cy - x, h);
      LSpan(cx - y, cx + y, cy + x, h);
      LSpan(cx - x, cx + x, cy + y, h);
      ++x;
    }
  }
}

// ---------------------------------------------------------------------------
// Deposits

TClass TBrownianTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TBrownianTerrain>("TBrownianTerrain", SUnit, TDiamondSquareBasedTerrain::ClassInfo())
          .Property("Particles", &TBrownianTerrain::Particles, &TBrownianTerrain::SetParticles)
          .Property("MinHeight", &TBrownianTerrain::MinHeight, &TBrownianTerrain::SetMinHeight)
          .Property("MaxHeight", &TBrownianTerrain::MaxHeight, &TBrownianTerrain::SetMaxHeight)
          .Build();
  return LInfo;
}

void TBrownianTerrain::Construct() {
  TDiamondSquareBasedTerrain::Construct();
  FSize = 9;
  // Defaults: 3000 particles on a 513-point grid, with deposit heights of 0.01 plus a draw from
  // Random(50) thousandths.
  FParticles = 3000;
  FMinHeight = 0.01f;
  FMaxHeight = 0.05f;
}

float TBrownianTerrain::DepositHeight() const {
  // Heights are built in thousandths: with the defaults this is Round(10) + Random(50), divided by
  // 1000.
  return float(Round(double(FMinHeight) * 1000) + Random(int32_t(Round(double(FMaxHeight) * 1000)))) / 1000;
}

TBitmap* TBrownianTerrain::GetHeightMap() {
  Generate(FSize);
  return GridToBitmap();
}

// Places a seed deposit at a random cell, then runs up to FParticles random walks. Each step picks
// an offset of -1, 0 or +1 on each axis and redraws any coordinate that would leave the grid. When
// the chosen cell is empty, the walker deposits at its current cell and the walk ends; every
// deposit overwrites the cell with a new height, and the diamond-square layer is added last.
void TBrownianTerrain::Generate(int32_t ASize) {
  const int N = GridPoints(ASize);
  FWidth = FHeight = N;
  FData = NewGrid(ASize);
  auto LIsEmpty = [](float V) { return std::abs(V) <= EmptyCell; };
  // Cells holding a deposit: a walk can only end next to an empty cell, so none may
  // start once every cell is taken.
  int64_t LFilled = 0;
  auto LDeposit = [&](int x, int y) {
    float& V = FData[size_t(x)][size_t(y)];
    const bool LWasEmpty = LIsEmpty(V);
    V = DepositHeight();
    // Adds 1 when an empty cell becomes filled and subtracts 1 when a filled cell is overwritten
    // with a height small enough to count as empty, so LFilled stays equal to the number of
    // non-empty cells.
    LFilled += int64_t(LWasEmpty) - int64_t(LIsEmpty(V));
  };
  const int x0 = Random(FWidth);
  const int y0 = Random(FHeight);
  LDeposit(x0, y0);
  const int64_t LCells = int64_t(N) * N;
  for (int LParticle = 0; LParticle < FParticles && LFilled < LCells; ++LParticle) {
    int px = Random(FWidth), py = Random(FHeight);
    for (;;) {
      const int nx = px + Random(3) - 1;
      const int ny = py + Random(3) - 1;
      // Only the offending coordinate is redrawn, so the walker jumps along that axis and keeps
      // the other one.
      if (nx < 0 || nx > FWidth - 1) {
        px = Random(FWidth);
        continue;
      }
      if (ny < 0 || ny > FHeight - 1) {
        py = Random(FHeight);
        continue;
      }
      // The chosen cell is the walker's own cell when both offsets are 0.
      if (LIsEmpty(FData[size_t(nx)][size_t(ny)])) {
        LDeposit(px, py);
        break;
      }
      px = nx;
      py = ny;
    }
  }
  AddDiamondSquareLayer(ASize);
}

// ---------------------------------------------------------------------------

TRandomTerrainAlgorithm* CreateRandomTerrainAlgorithm(TRandomTerrainAlgorithmType AType) {
  // The caller owns the new generator; a value outside the enum returns nullptr, which
  // RandomTerrain treats as nothing to do.
  switch (AType) {
    case TRandomTerrainAlgorithmType::Hill:
      return New<THillRandomTerrain>();
    case TRandomTerrainAlgorithmType::DiamondSquare:
      return New<TDiamondSquareTerrain>();
    case TRandomTerrainAlgorithmType::Mandelbrot:
      return New<TMandelbrotTerrain>();
    case TRandomTerrainAlgorithmType::PerlinNoise:
      return New<TPerlinNoiseTerrain>();
    case TRandomTerrainAlgorithmType::Plateau:
      return New<TPlateauTerrain>();
    case TRandomTerrainAlgorithmType::Brownian:
      return New<TBrownianTerrain>();
  }
  return nullptr;
}

}  // namespace vantrel
