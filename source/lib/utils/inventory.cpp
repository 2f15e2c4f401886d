// The inventory's data model: items and collections, look-ups, collecting and
// dropping, removing, names, clearing and copying. Manufacturing, files and visual
// items are in inventory_manufacturing.cpp, inventory_file.cpp and inventory_visual.cpp.
#include "lib/utils/inventory.h"

#include "lib/utils/inventory_support.h"
#include "platform/fmx/img_list.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

constexpr char KUnit[] = "Vantrel.Utils.Inventory";

template <class T>
TVantrelInventoryCollectables CollectablesWhere(const TVantrelInventoryCollectablesCollection& AItems, T APredicate) {
  TVantrelInventoryCollectables LResult;
  for (int I = 0; I < AItems.Count(); ++I)
    if (APredicate(*AItems.Items(I))) LResult.push_back(AItems.Items(I));
  return LResult;
}

// Units of a template held: a pooled template's first stack, else all its stacks.
int64_t HeldQuantity(const TVantrelInventoryCollectablesCollection& AItems, const TVantrelInventoryItemTemplate& ATemplate) {
  if (!ATemplate.IsPooled()) return AItems.UnitsOf(&ATemplate);
  const TVantrelInventoryCollectable* LFirst = AItems.FirstOf(&ATemplate);
  return LFirst ? LFirst->Quantity() : 0;
}

}  // namespace

int64_t inventory_detail::SumHeld(const TVantrelInventory& AInventory, const TVantrelInventoryItemTemplate* ATemplate) {
  std::lock_guard LGuard(AInventory.Lock());
  return AInventory.CollectedItems()->UnitsOf(ATemplate);
}

// What an array handed out holds: each collectable counts it as a holder while it is
// there, and the last holder of one the inventory let go frees it.
class TVantrelInventoryHandOut {
 public:
  explicit TVantrelInventoryHandOut(const std::vector<TVantrelInventoryCollectable*>& AItems) {
    FItems.reserve(AItems.size());
    for (TVantrelInventoryCollectable* LItem : AItems) {
      FItems.emplace_back(LItem, TAlive(LItem->LifeToken()));
      LItem->FHeldBy.fetch_add(1, std::memory_order_relaxed);
    }
  }
  TVantrelInventoryHandOut(const TVantrelInventoryHandOut&) = delete;
  TVantrelInventoryHandOut& operator=(const TVantrelInventoryHandOut&) = delete;
  ~TVantrelInventoryHandOut() {
    using C = TVantrelInventoryCollectable;
    for (auto& [LItem, LAlive] : FItems) {
      // One freed meanwhile (the caller's, or gone with its collection) is not touched.
      if (!LAlive || LItem->FHeldBy.fetch_sub(1, std::memory_order_acq_rel) != (C::KLetGo | 1)) continue;
      if (LItem->Collection())
        LItem->FHeldBy.fetch_and(~C::KLetGo, std::memory_order_acq_rel);  // put into a collection again
      else
        LItem->Free();
    }
  }

 private:
  std::vector<std::pair<TVantrelInventoryCollectable*, TAlive>> FItems;
};

void TVantrelInventoryCollectables::HoldItems() {
  FHold = empty() ? nullptr : std::make_shared<const TVantrelInventoryHandOut>(*this);
}

const TEnumTypeInfo* GetTypeInfo(const TManufacturingProcessKind*) {
  static const TEnumTypeInfo LInfo("TManufacturingProcessKind", {"NewItem", "Upgrading", "Downgrading"},
                                   sizeof(TManufacturingProcessKind));
  return &LInfo;
}

// ---------------------------------------------------------------------------
// Ingredient lists

TVantrelInventoryIngredient* TVantrelInventoryCustomIngredientList::Add(TVantrelInventoryItemTemplate* ATemplate,
                                                                         int32_t AQuantity) {
  FItems.push_back(std::make_unique<TVantrelInventoryIngredient>(ATemplate, AQuantity));
  return FItems.back().get();
}

void TVantrelInventoryCustomIngredientList::Remove(const TVantrelInventoryItemTemplate* ATemplate) {
  std::erase_if(FItems, [ATemplate](const auto& AEntry) { return AEntry->Template() == ATemplate; });
}

void TVantrelInventoryCustomIngredientList::Assign(const TVantrelInventoryCustomIngredientList* ASource) {
  if (ASource == this) return;
  Clear();
  if (!ASource) return;
  for (const auto& LEntry : ASource->FItems) Add(LEntry->Template(), LEntry->Quantity());
}

