// Containers of the run-time library: dictionaries that enumerate in insertion order
// (results such as file output and draw order depend on it), owning dictionaries and
// lists, a stack, a FIFO queue and a list guarded by its own lock.
//
// Plain lists are std::vector; these types exist where the engine needs the platform's
// behaviour (its errors, ownership or order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace containers_detail {
// Pop, Peek or Dequeue on an empty stack or queue.
[[noreturn]] void RaiseEmpty();
}  // namespace containers_detail

// Hash for string keys that also accepts string views and literals without a copy.
struct TStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view AKey) const { return std::hash<std::string_view>{}(AKey); }
};

// Case-insensitive (ASCII) hash and equality for string keys, as the platform's
// case-insensitive dictionaries compare identifiers.
struct TTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view AKey) const;
};
struct TTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view A, std::string_view B) const;
};

template <class K>
using TDefaultHash = std::conditional_t<std::is_same_v<K, std::string>, TStringHash, std::hash<K>>;

// What a dictionary does with a value that leaves it (removed, replaced, cleared).
struct TKeepValues {
  template <class V>
  void Dispose(V&) const {}
};

// Insertion-ordered hash dictionary. Entries sit in a vector in insertion order (removed
// ones leave a gap that is compacted away once gaps outnumber entries); an open-addressed
// index of entry numbers finds keys. AddOrSetValue on an existing key keeps its place.
template <class K, class V, class THash = TDefaultHash<K>, class TEqual = std::equal_to<>,
          class TDisposer = TKeepValues>
class TDictionary {
 public:
  struct TPair {
    const K Key;
    V Value;
  };

 private:
  struct TEntry {
    size_t Hash;
    std::optional<TPair> Item;  // empty: removed
  };

  template <class TProject, bool AConst>
  class TIterator {
    using TEntries = std::conditional_t<AConst, const std::vector<TEntry>, std::vector<TEntry>>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using reference = decltype(TProject{}(std::declval<std::conditional_t<AConst, const TPair&, TPair&>>()));
    using value_type = std::remove_cvref_t<reference>;
    using pointer = std::add_pointer_t<reference>;

    TIterator() = default;
    TIterator(TEntries* AEntries, size_t AIndex) : FEntries(AEntries), FIndex(AIndex) { Skip(); }
    reference operator*() const { return TProject{}(*(*FEntries)[FIndex].Item); }
    pointer operator->() const { return &**this; }
    TIterator& operator++() {
      ++FIndex;
      Skip();
      return *this;
    }
    TIterator operator++(int) {
      TIterator Old = *this;
      ++*this;
      return Old;
    }
    bool operator==(const TIterator& AOther) const { return FIndex == AOther.FIndex; }

   private:
    void Skip() {
      while (FIndex < FEntries->size() && !(*FEntries)[FIndex].Item) ++FIndex;
    }
    TEntries* FEntries = nullptr;
    size_t FIndex = 0;
  };

  struct TWhole {
    template <class P>
    P& operator()(P& APair) const { return APair; }
  };
  struct TKeyOf {
    template <class P>
    const K& operator()(P& APair) const { return APair.Key; }
  };
  struct TValueOf {
    template <class P>
    auto& operator()(P& APair) const { return APair.Value; }
  };

  template <class TProject, bool AConst>
  class TView {
    using TOwner = std::conditional_t<AConst, const TDictionary, TDictionary>;

   public:
    explicit TView(TOwner& AOwner) : FOwner(AOwner) {}
    TIterator<TProject, AConst> begin() const { return {&FOwner.FEntries, 0}; }
    TIterator<TProject, AConst> end() const { return {&FOwner.FEntries, FOwner.FEntries.size()}; }
    int32_t Count() const { return FOwner.Count(); }
    auto ToArray() const {
      std::vector<std::remove_cvref_t<decltype(*begin())>> Result;
      Result.reserve(FOwner.FLive);
      for (const auto& Item : *this) Result.push_back(Item);
      return Result;
    }

   private:
    TOwner& FOwner;
  };

 public:
  using iterator = TIterator<TWhole, false>;
  using const_iterator = TIterator<TWhole, true>;

