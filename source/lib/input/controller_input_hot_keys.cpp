// Hot keys with their combinations, the raw maps that find them, and sequences.
//
// The hot-key thread reads these lists under the controller's lock, so every change to
// their structure (items added or removed, copied collections) takes that lock too, and
// the values the raw maps are built from are written under the hot-key collection's
// monitor.
#include "lib/input/controller_input.h"
#include "platform/fmx/actions.h"
#include "platform/fmx/form_stream.h"

namespace vantrel {

namespace {

// The controller whose lists hold AObject (through the owners of its collections).
TVantrelInputController* ControllerOf(const TPersistent* AObject) {
  for (const TPersistent* P = AObject; P; P = P->GetOwner())
    if (auto* LController = dynamic_cast<const TVantrelInputController*>(P))
      return const_cast<TVantrelInputController*>(LController);
  return nullptr;
}

// The controller's lock, when the object belongs to a controller.
class TListLock {
 public:
  explicit TListLock(const TPersistent* AObject) : FController(ControllerOf(AObject)) {
    if (FController) FController->Lock().Enter();
  }
  ~TListLock() {
    if (FController) FController->Lock().Leave();
  }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TVantrelInputController* FController;
};

// The monitor of the hot-key collection, when there is one.
class TRawMapLock {
 public:
  explicit TRawMapLock(TVantrelHotKeyCollection* ACollection) : FCollection(ACollection) {
    if (FCollection) TMonitor::Enter(FCollection);
  }
  ~TRawMapLock() {
    if (FCollection) TMonitor::Exit(FCollection);
  }
  TRawMapLock(const TRawMapLock&) = delete;
  TRawMapLock& operator=(const TRawMapLock&) = delete;

 private:
  TVantrelHotKeyCollection* FCollection;
};

TVantrelHotKeyCollection* HotKeyCollectionOf(const TVantrelHotKeyItem* AItem) {
  return AItem ? dynamic_cast<TVantrelHotKeyCollection*>(AItem->Collection()) : nullptr;
}

// Runs a queued trigger's handler, then its action, unless the handler freed the item.
template <class TItem, class TCall>
void RunHandlerThenAction(TItem* AItem, const std::shared_ptr<char>& AAlive, TCall ACall) {
  const std::weak_ptr<char> LAlive = AAlive;
  ACall();
  if (LAlive.expired()) return;
  if (TAction* LAction = AItem->Action()) LAction->Execute();
}

}  // namespace

// ---------------------------------------------------------------------------
// Combination items.

TClass TVantrelHotKeyInputItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelHotKeyInputItem>("TVantrelHotKeyInputItem", "Vantrel.Controller.Input",
                                             TCollectionItem::ClassInfo())
          .Property("DisplayName", &TVantrelHotKeyInputItem::DisplayName, &TVantrelHotKeyInputItem::SetDisplayName)
          .Default("")
          .Property("Kind", &TVantrelHotKeyInputItem::Kind, &TVantrelHotKeyInputItem::SetKind)
          .Property("Code", &TVantrelHotKeyInputItem::Code, &TVantrelHotKeyInputItem::SetCode)
          .Build();
  return LInfo;
}

void TVantrelHotKeyInputItem::Construct(TCollection* ACollection) {
  TListLock LLock(ACollection);
  TCollectionItem::Construct(ACollection);
}

void TVantrelHotKeyInputItem::BeforeDestruction() {
  TListLock LLock(this);
  TCollectionItem::BeforeDestruction();
}

void TVantrelHotKeyInputItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelHotKeyInputItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FName = LSource->FName;
  {
    TRawMapLock LLock(HotKeyCollectionOf(HotKey()));
    FKind = LSource->FKind;
    FCode = LSource->FCode;
  }
  UpdateHotKey();
}

void TVantrelHotKeyInputItem::SetDisplayName(const std::string& AValue) {
  FName = AValue;
  TCollectionItem::SetDisplayName(AValue);
}

void TVantrelHotKeyInputItem::SetKind(TVantrelInputDeviceType AValue) {
  {
    TRawMapLock LLock(HotKeyCollectionOf(HotKey()));
    FKind = AValue;
  }
  UpdateHotKey();
}

