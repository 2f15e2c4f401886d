// Insertion-ordered dictionaries, owning containers, stack, queue and the locked list.
#include "platform/rtl/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

// Flattens a dictionary into pairs in iteration order, so comparing with a vector checks both the
// contents and the order.
template <class D>
std::vector<std::pair<std::string, int>> Contents(const D& ADict) {
  std::vector<std::pair<std::string, int>> Result;
  for (const auto& Pair : ADict) Result.emplace_back(Pair.Key, Pair.Value);
  return Result;
}

// Keys come from 300 names, so duplicates, removals and re-adds are frequent. Cases 2 and 3 fall
// to default, so a third of the steps remove.
TEST(Dictionary, KeepsInsertionOrderThroughAddsRemovesAndReplacements) {
  // A random run of operations against a plain vector of pairs as the reference: it
  // crosses index growth, removal marks and compaction many times.
  std::mt19937 Random(12345);
  TDictionary<std::string, int> Dict;
  std::vector<std::pair<std::string, int>> Reference;
  auto FindRef = [&](const std::string& AKey) {
    return std::find_if(Reference.begin(), Reference.end(), [&](const auto& P) { return P.first == AKey; });
  };
  for (int Step = 0; Step < 20000; ++Step) {
    const std::string Key = "k" + std::to_string(Random() % 300);
    const int Value = static_cast<int>(Random() % 1000);
    // Looked up before the operation, so each branch knows whether the key was already present.
    auto It = FindRef(Key);
    switch (Random() % 6) {
      case 4: {
        // One lookup: the present value, or a new zero at the end.
        const auto [Slot, Added] = Dict.TryEmplace(Key);
        EXPECT_EQ(Added, It == Reference.end());
        if (Added) {
          EXPECT_EQ(*Slot, 0);
          *Slot = Value;
          Reference.emplace_back(Key, Value);
        } else {
          EXPECT_EQ(*Slot, It->second);
        }
        break;
      }
      case 5:
        // Room made ahead changes nothing that can be seen.
        Dict.Reserve(Random() % 600);
        break;
      case 0:
        if (It == Reference.end()) {
          Dict.Add(Key, Value);
          Reference.emplace_back(Key, Value);
        } else {
          EXPECT_THROW(Dict.Add(Key, Value), EListError);
        }
        break;
      case 1:
        Dict.AddOrSetValue(Key, Value);
        if (It == Reference.end()) {
          Reference.emplace_back(Key, Value);
        } else {
          // A replaced value keeps its place in the order, so the reference is changed in place,
          // not appended.
          It->second = Value;
        }
        break;
      default:
        Dict.Remove(Key);
        if (It != Reference.end()) Reference.erase(It);
        break;
    }
    ASSERT_EQ(Dict.Count(), static_cast<int32_t>(Reference.size()));
    // Count is checked every step; the full comparison walks every entry, so it runs only every 97
    // steps.
    if (Step % 97 == 0) {
      ASSERT_EQ(Contents(Dict), Reference) << "after step " << Step;
    }
  }
  ASSERT_EQ(Contents(Dict), Reference);
  for (const auto& [Key, Value] : Reference) {
    int Found = -1;
    ASSERT_TRUE(Dict.TryGetValue(Key, Found));
    EXPECT_EQ(Found, Value);
  }
  std::vector<std::string> Keys;
  for (const auto& Key : Dict.Keys()) Keys.push_back(Key);
  ASSERT_EQ(Keys.size(), Reference.size());
  // Keys and Values follow the same insertion order as iteration.
  EXPECT_EQ(Keys.front(), Reference.front().first);
  EXPECT_EQ(Dict.Values().ToArray().back(), Reference.back().second);
}

