// Archive references: the packages' shared, locked access to their ZIP archives.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "lib/formats/assets_manager.h"
#include "lib/formats/assets_manager_internal.h"
#include "lib/utils/zip.h"
#include "lib/utils/zip_entry_removal.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

using namespace assets_detail;

namespace {

// Writes ASource's content from its start into AFilename: whole, or the old file stays.
void WriteFileSafely(TStream& ASource, const std::string& AFilename) {
  // ReplaceFileThrough hands this callback a temporary name to fill, so the whole content lands in
  // ATemp and never in AFilename directly.
  ReplaceFileThrough(AFilename, [&](const std::string& ATemp) {
    TFileStream LTarget(ATemp, fmCreate);
    // Rewinds the source so the copy of Size() bytes starts at its first byte, whatever position
    // earlier reads or writes left it at.
    ASource.SetPosition(0);
    LTarget.CopyFrom(ASource, ASource.Size());
  });
}

}  // namespace

// ---------------------------------------------------------------------------

// The names in archive order, and their positions ordered by the names' bytes: the names
// that begin with one prefix lie side by side in that order.
struct TVantrelArchiveReference::TNameIndex {
  // Built lazily by FileNames(prefix) and dropped by every call that changes or reopens the
  // archive (Open, Close, CloseArchive, AddFromStream, DeleteFile), so the indices never point
  // into a stale name list.
  std::vector<std::string> Names;
  std::vector<size_t> ByName;
};

