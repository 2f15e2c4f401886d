#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>

#include "input_test_support.h"
#include "platform/fmx/actions.h"
#include "platform/fmx/form_stream.h"

namespace vantrel {
namespace {

using testing::TBufferHandler;
using K = TVantrelInputDeviceType;
using M = TVantrelInputMode;

// A controller whose three buffers the test fills, and a hot-key thread object (never
// started) whose checks the test runs on a thread of its own, as the hot-key thread
// does; the triggers then run on the main thread.
class HotKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FController = New<TVantrelInputController>(nullptr);
    for (K LKind : {K::Keyboard, K::Mouse, K::GamePad}) {
      auto* LHandler = new TBufferHandler(FController, LKind);
      FController->AddHandler(LHandler);
      FBuffers.push_back(LHandler->Buffer());
    }
    FController->SetEnabled(true);
    FThread = std::make_unique<TVantrelInputThread>(FController);
  }
  void TearDown() override {
    FThread.reset();
    FController->Free();
  }

  TVantrelHotKeyItem* HotKey(const std::string& AName, std::initializer_list<std::pair<K, int64_t>> ACodes,
                             bool AOnActivate = true, bool AOnDeactivate = false) {
    TVantrelHotKeyItem* H = FController->GetOrAddHotKey(AName);
    H->SetLockTime(0);
    H->SetTriggerOnActivate(AOnActivate);
    H->SetTriggerOnDeactivate(AOnDeactivate);
    for (const auto& [LKind, LCode] : ACodes) H->GetOrAddInput(LKind, LCode);
    H->OnTriggered = [this](TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw& AInput, TVantrelInputMode AMode) {
      FTriggered.push_back(AItem->Name() + (AMode == M::Deactivated ? "^" : ""));
      FLastInput = AInput;
    };
    return H;
  }
  void Put(int64_t ACode, M AMode, K AKind = K::Keyboard) {
    TVantrelInputMessage LMessage = TVantrelInputMessage::Create(AKind, AMode);
    LMessage.Code = ACode;
    FBuffers[static_cast<int>(AKind)]->Add(LMessage);
  }
  std::vector<std::string> Check(M AMode) {
    FTriggered.clear();
    std::thread([&] { FThread->CheckForHotKeys(AMode); }).join();
    while (TThread::CheckSynchronize(0)) {
    }
    return FTriggered;
  }
  // The controller's form as written, and the same with its sequences before its hot keys.
  std::pair<std::string, std::string> Forms() {
    FController->SetName("Input1");
    const std::string LText = TWriter::WriteComponent(FController);
    const size_t LHotKeys = LText.find("  HotKeys = <"), LSequences = LText.find("  Sequences = <");
    EXPECT_TRUE(LHotKeys != std::string::npos && LSequences != std::string::npos && LHotKeys < LSequences);
    if (LHotKeys == std::string::npos || LSequences == std::string::npos || LSequences < LHotKeys) return {LText, LText};
    const size_t LEnd = LText.find("\n    end>\n", LSequences) + 10;
    std::string LSequencesFirst = LText;
    LSequencesFirst.erase(LSequences, LEnd - LSequences);
    LSequencesFirst.insert(LHotKeys, LText.substr(LSequences, LEnd - LSequences));
    return {LText, LSequencesFirst};
  }
  // The sequences of AController that the keys of ACodes, pressed one after the other,
  // complete.
  std::vector<std::string> Completed(TVantrelInputController* AController, std::initializer_list<int64_t> ACodes) {
    std::vector<std::string> LFired;
    for (int I = 0; I < AController->Sequences()->Count(); ++I) {
      AController->Sequences()->Items(I)->OnTriggered = [&LFired](TVantrelInputSequenceItem* S) {
        LFired.push_back(S->DisplayName());
      };
    }
    // A form read over a controller makes its handlers anew (here none).
    TVantrelInputHandler* LKeyboard = AController->GetHandler(K::Keyboard);
    if (!LKeyboard) {
      LKeyboard = new TBufferHandler(AController, K::Keyboard);
      AController->AddHandler(LKeyboard);
    }
    TVantrelInputMessageBuffer* LBuffer = LKeyboard->Buffer();
    AController->SetEnabled(true);
    AController->ClearSequenceBuffer();
    TVantrelInputThread LThread(AController);
    for (const int64_t LCode : ACodes) {
      LBuffer->Clear();
      TVantrelInputMessage LMessage = TVantrelInputMessage::Create(K::Keyboard, M::Activated);
      LMessage.Code = LCode;
      LBuffer->Add(LMessage);
      std::thread([&] { LThread.CheckForHotKeys(M::Activated); }).join();
      while (TThread::CheckSynchronize(0)) {
      }
    }
    LBuffer->Clear();
    for (int I = 0; I < AController->Sequences()->Count(); ++I) AController->Sequences()->Items(I)->OnTriggered = {};
    return LFired;
  }
  std::vector<TVantrelHotKeyItem*> SequenceBuffer() const {
    std::vector<TVantrelHotKeyItem*> R;
    for (const auto& E : FController->SequenceBuffer()) R.push_back(E.HotKey);
    return R;
  }

