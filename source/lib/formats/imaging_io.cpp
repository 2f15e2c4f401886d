// The three I/O tables of image loads and saves and the buffered file stream.
#include "lib/formats/imaging_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "lib/formats/imaging_types.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Turns a table seek mode into a stream origin; any mode other than ioSeekCurrent or ioSeekEnd
// counts as ioSeekBeginning.
TSeekOrigin ToOrigin(int32_t AMode) {
  switch (AMode) {
    case ioSeekCurrent: return soCurrent;
    case ioSeekEnd: return soEnd;
    default: return soBeginning;
  }
}

// Files.
TImageIOHandle FileOpen(const void* AName, uint16_t AMode) {
  // The file stays owned by LFile until the buffered stream exists, so if constructing the buffer
  // throws, the file is still freed; on success the handle is the TBufferedStream, which FileClose
  // later frees along with the file.
  auto LFile = std::make_unique<TFileStream>(static_cast<const char*>(AName), AMode);
  auto LBuffered = std::make_unique<TBufferedStream>(LFile.get());
  LFile.release();
  return LBuffered.release();
}
TImageIOHandle FileOpenRead(const void* AName) { return FileOpen(AName, fmOpenRead | fmShareDenyWrite); }
TImageIOHandle FileOpenWrite(const void* AName) { return FileOpen(AName, fmCreate | fmShareDenyWrite); }
// The file is moved into a unique_ptr before the buffer is deleted, because the buffer's
// destructor still commits to it and seeks it; the file is freed only afterwards, at the end of
// scope.
void FileClose(TImageIOHandle AHandle) {
  auto* LBuffered = static_cast<TBufferedStream*>(AHandle);
  std::unique_ptr<TStream> LFile(LBuffered->Stream());
  delete LBuffered;
}
// Size here is the buffered size, so bytes written but not yet committed already count.
bool FileEof(TImageIOHandle AHandle) {
  auto* B = static_cast<TBufferedStream*>(AHandle);
  return B->Position() == B->Size();
}
// The mode goes through unchanged because TBufferedStream::Seek takes the ioSeek constants itself;
// an unknown mode throws there.
int64_t FileSeek(TImageIOHandle AHandle, int64_t AOffset, int32_t AMode) {
  return static_cast<TBufferedStream*>(AHandle)->Seek(AOffset, AMode);
}
int64_t FileTell(TImageIOHandle AHandle) { return static_cast<TBufferedStream*>(AHandle)->Position(); }
int64_t FileRead(TImageIOHandle AHandle, void* ABuffer, int64_t ACount) {
  return static_cast<TBufferedStream*>(AHandle)->Read(ABuffer, ACount);
}
int64_t FileWrite(TImageIOHandle AHandle, const void* ABuffer, int64_t ACount) {
  return static_cast<TBufferedStream*>(AHandle)->Write(ABuffer, ACount);
}

// A caller's stream.
TImageIOHandle StreamOpen(const void* AName) { return const_cast<void*>(AName); }
// The caller owns the stream, so closing does nothing.
void StreamClose(TImageIOHandle) {}
bool StreamEof(TImageIOHandle AHandle) {
  auto* S = static_cast<TStream*>(AHandle);
  return S->Position() == S->Size();
}
int64_t StreamSeek(TImageIOHandle AHandle, int64_t AOffset, int32_t AMode) {
  return static_cast<TStream*>(AHandle)->Seek(AOffset, ToOrigin(AMode));
}
int64_t StreamTell(TImageIOHandle AHandle) { return static_cast<TStream*>(AHandle)->Position(); }
int64_t StreamRead(TImageIOHandle AHandle, void* ABuffer, int64_t ACount) {
  return static_cast<TStream*>(AHandle)->Read(ABuffer, ACount);
}
int64_t StreamWrite(TImageIOHandle AHandle, const void* ABuffer, int64_t ACount) {
  return static_cast<TStream*>(AHandle)->Write(ABuffer, ACount);
}

