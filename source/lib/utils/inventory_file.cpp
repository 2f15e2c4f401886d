// The inventory's two stored forms: its XML file (".iff"), read and written with the
// engine's XML library, and its form-stream properties with the references between
// items resolved after the form is loaded.
#include "lib/utils/inventory.h"
#include "lib/utils/inventory_support.h"
#include "lib/xml/document.h"
#include "platform/fmx/form_stream.h"
#include "platform/rtl/json.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// Every error found while reading or checking a file leaves as EVantrelInventoryFileError, with
// its message led by "invalid inventory file - ".
[[noreturn]] void RaiseFileError(const std::string& AMessage) {
  throw EVantrelInventoryFileError("invalid inventory file - " + AMessage);
}

// "template "sword"" (an entry by its template: "in "log"") for messages.
std::string Described(const TVx_XmlElement* ANode) {
  // The id names the element when it has one, otherwise its template. With neither, the quotes
  // stay empty, as in: in "".
  const std::string* LName = ANode->attributeRawPtr("id");
  if (!LName) LName = ANode->attributeRawPtr("template");
  return ANode->name() + " \"" + (LName ? *LName : std::string()) + "\"";
}

// Attribute readers: the value when present, else ADefault; a value that is no number
// (or no Boolean) is an error naming the element and the attribute.
int32_t ReadInt(const TVx_XmlElement* ANode, std::string_view AName, int32_t ADefault) {
  // An absent attribute gives ADefault. A present one that TryStrToInt rejects is an error and
  // never falls back to the default.
  const std::string* LText = ANode->attributeRawPtr(AName);
  if (!LText) return ADefault;
  int32_t LValue;
  if (!TryStrToInt(*LText, LValue))
    RaiseFileError(Format("%s: \"%s\" is no integer for \"%s\"", Described(ANode), *LText, std::string(AName)));
  return LValue;
}

float ReadFloat(const TVx_XmlElement* ANode, std::string_view AName, float ADefault) {
  const std::string* LText = ANode->attributeRawPtr(AName);
  if (!LText) return ADefault;
  double LValue;
  // A value written with a decimal comma, as "2,5", is tried a second time as "2.5" before it
  // counts as no number. The value is parsed as a double and narrowed to float on return.
  if (!TryStrToFloat(*LText, LValue) && !TryStrToFloat(StringReplace(*LText, ",", ".", rfReplaceAll), LValue))
    RaiseFileError(Format("%s: \"%s\" is no number for \"%s\"", Described(ANode), *LText, std::string(AName)));
  return float(LValue);
}

bool ReadBool(const TVx_XmlElement* ANode, std::string_view AName, bool ADefault) {
  const std::string* LText = ANode->attributeRawPtr(AName);
  if (!LText) return ADefault;
  bool LValue;
  if (!TryStrToBool(*LText, LValue))
    RaiseFileError(Format("%s: \"%s\" is no Boolean for \"%s\"", Described(ANode), *LText, std::string(AName)));
  return LValue;
}

// A count that must not be negative.
int32_t ReadCount(const TVx_XmlElement* ANode, std::string_view AName, int32_t ADefault) {
  // The sign is checked after the integer check: "-3" passes ReadInt and then fails here as the
  // negative quantity -3.
  const int32_t LValue = ReadInt(ANode, AName, ADefault);
  if (LValue < 0) RaiseFileError(Format("%s has the negative %s %d", Described(ANode), std::string(AName), LValue));
  return LValue;
}

