// Inside the audio library: the objects behind the handles and the calls the
// entry-point files share. OpenAL Soft mixes, resamples, spatialises and runs the
// EFX effects; libsndfile decodes. This layer keeps what OpenAL has no notion of
// (channel-group trees, fade points and delays on the DSP clock, the voice limit
// with priority stealing, sound groups, geometry occlusion, 3D reverb zones) and
// turns it into OpenAL source state whenever something changes and on every
// mixed block.
//
// Every entry point takes the library lock first, so objects are reached from one
// thread at a time; OpenAL's own mixing thread (real devices) never touches them.
#pragma once

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/audio/audio_abi.h"
#include "platform/audio/audio_abi_codec.h"
#include "platform/audio/audio_abi_dsp.h"
#include "platform/audio/audio_abi_output.h"
#include "platform/audio/dsp_parameters.h"

struct sf_private_tag;

namespace vantrel {

namespace audio {

// Entry points are the library's only exports.
#define VANTREL_AUDIO_API extern "C" __attribute__((visibility("default")))
#define VANTREL_AUDIO_ENTRY(name, params) VANTREL_AUDIO_API int32_t name params;
#include "platform/audio/audio_entries.inc"
#undef VANTREL_AUDIO_ENTRY

// ---------------------------------------------------------------------------
// Handles and the library lock.

enum class TKind : uint8_t {
  System = 1,
  Sound,
  Channel,
  ChannelGroup,
  SoundGroup,
  DSP,
  Connection,
  Reverb3D,
  Geometry,
  SyncPoint
};

struct TSystem;

struct TObject {
  explicit TObject(TKind AKind) : Kind(AKind) {}
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  const TKind Kind;
  void* Handle = nullptr;  // set by Register
  void* UserData = nullptr;
  TSystem* System = nullptr;
};

// Takes ownership and gives the object its handle.
template <class T>
T* Register(std::unique_ptr<T> AObject);
TObject* RegisterObject(std::unique_ptr<TObject> AObject);
// Ends the object's handle and destroys it. AStolen marks a channel handle that
// must answer FMOD_ERR_CHANNEL_STOLEN from now on.
void Destroy(TObject* AObject, bool AStolen = false);
// The live object of a handle and kind: FMOD_OK, FMOD_ERR_INVALID_HANDLE, or
// FMOD_ERR_CHANNEL_STOLEN for a channel whose voice was given away.
int32_t Resolve(void* AHandle, TKind AKind, TObject*& AObject);

template <class T>
T* Register(std::unique_ptr<T> AObject) {
  return static_cast<T*>(RegisterObject(std::move(AObject)));
}

using TLibraryLock = std::unique_lock<std::mutex>;
TLibraryLock LockLibrary();
// The lock, or an unlocked guard when it stayed taken for ATimeout.
TLibraryLock TryLockLibrary(std::chrono::microseconds ATimeout);

// Writes a line to the debug log once Debug_Initialize has opened one.
void LogLine(std::string_view ALine);
// Logs a failing call when logging is on and returns ACode.
int32_t Fail(int32_t ACode, std::string_view AWhere, std::string_view ADetail = {});

// Copies text into a caller's buffer of ALength bytes, cut and zero-terminated.
void CopyText(std::string_view AText, char* ABuffer, int32_t ALength);

inline bool IsTrue(int32_t AValue) { return AValue != 0; }

// Zeroes every output a call was given (null pointers are skipped).
template <class... T>
void ZeroOutputs(T*... AOutputs) {
  ((AOutputs ? (void)(*AOutputs = T{}) : (void)0), ...);
}

// ---------------------------------------------------------------------------
// Objects.

struct TChannel;
struct TChannelGroup;
struct TSoundGroup;
struct TDSP;
struct TConnection;

struct TFadePoint {
  uint64_t Clock;
  float Volume;
};

struct TSyncPoint : TObject {
  static constexpr TKind KindOf = TKind::SyncPoint;
  TSyncPoint() : TObject(TKind::SyncPoint) {}
  uint32_t Offset = 0;  // PCM frames
  std::string Name;
};

struct TTag {
  std::string Name;
  std::string Value;
};

// A decoded sound and the OpenAL buffers made from it.
struct TSound : TObject {
  static constexpr TKind KindOf = TKind::Sound;
  TSound() : TObject(TKind::Sound) {}
  ~TSound() override;

