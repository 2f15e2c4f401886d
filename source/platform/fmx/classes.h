// The component model the engine's scene objects live in: persistent objects that
// copy and stream their published properties, components owned by an owner (freed
// with it, last-first) and told when a component they refer to goes away, and
// collections of streamed items.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/class_registry.h"
#include "platform/rtl/set.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

class TFiler;
class TComponent;

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr char SInvalidName[] = "'%s' is not a valid component name";
inline constexpr char SDuplicateName[] = "A component named %s already exists";

// ---------------------------------------------------------------------------

class TPersistent : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Copies ASource into this object; by default asks ASource to AssignTo this, which
  // raises EConvertError "Cannot assign a <source> to a <this>" when neither knows how.
  virtual void Assign(TPersistent* ASource);
  // Stream-only properties: named values that are not published properties.
  virtual void DefineProperties(TFiler& AFiler);
  // The object this one belongs to in a name path ("Form1.Label1.Margins").
  virtual TPersistent* GetOwner() const { return nullptr; }
  virtual std::string GetNamePath() const;

 protected:
  virtual void AssignTo(TPersistent* ADest);
};

// ---------------------------------------------------------------------------

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance,
};
using TComponentState = TSet<TComponentStateItem>;
const TEnumTypeInfo* GetTypeInfo(const TComponentStateItem*);

// The components to tell when one goes away, in the order they asked. A short list is
// searched; a long one (a pass told about every control of a large scene) keeps where
// each entry stands, and an entry that leaves from inside it leaves a hole until the
// holes are half of the list, so that adding, finding and removing each cost a step.
class TFreeNotifyList {
 public:
  bool Empty() const { return FItems.size() == FHoles; }
  bool Contains(const TComponent* AComponent) const { return Find(AComponent) != FItems.size(); }
  void Add(TComponent* AComponent);
  // False when AComponent is not there.
  bool Remove(const TComponent* AComponent);
  // Takes the last entry out; nullptr when empty.
  TComponent* PopBack();

 private:
  static constexpr size_t IndexFrom = 32;
  size_t Find(const TComponent* AComponent) const;  // FItems.size() when absent
  void Reindex();

  std::vector<TComponent*> FItems;
  size_t FHoles = 0;  // null entries; only while FIndex is there
  std::unique_ptr<std::unordered_map<const TComponent*, size_t>> FIndex;
};

