/*
 * Builds a unit cube centred on the origin whose six faces are split into a grid of quads: width
 * by depth cells on the two Y faces, width by height on the Z faces, depth by height on the X
 * faces. RebuildMesh sizes the mesh data's buffers for the exact quad count, walks each face grid
 * with ForEachStep and hands every quad's corners to TQuadWriter, which appends four vertices and
 * six indices at the next free slots. After tangents are computed, a static rebuild moves the
 * geometry into the mesh definition through ApplyMeshToStaticDefinition, which empties the mesh
 * data. Construct creates the cube's own geometry definition before the first rebuild, and each
 * subdivision setter rebuilds.
 */
#include "lib/scene/cube.h"

#include <array>
#include <functional>

#include "platform/rtl/class_registry.h"
#include "platform/rtl/rtl_math.h"

namespace vantrel {

namespace {

// Upper clamp for each subdivision count; with all three at 1024 the cube has 6 x 1024 x 1024 =
// 6,291,456 quads, so 25,165,824 vertices and 37,748,736 indices, which still fit the int counts
// used below.
constexpr int32_t MaxSubdivisions = 1024;

// Normal and colour shared by all four vertices of every quad written for one face.
struct TFace {
  TPoint3D Normal;
  TAlphaColorF Color;
};
// A, B: the -Y and +Y faces; C, D: +Z and -Z; E, F: +X and -X.
constexpr TFace FaceA{{0, -1, 0}, {1, 0, 0, 1}};
constexpr TFace FaceB{{0, 1, 0}, {0, 1, 0, 1}};
constexpr TFace FaceC{{0, 0, 1}, {0, 0, 1, 1}};
constexpr TFace FaceD{{0, 0, -1}, {0, 1, 1, 1}};
constexpr TFace FaceE{{1, 0, 0}, {1, 0, 1, 1}};
constexpr TFace FaceF{{-1, 0, 0}, {1, 1, 0, 1}};

// Writes quads one after the other: four vertices and six indices each.
class TQuadWriter {
 public:
  // Holds references to the mesh data's buffers, so those buffers must already have their final
  // lengths and must outlive the writer; FQuad starts at 0, so the first quad lands at vertex 0.
  explicit TQuadWriter(TMeshData& AData) : FVertices(AData.VertexBuffer()), FIndices(AData.IndexBuffer()) {}

  // ATexCoord maps a corner to its texture coordinate.
  void Add(const TFace& AFace, const std::array<TPoint3D, 4>& ACorners,
           const std::function<TPointF(const TPoint3D&)>& ATexCoord) {
    // First vertex slot of this quad: the third quad (FQuad 2) writes vertices 8 to 11.
    const int B = 4 * FQuad;
    for (int I = 0; I < 4; ++I) {
      FVertices.SetVertices(B + I, ACorners[size_t(I)]);
      FVertices.SetNormals(B + I, AFace.Normal);
      // Colour goes to colour set 0, the ColorF0 format the mesh's vertex layout declares.
      FVertices.SetColorF(0, B + I, AFace.Color);
      FVertices.SetTexCoord0(B + I, ATexCoord(ACorners[size_t(I)]));
    }
    // First index slot of this quad: the third quad writes indices 12 to 17.
    const int I = 6 * FQuad;
    const uint32_t Q = uint32_t(B);
    // Two triangles, corners (0,2,1) and (0,3,2), sharing the diagonal from corner 0 to corner 2;
    // with B = 8 this gives 8,10,9,8,11,10. The winding decides which side is the front, so each
    // caller must pass the corners in the order that makes its face point outward.
    const uint32_t LIndices[6] = {Q, Q + 2, Q + 1, Q, Q + 3, Q + 2};
    for (int K = 0; K < 6; ++K) FIndices.SetIndices(I + K, LIndices[K]);
    // Next call appends after this quad; the writer never revisits a slot.
    ++FQuad;
  }