void TVantrelHotKeyInputItem::SetCode(int64_t AValue) {
  {
    TRawMapLock LLock(HotKeyCollectionOf(HotKey()));
    FCode = AValue;
  }
  UpdateHotKey();
}

void TVantrelHotKeyInputItem::UpdateHotKey() {
  if (TVantrelHotKeyItem* LHotKey = HotKey()) LHotKey->Update();
}

TVantrelHotKeyItem* TVantrelHotKeyInputItem::HotKey() const {
  auto* LCombinations = dynamic_cast<TVantrelHotKeyCombinations*>(Collection());
  return LCombinations ? LCombinations->Item() : nullptr;
}

TClass TVantrelHotKeyCombinations::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelHotKeyCombinations>(
                                  "TVantrelHotKeyCombinations", "Vantrel.Controller.Input", TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelHotKeyItem* TVantrelHotKeyCombinations::Item() const { return dynamic_cast<TVantrelHotKeyItem*>(GetOwner()); }

void TVantrelHotKeyCombinations::Update(TCollectionItem* /*AItem*/) {
  if (TVantrelHotKeyItem* LHotKey = Item()) LHotKey->Update();
}

// ---------------------------------------------------------------------------
// Hot keys.

TClass TVantrelHotKeyItem::ClassInfo() {
  using T = TVantrelHotKeyItem;
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelHotKeyItem", "Vantrel.Controller.Input", TCollectionItem::ClassInfo())
          .Property("Name", &T::Name, &T::SetName)
          .Default("")
          .Property("Enabled", &T::Enabled, &T::SetEnabled)
          .Default(true)
          .Property("TriggerOnActivate", &T::TriggerOnActivate, &T::SetTriggerOnActivate)
          .Default(true)
          .Property("TriggerOnDeactivate", &T::TriggerOnDeactivate, &T::SetTriggerOnDeactivate)
          .Default(false)
          .Property("Combinations", &T::Combinations, &T::SetCombinations)
          .Property("LockTime", &T::LockTime, &T::SetLockTime)
          .Default(uint32_t(10))
          .Property("Action", &T::Action, &T::SetAction)
          .Event("OnTriggered", &T::OnTriggered)
          .Build();
  return LInfo;
}

void TVantrelHotKeyItem::Construct(TCollection* ACollection) {
  FCombinations.reset(New<TVantrelHotKeyCombinations>(this, TVantrelHotKeyInputItem::ClassInfo()));
  TListLock LLock(ACollection);
  TCollectionItem::Construct(ACollection);
}

void TVantrelHotKeyItem::BeforeDestruction() {
  {
    TListLock LLock(this);
    if (TVantrelInputController* LController = ControllerOf(this)) LController->ForgetHotKey(this);
    TCollectionItem::BeforeDestruction();
  }
  // Triggers queued for this hot key are dropped with it.
  TThread::RemoveQueuedEvents(this);
}

TVantrelHotKeyItem::~TVantrelHotKeyItem() = default;

void TVantrelHotKeyItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelHotKeyItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  TListLock LLock(this);
  FName = LSource->FName;
  {
    TRawMapLock LMapLock(HotKeyCollectionOf(this));
    FEnabled = LSource->FEnabled;
    FTriggerOnActivate = LSource->FTriggerOnActivate;
    FTriggerOnDeactivate = LSource->FTriggerOnDeactivate;
  }
  FTag = LSource->FTag;
  FCombinations->Assign(LSource->FCombinations.get());
  SetLockTime(LSource->LockTime());
  SetAction(LSource->FAction);
  OnTriggered = LSource->OnTriggered;
  FlagRawMaps();
}

void TVantrelHotKeyItem::SetName(const std::string& AValue) {
  TListLock LLock(this);
  FName = AValue;
}

void TVantrelHotKeyItem::SetEnabled(bool AValue) {
  {
    TRawMapLock LLock(HotKeyCollectionOf(this));
    FEnabled = AValue;
  }
  FlagRawMaps();
}