  std::string Name;
  std::vector<float> Samples;  // interleaved
  int32_t Channels = 1;
  int32_t Rate = 48000;
  uint32_t Frames = 0;
  int32_t Type = FMOD_SOUND_TYPE_UNKNOWN;
  uint32_t Mode = FMOD_DEFAULT;
  int32_t LoopCount = -1;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;  // inclusive, PCM frames
  float DefaultFrequency = 48000;
  int32_t DefaultPriority = 128;
  float MinDistance = 1;
  float MaxDistance = 10000;
  float ConeInside = 360;
  float ConeOutside = 360;
  float ConeOutsideVolume = 1;
  std::vector<FMOD_VECTOR> Rolloff;
  TSoundGroup* Group = nullptr;
  std::vector<TTag> Tags;
  std::vector<TSyncPoint*> SyncPoints;
  uint32_t ReadCursor = 0;  // ReadData, in frames
  bool Locked = false;
  std::vector<TChannel*> Playing;

  // OpenAL buffers by (stereo copy of a mono sound, first frame, end frame, loop start, loop end).
  using TBufferKey = std::tuple<bool, uint32_t, uint32_t, uint32_t, uint32_t>;
  std::map<TBufferKey, ALuint> Buffers;
  int64_t BufferBytes = 0;     // held by Buffers
  int64_t CountedSamples = 0;  // the samples' bytes counted in the system's sound memory
  ALuint Buffer(const TBufferKey& AKey);
  void DropBuffers();

  uint32_t ToFrames(uint32_t AValue, uint32_t AUnit) const;
  uint32_t FromFrames(uint64_t AFrames, uint32_t AUnit) const;
};

struct TSoundGroup : TObject {
  static constexpr TKind KindOf = TKind::SoundGroup;
  TSoundGroup() : TObject(TKind::SoundGroup) {}
  std::string Name;
  int32_t MaxAudible = -1;
  int32_t Behavior = FMOD_SOUNDGROUP_BEHAVIOR_FAIL;
  float MuteFadeSpeed = 0;
  float Volume = 1;
  bool Master = false;
  std::vector<TSound*> Sounds;
};

// A mix matrix given by the caller (outputs by inputs, row after row); empty is
// the default one.
struct TMixMatrix {
  std::vector<float> Values;
  int32_t Out = 0;
  int32_t In = 0;
  bool Empty() const { return Values.empty(); }
};

// What channels and channel groups share.
struct TControl : TObject {
  using TObject::TObject;
  bool Paused = false;
  bool Mute = false;
  bool VolumeRamp = true;
  float Volume = 1;
  float Pitch = 1;
  float LowPassGain = 1;
  uint32_t Mode = FMOD_DEFAULT;
  std::array<float, 4> ReverbWet{1, 1, 1, 1};
  uint64_t DelayStart = 0;
  uint64_t DelayEnd = 0;
  bool DelayStop = false;
  std::vector<TFadePoint> Fades;
  std::vector<TDSP*> DSPs;
  FMOD_VECTOR Position{};
  FMOD_VECTOR Velocity{};
  FMOD_VECTOR AltPanPosition{};
  float MinDistance = 1;
  float MaxDistance = 10000;
  float ConeInside = 360;
  float ConeOutside = 360;
  float ConeOutsideVolume = 1;
  FMOD_VECTOR ConeOrientation{0, 0, 1};
  std::vector<FMOD_VECTOR> Rolloff;
  float DirectOcclusion = 0;
  float ReverbOcclusion = 0;
  float Spread = 0;
  float Level = 1;
  float DopplerLevel = 1;
  bool DistanceFilterCustom = false;
  float DistanceFilterLevel = 1;
  float DistanceFilterCenter = 1500;
  TChannelGroup* Parent = nullptr;  // a channel's group, a group's parent
  TMixMatrix Matrix;
  FMOD_CHANNELCONTROL_CALLBACK Callback = nullptr;

