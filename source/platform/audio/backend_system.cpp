// The system object: the output device, the mixing clock and the update that
// drives everything time-based, and the System_ entry points.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/audio/backend_effects.h"

namespace vantrel::audio {

namespace {

constexpr int32_t MaxChannelsLimit = 4093;

// Reverb properties that leave no audible reverb.
constexpr FMOD_REVERB_PROPERTIES ReverbOff = {1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20, 96, -80};

// OpenAL Soft tries its back-ends one by one when it looks for a device, and the ALSA
// library it loads reports each failure on the console ("ALSA lib ... cannot find card
// '0'", "AL lib: (EE) ..."): a machine without sound would print a screen of them at every
// start. ALSA's reports go to the library's log instead (when it logs), OpenAL Soft keeps
// quiet unless ALSOFT_LOGLEVEL asks otherwise, and the engine says in one line that it
// runs without sound.
void AlsaMessageToLog(const char*, int, const char*, int, const char* AFormat, ...) {
  // The formatted report is cut to fit this buffer (511 characters and the terminator), so a
  // longer ALSA message reaches the log truncated rather than overflowing.
  char LText[512];
  va_list LArgs;
  va_start(LArgs, AFormat);
  std::vsnprintf(LText, sizeof LText, AFormat, LArgs);
  va_end(LArgs);
  LogLine(std::string("ALSA: ") + LText);
}

// Runs its body once per process through call_once, however many systems are created;
// FMOD_System_Create calls it before any OpenAL call, so the log level and the ALSA handler are in
// place before the first device probe.
void QuietDeviceProbes() {
  static std::once_flag LOnce;
  std::call_once(LOnce, [] {
    // The last argument 0 keeps any value the user already exported, so a user's ALSOFT_LOGLEVEL
    // still wins over this quiet default.
    setenv("ALSOFT_LOGLEVEL", "0", 0);  // read at OpenAL Soft's first call
    using THandler = void (*)(const char*, int, const char*, int, const char*, ...);
    // If libasound or its handler setter cannot be found, nothing is installed and ALSA reports as
    // it otherwise would. The handle is never closed, so the library stays loaded while it may
    // call AlsaMessageToLog.
    if (void* LAsound = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL))
      if (void* LSet = dlsym(LAsound, "snd_lib_error_set_handler"))
        reinterpret_cast<int (*)(THandler)>(LSet)(&AlsaMessageToLog);
  });
}

// Read once, when a system is constructed. Only exact matches count, so an unset, empty or unknown
// value gives autodetect; FMOD_System_SetOutput can still override the result before Init.
int32_t OutputFromEnvironment() {
  const char* LValue = std::getenv("VANTREL_AUDIO_OUTPUT");
  if (!LValue) return FMOD_OUTPUTTYPE_AUTODETECT;
  const std::string_view LText(LValue);
  if (LText == "nosound") return FMOD_OUTPUTTYPE_NOSOUND;
  if (LText == "nosound_nrt") return FMOD_OUTPUTTYPE_NOSOUND_NRT;
  if (LText == "wavwriter_nrt") return FMOD_OUTPUTTYPE_WAVWRITER_NRT;
  return FMOD_OUTPUTTYPE_AUTODETECT;
}

// Channel counts reported to callers. These are not always the mixer's counts: surround reports 5
// but is mixed as 5.1 (6), and 7.1.4 reports 12 but is mixed as 7.1 (8). Stereo, default and any
// unlisted mode give 2.
int32_t SpeakerModeChannels(int32_t AMode) {
  switch (AMode) {
    case FMOD_SPEAKERMODE_MONO: return 1;
    case FMOD_SPEAKERMODE_QUAD: return 4;
    case FMOD_SPEAKERMODE_SURROUND: return 5;
    case FMOD_SPEAKERMODE_5POINT1: return 6;
    case FMOD_SPEAKERMODE_7POINT1: return 8;
    case FMOD_SPEAKERMODE_7POINT1POINT4: return 12;
    default: return 2;
  }
}

// The mixer's channel layout for a speaker mode, and its channel count.
ALCint MixerChannels(int32_t AMode, int32_t& ACount) {
  // Every path sets ACount. Modes the loopback mixer has no layout for fall to the nearest wider
  // or smaller one: SURROUND gives ACount 6 with ALC_5POINT1_SOFT, and 7POINT1POINT4 gives 8 with
  // ALC_7POINT1_SOFT.
  switch (AMode) {
    case FMOD_SPEAKERMODE_MONO: ACount = 1; return ALC_MONO_SOFT;
    case FMOD_SPEAKERMODE_QUAD: ACount = 4; return ALC_QUAD_SOFT;
    case FMOD_SPEAKERMODE_SURROUND:
    case FMOD_SPEAKERMODE_5POINT1: ACount = 6; return ALC_5POINT1_SOFT;
    case FMOD_SPEAKERMODE_7POINT1:
    case FMOD_SPEAKERMODE_7POINT1POINT4: ACount = 8; return ALC_7POINT1_SOFT;
    default: ACount = 2; return ALC_STEREO_SOFT;
  }
}

// Pushes the stored listener vectors, each first passed through Handed, into whatever context is
// current. Callers run Use beforehand, as Init and Set3DListenerAttributes do, so the values land
// in this system's mixer.
void ApplyListener(TSystem& ASystem) {
  const FMOD_VECTOR LPos = Handed(ASystem, ASystem.ListenerPosition);
  const FMOD_VECTOR LVel = Handed(ASystem, ASystem.ListenerVelocity);
  const FMOD_VECTOR LAt = Handed(ASystem, ASystem.ListenerForward);
  const FMOD_VECTOR LUp = Handed(ASystem, ASystem.ListenerUp);
  alListener3f(AL_POSITION, LPos.x, LPos.y, LPos.z);
  alListener3f(AL_VELOCITY, LVel.x, LVel.y, LVel.z);
  // AL_ORIENTATION takes six floats: the forward ("at") vector first, then the up vector.
  const ALfloat LOrientation[6] = {LAt.x, LAt.y, LAt.z, LUp.x, LUp.y, LUp.z};
  alListenerfv(AL_ORIENTATION, LOrientation);
}

// A negative doppler scale is raised to 0. The speed of sound is 343.3 times DistanceFactor, so a
// factor of 100 gives 34330 units per second. The 1e-6 floor keeps the speed positive even when
// the factor is zero.
void Apply3DSettings(TSystem& ASystem) {
  alDopplerFactor(std::max(0.0f, ASystem.DopplerScale));
  alSpeedOfSound(343.3f * std::max(1e-6f, ASystem.DistanceFactor));
}

// Mixes AFrames frames into MixBuffer through the loopback mixer, cut at every
// channel event so that delays start and end on their exact frame and fades stay
// linear; rendered channels are fed first and the master bus runs on the result.
void Mix(TSystem& ASystem, uint64_t AFrames);

// The output device's thread asks for sound: it mixes what it needs, unless the
// system is closing or the lock stays taken (the API holds it briefly only).
void OutputCallback(void* AUser, Uint8* AStream, int ALength) {
  // AUser is the TSystem that OpenOutputDevice passed as userdata. SDL hands over bytes of
  // interleaved floats, so 4096 bytes in stereo come to 4096 / (4 * 2) = 512 frames.
  auto& S = *static_cast<TSystem*>(AUser);
  const uint64_t LFrames = uint64_t(ALength) / (sizeof(float) * uint64_t(S.OutChannels));
  // The lock is tried in 2 ms slices rather than waited on, because CloseOutputDevice runs while
  // the API thread holds the library lock and waits for this callback to return. Once it sets
  // Closing, the loop ends and the callback leaves instead of blocking forever.
  TLibraryLock LLock;
  while (!S.Closing.load()) {
    LLock = TryLockLibrary(std::chrono::milliseconds(2));
    if (LLock.owns_lock()) break;
  }
  // On every path that does not mix (no lock, closing, or suspended), the whole stream is filled
  // with silence, since SDL plays whatever the buffer holds.
  if (!LLock.owns_lock() || S.Closing.load() || S.Suspended) {
    std::memset(AStream, 0, size_t(ALength));
    return;
  }
  // Mix renders through the loopback context, so the context has to be current on this thread
  // before any rendering.
  S.Use();
  Mix(S, LFrames);
  // Only this request's frames are copied; MixBuffer may be larger, left from an earlier and
  // bigger request, because Mix grows it but never shrinks it.
  std::memcpy(AStream, S.MixBuffer.data(), size_t(LFrames) * size_t(S.OutChannels) * sizeof(float));
}

// Does nothing when no device is open. Closing goes back to false afterwards, so a later
// OpenOutputDevice starts with a callback that will mix.
void CloseOutputDevice(TSystem& ASystem) {
  if (!ASystem.OutputDevice) return;
  // The thread sees the flag and mixes no more; closing waits for it.
  ASystem.Closing = true;
  // SDL_CloseAudioDevice waits for a running callback to finish; that callback sees Closing and
  // writes silence, so this wait cannot hang on the lock the caller holds.
  SDL_CloseAudioDevice(ASystem.OutputDevice);
  // Balances the SDL_InitSubSystem in OpenOutputDevice; SDL counts subsystem initialisations, so
  // each successful open needs one quit.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  ASystem.OutputDevice = 0;
  ASystem.Closing = false;
}

// The default output plays the mix on the system's audio device (through SDL);
// without one the system runs as "nosound".
void OpenOutputDevice(TSystem& ASystem) {
  // Called from Init only for the autodetect output, after OpenDevice has set Rate, OutChannels
  // and BufferLength. The device opens paused, and Init unpauses it once setup is complete.
  std::string LError;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    LError = SDL_GetError();
  } else {
    SDL_AudioSpec LWanted{}, LHave{};
    LWanted.freq = ASystem.Rate;
    LWanted.format = AUDIO_F32SYS;
    LWanted.channels = Uint8(ASystem.OutChannels);
    // The period is clamped to 64..8192 frames, so a BufferLength of 16 asks for 64 and 65536 asks
    // for 8192. Because no changes are allowed, SDL converts internally and the callback always
    // gets the wanted rate, float format and channel count that its frame arithmetic relies on.
    LWanted.samples = Uint16(std::clamp<uint32_t>(ASystem.BufferLength, 64, 8192));
    LWanted.callback = OutputCallback;
    LWanted.userdata = &ASystem;
    ASystem.OutputDevice = SDL_OpenAudioDevice(nullptr, 0, &LWanted, &LHave, 0);
    if (!ASystem.OutputDevice) {
      LError = SDL_GetError();
      // When opening fails after SDL_InitSubSystem succeeded, the subsystem is quit here, so the
      // init and quit calls stay balanced.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
  if (ASystem.OutputDevice) {
    // With a device, the device's thread drives mixing, and Update skips mixing whenever
    // OutputDevice is set.
    ASystem.RealTime = true;
    return;
  }
  // The engine says so in its one line (it sees the output become "nosound").
  LogLine("no audio device could be opened (" + LError + "); running without sound output");
  // The fallback changes only the output type. OpenDevice already set RealTime for autodetect, so
  // from now on Update mixes as much audio as wall-clock time has passed.
  ASystem.Output = FMOD_OUTPUTTYPE_NOSOUND;
}

// Opens a loopback device and context. With loopback, audio is produced only when Mix calls
// alcRenderSamplesSOFT, so the system decides when time advances. Each failure path frees what it
// created and leaves Device and Context null; Initialized then stays false.
int32_t OpenDevice(TSystem& ASystem, void* AExtraDriverData) {
  int32_t LCount = 2;
  const ALCint LLayout = MixerChannels(ASystem.SpeakerMode, LCount);
  ASystem.OutChannels = LCount;
  // A null name asks for the default loopback device.
  ASystem.Device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (!ASystem.Device) return Fail(FMOD_ERR_OUTPUT_INIT, "FMOD_System_Init", "no loopback mixer");
  if (!alcIsRenderFormatSupportedSOFT(ASystem.Device, ASystem.Rate, LLayout, ALC_FLOAT_SOFT)) {
    alcCloseDevice(ASystem.Device);
    ASystem.Device = nullptr;
    return Fail(FMOD_ERR_OUTPUT_INIT, "FMOD_System_Init", "mixer format not supported");
  }
  // Real-time outputs mix by elapsed time in Update. The _NRT outputs mix BufferLength frames on
  // each Update, however long the call really took.
  ASystem.RealTime = ASystem.Output == FMOD_OUTPUTTYPE_NOSOUND || ASystem.Output == FMOD_OUTPUTTYPE_AUTODETECT;
  // The attribute list is made of zero-terminated key/value pairs. HRTF and the output limiter are
  // turned off. Mono and stereo sources each get at least 16, and at least maxchannels: 4 voices
  // give 16 of each, and 64 voices give 64 of each.
  const ALCint LAttributes[] = {ALC_FREQUENCY, ASystem.Rate, ALC_HRTF_SOFT, ALC_FALSE,
                                ALC_MAX_AUXILIARY_SENDS, MaxSends, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                ALC_MONO_SOURCES, std::max(ASystem.MaxChannels, 16),
                                ALC_STEREO_SOURCES, std::max(ASystem.MaxChannels, 16),
                                ALC_FORMAT_CHANNELS_SOFT, LLayout, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
  ASystem.Context = alcCreateContext(ASystem.Device, LAttributes);
  if (!ASystem.Context) {
    alcCloseDevice(ASystem.Device);
    ASystem.Device = nullptr;
    return Fail(FMOD_ERR_OUTPUT_INIT, "FMOD_System_Init", "the mixer refused its settings");
  }
  // The context may grant a different number of auxiliary sends than asked; the min keeps Sends
  // within MaxSends whatever comes back.
  alcGetIntegerv(ASystem.Device, ALC_MAX_AUXILIARY_SENDS, 1, &ASystem.Sends);
  ASystem.Sends = std::min(ASystem.Sends, MaxSends);
  // The AL calls that follow act on the current context, so this system's context is made current
  // first.
  ASystem.Use();
  // Inverse clamped distance is the default model. Enabling AL_SOURCE_DISTANCE_MODEL lets each
  // source set its own model on top of it.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alEnable(AL_SOURCE_DISTANCE_MODEL);
  if (ASystem.Output == FMOD_OUTPUTTYPE_WAVWRITER_NRT) {
    // The extra driver data is read as a C path string only for the WAV writer. Without it, the
    // file name is used relative to the working directory.
    ASystem.WavPath = AExtraDriverData ? static_cast<const char*>(AExtraDriverData) : "vantrel_audio.wav";
    SF_INFO LInfo{};
    LInfo.samplerate = ASystem.Rate;
    LInfo.channels = LCount;
    // 32-bit float WAV at the mixer's rate and channel count, which is the same interleaved layout
    // that Mix writes in each chunk.
    LInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    ASystem.Wav = sf_open(ASystem.WavPath.c_str(), SFM_WRITE, &LInfo);
    if (!ASystem.Wav) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(ASystem.Context);
      alcCloseDevice(ASystem.Device);
      ASystem.Context = nullptr;
      ASystem.Device = nullptr;
      // Cleanup here also has to undo the Use above, so the context is released from being current
      // before it is destroyed.
      return Fail(FMOD_ERR_OUTPUT_INIT, "FMOD_System_Init", "cannot write " + ASystem.WavPath);
    }
    // The header is rewritten after every write, so the file stays readable even if the process
    // ends without sf_close.
    sf_command(ASystem.Wav, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  }
  // The clocks start at init: Clock counts the frames mixed since then, and NextChannelEvent and
  // ApplyChannelTimes measure against it.
  ASystem.LastUpdate = std::chrono::steady_clock::now();
  ASystem.Clock = 0;
  return FMOD_OK;
}

// Everything made from the system goes, then the device.
void CloseSystem(TSystem& ASystem) {
  // Returns at once when not initialised, so Close, Release and the destructor can all reach this
  // path and a second call does nothing.
  if (!ASystem.Initialized) return;
  // The output device goes first, so its thread stops mixing before any object the mix reads is
  // torn down.
  CloseOutputDevice(ASystem);
  ASystem.Use();
  // Playing channels are ended while their sounds, DSPs and groups still exist.
  for (TVoice& LVoice : ASystem.Voices)
    if (LVoice.Channel) EndChannel(*LVoice.Channel, false);
  // Callbacks still queued for the next Update are dropped and never delivered.
  ASystem.Events.clear();
  while (!ASystem.DSPs.empty()) ReleaseDSP(*ASystem.DSPs.back());
  while (!ASystem.Groups.empty()) ReleaseGroup(*ASystem.Groups.back());
  while (!ASystem.Sounds.empty()) ReleaseSound(*ASystem.Sounds.back());
  while (!ASystem.SoundGroups.empty()) ReleaseSoundGroup(*ASystem.SoundGroups.back());
  while (!ASystem.Reverbs.empty()) ReleaseReverb(*ASystem.Reverbs.back());
  while (!ASystem.Geometries.empty()) ReleaseGeometry(*ASystem.Geometries.back());
  // The detach loop walks a copy of the DSP list, so each detach may change the group's own list
  // without upsetting the iteration.
  if (ASystem.MasterGroup) {
    for (TDSP* D : std::vector<TDSP*>(ASystem.MasterGroup->DSPs)) DetachDSPFromControl(*ASystem.MasterGroup, *D);
    Destroy(ASystem.MasterGroup);
  }
  ASystem.MasterGroup = nullptr;
  ASystem.MasterSoundGroup = nullptr;
  ASystem.MasterChain.reset();
  // Sources, filters, slots and effects are deleted while the context is still current (from the
  // Use above) and before it is destroyed.
  for (TVoice& LVoice : ASystem.Voices) {
    if (LVoice.Source) alDeleteSources(1, &LVoice.Source);
    if (LVoice.DirectFilter) alDeleteFilters(1, &LVoice.DirectFilter);
    for (ALuint& LFilter : LVoice.SendFilters)
      if (LFilter) alDeleteFilters(1, &LFilter);
  }
  ASystem.Voices.clear();
  for (int32_t I = 0; I < ReverbInstances; ++I) {
    if (ASystem.ReverbSlots[I]) alDeleteAuxiliaryEffectSlots(1, &ASystem.ReverbSlots[I]);
    if (ASystem.ReverbEffects[I]) alDeleteEffects(1, &ASystem.ReverbEffects[I]);
    // The ids are zeroed so that a later Init on the same object starts with empty reverb slots.
    ASystem.ReverbSlots[I] = ASystem.ReverbEffects[I] = 0;
  }
  if (ASystem.Wav) sf_close(ASystem.Wav);
  ASystem.Wav = nullptr;
  // The context is released from being current before it is destroyed, and the device is closed
  // last.
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(ASystem.Context);
  alcCloseDevice(ASystem.Device);
  ASystem.Context = nullptr;
  ASystem.Device = nullptr;
  // Only the flag is reset. The object and its settings stay, so FMOD_System_Init can run again.
  ASystem.Initialized = false;
}

// Where each rendered channel, after a mixed block, left the sound: its sync
// points passed on the way call back.
void NoteSyncPoints(TSystem& ASystem) {
  // Runs after each mixed chunk. SyncFrame remembers where the previous check left each channel,
  // so every sync point is reported once per pass over it.
  for (TVoice& V : ASystem.Voices) {
    TChannel* C = V.Channel;
    if (!C || !C->Callback || !C->Sound || C->Sound->SyncPoints.empty()) continue;
    const uint32_t LFrom = C->SyncFrame, LTo = PlayFrameOf(*C);
    if (LTo == LFrom) continue;
    const std::vector<TSyncPoint*>& P = C->Sound->SyncPoints;
    for (size_t I = 0; I < P.size(); ++I) {
      const uint32_t O = P[I]->Offset;
      // The window is half-open, [From, To). When To is below From the position has wrapped on a
      // loop, and the window becomes [From, end) together with [0, To). With From 900 and To 100,
      // points at 950 and 50 pass and one at 500 does not; a point exactly at To is reported on
      // the next check.
      const bool LPassed = LTo > LFrom ? O >= LFrom && O < LTo : O >= LFrom || O < LTo;
      // The point's index travels as the event data, and Update later hands it to the callback as
      // the commanddata pointer.
      if (LPassed) QueueEvent(*C, FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT, intptr_t(I));
    }
    C->SyncFrame = LTo;
  }
}

// Advances Clock by exactly AFrames, cutting the work at channel events. For a request of 512
// frames with one event 100 frames ahead, it renders chunks of 100 and 412 frames.
void Mix(TSystem& ASystem, uint64_t AFrames) {
  const auto LStart = std::chrono::steady_clock::now();
  const size_t LNeeded = size_t(AFrames) * size_t(ASystem.OutChannels);
  // The buffer only grows, so steady-size requests reallocate nothing after the first one.
  if (ASystem.MixBuffer.size() < LNeeded) ASystem.MixBuffer.resize(LNeeded);
  uint64_t LDone = 0;
  while (LDone < AFrames) {
    const uint64_t LEnd = ASystem.Clock + (AFrames - LDone);
    const uint64_t LNext = NextChannelEvent(ASystem, ASystem.Clock, LEnd);
    // If the next event is at or before the clock, the chunk is one frame, so the loop always
    // advances and cannot spin.
    const uint32_t LChunk = uint32_t(std::max<uint64_t>(1, LNext - ASystem.Clock));
    // Channel state is brought to the chunk's end before any source is fed or rendered.
    ApplyChannelTimes(ASystem, ASystem.Clock + LChunk);
    // Rendered channels keep a frame more than the block queued, so that their
    // sources never run dry (and stop) at its end.
    for (TVoice& V : ASystem.Voices)
      if (V.Channel && V.Channel->Render && V.Channel->Playing) FeedRender(*V.Channel, LChunk + 1);
    // Chunks are stored one after another: a chunk starting LDone frames in begins LDone *
    // OutChannels floats into the buffer.
    float* LBlock = ASystem.MixBuffer.data() + size_t(LDone) * size_t(ASystem.OutChannels);
    alcRenderSamplesSOFT(ASystem.Device, LBlock, ALCsizei(LChunk));
    // The master bus works in place on the rendered chunk, and both the device and the WAV file
    // get its result.
    ProcessMasterBus(ASystem, LBlock, LChunk);
    if (ASystem.Wav) sf_writef_float(ASystem.Wav, LBlock, LChunk);
    ASystem.Clock += LChunk;
    LDone += LChunk;
    NoteSyncPoints(ASystem);
  }
  // Applied once more at the final clock, so channel state matches the frame position the mix
  // ended on.
  ApplyChannelTimes(ASystem, ASystem.Clock);
  // DSP adds up wall-clock time spent mixing, while Mixed adds up audio seconds produced. At 48000
  // Hz, a 512-frame call adds about 0.0107 s of audio, so a window closes after about 94 calls.
  ASystem.Usage.DSP += std::chrono::duration<double>(std::chrono::steady_clock::now() - LStart).count();
  ASystem.Usage.Mixed += double(AFrames) / ASystem.Rate;
  // A window of about a second of audio: the last full one is reported.
  if (ASystem.Usage.Mixed >= 1.0) {
    ASystem.LastUsage = ASystem.Usage;
    ASystem.Usage = {};
  }
}

// Resolves the handle, requires an initialised system and makes its context current. Entry points
// that touch mixer objects use it instead of a bare Get.
int32_t CheckInitialized(void* AHandle, TSystem*& ASystem, const char* AWhere) {
  const int32_t LResult = Get(AHandle, ASystem);
  if (LResult != FMOD_OK) return LResult;
  if (!ASystem->Initialized) return Fail(FMOD_ERR_UNINITIALIZED, AWhere);
  ASystem->Use();
  return FMOD_OK;
}

}  // namespace

// Points System at itself. The output type comes from the environment, the advanced settings carry
// a valid cbSize from the start, and every reverb instance starts at the properties that give no
// audible reverb.
TSystem::TSystem() : TObject(TKind::System) {
  System = this;
  Output = OutputFromEnvironment();
  Advanced.cbSize = sizeof(FMOD_ADVANCEDSETTINGS);
  ReverbProperties.fill(ReverbOff);
}

// Goes through CloseSystem, which does nothing if the system was already closed.
TSystem::~TSystem() { CloseSystem(*this); }

// Switches context only when another one is current, and does nothing while Context is null, that
// is before OpenDevice or after close.
void TSystem::Use() const {
  if (Context && alcGetCurrentContext() != Context) alcMakeContextCurrent(Context);
}

// Closes the system before handing the object to Destroy, so the device and all mixer objects are
// gone by the time the TSystem goes.
void ReleaseSystem(TSystem& ASystem) {
  CloseSystem(ASystem);
  Destroy(&ASystem);
}

// ---------------------------------------------------------------------------
// Entry points.

VANTREL_AUDIO_API int32_t FMOD_System_Create(void** system) {
  // The out pointer is checked before anything else. The probes are quieted before any OpenAL use,
  // and the new system starts uninitialised, with its output taken from the environment.
  if (!system) return FMOD_ERR_INVALID_PARAM;
  QuietDeviceProbes();
  auto LLock = LockLibrary();
  *system = Register(std::make_unique<TSystem>())->Handle;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Release(void* system) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  // Get returns a nonzero error for a bad handle, and that error is passed back as it is.
  if (const int32_t R = Get(system, LSystem)) return R;
  ReleaseSystem(*LSystem);
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetOutput(void* system, int32_t output) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Only the four output types from autodetect to wavwriter_nrt are accepted, and only before
  // Init, since OpenDevice reads the type once.
  if (output < FMOD_OUTPUTTYPE_AUTODETECT || output > FMOD_OUTPUTTYPE_WAVWRITER_NRT)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetOutput");
  if (LSystem->Initialized) return Fail(FMOD_ERR_INITIALIZED, "FMOD_System_SetOutput", "the system is initialised");
  LSystem->Output = output;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetOutput(void* system, int32_t* output) {
  auto LLock = LockLibrary();
  // Outputs are zeroed before the handle is checked, so a caller sees zeros on every failure too.
  ZeroOutputs(output);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!output) return FMOD_ERR_INVALID_PARAM;
  *output = LSystem->Output;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetNumDrivers(void* system, int32_t* numdrivers) {
  auto LLock = LockLibrary();
  ZeroOutputs(numdrivers);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!numdrivers) return FMOD_ERR_INVALID_PARAM;
  *numdrivers = 1;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetDriverInfo(void* system, int32_t id, char* name, int32_t namelen, FMOD_GUID* guid,
                                             int32_t* systemrate, int32_t* speakermode,
                                             int32_t* speakermodechannels) {
  auto LLock = LockLibrary();
  // The name is cleared first, so a bad handle or a bad id still leaves an empty string.
  CopyText({}, name, namelen);
  ZeroOutputs(guid, systemrate, speakermode, speakermodechannels);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (id != 0) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetDriverInfo");
  // The name follows only the output type. After a failed device open in Init, the type has become
  // nosound, so the driver reads "No sound output".
  std::string LName = "No sound output";
  if (LSystem->Output == FMOD_OUTPUTTYPE_AUTODETECT) LName = "Default audio device";
  CopyText(LName, name, namelen);
  if (systemrate) *systemrate = LSystem->Rate;
  if (speakermode) *speakermode = LSystem->SpeakerMode;
  if (speakermodechannels) *speakermodechannels = SpeakerModeChannels(LSystem->SpeakerMode);
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetDriver(void* system, int32_t driver) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // 0 and -1 are both accepted, and either way the driver stored is 0.
  if (driver != 0 && driver != -1) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetDriver");
  LSystem->Driver = 0;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetDriver(void* system, int32_t* driver) {
  auto LLock = LockLibrary();
  ZeroOutputs(driver);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!driver) return FMOD_ERR_INVALID_PARAM;
  *driver = LSystem->Driver;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetSoftwareChannels(void* system, int32_t numsoftwarechannels) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // 0..256 channels, settable only before Init.
  if (numsoftwarechannels < 0 || numsoftwarechannels > 256)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetSoftwareChannels");
  if (LSystem->Initialized) return Fail(FMOD_ERR_INITIALIZED, "FMOD_System_SetSoftwareChannels");
  LSystem->SoftwareChannels = numsoftwarechannels;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetSoftwareChannels(void* system, int32_t* numsoftwarechannels) {
  auto LLock = LockLibrary();
  ZeroOutputs(numsoftwarechannels);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!numsoftwarechannels) return FMOD_ERR_INVALID_PARAM;
  *numsoftwarechannels = LSystem->SoftwareChannels;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetSoftwareFormat(void* system, int32_t samplerate, int32_t speakermode,
                                                 int32_t numrawspeakers) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Rates from 8000 to 192000 Hz and up to 32 raw speakers are accepted. DEFAULT is stored as
  // STEREO, so the getter never returns DEFAULT.
  if (samplerate < 8000 || samplerate > 192000 || speakermode < FMOD_SPEAKERMODE_DEFAULT ||
      speakermode > FMOD_SPEAKERMODE_7POINT1POINT4 || numrawspeakers < 0 || numrawspeakers > 32)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetSoftwareFormat");
  if (LSystem->Initialized) return Fail(FMOD_ERR_INITIALIZED, "FMOD_System_SetSoftwareFormat");
  LSystem->Rate = samplerate;
  LSystem->SpeakerMode = speakermode == FMOD_SPEAKERMODE_DEFAULT ? FMOD_SPEAKERMODE_STEREO : speakermode;
  LSystem->NumRawSpeakers = numrawspeakers;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetSoftwareFormat(void* system, int32_t* samplerate, int32_t* speakermode,
                                                 int32_t* numrawspeakers) {
  auto LLock = LockLibrary();
  ZeroOutputs(samplerate, speakermode, numrawspeakers);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (samplerate) *samplerate = LSystem->Rate;
  if (speakermode) *speakermode = LSystem->SpeakerMode;
  if (numrawspeakers) *numrawspeakers = LSystem->NumRawSpeakers;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetDSPBufferSize(void* system, uint32_t bufferlength, int32_t numbuffers) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Accepted only before Init, because OpenOutputDevice reads BufferLength to size the device
  // period and non-real-time updates mix that many frames each.
  if (bufferlength < 16 || bufferlength > 65536 || numbuffers < 2 || numbuffers > 64)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetDSPBufferSize");
  if (LSystem->Initialized) return Fail(FMOD_ERR_INITIALIZED, "FMOD_System_SetDSPBufferSize");
  LSystem->BufferLength = bufferlength;
  LSystem->NumBuffers = numbuffers;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetDSPBufferSize(void* system, uint32_t* bufferlength, int32_t* numbuffers) {
  auto LLock = LockLibrary();
  ZeroOutputs(bufferlength, numbuffers);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (bufferlength) *bufferlength = LSystem->BufferLength;
  if (numbuffers) *numbuffers = LSystem->NumBuffers;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetFileSystem(void* system, FMOD_FILE_OPEN_CALLBACK, FMOD_FILE_CLOSE_CALLBACK,
                                             FMOD_FILE_READ_CALLBACK, FMOD_FILE_SEEK_CALLBACK,
                                             FMOD_FILE_ASYNCREAD_CALLBACK, FMOD_FILE_ASYNCCANCEL_CALLBACK, int32_t) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // The handle is still checked first, so a bad handle reports its own error before the
  // unsupported one.
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_System_AttachFileSystem(void* system, FMOD_FILE_OPEN_CALLBACK, FMOD_FILE_CLOSE_CALLBACK,
                                                FMOD_FILE_READ_CALLBACK, FMOD_FILE_SEEK_CALLBACK) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetAdvancedSettings(void* system, FMOD_ADVANCEDSETTINGS* settings) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // cbSize must match this build's struct size exactly, for set and get alike; the whole struct is
  // then copied in one go.
  if (!settings || settings->cbSize != int32_t(sizeof(FMOD_ADVANCEDSETTINGS)))
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetAdvancedSettings", "cbSize must be 120");
  LSystem->Advanced = *settings;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetAdvancedSettings(void* system, FMOD_ADVANCEDSETTINGS* settings) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!settings || settings->cbSize != int32_t(sizeof(FMOD_ADVANCEDSETTINGS)))
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetAdvancedSettings", "cbSize must be 120");
  *settings = LSystem->Advanced;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetCallback(void* system, FMOD_SYSTEM_CALLBACK, uint32_t) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetPluginPath(void* system, const char* path) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Null clears the path. The path is only stored, since plugin loading always fails.
  LSystem->PluginPath = path ? path : "";
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_LoadPlugin(void* system, const char* filename, uint32_t* handle, uint32_t) {
  auto LLock = LockLibrary();
  ZeroOutputs(handle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // The file name goes into the logged failure; a null name is logged as empty text.
  return Fail(FMOD_ERR_PLUGIN_MISSING, "FMOD_System_LoadPlugin", filename ? filename : "");
}

VANTREL_AUDIO_API int32_t FMOD_System_UnloadPlugin(void* system, uint32_t) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetNumNestedPlugins(void* system, uint32_t, int32_t* count) {
  auto LLock = LockLibrary();
  ZeroOutputs(count);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetNestedPlugin(void* system, uint32_t, int32_t, uint32_t* nestedhandle) {
  auto LLock = LockLibrary();
  ZeroOutputs(nestedhandle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetNumPlugins(void* system, int32_t plugintype, int32_t* numplugins) {
  auto LLock = LockLibrary();
  ZeroOutputs(numplugins);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Types 0..2 are accepted. The count keeps the zero that ZeroOutputs wrote, since no plugins are
  // ever loaded.
  if (plugintype < 0 || plugintype > 2 || !numplugins) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetNumPlugins");
  return FMOD_OK;  // none are loaded
}

VANTREL_AUDIO_API int32_t FMOD_System_GetPluginHandle(void* system, int32_t, int32_t, uint32_t* handle) {
  auto LLock = LockLibrary();
  ZeroOutputs(handle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetPluginHandle", "no plugins are loaded");
}

VANTREL_AUDIO_API int32_t FMOD_System_GetPluginInfo(void* system, uint32_t, int32_t* plugintype, char* name, int32_t namelen,
                                             uint32_t* version) {
  auto LLock = LockLibrary();
  ZeroOutputs(plugintype, version);
  CopyText({}, name, namelen);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetOutputByPlugin(void* system, uint32_t) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetOutputByPlugin(void* system, uint32_t* handle) {
  auto LLock = LockLibrary();
  ZeroOutputs(handle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_CreateDSPByPlugin(void* system, uint32_t, void** dsp) {
  auto LLock = LockLibrary();
  ZeroOutputs(dsp);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetDSPInfoByPlugin(void* system, uint32_t, const FMOD_DSP_DESCRIPTION** description) {
  auto LLock = LockLibrary();
  ZeroOutputs(description);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_PLUGIN_MISSING;
}

VANTREL_AUDIO_API int32_t FMOD_System_RegisterCodec(void* system, FMOD_CODEC_DESCRIPTION*, uint32_t* handle, uint32_t) {
  auto LLock = LockLibrary();
  ZeroOutputs(handle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_System_RegisterDSP(void* system, const FMOD_DSP_DESCRIPTION*, uint32_t* handle) {
  auto LLock = LockLibrary();
  ZeroOutputs(handle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_System_RegisterOutput(void* system, const FMOD_OUTPUT_DESCRIPTION*, uint32_t* handle) {
  auto LLock = LockLibrary();
  ZeroOutputs(handle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

// The order matters. OpenDevice must succeed before Initialized is set and objects are created,
// and the output device is unpaused last, so its thread mixes only a fully built system.
VANTREL_AUDIO_API int32_t FMOD_System_Init(void* system, int32_t maxchannels, uint32_t flags, void* extradriverdata) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (LSystem->Initialized) return Fail(FMOD_ERR_INITIALIZED, "FMOD_System_Init", "already initialised");
  if (maxchannels < 1 || maxchannels > MaxChannelsLimit) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_Init");
  LSystem->MaxChannels = maxchannels;
  LSystem->InitFlags = flags;
  if (const int32_t R = OpenDevice(*LSystem, extradriverdata)) return R;
  LSystem->Initialized = true;
  // One voice per allowed channel; FMOD_System_GetChannel indexes these directly by channel id.
  LSystem->Voices.assign(size_t(maxchannels), TVoice{});
  auto LMaster = std::make_unique<TChannelGroup>();
  LMaster->System = LSystem;
  LMaster->Name = "Master";
  LMaster->Master = true;
  LSystem->MasterGroup = Register(std::move(LMaster));
  auto LSoundGroup = std::make_unique<TSoundGroup>();
  LSoundGroup->System = LSystem;
  LSoundGroup->Name = "Master";
  LSoundGroup->Master = true;
  LSystem->MasterSoundGroup = Register(std::move(LSoundGroup));
  // The master sound group is also listed in SoundGroups, while the master channel group is kept
  // out of Groups and is destroyed on its own in CloseSystem.
  LSystem->SoundGroups.push_back(LSystem->MasterSoundGroup);
  ApplyListener(*LSystem);
  Apply3DSettings(*LSystem);
  // Only autodetect tries a real device; if none opens, Output becomes nosound before the log line
  // below is written.
  if (LSystem->Output == FMOD_OUTPUTTYPE_AUTODETECT) OpenOutputDevice(*LSystem);
  // The names are indexed by the output type, in the order of its values from autodetect to
  // wavwriter_nrt.
  static const char* const Outputs[] = {"auto", "nosound", "nosound_nrt", "wavwriter_nrt"};
  LogLine(std::string("initialised: output ") + Outputs[LSystem->Output] + ", " + std::to_string(LSystem->Rate) +
          " Hz, " + std::to_string(LSystem->OutChannels) + " channels, " + std::to_string(maxchannels) + " voices");
  // The device's thread starts mixing once the lock is let go.
  if (LSystem->OutputDevice) SDL_PauseAudioDevice(LSystem->OutputDevice, 0);
  return FMOD_OK;
}

// Closes the system but keeps the handle; the same system can be initialised again.
VANTREL_AUDIO_API int32_t FMOD_System_Close(void* system) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  CloseSystem(*LSystem);
  return FMOD_OK;
}

// Under the lock it reaps, updates groups, reverbs and occlusion, refreshes channels, mixes for
// outputs with no device and reaps again. It then lets the lock go to run occlusion and queued
// callbacks.
VANTREL_AUDIO_API int32_t FMOD_System_Update(void* system) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_Update")) return R;
  const auto LStart = std::chrono::steady_clock::now();
  // Reaping first keeps channels that have already finished out of the occlusion and refresh work
  // below.
  ReapChannels(*LSystem);
  UpdateSoundGroups(*LSystem);
  UpdateReverbs(*LSystem);
  UpdateOcclusion(*LSystem);
  const auto LOccluded = std::chrono::steady_clock::now();
  // Geometry time covers everything from the start of Update up to here, including the reaping and
  // the group and reverb updates.
  LSystem->Usage.Geometry += std::chrono::duration<double>(LOccluded - LStart).count();
  // Occlusion callbacks may change what was worked out; they run, like every
  // callback, with no lock held.
  struct TOcclusion {
    FMOD_CHANNELCONTROL_CALLBACK Callback;
    void* Handle;
    float Direct, Reverb;
  };
  // Occlusion callbacks are gathered only when some active geometry has polygons. Each one gets
  // pointers to snapshot copies of the channel's values, not to the channel itself.
  std::vector<TOcclusion> LOcclusions;
  const bool LGeometry = std::any_of(LSystem->Geometries.begin(), LSystem->Geometries.end(),
                                     [](const TGeometry* G) { return G->Active && !G->Polygons.empty(); });
  if (LGeometry)
    for (TVoice& V : LSystem->Voices)
      if (V.Channel && V.Channel->Callback && V.Channel->Is3D())
        LOcclusions.push_back({V.Channel->Callback, V.Channel->Handle, V.Channel->GeometryDirect,
                               V.Channel->GeometryReverb});
  if (!LOcclusions.empty()) {
    // While the lock is free, another thread may close the system or stop channels. So after
    // relocking, the system is checked again and each channel is looked up again by its handle; a
    // channel gone in the meantime is skipped.
    LLock.unlock();
    for (TOcclusion& O : LOcclusions)
      O.Callback(O.Handle, FMOD_CHANNELCONTROL_CHANNEL, FMOD_CHANNELCONTROL_CALLBACK_OCCLUSION, &O.Direct, &O.Reverb);
    LLock.lock();
    if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_Update")) return R;
    for (const TOcclusion& O : LOcclusions) {
      TChannel* C;
      if (Get(O.Handle, C) != FMOD_OK) continue;
      // Whatever the callbacks wrote is clamped to 0..1 before it is stored on the channel.
      C->GeometryDirect = std::clamp(O.Direct, 0.0f, 1.0f);
      C->GeometryReverb = std::clamp(O.Reverb, 0.0f, 1.0f);
    }
  }
  // Geometry occlusion and everything else the channels show is brought up to date.
  for (TVoice& LVoice : LSystem->Voices)
    if (LVoice.Channel) RefreshChannel(*LVoice.Channel);
  const auto LNow = std::chrono::steady_clock::now();
  // The device's thread mixes for a device; Update mixes for the other outputs.
  if (!LSystem->OutputDevice) {
    // Non-real-time outputs mix BufferLength frames per Update. Real-time ones mix the elapsed
    // time, capped at one second: 20 ms at 48000 Hz gives 960 frames, and a 5 s stall gives only
    // 48000.
    uint64_t LFrames = LSystem->BufferLength;
    if (LSystem->RealTime) {
      const double LSeconds = std::chrono::duration<double>(LNow - LSystem->LastUpdate).count();
      LFrames = uint64_t(std::min(1.0, LSeconds) * LSystem->Rate);
    }
    // LastUpdate moves on even while suspended, so a suspended span is never mixed later in one
    // burst.
    LSystem->LastUpdate = LNow;
    if (!LSystem->Suspended && LFrames > 0) Mix(*LSystem, LFrames);
  }
  // A second reap frees channels that finished during this mix, before their callbacks are
  // delivered.
  ReapChannels(*LSystem);
  // Update time is the whole call minus the geometry part already counted.
  LSystem->Usage.Update += std::chrono::duration<double>(std::chrono::steady_clock::now() - LStart).count() -
                           std::chrono::duration<double>(LOccluded - LStart).count();
  // Callbacks of what happened since the last update.
  std::vector<TSystem::TEvent> LEvents = std::move(LSystem->Events);
  LSystem->Events.clear();
  LLock.unlock();
  for (const TSystem::TEvent& E : LEvents)
    E.Callback(E.Handle, FMOD_CHANNELCONTROL_CHANNEL, E.Type, reinterpret_cast<void*>(E.Data), nullptr);
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetSpeakerPosition(void* system, int32_t speaker, float x, float y, int32_t active) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (speaker < 0 || speaker >= int32_t(LSystem->Speakers.size()))
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetSpeakerPosition");
  // The index is checked against the Speakers array before the position and active flag are
  // stored.
  LSystem->Speakers[size_t(speaker)] = {x, y, IsTrue(active)};
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetSpeakerPosition(void* system, int32_t speaker, float* x, float* y, int32_t* active) {
  auto LLock = LockLibrary();
  ZeroOutputs(x, y, active);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (speaker < 0 || speaker >= int32_t(LSystem->Speakers.size()))
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetSpeakerPosition");
  const auto& [LX, LY, LActive] = LSystem->Speakers[size_t(speaker)];
  if (x) *x = LX;
  if (y) *y = LY;
  if (active) *active = LActive ? 1 : 0;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetStreamBufferSize(void* system, uint32_t filebuffersize, uint32_t filebuffersizetype) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // A zero size or a unit other than milliseconds, PCM frames or PCM bytes is rejected. The size
  // is only stored.
  if (filebuffersize == 0 || (filebuffersizetype != FMOD_TIMEUNIT_MS && filebuffersizetype != FMOD_TIMEUNIT_PCM &&
                              filebuffersizetype != FMOD_TIMEUNIT_PCMBYTES))
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetStreamBufferSize");
  LSystem->StreamBufferSize = filebuffersize;
  LSystem->StreamBufferUnit = filebuffersizetype;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetStreamBufferSize(void* system, uint32_t* filebuffersize,
                                                   uint32_t* filebuffersizetype) {
  auto LLock = LockLibrary();
  ZeroOutputs(filebuffersize, filebuffersizetype);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (filebuffersize) *filebuffersize = LSystem->StreamBufferSize;
  if (filebuffersizetype) *filebuffersizetype = LSystem->StreamBufferUnit;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Set3DSettings(void* system, float dopplerscale, float distancefactor,
                                             float rolloffscale) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Doppler and rolloff must be at least zero, and the distance factor must be above zero.
  if (dopplerscale < 0 || distancefactor <= 0 || rolloffscale < 0)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_Set3DSettings");
  LSystem->DopplerScale = dopplerscale;
  LSystem->DistanceFactor = distancefactor;
  LSystem->RolloffScale = rolloffscale;
  // Before Init the values are only stored, and Init applies them. Afterwards every live channel
  // is refreshed, so the new scales take effect at once.
  if (LSystem->Initialized) {
    LSystem->Use();
    Apply3DSettings(*LSystem);
    for (TVoice& LVoice : LSystem->Voices)
      if (LVoice.Channel) RefreshChannel(*LVoice.Channel);
  }
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Get3DSettings(void* system, float* dopplerscale, float* distancefactor,
                                             float* rolloffscale) {
  auto LLock = LockLibrary();
  ZeroOutputs(dopplerscale, distancefactor, rolloffscale);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (dopplerscale) *dopplerscale = LSystem->DopplerScale;
  if (distancefactor) *distancefactor = LSystem->DistanceFactor;
  if (rolloffscale) *rolloffscale = LSystem->RolloffScale;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Set3DNumListeners(void* system, int32_t numlisteners) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Only one listener is supported, and setting the count to 1 changes nothing.
  if (numlisteners != 1) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_Set3DNumListeners", "one listener only");
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Get3DNumListeners(void* system, int32_t* numlisteners) {
  auto LLock = LockLibrary();
  ZeroOutputs(numlisteners);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (numlisteners) *numlisteners = 1;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Set3DListenerAttributes(void* system, int32_t listener, const FMOD_VECTOR* pos,
                                                       const FMOD_VECTOR* vel, const FMOD_VECTOR* forward,
                                                       const FMOD_VECTOR* up) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Only listener 0 exists. Null vectors leave their stored value unchanged, and the mixer is
  // updated only once initialised.
  if (listener != 0) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_Set3DListenerAttributes", "listener 0 only");
  if (pos) LSystem->ListenerPosition = *pos;
  if (vel) LSystem->ListenerVelocity = *vel;
  if (forward) LSystem->ListenerForward = *forward;
  if (up) LSystem->ListenerUp = *up;
  if (LSystem->Initialized) {
    LSystem->Use();
    ApplyListener(*LSystem);
  }
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Get3DListenerAttributes(void* system, int32_t listener, FMOD_VECTOR* pos,
                                                       FMOD_VECTOR* vel, FMOD_VECTOR* forward, FMOD_VECTOR* up) {
  auto LLock = LockLibrary();
  ZeroOutputs(pos, vel, forward, up);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (listener != 0) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_Get3DListenerAttributes", "listener 0 only");
  if (pos) *pos = LSystem->ListenerPosition;
  if (vel) *vel = LSystem->ListenerVelocity;
  if (forward) *forward = LSystem->ListenerForward;
  if (up) *up = LSystem->ListenerUp;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_Set3DRolloffCallback(void* system, FMOD_3D_ROLLOFF_CALLBACK) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

// The device is paused only on the first suspend. For outputs without a device, Update sees
// Suspended and mixes nothing, and OutputCallback also writes silence while suspended.
VANTREL_AUDIO_API int32_t FMOD_System_MixerSuspend(void* system) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_MixerSuspend")) return R;
  if (!LSystem->Suspended && LSystem->OutputDevice) SDL_PauseAudioDevice(LSystem->OutputDevice, 1);
  LSystem->Suspended = true;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_MixerResume(void* system) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_MixerResume")) return R;
  if (LSystem->Suspended && LSystem->OutputDevice) SDL_PauseAudioDevice(LSystem->OutputDevice, 0);
  LSystem->Suspended = false;
  // LastUpdate is reset, so the first Update after resume does not count the suspended time as
  // elapsed.
  LSystem->LastUpdate = std::chrono::steady_clock::now();
  return FMOD_OK;
}

// The matrix the library maps a signal of one speaker mode to another with (the one
// a channel or group has until it is given its own).
VANTREL_AUDIO_API int32_t FMOD_System_GetDefaultMixMatrix(void* system, int32_t sourcespeakermode,
                                                   int32_t targetspeakermode, float* matrix, int32_t matrixhop) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Out-of-range modes give 0 channels, which fails the check below. DEFAULT uses the system's
  // mode, and RAW uses NumRawSpeakers, so RAW with no raw speakers set also fails.
  auto LChannels = [&](int32_t AMode) {
    if (AMode < FMOD_SPEAKERMODE_DEFAULT || AMode > FMOD_SPEAKERMODE_7POINT1POINT4) return 0;
    return AMode == FMOD_SPEAKERMODE_DEFAULT ? SpeakerModeChannels(LSystem->SpeakerMode)
           : AMode == FMOD_SPEAKERMODE_RAW   ? LSystem->NumRawSpeakers
                                             : SpeakerModeChannels(AMode);
  };
  const int32_t LIn = LChannels(sourcespeakermode), LOut = LChannels(targetspeakermode);
  const int32_t LHop = matrixhop == 0 ? LIn : matrixhop;
  if (LIn < 1 || LOut < 1 || !matrix || LHop < LIn) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetDefaultMixMatrix");
  // DefaultMatrix fills a packed, row-major matrix of outputs by inputs, which is then copied out
  // row by row at the caller's stride.
  std::vector<float> M(static_cast<size_t>(LOut) * size_t(LIn));
  DefaultMatrix(LOut, LIn, M.data());
  for (int32_t O = 0; O < LOut; ++O)
    for (int32_t I = 0; I < LIn; ++I) matrix[size_t(O) * size_t(LHop) + size_t(I)] = M[size_t(O * LIn + I)];
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetSpeakerModeChannels(void* system, int32_t mode, int32_t* channels) {
  auto LLock = LockLibrary();
  ZeroOutputs(channels);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (mode < FMOD_SPEAKERMODE_DEFAULT || mode > FMOD_SPEAKERMODE_7POINT1POINT4 || !channels)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetSpeakerModeChannels");
  *channels = mode == FMOD_SPEAKERMODE_DEFAULT  ? SpeakerModeChannels(LSystem->SpeakerMode)
              : mode == FMOD_SPEAKERMODE_RAW ? LSystem->NumRawSpeakers
                                             : SpeakerModeChannels(mode);
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetVersion(void* system, uint32_t* version) {
  auto LLock = LockLibrary();
  ZeroOutputs(version);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!version) return FMOD_ERR_INVALID_PARAM;
  *version = FMOD_VERSION;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetOutputHandle(void* system, void** handle) {
  auto LLock = LockLibrary();
  ZeroOutputs(handle);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // The handle returned is the loopback ALC device, not the SDL output device.
  if (handle) *handle = LSystem->Device;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetChannelsPlaying(void* system, int32_t* channels, int32_t* realchannels) {
  auto LLock = LockLibrary();
  ZeroOutputs(channels, realchannels);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // An uninitialised system reports zero channels with success.
  if (!LSystem->Initialized) return FMOD_OK;
  LSystem->Use();
  // Finished channels are reaped before counting. Every channel holds a voice, so the real count
  // equals the playing count.
  ReapChannels(*LSystem);
  int32_t LCount = 0;
  for (const TVoice& LVoice : LSystem->Voices) LCount += LVoice.Channel ? 1 : 0;
  if (channels) *channels = LCount;
  if (realchannels) *realchannels = LCount;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetCPUUsage(void* system, float* dsp, float* stream, float* geometry, float* update,
                                           float* total) {
  auto LLock = LockLibrary();
  ZeroOutputs(dsp, stream, geometry, update, total);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Busy time as a percentage of the audio time mixed, over the last second of audio
  // (or what there is of the first). Sounds are decoded whole: no stream runs.
  const TSystem::TUsage& U = LSystem->LastUsage.Mixed > 0 ? LSystem->LastUsage : LSystem->Usage;
  const double LScale = U.Mixed > 0 ? 100.0 / U.Mixed : 0.0;
  const float LDSP = float(U.DSP * LScale), LGeometry = float(U.Geometry * LScale), LUpdate = float(U.Update * LScale);
  if (dsp) *dsp = LDSP;
  // Sounds are decoded whole and no stream runs, so stream usage is always zero.
  if (stream) *stream = 0;
  if (geometry) *geometry = LGeometry;
  if (update) *update = LUpdate;
  if (total) *total = LDSP + LGeometry + LUpdate;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetFileUsage(void* system, int64_t* samplebytesread, int64_t* streambytesread,
                                            int64_t* otherbytesread) {
  auto LLock = LockLibrary();
  ZeroOutputs(samplebytesread, streambytesread, otherbytesread);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Only bytes read for samples are counted; stream and other bytes stay at zero.
  if (samplebytesread) *samplebytesread = LSystem->BytesRead;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetSoundRAM(void* system, int32_t* currentalloced, int32_t* maxalloced,
                                           int32_t* total) {
  auto LLock = LockLibrary();
  ZeroOutputs(currentalloced, maxalloced, total);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // Sound memory is the machine's memory here: decoded samples and the mixer's copies.
  auto LClamp = [](int64_t AValue) { return int32_t(std::clamp<int64_t>(AValue, 0, INT32_MAX)); };
  if (currentalloced) *currentalloced = LClamp(LSystem->SoundMemory);
  if (maxalloced) *maxalloced = LClamp(LSystem->SoundMemoryPeak);
  if (total) *total = LClamp(int64_t(sysconf(_SC_PHYS_PAGES)) * int64_t(sysconf(_SC_PAGESIZE)));
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_CreateDSP(void* system, const FMOD_DSP_DESCRIPTION*, void** dsp) {
  auto LLock = LockLibrary();
  ZeroOutputs(dsp);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return Fail(FMOD_ERR_UNSUPPORTED, "FMOD_System_CreateDSP", "units from descriptions run no code here");
}

VANTREL_AUDIO_API int32_t FMOD_System_CreateDSPByType(void* system, int32_t type, void** dsp) {
  auto LLock = LockLibrary();
  ZeroOutputs(dsp);
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_CreateDSPByType")) return R;
  // The out pointer is checked after initialisation, so an uninitialised system fails first.
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  TDSP* LDSP;
  if (const int32_t R = CreateDSP(*LSystem, type, LDSP)) return R;
  *dsp = LDSP->Handle;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_CreateChannelGroup(void* system, const char* name, void** channelgroup) {
  auto LLock = LockLibrary();
  ZeroOutputs(channelgroup);
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_CreateChannelGroup")) return R;
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  // Each new group hangs under the master group through a separately registered TConnection, and
  // is listed both among the master's children and in the system's Groups list.
  auto LGroup = std::make_unique<TChannelGroup>();
  LGroup->System = LSystem;
  LGroup->Name = name ? name : "";
  TChannelGroup* LNew = Register(std::move(LGroup));
  auto LLink = std::make_unique<TConnection>();
  LLink->System = LSystem;
  LLink->Input = LNew;
  LLink->Output = LSystem->MasterGroup;
  LNew->Link = Register(std::move(LLink));
  LNew->Parent = LSystem->MasterGroup;
  LSystem->MasterGroup->Groups.push_back(LNew);
  LSystem->Groups.push_back(LNew);
  *channelgroup = LNew->Handle;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_CreateSoundGroup(void* system, const char* name, void** soundgroup) {
  auto LLock = LockLibrary();
  ZeroOutputs(soundgroup);
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_CreateSoundGroup")) return R;
  if (!soundgroup) return FMOD_ERR_INVALID_PARAM;
  auto LGroup = std::make_unique<TSoundGroup>();
  LGroup->System = LSystem;
  LGroup->Name = name ? name : "";
  TSoundGroup* LNew = Register(std::move(LGroup));
  LSystem->SoundGroups.push_back(LNew);
  *soundgroup = LNew->Handle;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_CreateReverb3D(void* system, void** reverb) {
  auto LLock = LockLibrary();
  ZeroOutputs(reverb);
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_CreateReverb3D")) return R;
  if (!reverb) return FMOD_ERR_INVALID_PARAM;
  auto LReverb = std::make_unique<TReverb3D>();
  LReverb->System = LSystem;
  // A new 3D reverb starts with the properties that give no audible reverb.
  LReverb->Properties = ReverbOff;
  TReverb3D* LNew = Register(std::move(LReverb));
  LSystem->Reverbs.push_back(LNew);
  *reverb = LNew->Handle;
  return FMOD_OK;
}

namespace {

// Shared by PlaySound and PlayDSP. A null group means the master group, and the sound or generator
// and the group must all belong to this system.
int32_t Play(void* system, TSound* ASound, TDSP* AGenerator, void* channelgroup, int32_t paused, void** channel,
             const char* AWhere) {
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, AWhere)) return R;
  TChannelGroup* LGroup = LSystem->MasterGroup;
  if (channelgroup) {
    if (const int32_t R = Get(channelgroup, LGroup)) return R;
  }
  if ((ASound && ASound->System != LSystem) || (AGenerator && AGenerator->System != LSystem) ||
      LGroup->System != LSystem)
    return Fail(FMOD_ERR_INVALID_PARAM, AWhere, "the objects belong to another system");
  TChannel* LChannel;
  // A failure from StartChannel is passed through Fail with the caller's name, keeping its code.
  if (const int32_t R = StartChannel(*LSystem, ASound, AGenerator, LGroup, IsTrue(paused), LChannel))
    return Fail(R, AWhere);
  // The channel handle is optional; the sound plays even when the caller does not ask for it.
  if (channel) *channel = LChannel->Handle;
  return FMOD_OK;
}

}  // namespace

VANTREL_AUDIO_API int32_t FMOD_System_PlaySound(void* system, void* sound, void* channelgroup, int32_t paused,
                                         void** channel) {
  auto LLock = LockLibrary();
  ZeroOutputs(channel);
  TSound* LSound;
  // The sound handle is resolved before the system is checked, so a bad sound reports first.
  if (const int32_t R = Get(sound, LSound)) return R;
  return Play(system, LSound, nullptr, channelgroup, paused, channel, "FMOD_System_PlaySound");
}

VANTREL_AUDIO_API int32_t FMOD_System_PlayDSP(void* system, void* dsp, void* channelgroup, int32_t paused, void** channel) {
  auto LLock = LockLibrary();
  ZeroOutputs(channel);
  TDSP* LDSP;
  if (const int32_t R = Get(dsp, LDSP)) return R;
  // Only oscillators can play on their own; other DSP types are refused before any channel is
  // started.
  if (LDSP->Type != FMOD_DSP_TYPE_OSCILLATOR)
    return Fail(FMOD_ERR_UNSUPPORTED, "FMOD_System_PlayDSP", "only oscillator units play on their own");
  return Play(system, nullptr, LDSP, channelgroup, paused, channel, "FMOD_System_PlayDSP");
}

VANTREL_AUDIO_API int32_t FMOD_System_GetChannel(void* system, int32_t channelid, void** channel) {
  auto LLock = LockLibrary();
  ZeroOutputs(channel);
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_GetChannel")) return R;
  if (channelid < 0 || channelid >= LSystem->MaxChannels || !channel)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetChannel");
  TVoice& LVoice = LSystem->Voices[size_t(channelid)];
  // A voice whose channel has finished is reaped first. The caller then gets either the live
  // channel's handle or the handle the voice held last.
  if (LVoice.Channel) ReapChannel(*LVoice.Channel);
  *channel = LVoice.Channel ? LVoice.Channel->Handle : LVoice.LastHandle;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetMasterChannelGroup(void* system, void** channelgroup) {
  auto LLock = LockLibrary();
  ZeroOutputs(channelgroup);
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_GetMasterChannelGroup")) return R;
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  *channelgroup = LSystem->MasterGroup->Handle;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetMasterSoundGroup(void* system, void** soundgroup) {
  auto LLock = LockLibrary();
  ZeroOutputs(soundgroup);
  TSystem* LSystem;
  if (const int32_t R = CheckInitialized(system, LSystem, "FMOD_System_GetMasterSoundGroup")) return R;
  if (!soundgroup) return FMOD_ERR_INVALID_PARAM;
  *soundgroup = LSystem->MasterSoundGroup->Handle;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_AttachChannelGroupToPort(void* system, int32_t, uint64_t, void*, int32_t) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_System_DetachChannelGroupFromPort(void* system, void*) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetReverbProperties(void* system, int32_t instance, const FMOD_REVERB_PROPERTIES* prop) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (instance < 0 || instance >= ReverbInstances)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetReverbProperties");
  // A null prop resets the instance to no reverb and marks it as not set. The mixer follows at
  // once only when initialised.
  LSystem->ReverbProperties[size_t(instance)] = prop ? *prop : ReverbOff;
  LSystem->ReverbSet[size_t(instance)] = prop != nullptr;
  if (LSystem->Initialized) {
    LSystem->Use();
    UpdateReverbs(*LSystem);
  }
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetReverbProperties(void* system, int32_t instance, FMOD_REVERB_PROPERTIES* prop) {
  auto LLock = LockLibrary();
  ZeroOutputs(prop);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (instance < 0 || instance >= ReverbInstances || !prop)
    return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetReverbProperties");
  *prop = LSystem->ReverbProperties[size_t(instance)];
  return FMOD_OK;
}

// Every call already runs under the library lock, and state given between two
// calls reaches the mixer together; there is nothing more to hold.
VANTREL_AUDIO_API int32_t FMOD_System_LockDSP(void* system) {
  // Only the handle is checked; the lock is released when the call returns.
  auto LLock = LockLibrary();
  TSystem* LSystem;
  return Get(system, LSystem);
}

VANTREL_AUDIO_API int32_t FMOD_System_UnlockDSP(void* system) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  return Get(system, LSystem);
}

// No recording devices: the driver lists are empty.
VANTREL_AUDIO_API int32_t FMOD_System_GetRecordNumDrivers(void* system, int32_t* numdrivers, int32_t* numconnected) {
  // Both counts are left at zero, and the handle check gives the result.
  auto LLock = LockLibrary();
  ZeroOutputs(numdrivers, numconnected);
  TSystem* LSystem;
  return Get(system, LSystem);
}

VANTREL_AUDIO_API int32_t FMOD_System_GetRecordDriverInfo(void* system, int32_t, char* name, int32_t namelen, FMOD_GUID* guid,
                                                   int32_t* systemrate, int32_t* speakermode,
                                                   int32_t* speakermodechannels, uint32_t* state) {
  auto LLock = LockLibrary();
  CopyText({}, name, namelen);
  ZeroOutputs(guid, systemrate, speakermode, speakermodechannels, state);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetRecordDriverInfo", "no recording drivers");
}

VANTREL_AUDIO_API int32_t FMOD_System_GetRecordPosition(void* system, int32_t, uint32_t* position) {
  auto LLock = LockLibrary();
  ZeroOutputs(position);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetRecordPosition", "no recording drivers");
}

VANTREL_AUDIO_API int32_t FMOD_System_RecordStart(void* system, int32_t, void*, int32_t) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_RecordStart", "no recording drivers");
}

VANTREL_AUDIO_API int32_t FMOD_System_RecordStop(void* system, int32_t) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_RecordStop", "no recording drivers");
}

VANTREL_AUDIO_API int32_t FMOD_System_IsRecording(void* system, int32_t, int32_t* recording) {
  auto LLock = LockLibrary();
  ZeroOutputs(recording);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_IsRecording", "no recording drivers");
}

VANTREL_AUDIO_API int32_t FMOD_System_SetGeometrySettings(void* system, float maxworldsize) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // The negated test also rejects NaN, which a plain "<= 0" check would let through.
  if (!(maxworldsize > 0)) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetGeometrySettings");
  LSystem->MaxWorldSize = maxworldsize;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetGeometrySettings(void* system, float* maxworldsize) {
  auto LLock = LockLibrary();
  ZeroOutputs(maxworldsize);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (maxworldsize) *maxworldsize = LSystem->MaxWorldSize;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetGeometryOcclusion(void* system, const FMOD_VECTOR* listener,
                                                    const FMOD_VECTOR* source, float* direct, float* reverb) {
  auto LLock = LockLibrary();
  ZeroOutputs(direct, reverb);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!listener || !source) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_GetGeometryOcclusion");
  float LDirect = 0, LReverb = 0;
  // Occlusion is computed against the system's geometry even before Init.
  GeometryOcclusion(*LSystem, *listener, *source, LDirect, LReverb);
  if (direct) *direct = LDirect;
  if (reverb) *reverb = LReverb;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetNetworkProxy(void* system, const char* proxy) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  LSystem->NetworkProxy = proxy ? proxy : "";
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetNetworkProxy(void* system, char* proxy, int32_t proxylen) {
  auto LLock = LockLibrary();
  // The buffer is cleared first, so a bad handle leaves an empty string and a good one gets the
  // stored proxy.
  CopyText({}, proxy, proxylen);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  CopyText(LSystem->NetworkProxy, proxy, proxylen);
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetNetworkTimeout(void* system, int32_t timeout) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  // A negative timeout is rejected; zero is accepted and stored.
  if (timeout < 0) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_SetNetworkTimeout");
  LSystem->NetworkTimeout = timeout;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetNetworkTimeout(void* system, int32_t* timeout) {
  auto LLock = LockLibrary();
  ZeroOutputs(timeout);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (timeout) *timeout = LSystem->NetworkTimeout;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_SetUserData(void* system, void* userdata) {
  auto LLock = LockLibrary();
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  LSystem->UserData = userdata;
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_System_GetUserData(void* system, void** userdata) {
  auto LLock = LockLibrary();
  ZeroOutputs(userdata);
  TSystem* LSystem;
  if (const int32_t R = Get(system, LSystem)) return R;
  if (userdata) *userdata = LSystem->UserData;
  return FMOD_OK;
}

}  // namespace vantrel::audio
