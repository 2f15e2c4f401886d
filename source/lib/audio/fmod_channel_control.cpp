/*
 * Implements the controls that channels and channel groups share, as one template whose every call
 * goes through the entry points of a family struct F chosen at compile time. The two family
 * structs turn each entry of the shared entries file into a reference to the FMOD_Channel_ or
 * FMOD_ChannelGroup_ function of that name. Each method passes FHandle, and any arguments, to F's
 * entry and sends the returned code through a check. Only IsPlaying, Paused and SetPaused choose
 * their check by family. The explicit instantiations at the end satisfy the header's extern
 * declarations, so every method of the template must be defined in this file.
 */
#include "lib/audio/fmod_channel_control.h"

#include "lib/audio/fmod_channel.h"
#include "lib/audio/fmod_channel_group.h"
#include "lib/audio/fmod_dsp.h"
#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

// The entry points of each family, by operation name.
struct TFMODChannelFamily {
  // True makes IsPlaying, Paused and SetPaused pass their codes through FMODCheckChannelResult, so
  // a stolen or invalid channel handle does not raise there.
  static constexpr bool Tolerant = true;
// Each entry op of the included list becomes a reference named op bound to FMOD_Channel_op; for
// example, an entry IsPlaying binds F::IsPlaying to FMOD_Channel_IsPlaying. The params argument is
// not used here.
#define VANTREL_AUDIO_CONTROL(op, params) static constexpr auto& op = FMOD_Channel_##op;
#include "platform/audio/audio_control_entries.inc"
#undef VANTREL_AUDIO_CONTROL
};

// Binds the same operation names to the FMOD_ChannelGroup_ functions, so every method of the
// template compiles unchanged against either family.
struct TFMODChannelGroupFamily {
  // False sends the three tolerant calls through the plain FMODCheckResult, so on a group they
  // raise on any failure code.
  static constexpr bool Tolerant = false;
#define VANTREL_AUDIO_CONTROL(op, params) static constexpr auto& op = FMOD_ChannelGroup_##op;
#include "platform/audio/audio_control_entries.inc"
#undef VANTREL_AUDIO_CONTROL
};

// Returns without raising on exactly two codes, FMOD_ERR_CHANNEL_STOLEN and
// FMOD_ERR_INVALID_HANDLE, and hands every other code to FMODCheckResult.
void FMODCheckChannelResult(int32_t AResult) {
  if (AResult == FMOD_ERR_CHANNEL_STOLEN || AResult == FMOD_ERR_INVALID_HANDLE) return;
  FMODCheckResult(AResult);
}

namespace {

// The most entries beyond the points there are that a fade-point read fills with zeros.
constexpr uint32_t MaxSpareFadePoints = 65536;

// The if constexpr keeps only one branch per instantiation. Calls outside the three tolerant ones
// use FMODCheckResult directly, even for channels.
template <class F>
void CheckTolerant(int32_t AResult) {
  if constexpr (F::Tolerant)
    FMODCheckChannelResult(AResult);
  else
    FMODCheckResult(AResult);
}

}  // namespace

// These two macros shorten each out-of-class definition and are undefined once the last member is
// defined.
#define TEMPLATE template <class F>
#define CONTROL TVantrelFMODChannelControl<F>

// Overrides the base class, which answers null, with the library's own answer for this handle.
TEMPLATE void* CONTROL::GetSystemObject() const {
  return FMODGetValue<void*>(F::GetSystemObject, FHandle);
}

TEMPLATE bool CONTROL::IsPlaying() const {
  // V starts at 0, so if a tolerated code comes back with nothing written, the answer is false.
  int32_t V = 0;
  CheckTolerant<F>(F::IsPlaying(FHandle, &V));
  return V != 0;
}

TEMPLATE bool CONTROL::Paused() const {
  int32_t V = 0;
  CheckTolerant<F>(F::GetPaused(FHandle, &V));
  return V != 0;
}

// FMODBool turns true into -1 and false into 0 for the library's 32-bit boolean.
TEMPLATE void CONTROL::SetPaused(bool AValue) { CheckTolerant<F>(F::SetPaused(FHandle, FMODBool(AValue))); }

TEMPLATE float CONTROL::Volume() const {
  return FMODGetValue<float>(F::GetVolume, FHandle);
}

