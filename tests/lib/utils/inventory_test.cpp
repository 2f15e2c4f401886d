// The inventory's data model: limits, collecting and dropping, removing, names.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "inventory_fixture.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

using S = TVantrelInventoryCollectState;
using N = TInventoryNotification;

class InventoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FInventory.reset(testing::MakeWorkshop());
    FInventory->OnItemNotify = [this](TVantrelInventory*, TVantrelInventoryCollectable* AItem, N AAction) {
      const char* LWords[] = {"added", "removed", "extracted"};
      FLog.push_back(std::string(LWords[int(AAction)]) + " " + AItem->Id());
    };
  }
  TVantrelInventoryItemTemplate* T(const char* AId) { return FInventory->FindItemTemplate(AId); }
  TVantrelInventoryCollectable* Collect(const char* AId, uint32_t ACount, S* AState = nullptr) {
    S LState;
    TVantrelInventoryCollectable* LItem = FInventory->Collect(T(AId), ACount, LState);
    if (AState) *AState = LState;
    return LItem;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> L;
    L.swap(FLog);
    return L;
  }

  TObjectPtr<TVantrelInventory> FInventory;
  std::vector<std::string> FLog;
};

TEST_F(InventoryTest, LimitsGroupsAndDependenciesDecideWhatMayBeCollected) {
  struct TCase {
    const char* Template;
    int32_t TemplateLimit;
    int32_t GroupLimit;  // -1: the template has no group
    int Held;
    uint32_t Count;
    S Expected;
  } const LCases[] = {
      {"plank", 0, -1, 40, 1, S::Allowed},           // 0 is no limit
      {"plank", 5, -1, 4, 1, S::Allowed},            //
      {"plank", 5, -1, 5, 1, S::QuantityExceeded},   // the limit reached
      {"plank", 5, -1, 3, 3, S::QuantityExceeded},   // the count counts too
      {"plank", 0, 5, 9, 1, S::Allowed},             // a template limit of 0 lifts the group's
      {"plank", 3, 5, 3, 1, S::QuantityExceeded},    // the smaller of the two
      {"plank", 10, 2, 2, 1, S::QuantityExceeded},
      // A stack holds at most 2^31-1 units, also without a limit: refused, never wrapped.
      {"plank", 0, -1, 0, 4000000000u, S::QuantityExceeded},
      {"plank", 0, -1, 0, 2147483647u, S::Allowed},
      {"plank", 0, -1, 1, 2147483647u, S::QuantityExceeded},
      {"saw", 0, -1, 5, 2147483647u, S::Allowed},   // not pooled: a stack of its own
      {"saw", 0, -1, 0, 2147483648u, S::QuantityExceeded},
  };
  TVantrelInventoryGroup* LGroup = FInventory->AddGroup("boards");
  for (const TCase& LCase : LCases) {
    FInventory->CollectedItems()->Clear();
    TVantrelInventoryItemTemplate* LTemplate = T(LCase.Template);
    LTemplate->SetMaxQuantity(0);
    if (LCase.Held) Collect(LCase.Template, uint32_t(LCase.Held));
    LTemplate->SetMaxQuantity(LCase.TemplateLimit);
    LTemplate->SetGroup(LCase.GroupLimit >= 0 ? LGroup : nullptr);
    LGroup->SetMaxQuantity(std::max(LCase.GroupLimit, 0));
    EXPECT_EQ(FInventory->IsCollectable(LTemplate, LCase.Count), LCase.Expected)
        << LCase.TemplateLimit << "/" << LCase.GroupLimit << " holding " << LCase.Held << " +" << LCase.Count;
  }
  EXPECT_EQ(FInventory->IsCollectable("nothing", 1), S::NotFound);
  EXPECT_EQ(FInventory->IsCollectable(T("sword"), 1), S::Missing);  // no saw held
  Collect("saw", 1);
  EXPECT_EQ(FInventory->IsCollectable(T("sword"), 1), S::Allowed);
  FInventory->FindGroup("weapons")->SetEnabled(false);
  EXPECT_EQ(FInventory->IsCollectable(T("sword"), 1), S::Disabled);
  T("log")->SetEnabled(false);
  EXPECT_EQ(FInventory->IsCollectable(T("log"), 1), S::Disabled);
}

TEST_F(InventoryTest, CollectingNeverWrapsAQuantity) {
  T("plank")->SetMaxQuantity(0);
  S LState;
  EXPECT_EQ(Collect("plank", 4000000000u, &LState), nullptr);
  EXPECT_EQ(LState, S::QuantityExceeded);
  EXPECT_EQ(FInventory->CollectedItems()->Count(), 0);
  TVantrelInventoryCollectable* LPlanks = Collect("plank", 2147483000u, &LState);
  ASSERT_NE(LPlanks, nullptr);
  EXPECT_EQ(Collect("plank", 1000, &LState), nullptr);
  EXPECT_EQ(LState, S::QuantityExceeded);
  EXPECT_EQ(LPlanks->Quantity(), 2147483000);
  EXPECT_EQ(Collect("plank", 647, &LState), LPlanks);
  EXPECT_EQ(LPlanks->Quantity(), 2147483647);
  EXPECT_EQ(testing::Held(*FInventory, "plank"), 2147483647);
}

