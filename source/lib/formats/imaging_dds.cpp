// DDS reader and writer.
#include "lib/formats/imaging_dds.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "lib/formats/imaging_formats.h"

namespace vantrel {

namespace {

constexpr uint32_t DDSMagic = 0x20534444;  // "DDS "

// Header flags marking which fields are valid. The reader tests DDSD_DEPTH, DDSD_PITCH and
// DDSD_LINEARSIZE; the writer always sets DDSD_LINEARSIZE.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
                   DDSD_DEPTH = 0x800000;
// Pixel-format flags; ChooseFormat requires every bit of each combination it tests to be set.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_LUMINANCE = 0x20000,
                   DDPF_BUMPLUMINANCE = 0x40000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
// Face bits run upward from DDSCAPS2_POSITIVEX, and six of them make DDSCAPS2_ALLFACES; the writer
// sets one per face with a shift.
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_POSITIVEX = 0x400, DDSCAPS2_ALLFACES = 0xFC00,
                   DDSCAPS2_VOLUME = 0x200000;

// Packs four characters little-endian, the first in the lowest byte, as they appear in the file's
// FourCC field.
constexpr uint32_t FourCC(char A, char B, char C, char D) {
  return static_cast<uint32_t>(static_cast<uint8_t>(A)) | (static_cast<uint32_t>(static_cast<uint8_t>(B)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(C)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(D)) << 24);
}
constexpr uint32_t FOURCC_DXT1 = FourCC('D', 'X', 'T', '1');
constexpr uint32_t FOURCC_DXT3 = FourCC('D', 'X', 'T', '3');
constexpr uint32_t FOURCC_DXT5 = FourCC('D', 'X', 'T', '5');
constexpr uint32_t FOURCC_ATI1 = FourCC('A', 'T', 'I', '1');
constexpr uint32_t FOURCC_ATI2 = FourCC('A', 'T', 'I', '2');
// Numeric format codes carried in the same FourCC field as the character codes; ChooseFormat and
// WriteImages map them to and from image formats.
constexpr uint32_t D3DFMT_A16B16G16R16 = 36, D3DFMT_R16F = 111, D3DFMT_A16B16G16R16F = 113, D3DFMT_R32F = 114,
                   D3DFMT_A32B32G32R32F = 116;

struct TDDPixelFormat {
  uint32_t Size, Flags, FourCC, BitCount, RedMask, GreenMask, BlueMask, AlphaMask;
};

// Read and written as raw bytes in host order, so the field layout must match the file. Size
// counts the 124 bytes after Magic.
struct TDDSFileHeader {
  uint32_t Magic;
  uint32_t Size, Flags, Height, Width, PitchOrLinearSize, Depth, MipMapCount;
  uint32_t Reserved1[11];
  TDDPixelFormat PixelFormat;
  uint32_t Caps, Caps2, Caps3, Caps4, Reserved2;
};
// Guards the raw header read and write against padding changing the struct's size.
static_assert(sizeof(TDDSFileHeader) == 128);

// A format matches only when all four masks, alpha included, equal its packed layout; the format
// must have a packed layout.
bool HasMasksOf(const TDDPixelFormat& APf, TImageFormat AFormat) {
  const TPackedLayout& L = *GetFormatDesc(AFormat)->PackedLayout;
  return APf.RedMask == L.RMask && APf.GreenMask == L.GMask && APf.BlueMask == L.BMask &&
         APf.AlphaMask == L.AMask;
}

// The image format of a header's pixel format (Unknown when not supported) and
// whether red and blue arrive exchanged.
TImageFormat ChooseFormat(const TDDPixelFormat& APf, bool& ASwap) {
  // ASwap is cleared first, so every return path leaves it defined.
  ASwap = false;
  const uint32_t F = APf.Flags;
  const auto LHas = [F](uint32_t ABits) { return (F & ABits) == ABits; };
  // FourCC codes are checked first; an unrecognised code falls through to the flag tests below.
  if (LHas(DDPF_FOURCC)) {
    switch (APf.FourCC) {
      case D3DFMT_A16B16G16R16: return TImageFormat::A16B16G16R16;
      case D3DFMT_R16F: return TImageFormat::R16F;
      case D3DFMT_A16B16G16R16F: return TImageFormat::A16B16G16R16F;
      case D3DFMT_R32F: return TImageFormat::R32F;
      case D3DFMT_A32B32G32R32F: return TImageFormat::A32B32G32R32F;
      case FOURCC_DXT1: return TImageFormat::DXT1;
      case FOURCC_DXT3: return TImageFormat::DXT3;
      case FOURCC_DXT5: return TImageFormat::DXT5;
      case FOURCC_ATI1: return TImageFormat::ATI1N;
      case FOURCC_ATI2: return TImageFormat::ATI2N;
      default: break;
    }
  }
  // RGB with alpha is tried before plain RGB, so a header carrying both flags is not taken as an
  // opaque format.
  if (LHas(DDPF_RGB | DDPF_ALPHAPIXELS)) {
    if (APf.BitCount == 16) {
      if (HasMasksOf(APf, TImageFormat::A1R5G5B5)) return TImageFormat::A1R5G5B5;
      if (HasMasksOf(APf, TImageFormat::A4R4G4B4)) return TImageFormat::A4R4G4B4;
    } else if (APf.BitCount == 32) {
      // 32-bit data with blue in the third byte has red and blue exchanged relative to A8R8G8B8,
      // so the reader swaps them after loading.
      ASwap = APf.BlueMask == 0xFF0000;
      return TImageFormat::A8R8G8B8;
    }
  }
  if (LHas(DDPF_RGB)) {
    switch (APf.BitCount) {
      case 8:
        if (HasMasksOf(APf, TImageFormat::R3G3B2)) return TImageFormat::R3G3B2;
        break;
      case 16:
        if (HasMasksOf(APf, TImageFormat::R5G6B5)) return TImageFormat::R5G6B5;
        if (HasMasksOf(APf, TImageFormat::X1R5G5B5)) return TImageFormat::X1R5G5B5;
        if (HasMasksOf(APf, TImageFormat::X4R4G4B4)) return TImageFormat::X4R4G4B4;
        break;
      // 24-bit data is accepted without checking its masks.
      case 24: return TImageFormat::R8G8B8;
      case 32:
        ASwap = APf.BlueMask == 0xFF0000;
        return TImageFormat::X8R8G8B8;
      default: break;
    }
  }
  // Luminance with alpha must come before plain luminance, whose 16-bit case would otherwise yield
  // Gray16.
  if (LHas(DDPF_LUMINANCE | DDPF_ALPHAPIXELS) && APf.BitCount == 16) return TImageFormat::A8Gray8;
  if (LHas(DDPF_LUMINANCE)) {
    if (APf.BitCount == 8) return TImageFormat::Gray8;
    if (APf.BitCount == 16) return TImageFormat::Gray16;
  }
  // Bump formats load as ordinary colour or gray images; both 32-bit cases are taken with red and
  // blue swapped.
  if (LHas(DDPF_BUMPLUMINANCE) && APf.BitCount == 32 && APf.BlueMask == 0xFF0000) {
    ASwap = true;
    return TImageFormat::X8R8G8B8;
  }
  if (LHas(DDPF_BUMPDUDV)) {
    if (APf.BitCount == 16) return TImageFormat::A8Gray8;
    if (APf.BitCount == 32 && APf.AlphaMask == 0xFF000000) {
      ASwap = true;
      return TImageFormat::A8R8G8B8;
    }
    if (APf.BitCount == 64) return TImageFormat::A16B16G16R16;
  }
  return TImageFormat::Unknown;
}

[[noreturn]] void RaiseBadHeader(const char* AWhat) {
  throw EImagingError(Format("Invalid DDS header: %s.", AWhat));
}

// What one image of a file occupies there.
struct TLevelPlan {
  int32_t Width, Height;
  int64_t ReadBytes;  // bytes in the file
  int64_t Pitch;      // 0 for linear data
};

}  // namespace

// Counts the levels of a full mip chain by halving both sides, each clamped at 1, down to 1 x 1. 8
// x 2 goes 8x2, 4x1, 2x1, 1x1, giving 4 levels; non-positive sides give 0.
int32_t MipLevelCount(int32_t AWidth, int32_t AHeight) {
  if (AWidth <= 0 || AHeight <= 0) return 0;
  int32_t LCount = 1;
  while (AWidth > 1 || AHeight > 1) {
    AWidth = std::max(1, AWidth / 2);
    AHeight = std::max(1, AHeight / 2);
    ++LCount;
  }
  return LCount;
}

// Total slice images in a volume mip chain, where level K has ADepth >> K slices, at least 1.
// Depth 4 with 3 levels gives 4 + 2 + 1 = 7, and a fourth level adds 1. The K < 31 test keeps the
// shift inside int32_t's width.
int64_t VolumeSliceCount(int32_t ADepth, int32_t AMipCount) {
  int64_t LCount = ADepth;
  for (int32_t K = 1; K < AMipCount; ++K)
    LCount += std::max(1, std::min(ADepth, K < 31 ? ADepth >> K : 0));
  return LCount;
}

// Maps an image index in file order to that image's width and height. A plain chain halves once
// per index. Cube maps store each face's full chain in turn, so the level is the index modulo the
// mip count. Volumes store all slices of a level together.
void LevelDimensions(int32_t AIndex, int32_t AWidth, int32_t AHeight, int32_t AMipCount, int32_t ADepth,
                     bool ACubeMap, bool AVolume, int32_t& ALevelWidth, int32_t& ALevelHeight) {
  ALevelWidth = AWidth;
  ALevelHeight = AHeight;
  if (AMipCount <= 1) return;
  if (!AVolume) {
    const int32_t LLevel = ACubeMap ? AIndex % AMipCount : AIndex;
    for (int32_t K = 0; K < LLevel; ++K) {
      ALevelWidth = std::max(1, ALevelWidth / 2);
      ALevelHeight = std::max(1, ALevelHeight / 2);
    }
    return;
  }
  int64_t LCounted = ADepth;
  int32_t LLevel = 0;
  // Walks cumulative slice counts until AIndex falls inside a level. For depth 4, 3 levels and
  // index 5: 5 >= 4 halves once and raises the count to 6, then the walk stops at level 1.
  while (AIndex >= LCounted && LLevel < AMipCount) {
    if (ALevelWidth > 1 || ALevelHeight > 1) {
      ALevelWidth = std::max(1, ALevelWidth / 2);
      ALevelHeight = std::max(1, ALevelHeight / 2);
    }
    ++LLevel;
    LCounted += std::max(1, std::min(ADepth, LLevel < 31 ? ADepth >> LLevel : 0));
  }
}

// Each bound option ties an option id to a member field: the Loaded fields report what the last
// read found, and the Save fields steer the next write.
TDDSFileFormat::TDDSFileFormat() {
  FName = "DirectDraw Surface";
  FCanLoad = true;
  FCanSave = true;
  FIsMultiImageFormat = true;
  using F = TImageFormat;
  FSupportedFormats = {F::Gray8,    F::A8Gray8,  F::Gray16,       F::R3G3B2,  F::R5G6B5,
                       F::A1R5G5B5, F::A4R4G4B4, F::X1R5G5B5,     F::X4R4G4B4, F::R8G8B8,
                       F::A8R8G8B8, F::X8R8G8B8, F::A16B16G16R16, F::R32F,    F::A32B32G32R32F,
                       F::R16F,     F::A16B16G16R16F, F::DXT1,    F::DXT3,    F::DXT5,
                       F::ATI1N,    F::ATI2N};
  SetMasks("*.dds");
  BindOwnOption(ImagingDDSLoadedCubeMap, &FLoadedCubeMap);
  BindOwnOption(ImagingDDSLoadedVolume, &FLoadedVolume);
  BindOwnOption(ImagingDDSLoadedMipMapCount, &FLoadedMipMapCount);
  BindOwnOption(ImagingDDSLoadedDepth, &FLoadedDepth);
  BindOwnOption(ImagingDDSSaveCubeMap, &FSaveCubeMap);
  BindOwnOption(ImagingDDSSaveVolume, &FSaveVolume);
  BindOwnOption(ImagingDDSSaveMipMapCount, &FSaveMipMapCount);
  BindOwnOption(ImagingDDSSaveDepth, &FSaveDepth);
}

void TDDSFileFormat::CheckOptionsValidity() {
  // A cube map and a volume are exclusive; the cube map wins.
  if (FSaveCubeMap) FSaveVolume = 0;
  // Depth and mip counts below 1 are raised to 1, so the write code can multiply and loop with
  // them directly.
  if (FSaveDepth < 1) FSaveDepth = 1;
  if (FSaveMipMapCount < 1) FSaveMipMapCount = 1;
  // A cube map has at most six faces.
  if (FSaveCubeMap && FSaveDepth > 6) FSaveDepth = 6;
}

// Reads a whole header, then seeks back by however many bytes were read, so the stream position is
// unchanged. A short read, wrong magic or missing texture cap rejects the file.
bool TDDSFileFormat::TestFormat(const TImageIO& AHandle) {
  if (!AHandle.Handle) return false;
  TDDSFileHeader LHeader{};
  const int64_t LRead = AHandle.Read(&LHeader, sizeof(LHeader));
  if (LRead > 0) AHandle.Seek(-LRead, ioSeekCurrent);
  return LRead == static_cast<int64_t>(sizeof(LHeader)) && LHeader.Magic == DDSMagic &&
         (LHeader.Caps & DDSCAPS_TEXTURE) != 0;
}

bool TDDSFileFormat::ReadImages(const TImageIO& AHandle, TDynImageDataArray& AImages, bool) {
  // The Loaded options are reset first, so a file without mips, depth or faces does not report the
  // previous file's values.
  FLoadedMipMapCount = 1;
  FLoadedDepth = 1;
  FLoadedVolume = 0;
  FLoadedCubeMap = 0;
  TDDSFileHeader H;
  AHandle.ReadExact(&H, sizeof(H));

  bool LSwap;
  const TImageFormat LFormat = ChooseFormat(H.PixelFormat, LSwap);
  // An unsupported pixel format makes the read fail by returning false instead of throwing.
  if (LFormat == TImageFormat::Unknown) return false;
  const TImageFormatDesc& D = *GetFormatDesc(LFormat);

  // Capping at 0x7FFFFFFF keeps the casts to int32_t positive.
  if (H.Width == 0 || H.Height == 0 || H.Width > 0x7FFFFFFF || H.Height > 0x7FFFFFFF)
    RaiseBadHeader("width or height out of range");
  const int32_t W = static_cast<int32_t>(H.Width);
  const int32_t Ht = static_cast<int32_t>(H.Height);

  // A mip chain never has more levels than halvings down to 1 x 1.
  int32_t LMips = 1;
  // A header value of 0 or 1 means one level; larger values are capped by the chain length, so a 4
  // x 4 image declaring 10 levels reads 3.
  if (H.MipMapCount > 1) LMips = static_cast<int32_t>(std::min<uint32_t>(H.MipMapCount, MipLevelCount(W, Ht)));
  FLoadedMipMapCount = LMips;
  const int64_t LRemaining = AHandle.Remaining();
  int64_t LCount = LMips;
  int32_t LDepth = 1;
  // A volume needs both the caps bit and the depth flag; without DDSD_DEPTH the file is read as a
  // plain or cube texture.
  const bool LVolume = (H.Caps2 & DDSCAPS2_VOLUME) && (H.Flags & DDSD_DEPTH);
  const bool LCube = (H.Caps2 & DDSCAPS2_CUBEMAP) != 0;
  if (LVolume) {
    // Every slice takes at least one byte of the file.
    if (H.Depth == 0 || H.Depth > static_cast<uint64_t>(std::max<int64_t>(LRemaining, 1)))
      RaiseBadHeader("volume depth out of range");
    LDepth = static_cast<int32_t>(H.Depth);
    FLoadedVolume = -1;
    FLoadedDepth = LDepth;
    // Slices per level shrink with the mips, so the image count comes from VolumeSliceCount rather
    // than depth times levels.
    LCount = VolumeSliceCount(LDepth, LMips);
  } else if (LCube) {
    FLoadedCubeMap = -1;
    // Only the faces present are counted; a cube with no face bits gives a count of 0, and the
    // read returns false below.
    FLoadedDepth = std::popcount(H.Caps2 & DDSCAPS2_ALLFACES);
    LCount *= FLoadedDepth;
  }
  if (LCount <= 0) return false;
  // Each image needs at least one byte, so a count above the remaining bytes is rejected before
  // anything is allocated.
  if (LCount > LRemaining) throw EImagingError(Format("Image data is truncated: %d images declared.", LCount));

  // Block-compressed data has no rows to pitch: it is always read as a whole.
  const bool LLinear = D.IsCompressed || (H.Flags & DDSD_LINEARSIZE) || !(H.Flags & (DDSD_PITCH | DDSD_LINEARSIZE));
  // One plan per image, filled by LPlanLevels and then used for the actual reads.
  std::vector<TLevelPlan> LPlan(static_cast<size_t>(LCount));
  // Pitched files pad the rows of later levels to 4 bytes, or (as most writers
  // do) store them tight; the layout that fits the data is taken.
  const auto LPlanLevels = [&](bool ATightRows) {
    int64_t LTotal = 0;
    for (int64_t N = 0; N < LCount; ++N) {
      TLevelPlan& P = LPlan[static_cast<size_t>(N)];
      LevelDimensions(static_cast<int32_t>(N), W, Ht, LMips, LDepth, LCube, LVolume, P.Width, P.Height);
      // In-memory size of the level; an oversized level throws before any read.
      const int64_t LSize = GetPixelsSize(LFormat, P.Width, P.Height);
      if (LSize > MaxImageDataSize) RaiseBadHeader("image too large");
      if (LLinear) {
        // A linear size that disagrees with the level is not trusted.
        P.Pitch = 0;
        P.ReadBytes = LSize;
      } else {
        // In the pitched case, only level 0 may take the header's pitch; later levels use tight or
        // 4-byte-aligned rows. A 3-pixel R8G8B8 row is 9 bytes, aligned to 12.
        const int64_t LRow = static_cast<int64_t>(P.Width) * D.BytesPerPixel;
        if (N == 0 && H.PitchOrLinearSize != 0)
          P.Pitch = H.PitchOrLinearSize;
        else
          P.Pitch = ATightRows ? LRow : (LRow + 3) & ~int64_t(3);
        if (P.Pitch < LRow) RaiseBadHeader("pitch shorter than a row");
        P.ReadBytes = P.Pitch * P.Height;
      }
      LTotal += P.ReadBytes;
      // Stops as soon as the total passes the data left, since the caller only compares the result
      // with LRemaining.
      if (LTotal > LRemaining) return LTotal;
    }
    return LTotal;
  };
  int64_t LTotal = LPlanLevels(false);
  // Aligned rows are tried first; tight rows are tried only for pitched data whose aligned layout
  // runs past the end.
  if (LTotal > LRemaining && !LLinear) LTotal = LPlanLevels(true);
  if (LTotal > LRemaining)
    throw EImagingError(Format("Image data is truncated: at least %d bytes needed, %d present.", LTotal, LRemaining));

  AImages.resize(static_cast<size_t>(LCount));
  std::vector<uint8_t> LTemp;
  for (int64_t N = 0; N < LCount; ++N) {
    const TLevelPlan& P = LPlan[static_cast<size_t>(N)];
    TImageData& LImage = AImages[static_cast<size_t>(N)];
    CreateImage(P.Width, P.Height, LFormat, LImage);
    // When the file's row stride equals the image's, the level is read straight into the image.
    // Otherwise it goes into LTemp and each row is copied without its padding.
    if (LLinear || P.ReadBytes == LImage.Size) {
      AHandle.ReadExact(LImage.Bits, LImage.Size);
    } else {
      LTemp.resize(static_cast<size_t>(P.ReadBytes));
      AHandle.ReadExact(LTemp.data(), P.ReadBytes);
      const size_t LRow = static_cast<size_t>(P.Width) * static_cast<size_t>(D.BytesPerPixel);
      for (int32_t Y = 0; Y < P.Height; ++Y)
        std::memcpy(LImage.Bits + static_cast<size_t>(Y) * LRow, LTemp.data() + static_cast<size_t>(Y * P.Pitch),
                    LRow);
    }
    // The exchange runs per image after reading, so every level, face and slice is corrected.
    if (LSwap) ExchangeChannels(LImage, ChannelRed, ChannelBlue);
  }
  return true;
}

// Picks the format the writer takes. Indexed and compressed sources go to A8R8G8B8, floats to a
// float RGBA format, and gray to Gray8, Gray16 or A8Gray8 by size and alpha. Integer formats wider
// than 4 bytes go to A16B16G16R16, and the rest to 32-bit RGB with or without alpha.
void TDDSFileFormat::ConvertToAccepted(TImageData& AImage, const TImageFormatDesc& ADesc) {
  using F = TImageFormat;
  F LTarget;
  if (ADesc.IsIndexed || ADesc.IsCompressed)
    LTarget = F::A8R8G8B8;
  else if (ADesc.IsFloat)
    LTarget = ADesc.Format == F::A16R16G16B16F ? F::A16B16G16R16F : F::A32B32G32R32F;
  else if (ADesc.HasGray)
    LTarget = ADesc.HasAlpha ? F::A8Gray8 : (ADesc.BytesPerPixel == 1 ? F::Gray8 : F::Gray16);
  else if (ADesc.BytesPerPixel > 4)
    LTarget = F::A16B16G16R16;
  else
    LTarget = ADesc.HasAlpha ? F::A8R8G8B8 : F::X8R8G8B8;
  ConvertImageFormat(AImage, LTarget);
}

bool TDDSFileFormat::WriteImages(const TImageIO& AHandle, const TDynImageDataArray& AImages, int32_t) {
  // Number of images in the selected range FFirstIdx..FLastIdx.
  const int32_t LSelected = FLastIdx - FFirstIdx + 1;
  bool LCube = FSaveCubeMap != 0;
  bool LVolume = FSaveVolume != 0;
  const int32_t LMipOption = FSaveMipMapCount;
  const int32_t LDepth = FSaveDepth;
  // A cube map or volume falls back to a plain mip chain when the selection holds fewer images
  // than it needs: faces times levels, or the volume slice count.
  if (LCube && LSelected < static_cast<int64_t>(LMipOption) * LDepth) LCube = false;
  if (LVolume && LSelected < VolumeSliceCount(LDepth, LMipOption)) LVolume = false;

  const TImageData& LFirst = AImages[static_cast<size_t>(FFirstIdx)];
  int32_t LMips;
  int64_t LCount;
  if (LCube) {
    LMips = LMipOption;
    LCount = static_cast<int64_t>(LDepth) * LMipOption;
  } else if (LVolume) {
    LMips = LMipOption;
    LCount = VolumeSliceCount(LDepth, LMipOption);
  } else {
    // A plain chain has as many levels as both the selection and the first image's halvings allow.
    LMips = std::min(LSelected, MipLevelCount(LFirst.Width, LFirst.Height));
    LCount = LMips;
  }

  TCompatibleImage LHolder;
  // The first image is converted to a format this writer takes; if that fails, the write fails.
  if (!MakeCompatible(LFirst, LHolder)) return false;
  const TImageData& LCompatible = LHolder.Image;
  const TImageFormatDesc& D = *GetFormatDesc(LCompatible.Format);

  TDDSFileHeader H{};
  H.Magic = DDSMagic;
  // Size excludes the 4 magic bytes; the linear size below is the byte size of the first image.
  H.Size = 124;
  H.Flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE;
  H.Caps = DDSCAPS_TEXTURE;
  H.PixelFormat.Size = 32;
  H.Width = static_cast<uint32_t>(LCompatible.Width);
  H.Height = static_cast<uint32_t>(LCompatible.Height);
  H.PitchOrLinearSize = static_cast<uint32_t>(LCompatible.Size);
  if (LMips > 1) {
    H.Flags |= DDSD_MIPMAPCOUNT;
    H.Caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    H.MipMapCount = static_cast<uint32_t>(LMips);
  }
  if (LCube) {
    H.Caps |= DDSCAPS_COMPLEX;
    H.Caps2 |= DDSCAPS2_CUBEMAP;
    // With six faces this sets 0x400 through 0x8000, which is DDSCAPS2_ALLFACES; fewer faces take
    // the lowest bits first.
    for (int32_t K = 0; K < LDepth; ++K) H.Caps2 |= DDSCAPS2_POSITIVEX << K;
  }
  if (LVolume) {
    H.Flags |= DDSD_DEPTH;
    H.Caps |= DDSCAPS_COMPLEX;
    H.Caps2 |= DDSCAPS2_VOLUME;
    H.Depth = static_cast<uint32_t>(LDepth);
  }

  TDDPixelFormat& P = H.PixelFormat;
  using F = TImageFormat;
  // Compressed, float and wider formats are identified by a FourCC code alone, with no masks.
  if (D.IsCompressed || D.IsFloat || D.BytesPerPixel > 4) {
    P.Flags = DDPF_FOURCC;
    switch (D.Format) {
      case F::A16B16G16R16: P.FourCC = D3DFMT_A16B16G16R16; break;
      case F::R32F: P.FourCC = D3DFMT_R32F; break;
      case F::A32B32G32R32F: P.FourCC = D3DFMT_A32B32G32R32F; break;
      case F::R16F: P.FourCC = D3DFMT_R16F; break;
      case F::A16B16G16R16F: P.FourCC = D3DFMT_A16B16G16R16F; break;
      case F::DXT1: P.FourCC = FOURCC_DXT1; break;
      case F::DXT3: P.FourCC = FOURCC_DXT3; break;
      case F::DXT5: P.FourCC = FOURCC_DXT5; break;
      case F::ATI1N: P.FourCC = FOURCC_ATI1; break;
      case F::ATI2N: P.FourCC = FOURCC_ATI2; break;
      default: break;
    }
  } else if (D.Format == F::Gray8) {
    P.Flags = DDPF_LUMINANCE;
    P.BitCount = 8;
    P.RedMask = 0xFF;
  } else if (D.Format == F::A8Gray8) {
    P.Flags = DDPF_LUMINANCE | DDPF_ALPHAPIXELS;
    P.BitCount = 16;
    P.RedMask = 0xFF;
    P.AlphaMask = 0xFF00;
  } else if (D.Format == F::Gray16) {
    P.Flags = DDPF_LUMINANCE;
    P.BitCount = 16;
    P.RedMask = 0xFFFF;
  } else {
    P.Flags = DDPF_RGB | (D.HasAlpha ? DDPF_ALPHAPIXELS : 0);
    P.BitCount = static_cast<uint32_t>(D.BytesPerPixel * 8);
    // 24- and 32-bit formats use byte masks with blue lowest, and a blue mask of 0xFF keeps
    // ChooseFormat from swapping them when read back. Packed 8- and 16-bit formats copy their
    // layout's masks.
    if (D.BytesPerPixel >= 3) {
      P.RedMask = 0xFF0000;
      P.GreenMask = 0xFF00;
      P.BlueMask = 0xFF;
      P.AlphaMask = D.HasAlpha ? 0xFF000000 : 0;
    } else {
      P.RedMask = D.PackedLayout->RMask;
      P.GreenMask = D.PackedLayout->GMask;
      P.BlueMask = D.PackedLayout->BMask;
      P.AlphaMask = D.PackedLayout->AMask;
    }
  }

  AHandle.WriteExact(&H, sizeof(H));
  // The first image goes out as converted; later ones follow in file order from FFirstIdx + 1.
  AHandle.WriteExact(LCompatible.Bits, LCompatible.Size);
  const int32_t W = static_cast<int32_t>(H.Width), Ht = static_cast<int32_t>(H.Height);
  for (int64_t N = 1; N < LCount; ++N) {
    const TImageData& LImage = AImages[static_cast<size_t>(FFirstIdx + N)];
    int32_t LW, LH;
    LevelDimensions(static_cast<int32_t>(N), W, Ht, LMips, LDepth, LCube, LVolume, LW, LH);
    // Compressed levels are stored at whole-block dimensions.
    D.AdjustDimensions(D.Format, LW, LH);
    // An image already at the expected size and format is written as it is. Others are duplicated,
    // converted, rescaled bilinearly and then written, so the caller's images stay unchanged.
    if (LImage.Width == LW && LImage.Height == LH && LImage.Format == LCompatible.Format) {
      AHandle.WriteExact(LImage.Bits, LImage.Size);
      continue;
    }
    TImageData LDup;
    try {
      DuplicateImage(LImage, LDup);
      ConvertImageFormat(LDup, LCompatible.Format);
      if (LDup.Width != LW || LDup.Height != LH) ScaleImage(LDup, LW, LH, TScaleFilter::Bilinear);
      AHandle.WriteExact(LDup.Bits, LDup.Size);
    } catch (...) {
      ReleaseImage(LDup);
      throw;
    }
    ReleaseImage(LDup);
  }
  return true;
}

// Adds this format to the file format registry; the finalizer removes it again.
void InitializeImagingDDS() { RegisterFileFormat<TDDSFileFormat>(); }
void FinalizeImagingDDS() { UnregisterFileFormats<TDDSFileFormat>(); }

}  // namespace vantrel
