// The sound's interface and the value records of its operations.
#pragma once

#include <cstdint>

namespace vantrel {

class TVantrelFMODSound;
using IVantrelFMODSound = TVantrelFMODSound;

struct TVantrelFMODSoundDefaults {
  float Frequency = 0;
  int32_t Priority = 0;
};

struct TVantrelFMODSoundFormat {
  // _Type and Format hold the library's sound type and data format codes as raw integers.
  int32_t _Type = 0;
  int32_t Format = 0;
  int32_t Channels = 0;
  int32_t Bits = 0;
};

struct TVantrelFMODSoundNumTags {
  int32_t NumTags = 0;
  int32_t NumTagsUpdated = 0;
};

// The integer fields mirror the library's out-parameters, so Starving and DiskBusy are flags where
// nonzero means set.
struct TVantrelFMODOpenState {
  int32_t OpenState = 0;
  uint32_t PercentBuffered = 0;
  int32_t Starving = 0;
  int32_t DiskBusy = 0;
};

struct TVantrelFMODSyncPointInfo {
  uint32_t Offset = 0;
  uint32_t OffsetType = 0;
};

}  // namespace vantrel
