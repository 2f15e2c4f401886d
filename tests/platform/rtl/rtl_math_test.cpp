/*
 * Checks the numeric helpers: Round's ties-to-even rule and its range errors, the Trunc, Floor,
 * Ceil and Frac family, the default tolerances of SameValue and IsZero, domain errors of the math
 * wrappers, and setting and restoring the floating-point exception mask. Each test is
 * self-contained. The mask test puts back the mask it found.
 */
#include "platform/rtl/rtl_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

// Ties go to the even neighbour. 0.49999999999999994 is the largest double below 0.5, yet adding
// 0.5 to it rounds to 1.0 in double arithmetic, so it catches a floor(x + 0.5) approach.
// 4503599627370497 lies where doubles are spaced by one. 1e15 + 0.5 is an exact tie that must go
// down to the even 1e15.
TEST(Round, HalvesGoToEven) {
  const std::pair<double, int64_t> LCases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},    {3.5, 4},     {-0.5, 0},        {-1.5, -2},
      {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {0.49999999999999994, 0},
      {4503599627370497.0, 4503599627370497}, {1e15 + 0.5, 1000000000000000}};
  for (auto [V, Expected] : LCases) EXPECT_EQ(Round(V), Expected) << V;
  // Against a brute-force reference on quarter steps.
  for (int I = -400; I <= 400; ++I) {
    // Quarter steps from -100 to 100 hit an exact .5 tie at every other odd I.
    const double V = I / 4.0;
    const int64_t LLow = static_cast<int64_t>(std::floor(V));
    const double LFrac = V - LLow;
    // The % test also works for negative floors: V = -2.5 gives LLow = -3, and -3 % 2 is -1, so
    // the result is -2.
    const int64_t LExpected = LFrac < 0.5 ? LLow : LFrac > 0.5 ? LLow + 1 : (LLow % 2 == 0 ? LLow : LLow + 1);
    EXPECT_EQ(Round(V), LExpected) << V;
  }
  // 1e19 is above INT64_MAX (about 9.22e18), so it is out of range like NaN and infinity.
  EXPECT_THROW(Round(NaN), EInvalidOperation);
  EXPECT_THROW(Round(1e19), EInvalidOperation);
  EXPECT_THROW(Trunc(Infinity), EInvalidOperation);
  // -2^63 is exactly representable and equals INT64_MIN, so the lowest value is still accepted.
  EXPECT_EQ(Round(-9223372036854775808.0), INT64_MIN);
}

// Frac keeps the sign of its argument: -1.25 minus its truncation -1 is -0.25.
TEST(Round, TruncFloorCeilFrac) {
  EXPECT_EQ(Trunc(-1.7), -1);
  EXPECT_EQ(Floor(-1.2), -2);
  EXPECT_EQ(Ceil(-1.7), -1);
  EXPECT_EQ(Ceil(1.2), 2);
  EXPECT_DOUBLE_EQ(Frac(-1.25), -0.25);
}

// The cases bracket the default tolerances: for float between 9e-5 and 2e-4, for double between
// 1e-13 and 1e-11. A third argument replaces the default, and NaN never matches.
TEST(SameValue, Resolutions) {
  EXPECT_TRUE(SameValue(1.0f, 1.00009f));
  EXPECT_FALSE(SameValue(1.0f, 1.0002f));
  EXPECT_TRUE(SameValue(10000.0f, 10000.5f));  // relative to the smaller magnitude
  EXPECT_TRUE(SameValue(1.0, 1.0 + 1e-13));
  EXPECT_FALSE(SameValue(1.0, 1.0 + 1e-11));
  EXPECT_TRUE(SameValue(1.0, 1.05, 0.1));
  EXPECT_FALSE(SameValue(NaN, NaN));
  EXPECT_TRUE(IsZero(1e-13));
  EXPECT_FALSE(IsZero(1e-11));
  EXPECT_TRUE(IsZero(5e-5f));
  EXPECT_FALSE(IsZero(2e-4f));
}

TEST(MathFunctions, ValuesAndDomain) {
  EXPECT_DOUBLE_EQ(LogN(2, 8), 3);
  EXPECT_NEAR(LogN(5, 125), 3, 1e-12);
  EXPECT_THROW(LogN(10, 0), EArgumentOutOfRangeException);
  EXPECT_THROW(LogN(1, 5), EArgumentOutOfRangeException);
  EXPECT_DOUBLE_EQ(Power(2, 10), 1024);
  EXPECT_DOUBLE_EQ(Power(0, 0), 1);
  EXPECT_DOUBLE_EQ(ArcTan2(1, 1), M_PI / 4);
  EXPECT_DOUBLE_EQ(ArcSin(1), M_PI / 2);
  EXPECT_DOUBLE_EQ(ArcCos(1), 0);
  EXPECT_EQ(Sign(-3.5), -1);
  EXPECT_EQ(Sign(0), 0);
  EXPECT_EQ(EnsureRange(5, 0, 3), 3);
  EXPECT_EQ(EnsureRange(-1.0, 0.0, 3.0), 0.0);
  // The round trip through the bits shows that a NaN bit pattern comes back unchanged.
  EXPECT_EQ(SingleBits(SingleFromBits(NaNSingleBits)), NaNSingleBits);
  EXPECT_TRUE(std::isnan(SingleFromBits(PositiveNaNSingleBits)));
}

// Only EXPECT is used, so the old mask is restored even when a check fails. Later tests run under
// the mask they started with.
TEST(ExceptionMask, MaskedByDefaultAndSettable) {
  const TArithmeticExceptionMask LOld = SetExceptionMask(exAllArithmeticExceptions);
  EXPECT_EQ(GetExceptionMask(), exAllArithmeticExceptions);
  volatile double LZero = 0;
  EXPECT_TRUE(std::isinf(1 / LZero));  // no trap while masked
  SetExceptionMask(exAllArithmeticExceptions & ~exZeroDivide);
  EXPECT_EQ(GetExceptionMask() & exZeroDivide, 0);
  SetExceptionMask(LOld);
}

}  // namespace
}  // namespace vantrel
