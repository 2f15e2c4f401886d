// Resampling kernels, contribution tables and rectangle clipping.
#include "lib/formats/imaging_utility.h"
#include "platform/rtl/rtl_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vantrel {

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// Normalised sinc, sin(pi x) / (pi x), returning 1 at 0 where the quotient is undefined.
float Sinc(float AX) {
  if (AX == 0.0f) return 1.0f;
  const float LX = AX * Pi;
  return std::sin(LX) / LX;
}

void ClipCopyAxis(int32_t& S, int32_t& D, int32_t& N, int32_t M, int32_t Lo, int32_t Hi) {
  if (D < Lo) {
    N -= Lo - D;
    S += Lo - D;
    D = Lo;
  }
  if (S < 0) {
    N += S;
    D -= S;
    S = 0;
  }
  if (S + N > M) N = M - S;
  if (D + N > Hi) N = Hi - D;
}

// As ClipCopyAxis, but the lengths differ, so each cut on one side is scaled onto the other by F =
// DN / SN. With SN=10, DN=20, D=-4, Lo=0: DN becomes 16 and the source loses round(4 / 2) = 2
// pixels, giving S+2 and SN=8.
void ClipStretchAxis(int32_t& S, int32_t& SN, int32_t& D, int32_t& DN, int32_t M, int32_t Lo,
                     int32_t Hi) {
  // Empty or negative lengths are left as given, which also keeps F from dividing by zero.
  if (SN <= 0 || DN <= 0) return;
  const float F = static_cast<float>(DN) / static_cast<float>(SN);
  if (D < Lo) {
    DN -= Lo - D;
    const int32_t K = RoundInt(static_cast<float>(Lo - D) / F);
    S += K;
    SN -= K;
    D = Lo;
  }
  if (S < 0) {
    SN += S;
    // S is negative here, so K is too: D moves right by the scaled amount while DN shrinks.
    const int32_t K = RoundInt(static_cast<float>(S) * F);
    D -= K;
    DN += K;
    S = 0;
  }
  if (S + SN > M && SN > 0) {
    DN = RoundInt(static_cast<float>(DN) * static_cast<float>(M - S) / static_cast<float>(SN));
    SN = M - S;
  }
  if (D + DN > Hi && DN > 0) {
    SN = RoundInt(static_cast<float>(SN) * static_cast<float>(Hi - D) / static_cast<float>(DN));
    DN = Hi - D;
  }
}

}  // namespace

// Half-width of each kernel's support; BuildContributions samples source pixels within this
// distance of a centre, widened by 1 / scale when shrinking. Unlisted kernels reach 1.
float KernelRadius(TResampleKernel AKernel) {
  switch (AKernel) {
    case TResampleKernel::Quadratic: return 1.5f;
    case TResampleKernel::Gaussian: return 1.25f;
    case TResampleKernel::Spline:
    case TResampleKernel::Mitchell:
    case TResampleKernel::CatmullRom: return 2.0f;
    case TResampleKernel::Lanczos: return 3.0f;
    default: return 1.0f;
  }
}

float KernelValue(TResampleKernel AKernel, float AX) {
  const float A = std::fabs(AX);
  const float X2 = AX * AX;
  switch (AKernel) {
    // Half-open (-0.5, 0.5], so a point exactly between two pixels goes to only one of them.
    case TResampleKernel::Nearest: return (AX > -0.5f && AX <= 0.5f) ? 1.0f : 0.0f;
    case TResampleKernel::Linear: return A < 1.0f ? 1.0f - A : 0.0f;
    case TResampleKernel::Cosine: return A < 1.0f ? (std::cos(Pi * AX) + 1.0f) / 2.0f : 0.0f;
    case TResampleKernel::Hermite: return A < 1.0f ? (2.0f * A - 3.0f) * X2 + 1.0f : 0.0f;
    case TResampleKernel::Quadratic:
      if (A < 0.5f) return 0.75f - X2;
      if (A < 1.5f) return 0.5f * (A - 1.5f) * (A - 1.5f);
      return 0.0f;
    // Not cut off here: only the 1.25 radius limits the samples taken.
    case TResampleKernel::Gaussian: return std::exp(-2.0f * X2) * std::sqrt(2.0f / Pi);
    case TResampleKernel::Spline:
      if (A < 1.0f) return 0.5f * A * X2 - X2 + 2.0f / 3.0f;
      if (A < 2.0f) return (2.0f - A) * (2.0f - A) * (2.0f - A) / 6.0f;
      return 0.0f;
    case TResampleKernel::Lanczos: return A < 3.0f ? Sinc(AX) * Sinc(AX / 3.0f) : 0.0f;
    case TResampleKernel::Mitchell:
      if (A < 1.0f) return (7.0f * A * X2 - 12.0f * X2 + 16.0f / 3.0f) / 6.0f;
      if (A < 2.0f) return (-7.0f / 3.0f * A * X2 + 12.0f * X2 - 20.0f * A + 32.0f / 3.0f) / 6.0f;
      return 0.0f;
    case TResampleKernel::CatmullRom:
      if (A < 1.0f) return (X2 * (3.0f * A - 5.0f) + 2.0f) / 2.0f;
      if (A < 2.0f) return (A * (A * (5.0f - A) - 8.0f) + 4.0f) / 2.0f;
      return 0.0f;
  }
  return 0.0f;
}

