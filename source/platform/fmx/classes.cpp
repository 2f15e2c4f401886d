// Persistent objects, components, collections and streamed string lists.
#include "platform/fmx/classes.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/fmx/form_stream.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// TPersistent

TClass TPersistent::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TPersistent>("TPersistent", "System.Classes", TObject::ClassInfo()).Build();
  return LInfo;
}

void TPersistent::Assign(TPersistent* ASource) {
  if (ASource) {
    ASource->AssignTo(this);
    return;
  }
  RaiseAssignError("nil", ClassName());
}

void TPersistent::AssignTo(TPersistent* ADest) { RaiseAssignError(ClassName(), ADest->ClassName()); }

void TPersistent::DefineProperties(TFiler&) {}

std::string TPersistent::GetNamePath() const {
  std::string LResult = ClassName();
  if (TPersistent* LOwner = GetOwner()) {
    const std::string LOwnerPath = LOwner->GetNamePath();
    if (!LOwnerPath.empty()) LResult = LOwnerPath + "." + LResult;
  }
  return LResult;
}

// ---------------------------------------------------------------------------
// TComponent

const TEnumTypeInfo* GetTypeInfo(const TComponentStateItem*) {
  static const TEnumTypeInfo LInfo("TComponentStateItem",
                                   {"csLoading", "csReading", "csWriting", "csDestroying", "csDesigning",
                                    "csAncestor", "csUpdating", "csFixups", "csFreeNotification", "csInline",
                                    "csDesignInstance"},
                                   sizeof(TComponentStateItem));
  return &LInfo;
}

std::function<bool(const TComponent*, const std::string&)> IsUniqueGlobalComponentNameProc =
    [](const TComponent*, const std::string&) { return true; };

TClass TComponent::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TComponent>("TComponent", "System.Classes", TPersistent::ClassInfo())
                                  .Property("Name", &TComponent::Name, &TComponent::SetName)
                                  .Property("Tag", &TComponent::Tag, &TComponent::SetTag).Default(intptr_t(0))
                                  .Field("FOwner", &TComponent::FOwner)
                                  .Field("FName", &TComponent::FName)
                                  .Field("FTag", &TComponent::FTag)
                                  .Field("FTagObject", &TComponent::FTagObject, {TFieldFlag::ffUnsafe})
                                  .Field("FStored", &TComponent::FStored)
                                  .Build();
  return LInfo;
}

// Inserting into the owner runs ValidateRename with the still empty name, which returns at once,
// so a new component never fails on its name here.
void TComponent::Construct(TComponent* AOwner) {
  TPersistent::Construct();
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent* TComponent::Components(int AIndex) const {
  if (AIndex < 0 || AIndex >= ComponentCount()) RaiseListIndexError(AIndex);
  return FComponents[static_cast<size_t>(AIndex)];
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto LIt = std::find(FOwner->FComponents.begin(), FOwner->FComponents.end(), this);
  return LIt == FOwner->FComponents.end() ? -1 : static_cast<int>(LIt - FOwner->FComponents.begin());
}

// Does nothing when AComponent is already owned here. The name is checked against this owner
// before AComponent leaves its old one, so a clash raises while AComponent still belongs where it
// was. AComponent is pushed before Notification runs, so it hears about its own insertion too.
void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->FOwner == this) return;
  ValidateRename(AComponent, "", AComponent->FName);
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  if (IsDesigning()) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

// Notification runs while AComponent is still in FComponents, so it is told of its own removal.
// opRemove also drops any free-notification link between this owner and AComponent.
void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent->FOwner != this) return;
  Notification(AComponent, opRemove);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent), FComponents.end());
  AComponent->FOwner = nullptr;
}

// Frees last-first. FOwner is cleared before Free so that the child's Release does not call
// RemoveComponent back into the vector being drained.
void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* LComponent = FComponents.back();
    FComponents.pop_back();
    LComponent->FOwner = nullptr;
    LComponent->Free();
  }
}

// An empty name never matches, not even an unnamed component.
TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* LComponent : FComponents)
    if (SameText(LComponent->FName, AName)) return LComponent;
  return nullptr;
}

