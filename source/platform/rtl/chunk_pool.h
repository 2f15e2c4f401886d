// Memory for the many small objects that are made together and mostly go together,
// such as the nodes of a parsed document: handed out in order from chunks of 64 KB, and
// each chunk given back once every object in it is gone (up to 128 empty chunks, 8 MB,
// are kept for the next objects instead). Making and freeing an object is a few
// instructions instead of a trip through the general heap, and objects made one after
// another sit side by side, so a tree is walked and released at memory speed. Any
// thread may free what another made.
#pragma once

#include <cstddef>
#include <new>

namespace vantrel {

// Builds with AddressSanitizer take such memory from the ordinary heap, so that they
// catch a use after free, and a read past an end, in it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool KAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool KAddressSanitizer = true;
#else
inline constexpr bool KAddressSanitizer = false;
#endif
#else
inline constexpr bool KAddressSanitizer = false;
#endif

namespace chunk_pool {

// Objects larger than this come from the ordinary heap.
inline constexpr size_t KLargest = 1024;

// Room for ASize bytes (at most KLargest), aligned for any object.
void* Allocate(size_t ASize);
// Gives back what Allocate handed out.
void Free(void* APlace) noexcept;

// An allocator for standard containers that keep their elements in the pool (those of
// KLargest bytes at most; larger ones come from the ordinary heap).
template <class T>
struct TAllocator {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  using value_type = T;
  TAllocator() = default;
  template <class U>
  TAllocator(const TAllocator<U>&) noexcept {}
  T* allocate(size_t ACount) {
    const size_t LSize = ACount * sizeof(T);
    return static_cast<T*>(LSize <= KLargest ? Allocate(LSize) : ::operator new(LSize));
  }
  void deallocate(T* APlace, size_t ACount) noexcept {
    if (ACount * sizeof(T) <= KLargest)
      Free(APlace);
    else
      ::operator delete(APlace);
  }
  friend bool operator==(const TAllocator&, const TAllocator&) noexcept { return true; }
};

}  // namespace chunk_pool
}  // namespace vantrel
