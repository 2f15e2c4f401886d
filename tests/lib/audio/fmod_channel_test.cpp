// Channels and groups as wrappers: stolen and ended channels, the voice limit,
// and what the wrappers hand back.
#include <limits>

#include "audio_test_support.h"

namespace vantrel::testing {
namespace {

using TChannelTest = TAudioTest;

TEST_F(TChannelTest, AThirtyThirdSoundStealsTheOldestVoiceAndItsHandleStaysSafe) {
  auto LSound = MakeSound(4800, ConstantWave(0.01), FMOD_LOOP_NORMAL);
  std::vector<std::shared_ptr<TVantrelFMODChannel>> LChannels;
  for (int I = 0; I < 32; ++I) LChannels.push_back(Play(LSound));
  Mix(TestBlock);
  EXPECT_EQ(System->ChannelsPlaying().Channels, 32);
  const int32_t LOldestVoice = LChannels[0]->Index();
  auto LThirtyThird = Play(LSound);
  EXPECT_EQ(LThirtyThird->Index(), LOldestVoice);
  EXPECT_EQ(System->ChannelsPlaying().Channels, 32);

  // The stolen channel's tolerant calls answer quietly; the others raise.
  auto& LStolen = *LChannels[0];
  EXPECT_FALSE(LStolen.IsPlaying());
  EXPECT_FALSE(LStolen.Paused());
  EXPECT_EQ(LStolen.GetPosition(FMOD_TIMEUNIT_MS), 0u);
  EXPECT_NO_THROW(LStolen.SetPaused(true));
  EXPECT_NO_THROW(LStolen.SetPosition(FMOD_TIMEUNIT_MS, 250));
  EXPECT_EQ(MessageOf([&] { LStolen.Volume(); }), "The specified channel has been reused to play another sound.");
  EXPECT_TRUE(LThirtyThird->IsPlaying());
  EXPECT_FALSE(LThirtyThird->Paused());

  // Voices that play more important sounds are not given away.
  for (auto& C : LChannels)
    if (C->IsPlaying()) C->SetPriority(0);
  LThirtyThird->SetPriority(0);
  EXPECT_EQ(MessageOf([&] { Play(LSound); }), "Error trying to allocate a channel.");
}

TEST_F(TChannelTest, AnEndedChannelAnswersTheToleratedCallsAndRaisesTheOthers) {
  auto LSound = MakeSound(480, ConstantWave(0.5));
  auto LChannel = Play(LSound);
  Mix(TestBlock * 2);
  EXPECT_FALSE(LChannel->IsPlaying());
  EXPECT_EQ(LChannel->GetPosition(FMOD_TIMEUNIT_MS), 0u);
  EXPECT_EQ(MessageOf([&] { LChannel->Volume(); }), "An invalid object handle was used.");
  // Every other call on the stale handle raises and none crashes.
  EXPECT_THROW(LChannel->SetVolume(1), Exception);
  EXPECT_THROW(LChannel->GetFadePoints(4), Exception);
  EXPECT_THROW(LChannel->AddDSP(0, System->CreateDSPByType(FMOD_DSP_TYPE_FADER)), Exception);
  EXPECT_THROW(LChannel->GetCurrentSound(), Exception);
  EXPECT_THROW(LChannel->Stop(), Exception);
}

TEST_F(TChannelTest, PositionLoopPointsAndReadsOfEmptyValues) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  auto LChannel = System->PlaySoundWithChannel(LSound, nullptr, true);
  LChannel->SetPosition(FMOD_TIMEUNIT_MS, 250);
  EXPECT_EQ(LChannel->GetPosition(FMOD_TIMEUNIT_MS), 250u);
  EXPECT_EQ(LChannel->GetPosition(FMOD_TIMEUNIT_PCM), 12000u);

  LChannel->SetLoopPoints(FMOD_TIMEUNIT_PCM, FMOD_TIMEUNIT_PCM, {100, 7, 4899, 9});
  const auto LPoints = LChannel->GetLoopPoints(FMOD_TIMEUNIT_PCM, FMOD_TIMEUNIT_MS);
  EXPECT_EQ(LPoints.LoopStart, 100u);
  EXPECT_EQ(LPoints.LoopEnd, 102u);
  EXPECT_EQ(LPoints.LoopStartType, FMOD_TIMEUNIT_PCM);
  EXPECT_EQ(LPoints.LoopEndType, FMOD_TIMEUNIT_MS);