// The comparison here is case-sensitive, so a change of case alone still goes through
// ValidateRename, which accepts it because of SameText. A component without an owner validates
// against itself with no AComponent, so only the global check applies to it.
void TComponent::SetName(const std::string& ANewName) {
  if (FName == ANewName) return;
  if (!ANewName.empty() && !IsValidIdent(ANewName)) throw EComponentError(Format(SInvalidName, ANewName));
  if (FOwner)
    FOwner->ValidateRename(this, FName, ANewName);
  else
    ValidateRename(nullptr, FName, ANewName);
  ChangeName(ANewName);
}

// Together the two FindComponent checks below raise for any given AComponent whose new name is
// already held by one of this owner's components, whether AComponent is owned here or is joining.
// The global procedure is called only when set, with AComponent or, failing that, this component
// as its subject.
void TComponent::ValidateRename(TComponent* AComponent, std::string_view ACurName, std::string_view ANewName) {
  if (ANewName.empty() || SameText(ACurName, ANewName)) return;
  if (AComponent && AComponent->FOwner == this && FindComponent(ANewName))
    throw EComponentError(Format(SDuplicateName, ANewName));
  // A component joining this owner must not clash either.
  if (AComponent && AComponent->FOwner != this && FindComponent(ANewName))
    throw EComponentError(Format(SDuplicateName, ANewName));
  const TComponent* LSubject = AComponent ? AComponent : this;
  if (IsUniqueGlobalComponentNameProc && !IsUniqueGlobalComponentNameProc(LSubject, std::string(ANewName)))
    throw EComponentError(Format(SDuplicateName, ANewName));
}

void TComponent::SetDesigning(bool AValue, bool ASetChildren) {
  if (AValue)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
  if (ASetChildren)
    for (TComponent* LComponent : FComponents) LComponent->SetDesigning(AValue, true);
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

// Once the list has an index, each new entry is indexed at its place. Without one, the entry that
// makes the list longer than IndexFrom builds the index: with IndexFrom 32, the 33rd Add calls
// Reindex.
void TFreeNotifyList::Add(TComponent* AComponent) {
  FItems.push_back(AComponent);
  if (FIndex)
    FIndex->emplace(AComponent, FItems.size() - 1);
  else if (FItems.size() > IndexFrom)
    Reindex();
}

// An unindexed list erases the entry and shifts the rest. An indexed list leaves a null hole and
// pops trailing holes, so the last entry stays non-null. When the holes outnumber half the
// entries, Reindex compacts the list: 21 holes in 40 entries gives 42 > 40.
bool TFreeNotifyList::Remove(const TComponent* AComponent) {
  const size_t LAt = Find(AComponent);
  if (LAt == FItems.size()) return false;
  if (!FIndex) {
    FItems.erase(FItems.begin() + std::ptrdiff_t(LAt));
    return true;
  }
  FIndex->erase(AComponent);
  FItems[LAt] = nullptr;
  ++FHoles;
  // The last entry is never a hole.
  while (!FItems.empty() && !FItems.back()) {
    FItems.pop_back();
    --FHoles;
  }
  // An emptied list drops its index and memory, falling back to linear search.
  if (FItems.empty()) {
    FIndex.reset();
    FItems.shrink_to_fit();
  } else if (FHoles * 2 > FItems.size()) {
    Reindex();
  }
  return true;
}

// Relies on the last entry never being a hole, so the value returned is a real component.
TComponent* TFreeNotifyList::PopBack() {
  if (FItems.empty()) return nullptr;
  TComponent* LLast = FItems.back();
  Remove(LLast);
  return LLast;
}

// Null is never found. Both paths return FItems.size() for a miss, which callers test against.
size_t TFreeNotifyList::Find(const TComponent* AComponent) const {
  if (!AComponent) return FItems.size();
  if (!FIndex) return size_t(std::find(FItems.begin(), FItems.end(), AComponent) - FItems.begin());
  const auto LIt = FIndex->find(AComponent);
  return LIt == FIndex->end() ? FItems.size() : LIt->second;
}

// Erases the holes and maps each remaining entry to its new position, creating the map on first
// use.
void TFreeNotifyList::Reindex() {
  std::erase(FItems, nullptr);
  FHoles = 0;
  if (!FIndex) FIndex = std::make_unique<std::unordered_map<const TComponent*, size_t>>();
  FIndex->clear();
  FIndex->reserve(FItems.size());
  for (size_t I = 0; I < FItems.size(); ++I) FIndex->emplace(FItems[I], I);
}

// The link is made both ways. The Contains test ends the mutual recursion: A adds B and calls B, B
// adds A and calls A, and A finds B already there and stops.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (!FFreeNotifies.Contains(AComponent)) {
    FFreeNotifies.Add(AComponent);
    AComponent->FreeNotification(this);
  }
  FComponentState.Include(csFreeNotification);
}