// Built once, on the first call, as a static local; it registers the class in the
// "Vantrel.AssetsManager" unit with TObject as its parent.
TClass TVantrelArchiveReference::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelArchiveReference>("TVantrelArchiveReference",
                                                                      "Vantrel.AssetsManager", TObject::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelArchiveReference::Construct(TVantrelAssetsManager* AMngr, const std::string& AId) {
  TObject::Construct();
  FManager = AMngr;
  FId = AId;
}

TVantrelArchiveReference::~TVantrelArchiveReference() = default;

// The archive object can outlive its open state: CloseArchive leaves it in zmClosed, so both the
// pointer and the mode are checked.
bool TVantrelArchiveReference::IsOpened() const {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  return FArchive && FArchive->Mode() != zmClosed;
}

void TVantrelArchiveReference::Open() {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  // Opens nest: only the outermost call opens. A nested call still reopens when CloseArchive
  // closed the archive in between. Example: the first Open moves the depth 0→1 and opens; a second
  // moves it 1→2 and returns here.
  if (FOpenDepth++ > 0 && IsOpened()) return;
  FNameIndex.reset();
  try {
    if (!FKnownDirectory) FKnownDirectory = std::make_unique<TZipDirectory>();
    // The directory kept by the last Close is reused only while the stream's stamp matches the one
    // taken then; a file whose inode, size, time or device changed, or a memory image applied
    // anew, gets a cleared directory.
    if (!FKnownDirectory->Empty() && StreamStamp() != FKnownStamp) FKnownDirectory->Clear();
    PrepareStream();
    if (!FArchive) FArchive = std::make_unique<TVantrelZipFile>();
    // The archive reads the stream from its start, whatever position the stream was left at.
    Stream()->SetPosition(0);
    FArchive->Open(*Stream(), zmReadWrite, *FKnownDirectory);
  } catch (...) {
    // A failed open resets everything: the depth goes to 0 so the next Open starts afresh, and the
    // archive, the directory and the stream are dropped before the error goes on.
    FOpenDepth = 0;
    FArchive.reset();
    FKnownDirectory->Clear();
    StreamClosed();
    throw;
  }
}

void TVantrelArchiveReference::Close() {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  // Nested closes only lower the depth. The close that brings it to zero is the one that closes
  // the archive.
  if (FOpenDepth > 1) {
    --FOpenDepth;
    return;
  }
  FOpenDepth = 0;
  FNameIndex.reset();
  if (!FArchive) return;
  // Moving the archive out first leaves FArchive null even if its Close throws, so IsOpened
  // reports false and no second close is tried.
  std::unique_ptr<TVantrelZipFile> LArchive = std::move(FArchive);
  if (!FKnownDirectory) FKnownDirectory = std::make_unique<TZipDirectory>();
  try {
    // The directory is handed to the archive's Close and kept for the next Open, which checks it
    // against the stamp taken below.
    LArchive->Close(*FKnownDirectory);
  } catch (...) {
    LArchive.reset();
    StreamClosed();
    throw;
  }
  LArchive.reset();
  StreamClosed();
  // The stamp is taken after StreamClosed. For a file reference the stream is freed by then, so
  // the size and time describe the file as the close left it.
  FKnownStamp = StreamStamp();
  // A negative first field means there is nothing to compare against (stat failed, or there is no
  // memory image), so the directory is not trusted for the next Open.
  if (FKnownStamp[0] < 0) FKnownDirectory->Clear();
}

// Closes the archive without touching the open depth or the stream; IsOpened then reports false,
// so the next Open reopens it even when nested.
void TVantrelArchiveReference::CloseArchive() {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  FNameIndex.reset();
  if (FArchive) FArchive->Close();
}

bool TVantrelArchiveReference::FileExists(const std::string& AFile) {
  // The unit holds the archive open for this call. A null archive reads as "not contained".
  TArchiveUnit LStep(*this);
  return FArchive && FArchive->Contains(AFile);
}

void TVantrelArchiveReference::AddFromStream(TStream& AStream, const std::string& APath) {
  TArchiveUnit LStep(*this);
  // Adding changes the name list, so the prefix index is dropped. The entry is stored deflated.
  FNameIndex.reset();
  FArchive->Add(AStream, APath, zcDeflate);
}

void TVantrelArchiveReference::ReadToStream(const std::string& APath, TStream* AStream, TZipHeader& AHeader) {
  // A null target returns before anything is opened.
  if (!AStream) return;
  TArchiveUnit LStep(*this);
  // The header is reset so Read fills a fresh one. Its UncompressedSize then says how many bytes
  // to copy, and the target is rewound so the caller reads from its start.
  AHeader = TZipHeader();
  std::unique_ptr<TStream> LEntry;
  FArchive->Read(APath, LEntry, AHeader);
  AStream->CopyFrom(*LEntry, AHeader.UncompressedSize);
  AStream->SetPosition(0);
}

void TVantrelArchiveReference::DeleteFile(const std::string& AFile) {
  TArchiveUnit LStep(*this);
  // Deleting an absent name does nothing and keeps the cached index.
  if (!FArchive->Contains(AFile)) return;
  FNameIndex.reset();
  RemoveZipEntry(*FArchive, AFile);
}

std::vector<std::string> TVantrelArchiveReference::FileNames() {
  TArchiveUnit LStep(*this);
  return FArchive ? FArchive->FileNames() : std::vector<std::string>();
}

// Example: names ["b/x","a/1","b/a","c"] sort to ByName [1,2,0,3]. For prefix "b/", lower_bound
// stops at index 2 ("b/a"), the loop takes 2 and 0 and stops at "c", and sorting gives [0,2],
// which is ["b/x","b/a"] in archive order. An empty prefix yields every name.
std::vector<std::string> TVantrelArchiveReference::FileNames(std::string_view APrefix) {
  TArchiveUnit LStep(*this);
  if (!FArchive) return {};
  if (!FNameIndex) {
    auto LIndex = std::make_unique<TNameIndex>();
    LIndex->Names = FArchive->FileNames();
    LIndex->ByName.resize(LIndex->Names.size());
    std::iota(LIndex->ByName.begin(), LIndex->ByName.end(), size_t(0));
    std::sort(LIndex->ByName.begin(), LIndex->ByName.end(),
              [&](size_t A, size_t B) { return LIndex->Names[A] < LIndex->Names[B]; });
    FNameIndex = std::move(LIndex);
  }
  const std::vector<std::string>& LNames = FNameIndex->Names;
  // Every name that starts with the prefix compares not less than it, and all such names are
  // adjacent in byte order, so the run begins here.
  auto LAt = std::lower_bound(FNameIndex->ByName.begin(), FNameIndex->ByName.end(), APrefix,
                              [&](size_t A, std::string_view P) { return std::string_view(LNames[A]) < P; });
  std::vector<size_t> LFound;
  for (; LAt != FNameIndex->ByName.end() && LNames[*LAt].starts_with(APrefix); ++LAt) LFound.push_back(*LAt);
  // Sorting the positions restores archive order, the same order FileNames() gives.
  std::sort(LFound.begin(), LFound.end());
  std::vector<std::string> LResult;
  LResult.reserve(LFound.size());
  for (size_t I : LFound) LResult.push_back(LNames[I]);
  return LResult;
}

void TVantrelArchiveReference::WriteGroups(TVantrelAssetsPackage* APckg) {
  // A null package, or one without groups, writes nothing and does not open the archive.
  if (!APckg || !APckg->Groups()) return;
  // One unit of work: the archive stays open for all the entries written.
  TArchiveUnit LStep(*this);
  for (int I = 0; I < APckg->Groups()->Count(); ++I) APckg->Groups()->Items(I)->SaveToArchive(this);
}

void TVantrelArchiveReference::SaveToFile(TVantrelAssetsPackage* APckg, const std::string& AFilename) {
  (void)AFilename;
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  // The groups are written into this reference's own archive. The target name is not used here;
  // the derived classes copy the result out.
  WriteGroups(APckg);
}

void TVantrelArchiveReference::SaveToStream(TVantrelAssetsPackage* APckg, TStream& AStream) {
  (void)AStream;
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  WriteGroups(APckg);
}

// While FUnits counts a unit of work in progress, the reference is not freed: it is only marked
// released and detached from the manager.
void TVantrelArchiveReference::Release() {
  {
    std::lock_guard<std::recursive_mutex> LLock(FLock);
    if (FUnits > 0) {
      FReleased = true;
      FManager = nullptr;
      return;
    }
  }
  // Free runs outside the lock's scope because freeing destroys the mutex that the guard would
  // still have to unlock.
  Free();
}

void TVantrelArchiveReference::IncRef() { ++FRefCount; }

void TVantrelArchiveReference::DecRef() {
  // At zero, the manager's collection removes the reference and releases it (see
  // TVantrelArchiveReferences::CloseArchive). The manager is read into a local and the id is
  // passed as a copy, so the call never relies on this object, which it may free.
  if (--FRefCount > 0) return;
  TVantrelAssetsManager* LManager = FManager;
  if (LManager && LManager->ArchiveReferences()) LManager->ArchiveReferences()->CloseArchive(std::string(FId));
}

// ---------------------------------------------------------------------------

TClass TVantrelFileArchiveReference::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelFileArchiveReference>("TVantrelFileArchiveReference", "Vantrel.AssetsManager",
                                                  TVantrelArchiveReference::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelFileArchiveReference::~TVantrelFileArchiveReference() {
  // Close only closes at depth one, so the loop repeats it. Example: at depth 2 the first Close
  // lowers the depth to 1 and the second closes. Errors are swallowed because a destructor must
  // not throw.
  try {
    while (IsOpened()) Close();
  } catch (...) {
  }
}

TStream* TVantrelFileArchiveReference::Stream() const { return FStream.get(); }

std::unique_ptr<TFileStream> TVantrelFileArchiveReference::CreateFileStream() const {
  // An existing file opens read-write, sharing access with other handles; a missing file is
  // created.
  return std::make_unique<TFileStream>(Id(), vantrel::FileExists(Id()) ? uint16_t(fmOpenReadWrite | fmShareDenyNone)
                                                                       : fmCreate);
}

void TVantrelFileArchiveReference::PrepareStream() {
  if (!FStream) FStream = CreateFileStream();
}

void TVantrelFileArchiveReference::StreamClosed() { FStream.reset(); }

TVantrelArchiveReference::TStreamStamp TVantrelFileArchiveReference::StreamStamp() const {
  struct stat LInfo;
  // A failed stat gives -1 in the first field, which Close takes as a reason to drop the
  // directory.
  if (::stat(Id().c_str(), &LInfo) != 0) return {-1, 0, 0, 0};
  // The time is counted in nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005.
  return {int64_t(LInfo.st_ino), int64_t(LInfo.st_size),
          int64_t(LInfo.st_mtim.tv_sec) * 1000000000 + int64_t(LInfo.st_mtim.tv_nsec), int64_t(LInfo.st_dev)};
}

void TVantrelFileArchiveReference::SaveCopy(TVantrelAssetsPackage* APckg, const std::string& ACopy) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  {
    // The braces close both file streams before the copy is opened as an archive. When the archive
    // file does not exist yet, the copy starts out empty.
    TFileStream LTarget(ACopy, fmCreate);
    if (vantrel::FileExists(Id())) {
      TFileStream LSource(Id(), uint16_t(fmOpenRead | fmShareDenyNone));
      LTarget.CopyFrom(LSource, LSource.Size());
    }
  }
  // A separate reference with no manager works on the copy. It is freed at the end of the scope,
  // and its destructor closes the copy's archive.
  TObjectPtr<TVantrelFileArchiveReference> LCopy(New<TVantrelFileArchiveReference>(nullptr, ACopy));
  // What the package knows of its own archive stays as it was.
  TArchiveMarks LMarks(APckg);
  // Writing sets the groups' FDescribedInArchive flags; LMarks restores them when the scope ends.
  LCopy->WriteGroups(APckg);
}

void TVantrelFileArchiveReference::SaveToFile(TVantrelAssetsPackage* APckg, const std::string& AFilename) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  std::error_code LError;
  // If equivalent fails (for example, because the target does not exist), it returns false and the
  // error is ignored, so only the same path or the same file writes in place.
  if (AFilename == Id() || std::filesystem::equivalent(AFilename, Id(), LError)) {
    TVantrelArchiveReference::SaveToFile(APckg, AFilename);
    return;
  }
  // Any other target gets a fresh copy of the archive, filled through a temporary name.
  ReplaceFileThrough(AFilename, [&](const std::string& ATemp) { SaveCopy(APckg, ATemp); });
}

