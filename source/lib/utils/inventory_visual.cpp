// The inventory's visual items: per item three pictures of increasing size and a
// model file, turned on demand into one image list per level of detail. A template's
// ImageIndex is a position in these lists, so every visual item keeps its place in
// them whether or not its picture was found.
#include "lib/utils/inventory.h"

#include <unordered_set>

#include "lib/utils/inventory_support.h"
#include "lib/xml/node.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/img_list.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"

namespace vantrel {

namespace {

constexpr const char* KResourceTags[] = {"image_lod_0", "image_lod_1", "image_lod_2", "model_file"};
// Pixel sizes for levels 0, 1 and 2, used until the collection's first size is no longer (0,0).
constexpr TPoint KDefaultSizes[] = {TPoint(24, 24), TPoint(64, 64), TPoint(128, 128)};

// Maps a resource index to an array slot, throwing EArgumentOutOfRangeException outside 0..3; for
// example, 4 throws.
size_t ResourceSlot(int32_t AIndex) {
  if (AIndex < 0 || AIndex > 3) throw EArgumentOutOfRangeException(Format("no visual item resource %d", AIndex));
  return size_t(AIndex);
}

// Only 0..2 are levels of detail: the model file (resource 3) has no image list.
size_t LevelSlot(int32_t AIndex) {
  if (AIndex < 0 || AIndex > 2) throw EArgumentOutOfRangeException(Format("no level of detail %d", AIndex));
  return size_t(AIndex);
}

// Returns false when the file is missing or fails to load, so the caller can try another path. On
// success the picture is scaled to ASize.
bool LoadPicture(TBitmap* ABitmap, const std::string& AFile, const TPoint& ASize) {
  if (!FileExists(AFile)) return false;
  try {
    ABitmap->LoadFromFile(AFile);
  } catch (const EBitmapLoadingFailed&) {
    return false;  // unreadable: the item keeps an empty picture
  }
  ABitmap->Resize(ASize.X, ASize.Y);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVantrelInventoryVisualItem

TClass TVantrelInventoryVisualItem::ClassInfo() {
  using T = TVantrelInventoryVisualItem;
  // Built once on first call; ImageLOD0 to ImageLOD2 and ModelFile publish resources 0 to 3.
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryVisualItem", "Vantrel.Utils.Inventory",
                                               TCollectionItem::ClassInfo())
                                  .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
                                  .Property("ImageLOD0", &T::ImageLOD0, &T::SetImageLOD0)
                                  .Property("ImageLOD1", &T::ImageLOD1, &T::SetImageLOD1)
                                  .Property("ImageLOD2", &T::ImageLOD2, &T::SetImageLOD2)
                                  .Property("ModelFile", &T::ModelFile, &T::SetModelFile)
                                  .Build();
  return LInfo;
}

// Throws through ResourceSlot for an index outside 0..3.
std::string TVantrelInventoryVisualItem::GetResource(int32_t AIndex) const { return FResources[ResourceSlot(AIndex)]; }

void TVantrelInventoryVisualItem::SetResource(int32_t AIndex, const std::string& AValue) {
  FResources[ResourceSlot(AIndex)] = AValue;
}

// Copies the display name and all four resources, but not the position. A source of any other
// class goes to the base class.
void TVantrelInventoryVisualItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelInventoryVisualItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FName = LSource->FName;
  FResources = LSource->FResources;
}

// Writes one "view" element with all four children, even those whose resource is empty, so FromXml
// finds every tag.
TVx_XmlElement* TVantrelInventoryVisualItem::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = VxAddElement(AParent, "view");
  LNode->addAttribute("id", FName);
  for (size_t I = 0; I < 4; ++I) VxAddElement(LNode, KResourceTags[I])->setRawValue(FResources[I]);
  return LNode;
}

// A missing child tag leaves that resource as it was; it does not clear it.
void TVantrelInventoryVisualItem::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache*) {
  FName = ANode->attribute_raw("id");
  for (size_t I = 0; I < 4; ++I)
    if (const TVx_XmlElement* LChild = ANode->find(KResourceTags[I])) FResources[I] = LChild->getRawValue();
}

// ---------------------------------------------------------------------------
// TVantrelInventoryVisualItemCollection

TClass TVantrelInventoryVisualItemCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelInventoryVisualItemCollection>(
                                  "TVantrelInventoryVisualItemCollection", "Vantrel.Utils.Inventory",
                                  TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelInventoryVisualItem* TVantrelInventoryVisualItemCollection::Items(int AIndex) const {
  return static_cast<TVantrelInventoryVisualItem*>(TCollection::Items(AIndex));
}

// Each extraction or deletion bumps FRemovals, which FillImageList compares across handler calls.
// It also marks the owning inventory's image lists stale.
void TVantrelInventoryVisualItemCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TOwnedCollection::Notify(AItem, AAction);
  if (AAction != cnExtracting && AAction != cnDeleting) return;
  ++FRemovals;
  if (auto* LInventory = dynamic_cast<TVantrelInventory*>(GetOwner())) LInventory->SetImageListsModified();
}

// Defaults are copied in lazily the first time the first size is still (0,0). For example, on a
// fresh collection GetImageLODSize(1) gives 64x64.
TPoint TVantrelInventoryVisualItemCollection::GetImageLODSize(int32_t AIndex) {
  const size_t LSlot = LevelSlot(AIndex);
  if (FImageLODSizes[0] == TPoint(0, 0)) std::copy(std::begin(KDefaultSizes), std::end(KDefaultSizes), FImageLODSizes.begin());
  return FImageLODSizes[LSlot];
}

void TVantrelInventoryVisualItemCollection::SetImageLODSize(int32_t AIndex, const TPoint& AValue) {
  FImageLODSizes[LevelSlot(AIndex)] = AValue;
}

// Both moves go through SetIndex, which shifts the items in between. For example, swapping 1 and 3
// in [A,B,C,D]: D to 1 gives [A,D,B,C], then B to 3 gives [A,D,C,B].
void TVantrelInventoryVisualItemCollection::Exchange(int AIdx1, int AIdx2) {
  if (AIdx1 == AIdx2) return;
  TVantrelInventoryVisualItem* LFirst = Items(std::min(AIdx1, AIdx2));
  TVantrelInventoryVisualItem* LSecond = Items(std::max(AIdx1, AIdx2));
  const int LLow = LFirst->Index(), LHigh = LSecond->Index();
  LSecond->SetIndex(LLow);
  LFirst->SetIndex(LHigh);
}

// Items become direct children of AParent with no wrapping element; AParent is returned unchanged.
TVx_XmlElement* TVantrelInventoryVisualItemCollection::ToXml(TVx_XmlElement* AParent) {
  for (int I = 0; I < Count(); ++I) Items(I)->ToXml(AParent);
  return AParent;
}

// Clears first, so a null or childless node leaves an empty collection. Only children of kind
// vxDefault become items.
void TVantrelInventoryVisualItemCollection::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  Clear();
  if (!ANode || !ANode->nodes()) return;
  for (TVx_XmlElement* LChild : *ANode->nodes())
    if (LChild->kind() == vxDefault) static_cast<TVantrelInventoryVisualItem*>(Add())->FromXml(LChild, ACache);
}

// ---------------------------------------------------------------------------
// The inventory's share

void TVantrelInventory::TImageListDeleter::operator()(TImageList* AList) const {
  if (AList) AList->Free();
}

// The new item is appended, then moved to AIndex clamped to the last position. A negative AIndex
// keeps it at the end; with 3 items, AIndex 10 puts it at index 3.
TVantrelInventoryVisualItem* TVantrelInventory::AddVisualItem(int32_t AIndex, const std::string& AName,
                                                              const std::string& ALOD0, const std::string& ALOD1,
                                                              const std::string& ALOD2, const std::string& AModelFile) {
  std::lock_guard LGuard(FLock);
  SetImageListsModified();
  auto* LItem = static_cast<TVantrelInventoryVisualItem*>(FVisualItems->Add());
  LItem->SetDisplayName(AName);
  LItem->SetResource(0, ALOD0);
  LItem->SetResource(1, ALOD1);
  LItem->SetResource(2, ALOD2);
  LItem->SetResource(3, AModelFile);
  if (AIndex >= 0) LItem->SetIndex(std::min(AIndex, FVisualItems->Count() - 1));
  return LItem;
}

// Removes the first item whose display name matches exactly. The lists are flagged stale even when
// nothing matches.
void TVantrelInventory::RemoveVisualItem(std::string_view AName) {
  std::lock_guard LGuard(FLock);
  SetImageListsModified();
  if (TVantrelInventoryVisualItem* LItem = GetVisualItemByName(AName)) LItem->Free();
}

void TVantrelInventory::ClearVisualItems() {
  std::lock_guard LGuard(FLock);
  SetImageListsModified();
  FVisualItems->Clear();
}

