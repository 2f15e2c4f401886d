// The inventory: a non-visual component holding a game's item catalogue and what the
// player has collected. Templates describe kinds of items (limits, weights, group,
// dependencies, upgrades, picture); groups bundle templates under one switch and one
// limit; collectables are the items held; manufacturers are crafting recipes whose
// processes consume ingredients and, after their time, produce results; visual items
// give the templates their pictures in three image lists. The inventory stores itself
// as an XML file (".iff" assets) and streams with forms.
//
// Ownership: an object taken out of an inventory by its pointer (a template, group or
// manufacturer removed, a collectable dropped whole) is the caller's from then on: the
// inventory neither keeps nor frees it, and the caller frees it or puts it into a
// collection again. Everything else the inventory frees itself (what is dropped or
// removed by id or by template, what a run consumes when it completes, a stack a
// given-back one is merged into, what Clear, loading and the inventory's own end take
// away), once its handlers have been told. One rule holds on every such path: a
// collectable that an array the inventory handed out (FindCollectedItems, ToArray; also
// when it is offered to Manufacture) still holds is not freed but only taken out of
// its collection, and stays valid; the last array holding it frees it. The caller never
// frees such a collectable; one that is put into a collection again is that
// collection's from then on, and stays there when the arrays go. A template the
// inventory frees (removed by id, Clear, loading, the inventory's end, ItemTemplates
// assigned) lives on, out of every list and linked to nothing, as long as any
// collectable points at it, wherever that one is (held by an array, the caller's, in a
// collection of no inventory); the last of them to go or to take another template
// frees it. An inventory holds collectables only of its own templates (or of none):
// Collect, SetTemplate, Assign or a move into its CollectedItems with another template
// raises EArgumentException naming it before anything changes, and ItemTemplates
// assigned leaves what is held, and whatever else names a template, on the new
// templates of the same ids. A template its owner
// frees (one removed by its pointer) leaves the collectables that point at it without a
// template. Links (a template's group, upgrade and downgrade; the entries of
// dependency, ingredient and result lists) never outlive what they lead to: when a
// template or group is freed, or let go by the inventory while collectables keep it,
// every link to it empties and every list entry of it goes, wherever the holder is, so
// that an object taken out by its pointer, or moved into another inventory, keeps no
// link into what the first one frees. A template or manufacturer moved into an
// inventory's collection with a link to what that inventory does not hold is refused
// with EArgumentException naming the link, before anything changes. The skill system's
// groups follow the same rule (lib/utils/skill_system.h). Handlers may free the
// collectable, process or manufacturer they are told about.
//
// Threads: every operation holds the inventory's lock (one re-entrant lock for the
// inventory and everything in it, so that no two threads can take locks in opposite
// orders), and its events are raised under it. Manufacturing processes count down on
// platform timers, which belong to the main thread: the operations that start, pause,
// abort or destroy processes run there, and called from another thread they are
// handed to it (before any lock is taken) and wait for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/utils/language.h"
#include "lib/utils/life_token.h"
#include "lib/utils/parameters.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/types.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TBitmap;
class TEnumTypeInfo;
class TImageList;
class TStream;
class TTimer;
class TVx_XmlDocument;
class TVx_XmlElement;
class TVantrelInventory;
class TVantrelInventoryCollectable;
class TVantrelInventoryGroup;
class TVantrelInventoryItemTemplate;
class TVantrelInventoryLoadingCache;
class TVantrelInventoryManufacturer;
class TVantrelInventoryManufacturingProcess;
class TVantrelInventoryVisualItem;

enum class TVantrelInventoryCollectState : uint8_t {
  None,              // not evaluated
  Allowed,
  Collected,
  QuantityExceeded,
  Disabled,          // the template or its group is not enabled
  NotFound,          // no template
  Missing,           // a dependency is not held in the required quantity
};

// What happened to a collectable: it came in, its stack shrank, it left.
enum class TInventoryNotification : uint8_t { cnAdded, cnRemoved, cnExtracted };

enum class TManufacturingProcessKind : uint8_t { NewItem, Upgrading, Downgrading };
enum TManufacturingNotificationType : uint8_t { mntStarted, mntPaused, mntAborted, mntCompleted, mntProcessing };

const TEnumTypeInfo* GetTypeInfo(const TManufacturingProcessKind*);

class TVantrelInventoryHandOut;

// How many holders keep an object alive after the inventory let go of it (see
// Ownership): whoever makes the count fall to none frees the object.
class TVantrelInventoryHolds {
 public:
  void Hold() { FValue.fetch_add(1, std::memory_order_relaxed); }
  // A holder goes; true when it was the last one of an object let go (to be freed now).
  bool Release() { return FValue.fetch_sub(1, std::memory_order_acq_rel) == (KLetGo | 1); }
  // The inventory lets go; true when nothing holds the object (to be freed now).
  bool LetGo() { return (FValue.fetch_or(KLetGo, std::memory_order_acq_rel) & ~KLetGo) == 0; }
  // Put into a collection again: its collection's, whatever the holders do.
  void Reclaim() { FValue.fetch_and(~KLetGo, std::memory_order_acq_rel); }

 private:
  static constexpr uint32_t KLetGo = 1u << 31;
  std::atomic<uint32_t> FValue{0};
};

// An array of collectables. One that an inventory hands out (FindCollectedItems,
// ToArray) keeps, with its copies, what it held then from being freed under it by the
// inventory (see Ownership above); the array's own content may change freely.
class TVantrelInventoryCollectables : public std::vector<TVantrelInventoryCollectable*> {
 public:
  using std::vector<TVantrelInventoryCollectable*>::vector;

 private:
  friend class TVantrelInventoryCollectablesCollection;
  friend class TVantrelInventory;
  // Holds what the array holds now.
  void HoldItems();
  std::shared_ptr<const TVantrelInventoryHandOut> FHold;
};

using TOnInventoryItemNotify =
    std::function<void(TVantrelInventory* AInventory, TVantrelInventoryCollectable* AItem, TInventoryNotification AAction)>;
using TOnInventoryAddManufacturing =
    std::function<void(TVantrelInventory* AInventory, TVantrelInventoryManufacturingProcess* AProcess)>;