  bool Is3D() const { return (Mode & FMOD_3D) != 0; }
  // The fade-point volume at AClock: the first point's before it, the last one's after.
  float FadeVolume(uint64_t AClock) const;
  // Whether the delay window holds AClock.
  bool InDelayWindow(uint64_t AClock) const;
};

struct TSegment {
  uint32_t Start;  // frames of the sound
  uint32_t Length;
};

struct TRender;

struct TChannel : TControl {
  static constexpr TKind KindOf = TKind::Channel;
  TChannel() : TControl(TKind::Channel) {}
  ~TChannel() override;
  TSound* Sound = nullptr;     // a played sound
  TDSP* Generator = nullptr;   // a played oscillator
  int32_t Voice = -1;
  float Frequency = 48000;
  int32_t Priority = 128;
  int32_t LoopCount = -1;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  uint64_t Order = 0;          // play order, for stealing
  bool Playing = false;        // the source was told to play and not yet to pause
  bool Started = false;        // the source has played at least once
  bool GroupSilenced = false;  // a sound group over its limit mutes it
  float GeometryDirect = 0;    // occlusion by geometry between the listener and the channel
  float GeometryReverb = 0;
  std::vector<TSegment> Plan;  // the source's buffer queue, in sound frames
  bool PlanLooping = false;
  int64_t PendingOffset = 0;   // the queue offset to start from; -1 once the source plays
  std::unique_ptr<TRender> Render;  // set once the library renders the channel itself
  uint32_t SyncFrame = 0;      // where the last mixed block left the sound (sync point events)
};

struct TChannelGroup : TControl {
  static constexpr TKind KindOf = TKind::ChannelGroup;
  TChannelGroup() : TControl(TKind::ChannelGroup) {}
  std::string Name;
  bool Master = false;
  std::vector<TChannelGroup*> Groups;
  std::vector<TChannel*> Channels;
  TConnection* Link = nullptr;  // the connection to the parent group
};

struct TConnection : TObject {
  static constexpr TKind KindOf = TKind::Connection;
  TConnection() : TObject(TKind::Connection) {}
  TChannelGroup* Input = nullptr;   // the child group
  TChannelGroup* Output = nullptr;  // the parent group
  float Mix = 1;
  TMixMatrix Matrix;  // on the group's signal into its parent
};

// A DSP unit: its type's parameters, and what it reports. The library processes
// its samples itself (backend_effects*.cpp), in series with the other units of the
// chains it is on; the oscillator also plays on its own channel from a tone buffer.
struct TDSP : TObject {
  static constexpr TKind KindOf = TKind::DSP;
  TDSP() : TObject(TKind::DSP) {}
  ~TDSP() override;

  int32_t Type = FMOD_DSP_TYPE_UNKNOWN;
  uint64_t Serial = 0;    // unique for the library's life: processors know their unit by it
  uint64_t Revision = 0;  // grows with every change of a parameter
  std::vector<double> Values;                // by parameter index
  std::vector<std::vector<uint8_t>> Data;    // data parameters' blocks
  std::vector<FMOD_DSP_PARAMETER_DESC> Descs;
  bool Active = true;
  bool Bypass = false;
  float PreWet = 1;
  float PostWet = 1;
  float Dry = 0;
  uint32_t ChannelMask = 0;
  int32_t NumChannels = 0;
  int32_t SourceSpeakerMode = FMOD_SPEAKERMODE_DEFAULT;
  bool MeterInput = false;
  bool MeterOutput = false;
  FMOD_DSP_METERING_INFO MeterIn{};
  FMOD_DSP_METERING_INFO MeterOut{};
  std::vector<TControl*> Owners;  // the chains it is in
  std::vector<TChannel*> Generating;  // channels playing it (oscillator)

