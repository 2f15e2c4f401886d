// Start-up and shut-down of the engine's units. A unit that registers something
// (classes, loaders, image formats, context classes, input handlers) has an explicit
// Initialize/Finalize pair; each folder lists its units' pairs in dependency order in
// its Register...Units() function, and the program (or a test main) calls those and
// then TUnits::InitializeAll() once. Nothing depends on C++ static initialisers, whose
// order across files is unspecified and which a linker drops from static libraries.
#pragma once

#include <string_view>

namespace vantrel {

using TUnitProc = void (*)();

class TUnits {
 public:
  // Adds a unit after those registered so far. Registering the same name again with
  // the same procedures does nothing (folders may be registered more than once);
  // other procedures under a known name raise EArgumentException. Either procedure
  // may be null.
  static void RegisterUnit(std::string_view AName, TUnitProc AInitialize, TUnitProc AFinalize);

  // Masks floating-point exceptions for the process, then initialises every registered
  // unit not initialised yet, in registration order. When an initialisation raises, the
  // units initialised by this call are finalised again, in reverse order, and the
  // exception is raised again.
  static void InitializeAll();

  // Finalises the initialised units in reverse order of initialisation, each once. An
  // exception does not stop the others; the first one is raised again at the end.
  static void FinalizeAll();

  static bool IsInitialized(std::string_view AName);
};

// Masks every floating-point exception (invalid, division by zero, overflow, underflow,
// inexact) on the calling thread; threads created afterwards inherit the setting.
void MaskFPUExceptions();

}  // namespace vantrel
