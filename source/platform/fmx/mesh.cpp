/*
 * Vertex and index buffers keep their data as raw bytes: a vertex buffer lays the components of
 * its format side by side in each vertex, and an index buffer holds 16- or 32-bit corner indices.
 * TMeshData pairs one shared vertex buffer with an index buffer read as a triangle list. It caches
 * its bounding box against the vertex buffer's version and computes face normals, smooth normals,
 * tangents and ray hits in whole-buffer passes through the unchecked views below. TCustomMesh owns
 * a TMeshData, scales the data into its own size by wrap mode, and draws it with the material of
 * its material source, repainting when either changes.
 */
#include "platform/fmx/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "platform/fmx/context3d.h"
#include "platform/fmx/material.h"
#include "platform/rtl/memory_pages.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// Byte size of each component, indexed by the TVertexFormat value; the order must match the enum
// and CFormatNames.
constexpr int CFormatSizes[VertexFormatCount] = {12, 12, 4, 4, 4, 4, 16, 16, 16, 16, 8, 8, 8, 8, 12, 12};
constexpr const char* CFormatNames[VertexFormatCount] = {
    "Vertex",  "Normal",  "Color0",    "Color1",    "Color2",    "Color3",    "ColorF0",  "ColorF1",
    "ColorF2", "ColorF3", "TexCoord0", "TexCoord1", "TexCoord2", "TexCoord3", "BiNormal", "Tangent"};

// The four channels of a kind are consecutive enum values, so TexCoord0 with channel 2 gives
// TexCoord2; any channel outside 0..3 throws instead of running into the next kind.
TVertexFormat Channel(TVertexFormat AFirst, int AChannel) {
  if (AChannel < 0 || AChannel > 3)
    throw EArgumentOutOfRangeException(Format("Vertex channel %d out of range 0..3", AChannel));
  return static_cast<TVertexFormat>(static_cast<int>(AFirst) + AChannel);
}

void CheckLength(int ALength) {
  if (ALength < 0) throw EArgumentOutOfRangeException(Format("Invalid buffer length %d", ALength));
}

// The triangles of an index buffer, read straight from its bytes: the whole-buffer passes
// below visit millions of corners.
class TTriangleCorners {
 public:
  // Indices beyond the last whole triangle are ignored (7 indices give 2 triangles); a negative
  // vertex count becomes 0, so every Get then fails.
  TTriangleCorners(const TIndexBuffer& AIndices, int AVertexCount)
      : FData(AIndices.Buffer()),
        FWide(AIndices.Format() == TIndexFormat::UInt32),
        FCount(AIndices.Length() / 3),
        FVertexCount(uint32_t(std::max(AVertexCount, 0))) {}
  int Count() const { return FCount; }
  // The three corner indices of triangle ATriangle, or false when one lies beyond the vertices.
  bool Get(int ATriangle, uint32_t (&ACorners)[3]) const {
    for (int LCorner = 0; LCorner < 3; ++LCorner) {
      const size_t LAt = size_t(ATriangle) * 3 + size_t(LCorner);
      if (FWide) {
        // memcpy reads the index whatever the alignment of the bytes.
        std::memcpy(&ACorners[LCorner], FData + LAt * 4, 4);
      } else {
        uint16_t LShort;
        std::memcpy(&LShort, FData + LAt * 2, 2);
        ACorners[LCorner] = LShort;
      }
      // One bad corner rejects the whole triangle; the corners read before it are already written,
      // so callers skip ACorners on false.
      if (ACorners[LCorner] >= FVertexCount) return false;
    }
    return true;
  }

 private:
  const uint8_t* FData;
  bool FWide;
  int FCount;
  uint32_t FVertexCount;
};

// One component of every vertex of a buffer, without the per-call checks of its accessors.
// The buffer must have the component; a writer counts as one change of the buffer.
template <class T, class TBytes>
class TComponentView {
 public:
  // AStride is the vertex size, so element AIndex sits AIndex whole vertices after ABase; memcpy
  // tolerates unaligned components.
  TComponentView(TBytes* ABase, int AStride) : FBase(ABase), FStride(size_t(AStride)) {}
  T operator[](int AIndex) const {
    T LValue;
    std::memcpy(&LValue, FBase + size_t(AIndex) * FStride, sizeof(T));
    return LValue;
  }
  void Set(int AIndex, const T& AValue) const { std::memcpy(FBase + size_t(AIndex) * FStride, &AValue, sizeof(T)); }

 private:
  TBytes* FBase;
  size_t FStride;
};

template <class T>
TComponentView<T, const uint8_t> ReadView(const TVertexBuffer& ABuffer, TVertexFormat AFormat) {
  // An empty buffer gives a null base, because ComponentPtr would fail the index check at 0; such
  // a view is never indexed. For a non-empty buffer, a missing component throws here.
  const uint8_t* LBase = ABuffer.Length() > 0 ? static_cast<const uint8_t*>(ABuffer.ComponentPtr(AFormat, 0)) : nullptr;
  return {LBase, ABuffer.VertexSize()};
}

