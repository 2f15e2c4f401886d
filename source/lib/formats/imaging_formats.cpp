// The image format table, the per-pixel channel routines, half floats, the
// family converters and the two stretching kernels.
#include "lib/formats/imaging_formats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "lib/formats/imaging.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

// Clamping before the narrowing cast makes out-of-range results saturate at 0 or 255 instead of
// wrapping, so -3 becomes 0 and 300 becomes 255; ClampWord does the same for 0 to 65535.
uint8_t ClampByte(int32_t AValue) { return static_cast<uint8_t>(std::clamp(AValue, 0, 255)); }
uint16_t ClampWord(int32_t AValue) { return static_cast<uint16_t>(std::clamp(AValue, 0, 65535)); }
float Clamp01(float AValue) { return std::clamp(AValue, 0.0f, 1.0f); }

// Assembles the word from two bytes in little-endian order whatever the host order is. WordAt and
// FloatAt instead copy host-order values with memcpy, which reads at any byte offset without a
// misaligned or aliasing load.
uint16_t LoadPixelWord(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
void StorePixelWord(uint8_t* P, uint16_t AValue) {
  P[0] = static_cast<uint8_t>(AValue);
  P[1] = static_cast<uint8_t>(AValue >> 8);
}
uint16_t WordAt(const uint8_t* P, int AIndex) {
  uint16_t LValue;
  std::memcpy(&LValue, P + 2 * AIndex, 2);
  return LValue;
}
void SetWordAt(uint8_t* P, int AIndex, uint16_t AValue) { std::memcpy(P + 2 * AIndex, &AValue, 2); }
float FloatAt(const uint8_t* P, int AIndex) {
  float LValue;
  std::memcpy(&LValue, P + 4 * AIndex, 4);
  return LValue;
}
void SetFloatAt(uint8_t* P, int AIndex, float AValue) { std::memcpy(P + 4 * AIndex, &AValue, 4); }

// An ABits-wide field widened to 8 bits by repeating its bits, so that a full
// field reads as 255 (a 5-bit 31 becomes 255, not 248 or 254).
uint8_t ReplicateBits(uint32_t AValue, uint32_t ABits) {
  if (ABits == 0) return 0;
  if (ABits >= 8) return static_cast<uint8_t>(AValue);
  // The field is moved to the top of the byte, and each pass ORs in a copy shifted right by the
  // bits filled so far. For a 3-bit 5 (101): V = 160, the pass with S = 3 gives 180, and the pass
  // with S = 6 gives 182 (10110110). A 1-bit 1 passes through 128, 192, 240 and ends at 255.
  uint32_t V = AValue << (8 - ABits);
  for (uint32_t S = ABits; S < 8; S *= 2) V |= V >> S;
  return static_cast<uint8_t>(V);
}

uint8_t GrayByte(float AR, float AG, float AB) {
  // The arguments are 0 to 255 channel values, so the weighted sum is already on the byte scale.
  // It is only rounded and clamped.
  return ClampByte(RoundInt(GrayConstR * AR + GrayConstG * AG + GrayConstB * AB));
}

// ---------------------------------------------------------------------------
// Data sizes.

int64_t UncompressedSize64(TImageFormat AFormat, int32_t AWidth, int32_t AHeight) {
  // An unknown format has no descriptor and counts 0 bytes per pixel, so its size comes out as 0.
  const TImageFormatDesc* LDesc = GetFormatDesc(AFormat);
  const int64_t LBytes = LDesc ? LDesc->BytesPerPixel : 0;
  const int64_t LPixels = static_cast<int64_t>(AWidth) * AHeight;  // |LPixels| <= 2^62
  // Headers may declare 2^31 - 1 by 2^31 - 1 pixels: a size beyond the 64-bit range
  // saturates (every caller refuses what exceeds MaxImageDataSize) instead of overflowing.
  constexpr int64_t LMax = std::numeric_limits<int64_t>::max();
  if (LBytes > 0 && (LPixels > LMax / LBytes || LPixels < -(LMax / LBytes))) return LPixels > 0 ? LMax : -LMax;
  return LPixels * LBytes;
}

// Rounds up to a multiple of 4, the block edge of the compressed formats: 5 gives 8, 4 stays 4 and
// 0 stays 0.
int64_t RoundUp4(int64_t AValue) { return (AValue + 3) & ~int64_t(3); }

// Sizes count whole 4 x 4 blocks. DXT1 and ATI1N take 8 bytes per block (half a byte per pixel),
// BTC takes 4, and every other format here takes 16. For example, 5 x 3 in DXT1 becomes 8 x 4,
// which is 16 bytes, or two blocks.
int64_t CompressedSize64(TImageFormat AFormat, int32_t AWidth, int32_t AHeight) {
  const int64_t W = RoundUp4(AWidth);
  const int64_t H = RoundUp4(AHeight);
  switch (AFormat) {
    case TImageFormat::DXT1:
    case TImageFormat::ATI1N: return W * H / 2;
    case TImageFormat::BTC: return W * H / 4;
    default: return W * H;
  }
}

int32_t SizeOrInvalid(int64_t ASize, int32_t AWidth, int32_t AHeight) {
  // Negative dimensions and any size above MaxImageDataSize give -1. This includes the saturated
  // values from UncompressedSize64, so the cast below never truncates. Zero dimensions give a size
  // of 0.
  if (AWidth < 0 || AHeight < 0 || ASize > MaxImageDataSize) return -1;
  return static_cast<int32_t>(ASize);
}

int32_t UncompressedDataSize(TImageFormat AFormat, int32_t AWidth, int32_t AHeight) {
  return SizeOrInvalid(UncompressedSize64(AFormat, AWidth, AHeight), AWidth, AHeight);
}

int32_t CompressedDataSize(TImageFormat AFormat, int32_t AWidth, int32_t AHeight) {
  return SizeOrInvalid(CompressedSize64(AFormat, AWidth, AHeight), AWidth, AHeight);
}

// Uncompressed formats take any dimensions, so nothing is adjusted.
void KeepDimensions(TImageFormat, int32_t&, int32_t&) {}

void RoundDimensionsToBlocks(TImageFormat, int32_t& AWidth, int32_t& AHeight) {
  // The cap is the largest multiple of 4 that fits in int32_t (2147483644). Rounding a width near
  // the int32_t maximum therefore cannot leave the range when it is cast back.
  constexpr int64_t LMax = std::numeric_limits<int32_t>::max() & ~3;
  AWidth = static_cast<int32_t>(std::min(RoundUp4(AWidth), LMax));
  AHeight = static_cast<int32_t>(std::min(RoundUp4(AHeight), LMax));
}

// ---------------------------------------------------------------------------
// Generic descriptor pixel routines.

TColor32Rec GenericReadPixel32(const uint8_t* APixel, const TImageFormatDesc& ADesc,
                               const TColor32Rec* APalette) {
  TColor32Rec C{};
  // A8R8G8B8 and R8G8B8 are read directly as bytes. The byte order B, G, R, A matches
  // TColor32Rec's own layout, so a 4-byte pixel is copied whole.
  if (ADesc.Format == TImageFormat::A8R8G8B8) {
    std::memcpy(&C, APixel, 4);
  } else if (ADesc.Format == TImageFormat::R8G8B8) {
    C.B = APixel[0];
    C.G = APixel[1];
    C.R = APixel[2];
    C.A = 255;
  } else if (ADesc.IsIndexed) {
    // With no palette, an indexed pixel reads as an all-zero colour.
    C = APalette ? APalette[APixel[0]] : TColor32Rec{};
  } else if (ADesc.HasGray) {
    uint16_t LGray, LAlpha;
    ReadGray16(APixel, ADesc, LGray, LAlpha);
    // 16-bit values narrow by multiplying by 255 and dividing by 65535, which truncates: 65535
    // gives 255 and 32896 (128 * 257) gives 128.
    C.B = C.G = C.R = static_cast<uint8_t>(LGray * 255 / 65535);
    C.A = static_cast<uint8_t>(LAlpha * 255 / 65535);
  } else if (ADesc.IsFloat) {
    const TColorFPRec F = ReadFloatPixel(APixel, ADesc);
    for (int I = 0; I < 4; ++I) C.Channels[I] = ClampByte(RoundInt(F.Channels[I] * 255.0f));
  } else {
    const TColor64Rec W = ReadChannels16(APixel, ADesc);
    for (int I = 0; I < 4; ++I) C.Channels[I] = static_cast<uint8_t>(W.Channels[I] * 255 / 65535);
  }
  return C;
}

void GenericWritePixel32(uint8_t* APixel, const TImageFormatDesc& ADesc, const TColor32Rec* APalette,
                         TColor32Rec AColor) {
  if (ADesc.Format == TImageFormat::A8R8G8B8) {
    std::memcpy(APixel, &AColor, 4);
  } else if (ADesc.Format == TImageFormat::R8G8B8) {
    // Only the first three bytes, B, G and R, are copied, so alpha is dropped for the 24-bit
    // layout.
    std::memcpy(APixel, &AColor, 3);
  } else if (ADesc.IsIndexed) {
    const int32_t LIndex = NearestPaletteIndex(APalette, ADesc.PaletteEntries, AColor);
    // NearestPaletteIndex returns -1 when no entry is close enough. That result is written as
    // index 0.
    APixel[0] = static_cast<uint8_t>(std::max(LIndex, 0));
  } else if (ADesc.HasGray) {
    const uint16_t LGray =
        static_cast<uint16_t>(GrayByte(AColor.R, AColor.G, AColor.B) * 65535 / 255);
    WriteGray16(APixel, ADesc, LGray, static_cast<uint16_t>(AColor.A * 65535 / 255));
  } else if (ADesc.IsFloat) {
    TColorFPRec F;
    for (int I = 0; I < 4; ++I) F.Channels[I] = AColor.Channels[I] * OneDiv8Bit;
    WriteFloatPixel(APixel, ADesc, F);
  } else {
    TColor64Rec W;
    for (int I = 0; I < 4; ++I) W.Channels[I] = static_cast<uint16_t>(AColor.Channels[I] * 65535 / 255);
    WriteChannels16(APixel, ADesc, W);
  }
}

TColorFPRec GenericReadPixelFloat(const uint8_t* APixel, const TImageFormatDesc& ADesc,
                                  const TColor32Rec* APalette) {
  TColorFPRec F{};
  // Float formats return their stored values as they are, without clamping. Every other family is
  // normalised into 0 to 1.
  if (ADesc.IsFloat) return ReadFloatPixel(APixel, ADesc);
  if (ADesc.IsIndexed) {
    const TColor32Rec C = APalette ? APalette[APixel[0]] : TColor32Rec{};
    for (int I = 0; I < 4; ++I) F.Channels[I] = C.Channels[I] * OneDiv8Bit;
  } else if (ADesc.HasGray) {
    uint16_t LGray, LAlpha;
    ReadGray16(APixel, ADesc, LGray, LAlpha);
    F.B = F.G = F.R = LGray * OneDiv16Bit;
    F.A = LAlpha * OneDiv16Bit;
  } else {
    const TColor64Rec W = ReadChannels16(APixel, ADesc);
    for (int I = 0; I < 4; ++I) F.Channels[I] = W.Channels[I] * OneDiv16Bit;
  }
  return F;
}

void GenericWritePixelFloat(uint8_t* APixel, const TImageFormatDesc& ADesc, const TColor32Rec* APalette,
                            const TColorFPRec& AColor) {
  if (ADesc.IsFloat) {
    WriteFloatPixel(APixel, ADesc, AColor);
  } else if (ADesc.IsIndexed) {
    TColor32Rec C;
    // The colour is clamped to bytes first, then matched to the nearest palette entry, with -1
    // again stored as 0.
    for (int I = 0; I < 4; ++I) C.Channels[I] = ClampByte(RoundInt(AColor.Channels[I] * 255.0f));
    APixel[0] = static_cast<uint8_t>(std::max(NearestPaletteIndex(APalette, ADesc.PaletteEntries, C), 0));
  } else if (ADesc.HasGray) {
    const uint16_t LAlpha = ClampWord(RoundInt(AColor.A * 65535.0f));
    const uint16_t LGray = ClampWord(
        RoundInt((GrayConstR * AColor.R + GrayConstG * AColor.G + GrayConstB * AColor.B) * 65535.0f));
    WriteGray16(APixel, ADesc, LGray, LAlpha);
  } else {
    TColor64Rec W;
    for (int I = 0; I < 4; ++I) W.Channels[I] = ClampWord(RoundInt(AColor.Channels[I] * 65535.0f));
    WriteChannels16(APixel, ADesc, W);
  }
}

// A8R8G8B8.
TColor32Rec ARGBReadPixel32(const uint8_t* APixel, const TImageFormatDesc&, const TColor32Rec*) {
  // A8R8G8B8 has exactly TColor32Rec's byte layout, so both directions are plain 4-byte copies.
  TColor32Rec C;
  std::memcpy(&C, APixel, 4);
  return C;
}
void ARGBWritePixel32(uint8_t* APixel, const TImageFormatDesc&, const TColor32Rec*, TColor32Rec AColor) {
  std::memcpy(APixel, &AColor, 4);
}
TColorFPRec ARGBReadPixelFloat(const uint8_t* APixel, const TImageFormatDesc&, const TColor32Rec*) {
  TColorFPRec F;
  for (int I = 0; I < 4; ++I) F.Channels[I] = APixel[I] * OneDiv8Bit;
  return F;
}
void ARGBWritePixelFloat(uint8_t* APixel, const TImageFormatDesc&, const TColor32Rec*,
                         const TColorFPRec& AColor) {
  for (int I = 0; I < 4; ++I) APixel[I] = ClampByte(RoundInt(AColor.Channels[I] * 255.0f));
}

// Gray8, A8Gray8, R8G8B8, X8R8G8B8.
TColor32Rec Channel8ReadPixel32(const uint8_t* APixel, const TImageFormatDesc& ADesc, const TColor32Rec*) {
  TColor32Rec C;
  // This one routine set serves Gray8, A8Gray8, R8G8B8 and X8R8G8B8. The gray flag picks the gray
  // layout, and alpha is read only when the format has it. Otherwise alpha is 255, which also
  // covers the unused fourth byte of X8R8G8B8.
  if (ADesc.HasGray) {
    C.B = C.G = C.R = APixel[0];
    C.A = ADesc.HasAlpha ? APixel[1] : 255;
  } else {
    C.B = APixel[0];
    C.G = APixel[1];
    C.R = APixel[2];
    C.A = 255;
  }
  return C;
}
void Channel8WritePixel32(uint8_t* APixel, const TImageFormatDesc& ADesc, const TColor32Rec*,
                          TColor32Rec AColor) {
  if (ADesc.HasGray) {
    APixel[0] = GrayByte(AColor.R, AColor.G, AColor.B);
    // Without an alpha channel the second byte is not touched, since a Gray8 pixel is only one
    // byte.
    if (ADesc.HasAlpha) APixel[1] = AColor.A;
  } else {
    // Only three bytes are written, so the fourth byte of an X8R8G8B8 pixel keeps whatever it
    // held.
    APixel[0] = AColor.B;
    APixel[1] = AColor.G;
    APixel[2] = AColor.R;
  }
}
TColorFPRec Channel8ReadPixelFloat(const uint8_t* APixel, const TImageFormatDesc& ADesc,
                                   const TColor32Rec*) {
  TColorFPRec F;
  if (ADesc.HasGray) {
    F.B = F.G = F.R = APixel[0] * OneDiv8Bit;
    F.A = ADesc.HasAlpha ? APixel[1] * OneDiv8Bit : 1.0f;
  } else {
    F.B = APixel[0] * OneDiv8Bit;
    F.G = APixel[1] * OneDiv8Bit;
    F.R = APixel[2] * OneDiv8Bit;
    F.A = 1.0f;
  }
  return F;
}
void Channel8WritePixelFloat(uint8_t* APixel, const TImageFormatDesc& ADesc, const TColor32Rec*,
                             const TColorFPRec& AColor) {
  if (ADesc.HasGray) {
    APixel[0] = ClampByte(
        RoundInt((GrayConstR * AColor.R + GrayConstG * AColor.G + GrayConstB * AColor.B) * 255.0f));
    if (ADesc.HasAlpha) APixel[1] = ClampByte(RoundInt(AColor.A * 255.0f));
  } else {
    for (int I = 0; I < 3; ++I) APixel[I] = ClampByte(RoundInt(AColor.Channels[I] * 255.0f));
  }
}

// R32F, A32R32G32B32F, A32B32G32R32F.
TColorFPRec Float32ReadPixelFloat(const uint8_t* APixel, const TImageFormatDesc& ADesc,
                                  const TColor32Rec*) {
  // The 32-bit float formats share the generic 32-bit routines and differ only in their float
  // access, which reads the stored floats directly.
  return ReadFloatPixel(APixel, ADesc);
}
void Float32WritePixelFloat(uint8_t* APixel, const TImageFormatDesc& ADesc, const TColor32Rec*,
                            const TColorFPRec& AColor) {
  WriteFloatPixel(APixel, ADesc, AColor);
}

// ---------------------------------------------------------------------------
// The table.

constexpr TPackedLayout MakeLayout(uint8_t A, uint8_t R, uint8_t G, uint8_t B) {
  TPackedLayout L{};
  L.ABits = A;
  L.RBits = R;
  L.GBits = G;
  L.BBits = B;
  // Fields are packed from the high bits down as A, R, G, B, with blue in the lowest bits. For
  // R5G6B5 the masks are R 0xF800, G 0x07E0 and B 0x001F, and alpha's mask is 0. An absent field
  // gets a divisor of 1 rather than 0.
  L.AMask = ((1u << A) - 1) << (R + G + B);
  L.RMask = ((1u << R) - 1) << (G + B);
  L.GMask = ((1u << G) - 1) << B;
  L.BMask = (1u << B) - 1;
  L.AShift = static_cast<uint8_t>(R + G + B);
  L.RShift = static_cast<uint8_t>(G + B);
  L.GShift = B;
  L.BShift = 0;
  L.ADivisor = static_cast<uint8_t>(A ? (1u << A) - 1 : 1);
  L.RDivisor = static_cast<uint8_t>(R ? (1u << R) - 1 : 1);
  L.GDivisor = static_cast<uint8_t>(G ? (1u << G) - 1 : 1);
  L.BDivisor = static_cast<uint8_t>(B ? (1u << B) - 1 : 1);
  return L;
}

// X5R1G1B1 uses only the low three bits. The upper five are not part of any field.
constexpr TPackedLayout LayoutX5R1G1B1 = MakeLayout(0, 1, 1, 1);
constexpr TPackedLayout LayoutR3G3B2 = MakeLayout(0, 3, 3, 2);
constexpr TPackedLayout LayoutR5G6B5 = MakeLayout(0, 5, 6, 5);
constexpr TPackedLayout LayoutA1R5G5B5 = MakeLayout(1, 5, 5, 5);
constexpr TPackedLayout LayoutA4R4G4B4 = MakeLayout(4, 4, 4, 4);
constexpr TPackedLayout LayoutX1R5G5B5 = MakeLayout(0, 5, 5, 5);
constexpr TPackedLayout LayoutX4R4G4B4 = MakeLayout(0, 4, 4, 4);

// Bit flags for MakeDesc, each copied into one boolean of the descriptor.
enum TDescFlag : uint32_t {
  dfGray = 1,
  dfAlpha = 2,
  dfFloat = 4,
  dfPacked = 8,
  dfSwapped = 16,
  dfIndexed = 32,
  dfCompressed = 64,
};

// The first four values index PixelRoutines, so the order of the two must match. None leaves the
// routine fields as TImageFormatDesc initialises them; the compressed formats use it.
enum class TRoutines { Generic, ARGB, Channel8, Float32, None };

// One bundle of the four per-pixel access functions that MakeDesc copies into a descriptor.
struct TPixelRoutines {
  TReadPixel32Func Read32;
  TWritePixel32Func Write32;
  TReadPixelFloatFunc ReadFloat;
  TWritePixelFloatFunc WriteFloat;
};

// By TRoutines: the generic set, A8R8G8B8's own, the 8-bit channel group's, and
// the 32-bit float group's (generic 32-bit routines).
constexpr TPixelRoutines PixelRoutines[] = {
    {GenericReadPixel32, GenericWritePixel32, GenericReadPixelFloat, GenericWritePixelFloat},
    {ARGBReadPixel32, ARGBWritePixel32, ARGBReadPixelFloat, ARGBWritePixelFloat},
    {Channel8ReadPixel32, Channel8WritePixel32, Channel8ReadPixelFloat, Channel8WritePixelFloat},
    {GenericReadPixel32, GenericWritePixel32, Float32ReadPixelFloat, Float32WritePixelFloat},
};

// Builds a descriptor from its size, channel count, palette size and flags. The compressed flag
// alone decides whether the size comes from 4 x 4 blocks with dimensions rounded up, or from bytes
// per pixel with dimensions kept. ATwin names the same layout with red and blue exchanged.
// ADecompressed names the format a compressed one decodes to.
TImageFormatDesc MakeDesc(TImageFormat AFormat, const char* AName, int32_t ABytes, int32_t AChannels,
                          int32_t APalette, uint32_t AFlags, TRoutines ARoutines,
                          const TPackedLayout* ALayout = nullptr,
                          TImageFormat ATwin = TImageFormat::Unknown,
                          TImageFormat ADecompressed = TImageFormat::Unknown) {
  TImageFormatDesc D;
  D.Format = AFormat;
  D.Name = AName;
  D.BytesPerPixel = ABytes;
  D.ChannelCount = AChannels;
  D.PaletteEntries = APalette;
  D.HasGray = AFlags & dfGray;
  D.HasAlpha = AFlags & dfAlpha;
  D.IsFloat = AFlags & dfFloat;
  D.IsPacked = AFlags & dfPacked;
  D.IsRedBlueSwapped = AFlags & dfSwapped;
  D.IsIndexed = AFlags & dfIndexed;
  D.IsCompressed = AFlags & dfCompressed;
  D.RedBlueTwin = ATwin;
  D.PackedLayout = ALayout;
  D.DecompressedFormat = ADecompressed;
  if (D.IsCompressed) {
    D.DataSize = CompressedDataSize;
    D.AdjustDimensions = RoundDimensionsToBlocks;
  } else {
    D.DataSize = UncompressedDataSize;
    D.AdjustDimensions = KeepDimensions;
  }
  if (ARoutines != TRoutines::None) {
    // The enum's numeric value is used as the array index.
    const TPixelRoutines& P = PixelRoutines[static_cast<size_t>(ARoutines)];
    D.ReadPixel32 = P.Read32;
    D.WritePixel32 = P.Write32;
    D.ReadPixelFloat = P.ReadFloat;
    D.WritePixelFloat = P.WriteFloat;
  }
  return D;
}

using F = TImageFormat;
using R = TRoutines;

// There are 33 real descriptors and two trailing default entries. The table registers an entry
// only when its Format is not Unknown. Compressed formats give 0 bytes per pixel because their
// size comes from CompressedDataSize. Each red/blue-swapped format and its plain twin name each
// other.
const std::array<TImageFormatDesc, 35> Descriptors = {
    MakeDesc(F::Index8, "Index8", 1, 1, 256, dfAlpha | dfIndexed, R::Generic),
    MakeDesc(F::Gray8, "Gray8", 1, 1, 0, dfGray, R::Channel8),
    MakeDesc(F::A8Gray8, "A8Gray8", 2, 2, 0, dfGray | dfAlpha, R::Channel8),
    MakeDesc(F::Gray16, "Gray16", 2, 1, 0, dfGray, R::Generic),
    MakeDesc(F::Gray32, "Gray32", 4, 1, 0, dfGray, R::Generic),
    MakeDesc(F::Gray64, "Gray64", 8, 1, 0, dfGray, R::Generic),
    MakeDesc(F::A16Gray16, "A16Gray16", 4, 2, 0, dfGray | dfAlpha, R::Generic),
    MakeDesc(F::X5R1G1B1, "X5R1G1B1", 1, 3, 0, dfPacked, R::Generic, &LayoutX5R1G1B1),
    MakeDesc(F::R3G3B2, "R3G3B2", 1, 3, 0, dfPacked, R::Generic, &LayoutR3G3B2),
    MakeDesc(F::R5G6B5, "R5G6B5", 2, 3, 0, dfPacked, R::Generic, &LayoutR5G6B5),
    MakeDesc(F::A1R5G5B5, "A1R5G5B5", 2, 4, 0, dfAlpha | dfPacked, R::Generic, &LayoutA1R5G5B5),
    MakeDesc(F::A4R4G4B4, "A4R4G4B4", 2, 4, 0, dfAlpha | dfPacked, R::Generic, &LayoutA4R4G4B4),
    MakeDesc(F::X1R5G5B5, "X1R5G5B5", 2, 3, 0, dfPacked, R::Generic, &LayoutX1R5G5B5),
    MakeDesc(F::X4R4G4B4, "X4R4G4B4", 2, 3, 0, dfPacked, R::Generic, &LayoutX4R4G4B4),
    MakeDesc(F::R8G8B8, "R8G8B8", 3, 3, 0, 0, R::Channel8),
    MakeDesc(F::A8R8G8B8, "A8R8G8B8", 4, 4, 0, dfAlpha, R::ARGB),
    MakeDesc(F::X8R8G8B8, "X8R8G8B8", 4, 3, 0, 0, R::Channel8),
    MakeDesc(F::R16G16B16, "R16G16B16", 6, 3, 0, 0, R::Generic, nullptr, F::B16G16R16),
    MakeDesc(F::A16R16G16B16, "A16R16G16B16", 8, 4, 0, dfAlpha, R::Generic, nullptr, F::A16B16G16R16),
    MakeDesc(F::B16G16R16, "B16G16R16", 6, 3, 0, dfSwapped, R::Generic, nullptr, F::R16G16B16),
    MakeDesc(F::A16B16G16R16, "A16B16G16R16", 8, 4, 0, dfAlpha | dfSwapped, R::Generic, nullptr,
             F::A16R16G16B16),
    MakeDesc(F::R32F, "R32F", 4, 1, 0, dfFloat, R::Float32),
    MakeDesc(F::A32R32G32B32F, "A32R32G32B32F", 16, 4, 0, dfAlpha | dfFloat, R::Float32, nullptr,
             F::A32B32G32R32F),
    MakeDesc(F::A32B32G32R32F, "A32B32G32R32F", 16, 4, 0, dfAlpha | dfFloat | dfSwapped, R::Float32,
             nullptr, F::A32R32G32B32F),
    MakeDesc(F::R16F, "R16F", 2, 1, 0, dfFloat, R::Generic),
    MakeDesc(F::A16R16G16B16F, "A16R16G16B16F", 8, 4, 0, dfAlpha | dfFloat, R::Generic, nullptr,
             F::A16B16G16R16F),
    MakeDesc(F::A16B16G16R16F, "A16B16G16R16F", 8, 4, 0, dfAlpha | dfFloat | dfSwapped, R::Generic,
             nullptr, F::A16R16G16B16F),
    MakeDesc(F::DXT1, "DXT1", 0, 4, 0, dfAlpha | dfCompressed, R::None, nullptr, F::Unknown, F::A8R8G8B8),
    MakeDesc(F::DXT3, "DXT3", 0, 4, 0, dfAlpha | dfCompressed, R::None, nullptr, F::Unknown, F::A8R8G8B8),
    MakeDesc(F::DXT5, "DXT5", 0, 4, 0, dfAlpha | dfCompressed, R::None, nullptr, F::Unknown, F::A8R8G8B8),
    MakeDesc(F::BTC, "BTC", 0, 1, 0, dfCompressed, R::None, nullptr, F::Unknown, F::Gray8),
    MakeDesc(F::ATI1N, "ATI1N", 0, 1, 0, dfCompressed, R::None, nullptr, F::Unknown, F::Gray8),
    MakeDesc(F::ATI2N, "ATI2N", 0, 2, 0, dfCompressed, R::None, nullptr, F::Unknown, F::A8R8G8B8),
    TImageFormatDesc{},
    TImageFormatDesc{},
};

// Maps each format's numeric id (0 to 225) to its descriptor. Slots with no descriptor stay null.
// The pointers point into the static Descriptors array and stay valid for the whole run.
struct TFormatTable {
  std::array<const TImageFormatDesc*, 226> Entries{};
  TFormatTable() {
    for (const TImageFormatDesc& D : Descriptors)
      if (D.Format != F::Unknown) Entries[static_cast<size_t>(D.Format)] = &D;
    // Default is an alias that resolves to the A8R8G8B8 descriptor.
    Entries[static_cast<size_t>(F::Default)] = Entries[static_cast<size_t>(F::A8R8G8B8)];
  }
};

const TFormatTable& FormatTable() {
  // The table is built on the first call. C++ guarantees one initialisation even when several
  // threads make that first call at once.
  static const TFormatTable LTable;
  return LTable;
}

enum class TFamily { Indexed, Gray, Float, Channel };

// The order of the tests sets precedence: indexed first, then gray, then float, and everything
// else is a channel format.
TFamily FamilyOf(const TImageFormatDesc& ADesc) {
  if (ADesc.IsIndexed) return TFamily::Indexed;
  if (ADesc.HasGray) return TFamily::Gray;
  if (ADesc.IsFloat) return TFamily::Float;
  return TFamily::Channel;
}

// Gives the fewest bits whose power of two covers the entries: 256 gives 8, 16 gives 4, 17 gives
// 5, and 0 or 1 gives 0.
int32_t PaletteBitDepth(int32_t AEntries) {
  int32_t LBits = 0;
  while ((1 << LBits) < AEntries) ++LBits;
  return LBits;
}

TColor64Rec Widen(TColor32Rec C) {
  TColor64Rec W;
  // Multiplying by 257 maps 0 to 255 onto the full 0 to 65535 range exactly: 255 gives 65535 and
  // 128 gives 32896.
  for (int I = 0; I < 4; ++I) W.Channels[I] = static_cast<uint16_t>(C.Channels[I] * 257);
  return W;
}

uint8_t ReductionMask() {
  const int32_t LValue = GetOptionValue(ImagingColorReductionMask);
  // When the option is not set, the mask is 255. Any other value is truncated to its low byte.
  return static_cast<uint8_t>(LValue == InvalidOption ? 255 : LValue);
}

}  // namespace

