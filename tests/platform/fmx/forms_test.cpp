#include "platform/fmx/forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "platform/fmx/edit.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/list_box.h"
#include "platform/fmx/messaging.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/log.h"
#include "platform/rtl/threads.h"
#include "support/pump.h"

namespace vantrel {
namespace {

// Pixels in ARect brighter than ALevel in every channel.
int CountBright(TBitmap& ABitmap, const TRectF& ARect, int ALevel = 160) {
  int LCount = 0;
  for (int Y = int(ARect.Top); Y < int(ARect.Bottom); ++Y)
    for (int X = int(ARect.Left); X < int(ARect.Right); ++X) {
      const TAlphaColor P = ABitmap.GetPixel(X, Y);
      if (RedOf(P) > ALevel && GreenOf(P) > ALevel && BlueOf(P) > ALevel) ++LCount;
    }
  return LCount;
}

const char* const CDemoLikeForm = R"(object Form1: TForm
  Caption = 'Demo'
  ClientHeight = 120
  ClientWidth = 320
  Fill.Color = claBlack
  object Label1: TLabel
    Align = MostTop
    Margins.Left = 16
    Margins.Top = 16
    Margins.Right = 16
    StyledSettings = [Family, Size, Style, Other]
    TextSettings.FontColor = claWhite
    Text = 'Wait ... '
    TabOrder = 5
  end
  object CheckBox1: TCheckBox
    Align = MostBottom
    Margins.Left = 16
    Margins.Right = 16
    Margins.Bottom = 8
    IsChecked = True
    StyledSettings = [Family, Size, Style, Other]
    TextSettings.FontColor = claWhite
    Text = '[E] Show/Hide Colliders'
  end
  object Timer1: TTimer
    Interval = 33
  end
end
)";

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeStdCtrls();
    InitializeForms();
    RegisterClass(TTimer::ClassInfo());
  }
  void TearDown() override {
    UnRegisterClass(TTimer::ClassInfo());
    FinalizeStdCtrls();
    UnRegisterClass(TForm::ClassInfo());
  }
};

TEST_F(FormsTest, AlignAndMarginsLayTheControlsOut) {
  TObjectPtr<TForm> LForm(New<TForm>(nullptr));
  TReader::ReadComponent(CDemoLikeForm, LForm.get());
  auto* LLabel = static_cast<TLabel*>(LForm->FindComponent("Label1"));
  auto* LCheck = static_cast<TCheckBox*>(LForm->FindComponent("CheckBox1"));
  EXPECT_EQ(LLabel->BoundsRect(), TRectF(16, 16, 304, 33));
  EXPECT_EQ(LCheck->BoundsRect(), TRectF(16, 93, 304, 112));
  LForm->SetClientSize(640, 200);  // resizing the form lays out again
  EXPECT_EQ(LCheck->BoundsRect(), TRectF(16, 173, 624, 192));
  EXPECT_TRUE(LCheck->IsChecked());
  EXPECT_EQ(LLabel->TabOrder(), 5);
}

TEST_F(FormsTest, ClientAlignFillsWhatIsLeft) {
  TObjectPtr<TForm> LForm(New<TForm>(nullptr));
  LForm->SetClientSize(200, 100);
  TControl* LTop = New<TLabel>(LForm.get());
  LTop->SetParent(LForm.get());
  LTop->SetAlign(TAlignLayout::Top);
  TControl* LMostTop = New<TLabel>(LForm.get());
  LMostTop->SetParent(LForm.get());
  LMostTop->SetAlign(TAlignLayout::MostTop);
  TControl* LClient = New<TLabel>(LForm.get());
  LClient->SetParent(LForm.get());
  LClient->SetAlign(TAlignLayout::Client);
  EXPECT_EQ(LMostTop->BoundsRect(), TRectF(0, 0, 200, 17));  // above Top although made after it
  EXPECT_EQ(LTop->BoundsRect(), TRectF(0, 17, 200, 34));
  EXPECT_EQ(LClient->BoundsRect(), TRectF(0, 34, 200, 100));
  LTop->SetVisible(false);
  EXPECT_EQ(LClient->BoundsRect(), TRectF(0, 17, 200, 100));
}

