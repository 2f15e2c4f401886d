#include "platform/fmx/classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/fmx/fmx_object.h"

namespace vantrel {
namespace {

std::vector<std::string> GLog;

// Logs its removal notifications and its destruction; holds one reference.
class TProbe : public TFmxObject {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TProbe>("TProbe", "Tests", TFmxObject::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  void BeforeDestruction() override {
    GLog.push_back("free " + Name());
    TFmxObject::BeforeDestruction();
  }
  void SetLink(TProbe* AValue) {
    FLink = AValue;
    if (AValue) AValue->FreeNotification(this);
  }
  TProbe* Link() const { return FLink; }

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TFmxObject::Notification(AComponent, AOperation);
    if (AOperation == opRemove) {
      // The component is still whole while we hear about it.
      GLog.push_back(Name() + " hears " + AComponent->Name() + " (" + AComponent->ClassName() + ")");
      if (AComponent == FLink) FLink = nullptr;
    }
  }

 private:
  TProbe* FLink = nullptr;
};

TProbe* MakeProbe(TComponent* AOwner, const std::string& AName) {
  TProbe* LProbe = New<TProbe>(AOwner);
  LProbe->SetName(AName);
  return LProbe;
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { GLog.clear(); }
};

TEST_F(ComponentTest, OwnerFreesItsComponentsLastFirst) {
  TProbe* LOwner = MakeProbe(nullptr, "Owner");
  MakeProbe(LOwner, "A");
  MakeProbe(LOwner, "B");
  MakeProbe(LOwner, "C");
  EXPECT_EQ(LOwner->ComponentCount(), 3);
  EXPECT_EQ(LOwner->Components(1)->Name(), "B");
  EXPECT_EQ(LOwner->Components(2)->ComponentIndex(), 2);
  GLog.clear();
  LOwner->Free();
  // Each owned component leaves with a notification to the owner and siblings.
  EXPECT_EQ(GLog.front(), "free Owner");
  std::vector<std::string> LFrees;
  for (const std::string& LLine : GLog)
    if (LLine.rfind("free ", 0) == 0) LFrees.push_back(LLine);
  EXPECT_EQ(LFrees, (std::vector<std::string>{"free Owner", "free C", "free B", "free A"}));
}

TEST_F(ComponentTest, FreeNotificationsClearReferencesBothWays) {
  TObjectPtr<TProbe> LFirst(MakeProbe(nullptr, "First"));
  TObjectPtr<TProbe> LSecond(MakeProbe(nullptr, "Second"));
  LFirst->SetLink(LSecond.get());
  LSecond->SetLink(LFirst.get());
  LSecond.reset();
  EXPECT_EQ(LFirst->Link(), nullptr);
  EXPECT_NE(std::find(GLog.begin(), GLog.end(), "First hears Second (TProbe)"), GLog.end());
  // The other way round: the survivor's link is gone too, so freeing it tells nobody.
  GLog.clear();
  LFirst.reset();
  EXPECT_EQ(GLog, (std::vector<std::string>{"free First"}));
}

// Hears the hub go and then frees another probe that the hub has still to tell.
class TFreeingProbe : public TProbe {
 public:
  TProbe* Victim = nullptr;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TProbe::Notification(AComponent, AOperation);
    if (AOperation == opRemove && AComponent->Name() == "Hub" && Victim) std::exchange(Victim, nullptr)->Free();
  }
};

TEST_F(ComponentTest, AComponentThatGoesTellsTheOthersLastAskedFirst) {
  // Lists short and long, with probes that leave it, ask again, go away first, or free
  // another probe while they hear: each probe still listed hears once, last asked first.
  for (const int LCount : {5, 200}) {
    TObjectPtr<TProbe> LHub(MakeProbe(nullptr, "Hub"));
    std::vector<TProbe*> LProbes;
    std::vector<TProbe*> LExpected;  // in the order they asked
    for (int I = 0; I < LCount; ++I) {
      TProbe* LProbe = I == LCount - 1 ? New<TFreeingProbe>(nullptr) : New<TProbe>(nullptr);
      LProbe->SetName("P" + std::to_string(I));
      LProbe->SetLink(LHub.get());
      LProbes.push_back(LProbe);
      LExpected.push_back(LProbe);
    }
    const auto Drop = [&](TProbe* AProbe) { std::erase(LExpected, AProbe); };
    for (int I = 1; I < LCount - 1; I += 3) {  // leave the list, some to ask again
      LHub->RemoveFreeNotification(LProbes[size_t(I)]);
      Drop(LProbes[size_t(I)]);
      LProbes[size_t(I)]->SetLink(I % 2 ? LHub.get() : nullptr);
      if (I % 2) LExpected.push_back(LProbes[size_t(I)]);
    }
    LProbes[0]->SetLink(LHub.get());  // asking twice changes nothing
    for (int I = 2; I < LCount - 1; I += 7) {  // go away first
      LProbes[size_t(I)]->Free();
      Drop(std::exchange(LProbes[size_t(I)], nullptr));
    }
    // The last made frees the one that asked just before it, which the hub tells next.
    const auto LFreeing = std::find(LExpected.begin(), LExpected.end(), LProbes.back());
    ASSERT_NE(LFreeing, LExpected.begin());
    TProbe* LVictim = *std::prev(LFreeing);
    static_cast<TFreeingProbe*>(LProbes.back())->Victim = LVictim;
    LProbes.erase(std::find(LProbes.begin(), LProbes.end(), LVictim));
    Drop(LVictim);
    GLog.clear();
    LHub.reset();
    std::vector<std::string> LHeard;
    for (const std::string& LLine : GLog)
      if (LLine.ends_with(" hears Hub (TProbe)")) LHeard.push_back(LLine.substr(0, LLine.find(' ')));
    std::vector<std::string> LWant;
    for (auto LIt = LExpected.rbegin(); LIt != LExpected.rend(); ++LIt) LWant.push_back((*LIt)->Name());
    EXPECT_EQ(LHeard, LWant) << LCount;
    for (TProbe* LProbe : LProbes)
      if (LProbe) {
        EXPECT_EQ(LProbe->Link(), nullptr);
        EXPECT_FALSE(LProbe->ComponentState().Contains(csFreeNotification)) << LProbe->Name();
        LProbe->Free();
      }
  }
}

TEST_F(ComponentTest, SiblingsHearAboutARemovedComponentThroughTheOwner) {
  TObjectPtr<TProbe> LOwner(MakeProbe(nullptr, "Owner"));
  TProbe* LA = MakeProbe(LOwner.get(), "A");
  TProbe* LB = MakeProbe(LOwner.get(), "B");
  LA->SetLink(LB);
  LB->Free();
  EXPECT_EQ(LA->Link(), nullptr);
  EXPECT_EQ(LOwner->ComponentCount(), 1);
}

TEST_F(ComponentTest, NamesMustBeIdentifiersAndUniqueInTheOwner) {
  TObjectPtr<TProbe> LOwner(MakeProbe(nullptr, "Owner"));
  TProbe* LA = MakeProbe(LOwner.get(), "Alpha");
  TProbe* LB = MakeProbe(LOwner.get(), "Beta");
  EXPECT_EQ(LOwner->FindComponent("ALPHA"), LA);
  EXPECT_EQ(LOwner->FindComponent(""), nullptr);
  for (const char* LBad : {"1abc", "a b", "a-b", "a.b"}) EXPECT_THROW(LA->SetName(LBad), EComponentError) << LBad;
  EXPECT_THROW(LB->SetName("alpha"), EComponentError);
  EXPECT_EQ(LB->Name(), "Beta");  // a failed rename keeps the old name
  LA->SetName("ALPHA");           // the same name in another case is fine
  LB->SetName("");                // and so is none
  EXPECT_EQ(LOwner->FindComponent("alpha"), LA);
  // Joining an owner that already has the name fails too, and leaves the component where it was.
  TObjectPtr<TProbe> LOther(MakeProbe(nullptr, "Alpha"));
  EXPECT_THROW(LOwner->InsertComponent(LOther.get()), EComponentError);
  EXPECT_EQ(LOther->Owner(), nullptr);
  // The global hook can refuse names.
  IsUniqueGlobalComponentNameProc = [](const TComponent*, const std::string& AName) { return AName != "Taken"; };
  EXPECT_THROW(LA->SetName("Taken"), EComponentError);
  IsUniqueGlobalComponentNameProc = [](const TComponent*, const std::string&) { return true; };
}

TEST_F(ComponentTest, ParentsKeepOrderedChildrenAndFreeThem) {
  TObjectPtr<TProbe> LOwner(MakeProbe(nullptr, "Owner"));
  TProbe* LParent = MakeProbe(LOwner.get(), "Parent");
  TProbe* LA = MakeProbe(LOwner.get(), "A");
  TProbe* LB = MakeProbe(LOwner.get(), "B");
  TProbe* LC = MakeProbe(LOwner.get(), "C");
  LParent->AddObject(LA);
  LParent->AddObject(LC);
  LParent->InsertObject(1, LB);
  ASSERT_EQ(LParent->ChildrenCount(), 3);
  EXPECT_EQ(LParent->Children(1), LB);
  EXPECT_EQ(LC->Index(), 2);
  LB->SetParent(LA);
  EXPECT_EQ(LParent->ChildrenCount(), 2);
  EXPECT_EQ(LB->Parent(), LA);
  EXPECT_THROW(LA->SetParent(LB), EInvalidOperation);  // no cycles
  LParent->Free();  // children go with it, and leave their owner
  EXPECT_EQ(LOwner->ComponentCount(), 0);
}

class TNamedItem : public TCollectionItem {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TNamedItem>("TNamedItem", "Tests", TCollectionItem::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  std::string Text;
  void Assign(TPersistent* ASource) override {
    if (auto* LSource = dynamic_cast<TNamedItem*>(ASource)) {
      Text = LSource->Text;
      return;
    }
    TCollectionItem::Assign(ASource);
  }
};

class TCountingCollection : public TOwnedCollection {
 public:
  int Updates = 0;
  // Each item told as moved, with the place it was at then and the updates so far.
  struct TMove {
    TCollectionItem* Item;
    int Index;
    int Updates;
  };
  std::vector<TMove> Moves;

