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

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->FOwner == this) return;
  ValidateRename(AComponent, "", AComponent->FName);
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  if (IsDesigning()) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent->FOwner != this) return;
  Notification(AComponent, opRemove);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent), FComponents.end());
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* LComponent = FComponents.back();
    FComponents.pop_back();
    LComponent->FOwner = nullptr;
    LComponent->Free();
  }
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* LComponent : FComponents)
    if (SameText(LComponent->FName, AName)) return LComponent;
  return nullptr;
}

void TComponent::SetName(const std::string& ANewName) {
  if (FName == ANewName) return;
  if (!ANewName.empty() && !IsValidIdent(ANewName)) throw EComponentError(Format(SInvalidName, ANewName));
  if (FOwner)
    FOwner->ValidateRename(this, FName, ANewName);
  else
    ValidateRename(nullptr, FName, ANewName);
  ChangeName(ANewName);
}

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

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FreeNotification(this);
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  auto LIt = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (LIt == FFreeNotifies.end()) return;
  FFreeNotifies.erase(LIt);
  AComponent->RemoveFreeNotification(this);
  if (FFreeNotifies.empty()) FComponentState.Exclude(csFreeNotification);
}

void TComponent::Notification(TComponent* AComponent, TOperation AOperation) {
  if (AOperation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Components may leave while they hear about it: walk by index from the end.
  for (size_t I = FComponents.size(); I-- > 0;) {
    if (I >= FComponents.size()) continue;
    FComponents[I]->Notification(AComponent, AOperation);
  }
}

void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* LComponent : FComponents) LComponent->Destroying();
}

void TComponent::Release() {
  if (FReleased) return;
  FReleased = true;
  Destroying();
  while (!FFreeNotifies.empty()) {
    TComponent* LOther = FFreeNotifies.back();
    FFreeNotifies.pop_back();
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

void TComponent::GetChildren(const std::function<void(TComponent*)>& AProc, TComponent* ARoot) {
  if (this != ARoot) return;
  for (TComponent* LComponent : FComponents)
    if (LComponent->Stored() && !LComponent->GetParentComponent()) AProc(LComponent);
}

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

void TCollectionItem::BeforeDestruction() {
  TPersistent::BeforeDestruction();
  SetCollection(nullptr);
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* AValue) {
  if (FCollection == AValue) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (AValue) AValue->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  FCollection->CompactIfHoled();
  return static_cast<int>(FSlot - FCollection->FFirst);
}

void TCollectionItem::SetIndex(int AValue) {
  const int LCurrent = Index();
  if (LCurrent < 0 || LCurrent == AValue) return;
  TCollection& LCollection = *FCollection;
  if (AValue < 0 || AValue >= LCollection.Count()) RaiseListIndexError(AValue);
  const auto LBegin = LCollection.FItems.begin() + std::ptrdiff_t(LCollection.FFirst);
  if (AValue < LCurrent)
    std::rotate(LBegin + AValue, LBegin + LCurrent, LBegin + LCurrent + 1);
  else
    std::rotate(LBegin + LCurrent, LBegin + LCurrent + 1, LBegin + AValue + 1);
  for (int I = std::min(LCurrent, AValue); I <= std::max(LCurrent, AValue); ++I)
    LCollection.FItems[LCollection.FFirst + size_t(I)]->FSlot = LCollection.FFirst + size_t(I);
  ++LCollection.FOrderStamp;
  Changed(true);
}

std::string TCollectionItem::DisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const std::string&) { Changed(false); }

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

std::string TCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  return Format("%s[%d]", FCollection->GetNamePath(), Index());
}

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

TCollection::~TCollection() {
  FUpdateCount = 1;
  Clear();
}

TCollectionItem* TCollection::Items(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex);
  CompactIfHoled();
  return FItems[FFirst + static_cast<size_t>(AIndex)];
}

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

TCollectionItem* TCollection::Insert(int AIndex) {
  if (AIndex < 0 || AIndex > Count()) RaiseListIndexError(AIndex);
  TCollectionItem* LItem = Add();
  LItem->SetIndex(AIndex);
  return LItem;
}

void TCollection::Delete(int AIndex) { Items(AIndex)->Free(); }

void TCollection::Clear() {
  if (FCount == 0) return;
  BeginUpdate();
  // The last item is never a hole.
  while (FCount > 0) FItems.back()->Free();
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int AID) const {
  for (size_t I = FFirst; I < FItems.size(); ++I)
    if (FItems[I] && FItems[I]->FID == AID) return FItems[I];
  return nullptr;
}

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

void TCollection::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* AItem) {
  if (!AItem->InheritsFrom(FItemClass))
    throw EComponentError(Format("Cannot add a %s to a collection of %s", AItem->ClassName(), FItemClass->ClassName()));
  // The room that items taken from the front left is given back once it is half of all.
  if (FFirst > 16 && FFirst * 2 >= FItems.size()) {
    std::lock_guard LGuard(FCompacting);
    Pack();
  }
  FItems.push_back(AItem);
  AItem->FSlot = FItems.size() - 1;
  ++FCount;
  AItem->FCollection = this;
  AItem->FID = FNextID++;
  Notify(AItem, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* AItem) {
  Notify(AItem, cnExtracting);
  size_t LSlot = AItem->FSlot;
  if (LSlot >= FItems.size() || FItems[LSlot] != AItem) {
    const auto LFound = std::find(FItems.begin() + std::ptrdiff_t(FFirst), FItems.end(), AItem);
    LSlot = size_t(LFound - FItems.begin());
  }
  if (LSlot < FItems.size()) {
    FItems[LSlot] = nullptr;
    --FCount;
    // A hole, unless it is at either end: those go at once.
    size_t LHoles = FHoles.load(std::memory_order_relaxed) + 1;
    while (FFirst < FItems.size() && !FItems[FFirst]) {
      ++FFirst;
      --LHoles;
    }
    while (FItems.size() > FFirst && !FItems.back()) {
      FItems.pop_back();
      --LHoles;
    }
    if (FItems.size() == FFirst) {
      FItems.clear();
      FFirst = 0;
    }
    FHoles.store(LHoles, std::memory_order_release);
    if (LHoles > size_t(FCount) + 32) Compact();
  }
  AItem->FCollection = nullptr;
  Changed();
}

void TCollection::Compact() const {
  std::lock_guard LGuard(FCompacting);
  if (FHoles.load(std::memory_order_relaxed) != 0) Pack();
}

void TCollection::Pack() const {
  size_t LTo = 0;
  for (size_t I = FFirst; I < FItems.size(); ++I)
    if (TCollectionItem* LItem = FItems[I]) {
      LItem->FSlot = LTo;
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

void TStrings::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TStrings*>(ASource)) {
    TStringList::Assign(*LSource);
    Changed();
    return;
  }
  TPersistent::Assign(ASource);
}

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
