// The wrapper of a channel: one playing instance of a sound or of an oscillator
// unit. The library owns and reuses channels; a wrapper never releases one. Once
// the sound ends, or its voice goes to another sound, IsPlaying and Paused read
// false, GetPosition reads 0, writing Paused or the position does nothing, and
// every other call raises the library's error.
#pragma once

#include <memory>

#include "lib/audio/fmod_channel_control.h"
#include "lib/audio/fmod_intf_channel.h"

namespace vantrel {

class TVantrelFMODChannelGroup;

class TVantrelFMODChannel : public TVantrelFMODChannelControl<TFMODChannelFamily> {
 public:
  using TVantrelFMODChannelControl::TVantrelFMODChannelControl;

  int32_t Index() const;
  bool IsVirtual() const;
  // The position in the library's time unit AIndex (1: milliseconds).
  uint32_t GetPosition(uint32_t AIndex) const;
  void SetPosition(uint32_t AIndex, uint32_t AValue);
  int32_t Priority() const;
  void SetPriority(int32_t AValue);
  float Frequency() const;
  void SetFrequency(float AValue);
  int32_t LoopCount() const;
  void SetLoopCount(int32_t AValue);

  void SetChannelGroup(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup);
  std::shared_ptr<TVantrelFMODChannelGroup> GetChannelGroup() const;
  void SetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType, const TVantrelFMODLoopPoints& AValue);
  TVantrelFMODLoopPoints GetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType) const;
  // A sound wrapper, handed out as the base interface; the sound's owner keeps it.
  std::shared_ptr<IVantrelFMODInterface> GetCurrentSound() const;
};

}  // namespace vantrel
