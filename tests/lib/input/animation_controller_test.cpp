/*
 * Tests the animation controller, which switches a model's animations through layers of
 * transitions fired by hot keys with required states or by variable values. Each test gets a root
 * component owning a model loaded from a character definition and a controller linked to it;
 * helpers build the demo's layers, step the shared animation timer, and save or load the
 * configuration as JSON text. The tests drive DispatchInput and Play and check the current
 * animation, then cover the JSON round trip, clamping of numbers, failed saves, malformed files
 * and the messages of failed lookups and loads.
 */
#include "lib/input/animation_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "character_test_support.h"
#include "lib/formats/exporter.h"
#include "platform/fmx/animations.h"
#include "platform/rtl/json.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using S = TVantrelCharacterControllerStates;
using testing::TCharacterModelDef;

class AnimationControllerTest : public ::testing::Test {
 protected:
  // The root component owns the model and the controller, so TearDown frees both by resetting
  // FRoot; the model is loaded from FDef before the controller is linked to it.
  void SetUp() override {
    FRoot.reset(New<TComponent>(nullptr));
    FModel = New<TVantrelModel>(FRoot.get());
    FModel->SetName("Model1");
    FModel->LoadFromDefinition(FDef.Model.get());
    FController = New<TVantrelAnimationController>(FRoot.get());
    FController->SetModel(FModel);
  }
  void TearDown() override { FRoot.reset(); }

  // The demo's configuration, made in code.
  void ConfigureAsTheDemo() {
    FController->SetDefaultAnimation("c-idle.dae");
    FController->AddLayer("Layer0");
    FController->AddLayer("Layer1");
    // Each of the four move keys gets a looping immediate transition from idle to run in Layer0
    // requiring fpMoving, and one from run back to idle in Layer1 on UnknownHotKey requiring
    // fpIdle: eight transitions in all.
    const std::pair<const char*, TVantrelCharacterControllerHotKey> LMoves[] = {
        {"forward", KeyboardMoveForward},
        {"backward", KeyboardMoveBackward},
        {"left", KeyboardMoveLeft},
        {"right", KeyboardMoveRight}};
    for (const auto& [LName, LKey] : LMoves) {
      FController->AddTransition("Layer0", std::string("idle > run-") + LName, "c-idle.dae", "c-run.dae", true, LKey,
                                 {fpMoving}, tmImmediatly);
      FController->AddTransition("Layer1", std::string("run-") + LName + " > idle", "c-run.dae", "c-idle.dae", true,
                                 UnknownHotKey, {fpIdle}, tmImmediatly);
    }
  }
  std::string Current() const {
    TVantrelAnimation* A = FController->GetCurrentAnimation();
    return A ? A->Id() : std::string("(none)");
  }
  TVantrelAnimation* Animation(const std::string& AId) const { return FController->GetAnimationManager()->GetAnimation(AId); }
  void Play(double ASeconds, double AStep = 0.05) {
    // The 1e-9 margin keeps rounding from adding a step: Play(2.5) with steps of 0.05 takes 50
    // steps, whereas the summed T could fall just below 2.5 and take a 51st.
    for (double T = 0; T < ASeconds - 1e-9; T += AStep) TAnimationTimer::Get().Step(AStep);
  }
  std::string SaveText() {
    TStringStream LStream;
    FController->SaveToStream(&LStream);
    return LStream.DataString();
  }
  void LoadText(TVantrelAnimationController* AController, const std::string& AText) {
    TStringStream LStream(AText);
    AController->LoadFromStream(&LStream, nullptr);
  }

  // FDef is declared first and so destroyed last, after FRoot has freed the model loaded from it.
  TCharacterModelDef FDef;
  TObjectPtr<TComponent> FRoot;
  TVantrelModel* FModel = nullptr;
  TVantrelAnimationController* FController = nullptr;
};

