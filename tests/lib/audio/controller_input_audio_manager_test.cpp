// The audio manager controller: which mapping fits a hot key and states, the channel
// it keeps per sound, its events, and hot keys that come in through an input
// controller to a character that dispatches its sounds.
#include <thread>

#include "lib/audio/controller_input_audio_manager.h"
#include "lib/audio/fmod_channel.h"
#include "lib/input/controller_input_first_person.h"
#include "lib/input/input_test_support.h"
#include "manager_test_support.h"
#include "platform/fmx/form_stream.h"

namespace vantrel::testing {
namespace {

using TStates = TVantrelCharacterControllerStates;

class TAudioControllerTest : public TManagerTest {
 protected:
  void SetUp() override {
    TManagerTest::SetUp();
    Controller = New<TVantrelAudioManagerController>(Form.get());
    Controller->SetName("Sounds");
    Controller->SetAudioManager(Manager);
    for (const char* LName : {"step.wav", "jump.wav", "land.wav"})
      Manager->LoadSoundFromFile(Sound(LName, 2 * ManagerBlock, ConstantWave(0.1)));
    Controller->OnPlayback = [this](TObject*, TVantrelAudioMapItem* AItem, const std::shared_ptr<TVantrelFMODChannel>&) {
      Played.push_back(AItem->DisplayName());
    };
  }
  void Dispatch(TVantrelCharacterControllerHotKey AKey, TStates AStates) {
    Controller->DispatchSound(AKey, AStates, TPoint3D(0, 0, 0));
  }

