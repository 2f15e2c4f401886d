// libFuzzer target for inventory files (".iff"): the reader, a round trip through the
// writer (round_trip.h), then crafting with every manufacturer the file defines (with
// all collected items offered), upgrades and downgrades, collecting and dropping
// every template. Reader errors are clean refusals; crashes, sanitizer reports, hangs
// and round trips that lose or change something are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/utils/inventory.h"
#include "round_trip.h"

namespace {

using namespace vantrel;

void Exercise(TVantrelInventory& AInventory) {
  for (int I = 0; I < AInventory.Manufacturers()->Count(); ++I) {
    TVantrelInventoryManufacturer* LManufacturer = AInventory.Manufacturers()->Items(I);
    // Offered afresh each time: a run may have taken, merged or given back items.
    (void)LManufacturer->Verify(AInventory.CollectedItems()->ToArray());
    if (TVantrelInventoryManufacturingProcess* LRun =
            AInventory.Manufacture(LManufacturer, AInventory.CollectedItems()->ToArray())) {
      (void)LRun->Progress();
      if (I % 2 == 0) LRun->Abort(true);
    }
  }
  for (TVantrelInventoryCollectable* LItem : AInventory.CollectedItems()->ToArray()) {
    if (LItem->Collection() != AInventory.CollectedItems()) continue;  // taken by a run meanwhile
    if (!AInventory.Upgrade(LItem)) AInventory.Downgrade(LItem);
  }
  for (int I = 0; I < AInventory.ItemTemplates()->Count(); ++I) {
    TVantrelInventoryCollectState LState;
    TVantrelInventoryItemTemplate* LTemplate = AInventory.ItemTemplates()->Items(I);
    AInventory.Collect(LTemplate, I % 3 == 2 ? 4000000000u : uint32_t(I + 1), LState);
    AInventory.DropCollectedItem(LTemplate, I % 2 == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view LText(reinterpret_cast<const char*>(AData), ASize);
  if (TObjectPtr<TVantrelInventory> LInventory = fuzz::ComponentRoundTrip<TVantrelInventory>(LText)) {
    Exercise(*LInventory);
    TObjectPtr<TVantrelInventory> LClone(LInventory->Clone());
  }
  return 0;
}
