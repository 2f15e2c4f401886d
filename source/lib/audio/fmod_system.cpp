/*
 * Implements the wrapper around one audio library system handle. Create makes the handle, checks
 * the library version, initialises it and warns when no output device opened; if any step fails,
 * it releases the handle again. The destructor closes and releases the handle only when the
 * wrapper owns it. Nearly every other method makes one library call on FHandle and passes its
 * result code to FMODCheckResult. Getters fill a small record or use FMODGetValue, FMODLookup or
 * FMODGetText. Factory methods hand the new object Self(), a shared pointer to this system, so the
 * system must already be held by a shared_ptr, as Create arranges.
 */
#include "lib/audio/fmod_system.h"

#include <array>
#include <cstring>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_dsp.h"
#include "lib/audio/fmod_geometry.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_reverb3d.h"
#include "lib/audio/fmod_sound.h"
#include "lib/audio/fmod_sound_group.h"
#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// The maxchannels argument that Create passes to FMOD_System_Init.
constexpr int32_t SystemChannels = 32;

// Copies the library GUID into the platform GUID field by field; the eight bytes of Data4 are
// copied as a block into D4. Used for playback and recording driver info.
TGUID ToGUID(const FMOD_GUID& AGuid) {
  TGUID LResult;
  LResult.D1 = AGuid.Data1;
  LResult.D2 = AGuid.Data2;
  LResult.D3 = AGuid.Data3;
  std::memcpy(LResult.D4.data(), AGuid.Data4, 8);
  return LResult;
}

// The library's output type of a system without a device (FMOD_OUTPUTTYPE_NOSOUND).
constexpr int32_t OutputNoSound = 1;

// The library falls back to silence when no device opens: said once, as a warning. A
// library without the query has nothing to say.
void WarnWithoutSound(void* ASystem) {
  // Only read after a successful query, so the zero start value never reaches the comparison.
  int32_t LOutput = 0;
  try {
    if (FMOD_System_GetOutput(ASystem, &LOutput) != FMOD_OK) return;
  } catch (const Exception&) {
    return;
  }
  // Any other output type, including a real device, logs nothing.
  if (LOutput == OutputNoSound) Log.d("<WARNING> FMOD: no audio output device; running without sound");
}

// Runs a closing call of a destructor: a failure is logged, never thrown.
template <class TFunc>
void Quietly(const char* AWhat, TFunc AFunc) noexcept {
  // Any nonzero result counts as a failure, since FMOD_OK is zero. The code is logged with
  // FMODErrorString.
  try {
    if (const int32_t LResult = AFunc()) Log.d("<WARNING> FMOD: %s failed: %s", AWhat, FMODErrorString(LResult));
  } catch (const std::exception& E) {
    Log.d("<WARNING> FMOD: %s failed: %s", AWhat, std::string(E.what()));
  }
}

}  // namespace

// Steps run in a fixed order: create, check version, init, warn. A failure after the handle exists
// releases it and rethrows the original error.
std::shared_ptr<TVantrelFMODSystem> TVantrelFMODSystem::Create() {
  void* LHandle = nullptr;
  // Kept outside the try block: if creation fails there is no handle to release.
  FMODCheckResult(FMOD_System_Create(&LHandle));
  try {
    uint32_t LVersion = 0;
    FMODCheckResult(FMOD_System_GetVersion(LHandle, &LVersion));
    // Only a library older than FMODRequiredVersion is refused; an equal or newer one passes.
    if (LVersion < FMODRequiredVersion)
      throw Exception(Format("FMOD lib version %d doesn\u00B4t match header version %d", int64_t(LVersion),
                             int64_t(FMODRequiredVersion)));
    // Initialises with SystemChannels channels and right-handed 3D coordinates, and passes no
    // extra driver data.
    FMODCheckResult(FMOD_System_Init(LHandle, SystemChannels, FMOD_INIT_3D_RIGHTHANDED, nullptr));
    // Runs after Init, once the library has settled on an output.
    WarnWithoutSound(LHandle);
  } catch (...) {
    // The system made above is not left behind.
    Quietly("releasing a system that did not start", [&] { return FMOD_System_Release(LHandle); });
    // Rethrows the original exception unchanged, after the release above has only logged its own
    // failure.
    throw;
  }
  // The true flag marks the handle as owned, so the destructor closes and releases it.
  return std::make_shared<TVantrelFMODSystem>(LHandle, true);
}

