// The base of every wrapper of an audio library object, and the value records
// the sound, channel and channel-group wrappers share.
//
// A wrapper is its handle. Wrappers are reference counted (std::shared_ptr) and
// handed around as their interface, which is the wrapper class itself. A wrapper
// made by a create call owns its object and releases it when the last reference
// goes; a wrapper made by a lookup (a master group, a channel's group, a unit on
// a chain) only refers to an object that something else owns, and releases
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/audio/fmod_lib_errors.h"
#include "platform/fmx/types3d.h"

namespace vantrel {

class TVantrelFMODObject : public std::enable_shared_from_this<TVantrelFMODObject> {
 public:
  explicit TVantrelFMODObject(void* AHandle, bool AOwnsHandle = false) : FHandle(AHandle), FOwnsHandle(AOwnsHandle) {}
  virtual ~TVantrelFMODObject() { FHandle = nullptr; }
  TVantrelFMODObject(const TVantrelFMODObject&) = delete;
  TVantrelFMODObject& operator=(const TVantrelFMODObject&) = delete;

  virtual void* GetInternalHandle() const { return FHandle; }
  // The handle of the system that owns the object; none in the base class.
  virtual void* GetSystemObject() const { return nullptr; }

  void* InternalHandle() const { return GetInternalHandle(); }
  void* SystemObject() const { return GetSystemObject(); }
  bool OwnsHandle() const { return FOwnsHandle; }

 protected:
  void* FHandle;
  bool FOwnsHandle;
};

using IVantrelFMODInterface = TVantrelFMODObject;

// The handle of a wrapper, or null for none.
inline void* FMODHandleOf(const std::shared_ptr<TVantrelFMODObject>& AObject) {
  return AObject ? AObject->GetInternalHandle() : nullptr;
}
// Text the library wrote into a zero-filled buffer: decoded, and trimmed of
// everything up to U+0020 (the zeros after the text included).
std::string FMODBufferText(const char* ABuffer, size_t ALength);
// Releases an owned object from a destructor: the library's answer is ignored
// and nothing is thrown (an unbound entry point included).
template <class TEntry>
void FMODReleaseQuietly(TEntry& AEntry, void* AHandle) noexcept {
  try {
    AEntry(AHandle);
  } catch (...) {
  }
}
// A getter of the wrapper rule: the handle, the arguments, then the address of
// the value; the result is checked.
template <class T, class TEntry, class... TArgs>
T FMODGetValue(const TEntry& AEntry, void* AHandle, TArgs... AArgs) {
  T LValue{};
  FMODCheckResult(AEntry(AHandle, AArgs..., &LValue));
  return LValue;
}
// A lookup: the handle the library returns, in a new wrapper that owns nothing.
template <class TWrapper, class TEntry, class... TArgs>
std::shared_ptr<TWrapper> FMODLookup(const TEntry& AEntry, void* AHandle, TArgs... AArgs) {
  return std::make_shared<TWrapper>(FMODGetValue<void*>(AEntry, AHandle, AArgs...));
}
// A create call: the new object, in a new wrapper that owns it.
template <class TWrapper, class TEntry, class... TArgs>
std::shared_ptr<TWrapper> FMODCreate(const TEntry& AEntry, void* ASystem, TArgs... AArgs) {
  return std::make_shared<TWrapper>(FMODGetValue<void*>(AEntry, ASystem, AArgs...), true);
}
// Raises when a caller's count claims more elements than its array holds.
void FMODCheckCount(const char* AWhat, int64_t ACount, size_t AAvailable);
// Raises unless a matrix of AOut rows of AIn coefficients, AHop apart (0: AIn),
// fits the 16 coefficients of a TVantrelFMODMixMatrix.
void FMODCheckMixMatrixFits(int32_t AOut, int32_t AIn, int32_t AHop);
inline constexpr size_t FMODNameLength = 512;
// Text the library writes into a buffer (a name, the proxy): 512 bytes, decoded and trimmed.
template <class TEntry>
std::string FMODGetText(const TEntry& AEntry, void* AHandle) {
  std::array<char, FMODNameLength> LBuffer{};
  FMODCheckResult(AEntry(AHandle, LBuffer.data(), int32_t(LBuffer.size())));
  return FMODBufferText(LBuffer.data(), LBuffer.size());
}
// A 32-bit library boolean (any non-zero value is true).
inline int32_t FMODBool(bool AValue) { return AValue ? -1 : 0; }

struct TVantrelFMODLoopPoints {
  uint32_t LoopStart = 0;
  uint32_t LoopStartType = 0;
  uint32_t LoopEnd = 0;
  uint32_t LoopEndType = 0;
};

struct TVantrelFMODMixMatrix {
  float Matrix[16] = {};
  int32_t OutChannels = 0;
  int32_t InChannels = 0;
  int32_t InChannel_Hop = 0;
};

struct TVantrelFMODMixLevelsOutput {
  float FrontLeft = 0;
  float FrontRight = 0;
  float Center = 0;
  float LFE = 0;
  float SurroundLeft = 0;
  float SurroundRight = 0;
  float BackLeft = 0;
  float BackRight = 0;
};

struct TVantrelFMOD3DMinMaxDistance {
  float Min = 0;
  float Max = 0;
};

struct TVantrelFMOD3DAttributes {
  TPoint3D Pos;
  TPoint3D Velocity;
  TPoint3D Alt_Pan_Pos;
};

struct TVantrelFMOD3DCustomRolloff {
  std::vector<TPoint3D> Points;
  int32_t NumPoints = 0;
};

struct TVantrelFMOD3DConeSettings {
  float InsideConeAngle = 0;
  float OutsideConeAngle = 0;
  float OutsideVolume = 0;
};

struct TVantrelFMOD3DOcclusion {
  float DirectOcclusion = 0;
  float ReverbOcclusion = 0;
};

struct TVantrelFMOD3DDistanceFilter {
  int32_t Custom = 0;
  float CustomLevel = 0;
  float CenterFreq = 0;
};

struct TVantrelFMODDelay {
  uint64_t DSPClock_Start = 0;
  uint64_t DSPClock_End = 0;
  int32_t StopChannels = 0;
};

struct TVantrelFMODFadePoints {
  uint32_t NumPoints = 0;
  std::vector<uint64_t> Point_DSPClock;
  std::vector<float> Point_Volume;
};

}  // namespace vantrel
