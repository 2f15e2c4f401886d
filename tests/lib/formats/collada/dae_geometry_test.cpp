// Geometry import: every face kind, inputs and sets, the vertex index map that skins
// rely on, and broken index data refused with the input and source named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dae_test_support.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::DAESquareGeometry;
using testing::DAETriangles;
using testing::LoadDAE;
using ::testing::HasSubstr;
using TTriangle = std::set<std::tuple<float, float, float>>;

// Each corner in a primitive's <p> takes three indices: position (through the vertices element
// "g-v"), normal and texture coordinate, at offsets 0, 1 and 2.
const std::string kInputs =
    "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#g-nrm\" "
    "offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"2\" set=\"0\"/>";

TDAEMesh* Mesh(TDAEModel& AModel, const char* AId = "g") { return AModel.FindMesh(AId, true); }

// Every face kind gives the triangles of the square (two), or the corner count's.
struct TFaceCase {
  const char* Name;
  std::string Primitive;
  int Triangles;
};

class DAEFaces : public ::testing::TestWithParam<TFaceCase> {};

TEST_P(DAEFaces, GiveTheirTriangles) {
  auto LModel = LoadDAE(DAESquareGeometry(GetParam().Primitive));
  TDAEMesh* LMesh = Mesh(*LModel);
  const auto LTriangles = DAETriangles(LMesh);
  // ASSERT rather than EXPECT, so the corner check below runs only when the count is right.
  ASSERT_EQ(int(LTriangles.size()), GetParam().Triangles);
  // The square's triangles cover it: every corner is one of its corners.
  for (const TTriangle& T : LTriangles)
    for (const auto& [X, Y, Z] : T) EXPECT_TRUE((X == 0 || X == 1) && (Y == 0 || Y == 1) && Z == 0);
}

// Four corners, 0 to 3, each giving the same index to all three inputs of kInputs. As one polygon
// or fan they make two triangles; as a line strip they make three segments.
const std::string kQuadCorners = "0 0 0 1 0 1 2 0 2 3 0 3";
INSTANTIATE_TEST_SUITE_P(
    Kinds, DAEFaces,
    ::testing::Values(
        TFaceCase{"triangles", "<triangles count=\"2\">" + kInputs + "<p>0 0 0 1 0 1 2 0 2 0 0 0 2 0 2 3 0 3</p></triangles>", 2},
        TFaceCase{"polylist", "<polylist count=\"1\">" + kInputs + "<vcount>4</vcount><p>" + kQuadCorners + "</p></polylist>", 2},
        // A "p" of the polygons is one whole polygon, whatever its corner count.
        TFaceCase{"polygons", "<polygons count=\"1\">" + kInputs + "<p>" + kQuadCorners + "</p></polygons>", 2},
        TFaceCase{"trifans", "<trifans count=\"1\">" + kInputs + "<p>" + kQuadCorners + "</p></trifans>", 2},
        TFaceCase{"tristrips", "<tristrips count=\"1\">" + kInputs + "<p>0 0 0 1 0 1 3 0 3 2 0 2</p></tristrips>", 2},
        // Segments make no faces: they are left out.
        TFaceCase{"lines", "<lines count=\"2\">" + kInputs + "<p>0 0 0 1 0 1 1 0 1 2 0 2</p></lines>", 0},
        TFaceCase{"linestrips", "<linestrips count=\"1\">" + kInputs + "<p>" + kQuadCorners + "</p></linestrips>", 0},
        TFaceCase{"vcount 4 3", "<polylist count=\"2\">" + kInputs + "<vcount>4 3</vcount><p>" + kQuadCorners +
                                    " 0 0 0 1 0 1 2 0 2</p></polylist>", 3}),
    [](const auto& AInfo) {
      // gtest parameter names may hold only letters, digits and underscores, so "vcount 4 3"
      // becomes "vcount_4_3".
      std::string LName = AInfo.param.Name;
      for (char& C : LName)
        if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
      return LName;
    });

