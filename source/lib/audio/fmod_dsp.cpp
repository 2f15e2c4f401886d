/*
 * Wraps DSP units and the connections between them. Units made by CreateFromDescription or
 * CreateFromType own their handle and release it on destruction. Every unit, connection or channel
 * the library hands back (inputs, outputs, connection ends, the channel of PlayWithChannel) is
 * wrapped without ownership. Text the library writes goes into fixed zero-filled buffers and is
 * trimmed by FMODBufferText. Play and PlayWithChannel first ask the unit for its system handle, so
 * each makes two library calls.
 */
#include "lib/audio/fmod_dsp.h"

#include <array>

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_system.h"

namespace vantrel {

namespace {

using TValueText = std::array<char, FMOD_DSP_VALUESTR_LENGTH>;

// Decodes a parameter's value text, buffer length FMOD_DSP_VALUESTR_LENGTH, dropping the trailing
// zeros.
std::string Text(const TValueText& ABuffer) { return FMODBufferText(ABuffer.data(), ABuffer.size()); }

}  // namespace

TVantrelFMODDSP::~TVantrelFMODDSP() {
  // As for groups: only an owned, non-null handle is released, and failures are swallowed.
  if (FHandle && FOwnsHandle) FMODReleaseQuietly(FMOD_DSP_Release, FHandle);
}

std::shared_ptr<TVantrelFMODDSP> TVantrelFMODDSP::CreateFromDescription(
    const std::shared_ptr<TVantrelFMODSystem>& ASystem, const FMOD_DSP_DESCRIPTION* ADescription) {
  return FMODCreate<TVantrelFMODDSP>(FMOD_System_CreateDSP, FMODHandleOf(ASystem), ADescription);
}

std::shared_ptr<TVantrelFMODDSP> TVantrelFMODDSP::CreateFromType(const std::shared_ptr<TVantrelFMODSystem>& ASystem,
                                                                 int32_t AType) {
  // The type number is passed to the library unchecked; the new unit is wrapped as owned.
  return FMODCreate<TVantrelFMODDSP>(FMOD_System_CreateDSPByType, FMODHandleOf(ASystem), AType);
}

void* TVantrelFMODDSP::GetSystemObject() const {
  return FMODGetValue<void*>(FMOD_DSP_GetSystemObject, FHandle);
}

int32_t TVantrelFMODDSP::NumInputs() const {
  return FMODGetValue<int32_t>(FMOD_DSP_GetNumInputs, FHandle);
}

int32_t TVantrelFMODDSP::NumOutputs() const {
  return FMODGetValue<int32_t>(FMOD_DSP_GetNumOutputs, FHandle);
}

bool TVantrelFMODDSP::Active() const {
  // Any non-zero library boolean reads as true.
  return FMODGetValue<int32_t>(FMOD_DSP_GetActive, FHandle) != 0;
}

void TVantrelFMODDSP::SetActive(bool AValue) { FMODCheckResult(FMOD_DSP_SetActive(FHandle, FMODBool(AValue))); }

bool TVantrelFMODDSP::Bypass() const {
  return FMODGetValue<int32_t>(FMOD_DSP_GetBypass, FHandle) != 0;
}

void TVantrelFMODDSP::SetBypass(bool AValue) { FMODCheckResult(FMOD_DSP_SetBypass(FHandle, FMODBool(AValue))); }

TVantrelFMODWetDryMix TVantrelFMODDSP::WetDryMix() const {
  TVantrelFMODWetDryMix R;
  FMODCheckResult(FMOD_DSP_GetWetDryMix(FHandle, &R.PreWet, &R.PostWet, &R.Dry));
  return R;
}

void TVantrelFMODDSP::SetWetDryMix(const TVantrelFMODWetDryMix& AValue) {
  FMODCheckResult(FMOD_DSP_SetWetDryMix(FHandle, AValue.PreWet, AValue.PostWet, AValue.Dry));
}

TVantrelFMODChannelFormat TVantrelFMODDSP::ChannelFormat() const {
  TVantrelFMODChannelFormat R;
  FMODCheckResult(FMOD_DSP_GetChannelFormat(FHandle, &R.ChannelMask, &R.NumChannels, &R.Source_Speakermode));
  return R;
}

void TVantrelFMODDSP::SetChannelFormat(const TVantrelFMODChannelFormat& AValue) {
  FMODCheckResult(FMOD_DSP_SetChannelFormat(FHandle, AValue.ChannelMask, AValue.NumChannels, AValue.Source_Speakermode));
}

int32_t TVantrelFMODDSP::NumParameters() const {
  return FMODGetValue<int32_t>(FMOD_DSP_GetNumParameters, FHandle);
}

int32_t TVantrelFMODDSP::DSPType() const {
  return FMODGetValue<int32_t>(FMOD_DSP_GetType, FHandle);
}

bool TVantrelFMODDSP::Idle() const {
  return FMODGetValue<int32_t>(FMOD_DSP_GetIdle, FHandle) != 0;
}

void* TVantrelFMODDSP::UserData() const {
  return FMODGetValue<void*>(FMOD_DSP_GetUserData, FHandle);
}

void TVantrelFMODDSP::SetUserData(void* AValue) { FMODCheckResult(FMOD_DSP_SetUserData(FHandle, AValue)); }

void TVantrelFMODDSP::Play(const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused) {
  // The system handle is fetched first, and that query raises on failure before playing. The last
  // argument is null, so no channel comes back; an empty group passes a null handle.
  FMODCheckResult(FMOD_System_PlayDSP(GetSystemObject(), FHandle, FMODHandleOf(AChannelGroup), FMODBool(APaused),
                                      nullptr));
}

std::shared_ptr<TVantrelFMODChannel> TVantrelFMODDSP::PlayWithChannel(
    const std::shared_ptr<TVantrelFMODChannelGroup>& AChannelGroup, bool APaused) {
  // LChannel stays null unless the library writes it.
  void* LChannel = nullptr;
  FMODCheckResult(FMOD_System_PlayDSP(GetSystemObject(), FHandle, FMODHandleOf(AChannelGroup), FMODBool(APaused),
                                      &LChannel));
  // The channel wrapper is made with the constructor's default, so it releases nothing.
  return std::make_shared<TVantrelFMODChannel>(LChannel);
}

void TVantrelFMODDSP::AddInput(const std::shared_ptr<TVantrelFMODDSP>& AInput,
                               std::shared_ptr<TVantrelFMODDSPConnection>& AConnection, int32_t AType) {
  // Emptying the out parameter first means a raising call leaves it empty rather than holding an
  // earlier connection.
  AConnection.reset();
  void* LConnection = nullptr;
  FMODCheckResult(FMOD_DSP_AddInput(FHandle, FMODHandleOf(AInput), &LConnection, AType));
  // The connection the library returns is wrapped without ownership.
  AConnection = std::make_shared<TVantrelFMODDSPConnection>(LConnection);
}

void TVantrelFMODDSP::DisconnectFrom(const std::shared_ptr<TVantrelFMODDSP>& ATarget,
                                     const std::shared_ptr<TVantrelFMODDSPConnection>& AConnection) {
  FMODCheckResult(FMOD_DSP_DisconnectFrom(FHandle, FMODHandleOf(ATarget), FMODHandleOf(AConnection)));
}

void TVantrelFMODDSP::DisconnectAll(bool AInputs, bool AOutputs) {
  FMODCheckResult(FMOD_DSP_DisconnectAll(FHandle, FMODBool(AInputs), FMODBool(AOutputs)));
}

void TVantrelFMODDSP::GetInput(int32_t AIndex, std::shared_ptr<TVantrelFMODDSP>& AInput,
                               std::shared_ptr<TVantrelFMODDSPConnection>& AInputConnection) const {
  // Both outputs are emptied first, so a raising call leaves neither pointing at a stale wrapper.
  AInput.reset();
  AInputConnection.reset();
  void* LUnit = nullptr;
  void* LConnection = nullptr;
  FMODCheckResult(FMOD_DSP_GetInput(FHandle, AIndex, &LUnit, &LConnection));
  // Both results are new non-owning wrappers around whatever handles the library wrote.
  AInput = std::make_shared<TVantrelFMODDSP>(LUnit);
  AInputConnection = std::make_shared<TVantrelFMODDSPConnection>(LConnection);
}

void TVantrelFMODDSP::GetOutput(int32_t AIndex, std::shared_ptr<TVantrelFMODDSP>& AOutput,
                                std::shared_ptr<TVantrelFMODDSPConnection>& AOutputConnection) const {
  AOutput.reset();
  AOutputConnection.reset();
  void* LUnit = nullptr;
  void* LConnection = nullptr;
  FMODCheckResult(FMOD_DSP_GetOutput(FHandle, AIndex, &LUnit, &LConnection));
  AOutput = std::make_shared<TVantrelFMODDSP>(LUnit);
  AOutputConnection = std::make_shared<TVantrelFMODDSPConnection>(LConnection);
}

TVantrelFMODChannelFormat TVantrelFMODDSP::GetOutputChannelFormat(uint32_t AInMask, int32_t AInChannels,
                                                                  int32_t AInSpeakerMode) const {
  TVantrelFMODChannelFormat R;
  FMODCheckResult(FMOD_DSP_GetOutputChannelFormat(FHandle, AInMask, AInChannels, AInSpeakerMode, &R.ChannelMask,
                                                  &R.NumChannels, &R.Source_Speakermode));
  return R;
}

TVantrelFMODChannelFormat TVantrelFMODDSP::GetOutputChannelFormat(
    const TVantrelFMODChannelFormat& AInputChannelFormat) const {
  // Forwards the record's three fields to the overload that takes them separately.
  return GetOutputChannelFormat(AInputChannelFormat.ChannelMask, AInputChannelFormat.NumChannels,
                                AInputChannelFormat.Source_Speakermode);
}

void TVantrelFMODDSP::Reset() { FMODCheckResult(FMOD_DSP_Reset(FHandle)); }

void TVantrelFMODDSP::SetParameterFloat(int32_t AIndex, float AValue) {
  FMODCheckResult(FMOD_DSP_SetParameterFloat(FHandle, AIndex, AValue));
}

void TVantrelFMODDSP::SetParameterInt(int32_t AIndex, int32_t AValue) {
  FMODCheckResult(FMOD_DSP_SetParameterInt(FHandle, AIndex, AValue));
}

void TVantrelFMODDSP::SetParameterBool(int32_t AIndex, bool AValue) {
  FMODCheckResult(FMOD_DSP_SetParameterBool(FHandle, AIndex, FMODBool(AValue)));
}

void TVantrelFMODDSP::SetParameterData(int32_t AIndex, void* AData, uint32_t ALength) {
  FMODCheckResult(FMOD_DSP_SetParameterData(FHandle, AIndex, AData, ALength));
}

void TVantrelFMODDSP::GetParameterFloat(int32_t AIndex, float& AValue, std::string& AValueStr) const {
  // The buffer is zero-filled, so trimming removes everything after the text the library wrote.
  TValueText LText{};
  FMODCheckResult(FMOD_DSP_GetParameterFloat(FHandle, AIndex, &AValue, LText.data(), int32_t(LText.size())));
  AValueStr = Text(LText);
}

void TVantrelFMODDSP::GetParameterInt(int32_t AIndex, int32_t& AValue, std::string& AValueStr) const {
  TValueText LText{};
  FMODCheckResult(FMOD_DSP_GetParameterInt(FHandle, AIndex, &AValue, LText.data(), int32_t(LText.size())));
  AValueStr = Text(LText);
}

void TVantrelFMODDSP::GetParameterBool(int32_t AIndex, bool& AValue, std::string& AValueStr) const {
  TValueText LText{};
  // The library writes a 32-bit value, which is then read as true when non-zero.
  int32_t LValue = 0;
  FMODCheckResult(FMOD_DSP_GetParameterBool(FHandle, AIndex, &LValue, LText.data(), int32_t(LText.size())));
  AValue = LValue != 0;
  AValueStr = Text(LText);
}

void TVantrelFMODDSP::GetParameterData(int32_t AIndex, void*& AData, uint32_t& ALength, std::string& AValueStr) const {
  TValueText LText{};
  // AData and ALength receive what the library writes; the wrapper copies no bytes.
  FMODCheckResult(FMOD_DSP_GetParameterData(FHandle, AIndex, &AData, &ALength, LText.data(), int32_t(LText.size())));
  AValueStr = Text(LText);
}

void TVantrelFMODDSP::GetParameterInfo(int32_t AIndex, PFMOD_DSPParameterDesc& ADesc) const {
  // ADesc receives the pointer that the library writes.
  FMODCheckResult(FMOD_DSP_GetParameterInfo(FHandle, AIndex, &ADesc));
}

int32_t TVantrelFMODDSP::GetDataParameterIndex(int32_t ADatatype) const {
  int32_t V = 0;
  const int32_t R = FMOD_DSP_GetDataParameterIndex(FHandle, ADatatype, &V);
  // Only the invalid-parameter code becomes -1; any other failure raises through FMODCheckResult.
  if (R == FMOD_ERR_INVALID_PARAM) return -1;
  FMODCheckResult(R);
  return V;
}

void TVantrelFMODDSP::ShowConfigDialog(void* AHWND, bool AShow) {
  FMODCheckResult(FMOD_DSP_ShowConfigDialog(FHandle, AHWND, FMODBool(AShow)));
}

TVantrelFMODDSPInfo TVantrelFMODDSP::GetInfo() const {
  TVantrelFMODDSPInfo R;
  std::array<char, FMOD_DSP_NAME_LENGTH> LName{};
  // Version, channel count and dialog size go straight into R; the name buffer of
  // FMOD_DSP_NAME_LENGTH bytes is trimmed afterwards.
  FMODCheckResult(FMOD_DSP_GetInfo(FHandle, LName.data(), &R.Version, &R.Channels, &R.ConfigWidth, &R.ConfigHeight));
  R.Name = FMODBufferText(LName.data(), LName.size());
  return R;
}

void TVantrelFMODDSP::SetMeteringEnabled(bool AInputEnabled, bool AOutputEnabled) {
  FMODCheckResult(FMOD_DSP_SetMeteringEnabled(FHandle, FMODBool(AInputEnabled), FMODBool(AOutputEnabled)));
}

void TVantrelFMODDSP::GetMeteringEnabled(bool& AInputEnabled, bool& AOutputEnabled) const {
  int32_t LInput = 0, LOutput = 0;
  FMODCheckResult(FMOD_DSP_GetMeteringEnabled(FHandle, &LInput, &LOutput));
  // Each flag is true for any non-zero library value.
  AInputEnabled = LInput != 0;
  AOutputEnabled = LOutput != 0;
}

void TVantrelFMODDSP::GetMeteringInfo(FMOD_DSP_METERING_INFO& AInputInfo, FMOD_DSP_METERING_INFO& AOutputInfo) const {
  // Both records are filled in place by the library.
  FMODCheckResult(FMOD_DSP_GetMeteringInfo(FHandle, &AInputInfo, &AOutputInfo));
}

// ---------------------------------------------------------------------------

std::shared_ptr<TVantrelFMODDSP> TVantrelFMODDSPConnection::Input() const {
  // Each call makes a new wrapper that owns nothing, around the input end of the connection.
  return FMODLookup<TVantrelFMODDSP>(FMOD_DSPConnection_GetInput, FHandle);
}

std::shared_ptr<TVantrelFMODDSP> TVantrelFMODDSPConnection::Output() const {
  return FMODLookup<TVantrelFMODDSP>(FMOD_DSPConnection_GetOutput, FHandle);
}

float TVantrelFMODDSPConnection::Mix() const {
  return FMODGetValue<float>(FMOD_DSPConnection_GetMix, FHandle);
}

void TVantrelFMODDSPConnection::SetMix(float AValue) { FMODCheckResult(FMOD_DSPConnection_SetMix(FHandle, AValue)); }

TVantrelFMODMixMatrix TVantrelFMODDSPConnection::MixMatrix() const {
  TVantrelFMODMixMatrix R;
  // As for channels: the size first, so that a larger matrix raises instead of overrunning.
  FMODCheckResult(FMOD_DSPConnection_GetMixMatrix(FHandle, nullptr, &R.OutChannels, &R.InChannels, 0));
  // For example, 4 by 4 fits the 16 coefficients, while 4 by 5 needs 20 and raises.
  FMODCheckMixMatrixFits(R.OutChannels, R.InChannels, 0);
  FMODCheckResult(FMOD_DSPConnection_GetMixMatrix(FHandle, R.Matrix, &R.OutChannels, &R.InChannels, 0));
  // The read used a hop of 0, so rows lie InChannels apart.
  R.InChannel_Hop = 0;
  return R;
}

void TVantrelFMODDSPConnection::SetMixMatrix(const TVantrelFMODMixMatrix& AValue) {
  TVantrelFMODMixMatrix LCopy = AValue;
  // The check uses the caller's hop, and raises before the library is called.
  FMODCheckMixMatrixFits(LCopy.OutChannels, LCopy.InChannels, LCopy.InChannel_Hop);
  FMODCheckResult(
      FMOD_DSPConnection_SetMixMatrix(FHandle, LCopy.Matrix, LCopy.OutChannels, LCopy.InChannels, LCopy.InChannel_Hop));
}

int32_t TVantrelFMODDSPConnection::ConnectionType() const {
  // The connection type is passed back as the library's raw number.
  return FMODGetValue<int32_t>(FMOD_DSPConnection_GetType, FHandle);
}

void* TVantrelFMODDSPConnection::UserData() const {
  return FMODGetValue<void*>(FMOD_DSPConnection_GetUserData, FHandle);
}

void TVantrelFMODDSPConnection::SetUserData(void* AValue) {
  FMODCheckResult(FMOD_DSPConnection_SetUserData(FHandle, AValue));
}

}  // namespace vantrel
