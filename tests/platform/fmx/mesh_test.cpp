// Vertex and index buffers and mesh data: layouts, growing buffers, normals of a cube
// and a sphere against their closed forms, ray casts against a brute-force reference.
#include "platform/fmx/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace vantrel {
namespace {

using VF = TVertexFormat;

TEST(VertexFormatTest, SizesAndOffsetsFollowOrdinalOrder) {
  struct Case {
    TVertexFormats Formats;
    int Size;
    std::vector<std::pair<VF, int>> Offsets;
  };
  TVertexFormats LAll;
  for (int I = 0; I < VertexFormatCount; ++I) LAll.Include(static_cast<VF>(I));
  const Case LCases[] = {
      {{VF::Vertex}, 12, {{VF::Vertex, 0}}},
      {{VF::Tangent, VF::Vertex, VF::TexCoord0}, 32, {{VF::Vertex, 0}, {VF::TexCoord0, 12}, {VF::Tangent, 20}}},
      {{VF::Color1, VF::ColorF2, VF::TexCoord3}, 28, {{VF::Color1, 0}, {VF::ColorF2, 4}, {VF::TexCoord3, 20}}},
      {LAll,
       160,
       {{VF::Normal, 12}, {VF::Color0, 24}, {VF::Color3, 36}, {VF::ColorF0, 40}, {VF::ColorF3, 88},
        {VF::TexCoord0, 104}, {VF::TexCoord3, 128}, {VF::BiNormal, 136}, {VF::Tangent, 148}}},
  };
  for (const Case& C : LCases) {
    EXPECT_EQ(VertexSize(C.Formats), C.Size);
    const TVertexBuffer LBuffer(C.Formats, 3);
    EXPECT_EQ(LBuffer.Size(), size_t(3 * C.Size));
    for (auto [LFormat, LOffset] : C.Offsets) {
      EXPECT_EQ(LBuffer.Offset(LFormat), LOffset) << int(LFormat);
      EXPECT_EQ(VertexFormatOffset(C.Formats, LFormat), LOffset);
    }
    const TVertexDeclaration LDecls = GetVertexDeclarations(C.Formats);
    for (size_t I = 1; I < LDecls.size(); ++I) {
      EXPECT_LT(int(LDecls[I - 1].Format), int(LDecls[I].Format));
      EXPECT_EQ(LDecls[I].Offset, LDecls[I - 1].Offset + VertexFormatSize(LDecls[I - 1].Format));
    }
  }
  EXPECT_EQ(VertexFormatOffset({VF::Vertex}, VF::Normal), -1);
}

TEST(VertexBufferTest, LengthChangesKeepContents) {
  TVertexBuffer LBuffer({VF::Vertex, VF::Color0, VF::TexCoord1}, 4);
  for (int I = 0; I < 4; ++I) {
    LBuffer.SetVertices(I, {float(I), float(I * 2), float(-I)});
    LBuffer.SetColor(0, I, 0xFF000000u + I);
    LBuffer.SetTexCoord(1, I, {I * 0.5f, 1});
  }
  // Grow well past any small reallocation, then shrink, then grow again.
  LBuffer.SetLength(10000);
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(LBuffer.Vertices(I), TPoint3D(float(I), float(I * 2), float(-I)));
    EXPECT_EQ(LBuffer.Color0(I), 0xFF000000u + I);
    EXPECT_EQ(LBuffer.TexCoord(1, I), TPointF(I * 0.5f, 1));
  }
  EXPECT_EQ(LBuffer.Vertices(9999), TPoint3D());
  LBuffer.SetLength(2);
  LBuffer.SetLength(3);
  EXPECT_EQ(LBuffer.Vertices(1), TPoint3D(1, 2, -1));
  EXPECT_EQ(LBuffer.Vertices(2), TPoint3D());  // a vertex cut off comes back zero
  EXPECT_EQ(LBuffer.Size(), size_t(3 * LBuffer.VertexSize()));

