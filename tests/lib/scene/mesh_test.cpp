// The mesh control without drawing: wrap modes, settings passed down the sub-mesh tree,
// static buffering, vertex writes, children built from definitions, definition ownership,
// boxes and ray casts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "lib/scene/group.h"
#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"

namespace vantrel {
namespace {

using testing::RaisedMessage;

class MeshTest : public ::testing::Test {
 protected:
  TVantrelMesh* Make(TFmxObject* AParent = nullptr) {
    auto* LMesh = New<TVantrelMesh>(FRoot.get());
    if (AParent) LMesh->SetParent(AParent);
    return LMesh;
  }
  TVantrelMesh* Load(TCustomDef* ADef) {
    TVantrelMesh* LMesh = Make();
    LMesh->LoadFromDefinition(ADef);
    return LMesh;
  }
  // Mesh data spanning 0..4 on X, 0..2 on Y.
  void FillQuad(TVantrelMesh* AMesh) {
    std::unique_ptr<TMeshDef> LDef(testing::NewQuadDef("q"));
    LDef->ApplyToMeshData(AMesh->MeshData());
  }
  TObjectPtr<TComponent> FRoot{New<TComponent>(static_cast<TComponent*>(nullptr))};
};

TEST_F(MeshTest, WrapModesPlaceTheDataInTheControlsBox) {
  TVantrelMesh* M = Make();
  EXPECT_EQ(M->WrapMode(), TMeshWrapMode::Original);
  EXPECT_EQ(M->GetMeshMatrix(), TMatrix3D::Identity);
  EXPECT_EQ(M->MeshData()->VertexBuffer().Format(),
            (TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0,
                            TVertexFormat::TexCoord0, TVertexFormat::BiNormal, TVertexFormat::Tangent}));
  FillQuad(M);
  M->SetSize(2, 1, 1);
  struct TCase {
    TMeshWrapMode Mode;
    TPoint3D From, To;  // a data point and where it lands
  };
  const TCase LCases[] = {
      {TMeshWrapMode::Original, {4, 2, 0}, {8, 2, 0}},
      {TMeshWrapMode::Stretch, {0, 0, 0}, {-1, -0.5f, -0.5f}},
      {TMeshWrapMode::Stretch, {4, 2, 0}, {1, 0.5f, -0.5f}},
      // Fit: uniformly scaled by the tightest axis (4 / 2 and 2 / 1 alike), centred.
      {TMeshWrapMode::Fit, {0, 0, 0}, {-1, -0.5f, 0}},
      {TMeshWrapMode::Fit, {4, 2, 0}, {1, 0.5f, 0}},
      {TMeshWrapMode::Resize, {4, 2, 0}, {4, 2, 0}},
  };
  for (const TCase& L : LCases) {
    M->SetWrapMode(L.Mode);
    EXPECT_EQ(L.From * M->GetMeshMatrix(), L.To) << int(L.Mode) << " " << L.From.X;
  }
}

TEST_F(MeshTest, SettingsPassDownTheSubMeshTree) {
  TVantrelMesh* LTop = Make();
  TVantrelMesh* LSub = Make(LTop);
  TVantrelMesh* LSubSub = Make(LSub);
  ASSERT_EQ(LTop->Meshes(), std::vector<TVantrelMesh*>{LSub});
  struct TCase {
    float Value;
    bool Opaque;
    float Opacity;
  };
  for (const TCase& L : {TCase{1.0f, false, 1.0f}, TCase{1.5f, true, 1.0f}, TCase{0.3f, false, 0.3f}}) {
    LTop->SetOpacityValue(L.Value);
    for (TVantrelMesh* M : {LTop, LSub, LSubSub}) {
      EXPECT_EQ(M->Opaque(), L.Opaque) << L.Value;
      EXPECT_FLOAT_EQ(M->Opacity(), L.Opacity) << L.Value;
    }
  }
  LTop->SetWrapMode(TMeshWrapMode::Fit);
  LTop->SetTwoSide(true);
  LTop->SetVisibility(false);
  LTop->SetHitTestValue(true);
  LTop->SetFrustumCullingCheck(false);
  EXPECT_EQ(LSubSub->WrapMode(), TMeshWrapMode::Fit);
  EXPECT_TRUE(LSubSub->TwoSide());
  EXPECT_FALSE(LSubSub->Visible());
  EXPECT_TRUE(LSubSub->HitTest());
  EXPECT_FALSE(LSubSub->FrustumCullingCheck());

  // Removing some other child keeps the mesh in its parent's list; the removed one leaves.
  auto* LOther = New<TVantrelTransform>(FRoot.get());
  LOther->SetParent(LSub);
  LOther->SetParent(nullptr);
  EXPECT_EQ(LTop->Meshes(), std::vector<TVantrelMesh*>{LSub});
  LSubSub->SetParent(LTop);
  EXPECT_TRUE(LSub->Meshes().empty());
  EXPECT_EQ(LTop->Meshes(), (std::vector<TVantrelMesh*>{LSub, LSubSub}));
  LSub->Free();
  EXPECT_EQ(LTop->Meshes(), std::vector<TVantrelMesh*>{LSubSub});

  // Without a definition, static buffering reaches no one.
  FillQuad(LSubSub);
  LTop->SetIsStatic(true);
  EXPECT_EQ(LSubSub->MeshData()->VertexBuffer().Length(), 4);
}

TEST_F(MeshTest, StaticBufferingEmptiesAndRefillsTheMeshData) {
  // A definition without geometry stays dynamic, but the mesh data is emptied all the same.
  TVantrelMesh* LEmpty = Load(new TMeshDef());
  FillQuad(LEmpty);
  LEmpty->SetIsStatic(true);
  EXPECT_FALSE(LEmpty->IsStatic());
  EXPECT_EQ(LEmpty->MeshData()->VertexBuffer().Length(), 0);

  if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  TVantrelMesh* M = Load(testing::NewQuadDef("Quad"));
  EXPECT_EQ(M->MeshData()->VertexBuffer().Length(), 4);
  M->SetIsStatic(true);
  EXPECT_TRUE(M->IsStatic());
  EXPECT_NE(static_cast<TMeshDef*>(M->Def())->BufferObject(), nullptr);
  EXPECT_EQ(M->MeshData()->IndexBuffer().Length(), 0);
  // The box comes from the definition while the mesh data is empty.
  EXPECT_EQ(M->GetBoundingBox(), TBoundingBox(TPoint3D(0, 0, 0), TPoint3D(4, 2, 0)));
  M->SetIsStatic(false);
  EXPECT_EQ(M->MeshData()->VertexBuffer().Length(), 4);
  EXPECT_EQ(M->MeshData()->IndexBuffer().Length(), 6);
}

TEST_F(MeshTest, VertexWritesCheckEveryIndexBeforeWritingAny) {
  TVantrelMesh* M = Load(testing::NewQuadDef("Quad"));
  const std::vector<TPoint3D> LBefore = M->Coordinates();
  ASSERT_EQ(LBefore.size(), 4u);
  TVertexDataDictionary LVertices;
  LVertices.Add(0, [] { TVertexData V; V.Position = {9, 9, 9}; return V; }());
  LVertices.Add(4, [] { TVertexData V; V.Position = {9, 9, 9}; return V; }());  // one past the end
  EXPECT_EQ(RaisedMessage([&] { M->SetVertices(LVertices); }), "failed to set vertices in mesh - invalid index");
  EXPECT_EQ(M->Coordinates(), LBefore);
  LVertices.Remove(4);
  M->SetVertices(LVertices);
  EXPECT_EQ(M->Coordinates()[0], TPoint3D(9, 9, 9));
  EXPECT_TRUE(M->Vertices().IsEmpty());

  // Coordinates go through the definition's vertex map: one source vertex, several copies.
  auto* LDef = static_cast<TMeshDef*>(M->Def());
  LDef->VertexIndexMap().AddIndex(0, 1);
  LDef->VertexIndexMap().AddIndex(0, 2);
  M->SetCoordinates({{5, 5, 5}});
  EXPECT_EQ(M->Coordinates()[1], TPoint3D(5, 5, 5));
  EXPECT_EQ(M->Coordinates()[2], TPoint3D(5, 5, 5));
  EXPECT_EQ(M->Coordinates()[0], TPoint3D(9, 9, 9));
  // A coordinate with nowhere to go is refused before anything is written.
  const std::vector<TPoint3D> LNow = M->Coordinates();
  EXPECT_EQ(RaisedMessage([&] { M->SetCoordinates({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}); }),
            "failed to set vertices in mesh - invalid index");
  EXPECT_EQ(M->Coordinates(), LNow);
  M->SetCoordinates({});  // nothing
}

TEST_F(MeshTest, AVertexGroupDrawsItsParentsVerticesThemselves) {
  TMeshDef* LDef = testing::NewCubeDef("Body");
  // One triangle across three faces: not a triangle of the parent.
  testing::NewVertexGroupDef("Across", LDef, {0, 5, 10});
  TVantrelMesh* M = Load(LDef);
  ASSERT_EQ(M->Meshes().size(), 1u);
  auto* G = dynamic_cast<TVantrelVertexGroup*>(M->Meshes()[0]);
  ASSERT_NE(G, nullptr);
  // One vertex buffer, not a copy per group: the group draws the parent's edits.
  EXPECT_EQ(&G->MeshData()->VertexBuffer(), &M->MeshData()->VertexBuffer());
  M->SetCoordinates({{9, 9, 9}});
  EXPECT_EQ(G->MeshData()->VertexBuffer().Vertices(0), TPoint3D(9, 9, 9));
  EXPECT_EQ(G->MeshData()->BoundingBox().Right, 9);

  // Normals worked out over the tree are the parent's triangles' own.
  TObjectPtr<TMeshData> LAlone(New<TMeshData>());
  LAlone->Assign(M->MeshData());
  (void)LAlone->CalcFaceNormals(true);
  M->ComputeAllNormalsAndTangents();
  for (int I = 0; I < 24; ++I)
    ASSERT_EQ(M->MeshData()->VertexBuffer().Normals(I), LAlone->VertexBuffer().Normals(I)) << I;

  // The group going static on its own drops its indices, not the parent's vertices.
  G->SetIsStatic(true);
  EXPECT_EQ(M->MeshData()->VertexBuffer().Length(), 24);
  EXPECT_EQ(G->MeshData()->IndexBuffer().Length(), 0);
  // Assigning other data to the group gives it buffers of its own.
  G->MeshData()->Assign(LAlone.get());
  EXPECT_NE(&G->MeshData()->VertexBuffer(), &M->MeshData()->VertexBuffer());
  EXPECT_EQ(M->MeshData()->VertexBuffer().Vertices(0), TPoint3D(9, 9, 9));
}

// A definition stored by a mesh carries its shading flag, and a model applies its
// definition's settings again once its meshes hold their geometry. A flag that changes
// nothing keeps the normals the mesh has: working smooth normals out again would round
// the hard edges of a box. A flag that asks for flat shading still makes them flat.
TEST_F(MeshTest, AStoredShadingFlagKeepsTheNormalsTheMeshHas) {
  TMeshDef* LDef = testing::NewCubeDef("Box");
  TVantrelMesh* M = Load(LDef);
  std::vector<TPoint3D> LAuthored;
  for (int I = 0; I < 24; ++I) LAuthored.push_back(M->MeshData()->VertexBuffer().Normals(I));
  M->StoreToDefinition(LDef);
  ASSERT_NE(LDef->Properties().Find(std::string_view("FlatShading")), nullptr);
  M->ApplyDefinitionProperties(LDef);
  EXPECT_FALSE(M->FlatShading());
  for (int I = 0; I < 24; ++I) {
    EXPECT_EQ(M->MeshData()->VertexBuffer().Normals(I), LAuthored[size_t(I)]) << I;
    EXPECT_EQ(LDef->GetVertexSource()->Normals(I), LAuthored[size_t(I)]) << I;
  }
  LDef->Properties().AddOrSetValue("FlatShading", TValue::From(true));
  M->ApplyDefinitionProperties(LDef);
  EXPECT_TRUE(M->FlatShading());
  for (int I = 0; I < 24; ++I)
    EXPECT_NEAR((M->MeshData()->VertexBuffer().Normals(I) - LAuthored[size_t(I)]).Length(), 0, 1e-5) << I;
}

// A four-sided roof: the apex above a square, one triangle a side; optionally with a
// vertex group holding one side.
TMeshDef* NewRoofDef(bool AWithGroup) {
  auto* LDef = new TMeshDef();
  LDef->SetId("Roof");
  const TPoint3D LCorners[5] = {{0, -1, 0}, {-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0,
                                         TVertexFormat::BiNormal, TVertexFormat::Tangent},
                          5);
  for (int I = 0; I < 5; ++I) {
    LVertices.SetVertices(I, LCorners[I]);
    LVertices.SetTexCoord0(I, TPointF(LCorners[I].X, LCorners[I].Z));
  }
  const std::vector<uint32_t> LTriangles{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
  TIndexBuffer LIndices(int(LTriangles.size()), TIndexFormat::UInt32);
  for (size_t I = 0; I < LTriangles.size(); ++I) LIndices.SetIndices(int(I), LTriangles[I]);
  LDef->SetVertices(&LVertices);
  LDef->SetIndices(&LIndices);
  if (AWithGroup) testing::NewVertexGroupDef("OneSide", LDef, {0, 1, 2});
  return LDef;
}

std::vector<TPoint3D> NormalsOf(const TVertexBuffer& ABuffer) {
  std::vector<TPoint3D> LResult;
  for (int I = 0; I < ABuffer.Length(); ++I) LResult.push_back(ABuffer.Normals(I));
  return LResult;
}

// A vertex group draws its parent's vertices: shading the mesh works their normals out
// from all of the parent's triangles, the group's share leaves them alone.
TEST_F(MeshTest, ShadingAMeshWithVertexGroupsTakesTheNormalsFromAllItsTriangles) {
  TVantrelMesh* M = Load(NewRoofDef(true));
  TVantrelMesh* LAlone = Load(NewRoofDef(false));
  ASSERT_EQ(M->Meshes().size(), 1u);
  ASSERT_TRUE(M->Meshes()[0]->MeshData()->SharesVertexBuffer());
  for (bool LFlat : {true, false, true, false}) {
    M->SetFlatShading(LFlat);
    LAlone->SetFlatShading(LFlat);
    EXPECT_EQ(NormalsOf(M->MeshData()->VertexBuffer()), NormalsOf(LAlone->MeshData()->VertexBuffer())) << LFlat;
    EXPECT_EQ(NormalsOf(*static_cast<TMeshDef*>(M->Def())->GetVertexSource()),
              NormalsOf(*static_cast<TMeshDef*>(LAlone->Def())->GetVertexSource()))
        << LFlat;
  }
  // Smooth, the four sides share the apex: its normal is the roof's axis.
  EXPECT_NEAR((M->MeshData()->VertexBuffer().Normals(0) - TPoint3D(0, 1, 0)).Length(), 0, 1e-5);

  // A definition that asks for flat shading, applied again once the tree holds its
  // geometry (as a model applies its settings), does the same.
  TMeshDef* LDef = NewRoofDef(true);
  LDef->Properties().AddOrSetValue("FlatShading", TValue::From(true));
  TVantrelMesh* LLoaded = Load(LDef);
  LLoaded->SetFlatShading(false);
  LLoaded->ApplyDefinitionProperties(LDef);
  EXPECT_TRUE(LLoaded->FlatShading());
  LAlone->SetFlatShading(true);
  EXPECT_EQ(NormalsOf(LLoaded->MeshData()->VertexBuffer()), NormalsOf(LAlone->MeshData()->VertexBuffer()));
}

// Static buffering empties each mesh's data; back to dynamic, every one is refilled, the
// vertex groups too (their definitions, without vertices of their own, never go static).
TEST_F(MeshTest, VertexGroupsGetTheirIndicesBackWhenTheMeshTurnsDynamicAgain) {
  TMeshDef* LDef = testing::NewCubeDef("Body");
  testing::NewVertexGroupDef("Front", LDef, {0, 2, 1, 0, 3, 2});
  TVantrelMesh* M = Load(LDef);
  auto* G = M->Meshes().at(0);
  for (TVantrelMesh* LFrom : {M, G, M}) {
    LFrom->SetIsStatic(true);
    EXPECT_EQ(G->MeshData()->IndexBuffer().Length(), 0);
    LFrom->SetIsStatic(false);
    EXPECT_EQ(M->MeshData()->VertexBuffer().Length(), 24);
    EXPECT_EQ(G->MeshData()->IndexBuffer().Length(), 6);
    // Still the parent's vertices themselves.
    EXPECT_EQ(&G->MeshData()->VertexBuffer(), &M->MeshData()->VertexBuffer());
  }
  // Turning dynamic what never went static changes nothing.
  G->SetCoordinates({{7, 7, 7}});
  M->SetIsStatic(false);
  EXPECT_EQ(G->MeshData()->VertexBuffer().Vertices(0), TPoint3D(7, 7, 7));
}

// A sub-mesh moved to another mesh still shows a part of its old mesh's definition; when
// the old mesh frees that definition, the moved one lets go of it as well, and so does
// whatever was moved with a segment. Under AddressSanitizer every later use of the moved
// controls would otherwise read freed memory.
TEST_F(MeshTest, AMovedSubMeshLetsGoOfTheDefinitionItsOldMeshFrees) {
  for (bool LFreeMovedFirst : {false, true}) {
    TMeshDef* LBody = testing::NewCubeDef("Body");
    testing::NewQuadDef("Arm", LBody);
    testing::NewVertexGroupDef("Face", LBody, {0, 1, 2});
    auto* LJointDef = new TSegmentDef(LBody);
    LJointDef->SetId("Joint");
    LBody->AddChild(LJointDef);
    testing::NewQuadDef("Hand", LJointDef);
    TVantrelMesh* M = Load(LBody);
    TVantrelMesh* LOther = Make();
    auto* LArm = dynamic_cast<TVantrelMesh*>(M->FindControlByDeepSearch("Arm"));
    auto* LJoint = dynamic_cast<TVantrelSegment*>(M->FindControlByDeepSearch("Joint"));
    ASSERT_TRUE(LArm && LJoint);
    auto* LHand = dynamic_cast<TVantrelMesh*>(LJoint->FindControlByDeepSearch("Hand"));
    ASSERT_NE(LHand, nullptr);
    M->MoveControlTo(LArm, LOther);
    M->MoveControlTo(LJoint, LOther);
    ASSERT_EQ(LArm->Parent(), LOther);
    EXPECT_EQ(LArm->Def(), LBody->Children()->Items(0));
    if (LFreeMovedFirst) {
      LArm->Free();  // nothing of the definition goes with them
      LJoint->Free();
      EXPECT_EQ(LBody->ChildCount(), 3);
      M->Free();
      continue;
    }
    M->Free();
    EXPECT_EQ(LArm->Def(), nullptr);
    EXPECT_EQ(LJoint->Def(), nullptr);
    EXPECT_EQ(LHand->Def(), nullptr);
    // The moved mesh keeps its own geometry and works on.
    EXPECT_EQ(LArm->GetBoundingBox(), TBoundingBox(TPoint3D(0, 0, 0), TPoint3D(4, 2, 0)));
    TPoint3D LHit;
    EXPECT_TRUE(LArm->RayCastIntersect({1, 1, 5}, {0, 0, -1}, LHit));
    LArm->SetIsStatic(true);
    LArm->SetFlatShading(true);
    LOther->Free();
  }
}

TEST_F(MeshTest, ChildrenAreBuiltFromTheDefinitionOrNotAtAll) {
  TMeshDef* LDef = testing::NewCubeDef("Body");
  TMeshDef* LArm = testing::NewQuadDef("Arm", LDef);
  testing::NewVertexGroupDef("Face", LDef, {0, 1, 2});
  auto* LSegment = new TSegmentDef(LDef);
  LSegment->SetId("Joint");
  LDef->AddChild(LSegment);
  testing::NewQuadDef("Hand", LSegment);
  auto* LMeta = new TGroupDef(LDef);
  LMeta->SetId("Meta");
  LMeta->Author = "me";
  LDef->AddChild(LMeta);
  testing::NewQuadDef("Ignored", LMeta);  // groups build no children

  TVantrelMesh* M = Load(LDef);
  EXPECT_EQ(M->QualifiedName(), "Body");
  EXPECT_EQ(M->Name(), "Body");
  ASSERT_EQ(M->ChildrenCount(), 4);
  ASSERT_EQ(M->Meshes().size(), 2u);  // the arm and the vertex group
  auto* LArmMesh = M->Meshes()[0];
  auto* LFaceMesh = dynamic_cast<TVantrelVertexGroup*>(M->Meshes()[1]);
  ASSERT_NE(LFaceMesh, nullptr);
  EXPECT_EQ(LArmMesh->Def(), LArm);
  EXPECT_FALSE(LArmMesh->Stored());
  EXPECT_EQ(LArmMesh->Owner(), M);
  // The group's indices with its parent's vertices.
  EXPECT_EQ(LFaceMesh->MeshData()->IndexBuffer().Length(), 3);
  EXPECT_EQ(LFaceMesh->MeshData()->VertexBuffer().Length(), 24);
  auto* LJoint = dynamic_cast<TVantrelSegment*>(M->FindControlByDeepSearch("Joint"));
  ASSERT_NE(LJoint, nullptr);
  EXPECT_NE(LJoint->FindControlByDeepSearch("Hand"), nullptr);
  // A group is not registered under its Id (it keeps no qualified name of its own).
  EXPECT_EQ(M->FindControlByDeepSearch("Meta"), nullptr);
  auto* LMetaControl = dynamic_cast<TVantrelGroup*>(M->Children(3));
  ASSERT_NE(LMetaControl, nullptr);
  EXPECT_EQ(LMetaControl->Author(), "me");
  EXPECT_EQ(LMetaControl->ChildrenCount(), 0);
  EXPECT_EQ(M->MeshCollection()->Count(), 2);

  // An unsupported kind anywhere below is refused before anything is built.
  TMeshDef* LBad = testing::NewCubeDef("Bad");
  auto* LBadSegment = new TSegmentDef(LBad);
  LBad->AddChild(LBadSegment);
  testing::NewQuadDef("Fine", LBadSegment);
  LBadSegment->AddChild(new TGroupDef(LBadSegment));  // no groups under segments
  TVantrelMesh* LTarget = Make();
  EXPECT_EQ(RaisedMessage([&] { LTarget->LoadFromDefinition(LBad); }),
            "TVantrelMesh.LoadFromDefinition(): todo: TGroupDef type not supported yet in hierarchy");
  EXPECT_EQ(LTarget->ChildrenCount(), 0);
  EXPECT_EQ(LTarget->Def(), nullptr);
  EXPECT_EQ(LTarget->MeshData()->VertexBuffer().Length(), 0);
  delete LBad;

  // Another kind of definition is an invalid cast; a name the parent holds is refused.
  TTransformDef LPlain;
  EXPECT_EQ(RaisedMessage([&] { LTarget->LoadFromDefinition(&LPlain); }),
            "TVantrelMesh.LoadFromDefinition(): Invalid class typecast");
  TVantrelMesh* LTwin = Make(M);
  TMeshDef* LTwinDef = testing::NewQuadDef("Joint");
  EXPECT_EQ(RaisedMessage([&] { LTwin->LoadFromDefinition(LTwinDef); }),
            "TVantrelMesh.LoadFromDefinition(): control \"Joint\" already exists in Body");
  EXPECT_EQ(LTwin->Def(), nullptr);
  delete LTwinDef;
}

TEST_F(MeshTest, AParentlessVertexGroupHasNoVerticesToTake) {
  auto* LGroup = New<TVantrelVertexGroup>(FRoot.get());
  TMeshDef LOwner;
  TVertexGroupDef LDef(&LOwner);
  EXPECT_NE(RaisedMessage([&] { LGroup->LoadMeshDataFromDefinition(&LDef, LGroup->MeshData()); })
                .find("has no parent mesh"),
            std::string::npos);
}

TEST_F(MeshTest, MaterialDefinitionsSetOpacityAndSides) {
  TMeshDef* LDef = testing::NewQuadDef("Q");
  TMaterialDef LMaterial;
  LMaterial.UseOpacity = true;
  LMaterial.Opacity = 0.4f;
  LMaterial.DoubleSided = true;
  auto* LRef = new TMaterialRefDef();
  LRef->SetReference(&LMaterial);
  LDef->SetMaterial(LRef);
  int LMade = 0;
  TVantrelMesh::MaterialFactory = [&](TComponent* AOwner, TModelDef*, TMaterialRefDef* AReference) -> TMaterialSource* {
    ++LMade;
    EXPECT_EQ(AReference, LRef);
    return New<TColorMaterialSource>(AOwner);
  };
  TVantrelMesh* M = Load(LDef);
  TVantrelMesh::MaterialFactory = nullptr;
  EXPECT_EQ(LMade, 1);
  ASSERT_NE(M->MaterialSource(), nullptr);
  EXPECT_EQ(M->MaterialSource()->Owner(), M);
  EXPECT_FALSE(M->Opaque());
  EXPECT_FLOAT_EQ(M->Opacity(), 0.4f);
  EXPECT_TRUE(M->TwoSide());
  EXPECT_EQ(LDef->FaceOrientation(), TFaceOrientation::TwoFace);
  EXPECT_EQ(M->Materials()->Count(), 1);
  // A source that goes away is forgotten.
  M->MaterialSource()->Free();
  EXPECT_EQ(M->MaterialSource(), nullptr);
  EXPECT_EQ(M->Materials()->Count(), 0);
}

TEST_F(MeshTest, OverviewsListTheTreesSourcesOnceAndOnlyDirectSubMeshes) {
  TVantrelMesh* LTop = Make();
  TVantrelMesh* LSub = Make(LTop);
  TVantrelMesh* LSubSub = Make(LSub);
  auto* LShared = New<TColorMaterialSource>(FRoot.get());
  LTop->ApplyMaterialToAll(LShared);
  EXPECT_EQ(LSubSub->MaterialSource(), LShared);
  LTop->RefreshMaterialCollection();
  LTop->RefreshMeshCollection();
  ASSERT_EQ(LTop->Materials()->Count(), 1);
  EXPECT_EQ(LTop->Materials()->Items(0)->Material(), LShared);
  ASSERT_EQ(LTop->MeshCollection()->Count(), 1);
  EXPECT_EQ(LTop->MeshCollection()->Items(0)->Mesh(), LSub);
  LSub->SetQualifiedName("sub");
  EXPECT_EQ(LTop->MeshCollection()->Items(0)->DisplayName(), "sub");
  LSub->SetName("Sub");
  EXPECT_EQ(LTop->MeshCollection()->Items(0)->DisplayName(), "Sub");
  // Items copy only into their own kind.
  TObjectPtr<TVantrelMeshCollection> LCopy(New<TVantrelMeshCollection>(LTop, TVantrelMeshCollectionItem::ClassInfo()));
  LCopy->Assign(LTop->MeshCollection());
  EXPECT_EQ(LCopy->Items(0)->Mesh(), LSub);
  EXPECT_THROW(LTop->Materials()->Add()->Assign(LCopy->Items(0)), EConvertError);
  // Removing the source clears the items before the overview is rebuilt.
  LShared->Free();
  EXPECT_EQ(LTop->Materials()->Count(), 0);
  EXPECT_EQ(LSubSub->MaterialSource(), nullptr);
}

TEST_F(MeshTest, StandaloneDefinitionsAreFreedOnceWithNothingLeftPointingAtThem) {
  // A mesh that owns its definition clears the Def of its tree before freeing it; the
  // sub-meshes hold parts of it. Run under AddressSanitizer, nothing dangles.
  TMeshDef* LDef = testing::NewCubeDef("Owner");
  testing::NewQuadDef("Part", LDef);
  TVantrelMesh* M = Load(LDef);
  TVantrelMesh* LPart = M->Meshes().at(0);
  LPart->Free();  // a part alone does not free a definition it does not own
  EXPECT_EQ(LDef->ChildCount(), 1);
  // A definition shared by two meshes (as a copy shares it) is freed by the last one.
  TVantrelMesh* LSecond = Load(testing::NewQuadDef("Second"));
  TVantrelMesh* LSharer = Make();
  LSharer->SetDef(LSecond->Def());
  TCustomDef* LShared = LSecond->Def();
  LSecond->Free();
  EXPECT_EQ(LSharer->Def(), LShared);
  EXPECT_EQ(LShared->Id(), "Second");
  LSharer->Free();
  M->Free();
}

// A definition that tells when it is freed.
class TWatchedDef : public TMeshDef {
 public:
  explicit TWatchedDef(bool* AFreed) : FFreed(AFreed) {}
  ~TWatchedDef() override { *FFreed = true; }

 private:
  bool* FFreed;
};

// Many meshes showing one standalone definition, loaded from it or copied from one that
// was, are freed first-made first, last-made first or shuffled: each keeps the definition
// until the last of them goes, which frees it.
TEST_F(MeshTest, MeshesSharingADefinitionFreeItWithTheLastOfThemInAnyOrder) {
  enum TOrder { FirstMadeFirst, LastMadeFirst, Shuffled };
  std::mt19937 LRandom(11);
  for (const bool LCopies : {false, true})
    for (const TOrder LOrder : {FirstMadeFirst, LastMadeFirst, Shuffled}) {
      SCOPED_TRACE(::testing::Message() << (LCopies ? "copies" : "loaded") << ", order " << int(LOrder));
      bool LFreed = false;
      auto* LDef = new TWatchedDef(&LFreed);
      std::vector<TVantrelMesh*> LMeshes{Load(LDef)};
      while (LMeshes.size() < 40)
        LMeshes.push_back(LCopies ? static_cast<TVantrelMesh*>(LMeshes.front()->Duplicate(FRoot.get(), false))
                                  : Load(LDef));
      if (LOrder == LastMadeFirst) std::reverse(LMeshes.begin(), LMeshes.end());
      if (LOrder == Shuffled) std::shuffle(LMeshes.begin(), LMeshes.end(), LRandom);
      for (size_t I = 0; I < LMeshes.size(); ++I) {
        for (size_t J = I; J < LMeshes.size(); ++J) ASSERT_EQ(LMeshes[J]->Def(), LDef);
        ASSERT_FALSE(LFreed) << "freed with " << LMeshes.size() - I << " meshes left";
        LMeshes[I]->Free();
      }
      EXPECT_TRUE(LFreed);
    }
}

// A control that frees its partner when it lets go of its definition, as a handler that
// tears down what showed it might.
class TPartnerFreeingControl : public TVantrelTransform {
 public:
  void SetDef(TCustomDef* AValue) override {
    TVantrelTransform::SetDef(AValue);
    if (AValue || !Partner) return;
    TPartnerFreeingControl* LPartner = std::exchange(Partner, nullptr);
    LPartner->Partner = nullptr;
    LPartner->Free();
  }
  TPartnerFreeingControl* Partner = nullptr;
};

// The last mesh holding a standalone definition frees it, and every control still showing
// it lets go first; one of them freeing another meanwhile leaves the rest to let go as
// well, whichever of the two lets go first.
TEST_F(MeshTest, ControlsLettingGoOfAFreedDefinitionMayFreeEachOther) {
  for (const bool LFirstFreesSecond : {true, false}) {
    SCOPED_TRACE(LFirstFreesSecond ? "the first made frees the second" : "the second made frees the first");
    TMeshDef* LDef = testing::NewQuadDef("Shared");
    TVantrelMesh* LHolder = Load(LDef);
    std::vector<TPartnerFreeingControl*> LShowing;
    for (int I = 0; I < 4; ++I) {
      LShowing.push_back(New<TPartnerFreeingControl>(FRoot.get()));
      LShowing.back()->SetDef(LDef);
    }
    // Only one of the pair frees the other: whichever lets go first.
    LShowing[0]->Partner = LShowing[1];
    LShowing[1]->Partner = LShowing[0];
    if (!LFirstFreesSecond) LShowing[0]->Partner = nullptr;
    LHolder->Free();
    int LLeft = 0;
    for (int I = 0; I < FRoot->ComponentCount(); ++I)
      if (auto* LControl = dynamic_cast<TPartnerFreeingControl*>(FRoot->Components(I))) {
        EXPECT_EQ(LControl->Def(), nullptr);
        ++LLeft;
      }
    EXPECT_EQ(LLeft, 3);
    EXPECT_TRUE(TVantrelControl::ControlsShowing(LDef).empty());
    FRoot->DestroyComponents();
  }
}

TEST_F(MeshTest, BoxesAndRayCastsCoverTheSubMeshesInTheirPlaces) {
  TVantrelMesh* LTop = Make();
  std::unique_ptr<TMeshDef> LCube(testing::NewCubeDef("c"));
  LCube->ApplyToMeshData(LTop->MeshData());
  TVantrelMesh* LSub = Make(LTop);
  LCube->ApplyToMeshData(LSub->MeshData());
  LSub->Position()->SetPoint({10, 0, 0});
  EXPECT_EQ(LTop->GetBoundingBox(), TBoundingBox(TPoint3D(-0.5f, -0.5f, -0.5f), TPoint3D(10.5f, 0.5f, 0.5f)));
  EXPECT_EQ(LTop->GetUnwrappedBoundingBox(), TBoundingBox(TPoint3D(-0.5f, -0.5f, -0.5f), TPoint3D(0.5f, 0.5f, 0.5f)));
  // A flat box counts as empty: the sub-mesh's box takes its place.
  FillQuad(LTop);
  EXPECT_EQ(LTop->GetBoundingBox(), TBoundingBox(TPoint3D(9.5f, -0.5f, -0.5f), TPoint3D(10.5f, 0.5f, 0.5f)));
  FillQuad(LSub);

  // The nearest hit wins: the top quad at z 0 before the sub-mesh moved behind it.
  LSub->Position()->SetPoint({0, 0, -5});
  LSub->SetHitTest(true);
  TPoint3D LHit, LNormal;
  ASSERT_TRUE(LTop->RayCastIntersect({1, 1, 10}, {0, 0, -1}, LHit, LNormal));
  EXPECT_EQ(LHit, TPoint3D(1, 1, 0));
  EXPECT_EQ(LNormal, TPoint3D(0, 0, 1));
  LTop->Position()->SetPoint({0, 0, 3});
  ASSERT_TRUE(LTop->RayCastIntersect({1, 1, 10}, {0, 0, -1}, LHit));
  EXPECT_EQ(LHit, TPoint3D(1, 1, 0));  // in the control's own space
  EXPECT_FALSE(LTop->RayCastIntersect({9, 9, 10}, {0, 0, -1}, LHit, LNormal));
}

}  // namespace
}  // namespace vantrel