// Close comes before Release, and each runs through Quietly, so a failing library call cannot
// throw out of the destructor. A wrapper built around a handle it does not own leaves that handle
// untouched.
TVantrelFMODSystem::~TVantrelFMODSystem() {
  if (FHandle && FOwnsHandle) {
    Quietly("FMOD_System_Close", [&] { return FMOD_System_Close(FHandle); });
    Quietly("FMOD_System_Release", [&] { return FMOD_System_Release(FHandle); });
  }
}

// On a const object, shared_from_this yields a pointer to const, so the cast restores a mutable
// pointer that shares ownership with the caller's. It needs an existing shared_ptr owner; without
// one, shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<TVantrelFMODSystem> TVantrelFMODSystem::Self() const {
  return std::const_pointer_cast<TVantrelFMODSystem>(
      std::static_pointer_cast<const TVantrelFMODSystem>(shared_from_this()));
}

uint32_t TVantrelFMODSystem::Version() const {
  return FMODGetValue<uint32_t>(FMOD_System_GetVersion, FHandle);
}

void* TVantrelFMODSystem::OutputHandle() const {
  return FMODGetValue<void*>(FMOD_System_GetOutputHandle, FHandle);
}

// Looks up the library's master group through FMODLookup instead of creating a new group.
std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODSystem::MasterChannelGroup() const {
  return FMODLookup<TVantrelFMODChannelGroup>(FMOD_System_GetMasterChannelGroup, FHandle);
}

std::shared_ptr<TVantrelFMODSoundGroup> TVantrelFMODSystem::MasterSoundGroup() const {
  return FMODLookup<TVantrelFMODSoundGroup>(FMOD_System_GetMasterSoundGroup, FHandle);
}

// Fills both counts with one call: Channels for every playing channel and RealChannels for the
// real ones.
TVantrelFMODChannelsPlaying TVantrelFMODSystem::ChannelsPlaying() const {
  TVantrelFMODChannelsPlaying R;
  FMODCheckResult(FMOD_System_GetChannelsPlaying(FHandle, &R.Channels, &R.RealChannels));
  return R;
}

TVantrelFMODCPUUsage TVantrelFMODSystem::CPUUsage() const {
  TVantrelFMODCPUUsage R;
  FMODCheckResult(FMOD_System_GetCPUUsage(FHandle, &R.DSP, &R.Stream, &R.Geometry, &R.Update, &R.Total));
  return R;
}

// Reads sample, stream and other byte counts in one call.
TVantrelFMODFileUsage TVantrelFMODSystem::FileUsgae() const {
  TVantrelFMODFileUsage R;
  FMODCheckResult(FMOD_System_GetFileUsage(FHandle, &R.SampleBytesRead, &R.StreamBytesRead, &R.OtherBytesRead));
  return R;
}

TVantrelFMODSoundRAM TVantrelFMODSystem::SoundRAM() const {
  TVantrelFMODSoundRAM R;
  FMODCheckResult(FMOD_System_GetSoundRAM(FHandle, &R.CurrentAlloced, &R.MaxAlloced, &R.Total));
  return R;
}

int32_t TVantrelFMODSystem::NumDrivers() const {
  return FMODGetValue<int32_t>(FMOD_System_GetNumDrivers, FHandle);
}

int32_t TVantrelFMODSystem::GetOutput() const {
  return FMODGetValue<int32_t>(FMOD_System_GetOutput, FHandle);
}

// Sets the library's output type and does not re-check it afterwards.
void TVantrelFMODSystem::SetOutput(int32_t AOutput) { FMODCheckResult(FMOD_System_SetOutput(FHandle, AOutput)); }

int32_t TVantrelFMODSystem::Driver() const {
  return FMODGetValue<int32_t>(FMOD_System_GetDriver, FHandle);
}

void TVantrelFMODSystem::SetDriver(int32_t AValue) { FMODCheckResult(FMOD_System_SetDriver(FHandle, AValue)); }

int32_t TVantrelFMODSystem::SoftwareChannels() const {
  return FMODGetValue<int32_t>(FMOD_System_GetSoftwareChannels, FHandle);
}

void TVantrelFMODSystem::SetSoftwareChannels(int32_t AValue) {
  FMODCheckResult(FMOD_System_SetSoftwareChannels(FHandle, AValue));
}

