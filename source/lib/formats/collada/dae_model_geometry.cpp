// Geometries: float sources, the "vertices" inputs and every kind of primitive element
// become mesh definitions. Each corner of a face is collected as one vertex id (an
// index per input); the vertex cache merges equal corners into vertices and records
// which built vertices carry each source position (skins need that map). Indices are
// checked against their sources before they are used, so a broken document fails
// with the input and source named instead of reading past an array.
#include <algorithm>
#include <cmath>

#include "lib/formats/collada/dae_model.h"
#include "lib/formats/collada/dae_model_internal.h"
#include "lib/formats/collada/schema_data.h"
#include "lib/formats/collada/schema_geometry.h"
#include "lib/formats/collada/schema_input.h"
#include "lib/formats/collada/schema_libraries.h"
#include "lib/formats/collada/schema_line.h"
#include "lib/formats/collada/schema_list.h"
#include "lib/formats/collada/schema_p_types.h"
#include "lib/formats/collada/schema_param.h"
#include "lib/formats/collada/schema_polygon.h"
#include "lib/formats/collada/schema_source.h"
#include "lib/formats/collada/schema_tri.h"
#include "lib/formats/collada/schema_types.h"
#include "lib/formats/loader.h"
#include "platform/rtl/log.h"

namespace vantrel {

std::unique_ptr<TJSONObject> TDAEVertexGroup::ToJSON() const {
  auto J = TVertexGroupDef::ToJSON();
  if (TJSONPair* LType = J->Get("Type"))
    LType->SetJsonValue(std::make_unique<TJSONString>(std::string("Vantrel.DefTypes.") + TVertexGroupDef::StaticClassName()));
  return J;
}

bool TDAEVertexSource::ConvertToUVCoordinates() const {
  if (Params.size() != 2) return false;
  const std::string A = UpperCase(Params[0]), B = UpperCase(Params[1]);
  return (A == "S" && B == "T") || (A == "T" && B == "S");
}

namespace {

using TSources = std::vector<TDAEVertexSource>;

constexpr int KMaxTexCoordSets = 32;
constexpr int KMaxColorSets = 4;
// Larger polygons are cut into fans: clipping ears costs the square of the corners.
constexpr size_t KMaxEarClippedCorners = 2048;

const char* const KModeNames[] = {"VERTEX", "NORMAL", "BINORMAL", "TANGENT", "TEXCOORD", "COLOR"};

bool IsSetMode(TSourceMode AMode) { return AMode == TSourceMode::TexCoord || AMode == TSourceMode::Color; }

const TDAEVertexSource* FindVertexSource(std::string_view AText, const TSources& ASources) {
  for (const TDAEVertexSource& S : ASources)
    if (SameText(S.Id, AText) || (AText.size() == S.Id.size() + 1 && AText[0] == '#' && SameText(S.Id, AText.substr(1))))
      return &S;
  return nullptr;
}

const TDAEVertexSource* RequireSource(std::string_view AText, std::string_view ASemantic, const TSources& ASources) {
  const TDAEVertexSource* LSource = FindVertexSource(AText, ASources);
  if (!LSource)
    throw EDAEError(Format("source \"%s\" of input %s not found", std::string(AText), std::string(ASemantic)));
  return LSource;
}

TDAEVertexSource ReadSource(TDAEModel* AModel, IXMLSource_type* ASource) {
  TDAEElementScope LScope(AModel, ASource);
  TDAEVertexSource R;
  R.Id = ASource->Get_Id();
  auto LAccessor = ASource->Get_Technique_common()->Get_Accessor();
  // The schema's defaults: a stride of one, reading from the array's start.
  const int64_t LStride = LAccessor->HasAttribute("stride") ? LAccessor->Get_Stride() : 1;
  if (LStride < 1 || LStride > 65536)
    throw EDAEError(Format("accessor of source \"%s\" has the stride %d", R.Id, LStride));
  R.Stride = int32_t(LStride);
  R.Data = ParseFloatArray(dae::NodeText(ASource->Get_Float_array().get()), 32);
  for (int I = 0, N = LAccessor->Count(); I < N; ++I) R.Params.push_back(LAccessor->Get_Param(I)->Get_Name());
  const int64_t LOffset = LAccessor->HasAttribute("offset") ? LAccessor->Get_Offset() : 0;
  if (LAccessor->HasAttribute("count")) {
    const int64_t LCount = LAccessor->Get_Count();
    const int64_t LSize = int64_t(R.Data.size());
    // Compared without multiplying: a count of any size is refused, never wrapped.
    if (LCount < 0 || LOffset < 0 || LOffset > LSize || LCount > (LSize - LOffset) / LStride)
      throw EDAEError(Format("accessor of source \"%s\" reads %s values from offset %d, but its array holds %d", R.Id,
                             dae::ProductText(LCount, LStride), LOffset, LSize));
    const int64_t LNeeded = LOffset + LCount * LStride;
    if (LOffset > 0 || LNeeded < LSize) R.Data = std::vector<float>(R.Data.begin() + LOffset, R.Data.begin() + LNeeded);
  }
  return R;
}

// How many elements of ASource a reader can address when it takes AStride values each.
int32_t ElementCount(const TDAEVertexSource* ASource) {
  return ASource ? int32_t(ASource->Data.size() / size_t(std::max(ASource->Stride, 1))) : 0;
}

// The source's values as AComponents per element (the first ones of each stride
// group; missing ones from AFill), as the vertex cache takes them.
std::vector<float> Repacked(const TDAEVertexSource& ASource, int AComponents, float AFill) {
  if (ASource.Stride == AComponents) return ASource.Data;
  std::vector<float> R;
  const size_t N = size_t(ElementCount(&ASource));
  R.reserve(N * size_t(AComponents));
  for (size_t E = 0; E < N; ++E)
    for (int C = 0; C < AComponents; ++C)
      R.push_back(C < ASource.Stride ? ASource.Data[E * size_t(ASource.Stride) + size_t(C)]
                                     : (C == 3 ? AFill : 0.0f));
  return R;
}

TSourceSemantics ReadVertexInputs(TDAEModel* AModel, IXMLVertices_type* AVertices, const TSources& ASources) {
  TSourceSemantics R;
  auto LInputs = AVertices->Get_Input();
  for (int I = 0, N = LInputs->Count(); I < N; ++I) {
    auto LInput = LInputs->Items(I);
    TDAEElementScope LScope(AModel, LInput.get());
    const std::string LSemantic = LInput->Get_Semantic();
    const std::string LUpper = UpperCase(LSemantic);
    int LMode = -1;
    if (LUpper == "POSITION")
      LMode = int(TSourceMode::Vertex);
    else
      for (int M = 1; M < 6; ++M)
        if (LUpper == KModeNames[M]) LMode = M;
    if (LMode < 0) throw Exception(Format("unsupported input semantic type <%s>", LSemantic));
    TSourceSemantic& LSlot = R[size_t(LMode)];
    LSlot.FUsed = true;
    LSlot.FSource = RequireSource(LInput->Get_Source(), LSemantic, ASources);
    if (IsSetMode(TSourceMode(LMode))) {
      // One set per vertex: a later input of the kind replaces it.
      LSlot.FOffset = -1;
      LSlot.FMultiple.resize(1);
      LSlot.FMultiple[0].FUsed = true;
      LSlot.FMultiple[0].FSource = LSlot.FSource;
      LSlot.FMultiple[0].FSetId = 0;
    }
  }
  return R;
}

TSourceSemantics ReadPrimitiveInputs(TDAEModel* AModel, IXMLInput_local_offset_typeList* AInputs,
                                     const TSources& ASources) {
  TSourceSemantics R;
  for (int I = 0, N = AInputs->Count(); I < N; ++I) {
    auto LInput = AInputs->Items(I);
    TDAEElementScope LScope(AModel, LInput.get());
    const std::string LSemantic = LInput->Get_Semantic();
    const std::string LUpper = UpperCase(LSemantic);
    if (LUpper == "TEXTANGENT") continue;
    int LMode = -1;
    for (int M = 0; M < 6; ++M)
      if (LUpper == KModeNames[M]) LMode = M;
    if (LMode < 0) throw Exception(Format("unsupported input semantic type <%s>", LSemantic));
    const int LOffset = dae::InputOffset(LInput.get());
    TSourceSemantic& LSlot = R[size_t(LMode)];
    if (!IsSetMode(TSourceMode(LMode))) {
      LSlot = TSourceSemantic();
      LSlot.FUsed = true;
      LSlot.FOffset = int32_t(LOffset);
      // VERTEX names the "vertices" element: the positions come from its inputs.
      if (LMode != int(TSourceMode::Vertex)) LSlot.FSource = RequireSource(LInput->Get_Source(), LSemantic, ASources);
      continue;
    }
    const int64_t LSet = LInput->Get_Set();
    const int LMax = LMode == int(TSourceMode::TexCoord) ? KMaxTexCoordSets : KMaxColorSets;
    LSlot.FUsed = true;
    LSlot.FOffset = -1;
    LSlot.FSource = RequireSource(LInput->Get_Source(), LSemantic, ASources);
    if (LSet < 0 || LSet >= 1024) {
      Log.d("<WARNING> DAE: input %s with the set %d skipped", LSemantic, LSet);
      continue;
    }
    if (LSlot.FMultiple.size() <= size_t(LSet)) LSlot.FMultiple.resize(size_t(LSet) + 1);
    TSourceSemantic& LEntry = LSlot.FMultiple[size_t(LSet)];
    LEntry.FUsed = true;
    LEntry.FSource = LSlot.FSource;
    LEntry.FOffset = int32_t(LOffset);
    LEntry.FSetId = int32_t(LSet);
    (void)LMax;
  }
  // Sets are numbered densely in the order of their set numbers: a document whose
  // only texture coordinates are set 1 gives the mesh's first set.
  for (TSourceMode LMode : {TSourceMode::TexCoord, TSourceMode::Color}) {
    auto& LSets = R[size_t(LMode)].FMultiple;
    LSets.erase(std::remove_if(LSets.begin(), LSets.end(), [](const TSourceSemantic& S) { return !S.FUsed; }),
                LSets.end());
    const size_t LMax = LMode == TSourceMode::TexCoord ? KMaxTexCoordSets : KMaxColorSets;
    if (LSets.size() > LMax) {
      Log.d("<WARNING> DAE: %d %s sets, only the first %d are read", int(LSets.size()), KModeNames[int(LMode)],
            int(LMax));
      LSets.resize(LMax);
    }
    for (size_t K = 0; K < LSets.size(); ++K) LSets[K].FSetId = int32_t(K);
  }
  return R;
}

// The sources a primitive reads, by kind and set: its own inputs over those of
// "vertices" (the index lookup takes them in the same order).
struct TEffectiveSources {
  std::array<const TDAEVertexSource*, 4> Single{};
  std::vector<const TDAEVertexSource*> TexCoords, Colors;
};

TEffectiveSources EffectiveSources(const TSourceSemantics& AVertexInputs, const TSourceSemantics& APrimitiveInputs) {
  TEffectiveSources R;
  for (int M = 0; M < 4; ++M)
    R.Single[size_t(M)] =
        APrimitiveInputs[size_t(M)].FSource ? APrimitiveInputs[size_t(M)].FSource : AVertexInputs[size_t(M)].FSource;
  for (TSourceMode LMode : {TSourceMode::TexCoord, TSourceMode::Color}) {
    auto& LList = LMode == TSourceMode::TexCoord ? R.TexCoords : R.Colors;
    for (const auto* LInputs : {&AVertexInputs, &APrimitiveInputs})
      for (const TSourceSemantic& LEntry : (*LInputs)[size_t(LMode)].FMultiple) {
        if (!LEntry.FSource || LEntry.FSetId < 0) continue;
        if (LList.size() <= size_t(LEntry.FSetId)) LList.resize(size_t(LEntry.FSetId) + 1);
        LList[size_t(LEntry.FSetId)] = LEntry.FSource;
      }
  }
  return R;
}

// ---------------------------------------------------------------------------
// Polygons: ear clipping in the polygon's plane, holes joined to the outline first.

struct TPoint2 {
  double X, Y;
};

double Cross(const TPoint2& O, const TPoint2& A, const TPoint2& B) {
  return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
}

bool InTriangle(const TPoint2& P, const TPoint2& A, const TPoint2& B, const TPoint2& C) {
  return Cross(A, B, P) >= 0 && Cross(B, C, P) >= 0 && Cross(C, A, P) >= 0;
}

bool SegmentsCross(const TPoint2& A, const TPoint2& B, const TPoint2& C, const TPoint2& D) {
  const double D1 = Cross(C, D, A), D2 = Cross(C, D, B), D3 = Cross(A, B, C), D4 = Cross(A, B, D);
  return ((D1 > 0 && D2 < 0) || (D1 < 0 && D2 > 0)) && ((D3 > 0 && D4 < 0) || (D3 < 0 && D4 > 0));
}

double SignedArea(const std::vector<TPoint2>& P, const std::vector<int>& ARing) {
  double A = 0;
  for (size_t I = 0; I < ARing.size(); ++I) {
    const TPoint2& U = P[size_t(ARing[I])];
    const TPoint2& V = P[size_t(ARing[(I + 1) % ARing.size()])];
    A += U.X * V.Y - V.X * U.Y;
  }
  return A / 2;
}

// Joins a hole to the outline through the closest vertex pair whose bridge crosses no
// edge: outline .. P, hole from M round to M, P .. outline.
void JoinHole(const std::vector<TPoint2>& P, std::vector<int>& AOutline, const std::vector<int>& AHole,
              const std::vector<std::vector<int>>& AOthers) {
  auto LCrossesRing = [&](const TPoint2& A, const TPoint2& B, const std::vector<int>& ARing) {
    for (size_t I = 0; I < ARing.size(); ++I) {
      const TPoint2& C = P[size_t(ARing[I])];
      const TPoint2& D = P[size_t(ARing[(I + 1) % ARing.size()])];
      if (SegmentsCross(A, B, C, D)) return true;
    }
    return false;
  };
  size_t LBestO = 0, LBestH = 0;
  double LBest = -1;
  for (size_t H = 0; H < AHole.size(); ++H)
    for (size_t O = 0; O < AOutline.size(); ++O) {
      const TPoint2& A = P[size_t(AHole[H])];
      const TPoint2& B = P[size_t(AOutline[O])];
      const double D = (A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y);
      if (LBest >= 0 && D >= LBest) continue;
      if (LCrossesRing(A, B, AOutline) || LCrossesRing(A, B, AHole)) continue;
      bool LBlocked = false;
      for (const auto& LOther : AOthers) LBlocked = LBlocked || LCrossesRing(A, B, LOther);
      if (LBlocked) continue;
      LBest = D;
      LBestO = O;
      LBestH = H;
    }
  std::vector<int> LJoined(AOutline.begin(), AOutline.begin() + std::ptrdiff_t(LBestO) + 1);
  for (size_t K = 0; K <= AHole.size(); ++K) LJoined.push_back(AHole[(LBestH + K) % AHole.size()]);
  LJoined.insert(LJoined.end(), AOutline.begin() + std::ptrdiff_t(LBestO), AOutline.end());
  AOutline = std::move(LJoined);
}

// Triangles (corner positions in the rings, in the outline's own turning sense) of a
// polygon given by its outline and holes of 3D points.
void TriangulatePolygon(const std::vector<TPoint3D>& APoints, const std::vector<std::vector<int>>& ARings,
                        std::vector<std::array<int, 3>>& ATriangles) {
  const std::vector<int>& LOutline = ARings[0];
  const size_t N = LOutline.size();
  auto LFan = [&](const std::vector<int>& ARing) {
    for (size_t J = 1; J + 1 < ARing.size(); ++J) ATriangles.push_back({ARing[0], ARing[J], ARing[J + 1]});
  };
  if (N < 3) return;
  if ((N == 3 || N > KMaxEarClippedCorners) && ARings.size() == 1) return LFan(LOutline);
  // The plane: Newell's normal of the outline; drop its largest axis.
  double NX = 0, NY = 0, NZ = 0;
  for (size_t I = 0; I < N; ++I) {
    const TPoint3D& A = APoints[size_t(LOutline[I])];
    const TPoint3D& B = APoints[size_t(LOutline[(I + 1) % N])];
    NX += double(A.Y - B.Y) * double(A.Z + B.Z);
    NY += double(A.Z - B.Z) * double(A.X + B.X);
    NZ += double(A.X - B.X) * double(A.Y + B.Y);
  }
  const double AX = std::fabs(NX), AY = std::fabs(NY), AZ = std::fabs(NZ);
  if (AX + AY + AZ == 0) return LFan(LOutline);
  std::vector<TPoint2> P(APoints.size());
  for (size_t I = 0; I < APoints.size(); ++I) {
    const TPoint3D& Q = APoints[I];
    if (AZ >= AX && AZ >= AY)
      P[I] = {Q.X, NZ > 0 ? Q.Y : -Q.Y};
    else if (AX >= AY)
      P[I] = {Q.Y, NX > 0 ? Q.Z : -Q.Z};
    else
      P[I] = {Q.Z, NY > 0 ? Q.X : -Q.X};
  }
  // Now the outline turns counter-clockwise; holes must turn the other way.
  std::vector<int> LRing = LOutline;
  std::vector<std::vector<int>> LHoles;
  for (size_t H = 1; H < ARings.size(); ++H) {
    if (ARings[H].size() < 3) continue;
    LHoles.push_back(ARings[H]);
    if (SignedArea(P, LHoles.back()) > 0) std::reverse(LHoles.back().begin(), LHoles.back().end());
  }
  while (!LHoles.empty()) {
    std::vector<int> LHole = std::move(LHoles.back());
    LHoles.pop_back();
    JoinHole(P, LRing, LHole, LHoles);
  }
  // Clip ears, earliest first (a convex outline gives the fan from its first corner).
  std::vector<int> LLeft(LRing.size());
  for (size_t I = 0; I < LRing.size(); ++I) LLeft[I] = int(I);
  auto LPt = [&](int K) -> const TPoint2& { return P[size_t(LRing[size_t(K)])]; };
  size_t LCur = 1;
  size_t LMisses = 0;
  while (LLeft.size() > 3) {
    const size_t M = LLeft.size();
    LCur %= M;
    const int A = LLeft[(LCur + M - 1) % M], B = LLeft[LCur], C = LLeft[(LCur + 1) % M];
    bool LEar = Cross(LPt(A), LPt(B), LPt(C)) > 0;
    for (size_t K = 0; LEar && K < M; ++K) {
      const int V = LLeft[K];
      if (V == A || V == B || V == C) continue;
      const TPoint2& Q = LPt(V);
      const bool LShared = (Q.X == LPt(A).X && Q.Y == LPt(A).Y) || (Q.X == LPt(B).X && Q.Y == LPt(B).Y) ||
                           (Q.X == LPt(C).X && Q.Y == LPt(C).Y);
      if (!LShared && InTriangle(Q, LPt(A), LPt(B), LPt(C))) LEar = false;
    }
    // A polygon without any ear left (self-crossing, degenerate) is cut anyway.
    if (LEar || LMisses >= M) {
      ATriangles.push_back({LRing[size_t(A)], LRing[size_t(B)], LRing[size_t(C)]});
      LLeft.erase(LLeft.begin() + std::ptrdiff_t(LCur));
      LMisses = 0;
      if (LCur == 0) LCur = 1;
    } else {
      ++LCur;
      ++LMisses;
    }
  }
  ATriangles.push_back({LRing[size_t(LLeft[0])], LRing[size_t(LLeft[1])], LRing[size_t(LLeft[2])]});
}

// ---------------------------------------------------------------------------
// One primitive element: its inputs, the index plan, the cache and the faces.

class TPrimitiveReader {
 public:
  TPrimitiveReader(TDAEModel* AModel, const TSourceSemantics& AVertexInputs, TSourceSemantics APrimitiveInputs)
      : FInputs(std::move(APrimitiveInputs)) {
    FCache = AModel->CreateVertexCache(AVertexInputs, FInputs);
    FCache->Vertices.clear();
    FCache->Indices.clear();
    // The index group: one value per offset used.
    int LMaxOffset = 0;
    for (int M = 0; M < 6; ++M) {
      const TSourceSemantic& S = FInputs[size_t(M)];
      if (!S.FMultiple.empty())
        for (const TSourceSemantic& E : S.FMultiple) LMaxOffset = std::max(LMaxOffset, E.FOffset);
      else
        LMaxOffset = std::max(LMaxOffset, S.FOffset);
    }
    FStride = LMaxOffset + 1;
    // What "vertices" names is indexed like the positions: at the VERTEX offset.
    const int LVertexOffset = FInputs[size_t(TSourceMode::Vertex)].FOffset;
    for (int M = 0; M < 6; ++M) {
      const TSourceMode LMode = TSourceMode(M);
      const TSourceSemantic& V = AVertexInputs[size_t(M)];
      if (IsSetMode(LMode)) {
        for (const TSourceSemantic& E : V.FMultiple)
          if (E.FSource) Plan(LMode, LVertexOffset, E.FSetId, E.FSource);
      } else if (V.FSource) {
        Plan(LMode, LVertexOffset, -1, V.FSource);
      }
      const TSourceSemantic& P = FInputs[size_t(M)];
      if (IsSetMode(LMode)) {
        for (const TSourceSemantic& E : P.FMultiple)
          if (E.FSource) Plan(LMode, E.FOffset, E.FSetId, E.FSource);
      } else if (P.FSource) {
        Plan(LMode, P.FOffset, -1, P.FSource);
      }
    }
    if (FPlan.empty() || FPlan[0].Mode != TSourceMode::Vertex)
      throw EDAEError("the mesh has no POSITION input");
  }