  testing::TNoHandlerClasses FNoDevices;
  TVantrelInputController* FController = nullptr;
  std::vector<TVantrelInputMessageBuffer*> FBuffers;
  std::unique_ptr<TVantrelInputThread> FThread;
  std::vector<std::string> FTriggered;
  TVantrelHotKeyRaw FLastInput;
};

using TNames = std::vector<std::string>;


TEST_F(HotKeyTest, AChordTriggersEveryHotKeyItHoldsTheMostSpecificFirst) {
  TVantrelHotKeyItem* W = HotKey("W", {{K::Keyboard, 87}});
  HotKey("Shift", {{K::Keyboard, 160}});
  TVantrelHotKeyItem* ShiftW = HotKey("ShiftW", {{K::Keyboard, 160}, {K::Keyboard, 87}});
  HotKey("Click", {{K::Mouse, input_code::MouseLButton}});

  Put(87, M::Activated);
  EXPECT_EQ(Check(M::Activated), TNames{"W"});
  Put(160, M::Activated);
  EXPECT_EQ(Check(M::Activated), (TNames{"ShiftW", "W", "Shift"}));
  EXPECT_EQ(FLastInput.ToString(), "(2:[87;160;0;0])(0:[0;0;0;0])(0:[0;0;0;0])");
  // Only the best candidate of a check enters the sequence buffer.
  EXPECT_EQ(SequenceBuffer(), (std::vector<TVantrelHotKeyItem*>{W, ShiftW}));
  EXPECT_EQ(Check(M::Deactivated), TNames{});  // nothing triggers on release
}

TEST_F(HotKeyTest, ACombinationAcrossDevicesNeedsAllOfThem) {
  HotKey("CtrlClick", {{K::Keyboard, 162}, {K::Mouse, input_code::MouseLButton}});
  Put(162, M::Activated);
  EXPECT_EQ(Check(M::Activated), TNames{});
  Put(input_code::MouseLButton, M::Activated, K::Mouse);
  EXPECT_EQ(Check(M::Activated), TNames{"CtrlClick"});
}

TEST_F(HotKeyTest, HotKeysSharingACombinationAllTriggerTheFirstLeading) {
  // Two hot keys on one game-pad button (as a default table may have): the later one does
  // not hide the earlier one.
  TVantrelHotKeyItem* Crawl = HotKey("Crawl", {{K::GamePad, 2097164}});
  HotKey("Aim", {{K::GamePad, 2097164}});
  Put(2097164, M::Activated, K::GamePad);
  EXPECT_EQ(Check(M::Activated), (TNames{"Crawl", "Aim"}));
  EXPECT_EQ(SequenceBuffer(), std::vector<TVantrelHotKeyItem*>{Crawl});
}

TEST_F(HotKeyTest, AHotKeyWithoutCodesNeverTriggers) {
  HotKey("Empty", {});
  HotKey("Both", {}, true, true);
  Put(87, M::Activated);
  Put(65, M::Deactivated);
  EXPECT_EQ(Check(M::Deactivated), TNames{});
  EXPECT_EQ(Check(M::Activated), TNames{});
}

TEST_F(HotKeyTest, DisablingAHotKeyTakesEffectAtTheNextCheck) {
  TVantrelHotKeyItem* W = HotKey("W", {{K::Keyboard, 87}});
  Put(87, M::Activated);
  EXPECT_EQ(Check(M::Activated), TNames{"W"});
  W->SetEnabled(false);
  EXPECT_EQ(Check(M::Activated), TNames{});
  W->SetEnabled(true);
  W->SetTriggerOnActivate(false);
  EXPECT_EQ(Check(M::Activated), TNames{});
  W->GetOrAddInput(K::Keyboard, 160);  // a code added later counts too
  W->SetTriggerOnActivate(true);
  EXPECT_EQ(Check(M::Activated), TNames{});
  Put(160, M::Activated);
  EXPECT_EQ(Check(M::Activated), TNames{"W"});
}

TEST_F(HotKeyTest, LockTimeLimitsHowOftenAHotKeyTriggers) {
  TVantrelHotKeyItem* W = HotKey("W", {{K::Keyboard, 87}});
  HotKey("Q", {{K::Keyboard, 81}});
  // However long the lock, a hot key that never triggered is not locked out.
  W->SetLockTime(std::numeric_limits<uint32_t>::max());
  Put(87, M::Activated);
  Put(81, M::Activated);
  EXPECT_EQ(Check(M::Activated), (TNames{"W", "Q"}));
  EXPECT_EQ(Check(M::Activated), TNames{"Q"});  // a lock time of 0 triggers at every check
  EXPECT_EQ(SequenceBuffer().size(), 1u);       // a refused best candidate does not enter it
}

