// The transform node and the pose helpers: rotation as quaternion and Euler angles, the
// own matrix, loading and storing the control settings through a transform definition.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "lib/scene/scene_test_support.h"
#include "lib/scene/transform.h"
#include "lib/utils/math.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::RaisedMessage;

using testing::Pi;

class TransformTest : public ::testing::Test {
 protected:
  TObjectPtr<TVantrelTransform> T{New<TVantrelTransform>(static_cast<TComponent*>(nullptr))};
};

bool SameRotation(const TQuaternion3D& A, const TQuaternion3D& B) {
  const float LDot = A.ImagPart.DotProduct(B.ImagPart) + A.RealPart * B.RealPart;
  return std::fabs(std::fabs(LDot) - 1) < 1e-4f;
}

TEST_F(TransformTest, RotationAnglesAndMatrixDescribeOnePose) {
  EXPECT_FALSE(T->HitTest());
  EXPECT_TRUE(T->FrustumCullingCheck());

  // The rotation read back is rebuilt from the Euler angles derived from the written one;
  // the matrix follows the written quaternion.
  const TQuaternion3D Q(TPoint3D(0, 1, 0), 200 * Pi / 180);
  T->SetRotation({Q.ImagPart.X, Q.ImagPart.Y, Q.ImagPart.Z, Q.RealPart});
  const TVector3D R = T->Rotation();
  EXPECT_EQ(TQuaternion3D(R.X, R.Y, R.Z, R.W), EulerToQuaternion3D(QuaternionToEuler(Q, 0), 0));
  EXPECT_EQ(T->Angles(), QuaternionToEuler(Q, 0));
  EXPECT_EQ(T->Quaternion(), Q);
  EXPECT_EQ(T->SavedRotationAngle(), TPoint3D::Zero);
  EXPECT_EQ(T->LocalMatrix(), TMatrix3D(Q));

  // A matrix with a uniform scale 2: the scale and the rotation without it.
  const TMatrix3D LRotation = TMatrix3D::CreateRotationZ(Pi / 4);
  T->SetTransformMatrix(TMatrix3D::CreateScaling({2, 2, 2}) * LRotation * TMatrix3D::CreateTranslation({1, 2, 3}));
  EXPECT_EQ(T->Scale()->Point(), TPoint3D(2, 2, 2));
  EXPECT_EQ(T->Position()->Point(), TPoint3D(1, 2, 3));
  EXPECT_TRUE(SameRotation(T->Quaternion(), TQuaternion3D(LRotation)));
  EXPECT_EQ(T->Angles(), QuaternionToEuler(T->Quaternion(), 0));
}

TEST_F(TransformTest, RebuildLocalMatrixUsesTheQuaternionAndSkipsTinyOffsets) {
  struct TCase {
    TPoint3D Position, Scale;
    TMatrix3D Expected;
  };
  const TCase LCases[] = {
      {{0.0005f, 0, 0}, {1, 1, 1}, TMatrix3D::Identity},
      {{0.002f, 0, 0}, {1.00005f, 1, 1}, TMatrix3D::CreateTranslation({0.002f, 0, 0})},
      {{0, 0, 0}, {3, 1, 1}, TMatrix3D::CreateScaling({3, 1, 1})},
  };
  for (const TCase& L : LCases) {
    T->Position()->SetPoint3DNoChange(L.Position);
    T->Scale()->SetPoint3DNoChange(L.Scale);
    T->SetQuaternionNoChange(TQuaternion3D::Identity);
    T->RotationCenter()->SetPoint3DNoChange({5, 5, 5});  // ignored here
    RebuildLocalMatrix(T.get());
    EXPECT_TRUE(T->LocalMatrix() == L.Expected) << L.Position.X;
  }
}