// ---------------------------------------------------------------------------
// Items

TClass TVantrelInventoryCustomItem::ClassInfo() {
  using T = TVantrelInventoryCustomItem;
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryCustomItem", KUnit, TCollectionItem::ClassInfo())
                                  .Property("Id", &T::Id, &T::SetId)
                                  .Property("Enabled", &T::Enabled, &T::SetEnabled)
                                  .Default(true)
                                  .Build();
  return LInfo;
}

void TVantrelInventoryCustomItem::BeforeDestruction() {
  TVantrelInventory* LInventory = nullptr;
  try {
    LInventory = Inventory();
  } catch (const Exception&) {
    LInventory = nullptr;
  }
  if (LInventory) LInventory->ForgetLateResolve(this);
  TCollectionItem::BeforeDestruction();
}

TVantrelInventory* TVantrelInventoryCustomItem::Inventory() const {
  auto* LCollection = dynamic_cast<TVantrelInventoryCustomCollection*>(Collection());
  return LCollection ? LCollection->Inventory() : nullptr;
}

std::string TVantrelInventoryCustomItem::GetCurrentName() const {
  const TVantrelInventory* LInventory = Inventory();
  const std::string* LName = FName.Find(LInventory ? LInventory->GetCurrentLanguageName() : GetLanguageName(0));
  return LName ? *LName : std::string();
}

void TVantrelInventoryCustomItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelInventoryCustomItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  inventory_detail::TLock LGuard(Inventory());
  FId = LSource->FId;
  FName.Assign(&LSource->FName);
  FEnabled = LSource->FEnabled;
  FData = LSource->FData;
}

TClass TVantrelInventoryItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelInventoryItem>("TVantrelInventoryItem", KUnit, TVantrelInventoryCustomItem::ClassInfo())
          .Build();
  return LInfo;
}

void TVantrelInventoryItem::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TVantrelInventoryItem*>(ASource)) FParameters.Assign(&LSource->FParameters);
  TVantrelInventoryCustomItem::Assign(ASource);
}

TClass TVantrelInventoryItemTemplate::ClassInfo() {
  using T = TVantrelInventoryItemTemplate;
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryItemTemplate", KUnit, TVantrelInventoryItem::ClassInfo())
                                  .Property("MaxQuantity", &T::MaxQuantity, &T::SetMaxQuantity)
                                  .Default(int32_t(10))
                                  .Property("Weight", &T::Weight, &T::SetWeight)
                                  .Default(0.5f)
                                  .Property("MaxWeight", &T::MaxWeight, &T::SetMaxWeight)
                                  .Default(5.0f)
                                  .Property("IsPooled", &T::IsPooled, &T::SetIsPooled)
                                  .Default(true)
                                  .Property("ImageIndex", &T::ImageIndex, &T::SetImageIndex)
                                  .Default(int32_t(-1))
                                  .Build();
  return LInfo;
}

TVantrelInventoryCollectable* TVantrelInventoryItemTemplate::Build() {
  TVantrelInventory* LInventory = Inventory();
  if (!LInventory) return nullptr;
  TVantrelInventoryCollectState LState;
  TVantrelInventoryCollectable* LItem = LInventory->Collect(this, LState);
  return LState == TVantrelInventoryCollectState::Collected ? LItem : nullptr;
}

TVantrelInventoryIngredient* TVantrelInventoryItemTemplate::AddDependency(std::string_view ATemplateId,
                                                                           int32_t AQuantity) {
  TVantrelInventory* LInventory = Inventory();
  TVantrelInventoryItemTemplate* LTemplate = LInventory ? LInventory->FindItemTemplate(ATemplateId) : nullptr;
  return LTemplate ? AddDependency(LTemplate, AQuantity) : nullptr;
}

TVantrelInventoryIngredient* TVantrelInventoryItemTemplate::AddDependency(TVantrelInventoryItemTemplate* ATemplate,
                                                                           int32_t AQuantity) {
  inventory_detail::TLock LGuard(Inventory());
  return FDependency.Add(ATemplate, AQuantity);
}

void TVantrelInventoryItemTemplate::RemoveDependency(std::string_view ATemplateId) {
  TVantrelInventory* LInventory = Inventory();
  if (TVantrelInventoryItemTemplate* LTemplate = LInventory ? LInventory->FindItemTemplate(ATemplateId) : nullptr)
    RemoveDependency(LTemplate);
}