  TDictionary() = default;
  explicit TDictionary(TDisposer ADisposer) : FDisposer(std::move(ADisposer)) {}
  TDictionary(const TDictionary&) = default;
  TDictionary(TDictionary&& AOther) noexcept { Swap(AOther); }
  TDictionary& operator=(const TDictionary& AOther) {
    if (this != &AOther) {
      TDictionary Copy(AOther);
      Clear();
      Swap(Copy);
    }
    return *this;
  }
  TDictionary& operator=(TDictionary&& AOther) noexcept {
    if (this != &AOther) {
      Clear();
      Swap(AOther);
    }
    return *this;
  }
  ~TDictionary() { Clear(); }

  int32_t Count() const { return static_cast<int32_t>(FLive); }
  bool IsEmpty() const { return FLive == 0; }

  // Raises EListError "Duplicates not allowed" (SDuplicateItem) when the key is present.
  void Add(const K& AKey, V AValue) {
    const size_t Hash = FHash(AKey);
    if (FindEntry(AKey, Hash) != KNone) RaiseDuplicateItem();
    Append(Hash, AKey, std::move(AValue));
  }

  // Replaces the value of a present key in place (the old one is disposed of), or adds.
  void AddOrSetValue(const K& AKey, V AValue) {
    const size_t Hash = FHash(AKey);
    const uint32_t Index = FindEntry(AKey, Hash);
    if (Index == KNone) {
      Append(Hash, AKey, std::move(AValue));
      return;
    }
    Replace(FEntries[Index].Item->Value, std::move(AValue));
  }

  // The value of a key and false when it is present; otherwise the key is added with a
  // value-initialised value, and its new value comes back with true. One lookup either way.
  std::pair<V*, bool> TryEmplace(const K& AKey) {
    const size_t Hash = FHash(AKey);
    if (const uint32_t Index = FindEntry(AKey, Hash); Index != KNone) return {&FEntries[Index].Item->Value, false};
    Append(Hash, AKey, V());
    return {&FEntries.back().Item->Value, true};
  }

  // Asks the processor for the memory a lookup of the key will read first, so that a
  // caller can overlap the waits of several lookups in a large dictionary.
  template <class Q>
  void Prefetch(const Q& AKey) const {
    if (!FIndex.empty()) __builtin_prefetch(&FIndex[FirstSlot(FHash(AKey))]);
  }

  // Room for ACount keys in all: adding up to that many rebuilds nothing.
  void Reserve(size_t ACount) {
    FEntries.reserve(ACount);
    size_t Size = FIndex.empty() ? 8 : FIndex.size();
    while (ACount * 2 > Size) Size *= 2;
    if (Size > FIndex.size()) Rebuild(Size);
  }

  template <class Q>
  bool ContainsKey(const Q& AKey) const {
    return FindEntry(AKey, FHash(AKey)) != KNone;
  }

  // The value of a key, or null.
  template <class Q>
  V* Find(const Q& AKey) {
    const uint32_t Index = FindEntry(AKey, FHash(AKey));
    return Index == KNone ? nullptr : &FEntries[Index].Item->Value;
  }
  template <class Q>
  const V* Find(const Q& AKey) const {
    return const_cast<TDictionary*>(this)->Find(AKey);
  }

  template <class Q>
  bool TryGetValue(const Q& AKey, V& AValue) const {
    const V* Found = Find(AKey);
    if (!Found) return false;
    AValue = *Found;
    return true;
  }

  // Raises EListError SItemNotFound when the key is absent.
  template <class Q>
  V& Items(const Q& AKey) {
    V* Found = Find(AKey);
    if (!Found) RaiseItemNotFound();
    return *Found;
  }
  template <class Q>
  const V& Items(const Q& AKey) const {
    return const_cast<TDictionary*>(this)->Items(AKey);
  }
  // Replaces the value of a present key; raises EListError SItemNotFound otherwise.
  template <class Q>
  void SetItems(const Q& AKey, V AValue) {
    Replace(Items(AKey), std::move(AValue));
  }

  // Removes a key (nothing happens when it is absent); the others keep their order.
  template <class Q>
  void Remove(const Q& AKey) {
    const size_t Hash = FHash(AKey);
    const size_t Slot = FindSlot(AKey, Hash);
    if (Slot == KNoSlot) return;
    const uint32_t Index = FIndex[Slot];
    FIndex[Slot] = KDeleted;
    std::optional<TPair> Item = std::move(FEntries[Index].Item);
    FEntries[Index].Item.reset();
    --FLive;
    while (!FEntries.empty() && !FEntries.back().Item) FEntries.pop_back();
    if (FEntries.size() - FLive > 8 && FEntries.size() - FLive > FLive) Rebuild(FIndex.size());
    FDisposer.Dispose(Item->Value);
  }