using TOnInventoryLoadResource =
    std::function<void(TVantrelInventory* AInventory, int32_t AResIdx, const std::string& AResource,
                       TVantrelInventoryVisualItem* AItem, TBitmap* ADestBitmap)>;
using TOnManufacturingNotify = std::function<void(TVantrelInventoryManufacturer* AManufacturer,
                                                  TVantrelInventoryManufacturingProcess* AProcess,
                                                  TManufacturingNotificationType AType)>;
using TOnManufacturingProduced =
    std::function<void(TVantrelInventoryManufacturer* AManufacturer, TVantrelInventoryManufacturingProcess* AProcess,
                       TVantrelInventoryCollectable* AItem)>;

class TVantrelInventoryLanguageMap : public TVantrelLanguageMap {
 public:
  // One "lang" element per entry, directly in AParent.
  void ToXml(TVx_XmlElement* AParent) { TVantrelLanguageMap::ToXml("", false, AParent); }
  using TVantrelLanguageMap::ToXml;
};

// Parameters; in files one "param" per entry with the key in "id".
class TVantrelInventoryParameters : public TVantrelParametersMap {
 public:
  void ToXml(TVx_XmlElement* AParams) const;
  // Replaces the content by the "param" children of AParams.
  void FromXml(const TVx_XmlElement* AParams);
};

// ---------------------------------------------------------------------------
// Links: a template's group, upgrade and downgrade and every ingredient's template are
// links, which empty themselves when what they lead to is freed (see Ownership).

class TVantrelInventoryLinks;

class TVantrelInventoryLinkBase {
 public:
  TVantrelInventoryLinkBase() = default;
  TVantrelInventoryLinkBase(const TVantrelInventoryLinkBase&) = delete;
  TVantrelInventoryLinkBase& operator=(const TVantrelInventoryLinkBase&) = delete;

 protected:
  ~TVantrelInventoryLinkBase() { Attach(nullptr, nullptr); }
  // Leads to AObject, whose links are ALinks, from now on (nothing for null).
  void Attach(void* AObject, TVantrelInventoryLinks* ALinks);
  // What it led to is going: it is empty already. Runs under the lock of every list of
  // links, so it only marks what it must.
  virtual void Lost() {}
  // Read on the holder's thread while another thread may empty it.
  std::atomic<void*> FObject = nullptr;

 private:
  friend class TVantrelInventoryLinks;
  TVantrelInventoryLinks* FLinks = nullptr;
  TVantrelInventoryLinkBase* FPrev = nullptr;
  TVantrelInventoryLinkBase* FNext = nullptr;
};

template <class T>
class TVantrelInventoryLink : public TVantrelInventoryLinkBase {
 public:
  TVantrelInventoryLink() = default;
  explicit TVantrelInventoryLink(T* AObject) { *this = AObject; }
  // Leads where AOther leads.
  TVantrelInventoryLink& operator=(const TVantrelInventoryLink& AOther) { return *this = AOther.Get(); }
  TVantrelInventoryLink& operator=(T* AObject) {
    Attach(AObject, AObject ? &AObject->FLinkedBy : nullptr);
    return *this;
  }
  T* Get() const { return static_cast<T*>(FObject.load(std::memory_order_acquire)); }
  operator T*() const { return Get(); }
  T* operator->() const { return Get(); }
};

// The links that lead to one template or group: emptied when it is freed, or when the
// inventory frees it while collectables keep it.
class TVantrelInventoryLinks {
 public:
  TVantrelInventoryLinks() = default;
  TVantrelInventoryLinks(const TVantrelInventoryLinks&) = delete;
  TVantrelInventoryLinks& operator=(const TVantrelInventoryLinks&) = delete;
  ~TVantrelInventoryLinks() { Clear(); }
  void Clear();

 private:
  friend class TVantrelInventoryLinkBase;
  TVantrelInventoryLinkBase* FFirst = nullptr;
};

// ---------------------------------------------------------------------------
// Ingredients: a template and a quantity, in the lists of templates (dependencies)
// and manufacturers (ingredients, dependencies, results).

class TVantrelInventoryCustomIngredientList;

class TVantrelInventoryIngredient : public TObject {
 public:
  TVantrelInventoryIngredient(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity);
  TVantrelInventoryItemTemplate* Template() const { return FTemplate; }
  void SetTemplate(TVantrelInventoryItemTemplate* AValue);
  int32_t Quantity() const { return FQuantity; }
  void SetQuantity(int32_t AValue) { FQuantity = AValue; }
  virtual TVx_XmlElement* ToXml(TVx_XmlElement* AParent) const;
  virtual void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache);

 private:
  friend class TVantrelInventoryCustomIngredientList;
  // An entry of a list goes from it with its template.
  class TTemplateLink : public TVantrelInventoryLink<TVantrelInventoryItemTemplate> {
   public:
    using TVantrelInventoryLink::operator=;
    TVantrelInventoryIngredient* FEntry = nullptr;

   protected:
    void Lost() override;
  };
  TTemplateLink FTemplate;
  int32_t FQuantity;
  TVantrelInventoryCustomIngredientList* FList = nullptr;
  // Its template went: its list drops it when next used.
  std::atomic<bool> FGone = false;
};

// The template of an id for a look-up of many ids at once (null when there is none).
using TInventoryTemplateFinder = std::function<TVantrelInventoryItemTemplate*(const std::string& AId)>;

class TVantrelInventoryCustomIngredientList {
 public:
  TVantrelInventoryCustomIngredientList() = default;
  TVantrelInventoryCustomIngredientList(const TVantrelInventoryCustomIngredientList&) = delete;
  TVantrelInventoryCustomIngredientList& operator=(const TVantrelInventoryCustomIngredientList&) = delete;
  virtual ~TVantrelInventoryCustomIngredientList() = default;

