/*
 * Provides class registration, rotation and matrix properties, and loading and saving through a
 * transform definition for the scene's transform control, plus pose helpers that work on any 3D
 * control. Every pose change writes position, scale, quaternion and Euler angles through the
 * NoChange setters (rotation via StoreRotation). It then sets the local matrix once: either
 * rebuilt from those parts by RebuildLocalMatrix, or taken as given by SetLocalMatrix. The helpers
 * do nothing for a control that is being destroyed. InitializeTransform registers the class, and
 * FinalizeTransform removes it.
 */
#include "lib/scene/transform.h"

#include <cmath>

#include "lib/defs/def_types.h"
#include "lib/scene/transform_helpers.h"
#include "lib/utils/math.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// The rotation as the control's state holds it: quaternion, Euler angles (without notice)
// and no reference angles for incremental changes.
void StoreRotation(TControl3D* AControl, const TQuaternion3D& AQuaternion, bool AResetSavedAngle = true) {
  // Nothing here rebuilds the matrix, so every caller follows with RebuildLocalMatrix or
  // SetLocalMatrix.
  AControl->SetQuaternionNoChange(AQuaternion);
  AControl->RotationAngle()->SetPoint3DNoChange(QuaternionToEuler(AQuaternion, SceneRotationOrder));
  if (AResetSavedAngle) AControl->SetSavedRotationAngle(TPoint3D::Zero);
}

