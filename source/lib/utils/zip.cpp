#include "lib/utils/zip.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/rtl/paths.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/time.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {

namespace {

const char SZipInvalidArgument[] = "Ungültiges Argument";
const char SZipStreamReadError[] = "Stream-Lesefehler";
const char SZipErrorRead[] = "Fehler beim Lesen der Zip-Datei";
const char SZipErrorWrite[] = "Fehler beim Schreiben der Zip-Datei";
const char SZipFreedInProgress[] = "The zip archive was freed by its progress handler";
const char SZipInvalidCentralHeader[] = "Ungültige Signatur des zentralen Zip-Headers";
const char SZipInvalidLocalHeader[] = "Ungültige Signatur des lokalen Zip-Headers";
const char SZipNotOpen[] = "Datei muss geöffnet sein";
const char SZipNoWrite[] = "Datei muss zum Schreiben geöffnet sein";
const char SZipNoRead[] = "Datei muss zum Lesen geöffnet sein";
const char SZipFileNotFound[] = "Die angegebene Datei wurde nicht gefunden";
const char SZipFileNameEmpty[] = "Dateiname darf nicht leer sein";
const char SZipNotSupported[] = "zip encoding not supported: %s";
const char SZipNotEmpty[] = "Zip-Datei muss leer sein";
// Limits of the format profile and checks of the data, which the texts above do not cover.
const char SZipCrcError[] = "CRC-32 mismatch in zip entry \"%s\"";
const char SZipTooLarge[] = "Zip entry or archive too large (4 GiB or more; Zip64 is not supported)";
const char SZipTooManyEntries[] = "Zip archive would hold more than 65535 entries";
// What archives made by other tools may use and this profile does not read: refused by
// name, never read wrongly or in part.
const char SZipZip64[] =
    "Zip archive uses Zip64 (more than 65,535 entries, or 4 GiB or more), which is not read";
const char SZipUncountedEntries[] =
    "Zip archive's directory holds more entries than the %d its end record counts "
    "(more than 65,535 entries need Zip64, which is not read)";
const char SZipMultiDisk[] = "Zip archive spans several disks, which is not read";
const char SZipEncrypted[] = "Zip entry \"%s\" is encrypted (%s), which is not supported";
const char SZipUnsupportedMethod[] =
    "Zip entry \"%s\" uses compression method %d (%s), which is not supported";
const char SZipDescriptorCrcError[] = "CRC-32 mismatch in the data descriptor of zip entry \"%s\"";
const char SZipCommentHoldsEndRecord[] =
    "Zip archive comment holds the signature of an end record (PK\\5\\6), which readers would take for the "
    "archive's end";
const char SZipUnsafePath[] = "Zip entry name leaves the target folder: \"%s\"";

constexpr uint32_t SignatureLocal = 0x04034B50;
constexpr uint32_t SignatureCentral = 0x02014B50;
constexpr uint32_t SignatureEnd = 0x06054B50;
constexpr uint32_t SignatureZip64Locator = 0x07064B50;
constexpr uint32_t SignatureDescriptor = 0x08074B50;
constexpr int64_t Zip64LocatorSize = 20;
constexpr int64_t EndRecordSize = 22;
// The end record plus the longest comment the writer allows.
constexpr int64_t EndRecordSearch = EndRecordSize + 0xFFFF;
constexpr int64_t CopyBlock = 1024 * 1024;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// An entry name as the name lookup compares it: ASCII letters in lower case.
std::string NameKey(std::string AName) {
  for (char& c : AName)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return AName;
}

// The local fields from RequiredVersion to ExtraFieldLength, as written twice per entry.
void WriteLocalFields(TBinaryWriter& w, const TZipHeader& h) {
  w.Write(h.RequiredVersion);
  w.Write(h.Flag);
  w.Write(h.CompressionMethod);
  w.Write(h.ModifiedDateTime);
  w.Write(h.CRC32);
  w.Write(h.CompressedSize);
  w.Write(h.UncompressedSize);
  w.Write(h.FileNameLength);
  w.Write(h.ExtraFieldLength);
}

// MS-DOS date and time of a local time; 0 outside 1980..2107.
uint32_t DosDateTime(TDateTime ALocalTime) {
  try {
    return DateTimeToFileDate(ALocalTime);
  } catch (const EConvertError&) {
    return 0;
  }
}

bool IsZipFolderName(const std::string& AName) {
  return !AName.empty() && (AName.back() == '/' || AName.back() == '\\');
}

}  // namespace

TDateTime ZipDateTimeToDateTime(uint32_t ADosDateTime) {
  const uint32_t date = ADosDateTime >> 16, time = ADosDateTime & 0xFFFF;
  const int year = int(date >> 9) + 1980;
  const int month = std::clamp(int((date >> 5) & 15), 1, 12);
  const int day = std::clamp(int(date & 31), 1, DaysInMonth(year, month));
  const int hour = std::min(int(time >> 11), 23);
  const int minute = std::min(int((time >> 5) & 63), 59);
  const int second = std::min(int(time & 31) * 2, 58);
  return EncodeDateTime(year, month, day, hour, minute, second, 0);
}

std::string ZipCompressionName(uint16_t ACompression) {
  switch (ACompression) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: return "Reduced1";
    case 3: return "Reduced2";
    case 4: return "Reduced3";
    case 5: return "Reduced4";
    case 6: return "Imploded";
    case 7: return "Tokenized";
    case 8: return "Deflated";
    case 9: return "Deflated64";
    case 10: return "Imploded(TERSE)";
    case 12: return "BZIP2";
    case 14: return "LZMA";
    case 18: return "TERSE";
    case 19: return "LZ77";
    case 97: return "WavPack";
    case 98: return "PPMd version I, Rev 1";
    default: return "Unknown";
  }
}

// --- TStoredStream -----------------------------------------------------------------

TStoredStream::TStoredStream(TStream& AStream, int64_t ALimit)
    : FStream(AStream), FStart(AStream.Position()), FLimit(ALimit) {}

int64_t TStoredStream::Read(void* Buffer, int64_t Count) {
  if (FLimit >= 0) Count = std::min(Count, FStart + FLimit - FStream.Position());
  if (Count <= 0) return 0;
  return FStream.Read(Buffer, Count);
}

int64_t TStoredStream::Write(const void* Buffer, int64_t Count) { return FStream.Write(Buffer, Count); }
int64_t TStoredStream::Seek(int64_t Offset, TSeekOrigin Origin) { return FStream.Seek(Offset, Origin); }
int64_t TStoredStream::Size() { return FStream.Size(); }

// --- handlers --------------------------------------------------------------------------

struct THandlerPair {
  TStreamConstructor Compress;
  TStreamConstructor Decompress;
};

// Inflates an entry from a view bounded by its compressed size, so that corrupt data
// can never read on into the next entry or the directory.
class TZipInflateStream : public TStream {
 public:
  TZipInflateStream(TStream& AArchive, int64_t ACompressedSize)
      : FView(AArchive, ACompressedSize), FInflate(FView, ZWindowBitsRaw) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FInflate.Read(Buffer, Count); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FInflate.Seek(Offset, Origin); }
  TZDecompressionStream& Inflate() { return FInflate; }

 private:
  TStoredStream FView;
  TZDecompressionStream FInflate;
};

