/*
 * Wraps one 3D reverb zone handle of the audio library. Create asks the system wrapper's handle
 * for a new zone. Each accessor then passes FHandle to the matching library call and routes its
 * result code through FMODCheckResult. The destructor gives the handle back to the library only
 * when the wrapper owns it. Values are converted at the boundary, such as the library's integer
 * active flag to bool and back.
 */
#include "lib/audio/fmod_reverb3d.h"

#include "lib/audio/fmod_lib_api.h"
#include "lib/audio/fmod_lib_errors.h"
#include "lib/audio/fmod_system.h"

namespace vantrel {

TVantrelFMODReverb3D::~TVantrelFMODReverb3D() {
  // A null handle, or one the wrapper does not own, is not released here.
  if (FHandle && FOwnsHandle) FMODReleaseQuietly(FMOD_Reverb3D_Release, FHandle);
}

std::shared_ptr<TVantrelFMODReverb3D> TVantrelFMODReverb3D::Create(const std::shared_ptr<TVantrelFMODSystem>& ASystem) {
  return FMODCreate<TVantrelFMODReverb3D>(FMOD_System_CreateReverb3D, FMODHandleOf(ASystem));
}

void* TVantrelFMODReverb3D::UserData() const {
  return FMODGetValue<void*>(FMOD_Reverb3D_GetUserData, FHandle);
}

void TVantrelFMODReverb3D::SetUserData(void* AValue) { FMODCheckResult(FMOD_Reverb3D_SetUserData(FHandle, AValue)); }

bool TVantrelFMODReverb3D::Active() const {
  // The library reports the flag as an integer, so any non-zero value reads as true.
  return FMODGetValue<int32_t>(FMOD_Reverb3D_GetActive, FHandle) != 0;
}

void TVantrelFMODReverb3D::SetActive(bool AValue) {
  FMODCheckResult(FMOD_Reverb3D_SetActive(FHandle, FMODBool(AValue)));
}

FMOD_REVERB_PROPERTIES TVantrelFMODReverb3D::Properties() const {
  FMOD_REVERB_PROPERTIES R{};
  FMODCheckResult(FMOD_Reverb3D_GetProperties(FHandle, &R));
  return R;
}

void TVantrelFMODReverb3D::SetProperties(const FMOD_REVERB_PROPERTIES& AValue) {
  FMODCheckResult(FMOD_Reverb3D_SetProperties(FHandle, &AValue));
}

TVantrelFMOD3DReverbAttributes TVantrelFMODReverb3D::_3DAttributes() const {
  TVantrelFMOD3DReverbAttributes R;
  FMODCheckResult(FMOD_Reverb3D_Get3DAttributes(FHandle, &R.Position, &R.MinDistance, &R.MaxDistance));
  return R;
}

void TVantrelFMODReverb3D::Set_3DAttributes(const TVantrelFMOD3DReverbAttributes& AValue) {
  FMODCheckResult(FMOD_Reverb3D_Set3DAttributes(FHandle, &AValue.Position, AValue.MinDistance, AValue.MaxDistance));
}

}  // namespace vantrel
