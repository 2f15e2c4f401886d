/*
 * Checks joint instances loaded from the shared skinned model definition: the joint tree and
 * per-controller bind matrices that loading builds, refusals for controller indices past the slot
 * limit, given inverse bind matrices, show and colour settings passed down from the armature,
 * weights spread through a mesh's vertex index map, debug output, freeing a joint during playback
 * and drawing shown joints. Each test builds a fresh TSkinnedModelDef, loads it with LoadTestModel
 * and reaches joint instances through JointOf by their definitions.
 */
#include "lib/animation/joint.h"

#include <gtest/gtest.h>

#include "lib/animation/animation_test_support.h"
#include "lib/defs/def_types_utils.h"
#include "platform/fmx/recording_context3d.h"
#include "platform/rtl/log.h"

namespace vantrel::testing {
namespace {

// Searches the whole loaded tree for the control made from ADef; the dynamic_cast yields nullptr
// both when nothing is found and when the control found is not a joint.
TVantrelJoint* JointOf(TVantrelModel& AModel, const TJointDef* ADef) {
  return dynamic_cast<TVantrelJoint*>(AModel.FindControlByDefDeepSearch(ADef));
}

// Three controllers skin the same body mesh with the same armature, but only the first links
// joints; each of them must still read the joint definition's local matrix as its bind transform.
TEST(JointTest, LoadingBuildsTheTreeWithOneBindMatrixPerController) {
  TSkinnedModelDef LDef;
  // Two more controllers of the same skeleton.
  std::vector<TControllerDef*> LControllers{LDef.Controller};
  for (int I = 0; I < 2; ++I) {
    auto* LController = new TControllerDef(LDef.Body);
    LDef.Model->AddController(LController);
    LController->SetSkin(new TSkinDef(LController));
    LDef.Armature->AddController(LController);
    LControllers.push_back(LController);
  }
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelJoint* LRoot = JointOf(*LModel, LDef.Joints[0]);
  ASSERT_NE(LRoot, nullptr);
  EXPECT_TRUE(LRoot->IsSkeletonRoot());
  EXPECT_EQ(LRoot->Armature(), ArmatureOf(LModel.get()));
  EXPECT_EQ(LRoot->Name(), "j0");
  EXPECT_EQ(LRoot->QualifiedName(), "j0");
  EXPECT_FALSE(LRoot->FrustumCullingCheck());
  TVantrelJoint* LJoint = JointOf(*LModel, LDef.Joints[2]);
  ASSERT_NE(LJoint, nullptr);
  EXPECT_TRUE(LJoint->Skinned());
  EXPECT_FALSE(LJoint->IsSkeletonRoot());
  EXPECT_EQ(LJoint->Parent(), JointOf(*LModel, LDef.Joints[1]));
  EXPECT_EQ(LJoint->Armature(), ArmatureOf(LModel.get()));
  for (TControllerDef* LController : LControllers)
    EXPECT_EQ(LJoint->GetLocalBindTransform(LController), LDef.Joints[2]->Transform());
  // Slots no controller uses stay the identity.
  TControllerDef LUnused(nullptr);
  // A controller never added to a model has index -1, which matches no bind slot.
  EXPECT_EQ(LUnused.Index(), -1);
  EXPECT_EQ(LJoint->GetLocalBindTransform(&LUnused), TMatrix3D::Identity);
  // The armature maps every definition to its joint.
  for (TJointDef* LJointDef : LDef.Joints)
    EXPECT_EQ(ArmatureOf(LModel.get())->FindJoint(LJointDef), JointOf(*LModel, LJointDef));
  // Search goes below the joint only.
  EXPECT_EQ(LRoot->FindJoint(LDef.Joints[3]), JointOf(*LModel, LDef.Joints[3]));
  // The leaf j3 has no joints below it, so searching from it does not find j3 itself.
  TVantrelJoint* LLeaf = JointOf(*LModel, LDef.Joints[3]);
  EXPECT_EQ(LLeaf->FindJoint(LDef.Joints[3]), nullptr);
  EXPECT_EQ(ArmatureOf(LModel.get())->Skeletons().size(), 1u);
}

// Seventeen controllers give the last one index 16, which the messages place past the allowed
// slots: reads fall back to the identity and every write throws.
TEST(JointTest, AControllerIndexBeyondSixteenReadsTheIdentityAndCannotBeWritten) {
  TModelDef LModel;
  TControllerDef* LLast = nullptr;
  for (int I = 0; I < 17; ++I) {
    LLast = new TControllerDef(nullptr);
    LModel.AddController(LLast);
    LLast->SetSkin(new TSkinDef(LLast));
  }
  ASSERT_EQ(LLast->Index(), 16);
  TObjectPtr<TVantrelJoint> LJoint(New<TVantrelJoint>(static_cast<TComponent*>(nullptr)));
  EXPECT_EQ(LJoint->GetLocalBindTransform(LLast), TMatrix3D::Identity);
  EXPECT_EQ(LJoint->GetCurrentOffsetMatrix(LLast), TMatrix3D::Identity);

  EXPECT_EQ(MessageOf([&] { LJoint->CalculateInverseBindTransformMatrix(LLast, TMatrix3D::Identity); }),
            "invalid controller index to set InverseBindTransform in HAnim joint - max. 16 controllers allowed");
  EXPECT_EQ(MessageOf([&] { LJoint->SetLocalBindTransformMatrix(LLast, TMatrix3D::Identity); }),
            "invalid controller index to set LocalBindTransform in HAnim joint - max. 16 controllers allowed");
  EXPECT_EQ(MessageOf([&] { LJoint->PrepareSkinAnimationStep(LLast); }),
            "invalid controller index to set CurrentOffsetMatrix in HAnim joint - max. 16 controllers allowed");
  // A joint cannot load without a definition.
  EXPECT_EQ(MessageOf([&] { LJoint->LoadFromDefinition(nullptr); }),
            "failed to load joint instance - definition missing");
}

// TSkinnedModelDef(false) leaves every joint reference without a matrix, so j1's is the only
// inverse bind matrix given.
TEST(JointTest, AGivenInverseBindMatrixIsKeptAndItsInverseBindsTheChildren) {
  TSkinnedModelDef LDef(false);
  const TMatrix3D LGiven = TMatrix3D::CreateTranslation(TPoint3D(0, -5, 0));
  LDef.Controller->Skin()->GetJointRef(LDef.Joints[1])->SetInvBindMatrix(LGiven);
  auto LModel = LoadTestModel(LDef.Model.get());
  EXPECT_EQ(JointOf(*LModel, LDef.Joints[1])->GetInverseBindTransform(LDef.Controller), LGiven);
  // The child without a given matrix binds below the given one's inverse.
  const TMatrix3D LChildBind = LDef.Joints[2]->Transform() * LGiven.Inverse();
  EXPECT_EQ(JointOf(*LModel, LDef.Joints[2])->GetInverseBindTransform(LDef.Controller), LChildBind.Inverse());
  // Without given matrices the bind pose is the chain of local matrices.
  EXPECT_EQ(JointOf(*LModel, LDef.Joints[0])->GetInverseBindTransform(LDef.Controller), TMatrix3D::Identity);
}

TEST(JointTest, ShowJointAndColourPassDown) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelArmature* LArmature = ArmatureOf(LModel.get());
  // The armature starts with joints hidden and red as the joint colour.
  EXPECT_FALSE(LArmature->ShowJoints());
  EXPECT_EQ(LArmature->JointsRenderColor(), TAlphaColor(0xFFFF0000));
  // Showing the root shows every joint of the chain, and the armature then reports its joints as
  // shown.
  JointOf(*LModel, LDef.Joints[0])->SetShowJoint(true);
  for (TJointDef* LJointDef : LDef.Joints) EXPECT_TRUE(JointOf(*LModel, LJointDef)->ShowJoint());
  EXPECT_TRUE(LArmature->ShowJoints());
  LArmature->SetJointsRenderColor(0xFF00FF00);
  EXPECT_EQ(JointOf(*LModel, LDef.Joints[3])->JointRenderColor(), TAlphaColor(0xFF00FF00));
  EXPECT_EQ(JointOf(*LModel, LDef.Joints[3])->JointRenderSize(), TPoint3D(0.25f, 0.25f, 0.25f));
}

// Weights reach split vertices through the mesh's index map; bad indices are refused.
TEST(JointTest, WeightsFollowTheVertexIndexMap) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelJoint* LRoot = JointOf(*LModel, LDef.Joints[0]);
  TJointRefDef* LRef = LDef.Controller->Skin()->GetJointRef(LDef.Joints[0]);
  // Only j0 keeps weights, 0.25 on vertex 1 and 0.5 on vertex 7; the other references are emptied
  // below so no other joint adds to the records.
  LRef->Indices = {1, 7};
  LRef->Weights = {0.25f, 0.5f};
  for (TJointDef* LJointDef : {LDef.Joints[1], LDef.Joints[2], LDef.Joints[3]}) {
    LDef.Controller->Skin()->GetJointRef(LJointDef)->Indices.clear();
    LDef.Controller->Skin()->GetJointRef(LJointDef)->Weights.clear();
  }
  // The list holds records for four split vertices only.
  TVertexJointsList LList(LDef.Controller, 4);
  // Vertex 1 of the definition is split into records 0 and 3, so both take its 0.25, while record
  // 1 stays without joints; vertex 7 has no map entry and no exception is expected.
  LDef.Body->VertexIndexMap().AddIndex(1, 0);
  LDef.Body->VertexIndexMap().AddIndex(1, 3);
  LDef.Body->VertexIndexMap().AddIndex(1, 9);  // beyond the list: passed over
  LRoot->ApplyJointInfoToArmature(LDef.Controller, &LList, nullptr);
  EXPECT_EQ(LList.GetItem(0).JointsCount, 1);
  EXPECT_FLOAT_EQ(LList.GetItem(0).WeightsArray[0], 0.25f);
  EXPECT_EQ(LList.GetItem(3).JointsCount, 1);
  EXPECT_EQ(LList.GetItem(1).JointsCount, 0);

