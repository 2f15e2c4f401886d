// The model component with its animation objects: the manager outlives Clear emptied,
// animations of the definition are registered and played by name, and an animation file
// whose format carries none adds nothing.
#include <gtest/gtest.h>

#include "lib/formats/loader.h"
#include "support/test_support.h"
#include "test_model.h"

namespace vantrel {
namespace {

using testing::LoadTestModel;
using testing::ManagerOf;

// A format without animations: its reader is never asked for models here.
class TNoAnimationLoader : public TVantrelLoader {
 public:
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TNoAnimationLoader>("TNoAnimationLoader", "Tests", TVantrelLoader::ClassInfo()).Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  using TVantrelLoader::LoadModelDefFromStream;
  TModelDef* LoadModelDefFromStream(TStream*, const TVantrelLoadOptions&) override { return nullptr; }
};

TEST(ModelAnimationTest, TheManagerOutlivesClearEmptied) {
  TModelDef LDef;
  LDef.SetId("Walker");
  LDef.AddEmptyAnimation("walk");
  LDef.AddEmptyAnimation("run");
  TObjectPtr<TVantrelModel> LModel = LoadTestModel(&LDef);
  TVantrelAnimationManager* LManager = ManagerOf(LModel.get());
  ASSERT_NE(LManager, nullptr);
  EXPECT_EQ(LModel->AnimationManager(), LManager);
  EXPECT_EQ(LManager->Animations().Count(), 2);
  LModel->Clear();
  EXPECT_EQ(LModel->AnimationManager(), LManager) << "the same manager";
  EXPECT_EQ(LManager->Animations().Count(), 0);
  EXPECT_FALSE(LModel->ShowJoints());
}

TEST(ModelAnimationTest, AnAnimationFileWithoutAnimationsAddsNothing) {
  TObjectPtr<TNoAnimationLoader> LLoader(New<TNoAnimationLoader>());
  TVantrelLoader::GetLoaderRegistry().Add(".noanim", LLoader.get());
  TModelDef LDef;
  TObjectPtr<TVantrelModel> LModel = LoadTestModel(&LDef);
  testing::TempDir LDir;
  const std::string LFile = (LDir / "walk.noanim").string();
  TStringStream("x").SaveToFile(LFile);
  EXPECT_EQ(LModel->AddAnimationFromFile(LFile, {TAnimationCachingFlag::AllAttributes}), nullptr);
  EXPECT_EQ(ManagerOf(LModel.get())->Animations().Count(), 0);
  TVantrelLoader::GetLoaderRegistry().Remove(".noanim");
}

}  // namespace
}  // namespace vantrel
