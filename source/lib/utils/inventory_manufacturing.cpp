// Crafting in the inventory: manufacturers (recipes), their processes counting down
// on 100 ms timers, upgrades and downgrades. A run never loses or duplicates an item:
// it starts only when the offered items cover the ingredients and the results can be
// collected, it keeps what it consumed until it completes, and an aborted run (or one
// whose results no longer fit when it completes) gives everything back.
#include <map>

#include "lib/utils/inventory.h"
#include "lib/utils/inventory_support.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

constexpr uint32_t KTick = 100;

// Units of each ingredient template id a run needs.
std::map<std::string, int64_t> NeedsOf(const TVantrelInventoryCustomIngredientList& AIngredients) {
  std::map<std::string, int64_t> LNeeds;
  for (const auto& LEntry : AIngredients)
    if (LEntry->Template()) LNeeds[LEntry->Template()->Id()] += LEntry->Quantity();
  return LNeeds;
}

// The offered items a run may take: those the inventory holds, with a template.
bool Offerable(const TVantrelInventory* AInventory, const TVantrelInventoryCollectable* AItem) {
  return AItem && AItem->Template() && AInventory && AItem->Collection() == AInventory->CollectedItems();
}

// Offered units per template id, counted as a run consumes them.
std::map<std::string, int64_t> OfferedOf(const TVantrelInventory* AInventory,
                                         const TVantrelInventoryCollectables& AItemList) {
  std::map<std::string, int64_t> LOffered;
  for (const TVantrelInventoryCollectable* LItem : AItemList)
    if (Offerable(AInventory, LItem)) LOffered[LItem->Template()->Id()] += std::max(LItem->Quantity(), 0);
  return LOffered;
}

bool Covers(const TVantrelInventory* AInventory, const TVantrelInventoryManufacturer& AManufacturer,
            const TVantrelInventoryCollectables& AItemList) {
  const auto LOffered = OfferedOf(AInventory, AItemList);
  for (const auto& [LId, LNeed] : NeedsOf(AManufacturer.Ingredients())) {
    const auto LIt = LOffered.find(LId);
    if (LIt == LOffered.end() || LIt->second < LNeed) return false;
  }
  return true;
}

// Every result can be collected now, the units of one template together.
bool ResultsFit(const TVantrelInventory* AInventory, const TVantrelInventoryManufacturer& AManufacturer) {
  std::map<const TVantrelInventoryItemTemplate*, int64_t> LCounts;
  for (const auto& LEntry : AManufacturer.ResultItems())
    if (LEntry->Template() && LEntry->Quantity() > 0) LCounts[LEntry->Template()] += LEntry->Quantity();
  for (const auto& [LTemplate, LCount] : LCounts)
    if (AInventory->IsCollectable(LTemplate, uint32_t(std::min<int64_t>(LCount, INT32_MAX))) !=
        TVantrelInventoryCollectState::Allowed)
      return false;
  return true;
}