template <class T>
TComponentView<T, uint8_t> WriteView(TVertexBuffer& ABuffer, TVertexFormat AFormat) {
  // Goes through the non-const ComponentPtr, which bumps the buffer version once; later Set calls
  // through the view do not bump it again.
  uint8_t* LBase = ABuffer.Length() > 0 ? static_cast<uint8_t*>(ABuffer.ComponentPtr(AFormat, 0)) : nullptr;
  return {LBase, ABuffer.VertexSize()};
}

// Groups vertices whose positions lie within AEpsilon of each other (chains join); returns
// the group of each vertex as the index of a representative.
std::vector<int> WeldPositions(const TVertexBuffer& AVertices, float AEpsilon) {
  const int LCount = AVertices.Length();
  std::vector<int> LParent(LCount);
  std::iota(LParent.begin(), LParent.end(), 0);
  auto LFind = [&](int A) {
    while (LParent[A] != A) A = LParent[A] = LParent[LParent[A]];
    return A;
  };
  auto LJoin = [&](int A, int B) {
    A = LFind(A);
    B = LFind(B);
    // The smaller index becomes the root, so each group is named by its lowest vertex index;
    // welding vertices 0, 3 and 5 maps all three to 0.
    if (A != B) LParent[std::max(A, B)] = std::min(A, B);
  };
  // Without a weld distance, only identical positions join; the map key is the exact coordinate
  // triple.
  if (AEpsilon <= 0) {
    std::map<std::tuple<float, float, float>, int> LExact;
    for (int I = 0; I < LCount; ++I) {
      const TPoint3D P = AVertices.Vertices(I);
      auto [LIt, LNew] = LExact.try_emplace({P.X, P.Y, P.Z}, I);
      if (!LNew) LJoin(LIt->second, I);
    }
  } else {
    // Cells as large as the weld distance: close positions are in the same or a neighbouring cell.
    struct TCellHash {
      // Mixes the three cell coordinates into one hash; equal cells always hash alike, which is
      // all the map needs.
      size_t operator()(const std::tuple<int64_t, int64_t, int64_t>& C) const {
        return size_t(std::get<0>(C) * 73856093) ^ size_t(std::get<1>(C) * 19349663) ^
               size_t(std::get<2>(C) * 83492791);
      }
    };
    std::unordered_map<std::tuple<int64_t, int64_t, int64_t>, std::vector<int>, TCellHash> LCells;
    // The cell index on one axis is floor(v / epsilon): with epsilon 0.01, x = 0.025 falls in cell
    // 2 and x = -0.005 in cell -1.
    auto LCell = [&](float V) { return static_cast<int64_t>(std::floor(double(V) / AEpsilon)); };
    for (int I = 0; I < LCount; ++I) {
      const TPoint3D P = AVertices.Vertices(I);
      const int64_t CX = LCell(P.X), CY = LCell(P.Y), CZ = LCell(P.Z);
      // Two points within epsilon differ by at most one cell on each axis, so the 27 cells around
      // P cover every candidate.
      for (int64_t DX = -1; DX <= 1; ++DX)
        for (int64_t DY = -1; DY <= 1; ++DY)
          for (int64_t DZ = -1; DZ <= 1; ++DZ) {
            auto LIt = LCells.find({CX + DX, CY + DY, CZ + DZ});
            if (LIt == LCells.end()) continue;
            for (int J : LIt->second)
              if ((AVertices.Vertices(J) - P).Length() <= AEpsilon) LJoin(I, J);
          }
      // Added after the search, so a vertex never meets itself and each close pair is tested once,
      // by the later vertex.
      LCells[{CX, CY, CZ}].push_back(I);
    }
  }
  // Flattens every entry to its root, so callers can compare groups with a plain lookup.
  for (int I = 0; I < LCount; ++I) LParent[I] = LFind(I);
  return LParent;
}

