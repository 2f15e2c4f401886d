/*
 * Wraps zlib in stream classes: TZCompressionStream deflates whatever is written to it into a
 * destination stream, TZDecompressionStream inflates from a source stream on each Read, and two
 * helpers run them over byte vectors. Each stream owns a TZStreamState and a 64 KiB buffer;
 * compressed output passes through that buffer on its way to the destination, and compressed input
 * passes through it on its way from the source. Deflate states are recycled through one
 * thread-local spare, taken in the compression stream's constructor and handed back in its
 * destructor. Decompression seeks forward by reading and backward by starting over from the source
 * position recorded at construction.
 */
#include "platform/rtl/zlib_streams.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace vantrel {

// Level and WindowBits record what the deflate state was created with, so TakeDeflater can tell
// whether a spare state fits a new stream.
struct TZStreamState {
  z_stream Z{};
  int Level = 0;
  int WindowBits = 0;
};

namespace {

// Size of each stream's own buffer and of the chunks ZDecompressBytes reads.
constexpr size_t ZBufferSize = 64 * 1024;

int ZLevel(TZCompressionLevel ALevel) {
  switch (ALevel) {
    case zcNone: return Z_NO_COMPRESSION;
    case zcFastest: return Z_BEST_SPEED;
    case zcDefault: return Z_DEFAULT_COMPRESSION;
    case zcMax: return Z_BEST_COMPRESSION;
  }
  // An out-of-range enumeration value falls back to the default level.
  return Z_DEFAULT_COMPRESSION;
}

std::string ZMessage(const z_stream& AZ, int ACode) {
  // zlib's own message wins when set; otherwise the return code picks a generic text.
  if (AZ.msg) return AZ.msg;
  switch (ACode) {
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_NEED_DICT: return "need dictionary";
    case Z_STREAM_ERROR: return "stream error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "data error";
  }
}

// One finished deflate state per thread is kept for the next stream with the same
// settings: archives add many small entries, and a fresh state per entry costs more
// than compressing a small file.
struct TSpareDeflater {
  std::unique_ptr<TZStreamState> State;
  ~TSpareDeflater() {
    // The spare must be ended through zlib before it is freed, and thread exit destroys this
    // holder.
    if (State) deflateEnd(&State->Z);
  }
};
thread_local TSpareDeflater SpareDeflater;

std::unique_ptr<TZStreamState> TakeDeflater(int ALevel, int AWindowBits) {
  auto& spare = SpareDeflater.State;
  // A spare is reused only when level and window bits match and deflateReset succeeds; otherwise
  // it stays the spare and a new state is made.
  if (spare && spare->Level == ALevel && spare->WindowBits == AWindowBits && deflateReset(&spare->Z) == Z_OK)
    return std::move(spare);
  auto state = std::make_unique<TZStreamState>();
  // memLevel 8 is zlib's default; the window bits also choose zlib, gzip or raw framing as zlib
  // defines them.
  const int rc = deflateInit2(&state->Z, ALevel, Z_DEFLATED, AWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw EZCompressionError("Compression error: " + ZMessage(state->Z, rc));
  state->Level = ALevel;
  state->WindowBits = AWindowBits;
  return state;
}

void ReturnDeflater(std::unique_ptr<TZStreamState> AState) {
  // Only one spare is kept: the previous one is ended and replaced by the newest.
  if (SpareDeflater.State) deflateEnd(&SpareDeflater.State->Z);
  SpareDeflater.State = std::move(AState);
}

}  // namespace

// --- TZCompressionStream -------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream& Dest, TZCompressionLevel Level, int WindowBits)
    : FDest(Dest), FState(TakeDeflater(ZLevel(Level), WindowBits)), FBuffer(ZBufferSize) {}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; call Finish explicitly to see write errors.
  }
  // The state goes back even when Finish failed, because TakeDeflater resets a spare before
  // reusing it.
  ReturnDeflater(std::move(FState));
}

