// Asset groups: the assets of one kind, by GUID, with their "group.json".
#include <algorithm>

#include "lib/formats/assets_manager.h"
#include "lib/formats/assets_manager_internal.h"
#include "platform/rtl/json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel {

using namespace assets_detail;

TVantrelAsset* TVantrelAssetTable::Find(const TGUID& AId) const {
  // Null when no asset is filed under the id.
  TVantrelAsset* const* LFound = FItems.Find(AId);
  return LFound ? *LFound : nullptr;
}

// Returns a snapshot in the table's iteration order, so callers may change or empty the table
// while they walk the result (ClearTable depends on this).
std::vector<TVantrelAsset*> TVantrelAssetTable::Assets() const {
  std::vector<TVantrelAsset*> LResult;
  LResult.reserve(size_t(FItems.Count()));
  for (const auto& LPair : FItems) LResult.push_back(LPair.Value);
  return LResult;
}

// ---------------------------------------------------------------------------

TClass TVantrelAssetsGroup::ClassInfo() {
  // Registers DisplayName and AssetClassName as properties with their getters and setters, with
  // TCollectionItem as the parent class.
  static const TClass LInfo =
      TClassBuilder<TVantrelAssetsGroup>("TVantrelAssetsGroup", "Vantrel.AssetsManager", TCollectionItem::ClassInfo())
          .Property("DisplayName", &TVantrelAssetsGroup::DisplayName, &TVantrelAssetsGroup::SetDisplayName)
          .Property("AssetClassName", &TVantrelAssetsGroup::AssetClassName, &TVantrelAssetsGroup::SetAssetClassName)
          .Build();
  return LInfo;
}

void TVantrelAssetsGroup::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  FAssets.reset(new TVantrelAssetTable());
}

void TVantrelAssetsGroup::CreateForAsset(TCollection* ACollection, TVantrelAssetClass AAssetClass) {
  TCollectionItem::Construct(ACollection);
  Initialize(AAssetClass);
}

void TVantrelAssetsGroup::BeforeDestruction() {
  // Set first, so the events sent by Clear use TryPackage, which yields null rather than throwing
  // once the owner chain is gone. Clear(false) leaves the archive untouched, and the table is
  // freed only after its assets.
  FDestroying = true;
  Clear(false);
  FAssets.reset();
  TCollectionItem::BeforeDestruction();
}

TVantrelAssetsGroup::~TVantrelAssetsGroup() = default;

void TVantrelAssetsGroup::Initialize(TVantrelAssetClass AAssetClass) {
  FAssetClass = AAssetClass;
  if (!FAssets) FAssets.reset(new TVantrelAssetTable());
}

TVantrelAssetsPackage* TVantrelAssetsGroup::Package() const {
  auto* LCollection = dynamic_cast<TVantrelAssetsGroupCollection*>(Collection());
  return LCollection ? LCollection->Package() : nullptr;
}

TVantrelAssetsPackage* TVantrelAssetsGroup::TryPackage() const {
  auto* LCollection = dynamic_cast<TVantrelAssetsGroupCollection*>(Collection());
  return LCollection ? LCollection->TryPackage() : nullptr;
}

int TVantrelAssetsGroup::GroupIndex() const {
  // -1 when the group is not in a package.
  TVantrelAssetsPackage* LPackage = TryPackage();
  return LPackage ? LPackage->GetGroupIndex(FDescr) : -1;
}

std::string TVantrelAssetsGroup::AssetClassName() const {
  // Fills the class lazily from the standard groups when the group's index is one of them;
  // otherwise the fallback name is "TVantrelAsset".
  if (!FAssetClass) {
    const int LIndex = GroupIndex();
    if (LIndex >= 0 && LIndex < StandardGroupCount) FAssetClass = StandardGroup(LIndex).AssetClass;
  }
  return FAssetClass ? FAssetClass->ClassName() : std::string("TVantrelAsset");
}

void TVantrelAssetsGroup::SetAssetClassName(const std::string& AValue) {
  const TClass LClass = GetClass(AValue);
  // A name naming no class at all sets the base asset class. A known class that is not an asset
  // class leaves the current class unchanged.
  if (!LClass) {
    FAssetClass = TVantrelAsset::AssetClass();
    return;
  }
  if (TVantrelAssetClass LAssetClass = FindAssetClass(AValue)) FAssetClass = LAssetClass;
}

