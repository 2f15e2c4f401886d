// The wrapper of the audio system: the object every other audio object is made
// from. Made by Create, which creates the library's system, checks its version
// and initialises it with 32 channels and right-handed 3D coordinates; released
// (closed, then released) with the last reference, which must outlive every
// wrapper made from it.
#pragma once

#include <memory>
#include <string>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_intf_system.h"
#include "lib/audio/fmod_lib_types.h"

namespace vantrel {

// Named only; this header uses these types solely through references and shared pointers.
class TStream;
class TMemoryStream;
class TVantrelFMODSound;
class TVantrelFMODSoundGroup;
class TVantrelFMODChannel;
class TVantrelFMODChannelGroup;
class TVantrelFMODDSP;
class TVantrelFMODReverb3D;
class TVantrelFMODGeometry;

// Its constructor is inherited from TVantrelFMODObject and takes a handle and an ownership flag;
// Create passes true. Self uses shared_from_this, so an instance must be owned by a shared_ptr
// before any factory method runs.
class TVantrelFMODSystem : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;
  // Closes, then releases, an owned handle, logging failures instead of throwing.
  ~TVantrelFMODSystem() override;

  // Creates, checks and initialises a system (see the unit comment).
  static std::shared_ptr<TVantrelFMODSystem> Create();

  // Each getter from here on asks the library on every call, and each setter writes straight
  // through; nothing is cached in the wrapper.
  uint32_t Version() const;
  void* OutputHandle() const;
  std::shared_ptr<TVantrelFMODChannelGroup> MasterChannelGroup() const;
  std::shared_ptr<TVantrelFMODSoundGroup> MasterSoundGroup() const;
  TVantrelFMODChannelsPlaying ChannelsPlaying() const;
  TVantrelFMODCPUUsage CPUUsage() const;
  // Returns the sample, stream and other byte counts read.
  TVantrelFMODFileUsage FileUsgae() const;
  TVantrelFMODSoundRAM SoundRAM() const;
  int32_t NumDrivers() const;
  int32_t GetOutput() const;
  void SetOutput(int32_t AOutput);
  int32_t Driver() const;
  void SetDriver(int32_t AValue);
  int32_t SoftwareChannels() const;
  void SetSoftwareChannels(int32_t AValue);
  TVantrelFMODSoftwareFormat SoftwareFormat() const;
  void SetSoftwareFormat(const TVantrelFMODSoftwareFormat& AValue);
  TVantrelFMODDSPBufferSize DSPBufferSize() const;
  void SetDSPBufferSize(const TVantrelFMODDSPBufferSize& AValue);
  // Sets the record's size field before the query.
  FMOD_ADVANCEDSETTINGS AdvancedSettings() const;
  void SetAdvancedSettings(const FMOD_ADVANCEDSETTINGS& AValue);
  uint32_t OutputByPlugin() const;
  void SetOutputByPlugin(uint32_t AValue);
  TVantrelFMODStreamBufferSize StreamBufferSize() const;
  void SetStreamBufferSize(const TVantrelFMODStreamBufferSize& AValue);
  TVantrelFMOD3DSettings _3DSettings() const;
  void Set_3DSettings(const TVantrelFMOD3DSettings& AValue);
  int32_t _3DNumListeners() const;
  void Set_3DNumListeners(int32_t AValue);
  void* UserData() const;
  void SetUserData(void* AValue);
  TVantrelFMODRecordNumDrivers RecordNumDrivers() const;
  float GeometrySettings() const;
  void SetGeometrySettings(float AValue);
  std::string NetworkProxy() const;
  void SetNetworkProxy(const std::string& AValue);
  int32_t NetworkTimeout() const;
  void SetNetworkTimeout(int32_t AValue);