  // The dictionary is empty before the values are disposed of, so a value's destructor
  // that looks at the dictionary finds no freed entries.
  void Clear() {
    std::vector<TEntry> Old;
    Old.swap(FEntries);
    FIndex.clear();
    FLive = 0;
    FUsedSlots = 0;
    for (TEntry& Entry : Old) {
      if (Entry.Item) FDisposer.Dispose(Entry.Item->Value);
    }
  }

  iterator begin() { return {&FEntries, 0}; }
  iterator end() { return {&FEntries, FEntries.size()}; }
  const_iterator begin() const { return {&FEntries, 0}; }
  const_iterator end() const { return {&FEntries, FEntries.size()}; }

  TView<TKeyOf, true> Keys() const { return TView<TKeyOf, true>(*this); }
  TView<TValueOf, true> Values() const { return TView<TValueOf, true>(*this); }
  TView<TValueOf, false> Values() { return TView<TValueOf, false>(*this); }

 protected:
  TDisposer& Disposer() { return FDisposer; }
  const TDisposer& Disposer() const { return FDisposer; }

 private:
  static constexpr uint32_t KNone = 0xFFFFFFFFu;   // no entry / empty index slot
  static constexpr uint32_t KDeleted = 0xFFFFFFFEu;  // index slot of a removed entry
  static constexpr size_t KNoSlot = ~size_t(0);

  size_t FirstSlot(size_t AHash) const {
    // Fibonacci hashing spreads hashes that vary only in their low or high bits
    // (pointers, small integers) over the whole table.
    return static_cast<size_t>((static_cast<uint64_t>(AHash) * 0x9E3779B97F4A7C15ull) >> FShift);
  }

  template <class Q>
  size_t FindSlot(const Q& AKey, size_t AHash) const {
    if (FIndex.empty()) return KNoSlot;
    const size_t Mask = FIndex.size() - 1;
    for (size_t Slot = FirstSlot(AHash);; Slot = (Slot + 1) & Mask) {
      const uint32_t Index = FIndex[Slot];
      if (Index == KNone) return KNoSlot;
      if (Index != KDeleted && FEntries[Index].Hash == AHash && FEqual(FEntries[Index].Item->Key, AKey)) {
        return Slot;
      }
    }
  }

  template <class Q>
  uint32_t FindEntry(const Q& AKey, size_t AHash) const {
    const size_t Slot = FindSlot(AKey, AHash);
    return Slot == KNoSlot ? KNone : FIndex[Slot];
  }

  void Append(size_t AHash, const K& AKey, V&& AValue) {
    // Keep at most half of the index in use (entries and removal marks).
    if ((FUsedSlots + 1) * 2 > FIndex.size()) {
      size_t Size = FIndex.empty() ? 8 : FIndex.size();
      while ((FLive + 1) * 2 > Size) Size *= 2;
      Rebuild(Size);
    }
    FEntries.push_back(TEntry{AHash, TPair{AKey, std::move(AValue)}});
    Place(static_cast<uint32_t>(FEntries.size() - 1));
    ++FLive;
  }

  void Place(uint32_t AIndex) {
    const size_t Mask = FIndex.size() - 1;
    size_t Slot = FirstSlot(FEntries[AIndex].Hash);
    while (FIndex[Slot] != KNone) Slot = (Slot + 1) & Mask;
    FIndex[Slot] = AIndex;
    ++FUsedSlots;
  }

  // Drops the gaps of removed entries and rebuilds the index with ASize slots.
  void Rebuild(size_t ASize) {
    if (FLive != FEntries.size()) {
      std::vector<TEntry> Packed;
      Packed.reserve(FLive);
      for (TEntry& Entry : FEntries) {
        if (Entry.Item) Packed.push_back(std::move(Entry));
      }
      FEntries = std::move(Packed);
    }
    FIndex.assign(ASize, KNone);
    FShift = 64;
    for (size_t Size = ASize; Size > 1; Size >>= 1) --FShift;
    FUsedSlots = 0;
    for (uint32_t Index = 0; Index < FEntries.size(); ++Index) Place(Index);
  }

  void Replace(V& ASlot, V&& AValue) {
    if constexpr (std::is_pointer_v<V>) {
      if (ASlot == AValue) return;  // an owning dictionary must not free what it keeps
    }
    V Old = std::move(ASlot);
    ASlot = std::move(AValue);
    FDisposer.Dispose(Old);
  }

