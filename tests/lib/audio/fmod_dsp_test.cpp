// DSP units: their parameter tables, the effects heard in the mix, chains on
// channels, the oscillator, and group connections.
#include "audio_test_support.h"

namespace vantrel::testing {
namespace {

using TDSPTest = TAudioTest;

// Walks every type index below FMOD_DSP_TYPE_COUNT against the DSPTypes table. A type marked
// Plugin must fail to be created with the not-available message. Every other type must report its
// own index as its type, along with the table's parameter count and name.
TEST_F(TDSPTest, EveryTypeCarriesItsParameterTable) {
  for (int32_t T = 0; T < FMOD_DSP_TYPE_COUNT; ++T) {
    SCOPED_TRACE(DSPTypes[T].Name);
    if (DSPTypes[T].Plugin) {
      EXPECT_EQ(MessageOf([&] { System->CreateDSPByType(T); }), "A requested output, dsp unit type or codec was not available.");
      continue;
    }
    auto LDSP = System->CreateDSPByType(T);
    EXPECT_EQ(LDSP->DSPType(), T);
    EXPECT_EQ(LDSP->NumParameters(), int32_t(DSPTypes[T].Parameters.size()));
    EXPECT_EQ(LDSP->GetInfo().Name, DSPTypes[T].Name);
  }
  auto LEcho = System->CreateDSPByType(FMOD_DSP_TYPE_ECHO);
  float LValue = 0;
  std::string LText;
  // A fresh echo's parameter 0 reads back at its default of 500, and its text form is written with
  // two decimals.
  LEcho->GetParameterFloat(0, LValue, LText);
  EXPECT_EQ(LValue, 500.0f);
  EXPECT_EQ(LText, "500.00");
  PFMOD_DSPParameterDesc LDesc = nullptr;
  LEcho->GetParameterInfo(3, LDesc);
  EXPECT_STREQ(LDesc->Name, "FMOD_DSP_ECHO_WETLEVEL");
  EXPECT_EQ(LDesc->Min, -80.0f);
  int32_t LInt = 0;
  EXPECT_THROW(LEcho->GetParameterInt(0, LInt, LText), Exception);  // not an integer parameter
  EXPECT_THROW(LEcho->SetParameterFloat(4, 1), Exception);
  // A data type the unit lacks gives -1; other failures raise.
  EXPECT_EQ(LEcho->GetDataParameterIndex(FMOD_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN), -1);
  // A fader does carry the overall-gain data parameter, at index 1, so the echo's -1 above means
  // absence rather than a failed call.
  EXPECT_EQ(System->CreateDSPByType(FMOD_DSP_TYPE_FADER)->GetDataParameterIndex(FMOD_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN), 1);
  // A wrapper made around a null handle has no unit to ask, so the same lookup raises instead of
  // answering -1.
  TVantrelFMODDSP LNone(nullptr);
  EXPECT_THROW(LNone.GetDataParameterIndex(0), Exception);
  // The graph between units is not built: a failed lookup leaves its outputs empty.
  std::shared_ptr<TVantrelFMODDSP> LInput = LEcho;
  // Both outputs start non-null, so the checks below show that the failed call cleared them rather
  // than leaving what was there.
  std::shared_ptr<TVantrelFMODDSPConnection> LConnection = std::make_shared<TVantrelFMODDSPConnection>(nullptr);
  EXPECT_THROW(LEcho->GetInput(0, LInput, LConnection), Exception);
  EXPECT_EQ(LInput, nullptr);
  EXPECT_EQ(LConnection, nullptr);
}

TEST_F(TDSPTest, AFaderAndALowPassShowInTheMix) {
  auto LLevel = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LLevel);
  auto LFader = System->CreateDSPByType(FMOD_DSP_TYPE_FADER);
  // -6.0206 dB is 20·log10(0.5), a gain of one half, so the constant 0.5 comes out at 0.25.
  // Bypassing the fader brings back 0.5 without taking it off the chain.
  LFader->SetParameterFloat(0, -6.0206f);
  LChannel->AddDSP(0, LFader);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.25f, 1e-4);
  LFader->SetBypass(true);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-4);
  LChannel->Stop();

  auto LHigh = MakeSound(TestRate, SineWave(10000, 0.5), FMOD_LOOP_NORMAL);
  auto LOpen = Play(LHigh);
  Mix(TestBlock * 4);
  LOpen->Stop();
  const size_t LSplit = Left().size();
  auto LFiltered = Play(LHigh);
  auto LLowPass = System->CreateDSPByType(FMOD_DSP_TYPE_LOWPASS);
  LLowPass->SetParameterFloat(0, 500);
  LFiltered->AddDSP(0, LLowPass);
  Mix(TestBlock * 4);
  const auto L = Left();
  // Both windows skip their first TestBlock frames, which leaves the filter settling in out of the
  // comparison. The filtered 10 kHz tone, far above the 500 Hz cutoff, must peak below a fifth of
  // the open one.
  EXPECT_LT(Peak(L, LSplit + TestBlock, L.size()), 0.2f * Peak(L, TestBlock, LSplit));
}