TEST_F(InventoryTest, WhatIsTakenOutByItsPointerIsTheCallersAndTheRestIsFreed) {
  // Dropped, then freed by the caller: the inventory does not free it again when it
  // goes (checked by the sanitizer build), nor keep it meanwhile.
  TVantrelInventoryCollectable* LLogs = Collect("log", 3);
  EXPECT_TRUE(FInventory->DropCollectedItem(LLogs, -1));
  LLogs->Free();
  TObjectPtr<TVantrelInventoryItemTemplate> LSaw(T("saw"));
  TObjectPtr<TVantrelInventoryGroup> LWeapons(FInventory->FindGroup("weapons"));
  TObjectPtr<TVantrelInventoryManufacturer> LSawmill(FInventory->FindManufacturer("sawmill"));
  FInventory->RemoveItemTemplate(LSaw.get());
  FInventory->RemoveGroup(LWeapons.get());
  FInventory->RemoveManufacturer(LSawmill.get());
  EXPECT_EQ(LSaw->Collection(), nullptr);
  EXPECT_EQ(LWeapons->Collection(), nullptr);
  EXPECT_EQ(LSawmill->Collection(), nullptr);
  // Taken out by id or template: freed by the inventory (no leak in the sanitizer build).
  Collect("plank", 2);
  FInventory->DropCollectedItem("plank", true);
  FInventory->RemoveItemTemplate("log");
  FInventory->RemoveGroup("nothing");
  EXPECT_EQ(T("log"), nullptr);
  EXPECT_EQ(testing::Held(*FInventory, "plank"), 0);
  // The caller puts an object back: it is the inventory's again.
  LWeapons->SetCollection(FInventory->Groups());
  EXPECT_EQ(FInventory->FindGroup("weapons"), LWeapons.release());
  FInventory.reset();
}

TEST_F(InventoryTest, ArraysHandedOutKeepWhatTheInventoryDropsByIdOrTemplate) {
  // A list of what is about to go, shown after it went: the inventory frees what it
  // drops by template only when the last array holding it goes (the sanitizer build
  // checks that nothing is read after it was freed, and that nothing is left).
  Collect("saw", 1);
  Collect("saw", 1);
  TVantrelInventoryCollectables LSaws = FInventory->FindCollectedItems(T("saw"));
  ASSERT_EQ(LSaws.size(), 2u);
  FInventory->DropCollectedItem(T("saw"), true);
  EXPECT_EQ(testing::Held(*FInventory, "saw"), 0);
  for (TVantrelInventoryCollectable* LSaw : LSaws) {
    EXPECT_EQ(LSaw->Id(), "saw");
    EXPECT_EQ(LSaw->Template(), T("saw"));
    EXPECT_EQ(LSaw->Collection(), nullptr);
  }
  {
    const TVantrelInventoryCollectables LCopy = LSaws;  // a copy holds them as well
    LSaws = {};
    EXPECT_EQ(LCopy[1]->Quantity(), 1);
  }
  // By id, through ToArray and through the template's removal.
  TVantrelInventoryCollectable* LLogs = Collect("log", 3);
  const TVantrelInventoryCollectables LAll = FInventory->CollectedItems()->ToArray();
  TVantrelInventoryCollectables LPlanks = (Collect("plank", 2), FInventory->FindCollectedItems("plank"));
  FInventory->DropCollectedItem("log", false);
  FInventory->RemoveItemTemplate("plank");
  EXPECT_EQ(LAll.front(), LLogs);
  EXPECT_EQ(LLogs->Quantity(), 3);
  EXPECT_EQ(LPlanks.front()->Id(), "plank");
  // One put into a collection again meanwhile stays there when the arrays go.
  LLogs->SetCollection(FInventory->CollectedItems());
  EXPECT_EQ(Take(), (std::vector<std::string>{"added saw", "added saw", "removed saw", "removed saw", "added log",
                                               "added plank", "removed log", "removed plank"}));
}

TEST_F(InventoryTest, ArraysHandedOutOutliveEveryWayTheInventoryFreesWhatTheyHold) {
  // Each way the inventory frees collectables and templates, with arrays holding swords
  // (a named template) and logs: what the arrays show stays there with its template,
  // out of every collection (the sanitizer build checks every read), and goes with them.
  struct TCase {
    const char* Name;
    std::function<void(TObjectPtr<TVantrelInventory>&)> Free;
  } const LCases[] = {
      {"templates removed by id",
       [](TObjectPtr<TVantrelInventory>& AInventory) {
         AInventory->RemoveItemTemplate("sword");
         AInventory->RemoveItemTemplate("log");
       }},
      {"cleared", [](TObjectPtr<TVantrelInventory>& AInventory) { AInventory->Clear(); }},
      {"loaded anew",
       [](TObjectPtr<TVantrelInventory>& AInventory) {
         TStringStream LFile;
         TObjectPtr<TVantrelInventory>(testing::MakeWorkshop())->SaveToStream(LFile);
         AInventory->LoadFromStream(LFile);
       }},
      {"freed", [](TObjectPtr<TVantrelInventory>& AInventory) { AInventory.reset(); }},
  };
  for (const TCase& LCase : LCases) {
    FInventory.reset(testing::MakeWorkshop());
    T("sword")->Name().AddOrSetValue("en-us", "Sword");
    Collect("saw", 1);
    Collect("sword", 1);
    Collect("sword", 1);
    TVantrelInventoryCollectable* LLogs = Collect("log", 3);
    const TVantrelInventoryCollectables LSwords = FInventory->FindCollectedItems("sword");
    const TVantrelInventoryCollectables LAll = FInventory->CollectedItems()->ToArray();
    ASSERT_EQ(LSwords.size(), 2u);
    LCase.Free(FInventory);
    for (TVantrelInventoryCollectable* LSword : LSwords) {
      EXPECT_EQ(LSword->Collection(), nullptr) << LCase.Name;
      ASSERT_NE(LSword->Template(), nullptr) << LCase.Name;
      EXPECT_EQ(LSword->Template()->Id(), "sword") << LCase.Name;
      EXPECT_EQ(LSword->GetCurrentName(), "Sword") << LCase.Name;
      EXPECT_FALSE(LSword->IsUpgradable()) << LCase.Name;  // its template leads nowhere now
    }
    EXPECT_EQ(LAll.back(), LLogs);
    EXPECT_EQ(LLogs->Quantity(), 3) << LCase.Name;
    EXPECT_EQ(LLogs->Template()->Id(), "log") << LCase.Name;
  }
}