// Unlike SetPaused, this setter raises on a stolen or invalid channel, because it uses
// FMODCheckResult directly.
TEMPLATE void CONTROL::SetVolume(float AValue) { FMODCheckResult(F::SetVolume(FHandle, AValue)); }

TEMPLATE bool CONTROL::VolumeRamp() const {
  // The library reports a 32-bit boolean; any non-zero value reads as true.
  return FMODGetValue<int32_t>(F::GetVolumeRamp, FHandle) != 0;
}

TEMPLATE void CONTROL::SetVolumeRamp(bool AValue) { FMODCheckResult(F::SetVolumeRamp(FHandle, FMODBool(AValue))); }

TEMPLATE float CONTROL::Audibility() const {
  return FMODGetValue<float>(F::GetAudibility, FHandle);
}

TEMPLATE float CONTROL::Pitch() const {
  return FMODGetValue<float>(F::GetPitch, FHandle);
}

TEMPLATE void CONTROL::SetPitch(float AValue) { FMODCheckResult(F::SetPitch(FHandle, AValue)); }

TEMPLATE bool CONTROL::Mute() const {
  return FMODGetValue<int32_t>(F::GetMute, FHandle) != 0;
}

TEMPLATE void CONTROL::SetMute(bool AValue) { FMODCheckResult(F::SetMute(FHandle, FMODBool(AValue))); }

TEMPLATE float CONTROL::LowPassGain() const {
  return FMODGetValue<float>(F::GetLowPassGain, FHandle);
}

TEMPLATE void CONTROL::SetLowPassGain(float AValue) { FMODCheckResult(F::SetLowPassGain(FHandle, AValue)); }

TEMPLATE uint32_t CONTROL::Mode() const {
  return FMODGetValue<uint32_t>(F::GetMode, FHandle);
}

TEMPLATE void CONTROL::SetMode(uint32_t AValue) { FMODCheckResult(F::SetMode(FHandle, AValue)); }

// The record holds 16 coefficients: the matrix's size is asked first, and one that
// would not fit raises instead of being written past the block.
TEMPLATE TVantrelFMODMixMatrix CONTROL::MixMatrix() const {
  TVantrelFMODMixMatrix R;
  // The first call passes a null matrix and asks only for the row and column counts.
  FMODCheckResult(F::GetMixMatrix(FHandle, nullptr, &R.OutChannels, &R.InChannels, 0));
  // For example, 2 outputs by 6 inputs need 12 coefficients and fit, while 3 by 6 need 18 and
  // raise here before the second call could write past Matrix.
  FMODCheckMixMatrixFits(R.OutChannels, R.InChannels, 0);
  FMODCheckResult(F::GetMixMatrix(FHandle, R.Matrix, &R.OutChannels, &R.InChannels, 0));
  // The read used a hop of 0, so the rows lie InChannels apart; the record says so in the same
  // way.
  R.InChannel_Hop = 0;
  return R;
}

TEMPLATE void CONTROL::SetMixMatrix(const TVantrelFMODMixMatrix& AValue) {
  TVantrelFMODMixMatrix LCopy = AValue;
  // The library reads rows of InChannels coefficients, InChannel_Hop (or InChannels) apart.
  FMODCheckMixMatrixFits(LCopy.OutChannels, LCopy.InChannels, LCopy.InChannel_Hop);
  // With a hop, the last coefficient sits at (Out-1)*Hop+In. For example, 2 outputs, 4 inputs and
  // a hop of 8 need 12 and fit, while a hop of 16 needs 20 and raises before the call.
  FMODCheckResult(F::SetMixMatrix(FHandle, LCopy.Matrix, LCopy.OutChannels, LCopy.InChannels, LCopy.InChannel_Hop));
}

TEMPLATE TVantrelFMODDelay CONTROL::Delay() const {
  TVantrelFMODDelay R;
  // The library writes both clock values and the stop flag straight into the fields of R.
  FMODCheckResult(F::GetDelay(FHandle, &R.DSPClock_Start, &R.DSPClock_End, &R.StopChannels));
  return R;
}

TEMPLATE void CONTROL::SetDelay(const TVantrelFMODDelay& AValue) {
  FMODCheckResult(F::SetDelay(FHandle, AValue.DSPClock_Start, AValue.DSPClock_End, AValue.StopChannels));
}

TEMPLATE void* CONTROL::UserData() const {
  return FMODGetValue<void*>(F::GetUserData, FHandle);
}

