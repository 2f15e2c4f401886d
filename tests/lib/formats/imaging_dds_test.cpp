// DDS files: hand-made headers, mip/cube/volume layouts, the writer, round
// trips of every stored pixel format, and malformed input.
#include "lib/formats/imaging_dds.h"

#include <gtest/gtest.h>

#include "imaging_test_support.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

using testing::TByteWriter;
using testing::TTestImage;
using testing::TTestImages;
using F = TImageFormat;

// Stored as the 32-bit values the header carries in its FourCC field.
constexpr uint32_t DXT1Code = 0x31545844, DXT5Code = 0x35545844;

// The defaults describe a 4 x 4 uncompressed 32-bit image with red, green and blue masks and no
// alpha mask. Each test overrides only the fields it probes.
struct THeader {
  uint32_t Flags = 0x1007, Height = 4, Width = 4, PitchOrLinearSize = 0, Depth = 0, MipMapCount = 0;
  uint32_t PfFlags = 0x40, FourCC = 0, BitCount = 32, RMask = 0xFF0000, GMask = 0xFF00, BMask = 0xFF,
           AMask = 0;
  uint32_t Caps = 0x1000, Caps2 = 0;
};

// Writes the header in file order: magic, header size 124, the main fields, 44 reserved bytes,
// pixel-format size 32 and its fields, the caps, then 12 trailing bytes, 128 bytes in all. This
// fixes the offsets read back in WriterHeaders: Flags at 8, PitchOrLinearSize 20, MipMapCount 28,
// PfFlags 80, BitCount 88, AMask 104, Caps 108.
TByteWriter Header(const THeader& H) {
  TByteWriter B;
  B.U32(0x20534444).U32(124).U32(H.Flags).U32(H.Height).U32(H.Width).U32(H.PitchOrLinearSize).U32(H.Depth);
  B.U32(H.MipMapCount).Fill(44).U32(32).U32(H.PfFlags).U32(H.FourCC).U32(H.BitCount);
  B.U32(H.RMask).U32(H.GMask).U32(H.BMask).U32(H.AMask).U32(H.Caps).U32(H.Caps2).Fill(12);
  return B;
}

// Turns the default header into a FourCC one: pixel-format flags 4, the code set, and the bit
// count and colour masks cleared. Flags keeps 0x1007 and no mip count is set.
THeader DXT(uint32_t ACode, uint32_t AWidth, uint32_t AHeight) {
  THeader H;
  H.PfFlags = 4;
  H.FourCC = ACode;
  H.BitCount = 0;
  H.RMask = H.GMask = H.BMask = 0;
  H.Width = AWidth;
  H.Height = AHeight;
  return H;
}

// Collects what one load produced: the return value, the images, and the layout the loader reports
// afterwards.
struct TLoad {
  bool Result = false;
  TTestImages Out;
  int32_t MipMapCount = 0, Depth = 0;
  bool Cube = false, Volume = false;
};

// LoadFromMemory can throw EImagingError, as MalformedInputIsBounded expects. A throw skips every
// assignment here, so ALoad keeps its defaults.
void Load(const std::vector<uint8_t>& AData, TLoad& ALoad) {
  TDDSFileFormat LDds;
  ALoad.Result = LDds.LoadFromMemory(AData.data(), static_cast<int64_t>(AData.size()), ALoad.Out.Images);
  ALoad.MipMapCount = LDds.LoadedMipMapCount();
  ALoad.Depth = LDds.LoadedDepth();
  ALoad.Cube = LDds.LoadedCubeMap();
  ALoad.Volume = LDds.LoadedVolume();
}

// EXPECT, not ASSERT, since gtest's ASSERT macros need a function that returns void.
std::vector<uint8_t> Save(TDDSFileFormat& ADds, const TDynImageDataArray& AImages) {
  TBytesStream LStream;
  EXPECT_TRUE(ADds.SaveToStream(LStream, AImages));
  return LStream.Bytes();
}