// The template an element names: found among the templates read so far, else left to
// the cache, which resolves it once the whole file is read.
TVantrelInventoryItemTemplate* ReadTemplate(const TVx_XmlElement* ANode, std::string_view AName,
                                            TVantrelInventoryLoadingCache* ACache, TObject* AObject, int ASlot) {
  // Returns nullptr and records nothing when the attribute is absent, or when there is no cache or
  // inventory to look in.
  const std::string* LId = ANode->attributeRawPtr(AName);
  if (!LId || !ACache || !ACache->Inventory()) return nullptr;
  // A template already read earlier in the file is linked at once.
  if (TVantrelInventoryItemTemplate* LTemplate = ACache->Inventory()->FindItemTemplate(*LId)) return LTemplate;
  // Otherwise the id waits for Resolve. Slot 1 goes to the upgrade map and slot 2 to the downgrade
  // map, both keyed by AObject as a template. Any other slot goes to the general references.
  // AddOrSetValue keeps one id per object in each map, the last one read.
  if (ASlot == 1)
    ACache->Upgrade().AddOrSetValue(static_cast<TVantrelInventoryItemTemplate*>(AObject), *LId);
  else if (ASlot == 2)
    ACache->Downgrade().AddOrSetValue(static_cast<TVantrelInventoryItemTemplate*>(AObject), *LId);
  else
    ACache->References().AddOrSetValue(AObject, *LId);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Maps and ingredients

void TVantrelInventoryParameters::ToXml(TVx_XmlElement* AParams) const { ParametersToXml(*this, AParams, "id"); }

void TVantrelInventoryParameters::FromXml(const TVx_XmlElement* AParams) {
  // Clearing first keeps entries from before the read from surviving next to those in the file.
  Clear();
  try {
    ParametersFromXml(AParams, *this, "id");
  } catch (const EConvertError& E) {
    // Conversion errors from the parameter reader come back as file errors with the same message.
    RaiseFileError(E.Message());
  }
}

TVx_XmlElement* TVantrelInventoryIngredient::ToXml(TVx_XmlElement* AParent) const {
  TVx_XmlElement* LNode = VxAddElement(AParent, "in");
  // An ingredient without a template writes only its quantity and reads back with no template.
  if (FTemplate) LNode->addAttribute("template", FTemplate->Id());
  LNode->addAttribute("quantity", FQuantity);
  return LNode;
}

void TVantrelInventoryIngredient::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  // A template that is not read yet leaves FTemplate null here; Resolve sets it once the whole
  // file is read. A missing quantity reads as 1.
  FTemplate = ReadTemplate(ANode, "template", ACache, this, 0);
  FQuantity = ReadCount(ANode, "quantity", 1);
}

void TVantrelInventoryCustomIngredientList::ToXml(TVx_XmlElement* AParent) const {
  for (const auto& LEntry : *this) LEntry->ToXml(AParent);
}

void TVantrelInventoryCustomIngredientList::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  // A missing element, or one without children, adds nothing. The list is not cleared first, so
  // entries are appended to what it already holds.
  if (!ANode || !ANode->nodes()) return;
  // Only children of kind vxDefault become entries. Each is added blank with Add(nullptr, 0) and
  // then filled by its own FromXml.
  for (TVx_XmlElement* LChild : *ANode->nodes())
    if (LChild->kind() == vxDefault) Add(nullptr, 0)->FromXml(LChild, ACache);
}

// ---------------------------------------------------------------------------
// Items

TVx_XmlElement* TVantrelInventoryCustomItem::ToXml(TVx_XmlElement* AParent) {
  // The inventory's lock is held while this base part is written; it is released on return, before
  // derived ToXml methods add their own attributes.
  inventory_detail::TLock LGuard(Inventory());
  // The element's tag comes from GetIdentifier, so each item kind writes under its own name.
  TVx_XmlElement* LNode = VxAddElement(AParent, GetIdentifier());
  LNode->addAttribute("id", FId);
  LNode->addAttribute("enabled", FEnabled);
  FName.ToXml(VxAddElement(LNode, "name"));
  return LNode;
}

void TVantrelInventoryCustomItem::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache*) {
  // The id as it stands ("007" stays "007"); an item without "enabled" is disabled.
  FId = ANode->attribute_raw("id");
  FEnabled = ReadBool(ANode, "enabled", false);
  // A missing "name" child leaves FName as it was.
  if (TVx_XmlElement* LName = ANode->find("name")) FName.FromXml(LName);
}

