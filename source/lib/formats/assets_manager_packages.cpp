// Assets packages: groups of assets in one ZIP archive, file names with folder
// placeholders, and the scan that rebuilds a package from its archive.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "lib/formats/assets_manager.h"
#include "lib/formats/assets_manager_internal.h"
#include "lib/formats/dialogs.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

using namespace assets_detail;

TClass TVantrelAssetsPackage::ClassInfo() {
  using T = TVantrelAssetsPackage;
  static const TClass LInfo = TClassBuilder<T>("TVantrelAssetsPackage", "Vantrel.AssetsManager",
                                               TCollectionItem::ClassInfo())
                                  .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
                                  .Property("Groups", &T::Groups, &T::SetGroups)
                                  .Property("Filename", &T::Filename, &T::SetFilename)
                                  .Event("OnModifyBefore", &T::OnModifyBefore)
                                  .Event("OnModifyAfter", &T::OnModifyAfter)
                                  .Event("OnModify", &T::OnModifyAfter)
                                  .Stored(false)
                                  .Build();
  return LInfo;
}

void TVantrelAssetsPackage::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  Initialize();
}

// Users are popped before being notified, so a user that calls RemoveUser or walks FUsers from
// PackageRemoving sees the list without itself. FRemoving makes AddUser refuse anyone during the
// loop. Close then drops the archive reference, and the groups are freed before the base class
// runs.
void TVantrelAssetsPackage::BeforeDestruction() {
  // Users let go while every group, asset and definition of the package still exists.
  FRemoving = true;
  while (!FUsers.empty()) {
    IVantrelPackageUser* LUser = FUsers.back();
    FUsers.pop_back();
    LUser->PackageRemoving(this);
  }
  Close();
  FreeAndNil(FGroups);
  TCollectionItem::BeforeDestruction();
}

// FreeAndNil leaves FGroups null, so after BeforeDestruction this call does nothing; it only frees
// groups of a package that never went through BeforeDestruction.
TVantrelAssetsPackage::~TVantrelAssetsPackage() { FreeAndNil(FGroups); }

// Null users, users already listed and any user added once removal has begun are all ignored, so
// each user is notified at most once.
void TVantrelAssetsPackage::AddUser(IVantrelPackageUser* AUser) {
  if (AUser && !FRemoving && std::find(FUsers.begin(), FUsers.end(), AUser) == FUsers.end()) FUsers.push_back(AUser);
}

// Erases every occurrence of AUser and does nothing when it is absent, so it may be called from
// inside PackageRemoving.
void TVantrelAssetsPackage::RemoveUser(IVantrelPackageUser* AUser) { std::erase(FUsers, AUser); }

namespace {

// Calls a copy of AHandler (it may replace itself or be freed with the package) and stops
// the step under way when the package went.
void RaisePackageEvent(TVantrelAssetsPackage* APackage, const TLifeToken& AToken, const TOnPackageEvent& AHandler,
                       TVantrelPackageEvent AEvent, TObject* AItem) {
  if (!AHandler) return;
  const TOnPackageEvent LHandler = AHandler;
  // The liveness probe is taken before the call, so freeing the package inside the handler is seen
  // afterwards. The EAbort then unwinds the calling setter or loader before it touches a member of
  // the freed object.
  const TAlive LAlive(AToken);
  LHandler(APackage, AEvent, AItem);
  if (!LAlive) throw EAbort("the assets package was freed by its event handler");
}

}  // namespace

// Each change is bracketed by DoBefore and DoAfter with the same event kind, so a handler can
// compare the state before and after.
void TVantrelAssetsPackage::DoBefore(TVantrelPackageEvent AEvent, TObject* AItem) {
  RaisePackageEvent(this, FLifeToken, OnModifyBefore, AEvent, AItem);
}

void TVantrelAssetsPackage::DoAfter(TVantrelPackageEvent AEvent, TObject* AItem) {
  RaisePackageEvent(this, FLifeToken, OnModifyAfter, AEvent, AItem);
}

void TVantrelAssetsPackage::SetDisplayName(const std::string& AValue) {
  DoBefore(TVantrelPackageEvent::PackageName, this);
  FDescr = AValue;
  DoAfter(TVantrelPackageEvent::PackageName, this);
}

