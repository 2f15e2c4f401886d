/*
 * Builds the flat and spherical terrain meshes that the header describes. RebuildPlane or
 * BuildSphereGrid first lays out the vertex buffer and a 32-bit index buffer through
 * TVertexWriter. The helper's build methods then sample a height map, or a smoothed copy of it,
 * through WithHeightSource and THeightSampler, and move each vertex. The flat grid raises vertices
 * along y by writing positions straight into the interleaved buffer; the sphere pushes them out
 * along their normals. Both end by recomputing normals and tangents and flagging the bounding box.
 * Exceptions come back with the builder's prefix.
 */
#include "lib/scene/terrain_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/canvas.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/rtl_math.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

constexpr char SRebuildPlaneFailed[] = "TVantrelTerrain.RebuildPlane(): ";
constexpr char SRebuildTerrainFailed[] = "TVantrelTerrain.RebuildTerrain(): ";
// Only SmoothHeightMap checks this limit. The sphere's copy calls SmoothPixels directly, so it is
// smoothed at any width.
constexpr int MaxSmoothWidth = 4096;
// Byte of the red channel in the mapped BGRA pixels.
constexpr int RedByte = 2;

// Writes the components of one vertex in place: only those the buffer's layout holds.
class TVertexWriter {
 public:
  // An offset below zero marks a component the layout does not hold. Set and SetTexCoord skip it,
  // so that component keeps the zeros ResetMeshData gave it.
  explicit TVertexWriter(TVertexBuffer& ABuffer)
      : FBase(ABuffer.Buffer()),
        FStride(size_t(ABuffer.VertexSize())),
        FPosition(ABuffer.Offset(TVertexFormat::Vertex)),
        FNormal(ABuffer.Offset(TVertexFormat::Normal)),
        FTexCoord(ABuffer.Offset(TVertexFormat::TexCoord0)) {}

  void Set(int AIndex, const TPoint3D& APosition, const TPoint3D& ANormal, const TPointF& ATexCoord) const {
    // Vertices are interleaved records of FStride bytes. memcpy makes no assumption about how the
    // component offsets are aligned.
    uint8_t* V = FBase + size_t(AIndex) * FStride;
    if (FPosition >= 0) std::memcpy(V + FPosition, &APosition, sizeof(TPoint3D));
    if (FNormal >= 0) std::memcpy(V + FNormal, &ANormal, sizeof(TPoint3D));
    if (FTexCoord >= 0) std::memcpy(V + FTexCoord, &ATexCoord, sizeof(TPointF));
  }
  void SetTexCoord(int AIndex, const TPointF& ATexCoord) const {
    if (FTexCoord >= 0) std::memcpy(FBase + size_t(AIndex) * FStride + FTexCoord, &ATexCoord, sizeof(TPointF));
  }

 private:
  uint8_t* FBase;
  size_t FStride;
  int FPosition, FNormal, FTexCoord;
};

// Empties the mesh data and gives it room for the grid: new vertices are zero in every
// component, indices are 32-bit.
void ResetMeshData(TMeshData& AData, int AVertices, int AIndices) {
  TVertexBuffer& LVertices = AData.VertexBuffer();
  // Shrinking to zero before growing drops the old vertices, so every vertex of the new grid
  // starts from zero rather than from the previous mesh's values.
  LVertices.SetLength(0);
  LVertices.SetLength(AVertices);
  // Indices32 and both builders write uint32_t values directly, so an index buffer of any other
  // format is replaced by an empty 32-bit one before it is sized.
  if (AData.IndexBuffer().Format() != TIndexFormat::UInt32) AData.IndexBuffer().Assign(TIndexBuffer(0, TIndexFormat::UInt32));
  AData.IndexBuffer().SetLength(AIndices);
  AData.BoundingBoxNeedsUpdate();
}

// Valid only after ResetMeshData, which sets the 32-bit format.
uint32_t* Indices32(TMeshData& AData) { return reinterpret_cast<uint32_t*>(AData.IndexBuffer().Buffer()); }

