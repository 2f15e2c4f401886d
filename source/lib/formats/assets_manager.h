// The asset store: imported models, textures, sounds and other content filed by kind
// in the groups of packages, each package one ZIP archive (on disk or in memory). The
// assets manager component holds the packages; a package owns its groups, a group its
// assets by GUID, an asset its own sub-groups (a model keeps its textures there). Model
// loaders consult a package before they read a file: a model already imported is not
// read again. Archive layout: "[group]/group.json", "[group]/[guid]/asset.json" and the
// asset's file beside it, sub-groups repeating the pattern below their asset's folder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/utils/life_token.h"
#include "platform/fmx/classes.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/set.h"

namespace vantrel {

class TStream;
class TMemoryStream;
class TFileStream;
class TBitmap;
class TJSONObject;
class TVantrelZipFile;
class TZipDirectory;
struct TZipHeader;
class TVantrelAsset;
class TVantrelAssetsGroup;
class TVantrelAssetsGroupCollection;
namespace assets_detail {
class TArchiveMarks;
class TArchiveUnit;
}
class TVantrelAssetsPackage;
class TVantrelAssetsManager;
class TVantrelArchiveReference;
class TVantrelDialogueSystem;
class TVantrelInventory;
class TVantrelSkillSystem;

// The assets' own errors; silent, like the platform's abort.
class EVantrelAssetsException : public EAbort {
 public:
  using EAbort::EAbort;
};

// The version the description files carry.
inline constexpr char AssetsFileVersion[] = "1.3";

// ---------------------------------------------------------------------------
// Assets.

enum TAssetState : uint8_t { asUndef, asLoading, asLoaded, asStoring, asStored };
enum class TAssetImportFlag : uint8_t { StrictFileName, Cached };
using TAssetImportFlags = TSet<TAssetImportFlag>;

// An asset class and its class functions. Every asset class has one instance of its
// own (TVantrelAssetKind<T>); groups, packages and the kind table hold these. The
// functions a kind leaves unanswered raise the abstract error.
class TVantrelAssetMeta {
 public:
  explicit TVantrelAssetMeta(TClass AClass) : FClass(AClass) {}
  TVantrelAssetMeta(const TVantrelAssetMeta&) = delete;
  TVantrelAssetMeta& operator=(const TVantrelAssetMeta&) = delete;
  virtual ~TVantrelAssetMeta() = default;

  TClass Class() const { return FClass; }
  const std::string& ClassName() const { return FClass->ClassName(); }
  // "Vantrel.AssetsManager.TVantrelTextureAsset".
  std::string QualifiedClassName() const { return FClass->QualifiedClassName(); }
  bool InheritsFrom(const TVantrelAssetMeta* AClass) const { return AClass && FClass->InheritsFrom(AClass->FClass); }

  // The virtual constructor: a new asset of this class in AGroup (not added to it).
  virtual TVantrelAsset* Create(TVantrelAssetsGroup* AGroup) const = 0;
  virtual int GetGroupId() const;
  virtual std::string GetGroupDescr() const;
  // Lower case, with the dot.
  virtual std::vector<std::string> GetSupportedExtensions() const;
  // Exact comparison: callers lower-case first.
  bool IsExtensionSupported(std::string_view AExt) const;
  virtual TVantrelAsset* ImportFromFile(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                        TAssetImportFlags AFlags) const;
  virtual TVantrelAsset* ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                          TStream* AStream, TAssetImportFlags AFlags) const;

 private:
  TClass FClass;
};
using TVantrelAssetClass = const TVantrelAssetMeta*;

// The class functions of T, answered by T's static functions of the same names.
template <class T>
class TVantrelAssetKind : public TVantrelAssetMeta {
 public:
  TVantrelAssetKind() : TVantrelAssetMeta(T::ClassInfo()) {}
  TVantrelAsset* Create(TVantrelAssetsGroup* AGroup) const override { return New<T>(AGroup); }
  int GetGroupId() const override { return T::GetGroupId(); }
  std::string GetGroupDescr() const override { return T::GetGroupDescr(); }
  std::vector<std::string> GetSupportedExtensions() const override { return T::GetSupportedExtensions(); }
  TVantrelAsset* ImportFromFile(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                TAssetImportFlags AFlags) const override {
    return T::ImportFromFile(this, AGroup, AFilename, AFlags);
  }
  TVantrelAsset* ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename, TStream* AStream,
                                  TAssetImportFlags AFlags) const override {
    return T::ImportFromStream(AGroup, AFilename, AStream, AFlags);
  }
};

// An asset class whose class functions are all abstract (the base and the stream asset).
template <class T>
class TVantrelAbstractAssetKind : public TVantrelAssetMeta {
 public:
  TVantrelAbstractAssetKind() : TVantrelAssetMeta(T::ClassInfo()) {}
  TVantrelAsset* Create(TVantrelAssetsGroup* AGroup) const override { return New<T>(AGroup); }
};