const TImageFormatDesc* GetFormatDesc(TImageFormat AFormat) {
  const int32_t LId = static_cast<int32_t>(AFormat);
  // Ids outside the table, and ids with no descriptor, both give nullptr.
  if (LId < 0 || LId >= 226) return nullptr;
  return FormatTable().Entries[static_cast<size_t>(LId)];
}

// Unlike the DataSize functions, this gives the raw 64-bit size without checking it against
// MaxImageDataSize. It gives 0 for an unknown format.
int64_t GetPixelsSize(TImageFormat AFormat, int32_t AWidth, int32_t AHeight) {
  const TImageFormatDesc* LDesc = GetFormatDesc(AFormat);
  if (!LDesc) return 0;
  return LDesc->IsCompressed ? CompressedSize64(AFormat, AWidth, AHeight)
                             : UncompressedSize64(AFormat, AWidth, AHeight);
}

// ---------------------------------------------------------------------------
// Channel readers and writers.

TColor64Rec ReadChannels16(const uint8_t* APixel, const TImageFormatDesc& ADesc) {
  TColor64Rec W{};
  uint16_t* C = W.Channels;
  // The pixel size selects the layout. One or two bytes are a packed word decoded through the
  // layout's masks, three or four are 8-bit channels, and six or eight are 16-bit channels. The
  // result is always in B, G, R, A order on the 16-bit scale.
  switch (ADesc.BytesPerPixel) {
    case 1:
    case 2: {
      const uint32_t V = ADesc.BytesPerPixel == 1 ? APixel[0] : LoadPixelWord(APixel);
      // Every 1- and 2-byte format that reaches this function is packed, so its descriptor carries
      // a layout. For R5G6B5 0xF800, red's field is 31, which widens to 255 and then to 65535,
      // while green and blue stay 0.
      const TPackedLayout& L = *ADesc.PackedLayout;
      C[0] = static_cast<uint16_t>(ReplicateBits((V & L.BMask) >> L.BShift, L.BBits) * 257);
      C[1] = static_cast<uint16_t>(ReplicateBits((V & L.GMask) >> L.GShift, L.GBits) * 257);
      C[2] = static_cast<uint16_t>(ReplicateBits((V & L.RMask) >> L.RShift, L.RBits) * 257);
      C[3] = static_cast<uint16_t>(ReplicateBits((V & L.AMask) >> L.AShift, L.ABits) * 257);
      break;
    }
    case 3:
    case 4:
      for (int I = 0; I < ADesc.BytesPerPixel; ++I) C[I] = static_cast<uint16_t>(APixel[I] * 257);
      break;
    case 6:
    case 8:
      for (int I = 0; I < ADesc.BytesPerPixel / 2; ++I) C[I] = WordAt(APixel, I);
      break;
    default: break;
  }
  // Formats without alpha, including X8R8G8B8's unused byte, always read as opaque.
  if (!ADesc.HasAlpha) C[3] = 65535;
  // For the B16G16R16 formats the stored order is reversed, and swapping entries 0 and 2 presents
  // them in the common order.
  if (ADesc.IsRedBlueSwapped) std::swap(C[0], C[2]);
  return W;
}

