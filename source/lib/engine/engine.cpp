/*
 * Brings the engine up and down: StartEngine registers each folder's units with TUnits in the
 * fixed order listed in RegisterEngineUnits, then has TUnits initialise them all; StopEngine has
 * TUnits finalise them.
 */
#include "lib/engine/engine.h"

#include "lib/animation/animation_units.h"
#include "lib/context/context_units.h"
#include "lib/formats/collada/collada_units.h"
#include "lib/formats/formats_units.h"
#include "lib/formats/v3d/v3d_units.h"
#include "lib/input/input_units.h"
#include "lib/materials/materials_units.h"
#include "lib/physics/physics_units.h"
#include "lib/render/render_units.h"
#include "lib/scene/scene_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/units.h"

namespace vantrel {

namespace {

// Registration only: nothing here is initialised until TUnits::InitializeAll runs.
void RegisterEngineUnits() {
  RegisterPlatformFmxUnits();
  RegisterLibUtilsUnits();
  RegisterLibContextUnits();
  RegisterLibSceneUnits();
  RegisterLibMaterialsUnits();
  RegisterLibRenderUnits();
  RegisterLibFormatsUnits();
  RegisterLibFormatsV3DUnits();
  RegisterLibPhysicsUnits();
  RegisterLibAnimationUnits();
  RegisterLibInputUnits();
  RegisterLibFormatsColladaUnits();
}

}  // namespace

void StartEngine() {
  RegisterEngineUnits();
  // Must come after registration, or units not yet registered would not be initialised.
  TUnits::InitializeAll();
}

void StopEngine() { TUnits::FinalizeAll(); }

}  // namespace vantrel
