// Codec plug-in declarations of the audio library's C interface: the callbacks a
// codec implements, the state the library hands each of them, and the description
// a codec is registered with (System_RegisterCodec). Layouts are the library's.
#pragma once

#include <cstdint>

#include "platform/audio/audio_abi.h"

namespace vantrel {

struct FMOD_CODEC_STATE;

// The format of one (sub)sound a codec decodes to.
struct FMOD_CODEC_WAVEFORMAT {
  char name[256];
  int32_t format;         // FMOD_SOUND_FORMAT
  int32_t channels;
  int32_t frequency;
  uint32_t lengthbytes;
  uint32_t lengthpcm;
  int32_t blockalign;     // PCM frames per decode block
  int32_t loopstart;
  int32_t loopend;
  uint32_t mode;          // FMOD_MODE
  uint32_t channelmask;   // FMOD_CHANNELMASK
  int32_t channelorder;   // FMOD_CHANNELORDER
  float peakvolume;
};
static_assert(sizeof(FMOD_CODEC_WAVEFORMAT) == 304);

using FMOD_CODEC_OPEN_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, uint32_t usermode,
                                             FMOD_CREATESOUNDEXINFO* userexinfo);
using FMOD_CODEC_CLOSE_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state);
using FMOD_CODEC_READ_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, void* buffer, uint32_t samples_in,
                                             uint32_t* samples_out);
using FMOD_CODEC_GETLENGTH_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, uint32_t* length,
                                                  uint32_t lengthtype);
using FMOD_CODEC_SETPOSITION_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, int32_t subsound,
                                                    uint32_t position, uint32_t postype);
using FMOD_CODEC_GETPOSITION_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, uint32_t* position,
                                                    uint32_t postype);
using FMOD_CODEC_SOUNDCREATE_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, int32_t subsound, void* sound);
using FMOD_CODEC_METADATA_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, int32_t tagtype, char* name,
                                                 void* data, uint32_t datalen, int32_t datatype, int32_t unique);
using FMOD_CODEC_GETWAVEFORMAT_CALLBACK = int32_t (*)(FMOD_CODEC_STATE* codec_state, int32_t index,
                                                      FMOD_CODEC_WAVEFORMAT* waveformat);

// Handed to every codec callback: what the codec tells the library about the file,
// and the library's file and metadata functions for the codec to call.
struct FMOD_CODEC_STATE {
  int32_t numsubsounds;
  FMOD_CODEC_WAVEFORMAT* waveformat;
  void* plugindata;
  void* filehandle;
  uint32_t filesize;
  FMOD_FILE_READ_CALLBACK fileread;
  FMOD_FILE_SEEK_CALLBACK fileseek;
  FMOD_CODEC_METADATA_CALLBACK metadata;
  int32_t waveformatversion;
};
static_assert(sizeof(FMOD_CODEC_STATE) == 72);

struct FMOD_CODEC_DESCRIPTION {
  const char* name;
  uint32_t version;
  int32_t defaultasstream;
  uint32_t timeunits;  // FMOD_TIMEUNIT flags the codec seeks in
  FMOD_CODEC_OPEN_CALLBACK open;
  FMOD_CODEC_CLOSE_CALLBACK close;
  FMOD_CODEC_READ_CALLBACK read;
  FMOD_CODEC_GETLENGTH_CALLBACK getlength;
  FMOD_CODEC_SETPOSITION_CALLBACK setposition;
  FMOD_CODEC_GETPOSITION_CALLBACK getposition;
  FMOD_CODEC_SOUNDCREATE_CALLBACK soundcreate;
  FMOD_CODEC_GETWAVEFORMAT_CALLBACK getwaveformat;
};
static_assert(sizeof(FMOD_CODEC_DESCRIPTION) == 88);

}  // namespace vantrel