void TVantrelFileArchiveReference::SaveToStream(TVantrelAssetsPackage* APckg, TStream& AStream) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  // The copy is never renamed, so it need not lie beside the archive, whose folder may
  // be read-only or full: it goes into a folder of the system's temporary folder that
  // only this user may enter (other users do not read the package there), and both go
  // when the copy has been copied.
  std::string LFolder = TPath::Combine(TPath::GetTempPath(), "package.XXXXXX");
  // mkdtemp replaces the XXXXXX in LFolder's own buffer and creates the folder with access for
  // this user only.
  if (!mkdtemp(LFolder.data()))
    throw EInOutError(Format("Cannot create a folder in \"%s\". %s", TPath::GetTempPath(),
                             std::string(std::strerror(errno))),
                      errno);
  // Its destructor removes the folder and the copy on every exit, including a thrown one, and
  // ignores errors. It is declared after the mkdtemp check, so a folder that was never created is
  // not removed.
  struct TRemoved {
    std::string Folder;
    ~TRemoved() {
      std::error_code LError;
      std::filesystem::remove_all(Folder, LError);
    }
  } LRemoved{LFolder};
  const std::string LCopy = TPath::Combine(LFolder, "package.zip");
  SaveCopy(APckg, LCopy);
  TFileStream LImage(LCopy, fmOpenRead);
  AStream.CopyFrom(LImage, LImage.Size());
}