  void Swap(TDictionary& AOther) noexcept {
    std::swap(FEntries, AOther.FEntries);
    std::swap(FIndex, AOther.FIndex);
    std::swap(FLive, AOther.FLive);
    std::swap(FUsedSlots, AOther.FUsedSlots);
    std::swap(FShift, AOther.FShift);
    std::swap(FDisposer, AOther.FDisposer);
  }

  std::vector<TEntry> FEntries;
  std::vector<uint32_t> FIndex;  // power-of-two size; entry numbers, KNone or KDeleted
  size_t FLive = 0;
  size_t FUsedSlots = 0;
  unsigned FShift = 64;
  [[no_unique_address]] THash FHash;
  [[no_unique_address]] TEqual FEqual;
  [[no_unique_address]] TDisposer FDisposer;
};

// A dictionary whose string keys compare without regard to ASCII case.
template <class V>
using TTextDictionary = TDictionary<std::string, V, TTextHash, TTextEqual>;

// Frees the values (objects) that leave an owning dictionary, when it owns them.
struct TOwnedValues {
  bool OwnsValues = true;
  template <class T>
  void Dispose(T*& AValue) const {
    if (OwnsValues) delete AValue;
    AValue = nullptr;
  }
};

// Dictionary of objects that frees its values when they are removed, replaced by
// another object, cleared or when the dictionary goes (unless OwnsValues is false).
template <class K, class T, class THash = TDefaultHash<K>, class TEqual = std::equal_to<>>
class TObjectDictionary : public TDictionary<K, T*, THash, TEqual, TOwnedValues> {
  using TBase = TDictionary<K, T*, THash, TEqual, TOwnedValues>;

 public:
  explicit TObjectDictionary(bool AOwnsValues = true) : TBase(TOwnedValues{AOwnsValues}) {}
  TObjectDictionary(const TObjectDictionary&) = delete;
  TObjectDictionary& operator=(const TObjectDictionary&) = delete;
  TObjectDictionary(TObjectDictionary&&) noexcept = default;
  TObjectDictionary& operator=(TObjectDictionary&&) noexcept = default;

  bool OwnsValues() const { return this->Disposer().OwnsValues; }
  void SetOwnsValues(bool AValue) { this->Disposer().OwnsValues = AValue; }
};

// List of objects that frees its items on Delete, Remove, Clear, replacement and
// destruction when OwnsObjects is set (the default). Items may be null. TAllocator: where
// the list of pointers lives.
template <class T, class TAllocator = std::allocator<T*>>
class TObjectList {
 public:
  explicit TObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  TObjectList(TObjectList&& AOther) noexcept
      : FItems(std::move(AOther.FItems)), FOwnsObjects(AOther.FOwnsObjects) {
    AOther.FItems.clear();
  }
  TObjectList& operator=(TObjectList&& AOther) noexcept {
    if (this != &AOther) {
      Clear();
      FItems = std::move(AOther.FItems);
      AOther.FItems.clear();
      FOwnsObjects = AOther.FOwnsObjects;
    }
    return *this;
  }
  ~TObjectList() { Clear(); }

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool AValue) { FOwnsObjects = AValue; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Room for ACapacity items without growing (never less than Count()).
  void SetCapacity(int32_t ACapacity) {
    if (ACapacity > 0) FItems.reserve(static_cast<size_t>(ACapacity));
  }

  // Returns the index of the new item.
  int32_t Add(T* AItem) {
    FItems.push_back(AItem);
    return Count() - 1;
  }
  void Insert(int32_t AIndex, T* AItem) {
    if (AIndex < 0 || AIndex > Count()) RaiseListIndexError(AIndex, Count() + 1);
    FItems.insert(FItems.begin() + AIndex, AItem);
  }
  T* Items(int32_t AIndex) const { return FItems[CheckIndex(AIndex)]; }
  void SetItems(int32_t AIndex, T* AItem) {
    T*& Slot = FItems[CheckIndex(AIndex)];
    if (Slot == AItem) return;
    T* Old = Slot;
    Slot = AItem;
    Dispose(Old);
  }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }
  int32_t IndexOf(const T* AItem) const {
    for (size_t I = 0; I < FItems.size(); ++I) {
      if (FItems[I] == AItem) return static_cast<int32_t>(I);
    }
    return -1;
  }
  void Delete(int32_t AIndex) {
    T* Old = FItems[CheckIndex(AIndex)];
    FItems.erase(FItems.begin() + AIndex);
    Dispose(Old);
  }
  // Removes (and frees, when owning) the first occurrence; returns its index or -1.
  int32_t Remove(const T* AItem) {
    const int32_t Index = IndexOf(AItem);
    if (Index >= 0) Delete(Index);
    return Index;
  }
  // Takes the first occurrence out without freeing it; returns it, or null.
  T* Extract(const T* AItem) {
    const int32_t Index = IndexOf(AItem);
    if (Index < 0) return nullptr;
    T* Item = FItems[static_cast<size_t>(Index)];
    FItems.erase(FItems.begin() + Index);
    return Item;
  }
  void Clear() {
    std::vector<T*, TAllocator> Old;
    Old.swap(FItems);
    for (T* Item : Old) Dispose(Item);
  }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  size_t CheckIndex(int32_t AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) RaiseListIndexError(AIndex, Count());
    return static_cast<size_t>(AIndex);
  }
  void Dispose(T* AItem) {
    if (FOwnsObjects) delete AItem;
  }

  std::vector<T*, TAllocator> FItems;
  bool FOwnsObjects;
};