TEST(Dictionary, ErrorsCarryThePlatformTexts) {
  TDictionary<std::string, int> Dict;
  Dict.Add("a", 1);
  struct Case {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  };
  // Each case must throw EListError with exactly this message text.
  const Case Cases[] = {
      {"Add duplicate", [&] { Dict.Add("a", 2); }, "Duplicates not allowed"},
      {"Items missing", [&] { Dict.Items("b"); }, SItemNotFound},
      {"SetItems missing", [&] { Dict.SetItems("b", 3); }, SItemNotFound},
  };
  for (const Case& C : Cases) {
    try {
      C.Call();
      ADD_FAILURE() << C.Name << " did not raise";
    } catch (const EListError& E) {
      EXPECT_EQ(E.Message(), C.Message) << C.Name;
    }
  }
  EXPECT_EQ(Dict.Items("a"), 1);  // unchanged by the failed calls
  EXPECT_EQ(Dict.Count(), 1);
  Dict.Remove("missing");  // removing an absent key is not an error
  // Items returns a reference, so assigning to it changes the stored value.
  Dict.Items("a") = 5;
  EXPECT_EQ(*Dict.Find("a"), 5);
  EXPECT_EQ(Dict.Find("b"), nullptr);
  int Unchanged = 9;
  // On a miss, TryGetValue returns false and leaves its output as it was.
  EXPECT_FALSE(Dict.TryGetValue("b", Unchanged));
  EXPECT_EQ(Unchanged, 9);
}

TEST(Dictionary, PointerAndIntegerKeysAndCopies) {
  // Aligned pointers differ only in their upper bits: the index must still spread them.
  std::vector<std::unique_ptr<double[]>> Blocks;
  TDictionary<const double*, int> ByPointer;
  for (int I = 0; I < 2000; ++I) {
    // Each block is a separate heap allocation, so the 2000 keys are distinct.
    Blocks.emplace_back(new double[4]);
    ByPointer.Add(Blocks.back().get(), I);
  }
  for (int I = 0; I < 2000; I += 7) EXPECT_EQ(ByPointer.Items(Blocks[I].get()), I);

  TDictionary<int, std::string> Dict;
  // Multiples of 1024 share their low bits, like aligned pointers.
  for (int I = 0; I < 100; ++I) Dict.Add(I * 1024, std::to_string(I));
  TDictionary<int, std::string> Copy = Dict;
  // The copy is independent: clearing the original leaves all 100 entries in it.
  Dict.Clear();
  EXPECT_EQ(Dict.Count(), 0);
  EXPECT_FALSE(Dict.ContainsKey(0));
  EXPECT_EQ(Copy.Count(), 100);
  EXPECT_EQ(Copy.Items(99 * 1024), "99");
  Dict = std::move(Copy);
  EXPECT_EQ(Dict.Items(5 * 1024), "5");
}

TEST(Dictionary, TextKeysIgnoreCase) {
  TTextDictionary<int> Dict;
  Dict.Add("Position", 1);
  EXPECT_TRUE(Dict.ContainsKey("POSITION"));
  EXPECT_THROW(Dict.Add("position", 2), EListError);
  Dict.AddOrSetValue("POSITION", 3);
  EXPECT_EQ(Dict.Count(), 1);
  EXPECT_EQ(Dict.begin()->Key, "Position");  // the first spelling is kept
  EXPECT_EQ(Dict.Items("position"), 3);
  // The whole key must match; a prefix does not.
  EXPECT_FALSE(Dict.ContainsKey("Positio"));
}

// Counts live instances through a shared counter, so a test can see which objects a container
// freed.
struct TTracked {
  explicit TTracked(int& ALive) : Live(ALive) { ++Live; }
  ~TTracked() { --Live; }
  int& Live;
};

TEST(ObjectDictionary, FreesTheValuesItOwns) {
  int Live = 0;
  {
    TObjectDictionary<std::string, TTracked> Dict;
    Dict.Add("a", new TTracked(Live));
    Dict.Add("b", new TTracked(Live));
    Dict.Add("c", new TTracked(Live));
    TTracked* Kept = Dict.Items("c");
    // Setting the object a key already holds does not free it; otherwise the entry would be left
    // holding a freed object.
    Dict.AddOrSetValue("c", Kept);  // the same object again: kept, not freed
    EXPECT_EQ(Live, 3);
    Dict.AddOrSetValue("a", new TTracked(Live));  // replaced: the old one is freed
    EXPECT_EQ(Live, 3);
    Dict.Remove("b");
    EXPECT_EQ(Live, 2);
    EXPECT_EQ(Dict.Keys().ToArray(), (std::vector<std::string>{"a", "c"}));
  }
  EXPECT_EQ(Live, 0);

  TTracked Outside(Live);
  {
    // False makes the dictionary non-owning: Clear and destruction leave the object alive.
    TObjectDictionary<std::string, TTracked> Borrowing(false);
    Borrowing.Add("x", &Outside);
    Borrowing.Clear();
  }
  EXPECT_EQ(Live, 1);
}

