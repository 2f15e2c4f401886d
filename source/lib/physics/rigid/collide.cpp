// Narrow phase and contact manifolds.
#include "lib/physics/rigid/collide.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "lib/physics/rigid/body.h"
#include "lib/physics/rigid/collider_capsule.h"
#include "lib/physics/rigid/collider_mesh.h"
#include "lib/physics/rigid/collider_particle.h"
#include "lib/physics/rigid/collider_sphere.h"

namespace vantrel {

namespace {

const TRigidTransform& BodyTx(const TRigidCollider& C) { return C.Body()->GetTransformRef(); }
TRigidTransform WorldTx(const TRigidCollider& C) { return C.GetWorldTransform(BodyTx(C)); }

// The slop shift of non-box routines: |SlopA - SlopB|.
float SlopShift(const TRigidCollider& A, const TRigidCollider& B) {
  return std::fabs(A.Body()->Slop() - B.Body()->Slop());
}

int32_t MakeKey(uint32_t AValue) { return static_cast<int32_t>(AValue); }

void SetContact(TRigidManifold& M, int I, const TRigidVec3& P, const TRigidVec3& N, float ASeparation, int32_t AKey) {
  M.Reserve(I + 1);
  TRigidContact& C = M.Contacts[I];
  C.Position = P;
  C.Normal = N;
  C.Penetration = ASeparation;
  C.FeaturePair.Key = AKey;
}

bool IsSphere(TRigidShapeKind K) { return K == TRigidShapeKind::Sphere || K == TRigidShapeKind::Particle; }
bool IsMesh(TRigidShapeKind K) { return K == TRigidShapeKind::Mesh || K == TRigidShapeKind::Terrain; }

float SphereRadius(const TRigidCollider& C) { return C.e().X; }

// Appends a mesh contact; with a full manifold the shallowest contact gives way to a deeper one.
void AddMeshContact(TRigidManifold& M, const TRigidVec3& P, const TRigidVec3& N, float ASep, int32_t AKey) {
  int Slot = M.ContactCount;
  if (Slot >= RigidMaxContacts) {
    Slot = -1;
    float Worst = ASep;
    for (int i = 0; i < RigidMaxContacts; ++i)
      if (M.Contacts[i].Penetration > Worst) {
        Worst = M.Contacts[i].Penetration;
        Slot = i;
      }
    if (Slot < 0) return;
  } else {
    ++M.ContactCount;
  }
  SetContact(M, Slot, P, N, ASep, AKey);
}

// Average of the contact normals as the manifold normal.
void FinishMeshManifold(TRigidManifold& M) {
  if (M.ContactCount == 0) return;
  TRigidVec3 S;
  for (int i = 0; i < M.ContactCount; ++i) S += M.Contacts[i].Normal;
  const TRigidVec3 N = RigidVecNormalize(S);
  M.Normal = RigidVecLengthSq(N) > 0.0f ? N : M.Contacts[0].Normal;
}

// The box in mesh space (under the mesh's world transform AW) that holds the world box
// AQuery, grown by AMargin.
TRigidAABB MeshSpaceBox(const TRigidTransform& AW, const TRigidOBB& AQuery, float AMargin) {
  const TRigidVec3 C = RigidInverseTransformPoint(AW, AQuery.Position);
  TRigidVec3 E(AMargin, AMargin, AMargin);
  for (int i = 0; i < 3; ++i) E += RigidVecAbs(RigidInverseRotateVec(AW.Rotation, AQuery.Orientation.GetRow(i))) * AQuery.Size[i];
  return {C - E, C + E};
}

// The leaves below ANode whose boxes meet ABox, all in mesh space.
void LeavesInBox(const TRigidBVHNode& ANode, const TRigidAABB& ABox, std::vector<const TRigidBVHNode*>& AList) {
  if (ANode.Children.empty()) {
    if (ANode.NumTriangles > 0 && RigidAABBOverlap(ANode.Bounds, ABox)) AList.push_back(&ANode);
    return;
  }
  for (int k = static_cast<int>(ANode.Children.size()) - 1; k >= 0; --k) {
    const TRigidBVHNode& Child = ANode.Children[k];
    if (!RigidAABBOverlap(Child.Bounds, ABox)) continue;
    if (Child.Children.empty()) {
      if (Child.NumTriangles > 0) AList.push_back(&Child);
    } else {
      LeavesInBox(Child, ABox, AList);
    }
  }
}

// The distinct triangles of AMesh whose boxes meet ABox, in ascending order, into AOut.
void FindTriangles(const TRigidMeshCollider& AMesh, const TRigidAABB& ABox, std::vector<int32_t>& AOut) {
  thread_local std::vector<const TRigidBVHNode*> Leaves;
  // A triangle listed in several leaves is taken once: its stamp tells whether this query
  // has met it before.
  thread_local std::vector<uint32_t> Stamps;
  thread_local uint32_t Stamp = 0;
  Leaves.clear();
  AOut.clear();
  if (const TRigidBVHNode* Root = AMesh.Mesh().Accelerator.get()) LeavesInBox(*Root, ABox, Leaves);
  if (Leaves.empty()) return;
  const std::vector<TRigidTriangle>& All = AMesh.Mesh().Triangles;
  if (Stamps.size() < All.size()) Stamps.resize(All.size(), Stamp);
  if (++Stamp == 0) {
    std::fill(Stamps.begin(), Stamps.end(), 0u);
    Stamp = 1;
  }
  for (const TRigidBVHNode* L : Leaves)
    for (int32_t Index : L->Triangles) {
      if (!RigidAABBOverlap(All[Index].ToAABB(), ABox) || Stamps[Index] == Stamp) continue;
      Stamps[Index] = Stamp;
      AOut.push_back(Index);
    }
  if (Leaves.size() > 1) std::sort(AOut.begin(), AOut.end());
}

// How far beyond a shape's reach the triangles remembered for a pair go: a shape that
// moves less than this from one search to the next needs no new search.
constexpr float MeshCacheMargin = 0.25f;

// The distinct triangles of AMesh whose boxes meet ABox (the shape's reach, in mesh
// space), in ascending order. The octree is walked with boxes in mesh space alone: a
// leaf that the exact test of oriented boxes would drop holds no triangle within the
// shape's reach, and every routine tests each triangle exactly. The manifold remembers a
// wider search, which serves the next steps while the reach stays inside it.
const std::vector<int32_t>& QueryTriangles(TRigidManifold& M, const TRigidMeshCollider& AMesh,
                                           const TRigidAABB& ABox) {
  thread_local std::vector<int32_t> Triangles;
  TRigidManifold::TMeshCache& Cache = M.MeshCache();
  if (Cache.Mesh != &AMesh.Mesh() || Cache.Generation != AMesh.Mesh().Generation || !Cache.Box.Contains(ABox)) {
    const TRigidVec3 Grow(MeshCacheMargin, MeshCacheMargin, MeshCacheMargin);
    Cache.Mesh = &AMesh.Mesh();
    Cache.Generation = AMesh.Mesh().Generation;
    Cache.Box = {ABox.Min - Grow, ABox.Max + Grow};
    FindTriangles(AMesh, Cache.Box, Cache.Triangles);
  }
  const std::vector<TRigidTriangle>& All = AMesh.Mesh().Triangles;
  Triangles.clear();
  for (int32_t Index : Cache.Triangles)
    if (RigidAABBOverlap(All[Index].ToAABB(), ABox)) Triangles.push_back(Index);
  return Triangles;
}

// ---- Box against box ----

struct TClipVertex {
  TRigidVec3 v;
  TRigidFeaturePair f{{255, 255, 255, 255}};
};

TRigidVec3 Col(const TRigidMat3& M, int I) { return {M.ex[I], M.ey[I], M.ez[I]}; }

int ClipSide(const TClipVertex* AIn, int ACount, float ASign, float AExtent, int AComponent, uint8_t AEdge,
             TClipVertex* AOut) {
  int N = 0;
  TClipVertex A = AIn[ACount - 1];
  for (int i = 0; i < ACount; ++i) {
    const TClipVertex& B = AIn[i];
    const float da = ASign * A.v[AComponent] - AExtent;
    const float db = ASign * B.v[AComponent] - AExtent;
    const bool InA = da < 0.0f, InB = db < 0.0f;
    const bool OnA = da > -0.005f && da < 0.005f, OnB = db > -0.005f && db < 0.005f;
    if ((InA && InB) || OnA || OnB) {
      AOut[N++] = B;
    } else if (InA && !InB) {
      TClipVertex C;
      C.v = A.v + (B.v - A.v) * (da / (da - db));
      C.f = B.f;
      C.f.outR = AEdge;
      C.f.outI = 0;
      AOut[N++] = C;
    } else if (!InA && InB) {
      TClipVertex C;
      C.v = A.v + (B.v - A.v) * (da / (da - db));
      C.f = A.f;
      C.f.inR = AEdge;
      C.f.inI = 0;
      AOut[N++] = C;
      AOut[N++] = B;
    }
    A = B;
    if (N >= 8) break;
  }
  return N;
}

void SupportingEdge(const TRigidTransform& W, const TRigidVec3& E, const TRigidVec3& N, TRigidVec3& P, TRigidVec3& Q) {
  const TRigidVec3 m = RigidInverseRotateVec(W.Rotation, N);
  const TRigidVec3 a = RigidVecAbs(m);
  TRigidVec3 PP = E, QQ;
  if (a.X > a.Y) QQ = a.Y > a.Z ? TRigidVec3(E.X, E.Y, -E.Z) : TRigidVec3(E.X, -E.Y, E.Z);
  else QQ = a.X > a.Z ? TRigidVec3(E.X, E.Y, -E.Z) : TRigidVec3(-E.X, E.Y, E.Z);
  const TRigidVec3 S(RigidSignOf(m.X), RigidSignOf(m.Y), RigidSignOf(m.Z));
  PP = {PP.X * S.X, PP.Y * S.Y, PP.Z * S.Z};
  QQ = {QQ.X * S.X, QQ.Y * S.Y, QQ.Z * S.Z};
  P = RigidTransformPoint(W, PP);
  Q = RigidTransformPoint(W, QQ);
}

void EdgeLinesClosest(const TRigidVec3& PA, const TRigidVec3& QA, const TRigidVec3& PB, const TRigidVec3& QB,
                      TRigidVec3& CA, TRigidVec3& CB) {
  const TRigidVec3 DA = QA - PA, DB = QB - PB, r = PA - PB;
  const float a = RigidVecDot(DA, DA), e = RigidVecDot(DB, DB), f = RigidVecDot(DB, r), c = RigidVecDot(DA, r),
              b = RigidVecDot(DA, DB);
  const float Den = a * e - b * b;
  if (std::fabs(Den) <= 1e-12f * RigidMaxOf(1.0f, a * e) || e <= 0.0f) {
    // Parallel edges: their midpoints.
    CA = (PA + QA) * 0.5f;
    CB = (PB + QB) * 0.5f;
    return;
  }
  const float TA = (b * f - c * e) / Den;
  const float TB = (b * TA + f) / e;
  CA = PA + DA * TA;
  CB = PB + DB * TB;
}

// The manifold from a shape pair's contacts: each point moved by the slop shift along its
// normal, its separation from ASeparation, the manifold normal their mean (the first when
// they cancel out).
template <typename TSeparation>
void SetShapeContacts(TRigidManifold& M, const TRigidShapeContacts& AContacts, float AShift, TSeparation ASeparation) {
  TRigidVec3 Sum;
  for (size_t i = 0; i < AContacts.size(); ++i) {
    const TRigidShapeContact& C = AContacts[i];
    SetContact(M, static_cast<int>(i), C.Point + C.Normal * AShift, C.Normal, ASeparation(C), static_cast<int32_t>(i));
    Sum += C.Normal;
  }
  M.ContactCount = static_cast<int32_t>(AContacts.size());
  M.Normal = RigidVecNormalize(Sum * (1.0f / static_cast<float>(AContacts.size())));
  if (RigidVecLengthSq(M.Normal) == 0.0f) M.Normal = AContacts[0].Normal;
}

}  // namespace

void RigidCollideBoxBox(TRigidManifold& M, const TRigidCollider& A, const TRigidCollider& B) {
  const TRigidTransform WA = WorldTx(A), WB = WorldTx(B);
  const TRigidVec3 eA = A.e(), eB = B.e();
  const TRigidMat3 C = RigidMatTranspose(WA.Rotation) * WB.Rotation;
  TRigidMat3 absC;
  bool Parallel = false;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const float V = std::fabs(C.GetRow(j)[i]);
      absC.GetRow(j)[i] = V;
      if (V + 1e-6f >= 1.0f) Parallel = true;
    }
  const TRigidVec3 t = RigidInverseRotateVec(WA.Rotation, WB.Position - WA.Position);
  float aMax = -RigidMaxSingle, bMax = -RigidMaxSingle, eMax = -RigidMaxSingle;
  int aAxis = -1, bAxis = -1, eAxis = -1;
  TRigidVec3 nA, nB, nE;
  for (int i = 0; i < 3; ++i) {
    const float s = std::fabs(t[i]) - (eA[i] + RigidVecDot(Col(absC, i), eB));
    if (s > RigidContactMargin) return;
    if (s > aMax) {
      aMax = s;
      aAxis = i;
      nA = WA.Rotation.GetRow(i);
    }
  }
  for (int j = 0; j < 3; ++j) {
    const float s = std::fabs(RigidVecDot(t, C.GetRow(j))) - (eB[j] + RigidVecDot(absC.GetRow(j), eA));
    if (s > RigidContactMargin) return;
    if (s > bMax) {
      bMax = s;
      bAxis = j + 3;
      nB = WB.Rotation.GetRow(j);
    }
  }
  if (!Parallel) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        const TRigidVec3& b = C.GetRow(j);
        TRigidVec3 L;
        L[i1] = -b[i2];
        L[i2] = b[i1];
        const float rA = eA[i1] * absC.GetRow(j)[i2] + eA[i2] * absC.GetRow(j)[i1];
        const float rB = eB[j1] * absC.GetRow(j2)[i] + eB[j2] * absC.GetRow(j1)[i];
        float s = std::fabs(t[i2] * b[i1] - t[i1] * b[i2]) - (rA + rB);
        if (s > RigidContactMargin * RigidVecLength(L)) return;
        const float Len = RigidVecLength(L);
        if (Len <= 0.0f) continue;
        const float l = 1.0f / Len;
        s *= l;
        if (s > eMax) {
          eMax = s;
          eAxis = 6 + i * 3 + j;
          nE = L * l;
        }
      }
  }
  const TRigidVec3 D = WB.Position - WA.Position;
  float sMax;
  int Axis;
  TRigidVec3 n;
  const float FaceMax = RigidMaxOf(aMax, bMax);
  if (0.95f * eMax > FaceMax + 0.01f) {
    sMax = eMax;
    Axis = eAxis;
    n = WA.Rotation * nE;
  } else if (0.95f * bMax > aMax + 0.01f) {
    sMax = bMax;
    Axis = bAxis;
    n = nB;
  } else {
    sMax = aMax;
    Axis = aAxis;
    n = nA;
  }
  if (Axis < 0) return;
  if (RigidVecDot(n, D) < 0.0f) n = -n;

  if (Axis >= 6) {
    TRigidVec3 PA, QA, PB, QB, CA, CB;
    SupportingEdge(WA, eA, n, PA, QA);
    SupportingEdge(WB, eB, -n, PB, QB);
    EdgeLinesClosest(PA, QA, PB, QB, CA, CB);
    M.Normal = n;
    M.ContactCount = 1;
    SetContact(M, 0, (CA + CB) * 0.5f, n, sMax, MakeKey(static_cast<uint32_t>(Axis)));
    return;
  }

  const bool Flip = Axis >= 3;
  const TRigidTransform& WR = Flip ? WB : WA;
  const TRigidTransform& WI = Flip ? WA : WB;
  const TRigidVec3 eR = Flip ? eB : eA, eI = Flip ? eA : eB;
  if (Flip) n = -n;

  // Incident face of I: the face most opposed to n.
  TClipVertex In[8], Out[8];
  {
    const TRigidVec3 m = -RigidInverseRotateVec(WI.Rotation, n);
    const TRigidVec3 a = RigidVecAbs(m);
    const TRigidVec3& e = eI;
    TRigidVec3 V[4];
    int Face;
    if (a.X > a.Y && a.X > a.Z) {
      Face = m.X > 0.0f ? 0 : 1;
      if (m.X > 0.0f) {
        V[0] = {e.X, e.Y, -e.Z}; V[1] = {e.X, e.Y, e.Z}; V[2] = {e.X, -e.Y, e.Z}; V[3] = {e.X, -e.Y, -e.Z};
      } else {
        V[0] = {-e.X, -e.Y, e.Z}; V[1] = {-e.X, e.Y, e.Z}; V[2] = {-e.X, e.Y, -e.Z}; V[3] = {-e.X, -e.Y, -e.Z};
      }
    } else if (a.Y > a.X && a.Y > a.Z) {
      Face = m.Y > 0.0f ? 2 : 3;
      if (m.Y > 0.0f) {
        V[0] = {-e.X, e.Y, e.Z}; V[1] = {e.X, e.Y, e.Z}; V[2] = {e.X, e.Y, -e.Z}; V[3] = {-e.X, e.Y, -e.Z};
      } else {
        V[0] = {e.X, -e.Y, e.Z}; V[1] = {-e.X, -e.Y, e.Z}; V[2] = {-e.X, -e.Y, -e.Z}; V[3] = {e.X, -e.Y, -e.Z};
      }
    } else {
      Face = m.Z > 0.0f ? 4 : 5;
      if (m.Z > 0.0f) {
        V[0] = {-e.X, e.Y, e.Z}; V[1] = {-e.X, -e.Y, e.Z}; V[2] = {e.X, -e.Y, e.Z}; V[3] = {e.X, e.Y, e.Z};
      } else {
        V[0] = {e.X, -e.Y, -e.Z}; V[1] = {-e.X, -e.Y, -e.Z}; V[2] = {-e.X, e.Y, -e.Z}; V[3] = {e.X, e.Y, -e.Z};
      }
    }
    for (int k = 0; k < 4; ++k) {
      In[k].v = RigidTransformPoint(WI, V[k]);
      // Each incident corner carries its own key, so that corner contacts are told apart
      // from one step to the next.
      const uint8_t Id = static_cast<uint8_t>(Face * 4 + k);
      In[k].f.inI = Id;
      In[k].f.outI = Id;
    }
  }

  // Reference face frame.
  const TRigidVec3 m = RigidInverseRotateVec(WR.Rotation, n);
  const int k = Axis >= 3 ? Axis - 3 : Axis;
  const TRigidVec3 &Rx = WR.Rotation.ex, &Ry = WR.Rotation.ey, &Rz = WR.Rotation.ez;
  uint8_t Edges[4];
  TRigidVec3 e;
  TRigidMat3 Basis;
  auto SetFrame = [&](std::initializer_list<uint8_t> AEdges, TRigidVec3 AE, TRigidVec3 AX, TRigidVec3 AY, TRigidVec3 AZ) {
    std::copy(AEdges.begin(), AEdges.end(), Edges);
    e = AE;
    Basis = {AX, AY, AZ};
  };
  if (k == 0) {
    if (m.X > 0.0f) SetFrame({1, 8, 7, 9}, {eR.Y, eR.Z, eR.X}, Ry, Rz, Rx);
    else SetFrame({11, 3, 10, 5}, {eR.Z, eR.Y, eR.X}, Rz, Ry, -Rx);
  } else if (k == 1) {
    if (m.Y > 0.0f) SetFrame({0, 1, 2, 3}, {eR.Z, eR.X, eR.Y}, Rz, Rx, Ry);
    else SetFrame({4, 5, 6, 7}, {eR.Z, eR.X, eR.Y}, Rz, -Rx, -Ry);
  } else {
    if (m.Z > 0.0f) SetFrame({11, 4, 8, 0}, {eR.Y, eR.X, eR.Z}, -Ry, Rx, Rz);
    else SetFrame({6, 10, 2, 9}, {eR.Y, eR.X, eR.Z}, -Ry, -Rx, -Rz);
  }
  for (auto& V : In) V.v = RigidInverseRotateVec(Basis, V.v - WR.Position);

  int Count = 4;
  Count = ClipSide(In, Count, 1.0f, e.X, 0, Edges[0], Out);
  if (!Count) return;
  Count = ClipSide(Out, Count, 1.0f, e.Y, 1, Edges[1], In);
  if (!Count) return;
  Count = ClipSide(In, Count, -1.0f, e.X, 0, Edges[2], Out);
  if (!Count) return;
  Count = ClipSide(Out, Count, -1.0f, e.Y, 1, Edges[3], In);
  if (!Count) return;

  const TRigidVec3 MN = Flip ? -n : n;
  int Kept = 0;
  for (int i = 0; i < Count && Kept < 8; ++i) {
    const float d = In[i].v.Z - e.Z;
    if (d > RigidContactMargin) continue;
    TRigidFeaturePair F = In[i].f;
    if (Flip) {
      std::swap(F.inR, F.inI);
      std::swap(F.outR, F.outI);
    }
    SetContact(M, Kept++, Basis * In[i].v + WR.Position, MN, d, F.Key);
  }
  if (Kept > 0) {
    M.ContactCount = Kept;
    M.Normal = MN;
  }
}