// This runs at construction and again after every load. The GUID and group collection are created
// only the first time. AddGroup returns an existing group of the same name, so later calls add
// only the standard groups that are missing.
void TVantrelAssetsPackage::Initialize() {
  DoBefore(TVantrelPackageEvent::PackageInitialize, this);
  if (!FGroups) {
    FGUID = TGUID::NewGuid();
    FGroups = New<TVantrelAssetsGroupCollection>(this, TVantrelAssetsGroup::ClassInfo());
  }
  for (int I = 0; I < StandardGroupCount; ++I) AddGroup(StandardGroup(I).AssetClass);
  DoAfter(TVantrelPackageEvent::PackageInitialize, this);
}

// Returns null when the package sits outside a TVantrelAssetsPackageCollection or when that
// collection's owner is not a manager.
TVantrelAssetsManager* TVantrelAssetsPackage::Manager() const {
  auto* LCollection = dynamic_cast<TVantrelAssetsPackageCollection*>(Collection());
  return LCollection ? LCollection->Manager() : nullptr;
}

// AOperation is appended with no separator, so callers pass text with a leading space. For
// example, " on loading from file" yields "missing archive references in assets manager on loading
// from file". Archive() passes "" and gets the bare message.
TVantrelArchiveReferences* TVantrelAssetsPackage::References(const char* AOperation) const {
  TVantrelAssetsManager* LManager = Manager();
  if (!LManager) throw Exception(std::string("missing assets manager reference in package") + AOperation);
  if (!LManager->ArchiveReferences())
    throw Exception(std::string("missing archive references in assets manager") + AOperation);
  return LManager->ArchiveReferences();
}

// The archive is created lazily and cached until Close. Without a file name it is an in-memory
// archive keyed by the display name; otherwise it is opened at the resolved path, with
// placeholders expanded and relative names placed under the library folder.
TVantrelArchiveReference* TVantrelAssetsPackage::Archive() {
  if (FArchive) return FArchive;
  TVantrelArchiveReferences* LReferences = References("");
  FArchive = FFilename.empty() ? LReferences->CreateArchiveInMemory(FDescr)
                               : LReferences->CreateArchiveByFilename(ResolveFilename(FFilename));
  return FArchive;
}

void TVantrelAssetsPackage::Close() {
  // The field is cleared before DecRef, so anything DecRef reaches finds no released pointer, and
  // a second Close does nothing.
  TVantrelArchiveReference* LArchive = FArchive;
  FArchive = nullptr;
  if (LArchive) LArchive->DecRef();
}

// Passes a copy, because SetFilename, CheckWriteAccess and LoadFromFile all rewrite FFilename
// while the argument is still in use.
void TVantrelAssetsPackage::Refresh() { SetFilename(std::string(FFilename)); }

// ---- file names ----------------------------------------------------------------

std::string TVantrelAssetsPackage::ExpandPlaceholder(const std::string& AToken) {
  // Tokens match without regard to case. A known token yields a folder with a trailing delimiter;
  // for example "{assets}" gives the home folder plus "assets/". An unknown token comes back
  // uppercased, so "{foo}" becomes "{FOO}".
  const std::string LToken = AnsiUpperCase(AToken);
  std::string LFolder;
  if (LToken == "{HOME}")
    LFolder = TPath::GetHomePath();
  else if (LToken == "{ASSETS}")
    LFolder = IncludeTrailingPathDelimiter(TPath::GetHomePath()) + "assets" + PathDelim;
  else if (LToken == "{DOCS}")
    LFolder = TPath::GetDocumentsPath();
  else if (LToken == "{LIB}")
    LFolder = TPath::GetLibraryPath();
  else if (LToken == "{PUBLIC}")
    LFolder = TPath::GetPublicPath();
  else if (LToken == "{DOWNLOADS}")
    LFolder = TPath::GetDownloadsPath();
  else if (LToken == "{SHARED_DOCS}")
    LFolder = TPath::GetSharedDocumentsPath();
  else if (LToken == "{SHARED_DOWNLOADS}")
    LFolder = TPath::GetSharedDownloadsPath();
  else
    return LToken;
  return IncludeTrailingPathDelimiter(LFolder);
}

