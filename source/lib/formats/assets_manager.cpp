// Assets: the base class with its description file and archive reading and writing,
// the asset classes' class functions, and the assets manager component.
#include "lib/formats/assets_manager.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "lib/formats/assets_manager_internal.h"
#include "lib/utils/zip.h"
#include "platform/rtl/json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace assets_detail {

// Splits on both '/' and '\' and keeps empty parts, so "a/b//c" gives {"a","b","","c"}, "a/" gives
// {"a",""} and "" gives {""}. The loop runs one past the end so that the last part is emitted too.
std::vector<std::string> SplitArchivePath(std::string_view APath) {
  std::vector<std::string> LParts;
  size_t LStart = 0;
  for (size_t I = 0; I <= APath.size(); ++I)
    if (I == APath.size() || APath[I] == '/' || APath[I] == '\\') {
      LParts.emplace_back(APath.substr(LStart, I - LStart));
      LStart = I + 1;
    }
  return LParts;
}

// Joins the first ACount parts with '/', clamped to the parts there are:
// {"P","MODELS","X","asset.json"} with ACount 2 gives "P/MODELS".
std::string JoinArchivePath(const std::vector<std::string>& AParts, size_t ACount) {
  std::string LResult;
  for (size_t I = 0; I < ACount && I < AParts.size(); ++I) {
    if (I > 0) LResult += '/';
    LResult += AParts[I];
  }
  return LResult;
}

// Holds the archive's lock for the unit's whole life, opens the archive and counts itself in
// FUnits, so units can nest (ReplaceEntry inside UpdateInArchive, DeleteEntry inside
// ReplaceEntry). It records the uncaught-exception count so the destructor can tell whether
// unwinding began after it was made.
TArchiveUnit::TArchiveUnit(TVantrelArchiveReference& AReference)
    : FReference(AReference), FLock(AReference.Lock()), FUncaught(std::uncaught_exceptions()) {
  FReference.Open();
  ++FReference.FUnits;
}

// Declared noexcept(false) so that a Close error reaches the caller on a normal exit.
TArchiveUnit::~TArchiveUnit() noexcept(false) {
  if (--FReference.FUnits == 0 && FReference.FReleased) {
    // Released during the unit (its manager went): the last unit frees it.
    try {
      FReference.Close();
    } catch (...) {
    }
    // Unlocked by hand before Free, so nothing is left held on the reference once it is freed.
    FLock.unlock();
    FReference.Free();
    return;
  }
  // While unwinding, the first error is the one that counts.
  if (std::uncaught_exceptions() > FUncaught) {
    try {
      FReference.Close();
    } catch (...) {
    }
    return;
  }
  FReference.Close();
}

// Repeats until no entry is left, so duplicate entries under one path all go. The unit keeps the
// archive open and locked across the checks.
void DeleteEntry(TVantrelArchiveReference& AArchive, const std::string& APath) {
  TArchiveUnit LUnit(AArchive);
  while (AArchive.FileExists(APath)) AArchive.DeleteFile(APath);
}

void ReplaceEntry(TVantrelArchiveReference& AArchive, const std::string& APath, TStream& AData) {
  TArchiveUnit LUnit(AArchive);
  DeleteEntry(AArchive, APath);
  // Rewinds so the whole stream is added, whatever position the caller left it at.
  AData.SetPosition(0);
  AArchive.AddFromStream(AData, APath);
}

void WriteJsonEntry(TVantrelArchiveReference& AArchive, const std::string& APath, const TJSONObject& AValue) {
  // ASCII only, "/" escaped too: the text reads back through any code page.
  TStringStream LText(AValue.ToJSON());
  ReplaceEntry(AArchive, APath, LText);
}

// Returns null, with a logged warning, when the entry does not parse or parses to something other
// than an object; callers must handle null.
std::unique_ptr<TJSONObject> ReadJsonEntry(TVantrelArchiveReference& AArchive, const std::string& APath) {
  TBytesStream LData;
  TZipHeader LHeader;
  AArchive.ReadToStream(APath, &LData, LHeader);
  std::unique_ptr<TJSONValue> LValue = TJSONObject::ParseJSONValue(LData.Bytes(), false);
  if (!LValue || !LValue->TryAs<TJSONObject>()) {
    Log.d("<WARNING> %s in archive \"%s\" holds no JSON object - passed over", APath, AArchive.Id());
    return nullptr;
  }
  // The TryAs check above makes this cast valid; release hands ownership to the new pointer.
  return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(LValue.release()));
}

// Truncates the target first so that no longer old content survives. It copies ASize bytes from
// the source's current position; a size of zero or below leaves the target empty.
void CopyStreamContent(TStream& ASource, int64_t ASize, TStream& ATarget) {
  ATarget.SetSize(0);
  ATarget.SetPosition(0);
  if (ASize > 0) ATarget.CopyFrom(ASource, ASize);
}