TVantrelFMODSoftwareFormat TVantrelFMODSystem::SoftwareFormat() const {
  TVantrelFMODSoftwareFormat R;
  FMODCheckResult(FMOD_System_GetSoftwareFormat(FHandle, &R.SampleRate, &R.SpeakerMode, &R.NumRawSpeakers));
  return R;
}

// Passes all three fields of the record to the library in one call.
void TVantrelFMODSystem::SetSoftwareFormat(const TVantrelFMODSoftwareFormat& AValue) {
  FMODCheckResult(FMOD_System_SetSoftwareFormat(FHandle, AValue.SampleRate, AValue.SpeakerMode, AValue.NumRawSpeakers));
}

TVantrelFMODDSPBufferSize TVantrelFMODSystem::DSPBufferSize() const {
  TVantrelFMODDSPBufferSize R;
  FMODCheckResult(FMOD_System_GetDSPBufferSize(FHandle, &R.BufferLength, &R.NumBuffers));
  return R;
}

void TVantrelFMODSystem::SetDSPBufferSize(const TVantrelFMODDSPBufferSize& AValue) {
  FMODCheckResult(FMOD_System_SetDSPBufferSize(FHandle, AValue.BufferLength, AValue.NumBuffers));
}

FMOD_ADVANCEDSETTINGS TVantrelFMODSystem::AdvancedSettings() const {
  // The record says its own size, as the library asks.
  FMOD_ADVANCEDSETTINGS R{};
  R.cbSize = sizeof(FMOD_ADVANCEDSETTINGS);
  FMODCheckResult(FMOD_System_GetAdvancedSettings(FHandle, &R));
  return R;
}

void TVantrelFMODSystem::SetAdvancedSettings(const FMOD_ADVANCEDSETTINGS& AValue) {
  // The copy lets a const reference feed the library's non-const pointer parameter, so the
  // caller's record is not handed over directly.
  FMOD_ADVANCEDSETTINGS LCopy = AValue;
  FMODCheckResult(FMOD_System_SetAdvancedSettings(FHandle, &LCopy));
}

uint32_t TVantrelFMODSystem::OutputByPlugin() const {
  return FMODGetValue<uint32_t>(FMOD_System_GetOutputByPlugin, FHandle);
}

void TVantrelFMODSystem::SetOutputByPlugin(uint32_t AValue) {
  FMODCheckResult(FMOD_System_SetOutputByPlugin(FHandle, AValue));
}

TVantrelFMODStreamBufferSize TVantrelFMODSystem::StreamBufferSize() const {
  TVantrelFMODStreamBufferSize R;
  FMODCheckResult(FMOD_System_GetStreamBufferSize(FHandle, &R.FileBufferSize, &R.FileBufferSizeType));
  return R;
}

void TVantrelFMODSystem::SetStreamBufferSize(const TVantrelFMODStreamBufferSize& AValue) {
  FMODCheckResult(FMOD_System_SetStreamBufferSize(FHandle, AValue.FileBufferSize, AValue.FileBufferSizeType));
}

// The three 3D settings move together: the getter reads all of them and Set_3DSettings writes all
// of them.
TVantrelFMOD3DSettings TVantrelFMODSystem::_3DSettings() const {
  TVantrelFMOD3DSettings R;
  FMODCheckResult(FMOD_System_Get3DSettings(FHandle, &R.DopplerScale, &R.DistanceFactor, &R.RolloffScale));
  return R;
}

void TVantrelFMODSystem::Set_3DSettings(const TVantrelFMOD3DSettings& AValue) {
  FMODCheckResult(FMOD_System_Set3DSettings(FHandle, AValue.DopplerScale, AValue.DistanceFactor, AValue.RolloffScale));
}

int32_t TVantrelFMODSystem::_3DNumListeners() const {
  return FMODGetValue<int32_t>(FMOD_System_Get3DNumListeners, FHandle);
}

void TVantrelFMODSystem::Set_3DNumListeners(int32_t AValue) {
  FMODCheckResult(FMOD_System_Set3DNumListeners(FHandle, AValue));
}

void* TVantrelFMODSystem::UserData() const {
  return FMODGetValue<void*>(FMOD_System_GetUserData, FHandle);
}

void TVantrelFMODSystem::SetUserData(void* AValue) { FMODCheckResult(FMOD_System_SetUserData(FHandle, AValue)); }

