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
  void* H = nullptr;
  FMODCheckResult(FMOD_System_CreateSoundGroup(FMODHandleOf(ASystem), AName.c_str(), &H));
  return std::make_shared<TVantrelFMODSoundGroup>(H, true);
}

std::shared_ptr<TVantrelFMODSoundGroup> TVantrelFMODSoundGroup::GetMasterSoundGroup(
    const std::shared_ptr<TVantrelFMODSystem>& ASystem) {
  void* H = nullptr;
  FMODCheckResult(FMOD_System_GetMasterSoundGroup(FMODHandleOf(ASystem), &H));
  return std::make_shared<TVantrelFMODSoundGroup>(H);
}

void* TVantrelFMODSoundGroup::GetSystemObject() const {
  void* H = nullptr;
  FMODCheckResult(FMOD_SoundGroup_GetSystemObject(FHandle, &H));
  return H;
}

std::string TVantrelFMODSoundGroup::Name() const {
  std::array<char, 512> LBuffer{};
  FMODCheckResult(FMOD_SoundGroup_GetName(FHandle, LBuffer.data(), int32_t(LBuffer.size())));
  return FMODBufferText(LBuffer.data(), LBuffer.size());
}

int32_t TVantrelFMODSoundGroup::MaxAudible() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_SoundGroup_GetMaxAudible(FHandle, &V));
  return V;
}

void TVantrelFMODSoundGroup::SetMaxAudible(int32_t AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetMaxAudible(FHandle, AValue));
}

int32_t TVantrelFMODSoundGroup::GetMaxAudibleBehavior() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_SoundGroup_GetMaxAudibleBehavior(FHandle, &V));
  return V;
}

void TVantrelFMODSoundGroup::SetMaxAudibleBehavior(int32_t AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetMaxAudibleBehavior(FHandle, AValue));
}

float TVantrelFMODSoundGroup::MuteFadeSpeed() const {
  float V = 0;
  FMODCheckResult(FMOD_SoundGroup_GetMuteFadeSpeed(FHandle, &V));
  return V;
}

void TVantrelFMODSoundGroup::SetMuteFadeSpeed(float AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetMuteFadeSpeed(FHandle, AValue));
}

float TVantrelFMODSoundGroup::Volume() const {
  float V = 0;
  FMODCheckResult(FMOD_SoundGroup_GetVolume(FHandle, &V));
  return V;
}

void TVantrelFMODSoundGroup::SetVolume(float AValue) { FMODCheckResult(FMOD_SoundGroup_SetVolume(FHandle, AValue)); }

int32_t TVantrelFMODSoundGroup::NumSounds() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_SoundGroup_GetNumSounds(FHandle, &V));
  return V;
}

int32_t TVantrelFMODSoundGroup::NumPlaying() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_SoundGroup_GetNumPlaying(FHandle, &V));
  return V;
}

void* TVantrelFMODSoundGroup::UserData() const {
  void* V = nullptr;
  FMODCheckResult(FMOD_SoundGroup_GetUserData(FHandle, &V));
  return V;
}

void TVantrelFMODSoundGroup::SetUserData(void* AValue) {
  FMODCheckResult(FMOD_SoundGroup_SetUserData(FHandle, AValue));
}

void TVantrelFMODSoundGroup::Stop() { FMODCheckResult(FMOD_SoundGroup_Stop(FHandle)); }

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODSoundGroup::GetSound(int32_t AIndex) const {
  void* H = nullptr;
  FMODCheckResult(FMOD_SoundGroup_GetSound(FHandle, AIndex, &H));
  return std::make_shared<TVantrelFMODSound>(H);
}

}  // namespace vantrel