// A caller's memory block.
TImageIOHandle MemoryOpen(const void* AName) { return const_cast<void*>(AName); }
// The block belongs to the caller; there is nothing to free.
void MemoryClose(TImageIOHandle) {}
// Uses >= because MemorySeek may leave Position beyond Size.
bool MemoryEof(TImageIOHandle AHandle) {
  auto* M = static_cast<TMemoryIOHandle*>(AHandle);
  return M->Position >= M->Size;
}
// No range check happens here: Position may become negative or pass Size, and MemoryTransferCount
// absorbs that on the next transfer. An unknown mode leaves Position as it was.
int64_t MemorySeek(TImageIOHandle AHandle, int64_t AOffset, int32_t AMode) {
  auto* M = static_cast<TMemoryIOHandle*>(AHandle);
  switch (AMode) {
    case ioSeekBeginning: M->Position = AOffset; break;
    case ioSeekCurrent: M->Position += AOffset; break;
    case ioSeekEnd: M->Position = M->Size + AOffset; break;
    default: break;
  }
  return M->Position;
}
int64_t MemoryTell(TImageIOHandle AHandle) { return static_cast<TMemoryIOHandle*>(AHandle)->Position; }
// The count is limited to the block; at or past its end (or before its start)
// nothing moves and 0 is returned, never a negative count.
int64_t MemoryTransferCount(TMemoryIOHandle* M, int64_t ACount) {
  // Example: Size 100, Position 90, ACount 20 gives 10. With Position 120 it is pulled back to 100
  // and 0 is returned; a negative Position is left as it is.
  if (M->Position < 0 || M->Position >= M->Size || ACount <= 0) {
    if (M->Position > M->Size) M->Position = M->Size;
    return 0;
  }
  return std::min(ACount, M->Size - M->Position);
}
int64_t MemoryRead(TImageIOHandle AHandle, void* ABuffer, int64_t ACount) {
  auto* M = static_cast<TMemoryIOHandle*>(AHandle);
  const int64_t LCount = MemoryTransferCount(M, ACount);
  if (LCount > 0) std::memcpy(ABuffer, M->Data + M->Position, static_cast<size_t>(LCount));
  // Position advances only by the bytes actually moved.
  M->Position += LCount;
  return LCount;
}
int64_t MemoryWrite(TImageIOHandle AHandle, const void* ABuffer, int64_t ACount) {
  auto* M = static_cast<TMemoryIOHandle*>(AHandle);
  const int64_t LCount = MemoryTransferCount(M, ACount);
  // Writes never grow the block; anything past Size is dropped and the short count returned.
  if (LCount > 0) std::memcpy(M->Data + M->Position, ABuffer, static_cast<size_t>(LCount));
  M->Position += LCount;
  return LCount;
}

}  // namespace

const TImageIOTable FileIO = {FileOpenRead, FileOpenWrite, FileClose, FileEof,
                              FileSeek,     FileTell,      FileRead,  FileWrite};
// The caller's TStream* is the handle for both reading and writing.
const TImageIOTable StreamIO = {StreamOpen, StreamOpen, StreamClose, StreamEof,
                                StreamSeek, StreamTell, StreamRead,  StreamWrite};
const TImageIOTable MemoryIO = {MemoryOpen, MemoryOpen, MemoryClose, MemoryEof,
                                MemorySeek, MemoryTell, MemoryRead,  MemoryWrite};

// Finds the end by seeking there and then restores the position. Example: position 40, end 100
// gives 60.
int64_t TImageIO::Remaining() const {
  const int64_t LPos = Tell();
  const int64_t LEnd = Seek(0, ioSeekEnd);
  Seek(LPos, ioSeekBeginning);
  return std::max<int64_t>(0, LEnd - LPos);
}

// A count of zero or less reads nothing and never throws; a short read throws, and a negative
// result is reported as 0 bytes.
void TImageIO::ReadExact(void* ABuffer, int64_t ACount) const {
  const int64_t LRead = ACount > 0 ? Read(ABuffer, ACount) : 0;
  if (LRead < ACount)
    throw EImagingError(Format("Image data is truncated: %d of %d bytes could be read.",
                               std::max<int64_t>(LRead, 0), ACount));
}

void TImageIO::WriteExact(const void* ABuffer, int64_t ACount) const {
  const int64_t LWritten = ACount > 0 ? Write(ABuffer, ACount) : 0;
  if (LWritten < ACount)
    throw EImagingError(Format("Could not write image data: %d of %d bytes written.",
                               std::max<int64_t>(LWritten, 0), ACount));
}

// ---------------------------------------------------------------------------
// TBufferedStream

TBufferedStream::TBufferedStream(TStream* AStream)
    : FBuffer(static_cast<size_t>(BufferSize)), FSize(AStream->Size()), FStream(AStream) {}

// Flushes a dirty window, then leaves the underlying stream at the buffered logical position, so
// the stream agrees with Position() once FileClose frees it.
TBufferedStream::~TBufferedStream() {
  try {
    Commit();
    FStream->Seek(Position(), soBeginning);
  } catch (...) {
    // A destructor must not throw; a failed final write was reported by Commit's callers.
  }
}

// Loads the window at FBufStart. Near the end of the file fewer bytes than FBufSize arrive, and
// FBytesInBuf records how many; reading nothing throws, so callers only load windows that lie
// inside the file.
void TBufferedStream::ReadBuffer() {
  if (FStream->Seek(FBufStart, soBeginning) != FBufStart)
    throw Exception("TBufferedStream.ReadBuffer: seek failed");
  const int64_t LRead = FStream->Read(FBuffer.data(), FBufSize);
  if (LRead <= 0) throw Exception("TBufferedStream.ReadBuffer: read failed");
  FBytesInBuf = LRead;
}