// Returns early when AComponent is absent, which ends the mutual recursion from the other side.
void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!FFreeNotifies.Remove(AComponent)) return;
  AComponent->RemoveFreeNotification(this);
  if (FFreeNotifies.Empty()) FComponentState.Exclude(csFreeNotification);
}

void TComponent::Notification(TComponent* AComponent, TOperation AOperation) {
  // The free-notification link to a component going away is dropped before anyone is told.
  if (AOperation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Components may leave while they hear about it: walk by index from the end.
  for (size_t I = FComponents.size(); I-- > 0;) {
    if (I >= FComponents.size()) continue;
    FComponents[I]->Notification(AComponent, AOperation);
  }
}

// The csDestroying test stops re-entry and repeated walks down the ownership tree.
void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* LComponent : FComponents) LComponent->Destroying();
}

// Runs at most once, from whichever of BeforeDestruction or the destructor comes first. Each
// partner is popped here first, so its RemoveFreeNotification(this) call back into this object
// finds nothing and returns. Only then is the partner told, then the owned components are freed,
// and last the owner is left.
void TComponent::Release() {
  if (FReleased) return;
  FReleased = true;
  Destroying();
  while (TComponent* LOther = FFreeNotifies.PopBack()) {
    LOther->RemoveFreeNotification(this);
    LOther->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() {
  TPersistent::BeforeDestruction();
  Release();
}

TComponent::~TComponent() { Release(); }

// Only the root yields anything. Components with a parent component are written under that parent
// instead.
void TComponent::GetChildren(const std::function<void(TComponent*)>& AProc, TComponent* ARoot) {
  if (this != ARoot) return;
  for (TComponent* LComponent : FComponents)
    if (LComponent->Stored() && !LComponent->GetParentComponent()) AProc(LComponent);
}

// The event name is matched case-insensitively; an existing binding is replaced in place, so the
// order of first binding is kept.
void TComponent::SetEventBinding(const std::string& AEvent, const std::string& AMethod) {
  for (auto& [LEvent, LMethod] : FEventBindings)
    if (SameText(LEvent, AEvent)) {
      LMethod = AMethod;
      return;
    }
  FEventBindings.emplace_back(AEvent, AMethod);
}

namespace {

struct TGlobalFinders {
  std::mutex Lock;
  std::map<int, TFindGlobalComponent> Procs;
  int NextHandle = 1;
};

TGlobalFinders& GlobalFinders() {
  static TGlobalFinders LFinders;
  return LFinders;
}

}  // namespace

// Handles start at 1 and only increase, so none is reused. The map therefore keeps finders in
// registration order.
int RegisterFindGlobalComponentProc(TFindGlobalComponent AProc) {
  TGlobalFinders& LFinders = GlobalFinders();
  std::lock_guard LGuard(LFinders.Lock);
  const int LHandle = LFinders.NextHandle++;
  LFinders.Procs.emplace(LHandle, std::move(AProc));
  return LHandle;
}

void UnregisterFindGlobalComponentProc(int AHandle) {
  TGlobalFinders& LFinders = GlobalFinders();
  std::lock_guard LGuard(LFinders.Lock);
  LFinders.Procs.erase(AHandle);
}

// The finders are copied under the lock and called without it, so a finder may register or
// unregister finders without deadlocking on the non-recursive mutex. The newest finder is asked
// first, and the first non-null answer wins.
TComponent* FindGlobalComponent(std::string_view AName) {
  std::vector<TFindGlobalComponent> LProcs;
  {
    TGlobalFinders& LFinders = GlobalFinders();
    std::lock_guard LGuard(LFinders.Lock);
    for (auto& [LHandle, LProc] : LFinders.Procs) LProcs.push_back(LProc);
  }
  for (auto LIt = LProcs.rbegin(); LIt != LProcs.rend(); ++LIt)
    if (TComponent* LComponent = (*LIt)(AName)) return LComponent;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Collections

TClass TCollectionItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCollectionItem>("TCollectionItem", "System.Classes", TPersistent::ClassInfo()).Build();
  return LInfo;
}

void TCollectionItem::Construct(TCollection* ACollection) {
  TPersistent::Construct();
  SetCollection(ACollection);
}

// The item leaves its collection while still whole. The destructor's check covers items destroyed
// without this step.
void TCollectionItem::BeforeDestruction() {
  TPersistent::BeforeDestruction();
  SetCollection(nullptr);
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

// Admit is asked before anything changes, so a refusal leaves the item in its old collection.
// Passing nullptr takes the item out without freeing it.
void TCollectionItem::SetCollection(TCollection* AValue) {
  if (FCollection == AValue) return;
  if (AValue) AValue->Admit(this);
  if (FCollection) FCollection->RemoveItem(this);
  if (AValue) AValue->InsertItem(this);
}

// Holes are closed first, so the slot minus FFirst is the position; for example FFirst 3 and slot
// 5 give index 2. The refreshed hint lets the next lookup succeed at once.
int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  FCollection->CloseHolesIfAny();
  const size_t LSlot = FCollection->SlotOf(this);
  FSlot.store(LSlot, std::memory_order_relaxed);  // found at once next time
  return static_cast<int>(LSlot - FCollection->FFirst);
}

// An item outside any collection, or one already at AValue, is left as is. Moving from 4 to 1
// rotates positions 1..4: the item lands at 1 and the former 1..3 move to 2..4.
void TCollectionItem::SetIndex(int AValue) {
  const int LCurrent = Index();
  if (LCurrent < 0 || LCurrent == AValue) return;
  TCollection& LCollection = *FCollection;
  if (AValue < 0 || AValue >= LCollection.Count()) RaiseListIndexError(AValue);
  const auto LBegin = LCollection.FItems.begin() + std::ptrdiff_t(LCollection.FFirst);
  // The items between shift by one place; their hints stay one off, which SlotOf finds.
  if (AValue < LCurrent)
    std::rotate(LBegin + AValue, LBegin + LCurrent, LBegin + LCurrent + 1);
  else
    std::rotate(LBegin + LCurrent, LBegin + LCurrent + 1, LBegin + AValue + 1);
  FSlot.store(LCollection.FFirst + size_t(AValue), std::memory_order_relaxed);
  LCollection.Moved(this);
  Changed(true);
}

std::string TCollectionItem::DisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const std::string&) { Changed(false); }

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

std::string TCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  return Format("%s[%d]", FCollection->GetNamePath(), Index());
}

