// Gameplay data at scale: a dialogue system of 20,000 items (each with one event)
// created in code and loaded from its file, as a large game's dialogue asset is
// (every new object gets an identifier no other object of the system has; the goal is
// both under a second); and a long game session's inventory, 200,000 times collecting
// an item and dropping it again, whose resident memory must stay flat ("rss_growth_KiB"
// after a warm-up).
//
// How costs grow: BM_DialogueCreate, BM_DialogueFree and BM_InventoryCollect time one
// size each; BM_GameplayScaling times the sizes of each pair in turns and prints the
// ratio of their medians, which stays near 2 where the cost is proportional (freeing one
// dialogue of 80,000 items against 80 of 1,000 near 1), and near 1 where a call costs
// the same whatever else the inventory holds (dropping the first of a template's
// collectables one at a time, collecting into a template that has two stacks).
// BM_InventoryImageList, BM_InventoryMoveAndCollect, BM_InventoryAssignTemplates and
// BM_InventoryClearOneList time one size each, for instruction counts (valgrind
// --tool=callgrind --toggle-collect='*BuildImageList*', '*DragAndCollect*',
// '*AssignTemplates*' or '*ClearInventory*'), where the large size no longer fits the caches.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lib/utils/dialogue_system.h"
#include "lib/utils/inventory.h"
#include "platform/fmx/img_list.h"
#include "platform/rtl/streams.h"

namespace {

using namespace vantrel;

constexpr int DialogueItems = 20000;

// AItems items, each with a text and an event, in each of ADialogues dialogues.
TVantrelDialogueSystem* MakeDialogues(int AItems, int ADialogues = 1) {
  auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
  for (int D = 0; D < ADialogues; ++D) {
    auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
    for (int I = 0; I < AItems; ++I) {
      auto* LItem = static_cast<TVantrelDialogueItem*>(LDialogue->Items()->Add());
      LItem->Text().AddOrSetValue("en-us", "line");
      LItem->Events()->Add();
    }
  }
  return LSystem;
}

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point AStart) { return std::chrono::duration<double>(TClock::now() - AStart).count(); }

// Creating a system of AItems items with their events.
double CreateSeconds(int AItems) {
  const auto LStart = TClock::now();
  TObjectPtr<TVantrelDialogueSystem> LSystem(MakeDialogues(AItems));
  const double LSeconds = SecondsSince(LStart);
  benchmark::DoNotOptimize(LSystem.get());
  return LSeconds;
}

// Freeing a system of ADialogues dialogues of AItems items each.
double FreeSeconds(int AItems, int ADialogues) {
  TObjectPtr<TVantrelDialogueSystem> LSystem(MakeDialogues(AItems, ADialogues));
  const auto LStart = TClock::now();
  LSystem.reset();
  return SecondsSince(LStart);
}

