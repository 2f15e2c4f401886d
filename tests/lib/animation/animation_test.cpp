// Key-frame property animations and the skeleton key animation.
#include "lib/animation/animation.h"

#include <gtest/gtest.h>

#include "lib/animation/animation_test_support.h"
#include "lib/utils/quaternions.h"
#include "platform/fmx/test_viewport.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/log.h"

namespace vantrel::testing {
namespace {

// A node to animate, with a named child.
struct TScene {
  // The child is created with Node as its owner and as its parent, and named "Arm". That name is
  // what the path "Arm.Angles" steps through in the path test.
  TScene() {
    Node.reset(New<TVantrelTransform>(static_cast<TComponent*>(nullptr)));
    Child = New<TVantrelTransform>(static_cast<TComponent*>(Node.get()));
    Child->SetName("Arm");
    Child->SetParent(Node.get());
  }
  TObjectPtr<TVantrelTransform> Node;
  // A raw pointer into Node's children. The freed-element test frees it directly while the
  // animation still lists it.
  TVantrelTransform* Child;
};

// Every key animation is made without an owner and held by the returned TObjectPtr, so it lives
// only as long as that pointer. In the Transform test it is a temporary that ends with the full
// expression.
template <class TAnim>
TObjectPtr<TAnim> NewKeyAnimation() {
  return TObjectPtr<TAnim>(New<TAnim>(static_cast<TComponent*>(nullptr)));
}

TEST(KeyTest, AnElementWithoutValueTakesTheDefaultElseTheClassFallback) {
  TScene LScene;
  TComponent* E = LScene.Node.get();
  TComponent* F = LScene.Child;
  TObjectPtr<TKeys> LKeys(New<TKeys>(TPoint3DKey::ClassInfo()));
  auto* P = static_cast<TPoint3DKey*>(LKeys->Add());
  // No default value and no value for E have been set yet, so the point key reads the class
  // fallback, the zero point.
  EXPECT_EQ(P->GetValue(E), TPoint3D(0, 0, 0));
  P->SetDefaultValue(TPoint3D(1, 2, 3));
  P->SetValue(E, TPoint3D(4, 5, 6));
  EXPECT_EQ(P->GetValue(E), TPoint3D(4, 5, 6));
  // F never received a value of its own, so it reads the default (1, 2, 3), while E keeps its own
  // (4, 5, 6).
  EXPECT_EQ(P->GetValue(F), TPoint3D(1, 2, 3));

  TVector3DKey V;
  const TVector3D LVector = V.GetValue(E);
  // The vector kind's fallback has W 0 as well as X 0.
  EXPECT_EQ(LVector.W, 0.0f);
  EXPECT_EQ(LVector.X, 0.0f);
  TQuaternion3DKey Q;
  // The quaternion kind's fallback has a real part of 0.
  EXPECT_EQ(Q.GetValue(E).RealPart, 0.0f);
  TTransformationKey M;
  EXPECT_EQ(M.GetValue(E), TMatrix3D::Identity);
  TCoordinateKey C;
  EXPECT_TRUE(C.GetVertices(E).empty());
}

// Builds a non-looping point track named "track" with linear keys. ADuration is stored unchanged,
// so a negative value reaches the animation as it is. AStage may be null, and the caller owns the
// returned track.
TPoint3DInterpolatorDef* PointTrack(TAnimationStageDef* AStage, float ADuration,
                                    const std::vector<std::pair<float, TPoint3D>>& AKeys) {
  auto* LTrack = new TPoint3DInterpolatorDef(AStage);
  LTrack->SetId("track");
  LTrack->Duration = ADuration;
  LTrack->Loop = false;
  for (const auto& [T, V] : AKeys) LTrack->AddKey(T, V, TInterpolationType::Linear);
  return LTrack;
}

TEST(KeyAnimationTest, LoadingFillsKeysForTheElementsPresent) {
  TScene LScene;
  std::unique_ptr<TPoint3DInterpolatorDef> LTrack(PointTrack(nullptr, 2, {{0, {0, 0, 0}}, {1, {4, 0, 0}}}));
  auto LAnim = NewKeyAnimation<TPoint3DKeyAnimation>();
  EXPECT_EQ(LAnim->PropertyName(), "Position.Point");
  // The element is added before loading, so loading fills key values for this node.
  LAnim->AddElement(LScene.Node.get(), true);
  LAnim->LoadFromInterpolatorDef(LTrack.get());
  EXPECT_EQ(LAnim->Def(), LTrack.get());
  EXPECT_EQ(LAnim->QualifiedName(), "track");
  EXPECT_EQ(LAnim->Name(), "track");
  // The duration comes from the track definition, here 2.
  EXPECT_FLOAT_EQ(LAnim->Duration(), 2);
  EXPECT_FALSE(LAnim->Loop());
  ASSERT_EQ(LAnim->Keys()->Count(), 2);
  auto* LKey = static_cast<TPoint3DKey*>(LAnim->Keys()->Items(1));
  // Key times are copied from the definition, so the second key sits at 1.
  EXPECT_FLOAT_EQ(LKey->Key(), 1);
  EXPECT_EQ(LKey->GetValue(LScene.Node.get()), TPoint3D(4, 0, 0));
  // An element added later has no values: it reads the fallback.
  EXPECT_EQ(LKey->GetValue(LScene.Child), TPoint3D(0, 0, 0));

  // Loading again replaces the keys, with a warning.
  TLogCapture LLog;
  LAnim->LoadFromInterpolatorDef(LTrack.get());
  EXPECT_TRUE(LLog.Contains("<WARNING> Keys already filled in track - clearing now"));
  // The second load leaves 2 keys, not 4, so the old keys are cleared rather than appended to.
  EXPECT_EQ(LAnim->Keys()->Count(), 2);

  // Another kind of definition is refused; only the definition reference changed.
  TVector3DInterpolatorDef LOther;
  // A vector track handed to a point-key animation raises EInvalidCast. The keys from the earlier
  // load stay as they were.
  EXPECT_THROW(LAnim->LoadFromInterpolatorDef(&LOther), EInvalidCast);
  EXPECT_EQ(LAnim->Keys()->Count(), 2);
  EXPECT_EQ(LAnim->QualifiedName(), "track");
}

// A negative duration plays the keys backwards instead of freezing on the first key.
TEST(KeyAnimationTest, ANegativeDurationPlaysTheKeysBackwards) {
  TScene LScene;
  std::unique_ptr<TPoint3DInterpolatorDef> LTrack(PointTrack(nullptr, -1, {{0, {0, 0, 0}}, {1, {4, 0, 0}}}));
  auto LAnim = NewKeyAnimation<TPoint3DKeyAnimation>();
  LAnim->AddElement(LScene.Node.get(), true);
  LAnim->LoadFromInterpolatorDef(LTrack.get());
  // A duration of -1 becomes Inverse with the absolute duration 1.
  EXPECT_TRUE(LAnim->Inverse());
  EXPECT_FLOAT_EQ(LAnim->Duration(), 1);
  LAnim->SetParent(LScene.Node.get());
  LAnim->Start();
  // Played backwards, the start shows the last key, (4, 0, 0).
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(4, 0, 0));
  TAnimationTimer::Get().Step(0.25);
  // A quarter of the 1 s duration backwards from 4 gives 4 - 0.25 * 4 = 3.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(3, 0, 0));
  LAnim->Stop();
  // Stopping shows the first key, which is the end of a backwards run.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(0, 0, 0));
}

// Drives a key animation to normalised time AT through the baking tick.
void ApplyAt(TPropertyKeyAnimation& AAnim, float AT) {
  // Resetting first makes AT an absolute position rather than an addition to the previous call.
  // ApplyAt(0.5) followed by ApplyAt(0.25) shows the 0.25 values, as checked further down.
  AAnim.ResetCaching();
  AAnim.ProcessCachingTick(0, AT * AAnim.Duration());
}

TEST(KeyAnimationTest, ElementsWinOverTheParentWhichTakesTheDefaultValues) {
  TScene LScene;
  auto LAnim = NewKeyAnimation<TPoint3DKeyAnimation>();
  for (float T : {0.0f, 1.0f}) {
    auto* LKey = static_cast<TPoint3DKey*>(LAnim->Keys()->Add());
    LKey->SetKey(T);
    LKey->SetDefaultValue(TPoint3D(10 * T, 0, 0));
    LKey->SetValue(LScene.Child, TPoint3D(0, 8 * T, 0));
  }
  LAnim->SetDuration(1);
  // No elements and no parent: nothing to write.
  ApplyAt(*LAnim, 0.5f);
  // The transition time is still worked out (0.5 of 1 s) even though no target exists to be
  // written.
  EXPECT_FLOAT_EQ(LAnim->TransitionTime(), 0.5f);
  // The parent's property with the default values.
  LAnim->SetParent(LScene.Node.get());
  ApplyAt(*LAnim, 0.5f);
  // The parent gets the default values: 10 * 0.5 = 5 on X.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(5, 0, 0));
  // With an element the parent is left alone.
  LAnim->AddElement(LScene.Child, true);
  ApplyAt(*LAnim, 0.25f);
  // The parent keeps the 5 written by the earlier call, because with an element present it is no
  // longer written.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(5, 0, 0));
  // The child reads its own values: 8 * 0.25 = 2 on Y.
  EXPECT_EQ(LScene.Child->Position()->Point(), TPoint3D(0, 2, 0));
}

TEST(KeyAnimationTest, KeysOfOneTimeOrTimesOutsideTheKeysWriteNothing) {
  TScene LScene;
  auto LAnim = NewKeyAnimation<TPoint3DKeyAnimation>();
  LAnim->AddElement(LScene.Node.get(), true);
  LAnim->SetDuration(1);
  auto AddKey = [&](float T, float X) {
    auto* LKey = static_cast<TPoint3DKey*>(LAnim->Keys()->Add());
    LKey->SetKey(T);
    LKey->SetValue(LScene.Node.get(), TPoint3D(X, 0, 0));
  };
  // Two keys at the same time 0.2 give a span of zero, so nothing is interpolated.
  AddKey(0.2f, 1);
  AddKey(0.2f, 2);
  ApplyAt(*LAnim, 0.2f);
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(0, 0, 0));
  // With no span between the keys, the transition time stays 0.
  EXPECT_FLOAT_EQ(LAnim->TransitionTime(), 0);
  AddKey(0.6f, 3);
  ApplyAt(*LAnim, 0.4f);
  // Between the second key at 0.2 (value 2) and the key at 0.6 (value 3), time 0.4 is half the
  // span: 2 + 0.5 * (3 - 2) = 2.5. The later of the two duplicate keys is the one joined.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(2.5f, 0, 0));
  // Before the first key and after the last the node keeps its last value.
  ApplyAt(*LAnim, 0.1f);
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(2.5f, 0, 0));
  ApplyAt(*LAnim, 0.9f);
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(2.5f, 0, 0));
}