void TVantrelInventoryItemTemplate::RemoveDependency(const TVantrelInventoryItemTemplate* ATemplate) {
  inventory_detail::TLock LGuard(Inventory());
  FDependency.Remove(ATemplate);
}

void TVantrelInventoryItemTemplate::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TVantrelInventoryItemTemplate*>(ASource)) {
    inventory_detail::TLock LGuard(Inventory());
    FGroup = LSource->FGroup;
    FMaxQuantity = LSource->FMaxQuantity;
    FWeight = LSource->FWeight;
    FMaxWeight = LSource->FMaxWeight;
    FIsPooled = LSource->FIsPooled;
    FDependency.Assign(&LSource->FDependency);
    FUpgradeItem = LSource->FUpgradeItem;
    FDowngradeItem = LSource->FDowngradeItem;
    FImageIndex = LSource->FImageIndex;
  }
  TVantrelInventoryItem::Assign(ASource);
}

TClass TVantrelInventoryCollectable::ClassInfo() {
  using T = TVantrelInventoryCollectable;
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryCollectable", KUnit, TVantrelInventoryItem::ClassInfo())
                                  .Property("Quantity", &T::Quantity, &T::SetQuantity)
                                  .Default(int32_t(1))
                                  .Property("Weight", &T::Weight, &T::SetWeight)
                                  .Build();
  return LInfo;
}

bool TVantrelInventoryCollectable::IsUpgradable() const {
  return FTemplate && FTemplate->UpgradeItem() && FTemplate->UpgradeItem()->Enabled();
}

bool TVantrelInventoryCollectable::IsDowngradable() const {
  return FTemplate && FTemplate->DowngradeItem() && FTemplate->DowngradeItem()->Enabled();
}

std::string TVantrelInventoryCollectable::GetCurrentName() const {
  std::string LName = TVantrelInventoryItem::GetCurrentName();
  if (LName.empty() && FTemplate) LName = FTemplate->GetCurrentName();
  return LName;
}

void TVantrelInventoryCollectable::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TVantrelInventoryCollectable*>(ASource)) {
    Change(LSource->FTemplate, LSource->FQuantity);
    FWeight = LSource->FWeight;
  }
  TVantrelInventoryItem::Assign(ASource);
}

TVantrelInventoryCollectable::~TVantrelInventoryCollectable() {
  // Counted out of its collection while it is whole (it is freed without leaving it
  // first only when its construction fails).
  SetCollection(nullptr);
}

void TVantrelInventoryCollectable::SetTemplate(TVantrelInventoryItemTemplate* AValue) { Change(AValue, FQuantity); }

void TVantrelInventoryCollectable::SetQuantity(int32_t AValue) { Change(FTemplate, AValue); }

void TVantrelInventoryCollectable::Change(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity) {
  auto* LCollection = dynamic_cast<TVantrelInventoryCollectablesCollection*>(Collection());
  if (LCollection) LCollection->CountIn(*this, -1);
  FTemplate = ATemplate;
  FQuantity = AQuantity;
  if (LCollection) LCollection->CountIn(*this, 1);
}

void TVantrelInventoryCollectable::LetGoToArrays() {
  if ((FHeldBy.fetch_or(KLetGo, std::memory_order_acq_rel) & ~KLetGo) == 0) Free();
}

TClass TVantrelInventoryGroup::ClassInfo() {
  using T = TVantrelInventoryGroup;
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryGroup", KUnit, TVantrelInventoryCustomItem::ClassInfo())
                                  .Property("MaxQuantity", &T::MaxQuantity, &T::SetMaxQuantity)
                                  .Property("MaxWeight", &T::MaxWeight, &T::SetMaxWeight)
                                  .Build();
  return LInfo;
}

int32_t TVantrelInventoryGroup::CountCollectables() const {
  TVantrelInventory* LInventory = Inventory();
  if (!LInventory) return 0;
  inventory_detail::TLock LGuard(LInventory);
  int32_t LCount = 0;
  for (int I = 0; I < LInventory->CollectedItems()->Count(); ++I) {
    const TVantrelInventoryItemTemplate* LTemplate = LInventory->CollectedItems()->Items(I)->Template();
    if (LTemplate && LTemplate->Group() == this) ++LCount;
  }
  return LCount;
}

void TVantrelInventoryGroup::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TVantrelInventoryGroup*>(ASource)) {
    FMaxQuantity = LSource->FMaxQuantity;
    FMaxWeight = LSource->FMaxWeight;
  }
  TVantrelInventoryCustomItem::Assign(ASource);
}