std::string EntriesText(const TVantrelInventoryCustomIngredientList& AList) {
  std::string LText;
  for (const auto& LEntry : AList) {
    if (!LText.empty()) LText += " + ";
    LText += (LEntry->Template() ? LEntry->Template()->Id() : std::string("?")) + "(" + IntToStr(LEntry->Quantity()) + ")";
  }
  return LText;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVantrelInventoryManufacturer

TClass TVantrelInventoryManufacturer::ClassInfo() {
  using T = TVantrelInventoryManufacturer;
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelInventoryManufacturer", "Vantrel.Utils.Inventory", TVantrelInventoryCustomItem::ClassInfo())
          .Property("Kind", &T::Kind, &T::SetKind)
          .Default(TManufacturingProcessKind::NewItem)
          .Property("TimeNeeded", &T::TimeNeeded, &T::SetTimeNeeded)
          .Default(int32_t(3000))
          .Event("OnNotify", &T::OnNotify)
          .Event("OnProduced", &T::OnProduced)
          .Build();
  return LInfo;
}

void TVantrelInventoryManufacturer::BeforeDestruction() {
  inventory_detail::OnMainThread([this] {
    inventory_detail::TLock LGuard(Inventory());
    // Out of the list first: a process that goes reports, and handlers may look.
    auto LProcesses = std::move(FProcesses);
    FProcesses.clear();
    LProcesses.clear();
  });
  TVantrelInventoryCustomItem::BeforeDestruction();
}

void TVantrelInventoryManufacturer::RemoveProcess(TVantrelInventoryManufacturingProcess* AProcess) {
  inventory_detail::OnMainThread([&] {
    std::unique_ptr<TVantrelInventoryManufacturingProcess> LGone;
    inventory_detail::TLock LGuard(Inventory());
    for (auto LIt = FProcesses.begin(); LIt != FProcesses.end(); ++LIt) {
      if (LIt->get() != AProcess) continue;
      LGone = std::move(*LIt);
      FProcesses.erase(LIt);
      break;
    }
  });
}

bool TVantrelInventoryManufacturer::CheckDependency() const {
  const TVantrelInventory* LInventory = Inventory();
  inventory_detail::TLock LGuard(LInventory);
  for (const auto& LEntry : FDependency)
    if (!LInventory || inventory_detail::SumHeld(*LInventory, LEntry->Template()) < LEntry->Quantity()) return false;
  return true;
}

bool TVantrelInventoryManufacturer::Verify(const TVantrelInventoryCollectables& AItemList) const {
  const TVantrelInventory* LInventory = Inventory();
  inventory_detail::TLock LGuard(LInventory);
  if (!CheckDependency()) return false;
  if (NeedsOf(FIngredients).empty()) return false;  // no ingredients, no recipe
  if (OfferedOf(LInventory, AItemList).empty()) return false;
  return Covers(LInventory, *this, AItemList);
}

#define VANTREL_MANUFACTURER_LIST(AAdd, ARemove, AList)                                                     \
  void TVantrelInventoryManufacturer::AAdd(std::string_view ATemplateId, int32_t AQuantity) {              \
    TVantrelInventory* LInventory = Inventory();                                                           \
    AAdd(LInventory ? LInventory->FindItemTemplate(ATemplateId) : nullptr, AQuantity);                     \
  }                                                                                                        \
  void TVantrelInventoryManufacturer::AAdd(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity) {  \
    if (!ATemplate || AQuantity <= 0) return;                                                              \
    inventory_detail::TLock LGuard(Inventory());                                                           \
    AList.Add(ATemplate, AQuantity);                                                                       \
  }                                                                                                        \
  void TVantrelInventoryManufacturer::ARemove(std::string_view ATemplateId) {                              \
    TVantrelInventory* LInventory = Inventory();                                                           \
    TVantrelInventoryItemTemplate* LTemplate = LInventory ? LInventory->FindItemTemplate(ATemplateId) : nullptr; \
    if (LTemplate) ARemove(LTemplate);                                                                     \
  }                                                                                                        \
  void TVantrelInventoryManufacturer::ARemove(const TVantrelInventoryItemTemplate* ATemplate) {            \
    inventory_detail::TLock LGuard(Inventory());                                                           \
    AList.Remove(ATemplate);                                                                               \
  }

VANTREL_MANUFACTURER_LIST(AddIngredient, RemoveIngredient, FIngredients)
VANTREL_MANUFACTURER_LIST(AddDependency, RemoveDependency, FDependency)
VANTREL_MANUFACTURER_LIST(AddResultItem, RemoveResultItem, FResultItems)

#undef VANTREL_MANUFACTURER_LIST

TVantrelInventoryCollectables TVantrelInventoryManufacturer::Produce() {
  TVantrelInventory* LInventory = Inventory();
  TVantrelInventoryCollectables LProduced;
  if (!LInventory) return LProduced;
  inventory_detail::TLock LGuard(LInventory);
  for (const auto& LEntry : FResultItems) {
    if (!LEntry->Template() || LEntry->Quantity() <= 0) continue;
    // All units of an entry at once, so that the limit holds for all of them.
    TVantrelInventoryCollectState LState;
    TVantrelInventoryCollectable* LItem = LInventory->Collect(LEntry->Template(), uint32_t(LEntry->Quantity()), LState);
    if (LItem) LProduced.push_back(LItem);
  }
  return LProduced;
}

TVantrelInventoryManufacturingProcess* TVantrelInventoryManufacturer::Start(
    const TVantrelInventoryCollectables& AItemList) {
  return inventory_detail::OnMainThread([&]() -> TVantrelInventoryManufacturingProcess* {
    TVantrelInventory* LInventory = Inventory();
    if (!LInventory) return nullptr;
    inventory_detail::TLock LGuard(LInventory);
    if (!Covers(LInventory, *this, AItemList) || !ResultsFit(LInventory, *this)) return nullptr;
    FProcesses.push_back(std::make_unique<TVantrelInventoryManufacturingProcess>(this, FKind));
    TVantrelInventoryManufacturingProcess* LProcess = FProcesses.back().get();
    if (LInventory->OnAddManufacturing && !LInventory->IsDestroying()) LInventory->OnAddManufacturing(LInventory, LProcess);
    LProcess->Start(AItemList);
    if (LProcess->Finished()) {
      // Completed at once: it has nothing left to do and is not kept.
      RemoveProcess(LProcess);
      return nullptr;
    }
    return LProcess;
  });
}

std::string TVantrelInventoryManufacturer::GetDescriptionString() const {
  inventory_detail::TLock LGuard(Inventory());
  return Id() + ": " + EntriesText(FIngredients) + " => (" + EntriesText(FResultItems) + ")";
}

void TVantrelInventoryManufacturer::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TVantrelInventoryManufacturer*>(ASource); LSource && LSource != this) {
    inventory_detail::OnMainThread([&] {
      inventory_detail::TLock LGuard(Inventory());
      FIngredients.Assign(&LSource->FIngredients);
      FDependency.Assign(&LSource->FDependency);
      FResultItems.Assign(&LSource->FResultItems);
      FKind = LSource->FKind;
      FTimeNeeded = LSource->FTimeNeeded;
      OnNotify = LSource->OnNotify;
      OnProduced = LSource->OnProduced;
      auto LProcesses = std::move(FProcesses);
      FProcesses.clear();
      LProcesses.clear();
    });
  }
  TVantrelInventoryCustomItem::Assign(ASource);
}

