// The inventory's data model: items and collections, look-ups, collecting and
// dropping, removing, names, clearing and copying. Manufacturing, files and visual
// items are in inventory_manufacturing.cpp, inventory_file.cpp and inventory_visual.cpp.
#include "lib/utils/inventory.h"

#include <algorithm>

#include "lib/utils/inventory_support.h"
#include "lib/xml/document.h"
#include "platform/fmx/img_list.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// The unit name that each class builder in this file is given.
constexpr char KUnit[] = "Vantrel.Utils.Inventory";

// Copies the pointers of the matching collectables in index order. The result holds nothing:
// callers that hand it out call HoldItems on it.
template <class T>
TVantrelInventoryCollectables CollectablesWhere(const TVantrelInventoryCollectablesCollection& AItems, T APredicate) {
  TVantrelInventoryCollectables LResult;
  for (int I = 0; I < AItems.Count(); ++I)
    if (APredicate(*AItems.Items(I))) LResult.push_back(AItems.Items(I));
  return LResult;
}

// Units of a template held: a pooled template's first stack, else all its stacks.
int64_t HeldQuantity(const TVantrelInventoryCollectablesCollection& AItems, const TVantrelInventoryItemTemplate& ATemplate) {
  // Collect grows the stack FirstOf returns for a pooled template, so that stack's quantity is
  // what the limits in IsCollectable are measured against. Any other stacks of a pooled template
  // are not counted here. For a non-pooled template UnitsOf sums every stack.
  if (!ATemplate.IsPooled()) return AItems.UnitsOf(&ATemplate);
  const TVantrelInventoryCollectable* LFirst = AItems.FirstOf(&ATemplate);
  return LFirst ? LFirst->Quantity() : 0;
}

}  // namespace

// Counts every stack of the template, pooled or not, from the per-template totals the collection
// keeps. IsCollectable uses it for dependencies.
int64_t inventory_detail::SumHeld(const TVantrelInventory& AInventory, const TVantrelInventoryItemTemplate* ATemplate) {
  std::lock_guard LGuard(AInventory.Lock());
  return AInventory.CollectedItems()->UnitsOf(ATemplate);
}

// Gives a held collectable the template of the same id in this inventory. It does nothing when the
// item has no template or its template already belongs here. When the finder misses, the item is
// left with no template.
void inventory_detail::TakeTemplateHere(const TVantrelInventory& AInventory, TVantrelInventoryCollectable& AItem,
                                        const TInventoryTemplateFinder& AFind) {
  const TVantrelInventoryItemTemplate* LTemplate = AItem.Template();
  if (!LTemplate || LTemplate->Collection() == AInventory.ItemTemplates()) return;
  // Its id is taken first: taking another may free the one it leaves.
  const std::string LId(LTemplate->Id());
  AItem.SetTemplate(AFind ? AFind(LId) : AInventory.FindItemTemplate(LId));
}

// What an array handed out holds: each collectable counts it as a holder while it is
// there, and the last holder of one the inventory let go frees it.
class TVantrelInventoryHandOut {
 public:
  // Each pointer is paired with a TAlive taken from its life token, so the destructor can tell
  // whether the item was freed while the array held it.
  explicit TVantrelInventoryHandOut(const std::vector<TVantrelInventoryCollectable*>& AItems) {
    FItems.reserve(AItems.size());
    for (TVantrelInventoryCollectable* LItem : AItems) {
      FItems.emplace_back(LItem, TAlive(LItem->LifeToken()));
      LItem->FHeldBy.Hold();
    }
  }
  // A copy would release each hold a second time, so copying is refused. Arrays share one hand-out
  // through the shared pointer in HoldItems.
  TVantrelInventoryHandOut(const TVantrelInventoryHandOut&) = delete;
  TVantrelInventoryHandOut& operator=(const TVantrelInventoryHandOut&) = delete;
  // Release is asked only for items still alive. It reports whether this was the last holder of an
  // item the inventory had already let go; only those are reclaimed or freed.
  ~TVantrelInventoryHandOut() {
    for (auto& [LItem, LAlive] : FItems) {
      // One freed meanwhile (the caller's) is not touched.
      if (!LAlive || !LItem->FHeldBy.Release()) continue;
      if (LItem->Collection())
        LItem->FHeldBy.Reclaim();  // in a collection that does not claim it itself
      else
        LItem->Free();
    }
  }

 private:
  // The held items, each with the token that shows whether it still exists.
  std::vector<std::pair<TVantrelInventoryCollectable*, TAlive>> FItems;
};

namespace {

// Guards the lists of the collectables that point at each template, and the let-go
// marks of templates: the last array that holds a collectable frees it on whatever
// thread it goes, and with it, maybe, its template.
std::mutex& TemplateLinks() {
  // A function-local static, made on first use and shared by every template and collectable.
  static std::mutex LLock;
  return LLock;
}

}  // namespace

void TVantrelInventoryCollectables::HoldItems() {
  // Arrays handed out share the hold through this pointer, and the items are released when the
  // last of them drops it. An empty array allocates nothing. Calling HoldItems again replaces the
  // hold, which releases the old one if nothing else shares it.
  FHold = empty() ? nullptr : std::make_shared<const TVantrelInventoryHandOut>(*this);
}

// Built once on first call; the same pointer is returned each time.
const TEnumTypeInfo* GetTypeInfo(const TManufacturingProcessKind*) {
  static const TEnumTypeInfo LInfo("TManufacturingProcessKind", {"NewItem", "Upgrading", "Downgrading"},
                                   sizeof(TManufacturingProcessKind));
  return &LInfo;
}

// ---------------------------------------------------------------------------
// Links

namespace {

// Guards every list of links: inventories on two threads may link into each other.
std::mutex& LinkLists() {
  // One lock for all link lists, so a link moving from one inventory's list to another's is never
  // seen half moved.
  static std::mutex LLock;
  return LLock;
}

}  // namespace

// First takes the link out of its current doubly linked list, then pushes it at the front of
// ALinks. For example, attaching C to A -> B gives C -> A -> B. A null ALinks only detaches the
// link and records the object.
void TVantrelInventoryLinkBase::Attach(void* AObject, TVantrelInventoryLinks* ALinks) {
  std::lock_guard LGuard(LinkLists());
  if (FLinks) {
    (FPrev ? FPrev->FNext : FLinks->FFirst) = FNext;
    if (FNext) FNext->FPrev = FPrev;
    FPrev = FNext = nullptr;
  }
  FObject = AObject;
  FLinks = ALinks;
  if (ALinks) {
    FNext = ALinks->FFirst;
    if (FNext) FNext->FPrev = this;
    ALinks->FFirst = this;
  }
}

// Pops one link per pass and releases the lock between passes, so links attached or detached
// meanwhile by other threads are seen on the next pass. The link is fully cleared before Lost
// runs, so a later Attach on it finds no list to leave.
void TVantrelInventoryLinks::Clear() {
  for (;;) {
    TVantrelInventoryLinkBase* LLink;
    {
      std::lock_guard LGuard(LinkLists());
      LLink = FFirst;
      if (!LLink) return;
      FFirst = LLink->FNext;
      if (FFirst) FFirst->FPrev = nullptr;
      LLink->FNext = nullptr;
      LLink->FLinks = nullptr;
      LLink->FObject = nullptr;
      LLink->Lost();  // the holder cannot go before this returns
    }
  }
}

