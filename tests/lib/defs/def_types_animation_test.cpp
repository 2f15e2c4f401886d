#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/defs/def_types.h"
#include "model_json.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::ReadModel;

std::string Fixture(const std::string& AName) {
  std::ifstream LFile(testing::SourceDir() / "tests/lib/defs/fixtures" / AName, std::ios::binary);
  std::stringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

// A stage holding one position track per duration.
TAnimationStageDef* AddStage(TAnimationDef& AAnimation, const std::string& AId, std::initializer_list<float> ADurations) {
  auto* LStage = new TAnimationStageDef(&AAnimation);
  LStage->SetId(AId);
  for (float LDuration : ADurations) {
    auto* LTrack = new TPoint3DInterpolatorDef(LStage);
    LTrack->Duration = LDuration;
    LStage->AddInterpolator(LTrack);
  }
  AAnimation.AddStage(LStage);
  return LStage;
}

TEST(AnimationDef, DurationsAndFrameCountsAtTheFrameRate) {
  TAnimationDef LEmpty;
  EXPECT_EQ(LEmpty.FrameRate(), 60);
  LEmpty.PrepareAnimationData();
  EXPECT_EQ(LEmpty.Duration(), 0);
  EXPECT_EQ(LEmpty.FrameCount(), 0);

  TAnimationDef A;
  AddStage(A, "short", {1.0f, 2.5f});
  AddStage(A, "long", {4.0f});
  // Derived values stay 0 until the animation data is prepared.
  EXPECT_EQ(A.Duration(), 0);
  EXPECT_EQ(A.FrameCount(), 0);
  EXPECT_EQ(A.GetDurationInSeconds(), 4.0);
  EXPECT_EQ(A.GetDurationInMilliseconds(), 4000);
  A.PrepareAnimationData();
  EXPECT_EQ(A.Duration(), 4.0);
  EXPECT_EQ(A.FrameCount(), 240);
  A.SetFrameRate(25);
  EXPECT_EQ(A.FrameCount(), 100);

  // Counts round up; 1.51 s is held in single precision.
  TAnimationDef B;
  AddStage(B, "s", {1.51f});
  EXPECT_EQ(B.ComputeFrameCount(), 91);
  EXPECT_EQ(B.GetDurationInMilliseconds(), 1510);
  EXPECT_EQ(B.ComputeFrameCount(int64_t(1510)), 91);
  EXPECT_EQ(B.ComputeFrameCount(0.5), 30);

  // Objects other than interpolators carry no duration.
  TAnimationDef C;
  TAnimationStageDef* LStage = AddStage(C, "odd", {});
  LStage->AddInterpolator(new TTransformDef());
  EXPECT_EQ(LStage->GetDurationInSeconds(), 0);
  EXPECT_EQ(C.ComputeFrameCount(), 0);
}

TEST(AnimationDef, StagesAndTheirIdentifiers) {
  TAnimationDef A;
  A.AddStage(nullptr);
  TAnimationStageDef* LWalk = AddStage(A, "Walk", {1});
  EXPECT_EQ(LWalk->Animation(), &A);
  EXPECT_EQ(A.FindStageById("Walk"), LWalk);
  EXPECT_EQ(A.FindStageById("walk"), nullptr) << "identifiers compare exactly";
  auto LTwin = std::make_unique<TAnimationStageDef>(&A);
  LTwin->SetId("Walk");
  for (TAnimationStageDef* LStage : {LWalk, LTwin.get()}) {
    try {
      A.AddStage(LStage);
      ADD_FAILURE() << "a taken identifier was accepted";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "TAnimationDef: Stage with id Walk already exists");
    }
  }
  EXPECT_EQ(A.Stages()->Count(), 1);
  auto* LPath = new TPoint3DInterpolatorDef(LWalk);
  LPath->SetId("Track");
  LWalk->AddInterpolator(LPath);
  EXPECT_EQ(LWalk->FindInterpolatorById("Track"), LPath);
  EXPECT_EQ(LWalk->FindInterpolatorById("track"), nullptr);
  EXPECT_GT(A.GetSize(), LWalk->GetSize());
  EXPECT_GT(LWalk->GetSize(), LPath->GetSize());
}

const char* const CAnimatedModel = R"({"Id": "Rig",
  "Children": [{"Type": "Vantrel.DefTypes.TTransformDef", "Id": "Arm",
                "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1"}],
  "Armatures": [{"Id": "Skel", "Root": {"Id": "Hips",
    "Joints": [{"Id": "Spine", "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1"}]}}],
  "Animations": [{"Id": "Walk", "Stages": [
    {"Id": "HipsStage", "Reference": "Hips", "Interpolators": [
      {"Type": "Vantrel.DefTypes.TPoint3DInterpolatorDef", "Id": "pos", "Path": "Position.Point", "Duration": 2.5,
       "Loop": true, "Keys": [{"Key": 0, "Interpolation": 0, "Value": "0 0 0"},
                              {"Key": 2.5, "Interpolation": 2, "Value": "1 2 3"}]},
      {"Type": "TQuaternion3DInterpolatorDef", "Id": "rot", "Path": "Quaternion",
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "0 0 0 1"}]}]},
    {"Id": "ArmStage", "Reference": "arm", "Interpolators": [
      {"Type": "TTransformationInterpolatorDef", "Id": "m", "Path": "", "Duration": 4,
       "Keys": [{"Key": 4, "Interpolation": 1, "Value": "1 0 0 0 0 1 0 0 0 0 1 0 0 0 7 1"}]}]},
    {"Id": "Free", "Reference": null, "Interpolators": []}]}]})";

