// The chunk pool: bump allocation in aligned chunks, with a count of the live objects
// at each chunk's start.
#include "platform/rtl/chunk_pool.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace vantrel::chunk_pool {

namespace {

constexpr size_t KChunk = size_t(64) << 10;
constexpr size_t KAlign = alignof(std::max_align_t);
// The count a chunk starts with while objects are still handed out from it; what was
// not handed out is taken off when it is left, so the count reaches 0 exactly when the
// chunk is left and its last object is gone.
constexpr uint32_t KBias = uint32_t(1) << 30;

struct alignas(64) TChunk {
  std::atomic<uint32_t> Live{KBias};
};
static_assert(KLargest + sizeof(TChunk) <= KChunk);

// Empty chunks kept for the next objects (at most KKept of them, 8 MB): a tree made
// after another was released takes its memory back from here instead of from the heap,
// which would fault freshly trimmed memory in again.
constexpr size_t KKept = 128;

struct TKept {
  std::mutex Lock;
  void* Chunks[KKept];
  size_t Count = 0;
};

TKept& Kept() {
  // Never destroyed: threads may give chunks back while the program ends.
  static TKept* LKept = new TKept();
  return *LKept;
}

void* TakeChunk() {
  {
    TKept& LKept = Kept();
    std::lock_guard LGuard(LKept.Lock);
    if (LKept.Count) return LKept.Chunks[--LKept.Count];
  }
  return ::operator new(KChunk, std::align_val_t(KChunk));
}

void Release(TChunk* AChunk) noexcept {
  AChunk->~TChunk();
  {
    TKept& LKept = Kept();
    std::lock_guard LGuard(LKept.Lock);
    if (LKept.Count < KKept) {
      LKept.Chunks[LKept.Count++] = AChunk;
      return;
    }
  }
  ::operator delete(static_cast<void*>(AChunk), std::align_val_t(KChunk));
}

void Drop(TChunk* AChunk, uint32_t ACount) noexcept {
  if (AChunk->Live.fetch_sub(ACount, std::memory_order_acq_rel) == ACount) Release(AChunk);
}

// The chunk a thread hands out from, and the chunk it last gave objects back to.
struct TCurrent {
  TChunk* Chunk = nullptr;
  char* Next = nullptr;
  char* End = nullptr;
  uint32_t Made = 0;
  // Objects given back to Returning and not yet taken off its count: a tree released
  // in the order it was made gives back a chunk's objects one after another, and so
  // pays one atomic operation per chunk instead of one per object.
  TChunk* Returning = nullptr;
  uint32_t Returned = 0;

  ~TCurrent() {
    Settle();
    Leave();
  }

  void Settle() noexcept {
    if (Returning) Drop(Returning, Returned);
    Returning = nullptr;
    Returned = 0;
  }

  void Leave() noexcept {
    if (Chunk) Drop(Chunk, KBias - Made);
    Chunk = nullptr;
    Next = End = nullptr;
    Made = 0;
  }

  void Enter() {
    void* LMemory = TakeChunk();
    Chunk = new (LMemory) TChunk();
    Next = static_cast<char*>(LMemory) + sizeof(TChunk);
    End = static_cast<char*>(LMemory) + KChunk;
  }
};

thread_local TCurrent t_Current;

}  // namespace

void* Allocate(size_t ASize) {
  if constexpr (KAddressSanitizer) return ::operator new(ASize);
  const size_t LSize = (ASize + KAlign - 1) & ~(KAlign - 1);
  TCurrent& LCurrent = t_Current;
  if (size_t(LCurrent.End - LCurrent.Next) < LSize) {
    LCurrent.Leave();
    LCurrent.Enter();
  }
  void* LPlace = LCurrent.Next;
  LCurrent.Next += LSize;
  ++LCurrent.Made;
  return LPlace;
}

void Free(void* APlace) noexcept {
  if constexpr (KAddressSanitizer) return ::operator delete(APlace);
  if (!APlace) return;
  auto* LChunk = reinterpret_cast<TChunk*>(reinterpret_cast<uintptr_t>(APlace) & ~uintptr_t(KChunk - 1));
  TCurrent& LCurrent = t_Current;
  if (LChunk != LCurrent.Returning) {
    LCurrent.Settle();
    LCurrent.Returning = LChunk;
  }
  ++LCurrent.Returned;
}

}  // namespace vantrel::chunk_pool
