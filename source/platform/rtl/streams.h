// Byte streams of the run-time library: the abstract stream, memory, byte-array,
// string and file streams, a read-only view over foreign memory, and little-endian
// binary readers and writers. Every file format of the engine reads and writes
// through these.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

enum TSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
// The numeric origins of the older Seek form.
constexpr TSeekOrigin soFromBeginning = soBeginning;
constexpr TSeekOrigin soFromCurrent = soCurrent;
constexpr TSeekOrigin soFromEnd = soEnd;

// The block size of stream-to-stream copies.
constexpr int64_t StreamCopyBlockSize = 1024 * 1024;

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t APosition) { Seek(APosition, soBeginning); }
  virtual int64_t Size();
  // Streams that cannot change their size raise EStreamError. (EStreamError and its
  // family EReadError, EWriteError, EFOpenError, EFCreateError live in sysutils.h.)
  virtual void SetSize(int64_t NewSize);

  // Exactly Count bytes, else EReadError / EWriteError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);

  // Copies Count bytes from Source's position (Count = 0: all of Source, from its
  // start) in blocks of StreamCopyBlockSize; returns the bytes copied.
  int64_t CopyFrom(TStream& Source, int64_t Count = 0);

  template <class T>
  void ReadData(T& AValue) {
    static_assert(std::is_trivially_copyable_v<T>);
    ReadBuffer(&AValue, sizeof(T));
  }
  template <class T>
  void WriteData(const T& AValue) {
    static_assert(std::is_trivially_copyable_v<T>);
    WriteBuffer(&AValue, sizeof(T));
  }
};

// A stream over one block of memory that it owns and grows on write.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t NewSize) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  void Clear();
  // Room for ACapacity bytes without moving the memory (a writer that knows how much is
  // coming spares the stream its growing steps); never shrinks.
  int64_t Capacity() const { return int64_t(FData.size()); }
  void SetCapacity(int64_t ACapacity) { Reserve(ACapacity); }
  // Writing in place: the memory at the position, with room for ACount bytes (the stream
  // grows as for a write; what lies there is undefined until written). Commit then says
  // how many bytes were written there: the position moves past them. Memory claimed
  // before is valid until the next Claim, Write or size change.
  uint8_t* Claim(int64_t ACount);
  void Commit(int64_t ACount);

  void LoadFromStream(TStream& Stream);  // the whole of Stream, from its start
  void SaveToStream(TStream& Stream);    // the whole memory
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

 protected:
  void Reserve(int64_t ACapacity);

  std::vector<uint8_t> FData;  // its size is the capacity
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A memory stream whose memory is a byte array.
class TBytesStream : public TMemoryStream {
 public:
  TBytesStream() = default;
  explicit TBytesStream(std::vector<uint8_t> ABytes);
  // The bytes written so far (exactly Size of them).
  const std::vector<uint8_t>& Bytes();
};

// A byte-array stream over UTF-8 text.
class TStringStream : public TBytesStream {
 public:
  TStringStream() = default;
  explicit TStringStream(const std::string& AText);
  std::string DataString() const;
  void WriteString(const std::string& AText) { WriteBuffer(AText.data(), int64_t(AText.size())); }
};

