// The vertex cache of importers: indexed attribute sources and face tuples become
// merged vertices, triangles and the map from source positions to built vertices;
// plus the number-list parsers of imported documents.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "lib/defs/def_types.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

uint64_t TVertexID::GetHash() const {
  std::string LText = Format("%d;%d;%d;%d;%d;", Position, Normal, Binormal, Tangent, SmoothGroup);
  for (int I = 0; I < Textures.Count && I < 32; ++I) LText += IntToStr(Textures.Indices[size_t(I)]) + ";";
  for (int I = 0; I < Colors.Count && I < 4; ++I) LText += IntToStr(Colors.Indices[size_t(I)]) + ";";
  uint64_t H = 0;
  for (unsigned char C : LText) {
    H ^= C;
    H = (H >> 27) | (H << 5);
  }
  return H;
}

TVertexCache::TVertexCache(uint32_t ADefaultCapacity) {
  PositionSource.reserve(ADefaultCapacity);
  NormalSource.reserve(ADefaultCapacity);
  Vertices.reserve(ADefaultCapacity);
  Indices.reserve(ADefaultCapacity);
}

TVertexCache::~TVertexCache() { FDestroyed = true; }

void TVertexCache::ClearBuffers() {
  NormalsAvailable = TangentsAvailable = BinormalsAvailable = TexCoordsAvailable = TexCoordsST = false;
  PositionSource.clear();
  NormalSource.clear();
  BinormalSource.clear();
  TangentSource.clear();
  for (auto& LSource : FTextureSource) LSource.clear();
  for (auto& LSource : FColorSource) LSource.clear();
  ClearMaps();
}

void TVertexCache::ClearAll() {
  ClearBuffers();
  Vertices.clear();
  Indices.clear();
}

void TVertexCache::ClearMaps() {
  FIndexMap.Clear();
  FVertexSlots.clear();
  FVertexSlotsUsed = 0;
  FVertexSlotShift = 32;
}

void TVertexCache::ClearVirtualData() {
  ClearMaps();
  NormalsAvailable = TangentsAvailable = BinormalsAvailable = TexCoordsAvailable = TexCoordsST = false;
  Vertices.clear();
  Indices.clear();
}

void TVertexCache::DoOnCreateSubMesh(TMeshDef*, TMeshDef*) {}

TMaterialDef* TVertexCache::DoOnCreateDefaultMaterial(TMeshDef*) { return nullptr; }

TMaterialRefDef* TVertexCache::DoOnCreateMaterialRef(TMeshDef* AMesh, TMaterialDef* AMaterial) {
  return AMesh && AMaterial ? AMesh->Material() : nullptr;
}

void TVertexCache::SetPoints(std::vector<TPoint3D>& ATarget, const std::vector<float>& ASource) {
  ATarget.clear();
  for (size_t I = 0; I + 2 < ASource.size(); I += 3) ATarget.emplace_back(ASource[I], ASource[I + 1], ASource[I + 2]);
}

int TVertexCache::AddPoint(std::vector<TPoint3D>& ATarget, const TPoint3D& APoint) {
  ATarget.push_back(APoint);
  return int(ATarget.size()) - 1;
}

void TVertexCache::SetNormalSource(const std::vector<float>& ASource, const TMatrix3D& ATransform) {
  SetPoints(NormalSource, ASource);
  for (TPoint3D& N : NormalSource)
    N = TPoint3D(N.X * ATransform.m11 + N.Y * ATransform.m21 + N.Z * ATransform.m31,
                 N.X * ATransform.m12 + N.Y * ATransform.m22 + N.Z * ATransform.m32,
                 N.X * ATransform.m13 + N.Y * ATransform.m23 + N.Z * ATransform.m33)
            .Normalize();
}

std::vector<TPointF>* TVertexCache::GetTextureSourceArray(int AIndex) {
  return AIndex >= 0 && AIndex < 32 ? &FTextureSource[size_t(AIndex)] : nullptr;
}

std::vector<TAlphaColorF>* TVertexCache::GetColorSourceArray(int AIndex) {
  return AIndex >= 0 && AIndex < 4 ? &FColorSource[size_t(AIndex)] : nullptr;
}

namespace {
template <class T>
T& CheckedSource(T* ASource, int AIndex, const char* AWhat) {
  if (!ASource) throw EArgumentOutOfRangeException(Format("invalid %s source index %d", AWhat, AIndex));
  return *ASource;
}
}  // namespace