class TVantrelAsset : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  static TVantrelAssetClass AssetClass();
  // The class of this asset.
  virtual TVantrelAssetClass GetAssetClass() const { return AssetClass(); }

  // Stores the group (the asset does not add itself to it) and makes a new GUID.
  virtual void Construct(TVantrelAssetsGroup* AGroup);
  ~TVantrelAsset() override;

  TVantrelAssetsGroupCollection* SubGroups() const { return FSubGroups; }
  TVantrelAssetsGroup* Group() const { return FGroup; }
  const TGUID& Id() const { return FId; }
  // A filed asset is filed again under its new id; an id another asset of its table holds
  // raises EVantrelAssetsException.
  void SetId(const TGUID& AValue);
  const std::string& Filename() const { return FFilename; }
  const std::string& Extension() const { return FExtension; }
  void SetExtension(const std::string& AValue) { FExtension = AValue; }
  bool Cached() const { return FCached; }
  bool IsStandalone() const { return FIsStandalone; }
  void SetIsStandalone(bool AValue) { FIsStandalone = AValue; }
  TAssetState State() const { return FState; }
  void SetState(TAssetState AValue) { FState = AValue; }

  // The asset's folder in the archive: "[group path]/[guid]".
  virtual std::string GetArchivePath() const;
  static std::string GetAssetJsonPath(std::string_view AFolder);
  // Writes the group when the archive lacks its group.json, then asset.json, then the
  // sub-groups. Kinds add their content file.
  virtual void SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder);
  // Reads the content file of the asset's folder; the base has none.
  virtual void ReadContentFromArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder);
  // The asset described by AFolder's asset.json, filed in AGroup, with its sub-assets;
  // null when there is none. An asset AGroup holds already is returned instead of a copy.
  static TVantrelAsset* LoadFromArchive(TVantrelArchiveReference* AArchive, TVantrelAssetsGroup* AGroup,
                                        const std::string& AFolder);

  // Class functions of the base; the kinds answer the abstract ones.
  static int GetGroupId();
  static std::string GetGroupDescr();
  static std::vector<std::string> GetSupportedExtensions();
  // Opens the file and hands it to the class's ImportFromStream.
  static TVantrelAsset* ImportFromFile(TVantrelAssetClass ASelf, TVantrelAssetsGroup* AGroup,
                                       const std::string& AFilename, TAssetImportFlags AFlags);
  static TVantrelAsset* ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                         TStream* AStream, TAssetImportFlags AFlags);
  // The first class of the standard group table that lists AExt (exact); null when none.
  static TVantrelAssetClass GetSupportedAssetClass(std::string_view AExt);

  // Imports the file (opened for reading) into this asset.
  virtual void ImportFromFile(const std::string& AFilename, TAssetImportFlags AFlags);
  virtual void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags);
  // Writes the asset into its package's archive (opened around the write).
  virtual void UpdateInArchive();
  virtual int64_t GetSize() const;
  // Type, Id, Version, Filename, Extension; kinds append their keys.
  virtual std::unique_ptr<TJSONObject> ToJSON() const;
  // Raises "failed to load asset - id not set" without "Id".
  virtual void FromJSON(const TJSONObject* AValue);

  // Sub-groups.
  TVantrelAssetsGroup* AddSubGroup(TVantrelAssetClass AClass);
  void RemoveSubGroup(int AIdx);
  void RemoveSubGroup(const std::string& ADescr);
  void ClearSubGroup(int AIdx);
  TVantrelAssetsGroup* GetSubGroup(int AIdx) const;
  TVantrelAssetsGroup* GetSubGroup(const std::string& ADescr) const;
  int GetSubGroupIndex(const std::string& ADescr) const;
  int GetSubGroupIndex(const TVantrelAssetsGroup* ASubGroup) const;
  TVantrelAssetsGroup* GetSubGroupByExtension(const std::string& AExt) const;

  // Sub-assets.
  TVantrelAsset* FindSubAsset(const std::string& AFilename, bool AStrictFilename) const;
  bool SubAssetExists(const std::string& AFilename, bool AStrictFilename) const;
  TVantrelAsset* AddSubAssetFromFile(const std::string& AFilename);
  TVantrelAsset* GetSubAssetFromId(int ASubGroup, const TGUID& AId);
  TVantrelAsset* GetSubAssetFromFile(int ASubGroup, const std::string& AFilename);
  TVantrelAsset* GetSubAssetFromStream(int ASubGroup, const std::string& AFilename, TStream* AStream);

  std::string Log(const std::string& AIndent) const;

 protected:
  friend class TVantrelAssetsGroup;
  // The archive path of the content file: the folder, "/" and the file-name part.
  std::string ContentPath(const std::string& AFolder) const;
  // Filename and Extension from an imported file's name (the kinds' shared first steps).
  void TakeImportedName(const std::string& AFilename, const char* AKindText);

  TVantrelAssetsGroup* FGroup = nullptr;
  TVantrelAssetsGroupCollection* FSubGroups = nullptr;
  TGUID FId;
  std::string FFilename;
  std::string FExtension;
  bool FCached = false;
  bool FIsStandalone = false;
  int FReadingFromArchive = 0;
  TAssetState FState = asUndef;

 private:
  // The group whose table holds (and will free) the asset; null while none does.
  TVantrelAssetsGroup* FFiledIn = nullptr;
};