std::string TVantrelAssetsPackage::ExpandFilename(const std::string& AName) {
  std::string LText = AName;
  size_t LPos = 0;
  while (LPos < LText.size()) {
    if (LText[LPos] != '{') {
      ++LPos;
      continue;
    }
    // Without a closing brace the token runs to the end of the text, so "a{b" is treated as the
    // token "{b" and becomes "a{B".
    const size_t LClose = LText.find('}', LPos);
    const std::string LToken = LText.substr(LPos, LClose == std::string::npos ? std::string::npos : LClose - LPos + 1);
    const std::string LExpansion = ExpandPlaceholder(LToken);
    // Every later occurrence goes too; the scan resumes after the expansion, which is
    // never scanned again.
    LText = LText.substr(0, LPos) + StringReplace(LText.substr(LPos), LToken, LExpansion, rfReplaceAll);
    LPos += LExpansion.size();
  }
  // This platform's delimiter is "/": names written elsewhere may carry "\".
  for (char& C : LText)
    if (C == '\\') C = '/';
  return LText;
}

std::string TVantrelAssetsPackage::ResolveFilename(const std::string& AName) {
  // Placeholders are expanded first, so "{DOCS}x.zip" counts as absolute when the documents folder
  // is absolute. A bare "a.zip" or a relative "pkgs/a.zip" goes under the library folder.
  const std::string LName = ExpandFilename(AName);
  const std::string LFolder = ExtractFilePath(LName);
  if (!LFolder.empty() && !IsRelativePath(LFolder)) return LName;
  const std::string LBase = IncludeTrailingPathDelimiter(TPath::GetLibraryPath());
  return IncludeTrailingPathDelimiter(TPath::Combine(LBase, LFolder)) + ExtractFileName(LName);
}

// AFolder must end with a delimiter, since the probe name is appended directly. ExtractFilePath
// keeps that delimiter. mkstemp replaces the XXXXXX with a unique suffix and creates the file, so
// success proves write access. The probe file is closed and deleted at once.
void TVantrelAssetsPackage::CheckWriteAccess(const std::string& AFolder) {
  std::string LTemplate = AFolder + "chk.tmp.XXXXXX";
  const int LHandle = mkstemp(LTemplate.data());
  if (LHandle < 0) {
    // The name is cleared before throwing, so a folder that cannot be written is not kept as the
    // package's file.
    FFilename.clear();
    throw Exception("Failed to read/write package - missing write-access in folder: " + AFolder);
  }
  ::close(LHandle);
  ::unlink(LTemplate.c_str());
}

void TVantrelAssetsPackage::SetFilename(const std::string& AValue) {
  // The raw name is stored, placeholders included, and is re-expanded on each use. An empty name
  // returns before any check, and the current archive stays open.
  FFilename = AValue;
  if (AValue.empty()) return;
  const std::string LName = ResolveFilename(AValue);
  const std::string LFolder = ExtractFilePath(LName);
  CheckWriteAccess(LFolder);
  // Without a manager the name is only checked and stored. An existing file is loaded, behind a
  // progress form while designing. When the file is missing but its folder exists, LoadFromFile
  // still runs, so the package gets an archive at that path.
  TVantrelAssetsManager* LManager = Manager();
  if (!LManager) return;
  if (FileExists(LName)) {
    if (LManager->IsDesigning())
      TProgressForm::Open("Please wait, loading package ...", [this, LName](TProgressForm*) { LoadFromFile(LName); });
    else
      LoadFromFile(LName);
  } else if (DirectoryExists(ExcludeTrailingPathDelimiter(LFolder))) {
    LoadFromFile(LName);
  }
}

// ---- loading, scanning, saving -------------------------------------------------

void TVantrelAssetsPackage::LoadFromFile(const std::string& AFilename) {
  // Close comes before Clear(false), so the groups are dropped without deleting any entries in the
  // old archive.
  DoBefore(TVantrelPackageEvent::PackageLoad, this);
  Close();
  Clear(false);
  // The stored name is kept when it expands to exactly AFilename, so "{DOCS}a.zip" keeps its
  // placeholder. "a.zip" expands to itself, not to its resolved "<library>/a.zip", so it is
  // replaced by the full path.
  if (ExpandFilename(FFilename) != AFilename) FFilename = AFilename;
  TVantrelArchiveReferences* LReferences = References(" on loading from file");
  FArchive = LReferences->CreateArchiveByFilename(AFilename);
  // Scanning rebuilds the groups from the archive before Initialize adds any standard group the
  // archive lacked.
  ScanArchive();
  Initialize();
  DoAfter(TVantrelPackageEvent::PackageLoad, this);
}

