#include "lib/materials/materials_units.h"

#include "lib/materials/behaviour.h"
#include "lib/materials/blinn.h"
#include "lib/materials/default.h"
#include "lib/materials/lambert.h"
#include "lib/materials/phong.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibMaterialsUnits() {
  // The material components register their classes for form streaming.
  TUnits::RegisterUnit("Vantrel.Material.Behaviour", &InitializeMaterialBehaviour, &FinalizeMaterialBehaviour);
  TUnits::RegisterUnit("Vantrel.Material.Default", &InitializeMaterialDefault, &FinalizeMaterialDefault);
  TUnits::RegisterUnit("Vantrel.Material.Lambert", &InitializeMaterialLambert, &FinalizeMaterialLambert);
  TUnits::RegisterUnit("Vantrel.Material.Phong", &InitializeMaterialPhong, &FinalizeMaterialPhong);
  TUnits::RegisterUnit("Vantrel.Material.Blinn", &InitializeMaterialBlinn, &FinalizeMaterialBlinn);
}

}  // namespace vantrel