 protected:
  void Update(TCollectionItem*) override { ++Updates; }
  void Moved(TCollectionItem* AItem) override { Moves.push_back({AItem, AItem->Index(), Updates}); }
};

TEST(CollectionTest, AddInsertDeleteAssignAndDetach) {
  TObjectPtr<TCountingCollection> LList(New<TCountingCollection>(nullptr, TNamedItem::ClassInfo()));
  auto* LA = static_cast<TNamedItem*>(LList->Add());
  LA->Text = "a";
  auto* LC = static_cast<TNamedItem*>(LList->Add());
  LC->Text = "c";
  auto* LB = static_cast<TNamedItem*>(LList->Insert(1));
  LB->Text = "b";
  EXPECT_EQ(LB->Index(), 1);
  EXPECT_EQ(LC->Index(), 2);
  EXPECT_EQ(LB->DisplayName(), "TNamedItem");
  EXPECT_EQ(LList->FindItemID(LC->ID()), LC);
  EXPECT_THROW(LList->Items(3), EListError);

  TObjectPtr<TCountingCollection> LCopy(New<TCountingCollection>(nullptr, TNamedItem::ClassInfo()));
  LCopy->Add();
  LCopy->Updates = 0;
  LCopy->Assign(LList.get());
  ASSERT_EQ(LCopy->Count(), 3);
  EXPECT_EQ(static_cast<TNamedItem*>(LCopy->Items(2))->Text, "c");
  EXPECT_EQ(LCopy->Updates, 1);  // one update for the whole bracket

  LList->Delete(0);
  EXPECT_EQ(LList->Count(), 2);
  // Taking an item out keeps it alive.
  LB->SetCollection(nullptr);
  EXPECT_EQ(LList->Count(), 1);
  EXPECT_EQ(LB->Index(), -1);
  LB->SetCollection(LCopy.get());
  EXPECT_EQ(LCopy->Count(), 4);
  LB->Free();
  EXPECT_EQ(LCopy->Count(), 3);

  TObjectPtr<TStrings> LStrings(New<TStrings>());
  EXPECT_THROW(LList->Assign(LStrings.get()), EConvertError);
}

TEST(CollectionTest, ItemsKeepTheirOrderAndPlacesHoweverTheyGo) {
  // Items leave from the front, the back and the middle, one at a time and in runs, with
  // moves, insertions and new items between: every place, index and id reads as in a
  // plain list that does the same.
  TObjectPtr<TCountingCollection> LList(New<TCountingCollection>(nullptr, TNamedItem::ClassInfo()));
  std::vector<TCollectionItem*> LModel;
  std::mt19937 LRandom(7);
  const auto Check = [&](int AStep) {
    ASSERT_EQ(LList->Count(), int(LModel.size())) << AStep;
    for (int I = 0; I < int(LModel.size()); ++I) {
      ASSERT_EQ(LList->Items(I), LModel[size_t(I)]) << AStep << " at " << I;
      ASSERT_EQ(LModel[size_t(I)]->Index(), I) << AStep;
      ASSERT_EQ(LList->FindItemID(LModel[size_t(I)]->ID()), LModel[size_t(I)]) << AStep;
    }
  };
  const auto ExpectMoved = [&](TCollectionItem* AItem, int ATo, int AStep) {
    ASSERT_EQ(LList->Moves.size(), 1u) << AStep;
    EXPECT_EQ(LList->Moves[0].Item, AItem) << AStep;
    EXPECT_EQ(LList->Moves[0].Index, ATo) << AStep;  // told at its new place
    EXPECT_EQ(LList->Moves[0].Updates + 1, LList->Updates) << AStep;  // before the update
    LList->Moves.clear();
  };
  for (int LStep = 0; LStep < 4000; ++LStep) {
    const uint32_t LWhat = LRandom() % 12;
    LList->Updates = 0;
    const size_t LAt = LModel.empty() ? 0 : LRandom() % LModel.size();
    if (LModel.empty() || LWhat < 4) {
      LModel.push_back(LList->Add());
    } else if (LWhat < 6) {
      LModel.front()->Free();
      LModel.erase(LModel.begin());
    } else if (LWhat < 8) {
      TCollectionItem* LItem = LModel[LAt];
      LModel.erase(LModel.begin() + std::ptrdiff_t(LAt));
      LItem->SetCollection(nullptr);  // taken out, kept alive
      EXPECT_EQ(LItem->Index(), -1);
      LItem->Free();
    } else if (LWhat == 8) {
      LModel.back()->Free();
      LModel.pop_back();
    } else if (LWhat == 9) {
      const size_t LTo = LRandom() % LModel.size();
      TCollectionItem* LItem = LModel[LAt];
      LModel.erase(LModel.begin() + std::ptrdiff_t(LAt));
      LModel.insert(LModel.begin() + std::ptrdiff_t(LTo), LItem);
      LItem->SetIndex(int(LTo));
      if (LTo != LAt) ExpectMoved(LItem, int(LTo), LStep);
    } else if (LWhat == 10) {
      LModel.insert(LModel.begin() + std::ptrdiff_t(LAt), LList->Insert(int(LAt)));
      if (LAt + 1 != LModel.size()) ExpectMoved(LModel[LAt], int(LAt), LStep);
    } else {
      // A run from the middle, looked at only afterwards: freed by pointer, or deleted by
      // place as a filter loop does.
      for (size_t LLeft = std::min<size_t>(5, LModel.size() - LAt); LLeft > 0; --LLeft) {
        if (LStep % 2 == 0)
          LModel[LAt]->Free();
        else
          LList->Delete(int(LAt));
        LModel.erase(LModel.begin() + std::ptrdiff_t(LAt));
      }
    }
    EXPECT_EQ(LList->Count(), int(LModel.size())) << LStep;
    EXPECT_TRUE(LList->Moves.empty()) << LStep;  // items that came and went moved none
    LList->Moves.clear();
    if (LStep % 7 == 0) Check(LStep);
    if (LStep % 500 == 0) {
      // A copy of a list with holes holds its items in order.
      TObjectPtr<TCountingCollection> LCopy(New<TCountingCollection>(nullptr, TNamedItem::ClassInfo()));
      LCopy->Assign(LList.get());
      EXPECT_EQ(LCopy->Count(), LList->Count());
    }
  }
  Check(-1);
  LList->Clear();
  EXPECT_EQ(LList->Count(), 0);
}

TEST(PersistentTest, AssignWithoutSupportRaisesConvertError) {
  TObjectPtr<TStrings> LStrings(New<TStrings>());
  TObjectPtr<TCountingCollection> LList(New<TCountingCollection>(nullptr, TNamedItem::ClassInfo()));
  try {
    LStrings->Assign(LList.get());
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "Cannot assign a TOwnedCollection to a TStrings");
  }
  EXPECT_THROW(LStrings->Assign(nullptr), EConvertError);
}

}  // namespace
}  // namespace vantrel