// A null object counts as a missing key. AFound tells a missing key from one whose value is empty,
// since both return "".
std::string JsonText(const TJSONObject* AValue, std::string_view AKey, bool& AFound) {
  const TJSONValue* LValue = AValue ? AValue->GetValue(AKey) : nullptr;
  AFound = LValue != nullptr;
  return LValue ? LValue->Value() : std::string();
}

// Makes two passes over the entry names. The first finds each folder at part index ADepth that has
// a group description file and asks AGroupOfFolder for its group. The second loads every
// asset.json lying exactly two levels below such a folder. Example with ADepth 1:
// "P/MODELS/X/asset.json" has 4 parts (1+3), its group key is "MODELS", the group folder is
// "P/MODELS" and the asset folder is "P/MODELS/X".
void ScanGroupFolders(TVantrelArchiveReference& AArchive, const std::vector<std::string>& ANames, size_t ADepth,
                      bool ACaseless,
                      const std::function<TVantrelAssetsGroup*(const std::string&, const std::string&)>& AGroupOfFolder,
                      const std::function<TVantrelAssetsGroup*(const std::string&)>& ANamed) {
  std::map<std::string, TVantrelAssetsGroup*> LByFolder;
  // With ACaseless, "Models" and "MODELS" map to one group.
  auto Key = [ACaseless](const std::string& AName) { return ACaseless ? UpperCase(AName) : AName; };
  std::vector<std::vector<std::string>> LSplit;
  LSplit.reserve(ANames.size());
  for (const std::string& LName : ANames) {
    LSplit.push_back(SplitArchivePath(LName));
    const std::vector<std::string>& LParts = LSplit.back();
    // Entries with ADepth+1 parts or fewer lie in the scanned folder itself, not below a
    // sub-folder; a folder already mapped is not asked again.
    if (LParts.size() <= ADepth + 1 || LByFolder.count(Key(LParts[ADepth]))) continue;
    const std::string LFolder = JoinArchivePath(LParts, ADepth + 1);
    if (AArchive.FileExists(TVantrelAssetsGroup::GetGroupJsonPath(LFolder)))
      LByFolder[Key(LParts[ADepth])] = AGroupOfFolder(LFolder, LParts[ADepth]);
  }
  for (const std::vector<std::string>& LParts : LSplit) {
    if (LParts.size() != ADepth + 3 || LParts.back() != "asset.json") continue;
    const auto LKnown = LByFolder.find(Key(LParts[ADepth]));
    TVantrelAssetsGroup* LGroup = LKnown != LByFolder.end() ? LKnown->second : nullptr;
    // Folders without a description file fall back to a group found by name; with neither, the
    // asset is passed over.
    if (!LGroup) LGroup = ANamed(LParts[ADepth]);
    if (LGroup) TVantrelAsset::LoadFromArchive(&AArchive, LGroup, JoinArchivePath(LParts, ADepth + 2));
  }
}

}  // namespace assets_detail

using namespace assets_detail;

namespace {

// Asset classes by their platform class, filled at start-up.
TDictionary<TClass, TVantrelAssetClass>& AssetClasses() {
  // A function-local static is built on first call, so registration from any start-up code finds
  // it ready.
  static TDictionary<TClass, TVantrelAssetClass> LClasses;
  return LClasses;
}

// Counts InitializeAssetsManager calls so that only the first registers and only the matching last
// FinalizeAssetsManager unregisters.
int GRegistrations = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Class functions.

int TVantrelAssetMeta::GetGroupId() const { RaiseAbstractError(); }
std::string TVantrelAssetMeta::GetGroupDescr() const { RaiseAbstractError(); }
std::vector<std::string> TVantrelAssetMeta::GetSupportedExtensions() const { RaiseAbstractError(); }

// An exact, case-sensitive match against the class's list; GetSubGroupByExtension and
// AddSubAssetFromFile lower-case the extension before asking.
bool TVantrelAssetMeta::IsExtensionSupported(std::string_view AExt) const {
  const std::vector<std::string> LExtensions = GetSupportedExtensions();
  return std::find(LExtensions.begin(), LExtensions.end(), AExt) != LExtensions.end();
}

TVantrelAsset* TVantrelAssetMeta::ImportFromFile(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                                 TAssetImportFlags AFlags) const {
  // Opens the file and calls back into this class's ImportFromStream, so a class that overrides
  // only ImportFromStream gets file import as well.
  return TVantrelAsset::ImportFromFile(this, AGroup, AFilename, AFlags);
}

TVantrelAsset* TVantrelAssetMeta::ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                                   TStream* AStream, TAssetImportFlags AFlags) const {
  (void)AGroup;
  (void)AFilename;
  (void)AStream;
  (void)AFlags;
  RaiseAbstractError();
}