template <class T>
bool ReadProperty(const TProperties& AProperties, const char* AKey, T& AValue) {
  // A missing key returns false and leaves AValue as it was, so callers apply only the keys that
  // are present. A present key is converted to T by AsType.
  const TValue* LValue = AProperties.Find(std::string_view(AKey));
  if (!LValue) return false;
  AValue = LValue->AsType<T>();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TVantrelTransform

TClass TVantrelTransform::ClassInfo() {
  // Built once, on the first call. HitTest is republished with a default of false, matching what
  // Construct sets.
  static const TClass LInfo =
      TClassBuilder<TVantrelTransform>("TVantrelTransform", "Vantrel.Transform", TVantrelControl::ClassInfo())
          .Property("HitTest", &TControl3D::HitTest, &TControl3D::SetHitTest)
          .Default(false)
          .Property("Rotation", &TVantrelTransform::Rotation, &TVantrelTransform::SetRotation)
          .Property("Angles", &TVantrelTransform::Angles, &TVantrelTransform::SetAngles)
          .Property("TransformMatrix", &TVantrelTransform::TransformMatrix, &TVantrelTransform::SetTransformMatrix)
          .Build();
  return LInfo;
}

void TVantrelTransform::Construct(TComponent* AOwner) {
  TVantrelControl::Construct(AOwner);
  // Replaces the base class's hit-test setting with false, the default registered in ClassInfo.
  SetHitTest(false);
}

TVector3D TVantrelTransform::Rotation() const {
  // The quaternion is derived from the Euler angles, not read from the stored quaternion. It is
  // packed as X, Y, Z = imaginary part and W = real part, the layout SetRotation reads back.
  const TQuaternion3D Q = EulerToQuaternion3D(RotationAngle()->Point(), SceneRotationOrder);
  return {Q.ImagPart.X, Q.ImagPart.Y, Q.ImagPart.Z, Q.RealPart};
}

void TVantrelTransform::SetRotation(const TVector3D& AValue) {
  StoreRotation(this, TQuaternion3D(AValue.X, AValue.Y, AValue.Z, AValue.W));
  // The matrix is rebuilt from position, scale and the new quaternion.
  RebuildLocalMatrix(this);
}

void TVantrelTransform::SetLocalTransformMatrix(const TMatrix3D& AMatrix) {
  // Setting the matrix flags the absolute matrices below once (animations set it on every
  // joint of a skeleton each frame); the pose values follow without notices.
  SetLocalMatrix(AMatrix, false);
  // The matrix itself is kept as given. Position, scale and rotation are decomposed from it so the
  // pose values agree with it; they are not used to rebuild it.
  Position()->SetPoint3DNoChange(MatrixToTranslation(AMatrix));
  Scale()->SetPoint3DNoChange(MatrixToScale(AMatrix));
  StoreRotation(this, MatrixToRotation(AMatrix));
  RebuildRenderingList();
  Repaint();
}

void TVantrelTransform::LoadFromDefinition(TCustomDef* ADef) {
  auto* LDef = dynamic_cast<TTransformDef*>(ADef);
  // Any other definition type raises an exception; StoreToDefinition instead ignores it.
  if (!LDef) throw Exception(SNoTransformDef);
  SetDef(ADef);
  // The matrix is applied before the properties, so Position, Scale or RotationAngle keys in the
  // definition override the pose taken from the matrix.
  SetLocalTransformMatrix(LDef->Transform());
  ApplyDefinitionProperties(LDef);
}

void TVantrelTransform::LoadChildrenFromDefinition(TCustomDef* ADef) {
  (void)ADef;
  // Calling this on this class always raises the abstract error.
  RaiseAbstractError();
}

void TVantrelTransform::ApplyDefinitionProperties(TTransformDef* ADef) {
  const TProperties& P = ADef->Properties();
  bool B;
  float F;
  int32_t I;
  TPoint3D V;
  // Each setter runs only when its key is present, so a missing key leaves that setting unchanged.
  // TwoSide goes to the TControl3D setter directly, bypassing any override.
  if (ReadProperty(P, "FrustumCullingCheck", B)) SetFrustumCullingCheck(B);
  if (ReadProperty(P, "HitTest", B)) SetHitTest(B);
  if (ReadProperty(P, "Locked", B)) SetLocked(B);
  if (ReadProperty(P, "Opaque", B)) SetOpaque(B);
  if (ReadProperty(P, "Opacity", F)) SetOpacity(F);
  if (ReadProperty(P, "VisibleContextMenu", B)) SetVisibleContextMenu(B);
  if (ReadProperty(P, "TwoSide", B)) TControl3D::SetTwoSide(B);
  if (ReadProperty(P, "Visible", B)) SetVisible(B);
  if (ReadProperty(P, "ZWrite", B)) SetZWrite(B);
  // Enum keys are read as int32_t, the type StoreToDefinition writes, and cast back to the enum.
  if (ReadProperty(P, "Projection", I)) SetProjection(static_cast<TProjection>(I));
  if (ReadProperty(P, "Cursor", I)) SetCursor(I);
  if (ReadProperty(P, "DragMode", I)) SetDragMode(static_cast<TDragMode>(I));
  // Pose keys use SetPoint, not the NoChange setters that the pose helpers use.
  if (ReadProperty(P, "Position", V)) Position()->SetPoint(V);
  if (ReadProperty(P, "Scale", V)) Scale()->SetPoint(V);
  if (ReadProperty(P, "RotationAngle", V)) RotationAngle()->SetPoint(V);
  if (ReadProperty(P, "Width", F)) SetWidth(F);
  if (ReadProperty(P, "Height", F)) SetHeight(F);
  if (ReadProperty(P, "Depth", F)) SetDepth(F);
}

void TVantrelTransform::StoreToDefinition(TCustomDef* ADef) {
  auto* LDef = dynamic_cast<TTransformDef*>(ADef);
  if (!LDef) return;
  // The local matrix is saved as the definition's transform. AddOrSetValue replaces keys already
  // present, so storing twice leaves one value per key.
  LDef->SetTransform(LocalMatrix());
  TProperties& P = LDef->Properties();
  // ExtendedClassName is written here but not read back by ApplyDefinitionProperties.
  P.AddOrSetValue("ExtendedClassName", TValue::From(ClassType()->QualifiedClassName()));
  P.AddOrSetValue("FrustumCullingCheck", TValue::From(FrustumCullingCheck()));
  P.AddOrSetValue("HitTest", TValue::From(HitTest()));
  P.AddOrSetValue("Locked", TValue::From(Locked()));
  P.AddOrSetValue("Opaque", TValue::From(Opaque()));
  P.AddOrSetValue("Opacity", TValue::From(Opacity()));
  P.AddOrSetValue("VisibleContextMenu", TValue::From(VisibleContextMenu()));
  P.AddOrSetValue("TwoSide", TValue::From(TwoSide()));
  P.AddOrSetValue("Visible", TValue::From(Visible()));
  P.AddOrSetValue("ZWrite", TValue::From(ZWrite()));
  P.AddOrSetValue("Projection", TValue::From(static_cast<int32_t>(Projection())));
  P.AddOrSetValue("Cursor", TValue::From(static_cast<int32_t>(Cursor())));
  P.AddOrSetValue("DragMode", TValue::From(static_cast<int32_t>(DragMode())));
  P.AddOrSetValue("Position", TValue::From(Position()->Point()));
  P.AddOrSetValue("Scale", TValue::From(Scale()->Point()));
  P.AddOrSetValue("RotationAngle", TValue::From(RotationAngle()->Point()));
  P.AddOrSetValue("Width", TValue::From(Width()));
  P.AddOrSetValue("Height", TValue::From(Height()));
  P.AddOrSetValue("Depth", TValue::From(Depth()));
}

// ---------------------------------------------------------------------------
// Pose helpers.

TQuaternion3D GetRotationQuaternion(const TControl3D* AControl) { return AControl->Quaternion(); }

void SetRotationQuaternion(TControl3D* AControl, const TQuaternion3D& AQuaternion) {
  if (AControl->IsDestroying()) return;
  StoreRotation(AControl, AQuaternion);
  RebuildLocalMatrix(AControl);
}

void SetAbsolutePositionRotationScale(TControl3D* AControl, const TPoint3D& APosition, const TMatrix& ARotation,
                                      const TPoint3D& AScale, bool AKeepScale) {
  if (AControl->IsDestroying()) return;
  // The absolute position is set first; the local matrix is then rebuilt from the stored parts.
  AControl->SetAbsolutePosition(APosition);
  // With AKeepScale, the AScale argument is ignored, which is why SetAbsolutePositionRotation can
  // pass zero.
  if (!AKeepScale) AControl->Scale()->SetPoint3DNoChange(AScale);
  StoreRotation(AControl, Matrix3x3ToQuaternion(ARotation));
  RebuildLocalMatrix(AControl);
}

void SetAbsolutePositionRotation(TControl3D* AControl, const TPoint3D& APosition, const TMatrix& ARotation) {
  SetAbsolutePositionRotationScale(AControl, APosition, ARotation, TPoint3D::Zero, true);
}

void ApplyAbsolutePositionRotation(TControl3D* AControl, const TPoint3D& APosition, const TMatrix& ARotation) {
  if (AControl->IsDestroying()) return;
  AControl->SetAbsolutePosition(APosition);
  // Unlike SetAbsolutePositionRotationScale, this converts through a 3D matrix and passes false,
  // which keeps the saved rotation angle for incremental changes.
  StoreRotation(AControl, TQuaternion3D(Matrix3x3ToMatrix3D(ARotation)), false);
  RebuildLocalMatrix(AControl);
}

void ApplyLocalMatrix(TControl3D* AControl, const TMatrix3D& AMatrix, bool AApplyPosition, bool AApplyScale,
                      bool AApplyRotation, bool ARepaint) {
  if (AControl->IsDestroying()) return;
  if (AApplyPosition) AControl->Position()->SetPoint3DNoChange(MatrixToTranslation(AMatrix));
  if (AApplyScale) AControl->Scale()->SetPoint3DNoChange(MatrixToScale(AMatrix));
  if (AApplyRotation) {
    StoreRotation(AControl, MatrixToRotation(AMatrix));
  } else {
    // The stored rotation becomes identity with zero angles, yet the matrix below is still set as
    // given. Any rotation it holds stays in the matrix while the pose values read none.
    AControl->SetQuaternionNoChange(TQuaternion3D::Identity);
    AControl->RotationAngle()->SetPoint3DNoChange(TPoint3D::Zero);
    AControl->SetSavedRotationAngle(TPoint3D::Zero);
  }
  // ARepaint is passed through. Unlike RebuildLocalMatrix, this does not call
  // RebuildRenderingList.
  AControl->SetLocalMatrix(AMatrix, ARepaint);
}

void RebuildLocalMatrix(TControl3D* AControl) {
  if (AControl->IsDestroying()) return;
  TMatrix3D M = TMatrix3D::Identity;
  const TPoint3D LScale = AControl->Scale()->Point();
  // Scale is multiplied in only when Differs finds it away from 1 beyond 0.0001, and position only
  // when away from zero beyond 0.001. The matrix is composed in the order scale, rotation,
  // translation.
  if (Differs(LScale, 1, 0.0001f)) M = M * TMatrix3D::CreateScaling(LScale);
  M = M * TMatrix3D(AControl->Quaternion());
  const TPoint3D LPosition = AControl->Position()->Point();
  if (Differs(LPosition, 0, 0.001f)) M = M * TMatrix3D::CreateTranslation(LPosition);
  AControl->SetLocalMatrix(M);
  AControl->RebuildRenderingList();
}

// Both calls use the same class information, so finalizing removes exactly what initializing
// added.
void InitializeTransform() { RegisterClass(TVantrelTransform::ClassInfo()); }
void FinalizeTransform() { UnRegisterClass(TVantrelTransform::ClassInfo()); }

}  // namespace vantrel
