// The demo's own character as the build makes it: a skinned figure whose two
// animation files attach to its skeleton.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/formats/collada/dae_model.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

const std::filesystem::path kAssets = VANTREL_DEMO_ASSETS;

TEST(DAECharacter, LoadsWithItsSkeletonAndBothAnimations) {
  TLogCapture LLog;
  TDAEModel LModel;
  LModel.LoadFromFile((kAssets / "c.dae").string(), TVantrelLoadOptions((kAssets / "c.dae").string(), nullptr, nullptr));
  for (const char* LName : {"c-idle.dae", "c-run.dae"}) {
    TFileStream LStream((kAssets / LName).string(), fmOpenRead);
    LModel.AddAnimationFromStream(LStream, (kAssets / LName).string());
  }
  EXPECT_TRUE(LLog.Lines().empty()) << LLog.Lines().front();

  TDAEMesh* LBody = LModel.FindMesh("Body-mesh", true);
  // Body-mesh holds 192 triangles of three indices each, so its index buffer length is 3 × 192 =
  // 576.
  EXPECT_EQ(LBody->GetIndexSource()->Length(), 3 * 192);
  ASSERT_EQ(LModel.Armatures()->Count(), 1);
  TArmatureDef* LArmature = LModel.Armatures()->Items(0);
  EXPECT_EQ(LArmature->Root()->Id(), "Hips");
  EXPECT_EQ(1 + LArmature->Root()->JointsCount(), 13);
  ASSERT_EQ(LArmature->Controllers().size(), 1u);
  TSkinDef* LSkin = LArmature->Controllers()[0]->Skin();
  EXPECT_EQ(LSkin->LinkedJoints().Count(), 13);
  // Every box corner moves with exactly one joint.
  int LWeighted = 0;
  for (TJointRefDef* LRef : LSkin->LinkedJoints()) {
    LWeighted += int(LRef->Indices.size());
    EXPECT_TRUE(LRef->IsInvBindMatrixAvailable()) << LRef->Id();
  }
  // Eight corners per box × 16 boxes = 128 weighted vertices.
  EXPECT_EQ(LWeighted, 8 * 16);  // sixteen boxes

  ASSERT_EQ(LModel.Animations()->Count(), 2);
  for (TAnimationDef* LAnimation : *LModel.Animations()) {
    // Each animation targets every joint of the armature once, so it has 13 stages. Each stage
    // must refer to a joint, not to a mesh or a node.
    ASSERT_EQ(LAnimation->Stages()->Count(), 13) << LAnimation->Id();
    for (TAnimationStageDef* LStage : *LAnimation->Stages())
      EXPECT_TRUE(dynamic_cast<TJointDef*>(LStage->Reference())) << LStage->Id();
  }
  EXPECT_EQ(LModel.Animations()->Items(0)->Id(), "c-idle.dae");
  EXPECT_EQ(LModel.Animations()->Items(1)->Id(), "c-run.dae");
  EXPECT_NEAR(LModel.Animations()->Items(1)->GetDurationInSeconds(), 0.7, 1e-5);
}

}  // namespace
}  // namespace vantrel