struct TZipHandlers {
  static std::unique_ptr<TStream> StoredCompress(TStream& AStream, TVantrelZipFile&, TZipHeader&) {
    return std::make_unique<TStoredStream>(AStream);
  }
  static std::unique_ptr<TStream> StoredDecompress(TStream& AStream, TVantrelZipFile&, TZipHeader& AItem) {
    return std::make_unique<TStoredStream>(AStream, int64_t(AItem.CompressedSize));
  }
  static std::unique_ptr<TStream> DeflateCompress(TStream& AStream, TVantrelZipFile& AZip, TZipHeader&) {
    auto z = std::make_unique<TZCompressionStream>(AStream, zcDefault, ZWindowBitsRaw);
    z->OnProgress = [zip = &AZip, life = AZip.FLife](TStream& ASender) {
      if (life->Alive) zip->NotifyProgress(ASender.Position());
    };
    return z;
  }
  static std::unique_ptr<TStream> DeflateDecompress(TStream& AStream, TVantrelZipFile& AZip, TZipHeader& AItem) {
    auto z = std::make_unique<TZipInflateStream>(AStream, int64_t(AItem.CompressedSize));
    z->Inflate().OnProgress = [zip = &AZip, life = AZip.FLife](TStream& ASender) {
      if (life->Alive) zip->NotifyProgress(ASender.Position());
    };
    return z;
  }
  static void Notify(TVantrelZipFile& AZip, int64_t APosition) { AZip.NotifyProgress(APosition); }
};

namespace {

std::map<uint8_t, THandlerPair> DefaultHandlers() {
  std::map<uint8_t, THandlerPair> handlers;
  handlers[zcStored] = {TZipHandlers::StoredCompress, TZipHandlers::StoredDecompress};
  handlers[zcDeflate] = {TZipHandlers::DeflateCompress, TZipHandlers::DeflateDecompress};
  return handlers;
}

std::map<uint8_t, THandlerPair>& Handlers() {
  static std::map<uint8_t, THandlerPair> handlers = DefaultHandlers();
  return handlers;
}

// Method numbers above 255 name no method the registry can hold (its keys are bytes).
const THandlerPair& HandlerFor(uint16_t AMethod) {
  if (AMethod > 0xFF) RaiseItemNotFound();
  auto it = Handlers().find(uint8_t(AMethod));
  if (it == Handlers().end()) RaiseItemNotFound();
  return it->second;
}

// Where an entry's data descriptor lies: in the archive stream, before Limit (the
// central directory).
struct TZipDescriptorPlace {
  TStream* Archive = nullptr;  // null: the entry has no data descriptor
  int64_t At = 0;
  int64_t Limit = 0;
};

// Reads an entry's data: at most its size, with the CRC-32 checked once all are read,
// against the central directory and, when the entry has one, its data descriptor.
class TZipEntryReader : public TStream {
 public:
  TZipEntryReader(std::unique_ptr<TStream> ASource, const TZipHeader& ACentral, std::string AName,
                  TZipDescriptorPlace ADescriptor)
      : FSource(std::move(ASource)), FSize(ACentral.UncompressedSize), FExpected(ACentral.CRC32),
        FName(std::move(AName)), FDescriptor(ADescriptor) {}

  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t want = std::min(Count, FSize - FDone);
    int64_t got = 0;
    if (want > 0) {
      try {
        while (got < want) {
          const int64_t n = FSource->Read(static_cast<uint8_t*>(Buffer) + got, want - got);
          if (n <= 0) break;
          got += n;
        }
      } catch (const EZLibError& e) {
        throw EZipException(std::string(SZipErrorRead) + ": " + e.Message());
      }
      if (got < want) throw EZipException(SZipErrorRead);
      FCrc = crc32(FCrc, Buffer, size_t(got));
      FDone += got;
    }
    if (FDone == FSize && !FChecked) {
      FChecked = true;
      if (FCrc != FExpected) throw EZipException(Format(SZipCrcError, FName));
      if (FDescriptor.Archive) CheckDescriptor();
    }
    return got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t target = Origin == soBeginning ? Offset : Origin == soCurrent ? FDone + Offset : FSize + Offset;
    if (target < FDone) throw EStreamError("Invalid stream operation");
    uint8_t scratch[4096];
    while (FDone < target && Read(scratch, std::min<int64_t>(sizeof scratch, target - FDone)) > 0) {
    }
    return FDone;
  }
  int64_t Size() override { return FSize; }

 private:
  std::unique_ptr<TStream> FSource;
  int64_t FSize;
  int64_t FDone = 0;
  uint32_t FExpected;
  uint32_t FCrc = 0;
  bool FChecked = false;
  std::string FName;
  TZipDescriptorPlace FDescriptor;

  // The descriptor behind the data: CRC-32, compressed and uncompressed size, with or
  // without the signature before them. Its CRC-32 must be that of the data read.
  void CheckDescriptor() {
    uint8_t bytes[8] = {};
    const int64_t available = std::min<int64_t>(sizeof bytes, FDescriptor.Limit - FDescriptor.At);
    int64_t got = 0;
    if (available >= 4) {
      FDescriptor.Archive->Seek(FDescriptor.At, soBeginning);
      got = FDescriptor.Archive->Read(bytes, available);
    }
    const bool withSignature = got >= 8 && Get32(bytes) == SignatureDescriptor && Get32(bytes + 4) == FCrc;
    const bool withoutSignature = got >= 4 && Get32(bytes) == FCrc;
    if (!withSignature && !withoutSignature) throw EZipException(Format(SZipDescriptorCrcError, FName));
  }
};

}  // namespace

void InitializeZip() { Handlers() = DefaultHandlers(); }
void FinalizeZip() { Handlers() = DefaultHandlers(); }

void TVantrelZipFile::RegisterCompressionHandler(TZipCompression Compression, TStreamConstructor CompressStream,
                                                 TStreamConstructor DecompressStream) {
  Handlers()[Compression] = {std::move(CompressStream), std::move(DecompressStream)};
}

// --- TVantrelZipFile ---------------------------------------------------------------------

TVantrelZipFile::TVantrelZipFile() = default;

TVantrelZipFile::~TVantrelZipFile() {
  FLife->Alive = false;
  if (FLife->InEvent > 0) {
    // Freed by a progress handler, in the middle of a step: no directory is written
    // into an entry half written, and the step still writes or reads the file stream.
    FLife->Orphan = std::move(FFileStream);
    return;
  }
  try {
    Close();
  } catch (...) {
    // Call Close explicitly to see write errors.
  }
}

void TVantrelZipFile::NotifyProgress(int64_t APosition) {
  if (!OnProgress) return;
  // The handler may clear or replace itself, or free the archive.
  const TZipProgressEvent handler = OnProgress;
  const std::shared_ptr<TLife> life = FLife;
  ++life->InEvent;
  try {
    handler(*this, FCurrentFile, FCurrentHeader, APosition);
  } catch (...) {
    --life->InEvent;
    throw;
  }
  --life->InEvent;
  if (!life->Alive) throw EZipException(SZipFreedInProgress);
}

void TVantrelZipFile::CheckOpen() const {
  if (FMode == zmClosed) throw EZipException(SZipNotOpen);
}
void TVantrelZipFile::CheckRead() const {
  if (FMode != zmRead && FMode != zmReadWrite) throw EZipException(SZipNoRead);
}
void TVantrelZipFile::CheckWrite() const {
  if (FMode != zmReadWrite && FMode != zmWrite) throw EZipException(SZipNoWrite);
}
int TVantrelZipFile::FindForReading(const std::string& FileName) const {
  CheckRead();
  const int slot = FindSlot(FileName);
  if (slot < 0) throw EZipException(SZipFileNotFound);
  return slot;
}