// ---------------------------------------------------------------------------
// Ingredient lists

TVantrelInventoryIngredient::TVantrelInventoryIngredient(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity)
    : FQuantity(AQuantity) {
  // Lost reads FEntry, so it is set before any template is given to the link.
  FTemplate.FEntry = this;
  FTemplate = ATemplate;
}

void TVantrelInventoryIngredient::SetTemplate(TVantrelInventoryItemTemplate* AValue) { FTemplate = AValue; }

void TVantrelInventoryIngredient::TTemplateLink::Lost() {
  // An entry of a freed template is no entry: it goes, as when the template is removed. The
  // list may be another inventory's, used on another thread: the entry is only marked. Once
  // marked, that thread may drop it at once, so nothing of it is read after the mark, and
  // the mark is released so that all read before it happens before the entry goes.
  TVantrelInventoryCustomIngredientList* LList = FEntry->FList;
  FEntry->FGone.store(true, std::memory_order_release);
  // The list's count tells Prune that at least one marked entry waits to be erased, so lists with
  // none skip the walk.
  if (LList) LList->FGone.fetch_add(1, std::memory_order_release);
}

// The relaxed load keeps the common case to one read. The exchange resets the count atomically, so
// a mark that Lost makes after it stays counted for the next call. The acquire loads in the erase
// pair with Lost's release stores.
void TVantrelInventoryCustomIngredientList::Prune() const {
  // A count left by an entry freed before it was dropped costs one walk more, then is gone.
  if (FGone.load(std::memory_order_relaxed) == 0 || FGone.exchange(0, std::memory_order_acq_rel) == 0) return;
  std::erase_if(FItems, [](const auto& AEntry) { return AEntry->FGone.load(std::memory_order_acquire); });
}

// Entries are owned by unique pointers, so the returned pointer stays valid until the entry is
// removed, pruned or cleared. Add never merges: one template may be listed twice, and FList lets
// the entry's link count its loss on this list.
TVantrelInventoryIngredient* TVantrelInventoryCustomIngredientList::Add(TVantrelInventoryItemTemplate* ATemplate,
                                                                         int32_t AQuantity) {
  FItems.push_back(std::make_unique<TVantrelInventoryIngredient>(ATemplate, AQuantity));
  FItems.back()->FList = this;
  return FItems.back().get();
}

// Every entry of ATemplate goes, including duplicates. Entries already marked gone are pruned
// first.
void TVantrelInventoryCustomIngredientList::Remove(const TVantrelInventoryItemTemplate* ATemplate) {
  Prune();
  std::erase_if(FItems, [ATemplate](const auto& AEntry) { return AEntry->Template() == ATemplate; });
}

// The self check matters because Clear would otherwise empty the source before it is read. A null
// source leaves the list empty. Entries are copied as template pointers, not ids.
void TVantrelInventoryCustomIngredientList::Assign(const TVantrelInventoryCustomIngredientList* ASource) {
  if (ASource == this) return;
  Clear();
  if (!ASource) return;
  for (const auto& LEntry : *ASource) Add(LEntry->Template(), LEntry->Quantity());
}

namespace {

// An empty optional stands for no template, which is not the same as a template whose id is empty;
// Rebind depends on telling them apart.
std::optional<std::string> IdOf(const TVantrelInventoryCustomItem* AItem) {
  return AItem ? std::optional<std::string>(AItem->Id()) : std::nullopt;
}

// No id gives null without asking the finder.
TVantrelInventoryItemTemplate* TemplateOf(const std::optional<std::string>& AId, const TInventoryTemplateFinder& AFind) {
  return AId ? AFind(*AId) : nullptr;
}

}  // namespace

// Takes a snapshot of (id or none, quantity) in list order, after entries of freed templates are
// pruned, so it outlives the templates it names.
TVantrelInventoryCustomIngredientList::TEntryIds TVantrelInventoryCustomIngredientList::TemplateIds() const {
  Prune();
  TEntryIds LIds;
  LIds.reserve(FItems.size());
  for (const auto& LEntry : FItems) LIds.emplace_back(IdOf(LEntry->Template()), LEntry->Quantity());
  return LIds;
}

// Rebuilds the list from a snapshot. An entry that had no template comes back as a null entry, and
// one whose id no longer resolves is dropped. Example: [("a",2), (none,1), ("b",3)] with only "a"
// found gives [(a,2), (null,1)].
void TVantrelInventoryCustomIngredientList::Rebind(const TEntryIds& AIds, const TInventoryTemplateFinder& AFind) {
  Clear();
  for (const auto& [LId, LQuantity] : AIds) {
    TVantrelInventoryItemTemplate* LTemplate = TemplateOf(LId, AFind);
    if (!LId || LTemplate) Add(LTemplate, LQuantity);
  }
}

// ---------------------------------------------------------------------------
// Items

TClass TVantrelInventoryCustomItem::ClassInfo() {
  using T = TVantrelInventoryCustomItem;
  // Built once. The item classes below chain their class info from this one.
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryCustomItem", KUnit, TCollectionItem::ClassInfo())
                                  .Property("Id", &T::Id, &T::SetId)
                                  .Property("Enabled", &T::Enabled, &T::SetEnabled)
                                  .Default(true)
                                  .Build();
  return LInfo;
}

namespace {

// The inventory an item is in, or none (also for a collection of something else).
TVantrelInventory* InventoryOrNone(const TVantrelInventoryCustomItem& AItem) {
  // Inventory() raises when the collection's owner is not an inventory; here that case also gives
  // null.
  try {
    return AItem.Inventory();
  } catch (const Exception&) {
    return nullptr;
  }
}

// Takes an item out of its collection, and its inventory forgets it.
void TakeOut(TVantrelInventoryCustomItem& AItem) {
  // The inventory forgets the item before it leaves its collection, because afterwards Inventory()
  // can no longer reach the inventory.
  if (TVantrelInventory* LInventory = InventoryOrNone(AItem)) LInventory->ForgetLateResolve(&AItem);
  AItem.SetCollection(nullptr);
}

}  // namespace

// An item freed while still in a collection is forgotten here too, by the same path as TakeOut.
void TVantrelInventoryCustomItem::BeforeDestruction() {
  if (TVantrelInventory* LInventory = InventoryOrNone(*this)) LInventory->ForgetLateResolve(this);
  TCollectionItem::BeforeDestruction();
}

// Null for an item in no collection or in a collection of another kind. A custom collection whose
// owner is not an inventory raises instead.
TVantrelInventory* TVantrelInventoryCustomItem::Inventory() const {
  auto* LCollection = dynamic_cast<TVantrelInventoryCustomCollection*>(Collection());
  return LCollection ? LCollection->Inventory() : nullptr;
}