TEST_F(FormsTest, PaintingShowsLabelAndCheckBox) {
  TObjectPtr<TForm> LForm(New<TForm>(nullptr));
  TReader::ReadComponent(CDemoLikeForm, LForm.get());
  TObjectPtr<TBitmap> LPicture(New<TBitmap>());
  LForm->PaintTo(LPicture.get());
  ASSERT_EQ(LPicture->Width(), 320);
  EXPECT_EQ(LPicture->GetPixel(5, 60), TAlphaColors::Black);            // the form's fill
  EXPECT_GT(CountBright(*LPicture, TRectF(16, 16, 120, 33)), 20);        // white label text
  EXPECT_EQ(CountBright(*LPicture, TRectF(16, 40, 304, 90)), 0);         // nothing in between
  EXPECT_GT(CountBright(*LPicture, TRectF(17, 95, 31, 110)), 50);  // the check box's box
  EXPECT_GT(CountBright(*LPicture, TRectF(40, 93, 200, 112)), 20);       // and its text
  const TAlphaColor LMark = LPicture->GetPixel(24, 102);                 // the check mark
  EXPECT_GT(BlueOf(LMark), 150);
  EXPECT_LT(RedOf(LMark), 100);
}

TEST_F(FormsTest, MouseClickTogglesTheCheckBoxAndFiresOnChange) {
  TObjectPtr<TForm> LForm(New<TForm>(nullptr));
  TReader::ReadComponent(CDemoLikeForm, LForm.get());
  auto* LCheck = static_cast<TCheckBox*>(LForm->FindComponent("CheckBox1"));
  int LChanges = 0;
  LCheck->OnChange = [&](TObject*) { ++LChanges; };
  LForm->MouseDown(mbLeft, {ssLeft}, 30, 100);
  LForm->MouseUp(mbLeft, {}, 30, 100);
  EXPECT_FALSE(LCheck->IsChecked());
  EXPECT_EQ(LChanges, 1);
  LCheck->SetIsChecked(true);  // a change from code fires too
  EXPECT_EQ(LChanges, 2);
  LCheck->SetIsChecked(true);
  EXPECT_EQ(LChanges, 2);
  EXPECT_EQ(LForm->ObjectAtPoint({30, 25}), nullptr);  // labels do not take the mouse
  EXPECT_EQ(LForm->ObjectAtPoint({30, 100}), LCheck);
}

// Two quick presses are a double click only on one item: quickly choosing one item after
// another (the window system reports the second press as a double click) chooses it, and
// does not act on it as a double click would (an open dialog would end with it).
TEST_F(FormsTest, AQuickPressOnAnotherListItemChoosesItAndIsNoDoubleClick) {
  TObjectPtr<TForm> LForm(New<TForm>(nullptr));
  auto* LList = New<TListBox>(LForm.get());
  LList->SetParent(LForm.get());
  LList->SetBounds(0, 0, 200, 200);
  LList->SetItems({"idle.dae", "run.dae", "walk.dae"});
  int LDouble = 0;
  LList->OnDblClick = [&](TObject*) { ++LDouble; };
  const auto Press = [&](int AItem, TShiftState AShift) {
    const TPointF P = LList->ItemRect(AItem).CenterPoint();
    LForm->MouseDown(mbLeft, AShift, P.X, P.Y);
    LForm->MouseUp(mbLeft, {}, P.X, P.Y);
  };
  Press(0, {ssLeft});
  Press(1, {ssLeft, ssDouble});
  EXPECT_EQ(LList->ItemIndex(), 1);
  EXPECT_EQ(LDouble, 0) << "a press on another item";
  Press(1, {ssLeft, ssDouble});
  EXPECT_EQ(LDouble, 1) << "the second press on the same item";
  EXPECT_EQ(LList->ItemIndex(), 1);
}

TEST_F(FormsTest, TimersFireOnTheMainLoopAtTheirInterval) {
  TObjectPtr<TTimer> LTimer(New<TTimer>(nullptr));
  int LTicks = 0;
  LTimer->OnTimer = [&](TObject*) { ++LTicks; };
  LTimer->SetInterval(50);
  const int64_t LStart = TTimer::NowMs();
  EXPECT_EQ(TTimer::ProcessTimers(LStart + 10), 40);
  EXPECT_EQ(LTicks, 0);
  TTimer::ProcessTimers(LStart + 60);
  EXPECT_EQ(LTicks, 1);
  TTimer::ProcessTimers(LStart + 300);  // late: fires once, no burst
  EXPECT_EQ(LTicks, 2);
  LTimer->SetEnabled(false);
  EXPECT_EQ(TTimer::ProcessTimers(LStart + 1000), -1);
  EXPECT_EQ(LTicks, 2);
}