void WriteChannels16(uint8_t* APixel, const TImageFormatDesc& ADesc, TColor64Rec AColor) {
  uint16_t* C = AColor.Channels;
  // The swap acts on the by-value copy, so the caller's colour is unchanged.
  if (ADesc.IsRedBlueSwapped) std::swap(C[0], C[2]);
  switch (ADesc.BytesPerPixel) {
    case 1:
    case 2: {
      const TPackedLayout& L = *ADesc.PackedLayout;
      const auto LField = [](uint16_t AValue, uint8_t ABits, uint8_t AShift) {
        // Keeps the channel's top byte and scales it to ABits by multiplying by 2^ABits / 256,
        // which truncates. For a 5-bit field, 65535 gives (255 << 5) >> 8 = 31 and 32896 gives 16.
        // A zero-width field always gives 0.
        return (((static_cast<uint32_t>(AValue) >> 8) << ABits) >> 8) << AShift;
      };
      const uint32_t V = LField(C[0], L.BBits, L.BShift) | LField(C[1], L.GBits, L.GShift) |
                         LField(C[2], L.RBits, L.RShift) | LField(C[3], L.ABits, L.AShift);
      if (ADesc.BytesPerPixel == 1)
        APixel[0] = static_cast<uint8_t>(V);
      else
        StorePixelWord(APixel, static_cast<uint16_t>(V));
      break;
    }
    case 3:
    case 4:
      // Narrowing truncates (65534 gives 254). A 4-byte pixel also writes the fourth channel,
      // alpha or the unused byte.
      for (int I = 0; I < ADesc.BytesPerPixel; ++I) APixel[I] = static_cast<uint8_t>(C[I] * 255 / 65535);
      break;
    case 6:
    case 8:
      for (int I = 0; I < ADesc.BytesPerPixel / 2; ++I) SetWordAt(APixel, I, C[I]);
      break;
    default: break;
  }
}

