// TGA files: header cases, colour maps, run-length rows, the writer, and
// malformed input.
#include "lib/formats/imaging_tga.h"

#include <gtest/gtest.h>

#include "imaging_test_support.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

using testing::TByteWriter;
using testing::TTestImage;
using testing::TTestImages;
using F = TImageFormat;

// The defaults describe a 2x2 uncompressed true-colour image, type 2, with 24-bit pixels and
// descriptor 0x20. Header writes each field into its 8- or 16-bit slot and keeps the low bits.
struct TTgaHeader {
  uint32_t IDLength = 0, ColorMapType = 0, ImageType = 2, ColorMapLength = 0, ColorEntrySize = 0;
  uint32_t Width = 2, Height = 2, PixelSize = 24, Descriptor = 0x20, XOrigin = 0;
};

// Builds the 18-byte header in this order: ID length, map type, image type, map start (0), map
// length, entry size, x origin, y origin (0), width, height, pixel depth and descriptor. The
// descriptor therefore sits at byte 17, and IDLength bytes of 'i' follow as the ID field.
TByteWriter Header(const TTgaHeader& H) {
  TByteWriter B;
  B.U8(H.IDLength).U8(H.ColorMapType).U8(H.ImageType).U16(0).U16(H.ColorMapLength).U8(H.ColorEntrySize);
  B.U16(H.XOrigin).U16(0).U16(H.Width).U16(H.Height).U8(H.PixelSize).U8(H.Descriptor);
  B.Fill(H.IDLength, 'i');
  return B;
}

// Loads from memory into AOut, whose destructor releases whatever was loaded.
bool Load(const std::vector<uint8_t>& AData, TTestImages& AOut) {
  TTargaFileFormat LTga;
  return LTga.LoadFromMemory(AData.data(), static_cast<int64_t>(AData.size()), AOut.Images);
}

std::vector<uint8_t> Pixels(const TImageData& AImage) { return {AImage.Bits, AImage.Bits + AImage.Size}; }

// With descriptor bit 5 set the rows stay top-down, and with it clear they are reversed; bit 4
// mirrors each row. Each 2x2 case stores pixels 1, 2, 3 and 4, each as three equal bytes.
TEST(TGAFiles, OriginsAndAlphaBits) {
  const struct {
    uint32_t Descriptor;
    std::vector<uint8_t> Expected;
  } LCases[] = {
      {0x00, {3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}},  // bottom-up rows are reversed
      {0x20, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},  // top-down rows stay
      {0x30, {2, 2, 2, 1, 1, 1, 4, 4, 4, 3, 3, 3}},  // right to left
      // The origin is bit 5: bits 6 and 7 (interleaving) and descriptor 31 do not hide it.
      {0x1F, {4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1}},  // and bit 4 mirrors the columns
      {0xE0, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}},
  };
  for (const auto& C : LCases) {
    TTgaHeader H;
    H.Descriptor = C.Descriptor;
    TByteWriter B = Header(H);
    B.Fill(3, 1).Fill(3, 2).Fill(3, 3).Fill(3, 4);
    TTestImages L;
    ASSERT_TRUE(Load(B.Data, L)) << C.Descriptor;
    EXPECT_EQ(L.Images[0].Format, F::R8G8B8);
    EXPECT_EQ(Pixels(L.Images[0]), C.Expected) << C.Descriptor;
  }

  // With 16-bit pixels the format follows the data. Two pixels without the top bit load as
  // X1R5G5B5, but one pixel with it set makes A1R5G5B5.
  TTgaHeader H16;
  H16.Width = 2;
  H16.Height = 1;
  H16.PixelSize = 16;
  TByteWriter LClear = Header(H16);
  LClear.U16(0x7FFF).U16(0x001F);
  TTestImages L;
  ASSERT_TRUE(Load(LClear.Data, L));
  EXPECT_EQ(L.Images[0].Format, F::X1R5G5B5);
  TByteWriter LOneSet = Header(H16);
  LOneSet.U16(0x7FFF).U16(0x801F);
  TTestImages L2;
  ASSERT_TRUE(Load(LOneSet.Data, L2));
  EXPECT_EQ(L2.Images[0].Format, F::A1R5G5B5);
}

