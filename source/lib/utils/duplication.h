// Deep copies of component trees. A duplicator copies a component and everything it owns
// through the classes' registered fields: references between copied objects are re-linked
// to the copies, sub-objects a constructor already made (pose vectors, collections, mesh
// data) are filled by assignment, the definition an object was built from is shared (any
// other definition it holds stays the copy's own), parents are set once every copy
// exists, and each copy that implements IDuplicatable gets a final fix-up call. Scene
// controls start it through their Duplicate; animations implement the fix-up too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fmx/classes.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/set.h"

namespace vantrel {

class TVantrelDuplicator;
class TFieldInfo;

enum TDuplicationFlag : uint8_t { dfAsReference, dfIgnoreMaterials };
using TDuplicationFlags = TSet<TDuplicationFlag>;

// The fix-up of a copy, called once the copy's fields and its own components were copied
// (the object map then holds the copies of its children, not always of later siblings).
class IDuplicatable {
 public:
  virtual ~IDuplicatable() = default;
  virtual void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) = 0;
  // Called as soon as the copy's fields were copied, before it is inserted into its owner
  // once more with its fields in place and before its own components are copied: a copy that must not share what a field
  // shares (a definition it builds its geometry into) takes its own back here.
  virtual void FieldsDuplicated(TComponent* ASource, TVantrelDuplicator* ADuplicator) {
    (void)ASource;
    (void)ADuplicator;
  }
};

// An object field of a copy that waits for the copy of the object its source referred to.
struct TVantrelLateResolveEntry {
  TObject* Source = nullptr;
  const TFieldInfo* Field = nullptr;
  TObject* Ref = nullptr;
};

using TOnVantrelDuplicate =
    std::function<void(TComponent* ASource, TComponent* AClone, TVantrelDuplicator* ADuplicator)>;

class TVantrelDuplicator : public TObject {
 public:
  using TObjectMap = TDictionary<TObject*, TObject*>;

  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Sets OnDuplicate to the default fix-up: DoDuplicate of copies that implement IDuplicatable.
  TVantrelDuplicator();

  // Classes (with their descendants) that are never copied: their objects are shared.
  std::vector<TClass>& IgnoreClasses() { return FIgnoreClasses; }
  // Source -> copy; an ignored source maps to itself.
  const TObjectMap& ObjectMap() const { return FObjectMap; }
  // Copy -> the source's parent, for copies whose parent is copied later.
  const TObjectMap& ResolveParent() const { return FResolveParent; }
  const std::vector<TVantrelLateResolveEntry>& LateResolve() const { return FLateResolve; }

  bool ClassIgnored(TClass AClass) const;
  // Maps ASource to AClone (a source mapped twice raises the dictionary's duplicate error),
  // then sets the fields that waited for this copy.
  void AddObjectMap(TObject* ASource, TObject* AClone);
  void AddLateResolve(TObject* ASource, const TFieldInfo* AField, TObject* AClone);
  void RunLateResolve();

  // The copy of AObj owned by AOwner (AObj itself when its class is ignored, the earlier
  // copy when it was copied before). dfIgnoreMaterials shares material sources.
  TComponent* Duplicate(TComponent* AObj, TComponent* AOwner, TDuplicationFlags AFlags);

  TOnVantrelDuplicate OnDuplicate;

 private:
  TComponent* RawDuplicate(TComponent* ASource, TComponent* AOwner);
  void DuplicateChildren(TComponent* ASource, TComponent* AClone);
  // The copy's constructor made its own counterpart of AChild (a field of the copy holds
  // it where the source's holds AChild): it is mapped and returned; null otherwise.
  TObject* MapSubComponentField(TComponent* AClone, TComponent* ASource, TComponent* AChild);
  void CopyFields(TComponent* AClone, TComponent* ASource);
  void CopyName(TComponent* AClone, const TComponent* ASource);

  std::vector<TClass> FIgnoreClasses;
  TObjectMap FObjectMap;
  TObjectMap FResolveParent;
  std::vector<TVantrelLateResolveEntry> FLateResolve;
  // How many late-resolve entries wait for each source: a new copy only walks the list
  // when something waits for it.
  std::unordered_map<TObject*, int> FWaiting;
};

// Depth first over the owned-component tree (the root first), the first component whose
// class is exactly AClass; descendants do not count. Null when none.
TComponent* FindComponentByExactClass(TComponent* AComponent, TClass AClass);

// Whether AComponent may take AName: the global name hook accepts it and the owner holds no
// component of that name (AComponent itself included, whatever its current name).
bool ComponentNameAvailable(const TComponent* AComponent, const std::string& AName);
// A new name for AComponent: its class name without a leading "T", "_" and a new GUID as 32
// lower-case hex digits; up to 11 tries for an available one, empty when none is.
std::string GenerateComponentName(const TComponent* AComponent);

}  // namespace vantrel