TVantrelFMODRecordNumDrivers TVantrelFMODSystem::RecordNumDrivers() const {
  TVantrelFMODRecordNumDrivers R;
  FMODCheckResult(FMOD_System_GetRecordNumDrivers(FHandle, &R.NumDrivers, &R.NumConnected));
  return R;
}

float TVantrelFMODSystem::GeometrySettings() const {
  return FMODGetValue<float>(FMOD_System_GetGeometrySettings, FHandle);
}

void TVantrelFMODSystem::SetGeometrySettings(float AValue) {
  FMODCheckResult(FMOD_System_SetGeometrySettings(FHandle, AValue));
}

// FMODGetText turns the library's proxy text into a std::string.
std::string TVantrelFMODSystem::NetworkProxy() const {
  return FMODGetText(FMOD_System_GetNetworkProxy, FHandle);
}

void TVantrelFMODSystem::SetNetworkProxy(const std::string& AValue) {
  FMODCheckResult(FMOD_System_SetNetworkProxy(FHandle, AValue.c_str()));
}

int32_t TVantrelFMODSystem::NetworkTimeout() const {
  return FMODGetValue<int32_t>(FMOD_System_GetNetworkTimeout, FHandle);
}

void TVantrelFMODSystem::SetNetworkTimeout(int32_t AValue) {
  FMODCheckResult(FMOD_System_SetNetworkTimeout(FHandle, AValue));
}

void TVantrelFMODSystem::Update() { FMODCheckResult(FMOD_System_Update(FHandle)); }

// The name buffer starts zeroed, with FMODNameLength characters, and its size is passed to the
// library. FMODBufferText then converts it within that size. The GUID is converted with ToGUID
// after the call.
void TVantrelFMODSystem::GetDriverInfo(int32_t AIndex, std::string& AName, TVantrelFMODDriverInfo& AInfo) const {
  std::array<char, FMODNameLength> LName{};
  FMOD_GUID LGuid{};
  FMODCheckResult(FMOD_System_GetDriverInfo(FHandle, AIndex, LName.data(), int32_t(LName.size()), &LGuid,
                                            &AInfo.SystemRate, &AInfo.SpeakerMode, &AInfo.SpeakerModeChannels));
  AInfo.GUID = ToGUID(LGuid);
  AName = FMODBufferText(LName.data(), LName.size());
}

void TVantrelFMODSystem::SetPluginPath(const std::string& APath) {
  FMODCheckResult(FMOD_System_SetPluginPath(FHandle, APath.c_str()));
}

// The library writes the new plugin's handle into AHandle. Note that the library call takes the
// handle before the priority.
void TVantrelFMODSystem::LoadPlugin(const std::string& AFilename, uint32_t APriority, uint32_t& AHandle) {
  FMODCheckResult(FMOD_System_LoadPlugin(FHandle, AFilename.c_str(), &AHandle, APriority));
}

void TVantrelFMODSystem::UnloadPlugin(uint32_t AHandle) { FMODCheckResult(FMOD_System_UnloadPlugin(FHandle, AHandle)); }

int32_t TVantrelFMODSystem::GetNestedPlugins(uint32_t AHandle) const {
  return FMODGetValue<int32_t>(FMOD_System_GetNumNestedPlugins, FHandle, AHandle);
}

uint32_t TVantrelFMODSystem::GetNestedPlugin(uint32_t AHandle, int32_t AIndex) const {
  return FMODGetValue<uint32_t>(FMOD_System_GetNestedPlugin, FHandle, AHandle, AIndex);
}

int32_t TVantrelFMODSystem::GetNumPlugins(int32_t APluginType) const {
  return FMODGetValue<int32_t>(FMOD_System_GetNumPlugins, FHandle, APluginType);
}

uint32_t TVantrelFMODSystem::GetPluginHandle(int32_t APluginType, int32_t AIndex) const {
  return FMODGetValue<uint32_t>(FMOD_System_GetPluginHandle, FHandle, APluginType, AIndex);
}

// Uses the same zeroed name buffer as GetDriverInfo; PluginType and Version are written directly
// into AInfo.
void TVantrelFMODSystem::GetPluginInfo(uint32_t AHandle, std::string& AName, TVantrelFMODPluginInfo& AInfo) const {
  std::array<char, FMODNameLength> LName{};
  FMODCheckResult(FMOD_System_GetPluginInfo(FHandle, AHandle, &AInfo.PluginType, LName.data(), int32_t(LName.size()),
                                            &AInfo.Version));
  AName = FMODBufferText(LName.data(), LName.size());
}