void TVantrelHotKeyItem::SetTriggerOnActivate(bool AValue) {
  {
    TRawMapLock LLock(HotKeyCollectionOf(this));
    FTriggerOnActivate = AValue;
  }
  FlagRawMaps();
}

void TVantrelHotKeyItem::SetTriggerOnDeactivate(bool AValue) {
  {
    TRawMapLock LLock(HotKeyCollectionOf(this));
    FTriggerOnDeactivate = AValue;
  }
  FlagRawMaps();
}

void TVantrelHotKeyItem::SetCombinations(TVantrelHotKeyCombinations* AValue) {
  TListLock LLock(this);
  FCombinations->Assign(AValue);
}

void TVantrelHotKeyItem::SetAction(TAction* AValue) {
  FAction = AValue;
  // The controller clears the reference when the action goes away.
  if (AValue)
    if (TVantrelInputController* LController = ControllerOf(this)) LController->FreeNotification(AValue);
}

void TVantrelHotKeyItem::FlagRawMaps() {
  if (TVantrelHotKeyCollection* LCollection = HotKeyCollectionOf(this)) LCollection->SetUpdateRawMap();
}

void TVantrelHotKeyItem::Update() { FlagRawMaps(); }

void TVantrelHotKeyItem::ClearInputs() {
  TListLock LLock(this);
  FCombinations->Clear();
}

TVantrelHotKeyInputItem* TVantrelHotKeyItem::AddInput(TVantrelInputDeviceType AKind, int64_t ACode) {
  TListLock LLock(this);
  TVantrelHotKeyInputItem* LInput = FCombinations->Add();
  LInput->SetKind(AKind);
  LInput->SetCode(ACode);
  return LInput;
}

int TVantrelHotKeyItem::IndexOfInput(TVantrelInputDeviceType AKind, int64_t ACode) const {
  for (int I = 0; I < FCombinations->Count(); ++I) {
    const TVantrelHotKeyInputItem* LInput = FCombinations->Items(I);
    if (LInput->Kind() == AKind && LInput->Code() == ACode) return I;
  }
  return -1;
}

TVantrelHotKeyInputItem* TVantrelHotKeyItem::GetOrAddInput(TVantrelInputDeviceType AKind, int64_t ACode) {
  TListLock LLock(this);
  const int LIndex = IndexOfInput(AKind, ACode);
  return LIndex >= 0 ? FCombinations->Items(LIndex) : AddInput(AKind, ACode);
}

TVantrelHotKeyRaw TVantrelHotKeyItem::GetRawKey() const {
  TVantrelHotKeyRaw LRaw = TVantrelHotKeyRaw::Create();
  for (int I = 0; I < FCombinations->Count(); ++I) LRaw.AddInput(FCombinations->Items(I));
  LRaw.Sort();
  return LRaw;
}

void TVantrelHotKeyItem::Trigger(const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) {
  // A copy: the handler may free the item, and with it the member.
  const TVantrelOnHotKeyTriggered LHandler = OnTriggered;
  RunHandlerThenAction(this, FAlive, [&] {
    if (LHandler) LHandler(this, ACurrentInput, AMode);
  });
}

bool TVantrelHotKeyItem::TriggerSync(const TVantrelHotKeyRaw& ACurrentInput, TVantrelInputMode AMode) {
  // A 64-bit clock does not wrap, and a hot key that never triggered is not locked out
  // however small the clock still is.
  const uint64_t LNow = TThread::GetTickCount();
  if (FTriggered && static_cast<int64_t>(LNow - FLastTriggerTime) < static_cast<int64_t>(LockTime())) return false;
  FTriggered = true;
  FLastTriggerTime = LNow;
  const std::weak_ptr<char> LAlive = FAlive;
  TThread::Queue(this, [this, LAlive, ACurrentInput, AMode] {
    if (!LAlive.expired()) Trigger(ACurrentInput, AMode);
  });
  return true;
}

// ---------------------------------------------------------------------------
// The hot-key collection.

