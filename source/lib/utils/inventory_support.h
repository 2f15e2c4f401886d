// What the inventory's source files share and nobody else needs: its lock taken
// through an item, running on the main thread, and look-ups by id.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "lib/utils/inventory.h"
#include "platform/rtl/threads.h"

namespace vantrel::inventory_detail {

// Holds the inventory's lock for a scope; nothing without an inventory (an object
// outside every inventory is not shared).
class TLock {
 public:
  explicit TLock(const TVantrelInventory* AInventory) {
    if (AInventory) FLock = std::unique_lock(AInventory->Lock());
  }

 private:
  std::unique_lock<std::recursive_mutex> FLock;
};

// Runs AFunc on the main thread and waits for it; at once when called there. The
// caller holds no lock of the inventory, so the main thread can always get on.
template <class F>
auto OnMainThread(F&& AFunc) -> decltype(AFunc()) {
  using R = decltype(AFunc());
  if (TThread::IsMainThread()) return AFunc();
  if constexpr (std::is_void_v<R>) {
    TThread::Synchronize(nullptr, [&] { AFunc(); });
  } else {
    R LResult{};
    TThread::Synchronize(nullptr, [&] { LResult = AFunc(); });
    return LResult;
  }
}


// The first item of a collection with that id.
template <class TCollectionT>
auto FindById(std::recursive_mutex& ALock, const TCollectionT& ACollection, std::string_view AId)
    -> decltype(ACollection.Items(0)) {
  std::lock_guard LGuard(ALock);
  for (int I = 0; I < ACollection.Count(); ++I)
    if (ACollection.Items(I)->Id() == AId) return ACollection.Items(I);
  return nullptr;
}

// The first item of each id of a collection, for looking many ids up at once.
template <class TItem, class TCollectionT>
std::unordered_map<std::string, TItem*> IndexById(const TCollectionT& ACollection) {
  std::unordered_map<std::string, TItem*> LIndex;
  LIndex.reserve(size_t(ACollection.Count()));
  for (int I = 0; I < ACollection.Count(); ++I)
    LIndex.try_emplace(std::string(ACollection.Items(I)->Id()), ACollection.Items(I));
  return LIndex;
}

// Units of a template held in all its stacks.
int64_t SumHeld(const TVantrelInventory& AInventory, const TVantrelInventoryItemTemplate* ATemplate);

// A collectable whose template is not among the inventory's takes, as a copy through a
// file would, the inventory's first template of that id (none when it has none), found
// through AFind when given.
void TakeTemplateHere(const TVantrelInventory& AInventory, TVantrelInventoryCollectable& AItem,
                      const TInventoryTemplateFinder& AFind = nullptr);

}  // namespace vantrel::inventory_detail
