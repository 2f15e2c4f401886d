/*
 * Registers each unit of the render folder with TUnits under a dotted name, pairing the function
 * that sets it up with the one that tears it down.
 */
#include "lib/render/render_units.h"

#include "lib/render/controller.h"
#include "lib/render/controller_passes_custom_blur.h"
#include "lib/render/controller_passes_custom_depth.h"
#include "lib/render/controller_passes_deferred_composite.h"
#include "lib/render/controller_passes_environment.h"
#include "lib/render/controller_passes_fxaa.h"
#include "lib/render/controller_passes_global_illumination.h"
#include "lib/render/controller_passes_reflection.h"
#include "lib/render/controller_passes_refraction.h"
#include "lib/render/controller_passes_voxelize.h"
#include "lib/render/filter_custom.h"
#include "lib/render/renderer.h"
#include "lib/render/viewport.h"
#include "platform/rtl/units.h"

namespace vantrel {

void RegisterLibRenderUnits() {
  TUnits::RegisterUnit("Vantrel.Controller", &InitializeController, &FinalizeController);
  // InitializeRenderer registers the four renderer classes with the class registry, and
  // FinalizeRenderer unregisters them, the most derived first.
  TUnits::RegisterUnit("Vantrel.Renderer", &InitializeRenderer, &FinalizeRenderer);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.Deferred.Composite", &InitializeDeferredComposite,
                       &FinalizeDeferredComposite);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.FXAA", &InitializeFXAA, &FinalizeFXAA);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.CustomBlur", &InitializeCustomBlur, &FinalizeCustomBlur);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.CustomDepth", &InitializeCustomDepth, &FinalizeCustomDepth);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.Reflection", &InitializeReflection, &FinalizeReflection);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.Refraction", &InitializeRefraction, &FinalizeRefraction);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.Environment", &InitializeEnvironment, &FinalizeEnvironment);
  // The composite renderer makes its voxelize and global illumination passes by class name; a
  // class the lookup does not find gives a null pass, and the frame then leaves that step out and
  // logs it once.
  TUnits::RegisterUnit("Vantrel.Controller.Passes.Voxelize", &InitializeVoxelize, &FinalizeVoxelize);
  TUnits::RegisterUnit("Vantrel.Controller.Passes.GlobalIllumination", &InitializeGlobalIllumination,
                       &FinalizeGlobalIllumination);
  TUnits::RegisterUnit("Vantrel.Viewport", &InitializeViewport, &FinalizeViewport);
  // Its initializer empties the filter manager's registry before registering the eight filters, so
  // any filter registered there earlier is dropped.
  TUnits::RegisterUnit("Vantrel.Filter.Custom", &InitializeFilterCustom, &FinalizeFilterCustom);
}

}  // namespace vantrel