void TVantrelZipFile::CheckIndex(int Index) const {
  Settle();
  if (Index < 0 || Index >= int(FFiles.size())) throw EZipException(SZipFileNotFound);
}

std::string TVantrelZipFile::Decode(const TBytes& ABytes, uint16_t AFlag) const {
  // An entry that says its name is UTF-8 is read as UTF-8 even when others in the
  // archive are not, so mixed archives keep every name intact.
  if (FUTF8Support || (AFlag & ZipFlagUTF8)) return std::string(ABytes.begin(), ABytes.end());
  return TEncoding::CodePage437()->GetString(ABytes);
}

TBytes TVantrelZipFile::Encode(const std::string& AText) const {
  if (FUTF8Support) return TBytes(AText.begin(), AText.end());
  return TEncoding::CodePage437()->GetBytes(AText);
}

void TVantrelZipFile::VerifyFileName(const std::string& Name) {
  if (Name.empty()) throw EZipException(SZipFileNameEmpty);
}

void TVantrelZipFile::Open(const std::string& ZipFileName, TZipMode OpenMode) {
  Close();
  uint16_t mode;
  switch (OpenMode) {
    case zmRead: mode = fmOpenRead | fmShareDenyWrite; break;
    case zmReadWrite: mode = fmOpenReadWrite | fmShareDenyWrite; break;
    case zmWrite: mode = fmCreate; break;
    default: throw EZipException(SZipInvalidArgument);
  }
  auto file = std::make_unique<TFileStream>(ZipFileName, mode);
  Open(*file, OpenMode);
  FFileStream = std::move(file);
}

void TVantrelZipFile::Open(TStream& ZipFileStream, TZipMode OpenMode) {
  Close();
  if (OpenMode != zmRead && OpenMode != zmReadWrite && OpenMode != zmWrite)
    throw EZipException(SZipInvalidArgument);
  if (OpenMode == zmRead && ZipFileStream.Size() == 0) throw EZipException(SZipStreamReadError);
  FStream = &ZipFileStream;
  // A new archive starts where the stream stands; one that is read starts where its
  // end record says (ReadCentralHeader).
  FStartFileData = ZipFileStream.Position();
  FEndFileData = FStartFileData;
  if (OpenMode == zmRead || OpenMode == zmReadWrite) {
    try {
      ReadCentralHeader();
    } catch (...) {
      FStream = nullptr;
      ResetDirectory();
      throw;
    }
  }
  FMode = OpenMode;
}

void TVantrelZipFile::Open(TStream& ZipFileStream, TZipMode OpenMode, TZipDirectory& AKnown) {
  if (AKnown.Empty() || (OpenMode != zmRead && OpenMode != zmReadWrite)) {
    AKnown.Clear();
    Open(ZipFileStream, OpenMode);
    return;
  }
  Close();
  FStream = &ZipFileStream;
  FFiles = std::move(AKnown.FFiles);
  FComment = std::move(AKnown.FComment);
  FUTF8Support = AKnown.FUTF8Support;
  FStartFileData = AKnown.FStartFileData;
  FEndFileData = AKnown.FEndFileData;
  FEncoded = std::move(AKnown.FEncoded);
  FEncodedCount = AKnown.FEncodedCount;
  FNameIndex = std::move(AKnown.FNameIndex);
  FNameIndexed = AKnown.FNameIndexed;
  FSpans = std::move(AKnown.FSpans);
  FSpansKnown = AKnown.FSpansKnown;
  FOverlapping = AKnown.FOverlapping;
  FDirectoryCurrent = true;
  AKnown.Clear();
  FMode = OpenMode;
}

void TVantrelZipFile::ReadCentralHeader() {
  ResetDirectory();
  TStream& s = *FStream;
  const int64_t size = s.Size();
  if (size == 0) return;
  try {
    // The end record: searched backwards from the end over the longest comment.
    const int64_t span = std::min(size, EndRecordSearch);
    TBytes tail(size_t(span), 0);
    s.Seek(size - span, soBeginning);
    s.ReadBuffer(tail.data(), span);
    int64_t found = -1;
    for (int64_t i = span - EndRecordSize; i >= 0; --i) {
      if (Get32(&tail[size_t(i)]) != SignatureEnd) continue;
      // A signature inside a comment does not count: the comment must fit the stream.
      const int64_t commentLength = Get16(&tail[size_t(i) + 20]);
      if (i + EndRecordSize + commentLength <= span) {
        found = i;
        break;
      }
    }
    if (found < 0) throw EZipException(SZipErrorRead);
    const uint8_t* end = &tail[size_t(found)];
    const int64_t endRecordAt = size - span + found;
    // A Zip64 end record (more than 65,535 entries, or offsets or sizes of 4 GiB or
    // more) announces itself by its locator just before the classic end record, whose
    // fields then hold only 0xFFFF or 0xFFFFFFFF: refused, never read in part.
    if (endRecordAt >= Zip64LocatorSize) {
      uint8_t locator[4];
      s.Seek(endRecordAt - Zip64LocatorSize, soBeginning);
      s.ReadBuffer(locator, sizeof locator);
      if (Get32(locator) == SignatureZip64Locator) throw EZipException(SZipZip64);
    }
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != Get16(end + 10))
      throw EZipException(SZipMultiDisk);
    const uint16_t entries = Get16(end + 10);
    const uint32_t directorySize = Get32(end + 12);
    const uint32_t directoryOffset = Get32(end + 16);
    const uint16_t commentLength = Get16(end + 20);
    FComment.assign(end + EndRecordSize, end + EndRecordSize + commentLength);

    // The directory's recorded offset counts from the archive's start, and every local
    // header offset too. The directory lies just before the end record, by its recorded
    // size, and the archive starts that far before its recorded offset: data may come
    // before the archive (a self-extractor's program, or an archive inside a larger
    // stream), and may hold central headers of their own (an older archive) anywhere.
    // As other readers do, when no whole directory lies there but a central header lies
    // at the recorded offset from the stream's start, the archive starts there and its
    // directory runs from that offset to the end record, whatever size the end record
    // gives it (some writers record a wrong one).
    struct TPlace {
      int64_t At, Start;
    };
    std::vector<TPlace> places;
    const int64_t bySize = endRecordAt - int64_t(directorySize);
    const bool atOffset = CentralHeaderAt(directoryOffset, endRecordAt);
    if (bySize >= 0 && bySize >= int64_t(directoryOffset) && (!atOffset || CentralHeaderAt(bySize, endRecordAt)))
      places.push_back({bySize, bySize - int64_t(directoryOffset)});
    if (atOffset && (places.empty() || places[0].At != int64_t(directoryOffset)))
      places.push_back({int64_t(directoryOffset), 0});
    if (places.empty()) throw EZipException(SZipErrorRead);
    const bool utf8 = FUTF8Support;
    const char* firstFailure = nullptr;
    for (const TPlace& place : places) {
      FUTF8Support = utf8;
      FFiles.clear();
      if (const char* failure = ReadDirectoryAt(place.At, endRecordAt, entries)) {
        if (!firstFailure) firstFailure = failure;
        continue;
      }
      FStartFileData = place.Start;
      FEndFileData = place.At;
      firstFailure = nullptr;
      break;
    }
    if (firstFailure) {
      FFiles.clear();
      throw EZipException(firstFailure);
    }
    FDirectoryCurrent = true;
  } catch (const EStreamError&) {
    throw EZipException(SZipErrorRead);
  }
}