// ACount collects of a template that is not pooled, into an inventory that holds
// nothing else; the limit is lifted.
double CollectSeconds(int ACount) {
  TObjectPtr<TVantrelInventory> LInventory(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  TVantrelInventoryItemTemplate* LArrow = LInventory->AddItemTemplate("arrow");
  LArrow->SetIsPooled(false);
  LArrow->SetMaxQuantity(0);
  LArrow->AddDependency(LInventory->AddItemTemplate("bow"), 1);
  LInventory->Collect("bow");
  TVantrelInventoryCollectState LState;
  const auto LStart = TClock::now();
  for (int I = 0; I < ACount; ++I) LInventory->Collect(LArrow, 1, LState);
  const double LSeconds = SecondsSince(LStart);
  if (LInventory->CollectedItems()->Count() != ACount + 1) std::abort();
  return LSeconds;
}

// An inventory holding AOthers collectables of a template of their own (not pooled).
TVantrelInventory* InventoryWith(int AOthers) {
  auto* LInventory = New<TVantrelInventory>(static_cast<TComponent*>(nullptr));
  TVantrelInventoryItemTemplate* LOther = LInventory->AddItemTemplate("other");
  LOther->SetIsPooled(false);
  LOther->SetMaxQuantity(0);
  TVantrelInventoryCollectState LState;
  for (int I = 0; I < AOthers; ++I) LInventory->Collect(LOther, 1, LState);
  return LInventory;
}

// AItems collectables of a template that is not pooled, held after AOthers others,
// dropped one at a time (each time the first of them).
double DropOneByOneSeconds(int AItems, int AOthers) {
  TObjectPtr<TVantrelInventory> LInventory(InventoryWith(AOthers));
  TVantrelInventoryItemTemplate* LArrow = LInventory->AddItemTemplate("arrow");
  LArrow->SetIsPooled(false);
  LArrow->SetMaxQuantity(0);
  TVantrelInventoryCollectState LState;
  for (int I = 0; I < AItems; ++I) LInventory->Collect(LArrow, 1, LState);
  const auto LStart = TClock::now();
  for (int I = 0; I < AItems; ++I) LInventory->DropCollectedItem(LArrow, false);
  const double LSeconds = SecondsSince(LStart);
  if (LInventory->CollectedItems()->Count() != AOthers) std::abort();
  return LSeconds;
}

// ACount collects of a pooled template held in two stacks (as a file or a give-back
// can leave it), with AOthers other collectables held before them.
double CollectIntoTwoStacksSeconds(int ACount, int AOthers) {
  TObjectPtr<TVantrelInventory> LInventory(InventoryWith(AOthers));
  TVantrelInventoryItemTemplate* LCoin = LInventory->AddItemTemplate("coin");
  LCoin->SetMaxQuantity(0);
  for (int I = 0; I < 2; ++I)
    static_cast<TVantrelInventoryCollectable*>(LInventory->CollectedItems()->Add())->SetTemplate(LCoin);
  TVantrelInventoryCollectState LState;
  const auto LStart = TClock::now();
  for (int I = 0; I < ACount; ++I) LInventory->Collect(LCoin, 1, LState);
  const double LSeconds = SecondsSince(LStart);
  if (LInventory->FindFirstCollectedItem(LCoin)->Quantity() != ACount + 1) std::abort();
  return LSeconds;
}

// AItems collectables of template "a" (after as many of "b" when ABehindOthers, else
// before them) take another template, in the order that costs a list the most: back to
// front into "b", front to back into "b" that already has later ones (also with "b"'s
// first asked for after each), or "a" is freed under them.
enum class TRetemplate { BackToFront, InFrontOfOthers, InFrontReadingEach, TemplateFreed };
double RetemplateSeconds(int AItems, TRetemplate AHow) {
  TObjectPtr<TVantrelInventory> LInventory(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  TVantrelInventoryItemTemplate* LA = LInventory->AddItemTemplate("a");
  TVantrelInventoryItemTemplate* LB = LInventory->AddItemTemplate("b");
  for (TVantrelInventoryItemTemplate* LTemplate : {LA, LB}) {
    LTemplate->SetIsPooled(false);
    LTemplate->SetMaxQuantity(0);
  }
  TVantrelInventoryCollectState LState;
  for (int I = 0; I < AItems; ++I) LInventory->Collect(LA, 1, LState);
  if (AHow == TRetemplate::InFrontOfOthers || AHow == TRetemplate::InFrontReadingEach)
    for (int I = 0; I < AItems; ++I) LInventory->Collect(LB, 1, LState);
  TVantrelInventoryCollectablesCollection& LItems = *LInventory->CollectedItems();
  const auto LStart = TClock::now();
  if (AHow == TRetemplate::BackToFront)
    for (int I = AItems - 1; I >= 0; --I) LItems.Items(I)->SetTemplate(LB);
  else if (AHow == TRetemplate::InFrontOfOthers)
    for (int I = 0; I < AItems; ++I) LItems.Items(I)->SetTemplate(LB);
  else if (AHow == TRetemplate::InFrontReadingEach)
    for (int I = 0; I < AItems; ++I) {
      LItems.Items(I)->SetTemplate(LB);
      if (LInventory->FindFirstCollectedItem(LB) != LItems.Items(0)) std::abort();
    }
  else
    LA->Free();
  // The first read puts them in order again, if it must.
  const TVantrelInventoryCollectable* LFirst =
      LInventory->FindFirstCollectedItem(AHow == TRetemplate::TemplateFreed ? nullptr : LB);
  const double LSeconds = SecondsSince(LStart);
  if (LFirst != LItems.Items(0)) std::abort();
  return LSeconds;
}

// Templates of another inventory assigned over AItems templates, each with an upgrade and
// a dependency, one manufacturer taking each as an ingredient, and a collectable of each:
// every link and entry is pointed at the new template of its id.
[[gnu::noinline]] void AssignTemplates(TVantrelInventory& ATarget, TVantrelInventory& ASource) {
  ATarget.SetItemTemplates(ASource.ItemTemplates());
}

double AssignTemplatesSeconds(int AItems) {
  TObjectPtr<TVantrelInventory> LTarget(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  TObjectPtr<TVantrelInventory> LSource(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  for (TVantrelInventory* LInventory : {LTarget.get(), LSource.get()}) {
    for (int I = 0; I < AItems; ++I) LInventory->AddItemTemplate("t" + std::to_string(I))->SetIsPooled(false);
    TVantrelInventoryManufacturer* LMill = LInventory->AddManufacturer("mill");
    for (int I = 0; I < AItems; ++I) {
      TVantrelInventoryItemTemplate* LTemplate = LInventory->ItemTemplates()->Items(I);
      if (I + 1 < AItems) LTemplate->SetUpgradeItem(LInventory->ItemTemplates()->Items(I + 1));
      if (I > 0) LTemplate->AddDependency(LInventory->ItemTemplates()->Items(I - 1), 1);
      LMill->AddIngredient(LTemplate, 1);
    }
  }
  TVantrelInventoryCollectState LState;
  for (int I = 0; I < AItems; ++I) LTarget->Collect(LTarget->ItemTemplates()->Items(I), 1, LState);
  const auto LStart = TClock::now();
  AssignTemplates(*LTarget, *LSource);
  const double LSeconds = SecondsSince(LStart);
  if (LTarget->CollectedItems()->Items(AItems - 1)->Template() != LTarget->ItemTemplates()->Items(AItems - 1))
    std::abort();
  return LSeconds;
}

// Clear of an inventory whose AItems templates all lead to one list: a template depending
// on all the others, or a manufacturer taking them all that was cut out before.
enum class TOneList { KitTemplate, CutOutManufacturer };

[[gnu::noinline]] void ClearInventory(TVantrelInventory& AInventory) { AInventory.Clear(); }

double ClearOneListSeconds(int AItems, TOneList AHow) {
  TObjectPtr<TVantrelInventory> LInventory(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  TVantrelInventoryItemTemplate* LKit = AHow == TOneList::KitTemplate ? LInventory->AddItemTemplate("kit") : nullptr;
  TObjectPtr<TVantrelInventoryManufacturer> LMill;
  if (!LKit) LMill.reset(LInventory->AddManufacturer("mill"));
  for (int I = 0; I < AItems; ++I) {
    TVantrelInventoryItemTemplate* LTemplate = LInventory->AddItemTemplate("t" + std::to_string(I));
    if (LKit)
      LKit->AddDependency(LTemplate, 1);
    else
      LMill->AddIngredient(LTemplate, 1);
  }
  if (LMill) LInventory->RemoveManufacturer(LMill.get());
  const auto LStart = TClock::now();
  ClearInventory(*LInventory);
  const double LSeconds = SecondsSince(LStart);
  if (LMill && LMill->Ingredients().Count() != 0) std::abort();
  return LSeconds;
}

// The picture list of the smallest level built for AItems visual items (every 16th of
// them named as another, as copies are), their pictures left as they are.
[[gnu::noinline]] const TImageList* BuildImageList(TVantrelInventory& AInventory) { return AInventory.GetImageList(0); }

double ImageListSeconds(int AItems) {
  TObjectPtr<TVantrelInventory> LInventory(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  for (int I = 0; I < AItems; ++I)
    LInventory->AddVisualItem(-1, I % 16 ? "item" + std::to_string(I) : "copy", "a.png", "b.png", "c.png", "");
  LInventory->OnLoadResource = [](TVantrelInventory*, int32_t, const std::string&, TVantrelInventoryVisualItem*,
                                  TBitmap*) {};
  const auto LStart = TClock::now();
  const TImageList* LList = BuildImageList(*LInventory);
  const double LSeconds = SecondsSince(LStart);
  if (LList->Source()->Count() != AItems) std::abort();
  return LSeconds;
}

// AItems collectables held (not pooled), with two stacks of a pooled template among
// them; AItems / 8 times one of them is dragged up to 16 places (every fourth time a new
// one is put among the last 16 instead), as a player sorts by hand, and a unit collected,
// which goes to the pooled template's first stack. (A move or an insertion far from its
// place also shifts the items between it and there by one.)
[[gnu::noinline]] void DragAndCollect(TVantrelInventory& AInventory, TVantrelInventoryItemTemplate* ACoin, int ASteps) {
  TVantrelInventoryCollectablesCollection& LItems = *AInventory.CollectedItems();
  std::mt19937 LRandom(1);
  TVantrelInventoryCollectState LState;
  for (int I = 0; I < ASteps; ++I) {
    const int LFrom = int(LRandom() % unsigned(LItems.Count()));
    const int LBy = int(LRandom() % 33) - 16;
    if (I % 4 == 3)
      LItems.Insert(LItems.Count() - std::abs(LBy));
    else
      LItems.Items(LFrom)->SetIndex(std::clamp(LFrom + LBy, 0, LItems.Count() - 1));
    AInventory.Collect(ACoin, 1, LState);
  }
}

double MoveAndCollectSeconds(int AItems) {
  TObjectPtr<TVantrelInventory> LInventory(InventoryWith(AItems));
  TVantrelInventoryItemTemplate* LCoin = LInventory->AddItemTemplate("coin");
  LCoin->SetMaxQuantity(0);
  for (int LAt : {AItems / 3, 2 * AItems / 3})
    static_cast<TVantrelInventoryCollectable*>(LInventory->CollectedItems()->Insert(LAt))->SetTemplate(LCoin);
  const auto LStart = TClock::now();
  DragAndCollect(*LInventory, LCoin, AItems / 8);
  const double LSeconds = SecondsSince(LStart);
  int64_t LUnits = 0;
  for (const TVantrelInventoryCollectable* LStack : LInventory->FindCollectedItems(LCoin)) LUnits += LStack->Quantity();
  if (LUnits != 2 + AItems / 8) std::abort();
  return LSeconds;
}

void BM_DialogueCreate(benchmark::State& AState) {
  const int LItems = int(AState.range(0));
  for (auto _ : AState) AState.SetIterationTime(CreateSeconds(LItems));
  AState.counters["items"] = LItems;
}
BENCHMARK(BM_DialogueCreate)->Arg(10000)->Arg(DialogueItems)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DialogueFree(benchmark::State& AState) {
  const int LDialogues = int(AState.range(0)), LItems = int(AState.range(1));
  for (auto _ : AState) AState.SetIterationTime(FreeSeconds(LItems, LDialogues));
  AState.counters["items"] = double(LDialogues) * LItems;
}
BENCHMARK(BM_DialogueFree)
    ->Args({1, 40000})
    ->Args({1, 80000})
    ->Args({80, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_InventoryCollect(benchmark::State& AState) {
  const int LCount = int(AState.range(0));
  for (auto _ : AState) AState.SetIterationTime(CollectSeconds(LCount));
  AState.counters["collects"] = LCount;
}
BENCHMARK(BM_InventoryCollect)->Arg(5000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each iteration times every size once, the two of a pair one after the other (in
// turns which goes first); the counters are the ratios of the medians.
void BM_GameplayScaling(benchmark::State& AState) {
  struct TPair {
    const char* Name;
    std::function<double()> Large, Small;
    std::vector<double> LargeTimes, SmallTimes;
  };
  TPair LPairs[] = {
      {"create_20k_over_10k", [] { return CreateSeconds(20000); }, [] { return CreateSeconds(10000); }, {}, {}},
      {"free_1x80k_over_80x1k", [] { return FreeSeconds(80000, 1); }, [] { return FreeSeconds(1000, 80); }, {}, {}},
      {"free_80k_over_40k", [] { return FreeSeconds(80000, 1); }, [] { return FreeSeconds(40000, 1); }, {}, {}},
      {"collect_10k_over_5k", [] { return CollectSeconds(10000); }, [] { return CollectSeconds(5000); }, {}, {}},
      {"drop_one_80k_over_40k", [] { return DropOneByOneSeconds(80000, 0); },
       [] { return DropOneByOneSeconds(40000, 0); }, {}, {}},
      {"drop_one_40k_among_40k_over_alone", [] { return DropOneByOneSeconds(40000, 40000); },
       [] { return DropOneByOneSeconds(40000, 0); }, {}, {}},
      {"collect_2_stacks_among_40k_over_alone", [] { return CollectIntoTwoStacksSeconds(10000, 40000); },
       [] { return CollectIntoTwoStacksSeconds(10000, 0); }, {}, {}},
      {"retemplate_back_to_front_40k_over_5k", [] { return RetemplateSeconds(40000, TRetemplate::BackToFront); },
       [] { return RetemplateSeconds(5000, TRetemplate::BackToFront); }, {}, {}},
      {"retemplate_in_front_40k_over_5k", [] { return RetemplateSeconds(40000, TRetemplate::InFrontOfOthers); },
       [] { return RetemplateSeconds(5000, TRetemplate::InFrontOfOthers); }, {}, {}},
      {"retemplate_read_each_40k_over_5k", [] { return RetemplateSeconds(40000, TRetemplate::InFrontReadingEach); },
       [] { return RetemplateSeconds(5000, TRetemplate::InFrontReadingEach); }, {}, {}},
      {"template_freed_40k_over_5k", [] { return RetemplateSeconds(40000, TRetemplate::TemplateFreed); },
       [] { return RetemplateSeconds(5000, TRetemplate::TemplateFreed); }, {}, {}},
      {"assign_templates_16k_over_2k", [] { return AssignTemplatesSeconds(16000); },
       [] { return AssignTemplatesSeconds(2000); }, {}, {}},
      {"clear_kit_16k_over_2k", [] { return ClearOneListSeconds(16000, TOneList::KitTemplate); },
       [] { return ClearOneListSeconds(2000, TOneList::KitTemplate); }, {}, {}},
      {"clear_cut_out_16k_over_2k", [] { return ClearOneListSeconds(16000, TOneList::CutOutManufacturer); },
       [] { return ClearOneListSeconds(2000, TOneList::CutOutManufacturer); }, {}, {}},
      {"image_list_16k_over_2k", [] { return ImageListSeconds(16000); }, [] { return ImageListSeconds(2000); }, {}, {}},
      {"move_and_collect_80k_over_10k", [] { return MoveAndCollectSeconds(80000); },
       [] { return MoveAndCollectSeconds(10000); }, {}, {}},
  };
  bool LLargeFirst = true;
  for (auto _ : AState) {
    for (TPair& LPair : LPairs) {
      if (LLargeFirst) LPair.LargeTimes.push_back(LPair.Large());
      LPair.SmallTimes.push_back(LPair.Small());
      if (!LLargeFirst) LPair.LargeTimes.push_back(LPair.Large());
    }
    LLargeFirst = !LLargeFirst;
  }
  const auto Median = [](std::vector<double> ATimes) {
    std::nth_element(ATimes.begin(), ATimes.begin() + ATimes.size() / 2, ATimes.end());
    return ATimes[ATimes.size() / 2];
  };
  for (TPair& LPair : LPairs) {
    const double LLarge = Median(LPair.LargeTimes), LSmall = Median(LPair.SmallTimes);
    AState.counters[LPair.Name] = LSmall > 0 ? LLarge / LSmall : 0;
    AState.counters[std::string(LPair.Name).substr(0, std::string(LPair.Name).find("_over")) + "_ms"] = LLarge * 1e3;
  }
}
BENCHMARK(BM_GameplayScaling)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_InventoryImageList(benchmark::State& AState) {
  for (auto _ : AState) AState.SetIterationTime(ImageListSeconds(int(AState.range(0))));
  AState.counters["items"] = double(AState.range(0));
}
BENCHMARK(BM_InventoryImageList)->Arg(2000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InventoryAssignTemplates(benchmark::State& AState) {
  for (auto _ : AState) AState.SetIterationTime(AssignTemplatesSeconds(int(AState.range(0))));
  AState.counters["items"] = double(AState.range(0));
}
BENCHMARK(BM_InventoryAssignTemplates)->Arg(2000)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InventoryClearOneList(benchmark::State& AState) {
  const auto LHow = AState.range(1) ? TOneList::CutOutManufacturer : TOneList::KitTemplate;
  for (auto _ : AState) AState.SetIterationTime(ClearOneListSeconds(int(AState.range(0)), LHow));
  AState.counters["items"] = double(AState.range(0));
}
BENCHMARK(BM_InventoryClearOneList)
    ->Args({2000, 0})
    ->Args({16000, 0})
    ->Args({2000, 1})
    ->Args({16000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_InventoryMoveAndCollect(benchmark::State& AState) {
  for (auto _ : AState) AState.SetIterationTime(MoveAndCollectSeconds(int(AState.range(0))));
  AState.counters["items"] = double(AState.range(0));
}
BENCHMARK(BM_InventoryMoveAndCollect)->Arg(10000)->Arg(80000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DialogueLoad(benchmark::State& AState) {
  TStringStream LFile;
  {
    TObjectPtr<TVantrelDialogueSystem> LSystem(MakeDialogues(DialogueItems));
    LSystem->SaveToStream(LFile);
  }
  for (auto _ : AState) {
    TObjectPtr<TVantrelDialogueSystem> LSystem(New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr)));
    LSystem->LoadFromStream(LFile);
    benchmark::DoNotOptimize(LSystem.get());
    AState.PauseTiming();
    LSystem.reset();
    AState.ResumeTiming();
  }
  AState.counters["items"] = DialogueItems;
  AState.counters["file_MB"] = double(LFile.Size()) / (1 << 20);
}
BENCHMARK(BM_DialogueLoad)->Unit(benchmark::kMillisecond);

// Resident memory in KiB.
double ResidentKiB() {
  long LPages = 0, LResident = 0;
  if (FILE* LFile = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(LFile, "%ld %ld", &LPages, &LResident) != 2) LResident = 0;
    std::fclose(LFile);
  }
  return double(LResident) * double(sysconf(_SC_PAGESIZE)) / 1024;
}

constexpr int SessionCycles = 200000;

// One cycle: an apple with a note is collected, then dropped whole; the caller frees
// what it took out by its pointer (ByPointer), or the inventory frees what is dropped
// by template.
void CollectAndDrop(TVantrelInventory& AInventory, TVantrelInventoryItemTemplate* AApple, bool AByPointer) {
  TVantrelInventoryCollectState LState;
  TVantrelInventoryCollectable* LApple = AInventory.Collect(AApple, 1, LState);
  LApple->Parameters().AddOrSetValue("note", TValue::From(std::string(64, 'n')));
  if (!AByPointer)
    AInventory.DropCollectedItem(AApple, false);
  else if (AInventory.DropCollectedItem(LApple, -1))
    LApple->Free();
}

void BM_InventorySession(benchmark::State& AState) {
  const bool LByPointer = AState.range(0) != 0;
  TObjectPtr<TVantrelInventory> LInventory(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
  TVantrelInventoryItemTemplate* LApple = LInventory->AddItemTemplate("apple");
  LApple->SetIsPooled(false);
  LInventory->AddItemTemplate("bread");
  LInventory->Collect("bread");  // something that stays
  for (int I = 0; I < 10000; ++I) CollectAndDrop(*LInventory, LApple, LByPointer);  // warm-up
  const double LBefore = ResidentKiB();
  for (auto _ : AState)
    for (int I = 0; I < SessionCycles; ++I) CollectAndDrop(*LInventory, LApple, LByPointer);
  AState.counters["cycles"] = SessionCycles;
  AState.counters["rss_growth_KiB"] = ResidentKiB() - LBefore;
  AState.counters["held"] = LInventory->CollectedItems()->Count();
}
BENCHMARK(BM_InventorySession)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
