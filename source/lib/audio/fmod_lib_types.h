// The audio library's records, enumerations, flags and callback types as the
// binding and the wrappers pass them: the library's own declarations, plus the
// typed pointers the argument lists name. Handles stay untyped pointers.
#pragma once

#include <cstdint>

#include "platform/audio/audio_abi.h"
#include "platform/audio/audio_abi_codec.h"
#include "platform/audio/audio_abi_dsp.h"
#include "platform/audio/audio_abi_output.h"
#include "platform/audio/dsp_parameters.h"

namespace vantrel {

struct FMOD_SOUNDGROUP;
struct FMOD_SYNCPOINT;
struct FMOD_CHANNELCONTROL;
using PFMOD_SoundGroup = FMOD_SOUNDGROUP*;
using PFMOD_SyncPoint = FMOD_SYNCPOINT*;
using PFMOD_ChannelControl = FMOD_CHANNELCONTROL*;

using PFMOD_Int = int32_t*;
using PPFMOD_Char = char**;
using PFMOD_GUID = FMOD_GUID*;
using PFMOD_Speaker = int32_t*;
using PFMOD_Tag = FMOD_TAG*;
using PFMOD_CreateSoundExInfo = FMOD_CREATESOUNDEXINFO*;
using PFMOD_DSPDescription = FMOD_DSP_DESCRIPTION*;
using PFMOD_DSPParameterDesc = FMOD_DSP_PARAMETER_DESC*;

}  // namespace vantrel