void TVantrelInventoryCustomItem::DefineProperties(TFiler& AFiler) {
  TCollectionItem::DefineProperties(AFiler);
  // The name map is streamed as the single JSON property "NameMap", read and written through these
  // two lambdas.
  DefineJSONProperty(
      AFiler, "NameMap", [this] { return FName.ToJSON(); }, [this](const TJSONObject* AData) { FName.FromJSON(AData); },
      true);
}

TVx_XmlElement* TVantrelInventoryItem::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = TVantrelInventoryCustomItem::ToXml(AParent);
  FParameters.ToXml(VxAddElement(LNode, "params"));
  return LNode;
}

void TVantrelInventoryItem::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  TVantrelInventoryCustomItem::FromXml(ANode, ACache);
  FParameters.FromXml(ANode->find("params"));
}

void TVantrelInventoryItem::DefineProperties(TFiler& AFiler) {
  TVantrelInventoryCustomItem::DefineProperties(AFiler);
  // The parameters are streamed the same way as the name, as the JSON property "ParameterMap".
  DefineJSONProperty(
      AFiler, "ParameterMap", [this] { return FParameters.ToJSON(); },
      [this](const TJSONObject* AData) { FParameters.FromJSON(AData); }, true);
}

TVx_XmlElement* TVantrelInventoryItemTemplate::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = TVantrelInventoryItem::ToXml(AParent);
  // The group, upgrade and downgrade are written by id and only when set. A template without them
  // writes no such attribute.
  if (FGroup) LNode->addAttribute("group", FGroup->Id());
  LNode->addAttribute("max-quantity", FMaxQuantity);
  LNode->addAttribute("weight", FWeight);
  LNode->addAttribute("max-weight", FMaxWeight);
  LNode->addAttribute("is-pooled", FIsPooled);
  FDependency.ToXml(VxAddElement(LNode, "dependencies"));
  if (FUpgradeItem) LNode->addAttribute("upgrade-item", FUpgradeItem->Id());
  if (FDowngradeItem) LNode->addAttribute("downgrade-item", FDowngradeItem->Id());
  LNode->addAttribute("image-index", FImageIndex);
  return LNode;
}

void TVantrelInventoryItemTemplate::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  TVantrelInventoryItem::FromXml(ANode, ACache);
  // FGroup is reset first, so a template with no "group" attribute, or an empty one, ends up with
  // no group.
  FGroup = nullptr;
  if (const std::string* LGroup = ANode->attributeRawPtr("group"); LGroup && !LGroup->empty()) {
    // Groups are read before templates.
    FGroup = ACache && ACache->Inventory() ? ACache->Inventory()->FindGroup(*LGroup) : nullptr;
    // A group that is named but not found is an error at once; it is not left for Resolve.
    if (!FGroup) RaiseFileError(Format("%s is in the group \"%s\", which the file does not hold", Described(ANode), *LGroup));
  }
  // Defaults for missing attributes: max quantity 0, weight and max weight 0, pooled true, image
  // index -1.
  FMaxQuantity = ReadInt(ANode, "max-quantity", 0);
  FWeight = ReadFloat(ANode, "weight", 0);
  FMaxWeight = ReadFloat(ANode, "max-weight", 0);
  FIsPooled = ReadBool(ANode, "is-pooled", true);
  FImageIndex = ReadInt(ANode, "image-index", -1);
  // Upgrade and downgrade templates that appear later in the file come back null here; Resolve
  // sets them through slots 1 and 2.
  FUpgradeItem = ReadTemplate(ANode, "upgrade-item", ACache, this, 1);
  FDowngradeItem = ReadTemplate(ANode, "downgrade-item", ACache, this, 2);
  FDependency.FromXml(ANode->find("dependencies"), ACache);
}