// Möller-Trumbore, both sides: the distance along ADir (in units of ADir) or -1 on a miss.
double RayTriangle(const TPoint3D& AOrigin, const TPoint3D& ADir, const TPoint3D& A, const TPoint3D& B,
                   const TPoint3D& C) {
  const double E1[3] = {double(B.X) - A.X, double(B.Y) - A.Y, double(B.Z) - A.Z};
  const double E2[3] = {double(C.X) - A.X, double(C.Y) - A.Y, double(C.Z) - A.Z};
  const double D[3] = {ADir.X, ADir.Y, ADir.Z};
  const double P[3] = {D[1] * E2[2] - D[2] * E2[1], D[2] * E2[0] - D[0] * E2[2], D[0] * E2[1] - D[1] * E2[0]};
  const double LDet = E1[0] * P[0] + E1[1] * P[1] + E1[2] * P[2];
  // A determinant near zero means the ray runs parallel to the triangle's plane.
  if (std::fabs(LDet) < 1e-12) return -1;
  const double LInv = 1.0 / LDet;
  const double S[3] = {double(AOrigin.X) - A.X, double(AOrigin.Y) - A.Y, double(AOrigin.Z) - A.Z};
  const double U = (S[0] * P[0] + S[1] * P[1] + S[2] * P[2]) * LInv;
  // U and V are the barycentric coordinates of the hit; outside 0..1 or with U + V above 1 the
  // plane is hit outside the triangle.
  if (U < 0 || U > 1) return -1;
  const double Q[3] = {S[1] * E1[2] - S[2] * E1[1], S[2] * E1[0] - S[0] * E1[2], S[0] * E1[1] - S[1] * E1[0]};
  const double V = (D[0] * Q[0] + D[1] * Q[1] + D[2] * Q[2]) * LInv;
  if (V < 0 || U + V > 1) return -1;
  const double T = (E2[0] * Q[0] + E2[1] * Q[1] + E2[2] * Q[2]) * LInv;
  // Only hits at or ahead of the origin count; with ADir of length 2, a hit 4 units away returns
  // 2.
  return T >= 0 ? T : -1;
}

// The buffers and a mesh's per-vertex sums run to megabytes: their new blocks come in large
// pages where the system offers them (see memory_pages.h).
template <class T>
std::vector<T> ValuesFor(size_t ACount) {
  std::vector<T> LValues;
  // Reserved first, so the one block comes from ReserveInHugePages; the resize then zeroes every
  // element.
  ReserveInHugePages(LValues, ACount);
  LValues.resize(ACount);
  return LValues;
}

// ATo = AFrom, with the same room afterwards.
void CopyBytes(std::vector<uint8_t>& ATo, const std::vector<uint8_t>& AFrom) {
  // A new block is reserved only when the source does not fit the current capacity; otherwise
  // assign reuses the block.
  if (AFrom.size() > ATo.capacity()) {
    ATo.clear();
    ReserveInHugePages(ATo, AFrom.size());
  }
  ATo.assign(AFrom.begin(), AFrom.end());
}

}  // namespace

int VertexFormatSize(TVertexFormat AFormat) { return CFormatSizes[static_cast<int>(AFormat)]; }

// The default mesh format (Vertex, Normal, TexCoord0, BiNormal, Tangent) gives 12 + 12 + 8 + 12 +
// 12 = 56 bytes.
int VertexSize(TVertexFormats AFormats) {
  int LSize = 0;
  for (int I = 0; I < VertexFormatCount; ++I)
    if (AFormats.Contains(static_cast<TVertexFormat>(I))) LSize += CFormatSizes[I];
  return LSize;
}

// The offset is the sum of the sizes of the present formats that come earlier in the enum: in the
// default mesh format TexCoord0 lies at 24, BiNormal at 32 and Tangent at 44; -1 when the format
// is absent.
int VertexFormatOffset(TVertexFormats AFormats, TVertexFormat AFormat) {
  if (!AFormats.Contains(AFormat)) return -1;
  int LOffset = 0;
  for (int I = 0; I < static_cast<int>(AFormat); ++I)
    if (AFormats.Contains(static_cast<TVertexFormat>(I))) LOffset += CFormatSizes[I];
  return LOffset;
}

// Same layout as VertexFormatOffset: present formats in enum order, each right after the one
// before.
TVertexDeclaration GetVertexDeclarations(TVertexFormats AFormats) {
  TVertexDeclaration LResult;
  int LOffset = 0;
  for (int I = 0; I < VertexFormatCount; ++I) {
    const auto LFormat = static_cast<TVertexFormat>(I);
    if (!AFormats.Contains(LFormat)) continue;
    LResult.push_back({LFormat, LOffset});
    LOffset += CFormatSizes[I];
  }
  return LResult;
}

// ---------------------------------------------------------------------------

TVertexBuffer::TVertexBuffer(TVertexFormats AFormat, int ALength)
    : FFormat(AFormat), FDeclarations(vantrel::GetVertexDeclarations(AFormat)), FVertexSize(vantrel::VertexSize(AFormat)) {
  // -1 marks formats the buffer lacks; ComponentPtr throws on them.
  std::fill(std::begin(FOffsets), std::end(FOffsets), -1);
  for (const TVertexElement& LDecl : FDeclarations) FOffsets[static_cast<int>(LDecl.Format)] = LDecl.Offset;
  SetLength(ALength);
}

void TVertexBuffer::SetLength(int AValue) {
  CheckLength(AValue);
  // Growing keeps the bytes already there and zeroes the new ones; pointers and views taken before
  // may no longer be valid.
  ReserveInHugePages(FData, size_t(AValue) * size_t(FVertexSize));
  FData.resize(size_t(AValue) * size_t(FVertexSize));
  FLength = AValue;
  // The version bump makes a mesh rebuild its cached bounding box.
  ++FVersion;
}