class TComponent : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The constructor body: inserts this component into AOwner.
  virtual void Construct(TComponent* AOwner);
  // Marks the component (and its components) destroying, tells every component
  // that asked for a free notification, frees the owned components last-first and
  // leaves the owner: all while the object is still whole.
  void BeforeDestruction() override;
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int AIndex) const;
  int ComponentIndex() const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();
  // An owned component by name, case-insensitive; nullptr when none.
  TComponent* FindComponent(std::string_view AName) const;

  const std::string& Name() const { return FName; }
  // A valid identifier (or empty), unique among the owner's components and
  // accepted by IsUniqueGlobalComponentNameProc; raises EComponentError otherwise.
  virtual void SetName(const std::string& ANewName);

  TComponentState ComponentState() const { return FComponentState; }
  bool IsLoading() const { return FComponentState.Contains(csLoading); }
  bool IsDestroying() const { return FComponentState.Contains(csDestroying); }
  bool IsDesigning() const { return FComponentState.Contains(csDesigning); }
  void SetDesigning(bool AValue, bool ASetChildren = true);
  // Called once the form holding the component has been read; clears csLoading.
  virtual void Loaded();

  // Asks for Notification(AComponent, opRemove) when AComponent goes away, and
  // AComponent for the same about this one.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t AValue) { FTag = AValue; }
  // Not owned.
  TObject* TagObject() const { return FTagObject; }
  void SetTagObject(TObject* AValue) { FTagObject = AValue; }
  // False keeps the component out of written forms.
  bool Stored() const { return FStored; }
  void SetStored(bool AValue) { FStored = AValue; }

  TPersistent* GetOwner() const override { return FOwner; }
  std::string GetNamePath() const override { return FName; }

  // Parenting as the form format sees it: a component nested in another one in the
  // file is given that one as its parent.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* AParent) { (void)AParent; }
  // The components written nested in this one when ARoot is written: for the root,
  // its stored components that have no parent.
  virtual void GetChildren(const std::function<void(TComponent*)>& AProc, TComponent* ARoot);

  // Events bound by method name (form files), remembered so that a written form
  // names them again.
  void SetEventBinding(const std::string& AEvent, const std::string& AMethod);
  const std::vector<std::pair<std::string, std::string>>& EventBindings() const { return FEventBindings; }

 protected:
  // Sent to a component about AComponent being inserted into or removed from its
  // owner, or going away while referenced; passes it on to the owned components.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);
  virtual void ValidateRename(TComponent* AComponent, std::string_view ACurName, std::string_view ANewName);
  virtual void ChangeName(const std::string& ANewName) { FName = ANewName; }
  void SetComponentState(TComponentState AValue) { FComponentState = AValue; }
  void IncludeState(TComponentStateItem AItem) { FComponentState.Include(AItem); }
  void ExcludeState(TComponentStateItem AItem) { FComponentState.Exclude(AItem); }
  friend class TReader;
  friend class TWriter;

 protected:
  // Marks this component and its components as going away (csDestroying).
  void Destroying();

 private:
  void Release();  // every link this component has, done once

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  TFreeNotifyList FFreeNotifies;
  std::string FName;
  TComponentState FComponentState;
  intptr_t FTag = 0;
  TObject* FTagObject = nullptr;
  bool FStored = true;
  bool FReleased = false;
  std::vector<std::pair<std::string, std::string>> FEventBindings;
};

// Accepts a new component name for AComponent beyond its owner; accepts all by
// default. An application may set it to keep names unique across its forms.
extern std::function<bool(const TComponent* AComponent, const std::string& AName)> IsUniqueGlobalComponentNameProc;

// Finders of components outside the form being read ("OtherForm.Button1").
using TFindGlobalComponent = std::function<TComponent*(std::string_view AName)>;
int RegisterFindGlobalComponentProc(TFindGlobalComponent AProc);
void UnregisterFindGlobalComponentProc(int AHandle);
TComponent* FindGlobalComponent(std::string_view AName);

// ---------------------------------------------------------------------------

class TReader;
class TWriter;

// What a persistent object sees of the form reader or writer in DefineProperties:
// each stream-only property is declared with a procedure that reads its value and
// one that writes it (called only when AHasData).
class TFiler {
 public:
  using TReaderProc = std::function<void(TReader&)>;
  using TWriterProc = std::function<void(TWriter&)>;
  using TBinaryReadProc = std::function<void(const std::vector<uint8_t>&)>;
  using TBinaryWriteProc = std::function<void(std::vector<uint8_t>&)>;

  virtual ~TFiler() = default;
  virtual void DefineProperty(const std::string& AName, TReaderProc AReadData, TWriterProc AWriteData,
                              bool AHasData) = 0;
  virtual void DefineBinaryProperty(const std::string& AName, TBinaryReadProc AReadData,
                                    TBinaryWriteProc AWriteData, bool AHasData) = 0;
  // The component at the top of the form being read or written.
  TComponent* Root() const { return FRoot; }

 protected:
  TComponent* FRoot = nullptr;
};