  int Stride() const { return FStride; }
  // Room for the vertices of AGroups index groups (at most one each).
  void Expect(size_t AGroups) {
    FVertices.reserve(AGroups);
    FTriangles.reserve(AGroups);
    FCache->Reserve(AGroups);
  }
  TVertexCache& Cache() { return *FCache; }
  std::vector<TVertexData>& Vertices() { return FVertices; }
  std::vector<TTriangleIndex>& Triangles() { return FTriangles; }

  // A face of ACount corners whose index groups start at AGroups; holes follow as
  // further rings (ARings: corner counts, outline first).
  void Polygon(const int32_t* AGroups, const std::vector<int>& ARings) {
    int LCorners = 0;
    for (int R : ARings) LCorners += R;
    FCorners.resize(size_t(LCorners));
    for (int C = 0; C < LCorners; ++C) FCorners[size_t(C)] = Corner(AGroups + size_t(C) * size_t(FStride));
    if (ARings.size() == 1 && LCorners <= 3) {
      if (LCorners == 3) Triangle(0, 1, 2);
      return;
    }
    FRings.clear();
    FPoints.resize(size_t(LCorners));
    int LNext = 0;
    for (int R : ARings) {
      FRings.emplace_back();
      for (int K = 0; K < R; ++K, ++LNext) {
        FRings.back().push_back(LNext);
        FPoints[size_t(LNext)] = FCache->PositionSource[size_t(FCorners[size_t(LNext)].Position)];
      }
    }
    FEars.clear();
    TriangulatePolygon(FPoints, FRings, FEars);
    for (const auto& T : FEars) Triangle(T[0], T[1], T[2]);
  }

