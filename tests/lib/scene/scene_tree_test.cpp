// A model-like tree of engine controls (groups, segments, meshes with sub-meshes, vertex
// groups and instances): loaded from a definition and stored back to an equal one,
// streamed through a form and back, and duplicated into an equal, independent tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/scene/controls.h"
#include "lib/scene/group.h"
#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"
#include "lib/utils/math.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/material.h"
#include "platform/fmx/recording_context3d.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using testing::RaisedMessage;

// Makes a named instance of AMesh at APosition, turned 45 about Y, and adds it to AMesh's instance
// list; the load test later reads its Id, Position and RotationAngle back from the stored
// definition.
TMeshInstanceDef* AddInstanceDef(TMeshDef* AMesh, const char* AId, const TPoint3D& APosition) {
  auto* LInstance = new TMeshInstanceDef(AMesh);
  LInstance->SetId(AId);
  LInstance->Position = APosition;
  LInstance->RotationAngle = {0, 45, 0};
  AMesh->Instances().Add(LInstance);
  return LInstance;
}

// Model: Body (instances; Face vertex group, Arm), Joint segment (Hand), Meta group.
TMeshDef* NewModelDef() {
  // The root is itself a cube carrying an Opacity property, so the loaded top control must read
  // 0.75 from its definition's properties.
  TMeshDef* LModel = testing::NewCubeDef("Model");
  LModel->Properties().AddOrSetValue("Opacity", TValue::From(0.75f));
  // Body is a child of Model moved down 1 on Y; its WrapMode travels as an int32 property holding
  // the enum value, expected back as Fit after loading.
  TMeshDef* LBody = testing::NewCubeDef("Body", LModel);
  LBody->SetTransform(TMatrix3D::CreateTranslation({0, -1, 0}));
  LBody->Properties().AddOrSetValue("WrapMode", TValue::From(int32_t(TMeshWrapMode::Fit)));
  // Two instances give three cached instances once loaded: Body's own matrix as instance 0, then
  // Left and Right.
  AddInstanceDef(LBody, "Left", {-2, 0, 0});
  AddInstanceDef(LBody, "Right", {2, 0, 0});
  // Face draws the first six of Body's 24 vertices, two triangles; it and Arm are the two
  // sub-meshes the load test counts under Body.
  testing::NewVertexGroupDef("Face", LBody, {0, 1, 2, 3, 4, 5});
  TMeshDef* LArm = testing::NewQuadDef("Arm", LBody);
  // Scaled by half, then moved 1 on X.
  LArm->SetTransform(TMatrix3D::CreateScaling({0.5f, 0.5f, 0.5f}) * TMatrix3D::CreateTranslation({1, 0, 0}));
  // Joint is a segment and Meta a group, not meshes, so Model's Meshes() holds only Body and Hand
  // is reached only by deep search.
  auto* LJoint = new TSegmentDef(LModel);
  LJoint->SetId("Joint");
  LJoint->SetTransform(TMatrix3D::CreateRotationZ(0.5f));
  LModel->AddChild(LJoint);
  testing::NewQuadDef("Hand", LJoint);
  auto* LMeta = new TGroupDef(LModel);
  LMeta->SetId("Meta");
  LMeta->Author = "The Team";
  LMeta->Version = "1.2";
  LMeta->Timestamp = 45000.5;
  LModel->AddChild(LMeta);
  return LModel;
}

// Every control of the tree stores itself into the definition it came from.
void StoreTree(TFmxObject* AObject) {
  // Controls without a definition store nothing, but the recursion through ChildList still reaches
  // their descendants.
  if (auto* LControl = dynamic_cast<TVantrelControl*>(AObject); LControl && LControl->Def())
    LControl->StoreToDefinition(LControl->Def());
  for (TFmxObject* LChild : AObject->ChildList()) StoreTree(LChild);
}

// Serialises a whole definition tree to one string so two stored states compare as texts.
std::string JSONText(const TCustomDef* ADef) { return ADef->ToJSON()->ToString(); }

class SceneTreeTest : public ::testing::Test {
 protected:
  // Each call makes a new mesh under FRoot; loading one definition twice therefore puts two trees
  // under one owner.
  TVantrelMesh* LoadModel(TMeshDef* ADef) {
    auto* LMesh = New<TVantrelMesh>(FRoot.get());
    LMesh->LoadFromDefinition(ADef);
    return LMesh;
  }
  // Owner of every control the tests create, held for the fixture's lifetime.
  TObjectPtr<TComponent> FRoot{New<TComponent>(static_cast<TComponent*>(nullptr))};
};

