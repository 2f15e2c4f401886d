// ZIP archives: reading, writing and updating the PKWARE layout (local headers and
// data, central directory, end record) for asset packages and zipped COLLADA
// documents. One disk, 32-bit sizes (no Zip64), no encryption; Stored and Deflate are
// built in and further methods plug in through the handler registry. Every entry read
// is checked against its CRC-32 (and its data descriptor's) and size, and extraction
// never leaves the target folder nor a partial file. What the profile does not read
// (Zip64, several disks, encryption, other methods) is refused by name.
// Archives with data before them (self-extractors) are found from their end record.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/time.h"

namespace vantrel {

// The same record serves as local header and central-directory header.
struct TZipHeader {
  uint16_t MadeByVersion = 0;
  uint16_t RequiredVersion = 0;
  uint16_t Flag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t ModifiedDateTime = 0;  // MS-DOS time (low word) and date (high word)
  uint32_t CRC32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;
  TBytes FileName;
  TBytes ExtraField;
  TBytes FileComment;
};
using PZipHeader = TZipHeader*;

enum TZipMode : uint8_t { zmClosed, zmRead, zmReadWrite, zmWrite };

// An APPNOTE compression method number.
enum TZipCompression : uint8_t {
  zcStored = 0, zcShrunk = 1, zcReduce1 = 2, zcReduce2 = 3, zcReduce3 = 4, zcReduce4 = 5, zcImplode = 6,
  zcTokenize = 7, zcDeflate = 8, zcDeflate64 = 9, zcPKImplode = 10, zcBZIP2 = 12, zcLZMA = 14, zcTERSE = 18,
  zcLZ77 = 19, zcWavePack = 97, zcPPMdI1 = 98
};
// "Stored", "Deflated", ..., "Unknown" (also for every number above 255).
std::string ZipCompressionName(uint16_t ACompression);

// General-purpose flag bits.
constexpr uint16_t ZipFlagEncrypted = 0x0001;
constexpr uint16_t ZipFlagDataDescriptor = 0x0008;
constexpr uint16_t ZipFlagStrongEncryption = 0x0040;
constexpr uint16_t ZipFlagUTF8 = 0x0800;

// An MS-DOS date and time as stored in a header, as a local time. Never fails: fields
// out of range take the nearest valid value, so 0 (written by some tools for "no
// time") gives the earliest representable time, 1980-01-01 00:00:00.
TDateTime ZipDateTimeToDateTime(uint32_t ADosDateTime);

class EZipException : public Exception {
 public:
  using Exception::Exception;
};

class TVantrelZipFile;

// Makes the stream an entry's data pass through: for compression, a stream the
// uncompressed data are written into; for decompression, one they are read from.
using TStreamConstructor =
    std::function<std::unique_ptr<TStream>(TStream& InStream, TVantrelZipFile& ZipFile, TZipHeader& Item)>;
using TZipProgressEvent = std::function<void(TVantrelZipFile& Sender, const std::string& FileName,
                                             const TZipHeader& Header, int64_t Position)>;

// A pass-through view of the archive stream for entries stored without compression.
// A view made for reading is bounded by the entry's compressed size.
class TStoredStream : public TStream {
 public:
  explicit TStoredStream(TStream& AStream, int64_t ALimit = -1);
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;

 private:
  TStream& FStream;
  int64_t FStart;
  int64_t FLimit;  // -1: unbounded
};

// Entries by ASCII-lower-cased name: the first entry of the name and how many have it.
struct TZipNameSlot {
  int First = 0;
  int Count = 0;
};
using TZipNameIndex = std::unordered_map<std::string, TZipNameSlot>;

// The directory of an archive as the Close that wrote it left it. Handed to the next Open
// of the same stream, unchanged since, it spares reading the directory again: an archive
// updated entry by entry (an assets package) then costs per entry, not per archive.
class TZipDirectory {
 public:
  bool Empty() const { return !FKept; }
  void Clear() { *this = TZipDirectory(); }

 private:
  friend class TVantrelZipFile;
  bool FKept = false;
  std::vector<TZipHeader> FFiles;
  TBytes FComment;
  bool FUTF8Support = true;
  int64_t FStartFileData = 0;
  int64_t FEndFileData = 0;
  TBytes FEncoded;
  size_t FEncodedCount = 0;
  TZipNameIndex FNameIndex;
  bool FNameIndexed = false;
  std::vector<int64_t> FSpans;
  bool FSpansKnown = false;
  bool FOverlapping = false;
};

class TVantrelZipFile {
 public:
  TVantrelZipFile();
  TVantrelZipFile(const TVantrelZipFile&) = delete;
  TVantrelZipFile& operator=(const TVantrelZipFile&) = delete;
  virtual ~TVantrelZipFile();

