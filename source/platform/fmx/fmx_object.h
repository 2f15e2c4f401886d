// TFmxObject: a component with a parent and an ordered list of children, the base
// of every visual object (controls, 3D objects, viewports). Children are added and
// removed through virtual hooks so that a class can react (a viewport collecting
// its 3D objects, a light registering itself). Freeing an object frees its children.
#pragma once

#include <vector>

#include "platform/fmx/classes.h"

namespace vantrel {

class TFmxObject : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Leaves the parent and frees the remaining children, while still whole.
  void BeforeDestruction() override;
  ~TFmxObject() override;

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
  virtual void DoAddObject(TFmxObject* AObject);
  virtual void DoInsertObject(int AIndex, TFmxObject* AObject);
  virtual void DoRemoveObject(TFmxObject* AObject);
  // This object got a new parent (or none).
  virtual void ParentChanged() {}
  // The child list changed.
  virtual void ChildrenChanged() {}
  virtual void DoEndUpdate() {}

 private:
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