void TVantrelAssetsGroup::Before(TVantrelPackageEvent AEvent, TObject* AItem) const {
  // A group going away with its package or asset reports to what is left of the chain.
  TVantrelAssetsPackage* LPackage = FDestroying ? TryPackage() : Package();
  if (LPackage) LPackage->DoBefore(AEvent, AItem);
}

void TVantrelAssetsGroup::After(TVantrelPackageEvent AEvent, TObject* AItem) const {
  TVantrelAssetsPackage* LPackage = FDestroying ? TryPackage() : Package();
  if (LPackage) LPackage->DoAfter(AEvent, AItem);
}

std::string TVantrelAssetsGroup::GetArchivePath() const {
  // A nested group lies under its owner asset's folder: an owner path "a/b" and a descr "c" give
  // "a/b/c".
  return FOwnerAsset ? FOwnerAsset->GetArchivePath() + "/" + FDescr : FDescr;
}

std::string TVantrelAssetsGroup::GetGroupJsonPath(std::string_view AFolder) {
  return std::string(AFolder) + "/group.json";
}

void TVantrelAssetsGroup::SaveToArchive(TVantrelArchiveReference* AArchive) {
  if (!AArchive) return;
  std::unique_ptr<TJSONObject> LJson = ToJSON();
  const std::string LPath = GetGroupJsonPath(GetArchivePath());
  // Stray entries are dropped only before the first group.json this group writes.
  if (!FDescribedInArchive) DropStrayEntries(*AArchive);
  // "path" is added after ToJSON, so FromJSON never relies on it.
  LJson->AddPair("path", LPath);
  WriteJsonEntry(*AArchive, LPath, *LJson);
  FDescribedInArchive = true;
  if (!FAssets) return;
  const std::string LFolder = GetArchivePath();
  for (TVantrelAsset* LAsset : FAssets->Assets()) LAsset->SaveToArchive(AArchive, LFolder);
}

void TVantrelAssetsGroup::DropStrayEntries(TVantrelArchiveReference& AArchive) {
  // A group that no group.json of the archive described (it was missing, held no JSON
  // object or named no asset class) had the entries of its folder passed over when the
  // package was read: they belong to none of its assets. Once its group.json is written,
  // the next read would take them for the group's assets (and one it refuses would refuse
  // the whole package), so the ones outside the folders of the group's assets (and of the
  // asset whose save writes the group) go first: the package reads back as it was saved.
  const std::string LFolder = GetArchivePath();
  // The depth is the number of path components in the group's folder. Example: for folder "tex" it
  // is 1. "tex/group.json" is a direct child and is deleted. "tex/A/a.json" is kept when A matches
  // an asset's id text. "tex/old/x.png" is deleted.
  const size_t LDepth = SplitArchivePath(LFolder).size();
  auto OfAnAsset = [&](const std::string& AFolder) {
    if (FSavingAsset && SameText(FSavingAsset->Id().ToString(), AFolder)) return true;
    if (!FAssets) return false;
    const std::vector<TVantrelAsset*> LAssets = FAssets->Assets();
    return std::any_of(LAssets.begin(), LAssets.end(),
                       [&](const TVantrelAsset* A) { return SameText(A->Id().ToString(), AFolder); });
  };
  // FileNames returns a vector by value, so deleting while the loop runs does not disturb the
  // names being walked.
  for (const std::string& LName : AArchive.FileNames()) {
    const std::vector<std::string> LParts = SplitArchivePath(LName);
    // Only entries strictly below the folder count here; the folder prefix is compared
    // case-insensitively.
    if (LParts.size() <= LDepth || !SameText(JoinArchivePath(LParts, LDepth), LFolder)) continue;
    if (LParts.size() == LDepth + 1 || !OfAnAsset(LParts[LDepth])) AArchive.DeleteFile(LName);
  }
}