// ---------------------------------------------------------------------------

TClass TVantrelInMemoryArchiveReference::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelInMemoryArchiveReference>("TVantrelInMemoryArchiveReference", "Vantrel.AssetsManager",
                                                      TVantrelArchiveReference::ClassInfo())
          .Build();
  return LInfo;
}

void TVantrelInMemoryArchiveReference::BeforeDestruction() {
  // The archive's directory goes into the memory image while the image still exists.
  try {
    while (IsOpened()) Close();
  } catch (...) {
  }
  TVantrelArchiveReference::BeforeDestruction();
}

TVantrelInMemoryArchiveReference::~TVantrelInMemoryArchiveReference() {
  try {
    while (IsOpened()) Close();
  } catch (...) {
  }
}

TStream* TVantrelInMemoryArchiveReference::Stream() const { return FStream.get(); }

void TVantrelInMemoryArchiveReference::PrepareStream() {
  if (!FStream) FStream = std::make_unique<TMemoryStream>();
}

void TVantrelInMemoryArchiveReference::StreamClosed() {
  // Unlike the file stream, the memory image is the archive's content, so it is kept and only
  // rewound.
  if (FStream) FStream->SetPosition(0);
}

TVantrelArchiveReference::TStreamStamp TVantrelInMemoryArchiveReference::StreamStamp() const {
  // The apply count makes a new image of the same size stamp differently: applying two 100-byte
  // images gives {100,1} and then {100,2}.
  return {FStream ? FStream->Size() : -1, FApplied, 0, 0};
}