  int32_t Count() const {
    Prune();
    return int32_t(FItems.size());
  }
  TVantrelInventoryIngredient* Items(int32_t AIndex) const {
    Prune();
    return FItems.at(size_t(AIndex)).get();
  }
  TVantrelInventoryIngredient* Add(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity);
  // Destroys every entry of the template.
  void Remove(const TVantrelInventoryItemTemplate* ATemplate);
  void Clear() { FItems.clear(); }
  // Copies (same template, same quantity) of ASource's entries; empty without one.
  virtual void Assign(const TVantrelInventoryCustomIngredientList* ASource);
  virtual void ToXml(TVx_XmlElement* AParent) const;
  // Appends one entry per child element.
  virtual void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache);
  auto begin() const {
    Prune();
    return FItems.begin();
  }
  auto end() const { return FItems.end(); }

 private:
  friend class TVantrelInventory;
  // The entries by the ids of their templates (none for an entry without one), and the
  // list made again from such entries with the templates AFind gives for those ids: one
  // whose id is not found is left out. The entries' own templates may go in between.
  using TEntryIds = std::vector<std::pair<std::optional<std::string>, int32_t>>;
  TEntryIds TemplateIds() const;
  void Rebind(const TEntryIds& AIds, const TInventoryTemplateFinder& AFind);

  friend class TVantrelInventoryIngredient;
  // Drops the entries whose templates went (they are marked from any thread, under the
  // lock of the lists of links, and counted in FGone; the list itself is only changed here,
  // by its holder), so that a template going costs the same whatever the list's size.
  void Prune() const;
  mutable std::atomic<int64_t> FGone = 0;
  mutable std::vector<std::unique_ptr<TVantrelInventoryIngredient>> FItems;
};

class TVantrelInventoryIngredientList : public TVantrelInventoryCustomIngredientList {};
class TVantrelInventoryDependencyList : public TVantrelInventoryCustomIngredientList {};
class TVantrelInventoryResultItemList : public TVantrelInventoryCustomIngredientList {};

// ---------------------------------------------------------------------------
// Items.

class TVantrelInventoryCustomItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void BeforeDestruction() override;

  const std::string& Id() const { return FId; }
  void SetId(const std::string& AValue) { FId = AValue; }
  TVantrelInventoryLanguageMap& Name() { return FName; }
  const TVantrelInventoryLanguageMap& Name() const { return FName; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  // Free user data; copied, never stored.
  const TValue& Data() const { return FData; }
  void SetData(const TValue& AValue) { FData = AValue; }
  // The inventory owning the item's collection (EInvalidCast for another owner;
  // null for an item in no collection).
  TVantrelInventory* Inventory() const;
  // Expires when the item goes (handlers may free what they are told about).
  const TLifeToken& LifeToken() const { return FLifeToken; }

  // The XML tag of the class: "item", "template", "collectable", "group", "manufacturer".
  virtual std::string GetIdentifier() const = 0;
  // The name in the inventory's language ("" when there is none).
  virtual std::string GetCurrentName() const;
  virtual TVx_XmlElement* ToXml(TVx_XmlElement* AParent);
  virtual void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache);

  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

 protected:
  // The links that lead to it (templates and groups).
  TVantrelInventoryLinks FLinkedBy;

 private:
  template <class>
  friend class TVantrelInventoryLink;
  std::string FId;
  TVantrelInventoryLanguageMap FName;
  bool FEnabled = true;
  TValue FData;
  TLifeToken FLifeToken;
};

class TVantrelInventoryItem : public TVantrelInventoryCustomItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelInventoryParameters& Parameters() { return FParameters; }
  const TVantrelInventoryParameters& Parameters() const { return FParameters; }
  void SetParameters(const TVantrelParametersMap* AValue) { FParameters.Assign(AValue); }

  std::string GetIdentifier() const override { return "item"; }
  TVx_XmlElement* ToXml(TVx_XmlElement* AParent) override;
  void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) override;
  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

 private:
  TVantrelInventoryParameters FParameters;
};

class TVantrelInventoryItemTemplate : public TVantrelInventoryItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Collectables let go to arrays that point at it lose it when it is freed.
  ~TVantrelInventoryItemTemplate() override;

  TVantrelInventoryGroup* Group() const { return FGroup; }
  void SetGroup(TVantrelInventoryGroup* AValue);
  int32_t MaxQuantity() const { return FMaxQuantity; }
  void SetMaxQuantity(int32_t AValue) { FMaxQuantity = AValue; }
  float Weight() const { return FWeight; }
  void SetWeight(float AValue) { FWeight = AValue; }
  float MaxWeight() const { return FMaxWeight; }
  void SetMaxWeight(float AValue) { FMaxWeight = AValue; }
  bool IsPooled() const { return FIsPooled; }
  void SetIsPooled(bool AValue) { FIsPooled = AValue; }
  TVantrelInventoryDependencyList& Dependency() { return FDependency; }
  const TVantrelInventoryDependencyList& Dependency() const { return FDependency; }
  void SetDependency(const TVantrelInventoryCustomIngredientList* AValue) { FDependency.Assign(AValue); }
  TVantrelInventoryItemTemplate* UpgradeItem() const { return FUpgradeItem; }
  void SetUpgradeItem(TVantrelInventoryItemTemplate* AValue);
  TVantrelInventoryItemTemplate* DowngradeItem() const { return FDowngradeItem; }
  void SetDowngradeItem(TVantrelInventoryItemTemplate* AValue);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue) { FImageIndex = AValue; }

  // One unit collected into the inventory; the collectable only when it was collected.
  virtual TVantrelInventoryCollectable* Build();
  virtual TVantrelInventoryIngredient* AddDependency(std::string_view ATemplateId, int32_t AQuantity);
  virtual TVantrelInventoryIngredient* AddDependency(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity);
  virtual void RemoveDependency(std::string_view ATemplateId);
  virtual void RemoveDependency(const TVantrelInventoryItemTemplate* ATemplate);
  virtual void ClearDependencies() { FDependency.Clear(); }

  std::string GetIdentifier() const override { return "template"; }
  TVx_XmlElement* ToXml(TVx_XmlElement* AParent) override;
  void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) override;
  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

 private:
  friend class TVantrelInventoryCollectable;
  friend class TVantrelInventory;
  friend class TVantrelInventoryItemCollection;
  // Taken out of its collection by the inventory, which frees it: it lets go of what it
  // links to, and is freed now, or by the last collectable that points at it (see
  // Ownership).
  void LetGo();

  // The collectables that point at it, wherever they are (linked through their
  // FPrevOnTemplate and FNextOnTemplate), and whether the inventory let go of it; both
  // under the lock of template links (inventory.cpp), as arrays free collectables on
  // any thread.
  TVantrelInventoryCollectable* FFirstCollectable = nullptr;
  bool FLetGo = false;
  TVantrelInventoryLink<TVantrelInventoryGroup> FGroup;
  int32_t FMaxQuantity = 10;
  float FWeight = 0.5f;
  float FMaxWeight = 5.0f;
  bool FIsPooled = true;
  TVantrelInventoryDependencyList FDependency;
  TVantrelInventoryLink<TVantrelInventoryItemTemplate> FUpgradeItem;
  TVantrelInventoryLink<TVantrelInventoryItemTemplate> FDowngradeItem;
  int32_t FImageIndex = -1;
};