  // With the map cleared, the definition's indices address the list directly, and the short list
  // refuses the weights.
  LDef.Body->VertexIndexMap().Clear();
  TVertexJointsList LShort(LDef.Controller, 4);
  EXPECT_EQ(MessageOf([&] { LRoot->ApplyJointInfoToArmature(LDef.Controller, &LShort, nullptr); }),
            "invalid index on TVertexJointsList (1 / 4");
  // A negative index is refused the same way instead of writing before the list.
  LRef->Indices = {-1};
  LRef->Weights = {1};
  EXPECT_EQ(MessageOf([&] { LRoot->ApplyJointInfoToArmature(LDef.Controller, &LShort, nullptr); }),
            "invalid index on TVertexJointsList (0 / 4");
}

TEST(JointTest, DebugOutListsTheTreeWithItsMatrices) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TLogCapture LLog;
  ArmatureOf(LModel.get())->DebugOut();
  const std::vector<std::string> LLines = LLog.Lines();
  // One line for the armature and one for each of the four joints, each joint indented four spaces
  // per level of depth.
  ASSERT_EQ(LLines.size(), 5u);
  EXPECT_EQ(LLines[0], "Armature::arm");
  // The root's current matrix is still the identity and one controller links it.
  EXPECT_EQ(LLines[1], "    j0\n\rCurrent=[" + Matrix3DToStr(TMatrix3D::Identity, nullptr, ' ') + "][controllers=1]");
  EXPECT_EQ(LLines[2].substr(0, 10), "        j1");
}