// ---------------------------------------------------------------------------
// TVantrelInventoryManufacturingProcess

TVantrelInventoryManufacturingProcess::TVantrelInventoryManufacturingProcess(
    TVantrelInventoryManufacturer* AManufacturer, TManufacturingProcessKind AKind)
    : FManufacturer(AManufacturer), FInventory(AManufacturer->Inventory()), FKind(AKind) {
  FCollectables.reset(New<TVantrelInventoryCollectablesCollection>(FInventory, TVantrelInventoryCollectable::ClassInfo()));
}

TVantrelInventoryManufacturingProcess::~TVantrelInventoryManufacturingProcess() {
  if (!FFinished) Abort(false);
  DestroyTimer();
  inventory_detail::TLock LGuard(FInventory);
  FreeCollection(FCollectables);
}

int32_t TVantrelInventoryManufacturingProcess::Progress() const {
  inventory_detail::TLock LGuard(FInventory);
  return FManufacturingProgress > 0 ? FManufacturer->TimeNeeded() - FManufacturingProgress : 0;
}

bool TVantrelInventoryManufacturingProcess::Running() const {
  inventory_detail::TLock LGuard(FInventory);
  return FManufacturingTimer && FManufacturingTimer->Enabled();
}

void TVantrelInventoryManufacturingProcess::Notify(TManufacturingNotificationType AType) {
  if (FManufacturer->OnNotify && !(FInventory && FInventory->IsDestroying())) FManufacturer->OnNotify(FManufacturer, this, AType);
}

void TVantrelInventoryManufacturingProcess::DestroyTimer() { FreeAndNil(FManufacturingTimer); }

bool TVantrelInventoryManufacturingProcess::Start(const TVantrelInventoryCollectables& AItemList) {
  return inventory_detail::OnMainThread([&] {
    inventory_detail::TLock LGuard(FInventory);
    if (FManufacturingTimer && FManufacturingTimer->Enabled()) return true;  // already running
    if (!FInventory || !Covers(FInventory, *FManufacturer, AItemList) || !ResultsFit(FInventory, *FManufacturer))
      return false;
    FFinished = false;
    const int32_t LTime = FManufacturer->TimeNeeded();
    if (LTime <= 0) {
      ConsumeIngredients(AItemList);
      Complete();
      return true;
    }
    FManufacturingProgress = LTime;
    if (!FManufacturingTimer) {
      FManufacturingTimer = New<TTimer>(static_cast<TComponent*>(nullptr));
      FManufacturingTimer->SetEnabled(false);
      FManufacturingTimer->SetInterval(KTick);
      FManufacturingTimer->OnTimer = [this](TObject* ASender) { DoOnManufacturingTimer(ASender); };
    }
    ConsumeIngredients(AItemList);
    FManufacturingTimer->SetEnabled(true);
    Notify(mntStarted);
    return true;
  });
}