TEST(AnimationDef, ModelSectionGoldenTextAndRoundTrip) {
  std::unique_ptr<TModelDef> LModel = ReadModel(CAnimatedModel);
  ASSERT_TRUE(LModel->Animations());
  ASSERT_EQ(LModel->Animations()->Count(), 1);
  TAnimationDef* LWalk = LModel->FindAnimationById("Walk");
  ASSERT_TRUE(LWalk);
  EXPECT_EQ(LModel->FindDefById("Walk"), LWalk);
  EXPECT_EQ(LWalk->Model(), LModel.get());
  ASSERT_EQ(LWalk->Stages()->Count(), 3);
  TAnimationStageDef* LHips = LWalk->FindStageById("HipsStage");
  EXPECT_EQ(LHips->Reference(), LModel->FindJointById("Hips"));
  EXPECT_EQ(LWalk->FindStageById("ArmStage")->Reference(), LModel->FindChildById("Arm", false));
  EXPECT_EQ(LWalk->FindStageById("Free")->Reference(), nullptr);
  // The qualified and the bare class name both read.
  ASSERT_EQ(LHips->Interpolators()->Count(), 2);
  auto* LPosition = dynamic_cast<TPoint3DInterpolatorDef*>(LHips->Interpolators()->Items(0));
  auto* LRotation = dynamic_cast<TQuaternion3DInterpolatorDef*>(LHips->Interpolators()->Items(1));
  ASSERT_TRUE(LPosition && LRotation);
  EXPECT_EQ(LPosition->Stage(), LHips);
  EXPECT_EQ(LPosition->Keys()[1]->Value, TPoint3D(1, 2, 3));
  EXPECT_EQ(LRotation->Duration, 1.0f);
  EXPECT_EQ(LWalk->GetDurationInSeconds(), 4.0);
  EXPECT_EQ(LWalk->FrameCount(), 0) << "reading does not prepare the animation data";

  // The animation's text is the golden one; the whole model reads back to the same text.
  const std::string LText = LWalk->ToJSON()->ToString();
  const std::string LExpected = Fixture("walk_animation.json");
  ASSERT_FALSE(LExpected.empty());
  EXPECT_EQ(LText + "\n", LExpected);
  const std::string LModelText = LModel->ToJSON()->ToString();
  std::unique_ptr<TModelDef> LAgain = ReadModel(LModelText);
  EXPECT_EQ(LAgain->ToJSON()->ToString(), LModelText);
  EXPECT_EQ(LAgain->FindAnimationById("Walk")->FindStageById("Free")->Reference(), nullptr);
  EXPECT_GT(LModel->GetSize(), LWalk->GetSize());
}

std::string StageError(const std::string& AStage) {
  const std::string LText = std::string(R"({"Children": [{"Type": "TTransformDef", "Id": "Arm"}],
    "Animations": [{"Id": "A", "Stages": [)") + AStage + "]}]}";
  try {
    ReadModel(LText);
  } catch (const EAbort&) {
    return "(abort class)";
  } catch (const Exception& E) {
    return E.Message();
  }
  return "(no error)";
}

TEST(AnimationStageDef, ReadingErrors) {
  const std::string LTrack = R"({"Type": "TPoint3DInterpolatorDef", "Path": "Scale.Point", "Keys": []})";
  const std::pair<std::string, std::string> Cases[] = {
      {R"({"Id": "S", "Interpolators": [{"Type": "Vantrel.DefTypes.TPointInterpolatorDef"}]})",
       "failed to load animation stage S - invalid interpolator type found: Vantrel.DefTypes.TPointInterpolatorDef"},
      {R"({"Id": "S", "Interpolators": [{"Id": "untyped"}]})",
       "failed to load animation stage S - invalid interpolator type found: "},
      {R"({"Id": "S", "Reference": "Nobody"})",
       "failed to load animation stage S - transform with id \"Nobody\" not found"},
      {R"({"Id": "S", "Interpolators": [{"Type": "TPoint3DInterpolatorDef", "Keys": []}]})",
       "failed to load animation stage S - failed to load interpolator path - property path value not found"},
      {R"({"Id": "S", "Interpolators": [)" + LTrack + "]}, " + R"({"Id": "S"})",
       "TAnimationDef: Stage with id S already exists"},
  };
  for (const auto& [LStage, LMessage] : Cases) EXPECT_EQ(StageError(LStage), LMessage) << LStage;
  EXPECT_NE(StageError(R"({"Id": "S", "Interpolators": 5})").find("failed to load animation stage S - "),
            std::string::npos);

  // Tracks read before the failure stay with the stage.
  TAnimationStageDef LStage;
  const auto LJSON = TJSONObject::ParseJSONValue(
      R"({"Id": "S", "Interpolators": [)" + LTrack + R"(, {"Type": "TBogus"}]})", true);
  EXPECT_THROW(LStage.FromJSON(nullptr, &LJSON->AsType<TJSONObject>()), Exception);
  EXPECT_EQ(LStage.Interpolators()->Count(), 1);
}

}  // namespace
}  // namespace vantrel
