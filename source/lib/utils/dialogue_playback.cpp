// Dialogue playback: starting and stopping dialogues and items, display timers,
// answers, skipping, pausing, and running item events (the application's handler
// first, then the built-in actions of method, property and redirect events). All of
// it runs on the main thread; display timers fire from its timer service.
#include "lib/utils/dialogue_system.h"

#include "platform/fmx/timer.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

// Redirect events start items from within starting an item; a chain of them that
// leads back and forth ends here.
constexpr int KMaxStartDepth = 32;

// Handlers may free what they are told about (a dialogue from OnStopDialogue, all
// dialogues from OnEndItemTimeout, ...): after anything that may have run a handler,
// playback goes on only with what is alive.

// Counts nested StartItem calls; the count is left alone once its dialogue went.
class TDepthGuard {
 public:
  TDepthGuard(int& ADepth, const TAlive& AOwner) : FDepth(ADepth), FOwner(AOwner) { ++FDepth; }
  ~TDepthGuard() {
    if (FOwner) --FDepth;
  }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int& FDepth;
  const TAlive& FOwner;
};

// The item a reference or a redirect leads to. An empty target (a dialogue still being
// made) leads nowhere, as one whose item is gone: it would otherwise find the first
// item without an id.
TVantrelDialogueItem* TargetItem(TVantrelDialogue& ADialogue, const std::string& ATarget) {
  return ATarget.empty() ? nullptr : ADialogue.FindItem(ATarget);
}