namespace assets_detail {

TArchiveMarks::TArchiveMarks(TVantrelAssetsPackage* APackage) {
  std::vector<TVantrelAssetsGroupCollection*> LCollections;
  // Walks all groups and the sub-groups of their assets using an explicit stack rather than
  // recursion, recording each group's flag.
  if (APackage && APackage->Groups()) LCollections.push_back(APackage->Groups());
  while (!LCollections.empty()) {
    TVantrelAssetsGroupCollection* LGroups = LCollections.back();
    LCollections.pop_back();
    for (int I = 0; I < LGroups->Count(); ++I) {
      TVantrelAssetsGroup* LGroup = LGroups->Items(I);
      FDescribed.emplace_back(LGroup, LGroup->FDescribedInArchive);
      if (!LGroup->Assets()) continue;
      for (TVantrelAsset* LAsset : LGroup->Assets()->Assets())
        if (LAsset->SubGroups()) LCollections.push_back(LAsset->SubGroups());
    }
  }
}

TArchiveMarks::~TArchiveMarks() {
  // Puts every recorded flag back, however deeply the group is nested.
  for (const auto& [LGroup, LDescribed] : FDescribed) LGroup->FDescribedInArchive = LDescribed;
}

}  // namespace assets_detail

TVantrelAssetsGroup* TVantrelAssetsGroup::LoadFromArchive(TVantrelAssetsGroupCollection* ACollection,
                                                          TVantrelArchiveReference* AArchive,
                                                          const std::string& AFolder) {
  // Returns null when the archive is null, when group.json is missing, or when it names no known
  // asset class; no group is made in those cases.
  if (!AArchive) return nullptr;
  const std::string LPath = GetGroupJsonPath(AFolder);
  if (!AArchive->FileExists(LPath)) return nullptr;
  std::unique_ptr<TJSONObject> LJson = ReadJsonEntry(*AArchive, LPath);
  bool LFound = false;
  const std::string LClassName = JsonText(LJson.get(), "AssetClass", LFound);
  const TVantrelAssetClass LClass = LFound ? FindAssetClass(LClassName) : nullptr;
  if (!LClass) return nullptr;
  auto* LGroup = static_cast<TVantrelAssetsGroup*>(ClassInfo()->NewInstance());
  try {
    LGroup->CreateForAsset(ACollection, LClass);
    LGroup->AfterConstruction();
  } catch (...) {
    // The group is not fully built yet, so it is deleted rather than freed.
    delete LGroup;
    throw;
  }
  try {
    LGroup->FromJSON(LJson.get());
  } catch (...) {
    // Once construction has completed, the group is released through Free.
    LGroup->Free();
    throw;
  }
  LGroup->FDescribedInArchive = true;
  return LGroup;
}

TVantrelAsset* TVantrelAssetsGroup::FindAssetByFilename(const std::string& AFilename, bool AStrictFilename) const {
  if (!FAssets) return nullptr;
  // Example, when not strict: the key "a.png" matches "tex/a.png", since that name ends in the key
  // and its file-name part is "a.png". It does not match "xa.png", whose file-name part differs.
  // The first hit in iteration order wins.
  const std::string LKey = AStrictFilename ? AFilename : ExtractFileName(AFilename);
  for (const auto& LPair : FAssets->FItems) {
    const std::string& LName = LPair.Value->Filename();
    if (LName == LKey) return LPair.Value;
    // Only a longer name ending in the key can have it as its file-name part.
    if (!AStrictFilename && LName.size() > LKey.size() && LName.ends_with(LKey) && ExtractFileName(LName) == LKey)
      return LPair.Value;
  }
  return nullptr;
}

TVantrelAsset* TVantrelAssetsGroup::GetAssetFromId(const TGUID& AId) const {
  return FAssets ? FAssets->Find(AId) : nullptr;
}

TVantrelAsset* TVantrelAssetsGroup::GetAssetFromFile(const std::string& AFilename, bool AStrictFilename) {
  // An asset that is already filed is returned without sending any events.
  if (TVantrelAsset* LFound = FindAssetByFilename(AFilename, AStrictFilename)) return LFound;
  if (!FAssetClass) return nullptr;
  Before(TVantrelPackageEvent::AssetAdd, nullptr);
  TAssetImportFlags LFlags;
  if (AStrictFilename) LFlags.Include(TAssetImportFlag::StrictFileName);
  TVantrelAsset* LAsset = FAssetClass->ImportFromFile(this, AFilename, LFlags);
  After(TVantrelPackageEvent::AssetAdd, LAsset);
  return LAsset;
}

