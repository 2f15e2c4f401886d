// Gameplay data at scale: a dialogue system of 20,000 items (each with one event)
// created in code and loaded from its file, as a large game's dialogue asset is
// (every new object gets an identifier no other object of the system has; the goal is
// both under a second); and a long game session's inventory, 200,000 times collecting
// an item and dropping it again, whose resident memory must stay flat ("rss_growth_KiB"
// after a warm-up).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "lib/utils/dialogue_system.h"
#include "lib/utils/inventory.h"
#include "platform/rtl/streams.h"

namespace {

using namespace vantrel;

constexpr int DialogueItems = 20000;

TVantrelDialogueSystem* MakeDialogues(int AItems) {
  auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
  auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
  for (int I = 0; I < AItems; ++I) {
    auto* LItem = static_cast<TVantrelDialogueItem*>(LDialogue->Items()->Add());
    LItem->Text().AddOrSetValue("en-us", "line");
    LItem->Events()->Add();
  }
  return LSystem;
}

void BM_DialogueCreate(benchmark::State& AState) {
  for (auto _ : AState) {
    TObjectPtr<TVantrelDialogueSystem> LSystem(MakeDialogues(DialogueItems));
    benchmark::DoNotOptimize(LSystem.get());
    AState.PauseTiming();
    LSystem.reset();
    AState.ResumeTiming();
  }
  AState.counters["items"] = DialogueItems;
}
BENCHMARK(BM_DialogueCreate)->Unit(benchmark::kMillisecond);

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
