// Vector routines of the rigid-body engine.
#include "lib/physics/rigid/vectors.h"

namespace vantrel {

TRigidVec3 RigidVecRotateAround(const TRigidVec3& APoint, const TRigidVec3& ACentre, const TRigidVec3& AAxis,
                                double AAngle) {
  // The point is taken relative to ACentre, rotated as a vector, and ACentre is added back in the
  // return.
  const TRigidVec3 D = APoint - ACentre;
  const float C = static_cast<float>(std::cos(AAngle));
  const float S = static_cast<float>(std::sin(AAngle));
  // T is 1 - cos, the weight of the axis outer-product terms in the axis-angle rotation matrix.
  const float T = 1.0f - C;
  const float x = AAxis.X, y = AAxis.Y, z = AAxis.Z;
  // Example: axis (0,0,1), angle pi/2 gives C=0, S=1, so D=(1,0,0) becomes (0,1,0) before ACentre
  // is added.
  return {(C + T * x * x) * D.X + (T * x * y - z * S) * D.Y + (T * x * z + y * S) * D.Z + ACentre.X,
          (T * x * y + z * S) * D.X + (C + T * y * y) * D.Y + (T * y * z - x * S) * D.Z + ACentre.Y,
          (T * x * z - y * S) * D.X + (T * y * z + x * S) * D.Y + (C + T * z * z) * D.Z + ACentre.Z};
}

}  // namespace vantrel