TVantrelAsset* TVantrelAssetsGroup::GetAssetFromStream(const std::string& AFilename, TStream* AStream,
                                                       bool AStrictFilename) {
  if (TVantrelAsset* LFound = FindAssetByFilename(AFilename, AStrictFilename)) return LFound;
  if (!FAssetClass) return nullptr;
  Before(TVantrelPackageEvent::AssetAdd, nullptr);
  TAssetImportFlags LFlags;
  // Assets of texture classes are imported with the Cached flag.
  if (FAssetClass->InheritsFrom(TVantrelTextureAsset::AssetClass())) LFlags.Include(TAssetImportFlag::Cached);
  if (AStrictFilename) LFlags.Include(TAssetImportFlag::StrictFileName);
  // Owned by the smart pointer until it is filed, so a failing import frees it.
  TObjectPtr<TVantrelAsset> LAsset(FAssetClass->Create(this));
  LAsset->ImportFromStream(AFilename, AStream, LFlags);
  FileAsset(LAsset.get());
  TVantrelAsset* LResult = LAsset.release();
  After(TVantrelPackageEvent::AssetAdd, LResult);
  return LResult;
}

bool TVantrelAssetsGroup::AddAsset(TVantrelAsset* AAsset) {
  if (!AAsset) return false;
  if (AAsset->GetAssetClass() != FAssetClass)
    throw EVantrelAssetsException(Format("failed to add existing asset - invalid group class %s <> %s",
                                         FAssetClass ? FAssetClass->QualifiedClassName() : std::string(),
                                         AAsset->GetAssetClass()->QualifiedClassName()));
  // A table owns its assets: one filed in two tables would be freed twice, and one made
  // for another group would outlive that group still naming it.
  if (TVantrelAssetsGroup* LOwner = AAsset->FFiledIn ? AAsset->FFiledIn : AAsset->FGroup; LOwner && LOwner != this)
    throw EVantrelAssetsException(Format("failed to add existing asset - asset \"%s\" belongs to group \"%s\"",
                                         AAsset->Filename(), LOwner->FDescr));
  if (!FAssets) FAssets.reset(new TVantrelAssetTable());
  // A duplicate, either by filing or by id, is logged and refused with false rather than thrown.
  if (AAsset->FFiledIn == this || FAssets->ContainsKey(AAsset->Id())) {
    vantrel::Log.d("asset \"%s\" already exists in group \"%s\" - could be an asset loaded implicitly by another asset "
          "(maybe a texture autoloaded by a model)",
          AAsset->Filename(), FDescr);
    return false;
  }
  // The asset itself is passed as the item of the Before event.
  InsertAsset(AAsset, AAsset);
  return true;
}

void TVantrelAsset::SetId(const TGUID& AValue) {
  TVantrelAssetTable* LTable = FFiledIn ? FFiledIn->FAssets.get() : nullptr;
  // An asset that is not filed, or that its table does not hold under its current id, only takes
  // the new value.
  if (!LTable || LTable->Find(FId) != this) {
    FId = AValue;
    return;
  }
  if (AValue == FId) return;
  // A taken id throws and leaves both the key and the asset's id as they were.
  if (LTable->ContainsKey(AValue))
    throw EVantrelAssetsException(Format("failed to change the id of asset \"%s\" - group \"%s\" holds it already",
                                         FFilename, FFiledIn->FDescr));
  LTable->FItems.Remove(FId);
  LTable->FItems.Add(AValue, this);
  FId = AValue;
}

void TVantrelAssetsGroup::FileAsset(TVantrelAsset* AAsset) {
  if (!FAssets) FAssets.reset(new TVantrelAssetTable());
  FAssets->FItems.Add(AAsset->Id(), AAsset);
  // FFiledIn is what AddAsset, SetId and RemoveAsset check to find the table holding the asset.
  AAsset->FFiledIn = this;
}

void TVantrelAssetsGroup::InsertAsset(TVantrelAsset* AAsset, TObject* ABeforeItem) {
  // Before receives the caller's item; After receives the asset that was filed.
  Before(TVantrelPackageEvent::AssetAdd, ABeforeItem);
  FileAsset(AAsset);
  After(TVantrelPackageEvent::AssetAdd, AAsset);
}

TVantrelAsset* TVantrelAssetsGroup::AddEmptyAsset(const std::string& AFileName, bool AStrictFileName) {
  if (!FAssetClass) return nullptr;
  Before(TVantrelPackageEvent::AssetAdd, nullptr);
  TObjectPtr<TVantrelAsset> LAsset(FAssetClass->Create(this));
  // The name is stored as given when strict, otherwise only its file-name part.
  LAsset->FFilename = AStrictFileName ? AFileName : ExtractFileName(AFileName);
  FileAsset(LAsset.get());
  TVantrelAsset* LResult = LAsset.release();
  After(TVantrelPackageEvent::AssetAdd, LResult);
  return LResult;
}

