// Occlusion geometry and 3D reverb zones.
//
// Geometry: polygons in the object's own space, placed by position, rotation
// (forward and up; right is up x forward) and scale. A polygon lying on the
// straight path between the listener and a 3D channel occludes it; the direct and
// reverb occlusions of several polygons combine as 1 - (1 - a)(1 - b). A single-
// sided polygon occludes only sound that reaches its front, the side its vertices
// run counter-clockwise on.
//
// 3D reverb zones feed the first reverb instance: each active zone weighs 1 inside
// its minimum distance, falling linearly to 0 at its maximum; the properties heard
// are the weighted mix of the zones and, for the weight left over, the instance's
// own (ambient) properties.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/backend.h"

namespace vantrel::audio {

namespace {

// Component-wise vector helpers used by the geometry transform, the segment test and the
// reverb-zone distance; all take their arguments by value.
FMOD_VECTOR Add(FMOD_VECTOR A, FMOD_VECTOR B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
FMOD_VECTOR Sub(FMOD_VECTOR A, FMOD_VECTOR B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
FMOD_VECTOR Mul(FMOD_VECTOR A, float S) { return {A.x * S, A.y * S, A.z * S}; }
float Dot(FMOD_VECTOR A, FMOD_VECTOR B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
// Right-handed cross product; the operand order sets the normal's direction in SegmentHitsPolygon
// and the right axis in ToWorld.
FMOD_VECTOR Cross(FMOD_VECTOR A, FMOD_VECTOR B) {
  return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
float Length(FMOD_VECTOR A) { return std::sqrt(Dot(A, A)); }
// A zero-length vector comes back unchanged as zero rather than dividing by zero; SetRotation
// rejects zero-length axes, so that case does not reach ToWorld from there.
FMOD_VECTOR Normalised(FMOD_VECTOR A) {
  const float L = Length(A);
  return L > 0 ? Mul(A, 1 / L) : A;
}

// Maps a polygon vertex from the object's own space: each component is scaled on its axis, then
// laid along right, up and forward and offset by Position. Forward and Up are only normalised, not
// made perpendicular. Example: Position (10,0,0), Forward (0,0,1), Up (0,1,0), Scale (2,2,2);
// Right is Up x Forward = (1,0,0), so vertex (1,0,0) lands at (12,0,0).
FMOD_VECTOR ToWorld(const TGeometry& G, FMOD_VECTOR V) {
  const FMOD_VECTOR F = Normalised(G.Forward);
  const FMOD_VECTOR U = Normalised(G.Up);
  const FMOD_VECTOR R = Cross(U, F);
  return Add(G.Position, Add(Mul(R, V.x * G.Scale.x), Add(Mul(U, V.y * G.Scale.y), Mul(F, V.z * G.Scale.z))));
}

// Whether the segment from AFrom to ATo crosses the triangle (A, B, C); ANormal
// receives the triangle's counter-clockwise normal.
bool SegmentHitsTriangle(FMOD_VECTOR AFrom, FMOD_VECTOR ATo, FMOD_VECTOR A, FMOD_VECTOR B, FMOD_VECTOR C) {
  // Möller–Trumbore intersection: D is the whole segment, so the hit parameter LT is a fraction of
  // it, 0 at AFrom and 1 at ATo.
  const FMOD_VECTOR D = Sub(ATo, AFrom);
  const FMOD_VECTOR E1 = Sub(B, A), E2 = Sub(C, A);
  const FMOD_VECTOR P = Cross(D, E2);
  const float LDet = Dot(E1, P);
  // A near-zero determinant means the segment runs parallel to the triangle's plane, which counts
  // as no hit.
  if (std::fabs(LDet) < 1e-12f) return false;
  const float LInv = 1 / LDet;
  const FMOD_VECTOR T = Sub(AFrom, A);
  // U and V are barycentric weights of the crossing point; it lies in the triangle only when U >=
  // 0, V >= 0 and U + V <= 1.
  const float U = Dot(T, P) * LInv;
  if (U < 0 || U > 1) return false;
  const FMOD_VECTOR Q = Cross(T, E1);
  const float V = Dot(D, Q) * LInv;
  if (V < 0 || U + V > 1) return false;
  const float LT = Dot(E2, Q) * LInv;
  // Strict bounds leave out a crossing exactly at either end, so a polygon passing through the
  // listener or the channel does not occlude. Example: a segment from (0,0,0) to (0,0,2) and a
  // triangle in the plane z = 1 give LT = 0.5, a hit.
  return LT > 0 && LT < 1;
}

// Splits the polygon into a fan of triangles around vertex 0 (N vertices give N - 2 triangles) and
// stops at the first triangle hit; fewer than three vertices never occlude.
bool SegmentHitsPolygon(const TGeometry& G, const TPolygon& P, FMOD_VECTOR AFrom, FMOD_VECTOR ATo) {
  if (P.Vertices.size() < 3) return false;
  const FMOD_VECTOR V0 = ToWorld(G, P.Vertices[0]);
  FMOD_VECTOR LPrev = ToWorld(G, P.Vertices[1]);
  bool LHit = false;
  for (size_t I = 2; I < P.Vertices.size() && !LHit; ++I) {
    const FMOD_VECTOR LNext = ToWorld(G, P.Vertices[I]);
    LHit = SegmentHitsTriangle(AFrom, ATo, V0, LPrev, LNext);
    LPrev = LNext;
  }
  if (!LHit || P.DoubleSided) return LHit;
  // The facing test uses the normal of the first three vertices only, counter-clockwise when seen
  // from the front.
  const FMOD_VECTOR LNormal = Cross(Sub(ToWorld(G, P.Vertices[1]), V0), Sub(ToWorld(G, P.Vertices[2]), V0));
  // Sound travels from the channel (ATo) to the listener (AFrom): it must arrive on the front.
  return Dot(Sub(AFrom, ATo), LNormal) < 0;
}

// Save writes these first, and LoadGeometry refuses data whose magic or version differs.
constexpr char GeometryMagic[4] = {'V', 'G', 'E', 'O'};
constexpr uint32_t GeometryVersion = 1;

// Appends the raw in-memory bytes of each value, so saved data follows the host's byte order and
// type sizes; Put(GeometryMagic) writes the four characters of the array.
class TWriter {
 public:
  template <class T>
  void Put(const T& AValue) {
    const auto* P = reinterpret_cast<const uint8_t*>(&AValue);
    Bytes.insert(Bytes.end(), P, P + sizeof(T));
  }
  std::vector<uint8_t> Bytes;
};

class TReader {
 public:
  TReader(const void* AData, size_t ASize) : FData(static_cast<const uint8_t*>(AData)), FSize(ASize) {}
  template <class T>
  bool Get(T& AValue) {
    if (FSize - FPosition < sizeof(T)) return false;
    std::memcpy(&AValue, FData + FPosition, sizeof(T));
    FPosition += sizeof(T);
    return true;
  }
  bool AtEnd() const { return FPosition == FSize; }
  // Whether ACount more values of type T are there to read.
  template <class T>
  bool Holds(size_t ACount) const {
    // Dividing the remaining bytes avoids the overflow ACount * sizeof(T) could cause with a huge
    // count read from the data.
    return ACount <= (FSize - FPosition) / sizeof(T);
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPosition = 0;
};

bool Finite(const FMOD_VECTOR& V) { return std::isfinite(V.x) && std::isfinite(V.y) && std::isfinite(V.z); }

// Returns FMOD_OK, which is zero, for a valid index, so callers can write if (const int32_t R =
// CheckPolygon(...)) return R.
int32_t CheckPolygon(const TGeometry& G, int32_t AIndex) {
  return AIndex >= 0 && AIndex < int32_t(G.Polygons.size()) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

// Register takes ownership of the new object; the system's Geometries list keeps a plain pointer,
// which ReleaseGeometry removes before destroying it.
TGeometry* NewGeometry(TSystem& ASystem, int32_t AMaxPolygons, int32_t AMaxVertices) {
  auto LGeometry = std::make_unique<TGeometry>();
  LGeometry->System = &ASystem;
  LGeometry->MaxPolygons = AMaxPolygons;
  LGeometry->MaxVertices = AMaxVertices;
  TGeometry* LNew = Register(std::move(LGeometry));
  ASystem.Geometries.push_back(LNew);
  return LNew;
}

}  // namespace

// Multiplies together what each polygon on the segment lets through and turns the product back
// into occlusion. Example: two polygons with direct occlusion 0.5 each pass 0.5 x 0.5 = 0.25,
// giving direct occlusion 0.75. Inactive geometry is skipped, and values stored outside 0..1 are
// clamped here.
void GeometryOcclusion(const TSystem& ASystem, const FMOD_VECTOR& AFrom, const FMOD_VECTOR& ATo, float& ADirect,
                       float& AReverb) {
  float LDirectPass = 1, LReverbPass = 1;
  for (const TGeometry* G : ASystem.Geometries) {
    if (!G->Active) continue;
    for (const TPolygon& P : G->Polygons)
      if (SegmentHitsPolygon(*G, P, AFrom, ATo)) {
        LDirectPass *= 1 - std::clamp(P.DirectOcclusion, 0.0f, 1.0f);
        LReverbPass *= 1 - std::clamp(P.ReverbOcclusion, 0.0f, 1.0f);
      }
  }
  ADirect = 1 - LDirectPass;
  AReverb = 1 - LReverbPass;
}

void ReleaseGeometry(TGeometry& AGeometry) {
  auto& L = AGeometry.System->Geometries;
  L.erase(std::remove(L.begin(), L.end(), &AGeometry), L.end());
  Destroy(&AGeometry);
}

void ReleaseReverb(TReverb3D& AReverb) {
  // The system is fetched before Destroy because AReverb must not be touched afterwards.
  TSystem& S = *AReverb.System;
  auto& L = S.Reverbs;
  L.erase(std::remove(L.begin(), L.end(), &AReverb), L.end());
  Destroy(&AReverb);
  // Recomputing the mix drops the released zone's weight at once, but only once the system is
  // initialised.
  if (S.Initialized) UpdateReverbs(S);
}

void UpdateReverbs(TSystem& ASystem) {
  ASystem.Use();
  bool LNewSlot = false;
  // An instance whose properties were never set is left alone unless it is instance 0 and an
  // active zone with a positive maximum distance exists.
  for (int32_t I = 0; I < ReverbInstances; ++I) {
    FMOD_REVERB_PROPERTIES LProps = ASystem.ReverbProperties[size_t(I)];
    bool LNeeded = ASystem.ReverbSet[size_t(I)];
    if (I == 0) {
      float LWeight = 0;
      std::array<float, 12> LMix{};
      for (const TReverb3D* R : ASystem.Reverbs) {
        // An active zone out of range still marks instance 0 as needed, so its slot exists before
        // the listener walks in.
        if (!R->Active || R->MaxDistance <= 0) continue;
        LNeeded = true;
        const FMOD_VECTOR D = Sub(ASystem.ListenerPosition, R->Position);
        const float LDistance = Length(D);
        // Example: minimum 5, maximum 15, listener 10 away gives W = (15 - 10) / 10 = 0.5. The
        // 1e-6 floor keeps the divisor positive; when the two distances are equal, one of the
        // first two branches is always taken.
        float W = LDistance <= R->MinDistance ? 1
                  : LDistance >= R->MaxDistance
                      ? 0
                      : (R->MaxDistance - LDistance) / std::max(1e-6f, R->MaxDistance - R->MinDistance);
        if (W <= 0) continue;
        // Treats the properties as twelve consecutive floats starting at DecayTime, the layout of
        // FMOD_REVERB_PROPERTIES, so every field is mixed the same way.
        const float* F = &R->Properties.DecayTime;
        for (size_t K = 0; K < 12; ++K) LMix[K] += W * F[K];
        LWeight += W;
      }
      if (LWeight > 0) {
        const float* LAmbient = &LProps.DecayTime;
        // Weights above 1 in total are scaled to sum to 1 and the ambient gets nothing; below 1
        // the ambient fills the rest. Example: one zone at 0.3 gives 0.3 of the zone and 0.7
        // ambient; two zones at 0.8 each are scaled by 0.625 with no ambient.
        const float LScale = LWeight > 1 ? 1 / LWeight : 1;
        const float LRest = std::max(0.0f, 1 - LWeight);
        float* LOut = &LProps.DecayTime;
        for (size_t K = 0; K < 12; ++K) LOut[K] = LMix[K] * LScale + LAmbient[K] * LRest;
      }
    }
    if (!LNeeded) continue;
    // The OpenAL effect and slot are made on first need and then reused; automatic send adjustment
    // is turned off.
    if (!ASystem.ReverbSlots[size_t(I)]) {
      alGenEffects(1, &ASystem.ReverbEffects[size_t(I)]);
      alEffecti(ASystem.ReverbEffects[size_t(I)], AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
      alGenAuxiliaryEffectSlots(1, &ASystem.ReverbSlots[size_t(I)]);
      alAuxiliaryEffectSloti(ASystem.ReverbSlots[size_t(I)], AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
      LNewSlot = true;
    }
    ApplyReverbEffect(ASystem.ReverbEffects[size_t(I)], LProps);
    // The effect is attached again after each update, which gives the slot the parameters just
    // applied.
    alAuxiliaryEffectSloti(ASystem.ReverbSlots[size_t(I)], AL_EFFECTSLOT_EFFECT, ALint(ASystem.ReverbEffects[size_t(I)]));
    alAuxiliaryEffectSlotf(ASystem.ReverbSlots[size_t(I)], AL_EFFECTSLOT_GAIN,
                           std::clamp(DecibelsToGain(LProps.WetLeve), 0.0f, 1.0f));
  }
  // Channels already playing are refreshed only when a slot has just been made.
  if (LNewSlot)
    for (TVoice& V : ASystem.Voices)
      if (V.Channel) RefreshChannel(*V.Channel);
}

// ---------------------------------------------------------------------------
// System entry points.

VANTREL_AUDIO_API int32_t FMOD_System_CreateGeometry(void* system, int32_t maxpolygons, int32_t maxvertices,
                                              void** geometry) {
  // Outputs are cleared before the handle is checked, so a caller always sees a zeroed result on
  // failure.
  ZeroOutputs(geometry);
  return With<TSystem>(system, [&](TSystem& S) {
    // A geometry must allow at least one polygon and three vertices, the least a polygon may have.
    if (maxpolygons < 1 || maxvertices < 3 || !geometry) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_CreateGeometry");
    *geometry = NewGeometry(S, maxpolygons, maxvertices)->Handle;
    return FMOD_OK;
  });
}

// Reads the layout Save writes, in the same order. Nothing is registered until the whole block has
// parsed, so a failure leaves the system unchanged.
VANTREL_AUDIO_API int32_t FMOD_System_LoadGeometry(void* system, const void* data, int32_t datasize, void** geometry) {
  ZeroOutputs(geometry);
  return With<TSystem>(system, [&](TSystem& S) {
    if (!data || datasize <= 0 || !geometry) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_System_LoadGeometry");
    TReader R(data, size_t(datasize));
    char LMagic[4];
    uint32_t LVersion = 0;
    int32_t LMaxPolygons = 0, LMaxVertices = 0, LActive = 0, LCount = 0;
    TGeometry LRead;
    if (!R.Get(LMagic) || std::memcmp(LMagic, GeometryMagic, 4) != 0 || !R.Get(LVersion) ||
        LVersion != GeometryVersion || !R.Get(LMaxPolygons) || !R.Get(LMaxVertices) || !R.Get(LRead.Position) ||
        !R.Get(LRead.Forward) || !R.Get(LRead.Up) || !R.Get(LRead.Scale) || !R.Get(LActive) || !R.Get(LCount) ||
        LMaxPolygons < 1 || LMaxVertices < 3 || LCount < 0 || LCount > LMaxPolygons)
      return Fail(FMOD_ERR_FORMAT, "FMOD_System_LoadGeometry");
    int32_t LVertices = 0;
    for (int32_t I = 0; I < LCount; ++I) {
      TPolygon P;
      int32_t LSided = 0, LNumVertices = 0;
      // The vertex budget is checked as a subtraction against what earlier polygons used, and
      // Holds is checked before the resize, so a bad count cannot trigger a large allocation.
      if (!R.Get(P.DirectOcclusion) || !R.Get(P.ReverbOcclusion) || !R.Get(LSided) || !R.Get(LNumVertices) ||
          LNumVertices < 3 || LNumVertices > LMaxVertices - LVertices || !R.Holds<FMOD_VECTOR>(size_t(LNumVertices)))
        return Fail(FMOD_ERR_FORMAT, "FMOD_System_LoadGeometry");
      P.DoubleSided = LSided != 0;
      P.Vertices.resize(size_t(LNumVertices));
      for (FMOD_VECTOR& V : P.Vertices)
        if (!R.Get(V) || !Finite(V)) return Fail(FMOD_ERR_FORMAT, "FMOD_System_LoadGeometry");
      LVertices += LNumVertices;
      LRead.Polygons.push_back(std::move(P));
    }
    // Data must end exactly after the last polygon; any extra bytes fail the load.
    if (!R.AtEnd()) return Fail(FMOD_ERR_FORMAT, "FMOD_System_LoadGeometry", "bytes after the last polygon");
    TGeometry* G = NewGeometry(S, LMaxPolygons, LMaxVertices);
    G->Polygons = std::move(LRead.Polygons);
    // VertexCount is restored from the loaded polygons so that later AddPolygon calls stay within
    // MaxVertices.
    G->VertexCount = LVertices;
    G->Active = LActive != 0;
    G->Position = LRead.Position;
    G->Forward = LRead.Forward;
    G->Up = LRead.Up;
    G->Scale = LRead.Scale;
    *geometry = G->Handle;
    return FMOD_OK;
  });
}

// ---------------------------------------------------------------------------
// Geometry entry points.

VANTREL_AUDIO_API int32_t FMOD_Geometry_Release(void* geometry) {
  return With<TGeometry>(geometry, [](TGeometry& G) {
    ReleaseGeometry(G);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_AddPolygon(void* geometry, float directocclusion, float reverbocclusion,
                                            int32_t doublesided, int32_t numvertices, const FMOD_VECTOR* vertices,
                                            int32_t* polygonindex) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    // Occlusion values are stored as given; GeometryOcclusion clamps them when they are used.
    if (numvertices < 3 || !vertices) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_Geometry_AddPolygon");
    // A vertex the occlusion sums cannot use would also make the saved block unreadable.
    if (!std::all_of(vertices, vertices + numvertices, Finite))
      return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_Geometry_AddPolygon", "a vertex is not finite");
    // Both limits come from creation: the number of polygons, and the number of vertices summed
    // over all polygons.
    if (int32_t(G.Polygons.size()) >= G.MaxPolygons || numvertices > G.MaxVertices - G.VertexCount)
      return Fail(FMOD_ERR_TOOMANYSAMPLES, "FMOD_Geometry_AddPolygon", "more than the geometry was made for");
    TPolygon P;
    P.DirectOcclusion = directocclusion;
    P.ReverbOcclusion = reverbocclusion;
    P.DoubleSided = IsTrue(doublesided);
    P.Vertices.assign(vertices, vertices + numvertices);
    G.Polygons.push_back(std::move(P));
    G.VertexCount += numvertices;
    // The new polygon's index is its position, which later calls pass as index; the output is
    // optional.
    if (polygonindex) *polygonindex = int32_t(G.Polygons.size()) - 1;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetNumPolygons(void* geometry, int32_t* numpolygons) {
  ZeroOutputs(numpolygons);
  return With<TGeometry>(geometry, [&](TGeometry& G) { return Out(numpolygons, int32_t(G.Polygons.size())); });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetMaxPolygons(void* geometry, int32_t* maxpolygons, int32_t* maxvertices) {
  ZeroOutputs(maxpolygons, maxvertices);
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (maxpolygons) *maxpolygons = G.MaxPolygons;
    if (maxvertices) *maxvertices = G.MaxVertices;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetPolygonNumVertices(void* geometry, int32_t index, int32_t* numvertices) {
  ZeroOutputs(numvertices);
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (const int32_t R = CheckPolygon(G, index)) return R;
    return Out(numvertices, int32_t(G.Polygons[size_t(index)].Vertices.size()));
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_SetPolygonVertex(void* geometry, int32_t index, int32_t vertexindex,
                                                  const FMOD_VECTOR* vertex) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (const int32_t R = CheckPolygon(G, index)) return R;
    auto& LVertices = G.Polygons[size_t(index)].Vertices;
    // Replacing a vertex leaves the polygon's vertex count, and so VertexCount, unchanged.
    if (!vertex || vertexindex < 0 || vertexindex >= int32_t(LVertices.size())) return FMOD_ERR_INVALID_PARAM;
    if (!Finite(*vertex)) return Fail(FMOD_ERR_INVALID_PARAM, "FMOD_Geometry_SetPolygonVertex", "the vertex is not finite");
    LVertices[size_t(vertexindex)] = *vertex;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetPolygonVertex(void* geometry, int32_t index, int32_t vertexindex,
                                                  FMOD_VECTOR* vertex) {
  ZeroOutputs(vertex);
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (const int32_t R = CheckPolygon(G, index)) return R;
    const auto& LVertices = G.Polygons[size_t(index)].Vertices;
    if (vertexindex < 0 || vertexindex >= int32_t(LVertices.size())) return FMOD_ERR_INVALID_PARAM;
    return Out(vertex, LVertices[size_t(vertexindex)]);
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_SetPolygonAttributes(void* geometry, int32_t index, float directocclusion,
                                                      float reverbocclusion, int32_t doublesided) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (const int32_t R = CheckPolygon(G, index)) return R;
    TPolygon& P = G.Polygons[size_t(index)];
    P.DirectOcclusion = directocclusion;
    P.ReverbOcclusion = reverbocclusion;
    P.DoubleSided = IsTrue(doublesided);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetPolygonAttributes(void* geometry, int32_t index, float* directocclusion,
                                                      float* reverbocclusion, int32_t* doublesided) {
  ZeroOutputs(directocclusion, reverbocclusion, doublesided);
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (const int32_t R = CheckPolygon(G, index)) return R;
    const TPolygon& P = G.Polygons[size_t(index)];
    if (directocclusion) *directocclusion = P.DirectOcclusion;
    if (reverbocclusion) *reverbocclusion = P.ReverbOcclusion;
    if (doublesided) *doublesided = P.DoubleSided ? 1 : 0;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_SetActive(void* geometry, int32_t active) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    G.Active = IsTrue(active);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetActive(void* geometry, int32_t* active) {
  ZeroOutputs(active);
  return With<TGeometry>(geometry, [&](TGeometry& G) { return Out(active, int32_t(G.Active)); });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_SetRotation(void* geometry, const FMOD_VECTOR* forward, const FMOD_VECTOR* up) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    // Zero-length axes are refused because Normalised would leave them zero, and every vertex
    // would then collapse onto the position along those axes.
    if (!forward || !up || Length(*forward) == 0 || Length(*up) == 0) return FMOD_ERR_INVALID_PARAM;
    G.Forward = *forward;
    G.Up = *up;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetRotation(void* geometry, FMOD_VECTOR* forward, FMOD_VECTOR* up) {
  ZeroOutputs(forward, up);
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (forward) *forward = G.Forward;
    if (up) *up = G.Up;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_SetPosition(void* geometry, const FMOD_VECTOR* position) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (!position) return FMOD_ERR_INVALID_PARAM;
    G.Position = *position;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetPosition(void* geometry, FMOD_VECTOR* position) {
  ZeroOutputs(position);
  return With<TGeometry>(geometry, [&](TGeometry& G) { return Out(position, G.Position); });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_SetScale(void* geometry, const FMOD_VECTOR* scale) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (!scale) return FMOD_ERR_INVALID_PARAM;
    G.Scale = *scale;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetScale(void* geometry, FMOD_VECTOR* scale) {
  ZeroOutputs(scale);
  return With<TGeometry>(geometry, [&](TGeometry& G) { return Out(scale, G.Scale); });
}

// Two-call size query: the caller passes its capacity in datasize and gets back the size needed.
// With null data only the size is reported; with too small a buffer the size is still reported and
// the call fails.
VANTREL_AUDIO_API int32_t FMOD_Geometry_Save(void* geometry, void* data, int32_t* datasize) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    if (!datasize) return FMOD_ERR_INVALID_PARAM;
    TWriter W;
    W.Put(GeometryMagic);
    W.Put(GeometryVersion);
    W.Put(G.MaxPolygons);
    W.Put(G.MaxVertices);
    W.Put(G.Position);
    W.Put(G.Forward);
    W.Put(G.Up);
    W.Put(G.Scale);
    W.Put(int32_t(G.Active));
    W.Put(int32_t(G.Polygons.size()));
    for (const TPolygon& P : G.Polygons) {
      W.Put(P.DirectOcclusion);
      W.Put(P.ReverbOcclusion);
      W.Put(int32_t(P.DoubleSided));
      W.Put(int32_t(P.Vertices.size()));
      for (const FMOD_VECTOR& V : P.Vertices) W.Put(V);
    }
    // The capacity is read before datasize is overwritten with the required size.
    const int32_t LCapacity = *datasize;
    *datasize = int32_t(W.Bytes.size());
    if (!data) return FMOD_OK;
    if (LCapacity < int32_t(W.Bytes.size())) return Fail(FMOD_ERR_TOOMANYSAMPLES, "FMOD_Geometry_Save", "buffer too small");
    std::memcpy(data, W.Bytes.data(), W.Bytes.size());
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_SetUserData(void* geometry, void* userdata) {
  return With<TGeometry>(geometry, [&](TGeometry& G) {
    G.UserData = userdata;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Geometry_GetUserData(void* geometry, void** userdata) {
  ZeroOutputs(userdata);
  return With<TGeometry>(geometry, [&](TGeometry& G) { return Out(userdata, G.UserData); });
}

// ---------------------------------------------------------------------------
// 3D reverb entry points.

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_Release(void* reverb) {
  return With<TReverb3D>(reverb, [](TReverb3D& R) {
    ReleaseReverb(R);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_Set3DAttributes(void* reverb, const FMOD_VECTOR* position, float mindistance,
                                                 float maxdistance) {
  return With<TReverb3D>(reverb, [&](TReverb3D& R) {
    // The negated comparisons also reject NaN, since every comparison with NaN is false; equal
    // distances are allowed.
    if (!(mindistance >= 0) || !(maxdistance >= mindistance)) return FMOD_ERR_INVALID_PARAM;
    // A null position keeps the current one, so the range can be changed without moving the zone.
    if (position) R.Position = *position;
    R.MinDistance = mindistance;
    R.MaxDistance = maxdistance;
    // Each change to a zone recomputes the blend for the listener's current position at once.
    UpdateReverbs(*R.System);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_Get3DAttributes(void* reverb, FMOD_VECTOR* position, float* mindistance,
                                                 float* maxdistance) {
  ZeroOutputs(position, mindistance, maxdistance);
  return With<TReverb3D>(reverb, [&](TReverb3D& R) {
    if (position) *position = R.Position;
    if (mindistance) *mindistance = R.MinDistance;
    if (maxdistance) *maxdistance = R.MaxDistance;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_SetProperties(void* reverb, const FMOD_REVERB_PROPERTIES* properties) {
  return With<TReverb3D>(reverb, [&](TReverb3D& R) {
    if (!properties) return FMOD_ERR_INVALID_PARAM;
    R.Properties = *properties;
    // New properties take effect at once through the recomputed blend, weighted by the zone's
    // distance.
    UpdateReverbs(*R.System);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_GetProperties(void* reverb, FMOD_REVERB_PROPERTIES* properties) {
  ZeroOutputs(properties);
  return With<TReverb3D>(reverb, [&](TReverb3D& R) { return Out(properties, R.Properties); });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_SetActive(void* reverb, int32_t active) {
  return With<TReverb3D>(reverb, [&](TReverb3D& R) {
    // Deactivating removes the zone from the blend on the next UpdateReverbs, which runs here
    // straight away.
    R.Active = IsTrue(active);
    UpdateReverbs(*R.System);
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_GetActive(void* reverb, int32_t* active) {
  ZeroOutputs(active);
  return With<TReverb3D>(reverb, [&](TReverb3D& R) { return Out(active, int32_t(R.Active)); });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_SetUserData(void* reverb, void* userdata) {
  return With<TReverb3D>(reverb, [&](TReverb3D& R) {
    R.UserData = userdata;
    return FMOD_OK;
  });
}

VANTREL_AUDIO_API int32_t FMOD_Reverb3D_GetUserData(void* reverb, void** userdata) {
  ZeroOutputs(userdata);
  return With<TReverb3D>(reverb, [&](TReverb3D& R) { return Out(userdata, R.UserData); });
}

}  // namespace vantrel::audio