  TVantrelAudioManagerController* Controller = nullptr;
  std::vector<std::string> Played;
};

TEST_F(TAudioControllerTest, TheFirstMappingWhoseStatesAreAllInForcePlays) {
  Controller->AddHotKeyMapping("boost-step", 0, KeyboardMoveForward, {fpMoving, fpBoost});
  Controller->AddHotKeyMapping("step", 1, KeyboardMoveForward, {});
  Controller->AddCoordinateMapping("spot", 2, TPoint3D(1, 2, 3), 5);
  Dispatch(KeyboardMoveForward, {fpMoving, fpBoost, fpAiming});
  Dispatch(KeyboardMoveForward, {fpMoving});
  Dispatch(KeyboardJump, {fpMoving, fpBoost});
  for (TVantrelCharacterControllerHotKey K : {UnknownHotKey, KeyboardMoveBackward}) Dispatch(K, {});
  EXPECT_EQ(Played, (std::vector<std::string>{"boost-step", "step"}));
  const TVantrelAudioMapItem* LSpot = Controller->Map()->Items(2);
  EXPECT_EQ(LSpot->HotKey(), UnknownHotKey);
  EXPECT_TRUE(LSpot->States().IsEmpty());
  EXPECT_EQ(LSpot->Coords(), TPoint3D(1, 2, 3));
  // A sound outside the manager's list plays nothing and tells nobody.
  Controller->AddHotKeyMapping("none", 7, KeyboardJump, {});
  Played.clear();
  Dispatch(KeyboardJump, {});
  EXPECT_TRUE(Played.empty());
}

TEST_F(TAudioControllerTest, APlayingSoundIsPassedOverOnlyWhenTheQuerySaysSo) {
  Controller->AddHotKeyMapping("first", 0, KeyboardJump, {});
  Controller->AddHotKeyMapping("second", 1, KeyboardJump, {});
  std::vector<std::shared_ptr<TVantrelFMODChannel>> LStarted;
  Controller->OnAddToPlaylist = [&](TObject* ASender, TVantrelAudioMapItem*,
                                    const std::shared_ptr<TVantrelFMODChannel>& AChannel) {
    EXPECT_EQ(ASender, Controller);
    LStarted.push_back(AChannel);
  };
  // Without a query each dispatch starts the sound again, the old channel playing on.
  Dispatch(KeyboardJump, {});
  Dispatch(KeyboardJump, {});
  ASSERT_EQ(LStarted.size(), 2u);
  EXPECT_NE(LStarted[0], LStarted[1]);
  EXPECT_TRUE(LStarted[0]->IsPlaying());

  std::vector<std::shared_ptr<TVantrelFMODChannel>> LAsked;
  Controller->OnChannelQuery = [&](TObject*, const std::shared_ptr<TVantrelFMODChannel>& AChannel) {
    LAsked.push_back(AChannel);
    return true;
  };
  Played.clear();
  Dispatch(KeyboardJump, {});
  EXPECT_EQ(Played, (std::vector<std::string>{"second"}));
  ASSERT_EQ(LAsked.size(), 1u);
  EXPECT_EQ(LAsked[0], LStarted[1]);  // the newest channel of the sound
  // Once the sounds have ended, nobody is asked and the first mapping plays again.
  Mix(3 * ManagerBlock);
  LAsked.clear();
  Played.clear();
  Dispatch(KeyboardJump, {});
  EXPECT_TRUE(LAsked.empty());
  EXPECT_EQ(Played, (std::vector<std::string>{"first"}));
}

TEST_F(TAudioControllerTest, AHandlerMayDeleteItsMappingOrTheController) {
  using TChannel = std::shared_ptr<TVantrelFMODChannel>;
  struct TCase {
    const char* Name;
    bool InQuery;        // else in OnPlayback
    bool FreeController;  // else the mapping
  };
  const TCase LCases[] = {{"a one-shot mapping deletes itself on playback", false, false},
                          {"playback frees the controller", false, true},
                          {"the query deletes the mapping", true, false},
                          {"the query frees the controller", true, true}};
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.Name);
    auto* LController = New<TVantrelAudioManagerController>(Form.get());
    LController->SetAudioManager(Manager);
    LController->AddHotKeyMapping("once", 0, KeyboardJump, {});
    LController->AddHotKeyMapping("next", 1, KeyboardJump, {});
    auto LDrop = [&, LController](TVantrelAudioMapItem* AItem) {
      if (C.FreeController)
        LController->Free();
      else
        AItem->Free();
    };
    int LPlayed = 0, LListed = 0;
    LController->OnPlayback = [&](TObject*, TVantrelAudioMapItem* AItem, const TChannel&) {
      ++LPlayed;
      if (!C.InQuery) LDrop(AItem);
    };
    LController->OnAddToPlaylist = [&](TObject*, TVantrelAudioMapItem*, const TChannel&) { ++LListed; };
    if (C.InQuery) {
      LController->DispatchSound(KeyboardJump, {}, TPoint3D(0, 0, 0));  // sound 0 now plays
      LPlayed = LListed = 0;
      LController->OnChannelQuery = [&, LController](TObject*, const TChannel&) {
        LDrop(LController->Map()->Items(0));
        return false;
      };
    }
    LController->DispatchSound(KeyboardJump, {}, TPoint3D(0, 0, 0));
    EXPECT_EQ(LPlayed, C.InQuery ? 0 : 1);
    EXPECT_EQ(LListed, 0);
    if (C.FreeController) continue;
    ASSERT_EQ(LController->Map()->Count(), 1);
    EXPECT_EQ(LController->Map()->Items(0)->DisplayName(), "next");
    LController->Free();
  }
}

// A query that passes a mapping over after deleting an earlier one: the walk goes on
// with the mapping after it.
TEST_F(TAudioControllerTest, AQueryThatDeletesAnEarlierMappingSkipsNoOther) {
  for (const char* LName : {"a", "b", "c"}) Controller->AddHotKeyMapping(LName, LName[0] - 'a', KeyboardJump, {});
  int LAsked = 0;
  Controller->OnChannelQuery = [&](TObject*, const std::shared_ptr<TVantrelFMODChannel>&) {
    if (++LAsked == 2) Controller->Map()->Items(0)->Free();  // asked for b: a goes
    return true;
  };
  Dispatch(KeyboardJump, {});  // a starts
  LAsked = 3;
  Dispatch(KeyboardJump, {});  // a passed over: b starts
  LAsked = 0;
  Played.clear();
  Dispatch(KeyboardJump, {});
  EXPECT_EQ(LAsked, 2);
  EXPECT_EQ(Played, (std::vector<std::string>{"c"}));
}