// Exact, case-sensitive comparison; the first match wins, and null is returned when there is none.
TVantrelInventoryVisualItem* TVantrelInventory::GetVisualItemByName(std::string_view AName) const {
  std::lock_guard LGuard(FLock);
  for (int I = 0; I < FVisualItems->Count(); ++I)
    if (FVisualItems->Items(I)->DisplayName() == AName) return FVisualItems->Items(I);
  return nullptr;
}

// A built list is reused until something flags it modified. The slot is checked before anything is
// touched.
TImageList* TVantrelInventory::GetImageList(int32_t AIndex) {
  const size_t LSlot = LevelSlot(AIndex);
  auto& LList = FImageLists[LSlot];
  // A handler that asks for the list being built gets it as far as it is: it is never
  // built twice at once, nor freed under the loop that fills it.
  if (FImageListsBuilding[LSlot] || (LList && !FImageListsModified[LSlot])) return LList.get();
  if (LList) {
    LList->ClearCache(-1);
    LList->UpdateImmediately();
  }
  // The list has no owner component; FImageLists owns it and frees it through TImageListDeleter.
  LList.reset(New<TImageList>(static_cast<TComponent*>(nullptr)));
  FImageListsBuilding[LSlot] = true;
  // What handlers change meanwhile flags the list again, for the next request.
  FImageListsModified[LSlot] = false;
  // If filling throws, the slot stays flagged so the next request rebuilds it. The partly filled
  // list stays in the slot until then.
  try {
    FillImageList(*LList, AIndex);
  } catch (...) {
    FImageListsBuilding[LSlot] = false;
    FImageListsModified[LSlot] = true;
    throw;
  }
  FImageListsBuilding[LSlot] = false;
  return LList.get();
}

// Adds one source and one destination layer per item, in item order, so the Nth image is the Nth
// visual item. This holds even when its picture is missing.
void TVantrelInventory::FillImageList(TImageList& AList, int32_t AIndex) {
  TImageList* const LList = &AList;
  const TPoint LSize = FVisualItems->GetImageLODSize(AIndex);
  // The sources' names so far, as the list compares them (ignoring ASCII case).
  std::unordered_set<std::string> LNames;
  for (int I = 0; I < FVisualItems->Count(); ++I) {
    TVantrelInventoryVisualItem* LItem = FVisualItems->Items(I);
    // Each item has a source of its own: items sharing a name (or having none) still
    // show their own pictures.
    std::string LName = LItem->DisplayName();
    // Names are compared in lower case, so a repeat gets its position appended. For example,
    // "Sword" at 0 and "sword" at 2 become "Sword" and "sword#2".
    if (!LNames.insert(LowerCase(LName)).second) {
      LName += "#" + IntToStr(I);
      LNames.insert(LowerCase(LName));
    }
    TCustomSourceItem* LSource = LList->Source()->Add();
    LSource->SetName(LName);
    LSource->MultiResBitmap()->SetWidth(LSize.X);
    LSource->MultiResBitmap()->SetHeight(LSize.Y);
    TBitmap* LBitmap = LSource->MultiResBitmap()->Add()->Bitmap();
    const std::string LResource = LItem->GetResource(AIndex);
    // A handler takes over loading completely; no file lookup is done for it.
    if (OnLoadResource) {
      const int64_t LRemovals = FVisualItems->Removals();
      OnLoadResource(this, AIndex, LResource, LItem, LBitmap);
      // The handler freed the item: it has no picture, and the slot is looked at again.
      if (FVisualItems->Removals() != LRemovals && (I >= FVisualItems->Count() || FVisualItems->Items(I) != LItem)) {
        LList->Source()->Delete(LList->Source()->Count() - 1);
        LNames.erase(LowerCase(LName));
        --I;
        continue;
      }
    } else if (!LoadPicture(LBitmap, LResource, LSize)) {
      std::string LTried = LResource;
      if (!FFileName.empty()) {
        // Relative to the folder of the inventory's file.
        LTried = IncludeTrailingPathDelimiter(ExtractFilePath(FFileName)) + LResource;
        // An emptied LTried marks the second attempt as successful.
        if (LoadPicture(LBitmap, LTried, LSize)) LTried.clear();
      }
      // Warns when both attempts failed, or when there was no file to try relative to.
      if (!LTried.empty() || FFileName.empty())
        Log.d("<WARNING> [LOD #%d] visual item #%d - image not found: %s", AIndex, I, LTried);
    }
    // The layer shares its source's name and covers the whole picture at this level's size.
    TLayer* LLayer = LList->Destination()->Add()->Layers()->Add();
    LLayer->SetName(LName);
    LLayer->SourceRect()->SetRight(float(LSize.X));
    LLayer->SourceRect()->SetBottom(float(LSize.Y));
  }
}

}  // namespace vantrel