// Dropping the old DSP first means ADSP stays empty, not stale, if FMODCreate fails.
void TVantrelFMODSystem::CreateDSPByPlugin(uint32_t AHandle, std::shared_ptr<TVantrelFMODDSP>& ADSP) {
  ADSP.reset();
  ADSP = FMODCreate<TVantrelFMODDSP>(FMOD_System_CreateDSPByPlugin, FHandle, AHandle);
}

// Cleared first, so ADescr is null rather than stale if the call fails.
void TVantrelFMODSystem::GetDSPInfoByPlugin(uint32_t AHandle, const FMOD_DSP_DESCRIPTION*& ADescr) const {
  ADescr = nullptr;
  FMODCheckResult(FMOD_System_GetDSPInfoByPlugin(FHandle, AHandle, &ADescr));
}

// Returns the handle the library assigns to the registered codec.
uint32_t TVantrelFMODSystem::RegisterCodec(const FMOD_CODEC_DESCRIPTION& ADescr, uint32_t APriority) {
  FMOD_CODEC_DESCRIPTION LCopy = ADescr;
  uint32_t H = 0;
  FMODCheckResult(FMOD_System_RegisterCodec(FHandle, &LCopy, &H, APriority));
  return H;
}

// Returns the handle the library assigns to the registered DSP.
uint32_t TVantrelFMODSystem::RegisterDSP(const FMOD_DSP_DESCRIPTION& ADescr) {
  const FMOD_DSP_DESCRIPTION LCopy = ADescr;
  uint32_t H = 0;
  FMODCheckResult(FMOD_System_RegisterDSP(FHandle, &LCopy, &H));
  return H;
}

// Returns the handle the library assigns to the registered output.
uint32_t TVantrelFMODSystem::RegisterOutput(const FMOD_OUTPUT_DESCRIPTION& ADescr) {
  const FMOD_OUTPUT_DESCRIPTION LCopy = ADescr;
  uint32_t H = 0;
  FMODCheckResult(FMOD_System_RegisterOutput(FHandle, &LCopy, &H));
  return H;
}

TVantrelFMODSpeakerPosition TVantrelFMODSystem::GetSpeakerPosition(int32_t ASpeaker) const {
  TVantrelFMODSpeakerPosition R;
  FMODCheckResult(FMOD_System_GetSpeakerPosition(FHandle, ASpeaker, &R.X, &R.Y, &R.Active));
  return R;
}

void TVantrelFMODSystem::SetSpeakerPosition(int32_t ASpeaker, const TVantrelFMODSpeakerPosition& AValue) {
  FMODCheckResult(FMOD_System_SetSpeakerPosition(FHandle, ASpeaker, AValue.X, AValue.Y, AValue.Active));
}

TVantrelFMOD3DListenerAttr TVantrelFMODSystem::Get3DListenerAttributes(int32_t AListener) const {
  TVantrelFMOD3DListenerAttr R;
  // Reads position, velocity, forward and up vectors for the given listener index in one call.
  FMODCheckResult(FMOD_System_Get3DListenerAttributes(FHandle, AListener, &R.Pos, &R.Vel, &R._Forward, &R.Up));
  return R;
}

void TVantrelFMODSystem::Set3DListenerAttributes(int32_t AListener, const TVantrelFMOD3DListenerAttr& AValue) {
  FMODCheckResult(
      FMOD_System_Set3DListenerAttributes(FHandle, AListener, &AValue.Pos, &AValue.Vel, &AValue._Forward, &AValue.Up));
}

void TVantrelFMODSystem::Set3DRolloffCallback(FMOD_3D_ROLLOFF_CALLBACK ACallback) {
  FMODCheckResult(FMOD_System_Set3DRolloffCallback(FHandle, ACallback));
}

void TVantrelFMODSystem::MixerSuspend() { FMODCheckResult(FMOD_System_MixerSuspend(FHandle)); }

void TVantrelFMODSystem::MixerResume() { FMODCheckResult(FMOD_System_MixerResume(FHandle)); }

