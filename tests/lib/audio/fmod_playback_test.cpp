// What a played sound sounds like: level, pitch, pause, mute, loops, fades,
// delays, and the channel-group tree above it, read back sample by sample from
// the loopback mix.
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "audio_test_support.h"

namespace vantrel::testing {
namespace {

using TPlaybackTest = TAudioTest;

TEST_F(TPlaybackTest, A2DSinePlaysAtItsLevelAndFrequencyOnBothSides) {
  auto LSound = MakeSound(TestRate, SineWave(1000, 0.5));
  Play(LSound);
  Mix(TestRate / 2);
  const auto L = Left(), R = Right();
  ASSERT_GE(L.size(), size_t(TestRate / 2));
  EXPECT_NEAR(Peak(L, 0, L.size()), 0.5, 0.002);
  EXPECT_NEAR(Peak(R, 0, R.size()), 0.5, 0.002);
  EXPECT_NEAR(Frequency(L, 0, L.size()), 1000, 1);
  // The sound starts on the first mixed frame, sample for sample.
  for (uint32_t F = 0; F < 48; ++F) ASSERT_NEAR(L[F], SineWave(1000, 0.5)(F), 1e-4) << "frame " << F;
}

TEST_F(TPlaybackTest, VolumePitchAndFrequencyShowInTheMix) {
  struct TCase {
    const char* Name;
    void (*Apply)(TVantrelFMODChannel&);
    float Peak;
    double Frequency;
  };
  const TCase Cases[] = {
      {"volume 0.25", [](TVantrelFMODChannel& C) { C.SetVolume(0.25f); }, 0.125f, 1000},
      {"pitch 2", [](TVantrelFMODChannel& C) { C.SetPitch(2); }, 0.5f, 2000},
      {"frequency 24000 Hz", [](TVantrelFMODChannel& C) { C.SetFrequency(24000); }, 0.5f, 500},
  };
  auto LSound = MakeSound(TestRate, SineWave(1000, 0.5), FMOD_LOOP_NORMAL);
  size_t LFrom = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto LChannel = System->PlaySoundWithChannel(LSound, nullptr, true);
    C.Apply(*LChannel);
    LChannel->SetPaused(false);
    Mix(TestRate / 10);
    LChannel->Stop();
    const auto L = Left();
    EXPECT_NEAR(Peak(L, LFrom + 480, L.size()), C.Peak, 0.003);
    EXPECT_NEAR(Frequency(L, LFrom + 480, L.size()), C.Frequency, C.Frequency * 0.01);
    LFrom = L.size();
  }
}

TEST_F(TPlaybackTest, PauseHoldsThePlacePauseAndMuteSilence) {
  auto LSound = MakeSound(TestRate, SineWave(1000, 0.5));
  auto LChannel = Play(LSound);
  Mix(4800);
  LChannel->SetPaused(true);
  EXPECT_TRUE(LChannel->Paused());
  EXPECT_TRUE(LChannel->IsPlaying());
  Mix(4800);
  EXPECT_EQ(LChannel->GetPosition(FMOD_TIMEUNIT_PCM), 4800u);
  LChannel->SetPaused(false);
  LChannel->SetMute(true);
  Mix(4800);
  LChannel->SetMute(false);
  Mix(4800);
  const auto L = Left();
  EXPECT_GT(Peak(L, 0, 4800), 0.49f);
  EXPECT_EQ(Peak(L, 4800, 9600), 0.0f);
  EXPECT_LT(Peak(L, 9600 + TestBlock, 14400), 1e-6f);  // muted, after one block of gain ramp
  EXPECT_GT(Peak(L, 14400, 19200), 0.49f);
  // The paused stretch was skipped in the sound, not lost: it resumes at 4800.
  EXPECT_EQ(LChannel->GetPosition(FMOD_TIMEUNIT_PCM), 14400u);
}

TEST_F(TPlaybackTest, GroupsScalePauseAndMuteEverythingBelowThem) {
  auto LParent = System->CreateChannelGroup("music");
  auto LChild = System->CreateChannelGroup("drums");
  LParent->AddGroup(LChild, true);
  auto LSound = MakeSound(TestRate, ConstantWave(0.8), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound, LChild);
  LChannel->SetVolume(0.5f);
  LParent->SetVolume(0.5f);
  LChild->SetVolume(0.5f);
  Mix(4800);
  LParent->SetPaused(true);
  Mix(4800);
  LParent->SetPaused(false);
  LParent->SetMute(true);
  Mix(4800);
  const auto L = Left();
  EXPECT_NEAR(L[2400], 0.8f * 0.125f, 1e-4);
  EXPECT_EQ(Peak(L, 4800, 9600), 0.0f);
  EXPECT_LT(Peak(L, 9600 + TestBlock, 14400), 1e-6f);
  EXPECT_TRUE(LChannel->IsPlaying());
  EXPECT_EQ(LChannel->GetChannelGroup()->Name(), "drums");
  EXPECT_EQ(LChild->GetParentGroup()->Name(), "music");
}

TEST_F(TPlaybackTest, ALoopCountOfNPlaysTheSoundNPlusOneTimes) {
  constexpr uint32_t Length = 4800;
  auto LSound = MakeSound(Length, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  LSound->SetLoopCount(2);
  auto LChannel = Play(LSound);
  Mix(Length * 4);
  const auto L = Left();
  EXPECT_NEAR(L[Length * 3 - 1], 0.5f, 1e-5);
  EXPECT_EQ(Peak(L, Length * 3, Length * 4), 0.0f);
  EXPECT_FALSE(LChannel->IsPlaying());

  // Without the loop mode a sound plays once; a count of -1 loops for ever.
  auto LOnce = MakeSound(Length, ConstantWave(0.5));
  auto LOnceChannel = Play(LOnce);
  auto LForever = MakeSound(Length, ConstantWave(0.25), FMOD_LOOP_NORMAL);
  auto LForeverChannel = Play(LForever);
  Mix(Length * 3);
  EXPECT_FALSE(LOnceChannel->IsPlaying());
  EXPECT_TRUE(LForeverChannel->IsPlaying());
  EXPECT_NEAR(Left().back(), 0.25f, 1e-5);
}

// The memory the process holds now, in bytes.
size_t ResidentBytes() {
  size_t LPages = 0, LResident = 0;
  if (FILE* F = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(F, "%zu %zu", &LPages, &LResident) != 2) LResident = 0;
    std::fclose(F);
  }
  return LResident * size_t(sysconf(_SC_PAGESIZE));
}

TEST_F(TPlaybackTest, AHugeLoopCountLoopsOnWithoutHoldingMemoryForEachLoop) {
  // A count of loops is only a number: four million of them, set on the channel or on
  // the sound before it plays, cost no memory per loop (they once did, and a count near
  // the largest integer took all the machine's memory).
  constexpr uint32_t Length = 480;
  struct TCase {
    const char* Name;
    bool OnTheSound;
  };
  for (const TCase& C : {TCase{"on the channel", false}, TCase{"on the sound", true}}) {
    SCOPED_TRACE(C.Name);
    auto LSound = MakeSound(Length, ConstantWave(0.5), FMOD_LOOP_NORMAL);
    const size_t LBefore = ResidentBytes();
    std::shared_ptr<TVantrelFMODChannel> LChannel;
    if (C.OnTheSound) {
      LSound->SetLoopCount(4000000);
      LChannel = Play(LSound);
    } else {
      LChannel = Play(LSound);
      LChannel->SetLoopCount(4000000);
    }
    ASSERT_LT(ResidentBytes(), LBefore + 16 * 1024 * 1024) << "memory held for the loops";
    const size_t LFrom = Left().size();
    Mix(Length * 5);
    EXPECT_TRUE(LChannel->IsPlaying());
    EXPECT_NEAR(LChannel->LoopCount(), 4000000 - 5, 1);
    const auto L = Left();
    EXPECT_NEAR(Peak(L, LFrom, L.size()), 0.5f, 1e-5);
    EXPECT_NEAR(L.back(), 0.5f, 1e-5);
    // The largest count, and back to a few loops: the sound then ends after them.
    LChannel->SetLoopCount(std::numeric_limits<int32_t>::max());
    Mix(Length);
    EXPECT_TRUE(LChannel->IsPlaying());
    LChannel->SetLoopCount(1);
    Mix(Length * 3);
    EXPECT_FALSE(LChannel->IsPlaying());
    // Played again, it loops as often as its sound says.
    LSound->SetLoopCount(std::numeric_limits<int32_t>::max());
    LChannel = Play(LSound);
    Mix(Length * 3);
    EXPECT_TRUE(LChannel->IsPlaying());
    LChannel->Stop();
  }
}

TEST_F(TPlaybackTest, FadePointsRampLinearlyBetweenThem) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5));
  auto LChannel = System->PlaySoundWithChannel(LSound, nullptr, true);
  const uint64_t LStart = Clock();
  LChannel->AddFadePoint(LStart + 1000, 0);
  LChannel->AddFadePoint(LStart + 3000, 1);
  LChannel->AddFadePoint(LStart + 4000, 0.5f);
  LChannel->SetPaused(false);
  Mix(4800);
  const auto L = Left();
  EXPECT_NEAR(L[500], 0.0f, 1e-6);  // before the first point: its volume
  for (uint32_t F : {1000u, 1500u, 2000u, 2500u, 2999u})
    EXPECT_NEAR(L[F], 0.5f * float(F - 1000) / 2000, 2e-3) << "frame " << F;
  EXPECT_NEAR(L[3500], 0.5f * 0.75f, 2e-3);
  EXPECT_NEAR(L[4500], 0.25f, 1e-4);  // after the last point: its volume
  const auto LPoints = LChannel->GetFadePoints(8);
  EXPECT_EQ(LPoints.NumPoints, 3u);
  EXPECT_EQ(LPoints.Point_DSPClock[1], LStart + 3000);
}

TEST_F(TPlaybackTest, DelaysStartAndStopOnTheirFrame) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5));
  auto LChannel = System->PlaySoundWithChannel(LSound, nullptr, true);
  const uint64_t LStart = Clock();
  LChannel->SetDelay({LStart + 1000, LStart + 3000, -1});
  LChannel->SetPaused(false);
  Mix(4800);
  const auto L = Left();
  EXPECT_EQ(Peak(L, 0, 1000), 0.0f);
  EXPECT_NEAR(L[1000], 0.5f, 1e-6);
  EXPECT_NEAR(L[2999], 0.5f, 1e-6);
  EXPECT_EQ(Peak(L, 3000, 4800), 0.0f);
  // The end of the delay stopped the channel; its handle answers without raising.
  EXPECT_FALSE(LChannel->IsPlaying());
  EXPECT_THROW(LChannel->Volume(), Exception);
}

}  // namespace
}  // namespace vantrel::testing