void TVantrelInventoryManufacturingProcess::ConsumeIngredients(const TVantrelInventoryCollectables& AItemList) {
  std::map<std::string, int64_t> LNeeds = NeedsOf(FManufacturer->Ingredients());
  for (TVantrelInventoryCollectable* LItem : AItemList) {
    if (!Offerable(FInventory, LItem)) continue;
    int64_t& LNeed = LNeeds[LItem->Template()->Id()];
    if (LNeed <= 0) continue;
    const int64_t LHeld = LItem->Quantity();
    if (LNeed < LHeld) {
      // Part of a stack: the process keeps the units it took as an item of its own.
      auto* LTaken = static_cast<TVantrelInventoryCollectable*>(FCollectables->Add());
      LTaken->Assign(LItem);
      LTaken->SetQuantity(int32_t(LNeed));
      LItem->SetQuantity(int32_t(LHeld - LNeed));
      LNeed = 0;
      FInventory->NotifyItem(LItem, TInventoryNotification::cnExtracted);
    } else {
      LNeed -= LHeld;
      FInventory->NotifyItem(LItem, TInventoryNotification::cnRemoved);
      LItem->SetCollection(FCollectables.get());
    }
  }
}

void TVantrelInventoryManufacturingProcess::GiveBack() {
  if (!FInventory || !FCollectables) return;
  while (FCollectables->Count() > 0) {
    TVantrelInventoryCollectable* LItem = FCollectables->Items(0);
    TVantrelInventoryItemTemplate* LTemplate = LItem->Template();
    TVantrelInventoryCollectable* LStack =
        LTemplate && LTemplate->IsPooled() ? FInventory->FindFirstCollectedItem(LTemplate) : nullptr;
    if (LStack) {
      LStack->SetQuantity(LStack->Quantity() + LItem->Quantity());
      LItem->Free();
    } else {
      LItem->SetCollection(FInventory->CollectedItems());
      FInventory->NotifyItem(LItem, TInventoryNotification::cnAdded);
    }
  }
}

void TVantrelInventoryManufacturingProcess::DoOnManufacturingTimer(TObject*) {
  bool LFinished = false;
  {
    inventory_detail::TLock LGuard(FInventory);
    if (FIsInTimer) return;
    FIsInTimer = true;
    if (FManufacturingProgress > 0) {
      Notify(mntProcessing);
    } else {
      Complete();
      LFinished = true;
    }
    FManufacturingProgress -= int32_t(KTick);
    FIsInTimer = false;
  }
  // Last: the process (and this timer) go here.
  if (LFinished) FManufacturer->RemoveProcess(this);
}

void TVantrelInventoryManufacturingProcess::Pause() {
  inventory_detail::OnMainThread([this] {
    inventory_detail::TLock LGuard(FInventory);
    if (FManufacturingTimer) FManufacturingTimer->SetEnabled(!FManufacturingTimer->Enabled());
    Notify(mntPaused);
  });
}

void TVantrelInventoryManufacturingProcess::Abort(bool ADestroyOnFinish) {
  inventory_detail::OnMainThread([this] {
    inventory_detail::TLock LGuard(FInventory);
    if (FFinished) return;  // a run reports its end once
    if (FManufacturingTimer) FManufacturingTimer->SetEnabled(false);
    FManufacturingProgress = 0;
    GiveBack();
    FFinished = true;
    Notify(mntAborted);
  });
  if (ADestroyOnFinish) FManufacturer->RemoveProcess(this);
}

void TVantrelInventoryManufacturingProcess::Complete() {
  inventory_detail::OnMainThread([this] {
    inventory_detail::TLock LGuard(FInventory);
    if (FFinished) return;
    if (FManufacturingTimer) FManufacturingTimer->SetEnabled(false);
    FManufacturingProgress = 0;
    if (!FInventory || !ResultsFit(FInventory, *FManufacturer)) {
      // The inventory cannot take the results any more: nothing is lost.
      GiveBack();
      FFinished = true;
      Notify(mntAborted);
      return;
    }
    const TVantrelInventoryCollectables LProduced = FManufacturer->Produce();
    FCollectables->Clear();  // used up
    FFinished = true;
    Notify(mntCompleted);
    if (FManufacturer->OnProduced)
      for (TVantrelInventoryCollectable* LItem : LProduced) FManufacturer->OnProduced(FManufacturer, this, LItem);
  });
}

