// Cube, sphere and capsule: vertex and index counts and first indices, limits of their
// settings, no rebuild for an unchanged value, and geometry that lives in the definition.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "lib/scene/capsule.h"
#include "lib/scene/cube.h"
#include "lib/scene/scene_test_support.h"
#include "lib/scene/sphere.h"

namespace vantrel {
namespace {

TMeshDef* DefOf(TVantrelMesh* AMesh) { return static_cast<TMeshDef*>(AMesh->Def()); }
int Vertices(TVantrelMesh* AMesh) { return DefOf(AMesh)->GetVertexSource()->Length(); }
int Indices(TVantrelMesh* AMesh) { return DefOf(AMesh)->GetIndexSource()->Length(); }

class PrimitivesTest : public ::testing::Test {
 protected:
  void SetUp() override { FRoot.reset(New<TComponent>(static_cast<TComponent*>(nullptr))); }
  void TearDown() override { FRoot.reset(); }
  TObjectPtr<TComponent> FRoot;
};

TEST_F(PrimitivesTest, CubeCountsFirstQuadAndLimits) {
  auto* C = New<TVantrelCube>(FRoot.get());
  EXPECT_EQ(Vertices(C), 24);
  EXPECT_EQ(Indices(C), 36);
  EXPECT_TRUE(C->IsStatic());
  EXPECT_EQ(C->MeshData()->VertexBuffer().Length(), 0);
  const TIndexBuffer& I = *DefOf(C)->GetIndexSource();
  EXPECT_EQ((std::vector<uint32_t>{I.Indices(0), I.Indices(1), I.Indices(2), I.Indices(3), I.Indices(4), I.Indices(5)}),
            (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));
  const TVertexBuffer& V = *DefOf(C)->GetVertexSource();
  EXPECT_EQ(V.Vertices(0), TPoint3D(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(V.Normals(0), TPoint3D(0, -1, 0));
  EXPECT_EQ(V.ColorF(0, 0), TAlphaColorF(1, 0, 0, 1));
  // The +Y face follows the -Y one in the first row.
  EXPECT_EQ(V.Normals(4), TPoint3D(0, 1, 0));
  EXPECT_NEAR(V.Tangents(0).Length(), 1, 1e-5);

  C->SetSubdivisionsWidth(2);
  C->SetSubdivisionsDepth(3);
  EXPECT_EQ(Vertices(C), 88);
  C->SetSubdivisionsDepth(0);
  EXPECT_EQ(C->SubdivisionsDepth(), 1);
  C->SetSubdivisionsHeight(1 << 20);
  EXPECT_EQ(C->SubdivisionsHeight(), 1024);
  // An unchanged value does not rebuild: a mark left in the definition's geometry stays.
  C->SetSubdivisionsHeight(1);
  DefOf(C)->GetVertexSource()->SetVertices(0, TPoint3D(9, 9, 9));
  C->SetSubdivisionsHeight(1);
  EXPECT_EQ(DefOf(C)->GetVertexSource()->Vertices(0), TPoint3D(9, 9, 9));
  C->SetSubdivisionsHeight(2);
  EXPECT_EQ(DefOf(C)->GetVertexSource()->Vertices(0), TPoint3D(-0.5f, -0.5f, -0.5f));
}

TEST_F(PrimitivesTest, SphereCountsAndLimits) {
  auto* S = New<TVantrelSphere>(FRoot.get());
  EXPECT_EQ(Vertices(S), 17 * 13 - 1);
  EXPECT_EQ(Indices(S), 6 * 16 * 11);
  S->SetSubdivisionsAxes(200);
  EXPECT_EQ(S->SubdivisionsAxes(), 128);
  S->SetSubdivisionsHeight(1);
  EXPECT_EQ(S->SubdivisionsHeight(), 2);
  S->SetSubdivisionsAxes(3);
  EXPECT_EQ(Vertices(S), 11);
  EXPECT_EQ(Indices(S), 18);
  // Sized 5 like the demo's ball: the unit sphere is scaled by the mesh matrix.
  S->SetSize(5, 5, 5);
  const TBoundingBox B = S->GetBoundingBox();
  EXPECT_NEAR(B.Height(), 5, 1e-4);  // pole to pole
}

// A capsule is as tall as its Height, as a sphere of size 2 is 2 tall: its geometry is
// built at that size and not scaled by it again.
TEST_F(PrimitivesTest, ACapsuleIsAsTallAsItsHeight) {
  auto* C = New<TVantrelCapsule>(FRoot.get());
  struct TCase {
    float Width, Height, Radius;
    float BoxWidth, BoxHeight;
  };
  const TCase LCases[] = {
      {1, 1, 0.25f, 0.5f, 1},  // the defaults draw as they always did
      {1, 2, 0.25f, 0.5f, 2},
      {3, 5, 1, 2, 5},
      {1, 0.2f, 0.25f, 0.5f, 0.5f},  // lower than its caps: the caps alone
  };
  for (const TCase& L : LCases) {
    C->SetSize(L.Width, L.Height, L.Width);
    C->SetRadius(L.Radius);
    const TBoundingBox B = C->GetBoundingBox();
    EXPECT_NEAR(B.Height(), L.BoxHeight, 1e-4) << L.Width << "x" << L.Height;
    EXPECT_NEAR(B.Width(), L.BoxWidth, 1e-3) << L.Width << "x" << L.Height;
    EXPECT_NEAR(B.CenterPoint().Y, 0, 1e-4);
  }
  // Other wrap modes place the geometry as they place any mesh's.
  C->SetSize(1, 2, 1);
  C->SetWrapMode(TMeshWrapMode::Stretch);
  EXPECT_NEAR(C->GetBoundingBox().Width(), 1, 1e-4);
}

TEST_F(PrimitivesTest, CapsuleCountsCylinderAndTheTwoCapsCase) {
  auto* C = New<TVantrelCapsule>(FRoot.get());
  EXPECT_EQ(Vertices(C), 514);
  EXPECT_EQ(Indices(C), 3072);
  const TVertexBuffer* V = DefOf(C)->GetVertexSource();
  // Poles at the ends of a 0.5 cylinder with caps of 0.25.
  EXPECT_NEAR(V->Vertices(0).Y, -0.5f, 1e-6);
  EXPECT_NEAR(V->Vertices(1).Y, 0.5f, 1e-6);
  // Ring G of segment 0 is the cylinder's edge: y = -0.25 below, +0.25 above.
  EXPECT_NEAR(V->Vertices(2 + 2 * 7).Y, -0.25f, 1e-6);
  EXPECT_NEAR(V->Vertices(3 + 2 * 7).Y, 0.25f, 1e-6);

  C->SetRadius(0);
  EXPECT_EQ(C->Radius(), 0.01f);
  C->SetSegments(0);
  C->SetRings(5000);
  EXPECT_EQ(C->Segments(), 1);
  EXPECT_EQ(C->Rings(), 1024);
  C->SetRings(4);
  C->SetSegments(6);
  EXPECT_EQ(Vertices(C), 2 * 4 * 6 + 2);

  // Exactly as tall as its two caps (and lower): no cylinder, finite texture coordinates.
  for (float LHeight : {0.5f, 0.2f}) {
    C->SetRadius(0.25f);
    C->SetHeight(LHeight);
    V = DefOf(C)->GetVertexSource();
    for (int I = 0; I < V->Length(); ++I) {
      ASSERT_TRUE(std::isfinite(V->TexCoord0(I).Y)) << "height " << LHeight << " vertex " << I;
      ASSERT_TRUE(std::isfinite(V->Vertices(I).Y));
    }
    EXPECT_NEAR(V->Vertices(1).Y, 0.25f, 1e-6);
  }
}

// A primitive that shows another definition frees the geometry it built when it goes, and
// so does a copy of it (run under LeakSanitizer, nothing stays behind); the definition
// shown is shared by both and goes with the last of them, whichever goes first. A mesh
// that took the built definition to show keeps it until the last of them goes, and a
// definition taken away and given back is still there.
TEST_F(PrimitivesTest, APrimitiveShowingAnotherDefinitionFreesTheGeometryItBuilt) {
  const std::vector<std::function<TVantrelMesh*(TComponent*)>> LMakers = {
      [](TComponent* AOwner) -> TVantrelMesh* { return New<TVantrelCube>(AOwner); },
      [](TComponent* AOwner) -> TVantrelMesh* { return New<TVantrelSphere>(AOwner); },
      [](TComponent* AOwner) -> TVantrelMesh* { return New<TVantrelCapsule>(AOwner); },
  };
  for (bool LSourceFirst : {false, true})
    for (const auto& LMake : LMakers) {
      TVantrelMesh* P = LMake(FRoot.get());
      TCustomDef* LBuilt = P->Def();
      const int LBuiltVertices = DefOf(P)->GetVertexSource()->Length();
      P->SetDef(nullptr);
      P->SetDef(LBuilt);
      EXPECT_EQ(DefOf(P)->GetVertexSource()->Length(), LBuiltVertices);
      auto* LSharer = New<TVantrelMesh>(FRoot.get());
      LSharer->SetDef(LBuilt);
      TMeshDef* LQuad = testing::NewQuadDef("Quad");
      P->LoadFromDefinition(LQuad);
      if (LSourceFirst) LSharer->Free();
      EXPECT_EQ(static_cast<TMeshDef*>(LBuilt)->GetVertexSource()->Length(), LBuiltVertices);
      EXPECT_EQ(P->Def(), LQuad);
      EXPECT_EQ(P->MeshData()->VertexBuffer().Length(), 4);
      auto* LCopy = static_cast<TVantrelMesh*>(P->Duplicate(FRoot.get(), false));
      EXPECT_EQ(LCopy->Def(), LQuad);
      // Loading what it shows already keeps it.
      LCopy->LoadFromDefinition(LQuad);
      (LSourceFirst ? P : LCopy)->Free();
      EXPECT_EQ(LQuad->GetVertexSource()->Length(), 4);
      (LSourceFirst ? LCopy : P)->Free();
      if (!LSourceFirst) {
        EXPECT_EQ(static_cast<TMeshDef*>(LSharer->Def())->GetVertexSource()->Length(), LBuiltVertices);
        LSharer->Free();
      }
    }
}

}  // namespace
}  // namespace vantrel