void ReadGray16(const uint8_t* APixel, const TImageFormatDesc& ADesc, uint16_t& AGray, uint16_t& AAlpha) {
  AAlpha = 65535;
  // The layouts by size are: 1 byte is Gray8. 2 bytes are A8Gray8 (gray then alpha bytes) or
  // Gray16. 4 bytes are A16Gray16 (gray word then alpha word) or Gray32. 8 bytes are Gray64. For
  // Gray32 and Gray64 only the last 16-bit word is used, which on a little-endian host holds the
  // most significant bits.
  switch (ADesc.BytesPerPixel) {
    case 1: AGray = static_cast<uint16_t>(APixel[0] * 257); break;
    case 2:
      if (ADesc.HasAlpha) {
        AGray = static_cast<uint16_t>(APixel[0] * 257);
        AAlpha = static_cast<uint16_t>(APixel[1] * 257);
      } else {
        AGray = WordAt(APixel, 0);
      }
      break;
    case 4:
      if (ADesc.HasAlpha) {
        AGray = WordAt(APixel, 0);
        AAlpha = WordAt(APixel, 1);
      } else {
        AGray = WordAt(APixel, 1);
      }
      break;
    case 8: AGray = WordAt(APixel, 3); break;
    // An unexpected size reads as black, with the alpha of 65535 set above.
    default: AGray = 0; break;
  }
}