void TVantrelAssetsPackage::LoadFromStream(TStream& AStream) {
  DoBefore(TVantrelPackageEvent::PackageLoad, this);
  Close();
  Clear(false);
  TVantrelArchiveReferences* LReferences = References(" on loading from stream");
  // The stream archive is keyed by the display name, and FFilename is left untouched.
  FArchive = LReferences->CreateArchiveByStream(FDescr, &AStream);
  ScanArchive();
  Initialize();
  DoAfter(TVantrelPackageEvent::PackageLoad, this);
}

void TVantrelAssetsPackage::ScanArchive() {
  if (!FArchive) return;
  // One unit of work: every question below is asked of one open archive.
  TArchiveUnit LUnit(*FArchive);
  // The group of a name, compared as the archive compares its entry names (without regard
  // to letter case): "MiSC/..." entries and a "MISC/group.json" make one group, as does a
  // folder whose group.json names its group otherwise, however many entries it holds.
  auto Named = [this](const std::string& ADescr) -> TVantrelAssetsGroup* {
    for (int I = 0; I < FGroups->Count(); ++I)
      if (SameText(FGroups->Items(I)->DisplayName(), ADescr)) return FGroups->Items(I);
    return nullptr;
  };
  ScanGroupFolders(
      *FArchive, FArchive->FileNames(), 0, true,
      [this, &Named](const std::string& APath, const std::string& AName) {
        // A folder whose name matches an existing group, ignoring case, is merged into that group
        // without reading its group.json.
        if (TVantrelAssetsGroup* LNamed = Named(AName)) return LNamed;
        TVantrelAssetsGroup* LGroup = TVantrelAssetsGroup::LoadFromArchive(FGroups, FArchive, APath);
        // When the group loaded from the folder names itself like another existing group, the new
        // group is freed and the existing one receives the folder's entries.
        if (TVantrelAssetsGroup* LSame = LGroup ? Named(LGroup->DisplayName()) : nullptr; LSame && LSame != LGroup) {
          LGroup->Free();
          LGroup = LSame;
        }
        return LGroup;
      },
      Named);
}

// FGroups->Clear removes the standard groups too; only the load paths re-add them through
// Initialize.
void TVantrelAssetsPackage::Clear(bool ADeleteInArchive) {
  DoBefore(TVantrelPackageEvent::PackageClear, this);
  if (ADeleteInArchive && FArchive) {
    // All deletions run inside one archive unit.
    TArchiveUnit LUnit(*FArchive);
    for (const std::string& LName : FArchive->FileNames()) FArchive->DeleteFile(LName);
  }
  if (FGroups) FGroups->Clear();
  DoAfter(TVantrelPackageEvent::PackageClear, this);
}

void TVantrelAssetsPackage::SaveToFile(const std::string& AFilename, bool AAutoReopen) {
  (void)AAutoReopen;
  // Without an open archive nothing is written; AAutoReopen is ignored.
  if (FArchive) FArchive->SaveToFile(this, AFilename);
}

void TVantrelAssetsPackage::SaveToStream(TStream& AStream) {
  if (FArchive) FArchive->SaveToStream(this, AStream);
}

void TVantrelAssetsPackage::SetGroups(TVantrelAssetsGroupCollection* AValue) {
  DoBefore(TVantrelPackageEvent::GroupAssign, FGroups);
  // Creates the collection and standard groups first when none exist, so Assign always has a
  // target.
  if (!FGroups) Initialize();
  FGroups->Assign(AValue);
  DoAfter(TVantrelPackageEvent::GroupAssign, FGroups);
}

void TVantrelAssetsPackage::Assign(TPersistent* ASource) {
  DoBefore(TVantrelPackageEvent::PackageAssign, ASource);
  auto* LSource = dynamic_cast<TVantrelAssetsPackage*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  // The source's GUID is copied too, so both packages then carry the same identity.
  FGUID = LSource->FGUID;
  FDescr = LSource->FDescr;
  SetGroups(LSource->FGroups);
  DoAfter(TVantrelPackageEvent::PackageAssign, ASource);
}