// ---- Spheres ----

void RigidCollideSphereSphere(TRigidManifold& M, const TRigidCollider& A, const TRigidCollider& B) {
  const TRigidVec3 PA = WorldTx(A).Position, PB = WorldTx(B).Position;
  const float rA = SphereRadius(A), rB = SphereRadius(B);
  const TRigidVec3 d = PB - PA;
  const float r = rA + rB, Dist2 = RigidVecLengthSq(d);
  if (Dist2 > (r + RigidContactMargin) * (r + RigidContactMargin)) return;
  const float Dist = std::sqrt(Dist2);
  // Coincident centres still separate along a fixed axis.
  const TRigidVec3 N = Dist > 0.0f ? d / Dist : TRigidVec3(1.0f, 0.0f, 0.0f);
  const float Sep = Dist - r;
  M.Normal = N;
  M.ContactCount = 1;
  SetContact(M, 0, PA + N * (rA + Sep * 0.5f) + N * SlopShift(A, B), N, Sep, 0);
}

namespace {

// Distance from P (inside the box) to the nearest face and that face's outward normal.
float BoxInsideDepth(const TRigidOBB& ABox, const TRigidVec3& P, TRigidVec3& ANormal) {
  const TRigidVec3 D = P - ABox.Position;
  float Best = RigidMaxSingle;
  for (int i = 0; i < 3; ++i) {
    const TRigidVec3& Ax = ABox.Orientation.GetRow(i);
    const float V = RigidVecDot(D, Ax);
    const float Gap = ABox.Size[i] - std::fabs(V);
    if (Gap < Best) {
      Best = Gap;
      ANormal = Ax * RigidSignOf(V);
    }
  }
  return Best;
}

}  // namespace

