// Stand-ins for the audio library that the loading tests need: a library too old
// for the engine, one exactly new enough, and one whose log cannot be started.
// Each exports only a few entry points, so the rest stay unbound, and counts the
// calls the tests look at.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) int fake_init_calls = 0;
__attribute__((visibility("default"))) int fake_release_calls = 0;
__attribute__((visibility("default"))) int fake_close_calls = 0;
}

namespace {
int GSystem = 0;
}

// The argument types are the library's own: the engine calls through exactly these.
FAKE_EXPORT int32_t FMOD_Debug_Initialize(uint32_t, int32_t,
                                          int32_t (*)(uint32_t, const char*, int32_t, const char*, const char*),
                                          const char*) {
#ifdef VANTREL_FAKE_DEBUG_FAILS
  return 68;  // a refusal that is not about the file
#else
  return 0;
#endif
}

FAKE_EXPORT int32_t FMOD_System_Create(void** system) {
  *system = &GSystem;
  return 0;
}

FAKE_EXPORT int32_t FMOD_System_GetVersion(void*, uint32_t* version) {
  *version = VANTREL_FAKE_VERSION;
  return 0;
}

FAKE_EXPORT int32_t FMOD_System_Init(void*, int32_t, uint32_t, void*) {
  ++fake_init_calls;
  return 0;
}

FAKE_EXPORT int32_t FMOD_System_Close(void*) {
  ++fake_close_calls;
  return 0;
}

FAKE_EXPORT int32_t FMOD_System_Release(void*) {
  ++fake_release_calls;
  return 0;
}