TEST_F(AnimationControllerTest, TheDemoTransitionsSwitchBetweenIdleAndRun) {
  ConfigureAsTheDemo();
  EXPECT_EQ(Current(), "c-idle.dae");
  EXPECT_TRUE(Animation("c-idle.dae")->IsRunning());

  // fpIdle lacks the required fpMoving, so nothing fires; with fpMoving present, an extra fpBoost
  // still matches.
  FController->DispatchInput(KeyboardMoveForward, {fpIdle});
  EXPECT_EQ(Current(), "c-idle.dae");
  FController->DispatchInput(KeyboardMoveForward, {fpMoving, fpBoost});  // more states than required
  EXPECT_EQ(Current(), "c-run.dae");
  EXPECT_TRUE(Animation("c-run.dae")->IsRunning());
  EXPECT_TRUE(Animation("c-run.dae")->Skeleton()->Loop());
  EXPECT_FALSE(Animation("c-idle.dae")->IsRunning());
  // The run loops, as its transition asks, so after 2.5 s it is still current and running.
  Play(2.5);  // looping: still running
  EXPECT_EQ(Current(), "c-run.dae");
  EXPECT_TRUE(Animation("c-run.dae")->IsRunning());

  // UnknownHotKey with fpIdle fires Layer1's run-to-idle transition, and DispatchState records
  // that last input.
  FController->DispatchInput(UnknownHotKey, {fpIdle});
  EXPECT_EQ(Current(), "c-idle.dae");
  EXPECT_EQ(FController->DispatchState().HotKey, UnknownHotKey);
  EXPECT_EQ(FController->DispatchState().States, S{fpIdle});
}

TEST_F(AnimationControllerTest, ASequentialTransitionWaitsForTheEndOfTheRun) {
  FController->SetDefaultAnimation("c-idle.dae");
  FController->AddLayer("L");
  FController->AddTransition("L", "walk", "c-idle.dae", "c-run.dae", false, KeyboardMoveForward, {fpMoving},
                             tmSequentially);
  // With tmSequentially the input waits: idle stays current with its Loop turned off so it can
  // end; after 1.2 s the run has taken over with the transition's Loop, and idle's Loop is
  // restored.
  FController->DispatchInput(KeyboardMoveForward, {fpMoving});
  EXPECT_EQ(Current(), "c-idle.dae");
  EXPECT_FALSE(Animation("c-idle.dae")->Skeleton()->Loop());
  Play(1.2);
  EXPECT_EQ(Current(), "c-run.dae");
  EXPECT_TRUE(Animation("c-run.dae")->IsRunning());
  EXPECT_FALSE(Animation("c-run.dae")->Skeleton()->Loop());  // the transition's Loop
  EXPECT_TRUE(Animation("c-idle.dae")->Skeleton()->Loop());   // given back
}

TEST_F(AnimationControllerTest, AnImmediateTargetThatDoesNotLoopReplaysTheLastInputWhenItEnds) {
  FController->SetDefaultAnimation("c-idle.dae");
  FController->AddLayer("L");
  // "land" sits on the same key as "jump", so only the end of the non-looping run, after 0.5 s and
  // by 1.2 s, brings idle back: the controller replays KeyboardJump, which now matches "land".
  FController->AddTransition("L", "jump", "c-idle.dae", "c-run.dae", false, KeyboardJump, {}, tmImmediatly);
  FController->AddTransition("L", "land", "c-run.dae", "c-idle.dae", true, KeyboardJump, {}, tmImmediatly);
  FController->DispatchInput(KeyboardJump, {});
  EXPECT_EQ(Current(), "c-run.dae");
  Play(0.5);
  EXPECT_EQ(Current(), "c-run.dae");
  Play(0.7);  // the jump ended: the same input now leads back
  EXPECT_EQ(Current(), "c-idle.dae");
  EXPECT_TRUE(Animation("c-idle.dae")->Skeleton()->Loop());
}

TEST_F(AnimationControllerTest, TwoSinglePosesPlayedOnceOnOneKeyEndInTheSecond) {
  // Two one-key poses that end as soon as they start, each leading to the other on the
  // same key: the key toggles between them, once per press.
  TCharacterModelDef LPoses({{"stand.dae", 0}, {"crouch.dae", 0}});
  auto* LModel = New<TVantrelModel>(FRoot.get());
  LModel->LoadFromDefinition(LPoses.Model.get());
  FController->SetModel(LModel);
  FController->SetDefaultAnimation("stand.dae");
  FController->AddLayer("L");
  FController->AddTransition("L", "down", "stand.dae", "crouch.dae", false, KeyboardCrouch, {}, tmImmediatly);
  FController->AddTransition("L", "up", "crouch.dae", "stand.dae", false, KeyboardCrouch, {}, tmImmediatly);
  EXPECT_EQ(Current(), "stand.dae");
  FController->DispatchInput(KeyboardCrouch, {});
  EXPECT_EQ(Current(), "crouch.dae");
  // Although the crouch pose ends at once, 0.2 s of play does not take it back to stand; only the
  // second press does.
  Play(0.2);
  EXPECT_EQ(Current(), "crouch.dae");
  FController->DispatchInput(KeyboardCrouch, {});
  EXPECT_EQ(Current(), "stand.dae");
  LModel->Free();  // before its definition goes
}

