// Crafting in the inventory: manufacturers (recipes), their processes counting down
// on 100 ms timers, upgrades and downgrades. A run never loses or duplicates an item:
// it starts only when the offered items cover the ingredients and the results can be
// collected, it counts each offered item once, it keeps what it consumed until it
// completes, and an aborted run (or one whose results no longer fit when it completes,
// or whose manufacturer leaves the inventory) gives everything back.
#include <map>
#include <unordered_set>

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

// The collectables a run consumed: it holds them, and no other run may take them.
class TVantrelInventoryConsumedItems final : public TVantrelInventoryCollectablesCollection {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TVantrelInventoryConsumedItems>("TVantrelInventoryConsumedItems", "Vantrel.Utils.Inventory",
                                                      TVantrelInventoryCollectablesCollection::ClassInfo())
            .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
};

// The offered items a run may take, each once: those with a template that no run holds
// (held by this inventory, another one, or none).
TVantrelInventoryCollectables Offered(const TVantrelInventoryCollectables& AItemList) {
  TVantrelInventoryCollectables LResult;
  std::unordered_set<const TVantrelInventoryCollectable*> LSeen;
  for (TVantrelInventoryCollectable* LItem : AItemList)
    if (LItem && LItem->Template() && !dynamic_cast<const TVantrelInventoryConsumedItems*>(LItem->Collection()) &&
        LSeen.insert(LItem).second)
      LResult.push_back(LItem);
  return LResult;
}

// Offered units per template id, counted as a run consumes them.
std::map<std::string, int64_t> OfferedOf(const TVantrelInventoryCollectables& AItemList) {
  std::map<std::string, int64_t> LOffered;
  for (const TVantrelInventoryCollectable* LItem : Offered(AItemList))
    LOffered[LItem->Template()->Id()] += std::max(LItem->Quantity(), 0);
  return LOffered;
}

// The inventory whose collected items hold AItem, or none.
TVantrelInventory* HolderOf(const TVantrelInventoryCollectable* AItem) {
  TVantrelInventory* LInventory = nullptr;
  try {
    LInventory = AItem->Inventory();
  } catch (const Exception&) {
    LInventory = nullptr;  // a collection of something else
  }
  return LInventory && AItem->Collection() == LInventory->CollectedItems() ? LInventory : nullptr;
}

bool Covers(const TVantrelInventoryManufacturer& AManufacturer, const TVantrelInventoryCollectables& AItemList) {
  const auto LOffered = OfferedOf(AItemList);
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
  if (OfferedOf(AItemList).empty()) return false;
  return Covers(*this, AItemList);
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
    if (!Covers(*this, AItemList) || !ResultsFit(LInventory, *this)) return nullptr;
    // Runs that finished without being removed (at once, or by a direct call) go now.
    std::vector<std::unique_ptr<TVantrelInventoryManufacturingProcess>> LFinished;
    for (auto& LRun : FProcesses)
      if (LRun->Finished()) LFinished.push_back(std::move(LRun));
    std::erase(FProcesses, nullptr);
    LFinished.clear();
    FProcesses.push_back(std::make_unique<TVantrelInventoryManufacturingProcess>(this, FKind));
    TVantrelInventoryManufacturingProcess* LProcess = FProcesses.back().get();
    const TAlive LSelf(LifeToken()), LRun(LProcess->LifeToken());
    if (LInventory->OnAddManufacturing && !LInventory->IsDestroying()) {
      LInventory->OnAddManufacturing(LInventory, LProcess);
      if (!LSelf || !LRun) return nullptr;  // a handler let the manufacturer or the run go
    }
    if (!LProcess->Start(AItemList)) {
      // A handler changed what the run would take: it has nothing to do.
      if (LSelf && LRun) RemoveProcess(LProcess);
      return nullptr;
    }
    // A run that completed at once is returned too: the caller tells it from a refusal.
    return LRun ? LProcess : nullptr;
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
  FCollectables.reset(New<TVantrelInventoryConsumedItems>(FInventory, TVantrelInventoryCollectable::ClassInfo()));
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
    if (!FInventory || !Covers(*FManufacturer, AItemList) || !ResultsFit(FInventory, *FManufacturer)) return false;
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
  // What an item from elsewhere becomes here: the recipe's template of its id.
  std::map<std::string, TVantrelInventoryItemTemplate*> LKinds;
  for (const auto& LEntry : FManufacturer->Ingredients())
    if (LEntry->Template()) LKinds.emplace(LEntry->Template()->Id(), LEntry->Template());
  const auto LTakeIn = [&](TVantrelInventoryCollectable* ATaken) {
    TVantrelInventoryItemTemplate* LKind = LKinds[ATaken->Template()->Id()];
    if (ATaken->Template()->Collection() != FInventory->ItemTemplates() && LKind) ATaken->SetTemplate(LKind);
  };
  for (TVantrelInventoryCollectable* LItem : Offered(AItemList)) {
    int64_t& LNeed = LNeeds[LItem->Template()->Id()];
    if (LNeed <= 0) continue;
    // The inventory the item leaves hears of it (none for an item of no inventory).
    TVantrelInventory* LHolder = HolderOf(LItem);
    inventory_detail::TLock LHolderGuard(LHolder);
    const int64_t LHeld = LItem->Quantity();
    if (LNeed < LHeld) {
      // Part of a stack: the process keeps the units it took as an item of its own.
      auto* LTaken = static_cast<TVantrelInventoryCollectable*>(FCollectables->Add());
      LTaken->Assign(LItem);
      LTaken->SetQuantity(int32_t(LNeed));
      LTakeIn(LTaken);
      LItem->SetQuantity(int32_t(LHeld - LNeed));
      LNeed = 0;
      if (LHolder) LHolder->NotifyItem(LItem, TInventoryNotification::cnExtracted);
    } else {
      LNeed -= LHeld;
      const TAlive LAlive(LItem->LifeToken());
      if (LHolder) LHolder->NotifyItem(LItem, TInventoryNotification::cnRemoved);
      if (!LAlive) continue;  // a handler freed it: nothing to keep
      LItem->SetCollection(FCollectables.get());
      LTakeIn(LItem);
    }
  }
}