void RigidCollideBoxSphere(TRigidManifold& M, const TRigidCollider& ABox, const TRigidCollider& ASphere) {
  TRigidOBB O;
  ABox.ComputeOBB(BodyTx(ABox), O);
  const TRigidVec3 c = WorldTx(ASphere).Position;
  const float r = SphereRadius(ASphere);
  const TRigidVec3 p = O.ClosestPoint(c);
  const float D2 = RigidVecLengthSq(p - c);
  if (D2 > (r + RigidContactMargin) * (r + RigidContactMargin)) return;
  TRigidVec3 N, Surface;
  float Sep;
  if (RigidNearlyEqual(D2, 0.0f)) {
    // The centre is inside the box: out through the nearest face.
    const float Depth = BoxInsideDepth(O, c, N);
    Surface = c + N * Depth;
    Sep = -Depth - r;
  } else {
    const float D = std::sqrt(D2);
    N = (c - p) / D;
    Surface = p;
    Sep = D - r;
  }
  const TRigidVec3 q = c - N * r;
  M.Normal = N;
  M.ContactCount = 1;
  SetContact(M, 0, Surface + (q - Surface) * 0.5f + N * SlopShift(ABox, ASphere), N, Sep, 0);
}

// ---- Capsules ----

namespace {

const TRigidCapsuleCollider& AsCapsule(const TRigidCollider& C) { return static_cast<const TRigidCapsuleCollider&>(C); }

}  // namespace