// The wrapper takes the hop before the matrix, but the library call takes the matrix first; keep
// this swap if either order changes.
void TVantrelFMODSystem::GetDefaultMixMatrix(int32_t ASourceSpeakerMode, int32_t ATargetSpeakerMode,
                                             int32_t AMatrixHop, float* AMatrix) const {
  FMODCheckResult(FMOD_System_GetDefaultMixMatrix(FHandle, ASourceSpeakerMode, ATargetSpeakerMode, AMatrix, AMatrixHop));
}

int32_t TVantrelFMODSystem::GetSpeakerModeChannels(int32_t ASpeakerMode) const {
  return FMODGetValue<int32_t>(FMOD_System_GetSpeakerModeChannels, FHandle, ASpeakerMode);
}

// Sound creation is done by TVantrelFMODSound, which receives this system through Self().
std::shared_ptr<TVantrelFMODSound> TVantrelFMODSystem::CreateSoundFromFile(const std::string& AFileName,
                                                                           uint32_t AMode,
                                                                           FMOD_CREATESOUNDEXINFO* AExInfo) {
  return TVantrelFMODSound::CreateFromFile(Self(), AFileName, AMode, AExInfo);
}

std::shared_ptr<TVantrelFMODSound> TVantrelFMODSystem::CreateSoundFromStream(TMemoryStream& AStream, uint32_t AMode,
                                                                             FMOD_CREATESOUNDEXINFO* AExInfo) {
  return TVantrelFMODSound::CreateFromStream(Self(), AStream, AMode, AExInfo);
}

// DSP creation is done by TVantrelFMODDSP, which receives this system through Self().
std::shared_ptr<TVantrelFMODDSP> TVantrelFMODSystem::CreateDSP(const FMOD_DSP_DESCRIPTION* ADescription) {
  return TVantrelFMODDSP::CreateFromDescription(Self(), ADescription);
}

std::shared_ptr<TVantrelFMODDSP> TVantrelFMODSystem::CreateDSPByType(int32_t AType) {
  return TVantrelFMODDSP::CreateFromType(Self(), AType);
}

// Group creation is done by TVantrelFMODChannelGroup, which receives this system through Self().
std::shared_ptr<TVantrelFMODChannelGroup> TVantrelFMODSystem::CreateChannelGroup(const std::string& AName) {
  return TVantrelFMODChannelGroup::Create(Self(), AName);
}

std::shared_ptr<TVantrelFMODSoundGroup> TVantrelFMODSystem::CreateSoundGroup(const std::string& AName) {
  return TVantrelFMODSoundGroup::Create(Self(), AName);
}

std::shared_ptr<TVantrelFMODReverb3D> TVantrelFMODSystem::CreateReverb3D() {
  return TVantrelFMODReverb3D::Create(Self());
}