void TVantrelInventoryManufacturingProcess::GiveBack() {
  if (!FInventory || !FCollectables) return;
  while (FCollectables->Count() > 0) {
    TVantrelInventoryCollectable* LItem = FCollectables->Items(0);
    // Given back as a template the inventory holds (one it let go meanwhile is not).
    inventory_detail::TakeTemplateHere(*FInventory, *LItem);
    TVantrelInventoryItemTemplate* LTemplate = LItem->Template();
    TVantrelInventoryCollectable* LStack =
        LTemplate && LTemplate->IsPooled() ? FInventory->FindFirstCollectedItem(LTemplate) : nullptr;
    // Into the stack when it has room for all of them (the one given back is let go:
    // freed, unless an array handed out holds it); else as an item of its own.
    if (LStack && int64_t(LStack->Quantity()) + LItem->Quantity() <= INT32_MAX) {
      LStack->SetQuantity(LStack->Quantity() + LItem->Quantity());
      LItem->LetGoToArrays();
    } else {
      LItem->SetCollection(FInventory->CollectedItems());
      FInventory->NotifyItem(LItem, TInventoryNotification::cnAdded);
    }
  }
}

void TVantrelInventoryManufacturingProcess::DropConsumed(const TVantrelInventoryItemTemplate* ATemplate) {
  inventory_detail::TLock LGuard(FInventory);
  for (int I = FCollectables ? FCollectables->Count() - 1 : -1; I >= 0; --I) {
    TVantrelInventoryCollectable* LItem = FCollectables->Items(I);
    if (LItem->Template() != ATemplate) continue;
    // As dropped by its template: freed, unless an array handed out still holds it.
    LItem->LetGoToArrays();
  }
}

void TVantrelInventoryManufacturingProcess::LeaveInventory() {
  const TAlive LSelf(FLifeToken);
  Abort(false);
  if (!LSelf) return;  // a handler of the abort let it go
  inventory_detail::TLock LGuard(FInventory);
  FInventory = nullptr;  // it gave everything back; the inventory may go before it does
}

void TVantrelInventoryManufacturer::LeaveInventory() {
  inventory_detail::OnMainThread([this] {
    std::vector<TVantrelInventoryManufacturingProcess*> LRuns;
    for (const auto& LRun : FProcesses) LRuns.push_back(LRun.get());
    TWatchedList(LRuns).ForEach([](TVantrelInventoryManufacturingProcess* ARun) { ARun->LeaveInventory(); });
  });
}

void TVantrelInventoryManufacturingProcess::DoOnManufacturingTimer(TObject*) {
  bool LFinished = false;
  const TAlive LSelf(FLifeToken);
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
    if (!LSelf) return;  // a handler let the run (or its manufacturer) go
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
    FCollectables->Clear();  // used up: freed, unless an array handed out holds them
    FFinished = true;
    const TAlive LSelf(FLifeToken);
    Notify(mntCompleted);
    TWatchedList(LProduced).ForEach(LSelf, [this](TVantrelInventoryCollectable* AItem) {
      if (FManufacturer->OnProduced) FManufacturer->OnProduced(FManufacturer, this, AItem);
    });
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