TClass TVantrelHotKeyCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelHotKeyCollection>(
                                  "TVantrelHotKeyCollection", "Vantrel.Controller.Input", TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelHotKeyCollection::~TVantrelHotKeyCollection() = default;

void TVantrelHotKeyCollection::Assign(TPersistent* ASource) {
  if (!dynamic_cast<TVantrelHotKeyCollection*>(ASource)) {
    TOwnedCollection::Assign(ASource);
    return;
  }
  // The whole collection is replaced: the sequences find their hot keys among the new ones
  // by name, as after reading a form, however the copy was asked for.
  auto LAssign = [&] {
    TListLock LLock(this);
    {
      TMonitorLock LMapLock(this);
      FUpdateRawMap.store(true, std::memory_order_release);
      FOnActivatedRawMap.reset();
      FOnDeactivatedRawMap.reset();
    }
    TOwnedCollection::Assign(ASource);
  };
  if (TVantrelInputController* LController = Controller())
    LController->ReplaceHotKeys(LAssign);
  else
    LAssign();
}

TVantrelInputController* TVantrelHotKeyCollection::Controller() const {
  return dynamic_cast<TVantrelInputController*>(GetOwner());
}

void TVantrelHotKeyCollection::SetUpdateRawMap() {
  TMonitorLock LLock(this);
  FUpdateRawMap.store(true, std::memory_order_release);
}

void TVantrelHotKeyCollection::Update(TCollectionItem* /*AItem*/) { SetUpdateRawMap(); }

void TVantrelHotKeyCollection::UpdateRawMap() {
  if (!FUpdateRawMap.load(std::memory_order_acquire)) return;
  TListLock LLock(this);
  TMonitorLock LMapLock(this);
  // Cleared first: a change during the rebuild flags it again.
  FUpdateRawMap.store(false, std::memory_order_release);
  if (!FOnActivatedRawMap) FOnActivatedRawMap = std::make_unique<TRawMap>();
  if (!FOnDeactivatedRawMap) FOnDeactivatedRawMap = std::make_unique<TRawMap>();
  FOnActivatedRawMap->Clear();
  FOnDeactivatedRawMap->Clear();
  auto Put = [](TRawMap& AMap, const TVantrelHotKeyRaw& ARaw, TVantrelHotKeyItem* AItem) {
    if (std::vector<TVantrelHotKeyItem*>* LItems = AMap.Find(ARaw))
      LItems->push_back(AItem);
    else
      AMap.Add(ARaw, {AItem});
  };
  for (int I = 0; I < Count(); ++I) {
    TVantrelHotKeyItem* LItem = Items(I);
    if (!LItem->Enabled()) continue;
    const TVantrelHotKeyRaw LRaw = LItem->GetRawKey();
    // A hot key without codes would match every input: it matches none.
    if (LRaw.GetWeight() == 0) continue;
    if (LItem->TriggerOnActivate()) Put(*FOnActivatedRawMap, LRaw, LItem);
    if (LItem->TriggerOnDeactivate()) Put(*FOnDeactivatedRawMap, LRaw, LItem);
  }
}

// ---------------------------------------------------------------------------
// Sequences.

TClass TVantrelInputSequenceHotKeyItem::ClassInfo() {
  using T = TVantrelInputSequenceHotKeyItem;
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelInputSequenceHotKeyItem", "Vantrel.Controller.Input", TCollectionItem::ClassInfo())
          .Property("HotKey", &T::HotKeyName, &T::SetHotKeyName)
          .Default("")
          .Build();
  return LInfo;
}

void TVantrelInputSequenceHotKeyItem::Construct(TCollection* ACollection) {
  TListLock LLock(ACollection);
  TCollectionItem::Construct(ACollection);
}

void TVantrelInputSequenceHotKeyItem::BeforeDestruction() {
  TListLock LLock(this);
  TCollectionItem::BeforeDestruction();
}

void TVantrelInputSequenceHotKeyItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelInputSequenceHotKeyItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  if (!LSource->FHotKey)
    Remember(LSource->FHotKeyName, LSource->FHotKeyIndex, LSource->FHotKeyGone);
  else if (ControllerOf(LSource->FHotKey) == ControllerOf(this))
    SetHotKey(LSource->FHotKey);
  else
    Remember(LSource->FHotKey->Name(), PlaceOf(LSource->FHotKey));
}

