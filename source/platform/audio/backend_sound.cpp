// Sounds and sound groups: decoding through libsndfile (from a file or from a
// caller's memory, which is decoded at once, so the caller's block is not read
// after the call), the OpenAL buffers made from the samples, and the FMOD_Sound_,
// FMOD_SoundGroup_ and sound-creating FMOD_System_ entry points.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/backend.h"

namespace vantrel::audio {

namespace {

// libsndfile reading from the caller's block.
struct TMemoryFile {
  // The caller's bytes; they are read only while CreateSound opens and decodes the sound, so they
  // need to stay valid only until that call returns.
  const uint8_t* Data;
  // Byte count taken from exinfo->length; reads and seeks never go past it.
  sf_count_t Size;
  // Current read offset; MemorySeek and MemoryRead keep it within 0 to Size.
  sf_count_t Position;
};

// Reports the whole block size, whatever the current position.
sf_count_t MemoryLength(void* AUser) { return static_cast<TMemoryFile*>(AUser)->Size; }

// Any whence other than SEEK_CUR or SEEK_END counts from the start. The result is clamped rather
// than refused: with Size 100 and Position 40, SEEK_CUR by -60 gives -20, which lands at 0.
sf_count_t MemorySeek(sf_count_t AOffset, int AWhence, void* AUser) {
  auto* M = static_cast<TMemoryFile*>(AUser);
  sf_count_t LBase = AWhence == SEEK_CUR ? M->Position : AWhence == SEEK_END ? M->Size : 0;
  M->Position = std::clamp<sf_count_t>(LBase + AOffset, 0, M->Size);
  return M->Position;
}

// The count is clamped to what remains, so with Size 100, Position 90 and a request for 32 bytes,
// 10 are copied. At the end 0 is returned, which ends libsndfile's reading; a negative request
// copies nothing.
sf_count_t MemoryRead(void* ABuffer, sf_count_t ACount, void* AUser) {
  auto* M = static_cast<TMemoryFile*>(AUser);
  const sf_count_t LCount = std::clamp<sf_count_t>(ACount, 0, M->Size - M->Position);
  std::memcpy(ABuffer, M->Data + M->Position, size_t(LCount));
  M->Position += LCount;
  return LCount;
}

// The virtual file is opened with SFM_READ only, so writing reports zero bytes written.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemoryTell(void* AUser) { return static_cast<TMemoryFile*>(AUser)->Position; }

// Maps libsndfile's container type to a sound type. WAVEX and RF64 report as WAV, and OGG is split
// by its subtype: Opus if the subtype is Opus, Vorbis otherwise. Any other container reports
// OTHER.
int32_t SoundType(int AFormat) {
  switch (AFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: return FMOD_SOUND_TYPE_WAV;
    case SF_FORMAT_AIFF: return FMOD_SOUND_TYPE_AIFF;
    case SF_FORMAT_FLAC: return FMOD_SOUND_TYPE_FLAC;
    case SF_FORMAT_MPEG: return FMOD_SOUND_TYPE_MPEG;
    case SF_FORMAT_OGG: return (AFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? FMOD_SOUND_TYPE_OPUS
                                                                                : FMOD_SOUND_TYPE_OGGVORBIS;
    default: return FMOD_SOUND_TYPE_OTHER;
  }
}

// libsndfile reads a WAV or AIFF file whose data chunk is cut short without an
// error and notes it in its log ("data : 96000 (should be 48000)").
bool HeaderPromisesMore(SNDFILE* AFile) {
  // Zero-filled so the text is terminated even when the log is empty; only what fits in these 4096
  // bytes is scanned.
  char LLog[4096] = {};
  sf_command(AFile, SFC_GET_LOG_INFO, LLog, sizeof LLog);
  // Walks the log line by line. The last line may have no newline, so its length comes from strlen
  // and the loop stops after it.
  for (const char* P = LLog; *P;) {
    const char* LEnd = std::strchr(P, '\n');
    const std::string_view LLine(P, LEnd ? size_t(LEnd - P) : std::strlen(P));
    // "data" is the WAV sample chunk and "SSND" the AIFF one; a line is counted only when it also
    // carries libsndfile's "should be" note.
    if ((LLine.starts_with("data") || LLine.starts_with("SSND")) && LLine.find("should be") != std::string_view::npos)
      return true;
    if (!LEnd) break;
    P = LEnd + 1;
  }
  return false;
}

// Checks the header, reads every frame as float, checks the count against the header, and folds
// unsupported layouts to stereo before filling ASound. Each failure returns an error code with
// ADetail set, before any field of ASound is written.
int32_t Decode(TSound& ASound, SNDFILE* AFile, const SF_INFO& AInfo, std::string& ADetail) {
  // A zero rate would later reach the division by Rate in FromFrames, and zero channels would give
  // an empty read block.
  if (AInfo.channels < 1 || AInfo.samplerate < 1) {
    ADetail = "no audio channels";
    return FMOD_ERR_FORMAT;
  }
  // Runs before any samples are read, so a cut-short file costs no decoding.
  if (HeaderPromisesMore(AFile)) {
    ADetail = "the audio data is cut short";
    return FMOD_ERR_FILE_EOF;
  }
  const int32_t LChannels = AInfo.channels;
  std::vector<float> LSamples;
  // Room for 4096 interleaved frames, so a stereo file uses 8192 floats per read.
  std::vector<float> LBlock(static_cast<size_t>(4096) * size_t(LChannels));
  sf_count_t LFrames = 0;
  for (;;) {
    // sf_readf_float counts frames, not samples; zero means the end and a negative value an error,
    // and both end the loop.
    const sf_count_t LRead = sf_readf_float(AFile, LBlock.data(), 4096);
    if (LRead <= 0) break;
    // Only LRead frames are appended, so a short last block does not add the stale tail of the
    // buffer.
    LSamples.insert(LSamples.end(), LBlock.begin(), LBlock.begin() + LRead * LChannels);
    LFrames += LRead;
    // The check follows each block, so at most 2^31 frames are kept, which still fits the uint32_t
    // Frames field.
    if (LFrames > (sf_count_t(1) << 31)) {
      ADetail = "longer than the library can hold";
      return FMOD_ERR_MEMORY;
    }
  }
  // The header's frame count is trusted only when it is known, meaning it is neither 0 nor
  // SF_COUNT_MAX. A file that read fewer frames than it declared, or that left a libsndfile error,
  // is reported as ending early.
  if (sf_error(AFile) != SF_ERR_NO_ERROR || (AInfo.frames > 0 && AInfo.frames != SF_COUNT_MAX && LFrames < AInfo.frames)) {
    ADetail = "the audio data ends early";
    return FMOD_ERR_FILE_EOF;
  }
  // Layouts OpenAL has no format for keep their first two channels.
  int32_t LKept = LChannels;
  // FloatFormat has formats for 1, 2, 4, 6, 7 and 8 channels, so 3, 5 and more than 8 are cut
  // down. A five-channel frame a b c d e becomes a b, and the other channels are dropped.
  if (LChannels == 3 || LChannels == 5 || LChannels > 8) {
    LKept = 2;
    std::vector<float> LStereo(size_t(LFrames) * 2);
    for (sf_count_t F = 0; F < LFrames; ++F) {
      LStereo[size_t(F) * 2] = LSamples[size_t(F) * size_t(LChannels)];
      LStereo[size_t(F) * 2 + 1] = LSamples[size_t(F) * size_t(LChannels) + 1];
    }
    LSamples = std::move(LStereo);
  }
  // The sound's fields are filled only here, after every check has passed.
  ASound.Samples = std::move(LSamples);
  ASound.Channels = LKept;
  ASound.Rate = AInfo.samplerate;
  ASound.Frames = uint32_t(LFrames);
  ASound.Type = SoundType(AInfo.format);
  ASound.DefaultFrequency = float(AInfo.samplerate);
  // LoopEnd is inclusive and defaults to the last frame: 48000 frames give 47999, and an empty
  // sound gives 0.
  ASound.LoopEnd = ASound.Frames ? ASound.Frames - 1 : 0;
  // Tags are stored under these upper-case names, which FMOD_Sound_GetTag matches against; only
  // non-empty strings are kept.
  static const std::pair<int, const char*> Tags[] = {
      {SF_STR_TITLE, "TITLE"},     {SF_STR_ARTIST, "ARTIST"},   {SF_STR_ALBUM, "ALBUM"},
      {SF_STR_DATE, "DATE"},       {SF_STR_COMMENT, "COMMENT"}, {SF_STR_COPYRIGHT, "COPYRIGHT"},
      {SF_STR_SOFTWARE, "SOFTWARE"}, {SF_STR_LICENSE, "LICENSE"}, {SF_STR_TRACKNUMBER, "TRACKNUMBER"},
      {SF_STR_GENRE, "GENRE"}};
  for (const auto& [LId, LName] : Tags)
    if (const char* LValue = sf_get_string(AFile, LId); LValue && *LValue) ASound.Tags.push_back({LName, LValue});
  return FMOD_OK;
}


// Decoding runs without the library lock, so that a long file never holds up the
// mixer of a device that plays while the sound is read.
int32_t CreateSound(TLibraryLock& ALock, void* system, const char* name_or_data, uint32_t mode,
                    FMOD_CREATESOUNDEXINFO* exinfo, void** sound, const char* AWhere) {
  // Runs before any check, so it also covers every early failure return below.
  ZeroOutputs(sound);
  TSystem* LSystem;
  // Get resolves the handle; any nonzero code it returns is passed back unchanged.
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!LSystem->Initialized) return Fail(FMOD_ERR_UNINITIALIZED, AWhere);
  if (!sound || !name_or_data) return Fail(FMOD_ERR_INVALID_PARAM, AWhere);
  if (exinfo && exinfo->cbsize != int32_t(sizeof(FMOD_CREATESOUNDEXINFO)))
    return Fail(FMOD_ERR_INVALID_PARAM, AWhere, "cbsize must be 232");
  // A memory block carries no size of its own, so its length has to come from exinfo.
  if ((mode & FMOD_OPENMEMORY) && (!exinfo || exinfo->length == 0))
    return Fail(FMOD_ERR_INVALID_PARAM, AWhere, "memory needs its length");
  auto LSound = std::make_unique<TSound>();
  // The memory and stream bits are kept out of NormalisedMode and then put back exactly as the
  // caller passed them.
  LSound->Mode = NormalisedMode(mode & ~(FMOD_OPENMEMORY | FMOD_CREATESTREAM), 0) |
                 (mode & (FMOD_OPENMEMORY | FMOD_CREATESTREAM));
  int64_t LBytesRead = 0;
  int32_t LResult = FMOD_OK;
  std::string LDetail;
  // From here until lock() the code touches only locals and LSound, which is not yet registered,
  // so no shared state is read without the lock.
  ALock.unlock();
  {
    SF_INFO LInfo{};
    SNDFILE* LFile = nullptr;
    TMemoryFile LMemory{};
    SF_VIRTUAL_IO LIO{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    struct stat LStat {};
    if (mode & FMOD_OPENMEMORY) {
      // LMemory lives in this block and the SNDFILE is closed before the block ends, so nothing
      // reads the caller's block after this call.
      LMemory = {reinterpret_cast<const uint8_t*>(name_or_data), sf_count_t(exinfo->length), 0};
      LFile = sf_open_virtual(&LIO, SFM_READ, &LInfo, &LMemory);
      // The full memory length is counted as read, even if libsndfile then fails to open it.
      LBytesRead = exinfo->length;
    } else if (stat(name_or_data, &LStat) != 0 || S_ISDIR(LStat.st_mode)) {
      LResult = FMOD_ERR_FILE_NOTFOUND;
      LDetail = name_or_data;
    } else {
      LFile = sf_open(name_or_data, SFM_READ, &LInfo);
      // The file's size from stat is counted as bytes read.
      LBytesRead = LStat.st_size;
      const char* LSlash = std::strrchr(name_or_data, '/');
      // The name is the part after the last '/', so "sfx/door.wav" gives "door.wav"; a TITLE tag
      // replaces it later.
      LSound->Name = LSlash ? LSlash + 1 : name_or_data;
    }
    if (LResult == FMOD_OK && !LFile) {
      // sf_error(nullptr) reports the last failed open. An OS-level error becomes FILE_BAD, and
      // any other error becomes FORMAT.
      LResult = sf_error(nullptr) == SF_ERR_SYSTEM ? FMOD_ERR_FILE_BAD : FMOD_ERR_FORMAT;
      LDetail = sf_strerror(nullptr);
    } else if (LFile) {
      LResult = Decode(*LSound, LFile, LInfo, LDetail);
      // Closed whatever Decode returned; the decoded samples are already copied into LSound.
      sf_close(LFile);
    }
  }
  ALock.lock();
  // The system may have gone while the sound was read.
  if (const int32_t R = Get(system, LSystem)) return R;
  if (!LSystem->Initialized) return Fail(FMOD_ERR_UNINITIALIZED, AWhere);
  // Bytes are counted even when decoding failed, as long as the system still exists.
  LSystem->BytesRead += LBytesRead;
  if (LResult != FMOD_OK) return Fail(LResult, AWhere, LDetail);
  LSystem->Use();
  LSound->System = LSystem;
  // The exact figure added here is kept, so the destructor subtracts the same amount.
  LSound->CountedSamples = int64_t(LSound->Samples.size() * sizeof(float));
  NoteSoundMemory(*LSystem, LSound->CountedSamples);
  // A non-empty TITLE tag takes the place of the file name.
  for (const TTag& T : LSound->Tags)
    if (T.Name == "TITLE") LSound->Name = T.Value;
  // Register takes ownership and supplies the handle. Each new sound starts in the master group
  // and in the system's list.
  TSound* LNew = Register(std::move(LSound));
  LNew->Group = LSystem->MasterSoundGroup;
  LSystem->MasterSoundGroup->Sounds.push_back(LNew);
  LSystem->Sounds.push_back(LNew);
  *sound = LNew->Handle;
  return FMOD_OK;
}

// Removes every copy of the pointer; a sound that is absent leaves the list unchanged.
void Erase(std::vector<TSound*>& AList, TSound* ASound) {
  AList.erase(std::remove(AList.begin(), AList.end(), ASound), AList.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Sound objects.

TSound::~TSound() {
  // Buffer memory is returned first through DropBuffers, then the decoded samples counted at
  // creation.
  DropBuffers();
  if (System) NoteSoundMemory(*System, -CountedSamples);
}

// Subtracts all cached buffer bytes at once, then deletes every OpenAL buffer. Buffer creates them
// again on its next use.
void TSound::DropBuffers() {
  if (System) {
    System->Use();
    NoteSoundMemory(*System, -BufferBytes);
  }
  BufferBytes = 0;
  for (auto& [LKey, LBuffer] : Buffers) alDeleteBuffers(1, &LBuffer);
  Buffers.clear();
}

// Any count not listed, including 1, gets the mono format; Decode never leaves 3, 5 or more than 8
// channels.
ALenum FloatFormat(int32_t AChannels) {
  switch (AChannels) {
    case 2: return AL_FORMAT_STEREO_FLOAT32;
    case 4: return AL_FORMAT_QUAD32;
    case 6: return AL_FORMAT_51CHN32;
    case 7: return AL_FORMAT_61CHN32;
    case 8: return AL_FORMAT_71CHN32;
    default: return AL_FORMAT_MONO_FLOAT32;
  }
}

// The total is floored at zero, so subtracting too much cannot make it negative: 100 less 150
// gives 0. The peak only ever rises.
void NoteSoundMemory(TSystem& ASystem, int64_t ABytes) {
  ASystem.SoundMemory = std::max<int64_t>(0, ASystem.SoundMemory + ABytes);
  ASystem.SoundMemoryPeak = std::max(ASystem.SoundMemoryPeak, ASystem.SoundMemory);
}

// Buffers are cached by the whole key: the stereo-copy flag, the frame range First to End (End
// excluded) and the loop points. A key seen before returns its buffer without new data.
ALuint TSound::Buffer(const TBufferKey& AKey) {
  if (auto It = Buffers.find(AKey); It != Buffers.end()) return It->second;
  const auto& [LStereoCopy, LFirst, LEnd, LLoopStart, LLoopEnd] = AKey;
  // An End at or before First gives an empty buffer with no data.
  const uint32_t LCount = LEnd > LFirst ? LEnd - LFirst : 0;
  std::vector<float> LCopy;
  // Samples are interleaved, so frame First starts at First times Channels.
  const float* LData = Samples.data() + size_t(LFirst) * size_t(Channels);
  int32_t LChannels = Channels;
  // Only mono is widened; every other channel count is passed through as decoded.
  if (LStereoCopy && Channels == 1) {
    // A 2D mono sound plays at its own level on both sides.
    LCopy.resize(size_t(LCount) * 2);
    for (uint32_t I = 0; I < LCount; ++I) LCopy[size_t(I) * 2] = LCopy[size_t(I) * 2 + 1] = LData[I];
    LData = LCopy.data();
    LChannels = 2;
  }
  ALuint LBuffer = 0;
  alGenBuffers(1, &LBuffer);
  // For example, 1000 frames of stereo float give 1000 × 2 × 4 = 8000 bytes.
  const int64_t LBytes = int64_t(LCount) * LChannels * int64_t(sizeof(float));
  alBufferData(LBuffer, FloatFormat(LChannels), LCount ? LData : nullptr, ALsizei(LBytes), Rate);
  // The bytes are counted both for the system and in BufferBytes, so DropBuffers can give back
  // exactly this much.
  if (System) NoteSoundMemory(*System, LBytes);
  BufferBytes += LBytes;
  // Loop points are set only when the end lies after the start, and are passed to OpenAL Soft as
  // the key holds them.
  if (LLoopEnd > LLoopStart) {
    const ALint LPoints[2] = {ALint(LLoopStart), ALint(LLoopEnd)};
    alBufferiv(LBuffer, AL_LOOP_POINTS_SOFT, LPoints);
  }
  Buffers.emplace(AKey, LBuffer);
  return LBuffer;
}

// Milliseconds are multiplied in 64 bits and truncated: 1500 ms at 44100 Hz gives 66150 frames.
// PCM bytes are divided by the frame size, so 8003 bytes of stereo float give 1000 frames. Any
// other unit is taken as frames.
uint32_t TSound::ToFrames(uint32_t AValue, uint32_t AUnit) const {
  switch (AUnit) {
    case FMOD_TIMEUNIT_MS: return uint32_t(uint64_t(AValue) * uint64_t(Rate) / 1000u);
    case FMOD_TIMEUNIT_PCMBYTES: return AValue / uint32_t(size_t(Channels) * sizeof(float));
    default: return AValue;
  }
}

// The reverse of ToFrames, also truncating: 100 frames at 44100 Hz give 2 ms, and 1000 stereo
// frames give 8000 bytes.
uint32_t TSound::FromFrames(uint64_t AFrames, uint32_t AUnit) const {
  switch (AUnit) {
    case FMOD_TIMEUNIT_MS: return uint32_t(AFrames * 1000u / uint64_t(Rate));
    case FMOD_TIMEUNIT_PCMBYTES: return uint32_t(AFrames * uint64_t(Channels) * sizeof(float));
    default: return uint32_t(AFrames);
  }
}

void ReleaseSound(TSound& ASound) {
  TSystem& S = *ASound.System;
  S.Use();
  // A copy of Playing is walked, so the loop holds even if ending a channel changes that list.
  for (TChannel* C : std::vector<TChannel*>(ASound.Playing)) EndChannel(*C, false);
  // The sound leaves its group and the system list before it is destroyed, so neither list keeps a
  // pointer to it.
  if (ASound.Group) Erase(ASound.Group->Sounds, &ASound);
  Erase(S.Sounds, &ASound);
  // The sound's sync points are destroyed with it.
  for (TSyncPoint* P : ASound.SyncPoints) Destroy(P);
  ASound.SyncPoints.clear();
  Destroy(&ASound);
}

// Sounds of a released group move to the master group. When the master group itself is released,
// its sounds are left with no group.
void ReleaseSoundGroup(TSoundGroup& AGroup) {
  TSystem& S = *AGroup.System;
  TSoundGroup* LMaster = S.MasterSoundGroup == &AGroup ? nullptr : S.MasterSoundGroup;
  for (TSound* Snd : AGroup.Sounds) {
    Snd->Group = LMaster;
    if (LMaster) LMaster->Sounds.push_back(Snd);
  }
  AGroup.Sounds.clear();
  auto& L = S.SoundGroups;
  L.erase(std::remove(L.begin(), L.end(), &AGroup), L.end());
  // Cleared after the list update, so the system never keeps a pointer to the destroyed master
  // group.
  if (S.MasterSoundGroup == &AGroup) S.MasterSoundGroup = nullptr;
  Destroy(&AGroup);
}

// Recomputes GroupSilenced on every call: it is first cleared on each channel held by a voice.
// Only groups with a limit of 0 or more and MUTE behavior are then ranked.
void UpdateSoundGroups(TSystem& ASystem) {
  std::map<TSoundGroup*, std::vector<TChannel*>> LMembers;
  for (TVoice& V : ASystem.Voices) {
    TChannel* C = V.Channel;
    if (!C) continue;
    C->GroupSilenced = false;
    if (C->Sound && C->Sound->Group && C->Sound->Group->MaxAudible >= 0 &&
        C->Sound->Group->Behavior == FMOD_SOUNDGROUP_BEHAVIOR_MUTE)
      LMembers[C->Sound->Group].push_back(C);
  }
  // The most important (then the oldest) keep their sound; the rest wait silent.
  for (auto& [LGroup, LChannels] : LMembers) {
    // A lower Priority value sorts first and wins; on equal priority the lower Order wins. With
    // MaxAudible 2 and priorities 0, 0 and 128, the channel at 128 is silenced, and MaxAudible 0
    // silences all of them.
    std::sort(LChannels.begin(), LChannels.end(), [](TChannel* A, TChannel* B) {
      return A->Priority != B->Priority ? A->Priority < B->Priority : A->Order < B->Order;
    });
    for (size_t I = size_t(LGroup->MaxAudible); I < LChannels.size(); ++I) LChannels[I]->GroupSilenced = true;
  }
}

// ---------------------------------------------------------------------------
// Entry points.

VANTREL_AUDIO_API int32_t FMOD_System_CreateSound(void* system, const char* name_or_data, uint32_t mode,
                                           FMOD_CREATESOUNDEXINFO* exinfo, void** sound) {
  // The lock is held here; CreateSound releases it while decoding and takes it again before
  // touching the system.
  auto LLock = LockLibrary();
  return CreateSound(LLock, system, name_or_data, mode, exinfo, sound, "FMOD_System_CreateSound");
}

VANTREL_AUDIO_API int32_t FMOD_System_CreateStream(void* system, const char* name_or_data, uint32_t mode,
                                            FMOD_CREATESOUNDEXINFO* exinfo, void** sound) {
  auto LLock = LockLibrary();
  // Streams take the same whole-file decode path; only the stream bit is kept in the sound's mode.
  return CreateSound(LLock, system, name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound, "FMOD_System_CreateStream");
}

namespace {

// Only milliseconds, PCM frames and PCM bytes are accepted as units.
bool ValidUnit(uint32_t AUnit) {
  return AUnit == FMOD_TIMEUNIT_MS || AUnit == FMOD_TIMEUNIT_PCM || AUnit == FMOD_TIMEUNIT_PCMBYTES;
}

}  // namespace

VANTREL_AUDIO_API int32_t FMOD_Sound_Release(void* sound) {
  return With<TSound>(sound, [](TSound& S) {
    ReleaseSound(S);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetSystemObject(void* sound, void** system) {
  ZeroOutputs(system);
  return With<TSound>(sound, [&](TSound& S) { return Out(system, S.System->Handle); });
}

// Hands out a pointer straight into the decoded samples, never a copy. Only ptr1 and len1 are
// filled; ptr2 and len2 keep the zeroed values.
VANTREL_AUDIO_API int32_t FMOD_Sound_Lock(void* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                                   uint32_t* len1, uint32_t* len2) {
  ZeroOutputs(ptr1, ptr2, len1, len2);
  return With<TSound>(sound, [&](TSound& S) {
    const uint64_t LBytes = uint64_t(S.Samples.size()) * sizeof(float);
    // The bound is summed in 64 bits, so offset plus length cannot wrap past the check.
    if (!ptr1 || !len1 || uint64_t(offset) + length > LBytes) return FMOD_ERR_INVALID_PARAM;
    if (S.Locked) return FMOD_ERR_ALREADY_LOCKED;
    // A second Lock fails until Unlock clears this flag.
    S.Locked = true;
    *ptr1 = reinterpret_cast<uint8_t*>(S.Samples.data()) + offset;
    *len1 = length;
    return FMOD_OK;
  });
}

// The pointer and length arguments are ignored; ReloadSound runs once the flag is cleared.
VANTREL_AUDIO_API int32_t FMOD_Sound_Unlock(void* sound, void*, void*, uint32_t, uint32_t) {
  return With<TSound>(sound, [&](TSound& S) {
    if (!S.Locked) return FMOD_ERR_NOT_LOCKED;
    S.Locked = false;
    ReloadSound(S);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetDefaults(void* sound, float frequency, int32_t priority) {
  return With<TSound>(sound, [&](TSound& S) {
    // Written as !(frequency > 0) so that NaN is refused too; priority must lie from 0 to 256.
    if (!(frequency > 0) || priority < 0 || priority > 256) return FMOD_ERR_INVALID_PARAM;
    S.DefaultFrequency = frequency;
    S.DefaultPriority = priority;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetDefaults(void* sound, float* frequency, int32_t* priority) {
  ZeroOutputs(frequency, priority);
  return With<TSound>(sound, [&](TSound& S) {
    if (frequency) *frequency = S.DefaultFrequency;
    if (priority) *priority = S.DefaultPriority;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_Set3DMinMaxDistance(void* sound, float min, float max) {
  return With<TSound>(sound, [&](TSound& S) {
    if (!ValidMinMax(min, max)) return FMOD_ERR_INVALID_PARAM;
    S.MinDistance = min;
    S.MaxDistance = max;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_Get3DMinMaxDistance(void* sound, float* min, float* max) {
  ZeroOutputs(min, max);
  return With<TSound>(sound, [&](TSound& S) {
    if (min) *min = S.MinDistance;
    if (max) *max = S.MaxDistance;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_Set3DConeSettings(void* sound, float insideconeangle, float outsideconeangle,
                                                float outsidevolume) {
  return With<TSound>(sound, [&](TSound& S) {
    if (!ValidCone(insideconeangle, outsideconeangle, outsidevolume)) return FMOD_ERR_INVALID_PARAM;
    S.ConeInside = insideconeangle;
    S.ConeOutside = outsideconeangle;
    S.ConeOutsideVolume = outsidevolume;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_Get3DConeSettings(void* sound, float* insideconeangle, float* outsideconeangle,
                                                float* outsidevolume) {
  ZeroOutputs(insideconeangle, outsideconeangle, outsidevolume);
  return With<TSound>(sound, [&](TSound& S) {
    if (insideconeangle) *insideconeangle = S.ConeInside;
    if (outsideconeangle) *outsideconeangle = S.ConeOutside;
    if (outsidevolume) *outsidevolume = S.ConeOutsideVolume;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_Set3DCustomRolloff(void* sound, FMOD_VECTOR* points, int32_t numpoints) {
  return With<TSound>(sound, [&](TSound& S) {
    if (!ValidRolloff(points, numpoints)) return FMOD_ERR_INVALID_PARAM;
    // The points are copied, so the caller's array is not kept.
    S.Rolloff.assign(points, points + numpoints);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_Get3DCustomRolloff(void* sound, FMOD_VECTOR** points, int32_t* numpoints) {
  ZeroOutputs(points, numpoints);
  return With<TSound>(sound, [&](TSound& S) {
    // The pointer refers to the sound's own vector and may be invalidated by the next
    // Set3DCustomRolloff.
    if (points) *points = S.Rolloff.empty() ? nullptr : S.Rolloff.data();
    if (numpoints) *numpoints = int32_t(S.Rolloff.size());
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetSubSound(void* sound, int32_t, void** subsound) {
  ZeroOutputs(subsound);
  // Fails for every valid sound.
  return With<TSound>(sound, [](TSound&) { return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_Sound_GetSubSound", "no sub-sounds"); });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetSubSoundParent(void* sound, void** parentsound) {
  ZeroOutputs(parentsound);
  // Succeeds and leaves the parent zeroed.
  return With<TSound>(sound, [](TSound&) { return FMOD_OK; });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetName(void* sound, char* name, int32_t namelen) {
  CopyText({}, name, namelen);
  return With<TSound>(sound, [&](TSound& S) {
    if (!name || namelen <= 0) return FMOD_ERR_INVALID_PARAM;
    CopyText(S.Name, name, namelen);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetLength(void* sound, uint32_t* length, uint32_t lengthtype) {
  ZeroOutputs(length);
  return With<TSound>(sound, [&](TSound& S) {
    if (!ValidUnit(lengthtype)) return FMOD_ERR_INVALID_PARAM;
    // A 48000-frame sound at 48000 Hz reports 1000 in milliseconds.
    return Out(length, S.FromFrames(S.Frames, lengthtype));
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetFormat(void* sound, int32_t* type, int32_t* format, int32_t* channels,
                                        int32_t* bits) {
  ZeroOutputs(type, format, channels, bits);
  return With<TSound>(sound, [&](TSound& S) {
    if (type) *type = S.Type;
    // Decode always stores 32-bit floats, whatever the source format.
    if (format) *format = FMOD_SOUND_FORMAT_PCMFLOAT;
    if (channels) *channels = S.Channels;
    if (bits) *bits = 32;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetNumSubSounds(void* sound, int32_t* numsubsounds) {
  ZeroOutputs(numsubsounds);
  return With<TSound>(sound, [&](TSound&) { return Out(numsubsounds, 0); });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetNumTags(void* sound, int32_t* numtags, int32_t* numtagsupdated) {
  ZeroOutputs(numtags, numtagsupdated);
  return With<TSound>(sound, [&](TSound& S) {
    // numtagsupdated stays zeroed.
    if (numtags) *numtags = int32_t(S.Tags.size());
    return FMOD_OK;
  });
}

// A null or empty name matches every tag, and index counts only among the matches. With TITLE and
// ARTIST stored, name "ARTIST" with index 0 finds ARTIST, while index 1 fails.
VANTREL_AUDIO_API int32_t FMOD_Sound_GetTag(void* sound, const char* name, int32_t index, FMOD_TAG* tag) {
  ZeroOutputs(tag);
  return With<TSound>(sound, [&](TSound& S) {
    if (!tag || index < 0) return FMOD_ERR_INVALID_PARAM;
    int32_t LSeen = 0;
    for (TTag& T : S.Tags) {
      if (name && *name && T.Name != name) continue;
      if (LSeen++ != index) continue;
      tag->_type = FMOD_TAGTYPE_META;
      tag->datatype = FMOD_TAGDATATYPE_STRING_UTF8;
      // name and data point into the sound's own strings; datalen includes the terminating null.
      tag->name = T.Name.data();
      tag->data = T.Value.data();
      tag->datalen = uint32_t(T.Value.size() + 1);
      tag->updated = 0;
      return FMOD_OK;
    }
    return FMOD_ERR_INVALID_PARAM;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetOpenState(void* sound, int32_t* openstate, uint32_t* percentbuffered,
                                           int32_t* starving, int32_t* diskbusy) {
  ZeroOutputs(openstate, percentbuffered, starving, diskbusy);
  return With<TSound>(sound, [&](TSound&) {
    // Sounds are decoded whole when they are made.
    if (openstate) *openstate = FMOD_OPENSTATE_READY;
    // starving and diskbusy stay zeroed.
    if (percentbuffered) *percentbuffered = 100;
    return FMOD_OK;
  });
}

// Copies whole frames only, starting at ReadCursor. With stereo float, 8 bytes per frame, a
// 20-byte request copies 16 bytes and moves the cursor 2 frames. At the end it returns OK with 0
// read.
VANTREL_AUDIO_API int32_t FMOD_Sound_ReadData(void* sound, void* buffer, uint32_t length, uint32_t* read) {
  ZeroOutputs(read);
  return With<TSound>(sound, [&](TSound& S) {
    if (!buffer && length) return FMOD_ERR_INVALID_PARAM;
    const size_t LFrameBytes = size_t(S.Channels) * sizeof(float);
    // The cursor is clamped to Frames before subtracting, so the unsigned difference cannot go
    // below zero.
    const size_t LAvailable = size_t(S.Frames - std::min(S.ReadCursor, S.Frames)) * LFrameBytes;
    const size_t LCount = std::min<size_t>(LAvailable, length) / LFrameBytes * LFrameBytes;
    if (LCount) std::memcpy(buffer, S.Samples.data() + size_t(S.ReadCursor) * size_t(S.Channels), LCount);
    S.ReadCursor += uint32_t(LCount / LFrameBytes);
    if (read) *read = uint32_t(LCount);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SeekData(void* sound, uint32_t pcm) {
  return With<TSound>(sound, [&](TSound& S) {
    // pcm is in frames and may equal Frames, which puts the cursor at the end.
    if (pcm > S.Frames) return FMOD_ERR_INVALID_PARAM;
    S.ReadCursor = pcm;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetSoundGroup(void* sound, void* soundgroup) {
  return With<TSound>(sound, [&](TSound& S) {
    // A null group means the master group, which may itself be null and is then refused below.
    TSoundGroup* G = S.System->MasterSoundGroup;
    if (soundgroup)
      if (const int32_t R = Get(soundgroup, G)) return R;
    // A group from another system is refused.
    if (!G || G->System != S.System) return FMOD_ERR_INVALID_PARAM;
    if (S.Group) Erase(S.Group->Sounds, &S);
    S.Group = G;
    G->Sounds.push_back(&S);
    // Each playing channel is refreshed after the move.
    for (TChannel* C : S.Playing) RefreshChannel(*C);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetSoundGroup(void* sound, void** soundgroup) {
  ZeroOutputs(soundgroup);
  return With<TSound>(sound, [&](TSound& S) { return Out(soundgroup, S.Group ? S.Group->Handle : nullptr); });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetNumSyncPoints(void* sound, int32_t* numsyncpoints) {
  ZeroOutputs(numsyncpoints);
  return With<TSound>(sound, [&](TSound& S) { return Out(numsyncpoints, int32_t(S.SyncPoints.size())); });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetSyncPoint(void* sound, int32_t index, void** point) {
  ZeroOutputs(point);
  return With<TSound>(sound, [&](TSound& S) {
    if (index < 0 || index >= int32_t(S.SyncPoints.size())) return FMOD_ERR_INVALID_PARAM;
    return Out(point, S.SyncPoints[size_t(index)]->Handle);
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetSyncPointInfo(void* sound, void* point, char* name, int32_t namelen,
                                               uint32_t* offset, uint32_t offsettype) {
  ZeroOutputs(offset);
  CopyText({}, name, namelen);
  return With<TSound>(sound, [&](TSound& S) {
    TSyncPoint* P;
    if (const int32_t R = Get(point, P)) return R;
    // The point has to belong to this sound; a point from another sound is refused.
    if (std::find(S.SyncPoints.begin(), S.SyncPoints.end(), P) == S.SyncPoints.end() || !ValidUnit(offsettype))
      return FMOD_ERR_INVALID_PARAM;
    CopyText(P->Name, name, namelen);
    if (offset) *offset = S.FromFrames(P->Offset, offsettype);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_AddSyncPoint(void* sound, uint32_t offset, uint32_t offsettype, const char* name,
                                           void** point) {
  ZeroOutputs(point);
  return With<TSound>(sound, [&](TSound& S) {
    if (!ValidUnit(offsettype)) return FMOD_ERR_INVALID_PARAM;
    // The offset may equal Frames, which marks the very end.
    const uint32_t LFrame = S.ToFrames(offset, offsettype);
    if (LFrame > S.Frames) return FMOD_ERR_INVALID_PARAM;
    auto LPoint = std::make_unique<TSyncPoint>();
    LPoint->System = S.System;
    LPoint->Offset = LFrame;
    LPoint->Name = name ? name : "";
    TSyncPoint* LNew = Register(std::move(LPoint));
    // Kept in the order of their offsets.
    auto It = std::upper_bound(S.SyncPoints.begin(), S.SyncPoints.end(), LFrame,
                               [](uint32_t F, const TSyncPoint* Q) { return F < Q->Offset; });
    S.SyncPoints.insert(It, LNew);
    if (point) *point = LNew->Handle;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_DeleteSyncPoint(void* sound, void* point) {
  return With<TSound>(sound, [&](TSound& S) {
    TSyncPoint* P;
    if (const int32_t R = Get(point, P)) return R;
    auto It = std::find(S.SyncPoints.begin(), S.SyncPoints.end(), P);
    if (It == S.SyncPoints.end()) return FMOD_ERR_INVALID_PARAM;
    S.SyncPoints.erase(It);
    Destroy(P);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetMode(void* sound, uint32_t mode) {
  return With<TSound>(sound, [&](TSound& S) {
    // The memory and stream bits set at creation stay as they were; the caller's values for them
    // are ignored.
    S.Mode = NormalisedMode(mode & ~(FMOD_OPENMEMORY | FMOD_CREATESTREAM), S.Mode) |
             (S.Mode & (FMOD_OPENMEMORY | FMOD_CREATESTREAM));
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetMode(void* sound, uint32_t* mode) {
  ZeroOutputs(mode);
  return With<TSound>(sound, [&](TSound& S) { return Out(mode, S.Mode); });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetLoopCount(void* sound, int32_t loopcount) {
  return With<TSound>(sound, [&](TSound& S) {
    // -1 is the lowest count accepted.
    if (loopcount < -1) return FMOD_ERR_INVALID_PARAM;
    S.LoopCount = loopcount;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetLoopCount(void* sound, int32_t* loopcount) {
  ZeroOutputs(loopcount);
  return With<TSound>(sound, [&](TSound& S) { return Out(loopcount, S.LoopCount); });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetLoopPoints(void* sound, uint32_t loopstart, uint32_t loopstarttype,
                                            uint32_t loopend, uint32_t loopendtype) {
  return With<TSound>(sound, [&](TSound& S) {
    if (!ValidUnit(loopstarttype) || !ValidUnit(loopendtype)) return FMOD_ERR_INVALID_PARAM;
    const uint32_t LStart = S.ToFrames(loopstart, loopstarttype);
    const uint32_t LEnd = S.ToFrames(loopend, loopendtype);
    // The start must come before the end, and the end must be an existing frame: a 48000-frame
    // sound allows at most 47999, the default from Decode.
    if (LStart >= LEnd || LEnd >= S.Frames) return FMOD_ERR_INVALID_PARAM;
    S.LoopStart = LStart;
    S.LoopEnd = LEnd;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetLoopPoints(void* sound, uint32_t* loopstart, uint32_t loopstarttype,
                                            uint32_t* loopend, uint32_t loopendtype) {
  ZeroOutputs(loopstart, loopend);
  return With<TSound>(sound, [&](TSound& S) {
    if (!ValidUnit(loopstarttype) || !ValidUnit(loopendtype)) return FMOD_ERR_INVALID_PARAM;
    if (loopstart) *loopstart = S.FromFrames(S.LoopStart, loopstarttype);
    if (loopend) *loopend = S.FromFrames(S.LoopEnd, loopendtype);
    return FMOD_OK;
  });
}

// Tracker music is not decoded here: no sound has music channels.
VANTREL_AUDIO_API int32_t FMOD_Sound_GetMusicNumChannels(void* sound, int32_t* numchannels) {
  ZeroOutputs(numchannels);
  // No sound has music channels, so the count is always 0.
  return With<TSound>(sound, [&](TSound&) { return Out(numchannels, 0); });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetMusicChannelVolume(void* sound, int32_t, float) {
  // There are no channels to set, so this fails for every valid sound.
  return With<TSound>(sound, [](TSound&) { return FMOD_ERR_INVALID_PARAM; });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetMusicChannelVolume(void* sound, int32_t, float* volume) {
  ZeroOutputs(volume);
  return With<TSound>(sound, [](TSound&) { return FMOD_ERR_INVALID_PARAM; });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetMusicSpeed(void* sound, float) {
  // Music speed is refused for every valid sound.
  return With<TSound>(sound, [](TSound&) { return FMOD_ERR_UNSUPPORTED; });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetMusicSpeed(void* sound, float* speed) {
  ZeroOutputs(speed);
  return With<TSound>(sound, [](TSound&) { return FMOD_ERR_UNSUPPORTED; });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_SetUserData(void* sound, void* userdata) {
  return With<TSound>(sound, [&](TSound& S) {
    S.UserData = userdata;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Sound_GetUserData(void* sound, void** userdata) {
  ZeroOutputs(userdata);
  return With<TSound>(sound, [&](TSound& S) { return Out(userdata, S.UserData); });
}

// ---------------------------------------------------------------------------
// Sound groups.

namespace {

// Gathers the channels of every sound in the group, leaving out those for which ReapChannel
// returns true.
std::vector<TChannel*> PlayingIn(TSoundGroup& AGroup) {
  std::vector<TChannel*> LResult;
  for (TSound* S : AGroup.Sounds)
    for (TChannel* C : S->Playing)
      if (!ReapChannel(*C)) LResult.push_back(C);
  return LResult;
}

}  // namespace

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_Release(void* soundgroup) {
  return With<TSoundGroup>(soundgroup, [](TSoundGroup& G) {
    // The master group is refused here; it is released only through ReleaseSoundGroup.
    if (G.Master) return Fail(FMOD_ERR_BADCOMMAND, "FMOD_SoundGroup_Release", "the master group is the system's");
    ReleaseSoundGroup(G);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetSystemObject(void* soundgroup, void** system) {
  ZeroOutputs(system);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(system, G.System->Handle); });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_SetMaxAudible(void* soundgroup, int32_t maxaudible) {
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) {
    // -1 is accepted; UpdateSoundGroups treats any negative limit as no limit.
    if (maxaudible < -1) return FMOD_ERR_INVALID_PARAM;
    G.MaxAudible = maxaudible;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetMaxAudible(void* soundgroup, int32_t* maxaudible) {
  ZeroOutputs(maxaudible);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(maxaudible, G.MaxAudible); });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_SetMaxAudibleBehavior(void* soundgroup, int32_t behavior) {
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) {
    // Accepted values run by enum value from FAIL to STEALLOWEST.
    if (behavior < FMOD_SOUNDGROUP_BEHAVIOR_FAIL || behavior > FMOD_SOUNDGROUP_BEHAVIOR_STEALLOWEST)
      return FMOD_ERR_INVALID_PARAM;
    G.Behavior = behavior;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetMaxAudibleBehavior(void* soundgroup, int32_t* behavior) {
  ZeroOutputs(behavior);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(behavior, G.Behavior); });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_SetMuteFadeSpeed(void* soundgroup, float speed) {
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) {
    // NaN and negative speeds are refused.
    if (!(speed >= 0)) return FMOD_ERR_INVALID_PARAM;
    G.MuteFadeSpeed = speed;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetMuteFadeSpeed(void* soundgroup, float* speed) {
  ZeroOutputs(speed);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(speed, G.MuteFadeSpeed); });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_SetVolume(void* soundgroup, float volume) {
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) {
    if (!(volume >= 0)) return FMOD_ERR_INVALID_PARAM;
    G.Volume = volume;
    // Only channels that PlayingIn keeps are refreshed.
    for (TChannel* C : PlayingIn(G)) RefreshChannel(*C);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetVolume(void* soundgroup, float* volume) {
  ZeroOutputs(volume);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(volume, G.Volume); });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_Stop(void* soundgroup) {
  return With<TSoundGroup>(soundgroup, [](TSoundGroup& G) {
    // PlayingIn returns its own vector, so ending channels does not disturb this loop.
    for (TChannel* C : PlayingIn(G)) EndChannel(*C, false);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetName(void* soundgroup, char* name, int32_t namelen) {
  CopyText({}, name, namelen);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) {
    if (!name || namelen <= 0) return FMOD_ERR_INVALID_PARAM;
    CopyText(G.Name, name, namelen);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetNumSounds(void* soundgroup, int32_t* numsounds) {
  ZeroOutputs(numsounds);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(numsounds, int32_t(G.Sounds.size())); });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetSound(void* soundgroup, int32_t index, void** sound) {
  ZeroOutputs(sound);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) {
    if (index < 0 || index >= int32_t(G.Sounds.size())) return FMOD_ERR_INVALID_PARAM;
    return Out(sound, G.Sounds[size_t(index)]->Handle);
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetNumPlaying(void* soundgroup, int32_t* numplaying) {
  ZeroOutputs(numplaying);
  // The count leaves out channels that ReapChannel takes.
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(numplaying, int32_t(PlayingIn(G).size())); });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_SetUserData(void* soundgroup, void* userdata) {
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) {
    G.UserData = userdata;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_SoundGroup_GetUserData(void* soundgroup, void** userdata) {
  ZeroOutputs(userdata);
  return With<TSoundGroup>(soundgroup, [&](TSoundGroup& G) { return Out(userdata, G.UserData); });
}

}  // namespace vantrel::audio
