// Loading the audio library and its entry points. Each entry point is a global
// named as the library names it (FMOD_System_Create, ...) with the library's
// argument list; all are unbound until LoadFMODLibrary has run and again after
// the last UnloadFMODLibrary. Calling an unbound one raises "FMOD: entry point %s
// not available" instead of jumping to nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/audio/fmod_lib_types.h"
#include "platform/fmx/types3d.h"

namespace vantrel {

[[noreturn]] void RaiseFMODEntryPointMissing(const char* AName);

template <class TSignature>
class TFMODEntryPoint;

template <class... TArgs>
class TFMODEntryPoint<int32_t(TArgs...)> {
 public:
  using TProc = int32_t (*)(TArgs...);

  explicit constexpr TFMODEntryPoint(const char* AName) : FName(AName) {}
  TFMODEntryPoint(const TFMODEntryPoint&) = delete;
  TFMODEntryPoint& operator=(const TFMODEntryPoint&) = delete;

  int32_t operator()(TArgs... AArgs) const {
    if (!FProc) RaiseFMODEntryPointMissing(FName);
    return FProc(AArgs...);
  }
  const char* Name() const { return FName; }
  TProc Proc() const { return FProc; }
  explicit operator bool() const { return FProc != nullptr; }
  void Bind(void* AAddress) { FProc = reinterpret_cast<TProc>(AAddress); }

 private:
  const char* FName;
  TProc FProc = nullptr;
};

// The library passes vectors as three floats, the layout of TPoint3D.
using FMOD_VECTOR = TPoint3D;
static_assert(sizeof(TPoint3D) == 12 && alignof(TPoint3D) == 4);

#define VANTREL_AUDIO_ENTRY(name, params) extern TFMODEntryPoint<int32_t params> name;
#include "platform/audio/audio_entries.inc"
#undef VANTREL_AUDIO_ENTRY

// The file name of the library, in the folder of the running program.
inline constexpr char FMODLibraryFileName[] = "libvantrel_fmod.so";
// The library's log file, in the platform's public folder.
inline constexpr char FMODLogFileName[] = "FMOD_LOG.txt";
inline constexpr uint32_t FMODDebugFlags = 0x804;  // full log level and call trace
inline constexpr uint32_t FMODRequiredVersion = 0x11008;

// Loads the library from the program's folder, starts its log when ALogging is
// set, binds every entry point and returns the module handle. A library file of
// another name may be given (for example a build for tests).
uintptr_t LoadFMODLibrary(bool ALogging, std::string_view AFileName = FMODLibraryFileName);
// Returns the library to the system; the entry points are unbound once the last
// load of the bound library is undone.
void UnloadFMODLibrary(uintptr_t AModule);
// Where the library's log goes.
std::string FMODLogFilePath();

}  // namespace vantrel