// ---------------------------------------------------------------------------
// Groups.

// One asset kind of the standard group table (index 0..9): class, name, plural name.
struct TVantrelStandardGroup {
  TVantrelAssetClass AssetClass;
  const char* Name;
  const char* PluralName;
};
inline constexpr int StandardGroupCount = 10;
// Raises EListError outside 0..9.
const TVantrelStandardGroup& StandardGroup(int AIndex);

// Events of a package: sender (the package), event, and the item the event is about.
enum class TVantrelPackageEvent : uint8_t {
  PackageModified, PackageInitialize, PackageClear, PackageName, PackageLoad, PackageAssign,
  GroupsModified, GroupAssign, GroupAdd, GroupRemove, GroupClear,
  AssetsModified, AssetAdd, AssetRemove, AssetClear
};
using TOnPackageEvent = std::function<void(TObject* ASender, TVantrelPackageEvent AEvent, TObject* AItem)>;

struct TGUIDHash {
  size_t operator()(const TGUID& AId) const;
};

// The asset table of a group: assets by GUID, in the order they were added.
class TVantrelAssetTable : public TObject {
 public:
  TVantrelAssetTable() = default;
  int Count() const { return FItems.Count(); }
  bool ContainsKey(const TGUID& AId) const { return FItems.ContainsKey(AId); }
  TVantrelAsset* Find(const TGUID& AId) const;
  // The assets in table order (a copy: removal while walking is safe).
  std::vector<TVantrelAsset*> Assets() const;
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  friend class TVantrelAssetsGroup;
  friend class TVantrelAsset;
  TDictionary<TGUID, TVantrelAsset*, TGUIDHash> FItems;
};

class TVantrelAssetsGroup : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // An empty table and no asset class.
  void Construct(TCollection* ACollection) override;
  // The collection item constructor, then Initialize(AAssetClass).
  virtual void CreateForAsset(TCollection* ACollection, TVantrelAssetClass AAssetClass);
  void BeforeDestruction() override;
  ~TVantrelAssetsGroup() override;

  std::string DisplayName() const override { return FDescr; }
  void SetDisplayName(const std::string& AValue) override { FDescr = AValue; }
  virtual std::string AssetClassName() const;
  virtual void SetAssetClassName(const std::string& AValue);
  // The package of the group's chain; raises when the chain is broken.
  virtual TVantrelAssetsPackage* Package() const;
  TVantrelAsset* OwnerAsset() const { return FOwnerAsset; }
  void SetOwnerAsset(TVantrelAsset* AValue) { FOwnerAsset = AValue; }
  virtual int GroupIndex() const;
  const TVantrelAssetTable* Assets() const { return FAssets.get(); }
  TVantrelAssetClass AssetClass() const { return FAssetClass; }
  void SetAssetClass(TVantrelAssetClass AValue) { FAssetClass = AValue; }

  void Initialize(TVantrelAssetClass AAssetClass);
  virtual std::string GetArchivePath() const;
  static std::string GetGroupJsonPath(std::string_view AFolder);
  // Writes group.json and the assets. For a group that no group.json of the archive
  // described, the entries of its folder that belong to none of its assets (passed over by
  // the read) are removed first, so that the package reads back as it was saved.
  virtual void SaveToArchive(TVantrelArchiveReference* AArchive);
  // The group described by AFolder's group.json, made in ACollection; null when the
  // archive lacks it or it names no asset class.
  static TVantrelAssetsGroup* LoadFromArchive(TVantrelAssetsGroupCollection* ACollection,
                                              TVantrelArchiveReference* AArchive, const std::string& AFolder);

  TVantrelAsset* FindAssetByFilename(const std::string& AFilename, bool AStrictFilename) const;
  TVantrelAsset* GetAssetFromId(const TGUID& AId) const;
  TVantrelAsset* GetAssetFromFile(const std::string& AFilename, bool AStrictFilename);
  TVantrelAsset* GetAssetFromStream(const std::string& AFilename, TStream* AStream, bool AStrictFilename);
  // Files AAsset (of exactly the group's class); false for null or a GUID already held.
  // The group's table owns and frees what it holds: an asset another group's table holds
  // already, or one made for another group, is refused with EVantrelAssetsException.
  virtual bool AddAsset(TVantrelAsset* AAsset);
  // Files AAsset under its GUID without events: the kinds' class imports do this, and
  // the group's own imports send the events around them. A GUID held already raises.
  void FileAsset(TVantrelAsset* AAsset);
  TVantrelAsset* AddEmptyAsset(const std::string& AFileName, bool AStrictFileName);
  // Raises the dictionary's duplicate error for a GUID already held.
  TVantrelAsset* AddEmptyAsset(const TGUID& AId);
  // Removes one asset (freeing it); nothing when it is not in the table.
  void RemoveAsset(TVantrelAsset* AAsset);
  void Clear(bool ADeleteInArchive);
  void Delete() { Clear(true); }
  void Assign(TPersistent* ASource) override;

  virtual int64_t GetSize() const;
  virtual std::unique_ptr<TJSONObject> ToJSON() const;
  // Raises when "Id" is missing.
  virtual void FromJSON(const TJSONObject* AValue);
  std::string Log(const std::string& AIndent) const;

 protected:
  // Sends an event through the package's OnModifyBefore / OnModifyAfter.
  void Before(TVantrelPackageEvent AEvent, TObject* AItem) const;
  void After(TVantrelPackageEvent AEvent, TObject* AItem) const;
  // Adds AAsset under its GUID between the AssetAdd events (AItem before: ABeforeItem).
  void InsertAsset(TVantrelAsset* AAsset, TObject* ABeforeItem);
  // Frees AAsset after taking it out, between its AssetRemove events.
  void FreeRemovedAsset(TVantrelAsset* AAsset);
  void ClearTable();

 private:
  friend class TVantrelAsset;
  friend class assets_detail::TArchiveMarks;
  // The package without raising (null when the chain is broken).
  TVantrelAssetsPackage* TryPackage() const;
  // Before the group.json is first written: removes the entries of the group's folder that
  // are of none of its assets (see SaveToArchive).
  void DropStrayEntries(TVantrelArchiveReference& AArchive);

  std::string FDescr;
  TVantrelAsset* FOwnerAsset = nullptr;
  // The asset whose save writes this group (it may not be in the table yet).
  const TVantrelAsset* FSavingAsset = nullptr;
  // Read from its group.json in the archive, or written there since.
  bool FDescribedInArchive = false;
  mutable TVantrelAssetClass FAssetClass = nullptr;
  TObjectPtr<TVantrelAssetTable> FAssets;
  bool FDestroying = false;
};

class TVantrelAssetsGroupCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TPersistent* AOwner, TClass AItemClass) override;

  TVantrelAssetsGroup* Items(int AIndex) const { return static_cast<TVantrelAssetsGroup*>(TCollection::Items(AIndex)); }
  // The package the owner belongs to; raises for an owner outside a package's chain.
  TVantrelAssetsPackage* Package() const;
  // The same, null where Package raises.
  TVantrelAssetsPackage* TryPackage() const;
};

// ---------------------------------------------------------------------------
// Archive references: every archive operation opens the archive, performs one step and
// closes it again, under the reference's own lock. The directory a Close wrote is kept
// and taken up by the next Open while the archive's bytes are unchanged, so that a step
// costs the same in a large archive as in a small one.

class TVantrelArchiveReference : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  virtual void Construct(TVantrelAssetsManager* AMngr, const std::string& AId);
  ~TVantrelArchiveReference() override;

  TVantrelAssetsManager* Manager() const { return FManager; }
  const std::string& Id() const { return FId; }
  TVantrelZipFile* Archive() const { return FArchive.get(); }
  virtual TStream* Stream() const = 0;
  virtual bool IsOpened() const;
  std::vector<std::string> FileNames();
  // The entry names that begin with APrefix (letter case counts), in archive order. The
  // names are indexed once while the archive stays open and unchanged, so that asking for
  // each folder of an archive in turn costs what the folder holds, not the whole archive.
  std::vector<std::string> FileNames(std::string_view APrefix);
  int RefCount() const { return FRefCount.load(); }

  // Opens the archive; Open calls nest, and the archive closes at the matching Close, so
  // that callers keep it open around several steps taken as one unit.
  virtual void Open();
  virtual void Close();
  virtual bool FileExists(const std::string& AFile);
  // Adds AStream's content from its position (callers rewind first); an entry of that
  // name is not replaced.
  virtual void AddFromStream(TStream& AStream, const std::string& APath);
  // The entry's content into AStream, rewound; raises for a missing entry.
  virtual void ReadToStream(const std::string& APath, TStream* AStream, TZipHeader& AHeader);
  virtual void DeleteFile(const std::string& AFile);
  // Writes every group of the package into the archive, then copies the archive to the
  // target (through a temporary file beside it, so a failure keeps the old file). A file
  // archive saved elsewhere is written into a copy instead: the file stays as it is.
  virtual void SaveToFile(TVantrelAssetsPackage* APckg, const std::string& AFilename);
  virtual void SaveToStream(TVantrelAssetsPackage* APckg, TStream& AStream);
  // Writes every group of the package into the archive, in one unit of work.
  void WriteGroups(TVantrelAssetsPackage* APckg);

  void IncRef();
  // The last holder's release removes (and frees) the reference from its manager's table.
  void DecRef();
  // Closes the ZIP object without freeing it.
  void CloseArchive();
  std::recursive_mutex& Lock() const { return FLock; }
  // Frees the reference, or, while a unit of work is under way on it (its manager freed
  // by an event handler in the middle of a step), leaves that to the unit's end.
  void Release();

 protected:
  // Makes the stream the archive lives in when missing.
  virtual void PrepareStream() = 0;
  // After the ZIP object was closed and freed.
  virtual void StreamClosed() = 0;
  // A fingerprint of the archive's bytes (between steps, while the stream is closed):
  // the directory kept at a Close serves the next Open only while it is unchanged. A
  // negative first value: no fingerprint to be had.
  using TStreamStamp = std::array<int64_t, 4>;
  virtual TStreamStamp StreamStamp() const = 0;

  mutable std::recursive_mutex FLock;

 private:
  TVantrelAssetsManager* FManager = nullptr;
  std::string FId;
  std::atomic<int> FRefCount{0};
  // Open calls not yet closed: steps inside a unit of work keep the archive open.
  int FOpenDepth = 0;
  // Units of work under way, and whether the reference was released during one.
  friend class assets_detail::TArchiveUnit;
  int FUnits = 0;
  bool FReleased = false;
  std::unique_ptr<TVantrelZipFile> FArchive;
  std::unique_ptr<TZipDirectory> FKnownDirectory;
  TStreamStamp FKnownStamp{};
  // The names of the open archive by prefix; dropped whenever its entries may change
  // (an entry added or deleted, the archive opened or closed).
  struct TNameIndex;
  std::unique_ptr<TNameIndex> FNameIndex;
};

