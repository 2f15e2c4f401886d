// The scene node with a transformation and nothing else, and the pose helpers that work on
// any 3D control. TVantrelTransform exposes its rotation as a quaternion and as Euler
// angles and its whole own matrix, and loads and stores its matrix and the common control
// settings from and to a transform definition; segments, groups, meshes, joints and
// armatures derive from it. Physics copies body poses onto controls with the helpers, the
// character controllers turn controls by quaternions, loaders apply definition matrices.
#pragma once

#include "lib/scene/controls.h"
#include "platform/fmx/record_types.h"

namespace vantrel {

class TTransformDef;

// The message of scene components that are given a definition other than a transform's.
inline constexpr char SNoTransformDef[] = "unexpected definition - no transformdef submitted";

class TVantrelTransform : public TVantrelControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Transforms take no hits by default.
  void Construct(TComponent* AOwner) override;

  // The rotation as quaternion components (X, Y, Z, W), rebuilt from the Euler angles.
  TVector3D Rotation() const;
  void SetRotation(const TVector3D& AValue);
  // The rotation angles in degrees; writing them rotates as the platform does.
  TPoint3D Angles() const { return RotationAngle()->Point(); }
  void SetAngles(const TPoint3D& AValue) { RotationAngle()->SetPoint(AValue); }
  // The own matrix; writing it derives position, scale and rotation from it.
  TMatrix3D TransformMatrix() const { return LocalMatrix(); }
  void SetTransformMatrix(const TMatrix3D& AValue) { SetLocalTransformMatrix(AValue); }

  // Raises "unexpected definition - no transformdef submitted" for anything but a transform
  // definition; applies the matrix, then the definition's properties. Children are the
  // descendants' business (LoadChildrenFromDefinition).
  void LoadFromDefinition(TCustomDef* ADef) override;
  // The matrix and every setting under its property key; other definitions are ignored.
  void StoreToDefinition(TCustomDef* ADef) override;

  virtual void LoadChildrenFromDefinition(TCustomDef* ADef);
  // The settings found under their keys in the definition's properties, in a fixed order
  // (position, scale and rotation angle last, so they win over the matrix).
  virtual void ApplyDefinitionProperties(TTransformDef* ADef);
  virtual void SetLocalTransformMatrix(const TMatrix3D& AMatrix);
};

// ---------------------------------------------------------------------------
// Pose helpers on any 3D control. All but GetRotationQuaternion do nothing while the
// control is being destroyed. ARotation is a 3x3 matrix, row by row.

TQuaternion3D GetRotationQuaternion(const TControl3D* AControl);
void SetRotationQuaternion(TControl3D* AControl, const TQuaternion3D& AQuaternion);
void SetAbsolutePositionRotationScale(TControl3D* AControl, const TPoint3D& APosition, const TMatrix& ARotation,
                                      const TPoint3D& AScale, bool AKeepScale);
void SetAbsolutePositionRotation(TControl3D* AControl, const TPoint3D& APosition, const TMatrix& ARotation);
// As SetAbsolutePositionRotation, but the saved rotation angle is left as it is.
void ApplyAbsolutePositionRotation(TControl3D* AControl, const TPoint3D& APosition, const TMatrix& ARotation);
// Sets the own matrix and derives the chosen parts of the pose from it (rotation: else
// none); the rendering list is not rebuilt.
void ApplyLocalMatrix(TControl3D* AControl, const TMatrix3D& AMatrix, bool AApplyPosition, bool AApplyScale,
                      bool AApplyRotation, bool ARepaint);
// The own matrix from scale, quaternion and position (the rotation angles and centre are
// not used); scale within 1e-4 of 1 and position within 1e-3 of 0 are left out.
void RebuildLocalMatrix(TControl3D* AControl);

void InitializeTransform();
void FinalizeTransform();

}  // namespace vantrel
