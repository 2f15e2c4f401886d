// Debug drawing through a recording drawing context.
#include <gtest/gtest.h>

#include "lib/physics/rigid/renderer.h"
#include "platform/fmx/recording_context3d.h"
#include "rigid_test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

class TRecorder : public IRigidDrawContext {
 public:
  struct TLine {
    TRigidVec3 From, To;
    uint32_t Color;
  };
  struct TCube {
    TRigidVec3 Centre, Size;
    uint32_t Color;
  };
  std::vector<TLine> Lines;
  std::vector<TCube> Cubes;
  size_t MeshLines = 0;
  TMatrix3D Matrix = TMatrix3D::Identity;
  int MatrixSets = 0;

  void DrawLine(const TRigidVec3& AFrom, const TRigidVec3& ATo, float, uint32_t AColor) override {
    Lines.push_back({AFrom, ATo, AColor});
  }
  void DrawCube(const TRigidVec3& ACentre, const TRigidVec3& ASize, float, uint32_t AColor) override {
    Cubes.push_back({ACentre, ASize, AColor});
  }
  void DrawLines(const std::vector<TRigidVec3>&, const std::vector<int32_t>& AIndices, float, uint32_t) override {
    MeshLines += AIndices.size() / 2;
  }
  TMatrix3D CurrentMatrix() const override { return Matrix; }
  void SetMatrix(const TMatrix3D& AMatrix) override {
    Matrix = AMatrix;
    ++MatrixSets;
  }
};

TEST(RigidRender, PenOperations) {
  TRecorder C;
  TRigidRender R;
  R.Context = &C;
  R.SetPenColor(1, 0, 0, 1);
  R.SetPenPosition(1, 2, 3);
  R.Line(4, 5, 6);
  R.Line(7, 8, 9);
  ASSERT_EQ(C.Lines.size(), 2u);
  EXPECT_EQ(C.Lines[0].From, TRigidVec3(1, 2, 3));
  EXPECT_EQ(C.Lines[1].From, TRigidVec3(1, 2, 3));
  EXPECT_EQ(C.Lines[0].Color, 0xFFFF0000u);
  R.SetScale(10, 10, 10);
  R.Point();
  ASSERT_EQ(C.Cubes.size(), 1u);
  EXPECT_EQ(C.Cubes[0].Size, TRigidVec3(0.1f, 0.1f, 0.1f));
  R.SetPenColor(0, 0, 1, 0);
  R.Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(C.Lines.size(), 5u);
  EXPECT_EQ(C.Lines.back().Color, 0x000000FFu);  // alpha 0 passed through
}

TEST(RigidRender, SceneDrawsCollidersAndContacts) {
  auto S = MakeScene();
  TRigidBody* Ground = AddBody(*S, eStaticBody, {0, 0, 0});
  AddTerrain(Ground, HeightMapMesh(3, 1.0f, FlatHeight));
  TRigidBody* Box = AddBody(*S, eDynamicBody, {0, -0.49f, 0});
  AddBox(Box, {0.5f, 0.5f, 0.5f});
  TRigidBody* Ball = AddBody(*S, eDynamicBody, {5, -3, 0});
  AddSphere(Ball, 0.5f);
  S->Step();
  TRecorder C;
  TRigidRender R;
  R.Context = &C;
  S->Render(&R);
  // The box: 12 outlined faces and its bounds; the sphere: its bounds; the mesh: the
  // edges of its 8 triangles under its own matrix, which is restored afterwards.
  EXPECT_EQ(C.MeshLines, 8u * 3u);
  EXPECT_EQ(C.MatrixSets, 2);
  EXPECT_TRUE(C.Matrix == TMatrix3D::Identity);
  // Contact points: a point and a normal line each.
  const int32_t Points = S->GetContactManager().GetFirstContact()->Manifold.ContactCount;
  ASSERT_GT(Points, 0);
  EXPECT_EQ(C.Lines.size(), 12u * 3u + static_cast<size_t>(Points));
  EXPECT_EQ(C.Cubes.size(), 2u + static_cast<size_t>(Points));
}