// Last-in first-out stack. Pop and Peek on an empty stack raise EListError.
template <class T>
class TStack {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void Push(T AItem) { FItems.push_back(std::move(AItem)); }
  T Pop() {
    if (FItems.empty()) containers_detail::RaiseEmpty();
    T Item = std::move(FItems.back());
    FItems.pop_back();
    return Item;
  }
  T& Peek() {
    if (FItems.empty()) containers_detail::RaiseEmpty();
    return FItems.back();
  }
  void Clear() { FItems.clear(); }
  // From the bottom of the stack to its top.
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<T> FItems;
};

// First-in first-out queue. Dequeue and Peek on an empty queue raise EListError.
template <class T>
class TQueue {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void Enqueue(T AItem) { FItems.push_back(std::move(AItem)); }
  T Dequeue() {
    if (FItems.empty()) containers_detail::RaiseEmpty();
    T Item = std::move(FItems.front());
    FItems.pop_front();
    return Item;
  }
  T& Peek() {
    if (FItems.empty()) containers_detail::RaiseEmpty();
    return FItems.front();
  }
  void Clear() { FItems.clear(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::deque<T> FItems;
};

// A list shared between threads: LockList locks it (re-entrantly) and hands it out,
// UnlockList releases it. For an owning list use std::unique_ptr items.
template <class T>
class TThreadList {
 public:
  // Holds the list's lock for a scope and gives access to the list.
  class TLocked {
   public:
    explicit TLocked(TThreadList& AOwner) : FOwner(AOwner), FList(AOwner.LockList()) {}
    ~TLocked() { FOwner.UnlockList(); }
    TLocked(const TLocked&) = delete;
    TLocked& operator=(const TLocked&) = delete;
    std::vector<T>& operator*() const { return FList; }
    std::vector<T>* operator->() const { return &FList; }

   private:
    TThreadList& FOwner;
    std::vector<T>& FList;
  };

  std::vector<T>& LockList() {
    FLock.lock();
    return FList;
  }
  void UnlockList() { FLock.unlock(); }
  TLocked Locked() { return TLocked(*this); }

  void Add(T AItem) {
    std::lock_guard Lock(FLock);
    FList.push_back(std::move(AItem));
  }
  // Removes the first item equal to AItem (or, for smart pointers, holding it).
  template <class Q>
  void Remove(const Q& AItem) {
    std::vector<T> Removed;  // destroyed outside the lock
    {
      std::lock_guard Lock(FLock);
      for (auto It = FList.begin(); It != FList.end(); ++It) {
        bool Same;
        if constexpr (requires { *It == AItem; }) {
          Same = *It == AItem;
        } else {
          Same = It->get() == AItem;  // smart pointers found by the object they hold
        }
        if (Same) {
          Removed.push_back(std::move(*It));
          FList.erase(It);
          break;
        }
      }
    }
  }
  void Clear() {
    std::vector<T> Removed;
    {
      std::lock_guard Lock(FLock);
      Removed.swap(FList);
    }
  }

 private:
  std::recursive_mutex FLock;
  std::vector<T> FList;
};

}  // namespace vantrel
