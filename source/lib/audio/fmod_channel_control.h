// What channels and channel groups share: one template over the entry-point
// family (FMOD_Channel_... or FMOD_ChannelGroup_...), instantiated once for each.
#pragma once

#include <memory>
#include <vector>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_lib_types.h"

namespace vantrel {

// The check of a channel's tolerant calls: a channel whose sound ended, or whose
// voice plays another sound now, is not an error there.
void FMODCheckChannelResult(int32_t AResult);

struct TFMODChannelFamily;
struct TFMODChannelGroupFamily;

template <class TFamily>
class TVantrelFMODChannelControl : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;

  void* GetSystemObject() const override;

  // A channel answers false (and ignores a write of Paused) when its sound has
  // ended or its voice went to another sound; a group raises like any call.
  bool IsPlaying() const;
  bool Paused() const;
  void SetPaused(bool AValue);
  float Volume() const;
  void SetVolume(float AValue);
  bool VolumeRamp() const;
  void SetVolumeRamp(bool AValue);
  float Audibility() const;
  float Pitch() const;
  void SetPitch(float AValue);
  bool Mute() const;
  void SetMute(bool AValue);
  float LowPassGain() const;
  void SetLowPassGain(float AValue);
  uint32_t Mode() const;
  void SetMode(uint32_t AValue);
  TVantrelFMODMixMatrix MixMatrix() const;
  void SetMixMatrix(const TVantrelFMODMixMatrix& AValue);
  TVantrelFMODDelay Delay() const;
  void SetDelay(const TVantrelFMODDelay& AValue);
  void* UserData() const;
  void SetUserData(void* AValue);
  TVantrelFMOD3DAttributes _3DAttributes() const;
  void Set_3DAttributes(const TVantrelFMOD3DAttributes& AValue);
  TVantrelFMOD3DMinMaxDistance _3DMinMaxDistance() const;
  void Set_3DMinMaxDistance(const TVantrelFMOD3DMinMaxDistance& AValue);
  TVantrelFMOD3DConeSettings _3DConeSettings() const;
  void Set_3DConeSettings(const TVantrelFMOD3DConeSettings& AValue);
  TPoint3D _3DConeOrientation() const;
  void Set_3DConeOrientation(const TPoint3D& AValue);
  TVantrelFMOD3DCustomRolloff _3DCustomRolloff() const;
  void Set_3DCustomRolloff(const TVantrelFMOD3DCustomRolloff& AValue);
  TVantrelFMOD3DOcclusion _3DOcclusion() const;
  void Set_3DOcclusion(const TVantrelFMOD3DOcclusion& AValue);
  float _3DSpread() const;
  void Set_3DSpread(float AValue);
  float _3DLevel() const;
  void Set_3DLevel(float AValue);
  float _3DDopplerLevel() const;
  void Set_3DDopplerLevel(float AValue);
  TVantrelFMOD3DDistanceFilter _3DDistanceFilter() const;
  void Set_3DDistanceFilter(const TVantrelFMOD3DDistanceFilter& AValue);

  void Stop();
  void SetReverbProperties(int32_t AInstance, float AWet);
  float GetReverbProperties(int32_t AInstance) const;
  void SetCallback(FMOD_CHANNELCONTROL_CALLBACK ACallback);
  void SetPan(float APan);
  void SetMixLevelsOutput(const TVantrelFMODMixLevelsOutput& AValue);
  void SetMixLevelsInput(const std::vector<float>& ALevels, int32_t ANumlevels);
  void GetDSPClock(uint64_t& ADSPClock, uint64_t& AParentClock) const;
  void AddFadePoint(uint64_t ADSPClock, float AVolume);
  void SetFadePointRamp(uint64_t ADSPClock, float AVolume);
  void RemoveFadePoints(uint64_t ADSPClock_Start, uint64_t ADSPClock_End);
  // Arrays of AMaxPoints entries (none for a negative limit) holding the first points,
  // zero past them; NumPoints gives how many there are in all. A limit more than 65536
  // beyond the points there are raises EArgumentOutOfRangeException.
  TVantrelFMODFadePoints GetFadePoints(int32_t AMaxPoints) const;
  // A unit on the chain, which the chain's owner keeps: dropping it releases nothing.
  std::shared_ptr<IVantrelFMODInterface> GetDSP(int32_t AIndex) const;
  void AddDSP(int32_t AIndex, const std::shared_ptr<IVantrelFMODInterface>& ADSP);
  void RemoveDSP(const std::shared_ptr<IVantrelFMODInterface>& ADSP);
  int32_t GetNumDSPs() const;
  void SetDSPIndex(const std::shared_ptr<IVantrelFMODInterface>& ADSP, int32_t AIndex);
  int32_t GetDSPIndex(const std::shared_ptr<IVantrelFMODInterface>& ADSP) const;
};

extern template class TVantrelFMODChannelControl<TFMODChannelFamily>;
extern template class TVantrelFMODChannelControl<TFMODChannelGroupFamily>;

}  // namespace vantrel
