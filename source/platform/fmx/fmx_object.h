// TFmxObject: a component with a parent and an ordered list of children, the base
// of every visual object (controls, 3D objects, viewports). Children are added and
// removed through virtual hooks so that a class can react (a viewport collecting
// its 3D objects, a light registering itself). Freeing an object frees its children.
#pragma once

#include <utility>
#include <vector>

#include "platform/fmx/classes.h"

namespace vantrel {

// Calls AEvent from a copy of it: the handler may free the object that holds the event
// without destroying its own closure while it runs.
template <class TEvent, class... TArgs>
void CallFromCopy(const TEvent& AEvent, TArgs&&... AArgs) {
  if (!AEvent) return;
  const TEvent LHandler = AEvent;
  LHandler(std::forward<TArgs>(AArgs)...);
}

class TFmxObject : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Leaves the parent and frees the remaining children, while still whole.
  void BeforeDestruction() override;
  ~TFmxObject() override;

  // Watches the object while code that raises its handlers runs: a handler may free it,
  // whose destructor then marks every watch (with the result the object left, a form's
  // modal result), and the code touches nothing of it afterwards.
  class TFreeWatch {
   public:
    explicit TFreeWatch(TFmxObject* AObject);
    ~TFreeWatch();
    TFreeWatch(const TFreeWatch&) = delete;
    TFreeWatch& operator=(const TFreeWatch&) = delete;
    bool Freed() const { return FFreed; }
    int32_t Result() const { return FResult; }

   private:
    friend class TFmxObject;
    TFmxObject* FObject;
    TFreeWatch* FNext;
    bool FFreed = false;
    int32_t FResult = 0;
  };

  TFmxObject* Parent() const { return FParent; }
  void SetParent(TFmxObject* AValue);
  int ChildrenCount() const { return static_cast<int>(FChildren.size()); }
  // Raises EListError out of range.
  TFmxObject* Children(int AIndex) const;
  const std::vector<TFmxObject*>& ChildList() const { return FChildren; }
  int Index() const;

  void AddObject(TFmxObject* AObject);
  void InsertObject(int AIndex, TFmxObject* AObject);
  void RemoveObject(TFmxObject* AObject);
  void RemoveObject(int AIndex) { RemoveObject(Children(AIndex)); }
  // Frees every child.
  void DeleteChildren();
  bool IsChild(const TFmxObject* AObject) const;

  virtual void BeginUpdate();
  virtual void EndUpdate();
  bool IsUpdating() const { return FUpdating > 0; }

  bool Locked() const { return FLocked; }
  void SetLocked(bool AValue) { FLocked = AValue; }
  bool DesignLocked() const { return FDesignLocked; }
  void SetDesignLocked(bool AValue) { FDesignLocked = AValue; }
  float TagFloat() const { return FTagFloat; }
  void SetTagFloat(float AValue) { FTagFloat = AValue; }
  const std::string& TagString() const { return FTagString; }
  void SetTagString(const std::string& AValue) { FTagString = AValue; }
  // The name of the look the object takes; the animation timer steps animations styled
  // "caret" at a twelfth of its rate.
  const std::string& StyleName() const { return FStyleName; }
  void SetStyleName(const std::string& AValue) { FStyleName = AValue; }

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(TComponent* AParent) override;
  void GetChildren(const std::function<void(TComponent*)>& AProc, TComponent* ARoot) override;

 protected:
  // Raises AEvent with this object as the sender, from a copy: its handler may free the
  // object, and the event with it. False when it did: the caller then touches nothing more.
  template <class TEvent, class... TArgs>
  bool RaiseEvent(const TEvent& AEvent, TArgs&&... AArgs) {
    if (!AEvent) return true;
    const TFreeWatch LWatch(this);
    CallFromCopy(AEvent, this, std::forward<TArgs>(AArgs)...);
    return !LWatch.Freed();
  }
  // Gives every watch of the object AResult as the result it left (from a destructor).
  void SetWatchResults(int32_t AResult);
  virtual void DoAddObject(TFmxObject* AObject);
  virtual void DoInsertObject(int AIndex, TFmxObject* AObject);
  virtual void DoRemoveObject(TFmxObject* AObject);
  // This object got a new parent (or none).
  virtual void ParentChanged() {}
  // The child list changed.
  virtual void ChildrenChanged() {}
  virtual void DoEndUpdate() {}

 private:
  TFreeWatch* FWatches = nullptr;
  TFmxObject* FParent = nullptr;
  std::vector<TFmxObject*> FChildren;
  int FUpdating = 0;
  bool FLocked = false;
  bool FDesignLocked = false;
  float FTagFloat = 0;
  std::string FTagString;
  std::string FStyleName;
};

}  // namespace vantrel