TEST_F(FormsTest, ApplicationLoopRunsQueuedCallsTimersAndEndsWhenTheMainFormCloses) {
  TForm* LForm = nullptr;
  Application().CreateForm(LForm);
  ASSERT_EQ(Application().MainForm(), LForm);
  TTimer* LTimer = New<TTimer>(LForm);
  LTimer->SetInterval(5);
  std::vector<std::string> LSteps;
  LForm->OnShow = [&](TObject*) { LSteps.push_back("show"); };
  LForm->OnDestroy = [&](TObject*) { LSteps.push_back("destroy"); };
  LTimer->OnTimer = [&](TObject*) {
    LSteps.push_back("timer");
    LTimer->SetEnabled(false);
    std::thread([LForm] { TThread::Queue(nullptr, [LForm] { LForm->Close(); }); }).join();
  };
  Application().Run();
  EXPECT_EQ(LSteps, (std::vector<std::string>{"show", "timer"}));
  EXPECT_TRUE(LForm->Bitmap()->Width() > 0);  // the loop painted the form
  Application().DestroyForms();
  EXPECT_EQ(LSteps.back(), "destroy");
  EXPECT_EQ(Application().MainForm(), nullptr);
}

TEST_F(FormsTest, AFormFreedByAHandlerOfItsModalLoopEndsTheLoop) {
  // Freed by a queued call while unanswered; by OnCloseQuery once answered; by OnShow as
  // the loop starts; by OnHide as it ends.
  enum TCase { Unanswered, Answered, ShowFrees, HideFrees };
  for (const TCase LCase : {Unanswered, Answered, ShowFrees, HideFrees}) {
    SCOPED_TRACE(int(LCase));
    TForm* LForm = New<TForm>(nullptr);
    bool LDestroyed = false;
    LForm->OnDestroy = [&](TObject*) { LDestroyed = true; };
    auto LFree = [LForm](TObject*) { LForm->Free(); };
    if (LCase == ShowFrees) LForm->OnShow = LFree;
    if (LCase == HideFrees) LForm->OnHide = LFree;
    TModalResult LResult = mrNone;
    // Queued from another thread, so that the application's loop runs the first call,
    // and the form's modal loop the second.
    std::thread([&] {
      TThread::Queue(nullptr, [&] {
        LResult = LForm->ShowModal();
        Application().Terminate();
      });
      if (LCase == ShowFrees) return;
      TThread::Queue(nullptr, [LForm, LCase, LFree] {
        if (LCase == Unanswered) return LFree(nullptr);
        LForm->SetModalResult(mrOk);
        if (LCase == Answered) LForm->OnCloseQuery = [LFree](TObject*, bool&) { LFree(nullptr); };
      });
    }).join();
    Application().Run();
    EXPECT_EQ(LResult, LCase == Unanswered || LCase == ShowFrees ? mrCancel : mrOk);
    EXPECT_TRUE(LDestroyed);
  }
}

// Close reads nothing of a form that a handler it raised freed (and frees it no second time).
TEST_F(FormsTest, AFormFreedByAHandlerOfCloseIsNotTouchedAgain) {
  enum TCase { QueryFrees, CloseFrees, CloseFreesAskingFree, HideFrees };
  for (const TCase LCase : {QueryFrees, CloseFrees, CloseFreesAskingFree, HideFrees}) {
    SCOPED_TRACE(int(LCase));
    TForm* LForm = New<TForm>(nullptr);
    LForm->Show();
    int LDestroyed = 0;
    LForm->OnDestroy = [&](TObject*) { ++LDestroyed; };
    auto LFree = [LForm] { LForm->Free(); };
    if (LCase == QueryFrees) LForm->OnCloseQuery = [LFree](TObject*, bool&) { LFree(); };
    if (LCase == CloseFrees || LCase == CloseFreesAskingFree)
      LForm->OnClose = [LFree, LCase](TObject*, TCloseAction& AAction) {
        LFree();
        if (LCase == CloseFreesAskingFree) AAction = caFree;
      };
    if (LCase == HideFrees) LForm->OnHide = [LFree](TObject*) { LFree(); };
    LForm->Close();
    EXPECT_EQ(LDestroyed, 1);
  }
}