TEST_F(AnimationControllerTest, TransitionsChangedAfterADispatchAreFoundAndNoneDangles) {
  FController->SetDefaultAnimation("c-idle.dae");
  FController->AddLayer("L");
  // Found by name before any dispatch.
  TVantrelAnimationTransition* LFirst =
      FController->AddTransition("L", "a", "c-idle.dae", "c-run.dae", true, KeyboardAim, {}, tmImmediatly);
  EXPECT_EQ(FController->FindTransition("L", "a"), LFirst);
  EXPECT_EQ(FController->FindTransition("L", "c-idle.dae", "c-run.dae"), LFirst);
  EXPECT_EQ(FController->FindTransition("Nope", "a"), nullptr);
  FController->DispatchInput(KeyboardBoost, {});
  // A transition added after the lookup table was built is found; a deleted one is gone.
  FController->AddTransition("L", "b", "c-idle.dae", "c-run.dae", true, KeyboardBoost, {}, tmImmediatly);
  FController->DeleteTransition("L", "a");
  // Aim belonged only to the deleted "a", so idle stays; Boost then reaches the newly added "b".
  FController->DispatchInput(KeyboardAim, {});
  EXPECT_EQ(Current(), "c-idle.dae");
  FController->DispatchInput(KeyboardBoost, {});
  EXPECT_EQ(Current(), "c-run.dae");
  // A key changed in place is found under its new key.
  FController->DispatchInput(UnknownHotKey, {});
  // "b" now runs from c-run.dae to c-idle.dae; run being current, Boost must find it under the new
  // pair and return to idle.
  FController->FindTransition("L", "b")->SetAnimationFrom("c-run.dae");
  FController->FindTransition("L", "b")->SetAnimationTo("c-idle.dae");
  FController->DispatchInput(KeyboardBoost, {});
  EXPECT_EQ(Current(), "c-idle.dae");
}

TEST_F(AnimationControllerTest, CustomTransitionsFireOnAVariableValue) {
  FController->SetDefaultAnimation("c-idle.dae");
  FController->AddLayer("L");
  // The integer 3 is kept as the text "3"; a dispatch matches only the same variable name, case
  // included, with the same value, and records tkCustom as its kind.
  FController->AddTransition("L", "hurt", "c-idle.dae", "c-run.dae", true, "health", TValue::From(int32_t(3)),
                             tmImmediatly);
  EXPECT_EQ(FController->FindTransition("L", "hurt")->Value(), "3");
  FController->DispatchInput("health", "4");
  EXPECT_EQ(Current(), "c-idle.dae");
  FController->DispatchInput("Health", "3");  // case counts
  EXPECT_EQ(Current(), "c-idle.dae");
  FController->DispatchInput("health", TValue::From(int32_t(3)));
  EXPECT_EQ(Current(), "c-run.dae");
  EXPECT_EQ(FController->DispatchState().Kind, tkCustom);
}

