/*
 * Checks how one vertex component is cut out of an interleaved vertex buffer into its own tightly
 * packed stream, how it is written back from a stream, and how it is compressed with zlib. The
 * tests fill buffers with known values, pack the same values by hand, and compare the bytes.
 * Compressed output is inflated both by plain zlib and by the class's own Decompress, and both
 * results must match the packed component. Float colours, position-only buffers, empty buffers,
 * stream positions and damaged input are covered as well.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "lib/defs/def_types_animation_cache.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {
namespace {

using TFC = TAnimationFrameCompression;

// Copies the whole stream from offset 0 up to Size, whatever its current position.
std::vector<uint8_t> BytesOf(TMemoryStream& AStream) {
  return std::vector<uint8_t>(AStream.Memory(), AStream.Memory() + AStream.Size());
}

template <class T>
void AppendValue(std::vector<uint8_t>& ABytes, const T& AValue) {
  // Takes the value's raw in-memory bytes, which is the form the buffer stores each component in.
  const auto* P = reinterpret_cast<const uint8_t*>(&AValue);
  ABytes.insert(ABytes.end(), P, P + sizeof(T));
}

// Inflated by zlib itself, as the drawing code's reader would see it.
std::vector<uint8_t> Uncompress(const std::vector<uint8_t>& AData, size_t AExpected) {
  // One spare byte beyond the expected size lets a result that is one byte too long still inflate,
  // so it shows up as a size mismatch in the comparison instead of as a buffer error.
  std::vector<uint8_t> LOut(AExpected + 1);
  uLongf LSize = uLongf(LOut.size());
  EXPECT_EQ(uncompress(LOut.data(), &LSize, AData.data(), uLong(AData.size())), Z_OK);
  // Trims the buffer to the length zlib reports as actually written.
  LOut.resize(LSize);
  return LOut;
}

TEST(FrameCompression, PackedComponentsOfInterleavedBuffers) {
  TVertexBuffer LBuffer(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::Color0,
                                       TVertexFormat::TexCoord0, TVertexFormat::Tangent},
                        3);
  std::vector<uint8_t> LPositions, LNormals, LColors, LUVs, LTangents;
  for (int I = 0; I < 3; ++I) {
    const TPoint3D P(I + 0.5f, -I * 2.0f, 7), N(0, I, 1), T(I * 3.0f, 1, -1);
    const TPointF UV(0.25f * I, 1 - 0.25f * I);
    // Each vertex's colour differs in its low byte, so reading the vertices in the wrong order
    // changes the bytes.
    const TAlphaColor C = 0xFF102030 + TAlphaColor(I);
    LBuffer.SetVertices(I, P);
    LBuffer.SetNormals(I, N);
    LBuffer.SetColor0(I, C);
    LBuffer.SetTexCoord0(I, UV);
    LBuffer.SetTangents(I, T);
    AppendValue(LPositions, P);
    AppendValue(LNormals, N);
    AppendValue(LColors, C);
    AppendValue(LUVs, UV);
    AppendValue(LTangents, T);
  }
  const struct {
    TVertexFormat Format;
    const std::vector<uint8_t>* Expected;
  } CCases[] = {{TVertexFormat::Vertex, &LPositions},   {TVertexFormat::Normal, &LNormals},
                {TVertexFormat::Color0, &LColors},      {TVertexFormat::ColorF0, &LColors},
                {TVertexFormat::TexCoord0, &LUVs},      {TVertexFormat::Tangent, &LTangents}};
  for (const auto& C : CCases) {
    std::unique_ptr<TMemoryStream> LStream = TFC::GetSourceStream(C.Format, &LBuffer);
    EXPECT_EQ(LStream->Position(), 0);
    EXPECT_EQ(BytesOf(*LStream), *C.Expected) << int(C.Format);
  }
  // Three vertices of three 4-byte floats each: 3 × 12 = 36.
  EXPECT_EQ(TFC::GetSourceStream(TVertexFormat::Vertex, &LBuffer)->Size(), 36);

  // Written at the stream's position, then rewound.
  TMemoryStream LStream;
  LStream.WriteBuffer("ab", 2);
  TFC::SetSourceStream(TVertexFormat::Vertex, &LBuffer, LStream);
  // The two prefix bytes stay in place and the 36 position bytes follow them: 2 + 36 = 38.
  EXPECT_EQ(LStream.Size(), 38);
  EXPECT_EQ(LStream.Position(), 0);
  EXPECT_EQ(std::memcmp(LStream.Memory() + 2, LPositions.data(), 36), 0);

  // Nothing for no buffer or a value that names no component.
  EXPECT_EQ(TFC::GetSourceStream(TVertexFormat::Vertex, nullptr)->Size(), 0);
  EXPECT_EQ(TFC::GetSourceStream(TVertexFormat(16), &LBuffer)->Size(), 0);
}

TEST(FrameCompression, FloatColoursAndPositionOnlyBuffers) {
  // Float colours are packed to four bytes a vertex.
  TVertexBuffer LColours(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::ColorF1}, 2);
  LColours.SetColorF(1, 0, TAlphaColorF(1, 0, 0, 1));
  LColours.SetColorF(1, 1, TAlphaColorF(0, 0, 1, 0.5f));
  std::unique_ptr<TMemoryStream> LStream = TFC::GetSourceStream(TVertexFormat::ColorF1, &LColours);
  // Two vertices at four bytes each.
  ASSERT_EQ(LStream->Size(), 8);
  TAlphaColor LPacked[2];
  std::memcpy(LPacked, LStream->Memory(), 8);
  // Opaque red packs with alpha in the top byte, followed by red, green and blue.
  EXPECT_EQ(LPacked[0], 0xFFFF0000u);
  EXPECT_EQ(LPacked[1] & 0x00FFFFFFu, 0x000000FFu);
  // Half alpha is 0.5 × 255 = 127.5, and rounding either way passes.
  EXPECT_NEAR(double(LPacked[1] >> 24), 127.5, 1);

  // A buffer of positions only is its own packed stream.
  TVertexBuffer LPositions(TVertexFormats{TVertexFormat::Vertex}, 4);
  for (int I = 0; I < 4; ++I) LPositions.SetVertices(I, TPoint3D(I, I * I, -I));
  LStream = TFC::GetSourceStream(TVertexFormat::Vertex, &LPositions);
  // Four vertices × 12 bytes = 48, which is the whole buffer.
  ASSERT_EQ(LStream->Size(), int64_t(LPositions.Size()));
  EXPECT_EQ(std::memcmp(LStream->Memory(), LPositions.Buffer(), LPositions.Size()), 0);
}

TEST(FrameCompression, CompressedFramesRoundTrip) {
  // A fixed seed gives the same data on every run; Y fixed at zero and Z cycling from 0 to 9 make
  // the data compressible enough for the size check below.
  std::mt19937 LRandom(7);
  std::uniform_real_distribution<float> LCoord(-10, 10);
  TVertexBuffer LBuffer(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 1000);
  for (int I = 0; I < LBuffer.Length(); ++I) LBuffer.SetVertices(I, TPoint3D(LCoord(LRandom), 0, float(I % 10)));
  const std::vector<uint8_t> LPacked = BytesOf(*TFC::GetSourceStream(TVertexFormat::Vertex, &LBuffer));
  // 1000 vertices × 12 bytes.
  ASSERT_EQ(LPacked.size(), 12000u);

  std::unique_ptr<TMemoryStream> LCompressed = TFC::Compress(TVertexFormat::Vertex, &LBuffer);
  // Compress leaves the stream at its end, so a reader must rewind it first.
  EXPECT_EQ(LCompressed->Position(), LCompressed->Size());
  const std::vector<uint8_t> LBytes = BytesOf(*LCompressed);
  // A zlib header of the highest level, readable by zlib itself.
  ASSERT_GE(LBytes.size(), 2u);
  EXPECT_EQ(LBytes[0], 0x78);
  EXPECT_EQ(LBytes[1], 0xDA);
  EXPECT_LT(LBytes.size(), LPacked.size());
  // Plain zlib must inflate the data back to exactly the packed positions.
  EXPECT_EQ(Uncompress(LBytes, LPacked.size()), LPacked);

  // Decompression starts at the stream's position and rewinds its result.
  TMemoryStream LWithPrefix;
  LWithPrefix.WriteBuffer("xyz", 3);
  LWithPrefix.WriteBuffer(LBytes.data(), int64_t(LBytes.size()));
  // Reading starts just after the three prefix bytes.
  LWithPrefix.SetPosition(3);
  std::unique_ptr<TMemoryStream> LInflated = TFC::Decompress(LWithPrefix);
  EXPECT_EQ(LInflated->Position(), 0);
  EXPECT_EQ(BytesOf(*LInflated), LPacked);

  // The whole buffer's bytes, compressed as they stand.
  std::unique_ptr<TMemoryStream> LAll = TFC::Compress(LBuffer.Buffer(), int64_t(LBuffer.Size()));
  // Rewinding is needed because Compress leaves the position at the end and Decompress reads from
  // the current position.
  LAll->SetPosition(0);
  LInflated = TFC::Decompress(*LAll);
  ASSERT_EQ(LInflated->Size(), int64_t(LBuffer.Size()));
  EXPECT_EQ(std::memcmp(LInflated->Memory(), LBuffer.Buffer(), LBuffer.Size()), 0);

  // An empty component is a valid zlib stream of nothing.
  TVertexBuffer LEmpty(TVertexFormats{TVertexFormat::Vertex}, 0);
  const std::vector<uint8_t> LNothing = BytesOf(*TFC::Compress(TVertexFormat::Vertex, &LEmpty));
  // These bytes are fixed, so any change of compression level or format shows up here.
  EXPECT_EQ(LNothing, (std::vector<uint8_t>{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  TMemoryStream LNothingStream;
  LNothingStream.WriteBuffer(LNothing.data(), int64_t(LNothing.size()));
  LNothingStream.SetPosition(0);
  EXPECT_EQ(TFC::Decompress(LNothingStream)->Size(), 0);

  // Damaged data is an error, not a short frame.
  std::vector<uint8_t> LDamaged(LBytes.begin(), LBytes.begin() + int(LBytes.size() / 2));
  TMemoryStream LDamagedStream;
  LDamagedStream.WriteBuffer(LDamaged.data(), int64_t(LDamaged.size()));
  LDamagedStream.SetPosition(0);
  // Truncated input throws instead of returning fewer bytes.
  EXPECT_THROW(TFC::Decompress(LDamagedStream), EZDecompressionError);
}

}  // namespace
}  // namespace vantrel