TEST(KeyAnimationTest, PathsStepThroughObjectPropertiesAndNamedChildren) {
  TScene LScene;
  auto LAnim = NewKeyAnimation<TPoint3DKeyAnimation>();
  // The path first steps to the child named "Arm", then to its Angles property.
  LAnim->SetPropertyName("Arm.Angles");
  LAnim->AddElement(LScene.Node.get(), true);
  LAnim->SetDuration(1);
  for (float T : {0.0f, 1.0f}) {
    auto* LKey = static_cast<TPoint3DKey*>(LAnim->Keys()->Add());
    LKey->SetKey(T);
    LKey->SetValue(LScene.Node.get(), TPoint3D(0, 0, 90 * T));
  }
  ApplyAt(*LAnim, 0.5f);
  // Half of 90 degrees on Z is 45.
  EXPECT_EQ(LScene.Child->Angles(), TPoint3D(0, 0, 45));
  // A path that leads nowhere writes nothing.
  LAnim->SetPropertyName("Leg.Angles");
  // At time 1 the keys would give 90. The child keeps 45 because no child is named "Leg".
  ApplyAt(*LAnim, 1);
  EXPECT_EQ(LScene.Child->Angles(), TPoint3D(0, 0, 45));
  // A property of another type is passed over.
  LAnim->SetPropertyName("TransformMatrix");
  ApplyAt(*LAnim, 1);
  // TransformMatrix is a matrix, not a point, so the point keys leave it at the identity.
  EXPECT_EQ(LScene.Node->TransformMatrix(), TMatrix3D::Identity);
}