  TVertexBuffer LCopy({VF::Normal});
  LCopy.Assign(LBuffer);
  EXPECT_EQ(LCopy.Format(), LBuffer.Format());
  EXPECT_EQ(LCopy.Vertices(1), TPoint3D(1, 2, -1));
  EXPECT_EQ(std::memcmp(LCopy.Buffer(), std::as_const(LBuffer).Buffer(), LBuffer.Size()), 0);
}

TEST(VertexBufferTest, RejectsAbsentComponentsAndBadIndices) {
  TVertexBuffer LBuffer({VF::Vertex, VF::TexCoord0}, 2);
  EXPECT_THROW(LBuffer.Normals(0), EArgumentException);
  EXPECT_THROW(LBuffer.SetTangents(0, {}), EArgumentException);
  EXPECT_THROW(LBuffer.TexCoord(1, 0), EArgumentException);
  EXPECT_THROW(LBuffer.TexCoord(4, 0), EArgumentOutOfRangeException);
  EXPECT_THROW(LBuffer.Vertices(2), EListError);
  EXPECT_THROW(LBuffer.SetVertices(-1, {}), EListError);
  EXPECT_THROW(LBuffer.SetLength(-1), EArgumentOutOfRangeException);
  // The pointer accessors address the same bytes as the typed ones.
  *LBuffer.VerticesPtr(1) = {1, 2, 3};
  LBuffer.TexCoord0Ptr(1)->Y = 7;
  EXPECT_EQ(LBuffer.Vertices(1), TPoint3D(1, 2, 3));
  EXPECT_EQ(LBuffer.TexCoord0(1), TPointF(0, 7));
}

TEST(IndexBufferTest, SixteenAndThirtyTwoBitIndices) {
  for (TIndexFormat LFormat : {TIndexFormat::UInt16, TIndexFormat::UInt32}) {
    TIndexBuffer LBuffer(3, LFormat);
    const int LSize = LFormat == TIndexFormat::UInt16 ? 2 : 4;
    EXPECT_EQ(LBuffer.IndexSize(), LSize);
    LBuffer.SetIndices(0, 65535);
    LBuffer.SetIndices(2, 7);
    LBuffer.SetLength(5000);
    EXPECT_EQ(LBuffer.Size(), size_t(5000 * LSize));
    EXPECT_EQ(LBuffer.Indices(0), 65535u);
    EXPECT_EQ(LBuffer.Indices(2), 7u);
    EXPECT_EQ(LBuffer.Indices(4999), 0u);
    EXPECT_THROW(LBuffer.Indices(5000), EListError);
  }
  // A value that does not fit is an error, not a silently different vertex.
  TIndexBuffer L16(1, TIndexFormat::UInt16);
  EXPECT_THROW(L16.SetIndices(0, 65536), EArgumentOutOfRangeException);
  EXPECT_EQ(L16.Indices(0), 0u);
  TIndexBuffer L32(1, TIndexFormat::UInt32);
  L32.SetIndices(0, 70000);
  EXPECT_EQ(L32.Indices(0), 70000u);
}

// ---------------------------------------------------------------------------

void AddTriangle(TMeshData& AData, uint32_t A, uint32_t B, uint32_t C) {
  TIndexBuffer& LIndices = AData.IndexBuffer();
  const int N = LIndices.Length();
  LIndices.SetLength(N + 3);
  LIndices.SetIndices(N, A);
  LIndices.SetIndices(N + 1, B);
  LIndices.SetIndices(N + 2, C);
}

int AddVertex(TMeshData& AData, const TPoint3D& P) {
  TVertexBuffer& LVertices = AData.VertexBuffer();
  const int N = LVertices.Length();
  LVertices.SetLength(N + 1);
  LVertices.SetVertices(N, P);
  return N;
}