void TVantrelInputSequenceHotKeyItem::SetHotKey(TVantrelHotKeyItem* AValue) {
  TListLock LLock(this);
  // A hot key of another controller is not watched by this one (it may go while the
  // sequence stays): the sequence takes this controller's hot key of that name, or of
  // its place when its name does not tell it from the others.
  if (TVantrelInputController* LController = ControllerOf(this); AValue && LController &&
                                                                  ControllerOf(AValue) != LController) {
    Remember(AValue->Name(), PlaceOf(AValue));
    return;
  }
  FHotKey = AValue;
  FHotKeyName = AValue ? AValue->Name() : std::string();
  FHotKeyIndex = -1;
  FHotKeyGone = false;
}

int32_t TVantrelInputSequenceHotKeyItem::PlaceOf(const TVantrelHotKeyItem* AHotKey) {
  const TCollection* LHotKeys = AHotKey->Collection();
  if (!LHotKeys) return -1;
  for (int I = 0; I < LHotKeys->Count(); ++I)
    if (static_cast<const TVantrelHotKeyItem*>(LHotKeys->Items(I))->Name() == AHotKey->Name())
      return LHotKeys->Items(I) == AHotKey && !AHotKey->Name().empty() ? -1 : AHotKey->Index();
  return -1;
}

void TVantrelInputSequenceHotKeyItem::Remember(const std::string& AName, int32_t APlace, bool AGone) {
  TListLock LLock(this);
  FHotKeyName = AName;
  FHotKeyIndex = std::max(APlace, -1);
  FHotKey = nullptr;
  FHotKeyGone = AGone;
  Resolve();
}

void TVantrelInputSequenceHotKeyItem::DefineProperties(TFiler& AFiler) {
  TCollectionItem::DefineProperties(AFiler);
  // A hot key that its name does not find (it has none, or an earlier one has the same)
  // is found again by its place among the controller's hot keys.
  int32_t LPlace = -1;
  bool LGone = false;
  {
    TListLock LLock(this);
    LPlace = FHotKey ? PlaceOf(FHotKey) : FHotKeyIndex;
    LGone = !FHotKey && FHotKeyGone;
  }
  AFiler.DefineProperty(
      "HotKeyIndex",
      [this](TReader& AReader) {
        // After the name (written first) or alone, for a hot key without one.
        const int32_t LPlace = AReader.ReadInteger();
        TListLock LLock(this);
        if (LPlace >= 0) Remember(FHotKeyName, LPlace, FHotKeyGone);
      },
      [LPlace](TWriter& AWriter) { AWriter.WriteInteger(LPlace); }, LPlace >= 0);
  // A reference whose hot key was deleted reads back as it was: waiting for a hot key
  // added under the name, not linked to one of the form's that bears it.
  AFiler.DefineProperty(
      "HotKeyDeleted",
      [this](TReader& AReader) {
        const bool LValue = AReader.ReadBoolean();
        TListLock LLock(this);
        if (LValue) Remember(FHotKeyName, FHotKeyIndex, true);
      },
      [](TWriter& AWriter) { AWriter.WriteBoolean(true); }, LGone);
}

std::string TVantrelInputSequenceHotKeyItem::HotKeyName() const {
  TListLock LLock(this);
  return FHotKey ? FHotKey->Name() : FHotKeyName;
}

void TVantrelInputSequenceHotKeyItem::SetHotKeyName(const std::string& AValue) { Remember(AValue, -1); }

