// Scalar routines of the rigid-body engine.
#include "lib/physics/rigid/math.h"

#include <cmath>
#include <stdexcept>

namespace vantrel {

void RigidAssert(bool ACondition, const char* AWhat) {
  if (!ACondition) throw std::logic_error(std::string("Assertion failure: ") + AWhat);
}

void RigidRaise(const std::string& AMessage) { throw std::runtime_error(AMessage); }

float RigidReciprocal(float A) { return std::fabs(A - 0.0f) <= 1e-8f ? 0.0f : 1.0f / A; }

}  // namespace vantrel
