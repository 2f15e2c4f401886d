/*
 * Registers the two audio units with TUnits by name, each paired with the function that sets it up
 * and the one that tears it down.
 */
#include "lib/audio/audio_units.h"

#include "lib/audio/controller_input_audio_manager.h"
#include "lib/audio/fmod.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibAudioUnits() {
  TUnits::RegisterUnit("Vantrel.Audio.FMOD", &InitializeAudioManager, &FinalizeAudioManager);
  TUnits::RegisterUnit("Vantrel.Controller.Input.AudioManager", &InitializeAudioManagerController,
                       &FinalizeAudioManagerController);
}

}  // namespace vantrel
