// Deep copies of component trees: fields copied by kind, references re-linked to copies
// (also to copies made later), sub-objects filled, parents set at the end, fix-ups called,
// names kept unique beside the source, and the warnings a copy logs.
#include "lib/utils/duplication.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include <vector>

#include "platform/fmx/controls3d.h"
#include "platform/fmx/material.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {


// A control with a reference to any object, a pose sub-object its constructor makes, a
// part component its constructor makes, and a record of the fix-ups it received.
class TCopied : public TControl3D, public IDuplicatable {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TCopied>("TCopied", "Tests", TControl3D::ClassInfo())
                                    .Field("FLink", &TCopied::FLink)
                                    .Field("FPart", &TCopied::FPart, {TFieldFlag::ffUnsafe})
                                    .Field("FExtra", &TCopied::FExtra)
                                    .Field("FList", &TCopied::FList)
                                    .Field("FNumber", &TCopied::FNumber)
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override {
    TControl3D::Construct(AOwner);
    FPart = New<TComponent>(static_cast<TComponent*>(this));
    FExtra.reset(new TPosition3D());
  }
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override {
    FixUps.push_back(ASource);
    // The copies of this copy's own components exist by now.
    SawPartCopy = ADuplicator->ObjectMap().ContainsKey(static_cast<TObject*>(static_cast<TCopied*>(ASource)->FPart));
  }

  TComponent* FLink = nullptr;
  TComponent* FPart = nullptr;
  TObjectPtr<TPosition3D> FExtra;
  std::vector<int> FList{1, 2, 3};
  int FNumber = 0;
  std::vector<TComponent*> FixUps;
  bool SawPartCopy = false;
};

class DuplicationTest : public ::testing::Test {
 protected:
  TCopied* Make(TComponent* AOwner, const char* AName, TFmxObject* AParent = nullptr) {
    auto* L = New<TCopied>(AOwner);
    L->SetName(AName);
    if (AParent) L->SetParent(AParent);
    return L;
  }
  TObjectPtr<TComponent> FForm{New<TComponent>(static_cast<TComponent*>(nullptr))};
};