TEST(KeyAnimationTest, EachKindJoinsItsValuesAsSpecified) {
  TScene LScene;
  TComponent* E = LScene.Node.get();
  const TQuaternion3D QA(TPoint3D(0, 0, 1), 0.0f), QB(TPoint3D(0, 0, 1), 1.0f);

  auto LVectors = NewKeyAnimation<TVector3DKeyAnimation>();
  auto LQuaternions = NewKeyAnimation<TQuaternion3DKeyAnimation>();
  auto LMatrices = NewKeyAnimation<TTransformationKeyAnimation>();
  auto LPoints = NewKeyAnimation<TCoordinateKeyAnimation>();
  // Each kind has its own default property path. The coordinate kind is checked here only for its
  // path.
  EXPECT_EQ(LVectors->PropertyName(), "RotationAngle.Vector");
  EXPECT_EQ(LQuaternions->PropertyName(), "Quaternion");
  EXPECT_EQ(LMatrices->PropertyName(), "TransformMatrix");
  EXPECT_EQ(LPoints->PropertyName(), "Coordinates");
  for (float T : {0.0f, 1.0f}) {
    auto* V = static_cast<TVector3DKey*>(LVectors->Keys()->Add());
    V->SetKey(T);
    const TQuaternion3D Q = T == 0 ? QA : QB;
    // The vector keys hold the same quaternions packed as (imaginary X, Y, Z, real W), so both
    // kinds can be checked against one slerp.
    V->SetValue(E, TVector3D(Q.ImagPart.X, Q.ImagPart.Y, Q.ImagPart.Z, Q.RealPart));
    auto* K = static_cast<TQuaternion3DKey*>(LQuaternions->Keys()->Add());
    K->SetKey(T);
    K->SetValue(E, Q);
    auto* M = static_cast<TTransformationKey*>(LMatrices->Keys()->Add());
    M->SetKey(T);
    M->SetValue(E, TMatrix3D::CreateTranslation(TPoint3D(4 * T, 0, 0)));
  }
  // The reference for both the vector track and the quaternion track: a spherical interpolation
  // halfway from QA to QB.
  const TQuaternion LHalf = QuaternionSlerp(0.5f, Quaternion3DToQuaternion(QA), Quaternion3DToQuaternion(QB));

  LVectors->AddElement(E, true);
  LVectors->SetDuration(1);
  ApplyAt(*LVectors, 0.5f);
  const TVector3D LVector = LScene.Node->RotationAngle()->Vector();
  // Only the Z component of the vector is compared with the slerp result.
  EXPECT_NEAR(LVector.Z, LHalf.Z, 1e-5f);

  LQuaternions->AddElement(E, true);
  LQuaternions->SetDuration(1);
  ApplyAt(*LQuaternions, 0.5f);
  const TQuaternion3D LQuaternion = LScene.Node->Quaternion();
  // Absolute values are compared because a quaternion and its negation are the same rotation, so
  // the sign may differ.
  EXPECT_NEAR(std::fabs(LQuaternion.ImagPart.Z), std::fabs(LHalf.Z), 1e-5f);
  EXPECT_NEAR(std::fabs(LQuaternion.RealPart), std::fabs(LHalf.W), 1e-5f);

  LMatrices->AddElement(E, true);
  LMatrices->SetDuration(1);
  ApplyAt(*LMatrices, 0.25f);
  // A quarter of the way from translation 0 to 4 on X is 1.
  EXPECT_EQ(LScene.Node->TransformMatrix(), TMatrix3D::CreateTranslation(TPoint3D(1, 0, 0)));
}