void RigidCollideSphereCapsule(TRigidManifold& M, const TRigidCollider& ASphere, const TRigidCollider& ACapsule) {
  const TRigidCapsuleShape Shape = AsCapsule(ACapsule).Shape(BodyTx(ACapsule));
  const TRigidSphere S{WorldTx(ASphere).Position, SphereRadius(ASphere)};
  TRigidShapeContact C;
  if (!RigidCapsuleSphereContact(Shape, S, C, RigidContactMargin)) return;
  TRigidVec3 N = C.Normal;
  if (RigidVecLengthSq(N) == 0.0f) {
    // The sphere centre lies on the capsule axis: any direction across the axis.
    TRigidVec3 T2;
    RigidOrthonormalBasis(RigidVecNormalize(Shape.Rotation.ey), N, T2);
  }
  const float Sep = C.Depth - Shape.Radius;
  M.Normal = N;
  M.ContactCount = 1;
  SetContact(M, 0, S.Position + N * (S.Radius + Sep * 0.5f) + N * SlopShift(ASphere, ACapsule), N, Sep, 0);
}

void RigidCollideBoxCapsule(TRigidManifold& M, const TRigidCollider& ABox, const TRigidCollider& ACapsule) {
  TRigidOBB O;
  ABox.ComputeOBB(BodyTx(ABox), O);
  const TRigidCapsuleShape Shape = AsCapsule(ACapsule).Shape(BodyTx(ACapsule));
  thread_local TRigidShapeContacts Out;
  if (!RigidCapsuleOBBContacts(Shape, O, Out, RigidContactMargin)) {
    M.ContactCount = 0;
    return;
  }
  SetShapeContacts(M, Out, SlopShift(ABox, ACapsule),
                   [&](const TRigidShapeContact& C) { return C.Depth - Shape.Radius; });
}

void RigidCollideCapsuleCapsule(TRigidManifold& M, const TRigidCollider& AFirst, const TRigidCollider& ASecond) {
  const TRigidCapsuleShape A = AsCapsule(AFirst).Shape(BodyTx(AFirst));
  const TRigidCapsuleShape B = AsCapsule(ASecond).Shape(BodyTx(ASecond));
  thread_local TRigidShapeContacts Out;
  if (!RigidCapsuleCapsuleContacts(A, B, Out, RigidContactMargin)) {
    M.ContactCount = 0;
    return;
  }
  SetShapeContacts(M, Out, SlopShift(AFirst, ASecond), [](const TRigidShapeContact& C) { return -C.Depth; });
}

// ---- Meshes ----

namespace {

// The leaves below ANode whose world boxes meet AQuery. A node's box in mesh space must
// first meet ALocal (the query's box in mesh space), which rejects most nodes at the cost
// of six comparisons; the exact test of the two oriented boxes follows.
void CollectLeaves(const TRigidTransform& AW, const TRigidOBB& AQuery, const TRigidAABB& ALocal,
                   const TRigidBVHNode& ANode, std::vector<TRigidLeafEntry>& AList) {
  auto WorldBox = [&](const TRigidBVHNode& N) {
    return TRigidOBB::Create(N.Bounds.GetExtent(), RigidTransformPoint(AW, N.Bounds.GetPosition()), AW.Rotation);
  };
  if (ANode.Children.empty()) {
    // A mesh small enough to stay one leaf still collides.
    if (ANode.NumTriangles > 0 && RigidAABBOverlap(ANode.Bounds, ALocal)) {
      const TRigidOBB Box = WorldBox(ANode);
      if (RigidOBBOverlap(Box, AQuery)) AList.push_back({&ANode, Box});
    }
    return;
  }
  for (int k = static_cast<int>(ANode.Children.size()) - 1; k >= 0; --k) {
    const TRigidBVHNode& Child = ANode.Children[k];
    if (Child.Children.empty() && Child.NumTriangles == 0) continue;
    if (!RigidAABBOverlap(Child.Bounds, ALocal)) continue;
    const TRigidOBB Box = WorldBox(Child);
    if (!RigidOBBOverlap(Box, AQuery)) continue;
    if (Child.Children.empty()) AList.push_back({&Child, Box});
    else CollectLeaves(AW, AQuery, ALocal, Child, AList);
  }
}

}  // namespace

