// The application's main loop pumped from a test: until an outcome holds (no deadline of
// its own, see Eventually), or for a while.
#pragma once

#include <chrono>

#include "platform/fmx/forms.h"
#include "support/test_support.h"

namespace vantrel::testing {

// Pumps the application's loop until APredicate holds.
template <class TPredicate>
bool PumpUntil(TPredicate&& APredicate) {
  return Eventually(APredicate, [] { Application().HandleMessage(2); });
}

// Pumps the application's loop for ASeconds.
inline void PumpFor(double ASeconds) {
  const auto LEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(ASeconds);
  while (std::chrono::steady_clock::now() < LEnd) Application().HandleMessage(2);
}

}  // namespace vantrel::testing