TEST(DAEGeometry, InputsReadTheirOwnIndicesOfEachGroup) {
  // Positions, normals and coordinates by their own offsets: the second triangle
  // is 2, 1, 3 for all three inputs.
  const std::string LGeometry =
      "<library_geometries><geometry id=\"g\"><mesh>" +
      testing::DAESource("p", "0 0 0 1 0 0 0 1 0 1 1 0", 4, {"X", "Y", "Z"}) +
      testing::DAESource("n", "1 0 0 0 1 0 0 0 1 0.6 0.8 0", 4, {"X", "Y", "Z"}) +
      testing::DAESource("t", "0.1 0.1 0.2 0.2 0.3 0.3 0.4 0.4", 4, {"S", "T"}) +
      "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"2\"><input "
      "semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><input "
      "semantic=\"TEXCOORD\" source=\"#t\" offset=\"2\" set=\"0\"/><p>0 0 0 1 1 1 2 2 2 2 2 2 1 1 1 3 3 3</p>"
      "</triangles></mesh></geometry></library_geometries>";
  auto LModel = LoadDAE(LGeometry);
  TDAEMesh* LMesh = Mesh(*LModel);
  TVertexBuffer* V = LMesh->GetVertexSource();
  // Each position appears with only one normal and one coordinate index, so the four positions
  // give exactly four vertices and none is split.
  ASSERT_EQ(V->Length(), 4);
  for (int I = 0; I < 4; ++I) {
    // Position k carries normal k and coordinates k (T flipped to 1 - T).
    const TPoint3D P = V->Vertices(I);
    // Positions in source "p" are ordered (0,0), (1,0), (0,1), (1,1), so K = X + 2Y recovers the
    // source index. For example, (0,1) gives K = 2.
    const int K = int(P.X) + 2 * int(P.Y);
    const TPoint3D LNormals[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}};
    EXPECT_EQ(V->Normals(I), LNormals[K]);
    // Coordinate k in source "t" is (0.1(k+1), 0.1(k+1)); for K = 2 that is 0.3.
    EXPECT_NEAR(V->TexCoord0(I).X, 0.1f * float(K + 1), 1e-6f);
    // S/T parameters are flipped on import, so for K = 2 the expected T is 1 − 0.3 = 0.7.
    EXPECT_NEAR(V->TexCoord0(I).Y, 1 - 0.1f * float(K + 1), 1e-6f);
  }
  // The second triple group is 2, 1, 3 for every input, which gives positions (0,1,0), (1,0,0),
  // (1,1,0). A TTriangle is a set, so winding order is not compared.
  EXPECT_EQ(DAETriangles(LMesh)[1], (TTriangle{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
}

// Two triangles elements in one geometry give two child meshes. Child ids are the geometry id plus
// the element index ("g_0").
TEST(DAEGeometry, SeveralElementsBecomeSubMeshesOrVertexGroups) {
  const std::string LTriangles =
      "<triangles count=\"1\" material=\"A\">" + kInputs + "<p>0 0 0 1 0 1 2 0 2</p></triangles>";
  // The same element text twice gives two children, even though both name material A.
  auto LModel = LoadDAE(DAESquareGeometry(LTriangles + LTriangles));
  TDAEMesh* LMesh = Mesh(*LModel);
  ASSERT_EQ(LMesh->ChildCount(), 2);
  EXPECT_EQ(LMesh->Children()->Items(0)->Id(), "g_0");
  EXPECT_EQ(dynamic_cast<TDAEMesh*>(LMesh->Children()->Items(1))->Name(), "Square_1");

  // Polylists share the mesh's vertices; the groups and the mesh map each source
  // position to the vertices of the shared buffer that carry it.
  const std::string LFirst = "<polylist count=\"1\" material=\"A\">" + kInputs + "<vcount>3</vcount><p>0 0 0 1 0 1 2 0 2</p></polylist>";
  const std::string LSecond = "<polylist count=\"1\" material=\"B\">" + kInputs + "<vcount>3</vcount><p>0 0 0 2 0 2 3 0 3</p></polylist>";
  LModel = LoadDAE(DAESquareGeometry(LFirst + LSecond));
  LMesh = Mesh(*LModel);
  ASSERT_EQ(LMesh->ChildCount(), 2);
  auto* LGroup = dynamic_cast<TDAEVertexGroup*>(LMesh->Children()->Items(1));
  ASSERT_TRUE(LGroup);
  EXPECT_TRUE(LMesh->RenderByVertexGroups());
  // Each polylist adds its own three vertices to the shared buffer. Corners 0 and 2 appear in both
  // and are not merged: 3 + 3 = 6.
  EXPECT_EQ(LMesh->GetVertexSource()->Length(), 6);
  EXPECT_EQ(LGroup->Material()->Id(), "B");
  // The second polylist's positions 0, 2, 3 are (0,0,0), (1,1,0) and (0,1,0).
  EXPECT_EQ(DAETriangles(LGroup), (std::vector<TTriangle>{{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}));
  const TPoint3D LCorners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // VertexIndexMap maps a source position index to the buffer vertices made from it. Checking both
  // the mesh's map and the group's map against LCorners shows that every listed buffer vertex
  // really holds that position.
  for (TMeshDef* LMap : {static_cast<TMeshDef*>(LMesh), static_cast<TMeshDef*>(LGroup)})
    for (const auto& [LPosition, LVertices] : LMap->VertexIndexMap())
      for (uint32_t LVertex : LVertices)
        EXPECT_EQ(LMesh->GetVertexSource()->Vertices(int(LVertex)), LCorners[LPosition]) << LMap->Id();
  // Corner 0 was emitted once by each polylist, so the mesh's map lists two buffer vertices for
  // it.
  EXPECT_EQ(LMesh->VertexIndexMap().Find(0u)->size(), 2u);  // corner 0 is in both groups
  // Corner 3 appears only in polylist B, whose vertices follow the three of polylist A, so its
  // first buffer index is at least 3.
  EXPECT_GE(LGroup->VertexIndexMap().Find(3u)->front(), 3u);
}

TEST(DAEGeometry, MixedKindsAreAllRead) {
  const std::string LTriangles = "<triangles count=\"1\">" + kInputs + "<p>0 0 0 1 0 1 2 0 2</p></triangles>";
  const std::string LPolygons = "<polygons count=\"1\">" + kInputs + "<p>0 0 0 2 0 2 3 0 3</p></polygons>";
  auto LModel = LoadDAE(DAESquareGeometry(LTriangles + LPolygons));
  TDAEMesh* LMesh = Mesh(*LModel);
  ASSERT_EQ(LMesh->ChildCount(), 2);
  // Each element adds one triangle. Only the total is checked, so the order of the children does
  // not matter.
  EXPECT_EQ(DAETriangles(static_cast<TMeshDef*>(LMesh->Children()->Items(0))).size() +
                DAETriangles(static_cast<TMeshDef*>(LMesh->Children()->Items(1))).size(),
            2u);
}

// Lines and line strips beside faces are left out: the mesh itself holds the faces,
// with no sub-mesh for the segments and none of their points, from a stream as from a
// file, whatever the segments' counts.
TEST(DAEGeometry, LinesBesideFacesAreLeftOut) {
  const std::string LTriangle = "<triangles count=\"1\" material=\"M\">" + kInputs + "<p>0 0 0 1 0 1 2 0 2</p></triangles>";
  const std::string LLines = "<lines count=\"2\" material=\"L\">" + kInputs + "<p>0 0 0 3 0 3 1 0 1 3 0 3</p></lines>";
  const std::string LStrip = "<linestrips count=\"1\">" + kInputs + "<p>" + kQuadCorners + "</p></linestrips>";
  // With offsets up to 3, each corner of a segment takes four indices, and a segment takes eight.
  // So 2305843009213693953 segments need 2305843009213693953 × 8 = 2^64 + 8 indices, which must
  // not wrap round to the eight given.
  const std::string LHostile = "<lines count=\"2305843009213693953\"><input semantic=\"VERTEX\" source=\"#g-v\" "
                               "offset=\"0\"/><input semantic=\"NORMAL\" source=\"#g-nrm\" offset=\"3\"/>"
                               "<p>0 0 0 0 1 0 0 0</p></lines>";
  // Segments after the faces, segments before them with a strip after, and the oversized count
  // before them. Each order is loaded both from a stream and from a file, making six runs.
  const std::string LOrders[] = {LTriangle + LLines, LLines + LTriangle + LStrip, LHostile + LTriangle};
  // One temporary directory serves every run; lines.dae is overwritten each time it is written.
  const ::vantrel::testing::TempDir LDir;
  for (const std::string& LPrimitives : LOrders)
    for (bool LFromFile : {false, true}) {
      SCOPED_TRACE(LPrimitives + (LFromFile ? " (file)" : " (stream)"));
      TLogCapture LLog;
      TDAEModel LModel;
      const std::string LDocument = testing::DAEDocument(DAESquareGeometry(LPrimitives));
      if (LFromFile) {
        const std::string LPath = (LDir / "lines.dae").string();
        // The temporary stream is destroyed at the end of this statement, before LoadFromFile
        // opens the same path.
        TFileStream(LPath, fmCreate).WriteBuffer(LDocument.data(), int64_t(LDocument.size()));
        LModel.LoadFromFile(LPath, testing::AllOptions());
      } else {
        testing::LoadDAE(LModel, LDocument);
      }
      TDAEMesh* LMesh = Mesh(LModel);
      EXPECT_EQ(LMesh->ChildCount(), 0);
      // Only the triangle (0,1,2) remains, and it lands on the mesh itself, not on a child.
      EXPECT_EQ(DAETriangles(LMesh), (std::vector<TTriangle>{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}));
      ASSERT_NE(LMesh->GetVertexSource(), nullptr);
      EXPECT_EQ(LMesh->GetVertexSource()->Length(), 3);  // the segments' corner (0, 1) is not there
      EXPECT_EQ(LMesh->Material()->Id(), "M");
      // Each run must log that the segment elements were skipped. The warning replaces an
      // exception, so the load still succeeds.
      EXPECT_TRUE(LLog.Contains("elements of geometry \"g\" not read: meshes hold triangles"));
    }
}

// The frame's outer square uses positions 0 to 3 and its hole uses 4 to 7. The L uses positions 8
// to 13.
TEST(DAEGeometry, PolygonsWithHolesAndConcaveOutlines) {
  // A 4 x 4 frame around a 2 x 2 hole, and an L of six corners.
  const std::string LGeometry =
      "<library_geometries><geometry id=\"g\"><mesh>" +
      testing::DAESource("p", "0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 3 1 0 3 3 0 1 3 0  0 0 0 2 0 0 2 1 0 1 1 0 1 2 0 0 2 0",
                         14, {"X", "Y", "Z"}) +
      "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
      "<polygons count=\"2\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
      "<ph><p>0 1 2 3</p><h>4 7 6 5</h></ph><p>8 9 10 11 12 13</p></polygons></mesh></geometry></library_geometries>";
  auto LModel = LoadDAE(LGeometry);
  const auto LTriangles = DAETriangles(Mesh(*LModel));
  // A polygon of n corners with h holes triangulates into n + 2h − 2 triangles: the frame gives 8
  // + 2 − 2 = 8 and the L gives 6 − 2 = 4.
  ASSERT_EQ(LTriangles.size(), 8u + 4u);
  // No triangle covers the hole's centre (2, 2) or the L's missing corner (1.5, 1.5):
  // the areas of the triangles add up to the faces' areas, 12 and 3.
  double LArea = 0;
  for (const TTriangle& T : LTriangles) {
    std::vector<TPoint3D> P;
    for (const auto& [X, Y, Z] : T) P.emplace_back(X, Y, Z);
    // Half the absolute Z of the edge cross product is the triangle's area in the XY plane,
    // whatever its winding. The frame contributes 16 − 4 = 12 and the L contributes 4 − 1 = 3.
    LArea += std::fabs((P[1] - P[0]).CrossProduct(P[2] - P[0]).Z) / 2;
  }
  EXPECT_NEAR(LArea, 12 + 3, 1e-4);
}

TEST(DAEGeometry, TextureSetsAndColours) {
  // A model whose only coordinates are set 1 gets them as the mesh's first set;
  // colours of three components are opaque.
  const std::string LGeometry =
      "<library_geometries><geometry id=\"g\"><mesh>" +
      testing::DAESource("p", "0 0 0 1 0 0 0 1 0", 3, {"X", "Y", "Z"}) +
      testing::DAESource("t", "0.25 0.5 0.25 0.5 0.25 0.5", 3, {"U", "V"}) +
      testing::DAESource("c", "1 0 0 0 1 0 0 0 1", 3, {"R", "G", "B"}) +
      "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"1\"><input "
      "semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#t\" offset=\"1\" "
      "set=\"1\"/><input semantic=\"COLOR\" source=\"#c\" offset=\"1\" set=\"0\"/><p>0 0 1 1 2 2</p></triangles>"
      "</mesh></geometry></library_geometries>";
  auto LModel = LoadDAE(LGeometry);
  TVertexBuffer* V = Mesh(*LModel)->GetVertexSource();
  ASSERT_TRUE(V->HasFormat(TVertexFormat::TexCoord0));
  ASSERT_TRUE(V->HasFormat(TVertexFormat::ColorF0));
  for (int I = 0; I < V->Length(); ++I) {
    EXPECT_EQ(V->TexCoord0(I), TPointF(0.25f, 0.5f));  // U, V: not flipped
    EXPECT_EQ(V->ColorF(0, I).A, 1.0f);
    const TPoint3D P = V->Vertices(I);
    // Colour 0 is (1,0,0) and belongs to position 0; the other positions have a red component of
    // 0.
    EXPECT_EQ(V->ColorF(0, I).R, P == TPoint3D(0, 0, 0) ? 1.0f : 0.0f);
  }
}

TEST(DAEGeometry, VertexInputsBesidePositionsFollowThePositionIndex) {
  // Normals named in "vertices" belong to the positions, whatever the VERTEX offset.
  const std::string LGeometry =
      "<library_geometries><geometry id=\"g\"><mesh>" +
      testing::DAESource("p", "0 0 0 1 0 0 0 1 0", 3, {"X", "Y", "Z"}) +
      testing::DAESource("n", "1 0 0 0 1 0 0 0 1", 3, {"X", "Y", "Z"}) +
      testing::DAESource("t", "0 0", 1, {"S", "T"}) +
      "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/><input semantic=\"NORMAL\" source=\"#n\"/>"
      "</vertices><triangles count=\"1\"><input semantic=\"TEXCOORD\" source=\"#t\" offset=\"0\"/><input "
      "semantic=\"VERTEX\" source=\"#v\" offset=\"1\"/><p>0 0 0 1 0 2</p></triangles></mesh></geometry>"
      "</library_geometries>";
  auto LModel = LoadDAE(LGeometry);
  TVertexBuffer* V = Mesh(*LModel)->GetVertexSource();
  ASSERT_EQ(V->Length(), 3);
  const TPoint3D LNormals[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The positions are (0,0), (1,0) and (0,1), so X + 2Y gives 0, 1, 2 and picks the normal with
  // the same source index.
  for (int I = 0; I < 3; ++I) EXPECT_EQ(V->Normals(I), LNormals[int(V->Vertices(I).X) + 2 * int(V->Vertices(I).Y)]);
}

struct TBrokenCase {
  const char* Name;
  std::string Body;
  const char* Message;
};

class DAEBrokenGeometry : public ::testing::TestWithParam<TBrokenCase> {};

TEST_P(DAEBrokenGeometry, FailsWithTheCauseAndTheElement) {
  TDAEModel LModel;
  try {
    LoadDAE(LModel, testing::DAEDocument(GetParam().Body), testing::AllOptions(), "/models/broken.dae");
    // Reached only when loading does not throw; an exception skips it and goes to the catch.
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_THAT(E.Message(), HasSubstr(GetParam().Message));
    EXPECT_THAT(E.Message(), HasSubstr("[file \"broken.dae\", element /COLLADA/library_geometries/geometry[@id='g']"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DAEBrokenGeometry,
    ::testing::Values(
        TBrokenCase{"IndexOutOfRange", DAESquareGeometry("<triangles count=\"1\">" + kInputs + "<p>0 0 0 1 0 1 9 0 2</p></triangles>"),
                    "index 9 of input VERTEX is out of range: source \"g-pos\" holds 4 elements"},
        TBrokenCase{"NegativeIndex", DAESquareGeometry("<triangles count=\"1\">" + kInputs + "<p>0 0 0 1 -1 1 2 0 2</p></triangles>"),
                    "index -1 of input NORMAL is out of range"},
        TBrokenCase{"ShortP", DAESquareGeometry("<triangles count=\"2\">" + kInputs + "<p>0 0 0 1 0 1 2 0 2</p></triangles>"),
                    "<p> holds 9 indices, but the triangles' count needs 18"},
        TBrokenCase{"ShortVCount", DAESquareGeometry("<polylist count=\"2\">" + kInputs + "<vcount>3</vcount><p>0 0 0 1 0 1 2 0 2</p></polylist>"),
                    "<vcount> holds 1 polygons, but the count is 2"},
        TBrokenCase{"MissingSource", DAESquareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                                                       "<input semantic=\"NORMAL\" source=\"#nowhere\" offset=\"0\"/><p>0 1 2</p></triangles>"),
                    "source \"#nowhere\" of input NORMAL not found"},
        TBrokenCase{"AccessorLongerThanArray",
                    "<library_geometries><geometry id=\"g\"><mesh>" + testing::DAESource("p", "0 0 0 1 0 0", 3, {"X", "Y", "Z"}) +
                        "</mesh></geometry></library_geometries>",
                    "accessor of source \"p\" reads 9 values from offset 0, but its array holds 6"},
        TBrokenCase{"InputWithoutOffset", DAESquareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                                                            "<input semantic=\"NORMAL\" source=\"#g-nrm\"/><p>0 1 2</p></triangles>"),
                    "input NORMAL of <triangles> has no \"offset\" attribute"},
        TBrokenCase{"UnsupportedSemantic", DAESquareGeometry("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                                                             "<input semantic=\"TEXBINORMAL\" source=\"#g-uv\" offset=\"0\"/><p>0 1 2</p></triangles>"),
                    "unsupported input semantic type <TEXBINORMAL>"},
        TBrokenCase{"DecimalPointInP", DAESquareGeometry("<triangles count=\"1\">" + kInputs + "<p>0 0 0 1 0 1 2.5 0 2</p></triangles>"),
                    "unexpected value in integer array string"},
        // Counts whose products with the index group's size pass 64 bits: refused
        // like any other count too large for its list, never wrapped round.
        TBrokenCase{"TrianglesCountBeyond64Bits",
                    DAESquareGeometry("<triangles count=\"1537228672809129302\"><input semantic=\"VERTEX\" "
                                      "source=\"#g-v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#g-nrm\" "
                                      "offset=\"3\"/><p>0 0 0 0 1 0 0 0 2 0 0 0</p></triangles>"),
                    "<p> holds 12 indices, but the triangles' count needs 18446744073709551624"},
        TBrokenCase{"AccessorCountBeyond64Bits",
                    "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array>0 0 0 1 0 0"
                    "</float_array><technique_common><accessor count=\"4611686018427387905\" stride=\"4\"/>"
                    "</technique_common></source></mesh></geometry></library_geometries>",
                    "accessor of source \"p\" reads 18446744073709551620 values from offset 0, but its array holds 6"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(DAEGeometry, FindMeshAndSourceLookups) {
  auto LModel = LoadDAE(DAESquareGeometry("", "geom"));
  // The lookup ignores a leading "#" and letter case: "#Geom" finds the geometry whose id is
  // "geom".
  EXPECT_EQ(LModel->FindMesh("#Geom", true), LModel->FindMesh("geom", true));
  EXPECT_EQ(LModel->FindMesh("nothing", false), nullptr);
  try {
    LModel->FindMesh("", true);
    FAIL();
  } catch (const EDAEError& E) {
    EXPECT_EQ(E.Message(), "Mesh-ID  nicht gefunden. Datei ist beschädigt.");
  }
  // ConvertToUVCoordinates is true only for exactly two parameters named S and T, in either order
  // and either case. U, V and a three-parameter list give false.
  TDAEVertexSource S;
  for (const auto& [A, B, LExpected] : std::vector<std::tuple<const char*, const char*, bool>>{
           {"s", "t", true}, {"T", "S", true}, {"U", "V", false}})
  {
    S.Params = {A, B};
    EXPECT_EQ(S.ConvertToUVCoordinates(), LExpected) << A << B;
  }
  S.Params = {"S", "T", "P"};
  EXPECT_FALSE(S.ConvertToUVCoordinates());
}

}  // namespace
}  // namespace vantrel
