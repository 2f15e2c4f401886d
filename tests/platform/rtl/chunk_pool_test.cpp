// The chunk pool: what it hands out is aligned, never overlaps while alive, and may be
// given back in any order, from any thread, also after the thread that made it is gone.
#include "platform/rtl/chunk_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

struct TPiece {
  void* Place;
  size_t Size;
  uint8_t Fill;
};

// Pieces of every size up to the largest, each filled with its own byte.
std::vector<TPiece> MakePieces(size_t ACount, uint32_t ASeed) {
  std::mt19937 LRandom(ASeed);
  std::vector<TPiece> LPieces;
  for (size_t I = 0; I < ACount; ++I) {
    const size_t LSize = 1 + LRandom() % chunk_pool::KLargest;
    TPiece LPiece{chunk_pool::Allocate(LSize), LSize, uint8_t(I * 31 + 7)};
    std::memset(LPiece.Place, LPiece.Fill, LSize);
    LPieces.push_back(LPiece);
  }
  return LPieces;
}

bool Intact(const TPiece& APiece) {
  const auto* LBytes = static_cast<const uint8_t*>(APiece.Place);
  return std::all_of(LBytes, LBytes + APiece.Size, [&](uint8_t B) { return B == APiece.Fill; });
}

TEST(ChunkPool, PiecesAreAlignedAndKeepTheirBytes) {
  std::vector<TPiece> LPieces = MakePieces(20000, 1);
  for (const TPiece& P : LPieces) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(P.Place) % alignof(std::max_align_t), 0u);
    ASSERT_TRUE(Intact(P));
  }
  // Half of them go, in a shuffled order; new ones take no room of those still alive.
  std::shuffle(LPieces.begin(), LPieces.end(), std::mt19937(2));
  for (size_t I = 0; I < LPieces.size() / 2; ++I) chunk_pool::Free(LPieces[I].Place);
  LPieces.erase(LPieces.begin(), LPieces.begin() + std::ptrdiff_t(LPieces.size() / 2));
  std::vector<TPiece> LMore = MakePieces(20000, 3);
  for (const TPiece& P : LPieces) ASSERT_TRUE(Intact(P));
  for (const TPiece& P : LMore) ASSERT_TRUE(Intact(P));
  for (const TPiece& P : LPieces) chunk_pool::Free(P.Place);
  for (const TPiece& P : LMore) chunk_pool::Free(P.Place);
  chunk_pool::Free(nullptr);
}

TEST(ChunkPool, PiecesOutliveTheThreadThatMadeThem) {
  std::vector<TPiece> LPieces;
  std::thread([&] { LPieces = MakePieces(10000, 4); }).join();
  // Made here while the other thread's pieces are alive: no overlap with them.
  std::vector<TPiece> LHere = MakePieces(10000, 5);
  for (const TPiece& P : LPieces) ASSERT_TRUE(Intact(P));
  // Given back by a thread that made none of them, in either order.
  std::thread([&] {
    for (auto I = LPieces.rbegin(); I != LPieces.rend(); ++I) chunk_pool::Free(I->Place);
  }).join();
  for (const TPiece& P : LHere) ASSERT_TRUE(Intact(P));
  for (const TPiece& P : LHere) chunk_pool::Free(P.Place);
}

TEST(ChunkPool, ThreadsMakeAndFreeAtOnce) {
  std::vector<std::thread> LThreads;
  std::vector<std::vector<TPiece>> LMade(4);
  for (size_t T = 0; T < LMade.size(); ++T)
    LThreads.emplace_back([&, T] { LMade[T] = MakePieces(20000, uint32_t(10 + T)); });
  for (std::thread& T : LThreads) T.join();
  LThreads.clear();
  // Each thread gives back another one's pieces.
  for (size_t T = 0; T < LMade.size(); ++T)
    LThreads.emplace_back([&, T] {
      for (const TPiece& P : LMade[(T + 1) % LMade.size()]) {
        EXPECT_TRUE(Intact(P));
        chunk_pool::Free(P.Place);
      }
    });
  for (std::thread& T : LThreads) T.join();
}

// Containers grow through the pool and past its largest piece into the heap, keeping
// their elements, and are copied and freed in either order.
TEST(ChunkPool, ContainersKeepTheirElementsAsTheyGrow) {
  using TList = std::vector<uint64_t, chunk_pool::TAllocator<uint64_t>>;
  TList LList;
  for (uint64_t I = 0; I < 5000; ++I) {
    LList.push_back(I * 2654435761u);
    if (I % 997 == 0) {
      for (uint64_t J = 0; J <= I; ++J) ASSERT_EQ(LList[J], J * 2654435761u);
    }
  }
  auto LCopy = std::make_unique<TList>(LList);
  TList LSmall(LList.begin(), LList.begin() + 3);
  LList.clear();
  LList.shrink_to_fit();
  ASSERT_EQ(LCopy->size(), 5000u);
  EXPECT_EQ((*LCopy)[4999], 4999 * uint64_t(2654435761u));
  LCopy.reset();
  EXPECT_EQ(LSmall[2], 2 * uint64_t(2654435761u));
}

}  // namespace
}  // namespace vantrel