void RigidGetBVHNodes(const TRigidTransform& AW, const TRigidOBB& AQuery, const TRigidBVHNode* ANode,
                      std::vector<TRigidLeafEntry>& AList) {
  if (ANode) CollectLeaves(AW, AQuery, MeshSpaceBox(AW, AQuery, 0.0f), *ANode, AList);
}

namespace {

const TRigidMeshCollider& AsMesh(const TRigidCollider& C) { return static_cast<const TRigidMeshCollider&>(C); }

}  // namespace

void RigidCollideSphereMesh(TRigidManifold& M, const TRigidCollider& ASphere, const TRigidCollider& AMesh) {
  const TRigidMeshCollider& Mesh = AsMesh(AMesh);
  const TRigidTransform WM = WorldTx(AMesh);
  const TRigidVec3 c = WorldTx(ASphere).Position;
  const float r = SphereRadius(ASphere);
  const float Reach = r + RigidContactMargin;
  const float s = SlopShift(ASphere, AMesh);
  const TRigidVec3 LocalCentre = RigidInverseTransformPoint(WM, c);
  const TRigidVec3 E(Reach, Reach, Reach);
  struct TCandidate {
    TRigidVec3 Point, Normal, FaceNormal, FacePoint;
    float Sep;
    int32_t Index;
    bool Face;
  };
  thread_local std::vector<TCandidate> Candidates;
  Candidates.clear();
  for (int32_t Index : QueryTriangles(M, Mesh, {LocalCentre - E, LocalCentre + E})) {
    const TRigidTriangle T = Mesh.Mesh().Triangles[Index].Transformed(WM);
    const TRigidVec3 nt = T.Normal();
    if (RigidVecLengthSq(nt) == 0.0f) continue;
    const TRigidVec3 p = T.ClosestPoint2(c);
    const TRigidVec3 d = p - c;
    const float D2 = RigidVecLengthSq(d);
    if (D2 > Reach * Reach) continue;
    const float Height = RigidVecDot(c - T.A, nt);
    TRigidVec3 N;
    float Sep;
    bool Face;
    if (Height < 0.0f) {
      // The centre sank behind the face: out along the face normal, when it lies over the face.
      if (!T.Contains(c - nt * Height)) continue;
      N = -nt;
      Sep = Height - r;
      Face = true;
    } else {
      const float D = std::sqrt(D2);
      N = D > 1e-6f ? d / D : -nt;
      Sep = D - r;
      Face = T.Contains(c - nt * Height);
    }
    Candidates.push_back({p, N, nt, T.A, Sep, Index, Face});
  }
  // An edge or corner that lies in the plane of a face the sphere is over belongs to the
  // same surface (two triangles of a flat or convex stretch): its slanted normal would
  // throw a sphere that sinks in across it sideways, so the face alone holds the sphere.
  auto Internal = [](const TCandidate& AEdge) {
    for (const TCandidate& F : Candidates)
      if (F.Face && RigidVecDot(AEdge.Point - F.FacePoint, F.FaceNormal) <= 1e-3f) return true;
    return false;
  };
  for (const TCandidate& C : Candidates)
    if (C.Face || !Internal(C)) AddMeshContact(M, C.Point + C.Normal * s, C.Normal, C.Sep, C.Index);
  FinishMeshManifold(M);
}

namespace {

// The cell, of ACount along an axis, that the cell coordinate f falls in: f is clamped to
// the grid before it becomes a whole number, so no far, infinite or NaN coordinate leaves it.
int GridCell(float f, int ACount) {
  if (!(f > 0.0f)) return 0;
  if (f >= static_cast<float>(ACount - 1)) return ACount - 1;
  return static_cast<int>(f);
}

// Whether a place and turn, or a collider's oriented box, are all finite numbers: a body
// thrown to no place touches nothing.
bool IsFinitePlace(const TRigidVec3& APosition, const TRigidMat3& ARotation) {
  return RigidVecIsFinite(APosition) && RigidVecIsFinite(ARotation.ex) && RigidVecIsFinite(ARotation.ey) &&
         RigidVecIsFinite(ARotation.ez);
}
bool IsFiniteBox(const TRigidOBB& AQ) { return RigidVecIsFinite(AQ.Size) && IsFinitePlace(AQ.Position, AQ.Orientation); }

// The part of the segment P0-P1 inside ABox, as the parameters [At0, At1] along it; false
// when the segment misses the box.
bool ClipSegmentToBox(const TRigidOBB& ABox, const TRigidVec3& P0, const TRigidVec3& P1, float& At0, float& At1) {
  At0 = 0.0f;
  At1 = 1.0f;
  const TRigidVec3 D = P1 - P0, R = P0 - ABox.Position;
  for (int i = 0; i < 3; ++i) {
    const TRigidVec3& Axis = ABox.GetAxis(i);
    const float p = RigidVecDot(R, Axis), d = RigidVecDot(D, Axis), e = ABox.Size[i];
    if (std::fabs(d) < 1e-12f) {
      if (std::fabs(p) > e) return false;
      continue;
    }
    float a = (-e - p) / d, b = (e - p) / d;
    if (a > b) std::swap(a, b);
    At0 = RigidMaxOf(At0, a);
    At1 = RigidMinOf(At1, b);
    if (At0 > At1) return false;
  }
  return true;
}

// Keeps the deepest point offered in each cell of a grid over a box's footprint (its two
// axes most across the normal), so that the manifold spans the whole footprint however
// many points the mesh offers, and a cell's point keeps its key from step to step.
class TFootprintCells {
 public:
  static constexpr int Side = 6;
  static_assert(Side * Side <= RigidMaxContacts);

  TFootprintCells(const TRigidOBB& ABox, const TRigidVec3& ANormal) : FBox(ABox) {
    float UpDot = -1.0f;
    for (int i = 0; i < 3; ++i) {
      const float d = std::fabs(RigidVecDot(ABox.GetAxis(i), ANormal));
      if (d > UpDot) {
        UpDot = d;
        FUp = i;
      }
    }
    FU = (FUp + 1) % 3;
    FV = (FUp + 2) % 3;
    // The box's face that looks most against the normal (its bottom on the ground).
    FOut = RigidVecDot(ABox.GetAxis(FUp), ANormal) > 0.0f ? ABox.GetAxis(FUp) : -ABox.GetAxis(FUp);
  }
  // How far P lies in front of the box's bottom face (negative: inside, past that face),
  // measured along the face's normal where P is.
  float BottomSeparation(const TRigidVec3& P) const {
    return -(RigidVecDot(P - FBox.Position, FOut) + FBox.Size[FUp]);
  }
  void Offer(const TRigidVec3& P, float ASep) {
    TCell& C = FCells[CellOf(P, FU) * Side + CellOf(P, FV)];
    if (C.Used && C.Sep <= ASep) return;
    C = {P, ASep, true};
  }
  // The points within reach become contacts along AN (shifted by ASlop), keyed by cell.
  void AddContacts(TRigidManifold& M, const TRigidVec3& AN, float ASlop) const {
    for (int i = 0; i < Side * Side; ++i)
      if (FCells[i].Used && FCells[i].Sep <= RigidContactMargin)
        AddMeshContact(M, FCells[i].Point + AN * ASlop, AN, FCells[i].Sep, i);
    if (M.ContactCount > 0) M.Normal = AN;
  }

