// The inventory shared between a worker thread and the main thread, whose timers run
// the crafting processes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

TEST(InventoryThreads, ArraysGoOnAWorkerWhileTemplatesGainCollectablesOrGo) {
  // The last arrays holding let-go saws and nails go on a worker, which frees those
  // collectables, while the main thread collects more saws and frees the nails' template
  // (removed by its pointer, so its owner's): which collectables point at a template is
  // kept consistently on both threads (the thread sanitizer build checks each access).
  for (int LRound = 0; LRound < 20; ++LRound) {
    TObjectPtr<TVantrelInventory> LInventory(testing::MakeWorkshop());
    TVantrelInventoryItemTemplate* LSaw = LInventory->FindItemTemplate("saw");
    TVantrelInventoryItemTemplate* LNail = LInventory->AddItemTemplate("nail");
    LNail->SetIsPooled(false);
    TVantrelInventoryCollectState LState;
    for (int I = 0; I < 8; ++I) {
      LInventory->Collect(LSaw, 1, LState);
      LInventory->Collect(LNail, 1, LState);
    }
    TVantrelInventoryCollectables LSaws = LInventory->FindCollectedItems(LSaw);
    TVantrelInventoryCollectables LNails = LInventory->FindCollectedItems(LNail);
    LInventory->DropCollectedItem(LSaw, true);
    LInventory->RemoveItemTemplate(LNail);
    std::atomic<int> LReady{0};
    std::thread LWorker([&] {
      ++LReady;
      while (LReady < 2) std::this_thread::yield();
      LSaws = TVantrelInventoryCollectables();
      LNails = TVantrelInventoryCollectables();
    });
    ++LReady;
    while (LReady < 2) std::this_thread::yield();
    LNail->Free();
    for (int I = 0; I < 8; ++I) LInventory->Collect(LSaw, 1, LState);
    LWorker.join();
    EXPECT_EQ(LInventory->FindCollectedItems(LSaw).size(), 8u);
  }
}

TEST(InventoryThreads, ReadersOfACollectionWithGapsMayReadAtOnce) {
  // Saws taken out of the middle leave gaps in the collection, which the next reader
  // closes. Two threads read it at once, by place, by id and by asking items their
  // place, and each sees it whole (the thread sanitizer build checks each access).
  for (int LRound = 0; LRound < 20; ++LRound) {
    TObjectPtr<TVantrelInventory> LInventory(testing::MakeWorkshop());
    TVantrelInventoryItemTemplate* LSaw = LInventory->FindItemTemplate("saw");
    LSaw->SetMaxQuantity(0);
    TVantrelInventoryCollectState LState;
    for (int I = 0; I < 64; ++I) LInventory->Collect(LSaw, 1, LState);
    ASSERT_EQ(LInventory->CollectedItems()->Count(), 64);
    TVantrelInventoryCollectablesCollection* LItems = LInventory->CollectedItems();
    const TVantrelInventoryCollectables LAll = LItems->ToArray();
    std::vector<int> LKept;
    std::vector<TObjectPtr<TVantrelInventoryCollectable>> LDropped;
    for (size_t I = 0; I < LAll.size(); ++I) {
      if (I % 2 == 0) {
        LKept.push_back(LAll[I]->ID());
      } else if (LInventory->DropCollectedItem(LAll[I], -1)) {
        LDropped.emplace_back(LAll[I]);
      }
    }
    std::atomic<int> LReady{0}, LWrong{0};
    const auto Start = [&] {
      ++LReady;
      while (LReady < 2) std::this_thread::yield();
    };
    std::thread LWorker([&] {
      Start();
      for (int LId : LKept) LWrong += LItems->FindItemID(LId) == nullptr;
    });
    Start();
    for (int I = 0; I < LItems->Count(); ++I) LWrong += LItems->Items(I)->Index() != I || LItems->Items(I)->ID() != LKept[size_t(I)];
    LWorker.join();
    EXPECT_EQ(LWrong.load(), 0);
  }
}

// Templates taken out of one inventory are ingredients of the other's sawmill, both ways;
// each thread frees the ones the other reads, reading its own sawmill's list meanwhile.
TEST(InventoryThreads, TemplatesFreedOnAWorkerLeaveTheListsThatAnotherThreadReads) {
  for (int LRound = 0; LRound < 40; ++LRound) {
    TObjectPtr<TVantrelInventory> LMain(testing::MakeWorkshop()), LOther(testing::MakeWorkshop());
    std::vector<TVantrelInventoryItemTemplate*> LFromMain, LFromOther;
    const auto TakeOut = [](TVantrelInventory& AFrom, TVantrelInventory& ATo, auto& ATaken) {
      for (int I = 0; I < 200; ++I) {
        TVantrelInventoryItemTemplate* LTemplate = AFrom.AddItemTemplate("x" + std::to_string(I));
        AFrom.RemoveItemTemplate(LTemplate);
        ATo.FindManufacturer("sawmill")->Ingredients().Add(LTemplate, 2);
        ATaken.push_back(LTemplate);
      }
    };
    TakeOut(*LOther, *LMain, LFromOther);
    TakeOut(*LMain, *LOther, LFromMain);
    const auto ReadWhileFreeing = [](TVantrelInventory& AReader, std::vector<TVantrelInventoryItemTemplate*>& AFree) {
      int64_t LSum = 0;
      for (size_t I = 0; I < AFree.size(); ++I) {
        delete AFree[I];
        std::lock_guard LGuard(AReader.Lock());
        for (const auto& LEntry : AReader.FindManufacturer("sawmill")->Ingredients()) LSum += LEntry->Quantity();
      }
      return LSum;
    };
    std::thread LWorker([&] { ReadWhileFreeing(*LOther, LFromOther); });
    ReadWhileFreeing(*LMain, LFromMain);
    LWorker.join();
    for (TVantrelInventory* LInventory : {LMain.get(), LOther.get()}) {
      const auto& LList = LInventory->FindManufacturer("sawmill")->Ingredients();
      ASSERT_EQ(LList.Count(), 1);
      EXPECT_EQ(LList.Items(0)->Template(), LInventory->FindItemTemplate("log"));
    }
  }
}

}  // namespace
}  // namespace vantrel