// The form's own key and mouse handlers may free it: the input goes no further.
TEST_F(FormsTest, AFormFreedByItsInputHandlerHandsTheInputNoFurther) {
  using TInput = std::function<void(TForm*)>;
  const std::vector<std::pair<TInput, TInput>> LCases = {
      {[](TForm* F) { F->OnKeyDown = [F](TObject*, uint16_t&, char32_t&, TShiftState) { F->Free(); }; },
       [](TForm* F) {
         uint16_t LKey = 9;
         char32_t LChar = 0;
         F->KeyDown(LKey, LChar, {});
       }},
      {[](TForm* F) { F->OnMouseDown = [F](TObject*, TMouseButton, TShiftState, float, float) { F->Free(); }; },
       [](TForm* F) { F->MouseDown(mbLeft, {ssLeft}, 5, 5); }},
      {[](TForm* F) { F->OnMouseMove = [F](TObject*, TShiftState, float, float) { F->Free(); }; },
       [](TForm* F) { F->MouseMove({}, 5, 5); }},
      {[](TForm* F) { F->OnMouseUp = [F](TObject*, TMouseButton, TShiftState, float, float) { F->Free(); }; },
       [](TForm* F) { F->MouseUp(mbLeft, {}, 5, 5); }},
      {[](TForm* F) { F->OnMouseWheel = [F](TObject*, TShiftState, int, bool&) { F->Free(); }; },
       [](TForm* F) {
         bool LHandled = false;
         F->MouseWheel({}, 120, LHandled);
       }},
  };
  for (size_t I = 0; I < LCases.size(); ++I) {
    SCOPED_TRACE(I);
    TForm* LForm = New<TForm>(nullptr);
    New<TButton>(LForm)->SetParent(LForm);
    bool LDestroyed = false;
    LForm->OnDestroy = [&](TObject*) { LDestroyed = true; };
    LCases[I].first(LForm);
    LCases[I].second(LForm);
    EXPECT_TRUE(LDestroyed);
  }
}

TEST_F(FormsTest, AFormFreedByOnResizeIsNotTouchedAgain) {
  TForm* LForm = New<TForm>(nullptr);
  bool LDestroyed = false;
  LForm->OnDestroy = [&](TObject*) { LDestroyed = true; };
  LForm->OnResize = [LForm](TObject*) { LForm->Free(); };
  LForm->SetClientSize(321, 123);
  EXPECT_TRUE(LDestroyed);
}

// Makes a control of class TMade on a form (set up by ASetUp) whose event AEvent calls
// AFree, then reads its own closure (which must outlive the control it freed).
template <class TMade, class TEvent, class TOwner>
std::function<TControl*(TForm*, const std::function<void()>&)> FreedBy(TEvent TOwner::*AEvent,
                                                                         std::function<void(TMade*)> ASetUp = {}) {
  return [AEvent, ASetUp](TForm* AForm, const std::function<void()>& AFree) -> TControl* {
    auto* LControl = New<TMade>(AForm);
    if (ASetUp) ASetUp(LControl);
    LControl->*AEvent = [AFree, LMark = std::string(40, 'm')](auto&&...) {
      AFree();
      EXPECT_EQ(LMark, std::string(40, 'm'));
    };
    return LControl;
  };
}

// A list of class TMade holding two items, freed by its own OnChange.
template <class TMade>
std::function<TControl*(TForm*, const std::function<void()>&)> ListFreedByOnChange() {
  return FreedBy<TMade>(&TMade::OnChange, std::function<void(TMade*)>([](TMade* L) { L->SetItems({"a", "b"}); }));
}

