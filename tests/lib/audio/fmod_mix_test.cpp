// Where a 2D sound goes: pan, speaker and input levels, mix matrices of channels,
// groups and the master group, read back sample by sample from the loopback mix.
#include "audio_test_support.h"

namespace vantrel::testing {
namespace {

using TMixTest = TAudioTest;

TEST_F(TMixTest, PanPutsASoundOnOneSideAndLeavesTheOtherSilent) {
  struct TCase {
    const char* Name;
    int Channels;
    float Pan;
    float Left, Right;  // of a constant 0.5 on every input channel
  };
  const TCase Cases[] = {
      {"mono, full left", 1, -1, 0.5f, 0},    {"mono, full right", 1, 1, 0, 0.5f},
      {"mono, centre", 1, 0, 0.5f, 0.5f},      {"mono, half right", 1, 0.5f, 0.25f, 0.5f},
      {"stereo, full left", 2, -1, 0.5f, 0},  {"stereo, full right", 2, 1, 0, 0.5f},
  };
  size_t LFrom = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL, C.Channels);
    auto LChannel = System->PlaySoundWithChannel(LSound, nullptr, true);
    LChannel->SetPan(C.Pan);
    LChannel->SetPaused(false);
    Mix(TestBlock * 2);
    LChannel->Stop();
    const auto L = Left(), R = Right();
    ASSERT_GE(L.size(), LFrom + TestBlock * 2);
    for (size_t F = LFrom; F < LFrom + TestBlock * 2; F += 97) {
      ASSERT_NEAR(L[F], C.Left, 1e-6) << "frame " << F;
      ASSERT_NEAR(R[F], C.Right, 1e-6) << "frame " << F;
    }
    LFrom = L.size();
  }
}

TEST_F(TMixTest, PanningWhilePlayingKeepsThePlaceInTheSound) {
  // A ramp shows where the sound is: the pan turns the channel into one the library
  // renders itself, which must carry on from the very frame the mixer was at.
  auto LSound = MakeSound(TestRate, [](uint32_t F) { return F / double(TestRate); });
  auto LChannel = Play(LSound);
  Mix(TestBlock * 3);
  LChannel->SetPan(-1);
  Mix(TestBlock * 3);
  LChannel->SetPan(-1);  // again, to the value it has
  LChannel->SetPan(0);
  Mix(TestBlock * 3);
  const auto L = Left(), R = Right();
  for (uint32_t F = 0; F < TestBlock * 9; ++F) ASSERT_NEAR(L[F], F / double(TestRate), 1e-5) << "frame " << F;
  EXPECT_NEAR(R[TestBlock * 3 - 1], (TestBlock * 3 - 1) / double(TestRate), 1e-5);
  EXPECT_EQ(Peak(R, TestBlock * 3, TestBlock * 6), 0.0f);
  EXPECT_NEAR(R[TestBlock * 9 - 1], (TestBlock * 9 - 1) / double(TestRate), 1e-5);
  EXPECT_EQ(LChannel->GetPosition(FMOD_TIMEUNIT_PCM), TestBlock * 9);
}

TEST_F(TMixTest, MixLevelsScaleEachSpeakerAndEachInput) {
  auto LMono = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LMono);
  LChannel->SetMixLevelsOutput({0.5f, 0.25f, 1, 1, 1, 1, 1, 1});
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.25f, 1e-6);
  EXPECT_NEAR(Right().back(), 0.125f, 1e-6);
  // Levels above one amplify, below zero invert.
  LChannel->SetMixLevelsOutput({2, -1, 0, 0, 0, 0, 0, 0});
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 1.0f, 1e-6);
  EXPECT_NEAR(Right().back(), -0.5f, 1e-6);
  LChannel->Stop();

  // A stereo sound whose right input is turned off: the right speaker falls silent.
  auto LStereo = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL, 2);
  auto LBoth = Play(LStereo);
  LBoth->SetMixLevelsInput({1, 0}, 2);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-6);
  EXPECT_NEAR(Right().back(), 0.0f, 1e-6);
  EXPECT_THROW(LBoth->SetMixLevelsInput({1, 0}, 3), Exception);  // more levels than given
}