TEST_F(SceneTreeTest, LoadsFromADefinitionAndStoresBackToAnEqualOne) {
  TMeshDef* LDef = NewModelDef();
  TVantrelMesh* M = LoadModel(LDef);
  EXPECT_FLOAT_EQ(M->Opacity(), 0.75f);
  // Only Body counts as a mesh child of the root; Joint and Meta are other control kinds.
  ASSERT_EQ(M->Meshes().size(), 1u);
  TVantrelMesh* LBody = M->Meshes()[0];
  EXPECT_EQ(LBody->QualifiedName(), "Body");
  EXPECT_EQ(LBody->WrapMode(), TMeshWrapMode::Fit);
  EXPECT_EQ(LBody->Position()->Point(), TPoint3D(0, -1, 0));
  ASSERT_EQ(LBody->Meshes().size(), 2u);
  // The instances: the mesh's own element and one per item; the sub-meshes share them.
  ASSERT_EQ(LBody->Instances()->Count(), 2);
  EXPECT_EQ(LBody->Instances()->Items(1)->DisplayName(), "Right");
  // Count covers the items only (Left, Right); the cache adds the mesh's own element at index 0,
  // so 3 in all and GetInstance(2) is Right's transform.
  EXPECT_EQ(LBody->Instances()->CachedInstancesCount(), 3);
  EXPECT_EQ(LBody->Instances()->GetInstance(2), LBody->Instances()->Items(1)->Transform());
  // A sub-mesh of Body returns the very same matrix, showing sub-meshes read their parent's
  // instances.
  EXPECT_EQ(LBody->Meshes()[1]->Instances()->GetInstance(2), LBody->Instances()->GetInstance(2));
  EXPECT_NE(M->FindControlByDeepSearch("Hand"), nullptr);
  // Searching by the Joint definition finds the same control as searching by the name Joint.
  EXPECT_EQ(M->FindControlByDefDeepSearch(LDef->FindChildById("Joint", true)), M->FindControlByDeepSearch("Joint"));

  // Writes each control's state into LDef in place; the stored JSON must carry an
  // ExtendedClassName key.
  StoreTree(M);
  const std::string LStored = JSONText(LDef);
  EXPECT_NE(LStored.find("\"ExtendedClassName\""), std::string::npos);
  // A tree loaded from the stored definition stores the very same definition.
  TVantrelMesh* LAgain = LoadModel(LDef);
  // The second tree sits beside the first under FRoot, so it gets a _Copy1 suffix instead of the
  // clashing name.
  EXPECT_EQ(LAgain->Name(), "Model_Copy1");
  StoreTree(LAgain);
  // Loading and storing again over one definition must leave its text unchanged.
  EXPECT_EQ(JSONText(LDef), LStored);
  // The stored instances read back as they were.
  const TMeshInstanceDef* LRight = static_cast<TMeshDef*>(LBody->Def())->Instances().Items(1);
  EXPECT_EQ(LRight->Id(), "Right");
  EXPECT_EQ(LRight->Position, TPoint3D(2, 0, 0));
  EXPECT_EQ(LRight->RotationAngle, TPoint3D(0, 45, 0));
  LAgain->Free();
  M->Free();
}