// ---------------------------------------------------------------------------
// Collections

TClass TVantrelInventoryCustomCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelInventoryCustomCollection>("TVantrelInventoryCustomCollection",
                                                                               KUnit, TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelInventory* TVantrelInventoryCustomCollection::Inventory() const {
  auto* LInventory = dynamic_cast<TVantrelInventory*>(GetOwner());
  if (!LInventory) RaiseInvalidCast();
  return LInventory;
}

#define VANTREL_INVENTORY_COLLECTION(Name, Item)                                                              \
  TClass Name::ClassInfo() {                                                                                 \
    static const TClass LInfo =                                                                              \
        TClassBuilder<Name>(#Name, KUnit, TVantrelInventoryCustomCollection::ClassInfo()).Build();           \
    return LInfo;                                                                                            \
  }                                                                                                          \
  Item* Name::Items(int AIndex) const { return static_cast<Item*>(TCollection::Items(AIndex)); }

VANTREL_INVENTORY_COLLECTION(TVantrelInventoryItemCollection, TVantrelInventoryItemTemplate)
VANTREL_INVENTORY_COLLECTION(TVantrelInventoryCollectablesCollection, TVantrelInventoryCollectable)
VANTREL_INVENTORY_COLLECTION(TVantrelInventoryGroupCollection, TVantrelInventoryGroup)
VANTREL_INVENTORY_COLLECTION(TVantrelInventoryManufacturerCollection, TVantrelInventoryManufacturer)

#undef VANTREL_INVENTORY_COLLECTION

void TVantrelInventoryManufacturerCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TVantrelInventoryCustomCollection::Notify(AItem, AAction);
  if (AAction == cnExtracting)
    if (auto* LManufacturer = dynamic_cast<TVantrelInventoryManufacturer*>(AItem)) LManufacturer->LeaveInventory();
}

TVantrelInventoryCollectables TVantrelInventoryCollectablesCollection::ToArray() const {
  TVantrelInventoryCollectables LItems = CollectablesWhere(*this, [](const TVantrelInventoryCollectable&) { return true; });
  LItems.HoldItems();
  return LItems;
}

void TVantrelInventoryCollectablesCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TVantrelInventoryCustomCollection::Notify(AItem, AAction);
  if (AAction == cnAdded || AAction == cnExtracting)
    CountIn(*static_cast<TVantrelInventoryCollectable*>(AItem), AAction == cnAdded ? 1 : -1);
}

void TVantrelInventoryCollectablesCollection::CountIn(const TVantrelInventoryCollectable& AItem, int ASign) {
  const auto LFound = FHeld.try_emplace(AItem.Template()).first;
  THeld& LHeld = LFound->second;
  LHeld.Units += ASign * int64_t(AItem.Quantity());
  LHeld.Stacks += ASign;
  if (LHeld.Stacks <= 0) {
    FHeld.erase(LFound);
    return;
  }
  // Which one is the only one is known when it is the one that just came.
  LHeld.Single = ASign > 0 && LHeld.Stacks == 1 ? const_cast<TVantrelInventoryCollectable*>(&AItem) : nullptr;
}

int64_t TVantrelInventoryCollectablesCollection::UnitsOf(const TVantrelInventoryItemTemplate* ATemplate) const {
  const auto LFound = FHeld.find(ATemplate);
  return LFound == FHeld.end() ? 0 : LFound->second.Units;
}

TVantrelInventoryCollectable* TVantrelInventoryCollectablesCollection::FirstOf(
    const TVantrelInventoryItemTemplate* ATemplate) const {
  const auto LFound = FHeld.find(ATemplate);
  if (LFound == FHeld.end()) return nullptr;
  THeld& LHeld = LFound->second;
  if (LHeld.Single) return LHeld.Single;
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->Template() == ATemplate) {
      if (LHeld.Stacks == 1) LHeld.Single = Items(I);
      return Items(I);
    }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TVantrelInventory

TClass TVantrelInventory::ClassInfo() {
  using T = TVantrelInventory;
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventory", KUnit, TComponent::ClassInfo())
                                  .Property("ItemTemplates", &T::ItemTemplates, &T::SetItemTemplates)
                                  .Property("Groups", &T::Groups, &T::SetGroups)
                                  .Property("Manufacturers", &T::Manufacturers, &T::SetManufacturers)
                                  .Property("CollectedItems", &T::CollectedItems, &T::SetCollectedItems)
                                  .Property("VisualItems", &T::VisualItems, &T::SetVisualItems)
                                  .Property("Language", &T::Language, &T::SetLanguage)
                                  .Event("OnItemNotify", &T::OnItemNotify)
                                  .Event("OnAddManufacturing", &T::OnAddManufacturing)
                                  .Event("OnLoadResource", &T::OnLoadResource)
                                  .Build();
  return LInfo;
}