void TVantrelInputSequenceHotKeyItem::Resolve(TVantrelHotKeyItem* AAdded) {
  TVantrelInputController* LController = ControllerOf(this);
  if (FHotKey || !LController) return;
  if (FHotKeyGone) {
    if (!AAdded || FHotKeyName.empty() || AAdded->Name() != FHotKeyName) return;
    FHotKey = AAdded;
    FHotKeyIndex = -1;
    FHotKeyGone = false;
    return;
  }
  // The place counts while the hot key there still bears the name.
  TVantrelHotKeyCollection* LHotKeys = LController->HotKeys();
  if (FHotKeyIndex >= 0 && FHotKeyIndex < LHotKeys->Count() && LHotKeys->Items(FHotKeyIndex)->Name() == FHotKeyName) {
    FHotKey = LHotKeys->Items(FHotKeyIndex);
    return;
  }
  if (FHotKeyName.empty()) return;
  const int LIndex = LController->IndexOfHotKey(FHotKeyName);
  if (LIndex >= 0) FHotKey = LHotKeys->Items(LIndex);
}

TClass TVantrelInputSequenceHotKeyCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelInputSequenceHotKeyCollection>(
                                  "TVantrelInputSequenceHotKeyCollection", "Vantrel.Controller.Input",
                                  TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TClass TVantrelInputSequenceItem::ClassInfo() {
  using T = TVantrelInputSequenceItem;
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelInputSequenceItem", "Vantrel.Controller.Input", TCollectionItem::ClassInfo())
          .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
          .Default("")
          .Property("Enabled", &T::Enabled, &T::SetEnabled)
          .Default(true)
          .Property("Sensitivity", &T::Sensitivity, &T::SetSensitivity)
          .Default(int32_t(500))
          .Property("HotKeys", &T::HotKeys, &T::SetHotKeys)
          .Event("OnTriggered", &T::OnTriggered)
          .Property("Action", &T::Action, &T::SetAction)
          .Build();
  return LInfo;
}

void TVantrelInputSequenceItem::Construct(TCollection* ACollection) {
  FHotKeys.reset(New<TVantrelInputSequenceHotKeyCollection>(this, TVantrelInputSequenceHotKeyItem::ClassInfo()));
  TListLock LLock(ACollection);
  TCollectionItem::Construct(ACollection);
}

void TVantrelInputSequenceItem::BeforeDestruction() {
  {
    TListLock LLock(this);
    TCollectionItem::BeforeDestruction();
  }
  TThread::RemoveQueuedEvents(this);
}

TVantrelInputSequenceItem::~TVantrelInputSequenceItem() = default;

void TVantrelInputSequenceItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelInputSequenceItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  TListLock LLock(this);
  FName = LSource->FName;
  FEnabled = LSource->FEnabled;
  FSensitivity = LSource->FSensitivity;
  FHotKeys->Assign(LSource->FHotKeys.get());
  OnTriggered = LSource->OnTriggered;
  SetAction(LSource->FAction);
}

void TVantrelInputSequenceItem::SetDisplayName(const std::string& AValue) {
  FName = AValue;
  TCollectionItem::SetDisplayName(AValue);
}

void TVantrelInputSequenceItem::SetEnabled(bool AValue) {
  TListLock LLock(this);
  FEnabled = AValue;
}

void TVantrelInputSequenceItem::SetSensitivity(int32_t AValue) {
  TListLock LLock(this);
  FSensitivity = AValue;
}

void TVantrelInputSequenceItem::SetHotKeys(TVantrelInputSequenceHotKeyCollection* AValue) {
  TListLock LLock(this);
  FHotKeys->Assign(AValue);
}

void TVantrelInputSequenceItem::SetAction(TAction* AValue) {
  FAction = AValue;
  if (AValue)
    if (TVantrelInputController* LController = ControllerOf(this)) LController->FreeNotification(AValue);
}

void TVantrelInputSequenceItem::Trigger() {
  const TOnVantrelInputSequenceTriggered LHandler = OnTriggered;
  RunHandlerThenAction(this, FAlive, [&] {
    if (LHandler) LHandler(this);
  });
}

void TVantrelInputSequenceItem::TriggerSync() {
  const std::weak_ptr<char> LAlive = FAlive;
  TThread::Queue(this, [this, LAlive] {
    if (!LAlive.expired()) Trigger();
  });
}

TClass TVantrelInputSequenceCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelInputSequenceCollection>(
                                  "TVantrelInputSequenceCollection", "Vantrel.Controller.Input",
                                  TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

}  // namespace vantrel