  void Open(const std::string& ZipFileName, TZipMode OpenMode);
  void Open(TStream& ZipFileStream, TZipMode OpenMode);
  // Opens for reading (zmRead, zmReadWrite) with AKnown as the directory when it holds
  // one (the caller vouches that the stream is as the Close that kept it left it);
  // otherwise reads it. AKnown is emptied either way.
  void Open(TStream& ZipFileStream, TZipMode OpenMode, TZipDirectory& AKnown);
  void Close();
  // Closes and keeps the directory in AKeep for the next Open of the same stream.
  void Close(TZipDirectory& AKeep);

  void Extract(const std::string& FileName, const std::string& Path, bool CreateSubdirs = true);
  void Extract(int Index, const std::string& Path, bool CreateSubdirs = true);
  void Extract(const std::string& FileName, TStream& AStream);
  void Extract(int Index, TStream& AStream);
  void ExtractAll(const std::string& Path);

  void Read(const std::string& FileName, TBytes& Bytes);
  void Read(int Index, TBytes& Bytes);
  // A stream positioned at the entry's data; it yields at most UncompressedSize bytes
  // and raises when they do not match the stored CRC-32.
  void Read(const std::string& FileName, std::unique_ptr<TStream>& Stream, TZipHeader& LocalHeader);
  void Read(int Index, std::unique_ptr<TStream>& Stream, TZipHeader& LocalHeader);

  void Add(const std::string& FileName, const std::string& ArchiveFileName = {},
           TZipCompression Compression = zcDeflate);
  void Add(const TBytes& Data, const std::string& ArchiveFileName, TZipCompression Compression = zcDeflate);
  void Add(TStream& Data, const std::string& ArchiveFileName, TZipCompression Compression = zcDeflate,
           uint32_t ExternalAttributes = 0);
  // ExternalAttributes: Windows attribute bits (faReadOnly, faArchive, ... of paths.h).
  // The core writer: CentralHeader may be null (the local header then serves as both).
  void Add(TStream& Data, const TZipHeader& LocalHeader, PZipHeader CentralHeader = nullptr);

  // The first entry whose whole decoded name equals FileName ignoring ASCII case; -1 if none.
  int IndexOf(const std::string& FileName) const;
  // Whether IndexOf finds the name. Unlike IndexOf it never has to close the gaps of removed
  // entries first, so that many removals and lookups in a row each cost the same.
  bool Contains(const std::string& FileName) const;

  TZipMode Mode() const { return FMode; }
  int FileCount() const;
  std::vector<std::string> FileNames() const;
  std::string FileName(int Index) const;
  const TZipHeader& FileInfo(int Index) const;
  // The entry's modification time (ZipDateTimeToDateTime of its directory header).
  TDateTime FileDateTime(int Index) const;
  std::vector<TZipHeader> FileInfos() const;
  std::string FileComment(int Index) const;
  void SetFileComment(int Index, const std::string& Value);
  std::string Comment() const;
  void SetComment(const std::string& Value);
  bool UTF8Support() const { return FUTF8Support; }
  void SetUTF8Support(bool Value);

  // Raised while entries are written and read. A handler may throw (the entry is then
  // neither listed nor kept) or free the archive: the step under way then ends with
  // EZipException, and the archive's own file stream stays open until it has unwound.
  TZipProgressEvent OnProgress;

  static void RegisterCompressionHandler(TZipCompression Compression, TStreamConstructor CompressStream,
                                         TStreamConstructor DecompressStream);
  static bool IsValid(const std::string& ZipFileName);
  static void ExtractZipFile(const std::string& ZipFileName, const std::string& Path,
                             TZipProgressEvent ZipProgress = nullptr);
  static void ZipDirectoryContents(const std::string& ZipFileName, const std::string& Path,
                                   TZipCompression Compression = zcDeflate, TZipProgressEvent ZipProgress = nullptr);
  static bool GetUTF8PathFromExtraField(const TZipHeader& AHeader, std::string& AFileName);

 protected:
  // Raises for names that cannot be stored (an empty one).
  virtual void VerifyFileName(const std::string& Name);

 private:
  friend void RemoveZipEntry(TVantrelZipFile& Archive, const std::string& Name);
  friend struct TZipHandlers;