// The standard groups in a fixed order: asset class, singular name and plural name.
// GetSupportedAssetClass searches them in this order, so the first class that accepts an extension
// wins.
const TVantrelStandardGroup& StandardGroup(int AIndex) {
  static const TVantrelStandardGroup LTable[StandardGroupCount] = {
      {TVantrelModelAsset::AssetClass(), "MODEL", "MODELS"},
      {TVantrelTextureAsset::AssetClass(), "TEXTURE", "TEXTURES"},
      {TVantrelAudioAsset::AssetClass(), "AUDIO", "AUDIO"},
      {TVantrelVideoAsset::AssetClass(), "VIDEO", "VIDEO"},
      {TVantrelMiscAsset::AssetClass(), "MISC", "MISC"},
      {TVantrelDialogueAsset::AssetClass(), "DIALOGUE", "DIALOGUES"},
      {TVantrelInventoryAsset::AssetClass(), "INVENTORY", "INVENTORY"},
      {TVantrelScriptAsset::AssetClass(), "SCRIPT", "SCRIPTS"},
      {TVantrelPrefabAsset::AssetClass(), "PREFAB", "PREFABS"},
      {TVantrelSkillsAsset::AssetClass(), "SKILLS", "SKILLS"}};
  // An index out of range raises rather than returning anything.
  if (AIndex < 0 || AIndex >= StandardGroupCount) RaiseListIndexError(AIndex);
  return LTable[AIndex];
}

// Maps a type name to its platform class and then to the asset class registered for it. The result
// is null when either step fails, such as for a "Type" whose class was never registered.
TVantrelAssetClass FindAssetClass(std::string_view AName) {
  const TClass LClass = GetClass(AName);
  if (!LClass) return nullptr;
  const TVantrelAssetClass* LFound = AssetClasses().Find(LClass);
  return LFound ? *LFound : nullptr;
}

// Treats the 16 bytes as two 64-bit halves. Multiplying the high half before the XOR keeps ids
// with equal halves from all hashing to zero, as a plain XOR would make them.
size_t TGUIDHash::operator()(const TGUID& AId) const {
  uint64_t LLow = 0, LHigh = 0;
  static_assert(sizeof(TGUID) == 16);
  std::memcpy(&LLow, &AId, 8);
  std::memcpy(&LHigh, reinterpret_cast<const uint8_t*>(&AId) + 8, 8);
  return std::hash<uint64_t>{}(LLow ^ (LHigh * 0x9E3779B97F4A7C15ull));
}

// ---------------------------------------------------------------------------
// The asset base.

TClass TVantrelAsset::ClassInfo() {
  // Exposes SubGroups read-only to the class system; the info is built once, on first call.
  static const TClass LInfo =
      TClassBuilder<TVantrelAsset>("TVantrelAsset", "Vantrel.AssetsManager", TPersistent::ClassInfo())
          .ReadOnly("SubGroups", &TVantrelAsset::SubGroups)
          .Build();
  return LInfo;
}

TVantrelAssetClass TVantrelAsset::AssetClass() {
  static const TVantrelAbstractAssetKind<TVantrelAsset> LClass;
  return &LClass;
}

// Every new asset gets a fresh GUID; a load replaces it through FromJSON. The state stays asUndef
// until LoadFromArchive marks it.
void TVantrelAsset::Construct(TVantrelAssetsGroup* AGroup) {
  TPersistent::Construct();
  FGroup = AGroup;
  FSubGroups = New<TVantrelAssetsGroupCollection>(this, TVantrelAssetsGroup::ClassInfo());
  FId = TGUID::NewGuid();
  FState = asUndef;
}

TVantrelAsset::~TVantrelAsset() { FreeAndNil(FSubGroups); }

// The asset folder is the group's folder plus the id text, such as "P/MODELS/<id>"; an asset
// without a group uses the id text alone.
std::string TVantrelAsset::GetArchivePath() const {
  return FGroup ? FGroup->GetArchivePath() + "/" + FId.ToString() : FId.ToString();
}

std::string TVantrelAsset::GetAssetJsonPath(std::string_view AFolder) {
  return std::string(AFolder) + "/asset.json";
}

// Takes only the file-name part of FFilename, so directories in a stored name do not reach the
// archive.
std::string TVantrelAsset::ContentPath(const std::string& AFolder) const {
  return AFolder + "/" + ExtractFileName(FFilename);
}