// Everything is owned by FRoot, so writing FRoot streams all of it, including parent links and the
// material source reference, as one form.
TEST_F(SceneTreeTest, StreamsThroughAFormAndBack) {
  FRoot->SetName("Form");
  auto* LSource = New<testing::TInstancedLitMaterialSource>(FRoot.get());
  LSource->SetName("Lit");
  auto* M = New<TVantrelMesh>(FRoot.get());
  M->SetName("Model");
  // The read mesh must point at the read material source, not the original one (checked after
  // reading).
  M->SetMaterialSource(LSource);
  auto* LBody = New<TVantrelMesh>(FRoot.get());
  LBody->SetName("Body");
  LBody->SetParent(M);
  // The qualified name differs from the component name; the read Model must hold the read Body
  // under the key body in its Controls.
  LBody->SetQualifiedName("body");
  LBody->SetWrapMode(TMeshWrapMode::Stretch);
  LBody->SetFrustumCullingCheck(false);
  LBody->Position()->SetPoint({1, 2, 3});
  // Instance 0 is the mesh itself, so Left and Turned are GetInstance(1) and GetInstance(2) below.
  LBody->AddInstanceItem("Left", TMatrix3D::CreateTranslation({-2, 0, 0}));
  TVantrelMeshInstance* LTurned = LBody->AddInstanceItem("Turned");
  LTurned->RotationAngle()->SetY(30);
  auto* LMeta = New<TVantrelGroup>(FRoot.get());
  LMeta->SetName("Meta");
  LMeta->SetParent(M);
  LMeta->SetAuthor("The Team");
  LMeta->SetTimestamp("2024-02-29 13:14:15");
  auto* LJoint = New<TVantrelSegment>(FRoot.get());
  LJoint->SetName("Joint");
  LJoint->SetParent(M);
  LJoint->SetOpacity(0.5f);
  // The read Joint is expected to report no hit testing as well, though hit testing is never set
  // here.
  LJoint->SetOpaque(false);

  // Write, read into a fresh root, write again: equal texts show reading neither loses nor adds
  // anything the writer emits.
  const std::string LText = TWriter::WriteComponent(FRoot.get());
  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  EXPECT_EQ(TWriter::WriteComponent(LRead.get()), LText);

  // Components are looked up by their streamed names under the read root.
  auto* M2 = dynamic_cast<TVantrelMesh*>(LRead->FindComponent("Model"));
  auto* LBody2 = dynamic_cast<TVantrelMesh*>(LRead->FindComponent("Body"));
  auto* LMeta2 = dynamic_cast<TVantrelGroup*>(LRead->FindComponent("Meta"));
  auto* LJoint2 = dynamic_cast<TVantrelSegment*>(LRead->FindComponent("Joint"));
  ASSERT_TRUE(M2 && LBody2 && LMeta2 && LJoint2) << LText;
  EXPECT_EQ(M2->MaterialSource(), LRead->FindComponent("Lit"));
  EXPECT_EQ(M2->Meshes(), std::vector<TVantrelMesh*>{LBody2});
  EXPECT_EQ(*M2->Controls().Find("body"), LBody2);
  EXPECT_EQ(LBody2->WrapMode(), TMeshWrapMode::Stretch);
  EXPECT_FALSE(LBody2->FrustumCullingCheck());
  EXPECT_EQ(LBody2->LocalMatrix(), LBody->LocalMatrix());
  ASSERT_EQ(LBody2->Instances()->Count(), 2);
  EXPECT_EQ(LBody2->Instances()->Items(0)->DisplayName(), "Left");
  EXPECT_EQ(LBody2->Instances()->GetInstance(1), LBody->Instances()->GetInstance(1));
  EXPECT_EQ(LBody2->Instances()->GetInstance(2), LBody->Instances()->GetInstance(2));
  EXPECT_EQ(LMeta2->Author(), "The Team");
  EXPECT_EQ(LMeta2->Timestamp(), "2024-02-29 13:14:15");
  EXPECT_FLOAT_EQ(LJoint2->Opacity(), 0.5f);
  EXPECT_FALSE(LJoint2->Opaque());
  EXPECT_FALSE(LJoint2->HitTest());
}

