/*
 * Wraps one sound handle of the audio library and the calls made on it. Sounds come into being
 * through the static makers, which open a file, a block of memory or the unread rest of a stream
 * through the system wrapper's handle. The memory and stream forms all funnel into the one that
 * takes a pointer and a length. After that, each accessor passes FHandle to one library call and
 * routes its result code through FMODCheckResult, and records gather a call's several outputs into
 * one value. Play and PlayWithChannel reach the system through GetSystemObject, and the destructor
 * releases the handle only when the wrapper owns it.
 */
#include "lib/audio/fmod_sound.h"

#include <array>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_sound_group.h"
#include "lib/audio/fmod_system.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

TVantrelFMODSound::~TVantrelFMODSound() {
  // Only an owning wrapper with a non-null handle releases the sound, and the release goes through
  // FMODReleaseQuietly rather than FMODCheckResult.
  if (FHandle && FOwnsHandle) FMODReleaseQuietly(FMOD_Sound_Release, FHandle);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSound::CreateFromFile(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                     const std::string& AFileName, uint32_t AMode,
                                                                     FMOD_CREATESOUNDEXINFO* AExInfo) {
  // AMode is passed unchanged, so the caller's flags alone decide how the file is opened, and
  // AExInfo may be null, as the sound items pass it.
  return FMODCreate<TVantrelFMODSound>(FMOD_System_CreateSound, FMODHandleOf(ASystem), AFileName.c_str(), AMode,
                                       AExInfo);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSound::CreateFromStream(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                       const void* AData, uint32_t ALength,
                                                                       uint32_t AMode, FMOD_CREATESOUNDEXINFO* AExInfo) {
  // When AExInfo is null a zeroed local record is used instead. The library needs cbsize to match
  // the record's size, and with FMOD_OPENMEMORY the length tells it how many bytes lie at AData,
  // so a 4096-byte buffer passes length 4096. A caller's own record goes through untouched, so its
  // length must already be set.
  FMOD_CREATESOUNDEXINFO LInfo{};
  if (!AExInfo) {
    LInfo.cbsize = sizeof(FMOD_CREATESOUNDEXINFO);
    LInfo.length = ALength;
    AExInfo = &LInfo;
  }
  // The data is the sound's bytes, never a file name: without FMOD_OPENMEMORY the library
  // would read them as a zero-terminated path, past their end.
  return FMODCreate<TVantrelFMODSound>(FMOD_System_CreateStream, FMODHandleOf(ASystem),
                                       static_cast<const char*>(AData), AMode | FMOD_OPENMEMORY, AExInfo);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSound::CreateFromStream(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                       TMemoryStream& AStream, uint32_t AMode,
                                                                       FMOD_CREATESOUNDEXINFO* AExInfo) {
  return CreateFromStream(ASystem, AStream.Memory(), uint32_t(AStream.Size()), AMode, AExInfo);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSound::CreateFromStream(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                       TStream& AStream, uint32_t AMode,
                                                                       FMOD_CREATESOUNDEXINFO* AExInfo) {
  // Only the bytes from the current position to the end are read, so a stream of 1000 bytes at
  // position 200 gives 800. A position past the end makes LCount negative, which max turns into an
  // empty buffer; the read is then skipped and a length of 0 is passed on.
  const int64_t LCount = AStream.Size() - AStream.Position();
  std::vector<uint8_t> LData(size_t(std::max<int64_t>(0, LCount)));
  if (!LData.empty()) AStream.ReadBuffer(LData.data(), int64_t(LData.size()));
  return CreateFromStream(ASystem, LData.data(), uint32_t(LData.size()), AMode, AExInfo);
}

void* TVantrelFMODSound::GetSystemObject() const {
  return FMODGetValue<void*>(FMOD_Sound_GetSystemObject, FHandle);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSound::Parent() const {
  return FMODLookup<TVantrelFMODSound>(FMOD_Sound_GetSubSoundParent, FHandle);
}

uint32_t TVantrelFMODSound::GetLength(uint32_t AIndex) const {
  uint32_t V = 0;
  // Two result codes bypass FMODCheckResult: FMOD_ERR_CHANNEL_STOLEN and FMOD_ERR_INVALID_HANDLE.
  // For those the method returns whatever V holds, which stays 0 unless the library wrote it. Any
  // other error goes through the check. The sound items pass FMOD_TIMEUNIT_MS as AIndex to get a
  // length in milliseconds.
  const int32_t R = FMOD_Sound_GetLength(FHandle, &V, AIndex);
  if (R != FMOD_ERR_CHANNEL_STOLEN && R != FMOD_ERR_INVALID_HANDLE) FMODCheckResult(R);
  return V;
}

std::string TVantrelFMODSound::Name() const {
  return FMODGetText(FMOD_Sound_GetName, FHandle);
}

uint32_t TVantrelFMODSound::Mode() const {
  return FMODGetValue<uint32_t>(FMOD_Sound_GetMode, FHandle);
}

void TVantrelFMODSound::SetMode(uint32_t AValue) { FMODCheckResult(FMOD_Sound_SetMode(FHandle, AValue)); }

TVantrelFMODSoundDefaults TVantrelFMODSound::Defaults() const {
  TVantrelFMODSoundDefaults R;
  FMODCheckResult(FMOD_Sound_GetDefaults(FHandle, &R.Frequency, &R.Priority));
  return R;
}

void TVantrelFMODSound::SetDefaults(const TVantrelFMODSoundDefaults& AValue) {
  FMODCheckResult(FMOD_Sound_SetDefaults(FHandle, AValue.Frequency, AValue.Priority));
}

TVantrelFMOD3DMinMaxDistance TVantrelFMODSound::_3DMinMaxDistance() const {
  TVantrelFMOD3DMinMaxDistance R;
  FMODCheckResult(FMOD_Sound_Get3DMinMaxDistance(FHandle, &R.Min, &R.Max));
  return R;
}

void TVantrelFMODSound::Set_3DMinMaxDistance(const TVantrelFMOD3DMinMaxDistance& AValue) {
  FMODCheckResult(FMOD_Sound_Set3DMinMaxDistance(FHandle, AValue.Min, AValue.Max));
}

TVantrelFMOD3DConeSettings TVantrelFMODSound::_3DConeSettings() const {
  TVantrelFMOD3DConeSettings R;
  FMODCheckResult(FMOD_Sound_Get3DConeSettings(FHandle, &R.InsideConeAngle, &R.OutsideConeAngle, &R.OutsideVolume));
  return R;
}

void TVantrelFMODSound::Set_3DConeSettings(const TVantrelFMOD3DConeSettings& AValue) {
  FMODCheckResult(
      FMOD_Sound_Set3DConeSettings(FHandle, AValue.InsideConeAngle, AValue.OutsideConeAngle, AValue.OutsideVolume));
}

TVantrelFMOD3DCustomRolloff TVantrelFMODSound::_3DCustomRolloff() const {
  TVantrelFMOD3DCustomRolloff R;
  TPoint3D* LPoints = nullptr;
  // The library hands back a pointer to its points rather than a copy, so they are copied into
  // R.Points at once. A null pointer or a count of zero leaves Points empty.
  FMODCheckResult(FMOD_Sound_Get3DCustomRolloff(FHandle, &LPoints, &R.NumPoints));
  if (LPoints && R.NumPoints > 0) R.Points.assign(LPoints, LPoints + R.NumPoints);
  return R;
}

void TVantrelFMODSound::Set_3DCustomRolloff(const TVantrelFMOD3DCustomRolloff& AValue) {
  // In this case Points is not looked at, and the library gets a null array and 0.
  if (AValue.NumPoints <= 0) {
    FMODCheckResult(FMOD_Sound_Set3DCustomRolloff(FHandle, nullptr, 0));
    return;
  }
  // The label, NumPoints and the vector's size go to FMODCheckCount ahead of the copy, which takes
  // only the first NumPoints entries.
  FMODCheckCount("Custom rolloff points", AValue.NumPoints, AValue.Points.size());
  // The library keeps its own copy of the points.
  std::vector<TPoint3D> LPoints(AValue.Points.begin(), AValue.Points.begin() + AValue.NumPoints);
  FMODCheckResult(FMOD_Sound_Set3DCustomRolloff(FHandle, LPoints.data(), AValue.NumPoints));
}

TVantrelFMODSoundFormat TVantrelFMODSound::Format() const {
  TVantrelFMODSoundFormat R;
  FMODCheckResult(FMOD_Sound_GetFormat(FHandle, &R._Type, &R.Format, &R.Channels, &R.Bits));
  return R;
}

int32_t TVantrelFMODSound::NumSubSounds() const {
  return FMODGetValue<int32_t>(FMOD_Sound_GetNumSubSounds, FHandle);
}

TVantrelFMODSoundNumTags TVantrelFMODSound::NumTags() const {
  TVantrelFMODSoundNumTags R;
  FMODCheckResult(FMOD_Sound_GetNumTags(FHandle, &R.NumTags, &R.NumTagsUpdated));
  return R;
}

TVantrelFMODOpenState TVantrelFMODSound::OpenState() const {
  TVantrelFMODOpenState R;
  // One call fills all four buffering fields, so they describe the same moment.
  FMODCheckResult(FMOD_Sound_GetOpenState(FHandle, &R.OpenState, &R.PercentBuffered, &R.Starving, &R.DiskBusy));
  return R;
}

int32_t TVantrelFMODSound::NumSyncPoints() const {
  return FMODGetValue<int32_t>(FMOD_Sound_GetNumSyncPoints, FHandle);
}

int32_t TVantrelFMODSound::LoopCount() const {
  return FMODGetValue<int32_t>(FMOD_Sound_GetLoopCount, FHandle);
}

void TVantrelFMODSound::SetLoopCount(int32_t AValue) { FMODCheckResult(FMOD_Sound_SetLoopCount(FHandle, AValue)); }

int32_t TVantrelFMODSound::MusicNumChannels() const {
  return FMODGetValue<int32_t>(FMOD_Sound_GetMusicNumChannels, FHandle);
}

void TVantrelFMODSound::SetMusicSpeed(float AValue) { FMODCheckResult(FMOD_Sound_SetMusicSpeed(FHandle, AValue)); }

float TVantrelFMODSound::MusicSpeed() const {
  return FMODGetValue<float>(FMOD_Sound_GetMusicSpeed, FHandle);
}

void TVantrelFMODSound::SetUserData(void* AValue) { FMODCheckResult(FMOD_Sound_SetUserData(FHandle, AValue)); }

void* TVantrelFMODSound::UserData() const {
  return FMODGetValue<void*>(FMOD_Sound_GetUserData, FHandle);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSound::GetSubSound(int32_t AIndex) const {
  return FMODLookup<TVantrelFMODSound>(FMOD_Sound_GetSubSound, FHandle, AIndex);
}

void TVantrelFMODSound::Play(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused) {
  // The system handle comes from the library through GetSystemObject rather than from a stored
  // wrapper. The last argument is null, so no channel handle is asked for.
  FMODCheckResult(FMOD_System_PlaySound(GetSystemObject(), FHandle, FMODHandleOf(AChannelGroup), FMODBool(APaused),
                                        nullptr));
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODSound::PlayWithChannel(
    const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused) {
  // The channel handle the library fills in is wrapped in a new TVantrelFMODChannel on every call,
  // so two plays of the sound never share a wrapper.
  void* LChannel = nullptr;
  FMODCheckResult(FMOD_System_PlaySound(GetSystemObject(), FHandle, FMODHandleOf(AChannelGroup), FMODBool(APaused),
                                        &LChannel));
  return std::make_shared<TVantrelFMODChannel>(LChannel);
}

void TVantrelFMODSound::Lock(uint32_t AOffset, uint32_t ALength, void** APtr1, void** APtr2, uint32_t& ALen1,
                             uint32_t& ALen2) {
  FMODCheckResult(FMOD_Sound_Lock(FHandle, AOffset, ALength, APtr1, APtr2, &ALen1, &ALen2));
}

void TVantrelFMODSound::Unlock(void* APtr1, void* APtr2, uint32_t ALen1, uint32_t ALen2) {
  FMODCheckResult(FMOD_Sound_Unlock(FHandle, APtr1, APtr2, ALen1, ALen2));
}

void TVantrelFMODSound::GetTag(const std::string& AName, int32_t AIndex, FMOD_TAG* ATag) const {
  FMODCheckResult(FMOD_Sound_GetTag(FHandle, AName.empty() ? nullptr : AName.c_str(), AIndex, ATag));
}

std::vector<FMOD_TAG> TVantrelFMODSound::GetAllTagsAsList() const {
  std::vector<FMOD_TAG> LTags;
  // The count is read once, before the loop. Tags are then fetched by index 0 to count-1 with an
  // empty name, and a sound with no tags gives an empty list.
  const int32_t LCount = NumTags().NumTags;
  for (int32_t I = 0; I < LCount; ++I) {
    FMOD_TAG LTag{};
    GetTag({}, I, &LTag);
    LTags.push_back(LTag);
  }
  return LTags;
}

uint32_t TVantrelFMODSound::ReadData(void* ABuffer, uint32_t ALength) {
  // The result is the library's count of bytes read into ABuffer, at most ALength.
  return FMODGetValue<uint32_t>(FMOD_Sound_ReadData, FHandle, ABuffer, ALength);
}

void TVantrelFMODSound::SeekData(uint32_t APCM) { FMODCheckResult(FMOD_Sound_SeekData(FHandle, APCM)); }

void TVantrelFMODSound::SetSoundGroup(const std::shared_ptr<TVantrelFMODSoundGroup>& ASoundGroup) {
  // The check comes first because the group's handle is read through the pointer.
  if (!ASoundGroup) throw EArgumentNilException("SetSoundGroup needs a sound group");
  FMODCheckResult(FMOD_Sound_SetSoundGroup(FHandle, ASoundGroup->GetInternalHandle()));
}

std::shared_ptr<TVantrelFMODSoundGroup> TVantrelFMODSound::GetSoundGroup() const {
  return FMODLookup<TVantrelFMODSoundGroup>(FMOD_Sound_GetSoundGroup, FHandle);
}

PFMOD_SyncPoint TVantrelFMODSound::GetSyncPoint(int32_t AIndex) const {
  return static_cast<PFMOD_SyncPoint>(FMODGetValue<void*>(FMOD_Sound_GetSyncPoint, FHandle, AIndex));
}

TVantrelFMODSyncPointInfo TVantrelFMODSound::GetSyncPointInfo(PFMOD_SyncPoint APoint, std::string& AName,
                                                              uint32_t AOffsetType) const {
  TVantrelFMODSyncPointInfo R;
  // The name is read into a fixed, zeroed buffer of FMODNameLength characters and turned into a
  // string by FMODBufferText, which is given that size.
  std::array<char, FMODNameLength> LName{};
  FMODCheckResult(
      FMOD_Sound_GetSyncPointInfo(FHandle, APoint, LName.data(), int32_t(LName.size()), &R.Offset, AOffsetType));
  // The library does not report the offset's type, so the requested one is recorded with the
  // offset.
  R.OffsetType = AOffsetType;
  AName = FMODBufferText(LName.data(), LName.size());
  return R;
}

PFMOD_SyncPoint TVantrelFMODSound::AddSyncPoint(uint32_t AOffset, uint32_t AOffsetType, const std::string& AName) {
  // Unlike GetTag, an empty AName is passed here as an empty string, not as null.
  return static_cast<PFMOD_SyncPoint>(
      FMODGetValue<void*>(FMOD_Sound_AddSyncPoint, FHandle, AOffset, AOffsetType, AName.c_str()));
}

void TVantrelFMODSound::DeleteSyncPoint(PFMOD_SyncPoint APoint) {
  FMODCheckResult(FMOD_Sound_DeleteSyncPoint(FHandle, APoint));
}

void TVantrelFMODSound::SetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType,
                                      const TVantrelFMODLoopPoints& AValue) {
  FMODCheckResult(FMOD_Sound_SetLoopPoints(FHandle, AValue.LoopStart, ALoopStartType, AValue.LoopEnd, ALoopEndType));
}

TVantrelFMODLoopPoints TVantrelFMODSound::GetLoopPoints(uint32_t ALoopStartType, uint32_t ALoopEndType) const {
  TVantrelFMODLoopPoints R;
  FMODCheckResult(FMOD_Sound_GetLoopPoints(FHandle, &R.LoopStart, ALoopStartType, &R.LoopEnd, ALoopEndType));
  R.LoopStartType = ALoopStartType;
  R.LoopEndType = ALoopEndType;
  return R;
}

void TVantrelFMODSound::SetMusicChannelVolume(int32_t AChannel, float AVolume) {
  FMODCheckResult(FMOD_Sound_SetMusicChannelVolume(FHandle, AChannel, AVolume));
}

float TVantrelFMODSound::GetMusicChannelVolume(int32_t AChannel) const {
  return FMODGetValue<float>(FMOD_Sound_GetMusicChannelVolume, FHandle, AChannel);
}

}  // namespace vantrel
