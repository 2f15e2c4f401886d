// The C interface of the engine's audio library (libvantrel_fmod.so): the values,
// records and callback types that pass between the library and the engine's audio
// binding, which loads the library at run time and binds its entry points by name
// (audio_entries.inc lists them with their argument lists).
//
// Every entry point returns a result code (0 is success). Objects are opaque handles
// made by the library: a handle names one object of one kind and one life, so a
// handle whose object has gone is answered with FMOD_ERR_INVALID_HANDLE (or, for a
// channel whose voice went to another sound, FMOD_ERR_CHANNEL_STOLEN), never used.
// Vectors are three floats x, y, z; booleans are 32-bit integers, non-zero is true;
// text is zero-terminated UTF-8.
//
// Output: every output mixes through OpenAL's loopback mixer on the library's own
// clock. "auto" plays the mix on the default audio device (through SDL), whose
// thread asks for it; without a device the system runs as "nosound", which mixes
// by the wall clock on each System_Update. The non-real-time outputs render one DSP
// buffer (SetDSPBufferSize, 1024 frames by default) on each System_Update, so the
// mix is exactly repeatable; the WAV writer appends it as 32-bit float frames to the
// file named by Init's extra driver data (else "vantrel_audio.wav"). The
// environment variable VANTREL_AUDIO_OUTPUT ("auto", "nosound", "nosound_nrt" or
// "wavwriter_nrt") gives the output of a system whose caller never sets one.
// Callbacks are called from System_Update, on its caller's thread, with nothing
// locked.
#pragma once

#include <cstdint>