void TVantrelInventory::Construct(TComponent* AOwner) {
  TComponent::Construct(AOwner);
  FGroups.reset(New<TVantrelInventoryGroupCollection>(this, TVantrelInventoryGroup::ClassInfo()));
  FItemTemplates.reset(New<TVantrelInventoryItemCollection>(this, TVantrelInventoryItemTemplate::ClassInfo()));
  FManufacturers.reset(New<TVantrelInventoryManufacturerCollection>(this, TVantrelInventoryManufacturer::ClassInfo()));
  FCollectedItems.reset(New<TVantrelInventoryCollectablesCollection>(this, TVantrelInventoryCollectable::ClassInfo()));
  FVisualItems.reset(New<TVantrelInventoryVisualItemCollection>(this, TVantrelInventoryVisualItem::ClassInfo()));
}

void TVantrelInventory::BeforeDestruction() {
  Destroying();  // no events while the content goes
  // Processes own platform timers: they go on the main thread.
  inventory_detail::OnMainThread([this] {
    std::lock_guard LGuard(FLock);
    FLateResolveList.clear();
    FreeCollection(FManufacturers);
    FreeCollection(FCollectedItems);
    FreeCollection(FItemTemplates);
    FreeCollection(FGroups);
    FreeCollection(FVisualItems);
    for (auto& LList : FImageLists) LList.reset();
  });
  TComponent::BeforeDestruction();
}

TVantrelInventory::~TVantrelInventory() = default;

void TVantrelInventory::SetItemTemplates(TVantrelInventoryItemCollection* AValue) {
  if (AValue) FItemTemplates->Assign(AValue);
}

void TVantrelInventory::SetGroups(TVantrelInventoryGroupCollection* AValue) {
  if (AValue) FGroups->Assign(AValue);
}

void TVantrelInventory::SetManufacturers(TVantrelInventoryManufacturerCollection* AValue) {
  if (AValue) inventory_detail::OnMainThread([&] { FManufacturers->Assign(AValue); });
}

void TVantrelInventory::SetCollectedItems(TVantrelInventoryCollectablesCollection* AValue) {
  if (AValue) FCollectedItems->Assign(AValue);
}

void TVantrelInventory::SetVisualItems(TVantrelInventoryVisualItemCollection* AValue) {
  SetImageListsModified();
  if (AValue) FVisualItems->Assign(AValue);
}

void TVantrelInventory::LetGo(TVantrelInventoryCustomItem* AItem, bool ADestroy) {
  std::lock_guard LGuard(FLock);
  ForgetLateResolve(AItem);
  if (ADestroy)
    AItem->Free();
  else
    AItem->SetCollection(nullptr);
}

void TVantrelInventory::NotifyItem(TVantrelInventoryCollectable* AItem, TInventoryNotification AAction) {
  if (OnItemNotify && !IsDestroying()) OnItemNotify(this, AItem, AAction);
}

TVantrelInventoryItemTemplate* TVantrelInventory::AddItemTemplate(const std::string& ATemplateId) {
  std::lock_guard LGuard(FLock);
  auto* LTemplate = static_cast<TVantrelInventoryItemTemplate*>(FItemTemplates->Add());
  LTemplate->SetId(ATemplateId);
  return LTemplate;
}

TVantrelInventoryItemTemplate* TVantrelInventory::FindItemTemplate(std::string_view ATemplateId) const {
  return inventory_detail::FindById(FLock, *FItemTemplates, ATemplateId);
}

void TVantrelInventory::RemoveItemTemplate(std::string_view ATemplateId) {
  inventory_detail::OnMainThread([&] {
    std::lock_guard LGuard(FLock);
    if (TVantrelInventoryItemTemplate* LTemplate = FindItemTemplate(ATemplateId)) RemoveTemplate(LTemplate, true);
  });
}

void TVantrelInventory::RemoveItemTemplate(TVantrelInventoryItemTemplate* ATemplate) {
  if (ATemplate) inventory_detail::OnMainThread([&] { RemoveTemplate(ATemplate, false); });
}

