/*
 * Wraps the channel calls of the audio library's C interface: each method passes the wrapper's
 * handle FHandle to one library function and checks the result it returns. Getters read through
 * FMODGetValue, and calls that hand back a group or a sound go through FMODLookup to reach the
 * wrapper of that handle. The two position calls use the channel check, which lets an ended
 * channel through; the other calls use FMODCheckResult.
 */
#include "lib/audio/fmod_channel.h"

#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_sound.h"

namespace vantrel {

int32_t TVantrelFMODChannel::Index() const {
  return FMODGetValue<int32_t>(FMOD_Channel_GetIndex, FHandle);
}

bool TVantrelFMODChannel::IsVirtual() const {
  return FMODGetValue<int32_t>(FMOD_Channel_IsVirtual, FHandle) != 0;
}

uint32_t TVantrelFMODChannel::GetPosition(uint32_t AIndex) const {
  uint32_t V = 0;
  // V starts at 0, so an ended channel, whose error the channel check passes over, reads position
  // 0. The library takes the time unit after the out-parameter, the reverse of this method's
  // argument order.
  FMODCheckChannelResult(FMOD_Channel_GetPosition(FHandle, &V, AIndex));
  return V;
}

void TVantrelFMODChannel::SetPosition(uint32_t AIndex, uint32_t AValue) {
  FMODCheckChannelResult(FMOD_Channel_SetPosition(FHandle, AValue, AIndex));
}

int32_t TVantrelFMODChannel::Priority() const {
  return FMODGetValue<int32_t>(FMOD_Channel_GetPriority, FHandle);
}

void TVantrelFMODChannel::SetPriority(int32_t AValue) { FMODCheckResult(FMOD_Channel_SetPriority(FHandle, AValue)); }

float TVantrelFMODChannel::Frequency() const {
  return FMODGetValue<float>(FMOD_Channel_GetFrequency, FHandle);
}

void TVantrelFMODChannel::SetFrequency(float AValue) { FMODCheckResult(FMOD_Channel_SetFrequency(FHandle, AValue)); }

int32_t TVantrelFMODChannel::LoopCount() const {
  return FMODGetValue<int32_t>(FMOD_Channel_GetLoopCount, FHandle);
}

void TVantrelFMODChannel::SetLoopCount(int32_t AValue) { FMODCheckResult(FMOD_Channel_SetLoopCount(FHandle, AValue)); }

void TVantrelFMODChannel::SetChannelGroup(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup) {
  FMODCheckResult(FMOD_Channel_SetChannelGroup(FHandle, FMODHandleOf(AChannelGroup)));
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannel::GetChannelGroup() const {
  return FMODLookup<TVantrelFMODChannelGroup>(FMOD_Channel_GetChannelGroup, FHandle);
}

void TVantrelFMODChannel::SetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType,
                                        const TVantrelFMODLoopPoints& AValue) {
  // The record's start and end go in interleaved with their time units, in the order the library
  // takes them.
  FMODCheckResult(FMOD_Channel_SetLoopPoints(FHandle, AValue.LoopStart, ALoopStartType, AValue.LoopEnd, ALoopEndType));
}

TVantrelFMODLoopPoints TVantrelFMODChannel::GetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType) const {
  TVantrelFMODLoopPoints R;
  FMODCheckResult(FMOD_Channel_GetLoopPoints(FHandle, &R.LoopStart, ALoopStartType, &R.LoopEnd, ALoopEndType));
  // The library fills in only the two points, so the requested units are copied into the record to
  // go with them.
  R.LoopStartType = ALoopStartType;
  R.LoopEndType = ALoopEndType;
  return R;
}

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODChannel::GetCurrentSound() const {
  // The handle is looked up as a sound wrapper and returned as its base interface.
  return FMODLookup<TVantrelFMODSound>(FMOD_Channel_GetCurrentSound, FHandle);
}

}  // namespace vantrel