void TVantrelInventoryItemTemplate::DefineProperties(TFiler& AFiler) {
  TVantrelInventoryItem::DefineProperties(AFiler);
  // Defines one string property per reference. The writer lambda keeps the pointer AItem as it was
  // when DefineProperties ran. The property is stored only when that pointer is set, so a null
  // reference writes nothing.
  auto Reference = [&](const char* AName, TVantrelInventory::TLateSlot ASlot, const TVantrelInventoryCustomItem* AItem) {
    AFiler.DefineProperty(
        AName,
        [this, ASlot](TReader& AReader) {
          // Reading only queues the id on the inventory, because the group or template it names
          // may not be streamed in yet; Loaded links it through LateResolve. An empty id, or an
          // item with no inventory, queues nothing.
          const std::string LId = AReader.ReadString();
          if (TVantrelInventory* LInventory = Inventory(); LInventory && !LId.empty())
            LInventory->AddToLateResolve(this, ASlot, LId);
        },
        [AItem](TWriter& AWriter) { AWriter.WriteString(AItem->Id()); }, AItem != nullptr);
  };
  Reference("GroupID", TVantrelInventory::TLateSlot::Group, FGroup);
  Reference("UpgradeItemID", TVantrelInventory::TLateSlot::UpgradeItem, FUpgradeItem);
  Reference("DowngradeItemID", TVantrelInventory::TLateSlot::DowngradeItem, FDowngradeItem);
}

TVx_XmlElement* TVantrelInventoryCollectable::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = TVantrelInventoryItem::ToXml(AParent);
  if (FTemplate) LNode->addAttribute("template", FTemplate->Id());
  LNode->addAttribute("quantity", FQuantity);
  LNode->addAttribute("weight", FWeight);
  return LNode;
}

void TVantrelInventoryCollectable::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  TVantrelInventoryItem::FromXml(ANode, ACache);
  // Change receives the template (or null, left to Resolve) and the quantity, default 1, in one
  // call.
  Change(ReadTemplate(ANode, "template", ACache, this, 0), ReadCount(ANode, "quantity", 1));
  // A missing weight reads as 0.
  FWeight = ReadFloat(ANode, "weight", 0);
}

void TVantrelInventoryCollectable::DefineProperties(TFiler& AFiler) {
  TVantrelInventoryItem::DefineProperties(AFiler);
  AFiler.DefineProperty(
      "TemplateID",
      [this](TReader& AReader) {
        // The id joins the same late queue under the Template slot. The writer runs only when
        // FTemplate is set, so it never reaches a null template.
        const std::string LId = AReader.ReadString();
        if (TVantrelInventory* LInventory = Inventory(); LInventory && !LId.empty())
          LInventory->AddToLateResolve(this, TVantrelInventory::TLateSlot::Template, LId);
      },
      [this](TWriter& AWriter) { AWriter.WriteString(FTemplate->Id()); }, FTemplate != nullptr);
}

TVx_XmlElement* TVantrelInventoryGroup::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = TVantrelInventoryCustomItem::ToXml(AParent);
  LNode->addAttribute("max-quantity", FMaxQuantity);
  // The max weight is written with two decimals, so 12.5 becomes "12.50". ReadFloat also accepts a
  // comma as the separator there.
  LNode->addAttribute("max-weight", FormatFloat("0.00", FMaxWeight));
  return LNode;
}

void TVantrelInventoryGroup::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  TVantrelInventoryCustomItem::FromXml(ANode, ACache);
  FMaxQuantity = ReadInt(ANode, "max-quantity", 0);
  // Both limits default to 0 when missing.
  FMaxWeight = ReadFloat(ANode, "max-weight", 0);
}