// A unit cube around the origin, four own vertices per face, wound so that the faces'
// normals point outwards.
void BuildCube(TMeshData& AData) {
  const TPoint3D LAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int LAxis = 0; LAxis < 3; ++LAxis)
    for (float LSign : {1.0f, -1.0f}) {
      const TPoint3D N = LAxes[LAxis] * LSign;
      const TPoint3D U = LAxes[(LAxis + 1) % 3];
      const TPoint3D V = N.CrossProduct(U);  // U x V = N
      const int A = AddVertex(AData, (N - U - V) * 0.5f);
      const int B = AddVertex(AData, (N - U + V) * 0.5f);
      const int C = AddVertex(AData, (N + U - V) * 0.5f);
      const int D = AddVertex(AData, (N + U + V) * 0.5f);
      AddTriangle(AData, A, B, C);
      AddTriangle(AData, D, C, B);
    }
}

TPoint3D Sign(const TPoint3D& P) {
  return {std::copysign(1.0f, P.X), std::copysign(1.0f, P.Y), std::copysign(1.0f, P.Z)};
}

TEST(MeshDataTest, CubeNormals) {
  TMeshData LData;
  BuildCube(LData);
  const TVertexBuffer& V = LData.VertexBuffer();

  // Each face alone: its vertices carry the face direction, the vertex's largest coordinate.
  const std::vector<TPoint3D> LFaces = LData.CalcFaceNormals(true);
  ASSERT_EQ(LFaces.size(), 12u);
  for (int I = 0; I < V.Length(); ++I) {
    const TPoint3D P = V.Vertices(I);
    const TPoint3D LFace = LFaces[I / 4 * 2];
    EXPECT_FLOAT_EQ(LFace.DotProduct(P), 0.5f) << I;  // the face plane lies half a unit out along it
    EXPECT_EQ(V.Normals(I), LFace) << I;
  }
  LData.CalcSmoothNormals(TCalculateNormalMethod::Fastest);
  for (int I = 0; I < V.Length(); ++I) EXPECT_EQ(V.Normals(I), LFaces[I / 4 * 2]);

  // Welded by position, each corner averages its three faces once: the diagonal.
  LData.CalcSmoothNormals(TCalculateNormalMethod::Slowest, 0.001f);
  for (int I = 0; I < V.Length(); ++I)
    EXPECT_EQ(V.Normals(I), Sign(V.Vertices(I)) / std::sqrt(3.0f)) << I;

  // Default counts a face once per triangle corner there: still outward, not symmetric.
  LData.CalcSmoothNormals(TCalculateNormalMethod::Default, 0.001f);
  for (int I = 0; I < V.Length(); ++I) {
    const TPoint3D N = V.Normals(I);
    EXPECT_NEAR(N.Length(), 1, 1e-5);
    EXPECT_GT(N.X * Sign(V.Vertices(I)).X, 0.3f);
    EXPECT_GT(N.Y * Sign(V.Vertices(I)).Y, 0.3f);
    EXPECT_GT(N.Z * Sign(V.Vertices(I)).Z, 0.3f);
  }
}

TEST(MeshDataTest, SphereNormalsPointFromTheCentre) {
  constexpr int Stacks = 24, Slices = 48;
  constexpr float Pi = std::numbers::pi_v<float>;
  TMeshData LData;
  // Seam and pole vertices are duplicated, so smoothing has to weld them.
  for (int I = 0; I <= Stacks; ++I)
    for (int J = 0; J <= Slices; ++J) {
      const float T = Pi * I / Stacks, F = 2 * Pi * J / Slices;
      AddVertex(LData, {std::sin(T) * std::cos(F), std::cos(T), std::sin(T) * std::sin(F)});
    }
  auto LIndex = [](int I, int J) { return uint32_t(I * (Slices + 1) + J); };
  for (int I = 0; I < Stacks; ++I)
    for (int J = 0; J < Slices; ++J) {
      AddTriangle(LData, LIndex(I, J), LIndex(I + 1, J), LIndex(I, J + 1));
      AddTriangle(LData, LIndex(I + 1, J + 1), LIndex(I, J + 1), LIndex(I + 1, J));
    }
  const TVertexBuffer& V = LData.VertexBuffer();
  for (TCalculateNormalMethod LMethod : {TCalculateNormalMethod::Default, TCalculateNormalMethod::Slowest}) {
    LData.CalcSmoothNormals(LMethod, 1e-4f);
    float LWorst = 1;
    for (int I = 0; I < V.Length(); ++I) LWorst = std::min(LWorst, V.Normals(I).DotProduct(V.Vertices(I)));
    EXPECT_GT(LWorst, 0.995f) << int(LMethod);
  }
  // Shared indices only: the seam is not welded, but away from the poles normals still point out.
  LData.CalcFaceNormals(true);
  for (int I = 1; I < Stacks; ++I)
    for (int J = 1; J < Slices; ++J)
      EXPECT_GT(V.Normals(LIndex(I, J)).DotProduct(V.Vertices(LIndex(I, J))), 0.99f);
}