// APasses in-place box-filter passes over the mapped pixels (see SmoothHeightMap).
void SmoothPixels(const TBitmapData& AData, uint8_t APasses) {
  const int W = AData.Width, H = AData.Height;
  // Each pass works in place, row by row, so the row above and the pixel to the left already hold
  // this pass's values when a pixel is averaged. The first and last rows and columns are read but
  // never written.
  for (int LPass = 0; LPass < APasses; ++LPass)
    for (int Y = 1; Y < H - 1; ++Y) {
      uint8_t* LAbove = AData.GetScanline(Y - 1);
      uint8_t* LRow = AData.GetScanline(Y);
      uint8_t* LBelow = AData.GetScanline(Y + 1);
      for (int X = 1; X < W - 1; ++X) {
        unsigned LSum = 0;
        for (int D = -1; D <= 1; ++D) {
          // Only the red byte of each of the nine neighbours is summed. The sum is at most 9 x
          // 255, and the division truncates: reds summing to 1000 give 111.
          const size_t C = size_t(X + D) * 4 + RedByte;
          LSum += unsigned(LAbove[C]) + unsigned(LRow[C]) + unsigned(LBelow[C]);
        }
        uint8_t* P = LRow + size_t(X) * 4;
        const auto LValue = uint8_t(LSum / 9);
        // The average goes to blue, green and red alike; alpha (byte 3) is left unchanged.
        P[0] = P[1] = P[2] = LValue;
      }
    }
}

// The red value of the pixel nearest to (AX, AY) in 0..1 of the map's size.
struct THeightSampler {
  const TBitmapData& Data;
  float Scale;
  // A coordinate in 0..1 maps to a column by rounding Width x U and clamping. For a 256-wide map,
  // U = 0.5 gives 128, and U = 1 gives 256, clamped to 255.
  int Column(double AU) const { return int(EnsureRange<int64_t>(Round(Data.Width * AU), 0, Data.Width - 1)); }
  int Row(double AV) const { return int(EnsureRange<int64_t>(Round(Data.Height * AV), 0, Data.Height - 1)); }
  float At(int AColumn, int ARow) const {
    // Red 128 with Scale 2 gives 128 / 255 x 2, about 1.004.
    return float(Data.GetScanline(ARow)[size_t(AColumn) * 4 + RedByte]) / 255.0f * Scale;
  }
};

// Runs AProc with the source a height map is sampled from: the map itself, or a copy
// made by AMakeCopy and smoothed. The mapping is undone and the copy freed afterwards.
template <class FCopy, class FProc>
void WithHeightSource(const TBitmap* AHeightMap, int32_t ASmoothing, const FCopy& AMakeCopy, const FProc& AProc) {
  // Owns the smoothed copy, if one is made, and frees it when the function returns.
  TObjectPtr<TBitmap> LCopy;
  TBitmap* LSource = const_cast<TBitmap*>(AHeightMap);
  if (ASmoothing > 0) {
    LCopy.reset(AMakeCopy());
    LSource = LCopy.get();
  }
  TBitmapData LData;
  // If the source cannot be mapped, AProc never runs and the mesh keeps its unraised geometry.
  if (!LSource->Map(TMapAccess::Read, LData)) return;
  try {
    AProc(LData);
  } catch (...) {
    LSource->Unmap(LData);
    throw;
  }
  LSource->Unmap(LData);
}

void CalcFlatNormalsAndTangents(TMeshData& AData) {
  (void)AData.CalcFaceNormals();
  AData.CalcTangentBinormals();
}

}  // namespace

