/*
 * Tests animation definitions. Duration and frame count are derived from the stages' interpolators
 * at a frame rate, and stage identifiers are checked for uniqueness. A model's animation section
 * is read from JSON, compared with golden text and round-tripped, and stage reading errors are
 * checked. The last group merges a stage's per-component tracks (scale, quaternion, Euler angles,
 * position) into one matrix track. It exercises the base-transform flags and a per-key callback
 * that may change or abort a stage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "lib/defs/def_types.h"
#include "lib/utils/math.h"
#include "model_json.h"
#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::DefsFixture;

using testing::ReadModel;

// A stage holding one position track per duration.
TAnimationStageDef* AddStage(TAnimationDef& AAnimation, const std::string& AId, std::initializer_list<float> ADurations) {
  // Each track gets only a Duration, with no keys or path, which is all the duration tests need.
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
  // The default rate is 60 frames per second, and an animation without stages prepares to 0 s and
  // 0 frames.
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
  // GetDurationInSeconds computes from the tracks right away: the longest of 1.0, 2.5 and 4.0 s
  // gives 4.0, while Duration and FrameCount still read 0.
  EXPECT_EQ(A.GetDurationInSeconds(), 4.0);
  EXPECT_EQ(A.GetDurationInMilliseconds(), 4000);
  A.PrepareAnimationData();
  EXPECT_EQ(A.Duration(), 4.0);
  // 4 s × 60 = 240 frames. After SetFrameRate(25), the count is recomputed: 4 × 25 = 100.
  EXPECT_EQ(A.FrameCount(), 240);
  A.SetFrameRate(25);
  EXPECT_EQ(A.FrameCount(), 100);

  // Counts round up; 1.51 s is held in single precision.
  TAnimationDef B;
  AddStage(B, "s", {1.51f});
  // 1.51 × 60 = 90.6, rounded up to 91. The millisecond overload with 1510 gives the same count,
  // and 0.5 s gives 30.
  EXPECT_EQ(B.ComputeFrameCount(), 91);
  EXPECT_EQ(B.GetDurationInMilliseconds(), 1510);
  EXPECT_EQ(B.ComputeFrameCount(int64_t(1510)), 91);
  EXPECT_EQ(B.ComputeFrameCount(0.5), 30);

  // Objects other than interpolators carry no duration.
  TAnimationDef C;
  TAnimationStageDef* LStage = AddStage(C, "odd", {});
  // A TTransformDef placed among the interpolators has no duration, so the stage lasts 0 s and the
  // animation has 0 frames.
  LStage->AddInterpolator(new TTransformDef());
  EXPECT_EQ(LStage->GetDurationInSeconds(), 0);
  EXPECT_EQ(C.ComputeFrameCount(), 0);
}

TEST(AnimationDef, StagesAndTheirIdentifiers) {
  TAnimationDef A;
  // A null stage is tolerated and not counted: the count below is 1, for Walk alone.
  A.AddStage(nullptr);
  TAnimationStageDef* LWalk = AddStage(A, "Walk", {1});
  EXPECT_EQ(LWalk->Animation(), &A);
  EXPECT_EQ(A.FindStageById("Walk"), LWalk);
  EXPECT_EQ(A.FindStageById("walk"), nullptr) << "identifiers compare exactly";
  auto LTwin = std::make_unique<TAnimationStageDef>(&A);
  LTwin->SetId("Walk");
  // Adding the same stage again and adding a different stage with the same id are both rejected.
  // LTwin is still owned by its unique_ptr because it was never added.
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
  // Reported sizes grow with contents: the animation exceeds its stage, which exceeds its track.
  EXPECT_GT(A.GetSize(), LWalk->GetSize());
  EXPECT_GT(LWalk->GetSize(), LPath->GetSize());
}

// Arm is translated by 3 along x and Spine by 2 along y. ArmStage names "arm" in lower case, and
// the test expects it to resolve to Arm. Free has a null reference and no tracks. The types appear
// with and without their qualified prefix.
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
  // The reference is resolved to the joint object, not kept as an id.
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
  // The rotation track sets no Duration and is read with 1.0.
  EXPECT_EQ(LRotation->Duration, 1.0f);
  // The longest track is the 4 s matrix track of ArmStage.
  EXPECT_EQ(LWalk->GetDurationInSeconds(), 4.0);
  EXPECT_EQ(LWalk->FrameCount(), 0) << "reading does not prepare the animation data";

  // The animation's text is the golden one; the whole model reads back to the same text.
  const std::string LText = LWalk->ToJSON()->ToString();
  // The golden text comes from a fixture file that ends with a newline; the serialized text does
  // not.
  const std::string LExpected = DefsFixture("walk_animation.json");
  ASSERT_FALSE(LExpected.empty());
  EXPECT_EQ(LText + "\n", LExpected);
  const std::string LModelText = LModel->ToJSON()->ToString();
  // A write-read-write round trip must give the same text, including the null reference of Free.
  std::unique_ptr<TModelDef> LAgain = ReadModel(LModelText);
  EXPECT_EQ(LAgain->ToJSON()->ToString(), LModelText);
  EXPECT_EQ(LAgain->FindAnimationById("Walk")->FindStageById("Free")->Reference(), nullptr);
  EXPECT_GT(LModel->GetSize(), LWalk->GetSize());
}

// Wraps one or more stage objects in a model with a child Arm and reports how reading fails. It
// returns the message of an Exception, "(abort class)" for EAbort, or "(no error)" when reading
// succeeds.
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
  // A well-formed track with a path and no keys, reused to build valid stages.
  const std::string LTrack = R"({"Type": "TPoint3DInterpolatorDef", "Path": "Scale.Point", "Keys": []})";
  // The cases are an unknown type, a missing type (empty name after the colon), an unknown
  // reference, a missing Path, and a duplicate stage id after a valid first stage. The duplicate's
  // message carries no stage-loading prefix.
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
  // Interpolators given as a number: only the message prefix is checked.
  EXPECT_NE(StageError(R"({"Id": "S", "Interpolators": 5})").find("failed to load animation stage S - "),
            std::string::npos);

  // Tracks read before the failure stay with the stage.
  TAnimationStageDef LStage;
  const auto LJSON = TJSONObject::ParseJSONValue(
      R"({"Id": "S", "Interpolators": [)" + LTrack + R"(, {"Type": "TBogus"}]})", true);
  // The stage reads the valid track, then fails on TBogus. The track read before the failure stays
  // in the stage, so the count is 1.
  EXPECT_THROW(LStage.FromJSON(nullptr, &LJSON->AsType<TJSONObject>()), Exception);
  EXPECT_EQ(LStage.Interpolators()->Count(), 1);
}

// ---------------------------------------------------------------------------
// Unification of component tracks into one matrix track.

namespace unify {

void ExpectMatrixNear(const TMatrix3D& A, const TMatrix3D& B, const std::string& AWhat) {
  // Compares all 16 elements, walking the rows with I / 4 and the columns with I % 4, each within
  // 1e-4.
  for (int I = 0; I < 16; ++I) EXPECT_NEAR(A.m[I / 4][I % 4], B.m[I / 4][I % 4], 1e-4) << AWhat << " element " << I;
}

// Where a point ends up: scaled per axis, turned by -ADegrees about Z (a matrix made from
// a quaternion turns row vectors by the quaternion's inverse), moved, then moved by the base.
TPoint3D Reference(TPoint3D P, const TPoint3D& AScale, float ADegrees, const TPoint3D& APosition,
                   const TPoint3D& ABase) {
  // Example: P = (1, 0, 0) at 90 degrees and unit scale becomes (0, −1, 0) before the two moves
  // are added.
  P = {P.X * AScale.X, P.Y * AScale.Y, P.Z * AScale.Z};
  const double A = ADegrees * M_PI / 180;
  P = {float(P.X * std::cos(A) + P.Y * std::sin(A)), float(-P.X * std::sin(A) + P.Y * std::cos(A)), P.Z};
  return P + APosition + ABase;
}

const TTransformationInterpolatorDef* MergedTrack(const TAnimationStageDef* AStage) {
  // Returns the first matrix track of the stage, or nullptr when there is none.
  for (TCustomDef* LDef : *AStage->Interpolators())
    if (auto* LMerged = dynamic_cast<const TTransformationInterpolatorDef*>(LDef)) return LMerged;
  return nullptr;
}

std::vector<std::string> TrackIds(const TAnimationStageDef* AStage) {
  std::vector<std::string> LIds;
  for (TCustomDef* LDef : *AStage->Interpolators()) LIds.push_back(LDef->Id());
  return LIds;
}

// Several stages over the node "Arm" (moved 5 along Y): one with every kind of track,
// one with a position track alone, a track whose class does not fit its path, an empty
// reference track, and Euler angles alone.
const char* const CRunModel = R"({"Id": "Runner",
  "Children": [{"Type": "TTransformDef", "Id": "Arm", "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 0 5 0 1"}],
  "Animations": [{"Id": "Run", "Stages": [
    {"Id": "Mixed", "Reference": "Arm", "Interpolators": [
      {"Type": "TPoint3DInterpolatorDef", "Id": "tint", "Path": "Color.Point",
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "1 0 0"}]},
      {"Type": "TPoint3DInterpolatorDef", "Id": "scale", "Path": "Scale.Point", "Duration": 2,
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "1 1 1"}, {"Key": 2, "Interpolation": 0, "Value": "3 1 1"}]},
      {"Type": "TQuaternion3DInterpolatorDef", "Id": "turn", "Path": "Quaternion", "Duration": 2,
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "0 0 0 1"},
                {"Key": 1, "Interpolation": 3, "Value": "0 0 0.70710678 0.70710678"},
                {"Key": 2, "Interpolation": 0, "Value": "0 0 1 0"}]},
      {"Type": "TPoint3DInterpolatorDef", "Id": "euler", "Path": "RotationAngle.Point",
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "45 0 0"}]},
      {"Type": "TPoint3DInterpolatorDef", "Id": "move", "Path": "Position.Point", "Duration": 2,
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "0 0 0"}, {"Key": 1, "Interpolation": 2, "Value": "4 0 0"},
                {"Key": 2, "Interpolation": 0, "Value": "8 0 0"}]}]},
    {"Id": "Slide", "Interpolators": [
      {"Type": "TPoint3DInterpolatorDef", "Id": "p", "Path": "Position.Point",
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "0 0 0"}, {"Key": 1, "Interpolation": 2, "Value": "10 0 0"}]}]},
    {"Id": "Odd", "Interpolators": [
      {"Type": "TVector3DInterpolatorDef", "Id": "v", "Path": "Scale.Point",
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "1 1 1 1"}]}]},
    {"Id": "Empty", "Interpolators": [
      {"Type": "TQuaternion3DInterpolatorDef", "Id": "q", "Path": "Quaternion", "Keys": []},
      {"Type": "TPoint3DInterpolatorDef", "Id": "p", "Path": "Position.Point",
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "1 0 0"}]}]},
    {"Id": "Turn", "Interpolators": [
      {"Type": "TPoint3DInterpolatorDef", "Id": "e", "Path": "RotationAngle.Point",
       "Keys": [{"Key": 0, "Interpolation": 0, "Value": "90 0 90"}]}]}]}]})";

TEST(UnifyInterpolators, MergesComponentTracksIntoScaleRotationTranslationKeys) {
  std::unique_ptr<TModelDef> LModel = ReadModel(CRunModel);
  TAnimationDef* LRun = LModel->FindAnimationById("Run");
  // Both Euler orders are offered, and the Turn stage below shows which of them is used.
  LRun->UnifyInterpolators({TUnifyInterpolatorOption::EulerXZY, TUnifyInterpolatorOption::EulerZYX}, nullptr);

  // The quaternion leads (3 keys); the Euler track is dropped with the other component
  // tracks, the unrelated one stays.
  const TAnimationStageDef* LMixed = LRun->FindStageById("Mixed");
  // In these cases the number after "_transform_merged_" equals the stage's track count before
  // merging: 5 for Mixed, 1 for Slide and 2 for Empty.
  EXPECT_EQ(TrackIds(LMixed), (std::vector<std::string>{"tint", "Mixed_transform_merged_5"}));
  const TTransformationInterpolatorDef* LMerged = MergedTrack(LMixed);
  ASSERT_TRUE(LMerged);
  EXPECT_EQ(LMerged->Stage(), LMixed);
  EXPECT_EQ(LMerged->Duration, 2.0f);
  EXPECT_TRUE(LMerged->Loop);
  EXPECT_EQ(LMerged->Path, "");
  ASSERT_EQ(LMerged->Keys().size(), 3u);
  // The two-key scale track is sampled at the leading keys' times (0, 1 and 2 s).
  const float LScaleX[] = {1, 2, 3};
  const float LDegrees[] = {0, 90, 180};
  const float LMoveX[] = {0, 4, 8};
  for (size_t K = 0; K < 3; ++K) {
    const auto& LKey = *LMerged->Keys()[K];
    EXPECT_EQ(LKey.Key, float(K));
    EXPECT_EQ(LKey.Interpolation, TInterpolationType::Linear) << "the sampled scale comes last";
    // Example at K = 1: (1, 0, 0) scaled to (2, 0, 0), turned to (0, −2, 0), then moved by (4, 0,
    // 0) and by the base (0, 5, 0), ends at (4, 3, 0).
    for (const TPoint3D& P : {TPoint3D(1, 0, 0), TPoint3D(0, 1, 0), TPoint3D(1, 2, 3)}) {
      const TPoint3D LGot = P * LKey.Value;
      const TPoint3D LWant = Reference(P, {LScaleX[K], 1, 1}, LDegrees[K], {LMoveX[K], 0, 0}, {0, 5, 0});
      EXPECT_NEAR(LGot.X, LWant.X, 1e-4) << K;
      EXPECT_NEAR(LGot.Y, LWant.Y, 1e-4) << K;
      EXPECT_NEAR(LGot.Z, LWant.Z, 1e-4) << K;
    }
  }

  // A position track alone: its keys and interpolation, without base (no target).
  const TAnimationStageDef* LSlide = LRun->FindStageById("Slide");
  // Slide has no reference, so the merged keys are pure translations with no base applied.
  EXPECT_EQ(TrackIds(LSlide), (std::vector<std::string>{"Slide_transform_merged_1"}));
  LMerged = MergedTrack(LSlide);
  ASSERT_EQ(LMerged->Keys().size(), 2u);
  EXPECT_EQ(LMerged->Keys()[1]->Key, 1.0f);
  EXPECT_EQ(LMerged->Keys()[1]->Interpolation, TInterpolationType::Cubic);
  ExpectMatrixNear(LMerged->Keys()[0]->Value, TMatrix3D::Identity, "slide 0");
  ExpectMatrixNear(LMerged->Keys()[1]->Value, TMatrix3D::CreateTranslation({10, 0, 0}), "slide 1");

  // A vector track on a point path is no component; the stage is left alone.
  EXPECT_EQ(TrackIds(LRun->FindStageById("Odd")), (std::vector<std::string>{"v"}));
  // A leading track without keys gives an empty matrix track and still drops the tracks.
  const TAnimationStageDef* LEmpty = LRun->FindStageById("Empty");
  EXPECT_EQ(TrackIds(LEmpty), (std::vector<std::string>{"Empty_transform_merged_2"}));
  EXPECT_TRUE(MergedTrack(LEmpty)->Keys().empty());
  // Euler angles follow the first rotation order present among the options (ZYX here).
  const TMatrix3D LTurn = MergedTrack(LRun->FindStageById("Turn"))->Keys()[0]->Value;
  ExpectMatrixNear(LTurn, Matrix3x3ToMatrix3D(EulerToMatrix({90, 0, 90}, int32_t(TUnifyInterpolatorOption::EulerZYX))),
                   "turn");
  EXPECT_FALSE(LTurn == Matrix3x3ToMatrix3D(EulerToMatrix({90, 0, 90}, int32_t(TUnifyInterpolatorOption::EulerXZY))));
}

// An elbow joint turned a quarter about Z and moved 5 along Y under a root moved 2 along Z.
const char* const CArmModel = R"({"Armatures": [{"Id": "Skel", "Root": {"Id": "Root",
  "Transform": "1 0 0 0 0 1 0 0 0 0 1 0 0 0 2 1",
  "Joints": [{"Id": "Elbow", "Transform": "0 1 0 0 -1 0 0 0 0 0 1 0 0 5 0 1"}]}}]})";

TEST(UnifyInterpolators, BaseTransformFlags) {
  std::unique_ptr<TModelDef> LModel = ReadModel(CArmModel);
  TJointDef* LRoot = LModel->FindJointById("Root");
  TJointDef* LElbow = LModel->FindJointById("Elbow");
  // The elbow's local matrix as read from the JSON: a quarter turn about Z followed by a move of 5
  // along y.
  const TMatrix3D L = TMatrix3D::CreateRotationZ(float(M_PI / 2)) * TMatrix3D::CreateTranslation({0, 5, 0});
  ExpectMatrixNear(LElbow->Transform(), L, "elbow");
  const TMatrix3D LRootT = TMatrix3D::CreateTranslation({0, 0, 2});
  const TMatrix3D K = TMatrix3D::CreateTranslation({10, 0, 0});
  struct Case {
    const char* Id;
    TJointDef* Target;
    TKeyUnifyFlags Flags;
    TPoint3D First, Second;  // the position keys
    TMatrix3D Expected;      // the second merged key
  };
  // Expected second keys, with K the key's translation: plain is K·L; absolute is K alone; inverse
  // negates the key, giving (−10, 0, 0)·L; base first is L·K; global adds the root, K·L·LRootT.
  // The root cases show the base being dropped, or added to give (1, 0, 4).
  const Case Cases[] = {
      {"plain", LElbow, {}, {0, 0, 0}, {10, 0, 0}, K * L},
      {"absolute", LElbow, {TKeyUnifyFlag::AbsoluteKeyTransform}, {0, 0, 0}, {10, 0, 0}, K},
      {"inverse", LElbow, {TKeyUnifyFlag::InverseTransform}, {0, 0, 0}, {10, 0, 0},
       TMatrix3D::CreateTranslation({-10, 0, 0}) * L},
      {"base first", LElbow, {TKeyUnifyFlag::InverseBaseTransform}, {0, 0, 0}, {10, 0, 0}, L * K},
      {"global", LElbow, {TKeyUnifyFlag::EvaluateGlobalTransform}, {0, 0, 0}, {10, 0, 0}, K * L * LRootT},
      // The first key equals the root's own matrix: the base is dropped for every key.
      {"equal", LRoot, {TKeyUnifyFlag::EqualBaseTransformCheck}, {0, 0, 2}, {1, 0, 2},
       TMatrix3D::CreateTranslation({1, 0, 2})},
      {"unequal", LRoot, {}, {0, 0, 2}, {1, 0, 2}, TMatrix3D::CreateTranslation({1, 0, 4})},
  };
  TAnimationDef* LAnimation = LModel->AddEmptyAnimation("Reach");
  for (const Case& C : Cases) {
    auto* LStage = new TAnimationStageDef(LAnimation);
    LStage->SetId(C.Id);
    LStage->SetReference(C.Target);
    LStage->SetKeyUnifyFlags(C.Flags);
    auto* LTrack = new TPoint3DInterpolatorDef(LStage);
    LTrack->Path = "Position.Point";
    LTrack->AddKey(0, C.First, TInterpolationType::Linear);
    LTrack->AddKey(1, C.Second, TInterpolationType::Linear);
    LStage->AddInterpolator(LTrack);
    LAnimation->AddStage(LStage);
  }
  // No Euler options and no callback: only the stages' own flags decide the base.
  LAnimation->UnifyInterpolators({}, nullptr);
  for (const Case& C : Cases) {
    const TTransformationInterpolatorDef* LMerged = MergedTrack(LAnimation->FindStageById(C.Id));
    ASSERT_TRUE(LMerged) << C.Id;
    ASSERT_EQ(LMerged->Keys().size(), 2u) << C.Id;
    ExpectMatrixNear(LMerged->Keys()[1]->Value, C.Expected, C.Id);
  }
  // With the base dropped, the first merged key is the key's own translation, which is the root's
  // matrix.
  ExpectMatrixNear(MergedTrack(LAnimation->FindStageById("equal"))->Keys()[0]->Value, LRootT, "equal first key");
}

TEST(UnifyInterpolators, CallbackAdjustsKeysAndAFailingStageIsLogged) {
  std::unique_ptr<TModelDef> LModel = ReadModel(CRunModel);
  TAnimationDef* LRun = LModel->FindAnimationById("Run");
  std::vector<std::string> LSeen;
  TLogCapture LLog;
  // The callback runs once per merged key. It throws on Mixed and, for every other stage, doubles
  // the time, appends a move of 1 along y and sets the interpolation to Back.
  LRun->UnifyInterpolators({}, [&](TAnimationStageDef* AStage, float& ATime, TMatrix3D& AMatrix,
                                   TInterpolationType& AInterpolation) {
    LSeen.push_back(AStage->Id());
    if (AStage->Id() == "Mixed") throw Exception("boom");
    ATime *= 2;
    AMatrix = AMatrix * TMatrix3D::CreateTranslation({0, 1, 0});
    AInterpolation = TInterpolationType::Back;
  });
  // The log line holds the stage id and the exception message, separated by CR LF.
  EXPECT_TRUE(LLog.Contains("failed to unify stage interpolators: Mixed\r\nboom"));
  // The failed stage keeps its component tracks beside the unfinished matrix track.
  const TAnimationStageDef* LMixed = LRun->FindStageById("Mixed");
  // The 5 original tracks plus the merged track left without keys make 6.
  EXPECT_EQ(LMixed->Interpolators()->Count(), 6);
  EXPECT_TRUE(MergedTrack(LMixed)->Keys().empty());
  // The next stages are unified, with the callback's changes.
  const TTransformationInterpolatorDef* LSlide = MergedTrack(LRun->FindStageById("Slide"));
  ASSERT_EQ(LSlide->Keys().size(), 2u);
  // The key at 1 s was doubled to 2 s, and its translation (10, 0, 0) gained (0, 1, 0) to become
  // (10, 1, 0).
  EXPECT_EQ(LSlide->Keys()[1]->Key, 2.0f);
  EXPECT_EQ(LSlide->Keys()[1]->Interpolation, TInterpolationType::Back);
  ExpectMatrixNear(LSlide->Keys()[1]->Value, TMatrix3D::CreateTranslation({10, 1, 0}), "slide");
  // Mixed is seen once before it throws, Slide once per key, and Turn once. Odd and Empty never
  // reach the callback.
  EXPECT_EQ(LSeen, (std::vector<std::string>{"Mixed", "Slide", "Slide", "Turn"}));
}

}  // namespace unify

}  // namespace
}  // namespace vantrel