 private:
  struct TCell {
    TRigidVec3 Point;
    float Sep = 0.0f;
    bool Used = false;
  };
  int CellOf(const TRigidVec3& P, int AAxis) const {
    const float e = FBox.Size[AAxis];
    const float f = e > 0.0f ? (RigidVecDot(P - FBox.Position, FBox.GetAxis(AAxis)) / e + 1.0f) * 0.5f : 0.5f;
    return GridCell(f * Side, Side);
  }
  const TRigidOBB& FBox;
  int FUp = 0, FU = 1, FV = 2;
  TRigidVec3 FOut;
  std::array<TCell, Side * Side> FCells{};
};

}  // namespace

// The points where a box meets a triangle mesh: the box's corners over a face and within
// reach of it (deep by their height over that face), and the parts of the mesh's edges
// inside the box, a tip or ridge under the box's bottom say (deep by how far they reach
// above the box's bottom along the manifold normal). Every depth is measured at its point.
void RigidCollideBoxMesh(TRigidManifold& M, const TRigidCollider& ABox, const TRigidCollider& AMesh) {
  const TRigidMeshCollider& Mesh = AsMesh(AMesh);
  const TRigidTransform WM = WorldTx(AMesh);
  TRigidOBB Q;
  ABox.ComputeOBB(BodyTx(ABox), Q);
  if (!IsFiniteBox(Q) || !IsFinitePlace(WM.Position, WM.Rotation)) return;
  TRigidOBB Near = Q;
  Near.Size += TRigidVec3(RigidContactMargin, RigidContactMargin, RigidContactMargin);
  // A touching triangle, and which of its corners lie inside the grown box.
  struct TTouching {
    TRigidTriangle T;
    bool Inside[3];
  };
  thread_local std::vector<TTouching> Touching;
  Touching.clear();
  const auto InNear = [&](const TRigidVec3& P) {
    const TRigidVec3 d = P - Near.Position;
    for (int i = 0; i < 3; ++i)
      if (std::fabs(RigidVecDot(d, Near.GetAxis(i))) > Near.Size[i]) return false;
    return true;
  };
  TRigidVec3 Sum;
  for (int32_t Index : QueryTriangles(M, Mesh, MeshSpaceBox(WM, Near, 0.0f))) {
    TTouching C{Mesh.Mesh().Triangles[Index].Transformed(WM), {}};
    const TRigidVec3 nt = C.T.Normal();
    if (RigidVecLengthSq(nt) == 0.0f) continue;
    for (int i = 0; i < 3; ++i) C.Inside[i] = InNear(C.T.Point(i));
    // A corner inside the box says that the triangle meets it.
    if (!C.Inside[0] && !C.Inside[1] && !C.Inside[2] && !C.T.IntersectsWith(Near)) continue;
    Touching.push_back(C);
    Sum += nt;
  }
  if (Touching.empty()) return;
  // The manifold normal: the faces the box touches, out of the mesh.
  TRigidVec3 n = RigidVecNormalize(Sum);
  if (RigidVecLengthSq(n) == 0.0f) n = Touching.front().T.Normal();
  TFootprintCells Cells(Q, n);
  const auto Corners = Q.GetCorners();
  for (const auto& [T, Inside] : Touching) {
    const TRigidVec3 nt = T.Normal();
    // Its box, a little grown, rules out most corners before the exact test.
    TRigidAABB Box = T.ToAABB();
    const float Slack = 1e-4f * RigidMaxOf(1.0f, RigidVecLength(Box.Max - Box.Min));
    Box = {Box.Min - TRigidVec3(Slack, Slack, Slack), Box.Max + TRigidVec3(Slack, Slack, Slack)};
    for (const TRigidVec3& Corner : Corners) {
      const float Height = RigidVecDot(Corner - T.A, nt);
      if (Height > RigidContactMargin) continue;
      const TRigidVec3 OnFace = Corner - nt * Height;
      if (Box.Contains(OnFace) && T.Contains(OnFace)) Cells.Offer(OnFace, Height);
    }
    for (int e = 0; e < 3; ++e) {
      const TRigidVec3 &P0 = T.Point(e), &P1 = T.Point((e + 1) % 3);
      if (Inside[e]) Cells.Offer(P0, Cells.BottomSeparation(P0));
      // An edge inside the box is its two corners, which the triangle offers.
      if (Inside[e] && Inside[(e + 1) % 3]) continue;
      float t0, t1;
      if (!ClipSegmentToBox(Near, P0, P1, t0, t1)) continue;
      for (const float t : {t0, t1}) {
        const TRigidVec3 P = P0 + (P1 - P0) * t;
        Cells.Offer(P, Cells.BottomSeparation(P));
      }
    }
  }
  Cells.AddContacts(M, n, SlopShift(ABox, AMesh));
}

void RigidCollideCapsuleMesh(TRigidManifold& M, const TRigidCollider& ACapsule, const TRigidCollider& AMesh) {
  const TRigidMeshCollider& Mesh = AsMesh(AMesh);
  const TRigidTransform WM = WorldTx(AMesh);
  const TRigidCapsuleShape Shape = AsCapsule(ACapsule).Shape(BodyTx(ACapsule));
  const TRigidOBB Q = Shape.GetOBB();
  const float s = SlopShift(ACapsule, AMesh);
  for (int32_t Index : QueryTriangles(M, Mesh, MeshSpaceBox(WM, Q, 0.0f))) {
    const TRigidTriangle T = Mesh.Mesh().Triangles[Index].Transformed(WM);
    TRigidShapeContact C;
    if (!RigidCapsuleTriangleContact(Shape, T, C, RigidContactMargin)) continue;
    AddMeshContact(M, C.Point + C.Normal * s, C.Normal, C.Depth - Shape.Radius, Index);
  }
  FinishMeshManifold(M);
}

