// Dialogue playback on display timers: the events it raises and their order.
#include <gtest/gtest.h>

#include "dialogue_fixture.h"
#include "lib/utils/dialogue_reader.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

using K = TVantrelDialogueItemKind;
using E = TVantrelDialogueEventKind;
using T = TVantrelDialogueEventTrigger;

int64_t GNow = 0;
int64_t TestClock() { return GNow; }

// Records every event of a system as a line, and drives the display timers on a
// clock of its own.
class DialoguePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    GNow = 1000000;
    TTimer::SetClock(&TestClock);
  }
  void TearDown() override {
    FSystem.reset();
    TTimer::SetClock(nullptr);
  }

  void Play(TVantrelDialogueSystem* ASystem) {
    FSystem.reset(ASystem);
    auto Id = [](TVantrelDialogueCustomItem* AObject) { return AObject ? AObject->Ident() : std::string("-"); };
    auto Ids = [Id](const TVantrelDialogueItems& AItems) {
      std::string LText;
      for (TVantrelDialogueItem* LItem : AItems) LText += (LText.empty() ? "" : ",") + Id(LItem);
      return LText;
    };
    ASystem->OnStartDialogue = [=, this](TVantrelDialogue* D, const TVantrelDialogueItems& A) {
      Log("start " + Id(D) + " [" + Ids(A) + "]");
    };
    ASystem->OnStopDialogue = [=, this](TVantrelDialogue* D) { Log("stop " + Id(D)); };
    ASystem->OnPauseDialogue = [=, this](TVantrelDialogue* D) { Log("pause " + Id(D)); };
    ASystem->OnBeginDialogueItem = [=, this](TVantrelDialogueItem* I, const TVantrelDialogueItems& A) {
      // Conditions on parameters: an answer needing more gold than the hero has is
      // not offered.
      for (TVantrelDialogueItem* LAnswer : I->GetAvailableItems())
        if (LAnswer->GetParameter("gold").AsInteger() > FGold) LAnswer->SetEnabled(false);
      Log("begin " + Id(I) + " [" + Ids(A) + "]");
    };
    ASystem->OnEndDialogueItem = [=, this](TVantrelDialogueItem* I) { Log("end " + Id(I)); };
    ASystem->OnBeginItemTimeout = [=, this](TVantrelDialogueItem* I, int32_t ATime) {
      Log("timer " + Id(I) + " " + IntToStr(ATime));
    };
    ASystem->OnEndItemTimeout = [=, this](TVantrelDialogueItem* I) { Log("timeout " + Id(I)); };
    ASystem->OnBeginDialogueItemEvent = [=, this](TVantrelDialogueItemEvent* AEvent, TObject* AScope, bool& AHandled) {
      Log("event " + Id(AEvent) + " " + AEvent->GetCurrentData() + (AScope ? "" : " (no scope)"));
      if (AEvent->Ident() == FHandle) AHandled = true;
    };
    ASystem->OnEndDialogueItemEvent = [=, this](TVantrelDialogueItemEvent* AEvent, TObject*) {
      Log("event-end " + Id(AEvent));
    };
    ASystem->OnSkipAvailability = [=, this](TVantrelDialogue*, TVantrelDialogueItem* I, bool A) {
      Log("skip? " + Id(I) + (A ? " yes" : " no"));
    };
    ASystem->OnSkippedDialogue = [=, this](TVantrelDialogue*, TVantrelDialogueItem* B, TVantrelDialogueItem* AEnd) {
      Log("skipped " + Id(B) + " -> " + Id(AEnd));
    };
  }

  void Log(const std::string& ALine) { FLog.push_back(ALine); }
  std::vector<std::string> Take() {
    std::vector<std::string> L;
    L.swap(FLog);
    return L;
  }
  void Elapse(int64_t AMs) {
    GNow += AMs;
    TTimer::ProcessTimers(GNow);
  }
  TVantrelDialogue* Dialogue() { return FSystem->Dialogues()->Items(0); }
  TVantrelDialogueItem* Item(const char* AId) { return Dialogue()->FindItem(AId); }

  TObjectPtr<TVantrelDialogueSystem> FSystem;
  std::vector<std::string> FLog;
  int32_t FGold = 20;
  std::string FHandle;
};