TVx_XmlElement* TVantrelInventoryManufacturer::ToXml(TVx_XmlElement* AParent) {
  TVx_XmlElement* LNode = TVantrelInventoryCustomItem::ToXml(AParent);
  LNode->addAttribute("time-needed", FTimeNeeded);
  // The kind too: an upgrade recipe comes back as one.
  LNode->addAttribute("kind", GetTypeInfo(static_cast<const TManufacturingProcessKind*>(nullptr))->ValueName(int(FKind)));
  // Results, dependencies and ingredients each get their own child element, read back by the same
  // names.
  FResultItems.ToXml(VxAddElement(LNode, "results"));
  FDependency.ToXml(VxAddElement(LNode, "dependencies"));
  FIngredients.ToXml(VxAddElement(LNode, "ingredients"));
  return LNode;
}

void TVantrelInventoryManufacturer::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  TVantrelInventoryCustomItem::FromXml(ANode, ACache);
  // A missing time reads as 3000 and a missing kind as NewItem.
  FTimeNeeded = ReadInt(ANode, "time-needed", 3000);
  FKind = TManufacturingProcessKind::NewItem;
  if (const std::string* LKind = ANode->attributeRawPtr("kind")) {
    const TEnumTypeInfo* LType = GetTypeInfo(static_cast<const TManufacturingProcessKind*>(nullptr));
    int LFound = -1;
    // The kind is matched by exact value name against every value of the enum, and the matching
    // index becomes the kind.
    for (int I = 0; I < LType->Count(); ++I)
      if (LType->ValueName(I) == *LKind) LFound = I;
    if (LFound < 0) RaiseFileError(Format("%s is of the unknown kind \"%s\"", Described(ANode), *LKind));
    FKind = TManufacturingProcessKind(LFound);
  }
  // Older files hold a single result in "result".
  if (TVx_XmlElement* LOld = ANode->find("result"))
    if (TVx_XmlElement* LIn = LOld->find("in")) FResultItems.Add(nullptr, 1)->FromXml(LIn, ACache);
  // An old single result, if present, is added first; the entries of "results" are appended after
  // it.
  FResultItems.FromXml(ANode->find("results"), ACache);
  FDependency.FromXml(ANode->find("dependencies"), ACache);
  FIngredients.FromXml(ANode->find("ingredients"), ACache);
}

// ---------------------------------------------------------------------------
// Collections

TVx_XmlElement* TVantrelInventoryCustomCollection::ToXml(TVx_XmlElement* AParent) {
  // Items are written straight into AParent, one element each, in collection order, and AParent is
  // returned.
  for (int I = 0; I < Count(); ++I) static_cast<TVantrelInventoryCustomItem*>(Items(I))->ToXml(AParent);
  return AParent;
}

void TVantrelInventoryCustomCollection::FromXml(TVx_XmlElement* ANode, TVantrelInventoryLoadingCache* ACache) {
  inventory_detail::TLock LGuard(Inventory());
  // Clearing under the lock leaves the collection holding only what the file holds. A missing
  // section leaves it empty.
  Clear();
  if (!ANode || !ANode->nodes()) return;
  for (TVx_XmlElement* LChild : *ANode->nodes())
    if (LChild->kind() == vxDefault) static_cast<TVantrelInventoryCustomItem*>(Add())->FromXml(LChild, ACache);
}

// ---------------------------------------------------------------------------
// Loading cache

TVantrelInventoryLoadingCache::~TVantrelInventoryLoadingCache() {
  // Pending ids are dropped under the cache's lock; any that Resolve did not reach are never
  // applied.
  std::lock_guard LGuard(FLock);
  FReferences.Clear();
  FUpgrade.Clear();
  FDowngrade.Clear();
}