TEST_F(HotKeyTest, AReleaseTriggersOnceAndIsConsumedByTheCheck) {
  HotKey("W", {{K::Keyboard, 87}}, false, true);
  HotKey("Hold", {{K::Keyboard, 87}});
  Put(87, M::Deactivated);
  EXPECT_EQ(Check(M::Deactivated), TNames{"W^"});
  EXPECT_EQ(FLastInput.ToString(), "(1:[87;0;0;0])(0:[0;0;0;0])(0:[0;0;0;0])");
  EXPECT_FALSE(FBuffers[0]->Contains(87));
  EXPECT_EQ(Check(M::Deactivated), TNames{});
  // Without hot keys of a mode, that mode's check leaves the buffers alone.
  Put(87, M::Deactivated);
  FController->RemoveHotKey("W");
  EXPECT_EQ(Check(M::Deactivated), TNames{});
  EXPECT_TRUE(FBuffers[0]->Contains(87));
  EXPECT_EQ(Check(M::Activated), TNames{});  // the press check consumes it
  EXPECT_FALSE(FBuffers[0]->Contains(87));
}

// The hot-key thread checks releases, then presses. A key let go between the two checks
// is matched by the next release check, once: the press check in between does not drop it.
TEST_F(HotKeyTest, AReleaseBetweenTheTwoChecksOfAPassIsNotLost) {
  HotKey("W", {{K::Keyboard, 87}}, false, true);
  HotKey("Shift", {{K::Keyboard, 160}});
  Put(160, M::Activated);
  EXPECT_EQ(Check(M::Deactivated), TNames{});
  Put(87, M::Deactivated);
  EXPECT_EQ(Check(M::Activated), TNames{"Shift"});
  EXPECT_EQ(Check(M::Deactivated), TNames{"W^"});
  EXPECT_EQ(Check(M::Activated), TNames{"Shift"});
  EXPECT_EQ(Check(M::Deactivated), TNames{});
  EXPECT_FALSE(FBuffers[0]->Contains(87));
}

TEST_F(HotKeyTest, AnUnknownModeEndsTheCheck) {
  HotKey("W", {{K::Keyboard, 87}});
  FController->HotKeys()->UpdateRawMap();
  EXPECT_THROW(
      {
        try {
          FThread->CheckForHotKeys(static_cast<M>(2));
        } catch (const Exception& E) {
          EXPECT_EQ(E.Message(), "TVantrelInputThread.CheckForHotKeys: invalid input mode");
          throw;
        }
      },
      Exception);
}

TEST_F(HotKeyTest, ASequenceTriggersWhenItsHotKeysEndTheBufferInTime) {
  TVantrelHotKeyItem* A = HotKey("A", {{K::Keyboard, 65}});
  TVantrelHotKeyItem* B = HotKey("B", {{K::Keyboard, 66}});
  int LAB = 0, LBA = 0;
  FController->AddSequence("AB", {A, B})->OnTriggered = [&](TVantrelInputSequenceItem*) { ++LAB; };
  FController->AddSequence("BA", {B, A})->OnTriggered = [&](TVantrelInputSequenceItem*) { ++LBA; };

  Put(65, M::Activated);
  Check(M::Activated);
  EXPECT_EQ(LAB, 0);
  FBuffers[0]->Clear();
  Put(66, M::Activated);
  Check(M::Activated);
  EXPECT_EQ(LAB, 1);
  EXPECT_EQ(LBA, 0);  // the first match wins and the buffer empties
  EXPECT_TRUE(SequenceBuffer().empty());

  Check(M::Activated);  // B alone completes nothing
  EXPECT_EQ(LAB, 1);
  EXPECT_EQ(LBA, 0);
  FController->Sequences()->Items(1)->SetEnabled(false);
  FController->Sequences()->Items(0)->SetSensitivity(0);  // no time at all: never in time
  FController->ClearSequenceBuffer();
  FBuffers[0]->Clear();
  Put(65, M::Activated);
  Check(M::Activated);
  FBuffers[0]->Clear();
  Put(66, M::Activated);
  Check(M::Activated);
  EXPECT_EQ(LAB, 1);
}

TEST_F(HotKeyTest, TheSequenceBufferAndSequencesHoldSixteenHotKeys) {
  TVantrelHotKeyItem* A = HotKey("A", {{K::Keyboard, 65}});
  Put(65, M::Activated);
  for (int I = 0; I < 20; ++I) Check(M::Activated);
  EXPECT_EQ(SequenceBuffer().size(), 16u);
  FController->ClearSequenceBuffer();
  EXPECT_TRUE(SequenceBuffer().empty());

  EXPECT_EQ(FController->AddSequence("none", {}), nullptr);
  const std::vector<TVantrelHotKeyItem*> LTwenty(20, A);
  TVantrelInputSequenceItem* LLong = FController->AddSequence("long", LTwenty);
  ASSERT_NE(LLong, nullptr);
  EXPECT_EQ(LLong->HotKeys()->Count(), 16);
  EXPECT_EQ(LLong->DisplayName(), "long");
  EXPECT_EQ(LLong->Sensitivity(), 500);
}

