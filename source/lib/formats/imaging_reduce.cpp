// Colour reduction to a palette by median cut: count the distinct colours,
// split colour boxes along their perceptually widest channel, average each box
// into a palette entry and map every pixel to the first box holding its colour.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "lib/formats/imaging_formats.h"

namespace vantrel {

namespace {

// One distinct colour after the channel mask, with the number of source pixels that had it.
struct TColorNode {
  TColor32Rec Color;  // masked
  uint32_t Count;
};

// Channel order of the boxes' ranges: A, R, G, B, with their perceptual weights.
constexpr int BoxChannel[4] = {ChannelAlpha, ChannelRed, ChannelGreen, ChannelBlue};
// Extents are compared as channel range times weight, so green outweighs blue: a green range of 20
// scores 24040 against 23400 for a blue range of 100. Alpha weighs 1024.
constexpr int32_t BoxWeight[4] = {1024, 612, 1202, 234};

// A box of colour nodes with its per-channel ranges and pixel total, both refreshed by Recompute
// after its nodes change, and its averaged colour once splitting ends.
struct TColorBox {
  int32_t Min[4], Max[4];  // by BoxChannel
  uint32_t Total = 0;
  TColor32Rec Average{};
  std::vector<TColorNode> Nodes;

  // With no nodes Min stays 255 and Max 0, an inverted range: Extent returns 0 for it and Contains
  // matches no colour.
  void Recompute() {
    for (int K = 0; K < 4; ++K) {
      Min[K] = 255;
      Max[K] = 0;
    }
    Total = 0;
    for (const TColorNode& N : Nodes) {
      for (int K = 0; K < 4; ++K) {
        Min[K] = std::min<int32_t>(Min[K], N.Color.Channels[BoxChannel[K]]);
        Max[K] = std::max<int32_t>(Max[K], N.Color.Channels[BoxChannel[K]]);
      }
      Total += N.Count;
    }
  }
  // The largest weighted range is 255 * 1202, well within int32_t.
  int32_t Extent(int K) const { return Nodes.empty() ? 0 : (Max[K] - Min[K]) * BoxWeight[K]; }
  // Ranges are inclusive at both ends.
  bool Contains(TColor32Rec C) const {
    for (int K = 0; K < 4; ++K) {
      const int32_t V = C.Channels[BoxChannel[K]];
      if (V < Min[K] || V > Max[K]) return false;
    }
    return true;
  }
};

}  // namespace

void ReduceColours(int32_t ACount, const uint8_t* ASrc, uint8_t* ADst, const TImageFormatDesc& ASrcDesc,
                   const TImageFormatDesc& ADstDesc, int32_t AMaxColors, uint8_t AChannelMask,
                   TColor32Rec* ADstPalette) {
  Assert(!ASrcDesc.IsCompressed && !ASrcDesc.IsIndexed, "ReduceColours: unsupported source format");
  // Clamped to 2..4096, so an AMaxColors of 1 still allows two boxes.
  const int32_t LMaxColors = std::clamp(AMaxColors, 2, 4096);
  const size_t LSrcBpp = static_cast<size_t>(ASrcDesc.BytesPerPixel);
  const auto LRead = [&](int32_t I) {
    return ASrcDesc.ReadPixel32(ASrc + static_cast<size_t>(I) * LSrcBpp, ASrcDesc, nullptr);
  };

  // Count the distinct masked colours.
  std::unordered_map<uint32_t, uint32_t> LCounts;
  for (int32_t I = 0; I < ACount; ++I) {
    TColor32Rec C = LRead(I);
    // Masking folds colours that differ only in cleared bits into one count: with mask 0xF0 the
    // values 0x37 and 0x3C both count as 0x30.
    for (uint8_t& V : C.Channels) V &= AChannelMask;
    ++LCounts[C.Color];
  }

  // Split boxes.
  std::vector<TColorBox> LBoxes(1);
  LBoxes[0].Nodes.reserve(LCounts.size());
  for (const auto& [LColor, LCount] : LCounts) {
    TColorNode N;
    N.Color.Color = LColor;
    N.Count = LCount;
    LBoxes[0].Nodes.push_back(N);
  }
  LBoxes[0].Recompute();
  // Each pass splits the box with the largest weighted extent; only a strictly larger extent
  // replaces LBest, so the earliest box wins a tie.
  while (static_cast<int32_t>(LBoxes.size()) < LMaxColors) {
    int32_t LBest = 0;
    int LChosen = -1;
    for (size_t B = 0; B < LBoxes.size(); ++B) {
      int32_t LExtent = 0;
      for (int K = 0; K < 4; ++K) LExtent = std::max(LExtent, LBoxes[B].Extent(K));
      if (LExtent > LBest) {
        LBest = LExtent;
        LChosen = static_cast<int>(B);
      }
    }
    // Every box holds a single colour (all extents 0), or there were no pixels, so splitting stops
    // and fewer than LMaxColors boxes may remain.
    if (LChosen < 0) break;
    TColorBox& LBox = LBoxes[static_cast<size_t>(LChosen)];
    // K becomes the first channel whose weighted extent equals the winning one.
    int K = 0;
    while (LBox.Extent(K) != LBest) ++K;
    // Midpoint of the range; nodes at or below it stay. Red 10..20 splits at 15, so 10..15 stay
    // and 16..20 move; Min <= split < Max keeps both halves non-empty.
    const int32_t LSplit = (LBox.Min[K] + LBox.Max[K]) >> 1;
    TColorBox LNew;
    std::vector<TColorNode> LKeep;
    for (const TColorNode& N : LBox.Nodes)
      (N.Color.Channels[BoxChannel[K]] <= LSplit ? LKeep : LNew.Nodes).push_back(N);
    LBox.Nodes = std::move(LKeep);
    LBox.Recompute();
    LNew.Recompute();
    LBoxes.push_back(std::move(LNew));
  }

  // Averages, and ranges that take in the colours the mask folded together.
  for (TColorBox& LBox : LBoxes) {
    // Per-channel sums weighted by pixel counts; 64 bits hold count times 255 without overflow.
    uint64_t LSum[4] = {0, 0, 0, 0};
    for (const TColorNode& N : LBox.Nodes)
      for (int C = 0; C < 4; ++C) LSum[C] += static_cast<uint64_t>(N.Count) * N.Color.Channels[C];
    for (int C = 0; C < 4; ++C)
      LBox.Average.Channels[C] = static_cast<uint8_t>(LBox.Total ? LSum[C] / LBox.Total : 0);
    // The nodes are no longer needed once the average and the ranges are fixed.
    LBox.Nodes.clear();
    for (int K = 0; K < 4; ++K) {
      LBox.Min[K] &= AChannelMask;
      // Adding the cleared bits to Max lets an unmasked pixel match the box its masked colour went
      // to: with mask 0xF0 a Max of 0x30 becomes 0x3F, so 0x3C still falls inside.
      LBox.Max[K] = (LBox.Max[K] & AChannelMask) + (~AChannelMask & 255);
    }
  }

  // Most pixels first (the earliest box on equal totals).
  for (size_t J = 0; J + 1 < LBoxes.size(); ++J) {
    size_t LLargest = J;
    for (size_t K = J + 1; K < LBoxes.size(); ++K)
      if (LBoxes[K].Total > LBoxes[LLargest].Total) LLargest = K;
    if (LLargest != J) std::swap(LBoxes[J], LBoxes[LLargest]);
  }

  if (ADstPalette) {
    // Fills at most the destination format's palette size when it declares one; slots past the
    // number of boxes get opaque black.
    const int32_t LFill =
        ADstDesc.PaletteEntries > 0 ? std::min(LMaxColors, ADstDesc.PaletteEntries) : LMaxColors;
    for (int32_t I = 0; I < LFill; ++I)
      ADstPalette[I].Color = I < static_cast<int32_t>(LBoxes.size()) ? LBoxes[static_cast<size_t>(I)].Average.Color
                                                                     : 0xFF000000u;
  }

  // Map every pixel to the first box holding its colour.
  std::unordered_map<uint32_t, uint32_t> LIndexOf;
  const size_t LDstBpp = static_cast<size_t>(ADstDesc.BytesPerPixel);
  for (int32_t I = 0; I < ACount; ++I) {
    const TColor32Rec C = LRead(I);
    // Results are cached per unmasked source colour, so each distinct colour searches the boxes
    // once.
    auto It = LIndexOf.find(C.Color);
    if (It == LIndexOf.end()) {
      // A colour found in no box keeps index 0, the box with the most pixels. Widened ranges can
      // overlap, and the sorted search gives the earlier, larger box.
      uint32_t LIndex = 0;
      for (size_t B = 0; B < LBoxes.size(); ++B)
        if (LBoxes[B].Contains(C)) {
          LIndex = static_cast<uint32_t>(B);
          break;
        }
      It = LIndexOf.emplace(C.Color, LIndex).first;
    }
    WritePaletteIndex(ADst + static_cast<size_t>(I) * LDstBpp, ADstDesc.BytesPerPixel, It->second);
  }
}

}  // namespace vantrel
