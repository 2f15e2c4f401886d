// The library's own promises, called through the bound entry points directly:
// handles that are wrong or gone are answered, never followed; what it does not
// do answers one fixed code with its outputs zeroed; the non-real-time output
// advances the clock by one DSP buffer per update.
#include <fstream>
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
  float LDsp = 7, LStream = 7, LGeometry = 7, LUpdate = 7, LTotal = 7;
  EXPECT_EQ(FMOD_System_GetCPUUsage(System->InternalHandle(), &LDsp, &LStream, &LGeometry, &LUpdate, &LTotal),
            FMOD_ERR_UNSUPPORTED);
  EXPECT_EQ(LDsp + LStream + LGeometry + LUpdate + LTotal, 0.0f);
  int32_t LCurrent = 7, LMax = 7;
  EXPECT_EQ(FMOD_Memory_GetStats(&LCurrent, &LMax, 0), FMOD_ERR_UNSUPPORTED);
  EXPECT_EQ(LCurrent + LMax, 0);
  auto LSound = MakeSound(100, ConstantWave(0));
  auto LChannel = System->PlaySoundWithChannel(LSound, nullptr, true);
  float LMatrix[16] = {7};
  int32_t LOut = 7, LIn = 7;
  EXPECT_EQ(FMOD_Channel_GetMixMatrix(LChannel->InternalHandle(), LMatrix, &LOut, &LIn, 0), FMOD_ERR_UNSUPPORTED);
  EXPECT_EQ(LOut + LIn, 0);
  EXPECT_THROW(System->CPUUsage(), Exception);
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