TEST_F(HotKeyTest, HotKeysAreFoundByExactName) {
  TVantrelHotKeyItem* F = FController->GetOrAddHotKey("KEY_FORWARD");
  EXPECT_EQ(FController->GetOrAddHotKey("KEY_FORWARD"), F);
  EXPECT_EQ(FController->IndexOfHotKey("key_forward"), -1);
  EXPECT_TRUE(FController->HotKeyExists("KEY_FORWARD"));
  TVantrelHotKeyItem* LSecond = FController->AddHotKey("KEY_FORWARD");
  EXPECT_NE(LSecond, F);
  EXPECT_EQ(FController->HotKeys()->Count(), 2);
  EXPECT_EQ(FController->IndexOfHotKey(LSecond), 1);

  // Registering a code twice keeps one.
  F->GetOrAddInput(K::Keyboard, 87);
  F->GetOrAddInput(K::Keyboard, 87);
  EXPECT_EQ(F->Combinations()->Count(), 1);
  EXPECT_EQ(F->IndexOfInput(K::Keyboard, 87), 0);
  EXPECT_EQ(F->IndexOfInput(K::Mouse, 87), -1);
  F->ClearInputs();
  EXPECT_EQ(F->Combinations()->Count(), 0);

  // Defaults of a new hot key.
  EXPECT_TRUE(F->Enabled());
  EXPECT_TRUE(F->TriggerOnActivate());
  EXPECT_FALSE(F->TriggerOnDeactivate());
  EXPECT_EQ(F->LockTime(), 10u);
  FController->RemoveHotKey(F);
  FController->RemoveHotKey("nothing");
  EXPECT_EQ(FController->HotKeys()->Count(), 1);
}

TEST_F(HotKeyTest, ARemovedHotKeyLeavesNoReferenceBehind) {
  TVantrelHotKeyItem* A = HotKey("A", {{K::Keyboard, 65}});
  TVantrelHotKeyItem* B = HotKey("B", {{K::Keyboard, 66}});
  TVantrelInputSequenceItem* LSequence = FController->AddSequence("AB", {A, B});
  Put(65, M::Activated);
  Check(M::Activated);
  ASSERT_EQ(SequenceBuffer(), std::vector<TVantrelHotKeyItem*>{A});
  FController->HotKeys()->Delete(0);  // through the collection
  EXPECT_TRUE(SequenceBuffer().empty());
  EXPECT_EQ(LSequence->HotKeys()->Items(0)->HotKey(), nullptr);
  EXPECT_EQ(LSequence->HotKeys()->Items(1)->HotKey(), B);
  EXPECT_EQ(Check(M::Activated), TNames{});
}

TEST_F(HotKeyTest, ATriggerStillQueuedGoesWithItsHotKey) {
  TVantrelHotKeyItem* W = HotKey("W", {{K::Keyboard, 87}});
  HotKey("Q", {{K::Keyboard, 81}});
  const TVantrelHotKeyRaw LInput = TVantrelHotKeyRaw::Create();
  std::thread([&] {
    W->TriggerSync(LInput, M::Activated);
    FController->HotKeys()->Items(1)->TriggerSync(LInput, M::Activated);
  }).join();
  FController->RemoveHotKey(W);
  testing::Drain(20);
  EXPECT_EQ(FTriggered, TNames{"Q"});
}

TEST_F(HotKeyTest, AHandlerMayRemoveItsOwnHotKey) {
  TVantrelHotKeyItem* W = HotKey("W", {{K::Keyboard, 87}});
  TObjectPtr<TAction> LAction(New<TAction>(nullptr));
  int LActions = 0;
  LAction->OnExecute = [&](TObject*) { ++LActions; };
  W->SetAction(LAction.get());
  W->OnTriggered = [this](TVantrelHotKeyItem* AItem, const TVantrelHotKeyRaw&, M) {
    FController->RemoveHotKey(AItem);
  };
  Put(87, M::Activated);
  Check(M::Activated);
  EXPECT_EQ(FController->HotKeys()->Count(), 0);
  EXPECT_EQ(LActions, 0);  // the item and its action reference are gone

  TVantrelHotKeyItem* Q = HotKey("Q", {{K::Keyboard, 87}});
  Q->SetAction(LAction.get());
  Check(M::Activated);
  EXPECT_EQ(FTriggered, TNames{"Q"});
  EXPECT_EQ(LActions, 1);  // run after the handler
  LAction.reset();
  EXPECT_EQ(Q->Action(), nullptr);
  Check(M::Activated);
}

