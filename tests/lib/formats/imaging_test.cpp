// Image records, pixel conversion, half floats, palettes, colour reduction and
// resampling.
#include "lib/formats/imaging.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging_test_support.h"
#include "lib/formats/imaging_formats.h"

namespace vantrel {
namespace {

using testing::TTestImage;
using F = TImageFormat;

// ---------------------------------------------------------------------------
// Records.

TEST(ImageRecords, CreateImageRoundsBlockFormatsAndSizesTheData) {
  struct TCase {
    int32_t W, H;
    F Format;
    int32_t ExpW, ExpH, ExpSize;
    F ExpFormat;
  };
  const TCase LCases[] = {
      {3, 5, F::DXT1, 4, 8, 16, F::DXT1},       {2, 2, F::BTC, 4, 4, 4, F::BTC},
      {4, 4, F::ATI2N, 4, 4, 16, F::ATI2N},     {4, 4, F::ATI1N, 4, 4, 8, F::ATI1N},
      {5, 4, F::DXT3, 8, 4, 32, F::DXT3},       {8, 8, F::DXT5, 8, 8, 64, F::DXT5},
      {7, 3, F::Default, 7, 3, 84, F::A8R8G8B8}, {3, 2, F::R8G8B8, 3, 2, 18, F::R8G8B8},
      {2, 2, F::A32B32G32R32F, 2, 2, 64, F::A32B32G32R32F},
  };
  for (const TCase& C : LCases) {
    TTestImage I(C.W, C.H, C.Format);
    EXPECT_EQ(I.Image.Width, C.ExpW) << static_cast<int>(C.Format);
    EXPECT_EQ(I.Image.Height, C.ExpH) << static_cast<int>(C.Format);
    EXPECT_EQ(I.Image.Size, C.ExpSize) << static_cast<int>(C.Format);
    EXPECT_EQ(I.Image.Format, C.ExpFormat);
    EXPECT_TRUE(IsImageValid(I.Image));
  }
}

// A refused creation must leave the record without allocated pixels.
TEST(ImageRecords, SizesBeyondThirtyTwoBitsAreRefusedNotWrapped) {
  TImageData LImage;
  // 65535 x 65535 x 16 bytes wraps a 32-bit size to a small number.
  EXPECT_THROW(CreateImage(65535, 65535, F::A32R32G32B32F, LImage), EImagingError);
  EXPECT_EQ(LImage.Bits, nullptr);
  LImage.Width = 65535;
  LImage.Height = 65535;
  LImage.Format = F::A32R32G32B32F;
  // The stored size is the product cut to 32 bits, the value a wrapping multiplication would give.
  // IsImageValid must still reject the record, so a size that only matches the wrapped product is
  // not accepted.
  LImage.Size = static_cast<int32_t>(static_cast<uint32_t>(65535ull * 65535ull * 16ull));
  EXPECT_FALSE(IsImageValid(LImage));
  // The largest dimensions a header can declare: the size saturates, it does not
  // overflow (found by the DDS fuzz target), and it is refused.
  EXPECT_EQ(GetPixelsSize(F::A32B32G32R32F, 0x7FFFFFFF, 0x7FFFFFFF), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(GetPixelsSize(F::R8G8B8, 0x7FFFFFFF, 0x7FFFFFFF), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(GetPixelsSize(F::Gray8, 0x7FFFFFFF, 0x7FFFFFFF), int64_t(0x7FFFFFFF) * 0x7FFFFFFF);
  EXPECT_EQ(GetPixelsSize(F::DXT1, 0x7FFFFFFF, 0x7FFFFFFF), int64_t(0x80000000) * 0x80000000 / 2);
  // A saturated size cannot be allocated, so creation throws instead of proceeding.
  EXPECT_THROW(CreateImage(0x7FFFFFFF, 0x7FFFFFFF, F::A32B32G32R32F, LImage), EImagingError);
  // Negative sides multiply to a positive 4 that matches Size, so validation has to reject the
  // signs themselves, not only a size mismatch.
  LImage = TImageData{};
  LImage.Width = -2;
  LImage.Height = -2;
  LImage.Format = F::Gray8;
  LImage.Size = 4;
  EXPECT_FALSE(IsImageValid(LImage));
}

TEST(ImageRecords, InvalidRecordsAreOnlyZeroed) {
  TTestImage I(4, 4, F::Gray8);
  // LBad is a shallow copy that shares I's pixel memory. A size one byte short of 4x4x1 makes it
  // invalid.
  TImageData LBad = I.Image;
  LBad.Size = 15;
  EXPECT_FALSE(IsImageValid(LBad));
  ReleaseImage(LBad);  // must not free I's memory
  // Even an invalid record is cleared: its pointer and its sides come back zero.
  EXPECT_EQ(LBad.Bits, nullptr);
  EXPECT_EQ(LBad.Width, 0);
  EXPECT_TRUE(IsImageValid(I.Image));
  TImageData LClone;
  // The zeroed record is itself invalid, so duplicating it fails.
  EXPECT_FALSE(DuplicateImage(LBad, LClone));
}

TEST(ImageRecords, DuplicateCopiesPixelsAndPaletteSeparately) {
  TTestImage I(2, 2, F::Index8, {1, 2, 3, 4});
  // Distinct opaque entries make a palette copied from the wrong place, or left unset, compare
  // unequal below.
  for (int K = 0; K < 256; ++K) I.Image.Palette[K].Color = 0xFF000000u | static_cast<uint32_t>(K * 3);
  TTestImage C;
  ASSERT_TRUE(DuplicateImage(I.Image, C.Image));
  // Different pointers with equal contents show that both the palette and the pixels were copied
  // rather than shared.
  EXPECT_NE(C.Image.Palette, I.Image.Palette);
  EXPECT_NE(C.Image.Bits, I.Image.Bits);
  EXPECT_EQ(C.Bytes(), I.Bytes());
  for (int K = 0; K < 256; ++K) EXPECT_EQ(C.Image.Palette[K].Color, I.Image.Palette[K].Color);
}

TEST(ImageRecords, NamesAndDescriptions) {
  EXPECT_EQ(FormatDisplayName(F::Unknown), "Unknown and unsupported format");
  // 57 lies outside the known formats and gets the same text as Unknown.
  EXPECT_EQ(FormatDisplayName(static_cast<F>(57)), "Unknown and unsupported format");
  EXPECT_EQ(FormatDisplayName(F::A16B16G16R16F), "A16B16G16R16F");
  // Default is named after the format it resolves to.
  EXPECT_EQ(FormatDisplayName(F::Default), "A8R8G8B8");
  TImageFormatDesc LDesc;
  // A failed query still leaves the descriptor with zero bytes per pixel.
  EXPECT_FALSE(QueryFormatDesc(static_cast<F>(57), LDesc));
  EXPECT_EQ(LDesc.BytesPerPixel, 0);
  ASSERT_TRUE(QueryFormatDesc(F::R5G6B5, LDesc));
  // R5G6B5 keeps red in the top five bits of its 16-bit word, and green starts at bit 5.
  EXPECT_EQ(LDesc.PackedLayout->RMask, 0xF800u);
  EXPECT_EQ(LDesc.PackedLayout->GShift, 5);

  TTestImage LSmall(64, 32, F::A8R8G8B8);  // 8192 bytes
  // A size of 8192 bytes prints in bytes with a thousands separator, while 8193 bytes already
  // prints as 8 KiB.
  EXPECT_NE(DescribeImage(LSmall.Image).find("Format = A8R8G8B8, Size = 8,192 B, Bits @"), std::string::npos)
      << DescribeImage(LSmall.Image);
  TTestImage LLarge(8193, 1, F::Gray8);
  EXPECT_NE(DescribeImage(LLarge.Image).find("Size = 8 KiB,"), std::string::npos);
  EXPECT_NE(DescribeImage(LLarge.Image).find("Width = 8193px, Height = 1px"), std::string::npos);
  TImageData LBad;
  LBad.Format = static_cast<F>(57);
  // rfind with start 0 acts as a prefix test. A record with an unknown format yields this error
  // text instead of throwing.
  EXPECT_EQ(DescribeImage(LBad).rfind("Access violation encountered when getting info on image at address ", 0), 0u);
}

TEST(ImageRecords, ErrorsRaisedWhileHandlingAnotherCarryItsMessage) {
  try {
    try {
      throw Exception("inner failure");
    } catch (...) {
      // Raised while another exception is being handled, the formatted text gets that exception's
      // message appended after " Exception Message: ".
      RaiseImagingError("outer %d", 5);
    }
  } catch (const EImagingError& E) {
    EXPECT_EQ(E.Message(), "outer 5 Exception Message: inner failure");
  }
  // Outside any handler the message stands alone, but the call still throws.
  EXPECT_THROW(RaiseImagingError("plain"), EImagingError);
}

// ---------------------------------------------------------------------------
// Half floats.

float ReferenceHalf(uint16_t H) {
  // Splits the half into sign bit 15, five exponent bits and ten mantissa bits. Subnormals are
  // M*2^-24 and normals are (M+1024)*2^(E-25), so 0x3C00, with E = 15 and M = 0, gives 1024*2^-10
  // = 1. Doubles hold every half exactly before the narrowing.
  const int S = H >> 15, E = (H >> 10) & 31, M = H & 1023;
  double V;
  if (E == 0)
    V = std::ldexp(M, -24);
  else if (E == 31)
    V = M ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  else
    V = std::ldexp(M + 1024, E - 25);
  return static_cast<float>(S ? -V : V);
}

TEST(HalfFloats, EveryHalfConvertsExactlyAndBack) {
  // All 65536 bit patterns are checked. ASSERT stops at the first mismatch, so one fault does not
  // flood the output.
  for (uint32_t H = 0; H < 65536; ++H) {
    const uint16_t LHalf = static_cast<uint16_t>(H);
    const float LValue = HalfToSingle(LHalf);
    const float LRef = ReferenceHalf(LHalf);
    if (std::isnan(LRef)) {
      ASSERT_TRUE(std::isnan(LValue)) << H;
      // The ten mantissa bits of a half NaN must reappear as the top ten of the float's 23-bit
      // mantissa, bits 13 to 22.
      ASSERT_EQ((std::bit_cast<uint32_t>(LValue) >> 13) & 0x3FF, H & 0x3FF) << H;  // payload kept
      ASSERT_EQ(std::signbit(LValue), (H & 0x8000) != 0);
    } else {
      // Bits are compared rather than values, so both exactness and the sign of zero are checked.
      ASSERT_EQ(std::bit_cast<uint32_t>(LValue), std::bit_cast<uint32_t>(LRef)) << H;
    }
    // Negative zero is the one value that does not come back (its sign is dropped).
    ASSERT_EQ(SingleToHalf(LValue), H == 0x8000 ? 0 : LHalf) << H;
  }
}

TEST(HalfFloats, SingleToHalfRoundsAndSaturates) {
  const struct {
    float Value;
    uint16_t Half;
  } LCases[] = {
      {1.0f, 0x3C00},          {1.9999f, 0x4000},        {65504.0f, 0x7BFF},      {65519.0f, 0x7BFF},
      {65520.0f, 0x7C00},      {1e10f, 0x7C00},          {-65520.0f, 0xFC00},     {std::ldexp(1.0f, -30), 0},
      {-std::ldexp(1.0f, -30), 0}, {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0001},
      {std::ldexp(1.0f, -26), 0},  {-0.5f, 0xB800},            {std::numeric_limits<float>::infinity(), 0x7C00},
  };
  // 65504 is the largest finite half, 0x7BFF. 65519 still rounds down to it, and 65520 and above
  // saturate to infinity, 0x7C00. 2^-24 is the smallest subnormal, 0x0001. 2^-25, exactly half of
  // it, is expected to give 0x0001, while 2^-26 and 2^-30 give 0 for either sign.
  for (const auto& C : LCases) EXPECT_EQ(SingleToHalf(C.Value), C.Half) << C.Value;
  // A NaN stays a NaN even when its payload lies below the half's precision.
  const float LNaN = std::bit_cast<float>(0x7F800001u);
  const uint16_t LHalf = SingleToHalf(LNaN);
  EXPECT_EQ(LHalf & 0x7C00, 0x7C00);
  EXPECT_NE(LHalf & 0x3FF, 0);
}

// ---------------------------------------------------------------------------
// Conversion.

struct TConversionCase {
  // Holds one pixel's bytes in the source format and the bytes that pixel must have after
  // converting in place.
  F From;
  std::vector<uint8_t> Source;
  F To;
  std::vector<uint8_t> Expected;
};

TEST(PixelConversion, OnePixelPerFamilyPair) {
  // A8R8G8B8 lies in memory as blue, green, red, alpha, so the red field of R5G6B5 0xF800 lands in
  // byte 2. 16-bit channels scale by 255/65535 and truncate: 0x8000 gives 127, 0x1234 gives 18,
  // and Gray16 0x01FF gives 1. Gray8 51 is 0.2, stored as half 0x3266.
  const TConversionCase LCases[] = {
      // channel -> channel
      {F::R8G8B8, {10, 20, 30}, F::A8R8G8B8, {10, 20, 30, 255}},
      {F::R8G8B8, {10, 20, 30}, F::X8R8G8B8, {10, 20, 30, 0}},
      {F::A8R8G8B8, {10, 20, 30, 40}, F::R8G8B8, {10, 20, 30}},
      // 5- and 6-bit fields widen by bit replication: full scale is 255 both ways.
      {F::R5G6B5, {0x00, 0xF8}, F::A8R8G8B8, {0, 0, 255, 255}},
      {F::R5G6B5, {0xE0, 0x07}, F::A8R8G8B8, {0, 255, 0, 255}},
      {F::A8R8G8B8, {0, 0, 255, 255}, F::R5G6B5, {0x00, 0xF8}},
      {F::X1R5G5B5, {0x1F, 0x00}, F::A8R8G8B8, {255, 0, 0, 255}},
      {F::A1R5G5B5, {0x00, 0x80}, F::A8R8G8B8, {0, 0, 0, 255}},
      {F::A4R4G4B4, {0x00, 0x8F}, F::A8R8G8B8, {0, 0, 255, 0x88}},
      {F::R3G3B2, {0xE0}, F::A8R8G8B8, {0, 0, 255, 255}},
      {F::X5R1G1B1, {0x04}, F::A8R8G8B8, {0, 0, 255, 255}},
      {F::A16R16G16B16, {0x34, 0x12, 0, 0, 0xFF, 0xFF, 0x00, 0x80}, F::A8R8G8B8, {18, 0, 255, 127}},
      {F::A8R8G8B8, {1, 2, 3, 4}, F::A16B16G16R16, {3, 3, 2, 2, 1, 1, 4, 4}},
      {F::B16G16R16, {0xFF, 0xFF, 0, 0, 0, 0}, F::R8G8B8, {0, 0, 255}},
      // gray
      {F::Gray8, {1}, F::Gray16, {0x00, 0x01}},
      {F::Gray16, {0xFF, 0x01}, F::Gray8, {1}},
      {F::Gray16, {0x00, 0x80}, F::A16Gray16, {0x00, 0x80, 0xFF, 0xFF}},
      {F::Gray8, {100}, F::A8R8G8B8, {100, 100, 100, 255}},
      {F::Gray8, {100}, F::X8R8G8B8, {100, 100, 100, 0}},
      {F::A8Gray8, {200, 100}, F::A8R8G8B8, {200, 200, 200, 100}},
      {F::Gray32, {0xAA, 0xAA, 0x00, 0x80}, F::Gray16, {0x00, 0x80}},
      {F::Gray8, {51}, F::R16F, {0x66, 0x32}},
      {F::A8R8G8B8, {10, 20, 30, 40}, F::Gray8, {22}},
      {F::A8R8G8B8, {10, 20, 30, 40}, F::A8Gray8, {21, 40}},
      // floating point
      {F::R32F, {0x00, 0x00, 0x00, 0x3F}, F::Gray8, {38}},
      {F::A32R32G32B32F,
       {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80, 0x3F},
       F::A8R8G8B8,
       {63, 127, 255, 255}},
      {F::A16R16G16B16F, {0x00, 0x38, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x3C}, F::A8R8G8B8, {127, 0, 255, 255}},
      // red/blue twins only exchange red and blue
      {F::A32R32G32B32F, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}, F::A32B32G32R32F,
       {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 4, 4, 4, 4}},
      {F::A16B16G16R16F, {1, 1, 2, 2, 3, 3, 4, 4}, F::A16R16G16B16F, {3, 3, 2, 2, 1, 1, 4, 4}},
  };
  // Float sources scale by 255 and are cut to range, so 0.25, 0.5, 1.5 and 1.0 give 63, 127, 255
  // and 255. Each case converts a fresh 1x1 image in place and must report the new format.
  for (const TConversionCase& C : LCases) {
    TTestImage I(1, 1, C.From);
    std::memcpy(I.Image.Bits, C.Source.data(), C.Source.size());
    ASSERT_TRUE(ConvertImageFormat(I.Image, C.To));
    EXPECT_EQ(I.Image.Format, C.To);
    EXPECT_EQ(I.Bytes(), C.Expected) << FormatDisplayName(C.From) << " -> " << FormatDisplayName(C.To);
  }
}

// Floating-point pixels from outside files may hold NaN, infinities or values beyond
// the integer range; converting them is defined (found by the DDS fuzz target): NaN
// gives 0, the others saturate.
TEST(PixelConversion, NonFiniteAndHugeFloatsSaturate) {
  // R32F fills only red, in byte 2, and leaves blue and green 0 with alpha opaque. A16B16G16R16
  // stores red in its first two bytes: +infinity gives 0xFFFF there and -1e30 gives 0. In the last
  // case the floats lie as red NaN, green +infinity, blue -infinity and alpha 1e30, giving blue 0,
  // green 255, red 0 and alpha 255.
  const TConversionCase LCases[] = {
      {F::R32F, {0x00, 0x00, 0xC0, 0x7F}, F::A8R8G8B8, {0, 0, 0, 255}},    // NaN
      {F::R32F, {0x00, 0x00, 0x80, 0x7F}, F::A8R8G8B8, {0, 0, 255, 255}},  // +infinity
      {F::R32F, {0x00, 0x00, 0x80, 0xFF}, F::A8R8G8B8, {0, 0, 0, 255}},    // -infinity
      {F::R32F, {0xCA, 0xF2, 0x49, 0x71}, F::A8R8G8B8, {0, 0, 255, 255}},  // 1e30
      {F::R32F, {0xCA, 0xF2, 0x49, 0xF1}, F::A16B16G16R16, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},  // -1e30
      {F::R32F, {0x00, 0x00, 0x80, 0x7F}, F::A16B16G16R16, {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}},
      // To gray through the luminance of the red channel, cut to 1 first.
      {F::R32F, {0x00, 0x00, 0xC0, 0x7F}, F::Gray8, {0}},
      {F::R32F, {0x00, 0x00, 0x80, 0x7F}, F::Gray8, {76}},
      {F::A32B32G32R32F,
       {0x00, 0x00, 0xC0, 0x7F, 0x00, 0x00, 0x80, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xCA, 0xF2, 0x49, 0x71},
       F::A8R8G8B8,
       {0, 255, 0, 255}},
  };
  for (const TConversionCase& C : LCases) {
    TTestImage I(1, 1, C.From);
    std::memcpy(I.Image.Bits, C.Source.data(), C.Source.size());
    ASSERT_TRUE(ConvertImageFormat(I.Image, C.To));
    EXPECT_EQ(I.Bytes(), C.Expected) << FormatDisplayName(C.From) << " -> " << FormatDisplayName(C.To);
  }
}

TEST(PixelConversion, IndexedSourcesReadTheirPalette) {
  const struct {
    F To;
    std::vector<uint8_t> Expected;
  } LCases[] = {
      {F::A8R8G8B8, {1, 2, 3, 4}},
      {F::R8G8B8, {1, 2, 3}},
      {F::Gray8, {2}},
      {F::A8Gray8, {2, 4}},
      {F::A16R16G16B16, {1, 1, 2, 2, 3, 3, 4, 4}},
  };
  for (const auto& C : LCases) {
    TTestImage I(1, 1, F::Index8, {5});
    // Palette entries hold blue, green, red and alpha bytes, so entry 5 reads blue 1, green 2, red
    // 3 and alpha 4. 16-bit targets widen 1 to 0x0101.
    I.Image.Palette[5] = TColor32Rec{{{1, 2, 3, 4}}};
    ASSERT_TRUE(ConvertImageFormat(I.Image, C.To));
    EXPECT_EQ(I.Bytes(), C.Expected) << FormatDisplayName(C.To);
    // A non-indexed target drops the palette.
    EXPECT_EQ(I.Image.Palette, nullptr);
  }
}

TEST(PixelConversion, GrayToIndexedUsesAGrayPalette) {
  TTestImage I(2, 1, F::Gray8, {100, 7});
  // Each gray level becomes the index of the same value in a gray ramp.
  ASSERT_TRUE(ConvertImageFormat(I.Image, F::Index8));
  EXPECT_EQ(I.Bytes(), (std::vector<uint8_t>{100, 7}));
  // 0x64 is 100 in each colour channel, fully opaque.
  EXPECT_EQ(I.Image.Palette[100].Color, 0xFF646464u);
  TTestImage G(1, 1, F::Gray16, {0x00, 0xAB});
  ASSERT_TRUE(ConvertImageFormat(G.Image, F::Index8));
  // Gray16 0xAB00, stored little-endian, keeps its high byte as the index.
  EXPECT_EQ(G.Bytes(), (std::vector<uint8_t>{0xAB}));
}

TEST(PixelConversion, ColourImagesReduceToTheirOwnColours) {
  // Three distinct colours fit the palette: one appears twice and one is half transparent. Every
  // pixel's entry must therefore reproduce its original four bytes exactly.
  TTestImage I(4, 1, F::A8R8G8B8, {10, 20, 30, 255, 200, 100, 0, 255, 10, 20, 30, 255, 0, 0, 0, 128});
  const std::vector<uint8_t> LBefore = I.Bytes();
  ASSERT_TRUE(ConvertImageFormat(I.Image, F::Index8));
  for (int X = 0; X < 4; ++X) {
    const TColor32Rec E = I.Image.Palette[I.Image.Bits[X]];
    EXPECT_EQ(std::vector<uint8_t>(E.Channels, E.Channels + 4),
              std::vector<uint8_t>(LBefore.begin() + 4 * X, LBefore.begin() + 4 * X + 4));
  }
  EXPECT_EQ(I.Image.Bits[0], 0);  // the most frequent colour comes first
}

TEST(PixelConversion, ChannelExchange) {
  TTestImage I(1, 1, F::A8R8G8B8, {1, 2, 3, 4});
  // In this format red sits in byte 2 and blue in byte 0, so the first exchange swaps those bytes.
  // The next exchange, alpha with blue, swaps bytes 3 and 0.
  ASSERT_TRUE(ExchangeChannels(I.Image, ChannelRed, ChannelBlue));
  EXPECT_EQ(I.Bytes(), (std::vector<uint8_t>{3, 2, 1, 4}));
  ASSERT_TRUE(ExchangeChannels(I.Image, ChannelAlpha, ChannelBlue));
  EXPECT_EQ(I.Bytes(), (std::vector<uint8_t>{4, 2, 1, 3}));
  // Exchanging a channel with itself changes nothing and reports false.
  EXPECT_FALSE(ExchangeChannels(I.Image, 1, 1));
  TTestImage G(1, 1, F::A8Gray8, {10, 20});
  // In A8Gray8 the red channel addresses the gray byte.
  ASSERT_TRUE(ExchangeChannels(G.Image, ChannelAlpha, ChannelRed));
  EXPECT_EQ(G.Bytes(), (std::vector<uint8_t>{20, 10}));
  TTestImage P(1, 1, F::Index8, {0});
  P.Image.Palette[0] = TColor32Rec{{{1, 2, 3, 4}}};
  // An indexed image exchanges channels in its palette. Bytes 1, 2, 3, 4 become 3, 2, 1, 4, which
  // read little-endian as 0x04010203.
  ASSERT_TRUE(ExchangeChannels(P.Image, ChannelRed, ChannelBlue));
  EXPECT_EQ(P.Image.Palette[0].Color, 0x04010203u);
  // Channel 4 is out of range and trips an assertion.
  EXPECT_THROW(ExchangeChannels(I.Image, 4, 0), EAssertionFailed);
}

TEST(Palettes, NearestIndexPrefersExactThenFirstSmallestDistance) {
  std::vector<TColor32Rec> LPal(256);
  MakeGrayPalette(LPal.data(), 256);
  // The gray palette repeats each index in all three colour channels: 77 is 0x4D, opaque.
  EXPECT_EQ(LPal[77].Color, 0xFF4D4D4Du);
  // Entry 100 differs by one in a single channel and entry 101 by one in two, so 100 wins.
  EXPECT_EQ(NearestPaletteIndex(LPal.data(), 256, TColor32Rec{{{100, 100, 101, 255}}}), 100);
  EXPECT_EQ(NearestPaletteIndex(LPal.data(), 256, TColor32Rec{{{9, 9, 9, 255}}}), 9);
  std::vector<TColor32Rec> LFar(1);
  LFar[0].Color = 0xFFFFFFFF;
  // The only entry differs by 255 in every channel, and the result is -1 rather than 0, so a
  // colour far enough away gets no index.
  EXPECT_EQ(NearestPaletteIndex(LFar.data(), 1, TColor32Rec{{{0, 0, 0, 0}}}), -1);
}

// ---------------------------------------------------------------------------
// Colour reduction.

struct TReduction {
  // Holds the index of each pixel plus the 256-entry palette that ReduceColours fills.
  std::vector<uint8_t> Indices;
  std::vector<TColor32Rec> Palette;
};

// Passes the packed colours as A8R8G8B8 bytes. Little-endian, 0xFF123456 lies as 56 34 12 FF, blue
// first, so palette Color values read back as the same numbers. The default mask 255 keeps every
// channel bit.
TReduction Reduce(const std::vector<uint32_t>& AColors, int32_t AMaxColors, uint8_t AMask = 255) {
  TReduction R;
  R.Indices.resize(AColors.size());
  R.Palette.resize(256);
  ReduceColours(static_cast<int32_t>(AColors.size()), reinterpret_cast<const uint8_t*>(AColors.data()),
                R.Indices.data(), *GetFormatDesc(F::A8R8G8B8), *GetFormatDesc(F::Index8), AMaxColors, AMask,
                R.Palette.data());
  return R;
}

TEST(ColourReduction, MedianCutCases) {
  const TReduction LOne = Reduce(std::vector<uint32_t>(10, 0xFF123456u), 256);
  // Ten copies of one colour give a one-entry palette, and the remaining entries come back as
  // opaque black.
  EXPECT_EQ(LOne.Palette[0].Color, 0xFF123456u);
  for (int K = 1; K < 256; ++K) EXPECT_EQ(LOne.Palette[K].Color, 0xFF000000u);
  EXPECT_EQ(LOne.Indices, std::vector<uint8_t>(10, 0));

  // Two colours differing in green only: the more frequent one becomes index 0.
  const TReduction LTwo = Reduce({0xFF001000u, 0xFF00F000u, 0xFF00F000u}, 256);
  EXPECT_EQ(LTwo.Palette[0].Color, 0xFF00F000u);
  EXPECT_EQ(LTwo.Palette[1].Color, 0xFF001000u);
  // Pixel 0 holds the less frequent colour, hence index 1.
  EXPECT_EQ(LTwo.Indices, (std::vector<uint8_t>{1, 0, 0}));

  // With the mask 0xF0, 0x12 and 0x1F in every channel count as one colour.
  const TReduction LMasked = Reduce({0x12121212u, 0x1F1F1F1Fu}, 256, 0xF0);
  EXPECT_EQ(LMasked.Indices[0], LMasked.Indices[1]);
  // Entry 1 still being the filler shows that the masked colours produced a single entry.
  EXPECT_EQ(LMasked.Palette[1].Color, 0xFF000000u);

  // One colour asked for works as two; 10000 as 4096.
  const TReduction LFew = Reduce({0xFF000000u, 0xFFFFFFFFu, 0xFF808080u}, 1);
  // Asking for one colour still yields two distinct entries.
  EXPECT_NE(LFew.Palette[0].Color, LFew.Palette[1].Color);
  EXPECT_EQ(LFew.Palette[2].Color, 0u);  // only two entries were filled
}

// ---------------------------------------------------------------------------
// Resampling and rectangles.

TEST(Resampling, ScaleImageCases) {
  // Upsampling maps the destination centres to source positions -0.25, 0.25, 0.75 and 1.25. The
  // outer two clamp to the ends, and the inner two blend 0.25 and 0.75 of 255, truncating to 63
  // and 191.
  TTestImage LLine(2, 1, F::Gray8, {0, 255});
  ASSERT_TRUE(ScaleImage(LLine.Image, 4, 1, TScaleFilter::Bilinear));
  EXPECT_EQ(LLine.Bytes(), (std::vector<uint8_t>{0, 63, 191, 255}));

  TTestImage LGrid(4, 4, F::Gray8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  ASSERT_TRUE(ScaleImage(LGrid.Image, 2, 2, TScaleFilter::Nearest));
  // Nearest picks source columns 0 and 2 and rows 0 and 2 of the 4x4 grid.
  EXPECT_EQ(LGrid.Bytes(), (std::vector<uint8_t>{0, 2, 8, 10}));

  TTestImage LSame(3, 3, F::Gray8);
  uint8_t* LBits = LSame.Image.Bits;
  // Scaling to the same size reports false and leaves the pixel buffer where it was.
  EXPECT_FALSE(ScaleImage(LSame.Image, 3, 3, TScaleFilter::Bilinear));
  EXPECT_EQ(LSame.Image.Bits, LBits);

  TTestImage LIndexed(2, 1, F::Index8, {1, 2});
  LIndexed.Image.Palette[1].Color = 0xFF0000FFu;
  LIndexed.Image.Palette[2].Color = 0xFFFF0000u;
  // Even under the bicubic filter, an indexed image ends with only its original indices and an
  // unchanged palette.
  ASSERT_TRUE(ScaleImage(LIndexed.Image, 4, 1, TScaleFilter::Bicubic));
  EXPECT_EQ(LIndexed.Bytes(), (std::vector<uint8_t>{1, 1, 2, 2}));
  EXPECT_EQ(LIndexed.Image.Palette[2].Color, 0xFFFF0000u);

  // A shrink widens the linear kernel: weights 1/8, 3/8, 3/8, 1/8 (32, 96, 96, 32 of 256).
  TTestImage LShrink(4, 1, F::Gray8, {0, 0, 255, 255});
  // Destination pixel 0 centres on source 0.5 and reads sources -1 to 2, with the outside one
  // taken as the edge, so only source 2 adds 255 at weight 32. Pixel 1 centres on 2.5 and reads
  // sources 1 to 4, adding 96 + 96 + 32 = 224 parts of 255.
  ASSERT_TRUE(ScaleImage(LShrink.Image, 2, 1, TScaleFilter::Bilinear));
  EXPECT_EQ(LShrink.Bytes(), (std::vector<uint8_t>{255 * 32 / 256, 255 * 224 / 256}));
}

TEST(Resampling, CompressedImagesScaleThroughTheirDecodedFormat) {
  TTestImage LWhite(4, 4, F::A8R8G8B8);
  std::memset(LWhite.Image.Bits, 255, static_cast<size_t>(LWhite.Image.Size));
  ASSERT_TRUE(ConvertImageFormat(LWhite.Image, F::DXT1));
  // The scaled image must return to DXT1, with its width rounded up from 6 to the 8 of the block
  // grid.
  ASSERT_TRUE(ScaleImage(LWhite.Image, 6, 6, TScaleFilter::Bilinear));
  EXPECT_EQ(LWhite.Image.Format, F::DXT1);
  EXPECT_EQ(LWhite.Image.Width, 8);
  ASSERT_TRUE(ConvertImageFormat(LWhite.Image, F::A8R8G8B8));
  // Only the 6x6 scaled area is white; the padding columns and rows 6 and 7 decode as opaque
  // black.
  EXPECT_EQ(std::vector<uint8_t>(LWhite.Pixel(5, 5), LWhite.Pixel(5, 5) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(LWhite.Pixel(7, 0), LWhite.Pixel(7, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(LWhite.Pixel(0, 6), LWhite.Pixel(0, 6) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(Resampling, RectanglesAreClipped) {
  TTestImage LSrc(5, 1, F::Gray8, {10, 11, 12, 13, 14});
  TTestImage LDst(5, 1, F::Gray8);
  // A source rectangle starting at -2 is clipped to three pixels, and the destination start moves
  // right by the same two.
  ASSERT_TRUE(CopyImageRect(LSrc.Image, -2, 0, 5, 1, LDst.Image, 0, 0));
  EXPECT_EQ(LDst.Bytes(), (std::vector<uint8_t>{0, 0, 10, 11, 12}));
  // A destination start at the right edge leaves nothing to copy, and so does a rectangle wholly
  // left of it; both fail.
  EXPECT_FALSE(CopyImageRect(LSrc.Image, 0, 0, 5, 1, LDst.Image, 5, 0));
  EXPECT_FALSE(CopyImageRect(LSrc.Image, 0, 0, 5, 1, LDst.Image, -5, 0));

  // An unknown filter stretches nothing but still reports success.
  TTestImage LWide(10, 1, F::Gray8);
  EXPECT_TRUE(StretchImageRect(LSrc.Image, 0, 0, 5, 1, LWide.Image, 0, 0, 10, 1, static_cast<TScaleFilter>(3)));
  EXPECT_EQ(LWide.Bytes(), std::vector<uint8_t>(10, 0));
  // Converted on the way: gray into a colour destination.
  TTestImage LColour(2, 1, F::A8R8G8B8);
  // A 1x1 gray source stretched into two colour pixels is converted to the destination format,
  // opaque.
  ASSERT_TRUE(StretchImageRect(LSrc.Image, 0, 0, 1, 1, LColour.Image, 0, 0, 2, 1, TScaleFilter::Nearest));
  EXPECT_EQ(LColour.Bytes(), (std::vector<uint8_t>{10, 10, 10, 255, 10, 10, 10, 255}));
}

TEST(Resampling, MirrorsReverseRowsAndColumns) {
  TTestImage I(2, 3, F::Gray8, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(MirrorImageVertically(I.Image));
  EXPECT_EQ(I.Bytes(), (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
  // The vertical mirror reversed the order of the rows. Reversing each row as well reverses all
  // six bytes.
  ASSERT_TRUE(MirrorImageHorizontally(I.Image));
  EXPECT_EQ(I.Bytes(), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
}

// However strong the reduction, a flat picture stays flat: the fixed-point weights of
// the byte formats add up to one for every pixel, as the float weights do.
TEST(Resampling, FlatPicturesStayFlatAtAnyReduction) {
  // Each byte position repeats its own constant every BytesPerPixel bytes, so each channel of a
  // multi-channel format holds a different flat value.
  const uint8_t LFlat[] = {200, 13, 255, 128};
  struct TSizes {
    int32_t SrcWidth, SrcHeight, DstWidth, DstHeight;
  } const LCases[] = {{16, 8, 2, 1}, {128, 64, 2, 1}, {1024, 1024, 16, 16}, {400, 1, 1, 1},
                      {1024, 512, 2, 1}, {2048, 1024, 2, 1}, {1, 3000, 1, 3}};
  // Reductions reach 1024 times in one direction or both, for every filter. Afterwards every byte
  // must stay within 1 of its constant.
  for (F LFormat : {F::Gray8, F::A8Gray8, F::R8G8B8, F::A8R8G8B8, F::X8R8G8B8})
    for (const TSizes& S : LCases)
      for (TScaleFilter LFilter : {TScaleFilter::Nearest, TScaleFilter::Bilinear, TScaleFilter::Bicubic}) {
        TTestImage I(S.SrcWidth, S.SrcHeight, LFormat);
        const int32_t LBpp = GetFormatDesc(LFormat)->BytesPerPixel;
        for (int32_t K = 0; K < I.Image.Size; ++K) I.Image.Bits[K] = LFlat[K % LBpp];
        ASSERT_TRUE(ScaleImage(I.Image, S.DstWidth, S.DstHeight, LFilter));
        const std::vector<uint8_t> LBytes = I.Bytes();
        ASSERT_EQ(LBytes.size(), size_t(S.DstWidth * S.DstHeight * LBpp));
        for (size_t K = 0; K < LBytes.size(); ++K)
          ASSERT_NEAR(LBytes[K], LFlat[K % size_t(LBpp)], 1)
              << GetFormatDesc(LFormat)->Name << " " << S.SrcWidth << "x" << S.SrcHeight << " to " << S.DstWidth << "x"
              << S.DstHeight << " filter " << int(LFilter) << " byte " << K;
      }
}

// A strong reduction weighs the whole footprint of a destination pixel, as the float path
// does, not only the source pixels nearest its centre: pictures that are not flat come out
// as the float formats give them, within rounding.
TEST(Resampling, StrongReductionsWeighTheWholeFootprint) {
  struct TPicture {
    const char* Name;
    // Gives a pixel's byte from its index along the line and from the number of source pixels per
    // destination pixel.
    uint8_t (*Value)(int32_t AIndex, int32_t AFactor);
  } const LPictures[] = {
      {"white first 3/8 of each footprint",
       [](int32_t I, int32_t F) -> uint8_t { return (I % F) < F * 3 / 8 ? 255 : 0; }},
      {"ramp", [](int32_t I, int32_t F) { return static_cast<uint8_t>(255 * I / (2 * F - 1)); }},
  };
  for (int32_t LFactor : {256, 512, 1024})
    for (bool LAcross : {true, false})
      for (TScaleFilter LFilter : {TScaleFilter::Bilinear, TScaleFilter::Bicubic})
        for (const TPicture& P : LPictures)
          for (F LFormat : {F::Gray8, F::A8R8G8B8}) {
            // The line holds two footprints of LFactor source pixels each and is scaled down to
            // two pixels, either across a row or down a column.
            const int32_t LLength = 2 * LFactor, W = LAcross ? LLength : 1, H = LAcross ? 1 : LLength;
            // The A32R32G32B32F image holds the same picture as V/255 in every channel and
            // provides the reference result.
            TTestImage LBytes(W, H, LFormat), LFloats(W, H, F::A32R32G32B32F);
            const int32_t LBpp = GetFormatDesc(LFormat)->BytesPerPixel;
            for (int32_t I = 0; I < LLength; ++I) {
              const uint8_t V = P.Value(I, LFactor);
              // memset sets every byte of the pixel to V, alpha included.
              std::memset(LBytes.Image.Bits + I * LBpp, V, static_cast<size_t>(LBpp));
              float* LF = reinterpret_cast<float*>(LFloats.Image.Bits) + I * 4;
              LF[0] = LF[1] = LF[2] = LF[3] = V / 255.0f;
            }
            ASSERT_TRUE(ScaleImage(LBytes.Image, LAcross ? 2 : 1, LAcross ? 1 : 2, LFilter));
            ASSERT_TRUE(ScaleImage(LFloats.Image, LAcross ? 2 : 1, LAcross ? 1 : 2, LFilter));
            const float* LExpected = reinterpret_cast<const float*>(LFloats.Image.Bits);
            for (int32_t I = 0; I < 2; ++I)
              for (int32_t B = 0; B < LBpp; ++B)
                ASSERT_NEAR(LBytes.Image.Bits[I * LBpp + B], LExpected[I * 4] * 255.0f, 2)
                    << P.Name << ", " << GetFormatDesc(LFormat)->Name << " " << LFactor << "x "
                    << (LAcross ? "across" : "down") << " filter " << int(LFilter) << " pixel " << I << " byte " << B;
          }
}

TEST(Resampling, ContributionsSumToOne) {
  for (TResampleKernel K : {TResampleKernel::Linear, TResampleKernel::CatmullRom, TResampleKernel::Lanczos,
                            TResampleKernel::Mitchell, TResampleKernel::Gaussian}) {
    for (auto [LDst, LSrc] : {std::pair{3, 17}, std::pair{17, 3}, std::pair{8, 8}}) {
      // Builds one cluster per destination pixel, for reductions, enlargements and equal sizes.
      // Each cluster's weights must sum to 1, and its source positions must stay inside the
      // source.
      const TMappingTable LTable = BuildContributions(0, LDst, 0, LSrc, LSrc, K, KernelRadius(K), false);
      ASSERT_EQ(LTable.size(), static_cast<size_t>(LDst));
      for (const TCluster& C : LTable) {
        float LSum = 0;
        for (const TPointRec& P : C) {
          LSum += P.Weight;
          EXPECT_GE(P.Pos, 0);
          EXPECT_LT(P.Pos, LSrc);
        }
        EXPECT_NEAR(LSum, 1.0f, 1e-5f);
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