using Lines = std::vector<std::string>;

TEST_F(DialoguePlayback, PlaysASavedDialogueThroughOnTimers) {
  // The dialogue goes through its file first.
  TObjectPtr<TVantrelDialogueSystem> LOriginal(testing::MakeGuardDialogue());
  TStringStream LFile;
  LOriginal->SaveToStream(LFile);
  TVantrelDialogueReader LReader;
  Play(LReader.LoadFromStream(LFile));
  FSystem->SetLanguage(0);

  Dialogue()->Start();
  EXPECT_EQ(Take(), Lines({"start gate [greet]"}));
  Dialogue()->StartItem(Item("greet"));
  EXPECT_EQ(Take(), Lines({"begin greet [ask]", "timer greet 1000", "event greet_show show <portrait> & name",
                           "skip? greet yes"}));
  Elapse(999);
  EXPECT_TRUE(Take().empty());
  Elapse(1);  // the greeting runs on to the question
  EXPECT_EQ(Take(), Lines({"timeout greet", "event greet_sound  (no scope)", "event-end greet_show",
                           "event-end greet_sound", "end greet", "begin ask [pay,refuse]", "timer ask 2000",
                           "skip? ask no"}));
  EXPECT_EQ(Dialogue()->CurrentItem(), Item("ask"));
  Elapse(2000);  // the question stops and waits for an answer
  EXPECT_EQ(Take(), Lines({"timeout ask", "end ask"}));
  EXPECT_EQ(Dialogue()->CurrentItem(), Item("ask"));
  Dialogue()->SelectItem(Item("pay"));
  EXPECT_EQ(Take(), Lines({"begin thanks []", "timer thanks 500", "event thanks_count ", "skip? thanks yes"}));
  Elapse(500);  // a flow item without children ends the dialogue
  EXPECT_EQ(Take(), Lines({"timeout thanks", "event-end thanks_count", "end thanks", "stop gate"}));
  EXPECT_FALSE(Dialogue()->Started());
  EXPECT_EQ(Dialogue()->CurrentItem(), nullptr);
  EXPECT_EQ(Item("thanks")->Events()->Items(0)->IterationCount(), 1);
}

TEST_F(DialoguePlayback, AnswersFollowTheirConditionsAndReferencesLoopBack) {
  FGold = 5;  // too poor to pay
  Play(testing::MakeGuardDialogue());
  Dialogue()->Start();
  Dialogue()->StartItem(Item("ask"));
  EXPECT_FALSE(Item("pay")->Enabled());
  Take();
  Dialogue()->SelectItem(Item("pay"));  // an answer not offered is still an answer: the file allows it
  Take();
  Dialogue()->SelectItem(Item("ask"));  // no answer: ignored
  EXPECT_TRUE(Take().empty());
  // "refuse" leads to a reference to the greeting, which starts in its place.
  Dialogue()->SelectItem(Item("refuse"));
  const Lines LLines = Take();
  ASSERT_FALSE(LLines.empty());
  EXPECT_EQ(Dialogue()->CurrentItem(), Item("greet"));
  EXPECT_NE(std::find(LLines.begin(), LLines.end(), "begin greet [ask]"), LLines.end());
  EXPECT_THROW(Dialogue()->StartItem(nullptr), Exception);
  TObjectPtr<TVantrelDialogueSystem> LOther(testing::MakeGuardDialogue());
  try {
    Dialogue()->StartItem(LOther->Dialogues()->Items(0)->FindItem("greet"));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "invalid dialogue item - not belonging to this dialogue");
  }
  Item("again")->SetReference("gone");
  try {
    Dialogue()->StartItem(Item("again"));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "invalid dialogue item - reference not found");
  }
  EXPECT_EQ(Dialogue()->CurrentItem(), Item("greet"));
  Take();
  Dialogue()->StartItem(Item("greet"));  // already current: nothing
  EXPECT_TRUE(Take().empty());
}

