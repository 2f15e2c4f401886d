// The root of the engine's class hierarchy and its two-phase construction.
//
// Several engine classes call virtual methods from their constructors and expect
// the most-derived override to run (a material source creates its material, a pass
// sets up its defaults). C++ constructors cannot do that, so such objects are made
// by New<T>(args...): the object is allocated and its members initialised first,
// then the constructor bodies run as the virtual Construct(...) chain (each body
// calls its base's Construct first), then AfterConstruction(). Free() runs
// BeforeDestruction() while the object is still whole, then the destructors.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vantrel {

class TClassInfo;
using TClass = const TClassInfo*;

class TObject {
 public:
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  static TClass ClassInfo();
  virtual TClass ClassType() const { return ClassInfo(); }
  const std::string& ClassName() const;
  bool InheritsFrom(TClass AClass) const;

  // The root of the constructor chain of objects made without arguments.
  virtual void Construct() {}
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  // Runs BeforeDestruction, then destroys the object. Free on null does nothing.
  void Free();

 protected:
  TObject() = default;
};

// The plain event of components and threads: the sender is the object that fires it.
using TNotifyEvent = std::function<void(TObject* ASender)>;

// Frees an object through Free(): for owning smart pointers and containers.
struct TObjectDeleter {
  void operator()(TObject* AObject) const {
    if (AObject) AObject->Free();
  }
};
template <class T>
using TObjectPtr = std::unique_ptr<T, TObjectDeleter>;

// The second phase of a construction: the Construct chain on the bare object AObject, then
// AfterConstruction. When a constructor body raises, the object is destroyed and the
// exception goes on.
template <class T, class... TArgs>
T* Constructed(T* AObject, TArgs&&... AArgs) {
  try {
    AObject->Construct(std::forward<TArgs>(AArgs)...);
    AObject->AfterConstruction();
  } catch (...) {
    delete AObject;
    throw;
  }
  return AObject;
}

// Two-phase construction: allocation, the Construct chain, AfterConstruction.
template <class T, class... TArgs>
T* New(TArgs&&... AArgs) {
  return Constructed(new T(), std::forward<TArgs>(AArgs)...);
}

// Frees AObject and sets the pointer to null first, as references elsewhere may
// look at it while the object goes away.
template <class T>
void FreeAndNil(T*& AObject) {
  T* LObject = AObject;
  AObject = nullptr;
  if (LObject) LObject->Free();
}

}  // namespace vantrel
