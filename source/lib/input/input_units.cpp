/*
 * Registers the input library's units with TUnits, each under a dotted name with a pair of
 * functions that initialize and finalize it. The units are the base input controller, the Windows
 * device handlers, trigger points, the character-style controllers, the animation controller and
 * the physics character controller.
 */
#include "lib/input/input_units.h"

#include "lib/input/animation_controller.h"
#include "lib/input/controller_input.h"
#include "lib/input/controller_input_character.h"
#include "lib/input/controller_input_first_person.h"
#include "lib/input/controller_input_game_pad_windows.h"
#include "lib/input/controller_input_keyboard_windows.h"
#include "lib/input/controller_input_mouse_windows.h"
#include "lib/input/controller_input_third_person.h"
#include "lib/input/controller_input_trigger_point.h"
#include "lib/input/physics_character_controller.h"
#include "platform/rtl/units.h"

namespace vantrel {

// Registration follows a fixed order. The base input unit comes first, ahead of every unit whose
// name extends its own.
void RegisterLibInputUnits() {
  TUnits::RegisterUnit("Vantrel.Controller.Input", &InitializeControllerInput, &FinalizeControllerInput);
  // The device handlers, in this order: an input controller lists its handlers so.
  TUnits::RegisterUnit("Vantrel.Controller.Input.Keyboard.Windows", &InitializeKeyboardWindows,
                       &FinalizeKeyboardWindows);
  TUnits::RegisterUnit("Vantrel.Controller.Input.Mouse.Windows", &InitializeMouseWindows, &FinalizeMouseWindows);
  TUnits::RegisterUnit("Vantrel.Controller.Input.GamePad.Windows", &InitializeGamePadWindows,
                       &FinalizeGamePadWindows);
  TUnits::RegisterUnit("Vantrel.Controller.Input.TriggerPoint", &InitializeTriggerPoints, &FinalizeTriggerPoints);
  TUnits::RegisterUnit("Vantrel.Controller.Input.Character", &InitializeCharacterController,
                       &FinalizeCharacterController);
  TUnits::RegisterUnit("Vantrel.Controller.Input.FirstPerson", &InitializeFirstPersonController,
                       &FinalizeFirstPersonController);
  TUnits::RegisterUnit("Vantrel.Controller.Input.ThirdPerson", &InitializeThirdPersonController,
                       &FinalizeThirdPersonController);
  // This unit's name stands outside the Controller.Input prefix that the units above it share.
  TUnits::RegisterUnit("Vantrel.Animation.Controller", &InitializeAnimationController, &FinalizeAnimationController);
  // Last in order. Its initializer registers the TVantrelPhysicsCharacterController class, and its
  // finalizer unregisters that class.
  TUnits::RegisterUnit("Vantrel.PhysicsCharacterController", &InitializePhysicsCharacterController,
                       &FinalizePhysicsCharacterController);
}

}  // namespace vantrel