namespace {

// A point where one mesh reaches into (or within reach of) the other: on the second
// mesh's surface, with the normal out of the second mesh.
struct TMeshPoint {
  TRigidVec3 Point, Normal;
  float Sep;
};

// A corner of one mesh over or under a face of the other: its height over that face, and
// the face's normal.
struct TCornerOverFace {
  TRigidVec3 Corner, Normal;
  float Height;
};

// The distinct corners of a mesh's triangles within a world box, in world space, sorted
// into a grid of about one corner per cell, so that the corners in a small box are found
// without looking at the others.
class TCornerGrid {
 public:
  void Build(const TRigidMeshCollider& AMesh, const TRigidTransform& AW, const TRigidAABB& ABox) {
    thread_local std::vector<int32_t> Near;
    FPoints.clear();
    const TRigidAABB Local = MeshSpaceBox(AW, TRigidOBB::Create(ABox.GetExtent(), ABox.GetPosition()), 0.0f);
    FindTriangles(AMesh, Local, Near);
    const std::vector<TRigidTriangle>& All = AMesh.Mesh().Triangles;
    for (int32_t I : Near)
      for (int k = 0; k < 3; ++k)
        if (Local.Contains(All[I].Point(k))) {
          const TRigidVec3 P = RigidTransformPoint(AW, All[I].Point(k));
          if (ABox.Contains(P)) FPoints.push_back(P);
        }
    FStart.clear();
    if (FPoints.empty()) return;
    FBounds = {FPoints.front(), FPoints.front()};
    for (const TRigidVec3& P : FPoints) FBounds = {RigidVecMin(FBounds.Min, P), RigidVecMax(FBounds.Max, P)};
    // A cell size that gives about one corner per cell over the axes the corners spread along.
    const TRigidVec3 E = FBounds.Max - FBounds.Min;
    const float Largest = RigidMaxOf(E.X, RigidMaxOf(E.Y, E.Z));
    double Volume = 1.0;
    int Spread = 0;
    for (int i = 0; i < 3; ++i)
      if (E[i] > Largest * 1e-4f) {
        Volume *= E[i];
        ++Spread;
      }
    const float Cell =
        Spread == 0 ? 1.0f : static_cast<float>(std::pow(Volume / static_cast<double>(FPoints.size()), 1.0 / Spread));
    const int Most = static_cast<int>(std::min<size_t>(FPoints.size(), 1024));
    for (int i = 0; i < 3; ++i) {
      FDims[i] = Cell > 0.0f && std::isfinite(E[i] / Cell) ? std::clamp(static_cast<int>(E[i] / Cell) + 1, 1, Most) : 1;
      FScale[i] = E[i] > 0.0f ? static_cast<float>(FDims[i]) / E[i] : 0.0f;
    }
    // The corners in cell order: FStart[c] .. FStart[c + 1] are those of cell c.
    FStart.assign(static_cast<size_t>(FDims[0]) * FDims[1] * FDims[2] + 1, 0);
    FCellOf.resize(FPoints.size());
    for (size_t i = 0; i < FPoints.size(); ++i) {
      FCellOf[i] = CellIndex(Coord(FPoints[i], 0), Coord(FPoints[i], 1), Coord(FPoints[i], 2));
      ++FStart[FCellOf[i] + 1];
    }
    for (size_t c = 1; c < FStart.size(); ++c) FStart[c] += FStart[c - 1];
    FOrder.resize(FPoints.size());
    FFill.assign(FStart.begin(), FStart.end() - 1);
    for (size_t i = 0; i < FPoints.size(); ++i) FOrder[FFill[FCellOf[i]]++] = static_cast<int32_t>(i);
    // A corner shared by several triangles was met once for each: each cell keeps it once.
    int32_t Kept = 0;
    for (size_t c = 0; c + 1 < FStart.size(); ++c) {
      const int32_t First = Kept;
      for (int32_t k = FStart[c]; k < FStart[c + 1]; ++k) {
        const TRigidVec3& P = FPoints[FOrder[k]];
        bool Seen = false;
        for (int32_t j = First; j < Kept && !Seen; ++j) Seen = FPoints[FOrder[j]] == P;
        if (!Seen) FOrder[Kept++] = FOrder[k];
      }
      FStart[c] = First;
    }
    FStart.back() = Kept;
  }
  // Calls AVisit for every corner in ABox.
  template <class F>
  void ForEachIn(const TRigidAABB& ABox, F&& AVisit) const {
    if (FStart.empty() || !RigidAABBOverlap(ABox, FBounds)) return;
    int Lo[3], Hi[3];
    for (int i = 0; i < 3; ++i) {
      Lo[i] = Coord(ABox.Min, i);
      Hi[i] = Coord(ABox.Max, i);
    }
    for (int z = Lo[2]; z <= Hi[2]; ++z)
      for (int y = Lo[1]; y <= Hi[1]; ++y)
        for (int x = Lo[0]; x <= Hi[0]; ++x) {
          const int32_t c = CellIndex(x, y, z);
          for (int32_t k = FStart[c]; k < FStart[c + 1]; ++k)
            if (ABox.Contains(FPoints[FOrder[k]])) AVisit(FPoints[FOrder[k]]);
        }
  }

 private:
  int Coord(const TRigidVec3& P, int AAxis) const {
    const float f = (P[AAxis] - FBounds.Min[AAxis]) * FScale[AAxis];
    return GridCell(f, FDims[AAxis]);
  }
  int32_t CellIndex(int x, int y, int z) const { return (z * FDims[1] + y) * FDims[0] + x; }

  std::vector<TRigidVec3> FPoints;
  std::vector<int32_t> FStart, FOrder, FFill, FCellOf;
  TRigidAABB FBounds;
  int FDims[3] = {1, 1, 1};
  float FScale[3] = {0, 0, 0};
};

// Each face of AFaces (its triangles AFaceIndices, in world space under AWF) against the
// corners of ACorners (under AWC) that lie over or under it, no farther than AReach from
// its plane: only the corners in the prism the face sweeps along its normal are met. The
// corners outside AWithin (world) are of no interest.
void CornersOverFaces(const TRigidMeshCollider& AFaces, const TRigidTransform& AWF,
                      const std::vector<int32_t>& AFaceIndices, const TRigidMeshCollider& ACorners,
                      const TRigidTransform& AWC, const TRigidAABB& AWithin, float AReach,
                      std::vector<TCornerOverFace>& AOut) {
  struct TFace {
    TRigidTriangle T;
    TRigidVec3 Normal;
    TRigidAABB Prism;
  };
  thread_local std::vector<TFace> Faces;
  thread_local TCornerGrid Grid;
  Faces.clear();
  TRigidAABB Zone;
  for (int32_t Index : AFaceIndices) {
    const TRigidTriangle F = AFaces.Mesh().Triangles[Index].Transformed(AWF);
    const TRigidVec3 nt = F.Normal();
    if (RigidVecLengthSq(nt) == 0.0f) continue;
    const TRigidVec3 Sweep = RigidVecAbs(nt) * AReach;
    const TRigidAABB FaceBox = F.ToAABB();
    const TRigidAABB Prism{FaceBox.Min - Sweep, FaceBox.Max + Sweep};
    if (!RigidAABBOverlap(Prism, AWithin)) continue;
    Zone = Faces.empty() ? Prism : Zone.Combine(Prism);
    Faces.push_back({F, nt, Prism});
  }
  if (Faces.empty()) return;
  Grid.Build(ACorners, AWC, {RigidVecMax(Zone.Min, AWithin.Min), RigidVecMin(Zone.Max, AWithin.Max)});
  for (const TFace& F : Faces)
    Grid.ForEachIn(F.Prism, [&](const TRigidVec3& P) {
      const float Height = RigidVecDot(P - F.T.A, F.Normal);
      if (std::fabs(Height) <= AReach && F.T.Contains(P - F.Normal * Height)) AOut.push_back({P, F.Normal, Height});
    });
}

// Of the faces each corner lies over or under, the nearest one tells on which side of that
// mesh's surface it is, and how far (a corner of a box beside a closed mesh lies behind the
// far faces, but nearest to the face it is in front of): the corners behind it or within
// reach become points. AFacesOfSecond: the faces are the second mesh's, so the point on the
// face and the face's normal are the contact's; otherwise the corner itself, with the
// face's normal turned round.
void NearestFacePoints(std::vector<TCornerOverFace>& ACandidates, bool AFacesOfSecond, std::vector<TMeshPoint>& AOut) {
  const auto Less = [](const TRigidVec3& a, const TRigidVec3& b) {
    return a.X != b.X ? a.X < b.X : (a.Y != b.Y ? a.Y < b.Y : a.Z < b.Z);
  };
  std::sort(ACandidates.begin(), ACandidates.end(), [&](const TCornerOverFace& a, const TCornerOverFace& b) {
    if (a.Corner != b.Corner) return Less(a.Corner, b.Corner);
    return std::fabs(a.Height) < std::fabs(b.Height);
  });
  for (size_t i = 0; i < ACandidates.size(); ++i) {
    const TCornerOverFace& C = ACandidates[i];
    if (i > 0 && ACandidates[i - 1].Corner == C.Corner) continue;  // a farther face
    if (C.Height > RigidContactMargin) continue;
    if (AFacesOfSecond) AOut.push_back({C.Corner - C.Normal * C.Height, C.Normal, C.Height});
    else AOut.push_back({C.Corner, -C.Normal, C.Height});
  }
}

// The world box that holds a collider's oriented box.
TRigidAABB WorldBox(const TRigidOBB& AQ) {
  TRigidVec3 E;
  for (int i = 0; i < 3; ++i) E += RigidVecAbs(AQ.GetAxis(i)) * AQ.Size[i];
  return {AQ.Position - E, AQ.Position + E};
}

}  // namespace