const char* TVantrelZipFile::ReadDirectoryAt(int64_t AAt, int64_t AEndRecordAt, uint16_t AEntries) {
  TBytes directory(size_t(AEndRecordAt - AAt));
  FStream->Seek(AAt, soBeginning);
  FStream->ReadBuffer(directory.data(), int64_t(directory.size()));
  TPointerStream block(directory.data(), int64_t(directory.size()));
  TBinaryReader r(block);
  try {
    for (int i = 0; i < AEntries; ++i) {
      if (r.ReadUInt32() != SignatureCentral) return SZipInvalidCentralHeader;
      TZipHeader h;
      h.MadeByVersion = r.ReadUInt16();
      h.RequiredVersion = r.ReadUInt16();
      h.Flag = r.ReadUInt16();
      h.CompressionMethod = r.ReadUInt16();
      h.ModifiedDateTime = r.ReadUInt32();
      h.CRC32 = r.ReadUInt32();
      h.CompressedSize = r.ReadUInt32();
      h.UncompressedSize = r.ReadUInt32();
      h.FileNameLength = r.ReadUInt16();
      h.ExtraFieldLength = r.ReadUInt16();
      h.FileCommentLength = r.ReadUInt16();
      h.DiskNumberStart = r.ReadUInt16();
      h.InternalAttributes = r.ReadUInt16();
      h.ExternalAttributes = r.ReadUInt32();
      h.LocalHeaderOffset = r.ReadUInt32();
      h.FileName = r.ReadBytes(h.FileNameLength);
      h.ExtraField = r.ReadBytes(h.ExtraFieldLength);
      h.FileComment = r.ReadBytes(h.FileCommentLength);
      if (h.CompressedSize == 0xFFFFFFFF || h.UncompressedSize == 0xFFFFFFFF || h.LocalHeaderOffset == 0xFFFFFFFF)
        throw EZipException(SZipTooLarge);
      if (!(h.Flag & ZipFlagUTF8)) FUTF8Support = false;
      FFiles.push_back(std::move(h));
    }
  } catch (const EStreamError&) {
    return SZipErrorRead;
  }
  // More headers than the end record counts: a count cut to 16 bits by a writer
  // that did not switch to Zip64. Refused rather than listed in part.
  if (block.Size() - block.Position() >= 4 && r.ReadUInt32() == SignatureCentral)
    throw EZipException(Format(SZipUncountedEntries, int(AEntries)));
  return nullptr;
}

bool TVantrelZipFile::CentralHeaderAt(int64_t AOffset, int64_t AEndRecordAt) {
  if (AOffset + 4 > AEndRecordAt) return false;
  uint8_t signature[4];
  FStream->Seek(AOffset, soBeginning);
  FStream->ReadBuffer(signature, sizeof signature);
  return Get32(signature) == SignatureCentral;
}

void TVantrelZipFile::Close() {
  TZipDirectory dropped;
  Close(dropped);
}

void TVantrelZipFile::Close(TZipDirectory& AKeep) {
  AKeep.Clear();
  try {
    // Removed entries leave the stream with the directory written after them.
    if (FStream && FMode == zmReadWrite) Settle();
    // A directory the stream holds unchanged is not written again.
    if (FStream && (FMode == zmWrite || (FMode == zmReadWrite && !FDirectoryCurrent))) WriteCentralDirectory();
  } catch (...) {
    FMode = zmClosed;
    ResetDirectory();
    FStream = nullptr;
    FFileStream.reset();
    throw;
  }
  if (FMode != zmClosed && FStream) {
    AKeep.FKept = true;
    AKeep.FFiles = std::move(FFiles);
    AKeep.FComment = std::move(FComment);
    AKeep.FUTF8Support = FUTF8Support;
    AKeep.FStartFileData = FStartFileData;
    AKeep.FEndFileData = FEndFileData;
    AKeep.FEncoded = std::move(FEncoded);
    AKeep.FEncodedCount = FEncodedCount;
    AKeep.FNameIndex = std::move(FNameIndex);
    AKeep.FNameIndexed = FNameIndexed;
    AKeep.FSpans = std::move(FSpans);
    AKeep.FSpansKnown = FSpansKnown;
    AKeep.FOverlapping = FOverlapping;
  }
  FMode = zmClosed;
  ResetDirectory();
  FStream = nullptr;
  FFileStream.reset();
}

void TVantrelZipFile::ResetDirectory() {
  FFiles.clear();
  FComment.clear();
  FRemoved.clear();
  FRemovedCount = 0;
  FHoles.clear();
  FSpans.clear();
  FSpansKnown = false;
  FOverlapping = false;
  FLiveAt.clear();
  FLiveAtKnown = false;
  EntriesChanged();
}

void TVantrelZipFile::EntriesChanged() {
  FEncoded.clear();
  FEncodedCount = 0;
  FNameIndex.clear();
  FNameIndexed = false;
  FDirectoryCurrent = false;
}

void TVantrelZipFile::WriteCentralDirectory() {
  TStream& s = *FStream;
  try {
    s.Seek(FEndFileData, soBeginning);
    // The central headers are kept encoded: only entries added since are encoded now.
    if (FEncodedCount < FFiles.size()) {
      TBytesStream added;
      TBinaryWriter w(added);
      for (size_t i = FEncodedCount; i < FFiles.size(); ++i) {
        const TZipHeader& h = FFiles[i];
        w.Write(SignatureCentral);
        w.Write(h.MadeByVersion);
        WriteLocalFields(w, h);
        w.Write(h.FileCommentLength);
        w.Write(h.DiskNumberStart);
        w.Write(h.InternalAttributes);
        w.Write(h.ExternalAttributes);
        w.Write(h.LocalHeaderOffset);
        w.Write(h.FileName);
        w.Write(h.ExtraField);
        w.Write(h.FileComment);
      }
      FEncoded.insert(FEncoded.end(), added.Memory(), added.Memory() + added.Size());
      FEncodedCount = FFiles.size();
    }
    const int64_t directorySize = int64_t(FEncoded.size());
    const int64_t directoryOffset = FEndFileData - FStartFileData;
    if (directoryOffset + directorySize > 0xFFFFFFFFLL) throw EZipException(SZipTooLarge);
    TBytesStream directory;  // the end record
    TBinaryWriter w(directory);
    w.Write(SignatureEnd);
    w.Write(uint16_t(0));
    w.Write(uint16_t(0));
    w.Write(uint16_t(FFiles.size()));
    w.Write(uint16_t(FFiles.size()));
    w.Write(uint32_t(directorySize));
    w.Write(uint32_t(directoryOffset));
    if (FComment.size() > 0xFFFF) FComment.resize(0xFFFF);
    w.Write(uint16_t(FComment.size()));
    w.Write(FComment);
    s.WriteBuffer(FEncoded.data(), directorySize);
    s.WriteBuffer(directory.Memory(), directory.Size());
    // Drop what an earlier, longer directory left behind the new end record.
    if (s.Size() > s.Position()) s.SetSize(s.Position());
  } catch (const EStreamError&) {
    throw EZipException(SZipErrorWrite);
  }
}

void TVantrelZipFile::IndexNames() const {
  if (FNameIndexed) return;
  FNameIndex.clear();
  FNameIndex.reserve(FFiles.size());
  for (size_t i = 0; i < FFiles.size(); ++i) {
    if (!Live(i)) continue;
    TZipNameSlot& slot = FNameIndex.try_emplace(NameKey(Decode(FFiles[i].FileName, FFiles[i].Flag)), TZipNameSlot{int(i), 0})
                             .first->second;  // the first one stays
    ++slot.Count;
  }
  FNameIndexed = true;
}

