// The folder's units in start-up order.
#include "lib/scene/scene_units.h"

#include "lib/scene/camera.h"
#include "lib/scene/capsule.h"
#include "lib/scene/controls.h"
#include "lib/scene/cube.h"
#include "lib/scene/group.h"
#include "lib/scene/light.h"
#include "lib/scene/mesh.h"
#include "lib/scene/sky_box.h"
#include "lib/scene/sphere.h"
#include "lib/scene/terrain.h"
#include "lib/scene/transform.h"
#include "platform/rtl/units.h"

namespace vantrel {

// Each call hands the unit registry a name with two functions, one run at start-up and one at
// shut-down. The calls go from Controls first to Terrain last, so moving a line changes when its
// unit starts.
void RegisterLibSceneUnits() {
  // The scene components register their classes for form streaming.
  TUnits::RegisterUnit("Vantrel.Controls", &InitializeControls, &FinalizeControls);
  TUnits::RegisterUnit("Vantrel.Transform", &InitializeTransform, &FinalizeTransform);
  TUnits::RegisterUnit("Vantrel.Mesh", &InitializeMesh, &FinalizeMesh);
  TUnits::RegisterUnit("Vantrel.Group", &InitializeGroup, &FinalizeGroup);
  // Camera and Light come after Mesh in this list. When a camera or light makes its own
  // definition, it asks a TVantrelMesh owner for that mesh's definition.
  TUnits::RegisterUnit("Vantrel.Camera", &InitializeCamera, &FinalizeCamera);
  TUnits::RegisterUnit("Vantrel.Light", &InitializeLight, &FinalizeLight);
  TUnits::RegisterUnit("Vantrel.Cube", &InitializeCube, &FinalizeCube);
  TUnits::RegisterUnit("Vantrel.Sphere", &InitializeSphere, &FinalizeSphere);
  TUnits::RegisterUnit("Vantrel.Capsule", &InitializeCapsule, &FinalizeCapsule);
  TUnits::RegisterUnit("Vantrel.SkyBox", &InitializeSkyBox, &FinalizeSkyBox);
  TUnits::RegisterUnit("Vantrel.Terrain", &InitializeTerrain, &FinalizeTerrain);
}

}  // namespace vantrel
