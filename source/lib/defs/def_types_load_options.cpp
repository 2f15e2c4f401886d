// Load options: the record every model loader takes.
#include "lib/defs/def_types.h"
#include "platform/rtl/paths.h"

namespace vantrel {

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, TObject* APackage, TObject* AAsset)
    : Package(APackage), Asset(AAsset), ImportLights(true), ImportCameras(true), ImportAnimations(true) {
  FileInfo.PathOrUID = APathOrUID;
}

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, const std::string& AExt, TObject* APackage,
                                         TObject* AAsset)
    : TVantrelLoadOptions(APathOrUID, APackage, AAsset) {
  // An explicit extension takes precedence over the one in the path; see GetExtension.
  FileInfo.Ext = AExt;
}

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, TAnimationCachingFlags ACaching,
                                         TObject* APackage, TObject* AAsset)
    : TVantrelLoadOptions(APathOrUID, APackage, AAsset) {
  Caching = ACaching;
}

TVantrelLoadOptions::TVantrelLoadOptions(const std::string& APathOrUID, TAnimationCachingFlags ACaching,
                                         TVantrelLoadingStatus AOnStatus, TObject* APackage, TObject* AAsset)
    : TVantrelLoadOptions(APathOrUID, ACaching, APackage, AAsset) {
  OnStatus = std::move(AOnStatus);
}

// Falls back to the extension of the path or UID only when no extension was given.
std::string TVantrelLoadOptions::GetExtension() const {
  return FileInfo.Ext.empty() ? ExtractFileExt(FileInfo.PathOrUID) : FileInfo.Ext;
}

// A missing file returns -1 and leaves ImportAnimations as it was. Otherwise animations are
// switched on and the new entry's index is returned.
int TVantrelLoadOptions::AddAnimation(const std::string& AFilename) {
  if (!FileExists(AFilename)) return -1;
  ImportAnimations = true;
  AdditionalAnimations.push_back(AFilename);
  return int(AdditionalAnimations.size()) - 1;
}

// A null stream returns -1. Duplicate names are accepted, and GetStorage returns the first entry
// with a given name.
int TVantrelLoadOptions::AddStorage(const std::string& AName, TStream* AStream) {
  if (!AStream) return -1;
  Storage.push_back({AName, AStream});
  return int(Storage.size()) - 1;
}

TStream* TVantrelLoadOptions::GetStorage(std::string_view AName) const {
  for (const TVantrelLoadStorage& LEntry : Storage)
    if (LEntry.Name == AName) return LEntry.Stream;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Bitmap cache

TClass TVantrelBitmapCacheEntry::ClassInfo() {
  using T = TVantrelBitmapCacheEntry;
  // Built once, on first call, and shared by every later call.
  static const TClass LInfo = TClassBuilder<T>("TVantrelBitmapCacheEntry", "Vantrel.DefTypes",
                                               TCollectionItem::ClassInfo())
                                  .Property("Filename", &T::Filename, &T::SetFilename)
                                  .Property("Bitmap", &T::Bitmap, &T::SetBitmap)
                                  .Build();
  return LInfo;
}

void TVantrelBitmapCacheEntry::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  // Each entry starts out owning its own empty bitmap.
  FBitmap = New<TBitmap>();
}

TVantrelBitmapCacheEntry::~TVantrelBitmapCacheEntry() {
  // Frees the bitmap only when the entry owns it, not when it merely references one.
  if (!FIsOnlyRef && FBitmap) FBitmap->Free();
}

void TVantrelBitmapCacheEntry::SetBitmap(TBitmap* AValue) {
  if (FIsOnlyRef) return;
  // Copies the contents into the owned bitmap; while the entry only references a bitmap, the call
  // is ignored.
  FBitmap->Assign(AValue);
}

void TVantrelBitmapCacheEntry::SetBitmapReference(const std::string& AFilename, TBitmap* AReference) {
  // Frees the owned bitmap first, then refers to the caller's bitmap without owning it.
  if (!FIsOnlyRef && FBitmap) FBitmap->Free();
  FIsOnlyRef = true;
  FBitmap = AReference;
  FFilename = AFilename;
}

// Replaces a reference with an owned copy of its contents; the referenced bitmap itself is left
// untouched.
void TVantrelBitmapCacheEntry::KeepOwnCopy() {
  if (!FIsOnlyRef) return;
  TBitmap* LOwn = New<TBitmap>();
  if (FBitmap) LOwn->Assign(FBitmap);
  FBitmap = LOwn;
  FIsOnlyRef = false;
}

void TVantrelBitmapCacheEntry::AssignTo(TPersistent* ADest) {
  auto* LDest = dynamic_cast<TVantrelBitmapCacheEntry*>(ADest);
  if (!LDest) {
    TCollectionItem::AssignTo(ADest);
    return;
  }
  // Only the bitmap is copied, not the filename, and a destination that only references a bitmap
  // ignores it.
  LDest->SetBitmap(FBitmap);
}

TClass TVantrelBitmapCache::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelBitmapCache>("TVantrelBitmapCache", "Vantrel.DefTypes", TOwnedCollection::ClassInfo())
          .Build();
  return LInfo;
}

// An exact filename match wins. Otherwise the first entry with the same bare file name is
// returned; for example "textures/wood.png" finds "other/wood.png".
TVantrelBitmapCacheEntry* TVantrelBitmapCache::FindBitmap(std::string_view AFilename) const {
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->Filename() == AFilename) return Items(I);
  const std::string LName = ExtractFileName(AFilename);
  for (int I = 0; I < Count(); ++I)
    if (ExtractFileName(Items(I)->Filename()) == LName) return Items(I);
  return nullptr;
}

}  // namespace vantrel