TEST(ObjectList, FreesItsItemsWhenOwning) {
  int Live = 0;
  {
    TObjectList<TTracked> List;
    TTracked* A = new TTracked(Live);
    List.Add(A);
    List.Add(nullptr);  // lists may hold nil entries
    List.Add(new TTracked(Live));
    // The list is now [C, A, nil, B]. Remove frees A and returns its old index 1, leaving [C, nil,
    // B]. SetItems frees C, Delete frees its replacement, leaving [nil, B] with one live object.
    List.Insert(0, new TTracked(Live));
    EXPECT_EQ(List.IndexOf(A), 1);
    EXPECT_EQ(List.Remove(A), 1);
    EXPECT_EQ(Live, 2);
    List.SetItems(0, new TTracked(Live));
    EXPECT_EQ(Live, 2);
    List.Delete(0);
    EXPECT_EQ(Live, 1);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_THROW(List.Items(2), EListError);
    EXPECT_THROW(List.Items(-1), EListError);
    EXPECT_THROW(List.Insert(3, nullptr), EListError);
  }
  EXPECT_EQ(Live, 0);

  TTracked Outside(Live);
  {
    TObjectList<TTracked> Borrowing(false);
    Borrowing.Add(&Outside);
  }
  EXPECT_EQ(Live, 1);
}

TEST(StackAndQueue, OrderAndEmptyErrors) {
  TStack<int> Stack;
  TQueue<int> Queue;
  for (int I = 1; I <= 3; ++I) {
    Stack.Push(I);
    Queue.Enqueue(I);
  }
  // Peek does not remove: the stack shows the last push, the queue the first.
  EXPECT_EQ(Stack.Peek(), 3);
  EXPECT_EQ(Queue.Peek(), 1);
  std::vector<int> Popped, Dequeued;
  while (Stack.Count() > 0) Popped.push_back(Stack.Pop());
  while (Queue.Count() > 0) Dequeued.push_back(Queue.Dequeue());
  EXPECT_EQ(Popped, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Dequeued, (std::vector<int>{1, 2, 3}));
  // Popping, dequeuing or peeking an empty container throws EListError rather than returning a
  // value.
  EXPECT_THROW(Stack.Pop(), EListError);
  EXPECT_THROW(Stack.Peek(), EListError);
  EXPECT_THROW(Queue.Dequeue(), EListError);
  EXPECT_THROW(Queue.Peek(), EListError);
}

TEST(ThreadList, SharedBetweenThreads) {
  TThreadList<std::unique_ptr<int>> List;
  std::vector<std::thread> Workers;
  for (int T = 0; T < 4; ++T) {
    // Four threads each add 500 items: odd steps through Add, even steps by holding the lock, so
    // the list ends with 2000.
    Workers.emplace_back([&List, T] {
      for (int I = 0; I < 500; ++I) {
        if (I % 2) {
          List.Add(std::make_unique<int>(T));
        } else {
          auto Locked = List.Locked();
          Locked->push_back(std::make_unique<int>(T));
          auto Again = List.Locked();  // the lock is re-entrant
          // A second lock from the same thread gives the same list, rather than blocking.
          EXPECT_EQ(&*Again, &*Locked);
        }
      }
    });
  }
  for (auto& Worker : Workers) Worker.join();
  // LockList holds the lock until UnlockList. The pointer read here stays valid afterwards because
  // the list still owns the int.
  std::vector<std::unique_ptr<int>>& Items = List.LockList();
  EXPECT_EQ(Items.size(), 2000u);
  int* First = Items.front().get();
  List.UnlockList();
  // Remove finds the element holding this pointer and removes just that one, leaving 1999.
  List.Remove(First);
  EXPECT_EQ(List.Locked()->size(), 1999u);
  List.Clear();
  EXPECT_TRUE(List.Locked()->empty());
}

}  // namespace
}  // namespace vantrel