TEST_F(TAudioControllerTest, TheManagerIsForgottenWhenItGoes) {
  Controller->AddHotKeyMapping("jump", 1, KeyboardJump, {});
  Dispatch(KeyboardJump, {});
  Manager->Free();  // while its sound plays
  Manager = nullptr;
  EXPECT_EQ(Controller->AudioManager(), nullptr);
  Dispatch(KeyboardJump, {});
  EXPECT_EQ(Played.size(), 1u);

  // A manager that another owner holds.
  TObjectPtr<TComponent> LOther(New<TComponent>(static_cast<TComponent*>(nullptr)));
  auto* LManager = New<TVantrelFMODAudioManager>(LOther.get());
  LManager->LoadSoundFromFile(Sound("other.wav", ManagerBlock, ConstantWave(0.1)));
  LManager->LoadSoundFromFile(Sound("other2.wav", ManagerBlock, ConstantWave(0.1)));
  Controller->SetAudioManager(LManager);
  Dispatch(KeyboardJump, {});
  EXPECT_EQ(Played.size(), 2u);
  LOther.reset();
  EXPECT_EQ(Controller->AudioManager(), nullptr);
  // And a controller that goes while its sounds play.
  Controller->Free();
}

TEST_F(TAudioControllerTest, TheMapStreamsAndCopies) {
  TVantrelAudioMapItem* LKey = Controller->AddHotKeyMapping("crouch", 2, GamePadCrouch, {fpCrouching, fpAiming});
  Controller->AddCoordinateMapping("well", 1, TPoint3D(4, 0, -2.5f), 3);
  const std::string LText = TWriter::WriteComponent(Form.get());
  EXPECT_NE(LText.find("AudioManager = Audio"), std::string::npos) << LText;
  EXPECT_NE(LText.find("States = [fpCrouching, fpAiming]"), std::string::npos) << LText;

  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  auto* LBack = dynamic_cast<TVantrelAudioManagerController*>(LRead->FindComponent("Sounds"));
  ASSERT_NE(LBack, nullptr);
  EXPECT_EQ(LBack->AudioManager(), LRead->FindComponent("Audio"));
  EXPECT_EQ(TWriter::WriteComponent(LRead.get()), LText);
  ASSERT_EQ(LBack->Map()->Count(), 2);
  EXPECT_EQ(LBack->Map()->Items(1)->Coords(), TPoint3D(4, 0, -2.5f));
  EXPECT_EQ(LBack->Map()->Items(1)->Radius(), 3.0f);
  EXPECT_EQ(LBack->Map()->Items(1)->Kind(), CoordinatesMap);

  TObjectPtr<TVantrelAudioManagerController> LCopy(New<TVantrelAudioManagerController>(static_cast<TComponent*>(nullptr)));
  LCopy->SetMap(Controller->Map());
  ASSERT_EQ(LCopy->Map()->Count(), 2);
  EXPECT_EQ(LCopy->Map()->Items(0)->States(), LKey->States());
  EXPECT_EQ(LCopy->Map()->Items(0)->HotKey(), GamePadCrouch);
  EXPECT_EQ(LCopy->Map()->Items(1)->Coords(), TPoint3D(4, 0, -2.5f));
}

// Keys come in through an input controller's keyboard and reach its hot keys as the
// hot-key thread checks them.
class TAudioKeysTest : public TAudioControllerTest {
 protected:
  void SetUp() override {
    TAudioControllerTest::SetUp();
    Input.reset(New<TVantrelInputController>(nullptr));
    FKeyboard = new TBufferHandler(Input.get(), TVantrelInputDeviceType::Keyboard);
    Input->AddHandler(FKeyboard);
    Input->SetEnabled(true);
    FChecks = std::make_unique<TVantrelInputThread>(Input.get());
  }
  void TearDown() override {
    FChecks.reset();
    TAudioControllerTest::TearDown();
    Input.reset();
  }
  void Key(int64_t ACode, TVantrelInputMode AMode) {
    TVantrelInputMessage LMessage = TVantrelInputMessage::Create(TVantrelInputDeviceType::Keyboard, AMode);
    LMessage.Code = ACode;
    FKeyboard->Buffer()->Add(LMessage);
    std::thread([&] { FChecks->CheckForHotKeys(AMode); }).join();
    while (TThread::CheckSynchronize(0)) {
    }
  }
  // Down and up again.
  void Press(int64_t ACode) {
    Key(ACode, TVantrelInputMode::Activated);
    Key(ACode, TVantrelInputMode::Deactivated);
  }