TVantrelDialogueItems AllChildren(const TVantrelDialogueParentItem& AParent) {
  TVantrelDialogueItems LResult;
  const TVantrelDialogueItemCollection* LItems = AParent.Items();
  for (int I = 0; LItems && I < LItems->Count(); ++I) LResult.push_back(LItems->Items(I));
  return LResult;
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

bool TVantrelDialogueItem::TimerRunning() const { return FTimer && FTimer->Enabled(); }

void TVantrelDialogueItem::SetTimerRunning(bool AValue) {
  if (!AValue) {
    if (FTimer) FTimer->SetEnabled(false);
    return;
  }
  if (!FTimer) return;
  if (FDisplayTime > 0) FTimer->SetInterval(uint32_t(FDisplayTime));
  FTimer->SetEnabled(true);
}

void TVantrelDialogueItem::Start() {
  if (FStarted) return;
  FStarted = true;
  if (TVantrelDialogue* LDialogue = Dialogue(); LDialogue && !LDialogue->FCurrentItem) LDialogue->FCurrentItem = this;
  const TAlive LSelf(LifeToken());
  if (TVantrelDialogueSystem* LSystem = DialogueSystem(); LSystem && LSystem->OnBeginDialogueItem) {
    LSystem->OnBeginDialogueItem(this, GetAvailableItems());
    if (!LSelf) return;
  }
  SetTimerRunning(false);
  if (FDisplayTime > 0) {
    SetTimerRunning(true);
    if (TVantrelDialogueSystem* LSystem = DialogueSystem(); LSystem && LSystem->OnBeginItemTimeout) {
      LSystem->OnBeginItemTimeout(this, FDisplayTime);
      if (!LSelf) return;
    }
  }
  ExecuteEvents(TVantrelDialogueEventTrigger::OnBegin);
}

void TVantrelDialogueItem::Stop(bool ADeep) {
  const TAlive LSelf(LifeToken());
  const auto LStopDeep = [](TVantrelDialogueItem* AChild) { AChild->Stop(true); };
  if (ADeep && !TWatchedList(AllChildren(*this)).ForEach(LSelf, LStopDeep)) return;
  SetTimerRunning(false);
  if (!FStarted) return;
  FStarted = false;
  if (!ExecuteEvents(TVantrelDialogueEventTrigger::OnEnd)) return;
  StopEvents();
  if (!LSelf) return;
  if (TVantrelDialogueSystem* LSystem = DialogueSystem(); LSystem && LSystem->OnEndDialogueItem) {
    LSystem->OnEndDialogueItem(this);
    if (!LSelf) return;
  }
  if (FKind == TVantrelDialogueItemKind::Flow && (!Items() || Items()->Count() == 0))
    if (TVantrelDialogue* LDialogue = Dialogue()) LDialogue->Stop();
}

void TVantrelDialogueItem::StopItems(TVantrelDialogueItemKind AKind) {
  TWatchedList(GetAvailableItems()).ForEach(TAlive(LifeToken()), [AKind](TVantrelDialogueItem* AItem) {
    if (AItem->Kind() == AKind) AItem->Stop(false);
  });
}

void TVantrelDialogueItem::StopEvents() {
  if (TVantrelDialogueSystem* LSystem = DialogueSystem(); !LSystem || !LSystem->OnEndDialogueItemEvent) return;
  const TAlive LSelf(LifeToken());
  std::vector<TVantrelDialogueItemEvent*> LEvents;
  for (int I = 0; FEvents && I < FEvents->Count(); ++I)
    if (FEvents->Items(I)->Enabled()) LEvents.push_back(FEvents->Items(I));
  TWatchedList(LEvents).ForEach(LSelf, [this](TVantrelDialogueItemEvent* AEvent) {
    if (TVantrelDialogueSystem* LSystem = DialogueSystem(); LSystem && LSystem->OnEndDialogueItemEvent)
      LSystem->OnEndDialogueItemEvent(AEvent, nullptr);
  });
}

bool TVantrelDialogueItem::ExecuteEvents(TVantrelDialogueEventTrigger ATrigger) {
  return TWatchedList(GetAvailableEvents(ATrigger))
      .ForEach(TAlive(LifeToken()), [](TVantrelDialogueItemEvent* AEvent) { AEvent->Execute(); });
}

void TVantrelDialogueItem::DoOnTimeout(TObject*) {
  SetTimerRunning(false);  // a display time fires once
  const TAlive LSelf(LifeToken());
  if (TVantrelDialogueSystem* LSystem = DialogueSystem(); LSystem && LSystem->OnEndItemTimeout) {
    LSystem->OnEndItemTimeout(this);
    if (!LSelf) return;
  }
  if (!ExecuteEvents(TVantrelDialogueEventTrigger::OnTimeout)) return;
  TVantrelDialogue* LDialogue = Dialogue();
  switch (FKind) {
    case TVantrelDialogueItemKind::Question:
      Stop(false);  // the dialogue stays on it until an answer is selected
      break;
    case TVantrelDialogueItemKind::Flow: {
      const TVantrelDialogueItems LNext = GetAvailableItems();
      if (!LNext.empty() && LDialogue) LDialogue->StartItem(LNext.front());
      if (LSelf) Stop(false);
      break;
    }
    case TVantrelDialogueItemKind::Reference:
      if (LDialogue)
        if (TVantrelDialogueItem* LTarget = TargetItem(*LDialogue, FReference)) LDialogue->StartItem(LTarget);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Dialogues

void TVantrelDialogue::Start() {
  FStarted = false;
  FPaused = false;
  if (!Items() || Items()->Count() == 0) return;
  FStarted = true;
  TVantrelDialogueSystem* LSystem = DialogueSystem();
  if (LSystem && LSystem->OnStartDialogue) LSystem->OnStartDialogue(this, GetAvailableItems());
}

void TVantrelDialogue::Stop() {
  const TAlive LSelf(LifeToken());
  if (!TWatchedList(AllChildren(*this)).ForEach(LSelf, [](TVantrelDialogueItem* AItem) { AItem->Stop(true); }))
    return;
  // A flow item without children may have stopped the dialogue meanwhile.
  if (FStarted) {
    if (TVantrelDialogueSystem* LSystem = DialogueSystem(); LSystem && LSystem->OnStopDialogue) {
      LSystem->OnStopDialogue(this);
      if (!LSelf) return;  // the handler let the dialogue go
    }
  }
  FStarted = false;
  FPaused = false;
  FCurrentItem = nullptr;
}

void TVantrelDialogue::Pause() {
  if (!FStarted) return;
  if (FPaused) {
    // Resume: each interval starts over.
    for (TVantrelDialogueItem* LItem : FPausedItems) LItem->SetTimerRunning(true);
    FPausedItems.clear();
    FPaused = false;
    return;
  }
  FPaused = true;
  if (TVantrelDialogueItem* LCurrent = FCurrentItem) {
    if (LCurrent->Kind() == TVantrelDialogueItemKind::Question) {
      for (TVantrelDialogueItem* LAnswer : LCurrent->GetAvailableItems())
        if (LAnswer->TimerRunning()) {
          LAnswer->SetTimerRunning(false);
          FPausedItems.push_back(LAnswer);
        }
    } else {
      FPausedItems.clear();
    }
    if (LCurrent->TimerRunning()) {
      LCurrent->SetTimerRunning(false);
      FPausedItems.push_back(LCurrent);
    }
  } else {
    FPausedItems.clear();
  }
  TVantrelDialogueSystem* LSystem = DialogueSystem();
  if (LSystem && LSystem->OnPauseDialogue) LSystem->OnPauseDialogue(this);
}

void TVantrelDialogue::Skip(bool ASingleSkip) {
  if (!FStarted || !FCurrentItem || FCurrentItem->Kind() != TVantrelDialogueItemKind::Flow) return;
  TVantrelDialogueItem* const LBegin = FCurrentItem;
  const TAlive LSelf(LifeToken()), LBeginAlive(LBegin->LifeToken());
  TVantrelDialogueItem* LItem = LBegin;
  while (true) {
    const TVantrelDialogueItems LNext = LItem->GetAvailableItems();
    if (LNext.empty()) {
      Stop();
      break;
    }
    LItem = LNext.front();
    if (ASingleSkip || LItem->Kind() != TVantrelDialogueItemKind::Flow) {
      StartItem(LItem);
      break;
    }
  }
  if (!LSelf) return;
  TVantrelDialogueSystem* LSystem = DialogueSystem();
  if (LSystem && LSystem->OnSkippedDialogue)
    LSystem->OnSkippedDialogue(this, LBeginAlive ? LBegin : nullptr, FCurrentItem);
}

void TVantrelDialogue::StartItem(TVantrelDialogueItem* AItem) {
  if (!AItem) throw Exception("invalid dialogue item - empty");
  if (AItem->Dialogue() != this) throw Exception("invalid dialogue item - not belonging to this dialogue");
  if (AItem->Kind() == TVantrelDialogueItemKind::Reference) {
    TVantrelDialogueItem* LTarget = TargetItem(*this, AItem->Reference());
    if (!LTarget) throw Exception("invalid dialogue item - reference not found");
    AItem = LTarget;
  }
  if (AItem == FCurrentItem) return;
  if (FStartDepth >= KMaxStartDepth) {
    Log.d("<WARNING> dialogue \"%s\": items started from one another deeper than %d levels - \"%s\" not started",
          Ident(), KMaxStartDepth, AItem->Ident());
    return;
  }
  const TAlive LSelf(LifeToken()), LItem(AItem->LifeToken());
  TDepthGuard LGuard(FStartDepth, LSelf);
  if (FStarted && FCurrentItem) {
    TVantrelDialogueItem* LPrevious = FCurrentItem;
    LPrevious->Stop(false);
    if (!LSelf || !LItem) return;  // handlers let the dialogue or the item go
    // Stopping may have stopped the dialogue (a flow item without children).
    if (FCurrentItem == LPrevious) FCurrentItem = nullptr;
  }
  FCurrentItem = AItem;
  AItem->Start();
  if (!LSelf) return;
  TVantrelDialogueSystem* LSystem = DialogueSystem();
  if (LSystem && LSystem->OnSkipAvailability)
    LSystem->OnSkipAvailability(this, FCurrentItem,
                                FCurrentItem && FCurrentItem->Kind() == TVantrelDialogueItemKind::Flow);
}

void TVantrelDialogue::SelectItem(TVantrelDialogueItem* AItem) {
  if (!AItem || AItem->Kind() != TVantrelDialogueItemKind::Answer) return;
  const TAlive LSelf(LifeToken()), LAnswer(AItem->LifeToken());
  if (auto* LQuestion = dynamic_cast<TVantrelDialogueItem*>(AItem->Parent())) {
    LQuestion->StopItems(TVantrelDialogueItemKind::Answer);
    if (!LSelf || !LAnswer) return;
  }
  const TVantrelDialogueItems LNext = AItem->GetAvailableItems();
  if (!LNext.empty()) {
    StartItem(LNext.front());
  } else if (TVantrelDialogue* LDialogue = AItem->Dialogue()) {
    LDialogue->Stop();
  }
}

// ---------------------------------------------------------------------------
// Events

TObject* TVantrelDialogueItemEvent::ResolveScope() {
  if (FScope.empty() || SameText(FScope, "self")) return this;
  TVantrelDialogueItem* LItem = DialogueItem();
  if (SameText(FScope, "ui")) return LItem ? LItem->UIElement() : nullptr;
  if (TVantrelDialogue* LDialogue = LItem ? LItem->Dialogue() : nullptr)
    if (TVantrelDialogueItem* LFound = LDialogue->FindItem(FScope)) return LFound;
  TVantrelDialogueSystem* LSystem = DialogueSystem();
  return LSystem ? LSystem->GetVariable(FScope) : nullptr;
}

void TVantrelDialogueItemEvent::Execute() {
  if (!Enabled()) return;
  TObject* LScope = ResolveScope();
  bool LHandled = false;
  if (TVantrelDialogueSystem* LSystem = DialogueSystem(); LSystem && LSystem->OnBeginDialogueItemEvent) {
    const TAlive LSelf(LifeToken());
    LSystem->OnBeginDialogueItemEvent(this, LScope, LHandled);
    if (!LSelf) return;
    LScope = ResolveScope();  // the handler may have let the scope go
  }
  // An event with Iterations n acts from its n-th execution on.
  if (FIterations > 0 && ++FIterationCount < FIterations) LHandled = true;
  if (LHandled) return;
  TVantrelDialogueItem* LItem = DialogueItem();
  if (!LItem) return;
  switch (FKind) {
    case TVantrelDialogueEventKind::Method:
      if (LScope) InvokeMethod(LScope);
      break;
    case TVantrelDialogueEventKind::ObjProperty:
      if (LScope) SetProperty(LScope);
      break;
    case TVantrelDialogueEventKind::Redirect:
      if (TVantrelDialogue* LDialogue = LItem->Dialogue())
        if (TVantrelDialogueItem* LTarget = TargetItem(*LDialogue, GetCurrentData())) LDialogue->StartItem(LTarget);
      break;
    default:
      break;  // the application acts on texts, media and timers in its handler
  }
}

void TVantrelDialogueItemEvent::InvokeMethod(TObject* AScope) {
  const std::string LName = GetCurrentData();
  if (LName.empty()) return;
  const TVantrelDialogueParameters& LParameters = Parameters();
  if (!LParameters.ContainsKey("property") || !LParameters.ContainsKey("value")) return;
  const TMethodInfo* LMethod = AScope->ClassType()->FindMethod(LName);
  if (!LMethod) return;
  // The arguments are the parameters' values in their order (as the file lists them).
  std::vector<TValue> LArguments;
  for (const auto& LPair : LParameters) LArguments.push_back(LPair.Value);
  try {
    LMethod->Invoke(*AScope, LArguments);
  } catch (const std::exception& E) {
    Log.d("failure in event.execute(method) on calling method: \"%s\" - %s", LName, E.what());
  }
}

void TVantrelDialogueItemEvent::SetProperty(TObject* AScope) {
  const TVantrelDialogueParameters& LParameters = Parameters();
  if (LParameters.IsEmpty()) return;
  const auto& LFirst = *LParameters.begin();
  try {
    SetObjectProperty(AScope, LFirst.Key, LFirst.Value);
  } catch (const std::exception& E) {
    Log.d("failure in event.execute(method) on setting property: \"%s\" - %s", LFirst.Key, E.what());
  }
}

}  // namespace vantrel