// AAllItems passes nullptr to Update, meaning every item; nothing is sent while the collection is
// updating.
void TCollectionItem::Changed(bool AAllItems) {
  if (FCollection && !FCollection->IsUpdating()) FCollection->Update(AAllItems ? nullptr : this);
}

TClass TCollection::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCollection>("TCollection", "System.Classes", TPersistent::ClassInfo()).Build();
  return LInfo;
}

void TCollection::Construct(TClass AItemClass) {
  TPersistent::Construct();
  FItemClass = AItemClass;
}

// Keeping FUpdateCount above zero makes Clear's EndUpdate stop at 1 and each RemoveItem's Changed
// skip Update, so no update handler runs on a collection being destroyed.
TCollection::~TCollection() {
  FUpdateCount = 1;
  Clear();
}

// Slots before the first hole are already correct, so holes are closed only when the slot asked
// for lies at or after FFirstHole.
TCollectionItem* TCollection::Items(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex);
  const size_t LSlot = FFirst + static_cast<size_t>(AIndex);
  // Holes behind the place asked for change nothing in front of them.
  if (FHoles.load(std::memory_order_acquire) != 0 && LSlot >= FFirstHole) CloseHoles();
  return FItems[LSlot];
}

// Construct puts the item into this collection. If Construct or AfterConstruction throws, the item
// is deleted, and its destructor takes it out again if it was inserted.
TCollectionItem* TCollection::Add() {
  TObject* LObject = FItemClass->NewInstance();
  auto* LItem = static_cast<TCollectionItem*>(LObject);
  try {
    LItem->Construct(this);
    LItem->AfterConstruction();
  } catch (...) {
    delete LItem;
    throw;
  }
  return LItem;
}

// AIndex may equal Count() to append. After Add the new item already stands at that place, so
// SetIndex returns early.
TCollectionItem* TCollection::Insert(int AIndex) {
  if (AIndex < 0 || AIndex > Count()) RaiseListIndexError(AIndex);
  TCollectionItem* LItem = Add();
  LItem->SetIndex(AIndex);
  return LItem;
}