// Names are keyed by language name; without an inventory the language at index 0 is used. A
// missing entry gives an empty string.
std::string TVantrelInventoryCustomItem::GetCurrentName() const {
  const TVantrelInventory* LInventory = Inventory();
  const std::string* LName = FName.Find(LInventory ? LInventory->GetCurrentLanguageName() : GetLanguageName(0));
  return LName ? *LName : std::string();
}

// A source that is not a custom item goes to the base Assign. Otherwise the id, names, enabled
// flag and data are copied under the inventory's lock; collection and index stay as they are.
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

// The parameters are copied first, then the base copies the common fields.
void TVantrelInventoryItem::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TVantrelInventoryItem*>(ASource)) FParameters.Assign(&LSource->FParameters);
  TVantrelInventoryCustomItem::Assign(ASource);
}

TClass TVantrelInventoryItemTemplate::ClassInfo() {
  using T = TVantrelInventoryItemTemplate;
  // In IsCollectable, a MaxQuantity that is not positive sets no limit of its own. A group's
  // nonzero MaxQuantity combines with it by taking the smaller of the two.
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

// Collects one unit through the inventory. For a pooled template that may be an existing stack
// grown by one rather than a new item. The result is null without an inventory, on any refusal, or
// when a notification handler let the new item go.
TVantrelInventoryCollectable* TVantrelInventoryItemTemplate::Build() {
  TVantrelInventory* LInventory = Inventory();
  if (!LInventory) return nullptr;
  TVantrelInventoryCollectState LState;
  TVantrelInventoryCollectable* LItem = LInventory->Collect(this, LState);
  return LState == TVantrelInventoryCollectState::Collected ? LItem : nullptr;
}

// Resolves the id in the template's own inventory; null when there is none or the id is unknown.
TVantrelInventoryIngredient* TVantrelInventoryItemTemplate::AddDependency(std::string_view ATemplateId,
                                                                           int32_t AQuantity) {
  TVantrelInventory* LInventory = Inventory();
  TVantrelInventoryItemTemplate* LTemplate = LInventory ? LInventory->FindItemTemplate(ATemplateId) : nullptr;
  return LTemplate ? AddDependency(LTemplate, AQuantity) : nullptr;
}

// Added under the inventory's lock. Adding the same template again lists it a second time.
TVantrelInventoryIngredient* TVantrelInventoryItemTemplate::AddDependency(TVantrelInventoryItemTemplate* ATemplate,
                                                                           int32_t AQuantity) {
  inventory_detail::TLock LGuard(Inventory());
  return FDependency.Add(ATemplate, AQuantity);
}

// An unknown id, or no inventory, changes nothing.
void TVantrelInventoryItemTemplate::RemoveDependency(std::string_view ATemplateId) {
  TVantrelInventory* LInventory = Inventory();
  if (TVantrelInventoryItemTemplate* LTemplate = LInventory ? LInventory->FindItemTemplate(ATemplateId) : nullptr)
    RemoveDependency(LTemplate);
}

void TVantrelInventoryItemTemplate::RemoveDependency(const TVantrelInventoryItemTemplate* ATemplate) {
  inventory_detail::TLock LGuard(Inventory());
  FDependency.Remove(ATemplate);
}

// Links are copied as pointers and may name the source inventory's templates and group.
// SetItemTemplates rebinds them by id afterwards. The let-go mark and the collectables pointing at
// a template are not copied.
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

void TVantrelInventoryItemTemplate::SetGroup(TVantrelInventoryGroup* AValue) { FGroup = AValue; }

void TVantrelInventoryItemTemplate::SetUpgradeItem(TVantrelInventoryItemTemplate* AValue) { FUpgradeItem = AValue; }

void TVantrelInventoryItemTemplate::SetDowngradeItem(TVantrelInventoryItemTemplate* AValue) { FDowngradeItem = AValue; }

// Each collectable still pointing here is unlinked and loses its template, so none keeps a
// dangling pointer. LoseTemplate is used rather than Relink, since TemplateLinks is already held
// here.
TVantrelInventoryItemTemplate::~TVantrelInventoryItemTemplate() {
  std::lock_guard LGuard(TemplateLinks());
  while (TVantrelInventoryCollectable* LItem = FFirstCollectable) {
    FFirstCollectable = LItem->FNextOnTemplate;
    LItem->FPrevOnTemplate = LItem->FNextOnTemplate = nullptr;
    LItem->LoseTemplate();
  }
}

// Outgoing links are cleared first, then incoming ones, and only then is it freed or marked. The
// check and the mark happen under the same lock Relink uses, so the last collectable to leave sees
// the mark, and the template is freed once.
void TVantrelInventoryItemTemplate::LetGo() {
  TakeOut(*this);
  // It leads nowhere any more: what it links to may go before it does.
  FGroup = nullptr;
  FUpgradeItem = nullptr;
  FDowngradeItem = nullptr;
  FDependency.Clear();
  // Nothing leads to it any more either, wherever it is (a template or manufacturer
  // taken out by its pointer, or moved into another inventory).
  FLinkedBy.Clear();
  {
    std::lock_guard LGuard(TemplateLinks());
    if (FFirstCollectable) {
      FLetGo = true;  // the last collectable that points at it frees it
      return;
    }
  }
  Free();
}

TClass TVantrelInventoryCollectable::ClassInfo() {
  using T = TVantrelInventoryCollectable;
  // A collectable made without a quantity counts one unit.
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryCollectable", KUnit, TVantrelInventoryItem::ClassInfo())
                                  .Property("Quantity", &T::Quantity, &T::SetQuantity)
                                  .Default(int32_t(1))
                                  .Property("Weight", &T::Weight, &T::SetWeight)
                                  .Build();
  return LInfo;
}

// Both tests need the template's target to be set and enabled; an item with no template is
// neither.
bool TVantrelInventoryCollectable::IsUpgradable() const {
  return FTemplate && FTemplate->UpgradeItem() && FTemplate->UpgradeItem()->Enabled();
}

bool TVantrelInventoryCollectable::IsDowngradable() const {
  return FTemplate && FTemplate->DowngradeItem() && FTemplate->DowngradeItem()->Enabled();
}

// The item's own name comes first; the template's name is used only when that is empty.
std::string TVantrelInventoryCollectable::GetCurrentName() const {
  std::string LName = TVantrelInventoryItem::GetCurrentName();
  if (LName.empty() && FTemplate) LName = FTemplate->GetCurrentName();
  return LName;
}

// Change moves the template and the quantity together, so the collection's totals follow in one
// step. It may raise through CheckTemplate before anything changes.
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
  if (TVantrelInventoryItemTemplate* LGone = Relink(nullptr)) LGone->Free();
}

// Both setters go through Change so the collection's per-template totals stay right.
void TVantrelInventoryCollectable::SetTemplate(TVantrelInventoryItemTemplate* AValue) { Change(AValue, FQuantity); }

void TVantrelInventoryCollectable::SetQuantity(int32_t AValue) { Change(FTemplate, AValue); }