void TVantrelAsset::SaveToArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) {
  (void)AFolder;
  if (!AArchive) return;
  // The group goes first when the archive lacks it. Its own folder is asked (not the
  // one the caller passed, which may be the asset's): a group already written is not
  // written again with every one of its assets.
  if (FGroup && !AArchive->FileExists(TVantrelAssetsGroup::GetGroupJsonPath(FGroup->GetArchivePath()))) {
    // This asset may not be in its group's table yet: its entries are the group's too.
    struct TSaving {
      TVantrelAssetsGroup* Group;
      const TVantrelAsset* Before;
      ~TSaving() { Group->FSavingAsset = Before; }
    } LSaving{FGroup, FGroup->FSavingAsset};
    // FSavingAsset is set only for the group's save; TSaving puts back the earlier value, even if
    // the save throws or is nested.
    FGroup->FSavingAsset = this;
    FGroup->SaveToArchive(AArchive);
  }
  // The "path" pair records the entry's own location inside its JSON.
  std::unique_ptr<TJSONObject> LJson = ToJSON();
  const std::string LPath = GetAssetJsonPath(GetArchivePath());
  LJson->AddPair("path", LPath);
  WriteJsonEntry(*AArchive, LPath, *LJson);
  // Sub-groups without assets have nothing to keep: their asset makes them anew.
  for (int I = 0; I < FSubGroups->Count(); ++I) {
    TVantrelAssetsGroup* LSubGroup = FSubGroups->Items(I);
    if (LSubGroup->Assets() && LSubGroup->Assets()->Count() > 0) LSubGroup->SaveToArchive(AArchive);
  }
}

// The base has no content to read; classes with content override this. LoadFromArchive calls it
// after the asset has been filed.
void TVantrelAsset::ReadContentFromArchive(TVantrelArchiveReference* AArchive, const std::string& AFolder) {
  (void)AArchive;
  (void)AFolder;
}

// Returns null when there is no archive or asset.json, the JSON is unreadable, "Type" is missing
// or unregistered, or AGroup is null. Otherwise it returns the filed asset and then loads its
// sub-groups and their assets.
TVantrelAsset* TVantrelAsset::LoadFromArchive(TVantrelArchiveReference* AArchive, TVantrelAssetsGroup* AGroup,
                                              const std::string& AFolder) {
  if (!AArchive) return nullptr;
  TVantrelAsset* LResult = nullptr;
  const std::string LJsonPath = GetAssetJsonPath(AFolder);
  if (AArchive->FileExists(LJsonPath)) {
    std::unique_ptr<TJSONObject> LJson = ReadJsonEntry(*AArchive, LJsonPath);
    bool LHasType = false;
    const std::string LType = JsonText(LJson.get(), "Type", LHasType);
    const TVantrelAssetClass LClass = LHasType ? FindAssetClass(LType) : nullptr;
    if (LClass && AGroup) {
      // The new asset is owned here until its group accepts it.
      TObjectPtr<TVantrelAsset> LNew(LClass->Create(AGroup));
      LNew->FState = asLoading;
      // A missing "Id" ends the load; the half-made asset is not filed.
      LNew->FromJSON(LJson.get());
      TVantrelAsset* LAsset = LNew.get();
      if (AGroup->AddAsset(LAsset)) {
        LNew.release();
        LResult = LAsset;
        // Counted up while the content is read, and back down on both the normal and the exception
        // path.
        ++LAsset->FReadingFromArchive;
        try {
          LAsset->ReadContentFromArchive(AArchive, AFolder);
        } catch (...) {
          // On failure the asset stays filed, marked loaded, and the error goes on to the caller.
          --LAsset->FReadingFromArchive;
          LAsset->FState = asLoaded;
          throw;
        }
        --LAsset->FReadingFromArchive;
      } else {
        // Filed already (listed twice, or met before through another asset).
        const TGUID LId = LAsset->Id();
        LNew.reset();
        // The duplicate is freed and the asset already filed under that id is returned instead.
        LResult = AGroup->GetAssetFromId(LId);
      }
      if (LResult) LResult->FState = asLoaded;
    }
  }
  if (!LResult) return nullptr;

  // The sub-groups and, in each, the assets directly below it (deeper entries belong to
  // those assets, which read them themselves).
  ScanGroupFolders(
      *AArchive, AArchive->FileNames(AFolder + "/"), SplitArchivePath(AFolder).size(), false,
      [LResult, AArchive](const std::string& APath, const std::string& AName) {
        // A sub-group with that display name is reused; otherwise it is loaded from the archive
        // and bound to this asset.
        if (TVantrelAssetsGroup* LSubGroup = LResult->GetSubGroup(AName)) return LSubGroup;
        TVantrelAssetsGroup* LSubGroup = TVantrelAssetsGroup::LoadFromArchive(LResult->FSubGroups, AArchive, APath);
        if (LSubGroup) LSubGroup->SetOwnerAsset(LResult);
        return LSubGroup;
      },
      [LResult](const std::string& AName) { return LResult->GetSubGroup(AName); });
  return LResult;
}

int TVantrelAsset::GetGroupId() { RaiseAbstractError(); }
std::string TVantrelAsset::GetGroupDescr() { RaiseAbstractError(); }
std::vector<std::string> TVantrelAsset::GetSupportedExtensions() { RaiseAbstractError(); }

