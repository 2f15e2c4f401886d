// Parent and children of visual objects.
#include "platform/fmx/fmx_object.h"

#include <algorithm>

namespace vantrel {

// Pushes the watch onto the front of the object's singly linked list, so nested watches stack.
TFmxObject::TFreeWatch::TFreeWatch(TFmxObject* AObject) : FObject(AObject), FNext(AObject->FWatches) {
  AObject->FWatches = this;
}

TFmxObject::TFreeWatch::~TFreeWatch() {
  // A freed object's list is gone, so a marked watch must not walk it.
  if (FFreed) return;
  // Walking pointer-to-link unlinks the watch at any position, including the head, without a
  // special case.
  for (TFreeWatch** LLink = &FObject->FWatches; *LLink; LLink = &(*LLink)->FNext)
    if (*LLink == this) {
      *LLink = FNext;
      break;
    }
}

void TFmxObject::SetWatchResults(int32_t AResult) {
  // Gives each watch still on the list the same result.
  for (TFreeWatch* LWatch = FWatches; LWatch; LWatch = LWatch->FNext) LWatch->FResult = AResult;
}

TClass TFmxObject::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TFmxObject>("TFmxObject", "FMX.Types", TComponent::ClassInfo())
                                  .Property("Locked", &TFmxObject::Locked, &TFmxObject::SetLocked).Default(false)
                                  .Property("DesignLocked", &TFmxObject::DesignLocked, &TFmxObject::SetDesignLocked)
                                  .Default(false)
                                  .Stored(false)
                                  .Property("TagFloat", &TFmxObject::TagFloat, &TFmxObject::SetTagFloat)
                                  .Property("TagString", &TFmxObject::TagString, &TFmxObject::SetTagString)
                                  .Property("StyleName", &TFmxObject::StyleName, &TFmxObject::SetStyleName)
                                  .Default("")
                                  .Field("FParent", &TFmxObject::FParent)
                                  .Field("FChildren", &TFmxObject::FChildren)
                                  .Field("FLocked", &TFmxObject::FLocked)
                                  .Field("FDesignLocked", &TFmxObject::FDesignLocked)
                                  .Field("FTagFloat", &TFmxObject::FTagFloat)
                                  .Field("FTagString", &TFmxObject::FTagString)
                                  .Build();
  return LInfo;
}

void TFmxObject::BeforeDestruction() {
  // Children first (they may still look at this object), then the component links.
  // Marked destroying first, so that the children leaving do not lay it out again.
  Destroying();
  // The children are freed before the object leaves its own parent, while it is still fully
  // linked.
  DeleteChildren();
  if (FParent) FParent->RemoveObject(this);
  TComponent::BeforeDestruction();
}

TFmxObject::~TFmxObject() {
  // Lets code holding a watch see Freed() after a handler has freed the object. Those watches then
  // skip unlinking in their own destructors.
  for (TFreeWatch* LWatch = FWatches; LWatch; LWatch = LWatch->FNext) LWatch->FFreed = true;  // freed by a handler
  // Reached without Free: still leave no dangling links.
  if (FParent) {
    auto& LSiblings = FParent->FChildren;
    LSiblings.erase(std::remove(LSiblings.begin(), LSiblings.end(), this), LSiblings.end());
  }
  // Remaining children are detached, not freed.
  for (TFmxObject* LChild : FChildren) LChild->FParent = nullptr;
}

void TFmxObject::SetParent(TFmxObject* AValue) {
  if (AValue == FParent) return;
  // Rejects a parent that is this object or one of its descendants, since either would make a
  // cycle.
  if (AValue == this || (AValue && IsChild(AValue)))
    throw EInvalidOperation(Format("%s cannot be its own parent", Name()));
  // A null AValue only detaches the object.
  if (FParent) FParent->RemoveObject(this);
  if (AValue) AValue->AddObject(this);
}

TFmxObject* TFmxObject::Children(int AIndex) const {
  // Valid indices are 0 to ChildrenCount() - 1.
  if (AIndex < 0 || AIndex >= ChildrenCount()) RaiseListIndexError(AIndex);
  return FChildren[static_cast<size_t>(AIndex)];
}

