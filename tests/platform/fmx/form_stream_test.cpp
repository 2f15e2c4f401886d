/*
 * Checks that a form's text form turns into a live component tree and back. The test classes
 * publish one property of each value kind through a class builder, along with collections, string
 * lists, a bitmap, an event and one extra defined property. SetUp registers those classes, and
 * MakeForm registers the text under "TKindsForm" before constructing the form, so the reader can
 * find classes by name and build the tree. Loaded overrides and root methods append to a shared
 * journal, which lets tests check the order of calls. Other tests drive the parser and printer
 * directly, check errors for their line numbers, and round-trip point and float values.
 */
#include "platform/fmx/form_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/controls3d.h"
#include "platform/fmx/forms.h"
#include "platform/fmx/ui_consts.h"
#include "support/test_support.h"

namespace vantrel {

enum TKind { kdFirst, kdSecond, kdThird };
// The pointer argument is never read, so only its type picks this overload; the names are listed
// in the same order as the enumerators.
const TEnumTypeInfo* GetTypeInfo(const TKind*) {
  // As a function-local static, this is built on the first call, and every later call returns the
  // same object's address.
  static const TEnumTypeInfo LInfo("TKind", {"kdFirst", "kdSecond", "kdThird"}, sizeof(TKind));
  return &LInfo;
}

namespace {

// This journal is shared by every test and is cleared in SetUp. Loaded overrides and root event
// methods append one line each, so a test can compare the exact sequence.
std::vector<std::string> GJournal;

// This is the item class held by TKindsNode's Items collection, and it carries a string, an
// integer and a set.
class TKindsItem : public TCollectionItem {
 public:
  static TClass ClassInfo() {
    // Caption has no default. Value defaults to 0 and Kinds to the empty set, so an item equal to
    // those is expected to have nothing written for them.
    static const TClass LInfo = TClassBuilder<TKindsItem>("TKindsItem", "Tests", TCollectionItem::ClassInfo())
                                    .Property("Caption", &TKindsItem::Caption, &TKindsItem::SetCaption)
                                    .Property("Value", &TKindsItem::Value, &TKindsItem::SetValue).Default(0)
                                    .Property("Kinds", &TKindsItem::Kinds, &TKindsItem::SetKinds).Default(TSet<TKind>{})
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue) { FCaption = AValue; }
  int32_t Value() const { return FValue; }
  void SetValue(int32_t AValue) { FValue = AValue; }
  TSet<TKind> Kinds() const { return FKinds; }
  void SetKinds(TSet<TKind> AValue) { FKinds = AValue; }
  // A TKindsItem source copies all three fields; any other source falls back to the base class's
  // Assign.
  void Assign(TPersistent* ASource) override {
    auto* LSource = dynamic_cast<TKindsItem*>(ASource);
    if (!LSource) return TCollectionItem::Assign(ASource);
    FCaption = LSource->FCaption;
    FValue = LSource->FValue;
    FKinds = LSource->FKinds;
  }