  TNoHandlerClasses FNoDevices;
  TObjectPtr<TVantrelInputController> Input;
  TBufferHandler* FKeyboard = nullptr;
  std::unique_ptr<TVantrelInputThread> FChecks;
};

// Stands in for a character controller: its hot keys come from an input controller,
// and it dispatches the sound of each one with the states it is in.
struct TCharacterStandIn {
  TVantrelAudioManagerController* Sounds = nullptr;
  TStates States{fpIdle};
  void Bind(TVantrelHotKeyItem* AItem, TVantrelCharacterControllerHotKey AKind) {
    AItem->OnTriggered = [this, AKind](TVantrelHotKeyItem*, const TVantrelHotKeyRaw&, TVantrelInputMode AMode) {
      if (AMode == TVantrelInputMode::Activated) Sounds->DispatchSound(AKind, States, TPoint3D(0, 0, 0));
    };
  }
};

TEST_F(TAudioKeysTest, HotKeysFromTheInputControllerPlayTheCharactersSounds) {
  TCharacterStandIn LCharacter{Controller};
  for (auto [LName, LCode, LKind] : {std::tuple{"KEY_JUMP", 32, KeyboardJump}, {"KEY_FORWARD", 87, KeyboardMoveForward}}) {
    TVantrelHotKeyItem* LItem = Input->GetOrAddHotKey(LName);
    LItem->SetLockTime(0);
    LItem->GetOrAddInput(TVantrelInputDeviceType::Keyboard, LCode);
    LCharacter.Bind(LItem, LKind);
  }
  Controller->AddHotKeyMapping("jump", 1, KeyboardJump, {});
  Controller->AddHotKeyMapping("run", 2, KeyboardMoveForward, {fpMoving, fpBoost});
  Controller->AddHotKeyMapping("walk", 0, KeyboardMoveForward, {fpMoving});
  Press(32);
  LCharacter.States = {fpMoving};
  Press(87);
  LCharacter.States = {fpMoving, fpBoost};
  Press(87);
  LCharacter.States = {fpIdle};
  Press(87);
  EXPECT_EQ(Played, (std::vector<std::string>{"jump", "walk", "run"}));
  Mix(ManagerBlock);
  EXPECT_NEAR(Peak(Output(), 0, Frames()), 0.3, 0.01);  // three sounds at once
  Mix(2 * ManagerBlock);
  EXPECT_FALSE(Manager->IsPlaying());
}

// The engine's own character controller, with this controller as its
// AudioManagerController: each step it takes on a key plays the sound of the states
// it is in (the boost key held or not), and letting go of the link silences it.
TEST_F(TAudioKeysTest, TheCharacterControllersStepsPlayTheSoundsOfItsStates) {
  auto* LBody = New<TDummy>(Form.get());
  auto* LCharacter = New<TVantrelFirstPersonController>(Form.get());
  LCharacter->SetParent(LBody);
  LCharacter->SetInputController(Input.get());
  LCharacter->SetAudioManagerController(Controller);
  ASSERT_EQ(LCharacter->AudioManagerController(), Controller);
  Controller->AddHotKeyMapping("run", 2, KeyboardMoveForward, {fpMoving, fpBoost});
  Controller->AddHotKeyMapping("walk", 0, KeyboardMoveForward, {fpMoving});
  Controller->AddHotKeyMapping("back", 1, KeyboardMoveBackward, {fpMoving});
  const int64_t W = 87, S = 83, Shift = 160;
  Press(W);
  Key(Shift, TVantrelInputMode::Activated);
  Press(W);
  Key(Shift, TVantrelInputMode::Deactivated);
  Press(S);
  EXPECT_EQ(Played, (std::vector<std::string>{"walk", "run", "back"}));
  Mix(ManagerBlock);
  EXPECT_NEAR(Peak(Output(), 0, Frames()), 0.3, 0.01);  // three sounds at once
  Mix(2 * ManagerBlock);
  EXPECT_FALSE(Manager->IsPlaying());

  // The character lets go of a controller that goes away.
  Controller->Free();
  Controller = nullptr;
  EXPECT_EQ(LCharacter->AudioManagerController(), nullptr);
  Press(W);
  EXPECT_EQ(Played.size(), 3u);
}

}  // namespace
}  // namespace vantrel::testing