 private:
  TVertexBuffer& FVertices;
  TIndexBuffer& FIndices;
  int FQuad = 0;
};

// The cursor positions along a side of N steps: -0.5, -0.5 + 1/N, ...
template <class F>
void ForEachStep(int N, const F& AProc) {
  // For N = 4 the step is 0.25 and the cursor takes -0.5, -0.25, 0, 0.25; the caller adds the same
  // step to reach each cell's far edge, so the last cell ends at 0.5.
  const float LStep = 1.0f / float(N);
  float C = -0.5f;
  for (int I = 0; I < N; ++I, C += LStep) AProc(C);
}

}  // namespace

void ApplyMeshToStaticDefinition(TVantrelMesh& AMesh) {
  auto* LDef = dynamic_cast<TMeshDef*>(AMesh.Def());
  TMeshData* LData = AMesh.MeshData();
  // A mesh without a mesh definition or without mesh data is left unchanged.
  if (!LDef || !LData) return;
  LDef->SetIsStatic(false);
  try {
    // The box is recomputed from the full geometry while it is still in the mesh data; after the
    // buffers are set to length 0 below there is nothing left to compute it from.
    LData->BoundingBoxNeedsUpdate();
    (void)LData->BoundingBox();
    AMesh.DoParentChanged(AMesh.Parent());
    // Geometry is copied into the definition before the mesh data's buffers are emptied; swapping
    // these steps would hand over empty buffers.
    LDef->ApplyFromMeshData(LData);
    LData->VertexBuffer().SetLength(0);
    LData->IndexBuffer().SetLength(0);
  } catch (...) {
    // The flag is restored before the exception travels on, so a failed step still leaves the
    // definition static.
    LDef->SetIsStatic(true);
    throw;
  }
  LDef->SetIsStatic(true);
}

// Registers the three subdivision properties with default 1 and their backing fields; the class
// record is built once, on first call, in a function-local static.
TClass TVantrelCube::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelCube>("TVantrelCube", "Vantrel.Cube", TVantrelMesh::ClassInfo())
          .Property("SubdivisionsWidth", &TVantrelCube::SubdivisionsWidth, &TVantrelCube::SetSubdivisionsWidth)
          .Default(1)
          .Property("SubdivisionsHeight", &TVantrelCube::SubdivisionsHeight, &TVantrelCube::SetSubdivisionsHeight)
          .Default(1)
          .Property("SubdivisionsDepth", &TVantrelCube::SubdivisionsDepth, &TVantrelCube::SetSubdivisionsDepth)
          .Default(1)
          .Field("FSubdivisionsWidth", &TVantrelCube::FSubdivisionsWidth)
          .Field("FSubdivisionsHeight", &TVantrelCube::FSubdivisionsHeight)
          .Field("FSubdivisionsDepth", &TVantrelCube::FSubdivisionsDepth)
          .Build();
  return LInfo;
}

void TVantrelCube::Construct(TComponent* AOwner) {
  TVantrelMesh::Construct(AOwner);
  // All counts start at 1, which gives 6 quads: 24 vertices and 36 indices.
  FSubdivisionsWidth = FSubdivisionsHeight = FSubdivisionsDepth = 1;
  // Must come before the first rebuild: the static step needs a mesh definition on this mesh, and
  // without one ApplyMeshToStaticDefinition returns without doing anything.
  CreateOwnGeometryDef();
  RebuildMesh(true);
}

void TVantrelCube::SetSubdivisions(int32_t& AField, int32_t AValue) {
  // The equality check compares the raw value before clamping, so setting 2000 on a field already
  // at 1024 still clamps to 1024 and rebuilds.
  if (AField == AValue) return;
  // Out-of-range values are clamped, not refused: 0 or a negative count becomes 1, 5000 becomes
  // 1024.
  AField = EnsureRange(AValue, 1, MaxSubdivisions);
  RebuildMesh(true);
}

void TVantrelCube::SetSubdivisionsWidth(int32_t AValue) { SetSubdivisions(FSubdivisionsWidth, AValue); }
void TVantrelCube::SetSubdivisionsHeight(int32_t AValue) { SetSubdivisions(FSubdivisionsHeight, AValue); }
void TVantrelCube::SetSubdivisionsDepth(int32_t AValue) { SetSubdivisions(FSubdivisionsDepth, AValue); }

void TVantrelCube::Resize3D() {
  // The absolute matrix is brought up to date before the base class handles the resize.
  RecalcAbsolute();
  TVantrelMesh::Resize3D();
}

