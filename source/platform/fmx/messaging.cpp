// The message manager.
#include "platform/fmx/messaging.h"

#include <algorithm>
#include <memory>

namespace vantrel {

// The function-local static builds the single manager on first use, and C++ makes that first
// construction thread-safe.
TMessageManager& TMessageManager::DefaultManager() {
  static TMessageManager LManager;
  return LManager;
}

int TMessageManager::Subscribe(std::type_index AMessageClass, TMessageListener AListener) {
  std::lock_guard LGuard(FLock);
  const int LId = FNextId++;
  // The listener sits behind a shared_ptr, so a send that already copied the pointer still sees it
  // cleared by Unsubscribe.
  FSubscriptions.push_back({AMessageClass, LId, std::make_shared<TMessageListener>(std::move(AListener))});
  return LId;
}

void TMessageManager::Unsubscribe(std::type_index AMessageClass, int AId) {
  std::lock_guard LGuard(FLock);
  auto LIt = std::find_if(FSubscriptions.begin(), FSubscriptions.end(), [&](const TSubscription& S) {
    return S.Id == AId && S.MessageClass == AMessageClass;
  });
  if (LIt == FSubscriptions.end()) return;
  *LIt->Listener = nullptr;  // a send in progress skips it
  FSubscriptions.erase(LIt);
}

void TMessageManager::SendMessage(const TObject* ASender, const TMessageBase& AMessage) {
  const std::type_index LClass(typeid(AMessage));
  // Listeners are gathered under the lock and called after it is released, so a listener can
  // subscribe or unsubscribe without changing the list being walked.
  std::vector<std::shared_ptr<TMessageListener>> LListeners;
  {
    std::lock_guard LGuard(FLock);
    for (const TSubscription& S : FSubscriptions)
      if (S.MessageClass == LClass) LListeners.push_back(S.Listener);
  }
  // Each listener is tested when its turn comes, so one cleared during this send is skipped.
  for (const auto& LListener : LListeners)
    if (*LListener) (*LListener)(ASender, AMessage);
}

}  // namespace vantrel
