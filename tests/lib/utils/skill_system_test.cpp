// The skill system: levelling on its thread, activations, look-ups and its file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "lib/utils/skill_system.h"
#include "lib/xml/document.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using I = TVantrelSkillLevelInterpolation;

// Each test gets a fresh system with no owner, its levelling pass interval set to 5, and one group
// that the system holds.
class SkillSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    FSystem.reset(New<TVantrelSkillSystem>(static_cast<TComponent*>(nullptr)));
    FSystem->Leveling()->SetPassInterval(5);
    FGroup = FSystem->AddGroup();
  }
  // Serves the main-thread queue until APredicate holds.
  template <class F>
  bool WaitFor(F APredicate) {
    return testing::ServeUntil(APredicate);
  }
  // Counts the levelling processes while holding the list's lock, because the levelling thread
  // uses the same list; the count can be stale once the lock is released.
  int Pending() { return int(FSystem->Leveling()->Processes().Locked()->size()); }

  TObjectPtr<TVantrelSkillSystem> FSystem;
  TVantrelSkillGroup* FGroup = nullptr;
};

// A fresh skill has value 1, levelling time 1000 and a MaxLevel of 0. Its first start therefore
// reaches the maximum at once: it returns no process and hands the activation to its child.
TEST_F(SkillSystem, ANewSkillPassesItsActivationOnOrLevelsUp) {
  TVantrelSkill* LSkill = FGroup->AddSkill();
  EXPECT_EQ(LSkill->Value(), 1.0f);
  EXPECT_EQ(LSkill->LevelingTime(), 1000);
  EXPECT_EQ(LSkill->Name().rfind("Skill-", 0), 0u);
  EXPECT_EQ(FGroup->Name().rfind("Group-", 0), 0u);
  TVantrelSkill* LNext = LSkill->AddSkill();
  LSkill->SetActivated(true);
  EXPECT_EQ(LSkill->StartLevelingUp(), nullptr);  // MaxLevel 0 is reached at once
  EXPECT_FALSE(LSkill->Activated());
  EXPECT_TRUE(LNext->Activated());
  // LNext has no child yet, so it gets a process that takes it from level 0 to 1, with its value
  // staying 1.
  TVantrelSkillProcess* LProcess = LNext->StartLevelingUp();  // no child: a process
  ASSERT_NE(LProcess, nullptr);
  EXPECT_EQ(LProcess->ToLevel(), 1);
  EXPECT_EQ(LProcess->NewValue(), 1.0f);
  // With a maximum of -1 the level can never reach it, so a process is made even though LNext now
  // has a child.
  LNext->SetMaxLevel(-1);
  LNext->AddSkill();
  EXPECT_NE(LNext->StartLevelingUp(), nullptr);  // a negative maximum is never reached
}

TEST_F(SkillSystem, LevelValuesFollowTheInterpolation) {
  TVantrelSkill* LSkill = FGroup->AddSkill();
  LSkill->SetLevel(2);
  LSkill->SetValue(10);
  LSkill->SetFactor(2);
  // Linear: value + factor * level = 10 + 2 * 2 = 14.
  EXPECT_EQ(LSkill->ComputeLevelValue(2, 10, 2), 14.0f);
  LSkill->SetInterpolation(I::ExponentialInterpolation);
  // Exponential: exp(level * factor) = exp(2 * 2), and the value 10 plays no part.
  EXPECT_FLOAT_EQ(LSkill->ComputeLevelValue(2, 10, 2), float(std::exp(4.0)));
  LSkill->SetInterpolation(I::ExponentialMinus1Interpolation);
  EXPECT_FLOAT_EQ(LSkill->ComputeLevelValue(2, 10, 2), float(std::exp(4.0) - 1));
  LSkill->SetInterpolation(I::LogarithmicInterpolation);
  // At level 0 the logarithm yields -INFINITY, which the save test below also writes and reads
  // back.
  EXPECT_EQ(LSkill->ComputeLevelValue(0, 10, 2), -INFINITY);
  LSkill->SetInterpolation(I(9));  // outside the enumeration: linear
  EXPECT_EQ(LSkill->ComputeLevelValue(2, 10, 2), 14.0f);
}