// Builds a colour-mapped image, type 1, with 300 16-bit entries, 8-bit indices and a 30-byte ID
// field that must be skipped.
TEST(TGAFiles, ColourMaps) {
  TTgaHeader H;
  H.ImageType = 1;
  H.ColorMapType = 1;
  H.ColorMapLength = 300;
  H.ColorEntrySize = 16;
  H.PixelSize = 8;
  H.Width = 2;
  H.Height = 1;
  H.IDLength = 30;
  H.Descriptor = 0x21;  // one attribute (alpha) bit
  TByteWriter B = Header(H);
  // Entry 0 has the attribute bit and a full red field. Entry 1 has a full blue field and no
  // attribute bit, so it loads fully transparent.
  B.U16(0x8000 | (31 << 10)).U16(0x001F);
  for (int K = 2; K < 300; ++K) B.U16(static_cast<uint32_t>(K));
  B.U8(0).U8(1);
  TTestImages L;
  ASSERT_TRUE(Load(B.Data, L));
  const TImageData& I = L.Images[0];
  EXPECT_EQ(I.Format, F::Index8);
  // 5-bit entries widen by bit replication, so a full field is 255.
  EXPECT_EQ(I.Palette[0].Color, 0xFFFF0000u);
  EXPECT_EQ(I.Palette[1].Color, 0x000000FFu);
  EXPECT_EQ(Pixels(I), (std::vector<uint8_t>{0, 1}));  // the pixels start after all 300 entries
  // Without alpha bits in the descriptor the attribute bit is ignored.
  B.Data[17] = 0x20;
  TTestImages LOpaque;
  ASSERT_TRUE(Load(B.Data, LOpaque));
  // Byte 17 is the descriptor, which now declares no alpha bits, so entry 1 comes back opaque.
  EXPECT_EQ(LOpaque.Images[0].Palette[1].Color, 0xFF0000FFu);

  // 24- and 32-bit entries; a colour map in a true-colour file is skipped, not read as pixels.
  TTgaHeader H24 = H;
  // Keeps the colour-mapped 2x1 layout with two 24-bit entries stored blue, green, red. The second
  // entry, 4 5 6, reads as 0xFF060504.
  H24.IDLength = 0;
  H24.ColorMapLength = 2;
  H24.ColorEntrySize = 24;
  TByteWriter B24 = Header(H24);
  B24.U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(1).U8(0);
  TTestImages L24;
  ASSERT_TRUE(Load(B24.Data, L24));
  EXPECT_EQ(L24.Images[0].Palette[1].Color, 0xFF060504u);
  TTgaHeader HTrue;
  HTrue.ColorMapType = 1;
  HTrue.ColorMapLength = 2;
  HTrue.ColorEntrySize = 32;
  HTrue.Width = 1;
  HTrue.Height = 1;
  // A 1x1 true-colour file with a two-entry 32-bit colour map, whose eight 0xCC bytes come before
  // the pixel 7 8 9.
  TByteWriter BTrue = Header(HTrue);
  BTrue.Fill(8, 0xCC).U8(7).U8(8).U8(9);
  TTestImages LTrue;
  ASSERT_TRUE(Load(BTrue.Data, LTrue));
  EXPECT_EQ(Pixels(LTrue.Images[0]), (std::vector<uint8_t>{7, 8, 9}));
}

TEST(TGAFiles, RunLengthRows) {
  // A packet header's top bit marks a run, and its low seven bits hold the count minus one. So
  // 0x82 repeats A three times and 0x00 carries one raw pixel, while 200 Z become a run of 128
  // (0xFF) and a run of 72 (0xC7).
  const struct {
    std::vector<uint8_t> Row;
    std::vector<uint8_t> Encoded;
  } LCases[] = {
      {{'A', 'A', 'A', 'B', 'C', 'C'}, {0x82, 'A', 0x00, 'B', 0x81, 'C'}},
      {{'A', 'B', 'C'}, {0x01, 'A', 'B', 0x00, 'C'}},
      {{'A'}, {0x00, 'A'}},
      {std::vector<uint8_t>(200, 'Z'), {0xFF, 'Z', 0xC7, 'Z'}},
  };
  for (const auto& C : LCases) {
    TTestImage I(static_cast<int32_t>(C.Row.size()), 1, F::Gray8);
    std::memcpy(I.Image.Bits, C.Row.data(), C.Row.size());
    EXPECT_EQ(EncodeTargaRLE(I.Image), C.Encoded);
    // And back through a file.
    TTgaHeader H;
    // The same packets, read back as a type 11 image with 8-bit pixels, must give the row.
    H.ImageType = 11;
    H.PixelSize = 8;
    H.Width = static_cast<uint32_t>(C.Row.size());
    H.Height = 1;
    TByteWriter B = Header(H);
    B.Raw(C.Encoded);
    TTestImages L;
    ASSERT_TRUE(Load(B.Data, L));
    EXPECT_EQ(Pixels(L.Images[0]), C.Row);
  }
  // Raw packets longer than 128 pixels are split.
  std::vector<uint8_t> LDistinct(130);
  for (int K = 0; K < 130; ++K) LDistinct[static_cast<size_t>(K)] = static_cast<uint8_t>(K);
  TTestImage I(130, 1, F::Gray8);
  std::memcpy(I.Image.Bits, LDistinct.data(), 130);
  const std::vector<uint8_t> LEncoded = EncodeTargaRLE(I.Image);
  // The first raw header, 0x7F, covers 128 pixels, so the next header lies at byte 1 + 128 = 129.
  EXPECT_EQ(LEncoded[0], 0x7F);
  EXPECT_EQ(LEncoded[129], 0x00);
  // Packets never cross rows in what we write.
  TTestImage LRows(2, 2, F::Gray8, {5, 5, 5, 5});
  // Four equal pixels over two rows give two runs of two (0x81), not one run of four.
  EXPECT_EQ(EncodeTargaRLE(LRows.Image), (std::vector<uint8_t>{0x81, 5, 0x81, 5}));
}

