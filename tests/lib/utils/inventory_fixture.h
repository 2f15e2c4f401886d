// An inventory for the inventory tests, and a text of everything it holds, so that
// two inventories compare as texts.
#pragma once

#include <string>

#include "lib/utils/inventory.h"
#include "platform/fmx/record_types.h"

namespace vantrel::testing {

// A carpenter's and a smith's catalogue: logs are sawn into planks (the saw is a tool
// that must be held, not used up), a sword can be upgraded and downgraded.
inline TVantrelInventory* MakeWorkshop(TComponent* AOwner = nullptr) {
  // Every test starts from this catalogue, so a change to any limit, link or entry here shifts
  // what the tests expect.
  auto* LInventory = New<TVantrelInventory>(AOwner);
  TVantrelInventoryGroup* LWeapons = LInventory->AddGroup("weapons");
  // A limit of 0 means no limit. Here at most 5 units across the group's templates.
  LWeapons->SetMaxQuantity(5);
  LWeapons->SetMaxWeight(5);
  LWeapons->Name().AddOrSetValue("en-us", "Weapons");
  TVantrelInventoryItemTemplate* LLog = LInventory->AddItemTemplate("log");
  // With 20 as the limit, holding 5 logs and collecting 20 more makes 25, which is refused as
  // QuantityExceeded and leaves the stack at 5.
  LLog->SetMaxQuantity(20);
  LLog->Name().AddOrSetValue("en-us", "Log");
  LLog->Name().AddOrSetValue("de-de", "Baumstamm");
  LLog->Parameters().AddOrSetValue("wood", TValue::From(std::string("oak")));
  TVantrelInventoryItemTemplate* LPlank = LInventory->AddItemTemplate("plank");
  LPlank->SetMaxQuantity(50);
  LPlank->SetImageIndex(1);
  TVantrelInventoryItemTemplate* LSaw = LInventory->AddItemTemplate("saw");
  // Not pooled, so each collect of a saw makes a stack of its own instead of growing an existing
  // one.
  LSaw->SetIsPooled(false);
  LSaw->SetWeight(2.5f);
  TVantrelInventoryItemTemplate* LSword = LInventory->AddItemTemplate("sword");
  LSword->SetGroup(LWeapons);
  LSword->SetIsPooled(false);
  // Until a saw is held, IsCollectable answers Missing for the sword.
  LSword->AddDependency("saw", 1);  // only a carpenter carries a sword here
  TVantrelInventoryItemTemplate* LBetter = LInventory->AddItemTemplate("sword+");
  LBetter->SetGroup(LWeapons);
  LBetter->SetIsPooled(false);
  // The upgrade and downgrade links are set in both directions. Removing "sword+" clears the
  // sword's UpgradeItem, and the sword then reports that it is not upgradable.
  LBetter->SetDowngradeItem(LSword);
  LSword->SetUpgradeItem(LBetter);
  TVantrelInventoryManufacturer* LSawmill = LInventory->AddManufacturer("sawmill");
  // The sawmill uses up two logs, needs one saw held without using it up, and yields four planks.
  LSawmill->AddIngredient("log", 2);
  LSawmill->AddDependency("saw", 1);
  LSawmill->AddResultItem("plank", 4);
  LSawmill->SetTimeNeeded(300);
  LInventory->AddVisualItem(-1, "log", "log0.png", "log1.png", "log2.png", "log.v3d");
  // The fourth resource is left empty, which Dump prints as an empty field.
  LInventory->AddVisualItem(-1, "plank", "plank0.png", "plank1.png", "plank2.png", "");
  return LInventory;
}

// Writes each pair as " key=value" in the map's order. An empty map gives "", so the result can be
// appended directly.
inline std::string Names(const TVantrelLanguageMap& AMap) {
  std::string LText;
  for (const auto& LPair : AMap) LText += " " + LPair.Key + "=" + LPair.Value;
  return LText;
}

// An entry without a template prints as "-", so a list of two logs reads " log*2". An empty list
// gives "", which is how the tests check that links were emptied.
inline std::string Entries(const TVantrelInventoryCustomIngredientList& AList) {
  std::string LText;
  for (const auto& LEntry : AList)
    LText += " " + (LEntry->Template() ? LEntry->Template()->Id() : std::string("-")) + "*" + IntToStr(LEntry->Quantity());
  return LText;
}

// The value's type name is included, so values that print the same but have different types still
// compare as different.
inline std::string Params(const TVantrelParametersMap& AMap) {
  std::string LText;
  for (const auto& LPair : AMap) LText += " " + LPair.Key + ":" + LPair.Value.TypeName() + "=" + LPair.Value.ToString();
  return LText;
}

// Sections come in a fixed order: groups, templates, manufacturers, collected items, views. Each
// follows its collection's order, so a reordered collection gives a different text.
inline std::string Dump(const TVantrelInventory& AInventory) {
  std::string LOut;
  // Links are printed by id, with "-" for none. This lets separate inventories, such as a loaded
  // one and a clone, compare equal when their ids match.
  auto Ref = [](const TVantrelInventoryCustomItem* AItem) { return AItem ? AItem->Id() : std::string("-"); };
  for (int I = 0; I < AInventory.Groups()->Count(); ++I) {
    const TVantrelInventoryGroup* L = AInventory.Groups()->Items(I);
    // " off" is added only for disabled objects, so enabled ones print nothing extra.
    LOut += "group " + L->Id() + (L->Enabled() ? "" : " off") + " q" + IntToStr(L->MaxQuantity()) + " w" +
            FloatToStr(L->MaxWeight()) + Names(L->Name()) + "\n";
  }
  for (int I = 0; I < AInventory.ItemTemplates()->Count(); ++I) {
    const TVantrelInventoryItemTemplate* L = AInventory.ItemTemplates()->Items(I);
    LOut += "template " + L->Id() + (L->Enabled() ? "" : " off") + " g=" + Ref(L->Group()) + " q" +
            IntToStr(L->MaxQuantity()) + " w" + FloatToStr(L->Weight()) + "/" + FloatToStr(L->MaxWeight()) +
            (L->IsPooled() ? " pooled" : "") + " up=" + Ref(L->UpgradeItem()) + " down=" + Ref(L->DowngradeItem()) +
            " img" + IntToStr(L->ImageIndex()) + " deps" + Entries(L->Dependency()) + Names(L->Name()) +
            Params(L->Parameters()) + "\n";
  }
  for (int I = 0; I < AInventory.Manufacturers()->Count(); ++I) {
    const TVantrelInventoryManufacturer* L = AInventory.Manufacturers()->Items(I);
    LOut += "manufacturer " + L->Id() + (L->Enabled() ? "" : " off") + " kind" + IntToStr(int(L->Kind())) + " t" +
            IntToStr(L->TimeNeeded()) + " in" + Entries(L->Ingredients()) + " deps" + Entries(L->Dependency()) +
            " out" + Entries(L->ResultItems()) + Names(L->Name()) + "\n";
  }
  for (int I = 0; I < AInventory.CollectedItems()->Count(); ++I) {
    const TVantrelInventoryCollectable* L = AInventory.CollectedItems()->Items(I);
    LOut += "item " + L->Id() + (L->Enabled() ? "" : " off") + " of " + Ref(L->Template()) + " x" +
            IntToStr(L->Quantity()) + " w" + FloatToStr(L->Weight()) + Names(L->Name()) + Params(L->Parameters()) + "\n";
  }
  for (int I = 0; I < AInventory.VisualItems()->Count(); ++I) {
    const TVantrelInventoryVisualItem* L = AInventory.VisualItems()->Items(I);
    LOut += "view " + L->DisplayName() + " " + L->GetResource(0) + " " + L->GetResource(1) + " " + L->GetResource(2) +
            " " + L->GetResource(3) + "\n";
  }
  return LOut;
}

// Units held of a template, over all its stacks.
inline int64_t Held(const TVantrelInventory& AInventory, const char* ATemplateId) {
  int64_t LSum = 0;
  // The sum is kept in 64 bits, so several stacks each near 2^31-1 add up without wrapping. For
  // example, two stacks of 2147483647 give 4294967294.
  for (const TVantrelInventoryCollectable* LItem : AInventory.FindCollectedItems(AInventory.FindItemTemplate(ATemplateId)))
    LSum += LItem->Quantity();
  return LSum;
}

}  // namespace vantrel::testing
