#include "platform/rtl/streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/memory_pages.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

// A stream's memory of this size or more is asked for in large pages (see memory_pages.h).
constexpr size_t KHugePagesFrom = 4 * KHugePage;

int64_t SeekTarget(int64_t AOffset, TSeekOrigin AOrigin, int64_t APosition, int64_t ASize) {
  switch (AOrigin) {
    case soBeginning: return AOffset;
    case soCurrent: return APosition + AOffset;
    case soEnd: return ASize + AOffset;
  }
  return APosition;
}

}  // namespace

// --- TStream ---------------------------------------------------------------

int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Read(p, Count);
    if (n <= 0) throw EReadError(SReadError);
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Write(p, Count);
    if (n <= 0) throw EWriteError(SWriteError);
    p += n;
    Count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::vector<uint8_t> buffer(size_t(std::min(Count, StreamCopyBlockSize)));
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = std::min<int64_t>(Count - done, int64_t(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

// --- TMemoryStream -----------------------------------------------------------

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  const int64_t end = FPosition + Count;
  if (end > FSize) {
    Reserve(end);
    if (FPosition > FSize) std::memset(FData.data() + FSize, 0, size_t(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FData.data() + FPosition, Buffer, size_t(Count));
  FPosition = end;
  return Count;
}

uint8_t* TMemoryStream::Claim(int64_t ACount) {
  if (FPosition < 0) FPosition = 0;
  Reserve(FPosition + std::max<int64_t>(ACount, 0));
  if (FPosition > FSize) {
    std::memset(FData.data() + FSize, 0, size_t(FPosition - FSize));
    FSize = FPosition;
  }
  return FData.data() + FPosition;
}

void TMemoryStream::Commit(int64_t ACount) {
  if (ACount <= 0) return;
  FPosition += ACount;
  FSize = std::max(FSize, FPosition);
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(Offset, Origin, FPosition, FSize);
  return FPosition;
}

void TMemoryStream::Reserve(int64_t ACapacity) {
  if (ACapacity <= int64_t(FData.size())) return;
  // The memory doubles, so that many small writes stay linear and large streams move
  // rarely; but only the bytes asked for are made (zeroed) in it, so that a growing
  // stream neither zeroes nor copies room it has not reached yet.
  if (size_t(ACapacity) > FData.capacity()) {
    size_t capacity = std::max<size_t>(size_t(ACapacity), 2 * FData.capacity());
    capacity = (capacity + 8191) & ~size_t(8191);
    // A new block, given its page hint before the bytes so far are copied into it.
    std::vector<uint8_t> grown;
    grown.reserve(capacity);
    if (capacity >= KHugePagesFrom) AskForHugePages(grown.data(), grown.capacity());
    grown.assign(FData.begin(), FData.end());
    FData.swap(grown);
  }
  FData.resize(size_t(ACapacity));
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (NewSize > FSize) {
    Reserve(NewSize);
    std::memset(FData.data() + FSize, 0, size_t(NewSize - FSize));
  }
  FSize = NewSize;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t count = Stream.Size();
  SetSize(count);
  if (count > 0) Stream.ReadBuffer(FData.data(), count);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  if (FSize > 0) Stream.WriteBuffer(FData.data(), FSize);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

// --- TBytesStream / TStringStream ------------------------------------------

TBytesStream::TBytesStream(std::vector<uint8_t> ABytes) {
  FSize = int64_t(ABytes.size());
  FData = std::move(ABytes);
}

const std::vector<uint8_t>& TBytesStream::Bytes() {
  FData.resize(size_t(FSize));
  return FData;
}

TStringStream::TStringStream(const std::string& AText)
    : TBytesStream(std::vector<uint8_t>(AText.begin(), AText.end())) {}

std::string TStringStream::DataString() const {
  return std::string(reinterpret_cast<const char*>(FData.data()), size_t(FSize));
}

// --- TPointerStream ------------------------------------------------------------

int64_t TPointerStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FData + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TPointerStream::Write(const void*, int64_t) { return 0; }

int64_t TPointerStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(Offset, Origin, FPosition, FSize);
  return FPosition;
}

// --- TFileStream -------------------------------------------------------------

TFileStream::TFileStream(const std::string& AFileName, uint16_t AMode) : FFileName(AFileName) {
  const bool create = (AMode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (AMode & 0x0003) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  FHandle = ::open(AFileName.c_str(), flags, 0666);
  if (FHandle < 0) {
    const std::string reason = std::strerror(errno);
    if (create) throw EFCreateError(Format(SFCreateError, AFileName, reason));
    throw EFOpenError(Format(SFOpenError, AFileName, reason));
  }
  struct stat st {};
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError(Format(SFOpenError, AFileName, std::strerror(EISDIR)));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::read(FHandle, p + done, size_t(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::write(FHandle, p + done, size_t(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(FHandle, off_t(Offset), whence);
  return result < 0 ? -1 : int64_t(result);
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return TStream::Size();
  return int64_t(st.st_size);
}

void TFileStream::SetSize(int64_t NewSize) {
  const int64_t pos = Position();
  if (::ftruncate(FHandle, off_t(NewSize)) != 0) throw EWriteError(SWriteError);
  if (pos > NewSize) Seek(NewSize, soBeginning);
}

// --- Writing a file whole ------------------------------------------------------

namespace {

[[noreturn]] void RaiseCreateError(const std::string& AFileName, int AError) {
  throw EFCreateError(Format(SFCreateError, AFileName, std::string(std::strerror(AError))));
}

// The file a name leads to: the target of a link, else the name itself.
std::string FileBehind(const std::string& AFileName) {
  struct stat LLink {};
  if (::lstat(AFileName.c_str(), &LLink) != 0 || !S_ISLNK(LLink.st_mode)) return AFileName;
  char LPath[PATH_MAX];
  return ::realpath(AFileName.c_str(), LPath) ? std::string(LPath) : AFileName;
}

// The folder of a file, for flushing its entries.
std::string FolderOf(const std::string& AFileName) {
  const size_t LSlash = AFileName.rfind('/');
  if (LSlash == std::string::npos) return ".";
  return LSlash == 0 ? "/" : AFileName.substr(0, LSlash);
}

}  // namespace

void WriteFileWhole(const std::string& AFileName, void (*AWrite)(void* AContext, TStream& AStream), void* AContext) {
  const std::string LTarget = FileBehind(AFileName);
  struct stat LOld {};
  const bool LReplaces = ::stat(LTarget.c_str(), &LOld) == 0;
  if (LReplaces && S_ISDIR(LOld.st_mode)) RaiseCreateError(AFileName, EISDIR);
  // A file that may not be written stays so: it is not replaced behind its back.
  if (LReplaces && ::faccessat(AT_FDCWD, LTarget.c_str(), W_OK, AT_EACCESS) != 0) RaiseCreateError(AFileName, errno);
  const std::string LTemp = LTarget + "." + TPath::GetRandomFileName() + ".tmp";
  const int LHandle = ::open(LTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (LHandle < 0) RaiseCreateError(AFileName, errno);
  try {
    TFileStream LFile(LHandle, LTemp);
    if (LReplaces) {
      // As far as this process may: a file of another owner becomes this one's.
      if (::fchown(LHandle, LOld.st_uid, LOld.st_gid) != 0) (void)::fchown(LHandle, uid_t(-1), LOld.st_gid);
      (void)::fchmod(LHandle, LOld.st_mode & 07777);
    }
    AWrite(AContext, LFile);
    // On the disk before it takes the old file's place: a crash leaves one or the other.
    if (::fsync(LHandle) != 0) throw EWriteError(Format("%s: %s", SWriteError, std::string(std::strerror(errno))));
    if (::rename(LTemp.c_str(), LTarget.c_str()) != 0) RaiseCreateError(AFileName, errno);
  } catch (...) {
    ::unlink(LTemp.c_str());
    throw;
  }
  const int LFolder = ::open(FolderOf(LTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (LFolder >= 0) {
    (void)::fsync(LFolder);
    ::close(LFolder);
  }
}

// --- TBinaryReader -------------------------------------------------------------

std::vector<uint8_t> TBinaryReader::ReadBytes(int64_t Count) {
  std::vector<uint8_t> bytes;
  if (Count <= 0) return bytes;
  // Grow with what actually arrives, so a lying count cannot reserve gigabytes.
  const int64_t chunk = 1 << 16;
  while (int64_t(bytes.size()) < Count) {
    const int64_t n = std::min(chunk, Count - int64_t(bytes.size()));
    const size_t old = bytes.size();
    bytes.resize(old + size_t(n));
    FStream->ReadBuffer(bytes.data() + old, n);
  }
  return bytes;
}

}  // namespace vantrel