TEMPLATE void CONTROL::SetUserData(void* AValue) { FMODCheckResult(F::SetUserData(FHandle, AValue)); }

TEMPLATE TVantrelFMOD3DAttributes CONTROL::_3DAttributes() const {
  TVantrelFMOD3DAttributes R;
  // All three vectors are filled by the one call, in the order position, velocity, alternate pan
  // position.
  FMODCheckResult(F::Get3DAttributes(FHandle, &R.Pos, &R.Velocity, &R.Alt_Pan_Pos));
  return R;
}

TEMPLATE void CONTROL::Set_3DAttributes(const TVantrelFMOD3DAttributes& AValue) {
  FMODCheckResult(F::Set3DAttributes(FHandle, &AValue.Pos, &AValue.Velocity, &AValue.Alt_Pan_Pos));
}

TEMPLATE TVantrelFMOD3DMinMaxDistance CONTROL::_3DMinMaxDistance() const {
  TVantrelFMOD3DMinMaxDistance R;
  FMODCheckResult(F::Get3DMinMaxDistance(FHandle, &R.Min, &R.Max));
  return R;
}

TEMPLATE void CONTROL::Set_3DMinMaxDistance(const TVantrelFMOD3DMinMaxDistance& AValue) {
  FMODCheckResult(F::Set3DMinMaxDistance(FHandle, AValue.Min, AValue.Max));
}

TEMPLATE TVantrelFMOD3DConeSettings CONTROL::_3DConeSettings() const {
  TVantrelFMOD3DConeSettings R;
  FMODCheckResult(F::Get3DConeSettings(FHandle, &R.InsideConeAngle, &R.OutsideConeAngle, &R.OutsideVolume));
  return R;
}

TEMPLATE void CONTROL::Set_3DConeSettings(const TVantrelFMOD3DConeSettings& AValue) {
  FMODCheckResult(F::Set3DConeSettings(FHandle, AValue.InsideConeAngle, AValue.OutsideConeAngle, AValue.OutsideVolume));
}

TEMPLATE TPoint3D CONTROL::_3DConeOrientation() const {
  TPoint3D R;
  FMODCheckResult(F::Get3DConeOrientation(FHandle, &R));
  return R;
}

TEMPLATE void CONTROL::Set_3DConeOrientation(const TPoint3D& AValue) {
  // The point goes to the library by address, taken from a local copy rather than from the
  // caller's reference.
  TPoint3D LCopy = AValue;
  FMODCheckResult(F::Set3DConeOrientation(FHandle, &LCopy));
}

TEMPLATE TVantrelFMOD3DCustomRolloff CONTROL::_3DCustomRolloff() const {
  TVantrelFMOD3DCustomRolloff R;
  TPoint3D* LPoints = nullptr;
  // The library answers with a pointer to its own array of points and their count.
  FMODCheckResult(F::Get3DCustomRolloff(FHandle, &LPoints, &R.NumPoints));
  // The points are copied into R.Points. A null pointer or a count of 0 leaves Points empty while
  // NumPoints keeps what the library reported.
  if (LPoints && R.NumPoints > 0) R.Points.assign(LPoints, LPoints + R.NumPoints);
  return R;
}

TEMPLATE void CONTROL::Set_3DCustomRolloff(const TVantrelFMOD3DCustomRolloff& AValue) {
  // The count is checked only when positive; for example, NumPoints 5 with 3 points raises, and
  // NumPoints 0 skips the check.
  if (AValue.NumPoints > 0) FMODCheckCount("Custom rolloff points", AValue.NumPoints, AValue.Points.size());
  // The library keeps its own copy of the points.
  std::vector<TPoint3D> LPoints(AValue.Points.begin(), AValue.Points.begin() + std::max(0, AValue.NumPoints));
  // An empty copy passes a null array, while the count still goes to the library as given.
  FMODCheckResult(F::Set3DCustomRolloff(FHandle, LPoints.empty() ? nullptr : LPoints.data(), AValue.NumPoints));
}

TEMPLATE TVantrelFMOD3DOcclusion CONTROL::_3DOcclusion() const {
  TVantrelFMOD3DOcclusion R;
  FMODCheckResult(F::Get3DOcclusion(FHandle, &R.DirectOcclusion, &R.ReverbOcclusion));
  return R;
}