TEST(MeshDataTest, TangentsFollowTheTextureAxes) {
  TMeshData LData;
  // A quad in the XY plane with U along +X and V along +Y, plus a triangle whose
  // texture coordinates collapse (no tangent frame: zero tangents).
  const TPoint3D LPos[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  for (const TPoint3D& P : LPos) AddVertex(LData, P);
  TVertexBuffer& V = LData.VertexBuffer();
  for (int I = 0; I < 4; ++I) V.SetTexCoord0(I, {LPos[I].X * 2, LPos[I].Y});
  AddTriangle(LData, 0, 1, 2);
  AddTriangle(LData, 3, 2, 1);
  AddTriangle(LData, 4, 5, 6);
  LData.CalcFaceNormals(true);
  LData.CalcTangentBinormals();
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(V.Tangents(I), TPoint3D(1, 0, 0)) << I;
    EXPECT_EQ(V.BiNormals(I), TPoint3D(0, 1, 0)) << I;
  }
  for (int I = 4; I < 7; ++I) EXPECT_EQ(V.Tangents(I), TPoint3D()) << I;

  // Without tangents in the layout nothing is touched.
  TMeshData LPlain;
  LPlain.VertexBuffer().Assign(TVertexBuffer({VF::Vertex, VF::Normal, VF::TexCoord0}, 3));
  AddTriangle(LPlain, 0, 1, 2);
  EXPECT_NO_THROW(LPlain.CalcTangentBinormals());
}

TEST(MeshDataTest, BoundingBoxFollowsTheVertices) {
  TMeshData LData;
  EXPECT_EQ(LData.BoundingBox(), TBoundingBox::Empty());
  AddVertex(LData, {1, 2, 3});
  AddVertex(LData, {-1, 5, 0});
  EXPECT_EQ(LData.BoundingBox(), TBoundingBox(-1, 2, 0, 1, 5, 3));
  LData.VertexBuffer().SetVertices(0, {4, 2, 3});
  EXPECT_EQ(LData.BoundingBox(), TBoundingBox(-1, 2, 0, 4, 5, 3));
  LData.VertexBuffer().VerticesPtr(1)->Z = -2;
  EXPECT_EQ(LData.BoundingBox(), TBoundingBox(-1, 2, -2, 4, 5, 3));

  TMeshData LCopy;
  int LChanges = 0;
  LCopy.OnChanged = [&](TObject*) { ++LChanges; };
  LCopy.Assign(&LData);
  EXPECT_EQ(LChanges, 1);
  EXPECT_EQ(LCopy.BoundingBox(), LData.BoundingBox());
  LCopy.Clear();
  EXPECT_EQ(LCopy.BoundingBox(), TBoundingBox::Empty());
  EXPECT_EQ(LChanges, 2);
}

// ---------------------------------------------------------------------------

