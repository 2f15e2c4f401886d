// Output plug-in declarations of the audio library's C interface: the callbacks an
// output implements, the state and functions the library hands it, and the
// description an output is registered with (System_RegisterOutput). Layouts are
// the library's.
#pragma once

#include <cstdint>

#include "platform/audio/audio_abi.h"

namespace vantrel {

// Declared ahead of its definition because the function-pointer types below take it before its
// members are laid out.
struct FMOD_OUTPUT_STATE;

// What the library tells an output about one 3D object.
struct FMOD_OUTPUT_OBJECT3DINFO {
  float* buffer;
  uint32_t bufferlength;
  FMOD_VECTOR position;
  float gain;
  float spread;
  float priority;
};
// The size check pins the layout on a 64-bit build: an 8-byte pointer and a 4-byte length, the
// three-float vector (12), then three floats (12) come to 36 bytes, padded to 40 for the pointer's
// alignment.
static_assert(sizeof(FMOD_OUTPUT_OBJECT3DINFO) == 40);

// Functions of the library that an output may call through its state.
using FMOD_OUTPUT_READFROMMIXER = int32_t (*)(FMOD_OUTPUT_STATE* output_state, void* buffer, uint32_t length);
using FMOD_OUTPUT_COPYPORT = int32_t (*)(FMOD_OUTPUT_STATE* output_state, int32_t portId, void* buffer,
                                         uint32_t length);
using FMOD_OUTPUT_ALLOC = void* (*)(uint32_t size, uint32_t align, const char* file, int32_t line);
using FMOD_OUTPUT_FREE = void (*)(void* ptr, const char* file, int32_t line);
using FMOD_OUTPUT_LOG = void (*)(uint32_t level, const char* file, int32_t line, const char* function,
                                 const char* string, ...);

// The state the library hands every callback; a callback reaches the library's mixer, allocator
// and log through its members.
struct FMOD_OUTPUT_STATE {
  // A pointer the output may set for its own use; the library does not read or write it here.
  void* plugindata;
  FMOD_OUTPUT_READFROMMIXER readfrommixer;
  FMOD_OUTPUT_ALLOC alloc;
  FMOD_OUTPUT_FREE free;
  FMOD_OUTPUT_LOG log;
  FMOD_OUTPUT_COPYPORT copyport;
};
// Six 8-byte pointers come to 48 bytes, with no padding between them.
static_assert(sizeof(FMOD_OUTPUT_STATE) == 48);

using FMOD_OUTPUT_GETNUMDRIVERS_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, int32_t* numdrivers);
using FMOD_OUTPUT_GETDRIVERINFO_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, int32_t id, char* name,
                                                       int32_t namelen, FMOD_GUID* guid, int32_t* systemrate,
                                                       int32_t* speakermode, int32_t* speakermodechannels);
using FMOD_OUTPUT_INIT_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, int32_t selecteddriver,
                                              uint32_t flags, int32_t* outputrate, int32_t* speakermode,
                                              int32_t* speakermodechannels, int32_t* outputformat,
                                              int32_t dspbufferlength, int32_t dspnumbuffers,
                                              void* extradriverdata);
using FMOD_OUTPUT_START_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state);
using FMOD_OUTPUT_STOP_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state);
using FMOD_OUTPUT_CLOSE_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state);
using FMOD_OUTPUT_UPDATE_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state);
using FMOD_OUTPUT_GETHANDLE_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, void** handle);
using FMOD_OUTPUT_GETPOSITION_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, uint32_t* pcm);
using FMOD_OUTPUT_LOCK_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, uint32_t offset, uint32_t length,
                                              void** ptr1, void** ptr2, uint32_t* len1, uint32_t* len2);
using FMOD_OUTPUT_UNLOCK_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, void* ptr1, void* ptr2,
                                                uint32_t len1, uint32_t len2);
using FMOD_OUTPUT_MIXER_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state);
using FMOD_OUTPUT_OBJECT3DGETINFO_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state,
                                                         int32_t* maxhardwareobjects);
using FMOD_OUTPUT_OBJECT3DALLOC_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, void** object3d);
using FMOD_OUTPUT_OBJECT3DFREE_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, void* object3d);
using FMOD_OUTPUT_OBJECT3DUPDATE_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, void* object3d,
                                                        const FMOD_OUTPUT_OBJECT3DINFO* info);
using FMOD_OUTPUT_OPENPORT_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, int32_t portType,
                                                  uint64_t portIndex, int32_t* portId, int32_t* portRate,
                                                  int32_t* portChannels, int32_t* portFormat);
using FMOD_OUTPUT_CLOSEPORT_CALLBACK = int32_t (*)(FMOD_OUTPUT_STATE* output_state, int32_t portId);

// The member order must match the library's own layout exactly, since the library reads each
// callback at its fixed offset.
struct FMOD_OUTPUT_DESCRIPTION {
  // Occupies 4 bytes, followed by 4 bytes of padding so that name falls on an 8-byte boundary.
  uint32_t apiversion;
  const char* name;
  uint32_t version;
  int32_t method;  // how the mixer is driven: FMOD_OUTPUT_METHOD
  FMOD_OUTPUT_GETNUMDRIVERS_CALLBACK getnumdrivers;
  FMOD_OUTPUT_GETDRIVERINFO_CALLBACK getdriverinfo;
  FMOD_OUTPUT_INIT_CALLBACK init;
  FMOD_OUTPUT_START_CALLBACK start;
  FMOD_OUTPUT_STOP_CALLBACK stop;
  FMOD_OUTPUT_CLOSE_CALLBACK close;
  FMOD_OUTPUT_UPDATE_CALLBACK update;
  FMOD_OUTPUT_GETHANDLE_CALLBACK gethandle;
  FMOD_OUTPUT_GETPOSITION_CALLBACK getposition;
  FMOD_OUTPUT_LOCK_CALLBACK lock;
  FMOD_OUTPUT_UNLOCK_CALLBACK unlock;
  FMOD_OUTPUT_MIXER_CALLBACK mixer;
  FMOD_OUTPUT_OBJECT3DGETINFO_CALLBACK object3dgetinfo;
  FMOD_OUTPUT_OBJECT3DALLOC_CALLBACK object3dalloc;
  FMOD_OUTPUT_OBJECT3DFREE_CALLBACK object3dfree;
  FMOD_OUTPUT_OBJECT3DUPDATE_CALLBACK object3dupdate;
  FMOD_OUTPUT_OPENPORT_CALLBACK openport;
  FMOD_OUTPUT_CLOSEPORT_CALLBACK closeport;
};
// The total is 4 for apiversion and 4 of padding, 8 for name, and 4 each for version and method,
// making 24; the 18 callback pointers at 8 bytes each add 144, giving 168.
static_assert(sizeof(FMOD_OUTPUT_DESCRIPTION) == 168);

}  // namespace vantrel