TVantrelAsset* TVantrelAsset::ImportFromFile(TVantrelAssetClass ASelf, TVantrelAssetsGroup* AGroup,
                                             const std::string& AFilename, TAssetImportFlags AFlags) {
  // The stream lives only for this call, so ImportFromStream must finish reading it before
  // returning; others may still open the file meanwhile.
  TFileStream LStream(AFilename, fmOpenRead | fmShareDenyNone);
  return ASelf->ImportFromStream(AGroup, AFilename, &LStream, AFlags);
}

TVantrelAsset* TVantrelAsset::ImportFromStream(TVantrelAssetsGroup* AGroup, const std::string& AFilename,
                                               TStream* AStream, TAssetImportFlags AFlags) {
  // Forwards to the base class object rather than to any subclass.
  return AssetClass()->ImportFromStream(AGroup, AFilename, AStream, AFlags);
}

// Searches only the standard-group table, so the stream and base asset classes are never chosen
// here.
TVantrelAssetClass TVantrelAsset::GetSupportedAssetClass(std::string_view AExt) {
  for (int I = 0; I < StandardGroupCount; ++I)
    if (StandardGroup(I).AssetClass->IsExtensionSupported(AExt)) return StandardGroup(I).AssetClass;
  return nullptr;
}

void TVantrelAsset::ImportFromFile(const std::string& AFilename, TAssetImportFlags AFlags) {
  TFileStream LStream(AFilename, fmOpenRead | fmShareDenyNone);
  ImportFromStream(AFilename, &LStream, AFlags);
}

void TVantrelAsset::ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) {
  (void)AFilename;
  (void)AStream;
  (void)AFlags;
  RaiseAbstractError();
}

// Keeps only the file name and lower-cases the extension: "C:\tex\Wall.PNG" gives "Wall.PNG" and
// ".png". "README" has no extension and throws, but only after FFilename has already been set.
void TVantrelAsset::TakeImportedName(const std::string& AFilename, const char* AKindText) {
  if (AFilename.empty()) throw EVantrelAssetsException(Format("AssetsManager.%s - filename empty", AKindText));
  FFilename = ExtractFileName(AFilename);
  FExtension = LowerCase(TPath::GetExtension(AFilename));
  if (FExtension.size() < 2 || FExtension[0] != '.')
    throw EVantrelAssetsException(Format("AssetsManager.%s exception - invalid file extension", AKindText));
}

// Does nothing without a group, package or archive. The unit keeps the archive open and locked
// across the whole save, including the group and sub-groups.
void TVantrelAsset::UpdateInArchive() {
  if (!FGroup) return;
  TVantrelAssetsPackage* LPackage = FGroup->Package();
  TVantrelArchiveReference* LArchive = LPackage ? LPackage->Archive() : nullptr;
  if (!LArchive) return;
  TArchiveUnit LUnit(*LArchive);
  SaveToArchive(LArchive, GetArchivePath());
}

// An estimate: the object's size plus two bytes per filename character.
int64_t TVantrelAsset::GetSize() const { return int64_t(sizeof(*this)) + 2 * int64_t(FFilename.size()); }

// "Type" is what FindAssetClass matches on load, and the filename is URL-encoded here and decoded
// by FromJSON.
std::unique_ptr<TJSONObject> TVantrelAsset::ToJSON() const {
  auto LResult = std::make_unique<TJSONObject>();
  LResult->AddPair("Type", GetAssetClass()->QualifiedClassName());
  LResult->AddPair("Id", FId.ToString());
  LResult->AddPair("Version", AssetsFileVersion);
  LResult->AddPair("Filename", TURLEncoding::Encode(FFilename));
  LResult->AddPair("Extension", FExtension);
  return LResult;
}

// "Id" is required and a missing one throws, as does a null object. A missing filename or
// extension keeps the current value.
void TVantrelAsset::FromJSON(const TJSONObject* AValue) {
  bool LFound = false;
  const std::string LId = JsonText(AValue, "Id", LFound);
  if (!LFound) throw Exception("failed to load asset - id not set");
  SetId(TGUID::Create(LId));
  const std::string LFilename = JsonText(AValue, "Filename", LFound);
  if (LFound) FFilename = TURLEncoding::Decode(LFilename);
  const std::string LExtension = JsonText(AValue, "Extension", LFound);
  if (LFound) FExtension = LExtension;
}

// ---- sub-groups ----------------------------------------------------------------

TVantrelAssetsGroup* TVantrelAsset::AddSubGroup(TVantrelAssetClass AClass) {
  // Keeps at most one sub-group per group description and returns the existing one. It returns
  // null without a collection or a class.
  if (!FSubGroups || !AClass) return nullptr;
  const std::string LName = AClass->GetGroupDescr();
  if (TVantrelAssetsGroup* LExisting = GetSubGroup(LName)) return LExisting;
  auto* LGroup = static_cast<TVantrelAssetsGroup*>(FSubGroups->Add());
  LGroup->SetOwnerAsset(this);
  LGroup->Initialize(AClass);
  LGroup->SetDisplayName(LName);
  return LGroup;
}