void TVantrelCube::RebuildMesh(bool AIsStatic) {
  TMeshData* LData = MeshData();
  if (!LData) return;
  // Each cell's size in the unit cube: W = 2 gives dx = 0.5.
  const int W = FSubdivisionsWidth, H = FSubdivisionsHeight, D = FSubdivisionsDepth;
  const float dx = 1.0f / float(W), dy = 1.0f / float(H), dz = 1.0f / float(D);
  // Exact quad count: W = 2, H = 3, D = 1 gives 4 + 6 + 12 = 22 quads, so 88 vertices and 132
  // indices.
  const int LQuads = 2 * W * D + 2 * D * H + 2 * W * H;
  // The vertex buffer passes through length 0 before taking its new length; every slot of both
  // buffers is then written by the loops below, which produce exactly LQuads quads.
  LData->VertexBuffer().SetLength(0);
  LData->VertexBuffer().SetLength(4 * LQuads);
  LData->IndexBuffer().SetLength(6 * LQuads);
  TQuadWriter LWriter(*LData);
  // The -Y and +Y faces: D rows of W cells each; the two faces list corners in opposite orders so
  // that both wind outward.
  ForEachStep(D, [&](float z) {
    ForEachStep(W, [&](float x) {
      // u follows x, v runs against z: the corner (-0.5, -0.5, -0.5) maps to (0, 1).
      LWriter.Add(FaceA, {{{x, -0.5f, z}, {x + dx, -0.5f, z}, {x + dx, -0.5f, z + dz}, {x, -0.5f, z + dz}}},
                  [](const TPoint3D& C) { return TPointF(C.X + 0.5f, 0.5f - C.Z); });
    });
    ForEachStep(W, [&](float x) {
      LWriter.Add(FaceB, {{{x + dx, 0.5f, z + dz}, {x + dx, 0.5f, z}, {x, 0.5f, z}, {x, 0.5f, z + dz}}},
                  [](const TPoint3D& C) { return TPointF(C.X + 0.5f, C.Z + 0.5f); });
    });
  });
  // The +Z and -Z faces: H rows of W cells each.
  ForEachStep(H, [&](float y) {
    ForEachStep(W, [&](float x) {
      // On +Z, u runs against x: u is 1 at x = -0.5 and 0 at x = 0.5.
      LWriter.Add(FaceC, {{{x, y, 0.5f}, {x + dx, y, 0.5f}, {x + dx, y + dy, 0.5f}, {x, y + dy, 0.5f}}},
                  [](const TPoint3D& C) { return TPointF(0.5f - C.X, C.Y + 0.5f); });
    });
    ForEachStep(W, [&](float x) {
      LWriter.Add(FaceD, {{{x + dx, y + dy, -0.5f}, {x + dx, y, -0.5f}, {x, y, -0.5f}, {x, y + dy, -0.5f}}},
                  [](const TPoint3D& C) { return TPointF(C.X + 0.5f, C.Y + 0.5f); });
    });
  });
  // The +X and -X faces: H rows of D cells each; on -X, u runs against z as on +Z it runs against
  // x.
  ForEachStep(H, [&](float y) {
    ForEachStep(D, [&](float z) {
      LWriter.Add(FaceE, {{{0.5f, y, z}, {0.5f, y + dy, z}, {0.5f, y + dy, z + dz}, {0.5f, y, z + dz}}},
                  [](const TPoint3D& C) { return TPointF(C.Z + 0.5f, C.Y + 0.5f); });
    });
    ForEachStep(D, [&](float z) {
      LWriter.Add(FaceF, {{{-0.5f, y, z}, {-0.5f, y, z + dz}, {-0.5f, y + dy, z + dz}, {-0.5f, y + dy, z}}},
                  [](const TPoint3D& C) { return TPointF(0.5f - C.Z, C.Y + 0.5f); });
    });
  });
  // Tangents and binormals are computed only after all positions, normals and texture coordinates
  // are written.
  TMeshDef::CalcTangentBinormals(LData);
  // A non-static rebuild keeps the geometry in the mesh data.
  if (AIsStatic) ApplyMeshToStaticDefinition(*this);
}

void InitializeCube() { RegisterClass(TVantrelCube::ClassInfo()); }
void FinalizeCube() { UnRegisterClass(TVantrelCube::ClassInfo()); }

}  // namespace vantrel