void WriteGray16(uint8_t* APixel, const TImageFormatDesc& ADesc, uint16_t AGray, uint16_t AAlpha) {
  switch (ADesc.BytesPerPixel) {
    case 1: APixel[0] = static_cast<uint8_t>(AGray * 255 / 65535); break;
    case 2:
      if (ADesc.HasAlpha) {
        APixel[0] = static_cast<uint8_t>(AGray * 255 / 65535);
        APixel[1] = static_cast<uint8_t>(AAlpha * 255 / 65535);
      } else {
        SetWordAt(APixel, 0, AGray);
      }
      break;
    case 4:
      if (ADesc.HasAlpha) {
        SetWordAt(APixel, 0, AGray);
        SetWordAt(APixel, 1, AAlpha);
      } else {
        SetWordAt(APixel, 1, AGray);
      }
      break;
    // For Gray32 and Gray64 only that one word is written. The other bytes of the pixel keep their
    // previous contents.
    case 8: SetWordAt(APixel, 3, AGray); break;
    default: break;
  }
}

TColorFPRec ReadFloatPixel(const uint8_t* APixel, const TImageFormatDesc& ADesc) {
  TColorFPRec F{};
  // Single-channel float formats (R32F, R16F) fill only R, leaving G and B at 0. Four-channel ones
  // fill B, G, R, A in stored order, from 32-bit floats or from halves.
  switch (ADesc.BytesPerPixel) {
    case 4: F.R = FloatAt(APixel, 0); break;
    case 16:
      for (int I = 0; I < 4; ++I) F.Channels[I] = FloatAt(APixel, I);
      break;
    case 2: F.R = HalfToSingle(WordAt(APixel, 0)); break;
    case 8:
      for (int I = 0; I < 4; ++I) F.Channels[I] = HalfToSingle(WordAt(APixel, I));
      break;
    default: break;
  }
  if (!ADesc.HasAlpha) F.A = 1.0f;
  // A32B32G32R32F and A16B16G16R16F store red first, and the swap presents them in the same B, G,
  // R, A order as the others.
  if (ADesc.IsRedBlueSwapped) std::swap(F.R, F.B);
  return F;
}