void TVantrelInMemoryArchiveReference::ApplyStream(TStream* AStream) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  // A null source is ignored and does not advance the apply count.
  if (!AStream) return;
  ++FApplied;
  PrepareStream();
  // Truncates the old image before the copy, so no bytes of a longer earlier image remain.
  FStream->SetSize(0);
  FStream->SetPosition(0);
  const int64_t LSize = AStream->Size();
  if (LSize > 0) FStream->CopyFrom(*AStream, LSize);
  FStream->SetPosition(0);
}

void TVantrelInMemoryArchiveReference::SaveToFile(TVantrelAssetsPackage* APckg, const std::string& AFilename) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  TVantrelArchiveReference::SaveToFile(APckg, AFilename);
  // Nothing is written to the file when no image was ever prepared, for example when the package
  // has no groups.
  if (!FStream) return;
  try {
    // Both exits rewind the image, so the next open or read finds it at its start.
    WriteFileSafely(*FStream, AFilename);
  } catch (...) {
    FStream->SetPosition(0);
    throw;
  }
  FStream->SetPosition(0);
}

void TVantrelInMemoryArchiveReference::SaveToStream(TVantrelAssetsPackage* APckg, TStream& AStream) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  TVantrelArchiveReference::SaveToStream(APckg, AStream);
  if (!FStream) return;
  // Copies the whole image after the groups are written into it, then leaves it rewound.
  FStream->SetPosition(0);
  AStream.CopyFrom(*FStream, FStream->Size());
  FStream->SetPosition(0);
}

// ---------------------------------------------------------------------------

TVantrelArchiveReferences::~TVantrelArchiveReferences() { ClearArchives(); }

bool TVantrelArchiveReferences::ArchiveExists(const std::string& AId) const {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  return FItems.ContainsKey(AId);
}

TVantrelArchiveReference* TVantrelArchiveReferences::GetArchive(const std::string& AId) const {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  TVantrelArchiveReference* const* LFound = FItems.Find(AId);
  return LFound ? *LFound : nullptr;
}

int TVantrelArchiveReferences::Count() const {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  return FItems.Count();
}

template <class TMake>
TVantrelArchiveReference* TVantrelArchiveReferences::Acquire(const std::string& AId, TMake&& AMake) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  // An id that is already known returns the existing reference with its count raised; the maker is
  // not called.
  if (TVantrelArchiveReference* const* LFound = FItems.Find(AId)) {
    (*LFound)->IncRef();
    return *LFound;
  }
  // The smart pointer owns the new reference until the map holds it, so a throwing Add frees it. A
  // new reference starts with a count of one.
  TObjectPtr<TVantrelArchiveReference> LReference(AMake());
  FItems.Add(AId, LReference.get());
  LReference->IncRef();
  return LReference.release();
}

TVantrelArchiveReference* TVantrelArchiveReferences::CreateArchiveByFilename(const std::string& AFileName) {
  return Acquire(AFileName, [&] { return New<TVantrelFileArchiveReference>(FManager, AFileName); });
}

TVantrelArchiveReference* TVantrelArchiveReferences::CreateArchiveInMemory(const std::string& AId) {
  return Acquire(AId, [&] { return New<TVantrelInMemoryArchiveReference>(FManager, AId); });
}

TVantrelArchiveReference* TVantrelArchiveReferences::CreateArchiveByStream(const std::string& AId, TStream* AStream) {
  return Acquire(AId, [&] {
    TObjectPtr<TVantrelInMemoryArchiveReference> LReference(New<TVantrelInMemoryArchiveReference>(FManager, AId));
    // The stream is applied only when the id is new; an existing id returns its reference and
    // AStream is ignored.
    LReference->ApplyStream(AStream);
    return LReference.release();
  });
}

void TVantrelArchiveReferences::CloseArchive(const std::string& AId) {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  TVantrelArchiveReference* LReference = nullptr;
  // An unknown id does nothing.
  if (!FItems.TryGetValue(AId, LReference)) return;
  // The reference leaves the map before it is released, so GetArchive no longer finds it even when
  // its release is deferred.
  FItems.Remove(AId);
  LReference->Release();
}

void TVantrelArchiveReferences::ClearArchives() {
  std::lock_guard<std::recursive_mutex> LLock(FLock);
  // The map is emptied before any reference is released, so nothing reached during a release finds
  // an entry that is already going.
  std::vector<TVantrelArchiveReference*> LReferences = FItems.Values().ToArray();
  FItems.Clear();
  for (TVantrelArchiveReference* LReference : LReferences) LReference->Release();
}

}  // namespace vantrel