TEMPLATE void CONTROL::Set_3DOcclusion(const TVantrelFMOD3DOcclusion& AValue) {
  FMODCheckResult(F::Set3DOcclusion(FHandle, AValue.DirectOcclusion, AValue.ReverbOcclusion));
}

TEMPLATE float CONTROL::_3DSpread() const {
  return FMODGetValue<float>(F::Get3DSpread, FHandle);
}

TEMPLATE void CONTROL::Set_3DSpread(float AValue) { FMODCheckResult(F::Set3DSpread(FHandle, AValue)); }

TEMPLATE float CONTROL::_3DLevel() const {
  return FMODGetValue<float>(F::Get3DLevel, FHandle);
}

TEMPLATE void CONTROL::Set_3DLevel(float AValue) { FMODCheckResult(F::Set3DLevel(FHandle, AValue)); }

TEMPLATE float CONTROL::_3DDopplerLevel() const {
  return FMODGetValue<float>(F::Get3DDopplerLevel, FHandle);
}

TEMPLATE void CONTROL::Set_3DDopplerLevel(float AValue) { FMODCheckResult(F::Set3DDopplerLevel(FHandle, AValue)); }

TEMPLATE TVantrelFMOD3DDistanceFilter CONTROL::_3DDistanceFilter() const {
  TVantrelFMOD3DDistanceFilter R;
  FMODCheckResult(F::Get3DDistanceFilter(FHandle, &R.Custom, &R.CustomLevel, &R.CenterFreq));
  return R;
}

TEMPLATE void CONTROL::Set_3DDistanceFilter(const TVantrelFMOD3DDistanceFilter& AValue) {
  FMODCheckResult(F::Set3DDistanceFilter(FHandle, AValue.Custom, AValue.CustomLevel, AValue.CenterFreq));
}

// Stop uses the plain check, so on a channel whose handle is no longer valid it raises, unlike
// SetPaused.
TEMPLATE void CONTROL::Stop() { FMODCheckResult(F::Stop(FHandle)); }

TEMPLATE void CONTROL::SetReverbProperties(int32_t AInstance, float AWet) {
  FMODCheckResult(F::SetReverbProperties(FHandle, AInstance, AWet));
}

TEMPLATE float CONTROL::GetReverbProperties(int32_t AInstance) const {
  // FMODGetValue puts the instance between the handle and the address of the result, matching the
  // library's order.
  return FMODGetValue<float>(F::GetReverbProperties, FHandle, AInstance);
}

TEMPLATE void CONTROL::SetCallback(FMOD_CHANNELCONTROL_CALLBACK ACallback) {
  FMODCheckResult(F::SetCallback(FHandle, ACallback));
}

TEMPLATE void CONTROL::SetPan(float APan) { FMODCheckResult(F::SetPan(FHandle, APan)); }

TEMPLATE void CONTROL::SetMixLevelsOutput(const TVantrelFMODMixLevelsOutput& AValue) {
  FMODCheckResult(F::SetMixLevelsOutput(FHandle, AValue.FrontLeft, AValue.FrontRight, AValue.Center, AValue.LFE,
                                        AValue.SurroundLeft, AValue.SurroundRight, AValue.BackLeft, AValue.BackRight));
}

TEMPLATE void CONTROL::SetMixLevelsInput(const std::vector<float>& ALevels, int32_t ANumlevels) {
  // The count must be between 0 and the vector's size; for example, 6 levels claimed from a vector
  // of 4 raises before anything is passed.
  FMODCheckCount("Mix levels", ANumlevels, ALevels.size());
  // The library reads from the buffer of a local copy, so ALevels itself is never handed over.
  std::vector<float> LLevels(ALevels);
  FMODCheckResult(F::SetMixLevelsInput(FHandle, LLevels.data(), ANumlevels));
}

TEMPLATE void CONTROL::GetDSPClock(uint64_t& ADSPClock, uint64_t& AParentClock) const {
  // Both clocks are written straight into the caller's references, and they are left as the
  // library leaves them if it fails.
  FMODCheckResult(F::GetDSPClock(FHandle, &ADSPClock, &AParentClock));
}

TEMPLATE void CONTROL::AddFadePoint(uint64_t ADSPClock, float AVolume) {
  FMODCheckResult(F::AddFadePoint(FHandle, ADSPClock, AVolume));
}