void TZCompressionStream::Deflate(int AFlush) {
  z_stream& z = FState->Z;
  int rc;
  do {
    z.next_out = FBuffer.data();
    z.avail_out = uInt(FBuffer.size());
    // Each pass offers the whole buffer. A full buffer means deflate may have more to emit; with
    // Z_FINISH the loop continues until Z_STREAM_END.
    rc = deflate(&z, AFlush);
    // Only Z_STREAM_ERROR counts as failure; Z_BUF_ERROR just means no progress was possible on
    // this pass.
    if (rc == Z_STREAM_ERROR) throw EZCompressionError("Compression error: " + ZMessage(z, rc));
    const size_t have = FBuffer.size() - z.avail_out;
    if (have > 0) {
      FDest.WriteBuffer(FBuffer.data(), int64_t(have));
      FTotalOut += int64_t(have);
      if (OnProgress) OnProgress(*this);
    }
  } while (z.avail_out == 0 || (AFlush == Z_FINISH && rc != Z_STREAM_END));
}

int64_t TZCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (FFinished) throw EZCompressionError("Compression stream already finished");
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    // avail_in is a uInt, so input is fed in pieces of at most 1 GiB; Deflate loops until output
    // stops filling the buffer, which consumes the whole piece.
    const uInt n = uInt(std::min<int64_t>(left, 1 << 30));
    FState->Z.next_in = const_cast<Bytef*>(p);
    FState->Z.avail_in = n;
    Deflate(Z_NO_FLUSH);
    p += n;
    left -= n;
  }
  // Counts uncompressed bytes; Seek reports this total as the position.
  FTotalIn += Count;
  return Count;
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  // The flag is set before deflating, so a finish that throws is not retried by the destructor,
  // and later writes raise.
  FFinished = true;
  FState->Z.next_in = nullptr;
  FState->Z.avail_in = 0;
  Deflate(Z_FINISH);
}

int64_t TZCompressionStream::Read(void*, int64_t) {
  throw EZCompressionError("Invalid stream operation");
}

int64_t TZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return FTotalIn;
  throw EZCompressionError("Invalid stream operation");
}

double TZCompressionStream::CompressionRate() const {
  // Percentage saved: 1000 bytes in and 250 out gives 75. Output larger than input gives a
  // negative rate, and no input gives 0.
  return FTotalIn == 0 ? 0.0 : (1.0 - double(FTotalOut) / double(FTotalIn)) * 100.0;
}

// --- TZDecompressionStream -----------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream& Source, int WindowBits)
    : FSource(Source),
      FSourceStart(Source.Position()),
      FState(std::make_unique<TZStreamState>()),
      FBuffer(ZBufferSize) {
  // FSourceStart, taken before any read, is where Restart rewinds the source.
  const int rc = inflateInit2(&FState->Z, WindowBits);
  if (rc != Z_OK) throw EZDecompressionError("Decompression error: " + ZMessage(FState->Z, rc));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&FState->Z); }

int64_t TZDecompressionStream::Read(void* Buffer, int64_t Count) {
  z_stream& z = FState->Z;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && !FEnded) {
    if (z.avail_in == 0) {
      const int64_t n = FSource.Read(FBuffer.data(), int64_t(FBuffer.size()));
      if (n <= 0) {
        // A source that ends before any byte arrived is an empty stream and reads as 0 bytes;
        // ending later, before Z_STREAM_END, is truncated data.
        if (FSourceRead == 0) {
          FEnded = true;  // nothing at all: an empty stream
          break;
        }
        throw EZDecompressionError("Decompression error: unexpected end of compressed data");
      }
      FSourceRead += n;
      z.next_in = FBuffer.data();
      z.avail_in = uInt(n);
      if (OnProgress) OnProgress(*this);
    }
    // Output is also capped at 1 GiB per inflate call because avail_out is a uInt.
    const uInt want = uInt(std::min<int64_t>(Count - done, 1 << 30));
    z.next_out = out + done;
    z.avail_out = want;
    const int rc = inflate(&z, Z_NO_FLUSH);
    done += want - z.avail_out;
    // The source is read in whole chunks, so input past the end of the compressed data is handed
    // back: a 100-byte stream read as a 300-byte chunk seeks the source back 200.
    if (rc == Z_STREAM_END) {
      FEnded = true;
      // Leave the source right after the compressed data.
      if (z.avail_in > 0) FSource.Seek(-int64_t(z.avail_in), soCurrent);
      FSourceRead -= z.avail_in;
      z.avail_in = 0;
    } else if (rc == Z_BUF_ERROR) {
      // With both input and room left, Z_BUF_ERROR is an error; otherwise it only means more input
      // or more room is needed, and the loop continues.
      if (z.avail_in != 0 && z.avail_out != 0)
        throw EZDecompressionError("Decompression error: " + ZMessage(z, rc));
    } else if (rc != Z_OK) {
      throw EZDecompressionError("Decompression error: " + ZMessage(z, rc));
    }
  }
  FPosition += done;
  return done;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError("Invalid stream operation");
}

