// Crafting: runs consume and produce exactly what their recipe says, over its time,
// and never lose or duplicate an item.
#include <gtest/gtest.h>

#include "inventory_fixture.h"
#include "platform/fmx/timer.h"

namespace vantrel {
namespace {

using S = TVantrelInventoryCollectState;

int64_t GCraftNow = 0;
int64_t CraftClock() { return GCraftNow; }

class Crafting : public ::testing::Test {
 public:
  void SetUp() override {
    GCraftNow = 5000000;
    TTimer::SetClock(&CraftClock);
    FInventory.reset(testing::MakeWorkshop());
    S LState;
    FSaw = FInventory->Collect(FInventory->FindItemTemplate("saw"), 1, LState);
    FLogs = FInventory->Collect(FInventory->FindItemTemplate("log"), 5, LState);
    FSawmill = FInventory->FindManufacturer("sawmill");
    FInventory->OnAddManufacturing = [this](TVantrelInventory*, TVantrelInventoryManufacturingProcess*) {
      FLog.push_back("add");
    };
    FInventory->OnItemNotify = [this](TVantrelInventory*, TVantrelInventoryCollectable* AItem, TInventoryNotification A) {
      const char* LWords[] = {"added", "removed", "extracted"};
      FLog.push_back(std::string(LWords[int(A)]) + " " + AItem->Id());
    };
    FSawmill->OnNotify = [this](TVantrelInventoryManufacturer*, TVantrelInventoryManufacturingProcess* P,
                                TManufacturingNotificationType AType) {
      const char* LWords[] = {"started", "paused", "aborted", "completed", "processing"};
      FLog.push_back(std::string(LWords[AType]) + (AType == mntProcessing ? " " + IntToStr(P->Progress()) : ""));
    };
    FSawmill->OnProduced = [this](TVantrelInventoryManufacturer*, TVantrelInventoryManufacturingProcess*,
                                  TVantrelInventoryCollectable* AItem) {
      FLog.push_back("produced " + AItem->Id() + " x" + IntToStr(AItem->Quantity()));
    };
  }
  void TearDown() override {
    FInventory.reset();
    FOwned.clear();
    TTimer::SetClock(nullptr);
  }
  void Elapse(int64_t AMs) {
    for (int64_t I = 0; I < AMs; I += 100) {
      GCraftNow += 100;
      TTimer::ProcessTimers(GCraftNow);
    }
  }
  std::vector<std::string> Take() {
    std::vector<std::string> L;
    L.swap(FLog);
    return L;
  }
  int64_t Held(const char* AId) { return testing::Held(*FInventory, AId); }