TEST_F(DialoguePlayback, SkipPassesOverFlowItemsWithoutStartingThem) {
  auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
  auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
  LDialogue->SetIdent("d");
  TVantrelDialogueItem* LF0 = testing::AddItem(LDialogue, "f0", K::Flow, 100);
  TVantrelDialogueItem* LF1 = testing::AddItem(LF0, "f1", K::Flow, 100);
  TVantrelDialogueItem* LF2 = testing::AddItem(LF1, "f2", K::Flow);
  testing::AddItem(LF2, "q", K::Question);
  Play(LSystem);
  Dialogue()->Start();
  Dialogue()->StartItem(LF0);
  Take();
  Dialogue()->Skip(false);
  EXPECT_EQ(Take(), Lines({"end f0", "begin q []", "skip? q no", "skipped f0 -> q"}));
  Dialogue()->Skip(false);  // a question cannot be skipped
  EXPECT_TRUE(Take().empty());
  Dialogue()->StartItem(LF0);
  Take();
  Dialogue()->Skip(true);
  EXPECT_EQ(Take(), Lines({"end f0", "begin f1 [f2]", "timer f1 100", "skip? f1 yes", "skipped f0 -> f1"}));
  Dialogue()->StartItem(LF2);
  Take();
  LF2->Items()->Items(0)->SetEnabled(false);
  Dialogue()->Skip(false);  // nothing to go on to: the dialogue stops
  EXPECT_EQ(Take(), Lines({"end f2", "stop d", "skipped f2 -> -"}));
}

TEST_F(DialoguePlayback, PauseStopsDisplayTimersAndResumesThemFromAFullInterval) {
  Play(testing::MakeGuardDialogue());
  Item("pay")->SetDisplayTime(300);
  Dialogue()->Start();
  Dialogue()->StartItem(Item("ask"));
  Item("pay")->Start();  // an answer that times out on its own
  Take();
  Elapse(100);
  Dialogue()->Pause();
  EXPECT_EQ(Take(), Lines({"pause gate"}));
  EXPECT_EQ(Dialogue()->PausedItems().size(), 2u);  // the question and its answer
  Elapse(5000);
  EXPECT_TRUE(Take().empty());
  Dialogue()->Pause();  // resume: each timer has its whole interval again
  EXPECT_FALSE(Dialogue()->Paused());
  Elapse(299);
  EXPECT_TRUE(Take().empty());
  Elapse(1);
  EXPECT_EQ(Take(), Lines({"timeout pay"}));
  Elapse(1699);
  EXPECT_TRUE(Take().empty());
  Elapse(1);
  EXPECT_EQ(Take(), Lines({"timeout ask", "end ask"}));
}

TEST_F(DialoguePlayback, EventsActFromTheirIterationOnAndRunBuiltInActions) {
  Play(testing::MakeGuardDialogue());
  // A property event on the item named by its scope, a method event on a variable.
  TVantrelDialogueItem* LRefuse = Item("refuse");
  TVantrelDialogueItemEvent* LProperty = testing::AddEvent(LRefuse, "set", E::ObjProperty, T::OnBegin);
  LProperty->SetScope("thanks");
  LProperty->AddParameter("displaytime", TValue::From(int32_t(1234)));
  TVantrelDialogueItemEvent* LBad = testing::AddEvent(LRefuse, "bad", E::ObjProperty, T::OnBegin);
  LBad->SetScope("self");
  LBad->AddParameter("Iterations", TValue::From(std::string("many")));
  TVantrelDialogueItemEvent* LCounted = testing::AddEvent(LRefuse, "third", E::Redirect, T::OnBegin);
  LCounted->SetIterations(3);
  LCounted->Data().AddOrSetValue("en-us", "thanks");
  TLogCapture LCapture;
  for (int I = 1; I <= 3; ++I) {
    LRefuse->Start();
    EXPECT_EQ(Dialogue()->CurrentItem() == Item("thanks"), I == 3) << I;  // acts from the third time on
    LRefuse->Stop(false);
  }
  EXPECT_EQ(Item("thanks")->DisplayTime(), 1234);
  EXPECT_TRUE(LCapture.Contains("failure in event.execute(method) on setting property: \"Iterations\" - "));

  // A handler that says "handled" keeps the built-in action from running.
  Item("thanks")->SetDisplayTime(1);
  FHandle = "set";
  LRefuse->Start();
  EXPECT_EQ(Item("thanks")->DisplayTime(), 1);
}