// An index out of range or an unknown name does nothing.
void TVantrelAsset::RemoveSubGroup(int AIdx) {
  if (TVantrelAssetsGroup* LGroup = GetSubGroup(AIdx)) LGroup->Free();
}

void TVantrelAsset::RemoveSubGroup(const std::string& ADescr) {
  if (TVantrelAssetsGroup* LGroup = GetSubGroup(ADescr)) LGroup->Free();
}

void TVantrelAsset::ClearSubGroup(int AIdx) {
  if (TVantrelAssetsGroup* LGroup = GetSubGroup(AIdx)) LGroup->Clear(false);
}

// Returns null for -1 and other indexes out of range, which lets the by-name lookup chain through
// GetSubGroupIndex.
TVantrelAssetsGroup* TVantrelAsset::GetSubGroup(int AIdx) const {
  if (!FSubGroups || AIdx < 0 || AIdx >= FSubGroups->Count()) return nullptr;
  return FSubGroups->Items(AIdx);
}

TVantrelAssetsGroup* TVantrelAsset::GetSubGroup(const std::string& ADescr) const {
  return GetSubGroup(GetSubGroupIndex(ADescr));
}

// Returns the first exact, case-sensitive match on display name, or -1.
int TVantrelAsset::GetSubGroupIndex(const std::string& ADescr) const {
  if (!FSubGroups) return -1;
  for (int I = 0; I < FSubGroups->Count(); ++I)
    if (FSubGroups->Items(I)->DisplayName() == ADescr) return I;
  return -1;
}

int TVantrelAsset::GetSubGroupIndex(const TVantrelAssetsGroup* ASubGroup) const {
  if (!FSubGroups) return -1;
  for (int I = 0; I < FSubGroups->Count(); ++I)
    if (FSubGroups->Items(I) == ASubGroup) return I;
  return -1;
}

// Returns the first sub-group whose class accepts the lower-cased extension.
TVantrelAssetsGroup* TVantrelAsset::GetSubGroupByExtension(const std::string& AExt) const {
  if (!FSubGroups) return nullptr;
  const std::string LExt = LowerCase(AExt);
  for (int I = 0; I < FSubGroups->Count(); ++I) {
    TVantrelAssetsGroup* LGroup = FSubGroups->Items(I);
    if (LGroup->AssetClass() && LGroup->AssetClass()->IsExtensionSupported(LExt)) return LGroup;
  }
  return nullptr;
}

// ---- sub-assets ----------------------------------------------------------------

TVantrelAsset* TVantrelAsset::FindSubAsset(const std::string& AFilename, bool AStrictFilename) const {
  TVantrelAssetsGroup* LGroup = GetSubGroupByExtension(ExtractFileExt(AFilename));
  return LGroup ? LGroup->FindAssetByFilename(AFilename, AStrictFilename) : nullptr;
}

bool TVantrelAsset::SubAssetExists(const std::string& AFilename, bool AStrictFilename) const {
  return FindSubAsset(AFilename, AStrictFilename) != nullptr;
}

// Creates the sub-group on demand from the standard table and throws when no class accepts the
// extension.
TVantrelAsset* TVantrelAsset::AddSubAssetFromFile(const std::string& AFilename) {
  if (!FSubGroups) return nullptr;
  const std::string LExt = LowerCase(ExtractFileExt(AFilename));
  TVantrelAssetsGroup* LGroup = GetSubGroupByExtension(LExt);
  if (!LGroup) {
    const TVantrelAssetClass LClass = GetSupportedAssetClass(LExt);
    if (!LClass)
      throw EVantrelAssetsException(
          Format("no valid asset subgroup for this media type found: %s [\"%s\"]", AFilename, LExt));
    LGroup = AddSubGroup(LClass);
    if (!LGroup)
      throw EVantrelAssetsException(
          Format("no valid asset subgroup for this media type added: %s [\"%s\"]", AFilename, LExt));
  }
  return LGroup->GetAssetFromFile(AFilename, false);
}

// ASubGroup is an index; an index out of range throws.
TVantrelAsset* TVantrelAsset::GetSubAssetFromId(int ASubGroup, const TGUID& AId) {
  TVantrelAssetsGroup* LGroup = GetSubGroup(ASubGroup);
  if (!LGroup)
    throw EVantrelAssetsException(Format("invalid group name \"%d\" for asset \"%s\"", ASubGroup, AId.ToString()));
  return LGroup->GetAssetFromId(AId);
}

TVantrelAsset* TVantrelAsset::GetSubAssetFromFile(int ASubGroup, const std::string& AFilename) {
  TVantrelAssetsGroup* LGroup = GetSubGroup(ASubGroup);
  if (!LGroup)
    throw EVantrelAssetsException(Format("invalid group name \"%d\" for asset \"%s\"", ASubGroup, AFilename));
  return LGroup->GetAssetFromFile(AFilename, false);
}