void TVertexCache::SetTextureSource(int AIndex, const std::vector<float>& ASource, bool AConvertToUV, int AStride) {
  auto& LSource = CheckedSource(GetTextureSourceArray(AIndex), AIndex, "texture");
  if (AStride < 2) throw EArgumentOutOfRangeException(Format("invalid texture source stride %d", AStride));
  LSource.clear();
  for (size_t I = 0; I + size_t(AStride) <= ASource.size(); I += size_t(AStride))
    LSource.emplace_back(ASource[I], AConvertToUV ? 1 - ASource[I + 1] : ASource[I + 1]);
}

void TVertexCache::SetColorSource(int AIndex, const std::vector<float>& ASource) {
  auto& LSource = CheckedSource(GetColorSourceArray(AIndex), AIndex, "color");
  LSource.clear();
  for (size_t I = 0; I + 3 < ASource.size(); I += 4)
    LSource.emplace_back(ASource[I], ASource[I + 1], ASource[I + 2], ASource[I + 3]);
}

int TVertexCache::AddTextureSource(int AIndex, const TPointF& ASource, bool AConvertToUV) {
  auto& LSource = CheckedSource(GetTextureSourceArray(AIndex), AIndex, "texture");
  LSource.emplace_back(ASource.X, AConvertToUV ? 1 - ASource.Y : ASource.Y);
  return int(LSource.size()) - 1;
}

int TVertexCache::AddColorSource(int AIndex, const TAlphaColorF& ASource) {
  auto& LSource = CheckedSource(GetColorSourceArray(AIndex), AIndex, "color");
  LSource.push_back(ASource);
  return int(LSource.size()) - 1;
}

TVertexData TVertexCache::Resolve(const TVertexID& AId) const {
  if (AId.Position < 0 || AId.Position >= int(PositionSource.size()))
    throw Exception(
        Format("invalid index for vertex position coordinate: %d < %d", AId.Position, int(PositionSource.size())));
  TVertexData V;
  V.Position = PositionSource[size_t(AId.Position)];
  V.SmoothGroup = AId.SmoothGroup;
  // Counts beyond the fixed index arrays are clamped to them.
  const int LTexCount = std::min<int>(AId.Textures.Count, 32);
  if (LTexCount < 1) {
    V.Flags.Include(TVertexDataFlag::CalcTexCoords);
  } else {
    V.TexCoords.resize(size_t(LTexCount));
    for (int I = 0; I < LTexCount; ++I) {
      const int LIndex = AId.Textures.Indices[size_t(I)];
      const auto& LSource = FTextureSource[size_t(I)];
      if (LIndex >= 0 && LIndex < int(LSource.size())) V.TexCoords[size_t(I)] = LSource[size_t(LIndex)];
    }
  }
  if (AId.Normal < 0 || AId.Normal >= int(NormalSource.size()))
    V.Flags.Include(TVertexDataFlag::CalcNormals);
  else
    V.Normal = NormalSource[size_t(AId.Normal)];
  if (AId.Binormal >= 0 && !BinormalSource.empty()) {
    if (AId.Binormal >= int(BinormalSource.size())) RaiseListIndexError(AId.Binormal, int(BinormalSource.size()));
    V.Binormal = BinormalSource[size_t(AId.Binormal)];
  }
  if (AId.Tangent < 0 || TangentSource.empty()) {
    V.Flags.Include(TVertexDataFlag::CalcTangents);
  } else {
    if (AId.Tangent >= int(TangentSource.size())) RaiseListIndexError(AId.Tangent, int(TangentSource.size()));
    V.Tangent = TangentSource[size_t(AId.Tangent)];
  }
  const int LColorCount = std::clamp<int>(AId.Colors.Count, 0, 4);
  V.Colors.resize(size_t(LColorCount));
  for (int I = 0; I < LColorCount; ++I) {
    const int LIndex = AId.Colors.Indices[size_t(I)];
    const auto& LSource = FColorSource[size_t(I)];
    V.Colors[size_t(I)] =
        LIndex >= 0 && LIndex < int(LSource.size()) ? LSource[size_t(LIndex)] : TAlphaColorF(0, 0, 0, 1);
  }
  return V;
}