TEST_F(SceneTreeTest, DuplicatesIntoAnEqualAndIndependentTree) {
  TVantrelMesh* M = LoadModel(NewModelDef());
  // A non-default position makes the matrix comparison below meaningful for the top control.
  M->Position()->SetPoint({5, 0, 0});
  // A material source the body owns is shared by the copy, not copied.
  auto* LOwnSource = New<TColorMaterialSource>(static_cast<TComponent*>(M->Meshes()[0]));
  M->Meshes()[0]->SetMaterialSource(LOwnSource);
  // Normals display gives OnRender something to draw, used at the end to check the copy still
  // renders once the source is gone.
  M->Meshes()[0]->SetShowNormals(true);
  TLogCapture LLog;
  auto* C = dynamic_cast<TVantrelMesh*>(M->Duplicate(FRoot.get(), false));
  ASSERT_NE(C, nullptr);
  // Only the top copy is renamed to sit beside M; every control below keeps its name.
  EXPECT_NE(C->Name(), M->Name());  // beside the source under one owner

  // The same shape, control by control, with every link inside the copy.
  std::function<void(TFmxObject*, TFmxObject*)> Same = [&](TFmxObject* A, TFmxObject* B) {
    ASSERT_NE(A, B);
    EXPECT_EQ(A->ClassType(), B->ClassType());
    ASSERT_EQ(A->ChildrenCount(), B->ChildrenCount()) << A->Name();
    if (A != M) {
      EXPECT_EQ(A->Name(), B->Name());
    }
    auto* CA = dynamic_cast<TVantrelControl*>(A);
    auto* CB = dynamic_cast<TVantrelControl*>(B);
    if (CA) {
      EXPECT_EQ(CA->QualifiedName(), CB->QualifiedName());
      // Definitions are shared by pointer, not copied.
      EXPECT_EQ(CA->Def(), CB->Def());  // definitions are shared
      EXPECT_EQ(CA->LocalMatrix(), CB->LocalMatrix());
      EXPECT_EQ(CA->Controls().Count(), CB->Controls().Count());
      // Each entry of the copy's control dictionary must be a child of the copy, so no key still
      // points into the source tree.
      for (const auto& LPair : CB->Controls()) EXPECT_TRUE(B->IsChild(LPair.Value)) << LPair.Key;
    }
    if (auto* MA = dynamic_cast<TVantrelMesh*>(A)) {
      auto* MB = static_cast<TVantrelMesh*>(B);
      EXPECT_EQ(MA->Meshes().size(), MB->Meshes().size());
      for (TVantrelMesh* LSub : MB->Meshes()) EXPECT_TRUE(B->IsChild(LSub));
      EXPECT_EQ(MA->Instances()->ToArray(), MB->Instances()->ToArray());
      EXPECT_EQ(MA->Instances()->Count(), MB->Instances()->Count());
      EXPECT_EQ(MA->Coordinates(), MB->Coordinates());
      EXPECT_EQ(MA->MeshData()->IndexBuffer().Length(), MB->MeshData()->IndexBuffer().Length());
    }
    // Pairs children by index, so the copy must keep the source's child order.
    for (int I = 0; I < A->ChildrenCount(); ++I) Same(A->Children(I), B->Children(I));
  };
  Same(M, C);
  TVantrelMesh* LBody = M->Meshes()[0];
  TVantrelMesh* LBodyCopy = C->Meshes()[0];
  EXPECT_EQ(LBodyCopy->Instances()->Items(0)->DisplayName(), "Left");
  // The copy's sub-controls are owned by the copy, not by FRoot.
  EXPECT_EQ(LBodyCopy->Owner(), C);

  // Independent: the source changes or goes, the copy stays as it was and keeps its
  // (shared) definition.
  LBody->Position()->SetPoint({9, 9, 9});
  // Moves Left and overwrites a vertex of Body's mesh data; the copy must keep -2 and its own
  // first coordinate.
  LBody->Instances()->Items(0)->Position()->SetX(7);
  LBody->MeshData()->VertexBuffer().SetVertices(0, {9, 9, 9});
  EXPECT_EQ(LBodyCopy->Position()->Point(), TPoint3D(0, -1, 0));
  EXPECT_EQ(LBodyCopy->Instances()->Items(0)->Position()->X(), -2);
  EXPECT_NE(LBodyCopy->Coordinates()[0], TPoint3D(9, 9, 9));
  EXPECT_EQ(LBodyCopy->MaterialSource(), LOwnSource);
  // Taken before M goes, to show the shared definition outlives the source.
  TCustomDef* LDef = C->Def();
  M->Free();
  EXPECT_EQ(C->Def(), LDef);
  // The shared source went with its owner; the copy heard of it. Its debug lines draw the
  // copy, not the freed source.
  EXPECT_EQ(LBodyCopy->MaterialSource(), nullptr);
  // An 8 by 8 recording context; any recorded call shows the copy's OnRender drew something.
  TObjectPtr<testing::TRecordingContext3D> LContext(
      New<testing::TRecordingContext3D>(nullptr, 8, 8, TMultisample::None, true));
  ASSERT_TRUE(LBodyCopy->OnRender);
  LBodyCopy->OnRender(LBodyCopy, LContext.get());
  EXPECT_FALSE(LContext->Calls.empty());
  EXPECT_EQ(LDef->Id(), "Model");
  EXPECT_NE(C->FindControlByDeepSearch("Hand"), nullptr);
  C->Free();
}