class TVantrelFileArchiveReference : public TVantrelArchiveReference {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  ~TVantrelFileArchiveReference() override;
  TStream* Stream() const override;
  void SaveToFile(TVantrelAssetsPackage* APckg, const std::string& AFilename) override;
  void SaveToStream(TVantrelAssetsPackage* APckg, TStream& AStream) override;

 protected:
  void PrepareStream() override;
  void StreamClosed() override;
  TStreamStamp StreamStamp() const override;
  // The file Id opened for reading and writing (created when missing).
  std::unique_ptr<TFileStream> CreateFileStream() const;
  // Copies the archive file into the new file ACopy, through a buffer, and writes the
  // package into the copy: the file Id keeps what it held, and no more than a buffer of
  // the archive is in memory at a time.
  void SaveCopy(TVantrelAssetsPackage* APckg, const std::string& ACopy);

 private:
  std::unique_ptr<TFileStream> FStream;
};

class TVantrelInMemoryArchiveReference : public TVantrelArchiveReference {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void BeforeDestruction() override;
  ~TVantrelInMemoryArchiveReference() override;
  TStream* Stream() const override;
  // The archive image becomes AStream's content from its position on (its size's worth).
  void ApplyStream(TStream* AStream);
  void SaveToFile(TVantrelAssetsPackage* APckg, const std::string& AFilename) override;
  void SaveToStream(TVantrelAssetsPackage* APckg, TStream& AStream) override;

 protected:
  void PrepareStream() override;
  void StreamClosed() override;
  TStreamStamp StreamStamp() const override;

 private:
  std::unique_ptr<TMemoryStream> FStream;
  // Images applied from outside: each is another archive.
  int64_t FApplied = 0;
};

// The manager's references by identifier (exact keys): packages naming the same file or
// the same in-memory archive share one.
class TVantrelArchiveReferences {
 public:
  explicit TVantrelArchiveReferences(TVantrelAssetsManager* AMngr) : FManager(AMngr) {}
  TVantrelArchiveReferences(const TVantrelArchiveReferences&) = delete;
  TVantrelArchiveReferences& operator=(const TVantrelArchiveReferences&) = delete;
  ~TVantrelArchiveReferences();

  bool ArchiveExists(const std::string& AId) const;
  TVantrelArchiveReference* GetArchive(const std::string& AId) const;
  // The reference registered under the identifier gains a holder; else a new one.
  TVantrelArchiveReference* CreateArchiveByFilename(const std::string& AFileName);
  TVantrelArchiveReference* CreateArchiveByStream(const std::string& AId, TStream* AStream);
  TVantrelArchiveReference* CreateArchiveInMemory(const std::string& AId);
  // Removes and frees the reference of AId.
  void CloseArchive(const std::string& AId);
  void ClearArchives();
  int Count() const;

 private:
  template <class TMake>
  TVantrelArchiveReference* Acquire(const std::string& AId, TMake&& AMake);

  TVantrelAssetsManager* FManager;
  mutable std::recursive_mutex FLock;
  TDictionary<std::string, TVantrelArchiveReference*> FItems;
};

// ---------------------------------------------------------------------------
// Packages.

// Something that remembers a package without owning it (a model component): told when
// the package goes, before the package lets go of its groups and archive.
class IVantrelPackageUser {
 public:
  virtual void PackageRemoving(TVantrelAssetsPackage* APackage) = 0;

 protected:
  ~IVantrelPackageUser() = default;
};