// A process started at level 2 with value 10 and factor 2 completes on the main thread. It sets
// level 3 and value 14, the linear value from the old level, then passes the activation to the
// child.
TEST_F(SkillSystem, TheThreadCompletesProcessesOnTheMainThread) {
  TVantrelSkill* LSkill = FGroup->AddSkill();
  TVantrelSkill* LNext = LSkill->AddSkill();
  LSkill->SetMaxLevel(3);
  LSkill->SetLevel(2);
  LSkill->SetValue(10);
  LSkill->SetFactor(2);
  LSkill->SetLevelingTime(30);
  LSkill->SetActivated(true);
  ASSERT_NE(LSkill->StartLevelingUp(), nullptr);
  EXPECT_EQ(LSkill->Level(), 2);  // nothing changes before its time
  // WaitFor serves queued main-thread calls; the level changes only inside one of them.
  ASSERT_TRUE(WaitFor([&] { return LSkill->Level() == 3; }));
  EXPECT_EQ(LSkill->Value(), 14.0f);
  EXPECT_TRUE(LNext->Activated());  // the level reached passes the activation on
  EXPECT_FALSE(LSkill->Activated());
  EXPECT_EQ(Pending(), 0);
  // A skill that goes takes its processes along.
  TVantrelSkill* LDoomed = FGroup->AddSkill();
  LDoomed->SetMaxLevel(5);
  // A levelling time of 100000 keeps the process pending for the rest of the test.
  LDoomed->SetLevelingTime(100000);
  ASSERT_NE(LDoomed->StartLevelingUp(), nullptr);
  EXPECT_EQ(Pending(), 1);
  // Freeing the skill removes its pending process at once, without waiting for the thread.
  LDoomed->Free();
  EXPECT_EQ(Pending(), 0);
  // So does a group taken out of the system (its caller may free it).
  TVantrelSkill* LAway = FGroup->AddSkill();
  LAway->SetMaxLevel(5);
  LAway->SetLevelingTime(100000);
  ASSERT_NE(LAway->StartLevelingUp(), nullptr);
  FSystem->RemoveGroup(FGroup);
  EXPECT_EQ(Pending(), 0);
  // After RemoveGroup the system no longer holds the group, so the test frees it.
  FGroup->Free();
}

TEST_F(SkillSystem, FindsSkillsByNameAndGuidAtAnyDepth) {
  TVantrelSkill* LFire = FGroup->AddSkill();
  LFire->SetName("Fire");
  TVantrelSkill* LBlaze = LFire->AddSkill();
  LBlaze->SetName("Blaze");
  TVantrelSkill* LWater = FGroup->AddSkill();
  LWater->SetName("Water");
  EXPECT_EQ(FGroup->FindSkillByName("Water"), LWater);
  // Blaze is a child of Fire, and FindSkillByName looks only at the group's own skills, whereas
  // FindSkillByGUID searches every depth.
  EXPECT_EQ(FGroup->FindSkillByName("Blaze"), nullptr);  // direct children only
  EXPECT_EQ(FSystem->FindSkillByGUID(LBlaze->GUID()), LBlaze);
  LFire->SetActivated(true);
  LWater->SetActivated(true);
  TDictionary<std::string, TVantrelSkill*>* LMap = nullptr;
  // GetActivatedSkills allocates the dictionary through its out parameter, and the caller owns it;
  // here LOwned frees it.
  FGroup->GetActivatedSkills(LMap);
  std::unique_ptr<TDictionary<std::string, TVantrelSkill*>> LOwned(LMap);
  EXPECT_EQ(LMap->Keys().ToArray(), (std::vector<std::string>{"Fire", "Water"}));
  // Names are localized.
  FSystem->SetLanguage(2);
  // Language 2 has no name entry yet, so the name reads empty. SetName then writes the entry for
  // that language ("de-de") and leaves "en-us" as it was.
  EXPECT_EQ(LFire->Name(), "");
  LFire->SetName("Feuer");
  EXPECT_EQ(LFire->GetNames("de-de"), "Feuer");
  EXPECT_EQ(LFire->GetNames("en-us"), "Fire");
  // Setting an empty name removes the language's key instead of storing an empty string.
  LFire->SetNames("de-de", "");
  EXPECT_FALSE(LFire->NameMap().ContainsKey(std::string("de-de")));
}

