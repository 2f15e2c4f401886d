// Handles, the library lock, the debug log, and the entry points of the debug,
// memory and file groups.
//
// A handle is not an address: it packs the object's kind, the slot it lives in
// and the slot's generation, so a handle kept after its object went (a channel
// whose sound ended, a released sound) is recognised and answered with an error
// code instead of being followed.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/audio/backend.h"

namespace vantrel::audio {

namespace {

struct TSlot {
  std::unique_ptr<TObject> Object;
  uint32_t Generation = 1;
  uint32_t StolenGeneration = 0;
  TKind Kind = TKind::System;
};

constexpr uint32_t GenerationMask = 0xFFFFFF;

std::mutex GLock;
std::vector<TSlot> GSlots;
std::vector<uint32_t> GFree;
FILE* GLog = nullptr;

// The log is closed when the library is unloaded.
struct TLogCloser {
  ~TLogCloser() {
    if (GLog) std::fclose(GLog);
    GLog = nullptr;
  }
} GLogCloser;

void* MakeHandle(TKind AKind, uint32_t AGeneration, uint32_t ASlot) {
  const uint64_t LValue = (uint64_t(AKind) << 56) | (uint64_t(AGeneration & GenerationMask) << 32) |
                          (uint64_t(ASlot) + 1);
  return reinterpret_cast<void*>(LValue);
}

bool SplitHandle(void* AHandle, TKind& AKind, uint32_t& AGeneration, uint32_t& ASlot) {
  const uint64_t LValue = reinterpret_cast<uint64_t>(AHandle);
  const uint64_t LSlot = LValue & 0xFFFFFFFFu;
  if (LSlot == 0 || (LValue >> 56) == 0) return false;
  AKind = TKind(LValue >> 56);
  AGeneration = uint32_t(LValue >> 32) & GenerationMask;
  ASlot = uint32_t(LSlot - 1);
  return ASlot < GSlots.size();
}

}  // namespace

TLibraryLock LockLibrary() { return TLibraryLock(GLock); }

// Polls rather than waits with a deadline: a mutex's timed lock is not one every
// thread checker follows.
TLibraryLock TryLockLibrary(std::chrono::microseconds ATimeout) {
  const auto LEnd = std::chrono::steady_clock::now() + ATimeout;
  for (;;) {
    TLibraryLock LLock(GLock, std::try_to_lock);
    if (LLock.owns_lock() || std::chrono::steady_clock::now() >= LEnd) return LLock;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

TObject* RegisterObject(std::unique_ptr<TObject> AObject) {
  uint32_t LIndex;
  if (!GFree.empty()) {
    LIndex = GFree.back();
    GFree.pop_back();
  } else {
    LIndex = uint32_t(GSlots.size());
    GSlots.emplace_back();
  }
  TSlot& LSlot = GSlots[LIndex];
  LSlot.Kind = AObject->Kind;
  AObject->Handle = MakeHandle(LSlot.Kind, LSlot.Generation, LIndex);
  LSlot.Object = std::move(AObject);
  return LSlot.Object.get();
}

void Destroy(TObject* AObject, bool AStolen) {
  if (!AObject) return;
  TKind LKind;
  uint32_t LGeneration, LIndex;
  if (!SplitHandle(AObject->Handle, LKind, LGeneration, LIndex)) return;
  TSlot& LSlot = GSlots[LIndex];
  if (LSlot.Object.get() != AObject) return;
  std::unique_ptr<TObject> LObject = std::move(LSlot.Object);
  if (AStolen) LSlot.StolenGeneration = LSlot.Generation & GenerationMask;
  LSlot.Generation = (LSlot.Generation + 1) & GenerationMask;
  if (LSlot.Generation == 0) LSlot.Generation = 1;
  GFree.push_back(LIndex);
  // The destructor may release further objects; the slot table may grow under it.
  LObject.reset();
}

int32_t Resolve(void* AHandle, TKind AKind, TObject*& AObject) {
  AObject = nullptr;
  TKind LKind;
  uint32_t LGeneration, LIndex;
  if (!SplitHandle(AHandle, LKind, LGeneration, LIndex) || LKind != AKind) return FMOD_ERR_INVALID_HANDLE;
  TSlot& LSlot = GSlots[LIndex];
  if (LSlot.Object && LSlot.Kind == AKind && (LSlot.Generation & GenerationMask) == LGeneration) {
    AObject = LSlot.Object.get();
    return FMOD_OK;
  }
  if (AKind == TKind::Channel && LSlot.StolenGeneration == LGeneration) return FMOD_ERR_CHANNEL_STOLEN;
  return FMOD_ERR_INVALID_HANDLE;
}

void LogLine(std::string_view ALine) {
  if (!GLog) return;
  std::fprintf(GLog, "%.*s\n", int(ALine.size()), ALine.data());
  std::fflush(GLog);
}

int32_t Fail(int32_t ACode, std::string_view AWhere, std::string_view ADetail) {
  if (GLog) {
    std::string LLine = std::string(AWhere) + " failed with result " + std::to_string(ACode);
    if (!ADetail.empty()) LLine += ": " + std::string(ADetail);
    LogLine(LLine);
  }
  return ACode;
}

void CopyText(std::string_view AText, char* ABuffer, int32_t ALength) {
  if (!ABuffer || ALength <= 0) return;
  const size_t LCount = std::min(AText.size(), size_t(ALength - 1));
  if (LCount) std::memcpy(ABuffer, AText.data(), LCount);
  ABuffer[LCount] = 0;
}

// ---------------------------------------------------------------------------
// Debug, memory, file.

VANTREL_AUDIO_API int32_t FMOD_Debug_Initialize(uint32_t flags, int32_t mode, FMOD_DEBUG_CALLBACK,
                                                const char* filename) {
  auto LLock = LockLibrary();
  // No level: nothing is logged, in any mode; a log file open so far takes no more lines.
  if (!(flags & (FMOD_DEBUG_LEVEL_ERROR | FMOD_DEBUG_LEVEL_WARNING | FMOD_DEBUG_LEVEL_LOG))) {
    if (GLog) std::fclose(GLog);
    GLog = nullptr;
    return FMOD_OK;
  }
  if (mode != FMOD_DEBUG_MODE_FILE) return Fail(FMOD_ERR_UNSUPPORTED, "FMOD_Debug_Initialize", "only mode 1 (file)");
  if (!filename || !*filename) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_Debug_Initialize");
  FILE* LFile = std::fopen(filename, "a");
  if (!LFile) return FMOD_ERR_FILE_BAD;
  if (GLog) std::fclose(GLog);
  GLog = LFile;
  char LTime[32];
  const std::time_t LNow = std::time(nullptr);
  std::tm LTm;
  std::strftime(LTime, sizeof LTime, "%Y-%m-%d %H:%M:%S", localtime_r(&LNow, &LTm));
  char LLine[96];
  std::snprintf(LLine, sizeof LLine, "%s audio library %x.%02x.%02x, log flags 0x%x", LTime,
                FMOD_VERSION >> 16, (FMOD_VERSION >> 8) & 0xFF, FMOD_VERSION & 0xFF, flags);
  LogLine(LLine);
  return FMOD_OK;
}

VANTREL_AUDIO_API int32_t FMOD_Memory_Initialize(void*, int32_t, void*, void*, void*, uint32_t) {
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_Memory_GetStats(int32_t* currentalloced, int32_t* maxalloced, int32_t) {
  ZeroOutputs(currentalloced, maxalloced);
  return FMOD_ERR_UNSUPPORTED;
}

VANTREL_AUDIO_API int32_t FMOD_File_SetDiskBusy(int32_t) { return FMOD_ERR_UNSUPPORTED; }

VANTREL_AUDIO_API int32_t FMOD_File_GetDiskBusy(int32_t* busy) {
  ZeroOutputs(busy);
  return FMOD_ERR_UNSUPPORTED;
}

}  // namespace vantrel::audio