int64_t TVantrelAssetsPackage::GetSize() const {
  // Counts the package object, the group collection object and each group's own GetSize; the
  // archive is not included.
  int64_t LSize = int64_t(sizeof(*this));
  if (!FGroups) return LSize;
  LSize += int64_t(sizeof(*FGroups));
  for (int I = 0; I < FGroups->Count(); ++I) LSize += FGroups->Items(I)->GetSize();
  return LSize;
}

// ---- groups --------------------------------------------------------------------

TVantrelAssetsGroup* TVantrelAssetsPackage::AddGroup(TVantrelAssetClass AClass) {
  DoBefore(TVantrelPackageEvent::GroupAdd, nullptr);
  // The before-event is raised even when the call returns early. An existing group is returned
  // when its name exactly matches the class's group name, so a class never gets two groups.
  if (!FGroups || !AClass) return nullptr;
  const std::string LName = AClass->GetGroupDescr();
  if (TVantrelAssetsGroup* LExisting = GetGroup(LName)) return LExisting;
  auto* LGroup = static_cast<TVantrelAssetsGroup*>(FGroups->Add());
  LGroup->Initialize(AClass);
  LGroup->SetDisplayName(LName);
  DoAfter(TVantrelPackageEvent::GroupAdd, LGroup);
  return LGroup;
}

void TVantrelAssetsPackage::RemoveGroup(int AIdx) {
  DoBefore(TVantrelPackageEvent::GroupRemove, nullptr);
  // The index goes through GetGroup(int), so a misnamed standard slot may remove the group found
  // by the standard name rather than the one at that index.
  if (TVantrelAssetsGroup* LGroup = GetGroup(AIdx)) LGroup->Free();
  DoAfter(TVantrelPackageEvent::GroupRemove, nullptr);
}

void TVantrelAssetsPackage::RemoveGroup(const std::string& ADescr) {
  DoBefore(TVantrelPackageEvent::GroupRemove, nullptr);
  if (TVantrelAssetsGroup* LGroup = GetGroup(ADescr)) LGroup->Free();
  DoAfter(TVantrelPackageEvent::GroupRemove, nullptr);
}

void TVantrelAssetsPackage::ClearGroup(int AIdx, bool ADeleteInArchive) {
  if (TVantrelAssetsGroup* LGroup = GetGroup(AIdx)) LGroup->Clear(ADeleteInArchive);
}

TVantrelAssetsGroup* TVantrelAssetsPackage::GetGroup(int AIdx) const {
  // The first StandardGroupCount indices stand for the standard groups in StandardGroup order. A
  // group there is accepted only if it has the standard name or plural name. Otherwise the lookup
  // logs and falls back to the group with that name, wherever it sits, or returns null.
  if (!FGroups || AIdx < 0 || AIdx >= FGroups->Count()) return nullptr;
  TVantrelAssetsGroup* LGroup = FGroups->Items(AIdx);
  if (AIdx >= StandardGroupCount) return LGroup;
  const TVantrelStandardGroup& LStandard = StandardGroup(AIdx);
  const std::string LName = LGroup->DisplayName();
  if (LName == LStandard.Name || LName == LStandard.PluralName) return LGroup;
  vantrel::Log.d("invalid group id <> name correlation found for \"%s\"", LStandard.Name);
  if (TVantrelAssetsGroup* LNamed = GetGroup(std::string(LStandard.Name))) return LNamed;
  return GetGroup(std::string(LStandard.PluralName));
}

TVantrelAssetsGroup* TVantrelAssetsPackage::GetGroup(const std::string& ADescr) const {
  const int LIndex = GetGroupIndex(ADescr);
  return LIndex < 0 ? nullptr : FGroups->Items(LIndex);
}

int TVantrelAssetsPackage::GetGroupIndex(const std::string& ADescr) const {
  // The comparison is exact and case-sensitive, unlike the SameText matching ScanArchive uses.
  for (int I = 0; FGroups && I < FGroups->Count(); ++I)
    if (FGroups->Items(I)->DisplayName() == ADescr) return I;
  return -1;
}

int TVantrelAssetsPackage::GetGroupIndex(const TVantrelAssetsGroup* AGroup) const {
  for (int I = 0; FGroups && I < FGroups->Count(); ++I)
    if (FGroups->Items(I) == AGroup) return I;
  return -1;
}