// The same template only shifts the units by the difference, taken in 64 bits (3 to 5 adds 2). For
// a new template, CheckTemplate may raise before any change. Unlink must still see the old
// quantity it subtracts. A let-go old template is freed last, once the item is filed elsewhere.
void TVantrelInventoryCollectable::Change(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity) {
  auto* LCollection = dynamic_cast<TVantrelInventoryCollectablesCollection*>(Collection());
  if (ATemplate == FTemplate) {
    if (LCollection) LCollection->AddUnits(FTemplate, int64_t(AQuantity) - FQuantity);
    FQuantity = AQuantity;
    return;
  }
  if (LCollection) LCollection->CheckTemplate(ATemplate);
  if (LCollection) LCollection->Unlink(*this);
  TVantrelInventoryItemTemplate* LGone = Relink(ATemplate);
  FQuantity = AQuantity;
  if (LCollection) LCollection->Link(*this);
  if (LGone) LGone->Free();  // the template it left was let go, and kept for it alone
}

// Moves the item from the front-linked list of its old template to the front of the new one's. The
// old template is returned only when it was let go and this was its last collectable. The caller
// frees it after the lock is gone, since the template's destructor takes the same non-recursive
// mutex.
TVantrelInventoryItemTemplate* TVantrelInventoryCollectable::Relink(TVantrelInventoryItemTemplate* ATemplate) {
  std::lock_guard LGuard(TemplateLinks());
  TVantrelInventoryItemTemplate* LOld = FTemplate;
  if (LOld == ATemplate) return nullptr;
  if (LOld) {
    (FPrevOnTemplate ? FPrevOnTemplate->FNextOnTemplate : LOld->FFirstCollectable) = FNextOnTemplate;
    if (FNextOnTemplate) FNextOnTemplate->FPrevOnTemplate = FPrevOnTemplate;
    FPrevOnTemplate = FNextOnTemplate = nullptr;
  }
  FTemplate = ATemplate;
  if (ATemplate) {
    FNextOnTemplate = ATemplate->FFirstCollectable;
    if (FNextOnTemplate) FNextOnTemplate->FPrevOnTemplate = this;
    ATemplate->FFirstCollectable = this;
  }
  return LOld && LOld->FLetGo && !LOld->FFirstCollectable ? LOld : nullptr;
}

// Called by a template's destructor, which has already unlinked the item under TemplateLinks. The
// item is filed again in its collection under a null template.
void TVantrelInventoryCollectable::LoseTemplate() {
  auto* LCollection = dynamic_cast<TVantrelInventoryCollectablesCollection*>(Collection());
  if (LCollection) LCollection->Unlink(*this);
  FTemplate = nullptr;
  if (LCollection) LCollection->Link(*this);
}

// FHeldBy.LetGo reports that no array handed out holds the item, and then it is freed at once.
// Otherwise the last hand-out that holds it frees or reclaims it.
void TVantrelInventoryCollectable::LetGoToArrays() {
  TakeOut(*this);
  if (FHeldBy.LetGo()) Free();
}

TClass TVantrelInventoryGroup::ClassInfo() {
  using T = TVantrelInventoryGroup;
  static const TClass LInfo = TClassBuilder<T>("TVantrelInventoryGroup", KUnit, TVantrelInventoryCustomItem::ClassInfo())
                                  .Property("MaxQuantity", &T::MaxQuantity, &T::SetMaxQuantity)
                                  .Property("MaxWeight", &T::MaxWeight, &T::SetMaxWeight)
                                  .Build();
  return LInfo;
}

// Counts stacks, not units, of the collected items whose template belongs to this group; zero
// outside an inventory.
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

// Raises when the owner is not an inventory; InventoryOrNone turns that into null.
TVantrelInventory* TVantrelInventoryCustomCollection::Inventory() const {
  auto* LInventory = dynamic_cast<TVantrelInventory*>(GetOwner());
  if (!LInventory) RaiseInvalidCast();
  return LInventory;
}

// Refuses an item that links to a template or group outside the collections of this inventory,
// with an EArgumentException naming both. A link to the item itself passes. Nothing is checked for
// items outside an inventory, for other item kinds, or while FTakingOver is set.
void TVantrelInventoryCustomCollection::Admit(const TCollectionItem* AItem) const {
  const auto* LInventory = dynamic_cast<const TVantrelInventory*>(GetOwner());
  const auto* LItem = dynamic_cast<const TVantrelInventoryCustomItem*>(AItem);
  if (!LInventory || !LItem || LInventory->FTakingOver) return;
  const auto Check = [&](const TVantrelInventoryCustomItem* ATarget, const TCollection* AHeldIn) {
    if (!ATarget || ATarget == LItem || ATarget->Collection() == AHeldIn) return;
    throw EArgumentException(Format("the %s \"%s\" leads to the %s \"%s\", which is not among the inventory's: it "
                                    "cannot come in with that link",
                                    LItem->GetIdentifier(), LItem->Id(), ATarget->GetIdentifier(), ATarget->Id()));
  };
  const auto CheckList = [&](const TVantrelInventoryCustomIngredientList& AList) {
    for (const auto& LEntry : AList) Check(LEntry->Template(), LInventory->ItemTemplates());
  };
  if (const auto* LTemplate = dynamic_cast<const TVantrelInventoryItemTemplate*>(LItem)) {
    Check(LTemplate->Group(), LInventory->Groups());
    Check(LTemplate->UpgradeItem(), LInventory->ItemTemplates());
    Check(LTemplate->DowngradeItem(), LInventory->ItemTemplates());
    CheckList(LTemplate->Dependency());
  } else if (const auto* LManufacturer = dynamic_cast<const TVantrelInventoryManufacturer*>(LItem)) {
    CheckList(LManufacturer->Ingredients());
    CheckList(LManufacturer->ResultItems());
    CheckList(LManufacturer->Dependency());
  }
}

// Each collection gets class info and a typed Items. The static cast depends on the item class the
// inventory gives each collection in Construct.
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
  // The base is notified first; a manufacturer on its way out leaves the inventory, which ends its
  // runs.
  TVantrelInventoryCustomCollection::Notify(AItem, AAction);
  if (AAction == cnExtracting)
    if (auto* LManufacturer = dynamic_cast<TVantrelInventoryManufacturer*>(AItem)) LManufacturer->LeaveInventory();
}

// Every collectable in index order, held while any copy of the array lives.
TVantrelInventoryCollectables TVantrelInventoryCollectablesCollection::ToArray() const {
  TVantrelInventoryCollectables LItems = CollectablesWhere(*this, [](const TVantrelInventoryCollectable&) { return true; });
  LItems.HoldItems();
  return LItems;
}

// On arrival the collection reclaims the item from arrays that still hold it. Append gives it a
// key above all others before Link files it, since Link orders by key. On extraction the item is
// taken out of its template's totals.
void TVantrelInventoryCollectablesCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TVantrelInventoryCustomCollection::Notify(AItem, AAction);
  auto& LItem = *static_cast<TVantrelInventoryCollectable*>(AItem);
  if (AAction == cnAdded) {
    LItem.FHeldBy.Reclaim();  // this collection's now, whatever arrays hold it
    Append(LItem);
    Link(LItem);
  } else if (AAction == cnExtracting) {
    Unlink(LItem);
  }
}