// No clamping is done here. Values outside 0 to 1 are stored as they are, apart from half
// precision's range limits.
void WriteFloatPixel(uint8_t* APixel, const TImageFormatDesc& ADesc, TColorFPRec AColor) {
  if (ADesc.IsRedBlueSwapped) std::swap(AColor.R, AColor.B);
  switch (ADesc.BytesPerPixel) {
    case 4: SetFloatAt(APixel, 0, AColor.R); break;
    case 16:
      for (int I = 0; I < 4; ++I) SetFloatAt(APixel, I, AColor.Channels[I]);
      break;
    case 2: SetWordAt(APixel, 0, SingleToHalf(AColor.R)); break;
    case 8:
      for (int I = 0; I < 4; ++I) SetWordAt(APixel, I, SingleToHalf(AColor.Channels[I]));
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Half floats.

float HalfToSingle(uint16_t AHalf) {
  // The sign moves from bit 15 to bit 31. Exponents are rebiased by 112, the difference between
  // the single bias (127) and the half bias (15). So 0x3C00 (exponent 15) becomes exponent 127,
  // which is 1.0.
  const uint32_t S = static_cast<uint32_t>(AHalf & 0x8000) << 16;
  int32_t E = (AHalf >> 10) & 0x1F;
  uint32_t M = AHalf & 0x3FF;
  uint32_t LBits;
  if (E == 0) {
    if (M == 0) {
      LBits = S;
    } else {
      // Denormal: normalise the mantissa.
      while (!(M & 0x400)) {
        M <<= 1;
        --E;
      }
      ++E;
      M &= ~0x400u;
      LBits = S | (static_cast<uint32_t>(E + 112) << 23) | (M << 13);
    }
  } else if (E == 31) {
    // An exponent of 31 means infinity or NaN. The mantissa is kept, so a NaN stays a NaN.
    LBits = S | 0x7F800000u | (M << 13);
  } else {
    LBits = S | (static_cast<uint32_t>(E + 112) << 23) | (M << 13);
  }
  float LResult;
  std::memcpy(&LResult, &LBits, 4);
  return LResult;
}

uint16_t SingleToHalf(float AValue) {
  uint32_t X;
  std::memcpy(&X, &AValue, 4);
  const uint32_t S = (X >> 16) & 0x8000;
  int32_t E = static_cast<int32_t>((X >> 23) & 0xFF);
  uint32_t M = X & 0x7FFFFF;
  // Only +0.0 takes this shortcut.
  if (X == 0) return 0;
  // Single exponents 113 to 141 map to half exponents 1 to 29. Adding 0x1000 rounds at the highest
  // of the 13 dropped bits. A carry out of the mantissa raises the exponent, which at 141 still
  // gives a finite half.
  if (E >= 113 && E <= 141) {
    M += 0x1000;
    if (M & 0x800000) {
      M = 0;
      ++E;
    }
    return static_cast<uint16_t>(S | (static_cast<uint32_t>(E - 112) << 10) | (M >> 13));
  }
  if (E >= 142 && E <= 254) {
    // At exponent 142 and above, rounding happens only when the first dropped bit is set. Anything
    // above half exponent 30 becomes infinity. 65504 has exponent 142, mantissa 0x7FE000 and bit
    // 12 clear, so it stays finite as 0x7BFF.
    if (M & 0x1000) {
      M += 0x2000;
      if (M & 0x800000) {
        M = 0;
        ++E;
      }
    }
    if (E - 112 > 30) return static_cast<uint16_t>(S | 0x7C00);
    return static_cast<uint16_t>(S | (static_cast<uint32_t>(E - 112) << 10) | (M >> 13));
  }
  if (E == 255) {
    if (M == 0) return static_cast<uint16_t>(S | 0x7C00);
    // A NaN stays a NaN even when its payload lies below the half's mantissa.
    const uint32_t LPayload = M >> 13;
    return static_cast<uint16_t>(S | 0x7C00 | (LPayload ? LPayload : 0x200));
  }
  // Magnitudes at exponent 101 and below are too small even for a half denormal, so they become 0.
  if (E <= 101) return 0;
  // Exponents 102 to 112 become half denormals. The mantissa, with its implicit bit restored, is
  // shifted right by 113 - E. For 2^-15 (E 112) that gives 0x400000, which becomes 0x200 after the
  // final shift. A rounding carry to 0x800000 turns into the smallest normal half.
  uint32_t G = (M | 0x800000) >> (113 - E);
  if (G & 0x1000) G += 0x2000;
  return static_cast<uint16_t>(S | (G >> 13));
}

// ---------------------------------------------------------------------------
// Palettes.

int32_t NearestPaletteIndex(const TColor32Rec* APalette, int32_t AEntries, TColor32Rec AColor) {
  Assert(APalette != nullptr);
  // An exact match on the packed colour wins outright.
  for (int32_t I = 0; I < AEntries; ++I)
    if (APalette[I].Color == AColor.Color) return I;
  // The start value 1020 is the largest possible sum of four byte differences, so only entries
  // strictly closer can be chosen. An empty palette gives -1. The tests stop adding as soon as the
  // partial sum reaches the best so far, and a tie keeps the lower index.
  int32_t LBest = 1020;
  int32_t LIndex = -1;
  for (int32_t I = 0; I < AEntries; ++I) {
    const TColor32Rec& P = APalette[I];
    int32_t LSum = std::abs(P.R - AColor.R);
    if (LSum >= LBest) continue;
    LSum += std::abs(P.G - AColor.G);
    if (LSum >= LBest) continue;
    LSum += std::abs(P.B - AColor.B);
    if (LSum >= LBest) continue;
    LSum += std::abs(P.A - AColor.A);
    if (LSum >= LBest) continue;
    LBest = LSum;
    LIndex = I;
  }
  return LIndex;
}

void MakeGrayPalette(TColor32Rec* APalette, int32_t AEntries) {
  Assert(APalette != nullptr);
  for (int32_t I = 0; I < AEntries; ++I) {
    APalette[I].B = APalette[I].G = APalette[I].R = static_cast<uint8_t>(I);
    APalette[I].A = 255;
  }
}

void ExchangePaletteChannels(TColor32Rec* APalette, int32_t AEntries, int ASrcChannel, int ADstChannel) {
  Assert(APalette != nullptr && ASrcChannel >= 0 && ASrcChannel <= 3 && ADstChannel >= 0 &&
         ADstChannel <= 3);
  // Exchanges two channel positions in every entry. For example, channels 0 and 2 exchange blue
  // and red.
  for (int32_t I = 0; I < AEntries; ++I)
    std::swap(APalette[I].Channels[ASrcChannel], APalette[I].Channels[ADstChannel]);
}

// ---------------------------------------------------------------------------
// Family converters.

void WritePaletteIndex(uint8_t* APixel, int32_t ABytes, uint32_t AIndex) {
  // The index width follows the destination pixel size. A 4-byte index is copied in host byte
  // order.
  switch (ABytes) {
    case 1: APixel[0] = static_cast<uint8_t>(AIndex); break;
    case 2: StorePixelWord(APixel, static_cast<uint16_t>(AIndex)); break;
    default: std::memcpy(APixel, &AIndex, 4); break;
  }
}

// Converts ACount pixels between any two uncompressed formats by their families: indexed, gray,
// float and channel. The destination palette is filled before the pixel loop when the destination
// is indexed. Within the loop each pair of families takes a direct byte path for common 8-bit
// pairs, or else goes through 16-bit or float intermediates.
void ConvertPixels(const uint8_t* ASrc, uint8_t* ADst, int32_t ACount, const TImageFormatDesc& ASrcDesc,
                   const TImageFormatDesc& ADstDesc, const TColor32Rec* ASrcPalette,
                   TColor32Rec* ADstPalette) {
  const int32_t SB = ASrcDesc.BytesPerPixel;
  const int32_t DB = ADstDesc.BytesPerPixel;
  const TFamily LFrom = FamilyOf(ASrcDesc);
  const TFamily LTo = FamilyOf(ADstDesc);
  // With no source palette, an index reads as an all-zero colour.
  const auto LEntry = [&](const uint8_t* P) {
    return ASrcPalette ? ASrcPalette[P[0]] : TColor32Rec{};
  };

  // Quantising to a palette needs the whole run at once, so ReduceColours builds the palette and
  // writes every index, and the loop below is skipped.
  if (LTo == TFamily::Indexed && (LFrom == TFamily::Float || LFrom == TFamily::Channel)) {
    ReduceColours(ACount, ASrc, ADst, ASrcDesc, ADstDesc, ADstDesc.PaletteEntries, ReductionMask(),
                  ADstPalette);
    return;
  }
  // Indexed to indexed keeps the source indices, so the overlapping part of the palette is copied.
  if (LFrom == TFamily::Indexed && LTo == TFamily::Indexed && ASrcPalette && ADstPalette)
    std::memcpy(ADstPalette, ASrcPalette,
                static_cast<size_t>(std::min(ASrcDesc.PaletteEntries, ADstDesc.PaletteEntries)) * 4);
  if (LFrom == TFamily::Gray && LTo == TFamily::Indexed) MakeGrayPalette(ADstPalette, ADstDesc.PaletteEntries);

  const bool LGray8ToGray16 = ASrcDesc.Format == F::Gray8 && ADstDesc.Format == F::Gray16;
  const bool LGray16ToGray8 = ASrcDesc.Format == F::Gray16 && ADstDesc.Format == F::Gray8;
  // The shift keeps as many top bits of a 16-bit gray as the destination palette has index bits.
  // For 256 entries it is 8, so 0xFFFF gives index 255.
  const int32_t LIndexShift = 16 - PaletteBitDepth(ADstDesc.PaletteEntries);

  for (int32_t I = 0; I < ACount; ++I, ASrc += SB, ADst += DB) {
    switch (LFrom) {
      case TFamily::Indexed: {
        const TColor32Rec C = LEntry(ASrc);
        switch (LTo) {
          // Only the first byte of the source is used as the index.
          case TFamily::Indexed: WritePaletteIndex(ADst, DB, ASrc[0]); break;
          case TFamily::Gray: {
            const uint8_t LGray = GrayByte(C.R, C.G, C.B);
            if (ASrcDesc.Format == F::Index8 && ADstDesc.Format == F::Gray8)
              ADst[0] = LGray;
            else
              WriteGray16(ADst, ADstDesc, static_cast<uint16_t>(LGray * 65535 / 255),
                          static_cast<uint16_t>(C.A * 257));
            break;
          }
          case TFamily::Float: {
            TColorFPRec FC;
            for (int K = 0; K < 4; ++K) FC.Channels[K] = C.Channels[K] * OneDiv8Bit;
            WriteFloatPixel(ADst, ADstDesc, FC);
            break;
          }
          case TFamily::Channel:
            // Both formats share TColor32Rec's leading byte layout, so DB bytes are copied. For
            // R8G8B8 that drops alpha.
            if (ADstDesc.Format == F::R8G8B8 || ADstDesc.Format == F::A8R8G8B8)
              std::memcpy(ADst, &C, static_cast<size_t>(DB));
            else
              WriteChannels16(ADst, ADstDesc, Widen(C));
            break;
        }
        break;
      }
      case TFamily::Gray: {
        switch (LTo) {
          case TFamily::Indexed:
            // Gray8 to Index8 keeps the byte as the index, which matches the gray ramp built above
            // for a 256-entry palette.
            if (ASrcDesc.Format == F::Gray8 && ADstDesc.Format == F::Index8) {
              ADst[0] = ASrc[0];
            } else {
              uint16_t LGray, LAlpha;
              ReadGray16(ASrc, ASrcDesc, LGray, LAlpha);
              WritePaletteIndex(ADst, DB, static_cast<uint32_t>(LGray) >> LIndexShift);
            }
            break;
          case TFamily::Gray:
            if (LGray8ToGray16) {
              // These two shortcuts multiply by 256 and shift right by 8, so a byte survives a
              // round trip exactly. Gray8 255 becomes Gray16 65280, not 65535.
              SetWordAt(ADst, 0, static_cast<uint16_t>(ASrc[0] * 256));
            } else if (LGray16ToGray8) {
              ADst[0] = static_cast<uint8_t>(WordAt(ASrc, 0) >> 8);
            } else {
              uint16_t LGray, LAlpha;
              ReadGray16(ASrc, ASrcDesc, LGray, LAlpha);
              WriteGray16(ADst, ADstDesc, LGray, LAlpha);
            }
            break;
          case TFamily::Float: {
            uint16_t LGray, LAlpha;
            ReadGray16(ASrc, ASrcDesc, LGray, LAlpha);
            TColorFPRec FC;
            FC.B = FC.G = FC.R = LGray * OneDiv16Bit;
            FC.A = LAlpha * OneDiv16Bit;
            WriteFloatPixel(ADst, ADstDesc, FC);
            break;
          }
          case TFamily::Channel:
            if (ASrcDesc.Format == F::Gray8 && (DB == 3 || DB == 4)) {
              // The gray byte is copied into B, G and R. Alpha is set to 255 only where the
              // destination has alpha; X8R8G8B8's fourth byte is left as it was.
              ADst[0] = ADst[1] = ADst[2] = ASrc[0];
              if (DB == 4 && ADstDesc.HasAlpha) ADst[3] = 255;
            } else {
              uint16_t LGray, LAlpha;
              ReadGray16(ASrc, ASrcDesc, LGray, LAlpha);
              WriteChannels16(ADst, ADstDesc, TColor64Rec{{LGray, LGray, LGray, LAlpha}});
            }
            break;
        }
        break;
      }
      case TFamily::Float: {
        TColorFPRec FC = ReadFloatPixel(ASrc, ASrcDesc);
        switch (LTo) {
          case TFamily::Gray: {
            // Channels are clamped to 0 to 1 before gray and alpha are weighted and scaled to 16
            // bits.
            for (float& V : FC.Channels) V = Clamp01(V);
            const uint16_t LAlpha = ClampWord(RoundInt(FC.A * 65535.0f));
            const uint16_t LGray = ClampWord(
                RoundInt((GrayConstR * FC.R + GrayConstG * FC.G + GrayConstB * FC.B) * 65535.0f));
            WriteGray16(ADst, ADstDesc, LGray, LAlpha);
            break;
          }
          case TFamily::Float: WriteFloatPixel(ADst, ADstDesc, FC); break;
          case TFamily::Channel: {
            TColor64Rec W;
            // Each channel is clamped and rounded separately before 16-bit packing, so HDR values
            // above 1 saturate.
            for (int K = 0; K < 4; ++K) W.Channels[K] = ClampWord(RoundInt(Clamp01(FC.Channels[K]) * 65535.0f));
            WriteChannels16(ADst, ADstDesc, W);
            break;
          }
          case TFamily::Indexed: break;
        }
        break;
      }
      case TFamily::Channel: {
        switch (LTo) {
          case TFamily::Gray:
            if ((SB == 3 || SB == 4) && ADstDesc.Format == F::Gray8) {
              // For 8-bit channel sources, bytes 2, 1 and 0 are R, G and B.
              ADst[0] = GrayByte(ASrc[2], ASrc[1], ASrc[0]);
            } else {
              const TColor64Rec W = ReadChannels16(ASrc, ASrcDesc);
              // The gray is weighted on the 16-bit channels directly, and alpha passes through
              // unchanged.
              const uint16_t LGray = ClampWord(RoundInt(GrayConstR * W.Channels[2] + GrayConstG * W.Channels[1] +
                                                        GrayConstB * W.Channels[0]));
              WriteGray16(ADst, ADstDesc, LGray, W.Channels[3]);
            }
            break;
          case TFamily::Float: {
            const TColor64Rec W = ReadChannels16(ASrc, ASrcDesc);
            TColorFPRec FC;
            for (int K = 0; K < 4; ++K) FC.Channels[K] = W.Channels[K] * OneDiv16Bit;
            WriteFloatPixel(ADst, ADstDesc, FC);
            break;
          }
          case TFamily::Channel:
            // 24-bit to 32-bit copies B, G and R and sets alpha to 255 for A8R8G8B8. X8R8G8B8
            // keeps its fourth byte. 32-bit to 24-bit just drops the fourth byte.
            if (SB == 3 && DB == 4) {
              std::memcpy(ADst, ASrc, 3);
              if (ADstDesc.HasAlpha) ADst[3] = 255;
            } else if (SB == 4 && DB == 3) {
              std::memcpy(ADst, ASrc, 3);
            } else {
              // All other channel pairs, including packed, 16-bit and swapped layouts, go through
              // the B, G, R, A 16-bit intermediate.
              WriteChannels16(ADst, ADstDesc, ReadChannels16(ASrc, ASrcDesc));
            }
            break;
          case TFamily::Indexed: break;
        }
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Stretching.

namespace {

// The byte path's weights in fixed point, 256 to one. Each weight is rounded on its
// own, as long as the rounded weights of a pixel add up to 256 and those rounded away to
// 0 carry less than one step between them. Otherwise (a strong reduction spreads a pixel
// over hundreds of source pixels, whose weights mostly round to 0, so that what is left
// either misses 256 or weighs only the middle of the footprint) the running sum of the
// weights is rounded instead and each weight is the step between two rounded sums. Every
// pixel's weights then sum to one exactly, so a flat picture stays flat at any factor,
// and every stretch of the footprint keeps its share within one step.
std::vector<std::vector<int32_t>> FixedPointWeights(const TMappingTable& ATable) {
  std::vector<std::vector<int32_t>> LWeights(ATable.size());
  for (size_t I = 0; I < ATable.size(); ++I) {
    const TCluster& LCluster = ATable[I];
    std::vector<int32_t>& W = LWeights[I];
    W.reserve(LCluster.size());
    int32_t LSum = 0;
    double LDropped = 0;
    for (const TPointRec& P : LCluster) {
      W.push_back(RoundInt(P.Weight * 256.0f));
      LSum += W.back();
      // This sums, in 1/256 steps, the weight lost to entries that rounded to zero.
      if (W.back() == 0) LDropped += std::abs(double(P.Weight) * 256.0);
    }
    // An empty cluster keeps no weights, and an exact rounding is kept as it is.
    if ((LSum == 256 && LDropped < 1.0) || W.empty()) continue;
    // The last rounded sum is 256 itself, whatever the float sum's own rounding error.
    double LRunning = 0;
    int32_t LRounded = 0;
    for (size_t K = 0; K < W.size(); ++K) {
      LRunning += double(LCluster[K].Weight);
      // For three weights of 1/3, rounding each gives 85 three times, a total of 255. The running
      // sums 85.3 and 170.7 round to 85 and 171, and the last is forced to 256, so the weights
      // become 85, 86 and 85.
      const int32_t LNext = K + 1 == W.size() ? 256 : RoundInt(LRunning * 256.0);
      W[K] = LNext - LRounded;
      LRounded = LNext;
    }
  }
  return LWeights;
}

}  // namespace

void StretchNearestNeighbour(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t ASrcWidth,
                             int32_t ASrcHeight, TImageData& ADst, int32_t ADstX, int32_t ADstY,
                             int32_t ADstWidth, int32_t ADstHeight) {
  const TImageFormatDesc* LDesc = GetFormatDesc(ASrc.Format);
  // Source and destination must share an uncompressed format, because pixels are copied byte for
  // byte.
  Assert(LDesc && ASrc.Format == ADst.Format && !LDesc->IsCompressed);
  if (ADstWidth <= 0 || ADstHeight <= 0) return;
  const size_t LBpp = static_cast<size_t>(LDesc->BytesPerPixel);
  // 16.16 steps in 64 bits, so wide sources never step outside their rectangle.
  const int64_t LXStep = (static_cast<int64_t>(ASrcWidth) << 16) / ADstWidth;
  const int64_t LYStep = (static_cast<int64_t>(ASrcHeight) << 16) / ADstHeight;
  // The pitch comes from the whole image width. Rows are tightly packed, and the rectangle offsets
  // are added per row and per pixel.
  const size_t LSrcPitch = static_cast<size_t>(ASrc.Width) * LBpp;
  const size_t LDstPitch = static_cast<size_t>(ADst.Width) * LBpp;
  int64_t LYPos = 0;
  for (int32_t J = 0; J < ADstHeight; ++J, LYPos += LYStep) {
    const uint8_t* LSrcRow = ASrc.Bits + static_cast<size_t>(ASrcY + (LYPos >> 16)) * LSrcPitch;
    uint8_t* LDst = ADst.Bits + static_cast<size_t>(ADstY + J) * LDstPitch + static_cast<size_t>(ADstX) * LBpp;
    int64_t LXPos = 0;
    for (int32_t I = 0; I < ADstWidth; ++I, LXPos += LXStep, LDst += LBpp)
      std::memcpy(LDst, LSrcRow + static_cast<size_t>(ASrcX + (LXPos >> 16)) * LBpp, LBpp);
  }
}

// A separable resample. BuildContributions gives, for each destination column and row, a list of
// source positions with weights. Each destination row first sums the weighted source rows into
// LLine, across the source columns that any column needs. It then weights LLine horizontally for
// each destination pixel.
void StretchFiltered(const TImageData& ASrc, int32_t ASrcX, int32_t ASrcY, int32_t ASrcWidth,
                     int32_t ASrcHeight, TImageData& ADst, int32_t ADstX, int32_t ADstY,
                     int32_t ADstWidth, int32_t ADstHeight, TResampleKernel AKernel, bool AWrap) {
  const TImageFormatDesc* LDesc = GetFormatDesc(ASrc.Format);
  // Indexed data cannot be blended, and compressed data has no pixels to address, so both are
  // excluded.
  Assert(LDesc && ASrc.Format == ADst.Format && !LDesc->IsCompressed && !LDesc->IsIndexed);
  const float LRadius = KernelRadius(AKernel);
  const TMappingTable LHorz = BuildContributions(ADstX, ADstX + ADstWidth, ASrcX, ASrcX + ASrcWidth,
                                                 ASrc.Width, AKernel, LRadius, AWrap);
  const TMappingTable LVert = BuildContributions(ADstY, ADstY + ADstHeight, ASrcY, ASrcY + ASrcHeight,
                                                 ASrc.Height, AKernel, LRadius, AWrap);
  // When either mapping is empty, nothing is drawn.
  if (LHorz.empty() || LVert.empty()) return;
  int32_t XMin, XMax;
  ContributionRange(LHorz, XMin, XMax);
  // LLine covers only the source columns from XMin to XMax, and it is indexed by X - XMin.
  const int32_t LSpan = XMax - XMin + 1;
  const int32_t LBpp = LDesc->BytesPerPixel;
  const size_t LSrcPitch = static_cast<size_t>(ASrc.Width) * static_cast<size_t>(LBpp);
  const size_t LDstPitch = static_cast<size_t>(ADst.Width) * static_cast<size_t>(LBpp);

  // This path covers formats with one byte per channel that are not packed: Gray8, A8Gray8, R8G8B8
  // and A8R8G8B8. X8R8G8B8 qualifies too, because integer division makes 4 / 3 equal 1. The
  // largest such pixel is 4 bytes, which V[4] holds.
  if (LBpp / LDesc->ChannelCount == 1 && !LDesc->IsPacked) {
    // Byte path: integer weights scaled by 256 in each pass.
    const std::vector<std::vector<int32_t>> LHorzW = FixedPointWeights(LHorz), LVertW = FixedPointWeights(LVert);
    std::vector<int32_t> LLine(static_cast<size_t>(LSpan) * static_cast<size_t>(LBpp));
    for (int32_t R = 0; R < ADstHeight; ++R) {
      std::fill(LLine.begin(), LLine.end(), 0);
      const TCluster& LVc = LVert[static_cast<size_t>(R)];
      for (size_t K = 0; K < LVc.size(); ++K) {
        // Pos is an absolute source row, so the row offset uses the full image pitch.
        const uint8_t* LRow = ASrc.Bits + static_cast<size_t>(LVc[K].Pos) * LSrcPitch;
        const int32_t W = LVertW[static_cast<size_t>(R)][K];
        for (int32_t X = XMin; X <= XMax; ++X) {
          const uint8_t* P = LRow + static_cast<size_t>(X) * static_cast<size_t>(LBpp);
          int32_t* L = &LLine[static_cast<size_t>(X - XMin) * static_cast<size_t>(LBpp)];
          for (int32_t B = 0; B < LBpp; ++B) L[B] += P[B] * W;
        }
      }
      uint8_t* LDstRow = ADst.Bits + static_cast<size_t>(ADstY + R) * LDstPitch;
      for (int32_t C = 0; C < ADstWidth; ++C) {
        int32_t V[4] = {0, 0, 0, 0};
        const TCluster& LHc = LHorz[static_cast<size_t>(C)];
        for (size_t K = 0; K < LHc.size(); ++K) {
          const int32_t* L = &LLine[static_cast<size_t>(LHc[K].Pos - XMin) * static_cast<size_t>(LBpp)];
          const int32_t W = LHorzW[static_cast<size_t>(C)][K];
          for (int32_t B = 0; B < LBpp; ++B) V[B] += L[B] * W;
        }
        uint8_t* P = LDstRow + static_cast<size_t>(ADstX + C) * static_cast<size_t>(LBpp);
        // Both passes scale by 256, so a result is the byte value times 65536. A flat 200 gives
        // 200 * 256 * 256, which shifts back to 200. The clamp to 0xFF0000 catches overshoot from
        // negative kernel lobes before the shift, which truncates.
        for (int32_t B = 0; B < LBpp; ++B) P[B] = static_cast<uint8_t>(std::clamp(V[B], 0, 0xFF0000) >> 16);
      }
    }
    return;
  }

  // Float path for every other format.
  std::vector<TColorFPRec> LLine(static_cast<size_t>(LSpan));
  for (int32_t R = 0; R < ADstHeight; ++R) {
    std::fill(LLine.begin(), LLine.end(), TColorFPRec{});
    // Pixels are read through the descriptor's float routine, so packed, 16-bit, gray and float
    // formats are all blended on the 0 to 1 scale with the table's float weights.
    for (const TPointRec& PV : LVert[static_cast<size_t>(R)]) {
      const uint8_t* LRow = ASrc.Bits + static_cast<size_t>(PV.Pos) * LSrcPitch;
      for (int32_t X = XMin; X <= XMax; ++X) {
        const TColorFPRec FC =
            LDesc->ReadPixelFloat(LRow + static_cast<size_t>(X) * static_cast<size_t>(LBpp), *LDesc, ASrc.Palette);
        TColorFPRec& L = LLine[static_cast<size_t>(X - XMin)];
        for (int K = 0; K < 4; ++K) L.Channels[K] += FC.Channels[K] * PV.Weight;
      }
    }
    uint8_t* LDstRow = ADst.Bits + static_cast<size_t>(ADstY + R) * LDstPitch;
    for (int32_t C = 0; C < ADstWidth; ++C) {
      TColorFPRec V{};
      for (const TPointRec& PH : LHorz[static_cast<size_t>(C)]) {
        const TColorFPRec& L = LLine[static_cast<size_t>(PH.Pos - XMin)];
        for (int K = 0; K < 4; ++K) V.Channels[K] += L.Channels[K] * PH.Weight;
      }
      // For integer formats, the generic and 8-bit float writers clamp the result. Float formats
      // store it unclamped.
      LDesc->WritePixelFloat(LDstRow + static_cast<size_t>(ADstX + C) * static_cast<size_t>(LBpp), *LDesc,
                             ADst.Palette, V);
    }
  }
}

}  // namespace vantrel
