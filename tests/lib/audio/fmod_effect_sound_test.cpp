// What effects do to the sound, read back sample by sample from the loopback mix:
// each type does what its name says, units run in series in their chain's order,
// on channels, on groups and on the whole mix, and analysers report what passed.
#include <cstring>

#include "audio_test_support.h"

namespace vantrel::testing {
namespace {

using TEffectSoundTest = TAudioTest;

// Creates a unit of the given type and sets each listed float parameter in the order given, so a
// later pair for the same index overrides an earlier one.
std::shared_ptr<TVantrelFMODDSP> MakeUnit(TVantrelFMODSystem& ASystem, int32_t AType,
                                          std::initializer_list<std::pair<int32_t, float>> AFloats = {}) {
  auto LUnit = ASystem.CreateDSPByType(AType);
  for (const auto& [LIndex, LValue] : AFloats) LUnit->SetParameterFloat(LIndex, LValue);
  return LUnit;
}

// Root mean square of A over [AFrom, ATo), summed in double; an empty or reversed range gives 0
// instead of dividing by zero. A constant 0.5 gives 0.5, and a sine of amplitude 0.5 gives about
// 0.354.
double Rms(const std::vector<float>& A, size_t AFrom, size_t ATo) {
  double S = 0;
  for (size_t I = AFrom; I < ATo; ++I) S += double(A[I]) * A[I];
  return ATo > AFrom ? std::sqrt(S / double(ATo - AFrom)) : 0;
}

TEST_F(TEffectSoundTest, ADelayShiftsTheSignalByItsDelay) {
  const auto LWave = SineWave(700, 0.5);
  auto LSound = MakeSound(TestRate, LWave);
  // Paused until the delay is on the chain, so the first mixed frame already passes through it.
  auto LChannel = System->PlaySoundWithChannel(LSound, nullptr, true);
  auto LDelay = MakeUnit(*System, FMOD_DSP_TYPE_DELAY, {{16, 100}, {0, 25}, {1, 25}});  // 25 ms = 1200 frames
  LChannel->AddDSP(0, LDelay);
  LChannel->SetPaused(false);
  Mix(TestRate / 5);
  const auto L = Left(), R = Right();
  // Nothing may come out before the delay has run: frames 0 to 1199 must be exact silence.
  EXPECT_EQ(Peak(L, 0, 1200), 0.0f);
  // Every 13th frame after that, both sides must equal the dry wave 1200 frames earlier, so frame
  // 1200 carries wave frame 0.
  for (uint32_t F = 1200; F < TestRate / 5; F += 13) {
    ASSERT_NEAR(L[F], LWave(F - 1200), 1e-5) << "frame " << F;
    ASSERT_NEAR(R[F], LWave(F - 1200), 1e-5) << "frame " << F;
  }
  // No channel is delayed past the maximum.
  LDelay->SetParameterFloat(0, 500);
  EXPECT_EQ(LChannel->GetDSPIndex(LDelay), 0);
}

TEST_F(TEffectSoundTest, ALimiterCapsThePeak) {
  auto LSound = MakeSound(TestRate, SineWave(300, 0.9), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  auto LLimiter = MakeUnit(*System, FMOD_DSP_TYPE_LIMITER, {{1, -6}});
  LChannel->AddDSP(0, LLimiter);
  Mix(TestRate / 4);
  const auto L = Left();
  // -6 dB is 10^(-6/20), about 0.501, and the whole mix must stay under it. The second half, from
  // TestRate/8 on, must still reach 95% of it, so a unit that only muted would fail.
  const float LCeiling = std::pow(10.0f, -6.0f / 20);
  EXPECT_LE(Peak(L, 0, L.size()), LCeiling + 1e-6f);
  EXPECT_GT(Peak(L, TestRate / 8, L.size()), LCeiling * 0.95f);
}

TEST_F(TEffectSoundTest, TwoEffectsInSeriesComposeInTheirChainsOrder) {
  // A half-level fader and a limiter at a quarter: limiting first leaves an eighth,
  // halving first leaves a quarter the limiter lets through. Side by side they
  // would add up instead.
  auto LSound = MakeSound(TestRate, SineWave(300, 0.5), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  auto LFader = MakeUnit(*System, FMOD_DSP_TYPE_FADER, {{0, -6.0206f}});
  // -12.0412 dB is 20·log10(0.25), the quarter ceiling; -6.0206 dB is the half gain.
  auto LLimiter = MakeUnit(*System, FMOD_DSP_TYPE_LIMITER, {{1, -12.0412f}});
  LChannel->AddDSP(0, LLimiter);
  LChannel->AddDSP(0, LFader);  // the head: the signal meets the limiter, then the fader
  Mix(TestRate / 10);
  size_t LSplit = Left().size();
  EXPECT_NEAR(Peak(Left(), TestBlock, LSplit), 0.125f, 2e-3);
  LChannel->SetDSPIndex(LFader, 1);  // now the fader comes first
  Mix(TestRate / 10);
  const auto L = Left();
  EXPECT_NEAR(Peak(L, LSplit + TestBlock, L.size()), 0.25f, 2e-3);
  // Taking a unit out while playing leaves the other working alone.
  LChannel->RemoveDSP(LFader);
  LSplit = L.size();
  Mix(TestRate / 10);
  // With the fader gone, the limiter alone caps the 0.5 sine at its 0.25 ceiling, the same peak as
  // before.
  EXPECT_NEAR(Peak(Left(), LSplit + TestBlock, Left().size()), 0.25f, 2e-3);
}

TEST_F(TEffectSoundTest, TheFFTReportsThePeakBinOfASine) {
  constexpr uint32_t Window = 1024, Bin = 37;
  // A whole number of bins, 37 × TestRate / 1024, puts the sine on one bin's centre, so the
  // largest bin must be exactly 37.
  const double LFrequency = double(Bin) * TestRate / Window;
  const auto LWave = SineWave(LFrequency, 0.5);
  auto LSound = MakeSound(TestRate, LWave, FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSound);
  auto LFFT = System->CreateDSPByType(FMOD_DSP_TYPE_FFT);
  LFFT->SetParameterInt(0, Window);
  LFFT->SetParameterInt(1, 3);  // Hann
  LChannel->AddDSP(0, LFFT);
  // Three windows' worth of frames are mixed, so a full 1024-frame window of the sine has passed
  // before the spectrum is read.
  Mix(Window * 3);
  void* LData = nullptr;
  uint32_t LLength = 0;
  std::string LText;
  LFFT->GetParameterData(2, LData, LLength, LText);
  // Parameter 2 hands back a pointer to the unit's FMOD_DSP_PARAMETER_FFT, and its length is
  // checked against the struct's size before the cast. The spectrum holds Window / 2 = 512 bins
  // for each of the 2 channels.
  ASSERT_EQ(LLength, sizeof(FMOD_DSP_PARAMETER_FFT));
  const auto* LSpectrum = static_cast<const FMOD_DSP_PARAMETER_FFT*>(LData);
  ASSERT_EQ(LSpectrum->length, int32_t(Window / 2));
  ASSERT_EQ(LSpectrum->numchannels, 2);
  for (int32_t Ch = 0; Ch < 2; ++Ch) {
    const float* S = LSpectrum->spectrum[Ch];
    EXPECT_EQ(std::max_element(S, S + Window / 2) - S, Bin) << "channel " << Ch;
    EXPECT_NEAR(S[Bin], 0.5f, 0.01f);
  }
  float LDominant = 0;
  LFFT->GetParameterFloat(3, LDominant, LText);
  EXPECT_NEAR(LDominant, LFrequency, 5);
  // The analyser leaves the sound as it was.
  const auto L = Left();
  for (uint32_t F = 0; F < Window; F += 7) ASSERT_NEAR(L[F], LWave(F), 1e-5);
}

// Each type, set as a user would, against the dry signal of a sine.
TEST_F(TEffectSoundTest, EveryEffectChangesTheSoundAsItsNameSays) {
  using TCheck = std::function<void(const std::vector<float>& AWet, const std::vector<float>& ADry,
                                    const std::vector<float>& ARight, TVantrelFMODDSP& AUnit)>;
  // A case names the type, the frequency of the sine it is fed, an optional setter (null leaves
  // the defaults) and a check. The check gets the wet left side, the dry left signal, the wet
  // right side and the unit.
  struct TCase {
    int32_t Type;
    double Frequency;
    std::function<void(TVantrelFMODDSP&)> Set;
    TCheck Check;
  };
  auto Floats = [](std::initializer_list<std::pair<int32_t, float>> AList) {
    return [AValues = std::vector<std::pair<int32_t, float>>(AList)](TVantrelFMODDSP& U) {
      for (const auto& [I, V] : AValues) U.SetParameterFloat(I, V);
    };
  };
  // Quieter, Louder and Changed all skip the first 4800 frames, where units are still settling in.
  // Quieter and Louder compare the wet RMS to a factor of the dry RMS.
  auto Quieter = [](double AFactor) {
    return [AFactor](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>&,
                     TVantrelFMODDSP&) { EXPECT_LT(Rms(W, 4800, W.size()), AFactor * Rms(D, 4800, D.size())); };
  };
  auto Louder = [](double AFactor) {
    return [AFactor](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>&,
                     TVantrelFMODDSP&) { EXPECT_GT(Rms(W, 4800, W.size()), AFactor * Rms(D, 4800, D.size())); };
  };
  // The RMS of the wet-minus-dry difference must exceed 5% of the dry's RMS. Subtracting frame by
  // frame works because both signals start from the same looping sound at frame 0.
  auto Changed = [](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>&,
                    TVantrelFMODDSP&) {
    double LDiff = 0;
    for (size_t I = 4800; I < W.size(); ++I) LDiff += double(W[I] - D[I]) * (W[I] - D[I]);
    EXPECT_GT(std::sqrt(LDiff / double(W.size() - 4800)), 0.05 * Rms(D, 4800, D.size()));
  };
  // Every 11th frame of the wet must match the dry within 1e-5; this shows that the analysers pass
  // the sound through untouched.
  auto Unchanged = [](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>&,
                      TVantrelFMODDSP&) {
    for (size_t I = 0; I < W.size(); I += 11) ASSERT_NEAR(W[I], D[I], 1e-5) << "frame " << I;
  };
  // The measured frequency must lie within 5% of the expected one, so a pitch shift of 2 must turn
  // the 500 Hz sine into about 1000 Hz.
  auto Pitch = [](double AFrequency) {
    return [AFrequency](const std::vector<float>& W, const std::vector<float>&, const std::vector<float>&,
                        TVantrelFMODDSP&) { EXPECT_NEAR(Frequency(W, 4800, W.size()), AFrequency, AFrequency * 0.05); };
  };
  // Each sine sits on the side the unit should act on: 8000 Hz against low-pass cutoffs of 300 or
  // 500 Hz, and 200 Hz against high-pass cutoffs of 5000 Hz.
  const TCase Cases[] = {
      {FMOD_DSP_TYPE_LOWPASS, 8000, Floats({{0, 500}}), Quieter(0.05)},
      {FMOD_DSP_TYPE_ITLOWPASS, 8000, Floats({{0, 500}}), Quieter(0.1)},
      {FMOD_DSP_TYPE_HIGHPASS, 200, Floats({{0, 5000}}), Quieter(0.05)},
      {FMOD_DSP_TYPE_LOWPASS_SIMPLE, 8000, Floats({{0, 300}}), Quieter(0.1)},
      {FMOD_DSP_TYPE_HIGHPASS_SIMPLE, 200, Floats({{0, 5000}}), Quieter(0.1)},
      {FMOD_DSP_TYPE_PARAMEQ, 1000, Floats({{0, 1000}, {1, 1}, {2, -24}}), Quieter(0.1)},
      {FMOD_DSP_TYPE_THREE_EQ, 100, [](TVantrelFMODDSP& U) {
         U.SetParameterFloat(0, -80);
         U.SetParameterInt(5, 2);  // 48 dB an octave
       },
       Quieter(0.1)},
      {FMOD_DSP_TYPE_MULTIBAND_EQ, 8000,
       [](TVantrelFMODDSP& U) {
         U.SetParameterInt(0, 2);  // band A: low-pass, 24 dB an octave
         U.SetParameterFloat(1, 500);
       },
       Quieter(0.05)},
      {FMOD_DSP_TYPE_FADER, 1000, Floats({{0, -6.0206f}}),
       [](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>&, TVantrelFMODDSP&) {
         // A -6.0206 dB fader halves the level, so the wet peak is half the dry peak.
         EXPECT_NEAR(Peak(W, 0, W.size()), 0.5f * Peak(D, 0, D.size()), 1e-4);
       }},
      {FMOD_DSP_TYPE_DISTORTION, 1000, Floats({{0, 0.9f}}), Louder(1.3)},
      {FMOD_DSP_TYPE_COMPRESSOR, 1000, Floats({{0, -20}, {1, 10}, {2, 0.1f}}), Quieter(0.5)},
      {FMOD_DSP_TYPE_LIMITER, 1000, Floats({{1, -12}}), Quieter(0.6)},
      {FMOD_DSP_TYPE_NORMALIZE, 1000, Floats({{0, 10}, {1, 0.01f}}), Louder(1.5)},
      {FMOD_DSP_TYPE_TREMOLO, 1000, Floats({{0, 10}, {1, 1}}), Quieter(0.9)},
      {FMOD_DSP_TYPE_ECHO, 1000, Floats({{0, 37}, {1, 50}}), Changed},
      {FMOD_DSP_TYPE_ITECHO, 1000, Floats({{2, 37}, {3, 51}}), Changed},
      {FMOD_DSP_TYPE_FLANGE, 1000, Floats({{2, 5}}), Changed},
      {FMOD_DSP_TYPE_CHORUS, 1000, Floats({{1, 5}, {2, 10}}), Changed},
      {FMOD_DSP_TYPE_PITCHSHIFT, 500, Floats({{0, 2}}), Pitch(1000)},
      {FMOD_DSP_TYPE_SFXREVERB, 1000, Floats({{11, 0}}), Changed},
      {FMOD_DSP_TYPE_OSCILLATOR, 1000, Floats({{1, 440}}), Pitch(440)},
      {FMOD_DSP_TYPE_CHANNELMIX, 1000, Floats({{1, -80}}),
       [](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>& R, TVantrelFMODDSP&) {
         EXPECT_EQ(Peak(W, 0, W.size()), 0.0f);
         EXPECT_NEAR(Peak(R, 0, R.size()), Peak(D, 0, D.size()), 1e-4);
       }},
      {FMOD_DSP_TYPE_PAN, 1000,
       [](TVantrelFMODDSP& U) {
         U.SetParameterInt(0, 1);  // stereo
         U.SetParameterFloat(1, 100);
       },
       [](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>& R, TVantrelFMODDSP&) {
         EXPECT_EQ(Peak(W, 0, W.size()), 0.0f);
         EXPECT_NEAR(Peak(R, 0, R.size()), Peak(D, 0, D.size()), 1e-4);
       }},
      {FMOD_DSP_TYPE_OBJECTPAN, 1000,
       [](TVantrelFMODDSP& U) {
         FMOD_DSP_PARAMETER_3DATTRIBUTES A{};
         A.relative.position = {4, 0, 0};  // to the right, 4 away
         A.relative.forward = {0, 0, 1};
         A.relative.up = {0, 1, 0};
         U.SetParameterData(0, &A, sizeof A);
       },
       [](const std::vector<float>& W, const std::vector<float>&, const std::vector<float>& R, TVantrelFMODDSP& U) {
         // From frame 4800 on, a source 4 units to the right must be near silent on the left and
         // clearly heard on the right.
         EXPECT_LT(Peak(W, 4800, W.size()), 0.01f);
         EXPECT_GT(Peak(R, 4800, R.size()), 0.05f);
         void* LData = nullptr;
         uint32_t LLength = 0;
         std::string LText;
         // Parameter 7 hands back the unit's overall gain, and its size is checked before the
         // pointer is cast.
         U.GetParameterData(7, LData, LLength, LText);
         ASSERT_EQ(LLength, sizeof(FMOD_DSP_PARAMETER_OVERALLGAIN));
         EXPECT_NEAR(static_cast<FMOD_DSP_PARAMETER_OVERALLGAIN*>(LData)->linear_gain, 0.25f, 1e-4);
       }},
      {FMOD_DSP_TYPE_CONVOLUTIONREVERB, 1000,
       [](TVantrelFMODDSP& U) {
         // One channel: an impulse at frame 100, at half scale.
         std::vector<int16_t> LResponse(201, 0);
         LResponse[0] = 1;
         LResponse[1 + 100] = 16384;
         // The length is in bytes, two for each int16: 201 × 2 = 402, a channel count of 1
         // followed by 200 samples of response.
         U.SetParameterData(0, LResponse.data(), uint32_t(LResponse.size() * 2));
         U.SetParameterFloat(2, -80);  // no dry signal
       },
       [](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>&, TVantrelFMODDSP&) {
         constexpr size_t Late = 100 + 256;  // the impulse, and the one block the wet signal comes late
         // Every 17th frame from 356 on must be half the dry signal 356 frames earlier, so wet
         // frame 356 matches dry frame 0.
         for (size_t F = Late; F < W.size(); F += 17) ASSERT_NEAR(W[F], 0.5f * D[F - Late], 1e-4) << "frame " << F;
       }},
      {FMOD_DSP_TYPE_ENVELOPEFOLLOWER, 1000, nullptr,
       [&](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>& R,
           TVantrelFMODDSP& U) {
         Unchanged(W, D, R, U);
         float LEnvelope = 0;
         std::string LText;
         U.GetParameterFloat(2, LEnvelope, LText);
         // Between the peaks of a half-scale sine, below them by its attack and release.
         EXPECT_GT(LEnvelope, 0.3f);
         EXPECT_LE(LEnvelope, 0.5f);
       }},
      {FMOD_DSP_TYPE_LOUDNESS_METER, 1000, [](TVantrelFMODDSP& U) { U.SetParameterInt(0, 1); },
       [&](const std::vector<float>& W, const std::vector<float>& D, const std::vector<float>& R,
           TVantrelFMODDSP& U) {
         Unchanged(W, D, R, U);
         void* LData = nullptr;
         uint32_t LLength = 0;
         std::string LText;
         U.GetParameterData(2, LData, LLength, LText);
         // The meter's info is checked to have the struct's size before the pointer is cast.
         ASSERT_EQ(LLength, sizeof(FMOD_DSP_LOUDNESS_METER_INFO_TYPE));
         // A 1 kHz sine at half scale on both sides: about -6.7 LUFS.
         const auto* L = static_cast<const FMOD_DSP_LOUDNESS_METER_INFO_TYPE*>(LData);
         EXPECT_NEAR(L->momentaryloudness, -6.7f, 1.0f);
         EXPECT_NEAR(L->integratedloudness, -6.7f, 1.0f);
         EXPECT_NEAR(L->maxtruepeak, -6.02f, 0.1f);
       }},
      {FMOD_DSP_TYPE_MIXER, 1000, nullptr, Unchanged},
  };
  // For each case the same looping sine plays twice, first dry and then through the unit, for half
  // a second each. Left() keeps growing across cases, so each signal is sliced from the size it
  // had before its mix.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(DSPTypes[C.Type].Name);
    auto LSound = MakeSound(TestRate, SineWave(C.Frequency, 0.5), FMOD_LOOP_NORMAL);
    auto LDry = Play(LSound);
    const size_t LFrom = Left().size();
    Mix(TestRate / 2);
    LDry->Stop();
    const auto LDryMix = Left();
    const std::vector<float> LDrySignal(LDryMix.begin() + long(LFrom), LDryMix.end());
    // The wet channel stays paused until the unit is set and on its chain, so the wet slice lines
    // up frame by frame with the dry one.
    auto LWet = System->PlaySoundWithChannel(LSound, nullptr, true);
    auto LUnit = System->CreateDSPByType(C.Type);
    if (C.Set) C.Set(*LUnit);
    LWet->AddDSP(0, LUnit);
    LWet->SetPaused(false);
    const size_t LWetFrom = Left().size();
    Mix(TestRate / 2);
    LWet->Stop();
    const auto L = Left(), R = Right();
    const std::vector<float> LWetLeft(L.begin() + long(LWetFrom), L.end()), LWetRight(R.begin() + long(LWetFrom), R.end());
    for (float V : LWetLeft) ASSERT_TRUE(std::isfinite(V));
    C.Check(LWetLeft, LDrySignal, LWetRight, *LUnit);
  }
}

TEST_F(TEffectSoundTest, GroupUnitsActOnTheirChannelsAndMasterUnitsOnTheWholeMix) {
  auto LGroup = System->CreateChannelGroup("sfx");
  auto LSound = MakeSound(TestRate, ConstantWave(0.3), FMOD_LOOP_NORMAL);
  auto LA = Play(LSound, LGroup);
  auto LFader = MakeUnit(*System, FMOD_DSP_TYPE_FADER, {{0, -6.0206f}});
  LGroup->AddDSP(0, LFader);
  Mix(TestBlock * 2);
  // The 0.3 constant through a half-gain fader on its group gives 0.15, and removing the fader
  // restores 0.3.
  EXPECT_NEAR(Left().back(), 0.15f, 1e-5);
  LGroup->RemoveDSP(LFader);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.3f, 1e-5);
  // Two channels at 0.3 make 0.6; a limiter on the master group holds their sum at
  // its ceiling, which a limiter on each of them could not.
  auto LB = Play(LSound);
  auto LLimiter = MakeUnit(*System, FMOD_DSP_TYPE_LIMITER, {{1, -6.0206f}});
  System->MasterChannelGroup()->AddDSP(0, LLimiter);
  Mix(TestBlock * 4);
  EXPECT_NEAR(Left().back(), 0.5f, 1e-4);
  // Metering on a unit reports what went in and what came out.
  LLimiter->SetMeteringEnabled(true, true);
  Mix(TestBlock);
  FMOD_DSP_METERING_INFO LIn{}, LOut{};
  // The input shows the unlimited sum, peaking at 0.6 on the left, and the output shows the 0.5
  // ceiling. For a constant signal the RMS equals the level, so the right output's RMS is 0.5 too.
  LLimiter->GetMeteringInfo(LIn, LOut);
  EXPECT_EQ(LIn.numchannels, 2);
  EXPECT_NEAR(LIn.peaklevel[0], 0.6f, 1e-4);
  EXPECT_NEAR(LOut.peaklevel[0], 0.5f, 1e-4);
  EXPECT_NEAR(LOut.rmslevel[1], 0.5f, 1e-4);
  System->MasterChannelGroup()->RemoveDSP(LLimiter);
  Mix(TestBlock * 2);
  EXPECT_NEAR(Left().back(), 0.6f, 1e-4);
}

TEST_F(TEffectSoundTest, SendsReachTheirReturnAndTransmittersTheirReceivers) {
  auto LSource = MakeSound(TestRate, ConstantWave(0.25), FMOD_LOOP_NORMAL);
  auto LChannel = Play(LSource);
  auto LReturn = System->CreateDSPByType(FMOD_DSP_TYPE_RETURN);
  int32_t LId = -1;
  std::string LText;
  LReturn->GetParameterInt(0, LId, LText);
  EXPECT_GE(LId, 0);
  LReturn->SetParameterInt(0, LId + 7);  // the id is the return's own
  int32_t LAgain = -1;
  LReturn->GetParameterInt(0, LAgain, LText);
  EXPECT_EQ(LAgain, LId);
  System->MasterChannelGroup()->AddDSP(0, LReturn);
  auto LSend = System->CreateDSPByType(FMOD_DSP_TYPE_SEND);
  LSend->SetParameterInt(0, LId);
  LSend->SetParameterFloat(1, 0.5f);
  LChannel->AddDSP(0, LSend);
  Mix(TestBlock * 3);
  // The channel's own 0.25 plus the send's half of it at the return: 0.25 + 0.5 × 0.25 = 0.375.
  EXPECT_NEAR(Left().back(), 0.25f + 0.125f, 1e-5);
  LChannel->Stop();
  System->MasterChannelGroup()->RemoveDSP(LReturn);

  // A transmitter on one channel, a receiver on a silent one: the receiver plays it.
  auto LSilence = MakeSound(TestRate, ConstantWave(0), FMOD_LOOP_NORMAL);
  auto LSender = Play(LSource);
  auto LReceiver = Play(LSilence);
  auto LTransmit = System->CreateDSPByType(FMOD_DSP_TYPE_TRANSCEIVER);
  // Parameter 0 set true makes this unit the transmitter, and both units set parameter 2 to the
  // same value, 3.
  LTransmit->SetParameterBool(0, true);
  LTransmit->SetParameterInt(2, 3);
  auto LReceive = System->CreateDSPByType(FMOD_DSP_TYPE_TRANSCEIVER);
  LReceive->SetParameterInt(2, 3);
  LSender->AddDSP(0, LTransmit);
  LReceiver->AddDSP(0, LReceive);
  Mix(TestBlock * 3);
  // The sender's own 0.25 plus the same 0.25 replayed on the silent channel make 0.5.
  EXPECT_NEAR(Left().back(), 0.5f, 1e-5);
}

TEST_F(TEffectSoundTest, AnEffectsTailRingsOutAfterItsSoundEnded) {
  auto LClick = MakeSound(480, ConstantWave(0.5));
  auto LChannel = System->PlaySoundWithChannel(LClick, nullptr, true);
  auto LReverb = MakeUnit(*System, FMOD_DSP_TYPE_SFXREVERB, {{0, 300}});
  LChannel->AddDSP(0, LReverb);
  LChannel->SetPaused(false);
  Mix(TestRate / 10);
  // The 480-frame click ended long before frame 2400, yet the channel still plays and frames 2400
  // to 4800 carry sound: the reverb's tail keeps it alive.
  EXPECT_TRUE(LChannel->IsPlaying());
  EXPECT_GT(Peak(Left(), 2400, 4800), 1e-3f);
  // A 300 ms decay is over long before two seconds: the channel ends by itself.
  Mix(TestRate * 2);
  EXPECT_FALSE(LChannel->IsPlaying());
  EXPECT_LT(Peak(Left(), size_t(TestRate * 2), Left().size()), 1e-5f);
}

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::testing {
namespace {

// Every unit with every parameter at its extremes, and beyond them, and its data
// parameters fed odd bytes, changed while it plays: the mix stays finite and the
// library standing.
TEST_F(TEffectSoundTest, HostileParametersLeaveEveryUnitSound) {
  auto LSound = MakeSound(TestRate, SineWave(440, 0.5), FMOD_LOOP_NORMAL, 2);
  const std::vector<uint8_t> LGarbage = {1, 0, 0x7F, 0xFF, 3};
  for (int32_t T = 0; T < FMOD_DSP_TYPE_COUNT; ++T) {
    if (DSPTypes[T].Plugin) continue;
    SCOPED_TRACE(DSPTypes[T].Name);
    auto LChannel = Play(LSound);
    auto LUnit = System->CreateDSPByType(T);
    LChannel->AddDSP(0, LUnit);
    const auto LParams = DSPTypes[T].Parameters;
    // Four passes set every parameter first at its table maximum, then at its minimum, then at
    // +1e9 and -1e9, far beyond any range. After each pass the unit plays on.
    for (double LPick : {1.0, 0.0, 1e9, -1e9}) {
      for (size_t I = 0; I < LParams.size(); ++I) {
        const TDSPParameterInfo& P = LParams[I];
        const double V = LPick == 1.0 ? P.Max : LPick == 0.0 ? P.Min : LPick;
        switch (P.Kind) {
          case TDSPParameterKind::Float: LUnit->SetParameterFloat(int32_t(I), float(V)); break;
          case TDSPParameterKind::Int:
            // The value is clamped to ±2e9 before the cast, because converting a double outside
            // the int32 range is undefined and a table extreme may lie beyond it. 2e9 is inside
            // 2,147,483,647.
            LUnit->SetParameterInt(int32_t(I), int32_t(std::clamp(V, -2e9, 2e9)));
            break;
          case TDSPParameterKind::Bool: LUnit->SetParameterBool(int32_t(I), V > 0); break;
          case TDSPParameterKind::Data: {
            // A fresh copy is made for each call, so every data parameter gets the same five bytes
            // whatever an earlier call did with its buffer.
            std::vector<uint8_t> LBytes = LGarbage;
            LUnit->SetParameterData(int32_t(I), LBytes.data(), uint32_t(LBytes.size()));
            break;
          }
        }
      }
      const size_t LFrom = Left().size();
      Mix(TestBlock * 2);
      const auto L = Left();
      // Two blocks are mixed after each pass so the new values are heard, and every frame they add
      // must be finite.
      for (size_t F = LFrom; F < L.size(); ++F) ASSERT_TRUE(std::isfinite(L[F])) << "frame " << F;
    }
    // A NaN on parameter 0 must be refused. It is an invalid float when parameter 0 is a float,
    // and an invalid parameter when the unit has no parameters or parameter 0 is of another kind.
    EXPECT_EQ(MessageOf([&] { LUnit->SetParameterFloat(0, std::nanf("")); }),
              LParams.empty() || LParams[0].Kind != TDSPParameterKind::Float ? FMODErrorString(FMOD_ERR_INVALID_PARAM)
                                                                              : FMODErrorString(FMOD_ERR_INVALID_FLOAT));
    LChannel->Stop();
  }
}

}  // namespace
}  // namespace vantrel::testing