// A mesh's points between two keys; a second key with fewer points leaves the rest at the
// first key's places instead of reading past its end.
TEST(KeyAnimationTest, VertexKeysMovePointsAndSurviveKeysOfDifferentLength) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TVantrelMesh* LBody = SubMeshOf(LModel.get(), "body");
  auto LAnim = NewKeyAnimation<TCoordinateKeyAnimation>();
  // The second key holds only the first 4 points, each with Z set to 2.
  std::vector<TPoint3D> LFirst = LDef.Positions, LSecond(LDef.Positions.begin(), LDef.Positions.begin() + 4);
  for (TPoint3D& P : LSecond) P.Z = 2;
  auto* K0 = static_cast<TCoordinateKey*>(LAnim->Keys()->Add());
  K0->SetKey(0);
  K0->SetVertices(LBody, LFirst);
  auto* K1 = static_cast<TCoordinateKey*>(LAnim->Keys()->Add());
  K1->SetKey(1);
  K1->SetVertices(LBody, LSecond);
  LAnim->AddElement(LBody, true);
  LAnim->SetDuration(1);
  ApplyAt(*LAnim, 0.5f);
  const std::vector<TPoint3D> LNow = LBody->Coordinates();
  // The mesh keeps the first key's point count rather than the shorter second one.
  ASSERT_EQ(LNow.size(), LFirst.size());
  // Point 3 lies halfway to Z 2, which gives 1 when the definition's Z is 0, as this expectation
  // assumes.
  EXPECT_FLOAT_EQ(LNow[3].Z, 1);
  // Point 4 has no entry in the second key, so it stays at the first key's place.
  EXPECT_FLOAT_EQ(LNow[4].Z, 0);
}

