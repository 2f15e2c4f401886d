// Deflate and inflate as streams over zlib, and CRC-32. Compressed model bodies,
// baked animation data and ZIP entries all pass through here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/streams.h"

namespace vantrel {

class EZLibError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

enum class TZCompressionLevel : uint8_t { zcNone, zcFastest, zcDefault, zcMax };
using TZCompressionLevel::zcDefault;
using TZCompressionLevel::zcFastest;
using TZCompressionLevel::zcMax;
using TZCompressionLevel::zcNone;

// Window bits as zlib takes them: 15 writes/reads a zlib wrapper, -15 raw deflate,
// 15 + 16 a gzip wrapper, 15 + 32 (reading only) detects zlib or gzip.
constexpr int ZWindowBitsZLib = 15;
constexpr int ZWindowBitsRaw = -15;
constexpr int ZWindowBitsGZip = 31;
constexpr int ZWindowBitsAuto = 47;

// Called per internal buffer with the stream whose position has moved.
using TZProgressEvent = std::function<void(TStream& Sender)>;

struct TZStreamState;

// Data written here leave deflated into Dest. The compressed form is complete once
// the stream is freed (or Finish is called); Dest stays the caller's.
class TZCompressionStream : public TStream {
 public:
  TZCompressionStream(TStream& Dest, TZCompressionLevel Level = zcDefault,
                      int WindowBits = ZWindowBitsZLib);
  ~TZCompressionStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;  // raises
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only the current position (bytes taken in) can be asked for.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FTotalIn; }
  // Flushes the last block and the trailer; further writes raise.
  void Finish();
  // Compressed bytes per uncompressed byte so far, in percent saved.
  double CompressionRate() const;

  TZProgressEvent OnProgress;

 private:
  void Deflate(int AFlush);
  TStream& FDest;
  std::unique_ptr<TZStreamState> FState;
  std::vector<uint8_t> FBuffer;
  int64_t FTotalIn = 0;
  int64_t FTotalOut = 0;
  bool FFinished = false;
};

// Reads inflated data out of Source, starting at Source's position. The default
// window bits accept a zlib or a gzip wrapper. A source that is empty from the start
// reads as an empty stream; corrupt or truncated data raise EZDecompressionError.
// When the compressed data end, Source is left right after them.
class TZDecompressionStream : public TStream {
 public:
  explicit TZDecompressionStream(TStream& Source, int WindowBits = ZWindowBitsAuto);
  ~TZDecompressionStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;  // raises
  // Forward seeks read and discard; backward seeks restart from the beginning.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;

  TZProgressEvent OnProgress;

 private:
  void Restart();
  TStream& FSource;
  int64_t FSourceStart;
  std::unique_ptr<TZStreamState> FState;
  std::vector<uint8_t> FBuffer;
  int64_t FPosition = 0;   // uncompressed bytes delivered
  int64_t FSourceRead = 0; // compressed bytes taken from Source
  bool FEnded = false;
};

// Whole-buffer helpers.
std::vector<uint8_t> ZCompressBytes(const std::vector<uint8_t>& AData,
                                    TZCompressionLevel ALevel = zcDefault,
                                    int AWindowBits = ZWindowBitsZLib);
std::vector<uint8_t> ZDecompressBytes(const std::vector<uint8_t>& AData,
                                      int AWindowBits = ZWindowBitsAuto);

// zlib's CRC-32 (start with 0), over buffers of any length.
uint32_t crc32(uint32_t ACrc, const void* AData, size_t ACount);

}  // namespace vantrel
