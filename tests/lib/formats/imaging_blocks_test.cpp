// Block-compressed formats: decoding single hand-made blocks, encoding, and the
// conversion path around them.
#include <gtest/gtest.h>

#include "imaging_test_support.h"
#include "lib/formats/imaging_formats.h"

namespace vantrel {
namespace {

using testing::TTestImage;
using F = TImageFormat;
using TPixel = std::vector<uint8_t>;

// Decodes one 4 x 4 block and returns its 16 pixels (B, G, R, A or one gray byte).
std::vector<TPixel> DecodeBlock(F AFormat, const std::vector<uint8_t>& ABlock) {
  // Builds a 4 x 4 image already in the block format, overwrites its storage with the hand-made
  // block, then converts it to the format the descriptor names as its decompressed form. The
  // pixels are then sliced out in row order at that format's bytes per pixel.
  TTestImage I(4, 4, AFormat);
  // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
  // void. One block must exactly fill the 4 x 4 image: 8 bytes for DXT1 and ATI1N, and 16 for
  // DXT3, DXT5 and ATI2N, as the tests below supply.
  EXPECT_EQ(static_cast<size_t>(I.Image.Size), ABlock.size());
  std::memcpy(I.Image.Bits, ABlock.data(), ABlock.size());
  EXPECT_TRUE(ConvertImageFormat(I.Image, GetFormatDesc(AFormat)->DecompressedFormat));
  std::vector<TPixel> LPixels;
  // Read after the conversion, when the image's format is the decompressed one: 4 bytes (B, G, R,
  // A) for the colour formats and 1 for ATI1N.
  const size_t LBpp = static_cast<size_t>(GetFormatDesc(I.Image.Format)->BytesPerPixel);
  for (int P = 0; P < 16; ++P) LPixels.emplace_back(I.Image.Bits + P * LBpp, I.Image.Bits + (P + 1) * LBpp);
  return LPixels;
}

// An interpolated alpha block whose pixel p takes index AIndices[p].
std::vector<uint8_t> AlphaBlock(uint8_t A0, uint8_t A1, const std::vector<int>& AIndices) {
  uint64_t LBits = 0;
  // Packs 3-bit indices from bit 0 upward, with pixel p at bits 3p to 3p+2; pixels past the given
  // list keep index 0. Example: indices {0, 1} give LBits = 1 << 3 = 8.
  for (size_t P = 0; P < AIndices.size(); ++P) LBits |= static_cast<uint64_t>(AIndices[P]) << (3 * P);
  std::vector<uint8_t> LBlock{A0, A1};
  // The 48 index bits go out low byte first, so the block is 2 endpoint bytes plus 6 index bytes.
  for (int K = 0; K < 6; ++K) LBlock.push_back(static_cast<uint8_t>(LBits >> (8 * K)));
  return LBlock;
}

// Builds a colour block: the endpoints as little-endian 5-6-5 words, then 2-bit indices with pixel
// p at bits 2p. The mask 0b11100100 gives pixels 0 to 3 the indices 0, 1, 2 and 3.
std::vector<uint8_t> ColourBlock(uint16_t C0, uint16_t C1, uint32_t AMask) {
  return {static_cast<uint8_t>(C0), static_cast<uint8_t>(C0 >> 8), static_cast<uint8_t>(C1),
          static_cast<uint8_t>(C1 >> 8), static_cast<uint8_t>(AMask), static_cast<uint8_t>(AMask >> 8),
          static_cast<uint8_t>(AMask >> 16), static_cast<uint8_t>(AMask >> 24)};
}

TEST(BlockFormats, DXT1FourAndThreeColourModes) {
  // colour 0 > colour 1: four opaque colours, thirds between white and black.
  auto LPixels = DecodeBlock(F::DXT1, ColourBlock(0xFFFF, 0x0000, 0b11100100));
  // Index 0 is colour 0 (white) and index 1 is colour 1 (black).
  EXPECT_EQ(LPixels[0], (TPixel{255, 255, 255, 255}));
  EXPECT_EQ(LPixels[1], (TPixel{0, 0, 0, 255}));
  // Index 2 lies two thirds of the way toward colour 0: (2 * 255 + 0) / 3 = 170. Index 3 is (255 +
  // 2 * 0) / 3 = 85.
  EXPECT_EQ(LPixels[2], (TPixel{170, 170, 170, 255}));
  EXPECT_EQ(LPixels[3], (TPixel{85, 85, 85, 255}));
  // colour 0 < colour 1: the average, then a transparent fourth colour.
  LPixels = DecodeBlock(F::DXT1, ColourBlock(0x0000, 0xFFFF, 0b11100100));
  // (0 + 255) / 2 = 127.5, which the test expects as 127.
  EXPECT_EQ(LPixels[2], (TPixel{127, 127, 127, 255}));
  EXPECT_EQ(LPixels[3][3], 0);
  // Equal endpoints are the three-colour mode too: index 3 is transparent.
  LPixels = DecodeBlock(F::DXT1, ColourBlock(0xF800, 0xF800, 0b11));
  // Pixel 0 has index 3 and every other pixel index 0. 0xF800 sets only the red bits, so B, G, R
  // are 0, 0, 255, and the test expects those bytes to stay on the transparent pixel with only
  // alpha at 0.
  EXPECT_EQ(LPixels[0], (TPixel{0, 0, 255, 0}));
  EXPECT_EQ(LPixels[1], (TPixel{0, 0, 255, 255}));
}

TEST(BlockFormats, DXT3AndDXT5ColoursIgnoreTheEndpointOrder) {
  // DXT3 alpha uses 4 bits per pixel, with pixel 0 in the low nibble. 0x1F gives pixel 0 nibble 15
  // (255) and pixel 1 nibble 1, which expands as 1 * 17 = 17.
  std::vector<uint8_t> LBlock = {0x1F, 0, 0, 0, 0, 0, 0, 0};  // alpha nibbles 15, 1, then 0
  const auto LColour = ColourBlock(0x0000, 0xFFFF, 0b11100100);
  LBlock.insert(LBlock.end(), LColour.begin(), LColour.end());
  const auto LPixels = DecodeBlock(F::DXT3, LBlock);
  // Although colour 0 < colour 1, the four-colour ramp applies: index 2 is (2 * 0 + 255) / 3 = 85,
  // index 3 is 170, and no index is transparent.
  EXPECT_EQ(LPixels[0], (TPixel{0, 0, 0, 255}));
  EXPECT_EQ(LPixels[1], (TPixel{255, 255, 255, 17}));
  EXPECT_EQ(LPixels[2], (TPixel{85, 85, 85, 0}));
  EXPECT_EQ(LPixels[3], (TPixel{170, 170, 170, 0}));
}

TEST(BlockFormats, InterpolatedAlphaRamps) {
  // Each row lists the values of indices 0 to 7. With A0 > A1, indices 2 to 7 are six interpolated
  // steps rounded to nearest, e.g. (6 * 100 + 40) / 7 = 91.4 -> 91. Otherwise, equal endpoints
  // included, there are four steps (e.g. 255 / 5 = 51) and indices 6 and 7 are fixed at 0 and 255.
  const struct {
    uint8_t A0, A1;
    std::vector<int> Expected;
  } LCases[] = {
      {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
      {100, 40, {100, 40, 91, 83, 74, 66, 57, 49}},
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {7, 7, {7, 7, 7, 7, 7, 7, 0, 255}},
  };
  // Every index 0 to 7 appears, forwards and then mirrored, so each value is checked twice.
  const std::vector<int> LIndices = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
  for (const auto& C : LCases) {
    std::vector<uint8_t> LBlock = AlphaBlock(C.A0, C.A1, LIndices);
    // The same 8 bytes decode as an ATI1N block to one gray byte per pixel. Followed by a colour
    // block, they form the alpha half of a DXT5 block.
    const auto LGray = DecodeBlock(F::ATI1N, LBlock);
    // White endpoints with every index 0 keep the colour fixed, so only alpha varies.
    const auto LColour = ColourBlock(0xFFFF, 0xFFFF, 0);
    LBlock.insert(LBlock.end(), LColour.begin(), LColour.end());
    const auto LDXT5 = DecodeBlock(F::DXT5, LBlock);
    for (int P = 0; P < 16; ++P) {
      const int LExpected = C.Expected[static_cast<size_t>(LIndices[static_cast<size_t>(P)])];
      EXPECT_EQ(LGray[P][0], LExpected) << int(C.A0) << "/" << int(C.A1) << " pixel " << P;
      EXPECT_EQ(LDXT5[P][3], LExpected) << int(C.A0) << "/" << int(C.A1) << " pixel " << P;
    }
  }
}

TEST(BlockFormats, ATI2NAndBTC) {
  // ATI2N is two alpha-style blocks, and the expected pixels show the first going to red and the
  // second to green. Pixel 0 takes index 0 then 1 (200, 255); pixel 1 takes 1 then 0 (0, 0); blue
  // is 0 and alpha 255.
  std::vector<uint8_t> LBlock = AlphaBlock(200, 0, {0, 1});
  const auto LGreen = AlphaBlock(0, 255, {1, 0});
  LBlock.insert(LBlock.end(), LGreen.begin(), LGreen.end());
  const auto LPixels = DecodeBlock(F::ATI2N, LBlock);
  EXPECT_EQ(LPixels[0], (TPixel{0, 255, 200, 255}));
  EXPECT_EQ(LPixels[1], (TPixel{0, 0, 0, 255}));

  // A BTC block holds two levels, then a 16-bit little-endian mask with pixel p at bit p, where a
  // set bit chooses the second level. 0x01 sets pixel 0 and 0x80 sets pixel 15.
  const auto LBtc = DecodeBlock(F::BTC, {10, 200, 0x01, 0x80});
  EXPECT_EQ(LBtc[0][0], 200);
  EXPECT_EQ(LBtc[1][0], 10);
  EXPECT_EQ(LBtc[15][0], 200);

  // Eight pixels of 10 and eight of 200 encode exactly.
  TTestImage I(4, 4, F::Gray8);
  // Odd pixels take 200, so bits 1, 3, 5 and 7 are set in both mask bytes, giving 0xAA.
  for (int P = 0; P < 16; ++P) I.Image.Bits[P] = P % 2 ? 200 : 10;
  ASSERT_TRUE(ConvertImageFormat(I.Image, F::BTC));
  EXPECT_EQ(I.Bytes(), (std::vector<uint8_t>{10, 200, 0xAA, 0xAA}));
}

TEST(BlockFormats, DXT1Encoding) {
  TTestImage LFlat(4, 4, F::A8R8G8B8);
  // Every pixel gets the same B, G, R, A bytes: 0x10, 0x80, 0xF0, 0xFF.
  for (int P = 0; P < 16; ++P) std::memcpy(LFlat.Image.Bits + 4 * P, "\x10\x80\xF0\xFF", 4);
  ASSERT_TRUE(ConvertImageFormat(LFlat.Image, F::DXT1));
  const auto LBytes = LFlat.Bytes();
  // A flat block needs only one colour: both endpoints equal and every index 0.
  EXPECT_EQ(LBytes[0] | (LBytes[1] << 8), LBytes[2] | (LBytes[3] << 8));
  EXPECT_EQ(std::vector<uint8_t>(LBytes.begin() + 4, LBytes.end()), std::vector<uint8_t>(4, 0));

  // Gray ramp 0, 16, ..., 240, with pixel 5 fully transparent.
  TTestImage LHole(4, 4, F::A8R8G8B8);
  for (int P = 0; P < 16; ++P) {
    const uint8_t V = static_cast<uint8_t>(P * 16);
    const uint8_t LPixel[4] = {V, V, V, static_cast<uint8_t>(P == 5 ? 0 : 255)};
    std::memcpy(LHole.Image.Bits + 4 * P, LPixel, 4);
  }
  ASSERT_TRUE(ConvertImageFormat(LHole.Image, F::DXT1));
  const auto LHoleBytes = LHole.Bytes();
  // Colour 0 <= colour 1 selects the three-colour mode, the only mode with a transparent index.
  EXPECT_LE(LHoleBytes[0] | (LHoleBytes[1] << 8), LHoleBytes[2] | (LHoleBytes[3] << 8));
  const uint32_t LMask = LHoleBytes[4] | (LHoleBytes[5] << 8) | (LHoleBytes[6] << 16) | (LHoleBytes[7] << 24);
  // Pixel 5's index sits at bits 10 and 11 and must be 3, the transparent one.
  EXPECT_EQ((LMask >> 10) & 3, 3u);
  for (int P = 0; P < 16; ++P) {
    if (P != 5) {
      // No opaque pixel may use index 3, or it would decode as transparent.
      EXPECT_NE((LMask >> (2 * P)) & 3, 3u) << P;
    }
  }
  // Decoding back lets the test read the alpha bytes of pixel 5 (offset 23) and of its neighbour.
  ASSERT_TRUE(ConvertImageFormat(LHole.Image, F::A8R8G8B8));
  EXPECT_EQ(LHole.Image.Bits[4 * 5 + 3], 0);
  EXPECT_EQ(LHole.Image.Bits[4 * 6 + 3], 255);
}

TEST(BlockFormats, EncodeDecodeKeepsSmoothBlocksClose) {
  // A gradient along one line in colour space survives each codec within a few levels.
  for (F LFormat : {F::DXT1, F::DXT3, F::DXT5, F::ATI2N}) {
    // 8 x 8 covers four blocks. Each row repeats R = G = 0, 32, ..., 224 with B 0 and alpha 255,
    // points on one line in colour space.
    TTestImage I(8, 8, F::A8R8G8B8);
    for (int P = 0; P < 64; ++P) {
      const uint8_t V = static_cast<uint8_t>((P % 8) * 32);
      const uint8_t LPixel[4] = {0, V, V, 255};
      std::memcpy(I.Image.Bits + 4 * P, LPixel, 4);
    }
    const std::vector<uint8_t> LBefore = I.Bytes();
    ASSERT_TRUE(ConvertImageFormat(I.Image, LFormat));
    ASSERT_TRUE(ConvertImageFormat(I.Image, F::A8R8G8B8));
    // Each byte must stay within 24 levels of its input; ASSERT stops at the first byte that
    // fails.
    for (size_t K = 0; K < LBefore.size(); ++K)
      ASSERT_NEAR(I.Image.Bits[K], LBefore[K], 24) << FormatDisplayName(LFormat) << " byte " << K;
  }
  TTestImage G(4, 4, F::Gray8);
  // Values 0, 17, ..., 255 fill one ATI1N block and are checked within 19 levels.
  for (int P = 0; P < 16; ++P) G.Image.Bits[P] = static_cast<uint8_t>(P * 17);
  ASSERT_TRUE(ConvertImageFormat(G.Image, F::ATI1N));
  ASSERT_TRUE(ConvertImageFormat(G.Image, F::Gray8));
  for (int P = 0; P < 16; ++P) EXPECT_NEAR(G.Image.Bits[P], P * 17, 19);
}

TEST(BlockFormats, ConversionPath) {
  // Sizes that are not whole blocks are fitted first.
  TTestImage LOdd(6, 6, F::A8R8G8B8);
  // 6 x 6 becomes 8 x 8, which is four DXT1 blocks of 8 bytes: 32.
  ASSERT_TRUE(ConvertImageFormat(LOdd.Image, F::DXT1));
  EXPECT_EQ(LOdd.Image.Width, 8);
  EXPECT_EQ(LOdd.Image.Size, 32);
  // Out of a block format into one without alpha: decoded, then alpha dropped.
  TTestImage LBlock(4, 4, F::DXT1);
  // Equal red endpoints with every index 0 make a solid, opaque red block.
  const auto LColour = ColourBlock(0xF800, 0xF800, 0);
  std::memcpy(LBlock.Image.Bits, LColour.data(), 8);
  ASSERT_TRUE(ConvertImageFormat(LBlock.Image, F::R8G8B8));
  // 4 x 4 pixels at 3 bytes each.
  EXPECT_EQ(LBlock.Image.Size, 48);
  EXPECT_EQ(std::vector<uint8_t>(LBlock.Image.Bits, LBlock.Image.Bits + 3), (std::vector<uint8_t>{0, 0, 255}));
  // Between two block formats through their decoded forms.
  ASSERT_TRUE(ConvertImageFormat(LBlock.Image, F::DXT5));
  ASSERT_TRUE(ConvertImageFormat(LBlock.Image, F::ATI1N));
  ASSERT_TRUE(ConvertImageFormat(LBlock.Image, F::Gray8));
  EXPECT_NEAR(LBlock.Image.Bits[0], 76, 1);  // the gray of pure red
}

}  // namespace
}  // namespace vantrel