// The tree under a component as text: each owned component with its class and names and,
// for engine controls, the definition, the parent and the child dictionary; for meshes the
// sub-mesh list and the buffer lengths. Equal texts: nothing was added, removed, renamed,
// re-linked or loaded.
std::string TreeText(TComponent* AComponent, int ADepth = 0) {
  // Two spaces of indent per level of ownership.
  std::string LText = std::string(size_t(ADepth) * 2, ' ') + AComponent->ClassName() + " " + AComponent->Name();
  if (auto* LControl = dynamic_cast<TVantrelControl*>(AComponent)) {
    // A dash marks a missing definition or parent.
    LText += " q=" + LControl->QualifiedName() + " def=" + (LControl->Def() ? LControl->Def()->Id() : "-") +
             " parent=" + (LControl->Parent() ? LControl->Parent()->Name() : "-") + " keys=";
    for (const auto& LPair : LControl->Controls()) LText += LPair.Key + ":" + LPair.Value->Name() + ",";
  }
  if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AComponent)) {
    LText += " meshes=";
    for (TVantrelMesh* LSub : LMesh->Meshes()) LText += LSub->Name() + ",";
    LText += " vertices=" + std::to_string(LMesh->MeshData()->VertexBuffer().Length()) +
             " indices=" + std::to_string(LMesh->MeshData()->IndexBuffer().Length());
  }
  LText += "\n";
  // Walks owned components rather than parented children, so both ownership and parent changes
  // show in the text.
  for (int I = 0; I < AComponent->ComponentCount(); ++I) LText += TreeText(AComponent->Components(I), ADepth + 1);
  return LText;
}

TEST_F(SceneTreeTest, BadDefinitionsAreRefusedAndLeaveTheTreeAsItWas) {
  // Holder: Body (a quad), Joint (a segment holding Hand).
  TMeshDef* LHolderDef = testing::NewCubeDef("Holder");
  testing::NewQuadDef("Body", LHolderDef);
  auto* LJointDef = new TSegmentDef(LHolderDef);
  LJointDef->SetId("Joint");
  LHolderDef->AddChild(LJointDef);
  testing::NewQuadDef("Hand", LJointDef);
  // Loaded once; every case adds a fresh target to this tree and must leave FRoot's text as it
  // was.
  TVantrelMesh* LHolder = LoadModel(LHolderDef);
  auto* LJoint = dynamic_cast<TVantrelSegment*>(LHolder->FindControlByDeepSearch("Joint"));
  ASSERT_NE(LJoint, nullptr);

  struct TCase {
    const char* Name;
    // Where the control that loads the definition sits: a mesh under Holder, or a
    // vertex group under the Joint segment.
    bool GroupUnderSegment;
    // Builds the definition afresh per case; the test deletes it after the refused load.
    std::function<TMeshDef*()> Make;
    // The text that must follow the LoadFromDefinition prefix of the raised message.
    const char* Message;
  };
  const TCase LCases[] = {
      {"a name the parent holds", false, [] { return testing::NewQuadDef("Body"); },
       "control \"Body\" already exists in Holder"},
      {"two children of one name", false,
       [] {
         // The clash is inside the new subtree itself, between two Twin children of Limb.
         TMeshDef* LDef = testing::NewCubeDef("Limb");
         testing::NewQuadDef("Twin", LDef);
         testing::NewQuadDef("Twin", LDef);
         return LDef;
       },
       "control \"Twin\" already exists in Limb"},
      {"a vertex group below a segment", false,
       [] {
         TMeshDef* LDef = testing::NewCubeDef("Limb");
         // Skin's owner is the segment Knee, which holds no vertices of its own.
         auto* LKnee = new TSegmentDef(LDef);
         LKnee->SetId("Knee");
         LDef->AddChild(LKnee);
         testing::NewQuadDef("Shin", LKnee);
         testing::NewVertexGroupDef("Skin", LKnee, {0, 1, 2});
         return LDef;
       },
       "vertex group \"Skin\" has no parent mesh to take its vertices from"},
      {"a vertex group whose control has no parent mesh", true,
       [] { return testing::NewVertexGroupDef("Skin", nullptr, {0, 1, 2}); },
       "vertex group \"Skin\" has no parent mesh to take its vertices from"},
      {"a vertex group index past its parent's vertices", false,
       [] {
         // Index 24 is one past the last valid index, 23.
         TMeshDef* LDef = testing::NewCubeDef("Limb");  // 24 vertices
         testing::NewQuadDef("Shin", LDef);
         testing::NewVertexGroupDef("Skin", LDef, {0, 1, 24});
         return LDef;
       },
       "index 24 of \"Skin\" is out of range of its 24 vertices"},
      {"a sub-mesh index past its own vertices", false,
       [] {
         TMeshDef* LDef = testing::NewCubeDef("Limb");
         TMeshDef* LShin = testing::NewQuadDef("Shin", LDef);  // 4 vertices
         // A quad has vertices 0 to 3, so index 4 is out of range.
         LShin->GetIndexSource()->SetIndices(5, 4);
         return LDef;
       },
       "index 4 of \"Shin\" is out of range of its 4 vertices"},
  };
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.Name);
    // The target is both owned by and parented to its place, Joint or Holder.
    TVantrelMesh* LTarget = C.GroupUnderSegment ? New<TVantrelVertexGroup>(static_cast<TComponent*>(LJoint))
                                                : New<TVantrelMesh>(static_cast<TComponent*>(LHolder));
    LTarget->SetParent(C.GroupUnderSegment ? static_cast<TFmxObject*>(LJoint) : LHolder);
    // Equality after the failed load means no partial children, renames or links were left behind.
    const std::string LBefore = TreeText(FRoot.get());
    TMeshDef* LDef = C.Make();
    EXPECT_EQ(RaisedMessage([&] { LTarget->LoadFromDefinition(LDef); }),
              std::string("TVantrelMesh.LoadFromDefinition(): ") + C.Message);
    EXPECT_EQ(TreeText(FRoot.get()), LBefore);
    // The refused definition stays the caller's.
    EXPECT_EQ(LTarget->Def(), nullptr);
    delete LDef;
    // Freed each round so the next case starts from the same tree.
    LTarget->Free();
  }
  LHolder->Free();
}

