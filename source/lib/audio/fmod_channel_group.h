// The wrapper of a channel group: a mixing bus holding channels and further
// groups, whose volume, pitch, pause, mute, fades, delay and effects apply to
// everything below it.
#pragma once

#include <memory>
#include <string>

#include "lib/audio/fmod_channel_control.h"
#include "lib/audio/fmod_intf_channel_group.h"

namespace vantrel {

class TVantrelFMODSystem;

class TVantrelFMODChannelGroup : public TVantrelFMODChannelControl<TFMODChannelGroupFamily> {
 public:
  using TVantrelFMODChannelControl::TVantrelFMODChannelControl;
  ~TVantrelFMODChannelGroup() override;

  // A new group, under the master group.
  static std::shared_ptr<TVantrelFMODChannelGroup> Create(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                          const std::string& AName);

  std::string Name() const;
  int32_t NumChannels() const;
  int32_t NumGroups() const;
  // Places AGroup below this group; the connection wrapper is handed out as the base interface.
  std::shared_ptr<IVantrelFMODInterface> AddGroup(const std::shared_ptr<TVantrelFMODChannelGroup>& AGroup,
                                                  bool APropagatedSPClock);
  std::shared_ptr<TVantrelFMODChannelGroup> GetGroup(int32_t AIndex) const;
  std::shared_ptr<TVantrelFMODChannelGroup> GetParentGroup() const;
  // A channel wrapper, handed out as the base interface.
  std::shared_ptr<IVantrelFMODInterface> GetChannel(int32_t AIndex) const;
};

}  // namespace vantrel
