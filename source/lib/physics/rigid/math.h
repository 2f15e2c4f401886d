// Scalar routines of the rigid-body engine, and its two ways of failing: a broken
// precondition (assertion) and a plain error with a message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace vantrel {

// Raises the platform's assertion failure when ACondition is false.
void RigidAssert(bool ACondition, const char* AWhat);
// Raises the platform's general exception with AMessage.
[[noreturn]] void RigidRaise(const std::string& AMessage);

// Runs steps that must all run (a removal finishes even when a handler it tells raises)
// and keeps the first exception they raise, to be raised once the last step is done.
class TRigidFirstError {
 public:
  template <class F>
  void Run(F&& AStep) noexcept {
    try {
      AStep();
    } catch (...) {
      if (!FError) FError = std::current_exception();
    }
  }
  void Raise() {
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

 private:
  std::exception_ptr FError;
};

// 1/A, or 0 when A is within 1e-8 of 0.
float RigidReciprocal(float A);
inline float RigidSignOf(float A) { return A >= 0.0f ? 1.0f : -1.0f; }
inline float RigidAbsOf(float A) { return A < 0.0f ? -A : A; }
inline int32_t RigidMinOf(int32_t A, int32_t B) { return A < B ? A : B; }
inline int32_t RigidMaxOf(int32_t A, int32_t B) { return A > B ? A : B; }
inline float RigidMinOf(float A, float B) { return A < B ? A : B; }
inline float RigidMaxOf(float A, float B) { return A > B ? A : B; }
inline float RigidClampTo(float AMin, float AMax, float AValue) {
  return AValue < AMin ? AMin : (AValue > AMax ? AMax : AValue);
}
inline int32_t RigidClampTo(int32_t AMin, int32_t AMax, int32_t AValue) {
  return AValue < AMin ? AMin : (AValue > AMax ? AMax : AValue);
}
inline float RigidClampValue(float AValue, float AMin, float AMax) { return RigidClampTo(AMin, AMax, AValue); }
inline void RigidSwapByte(uint8_t& A, uint8_t& B) {
  const uint8_t T = A;
  A = B;
  B = T;
}

constexpr float RigidMaxSingle = 3.4028235e38f;

}  // namespace vantrel