TEST_F(InventoryTest, WhatTheArraysHoldIsTheCallersOnceItIsDroppedByItsPointer) {
  // Let go to an array, put back into the inventory, then dropped by its pointer: the
  // caller's, whom the array leaves it to when it goes (the sanitizer build checks that
  // it is neither freed twice nor read after it went).
  Collect("plank", 2);
  TVantrelInventoryCollectable* LPlanks = nullptr;
  {
    const TVantrelInventoryCollectables LHeld = FInventory->FindCollectedItems(T("plank"));
    LPlanks = LHeld.front();
    FInventory->DropCollectedItem(T("plank"), true);
    LPlanks->SetCollection(FInventory->CollectedItems());
    EXPECT_TRUE(FInventory->DropCollectedItem(LPlanks, -1));
  }
  EXPECT_EQ(LPlanks->Quantity(), 2);
  LPlanks->Free();
  // A template removed by its pointer is the caller's too: when the caller frees it, the
  // collectables the arrays hold are left without a template.
  Collect("saw", 1);
  const TVantrelInventoryCollectables LSaws = FInventory->FindCollectedItems("saw");
  TVantrelInventoryItemTemplate* LSaw = T("saw");
  FInventory->RemoveItemTemplate(LSaw);
  EXPECT_EQ(LSaws.front()->Template(), LSaw);
  LSaw->Free();
  EXPECT_EQ(LSaws.front()->Template(), nullptr);
  EXPECT_EQ(LSaws.front()->GetCurrentName(), "");
  EXPECT_FALSE(LSaws.front()->IsUpgradable());
}