void TVantrelInventory::RemoveTemplate(TVantrelInventoryItemTemplate* ATemplate, bool ADestroy) {
  std::lock_guard LGuard(FLock);
  DropCollectedItem(ATemplate, true);
  for (int I = 0; I < FManufacturers->Count(); ++I) {
    TVantrelInventoryManufacturer* LManufacturer = FManufacturers->Items(I);
    LManufacturer->RemoveIngredient(ATemplate);
    LManufacturer->RemoveResultItem(ATemplate);
    LManufacturer->RemoveDependency(ATemplate);
    // Units of it that runs took go too: nothing is left to give them back to.
    for (const auto& LProcess : LManufacturer->Processes()) LProcess->DropConsumed(ATemplate);
  }
  for (int I = 0; I < FItemTemplates->Count(); ++I) {
    TVantrelInventoryItemTemplate* LOther = FItemTemplates->Items(I);
    LOther->RemoveDependency(ATemplate);
    // No template keeps leading to one that is gone.
    if (LOther->UpgradeItem() == ATemplate) LOther->SetUpgradeItem(nullptr);
    if (LOther->DowngradeItem() == ATemplate) LOther->SetDowngradeItem(nullptr);
  }
  if (ATemplate->Collection() == FItemTemplates.get()) LetGo(ATemplate, ADestroy);
}

TVantrelInventoryGroup* TVantrelInventory::AddGroup(const std::string& AGroupId) {
  std::lock_guard LGuard(FLock);
  auto* LGroup = static_cast<TVantrelInventoryGroup*>(FGroups->Add());
  LGroup->SetId(AGroupId);
  return LGroup;
}

TVantrelInventoryGroup* TVantrelInventory::FindGroup(std::string_view AGroupId) const {
  return inventory_detail::FindById(FLock, *FGroups, AGroupId);
}

void TVantrelInventory::RemoveGroup(std::string_view AGroupId) {
  std::lock_guard LGuard(FLock);
  if (TVantrelInventoryGroup* LGroup = FindGroup(AGroupId)) {
    RemoveGroup(LGroup);
    LGroup->Free();
  }
}

void TVantrelInventory::RemoveGroup(TVantrelInventoryGroup* AGroup) {
  if (!AGroup) return;
  std::lock_guard LGuard(FLock);
  for (int I = 0; I < FItemTemplates->Count(); ++I)
    if (FItemTemplates->Items(I)->Group() == AGroup) FItemTemplates->Items(I)->SetGroup(nullptr);
  if (AGroup->Collection() == FGroups.get()) LetGo(AGroup, false);
}

TVantrelInventoryManufacturer* TVantrelInventory::AddManufacturer(const std::string& AManId) {
  std::lock_guard LGuard(FLock);
  auto* LManufacturer = static_cast<TVantrelInventoryManufacturer*>(FManufacturers->Add());
  LManufacturer->SetId(AManId);
  return LManufacturer;
}

TVantrelInventoryManufacturer* TVantrelInventory::FindManufacturer(std::string_view AId) const {
  return inventory_detail::FindById(FLock, *FManufacturers, AId);
}

void TVantrelInventory::RemoveManufacturer(std::string_view AManId) {
  // Its runs, which own platform timers, are aborted on the main thread.
  inventory_detail::OnMainThread([&] {
    std::lock_guard LGuard(FLock);
    if (TVantrelInventoryManufacturer* LManufacturer = FindManufacturer(AManId)) LetGo(LManufacturer, true);
  });
}

void TVantrelInventory::RemoveManufacturer(TVantrelInventoryManufacturer* AMan) {
  if (!AMan) return;
  inventory_detail::OnMainThread([&] {
    std::lock_guard LGuard(FLock);
    // Its runs are aborted and give back what they took (LeaveInventory).
    if (AMan->Collection() == FManufacturers.get()) LetGo(AMan, false);
  });
}

TVantrelInventoryCollectables TVantrelInventory::FindCollectedItems(std::string_view AId) const {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectables LItems =
      CollectablesWhere(*FCollectedItems, [AId](const TVantrelInventoryCollectable& AItem) { return AItem.Id() == AId; });
  LItems.HoldItems();
  return LItems;
}

TVantrelInventoryCollectables TVantrelInventory::FindCollectedItems(const TVantrelInventoryItemTemplate* ATemplate) const {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectables LItems = CollectablesWhere(
      *FCollectedItems, [ATemplate](const TVantrelInventoryCollectable& AItem) { return AItem.Template() == ATemplate; });
  LItems.HoldItems();
  return LItems;
}