  // Removes one entry. Its record goes at once; its bytes go with those of every other
  // entry removed since, in one move of the data behind them, at Close or when an
  // accessor that gives indices or offsets is called (Settle).
  void RemoveEntry(int ASlot);
  // Closes the gaps the removed entries left: their records go, the bytes behind them
  // move down, and the offsets and indices of the other entries follow. The accessors
  // that give indices or offsets call it, const ones too: what the archive holds, and
  // what they answer, is the same before and after.
  void Settle() const {
    if (FRemovedCount > 0) const_cast<TVantrelZipFile*>(this)->CloseGaps();
  }
  void CloseGaps();
  // The record of the first entry of that name that is not removed (removed ones wait
  // in the list until Settle); -1 when none.
  int FindSlot(const std::string& FileName) const;
  void IndexNames() const;
  // Whether a record still counts (it is in range and not removed).
  bool Live(size_t ASlot) const { return ASlot < FFiles.size() && (FRemoved.empty() || !FRemoved[ASlot]); }
  // Where the entries lie, for removals: the bytes of each (local header, name, extra
  // field and data), read once, and the entries by their place in the stream.
  void KnowPlaces();
  void ReadSlot(int ASlot, std::unique_ptr<TStream>& Stream, TZipHeader& LocalHeader);
  void ExtractSlot(int ASlot, const std::string& Path, bool CreateSubdirs);
  void ReadCentralHeader();
  // Reads the directory's AEntries headers from AAt into the entry list; the text of what
  // failed when no whole directory lies there (a wrong signature, too few bytes). Raises
  // for a directory that is there and refused.
  const char* ReadDirectoryAt(int64_t AAt, int64_t AEndRecordAt, uint16_t AEntries);
  // Whether a central-directory header signature lies at AOffset of the stream, before
  // the end record at AEndRecordAt.
  bool CentralHeaderAt(int64_t AOffset, int64_t AEndRecordAt);
  TZipHeader ReadLocalHeader(int Index);
  void CheckOpen() const;
  void CheckRead() const;
  void CheckWrite() const;
  void CheckIndex(int Index) const;
  // Raises, naming the entry and what it uses, for encryption and unregistered methods.
  void CheckSupported(const TZipHeader& AHeader) const;
  // The record of FileName for reading (raises when there is none).
  int FindForReading(const std::string& FileName) const;
  std::string Decode(const TBytes& ABytes, uint16_t AFlag) const;
  TBytes Encode(const std::string& AText) const;
  void NotifyProgress(int64_t APosition);
  // Whether the archive object still exists, and its file stream when it was freed
  // during a progress event (kept for the step under way, which holds this too).
  struct TLife {
    bool Alive = true;
    int InEvent = 0;
    std::unique_ptr<TStream> Orphan;
  };
  std::shared_ptr<TLife> FLife = std::make_shared<TLife>();
  void ExtractTo(int Index, TStream& AStream);
  void WriteCentralDirectory();
  // The entries changed in place (removed, renumbered, commented): what was derived from
  // them goes.
  void EntriesChanged();
  void ResetDirectory();

  TZipMode FMode = zmClosed;
  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FFileStream;
  int64_t FStartFileData = 0;
  int64_t FEndFileData = 0;
  std::vector<TZipHeader> FFiles;
  TBytes FComment;
  bool FUTF8Support = true;
  std::string FCurrentFile;
  TZipHeader FCurrentHeader;
  // The central headers of the first FEncodedCount entries as the directory holds them.
  TBytes FEncoded;
  size_t FEncodedCount = 0;
  // Records by ASCII-lower-cased name (the first live one of a name); built on the first
  // lookup and kept current by additions and removals.
  mutable TZipNameIndex FNameIndex;
  mutable bool FNameIndexed = false;
  // Removals not settled yet: removed records (marked, empty while there are none) and
  // the stream ranges their bytes leave.
  std::vector<uint8_t> FRemoved;
  size_t FRemovedCount = 0;
  std::vector<std::pair<int64_t, int64_t>> FHoles;
  // Places of the entries (KnowPlaces): each record's bytes from its local header, and
  // whether any two records share bytes (only broken or crafted archives have such),
  // kept with the directory; the live records by stream position (how many at each).
  std::vector<int64_t> FSpans;
  bool FSpansKnown = false;
  bool FOverlapping = false;
  std::map<int64_t, int> FLiveAt;
  bool FLiveAtKnown = false;
  // The stream holds the directory as it stands (read, or written, and nothing changed).
  bool FDirectoryCurrent = false;
};

// Resets the handler registry to Stored and Deflate (the registry also starts that way
// on first use), and drops added handlers again.
void InitializeZip();
void FinalizeZip();

}  // namespace vantrel