void TVertexBuffer::Assign(const TVertexBuffer& ASource) {
  if (&ASource == this) return;
  FFormat = ASource.FFormat;
  FDeclarations = ASource.FDeclarations;
  std::copy(std::begin(ASource.FOffsets), std::end(ASource.FOffsets), std::begin(FOffsets));
  FVertexSize = ASource.FVertexSize;
  FLength = ASource.FLength;
  // The layout fields are copied before the bytes, and the version bump invalidates the box cached
  // over the old contents.
  CopyBytes(FData, ASource.FData);
  ++FVersion;
}

const void* TVertexBuffer::ComponentPtr(TVertexFormat AFormat, int AIndex) const {
  const int LOffset = FOffsets[static_cast<int>(AFormat)];
  if (LOffset < 0)
    throw EArgumentException(vantrel::Format("Vertex buffer has no %s component", CFormatNames[static_cast<int>(AFormat)]));
  // The component is checked before the index, so a missing component throws EArgumentException
  // even for a bad index.
  if (AIndex < 0 || AIndex >= FLength) RaiseListIndexError(AIndex, FLength);
  return FData.data() + size_t(AIndex) * size_t(FVertexSize) + size_t(LOffset);
}

void* TVertexBuffer::ComponentPtr(TVertexFormat AFormat, int AIndex) {
  // Any mutable access counts as a change, even when the caller only reads through the pointer.
  ++FVersion;
  return const_cast<void*>(static_cast<const TVertexBuffer*>(this)->ComponentPtr(AFormat, AIndex));
}

TAlphaColor TVertexBuffer::Color(int AChannel, int AIndex) const {
  return Get<TAlphaColor>(Channel(TVertexFormat::Color0, AChannel), AIndex);
}
void TVertexBuffer::SetColor(int AChannel, int AIndex, TAlphaColor AValue) {
  Set(Channel(TVertexFormat::Color0, AChannel), AIndex, AValue);
}
TAlphaColorF TVertexBuffer::ColorF(int AChannel, int AIndex) const {
  return Get<TAlphaColorF>(Channel(TVertexFormat::ColorF0, AChannel), AIndex);
}
void TVertexBuffer::SetColorF(int AChannel, int AIndex, const TAlphaColorF& AValue) {
  Set(Channel(TVertexFormat::ColorF0, AChannel), AIndex, AValue);
}
TPointF TVertexBuffer::TexCoord(int AChannel, int AIndex) const {
  return Get<TPointF>(Channel(TVertexFormat::TexCoord0, AChannel), AIndex);
}
void TVertexBuffer::SetTexCoord(int AChannel, int AIndex, const TPointF& AValue) {
  Set(Channel(TVertexFormat::TexCoord0, AChannel), AIndex, AValue);
}

// ---------------------------------------------------------------------------

TIndexBuffer::TIndexBuffer(int ALength, TIndexFormat AFormat) : FFormat(AFormat) { SetLength(ALength); }

void TIndexBuffer::SetLength(int AValue) {
  CheckLength(AValue);
  // Unlike the vertex buffer, the index buffer keeps no version: index changes reach the mesh only
  // through Changed.
  ReserveInHugePages(FData, size_t(AValue) * size_t(IndexSize()));
  FData.resize(size_t(AValue) * size_t(IndexSize()));
  FLength = AValue;
}

void TIndexBuffer::Assign(const TIndexBuffer& ASource) {
  if (&ASource == this) return;
  FFormat = ASource.FFormat;
  FLength = ASource.FLength;
  CopyBytes(FData, ASource.FData);
}

uint32_t TIndexBuffer::Indices(int AIndex) const {
  if (AIndex < 0 || AIndex >= FLength) RaiseListIndexError(AIndex, FLength);
  if (FFormat == TIndexFormat::UInt16) {
    uint16_t LValue;
    std::memcpy(&LValue, FData.data() + size_t(AIndex) * 2, 2);
    return LValue;
  }
  uint32_t LValue;
  std::memcpy(&LValue, FData.data() + size_t(AIndex) * 4, 4);
  return LValue;
}

void TIndexBuffer::SetIndices(int AIndex, uint32_t AValue) {
  if (AIndex < 0 || AIndex >= FLength) RaiseListIndexError(AIndex, FLength);
  if (FFormat == TIndexFormat::UInt16) {
    // A 16-bit buffer rejects values above 0xFFFF rather than cutting them short.
    if (AValue > 0xFFFF)
      throw EArgumentOutOfRangeException(vantrel::Format("Index %d does not fit a 16-bit index buffer", int64_t(AValue)));
    const uint16_t LValue = static_cast<uint16_t>(AValue);
    std::memcpy(FData.data() + size_t(AIndex) * 2, &LValue, 2);
  } else {
    std::memcpy(FData.data() + size_t(AIndex) * 4, &AValue, 4);
  }
}

// ---------------------------------------------------------------------------

TClass TMeshData::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TMeshData>("TMeshData", "FMX.Types3D", TPersistent::ClassInfo()).Build();
  return LInfo;
}

