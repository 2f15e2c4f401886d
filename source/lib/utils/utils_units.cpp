// The folder's units in start-up order.
#include "lib/utils/utils_units.h"

#include "lib/utils/dialogue_system.h"
#include "lib/utils/inventory.h"
#include "lib/utils/skill_system.h"
#include "lib/utils/zip.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibUtilsUnits() {
  TUnits::RegisterUnit("Vantrel.Utils.Zip", &InitializeZip, &FinalizeZip);
  // The gameplay components register their classes for form streaming.
  TUnits::RegisterUnit("Vantrel.Utils.Dialogue.System", &InitializeDialogueSystem, &FinalizeDialogueSystem);
  TUnits::RegisterUnit("Vantrel.Utils.Inventory", &InitializeInventory, &FinalizeInventory);
  TUnits::RegisterUnit("Vantrel.Utils.SkillSystem", &InitializeSkillSystem, &FinalizeSkillSystem);
}

}  // namespace vantrel