TVantrelInventoryCollectable* TVantrelInventory::FindFirstCollectedItem(std::string_view AId) const {
  std::lock_guard LGuard(FLock);
  for (int I = 0; I < FCollectedItems->Count(); ++I)
    if (FCollectedItems->Items(I)->Id() == AId) return FCollectedItems->Items(I);
  return nullptr;
}

TVantrelInventoryCollectable* TVantrelInventory::FindFirstCollectedItem(
    const TVantrelInventoryItemTemplate* ATemplate) const {
  std::lock_guard LGuard(FLock);
  return FCollectedItems->FirstOf(ATemplate);
}

TVantrelInventoryCollectState TVantrelInventory::IsCollectable(std::string_view ATemplateId, uint32_t ACount) const {
  std::lock_guard LGuard(FLock);
  return IsCollectable(FindItemTemplate(ATemplateId), ACount);
}

TVantrelInventoryCollectState TVantrelInventory::IsCollectable(const TVantrelInventoryItemTemplate* ATemplate,
                                                               uint32_t ACount) const {
  using S = TVantrelInventoryCollectState;
  if (!ATemplate) return S::NotFound;
  std::lock_guard LGuard(FLock);
  const TVantrelInventoryGroup* LGroup = ATemplate->Group();
  if (!ATemplate->Enabled() || (LGroup && !LGroup->Enabled())) return S::Disabled;
  const int32_t LGroupLimit = LGroup ? LGroup->MaxQuantity() : 0;
  const int32_t LLimit = LGroupLimit == 0 ? ATemplate->MaxQuantity() : std::min(LGroupLimit, ATemplate->MaxQuantity());
  // The units about to come count too: the limit holds after collecting them.
  const int64_t LHeld = HeldQuantity(*FCollectedItems, *ATemplate);
  if (LLimit > 0 && LHeld + int64_t(ACount) > LLimit) return S::QuantityExceeded;
  // A stack holds at most 2^31-1 units, with or without a limit.
  if ((ATemplate->IsPooled() ? LHeld : 0) + int64_t(ACount) > INT32_MAX) return S::QuantityExceeded;
  for (const auto& LEntry : ATemplate->Dependency())
    if (inventory_detail::SumHeld(*this, LEntry->Template()) < LEntry->Quantity()) return S::Missing;
  return S::Allowed;
}

TVantrelInventoryCollectable* TVantrelInventory::Collect(std::string_view ATemplateId) {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectState LState;
  return Collect(FindItemTemplate(ATemplateId), LState);
}

TVantrelInventoryCollectable* TVantrelInventory::Collect(TVantrelInventoryItemTemplate* ATemplate,
                                                         TVantrelInventoryCollectState& AState) {
  return Collect(ATemplate, 1, AState);
}

TVantrelInventoryCollectable* TVantrelInventory::Collect(TVantrelInventoryItemTemplate* ATemplate, uint32_t ACount,
                                                         TVantrelInventoryCollectState& AState) {
  using S = TVantrelInventoryCollectState;
  AState = S::None;
  if (!ATemplate) {
    AState = S::NotFound;
    return nullptr;
  }
  if (ACount == 0) return nullptr;  // an empty stack is no item
  std::lock_guard LGuard(FLock);
  AState = IsCollectable(ATemplate, ACount);
  if (AState != S::Allowed) return nullptr;
  AState = S::Collected;
  TVantrelInventoryCollectable* LItem = ATemplate->IsPooled() ? FindFirstCollectedItem(ATemplate) : nullptr;
  if (LItem) {
    LItem->SetQuantity(int32_t(int64_t(LItem->Quantity()) + ACount));
    return LItem;
  }
  LItem = static_cast<TVantrelInventoryCollectable*>(FCollectedItems->Add());
  LItem->SetTemplate(ATemplate);
  LItem->SetId(ATemplate->Id());
  LItem->SetQuantity(int32_t(ACount));
  LItem->SetWeight(ATemplate->Weight());
  const TAlive LAlive(LItem->LifeToken());
  NotifyItem(LItem, TInventoryNotification::cnAdded);
  return LAlive ? LItem : nullptr;  // collected, and let go by a handler
}

void TVantrelInventory::DropCollectedItem(std::string_view AItem, bool ADropAll) {
  std::lock_guard LGuard(FLock);
  if (TVantrelInventoryItemTemplate* LTemplate = FindItemTemplate(AItem)) DropCollectedItem(LTemplate, ADropAll);
}

