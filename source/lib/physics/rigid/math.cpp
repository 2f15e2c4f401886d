// Scalar routines of the rigid-body engine.
#include "lib/physics/rigid/math.h"

#include <cmath>

#include "platform/rtl/sysutils.h"

namespace vantrel {

void RigidAssert(bool ACondition, const char* AWhat) {
  if (!ACondition) Assert(false, AWhat);
}

void RigidRaise(const std::string& AMessage) { throw Exception(AMessage); }

float RigidReciprocal(float A) { return std::fabs(A - 0.0f) <= 1e-8f ? 0.0f : 1.0f / A; }

}  // namespace vantrel