  TObjectPtr<TVantrelInventory> FInventory;
  TVantrelInventoryCollectable* FSaw = nullptr;
  TVantrelInventoryCollectable* FLogs = nullptr;
  TVantrelInventoryManufacturer* FSawmill = nullptr;
  std::vector<std::string> FLog;
  std::vector<TObjectPtr<TObject>> FOwned;  // what the test took out of the inventory
};

using Lines = std::vector<std::string>;

TEST_F(Crafting, ARunConsumesAtOnceAndProducesAfterItsTime) {
  ASSERT_EQ(FInventory->GetSuitableManufacturer({FLogs, FSaw}), FSawmill);
  TVantrelInventoryManufacturingProcess* LProcess = FInventory->Manufacture({FLogs, FSaw});
  ASSERT_NE(LProcess, nullptr);
  EXPECT_EQ(Take(), Lines({"add", "extracted log", "started"}));
  EXPECT_EQ(Held("log"), 3);   // two logs taken, the saw (a tool) kept
  EXPECT_EQ(Held("saw"), 1);
  EXPECT_EQ(Held("plank"), 0);
  EXPECT_EQ(LProcess->Collectables()->Count(), 1);  // what it took, kept until it completes
  Elapse(300);
  EXPECT_EQ(Take(), Lines({"processing 0", "processing 100", "processing 200"}));
  Elapse(100);
  EXPECT_EQ(Take(), Lines({"added plank", "completed", "produced plank x4"}));
  EXPECT_EQ(Held("log"), 3);
  EXPECT_EQ(Held("plank"), 4);
  EXPECT_TRUE(FSawmill->Processes().empty());  // removed, with no report after it completed
  Elapse(1000);
  EXPECT_TRUE(Take().empty());
}

TEST_F(Crafting, ArraysHandedOutKeepWhatARunUsesUpOrGivesBack) {
  // Two logs, taken whole: the list offered to a run that completes at once, and one
  // found before, still show them (the sanitizer build checks every read).
  FInventory->DropCollectedItem(FLogs, 3);
  FSawmill->SetTimeNeeded(0);
  const TVantrelInventoryCollectables LOffered = FInventory->CollectedItems()->ToArray();
  const TVantrelInventoryCollectables LFound = FInventory->FindCollectedItems("log");
  ASSERT_NE(FInventory->Manufacture(LOffered), nullptr);
  EXPECT_EQ(Held("log"), 0);
  EXPECT_EQ(Held("plank"), 4);
  for (const TVantrelInventoryCollectables* LArray : {&LOffered, &LFound}) {
    const TVantrelInventoryCollectable* LLogs = LArray->back();
    EXPECT_EQ(LLogs, FLogs);
    EXPECT_EQ(LLogs->Quantity(), 2);
    EXPECT_EQ(LLogs->Template()->Id(), "log");
    EXPECT_EQ(LLogs->Collection(), nullptr);
  }
  // A run that completes after its time.
  S LState;
  FSawmill->SetTimeNeeded(300);
  TVantrelInventoryCollectable* LMore = FInventory->Collect(FInventory->FindItemTemplate("log"), 2, LState);
  const TVantrelInventoryCollectables LMoreFound = FInventory->FindCollectedItems("log");
  ASSERT_NE(FInventory->Manufacture({LMore, FSaw}), nullptr);
  Elapse(400);
  EXPECT_EQ(Held("plank"), 8);
  EXPECT_EQ(LMoreFound.front()->Quantity(), 2);
  // An aborted run gives its logs back into a stack collected meanwhile.
  TVantrelInventoryCollectable* LTaken = FInventory->Collect(FInventory->FindItemTemplate("log"), 2, LState);
  const TVantrelInventoryCollectables LTakenFound = FInventory->FindCollectedItems("log");
  TVantrelInventoryManufacturingProcess* LRun = FInventory->Manufacture({LTaken, FSaw});
  ASSERT_NE(LRun, nullptr);
  TVantrelInventoryCollectable* LNew = FInventory->Collect(FInventory->FindItemTemplate("log"), 1, LState);
  LRun->Abort(false);
  EXPECT_EQ(Held("log"), 3);
  EXPECT_EQ(LNew->Quantity(), 3);
  EXPECT_EQ(LTakenFound.front(), LTaken);
  EXPECT_EQ(LTaken->Quantity(), 2);
  EXPECT_EQ(LTaken->Collection(), nullptr);
}

TEST_F(Crafting, NoRunLosesOrDuplicatesAnItem) {
  // A run offered 5 logs and the saw; the recipe turns 2 logs into 4 planks.
  struct TCase {
    const char* Name;
    bool Before;  // the step comes before the run is started
    std::function<void(Crafting&)> Step;
    bool Starts;
    int64_t Logs, Taken, Planks;  // held logs, logs held by a run, held planks afterwards
    bool Twice = false;           // the logs are offered twice
  } const LCases[] = {
      {"completed", false, [](Crafting& T) { T.Elapse(400); }, true, 3, 0, 4},
      {"aborted", false, [](Crafting& T) { T.FSawmill->Processes().front()->Abort(true); }, true, 5, 0, 0},
      {"aborted twice", false,
       [](Crafting& T) {
         TVantrelInventoryManufacturingProcess* P = T.FSawmill->Processes().front().get();
         P->Abort(false);
         P->Abort(true);
       },
       true, 5, 0, 0},
      {"recipe destroyed", false, [](Crafting& T) { T.FSawmill->Free(); }, true, 5, 0, 0},
      {"recipes cleared", false, [](Crafting& T) { T.FInventory->Manufacturers()->Clear(); }, true, 5, 0, 0},
      {"results no longer fit", false,
       [](Crafting& T) {
         T.FInventory->FindItemTemplate("plank")->SetMaxQuantity(2);
         T.Elapse(400);
       },
       true, 5, 0, 0},
      {"paused", false,
       [](Crafting& T) {
         T.FSawmill->Processes().front()->Pause();
         T.Elapse(2000);
       },
       true, 3, 2, 0},
      {"paused and resumed", false,
       [](Crafting& T) {
         T.FSawmill->Processes().front()->Pause();
         T.Elapse(2000);
         T.FSawmill->Processes().front()->Pause();
         T.Elapse(400);
       },
       true, 3, 0, 4},
      {"started twice", false,
       [](Crafting& T) {
         T.FSawmill->Processes().front()->Start({T.FLogs, T.FSaw});  // running: nothing more is taken
         T.Elapse(400);
       },
       true, 3, 0, 4},
      // The manufacturer leaves while the run goes on: the run ends, its logs come back.
      {"recipe removed", false,
       [](Crafting& T) {
         T.FInventory->RemoveManufacturer(T.FSawmill);
         T.FOwned.emplace_back(T.FSawmill);
         T.Elapse(1000);
       },
       true, 5, 0, 0},
      {"recipe removed by id", false,
       [](Crafting& T) {
         T.FInventory->RemoveManufacturer("sawmill");
         T.Elapse(1000);
       },
       true, 5, 0, 0},
      {"recipe taken out of its collection", false,
       [](Crafting& T) {
         T.FSawmill->SetCollection(nullptr);
         T.FOwned.emplace_back(T.FSawmill);
         T.Elapse(1000);
       },
       true, 5, 0, 0},
      {"no saw", true,
       [](Crafting& T) {
         T.FInventory->DropCollectedItem(T.FSaw, -1);
         T.FOwned.emplace_back(T.FSaw);
       },
       false, 5, 0, 0},
      {"one log", true, [](Crafting& T) { T.FInventory->DropCollectedItem(T.FLogs, 4); }, false, 1, 0, 0},
      // One log offered twice is still one log: the recipe needs two.
      {"one log offered twice", true, [](Crafting& T) { T.FInventory->DropCollectedItem(T.FLogs, 4); }, false, 1, 0,
       0, true},
      {"logs offered twice", true, [](Crafting&) {}, true, 3, 2, 0, true},
      {"planks would not fit", true, [](Crafting& T) { T.FInventory->FindItemTemplate("plank")->SetMaxQuantity(3); },
       false, 5, 0, 0},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TearDown();
    SetUp();
    if (LCase.Before) LCase.Step(*this);
    const int64_t LLogsBefore = Held("log");
    const TVantrelInventoryCollectables LOffer =
        LCase.Twice ? TVantrelInventoryCollectables{FLogs, FSaw, FLogs} : TVantrelInventoryCollectables{FLogs, FSaw};
    if (LCase.Twice) {
      EXPECT_EQ(FSawmill->Verify(LOffer), LCase.Starts);
    }
    TVantrelInventoryManufacturingProcess* LProcess = FInventory->Manufacture(FSawmill, LOffer);
    EXPECT_EQ(LProcess != nullptr, LCase.Starts);
    if (!LCase.Before) LCase.Step(*this);
    int64_t LTaken = 0;
    if (TVantrelInventoryManufacturer* LSawmill = FInventory->FindManufacturer("sawmill"))  // it may be gone
      for (const auto& LRun : LSawmill->Processes())
        for (int I = 0; I < LRun->Collectables()->Count(); ++I) LTaken += LRun->Collectables()->Items(I)->Quantity();
    EXPECT_EQ(Held("log"), LCase.Logs);
    EXPECT_EQ(LTaken, LCase.Taken);
    EXPECT_EQ(Held("plank"), LCase.Planks);
    EXPECT_EQ(Held("saw"), LCase.Name == std::string("no saw") ? 0 : 1);
    // Every log is held, taken by a run, or was made into planks.
    EXPECT_EQ(Held("log") + LTaken + LCase.Planks / 2, LLogsBefore);
  }
}

TEST_F(Crafting, ARunWithoutTimeCompletesAtOnce) {
  FSawmill->SetTimeNeeded(0);
  // The run is returned, completed: the caller tells it from "nothing fits" (none).
  TVantrelInventoryManufacturingProcess* LRun = FInventory->Manufacture({FLogs, FSaw});
  ASSERT_NE(LRun, nullptr);
  EXPECT_TRUE(LRun->Finished());
  EXPECT_EQ(Take(), Lines({"add", "extracted log", "added plank", "completed", "produced plank x4"}));
  EXPECT_EQ(Held("log"), 3);
  EXPECT_EQ(Held("plank"), 4);
  EXPECT_EQ(FSawmill->Processes().size(), 1u);  // listed until the next run
  ASSERT_NE(FInventory->Manufacture({FLogs, FSaw}), nullptr);
  EXPECT_EQ(FSawmill->Processes().size(), 1u);  // the finished one went
  EXPECT_EQ(Held("log"), 1);
  EXPECT_EQ(Held("plank"), 8);
  // Nothing fits: none, and nothing changes.
  EXPECT_EQ(FInventory->Manufacture({FLogs, FSaw}), nullptr);
  EXPECT_EQ(Held("log"), 1);
}

TEST_F(Crafting, ItemsCountByTheirQuantityWhenVerifiedAndWhenConsumed) {
  TVantrelInventoryManufacturer* LScrap = FInventory->AddManufacturer("scrap");
  LScrap->AddIngredient("saw", 3);
  LScrap->AddResultItem("log", 1);
  LScrap->SetTimeNeeded(0);
  S LState;
  TVantrelInventoryCollectable* LTwoSaws = FInventory->Collect(FInventory->FindItemTemplate("saw"), 2, LState);
  EXPECT_TRUE(LScrap->Verify({FSaw, LTwoSaws}));  // 1 + 2
  EXPECT_FALSE(LScrap->Verify({LTwoSaws}));
  FInventory->Manufacture(LScrap, {LTwoSaws, FSaw});
  EXPECT_EQ(Held("saw"), 0);
  EXPECT_EQ(Held("log"), 6);
  // A stack larger than the need gives only what is needed.
  LScrap->ClearIngredients();
  LScrap->AddIngredient("log", 4);
  FInventory->Manufacture(LScrap, {FLogs});
  EXPECT_EQ(Held("log"), 3);  // 6 - 4 + 1
  // A recipe without ingredients never verifies.
  EXPECT_FALSE(FInventory->AddManufacturer("empty")->Verify({FLogs}));
}

TEST_F(Crafting, OfferedItemsNeedNotBelongToTheInventory) {
  // Logs from a chest (another inventory) and a log of no inventory at all.
  TObjectPtr<TVantrelInventory> LChest(testing::MakeWorkshop());
  std::vector<std::string> LChestLog;
  LChest->OnItemNotify = [&LChestLog](TVantrelInventory*, TVantrelInventoryCollectable* AItem,
                                      TInventoryNotification A) {
    const char* LWords[] = {"added", "removed", "extracted"};
    LChestLog.push_back(std::string(LWords[int(A)]) + " " + AItem->Id());
  };
  S LState;
  TVantrelInventoryCollectable* LChestLogs = LChest->Collect(LChest->FindItemTemplate("log"), 3, LState);
  TObjectPtr<TVantrelInventoryCollectable> LLoose(
      New<TVantrelInventoryCollectable>(static_cast<TCollection*>(nullptr)));
  LLoose->SetTemplate(LChest->FindItemTemplate("log"));
  LLoose->SetQuantity(1);
  FInventory->DropCollectedItem(FLogs, 4);  // one log of our own
  TVantrelInventoryManufacturer* LPress = FInventory->AddManufacturer("press");
  LPress->AddIngredient("log", 4);
  LPress->AddResultItem("plank", 1);
  LPress->SetTimeNeeded(200);
  const TVantrelInventoryCollectables LOffer = {FLogs, LLoose.get(), LChestLogs};
  EXPECT_TRUE(LPress->Verify(LOffer));  // 1 + 1 + 3
  TVantrelInventoryManufacturingProcess* LRun = FInventory->Manufacture(LPress, LOffer);
  ASSERT_NE(LRun, nullptr);
  LLoose.release();  // taken by the run
  EXPECT_EQ(Held("log"), 0);
  EXPECT_EQ(testing::Held(*LChest, "log"), 1);  // two of three taken: the chest hears of it
  EXPECT_EQ(LChestLog, std::vector<std::string>({"added log", "extracted log"}));
  // What a run holds is offered to no other run.
  const TVantrelInventoryCollectables LTaken = LRun->Collectables()->ToArray();
  EXPECT_FALSE(LPress->Verify(LTaken));
  EXPECT_EQ(FInventory->Manufacture(LPress, LTaken), nullptr);
  // Aborted: every log comes back into this inventory, as this inventory's logs.
  LRun->Abort(true);
  EXPECT_EQ(Held("log"), 4);
  for (TVantrelInventoryCollectable* LLog : FInventory->FindCollectedItems("log"))
    EXPECT_EQ(LLog->Template(), FInventory->FindItemTemplate("log"));
  LChest.reset();  // the chest may go: nothing here refers to it
  EXPECT_EQ(Held("log"), 4);
  ASSERT_NE(FInventory->Manufacture(LPress, FInventory->FindCollectedItems("log")), nullptr);
  Elapse(300);
  EXPECT_EQ(Held("log"), 0);
  EXPECT_EQ(Held("plank"), 1);
}

TEST_F(Crafting, HandlersMayFreeTheRunOrTheRecipeTheyAreToldAbout) {
  // Each in turn: a notice frees its run (Abort(true)) or its manufacturer.
  for (bool LRecipe : {false, true})
    for (TManufacturingNotificationType LWhen : {mntStarted, mntProcessing, mntCompleted}) {
      SCOPED_TRACE(std::to_string(LRecipe) + " " + std::to_string(int(LWhen)));
      TearDown();
      SetUp();
      bool LDone = false;
      FSawmill->OnNotify = [&](TVantrelInventoryManufacturer* M, TVantrelInventoryManufacturingProcess* P,
                               TManufacturingNotificationType AType) {
        if (AType != LWhen || std::exchange(LDone, true)) return;
        if (LRecipe)
          M->Free();
        else
          P->Abort(true);
      };
      FSawmill->SetTimeNeeded(LWhen == mntStarted ? 300 : LWhen == mntProcessing ? 300 : 0);
      FInventory->Manufacture({FLogs, FSaw});
      Elapse(1000);
      EXPECT_TRUE(LDone);
      // Nothing is lost: the logs are back, or made into planks.
      EXPECT_EQ(Held("log") + Held("plank") / 2, 5);
    }
}

TEST_F(Crafting, UpgradesAndDowngradesGoThroughRecipesOfTheirOwn) {
  S LState;
  TVantrelInventoryCollectable* LSword = FInventory->Collect(FInventory->FindItemTemplate("sword"), 1, LState);
  ASSERT_NE(LSword, nullptr);
  ASSERT_NE(FInventory->Upgrade(LSword), nullptr);
  TVantrelInventoryManufacturer* LRecipe = FInventory->FindManufacturer("sword-Upgrade");
  ASSERT_NE(LRecipe, nullptr);
  EXPECT_EQ(LRecipe->Kind(), TManufacturingProcessKind::Upgrading);
  EXPECT_EQ(LRecipe->GetDescriptionString(), "sword-Upgrade: sword(1) => (sword+(1))");
  Elapse(3100);
  EXPECT_EQ(Held("sword"), 0);
  EXPECT_EQ(Held("sword+"), 1);
  TVantrelInventoryCollectable* LBetter = FInventory->FindFirstCollectedItem("sword+");
  ASSERT_NE(FInventory->Downgrade(LBetter), nullptr);
  Elapse(3100);
  EXPECT_EQ(Held("sword"), 1);
  FInventory->FindItemTemplate("sword+")->SetEnabled(false);
  EXPECT_EQ(FInventory->Upgrade(FInventory->FindFirstCollectedItem("sword")), nullptr);
  FInventory->FindItemTemplate("sword+")->SetEnabled(true);
  ASSERT_NE(FInventory->Upgrade(FInventory->FindFirstCollectedItem("sword")), nullptr);
  EXPECT_EQ(FInventory->Manufacturers()->Count(), 3);  // the recipes are reused
  EXPECT_EQ(FInventory->AddManufacturer("bare")->GetDescriptionString(), "bare:  => ()");
}

}  // namespace
}  // namespace vantrel
