/*
 * Wraps a sound group handle of the audio library; a sound group caps how many of its sounds are
 * heard at once and scales their volume. Create makes a new group on the system's handle.
 * GetMasterSoundGroup and GetSound go through FMODLookup to reach groups and sounds that already
 * exist in the library. The remaining accessors pass FHandle to one library call each and route
 * the result code through FMODCheckResult. The destructor releases the handle only when the
 * wrapper owns it.
 */
#include "lib/audio/fmod_sound_group.h"

#include <array>

#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_system.h"

namespace vantrel {

TVantrelFMODSoundGroup::~TVantrelFMODSoundGroup() {
  if (FHandle && FOwnsHandle) FMODReleaseQuietly(FMOD_SoundGroup_Release, FHandle);
}

std::shared_ptr<TVantrelFMODSoundGroup> TVantrelFMODSoundGroup::Create(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                       const std::string& AName) {
  return FMODCreate<TVantrelFMODSoundGroup>(FMOD_System_CreateSoundGroup, FMODHandleOf(ASystem), AName.c_str());
}

std::shared_ptr<TVantrelFMODSoundGroup> TVantrelFMODSoundGroup::GetMasterSoundGroup(
    const std::shared_ptr<TVantrelFMODSystem>& ASystem) {
  // The master group is looked up rather than created, since it comes with the system.
  return FMODLookup<TVantrelFMODSoundGroup>(FMOD_System_GetMasterSoundGroup, FMODHandleOf(ASystem));
}

void* TVantrelFMODSoundGroup::GetSystemObject() const {
  return FMODGetValue<void*>(FMOD_SoundGroup_GetSystemObject, FHandle);
}

std::string TVantrelFMODSoundGroup::Name() const {
  return FMODGetText(FMOD_SoundGroup_GetName, FHandle);
}

int32_t TVantrelFMODSoundGroup::MaxAudible() const {
  return FMODGetValue<int32_t>(FMOD_SoundGroup_GetMaxAudible, FHandle);
}

void TVantrelFMODSoundGroup::SetMaxAudible(int32_t AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetMaxAudible(FHandle, AValue));
}

int32_t TVantrelFMODSoundGroup::GetMaxAudibleBehavior() const {
  // The behavior is the library's enumeration value as a raw integer, with no checking here.
  return FMODGetValue<int32_t>(FMOD_SoundGroup_GetMaxAudibleBehavior, FHandle);
}

void TVantrelFMODSoundGroup::SetMaxAudibleBehavior(int32_t AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetMaxAudibleBehavior(FHandle, AValue));
}

float TVantrelFMODSoundGroup::MuteFadeSpeed() const {
  return FMODGetValue<float>(FMOD_SoundGroup_GetMuteFadeSpeed, FHandle);
}

void TVantrelFMODSoundGroup::SetMuteFadeSpeed(float AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetMuteFadeSpeed(FHandle, AValue));
}

float TVantrelFMODSoundGroup::Volume() const {
  return FMODGetValue<float>(FMOD_SoundGroup_GetVolume, FHandle);
}

void TVantrelFMODSoundGroup::SetVolume(float AValue) { FMODCheckResult(FMOD_SoundGroup_SetVolume(FHandle, AValue)); }

int32_t TVantrelFMODSoundGroup::NumSounds() const {
  return FMODGetValue<int32_t>(FMOD_SoundGroup_GetNumSounds, FHandle);
}

int32_t TVantrelFMODSoundGroup::NumPlaying() const {
  return FMODGetValue<int32_t>(FMOD_SoundGroup_GetNumPlaying, FHandle);
}

void* TVantrelFMODSoundGroup::UserData() const {
  return FMODGetValue<void*>(FMOD_SoundGroup_GetUserData, FHandle);
}

void TVantrelFMODSoundGroup::SetUserData(void* AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetUserData(FHandle, AValue));
}

void TVantrelFMODSoundGroup::Stop() { FMODCheckResult(FMOD_SoundGroup_Stop(FHandle)); }

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODSoundGroup::GetSound(int32_t AIndex) const {
  // The wrapper is made as a sound but handed back as the base interface, so callers need a cast
  // to reach the sound's own methods.
  return FMODLookup<TVantrelFMODSound>(FMOD_SoundGroup_GetSound, FHandle, AIndex);
}

}  // namespace vantrel