void TZDecompressionStream::Restart() {
  // Decompression starts again from the beginning, so a backward seek costs as much as reading up
  // to its target.
  inflateReset(&FState->Z);
  FState->Z.avail_in = 0;
  FSource.SetPosition(FSourceStart);
  FPosition = 0;
  FSourceRead = 0;
  FEnded = false;
}

int64_t TZDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target;
  if (Origin == soBeginning) {
    target = Offset;
  } else if (Origin == soCurrent) {
    target = FPosition + Offset;
  } else {
    // soEnd needs Size(), which decompresses to the end and back.
    target = Size() + Offset;
  }
  if (target < 0) throw EZDecompressionError("Invalid stream operation");
  // At position 5000, Seek(1000, soBeginning) restarts and rereads 1000 bytes; a target past the
  // end stops there, and the returned position shows where.
  if (target < FPosition) Restart();
  uint8_t scratch[8192];
  while (FPosition < target) {
    if (Read(scratch, std::min<int64_t>(target - FPosition, sizeof scratch)) == 0) break;
  }
  return FPosition;
}

// Decompresses everything to find the length, then seeks back to the old position, which restarts
// and rereads up to it.
int64_t TZDecompressionStream::Size() {
  const int64_t pos = FPosition;
  uint8_t scratch[8192];
  while (Read(scratch, sizeof scratch) > 0) {
  }
  const int64_t size = FPosition;
  Seek(pos, soBeginning);
  return size;
}

// --- helpers -------------------------------------------------------------------

std::vector<uint8_t> ZCompressBytes(const std::vector<uint8_t>& AData, TZCompressionLevel ALevel,
                                    int AWindowBits) {
  TBytesStream out;
  {
    TZCompressionStream z(out, ALevel, AWindowBits);
    z.WriteBuffer(AData.data(), int64_t(AData.size()));
    // Finishing inside the block reports write errors here; the destructor then finds the stream
    // finished and only recycles the state.
    z.Finish();
  }
  // The output is complete only once the compressor has been destroyed.
  return out.Bytes();
}

std::vector<uint8_t> ZDecompressBytes(const std::vector<uint8_t>& AData, int AWindowBits) {
  TPointerStream in(AData.data(), int64_t(AData.size()));
  TZDecompressionStream z(in, AWindowBits);
  TBytesStream out;
  std::vector<uint8_t> buffer(ZBufferSize);
  for (;;) {
    const int64_t n = z.Read(buffer.data(), int64_t(buffer.size()));
    // Read returns 0 only at the end of the compressed data or for empty input; truncated data
    // raises instead.
    if (n == 0) break;
    out.WriteBuffer(buffer.data(), n);
  }
  return out.Bytes();
}

uint32_t crc32(uint32_t ACrc, const void* AData, size_t ACount) {
  // crc32_z takes a size_t length, so counts over 4 GiB need no splitting; pass 0 as ACrc to start
  // and the previous result to continue.
  return uint32_t(::crc32_z(ACrc, static_cast<const Bytef*>(AData), ACount));
}

}  // namespace vantrel
