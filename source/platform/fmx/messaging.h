// The message manager: objects subscribe to a message class and are called
// synchronously, in subscription order, when a message of exactly that class is sent.
// The engine uses it for scale changes of a form and for a reset of the 3D context.
#pragma once

#include <functional>
#include <mutex>
#include <typeindex>
#include <vector>

#include "platform/rtl/construction.h"

namespace vantrel {

class TMessageBase {
 public:
  virtual ~TMessageBase() = default;
};

// A message carrying one value.
template <class T>
class TMessage : public TMessageBase {
 public:
  explicit TMessage(T AValue) : FValue(std::move(AValue)) {}
  const T& Value() const { return FValue; }

 private:
  T FValue;
};

// The scale of a form's window changed (the value is the new scale).
class TScaleChangedMessage : public TMessage<float> {
 public:
  using TMessage<float>::TMessage;
};

// The displays changed (mode, refresh rate, a display added or removed).
class TDisplayChangedMessage : public TMessageBase {};

// The 3D context lost its resources and was set up again: textures and shaders must
// be made anew.
class TContextResetMessage : public TMessageBase {};

class TMessageManager {
 public:
  using TMessageListener = std::function<void(const TObject* ASender, const TMessageBase& AMessage)>;

  static TMessageManager& DefaultManager();

  // Returns the subscription id.
  template <class TMsg>
  int SubscribeToMessage(TMessageListener AListener) {
    return Subscribe(std::type_index(typeid(TMsg)), std::move(AListener));
  }
  template <class TMsg>
  void Unsubscribe(int AId) {
    Unsubscribe(std::type_index(typeid(TMsg)), AId);
  }
  int Subscribe(std::type_index AMessageClass, TMessageListener AListener);
  // Unknown ids are ignored. A listener may unsubscribe itself or others while a
  // message is being sent: those removed are not called any more.
  void Unsubscribe(std::type_index AMessageClass, int AId);
  // Calls every listener of the message's exact class, in subscription order.
  void SendMessage(const TObject* ASender, const TMessageBase& AMessage);

 private:
  struct TSubscription {
    std::type_index MessageClass;
    int Id;
    std::shared_ptr<TMessageListener> Listener;
  };
  std::recursive_mutex FLock;
  std::vector<TSubscription> FSubscriptions;
  int FNextId = 1;
};

}  // namespace vantrel
