/*
 * Tests the zlib-based compression and decompression streams and the byte-vector helpers: round
 * trips at every level with zlib, raw and gzip wrappers, data made by other tools, empty input,
 * corrupt input raising one error type, where the source is left after decoding, seeking in
 * decompressed data, and CRC-32.
 */
#include "platform/rtl/zlib_streams.h"

#include <gtest/gtest.h>

#include <random>

namespace vantrel {
namespace {

// Expected text of both fixed byte vectors below.
const std::string Hello = "hello, hello, hello\n";
// The same text made by gzip -n -9 and by Python's zlib.compress(..., 9).
const std::vector<uint8_t> HelloGZip = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03,
                                        0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xd7, 0x51, 0xc8, 0x40, 0xa2,
                                        0xb8, 0x00, 0xe7, 0x42, 0x6e, 0x52, 0x14, 0x00, 0x00, 0x00};
const std::vector<uint8_t> HelloZLib = {120, 218, 203, 72, 205, 201, 201, 215, 81,
                                        200, 64,  162, 184, 0,   75,  7,   6,   223};

// The fixed seed 42 makes the sample identical on every run.
std::vector<uint8_t> Sample(size_t n) {
  std::mt19937 rng(42);
  std::vector<uint8_t> v(n);
  // Compressible but not trivial: small alphabet runs.
  for (auto& b : v) b = uint8_t('a' + rng() % 6);
  return v;
}

std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(ZLibStreams, RoundTripEveryLevelAndWrapper) {
  const auto data = Sample(300000);
  for (auto level : {zcNone, zcFastest, zcDefault, zcMax}) {
    for (int bits : {ZWindowBitsZLib, ZWindowBitsRaw, ZWindowBitsGZip}) {
      TBytesStream packed;
      {
        TZCompressionStream z(packed, level, bits);
        // Writing in two pieces checks that the stream carries its state across writes.
        z.WriteBuffer(data.data(), 1000);
        z.WriteBuffer(data.data() + 1000, int64_t(data.size()) - 1000);
        // Position counts the uncompressed bytes taken in, not the bytes written to packed.
        EXPECT_EQ(z.Position(), int64_t(data.size()));
      }  // freeing completes the stream
      packed.SetPosition(0);
      // Reading detects the zlib and gzip wrappers by itself; raw needs its window bits.
      TZDecompressionStream u(packed, bits == ZWindowBitsRaw ? ZWindowBitsRaw : ZWindowBitsAuto);
      std::vector<uint8_t> back(data.size());
      u.ReadBuffer(back.data(), int64_t(back.size()));
      uint8_t extra;
      // After the last byte a read returns 0 rather than raising.
      EXPECT_EQ(u.Read(&extra, 1), 0);
      EXPECT_EQ(back, data) << int(level) << " " << bits;
    }
  }
}

TEST(ZLibStreams, ReadsDataMadeByOtherTools) {
  EXPECT_EQ(AsText(ZDecompressBytes(HelloGZip)), Hello);
  EXPECT_EQ(AsText(ZDecompressBytes(HelloZLib)), Hello);
}

TEST(ZLibStreams, EmptyInputIsAnEmptyStream) {
  TBytesStream empty;
  TZDecompressionStream u(empty);
  uint8_t b;
  // An empty source reads as an empty stream instead of raising for a missing header.
  EXPECT_EQ(u.Read(&b, 1), 0);
  EXPECT_TRUE(ZDecompressBytes({}).empty());
  // And compressing nothing still gives a valid stream.
  EXPECT_TRUE(ZDecompressBytes(ZCompressBytes({})).empty());
}

TEST(ZLibStreams, BadInputRaises) {
  std::vector<uint8_t> corrupt = HelloZLib;
  // Corrupts one byte inside the compressed data.
  corrupt[5] ^= 0xFF;
  std::vector<uint8_t> badChecksum = HelloZLib;
  // A zlib stream ends with its checksum, so this flips a checksum bit.
  badChecksum.back() ^= 1;
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"flipped byte", corrupt},
      {"truncated", std::vector<uint8_t>(HelloZLib.begin(), HelloZLib.end() - 6)},
      {"only a header", {0x78, 0xDA}},
      {"checksum", badChecksum},
      {"not compressed", {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'}},
  };
  for (const auto& [name, bytes] : cases) {
    try {
      ZDecompressBytes(bytes);
      ADD_FAILURE() << name;
    } catch (const EZDecompressionError& e) {
      // Every failure, whatever its cause, carries the same Decompression error text.
      EXPECT_NE(std::string(e.what()).find("Decompression error"), std::string::npos) << name;
    }
  }
}

TEST(ZLibStreams, SourceIsLeftAfterTheCompressedData) {
  TBytesStream s;
  s.WriteBuffer(HelloZLib.data(), int64_t(HelloZLib.size()));
  s.WriteBuffer("TAIL", 4);
  s.SetPosition(0);
  {
    TZDecompressionStream u(s);
    std::string out(Hello.size(), '\0');
    u.ReadBuffer(out.data(), int64_t(out.size()));
    uint8_t b;
    EXPECT_EQ(u.Read(&b, 1), 0);
    EXPECT_EQ(out, Hello);
  }
  // Decoding stops at the end of the compressed data, leaving the source just before TAIL.
  EXPECT_EQ(s.Position(), int64_t(HelloZLib.size()));
}

TEST(ZLibStreams, DecompressionSeeksBySkippingAndRestarting) {
  const auto data = Sample(100000);
  const auto packed = ZCompressBytes(data);
  TPointerStream src(packed.data(), int64_t(packed.size()));
  TZDecompressionStream u(src);
  // Size reports the uncompressed length.
  EXPECT_EQ(u.Size(), int64_t(data.size()));
  EXPECT_EQ(u.Seek(50000, soBeginning), 50000);
  uint8_t b;
  u.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[50000]);
  // Seeking backward works too, by starting again from the beginning.
  EXPECT_EQ(u.Seek(10, soBeginning), 10);
  u.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[10]);
  // Decompression streams are read-only.
  EXPECT_THROW(u.Write(&b, 1), EZDecompressionError);
}

TEST(ZLibStreams, Crc32MatchesTheStandardCheckValue) {
  EXPECT_EQ(crc32(0, "123456789", 9), 0xCBF43926u);
  // Chained updates equal one pass.
  EXPECT_EQ(crc32(crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
  // An empty update keeps the start value 0.
  EXPECT_EQ(crc32(0, nullptr, 0), 0u);
}

}  // namespace
}  // namespace vantrel
