// Where image readers and writers get their bytes: one I/O table per kind of
// source (files through a buffered stream, a caller's stream, a memory block).
// Every load or save carries its own table and handle, so loads on different
// threads never share I/O state.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel {

class TStream;

using TImageIOHandle = void*;

// Seek modes of the tables.
constexpr int32_t ioSeekBeginning = 0;
constexpr int32_t ioSeekCurrent = 1;
constexpr int32_t ioSeekEnd = 2;

struct TImageIOTable {
  // The name is a file name (const char*), a TStream* or a TMemoryIOHandle*.
  TImageIOHandle (*OpenRead)(const void* AName);
  TImageIOHandle (*OpenWrite)(const void* AName);
  void (*Close)(TImageIOHandle AHandle);
  bool (*Eof)(TImageIOHandle AHandle);
  int64_t (*Seek)(TImageIOHandle AHandle, int64_t AOffset, int32_t AMode);
  int64_t (*Tell)(TImageIOHandle AHandle);
  int64_t (*Read)(TImageIOHandle AHandle, void* ABuffer, int64_t ACount);
  int64_t (*Write)(TImageIOHandle AHandle, const void* ABuffer, int64_t ACount);
};

extern const TImageIOTable FileIO;
extern const TImageIOTable StreamIO;
extern const TImageIOTable MemoryIO;

// A caller's memory block: reads and writes stay inside Size bytes.
struct TMemoryIOHandle {
  uint8_t* Data = nullptr;
  int64_t Position = 0;
  int64_t Size = 0;
};

// One open source or target of a load or save.
struct TImageIO {
  const TImageIOTable* Table = nullptr;
  TImageIOHandle Handle = nullptr;

  int64_t Read(void* ABuffer, int64_t ACount) const { return Table->Read(Handle, ABuffer, ACount); }
  int64_t Write(const void* ABuffer, int64_t ACount) const { return Table->Write(Handle, ABuffer, ACount); }
  int64_t Seek(int64_t AOffset, int32_t AMode) const { return Table->Seek(Handle, AOffset, AMode); }
  int64_t Tell() const { return Table->Tell(Handle); }
  bool Eof() const { return Table->Eof(Handle); }
  // Bytes between the position and the end (0 when at or past the end).
  int64_t Remaining() const;
  // Reads exactly ACount bytes or raises EImagingError (truncated data).
  void ReadExact(void* ABuffer, int64_t ACount) const;
  // Writes exactly ACount bytes or raises EImagingError.
  void WriteExact(const void* ABuffer, int64_t ACount) const;
};

// A 16 KiB window over a stream, so that the readers' many small reads and
// writes do not reach the file one by one.
class TBufferedStream {
 public:
  static constexpr int64_t BufferSize = 16384;

  explicit TBufferedStream(TStream* AStream);
  ~TBufferedStream();
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  int64_t Read(void* ABuffer, int64_t ACount);
  int64_t Write(const void* ABuffer, int64_t ACount);
  int64_t Seek(int64_t AOffset, int32_t AOrigin);
  void Commit();

  TStream* Stream() const { return FStream; }
  int64_t Position() const { return FBufStart + FBufPos; }
  void SetPosition(int64_t AValue) { Seek(AValue, ioSeekBeginning); }
  int64_t Size() const { return FSize; }

 private:
  void ReadBuffer();
  void WriteBuffer();
  void MoveToNextWindow();

  std::vector<uint8_t> FBuffer;
  int64_t FBufSize = BufferSize;
  int64_t FBufStart = 0;
  int64_t FBufPos = 0;
  int64_t FBytesInBuf = 0;
  int64_t FSize = 0;
  bool FDirty = false;
  TStream* FStream;
};

}  // namespace vantrel