// A game object with a method dialogue events call.
class TScoreBoard : public TPersistent {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TScoreBoard>("TScoreBoard", "Tests", TPersistent::ClassInfo())
                                    .Method("AddScore", &TScoreBoard::AddScore)
                                    .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  void AddScore(std::string AWhat, int32_t AValue) {
    if (AValue < 0) throw Exception("no negative scores");
    Last = AWhat;
    Score += AValue;
  }
  std::string Last;
  int32_t Score = 0;
};

TEST_F(DialoguePlayback, MethodEventsCallTheScopesMethodWithTheParameters) {
  Play(testing::MakeGuardDialogue());
  TScoreBoard LBoard;
  FSystem->AddVariable("board", &LBoard);
  TVantrelDialogueItemEvent* LEvent = testing::AddEvent(Item("pay"), "score", E::Method, T::OnBegin);
  LEvent->SetScope("board");
  LEvent->Data().AddOrSetValue("*", "addscore");
  LEvent->AddParameter("property", TValue::From(std::string("gold")));
  LEvent->AddParameter("value", TValue::From(int32_t(10)));
  TLogCapture LCapture;
  Item("pay")->Start();
  EXPECT_EQ(LBoard.Score, 10);
  EXPECT_EQ(LBoard.Last, "gold");
  Item("pay")->Stop(false);
  LEvent->AddParameter("value", TValue::From(int32_t(-1)));
  Item("pay")->Start();  // the failure is logged and playback goes on
  EXPECT_TRUE(LCapture.Contains("failure in event.execute(method) on calling method: \"addscore\" - no negative scores"));
  Item("pay")->Stop(false);
  LEvent->RemoveParameter("value");  // without "value" nothing is called
  Item("pay")->Start();
  EXPECT_EQ(LBoard.Score, 10);
}

TEST_F(DialoguePlayback, RedirectLoopsEndWithAWarning) {
  auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
  auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
  TVantrelDialogueItem* LA = testing::AddItem(LDialogue, "a", K::Question);
  TVantrelDialogueItem* LB = testing::AddItem(LDialogue, "b", K::Question);
  testing::AddEvent(LA, "ab", E::Redirect, T::OnBegin)->Data().AddOrSetValue("*", "b");
  testing::AddEvent(LB, "ba", E::Redirect, T::OnBegin)->Data().AddOrSetValue("*", "a");
  Play(LSystem);
  TLogCapture LCapture;
  Dialogue()->Start();
  Dialogue()->StartItem(LA);
  EXPECT_TRUE(LCapture.Contains("deeper than 32 levels"));
  EXPECT_NE(Dialogue()->CurrentItem(), nullptr);
}

// A reference or a redirect with an empty target (a dialogue still being made) names no
// item, not the first item without an id: it is refused or does nothing, as one whose
// target is gone.
TEST_F(DialoguePlayback, EmptyTargetsNameNoItem) {
  enum class TWay { StartItem, Timeout, Redirect };
  for (const char* LTarget : {"", "gone"})
    for (TWay LWay : {TWay::StartItem, TWay::Timeout, TWay::Redirect}) {
      const std::string LCase = std::string("target '") + LTarget + "' way " + std::to_string(int(LWay));
      auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
      auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
      TVantrelDialogueItem* LFirst = testing::AddItem(LDialogue, "first", K::Question);
      TVantrelDialogueItem* LRef = testing::AddItem(LFirst, "ref", K::Reference, 5);
      LRef->SetReference(LTarget);
      TVantrelDialogueItem* LJump = testing::AddItem(LDialogue, "jump", K::Question);
      testing::AddEvent(LJump, "go", E::Redirect, T::OnBegin)->Data().AddOrSetValue("*", LTarget);
      TVantrelDialogueItem* LUnnamed = testing::AddItem(LDialogue, "", K::Question);
      Play(LSystem);
      Dialogue()->Start();
      Dialogue()->StartItem(LFirst);
      switch (LWay) {
        case TWay::StartItem:
          try {
            Dialogue()->StartItem(LRef);
            ADD_FAILURE() << LCase;
          } catch (const Exception& X) {
            EXPECT_EQ(X.Message(), "invalid dialogue item - reference not found") << LCase;
          }
          break;
        case TWay::Timeout:
          LRef->Start();
          Elapse(5);
          break;
        case TWay::Redirect:
          Dialogue()->StartItem(LJump);
          break;
      }
      EXPECT_EQ(Dialogue()->CurrentItem(), LWay == TWay::Redirect ? LJump : LFirst) << LCase;
      EXPECT_NE(Dialogue()->CurrentItem(), LUnnamed) << LCase;
    }
}

