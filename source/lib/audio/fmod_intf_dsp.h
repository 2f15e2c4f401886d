// The interfaces of DSP units and connections and the value records of their
// operations.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

class TVantrelFMODDSP;
class TVantrelFMODDSPConnection;
using IVantrelFMODDSP = TVantrelFMODDSP;
using IVantrelFMODDSPConnection = TVantrelFMODDSPConnection;

struct TVantrelFMODWetDryMix {
  float PreWet = 0;
  float PostWet = 0;
  float Dry = 0;
};

struct TVantrelFMODChannelFormat {
  uint32_t ChannelMask = 0;
  int32_t NumChannels = 0;
  int32_t Source_Speakermode = 0;
};

struct TVantrelFMODDSPInfo {
  std::string Name;  // the unit's name, as the library reports it
  uint32_t Version = 0;
  int32_t Channels = 0;
  int32_t ConfigWidth = 0;
  int32_t ConfigHeight = 0;
};

}  // namespace vantrel