void TVantrelInventoryLoadingCache::Resolve() {
  std::lock_guard LGuard(FLock);
  // Runs after every section is read, so an id may name a template later in the file. A
  // collectable or ingredient with an unknown id is an error. A found id recorded for a
  // manufacturer throws. An object of any other kind is passed over.
  for (const auto& [LObject, LId] : FReferences) {
    TVantrelInventoryItemTemplate* LTemplate = FInventory->FindItemTemplate(LId);
    if (auto* LCollectable = dynamic_cast<TVantrelInventoryCollectable*>(LObject)) {
      if (!LTemplate) RaiseFileError(Format("collectable \"%s\" is of the unknown template \"%s\"", LCollectable->Id(), LId));
      LCollectable->SetTemplate(LTemplate);
    } else if (auto* LIngredient = dynamic_cast<TVantrelInventoryIngredient*>(LObject)) {
      if (!LTemplate) RaiseFileError(Format("an entry names the unknown template \"%s\"", LId));
      LIngredient->SetTemplate(LTemplate);
    } else if (LTemplate && dynamic_cast<TVantrelInventoryManufacturer*>(LObject)) {
      throw Exception("not supported anymore to resolve template class in manufacturer");
    }
  }
  // Upgrade and downgrade ids must name a template. For example, upgrade-item "b" fails here when
  // no template "b" exists.
  for (const auto& [LOwner, LId] : FUpgrade) {
    TVantrelInventoryItemTemplate* LTemplate = FInventory->FindItemTemplate(LId);
    if (!LTemplate) RaiseFileError(Format("template \"%s\" upgrades to the unknown template \"%s\"", LOwner->Id(), LId));
    LOwner->SetUpgradeItem(LTemplate);
  }
  for (const auto& [LOwner, LId] : FDowngrade) {
    TVantrelInventoryItemTemplate* LTemplate = FInventory->FindItemTemplate(LId);
    if (!LTemplate)
      RaiseFileError(Format("template \"%s\" downgrades to the unknown template \"%s\"", LOwner->Id(), LId));
    LOwner->SetDowngradeItem(LTemplate);
  }
}

// ---------------------------------------------------------------------------
// The inventory's files

void TVantrelInventory::CheckReadable() const {
  // Each template named must be found again by its id when the file is read.
  const auto Check = [this](const TVantrelInventoryItemTemplate* ATemplate, const std::string& AHolder) {
    // A template passes when it is null, lives in this inventory's own template collection, or has
    // an id that FindItemTemplate finds. Any other template would leave an id the reader could not
    // resolve.
    if (!ATemplate || ATemplate->Collection() == FItemTemplates.get() || FindItemTemplate(ATemplate->Id())) return;
    throw EVantrelInventoryFileError(Format("%s names the template \"%s\", which is not among the inventory's templates",
                                            AHolder, ATemplate->Id()));
  };
  const auto Entries = [&](const TVantrelInventoryCustomIngredientList& AList, const std::string& AHolder) {
    // Each entry of the list is checked, with the holder's description used in the message.
    for (const auto& LEntry : AList) Check(LEntry->Template(), AHolder);
  };
  const auto Named = [](const char* AKind, const TVantrelInventoryCustomItem& AItem) {
    return std::string(AKind) + " \"" + AItem.Id() + "\"";
  };
  // Checked are each template's dependencies, upgrade and downgrade, each manufacturer's results,
  // dependencies and ingredients, and each collectable's template.
  for (int I = 0; I < FItemTemplates->Count(); ++I) {
    const TVantrelInventoryItemTemplate& LTemplate = *FItemTemplates->Items(I);
    Entries(LTemplate.Dependency(), Named("template", LTemplate));
    Check(LTemplate.UpgradeItem(), Named("template", LTemplate));
    Check(LTemplate.DowngradeItem(), Named("template", LTemplate));
  }
  for (int I = 0; I < FManufacturers->Count(); ++I) {
    const TVantrelInventoryManufacturer& LManufacturer = *FManufacturers->Items(I);
    Entries(LManufacturer.ResultItems(), Named("manufacturer", LManufacturer));
    Entries(LManufacturer.Dependency(), Named("manufacturer", LManufacturer));
    Entries(LManufacturer.Ingredients(), Named("manufacturer", LManufacturer));
  }
  for (int I = 0; I < FCollectedItems->Count(); ++I)
    Check(FCollectedItems->Items(I)->Template(), Named("collectable", *FCollectedItems->Items(I)));
}