TEST(KeyAnimationTest, TheCachingTickWrapsAtOnceAndFinishesEveryTick) {
  TScene LScene;
  auto LAnim = NewKeyAnimation<TPoint3DKeyAnimation>();
  LAnim->AddElement(LScene.Node.get(), true);
  LAnim->SetDuration(1);
  LAnim->SetLoop(true);
  for (float T : {0.0f, 1.0f}) {
    auto* LKey = static_cast<TPoint3DKey*>(LAnim->Keys()->Add());
    LKey->SetKey(T);
    LKey->SetValue(LScene.Node.get(), TPoint3D(8 * T, 0, 0));
  }
  int LFinished = 0;
  LAnim->OnFinish = [&](TObject*) { ++LFinished; };
  LAnim->ResetCaching();
  // Half of the looping 1 s track from 0 to 8 gives 4 on X.
  LAnim->ProcessCachingTick(0, 0.5f);
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(4, 0, 0));
  // The tick that reaches the end shows the start again.
  LAnim->ProcessCachingTick(0.5f, 0.5f);
  // The tick that reaches time 1 wraps and shows the start at once, not the last key.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(0, 0, 0));
  // OnFinish fires on each of the two ticks, not only on the one that reaches the end.
  EXPECT_EQ(LFinished, 2);
  // Start was never called, and the caching ticks do not set the animation running.
  EXPECT_FALSE(LAnim->Running());
}

TEST(KeyAnimationTest, OnlyMatrixKeysTakeABakedTransform) {
  auto LMatrices = NewKeyAnimation<TTransformationKeyAnimation>();
  auto* LKey = static_cast<TTransformationKey*>(LMatrices->Keys()->Add());
  TScene LScene;
  LKey->SetValue(LScene.Node.get(), TMatrix3D::CreateTranslation(TPoint3D(1, 0, 0)));
  LKey->SetDefaultValue(TMatrix3D::CreateScaling(TPoint3D(2, 2, 2)));
  // Transform multiplies each element value and the default value by the given matrix on the
  // right.
  LMatrices->Transform(TMatrix3D::CreateTranslation(TPoint3D(0, 3, 0)));
  // Translation (1, 0, 0) followed by translation (0, 3, 0) combines to (1, 3, 0).
  EXPECT_EQ(LKey->GetValue(LScene.Node.get()), TMatrix3D::CreateTranslation(TPoint3D(1, 3, 0)));
  EXPECT_EQ(LKey->GetDefaultValue(),
            TMatrix3D::CreateScaling(TPoint3D(2, 2, 2)) * TMatrix3D::CreateTranslation(TPoint3D(0, 3, 0)));

  const TMatrix3D M = TMatrix3D::Identity;
  auto Message = [&](TPropertyKeyAnimation& A) { return MessageOf([&] { A.Transform(M); }); };

  // Every other key kind raises, with a message naming its class.
  EXPECT_EQ(Message(*NewKeyAnimation<TPoint3DKeyAnimation>()), "TPoint3DKeyAnimation.Transform not supported yet");
  EXPECT_EQ(Message(*NewKeyAnimation<TVector3DKeyAnimation>()), "TVector3DKeyAnimation.Transform not supported yet");
  EXPECT_EQ(Message(*NewKeyAnimation<TQuaternion3DKeyAnimation>()),
            "TQuaternion3DKeyAnimation.Transform not supported yet");
  EXPECT_EQ(Message(*NewKeyAnimation<TCoordinateKeyAnimation>()),
            "TCoordinateKeyAnimation.Transform not supported yet");
}

