// Watching objects across handler calls. The gameplay components raise events whose
// handlers may free what they are told about (a dialogue from its stop event, a
// collectable from its removal notice, a process from its completion); code that goes
// on after a handler first asks whether the objects it touches are still there.
#pragma once

#include <memory>
#include <vector>

namespace vantrel {

// Held by an object that may be watched: the token expires when the object goes.
class TLifeToken {
 public:
  TLifeToken() = default;
  // A copy of an object is another object: it watches on its own.
  TLifeToken(const TLifeToken&) {}
  TLifeToken& operator=(const TLifeToken&) { return *this; }

  std::weak_ptr<const void> Watch() const {
    if (!FLife) FLife = std::make_shared<char>();  // made when first watched
    return FLife;
  }

 private:
  mutable std::shared_ptr<char> FLife;
};

// Whether a watched object still exists.
class TAlive {
 public:
  explicit TAlive(const TLifeToken& AToken) : FToken(AToken.Watch()) {}
  explicit operator bool() const { return !FToken.expired(); }

 private:
  std::weak_ptr<const void> FToken;
};

// A list of objects taken before handlers run, each with its watch.
template <class T>
class TWatchedList {
 public:
  explicit TWatchedList(const std::vector<T*>& AObjects) : FObjects(AObjects) {
    FAlive.reserve(AObjects.size());
    for (T* LObject : AObjects) FAlive.emplace_back(LObject->LifeToken());
  }
  // Calls AVisit for each object still alive while AOwner is; false when AOwner went.
  template <class F>
  bool ForEach(const TAlive& AOwner, F&& AVisit) const {
    for (size_t I = 0; I < FObjects.size(); ++I) {
      if (!AOwner) return false;
      if (FAlive[I]) AVisit(FObjects[I]);
    }
    return bool(AOwner);
  }
  // Calls AVisit for each object still alive.
  template <class F>
  void ForEach(F&& AVisit) const {
    for (size_t I = 0; I < FObjects.size(); ++I)
      if (FAlive[I]) AVisit(FObjects[I]);
  }

 private:
  std::vector<T*> FObjects;
  std::vector<TAlive> FAlive;
};

}  // namespace vantrel