TVantrelAsset* TVantrelAssetsGroup::AddEmptyAsset(const TGUID& AId) {
  if (!FAssetClass) return nullptr;
  Before(TVantrelPackageEvent::AssetAdd, nullptr);
  TObjectPtr<TVantrelAsset> LAsset(FAssetClass->Create(this));
  // FFiledIn is still null here, so SetId just assigns the id, and FileAsset then files the asset
  // under it.
  LAsset->SetId(AId);
  FileAsset(LAsset.get());
  TVantrelAsset* LResult = LAsset.release();
  After(TVantrelPackageEvent::AssetAdd, LResult);
  return LResult;
}

void TVantrelAssetsGroup::FreeRemovedAsset(TVantrelAsset* AAsset) {
  // Out of its table already: nothing else frees it, whatever the handler does.
  try {
    Before(TVantrelPackageEvent::AssetRemove, AAsset);
  } catch (...) {
    AAsset->Free();
    throw;
  }
  AAsset->Free();
  // The asset is gone by now, so After receives null.
  After(TVantrelPackageEvent::AssetRemove, nullptr);
}

void TVantrelAssetsGroup::RemoveAsset(TVantrelAsset* AAsset) {
  // Only an asset that the table holds under its own id is removed; anything else does nothing.
  if (!AAsset || !FAssets || FAssets->Find(AAsset->Id()) != AAsset) return;
  FAssets->FItems.Remove(AAsset->Id());
  AAsset->FFiledIn = nullptr;
  FreeRemovedAsset(AAsset);
}

void TVantrelAssetsGroup::ClearTable() {
  if (!FAssets) return;
  Before(TVantrelPackageEvent::AssetClear, FAssets.get());
  // The table is empty before the first asset goes, so nothing finds a freed one.
  std::vector<TVantrelAsset*> LAssets = FAssets->Assets();
  FAssets->FItems.Clear();
  // Every asset is unfiled before the first one is freed.
  for (TVantrelAsset* LAsset : LAssets) LAsset->FFiledIn = nullptr;
  for (size_t I = 0; I < LAssets.size(); ++I) {
    try {
      FreeRemovedAsset(LAssets[I]);
    } catch (...) {
      // If a handler throws, the assets not yet freed are freed here so none are left owned by
      // nothing, and the error goes on without an After event.
      for (size_t J = I + 1; J < LAssets.size(); ++J) LAssets[J]->Free();
      throw;
    }
  }
  After(TVantrelPackageEvent::AssetClear, FAssets.get());
}

void TVantrelAssetsGroup::Clear(bool ADeleteInArchive) {
  Before(TVantrelPackageEvent::GroupClear, this);
  TVantrelAssetsPackage* LPackage = ADeleteInArchive ? TryPackage() : nullptr;
  // Deleting in the archive needs a package that has an archive; the unit keeps the archive open
  // for every deletion.
  if (LPackage && LPackage->HasArchive() && FAssets) {
    TVantrelArchiveReference* LArchive = LPackage->Archive();
    TArchiveUnit LUnit(*LArchive);
    for (TVantrelAsset* LAsset : FAssets->Assets()) {
      TVantrelAssetsGroupCollection* LSubGroups = LAsset->SubGroups();
      // Sub-groups are cleared from the archive before their owner asset's own entries, working
      // downward through every level.
      for (int I = 0; LSubGroups && I < LSubGroups->Count(); ++I) LSubGroups->Items(I)->Clear(true);
      if (LSubGroups) LSubGroups->Clear();
      const std::string LFolder = LAsset->GetArchivePath();
      DeleteEntry(*LArchive, TVantrelAsset::GetAssetJsonPath(LFolder));
      DeleteEntry(*LArchive, LFolder + "/" + ExtractFileName(LAsset->Filename()));
    }
    DeleteEntry(*LArchive, GetGroupJsonPath(GetArchivePath()));
  }
  ClearTable();
  After(TVantrelPackageEvent::GroupClear, this);
}

