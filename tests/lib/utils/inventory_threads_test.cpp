// The inventory shared between a worker thread and the main thread, whose timers run
// the crafting processes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "inventory_fixture.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/threads.h"

namespace vantrel {
namespace {

TEST(InventoryThreads, AWorkerCollectsDropsCraftsAndSavesBesideRunningTimers) {
  TObjectPtr<TVantrelInventory> LInventory(testing::MakeWorkshop());
  TVantrelInventoryManufacturer* LSawmill = LInventory->FindManufacturer("sawmill");
  LSawmill->SetTimeNeeded(20);
  TVantrelInventoryItemTemplate* LLog = LInventory->FindItemTemplate("log");
  LInventory->FindItemTemplate("plank")->SetMaxQuantity(0);
  LLog->SetMaxQuantity(0);
  TVantrelInventoryCollectState LState;
  TVantrelInventoryCollectable* LSaw = LInventory->Collect(LInventory->FindItemTemplate("saw"), 1, LState);
  LInventory->Collect(LLog, 10, LState);
  std::atomic<int> LProduced{0};
  LSawmill->OnProduced = [&](TVantrelInventoryManufacturer*, TVantrelInventoryManufacturingProcess*,
                             TVantrelInventoryCollectable* AItem) { LProduced += AItem->Id() == "plank"; };

  std::atomic<bool> LDone{false};
  std::atomic<int> LStarted{0};
  std::thread LWorker([&] {
    for (int I = 0; I < 200; ++I) {
      TVantrelInventoryCollectState LWorkerState;
      TVantrelInventoryCollectable* LLogs = LInventory->Collect(LLog, 2, LWorkerState);
      LInventory->IsCollectable(LLog, 1);
      LInventory->FindCollectedItems("plank");
      if (TVantrelInventoryCollectable* LPlanks = LInventory->FindFirstCollectedItem("plank");
          I % 3 == 0 && LInventory->DropCollectedItem(LPlanks, 1))
        LPlanks->Free();  // the last one: dropped whole, it is ours
      if (LLogs && LInventory->Manufacture({LLogs, LSaw})) ++LStarted;
      if (I % 20 == 0) {
        TMemoryStream LStream;
        LInventory->SaveToStream(LStream);
      }
    }
    LDone = true;
  });
  // The main thread runs the timers and what the worker hands it, and changes the
  // inventory itself meanwhile.
  int LRounds = 0;
  while (!LDone || LStarted > LProduced) {
    TThread::CheckSynchronize(1);
    TTimer::ProcessTimers();
    if (++LRounds % 10 == 0) LInventory->Collect(LLog, 1, LState);
    if (LRounds > 200000) break;
  }
  LWorker.join();
  EXPECT_GT(LStarted.load(), 0);
  EXPECT_EQ(LProduced.load(), LStarted.load());  // every run that started produced
  EXPECT_TRUE(LSawmill->Processes().empty());
}

}  // namespace
}  // namespace vantrel