void RebuildPlane(TMeshData* AMeshData, int32_t AW, int32_t AH, bool ATwoFace) {
  if (!AMeshData) return;
  try {
    // Sides outside 1..4096 are clamped, not rejected: 0 gives 1, and 5000 gives 4096.
    const int W = EnsureRange(AW, TerrainMinResolution, TerrainMaxResolution);
    const int H = EnsureRange(AH, TerrainMinResolution, TerrainMaxResolution);
    // b is the vertex count per row, c the front vertex count and f the front index count. With W
    // = 2 and H = 1: b = 3, c = 6, f = 12, doubled to 12 vertices and 24 indices with two faces.
    const int b = W + 1;
    const int c = b * (H + 1);
    const int f = 6 * W * H;
    ResetMeshData(*AMeshData, ATwoFace ? 2 * c : c, ATwoFace ? 2 * f : f);
    const TVertexWriter LWriter(AMeshData->VertexBuffer());
    for (int r = 0; r <= H; ++r) {
      const double v = double(r) / H;
      for (int k = 0; k <= W; ++k) {
        const double u = double(k) / W;
        // Row r and column k give u and v in 0..1. The position centres them on the origin, while
        // the texture coordinate keeps them as they are.
        const TPoint3D P(float(u - 0.5), 0, float(v - 0.5));
        const TPointF T{float(u), float(v)};
        // The front vertex and its back copy sit at the same place, c indices apart, with opposite
        // normals.
        LWriter.Set(k + b * r, P, TPoint3D(0, -1, 0), T);
        if (ATwoFace) LWriter.Set(c + k + b * r, P, TPoint3D(0, 1, 0), T);
      }
    }
    uint32_t* I = Indices32(*AMeshData);
    for (int g = 0; g < H; ++g) {
      const int h = g + 1;
      for (int k = 0; k < W; ++k) {
        // Each cell (k, g) owns six indices: two triangles joining row g to row h = g + 1. For W =
        // 2, H = 1 and cell 0 they are 4, 1, 3 and 3, 1, 0.
        uint32_t* Q = I + 6 * (k + size_t(W) * g);
        Q[0] = uint32_t(k + 1 + b * h);
        Q[1] = uint32_t(k + 1 + b * g);
        Q[2] = uint32_t(k + b * h);
        Q[3] = uint32_t(k + b * h);
        Q[4] = uint32_t(k + 1 + b * g);
        Q[5] = uint32_t(k + b * g);
        if (!ATwoFace) continue;
        // The back copy's indices start f further on and point into the copied vertices (offset
        // c). They run the other way round, so its triangles face the other side.
        uint32_t* R = I + f + 6 * (k + size_t(W) * g);
        R[0] = uint32_t(c + k + b * g);
        R[1] = uint32_t(c + k + 1 + b * g);
        R[2] = uint32_t(c + k + b * h);
        R[3] = uint32_t(c + k + b * h);
        R[4] = uint32_t(c + k + 1 + b * g);
        R[5] = uint32_t(c + k + 1 + b * h);
      }
    }
  } catch (const Exception& E) {
    // Only Exception and the types derived from it are caught; they are raised again with the
    // plane prefix.
    throw Exception(SRebuildPlaneFailed + E.Message());
  }
}

void BuildSphereGrid(TMeshData* AMeshData, int32_t AA, int32_t AH) {
  if (!AMeshData) return;
  // Fewer than 3 segments or 2 rings are raised to those limits.
  const int A = EnsureRange(AA, 3, TerrainMaxResolution);
  const int H = EnsureRange(AH, 2, TerrainMaxResolution);
  // Each ring has A + 1 vertices: the last repeats the first place with u = 1, so the texture does
  // not wrap back across the seam. The far pole has only A vertices, one per segment, so the
  // vertex count is one less than c x (H + 1).
  const int c = A + 1;
  ResetMeshData(*AMeshData, c * (H + 1) - 1, 6 * A * (H - 1));
  const TVertexWriter LWriter(AMeshData->VertexBuffer());
  uint32_t* I = Indices32(*AMeshData);
  const float LStepT = float(std::numbers::pi / H);
  const float LStepP = float(2 * std::numbers::pi / A);
  // Latitude starts at -pi/2 and steps by pi/H. Ring H is never built; its place is the pole
  // written at c x H + j. Both angles are accumulated by addition, so rounding error builds up
  // over the rings.
  float t = float(-std::numbers::pi / 2);
  for (int i = 0; i < H; ++i, t += LStepT) {
    float p = 0;
    for (int j = 0; j < A; ++j, p += LStepP) {
      const TPoint3D d(std::cos(t) * std::cos(p), std::sin(t), std::cos(t) * std::sin(p));
      const int l = c * i + j;
      LWriter.Set(l, d * 0.5f, d, TPointF(float(j) / A, float(i) / H));
      // The seam vertex is written together with the ring's first vertex, at the same place and
      // with the same normal.
      if (j == 0) LWriter.Set(c * i + A, d * 0.5f, d, TPointF(1, float(i) / H));
      const float LPoleU = (float(j) + 0.5f) / A;
      // Ring 0 lies on the first pole (cos t = 0), so all its vertices meet. Each gets u at the
      // middle of its segment, so each pole triangle samples its own slice of the texture.
      if (i == 0) {
        LWriter.SetTexCoord(l, TPointF(LPoleU, 0));
        *I++ = uint32_t(j);
        *I++ = uint32_t(c + j + 1);
        *I++ = uint32_t(c + j);
      } else if (i < H - 1) {
        *I++ = uint32_t(l);
        *I++ = uint32_t(l + c + 1);
        *I++ = uint32_t(l + c);
        *I++ = uint32_t(l);
        *I++ = uint32_t(l + 1);
        *I++ = uint32_t(l + c + 1);
      }
      // Ring 0 and ring H - 1 each add 3 A indices, and each ring between them adds 6 A. That
      // totals the 6 A (H - 1) reserved earlier; with H = 2, only the two pole fans are made.
      if (i == H - 1) {
        // Far pole: A vertices at (0, 0.5, 0), each with its segment's middle u and v = 1.
        LWriter.Set(c * H + j, TPoint3D(0, 0.5f, 0), TPoint3D(0, 1, 0), TPointF(LPoleU, 1));
        *I++ = uint32_t(l);
        *I++ = uint32_t(l + 1);
        *I++ = uint32_t(c * H + j);
      }
    }
  }
}