TEST_F(HotKeyTest, HotKeysCopyAndStreamWithTheController) {
  TVantrelHotKeyItem* F = HotKey("KEY_FORWARD", {{K::Keyboard, 87}, {K::Mouse, input_code::MouseRButton}});
  F->SetLockTime(25);
  HotKey("KEY_JUMP", {{K::Keyboard, 32}}, false, true)->SetEnabled(false);
  FController->SetName("Input1");
  const std::string LText = TWriter::WriteComponent(FController);
  EXPECT_NE(LText.find("KEY_FORWARD"), std::string::npos) << LText;

  TObjectPtr<TVantrelInputController> LRead(New<TVantrelInputController>(nullptr));
  TReader::ReadComponent(LText, LRead.get());
  ASSERT_EQ(LRead->HotKeys()->Count(), 2);
  TVantrelHotKeyItem* LForward = LRead->HotKeys()->Items(0);
  EXPECT_EQ(LForward->Name(), "KEY_FORWARD");
  EXPECT_EQ(LForward->LockTime(), 25u);
  EXPECT_EQ(LForward->GetRawKey(), F->GetRawKey());
  TVantrelHotKeyItem* LJump = LRead->HotKeys()->Items(1);
  EXPECT_FALSE(LJump->Enabled());
  EXPECT_FALSE(LJump->TriggerOnActivate());
  EXPECT_TRUE(LJump->TriggerOnDeactivate());
  // Supported, read after Enabled, replaces the handlers but does not lose the switch.
  EXPECT_TRUE(LRead->Enabled());

  // Hot keys copy: the controller's setter takes a copy of another collection.
  TObjectPtr<TVantrelInputController> LCopy(New<TVantrelInputController>(nullptr));
  LCopy->SetHotKeys(FController->HotKeys());
  ASSERT_EQ(LCopy->HotKeys()->Count(), 2);
  EXPECT_EQ(LCopy->HotKeys()->Items(0)->GetRawKey(), F->GetRawKey());
  EXPECT_EQ(LCopy->HotKeys()->Items(0)->LockTime(), 25u);
  EXPECT_TRUE(static_cast<bool>(LCopy->HotKeys()->Items(0)->OnTriggered));
}

// A sequence written with the form names its hot keys; read back (its hot keys before or
// after it in the text) it holds the read controller's hot keys and fires. Copied into a
// controller that lacks them, it takes them when they come.
TEST_F(HotKeyTest, ASequenceStreamedWithTheFormKeepsItsHotKeysAndFires) {
  TVantrelHotKeyItem* A = HotKey("A", {{K::Keyboard, 65}});
  TVantrelHotKeyItem* B = HotKey("B", {{K::Keyboard, 66}});
  FController->AddSequence("AB", {A, B})->SetSensitivity(600000);
  const auto [LText, LSequencesFirst] = Forms();
  EXPECT_NE(LText.find("HotKey = 'B'"), std::string::npos) << LText;
  for (const std::string& LForm : {LText, LSequencesFirst}) {
    SCOPED_TRACE(LForm);
    TObjectPtr<TVantrelInputController> LRead(New<TVantrelInputController>(nullptr));
    TReader::ReadComponent(LForm, LRead.get());
    ASSERT_EQ(LRead->Sequences()->Count(), 1);
    TVantrelInputSequenceHotKeyCollection* LKeys = LRead->Sequences()->Items(0)->HotKeys();
    ASSERT_EQ(LKeys->Count(), 2);
    EXPECT_EQ(LKeys->Items(0)->HotKey(), LRead->HotKeys()->Items(0));
    EXPECT_EQ(LKeys->Items(1)->HotKey(), LRead->HotKeys()->Items(1));

    auto* LKeyboard = new TBufferHandler(LRead.get(), K::Keyboard);
    LRead->AddHandler(LKeyboard);
    ASSERT_TRUE(LRead->Enabled());
    int LFired = 0;
    LRead->Sequences()->Items(0)->OnTriggered = [&](TVantrelInputSequenceItem*) { ++LFired; };
    TVantrelInputThread LThread(LRead.get());
    for (int64_t LCode : {65, 66}) {
      LKeyboard->Buffer()->Clear();
      TVantrelInputMessage LMessage = TVantrelInputMessage::Create(K::Keyboard, M::Activated);
      LMessage.Code = LCode;
      LKeyboard->Buffer()->Add(LMessage);
      std::thread([&] { LThread.CheckForHotKeys(M::Activated); }).join();
    }
    while (TThread::CheckSynchronize(0)) {
    }
    EXPECT_EQ(LFired, 1);
  }

  TObjectPtr<TVantrelInputController> LCopy(New<TVantrelInputController>(nullptr));
  LCopy->SetSequences(FController->Sequences());
  TVantrelInputSequenceHotKeyItem* LFirst = LCopy->Sequences()->Items(0)->HotKeys()->Items(0);
  EXPECT_EQ(LFirst->HotKey(), nullptr);
  EXPECT_EQ(LFirst->HotKeyName(), "A");
  TVantrelHotKeyItem* LAddedA = LCopy->GetOrAddHotKey("A");
  EXPECT_EQ(LFirst->HotKey(), LAddedA);
  LCopy->SetHotKeys(FController->HotKeys());
  EXPECT_EQ(LCopy->Sequences()->Items(0)->HotKeys()->Items(1)->HotKey(), LCopy->HotKeys()->Items(1));
  // A hot key that goes leaves its name behind.
  LCopy->RemoveHotKey("A");
  EXPECT_EQ(LFirst->HotKey(), nullptr);
  EXPECT_EQ(LFirst->HotKeyName(), "A");
}

