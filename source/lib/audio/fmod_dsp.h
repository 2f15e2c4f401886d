// The wrappers of DSP units (effects and generators) and of the connections
// between groups and units.
#pragma once

#include <memory>
#include <string>

#include "lib/audio/fmod_custom.h"
#include "lib/audio/fmod_intf_dsp.h"
#include "lib/audio/fmod_lib_types.h"

namespace vantrel {

class TVantrelFMODSystem;
class TVantrelFMODChannel;
class TVantrelFMODChannelGroup;

// Wraps one DSP unit of the audio library. TVantrelFMODEffectItem makes its unit through
// CreateFromType and then sets the unit's active, bypass, wet/dry and channel-format state through
// the setters below.
class TVantrelFMODDSP : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;
  ~TVantrelFMODDSP() override;

  // There are two ways to make a unit: from a description the caller fills in, or from a built-in
  // type number. The effect items use the type form, passing their stored DSP type.
  static std::shared_ptr<TVantrelFMODDSP> CreateFromDescription(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                const FMOD_DSP_DESCRIPTION* ADescription);
  static std::shared_ptr<TVantrelFMODDSP> CreateFromType(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                         int32_t AType);

  void* GetSystemObject() const override;

  int32_t NumInputs() const;
  int32_t NumOutputs() const;
  bool Active() const;
  void SetActive(bool AValue);
  bool Bypass() const;
  void SetBypass(bool AValue);
  // Holds three levels, PreWet, PostWet and Dry. The effect items give these property defaults of
  // 0.75, 0.75 and 0.25.
  TVantrelFMODWetDryMix WetDryMix() const;
  void SetWetDryMix(const TVantrelFMODWetDryMix& AValue);
  // Holds a channel mask, a channel count and a source speaker mode, in the fields ChannelMask,
  // NumChannels and Source_Speakermode.
  TVantrelFMODChannelFormat ChannelFormat() const;
  void SetChannelFormat(const TVantrelFMODChannelFormat& AValue);
  int32_t NumParameters() const;
  int32_t DSPType() const;
  bool Idle() const;
  void* UserData() const;
  void SetUserData(void* AValue);

  // APaused chooses whether playback starts paused. PlayWithChannel takes the same arguments and
  // also returns a channel wrapper.
  void Play(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused);
  std::shared_ptr<TVantrelFMODChannel> PlayWithChannel(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup,
                                                       bool APaused);
  // AConnection is an out parameter that receives the wrapper of the new connection. AType is
  // passed as a plain library number for the connection type.
  void AddInput(const std::shared_ptr<TVantrelFMODDSP>& AInput, std::shared_ptr<TVantrelFMODDSPConnection>& AConnection,
                int32_t AType);
  // AConnection names one particular link to ATarget.
  void DisconnectFrom(const std::shared_ptr<TVantrelFMODDSP>& ATarget,
                      const std::shared_ptr<TVantrelFMODDSPConnection>& AConnection);
  // The two flags choose which side's links are dropped: inputs, outputs, or both.
  void DisconnectAll(bool AInputs, bool AOutputs);
  // Both the neighbouring unit and the link to it come back through the out parameters. NumInputs
  // and NumOutputs give the counts to index against.
  void GetInput(int32_t AIndex, std::shared_ptr<TVantrelFMODDSP>& AInput,
                std::shared_ptr<TVantrelFMODDSPConnection>& AInputConnection) const;
  void GetOutput(int32_t AIndex, std::shared_ptr<TVantrelFMODDSP>& AOutput,
                 std::shared_ptr<TVantrelFMODDSPConnection>& AOutputConnection) const;
  TVantrelFMODChannelFormat GetOutputChannelFormat(uint32_t AInMask, int32_t AInChannels, int32_t AInSpeakerMode) const;
  // This overload takes the three fields of a channel format as one value instead of as separate
  // arguments.
  TVantrelFMODChannelFormat GetOutputChannelFormat(const TVantrelFMODChannelFormat& AInputChannelFormat) const;
  void Reset();
  // AIndex is a position in the unit's parameter list. The effect items pass a setting's position
  // in their settings collection, which follows the parameter table's order.
  void SetParameterFloat(int32_t AIndex, float AValue);
  void SetParameterInt(int32_t AIndex, int32_t AValue);
  void SetParameterBool(int32_t AIndex, bool AValue);
  void SetParameterData(int32_t AIndex, void* AData, uint32_t ALength);
  // The value, and its text as the unit writes it (trimmed).
  void GetParameterFloat(int32_t AIndex, float& AValue, std::string& AValueStr) const;
  void GetParameterInt(int32_t AIndex, int32_t& AValue, std::string& AValueStr) const;
  void GetParameterBool(int32_t AIndex, bool& AValue, std::string& AValueStr) const;
  // AData receives the unit's own block (not a copy).
  void GetParameterData(int32_t AIndex, void*& AData, uint32_t& ALength, std::string& AValueStr) const;
  void GetParameterInfo(int32_t AIndex, PFMOD_DSPParameterDesc& ADesc) const;
  // -1 when the unit has no data parameter of that type.
  int32_t GetDataParameterIndex(int32_t ADatatype) const;
  // AHWND is passed untyped as a window handle. AShow opens or closes the dialog.
  void ShowConfigDialog(void* AHWND, bool AShow);
  TVantrelFMODDSPInfo GetInfo() const;
  void SetMeteringEnabled(bool AInputEnabled, bool AOutputEnabled);
  void GetMeteringEnabled(bool& AInputEnabled, bool& AOutputEnabled) const;
  // Both records are filled in one call, for the unit's input and output sides.
  void GetMeteringInfo(FMOD_DSP_METERING_INFO& AInputInfo, FMOD_DSP_METERING_INFO& AOutputInfo) const;
};

// A connection; the library owns it, a wrapper never releases it.
class TVantrelFMODDSPConnection : public TVantrelFMODObject {
 public:
  using TVantrelFMODObject::TVantrelFMODObject;

  // Returns the units at the two ends of the link, each as a shared wrapper.
  std::shared_ptr<TVantrelFMODDSP> Input() const;
  std::shared_ptr<TVantrelFMODDSP> Output() const;
  // The level the link applies to the signal passing through it.
  float Mix() const;
  void SetMix(float AValue);
  TVantrelFMODMixMatrix MixMatrix() const;
  void SetMixMatrix(const TVantrelFMODMixMatrix& AValue);
  int32_t ConnectionType() const;
  void* UserData() const;
  void SetUserData(void* AValue);
};

}  // namespace vantrel