void TVantrelAssetsGroup::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelAssetsGroup*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  Before(TVantrelPackageEvent::GroupAssign, this);
  // Only the descr and the class are taken from the source. The source's assets are not copied:
  // this group's table is emptied.
  FDescr = LSource->FDescr;
  // The owner asset stays the one whose sub-groups hold this group: the source's lives
  // in another place (or package, freed apart from this one), and this group's archive
  // folder would lie under it.
  TCollection* LCollection = Collection();
  FOwnerAsset = LCollection ? dynamic_cast<TVantrelAsset*>(LCollection->GetOwner()) : nullptr;
  FAssetClass = LSource->FAssetClass;
  ClearTable();
  After(TVantrelPackageEvent::GroupAssign, this);
}

int64_t TVantrelAssetsGroup::GetSize() const {
  // An estimate: the object, the table, 16 bytes per entry and each asset's own size. Example: two
  // assets of 100 bytes add 232 to the group's and the table's sizes.
  int64_t LSize = int64_t(sizeof(*this));
  if (!FAssets) return LSize;
  LSize += int64_t(sizeof(*FAssets));
  for (const auto& LPair : FAssets->FItems) LSize += 16 + LPair.Value->GetSize();
  return LSize;
}

std::unique_ptr<TJSONObject> TVantrelAssetsGroup::ToJSON() const {
  auto LResult = std::make_unique<TJSONObject>();
  LResult->AddPair("Id", int64_t(ID()));
  LResult->AddPair("Descr", FDescr);
  LResult->AddPair("Version", AssetsFileVersion);
  if (FAssetClass) LResult->AddPair("AssetClass", FAssetClass->QualifiedClassName());
  return LResult;
}

void TVantrelAssetsGroup::FromJSON(const TJSONObject* AValue) {
  bool LFound = false;
  // "Id" must be present but its value is not used. "Descr" is optional, and "AssetClass" is read
  // by LoadFromArchive, not here.
  JsonText(AValue, "Id", LFound);
  if (!LFound) throw EVantrelAssetsException("failed to read group from json - missing \"Id\" field");
  const std::string LDescr = JsonText(AValue, "Descr", LFound);
  if (LFound) FDescr = LDescr;
}

std::string TVantrelAssetsGroup::Log(const std::string& AIndent) const {
  // The indent doubles for the assets: "  " becomes "    ". Each line ends in CR LF.
  std::string LResult = Format("%s%s (%s)\r\n", AIndent, FDescr, AssetClassName());
  if (FAssets)
    for (const auto& LPair : FAssets->FItems) LResult += LPair.Value->Log(AIndent + AIndent);
  return LResult;
}

// ---------------------------------------------------------------------------

TClass TVantrelAssetsGroupCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelAssetsGroupCollection>(
                                  "TVantrelAssetsGroupCollection", "Vantrel.AssetsManager", TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

void TVantrelAssetsGroupCollection::Construct(TPersistent* AOwner, TClass AItemClass) {
  TOwnedCollection::Construct(AOwner, AItemClass);
}

TVantrelAssetsPackage* TVantrelAssetsGroupCollection::Package() const {
  TPersistent* LOwner = GetOwner();
  // A package owner is returned directly; an asset owner leads through the asset's group. Any
  // other owner, or none, throws.
  if (auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(LOwner)) return LPackage;
  if (auto* LAsset = dynamic_cast<TVantrelAsset*>(LOwner)) {
    if (!LAsset->Group()) throw Exception("Unexpected group collection owner. Asset owner set, but group not assigned");
    return LAsset->Group()->Package();
  }
  if (LOwner)
    throw Exception(Format("Unexpected group collection owner. Only package or asset allowed, but %s found",
                           LOwner->ClassName()));
  throw Exception("Unexpected group collection owner. Only package or asset allowed, but not assigned");
}

TVantrelAssetsPackage* TVantrelAssetsGroupCollection::TryPackage() const {
  TPersistent* LOwner = GetOwner();
  // Like Package, but returns null at any broken link instead of throwing.
  if (auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(LOwner)) return LPackage;
  if (auto* LAsset = dynamic_cast<TVantrelAsset*>(LOwner)) {
    TVantrelAssetsGroup* LGroup = LAsset->Group();
    auto* LCollection = LGroup ? dynamic_cast<TVantrelAssetsGroupCollection*>(LGroup->Collection()) : nullptr;
    return LCollection ? LCollection->TryPackage() : nullptr;
  }
  return nullptr;
}

}  // namespace vantrel
