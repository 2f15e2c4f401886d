/*
 * Implements the channel-group wrapper on top of the shared control template. Create makes a group
 * that this wrapper owns and releases on destruction. Every child group, parent group, channel or
 * connection handed back is a lookup wrapper that owns nothing.
 */
#include "lib/audio/fmod_channel_group.h"

#include <array>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_dsp.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_system.h"

namespace vantrel {

// Releases only a handle this wrapper owns; a library failure or exception is swallowed inside the
// destructor.
TVantrelFMODChannelGroup::~TVantrelFMODChannelGroup() {
  if (FHandle && FOwnsHandle) FMODReleaseQuietly(FMOD_ChannelGroup_Release, FHandle);
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannelGroup::Create(
    const std::shared_ptr<TVantrelFMODSystem>& ASystem, const std::string& AName) {
  // The system's handle and the name's characters go to the library; the returned group is wrapped
  // as owned.
  return FMODCreate<TVantrelFMODChannelGroup>(FMOD_System_CreateChannelGroup, FMODHandleOf(ASystem), AName.c_str());
}

std::string TVantrelFMODChannelGroup::Name() const {
  // The name is read into a zero-filled 512-byte buffer and trimmed.
  return FMODGetText(FMOD_ChannelGroup_GetName, FHandle);
}

int32_t TVantrelFMODChannelGroup::NumChannels() const {
  return FMODGetValue<int32_t>(FMOD_ChannelGroup_GetNumChannels, FHandle);
}

int32_t TVantrelFMODChannelGroup::NumGroups() const {
  return FMODGetValue<int32_t>(FMOD_ChannelGroup_GetNumGroups, FHandle);
}

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODChannelGroup::AddGroup(
    const std::shared_ptr<TVantrelFMODChannelGroup>& AGroup, bool APropagatedSPClock) {
  // The boolean goes to the library as -1 or 0, and the resulting connection is wrapped without
  // ownership.
  return FMODLookup<TVantrelFMODDSPConnection>(FMOD_ChannelGroup_AddGroup, FHandle, FMODHandleOf(AGroup), FMODBool(APropagatedSPClock));
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannelGroup::GetGroup(int32_t AIndex) const {
  return FMODLookup<TVantrelFMODChannelGroup>(FMOD_ChannelGroup_GetGroup, FHandle, AIndex);
}

std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODChannelGroup::GetParentGroup() const {
  return FMODLookup<TVantrelFMODChannelGroup>(FMOD_ChannelGroup_GetParentGroup, FHandle);
}

std::shared_ptr<IVantrelFMODInterface> TVantrelFMODChannelGroup::GetChannel(int32_t AIndex) const {
  return FMODLookup<TVantrelFMODChannel>(FMOD_ChannelGroup_GetChannel, FHandle, AIndex);
}

}  // namespace vantrel
