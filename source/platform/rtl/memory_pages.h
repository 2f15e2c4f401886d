// Large pages for large blocks: a block written once from end to end (a document's text, a
// stream's memory) takes a page fault for every 4 KB it reaches in small pages, which can
// cost more than writing it; in 2 MB pages, where the system offers them on request, it
// takes one for every 2 MB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace vantrel {

inline constexpr size_t KHugePage = size_t(2) << 20;

// Asks for large pages over the whole 2 MB pages inside [AData, AData + ASize) that no
// page fault has reached yet: a hint, which the system may ignore. Does nothing in builds
// with AddressSanitizer, whose allocator's memory is its own.
void AskForHugePages(void* AData, size_t ASize) noexcept;

// Gives AVector room for ACount elements, as much as a resize to ACount would, a new block
// of 4 MB or more given its page hint before any element is written into it.
template <class T, class A>
void ReserveInHugePages(std::vector<T, A>& AVector, size_t ACount) {
  if (ACount <= AVector.capacity()) return;
  const size_t LCapacity = std::max(ACount, 2 * AVector.size());
  if (LCapacity * sizeof(T) < 2 * KHugePage) {
    AVector.reserve(LCapacity);
    return;
  }
  std::vector<T, A> LGrown(AVector.get_allocator());
  LGrown.reserve(LCapacity);
  AskForHugePages(LGrown.data(), LCapacity * sizeof(T));
  LGrown.assign(std::make_move_iterator(AVector.begin()), std::make_move_iterator(AVector.end()));
  AVector.swap(LGrown);
}

}  // namespace vantrel
