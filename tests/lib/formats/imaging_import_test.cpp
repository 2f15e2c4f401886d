// Decoded DDS and TGA images become 32-bit BGRA platform bitmaps.
#include "lib/formats/imaging_import.h"

#include <gtest/gtest.h>

#include "imaging_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/context3d.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

using testing::TByteWriter;
using testing::TTestImage;
using testing::TTestImages;
using F = TImageFormat;
using TPixel = std::vector<uint8_t>;

// Maps the bitmap for reading, copies the four bytes at X * 4 in row Y in memory order, and unmaps
// before returning, so each call sees the bitmap's current contents.
TPixel BitmapPixel(TBitmap& ABitmap, int X, int Y) {
  TBitmapData LData;
  EXPECT_TRUE(ABitmap.Map(TMapAccess::Read, LData));
  const uint8_t* P = LData.GetScanline(Y) + X * 4;
  TPixel LPixel(P, P + 4);
  ABitmap.Unmap(LData);
  return LPixel;
}

// The first image of a file, as a bitmap.
TObjectPtr<TBitmap> FileToBitmap(TImageFileFormat& AFormat, const std::vector<uint8_t>& AFile) {
  // The 1 by 1 bitmap is returned unchanged when loading yields no image.
  TTestImages L;
  EXPECT_TRUE(AFormat.LoadFromMemory(AFile.data(), static_cast<int64_t>(AFile.size()), L.Images));
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(1, 1));
  if (!L.Images.empty()) ImageToBitmap(L.Images[0], LBitmap.get());
  return LBitmap;
}

// Builds the 18-byte Targa header: no ID, a colour map of 24-bit entries only when AMapLength is
// non-zero, height 1, and descriptor 0x20, which stores rows top first. Types 1, 2 and 3 below are
// colour-mapped, true-colour and grayscale.
TByteWriter TargaHeader(uint32_t AType, uint32_t AMapLength, uint32_t AWidth, uint32_t APixelSize) {
  TByteWriter B;
  B.U8(0).U8(AMapLength ? 1 : 0).U8(AType).U16(0).U16(AMapLength).U8(AMapLength ? 24 : 0);
  B.U16(0).U16(0).U16(AWidth).U16(1).U8(APixelSize).U8(0x20);
  return B;
}

TEST(ImageToBitmap, TargaFilesBecomeBGRA) {
  TTargaFileFormat LTga;
  TByteWriter LRgb = TargaHeader(2, 0, 3, 24);
  // Targa stores true colour as blue, green, red, which is also the bitmap's byte order, so the
  // bytes pass through unchanged and gain alpha 255.
  LRgb.U8(10).U8(20).U8(30).U8(40).U8(50).U8(60).U8(70).U8(80).U8(90);
  auto LBitmap = FileToBitmap(LTga, LRgb.Data);
  ASSERT_EQ(LBitmap->Width(), 3);
  ASSERT_EQ(LBitmap->Height(), 1);
  EXPECT_EQ(BitmapPixel(*LBitmap, 0, 0), (TPixel{10, 20, 30, 255}));
  EXPECT_EQ(BitmapPixel(*LBitmap, 2, 0), (TPixel{70, 80, 90, 255}));

  TByteWriter LIndexed = TargaHeader(1, 2, 3, 8);
  // Index 1 picks the second entry, 200, 100, 0; index 0 picks the first.
  LIndexed.U8(1).U8(2).U8(3).U8(200).U8(100).U8(0);  // two 24-bit entries
  LIndexed.U8(1).U8(0).U8(1);
  LBitmap = FileToBitmap(LTga, LIndexed.Data);
  EXPECT_EQ(BitmapPixel(*LBitmap, 0, 0), (TPixel{200, 100, 0, 255}));
  EXPECT_EQ(BitmapPixel(*LBitmap, 1, 0), (TPixel{1, 2, 3, 255}));
  EXPECT_EQ(BitmapPixel(*LBitmap, 2, 0), (TPixel{200, 100, 0, 255}));

  TByteWriter LGray = TargaHeader(3, 0, 2, 8);
  // The gray value 250 of the second pixel is repeated into all three colour bytes.
  LGray.U8(7).U8(250);
  LBitmap = FileToBitmap(LTga, LGray.Data);
  EXPECT_EQ(BitmapPixel(*LBitmap, 1, 0), (TPixel{250, 250, 250, 255}));
}