// A new mesh has all five components, so normals, tangents and binormals can be computed without a
// format change; its indices are 32-bit.
TMeshData::TMeshData()
    : FVertices(std::make_shared<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal,
                                                               TVertexFormat::TexCoord0, TVertexFormat::BiNormal,
                                                               TVertexFormat::Tangent})),
      FIndexBuffer(0, TIndexFormat::UInt32) {}

// With an owner, both meshes hold the same buffer and see each other's writes. With null, a
// sharing mesh gets a new empty buffer of the same format; the shared contents are not copied.
void TMeshData::ShareVertexBuffer(TMeshData* AOwner) {
  if (AOwner == this) return;
  if (AOwner) {
    FVertices = AOwner->FVertices;
    FSharesVertices = true;
  } else if (FSharesVertices) {
    FVertices = std::make_shared<TVertexBuffer>(FVertices->Format());
    FSharesVertices = false;
  }
  // A new buffer may carry the same version number as the old one, so the flag, not the version,
  // forces the box to be rebuilt.
  FBoxValid = false;
}

void TMeshData::RestoreVertexBuffer(std::shared_ptr<TVertexBuffer> ABuffer) {
  if (!ABuffer) return;
  FVertices = std::move(ABuffer);
  FSharesVertices = false;
  FBoxValid = false;
}

void TMeshData::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TMeshData*>(ASource)) {
    if (LSource == this) return;
    // Unsharing first keeps the copy from overwriting the buffer of the mesh this one shares with.
    ShareVertexBuffer(nullptr);
    FVertices->Assign(*LSource->FVertices);
    FIndexBuffer.Assign(LSource->FIndexBuffer);
    Changed();
    return;
  }
  TPersistent::Assign(ASource);
}

void TMeshData::Clear() {
  // Unshared first, so clearing never empties another mesh's vertices.
  ShareVertexBuffer(nullptr);
  FVertices->SetLength(0);
  FIndexBuffer.SetLength(0);
  Changed();
}

void TMeshData::Changed() {
  FBoxValid = false;
  if (OnChanged) OnChanged(this);
}

TBoundingBox TMeshData::BoundingBox() const {
  // The version catches writes into the buffer; FBoxValid catches a switch to another buffer. The
  // box stays empty when there are no vertices or no positions.
  if (FBoxValid && FBoxVersion == FVertices->Version()) return FBox;
  FBox = TBoundingBox::Empty();
  const int LCount = FVertices->Length();
  if (LCount > 0 && FVertices->HasFormat(TVertexFormat::Vertex)) {
    TPoint3D LMin = FVertices->Vertices(0), LMax = LMin;
    for (int I = 1; I < LCount; ++I) {
      const TPoint3D P = FVertices->Vertices(I);
      LMin = {std::min(LMin.X, P.X), std::min(LMin.Y, P.Y), std::min(LMin.Z, P.Z)};
      LMax = {std::max(LMax.X, P.X), std::max(LMax.Y, P.Y), std::max(LMax.Z, P.Z)};
    }
    FBox = TBoundingBox(LMin, LMax);
  }
  FBoxVersion = FVertices->Version();
  FBoxValid = true;
  return FBox;
}

std::vector<TPoint3D> TMeshData::FaceCrossProducts() const {
  const TTriangleCorners LTriangles(FIndexBuffer, FVertices->Length());
  // Sized before the format check, so the result always has one entry per triangle, zero for
  // triangles skipped.
  std::vector<TPoint3D> LFaces = ValuesFor<TPoint3D>(size_t(LTriangles.Count()));
  if (!FVertices->HasFormat(TVertexFormat::Vertex)) return LFaces;
  const auto P = ReadView<TPoint3D>(*FVertices, TVertexFormat::Vertex);
  for (int T = 0; T < LTriangles.Count(); ++T) {
    uint32_t C[3];
    if (!LTriangles.Get(T, C)) continue;
    const TPoint3D P0 = P[int(C[0])];
    // (P2 - P0) x (P1 - P0): its length is twice the triangle's area, and its direction follows
    // the winding.
    LFaces[size_t(T)] = (P[int(C[2])] - P0).CrossProduct(P[int(C[1])] - P0);
  }
  return LFaces;
}

std::vector<TPoint3D> TMeshData::CalcFaceNormals(bool APropagateToVertices) {
  std::vector<TPoint3D> LFaces = FaceCrossProducts();
  if (APropagateToVertices && FVertices->HasFormat(TVertexFormat::Normal)) {
    // Weighted by area, so that slivers (a seam closed by a hair-thin triangle) do not
    // tilt the normals of their neighbours.
    const int LVertexCount = FVertices->Length();
    const TTriangleCorners LTriangles(FIndexBuffer, LVertexCount);
    std::vector<TPoint3D> LSums = ValuesFor<TPoint3D>(size_t(LVertexCount));
    // A byte a vertex: a bit each would cost a read and a masked write at every corner.
    std::vector<uint8_t> LUsed(static_cast<size_t>(LVertexCount));
    // The cross products are summed unnormalized, so each face counts in proportion to its area.
    for (int T = 0; T < LTriangles.Count(); ++T) {
      uint32_t C[3];
      if (!LTriangles.Get(T, C)) continue;
      for (uint32_t I : C) {
        LSums[I] += LFaces[T];
        // Vertices on no valid triangle are never marked, so they keep their normal.
        LUsed[I] = true;
      }
    }
    const auto LNormals = WriteView<TPoint3D>(*FVertices, TVertexFormat::Normal);
    for (int I = 0; I < LVertexCount; ++I)
      if (LUsed[I]) LNormals.Set(I, LSums[I].Normalize());
  }
  for (TPoint3D& LFace : LFaces) LFace = LFace.Normalize();
  return LFaces;
}

