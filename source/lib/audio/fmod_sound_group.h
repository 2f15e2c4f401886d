// The wrapper of a sound group, which limits and scales the sounds given to it.
#pragma once

#include <memory>
#include <string>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_intf_sound_group.h"

namespace vantrel {

class TVantrelFMODSystem;

class TVantrelFMODSoundGroup : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;
  ~TVantrelFMODSoundGroup() override;

  static std::shared_ptr<TVantrelFMODSoundGroup> Create(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                        const std::string& AName);
  // The system's master group, which the system owns.
  static std::shared_ptr<TVantrelFMODSoundGroup> GetMasterSoundGroup(const std::shared_ptr<TVantrelFMODSystem>& ASystem);

  void* GetSystemObject() const override;

  std::string Name() const;
  int32_t MaxAudible() const;
  void SetMaxAudible(int32_t AValue);
  int32_t GetMaxAudibleBehavior() const;
  void SetMaxAudibleBehavior(int32_t AValue);
  float MuteFadeSpeed() const;
  void SetMuteFadeSpeed(float AValue);
  float Volume() const;
  void SetVolume(float AValue);
  int32_t NumSounds() const;
  int32_t NumPlaying() const;
  void* UserData() const;
  void SetUserData(void* AValue);
  void Stop();
  // A sound wrapper, handed out as the base interface.
  std::shared_ptr<IVantrelFMODInterface> GetSound(int32_t AIndex) const;
};

}  // namespace vantrel