// A mesh collider's outline reaches a drawing context whole at every frame, and follows a
// mesh set later; line lists of other sizes drawn in between (longer and shorter, with
// indices outside their vertices, which are drawn as vertex 0) reach it whole as well.
TEST(RigidRender, OutlinesReachTheContextWholeFrameAfterFrame) {
  TObjectPtr<TContext3D> LContext(
      TRecordingContextClass::Instance().CreateFromWindow(nullptr, 32, 32, TMultisample::None, true));
  auto& LRecorder = static_cast<TRecordingContext3D&>(*LContext);
  TRigidContext3DDraw LDraw(LContext.get());
  TRigidRender R;
  R.Context = &LDraw;
  auto S = MakeScene();
  TRigidBody* Ground = AddBody(*S, eStaticBody, {0, 0, 0});
  TRigidTerrainCollider* LTerrain = AddTerrain(Ground, HeightMapMesh(3, 1.0f, FlatHeight));
  const auto Edges = [](const TRigidMesh& M) {
    std::vector<TPoint3D> L;
    for (const TRigidTriangle& T : M.Triangles)
      for (int j = 0; j < 3; ++j) {
        L.push_back(RigidVecToPoint(T.Point(j)));
        L.push_back(RigidVecToPoint(T.Point((j + 1) % 3)));
      }
    return L;
  };
  const auto Drawn = [&](auto&& ADraw) {
    LRecorder.BatchPositions.clear();
    ADraw();
    EXPECT_EQ(LRecorder.BatchPositions.size(), 1u);
    return LRecorder.BatchPositions.empty() ? std::vector<TPoint3D>() : LRecorder.BatchPositions.back();
  };
  const std::vector<TPoint3D> LFirst = Edges(LTerrain->Mesh());
  ASSERT_EQ(LFirst.size(), 8u * 6u);
  const std::vector<TRigidVec3> LLong = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0},
                                         {8, 0, 0}, {9, 0, 0}, {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}};
  for (int LFrame = 0; LFrame < 3; ++LFrame) {
    SCOPED_TRACE(LFrame);
    EXPECT_EQ(Drawn([&] { LTerrain->Render(TRigidTransform::Identity(), true, &R); }), LFirst);
    // Longer: 13 vertices, 60 indices, one odd index left over.
    std::vector<int32_t> LIndices;
    for (int I = 0; I < 61; ++I) LIndices.push_back(I % 14 == 13 ? -1 : I % 14);
    const std::vector<TPoint3D> LLines = Drawn([&] { LDraw.DrawLines(LLong, LIndices, 1, 0xFFFFFFFF); });
    ASSERT_EQ(LLines.size(), 60u);
    for (size_t I = 0; I < 60; ++I)
      EXPECT_EQ(LLines[I], TPoint3D(LIndices[I] < 0 ? 1.0f : float(LIndices[I] + 1), 0, 0)) << I;
    // Shorter: two vertices, one segment, an index past them.
    EXPECT_EQ(Drawn([&] { LDraw.DrawLines({{0, 1, 0}, {0, 2, 0}}, {1, 5}, 1, 0xFFFFFFFF); }),
              (std::vector<TPoint3D>{TPoint3D(0, 2, 0), TPoint3D(0, 1, 0)}));
  }
  LTerrain->SetMesh(HeightMapMesh(2, 3.0f, FlatHeight), TMatrix3D::Identity);
  const std::vector<TPoint3D> LSecond = Edges(LTerrain->Mesh());
  ASSERT_EQ(LSecond.size(), 2u * 6u);
  EXPECT_EQ(Drawn([&] { LTerrain->Render(TRigidTransform::Identity(), true, &R); }), LSecond);
}

}  // namespace
}  // namespace vantrel