  // Makes one library update call; failures pass through FMODCheckResult.
  void Update();
  // The driver's name comes back in AName.
  void GetDriverInfo(int32_t AIndex, std::string& AName, TVantrelFMODDriverInfo& AInfo) const;
  void SetPluginPath(const std::string& APath);
  // The new plugin's handle comes back in AHandle.
  void LoadPlugin(const std::string& AFilename, uint32_t APriority, uint32_t& AHandle);
  void UnloadPlugin(uint32_t AHandle);
  int32_t GetNestedPlugins(uint32_t AHandle) const;
  uint32_t GetNestedPlugin(uint32_t AHandle, int32_t AIndex) const;
  int32_t GetNumPlugins(int32_t APluginType) const;
  uint32_t GetPluginHandle(int32_t APluginType, int32_t AIndex) const;
  // The plugin's name comes back in AName.
  void GetPluginInfo(uint32_t AHandle, std::string& AName, TVantrelFMODPluginInfo& AInfo) const;
  // ADSP is emptied first and stays empty if creation fails.
  void CreateDSPByPlugin(uint32_t AHandle, std::shared_ptr<TVantrelFMODDSP>& ADSP);
  // ADescr is set to null before the query.
  void GetDSPInfoByPlugin(uint32_t AHandle, const FMOD_DSP_DESCRIPTION*& ADescr) const;
  uint32_t RegisterCodec(const FMOD_CODEC_DESCRIPTION& ADescr, uint32_t APriority);
  uint32_t RegisterDSP(const FMOD_DSP_DESCRIPTION& ADescr);
  uint32_t RegisterOutput(const FMOD_OUTPUT_DESCRIPTION& ADescr);
  TVantrelFMODSpeakerPosition GetSpeakerPosition(int32_t ASpeaker) const;
  void SetSpeakerPosition(int32_t ASpeaker, const TVantrelFMODSpeakerPosition& AValue);
  TVantrelFMOD3DListenerAttr Get3DListenerAttributes(int32_t AListener) const;
  void Set3DListenerAttributes(int32_t AListener, const TVantrelFMOD3DListenerAttr& AValue);
  void Set3DRolloffCallback(FMOD_3D_ROLLOFF_CALLBACK ACallback);
  void MixerSuspend();
  void MixerResume();
  // AMatrix is filled by the library; AMatrixHop is passed along with it.
  void GetDefaultMixMatrix(int32_t ASourceSpeakerMode, int32_t ATargetSpeakerMode, int32_t AMatrixHop,
                           float* AMatrix) const;
  int32_t GetSpeakerModeChannels(int32_t ASpeakerMode) const;
  // AExInfo is passed on to sound creation as given.
  std::shared_ptr<TVantrelFMODSound> CreateSoundFromFile(const std::string& AFileName, uint32_t AMode,
                                                         FMOD_CREATESOUNDEXINFO* AExInfo);
  std::shared_ptr<TVantrelFMODSound> CreateSoundFromStream(TMemoryStream& AStream, uint32_t AMode,
                                                           FMOD_CREATESOUNDEXINFO* AExInfo);
  std::shared_ptr<TVantrelFMODDSP> CreateDSP(const FMOD_DSP_DESCRIPTION* ADescription);
  std::shared_ptr<TVantrelFMODDSP> CreateDSPByType(int32_t AType);
  std::shared_ptr<TVantrelFMODChannelGroup> CreateChannelGroup(const std::string& AName);
  std::shared_ptr<TVantrelFMODSoundGroup> CreateSoundGroup(const std::string& AName);
  std::shared_ptr<TVantrelFMODReverb3D> CreateReverb3D();
  // A null sound is a no-op.
  void PlaySound(const std::shared_ptr<TVantrelFMODSound>& ASound,
                 const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused);
  // Returns null for a null sound.
  std::shared_ptr<TVantrelFMODChannel> PlaySoundWithChannel(
      const std::shared_ptr<TVantrelFMODSound>& ASound, const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
      bool APaused);
  // A null DSP is a no-op.
  void PlayDSP(const std::shared_ptr<TVantrelFMODDSP>& ADSP,
               const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused);
  // Returns null for a null DSP.
  std::shared_ptr<TVantrelFMODChannel> PlayDSPWithChannel(
      const std::shared_ptr<TVantrelFMODDSP>& ADSP, const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
      bool APaused);
  std::shared_ptr<TVantrelFMODChannel> GetChannel(int32_t AChannelId) const;
  // A null group is ignored.
  void AttachChannelGroupToPort(int32_t APortType, uint64_t APortIndex,
                                const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APassThru);
  // A null group is ignored.
  void DetachChannelGroupFromPort(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup);
  void SetReverbProperties(int32_t AInstance, const FMOD_REVERB_PROPERTIES& AProps);
  FMOD_REVERB_PROPERTIES GetReverbProperties(int32_t AInstance) const;
  // Forwarded straight to the library; calls are neither counted nor paired here, so each LockDSP
  // needs a matching UnlockDSP from the caller.
  void LockDSP();
  void UnlockDSP();
  // The driver's name comes back in AName.
  TVantrelFMODRecordDriverInfo GetRecordDriverInfo(int32_t ADriverId, std::string& AName) const;
  uint32_t GetRecordPosition(int32_t ADriverId) const;
  // A null sound returns without starting a recording.
  void RecordStart(int32_t ADriverId, const std::shared_ptr<TVantrelFMODSound>& ASound, bool ALoop);
  void RecordStop(int32_t ADriverId);
  // True when the library reports a nonzero flag.
  bool IsRecording(int32_t ADriverId) const;
  std::shared_ptr<TVantrelFMODGeometry> CreateGeometry(int32_t AMaxPolygons, int32_t AMaxVertices);
  std::shared_ptr<TVantrelFMODGeometry> LoadGeometry(const void* AData, int32_t ADatasize);
  void GetGeometryOcclusion(const TPoint3D& AListener, const TPoint3D& ASource,
                            TVantrelFMODGeometryOcclusion& AResult) const;

 private:
  // Shares ownership of this system with its existing owner; factory methods pass it to the
  // objects they create.
  std::shared_ptr<TVantrelFMODSystem> Self() const;
};

}  // namespace vantrel
