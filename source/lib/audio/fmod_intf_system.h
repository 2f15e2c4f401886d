// The audio system's interface and the value records of its operations.
#pragma once

#include <cstdint>

#include "platform/fmx/types3d.h"
#include "platform/rtl/paths.h"

namespace vantrel {

class TVantrelFMODSystem;
using IVantrelFMODSystem = TVantrelFMODSystem;

struct TVantrelFMODDriverInfo {
  TGUID GUID;
  int32_t SystemRate = 0;
  int32_t SpeakerMode = 0;
  int32_t SpeakerModeChannels = 0;
};

// Has the same fields as TVantrelFMODDriverInfo, plus State, the recording driver's state bits as
// the library returns them.
struct TVantrelFMODRecordDriverInfo {
  TGUID GUID;
  int32_t SystemRate = 0;
  int32_t SpeakerMode = 0;
  int32_t SpeakerModeChannels = 0;
  uint32_t State = 0;
};

struct TVantrelFMODSoftwareFormat {
  int32_t SampleRate = 0;
  int32_t SpeakerMode = 0;
  int32_t NumRawSpeakers = 0;
};

struct TVantrelFMODDSPBufferSize {
  uint32_t BufferLength = 0;
  int32_t NumBuffers = 0;
};

// FileBufferSizeType is the library's time-unit code that says how FileBufferSize is measured.
struct TVantrelFMODStreamBufferSize {
  uint32_t FileBufferSize = 0;
  uint32_t FileBufferSizeType = 0;
};

struct TVantrelFMODPluginInfo {
  int32_t PluginType = 0;
  uint32_t Version = 0;
};

struct TVantrelFMOD3DSettings {
  float DopplerScale = 0;
  float DistanceFactor = 0;
  float RolloffScale = 0;
};

// Holds the listener's position, velocity and orientation in the vector layout the library takes.
// The constructors that omit orientation all use the same forward and up pair, so listeners built
// from only a position or velocity face the same way.
struct TVantrelFMOD3DListenerAttr {
  TPoint3D Pos;
  TPoint3D Vel;
  TPoint3D _Forward;
  TPoint3D Up;

  // All zero.
  TVantrelFMOD3DListenerAttr() = default;
  // Copies all four vectors as given, with no check here, so only the library's call can refuse a
  // bad orientation.
  TVantrelFMOD3DListenerAttr(const TPoint3D& APos, const TPoint3D& AVelocity, const TPoint3D& AForward,
                             const TPoint3D& AUp)
      : Pos(APos), Vel(AVelocity), _Forward(AForward), Up(AUp) {}
  // Forward (0, 0, -1), up (0, -1, 0).
  TVantrelFMOD3DListenerAttr(const TPoint3D& APos, const TPoint3D& AVelocity)
      : Pos(APos), Vel(AVelocity), _Forward(0, 0, -1), Up(0, -1, 0) {}
  // Vel keeps its default value, as in the default constructor; explicit stops a bare TPoint3D
  // from converting into a listener record unnoticed.
  explicit TVantrelFMOD3DListenerAttr(const TPoint3D& APos)
      : Pos(APos), _Forward(0, 0, -1), Up(0, -1, 0) {}
};

struct TVantrelFMODChannelsPlaying {
  int32_t Channels = 0;
  int32_t RealChannels = 0;
};

struct TVantrelFMODCPUUsage {
  float DSP = 0;
  float Stream = 0;
  float Geometry = 0;
  float Update = 0;
  float Total = 0;
};

struct TVantrelFMODFileUsage {
  // The counters are 64-bit so that large byte totals read over a long run do not wrap.
  int64_t SampleBytesRead = 0;
  int64_t StreamBytesRead = 0;
  int64_t OtherBytesRead = 0;
};

struct TVantrelFMODSoundRAM {
  int32_t CurrentAlloced = 0;
  int32_t MaxAlloced = 0;
  int32_t Total = 0;
};

struct TVantrelFMODRecordNumDrivers {
  int32_t NumDrivers = 0;
  int32_t NumConnected = 0;
};

struct TVantrelFMODGeometryOcclusion {
  float Direct = 0;
  float Reverb = 0;
};

struct TVantrelFMODSpeakerPosition {
  float X = 0;
  float Y = 0;
  // Active stays an int32_t to match the library's flag width; nonzero means the speaker is
  // active.
  int32_t Active = 0;
};

}  // namespace vantrel