TEST_F(DialoguePlayback, ADialogueWithoutItemsDoesNotStartAndAnItemThatGoesIsForgotten) {
  auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
  LSystem->Dialogues()->Add();
  Play(LSystem);
  Dialogue()->Start();
  EXPECT_FALSE(Dialogue()->Started());
  EXPECT_TRUE(Take().empty());

  Play(testing::MakeGuardDialogue());
  Dialogue()->Start();
  Dialogue()->StartItem(Item("greet"));
  Dialogue()->Pause();
  Item("greet")->Free();  // with its whole subtree, the current and paused item among it
  EXPECT_EQ(Dialogue()->CurrentItem(), nullptr);
  EXPECT_TRUE(Dialogue()->PausedItems().empty());
  Elapse(10000);
  Dialogue()->Pause();
  Dialogue()->Stop();
}

// The two cases found first: a handler that unloads a finished conversation.
TEST_F(DialoguePlayback, AStopHandlerMayFreeItsDialogue) {
  auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
  auto* LDialogue = static_cast<TVantrelDialogue*>(LSystem->Dialogues()->Add());
  LDialogue->SetIdent("talk");
  TVantrelDialogueItem* LQuestion = testing::AddItem(LDialogue, "q", K::Question);
  testing::AddItem(LQuestion, "a", K::Answer);
  Play(LSystem);
  FSystem->OnStopDialogue = [this](TVantrelDialogue* D) {
    Log("stop " + D->Ident());
    D->Free();
  };
  Dialogue()->Start();
  Dialogue()->StartItem(Item("q"));
  Dialogue()->SelectItem(Item("a"));  // an answer without children ends the dialogue
  EXPECT_EQ(FSystem->Dialogues()->Count(), 0);
  EXPECT_EQ(Take().back(), "stop talk");
}

TEST_F(DialoguePlayback, ATimeoutHandlerMayClearTheDialogues) {
  Play(testing::MakeGuardDialogue());
  FSystem->OnEndItemTimeout = [this](TVantrelDialogueItem* I) {
    Log("timeout " + I->Ident());
    FSystem->ClearDialogues();
  };
  Dialogue()->Start();
  Dialogue()->StartItem(Item("greet"));
  Take();
  Elapse(1000);
  EXPECT_EQ(Take(), Lines({"timeout greet"}));
  EXPECT_EQ(FSystem->Dialogues()->Count(), 0);
  Elapse(10000);  // no timer of the freed items is left
  EXPECT_TRUE(Take().empty());
}

// Every handler in turn lets go of what it is told about, of its dialogue, or of every
// dialogue, the first time it runs; playback goes on with what is left, and nothing
// touches freed memory (checked by the sanitizer build).
class DialoguePlaybackLetGo : public DialoguePlayback {
 public:
  enum TAction { aTold, aDialogue, aAll };