// Setting the hint first lets RemoveItem find the item at once when Free takes it out.
void TCollection::Delete(int AIndex) {
  TCollectionItem* LItem = Items(AIndex);
  LItem->FSlot.store(FFirst + size_t(AIndex), std::memory_order_relaxed);  // where it goes from
  LItem->Free();
}

// Each Free shrinks FCount through RemoveItem. The update bracket turns all the removals into one
// Changed at the end.
void TCollection::Clear() {
  if (FCount == 0) return;
  BeginUpdate();
  // The last item is never a hole.
  while (FCount > 0) FItems.back()->Free();
  EndUpdate();
}

// A linear scan by ID; IDs are given out in insertion order by InsertItem.
TCollectionItem* TCollection::FindItemID(int AID) const {
  CloseHolesIfAny();
  for (size_t I = FFirst; I < FItems.size(); ++I)
    if (FItems[I]->FID == AID) return FItems[I];
  return nullptr;
}

// A source that is not a collection goes through the AssignTo path, and assigning to itself does
// nothing. The update bracket is closed even when an item's Assign throws, so one Update follows.
void TCollection::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TCollection*>(ASource);
  if (!LSource) {
    TPersistent::Assign(ASource);
    return;
  }
  if (LSource == this) return;
  BeginUpdate();
  try {
    Clear();
    for (int I = 0; I < LSource->Count(); ++I) Add()->Assign(LSource->Items(I));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// An EndUpdate without a matching BeginUpdate is ignored; Changed fires only when the outermost
// bracket closes.
void TCollection::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

// The class check raises before anything changes. Room at the front is reclaimed by Pack; for
// example FFirst 20 with 40 slots packs (40 >= 40). IDs come from FNextID and are not reused
// within one collection.
void TCollection::InsertItem(TCollectionItem* AItem) {
  if (!AItem->InheritsFrom(FItemClass))
    throw EComponentError(Format("Cannot add a %s to a collection of %s", AItem->ClassName(), FItemClass->ClassName()));
  // The room that items taken from the front left is given back once it is half of all.
  if (FFirst > 16 && FFirst * 2 >= FItems.size()) Pack();
  FItems.push_back(AItem);
  AItem->FSlot.store(FItems.size() - 1, std::memory_order_relaxed);
  ++FCount;
  AItem->FCollection = this;
  AItem->FID = FNextID++;
  Notify(AItem, cnAdded);
  Changed();
}

// Notify(cnExtracting) runs before the item is taken out. An item not found still loses its
// collection and causes Changed. Once holes exceed the items by more than 32, the writer packs.
void TCollection::RemoveItem(TCollectionItem* AItem) {
  Notify(AItem, cnExtracting);
  const size_t LSlot = SlotOf(AItem);
  if (LSlot < FItems.size()) {
    --FCount;
    size_t LHoles = FHoles.load(std::memory_order_relaxed);
    if (LSlot + 1 == FItems.size()) {
      // The last goes at once, and the holes before it with it.
      FItems.pop_back();
      for (; !FItems.empty() && FItems.size() > FFirst && !FItems.back(); --LHoles) FItems.pop_back();
    } else if (LSlot == FFirst) {
      // So does the first.
      FItems[LSlot] = nullptr;
      // The scan always stops, because the last slot holds an item. For example, in [A,null,B]
      // with FFirst 0, removing A moves FFirst to 2 and counts one hole fewer.
      for (++FFirst; !FItems[FFirst]; ++FFirst) --LHoles;
      FFirstHole = std::max(FFirstHole, FFirst);
    } else {
      FItems[LSlot] = nullptr;
      FFirstHole = LHoles == 0 ? LSlot : std::min(FFirstHole, LSlot);
      ++LHoles;
    }
    if (FCount == 0) {
      FItems.clear();
      FFirst = 0;
      LHoles = 0;
    }
    FHoles.store(LHoles, std::memory_order_release);
    if (LHoles > size_t(FCount) + 32) Pack();
  }
  AItem->FCollection = nullptr;
  Changed();
}

// Tries the hint, then the last slot, then an estimate. For example, the hint is 10, but the item
// at 10 has its own hint 12: it moved down 2 places, so the search starts at 8 and alternates up
// and down from there.
size_t TCollection::SlotOf(const TCollectionItem* AItem) const {
  const size_t LEnd = FItems.size();
  const size_t LHint = AItem->FSlot.load(std::memory_order_relaxed);
  if (LHint >= FFirst && LHint < LEnd && FItems[LHint] == AItem) return LHint;
  if (LEnd == FFirst) return LEnd;
  if (FItems[LEnd - 1] == AItem) return LEnd - 1;
  // Items move in runs (holes closed before them, one put in front of them): how far the
  // one now at the hint moved from its own hint tells where to look first.
  size_t LFrom = std::min(std::max(LHint, FFirst), LEnd - 1);
  if (const TCollectionItem* LThere = FItems[LFrom]) {
    const auto LShift = std::ptrdiff_t(LThere->FSlot.load(std::memory_order_relaxed)) - std::ptrdiff_t(LFrom);
    LFrom = size_t(std::clamp(std::ptrdiff_t(LFrom) - LShift, std::ptrdiff_t(FFirst), std::ptrdiff_t(LEnd - 1)));
  }
  // Then outwards from there.
  size_t LDown = LFrom, LUp = LFrom;
  while (LDown > FFirst || LUp < LEnd) {
    if (LUp < LEnd && FItems[LUp++] == AItem) return LUp - 1;
    if (LDown > FFirst && FItems[--LDown] == AItem) return LDown;
  }
  return LEnd;
}

// The hole count is read again under the lock, since another reader may already have closed the
// holes. For example, [A,null,B,C,null,D]: B and C move to slots 1 and 2, D to 3, and FItems is
// cut to 4.
void TCollection::CloseHoles() const {
  std::lock_guard LGuard(FCompacting);
  size_t LHoles = FHoles.load(std::memory_order_relaxed);
  if (LHoles == 0) return;
  TCollectionItem** LItems = FItems.data();
  const size_t LEnd = FItems.size();
  size_t LTo = std::max(FFirstHole, FFirst);
  while (LItems[LTo]) ++LTo;
  // Each run of items between holes moves up in one piece; behind the last hole the rest
  // is one run.
  size_t LFrom = LTo;
  while (LHoles > 0) {
    while (!LItems[LFrom]) {
      ++LFrom;
      --LHoles;
    }
    size_t LRun = LFrom;
    if (LHoles > 0)
      while (LItems[LRun]) ++LRun;
    else
      LRun = LEnd;
    std::memmove(LItems + LTo, LItems + LFrom, (LRun - LFrom) * sizeof(TCollectionItem*));
    LTo += LRun - LFrom;
    LFrom = LRun;
  }
  FItems.resize(LTo);
  FHoles.store(0, std::memory_order_release);
}

// Unlike CloseHoles, Pack resets the hint of every item and moves the items to slot 0, dropping
// the room at the front.
void TCollection::Pack() {
  size_t LTo = 0;
  for (size_t I = FFirst; I < FItems.size(); ++I)
    if (TCollectionItem* LItem = FItems[I]) {
      LItem->FSlot.store(LTo, std::memory_order_relaxed);
      FItems[LTo++] = LItem;
    }
  FItems.resize(LTo);
  FFirst = 0;
  FHoles.store(0, std::memory_order_release);
}

TClass TOwnedCollection::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TOwnedCollection>("TOwnedCollection", "System.Classes", TCollection::ClassInfo()).Build();
  return LInfo;
}

