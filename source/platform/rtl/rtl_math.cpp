// Rounding, comparison and the floating-point environment.
#include "platform/rtl/rtl_math.h"

#include <cfenv>
#include <cmath>
#include <numbers>

#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Raised with EInvalidOperation by every integer conversion that does not fit.
constexpr char SInvalidOp[] = "Invalid floating point operation";

// Converts an already integral double, raising when it does not fit.
int64_t CheckedInt64(double AValue) {
  // 2^63 is exact in a double; every double below it (and >= -2^63) fits.
  if (!(AValue >= -9223372036854775808.0 && AValue < 9223372036854775808.0)) throw EInvalidOperation(SInvalidOp);
  // NaN fails both comparisons in the check, so it raises too. Casting such a value would be
  // undefined.
  return static_cast<int64_t>(AValue);
}

double Resolution(double A, double B, double AResolution) {
  // Example: for 1000 and 2000 the tolerance is 1000 × 1E-12 = 1E-9. For 0.001 the scaled value
  // 1E-15 is below the floor, so 1E-12 is used.
  return std::max(std::min(std::fabs(A), std::fabs(B)) * AResolution, AResolution);
}

}  // namespace

bool IsNan(double AValue) { return std::isnan(AValue); }
bool IsInfinite(double AValue) { return std::isinf(AValue); }

int64_t Round(double AValue) {
  const double LFloor = std::floor(AValue);
  const double LDiff = AValue - LFloor;  // exact for |AValue| < 2^52
  double LResult = LFloor;
  // 2.5: floor 2, difference 0.5, 2 is even, so 2. 3.5: floor 3 is odd, so 4. -2.5: floor -3 gives
  // fmod -1, so -2. NaN and infinities make the difference NaN, so no comparison holds and
  // CheckedInt64 raises.
  if (LDiff > 0.5 || (LDiff == 0.5 && std::fmod(LFloor, 2.0) != 0)) LResult += 1;
  return CheckedInt64(LResult);
}

int32_t RoundInt(double AValue) {
  if (std::isnan(AValue)) return 0;
  // nearbyint follows the current rounding mode and does not raise the inexact flag. The bounds
  // below are ±2^31.
  const double LRounded = std::nearbyint(AValue);
  if (LRounded >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (LRounded < -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(LRounded);
}

int64_t Trunc(double AValue) { return CheckedInt64(std::trunc(AValue)); }
int64_t Floor(double AValue) { return CheckedInt64(std::floor(AValue)); }
int64_t Ceil(double AValue) { return CheckedInt64(std::ceil(AValue)); }
double Frac(double AValue) { return AValue - std::trunc(AValue); }

bool SameValue(double A, double B, double AEpsilon) {
  if (AEpsilon == 0) AEpsilon = Resolution(A, B, DoubleResolution);
  return std::fabs(A - B) <= AEpsilon;
}

bool SameValue(float A, float B, float AEpsilon) {
  const double LEpsilon = AEpsilon == 0 ? Resolution(A, B, SingleResolution) : AEpsilon;
  // The subtraction is done in double, so two large floats cannot overflow to infinity.
  return std::fabs(static_cast<double>(A) - B) <= LEpsilon;
}

bool IsZero(double AValue, double AEpsilon) {
  return std::fabs(AValue) <= (AEpsilon == 0 ? DoubleResolution : AEpsilon);
}

bool IsZero(float AValue, float AEpsilon) {
  return std::fabs(AValue) <= (AEpsilon == 0 ? SingleResolution : AEpsilon);
}

double Power(double ABase, double AExponent) { return std::pow(ABase, AExponent); }

double LogN(double ABase, double AValue) {
  // The negated comparisons also reject NaN for either argument.
  if (!(AValue > 0) || !(ABase > 0) || ABase == 1)
    throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  return std::log(AValue) / std::log(ABase);
}

double Log10(double AValue) { return std::log10(AValue); }
double Log2(double AValue) { return std::log2(AValue); }
double ArcTan2(double Y, double X) { return std::atan2(Y, X); }
double ArcSin(double AValue) { return std::asin(AValue); }
double ArcCos(double AValue) { return std::acos(AValue); }
double DegToRad(double ADegrees) { return ADegrees * (std::numbers::pi / 180); }
double RadToDeg(double ARadians) { return ARadians * (180 / std::numbers::pi); }

namespace {

struct TExceptionBit {
  TArithmeticException Flag;
  int Native;
};

// Maps the engine's flags to the fenv bits. exDenormalized has no fenv counterpart and is left
// out.
const TExceptionBit ExceptionBits[] = {
    {exInvalidOp, FE_INVALID},     {exZeroDivide, FE_DIVBYZERO}, {exOverflow, FE_OVERFLOW},
    {exUnderflow, FE_UNDERFLOW},   {exPrecision, FE_INEXACT},
};

}  // namespace

TArithmeticExceptionMask GetExceptionMask() {
  // fegetexcept reports the exceptions that trap; a flag counts as masked when its trap is off.
  const int LEnabled = fegetexcept();
  TArithmeticExceptionMask LMask = exDenormalized;  // denormals never trap here
  for (const TExceptionBit& B : ExceptionBits)
    if (!(LEnabled & B.Native)) LMask |= B.Flag;
  return LMask;
}

TArithmeticExceptionMask SetExceptionMask(TArithmeticExceptionMask AMask) {
  const TArithmeticExceptionMask LOld = GetExceptionMask();
  // Flags already raised are cleared before traps change, so a trap being enabled starts from no
  // raised flags.
  std::feclearexcept(FE_ALL_EXCEPT);
  for (const TExceptionBit& B : ExceptionBits) {
    // A set bit means masked, so its trap is disabled. exDenormalized in AMask has no effect.
    if (AMask & B.Flag)
      fedisableexcept(B.Native);
    else
      feenableexcept(B.Native);
  }
  return LOld;
}

}  // namespace vantrel