// A component that streams a point and a size as defined properties.
class TFieldHolder : public TComponent {
 public:
  // Built once in a function-local static; the test registers it so the reader can create one by
  // class name.
  static TClass ClassInfo() {
    static const TClass LInfo = TClassBuilder<TFieldHolder>("TFieldHolder", "Tests", TComponent::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  // The base call first keeps inherited properties streaming; the two defined properties then read
  // and write the fields through the lambdas.
  void DefineProperties(TFiler& AFiler) override {
    TComponent::DefineProperties(AFiler);
    AFiler.DefineProperty(
        "PositionPoint", [this](TReader& R) { ReadPoint3DField(R, Point); },
        [this](TWriter& W) { WritePoint3DField(W, Point); }, true);
    AFiler.DefineProperty(
        "Cells", [this](TReader& R) { ReadSize3DField(R, Cells); }, [this](TWriter& W) { WriteSize3DField(W, Cells); },
        true);
  }
  // Plain fields, streamed only through the defined properties.
  TPoint3D Point;
  TSize3D Cells;
};

TEST(StreamFieldsTest, DefinedPropertiesTravelAsText) {
  RegisterClass(TFieldHolder::ClassInfo());
  TObjectPtr<TComponent> LRoot(New<TComponent>(static_cast<TComponent*>(nullptr)));
  LRoot->SetName("Root");
  auto* LHolder = New<TFieldHolder>(LRoot.get());
  LHolder->SetName("Holder");
  LHolder->Point = {1, 2.5f, -3};
  LHolder->Cells = TSize3D(4, 5, 6);
  const std::string LText = TWriter::WriteComponent(LRoot.get());
  // The point is written as one quoted text, not as separate numbers.
  EXPECT_NE(LText.find("PositionPoint = '(1,2.5,-3)'"), std::string::npos) << LText;
  EXPECT_NE(LText.find("Cells = '(4,5,6)'"), std::string::npos) << LText;
  TObjectPtr<TComponent> LRead(New<TComponent>(static_cast<TComponent*>(nullptr)));
  TReader::ReadComponent(LText, LRead.get());
  auto* LCopy = static_cast<TFieldHolder*>(LRead->FindComponent("Holder"));
  EXPECT_EQ(LCopy->Point, TPoint3D(1, 2.5f, -3));
  EXPECT_EQ(LCopy->Cells.Depth, 6);
  // Unregistered so the class does not stay registered for other tests.
  UnRegisterClass(TFieldHolder::ClassInfo());
}

}  // namespace
}  // namespace vantrel