TEST(ImageToBitmap, DDSFilesBecomeBGRA) {
  testing::EnsureImaging();
  TDDSFileFormat LDds;
  // The two little-endian words are 0xF800, full red, and 0x001F, full blue. In BGRA, red lands in
  // byte 2 and blue in byte 0.
  TTestImage L565(2, 1, F::R5G6B5, {0x00, 0xF8, 0x1F, 0x00});
  TBytesStream LStream;
  ASSERT_TRUE(LDds.SaveToStream(LStream, TDynImageDataArray{L565.Image}));
  auto LBitmap = FileToBitmap(LDds, LStream.Bytes());
  EXPECT_EQ(BitmapPixel(*LBitmap, 0, 0), (TPixel{0, 0, 255, 255}));
  EXPECT_EQ(BitmapPixel(*LBitmap, 1, 0), (TPixel{255, 0, 0, 255}));

  TTestImage LAlpha(4, 4, F::A8R8G8B8);
  // Alpha rises by 17 per pixel, from 0 at pixel 0 to 255 at pixel 15, the corner (3, 3). DXT5 may
  // move each value by 1.
  for (int P = 0; P < 16; ++P) LAlpha.Image.Bits[4 * P + 3] = static_cast<uint8_t>(P * 17);
  ASSERT_TRUE(ConvertImageFormat(LAlpha.Image, F::DXT5));
  TBytesStream LDxt5;
  ASSERT_TRUE(LDds.SaveToStream(LDxt5, TDynImageDataArray{LAlpha.Image}));
  LBitmap = FileToBitmap(LDds, LDxt5.Bytes());
  EXPECT_NEAR(BitmapPixel(*LBitmap, 0, 0)[3], 0, 1);
  EXPECT_NEAR(BitmapPixel(*LBitmap, 3, 3)[3], 255, 1);
}

TEST(ImageToBitmap, RowsAreCopiedWholeAndErrorsLeaveTheBitmap) {
  TTestImage I(3, 2, F::A8R8G8B8);
  // Each byte holds its own offset, so a row copied from the wrong place shows up. A row is 3 * 4
  // = 12 bytes.
  for (int32_t K = 0; K < I.Image.Size; ++K) I.Image.Bits[K] = static_cast<uint8_t>(K);
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>(1, 1));
  ImageToBitmap(I.Image, LBitmap.get());
  TBitmapData LData;
  ASSERT_TRUE(LBitmap->Map(TMapAccess::Read, LData));
  EXPECT_EQ(TPixel(LData.GetScanline(0), LData.GetScanline(0) + 12), TPixel(I.Image.Bits, I.Image.Bits + 12));
  EXPECT_EQ(TPixel(LData.GetScanline(1), LData.GetScanline(1) + 12), TPixel(I.Image.Bits + 12, I.Image.Bits + 24));
  LBitmap->Unmap(LData);

  // A 5-wide image with only 3 bytes of data is inconsistent and must raise, leaving the bitmap at
  // its earlier width of 3.
  TImageData LInvalid;
  LInvalid.Format = F::A8R8G8B8;
  LInvalid.Width = 5;
  LInvalid.Size = 3;
  EXPECT_THROW(ImageToBitmap(LInvalid, LBitmap.get()), EImagingError);
  EXPECT_EQ(LBitmap->Width(), 3);
}

TEST(ImageToBitmap, PixelFormatOfEachImageFormat) {
  const std::pair<F, TPixelFormat> LCases[] = {
      {F::Index8, TPixelFormat::BGR4},  {F::R5G6B5, TPixelFormat::BGR5},       {F::R8G8B8, TPixelFormat::RGB},
      {F::A8R8G8B8, TPixelFormat::RGBA}, {F::X8R8G8B8, TPixelFormat::RGBA},    {F::Gray8, TPixelFormat::RGBA},
      {F::A1R5G5B5, TPixelFormat::RGBA}, {F::A32R32G32B32F, TPixelFormat::RGBA}, {F::DXT5, TPixelFormat::RGBA},
      {F::Unknown, TPixelFormat::RGBA},  {static_cast<F>(12345), TPixelFormat::RGBA}};
  // Formats not given another pixel format, including an out-of-range value, map to RGBA.
  for (const auto& [LImage, LBitmap] : LCases) EXPECT_EQ(BitmapPixelFormatOf(LImage), LBitmap) << int(LImage);
}

}  // namespace
}  // namespace vantrel