  // What analysing units report through their data parameters.
  FMOD_DSP_PARAMETER_FFT Spectrum{};
  std::vector<std::vector<float>> SpectrumData;
  FMOD_DSP_PARAMETER_OVERALLGAIN OverallGain{1, 0};
  FMOD_DSP_LOUDNESS_METER_INFO_TYPE Loudness{};

  ALuint Tone = 0;  // oscillator buffer
  float ToneRate = 0;
  int32_t ToneType = -1;

  const TDSPTypeInfo& Info() const { return DSPTypes[Type]; }
  bool Processing() const { return Active && !Bypass; }
};

// A signal exchanged between units by the mixer clock: sends and returns,
// transmitting and receiving transceivers. Holds the last BusFrames frames.
struct TBus {
  static constexpr uint32_t BusFrames = 1u << 14;
  static constexpr int32_t BusChannels = 8;
  std::vector<float> Data;
  std::vector<uint64_t> Stamps;  // the clock each frame holds, +1 (0: empty)
  // Adds AFrames frames heard from AClock on.
  void Add(uint64_t AClock, const float* ASource, uint32_t AFrames, int32_t AChannels, float AGain);
  // Adds what the bus holds for AFrames frames from AClock on to ATarget.
  void MixInto(uint64_t AClock, float* ATarget, uint32_t AFrames, int32_t AChannels, float AGain) const;
};

struct TReverb3D : TObject {
  static constexpr TKind KindOf = TKind::Reverb3D;
  TReverb3D() : TObject(TKind::Reverb3D) {}
  FMOD_VECTOR Position{};
  float MinDistance = 0;
  float MaxDistance = 0;
  FMOD_REVERB_PROPERTIES Properties{};
  bool Active = true;
};

struct TPolygon {
  float DirectOcclusion = 0;
  float ReverbOcclusion = 0;
  bool DoubleSided = false;
  std::vector<FMOD_VECTOR> Vertices;
};

struct TGeometry : TObject {
  static constexpr TKind KindOf = TKind::Geometry;
  TGeometry() : TObject(TKind::Geometry) {}
  int32_t MaxPolygons = 0;
  int32_t MaxVertices = 0;
  int32_t VertexCount = 0;
  std::vector<TPolygon> Polygons;
  bool Active = true;
  FMOD_VECTOR Forward{0, 0, 1};
  FMOD_VECTOR Up{0, 1, 0};
  FMOD_VECTOR Position{};
  FMOD_VECTOR Scale{1, 1, 1};
};

struct TVoice {
  ALuint Source = 0;
  TChannel* Channel = nullptr;
  void* LastHandle = nullptr;  // System_GetChannel of an idle voice
  // Last values given to the source, so unchanged state costs no call.
  float Gain = -1;
  float Pitch = -1;
  ALuint DirectFilter = 0;
  std::array<float, 4> Direct{-1, -1, -1, -1};  // filter type, gain, gain HF, gain LF
  std::array<ALuint, 16> SendFilters{};
  std::array<ALuint, 16> SendSlots{};
  std::array<float, 16> SendGains{};
};

inline constexpr int32_t ReverbInstances = 4;
inline constexpr int32_t MaxSends = 16;

struct TChainState;

struct TSystem : TObject {
  static constexpr TKind KindOf = TKind::System;
  TSystem();
  ~TSystem() override;