// Two meshes touch where a corner of one lies behind (or within reach of) the other's
// surface: each is deep by its height over the face nearest to it, and the normal is that
// of the faces they lie under. Each face near the other mesh finds the corners over and
// under it in the other's octree. The points are kept per cell of a grid over the mesh of
// the smaller extent (the one that rests on the other), as for a box.
void RigidCollideMeshMesh(TRigidManifold& M, const TRigidCollider& AFirst, const TRigidCollider& ASecond) {
  const TRigidMeshCollider& First = AsMesh(AFirst);
  const TRigidMeshCollider& Second = AsMesh(ASecond);
  const TRigidTransform W1 = WorldTx(AFirst), W2 = WorldTx(ASecond);
  TRigidOBB Q1, Q2;
  AFirst.ComputeOBB(BodyTx(AFirst), Q1);
  ASecond.ComputeOBB(BodyTx(ASecond), Q2);
  if (!IsFiniteBox(Q1) || !IsFiniteBox(Q2)) return;
  const auto Extent = [](const TRigidOBB& Q) { return RigidMaxOf(Q.Size.X, RigidMaxOf(Q.Size.Y, Q.Size.Z)); };
  // A level terrain has no volume: the smaller mesh is the one of the smaller extent.
  const TRigidOBB& Small = Extent(Q1) <= Extent(Q2) ? Q1 : Q2;
  // How deep a point may lie and still be pushed back out: half the smaller mesh.
  const float Reach = Extent(Small);
  // The faces of each mesh within reach of the other.
  thread_local std::vector<int32_t> Faces1, Faces2;
  FindTriangles(Second, MeshSpaceBox(W2, Q1, Reach), Faces2);
  if (Faces2.empty()) return;
  FindTriangles(First, MeshSpaceBox(W1, Q2, Reach), Faces1);
  if (Faces1.empty()) return;
  thread_local std::vector<TCornerOverFace> Candidates;
  thread_local std::vector<TMeshPoint> Points;
  Points.clear();
  Candidates.clear();
  CornersOverFaces(Second, W2, Faces2, First, W1, WorldBox(Q1), Reach, Candidates);
  NearestFacePoints(Candidates, true, Points);
  Candidates.clear();
  CornersOverFaces(First, W1, Faces1, Second, W2, WorldBox(Q2), Reach, Candidates);
  NearestFacePoints(Candidates, false, Points);
  if (Points.empty()) return;
  TRigidVec3 Sum;
  for (const TMeshPoint& P : Points) Sum += P.Normal;
  TRigidVec3 n = RigidVecNormalize(Sum);
  if (RigidVecLengthSq(n) == 0.0f) n = Points.front().Normal;
  TFootprintCells Cells(Small, n);
  for (const TMeshPoint& P : Points) Cells.Offer(P.Point, P.Sep);
  Cells.AddContacts(M, n, SlopShift(AFirst, ASecond));
}

// ---- Dispatch ----

void RigidCollideDispatch(TRigidManifold& M, const TRigidCollider& A, const TRigidCollider& B) {
  const TRigidShapeKind KA = A.Kind(), KB = B.Kind();
  bool Negate = false;
  if (KA == TRigidShapeKind::Particle) {
    const auto& PA = static_cast<const TRigidParticleCollider&>(A);
    if (KB == TRigidShapeKind::Particle) {
      if (PA.CollisionDetection()) RigidCollideSphereSphere(M, A, B);
    } else if (KB == TRigidShapeKind::Sphere) {
      RigidCollideSphereSphere(M, A, B);
    } else if (KB == TRigidShapeKind::Box) {
      RigidCollideBoxSphere(M, B, A);
      Negate = true;
    } else if (IsMesh(KB)) {
      RigidCollideSphereMesh(M, A, B);
    }
    // A particle never touches a capsule.
  } else if (KA == TRigidShapeKind::Box) {
    if (KB == TRigidShapeKind::Box) RigidCollideBoxBox(M, A, B);
    else if (IsSphere(KB)) RigidCollideBoxSphere(M, A, B);
    else if (KB == TRigidShapeKind::Capsule) RigidCollideBoxCapsule(M, A, B);
    else {
      RigidCollideBoxMesh(M, A, B);
      Negate = true;
    }
  } else if (IsSphere(KA)) {
    if (KB == TRigidShapeKind::Box) {
      RigidCollideBoxSphere(M, B, A);
      Negate = true;
    } else if (IsSphere(KB)) RigidCollideSphereSphere(M, A, B);
    else if (KB == TRigidShapeKind::Capsule) RigidCollideSphereCapsule(M, A, B);
    else RigidCollideSphereMesh(M, A, B);
  } else if (KA == TRigidShapeKind::Capsule) {
    if (KB == TRigidShapeKind::Box) {
      RigidCollideBoxCapsule(M, B, A);
      Negate = true;
    } else if (IsSphere(KB)) {
      RigidCollideSphereCapsule(M, B, A);
      Negate = true;
    } else if (KB == TRigidShapeKind::Capsule) {
      RigidCollideCapsuleCapsule(M, B, A);
    } else {
      RigidCollideCapsuleMesh(M, A, B);
      Negate = true;
    }
  } else {
    if (KB == TRigidShapeKind::Box) RigidCollideBoxMesh(M, B, A);
    else if (IsSphere(KB)) {
      RigidCollideSphereMesh(M, B, A);
      Negate = true;
    } else if (KB == TRigidShapeKind::Capsule) RigidCollideCapsuleMesh(M, B, A);
    else RigidCollideMeshMesh(M, B, A);
  }
  if (Negate && M.ContactCount > 0) M.Normal = -M.Normal;
}

}  // namespace vantrel