TEST_F(InventoryTest, ARemovedTemplateLivesAsLongAsACollectableCanReachIt) {
  // The logs' template is removed by its id while an array holds the logs. An inventory
  // holds collectables only of its own templates, so bringing it back through them is
  // refused, naming it, before anything changes; a collectable outside every inventory
  // (one dropped by its pointer) keeps it alive, and it goes with the last of them.
  using TReach = std::function<void(TVantrelInventoryCollectable* AHeld)>;
  TObjectPtr<TVantrelInventory> LOther;
  TVantrelInventoryCollectable* LMine = nullptr;
  S LState;
  // The caller's collectable, in a collection of no inventory, assigned as AAssign does.
  const auto AssignedWith = [&](std::function<void(TVantrelInventoryCollectablesCollection*)> AAssign) -> TReach {
    return [&, AAssign](TVantrelInventoryCollectable*) {
      TObjectPtr<TVantrelInventoryCollectablesCollection> LMore(New<TVantrelInventoryCollectablesCollection>(
          static_cast<TPersistent*>(nullptr), TVantrelInventoryCollectable::ClassInfo()));
      LMine->SetCollection(LMore.get());
      const struct TBack {
        TVantrelInventoryCollectable* Item;
        ~TBack() { Item->SetCollection(nullptr); }
      } LBack{LMine};
      AAssign(LMore.get());
    };
  };
  struct TCase {
    const char* Name;
    TReach Reach;
  } const LCases[] = {
      {"collected with it", [&](TVantrelInventoryCollectable* AHeld) { FInventory->Collect(AHeld->Template(), 2, LState); }},
      {"a copy", [&](TVantrelInventoryCollectable* AHeld) { FInventory->CollectedItems()->Items(0)->Assign(AHeld); }},
      {"given it", [&](TVantrelInventoryCollectable* AHeld) { FInventory->CollectedItems()->Items(0)->SetTemplate(AHeld->Template()); }},
      {"collected by another inventory",
       [&](TVantrelInventoryCollectable* AHeld) {
         LOther.reset(testing::MakeWorkshop());
         LOther->Collect(AHeld->Template(), 1, LState);
       }},
      {"put back", [&](TVantrelInventoryCollectable* AHeld) { AHeld->SetCollection(FInventory->CollectedItems()); }},
      {"a collection of them assigned",
       AssignedWith([&](TVantrelInventoryCollectablesCollection* AMore) { FInventory->SetCollectedItems(AMore); })},
      {"a collection of them assigned to the collection",
       AssignedWith([&](TVantrelInventoryCollectablesCollection* AMore) { FInventory->CollectedItems()->Assign(AMore); })},
      {"the caller's put back", [&](TVantrelInventoryCollectable*) { LMine->SetCollection(FInventory->CollectedItems()); }},
  };
  for (const TCase& LCase : LCases) {
    FInventory.reset(testing::MakeWorkshop());
    LOther.reset();
    T("log")->SetIsPooled(false);
    Collect("log", 1);
    Collect("log", 1);
    Collect("saw", 1);
    const TAlive LTemplate(T("log")->LifeToken());
    LMine = FInventory->FindFirstCollectedItem("log");
    ASSERT_TRUE(FInventory->DropCollectedItem(LMine, -1));  // the caller's from now on
    {
      const TVantrelInventoryCollectables LHeld = FInventory->FindCollectedItems("log");
      FInventory->RemoveItemTemplate("log");
      const std::string LBefore = testing::Dump(*FInventory);
      EXPECT_EQ(testing::RaisedMessage([&] { LCase.Reach(LHeld.front()); }),
                "the template \"log\" is not among the inventory's templates: none of its items can be held there")
          << LCase.Name;
      EXPECT_EQ(testing::Dump(*FInventory), LBefore) << LCase.Name;
      if (LOther) {
        EXPECT_EQ(LOther->CollectedItems()->Count(), 0) << LCase.Name;
      }
      // None of it is nothing to refuse.
      LState = S::Collected;
      EXPECT_EQ(testing::RaisedMessage([&] { EXPECT_EQ(FInventory->Collect(LHeld.front()->Template(), 0, LState), nullptr); }), "")
          << LCase.Name;
      EXPECT_EQ(LState, S::None) << LCase.Name;
      // Removing it by its pointer now does nothing to what the inventory holds.
      FInventory->RemoveItemTemplate(LHeld.front()->Template());
      EXPECT_EQ(testing::Dump(*FInventory), LBefore) << LCase.Name;
    }
    // The caller's collectable keeps it; it saves, loads and copies as the inventory
    // holds it.
    ASSERT_TRUE(LTemplate) << LCase.Name;
    EXPECT_EQ(LMine->Template()->Id(), "log");
    EXPECT_EQ(LMine->Collection(), nullptr) << LCase.Name;
    TStringStream LFile;
    FInventory->SaveToStream(LFile);
    TObjectPtr<TVantrelInventory> LRead(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
    LFile.SetPosition(0);
    ASSERT_NO_THROW(LRead->LoadFromStream(LFile)) << LCase.Name;
    TObjectPtr<TVantrelInventory> LCopy;
    ASSERT_NO_THROW(LCopy.reset(FInventory->Clone())) << LCase.Name;
    EXPECT_EQ(testing::Dump(*LRead), testing::Dump(*FInventory)) << LCase.Name;
    EXPECT_EQ(testing::Dump(*LCopy), testing::Dump(*FInventory)) << LCase.Name;
    LMine->Free();
    EXPECT_FALSE(LTemplate) << LCase.Name;
  }
  // Put back among the templates, it is the inventory's again: the array's last log
  // leaves it there.
  FInventory.reset(testing::MakeWorkshop());
  Collect("log", 3);
  TVantrelInventoryItemTemplate* LLog = T("log");
  {
    const TVantrelInventoryCollectables LHeld = FInventory->FindCollectedItems("log");
    FInventory->RemoveItemTemplate("log");
    LLog->SetCollection(FInventory->ItemTemplates());
  }
  EXPECT_EQ(T("log"), LLog);
  EXPECT_EQ(FInventory->FindFirstCollectedItem("log"), nullptr);
}

TEST_F(InventoryTest, TemplatesAssignedOverWhatIsHeldLeaveItOfTemplatesTheInventoryHolds) {
  // What is held takes the new templates of the same ids (none for an id that went), as
  // after a save and a load; removing one by the pointer a collectable gives drops them
  // and reads nothing freed (the sanitizer build checks).
  Collect("log", 3);
  Collect("saw", 1);
  TObjectPtr<TVantrelInventory> LOther(testing::MakeWorkshop());
  LOther->RemoveItemTemplate("saw");
  FInventory->SetItemTemplates(LOther->ItemTemplates());
  ASSERT_EQ(FInventory->CollectedItems()->Count(), 2);
  TVantrelInventoryCollectable* LLog = FInventory->CollectedItems()->Items(0);
  EXPECT_EQ(LLog->Template(), T("log"));
  EXPECT_EQ(FInventory->CollectedItems()->Items(1)->Template(), nullptr);
  TVantrelInventoryItemTemplate* LRemoved = LLog->Template();
  FInventory->RemoveItemTemplate(LRemoved);
  EXPECT_EQ(FInventory->FindItemTemplate("log"), nullptr);
  EXPECT_EQ(FInventory->FindFirstCollectedItem("log"), nullptr);
  LRemoved->Free();  // taken out by its pointer: the caller's
}

TEST_F(InventoryTest, TemplatesAssignedFromAnotherInventoryLeaveNothingNamingTheOldOnes) {
  // Afterwards the manufacturers' lists and the new templates' dependencies, upgrades,
  // downgrades and groups name this inventory's own of the same ids, or nothing when it
  // has none, as after a save and a load: the old templates and the other inventory may
  // go (the sanitizer build checks each read).
  struct TCase {
    const char* Name;
    std::vector<const char*> GoneThere;  // templates the other inventory lacks
    bool GroupGoneHere;
  } const LCases[] = {
      {"the same ids", {}, false},
      {"the saw and the better sword gone", {"saw", "sword+"}, false},
      {"the log and the plank gone, and the group here", {"log", "plank"}, true},
  };
  for (const TCase& LCase : LCases) {
    FInventory.reset(testing::MakeWorkshop());
    TObjectPtr<TVantrelInventory> LOther(testing::MakeWorkshop());
    TObjectPtr<TVantrelInventory> LExpected(testing::MakeWorkshop());
    for (const char* LId : LCase.GoneThere) {
      LOther->RemoveItemTemplate(LId);
      LExpected->RemoveItemTemplate(LId);
    }
    if (LCase.GroupGoneHere) {
      FInventory->RemoveGroup("weapons");
      LExpected->RemoveGroup("weapons");
    }
    FInventory->SetItemTemplates(LOther->ItemTemplates());
    LOther.reset();
    const std::string LDump = testing::Dump(*FInventory);
    EXPECT_EQ(LDump, testing::Dump(*LExpected)) << LCase.Name;
    TStringStream LFile;
    ASSERT_NO_THROW(FInventory->SaveToStream(LFile)) << LCase.Name;
    TObjectPtr<TVantrelInventory> LRead(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
    LFile.SetPosition(0);
    ASSERT_NO_THROW(LRead->LoadFromStream(LFile)) << LCase.Name;
    EXPECT_EQ(testing::Dump(*LRead), LDump) << LCase.Name;
    TObjectPtr<TVantrelInventory> LCopy;
    ASSERT_NO_THROW(LCopy.reset(FInventory->Clone())) << LCase.Name;
    EXPECT_EQ(testing::Dump(*LCopy), LDump) << LCase.Name;
  }
}

TEST_F(InventoryTest, EachTemplatesCollectablesKeepTheCollectionsOrder) {
  // Found, first and dropped one at a time in collection order, whatever moved, came in
  // between or changed its template meanwhile.
  T("plank")->SetIsPooled(false);
  for (int I = 0; I < 3; ++I) {
    Collect("saw", 1);
    Collect("plank", 1);
  }
  TVantrelInventoryCollectablesCollection& LItems = *FInventory->CollectedItems();
  const auto Check = [&](const char* AWhen) {
    for (const char* LId : {"saw", "plank"}) {
      std::vector<TVantrelInventoryCollectable*> LExpected;
      for (int I = 0; I < LItems.Count(); ++I)
        if (LItems.Items(I)->Template() == T(LId)) LExpected.push_back(LItems.Items(I));
      const TVantrelInventoryCollectables LFound = FInventory->FindCollectedItems(T(LId));
      EXPECT_EQ(std::vector<TVantrelInventoryCollectable*>(LFound.begin(), LFound.end()), LExpected) << AWhen << " " << LId;
      EXPECT_EQ(FInventory->FindFirstCollectedItem(T(LId)), LExpected.empty() ? nullptr : LExpected.front())
          << AWhen << " " << LId;
    }
  };
  Check("collected");
  LItems.Items(4)->SetIndex(0);
  Check("moved to the front");
  LItems.Items(1)->SetIndex(5);
  Check("moved to the back");
  LItems.Items(3)->SetTemplate(T(LItems.Items(3)->Template() == T("saw") ? "plank" : "saw"));
  Check("of the other template");
  static_cast<TVantrelInventoryCollectable*>(LItems.Insert(2))->SetTemplate(T("saw"));
  Check("inserted");
  while (FInventory->FindFirstCollectedItem(T("saw"))) {
    FInventory->DropCollectedItem(T("saw"), false);
    Check("dropped");
  }
  EXPECT_EQ(testing::Held(*FInventory, "plank"), 2);
  // Many at random: templates changed anywhere, firsts dropped, new ones collected, moves.
  T("saw")->SetMaxQuantity(0);
  T("plank")->SetMaxQuantity(0);
  for (int I = 0; I < 40; ++I) Collect(I % 3 ? "saw" : "plank", 1);
  std::mt19937 LRandom(7);
  for (int LStep = 0; LStep < 400 && !::testing::Test::HasFailure(); ++LStep) {
    const int LAt = int(LRandom() % unsigned(LItems.Count()));
    const char* LId = LRandom() % 2 ? "saw" : "plank";
    switch (LRandom() % 8) {
      case 0: if (LItems.Count() > 10) FInventory->DropCollectedItem(T(LId), false); break;
      case 1: Collect(LId, 1); break;
      case 2: LItems.Items(LAt)->SetIndex(int(LRandom() % unsigned(LItems.Count()))); break;
      default: LItems.Items(LAt)->SetTemplate(T(LId));
    }
    Check("at random");
  }
}

TEST_F(InventoryTest, MovesCrowdedAtOnePlaceKeepEachTemplatesOrderAndWhereACollectGoes) {
  // Hundreds of moves and insertions at the same few places, collects between them and a
  // handler that moves what it is told about to the front: places, each template's
  // collectables, its first, and the stack a pooled collect adds to read as in a plain
  // list that does the same.
  for (const char* LId : {"saw", "plank", "log"}) T(LId)->SetMaxQuantity(0);
  T("plank")->SetIsPooled(false);
  TVantrelInventoryCollectablesCollection& LItems = *FInventory->CollectedItems();
  std::vector<TVantrelInventoryCollectable*> LModel;
  const auto Move = [&](TVantrelInventoryCollectable* AItem, int ATo) {  // or came there
    if (const auto LAt = std::find(LModel.begin(), LModel.end(), AItem); LAt != LModel.end()) LModel.erase(LAt);
    LModel.insert(LModel.begin() + ATo, AItem);
  };
  bool LMoveTold = false;
  FInventory->OnItemNotify = [&](TVantrelInventory*, TVantrelInventoryCollectable* AItem, N AAction) {
    FLog.push_back(AItem->Id());
    if (LMoveTold && AAction == N::cnAdded) {
      AItem->SetIndex(0);
      Move(AItem, 0);
    }
  };
  for (int I = 0; I < 12; ++I) LModel.push_back(Collect(I % 3 ? "plank" : "saw", 1));
  LModel.push_back(Collect("log", 1));
  std::mt19937 LRandom(11);
  for (int LStep = 0; LStep < 900 && !::testing::Test::HasFailure(); ++LStep) {
    const int LCount = LItems.Count();
    const int LAt = int(LRandom() % unsigned(LCount));
    const char* LIds[] = {"saw", "plank", "log"};
    const char* LId = LIds[LRandom() % 3];
    switch (LRandom() % 6) {
      case 0: {  // a new one in front of the same few
        const int LTo = int(LRandom() % 3);
        auto* LNew = static_cast<TVantrelInventoryCollectable*>(LItems.Insert(LTo));
        LModel.insert(LModel.begin() + LTo, LNew);
        LNew->SetTemplate(T(LId));
        break;
      }
      case 1:  // two neighbours swapped over and over
        LItems.Items(std::min(LCount - 1, 5))->SetIndex(std::min(LCount - 1, 4));
        Move(LModel[size_t(std::min(LCount - 1, 5))], std::min(LCount - 1, 4));
        break;
      case 2:  // anything moved to the middle or the back
      case 3: {
        const int LTo = LRandom() % 2 ? LCount / 2 : LCount - 1;
        TVantrelInventoryCollectable* LItem = LModel[size_t(LAt)];
        LItem->SetIndex(LTo);
        Move(LItem, LTo);
        break;
      }
      default: {  // collected, the handler moving it to the front every other time
        LMoveTold = LStep % 2 == 0;
        TVantrelInventoryCollectable* LFirst = nullptr;
        for (TVantrelInventoryCollectable* LItem : LModel)
          if (LItem->Template() == T(LId)) {
            LFirst = LItem;
            break;
          }
        const int32_t LHad = LFirst ? LFirst->Quantity() : 0;
        TVantrelInventoryCollectable* LGot = Collect(LId, 2);
        LMoveTold = false;
        if (T(LId)->IsPooled() && LFirst) {
          EXPECT_EQ(LGot, LFirst) << LStep;
          EXPECT_EQ(LFirst->Quantity(), LHad + 2) << LStep;
        } else if (std::find(LModel.begin(), LModel.end(), LGot) == LModel.end()) {
          LModel.push_back(LGot);
        }
      }
    }
    ASSERT_EQ(LItems.Count(), int(LModel.size())) << LStep;
    for (int I = 0; I < LItems.Count(); ++I) {
      ASSERT_EQ(LItems.Items(I), LModel[size_t(I)]) << LStep << " at " << I;
      ASSERT_EQ(LModel[size_t(I)]->Index(), I) << LStep;
    }
    for (const char* LKind : LIds) {
      std::vector<TVantrelInventoryCollectable*> LExpected;
      for (TVantrelInventoryCollectable* LItem : LModel)
        if (LItem->Template() == T(LKind)) LExpected.push_back(LItem);
      const TVantrelInventoryCollectables LFound = FInventory->FindCollectedItems(T(LKind));
      ASSERT_EQ(std::vector<TVantrelInventoryCollectable*>(LFound.begin(), LFound.end()), LExpected)
          << LStep << " " << LKind;
      EXPECT_EQ(FInventory->FindFirstCollectedItem(T(LKind)), LExpected.empty() ? nullptr : LExpected.front());
    }
  }
  EXPECT_GT(LItems.Count(), 200);
}

TEST_F(InventoryTest, HandlersMayFreeTheCollectableTheyAreToldAbout) {
  // The next notice frees the collectable it tells about; the inventory then leaves it
  // alone (checked by the sanitizer build).
  bool LFreeNext = false;
  FInventory->OnItemNotify = [&LFreeNext](TVantrelInventory*, TVantrelInventoryCollectable* AItem, N) {
    if (std::exchange(LFreeNext, false)) AItem->Free();
  };
  S LState;
  LFreeNext = true;
  EXPECT_EQ(Collect("log", 5, &LState), nullptr);  // added, and let go
  EXPECT_EQ(LState, S::Collected);
  TVantrelInventoryCollectable* LLogs = Collect("log", 5);
  LFreeNext = true;
  EXPECT_FALSE(FInventory->DropCollectedItem(LLogs, 2));  // extracted, and let go
  LLogs = Collect("log", 5);
  LFreeNext = true;
  EXPECT_FALSE(FInventory->DropCollectedItem(LLogs, -1));  // removed, and freed by the handler
  EXPECT_EQ(testing::Held(*FInventory, "log"), 0);
  Collect("saw", 1);
  Collect("saw", 1);
  LFreeNext = true;
  FInventory->DropCollectedItem(T("saw"), true);  // the first freed by the handler, the second by the inventory
  EXPECT_EQ(FInventory->CollectedItems()->Count(), 0);
}

TEST_F(InventoryTest, PooledTemplatesStackAndOthersAddItems) {
  S LState;
  TVantrelInventoryCollectable* LLogs = Collect("log", 3, &LState);
  ASSERT_NE(LLogs, nullptr);
  EXPECT_EQ(LState, S::Collected);
  EXPECT_EQ(Take(), (std::vector<std::string>{"added log"}));
  EXPECT_EQ(Collect("log", 2), LLogs);  // the stack grows, no event
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(LLogs->Quantity(), 5);
  EXPECT_EQ(LLogs->Weight(), 0.5f);
  EXPECT_EQ(Collect("log", 0, &LState), nullptr);  // nothing to collect: no empty stack
  EXPECT_EQ(LState, S::None);
  EXPECT_EQ(FInventory->CollectedItems()->Count(), 1);
  TVantrelInventoryCollectable* LSaw1 = Collect("saw", 1);
  TVantrelInventoryCollectable* LSaw2 = Collect("saw", 1);
  EXPECT_NE(LSaw1, LSaw2);
  EXPECT_EQ(FInventory->FindCollectedItems("saw").size(), 2u);
  LSaw2->SetId("spare");
  EXPECT_EQ(FInventory->FindCollectedItems("saw").size(), 1u);  // own ids
  EXPECT_EQ(FInventory->FindCollectedItems(T("saw")).size(), 2u);
  EXPECT_EQ(Collect("log", 20, &LState), nullptr);
  EXPECT_EQ(LState, S::QuantityExceeded);
  EXPECT_EQ(LLogs->Quantity(), 5);
}

TEST_F(InventoryTest, DroppingNeverGoesBelowNothing) {
  struct TCase {
    int Held;
    int32_t Drop;
    int Left;            // -1: the stack left the inventory
    const char* Event;
  } const LCases[] = {
      {5, 2, 3, "extracted log"}, {2, 3, -1, "removed log"}, {2, 2, -1, "removed log"},
      {4, 0, 4, "extracted log"}, {4, -1, -1, "removed log"},
  };
  for (const TCase& LCase : LCases) {
    FInventory->CollectedItems()->Clear();
    TVantrelInventoryCollectable* LItem = Collect("log", uint32_t(LCase.Held));
    Take();
    const bool LLeft = FInventory->DropCollectedItem(LItem, LCase.Drop);
    EXPECT_EQ(Take(), (std::vector<std::string>{LCase.Event})) << LCase.Held << " - " << LCase.Drop;
    EXPECT_EQ(testing::Held(*FInventory, "log"), std::max(LCase.Left, 0)) << LCase.Held << " - " << LCase.Drop;
    EXPECT_GE(LItem->Quantity(), 0);
    // An item that left is the caller's; dropping it again does nothing.
    EXPECT_EQ(LLeft, LCase.Left < 0);
    if (LLeft) {
      EXPECT_EQ(LItem->Collection(), nullptr);
      EXPECT_FALSE(FInventory->DropCollectedItem(LItem, -1));
      EXPECT_TRUE(Take().empty());
      LItem->Free();
    }
  }
  TVantrelInventoryCollectable* LItem = Collect("log", 3);
  EXPECT_THROW(FInventory->DropCollectedItem(LItem, -2), EArgumentOutOfRangeException);
  EXPECT_EQ(LItem->Quantity(), 3);
  // A non-pooled item goes whole; by template, the first or all of them.
  TVantrelInventoryCollectable* LSaw = Collect("saw", 4);
  EXPECT_TRUE(FInventory->DropCollectedItem(LSaw, 1));
  LSaw->Free();
  EXPECT_EQ(testing::Held(*FInventory, "saw"), 0);
  Collect("saw", 1);
  Collect("saw", 1);
  FInventory->DropCollectedItem(T("saw"), false);
  EXPECT_EQ(testing::Held(*FInventory, "saw"), 1);
  FInventory->DropCollectedItem("saw", true);
  EXPECT_EQ(testing::Held(*FInventory, "saw"), 0);
  FInventory->DropCollectedItem(T("saw"), false);  // none left: nothing
}

TEST_F(InventoryTest, RemovingATemplateLeavesNoReferenceToIt) {
  Collect("saw", 1);
  TVantrelInventoryCollectable* LSword = Collect("sword", 1);
  ASSERT_NE(LSword, nullptr);
  TObjectPtr<TVantrelInventoryItemTemplate> LBetter(T("sword+"));
  FInventory->RemoveItemTemplate(LBetter.get());
  EXPECT_EQ(T("sword+"), nullptr);
  EXPECT_EQ(T("sword")->UpgradeItem(), nullptr);
  EXPECT_FALSE(LSword->IsUpgradable());
  EXPECT_EQ(LBetter->Collection(), nullptr);  // taken out by its pointer: the caller's
  FInventory->RemoveItemTemplate("saw");
  EXPECT_EQ(T("sword")->Dependency().Count(), 0);
  EXPECT_EQ(FInventory->FindManufacturer("sawmill")->Dependency().Count(), 0);
  EXPECT_EQ(testing::Held(*FInventory, "saw"), 0);
  FInventory->RemoveItemTemplate("nothing");
  FInventory->RemoveGroup("weapons");
  EXPECT_EQ(T("sword")->Group(), nullptr);
  FInventory->RemoveManufacturer("sawmill");
  EXPECT_EQ(FInventory->Manufacturers()->Count(), 0);
}

TEST_F(InventoryTest, WhatIsTakenOutByItsPointerLosesItsLinksToWhatTheInventoryFrees) {
  // A sword (group, upgrade, dependency on the saw) and the sawmill (entries of logs,
  // saws, planks) are cut out; the inventory then frees what they lead to, in every way
  // it frees things. Their links empty themselves (no read of freed memory in the
  // sanitizer build), and they can go back in and be used.
  TVantrelInventoryCollectables LKept;
  struct TCase {
    const char* Name;
    std::function<void()> Free;
  } const LCases[] = {
      {"removed by id",
       [&] {
         for (const char* LId : {"sword+", "saw", "log", "plank"}) FInventory->RemoveItemTemplate(LId);
         FInventory->RemoveGroup("weapons");
       }},
      {"removed by id while an array keeps it",
       [&] {
         Collect("sword+", 1);
         Collect("log", 1);
         LKept = FInventory->CollectedItems()->ToArray();  // the upgrade and the log live on
         for (const char* LId : {"sword+", "saw", "log", "plank"}) FInventory->RemoveItemTemplate(LId);
         FInventory->RemoveGroup("weapons");
       }},
      {"Clear", [&] { FInventory->Clear(); }},
      {"loaded over",
       [&] {
         TMemoryStream LEmpty;
         TObjectPtr<TVantrelInventory>(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)))->SaveToStream(LEmpty);
         LEmpty.SetPosition(0);
         FInventory->LoadFromStream(LEmpty);
       }},
      {"gone", [&] { FInventory.reset(); }},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    SetUp();
    TObjectPtr<TVantrelInventoryItemTemplate> LSword(T("sword"));
    TObjectPtr<TVantrelInventoryManufacturer> LSawmill(FInventory->FindManufacturer("sawmill"));
    FInventory->RemoveItemTemplate(LSword.get());
    FInventory->RemoveManufacturer(LSawmill.get());
    LCase.Free();
    EXPECT_EQ(LSword->Group(), nullptr);
    EXPECT_EQ(LSword->UpgradeItem(), nullptr);
    EXPECT_EQ(LSword->Dependency().Count(), 0);
    EXPECT_EQ(testing::Entries(LSawmill->Ingredients()) + testing::Entries(LSawmill->Dependency()) +
                  testing::Entries(LSawmill->ResultItems()),
              "");
    EXPECT_EQ(LSawmill->GetDescriptionString(), "sawmill:  => ()");
    // Pasted back (into a new inventory when the first is gone): nothing is left to stop it.
    TObjectPtr<TVantrelInventory> LNew;
    if (!FInventory) LNew.reset(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
    TVantrelInventory* LInto = FInventory ? FInventory.get() : LNew.get();
    LSword->SetCollection(LInto->ItemTemplates());
    LSawmill->SetCollection(LInto->Manufacturers());
    S LState;
    EXPECT_NE(LInto->Collect(LSword.release(), 1, LState), nullptr);
    EXPECT_EQ(LState, S::Collected);
    LSawmill.release();
    TMemoryStream LSaved;
    LInto->SaveToStream(LSaved);
    EXPECT_GT(LSaved.Size(), 0);
    LKept.clear();
  }
}

TEST_F(InventoryTest, ATemplateOrManufacturerComesInOnlyWithLinksToWhatTheInventoryHolds) {
  // Moved from one inventory to another by its pointer, it would lead into the first:
  // refused, naming the link, and it stays the caller's. Once the first inventory goes
  // the links are empty and the move is taken.
  TObjectPtr<TVantrelInventory> LOther(testing::MakeWorkshop());
  TObjectPtr<TVantrelInventoryItemTemplate> LSword(T("sword"));
  TObjectPtr<TVantrelInventoryManufacturer> LSawmill(FInventory->FindManufacturer("sawmill"));
  FInventory->RemoveItemTemplate(LSword.get());
  FInventory->RemoveManufacturer(LSawmill.get());
  const int32_t LTemplates = LOther->ItemTemplates()->Count();
  try {
    LSword->SetCollection(LOther->ItemTemplates());
    ADD_FAILURE() << "a template leading into another inventory was taken";
  } catch (const EArgumentException& E) {
    EXPECT_NE(E.Message().find("the template \"sword\" leads to the group \"weapons\""), std::string::npos) << E.Message();
  }
  EXPECT_THROW(LSawmill->SetCollection(LOther->Manufacturers()), EArgumentException);
  EXPECT_EQ(LSword->Collection(), nullptr);
  EXPECT_EQ(LSawmill->Collection(), nullptr);
  EXPECT_EQ(LOther->ItemTemplates()->Count(), LTemplates);
  // Linked to the other's own objects, or to itself, it is welcome.
  LSword->SetGroup(LOther->FindGroup("weapons"));
  LSword->SetUpgradeItem(LSword.get());
  LSword->SetDowngradeItem(nullptr);
  FInventory.reset();
  EXPECT_EQ(LSword->Dependency().Count(), 0);
  LSword->SetCollection(LOther->ItemTemplates());
  LSawmill->SetCollection(LOther->Manufacturers());
  LSword.release();
  LSawmill.release();
  S LState;
  EXPECT_NE(LOther->Collect(LOther->ItemTemplates()->Items(LTemplates), 1, LState), nullptr);
  EXPECT_EQ(LState, S::Collected);
}

TEST_F(InventoryTest, NamesFollowTheLanguageAndCopiesAreWhole) {
  TVantrelInventoryCollectable* LLogs = Collect("log", 2);
  EXPECT_EQ(LLogs->GetCurrentName(), "Log");  // the template's
  FInventory->SetLanguage(2);
  EXPECT_EQ(LLogs->GetCurrentName(), "Baumstamm");
  LLogs->Name().AddOrSetValue("de-de", "Holz");
  EXPECT_EQ(LLogs->GetCurrentName(), "Holz");
  FInventory->SetLanguage(1);
  EXPECT_EQ(LLogs->GetCurrentName(), "");
  // A copy of a collectable holds its template, quantity and weight.
  auto* LCopy = static_cast<TVantrelInventoryCollectable*>(FInventory->CollectedItems()->Add());
  LCopy->Assign(LLogs);
  EXPECT_EQ(LCopy->Template(), T("log"));
  EXPECT_EQ(LCopy->Quantity(), 2);
  // A collectable without template is no crash: not upgradable, no name, counts nothing.
  LCopy->SetTemplate(nullptr);
  EXPECT_FALSE(LCopy->IsUpgradable());
  EXPECT_TRUE(FInventory->DropCollectedItem(LCopy, 1));
  LCopy->Free();
  EXPECT_EQ(FInventory->FindGroup("weapons")->CountCollectables(), 0);
  // Clone goes through the file and holds the same.
  TObjectPtr<TVantrelInventory> LClone(FInventory->Clone());
  EXPECT_EQ(testing::Dump(*LClone), testing::Dump(*FInventory));
}

}  // namespace
}  // namespace vantrel