TEST_F(AnimationControllerTest, TheConfigurationRoundTripsThroughJSON) {
  ConfigureAsTheDemo();
  FController->FindTransition("Layer0", "idle > run-left")->SetLoop(false);
  FController->FindTransition("Layer0", "idle > run-left")->SetDisplayName("say \"hi\" \\ \xC3\xA9t\xC3\xA9");
  FController->FindTransition("Layer1", "run-right > idle")->SetDuration(0.1f);
  FController->FindLayer("Layer0")->Animations().Find("c-run.dae")->UIPosition = TPointF(12.5f, -3);
  const std::string LText = SaveText();
  // The saved text has no UTF-8 byte-order mark, and its Model object names the definition id
  // "c.dae" and the model's animations.
  EXPECT_EQ(LText.find("\xEF\xBB\xBF"), std::string::npos);
  std::unique_ptr<TJSONValue> LParsed = TJSONObject::ParseJSONValue(LText);
  ASSERT_TRUE(LParsed);
  const auto& LModel = LParsed->AsType<TJSONObject>().GetValue("Model")->AsType<TJSONObject>();
  EXPECT_EQ(LModel.GetValue("Id")->Value(), "c.dae");
  EXPECT_EQ(LModel.GetValue("Animations")->ToString(), "[\"c-idle.dae\",\"c-run.dae\"]");

  // Read back by a second controller beside the same model (found by its id, the model's
  // definition id being the component's name here).
  FModel->SetName("c_dae");
  std::string LById = LText;
  // 12 is the length of "Id":"c.dae" with its quotes; the copy finds its model by component name,
  // so FModel is renamed "c_dae" and the id replaced to match.
  LById.replace(LById.find("\"Id\":\"c.dae\""), 12, "\"Id\":\"c_dae\"");
  auto* LCopy = New<TVantrelAnimationController>(FRoot.get());
  LoadText(LCopy, LById);
  EXPECT_EQ(LCopy->Model(), FModel);
  EXPECT_FALSE(LCopy->IsStandaloneModel());
  EXPECT_EQ(LCopy->DefaultAnimation(), "c-idle.dae");
  ASSERT_EQ(LCopy->Layers()->Count(), 2);
  EXPECT_FALSE(LCopy->FindTransition("Layer0", "c-idle.dae", "c-run.dae") == nullptr);
  // Items(2) is Layer0's third transition, the "left" one, ConfigureAsTheDemo adding forward,
  // backward, left and right in that order.
  TVantrelAnimationTransition* LLeft = LCopy->FindLayer("Layer0")->Transitions()->Items(2);
  EXPECT_EQ(LLeft->DisplayName(), "say \"hi\" \\ \xC3\xA9t\xC3\xA9");
  EXPECT_FALSE(LLeft->Loop());
  EXPECT_EQ(LLeft->Mode(), tmImmediatly);
  EXPECT_EQ(LLeft->States(), S{fpMoving});
  EXPECT_EQ(LLeft->HotKey(), KeyboardMoveLeft);
  EXPECT_EQ(LCopy->FindLayer("Layer0")->Animations().Find("c-run.dae")->UIPosition, TPointF(12.5f, -3));
  LCopy->SetName("Copy");
  // Written again, the text is the same but for the model's id.
  TStringStream LAgain;
  LCopy->SaveToStream(&LAgain);
  // The copy's text equals LText as a whole: the Id written is "c.dae" again, though reading
  // matched the component name "c_dae".
  EXPECT_EQ(LAgain.DataString(), LText);
}

TEST_F(AnimationControllerTest, MissingKeysReadAsDefaultsAndWrongTypesAreSkipped) {
  FController->AddLayer("L");
  TVantrelAnimationTransition* T =
      FController->AddTransition("L", "t", "c-idle.dae", "c-run.dae", false, KeyboardJump, {fpJumping}, tmBlend);
  auto LObject = TJSONObject::ParseJSONValue(
      R"({"Name":"n","HotKey":"NoSuchKey","States":"[fpMoving, fpBoost]","Duration":"fast","AnimationTo":"c-run.dae"})");
  // FromJSON over a transition set up with other values: the missing Mode reads as tmImmediatly,
  // the unknown HotKey name as UnknownHotKey, the States text is parsed as a set, the string
  // Duration leaves 0, and the missing AnimationFrom reads as empty.
  T->FromJSON(LObject->AsType<TJSONObject>());
  EXPECT_EQ(T->DisplayName(), "n");
  EXPECT_EQ(T->Mode(), tmImmediatly);
  EXPECT_EQ(T->HotKey(), UnknownHotKey);
  EXPECT_EQ(T->States(), (S{fpMoving, fpBoost}));
  EXPECT_EQ(T->Duration(), 0);
  EXPECT_EQ(T->AnimationFrom(), "");
  EXPECT_FALSE(T->Loop());  // kept without "Loop"
}

