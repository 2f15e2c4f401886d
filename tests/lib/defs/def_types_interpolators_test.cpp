/*
 * Checks the keyframe interpolators: finding the pair of keys around a time, blending points,
 * rotations, vectors and transformation matrices between them, adding keys in bulk, rescaling key
 * times, and reading and writing them as JSON. Each blend is compared with a value worked out by
 * hand, and each JSON error is compared with its exact message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lib/defs/def_types.h"
#include "platform/rtl/sysutils.h"
#include "model_json.h"

namespace vantrel {
namespace {

using testing::ParseObject;

void ExpectMatrixNear(const TMatrix3D& A, const TMatrix3D& B) {
  // Walks the 16 elements row by row, with I / 4 as the row and I % 4 as the column, allowing for
  // float error in matrices rebuilt from their parts.
  for (int I = 0; I < 16; ++I) EXPECT_NEAR(A.m[I / 4][I % 4], B.m[I / 4][I % 4], 1e-4) << I;
}

TEST(Interpolators, PointsAtKeysBetweenAndOutside) {
  TPoint3DInterpolatorDef D;
  // The keys are marked Cubic, yet the expected values below lie on straight lines and the
  // reported type is Linear.
  D.AddKey(0, {0, 0, 0}, TInterpolationType::Cubic);
  D.AddKey(2, {20, 0, 0}, TInterpolationType::Cubic);
  D.AddKey(4, {20, 8, 0}, TInterpolationType::Cubic);
  struct Case {
    float Delta;
    TPoint3D Expected;
  };
  // At 1.5, between the keys at 0 and 2, the time is 0.75 of the span, so X = 0.75 × 20 = 15; 3 is
  // halfway from 2 to 4, so Y = 0 + 0.5 × 8 = 4.
  for (const Case& C : {Case{0, {0, 0, 0}}, Case{1.5f, {15, 0, 0}}, Case{2, {20, 0, 0}}, Case{3, {20, 4, 0}},
                        Case{4, {20, 8, 0}}}) {
    float LKey = -1;
    // Sentinel values show that the outputs are written on success.
    TInterpolationType LInterpolation = TInterpolationType::Bounce;
    TPoint3D LValue;
    ASSERT_TRUE(D.ComputeInterpolatedKey(C.Delta, LKey, LInterpolation, LValue)) << C.Delta;
    EXPECT_EQ(LValue, C.Expected) << C.Delta;
    // The reported key is the time that was asked for, not a key's own time.
    EXPECT_EQ(LKey, C.Delta);
    EXPECT_EQ(LInterpolation, TInterpolationType::Linear);
  }
  float LKey = -1;
  TInterpolationType LInterpolation = TInterpolationType::Bounce;
  TPoint3D LValue(7, 7, 7);
  for (float LOutside : {-0.5f, 4.5f}) {
    // Times before the first key or after the last return false and leave every output untouched.
    EXPECT_FALSE(D.ComputeInterpolatedKey(LOutside, LKey, LInterpolation, LValue));
    EXPECT_EQ(LValue, TPoint3D(7, 7, 7));
    EXPECT_EQ(LKey, -1);
  }
  const TPoint3DInterpolatorDef::TKey *LStart, *LStop;
  ASSERT_TRUE(D.FindKeys(2, LStart, LStop));
  EXPECT_EQ(LStart->Key, 0) << "a shared key time selects the pair that ends there";
  // Keys at one time give the stop value instead of dividing by zero.
  TPoint3DInterpolatorDef LStep;
  LStep.AddKey(1, {0, 0, 0}, TInterpolationType::Linear);
  LStep.AddKey(1, {5, 0, 0}, TInterpolationType::Linear);
  ASSERT_TRUE(LStep.ComputeInterpolatedKey(1, LKey, LInterpolation, LValue));
  // Both keys sit at time 1, so the span is zero and the later key's value is taken.
  EXPECT_EQ(LValue, TPoint3D(5, 0, 0));
}

TEST(Interpolators, RotationsAndTransformsAgainstClosedForms) {
  const float H = float(M_PI / 4);
  TQuaternion3DInterpolatorDef Q;
  Q.AddKey(0, TQuaternion3D(0, 0, 0, 1), TInterpolationType::Linear);
  // This quaternion has a half-angle of H = π/4 about Z, which is a quarter turn.
  Q.AddKey(1, TQuaternion3D(0, 0, std::sin(H), std::cos(H)), TInterpolationType::Linear);
  float LKey;
  TInterpolationType LInterpolation;
  TQuaternion3D LQ;
  ASSERT_TRUE(Q.ComputeInterpolatedKey(0.5f, LKey, LInterpolation, LQ));
  // Half of a quarter turn about Z, up to the sign of the whole quaternion.
  const float LDot = LQ.ImagPart.Z * std::sin(H / 2) + LQ.RealPart * std::cos(H / 2);
  // Halfway, the rotation is π/4 with a half-angle of π/8 = H/2; a dot product of ±1 means the
  // same rotation, since q and -q are equal as rotations.
  EXPECT_NEAR(std::fabs(LDot), 1, 1e-5);

  TVector3DInterpolatorDef V;
  V.AddKey(0, TVector3D(0, 0, 0, 1), TInterpolationType::Linear);
  V.AddKey(1, TVector3D(0, std::sin(H), 0, std::cos(H)), TInterpolationType::Linear);
  TVector3D LV;
  ASSERT_TRUE(V.ComputeInterpolatedKey(0.25f, LKey, LInterpolation, LV));
  // A quarter of the way along, the angle is H/4 on the arc rather than a quarter of sin H, so the
  // vectors are blended over the sphere, not along a straight line.
  EXPECT_NEAR(LV.Y, std::sin(H / 4), 1e-5);
  EXPECT_NEAR(LV.W, std::cos(H / 4), 1e-5);

  TTransformationInterpolatorDef T;
  const TMatrix3D S = TMatrix3D::CreateScaling(TPoint3D(2, 2, 2));
  const TMatrix3D E = TMatrix3D::CreateScaling(TPoint3D(4, 4, 4)) * TMatrix3D::CreateRotationZ(float(M_PI / 2)) *
                      TMatrix3D::CreateTranslation(TPoint3D(10, 0, 0));
  T.AddKey(0, S, TInterpolationType::Linear);
  T.AddKey(1, E, TInterpolationType::Linear);
  TMatrix3D LM;
  ASSERT_TRUE(T.ComputeInterpolatedKey(0, LKey, LInterpolation, LM));
  ExpectMatrixNear(LM, S);
  ASSERT_TRUE(T.ComputeInterpolatedKey(1, LKey, LInterpolation, LM));
  ExpectMatrixNear(LM, E);
  // Scale, rotation and translation are blended separately: scale 2 to 4 gives 3, angle 0 to π/2
  // gives π/4, and X 0 to 10 gives 5.
  ASSERT_TRUE(T.ComputeInterpolatedKey(0.5f, LKey, LInterpolation, LM));
  ExpectMatrixNear(LM, TMatrix3D::CreateScaling(TPoint3D(3, 3, 3)) * TMatrix3D::CreateRotationZ(H) *
                           TMatrix3D::CreateTranslation(TPoint3D(5, 0, 0)));

  TMeshInterpolatorDef LMesh;
  LMesh.AddKey(0, {TPoint3D()}, TInterpolationType::Linear);
  LMesh.AddKey(1, {TPoint3D()}, TInterpolationType::Linear);
  std::vector<TPoint3D> LPoints;
  try {
    // Mesh keys can be added, but blending between them throws.
    LMesh.ComputeInterpolatedKey(0.5f, LKey, LInterpolation, LPoints);
    ADD_FAILURE();
  } catch (const Exception& E2) {
    EXPECT_EQ(E2.Message(), "TMeshInterpolatorDef.ComputeInterpolatedKey not implemented yet");
  }
}

TEST(Interpolators, KeysInBulkAndNormalisedTimes) {
  TPoint3DInterpolatorDef D;
  // There are three times, one value and no interpolation types; the last key still gets the
  // single value, and with no types given its type is Linear.
  D.AddKeys({0, 1, 2}, {TPoint3D(1, 2, 3)}, {});
  ASSERT_EQ(D.Keys().size(), 3u);
  EXPECT_EQ(D.Keys()[2]->Value, TPoint3D(1, 2, 3));
  EXPECT_EQ(D.Keys()[2]->Interpolation, TInterpolationType::Linear);
  try {
    // Two times with no values at all throws.
    D.AddKeys({0, 1}, {}, {});
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to add multiple interpolator keys - array length differs");
  }
  // Empty lists add nothing and do not throw.
  D.AddKeys({}, {}, {});
  EXPECT_EQ(D.Keys().size(), 3u);

  TPoint3DInterpolatorDef N;
  N.AddKeys({0, 2, 4}, {TPoint3D()}, {});
  // Times are divided by the last one, 4, which becomes Duration, so the key at 2 becomes 0.5.
  N.NormalizeKeyTimeValues();
  EXPECT_EQ(N.Duration, 4);
  EXPECT_EQ(N.Keys()[1]->Key, 0.5f);
  TPoint3DInterpolatorDef LOne;
  LOne.AddKey(3, TPoint3D(), TInterpolationType::Linear);
  // A lone key is given a second key at time 1.
  LOne.NormalizeKeyTimeValues();
  ASSERT_EQ(LOne.Keys().size(), 2u);
  EXPECT_EQ(LOne.Keys()[1]->Key, 1.0f);
}

TEST(Interpolators, JSONRoundTripAndErrors) {
  TAnimationStageDef LStage;
  LStage.SetId("Walk");
  TTransformationInterpolatorDef D(&LStage);
  D.SetId("hips");
  D.Path = "Transform";
  D.Duration = 2.5f;
  D.AddKey(0, TMatrix3D::CreateTranslation(TPoint3D(1, 2, 3)), TInterpolationType::Back);
  auto J = D.ToJSON();
  // Pairs(0) is the first pair and holds the full class name; a later Type pair holds the short
  // name, hence GetLastValue.
  EXPECT_EQ(J->Pairs(0).JsonValue()->Value(), "Vantrel.DefTypes.TTransformationInterpolatorDef");
  EXPECT_EQ(J->GetLastValue("Type")->Value(), "TTransformationInterpolatorDef");
  // Stage is written as the owning stage's Id.
  EXPECT_EQ(J->GetValue("Stage")->Value(), "Walk");
  TTransformationInterpolatorDef R;
  R.FromJSON(nullptr, J.get());
  EXPECT_EQ(R.Id(), "hips");
  EXPECT_EQ(R.Path, "Transform");
  EXPECT_EQ(R.Duration, 2.5f);
  // Loop was never set on D yet reads back true, and a missing Loop reads as false, so D's default
  // of true was written out.
  EXPECT_TRUE(R.Loop);
  ASSERT_EQ(R.Keys().size(), 1u);
  EXPECT_EQ(R.Keys()[0]->Interpolation, TInterpolationType::Back);
  // m42 is the Y of the translation, here 2.
  EXPECT_EQ(R.Keys()[0]->Value.m42, 2);

  TPoint3DInterpolatorDef P;
  // Interpolation types are given as fractional numbers, and key values as strings with fewer than
  // three components.
  P.FromJSON(nullptr, ParseObject(R"({"Path": "Position", "Keys": [{"Key": 0, "Interpolation": 2.6, "Value": "1 2"},
                                                              {"Key": 1, "Interpolation": 2.5, "Value": "1"},
                                                              {"Key": 2, "Interpolation": 3.5, "Value": ""}]})")
                          .get());
  EXPECT_FALSE(P.Loop) << "a missing Loop reads as false";
  // 2.5 and 2.6 land on different types, so the number is rounded rather than cut off.
  EXPECT_EQ(P.Keys()[0]->Interpolation, TInterpolationType::Quartic);
  EXPECT_EQ(P.Keys()[1]->Interpolation, TInterpolationType::Cubic);
  EXPECT_EQ(P.Keys()[2]->Interpolation, TInterpolationType::Quintic);
  // "1 2" fills X and Y and leaves Z at 0.
  EXPECT_EQ(P.Keys()[0]->Value, TPoint3D(1, 2, 0));

  // Each case lacks one required field or gives Keys as an object instead of an array, and each
  // must throw its exact message.
  const std::pair<const char*, const char*> Bad[] = {
      {R"({"Keys": []})", "failed to load interpolator path - property path value not found"},
      {R"({"Path": "p", "Keys": [{"Interpolation": 0}]})", "failed to load interpolator key - key value not found"},
      {R"({"Path": "p", "Keys": [{"Key": 0}]})", "failed to load interpolator key - key interpolation method not found"},
      {R"({"Path": "p", "Keys": {}})", "Invalid class typecast"},
  };
  for (const auto& [LText, LMessage] : Bad) {
    TPoint3DInterpolatorDef LDef;
    try {
      LDef.FromJSON(nullptr, ParseObject(LText).get());
      ADD_FAILURE() << LText;
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), LMessage);
    }
  }
}

}  // namespace
}  // namespace vantrel