  int32_t Output = FMOD_OUTPUTTYPE_AUTODETECT;
  bool Initialized = false;
  int32_t MaxChannels = 0;
  uint32_t InitFlags = 0;
  int32_t Rate = 48000;
  int32_t SpeakerMode = FMOD_SPEAKERMODE_STEREO;
  int32_t NumRawSpeakers = 0;
  uint32_t BufferLength = 1024;
  int32_t NumBuffers = 4;
  int32_t Driver = 0;
  int32_t SoftwareChannels = 64;
  uint32_t StreamBufferSize = 16384;
  uint32_t StreamBufferUnit = FMOD_TIMEUNIT_PCMBYTES;
  FMOD_ADVANCEDSETTINGS Advanced{};
  std::string PluginPath;
  std::string NetworkProxy;
  int32_t NetworkTimeout = 5000;
  float MaxWorldSize = 1000;
  std::array<std::tuple<float, float, bool>, 12> Speakers{};
  int64_t BytesRead = 0;

  // The mixer: OpenAL's loopback device, rendered by Update (the non-real-time and
  // device-less outputs) or by the output device's thread.
  ALCdevice* Device = nullptr;
  ALCcontext* Context = nullptr;
  bool RealTime = true;    // the clock follows the wall clock
  uint32_t OutputDevice = 0;  // the SDL device the mix plays on; 0 without one
  std::atomic<bool> Closing{false};  // the output device's thread must not mix any more
  int32_t OutChannels = 2;
  std::string WavPath;
  sf_private_tag* Wav = nullptr;
  std::vector<float> MixBuffer;
  uint64_t Clock = 0;      // frames mixed since Init
  uint64_t FadeClock = 0;  // the clock fade volumes are taken at: the end of the block being mixed
  std::chrono::steady_clock::time_point LastUpdate;
  bool Suspended = false;
  int32_t Sends = 0;

  // CPU use: busy time by kind over the audio mixed, in a window of about a second.
  struct TUsage {
    double Mixed = 0;  // seconds of audio mixed
    double DSP = 0, Update = 0, Geometry = 0;
  };
  TUsage Usage, LastUsage;
  // Sound memory: decoded samples and the mixer's copies of them, in bytes.
  int64_t SoundMemory = 0;
  int64_t SoundMemoryPeak = 0;

  // Effects on the master group, run on the whole mix.
  std::unique_ptr<TChainState> MasterChain;
  std::map<int32_t, TBus> ReturnBuses;  // by return id
  std::array<TBus, 32> Transceivers;
  int32_t NextReturnId = 0;

  // Channel callbacks waiting for the end of Update, when no lock is held.
  struct TEvent {
    FMOD_CHANNELCONTROL_CALLBACK Callback;
    void* Handle;
    int32_t Type;
    intptr_t Data;
  };
  std::vector<TEvent> Events;

  // The listener.
  FMOD_VECTOR ListenerPosition{};
  FMOD_VECTOR ListenerVelocity{};
  FMOD_VECTOR ListenerForward{0, 0, 1};
  FMOD_VECTOR ListenerUp{0, 1, 0};
  float DopplerScale = 1;
  float DistanceFactor = 1;
  float RolloffScale = 1;

  TChannelGroup* MasterGroup = nullptr;
  TSoundGroup* MasterSoundGroup = nullptr;
  std::vector<TVoice> Voices;
  uint64_t PlayCounter = 0;

  // Everything made from this system, released with it.
  std::vector<TSound*> Sounds;
  std::vector<TChannelGroup*> Groups;
  std::vector<TSoundGroup*> SoundGroups;
  std::vector<TDSP*> DSPs;
  std::vector<TReverb3D*> Reverbs;
  std::vector<TGeometry*> Geometries;

  std::array<FMOD_REVERB_PROPERTIES, ReverbInstances> ReverbProperties{};
  std::array<bool, ReverbInstances> ReverbSet{};
  std::array<ALuint, ReverbInstances> ReverbSlots{};
  std::array<ALuint, ReverbInstances> ReverbEffects{};