// Only FBytesInBuf bytes are written, so a partly filled last window never pads the file with
// zeros.
void TBufferedStream::WriteBuffer() {
  if (FStream->Seek(FBufStart, soBeginning) != FBufStart)
    throw Exception("TBufferedStream.WriteBuffer: seek failed");
  if (FStream->Write(FBuffer.data(), FBytesInBuf) != FBytesInBuf)
    throw Exception("TBufferedStream.WriteBuffer: write failed");
}

void TBufferedStream::Commit() {
  if (FDirty) {
    WriteBuffer();
    FDirty = false;
  }
}

// The window is committed before it is reused, and the buffer is zeroed so no bytes of the
// previous window carry over.
void TBufferedStream::MoveToNextWindow() {
  Commit();
  FBufStart += FBufSize;
  FBufPos = 0;
  FBytesInBuf = 0;
  std::fill(FBuffer.begin(), FBuffer.end(), uint8_t(0));
}

int64_t TBufferedStream::Read(void* ABuffer, int64_t ACount) {
  // Clamped to the buffered size, which includes uncommitted writes. Example: size 20000, position
  // 16000, ACount 10000 gives 4000.
  const int64_t LCount = std::min(ACount, FSize - Position());
  if (LCount <= 0) return 0;
  if (FBytesInBuf == 0) ReadBuffer();
  auto* LDst = static_cast<uint8_t*>(ABuffer);
  int64_t LDone = 0;
  for (;;) {
    // The max guards a position that lies beyond the bytes loaded into this window. Example: at
    // offset 16380 reading 10 copies 4 bytes, moves to the window at 16384, reloads it and copies
    // the remaining 6.
    const int64_t N = std::min(std::max<int64_t>(0, FBytesInBuf - FBufPos), LCount - LDone);
    std::memcpy(LDst + LDone, FBuffer.data() + FBufPos, static_cast<size_t>(N));
    LDone += N;
    FBufPos += N;
    if (LDone >= LCount) break;
    MoveToNextWindow();
    ReadBuffer();
  }
  // A window that was read to its very end is left at once, so the next call starts cleanly at the
  // next window.
  if (FBufPos == FBufSize) MoveToNextWindow();
  return LCount;
}

int64_t TBufferedStream::Write(const void* ABuffer, int64_t ACount) {
  if (ACount <= 0) return 0;
  // An empty window that lies inside the file is loaded first; otherwise committing it would
  // overwrite file bytes this write never touched.
  if (FBytesInBuf == 0 && FBufStart < FSize) ReadBuffer();
  const auto* LSrc = static_cast<const uint8_t*>(ABuffer);
  int64_t LDone = 0;
  for (;;) {
    const int64_t N = std::min(FBufSize - FBufPos, ACount - LDone);
    std::memcpy(FBuffer.data() + FBufPos, LSrc + LDone, static_cast<size_t>(N));
    FDirty = true;
    LDone += N;
    FBufPos += N;
    FBytesInBuf = std::max(FBytesInBuf, FBufPos);
    // The logical size grows as soon as bytes pass the old end, before anything reaches the file.
    FSize = std::max(FSize, FBufStart + FBytesInBuf);
    if (LDone >= ACount) break;
    FBytesInBuf = FBufSize;
    MoveToNextWindow();
    // The next window is loaded only when it holds existing file data; past the end it stays
    // zeroed.
    if (FBufStart < FSize) ReadBuffer();
  }
  if (FBufPos == FBufSize) MoveToNextWindow();
  // Always reports the full count; failures surface only as exceptions from the commit.
  return ACount;
}

int64_t TBufferedStream::Seek(int64_t AOffset, int32_t AOrigin) {
  int64_t LPos;
  switch (AOrigin) {
    case ioSeekBeginning: LPos = AOffset; break;
    case ioSeekCurrent: LPos = Position() + AOffset; break;
    case ioSeekEnd: LPos = FSize + AOffset; break;
    default: throw Exception("TBufferedStream.Seek: invalid origin");
  }
  if (LPos < 0) throw Exception("TBufferedStream.Seek: invalid position");
  // Windows are aligned to BufferSize. Example: position 40000 lies in the window at 32768, with
  // FBufPos 7232.
  const int64_t LStart = LPos - LPos % FBufSize;
  // Moving to another window commits the old one and marks the new one empty, so Read or Write
  // loads it lazily; seeking inside the current window keeps the buffer.
  if (LStart != FBufStart) {
    Commit();
    FBufStart = LStart;
    FBytesInBuf = 0;
    std::fill(FBuffer.begin(), FBuffer.end(), uint8_t(0));
  }
  FBufPos = LPos - FBufStart;
  return LPos;
}

}  // namespace vantrel