class TVantrelAssetsPackage : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The collection item constructor, then Initialize.
  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;
  ~TVantrelAssetsPackage() override;

  std::string DisplayName() const override { return FDescr; }
  void SetDisplayName(const std::string& AValue) override;
  TVantrelAssetsGroupCollection* Groups() const { return FGroups; }
  // Copies AValue's groups (without assets).
  virtual void SetGroups(TVantrelAssetsGroupCollection* AValue);
  virtual const std::string& Filename() const { return FFilename; }
  // Resolves the name (placeholders, program folder), checks the folder for write
  // access and loads the file (an empty archive for a missing file).
  virtual void SetFilename(const std::string& AValue);
  virtual TVantrelAssetsManager* Manager() const;
  const TGUID& GUID() const { return FGUID; }
  // The archive reference; made on first need (in memory without a file name).
  virtual TVantrelArchiveReference* Archive();
  bool HasArchive() const { return FArchive != nullptr; }

  TOnPackageEvent OnModifyBefore;
  TOnPackageEvent OnModifyAfter;
  // OnModify is another name for OnModifyAfter.
  TOnPackageEvent& OnModify() { return OnModifyAfter; }

  void Initialize();
  void Close();
  void Refresh();
  virtual void Clear(bool ADeleteInArchive);
  virtual void Delete() { Clear(true); }
  virtual int64_t GetSize() const;
  virtual void LoadFromFile(const std::string& AFilename);
  virtual void LoadFromStream(TStream& AStream);
  virtual void SaveToFile(const std::string& AFilename, bool AAutoReopen);
  virtual void SaveToStream(TStream& AStream);
  void Assign(TPersistent* ASource) override;

  // Groups.
  TVantrelAssetsGroup* AddGroup(TVantrelAssetClass AClass);
  void RemoveGroup(int AIdx);
  void RemoveGroup(const std::string& ADescr);
  void ClearGroup(int AIdx, bool ADeleteInArchive);
  TVantrelAssetsGroup* GetGroup(int AIdx) const;
  TVantrelAssetsGroup* GetGroup(const std::string& ADescr) const;
  int GetGroupIndex(const std::string& ADescr) const;
  int GetGroupIndex(const TVantrelAssetsGroup* AGroup) const;
  TVantrelAssetsGroup* GetGroupByExtension(const std::string& AExt) const;

  // Assets.
  TVantrelAsset* FindAsset(const std::string& AFilename, bool AStrictFilename) const;
  TVantrelAsset* FindAssetByArchivePath(const std::string& APath) const;
  bool AssetExists(const std::string& AFilename) const;
  TVantrelAsset* AddAssetFromFile(const std::string& AFilename);
  TVantrelAsset* GetAssetFromId(int AGroup, const TGUID& AId) const;
  TVantrelAsset* GetOwnerAssetFromId(TVantrelAsset* AOwner, int AGroup, const TGUID& AId) const;
  TVantrelAsset* GetAssetFromFile(int AGroup, const std::string& AFilename);
  TVantrelAsset* GetAssetFromFile(const std::string& AGroupName, const std::string& AFilename);
  TVantrelAsset* GetOwnerAssetFromFile(TVantrelAsset* AOwner, int AGroup, const std::string& AFilename);
  TVantrelAsset* GetAssetFromStream(int AGroup, const std::string& AFilename, TStream* AStream);
  TVantrelAsset* GetOwnerAssetFromStream(TVantrelAsset* AOwner, int AGroup, const std::string& AFilename,
                                         TStream* AStream);

  // Load options imposed on the model assets read from the package's archive.
  void SetUserLoadOptions(const TVantrelLoadOptions& AOpts);
  void UnsetUserLoadOptions();
  bool UserLoadOptionsActive() const { return FUserOptionsSet; }
  const TVantrelLoadOptions& UserLoadOptions() const { return FUserOptions; }

  std::string Log(const std::string& AIndent) const;

  // "{DOCS}" and the other folder tokens (with a trailing delimiter); another token
  // comes back upper-cased.
  static std::string ExpandPlaceholder(const std::string& AToken);
  // Every token of AName expanded; "\" becomes "/".
  static std::string ExpandFilename(const std::string& AName);

  // The users told when the package goes; each is told once, adding one twice keeps one
  // entry, and a package that is going takes none.
  void AddUser(IVantrelPackageUser* AUser);
  void RemoveUser(IVantrelPackageUser* AUser);

  // Event helpers of the package and its groups.
  // Raise OnModifyBefore / OnModifyAfter. A handler may free the package (with its
  // manager): the step under way then stops with EAbort, touching nothing freed.
  void DoBefore(TVantrelPackageEvent AEvent, TObject* AItem);
  void DoAfter(TVantrelPackageEvent AEvent, TObject* AItem);

 protected:
  void ScanArchive();
  // Raises "Failed to read/write package - missing write-access in folder: ..." (and
  // clears the file name) when no file can be made in AFolder.
  void CheckWriteAccess(const std::string& AFolder);
  // The manager's reference table; raises with the texts of AOperation.
  TVantrelArchiveReferences* References(const char* AOperation) const;
  // AName expanded, a relative one placed under the program's folder.
  static std::string ResolveFilename(const std::string& AName);

 private:
  TVantrelArchiveReference* FArchive = nullptr;
  std::string FFilename;
  TGUID FGUID;
  std::string FDescr;
  TVantrelAssetsGroupCollection* FGroups = nullptr;
  bool FUserOptionsSet = false;
  TVantrelLoadOptions FUserOptions;
  std::vector<IVantrelPackageUser*> FUsers;
  bool FRemoving = false;
  // Watched across the event handlers, which may free the package with its manager.
  TLifeToken FLifeToken;
};

class TVantrelAssetsPackageCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TPersistent* AOwner, TClass AItemClass) override;
  TVantrelAssetsPackage* Items(int AIndex) const {
    return static_cast<TVantrelAssetsPackage*>(TCollection::Items(AIndex));
  }
  virtual TVantrelAssetsManager* Manager() const;
};

// ---------------------------------------------------------------------------
// The assets manager component.

enum class TVantrelLevelOfDetail : uint8_t { LowQuality, MediumQuality, HighQuality, ExcellentQuality };
const TEnumTypeInfo* GetTypeInfo(const TVantrelLevelOfDetail*);

class TVantrelAssetsManager : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;
  ~TVantrelAssetsManager() override;

  TVantrelArchiveReferences* ArchiveReferences() const { return FArchiveReferences.get(); }
  TVantrelLevelOfDetail LOD() const { return FLOD; }
  void SetLOD(TVantrelLevelOfDetail AValue) { FLOD = AValue; }
  TVantrelAssetsPackageCollection* Packages() const { return FPackages; }
  void SetPackages(TVantrelAssetsPackageCollection* AValue);

  virtual int64_t GetSize() const;
  virtual TVantrelAssetsPackage* AddEmptyPackage(const std::string& ADescr);
  virtual int GetPackageIndex(const TGUID& AGUID) const;
  virtual int GetPackageIndex(const std::string& ADescr) const;
  virtual TVantrelAssetsPackage* GetPackage(const TGUID& AGUID) const;
  virtual TVantrelAssetsPackage* GetPackage(const std::string& ADescr) const;
  virtual void RemovePackage(const TGUID& AGUID);
  virtual void RemovePackage(const std::string& ADescr);
  virtual TVantrelAssetsPackage* LoadPackageFromFile(const std::string& AFilename);
  void Refresh();
  void ClearPackages();

 private:
  std::unique_ptr<TVantrelArchiveReferences> FArchiveReferences;
  TVantrelLevelOfDetail FLOD = TVantrelLevelOfDetail::LowQuality;
  TVantrelAssetsPackageCollection* FPackages = nullptr;
};

// ---------------------------------------------------------------------------
// Texture assets: a picture decoded on first use from the archive or the source file.

class TVantrelTextureAsset : public TVantrelAsset, public ITextureAsset {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  static TVantrelAssetClass AssetClass();
  TVantrelAssetClass GetAssetClass() const override { return AssetClass(); }
  ~TVantrelTextureAsset() override;

  std::string Filename() const override { return FFilename; }
  std::string OriginalFilename() const override { return FOriginalFilename; }
  bool IsStandalone() const override { return FIsStandalone; }
  void SetIsStandalone(bool AValue) override { FIsStandalone = AValue; }
  bool Cached() const override { return FCached; }
  // Decodes the picture on first use (archive first, else the source file); null when
  // neither exists. The bitmap stays the asset's.
  TBitmap* Bitmap() override;
  TTextureBitmapOrientation& BitmapOrientation() override { return FOrientation; }
  virtual TBitmap* LoadBitmapFromArchive(TVantrelArchiveReference* AArchive);
  void ImportFromCachedBitmap(const std::string& AFilename, TBitmap* ABitmap) override;
  void ImportFromFile(const std::string& AFilename) override { ImportFromFile(AFilename, {}); }
  void ImportFromStream(const std::string& AFilename, TStream* AStream) override {
    ImportFromStream(AFilename, AStream, {});
  }

  static int GetGroupId() { return 1; }
  static std::string GetGroupDescr() { return "TEXTURE"; }
  static std::vector<std::string> GetSupportedExtensions();
  // Files the texture under its name without opening the file.
  static TVantrelAsset* ImportFromFile(TVantrelAssetClass ASelf, TVantrelAssetsGroup* AGroup,
                                       const std::string& AFilename, TAssetImportFlags AFlags);
  static TVantrelAsset* ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                         TStream* AStream, TAssetImportFlags AFlags);
  void ImportFromFile(const std::string& AFilename, TAssetImportFlags AFlags) override;
  void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) override;

  void SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) override;
  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(const TJSONObject* AValue) override;

 private:
  // Frees the cached picture and forgets its orientation.
  void SetCachedBitmap(TBitmap* ABitmap);
  // Decodes the source file; null when neither it nor its bare name exists.
  TBitmap* LoadBitmapFromFile();
  void ApplyTextureLimits(TBitmap* ABitmap) const;

  std::string FOriginalFilename;
  TBitmap* FCachedBitmap = nullptr;
  TTextureBitmapOrientation FOrientation;
};

// ---------------------------------------------------------------------------
// Model assets: an imported model kept as its definition, written as V3D data.

class TVantrelModelAsset : public TVantrelAsset {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  static TVantrelAssetClass AssetClass();
  TVantrelAssetClass GetAssetClass() const override { return AssetClass(); }

  // The base constructor, then one sub-group per standard class.
  void Construct(TVantrelAssetsGroup* AGroup) override;
  ~TVantrelModelAsset() override;