  // A triangle of the corners AGroups points at (three index groups, in that order).
  void Triangle(const int32_t* A, const int32_t* B, const int32_t* C) {
    FCorners.resize(3);
    FCorners[0] = Corner(A);
    FCorners[1] = Corner(B);
    FCorners[2] = Corner(C);
    Triangle(0, 1, 2);
  }

 private:
  struct TPlanItem {
    TSourceMode Mode;
    int32_t Offset;
    int32_t Set;
    int32_t Limit;
    const TDAEVertexSource* Source;
  };

  void Plan(TSourceMode AMode, int32_t AOffset, int32_t ASet, const TDAEVertexSource* ASource) {
    const int32_t LLimit = ElementCount(ASource);
    TPlanItem LItem{AMode, std::max(AOffset, 0), ASet, LLimit, ASource};
    // The positions lead: the corner needs them first.
    if (AMode == TSourceMode::Vertex)
      FPlan.insert(FPlan.begin(), LItem);
    else
      FPlan.push_back(LItem);
  }

  TVertexID Corner(const int32_t* AGroup) const {
    TVertexID V;
    V.Position = 0;
    V.SmoothGroup = -1;
    for (const TPlanItem& I : FPlan) {
      const int32_t LIndex = AGroup[I.Offset];
      if (LIndex < 0 || LIndex >= I.Limit)
        throw EDAEError(Format("index %d of input %s is out of range: source \"%s\" holds %d elements", LIndex,
                               KModeNames[int(I.Mode)], I.Source->Id, I.Limit));
      switch (I.Mode) {
        case TSourceMode::Vertex: V.Position = LIndex; break;
        case TSourceMode::Normal: V.Normal = LIndex; break;
        case TSourceMode::BiNormal: V.Binormal = LIndex; break;
        case TSourceMode::Tangent: V.Tangent = LIndex; break;
        case TSourceMode::TexCoord:
          V.Textures.Indices[size_t(I.Set)] = LIndex;
          V.Textures.Count = int8_t(std::max<int>(V.Textures.Count, I.Set + 1));
          break;
        case TSourceMode::Color:
          V.Colors.Indices[size_t(I.Set)] = LIndex;
          V.Colors.Count = int8_t(std::max<int>(V.Colors.Count, I.Set + 1));
          break;
      }
    }
    return V;
  }