void TMeshData::CalcSmoothNormals(TCalculateNormalMethod AMethod, float AWeldEpsilon) {
  if (!FVertices->HasFormat(TVertexFormat::Normal)) return;
  if (AMethod == TCalculateNormalMethod::Fastest) {
    // Fastest sums per vertex, with no welding, and ignores AWeldEpsilon.
    CalcFaceNormals(true);
    return;
  }
  const std::vector<TPoint3D> LFaces = FaceCrossProducts();
  const int LVertexCount = FVertices->Length();
  // Vertices at the same position (for example, on both sides of a texture seam) share one group
  // and so end with one normal.
  const std::vector<int> LGroup = WeldPositions(*FVertices, AWeldEpsilon);
  // The sums are indexed by the group's representative, which is a vertex index, so vertex count
  // is their size.
  std::vector<TPoint3D> LSums(LVertexCount);
  std::vector<bool> LUsed(LVertexCount);
  // Slowest: one sum per (position, direction), each added once as a unit vector.
  const float LScale = AWeldEpsilon > 0 ? 1 / AWeldEpsilon : 10000.0f;
  std::map<std::tuple<int, int64_t, int64_t, int64_t>, TPoint3D> LDirections;
  const TTriangleCorners LTriangles(FIndexBuffer, LVertexCount);
  for (int T = 0; T < LTriangles.Count(); ++T) {
    uint32_t C[3];
    if (!LTriangles.Get(T, C)) continue;
    const int G[3] = {LGroup[C[0]], LGroup[C[1]], LGroup[C[2]]};
    // Two corners welded into one: the triangle has no area left.
    if (G[0] == G[1] || G[1] == G[2] || G[0] == G[2]) continue;
    const TPoint3D N = LFaces[T].Normalize();
    for (int LGroupIndex : G) {
      LUsed[LGroupIndex] = true;
      if (AMethod == TCalculateNormalMethod::Slowest) {
        const auto LKey = std::make_tuple(LGroupIndex, int64_t(std::nearbyint(double(N.X) * LScale)),
                                          int64_t(std::nearbyint(double(N.Y) * LScale)),
                                          int64_t(std::nearbyint(double(N.Z) * LScale)));
        // At a cube corner each face's two triangles share a key, so every face counts once
        // however finely it is cut; the corner gets the normalized sum of the three face
        // directions.
        LDirections[LKey] += N;
      } else {
        // Neither Fastest nor Slowest: sums are area-weighted over the welded group.
        LSums[LGroupIndex] += LFaces[T];
      }
    }
  }
  // Empty unless the method is Slowest; each direction adds once as a unit vector.
  for (const auto& [LKey, LSum] : LDirections) LSums[std::get<0>(LKey)] += LSum.Normalize();
  const auto LNormals = WriteView<TPoint3D>(*FVertices, TVertexFormat::Normal);
  for (int I = 0; I < LVertexCount; ++I)
    if (LUsed[LGroup[I]]) LNormals.Set(I, LSums[LGroup[I]].Normalize());
}

