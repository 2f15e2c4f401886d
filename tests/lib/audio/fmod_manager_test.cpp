// The audio manager: sounds by index and handle, loads from files and streams,
// channel groups by name, the listener and the control it follows, the designer.
#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_system.h"
#include "lib/scene/transform.h"
#include "manager_test_support.h"
#include "support/test_support.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"

namespace vantrel::testing {
namespace {

using TAudioManagerTest = TManagerTest;

TEST_F(TAudioManagerTest, PlaysStopsAndPausesSoundsByIndexAndHandle) {
  EXPECT_EQ(Manager->GetSoundRef(-1), nullptr);
  EXPECT_EQ(Manager->GetSoundRef(0), nullptr);
  EXPECT_EQ(Manager->PlaySound(0, nullptr, false), nullptr);
  EXPECT_EQ(Manager->PlaySound(std::shared_ptr<TVantrelFMODSound>(), nullptr, false), nullptr);
  Manager->Stop(nullptr);
  Manager->Pause(nullptr);

  const std::string LPath = Sound("tone.wav", TestRate, SineWave(500, 0.5));
  auto LSound = Manager->LoadSoundFromFile(LPath);
  ASSERT_EQ(Manager->Sounds()->Count(), 1);
  EXPECT_EQ(Manager->Sounds()->Items(0)->FileName(), LPath);
  EXPECT_EQ(Manager->GetSoundRef(0), LSound);
  EXPECT_EQ(Manager->GetSoundRef(1), nullptr);
  EXPECT_EQ(Manager->GetSoundItem(LSound), Manager->Sounds()->Items(0));
  EXPECT_EQ(Manager->GetSoundItem(nullptr), nullptr);
  EXPECT_FALSE(Manager->IsPlaying());

  auto LChannel = Manager->PlaySound(0, nullptr, false);
  ASSERT_NE(LChannel, nullptr);
  Mix(4 * ManagerBlock);
  EXPECT_TRUE(Manager->IsPlaying());
  EXPECT_NEAR(Peak(Output(), 0, Frames()), 0.5, 0.05);
  // Pause toggles.
  Manager->Pause(LChannel);
  EXPECT_TRUE(LChannel->Paused());
  Manager->Pause(LChannel);
  EXPECT_FALSE(LChannel->Paused());
  EXPECT_TRUE(LChannel->IsPlaying());
  // Any sound of the system counts, whichever item it belongs to.
  auto LOther = Manager->PlaySound(LSound, nullptr, true);
  Manager->Stop(LChannel);
  EXPECT_TRUE(Manager->IsPlaying());
  Manager->StopAllChannels();
  Manager->Update();
  EXPECT_FALSE(Manager->IsPlaying());
  EXPECT_FALSE(LOther->IsPlaying());
  // The master group outlives the wrapper StopAllChannels made for itself.
  Manager->PlaySound(0, nullptr, false);
  EXPECT_TRUE(Manager->IsPlaying());
}

TEST_F(TAudioManagerTest, AnUnwritableDataFolderCostsTheLogNotTheSound) {
  // A read-only home: the public folder cannot even be made, and there is no
  // private run-time folder to fall back to.
  Form.reset();
  setenv("XDG_DATA_HOME", "/proc/nonexistent/data", 1);
  const char* LRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string LOldRuntime = LRuntime ? LRuntime : "";
  unsetenv("XDG_RUNTIME_DIR");
  TLogCapture LLog;
  Form.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
  Manager = New<TVantrelFMODAudioManager>(Form.get());
  if (LRuntime) setenv("XDG_RUNTIME_DIR", LOldRuntime.c_str(), 1);
  EXPECT_EQ(LLog.Count("FMOD: the log file /proc/nonexistent/data/FMOD_LOG.txt cannot be written; the audio "
                       "library runs without a log file"),
            1);
  const std::string LPath = Sound("tone.wav", TestRate, SineWave(500, 0.5));
  ASSERT_NE(Manager->PlaySound(Manager->LoadSoundFromFile(LPath), nullptr, false), nullptr);
  Mix(4 * ManagerBlock);
  const auto L = Output();
  ASSERT_GE(L.size(), size_t(4 * ManagerBlock));
  for (uint32_t F = 0; F < 64; ++F) ASSERT_NEAR(L[F], SineWave(500, 0.5)(F), 1e-4) << "frame " << F;
}

// A manager that finds no folder for the library's log runs without one, also when an
// earlier manager of the process had the library log into a folder that was there then:
// that file takes no line of the second manager's.
TEST_F(TAudioManagerTest, WithoutALogFileNothingGoesIntoAnEarlierManagersLog) {
  Form.reset();
  TScopedEnvironment LData("XDG_DATA_HOME", "/proc/nonexistent/data");
  const std::filesystem::path LRun = FTemp / "run";
  std::filesystem::create_directories(LRun);
  const std::filesystem::path LEarlierLog = LRun / "FMOD_LOG.txt";
  TObjectPtr<TComponent> LEarlier;
  {
    TScopedEnvironment LRuntime("XDG_RUNTIME_DIR", LRun.c_str());
    TLogCapture LLog;
    // Its output file apart from the second manager's.
    std::filesystem::current_path(LRun);
    LEarlier.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
    New<TVantrelFMODAudioManager>(LEarlier.get());
    std::filesystem::current_path(FTemp.Path());
    EXPECT_EQ(LLog.Count("the audio library logs to " + LEarlierLog.string()), 1);
  }
  ASSERT_TRUE(std::filesystem::exists(LEarlierLog));
  const auto LEarlierSize = std::filesystem::file_size(LEarlierLog);

  TScopedEnvironment LNoRuntime("XDG_RUNTIME_DIR", nullptr);
  TLogCapture LLog;
  Form.reset(New<TComponent>(static_cast<TComponent*>(nullptr)));
  Manager = New<TVantrelFMODAudioManager>(Form.get());
  EXPECT_EQ(LLog.Count("the audio library runs without a log file"), 1);
  const std::string LPath = Sound("tone.wav", TestRate, SineWave(500, 0.5));
  ASSERT_NE(Manager->PlaySound(Manager->LoadSoundFromFile(LPath), nullptr, false), nullptr);
  Mix(4 * ManagerBlock);
  EXPECT_NEAR(Peak(Output(), 0, Frames()), 0.5, 0.05) << "the sound plays";
  EXPECT_EQ(std::filesystem::file_size(LEarlierLog), LEarlierSize) << "a line went into the earlier manager's log";
  Form.reset();
  LEarlier.reset();
}

TEST_F(TAudioManagerTest, SoundsFromStreamsAreNumberedAndOutliveTheirStreams) {
  const std::string LPath = Sound("tone.wav", TestRate / 10, SineWave(500, 0.5));
  for (int I = 0; I < 2; ++I) {
    TMemoryStream LMemory;
    LMemory.LoadFromFile(LPath);
    ASSERT_NE(Manager->LoadSoundFromStream(LMemory), nullptr);
  }
  std::shared_ptr<TVantrelFMODSound> LFromFile;
  {
    TFileStream LFile(LPath, fmOpenRead);
    LFromFile = Manager->LoadSoundFromStream(static_cast<TStream&>(LFile));
  }
  ASSERT_EQ(Manager->Sounds()->Count(), 3);
  EXPECT_EQ(Manager->Sounds()->Items(0)->FileName(), "Sound0");
  EXPECT_EQ(Manager->Sounds()->Items(2)->FileName(), "Sound2");
  EXPECT_EQ(LFromFile->GetLength(FMOD_TIMEUNIT_MS), 100u);
  // No file is named so: the item's own Play leaves it alone, PlaySound plays it.
  Manager->Sounds()->Items(2)->Play();
  EXPECT_EQ(Manager->Sounds()->Items(2)->Channel(), nullptr);
  Manager->PlaySound(2, nullptr, false);
  Mix(2 * ManagerBlock);
  EXPECT_NEAR(Peak(Output(), 0, Frames()), 0.5, 0.05);

  // A failing load leaves its item, without a sound.
  EXPECT_THROW(Manager->LoadSoundFromFile((FTemp / "none.wav").string()), Exception);
  EXPECT_EQ(Manager->Sounds()->Count(), 4);
  Manager->ClearSounds();
  EXPECT_EQ(Manager->Sounds()->Count(), 0);
}

TEST_F(TAudioManagerTest, ChannelGroupsAreFoundByTheirExactName) {
  EXPECT_EQ(Manager->GetChannelGroupRef(""), nullptr);
  auto LMusic = Manager->AddChannelGroup("Music");
  auto LAgain = Manager->AddChannelGroup("Music");
  ASSERT_NE(LMusic, nullptr);
  EXPECT_EQ(LMusic->Name(), "Music");
  EXPECT_EQ(Manager->GetChannelGroupRef("Music"), LMusic);
  EXPECT_EQ(Manager->GetChannelGroupRef("music"), nullptr);
  EXPECT_EQ(Manager->GetChannelGroupItem(LAgain), Manager->ChannelGroups()->Items(1));
  EXPECT_EQ(Manager->GetChannelGroupItem(nullptr), nullptr);

  // A sound item plays on the group its ChannelGroup names.
  TVantrelFMODSoundItem* LItem = AddItem(Sound("tone.wav", TestRate, SineWave(500, 0.5)));
  LItem->SetChannelGroup("Music");
  LItem->Play();
  EXPECT_EQ(LMusic->NumChannels(), 1);
  LMusic->SetVolume(0.5f);
  Mix(4 * ManagerBlock);
  EXPECT_NEAR(Peak(Output(), ManagerBlock, Frames()), 0.25, 0.03);

  Manager->RemoveChannelGroup(LMusic);
  Manager->RemoveChannelGroup(nullptr);
  EXPECT_EQ(Manager->GetChannelGroupRef("Music"), LAgain);
  Manager->ClearChannelGroups();
  EXPECT_EQ(Manager->ChannelGroups()->Count(), 0);
  EXPECT_EQ(Manager->GetChannelGroupRef("Music"), nullptr);
}

TEST_F(TAudioManagerTest, TheListenerIsSentOnEveryChangeAndFollowsItsTarget) {
  const auto Sent = [&] { return Manager->SystemObject()->Get3DListenerAttributes(0); };
  Manager->ListenerPosition()->SetX(3);
  EXPECT_EQ(Sent().Pos, TPoint3D(3, 0, 0));
  EXPECT_EQ(Sent()._Forward, TPoint3D(0, 0, 1));
  EXPECT_EQ(Sent().Up, TPoint3D(0, -1, 0));
  TPosition3D LVelocity(TPoint3D(1, 2, 3));
  Manager->SetListenerVelocity(&LVelocity);
  EXPECT_EQ(Sent().Vel, TPoint3D(1, 2, 3));

  // A control of the same form, and one that another owner holds.
  auto* LNear = New<TVantrelTransform>(Form.get());
  LNear->Position()->SetPoint(TPoint3D(0, 0, 4));
  Manager->SetListenerTarget(LNear);
  TickTimers();
  EXPECT_EQ(Sent().Pos, TPoint3D(0, 0, 4));
  EXPECT_EQ(Sent().Vel, TPoint3D(1, 2, 3));  // only the position follows
  LNear->Free();
  EXPECT_EQ(Manager->ListenerTarget(), nullptr);
  TickTimers();

  TObjectPtr<TComponent> LOtherForm(New<TComponent>(static_cast<TComponent*>(nullptr)));
  auto* LFar = New<TVantrelTransform>(LOtherForm.get());
  LFar->Position()->SetPoint(TPoint3D(7, 0, 0));
  Manager->SetListenerTarget(LFar);
  Manager->SetListenerUpdateInterval(20);
  TickTimers();
  EXPECT_EQ(Sent().Pos, TPoint3D(7, 0, 0));
  LOtherForm.reset();
  EXPECT_EQ(Manager->ListenerTarget(), nullptr);
  TickTimers();
  EXPECT_EQ(Sent().Pos, TPoint3D(7, 0, 0));
}

TEST_F(TAudioManagerTest, AThreeDSoundFadesAsTheListenerFollowsAMovingControl) {
  TVantrelFMODSoundItem* LItem = AddItem(Sound("hum.wav", TestRate, SineWave(300, 0.8)), Mode3D);
  LItem->SetLoop(true);
  auto* LHead = New<TVantrelTransform>(Form.get());
  LHead->Position()->SetPoint(TPoint3D(0, 0, 2));
  Manager->SetListenerTarget(LHead);
  TickTimers();
  LItem->Play();
  const float LNear = SettledPeak();
  LHead->Position()->SetPoint(TPoint3D(0, 0, 8));
  TickTimers();
  const float LFar = SettledPeak();
  EXPECT_GT(LNear, 0.1f);
  // Inverse distance between 1 and 10000: a quarter of the level at four times the distance.
  EXPECT_NEAR(LNear / LFar, 4.0f, 0.2f);
}

TEST_F(TAudioManagerTest, AManagerInTheDesignerLoadsNothing) {
  TObjectPtr<TComponent> LDesigned(New<TComponent>(static_cast<TComponent*>(nullptr)));
  LDesigned->SetDesigning(true);
  auto* LManager = New<TVantrelFMODAudioManager>(LDesigned.get());
  EXPECT_EQ(LManager->SystemObject(), nullptr);
  LManager->ListenerPosition()->SetX(5);  // sent nowhere
  LManager->Set3DListener(LManager->Listener3DAttributes(), 0);
  TVantrelFMODSoundItem* LItem = LManager->Sounds()->Add();
  LItem->SetFileName(Sound("tone.wav", 100, ConstantWave(0.1)));
  LItem->SetAutoStart(true);
  EXPECT_EQ(LItem->Reference(), nullptr);
  LManager->Loaded();
  EXPECT_EQ(LItem->Channel(), nullptr);
  // What needs the system does nothing without one.
  LItem->Play();
  EXPECT_EQ(LItem->Channel(), nullptr);
  LManager->Update();
  LManager->StopAllChannels();
  EXPECT_FALSE(LManager->IsPlaying());
  EXPECT_EQ(LManager->PlaySound(0, nullptr, false), nullptr);
  EXPECT_EQ(LManager->LoadSoundFromFile(LItem->FileName()), nullptr);
  EXPECT_EQ(LManager->Sounds()->Count(), 2);
  EXPECT_EQ(LManager->AddChannelGroup("Music"), nullptr);
  EXPECT_EQ(LManager->ChannelGroups()->Count(), 1);
}

TEST_F(TAudioManagerTest, FreeingTheManagerWhileSoundsPlayReleasesEverything) {
  TVantrelFMODSoundItem* LItem = AddItem(Sound("tone.wav", TestRate, SineWave(500, 0.5)));
  LItem->Effects()->Add()->SetDSPType(DSPEffectEcho);
  LItem->Effects()->Items(0)->SetActive(true);
  auto* LHead = New<TVantrelTransform>(Form.get());
  Manager->SetListenerTarget(LHead);
  Manager->AddChannelGroup("Music");
  LItem->Play();
  auto LPlain = Manager->PlaySound(0, nullptr, false);
  Mix(ManagerBlock);
  Manager->Free();
  Manager = nullptr;
  // The control no longer names the manager as one to tell.
  LHead->Position()->SetX(1);
  TickTimers();
  LHead->Free();
}

}  // namespace
}  // namespace vantrel::testing
