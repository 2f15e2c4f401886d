// Watching objects across handler calls. The gameplay components raise events whose
// handlers may free what they are told about (a dialogue from its stop event, a
// collectable from its removal notice, a process from its completion); code that goes
// on after a handler first asks whether the objects it touches are still there.
#pragma once

#include <memory>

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

}  // namespace vantrel