  bool RightHanded() const { return (InitFlags & FMOD_INIT_3D_RIGHTHANDED) != 0; }
  // Makes this system's OpenAL context current for the calls that follow.
  void Use() const;
};

// A vector of the caller's handedness in OpenAL's right-handed space.
inline FMOD_VECTOR Handed(const TSystem& ASystem, const FMOD_VECTOR& AValue) {
  return ASystem.RightHanded() ? AValue : FMOD_VECTOR{AValue.x, AValue.y, -AValue.z};
}

// ---------------------------------------------------------------------------
// Shared operations.

// Entry-point helper: resolves AHandle to an object of kind T under the lock.
template <class T>
int32_t Get(void* AHandle, T*& AObject) {
  TObject* LObject = nullptr;
  const int32_t LResult = Resolve(AHandle, T::KindOf, LObject);
  AObject = static_cast<T*>(LObject);
  return LResult;
}

// Entry-point helper: runs AFunc on the live object of a handle, under the lock
// and with the object's system current.
template <class T, class TFunc>
int32_t With(void* AHandle, TFunc AFunc) {
  auto LLock = LockLibrary();
  T* LObject;
  if (const int32_t R = Get(AHandle, LObject)) return R;
  LObject->System->Use();
  return AFunc(*LObject);
}

// Stores a required output.
template <class T>
int32_t Out(T* AOutput, T AValue) {
  if (!AOutput) return FMOD_ERR_INVALID_PARAM;
  *AOutput = AValue;
  return FMOD_OK;
}

// A new mode over an old one: of each pair given together (2D/3D, loop off/on)
// the first wins, and a pair not given keeps the old choice (2D, no loop by default).
inline uint32_t NormalisedMode(uint32_t AMode, uint32_t AOld) {
  uint32_t LMode = AMode;
  if ((LMode & FMOD_2D) && (LMode & FMOD_3D)) LMode &= ~FMOD_3D;
  if ((LMode & FMOD_LOOP_OFF) && (LMode & FMOD_LOOP_NORMAL)) LMode &= ~FMOD_LOOP_NORMAL;
  if (!(LMode & (FMOD_2D | FMOD_3D))) LMode |= (AOld & (FMOD_2D | FMOD_3D)) ? AOld & (FMOD_2D | FMOD_3D) : FMOD_2D;
  if (!(LMode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL)))
    LMode |= (AOld & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL)) ? AOld & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL) : FMOD_LOOP_OFF;
  return LMode;
}

// Checks shared by sounds and channels.
inline bool ValidMinMax(float AMin, float AMax) { return AMin >= 0 && AMax >= AMin; }
inline bool ValidCone(float AInside, float AOutside, float AOutsideVolume) {
  return AInside >= 0 && AOutside >= AInside && AOutside <= 360 && AOutsideVolume >= 0 && AOutsideVolume <= 1;
}
// A custom rolloff curve: points in rising distance (x), or none.
inline bool ValidRolloff(const FMOD_VECTOR* APoints, int32_t ACount) {
  if (ACount < 0 || (ACount > 0 && !APoints)) return false;
  for (int32_t I = 1; I < ACount; ++I)
    if (APoints[I].x < APoints[I - 1].x) return false;
  return true;
}

// Channels (backend_channel.cpp).
void RefreshChannel(TChannel& AChannel);
void RefreshTree(TControl& AControl);  // a channel, or every channel below a group
void EndChannel(TChannel& AChannel, bool AStolen);
// True when the channel's source ran out; such a channel is ended on the spot.
bool ReapChannel(TChannel& AChannel);
void ReapChannels(TSystem& ASystem);
void UpdateOcclusion(TSystem& ASystem);
void StopControl(TControl& AControl);
void ApplyChannelTimes(TSystem& ASystem, uint64_t AClockAtEnd);
uint64_t NextChannelEvent(TSystem& ASystem, uint64_t AFrom, uint64_t ATo);
void ReleaseGroup(TChannelGroup& AGroup);
// Makes the sound's buffers again (its samples changed); its channels keep their place.
void ReloadSound(TSound& ASound);
// Makes an oscillator's tone again (its rate or wave changed) under the channels playing it.
void RestartGenerator(TDSP& ADSP);
void DetachDSPFromControl(TControl& AControl, TDSP& ADSP);
float ChannelAudibility(const TChannel& AChannel);
int32_t StartChannel(TSystem& ASystem, TSound* ASound, TDSP* AGenerator, TChannelGroup* AGroup,
                     bool APaused, TChannel*& AChannel);