uint32_t U32At(const std::vector<uint8_t>& AData, size_t AOffset) {
  // Only the top byte is cast. The other bytes promote to int and fit, but a byte of 128 or more
  // shifted by 24 would exceed int's range.
  return AData[AOffset] | (AData[AOffset + 1] << 8) | (AData[AOffset + 2] << 16) |
         (static_cast<uint32_t>(AData[AOffset + 3]) << 24);
}

TEST(DDSFiles, LevelCounts) {
  // One level is counted for each halving of the larger side down to 1, so 256 gives 256, 128,
  // ..., 1 = 9 levels. 0x7FFFFFFF has 31 bits, giving 31 levels, and a zero side gives none.
  EXPECT_EQ(MipLevelCount(256, 256), 9);
  EXPECT_EQ(MipLevelCount(256, 1), 9);
  EXPECT_EQ(MipLevelCount(1, 1), 1);
  EXPECT_EQ(MipLevelCount(0, 5), 0);
  EXPECT_EQ(MipLevelCount(0x7FFFFFFF, 3), 31);
  // Counts slices over all levels, halving each level's depth but never below 1: 4 + 2 + 1 = 7. A
  // depth of 1 gives one slice per level.
  EXPECT_EQ(VolumeSliceCount(4, 3), 7);
  EXPECT_EQ(VolumeSliceCount(8, 5), 8 + 4 + 2 + 1 + 1);
  EXPECT_EQ(VolumeSliceCount(1, 4), 4);
  // Indices follow the storage order. A cube holds each face's whole chain in turn, so index 3 is
  // face 1 level 0 and index 17 is face 5 level 2. A volume holds every slice of a level before
  // the next level, so indices 0 to 3 are 8 x 8, 4 and 5 are 4 x 4, and 6 is 2 x 2.
  const struct {
    int32_t Index, Mips, Depth;
    bool Cube, Volume;
    int32_t W, H;
  } LCases[] = {
      {0, 3, 1, false, false, 8, 8},  {2, 3, 1, false, false, 2, 2}, {3, 3, 6, true, false, 8, 8},
      {4, 3, 6, true, false, 4, 4},   {17, 3, 6, true, false, 2, 2}, {3, 3, 4, false, true, 8, 8},
      {4, 3, 4, false, true, 4, 4},   {5, 3, 4, false, true, 4, 4},  {6, 3, 4, false, true, 2, 2},
      {5, 1, 6, true, false, 8, 8},
  };
  for (const auto& C : LCases) {
    int32_t W, H;
    LevelDimensions(C.Index, 8, 8, C.Mips, C.Depth, C.Cube, C.Volume, W, H);
    EXPECT_EQ(W, C.W) << C.Index;
    EXPECT_EQ(H, C.H) << C.Index;
  }
}

TEST(DDSFiles, DXT1MipChain) {
  THeader H = DXT(DXT1Code, 256, 256);
  H.MipMapCount = 9;
  H.Flags |= 0x80000;
  H.PitchOrLinearSize = 32768;
  TByteWriter B = Header(H);
  // Each DXT1 level takes 8 bytes per 4 x 4 block: 64 blocks a side, so 64 * 64 * 8 = 32768. The 2
  // x 2 and 1 x 1 levels still fill one block of 8.
  const int LSizes[] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
  // Each level is filled with its 1-based number, so the first and last bytes show whether the
  // level boundaries line up.
  for (int K = 0; K < 9; ++K) B.Fill(static_cast<size_t>(LSizes[K]), static_cast<uint8_t>(K + 1));
  TLoad L;
  Load(B.Data, L);
  ASSERT_TRUE(L.Result);
  ASSERT_EQ(L.Out.Images.size(), 9u);
  EXPECT_EQ(L.MipMapCount, 9);
  for (int K = 0; K < 9; ++K) {
    const TImageData& I = L.Out.Images[static_cast<size_t>(K)];
    EXPECT_EQ(I.Size, LSizes[K]);
    EXPECT_EQ(I.Bits[0], K + 1) << K;
    EXPECT_EQ(I.Bits[I.Size - 1], K + 1) << K;
  }
  // The 1 x 1 and 2 x 2 levels load with sides of 4, a whole block.
  EXPECT_EQ(L.Out.Images[8].Width, 4);
  EXPECT_EQ(L.Out.Images[7].Height, 4);
}

