#include "platform/rtl/streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/memory_pages.h"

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
  WriteFileWhole(FileName, [this](TStream& AStream) { SaveToStream(AStream); });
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

[[noreturn]] void RaiseWriteError(int AError) {
  throw EWriteError(Format("%s: %s", SWriteError, std::string(std::strerror(AError))));
}

// The folder of a file.
std::string FolderOf(const std::string& AFileName) {
  const size_t LSlash = AFileName.rfind('/');
  if (LSlash == std::string::npos) return ".";
  return LSlash == 0 ? "/" : AFileName.substr(0, LSlash);
}

// The name of the file AFileName leads to: through symbolic links, each read relative
// to its own folder; empty when that is not the file AInfo describes (a link of the
// system's own that leads to no name, such as a process's open files).
std::string FileBehind(const std::string& AFileName, const struct stat& AInfo) {
  std::string LName = AFileName;
  for (int LHop = 0; LHop < 40; ++LHop) {
    struct stat LStat {};
    if (::lstat(LName.c_str(), &LStat) != 0) return {};
    if (!S_ISLNK(LStat.st_mode))
      return LStat.st_dev == AInfo.st_dev && LStat.st_ino == AInfo.st_ino ? LName : std::string();
    char LLink[PATH_MAX];
    const ssize_t LLength = ::readlink(LName.c_str(), LLink, sizeof(LLink));
    if (LLength <= 0 || size_t(LLength) >= sizeof(LLink)) return {};
    const std::string LTarget(LLink, size_t(LLength));
    LName = LTarget.front() == '/' ? LTarget : FolderOf(LName) + "/" + LTarget;
  }
  return {};
}

// A name for a new file in AFolder: short, whatever the length of the file it stands in
// for, and random, so that saves on other threads and in other processes pick others.
std::string TemporaryName(const std::string& AFolder) {
  static constexpr char KAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device LSource;
  uint64_t LBits = (uint64_t(LSource()) << 32) | LSource();
  std::string LName = AFolder + "/.vx";
  for (int I = 0; I < 8; ++I, LBits /= 36) LName += KAlphabet[LBits % 36];
  return LName + ".tmp";
}

// Whether a new file could not be made for a reason that writing the old one in place
// would not meet too (the folder takes no new file, or no name that long); a full disk is
// no such reason, as the old file would be emptied first.
bool WritesInPlaceInstead(int AError) {
  return AError == EACCES || AError == EPERM || AError == EROFS || AError == ENAMETOOLONG || AError == EMLINK ||
         AError == EBUSY || AError == EXDEV || AError == ETXTBSY;
}

// Writes AContent into a new file beside ATarget (one with the mode and owner of AOld,
// when given) and puts it in ATarget's place in one step. False, with nothing changed,
// when that cannot be done here (see WritesInPlaceInstead, or a new file that cannot
// have the old one's owner); raises, leaving ATarget as it was, when writing fails.
bool ReplaceWhole(const std::string& AFileName, const std::string& ATarget, const struct stat* AOld,
                  TMemoryStream& AContent) {
  const std::string LFolder = FolderOf(ATarget);
  std::string LTemp;
  int LHandle = -1;
  while (LHandle < 0) {
    LTemp = TemporaryName(LFolder);
    LHandle = ::open(LTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (LHandle < 0 && errno != EEXIST) {
      if (WritesInPlaceInstead(errno)) return false;
      RaiseCreateError(AFileName, errno);
    }
  }
  bool LPlaced = false;
  try {
    TFileStream LFile(LHandle, LTemp);
    if (AOld && ::fchown(LHandle, AOld->st_uid, AOld->st_gid) != 0) {
      ::unlink(LTemp.c_str());
      return false;  // it would change hands
    }
    if (AOld) (void)::fchmod(LHandle, AOld->st_mode & 07777);
    LFile.WriteBuffer(AContent.Memory(), AContent.Size());
    // On the disk before it takes the old file's place: a crash leaves one or the other
    // (a file system that cannot flush says so, and is written all the same).
    if (::fsync(LHandle) != 0 && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) RaiseWriteError(errno);
    if (::rename(LTemp.c_str(), ATarget.c_str()) != 0) {
      if (!WritesInPlaceInstead(errno)) RaiseCreateError(AFileName, errno);
      ::unlink(LTemp.c_str());
      return false;
    }
    LPlaced = true;
  } catch (...) {
    if (!LPlaced) ::unlink(LTemp.c_str());
    throw;
  }
  const int LFolderHandle = ::open(LFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (LFolderHandle >= 0) {
    (void)::fsync(LFolderHandle);
    ::close(LFolderHandle);
  }
  return true;
}

}  // namespace

std::string TemporaryNameBeside(const std::string& AFileName) { return TemporaryName(FolderOf(AFileName)); }

void ReplaceFileThrough(const std::string& AFileName, void (*AWrite)(void* AContext, const std::string& ATemp),
                        void* AContext) {
  // The writer's file is a draft: its content is put in place as any whole-file save's.
  WriteFileWhole(AFileName, [&](TStream& AStream) {
    const std::string LTemp = TemporaryNameBeside(AFileName);
    try {
      AWrite(AContext, LTemp);
      TFileStream LDraft(LTemp, fmOpenRead);
      AStream.CopyFrom(LDraft, 0);
    } catch (...) {
      std::remove(LTemp.c_str());
      throw;
    }
    std::remove(LTemp.c_str());
  });
}

void WriteFileWhole(const std::string& AFileName, void (*AWrite)(void* AContext, TStream& AStream), void* AContext) {
  struct stat LOld {};
  const bool LExists = ::stat(AFileName.c_str(), &LOld) == 0;
  const int LLookUp = LExists ? 0 : errno;
  if (LExists && S_ISDIR(LOld.st_mode)) RaiseCreateError(AFileName, EISDIR);
  // A file that may not be written stays so: it is not replaced behind its back.
  if (LExists && ::faccessat(AT_FDCWD, AFileName.c_str(), W_OK, AT_EACCESS) != 0) RaiseCreateError(AFileName, errno);
  // The whole content first: whatever the writer refuses, nothing was touched.
  TMemoryStream LContent;
  AWrite(AContext, LContent);
  // Only a plain file without other names is replaced by a new one: a pipe, a device or
  // a socket would stop being one, and a file's other names would keep showing the old
  // content. A name that leads nowhere is made new, unless it is a link (written
  // through, which creates what it names).
  struct stat LLink {};
  std::string LTarget;
  if (LExists && S_ISREG(LOld.st_mode) && LOld.st_nlink == 1)
    LTarget = FileBehind(AFileName, LOld);
  else if (LLookUp == ENOENT && ::lstat(AFileName.c_str(), &LLink) != 0)
    LTarget = AFileName;
  if (!LTarget.empty() && ReplaceWhole(AFileName, LTarget, LExists ? &LOld : nullptr, LContent)) return;
  TFileStream LFile(AFileName, fmCreate);
  LFile.WriteBuffer(LContent.Memory(), LContent.Size());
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