namespace {
// The merge table's own hash of a vertex: a multiply-xor mix of the bits GetHash covers
// (the four points, two texture coordinates and two colours at most, the smoothing group
// and the flags), cheaper than its CRC-32 at every corner an importer meets. Equals decides;
// the hash only places.
uint64_t VertexMergeHash(const TVertexData& V) {
  uint64_t H = 0x9E3779B97F4A7C15ull;
  auto Mix = [&H](const void* AData, size_t ASize) {
    for (size_t I = 0; I + 4 <= ASize; I += 4) {
      uint32_t LWord;
      std::memcpy(&LWord, static_cast<const uint8_t*>(AData) + I, 4);
      H = (H ^ LWord) * 0x100000001B3ull;
      H ^= H >> 29;
    }
  };
  Mix(&V.Position, 12);
  Mix(&V.Normal, 12);
  Mix(&V.Binormal, 12);
  Mix(&V.Tangent, 12);
  for (size_t I = 0; I < V.TexCoords.size() && I < 2; ++I) Mix(&V.TexCoords[I], 8);
  for (size_t I = 0; I < V.Colors.size() && I < 2; ++I) Mix(&V.Colors[I], 16);
  Mix(&V.SmoothGroup, 4);
  const uint32_t LFlags = static_cast<uint8_t>(V.Flags.Bits());
  Mix(&LFlags, 4);
  return H;
}

// The upper half of a vertex hash after a final mix, so that every bit of the hash
// reaches the bits that place a vertex in the table.
uint32_t VertexTag(uint64_t AHash) {
  AHash ^= AHash >> 33;
  AHash *= 0xFF51AFD7ED558CCDull;
  AHash ^= AHash >> 33;
  AHash *= 0xC4CEB9FE1A85EC53ull;
  AHash ^= AHash >> 33;
  return uint32_t(AHash >> 32);
}
}  // namespace

void TVertexCache::GrowVertexSlots(size_t AVertices) {
  size_t LSize = FVertexSlots.empty() ? 16 : FVertexSlots.size();
  while (AVertices * 2 > LSize) LSize *= 2;
  if (LSize == FVertexSlots.size()) return;
  std::vector<TVertexSlot> LOld(LSize);
  LOld.swap(FVertexSlots);
  FVertexSlotShift = 32;
  for (size_t N = LSize; N > 1; N >>= 1) --FVertexSlotShift;
  const size_t LMask = LSize - 1;
  for (const TVertexSlot& LSlot : LOld) {
    if (LSlot.Vertex == 0) continue;
    size_t S = LSlot.Tag >> FVertexSlotShift;
    while (FVertexSlots[S].Vertex != 0) S = (S + 1) & LMask;
    FVertexSlots[S] = LSlot;
  }
}

uint32_t TVertexCache::FindOrAdd(TVertexData&& AVertex, uint32_t ATag, std::vector<TVertexData>& AVertices) {
  const size_t LMask = FVertexSlots.size() - 1;
  size_t S = ATag >> FVertexSlotShift;
  for (;; S = (S + 1) & LMask) {
    const TVertexSlot& LSlot = FVertexSlots[S];
    if (LSlot.Vertex == 0) break;
    // Vertices of another list (the caller's may change) are passed over.
    if (LSlot.Tag == ATag && LSlot.Vertex <= AVertices.size() && AVertices[LSlot.Vertex - 1].Equals(AVertex))
      return LSlot.Vertex - 1;
  }
  AVertices.push_back(std::move(AVertex));
  FVertexSlots[S] = {ATag, uint32_t(AVertices.size())};
  ++FVertexSlotsUsed;
  return uint32_t(AVertices.size() - 1);
}

void TVertexCache::Reserve(size_t ACorners) {
  // A corner adds at most one vertex and one source position, and a mesh uses most of
  // its positions: the table gets room for as many vertices as positions can be met.
  const size_t LPositions = std::min(ACorners, PositionSource.size());
  GrowVertexSlots(FVertexSlotsUsed + LPositions);
  FIndexMap.Reserve(size_t(FIndexMap.Count()) + LPositions);
}