  const auto LFades = LChannel->GetFadePoints(0);
  EXPECT_EQ(LFades.NumPoints, 0u);
  EXPECT_TRUE(LFades.Point_DSPClock.empty());
  const auto LRolloff = LChannel->_3DCustomRolloff();
  EXPECT_EQ(LRolloff.NumPoints, 0);
  EXPECT_TRUE(LRolloff.Points.empty());
  // More fade points than the caller asked for: the arrays are never overrun.
  LChannel->AddFadePoint(10, 1);
  LChannel->AddFadePoint(20, 1);
  LChannel->AddFadePoint(30, 1);
  const auto LTwo = LChannel->GetFadePoints(2);
  EXPECT_EQ(LTwo.NumPoints, 3u);
  EXPECT_EQ(LTwo.Point_DSPClock, (std::vector<uint64_t>{10, 20}));
  // The arrays keep the caller's limit whatever there is; entries past the points are 0.
  for (int32_t LLimit : {3, 4, 8, 65536}) {
    const auto LAll = LChannel->GetFadePoints(LLimit);
    EXPECT_EQ(LAll.NumPoints, 3u) << LLimit;
    ASSERT_EQ(LAll.Point_DSPClock.size(), size_t(LLimit));
    ASSERT_EQ(LAll.Point_Volume.size(), size_t(LLimit));
    std::vector<uint64_t> LClocks(size_t(LLimit), 0);
    std::vector<float> LVolumes(size_t(LLimit), 0);
    for (size_t K = 0; K < 3; ++K) LClocks[K] = 10 * (K + 1), LVolumes[K] = 1;
    EXPECT_EQ(LAll.Point_DSPClock, LClocks) << LLimit;
    EXPECT_EQ(LAll.Point_Volume, LVolumes) << LLimit;
  }
  // A limit far beyond the points there are would only fill memory with zeros: refused.
  for (int32_t LLimit : {100000000, std::numeric_limits<int32_t>::max()})
    EXPECT_THROW(LChannel->GetFadePoints(LLimit), EArgumentOutOfRangeException) << LLimit;
  EXPECT_EQ(LChannel->GetFadePoints(-1).NumPoints, 3u);
  EXPECT_TRUE(LChannel->GetFadePoints(-1).Point_Volume.empty());
  // A group's read keeps the limit too.
  const auto LGroupFades = System->MasterChannelGroup()->GetFadePoints(4);
  EXPECT_EQ(LGroupFades.NumPoints, 0u);
  EXPECT_EQ(LGroupFades.Point_DSPClock, (std::vector<uint64_t>(4, 0)));
  // A mono channel's matrix before any pan: its level on both speakers.
  const auto LMatrix = LChannel->MixMatrix();
  EXPECT_EQ(LMatrix.OutChannels, 2);
  EXPECT_EQ(LMatrix.InChannels, 1);
  EXPECT_EQ(std::vector<float>(LMatrix.Matrix, LMatrix.Matrix + 2), (std::vector<float>{1, 1}));
  EXPECT_THROW(LChannel->SetMixLevelsInput({1, 1}, 3), EArgumentOutOfRangeException);
}

TEST_F(TChannelTest, LookupsMakeNewWrappersThatReleaseNothing) {
  auto LFirst = System->MasterChannelGroup();
  auto LSecond = System->MasterChannelGroup();
  EXPECT_NE(LFirst.get(), LSecond.get());
  EXPECT_EQ(LFirst->InternalHandle(), LSecond->InternalHandle());
  LFirst.reset();
  EXPECT_EQ(LSecond->Name(), "Master");  // dropping a lookup wrapper released nothing

  auto LGroup = System->CreateChannelGroup("effects");
  EXPECT_EQ(LGroup->Name(), "effects");
  auto LChild = System->CreateChannelGroup("child");
  LGroup->AddGroup(LChild, true);
  auto LA = LGroup->GetGroup(0), LB = LGroup->GetGroup(0);
  EXPECT_NE(LA.get(), LB.get());
  EXPECT_EQ(LA->InternalHandle(), LChild->InternalHandle());

  auto LNoParent = LSecond->GetParentGroup();
  ASSERT_NE(LNoParent, nullptr);
  EXPECT_EQ(LNoParent->InternalHandle(), nullptr);

  // A group cannot go below itself; the master group cannot be released.
  EXPECT_THROW(LChild->AddGroup(LGroup, true), Exception);
  EXPECT_THROW(FMODCheckResult(FMOD_ChannelGroup_Release(LSecond->InternalHandle())), Exception);
  EXPECT_EQ(System->PlaySoundWithChannel(nullptr, nullptr, false), nullptr);
  EXPECT_EQ(System->SystemObject(), nullptr);
}

TEST_F(TChannelTest, ReleasingAGroupMovesItsChannelsToTheMasterGroup) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  auto LGroup = System->CreateChannelGroup("temporary");
  LGroup->SetVolume(0);
  auto LChannel = Play(LSound, LGroup);
  EXPECT_EQ(LGroup->NumChannels(), 1);
  void* LHandle = LGroup->InternalHandle();
  LGroup.reset();  // the last reference: the group goes
  EXPECT_EQ(FMOD_ChannelGroup_SetVolume(LHandle, 1), FMOD_ERR_INVALID_HANDLE);
  EXPECT_TRUE(LChannel->IsPlaying());
  EXPECT_EQ(LChannel->GetChannelGroup()->Name(), "Master");
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-5);

  // Stopping a group stops what plays below it.
  System->MasterChannelGroup()->Stop();
  EXPECT_FALSE(LChannel->IsPlaying());
  EXPECT_EQ(System->ChannelsPlaying().Channels, 0);
}

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::testing {
namespace {

// What channel callbacks were called with, in order.
struct TCallbackLog {
  struct TEntry {
    void* Channel;
    int32_t ControlType;
    int32_t Type;
    intptr_t Data;
  };
  static inline std::vector<TEntry> Entries;
  static inline float OcclusionGiven = -1;

  static int32_t Note(void* AChannel, int32_t AControlType, int32_t AType, void* AData1, void* AData2) {
    Entries.push_back({AChannel, AControlType, AType, reinterpret_cast<intptr_t>(AData1)});
    if (AType == FMOD_CHANNELCONTROL_CALLBACK_OCCLUSION) {
      OcclusionGiven = *static_cast<float*>(AData1);
      *static_cast<float*>(AData1) = 0;  // the callback lets the sound through the wall
      *static_cast<float*>(AData2) = 0;
    }
    // A callback may call the library: it runs with nothing locked.
    int32_t LPlaying = 0;
    void* LSystem = nullptr;
    FMOD_Channel_GetSystemObject(AChannel, &LSystem);
    FMOD_Channel_IsPlaying(AChannel, &LPlaying);
    return FMOD_OK;
  }
  static std::vector<int32_t> Types(void* AChannel) {
    std::vector<int32_t> R;
    for (const TEntry& E : Entries)
      if (E.Channel == AChannel) R.push_back(E.Type);
    return R;
  }
};

using TCallbackTest = TAudioTest;

TEST_F(TCallbackTest, ChannelsCallBackAtTheirEndAndTheirSyncPoints) {
  TCallbackLog::Entries.clear();
  auto LShort = MakeSound(960, ConstantWave(0.25));
  auto LEnding = System->PlaySoundWithChannel(LShort, nullptr, true);
  LEnding->SetCallback(TCallbackLog::Note);
  LEnding->SetPaused(false);
  void* const LEndingHandle = LEnding->InternalHandle();

  auto LLong = MakeSound(TestRate, ConstantWave(0.25), FMOD_LOOP_NORMAL);
  LLong->AddSyncPoint(1000, FMOD_TIMEUNIT_PCM, "first");
  LLong->AddSyncPoint(3000, FMOD_TIMEUNIT_PCM, "second");
  auto LSynced = System->PlaySoundWithChannel(LLong, nullptr, true);
  LSynced->SetCallback(TCallbackLog::Note);
  LSynced->SetPaused(false);
  Mix(TestBlock * 2);
  // Nothing is called back before Update delivers it; the end came during this one.
  ASSERT_EQ(TCallbackLog::Types(LEndingHandle), std::vector<int32_t>{FMOD_CHANNELCONTROL_CALLBACK_END});
  EXPECT_EQ(TCallbackLog::Entries[0].ControlType, FMOD_CHANNELCONTROL_CHANNEL);
  EXPECT_TRUE(TCallbackLog::Types(LSynced->InternalHandle()).empty());
  Mix(TestBlock * 6);
  std::vector<intptr_t> LPoints;
  for (const auto& E : TCallbackLog::Entries)
    if (E.Channel == LSynced->InternalHandle() && E.Type == FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT)
      LPoints.push_back(E.Data);
  EXPECT_EQ(LPoints, (std::vector<intptr_t>{0, 1}));

  // A channel made silent by Stop calls back too, on the next update; a cleared
  // callback is not called.
  TCallbackLog::Entries.clear();
  LSynced->Stop();
  System->Update();
  EXPECT_EQ(TCallbackLog::Types(LSynced->InternalHandle()), std::vector<int32_t>{FMOD_CHANNELCONTROL_CALLBACK_END});
  auto LQuiet = Play(LShort);
  LQuiet->SetCallback(TCallbackLog::Note);
  LQuiet->SetCallback(nullptr);
  TCallbackLog::Entries.clear();
  Mix(TestBlock * 4);
  EXPECT_TRUE(TCallbackLog::Entries.empty());
}

TEST_F(TCallbackTest, AnOcclusionCallbackChangesWhatTheGeometryWorkedOut) {
  TCallbackLog::Entries.clear();
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_3D | FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  LChannel->Set_3DAttributes({{0, 0, 4}, {0, 0, 0}, {0, 0, 0}});
  Mix(TestBlock * 4);
  const float LOpen = Peak(Left(), Left().size() - TestBlock, Left().size());
  auto LWall = System->CreateGeometry(4, 16);
  TVantrelFMODPolygon LPolygon{0.75f, 0.5f, true, 4, {{-5, -5, 2}, {5, -5, 2}, {5, 5, 2}, {-5, 5, 2}}, {-1}};
  LWall->AddPolygon(LPolygon);
  Mix(TestBlock * 4);
  EXPECT_NEAR(Peak(Left(), Left().size() - TestBlock, Left().size()), 0.25f * LOpen, 1e-3);
  LChannel->SetCallback(TCallbackLog::Note);
  Mix(TestBlock * 4);
  EXPECT_NEAR(TCallbackLog::OcclusionGiven, 0.75f, 1e-6);
  EXPECT_NEAR(Peak(Left(), Left().size() - TestBlock, Left().size()), LOpen, 1e-3);
}

}  // namespace
}  // namespace vantrel::testing