  void Triangle(int A, int B, int C) {
    FTriangle.resize(3);
    FTriangle[0] = FCorners[size_t(A)];
    FTriangle[1] = FCorners[size_t(B)];
    FTriangle[2] = FCorners[size_t(C)];
    FCache->AddPolygon(0, FTriangle, FVertices, FTriangles, TVertexOrder::CCW);
  }

  TSourceSemantics FInputs;
  std::unique_ptr<TVertexCache> FCache;
  int FStride = 1;
  std::vector<TPlanItem> FPlan;
  std::vector<TVertexData> FVertices;
  std::vector<TTriangleIndex> FTriangles;
  TPolygonID FCorners, FTriangle;
  std::vector<TPoint3D> FPoints;
  std::vector<std::vector<int>> FRings;
  std::vector<std::array<int, 3>> FEars;
};

std::vector<int32_t> ReadIndexList(TXMLNode* AElement) { return ParseIntegerArray(dae::NodeText(AElement), 32); }

// The P list must hold AItems items (faces, segments, corners) of AGroups index groups
// each. The counts come from the document: they are compared without multiplying them
// out, so that no count is too large to be refused.
void CheckIndexCount(const std::vector<int32_t>& AP, int64_t AItems, int AGroups, int AStride, const char* AWhat) {
  const int64_t LPerItem = int64_t(AGroups) * AStride;
  if (AItems < 0 || AItems > int64_t(AP.size()) / LPerItem)
    throw EDAEError(Format("<p> holds %d indices, but %s needs %s", int64_t(AP.size()), AWhat,
                           dae::ProductText(AItems, LPerItem)));
}

int64_t ReadCount(TXMLNode* AElement) {
  auto* LWithCount = AElement;
  if (!LWithCount->HasAttribute("count")) throw EDAEError("the primitive element has no \"count\"");
  const int64_t LCount = StrToInt64(Trim(LWithCount->AttributeNodeText("count")));
  if (LCount < 0) throw EDAEError(Format("the primitive element has the count %d", LCount));
  return LCount;
}

enum class TPrimitiveKind : uint8_t { Polygons, Triangles, Polylist, Trifans, Tristrips };

struct TPrimitiveElement {
  TPrimitiveKind Kind;
  XMLPtr<TXMLNode> Element;
};

// Faces of every kind; each ends up as triangles in the reader's cache.
void ReadFaces(TDAEModel* AModel, TPrimitiveReader& AReader, const TPrimitiveElement& AElement) {
  const int S = AReader.Stride();
  std::vector<int> LRing(1);
  switch (AElement.Kind) {
    case TPrimitiveKind::Triangles: {
      auto* E = static_cast<IXMLTriangles_type*>(AElement.Element.get());
      const int64_t LCount = ReadCount(E);
      const auto LP = ReadIndexList(E->Get_P().get());
      CheckIndexCount(LP, LCount, 3, S, "the triangles' count");
      AReader.Expect(size_t(LCount) * 3);
      for (int64_t F = 0; F < LCount; ++F) {
        const int32_t* G = LP.data() + size_t(F) * 3 * size_t(S);
        AReader.Triangle(G, G + S, G + 2 * S);
      }
      break;
    }
    case TPrimitiveKind::Polylist: {
      auto* E = static_cast<IXMLPolylist_type*>(AElement.Element.get());
      const int64_t LCount = ReadCount(E);
      const auto LVCount = ParseIntegerArray(NormalizeWhitespace(E->Get_Vcount()), 32);
      if (int64_t(LVCount.size()) < LCount)
        throw EDAEError(Format("<vcount> holds %d polygons, but the count is %d", int64_t(LVCount.size()), LCount));
      int64_t LGroups = 0;
      for (int64_t F = 0; F < LCount; ++F) {
        if (LVCount[size_t(F)] < 0) throw EDAEError(Format("<vcount> holds the corner count %d", LVCount[size_t(F)]));
        LGroups += LVCount[size_t(F)];
      }
      const auto LP = ReadIndexList(E->Get_P().get());
      CheckIndexCount(LP, LGroups, 1, S, "<vcount>");
      AReader.Expect(size_t(LGroups));
      size_t LBase = 0;
      for (int64_t F = 0; F < LCount; ++F) {
        LRing[0] = LVCount[size_t(F)];
        AReader.Polygon(LP.data() + LBase, LRing);
        LBase += size_t(LRing[0]) * size_t(S);
      }
      break;
    }
    case TPrimitiveKind::Polygons: {
      auto* E = static_cast<IXMLPolygons_type*>(AElement.Element.get());
      auto LPs = E->Get_P();
      for (int I = 0, N = LPs->Count(); I < N; ++I) {
        auto LPElement = LPs->Items(I);
        TDAEElementScope LScope(AModel, LPElement.get());
        const auto LP = ReadIndexList(LPElement.get());
        LRing[0] = int(LP.size() / size_t(S));
        AReader.Polygon(LP.data(), LRing);
      }
      auto LPhs = E->Get_Ph();
      for (int I = 0, N = LPhs->Count(); I < N; ++I) {
        auto LPh = LPhs->Items(I);
        TDAEElementScope LScope(AModel, LPh.get());
        std::vector<int32_t> LAll = ReadIndexList(LPh->Get_P().get());
        std::vector<int> LRings{int(LAll.size() / size_t(S))};
        LAll.resize(size_t(LRings[0]) * size_t(S));
        auto LHoles = LPh->Get_H();
        for (int H = 0, NH = LHoles->Count(); H < NH; ++H) {
          const auto LHole = ReadIndexList(LHoles->Nodes(H).get());
          LRings.push_back(int(LHole.size() / size_t(S)));
          LAll.insert(LAll.end(), LHole.begin(), LHole.begin() + std::ptrdiff_t(size_t(LRings.back()) * size_t(S)));
        }
        AReader.Polygon(LAll.data(), LRings);
      }
      break;
    }
    case TPrimitiveKind::Trifans:
    case TPrimitiveKind::Tristrips: {
      auto LPs = AElement.Kind == TPrimitiveKind::Trifans
                     ? static_cast<IXMLTrifans_type*>(AElement.Element.get())->Get_P()
                     : static_cast<IXMLTristrips_type*>(AElement.Element.get())->Get_P();
      for (int I = 0, N = LPs->Count(); I < N; ++I) {
        auto LPElement = LPs->Items(I);
        TDAEElementScope LScope(AModel, LPElement.get());
        const auto LP = ReadIndexList(LPElement.get());
        const size_t LCorners = LP.size() / size_t(S);
        auto G = [&](size_t K) { return LP.data() + K * size_t(S); };
        for (size_t K = 2; K < LCorners; ++K) {
          if (AElement.Kind == TPrimitiveKind::Trifans)
            AReader.Triangle(G(0), G(K - 1), G(K));
          else if (K % 2 == 0)
            AReader.Triangle(G(K - 2), G(K - 1), G(K));
          else  // every second triangle of a strip turns the other way
            AReader.Triangle(G(K - 1), G(K - 2), G(K));
        }
      }
      break;
    }
  }
}

// The cache's availability flags, from the first vertex built.
void SetAvailability(TVertexCache& ACache, const std::vector<TVertexData>& AVertices) {
  if (AVertices.empty()) return;
  const TVertexDataFlags F = AVertices[0].Flags;
  ACache.NormalsAvailable = !F.Contains(TVertexDataFlag::CalcNormals);
  ACache.TangentsAvailable = !F.Contains(TVertexDataFlag::CalcTangents);
  ACache.BinormalsAvailable = !F.Contains(TVertexDataFlag::CalcTangents);
  ACache.TexCoordsAvailable = !F.Contains(TVertexDataFlag::CalcTexCoords);
}

}  // namespace

std::unique_ptr<TVertexCache> TDAEModel::CreateVertexCache(const TSourceSemantics& AVertexInputs,
                                                           const TSourceSemantics& APrimitiveInputs) {
  auto LCache = std::make_unique<TVertexCache>(65535);
  LCache->UseBuffersAsArray = true;
  const TEffectiveSources S = EffectiveSources(AVertexInputs, APrimitiveInputs);
  if (S.Single[0]) LCache->SetPositionSource(Repacked(*S.Single[0], 3, 0));
  if (S.Single[1]) LCache->SetNormalSource(Repacked(*S.Single[1], 3, 0));
  if (S.Single[2]) LCache->SetBiNormalSource(Repacked(*S.Single[2], 3, 0));
  if (S.Single[3]) LCache->SetTangentSource(Repacked(*S.Single[3], 3, 0));
  for (size_t K = 0; K < S.TexCoords.size(); ++K)
    if (const TDAEVertexSource* T = S.TexCoords[K]) {
      // Single-value coordinates get a second one of 0.
      if (T->Stride < 2)
        LCache->SetTextureSource(int(K), Repacked(*T, 2, 0), T->ConvertToUVCoordinates(), 2);
      else
        LCache->SetTextureSource(int(K), T->Data, T->ConvertToUVCoordinates(), T->Stride);
    }
  for (size_t K = 0; K < S.Colors.size(); ++K)
    if (const TDAEVertexSource* C = S.Colors[K]) LCache->SetColorSource(int(K), Repacked(*C, 4, 1));
  return LCache;
}

TDAEMesh* TDAEModel::FindMesh(std::string_view AId, bool AThrowException) const {
  if (AId.empty()) {
    if (AThrowException) throw EDAEError(Format("Mesh-ID %s nicht gefunden. Datei ist beschädigt.", std::string(AId)));
    return nullptr;
  }
  return dynamic_cast<TDAEMesh*>(FindChildById(AId, AThrowException));
}

void TDAEModel::ReadLibraryGeometries(IXMLLibrary_geometries_type* ALibrary) {
  TDAEElementScope LScope(this, ALibrary);
  auto LGeometries = ALibrary->Get_Geometry();
  for (int I = 0, N = LGeometries->Count(); I < N; ++I) ReadGeometry(LGeometries->Items(I).get());
}

TDAEMesh* TDAEModel::ReadGeometry(IXMLGeometry_type* AGeometry) {
  TDAEElementScope LScope(this, AGeometry);
  // The mesh joins the model at once: a failure keeps what was read, as for the
  // geometries before it.
  auto* LMesh = new TDAEMesh(this);
  AddMesh(LMesh);
  LMesh->SetId(AGeometry->Get_Id());
  LMesh->SetName(AGeometry->Get_Name());
  // Only "mesh" geometry is read; convex hulls, splines and B-reps have no triangles.
  if (!dae::FindChildElement(AGeometry, "mesh")) return LMesh;
  auto LMeshElement = AGeometry->Get_Mesh();
  TDAEElementScope LMeshScope(this, LMeshElement.get());

  auto LSourceList = LMeshElement->Get_Source();
  TSources LSources;
  LSources.reserve(size_t(LSourceList->Count()));
  for (int I = 0, N = LSourceList->Count(); I < N; ++I) LSources.push_back(ReadSource(this, LSourceList->Items(I).get()));
  const TSourceSemantics LVertexInputs = ReadVertexInputs(this, LMeshElement->Get_Vertices().get(), LSources);

  // Every primitive element of every kind that makes faces is read, kind by kind.
  // Lines and line strips have no faces: meshes hold triangles, so they are left out.
  std::vector<TPrimitiveElement> LElements;
  auto LCollect = [&](TPrimitiveKind AKind, auto AList) {
    for (int I = 0, N = AList->Count(); I < N; ++I) LElements.push_back({AKind, AList->Items(I)});
  };
  LCollect(TPrimitiveKind::Polygons, LMeshElement->Get_Polygons());
  LCollect(TPrimitiveKind::Triangles, LMeshElement->Get_Triangles());
  LCollect(TPrimitiveKind::Polylist, LMeshElement->Get_Polylist());
  LCollect(TPrimitiveKind::Trifans, LMeshElement->Get_Trifans());
  LCollect(TPrimitiveKind::Tristrips, LMeshElement->Get_Tristrips());
  if (const int LLines = LMeshElement->Get_Lines()->Count() + LMeshElement->Get_Linestrips()->Count())
    Log.d("DAE: %d lines and linestrips elements of geometry \"%s\" not read: meshes hold triangles", LLines,
          LMesh->Id());
  const bool LSubMeshes = LElements.size() > 1;
  // Polylists share the mesh's vertices as vertex groups when the mesh holds nothing
  // else; mixed with other kinds, every element becomes a sub-mesh of its own.
  const bool LGroups =
      LSubMeshes && std::all_of(LElements.begin(), LElements.end(),
                                [](const TPrimitiveElement& E) { return E.Kind == TPrimitiveKind::Polylist; });

  for (size_t LIndex = 0; LIndex < LElements.size(); ++LIndex) {
    const TPrimitiveElement& LElement = LElements[LIndex];
    TDAEElementScope LElementScope(this, LElement.Element.get());
    auto LInputs = LElement.Kind == TPrimitiveKind::Polygons   ? static_cast<IXMLPolygons_type*>(LElement.Element.get())->Get_Input()
                   : LElement.Kind == TPrimitiveKind::Triangles ? static_cast<IXMLTriangles_type*>(LElement.Element.get())->Get_Input()
                   : LElement.Kind == TPrimitiveKind::Polylist  ? static_cast<IXMLPolylist_type*>(LElement.Element.get())->Get_Input()
                   : LElement.Kind == TPrimitiveKind::Trifans   ? static_cast<IXMLTrifans_type*>(LElement.Element.get())->Get_Input()
                                                                : static_cast<IXMLTristrips_type*>(LElement.Element.get())->Get_Input();
    TPrimitiveReader LReader(this, LVertexInputs, ReadPrimitiveInputs(this, LInputs.get(), LSources));

    // The target: the mesh itself, or a sub-mesh or vertex group of it.
    std::unique_ptr<TMeshDef> LOwnTarget;
    TMeshDef* LTarget = LMesh;
    const std::string LSuffix = Format("_%d", int(LIndex));
    if (LGroups) {
      auto LGroup = std::make_unique<TDAEVertexGroup>(LMesh);
      LGroup->SetId(LMesh->Id() + LSuffix);
      LGroup->SetName(LMesh->Name() + LSuffix);
      LTarget = LGroup.get();
      LOwnTarget = std::move(LGroup);
    } else if (LSubMeshes) {
      auto LSub = std::make_unique<TDAEMesh>(this);
      LSub->SetId(LMesh->Id() + LSuffix);
      LSub->SetName(LMesh->Name() + LSuffix);
      LTarget = LSub.get();
      LOwnTarget = std::move(LSub);
    }
    if (!LTarget->Material()) LTarget->SetMaterial(new TMaterialRefDef());
    LTarget->Material()->SetId(dae::AttributeText(LElement.Element.get(), "material"));

    auto LFinish = [&] {
      TVertexCache& LCache = LReader.Cache();
      const auto& LVertices = LReader.Vertices();
      const auto& LTriangles = LReader.Triangles();
      if (LVertices.empty()) return;
      SetAvailability(LCache, LVertices);
      if (LGroups) {
        const int B = LMesh->GetVertexSource() ? LMesh->GetVertexSource()->Length() : 0;
        LMesh->AppendVertices(LVertices, 0, int(LVertices.size()));
        LTarget->AddIndices(LTriangles, 0, int(LTriangles.size()), -B);
        LTarget->AddVertexIndexMap(LCache.IndexMap(), B);
        LMesh->AppendIndices(LTriangles, 0, int(LTriangles.size()), -B);
        LMesh->AppendVertexIndexMap(LCache.IndexMap(), B);
        TVantrelLoader::AutoCalculateVertexData(LTarget, &LCache);
      } else {
        TVantrelLoader::LoadDefFromData(LTarget, &LCache, LVertices, LTriangles);
        // The cache is done with its map: the mesh takes it over instead of a copy.
        LTarget->VertexIndexMap() = std::move(LCache.IndexMap());
      }
    };
    try {
      ReadFaces(this, LReader, LElement);
    } catch (...) {
      // What was read of the element stays in the model, as with the elements before it.
      LFinish();
      if (LOwnTarget) LMesh->AddMesh(LOwnTarget.release());
      throw;
    }
    LFinish();
    if (LOwnTarget) LMesh->AddMesh(LOwnTarget.release());
  }
  return LMesh;
}

}  // namespace vantrel
