/*
 * Rounds a block inward to whole 2 MB pages and asks madvise to back them with huge pages.
 */
#include "platform/rtl/memory_pages.h"

#include <sys/mman.h>

#include <cstdint>

#include "platform/rtl/chunk_pool.h"

namespace vantrel {

void AskForHugePages(void* AData, size_t ASize) noexcept {
  if constexpr (KAddressSanitizer) return;
  const uintptr_t LBegin = reinterpret_cast<uintptr_t>(AData);
  // For example, begin 0x1000 and size 0x500000 give start 0x200000 and end 0x400000, so one page.
  const uintptr_t LStart = (LBegin + KHugePage - 1) & ~(KHugePage - 1);
  const uintptr_t LEnd = (LBegin + ASize) & ~(KHugePage - 1);
  if (LEnd > LStart) madvise(reinterpret_cast<void*>(LStart), LEnd - LStart, MADV_HUGEPAGE);
}

}  // namespace vantrel