class TVantrelInventoryCollectable : public TVantrelInventoryItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  ~TVantrelInventoryCollectable() override;

  TVantrelInventoryItemTemplate* Template() const { return FTemplate; }
  void SetTemplate(TVantrelInventoryItemTemplate* AValue);
  int32_t Quantity() const { return FQuantity; }
  void SetQuantity(int32_t AValue);
  float Weight() const { return FWeight; }
  void SetWeight(float AValue) { FWeight = AValue; }

  // The template's upgrade (downgrade) template is set and enabled; false without
  // a template.
  virtual bool IsUpgradable() const;
  virtual bool IsDowngradable() const;
  // Its own name, else its template's.
  std::string GetCurrentName() const override;

  std::string GetIdentifier() const override { return "collectable"; }
  TVx_XmlElement* ToXml(TVx_XmlElement* AParent) override;
  void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) override;
  // A copy holds the template, quantity and weight too.
  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

 private:
  friend class TVantrelInventory;
  friend class TVantrelInventoryHandOut;
  friend class TVantrelInventoryManufacturingProcess;
  friend class TVantrelInventoryCollectablesCollection;
  friend class TVantrelInventoryItemTemplate;
  // Sets template and quantity as the collection it is in counts them.
  void Change(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity);
  // Taken out of its collection, and left by the inventory to the arrays that hold it
  // (see Ownership): freed now when none does.
  void LetGoToArrays();

  // Points at ATemplate from now on, in its list of collectables; returns the template
  // it pointed at before when that is now to be freed (let go, and this was the last).
  TVantrelInventoryItemTemplate* Relink(TVantrelInventoryItemTemplate* ATemplate);
  // Its template is freed by its owner: it has none from now on.
  void LoseTemplate();

  TVantrelInventoryItemTemplate* FTemplate = nullptr;
  int32_t FQuantity = 1;
  float FWeight = 0;
  // The arrays handed out that hold it.
  TVantrelInventoryHolds FHeldBy;
  // The other collectables of its template (see TVantrelInventoryItemTemplate).
  TVantrelInventoryCollectable* FPrevOnTemplate = nullptr;
  TVantrelInventoryCollectable* FNextOnTemplate = nullptr;
  // Its place among the collectables of its template in its collection: their order
  // there, and the neighbours of the same template.
  uint64_t FOrder = 0;
  TVantrelInventoryCollectable* FPrevOfKind = nullptr;
  TVantrelInventoryCollectable* FNextOfKind = nullptr;
};

class TVantrelInventoryGroup : public TVantrelInventoryCustomItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  int32_t MaxQuantity() const { return FMaxQuantity; }
  void SetMaxQuantity(int32_t AValue) { FMaxQuantity = AValue; }
  float MaxWeight() const { return FMaxWeight; }
  void SetMaxWeight(float AValue) { FMaxWeight = AValue; }
  // The collectables (not units) whose template is in this group.
  virtual int32_t CountCollectables() const;

  std::string GetIdentifier() const override { return "group"; }
  TVx_XmlElement* ToXml(TVx_XmlElement* AParent) override;
  void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) override;
  void Assign(TPersistent* ASource) override;

 private:
  int32_t FMaxQuantity = 0;
  float FMaxWeight = 0;
};

// ---------------------------------------------------------------------------
// Manufacturing.

// A crafting recipe: what a run consumes, what must be held, what it produces and how
// long it takes.
class TVantrelInventoryManufacturer : public TVantrelInventoryCustomItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Destroys the processes first (each gives back what it consumed).
  void BeforeDestruction() override;

  TVantrelInventoryIngredientList& Ingredients() { return FIngredients; }
  const TVantrelInventoryIngredientList& Ingredients() const { return FIngredients; }
  void SetIngredients(const TVantrelInventoryCustomIngredientList* AValue) { FIngredients.Assign(AValue); }
  TVantrelInventoryDependencyList& Dependency() { return FDependency; }
  const TVantrelInventoryDependencyList& Dependency() const { return FDependency; }
  void SetDependency(const TVantrelInventoryCustomIngredientList* AValue) { FDependency.Assign(AValue); }
  TVantrelInventoryResultItemList& ResultItems() { return FResultItems; }
  const TVantrelInventoryResultItemList& ResultItems() const { return FResultItems; }
  void SetResultItems(const TVantrelInventoryCustomIngredientList* AValue) { FResultItems.Assign(AValue); }
  TManufacturingProcessKind Kind() const { return FKind; }
  void SetKind(TManufacturingProcessKind AValue) { FKind = AValue; }
  int32_t TimeNeeded() const { return FTimeNeeded; }
  void SetTimeNeeded(int32_t AValue) { FTimeNeeded = AValue; }
  const std::vector<std::unique_ptr<TVantrelInventoryManufacturingProcess>>& Processes() const { return FProcesses; }
  TOnManufacturingNotify OnNotify;
  TOnManufacturingProduced OnProduced;

  // Takes the process out of Processes and destroys it.
  virtual void RemoveProcess(TVantrelInventoryManufacturingProcess* AProcess);
  // The inventory holds every dependency in its quantity.
  virtual bool CheckDependency() const;
  // The dependencies are held and the offered items cover every ingredient.
  virtual bool Verify(const TVantrelInventoryCollectables& AItemList) const;
  virtual void AddIngredient(std::string_view ATemplateId, int32_t AQuantity);
  virtual void AddIngredient(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity);
  virtual void RemoveIngredient(std::string_view ATemplateId);
  virtual void RemoveIngredient(const TVantrelInventoryItemTemplate* ATemplate);
  virtual void AddDependency(std::string_view ATemplateId, int32_t AQuantity);
  virtual void AddDependency(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity);
  virtual void RemoveDependency(std::string_view ATemplateId);
  virtual void RemoveDependency(const TVantrelInventoryItemTemplate* ATemplate);
  virtual void AddResultItem(std::string_view ATemplateId, int32_t AQuantity);
  virtual void AddResultItem(TVantrelInventoryItemTemplate* ATemplate, int32_t AQuantity);
  virtual void RemoveResultItem(std::string_view ATemplateId);
  virtual void RemoveResultItem(const TVantrelInventoryItemTemplate* ATemplate);
  virtual void ClearIngredients() { FIngredients.Clear(); }
  virtual void ClearDependencies() { FDependency.Clear(); }
  virtual void ClearResultItems() { FResultItems.Clear(); }
  // Collects every result into the inventory; the collectables produced.
  virtual TVantrelInventoryCollectables Produce();
  // Starts a run with the offered items. Nothing is consumed and none is returned when
  // the items do not cover the ingredients or a result could not be collected. A run
  // that completes at once (TimeNeeded <= 0) is returned too; it stays in Processes,
  // like a run completed or aborted by a direct call, until the next Start, which
  // removes the finished runs.
  virtual TVantrelInventoryManufacturingProcess* Start(const TVantrelInventoryCollectables& AItemList);
  // "id: a(1) + b(2) => (c(1))".
  virtual std::string GetDescriptionString() const;

  std::string GetIdentifier() const override { return "manufacturer"; }
  TVx_XmlElement* ToXml(TVx_XmlElement* AParent) override;
  void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) override;
  void Assign(TPersistent* ASource) override;

 private:
  friend class TVantrelInventoryManufacturerCollection;
  // A manufacturer that leaves its inventory (removed, or moved out of its collection)
  // aborts its runs, which give back what they consumed; they stay in Processes.
  void LeaveInventory();

  TVantrelInventoryIngredientList FIngredients;
  TVantrelInventoryDependencyList FDependency;
  TVantrelInventoryResultItemList FResultItems;
  TManufacturingProcessKind FKind = TManufacturingProcessKind::NewItem;
  int32_t FTimeNeeded = 3000;
  std::vector<std::unique_ptr<TVantrelInventoryManufacturingProcess>> FProcesses;
};