TVantrelAsset* TVantrelAsset::GetSubAssetFromStream(int ASubGroup, const std::string& AFilename, TStream* AStream) {
  TVantrelAssetsGroup* LGroup = GetSubGroup(ASubGroup);
  if (!LGroup)
    throw EVantrelAssetsException(Format("invalid group name \"%d\" for asset \"%s\"", ASubGroup, AFilename));
  return LGroup->GetAssetFromStream(AFilename, AStream, false);
}

std::string TVantrelAsset::Log(const std::string& AIndent) const {
  // The indent doubles at each level, so "  " gives sub-groups "    ", while an empty indent stays
  // empty at every depth.
  std::string LResult = Format("%s%s (%s)\r\n", AIndent, FFilename, FExtension);
  for (int I = 0; FSubGroups && I < FSubGroups->Count(); ++I) LResult += FSubGroups->Items(I)->Log(AIndent + AIndent);
  return LResult;
}

// ---------------------------------------------------------------------------
// The assets manager component.

const TEnumTypeInfo* GetTypeInfo(const TVantrelLevelOfDetail*) {
  // The names follow the order of the enum's values.
  static const TEnumTypeInfo LInfo("TVantrelLevelOfDetail",
                                   {"LowQuality", "MediumQuality", "HighQuality", "ExcellentQuality"},
                                   sizeof(TVantrelLevelOfDetail));
  return &LInfo;
}

TClass TVantrelAssetsManager::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelAssetsManager>("TVantrelAssetsManager", "Vantrel.AssetsManager", TComponent::ClassInfo())
          .Property("LOD", &TVantrelAssetsManager::LOD, &TVantrelAssetsManager::SetLOD)
          .Stored(true)
          .Property("Packages", &TVantrelAssetsManager::Packages, &TVantrelAssetsManager::SetPackages)
          .Build();
  return LInfo;
}

void TVantrelAssetsManager::Construct(TComponent* AOwner) {
  TComponent::Construct(AOwner);
  FArchiveReferences = std::make_unique<TVantrelArchiveReferences>(this);
  FPackages = New<TVantrelAssetsPackageCollection>(this, TVantrelAssetsPackage::ClassInfo());
}

void TVantrelAssetsManager::BeforeDestruction() {
  // Components linked to the manager (models showing a package's definitions) let go
  // while the packages still exist; then packages release their archives, and the table
  // frees what is left.
  TComponent::BeforeDestruction();
  // Packages go before the reference table because they release their archives into it.
  FreeAndNil(FPackages);
  FArchiveReferences.reset();
}

TVantrelAssetsManager::~TVantrelAssetsManager() {
  FreeAndNil(FPackages);
  FArchiveReferences.reset();
}

void TVantrelAssetsManager::SetPackages(TVantrelAssetsPackageCollection* AValue) {
  if (FPackages) FPackages->Assign(AValue);
}

// Returns 0 when there are no packages.
int64_t TVantrelAssetsManager::GetSize() const {
  if (!FPackages) return 0;
  int64_t LSize = int64_t(sizeof(*this)) + int64_t(sizeof(*FPackages));
  for (int I = 0; I < FPackages->Count(); ++I) LSize += FPackages->Items(I)->GetSize();
  return LSize;
}

TVantrelAssetsPackage* TVantrelAssetsManager::AddEmptyPackage(const std::string& ADescr) {
  if (!FPackages) return nullptr;
  // Duplicate names are allowed; lookup by name finds the first.
  auto* LPackage = static_cast<TVantrelAssetsPackage*>(FPackages->Add());
  LPackage->SetDisplayName(ADescr);
  LPackage->Initialize();
  return LPackage;
}

// Returns the first match, or -1.
int TVantrelAssetsManager::GetPackageIndex(const TGUID& AGUID) const {
  for (int I = 0; FPackages && I < FPackages->Count(); ++I)
    if (FPackages->Items(I)->GUID() == AGUID) return I;
  return -1;
}

int TVantrelAssetsManager::GetPackageIndex(const std::string& ADescr) const {
  for (int I = 0; FPackages && I < FPackages->Count(); ++I)
    if (FPackages->Items(I)->DisplayName() == ADescr) return I;
  return -1;
}

TVantrelAssetsPackage* TVantrelAssetsManager::GetPackage(const TGUID& AGUID) const {
  const int LIndex = GetPackageIndex(AGUID);
  return LIndex < 0 ? nullptr : FPackages->Items(LIndex);
}

TVantrelAssetsPackage* TVantrelAssetsManager::GetPackage(const std::string& ADescr) const {
  const int LIndex = GetPackageIndex(ADescr);
  return LIndex < 0 ? nullptr : FPackages->Items(LIndex);
}

void TVantrelAssetsManager::RemovePackage(const TGUID& AGUID) {
  if (TVantrelAssetsPackage* LPackage = GetPackage(AGUID)) LPackage->Free();
}