// Reference: the ray meets each triangle's plane, and the point is inside when it lies
// on the inner side of all three edges (same-side test). Nearest hit wins.
bool ReferenceRayCast(const std::vector<std::array<TPoint3D, 3>>& ATriangles, const TPoint3D& O, const TPoint3D& D,
                      TPoint3D& AHit) {
  double LBest = 1e300;
  for (const auto& T : ATriangles) {
    const TPoint3D N = (T[1] - T[0]).CrossProduct(T[2] - T[0]);
    const double LDenom = N.DotProduct(D);
    if (std::fabs(LDenom) < 1e-12) continue;
    const double LT = N.DotProduct(T[0] - O) / LDenom;
    if (LT < 0) continue;
    const TPoint3D P(float(O.X + D.X * LT), float(O.Y + D.Y * LT), float(O.Z + D.Z * LT));
    bool LInside = true;
    for (int E = 0; E < 3; ++E) {
      const TPoint3D LEdge = T[(E + 1) % 3] - T[E];
      if (LEdge.CrossProduct(P - T[E]).DotProduct(N) < -1e-9) LInside = false;
    }
    if (LInside && LT < LBest) {
      LBest = LT;
      AHit = P;
    }
  }
  return LBest < 1e300;
}

TEST(MeshDataTest, RayCastMatchesBruteForceOnAGrid) {
  constexpr int N = 24;
  constexpr float Width = 2, Height = 1, Depth = 3;  // the cast scales the unit grid by these
  std::mt19937 LRng(7);
  std::uniform_real_distribution<float> LHeight(-0.2f, 0.2f);
  TMeshData LData;
  for (int I = 0; I <= N; ++I)
    for (int J = 0; J <= N; ++J) AddVertex(LData, {float(I) / N - 0.5f, LHeight(LRng), float(J) / N - 0.5f});
  std::vector<std::array<TPoint3D, 3>> LReference;
  const TVertexBuffer& V = LData.VertexBuffer();
  auto LScaled = [&](uint32_t K) {
    const TPoint3D P = V.Vertices(int(K));
    return TPoint3D(P.X * Width, P.Y * Height, P.Z * Depth);
  };
  for (int I = 0; I < N; ++I)
    for (int J = 0; J < N; ++J) {
      const uint32_t A = I * (N + 1) + J, B = A + 1, C = A + N + 1, D = C + 1;
      AddTriangle(LData, A, B, C);
      AddTriangle(LData, D, C, B);
      LReference.push_back({LScaled(A), LScaled(B), LScaled(C)});
      LReference.push_back({LScaled(D), LScaled(C), LScaled(B)});
    }
  std::uniform_real_distribution<float> LSpread(-1.4f, 1.4f), LTilt(-0.6f, 0.6f);
  int LHits = 0;
  for (int R = 0; R < 300; ++R) {
    // From above or below (both sides count), aimed at the grid or beside it.
    const float LSide = R % 2 ? 1.0f : -1.0f;
    const TPoint3D O(LSpread(LRng), -2 * LSide, LSpread(LRng) * 1.5f);
    const TPoint3D D(LTilt(LRng), LSide, LTilt(LRng));
    TPoint3D LHit, LExpected;
    const bool LGot = LData.RayCastIntersect(Width, Height, Depth, O, D, LHit);
    ASSERT_EQ(LGot, ReferenceRayCast(LReference, O, D, LExpected)) << R;
    if (LGot) {
      ++LHits;
      EXPECT_NEAR(LHit.X, LExpected.X, 1e-4f);
      EXPECT_NEAR(LHit.Y, LExpected.Y, 1e-4f);
      EXPECT_NEAR(LHit.Z, LExpected.Z, 1e-4f);
    }
  }
  EXPECT_GT(LHits, 60);
  EXPECT_LT(LHits, 290);

  // Behind the start, a zero direction, and indices beyond the vertices never hit.
  TPoint3D LHit;
  EXPECT_FALSE(LData.RayCastIntersect(1, 1, 1, {0, 2, 0}, {0, 1, 0}, LHit));
  EXPECT_FALSE(LData.RayCastIntersect(1, 1, 1, {0, 2, 0}, {0, 0, 0}, LHit));
  TMeshData LBroken;
  AddVertex(LBroken, {-1, 0, -1});
  AddVertex(LBroken, {1, 0, -1});
  AddTriangle(LBroken, 0, 1, 5);
  EXPECT_FALSE(LBroken.RayCastIntersect(1, 1, 1, {0, -1, 0}, {0, 1, 0}, LHit));
  EXPECT_NO_THROW(LBroken.CalcSmoothNormals());
}

}  // namespace
}  // namespace vantrel