int TVantrelZipFile::FindSlot(const std::string& FileName) const {
  IndexNames();
  const auto found = FNameIndex.find(NameKey(FileName));
  return found == FNameIndex.end() ? -1 : found->second.First;
}

int TVantrelZipFile::IndexOf(const std::string& FileName) const {
  Settle();
  return FindSlot(FileName);
}

bool TVantrelZipFile::Contains(const std::string& FileName) const { return FindSlot(FileName) >= 0; }

int TVantrelZipFile::FileCount() const {
  CheckOpen();
  return int(FFiles.size() - FRemovedCount);
}

std::vector<std::string> TVantrelZipFile::FileNames() const {
  CheckOpen();
  std::vector<std::string> names;
  names.reserve(FFiles.size() - FRemovedCount);
  for (size_t i = 0; i < FFiles.size(); ++i)
    if (Live(i)) names.push_back(Decode(FFiles[i].FileName, FFiles[i].Flag));
  return names;
}

std::string TVantrelZipFile::FileName(int Index) const {
  CheckOpen();
  CheckIndex(Index);
  return Decode(FFiles[size_t(Index)].FileName, FFiles[size_t(Index)].Flag);
}

const TZipHeader& TVantrelZipFile::FileInfo(int Index) const {
  CheckOpen();
  CheckIndex(Index);
  return FFiles[size_t(Index)];
}

TDateTime TVantrelZipFile::FileDateTime(int Index) const {
  return ZipDateTimeToDateTime(FileInfo(Index).ModifiedDateTime);
}

std::vector<TZipHeader> TVantrelZipFile::FileInfos() const {
  CheckOpen();
  Settle();
  return FFiles;
}

std::string TVantrelZipFile::FileComment(int Index) const {
  CheckOpen();
  CheckIndex(Index);
  return Decode(FFiles[size_t(Index)].FileComment, FFiles[size_t(Index)].Flag);
}

void TVantrelZipFile::SetFileComment(int Index, const std::string& Value) {
  CheckWrite();
  CheckIndex(Index);
  TBytes bytes = Encode(Value);
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  TZipHeader& h = FFiles[size_t(Index)];
  h.FileCommentLength = uint16_t(bytes.size());
  h.FileComment = std::move(bytes);
  // The directory changes; the names stay.
  FEncoded.clear();
  FEncodedCount = 0;
  FDirectoryCurrent = false;
}

std::string TVantrelZipFile::Comment() const {
  CheckOpen();
  return Decode(FComment, 0);
}

void TVantrelZipFile::SetComment(const std::string& Value) {
  CheckWrite();
  TBytes bytes = Encode(Value);
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  // The comment follows the end record, which readers find by its signature searching
  // back from the stream's end: a signature in the comment would be found first.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (Get32(&bytes[i]) == SignatureEnd) throw EZipException(SZipCommentHoldsEndRecord);
  FComment = std::move(bytes);
  FDirectoryCurrent = false;
}

void TVantrelZipFile::SetUTF8Support(bool Value) {
  if (Value == FUTF8Support) return;
  CheckWrite();
  if (FFiles.size() > FRemovedCount) throw EZipException(SZipNotEmpty);
  Settle();
  FUTF8Support = Value;
  EntriesChanged();
}

// --- reading ---------------------------------------------------------------------------

void TVantrelZipFile::Read(const std::string& FileName, std::unique_ptr<TStream>& Stream, TZipHeader& LocalHeader) {
  ReadSlot(FindForReading(FileName), Stream, LocalHeader);
}

TZipHeader TVantrelZipFile::ReadLocalHeader(int Index) {
  const TZipHeader& central = FFiles[size_t(Index)];
  TZipHeader local;
  try {
    FStream->Seek(FStartFileData + central.LocalHeaderOffset, soBeginning);
    uint8_t fixed[30];
    FStream->ReadBuffer(fixed, sizeof fixed);
    TPointerStream fields(fixed, sizeof fixed);
    TBinaryReader r(fields);
    if (r.ReadUInt32() != SignatureLocal) throw EZipException(SZipInvalidLocalHeader);
    local.RequiredVersion = r.ReadUInt16();
    local.Flag = r.ReadUInt16();
    local.CompressionMethod = r.ReadUInt16();
    local.ModifiedDateTime = r.ReadUInt32();
    local.CRC32 = r.ReadUInt32();
    local.CompressedSize = r.ReadUInt32();
    local.UncompressedSize = r.ReadUInt32();
    local.FileNameLength = r.ReadUInt16();
    local.ExtraFieldLength = r.ReadUInt16();
    TBinaryReader names(*FStream);
    local.FileName = names.ReadBytes(local.FileNameLength);
    local.ExtraField = names.ReadBytes(local.ExtraFieldLength);
  } catch (const EStreamError&) {
    throw EZipException(SZipErrorRead);
  }
  // With a data descriptor the local sizes are blank; the directory has them.
  if (local.Flag & ZipFlagDataDescriptor) {
    local.CRC32 = central.CRC32;
    local.CompressedSize = central.CompressedSize;
    local.UncompressedSize = central.UncompressedSize;
  }
  return local;
}

void TVantrelZipFile::CheckSupported(const TZipHeader& AHeader) const {
  if (AHeader.Flag & ZipFlagEncrypted) {
    const char* kind = (AHeader.Flag & ZipFlagStrongEncryption) ? "PKWARE strong encryption"
                       : AHeader.CompressionMethod == 99    ? "WinZip AES encryption"
                                                            : "traditional PKWARE encryption";
    throw EZipException(Format(SZipEncrypted, Decode(AHeader.FileName, AHeader.Flag), kind));
  }
  // Method numbers above 255 name no method the registry can hold.
  if (AHeader.CompressionMethod > 0xFF || !Handlers().count(uint8_t(AHeader.CompressionMethod)))
    throw EZipException(Format(SZipUnsupportedMethod, Decode(AHeader.FileName, AHeader.Flag),
                               int(AHeader.CompressionMethod),
                               AHeader.CompressionMethod == 99 ? std::string("AES")
                                                               : ZipCompressionName(AHeader.CompressionMethod)));
}

void TVantrelZipFile::Read(int Index, std::unique_ptr<TStream>& Stream, TZipHeader& LocalHeader) {
  CheckRead();
  CheckIndex(Index);
  ReadSlot(Index, Stream, LocalHeader);
}

void TVantrelZipFile::ReadSlot(int Index, std::unique_ptr<TStream>& Stream, TZipHeader& LocalHeader) {
  const TZipHeader& central = FFiles[size_t(Index)];
  CheckSupported(central);
  LocalHeader = ReadLocalHeader(Index);  // leaves the archive stream at the entry's data
  if (LocalHeader.Flag & ZipFlagEncrypted) {
    TZipHeader named = LocalHeader;
    named.FileName = central.FileName;
    CheckSupported(named);
  }
  TZipHeader item = LocalHeader;
  item.CompressedSize = central.CompressedSize;
  TZipDescriptorPlace descriptor;
  if ((LocalHeader.Flag | central.Flag) & ZipFlagDataDescriptor)
    descriptor = {FStream, FStream->Position() + int64_t(central.CompressedSize), FEndFileData};
  const THandlerPair& handler = HandlerFor(central.CompressionMethod);
  Stream = std::make_unique<TZipEntryReader>(handler.Decompress(*FStream, *this, item), central,
                                             Decode(central.FileName, central.Flag), descriptor);
}