TEST(TGAFiles, Writer) {
  TTargaFileFormat LTga;
  LTga.SetUseRLE(true);
  TTestImage LPixel(1, 1, F::A8R8G8B8, {10, 20, 30, 40});
  TBytesStream LStream;
  ASSERT_TRUE(LTga.SaveToStream(LStream, TDynImageDataArray{LPixel.Image}));
  const std::vector<uint8_t> LFile = LStream.Bytes();
  // The file is an 18-byte header plus one raw packet: a 0 header byte and the four pixel bytes.
  ASSERT_EQ(LFile.size(), 18u + 5u);
  EXPECT_EQ(LFile[2], 10);
  EXPECT_EQ(LFile[16], 32);
  // The header declares image type 10 and 32-bit pixels. Descriptor 0x28 is the top-down origin
  // bit plus eight alpha bits.
  EXPECT_EQ(LFile[17], 0x28);
  EXPECT_EQ(std::vector<uint8_t>(LFile.begin() + 18, LFile.end()), (std::vector<uint8_t>{0, 10, 20, 30, 40}));

  LTga.SetUseRLE(false);
  TTestImage L565(1, 1, F::R5G6B5, {0x00, 0xF8});
  TBytesStream L565Stream;
  ASSERT_TRUE(LTga.SaveToStream(L565Stream, TDynImageDataArray{L565.Image}));
  const std::vector<uint8_t> L565File = L565Stream.Bytes();
  // R5G6B5 is stored as 16-bit pixels, and the descriptor declares one alpha bit.
  EXPECT_EQ(L565File[16], 16);
  EXPECT_EQ(L565File[17], 0x21);
  EXPECT_EQ(L565File[19] & 0x80, 0x80);  // every alpha bit set

  // Round trips of the stored formats, raw and run-length.
  for (bool LRle : {false, true})
    for (F LFormat : {F::Index8, F::Gray8, F::A1R5G5B5, F::R8G8B8, F::A8R8G8B8}) {
      LTga.SetUseRLE(LRle);
      TTestImage I(5, 3, LFormat);
      // Every byte gets its top bit set, so all 16-bit pixels carry the alpha bit and reload as
      // A1R5G5B5 rather than X1R5G5B5. K*65793 puts K into all three colour bytes.
      for (int32_t K = 0; K < I.Image.Size; ++K) I.Image.Bits[K] = static_cast<uint8_t>(K / 3 * 41 | 0x80);
      if (I.Image.Palette)
        for (int K = 0; K < 256; ++K) I.Image.Palette[K].Color = 0xFF000000u | static_cast<uint32_t>(K * 65793);
      TBytesStream S;
      ASSERT_TRUE(LTga.SaveToStream(S, TDynImageDataArray{I.Image}));
      TTestImages L;
      ASSERT_TRUE(Load(S.Bytes(), L)) << FormatDisplayName(LFormat);
      EXPECT_EQ(L.Images[0].Format, LFormat);
      EXPECT_EQ(Pixels(L.Images[0]), I.Bytes()) << FormatDisplayName(LFormat) << " RLE " << LRle;
      if (I.Image.Palette) {
        EXPECT_EQ(L.Images[0].Palette[77].Color, I.Image.Palette[77].Color);
      }
    }

  // Sizes the 16-bit header fields cannot hold are refused, not truncated.
  TTestImage LWide(70000, 1, F::Gray8);
  TBytesStream LWideStream;
  EXPECT_THROW(LTga.SaveToStream(LWideStream, TDynImageDataArray{LWide.Image}), EImagingError);
}