 private:
  std::string FCaption;
  int32_t FValue = 0;
  TSet<TKind> FKinds;
};

// This node publishes one property per kind of streamed value: signed 32 and 64 bit integers,
// single and double floats, a string, an enum, a set, a bool, two colors, two references, an owned
// collection, a string list, a bitmap and an event.
class TKindsNode : public TFmxObject {
 public:
  static TClass ClassInfo() {
    // Ratio, Scale, Title, the references and the object properties have no Default. Color and
    // Tint go through TypeInfoAlphaColor, so a known value is written by name, for example "Tint =
    // claAqua". Active defaults to true, so only False is written.
    static const TClass LInfo =
        TClassBuilder<TKindsNode>("TKindsNode", "Tests", TFmxObject::ClassInfo())
            .Property("Count", &TKindsNode::Count, &TKindsNode::SetCount).Default(0)
            .Property("Big", &TKindsNode::Big, &TKindsNode::SetBig).Default(int64_t(0))
            .Property("Ratio", &TKindsNode::Ratio, &TKindsNode::SetRatio)
            .Property("Scale", &TKindsNode::Scale, &TKindsNode::SetScale)
            .Property("Title", &TKindsNode::Title, &TKindsNode::SetTitle)
            .Property("Kind", &TKindsNode::Kind, &TKindsNode::SetKind).Default(kdFirst)
            .Property("Flags", &TKindsNode::Flags, &TKindsNode::SetFlags).Default(TSet<TKind>{})
            .Property("Active", &TKindsNode::Active, &TKindsNode::SetActive).Default(true)
            .Property("Color", &TypeInfoAlphaColor, &TKindsNode::Color, &TKindsNode::SetColor).Default(0u)
            .Property("Tint", &TypeInfoAlphaColor, &TKindsNode::Tint, &TKindsNode::SetTint).Default(0u)
            .Property("Buddy", &TKindsNode::Buddy, &TKindsNode::SetBuddy)
            .Property("Target", &TKindsNode::Target, &TKindsNode::SetTarget)
            .Property("Items", &TKindsNode::Items, &TKindsNode::SetItems)
            .Property("Lines", &TKindsNode::Lines, &TKindsNode::SetLines)
            .Property("Picture", &TKindsNode::Picture, &TKindsNode::SetPicture)
            .Event("OnPing", &TKindsNode::OnPing)
            .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }

  // The base Construct runs first, then the three sub-objects this node owns are created. The
  // collection is owned by this node and makes TKindsItem items.
  void Construct(TComponent* AOwner) override {
    TFmxObject::Construct(AOwner);
    FItems = New<TOwnedCollection>(this, TKindsItem::ClassInfo());
    FLines = New<TStrings>();
    FPicture = New<TBitmap>();
  }
  // This frees the three sub-objects that Construct created; the referenced Buddy and Target are
  // not owned and are left alone.
  ~TKindsNode() override {
    FreeAndNil(FItems);
    FreeAndNil(FLines);
    FreeAndNil(FPicture);
  }
  // This records "Loaded <name>", plus " buddy <name>" when Buddy is set. Because the tests expect
  // for example "Loaded Left buddy Right", it shows that references, forward ones included, are
  // already resolved when Loaded runs.
  void Loaded() override {
    TFmxObject::Loaded();
    GJournal.push_back("Loaded " + Name() + (FBuddy ? " buddy " + FBuddy->Name() : ""));
  }
  // This adds "Secret", a value that is not in the class description and is read and written only
  // through these two lambdas. The last argument is false while FSecret is empty, so an empty
  // secret is left out of the written text.
  void DefineProperties(TFiler& AFiler) override {
    TFmxObject::DefineProperties(AFiler);
    AFiler.DefineProperty(
        "Secret", [this](TReader& AReader) { FSecret = AReader.ReadString(); },
        [this](TWriter& AWriter) { AWriter.WriteString(FSecret); }, !FSecret.empty());
  }

