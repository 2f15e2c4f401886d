// Shared by the audio tests: a system that mixes through the loopback mixer into
// a WAV file the test reads back, sounds written on the fly, and measures of the
// mixed signal.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_dsp.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_system.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel::testing {

inline constexpr int32_t TestRate = 48000;
inline constexpr uint32_t TestBlock = 480;  // one Update mixes 10 ms

// Writes AFrames frames of AWave(frame) to a sound file (float WAV unless told).
template <class TWave>
void WriteSound(const std::string& APath, uint32_t AFrames, TWave AWave, int AChannels = 1,
                int AFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT, int ARate = TestRate) {
  SF_INFO LInfo{};
  LInfo.samplerate = ARate;
  LInfo.channels = AChannels;
  LInfo.format = AFormat;
  SNDFILE* LFile = sf_open(APath.c_str(), SFM_WRITE, &LInfo);
  ASSERT_NE(LFile, nullptr) << sf_strerror(nullptr);
  // Samples are interleaved, frame F channel C at F * AChannels + C, and every channel gets the
  // same value; with two channels frame 3 fills indices 6 and 7.
  std::vector<float> LSamples(size_t(AFrames) * size_t(AChannels));
  for (uint32_t F = 0; F < AFrames; ++F)
    for (int C = 0; C < AChannels; ++C) LSamples[size_t(F) * size_t(AChannels) + size_t(C)] = float(AWave(F));
  sf_writef_float(LFile, LSamples.data(), AFrames);
  sf_close(LFile);
}

inline auto SineWave(double AFrequency, double AAmplitude, int ARate = TestRate) {
  // The phase is 2π · AFrequency · F / ARate, so 1000 Hz at 48000 frames a second repeats every 48
  // frames.
  return [=](uint32_t F) { return AAmplitude * std::sin(2 * M_PI * AFrequency * F / ARate); };
}

inline auto ConstantWave(double AValue) {
  return [=](uint32_t) { return AValue; };
}

// One channel of a mixed WAV file.
inline std::vector<float> ReadChannel(const std::string& APath, int AChannel) {
  SF_INFO LInfo{};
  SNDFILE* LFile = sf_open(APath.c_str(), SFM_READ, &LInfo);
  // A file that cannot be opened gives an empty vector, for which Peak and Frequency both return
  // 0.
  if (!LFile) return {};
  std::vector<float> LAll(size_t(LInfo.frames) * size_t(LInfo.channels));
  sf_readf_float(LFile, LAll.data(), LInfo.frames);
  sf_close(LFile);
  std::vector<float> LResult(size_t(LInfo.frames));
  // Picks AChannel out of the interleaved frames read above.
  for (size_t F = 0; F < LResult.size(); ++F) LResult[F] = LAll[F * size_t(LInfo.channels) + size_t(AChannel)];
  return LResult;
}

// The message of the exception a call raises.
inline std::string MessageOf(const std::function<void()>& ACall) {
  // Only Exception is caught, so any other exception reaches the test; a call that returns
  // normally yields the text below.
  try {
    ACall();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "no exception";
}

inline float Peak(const std::vector<float>& A, size_t AFrom, size_t ATo) {
  float LPeak = 0;
  // The range is clipped to the vector's size, and an empty range gives 0.
  for (size_t I = AFrom; I < std::min(ATo, A.size()); ++I) LPeak = std::max(LPeak, std::fabs(A[I]));
  return LPeak;
}

// Frequency from the rising zero crossings between AFrom and ATo.
inline double Frequency(const std::vector<float>& A, size_t AFrom, size_t ATo, int ARate = TestRate) {
  size_t LFirst = 0, LLast = 0;
  int LCount = 0;
  // Starting at AFrom + 1 keeps I - 1 inside the range; a rising crossing goes from negative to
  // zero or above.
  for (size_t I = AFrom + 1; I < std::min(ATo, A.size()); ++I)
    if (A[I - 1] < 0 && A[I] >= 0) {
      if (LCount == 0) LFirst = I;
      LLast = I;
      ++LCount;
    }
  // N crossings span N - 1 periods: crossings at 100, 148 and 196 give 2 · 48000 / 96 = 1000 Hz.
  // Fewer than two crossings give 0.
  return LCount > 1 ? double(LCount - 1) * ARate / double(LLast - LFirst) : 0;
}

// Tests against the real library, mixing into a WAV file per test.
class TAudioTest : public ::testing::Test {
 protected:
  // The library is loaded once for the whole suite, and GModule keeps it until TearDownTestSuite
  // unloads it.
  static void SetUpTestSuite() { GModule = LoadFMODLibrary(false); }
  static void TearDownTestSuite() { UnloadFMODLibrary(GModule); }

  void SetUp() override {
    void* H = nullptr;
    FMODCheckResult(FMOD_System_Create(&H));
    // The non-realtime WAV writer mixes only when Update is called, into the file whose name Init
    // receives as its extra driver data.
    FMODCheckResult(FMOD_System_SetOutput(H, FMOD_OUTPUTTYPE_WAVWRITER_NRT));
    FMODCheckResult(FMOD_System_SetSoftwareFormat(H, TestRate, FMOD_SPEAKERMODE_STEREO, 0));
    // Blocks of TestBlock frames, so each Update writes one block to the file.
    FMODCheckResult(FMOD_System_SetDSPBufferSize(H, TestBlock, 4));
    // Set before Init, which is handed a pointer to this string's characters.
    FOutput = (FTemp / "mix.wav").string();
    FMODCheckResult(FMOD_System_Init(H, 32, FMOD_INIT_3D_RIGHTHANDED, FOutput.data()));
    System = std::make_shared<TVantrelFMODSystem>(H, true);
  }

  // System is dropped here, before the fixture's members, FTemp among them, are destroyed.
  void TearDown() override { System.reset(); }

  // Mixes AFrames frames (rounded up to whole updates).
  void Mix(uint32_t AFrames) {
    // Whole blocks only: 1000 frames run updates at 0, 480 and 960, mixing 1440 frames.
    for (uint32_t N = 0; N < AFrames; N += TestBlock) System->Update();
  }
  std::vector<float> Left() const { return ReadChannel(FOutput, 0); }
  std::vector<float> Right() const { return ReadChannel(FOutput, 1); }
  uint64_t Clock() const {
    uint64_t LClock = 0, LParent = 0;
    // Only the master group's own clock is returned; the parent clock is discarded.
    System->MasterChannelGroup()->GetDSPClock(LClock, LParent);
    return LClock;
  }

  template <class TWave>
  std::shared_ptr<TVantrelFMODSound> MakeSound(uint32_t AFrames, TWave AWave, uint32_t AMode = FMOD_DEFAULT,
                                               int AChannels = 1) {
    // FSounds numbers the files (sound0.wav, sound1.wav, …) so sounds within one test never
    // overwrite each other.
    const std::string LPath = (FTemp / ("sound" + std::to_string(FSounds++) + ".wav")).string();
    WriteSound(LPath, AFrames, AWave, AChannels);
    return System->CreateSoundFromFile(LPath, AMode, nullptr);
  }

  std::shared_ptr<TVantrelFMODChannel> Play(const std::shared_ptr<TVantrelFMODSound>& ASound,
                                            const std::shared_ptr<TVantrelFMODChannelGroup>& AGroup = nullptr) {
    return System->PlaySoundWithChannel(ASound, AGroup, false);
  }

  TempDir FTemp;
  std::string FOutput;
  int FSounds = 0;
  std::shared_ptr<TVantrelFMODSystem> System;
  static inline uintptr_t GModule = 0;
};

}  // namespace vantrel::testing