TEST(KeyAnimationTest, StartFromCurrentTakesASkinnedJointsRotationAsTheFirstKey) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  auto* LJoint = dynamic_cast<TVantrelJoint*>(LModel->FindControlByDefDeepSearch(LDef.Joints[1]));
  ASSERT_NE(LJoint, nullptr);
  ASSERT_TRUE(LJoint->Skinned());
  const TQuaternion3D LCurrent(TPoint3D(0, 1, 0), 0.5f);
  // The joint's rotation is set before the reset so that the reset can pick it up.
  LJoint->SetQuaternion(LCurrent);
  auto LAnim = NewKeyAnimation<TQuaternion3DKeyAnimation>();
  LAnim->AddElement(LJoint, true);
  for (float T : {0.0f, 1.0f}) static_cast<TQuaternion3DKey*>(LAnim->Keys()->Add())->SetKey(T);
  LAnim->SetStartFromCurrent(true);
  // With StartFromCurrent set, the reset writes the joint's current rotation into the first key
  // for that element.
  LAnim->ResetCaching();
  const TQuaternion3D LFirst = static_cast<TQuaternion3DKey*>(LAnim->Keys()->Items(0))->GetValue(LJoint);
  EXPECT_EQ(LFirst, LCurrent);
}

// An element that goes away while the animation plays leaves the table and the keys.
TEST(KeyAnimationTest, AnElementFreedWhilePlayingIsForgotten) {
  TScene LScene;
  auto LAnim = NewKeyAnimation<TPoint3DKeyAnimation>();
  LAnim->SetParent(LScene.Node.get());
  LAnim->AddElement(LScene.Child, true);
  LAnim->AddElement(LScene.Node.get(), true);
  LAnim->SetDuration(1);
  LAnim->SetLoop(true);
  for (float T : {0.0f, 1.0f}) {
    auto* LKey = static_cast<TPoint3DKey*>(LAnim->Keys()->Add());
    LKey->SetKey(T);
    LKey->SetValue(LScene.Child, TPoint3D(T, 0, 0));
    LKey->SetValue(LScene.Node.get(), TPoint3D(0, T, 0));
  }
  LAnim->Start();
  // The Child is freed a quarter of the way in, while the animation is running.
  TAnimationTimer::Get().Step(0.25);
  LScene.Child->Free();
  // Freeing the child takes it out of the element table, leaving only Node.
  EXPECT_EQ(LAnim->Elements().Count(), 1);
  TAnimationTimer::Get().Step(0.25);
  // After 0.5 s in total, Node reads its own values, T on Y, so Y = 0.5. No key data for the freed
  // child is touched.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(0, 0.5f, 0));
  LAnim->Stop();
}

TEST(Point3DAnimationTest, MovesAPointPropertyAndCopiesItsSettings) {
  TScene LScene;
  TObjectPtr<TPoint3DAnimation> LAnim(New<TPoint3DAnimation>(static_cast<TComponent*>(nullptr)));
  // The default duration of a point animation is 0.2 s.
  EXPECT_FLOAT_EQ(LAnim->Duration(), 0.2f);
  LAnim->SetParent(LScene.Node.get());
  LAnim->SetPropertyName("Position.Point");
  LAnim->StopValue()->SetPoint(TPoint3D(2, 4, 6));
  LAnim->SetDuration(1);
  LAnim->Start();
  TAnimationTimer::Get().Step(0.5);
  // Halfway from the zero position to the stop value (2, 4, 6) gives (1, 2, 3).
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(1, 2, 3));
  LAnim->Stop();
  // Stopping early jumps to the stop value.
  EXPECT_EQ(LScene.Node->Position()->Point(), TPoint3D(2, 4, 6));

  TObjectPtr<TPoint3DAnimation> LCopy(New<TPoint3DAnimation>(static_cast<TComponent*>(nullptr)));
  LAnim->SetStartFromCurrent(true);
  // Assign copies the stop point, StartFromCurrent and the duration.
  LCopy->Assign(LAnim.get());
  EXPECT_EQ(LCopy->StopValue()->Point(), TPoint3D(2, 4, 6));
  EXPECT_TRUE(LCopy->StartFromCurrent());
  EXPECT_FLOAT_EQ(LCopy->Duration(), 1);
}

// ---------------------------------------------------------------------------
// The skeleton key animation.

// A model that counts its update brackets.
class TCountingModel : public TVantrelModel {
 public:
  // Counts every BeginUpdate and then forwards to the base, so the model's own update bracket
  // still opens. Tests zero Brackets after loading so that only brackets opened by the animation
  // are counted.
  void BeginUpdate() override {
    ++Brackets;
    TVantrelModel::BeginUpdate();
  }
  int Brackets = 0;
};