  TModelDef* Model() const { return FModel; }
  // Takes Value over (a definition held before is freed unless it is Value) and, unless
  // the asset is being read from an archive, writes the asset into its archive. A
  // definition another model asset holds is refused with EVantrelAssetsException (that
  // asset keeps it: the pictures it uses live in that asset's sub-groups).
  virtual void SetModel(TModelDef* AValue);
  // Hands the definition over to the caller, who owns it from then on; it names no asset.
  TModelDef* ReleaseModel();

  static int GetGroupId() { return 0; }
  static std::string GetGroupDescr() { return "MODEL"; }
  static std::vector<std::string> GetSupportedExtensions();
  static TVantrelAsset* ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                         TStream* AStream, TAssetImportFlags AFlags);
  using TVantrelAsset::ImportFromFile;
  void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) override;

  void SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) override;
  void ReadContentFromArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) override;
  int64_t GetSize() const override;
  // The options a model read from the archive is loaded with.
  TVantrelLoadOptions GetLoadOptions();

 private:
  TModelDef* FModel = nullptr;
};

// ---------------------------------------------------------------------------
// Stream-held assets: the file's bytes, unchanged.

class TVantrelStreamAsset : public TVantrelAsset {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  static TVantrelAssetClass AssetClass();
  TVantrelAssetClass GetAssetClass() const override { return AssetClass(); }

  void Construct(TVantrelAssetsGroup* AGroup) override;
  ~TVantrelStreamAsset() override;

  TMemoryStream* Stream() const { return FStream.get(); }

  using TVantrelAsset::ImportFromFile;
  void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) override;
  // A new asset of the kind in AGroup, filled from AStream and added to the table; null
  // without group or stream.
  static TVantrelAsset* ImportKindFromStream(TVantrelAssetClass AKind, TVantrelAssetsGroup* AGroup,
                                             const std::string& AFilename, TStream* AStream,
                                             TAssetImportFlags AFlags);
  void SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) override;
  void ReadContentFromArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) override;
  int64_t GetSize() const override;

 private:
  std::unique_ptr<TMemoryStream> FStream;
};

// The eight stream-held kinds differ in group and extensions only.
#define VANTREL_STREAM_ASSET(Name, GroupIndex, GroupName)                                                  \
  class Name : public TVantrelStreamAsset {                                                              \
   public:                                                                                               \
    static TClass ClassInfo();                                                                           \
    TClass ClassType() const override { return ClassInfo(); }                                            \
    static TVantrelAssetClass AssetClass();                                                              \
    TVantrelAssetClass GetAssetClass() const override { return AssetClass(); }                           \
    static int GetGroupId() { return GroupIndex; }                                                       \
    static std::string GetGroupDescr() { return GroupName; }                                             \
    static std::vector<std::string> GetSupportedExtensions();                                            \
    static TVantrelAsset* ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,    \
                                           TStream* AStream, TAssetImportFlags AFlags) {                 \
      return ImportKindFromStream(AssetClass(), AGroup, AFilename, AStream, AFlags);                     \
    }                                                                                                    \
    using TVantrelStreamAsset::ImportFromStream;

VANTREL_STREAM_ASSET(TVantrelAudioAsset, 2, "AUDIO")
};
VANTREL_STREAM_ASSET(TVantrelVideoAsset, 3, "VIDEO")
};
VANTREL_STREAM_ASSET(TVantrelMiscAsset, 4, "MISC")
};
VANTREL_STREAM_ASSET(TVantrelDialogueAsset, 5, "DIALOGUE")
  ~TVantrelDialogueAsset() override;
  // The dialogue system read from the asset's bytes on first use and kept (owned by the
  // asset); null while the bytes are empty. Reader errors pass on; the system is kept.
  TVantrelDialogueSystem* DialogueSystem();

 private:
  TVantrelDialogueSystem* FDialogueSystem = nullptr;
};
VANTREL_STREAM_ASSET(TVantrelInventoryAsset, 6, "INVENTORY")
  ~TVantrelInventoryAsset() override;
  // As the dialogue asset's DialogueSystem, for the inventory.
  TVantrelInventory* Inventory();

 private:
  TVantrelInventory* FInventory = nullptr;
};
VANTREL_STREAM_ASSET(TVantrelScriptAsset, 7, "SCRIPT")
};
VANTREL_STREAM_ASSET(TVantrelPrefabAsset, 8, "PREFAB")
};
VANTREL_STREAM_ASSET(TVantrelSkillsAsset, 9, "SKILLS")
  ~TVantrelSkillsAsset() override;
  // As the dialogue asset's DialogueSystem, for the skill system.
  TVantrelSkillSystem* SkillSystem();

 private:
  TVantrelSkillSystem* FSkillSystem = nullptr;
};

#undef VANTREL_STREAM_ASSET

// The asset class of a qualified ("Vantrel.AssetsManager.TVantrelModelAsset") or short
// class name among the registered ones; null when none.
TVantrelAssetClass FindAssetClass(std::string_view AName);

// Registers the twelve asset classes (and the components) by name and installs the
// texture-asset service of the model definitions; Finalize undoes it.
void InitializeAssetsManager();
void FinalizeAssetsManager();

}  // namespace vantrel