bool TVantrelInventory::DropCollectedItem(TVantrelInventoryCollectable* AItem, int32_t ACount) {
  if (!AItem) return false;
  if (ACount < -1) throw EArgumentOutOfRangeException(Format("cannot drop %d units of \"%s\"", ACount, AItem->Id()));
  std::lock_guard LGuard(FLock);
  // Dropped before, or held elsewhere: not this inventory's to drop.
  if (AItem->Collection() != FCollectedItems.get()) return false;
  const TVantrelInventoryItemTemplate* LTemplate = AItem->Template();
  if (LTemplate && LTemplate->IsPooled() && ACount != -1) {
    // A stack never goes below nothing.
    const int64_t LLeft = std::max<int64_t>(0, int64_t(AItem->Quantity()) - ACount);
    AItem->SetQuantity(int32_t(LLeft));
    if (LLeft > 0) {
      NotifyItem(AItem, TInventoryNotification::cnExtracted);
      return false;
    }
  }
  const TAlive LAlive(AItem->LifeToken());
  NotifyItem(AItem, TInventoryNotification::cnRemoved);
  // A handler may have freed it, or put it elsewhere.
  if (!LAlive || AItem->Collection() != FCollectedItems.get()) return false;
  LetGo(AItem, false);
  return true;
}

void TVantrelInventory::DropCollectedItem(const TVantrelInventoryItemTemplate* ATemplate, bool ADropAll) {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectables LItems;
  if (TVantrelInventoryCollectable* LFirst = FCollectedItems->FirstOf(ATemplate)) {
    if (ADropAll)
      LItems = CollectablesWhere(
          *FCollectedItems, [ATemplate](const TVantrelInventoryCollectable& AItem) { return AItem.Template() == ATemplate; });
    else
      LItems.push_back(LFirst);
  }
  TWatchedList(LItems).ForEach([this](TVantrelInventoryCollectable* AItem) {
    if (AItem->Collection() != FCollectedItems.get()) return;  // a handler took it
    const TAlive LAlive(AItem->LifeToken());
    NotifyItem(AItem, TInventoryNotification::cnRemoved);
    if (!LAlive || AItem->Collection() != FCollectedItems.get()) return;
    // Freed, unless an array handed out still holds it.
    LetGo(AItem, false);
    AItem->LetGoToArrays();
  });
}

void TVantrelInventory::ClearContent() {
  std::lock_guard LGuard(FLock);
  FManufacturers->Clear();
  FCollectedItems->Clear();
  FItemTemplates->Clear();
  FGroups->Clear();
  SetImageListsModified();
  FVisualItems->Clear();
}

void TVantrelInventory::Clear() {
  inventory_detail::OnMainThread([this] { ClearContent(); });
}

TVantrelInventory* TVantrelInventory::Clone() {
  TMemoryStream LStream;
  SaveToStream(LStream);
  auto* LClone = New<TVantrelInventory>(Owner());
  try {
    LStream.SetPosition(0);
    LClone->LoadFromStream(LStream);
  } catch (...) {
    LClone->Free();
    throw;
  }
  return LClone;
}

void InitializeInventory() {
  RegisterClasses({TVantrelInventory::ClassInfo(), TVantrelInventoryItemCollection::ClassInfo(),
                   TVantrelInventoryCollectablesCollection::ClassInfo(), TVantrelInventoryGroupCollection::ClassInfo(),
                   TVantrelInventoryManufacturerCollection::ClassInfo(),
                   TVantrelInventoryVisualItemCollection::ClassInfo(), TVantrelInventoryItemTemplate::ClassInfo(),
                   TVantrelInventoryCollectable::ClassInfo(), TVantrelInventoryGroup::ClassInfo(),
                   TVantrelInventoryManufacturer::ClassInfo(), TVantrelInventoryVisualItem::ClassInfo()});
}

void FinalizeInventory() {
  for (TClass LClass : {TVantrelInventory::ClassInfo(), TVantrelInventoryItemCollection::ClassInfo(),
                        TVantrelInventoryCollectablesCollection::ClassInfo(),
                        TVantrelInventoryGroupCollection::ClassInfo(),
                        TVantrelInventoryManufacturerCollection::ClassInfo(),
                        TVantrelInventoryVisualItemCollection::ClassInfo(),
                        TVantrelInventoryItemTemplate::ClassInfo(), TVantrelInventoryCollectable::ClassInfo(),
                        TVantrelInventoryGroup::ClassInfo(), TVantrelInventoryManufacturer::ClassInfo(),
                        TVantrelInventoryVisualItem::ClassInfo()})
    UnRegisterClass(LClass);
}

}  // namespace vantrel