class TVantrelInventoryCollectablesCollection;

// One run of a manufacturer: holds what it consumed until it completes, counts down
// on a 100 ms timer and then produces the results.
class TVantrelInventoryManufacturingProcess : public TObject {
 public:
  TVantrelInventoryManufacturingProcess(TVantrelInventoryManufacturer* AManufacturer, TManufacturingProcessKind AKind);
  // A run that has neither completed nor been aborted is aborted first.
  ~TVantrelInventoryManufacturingProcess() override;

  TVantrelInventoryManufacturer* Manufacturer() const { return FManufacturer; }
  TManufacturingProcessKind Kind() const { return FKind; }
  // Elapsed milliseconds.
  int32_t Progress() const;
  int32_t Remaining() const { return FManufacturingProgress; }
  bool Running() const;
  bool Finished() const { return FFinished; }
  // The consumed collectables the process holds.
  TVantrelInventoryCollectablesCollection* Collectables() const { return FCollectables.get(); }

  // Consumes the ingredients from the offered items and starts the countdown (or
  // completes at once); false, with nothing consumed, when the items do not cover the
  // ingredients or a result could not be collected. Nothing happens while running.
  // Each offered collectable counts once, however often it is listed; it may come
  // from anywhere (this inventory, another one, none) but not from another run.
  // Consumed items from elsewhere come back into this inventory when the run is
  // aborted.
  bool Start(const TVantrelInventoryCollectables& AItemList);
  // Running to paused and back.
  virtual void Pause();
  // Stops for good and gives what was consumed back to the inventory; with
  // ADestroyOnFinish the process is removed (and destroyed) afterwards.
  virtual void Abort(bool ADestroyOnFinish);
  // Produces the results; when the inventory cannot take them all any more, gives the
  // consumed items back and reports mntAborted instead.
  virtual void Complete();
  const TLifeToken& LifeToken() const { return FLifeToken; }

 private:
  friend class TVantrelInventory;
  friend class TVantrelInventoryManufacturer;
  void ConsumeIngredients(const TVantrelInventoryCollectables& AItemList);
  void GiveBack();
  // Frees the consumed collectables of a template that leaves the inventory.
  void DropConsumed(const TVantrelInventoryItemTemplate* ATemplate);
  // After its manufacturer left the inventory: aborted, and bound to no inventory.
  void LeaveInventory();
  void DoOnManufacturingTimer(TObject* ASender);
  void DestroyTimer();
  void Notify(TManufacturingNotificationType AType);

  TVantrelInventoryManufacturer* FManufacturer;
  TVantrelInventory* FInventory;
  TManufacturingProcessKind FKind;
  bool FIsInTimer = false;
  bool FFinished = false;  // completed or aborted: nothing more is reported
  int32_t FManufacturingProgress = 0;
  TTimer* FManufacturingTimer = nullptr;
  TObjectPtr<TVantrelInventoryCollectablesCollection> FCollectables;
  TLifeToken FLifeToken;
};

// ---------------------------------------------------------------------------
// Visual items.

class TVantrelInventoryVisualItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }
  // 0..2: the image files of the levels of detail; 3: the model file.
  virtual std::string GetResource(int32_t AIndex) const;
  virtual void SetResource(int32_t AIndex, const std::string& AValue);
  std::string ImageLOD0() const { return GetResource(0); }
  void SetImageLOD0(const std::string& AValue) { SetResource(0, AValue); }
  std::string ImageLOD1() const { return GetResource(1); }
  void SetImageLOD1(const std::string& AValue) { SetResource(1, AValue); }
  std::string ImageLOD2() const { return GetResource(2); }
  void SetImageLOD2(const std::string& AValue) { SetResource(2, AValue); }
  std::string ModelFile() const { return GetResource(3); }
  void SetModelFile(const std::string& AValue) { SetResource(3, AValue); }

  void Assign(TPersistent* ASource) override;
  virtual TVx_XmlElement* ToXml(TVx_XmlElement* AParent);
  virtual void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache);

 private:
  std::string FName;
  std::array<std::string, 4> FResources;
};

class TVantrelInventoryVisualItemCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelInventoryVisualItem* Items(int AIndex) const;
  // Width and height of the pictures of a level of detail; while the first is (0, 0)
  // all three read 24x24, 64x64 and 128x128.
  virtual TPoint GetImageLODSize(int32_t AIndex);
  virtual void SetImageLODSize(int32_t AIndex, const TPoint& AValue);
  TPoint ImageLOD0Size() { return GetImageLODSize(0); }
  TPoint ImageLOD1Size() { return GetImageLODSize(1); }
  TPoint ImageLOD2Size() { return GetImageLODSize(2); }
  // Swaps two items without setting the image-list flags.
  void Exchange(int AIdx1, int AIdx2);
  virtual TVx_XmlElement* ToXml(TVx_XmlElement* AParent);
  virtual void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache);
  // Counts the items that went, however they went.
  int64_t Removals() const { return FRemovals; }

 protected:
  // An item that goes flags the inventory's image lists, whoever frees it.
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;

 private:
  std::array<TPoint, 3> FImageLODSizes{};
  int64_t FRemovals = 0;
};

// ---------------------------------------------------------------------------
// Collections.

class TVantrelInventoryCustomCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  virtual TVantrelInventory* Inventory() const;
  virtual TVx_XmlElement* ToXml(TVx_XmlElement* AParent);
  // Replaces the items by one per child element.
  virtual void FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache);

 protected:
  // A template or manufacturer moved in may lead only to what the inventory holds (its
  // group, upgrade, downgrade and list entries): EArgumentException naming the link
  // otherwise, before anything changes.
  void Admit(const TCollectionItem* AItem) const override;
};

class TVantrelInventoryItemCollection : public TVantrelInventoryCustomCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelInventoryItemTemplate* Items(int AIndex) const;
  // Lets every template go, last first: freed, unless a collectable still points at it
  // (see Ownership).
  void Clear() override;
  void BeforeDestruction() override;

 protected:
  // A template put into it is its own again, whatever collectables point at it.
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;
};

class TVantrelInventoryCollectablesCollection : public TVantrelInventoryCustomCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelInventoryCollectable* Items(int AIndex) const;
  TVantrelInventoryCollectables ToArray() const;
  // Units of a template over all its collectables here, the first of them (or null)
  // and all of them in collection order: kept as collectables come, go and change, so
  // that none walks the collection.
  int64_t UnitsOf(const TVantrelInventoryItemTemplate* ATemplate) const;
  TVantrelInventoryCollectable* FirstOf(const TVantrelInventoryItemTemplate* ATemplate) const;
  TVantrelInventoryCollectables AllOf(const TVantrelInventoryItemTemplate* ATemplate) const;
  // Lets every collectable go, last first: freed, unless an array handed out holds it
  // (see Ownership).
  void Clear() override;
  void BeforeDestruction() override;
  // An inventory holds collectables only of templates it holds (or of none): for its
  // CollectedItems, a template that is not among its ItemTemplates raises
  // EArgumentException naming it.
  void CheckTemplate(const TVantrelInventoryItemTemplate* ATemplate) const;
  // Copies of ASource's collectables in place of these; refused whole (CheckTemplate)
  // before any of these goes when one is of a template the inventory does not hold.
  void Assign(TPersistent* ASource) override;

 protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;
  // A collectable moved in: its template is checked.
  void Admit(const TCollectionItem* AItem) const override;

 private:
  friend class TVantrelInventoryCollectable;
  struct TByOrder {
    bool operator()(const TVantrelInventoryCollectable* A, const TVantrelInventoryCollectable* B) const;
  };
  struct THeld {
    int64_t Units = 0;
    int32_t Stacks = 0;
    // The template's collectables in collection order: those that came after (or before)
    // all the others in a list linked through FNextOfKind from First to Last, and those
    // that took the template while they stood between them in Between. Both stay in
    // order as collectables come and go, so that the first of all is the first of one
    // of them and no read sorts.
    TVantrelInventoryCollectable* First = nullptr;
    TVantrelInventoryCollectable* Last = nullptr;
    std::set<TVantrelInventoryCollectable*, TByOrder> Between;
  };
  // Counts a collectable in or out of its template's share, or its units anew.
  void Link(TVantrelInventoryCollectable& AItem);
  void Unlink(TVantrelInventoryCollectable& AItem);
  void AddUnits(const TVantrelInventoryItemTemplate* ATemplate, int64_t AUnits);
  const THeld* HeldOf(const TVantrelInventoryItemTemplate* ATemplate) const;
  // A moved item leaves its template's share and comes back at its new place.
  void Moved(TCollectionItem* AItem) override;
  // Order keys rise with the collection's order. One that comes last gets the next key
  // (Append); one moved between two gets a key between theirs (Place), and when they
  // leave no room the keys around it are spread anew (Spread) over the smallest aligned
  // range of keys they do not crowd, so that a move renumbers few items however many
  // are held.
  void Append(TVantrelInventoryCollectable& AItem);
  void Place(int AIndex);
  void Spread(int AFrom, int ATo, uint64_t ABase, uint64_t AStep);
  uint64_t OrderAt(int AIndex) const;

  std::unordered_map<const TVantrelInventoryItemTemplate*, THeld> FHeld;
  // The key the last item got when it came: none is above it.
  uint64_t FNextOrder = 0;
};

class TVantrelInventoryGroupCollection : public TVantrelInventoryCustomCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelInventoryGroup* Items(int AIndex) const;
};

class TVantrelInventoryManufacturerCollection : public TVantrelInventoryCustomCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelInventoryManufacturer* Items(int AIndex) const;

 protected:
  // A manufacturer that leaves aborts its runs (LeaveInventory).
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;
};

// ---------------------------------------------------------------------------
// Loading.

// Resolves, after a file is read, the template references it makes before it
// defines the templates.
class TVantrelInventoryLoadingCache : public TObject {
 public:
  // An object (collectable or ingredient) and the id of the template it names.
  using TReferenceMap = TDictionary<TObject*, std::string>;
  // A template and the id of its upgrade (or downgrade) template.
  using TTemplateLinkMap = TDictionary<TVantrelInventoryItemTemplate*, std::string>;