// Serialises the whole system into an in-memory string, which the tests compare or load back.
std::string Saved(TVantrelSkillSystem& ASystem) {
  TStringStream LStream;
  ASystem.SaveToStream(LStream);
  return LStream.DataString();
}

// The text without the values of its "progress" attributes, which grow by themselves.
std::string WithoutProgress(std::string AText) {
  static constexpr std::string_view LKey = "progress=\"";
  // Each match keeps the quotes and drops what lies between them, so progress="0.4" becomes
  // progress="". The next search starts after the key, so the same match is not found again.
  for (size_t LAt = AText.find(LKey); LAt != std::string::npos; LAt = AText.find(LKey, LAt + LKey.size()))
    AText.erase(LAt + LKey.size(), AText.find('"', LAt + LKey.size()) - LAt - LKey.size());
  return AText;
}

// A round trip through the stream keeps the system's settings, each skill's fields and a pending
// process together with its nested destination.
TEST_F(SkillSystem, SavesAndLoadsBackEqual) {
  TVantrelSkill* LFire = FGroup->AddSkill();
  LFire->SetName("Fire");
  LFire->SetInterpolation(I::LogarithmicInterpolation);
  LFire->SetValue(-INFINITY);
  LFire->SetData(TValue::From(std::string("007")));
  TVantrelSkill* LBlaze = LFire->AddSkill();
  LBlaze->SetMaxLevel(4);
  LBlaze->SetLevelingTime(100000);
  LBlaze->SetEnabled(false);
  TVantrelSkill* LEmber = LBlaze->AddSkill();  // a nested destination
  LEmber->SetIcon(3);
  FSystem->SetLanguage(1);
  FSystem->SetPosition(TPointF(1.5f, -2));
  // The destination LEmber is a grandchild rather than a direct child of the levelling skill.
  ASSERT_NE(LBlaze->StartLevelingUp(LEmber), nullptr);
  const std::string LText = Saved(*FSystem);
  EXPECT_NE(LText.find("<?xml version=\"1.0\""), std::string::npos);
  // Negative infinity is written as the text -INF.
  EXPECT_NE(LText.find("<value>-INF</value>"), std::string::npos);

  TObjectPtr<TVantrelSkillSystem> LBack(New<TVantrelSkillSystem>(static_cast<TComponent*>(nullptr)));
  TStringStream LStream(LText);
  LBack->LoadFromStream(LStream);
  EXPECT_EQ(LBack->Name(), FSystem->Name());
  EXPECT_EQ(LBack->Language(), 1);
  EXPECT_EQ(LBack->Position(), TPointF(1.5f, -2));
  TVantrelSkill* LFire2 = LBack->FindSkillByGUID(LFire->GUID());
  ASSERT_NE(LFire2, nullptr);
  EXPECT_EQ(LFire2->GetNames("en-us"), "Fire");
  EXPECT_EQ(LFire2->Value(), -INFINITY);
  EXPECT_EQ(LFire2->Interpolation(), I::LogarithmicInterpolation);
  EXPECT_EQ(LFire2->Data().AsString(), "007");
  TVantrelSkill* LBlaze2 = LBack->FindSkillByGUID(LBlaze->GUID());
  ASSERT_NE(LBlaze2, nullptr);
  EXPECT_FALSE(LBlaze2->Enabled());
  EXPECT_EQ(LBlaze2->MaxLevel(), 4);
  EXPECT_EQ(LBack->FindSkillByGUID(LEmber->GUID())->Icon(), 3);
  // LEmber never had data set, so its data comes back empty rather than as an empty string.
  EXPECT_TRUE(LBack->FindSkillByGUID(LEmber->GUID())->Data().IsEmpty());
  {
    // The block releases the list's lock before the system is saved again below.
    auto LList = LBack->Leveling()->Processes().Locked();
    ASSERT_EQ(LList->size(), 1u);
    EXPECT_EQ(LList->front()->Skill(), LBlaze2);
    EXPECT_EQ(LList->front()->Destination(), LBack->FindSkillByGUID(LEmber->GUID()));
    EXPECT_EQ(LList->front()->TotalTime(), 100000);
  }
  // Written again the same, but for the time that passed meanwhile.
  EXPECT_EQ(WithoutProgress(Saved(*LBack)), WithoutProgress(LText));
}