  int32_t Count() const { return FCount; }
  void SetCount(int32_t AValue) { FCount = AValue; }
  int64_t Big() const { return FBig; }
  void SetBig(int64_t AValue) { FBig = AValue; }
  float Ratio() const { return FRatio; }
  void SetRatio(float AValue) { FRatio = AValue; }
  double Scale() const { return FScale; }
  void SetScale(double AValue) { FScale = AValue; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& AValue) { FTitle = AValue; }
  TKind Kind() const { return FKind; }
  void SetKind(TKind AValue) { FKind = AValue; }
  TSet<TKind> Flags() const { return FFlags; }
  void SetFlags(TSet<TKind> AValue) { FFlags = AValue; }
  bool Active() const { return FActive; }
  void SetActive(bool AValue) { FActive = AValue; }
  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AValue) { FColor = AValue; }
  TAlphaColor Tint() const { return FTint; }
  void SetTint(TAlphaColor AValue) { FTint = AValue; }
  TKindsNode* Buddy() const { return FBuddy; }
  // Registering for free notification makes Notification clear FBuddy if the buddy is destroyed
  // first, so no dangling pointer is left.
  void SetBuddy(TKindsNode* AValue) {
    FBuddy = AValue;
    if (AValue) AValue->FreeNotification(this);
  }
  TComponent* Target() const { return FTarget; }
  void SetTarget(TComponent* AValue) {
    FTarget = AValue;
    if (AValue) AValue->FreeNotification(this);
  }
  TOwnedCollection* Items() const { return FItems; }
  // This copies the incoming collection's content into the existing FItems instead of swapping
  // pointers, so the node keeps owning the one collection that Construct made. Lines and Picture
  // work the same way.
  void SetItems(TOwnedCollection* AValue) { FItems->Assign(AValue); }
  TStrings* Lines() const { return FLines; }
  void SetLines(TStrings* AValue) { FLines->Assign(AValue); }
  TBitmap* Picture() const { return FPicture; }
  void SetPicture(TBitmap* AValue) { FPicture->Assign(AValue); }
  const std::string& Secret() const { return FSecret; }

  // The reader fills this from a root method name in the text, such as "OnPing = RootPing".
  TNotifyEvent OnPing;

 protected:
  // Only opRemove matters here. A component that is either the buddy or the target is dropped from
  // whichever field holds it, and both are checked because one component can be both.
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TFmxObject::Notification(AComponent, AOperation);
    if (AOperation != opRemove) return;
    if (AComponent == FBuddy) FBuddy = nullptr;
    if (AComponent == FTarget) FTarget = nullptr;
  }

 private:
  int32_t FCount = 0;
  int64_t FBig = 0;
  float FRatio = 0;
  double FScale = 0;
  std::string FTitle;
  TKind FKind = kdFirst;
  TSet<TKind> FFlags;
  bool FActive = true;
  TAlphaColor FColor = 0;
  TAlphaColor FTint = 0;
  TKindsNode* FBuddy = nullptr;
  TComponent* FTarget = nullptr;
  TOwnedCollection* FItems = nullptr;
  TStrings* FLines = nullptr;
  TBitmap* FPicture = nullptr;
  std::string FSecret;
};

// This is the root class. It publishes RootCreate and RootPing as methods so that the text can
// name them as event handlers.
class TKindsForm : public TForm {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TKindsForm>("TKindsForm", "Tests", TForm::ClassInfo())
                                    .Method("RootCreate", &TKindsForm::RootCreate)
                                    .Method("RootPing", &TKindsForm::RootPing)
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  // This records "Loaded Root", which the order test expects before every child's Loaded entry.
  void Loaded() override {
    TForm::Loaded();
    GJournal.push_back("Loaded " + Name());
  }
  // This records "OnCreate", which the order test expects after every Loaded entry.
  void RootCreate(TObject*) { GJournal.push_back("OnCreate"); }
  // The sender is cast to TComponent without a check, so this handler must only be called with a
  // component.
  void RootPing(TObject* ASender) { GJournal.push_back("Ping from " + static_cast<TComponent*>(ASender)->Name()); }
};