void TVantrelZipFile::ExtractTo(int Index, TStream& AStream) {
  const std::shared_ptr<TLife> life = FLife;  // outlives the archive when a handler frees it
  std::unique_ptr<TStream> entry;
  TZipHeader local;
  ReadSlot(Index, entry, local);
  FCurrentHeader = local;
  try {
    const int64_t size = FFiles[size_t(Index)].UncompressedSize;
    TBytes buffer(size_t(std::min<int64_t>(std::max<int64_t>(size, 1), CopyBlock)));
    int64_t done = 0;
    while (done < size) {
      const int64_t n = std::min<int64_t>(size - done, int64_t(buffer.size()));
      const int64_t got = entry->Read(buffer.data(), n);
      if (got < n) throw EZipException(SZipErrorRead);
      AStream.WriteBuffer(buffer.data(), got);
      done += got;
    }
    uint8_t probe;
    entry->Read(&probe, 0);  // checks the CRC-32 of an empty entry too
    NotifyProgress(AStream.Position());
  } catch (...) {
    entry.reset();
    if (life->Alive) {
      FCurrentFile.clear();
      FCurrentHeader = TZipHeader();
    }
    throw;
  }
  FCurrentFile.clear();
  FCurrentHeader = TZipHeader();
}

void TVantrelZipFile::Extract(const std::string& FileName, TStream& AStream) {
  const int slot = FindForReading(FileName);
  FCurrentFile = "temp";
  ExtractTo(slot, AStream);
}

void TVantrelZipFile::Extract(int Index, TStream& AStream) {
  CheckRead();
  CheckIndex(Index);
  FCurrentFile = "temp";
  ExtractTo(Index, AStream);
}

bool TVantrelZipFile::GetUTF8PathFromExtraField(const TZipHeader& AHeader, std::string& AFileName) {
  // Walk the extra-field records (id, size, data) rather than scanning bytes, which
  // could match inside another record's data.
  const TBytes& extra = AHeader.ExtraField;
  size_t i = 0;
  while (i + 4 <= extra.size()) {
    const uint16_t id = Get16(&extra[i]);
    const uint16_t size = Get16(&extra[i + 2]);
    if (i + 4 + size > extra.size()) return false;
    if (id == 0x7075) {
      // version (1), CRC-32 of the header's name (4), the UTF-8 name.
      if (size < 5) return false;
      const uint32_t crc = Get32(&extra[i + 5]);
      if (crc != crc32(0, AHeader.FileName.data(), AHeader.FileName.size())) return false;
      AFileName.assign(reinterpret_cast<const char*>(&extra[i + 9]), size - 5);
      return true;
    }
    i += 4 + size;
  }
  return false;
}

void TVantrelZipFile::Extract(const std::string& FileName, const std::string& Path, bool CreateSubdirs) {
  ExtractSlot(FindForReading(FileName), Path, CreateSubdirs);
}

void TVantrelZipFile::Extract(int Index, const std::string& Path, bool CreateSubdirs) {
  CheckRead();
  CheckIndex(Index);
  ExtractSlot(Index, Path, CreateSubdirs);
}

void TVantrelZipFile::ExtractSlot(int Index, const std::string& Path, bool CreateSubdirs) {
  const TZipHeader& central = FFiles[size_t(Index)];
  // What cannot be read is refused before any folder or file is made.
  CheckSupported(central);
  // The local header first: it may carry the Unicode name.
  const TZipHeader local = ReadLocalHeader(Index);
  std::string name;
  if (!GetUTF8PathFromExtraField(local, name)) name = Decode(central.FileName, central.Flag);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Names that would leave Path are refused: absolute names, drive names and "..".
  {
    bool unsafe = name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':');
    size_t start = 0;
    while (!unsafe && start <= name.size()) {
      const size_t slash = name.find('/', start);
      const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (part == "..") unsafe = true;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (unsafe) throw EZipException(Format(SZipUnsafePath, name));
  }
  const bool isFolder = IsZipFolderName(name);
  std::filesystem::path target = std::filesystem::path(Path);
  if (CreateSubdirs) {
    target /= name;
  } else {
    const std::string last = isFolder ? std::string() : name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    target /= last;
  }
  if (CreateSubdirs) {
    const std::filesystem::path folder = isFolder ? target : target.parent_path();
    if (!folder.empty()) ForceDirectories(folder.string());
  }
  if (isFolder) return;
  // The data go to a new file beside the target, which replaces the target only once
  // all were read and checked: a failure leaves neither an empty nor a partial file,
  // and an earlier file of that name stays as it was.
  const std::filesystem::path partial =
      target.parent_path() / ("." + target.filename().string() + ".zip-partial");
  try {
    {
      TFileStream file(partial.string(), fmCreate);
      FCurrentFile = target.string();
      ExtractTo(Index, file);
    }
    std::filesystem::rename(partial, target);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw;
  }
  FileSetLastWriteTime(target.string(), ZipDateTimeToDateTime(local.ModifiedDateTime));
  // A new file is writable already; only the read-only bit has a meaning here.
  if ((central.MadeByVersion >> 8) == 0 && (central.ExternalAttributes & faReadOnly))
    FileSetAttr(target.string(), int(central.ExternalAttributes & 0xFF));
}

void TVantrelZipFile::ExtractAll(const std::string& Path) {
  CheckRead();
  Settle();
  for (int i = 0; i < int(FFiles.size()); ++i) Extract(i, Path, true);
}

void TVantrelZipFile::Read(const std::string& FileName, TBytes& Bytes) {
  const int slot = FindForReading(FileName);
  TBytesStream out;
  FCurrentFile = "temp";
  ExtractTo(slot, out);
  Bytes = out.Bytes();
}

void TVantrelZipFile::Read(int Index, TBytes& Bytes) {
  CheckRead();
  CheckIndex(Index);
  TBytesStream out;
  FCurrentFile = "temp";
  ExtractTo(Index, out);
  Bytes = out.Bytes();
}

// --- writing ---------------------------------------------------------------------------

