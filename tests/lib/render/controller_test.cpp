/*
 * Tests the engine's controller base and the lists of managed controls that a render pass keeps. A
 * pass holds an ignored list and an allowed list. Ignoring a control also lists the components it
 * owns, and a control already listed is not added twice. Each item holds a control pointer and
 * keeps it when moved to another list or pass. An item is emptied to nullptr when its control is
 * freed. The tests check order and first-match lookup through insert, move, delete and remove,
 * items destroyed by hand, and that freed passes unhook from the controls they listed.
 */
#include "lib/render/controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/fmx/controls3d.h"

namespace vantrel {
namespace {

// A descendant that reacts to the switch, as the engine's controllers do.
class TWatchedController : public TVantrelController {
 public:
  // Counts each call so the test can check that setting Enabled through the property info reaches
  // this override exactly once.
  void SetEnabled(bool AValue) override {
    ++Changes;
    TVantrelController::SetEnabled(AValue);
  }
  int Changes = 0;
};

TEST(ControllerTest, StartsEnabledAndAlwaysStoresTheSwitchThroughItsVirtuals) {
  TObjectPtr<TWatchedController> C(New<TWatchedController>(nullptr));
  EXPECT_TRUE(C->Enabled());
  const TPropertyInfo* LEnabled = TVantrelController::ClassInfo()->FindProperty("Enabled");
  ASSERT_NE(LEnabled, nullptr);
  // The Enabled property has no declared default, so it counts as stored whatever its value, even
  // the initial true.
  EXPECT_FALSE(LEnabled->HasDefault());
  EXPECT_TRUE(LEnabled->IsStored(*C));
  LEnabled->SetValue(*C, TValue::From(false));
  EXPECT_EQ(C->Changes, 1);
  EXPECT_FALSE(C->Enabled());
  EXPECT_FALSE(LEnabled->GetValue(*C).AsBoolean());
}

using TPassPtr = TObjectPtr<TVantrelRenderPassController>;

TPassPtr NewPass() { return TPassPtr(New<TVantrelRenderPassController>(static_cast<TComponent*>(nullptr))); }

// The controls of a list, in its order.
std::vector<TControl3D*> Controls(const TVantrelManagedControls* AList) {
  std::vector<TControl3D*> LControls;
  for (int I = 0; I < AList->Count(); ++I) LControls.push_back(AList->Items(I)->Control());
  return LControls;
}

TEST(ManagedControlsTest, ListsKeepTheirOrderAndFindTheFirstItemHoweverTheyChange) {
  TObjectPtr<TDummy> G(New<TDummy>(static_cast<TComponent*>(nullptr)));
  auto* A = New<TDummy>(static_cast<TComponent*>(G.get()));
  auto* B = New<TDummy>(static_cast<TComponent*>(G.get()));
  TObjectPtr<TDummy> C(New<TDummy>(static_cast<TComponent*>(nullptr)));
  TPassPtr P = NewPass(), Q = NewPass();
  TVantrelManagedControls* L = P->IgnoredControls();
  // Ignoring G also lists the two components G owns, right after it: G, A, B.
  P->IgnoreControl(G.get());
  P->IgnoreControl(A);  // already there
  using V = std::vector<TControl3D*>;
  EXPECT_EQ(Controls(L), (V{G.get(), A, B}));
  static_cast<TVantrelManagedControl*>(L->Add())->SetControl(A);  // a second item by hand
  // IndexOf returns the first match, so it gives 1 even though A sits at both 1 and 3.
  EXPECT_EQ(L->IndexOf(A), 1);
  // Moving item 1 to the end shifts B down, giving G, B, A, A.
  L->Items(1)->SetIndex(3);
  EXPECT_EQ(Controls(L), (V{G.get(), B, A, A}));
  EXPECT_EQ(L->IndexOf(A), 2);
  L->Items(2)->SetControl(C.get());
  EXPECT_EQ(L->IndexOf(A), 3);
  // GetManagedControl hands back the item that holds C, which is the one at index 2.
  EXPECT_EQ(L->GetManagedControl(C.get()), L->Items(2));
  static_cast<TVantrelManagedControl*>(L->Insert(0))->SetControl(A);
  EXPECT_EQ(L->IndexOf(A), 0);
  // Delete takes the inserted A by position, and Remove then takes B by its control, leaving G, C,
  // A.
  L->Delete(0);
  L->Remove(B);
  EXPECT_EQ(Controls(L), (V{G.get(), C.get(), A}));
  EXPECT_FALSE(P->IsControlIgnored(B));
  // An item moved to another pass's list goes with its control.
  L->Items(0)->SetCollection(Q->IgnoredControls());
  EXPECT_FALSE(P->IsControlIgnored(G.get()));
  EXPECT_TRUE(Q->IsControlIgnored(G.get()));
  // Q's list takes L's contents (C, A), so the G item moved in earlier is gone from Q.
  Q->SetIgnoredControls(L);
  EXPECT_EQ(Controls(Q->IgnoredControls()), (V{C.get(), A}));
  EXPECT_FALSE(Q->IsControlIgnored(G.get()));
  // A control that goes leaves every item that held it empty, in both passes.
  G.reset();
  // Freeing G also frees A and B, which it owns, so the A items in both lists become nullptr while
  // the C items stay.
  EXPECT_EQ(Controls(L), (V{C.get(), nullptr}));
  EXPECT_EQ(Controls(Q->IgnoredControls()), (V{C.get(), nullptr}));
  EXPECT_EQ(L->IndexOf(nullptr), 1);
  EXPECT_FALSE(L->Contains(A));
  // Allowing narrows what passes; clearing the lists lets everything through again.
  P->AllowControl(C.get());
  TObjectPtr<TDummy> D(New<TDummy>(static_cast<TComponent*>(nullptr)));
  // Once the allowed list is non-empty, any control not in it, such as D, counts as ignored.
  EXPECT_TRUE(P->IsControlIgnored(D.get()));
  EXPECT_TRUE(P->IsControlIgnored(C.get())) << "allowed but also ignored";
  L->Clear();
  EXPECT_FALSE(P->IsControlIgnored(C.get()));
  P->AllowedControls()->Clear();
  EXPECT_FALSE(P->IsControlIgnored(D.get()));
  // The pass goes first: the controls it listed no longer point at it.
  P.reset();
  Q.reset();
  // With both passes gone, C no longer carries the free-notification flag that the passes set on
  // it.
  EXPECT_FALSE(C->ComponentState().Contains(csFreeNotification));
}

TEST(ManagedControlsTest, AnItemDestroyedOutrightLeavesItsListAndForgetsItsControl) {
  using TDestroy = void (*)(TVantrelManagedControl*);
  // The item is destroyed both by plain delete and by a unique_ptr leaving scope, and each way
  // must unlink it from its collection.
  const std::vector<std::pair<const char*, TDestroy>> LWays = {
      {"delete", [](TVantrelManagedControl* AItem) { delete AItem; }},
      {"unique_ptr", [](TVantrelManagedControl* AItem) { std::unique_ptr<TVantrelManagedControl> LOwner(AItem); }},
  };
  for (const auto& [LName, LDestroy] : LWays) {
    SCOPED_TRACE(LName);
    TObjectPtr<TDummy> C(New<TDummy>(static_cast<TComponent*>(nullptr)));
    TPassPtr P = NewPass();
    P->IgnoreControl(C.get());
    static_cast<TVantrelManagedControl*>(P->IgnoredControls()->Add())->SetControl(C.get());
    // The first of the two items holding C goes, and the second, now at index 0, still keeps C
    // listed.
    LDestroy(P->IgnoredControls()->Items(0));
    EXPECT_EQ(P->IgnoredControls()->IndexOf(C.get()), 0);
    LDestroy(P->IgnoredControls()->Items(0));
    EXPECT_EQ(P->IgnoredControls()->Count(), 0);
    EXPECT_FALSE(P->IsControlIgnored(C.get()));
    EXPECT_EQ(P->IgnoredControls()->IndexOf(C.get()), -1);
    EXPECT_FALSE(P->IgnoredControls()->Contains(C.get()));
    C.reset();  // the pass hears it go with nothing left to tell
  }
}

TEST(ManagedControlsTest, AnItemMovedToAnotherListIsEmptiedWhenItsControlGoes) {
  TDummy* C = New<TDummy>(static_cast<TComponent*>(nullptr));
  TDummy* D = New<TDummy>(static_cast<TComponent*>(nullptr));
  TPassPtr P = NewPass(), Q = NewPass();
  TObjectPtr<TOwnedCollection> LPlain(
      New<TOwnedCollection>(static_cast<TPersistent*>(nullptr), TVantrelManagedControl::ClassInfo()));
  P->IgnoreControl(C);
  // C's item moves into Q's allowed list while P, which listed it, still exists.
  P->IgnoredControls()->Items(0)->SetCollection(Q->AllowedControls());
  static_cast<TVantrelManagedControl*>(LPlain->Add())->SetControl(D);  // a list no pass owns
  // D's item comes from a collection no pass owns, yet after the move it must still be emptied
  // when D is freed.
  LPlain->Items(0)->SetCollection(Q->IgnoredControls());
  P.reset();  // the pass that listed C first no longer passes its notice on
  // Both controls are freed with Free, and Q's items must drop their pointers even though P is
  // gone.
  C->Free();
  D->Free();
  EXPECT_EQ(Controls(Q->AllowedControls()), std::vector<TControl3D*>{nullptr});
  EXPECT_EQ(Controls(Q->IgnoredControls()), std::vector<TControl3D*>{nullptr});
  EXPECT_FALSE(Q->IgnoredControls()->Contains(D));
}

TEST(ManagedControlsTest, ControlsTakenOffOneByOneLeaveTheRestInOrder) {
  TObjectPtr<TDummy> G(New<TDummy>(static_cast<TComponent*>(nullptr)));
  std::vector<TControl3D*> LMembers;
  for (int I = 0; I < 100; ++I) LMembers.push_back(New<TDummy>(static_cast<TComponent*>(G.get())));
  TPassPtr P = NewPass();
  TVantrelManagedControls* L = P->IgnoredControls();
  P->IgnoreControl(G.get());
  // With G and its 100 children listed (G, M0, M1, ...), M10 also goes in at index 3, between M1
  // and M2.
  static_cast<TVantrelManagedControl*>(L->Insert(3))->SetControl(LMembers[10]);  // listed twice
  L->Add();  // and one empty
  // Only the first match is removed, which is the inserted copy at 3, so the original M10 stays at
  // 11 (after G and M0 to M9).
  L->Remove(LMembers[10]);  // the first of the two
  EXPECT_EQ(L->IndexOf(LMembers[10]), 11);
  std::vector<TControl3D*> LKept{G.get()};
  for (int I = 0; I < 100; ++I) {
    if (I % 2 == 0 && I != 10)
      L->Remove(LMembers[size_t(I)]);
    else
      LKept.push_back(LMembers[size_t(I)]);
    if (I % 17 == 0) {  // asked between
      // So far G, the odd members up to I, and M10 are kept, so the next member sits right after
      // them: at I = 0 only G is kept and M1 is at 1.
      EXPECT_EQ(L->IndexOf(LMembers[size_t(I) + 1]), int(LKept.size()));
    }
  }
  // This takes out the empty item added at the end.
  L->Remove(nullptr);
  L->Remove(G.get());
  L->Remove(G.get());  // no longer there
  LKept.erase(LKept.begin());
  EXPECT_EQ(Controls(L), LKept);
  // Even members were removed except M10, which was listed twice and kept once.
  EXPECT_FALSE(P->IsControlIgnored(LMembers[0]));
  EXPECT_TRUE(P->IsControlIgnored(LMembers[10]));
}

}  // namespace
}  // namespace vantrel