// A joint freed while the skeleton plays leaves its parent, the armature and the key
// animation that drove it.
TEST(JointTest, AJointFreedWhileItsAnimationPlays) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  // The timer step puts the bend partway in, so the joint's track has been driven before it is
  // freed.
  TVantrelAnimation* LBend = ManagerOf(LModel.get())->PlayAnimation("bend");
  TAnimationTimer::Get().Step(0.1);
  TVantrelJoint* LJoint = JointOf(*LModel, LDef.Joints[2]);
  TVantrelJoint* LParent = JointOf(*LModel, LDef.Joints[1]);
  // Freeing j2 takes its child j3 with it: the parent has no joints left, the armature maps
  // neither definition, and the bend keeps only the two tracks of j0 and j1.
  LJoint->Free();
  EXPECT_TRUE(LParent->Joints()->empty());
  EXPECT_EQ(ArmatureOf(LModel.get())->FindJoint(LDef.Joints[2]), nullptr);
  EXPECT_EQ(ArmatureOf(LModel.get())->FindJoint(LDef.Joints[3]), nullptr);
  EXPECT_EQ(LBend->Skeleton()->Interpolators().size(), 2u);
  // A further step and skinning pass must run on the remaining two joints.
  TAnimationTimer::Get().Step(0.1);
  ArmatureOf(LModel.get())->AnimateSkin(nullptr);
  LBend->Stop();
}

// Shown joints draw a cube at their place and a line to their parent joint, except to a
// root; the context's matrix is left as it was.
TEST(JointTest, ShownJointsDrawCubesAndLinesToTheirParentsButNotToTheRoot) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TObjectPtr<TContext3D> LContext(
      TRecordingContextClass::Instance().CreateFromWindow(nullptr, 32, 32, TMultisample::None, true));
  auto& LRecorder = static_cast<TRecordingContext3D&>(*LContext);
  const TMatrix3D LBefore = TMatrix3D::CreateScaling(TPoint3D(2, 2, 2));
  LContext->SetMatrix(LBefore);
  // The armature hides joints by default, so rendering records no geometry.
  for (TJointDef* LJointDef : LDef.Joints) JointOf(*LModel, LJointDef)->RenderJoint(LContext.get());
  EXPECT_TRUE(LRecorder.BatchPositions.empty());

  ArmatureOf(LModel.get())->SetShowJoints(true);
  for (TJointDef* LJointDef : LDef.Joints) JointOf(*LModel, LJointDef)->RenderJoint(LContext.get());
  int LCubes = 0;
  std::vector<std::vector<TPoint3D>> LLines;
  for (const auto& LBatch : LRecorder.BatchPositions) {
    // A cube is recorded as a batch of 24 positions and a line to the parent as a batch of 2.
    if (LBatch.size() == 24) ++LCubes;
    if (LBatch.size() == 2) LLines.push_back(LBatch);
  }
  EXPECT_EQ(LCubes, 4);
  // Four joints give four cubes but only two lines: j1's parent is the root j0, so it draws none,
  // and j2 and j3 draw theirs from their own place to their parent's.
  ASSERT_EQ(LLines.size(), 2u);
  EXPECT_EQ(LLines[0][0], TPoint3D(2, 0, 0));
  EXPECT_EQ(LLines[0][1], TPoint3D(1, 0, 0));
  EXPECT_EQ(LLines[1][0], TPoint3D(3, 0, 0));
  // The scaling set before rendering is the context's matrix afterwards.
  EXPECT_EQ(LContext->CurrentMatrix(), LBefore);
}

}  // namespace
}  // namespace vantrel::testing