TEMPLATE void CONTROL::SetFadePointRamp(uint64_t ADSPClock, float AVolume) {
  FMODCheckResult(F::SetFadePointRamp(FHandle, ADSPClock, AVolume));
}

TEMPLATE void CONTROL::RemoveFadePoints(uint64_t ADSPClock_Start, uint64_t ADSPClock_End) {
  FMODCheckResult(F::RemoveFadePoints(FHandle, ADSPClock_Start, ADSPClock_End));
}

TEMPLATE TVantrelFMODFadePoints CONTROL::GetFadePoints(int32_t AMaxPoints) const {
  TVantrelFMODFadePoints R;
  // The arrays are as long as the caller's limit; entries past the points there are
  // stay zero. A limit far beyond those points would only fill memory with zeros (two
  // thousand million entries take 24 GB), so such a limit is refused before anything
  // is made.
  const uint32_t LLimit = uint32_t(std::max(0, AMaxPoints));
  // Only a limit above 65536 costs an extra count query. Smaller limits are accepted at once, even
  // with no points at all.
  if (LLimit > MaxSpareFadePoints) {
    uint32_t LCount = 0;
    FMODCheckResult(F::GetFadePoints(FHandle, &LCount, nullptr, nullptr));
    // The sum is taken in 64 bits so that it cannot wrap. For example, a limit of 70000 with 10
    // points exceeds 65546 and raises, while the same limit with 5000 points is at most 70536 and
    // passes.
    if (uint64_t(LLimit) > uint64_t(LCount) + MaxSpareFadePoints)
      throw EArgumentOutOfRangeException(
          Format("Fade points: room for %d asked, far beyond the %d there are", AMaxPoints, int64_t(LCount)));
  }
  // resize fills both arrays with zeros, which is why entries past the points there are read as
  // zero.
  R.Point_DSPClock.resize(LLimit);
  R.Point_Volume.resize(LLimit);
  // In: the room the library may fill; out: the number of points it holds.
  R.NumPoints = LLimit;
  // A limit of 0, which a negative AMaxPoints also becomes, passes null arrays, so the call only
  // reports the count into NumPoints.
  FMODCheckResult(F::GetFadePoints(FHandle, &R.NumPoints, LLimit ? R.Point_DSPClock.data() : nullptr,
                                   LLimit ? R.Point_Volume.data() : nullptr));
  return R;
}

TEMPLATE std::shared_ptr<IVantrelFMODInterface> CONTROL::GetDSP(int32_t AIndex) const {
  // Each call builds a new non-owning wrapper, so two calls for the same index give distinct
  // wrappers of one handle.
  return FMODLookup<TVantrelFMODDSP>(F::GetDSP, FHandle, AIndex);
}

TEMPLATE void CONTROL::AddDSP(int32_t AIndex, const std::shared_ptr<IVantrelFMODInterface>& ADSP) {
  // FMODHandleOf gives null for an empty ADSP, and that null is passed to the library as it is.
  FMODCheckResult(F::AddDSP(FHandle, AIndex, FMODHandleOf(ADSP)));
}

TEMPLATE void CONTROL::RemoveDSP(const std::shared_ptr<IVantrelFMODInterface>& ADSP) {
  FMODCheckResult(F::RemoveDSP(FHandle, FMODHandleOf(ADSP)));
}

TEMPLATE int32_t CONTROL::GetNumDSPs() const {
  return FMODGetValue<int32_t>(F::GetNumDSPs, FHandle);
}

TEMPLATE void CONTROL::SetDSPIndex(const std::shared_ptr<IVantrelFMODInterface>& ADSP, int32_t AIndex) {
  FMODCheckResult(F::SetDSPIndex(FHandle, FMODHandleOf(ADSP), AIndex));
}

TEMPLATE int32_t CONTROL::GetDSPIndex(const std::shared_ptr<IVantrelFMODInterface>& ADSP) const {
  // The unit's handle goes between this handle and the address of the index, as FMODGetValue
  // orders extra arguments.
  return FMODGetValue<int32_t>(F::GetDSPIndex, FHandle, FMODHandleOf(ADSP));
}

#undef CONTROL
#undef TEMPLATE

// These two explicit instantiations are the only ones; another family would need its own line here
// and its own extern line in the header.
template class TVantrelFMODChannelControl<TFMODChannelFamily>;
template class TVantrelFMODChannelControl<TFMODChannelGroupFamily>;

}  // namespace vantrel
