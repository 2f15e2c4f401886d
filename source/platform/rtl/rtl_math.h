// Numeric helpers with the rounding and comparison rules the engine's units rely
// on: Round sends halves to even, SameValue compares within a resolution, and the
// conversions to integers raise instead of wrapping.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace vantrel {

// Tolerances.
inline constexpr double Epsilon = 1E-40;
inline constexpr double Epsilon2 = 1E-30;
inline constexpr double SingleResolution = 1E-4;
inline constexpr double DoubleResolution = 1E-12;

// Quiet NaN bit patterns of a Single: the one 0/0 yields on the FPU (sign set) and
// the positive one.
inline constexpr uint32_t NaNSingleBits = 0xFFC00000u;
inline constexpr uint32_t PositiveNaNSingleBits = 0x7FC00000u;
inline float SingleFromBits(uint32_t ABits) { return std::bit_cast<float>(ABits); }
inline uint32_t SingleBits(float AValue) { return std::bit_cast<uint32_t>(AValue); }
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Infinity = std::numeric_limits<double>::infinity();
inline constexpr double NegInfinity = -std::numeric_limits<double>::infinity();

bool IsNan(double AValue);
bool IsInfinite(double AValue);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// NaN, infinities and values outside Int64 raise EInvalidOperation.
int64_t Round(double AValue);
// Nearest integer by the current rounding mode (ties to even), for pixels and
// coordinates that may hold anything: NaN gives 0, values beyond the Int32 range its
// nearer end (a plain cast of those is undefined).
int32_t RoundInt(double AValue);
// Towards zero / minus infinity / plus infinity, with the same range check.
int64_t Trunc(double AValue);
int64_t Floor(double AValue);
int64_t Ceil(double AValue);
// Fractional part, sign kept (Frac(-1.25) = -0.25).
double Frac(double AValue);

// Equal within AEpsilon; 0 picks the resolution of the type, scaled by the smaller
// magnitude (at least the resolution itself).
bool SameValue(double A, double B, double AEpsilon = 0);
bool SameValue(float A, float B, float AEpsilon = 0);
bool IsZero(double AValue, double AEpsilon = 0);
bool IsZero(float AValue, float AEpsilon = 0);

double Power(double ABase, double AExponent);
// Logarithm of AValue to ABase. AValue and ABase must be positive (ABase != 1),
// otherwise EArgumentOutOfRangeException.
double LogN(double ABase, double AValue);
double Log10(double AValue);
double Log2(double AValue);
double ArcTan2(double Y, double X);
double ArcSin(double AValue);
double ArcCos(double AValue);
double DegToRad(double ADegrees);
double RadToDeg(double ARadians);

template <class T>
constexpr int Sign(T AValue) {
  return AValue > T(0) ? 1 : (AValue < T(0) ? -1 : 0);
}
template <class T>
constexpr T EnsureRange(T AValue, T AMin, T AMax) {
  return AValue < AMin ? AMin : (AValue > AMax ? AMax : AValue);
}
template <class T>
constexpr T Max(T A, T B) {
  return A > B ? A : B;
}
template <class T>
constexpr T Min(T A, T B) {
  return A < B ? A : B;
}
template <class T>
constexpr bool InRange(T AValue, T AMin, T AMax) {
  return AValue >= AMin && AValue <= AMax;
}

// Floating-point exceptions that trap. The engine runs with all of them masked
// (results become NaN or infinity), which is also the Linux default; start-up
// calls SetExceptionMask(exAllArithmeticExceptions) to make sure.
enum TArithmeticException : uint8_t {
  exInvalidOp = 1,
  exDenormalized = 2,
  exZeroDivide = 4,
  exOverflow = 8,
  exUnderflow = 16,
  exPrecision = 32
};
using TArithmeticExceptionMask = uint8_t;
inline constexpr TArithmeticExceptionMask exAllArithmeticExceptions = 63;

// Sets the masked set and returns the previous one (for the calling thread).
TArithmeticExceptionMask SetExceptionMask(TArithmeticExceptionMask AMask);
TArithmeticExceptionMask GetExceptionMask();

}  // namespace vantrel