namespace vantrel {

// ---------------------------------------------------------------------------
// Result codes, numbered as the library has always published them; the binding
// holds their texts (FMODErrorString).
inline constexpr int32_t FMOD_OK = 0;
inline constexpr int32_t FMOD_ERR_BADCOMMAND = 1;
inline constexpr int32_t FMOD_ERR_CHANNEL_ALLOC = 2;
inline constexpr int32_t FMOD_ERR_CHANNEL_STOLEN = 3;
inline constexpr int32_t FMOD_ERR_DMA = 4;
inline constexpr int32_t FMOD_ERR_DSP_CONNECTION = 5;
inline constexpr int32_t FMOD_ERR_DSP_DONTPROCESS = 6;
inline constexpr int32_t FMOD_ERR_DSP_FORMAT = 7;
inline constexpr int32_t FMOD_ERR_DSP_INUSE = 8;
inline constexpr int32_t FMOD_ERR_DSP_NOTFOUND = 9;
inline constexpr int32_t FMOD_ERR_DSP_RESERVED = 10;
inline constexpr int32_t FMOD_ERR_DSP_SILENCE = 11;
inline constexpr int32_t FMOD_ERR_DSP_TYPE = 12;
inline constexpr int32_t FMOD_ERR_FILE_BAD = 13;
inline constexpr int32_t FMOD_ERR_FILE_COULDNOTSEEK = 14;
inline constexpr int32_t FMOD_ERR_FILE_DISKEJECTED = 15;
inline constexpr int32_t FMOD_ERR_FILE_EOF = 16;
inline constexpr int32_t FMOD_ERR_FILE_ENDOFDATA = 17;
inline constexpr int32_t FMOD_ERR_FILE_NOTFOUND = 18;
inline constexpr int32_t FMOD_ERR_FORMAT = 19;
inline constexpr int32_t FMOD_ERR_HEADER_MISMATCH = 20;
inline constexpr int32_t FMOD_ERR_HTTP = 21;
inline constexpr int32_t FMOD_ERR_HTTP_ACCESS = 22;
inline constexpr int32_t FMOD_ERR_HTTP_PROXY_AUTH = 23;
inline constexpr int32_t FMOD_ERR_HTTP_SERVER_ERROR = 24;
inline constexpr int32_t FMOD_ERR_HTTP_TIMEOUT = 25;
inline constexpr int32_t FMOD_ERR_INITIALIZATION = 26;
inline constexpr int32_t FMOD_ERR_INITIALIZED = 27;
inline constexpr int32_t FMOD_ERR_INTERNAL = 28;
inline constexpr int32_t FMOD_ERR_INVALID_FLOAT = 29;
inline constexpr int32_t FMOD_ERR_INVALID_HANDLE = 30;
inline constexpr int32_t FMOD_ERR_INVALID_PARAM = 31;
inline constexpr int32_t FMOD_ERR_INVALID_POSITION = 32;
inline constexpr int32_t FMOD_ERR_INVALID_SPEAKER = 33;
inline constexpr int32_t FMOD_ERR_INVALID_SYNCPOINT = 34;
inline constexpr int32_t FMOD_ERR_INVALID_THREAD = 35;
inline constexpr int32_t FMOD_ERR_INVALID_VECTOR = 36;
inline constexpr int32_t FMOD_ERR_MAXAUDIBLE = 37;
inline constexpr int32_t FMOD_ERR_MEMORY = 38;
inline constexpr int32_t FMOD_ERR_MEMORY_CANTPOINT = 39;
inline constexpr int32_t FMOD_ERR_NEEDS3D = 40;
inline constexpr int32_t FMOD_ERR_NEEDSHARDWARE = 41;
inline constexpr int32_t FMOD_ERR_NET_CONNECT = 42;
inline constexpr int32_t FMOD_ERR_NET_SOCKET_ERROR = 43;
inline constexpr int32_t FMOD_ERR_NET_URL = 44;
inline constexpr int32_t FMOD_ERR_NET_WOULD_BLOCK = 45;
inline constexpr int32_t FMOD_ERR_NOTREADY = 46;
inline constexpr int32_t FMOD_ERR_OUTPUT_ALLOCATED = 47;
inline constexpr int32_t FMOD_ERR_OUTPUT_CREATEBUFFER = 48;
inline constexpr int32_t FMOD_ERR_OUTPUT_DRIVERCALL = 49;
inline constexpr int32_t FMOD_ERR_OUTPUT_FORMAT = 50;
inline constexpr int32_t FMOD_ERR_OUTPUT_INIT = 51;
inline constexpr int32_t FMOD_ERR_OUTPUT_NODRIVERS = 52;
inline constexpr int32_t FMOD_ERR_PLUGIN = 53;
inline constexpr int32_t FMOD_ERR_PLUGIN_MISSING = 54;
inline constexpr int32_t FMOD_ERR_PLUGIN_RESOURCE = 55;
inline constexpr int32_t FMOD_ERR_PLUGIN_VERSION = 56;
inline constexpr int32_t FMOD_ERR_RECORD = 57;
inline constexpr int32_t FMOD_ERR_REVERB_CHANNELGROUP = 58;
inline constexpr int32_t FMOD_ERR_REVERB_INSTANCE = 59;
inline constexpr int32_t FMOD_ERR_SUBSOUNDS = 60;
inline constexpr int32_t FMOD_ERR_SUBSOUND_ALLOCATED = 61;
inline constexpr int32_t FMOD_ERR_SUBSOUND_CANTMOVE = 62;
inline constexpr int32_t FMOD_ERR_TAGNOTFOUND = 63;
inline constexpr int32_t FMOD_ERR_TOOMANYCHANNELS = 64;
inline constexpr int32_t FMOD_ERR_TRUNCATED = 65;
inline constexpr int32_t FMOD_ERR_UNIMPLEMENTED = 66;
inline constexpr int32_t FMOD_ERR_UNINITIALIZED = 67;
inline constexpr int32_t FMOD_ERR_UNSUPPORTED = 68;
inline constexpr int32_t FMOD_ERR_VERSION = 69;
inline constexpr int32_t FMOD_ERR_EVENT_ALREADY_LOADED = 70;
inline constexpr int32_t FMOD_ERR_EVENT_LIVEUPDATE_BUSY = 71;
inline constexpr int32_t FMOD_ERR_EVENT_LIVEUPDATE_MISMATCH = 72;
inline constexpr int32_t FMOD_ERR_EVENT_LIVEUPDATE_TIMEOUT = 73;
inline constexpr int32_t FMOD_ERR_EVENT_NOTFOUND = 74;
inline constexpr int32_t FMOD_ERR_STUDIO_UNINITIALIZED = 75;
inline constexpr int32_t FMOD_ERR_STUDIO_NOT_LOADED = 76;
inline constexpr int32_t FMOD_ERR_INVALID_STRING = 77;
inline constexpr int32_t FMOD_ERR_ALREADY_LOCKED = 78;
inline constexpr int32_t FMOD_ERR_NOT_LOCKED = 79;
inline constexpr int32_t FMOD_ERR_RECORD_DISCONNECTED = 80;
inline constexpr int32_t FMOD_ERR_TOOMANYSAMPLES = 81;
inline constexpr int32_t FMOD_RESULT_COUNT = 82;  // codes 0..81

// ---------------------------------------------------------------------------
// Flags and enumerations.

inline constexpr uint32_t FMOD_VERSION = 0x00011100;

// Sound and channel modes.
inline constexpr uint32_t FMOD_DEFAULT = 0x00000000;       // 2D, no loop
inline constexpr uint32_t FMOD_LOOP_OFF = 0x00000001;
inline constexpr uint32_t FMOD_LOOP_NORMAL = 0x00000002;
inline constexpr uint32_t FMOD_2D = 0x00000008;
inline constexpr uint32_t FMOD_3D = 0x00000010;
inline constexpr uint32_t FMOD_CREATESTREAM = 0x00000080;
inline constexpr uint32_t FMOD_OPENMEMORY = 0x00000800;

// System_Init flags.
inline constexpr uint32_t FMOD_INIT_3D_RIGHTHANDED = 0x00000004;

// Time units.
inline constexpr uint32_t FMOD_TIMEUNIT_MS = 1;
inline constexpr uint32_t FMOD_TIMEUNIT_PCM = 2;
inline constexpr uint32_t FMOD_TIMEUNIT_PCMBYTES = 4;

// Outputs (System_SetOutput).
inline constexpr int32_t FMOD_OUTPUTTYPE_AUTODETECT = 0;
inline constexpr int32_t FMOD_OUTPUTTYPE_NOSOUND = 1;        // real-time clock, no device
inline constexpr int32_t FMOD_OUTPUTTYPE_NOSOUND_NRT = 2;    // one DSP buffer per Update
inline constexpr int32_t FMOD_OUTPUTTYPE_WAVWRITER_NRT = 3;  // the same, written to a WAV file

// Speaker modes, as the effect settings number them.
inline constexpr int32_t FMOD_SPEAKERMODE_DEFAULT = 0;
inline constexpr int32_t FMOD_SPEAKERMODE_RAW = 1;
inline constexpr int32_t FMOD_SPEAKERMODE_MONO = 2;
inline constexpr int32_t FMOD_SPEAKERMODE_STEREO = 3;
inline constexpr int32_t FMOD_SPEAKERMODE_QUAD = 4;
inline constexpr int32_t FMOD_SPEAKERMODE_SURROUND = 5;
inline constexpr int32_t FMOD_SPEAKERMODE_5POINT1 = 6;
inline constexpr int32_t FMOD_SPEAKERMODE_7POINT1 = 7;
inline constexpr int32_t FMOD_SPEAKERMODE_7POINT1POINT4 = 8;

// Sound types (Sound_GetFormat).
inline constexpr int32_t FMOD_SOUND_TYPE_UNKNOWN = 0;
inline constexpr int32_t FMOD_SOUND_TYPE_WAV = 1;
inline constexpr int32_t FMOD_SOUND_TYPE_AIFF = 2;
inline constexpr int32_t FMOD_SOUND_TYPE_FLAC = 3;
inline constexpr int32_t FMOD_SOUND_TYPE_OGGVORBIS = 4;
inline constexpr int32_t FMOD_SOUND_TYPE_OPUS = 5;
inline constexpr int32_t FMOD_SOUND_TYPE_MPEG = 6;
inline constexpr int32_t FMOD_SOUND_TYPE_OTHER = 7;

// Sample formats: decoded sounds hold 32-bit float samples.
inline constexpr int32_t FMOD_SOUND_FORMAT_NONE = 0;
inline constexpr int32_t FMOD_SOUND_FORMAT_PCMFLOAT = 1;

// Open states.
inline constexpr int32_t FMOD_OPENSTATE_READY = 0;

// Tags: the text metadata of a file (title, artist, ...), UTF-8.
inline constexpr int32_t FMOD_TAGTYPE_META = 0;
inline constexpr int32_t FMOD_TAGDATATYPE_STRING_UTF8 = 0;

// Sound-group behaviour when more sounds play than MaxAudible allows.
inline constexpr int32_t FMOD_SOUNDGROUP_BEHAVIOR_FAIL = 0;
inline constexpr int32_t FMOD_SOUNDGROUP_BEHAVIOR_MUTE = 1;
inline constexpr int32_t FMOD_SOUNDGROUP_BEHAVIOR_STEALLOWEST = 2;

// Channel callbacks: what calls back (the callback's second argument) and why (its
// third). End: the channel stopped. Sync point: playback passed one; the first data
// argument is the point's index. Occlusion: the geometry occlusion of a 3D channel
// was worked out; the data arguments point at its direct and reverb occlusion,
// which the callback may change. Channels are never made virtual here.
inline constexpr int32_t FMOD_CHANNELCONTROL_CHANNEL = 0;
inline constexpr int32_t FMOD_CHANNELCONTROL_CHANNELGROUP = 1;
inline constexpr int32_t FMOD_CHANNELCONTROL_CALLBACK_END = 0;
inline constexpr int32_t FMOD_CHANNELCONTROL_CALLBACK_VIRTUALVOICE = 1;
inline constexpr int32_t FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT = 2;
inline constexpr int32_t FMOD_CHANNELCONTROL_CALLBACK_OCCLUSION = 3;

// DSP connection types.
inline constexpr int32_t FMOD_DSPCONNECTION_TYPE_STANDARD = 0;

// Parameter kinds of FMOD_DSP_PARAMETER_DESC.
inline constexpr int32_t FMOD_DSP_PARAMETER_TYPE_FLOAT = 0;
inline constexpr int32_t FMOD_DSP_PARAMETER_TYPE_INT = 1;
inline constexpr int32_t FMOD_DSP_PARAMETER_TYPE_BOOL = 2;
inline constexpr int32_t FMOD_DSP_PARAMETER_TYPE_DATA = 3;

// Data-parameter types (FMOD_DSP_PARAMETER_DESC.DataType, DSP_GetDataParameterIndex).
inline constexpr int32_t FMOD_DSP_PARAMETER_DATA_TYPE_USER = 0;
inline constexpr int32_t FMOD_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN = -1;
inline constexpr int32_t FMOD_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES = -2;
inline constexpr int32_t FMOD_DSP_PARAMETER_DATA_TYPE_SIDECHAIN = -3;
inline constexpr int32_t FMOD_DSP_PARAMETER_DATA_TYPE_FFT = -4;

// Debug_Initialize.
inline constexpr uint32_t FMOD_DEBUG_LEVEL_NONE = 0x0;
inline constexpr uint32_t FMOD_DEBUG_LEVEL_ERROR = 0x1;
inline constexpr uint32_t FMOD_DEBUG_LEVEL_WARNING = 0x2;
inline constexpr uint32_t FMOD_DEBUG_LEVEL_LOG = 0x4;
inline constexpr int32_t FMOD_DEBUG_MODE_TTY = 0;
inline constexpr int32_t FMOD_DEBUG_MODE_FILE = 1;

// Capacities of the text buffers the library fills.
inline constexpr int32_t FMOD_DSP_NAME_LENGTH = 32;      // DSP_GetInfo
inline constexpr int32_t FMOD_DSP_VALUESTR_LENGTH = 32;  // DSP_GetParameter*

// ---------------------------------------------------------------------------
// Records.

struct FMOD_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// Extra information for System_CreateSound/CreateStream. cbsize must be 232;
// length is the size in bytes of a sound opened from memory.
struct alignas(8) FMOD_CREATESOUNDEXINFO {
  int32_t cbsize;
  uint32_t length;
  uint8_t reserved[224];
};
static_assert(sizeof(FMOD_CREATESOUNDEXINFO) == 232);

struct FMOD_TAG {
  int32_t _type;
  int32_t datatype;
  char* name;
  void* data;
  uint32_t datalen;
  int32_t updated;
};
static_assert(sizeof(FMOD_TAG) == 32);

// Reverb properties; times in milliseconds, ratios in percent, gains in dB.
struct FMOD_REVERB_PROPERTIES {
  float DecayTime;
  float EarlyDelay;
  float LateDelay;
  float HFReference;
  float HFDecayRatio;
  float Diffusion;
  float Density;
  float LowShelfFrequency;
  float LowShelfGain;
  float HighCut;
  float EarlyLateMix;
  float WetLeve;
};
static_assert(sizeof(FMOD_REVERB_PROPERTIES) == 48);

// Advanced settings, kept as given (cbSize must be 120).
struct alignas(8) FMOD_ADVANCEDSETTINGS {
  int32_t cbSize;
  uint8_t reserved[116];
};
static_assert(sizeof(FMOD_ADVANCEDSETTINGS) == 120);

// A position, velocity or direction: three floats.
struct FMOD_VECTOR {
  float x;
  float y;
  float z;
};

// Callback types of the calls that take them. Those of codecs, outputs and DSP
// units are in audio_abi_codec.h, audio_abi_output.h and audio_abi_dsp.h.
using FMOD_DEBUG_CALLBACK = int32_t (*)(uint32_t flags, const char* file, int32_t line,
                                        const char* func, const char* message);
using FMOD_SYSTEM_CALLBACK = int32_t (*)(void* system, uint32_t type, void* data1, void* data2,
                                         void* userdata);
using FMOD_CHANNELCONTROL_CALLBACK = int32_t (*)(void* channelcontrol, int32_t controltype,
                                                 int32_t callbacktype, void* data1, void* data2);
using FMOD_SOUND_NONBLOCK_CALLBACK = int32_t (*)(void* sound, int32_t result);
using FMOD_SOUND_PCMREAD_CALLBACK = int32_t (*)(void* sound, void* data, uint32_t datalen);
using FMOD_SOUND_PCMSETPOS_CALLBACK = int32_t (*)(void* sound, int32_t subsound, uint32_t position,
                                                  uint32_t postype);
using FMOD_FILE_OPEN_CALLBACK = int32_t (*)(const char* name, uint32_t* filesize, void** handle,
                                            void* userdata);
using FMOD_FILE_CLOSE_CALLBACK = int32_t (*)(void* handle, void* userdata);
using FMOD_FILE_READ_CALLBACK = int32_t (*)(void* handle, void* buffer, uint32_t sizebytes,
                                            uint32_t* bytesread, void* userdata);
using FMOD_FILE_SEEK_CALLBACK = int32_t (*)(void* handle, uint32_t pos, void* userdata);
using FMOD_FILE_ASYNCREAD_CALLBACK = int32_t (*)(void* info, void* userdata);
using FMOD_FILE_ASYNCCANCEL_CALLBACK = int32_t (*)(void* info, void* userdata);
using FMOD_3D_ROLLOFF_CALLBACK = float (*)(void* channelcontrol, float distance);

}  // namespace vantrel