  explicit TVantrelInventoryLoadingCache(TVantrelInventory* AInventory) : FInventory(AInventory) {}
  ~TVantrelInventoryLoadingCache() override;
  TVantrelInventory* Inventory() const { return FInventory; }
  // The references not found when their object was read, in the order they were met.
  TReferenceMap& References() { return FReferences; }
  TTemplateLinkMap& Upgrade() { return FUpgrade; }
  TTemplateLinkMap& Downgrade() { return FDowngrade; }
  // Sets the references (those of References, then the upgrades, then the downgrades);
  // one whose template the file does not hold raises EVantrelInventoryFileError naming
  // it. A manufacturer among References is no longer resolved: it raises.
  virtual void Resolve();

 private:
  TVantrelInventory* FInventory;
  std::recursive_mutex FLock;
  TReferenceMap FReferences;
  TTemplateLinkMap FUpgrade;
  TTemplateLinkMap FDowngrade;
};

// A file that is no inventory, or one whose items do not fit together.
class EVantrelInventoryFileError : public Exception {
 public:
  using Exception::Exception;
};

// ---------------------------------------------------------------------------
// The component.

class TVantrelInventory : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;
  ~TVantrelInventory() override;
  void Loaded() override;

  // The lock of the inventory and of everything in it.
  std::recursive_mutex& Lock() const { return FLock; }

  TVantrelInventoryItemCollection* ItemTemplates() const { return FItemTemplates.get(); }
  // Copies of AValue's templates in place of these. Afterwards everything that names a
  // template or group (what is held, the manufacturers' lists, the copies' dependencies,
  // upgrades, downgrades and groups) names this inventory's of the same id, or nothing
  // (a list entry goes) when there is none, as after saving and loading.
  void SetItemTemplates(TVantrelInventoryItemCollection* AValue);
  TVantrelInventoryGroupCollection* Groups() const { return FGroups.get(); }
  void SetGroups(TVantrelInventoryGroupCollection* AValue);
  TVantrelInventoryManufacturerCollection* Manufacturers() const { return FManufacturers.get(); }
  void SetManufacturers(TVantrelInventoryManufacturerCollection* AValue);
  TVantrelInventoryCollectablesCollection* CollectedItems() const { return FCollectedItems.get(); }
  void SetCollectedItems(TVantrelInventoryCollectablesCollection* AValue);
  TVantrelInventoryVisualItemCollection* VisualItems() const { return FVisualItems.get(); }
  void SetVisualItems(TVantrelInventoryVisualItemCollection* AValue);
  int32_t Language() const { return FLanguage; }
  void SetLanguage(int32_t AValue) { FLanguage = AValue; }
  const std::string& FileName() const { return FFileName; }
  TOnInventoryItemNotify OnItemNotify;
  TOnInventoryAddManufacturing OnAddManufacturing;
  TOnInventoryLoadResource OnLoadResource;

  // Templates, groups, manufacturers. Removing by pointer hands the object to the
  // caller; removing by id frees it (see Ownership above).
  TVantrelInventoryItemTemplate* AddItemTemplate(const std::string& ATemplateId);
  virtual TVantrelInventoryItemTemplate* FindItemTemplate(std::string_view ATemplateId) const;
  virtual void RemoveItemTemplate(std::string_view ATemplateId);
  // Frees its collectables (those held by runs too), takes it out of every list and
  // clears the upgrade and downgrade links to it.
  virtual void RemoveItemTemplate(TVantrelInventoryItemTemplate* ATemplate);
  TVantrelInventoryGroup* AddGroup(const std::string& AGroupId);
  TVantrelInventoryGroup* FindGroup(std::string_view AGroupId) const;
  virtual void RemoveGroup(std::string_view AGroupId);
  virtual void RemoveGroup(TVantrelInventoryGroup* AGroup);
  TVantrelInventoryManufacturer* AddManufacturer(const std::string& AManId);
  TVantrelInventoryManufacturer* FindManufacturer(std::string_view AId) const;
  virtual void RemoveManufacturer(std::string_view AManId);
  virtual void RemoveManufacturer(TVantrelInventoryManufacturer* AMan);

  // Collectables. What the arrays found hold stays valid while they are there, even
  // when it is dropped by id or template meanwhile (see Ownership).
  virtual TVantrelInventoryCollectables FindCollectedItems(std::string_view AId) const;
  virtual TVantrelInventoryCollectables FindCollectedItems(const TVantrelInventoryItemTemplate* ATemplate) const;
  virtual TVantrelInventoryCollectable* FindFirstCollectedItem(std::string_view AId) const;
  virtual TVantrelInventoryCollectable* FindFirstCollectedItem(const TVantrelInventoryItemTemplate* ATemplate) const;
  // Whether ACount more units may be collected (held + ACount within the limit, and
  // a stack never past 2^31-1 units: QuantityExceeded otherwise).
  TVantrelInventoryCollectState IsCollectable(std::string_view ATemplateId, uint32_t ACount) const;
  TVantrelInventoryCollectState IsCollectable(const TVantrelInventoryItemTemplate* ATemplate, uint32_t ACount) const;
  virtual TVantrelInventoryCollectable* Collect(std::string_view ATemplateId);
  virtual TVantrelInventoryCollectable* Collect(TVantrelInventoryItemTemplate* ATemplate,
                                                TVantrelInventoryCollectState& AState);
  // A count of 0 collects nothing (state None), whatever the template. A template that
  // is not among the inventory's ItemTemplates raises EArgumentException naming it
  // (see Ownership); no template answers NotFound.
  virtual TVantrelInventoryCollectable* Collect(TVantrelInventoryItemTemplate* ATemplate, uint32_t ACount,
                                                TVantrelInventoryCollectState& AState);
  // The template's first collectable (or all of them) leaves and is freed.
  virtual void DropCollectedItem(std::string_view AItem, bool ADropAll);
  // ACount units of a pooled stack (-1: all of it); a non-pooled item goes whole. A
  // stack never goes below 0; a count below -1 raises EArgumentOutOfRangeException.
  // True when the item left the inventory: it is the caller's then. An item the
  // inventory does not hold is left alone.
  virtual bool DropCollectedItem(TVantrelInventoryCollectable* AItem, int32_t ACount);
  virtual void DropCollectedItem(const TVantrelInventoryItemTemplate* ATemplate, bool ADropAll);
  std::string GetCurrentLanguageName() const { return GetLanguageName(FLanguage); }

  // Crafting.
  virtual TVantrelInventoryManufacturer* GetSuitableManufacturer(const TVantrelInventoryCollectables& AItemList) const;
  // Every suitable manufacturer (empty when there is none).
  virtual std::vector<TVantrelInventoryManufacturer*> GetSuitableManufacturers(
      const TVantrelInventoryCollectables& AItemList) const;
  virtual TVantrelInventoryManufacturingProcess* Manufacture(const TVantrelInventoryCollectables& AItemList);
  virtual TVantrelInventoryManufacturingProcess* Manufacture(TVantrelInventoryManufacturer* AManufacturer,
                                                             const TVantrelInventoryCollectables& AItemList);
  virtual TVantrelInventoryManufacturingProcess* Upgrade(TVantrelInventoryCollectable* AItem);
  virtual TVantrelInventoryManufacturingProcess* Downgrade(TVantrelInventoryCollectable* AItem);

  // Visual items and their image lists.
  TVantrelInventoryVisualItem* AddVisualItem(int32_t AIndex, const std::string& AName, const std::string& ALOD0,
                                             const std::string& ALOD1, const std::string& ALOD2,
                                             const std::string& AModelFile);
  virtual void RemoveVisualItem(std::string_view AName);
  virtual void ClearVisualItems();
  virtual TVantrelInventoryVisualItem* GetVisualItemByName(std::string_view AName) const;
  // The image list of a level of detail (0..2), built when missing or flagged
  // modified; owned by the inventory.
  virtual TImageList* GetImageList(int32_t AIndex);
  TImageList* ImageListLOD0() { return GetImageList(0); }
  TImageList* ImageListLOD1() { return GetImageList(1); }
  TImageList* ImageListLOD2() { return GetImageList(2); }
  void SetImageListsModified() { FImageListsModified.fill(true); }
  void UnsetImageListsModified() { FImageListsModified.fill(false); }
  void SetImageListModified(int32_t AIndex) { FImageListsModified.at(size_t(AIndex)) = true; }
  void UnsetImageListModified(int32_t AIndex) { FImageListsModified.at(size_t(AIndex)) = false; }
  bool ImageListModified(int32_t AIndex) const { return FImageListsModified.at(size_t(AIndex)); }

  // Destroys all manufacturers, collectables, templates, groups and visual items.
  virtual void Clear();
  // A copy through the file form, with the same owner; it holds what this one holds,
  // also texts that a file could not (the copy is made from the file's document, which
  // is never written out).
  virtual TVantrelInventory* Clone();

  // Files. Loading reads the whole file first and replaces the content only when all of
  // it reads and fits together: a bad file leaves the inventory as it was.
  virtual void SaveToStream(TStream& AStream);
  virtual void SaveToFile(const std::string& AFilename);
  virtual void LoadFromStream(TStream& AStream);
  virtual void LoadFromFile(const std::string& AFilename);

  // Form streaming: references to a group or template by id, set after loading.
  enum class TLateSlot : uint8_t { Group, UpgradeItem, DowngradeItem, Template };
  void AddToLateResolve(TVantrelInventoryCustomItem* AItem, TLateSlot ASlot, const std::string& AId);
  void LateResolve();
  // An item that goes leaves no record behind.
  void ForgetLateResolve(const TVantrelInventoryCustomItem* AItem);

 protected:
  virtual TVantrelInventoryManufacturingProcess* StartManufacturing(TVantrelInventoryManufacturer* AManufacturer,
                                                                    const TVantrelInventoryCollectables& AItemList);

 private:
  friend class TVantrelInventoryManufacturingProcess;
  friend class TVantrelInventoryCustomCollection;
  void NotifyItem(TVantrelInventoryCollectable* AItem, TInventoryNotification AAction);
  // Takes an object out of its collection for good: freed (ADestroy) or the caller's.
  void LetGo(TVantrelInventoryCustomItem* AItem, bool ADestroy);
  void RemoveTemplate(TVantrelInventoryItemTemplate* ATemplate, bool ADestroy);
  // Takes a template out of every ingredient, result and dependency list and link.
  void ForgetTemplate(const TVantrelInventoryItemTemplate* ATemplate);
  TVantrelInventoryManufacturingProcess* Reshape(TVantrelInventoryCollectable* AItem, bool AUpgrade);
  // Raises EVantrelInventoryFileError, naming the holder and the template, when a
  // template is named that a file of this inventory could not find again.
  void CheckReadable() const;
  // The file's document of this inventory (refused whole when CheckReadable does).
  void WriteDocument(TVx_XmlDocument& ADocument);
  // Reads a file's document into this (empty) inventory.
  void ReadDocument(TVx_XmlDocument& ADocument);
  // Replaces the content by a file's document, when all of it reads and fits together.
  void LoadDocument(TVx_XmlDocument& ADocument);
  // Takes over the content of another inventory (this one being empty).
  void TakeOver(TVantrelInventory& ASource);
  void ClearContent();
  // One picture per visual item into a new image list of a level of detail.
  void FillImageList(TImageList& AList, int32_t AIndex);

  mutable std::recursive_mutex FLock;
  TObjectPtr<TVantrelInventoryGroupCollection> FGroups;
  TObjectPtr<TVantrelInventoryItemCollection> FItemTemplates;
  TObjectPtr<TVantrelInventoryManufacturerCollection> FManufacturers;
  TObjectPtr<TVantrelInventoryCollectablesCollection> FCollectedItems;
  TObjectPtr<TVantrelInventoryVisualItemCollection> FVisualItems;
  std::string FFileName;
  int32_t FLanguage = 0;
  struct TImageListDeleter {
    void operator()(TImageList* AList) const;
  };
  std::array<std::unique_ptr<TImageList, TImageListDeleter>, 3> FImageLists;
  std::array<bool, 3> FImageListsModified{};
  std::array<bool, 3> FImageListsBuilding{};
  struct TLateResolve {
    TVantrelInventoryCustomItem* Item;
    TLateSlot Slot;
    std::string Id;
  };
  std::vector<TLateResolve> FLateResolveList;
  // Taking over a whole content, whose links are checked as it was read.
  bool FTakingOver = false;
};

void InitializeInventory();
void FinalizeInventory();

}  // namespace vantrel
