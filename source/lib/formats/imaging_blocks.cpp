// Block-compressed formats: DXT1/3/5, ATI1N/ATI2N and BTC decoders and encoders,
// and the conversion path of images in these formats.
#include <algorithm>
#include <cstring>

#include "lib/formats/imaging.h"
#include "lib/formats/imaging_formats.h"

namespace vantrel {

namespace {

// Working colour with signed 32-bit channels, so palette blends and squared distances work outside
// the 8-bit range.
struct TRGB {
  int32_t R, G, B, A;
};

// Widens a 5:6:5 word to 8 bits per channel by scaling each field onto 0..255 with truncation. A
// red field of 16 gives 16 * 255 / 31 = 131, and 0xFFFF gives white. Alpha is always opaque.
TRGB Expand565(uint16_t C) {
  return {(C >> 11) * 255 / 31, ((C >> 5) & 63) * 255 / 63, (C & 31) * 255 / 31, 255};
}

// Little-endian helpers: byte 0 is the lowest-order byte, whatever the host byte order.
uint16_t LoadWord(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
void StoreWord(uint8_t* P, uint16_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
uint32_t LoadDWord(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
         (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}
void StoreDWord(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}

// The four colours of a colour block; AThreeColour selects DXT1's transparent mode.
void ColourPalette(uint16_t C0, uint16_t C1, bool AThreeColour, TRGB APal[4]) {
  APal[0] = Expand565(C0);
  APal[1] = Expand565(C1);
  if (!AThreeColour) {
    // Four-colour mode blends at one third and two thirds with rounding; red ends 255 and 0 give
    // 170 and 85.
    APal[2] = {(2 * APal[0].R + APal[1].R + 1) / 3, (2 * APal[0].G + APal[1].G + 1) / 3,
               (2 * APal[0].B + APal[1].B + 1) / 3, 255};
    APal[3] = {(APal[0].R + 2 * APal[1].R + 1) / 3, (APal[0].G + 2 * APal[1].G + 1) / 3,
               (APal[0].B + 2 * APal[1].B + 1) / 3, 255};
  } else {
    // Three-colour mode: entry 2 is the truncated midpoint and entry 3 gets alpha 0, so index 3
    // marks a transparent pixel while its RGB is still filled in.
    APal[2] = {(APal[0].R + APal[1].R) >> 1, (APal[0].G + APal[1].G) >> 1, (APal[0].B + APal[1].B) >> 1, 255};
    APal[3] = {(APal[0].R + 2 * APal[1].R + 1) / 3, (APal[0].G + 2 * APal[1].G + 1) / 3,
               (APal[0].B + 2 * APal[1].B + 1) / 3, 0};
  }
}

// Builds the eight-entry alpha ramp. When A0 > A1, entries 2..7 are six rounded steps from A0
// toward A1; 255 and 0 give 219 first. Otherwise four steps at fifths are followed by the fixed
// values 0 and 255.
void AlphaPalette(int32_t A0, int32_t A1, int32_t APal[8]) {
  APal[0] = A0;
  APal[1] = A1;
  if (A0 > A1) {
    for (int I = 1; I <= 6; ++I) APal[I + 1] = ((7 - I) * A0 + I * A1 + 3) / 7;
  } else {
    for (int I = 1; I <= 4; ++I) APal[I + 1] = ((5 - I) * A0 + I * A1 + 2) / 5;
    APal[6] = 0;
    APal[7] = 255;
  }
}

// Decodes an 8-byte interpolated alpha block into 16 values.
void DecodeAlphaBlock(const uint8_t* ABlock, uint8_t AOut[16]) {
  int32_t LPal[8];
  AlphaPalette(ABlock[0], ABlock[1], LPal);
  uint64_t LBits = 0;
  // The 48 index bits are gathered little-endian into one integer. Pixel P uses bits 3P..3P+2, so
  // pixel 0 is the low three bits of byte 2.
  for (int I = 0; I < 6; ++I) LBits |= static_cast<uint64_t>(ABlock[2 + I]) << (8 * I);
  for (int P = 0; P < 16; ++P) AOut[P] = static_cast<uint8_t>(LPal[(LBits >> (3 * P)) & 7]);
}

void EncodeAlphaBlock(const uint8_t AValues[16], uint8_t* ABlock) {
  // Endpoints are the block's maximum and minimum, so A0 >= A1 and the decoder takes the
  // seven-step ramp whenever they differ. When they are equal, every ramp entry equals that value
  // and each pixel gets index 0.
  const uint8_t A0 = *std::max_element(AValues, AValues + 16);
  const uint8_t A1 = *std::min_element(AValues, AValues + 16);
  int32_t LPal[8];
  // The eight-value ramp, also when both ends are equal.
  LPal[0] = A0;
  LPal[1] = A1;
  for (int I = 1; I <= 6; ++I) LPal[I + 1] = ((7 - I) * A0 + I * A1 + 3) / 7;
  uint64_t LBits = 0;
  for (int P = 0; P < 16; ++P) {
    int LBest = 0;
    // Starting at 256, above the largest possible difference of 255, makes the first entry always
    // taken. Strict < keeps the lowest index on ties.
    int32_t LBestDiff = 256;
    for (int K = 0; K < 8; ++K) {
      const int32_t D = std::abs(LPal[K] - AValues[P]);
      if (D < LBestDiff) {
        LBestDiff = D;
        LBest = K;
      }
    }
    LBits |= static_cast<uint64_t>(LBest) << (3 * P);
  }
  ABlock[0] = A0;
  ABlock[1] = A1;
  for (int I = 0; I < 6; ++I) ABlock[2 + I] = static_cast<uint8_t>(LBits >> (8 * I));
}

// Writes a colour block's 16 pixels as B, G, R, A; AKeepAlpha leaves alpha alone.
void DecodeColourBlock(const uint8_t* ABlock, bool ADXT1, uint8_t APixels[16][4], bool AKeepAlpha) {
  // Block layout: two 5:6:5 endpoints in bytes 0..3, then 32 bits of 2-bit indices with pixel 0 in
  // the lowest bits.
  const uint16_t C0 = LoadWord(ABlock);
  const uint16_t C1 = LoadWord(ABlock + 2);
  const uint32_t LMask = LoadDWord(ABlock + 4);
  TRGB LPal[4];
  // Only DXT1 blocks whose first endpoint is not greater than the second use three-colour mode
  // with a transparent index 3. DXT3 and DXT5 colour halves always use four colours.
  ColourPalette(C0, C1, ADXT1 && C0 <= C1, LPal);
  for (int P = 0; P < 16; ++P) {
    const TRGB& C = LPal[(LMask >> (2 * P)) & 3];
    APixels[P][0] = static_cast<uint8_t>(C.B);
    APixels[P][1] = static_cast<uint8_t>(C.G);
    APixels[P][2] = static_cast<uint8_t>(C.R);
    // With AKeepAlpha false, channel 3 receives 255, or 0 for a transparent entry.
    if (!AKeepAlpha) APixels[P][3] = static_cast<uint8_t>(C.A);
  }
}

// Truncates 8-bit B, G, R (bytes 0, 1, 2) to 5:6:5 by dropping low bits; 255 maps to each field's
// maximum.
uint16_t To565(const uint8_t* ABGRA) {
  return static_cast<uint16_t>(((ABGRA[2] >> 3) << 11) | ((ABGRA[1] >> 2) << 5) | (ABGRA[0] >> 3));
}

void EncodeColourBlock(const uint8_t APixels[16][4], bool ADXT1, uint8_t* ABlock) {
  bool LTransparent = false;
  // DXT1 switches to transparent three-colour mode as soon as any pixel has alpha below 128. DXT3
  // and DXT5 never do, since their alpha is stored in a separate block.
  if (ADXT1)
    for (int P = 0; P < 16; ++P) LTransparent |= APixels[P][3] < 128;
  // Endpoints: the farthest pair, the first pair on ties.
  int32_t LBest = -1;
  // All 120 pairs are compared by squared RGB distance. LBest starts at -1, so a flat block still
  // picks pixels 0 and 1.
  int LI = 0, LJ = 0;
  for (int I = 0; I < 16; ++I)
    for (int J = I + 1; J < 16; ++J) {
      const int32_t DR = APixels[I][2] - APixels[J][2];
      const int32_t DG = APixels[I][1] - APixels[J][1];
      const int32_t DB = APixels[I][0] - APixels[J][0];
      const int32_t D = DR * DR + DG * DG + DB * DB;
      if (D > LBest) {
        LBest = D;
        LI = I;
        LJ = J;
      }
    }
  uint16_t C0 = To565(APixels[LI]);
  uint16_t C1 = To565(APixels[LJ]);
  // Endpoint order selects the mode the decoder will see: opaque blocks need C0 >= C1, transparent
  // blocks C0 <= C1. Equal endpoints make every palette entry equal, so every opaque pixel gets
  // index 0.
  if (!LTransparent ? C0 < C1 : C1 < C0) std::swap(C0, C1);
  TRGB LPal[4];
  ColourPalette(C0, C1, LTransparent, LPal);
  // In transparent mode, index 3 is reserved for transparent pixels, so opaque pixels search only
  // the first three entries.
  const int LColours = LTransparent ? 3 : 4;
  uint32_t LMask = 0;
  for (int P = 0; P < 16; ++P) {
    uint32_t LIndex = 0;
    // Pixels under the alpha threshold take index 3 without a colour search.
    if (LTransparent && APixels[P][3] < 128) {
      LIndex = 3;
    } else {
      int32_t LBestDist = -1;
      for (int K = 0; K < LColours; ++K) {
        const int32_t DR = LPal[K].R - APixels[P][2];
        const int32_t DG = LPal[K].G - APixels[P][1];
        const int32_t DB = LPal[K].B - APixels[P][0];
        const int32_t D = DR * DR + DG * DG + DB * DB;
        if (LBestDist < 0 || D < LBestDist) {
          LBestDist = D;
          LIndex = static_cast<uint32_t>(K);
        }
      }
    }
    LMask |= LIndex << (2 * P);
  }
  StoreWord(ABlock, C0);
  StoreWord(ABlock + 2, C1);
  StoreDWord(ABlock + 4, LMask);
}

// Where the blocks of a compressed image and the pixels of its decoded form lie.
struct TBlockLayout {
  // Block counts are Width and Height divided by the 4-pixel block side, truncated.
  int32_t BlocksX, BlocksY, BlockSize;
  bool Gray;     // decoded as Gray8, else A8R8G8B8
  size_t Bpp;    // bytes per decoded pixel
  size_t Pitch;  // bytes per decoded row

  // BlockSize is 8 bytes for DXT1 and ATI1N, 4 for BTC, and 16 for DXT3, DXT5 and ATI2N.
  TBlockLayout(const TImageData& AImage, TImageFormat AFormat)
      : BlocksX(AImage.Width / 4),
        BlocksY(AImage.Height / 4),
        BlockSize(AFormat == TImageFormat::DXT1 || AFormat == TImageFormat::ATI1N ? 8
                  : AFormat == TImageFormat::BTC                                   ? 4
                                                                                   : 16),
        Gray(AFormat == TImageFormat::ATI1N || AFormat == TImageFormat::BTC),
        Bpp(Gray ? 1 : 4),
        Pitch(static_cast<size_t>(AImage.Width) * Bpp) {}
  // Byte offset of row ARow of block (ABlockX, ABlockY) in the decoded image. For a 16-pixel-wide
  // four-byte image (pitch 64), block (2, 1) row 3 starts at (4 + 3) * 64 + 8 * 4 = 480.
  size_t RowOffset(int32_t ABlockX, int32_t ABlockY, int32_t ARow) const {
    return static_cast<size_t>(ABlockY * 4 + ARow) * Pitch + static_cast<size_t>(ABlockX * 4) * Bpp;
  }
};

// Converts the work image in place and throws an imaging error naming the target format on
// failure, so callers need not test a result.
void ConvertWork(TImageData& AWork, TImageFormat AFormat) {
  if (!ConvertImageFormat(AWork, AFormat))
    RaiseImagingError("Error while converting image to format \"%s\". %s", FormatDisplayName(AFormat),
                      DescribeImage(AWork));
}

// Rounds a work image up to the destination's block dimensions (nearest sampling).
void FitToBlocks(TImageData& AWork, const TImageFormatDesc& ADstDesc) {
  int32_t W = AWork.Width, H = AWork.Height;
  // AdjustDimensions may change W and H to sizes the destination format takes; the image is
  // resampled only if they changed.
  ADstDesc.AdjustDimensions(ADstDesc.Format, W, H);
  if (W != AWork.Width || H != AWork.Height) ScaleImage(AWork, W, H, TScaleFilter::Nearest);
}

// Compresses the work image into a new image in the destination format, releases the work pixels,
// then makes AImage describe the result. AWork must already have block-fitted dimensions.
void EncodeInto(TImageData& AImage, TImageData& AWork, const TImageFormatDesc& ADstDesc) {
  TImageData LResult;
  CreateImage(AWork.Width, AWork.Height, ADstDesc.Format, LResult);
  CompressBlocks(AWork.Bits, LResult, ADstDesc.Format);
  ReleaseImage(AWork);
  AImage = LResult;
}

}  // namespace

// Walks the source blocks in row-major order, BlockSize bytes apart. Each block is decoded into 16
// pixels and copied as four 4-pixel rows into ADst. ADst must hold a decoded image of AImage's
// dimensions in the layout TBlockLayout describes.
void DecompressBlocks(const TImageData& AImage, uint8_t* ADst, TImageFormat AFormat) {
  const TBlockLayout L(AImage, AFormat);
  const uint8_t* LBlock = AImage.Bits;
  uint8_t LPixels[16][4];
  uint8_t LValues[16];
  for (int32_t BY = 0; BY < L.BlocksY; ++BY)
    for (int32_t BX = 0; BX < L.BlocksX; ++BX, LBlock += L.BlockSize) {
      switch (AFormat) {
        case TImageFormat::DXT1: DecodeColourBlock(LBlock, true, LPixels, false); break;
        case TImageFormat::DXT3:
          // DXT3 and DXT5 store 8 bytes of alpha first and the colour block second.
          DecodeColourBlock(LBlock + 8, false, LPixels, false);
          for (int P = 0; P < 16; ++P) {
            // Explicit alpha: pixel P sits in byte P/2, even pixels in the low nibble. Multiplying
            // by 17 maps 0..15 onto 0..255, so 0xA gives 170.
            const uint8_t LNibble = (LBlock[P / 2] >> (4 * (P & 1))) & 0xF;
            LPixels[P][3] = static_cast<uint8_t>(LNibble * 17);
          }
          break;
        case TImageFormat::DXT5:
          DecodeColourBlock(LBlock + 8, false, LPixels, false);
          DecodeAlphaBlock(LBlock, LValues);
          for (int P = 0; P < 16; ++P) LPixels[P][3] = LValues[P];
          break;
        case TImageFormat::ATI1N: DecodeAlphaBlock(LBlock, LValues); break;
        case TImageFormat::ATI2N: {
          uint8_t LGreen[16];
          DecodeAlphaBlock(LBlock, LValues);
          DecodeAlphaBlock(LBlock + 8, LGreen);
          for (int P = 0; P < 16; ++P) {
            LPixels[P][0] = 0;
            LPixels[P][1] = LGreen[P];
            // The first ramp block is red and the second green; blue is zeroed and alpha made
            // opaque.
            LPixels[P][2] = LValues[P];
            LPixels[P][3] = 255;
          }
          break;
        }
        case TImageFormat::BTC: {
          const uint16_t LMask = LoadWord(LBlock + 2);
          // BTC: bytes 0 and 1 are the low and high levels. Where the 16-bit mask at byte 2 is
          // set, the pixel takes the high level; pixel 0 is bit 0.
          for (int P = 0; P < 16; ++P) LValues[P] = (LMask >> P) & 1 ? LBlock[1] : LBlock[0];
          break;
        }
        // Any other format returns at the first block, so nothing is written.
        default: return;
      }
      // Gray layouts copy four bytes per row; colour layouts copy 16, four pixels of four bytes.
      for (int Y = 0; Y < 4; ++Y) {
        uint8_t* LRow = ADst + L.RowOffset(BX, BY, Y);
        if (L.Gray)
          std::memcpy(LRow, &LValues[Y * 4], 4);
        else
          std::memcpy(LRow, LPixels[Y * 4], 16);
      }
    }
}

// The reverse of DecompressBlocks: gathers each 4 x 4 tile of ASrc, laid out as the decoded form
// of AImage, and encodes it into the next block of AImage.Bits. AImage.Bits must already be sized
// for the compressed format.
void CompressBlocks(const uint8_t* ASrc, TImageData& AImage, TImageFormat AFormat) {
  const TBlockLayout L(AImage, AFormat);
  uint8_t* LBlock = AImage.Bits;
  uint8_t LPixels[16][4];
  uint8_t LValues[16];
  for (int32_t BY = 0; BY < L.BlocksY; ++BY)
    for (int32_t BX = 0; BX < L.BlocksX; ++BX, LBlock += L.BlockSize) {
      for (int Y = 0; Y < 4; ++Y) {
        const uint8_t* LRow = ASrc + L.RowOffset(BX, BY, Y);
        if (L.Gray)
          std::memcpy(&LValues[Y * 4], LRow, 4);
        else
          std::memcpy(LPixels[Y * 4], LRow, 16);
      }
      switch (AFormat) {
        case TImageFormat::DXT1: EncodeColourBlock(LPixels, true, LBlock); break;
        case TImageFormat::DXT3:
          // Keeps each alpha's high nibble: even pixels shift it into the low nibble, odd pixels
          // keep it in the high nibble. Alpha 0xAB therefore decodes back as 0xA * 17 = 170.
          for (int K = 0; K < 8; ++K)
            LBlock[K] = static_cast<uint8_t>((LPixels[2 * K][3] >> 4) | (LPixels[2 * K + 1][3] & 0xF0));
          EncodeColourBlock(LPixels, false, LBlock + 8);
          break;
        case TImageFormat::DXT5:
          for (int P = 0; P < 16; ++P) LValues[P] = LPixels[P][3];
          EncodeAlphaBlock(LValues, LBlock);
          EncodeColourBlock(LPixels, false, LBlock + 8);
          break;
        case TImageFormat::ATI1N: EncodeAlphaBlock(LValues, LBlock); break;
        case TImageFormat::ATI2N:
          // Red (byte 2) goes to the first half and green (byte 1) to the second, matching the
          // decoder.
          for (int P = 0; P < 16; ++P) LValues[P] = LPixels[P][2];
          EncodeAlphaBlock(LValues, LBlock);
          for (int P = 0; P < 16; ++P) LValues[P] = LPixels[P][1];
          EncodeAlphaBlock(LValues, LBlock + 8);
          break;
        case TImageFormat::BTC: {
          int32_t LSum = 0;
          for (uint8_t V : LValues) LSum += V;
          // Pixels strictly above the truncated mean set their mask bit, and each level is the
          // mean of its group. Eight pixels of 10 and eight of 30 give mean 20, low 10 and high
          // 30. A flat block has no high pixels, so byte 1 becomes 0 and every pixel decodes to
          // the low level.
          const int32_t LMean = LSum / 16;
          int32_t LHighSum = 0, LHighCount = 0, LLowSum = 0, LLowCount = 0;
          uint16_t LMask = 0;
          for (int P = 0; P < 16; ++P)
            if (LValues[P] > LMean) {
              LMask |= static_cast<uint16_t>(1u << P);
              LHighSum += LValues[P];
              ++LHighCount;
            } else {
              LLowSum += LValues[P];
              ++LLowCount;
            }
          LBlock[0] = static_cast<uint8_t>(std::clamp(LLowCount ? LLowSum / LLowCount : 0, 0, 255));
          LBlock[1] = static_cast<uint8_t>(std::clamp(LHighCount ? LHighSum / LHighCount : 0, 0, 255));
          StoreWord(LBlock + 2, LMask);
          break;
        }
        default: return;
      }
    }
}

// Routes a conversion through the decoded form. A compressed source is decoded first. A compressed
// destination is reached by converting to its decompressed format, fitting to block dimensions and
// encoding.
void ConvertSpecial(TImageData& AImage, const TImageFormatDesc& ASrcDesc, const TImageFormatDesc& ADstDesc) {
  TImageData LWork;
  if (ASrcDesc.IsCompressed) {
    CreateImage(AImage.Width, AImage.Height, ASrcDesc.DecompressedFormat, LWork);
    DecompressBlocks(AImage, LWork.Bits, ASrcDesc.Format);
    // After decoding, LWork holds the only copy of the pixel data.
    ReleaseImage(AImage);
    if (ADstDesc.IsCompressed) {
      if (ADstDesc.DecompressedFormat != ASrcDesc.DecompressedFormat)
        ConvertWork(LWork, ADstDesc.DecompressedFormat);
      FitToBlocks(LWork, ADstDesc);
      EncodeInto(AImage, LWork, ADstDesc);
    } else {
      ConvertWork(LWork, ADstDesc.Format);
      AImage = LWork;
    }
    return;
  }
  // Only the destination is compressed: the image's pixels become the work image.
  LWork = AImage;
  // AImage is emptied so the work image holds the pixels. If conversion or fitting throws, the
  // catch hands the work image back to AImage before rethrowing.
  EmptyImage(AImage);
  try {
    ConvertWork(LWork, ADstDesc.DecompressedFormat);
    FitToBlocks(LWork, ADstDesc);
  } catch (...) {
    AImage = LWork;
    throw;
  }
  EncodeInto(AImage, LWork, ADstDesc);
}

}  // namespace vantrel