void TVertexCache::AddCorners(const TVertexID* const (&ACorners)[3], std::vector<TVertexData>& AVertices,
                              std::vector<TTriangleIndex>& AIndices) {
  // The table has room for the three before they are placed; their slots (far apart
  // in a large mesh) are asked for at once, so the memory waits overlap.
  if ((FVertexSlotsUsed + 3) * 2 > FVertexSlots.size()) GrowVertexSlots(FVertexSlotsUsed + 3);
  TVertexData LData[3];
  uint32_t LTags[3];
  for (int K = 0; K < 3; ++K) {
    LData[K] = Resolve(*ACorners[K]);
    LTags[K] = VertexTag(VertexMergeHash(LData[K]));
    __builtin_prefetch(&FVertexSlots[LTags[K] >> FVertexSlotShift]);
    FIndexMap.Prefetch(uint32_t(ACorners[K]->Position));
  }
  TTriangleIndex LTriangle;
  for (int K = 0; K < 3; ++K) LTriangle[size_t(K)] = FindOrAdd(std::move(LData[K]), LTags[K], AVertices);
  AIndices.push_back(LTriangle);
  for (int K = 0; K < 3; ++K) FIndexMap.AddIndex(uint32_t(ACorners[K]->Position), LTriangle[size_t(K)]);
}

int TVertexCache::AddTriangle(int AIndexOffset, const TTriangleID& ATriangle, std::vector<TVertexData>& AVertices,
                              std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder) {
  TPolygonID LPolygon(ATriangle.begin(), ATriangle.end());
  return AddPolygon(AIndexOffset, LPolygon, AVertices, AIndices, AVertexOrder);
}

int TVertexCache::AddPolygon(int AIndexOffset, const TPolygonID& APolygon, std::vector<TVertexData>& AVertices,
                             std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder) {
  if (AVertexOrder != TVertexOrder::CW && AVertexOrder != TVertexOrder::CCW) return AIndexOffset;
  int LResult = AIndexOffset;
  for (size_t J = 1; J + 1 < APolygon.size(); ++J) {
    const TVertexID& C0 = APolygon[0];
    const TVertexID& CJ = APolygon[J];
    const TVertexID& CN = APolygon[J + 1];
    if (AVertexOrder == TVertexOrder::CCW) {
      const TVertexID* const LCorners[3] = {&C0, &CN, &CJ};
      AddCorners(LCorners, AVertices, AIndices);
    } else {
      const TVertexID* const LCorners[3] = {&CJ, &CN, &C0};
      AddCorners(LCorners, AVertices, AIndices);
    }
    LResult += 3;
  }
  return LResult;
}

int TVertexCache::AddPoints(int AIndexOffset, std::vector<TVertexData>& AVertices, std::vector<uint32_t>& AIndices) {
  TVertexData LTemplate;
  LTemplate.TexCoords.resize(1);
  LTemplate.Colors.resize(1);
  int LResult = 0;
  for (int I = std::max(AIndexOffset, 0); I < int(PositionSource.size()); ++I) {
    TVertexData V = LTemplate;
    const size_t U = size_t(I);
    V.Position = PositionSource[U];
    // Shorter sources leave the attribute at zero instead of reading past them.
    if (U < NormalSource.size()) V.Normal = NormalSource[U];
    if (U < FTextureSource[0].size()) V.TexCoords[0] = FTextureSource[0][U];
    if (U < FColorSource[0].size()) V.Colors[0] = FColorSource[0][U];
    AVertices.push_back(std::move(V));
    LResult = int(AVertices.size()) - 1;
    AIndices.push_back(uint32_t(LResult));
  }
  return LResult;
}

// ---------------------------------------------------------------------------
// Number lists

namespace {

template <class F>
void ForEachToken(std::string_view AText, F&& AToken) {
  size_t LStart = 0;
  bool LInToken = false;
  for (size_t I = 0; I <= AText.size(); ++I) {
    const bool LEnd = I == AText.size() || (static_cast<unsigned char>(AText[I]) >= 1 &&
                                            static_cast<unsigned char>(AText[I]) <= 32);
    if (LEnd) {
      if (LInToken) AToken(AText.substr(LStart, I - LStart));
      LInToken = false;
    } else if (!LInToken) {
      LInToken = true;
      LStart = I;
    }
  }
}

// A digit, a point or a minus before a digit or point: the start of a plain decimal
// (never of "inf" or "nan", which the general reading handles).
bool StartsAsDecimal(std::string_view AToken) {
  size_t I = AToken[0] == '-' ? 1 : 0;
  return I < AToken.size() && ((AToken[I] >= '0' && AToken[I] <= '9') || AToken[I] == '.');
}

// "[-]digits[.digits]" of at most 15 significant digits and 22 decimals: the digits as an
// integer, divided once by the power of ten, are the correctly rounded double (as a
// general reading gives it); false for anything else.
bool QuickDecimal(std::string_view AToken, float& AValue) {
  static constexpr double KPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t I = 0;
  const bool LNegative = AToken[0] == '-';
  if (LNegative) ++I;
  uint64_t LDigits = 0;
  int LCount = 0, LDecimals = 0;
  bool LPoint = false;
  for (; I < AToken.size(); ++I) {
    const char C = AToken[I];
    if (C >= '0' && C <= '9') {
      if (LCount > 0 || C != '0') ++LCount;
      LDigits = LDigits * 10 + uint64_t(C - '0');
      if (LPoint) ++LDecimals;
    } else if (C == '.' && !LPoint) {
      LPoint = true;
    } else {
      return false;
    }
  }
  // No digit at all ("-", ".", "-."), or more than the double holds exactly.
  if (AToken.size() == size_t(LNegative) + size_t(LPoint) || LCount > 15 || LDecimals > 22) return false;
  const double LValue = double(LDigits) / KPowers[LDecimals];
  AValue = static_cast<float>(LNegative ? -LValue : LValue);
  return true;
}

}  // namespace