// A control freed by its own mouse, key, click or change handler is read no further, by
// itself or by the form that handed it the input.
TEST_F(FormsTest, AControlFreedByItsOwnHandlerIsNotTouchedAgain) {
  using TFree = std::function<void()>;
  struct TCase {
    const char* Name;
    std::function<TControl*(TForm*, const TFree&)> Make;
    std::function<void(TForm*)> Act;
  };
  auto LClick = [](TForm* F) {
    F->MouseDown(mbLeft, {ssLeft}, 5, 5);
    F->MouseUp(mbLeft, {}, 5, 5);
  };
  auto LKey = [](TForm* F) {
    uint16_t LKeyCode = 0;
    char32_t LChar = 'a';
    F->KeyDown(LKeyCode, LChar, {});
  };
  auto LDown = [](TForm* F) {
    uint16_t LKeyCode = 40;  // the down arrow
    char32_t LChar = 0;
    F->KeyDown(LKeyCode, LChar, {});
  };
  const std::vector<TCase> LCases = {
      {"a button's OnMouseUp", FreedBy<TButton>(&TButton::OnMouseUp), LClick},
      {"a button's OnClick", FreedBy<TButton>(&TButton::OnClick), LClick},
      {"a check box's OnChange", FreedBy<TCheckBox>(&TCheckBox::OnChange), LClick},
      {"a list box's OnMouseDown", FreedBy<TListBox>(&TListBox::OnMouseDown), LClick},
      {"a list box's OnChange", ListFreedByOnChange<TListBox>(), LClick},
      {"an edit's OnKeyDown", FreedBy<TEdit>(&TEdit::OnKeyDown), LKey},
      {"an edit's OnChangeTracking", FreedBy<TEdit>(&TEdit::OnChangeTracking), LKey},
      {"a combo box's OnChange", ListFreedByOnChange<TComboBox>(), LDown},
  };
  for (const TCase& LCase : LCases) {
    SCOPED_TRACE(LCase.Name);
    TObjectPtr<TForm> LForm(New<TForm>(nullptr));
    bool LFreed = false;
    TControl* LControl = nullptr;
    LControl = LCase.Make(LForm.get(), [&LFreed, &LControl] {
      LFreed = true;
      LControl->Free();
    });
    LControl->SetParent(LForm.get());
    LControl->SetBounds(0, 0, 80, 40);
    LForm->SetFocused(LControl);
    LCase.Act(LForm.get());
    EXPECT_TRUE(LFreed);
    EXPECT_EQ(LForm->ChildrenCount(), 0);
  }
}

// A control that notes, as it goes, whether its form was still whole.
class TOwnerProbe : public TControl {
 public:
  void BeforeDestruction() override {
    OwnerWasWhole = dynamic_cast<TCommonCustomForm*>(Owner()) != nullptr;
    TControl::BeforeDestruction();
  }
  static inline bool OwnerWasWhole = false;
};