// The fixture is read whole in binary mode, so its line endings reach the parser unchanged.
std::string ReadFixture(const char* AName) {
  std::ifstream LFile(testing::SourceDir() / "tests/platform/fmx/fixtures" / AName, std::ios::binary);
  std::stringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

class FormStreamTest : public ::testing::Test {
 protected:
  // The journal is cleared so each test sees only its own entries, and the classes are registered
  // so the reader can resolve "TKindsNode" and "TKindsForm".
  void SetUp() override {
    GJournal.clear();
    RegisterClasses({TKindsNode::ClassInfo(), TKindsForm::ClassInfo()});
  }
  // This undoes SetUp and MakeForm, so the next test starts with no resource and no registered
  // test classes.
  void TearDown() override {
    UnregisterFormResource("TKindsForm");
    UnRegisterClass(TKindsNode::ClassInfo());
    UnRegisterClass(TKindsForm::ClassInfo());
  }
  // A form of class TKindsForm made from AText, as an application makes its forms.
  static TObjectPtr<TKindsForm> MakeForm(const std::string& AText) {
    // The text is registered under the class name before the form is constructed, so construction
    // can look it up.
    RegisterFormResource("TKindsForm", AText);
    return TObjectPtr<TKindsForm>(New<TKindsForm>(nullptr));
  }
};

// The lookup of "left" finds the component named "Left" (the ping later reports "Left"), so
// FindComponent ignores case.
TEST_F(FormStreamTest, FixtureReadsIntoTheRightTree) {
  auto LForm = MakeForm(ReadFixture("all_kinds.fmx"));
  // There are three components even though Inner is nested inside Left, because ownership goes to
  // the root while Parent follows the nesting.
  ASSERT_EQ(LForm->ComponentCount(), 3);
  auto* LLeft = dynamic_cast<TKindsNode*>(LForm->FindComponent("left"));
  auto* LInner = dynamic_cast<TKindsNode*>(LForm->FindComponent("Inner"));
  auto* LRight = dynamic_cast<TKindsNode*>(LForm->FindComponent("Right"));
  ASSERT_TRUE(LLeft && LInner && LRight);
  EXPECT_EQ(LForm->Components(0), LLeft);  // owner = root, in creation order
  EXPECT_EQ(LForm->Components(1), LInner);
  EXPECT_EQ(LLeft->Parent(), LForm.get());  // parent = enclosing object
  EXPECT_EQ(LInner->Parent(), LLeft);
  EXPECT_EQ(LRight->Parent(), LForm.get());
  EXPECT_EQ(LForm->Caption(), "All value kinds");
  EXPECT_EQ(LForm->ClientWidth(), 320);
  EXPECT_EQ(LForm->Fill()->Color(), TAlphaColors::Black);

  EXPECT_EQ(LLeft->Count(), -42);
  // 1 << 40 is 1099511627776, which does not fit in 32 bits, so this checks the 64 bit path.
  EXPECT_EQ(LLeft->Big(), int64_t(1) << 40);
  EXPECT_EQ(LLeft->Ratio(), 0.25f);
  EXPECT_EQ(LLeft->Scale(), 1.5e-7);
  // The expected title holds an apostrophe and a CR LF, so the text's string syntax must carry
  // both.
  EXPECT_EQ(LLeft->Title(), "it's\r\ntwo lines and more");
  EXPECT_EQ(LLeft->Kind(), kdSecond);
  EXPECT_EQ(LLeft->Flags(), (TSet<TKind>{kdFirst, kdThird}));
  EXPECT_FALSE(LLeft->Active());
  EXPECT_EQ(LLeft->Color(), 0xFF102030u);
  EXPECT_EQ(LLeft->Tint(), TAlphaColors::Aqua);
  EXPECT_EQ(LInner->Count(), 16);
  // The empty middle line is kept, and each line, the last one included, ends in CR LF.
  EXPECT_EQ(LLeft->Lines()->Text(), "first\r\n\r\nthird\r\n");
  ASSERT_EQ(LLeft->Items()->Count(), 2);
  EXPECT_EQ(static_cast<TKindsItem*>(LLeft->Items()->Items(0))->Caption(), "one");
  EXPECT_EQ(static_cast<TKindsItem*>(LLeft->Items()->Items(0))->Value(), 1);
  EXPECT_EQ(static_cast<TKindsItem*>(LLeft->Items()->Items(1))->Kinds(), TSet<TKind>{kdSecond});
  // The bitmap came from inline image bytes; its size and two pixels, one with alpha 0x80, are
  // checked.
  ASSERT_EQ(LLeft->Picture()->Width(), 2);
  EXPECT_EQ(LLeft->Picture()->GetPixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(LLeft->Picture()->GetPixel(1, 1), 0x80FFFFFFu);
  // This value reaches the node only through DefineProperties.
  EXPECT_EQ(LLeft->Secret(), "stream only");

  // References resolve after the whole form, forward ones included.
  EXPECT_EQ(LLeft->Buddy(), LRight);
  // Inner points back to Left, and Right points to Inner, which is defined before it.
  EXPECT_EQ(LInner->Buddy(), LLeft);
  EXPECT_EQ(LRight->Buddy(), LInner);
  // A reference can name the root itself.
  EXPECT_EQ(LRight->Target(), LForm.get());
  ASSERT_TRUE(LLeft->OnPing);
  // Calling the event runs RootPing on the form with Left as the sender.
  LLeft->OnPing(LLeft);
  EXPECT_EQ(GJournal.back(), "Ping from Left");
}

// Expected order: the root's Loaded, then each child's in creation order, each after all
// references are fixed up, and OnCreate last.
TEST_F(FormStreamTest, LoadedRunsInCreationOrderAfterFixupsThenOnCreate) {
  auto LForm = MakeForm(ReadFixture("all_kinds.fmx"));
  const std::vector<std::string> LExpected = {"Loaded Root", "Loaded Left buddy Right", "Loaded Inner buddy Left",
                                              "Loaded Right buddy Inner", "OnCreate"};
  EXPECT_EQ(GJournal, LExpected);
  // After construction, no component should still be in its loading or reading state.
  for (int I = 0; I < LForm->ComponentCount(); ++I) {
    EXPECT_FALSE(LForm->Components(I)->ComponentState().Contains(csLoading));
    EXPECT_FALSE(LForm->Components(I)->ComponentState().Contains(csReading));
  }
}

// Written text read into a new form and written again must give identical text. The second
// MakeForm registers the written text in place of the fixture.
TEST_F(FormStreamTest, WrittenFormReadsBackIdentically) {
  auto LForm = MakeForm(ReadFixture("all_kinds.fmx"));
  const std::string LFirst = TWriter::WriteComponent(LForm.get());
  auto LCopy = MakeForm(LFirst);
  const std::string LSecond = TWriter::WriteComponent(LCopy.get());
  EXPECT_EQ(LFirst, LSecond);
  // Spot checks that the copy holds the values, not just the same text.
  auto* LLeft = dynamic_cast<TKindsNode*>(LCopy->FindComponent("Left"));
  ASSERT_TRUE(LLeft);
  EXPECT_EQ(LLeft->Title(), "it's\r\ntwo lines and more");
  EXPECT_EQ(LLeft->Scale(), 1.5e-7);
  EXPECT_EQ(LLeft->Picture()->GetPixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(LLeft->Buddy(), LCopy->FindComponent("Right"));
  EXPECT_EQ(LLeft->Secret(), "stream only");
  EXPECT_EQ(LLeft->Lines()->Count(), 3);
  // Defaults are not written; changed values are.
  EXPECT_EQ(LFirst.find("Count = 0"), std::string::npos);
  EXPECT_NE(LFirst.find("Active = False"), std::string::npos);
  EXPECT_NE(LFirst.find("Tint = claAqua"), std::string::npos);
  EXPECT_NE(LFirst.find("OnPing = RootPing"), std::string::npos);
}

// Right is marked not stored, so it is dropped. Inner, a child of Left, is still written.
TEST_F(FormStreamTest, ComponentsNotStoredAreNotWritten) {
  auto LForm = MakeForm(ReadFixture("all_kinds.fmx"));
  LForm->FindComponent("Right")->SetStored(false);
  const std::string LText = TWriter::WriteComponent(LForm.get());
  EXPECT_EQ(LText.find("object Right"), std::string::npos);
  EXPECT_NE(LText.find("object Inner"), std::string::npos);
}

// Each case checks the exception class, an "on line N" in the message, and that the root is left
// with no components, no children and no loading state.
TEST_F(FormStreamTest, MalformedFormsRaiseNamingTheLineAndLeaveNothing) {
  struct TCase {
    const char* Name;
    const char* Text;
    int Line;
    // Parser covers text that does not lex or parse, ClassMissing covers an unknown class name,
    // and Read covers text that parses but cannot be applied to the objects.
    enum { Parser, ClassMissing, Read } Kind;
  };
  const TCase LCases[] = {
      {"truncated object", "object Root: TKindsForm\n  Caption = 'x'\n  object A: TKindsNode\n", 4, TCase::Parser},
      {"unknown class", "object Root: TKindsForm\n  object A: TNoSuchThing\n  end\nend\n", 2, TCase::ClassMissing},
      {"bad hex", "object Root: TKindsForm\n  object A: TKindsNode\n    Picture.PNG = {\n      89504G}\n  end\nend\n", 4,
       TCase::Parser},
      {"odd hex", "object Root: TKindsForm\n  object A: TKindsNode\n    Picture.PNG = {ABC}\n  end\nend\n", 3,
       TCase::Parser},
      {"bad number", "object Root: TKindsForm\n  object A: TKindsNode\n    Count = 12a\n  end\nend\n", 3, TCase::Parser},
      {"two points", "object Root: TKindsForm\n  object A: TKindsNode\n    Ratio = 1.2.3\n  end\nend\n", 3,
       TCase::Parser},
      {"unterminated string", "object Root: TKindsForm\n  Caption = 'abc\nend\n", 2, TCase::Parser},
      {"unknown property", "object Root: TKindsForm\n  object A: TKindsNode\n    Nope = 1\n  end\nend\n", 3, TCase::Read},
      {"text for a number", "object Root: TKindsForm\n  object A: TKindsNode\n    Count = 'x'\n  end\nend\n", 3,
       TCase::Read},
      {"integer out of range", "object Root: TKindsForm\n  object A: TKindsNode\n    Count = 4294967296\n  end\nend\n",
       3, TCase::Read},
      {"unknown enum name", "object Root: TKindsForm\n  object A: TKindsNode\n\n    Kind = kdFourth\n  end\nend\n", 4,
       TCase::Read},
      {"unknown set name", "object Root: TKindsForm\n  object A: TKindsNode\n    Flags = [kdFirst, kdNone]\n  end\nend\n",
       3, TCase::Read},
      {"missing reference", "object Root: TKindsForm\n  object A: TKindsNode\n    Buddy = Ghost\n  end\nend\n", 3,
       TCase::Read},
      {"missing method", "object Root: TKindsForm\n  object A: TKindsNode\n    OnPing = Nowhere\n  end\nend\n", 3,
       TCase::Read},
      {"duplicate name", "object Root: TKindsForm\n  object A: TKindsNode\n  end\n  object A: TKindsNode\n  end\nend\n", 4,
       TCase::Read},
      {"corrupt picture", "object Root: TKindsForm\n  object A: TKindsNode\n    Picture.PNG = {89504E47}\n  end\nend\n", 3,
       TCase::Read},
  };
  // Each case gets a fresh root, so one failure cannot leave components behind for the next.
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TObjectPtr<TKindsForm> LRoot(New<TKindsForm>(nullptr));
    std::string LMessage;
    try {
      TReader::ReadComponent(LCase.Text, LRoot.get());
      ADD_FAILURE() << "no exception";
    } catch (const EParserError& E) {
      EXPECT_EQ(LCase.Kind, TCase::Parser);
      LMessage = E.Message();
    } catch (const EClassNotFound& E) {
      EXPECT_EQ(LCase.Kind, TCase::ClassMissing);
      LMessage = E.Message();
    } catch (const EReadError& E) {
      EXPECT_EQ(LCase.Kind, TCase::Read);
      LMessage = E.Message();
    }
    EXPECT_NE(LMessage.find(Format("on line %d", LCase.Line)), std::string::npos) << LMessage;
    EXPECT_EQ(LRoot->ComponentCount(), 0);
    EXPECT_EQ(LRoot->ChildrenCount(), 0);
    EXPECT_FALSE(LRoot->IsLoading());
  }
}

// After one parse and print, printing is stable: parsing the printed text and printing it again
// gives the same text. Each parsed object also keeps its source line.
TEST_F(FormStreamTest, ParserAndPrinterAgreeOnEveryValueKind) {
  const TFormObject LTree = ParseForm(ReadFixture("all_kinds.fmx"));
  const std::string LPrinted = PrintForm(LTree);
  EXPECT_EQ(PrintForm(ParseForm(LPrinted)), LPrinted);
  ASSERT_EQ(LTree.Children.size(), 2u);
  EXPECT_EQ(LTree.Children[0].Line, 7);
  EXPECT_EQ(LTree.Children[0].Children[0].Name, "Inner");
}

// Points whose defaults are not zero (a scale, a cone, a distance range).
class TPointsHolder : public TComponent {
 public:
  // Neither property has a Default, so the construction values below are what the writer compares
  // against.
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TPointsHolder>("TPointsHolder", "Tests", TComponent::ClassInfo())
                                    .Property("Cone", &TPointsHolder::Cone, &TPointsHolder::SetCone)
                                    .Property("Range", &TPointsHolder::Range, &TPointsHolder::SetRange)
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  TPosition3D* Cone() const { return FCone.get(); }
  void SetCone(TPosition3D* AValue) { FCone->Assign(AValue); }
  TPosition* Range() const { return FRange.get(); }
  void SetRange(TPosition* AValue) { FRange->Assign(AValue); }

 private:
  // Both points are built with non-zero coordinates, so a zero in any coordinate differs from the
  // starting value and has to be written.
  TObjectPtr<TPosition3D> FCone{new TPosition3D(TPoint3D(360, 360, 1))};
  TObjectPtr<TPosition> FRange{new TPosition(TPointF(1, 10000))};
};

// X, and for the 3D point also Z, are set to 0 against non-zero starting values; after a round
// trip those zeros must survive rather than revert to 360, 1 or 1.
TEST(PointStreaming, ZeroCoordinatesOfNonZeroDefaultsAreKept) {
  TObjectPtr<TPointsHolder> LHolder(New<TPointsHolder>(static_cast<TComponent*>(nullptr)));
  LHolder->Cone()->SetPoint(TPoint3D(0, 90, 0));
  LHolder->Range()->SetPoint(TPointF(0, 50));
  const std::string LText = TWriter::WriteComponent(LHolder.get());
  TObjectPtr<TPointsHolder> LRead(New<TPointsHolder>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  EXPECT_EQ(LRead->Cone()->Point(), TPoint3D(0, 90, 0)) << LText;
  EXPECT_EQ(LRead->Range()->Point(), TPointF(0, 50)) << LText;
}

// A point that differs from its default in one zero coordinate writes that coordinate once.
TEST(PointStreaming, AZeroCoordinateIsWrittenOnce) {
  TObjectPtr<TPointsHolder> LHolder(New<TPointsHolder>(static_cast<TComponent*>(nullptr)));
  LHolder->Cone()->SetPoint(TPoint3D(360, 0, 1));
  LHolder->Range()->SetPoint(TPointF(1, 0));
  const std::string LText = TWriter::WriteComponent(LHolder.get());
  for (const char* LName : {"Cone.Y =", "Range.Y ="}) {
    const size_t LFirst = LText.find(LName);
    ASSERT_NE(LFirst, std::string::npos) << LText;
    EXPECT_EQ(LText.find(LName, LFirst + 1), std::string::npos) << LText;
  }
  TObjectPtr<TPointsHolder> LRead(New<TPointsHolder>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  EXPECT_EQ(LRead->Cone()->Point(), TPoint3D(360, 0, 1)) << LText;
  EXPECT_EQ(LRead->Range()->Point(), TPointF(1, 0)) << LText;
}

// Whatever float the writer writes, the reader takes back: not-a-number, both infinities
// and the largest values, in single and double properties and in a position's axes.
TEST_F(FormStreamTest, NonFiniteAndLargestFloatsReadBack) {
  // Each row holds a single value, a double value and an axis value; the single value also goes
  // into the cone's Y, and Z stays 2 as a plain check.
  constexpr float LFloatMax = std::numeric_limits<float>::max();
  constexpr float LInf = std::numeric_limits<float>::infinity();
  const float LNaN = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::array<double, 3>> LCases = {  // single, double, position axis
      {LNaN, -LNaN, LNaN},
      {LInf, std::numeric_limits<double>::infinity(), -LInf},
      {-LInf, -std::numeric_limits<double>::infinity(), LInf},
      {LFloatMax, std::numeric_limits<double>::max(), -LFloatMax},
      {-LFloatMax, -std::numeric_limits<double>::max(), LFloatMax},
      {std::numeric_limits<float>::denorm_min(), std::numeric_limits<double>::denorm_min(), -0.0}};
  // NaN never compares equal to itself, so two NaNs count as the same here. Because -0.0 == 0.0,
  // the sign of zero is not checked.
  const auto LSame = [](double A, double B) { return (std::isnan(A) && std::isnan(B)) || A == B; };
  for (const auto& LCase : LCases) {
    TObjectPtr<TKindsNode> LNode(New<TKindsNode>(nullptr));
    LNode->SetName("Node");
    LNode->SetRatio(float(LCase[0]));
    LNode->SetScale(LCase[1]);
    TObjectPtr<TPointsHolder> LHolder(New<TPointsHolder>(static_cast<TComponent*>(nullptr)));
    // X takes the axis column and Y takes the single column, so one write covers two float
    // encodings in a single position.
    LHolder->Cone()->SetPoint(TPoint3D(float(LCase[2]), float(LCase[0]), 2));
    const std::string LNodeText = TWriter::WriteComponent(LNode.get());
    const std::string LHolderText = TWriter::WriteComponent(LHolder.get());
    SCOPED_TRACE(LNodeText + LHolderText);
    TObjectPtr<TKindsNode> LNodeRead(New<TKindsNode>(nullptr));
    ASSERT_NO_THROW(TReader::ReadComponent(LNodeText, LNodeRead.get()));
    // Ratio is a float, so the expected value is narrowed the same way before comparing.
    EXPECT_TRUE(LSame(LNodeRead->Ratio(), float(LCase[0])));
    EXPECT_TRUE(LSame(LNodeRead->Scale(), LCase[1]));
    TObjectPtr<TPointsHolder> LHolderRead(New<TPointsHolder>(static_cast<TComponent*>(nullptr)));
    ASSERT_NO_THROW(TReader::ReadComponent(LHolderText, LHolderRead.get()));
    EXPECT_TRUE(LSame(LHolderRead->Cone()->X(), float(LCase[2])));
    EXPECT_TRUE(LSame(LHolderRead->Cone()->Y(), float(LCase[0])));
    EXPECT_EQ(LHolderRead->Cone()->Z(), 2);
  }
  // The names stay names where no float is asked for; a sign before any other name is refused.
  EXPECT_EQ(ParseForm("object A: TKindsNode\n  Buddy = Inf\nend\n").Properties[0].Value.Text, "Inf");
  // ParseForm is given only text, so this rejection comes from the parser itself, not from the
  // property's type.
  EXPECT_THROW(ParseForm("object A: TKindsNode\n  Scale = -Infinity\nend\n"), Exception);
}

}  // namespace
}  // namespace vantrel