TEST_F(TMixTest, AMixMatrixReadsBackAsSetAndRoutesTheInputs) {
  // Left input 0.25, right 0.5: a swapping matrix puts them on the other sides.
  const std::string LPath = (FTemp / "pair.wav").string();
  {
    SF_INFO LInfo{};
    LInfo.samplerate = TestRate;
    LInfo.channels = 2;
    LInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* LFile = sf_open(LPath.c_str(), SFM_WRITE, &LInfo);
    std::vector<float> LFrames(size_t(TestRate) * 2);
    for (size_t F = 0; F < size_t(TestRate); ++F) LFrames[F * 2] = 0.25f, LFrames[F * 2 + 1] = 0.5f;
    sf_writef_float(LFile, LFrames.data(), TestRate);
    sf_close(LFile);
  }
  auto LPair = System->CreateSoundFromFile(LPath, FMOD_LOOP_NORMAL, nullptr);
  auto LChannel = Play(LPair);
  const TVantrelFMODMixMatrix LDefault = LChannel->MixMatrix();
  EXPECT_EQ(LDefault.OutChannels, 2);
  EXPECT_EQ(LDefault.InChannels, 2);
  EXPECT_EQ(LDefault.InChannel_Hop, 0);
  EXPECT_EQ(std::vector<float>(LDefault.Matrix, LDefault.Matrix + 4), (std::vector<float>{1, 0, 0, 1}));
  TVantrelFMODMixMatrix LSwap{};
  LSwap.OutChannels = LSwap.InChannels = 2;
  LSwap.InChannel_Hop = 3;  // rows three apart in the block
  LSwap.Matrix[1] = 1;      // left speaker from the right input
  LSwap.Matrix[3] = 1;      // right speaker from the left input
  LChannel->SetMixMatrix(LSwap);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-6);
  EXPECT_NEAR(Right().back(), 0.25f, 1e-6);
  const TVantrelFMODMixMatrix LRead = LChannel->MixMatrix();
  EXPECT_EQ(std::vector<float>(LRead.Matrix, LRead.Matrix + 4), (std::vector<float>{0, 1, 1, 0}));

  // Matrices the record cannot hold, or rows the library could not read, are refused.
  TVantrelFMODMixMatrix LWide{};
  LWide.OutChannels = 2;
  LWide.InChannels = 9;
  EXPECT_THROW(LChannel->SetMixMatrix(LWide), Exception);
  TVantrelFMODMixMatrix LNarrowHop = LSwap;
  LNarrowHop.InChannel_Hop = 1;
  EXPECT_EQ(MessageOf([&] { LChannel->SetMixMatrix(LNarrowHop); }), FMODErrorString(FMOD_ERR_INVALID_PARAM));
  // A null matrix gives the channel the default one back.
  EXPECT_EQ(FMOD_Channel_SetMixMatrix(LChannel->InternalHandle(), nullptr, 0, 0, 0), FMOD_OK);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.25f, 1e-6);
  EXPECT_NEAR(Right().back(), 0.5f, 1e-6);
}

TEST_F(TMixTest, GroupAndMasterMatricesPlaceEverythingBelowThem) {
  auto LGroup = System->CreateChannelGroup("left");
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  auto LInGroup = Play(LSound, LGroup);
  LGroup->SetPan(-1);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-6);
  EXPECT_NEAR(Right().back(), 0.0f, 1e-6);
  // The master group's pan acts on the whole mix, and both pans compose.
  auto LMaster = System->MasterChannelGroup();
  LMaster->SetMixLevelsOutput({0.5f, 1, 1, 1, 1, 1, 1, 1});
  auto LOther = Play(LSound);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), (0.5f + 0.5f) * 0.5f, 1e-6);
  EXPECT_NEAR(Right().back(), 0.5f, 1e-6);
  float LMatrix[4] = {};
  EXPECT_EQ(FMOD_System_GetDefaultMixMatrix(System->InternalHandle(), FMOD_SPEAKERMODE_MONO, FMOD_SPEAKERMODE_STEREO,
                                            LMatrix, 0),
            FMOD_OK);
  EXPECT_EQ(LMatrix[0], 1.0f);
  EXPECT_EQ(LMatrix[1], 1.0f);
  EXPECT_EQ(FMOD_System_GetDefaultMixMatrix(System->InternalHandle(), FMOD_SPEAKERMODE_RAW, FMOD_SPEAKERMODE_STEREO,
                                            LMatrix, 0),
            FMOD_ERR_INVALID_PARAM);
}

TEST_F(TMixTest, HostileLevelsAreRefusedAndLeaveTheSoundAsItWas) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  LChannel->SetPan(-0.5f);
  const float LNaN = std::nanf("");
  for (float LPan : {-1.5f, 1.01f, LNaN})
    EXPECT_EQ(MessageOf([&] { LChannel->SetPan(LPan); }), FMODErrorString(FMOD_ERR_INVALID_PARAM)) << LPan;
  EXPECT_EQ(MessageOf([&] { LChannel->SetMixLevelsOutput({LNaN, 1, 1, 1, 1, 1, 1, 1}); }),
            FMODErrorString(FMOD_ERR_INVALID_FLOAT));
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-6);
  EXPECT_NEAR(Right().back(), 0.25f, 1e-6);
}

}  // namespace
}  // namespace vantrel::testing