int TFmxObject::Index() const {
  if (!FParent) return -1;
  auto& LSiblings = FParent->FChildren;
  return static_cast<int>(std::find(LSiblings.begin(), LSiblings.end(), this) - LSiblings.begin());
}

void TFmxObject::AddObject(TFmxObject* AObject) {
  // An object that is already a child stays where it is; it is not moved to the end.
  if (!AObject || AObject->FParent == this) return;
  DoAddObject(AObject);
}

void TFmxObject::InsertObject(int AIndex, TFmxObject* AObject) {
  if (!AObject) return;
  // AIndex may equal ChildrenCount(), which appends.
  if (AIndex < 0 || AIndex > ChildrenCount()) RaiseListIndexError(AIndex);
  DoInsertObject(AIndex, AObject);
}

void TFmxObject::RemoveObject(TFmxObject* AObject) {
  // Objects that are not children of this object are ignored.
  if (!AObject || AObject->FParent != this) return;
  DoRemoveObject(AObject);
}

void TFmxObject::DoAddObject(TFmxObject* AObject) { DoInsertObject(ChildrenCount(), AObject); }

void TFmxObject::DoInsertObject(int AIndex, TFmxObject* AObject) {
  if (AObject == this || AObject->IsChild(this)) throw EInvalidOperation("An object cannot contain its own parent");
  if (AObject->FParent) {
    AObject->FParent->RemoveObject(AObject);
    // Removing the object from a parent may shorten this list. For example, a child at 1 of 3
    // reinserted at 3 lands at 2.
    AIndex = std::min(AIndex, ChildrenCount());
  }
  FChildren.insert(FChildren.begin() + AIndex, AObject);
  AObject->FParent = this;
  // The hooks run only after both lists and FParent are consistent.
  AObject->ParentChanged();
  ChildrenChanged();
}

void TFmxObject::DoRemoveObject(TFmxObject* AObject) {
  FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), AObject), FChildren.end());
  AObject->FParent = nullptr;
  AObject->ParentChanged();
  ChildrenChanged();
}

void TFmxObject::DeleteChildren() {
  while (!FChildren.empty()) {
    TFmxObject* LChild = FChildren.back();
    // Free removes the child from this list, through BeforeDestruction and RemoveObject, which
    // shrinks the loop.
    LChild->Free();  // leaves this list through RemoveObject
  }
}

bool TFmxObject::IsChild(const TFmxObject* AObject) const {
  // Starts at AObject's parent, so this returns true for descendants at any depth and false for
  // the object itself or null.
  for (const TFmxObject* LParent = AObject ? AObject->FParent : nullptr; LParent; LParent = LParent->FParent)
    if (LParent == this) return true;
  return false;
}

void TFmxObject::BeginUpdate() {
  // The count nests and goes down to each current child. A child added later starts at 0, so its
  // EndUpdate returns at once.
  ++FUpdating;
  for (TFmxObject* LChild : FChildren) LChild->BeginUpdate();
}

void TFmxObject::EndUpdate() {
  // An unbalanced EndUpdate does nothing. DoEndUpdate runs only when the count returns to zero.
  if (FUpdating == 0) return;
  for (TFmxObject* LChild : FChildren) LChild->EndUpdate();
  if (--FUpdating == 0) DoEndUpdate();
}

void TFmxObject::SetParentComponent(TComponent* AParent) {
  // Parents that are not TFmxObject are ignored.
  if (auto* LParent = dynamic_cast<TFmxObject*>(AParent)) SetParent(LParent);
}

void TFmxObject::GetChildren(const std::function<void(TComponent*)>& AProc, TComponent* ARoot) {
  TComponent::GetChildren(AProc, ARoot);
  // After the base class's children, lists only stored children owned by ARoot.
  for (TFmxObject* LChild : FChildren)
    if (LChild->Stored() && LChild->Owner() == ARoot) AProc(LChild);
}

}  // namespace vantrel
