// Box collider.
#include "lib/physics/rigid/collider_box.h"

#include <cmath>

namespace vantrel {

// Takes the box from -e to e under the world transform and returns the smallest axis-aligned box
// that holds it.
void TRigidBoxCollider::ComputeAABB(const TRigidTransform& TX, TRigidAABB& AABB) const {
  const TRigidTransform W = GetWorldTransform(TX);
  AABB = TRigidAABB{-FE, FE}.TransformEnclosing(W.Position, W.Rotation);
}

void TRigidBoxCollider::ComputeOBB(const TRigidTransform& TX, TRigidOBB& OBB) const {
  const TRigidTransform W = GetWorldTransform(TX);
  OBB = TRigidOBB::Create(FE, W.Position, W.Rotation);
}

// Tests the point in the box's own frame; a point exactly on a face counts as inside.
bool TRigidBoxCollider::TestPoint(const TRigidTransform& TX, const TRigidVec3& P) const {
  const TRigidVec3 L = RigidInverseTransformPoint(GetWorldTransform(TX), P);
  return std::fabs(L.X) <= FE.X && std::fabs(L.Y) <= FE.Y && std::fabs(L.Z) <= FE.Z;
}

// Uses the slab method in the box frame. For each axis it finds where the ray enters (T0) and
// leaves (T1) that pair of faces. TMin keeps the latest entry and the normal of its face, TMax
// keeps the earliest exit, and the ray misses once they cross. A start inside the box keeps TMin
// at 0.
bool TRigidBoxCollider::Raycast(const TRigidTransform& TX, PRigidRaycastData ARaycast) const {
  const TRigidTransform W = GetWorldTransform(TX);
  const TRigidVec3 D = RigidInverseRotateVec(W.Rotation, ARaycast->Dir);
  const TRigidVec3 P = RigidInverseTransformPoint(W, ARaycast->Start);
  float TMin = 0.0f, TMax = ARaycast->T;
  TRigidVec3 M;
  for (int i = 0; i < 3; ++i) {
    // When the ray is parallel to this slab, it can only hit if its start already lies between the
    // two faces.
    if (std::fabs(D[i]) < 1e-8f) {
      if (P[i] < -FE[i] || P[i] > FE[i]) return false;
      continue;
    }
    // S selects the face the ray meets first. For example, with P = -3, e = 1 and D = 1, T0 = -(1
    // - 3)/1 = 2 and T1 = (1 + 3)/1 = 4, and the entry face has normal -x.
    const float S = D[i] < 0.0f ? -1.0f : 1.0f;
    const float Ei = FE[i] * S;
    TRigidVec3 N;
    N[i] = -S;
    const float T0 = -(Ei + P[i]) / D[i];
    const float T1 = (Ei - P[i]) / D[i];
    if (T0 > TMin) {
      TMin = T0;
      M = N;
    }
    TMax = RigidMinOf(TMax, T1);
    if (TMin > TMax) return false;
  }
  // Rotates the entry face normal back to world space; Toi is counted in units of Dir.
  ARaycast->Normal = W.Rotation * M;
  ARaycast->Toi = TMin;
  return true;
}

// Draws a cube centred on the shape's world position, sized to the world box.
void RigidRenderBounds(const TRigidTransform& AW, const TRigidAABB& ABox, PRigidRender ARender) {
  if (ARender && ARender->Context) ARender->Context->DrawCube(AW.Position, ABox.Max - ABox.Min, 1.0f, 0xFF6495ED);
}

void RigidRenderBoxFaces(const TRigidTransform& AW, const TRigidVec3& AE, const TRigidAABB& ABox,
                         PRigidRender ARender) {
  if (!ARender) return;
  // Corner k takes +x when k >= 4, +y when k % 4 >= 2 and +z when k is odd. Each triple is wound
  // so that (B - A) × (C - A) gives the face normal.
  static constexpr int Tris[12][3] = {{0, 6, 4}, {0, 2, 6}, {0, 3, 2}, {0, 1, 3}, {2, 7, 6}, {2, 3, 7},
                                      {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1}, {1, 5, 7}, {1, 7, 3}};
  TRigidVec3 V[8];
  for (int k = 0; k < 8; ++k)
    V[k] = RigidTransformPoint(AW, {k >= 4 ? AE.X : -AE.X, (k % 4) >= 2 ? AE.Y : -AE.Y, (k & 1) ? AE.Z : -AE.Z});
  for (const auto& T : Tris) {
    const TRigidVec3 &A = V[T[0]], &B = V[T[1]], &C = V[T[2]];
    ARender->SetPenColor(0.2f, 0.4f, 0.7f, 0.5f);
    ARender->SetTriNormal(RigidVecNormalize(RigidVecCross(B - A, C - A)));
    ARender->Triangle(A, B, C);
  }
  RigidRenderBounds(AW, ABox, ARender);
}

void TRigidBoxCollider::Render(const TRigidTransform& TX, bool, PRigidRender ARender) const {
  TRigidAABB Box;
  ComputeAABB(TX, Box);
  RigidRenderBoxFaces(GetWorldTransform(TX), FE, Box, ARender);
}

}  // namespace vantrel