void TOwnedCollection::Construct(TPersistent* AOwner, TClass AItemClass) {
  TCollection::Construct(AItemClass);
  FOwner = AOwner;
}

// ---------------------------------------------------------------------------
// TStrings

TClass TStrings::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TStrings>("TStrings", "System.Classes", TPersistent::ClassInfo()).Build();
  return LInfo;
}

// The lines are copied through TStringList::Assign, then OnChange fires. Other sources go through
// the AssignTo path.
void TStrings::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TStrings*>(ASource)) {
    TStringList::Assign(*LSource);
    Changed();
    return;
  }
  TPersistent::Assign(ASource);
}

// Reading replaces the lines and fires Changed once at the end. AHasData is taken when the
// property is defined, so an empty list is not written.
void TStrings::DefineProperties(TFiler& AFiler) {
  AFiler.DefineProperty(
      "Strings",
      [this](TReader& AReader) {
        Clear();
        AReader.ReadListBegin();
        while (!AReader.EndOfList()) Add(AReader.ReadString());
        AReader.ReadListEnd();
        Changed();
      },
      [this](TWriter& AWriter) {
        AWriter.WriteListBegin();
        for (int I = 0; I < Count(); ++I) AWriter.WriteString(Strings(I));
        AWriter.WriteListEnd();
      },
      Count() > 0);
}

void TStrings::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace vantrel