// Raises EArgumentException in the one case not excused above.
void TVantrelInventoryCollectablesCollection::CheckTemplate(const TVantrelInventoryItemTemplate* ATemplate) const {
  const auto* LInventory = dynamic_cast<const TVantrelInventory*>(GetOwner());
  // Only the inventory's own: what a run took, or a collection of no inventory, may hold any.
  if (!ATemplate || !LInventory || this != LInventory->CollectedItems()) return;
  if (ATemplate->Collection() == LInventory->ItemTemplates()) return;
  throw EArgumentException(
      Format("the template \"%s\" is not among the inventory's templates: none of its items can be held there",
             ATemplate->Id()));
}

// Every source item is checked before the base Assign runs, so one foreign template refuses the
// whole assignment before any item changes.
void TVantrelInventoryCollectablesCollection::Assign(TPersistent* ASource) {
  if (const auto* LSource = dynamic_cast<const TCollection*>(ASource); LSource && LSource != this)
    for (int I = 0; I < LSource->Count(); ++I) Admit(LSource->Items(I));
  TVantrelInventoryCustomCollection::Assign(ASource);
}

void TVantrelInventoryCollectablesCollection::Admit(const TCollectionItem* AItem) const {
  if (const auto* LItem = dynamic_cast<const TVantrelInventoryCollectable*>(AItem)) CheckTemplate(LItem->Template());
}

bool TVantrelInventoryCollectablesCollection::TByOrder::operator()(const TVantrelInventoryCollectable* A,
                                                                  const TVantrelInventoryCollectable* B) const {
  return A->FOrder < B->FOrder;
}

// Each template's stacks sit in a chain ordered by key plus the Between set, which holds keys
// inside the chain's range. With chain keys 10 and 20, key 30 appends, key 5 prepends, and key 15
// goes to Between. Units and stack counts are kept alongside.
void TVantrelInventoryCollectablesCollection::Link(TVantrelInventoryCollectable& AItem) {
  THeld& LHeld = FHeld[AItem.Template()];
  LHeld.Units += AItem.Quantity();
  ++LHeld.Stacks;
  AItem.FPrevOfKind = AItem.FNextOfKind = nullptr;
  if (!LHeld.Last || LHeld.Last->FOrder < AItem.FOrder) {  // the last (a new one always is)
    AItem.FPrevOfKind = LHeld.Last;
    (LHeld.Last ? LHeld.Last->FNextOfKind : LHeld.First) = &AItem;
    LHeld.Last = &AItem;
  } else if (AItem.FOrder < LHeld.First->FOrder) {
    AItem.FNextOfKind = LHeld.First;
    LHeld.First = LHeld.First->FPrevOfKind = &AItem;
  } else {
    LHeld.Between.insert(LHeld.Between.end(), &AItem);  // at once when it is the last of them
  }
}

// A template that is not filed changes nothing. An item is in the chain when it has a neighbour or
// is its first, as a lone chain member has no neighbours; otherwise it is in Between. The entry
// goes once its last stack does.
void TVantrelInventoryCollectablesCollection::Unlink(TVantrelInventoryCollectable& AItem) {
  const auto LFound = FHeld.find(AItem.Template());
  if (LFound == FHeld.end()) return;
  THeld& LHeld = LFound->second;
  LHeld.Units -= AItem.Quantity();
  if (AItem.FPrevOfKind || AItem.FNextOfKind || LHeld.First == &AItem) {
    (AItem.FPrevOfKind ? AItem.FPrevOfKind->FNextOfKind : LHeld.First) = AItem.FNextOfKind;
    (AItem.FNextOfKind ? AItem.FNextOfKind->FPrevOfKind : LHeld.Last) = AItem.FPrevOfKind;
    AItem.FPrevOfKind = AItem.FNextOfKind = nullptr;
  } else {
    LHeld.Between.erase(&AItem);
  }
  if (--LHeld.Stacks <= 0) FHeld.erase(LFound);
}

// A template with no stacks filed is ignored.
void TVantrelInventoryCollectablesCollection::AddUnits(const TVantrelInventoryItemTemplate* ATemplate, int64_t AUnits) {
  if (const auto LFound = FHeld.find(ATemplate); LFound != FHeld.end()) LFound->second.Units += AUnits;
}

namespace {

// Keys between those of items that come last: room for many moves before any renumbering.
constexpr uint64_t KOrderGap = uint64_t(1) << 24;

}  // namespace

// The order key of the item at AIndex.
uint64_t TVantrelInventoryCollectablesCollection::OrderAt(int AIndex) const {
  return Items(AIndex)->FOrder;
}

// The renumbering step spreads the keys over the lower half, for example about 2^63/4 apart for
// three items. Each append adds 2^24, so FNextOrder grows by one gap per item.
void TVantrelInventoryCollectablesCollection::Append(TVantrelInventoryCollectable& AItem) {
  // Keys run out only after about 2^40 items came: all are numbered anew in the lower half.
  if (FNextOrder > UINT64_MAX - KOrderGap) Spread(0, Count() - 1, 0, (UINT64_MAX / 2) / uint64_t(Count() + 1));
  AItem.FOrder = FNextOrder += KOrderGap;
}

// Keys go ABase + AStep, ABase + 2*AStep and so on; base 0 and step 4 over three items give 4, 8,
// 12. FNextOrder follows when the range ends at the last item or passes it, so Append continues
// above.
void TVantrelInventoryCollectablesCollection::Spread(int AFrom, int ATo, uint64_t ABase, uint64_t AStep) {
  uint64_t LOrder = ABase;
  for (int I = AFrom; I <= ATo; ++I) Items(I)->FOrder = LOrder += AStep;
  if (ATo == Count() - 1 || LOrder > FNextOrder) FNextOrder = LOrder;
}

// The last index simply appends. Otherwise the key goes midway between its neighbours (10 and 14
// give 12), with 0 below the first item. Neighbours 10 and 11 leave no room, and the search below
// runs.
void TVantrelInventoryCollectablesCollection::Place(int AIndex) {
  if (AIndex == Count() - 1) {
    Append(*Items(AIndex));
    return;
  }
  const uint64_t LLow = AIndex > 0 ? OrderAt(AIndex - 1) : 0;
  const uint64_t LHigh = OrderAt(AIndex + 1);
  if (LHigh - LLow >= 2) {
    Items(AIndex)->FOrder = LLow + (LHigh - LLow) / 2;
    return;
  }
  // The smallest aligned range of 2^L keys around LLow that holds, with the item, at most
  // (4/3)^L items is spread evenly; each range is twice the last, so the items counted
  // are few next to those the range finally holds.
  int LFrom = AIndex;
  // The bound grows as (4/3)^L: 1.33 at level 1, 1.78 at 2, 2.37 at 3. At level 3 with LLow 10,
  // the range is [8, 16); two items there get step 8 / 3 = 2, so keys 10 and 12. Spread keys stay
  // below the range's top, which the next item's key is not below, so the order holds. After 63
  // levels the whole collection is renumbered.
  int LTo = AIndex;
  double LMost = 1;
  for (int LLevel = 1; LLevel < 64; ++LLevel) {
    LMost *= 4.0 / 3.0;
    const uint64_t LSize = uint64_t(1) << LLevel;
    const uint64_t LBase = LLow & ~(LSize - 1);
    while (LFrom > 0 && OrderAt(LFrom - 1) >= LBase && OrderAt(LFrom - 1) - LBase < LSize) --LFrom;
    while (LTo + 1 < Count() && OrderAt(LTo + 1) >= LBase && OrderAt(LTo + 1) - LBase < LSize) ++LTo;
    const int LItems = LTo - LFrom + 1;
    if (double(LItems) <= LMost) {
      Spread(LFrom, LTo, LBase, LSize / uint64_t(LItems + 1));
      return;
    }
  }
  Spread(0, Count() - 1, 0, (UINT64_MAX / 2) / uint64_t(Count() + 1));
}