TEST(SkeletonKeyAnimationTest, WithoutInterpolatorsAFrameOnlySetsTheTime) {
  TObjectPtr<TCountingModel> LModel(New<TCountingModel>(static_cast<TComponent*>(nullptr)));
  TObjectPtr<TSkeletonKeyAnimation> LSkeleton(New<TSkeletonKeyAnimation>(static_cast<TComponent*>(nullptr)));
  EXPECT_TRUE(LSkeleton->Loop());
  // A bare skeleton loops by default, lasts 2 s and targets "Vertices".
  EXPECT_FLOAT_EQ(LSkeleton->Duration(), 2);
  EXPECT_EQ(LSkeleton->PropertyName(), "Vertices");
  LSkeleton->SetParent(LModel.get());
  LSkeleton->Start();
  TAnimationTimer::Get().Step(0.5);
  // 0.5 s of the 2 s duration gives 0.25.
  EXPECT_FLOAT_EQ(LSkeleton->TransitionTime(), 0.25f);
  // With no interpolators to drive, a frame opens no update bracket on the model.
  EXPECT_EQ(LModel->Brackets, 0);
  LSkeleton->Stop();
}

TEST(SkeletonKeyAnimationTest, HandsItsClockToEveryInterpolatorInOneBracket) {
  TSkinnedModelDef LDef;
  TObjectPtr<TCountingModel> LModel(New<TCountingModel>(static_cast<TComponent*>(nullptr)));
  LModel->LoadFromDefinition(LDef.Model.get());
  TVantrelAnimation* LBend = ManagerOf(LModel.get())->GetAnimation("bend");
  ASSERT_NE(LBend, nullptr);
  TSkeletonKeyAnimation* LSkeleton = LBend->Skeleton();
  // The skinned definition's "bend" animation has 4 interpolators, one per joint track.
  ASSERT_EQ(LSkeleton->Interpolators().size(), 4u);
  EXPECT_EQ(LSkeleton->Parent(), LModel.get());
  LModel->Brackets = 0;
  LBend->Start();
  // Start draws its first frame inside one bracket.
  EXPECT_EQ(LModel->Brackets, 1);
  TAnimationTimer::Get().Step(0.25);
  // Each timer step adds exactly one bracket, no matter how many interpolators it drives.
  EXPECT_EQ(LModel->Brackets, 2);
  // 0.25 s of the 1 s "bend" animation gives 0.25.
  for (TPropertyKeyAnimation* LInter : LSkeleton->Interpolators()) EXPECT_FLOAT_EQ(LInter->TransitionTime(), 0.25f);

  // Twice the duration: the keys advance at half speed against the skeleton's clock.
  LSkeleton->SetSpeed(2);
  TAnimationTimer::Get().Step(0.25);
  for (TPropertyKeyAnimation* LInter : LSkeleton->Interpolators()) {
    EXPECT_FLOAT_EQ(LInter->Duration(), 2);
    // The interpolators now last 2 s. At 0.5 s in total that gives 0.5 / 2 = 0.25 again.
    EXPECT_FLOAT_EQ(LInter->TransitionTime(), 0.25f);
  }
  // Stopping shows the end frame and finishes.
  int LFinished = 0;
  LSkeleton->OnFinish = [&](TObject*) { ++LFinished; };
  LBend->Stop();
  EXPECT_EQ(LFinished, 1);
  // The skeleton's transition time is at 1 after stopping.
  EXPECT_FLOAT_EQ(LSkeleton->TransitionTime(), 1);
}

// A node whose point property refuses every value.
class TRefusingNode : public TVantrelTransform {
 public:
  // Registers "Refused" as a point property so that a key animation path can find it. Its setter
  // throws for any value.
  static TClass ClassInfo() {
    static const TClass LInfo =
        TClassBuilder<TRefusingNode>("TRefusingNode", "AnimationTest", TVantrelTransform::ClassInfo())
            .Property("Refused", &TRefusingNode::Refused, &TRefusingNode::SetRefused)
            .Build();
    return LInfo;
  }
  TClass ClassType() const override { return ClassInfo(); }
  TPoint3D Refused() const { return {}; }
  void SetRefused(const TPoint3D&) { throw Exception("refused"); }
};