TEST_F(TDSPTest, AnEchoRepeatsAClickAfterItsDelay) {
  auto LClick = MakeSound(240, ConstantWave(0.8));
  auto LEcho = System->CreateDSPByType(FMOD_DSP_TYPE_ECHO);
  LEcho->SetParameterFloat(0, 100);  // ms
  LEcho->SetParameterFloat(1, 0);    // no feedback
  // Playing paused and unpausing only after AddDSP puts the echo in place before any frame is
  // mixed, so none of the 240-frame click slips past it dry.
  auto LChannel = System->PlaySoundWithChannel(LClick, nullptr, true);
  LChannel->AddDSP(0, LEcho);
  LChannel->SetPaused(false);
  // At TestRate, where 25 ms is 1200 frames, 100 ms is 4800 frames. The echo of a click over
  // frames 0 to 239 therefore lands inside 4700 to 5400, and mixing TestRate/5 frames covers it.
  Mix(TestRate / 5);
  const auto L = Left();
  EXPECT_GT(Peak(L, 0, 240), 0.3f);           // the dry click
  EXPECT_LT(Peak(L, 1000, 4500), 1e-3f);       // quiet in between
  EXPECT_GT(Peak(L, 4700, 5400), 0.1f);        // the echo, 100 ms later
}

TEST_F(TDSPTest, ChainsOrderAndRemoveTheirUnits) {
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  auto LA = System->CreateDSPByType(FMOD_DSP_TYPE_FADER);
  auto LB = System->CreateDSPByType(FMOD_DSP_TYPE_ECHO);
  // AddDSP at index 0 puts each unit at the head, so once LB goes in, LA sits at index 1.
  LChannel->AddDSP(0, LA);
  LChannel->AddDSP(0, LB);
  EXPECT_EQ(LChannel->GetNumDSPs(), 2);
  EXPECT_EQ(LChannel->GetDSPIndex(LA), 1);
  EXPECT_EQ(MessageOf([&] { LChannel->AddDSP(0, LA); }), "DSP is already in the mixer\u00B4s DSP network. It must be removed before being reinserted or released.");
  // A unit looked up on the chain belongs to the chain's owner: dropping it releases nothing.
  auto LLooked = std::dynamic_pointer_cast<TVantrelFMODDSP>(LChannel->GetDSP(1));
  ASSERT_NE(LLooked, nullptr);
  EXPECT_EQ(LLooked->InternalHandle(), LA->InternalHandle());
  LLooked.reset();
  EXPECT_EQ(LA->DSPType(), FMOD_DSP_TYPE_FADER);
  LChannel->RemoveDSP(LA);
  EXPECT_EQ(LChannel->GetNumDSPs(), 1);
  EXPECT_EQ(MessageOf([&] { LChannel->RemoveDSP(LA); }),
            "DSP connection error.  Couldn\u00B4t find the DSP unit specified.");
  // The last reference to a unit releases it and takes it off every chain.
  LB.reset();
  EXPECT_EQ(LChannel->GetNumDSPs(), 0);
}

TEST_F(TDSPTest, AnOscillatorPlaysItsToneAndFollowsItsRate) {
  auto LTone = System->CreateDSPByType(FMOD_DSP_TYPE_OSCILLATOR);
  LTone->SetParameterFloat(1, 440);
  // The oscillator plays on a channel of its own, and that channel has no sound behind it, so its
  // current sound wraps a null handle.
  auto LChannel = LTone->PlayWithChannel(nullptr, false);
  LChannel->SetVolume(0.5f);
  Mix(TestRate / 5);
  const size_t LSplit = Left().size();
  LTone->SetParameterFloat(1, 880);
  Mix(TestRate / 5);
  const auto L = Left();
  EXPECT_NEAR(Frequency(L, TestBlock, LSplit), 440, 2);
  EXPECT_NEAR(Peak(L, TestBlock, LSplit), 0.5f, 1e-3);
  EXPECT_NEAR(Frequency(L, LSplit + TestBlock, L.size()), 880, 3);
  EXPECT_TRUE(LChannel->IsPlaying());
  EXPECT_EQ(LChannel->GetCurrentSound()->InternalHandle(), nullptr);
}

TEST_F(TDSPTest, AConnectionsMixScalesTheGroupBelowIt) {
  auto LParent = System->CreateChannelGroup("parent");
  auto LChild = System->CreateChannelGroup("child");
  auto LConnection = std::dynamic_pointer_cast<TVantrelFMODDSPConnection>(LParent->AddGroup(LChild, true));
  ASSERT_NE(LConnection, nullptr);
  EXPECT_EQ(LConnection->Mix(), 1.0f);
  auto LSound = MakeSound(TestRate, ConstantWave(0.5), FMOD_LOOP_NORMAL);
  Play(LSound, LChild);
  // The child's constant 0.5 reaches each side at the connection's mix of one half: 0.5 × 0.5 =
  // 0.25.
  LConnection->SetMix(0.5f);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.25f, 1e-4);
  EXPECT_EQ(LConnection->ConnectionType(), FMOD_DSPCONNECTION_TYPE_STANDARD);
  EXPECT_EQ(LConnection->SystemObject(), nullptr);
  // The connection's matrix places the group below it: all of it on the left.
  TVantrelFMODMixMatrix LLeft{};
  LLeft.OutChannels = LLeft.InChannels = 2;
  LLeft.Matrix[0] = LLeft.Matrix[1] = 1;
  // Entries 0 and 1 both feed the left output, so left takes both sides at 0.25 each, 0.5 in all,
  // with the mix still at 0.5. Right takes nothing, and the read-back shows the same first four
  // entries.
  LConnection->SetMixMatrix(LLeft);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-4);
  EXPECT_NEAR(Right().back(), 0.0f, 1e-6);
  const TVantrelFMODMixMatrix LRead = LConnection->MixMatrix();
  EXPECT_EQ(std::vector<float>(LRead.Matrix, LRead.Matrix + 4), (std::vector<float>{1, 1, 0, 0}));
}

}  // namespace
}  // namespace vantrel::testing