bool SmoothHeightMap(TBitmap* ABitmap, int32_t APasses) {
  // The width limit is checked before mapping, so an over-wide map is left as it was.
  if (!ABitmap || ABitmap->Width() > MaxSmoothWidth) return false;
  TBitmapData LData;
  if (!ABitmap->Map(TMapAccess::ReadWrite, LData)) return false;
  // The pass count is cut to a byte: 300 becomes 44, and 256 gives no passes.
  SmoothPixels(LData, uint8_t(APasses));
  ABitmap->Unmap(LData);
  return true;
}

void TVantrelTerrainHelper::BuildTerrainFromHeightMap(TMeshData* AMeshData, int32_t ASubDivWidth,
                                                      int32_t ASubDivHeight, bool ATwoFace,
                                                      const TBitmap* AHeightMap, float AHeightScale,
                                                      int32_t ASmoothing) {
  if (!AMeshData) return;
  try {
    // The plane is always rebuilt first, so the old heights are gone even when no map is given or
    // the map cannot be mapped.
    RebuildPlane(AMeshData, ASubDivWidth, ASubDivHeight, ATwoFace);
    if (!AHeightMap || AHeightMap->IsEmpty()) {
      CalcFlatNormalsAndTangents(*AMeshData);
      return;
    }
    // A full-size copy smoothed through SmoothHeightMap. A copy wider than 4096 pixels is sampled
    // unsmoothed, because that call's false result is ignored.
    auto LSmoothedCopy = [&] {
      TBitmap* LCopy = New<TBitmap>();
      LCopy->Assign(const_cast<TBitmap*>(AHeightMap));
      (void)SmoothHeightMap(LCopy, ASmoothing);
      return LCopy;
    };
    WithHeightSource(AHeightMap, ASmoothing, LSmoothedCopy, [&](const TBitmapData& AData) {
      const THeightSampler LSampler{AData, AHeightScale};
      TVertexBuffer& LVertices = AMeshData->VertexBuffer();
      // Without vertices or a position component there is nothing to raise; normals are still
      // recomputed below.
      if (LVertices.Length() == 0 || !LVertices.HasFormat(TVertexFormat::Vertex)) return;
      // Straight through the interleaved records: a million vertices at full resolution.
      uint8_t* LBase = static_cast<uint8_t*>(LVertices.ComponentPtr(TVertexFormat::Vertex, 0));
      const size_t LStride = size_t(LVertices.VertexSize());
      for (int I = 0; I < LVertices.Length(); ++I) {
        TPoint3D P;
        std::memcpy(&P, LBase + size_t(I) * LStride, sizeof(P));
        // Position x and z run from -0.5 to 0.5, so adding 0.5 gives sampling coordinates in 0..1:
        // on a 256-wide map, x = 0.25 reads column 192. Back copies get the same height, since
        // every vertex is visited.
        const float h = LSampler.At(LSampler.Column(double(P.X) + 0.5), LSampler.Row(double(P.Z) + 0.5));
        P.Y = std::min(P.Y, -h);
        std::memcpy(LBase + size_t(I) * LStride, &P, sizeof(P));
      }
    });
    // The slopes as the heights made them: each vertex's normal from the triangles around
    // it (the back copy's face the other way), tangents along the texture's u.
    CalcFlatNormalsAndTangents(*AMeshData);
    AMeshData->BoundingBoxNeedsUpdate();
  } catch (const Exception& E) {
    throw Exception(SRebuildTerrainFailed + E.Message());
  }
}