// A sequence given the hot keys of another controller (a copy's source, say) takes the hot
// keys of its own controller that bear their names: freeing the other controller, before
// or after, leaves it whole; it fires and is written with the form. A name its controller
// lacks links when a hot key of that name comes.
TEST_F(HotKeyTest, ASequenceOfAnotherControllersHotKeysTakesItsOwnByName) {
  for (const bool LFreeFirst : {false, true}) {
    SCOPED_TRACE(LFreeFirst ? "the other controller freed at once" : "the other controller freed at the end");
    FController->Sequences()->Clear();
    FController->ClearSequenceBuffer();
    FController->RemoveHotKey("C");
    TVantrelHotKeyItem* A = HotKey("A", {{K::Keyboard, 65}});
    TVantrelHotKeyItem* B = HotKey("B", {{K::Keyboard, 66}});
    TObjectPtr<TVantrelInputController> LOther(New<TVantrelInputController>(nullptr));
    LOther->SetHotKeys(FController->HotKeys());
    TVantrelHotKeyItem* LOtherC = LOther->AddHotKey("C");
    TVantrelInputSequenceItem* LSequence = FController->AddSequence(
        "ABC", {LOther->HotKeys()->Items(0), LOther->HotKeys()->Items(1), LOtherC});
    LSequence->SetSensitivity(600000);
    int LFired = 0;
    LSequence->OnTriggered = [&](TVantrelInputSequenceItem*) { ++LFired; };
    if (LFreeFirst) LOther.reset();
    TVantrelInputSequenceHotKeyCollection* LKeys = LSequence->HotKeys();
    ASSERT_EQ(LKeys->Count(), 3);
    EXPECT_EQ(LKeys->Items(0)->HotKey(), A);
    EXPECT_EQ(LKeys->Items(1)->HotKey(), B);
    EXPECT_EQ(LKeys->Items(2)->HotKey(), nullptr);
    EXPECT_EQ(LKeys->Items(2)->HotKeyName(), "C");
    TVantrelHotKeyItem* C = HotKey("C", {{K::Keyboard, 67}});
    EXPECT_EQ(LKeys->Items(2)->HotKey(), C);
    LOther.reset();
    const std::string LText = TWriter::WriteComponent(FController);
    EXPECT_NE(LText.find("HotKey = 'C'"), std::string::npos) << LText;
    for (int64_t LCode : {65, 66, 67}) {
      FBuffers[0]->Clear();
      Put(LCode, M::Activated);
      Check(M::Activated);
    }
    FBuffers[0]->Clear();
    EXPECT_EQ(LFired, 1);
  }
}

