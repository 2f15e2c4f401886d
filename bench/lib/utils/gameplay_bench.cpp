// Gameplay data at scale: a dialogue system of 20,000 items (each with one event)
// created in code and loaded from its file, as a large game's dialogue asset is.
// Every new object gets an identifier no other object of the system has; the goal is
// both under a second.
#include <benchmark/benchmark.h>

#include "lib/utils/dialogue_system.h"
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

}  // namespace