TEST(TGAFiles, TrailingStructures) {
  TTgaHeader H;
  H.Width = H.Height = 1;
  TByteWriter B = Header(H);
  B.U8(1).U8(2).U8(3);
  const size_t LPixelsEnd = B.Data.size();
  // An extension area whose 16-bit size field, 495, counts its own two bytes plus 493 more. The
  // footer follows: two zero 32-bit offsets, the signature, a dot and a zero byte.
  B.U16(495).Fill(493);
  B.U32(0).U32(0);
  for (char C : std::string("TRUEVISION-XFILE")) B.U8(static_cast<uint8_t>(C));
  B.U8('.').U8(0);
  TTargaFileFormat LTga;
  TBytesStream LWithFooter(B.Data);
  TTestImages L;
  ASSERT_TRUE(LTga.LoadFromStream(LWithFooter, L.Images));
  // The loader consumes the trailing structures, which leaves the stream at the very end.
  EXPECT_EQ(LWithFooter.Position(), static_cast<int64_t>(B.Data.size()));

  // Other data after the pixels is not a footer, so the stream must stop where the pixels end.
  std::vector<uint8_t> LOther(B.Data.begin(), B.Data.begin() + static_cast<ptrdiff_t>(LPixelsEnd));
  LOther.insert(LOther.end(), {'n', 'e', 'x', 't', 0, 0, 0, 0});
  TBytesStream LFollowed(LOther);
  TTestImages L2;
  ASSERT_TRUE(LTga.LoadFromStream(LFollowed, L2.Images));
  EXPECT_EQ(LFollowed.Position(), static_cast<int64_t>(LPixelsEnd));
}

TEST(TGAFiles, MalformedInputIsBounded) {
  TTgaHeader LRle;
  LRle.ImageType = 10;
  LRle.Width = 4;
  LRle.Height = 1;
  const auto LWith = [](const TTgaHeader& H, std::vector<uint8_t> AData) {
    TByteWriter B = Header(H);
    B.Raw(AData);
    return B.Data;
  };
  // 65535 squared pixels can never be filled from 4096 bytes of packets, so this load has to fail
  // by running out of data.
  TTgaHeader LHuge = LRle;
  LHuge.Width = LHuge.Height = 65535;
  TTgaHeader LRaw;
  TTgaHeader LZero;
  LZero.Width = 0;
  TTgaHeader LIndexed16;
  LIndexed16.ImageType = 1;
  LIndexed16.PixelSize = 16;
  TTgaHeader LMapCut;
  LMapCut.ImageType = 1;
  LMapCut.ColorMapType = 1;
  LMapCut.ColorMapLength = 256;
  LMapCut.ColorEntrySize = 24;
  LMapCut.PixelSize = 8;
  TTgaHeader LBadEntry = LMapCut;
  LBadEntry.ColorEntrySize = 8;
  TTgaHeader LBadType;
  LBadType.ImageType = 5;
  TTgaHeader LOnePixelRuns = LRle;
  LOnePixelRuns.Width = 1;
  LOnePixelRuns.Height = 3;

  const struct {
    const char* Name;
    std::vector<uint8_t> Data;
    bool Loads;
  } LCases[] = {
      {"run past the image", LWith(LRle, {0x85, 1, 2, 3}), false},
      {"raw packet past the image", LWith(LRle, {0x04, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}), false},
      {"packets end early", LWith(LRle, {0x81, 1, 2, 3}), false},
      {"raw packet cut short", LWith(LRle, {0x03, 1, 2, 3, 4}), false},
      {"endless packets for a huge image", LWith(LHuge, std::vector<uint8_t>(4096, 0xFF)), false},
      {"exact packets", LWith(LRle, {0x83, 1, 2, 3}), true},
      {"one-pixel rows in raw packets", LWith(LOnePixelRuns, {0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3}), true},
      {"raw pixels cut short", LWith(LRaw, std::vector<uint8_t>(11, 1)), false},
      {"zero width", LWith(LZero, std::vector<uint8_t>(12, 1)), false},
      {"16-bit colour indices", LWith(LIndexed16, std::vector<uint8_t>(8, 1)), false},
      {"colour map cut short", LWith(LMapCut, std::vector<uint8_t>(100, 1)), false},
      {"8-bit colour map entries", LWith(LBadEntry, std::vector<uint8_t>(1000, 1)), false},
      {"image type 5", LWith(LBadType, std::vector<uint8_t>(12, 1)), false},
      {"header only", std::vector<uint8_t>(10, 0), false},
  };
  // Run 0x85 is six pixels and raw 0x04 five, both past a 4-pixel image; 0x81 covers only two, and
  // raw 0x03 needs twelve bytes but gets four. Eleven raw bytes fall short of 2x2x3 = 12. A
  // 256-entry 24-bit map needs 768 bytes but gets 100, and the header alone needs 18 bytes but
  // gets 10.
  for (const auto& C : LCases) {
    TTestImages L;
    if (C.Loads) {
      EXPECT_TRUE(Load(C.Data, L)) << C.Name;
    } else {
      EXPECT_THROW(Load(C.Data, L), EImagingError) << C.Name;
      // A refused file throws EImagingError and leaves no images behind.
      EXPECT_TRUE(L.Images.empty()) << C.Name;
    }
  }
}

}  // namespace
}  // namespace vantrel