// Hot keys made in code may have no name or share one. A sequence of them reads back with
// the form, and copies to another controller, with the very hot keys it had, whichever of
// the two collections the form holds first.
TEST_F(HotKeyTest, ASequenceOfUnnamedOrSameNamedHotKeysKeepsThemWhenStreamedAndCopied) {
  TVantrelHotKeyItem* A0 = HotKey("A", {{K::Keyboard, 65}});
  TVantrelHotKeyItem* A1 = FController->AddHotKey("A");
  A1->GetOrAddInput(K::Keyboard, 66);
  TVantrelHotKeyItem* U = FController->HotKeys()->Add();
  U->GetOrAddInput(K::Keyboard, 67);
  TVantrelHotKeyItem* B = HotKey("B", {{K::Keyboard, 68}});
  ASSERT_EQ(A1->Name(), "A");
  ASSERT_EQ(U->Name(), "");
  const std::vector<std::vector<TVantrelHotKeyItem*>> LSequences = {{A0, A1}, {U, A0}, {B, A1, U}};
  for (const auto& S : LSequences) FController->AddSequence("S", S);
  // Where each sequence's hot keys stand in their controller.
  auto Places = [](TVantrelInputController* AController) {
    std::vector<std::vector<int>> R;
    for (int I = 0; I < AController->Sequences()->Count(); ++I) {
      TVantrelInputSequenceHotKeyCollection* LKeys = AController->Sequences()->Items(I)->HotKeys();
      R.emplace_back();
      for (int J = 0; J < LKeys->Count(); ++J) {
        TVantrelHotKeyItem* H = LKeys->Items(J)->HotKey();
        R.back().push_back(H && H->Collection() == AController->HotKeys() ? H->Index() : -1);
      }
    }
    return R;
  };
  const std::vector<std::vector<int>> LExpected = {{0, 1}, {2, 0}, {3, 1, 2}};
  ASSERT_EQ(Places(FController), LExpected);

  const auto [LText, LSequencesFirst] = Forms();
  // Only the four references a name cannot find again store their place.
  size_t LPlaces = 0;
  for (size_t P = LText.find("HotKeyIndex"); P != std::string::npos; P = LText.find("HotKeyIndex", P + 1)) ++LPlaces;
  EXPECT_EQ(LPlaces, 4u) << LText;
  for (const std::string& LForm : {LText, LSequencesFirst}) {
    SCOPED_TRACE(LForm);
    TObjectPtr<TVantrelInputController> LRead(New<TVantrelInputController>(nullptr));
    TReader::ReadComponent(LForm, LRead.get());
    EXPECT_EQ(Places(LRead.get()), LExpected);
    // Written again, the form is the same.
    EXPECT_EQ(TWriter::WriteComponent(LRead.get()), LText);
  }

  TObjectPtr<TVantrelInputController> LCopy(New<TVantrelInputController>(nullptr));
  LCopy->SetSequences(FController->Sequences());
  LCopy->SetHotKeys(FController->HotKeys());
  EXPECT_EQ(Places(LCopy.get()), LExpected);

  // A place that is not one, or where another name stands, leaves the name to find it.
  const struct {
    const char* Reference;
    int Place;
  } LHostile[] = {{"HotKey = 'A'\n HotKeyIndex = -7", 0},  {"HotKey = 'A'\n HotKeyIndex = 99999", 0},
                  {"HotKey = 'B'\n HotKeyIndex = 1", 3},   {"HotKeyIndex = 3", -1},
                  {"HotKey = 'A'\n HotKeyIndex = 2147483647", 0}};
  for (const auto& C : LHostile) {
    SCOPED_TRACE(C.Reference);
    std::string LForm = LText;
    const size_t LAt = LForm.find("HotKeyIndex = 1");
    ASSERT_NE(LAt, std::string::npos);
    const size_t LFrom = LForm.rfind("HotKey = 'A'", LAt);
    LForm.replace(LFrom, LAt + 15 - LFrom, C.Reference);
    TObjectPtr<TVantrelInputController> LRead(New<TVantrelInputController>(nullptr));
    TReader::ReadComponent(LForm, LRead.get());
    EXPECT_EQ(Places(LRead.get())[0][1], C.Place);
  }
}

// A sequence whose hot key was deleted waits for a hot key added under that name: another
// hot key of the name, there already, never completes it. So it stays when other hot keys
// come, when the form is written and read back (into a new controller or over this one,
// the hot keys or the sequences first) and written again, and when it is copied (the hot
// keys or the sequences first); a hot key added under the name then takes the place.
TEST_F(HotKeyTest, ASequenceWhoseHotKeyWasDeletedTakesNoOtherHotKeyOfItsName) {
  TVantrelHotKeyItem* A0 = HotKey("A", {{K::Keyboard, 65}});
  TVantrelHotKeyItem* A1 = FController->AddHotKey("A");
  A1->SetLockTime(0);
  A1->GetOrAddInput(K::Keyboard, 66);
  TVantrelHotKeyItem* B = HotKey("B", {{K::Keyboard, 67}});
  FController->AddSequence("A0 B", {A0, B})->SetSensitivity(600000);
  FController->AddSequence("A1 B", {A1, B})->SetSensitivity(600000);
  FController->RemoveHotKey(A0);
  HotKey("C", {{K::Keyboard, 68}});

  // The other hot key named A completes its own sequence only; a hot key added under the
  // name completes the one that lost its hot key.
  auto Check = [&](TVantrelInputController* AController) {
    ASSERT_EQ(AController->Sequences()->Count(), 2);
    TVantrelInputSequenceHotKeyItem* LLost = AController->Sequences()->Items(0)->HotKeys()->Items(0);
    EXPECT_EQ(LLost->HotKey(), nullptr);
    EXPECT_EQ(LLost->HotKeyName(), "A");
    EXPECT_EQ(Completed(AController, {66, 67}), TNames{"A1 B"});
    TVantrelHotKeyItem* LAdded = AController->AddHotKey("A");
    LAdded->SetLockTime(0);
    LAdded->GetOrAddInput(K::Keyboard, 69);
    EXPECT_EQ(LLost->HotKey(), LAdded);
    EXPECT_EQ(Completed(AController, {69, 67}), TNames{"A0 B"});
    AController->RemoveHotKey(LAdded);
  };

  const auto [LText, LSequencesFirst] = Forms();
  for (const std::string& LForm : {LText, LSequencesFirst})
    for (const bool LOverThisOne : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (LOverThisOne ? "read over this controller" : "read into a new one")
                                        << "\n" << LForm);
      TObjectPtr<TVantrelInputController> LNew(LOverThisOne ? nullptr : New<TVantrelInputController>(nullptr));
      TVantrelInputController* LRead = LOverThisOne ? FController : LNew.get();
      TReader::ReadComponent(LForm, LRead);
      EXPECT_EQ(TWriter::WriteComponent(LRead), LText);
      Check(LRead);
    }
  for (const bool LSequencesFirst : {false, true})
    for (const bool LByAssign : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (LSequencesFirst ? "copied, the sequences first" : "copied, the hot keys first")
                                        << (LByAssign ? ", by the collection's Assign" : ", by the setter"));
      TObjectPtr<TVantrelInputController> LCopy(New<TVantrelInputController>(nullptr));
      if (LSequencesFirst) LCopy->SetSequences(FController->Sequences());
      if (LByAssign)
        LCopy->HotKeys()->Assign(FController->HotKeys());
      else
        LCopy->SetHotKeys(FController->HotKeys());
      if (!LSequencesFirst) LCopy->SetSequences(FController->Sequences());
      Check(LCopy.get());
    }
  // Its own hot keys replaced by copies of themselves, the controller still keeps the
  // reference waiting.
  TObjectPtr<TVantrelInputController> LSame(New<TVantrelInputController>(nullptr));
  LSame->SetHotKeys(FController->HotKeys());
  FController->HotKeys()->Assign(LSame->HotKeys());
  Check(FController);
}

