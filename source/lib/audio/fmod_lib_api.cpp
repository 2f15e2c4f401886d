#include "lib/audio/fmod_lib_api.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "lib/audio/fmod_lib_errors.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

#define VANTREL_AUDIO_ENTRY(name, params) TFMODEntryPoint<int32_t params> name{#name};
#include "platform/audio/audio_entries.inc"
#undef VANTREL_AUDIO_ENTRY

namespace {

std::mutex GLock;
void* GBound = nullptr;                // the module the entry points come from
std::map<void*, int> GLoads;           // loads not yet undone, by module

void BindAll(void* AModule, bool AWithDebug) {
#define VANTREL_AUDIO_ENTRY(name, params) \
  if (AWithDebug || &name != static_cast<const void*>(&FMOD_Debug_Initialize)) name.Bind(dlsym(AModule, #name));
#include "platform/audio/audio_entries.inc"
#undef VANTREL_AUDIO_ENTRY
}

void UnbindAll() {
#define VANTREL_AUDIO_ENTRY(name, params) name.Bind(nullptr);
#include "platform/audio/audio_entries.inc"
#undef VANTREL_AUDIO_ENTRY
}

// Makes the log file when there is none; an existing one (or what a link there
// points to) is left as it is.
void EnsureLogFile(const std::string& APath) {
  if (FileExists(APath)) return;
  ForceDirectories(ExtractFileDir(APath));
  const int LFile = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (LFile >= 0) ::close(LFile);
}

// The results with which the library says that it cannot write its log file.
bool IsFileFailure(int32_t AResult) {
  return AResult == FMOD_ERR_FILE_BAD || AResult == FMOD_ERR_FILE_NOTFOUND;
}

// Where the log goes when the public folder cannot take it: the user's private
// run-time folder (never a world-writable one, whose links the library would follow).
std::string FallbackLogFilePath() {
  const char* LRuntime = std::getenv("XDG_RUNTIME_DIR");
  if (!LRuntime || *LRuntime != '/') return {};
  return IncludeTrailingPathDelimiter(LRuntime) + FMODLogFileName;
}

}  // namespace

void RaiseFMODEntryPointMissing(const char* AName) {
  throw Exception(Format("FMOD: entry point %s not available", AName));
}

std::string FMODLogFilePath() {
  // Never the root folder: an empty public folder falls back to the home folder.
  std::string LFolder = TPath::GetPublicPath();
  if (LFolder.empty()) LFolder = TPath::GetHomePath();
  return IncludeTrailingPathDelimiter(LFolder) + FMODLogFileName;
}

uintptr_t LoadFMODLibrary(bool ALogging, std::string_view AFileName) {
  const std::string LPath = TPath::Combine(IncludeTrailingPathDelimiter(TPath::GetLibraryPath()), AFileName);
  void* LModule = dlopen(LPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!LModule) throw Exception("FMOD: failed to load library: " + LPath);
  if (ALogging) {
    using TInitialize = decltype(FMOD_Debug_Initialize)::TProc;
    const auto LInitialize = reinterpret_cast<TInitialize>(dlsym(LModule, "FMOD_Debug_Initialize"));
    // A failed start leaves nothing loaded.
    if (!LInitialize) {
      dlclose(LModule);
      RaiseFMODEntryPointMissing("FMOD_Debug_Initialize");
    }
    // A log file that cannot be written costs the log, never the sound: the library
    // logs to the fallback folder, or to no file.
    const std::string LLog = FMODLogFilePath();
    std::string LUsed;
    for (const std::string& LPath : {LLog, FallbackLogFilePath()}) {
      if (LPath.empty()) continue;
      EnsureLogFile(LPath);
      const int32_t LResult = LInitialize(FMODDebugFlags, FMOD_DEBUG_MODE_FILE, nullptr, LPath.c_str());
      if (LResult == FMOD_OK) {
        LUsed = LPath;
        break;
      }
      if (!IsFileFailure(LResult)) {
        dlclose(LModule);
        throw Exception("FMOD: FMOD_Debug_Initialize() failed: " + FMODErrorString(LResult));
      }
    }
    if (LUsed.empty()) {
      // Turned off, or the library goes on logging into the file an earlier start in this
      // process gave it.
      const int32_t LResult = LInitialize(FMOD_DEBUG_LEVEL_NONE, FMOD_DEBUG_MODE_TTY, nullptr, nullptr);
      if (LResult == FMOD_OK)
        Log.d("<WARNING> FMOD: the log file %s cannot be written; the audio library runs without a log file", LLog);
      else
        Log.d("<WARNING> FMOD: the log file %s cannot be written, and the audio library's log cannot be turned off: %s",
              LLog, FMODErrorString(LResult));
    } else if (LUsed != LLog)
      Log.d("<WARNING> FMOD: the log file %s cannot be written; the audio library logs to %s", LLog, LUsed);
  }
  std::lock_guard LLock(GLock);
  BindAll(LModule, ALogging);
  GBound = LModule;
  ++GLoads[LModule];
  return reinterpret_cast<uintptr_t>(LModule);
}

void UnloadFMODLibrary(uintptr_t AModule) {
  void* LModule = reinterpret_cast<void*>(AModule);
  if (!LModule) return;
  {
    std::lock_guard LLock(GLock);
    auto It = GLoads.find(LModule);
    if (It != GLoads.end() && --It->second == 0) {
      GLoads.erase(It);
      if (GBound == LModule) {
        UnbindAll();
        GBound = nullptr;
      }
    }
  }
  dlclose(LModule);
}

}  // namespace vantrel