void TVantrelTerrainHelper::BuildSphereTerrainFromHeightMap(TMeshData* AMeshData, int32_t ASubDivAxes,
                                                            int32_t ASubDivHeight, bool ATwoFace,
                                                            const TBitmap* AHeightMap, float AHeightScale,
                                                            int32_t ASmoothing) {
  (void)ATwoFace;
  if (!AMeshData) return;
  try {
    BuildSphereGrid(AMeshData, ASubDivAxes, ASubDivHeight);
    if (!AHeightMap || AHeightMap->IsEmpty()) {
      CalcFlatNormalsAndTangents(*AMeshData);
      return;
    }
    // The map drawn onto one pixel per grid cell, then smoothed (whatever its width).
    auto LSmoothedCopy = [&] {
      // The pointer owns the copy until it is released to WithHeightSource, so an exception while
      // drawing frees it.
      TObjectPtr<TBitmap> LCopy(New<TBitmap>());
      // One pixel per segment and per ring, taken from the raw arguments. These are not clamped
      // the way BuildSphereGrid clamps them, so the pixel grid can differ from the vertex grid.
      LCopy->SetSize(std::max(ASubDivAxes, 1), std::max(ASubDivHeight, 1));
      TCanvas* LCanvas = LCopy->Canvas();
      // If the scene cannot begin, the copy stays undrawn and is sampled as it is.
      if (LCanvas->BeginScene()) {
        auto* LMap = const_cast<TBitmap*>(AHeightMap);
        LCanvas->DrawBitmap(LMap, TRectF(0, 0, float(LMap->Width()), float(LMap->Height())),
                            TRectF(0, 0, float(LCopy->Width()), float(LCopy->Height())), 1.0f, true);
        LCanvas->EndScene();
      }
      TBitmapData LData;
      if (LCopy->Map(TMapAccess::ReadWrite, LData)) {
        // A failed mapping leaves the drawn copy unsmoothed.
        SmoothPixels(LData, uint8_t(ASmoothing));
        LCopy->Unmap(LData);
      }
      return LCopy.release();
    };
    WithHeightSource(AHeightMap, ASmoothing, LSmoothedCopy, [&](const TBitmapData& AData) {
      const THeightSampler LSampler{AData, AHeightScale};
      TVertexBuffer& LVertices = AMeshData->VertexBuffer();
      const bool LHasNormals = LVertices.HasFormat(TVertexFormat::Normal);
      for (int I = 0; I < LVertices.Length(); ++I) {
        const TPointF T = LVertices.TexCoord0(I);
        // Texture coordinates are already in 0..1, so they index the map directly. The first pole
        // samples row 0 and the far pole the last row.
        const float h = LSampler.At(LSampler.Column(T.X), LSampler.Row(T.Y));
        // Without normals N is zero, so no vertex moves. Positions start at radius 0.5 along their
        // unit normal, so a vertex ends at radius 0.5 + h.
        const TPoint3D N = LHasNormals ? LVertices.Normals(I) : TPoint3D();
        LVertices.SetVertices(I, LVertices.Vertices(I) + N * h);
      }
    });
    // Normals of the raised surface, joined across the seam and at the poles, where the
    // grid repeats its vertices.
    AMeshData->CalcSmoothNormals(TCalculateNormalMethod::Default);
    AMeshData->CalcTangentBinormals();
    AMeshData->BoundingBoxNeedsUpdate();
  } catch (const Exception& E) {
    throw Exception(SRebuildTerrainFailed + E.Message());
  }
}

}  // namespace vantrel
