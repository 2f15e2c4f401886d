// How much video memory there is and how much is free, as far as the driver tells. Drivers
// that do not report it answer 0.
#pragma once

#include <cstdint>

namespace vantrel {

class TVantrelMemoryManager {
 public:
  virtual ~TVantrelMemoryManager() = default;
  // Kilobytes, 0 when unknown.
  virtual int64_t GetPlatformTotalMemory() const = 0;
  virtual int64_t GetPlatformCurrentMemory() const = 0;

  // Ask the installed manager; raise the abstract error before one is installed.
  static int64_t GetTotalMemory();
  static int64_t GetCurrentMemory();
};

// The OpenGL manager reads the NVX memory queries when the driver offers that extension.
class TOpenGLMemoryManager : public TVantrelMemoryManager {
 public:
  int64_t GetPlatformTotalMemory() const override;
  int64_t GetPlatformCurrentMemory() const override;
};

// The installed manager (null before InitializeContextMemory).
extern const TVantrelMemoryManager* MemoryManagerClass;
void InitializeContextMemory();
void FinalizeContextMemory();

}  // namespace vantrel