// A frame in which an interpolator raises ends the model's bracket and asks for the same
// redraw as a frame that completes: what the interpolators before it wrote is shown.
TEST(SkeletonKeyAnimationTest, AFrameThatFailsStillEndsTheBracketAndRepaints) {
  TSkinnedModelDef LDef;
  TTestViewport LViewport;
  TObjectPtr<TCountingModel> LModel(New<TCountingModel>(static_cast<TComponent*>(nullptr)));
  LModel->LoadFromDefinition(LDef.Model.get());
  LModel->SetNewViewport(&LViewport);
  TVantrelAnimation* LBend = ManagerOf(LModel.get())->GetAnimation("bend");
  ASSERT_NE(LBend, nullptr);
  LBend->Start();
  int LBefore = LViewport.Renders;
  TAnimationTimer::Get().Step(0.1);
  // The number of renders one complete frame causes, used as the baseline for the failing frame.
  const int LFrame = LViewport.Renders - LBefore;
  ASSERT_GT(LFrame, 0);

  TRefusingNode* LNode = New<TRefusingNode>(static_cast<TComponent*>(LModel.get()));
  LNode->SetParent(LModel.get());
  TPoint3DKeyAnimation* LRefused = New<TPoint3DKeyAnimation>(static_cast<TComponent*>(LModel.get()));
  LRefused->SetPropertyName("Refused");
  LRefused->SetParent(LNode);
  for (float T : {0.0f, 1.0f}) static_cast<TPoint3DKey*>(LRefused->Keys()->Add())->SetKey(T);
  LRefused->SetDuration(1);
  // The failing interpolator is added to the running skeleton, so the next frame raises partway
  // through.
  LBend->Skeleton()->AddInterpolator(LRefused);
  LBefore = LViewport.Renders;
  EXPECT_THROW(TAnimationTimer::Get().Step(0.1), Exception);
  // The failing frame still repaints as a complete frame does, plus one more render.
  EXPECT_EQ(LViewport.Renders - LBefore, LFrame + 1) << "the node the failing interpolator drives joins the frame";
  // The model's update bracket is closed even though the step raised.
  EXPECT_FALSE(LModel->IsUpdating());
  // The failing interpolator is freed before stopping so the stop does not run it again.
  LRefused->Free();
  LBend->Stop();
}

TEST(SkeletonKeyAnimationTest, AnInvisibleModelDoesNotStartIt) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  LModel->SetVisible(false);
  TLogCapture LLog;
  TVantrelAnimation* LBend = ManagerOf(LModel.get())->PlayAnimation("bend");
  // The animation is still returned and made current, but it is not started.
  ASSERT_NE(LBend, nullptr);
  EXPECT_TRUE(LLog.Contains("animation not started, because parent control not visible"));
  EXPECT_FALSE(LBend->IsRunning());
}

TEST(SkeletonKeyAnimationTest, TheRemoteStepAdvancesEachInterpolatorsOwnClock) {
  TSkinnedModelDef LDef;
  auto LModel = LoadTestModel(LDef.Model.get());
  TSkeletonKeyAnimation* LSkeleton = ManagerOf(LModel.get())->GetAnimation("bend")->Skeleton();
  // Each interpolator's clock starts at 0 before the remote steps.
  for (TPropertyKeyAnimation* LInter : LSkeleton->Interpolators()) LInter->ResetCaching();
  LSkeleton->ProcessAnimationRemote(0, 0.25f);
  LSkeleton->ProcessAnimationRemote(0.25f, 0.25f);
  // Remote steps advance only the interpolators' clocks, not the skeleton's own clock.
  EXPECT_FLOAT_EQ(LSkeleton->CurrentTime(), 0);
  // Two remote steps of 0.25 s bring each interpolator to 0.5.
  for (TPropertyKeyAnimation* LInter : LSkeleton->Interpolators()) EXPECT_FLOAT_EQ(LInter->CurrentTime(), 0.5f);
  auto* LJoint = dynamic_cast<TVantrelJoint*>(LModel->FindControlByDefDeepSearch(LDef.Joints[0]));
  // The first joint holds the matrix this expectation gives for half the track.
  EXPECT_EQ(LJoint->TransformMatrix(), TSkinnedModelDef::RotationZ(30));
  // Reset puts the skeleton's own clock to 0.
  LSkeleton->Reset();
  EXPECT_FLOAT_EQ(LSkeleton->CurrentTime(), 0);
}

}  // namespace
}  // namespace vantrel::testing