// Builds, for each destination pixel from ADstLow to ADstHigh, the source positions and weights
// that make it. C maps the pixel's centre into source coordinates: shrinking 8 pixels to 4 (scale
// 0.5) puts pixel 0 at -0.5 + 0.5 / 0.5 = 0.5.
TMappingTable BuildContributions(int32_t ADstLow, int32_t ADstHigh, int32_t ASrcLow, int32_t ASrcHigh,
                                 int32_t ASrcImageSize, TResampleKernel AKernel, float ARadius,
                                 bool AWrap) {
  const int32_t LDstWidth = ADstHigh - ADstLow;
  const int32_t LSrcWidth = ASrcHigh - ASrcLow;
  TMappingTable LTable;
  // A one-pixel source is copied into every destination pixel with weight 1.
  if (LSrcWidth == 1 && LDstWidth > 0) {
    LTable.assign(static_cast<size_t>(LDstWidth), TCluster{{ASrcLow, 1.0f}});
    return LTable;
  }
  if (LSrcWidth <= 0 || LDstWidth <= 0) return LTable;
  LTable.resize(static_cast<size_t>(LDstWidth));
  const float LScale = static_cast<float>(LDstWidth) / static_cast<float>(LSrcWidth);
  const auto LClamp = [&](int32_t J) { return std::clamp(J, ASrcLow, ASrcHigh - 1); };
  for (int32_t I = 0; I < LDstWidth; ++I) {
    TCluster& LCluster = LTable[static_cast<size_t>(I)];
    const float C = static_cast<float>(ASrcLow) - 0.5f + (static_cast<float>(I) + 0.5f) / LScale;
    // When shrinking, the kernel is stretched by 1 / scale and its values scaled by it, so each
    // output averages all the source pixels it covers; positions outside the source clamp to its
    // edges.
    if (LScale < 1.0f) {
      const float LWidth = ARadius / LScale;
      const int32_t LFrom = static_cast<int32_t>(std::floor(C - LWidth));
      const int32_t LTo = static_cast<int32_t>(std::ceil(C + LWidth));
      for (int32_t J = LFrom; J <= LTo; ++J) {
        const float W = KernelValue(AKernel, (C - static_cast<float>(J)) * LScale) * LScale;
        if (W != 0.0f) LCluster.push_back({LClamp(J), W});
      }
      // If no weight was nonzero, the source pixel under the centre is used alone.
      if (LCluster.empty()) LCluster.push_back({LClamp(static_cast<int32_t>(std::floor(C))), 1.0f});
    } else {
      const int32_t LFrom = static_cast<int32_t>(std::floor(C - ARadius));
      const int32_t LTo = static_cast<int32_t>(std::ceil(C + ARadius));
      for (int32_t J = LFrom; J <= LTo; ++J) {
        const float W = KernelValue(AKernel, C - static_cast<float>(J));
        if (W == 0.0f) continue;
        int32_t LPos;
        // With AWrap, positions past either image edge wrap around by ASrcImageSize instead of
        // clamping; this happens only when enlarging.
        if (AWrap && J < 0)
          LPos = std::clamp(J + ASrcImageSize, ASrcLow, ASrcHigh - 1);
        else if (AWrap && J >= ASrcImageSize)
          LPos = std::clamp(J - ASrcImageSize, ASrcLow, ASrcHigh - 1);
        else
          LPos = LClamp(J);
        LCluster.push_back({LPos, W});
      }
    }
    if (!LCluster.empty()) {
      // Starting from -1 makes LSum the excess over 1; taking it off the middle entry makes the
      // weights sum to 1. Weights 0.3, 0.5, 0.3 (sum 1.1) leave a middle weight of 0.4.
      float LSum = -1.0f;
      for (const TPointRec& P : LCluster) LSum += P.Weight;
      LCluster[(LCluster.size() - 1) / 2].Weight -= LSum;
    }
  }
  return LTable;
}

// Lowest and highest source position the table uses; an empty table gives 0 and 0.
void ContributionRange(const TMappingTable& ATable, int32_t& AMin, int32_t& AMax) {
  bool LFirst = true;
  AMin = 0;
  AMax = 0;
  for (const TCluster& LCluster : ATable)
    for (const TPointRec& P : LCluster) {
      if (LFirst || P.Pos < AMin) AMin = P.Pos;
      if (LFirst || P.Pos > AMax) AMax = P.Pos;
      LFirst = false;
    }
}

// Clips a rectangle copy one axis at a time against the source image size and the destination
// clip, adjusting every argument in place.
void ClipCopyRect(int32_t& ASrcX, int32_t& ASrcY, int32_t& AWidth, int32_t& AHeight, int32_t& ADstX,
                  int32_t& ADstY, int32_t ASrcImageWidth, int32_t ASrcImageHeight,
                  const TImageClipRect& ADstClip) {
  ClipCopyAxis(ASrcX, ADstX, AWidth, ASrcImageWidth, ADstClip.Left, ADstClip.Right);
  ClipCopyAxis(ASrcY, ADstY, AHeight, ASrcImageHeight, ADstClip.Top, ADstClip.Bottom);
}

// Same as ClipCopyRect for a stretch, where source and destination sizes are clipped in
// proportion.
void ClipStretchRect(int32_t& ASrcX, int32_t& ASrcY, int32_t& ASrcWidth, int32_t& ASrcHeight,
                     int32_t& ADstX, int32_t& ADstY, int32_t& ADstWidth, int32_t& ADstHeight,
                     int32_t ASrcImageWidth, int32_t ASrcImageHeight, const TImageClipRect& ADstClip) {
  ClipStretchAxis(ASrcX, ASrcWidth, ADstX, ADstWidth, ASrcImageWidth, ADstClip.Left, ADstClip.Right);
  ClipStretchAxis(ASrcY, ASrcHeight, ADstY, ADstHeight, ASrcImageHeight, ADstClip.Top,
                  ADstClip.Bottom);
}

}  // namespace vantrel