void TVantrelZipFile::Add(TStream& Data, const TZipHeader& LocalHeader, PZipHeader CentralHeader) {
  if (FFiles.size() - FRemovedCount >= 0xFFFF) throw EZipException(SZipTooManyEntries);
  TZipHeader local = LocalHeader;
  // Offsets count from the archive's start, which data before it in the stream push back.
  // Near the limit, the gaps of removed entries close first: the offsets are final then.
  if (FRemovedCount > 0 && FEndFileData - FStartFileData + Data.Size() - Data.Position() > 0xFFFFFFFFLL) Settle();
  if (FEndFileData - FStartFileData > 0xFFFFFFFFLL) throw EZipException(SZipTooLarge);
  local.LocalHeaderOffset = uint32_t(FEndFileData - FStartFileData);
  if ((local.MadeByVersion & 0xFF) < 20) local.MadeByVersion = uint16_t((local.MadeByVersion & 0xFF00) | 20);
  if (local.RequiredVersion < 20) local.RequiredVersion = 20;
  local.FileNameLength = uint16_t(local.FileName.size());
  local.ExtraFieldLength = uint16_t(local.ExtraField.size());
  if (local.FileName.size() > 0xFFFF || local.ExtraField.size() > 0xFFFF) throw EZipException(SZipErrorWrite);
  TZipHeader* central = &local;
  TZipHeader separate;
  if (CentralHeader) {
    separate = *CentralHeader;
    separate.FileNameLength = uint16_t(separate.FileName.size());
    separate.ExtraFieldLength = uint16_t(separate.ExtraField.size());
    central = &separate;
  }
  central->FileCommentLength = uint16_t(central->FileComment.size());

  const int64_t sourceStart = Data.Position();
  const int64_t size = Data.Size() - sourceStart;
  if (size > 0xFFFFFFFELL) throw EZipException(SZipTooLarge);
  local.UncompressedSize = uint32_t(size);
  const THandlerPair& handler = HandlerFor(local.CompressionMethod);

  const std::shared_ptr<TLife> life = FLife;  // outlives the archive when a handler frees it
  TStream& s = *FStream;
  uint32_t crc = local.CRC32;
  FDirectoryCurrent = false;  // the entry goes where the directory was
  try {
    s.Seek(FEndFileData, soBeginning);
    {
      // Built in memory and written at once: archives on files see one write per header.
      TBytesStream header;
      TBinaryWriter w(header);
      w.Write(SignatureLocal);
      WriteLocalFields(w, local);
      w.Write(local.FileName);
      w.Write(local.ExtraField);
      s.WriteBuffer(header.Memory(), header.Size());
    }
    const int64_t dataStart = s.Position();

    FCurrentHeader = local;
    {
      std::unique_ptr<TStream> compressor = handler.Compress(s, *this, local);
      // The CRC-32 is folded in while copying, so the source is read once.
      TBytes buffer(size_t(std::min<int64_t>(std::max<int64_t>(size, 1), CopyBlock)));
      int64_t done = 0;
      while (done < size) {
        const int64_t n = std::min<int64_t>(size - done, int64_t(buffer.size()));
        Data.ReadBuffer(buffer.data(), n);
        crc = crc32(crc, buffer.data(), size_t(n));
        compressor->WriteBuffer(buffer.data(), n);
        done += n;
      }
      NotifyProgress(compressor->Position());
    }  // freeing the compressor flushes its last bytes
    FCurrentHeader = TZipHeader();
    const int64_t compressed = s.Position() - dataStart;
    if (compressed > 0xFFFFFFFELL || s.Position() - FStartFileData > 0xFFFFFFFFLL) throw EZipException(SZipTooLarge);

    local.CompressedSize = uint32_t(compressed);
    local.CRC32 = crc;
    central->CompressedSize = local.CompressedSize;
    central->UncompressedSize = local.UncompressedSize;
    central->CRC32 = crc;
    FEndFileData = s.Position();
    s.Seek(FStartFileData + int64_t(local.LocalHeaderOffset) + 4, soBeginning);
    TBytesStream fields;
    TBinaryWriter w(fields);
    WriteLocalFields(w, local);
    s.WriteBuffer(fields.Memory(), fields.Size());
  } catch (const EStreamError&) {
    // A progress handler that freed the archive: its own error goes on as it is.
    if (!life->Alive) throw;
    FCurrentHeader = TZipHeader();
    throw EZipException(SZipErrorWrite);
  }
  if (CentralHeader) central->LocalHeaderOffset = local.LocalHeaderOffset;
  FFiles.push_back(*central);
  const int slot = int(FFiles.size() - 1);
  if (!FRemoved.empty()) FRemoved.push_back(0);
  if (FNameIndexed)
    ++FNameIndex.try_emplace(NameKey(Decode(central->FileName, central->Flag)), TZipNameSlot{slot, 0}).first->second.Count;
  // The new entry lies behind every other, up to the end of the data.
  if (FSpansKnown) FSpans.push_back(FEndFileData - (FStartFileData + int64_t(local.LocalHeaderOffset)));
  if (FLiveAtKnown) ++FLiveAt[FStartFileData + int64_t(local.LocalHeaderOffset)];
}

void TVantrelZipFile::Add(TStream& Data, const std::string& ArchiveFileName, TZipCompression Compression,
                          uint32_t ExternalAttributes) {
  VerifyFileName(ArchiveFileName);
  CheckWrite();
  if (!Handlers().count(Compression)) throw EZipException(Format(SZipNotSupported, ZipCompressionName(Compression)));
  TZipHeader h;
  h.Flag = FUTF8Support ? ZipFlagUTF8 : 0;
  h.CompressionMethod = Compression;
  h.ModifiedDateTime = DosDateTime(Now());
  h.ExternalAttributes = ExternalAttributes;
  h.FileName = Encode(ArchiveFileName);
  Add(Data, h);
}

void TVantrelZipFile::Add(const TBytes& Data, const std::string& ArchiveFileName, TZipCompression Compression) {
  TPointerStream stream(Data.data(), int64_t(Data.size()));
  Add(stream, ArchiveFileName, Compression, 0);
}

void TVantrelZipFile::Add(const std::string& FileName, const std::string& ArchiveFileName,
                          TZipCompression Compression) {
  VerifyFileName(FileName);
  CheckWrite();
  if (!Handlers().count(Compression)) throw EZipException(Format(SZipNotSupported, ZipCompressionName(Compression)));
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  TZipHeader h;
  h.Flag = FUTF8Support ? ZipFlagUTF8 : 0;
  h.CompressionMethod = Compression;
  TDateTime written = 0;
  if (FileGetLastWriteTime(FileName, written)) h.ModifiedDateTime = DosDateTime(written);
  const int attributes = FileGetAttr(FileName);
  h.ExternalAttributes = attributes < 0 ? uint32_t(faArchive) : uint32_t(attributes);
  h.FileName = Encode(ArchiveFileName.empty() ? ExtractFileName(FileName) : ArchiveFileName);
  FCurrentFile = FileName;
  const std::shared_ptr<TLife> life = FLife;
  try {
    Add(file, h);
  } catch (...) {
    if (life->Alive) FCurrentFile.clear();
    throw;
  }
  FCurrentFile.clear();
}

// --- removing ----------------------------------------------------------------------

void TVantrelZipFile::KnowPlaces() {
  if (!FSpansKnown) {
    // A record's bytes: its local header with the local name and extra field (their
    // lengths may differ from the directory's), then its data, as far as its compressed
    // size says, and the part of a data descriptor that reading checks.
    FSpans.assign(FFiles.size(), 0);
    for (size_t i = 0; i < FFiles.size(); ++i) {
      const int64_t at = FStartFileData + int64_t(FFiles[i].LocalHeaderOffset);
      if (!Live(i) || at >= FEndFileData) continue;
      uint8_t fixed[30];
      FStream->Seek(at, soBeginning);
      if (FStream->Read(fixed, sizeof fixed) != int64_t(sizeof fixed)) continue;
      FSpans[i] = 30 + Get16(fixed + 26) + Get16(fixed + 28) + int64_t(FFiles[i].CompressedSize);
      if ((Get16(fixed + 6) | FFiles[i].Flag) & ZipFlagDataDescriptor) FSpans[i] += 8;
    }
    // Records that share bytes (two at one place, or one inside another's data) make
    // every removal look at all the others; apart, only at its neighbours. So do records
    // that reach past the entries' data or lie behind it (broken ones): the entries added
    // later may come to lie under them.
    std::vector<std::pair<int64_t, int64_t>> places;
    for (size_t i = 0; i < FFiles.size(); ++i)
      if (Live(i)) places.emplace_back(FStartFileData + int64_t(FFiles[i].LocalHeaderOffset), FSpans[i]);
    std::sort(places.begin(), places.end());
    FOverlapping = false;
    int64_t reached = 0;
    for (const auto& [at, span] : places) {
      if (at < reached || at >= FEndFileData || at + span > FEndFileData) FOverlapping = true;
      reached = std::max(reached, at + span);
    }
    FSpansKnown = true;
  }
  if (!FLiveAtKnown) {
    FLiveAt.clear();
    for (size_t i = 0; i < FFiles.size(); ++i)
      if (Live(i)) ++FLiveAt[FStartFileData + int64_t(FFiles[i].LocalHeaderOffset)];
    FLiveAtKnown = true;
  }
}