// Where in its sound (frames) a channel plays.
uint32_t PlayFrameOf(const TChannel& AChannel);
// The loop region of a channel, end exclusive; the whole sound when unset or empty.
void LoopRegion(const TChannel& AChannel, uint32_t& AStart, uint32_t& AEnd);

// Rendered channels, mix matrices, the master bus and callbacks (backend_render.cpp).
// The default matrix of AOut speakers by AIn inputs, row after row.
void DefaultMatrix(int32_t AOut, int32_t AIn, float* AMatrix);
// A caller's matrix (or the default one), sized AOut by AIn.
void ControlMatrix(const TMixMatrix& AGiven, int32_t AOut, int32_t AIn, float* AMatrix);
// Keeps a caller's matrix of AOut rows of AIn, AHop apart (0: AIn); a null one
// means the default again.
int32_t StoreMixMatrix(TMixMatrix& ATarget, const float* AMatrix, int32_t AOut, int32_t AIn, int32_t AHop);
// Hands a matrix out (its default of ADefaultOut by ADefaultIn when none was given);
// a null matrix asks for the dimensions alone.
int32_t ReadMixMatrix(const TMixMatrix& AGiven, int32_t ADefaultOut, int32_t ADefaultIn, float* AMatrix,
                      int32_t* AOut, int32_t* AIn, int32_t AHop);
// Whether the library must render the channel: units on its chains, or a matrix.
bool NeedsRender(const TChannel& AChannel);
// Makes the channel rendered (or restarts its rendering) at AFrame of its sound.
void StartRender(TChannel& AChannel, uint32_t AFrame, int32_t ALoops);
// Queues rendered frames until AFrames frames are ahead of the mixer.
void FeedRender(TChannel& AChannel, uint32_t AFrames);
uint32_t RenderFrame(const TChannel& AChannel);
int32_t RenderLoops(const TChannel& AChannel);
// Takes the rendered queue off the channel's source and frees it.
void StopRender(TChannel& AChannel);
// Runs the master group's matrix and units over a mixed block.
void ProcessMasterBus(TSystem& ASystem, float* AData, uint32_t AFrames);
// Keeps a callback event for the end of the next Update.
void QueueEvent(TControl& AControl, int32_t AType, intptr_t AData);

// Sounds (backend_sound.cpp).
void ReleaseSound(TSound& ASound);
void ReleaseSoundGroup(TSoundGroup& AGroup);
void UpdateSoundGroups(TSystem& ASystem);

// Counts sound memory allocated (or, negative, freed).
void NoteSoundMemory(TSystem& ASystem, int64_t ABytes);
// The OpenAL format of float samples of AChannels channels.
ALenum FloatFormat(int32_t AChannels);

// DSP units (backend_dsp.cpp).
void ReleaseDSP(TDSP& ADSP);
// Recomputes what the unit does from its parameters and refreshes its channels.
void UpdateDSP(TDSP& ADSP);
int32_t CreateDSP(TSystem& ASystem, int32_t AType, TDSP*& ADSP);
ALuint ToneBuffer(TDSP& ADSP);
void ApplyReverbEffect(ALuint AEffect, const FMOD_REVERB_PROPERTIES& AProps);
float DecibelsToGain(double ADecibels);

// Reverbs and geometry (backend_geometry.cpp).
void UpdateReverbs(TSystem& ASystem);
void ReleaseReverb(TReverb3D& AReverb);
void ReleaseGeometry(TGeometry& AGeometry);
void GeometryOcclusion(const TSystem& ASystem, const FMOD_VECTOR& AFrom, const FMOD_VECTOR& ATo,
                       float& ADirect, float& AReverb);

// The system (backend_system.cpp).
void ReleaseSystem(TSystem& ASystem);

}  // namespace audio
}  // namespace vantrel