// Replacing the whole collection of hot keys (the controller's setter or the collection's
// Assign, again and again) deletes none of them for the sequences: their references take
// the new hot keys of their names and fire on them, are written as plain names and read
// back linked, and copy to another controller linked.
TEST_F(HotKeyTest, ReplacingAllHotKeysLinksTheSequencesToTheNewOnesOfTheirNames) {
  TVantrelHotKeyItem* A = HotKey("A", {{K::Keyboard, 65}});
  TVantrelHotKeyItem* B = HotKey("B", {{K::Keyboard, 66}});
  FController->AddSequence("AB", {A, B})->SetSensitivity(600000);
  // The replacement holds the names in the other order, on other keys.
  TObjectPtr<TVantrelInputController> LOther(New<TVantrelInputController>(nullptr));
  LOther->AddHotKey("B")->GetOrAddInput(K::Keyboard, 67);
  LOther->AddHotKey("A")->GetOrAddInput(K::Keyboard, 68);
  for (int I = 0; I < 2; ++I) LOther->HotKeys()->Items(I)->SetLockTime(0);
  // Where the sequence's references stand among AController's hot keys (-1: unlinked).
  auto Places = [](TVantrelInputController* AController) {
    std::vector<int> R;
    TVantrelInputSequenceHotKeyCollection* LKeys = AController->Sequences()->Items(0)->HotKeys();
    for (int J = 0; J < LKeys->Count(); ++J) {
      TVantrelHotKeyItem* H = LKeys->Items(J)->HotKey();
      R.push_back(H && H->Collection() == AController->HotKeys() ? H->Index() : -1);
    }
    return R;
  };
  const struct {
    const char* Way;
    std::function<void(TVantrelInputController*, TVantrelHotKeyCollection*)> Replace;
  } LWays[] = {
      {"the controller's setter", [](TVantrelInputController* C, TVantrelHotKeyCollection* H) { C->SetHotKeys(H); }},
      {"the collection's Assign",
       [](TVantrelInputController* C, TVantrelHotKeyCollection* H) { C->HotKeys()->Assign(H); }},
  };
  for (int LRound = 0; LRound < 2; ++LRound)
    for (const auto& W : LWays) {
      SCOPED_TRACE(::testing::Message() << W.Way << ", round " << LRound);
      W.Replace(FController, LOther->HotKeys());
      EXPECT_EQ(Places(FController), (std::vector<int>{1, 0}));
      EXPECT_EQ(Completed(FController, {68, 67}), TNames{"AB"});
      // Another hot key coming changes nothing.
      FController->AddHotKey("Z");
      EXPECT_EQ(Places(FController), (std::vector<int>{1, 0}));
      FController->RemoveHotKey("Z");

      FController->SetName("Input1");
      const std::string LText = TWriter::WriteComponent(FController);
      EXPECT_EQ(LText.find("HotKeyDeleted"), std::string::npos) << LText;
      TObjectPtr<TVantrelInputController> LRead(New<TVantrelInputController>(nullptr));
      TReader::ReadComponent(LText, LRead.get());
      EXPECT_EQ(Places(LRead.get()), (std::vector<int>{1, 0}));
      EXPECT_EQ(TWriter::WriteComponent(LRead.get()), LText);
      EXPECT_EQ(Completed(LRead.get(), {68, 67}), TNames{"AB"});

      for (const auto& V : LWays) {
        SCOPED_TRACE(::testing::Message() << "copied, the sequences first, by " << V.Way);
        TObjectPtr<TVantrelInputController> LCopy(New<TVantrelInputController>(nullptr));
        LCopy->SetSequences(FController->Sequences());
        V.Replace(LCopy.get(), FController->HotKeys());
        EXPECT_EQ(Places(LCopy.get()), (std::vector<int>{1, 0}));
        EXPECT_EQ(Completed(LCopy.get(), {68, 67}), TNames{"AB"});
      }
    }
}

}  // namespace
}  // namespace vantrel