TEST_F(TransformTest, PoseHelpers) {
  TMatrix LRotation = TMatrix3D::CreateRotationY(Pi / 2).ToMatrix();
  T->Scale()->SetPoint({2, 2, 2});
  SetAbsolutePositionRotationScale(T.get(), {1, 2, 3}, LRotation, {5, 5, 5}, true);
  EXPECT_EQ(T->Scale()->Point(), TPoint3D(2, 2, 2));
  EXPECT_EQ(T->AbsolutePosition(), TPoint3D(1, 2, 3));
  SetAbsolutePositionRotationScale(T.get(), {1, 2, 3}, LRotation, {5, 5, 5}, false);
  EXPECT_EQ(T->Scale()->Point(), TPoint3D(5, 5, 5));
  EXPECT_TRUE(SameRotation(GetRotationQuaternion(T.get()), Matrix3x3ToQuaternion(LRotation)));

  // Applying keeps the saved angle; setting clears it.
  T->SetSavedRotationAngle({1, 1, 1});
  ApplyAbsolutePositionRotation(T.get(), {0, 0, 0}, LRotation);
  EXPECT_EQ(T->SavedRotationAngle(), TPoint3D(1, 1, 1));
  SetAbsolutePositionRotation(T.get(), {0, 0, 0}, LRotation);
  EXPECT_EQ(T->SavedRotationAngle(), TPoint3D::Zero);

  // A local matrix with only some parts of the pose derived; no rotation means none.
  const TMatrix3D M = TMatrix3D::CreateRotationX(0.3f) * TMatrix3D::CreateTranslation({4, 5, 6});
  T->Position()->SetPoint({0, 0, 0});
  ApplyLocalMatrix(T.get(), M, false, true, false, false);
  EXPECT_EQ(T->LocalMatrix(), M);
  EXPECT_EQ(T->Position()->Point(), TPoint3D::Zero);
  EXPECT_EQ(T->Quaternion(), TQuaternion3D::Identity);
  EXPECT_EQ(T->Angles(), TPoint3D::Zero);
  ApplyLocalMatrix(T.get(), M, true, true, true, true);
  EXPECT_EQ(T->Position()->Point(), TPoint3D(4, 5, 6));
  SetRotationQuaternion(T.get(), TQuaternion3D(TPoint3D(1, 0, 0), 0.5f));
  EXPECT_TRUE(SameRotation(T->Quaternion(), TQuaternion3D(TPoint3D(1, 0, 0), 0.5f)));
}

TEST_F(TransformTest, DefinitionsCarryMatrixAndSettings) {
  EXPECT_EQ(RaisedMessage([&] { T->LoadFromDefinition(nullptr); }), "unexpected definition - no transformdef submitted");
  TMeshInstanceDef LNotATransform;
  EXPECT_EQ(RaisedMessage([&] { T->LoadFromDefinition(&LNotATransform); }),
            "unexpected definition - no transformdef submitted");
  T->StoreToDefinition(&LNotATransform);  // ignored

  // Without keys only the matrix is taken.
  TTransformDef LBare;
  LBare.SetTransform(TMatrix3D::CreateTranslation({1, 0, 0}));
  T->SetOpacity(0.5f);
  T->LoadFromDefinition(&LBare);
  EXPECT_EQ(T->Def(), &LBare);
  EXPECT_EQ(T->Position()->Point(), TPoint3D(1, 0, 0));
  EXPECT_FLOAT_EQ(T->Opacity(), 0.5f);

  // Storing fills every key (replacing held ones); loading the result gives the settings back.
  TTransformDef LDef;
  LDef.Properties().AddOrSetValue("Opacity", TValue::From(0.25f));
  T->SetVisible(false);
  T->SetCursor(3);
  T->SetProjection(TProjection::Screen);
  T->SetDragMode(TDragMode::dmAutomatic);
  T->SetSize(2, 3, 4);
  T->Position()->SetPoint({7, 8, 9});
  T->StoreToDefinition(&LDef);
  EXPECT_EQ(LDef.Properties().Count(), 19);
  EXPECT_EQ(LDef.Properties().Find("ExtendedClassName")->AsString(), "Vantrel.Transform.TVantrelTransform");
  EXPECT_FLOAT_EQ(LDef.Properties().Find("Opacity")->AsSingle(), 0.5f);
  EXPECT_EQ(LDef.Transform(), T->LocalMatrix());

  TObjectPtr<TVantrelTransform> LCopy(New<TVantrelTransform>(static_cast<TComponent*>(nullptr)));
  LCopy->LoadFromDefinition(&LDef);
  EXPECT_FALSE(LCopy->Visible());
  EXPECT_EQ(LCopy->Cursor(), 3);
  EXPECT_EQ(LCopy->Projection(), TProjection::Screen);
  EXPECT_EQ(LCopy->DragMode(), TDragMode::dmAutomatic);
  EXPECT_FLOAT_EQ(LCopy->Depth(), 4);
  EXPECT_FLOAT_EQ(LCopy->Opacity(), 0.5f);
  EXPECT_EQ(LCopy->Position()->Point(), TPoint3D(7, 8, 9));
  EXPECT_EQ(LCopy->LocalMatrix(), T->LocalMatrix());

  // The dictionary's pose wins over the matrix; a value of the wrong type raises after the
  // settings before it were applied.
  LDef.Properties().AddOrSetValue("Position", TValue::From(TPoint3D(1, 1, 1)));
  LDef.Properties().AddOrSetValue("Cursor", TValue::From(std::string("hand")));
  EXPECT_THROW(LCopy->LoadFromDefinition(&LDef), EInvalidCast);
  EXPECT_EQ(LCopy->Projection(), TProjection::Screen);
  LDef.Properties().Remove("Cursor");
  LCopy->LoadFromDefinition(&LDef);
  EXPECT_EQ(LCopy->Position()->Point(), TPoint3D(1, 1, 1));
}

}  // namespace
}  // namespace vantrel