// A read-only stream over memory that stays the caller's.
class TPointerStream : public TStream {
 public:
  TPointerStream(const void* AData, int64_t ASize)
      : FData(static_cast<const uint8_t*>(AData)), FSize(ASize) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  const uint8_t* Memory() const { return FData; }

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

// File open modes. Share modes are accepted and ignored on this platform.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;  // create or truncate, read and write

class TFileStream : public TStream {
 public:
  // Raises EFOpenError "Cannot open file "%s". %s" or, with fmCreate,
  // EFCreateError "Cannot create file "%s". %s".
  TFileStream(const std::string& AFileName, uint16_t AMode);
  // Takes over a file opened by the system (closed when the stream goes).
  TFileStream(int AHandle, const std::string& AFileName) : FFileName(AFileName), FHandle(AHandle) {}
  ~TFileStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

// Writes a file whole or not at all. AWrite(stream) writes the whole content into memory
// first: when it raises, AFileName was not touched. The content then goes into a new
// file beside AFileName (short random name, same folder), which is flushed to the disk
// and takes AFileName's place in one step, with the old file's permissions and owner;
// when that fails (a full disk), the new file is removed and AFileName stays as it was,
// byte for byte. What a new file must not replace is written in place, as opening it for
// writing would (its old content is then lost only when the disk fails during the write):
// anything but a plain file (a pipe, a device), a file with other names (hard links),
// a file whose folder takes no new file, or one whose owner this process cannot give a
// new file. A symbolic link is followed (also one that leads to no file yet, which is
// created): what it leads to is written, the link stays. A file that may not be written,
// a folder and a missing folder are refused with EFCreateError naming AFileName.
void WriteFileWhole(const std::string& AFileName, void (*AWrite)(void* AContext, TStream& AStream), void* AContext);
// A name for a new file in AFileName's folder that is to take AFileName's place: short
// whatever AFileName's length (a legal name stays legal), hidden and random.
std::string TemporaryNameBeside(const std::string& AFileName);
template <class F>
void WriteFileWhole(const std::string& AFileName, F&& AWrite) {
  WriteFileWhole(
      AFileName, [](void* AContext, TStream& AStream) { (*static_cast<std::remove_reference_t<F>*>(AContext))(AStream); },
      const_cast<void*>(static_cast<const void*>(&AWrite)));
}
// Makes AFileName anew through AWrite, which writes the new content into the file it is
// given (a new file under TemporaryNameBeside, removed at the end). For writers that need
// a file of their own (archives). That content is then saved as WriteFileWhole saves (the
// same refusals, links followed, permissions and owner kept); a failure leaves the old
// file as it was and no file beside it.
void ReplaceFileThrough(const std::string& AFileName, void (*AWrite)(void* AContext, const std::string& ATemp),
                        void* AContext);
template <class F>
void ReplaceFileThrough(const std::string& AFileName, F&& AWrite) {
  ReplaceFileThrough(
      AFileName,
      [](void* AContext, const std::string& ATemp) { (*static_cast<std::remove_reference_t<F>*>(AContext))(ATemp); },
      const_cast<void*>(static_cast<const void*>(&AWrite)));
}

// Little-endian typed reading from a stream; short reads raise EReadError.
class TBinaryReader {
 public:
  explicit TBinaryReader(TStream& AStream) : FStream(&AStream) {}
  TBinaryReader(std::unique_ptr<TStream> AStream)
      : FStream(AStream.get()), FOwned(std::move(AStream)) {}

  TStream& BaseStream() { return *FStream; }
  uint8_t ReadByte() { return ReadValue<uint8_t>(); }
  bool ReadBoolean() { return ReadValue<uint8_t>() != 0; }
  int8_t ReadShortInt() { return ReadValue<int8_t>(); }
  int16_t ReadInt16() { return ReadValue<int16_t>(); }
  uint16_t ReadUInt16() { return ReadValue<uint16_t>(); }
  int32_t ReadInt32() { return ReadValue<int32_t>(); }
  uint32_t ReadUInt32() { return ReadValue<uint32_t>(); }
  int64_t ReadInt64() { return ReadValue<int64_t>(); }
  uint64_t ReadUInt64() { return ReadValue<uint64_t>(); }
  float ReadSingle() { return ReadValue<float>(); }
  double ReadDouble() { return ReadValue<double>(); }
  std::vector<uint8_t> ReadBytes(int64_t Count);

 private:
  template <class T>
  T ReadValue() {
    static_assert(std::endian::native == std::endian::little, "little-endian host expected");
    T value;
    FStream->ReadBuffer(&value, sizeof(T));
    return value;
  }
  TStream* FStream;
  std::unique_ptr<TStream> FOwned;
};

// Little-endian typed writing to a stream; short writes raise EWriteError.
class TBinaryWriter {
 public:
  explicit TBinaryWriter(TStream& AStream) : FStream(&AStream) {}
  TBinaryWriter(std::unique_ptr<TStream> AStream)
      : FStream(AStream.get()), FOwned(std::move(AStream)) {}

  TStream& BaseStream() { return *FStream; }
  void Write(uint8_t AValue) { WriteValue(AValue); }
  void Write(bool AValue) { WriteValue<uint8_t>(AValue ? 1 : 0); }
  void Write(int8_t AValue) { WriteValue(AValue); }
  void Write(int16_t AValue) { WriteValue(AValue); }
  void Write(uint16_t AValue) { WriteValue(AValue); }
  void Write(int32_t AValue) { WriteValue(AValue); }
  void Write(uint32_t AValue) { WriteValue(AValue); }
  void Write(int64_t AValue) { WriteValue(AValue); }
  void Write(uint64_t AValue) { WriteValue(AValue); }
  void Write(float AValue) { WriteValue(AValue); }
  void Write(double AValue) { WriteValue(AValue); }
  void Write(const std::vector<uint8_t>& ABytes) {
    FStream->WriteBuffer(ABytes.data(), int64_t(ABytes.size()));
  }
  void Write(const void* AData, int64_t ACount) { FStream->WriteBuffer(AData, ACount); }

 private:
  template <class T>
  void WriteValue(T AValue) {
    static_assert(std::endian::native == std::endian::little, "little-endian host expected");
    FStream->WriteBuffer(&AValue, sizeof(T));
  }
  TStream* FStream;
  std::unique_ptr<TStream> FOwned;
};

}  // namespace vantrel
