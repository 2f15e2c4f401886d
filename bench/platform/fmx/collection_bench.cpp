// A collection's everyday operations at two sizes (5,000 and 20,000 items): adding,
// deleting by place (the filter loop "delete this one, else go on", from the front, the
// middle and the back), inserting by place, taking items out by their pointer (in a
// filter loop, at random, from the middle with a look at a place after each), clearing,
// and asking for places and ids. Each reports the time per call ("ns_per_call"); the
// items are the size of a small game object and lie spread over the heap, as they do in
// a game. Built unchanged against an older build of the collection, the same figures
// compare the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/fmx/classes.h"

namespace vantrel {
namespace {

class TBenchItem : public TCollectionItem {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TBenchItem>("TBenchItem", "Bench", TCollectionItem::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  char Payload[192] = {};
};

using TClock = std::chrono::steady_clock;

// A collection of ACount items, with other allocations between them.
TObjectPtr<TCollection> Filled(int ACount) {
  TObjectPtr<TCollection> LList(New<TCollection>(TBenchItem::ClassInfo()));
  std::vector<std::unique_ptr<char[]>> LBetween;
  LBetween.reserve(size_t(ACount));
  for (int I = 0; I < ACount; ++I) {
    LList->Add();
    LBetween.emplace_back(new char[96 + (I * 37) % 160]);
  }
  return LList;
}

// Times AWork(list, size) on a fresh collection per iteration; AWork returns the number of
// calls it made.
template <class F>
void Run(benchmark::State& AState, bool AFilled, F&& AWork) {
  const int LSize = int(AState.range(0));
  double LSeconds = 0, LCalls = 0;
  for (auto _ : AState) {
    TObjectPtr<TCollection> LList = AFilled ? Filled(LSize) : TObjectPtr<TCollection>(New<TCollection>(TBenchItem::ClassInfo()));
    const auto LStart = TClock::now();
    LCalls += double(AWork(*LList, LSize));
    const double LTime = std::chrono::duration<double>(TClock::now() - LStart).count();
    LSeconds += LTime;
    AState.SetIterationTime(LTime);
  }
  AState.counters["ns_per_call"] = LCalls > 0 ? LSeconds / LCalls * 1e9 : 0;
}

#define COLLECTION_BENCH(NAME) \
  BENCHMARK(NAME)->Arg(5000)->Arg(20000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond)

void BM_CollectionAdd(benchmark::State& AState) {
  Run(AState, false, [](TCollection& AList, int ASize) {
    for (int I = 0; I < ASize; ++I) AList.Add();
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionAdd);

// Every second item taken out by ATakeOut(list, place), walking forward by place (the
// filter loop "take this one out, else go on"); the number taken out.
template <class F>
int TakeEverySecond(TCollection& AList, F&& ATakeOut) {
  int LCalls = 0;
  bool LTake = false;
  for (int I = 0; I < AList.Count();) {
    if (LTake) {
      ATakeOut(AList, I);
      ++LCalls;
    } else {
      ++I;
    }
    LTake = !LTake;
  }
  return LCalls;
}

void BM_CollectionDeleteFilter(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int) {
    return TakeEverySecond(AList, [](TCollection& ATheList, int AIndex) { ATheList.Delete(AIndex); });
  });
}
COLLECTION_BENCH(BM_CollectionDeleteFilter);

void BM_CollectionDeleteFront(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    while (AList.Count() > 0) AList.Delete(0);
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionDeleteFront);

void BM_CollectionDeleteMiddle(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    while (AList.Count() > 0) AList.Delete(AList.Count() / 2);
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionDeleteMiddle);

void BM_CollectionDeleteBack(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    while (AList.Count() > 0) AList.Delete(AList.Count() - 1);
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionDeleteBack);

void BM_CollectionInsertFront(benchmark::State& AState) {
  Run(AState, false, [](TCollection& AList, int ASize) {
    for (int I = 0; I < ASize; ++I) AList.Insert(0);
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionInsertFront);

void BM_CollectionInsertMiddle(benchmark::State& AState) {
  Run(AState, false, [](TCollection& AList, int ASize) {
    for (int I = 0; I < ASize; ++I) AList.Insert(AList.Count() / 2);
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionInsertMiddle);

// Every second item freed by its pointer, walking forward by place.
void BM_CollectionRemoveFilter(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int) {
    return TakeEverySecond(AList, [](TCollection& ATheList, int AIndex) { ATheList.Items(AIndex)->Free(); });
  });
}
COLLECTION_BENCH(BM_CollectionRemoveFilter);

void BM_CollectionRemoveRandom(benchmark::State& AState) {
  const int LSize = int(AState.range(0));
  std::vector<int> LOrder(size_t(LSize), 0);
  for (int I = 0; I < LSize; ++I) LOrder[size_t(I)] = I;
  std::shuffle(LOrder.begin(), LOrder.end(), std::mt19937(5));
  Run(AState, true, [&](TCollection& AList, int ASize) {
    std::vector<TCollectionItem*> LItems;
    LItems.reserve(size_t(ASize));
    for (int I = 0; I < ASize; ++I) LItems.push_back(AList.Items(I));
    for (const int LAt : LOrder) LItems[size_t(LAt)]->SetCollection(nullptr);
    for (TCollectionItem* LItem : LItems) LItem->Free();
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionRemoveRandom);

// The item in the middle freed by its pointer, then the last one's place asked for.
void BM_CollectionRemoveMiddleThenIndex(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    int LSum = 0;
    while (AList.Count() > 1) {
      AList.Items(AList.Count() / 2)->Free();
      LSum += AList.Items(AList.Count() - 1)->Index();
    }
    benchmark::DoNotOptimize(LSum);
    return ASize - 1;
  });
}
COLLECTION_BENCH(BM_CollectionRemoveMiddleThenIndex);

void BM_CollectionClear(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    AList.Clear();
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionClear);

// The place of every item, by the item.
void BM_CollectionIndexOf(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    int64_t LSum = 0;
    for (int I = 0; I < ASize; ++I) LSum += AList.Items(I)->Index();
    if (LSum != int64_t(ASize) * (ASize - 1) / 2) std::abort();
    return ASize;
  });
}
COLLECTION_BENCH(BM_CollectionIndexOf);

// The same after every fourth item went from the back half.
void BM_CollectionIndexOfAfterRemovals(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    for (int I = ASize - 1; I >= ASize / 2; I -= 4) AList.Items(I)->Free();
    int64_t LSum = 0;
    for (int I = 0; I < AList.Count(); ++I) LSum += AList.Items(I)->Index();
    benchmark::DoNotOptimize(LSum);
    return AList.Count();
  });
}
COLLECTION_BENCH(BM_CollectionIndexOfAfterRemovals);

void BM_CollectionFindItemID(benchmark::State& AState) {
  Run(AState, true, [](TCollection& AList, int ASize) {
    int LFound = 0;
    for (int I = 0; I < ASize; I += 50) LFound += AList.FindItemID(AList.Items(I)->ID()) != nullptr;
    benchmark::DoNotOptimize(LFound);
    return (ASize + 49) / 50;
  });
}
COLLECTION_BENCH(BM_CollectionFindItemID);

}  // namespace
}  // namespace vantrel