  static TVantrelDialogue* DialogueOf(TVantrelDialogueCustomItem* AObject) {
    if (auto* LDialogue = dynamic_cast<TVantrelDialogue*>(AObject)) return LDialogue;
    if (auto* LEvent = dynamic_cast<TVantrelDialogueItemEvent*>(AObject)) AObject = LEvent->DialogueItem();
    return static_cast<TVantrelDialogueItem*>(AObject)->Dialogue();
  }
  void LetGo(TVantrelDialogueCustomItem* ATold) {
    if (FDone || !ATold) return;
    FDone = true;
    if (FAction == aTold)
      ATold->Free();
    else if (FAction == aDialogue)
      DialogueOf(ATold)->Free();
    else
      FSystem->ClearDialogues();
  }
  bool Alive() const { return FSystem->Dialogues()->Count() > 0; }
  // Plays the guard dialogue through timers, answers, a skip, pauses and a stop, each
  // step only while a dialogue is left.
  void Drive() {
    const auto LStep = [this](const std::function<void()>& AStep) {
      if (Alive()) AStep();
    };
    LStep([this] { Dialogue()->Start(); });
    LStep([this] { Dialogue()->StartItem(Item("greet")); });
    LStep([this] { Dialogue()->Pause(); });
    LStep([this] { Dialogue()->Pause(); });
    for (int I = 0; I < 4; ++I) Elapse(1000);  // greet runs on to the question, which times out
    LStep([this] {
      if (TVantrelDialogueItem* LRefuse = Item("refuse")) Dialogue()->SelectItem(LRefuse);  // back to greet
    });
    LStep([this] { Dialogue()->Skip(false); });
    LStep([this] {
      if (TVantrelDialogueItem* LPay = Item("pay")) Dialogue()->SelectItem(LPay);
    });
    for (int I = 0; I < 4; ++I) Elapse(1000);  // the thanks end the dialogue
    LStep([this] { Dialogue()->Stop(); });
  }

  TAction FAction = aTold;
  bool FDone = false;
};

TEST_F(DialoguePlaybackLetGo, HandlersMayFreeWhatTheyAreToldAbout) {
  using TInstall = std::function<void(DialoguePlaybackLetGo&, TVantrelDialogueSystem&)>;
  using D = TVantrelDialogue;
  using I = TVantrelDialogueItem;
  using V = TVantrelDialogueItemEvent;
  const std::pair<const char*, TInstall> LHandlers[] = {
      {"OnStartDialogue",
       [](auto& F, auto& S) { S.OnStartDialogue = [&F](D* A, const TVantrelDialogueItems&) { F.LetGo(A); }; }},
      {"OnStopDialogue", [](auto& F, auto& S) { S.OnStopDialogue = [&F](D* A) { F.LetGo(A); }; }},
      {"OnPauseDialogue", [](auto& F, auto& S) { S.OnPauseDialogue = [&F](D* A) { F.LetGo(A); }; }},
      {"OnSkippedDialogue", [](auto& F, auto& S) { S.OnSkippedDialogue = [&F](D* A, I*, I*) { F.LetGo(A); }; }},
      {"OnSkipAvailability", [](auto& F, auto& S) { S.OnSkipAvailability = [&F](D*, I* A, bool) { F.LetGo(A); }; }},
      {"OnBeginDialogueItem",
       [](auto& F, auto& S) { S.OnBeginDialogueItem = [&F](I* A, const TVantrelDialogueItems&) { F.LetGo(A); }; }},
      {"OnEndDialogueItem", [](auto& F, auto& S) { S.OnEndDialogueItem = [&F](I* A) { F.LetGo(A); }; }},
      {"OnBeginItemTimeout", [](auto& F, auto& S) { S.OnBeginItemTimeout = [&F](I* A, int32_t) { F.LetGo(A); }; }},
      {"OnEndItemTimeout", [](auto& F, auto& S) { S.OnEndItemTimeout = [&F](I* A) { F.LetGo(A); }; }},
      {"OnBeginDialogueItemEvent",
       [](auto& F, auto& S) { S.OnBeginDialogueItemEvent = [&F](V* A, TObject*, bool&) { F.LetGo(A); }; }},
      {"OnEndDialogueItemEvent",
       [](auto& F, auto& S) { S.OnEndDialogueItemEvent = [&F](V* A, TObject*) { F.LetGo(A); }; }},
  };
  for (const auto& [LName, LInstall] : LHandlers)
    for (TAction LAction : {aTold, aDialogue, aAll}) {
      SCOPED_TRACE(std::string(LName) + " " + std::to_string(int(LAction)));
      Play(testing::MakeGuardDialogue());
      LInstall(*this, *FSystem);
      FAction = LAction;
      FDone = false;
      Drive();
      EXPECT_TRUE(FDone);
      // What is left still plays.
      if (Alive() && Item("greet")) {
        Dialogue()->Start();
        Dialogue()->StartItem(Item("greet"));
        Elapse(1000);
        EXPECT_NE(Dialogue()->CurrentItem(), nullptr);
        Dialogue()->Stop();
      }
      Take();
    }
}

}  // namespace
}  // namespace vantrel