TVantrelAssetsGroup* TVantrelAssetsPackage::GetGroupByExtension(const std::string& AExt) const {
  // The extension is lowercased, and the first group in collection order whose class accepts it
  // wins.
  const std::string LExt = LowerCase(AExt);
  for (int I = 0; FGroups && I < FGroups->Count(); ++I) {
    TVantrelAssetsGroup* LGroup = FGroups->Items(I);
    if (LGroup->AssetClass() && LGroup->AssetClass()->IsExtensionSupported(LExt)) return LGroup;
  }
  return nullptr;
}

// ---- assets --------------------------------------------------------------------

TVantrelAsset* TVantrelAssetsPackage::FindAsset(const std::string& AFilename, bool AStrictFilename) const {
  // AStrictFilename is passed unchanged to the group found by extension; null means no group
  // handles that extension.
  TVantrelAssetsGroup* LGroup = GetGroupByExtension(ExtractFileExt(AFilename));
  return LGroup ? LGroup->FindAssetByFilename(AFilename, AStrictFilename) : nullptr;
}

TVantrelAsset* TVantrelAssetsPackage::FindAssetByArchivePath(const std::string& APath) const {
  // Parts alternate between group name and GUID. "Images/<guid>/x.png" finds asset <guid> in
  // Images. "Models/<g1>/Textures/<g2>/x" then looks inside asset g1's subgroup at the index
  // "Textures" has among the package's own groups. The trailing part is never compared.
  const std::vector<std::string> LParts = SplitArchivePath(APath);
  TVantrelAsset* LContainer = nullptr;
  size_t LFirst = 0;
  for (;;) {
    const int LIndex = GetGroupIndex(LParts[LFirst]);
    if (LIndex < 0) return nullptr;
    TVantrelAssetsGroup* LGroup = LContainer ? LContainer->GetSubGroup(LIndex) : GetGroup(LIndex);
    if (!LGroup || LParts.size() - LFirst < 3) return nullptr;
    TGUID LId;
    if (!TGUID::TryCreate(LParts[LFirst + 1], LId)) return nullptr;
    TVantrelAsset* LAsset = LGroup->GetAssetFromId(LId);
    if (!LAsset) return nullptr;
    if (LParts.size() - LFirst <= 3) return LAsset;
    LContainer = LAsset;
    LFirst += 2;
  }
}

// Matching is non-strict, as in FindAsset(AFilename, false).
bool TVantrelAssetsPackage::AssetExists(const std::string& AFilename) const {
  return FindAsset(AFilename, false) != nullptr;
}

// Unlike GetAssetFromFile, this creates the group on demand when a registered asset class supports
// the extension. It throws when no class does, as for ".xyz" with no class registered.
TVantrelAsset* TVantrelAssetsPackage::AddAssetFromFile(const std::string& AFilename) {
  if (!FGroups) return nullptr;
  const std::string LExt = LowerCase(ExtractFileExt(AFilename));
  TVantrelAssetsGroup* LGroup = GetGroupByExtension(LExt);
  if (!LGroup) {
    const TVantrelAssetClass LClass = TVantrelAsset::GetSupportedAssetClass(LExt);
    if (!LClass)
      throw EVantrelAssetsException(
          Format("no valid asset group for this media type found: %s [\"%s\"]", AFilename, LExt));
    LGroup = AddGroup(LClass);
    if (!LGroup)
      throw EVantrelAssetsException(
          Format("no valid asset group for this media type added: %s [\"%s\"]", AFilename, LExt));
  }
  return LGroup->GetAssetFromFile(AFilename, false);
}

namespace {

[[noreturn]] void RaiseInvalidGroup(int AGroup, const std::string& AWhat) {
  // The group is reported by its index, through %d, next to the asset's id or file name.
  throw EVantrelAssetsException(Format("invalid group name \"%d\" for asset \"%s\"", AGroup, AWhat));
}

}  // namespace

// A bad group index throws, but an unknown id is left to the group's own lookup.
TVantrelAsset* TVantrelAssetsPackage::GetAssetFromId(int AGroup, const TGUID& AId) const {
  TVantrelAssetsGroup* LGroup = GetGroup(AGroup);
  if (!LGroup) RaiseInvalidGroup(AGroup, AId.ToString());
  return LGroup->GetAssetFromId(AId);
}

