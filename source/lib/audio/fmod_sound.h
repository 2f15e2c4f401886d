// The wrapper of a sound: a sample or stream opened from a file or from memory
// (decoded whole when it is made, so memory given to it may go right after),
// which plays itself on new channels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_intf_sound.h"
#include "lib/audio/fmod_lib_types.h"

namespace vantrel {

// Only the names are needed here, since these types appear by reference or inside shared pointers.
class TStream;
class TMemoryStream;
class TVantrelFMODSystem;
class TVantrelFMODChannel;
class TVantrelFMODChannelGroup;
class TVantrelFMODSoundGroup;

// Holds one library sound handle through its base class. Its accessors pass that handle to the
// library, and owning wrappers release it when destroyed.
class TVantrelFMODSound : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;
  ~TVantrelFMODSound() override;

  // AMode reaches the library unchanged, and AExInfo may be null.
  static std::shared_ptr<TVantrelFMODSound> CreateFromFile(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                           const std::string& AFileName, uint32_t AMode,
                                                           FMOD_CREATESOUNDEXINFO* AExInfo);
  // Without AExInfo, a record giving ALength is passed; a caller's record is passed as it is.
  static std::shared_ptr<TVantrelFMODSound> CreateFromStream(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                             const void* AData, uint32_t ALength, uint32_t AMode,
                                                             FMOD_CREATESOUNDEXINFO* AExInfo);
  // Passes the stream's whole buffer from its start, whatever its position.
  static std::shared_ptr<TVantrelFMODSound> CreateFromStream(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                             TMemoryStream& AStream, uint32_t AMode,
                                                             FMOD_CREATESOUNDEXINFO* AExInfo);
  // Reads the stream from its position to its end.
  static std::shared_ptr<TVantrelFMODSound> CreateFromStream(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                             TStream& AStream, uint32_t AMode,
                                                             FMOD_CREATESOUNDEXINFO* AExInfo);

  // The raw system handle, which the play methods pass to the library's play call.
  void* GetSystemObject() const override;

  std::shared_ptr<TVantrelFMODSound> Parent() const;
  uint32_t GetLength(uint32_t AIndex) const;
  std::string Name() const;
  uint32_t Mode() const;
  void SetMode(uint32_t AValue);
  TVantrelFMODSoundDefaults Defaults() const;
  void SetDefaults(const TVantrelFMODSoundDefaults& AValue);
  TVantrelFMOD3DMinMaxDistance _3DMinMaxDistance() const;
  void Set_3DMinMaxDistance(const TVantrelFMOD3DMinMaxDistance& AValue);
  TVantrelFMOD3DConeSettings _3DConeSettings() const;
  void Set_3DConeSettings(const TVantrelFMOD3DConeSettings& AValue);
  TVantrelFMOD3DCustomRolloff _3DCustomRolloff() const;
  void Set_3DCustomRolloff(const TVantrelFMOD3DCustomRolloff& AValue);
  TVantrelFMODSoundFormat Format() const;
  int32_t NumSubSounds() const;
  TVantrelFMODSoundNumTags NumTags() const;
  TVantrelFMODOpenState OpenState() const;
  int32_t NumSyncPoints() const;
  int32_t LoopCount() const;
  void SetLoopCount(int32_t AValue);
  int32_t MusicNumChannels() const;
  void SetMusicSpeed(float AValue);
  float MusicSpeed() const;
  void SetUserData(void* AValue);
  void* UserData() const;

  std::shared_ptr<TVantrelFMODSound> GetSubSound(int32_t AIndex) const;
  // Nothing about the new channel comes back; PlayWithChannel returns it wrapped.
  void Play(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused);
  std::shared_ptr<TVantrelFMODChannel> PlayWithChannel(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
                                                       bool APaused);
  // The range may come back in two parts when it runs past the end of the sound's buffer: APtr2
  // and ALen2 then hold the second part, otherwise ALen2 is 0. Every Lock must be followed by an
  // Unlock with the same pointers and lengths.
  void Lock(uint32_t AOffset, uint32_t ALength, void** APtr1, void** APtr2, uint32_t& ALen1, uint32_t& ALen2);
  void Unlock(void* APtr1, void* APtr2, uint32_t ALen1, uint32_t ALen2);
  // An empty name looks the tag up by index alone.
  void GetTag(const std::string& AName, int32_t AIndex, FMOD_TAG* ATag) const;
  // Empty when the sound has no tags.
  std::vector<FMOD_TAG> GetAllTagsAsList() const;
  uint32_t ReadData(void* ABuffer, uint32_t ALength);
  void SeekData(uint32_t APCM);
  // A null group is refused with EArgumentNilException.
  void SetSoundGroup(const std::shared_ptr<TVantrelFMODSoundGroup>& ASoundGroup);
  std::shared_ptr<TVantrelFMODSoundGroup> GetSoundGroup() const;
  // Sync point handles belong to the sound and are handed out unwrapped. Once a handle is passed
  // to DeleteSyncPoint, it must not be used again.
  PFMOD_SyncPoint GetSyncPoint(int32_t AIndex) const;
  // The point's offset in AOffsetType; its name comes back in AName.
  TVantrelFMODSyncPointInfo GetSyncPointInfo(PFMOD_SyncPoint APoint, std::string& AName, uint32_t AOffsetType) const;
  PFMOD_SyncPoint AddSyncPoint(uint32_t AOffset, uint32_t AOffsetType, const std::string& AName);
  void DeleteSyncPoint(PFMOD_SyncPoint APoint);
  // The two types give the units of LoopStart and LoopEnd, and the types stored in AValue are not
  // used.
  void SetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType, const TVantrelFMODLoopPoints& AValue);
  // The result carries the units it was asked for.
  TVantrelFMODLoopPoints GetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType) const;
  // AChannel is a channel within the music itself, not a playback channel.
  void SetMusicChannelVolume(int32_t AChannel, float AVolume);
  float GetMusicChannelVolume(int32_t AChannel) const;
};

}  // namespace vantrel