// Numbers beyond a Single's range (as read, or set in code) become the largest Single of
// their sign; what is written is JSON the controller reads back to the same values.
TEST_F(AnimationControllerTest, NumbersBeyondASinglesRangeAreClampedAndWrittenAsJSON) {
  const float Max = std::numeric_limits<float>::max();
  const struct {
    const char* Text;
    float Value;
  } LCases[] = {{"1e39", Max}, {"-1e39", -Max}, {"3.5e38", Max}, {"1e-50", 0}, {"-1e-50", 0}, {"-0.0", 0}, {"2.5", 2.5f}};
  for (const auto& C : LCases) {
    SCOPED_TRACE(C.Text);
    const std::string LNumber = C.Text;
    // Each case puts one number into the Duration and both offsets of a transition in layer L; the
    // saved text must parse, read back to the same value and save again byte for byte.
    LoadText(FController, R"({"Layers":[{"Id":"L","Transitions":[{"Name":"t","Duration":)" + LNumber +
                              R"(,"OffsetAnimationFrom":)" + LNumber + R"(,"OffsetAnimationTo":)" + LNumber + "}]}]}");
    TVantrelAnimationTransition* T = FController->FindLayer("L")->Transitions()->Items(0);
    EXPECT_EQ(T->Duration(), C.Value);
    EXPECT_EQ(T->OffsetAnimationFrom(), C.Value);
    EXPECT_EQ(T->OffsetAnimationTo(), C.Value);
    const std::string LSaved = SaveText();
    ASSERT_TRUE(TJSONObject::ParseJSONValue(LSaved)) << LSaved;
    LoadText(FController, LSaved);
    EXPECT_EQ(FController->FindLayer("L")->Transitions()->Items(0)->Duration(), C.Value);
    EXPECT_EQ(SaveText(), LSaved) << "written again, the file stays the same";
  }
  // Set in code: an infinity is written as the largest Single, NaN as 0.
  FController->SetModel(FModel);  // the files read above named none
  ConfigureAsTheDemo();
  TVantrelAnimationTransition* T = FController->FindTransition("Layer0", "idle > run-left");
  T->SetDuration(std::numeric_limits<float>::infinity());
  T->SetOffsetAnimationFrom(-std::numeric_limits<float>::infinity());
  T->SetOffsetAnimationTo(std::numeric_limits<float>::quiet_NaN());
  FController->FindLayer("Layer0")->Animations().Find("c-run.dae")->UIPosition =
      TPointF(std::numeric_limits<float>::infinity(), 1);
  const std::string LSaved = SaveText();
  ASSERT_TRUE(TJSONObject::ParseJSONValue(LSaved)) << LSaved;
  auto* LCopy = New<TVantrelAnimationController>(FRoot.get());
  FModel->SetName("c_dae");
  std::string LById = LSaved;
  LById.replace(LById.find("\"Id\":\"c.dae\""), 12, "\"Id\":\"c_dae\"");
  LoadText(LCopy, LById);
  TVantrelAnimationTransition* LRead = LCopy->FindTransition("Layer0", "idle > run-left");
  ASSERT_NE(LRead, nullptr);
  EXPECT_EQ(LRead->Duration(), Max);
  EXPECT_EQ(LRead->OffsetAnimationFrom(), -Max);
  EXPECT_EQ(LRead->OffsetAnimationTo(), 0);
  EXPECT_EQ(LCopy->FindLayer("Layer0")->Animations().Find("c-run.dae")->UIPosition, TPointF(Max, 1));
}

// A save that fails part way (a full disk) leaves the file that was there.
TEST_F(AnimationControllerTest, AFileSaveFailingPartWayKeepsTheOldFile) {
  testing::TempDir LDir;
  const testing::TRefusedSave LSave = testing::FullDiskSave(
      (LDir / "controller.json").string(), [&](const std::string& AFile) { FController->SaveToFile(AFile); });
  // The save through FullDiskSave must end with an error message and the earlier file kept.
  EXPECT_FALSE(LSave.Message.empty());
  EXPECT_TRUE(LSave.FileKept);
}