std::vector<float> ParseFloatArray(std::string_view AText, int ACapacityHint) {
  std::vector<float> LResult;
  LResult.reserve(size_t(std::max(ACapacityHint, 1)));
  TFormatSettings LSettings;
  ForEachToken(AText, [&](std::string_view AToken) {
    // Most tokens are plain decimals with a point: read at once (the same value the
    // general reading below gives them).
    if (float LQuick; QuickDecimal(AToken, LQuick)) {
      LResult.push_back(LQuick);
      return;
    }
    if (StartsAsDecimal(AToken)) {
      double LValue = 0;
      const auto [LStop, LError] =
          std::from_chars(AToken.data(), AToken.data() + AToken.size(), LValue, std::chars_format::general);
      if (LError == std::errc() && LStop == AToken.data() + AToken.size() &&
          std::fabs(LValue) <= std::numeric_limits<float>::max()) {
        LResult.push_back(static_cast<float>(LValue));
        return;
      }
    }
    // The decimal separator is whichever of "." and "," the text used last.
    const size_t LSep = AToken.find_last_of(".,");
    if (LSep != std::string_view::npos) LSettings.DecimalSeparator = AToken[LSep];
    LSettings.ThousandSeparator = LSettings.DecimalSeparator == '.' ? ',' : '.';
    float LValue = 0;
    if (TryStrToFloat(AToken, LValue, LSettings)) {
      LResult.push_back(LValue);
    } else if (AToken == "nan" || AToken == "-nan") {
      const uint32_t LBits = AToken == "nan" ? 0xFFC00000u : 0x7FC00000u;
      std::memcpy(&LValue, &LBits, sizeof(LValue));
      LResult.push_back(LValue);
    } else {
      LResult.push_back(0);
    }
  });
  return LResult;
}

std::vector<int32_t> ParseIntegerArray(std::string_view AText, int ACapacityHint) {
  std::vector<int32_t> LResult;
  LResult.reserve(size_t(std::max(ACapacityHint, 1)));
  ForEachToken(AText, [&](std::string_view AToken) {
    // Plain decimal integers are read at once.
    int32_t LValue = 0;
    const auto [LStop, LError] = std::from_chars(AToken.data(), AToken.data() + AToken.size(), LValue);
    if (LError == std::errc() && LStop == AToken.data() + AToken.size()) {
      LResult.push_back(LValue);
      return;
    }
    if (AToken.find_first_of(".,") != std::string_view::npos)
      throw Exception(Format("unexpected value in integer array string - \"%s\" in \"%s\" found", std::string(AToken),
                             std::string(AText)));
    LResult.push_back(StrToInt(AToken));
  });
  return LResult;
}

bool FindExistingFile(const std::string& ABasePath, std::string& AFileName) {
  // Paths written on other systems may use "\" between folders.
  std::string LName = AFileName;
  for (char& C : LName)
    if (C == '\\') C = '/';
  const std::string LBare = ExtractFileName(LName);
  // Only regular files: a document that names a pipe or a device would have its
  // reader wait, or read, without end.
  auto LIsFile = [](const std::string& APath) {
    std::error_code LError;
    return std::filesystem::is_regular_file(APath, LError);
  };
  for (const std::string& LCandidate : {LName, ABasePath + LName, LBare, ABasePath + LBare})
    if (LIsFile(LCandidate)) {
      AFileName = LCandidate;
      return true;
    }
  AFileName = LName;
  return false;
}

}  // namespace vantrel