// A skill's data text holding NUL or U+FFFF is written so that the file reads back; a
// text that is not UTF-8 is refused on saving.
TEST_F(SkillSystem, DataTextsComeBackWhateverTheyHold) {
  using namespace std::string_literals;
  TVantrelSkill* LSkill = FGroup->AddSkill();
  // The four texts combine NUL and U+FFFF at the start, middle and end.
  for (const std::string& LText : {"a\0b"s, "\0"s, "x\xEF\xBF\xBFy"s, "\xEF\xBF\xBF\0"s}) {
    LSkill->SetData(TValue::From(LText));
    const std::string LText1 = Saved(*FSystem);
    TObjectPtr<TVantrelSkillSystem> LBack(New<TVantrelSkillSystem>(static_cast<TComponent*>(nullptr)));
    TStringStream LStream(LText1);
    ASSERT_NO_THROW(LBack->LoadFromStream(LStream)) << LText1;
    ASSERT_NE(LBack->FindSkillByGUID(LSkill->GUID()), nullptr);
    EXPECT_EQ(LBack->FindSkillByGUID(LSkill->GUID())->Data().AsString(), LText);
    // Saving the loaded copy gives back the exact bytes of the first save.
    EXPECT_EQ(Saved(*LBack), LText1);
  }
  LSkill->SetData(TValue::From(std::string("caf\xC3")));
  TStringStream LStream("old");
  // The refused save throws before it writes anything, so the stream still holds "old".
  EXPECT_THROW(FSystem->SaveToStream(LStream), EVx_XmlStoringError);
  EXPECT_EQ(LStream.DataString(), "old");
}

// A save refused for a text that is not UTF-8 leaves the file the last save wrote as it
// was, and says which skill's data or name holds the text.
TEST_F(SkillSystem, ARefusedSaveKeepsThePreviousFileAndNamesWhatHoldsTheText) {
  // The sibling has the same class, and so the same id. This is why the expected path picks both
  // the group and the skill by GUID.
  FGroup->AddSkill();  // a skill before it, of the same class
  TVantrelSkill* LSkill = FGroup->AddSkill();
  LSkill->SetData(TValue::From(std::string("ember")));
  FSystem->SetName("Magic");
  // Skills (and groups) are named by their GUIDs: their ids are their classes, which they share.
  const std::string LAt = Format("skillsystem[@id='Magic']/groups/group[@guid='%s']/skills/skill[@guid='%s']",
                                 FGroup->GUID().ToString(), LSkill->GUID().ToString());
  // Break puts invalid UTF-8 into one text, and Holder is the path that the error message must
  // name for that text.
  struct TCase {
    std::function<void()> Break;
    std::string Holder;
  } const LCases[] = {
      {[&] { LSkill->SetData(TValue::From(std::string("caf\xE9"))); }, LAt + "/data"},
      {[&] { LSkill->SetNames("de-de", "Glut\xFF"); }, LAt + "/name/lang[@id='de-de']/CDATA"},
  };
  testing::TempDir LDir;
  const std::string LFile = (LDir / "magic.ssf").string();
  for (const TCase& LCase : LCases) {
    const testing::TRefusedSave LSave =
        testing::RefusedSave(LFile, [&](const std::string& AFile) { FSystem->SaveToFile(AFile); }, LCase.Break);
    EXPECT_TRUE(LSave.FileKept) << LCase.Holder;
    EXPECT_EQ(LSave.Message, Format("invalid UTF-8 in the value of \"%s\" [\"\" at 0]", LCase.Holder));
    // Both texts are restored, and the de-de name is removed, so the next case breaks only its own
    // text.
    LSkill->SetData(TValue::From(std::string("ember")));
    LSkill->SetNames("de-de", "");
  }
}

