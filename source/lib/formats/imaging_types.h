// Basic imaging types: one decoded picture (TImageData), the colour records the
// pixel routines exchange, the image format ids with their descriptors, and the
// exception every imaging routine raises. DDS and TGA textures, conversions and
// resampling all work on these records.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

// Channel numbers of the colour records (their byte order).
constexpr int ChannelBlue = 0;
constexpr int ChannelGreen = 1;
constexpr int ChannelRed = 2;
constexpr int ChannelAlpha = 3;

struct TColor24Rec {
  union {
    struct {
      uint8_t B, G, R;
    };
    uint8_t Channels[3];
  };
};

struct TColor32Rec {
  union {
    struct {
      uint8_t B, G, R, A;
    };
    uint32_t Color;  // 0xAARRGGBB
    uint8_t Channels[4];
    TColor24Rec Color24Rec;
  };
};
static_assert(sizeof(TColor32Rec) == 4);

struct TColorFPRec {
  union {
    struct {
      float B, G, R, A;
    };
    float Channels[4];
  };
};
static_assert(sizeof(TColorFPRec) == 16);

// Four 16-bit channels B, G, R, A: the conversions' common intermediate.
struct TColor64Rec {
  uint16_t Channels[4];
};

using TColor32RecArray = TColor32Rec[];
using PPalette32 = TColor32Rec*;

// Image format ids (a sparse set of 32-bit values, 0 to 231).
enum class TImageFormat : int32_t {
  Unknown = 0,
  Default = 1,
  Index8 = 10,
  Gray8 = 40,
  A8Gray8 = 41,
  Gray16 = 42,
  Gray32 = 43,
  Gray64 = 44,
  A16Gray16 = 45,
  X5R1G1B1 = 80,
  R3G3B2 = 81,
  R5G6B5 = 82,
  A1R5G5B5 = 83,
  A4R4G4B4 = 84,
  X1R5G5B5 = 85,
  X4R4G4B4 = 86,
  R8G8B8 = 87,
  A8R8G8B8 = 88,
  X8R8G8B8 = 89,
  R16G16B16 = 90,
  A16R16G16B16 = 91,
  B16G16R16 = 92,
  A16B16G16R16 = 93,
  R32F = 170,
  A32R32G32B32F = 171,
  A32B32G32R32F = 172,
  R16F = 173,
  A16R16G16B16F = 174,
  A16B16G16R16F = 175,
  DXT1 = 220,
  DXT3 = 221,
  DXT5 = 222,
  BTC = 223,
  ATI1N = 224,
  ATI2N = 225,
};

constexpr int ImageFormatIdLimit = 232;  // ids of a TImageFormats set: 0 .. 231

// A set of image formats.
class TImageFormats {
 public:
  TImageFormats() = default;
  TImageFormats(std::initializer_list<TImageFormat> AFormats) {
    for (TImageFormat LFormat : AFormats) Include(LFormat);
  }
  void Include(TImageFormat AFormat) {
    const int32_t LId = static_cast<int32_t>(AFormat);
    if (LId >= 0 && LId < ImageFormatIdLimit) FBits.set(static_cast<size_t>(LId));
  }
  bool Contains(TImageFormat AFormat) const {
    const int32_t LId = static_cast<int32_t>(AFormat);
    return LId >= 0 && LId < ImageFormatIdLimit && FBits.test(static_cast<size_t>(LId));
  }
  bool Empty() const { return FBits.none(); }

 private:
  std::bitset<ImageFormatIdLimit> FBits;
};

// Bit layout of a packed format (one byte or one little-endian word per pixel).
struct TPackedLayout {
  uint8_t ABits, RBits, GBits, BBits;
  uint32_t AMask, RMask, GMask, BMask;
  uint8_t AShift, RShift, GShift, BShift;
  uint8_t ADivisor, RDivisor, GDivisor, BDivisor;
};

struct TImageFormatDesc;

using TDataSizeFunc = int32_t (*)(TImageFormat AFormat, int32_t AWidth, int32_t AHeight);
using TAdjustDimensionsFunc = void (*)(TImageFormat AFormat, int32_t& AWidth, int32_t& AHeight);
using TReadPixel32Func = TColor32Rec (*)(const uint8_t* APixel, const TImageFormatDesc& ADesc,
                                         const TColor32Rec* APalette);
using TReadPixelFloatFunc = TColorFPRec (*)(const uint8_t* APixel, const TImageFormatDesc& ADesc,
                                            const TColor32Rec* APalette);
using TWritePixel32Func = void (*)(uint8_t* APixel, const TImageFormatDesc& ADesc,
                                   const TColor32Rec* APalette, TColor32Rec AColor);
using TWritePixelFloatFunc = void (*)(uint8_t* APixel, const TImageFormatDesc& ADesc,
                                      const TColor32Rec* APalette, const TColorFPRec& AColor);

// What the imaging code knows of one image format.
struct TImageFormatDesc {
  TImageFormat Format = TImageFormat::Unknown;
  const char* Name = "";
  int32_t BytesPerPixel = 0;
  int32_t ChannelCount = 0;
  int32_t PaletteEntries = 0;
  bool HasGray = false;
  bool HasAlpha = false;
  bool IsFloat = false;
  bool IsPacked = false;
  bool IsRedBlueSwapped = false;
  TImageFormat RedBlueTwin = TImageFormat::Unknown;
  bool IsIndexed = false;
  bool IsCompressed = false;
  const TPackedLayout* PackedLayout = nullptr;
  TDataSizeFunc DataSize = nullptr;
  TAdjustDimensionsFunc AdjustDimensions = nullptr;
  TReadPixel32Func ReadPixel32 = nullptr;
  TReadPixelFloatFunc ReadPixelFloat = nullptr;
  TWritePixel32Func WritePixel32 = nullptr;
  TWritePixelFloatFunc WritePixelFloat = nullptr;
  TImageFormat DecompressedFormat = TImageFormat::Unknown;
};

// One image. A plain record: copies share Bits and Palette, which the imaging
// routines allocate and ReleaseImage frees. A zeroed record is the empty image.
struct TImageData {
  int32_t Width = 0;
  int32_t Height = 0;
  TImageFormat Format = TImageFormat::Unknown;
  int32_t Size = 0;
  uint8_t* Bits = nullptr;
  TColor32Rec* Palette = nullptr;
};

// All images of one file (mip levels, cube faces, volume slices). Emptying the
// array does not free the images; ReleaseImages does.
using TDynImageDataArray = std::vector<TImageData>;

class EImagingError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vantrel
