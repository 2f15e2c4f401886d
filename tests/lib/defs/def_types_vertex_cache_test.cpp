/*
 * Checks how the vertex cache turns indexed corners into vertices and triangles, and covers the
 * number-list parsers, mesh normal, tangent and texture coordinate generation, mesh transforms,
 * and JSON reading of material, light and camera definitions. The cache tests give TVertexCache
 * position, normal and texture sources first. AddTriangle and AddPolygon then take each corner's
 * source indices, merge corners whose data match into one vertex, store the triangles in the order
 * given by the winding, and return the advanced offset. The parser tests compare against
 * TryStrToFloat bit for bit. The mesh tests build buffers through MakeMesh and MakeCube and check
 * the calculated normals, tangents and bounds against geometry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include <clocale>
#include <cmath>

#include "lib/defs/def_types.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

// Builds a corner that refers to the sources by index. A negative texture index leaves Textures as
// default-constructed, so the corner has no texture coordinate.
TVertexID Corner(int APosition, int ANormal, int ATexture = -1) {
  TVertexID V;
  V.Position = APosition;
  V.Normal = ANormal;
  if (ATexture >= 0) {
    V.Textures.Count = 1;
    V.Textures.Indices[0] = ATexture;
  }
  return V;
}

class VertexCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four positions form the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0). The two normals are
    // +Z and -Z, and texture slot 0 holds one UV of two floats per corner.
    FCache.SetPositionSource({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    FCache.SetNormalSource({0, 0, 1, 0, 0, -1});
    FCache.SetTextureSource(0, {0, 0, 1, 0, 1, 1, 0, 1}, false, 2);
  }
  TVertexCache FCache;
};

TEST_F(VertexCacheTest, SharedEdgesMergeAndDifferentNormalsDoNot) {
  // Two triangles over the square, sharing the edge 0-2 with identical source indices.
  int LOffset = FCache.AddTriangle(0, {Corner(0, 0, 0), Corner(1, 0, 1), Corner(2, 0, 2)}, FCache.Vertices,
                                   FCache.Indices, TVertexOrder::CCW);
  // The second triangle repeats corners 0 and 2 with the same indices, so only corner 3 adds a
  // vertex, giving 4 vertices. Each triangle advances the offset by 3, so two triangles reach 6.
  LOffset = FCache.AddTriangle(LOffset, {Corner(0, 0, 0), Corner(2, 0, 2), Corner(3, 0, 3)}, FCache.Vertices,
                               FCache.Indices, TVertexOrder::CCW);
  EXPECT_EQ(LOffset, 6);
  EXPECT_EQ(FCache.Vertices.size(), 4u);
  EXPECT_EQ(FCache.Indices.size(), 2u);
  // The same position with another normal is another vertex; the map lists both.
  FCache.AddTriangle(LOffset, {Corner(0, 1, 0), Corner(1, 1, 1), Corner(2, 1, 2)}, FCache.Vertices, FCache.Indices,
                     TVertexOrder::CCW);
  // The same three positions with normal 1 differ in data, so all three add vertices: 4 + 3 = 7.
  // Source position 0 now maps to two built vertices.
  EXPECT_EQ(FCache.Vertices.size(), 7u);
  EXPECT_EQ(FCache.IndexMap().Items(0).size(), 2u);
}

TEST_F(VertexCacheTest, WindingsAndFans) {
  const TVertexID A = Corner(0, 0, 0), B = Corner(1, 0, 1), C = Corner(2, 0, 2), D = Corner(3, 0, 3);
  std::vector<TVertexData> LVertices;
  std::vector<TTriangleIndex> LTriangles;
  // With CW the triangle is stored as B, C, A, so its vertices are numbered in that order. CCW
  // stores A, C, B instead.
  FCache.AddTriangle(0, {A, B, C}, LVertices, LTriangles, TVertexOrder::CW);
  // Vertices are numbered in the order met: CW meets B, C, A first.
  EXPECT_EQ(LVertices[LTriangles[0][0]].Position, TPoint3D(1, 0, 0));
  EXPECT_EQ(LVertices[LTriangles[0][1]].Position, TPoint3D(1, 1, 0));
  EXPECT_EQ(LVertices[LTriangles[0][2]].Position, TPoint3D(0, 0, 0));
  FCache.AddTriangle(3, {A, B, C}, LVertices, LTriangles, TVertexOrder::CCW);
  EXPECT_EQ(LVertices[LTriangles[1][1]].Position, TPoint3D(1, 1, 0));  // A, C, B
  EXPECT_EQ(LVertices[LTriangles[1][2]].Position, TPoint3D(1, 0, 0));

  LTriangles.clear();
  // A quad is split into a fan from its first corner, (A, C, B) and (A, D, C). Two triangles move
  // the offset from 10 to 16.
  EXPECT_EQ(FCache.AddPolygon(10, {A, B, C, D}, LVertices, LTriangles, TVertexOrder::CCW), 16);
  ASSERT_EQ(LTriangles.size(), 2u);
  auto Pos = [&](int T, int K) { return LVertices[LTriangles[size_t(T)][size_t(K)]].Position; };
  EXPECT_EQ(Pos(0, 1), TPoint3D(1, 1, 0));  // A, C, B
  EXPECT_EQ(Pos(1, 1), TPoint3D(0, 1, 0));  // A, D, C
  EXPECT_EQ(Pos(1, 2), TPoint3D(1, 1, 0));
  // Fewer than three corners add no triangle and return the offset unchanged.
  EXPECT_EQ(FCache.AddPolygon(4, {A, B}, LVertices, LTriangles, TVertexOrder::CCW), 4);
}

TEST(VertexCacheMerging, ManyCornersMergeByTheirDataWhateverRoomWasReserved) {
  // 3000 source positions holding 700 distinct points, met in a scrambled order by 4000
  // triangles: equal points merge into one vertex however their indices differ, through
  // many growths of the cache's tables (or none, with room reserved).
  std::vector<float> LSource;
  for (int K = 0; K < 3000; ++K) {
    // 37 and 700 share no factor, so P takes all 700 values within the 3000 positions. The pair (P
    // % 25, P / 25) is different for each P, which gives exactly 700 distinct points.
    const int P = (K * 37) % 700;
    LSource.insert(LSource.end(), {float(P % 25), float(P / 25), 0.5f});
  }
  std::vector<int> LCorners;
  uint32_t LState = 12345;
  for (int K = 0; K < 12000; ++K) {
    // A fixed linear congruential sequence makes the corner order scrambled yet the same on every
    // run.
    LState = LState * 1664525u + 1013904223u;
    LCorners.push_back(int(LState >> 8) % 3000);
  }
  // The vertices in the order first met (a triangle A, B, C is met as A, C, B) and the
  // built vertices of each source position.
  std::map<std::tuple<float, float, float>, uint32_t> LByPoint;
  std::vector<TPoint3D> LExpected;
  std::map<uint32_t, std::vector<uint32_t>> LExpectedMap;
  for (size_t T = 0; T < LCorners.size(); T += 3)
    for (size_t K : {T, T + 2, T + 1}) {
      const size_t I = size_t(LCorners[K]) * 3;
      const auto LPoint = std::make_tuple(LSource[I], LSource[I + 1], LSource[I + 2]);
      const auto [It, LNew] = LByPoint.emplace(LPoint, uint32_t(LExpected.size()));
      if (LNew) LExpected.emplace_back(LSource[I], LSource[I + 1], LSource[I + 2]);
      auto& LList = LExpectedMap[uint32_t(LCorners[K])];
      if (std::find(LList.begin(), LList.end(), It->second) == LList.end()) LList.push_back(It->second);
    }
  for (bool LReserve : {false, true}) {
    SCOPED_TRACE(LReserve ? "reserved" : "grown");
    TVertexCache LCache;
    LCache.SetPositionSource(LSource);
    // The second run reserves room for all 12000 corners up front, so the results must not depend
    // on whether the tables grew.
    if (LReserve) LCache.Reserve(LCorners.size());
    for (size_t T = 0; T < LCorners.size(); T += 3)
      LCache.AddTriangle(0, {Corner(LCorners[T], -1), Corner(LCorners[T + 1], -1), Corner(LCorners[T + 2], -1)},
                         LCache.Vertices, LCache.Indices, TVertexOrder::CCW);
    ASSERT_EQ(LCache.Vertices.size(), LExpected.size());
    for (size_t V = 0; V < LExpected.size(); ++V) EXPECT_EQ(LCache.Vertices[V].Position, LExpected[V]) << V;
    // The cache's map must hold one entry for each source position used, listing its vertices in
    // the order first met.
    ASSERT_EQ(LCache.IndexMap().Count(), int(LExpectedMap.size()));
    for (const auto& [LPosition, LList] : LExpectedMap) EXPECT_EQ(LCache.IndexMap().Items(LPosition), LList);
  }
}

TEST_F(VertexCacheTest, MissingAttributesAreFlagged) {
  TVertexID LBare = Corner(1, -1);
  TVertexID LPastNormals = Corner(2, 9, 0);
  FCache.AddTriangle(0, {LBare, LPastNormals, Corner(3, 0, 0)}, FCache.Vertices, FCache.Indices, TVertexOrder::CCW);
  // With CCW storage, slot 0 of the triangle is the first corner and slot 2 the second.
  const TVertexData& V0 = FCache.Vertices[FCache.Indices[0][0]];  // LBare
  // A corner without a normal or texture index is flagged to have normals, texture coordinates and
  // tangents calculated later, and its normal stays zero.
  EXPECT_TRUE(V0.Flags.Contains(TVertexDataFlag::CalcNormals));
  EXPECT_TRUE(V0.Flags.Contains(TVertexDataFlag::CalcTexCoords));
  EXPECT_TRUE(V0.Flags.Contains(TVertexDataFlag::CalcTangents));
  EXPECT_EQ(V0.Normal, TPoint3D());
  const TVertexData& V2 = FCache.Vertices[FCache.Indices[0][2]];  // LPastNormals
  // Normal index 9 is past the two-normal source, so it counts as missing. The texture index 0 is
  // valid, so texture coordinates are not flagged.
  EXPECT_TRUE(V2.Flags.Contains(TVertexDataFlag::CalcNormals));
  EXPECT_FALSE(V2.Flags.Contains(TVertexDataFlag::CalcTexCoords));

  TVertexID LOutside = Corner(4, 0);
  try {
    // Position 4 is past the four positions, so the call throws; ADD_FAILURE only runs if it
    // returns.
    FCache.AddTriangle(0, {LOutside, LOutside, LOutside}, FCache.Vertices, FCache.Indices, TVertexOrder::CCW);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "invalid index for vertex position coordinate: 4 < 4");
  }
  // Texture counts past the fixed index array are clamped, not read beyond it.
  TVertexID LMany = Corner(0, 0);
  LMany.Textures.Count = 100;
  LMany.Colors.Count = 100;
  FCache.AddTriangle(0, {LMany, LMany, LMany}, FCache.Vertices, FCache.Indices, TVertexOrder::CCW);
  // Counts of 100 are cut to 32 texture coordinates and 4 colours.
  EXPECT_EQ(FCache.Vertices.back().TexCoords.size(), 32u);
  EXPECT_EQ(FCache.Vertices.back().Colors.size(), 4u);
}

TEST_F(VertexCacheTest, SourcesAndPoints) {
  // With three floats per corner, six floats make two points, and the third float of each is
  // skipped. The true flag stores V as 1 - V, so (1, 0.25) reads back as (1, 0.75).
  FCache.SetTextureSource(1, {1, 0.25f, 9, 2, 0.75f, 9}, true, 3);
  ASSERT_EQ(FCache.GetTextureSourceArray(1)->size(), 2u);
  EXPECT_EQ((*FCache.GetTextureSourceArray(1))[0], TPointF(1, 0.75f));
  // Slot 32 returns null, while slot 40 is refused with an exception when it is set.
  EXPECT_EQ(FCache.GetTextureSourceArray(32), nullptr);
  EXPECT_THROW(FCache.SetTextureSource(40, {1, 2}, false, 2), Exception);
  std::vector<TVertexData> LVertices;
  std::vector<uint32_t> LPoints;
  // The normal source is shorter than the positions: the rest stay zero.
  EXPECT_EQ(FCache.AddPoints(0, LVertices, LPoints), 3);
  EXPECT_EQ(LPoints, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(LVertices[3].Normal, TPoint3D());
}

TEST(VertexID, HashOfItsText) {
  TVertexID V;
  V.Position = 1;
  V.Normal = 2;
  V.Textures.Count = 1;
  V.Textures.Indices[0] = 3;
  uint64_t H = 0;
  // The expected hash runs over the text form of the ID. Each byte is XORed in, then H shifted
  // right by 27 is combined with H shifted left by 5.
  for (char C : std::string("1;2;-1;-1;0;3;")) {
    H ^= uint8_t(C);
    H = (H >> 27) | (H << 5);
  }
  EXPECT_EQ(V.GetHash(), H);
}

TEST(NumberLists, PlainDecimalsReadAsTheGeneralReadingReadsThem) {
  // Short and long mantissas, many decimals, exponents, signs: each token gives the
  // value a single general reading of it gives.
  std::string LText;
  std::vector<std::string> LTokens;
  uint64_t LSeed = 12345;
  for (int I = 0; I < 4000; ++I) {
    LSeed = LSeed * 6364136223846793005ull + 1442695040888963407ull;
    // Tokens get 1 to 23 digits, a random sign, and a decimal point anywhere from in front to
    // behind the last digit ("123." and ".123" both occur). Every seventh token gets an exponent
    // e-0 to e-29, and tokens are separated by blanks or newlines.
    const int LDigits = 1 + int(LSeed >> 60) + int((LSeed >> 40) & 7);
    std::string T = (LSeed >> 33) & 1 ? "-" : "";
    for (int D = 0; D < LDigits; ++D) T += char('0' + ((LSeed >> (D * 3 % 50)) % 10));
    const int LPoint = int((LSeed >> 20) % (LDigits + 1));
    T.insert(T.size() - size_t(LPoint), ".");
    if (I % 7 == 0) T += "e-" + std::to_string((LSeed >> 10) % 30);
    LTokens.push_back(T);
    LText += T + (I % 3 ? " " : "\n");
  }
  // Hand-picked edge cases follow: signed zero, a bare leading or trailing point, a large exponent
  // and one too small for a float.
  LTokens.insert(LTokens.end(), {"0", "-0", ".5", "5.", "-.25", "0.1", "3.4028234663852886e38", "1e-50"});
  for (size_t I = LTokens.size() - 8; I < LTokens.size(); ++I) LText += " " + LTokens[I];
  const std::vector<float> LRead = ParseFloatArray(LText);
  ASSERT_EQ(LRead.size(), LTokens.size());
  for (size_t I = 0; I < LTokens.size(); ++I) {
    float LExpected = 0;
    TryStrToFloat(LTokens[I], LExpected);
    // memcmp compares the bits, so -0 against 0 or a result off by one unit in the last place
    // fails.
    EXPECT_EQ(std::memcmp(&LRead[I], &LExpected, sizeof(float)), 0) << LTokens[I];
  }
}

TEST(NumberLists, FloatsFollowTheTextsSeparator) {
  const std::string LOld = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  // Under the comma locale the comma inside a number is read as a decimal mark here. Tabs,
  // carriage returns and newlines all separate values.
  EXPECT_EQ(ParseFloatArray("1,5 2,5"), (std::vector<float>{1.5f, 2.5f}));
  EXPECT_EQ(ParseFloatArray("1.5\t2\r\n3"), (std::vector<float>{1.5f, 2, 3}));
  std::setlocale(LC_ALL, LOld.c_str());
  // "nan" and "-nan" read as NaN, while a token that is no number gives 0 but still keeps its
  // place.
  const std::vector<float> LNan = ParseFloatArray("nan -nan x");
  ASSERT_EQ(LNan.size(), 3u);
  EXPECT_TRUE(std::isnan(LNan[0]));
  EXPECT_TRUE(std::isnan(LNan[1]));
  EXPECT_EQ(LNan[2], 0);
  EXPECT_TRUE(ParseFloatArray("").empty());
  std::string LLong;
  for (int I = 0; I < 100; ++I) LLong += "1 ";
  // A second argument of 32 does not cap the result: all 100 values come back.
  EXPECT_EQ(ParseFloatArray(LLong, 32).size(), 100u);

  EXPECT_EQ(ParseIntegerArray("3 4  5"), (std::vector<int32_t>{3, 4, 5}));
  try {
    // A decimal in an integer list throws an Exception naming the token and the whole text. A
    // non-number throws EConvertError instead.
    ParseIntegerArray("3 4.0");
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "unexpected value in integer array string - \"4.0\" in \"3 4.0\" found");
  }
  EXPECT_THROW(ParseIntegerArray("3 x"), EConvertError);
}

// --- normals, tangents and texture coordinates ----------------------------------

std::unique_ptr<TMeshDef> MakeMesh(const std::vector<TPoint3D>& APoints, const std::vector<uint32_t>& AIndices) {
  // Each vertex gets one zero texture coordinate, so the buffer has a texture channel for the
  // tangent and UV calculations.
  auto LMesh = std::make_unique<TMeshDef>();
  std::vector<TVertexData> LVertices(APoints.size());
  for (size_t I = 0; I < APoints.size(); ++I) {
    LVertices[I].Position = APoints[I];
    LVertices[I].TexCoords = {TPointF()};
  }
  LMesh->AddVertices(LVertices, 0, int(LVertices.size()));
  LMesh->AddIndices(AIndices, 0, int(AIndices.size()), 0);
  return LMesh;
}

// A cube of eight shared corners, two triangles per face, faces wound outwards for (P1-P0)x(P1-P2).
std::unique_ptr<TMeshDef> MakeCube() {
  std::vector<TPoint3D> P;
  for (int I = 0; I < 8; ++I) P.emplace_back(float(I & 1) * 2 - 1, float((I >> 1) & 1) * 2 - 1, float(I >> 2) * 2 - 1);
  // Quads listed so that (b-a)x(d-a) points outwards.
  const int Q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<uint32_t> LIndices;
  for (const auto& F : Q) {
    // Triangles (a, c, b) and (a, d, c): with n = (P1-P0)x(P1-P2) they face outwards.
    for (int K : {F[0], F[2], F[1], F[0], F[3], F[2]}) LIndices.push_back(uint32_t(K));
  }
  return MakeMesh(P, LIndices);
}

TEST(MeshNormals, FaceNormalOfOneTriangle) {
  // n = (P1-P0)x(P1-P2) = (1,0,0)x(1,-1,0) = (0,0,-1). The true argument also writes it to the
  // vertices, as vertex 1 shows.
  auto LMesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  LMesh->CalcFaceNormals(true, false);
  EXPECT_EQ(LMesh->FaceNormals()[0], TPoint3D(0, 0, -1));
  EXPECT_EQ(LMesh->GetVertexSource()->Normals(1), TPoint3D(0, 0, -1));
}

TEST(MeshNormals, CubeCornersBySlowestAndFastest) {
  auto LCube = MakeCube();
  LCube->CalcFaceNormals(false, false);
  // Face normals come out with unit length.
  for (const TPoint3D& N : LCube->FaceNormals()) EXPECT_NEAR(N.Length(), 1, 1e-6);
  // Each corner of the cube touches three faces, so slowest averaging gives the diagonal direction
  // at all eight corners.
  LCube->CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmSlowest, 0.001f, false);
  // Every corner gets its three face directions once: the diagonal direction.
  for (int I = 0; I < 8; ++I) {
    const TPoint3D P = LCube->GetVertexSource()->Vertices(I);
    const TPoint3D N = LCube->GetVertexSource()->Normals(I);
    EXPECT_NEAR(N.DotProduct(P.Normalize()), 1, 1e-5) << I;
  }
  // Fastest counts a face twice at the corners both its triangles use (the diagonal
  // corners a and c of each quad), so most corners lean off the diagonal.
  LCube->CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmFastest, 0, false);
  int LOffDiagonal = 0;
  for (int I = 0; I < 8; ++I) {
    const TPoint3D P = LCube->GetVertexSource()->Vertices(I);
    if (LCube->GetVertexSource()->Normals(I).DotProduct(P.Normalize()) < 0.999f) ++LOffDiagonal;
  }
  EXPECT_GT(LOffDiagonal, 0);
  // Default with a weld distance welds only exact positions here: the same as slowest.
  LCube->CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmDefault, 0, false);
  EXPECT_NEAR(LCube->GetVertexSource()->Normals(7).DotProduct(TPoint3D(1, 1, 1).Normalize()), 1, 1e-2);
}

TEST(MeshNormals, SphereNormalsPointOutwardsAndUVsFollowTheAngles) {
  // A UV sphere of radius 2 around (3, 0, 0), unshared corners per triangle.
  const TPoint3D C(3, 0, 0);
  std::vector<TPoint3D> P;
  std::vector<uint32_t> I;
  // 12 rings by 16 segments with six corners per quad make 1152 vertices, none shared. The 1e-4
  // weld joins the coincident ones before averaging.
  const int Rings = 12, Segments = 16;
  auto At = [&](int R, int S) {
    const double Theta = M_PI * R / Rings, Phi = 2 * M_PI * S / Segments;
    return C + TPoint3D(float(2 * std::sin(Theta) * std::cos(Phi)), float(2 * std::cos(Theta)),
                        float(2 * std::sin(Theta) * std::sin(Phi)));
  };
  for (int R = 0; R < Rings; ++R)
    for (int S = 0; S < Segments; ++S)
      for (const TPoint3D& Q : {At(R, S), At(R + 1, S), At(R + 1, S + 1), At(R, S), At(R + 1, S + 1), At(R, S + 1)}) {
        I.push_back(uint32_t(P.size()));
        P.push_back(Q);
      }
  auto LSphere = MakeMesh(P, I);
  LSphere->CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmDefault, 1e-4f, false);
  const TVertexBuffer& B = *LSphere->GetVertexSource();
  for (int V = 0; V < B.Length(); V += 37) {
    const TPoint3D LRadial = (B.Vertices(V) - C).Normalize();
    // The winding decides the sign; the direction is radial either way.
    EXPECT_NEAR(std::fabs(B.Normals(V).DotProduct(LRadial)), 1, 0.02) << V;
  }
  LSphere->CalcTextureCoordinates();
  for (int V = 0; V < B.Length(); V += 41) {
    const TPoint3D D = (B.Vertices(V) - LSphere->GetBoundingBox().CenterPoint()).Normalize();
    // U and V follow asin of the direction from the bounding box centre, scaled into 0 to 1 by
    // dividing by pi and adding 0.5.
    EXPECT_NEAR(B.TexCoord0(V).X, std::asin(D.X) / M_PI + 0.5, 1e-5);
    EXPECT_NEAR(B.TexCoord0(V).Y, std::asin(D.Y) / M_PI + 0.5, 1e-5);
  }
}

TEST(MeshNormals, TangentsFollowTextureDirections) {
  // A quad in the XY plane whose U runs along +X and V along +Y, scaled by 2.
  auto LMesh = MakeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3});
  TVertexBuffer& B = *LMesh->GetVertexSource();
  const TPointF UV[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int I = 0; I < 4; ++I) B.SetTexCoord0(I, UV[I]);
  LMesh->CalcTangentBinormals(false);
  // Tangent and binormal keep the scale of the edges: U from 0 to 1 over 2 units of X gives (2, 0,
  // 0), not a unit vector.
  EXPECT_EQ(B.Tangents(0), TPoint3D(2, 0, 0));
  EXPECT_EQ(B.BiNormals(0), TPoint3D(0, 2, 0));
  // Equal texture coordinates give a zero determinant and zero vectors.
  for (int I = 0; I < 4; ++I) B.SetTexCoord0(I, TPointF(0.5f, 0.5f));
  LMesh->CalcTangentBinormals(false);
  EXPECT_EQ(B.Tangents(2), TPoint3D());
  // The generator leaves buffers without tangents alone.
  TVertexBuffer LNoTangents(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 3);
  TIndexBuffer LIndices(3, TIndexFormat::UInt16);
  // A buffer without a tangent channel must be passed over without writing to it or throwing.
  TMeshDef::CalcTangentBinormals(&LNoTangents, &LIndices);
}

TEST(MeshDef, PolygonsTransformsAndBounds) {
  TMeshDef LMesh;
  // Two points make no polygon, so the call throws and creates no vertex source.
  EXPECT_THROW(LMesh.AddPolygon(T3DPolygon{{0, 0, 0}, {1, 0, 0}}), Exception);
  EXPECT_EQ(LMesh.GetVertexSource(), nullptr);
  LMesh.AddPolygon(T3DPolygon{{2, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 2, 0}});
  ASSERT_EQ(LMesh.GetVertexSource()->Length(), 6);
  // A quad becomes two triangles with their own corners, so there are six vertices and six
  // indices.
  ASSERT_EQ(LMesh.GetIndexSource()->Length(), 6);
  EXPECT_EQ(LMesh.GetVertexSource()->Vertices(4), TPoint3D(4, 2, 0));  // triangle 0-2-3
  // The face normal keeps the length of the edge cross product: (2,0,0)x(2,2,0) = (0,0,4).
  EXPECT_EQ(LMesh.GetVertexSource()->Normals(3), TPoint3D(0, 0, 4));  // unnormalised
  LMesh.MoveVerticesToPivot();
  const TBoundingBox LBox = LMesh.GetBoundingBox();
  // The X extent 2 to 4 is moved to be centred on the origin, giving -1 to 1.
  EXPECT_FLOAT_EQ(LBox.Left, -1);
  EXPECT_FLOAT_EQ(LBox.Right, 1);

  // Baking a non-uniform scale keeps normals perpendicular to the surface.
  auto LSlope = MakeMesh({{0, 0, 0}, {1, 1, 0}, {0, 0, 1}}, {0, 1, 2});
  LSlope->CalcFaceNormals(true, false);
  // Scaling X by 4 moves vertex 1 from (1,1,0) to (4,1,0). The normal must stay perpendicular to
  // the new edge and unit length, and Transform keeps m11 = 1 because the scale went into the
  // vertices.
  LSlope->ApplyTransformationMatrixToVertices(TMatrix3D::CreateScaling(TPoint3D(4, 1, 1)), true);
  const TVertexBuffer& B = *LSlope->GetVertexSource();
  const TPoint3D LEdge = B.Vertices(1) - B.Vertices(0);
  EXPECT_NEAR(B.Normals(0).DotProduct(LEdge), 0, 1e-5);
  EXPECT_NEAR(B.Normals(0).Length(), 1, 1e-5);
  EXPECT_EQ(LSlope->Transform().m11, 1);

  TMeshDef LTarget;
  LSlope->ApplyToMeshDef(&LTarget, {TCopyVertexOption::ExchangeYZ});
  // ExchangeYZ swaps Y and Z only in the copy; the source mesh keeps (4, 1, 0).
  EXPECT_EQ(LTarget.GetVertexSource()->Vertices(1), TPoint3D(4, 0, 1));
  EXPECT_EQ(LSlope->GetVertexSource()->Vertices(1), TPoint3D(4, 1, 0));

  TMeshDef LTranslated;
  LTranslated.AddPolygon(T3DPolygon{{0, 0, 0}, {1, 0, 0}, {1, 1, 1}});
  LTranslated.SetTransform(TMatrix3D::CreateTranslation(TPoint3D(10, 0, 0)));
  LTranslated.BoundingBoxChanged();
  // After BoundingBoxChanged, the box includes the translation of 10 in X.
  EXPECT_FLOAT_EQ(LTranslated.GetBoundingBox().Left, 10);
  EXPECT_FLOAT_EQ(LTranslated.GetBoundingBox().Right, 11);
}

TEST(MaterialDef, ReadingRulesAndLookups) {
  TModelDef LModel;
  auto LJSON = TJSONObject::ParseJSONValue(
      R"({"Id": "m", "Clipping": "0 0 0 0.5", "Kind": 3, "ShadingModel": 2, "UseSpecular": true,
          "Textures": [{"Destination": "VERTEXSHADER", "WrapS": "repeat",
                        "Sampler": {"MinFilter": "NEAREST", "WrapS": "repeat", "Kind": "cubemap"}}]})",
      true);
  auto* LMaterial = new TMaterialDef(&LModel, "");
  LMaterial->FromJSON(&LModel, &LJSON->AsType<TJSONObject>());
  EXPECT_EQ(LModel.FindMaterialById("m"), LMaterial);
  // A Clipping value is enough to turn clipping on, and ParallaxLevels keeps 16 because the JSON
  // gives none.
  EXPECT_TRUE(LMaterial->UseClipping);
  EXPECT_EQ(LMaterial->ParallaxLevels, 16);
  // ShadingModel and UseSpecular are in the JSON but do not change these fields.
  EXPECT_EQ(LMaterial->ShadingModel, TVantrelShadingModel::smLambert) << "only custom materials read it";
  EXPECT_FALSE(LMaterial->UseSpecular);
  const TTextureDef& T = *LMaterial->Textures()->Items(0);
  EXPECT_TRUE(T.Flipping.IsEmpty());
  // The shader destination is matched regardless of case, but the sampler's "repeat" is not its
  // word, so WrapS stays ClampToEdge.
  EXPECT_EQ(T.Destination, TContextShaderKind::VertexShader);
  EXPECT_EQ(T.Sampler().WrapS, TVantrelTextureWrap::ClampToEdge) << "the sampler's own word is \"repeated\"";
  EXPECT_EQ(T.Sampler().MinFilter, TTextureFilter::Nearest);
  EXPECT_EQ(T.Sampler().TextureKind, TVantrelTextureKind::CubeMap);
  try {
    // Asking a non-layered material for a submaterial throws. After switching to layered, index -1
    // gives null instead.
    LMaterial->GetLayeredMaterialByIndex(0);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(),
              "cannot get submaterial of none layered material - set \"<TMaterialDef>.Kind\" at first to "
              "\"TMaterialDefKind.Layered\"");
  }
  LMaterial->Kind = TMaterialDefKind::mkLayered;
  EXPECT_EQ(LMaterial->GetLayeredMaterialByIndex(-1), nullptr);
  TBehaviourDef LFirst, LSecond;
  EXPECT_NE(LFirst.Id(), LSecond.Id());
  LMaterial->AddMaterialBehaviourRef("a", &LFirst);
  TBehaviourRefDef* LLast = LMaterial->AddMaterialBehaviourRef("b", &LFirst);
  // Both refs point at LFirst, and the lookup by its Id returns the one added last. An empty name
  // adds nothing and returns null.
  EXPECT_EQ(LMaterial->GetMaterialBehaviourRef(LFirst.Id()), LLast);
  EXPECT_EQ(LMaterial->AddMaterialBehaviourRef("", &LFirst), nullptr);
  TTextureDef LLoose;
  // A texture with no owner has no package to reach, so the call throws.
  EXPECT_THROW(LLoose.GetAssetsPackage(), Exception);
  // The constructor registers the Id with the model, so a second "m" throws.
  EXPECT_THROW(new TMaterialDef(&LModel, "m"), Exception) << "duplicate identifier";
}

TEST(LightCameraDef, TypesOwnersAndNames) {
  TModelDef LModel;
  auto* LLight = new TLightDef(&LModel);
  LLight->LightType = TLightType::Spot;
  auto J = LLight->ToJSON();
  J->RemovePair("LightType");
  // LightType is replaced by the text "spot", which is not read as Spot, so the light comes back
  // as Point.
  J->AddPair("LightType", "spot");
  TLightDef LRead(nullptr);
  LRead.FromJSON(&LModel, J.get());
  EXPECT_EQ(LRead.LightType, TLightType::Point);
  EXPECT_TRUE(LRead.GetQualifiedComponentName().starts_with("Light_"));
  LRead.SetId("1 lamp");
  // Setting the Id renames the component with the same cleanup: blanks become underscores and a
  // leading digit gets an underscore.
  EXPECT_EQ(LRead.GetQualifiedComponentName(), "_1_lamp");
  TTransformDef LLoose;
  TLightDef LOrphan(&LLoose);
  // Only the first light, made with the model as owner, is in the model's list, so any index but 0
  // gives null.
  EXPECT_EQ(LModel.Lights()->Count(), 1) << "a light outside any model joins no list";
  EXPECT_EQ(LModel.GetLight(-1), nullptr);
  EXPECT_EQ(LModel.GetLight(1), nullptr);

  auto LCamJSON = TJSONObject::ParseJSONValue(
      R"({"Type": "Vantrel.DefTypes.TCameraDef", "Id": "c", "Owner": "", "Type": "orthographic"})", true);
  TCameraDef LCamera(nullptr);
  LCamera.FromJSON(&LModel, &LCamJSON->AsType<TJSONObject>());
  LCamera.LateResolveFromJSON(&LModel, nullptr);
  EXPECT_EQ(LCamera._Type, TCameraType::PerspectiveCamera);
  EXPECT_EQ(LCamera.GetOwnerRef(), nullptr);
}

}  // namespace
}  // namespace vantrel