void TMeshData::CalcTangentBinormals() {
  const TVertexBuffer& V = *FVertices;
  // All five components are needed; without any one of them nothing is written. Normals must be
  // computed first, because they are read below.
  if (!V.HasFormat(TVertexFormat::Vertex) || !V.HasFormat(TVertexFormat::Normal) ||
      !V.HasFormat(TVertexFormat::Tangent) || !V.HasFormat(TVertexFormat::BiNormal) ||
      !V.HasFormat(TVertexFormat::TexCoord0))
    return;
  const int LVertexCount = V.Length();
  const TTriangleCorners LTriangles(FIndexBuffer, LVertexCount);
  const auto P = ReadView<TPoint3D>(V, TVertexFormat::Vertex);
  const auto UV = ReadView<TPointF>(V, TVertexFormat::TexCoord0);
  std::vector<TPoint3D> LTangents = ValuesFor<TPoint3D>(size_t(LVertexCount));
  std::vector<TPoint3D> LBinormals = ValuesFor<TPoint3D>(size_t(LVertexCount));
  std::vector<uint8_t> LUsed(static_cast<size_t>(LVertexCount));  // a byte a vertex, as above
  for (int T = 0; T < LTriangles.Count(); ++T) {
    uint32_t C[3];
    if (!LTriangles.Get(T, C)) continue;
    const TPoint3D P0 = P[int(C[0])];
    const TPoint3D E1 = P[int(C[1])] - P0;
    const TPoint3D E2 = P[int(C[2])] - P0;
    const TPointF U0 = UV[int(C[0])];
    const TPointF D1 = UV[int(C[1])] - U0;
    const TPointF D2 = UV[int(C[2])] - U0;
    // The determinant of the texture deltas: with D1 = (1, 0) and D2 = (0, 1) it is 1, the tangent
    // is E1 and the binormal E2. A zero determinant sets R to 0, so that triangle adds nothing.
    const double LDet = double(D1.X) * D2.Y - double(D1.Y) * D2.X;
    const float R = LDet != 0 ? float(1 / LDet) : 0.0f;
    const TPoint3D LTangent = (E1 * D2.Y - E2 * D1.Y) * R;
    const TPoint3D LBinormal = (E2 * D1.X - E1 * D2.X) * R;
    for (uint32_t I : C) {
      LTangents[I] += LTangent;
      LBinormals[I] += LBinormal;
      LUsed[I] = true;
    }
  }
  const auto LNormals = ReadView<TPoint3D>(V, TVertexFormat::Normal);
  const auto LTangentsOut = WriteView<TPoint3D>(*FVertices, TVertexFormat::Tangent);
  const auto LBinormalsOut = WriteView<TPoint3D>(*FVertices, TVertexFormat::BiNormal);
  for (int I = 0; I < LVertexCount; ++I) {
    if (!LUsed[I]) continue;
    const TPoint3D N = LNormals[I];
    // Removes the part of the summed tangent that lies along the normal, so the tangent is
    // orthogonal to N.
    const TPoint3D LTangent = (LTangents[I] - N * N.DotProduct(LTangents[I])).Normalize();
    // The binormal is made orthogonal to both the normal and the new tangent.
    const TPoint3D LBinormal =
        (LBinormals[I] - N * N.DotProduct(LBinormals[I]) - LTangent * LTangent.DotProduct(LBinormals[I])).Normalize();
    LTangentsOut.Set(I, LTangent);
    LBinormalsOut.Set(I, LBinormal);
  }
}

void TMeshData::Render(TContext3D& AContext, TMaterial* AMaterial, float AOpacity) const {
  // Nothing is drawn when either buffer is empty. The material may be null.
  if (FVertices->Length() == 0 || FIndexBuffer.Length() == 0) return;
  AContext.DrawPrimitives(TPrimitivesKind::Triangles, FVertices->Buffer(), FIndexBuffer.Buffer(),
                          FVertices->GetVertexDeclarations(), FVertices->VertexSize(), FVertices->Length(),
                          FIndexBuffer.IndexSize(), FIndexBuffer.Length(), AMaterial, AOpacity);
}

bool TMeshData::RayCastIntersect(float AWidth, float AHeight, float ADepth, const TPoint3D& ARayPos,
                                 const TPoint3D& ARayDir, TPoint3D& AIntersection) const {
  const int LVertexCount = FVertices->Length();
  // A zero direction could never advance along the ray, so it counts as a miss.
  if (!FVertices->HasFormat(TVertexFormat::Vertex) || ARayDir.Length() == 0) return false;
  auto LScaled = [&](uint32_t I) {
    const TPoint3D P = FVertices->Vertices(static_cast<int>(I));
    // The positions are scaled per axis here, so the buffer itself is left untouched.
    return TPoint3D(P.X * AWidth, P.Y * AHeight, P.Z * ADepth);
  };
  double LBest = std::numeric_limits<double>::infinity();
  const TTriangleCorners LTriangles(FIndexBuffer, LVertexCount);
  for (int T = 0; T < LTriangles.Count(); ++T) {
    uint32_t C[3];
    if (!LTriangles.Get(T, C)) continue;
    const double LDistance = RayTriangle(ARayPos, ARayDir, LScaled(C[0]), LScaled(C[1]), LScaled(C[2]));
    if (LDistance >= 0 && LDistance < LBest) LBest = LDistance;
  }
  // LBest stays infinite only when no triangle was hit.
  if (!std::isfinite(LBest)) return false;
  AIntersection = TPoint3D(float(ARayPos.X + ARayDir.X * LBest), float(ARayPos.Y + ARayDir.Y * LBest),
                           float(ARayPos.Z + ARayDir.Z * LBest));
  return true;
}

// ---------------------------------------------------------------------------

const TEnumTypeInfo* GetTypeInfo(const TMeshWrapMode*) {
  // The names must follow the order of the TMeshWrapMode values.
  static const TEnumTypeInfo LInfo("TMeshWrapMode", {"Original", "Fit", "Stretch", "Resize"}, sizeof(TMeshWrapMode));
  return &LInfo;
}