void TVantrelAssetsManager::RemovePackage(const std::string& ADescr) {
  if (TVantrelAssetsPackage* LPackage = GetPackage(ADescr)) LPackage->Free();
}

TVantrelAssetsPackage* TVantrelAssetsManager::LoadPackageFromFile(const std::string& AFilename) {
  // The package is added before loading, so it stays in the collection if LoadFromFile throws.
  TVantrelAssetsPackage* LPackage = AddEmptyPackage(ExtractFileName(AFilename));
  if (LPackage) LPackage->LoadFromFile(AFilename);
  return LPackage;
}

void TVantrelAssetsManager::Refresh() {
  for (int I = 0; FPackages && I < FPackages->Count(); ++I) FPackages->Items(I)->Refresh();
}

void TVantrelAssetsManager::ClearPackages() {
  if (FPackages) FPackages->Clear();
}

// ---------------------------------------------------------------------------
// Start-up.

namespace {

// The texture definitions reach texture assets through this.
class TAssetsTextureService : public TTextureAssetService {
 public:
  // The texture asset is created with no group.
  TObject* CreateTextureAsset() override { return New<TVantrelTextureAsset>(nullptr); }
  // AGroup indexes the owner asset's sub-groups when AOwner is an asset, and the package's groups
  // otherwise.
  TObject* GetOwnerAssetFromId(TObject* APackage, TObject* AOwner, int AGroup, const TGUID& AId) override {
    auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(APackage);
    if (!LPackage) return nullptr;
    TVantrelAssetsGroup* LGroup = GroupOf(LPackage, AOwner, AGroup);
    return LGroup ? LGroup->GetAssetFromId(AId) : nullptr;
  }
  TObject* AddEmptyAsset(TObject* APackage, TObject* AOwner, int AGroup, const TGUID& AId) override {
    auto* LPackage = dynamic_cast<TVantrelAssetsPackage*>(APackage);
    if (!LPackage) return nullptr;
    TVantrelAssetsGroup* LGroup = GroupOf(LPackage, AOwner, AGroup);
    return LGroup ? LGroup->AddEmptyAsset(AId) : nullptr;
  }

 private:
  static TVantrelAssetsGroup* GroupOf(TVantrelAssetsPackage* APackage, TObject* AOwner, int AGroup) {
    if (auto* LOwner = dynamic_cast<TVantrelAsset*>(AOwner)) return LOwner->GetSubGroup(AGroup);
    return APackage->GetGroup(AGroup);
  }
};

// Lives for the whole program; InitializeAssetsManager points TTextureAssetService::Current at it.
TAssetsTextureService GTextureService;

// Holds every asset class to register, including the base and stream classes, which have no
// standard group.
const std::vector<TVantrelAssetClass>& RegisteredAssetClasses() {
  static const std::vector<TVantrelAssetClass> LClasses = {
      TVantrelAsset::AssetClass(),          TVantrelTextureAsset::AssetClass(),  TVantrelModelAsset::AssetClass(),
      TVantrelStreamAsset::AssetClass(),    TVantrelAudioAsset::AssetClass(),    TVantrelVideoAsset::AssetClass(),
      TVantrelMiscAsset::AssetClass(),      TVantrelDialogueAsset::AssetClass(), TVantrelInventoryAsset::AssetClass(),
      TVantrelScriptAsset::AssetClass(),    TVantrelPrefabAsset::AssetClass(),   TVantrelSkillsAsset::AssetClass()};
  return LClasses;
}

}  // namespace

void InitializeAssetsManager() {
  // Only the first call registers; later calls only count.
  if (GRegistrations++ > 0) return;
  for (TVantrelAssetClass LClass : RegisteredAssetClasses()) {
    RegisterClass(LClass->Class());
    // Fills the table that FindAssetClass reads when archives are loaded.
    AssetClasses().AddOrSetValue(LClass->Class(), LClass);
  }
  RegisterClasses({TVantrelAssetsManager::ClassInfo(), TVantrelAssetsPackage::ClassInfo(),
                   TVantrelAssetsGroup::ClassInfo()});
  TTextureAssetService::Current = &GTextureService;
}

void FinalizeAssetsManager() {
  // An unmatched call, with the count already at zero, does nothing; only the last matching call
  // undoes the registration, in reverse order.
  if (GRegistrations == 0 || --GRegistrations > 0) return;
  // Cleared only while it still points at this service, so a service installed since is kept.
  if (TTextureAssetService::Current == &GTextureService) TTextureAssetService::Current = nullptr;
  UnRegisterClass(TVantrelAssetsGroup::ClassInfo());
  UnRegisterClass(TVantrelAssetsPackage::ClassInfo());
  UnRegisterClass(TVantrelAssetsManager::ClassInfo());
  for (TVantrelAssetClass LClass : RegisteredAssetClasses()) {
    AssetClasses().Remove(LClass->Class());
    UnRegisterClass(LClass->Class());
  }
}

}  // namespace vantrel
