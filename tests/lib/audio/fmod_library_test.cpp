// The library's own promises, called through the bound entry points directly:
// handles that are wrong or gone are answered, never followed; what it does not
// do answers one fixed code with its outputs zeroed; the non-real-time output
// advances the clock by one DSP buffer per update.
#include <fstream>
#include <optional>
#include <thread>

#include "audio_test_support.h"

namespace vantrel::testing {
namespace {

using TLibraryTest = TAudioTest;

TEST_F(TLibraryTest, WrongAndStaleHandlesAreAnsweredNotFollowed) {
  int32_t LValue = 0;
  float LFloat = 0;
  void* LGarbage = reinterpret_cast<void*>(uintptr_t(0x12345678));
  EXPECT_EQ(FMOD_Channel_GetPriority(nullptr, &LValue), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(FMOD_Channel_GetPriority(LGarbage, &LValue), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(FMOD_ChannelGroup_GetVolume(LGarbage, &LFloat), FMOD_ERR_INVALID_HANDLE);
  auto LSound = MakeSound(100, ConstantWave(0));
  // A handle of one kind is no handle of another.
  EXPECT_EQ(FMOD_Channel_GetPriority(LSound->InternalHandle(), &LValue), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(FMOD_DSP_GetNumParameters(System->InternalHandle(), &LValue), FMOD_ERR_INVALID_HANDLE);
  // Closing the system ends everything made from it.
  void* LSoundHandle = LSound->InternalHandle();
  FMODCheckResult(FMOD_System_Close(System->InternalHandle()));
  EXPECT_EQ(FMOD_Sound_GetNumSubSounds(LSoundHandle, &LValue), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(FMOD_System_Update(System->InternalHandle()), FMOD_ERR_UNINITIALIZED);
}

TEST_F(TLibraryTest, UnsupportedCallsZeroTheirOutputs) {
  int32_t LCurrent = 7, LMax = 7;
  EXPECT_EQ(FMOD_Memory_GetStats(&LCurrent, &LMax, 0), FMOD_ERR_UNSUPPORTED);
  EXPECT_EQ(LCurrent + LMax, 0);
  auto LEcho = System->CreateDSPByType(FMOD_DSP_TYPE_ECHO);
  void* LInput = &LCurrent;
  void* LConnection = &LCurrent;
  EXPECT_EQ(FMOD_DSP_GetInput(LEcho->InternalHandle(), 0, &LInput, &LConnection), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(LInput, nullptr);
  EXPECT_EQ(LConnection, nullptr);
}

TEST_F(TLibraryTest, CPUUseAndSoundMemoryAreMeasured) {
  const TVantrelFMODSoundRAM LBefore = System->SoundRAM();
  EXPECT_GT(LBefore.Total, 0);
  auto LSound = MakeSound(TestRate, SineWave(440, 0.5), FMOD_LOOP_NORMAL);
  const TVantrelFMODSoundRAM LLoaded = System->SoundRAM();
  EXPECT_GE(LLoaded.CurrentAlloced - LBefore.CurrentAlloced, int32_t(TestRate * sizeof(float)));
  EXPECT_GE(LLoaded.MaxAlloced, LLoaded.CurrentAlloced);
  auto LChannel = Play(LSound);
  auto LEcho = System->CreateDSPByType(FMOD_DSP_TYPE_ECHO);
  LChannel->AddDSP(0, LEcho);
  Mix(TestRate);
  const TVantrelFMODCPUUsage LUsage = System->CPUUsage();
  EXPECT_GT(LUsage.DSP, 0.0f);
  EXPECT_GE(LUsage.Update, 0.0f);
  EXPECT_EQ(LUsage.Stream, 0.0f);
  EXPECT_NEAR(LUsage.Total, LUsage.DSP + LUsage.Geometry + LUsage.Update, 1e-3);
  LChannel->Stop();
  const int32_t LPeak = System->SoundRAM().MaxAlloced;
  LSound.reset();
  const TVantrelFMODSoundRAM LAfter = System->SoundRAM();
  EXPECT_EQ(LAfter.CurrentAlloced, LBefore.CurrentAlloced);
  EXPECT_EQ(LAfter.MaxAlloced, LPeak);
}

TEST_F(TLibraryTest, ASystemIsSetUpBeforeItStartsAndTheNonRealTimeClockCountsBuffers) {
  EXPECT_EQ(FMOD_System_SetOutput(System->InternalHandle(), FMOD_OUTPUTTYPE_NOSOUND), FMOD_ERR_INITIALIZED);
  EXPECT_EQ(FMOD_System_Init(System->InternalHandle(), 32, 0, nullptr), FMOD_ERR_INITIALIZED);
  EXPECT_EQ(System->SoftwareFormat().SampleRate, TestRate);
  EXPECT_EQ(System->GetOutput(), FMOD_OUTPUTTYPE_WAVWRITER_NRT);
  EXPECT_GE(System->Version(), FMODRequiredVersion);

  void* LHandle = nullptr;
  FMODCheckResult(FMOD_System_Create(&LHandle));
  TVantrelFMODSystem LQuiet(LHandle, true);
  LQuiet.SetOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  LQuiet.SetDSPBufferSize({256, 4});
  FMODCheckResult(FMOD_System_Init(LHandle, 8, 0, nullptr));
  uint64_t LClock = 0, LParent = 0;
  LQuiet.MasterChannelGroup()->GetDSPClock(LClock, LParent);
  EXPECT_EQ(LClock, 0u);
  for (int I = 0; I < 3; ++I) LQuiet.Update();
  LQuiet.MasterChannelGroup()->GetDSPClock(LClock, LParent);
  EXPECT_EQ(LClock, 768u);
  EXPECT_EQ(LParent, 768u);
  std::string LName;
  TVantrelFMODDriverInfo LInfo;
  LQuiet.GetDriverInfo(0, LName, LInfo);
  EXPECT_EQ(LName, "No sound output");
  EXPECT_EQ(LInfo.SystemRate, 48000);
}

TEST_F(TLibraryTest, TheRealTimeOutputWithoutADeviceFollowsTheWallClock) {
  void* LHandle = nullptr;
  FMODCheckResult(FMOD_System_Create(&LHandle));
  auto LQuiet = std::make_shared<TVantrelFMODSystem>(LHandle, true);
  LQuiet->SetOutput(FMOD_OUTPUTTYPE_NOSOUND);
  FMODCheckResult(FMOD_System_Init(LHandle, 8, 0, nullptr));
  const std::string LPath = (FTemp / "short.wav").string();
  WriteSound(LPath, 480, ConstantWave(0.5));
  auto LSound = LQuiet->CreateSoundFromFile(LPath, FMOD_DEFAULT, nullptr);
  auto LChannel = LQuiet->PlaySoundWithChannel(LSound, nullptr, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  LQuiet->Update();
  uint64_t LClock = 0, LParent = 0;
  LQuiet->MasterChannelGroup()->GetDSPClock(LClock, LParent);
  EXPECT_GE(LClock, uint64_t(TestRate) * 50 / 1000);
  EXPECT_FALSE(LChannel->IsPlaying());  // 10 ms of sound are long over
}

// The default output: the mix plays on the audio device, whose own thread asks the
// mixer for sound; SDL's stand-in driver plays it into nothing at the real pace.
TEST_F(TLibraryTest, TheDefaultOutputMixesOnTheDevicesThread) {
  std::optional<TScopedEnvironment> LDriver(std::in_place, "SDL_AUDIODRIVER", "dummy");
  void* LHandle = nullptr;
  FMODCheckResult(FMOD_System_Create(&LHandle));
  auto LPlaying = std::make_shared<TVantrelFMODSystem>(LHandle, true);
  LPlaying->SetOutput(FMOD_OUTPUTTYPE_AUTODETECT);
  ::testing::internal::CaptureStderr();
  FMODCheckResult(FMOD_System_Init(LHandle, 8, 0, nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  LDriver.reset();
  EXPECT_EQ(LPlaying->GetOutput(), FMOD_OUTPUTTYPE_AUTODETECT);
  const std::string LPath = (FTemp / "short.wav").string();
  WriteSound(LPath, 4800, ConstantWave(0.5));
  auto LSound = LPlaying->CreateSoundFromFile(LPath, FMOD_DEFAULT, nullptr);
  auto LChannel = LPlaying->PlaySoundWithChannel(LSound, nullptr, false);
  // With an echo on it the channel is rendered by the library on that thread too.
  auto LEcho = LPlaying->CreateDSPByType(FMOD_DSP_TYPE_ECHO);
  LEcho->SetParameterFloat(0, 20);
  LEcho->SetParameterFloat(1, 0);
  LChannel->AddDSP(0, LEcho);
  // Nobody calls Update: the sound plays out, its echo after it, by the device alone.
  ASSERT_TRUE(SleepUntil([&] { return !LChannel->IsPlaying(); }));
  uint64_t LClock = 0, LParent = 0;
  LPlaying->MasterChannelGroup()->GetDSPClock(LClock, LParent);
  EXPECT_GE(LClock, 4800u + 960u);
  // Closing with the thread running ends it first.
  LChannel = LPlaying->PlaySoundWithChannel(LSound, nullptr, false);
  LPlaying.reset();
}

// Whatever device search the output makes, a machine without one gets one line.
TEST_F(TLibraryTest, WithoutADeviceTheDefaultOutputSaysSoInOneLine) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::shared_ptr<TVantrelFMODSystem> LQuiet;
  const std::string LErr = StderrDuring([&] { LQuiet = TVantrelFMODSystem::Create(); });
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(LErr, "<WARNING> FMOD: no audio output device; running without sound\n");
  EXPECT_EQ(LQuiet->GetOutput(), FMOD_OUTPUTTYPE_NOSOUND);
}

// A machine without a sound device: the system still starts, without sound, and the
// console gets one line for it (not the reports of every back-end and of the ALSA library
// that the device search went through). Run as CTest runs it, alone in its process, ALSA
// has no device and is the only back-end; where an earlier test already opened the mixer,
// whatever device the machine has is used, and then nothing may be printed.
TEST_F(TLibraryTest, WithoutADeviceTheSystemStartsSilentAndSaysSoInOneLine) {
  const std::string LNoCards = (FTemp / "asound.conf").string();
  std::ofstream(LNoCards).flush();
  setenv("ALSA_CONFIG_PATH", LNoCards.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "alsa", 1);
  std::shared_ptr<TVantrelFMODSystem> LSystem;
  const std::string LErr = StderrDuring([&] { LSystem = TVantrelFMODSystem::Create(); });
  unsetenv("ALSA_CONFIG_PATH");
  unsetenv("ALSOFT_DRIVERS");
  if (LSystem->GetOutput() == FMOD_OUTPUTTYPE_NOSOUND)
    EXPECT_EQ(LErr, "<WARNING> FMOD: no audio output device; running without sound\n");
  else
    EXPECT_EQ(LErr, "");
  // Silent, it still keeps time and plays.
  const std::string LPath = (FTemp / "short.wav").string();
  WriteSound(LPath, 480, ConstantWave(0.5));
  auto LSound = LSystem->CreateSoundFromFile(LPath, FMOD_DEFAULT, nullptr);
  EXPECT_NE(LSystem->PlaySoundWithChannel(LSound, nullptr, false), nullptr);
}

}  // namespace
}  // namespace vantrel::testing
