// The unit registry run at engine start-up and shut-down.
#include "platform/rtl/units.h"

#include <cfenv>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

struct TUnitEntry {
  std::string Name;
  TUnitProc Initialize;
  TUnitProc Finalize;
  bool Initialized = false;
};

struct TUnitRegistry {
  std::mutex Lock;
  std::vector<TUnitEntry> Units;       // registration order
  std::vector<size_t> InitOrder;       // indexes of the initialised units, in order
};

TUnitRegistry& Registry() {
  static TUnitRegistry Instance;
  return Instance;
}

// Finalises the units at InitOrder[AFrom..] in reverse order; returns the first error.
std::exception_ptr FinalizeFrom(size_t AFrom) {
  TUnitRegistry& R = Registry();
  std::exception_ptr FirstError;
  for (;;) {
    TUnitProc Finalize;
    {
      std::lock_guard Lock(R.Lock);
      if (R.InitOrder.size() <= AFrom) break;
      TUnitEntry& Unit = R.Units[R.InitOrder.back()];
      R.InitOrder.pop_back();
      Unit.Initialized = false;
      Finalize = Unit.Finalize;
    }
    if (!Finalize) continue;
    try {
      Finalize();
    } catch (...) {
      if (!FirstError) FirstError = std::current_exception();
    }
  }
  return FirstError;
}

}  // namespace

void TUnits::RegisterUnit(std::string_view AName, TUnitProc AInitialize, TUnitProc AFinalize) {
  TUnitRegistry& R = Registry();
  std::lock_guard Lock(R.Lock);
  for (const TUnitEntry& Unit : R.Units) {
    if (Unit.Name != AName) continue;
    if (Unit.Initialize == AInitialize && Unit.Finalize == AFinalize) return;
    throw EArgumentException("Unit " + std::string(AName) + " is already registered");
  }
  R.Units.push_back(TUnitEntry{std::string(AName), AInitialize, AFinalize});
}

void TUnits::InitializeAll() {
  MaskFPUExceptions();
  TUnitRegistry& R = Registry();
  size_t FirstOfCall;
  {
    std::lock_guard Lock(R.Lock);
    FirstOfCall = R.InitOrder.size();
  }
  for (size_t Index = 0;; ++Index) {
    TUnitProc Initialize;
    {
      std::lock_guard Lock(R.Lock);
      if (Index >= R.Units.size()) break;
      TUnitEntry& Unit = R.Units[Index];
      if (Unit.Initialized) continue;
      Initialize = Unit.Initialize;
    }
    try {
      if (Initialize) Initialize();
    } catch (...) {
      // The failed unit is not initialised; undo the ones this call did.
      FinalizeFrom(FirstOfCall);
      throw;
    }
    std::lock_guard Lock(R.Lock);
    R.Units[Index].Initialized = true;
    R.InitOrder.push_back(Index);
  }
}

void TUnits::FinalizeAll() {
  if (std::exception_ptr Error = FinalizeFrom(0)) std::rethrow_exception(Error);
}

bool TUnits::IsInitialized(std::string_view AName) {
  TUnitRegistry& R = Registry();
  std::lock_guard Lock(R.Lock);
  for (const TUnitEntry& Unit : R.Units) {
    if (Unit.Name == AName) return Unit.Initialized;
  }
  return false;
}

void MaskFPUExceptions() {
  // Linux starts with every exception masked; keep it so whatever a library did, as
  // the engine's arithmetic relies on NaN and infinity results instead of traps.
  fedisableexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace vantrel
