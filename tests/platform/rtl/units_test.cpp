// Unit initialisation and finalisation order, and failures on the way.
#include "platform/rtl/units.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

// Each init and finalisation procedure appends +N or -N here, so tests compare the exact order of
// calls.
std::vector<std::string> GCalls;
// Unit number whose procedure throws after recording its call; 0 makes none fail.
int GFailInitialize = 0;
int GFailFinalize = 0;

// One instantiation per unit number N, so each registered unit has its own function addresses.
template <int N>
void InitializeUnit() {
  GCalls.push_back("+" + std::to_string(N));
  if (GFailInitialize == N) throw Exception("init " + std::to_string(N));
}

template <int N>
void FinalizeUnit() {
  GCalls.push_back("-" + std::to_string(N));
  if (GFailFinalize == N) throw Exception("fini " + std::to_string(N));
}

// The registry is process-wide: every test registers the same three units (which is
// allowed) and leaves them finalised.
class Units : public ::testing::Test {
 protected:
  void SetUp() override {
    TUnits::RegisterUnit("Test.Units.One", &InitializeUnit<1>, &FinalizeUnit<1>);
    TUnits::RegisterUnit("Test.Units.Two", &InitializeUnit<2>, &FinalizeUnit<2>);
    TUnits::RegisterUnit("Test.Units.Three", &InitializeUnit<3>, nullptr);
    // Cleared after registering so that only calls made by the test body are recorded.
    GCalls.clear();
    GFailInitialize = GFailFinalize = 0;
  }
  void TearDown() override {
    GFailInitialize = GFailFinalize = 0;
    // Finalising here leaves no unit initialised for the next test, even after one that failed
    // midway.
    TUnits::FinalizeAll();
  }
};

using Calls = std::vector<std::string>;

TEST_F(Units, InitialiseInOrderOnceAndFinaliseInReverse) {
  TUnits::InitializeAll();
  TUnits::InitializeAll();  // already done: nothing runs twice
  EXPECT_EQ(GCalls, (Calls{"+1", "+2", "+3"}));
  EXPECT_TRUE(TUnits::IsInitialized("Test.Units.Two"));
  GCalls.clear();
  TUnits::FinalizeAll();
  TUnits::FinalizeAll();
  EXPECT_EQ(GCalls, (Calls{"-2", "-1"}));  // unit three has no finalisation
  EXPECT_FALSE(TUnits::IsInitialized("Test.Units.Two"));
}

TEST_F(Units, FailedInitialisationUndoesTheUnitsBeforeIt) {
  GFailInitialize = 2;
  EXPECT_THROW(TUnits::InitializeAll(), Exception);
  // Unit two's procedure ran and threw, so only unit one, which completed, is finalised; unit
  // three never starts.
  EXPECT_EQ(GCalls, (Calls{"+1", "+2", "-1"}));
  EXPECT_FALSE(TUnits::IsInitialized("Test.Units.One"));
  EXPECT_FALSE(TUnits::IsInitialized("Test.Units.Three"));

  GFailInitialize = 0;
  GCalls.clear();
  TUnits::InitializeAll();  // a later start-up runs them all again
  EXPECT_EQ(GCalls, (Calls{"+1", "+2", "+3"}));
}

TEST_F(Units, FailedFinalisationStillFinalisesTheRest) {
  TUnits::InitializeAll();
  GCalls.clear();
  GFailFinalize = 2;
  EXPECT_THROW(TUnits::FinalizeAll(), Exception);
  // Unit two's throw does not stop unit one's finalisation, which is recorded before the exception
  // leaves FinalizeAll.
  EXPECT_EQ(GCalls, (Calls{"-2", "-1"}));
  EXPECT_FALSE(TUnits::IsInitialized("Test.Units.One"));
}

TEST_F(Units, ANameCannotBeTakenByOtherProcedures) {
  // Registering a taken name with different procedures is refused, unlike the identical
  // registration repeated in SetUp.
  EXPECT_THROW(TUnits::RegisterUnit("Test.Units.One", &InitializeUnit<2>, &FinalizeUnit<1>), EArgumentException);
}

TEST_F(Units, StartUpMasksFloatingPointExceptions) {
  // Enables the division-by-zero trap so the test can see InitializeAll turn every trap off again.
  feenableexcept(FE_DIVBYZERO);
  TUnits::InitializeAll();
  EXPECT_EQ(fegetexcept(), 0);
  volatile double Zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / Zero));  // no trap
}

}  // namespace
}  // namespace vantrel