// ---------------------------------------------------------------------------
// The inventory's share

TVantrelInventoryManufacturer* TVantrelInventory::GetSuitableManufacturer(
    const TVantrelInventoryCollectables& AItemList) const {
  std::lock_guard LGuard(FLock);
  for (int I = 0; I < FManufacturers->Count(); ++I) {
    TVantrelInventoryManufacturer* LManufacturer = FManufacturers->Items(I);
    if (LManufacturer->Enabled() && LManufacturer->Verify(AItemList)) return LManufacturer;
  }
  return nullptr;
}

std::vector<TVantrelInventoryManufacturer*> TVantrelInventory::GetSuitableManufacturers(
    const TVantrelInventoryCollectables& AItemList) const {
  std::lock_guard LGuard(FLock);
  std::vector<TVantrelInventoryManufacturer*> LResult;
  for (int I = 0; I < FManufacturers->Count(); ++I) {
    TVantrelInventoryManufacturer* LManufacturer = FManufacturers->Items(I);
    if (LManufacturer->Enabled() && LManufacturer->Verify(AItemList)) LResult.push_back(LManufacturer);
  }
  return LResult;
}

TVantrelInventoryManufacturingProcess* TVantrelInventory::Manufacture(const TVantrelInventoryCollectables& AItemList) {
  return inventory_detail::OnMainThread([&]() -> TVantrelInventoryManufacturingProcess* {
    std::lock_guard LGuard(FLock);
    TVantrelInventoryManufacturer* LManufacturer = GetSuitableManufacturer(AItemList);
    return LManufacturer ? StartManufacturing(LManufacturer, AItemList) : nullptr;
  });
}

TVantrelInventoryManufacturingProcess* TVantrelInventory::Manufacture(TVantrelInventoryManufacturer* AManufacturer,
                                                                      const TVantrelInventoryCollectables& AItemList) {
  return inventory_detail::OnMainThread([&]() -> TVantrelInventoryManufacturingProcess* {
    std::lock_guard LGuard(FLock);
    if (!AManufacturer || AItemList.empty() || !AManufacturer->Enabled() || !AManufacturer->Verify(AItemList))
      return nullptr;
    return AManufacturer->Start(AItemList);
  });
}

TVantrelInventoryManufacturingProcess* TVantrelInventory::StartManufacturing(
    TVantrelInventoryManufacturer* AManufacturer, const TVantrelInventoryCollectables& AItemList) {
  if (!AManufacturer || AItemList.empty()) return nullptr;
  return AManufacturer->Start(AItemList);
}

TVantrelInventoryManufacturingProcess* TVantrelInventory::Reshape(TVantrelInventoryCollectable* AItem, bool AUpgrade) {
  return inventory_detail::OnMainThread([&]() -> TVantrelInventoryManufacturingProcess* {
    std::lock_guard LGuard(FLock);
    if (!AItem || !(AUpgrade ? AItem->IsUpgradable() : AItem->IsDowngradable())) return nullptr;
    TVantrelInventoryItemTemplate* LTemplate = AItem->Template();
    const std::string LId = LTemplate->Id() + (AUpgrade ? "-Upgrade" : "-Downgrade");
    TVantrelInventoryManufacturer* LManufacturer = FindManufacturer(LId);
    if (!LManufacturer) {
      LManufacturer = AddManufacturer(LId);
      LManufacturer->SetKind(AUpgrade ? TManufacturingProcessKind::Upgrading : TManufacturingProcessKind::Downgrading);
      LManufacturer->AddIngredient(LTemplate, 1);
      LManufacturer->AddResultItem(AUpgrade ? LTemplate->UpgradeItem() : LTemplate->DowngradeItem(), 1);
    }
    return LManufacturer->Start({AItem});
  });
}

TVantrelInventoryManufacturingProcess* TVantrelInventory::Upgrade(TVantrelInventoryCollectable* AItem) {
  return Reshape(AItem, true);
}

TVantrelInventoryManufacturingProcess* TVantrelInventory::Downgrade(TVantrelInventoryCollectable* AItem) {
  return Reshape(AItem, false);
}

}  // namespace vantrel
