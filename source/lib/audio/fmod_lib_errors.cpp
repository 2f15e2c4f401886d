#include "lib/audio/fmod_lib_errors.h"

#include <array>

#include "lib/audio/fmod_lib_types.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Apostrophes are written as the acute accent, as the library's texts have always been.
constexpr const char* Unused = "Unused result code.";

std::array<const char*, FMOD_RESULT_COUNT> MakeTexts() {
  std::array<const char*, FMOD_RESULT_COUNT> T;
  T.fill(Unused);
  T[FMOD_OK] = "No errors.";
  T[FMOD_ERR_BAD_STATE] = "The call is not valid in the current state of the object.";
  T[FMOD_ERR_NO_FREE_CHANNEL] = "No channel is free: every channel plays a more important sound.";
  T[FMOD_ERR_CHANNEL_STOLEN] = "The specified channel has been reused to play another sound.";
  T[FMOD_ERR_UNSUPPORTED] = "The operation is not supported by this audio library.";
  T[FMOD_ERR_DSP_IN_USE] = "The DSP unit is already in that DSP chain.";
  T[FMOD_ERR_DSP_NOT_FOUND] = "DSP connection error.  Couldn\u00B4t find the DSP unit specified.";
  T[FMOD_ERR_FORMAT] = "The data is not in an audio format this library can decode.";
  T[FMOD_ERR_FILE_TRUNCATED] = "The audio file is truncated: it ends before its audio data does.";
  T[FMOD_ERR_FILE_READ] = "The file could not be read or written.";
  T[FMOD_ERR_FILE_NOT_FOUND] = "File not found.";
  T[FMOD_ERR_MEMORY] = "Not enough memory or resources.";
  T[FMOD_ERR_OUTPUT_INIT] = "The audio output could not be opened.";
  T[FMOD_ERR_NOT_INITIALIZED] = "The audio system has not been initialised.";
  T[FMOD_ERR_PLUGIN_MISSING] = "A plugin is missing or could not be loaded.";
  T[FMOD_ERR_MAX_AUDIBLE] = "The sound group\u00B4s limit of audible sounds is reached.";
  T[FMOD_ERR_GROUP_CYCLE] = "A channel group cannot be placed below itself.";
  T[FMOD_ERR_INVALID_HANDLE] = "An invalid object handle was used.";
  T[FMOD_ERR_INVALID_PARAM] = "An invalid parameter was passed to this function.";
  T[FMOD_ERR_SOUND_LOCKED] = "The sound\u00B4s data is locked, or it was not locked.";
  T[FMOD_ERR_GEOMETRY_DATA] = "The data is not a geometry block written by this library.";
  T[FMOD_ERR_TOO_LONG] = "The length provided exceeds the allowable limit.";
  return T;
}

const std::array<const char*, FMOD_RESULT_COUNT> Texts = MakeTexts();

}  // namespace

std::string FMODErrorString(int32_t AResult) {
  if (AResult < 0 || AResult >= FMOD_RESULT_COUNT) return "Unknown error.";
  return Texts[size_t(AResult)];
}

void FMODCheckResult(int32_t AResult) {
  if (AResult != FMOD_OK) throw Exception(FMODErrorString(AResult));
}

}  // namespace vantrel