// With an owner, AGroup indexes the owner's subgroups instead of the package's groups.
TVantrelAsset* TVantrelAssetsPackage::GetOwnerAssetFromId(TVantrelAsset* AOwner, int AGroup, const TGUID& AId) const {
  if (!AOwner) return GetAssetFromId(AGroup, AId);
  TVantrelAssetsGroup* LGroup = AOwner->GetSubGroup(AGroup);
  if (!LGroup) RaiseInvalidGroup(AGroup, AId.ToString());
  return LGroup->GetAssetFromId(AId);
}

TVantrelAsset* TVantrelAssetsPackage::GetAssetFromFile(int AGroup, const std::string& AFilename) {
  TVantrelAssetsGroup* LGroup = GetGroup(AGroup);
  if (!LGroup) RaiseInvalidGroup(AGroup, AFilename);
  return LGroup->GetAssetFromFile(AFilename, false);
}

// The by-name variant returns null for an unknown group instead of throwing.
TVantrelAsset* TVantrelAssetsPackage::GetAssetFromFile(const std::string& AGroupName, const std::string& AFilename) {
  TVantrelAssetsGroup* LGroup = GetGroup(AGroupName);
  return LGroup ? LGroup->GetAssetFromFile(AFilename, false) : nullptr;
}

TVantrelAsset* TVantrelAssetsPackage::GetOwnerAssetFromFile(TVantrelAsset* AOwner, int AGroup,
                                                            const std::string& AFilename) {
  if (!AOwner) return GetAssetFromFile(AGroup, AFilename);
  TVantrelAssetsGroup* LGroup = AOwner->GetSubGroup(AGroup);
  if (!LGroup) RaiseInvalidGroup(AGroup, AFilename);
  return LGroup->GetAssetFromFile(AFilename, false);
}

TVantrelAsset* TVantrelAssetsPackage::GetAssetFromStream(int AGroup, const std::string& AFilename, TStream* AStream) {
  TVantrelAssetsGroup* LGroup = GetGroup(AGroup);
  if (!LGroup) RaiseInvalidGroup(AGroup, AFilename);
  return LGroup->GetAssetFromStream(AFilename, AStream, false);
}

TVantrelAsset* TVantrelAssetsPackage::GetOwnerAssetFromStream(TVantrelAsset* AOwner, int AGroup,
                                                              const std::string& AFilename, TStream* AStream) {
  if (!AOwner) return GetAssetFromStream(AGroup, AFilename, AStream);
  TVantrelAssetsGroup* LGroup = AOwner->GetSubGroup(AGroup);
  if (!LGroup) RaiseInvalidGroup(AGroup, AFilename);
  return LGroup->GetAssetFromStream(AFilename, AStream, false);
}

void TVantrelAssetsPackage::SetUserLoadOptions(const TVantrelLoadOptions& AOpts) {
  // The flag records that options were given; UnsetUserLoadOptions clears it and restores default
  // options.
  FUserOptions = AOpts;
  FUserOptionsSet = true;
}

void TVantrelAssetsPackage::UnsetUserLoadOptions() {
  FUserOptionsSet = false;
  FUserOptions = TVantrelLoadOptions();
}

std::string TVantrelAssetsPackage::Log(const std::string& AIndent) const {
  (void)AIndent;
  std::string LResult = Format("%s (%s)\r\n", FDescr, FFilename);
  for (int I = 0; FGroups && I < FGroups->Count(); ++I) LResult += FGroups->Items(I)->Log("    ");
  return LResult;
}

// ---------------------------------------------------------------------------

TClass TVantrelAssetsPackageCollection::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelAssetsPackageCollection>("TVantrelAssetsPackageCollection", "Vantrel.AssetsManager",
                                                     TOwnedCollection::ClassInfo())
          .Build();
  return LInfo;
}

void TVantrelAssetsPackageCollection::Construct(TPersistent* AOwner, TClass AItemClass) {
  TOwnedCollection::Construct(AOwner, AItemClass);
}

TVantrelAssetsManager* TVantrelAssetsPackageCollection::Manager() const {
  // Returns null when the collection's owner is not an assets manager;
  // TVantrelAssetsPackage::Manager relies on this.
  return dynamic_cast<TVantrelAssetsManager*>(GetOwner());
}

}  // namespace vantrel