// A form whose OnCreate fails, holding a component.
class TFailingForm : public TForm {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TFailingForm>("TFailingForm", "Tests", TForm::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override {
    TForm::Construct(AOwner);
    New<TOwnerProbe>(this)->SetParent(this);
    OnCreate = [](TObject*) { throw EArgumentException("create fails"); };
    OnDestroy = [](TObject*) { ++Destroyed; };
  }
  static inline int Destroyed = 0;
};

// A form whose OnCreate fails is taken down as every form is (OnDestroy, then its
// components while it is whole), and the error goes on to the caller.
TEST_F(FormsTest, AFormWhoseCreationFailsGoesAwayWholeAndTheErrorGoesOn) {
  TFailingForm* LForm = nullptr;
  EXPECT_THROW(Application().CreateForm(LForm), EArgumentException);
  EXPECT_TRUE(TOwnerProbe::OwnerWasWhole);
  EXPECT_EQ(TFailingForm::Destroyed, 1);
  EXPECT_EQ(Application().MainForm(), nullptr);
  EXPECT_EQ(Application().ComponentCount(), 0);
}

TEST_F(FormsTest, HandlerExceptionsAreLoggedAndTheLoopGoesOn) {
  TLogCapture LCapture;
  TObjectPtr<TTimer> LTimer(New<TTimer>(nullptr));
  LTimer->SetInterval(1);
  int LTicks = 0;
  LTimer->OnTimer = [&](TObject*) {
    if (++LTicks == 1) throw EArgumentException("first tick fails");
  };
  testing::PumpUntil([&] { return LTicks >= 2; });
  EXPECT_TRUE(LCapture.Contains("<ERROR> first tick fails"));
}

TEST(MessagingTest, SubscribersOfTheExactClassAreCalledInOrder) {
  TMessageManager LManager;
  std::vector<std::string> LCalls;
  const int LFirst = LManager.SubscribeToMessage<TScaleChangedMessage>(
      [&](const TObject*, const TMessageBase& M) {
        LCalls.push_back("first " + std::to_string(static_cast<const TScaleChangedMessage&>(M).Value()));
      });
  LManager.SubscribeToMessage<TScaleChangedMessage>([&](const TObject*, const TMessageBase&) { LCalls.push_back("second"); });
  LManager.SubscribeToMessage<TContextResetMessage>([&](const TObject*, const TMessageBase&) { LCalls.push_back("reset"); });
  LManager.SendMessage(nullptr, TScaleChangedMessage(2.0f));
  EXPECT_EQ(LCalls, (std::vector<std::string>{"first 2.000000", "second"}));
  LCalls.clear();
  LManager.Unsubscribe<TScaleChangedMessage>(LFirst);
  LManager.Unsubscribe<TContextResetMessage>(LFirst);  // wrong class: nothing happens
  LManager.SendMessage(nullptr, TScaleChangedMessage(1.0f));
  LManager.SendMessage(nullptr, TContextResetMessage());
  EXPECT_EQ(LCalls, (std::vector<std::string>{"second", "reset"}));
}

TEST(MessagingTest, AListenerMayUnsubscribeAnotherDuringASend) {
  TMessageManager LManager;
  int LSecondCalls = 0;
  int LSecond = 0;
  LManager.SubscribeToMessage<TContextResetMessage>(
      [&](const TObject*, const TMessageBase&) { LManager.Unsubscribe<TContextResetMessage>(LSecond); });
  LSecond = LManager.SubscribeToMessage<TContextResetMessage>([&](const TObject*, const TMessageBase&) { ++LSecondCalls; });
  LManager.SendMessage(nullptr, TContextResetMessage());
  EXPECT_EQ(LSecondCalls, 0);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(PlatformFieldsTest, ControlsListTheirFieldsForCopies) {
  const auto& LFields = TCheckBox::ClassInfo()->Fields();
  ASSERT_FALSE(LFields.empty());
  EXPECT_EQ(LFields.front()->Name(), "FIsChecked");  // own fields first
  const TFieldInfo* LPosition = TCheckBox::ClassInfo()->FindField("FPosition");
  ASSERT_TRUE(LPosition);
  EXPECT_EQ(LPosition->DeclaredClass(), TPosition::ClassInfo());
  EXPECT_TRUE(LPosition->HasAssign());  // sub-objects are filled, not replaced
  EXPECT_EQ(TCheckBox::ClassInfo()->FindField("FParent")->Kind(), TFieldKind::fkObject);
  EXPECT_EQ(TCheckBox::ClassInfo()->FindField("FChildren")->Kind(), TFieldKind::fkDynArray);
  EXPECT_TRUE(TCheckBox::ClassInfo()->FindField("FTagObject")->Flags().Contains(TFieldFlag::ffUnsafe));
  // The private name is a plain value: a copy takes it as it stands.
  TObjectPtr<TCheckBox> LSource(New<TCheckBox>(nullptr));
  TObjectPtr<TCheckBox> LCopy(New<TCheckBox>(nullptr));
  LSource->SetName("Check");
  TCheckBox::ClassInfo()->FindField("FName")->CopyValue(*LCopy, *LSource);
  EXPECT_EQ(LCopy->Name(), "Check");
}

// A form text registered as the function that makes it is made for each read and kept by
// nobody in between; a text registered as such is handed out as it stands; a class without
// one has none, and unregistering lets the function go.
TEST(FormResources, ATextIsMadeForEachReadAndAFunctionIsLetGoWhenUnregistered) {
  auto LCalls = std::make_shared<int>(0);
  RegisterFormResource("TMadeForm", std::function<std::string()>([LCalls] {
                         ++*LCalls;
                         return std::string("object F: TMadeForm\nend\n");
                       }));
  EXPECT_EQ(*LCalls, 0) << "not made before it is read";
  for (int I = 1; I <= 2; ++I) {
    const std::optional<std::string> LText = FindFormResource("TMadeForm");
    ASSERT_TRUE(LText.has_value());
    EXPECT_EQ(*LText, "object F: TMadeForm\nend\n");
    EXPECT_EQ(*LCalls, I);
  }
  EXPECT_EQ(LCalls.use_count(), 2);
  RegisterFormResource("TMadeForm", std::string("object G: TMadeForm\nend\n"));
  EXPECT_EQ(LCalls.use_count(), 1) << "replaced";
  EXPECT_EQ(FindFormResource("TMadeForm").value_or(""), "object G: TMadeForm\nend\n");
  UnregisterFormResource("TMadeForm");
  EXPECT_FALSE(FindFormResource("TMadeForm").has_value());
  EXPECT_FALSE(FindFormResource("TNeverRegistered").has_value());
  RegisterFormResource("TMadeForm", std::function<std::string()>());
  EXPECT_FALSE(FindFormResource("TMadeForm").has_value()) << "an empty function is no text";
  UnregisterFormResource("TMadeForm");
}

}  // namespace
}  // namespace vantrel