TClass TCustomMesh::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCustomMesh>("TCustomMesh", "FMX.Objects3D", TControl3D::ClassInfo())
          .Property("MaterialSource", &TCustomMesh::MaterialSource, &TCustomMesh::SetMaterialSource)
          .Property("WrapMode", &TCustomMesh::WrapMode, &TCustomMesh::SetWrapMode)
          .Default(TMeshWrapMode::Stretch)
          .Build();
  return LInfo;
}

void TCustomMesh::Construct(TComponent* AOwner) {
  TControl3D::Construct(AOwner);
  FData.reset(new TMeshData());
  // The data belongs to this mesh through FData, so its change handler can call back into the
  // mesh.
  FData->OnChanged = [this](TObject* ASender) { DataChanged(ASender); };
}

TCustomMesh::~TCustomMesh() {
  // Unhooked, so a source that outlives the mesh never calls a freed mesh.
  if (FMaterialSource) FMaterialSource->RemoveChangeHandler(FMaterialHandler);
}

void TCustomMesh::SetMaterialSource(TMaterialSource* AValue) {
  if (FMaterialSource == AValue) return;
  if (FMaterialSource) {
    FMaterialSource->RemoveChangeHandler(FMaterialHandler);
    // Both the change handler and the free notification are dropped from the old source before the
    // new one is hooked.
    FMaterialSource->RemoveFreeNotification(this);
  }
  FMaterialSource = AValue;
  if (FMaterialSource) {
    FMaterialSource->FreeNotification(this);
    FMaterialHandler = FMaterialSource->AddChangeHandler([this](TMaterialSource*) { Repaint(); });
  }
  Repaint();
}

void TCustomMesh::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl3D::Notification(AComponent, AOperation);
  // The source is going away, so only the pointer is cleared; its handler list goes with it.
  if (AOperation == opRemove && AComponent == FMaterialSource) FMaterialSource = nullptr;
}

void TCustomMesh::SetWrapMode(TMeshWrapMode AValue) {
  if (FWrapMode == AValue) return;
  FWrapMode = AValue;
  DataChanged(this);
}

void TCustomMesh::DataChanged(TObject*) {
  if (FWrapMode == TMeshWrapMode::Resize) {
    const TBoundingBox LBox = FData->BoundingBox();
    // Resize gives the control the size of the data's box; the mesh matrix stays the identity.
    SetSize(LBox.Width(), LBox.Height(), LBox.Depth());
  }
  Repaint();
}

TMatrix3D TCustomMesh::GetMeshMatrix() const {
  // Original and Resize draw the data as it is.
  if (FWrapMode != TMeshWrapMode::Fit && FWrapMode != TMeshWrapMode::Stretch) return TMatrix3D::Identity;
  const TBoundingBox LBox = FData->BoundingBox();
  const float LData[3] = {LBox.Width(), LBox.Height(), LBox.Depth()};
  const float LSize[3] = {Width(), Height(), Depth()};
  float LScale[3];
  float LFit = std::numeric_limits<float>::max();
  for (int I = 0; I < 3; ++I) {
    // A flat axis of the data keeps its scale.
    LScale[I] = LData[I] > 0 ? LSize[I] / LData[I] : 1.0f;
    if (LData[I] > 0) LFit = std::min(LFit, LScale[I]);
  }
  if (FWrapMode == TMeshWrapMode::Fit) {
    // Fit takes the smallest scale of the non-flat axes, 0.25 in that example; when every axis is
    // flat, it falls back to 1.
    if (LFit == std::numeric_limits<float>::max()) LFit = 1;
    LScale[0] = LScale[1] = LScale[2] = LFit;
  }
  // Points are multiplied on the left, so the data is centred on the origin first and then scaled.
  return TMatrix3D::CreateTranslation(-LBox.CenterPoint()) *
         TMatrix3D::CreateScaling(TPoint3D(LScale[0], LScale[1], LScale[2]));
}

void TCustomMesh::Render() {
  TContext3D* LContext = Context();
  if (!LContext) return;
  // The mesh matrix is applied before the control's own placement.
  LContext->SetMatrix(GetMeshMatrix() * AbsoluteMatrix());
  FData->Render(*LContext, TMaterialSource::ValidMaterial(FMaterialSource), AbsoluteOpacity());
}

bool TCustomMesh::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection) {
  const TMatrix3D LMesh = GetMeshMatrix();
  const TMatrix3D LInverse = LMesh.Inverse();
  const TPoint3D LPos = ARayPos * LInverse;
  // A direction is the difference of two moved points, so the translation of the matrix cancels
  // out.
  const TPoint3D LDir = ARayDir * LInverse - TPoint3D::Zero * LInverse;
  TPoint3D LHit;
  // Scales of 1: the inverse mesh matrix has already put the ray in the data's own units.
  if (!FData->RayCastIntersect(1, 1, 1, LPos, LDir, LHit)) return false;
  // The hit is found in data space and mapped back by the mesh matrix.
  AIntersection = LHit * LMesh;
  return true;
}

}  // namespace vantrel