void TVantrelInventory::WriteDocument(TVx_XmlDocument& ADocument) {
  std::lock_guard LGuard(FLock);
  // Nothing is written that could not be read back.
  CheckReadable();
  // The "path" attribute holds the directory of FFileName.
  TVx_XmlElement* LInventory = VxAddElement(VxNewDeclaration(ADocument), "inventory");
  LInventory->addAttribute("path", ExtractFilePath(FFileName));
  FVisualItems->ToXml(VxAddElement(LInventory, "visual_items"));
  // Groups are written before templates because a template's FromXml looks its group up at once.
  FGroups->ToXml(VxAddElement(LInventory, "groups"));
  FItemTemplates->ToXml(VxAddElement(LInventory, "templates"));
  FManufacturers->ToXml(VxAddElement(LInventory, "manufacturers"));
  FCollectedItems->ToXml(VxAddElement(LInventory, "items"));
}

void TVantrelInventory::SaveToStream(TStream& AStream) {
  std::lock_guard LGuard(FLock);
  // The document is built whole in memory first, so a CheckReadable failure throws before anything
  // reaches AStream.
  TVx_XmlDocument LDocument;
  WriteDocument(LDocument);
  LDocument.saveToStream(AStream, true);
}

void TVantrelInventory::SaveToFile(const std::string& AFilename) {
  WriteFileWhole(AFilename, [this](TStream& AStream) { SaveToStream(AStream); });
}

void TVantrelInventory::ReadDocument(TVx_XmlDocument& ADocument) {
  TVx_XmlElement* LInventory = VxFindTopElement(ADocument, "inventory");
  if (!LInventory) throw EVantrelInventoryFileError("missing \"inventory\" tag in xml");
  // A non-empty "path" replaces FFileName; otherwise the name set by the caller stays.
  if (const std::string LPath = LInventory->attribute_raw("path"); !LPath.empty()) FFileName = LPath;
  // The cache lives only for this read and gathers the ids of templates not yet read.
  TVantrelInventoryLoadingCache LCache(this);
  FVisualItems->FromXml(LInventory->find("visual_items"), &LCache);
  SetImageListsModified();
  // Groups are read before templates, which need them; visual items are read first of all.
  FGroups->FromXml(LInventory->find("groups"), &LCache);
  FItemTemplates->FromXml(LInventory->find("templates"), &LCache);
  FManufacturers->FromXml(LInventory->find("manufacturers"), &LCache);
  FCollectedItems->FromXml(LInventory->find("items"), &LCache);
  // Resolve runs last, after all five sections are in. When it throws, the sections already read
  // stay in this inventory.
  LCache.Resolve();
}

void TVantrelInventory::TakeOver(TVantrelInventory& ASource) {
  // Each move takes the first item by SetCollection until the source is empty, so the source ends
  // with none of its five collections holding anything.
  auto Move = [](TCollection& AFrom, TCollection& ATo) {
    while (AFrom.Count() > 0) AFrom.Items(0)->SetCollection(&ATo);
  };
  // FTakingOver is true during the moves and false afterwards, including when a move throws; the
  // exception is rethrown.
  FTakingOver = true;
  try {
    Move(*ASource.FVisualItems, *FVisualItems);
    Move(*ASource.FGroups, *FGroups);
    Move(*ASource.FItemTemplates, *FItemTemplates);
    Move(*ASource.FManufacturers, *FManufacturers);
    Move(*ASource.FCollectedItems, *FCollectedItems);
  } catch (...) {
    FTakingOver = false;
    throw;
  }
  FTakingOver = false;
  // The file name is taken only after every item has moved.
  FFileName = ASource.FFileName;
  SetImageListsModified();
}