// ---------------------------------------------------------------------------

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The constructor body: appends this item to ACollection (when given).
  virtual void Construct(TCollection* ACollection);
  void BeforeDestruction() override;
  ~TCollectionItem() override;

  TCollection* Collection() const { return FCollection; }
  // Moves the item to another collection, or takes it out (nullptr) without freeing it.
  void SetCollection(TCollection* AValue);
  int Index() const;
  void SetIndex(int AValue);
  int ID() const { return FID; }
  virtual std::string DisplayName() const;
  virtual void SetDisplayName(const std::string& AValue);

  TPersistent* GetOwner() const override;
  std::string GetNamePath() const override;

 protected:
  void Changed(bool AAllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
  // Where the collection last put it (see TCollection::FItems): a hint, checked before
  // use, as items that move behind it are not told.
  mutable std::atomic<size_t> FSlot{0};
};

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  virtual void Construct(TClass AItemClass);
  ~TCollection() override;

  TClass ItemClass() const { return FItemClass; }
  int Count() const { return FCount; }
  // Raises EListError out of range.
  TCollectionItem* Items(int AIndex) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int AIndex);
  void Delete(int AIndex);
  // Frees the items, last first.
  virtual void Clear();
  TCollectionItem* FindItemID(int AID) const;
  // Clears, then adds a copy of each of ASource's items through the item's Assign.
  void Assign(TPersistent* ASource) override;

  virtual void BeginUpdate() { ++FUpdateCount; }
  virtual void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }

 protected:
  // An item changed (nullptr: all of them); only outside update brackets.
  virtual void Update(TCollectionItem* AItem) { (void)AItem; }
  virtual void Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
    (void)AItem;
    (void)AAction;
  }
  // Asked before an item that exists moves in (SetCollection), while nothing has changed
  // yet: raises to refuse it.
  virtual void Admit(const TCollectionItem* AItem) const { (void)AItem; }
  // AItem was moved to another place (SetIndex, Insert), the others keeping their order;
  // told before the update. Only moves reorder: items that come are appended, and those
  // that go leave the others in their order.
  virtual void Moved(TCollectionItem* AItem) { (void)AItem; }
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* AItem);
  void RemoveItem(TCollectionItem* AItem);
  // Where AItem lies in FItems (FItems.size() when it is not there): at its slot hint
  // when that still holds, else searched outwards from it. Not while holes are open
  // (other than by the caller, who writes).
  size_t SlotOf(const TCollectionItem* AItem) const;
  // Closes the holes (readers, under FCompacting): the items behind them move up,
  // as a removal moved them before; their hints are left as they are.
  void CloseHoles() const;
  void CloseHolesIfAny() const {
    if (FHoles.load(std::memory_order_acquire) != 0) CloseHoles();
  }
  // Packs every item to the front of FItems and tells each its slot (writers only).
  void Pack();

  TClass FItemClass = nullptr;
  // The items in order from FItems[FFirst] on. An item that goes leaves a hole (null)
  // unless it is the first or the last, so that taking items out by their pointer costs
  // a step wherever they stand; the holes are closed (the tail behind the first of them
  // moves up) when the items are next read by their place, and packed by the writer
  // once they outnumber the items. Readers on several threads close holes one at a time
  // (FCompacting); FFirstHole is at or below the first hole while there are any.
  mutable std::vector<TCollectionItem*> FItems;
  size_t FFirst = 0;
  mutable std::atomic<size_t> FHoles{0};
  size_t FFirstHole = 0;
  mutable std::mutex FCompacting;
  int FCount = 0;
  int FUpdateCount = 0;
  int FNextID = 0;
};

class TOwnedCollection : public TCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  virtual void Construct(TPersistent* AOwner, TClass AItemClass);
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  using TCollection::Construct;
  TPersistent* FOwner = nullptr;
};

// Empties an owned collection while it is whole (its items may look at it as they
// go), then releases it.
template <class T>
void FreeCollection(TObjectPtr<T>& ACollection) {
  if (!ACollection) return;
  ACollection->Clear();
  ACollection.reset();
}

// ---------------------------------------------------------------------------

// A string list as a streamed property: form files hold its lines as
// "Lines.Strings = ( 'first' 'second' )".
class TStrings : public TPersistent, public TStringList {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;
  std::function<void(TObject*)> OnChange;
  // Call after changing the lines: fires OnChange.
  void Changed();
};

}  // namespace vantrel