// The item leaves its template's order lists before its key changes and is filed again afterwards,
// since those lists rely on keys not changing while an item is in them.
void TVantrelInventoryCollectablesCollection::Moved(TCollectionItem* AItem) {
  TVantrelInventoryCustomCollection::Moved(AItem);
  auto& LItem = *static_cast<TVantrelInventoryCollectable*>(AItem);
  Unlink(LItem);
  Place(LItem.Index());
  Link(LItem);
}

// The totals of a template, or null when none of it is filed.
const TVantrelInventoryCollectablesCollection::THeld* TVantrelInventoryCollectablesCollection::HeldOf(
    const TVantrelInventoryItemTemplate* ATemplate) const {
  const auto LFound = FHeld.find(ATemplate);
  return LFound == FHeld.end() ? nullptr : &LFound->second;
}

// Units across every stack; zero when none is held.
int64_t TVantrelInventoryCollectablesCollection::UnitsOf(const TVantrelInventoryItemTemplate* ATemplate) const {
  const THeld* LHeld = HeldOf(ATemplate);
  return LHeld ? LHeld->Units : 0;
}

// A Between entry can precede the chain's head once earlier heads are unlinked, so the smaller key
// wins. Head 30 with Between {20, 40} gives 20.
TVantrelInventoryCollectable* TVantrelInventoryCollectablesCollection::FirstOf(
    const TVantrelInventoryItemTemplate* ATemplate) const {
  const THeld* LHeld = HeldOf(ATemplate);
  if (!LHeld) return nullptr;
  if (LHeld->Between.empty()) return LHeld->First;
  TVantrelInventoryCollectable* LBetween = *LHeld->Between.begin();
  return LHeld->First && LHeld->First->FOrder < LBetween->FOrder ? LHeld->First : LBetween;
}

// Merges the chain and Between by key, so stacks come in key order.
TVantrelInventoryCollectables TVantrelInventoryCollectablesCollection::AllOf(
    const TVantrelInventoryItemTemplate* ATemplate) const {
  TVantrelInventoryCollectables LItems;
  const THeld* LHeld = HeldOf(ATemplate);
  if (!LHeld) return LItems;
  LItems.reserve(size_t(LHeld->Stacks));
  TVantrelInventoryCollectable* LItem = LHeld->First;
  for (TVantrelInventoryCollectable* LBetween : LHeld->Between) {
    for (; LItem && LItem->FOrder < LBetween->FOrder; LItem = LItem->FNextOfKind) LItems.push_back(LItem);
    LItems.push_back(LBetween);
  }
  for (; LItem; LItem = LItem->FNextOfKind) LItems.push_back(LItem);
  return LItems;
}

namespace {

// Lets the items of a collection go, last first, as ALetGo does.
template <class TItem, class TCollectionT>
void LetEachGo(TCollectionT& ACollection, void (TItem::*ALetGo)()) {
  if (ACollection.Count() == 0) return;
  ACollection.BeginUpdate();
  while (ACollection.Count() > 0) (ACollection.Items(ACollection.Count() - 1)->*ALetGo)();
  ACollection.EndUpdate();
}

}  // namespace

// A collectable still held by an array handed out survives until that array goes.
void TVantrelInventoryCollectablesCollection::Clear() {
  LetEachGo(*this, &TVantrelInventoryCollectable::LetGoToArrays);
}

// Clearing first sends each collectable through LetGoToArrays, so one an array still holds
// outlives the collection.
void TVantrelInventoryCollectablesCollection::BeforeDestruction() {
  Clear();
  TVantrelInventoryCustomCollection::BeforeDestruction();
}

// Each template lives on while collectables point at it.
void TVantrelInventoryItemCollection::Clear() { LetEachGo(*this, &TVantrelInventoryItemTemplate::LetGo); }

// A template let go and then added to a collection again is no longer freed by its last
// collectable. The flag is cleared under the lock Relink reads it with.
void TVantrelInventoryItemCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TVantrelInventoryCustomCollection::Notify(AItem, AAction);
  if (AAction != cnAdded) return;
  std::lock_guard LGuard(TemplateLinks());
  static_cast<TVantrelInventoryItemTemplate*>(AItem)->FLetGo = false;
}