void TVantrelZipFile::RemoveEntry(int ASlot) {
  KnowPlaces();
  const size_t slot = size_t(ASlot);
  // Stream positions: offsets count from the archive's start, which data before the
  // archive push back.
  const int64_t start = FStartFileData + int64_t(FFiles[slot].LocalHeaderOffset);

  // The record goes.
  if (FRemoved.empty()) FRemoved.assign(FFiles.size(), 0);
  FRemoved[slot] = 1;
  ++FRemovedCount;
  if (auto here = FLiveAt.find(start); here != FLiveAt.end() && --here->second == 0) FLiveAt.erase(here);
  if (FNameIndexed) {
    const std::string key = NameKey(Decode(FFiles[slot].FileName, FFiles[slot].Flag));
    auto found = FNameIndex.find(key);
    if (found != FNameIndex.end()) {
      TZipNameSlot& name = found->second;
      if (--name.Count == 0) {
        FNameIndex.erase(found);
      } else if (name.First == ASlot) {
        // Another record of the name (or of it in another case) is found from now on.
        size_t next = slot + 1;
        while (next < FFiles.size() && !(Live(next) && NameKey(Decode(FFiles[next].FileName, FFiles[next].Flag)) == key))
          ++next;
        name.First = int(next);
      }
    }
  }
  FEncoded.clear();
  FEncodedCount = 0;
  FDirectoryCurrent = false;

  // Its bytes: from its local header to the next local header in the stream, or to the end
  // of the entry data. A record whose entry lies past the archive's data (a broken
  // directory) has no bytes to take out: cutting there would grow the stream to that offset.
  if (start >= FEndFileData) return;
  const auto after = FLiveAt.upper_bound(start);
  const int64_t next = after == FLiveAt.end() ? FEndFileData : std::min(after->first, FEndFileData);
  // A broken or hostile directory may give another record these bytes too (the same local
  // header, or one inside its data): then only the record goes, and the other record
  // still reads what it read before.
  if (FLiveAt.count(start)) return;
  if (FOverlapping)
    for (size_t i = 0; i < FFiles.size(); ++i) {
      if (!Live(i)) continue;
      const int64_t at = FStartFileData + int64_t(FFiles[i].LocalHeaderOffset);
      if (at >= next || at >= FEndFileData) continue;
      if (at >= start || std::min(at + FSpans[i], FEndFileData) > start) return;
    }
  FHoles.emplace_back(start, next);
}

void TVantrelZipFile::CloseGaps() {
  // The ranges left by removed entries, in stream order, joined where they meet.
  std::sort(FHoles.begin(), FHoles.end());
  std::vector<std::pair<int64_t, int64_t>> holes;
  for (const auto& hole : FHoles) {
    if (!holes.empty() && hole.first <= holes.back().second)
      holes.back().second = std::max(holes.back().second, hole.second);
    else
      holes.push_back(hole);
  }
  // The bytes between them move down in one pass.
  if (!holes.empty()) {
    TStream& s = *FStream;
    try {
      TBytes buffer(size_t(std::min<int64_t>(CopyBlock, std::max<int64_t>(1, FEndFileData - holes.front().first))));
      int64_t to = holes.front().first;
      for (size_t h = 0; h < holes.size(); ++h) {
        const int64_t until = h + 1 < holes.size() ? holes[h + 1].first : FEndFileData;
        for (int64_t from = holes[h].second; from < until;) {
          const int64_t n = std::min<int64_t>(until - from, int64_t(buffer.size()));
          s.Seek(from, soBeginning);
          s.ReadBuffer(buffer.data(), n);
          s.Seek(to, soBeginning);
          s.WriteBuffer(buffer.data(), n);
          from += n;
          to += n;
        }
      }
      FEndFileData = to;
      s.SetSize(to);
    } catch (const EStreamError&) {
      throw EZipException(SZipErrorWrite);
    }
  }
  // Each record that stays moves down by the ranges before it.
  std::vector<int64_t> removedBefore(holes.size() + 1, 0);  // bytes of the first k ranges
  for (size_t h = 0; h < holes.size(); ++h) removedBefore[h + 1] = removedBefore[h] + holes[h].second - holes[h].first;
  std::vector<int> slotOf(FFiles.size(), -1);
  size_t kept = 0;
  for (size_t i = 0; i < FFiles.size(); ++i) {
    if (!Live(i)) continue;
    TZipHeader& h = FFiles[i];
    const int64_t at = FStartFileData + int64_t(h.LocalHeaderOffset);
    const size_t before = size_t(std::upper_bound(holes.begin(), holes.end(), at,
                                                  [](int64_t a, const std::pair<int64_t, int64_t>& hole) {
                                                    return a < hole.second;
                                                  }) -
                                 holes.begin());
    h.LocalHeaderOffset = uint32_t(int64_t(h.LocalHeaderOffset) - removedBefore[before]);
    slotOf[i] = int(kept);
    if (kept != i) {
      FFiles[kept] = std::move(h);
      if (FSpansKnown) FSpans[kept] = FSpans[i];
    }
    ++kept;
  }
  FFiles.resize(kept);
  if (FSpansKnown) FSpans.resize(kept);
  for (auto& [key, name] : FNameIndex) name.First = slotOf[size_t(name.First)];
  FRemoved.clear();
  FRemovedCount = 0;
  FHoles.clear();
  FLiveAt.clear();
  FLiveAtKnown = false;
}

// --- class operations ----------------------------------------------------------------------

bool TVantrelZipFile::IsValid(const std::string& ZipFileName) {
  try {
    TVantrelZipFile zip;
    zip.Open(ZipFileName, zmRead);
    return true;
  } catch (const EStreamError&) {
    return false;
  } catch (const EZipException&) {
    return false;
  }
}

void TVantrelZipFile::ExtractZipFile(const std::string& ZipFileName, const std::string& Path,
                                     TZipProgressEvent ZipProgress) {
  TVantrelZipFile zip;
  if (ZipProgress) zip.OnProgress = std::move(ZipProgress);
  zip.Open(ZipFileName, zmRead);
  zip.ExtractAll(Path);
  zip.Close();
}

void TVantrelZipFile::ZipDirectoryContents(const std::string& ZipFileName, const std::string& Path,
                                           TZipCompression Compression, TZipProgressEvent ZipProgress) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Path))
    // The old archive, when it lies in the folder, is not put into the new one.
    if (entry.is_regular_file() && !std::filesystem::equivalent(entry.path(), ZipFileName, error))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  // The archive is written beside and takes the old one's place when whole: a failure
  // (or a progress handler that throws) leaves the old archive as it was.
  ReplaceFileThrough(ZipFileName, [&](const std::string& ATemp) {
    TVantrelZipFile zip;
    if (ZipProgress) zip.OnProgress = std::move(ZipProgress);
    zip.Open(ATemp, zmWrite);
    const std::filesystem::path root(Path);
    for (const auto& file : files) {
      std::string name = std::filesystem::relative(file, root).generic_string();
      std::replace(name.begin(), name.end(), '\\', '/');
      zip.Add(file.string(), name, Compression);
    }
    zip.Close();
  });
}

}  // namespace vantrel
