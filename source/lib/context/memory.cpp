#include "lib/context/memory.h"

#include "lib/context/context.h"
#include "lib/context/extension.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

constexpr GLenum TotalAvailableMemoryNVX = 0x9048;  // GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX
constexpr GLenum CurrentAvailableVidMemNVX = 0x9049;  // GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX

const TVantrelMemoryManager& Installed() {
  if (!MemoryManagerClass) throw EAbstractError(SAbstractError);
  return *MemoryManagerClass;
}

// Asked only of a driver that knows the query: an unknown enum would leave GL_INVALID_ENUM
// queued, and the next unrelated error check would fail on it.
int64_t MemoryQuery(GLenum AName) {
  if (!TVantrelContext::IsContextAvailable() || !ContextExtensions().GetExtension("GL_NVX_gpu_memory_info")) return 0;
  GLint LValue = 0;
  glGetIntegerv(AName, &LValue);
  return LValue;
}

const TOpenGLMemoryManager OpenGLMemoryManager;

}  // namespace

const TVantrelMemoryManager* MemoryManagerClass = nullptr;

int64_t TVantrelMemoryManager::GetTotalMemory() { return Installed().GetPlatformTotalMemory(); }
int64_t TVantrelMemoryManager::GetCurrentMemory() { return Installed().GetPlatformCurrentMemory(); }

int64_t TOpenGLMemoryManager::GetPlatformTotalMemory() const {
  return MemoryQuery(TotalAvailableMemoryNVX);
}
int64_t TOpenGLMemoryManager::GetPlatformCurrentMemory() const {
  return MemoryQuery(CurrentAvailableVidMemNVX);
}

void InitializeContextMemory() { MemoryManagerClass = &OpenGLMemoryManager; }
void FinalizeContextMemory() { MemoryManagerClass = nullptr; }

}  // namespace vantrel