void TVantrelInventory::LoadDocument(TVx_XmlDocument& ADocument) {
  inventory_detail::OnMainThread([&] {
    // The whole file goes into an inventory of its own first: what fails to read or to
    // fit together leaves this one as it was.
    TObjectPtr<TVantrelInventory> LRead(New<TVantrelInventory>(static_cast<TComponent*>(nullptr)));
    // The reading inventory starts with this inventory's file name, which ReadDocument keeps when
    // the file has no "path".
    LRead->FFileName = FFileName;
    LRead->ReadDocument(ADocument);
    // Only after a full read is this inventory locked, cleared and filled.
    std::lock_guard LGuard(FLock);
    ClearContent();
    TakeOver(*LRead);
  });
}

void TVantrelInventory::LoadFromStream(TStream& AStream) {
  TVx_XmlDocument LDocument;
  // The whole stream is parsed before LoadDocument runs, so a parse error leaves the inventory
  // untouched.
  LDocument.loadFromStream(AStream);
  LoadDocument(LDocument);
}

void TVantrelInventory::LoadFromFile(const std::string& AFilename) {
  // The stream is opened before the name changes, so a file that cannot be opened leaves FFileName
  // as it was.
  TFileStream LStream(AFilename, fmOpenRead | fmShareDenyNone);
  const std::string LOld = FFileName;
  // The new name is set before loading so that LoadDocument hands it to the reading inventory; it
  // is restored if the load throws.
  FFileName = AFilename;
  try {
    LoadFromStream(LStream);
  } catch (...) {
    FFileName = LOld;
    throw;
  }
}

// ---------------------------------------------------------------------------
// Form-stream references

void TVantrelInventory::AddToLateResolve(TVantrelInventoryCustomItem* AItem, TLateSlot ASlot, const std::string& AId) {
  std::lock_guard LGuard(FLock);
  // Records are only collected here and nothing is linked until LateResolve. One item may have
  // several records.
  FLateResolveList.push_back({AItem, ASlot, AId});
}

void TVantrelInventory::ForgetLateResolve(const TVantrelInventoryCustomItem* AItem) {
  std::lock_guard LGuard(FLock);
  // Every record for AItem is dropped, so LateResolve no longer reaches that item.
  std::erase_if(FLateResolveList, [AItem](const TLateResolve& ARecord) { return ARecord.Item == AItem; });
}

void TVantrelInventory::LateResolve() {
  std::lock_guard LGuard(FLock);
  // Each record is linked by its slot. Group records look up a group; the others look up a
  // template. An id that is not found is skipped without an error, unlike when reading XML.
  for (const TLateResolve& LRecord : FLateResolveList) {
    if (LRecord.Slot == TLateSlot::Group) {
      if (TVantrelInventoryGroup* LGroup = FindGroup(LRecord.Id))
        static_cast<TVantrelInventoryItemTemplate*>(LRecord.Item)->SetGroup(LGroup);
      continue;
    }
    TVantrelInventoryItemTemplate* LTemplate = FindItemTemplate(LRecord.Id);
    if (!LTemplate) continue;
    // The cast follows the slot: Template records come from collectables, and upgrade and
    // downgrade records come from templates.
    if (LRecord.Slot == TLateSlot::Template)
      static_cast<TVantrelInventoryCollectable*>(LRecord.Item)->SetTemplate(LTemplate);
    else if (LRecord.Slot == TLateSlot::UpgradeItem)
      static_cast<TVantrelInventoryItemTemplate*>(LRecord.Item)->SetUpgradeItem(LTemplate);
    else
      static_cast<TVantrelInventoryItemTemplate*>(LRecord.Item)->SetDowngradeItem(LTemplate);
  }
}

void TVantrelInventory::Loaded() {
  // The base Loaded runs first. The queued references are then linked once the form stream has
  // created every item.
  TComponent::Loaded();
  LateResolve();
}

}  // namespace vantrel
