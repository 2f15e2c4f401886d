// Resampling helpers of the imaging code: the resampling kernels, the
// contribution tables of filtered stretching, and rectangle clipping for copies
// and stretches between images.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

enum class TScaleFilter : int32_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

enum class TResampleKernel : int32_t {
  Nearest = 0,
  Linear = 1,
  Cosine = 2,
  Hermite = 3,
  Quadratic = 4,
  Gaussian = 5,
  Spline = 6,
  Lanczos = 7,
  Mitchell = 8,
  CatmullRom = 9,
};

float KernelRadius(TResampleKernel AKernel);
float KernelValue(TResampleKernel AKernel, float AX);

struct TPointRec {
  int32_t Pos;
  float Weight;
};
using TCluster = std::vector<TPointRec>;
using TMappingTable = std::vector<TCluster>;

// Selects pixel-area mapping of destination pixel centres; nothing changes it.
inline constexpr bool EdgeAlignedMapping = true;

// Contributions of source pixels SrcLow .. SrcHigh - 1 to destination pixels
// DstLow .. DstHigh - 1 along one axis.
TMappingTable BuildContributions(int32_t ADstLow, int32_t ADstHigh, int32_t ASrcLow, int32_t ASrcHigh,
                                 int32_t ASrcImageSize, TResampleKernel AKernel, float ARadius,
                                 bool AWrap);
// Smallest and largest source position of a table (0, 0 for an empty one).
void ContributionRange(const TMappingTable& ATable, int32_t& AMin, int32_t& AMax);

// A clip rectangle: Left and Top inclusive, Right and Bottom exclusive.
struct TImageClipRect {
  int32_t Left, Top, Right, Bottom;
};

void ClipCopyRect(int32_t& ASrcX, int32_t& ASrcY, int32_t& AWidth, int32_t& AHeight, int32_t& ADstX,
                  int32_t& ADstY, int32_t ASrcImageWidth, int32_t ASrcImageHeight,
                  const TImageClipRect& ADstClip);
void ClipStretchRect(int32_t& ASrcX, int32_t& ASrcY, int32_t& ASrcWidth, int32_t& ASrcHeight,
                     int32_t& ADstX, int32_t& ADstY, int32_t& ADstWidth, int32_t& ADstHeight,
                     int32_t ASrcImageWidth, int32_t ASrcImageHeight, const TImageClipRect& ADstClip);

}  // namespace vantrel
