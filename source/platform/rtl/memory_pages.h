// Large pages for large blocks: a block written once from end to end (a document's text, a
// stream's memory) takes a page fault for every 4 KB it reaches in small pages, which can
// cost more than writing it; in 2 MB pages, where the system offers them on request, it
// takes one for every 2 MB.
#pragma once

#include <cstddef>

namespace vantrel {

inline constexpr size_t KHugePage = size_t(2) << 20;

// Asks for large pages over the whole 2 MB pages inside [AData, AData + ASize) that no
// page fault has reached yet: a hint, which the system may ignore. Does nothing in builds
// with AddressSanitizer, whose allocator's memory is its own.
void AskForHugePages(void* AData, size_t ASize) noexcept;

}  // namespace vantrel
