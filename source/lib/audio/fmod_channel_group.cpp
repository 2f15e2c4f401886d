#include "lib/audio/fmod_channel_group.h"

#include <array>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_dsp.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_system.h"

namespace vantrel {

TVantrelFMODChannelGroup::~TVantrelFMODChannelGroup() {
  if (FHandle && FOwnsHandle) FMODReleaseQuietly(FMOD_ChannelGroup_Release, FHandle);
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannelGroup::Create(
    const std::shared_ptr<TVantrelFMODSystem>& ASystem, const std::string& AName) {
  void* H = nullptr;
  FMODCheckResult(FMOD_System_CreateChannelGroup(FMODHandleOf(ASystem), AName.c_str(), &H));
  return std::make_shared<TVantrelFMODChannelGroup>(H, true);
}

std::string TVantrelFMODChannelGroup::Name() const {
  std::array<char, 512> LBuffer{};
  FMODCheckResult(FMOD_ChannelGroup_GetName(FHandle, LBuffer.data(), int32_t(LBuffer.size())));
  return FMODBufferText(LBuffer.data(), LBuffer.size());
}

int32_t TVantrelFMODChannelGroup::NumChannels() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_ChannelGroup_GetNumChannels(FHandle, &V));
  return V;
}

int32_t TVantrelFMODChannelGroup::NumGroups() const {
  int32_t V = 0;
  FMODCheckResult(FMOD_ChannelGroup_GetNumGroups(FHandle, &V));
  return V;
}

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODChannelGroup::AddGroup(
    const std::shared_ptr<TVantrelFMODChannelGroup>& AGroup, bool APropagatedSPClock) {
  void* H = nullptr;
  FMODCheckResult(FMOD_ChannelGroup_AddGroup(FHandle, FMODHandleOf(AGroup), FMODBool(APropagatedSPClock), &H));
  return std::make_shared<TVantrelFMODDSPConnection>(H);
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannelGroup::GetGroup(int32_t AIndex) const {
  void* H = nullptr;
  FMODCheckResult(FMOD_ChannelGroup_GetGroup(FHandle, AIndex, &H));
  return std::make_shared<TVantrelFMODChannelGroup>(H);
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannelGroup::GetParentGroup() const {
  void* H = nullptr;
  FMODCheckResult(FMOD_ChannelGroup_GetParentGroup(FHandle, &H));
  return std::make_shared<TVantrelFMODChannelGroup>(H);
}

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODChannelGroup::GetChannel(int32_t AIndex) const {
  void* H = nullptr;
  FMODCheckResult(FMOD_ChannelGroup_GetChannel(FHandle, AIndex, &H));
  return std::make_shared<TVantrelFMODChannel>(H);
}

}  // namespace vantrel
