// The wrapper of a 3D reverb zone: a reverb heard around a position, fully within
// the minimum distance and fading out to the maximum.
#pragma once

#include <memory>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_intf_reverb3d.h"
#include "lib/audio/fmod_lib_types.h"

namespace vantrel {

class TVantrelFMODSystem;

class TVantrelFMODReverb3D : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;
  ~TVantrelFMODReverb3D() override;

  static std::shared_ptr<TVantrelFMODReverb3D> Create(const std::shared_ptr<TVantrelFMODSystem>& ASystem);

  void* UserData() const;
  void SetUserData(void* AValue);
  bool Active() const;
  void SetActive(bool AValue);
  FMOD_REVERB_PROPERTIES Properties() const;
  void SetProperties(const FMOD_REVERB_PROPERTIES& AValue);
  TVantrelFMOD3DReverbAttributes _3DAttributes() const;
  void Set_3DAttributes(const TVantrelFMOD3DReverbAttributes& AValue);
};

}  // namespace vantrel