void TVantrelInventoryItemCollection::BeforeDestruction() {
  Clear();
  TVantrelInventoryCustomCollection::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// TVantrelInventory

TClass TVantrelInventory::ClassInfo() {
  using T = TVantrelInventory;
  // Declares the collections, language and events as the inventory's properties.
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

// The item classes given here are the ones the typed Items casts of each collection rely on.
void TVantrelInventory::Construct(TComponent* AOwner) {
  TComponent::Construct(AOwner);
  FGroups.reset(New<TVantrelInventoryGroupCollection>(this, TVantrelInventoryGroup::ClassInfo()));
  FItemTemplates.reset(New<TVantrelInventoryItemCollection>(this, TVantrelInventoryItemTemplate::ClassInfo()));
  FManufacturers.reset(New<TVantrelInventoryManufacturerCollection>(this, TVantrelInventoryManufacturer::ClassInfo()));
  FCollectedItems.reset(New<TVantrelInventoryCollectablesCollection>(this, TVantrelInventoryCollectable::ClassInfo()));
  FVisualItems.reset(New<TVantrelInventoryVisualItemCollection>(this, TVantrelInventoryVisualItem::ClassInfo()));
}

// Destroying is marked first, so NotifyItem stays silent. Manufacturers go before the collected
// items and templates their lists name.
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

// LRebind also runs when Assign throws, so whatever part was assigned is rebound before the
// exception goes on. The snapshots are matched to items by index, and each loop stops at the
// shorter of the two.
void TVantrelInventory::SetItemTemplates(TVantrelInventoryItemCollection* AValue) {
  if (!AValue || AValue == FItemTemplates.get()) return;
  std::lock_guard LGuard(FLock);
  // Whatever names a template afterwards names the inventory's template of the same id,
  // or loses it when there is none, as after saving and loading: the manufacturers'
  // lists, the new templates' dependencies, links and groups (copied from AValue's, which
  // may name those of any inventory) and what is held. The ids are read first: the old
  // templates go with the assignment.
  using TIds = TVantrelInventoryCustomIngredientList::TEntryIds;
  std::vector<std::array<TIds, 3>> LManufacturerIds;
  for (int I = 0; I < FManufacturers->Count(); ++I) {
    const TVantrelInventoryManufacturer* LManufacturer = FManufacturers->Items(I);
    LManufacturerIds.push_back({LManufacturer->Ingredients().TemplateIds(), LManufacturer->ResultItems().TemplateIds(),
                                LManufacturer->Dependency().TemplateIds()});
  }
  struct TLinks {
    TIds Dependency;
    std::optional<std::string> Upgrade, Downgrade, Group;
  };
  std::vector<TLinks> LTemplateLinks;
  for (int I = 0; I < AValue->Count(); ++I) {
    const TVantrelInventoryItemTemplate* LSource = AValue->Items(I);
    LTemplateLinks.push_back({LSource->Dependency().TemplateIds(), IdOf(LSource->UpgradeItem()),
                              IdOf(LSource->DowngradeItem()), IdOf(LSource->Group())});
  }
  const auto LRebind = [&] {
    // Each id is looked up once in an index of the templates and groups as they now are.
    const auto LTemplates = inventory_detail::IndexById<TVantrelInventoryItemTemplate>(*FItemTemplates);
    const auto LGroups = inventory_detail::IndexById<TVantrelInventoryGroup>(*FGroups);
    const TInventoryTemplateFinder LFind = [&](const std::string& AId) -> TVantrelInventoryItemTemplate* {
      const auto LAt = LTemplates.find(AId);
      return LAt == LTemplates.end() ? nullptr : LAt->second;
    };
    for (int I = 0; I < FManufacturers->Count() && size_t(I) < LManufacturerIds.size(); ++I) {
      TVantrelInventoryManufacturer* LManufacturer = FManufacturers->Items(I);
      LManufacturer->Ingredients().Rebind(LManufacturerIds[size_t(I)][0], LFind);
      LManufacturer->ResultItems().Rebind(LManufacturerIds[size_t(I)][1], LFind);
      LManufacturer->Dependency().Rebind(LManufacturerIds[size_t(I)][2], LFind);
    }
    for (int I = 0; I < FItemTemplates->Count() && size_t(I) < LTemplateLinks.size(); ++I) {
      TVantrelInventoryItemTemplate* LTemplate = FItemTemplates->Items(I);
      const TLinks& LLinks = LTemplateLinks[size_t(I)];
      LTemplate->FDependency.Rebind(LLinks.Dependency, LFind);
      LTemplate->FUpgradeItem = TemplateOf(LLinks.Upgrade, LFind);
      LTemplate->FDowngradeItem = TemplateOf(LLinks.Downgrade, LFind);
      const auto LGroup = LLinks.Group ? LGroups.find(*LLinks.Group) : LGroups.end();
      LTemplate->FGroup = LGroup == LGroups.end() ? nullptr : LGroup->second;
    }
    for (int I = 0; I < FCollectedItems->Count(); ++I)
      inventory_detail::TakeTemplateHere(*this, *FCollectedItems->Items(I), LFind);
  };
  try {
    FItemTemplates->Assign(AValue);
  } catch (...) {
    LRebind();
    throw;
  }
  LRebind();
}

// Groups are copied as they are; nothing is rebound here.
void TVantrelInventory::SetGroups(TVantrelInventoryGroupCollection* AValue) {
  if (AValue) FGroups->Assign(AValue);
}

void TVantrelInventory::SetManufacturers(TVantrelInventoryManufacturerCollection* AValue) {
  // Manufacturers are assigned on the main thread, where their runs' platform timers belong.
  if (AValue) inventory_detail::OnMainThread([&] { FManufacturers->Assign(AValue); });
}

// Assigning the collected items to themselves is skipped, as is a null source.
void TVantrelInventory::SetCollectedItems(TVantrelInventoryCollectablesCollection* AValue) {
  if (!AValue || AValue == FCollectedItems.get()) return;
  std::lock_guard LGuard(FLock);
  FCollectedItems->Assign(AValue);  // refused whole when one is of a template held elsewhere
}

// The image lists are marked modified even when AValue is null.
void TVantrelInventory::SetVisualItems(TVantrelInventoryVisualItemCollection* AValue) {
  SetImageListsModified();
  if (AValue) FVisualItems->Assign(AValue);
}

// With ADestroy false the item only leaves its collection and is not freed here.
void TVantrelInventory::LetGo(TVantrelInventoryCustomItem* AItem, bool ADestroy) {
  std::lock_guard LGuard(FLock);
  ForgetLateResolve(AItem);
  if (ADestroy)
    AItem->Free();
  else
    AItem->SetCollection(nullptr);
}

// No event goes out while the inventory is being destroyed.
void TVantrelInventory::NotifyItem(TVantrelInventoryCollectable* AItem, TInventoryNotification AAction) {
  if (OnItemNotify && !IsDestroying()) OnItemNotify(this, AItem, AAction);
}

// Ids are not checked for duplicates here.
TVantrelInventoryItemTemplate* TVantrelInventory::AddItemTemplate(const std::string& ATemplateId) {
  std::lock_guard LGuard(FLock);
  auto* LTemplate = static_cast<TVantrelInventoryItemTemplate*>(FItemTemplates->Add());
  LTemplate->SetId(ATemplateId);
  return LTemplate;
}

TVantrelInventoryItemTemplate* TVantrelInventory::FindItemTemplate(std::string_view ATemplateId) const {
  return inventory_detail::FindById(FLock, *FItemTemplates, ATemplateId);
}

// By id the template is destroyed, or kept alive until its last collectable goes; by pointer it is
// only taken out of the collection.
void TVantrelInventory::RemoveItemTemplate(std::string_view ATemplateId) {
  inventory_detail::OnMainThread([&] {
    std::lock_guard LGuard(FLock);
    if (TVantrelInventoryItemTemplate* LTemplate = FindItemTemplate(ATemplateId)) RemoveTemplate(LTemplate, true);
  });
}

void TVantrelInventory::RemoveItemTemplate(TVantrelInventoryItemTemplate* ATemplate) {
  if (ATemplate) inventory_detail::OnMainThread([&] { RemoveTemplate(ATemplate, false); });
}

// Its collected stacks are dropped first, with their notifications, while the template is still
// whole. Then every list forgets it, and only then does it go.
void TVantrelInventory::RemoveTemplate(TVantrelInventoryItemTemplate* ATemplate, bool ADestroy) {
  std::lock_guard LGuard(FLock);
  // One the inventory does not hold is only taken out of the lists that name it: its
  // collectables (held elsewhere) are not this inventory's to drop, and it is not read
  // again once they may have gone.
  if (ATemplate->Collection() != FItemTemplates.get()) {
    ForgetTemplate(ATemplate);
    return;
  }
  DropCollectedItem(ATemplate, true);
  ForgetTemplate(ATemplate);
  if (ADestroy)
    ATemplate->LetGo();  // lives on while collectables point at it
  else
    LetGo(ATemplate, false);
}

// Only this inventory's manufacturers and templates are searched.
void TVantrelInventory::ForgetTemplate(const TVantrelInventoryItemTemplate* ATemplate) {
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
}

// Ids are not checked for duplicates here.
TVantrelInventoryGroup* TVantrelInventory::AddGroup(const std::string& AGroupId) {
  std::lock_guard LGuard(FLock);
  auto* LGroup = static_cast<TVantrelInventoryGroup*>(FGroups->Add());
  LGroup->SetId(AGroupId);
  return LGroup;
}

TVantrelInventoryGroup* TVantrelInventory::FindGroup(std::string_view AGroupId) const {
  return inventory_detail::FindById(FLock, *FGroups, AGroupId);
}

// The group is found under the inventory's lock, taken out by the pointer overload, and then
// freed.
void TVantrelInventory::RemoveGroup(std::string_view AGroupId) {
  std::lock_guard LGuard(FLock);
  if (TVantrelInventoryGroup* LGroup = FindGroup(AGroupId)) {
    RemoveGroup(LGroup);
    LGroup->Free();
  }
}

// Templates lose the group first. A group held elsewhere is not taken out of its own collection.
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

// By id the manufacturer is destroyed; by pointer it only leaves the collection.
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

// Matches each collectable's own id, copied from its template at Collect, not the template's.
// Linear in the number of stacks; the result is held.
TVantrelInventoryCollectables TVantrelInventory::FindCollectedItems(std::string_view AId) const {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectables LItems =
      CollectablesWhere(*FCollectedItems, [AId](const TVantrelInventoryCollectable& AItem) { return AItem.Id() == AId; });
  LItems.HoldItems();
  return LItems;
}

// The template's stacks in order-key order, held while the array lives.
TVantrelInventoryCollectables TVantrelInventory::FindCollectedItems(const TVantrelInventoryItemTemplate* ATemplate) const {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectables LItems = FCollectedItems->AllOf(ATemplate);
  LItems.HoldItems();
  return LItems;
}

// The first stack in index order with that id; null when none has it.
TVantrelInventoryCollectable* TVantrelInventory::FindFirstCollectedItem(std::string_view AId) const {
  std::lock_guard LGuard(FLock);
  for (int I = 0; I < FCollectedItems->Count(); ++I)
    if (FCollectedItems->Items(I)->Id() == AId) return FCollectedItems->Items(I);
  return nullptr;
}

// The stack with the lowest order key of the template; null when none is held.
TVantrelInventoryCollectable* TVantrelInventory::FindFirstCollectedItem(
    const TVantrelInventoryItemTemplate* ATemplate) const {
  std::lock_guard LGuard(FLock);
  return FCollectedItems->FirstOf(ATemplate);
}

// An unknown id gives NotFound.
TVantrelInventoryCollectState TVantrelInventory::IsCollectable(std::string_view ATemplateId, uint32_t ACount) const {
  std::lock_guard LGuard(FLock);
  return IsCollectable(FindItemTemplate(ATemplateId), ACount);
}

// With a group limit of 5 and a template limit of 10, the limit is 5, and 4 held plus 2 coming
// gives QuantityExceeded. A group limit of 0 leaves the template's. FLock is locked again here
// while the string overload holds it, so it is recursive.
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

// Collects one unit; the state is discarded.
TVantrelInventoryCollectable* TVantrelInventory::Collect(std::string_view ATemplateId) {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectState LState;
  return Collect(FindItemTemplate(ATemplateId), LState);
}

TVantrelInventoryCollectable* TVantrelInventory::Collect(TVantrelInventoryItemTemplate* ATemplate,
                                                         TVantrelInventoryCollectState& AState) {
  return Collect(ATemplate, 1, AState);
}

// A count of zero gives null with the state None. A template foreign to this inventory raises. A
// pooled stack grows without a notification. A new stack is notified as added, and the state stays
// Collected even when a handler let the item go and null comes back. IsCollectable has already
// bounded the quantity below 2^31, so the casts keep it.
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
  FCollectedItems->CheckTemplate(ATemplate);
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

// An unknown id drops nothing.
void TVantrelInventory::DropCollectedItem(std::string_view AItem, bool ADropAll) {
  std::lock_guard LGuard(FLock);
  if (TVantrelInventoryItemTemplate* LTemplate = FindItemTemplate(AItem)) DropCollectedItem(LTemplate, ADropAll);
}

// A count of -1 drops the whole stack; below -1 raises. For a pooled stack of 5, dropping 2 leaves
// 3, notifies extraction and returns false. Dropping 7 empties it, and the stack is removed. True
// means the stack left the inventory.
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

// All stacks of the template, or just its first. Each is skipped when it is no longer here, before
// or after its removal notification.
void TVantrelInventory::DropCollectedItem(const TVantrelInventoryItemTemplate* ATemplate, bool ADropAll) {
  std::lock_guard LGuard(FLock);
  TVantrelInventoryCollectables LItems;
  if (ADropAll)
    LItems = FCollectedItems->AllOf(ATemplate);
  else if (TVantrelInventoryCollectable* LFirst = FCollectedItems->FirstOf(ATemplate))
    LItems.push_back(LFirst);
  TWatchedList(LItems).ForEach([this](TVantrelInventoryCollectable* AItem) {
    if (AItem->Collection() != FCollectedItems.get()) return;  // a handler took it
    const TAlive LAlive(AItem->LifeToken());
    NotifyItem(AItem, TInventoryNotification::cnRemoved);
    if (!LAlive || AItem->Collection() != FCollectedItems.get()) return;
    AItem->LetGoToArrays();  // freed, unless an array handed out still holds it
  });
}

// Manufacturers are cleared before the items and templates their lists name. Templates still
// pointed at by collectables live on until those go.
void TVantrelInventory::ClearContent() {
  std::lock_guard LGuard(FLock);
  FManufacturers->Clear();
  FCollectedItems->Clear();
  FItemTemplates->Clear();
  FGroups->Clear();
  SetImageListsModified();
  FVisualItems->Clear();
}

// Clearing runs on the main thread, where manufacturer runs keep their timers.
void TVantrelInventory::Clear() {
  inventory_detail::OnMainThread([this] { ClearContent(); });
}

// The clone gets the same owner. If loading fails it is freed and the exception goes on.
TVantrelInventory* TVantrelInventory::Clone() {
  // The document is read as it was built, never written out: what it holds passes
  // unchanged, also a text that a file could not hold (one that is no UTF-8).
  TVx_XmlDocument LDocument;
  WriteDocument(LDocument);
  auto* LClone = New<TVantrelInventory>(Owner());
  try {
    LClone->LoadDocument(LDocument);
  } catch (...) {
    LClone->Free();
    throw;
  }
  return LClone;
}

// Registers the inventory, its collections and its item classes.
void InitializeInventory() {
  RegisterClasses({TVantrelInventory::ClassInfo(), TVantrelInventoryItemCollection::ClassInfo(),
                   TVantrelInventoryCollectablesCollection::ClassInfo(), TVantrelInventoryGroupCollection::ClassInfo(),
                   TVantrelInventoryManufacturerCollection::ClassInfo(),
                   TVantrelInventoryVisualItemCollection::ClassInfo(), TVantrelInventoryItemTemplate::ClassInfo(),
                   TVantrelInventoryCollectable::ClassInfo(), TVantrelInventoryGroup::ClassInfo(),
                   TVantrelInventoryManufacturer::ClassInfo(), TVantrelInventoryVisualItem::ClassInfo()});
}

// Unregisters the same classes that InitializeInventory registers.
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