// A null sound does nothing. The group is passed on to the sound as given, even when it is null.
void TVantrelFMODSystem::PlaySound(const std::shared_ptr<TVantrelFMODSound>& ASound,
                                   const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused) {
  if (ASound) ASound->Play(AChannelGroup, APaused);
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODSystem::PlaySoundWithChannel(
    const std::shared_ptr<TVantrelFMODSound>& ASound, const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
    bool APaused) {
  // A null sound yields a null channel, not an error.
  return ASound ? ASound->PlayWithChannel(AChannelGroup, APaused) : nullptr;
}

// A null DSP does nothing. The group is passed on to the DSP as given.
void TVantrelFMODSystem::PlayDSP(const std::shared_ptr<TVantrelFMODDSP>& ADSP,
                                 const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused) {
  if (ADSP) ADSP->Play(AChannelGroup, APaused);
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODSystem::PlayDSPWithChannel(
    const std::shared_ptr<TVantrelFMODDSP>& ADSP, const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
    bool APaused) {
  // A null DSP yields a null channel.
  return ADSP ? ADSP->PlayWithChannel(AChannelGroup, APaused) : nullptr;
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODSystem::GetChannel(int32_t AChannelId) const {
  // Finds the wrapper for the library's channel with this id through FMODLookup.
  return FMODLookup<TVantrelFMODChannel>(FMOD_System_GetChannel, FHandle, AChannelId);
}

void TVantrelFMODSystem::AttachChannelGroupToPort(int32_t APortType, uint64_t APortIndex,
                                                  const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
                                                  bool APassThru) {
  // A null group returns without calling the library. FMODBool converts the pass-through flag.
  if (!AChannelGroup) return;
  FMODCheckResult(FMOD_System_AttachChannelGroupToPort(FHandle, APortType, APortIndex,
                                                       AChannelGroup->GetInternalHandle(), FMODBool(APassThru)));
}

void TVantrelFMODSystem::DetachChannelGroupFromPort(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup) {
  // A null group is ignored.
  if (!AChannelGroup) return;
  FMODCheckResult(FMOD_System_DetachChannelGroupFromPort(FHandle, AChannelGroup->GetInternalHandle()));
}

void TVantrelFMODSystem::SetReverbProperties(int32_t AInstance, const FMOD_REVERB_PROPERTIES& AProps) {
  FMODCheckResult(FMOD_System_SetReverbProperties(FHandle, AInstance, &AProps));
}

FMOD_REVERB_PROPERTIES TVantrelFMODSystem::GetReverbProperties(int32_t AInstance) const {
  // Zero-initialised before the library fills it.
  FMOD_REVERB_PROPERTIES R{};
  FMODCheckResult(FMOD_System_GetReverbProperties(FHandle, AInstance, &R));
  return R;
}

void TVantrelFMODSystem::LockDSP() { FMODCheckResult(FMOD_System_LockDSP(FHandle)); }

void TVantrelFMODSystem::UnlockDSP() { FMODCheckResult(FMOD_System_UnlockDSP(FHandle)); }

// Returns the numeric info and writes the name into AName. It uses the same zeroed buffer and GUID
// conversion as GetDriverInfo, and adds the driver State.
TVantrelFMODRecordDriverInfo TVantrelFMODSystem::GetRecordDriverInfo(int32_t ADriverId, std::string& AName) const {
  TVantrelFMODRecordDriverInfo R;
  std::array<char, FMODNameLength> LName{};
  FMOD_GUID LGuid{};
  FMODCheckResult(FMOD_System_GetRecordDriverInfo(FHandle, ADriverId, LName.data(), int32_t(LName.size()), &LGuid,
                                                  &R.SystemRate, &R.SpeakerMode, &R.SpeakerModeChannels, &R.State));
  R.GUID = ToGUID(LGuid);
  AName = FMODBufferText(LName.data(), LName.size());
  return R;
}

uint32_t TVantrelFMODSystem::GetRecordPosition(int32_t ADriverId) const {
  return FMODGetValue<uint32_t>(FMOD_System_GetRecordPosition, FHandle, ADriverId);
}

void TVantrelFMODSystem::RecordStart(int32_t ADriverId, const std::shared_ptr<TVantrelFMODSound>& ASound, bool ALoop) {
  // Without a sound there is nothing to record into, so the call returns without starting.
  if (!ASound) return;
  FMODCheckResult(FMOD_System_RecordStart(FHandle, ADriverId, ASound->GetInternalHandle(), FMODBool(ALoop)));
}

void TVantrelFMODSystem::RecordStop(int32_t ADriverId) { FMODCheckResult(FMOD_System_RecordStop(FHandle, ADriverId)); }

bool TVantrelFMODSystem::IsRecording(int32_t ADriverId) const {
  // The library reports the flag as an integer; any nonzero value means recording.
  return FMODGetValue<int32_t>(FMOD_System_IsRecording, FHandle, ADriverId) != 0;
}

std::shared_ptr<TVantrelFMODGeometry> TVantrelFMODSystem::CreateGeometry(int32_t AMaxPolygons, int32_t AMaxVertices) {
  return TVantrelFMODGeometry::Create(Self(), AMaxPolygons, AMaxVertices);
}

// Builds geometry from a memory block of ADatasize bytes at AData.
std::shared_ptr<TVantrelFMODGeometry> TVantrelFMODSystem::LoadGeometry(const void* AData, int32_t ADatasize) {
  return TVantrelFMODGeometry::CreateFromData(Self(), AData, ADatasize);
}

void TVantrelFMODSystem::GetGeometryOcclusion(const TPoint3D& AListener, const TPoint3D& ASource,
                                              TVantrelFMODGeometryOcclusion& AResult) const {
  // Writes the direct and reverb occlusion for the listener-to-source path into AResult.
  FMODCheckResult(FMOD_System_GetGeometryOcclusion(FHandle, &AListener, &ASource, &AResult.Direct, &AResult.Reverb));
}

}  // namespace vantrel
