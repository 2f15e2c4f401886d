#include "lib/audio/fmod_channel.h"

#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_sound.h"

namespace vantrel {

int32_t TVantrelFMODChannel::Index() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_Channel_GetIndex(FHandle, &V));
  return V;
}

bool TVantrelFMODChannel::IsVirtual() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_Channel_IsVirtual(FHandle, &V));
  return V != 0;
}

uint32_t TVantrelFMODChannel::GetPosition(uint32_t AIndex) const {
  uint32_t V = 0;
  FMODCheckChannelResult(FMOD_Channel_GetPosition(FHandle, &V, AIndex));
  return V;
}

void TVantrelFMODChannel::SetPosition(uint32_t AIndex, uint32_t AValue) {
  FMODCheckChannelResult(FMOD_Channel_SetPosition(FHandle, AValue, AIndex));
}

int32_t TVantrelFMODChannel::Priority() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_Channel_GetPriority(FHandle, &V));
  return V;
}

void TVantrelFMODChannel::SetPriority(int32_t AValue) { FMODCheckResult(FMOD_Channel_SetPriority(FHandle, AValue)); }

float TVantrelFMODChannel::Frequency() const {
  float V = 0;
  FMODCheckResult(FMOD_Channel_GetFrequency(FHandle, &V));
  return V;
}

void TVantrelFMODChannel::SetFrequency(float AValue) { FMODCheckResult(FMOD_Channel_SetFrequency(FHandle, AValue)); }

int32_t TVantrelFMODChannel::LoopCount() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_Channel_GetLoopCount(FHandle, &V));
  return V;
}

void TVantrelFMODChannel::SetLoopCount(int32_t AValue) { FMODCheckResult(FMOD_Channel_SetLoopCount(FHandle, AValue)); }

void TVantrelFMODChannel::SetChannelGroup(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup) {
  FMODCheckResult(FMOD_Channel_SetChannelGroup(FHandle, FMODHandleOf(AChannelGroup)));
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannel::GetChannelGroup() const {
  void* H = nullptr;
  FMODCheckResult(FMOD_Channel_GetChannelGroup(FHandle, &H));
  return std::make_shared<TVantrelFMODChannelGroup>(H);
}

void TVantrelFMODChannel::SetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType,
                                        const TVantrelFMODLoopPoints& AValue) {
  FMODCheckResult(FMOD_Channel_SetLoopPoints(FHandle, AValue.LoopStart, ALoopStartType, AValue.LoopEnd, ALoopEndType));
}

TVantrelFMODLoopPoints TVantrelFMODChannel::GetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType) const {
  TVantrelFMODLoopPoints R;
  FMODCheckResult(FMOD_Channel_GetLoopPoints(FHandle, &R.LoopStart, ALoopStartType, &R.LoopEnd, ALoopEndType));
  R.LoopStartType = ALoopStartType;
  R.LoopEndType = ALoopEndType;
  return R;
}

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODChannel::GetCurrentSound() const {
  void* H = nullptr;
  FMODCheckResult(FMOD_Channel_GetCurrentSound(FHandle, &H));
  return std::make_shared<TVantrelFMODSound>(H);
}

}  // namespace vantrel