TEST_F(AnimationControllerTest, AMalformedFileRaisesAndKeepsTheConfiguration) {
  ConfigureAsTheDemo();
  const std::string LText = SaveText();
  // Three broken texts, the first half of a valid file, a misspelt literal and an empty string,
  // each throw a message starting with SInvalidAnimationControllerJSON and leave the model,
  // default animation and both layers as they were.
  for (const std::string& LBroken : {LText.substr(0, LText.size() / 2), std::string("{\"Model\": nul}"),
                                     std::string()}) {
    try {
      LoadText(FController, LBroken);
      ADD_FAILURE() << "no error for " << LBroken;
    } catch (const Exception& E) {
      EXPECT_EQ(std::string(E.Message()).rfind(SInvalidAnimationControllerJSON, 0), 0u) << E.Message();
    }
    EXPECT_EQ(FController->Model(), FModel);
    EXPECT_EQ(FController->DefaultAnimation(), "c-idle.dae");
    EXPECT_EQ(FController->Layers()->Count(), 2);
  }
  // "[1, 2]" parses but is not an object, so it throws EInvalidCast instead of the wrapped
  // message.
  EXPECT_THROW(LoadText(FController, "[1, 2]"), EInvalidCast);
}

TEST_F(AnimationControllerTest, FailuresNameWhatCouldNotBeFoundOrLoaded) {
  // Returns the message of the exception the load throws, or "(no error)" when it succeeds.
  auto LMessage = [&](const std::string& AText) {
    try {
      LoadText(FController, AText);
    } catch (const Exception& E) {
      return std::string(E.Message());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(LMessage(R"({"Model":{"Id":"Nobody"}})"), "failed to find model instance by id \"Nobody\"");
  // A numeric Id reads as an empty string, so the message names "".
  EXPECT_EQ(LMessage(R"({"Model":{"Id":7}})"), "failed to find model instance by id \"\"");
  // "Model1" is FModel's component name, so the model links and layer L is read before its
  // animation with a numeric id fails.
  EXPECT_EQ(LMessage(R"({"Model":{"Id":"Model1"},"Layers":[{"Id":"L","Animations":[{"Id":3}]}]})"),
            "failed to auto-link animation, invalid animation id");
  // What was read before the failure stays.
  EXPECT_EQ(FController->Model(), FModel);
  ASSERT_EQ(FController->Layers()->Count(), 1);
  EXPECT_EQ(FController->Layers()->Items(0)->DisplayName(), "L");
  // Escapes are decoded: the doubled backslashes of the text are single ones in the name.
  EXPECT_NE(LMessage(R"({"Model":{"Id":"","Filename":"C:\\a\\m.dae"}})").find("C:\\a\\m.dae"), std::string::npos);
}

TEST_F(AnimationControllerTest, AModelNamedByFileIsLoadedAndOwnedByTheController) {
  testing::TempDir LTemp;
  const std::filesystem::path& LFolder = LTemp.Path();
  const std::string LModelFile = (LFolder / "character.v3d").string();
  // The character definition is saved as a .v3d file in the temporary folder, and the JSON names
  // it by Filename with an empty Id.
  TVantrelExporter::GetExporter(".v3d")->SaveToFile(FDef.Model.get(), LModelFile);
  TJSONObject LJSON;
  auto LModel = std::make_unique<TJSONObject>();
  LModel->AddPair("Id", "");
  LModel->AddPair("Filename", LModelFile);
  auto LAnimations = std::make_unique<TJSONArray>();
  LAnimations->Add(std::string("c-run.dae"));  // the model has it: not loaded again
  LAnimations->Add(std::string("gone.dae"));
  LModel->AddPair("Animations", std::move(LAnimations));
  LJSON.AddPair("Model", std::move(LModel));
  try {
    FController->FromJSON(&LJSON, nullptr);
    ADD_FAILURE() << "no error for a missing animation file";
  } catch (const Exception& E) {
    // An animation the model lacks is looked for as a file beside the model file, so the message
    // names gone.dae in that folder.
    EXPECT_EQ(E.Message(), "failed to auto-load animation, file do not exist \"" + (LFolder / "gone.dae").string() + "\"");
  }
  // The model loaded before the failure stays: a new model, owned by the controller.
  TVantrelModel* LLoaded = FController->Model();
  ASSERT_NE(LLoaded, nullptr);
  EXPECT_NE(LLoaded, FModel);
  EXPECT_TRUE(FController->IsStandaloneModel());
  EXPECT_NE(FController->GetAnimationManager()->GetAnimation("c-run.dae"), nullptr);
  // Another link releases the model it loaded.
  const int LCount = FRoot->ComponentCount();
  FController->SetModel(FModel);
  EXPECT_EQ(FRoot->ComponentCount(), LCount - 1);
}

}  // namespace
}  // namespace vantrel