TEST_F(DuplicationTest, ACopyIsEqualIndependentAndRelinked) {
  TCopied* LRoot = Make(FForm.get(), "Root");
  TCopied* A = Make(LRoot, "A", LRoot);
  TCopied* B = Make(LRoot, "B", A);
  A->FLink = B;       // a sibling copied later
  B->FLink = LRoot;   // the top of the tree
  LRoot->FLink = FForm.get();  // outside the tree: never copied
  A->FNumber = 7;
  A->FList = {9};
  A->Position()->SetPoint({1, 2, 3});
  A->RotationAngle()->SetPoint({0, 90, 0});
  A->Scale()->SetPoint({2, 2, 2});
  A->FExtra->SetPoint({4, 5, 6});
  int LClicks = 0;
  A->OnClick = [&](TObject*) { ++LClicks; };

  TLogCapture LLog;
  TVantrelDuplicator LDuplicator;
  TObjectPtr<TComponent> LOther(New<TComponent>(static_cast<TComponent*>(nullptr)));
  auto* LCopy = static_cast<TCopied*>(LDuplicator.Duplicate(LRoot, LOther.get(), {}));
  ASSERT_NE(LCopy, LRoot);
  EXPECT_EQ(LCopy->Owner(), LOther.get());
  EXPECT_EQ(LCopy->Name(), "Root");
  ASSERT_EQ(LCopy->ComponentCount(), 3);  // its own part, then copies of A and B
  auto* A2 = static_cast<TCopied*>(LCopy->Components(1));
  auto* B2 = static_cast<TCopied*>(LCopy->Components(2));
  EXPECT_EQ(A2->Name(), "A");
  EXPECT_EQ(A2->Parent(), LCopy);
  EXPECT_EQ(B2->Parent(), A2);
  // References inside the tree point at the copies; the one outside is left unset.
  EXPECT_EQ(A2->FLink, B2);
  EXPECT_EQ(B2->FLink, LCopy);
  EXPECT_EQ(LCopy->FLink, nullptr);
  // The constructor's part is mapped, not copied again.
  EXPECT_EQ(LDuplicator.ObjectMap().Items(static_cast<TObject*>(A->FPart)), A2->FPart);
  EXPECT_EQ(A2->FPart->Owner(), A2);
  // Values copied; sub-objects filled; dynamic arrays not copied; events shared.
  EXPECT_EQ(A2->FNumber, 7);
  EXPECT_EQ(A2->FList, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(A2->Position()->Point(), TPoint3D(1, 2, 3));
  EXPECT_EQ(A2->RotationAngle()->Point(), TPoint3D(0, 90, 0));
  EXPECT_EQ(A2->Scale()->Point(), TPoint3D(2, 2, 2));
  EXPECT_EQ(A2->Quaternion(), A->Quaternion());
  EXPECT_EQ(A2->LocalMatrix(), A->LocalMatrix());
  EXPECT_EQ(A2->FExtra->Point(), TPoint3D(4, 5, 6));
  A2->OnClick(A2);
  EXPECT_EQ(LClicks, 1);
  // Fix-ups ran per copy, after its own components were copied.
  EXPECT_EQ(A2->FixUps, std::vector<TComponent*>{A});
  EXPECT_TRUE(LCopy->SawPartCopy);
  // The top copy's parent lies outside: it stays parentless; the arrays are noted.
  EXPECT_EQ(LCopy->Parent(), nullptr);
  EXPECT_TRUE(LLog.Contains("<NOTICE> DynArray field ignored TCopied.FList"));

  // Independent: changing or freeing the source leaves the copy as it was.
  A->Position()->SetPoint({0, 0, 0});
  A->FExtra->SetPoint({0, 0, 0});
  EXPECT_EQ(A2->Position()->Point(), TPoint3D(1, 2, 3));
  LRoot->Free();
  EXPECT_EQ(B2->FLink, LCopy);
}

TEST_F(DuplicationTest, CopiesBesideTheSourceGetTheirOwnNames) {
  TCopied* A = Make(FForm.get(), "Thing");
  TVantrelDuplicator LDuplicator;
  TComponent* LCopy = LDuplicator.Duplicate(A, FForm.get(), {});
  EXPECT_EQ(A->Name(), "Thing");
  EXPECT_TRUE(testing::IsGeneratedName(LCopy->Name(), "Copied_")) << LCopy->Name();

  // The same duplicator hands out the first copy again, with a warning.
  TLogCapture LLog;
  EXPECT_EQ(LDuplicator.Duplicate(A, FForm.get(), {}), LCopy);
  EXPECT_TRUE(LLog.Contains("<WARNING> [RawDuplicate] Component already duplicated TCopied.Thing"));
}

TEST_F(DuplicationTest, ParentsAndSourcesOutsideTheTree) {
  auto* LScene = New<TControl3D>(FForm.get());
  TCopied* A = Make(FForm.get(), "A", LScene);
  // A source matrix that its pose does not describe stays as it is; the copy takes it.
  const TMatrix3D LSkewed(1, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1);
  A->SetLocalMatrix(LSkewed);
  TLogCapture LLog;
  TVantrelDuplicator LDuplicator;
  auto* LCopy = static_cast<TCopied*>(LDuplicator.Duplicate(A, FForm.get(), {}));
  EXPECT_EQ(LCopy->Parent(), nullptr);
  EXPECT_TRUE(LLog.Contains("<WARNING> failed to resolve parent object - duplicated object not found for TCopied."));
  EXPECT_EQ(A->LocalMatrix(), LSkewed);
  EXPECT_EQ(LCopy->LocalMatrix(), LSkewed);

  // A sub-object the source has let go of is not assigned from nothing.
  A->FExtra.reset();
  auto* LSecond = static_cast<TCopied*>(TVantrelDuplicator().Duplicate(A, FForm.get(), {}));
  EXPECT_NE(LSecond->FExtra, nullptr);
}

TEST_F(DuplicationTest, MaterialSourcesAreSharedWhenIgnored) {
  TCopied* A = Make(FForm.get(), "A");
  auto* LOwned = New<TColorMaterialSource>(static_cast<TComponent*>(A));
  TLogCapture LLog;
  TVantrelDuplicator LDuplicator;
  auto* LCopy = static_cast<TCopied*>(LDuplicator.Duplicate(A, FForm.get(), {dfIgnoreMaterials}));
  EXPECT_TRUE(LDuplicator.ClassIgnored(TColorMaterialSource::ClassInfo()));
  EXPECT_EQ(LDuplicator.ObjectMap().Items(static_cast<TObject*>(LOwned)), LOwned);
  EXPECT_EQ(LCopy->ComponentCount(), 1);  // only its part: the source is shared, not copied
  EXPECT_TRUE(LLog.Contains("<WARNING> [RawDuplicate] Class ignored for duplication TColorMaterialSource"));
  // Asked again, the flag does not add the class twice.
  LDuplicator.Duplicate(A, FForm.get(), {dfIgnoreMaterials, dfAsReference});
  EXPECT_EQ(LDuplicator.IgnoreClasses().size(), 1u);
}

// Definitions are plain records, not engine objects: a control that shows one (FDef) and
// makes and frees one of its own (FOwnDef), and records what it saw at each fix-up.
struct TPlainDef {
  int Value = 0;
};

class TDefHolder : public TControl3D, public IDuplicatable {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TDefHolder>("TDefHolder", "Tests", TControl3D::ClassInfo())
                                    .Field("FDef", &TDefHolder::FDef)
                                    .Field("FOwnDef", &TDefHolder::FOwnDef)
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  void AfterConstruction() override {
    TControl3D::AfterConstruction();
    FOwnDef = new TPlainDef();
    FDef = FOwnDef;
  }
  void BeforeDestruction() override {
    delete FOwnDef;
    TControl3D::BeforeDestruction();
  }
  void FieldsDuplicated(TComponent* ASource, TVantrelDuplicator* ADuplicator) override {
    SharedDefWhenFieldsCopied = FDef == static_cast<TDefHolder*>(ASource)->FDef;
    ChildrenCopiedWhenFieldsCopied = ADuplicator->ObjectMap().Count() > 1;
  }
  void DoDuplicate(TComponent*, TVantrelDuplicator* ADuplicator) override {
    ChildrenCopiedAtFixUp = ADuplicator->ObjectMap().Count() > 1;
  }

  TPlainDef* FDef = nullptr;
  TPlainDef* FOwnDef = nullptr;
  bool SharedDefWhenFieldsCopied = false;
  bool ChildrenCopiedWhenFieldsCopied = true;
  bool ChildrenCopiedAtFixUp = false;
};

TEST_F(DuplicationTest, OnlyTheDefinitionShownIsSharedAndTheFieldHookRunsFirst) {
  auto* A = New<TDefHolder>(FForm.get());
  A->FOwnDef->Value = 5;
  TPlainDef LModelDef{7};
  A->FDef = &LModelDef;
  New<TControl3D>(static_cast<TComponent*>(A));  // a component of its own, copied after the hook
  auto* LCopy = static_cast<TDefHolder*>(TVantrelDuplicator().Duplicate(A, FForm.get(), {}));
  // The definition it shows is shared; the one it made stays its own, so each frees its
  // own once, in either order.
  EXPECT_EQ(LCopy->FDef, &LModelDef);
  EXPECT_NE(LCopy->FOwnDef, A->FOwnDef);
  EXPECT_EQ(LCopy->FOwnDef->Value, 0);
  EXPECT_TRUE(LCopy->SharedDefWhenFieldsCopied);
  EXPECT_FALSE(LCopy->ChildrenCopiedWhenFieldsCopied);
  EXPECT_TRUE(LCopy->ChildrenCopiedAtFixUp);
  A->Free();
  EXPECT_EQ(LCopy->FDef->Value, 7);
  LCopy->Free();
}

TEST(FindComponentByExactClassTest, OnlyTheExactClassCounts) {
  TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
  auto* LControl = New<TControl3D>(LRoot.get());
  auto* LCamera = New<TCamera>(static_cast<TComponent*>(LControl));
  EXPECT_EQ(FindComponentByExactClass(LRoot.get(), TCamera::ClassInfo()), LCamera);
  EXPECT_EQ(FindComponentByExactClass(LRoot.get(), TControl3D::ClassInfo()), LControl);
  EXPECT_EQ(FindComponentByExactClass(LCamera, TControl3D::ClassInfo()), nullptr);
  EXPECT_EQ(FindComponentByExactClass(nullptr, TControl3D::ClassInfo()), nullptr);
}

}  // namespace
}  // namespace vantrel
