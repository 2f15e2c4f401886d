// Mixing cost of the audio library: 32 voices of 3D sounds, each with up to two
// effects in series on its chain (which makes the library render the voice
// itself), moving around the listener, mixed through the non-real-time loopback
// output. One iteration mixes one second of audio, so the time per iteration is
// the CPU time per second of sound; "core_%" gives the process's CPU time (every
// thread's) as a share of one core, "voice_us" the same per voice in microseconds
// per second of sound.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_dsp.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_system.h"

namespace vantrel {
namespace {

constexpr int32_t Rate = 48000;
constexpr uint32_t Block = 1024;
constexpr int Voices = 32;

// A second of a tone as a 32-bit float WAV in memory.
std::vector<uint8_t> ToneWav(double AFrequency) {
  std::vector<float> LSamples(Rate);
  for (int I = 0; I < Rate; ++I) LSamples[size_t(I)] = float(0.2 * std::sin(2 * M_PI * AFrequency * I / Rate));
  const uint32_t LData = uint32_t(LSamples.size() * sizeof(float));
  std::vector<uint8_t> LWav;
  auto Put = [&](const void* P, size_t N) {
    LWav.insert(LWav.end(), static_cast<const uint8_t*>(P), static_cast<const uint8_t*>(P) + N);
  };
  auto Put32 = [&](uint32_t V) { Put(&V, 4); };
  auto Put16 = [&](uint16_t V) { Put(&V, 2); };
  Put("RIFF", 4);
  Put32(36 + LData);
  Put("WAVEfmt ", 8);
  Put32(16);
  Put16(3);  // IEEE float
  Put16(1);
  Put32(Rate);
  Put32(Rate * 4);
  Put16(4);
  Put16(32);
  Put("data", 4);
  Put32(LData);
  Put(LSamples.data(), LData);
  return LWav;
}

double ProcessCpuSeconds() {
  timespec LTime;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &LTime);
  return double(LTime.tv_sec) + double(LTime.tv_nsec) / 1e9;
}

void BM_Mix32Voices3D(benchmark::State& AState) {
  const std::vector<int32_t> LEffects = {int32_t(AState.range(0)), int32_t(AState.range(1))};
  const uintptr_t LModule = LoadFMODLibrary(false);
  {
    void* LHandle = nullptr;
    FMODCheckResult(FMOD_System_Create(&LHandle));
    auto LSystem = std::make_shared<TVantrelFMODSystem>(LHandle, true);
    LSystem->SetOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    LSystem->SetSoftwareFormat({Rate, FMOD_SPEAKERMODE_STEREO, 0});
    LSystem->SetDSPBufferSize({Block, 4});
    FMODCheckResult(FMOD_System_Init(LHandle, Voices, FMOD_INIT_3D_RIGHTHANDED, nullptr));

    std::vector<std::shared_ptr<TVantrelFMODSound>> LSounds;
    std::vector<std::shared_ptr<TVantrelFMODChannel>> LChannels;
    std::vector<std::shared_ptr<TVantrelFMODDSP>> LUnits;
    for (int I = 0; I < Voices; ++I) {
      std::vector<uint8_t> LWav = ToneWav(220.0 + 20 * I);
      LSounds.push_back(TVantrelFMODSound::CreateFromStream(LSystem, LWav.data(), uint32_t(LWav.size()),
                                                            FMOD_3D | FMOD_LOOP_NORMAL | FMOD_OPENMEMORY, nullptr));
      auto LChannel = LSystem->PlaySoundWithChannel(LSounds.back(), nullptr, true);
      for (int32_t LType : LEffects)
        if (LType >= 0) {
          LUnits.push_back(LSystem->CreateDSPByType(LType));
          LChannel->AddDSP(LChannel->GetNumDSPs(), LUnits.back());
        }
      LChannel->SetPaused(false);
      LChannels.push_back(LChannel);
    }
    double LTime = 0;
    const double LCpuStart = ProcessCpuSeconds();
    for (auto _ : AState) {
      for (uint32_t LFrames = 0; LFrames < uint32_t(Rate); LFrames += Block) {
        LTime += double(Block) / Rate;
        for (int I = 0; I < Voices; ++I) {
          const float LAngle = float(LTime * 0.5 + I * 0.2);
          LChannels[size_t(I)]->Set_3DAttributes(
              {{10 * std::cos(LAngle), 0, 10 * std::sin(LAngle)}, {0, 0, 0}, {0, 0, 0}});
        }
        LSystem->Update();
      }
    }
    // Seconds of CPU per second of audio: a share of one core.
    const double LCpuPerSecond = (ProcessCpuSeconds() - LCpuStart) / double(AState.iterations());
    AState.counters["voices"] = double(LSystem->ChannelsPlaying().Channels);
    AState.counters["core_%"] = LCpuPerSecond * 100;
    AState.counters["voice_us"] = LCpuPerSecond * 1e6 / Voices;
    std::string LLabel;
    for (int32_t LType : LEffects)
      if (LType >= 0) LLabel += (LLabel.empty() ? "" : " then ") + std::string(DSPTypes[LType].Name);
    AState.SetLabel(LLabel.empty() ? "no effect" : LLabel);
  }
  UnloadFMODLibrary(LModule);
}

BENCHMARK(BM_Mix32Voices3D)
    ->Args({-1, -1})
    ->Args({FMOD_DSP_TYPE_ECHO, -1})
    ->Args({FMOD_DSP_TYPE_SFXREVERB, -1})
    ->Args({FMOD_DSP_TYPE_CHORUS, -1})
    ->Args({FMOD_DSP_TYPE_LOWPASS, -1})
    // Two effects in series on every voice.
    ->Args({FMOD_DSP_TYPE_LOWPASS, FMOD_DSP_TYPE_ECHO})
    ->Args({FMOD_DSP_TYPE_COMPRESSOR, FMOD_DSP_TYPE_PARAMEQ})
    ->Args({FMOD_DSP_TYPE_CHORUS, FMOD_DSP_TYPE_SFXREVERB})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