// Each broken text fails with its own message. An empty text and a root element without an id fail
// in the same way.
TEST_F(SkillSystem, BrokenFilesRaiseTheirErrors) {
  struct TCase {
    const char* Text;
    const char* Message;
  } const LCases[] = {
      {"", "root node \"skillsystem\" not found!"},
      {"<skillsystem/>", "root node \"skillsystem\" not found!"},
      {"<?xml?><skillsystem id=\"S\"/>", "skill groups not found!"},
      {"<?xml?><skillsystem id=\"S\"><processes><process to-level=\"1\"/></processes></skillsystem>",
       "failed to load leveling process - skill not found"},
      {"<?xml?><skillsystem id=\"S\"><processes><process skill=\"{00000000-0000-0000-0000-000000000001}\"/>"
       "</processes></skillsystem>",
       "failed to load leveling process - skill not found"},
  };
  for (const TCase& LCase : LCases) {
    TObjectPtr<TVantrelSkillSystem> LSystem(New<TVantrelSkillSystem>(static_cast<TComponent*>(nullptr)));
    TStringStream LStream(LCase.Text);
    try {
      LSystem->LoadFromStream(LStream);
      // Reached only if loading did not throw.
      ADD_FAILURE() << LCase.Text;
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), LCase.Message);
    }
  }
  // A process whose destination the file does not hold: the groups read before it stay.
  TVantrelSkill* LFrom = FGroup->AddSkill();
  LFrom->SetName("From");
  LFrom->SetLevelingTime(100000);
  LFrom->SetMaxLevel(4);
  ASSERT_NE(LFrom->StartLevelingUp(LFrom->AddSkill()), nullptr);
  std::string LText = Saved(*FSystem);
  // The 6 characters of dest=" bring LDest + 6 to the opening brace. The 38 characters replaced
  // are the braced GUID, which is swapped for one that no skill in the file has.
  const size_t LDest = LText.find("dest=\"{");
  ASSERT_NE(LDest, std::string::npos) << LText;
  LText.replace(LDest + 6, 38, "{00000000-0000-0000-0000-000000000002}");
  TObjectPtr<TVantrelSkillSystem> LLoaded(New<TVantrelSkillSystem>(static_cast<TComponent*>(nullptr)));
  TStringStream LStream(LText);
  try {
    LLoaded->LoadFromStream(LStream);
    ADD_FAILURE() << LText;
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to load leveling process - destination not found");
  }
  // The groups are read before the processes, so LLoaded keeps them even though the load then
  // threw.
  ASSERT_NE(LLoaded->FindSkillByGUID(LFrom->GUID()), nullptr);
  EXPECT_EQ(LLoaded->FindSkillByGUID(LFrom->GUID())->GetNames("en-us"), "From");
  // The failed load touched neither FSystem's process nor LLoaded's list, which stays empty.
  EXPECT_EQ(Pending(), 1);
  EXPECT_TRUE(LLoaded->Leveling()->Processes().Locked()->empty());

  // A missing file raises nothing, and the system keeps its one group.
  FSystem->LoadFromFile("/nonexistent/skills.ssf");  // nothing happens
  EXPECT_EQ(FSystem->Groups()->Count(), 1);
}

// Starts, saves and synchronisation on the main thread interleave with processes that finish
// within a few passes.
TEST_F(SkillSystem, MainThreadWorkRunsBesideTheLevellingThread) {
  // Many short processes complete while the main thread adds more and saves.
  std::vector<TVantrelSkill*> LSkills;
  for (int I = 0; I < 20; ++I) {
    TVantrelSkill* LSkill = FGroup->AddSkill();
    LSkill->SetMaxLevel(1000);
    // Levelling times cycle through 1 to 5.
    LSkill->SetLevelingTime(1 + I % 5);
    LSkills.push_back(LSkill);
  }
  for (int LRound = 0; LRound < 5; ++LRound) {
    // The returned processes are ignored, and a skill may be started again while one of its
    // processes is still pending.
    for (TVantrelSkill* LSkill : LSkills) LSkill->StartLevelingUp(nullptr);
    Saved(*FSystem);
    // Serves pending main-thread calls between rounds, so some processes complete while others are
    // still being started.
    TThread::CheckSynchronize(2);
  }
  ASSERT_TRUE(WaitFor([&] { return Pending() == 0; }));
  // Each process levels from the level its skill had when it was made.
  for (TVantrelSkill* LSkill : LSkills) {
    // There are five rounds with at most one level gained per round. A second start made before
    // the first completes levels from the same old level, so each skill ends between 1 and 5.
    EXPECT_GE(LSkill->Level(), 1);
    EXPECT_LE(LSkill->Level(), 5);
  }
}

}  // namespace
}  // namespace vantrel
