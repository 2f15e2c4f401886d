// DSP declarations of the audio library's C interface: the parameter and metering
// records of DSP units, the data their data parameters carry, and the plug-in side
// (the state a unit's callbacks receive, the callbacks, and the description a unit
// is made from with System_CreateDSP or System_RegisterDSP). Layouts are the
// library's.
#pragma once

#include <cstdint>

#include "platform/audio/audio_abi.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Parameters and metering.

// One parameter of a DSP unit; the library owns the record.
struct FMOD_DSP_PARAMETER_DESC {
  int32_t Type;  // FMOD_DSP_PARAMETER_TYPE_*
  char Name[48];
  char Label[16];
  const char* Description;
  float Min;  // float and int parameters
  float Max;
  float DefaultValue;  // float, int and bool parameters
  int32_t DataType;    // data parameters: FMOD_DSP_PARAMETER_DATA_TYPE_*
};

// Levels of one buffer that went into or out of a unit (DSP_GetMeteringInfo).
struct FMOD_DSP_METERING_INFO {
  int32_t numsamples;
  float peaklevel[32];
  float rmslevel[32];
  int16_t numchannels;
};

struct FMOD_3D_ATTRIBUTES {
  FMOD_VECTOR position;
  FMOD_VECTOR velocity;
  FMOD_VECTOR forward;
  FMOD_VECTOR up;
};

// FMOD_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN: the gain a unit applies overall.
struct FMOD_DSP_PARAMETER_OVERALLGAIN {
  float linear_gain;
  float linear_gain_additive;
};

// FMOD_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES: a source relative to the listener,
// and in the world.
struct FMOD_DSP_PARAMETER_3DATTRIBUTES {
  FMOD_3D_ATTRIBUTES relative;
  FMOD_3D_ATTRIBUTES absolute;
};

// FMOD_DSP_PARAMETER_DATA_TYPE_SIDECHAIN.
struct FMOD_DSP_PARAMETER_SIDECHAIN {
  int32_t sidechainenable;
};

// FMOD_DSP_PARAMETER_DATA_TYPE_FFT: magnitudes 0..1 of length bins per channel,
// bin i at i * rate / (2 * length) Hz.
struct FMOD_DSP_PARAMETER_FFT {
  int32_t length;
  int32_t numchannels;
  float* spectrum[32];
};

// The loudness meter's results (FMOD_DSP_LOUDNESS_METER_INFO) and channel weights
// (FMOD_DSP_LOUDNESS_METER_WEIGHTING); loudness in LUFS, peaks in dB.
struct FMOD_DSP_LOUDNESS_METER_INFO_TYPE {
  float momentaryloudness;
  float shorttermloudness;
  float integratedloudness;
  float loudness10thpercentile;
  float loudness95thpercentile;
  float loudnesshistogram[66];
  float maxtruepeak;
  float maxmomentaryloudness;
};

struct FMOD_DSP_LOUDNESS_METER_WEIGHTING_TYPE {
  float channelweight[32];
};

// ---------------------------------------------------------------------------
// Units made from descriptions.

struct FMOD_DSP_STATE;
struct FMOD_DSP_STATE_DFT_FUNCTIONS;
struct FMOD_DSP_STATE_PAN_FUNCTIONS;

// Functions of the library that a unit may call through its state.
using FMOD_DSP_ALLOC_FUNC = void* (*)(uint32_t size, uint32_t type, const char* sourcestr);
using FMOD_DSP_REALLOC_FUNC = void* (*)(void* ptr, uint32_t size, uint32_t type, const char* sourcestr);
using FMOD_DSP_FREE_FUNC = void (*)(void* ptr, uint32_t type, const char* sourcestr);
using FMOD_DSP_LOG_FUNC = void (*)(uint32_t level, const char* file, int32_t line, const char* function,
                                   const char* str, ...);
using FMOD_DSP_GETSAMPLERATE_FUNC = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t* rate);
using FMOD_DSP_GETBLOCKSIZE_FUNC = int32_t (*)(FMOD_DSP_STATE* dsp_state, uint32_t* blocksize);
using FMOD_DSP_GETSPEAKERMODE_FUNC = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t* speakermode_mixer,
                                                 int32_t* speakermode_output);
using FMOD_DSP_GETCLOCK_FUNC = int32_t (*)(FMOD_DSP_STATE* dsp_state, uint64_t* clock, uint32_t* offset,
                                           uint32_t* length);
using FMOD_DSP_GETLISTENERATTRIBUTES_FUNC = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t* numlisteners,
                                                        FMOD_3D_ATTRIBUTES* attributes);
using FMOD_DSP_GETUSERDATA_FUNC = int32_t (*)(FMOD_DSP_STATE* dsp_state, void** userdata);

struct FMOD_DSP_STATE_FUNCTIONS {
  FMOD_DSP_ALLOC_FUNC alloc;
  FMOD_DSP_REALLOC_FUNC realloc;
  FMOD_DSP_FREE_FUNC free;
  FMOD_DSP_GETSAMPLERATE_FUNC getsamplerate;
  FMOD_DSP_GETBLOCKSIZE_FUNC getblocksize;
  FMOD_DSP_STATE_DFT_FUNCTIONS* dft;
  FMOD_DSP_STATE_PAN_FUNCTIONS* pan;
  FMOD_DSP_GETSPEAKERMODE_FUNC getspeakermode;
  FMOD_DSP_GETCLOCK_FUNC getclock;
  FMOD_DSP_GETLISTENERATTRIBUTES_FUNC getlistenerattributes;
  FMOD_DSP_LOG_FUNC log;
  FMOD_DSP_GETUSERDATA_FUNC getuserdata;
};

