// libFuzzer target for sound files, read by the engine's audio library (its decoder for
// WAV, AIFF, FLAC, Ogg and the other formats of libsndfile) from memory through the
// engine's audio binding: the sound is opened, its format and length read, and it is
// played to the end of a few mixed buffers on a system without a device. The library's
// refusals are clean; crashes, sanitizer reports and hangs are faults. The format has no
// writer in the project: nothing to read back.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_system.h"
#include "platform/rtl/sysutils.h"

namespace {

using namespace vantrel;

// One system for the whole run, mixing a buffer per update without a device.
const std::shared_ptr<TVantrelFMODSystem>& System() {
  static const std::shared_ptr<TVantrelFMODSystem> LSystem = [] {
    LoadFMODLibrary(false);
    void* LHandle = nullptr;
    FMODCheckResult(FMOD_System_Create(&LHandle));
    auto LResult = std::make_shared<TVantrelFMODSystem>(LHandle, true);
    LResult->SetOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    FMODCheckResult(FMOD_System_Init(LHandle, 8, 0, nullptr));
    return LResult;
  }();
  return LSystem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantrel;
  const std::shared_ptr<TVantrelFMODSystem>& LSystem = System();
  try {
    std::shared_ptr<TVantrelFMODSound> LSound =
        TVantrelFMODSound::CreateFromStream(LSystem, AData, uint32_t(ASize), FMOD_DEFAULT, nullptr);
    (void)LSound->Format();
    (void)LSound->GetLength(FMOD_TIMEUNIT_PCM);
    std::shared_ptr<TVantrelFMODChannel> LChannel = LSystem->PlaySoundWithChannel(LSound, nullptr, false);
    for (int I = 0; I < 4; ++I) LSystem->Update();
  } catch (const Exception&) {
  }
  LSystem->Update();
  return 0;
}