TEST(DDSFiles, PitchedRowsAndSwappedChannels) {
  THeader H;
  H.Width = 3;
  H.Height = 2;
  H.Flags |= 0x8;
  H.BitCount = 24;
  TByteWriter B = Header(H);
  for (int Y = 0; Y < 2; ++Y) {
    // Row Y holds the bytes Y * 10 + K: three pixels of 3 bytes each.
    for (int K = 0; K < 9; ++K) B.U8(static_cast<uint32_t>(Y * 10 + K));
    B.Fill(3, 0xEE);  // padding to a 12-byte pitch
  }
  TLoad L;
  Load(B.Data, L);
  ASSERT_TRUE(L.Result);
  const TImageData& I = L.Out.Images[0];
  // 24 bits with the default masks loads as R8G8B8.
  EXPECT_EQ(I.Format, F::R8G8B8);
  const std::vector<uint8_t> LExpected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // The padding bytes are dropped, so the image holds only the 9 data bytes of each row.
  EXPECT_EQ(std::vector<uint8_t>(I.Bits, I.Bits + I.Size), LExpected);

  // A 1 x 1 image with red in the low byte, blue in byte 2 and an alpha mask, the reverse of the
  // default red and blue placement.
  THeader H2;
  H2.Width = H2.Height = 1;
  H2.PfFlags = 0x41;
  H2.RMask = 0xFF;
  H2.BMask = 0xFF0000;
  H2.AMask = 0xFF000000;
  TByteWriter B2 = Header(H2);
  B2.U8(1).U8(2).U8(3).U8(4);
  TLoad L2;
  Load(B2.Data, L2);
  ASSERT_TRUE(L2.Result);
  EXPECT_EQ(L2.Out.Images[0].Format, F::A8R8G8B8);
  // The source bytes are R = 1, G = 2, B = 3, A = 4. A8R8G8B8 stores B, G, R, A, which gives 3, 2,
  // 1, 4.
  EXPECT_EQ(std::vector<uint8_t>(L2.Out.Images[0].Bits, L2.Out.Images[0].Bits + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
}

TEST(DDSFiles, CubeMapsAndVolumes) {
  THeader H;
  H.Width = H.Height = 8;
  H.MipMapCount = 3;
  H.Caps2 = 0x200 | 0xFC00;
  TByteWriter B = Header(H);
  // Six faces of three levels each, of 8 x 8 x 4 = 256, then 64 and 16 bytes. Each level is filled
  // with face * 16 + level so its position can be checked.
  for (int LFace = 0; LFace < 6; ++LFace)
    for (int LLevel = 0; LLevel < 3; ++LLevel)
      B.Fill(static_cast<size_t>((8 >> LLevel) * (8 >> LLevel) * 4), static_cast<uint8_t>(LFace * 16 + LLevel));
  TLoad L;
  Load(B.Data, L);
  ASSERT_TRUE(L.Result);
  ASSERT_EQ(L.Out.Images.size(), 18u);
  EXPECT_TRUE(L.Cube);
  EXPECT_EQ(L.Depth, 6);
  EXPECT_EQ(L.MipMapCount, 3);
  EXPECT_EQ(L.Out.Images[3].Width, 8);
  // Image 3 is face 1 level 0, filled with 16; image 4 is that face's next level, filled with 17.
  EXPECT_EQ(L.Out.Images[3].Bits[0], 16);
  EXPECT_EQ(L.Out.Images[4].Width, 4);
  EXPECT_EQ(L.Out.Images[4].Bits[0], 17);
  EXPECT_EQ(L.Out.Images[17].Bits[0], 5 * 16 + 2);

  THeader V;
  V.Width = V.Height = 8;
  V.Depth = 4;
  V.MipMapCount = 3;
  V.Flags |= 0x800000;
  V.Caps2 = 0x200000;
  TByteWriter BV = Header(V);
  // Four 8 x 8 slices of 256 bytes, two 4 x 4 slices of 64 and one 2 x 2 slice of 16, matching
  // VolumeSliceCount(4, 3) = 7.
  BV.Fill(4 * 256 + 2 * 64 + 16, 1);
  TLoad LV;
  Load(BV.Data, LV);
  ASSERT_TRUE(LV.Result);
  ASSERT_EQ(LV.Out.Images.size(), 7u);
  EXPECT_TRUE(LV.Volume);
  EXPECT_EQ(LV.Depth, 4);
  const int LWidths[] = {8, 8, 8, 8, 4, 4, 2};
  for (int K = 0; K < 7; ++K) EXPECT_EQ(LV.Out.Images[static_cast<size_t>(K)].Width, LWidths[K]) << K;
}

TEST(DDSFiles, WriterHeaders) {
  TDDSFileFormat LDds;
  TDynImageDataArray LImages(3);
  // A three-level chain of 64, 32 and 16 pixels a side, at 4 bytes per pixel.
  for (int K = 0; K < 3; ++K) CreateImage(64 >> K, 64 >> K, F::A8R8G8B8, LImages[static_cast<size_t>(K)]);
  std::vector<uint8_t> LFile = Save(LDds, LImages);
  EXPECT_EQ(U32At(LFile, 8), 0xA1007u);
  EXPECT_EQ(U32At(LFile, 28), 3u);
  EXPECT_EQ(U32At(LFile, 108), 0x401008u);
  // The pitch field holds the top level's size: 64 * 64 * 4 = 16384.
  EXPECT_EQ(U32At(LFile, 20), 64u * 64u * 4u);
  EXPECT_EQ(U32At(LFile, 80), 0x41u);
  // A 128-byte header plus the three levels at 4 bytes per pixel.
  EXPECT_EQ(LFile.size(), 128u + 4 * (64 * 64 + 32 * 32 + 16 * 16));

  // A level of the wrong size is scaled into place (30 x 30 -> 32 x 32).
  ReleaseImage(LImages[1]);
  CreateImage(30, 30, F::A8R8G8B8, LImages[1]);
  LFile = Save(LDds, LImages);
  EXPECT_EQ(LFile.size(), 128u + 4 * (64 * 64 + 32 * 32 + 16 * 16));
  ReleaseImages(LImages);

  // Formats the file cannot hold are converted.
  TTestImage LIndexed(2, 2, F::Index8);
  LFile = Save(LDds, TDynImageDataArray{LIndexed.Image});
  // The indexed image is written with the same 32-bit layout and alpha mask 0xFF000000 that
  // A8R8G8B8 got above.
  EXPECT_EQ(U32At(LFile, 80), 0x41u);
  EXPECT_EQ(U32At(LFile, 88), 32u);
  EXPECT_EQ(U32At(LFile, 104), 0xFF000000u);

  // Asks for a cube map and a volume at once, with depth 0, a combination that
  // CheckOptionsValidity then has to settle.
  LDds.SetSaveCubeMap(true);
  LDds.SetSaveVolume(true);
  LDds.SetSaveDepth(0);
  LDds.CheckOptionsValidity();
  EXPECT_FALSE(LDds.SaveVolume());
  EXPECT_EQ(LDds.SaveDepth(), 1);
}

TEST(DDSFiles, EveryStoredFormatRoundTrips) {
  const F LFormats[] = {F::Gray8,    F::A8Gray8,      F::Gray16,        F::R3G3B2,  F::R5G6B5,
                        F::A1R5G5B5, F::A4R4G4B4,     F::X1R5G5B5,      F::X4R4G4B4, F::R8G8B8,
                        F::A8R8G8B8, F::X8R8G8B8,     F::A16B16G16R16,  F::R32F,    F::A32B32G32R32F,
                        F::R16F,     F::A16B16G16R16F, F::DXT1,         F::DXT3,    F::DXT5,
                        F::ATI1N,    F::ATI2N};
  for (F LFormat : LFormats) {
    TTestImage I(8, 4, LFormat);
    // 8 x 4 is two blocks across for the block formats. An arbitrary byte pattern fills every
    // format, so the check is that the bytes and the format survive saving and loading unchanged,
    // not that the image looks right.
    for (int32_t K = 0; K < I.Image.Size; ++K) I.Image.Bits[K] = static_cast<uint8_t>(K * 37 + 11);
    TDDSFileFormat LDds;
    const std::vector<uint8_t> LFile = Save(LDds, TDynImageDataArray{I.Image});
    TLoad L;
    Load(LFile, L);
    ASSERT_TRUE(L.Result) << FormatDisplayName(LFormat);
    ASSERT_EQ(L.Out.Images.size(), 1u);
    EXPECT_EQ(L.Out.Images[0].Format, LFormat) << FormatDisplayName(LFormat);
    EXPECT_EQ(std::vector<uint8_t>(L.Out.Images[0].Bits, L.Out.Images[0].Bits + L.Out.Images[0].Size), I.Bytes())
        << FormatDisplayName(LFormat);
  }
}

TEST(DDSFiles, CubeMapAndVolumeRoundTrip) {
  for (bool LCube : {true, false}) {
    TDDSFileFormat LDds;
    LDds.SetSaveCubeMap(LCube);
    LDds.SetSaveVolume(!LCube);
    LDds.SetSaveMipMapCount(2);
    LDds.SetSaveDepth(LCube ? 6 : 4);
    // A cube has 6 faces of 2 levels, 12 images. A volume of depth 4 has 4 + 2 = 6 slices over 2
    // levels.
    const int32_t LCount = LCube ? 12 : 6;
    TDynImageDataArray LImages(static_cast<size_t>(LCount));
    for (int32_t K = 0; K < LCount; ++K) {
      int32_t W, H;
      // Sizes come from LevelDimensions in the order the file stores them, so each image's size
      // matches its position.
      LevelDimensions(K, 8, 8, 2, LCube ? 6 : 4, LCube, !LCube, W, H);
      CreateImage(W, H, F::Gray8, LImages[static_cast<size_t>(K)]);
      // The first byte records the image's index, checked after loading to confirm the order is
      // kept.
      LImages[static_cast<size_t>(K)].Bits[0] = static_cast<uint8_t>(K);
    }
    const std::vector<uint8_t> LFile = Save(LDds, LImages);
    ReleaseImages(LImages);
    TLoad L;
    Load(LFile, L);
    ASSERT_TRUE(L.Result);
    ASSERT_EQ(L.Out.Images.size(), static_cast<size_t>(LCount));
    EXPECT_EQ(L.Cube, LCube);
    EXPECT_EQ(L.Volume, !LCube);
    for (int32_t K = 0; K < LCount; ++K) EXPECT_EQ(L.Out.Images[static_cast<size_t>(K)].Bits[0], K);
  }
}

// What a malformed file must come to: an error, "not loaded", or a bounded load.
enum class TOutcome { Raises, NotLoaded, Loads };

TEST(DDSFiles, MalformedInputIsBounded) {
  const auto LWithData = [](const THeader& H, size_t ABytes) {
    TByteWriter B = Header(H);
    B.Fill(ABytes, 0x5A);
    return B.Data;
  };
  THeader LDxt5 = DXT(DXT5Code, 8, 8);
  THeader LHugeMips = DXT(DXT1Code, 4, 4);
  LHugeMips.MipMapCount = 0xFFFFFFFF;
  THeader LTall;
  LTall.Width = 1;
  // 16777217 rows of 3 bytes need far more than the 3 data bytes supplied.
  LTall.Height = 16777217;
  LTall.BitCount = 24;
  THeader LWide = LTall;
  // 0x80000000 does not fit a signed 32-bit width.
  LWide.Width = 0x80000000u;
  LWide.Height = 1;
  THeader LZero;
  LZero.Width = 0;
  THeader LOverflow = DXT(116, 65535, 65535);
  THeader LShortPitch;
  LShortPitch.Width = 3;
  LShortPitch.BitCount = 24;
  LShortPitch.Flags |= 0x8;
  // A pitch of 4 is shorter than the 9-byte row of three 24-bit pixels.
  LShortPitch.PitchOrLinearSize = 4;
  THeader LHugePitch = LShortPitch;
  LHugePitch.PitchOrLinearSize = 0x7FFFFFFF;
  THeader LLyingLinear;
  LLyingLinear.Flags |= 0x80000;
  LLyingLinear.PitchOrLinearSize = 0xFFFFFFF0;
  THeader LDeepVolume;
  LDeepVolume.Flags |= 0x800000;
  LDeepVolume.Caps2 = 0x200000;
  LDeepVolume.Depth = 0xFFFFFFFF;
  THeader LFacelessCube;
  LFacelessCube.Caps2 = 0x200;
  THeader LDX10 = DXT(0x30315844, 4, 4);
  THeader LLum24;
  LLum24.PfFlags = 0x20000;
  LLum24.BitCount = 24;
  THeader LNoTexture;
  LNoTexture.Caps = 0;
  TByteWriter LShortHeader;
  LShortHeader.U32(0x20534444).U32(0);

  // The Images column is read only for Loads. An 8 x 8 DXT5 image needs 4 blocks of 16 = 64 bytes,
  // so 40 is short. A 4 x 4 DXT1 chain has 3 levels of 8 bytes, so an oversized mip count still
  // loads 3 from 24 bytes but fails on 16. 65535 * 65535 * 16 is about 6.9e10 bytes, past 32 bits.
  // A 4 x 4 32-bit image needs 64 bytes, which are present whatever linear size is claimed.
  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    TOutcome Outcome;
    size_t Images;
  } LCases[] = {
      {"truncated DXT5 data", LWithData(LDxt5, 40), TOutcome::Raises, 0},
      {"complete DXT5", LWithData(LDxt5, 64), TOutcome::Loads, 1},
      {"mip count beyond the chain", LWithData(LHugeMips, 24), TOutcome::Loads, 3},
      {"mip count beyond the data", LWithData(LHugeMips, 16), TOutcome::Raises, 0},
      {"1 x 16777217 with 131 bytes", LWithData(LTall, 3), TOutcome::Raises, 0},
      {"width beyond 31 bits", LWithData(LWide, 12), TOutcome::Raises, 0},
      {"width 0", LWithData(LZero, 64), TOutcome::Raises, 0},
      {"65535 x 65535 x 16 bytes", LWithData(LOverflow, 1000), TOutcome::Raises, 0},
      {"pitch shorter than a row", LWithData(LShortPitch, 64), TOutcome::Raises, 0},
      {"pitch far beyond the data", LWithData(LHugePitch, 64), TOutcome::Raises, 0},
      {"linear size beyond the data", LWithData(LLyingLinear, 64), TOutcome::Loads, 1},
      {"volume depth 2^32 - 1", LWithData(LDeepVolume, 64), TOutcome::Raises, 0},
      {"cube map without faces", LWithData(LFacelessCube, 64), TOutcome::NotLoaded, 0},
      {"extended header", LWithData(LDX10, 64), TOutcome::NotLoaded, 0},
      {"24-bit luminance", LWithData(LLum24, 64), TOutcome::NotLoaded, 0},
      {"no texture capability", LWithData(LNoTexture, 64), TOutcome::Raises, 0},
      {"header cut short", LShortHeader.Data, TOutcome::Raises, 0},
      {"empty", {}, TOutcome::Raises, 0},
  };
  // Raises expects EImagingError. NotLoaded needs a false return with no images and no exception.
  // Loads needs success and exactly the listed image count.
  for (const auto& C : LCases) {
    TLoad L;
    switch (C.Outcome) {
      // After a throw, L is not checked, since Load never reached its layout reads.
      case TOutcome::Raises: EXPECT_THROW(Load(C.Data, L), EImagingError) << C.Name; break;
      case TOutcome::NotLoaded:
        EXPECT_NO_THROW(Load(C.Data, L)) << C.Name;
        EXPECT_FALSE(L.Result) << C.Name;
        EXPECT_TRUE(L.Out.Images.empty()) << C.Name;
        break;
      case TOutcome::Loads:
        EXPECT_NO_THROW(Load(C.Data, L)) << C.Name;
        EXPECT_TRUE(L.Result) << C.Name;
        EXPECT_EQ(L.Out.Images.size(), C.Images) << C.Name;
        break;
    }
  }
}

}  // namespace
}  // namespace vantrel
