/*
 * Registers each material unit of the folder with the unit registry, pairing a unit name with its
 * initialize and finalize functions. The kind units come first, in an order where each base kind
 * precedes the kinds built on it (default before the others, POM before PBR). The factory unit
 * comes last, so that in start-up order every source class a definition can name is registered
 * before the factory starts serving meshes.
 */
#include "lib/materials/materials_units.h"

#include "lib/materials/behaviour.h"
#include "lib/materials/blinn.h"
#include "lib/materials/bump_map.h"
#include "lib/materials/default.h"
#include "lib/materials/lambert.h"
#include "lib/materials/material.h"
#include "lib/materials/normal_map.h"
#include "lib/materials/pbr.h"
#include "lib/materials/phong.h"
#include "lib/materials/pom.h"
#include "lib/materials/terrain.h"
#include "lib/materials/vertex_color.h"
#include "platform/rtl/units.h"

namespace vantrel {

// Each kind's initializer registers its source class for form streaming and its finalizer removes
// it again.
void RegisterLibMaterialsUnits() {
  // The material components register their classes for form streaming.
  TUnits::RegisterUnit("Vantrel.Material.Behaviour", &InitializeMaterialBehaviour, &FinalizeMaterialBehaviour);
  TUnits::RegisterUnit("Vantrel.Material.Default", &InitializeMaterialDefault, &FinalizeMaterialDefault);
  TUnits::RegisterUnit("Vantrel.Material.VertexColor", &InitializeMaterialVertexColor, &FinalizeMaterialVertexColor);
  TUnits::RegisterUnit("Vantrel.Material.Lambert", &InitializeMaterialLambert, &FinalizeMaterialLambert);
  TUnits::RegisterUnit("Vantrel.Material.Phong", &InitializeMaterialPhong, &FinalizeMaterialPhong);
  TUnits::RegisterUnit("Vantrel.Material.Blinn", &InitializeMaterialBlinn, &FinalizeMaterialBlinn);
  TUnits::RegisterUnit("Vantrel.Material.NormalMap", &InitializeMaterialNormalMap, &FinalizeMaterialNormalMap);
  TUnits::RegisterUnit("Vantrel.Material.BumpMap", &InitializeMaterialBumpMap, &FinalizeMaterialBumpMap);
  TUnits::RegisterUnit("Vantrel.Material.POM", &InitializeMaterialPOM, &FinalizeMaterialPOM);
  TUnits::RegisterUnit("Vantrel.Material.PBR", &InitializeMaterialPBR, &FinalizeMaterialPBR);
  TUnits::RegisterUnit("Vantrel.Material.Terrain", &InitializeMaterialTerrain, &FinalizeMaterialTerrain);
  // Meshes built from definitions get their material sources from the factory.
  TUnits::RegisterUnit("Vantrel.Material", &InitializeMaterial, &FinalizeMaterial);
}

}  // namespace vantrel