// What each callback of a unit receives.
struct FMOD_DSP_STATE {
  void* instance;
  void* plugindata;
  uint32_t channelmask;       // FMOD_CHANNELMASK
  int32_t source_speakermode;  // FMOD_SPEAKERMODE
  float* sidechaindata;
  int32_t sidechainchannels;
  FMOD_DSP_STATE_FUNCTIONS* functions;
  int32_t systemobject;
};
static_assert(sizeof(FMOD_DSP_STATE) == 56);

struct FMOD_DSP_BUFFER_ARRAY {
  int32_t numbuffers;
  int32_t* buffernumchannels;
  uint32_t* bufferchannelmask;
  float** buffers;
  int32_t speakermode;
};
static_assert(sizeof(FMOD_DSP_BUFFER_ARRAY) == 40);

// FMOD_DSP_PROCESS_CALLBACK operations.
inline constexpr int32_t FMOD_DSP_PROCESS_PERFORM = 0;
inline constexpr int32_t FMOD_DSP_PROCESS_QUERY = 1;

using FMOD_DSP_CREATE_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state);
using FMOD_DSP_RELEASE_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state);
using FMOD_DSP_RESET_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state);
using FMOD_DSP_READ_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, float* inbuffer, float* outbuffer,
                                           uint32_t length, int32_t inchannels, int32_t* outchannels);
using FMOD_DSP_PROCESS_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, uint32_t length,
                                              const FMOD_DSP_BUFFER_ARRAY* inbufferarray,
                                              FMOD_DSP_BUFFER_ARRAY* outbufferarray, int32_t inputsidle,
                                              int32_t op);
using FMOD_DSP_SETPOSITION_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, uint32_t pos);
using FMOD_DSP_SHOULDIPROCESS_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t inputsidle, uint32_t length,
                                                     uint32_t inmask, int32_t inchannels, int32_t speakermode);
using FMOD_DSP_SETPARAM_FLOAT_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, float value);
using FMOD_DSP_SETPARAM_INT_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, int32_t value);
using FMOD_DSP_SETPARAM_BOOL_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, int32_t value);
using FMOD_DSP_SETPARAM_DATA_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, void* data,
                                                    uint32_t length);
using FMOD_DSP_GETPARAM_FLOAT_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, float* value,
                                                     char* valuestr);
using FMOD_DSP_GETPARAM_INT_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, int32_t* value,
                                                   char* valuestr);
using FMOD_DSP_GETPARAM_BOOL_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, int32_t* value,
                                                    char* valuestr);
using FMOD_DSP_GETPARAM_DATA_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t index, void** data,
                                                    uint32_t* length, char* valuestr);
using FMOD_DSP_SYSTEM_REGISTER_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state);
using FMOD_DSP_SYSTEM_DEREGISTER_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state);
using FMOD_DSP_SYSTEM_MIX_CALLBACK = int32_t (*)(FMOD_DSP_STATE* dsp_state, int32_t stage);

struct FMOD_DSP_DESCRIPTION {
  uint32_t pluginsdkversion;
  char name[32];
  uint32_t version;
  int32_t numinputbuffers;
  int32_t numoutputbuffers;
  FMOD_DSP_CREATE_CALLBACK create;
  FMOD_DSP_RELEASE_CALLBACK release;
  FMOD_DSP_RESET_CALLBACK reset;
  FMOD_DSP_READ_CALLBACK read;
  FMOD_DSP_PROCESS_CALLBACK process;
  FMOD_DSP_SETPOSITION_CALLBACK setposition;
  int32_t numparameters;
  FMOD_DSP_PARAMETER_DESC** paramdesc;
  FMOD_DSP_SETPARAM_FLOAT_CALLBACK setparameterfloat;
  FMOD_DSP_SETPARAM_INT_CALLBACK setparameterint;
  FMOD_DSP_SETPARAM_BOOL_CALLBACK setparameterbool;
  FMOD_DSP_SETPARAM_DATA_CALLBACK setparameterdata;
  FMOD_DSP_GETPARAM_FLOAT_CALLBACK getparameterfloat;
  FMOD_DSP_GETPARAM_INT_CALLBACK getparameterint;
  FMOD_DSP_GETPARAM_BOOL_CALLBACK getparameterbool;
  FMOD_DSP_GETPARAM_DATA_CALLBACK getparameterdata;
  FMOD_DSP_SHOULDIPROCESS_CALLBACK shouldiprocess;
  void* userdata;
  FMOD_DSP_SYSTEM_REGISTER_CALLBACK sys_register;
  FMOD_DSP_SYSTEM_DEREGISTER_CALLBACK sys_deregister;
  FMOD_DSP_SYSTEM_MIX_CALLBACK sys_mix;
};
static_assert(sizeof(FMOD_DSP_DESCRIPTION) == 216);

}  // namespace vantrel
