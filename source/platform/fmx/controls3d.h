// The 3D controls every scene object derives from: a pose (position, scale, rotation
// about a centre) that makes the control's own matrix, the absolute matrix through its
// parents, rendering of itself and its children through the viewport's context, and
// picking with rays. Cameras, lights, dummies and proxies are 3D controls too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/fmx/context3d.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/fmx_object.h"
#include "platform/fmx/types3d.h"

namespace vantrel {

class TControl3D;
class TCamera;
class TLight;

const TEnumTypeInfo* GetTypeInfo(const TProjection*);
const TEnumTypeInfo* GetTypeInfo(const TLightType*);

// A point with change notices, as the pose of a 3D control holds it. Setting one
// coordinate fires its own notice (OnChangeX, ...) when set, else OnChange; setting the
// whole point fires OnChange once.
class TPosition3D : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TPosition3D() = default;
  explicit TPosition3D(const TPoint3D& ADefaultValue) : FDefaultValue(ADefaultValue), FPoint(ADefaultValue) {}

  float X() const { return FPoint.X; }
  float Y() const { return FPoint.Y; }
  float Z() const { return FPoint.Z; }
  void SetX(float AValue);
  void SetY(float AValue);
  void SetZ(float AValue);
  TPoint3D Point() const { return FPoint; }
  void SetPoint(const TPoint3D& AValue);
  // The point with W = 1.
  TVector3D Vector() const { return TVector3D(FPoint); }
  void SetVector(const TVector3D& AValue) { SetPoint(TPoint3D(AValue.X, AValue.Y, AValue.Z)); }
  // Sets the point without any notice.
  void SetPoint3DNoChange(const TPoint3D& AValue) { FPoint = AValue; }
  const TPoint3D& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const TPoint3D& AValue) { FDefaultValue = AValue; }
  bool Empty() const { return FPoint == TPoint3D::Zero; }

  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

  std::function<void(TObject*)> OnChange;
  std::function<void(TObject*)> OnChangeX;
  std::function<void(TObject*)> OnChangeY;
  std::function<void(TObject*)> OnChangeZ;

 private:
  void Changed(const std::function<void(TObject*)>& AAxisEvent);
  TPoint3D FDefaultValue;
  TPoint3D FPoint;
};

// What a 3D control sees of the viewport that shows it.
class IViewport3D {
 public:
  virtual ~IViewport3D() = default;
  // The viewport object itself.
  virtual TObject* GetObject() = 0;
  virtual TContext3D* GetContext() = 0;
  virtual bool GetUsingDesignCamera() = 0;
  // The camera chosen for the viewport, and the one that actually renders (the design
  // camera while designing).
  virtual TCamera* GetCamera() = 0;
  virtual TCamera* GetCurrentCamera() = 0;
  virtual void SetCamera(TCamera* ACamera) = 0;
  virtual float GetViewportScale() = 0;
  virtual int GetLightCount() = 0;
  virtual TLight* GetLight(int AIndex) = 0;
  virtual void AddLight(TLight* ALight) = 0;
  virtual void RemoveLight(TLight* ALight) = 0;
  // Conversions between screen and viewport pixels.
  virtual TPointF ScreenToLocal(const TPointF& APoint) = 0;
  virtual TPointF LocalToScreen(const TPointF& APoint) = 0;
  // Asks for a new frame.
  virtual void NeedRender() = 0;
};

using TRenderEvent = std::function<void(TObject* ASender, TContext3D* AContext)>;
// Mouse events of a 3D control: the point in its viewport's pixels and the pick ray through
// it, in absolute space.
using TMouseEvent3D = std::function<void(TObject* ASender, TMouseButton AButton, TShiftState AShift, float AX, float AY,
                                         const TVector3D& ARayPos, const TVector3D& ARayDir)>;
using TMouseMoveEvent3D = std::function<void(TObject* ASender, TShiftState AShift, float AX, float AY,
                                             const TVector3D& ARayPos, const TVector3D& ARayDir)>;

class TControl3D : public TFmxObject, public IControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;
  ~TControl3D() override;

  // Pose. Changing any of these rebuilds the own matrix: scaling, then the rotation
  // about RotationCenter, then the translation to Position.
  TPosition3D* Position() const { return FPosition.get(); }
  void SetPosition(TPosition3D* AValue) { FPosition->Assign(AValue); }
  TPosition3D* Scale() const { return FScale.get(); }
  void SetScale(TPosition3D* AValue) { FScale->Assign(AValue); }
  // Degrees about the X, Y and Z axes. A change turns the rotation by the difference to
  // the angles applied last (SavedRotationAngle), about the changed axis.
  TPosition3D* RotationAngle() const { return FRotationAngle.get(); }
  void SetRotationAngle(TPosition3D* AValue) { FRotationAngle->Assign(AValue); }
  TPosition3D* RotationCenter() const { return FRotationCenter.get(); }
  void SetRotationCenter(TPosition3D* AValue) { FRotationCenter->Assign(AValue); }
  // The rotation the own matrix uses.
  const TQuaternion3D& Quaternion() const { return FQuaternion; }
  void SetQuaternion(const TQuaternion3D& AValue);
  // Sets the rotation without rebuilding the own matrix, for code that sets the matrix itself.
  void SetQuaternionNoChange(const TQuaternion3D& AValue) { FQuaternion = AValue; }
  const TPoint3D& SavedRotationAngle() const { return FSavedRotationAngle; }
  void SetSavedRotationAngle(const TPoint3D& AValue) { FSavedRotationAngle = AValue; }
  // Back to no rotation, without notices.
  void ResetRotationAngle();

  // The own matrix; setting it replaces the one made from the pose (the pose values are
  // left as they are).
  const TMatrix3D& LocalMatrix() const { return FLocalMatrix; }
  void SetLocalMatrix(const TMatrix3D& AValue, bool ARepaint = true);
  // Own matrix times the parent's absolute matrix; its inverse.
  const TMatrix3D& AbsoluteMatrix() const;
  const TMatrix3D& InvAbsoluteMatrix() const;
  // Flags the absolute matrices of this control and its 3D children for recomputation.
  void RecalcAbsolute();
  TPoint3D AbsolutePosition() const;
  void SetAbsolutePosition(const TPoint3D& AValue);
  // Rows 3, 2 and 1 of the absolute matrix: where local +Z, +Y and +X point.
  TPoint3D AbsoluteDirection() const;
  TPoint3D AbsoluteUp() const;
  TPoint3D AbsoluteLeft() const;
  // A point or direction from local to absolute space and back.
  TPoint3D LocalToAbsolute3D(const TPoint3D& APoint) const { return APoint * AbsoluteMatrix(); }
  TPoint3D AbsoluteToLocal3D(const TPoint3D& APoint) const { return APoint * InvAbsoluteMatrix(); }
  TPoint3D LocalToAbsoluteVector(const TPoint3D& AVector) const;
  TPoint3D AbsoluteToLocalVector(const TPoint3D& AVector) const;

  // Size of the control's box.
  float Width() const { return FWidth; }
  float Height() const { return FHeight; }
  float Depth() const { return FDepth; }
  void SetWidth(float AValue) { SetSize(AValue, FHeight, FDepth); }
  void SetHeight(float AValue) { SetSize(FWidth, AValue, FDepth); }
  void SetDepth(float AValue) { SetSize(FWidth, FHeight, AValue); }
  void SetSize(float AWidth, float AHeight, float ADepth);
  // The box (+-Width/2, +-Height/2, +-Depth/2) through the absolute matrix.
  TBoundingBox GlobalBounds() const;

  // Appearance.
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  float Opacity() const { return FOpacity; }
  void SetOpacity(float AValue);
  // Own opacity times the parents'.
  float AbsoluteOpacity() const;
  bool Opaque() const { return FOpaque; }
  void SetOpaque(bool AValue);
  bool ZWrite() const { return FZWrite; }
  void SetZWrite(bool AValue);
  // Both faces drawn (no culling).
  bool TwoSide() const { return FTwoSide; }
  void SetTwoSide(bool AValue);
  TProjection Projection() const { return FProjection; }
  void SetProjection(TProjection AValue);
  bool HitTest() const { return FHitTest; }
  void SetHitTest(bool AValue) { FHitTest = AValue; }
  bool VisibleContextMenu() const { return FVisibleContextMenu; }
  void SetVisibleContextMenu(bool AValue) { FVisibleContextMenu = AValue; }
  int Cursor() const { return FCursor; }
  void SetCursor(int AValue) { FCursor = AValue; }
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode AValue) { FDragMode = AValue; }
  // The keyboard focus: one control of the application holds it at a time (the main
  // thread's). A control that goes away gives it up.
  bool IsFocused() const;
  void SetFocus();
  void ResetFocus();

  // The viewport showing this control and its context (null while not shown).
  IViewport3D* Viewport() const { return FViewport; }
  TContext3D* Context() const { return FViewport ? FViewport->GetContext() : nullptr; }
  // Gives this control and its 3D children a new viewport.
  virtual void SetNewViewport(IViewport3D* AViewport);
  void Repaint();

  // Draws the control through the viewport's context: the absolute matrix and opacity,
  // the depth-write and face states, then Render, RenderChildren and OnRender. Nothing
  // for an invisible control (unless designing) or without a context.
  void RenderInternal();
  // The 3D children drawn by RenderChildren, in order: the opaque ones first.
  const std::vector<TControl3D*>& RenderingList() const;
  // The list is made again when it is next asked for: a parent taking many children
  // sorts them once.
  void RebuildRenderingList() { FRenderingListStale = true; }
  void ClearRenderingList() {
    FRenderingList.clear();
    FRenderingListStale = false;
  }

  // Where a ray given in local space first meets the control's box (its surface for
  // meshes); false when it does not.
  virtual bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection);
  // The same with a ray in absolute space; the intersection is absolute too.
  bool RayCastIntersectAbsolute(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection);
  virtual bool CheckHitTest(bool AHitTest) const { return AHitTest || IsDesigning(); }
  // Whether a mouse, click or drag handler of the control is set.
  bool ListensToInput() const;
  // The nearest control under the screen point in this subtree, among those whose
  // projection is GlobalProjection: a hit counts when it is nearer than GlobalDistance,
  // which then becomes its distance. A picking pass resets both first (ResetPick).
  TControl3D* ObjectAtPoint(const TPointF& APoint);
  static inline float GlobalDistance = 0;
  static inline TProjection GlobalProjection = TProjection::Camera;
  static void ResetPick(TProjection AProjection);

  void Loaded() override;

  // Drag and drop over this control: each raises its event. The viewport's input
  // routing calls them with the point in viewport pixels; a drag-over handler may
  // change the operation, which starts as None.
  void DragEnter(const TDragObject& AData, const TPointF& APoint) override;
  void DragOver(const TDragObject& AData, const TPointF& APoint, TDragOperation& AOperation) override;
  void DragDrop(const TDragObject& AData, const TPointF& APoint) override;
  void DragLeave() override;
  // The drag that started on this control has ended, dropped or not.
  void DragEnd() override;
  TDragMode GetDragMode() const override { return FDragMode; }

  // Mouse input as the form routes it, the point in the viewport's pixels: each goes on
  // with the pick ray through the point.
  TObject* GetObject() override { return this; }
  TPointF ScreenToLocal(const TPointF& APoint) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseMove(TShiftState AShift, float AX, float AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) override;
  // The pick ray through a point of the viewport, for this control's projection; zero
  // without a context.
  void PickRay(const TPointF& APoint, TVector3D& ARayPos, TVector3D& ARayDir) const;
  // Each raises its event; a left button released where the ray still meets the control
  // that it went down on clicks it.
  virtual void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY, const TVector3D& ARayPos,
                         const TVector3D& ARayDir);
  virtual void MouseMove(TShiftState AShift, float AX, float AY, const TVector3D& ARayPos, const TVector3D& ARayDir);
  virtual void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY, const TVector3D& ARayPos,
                       const TVector3D& ARayDir);
  virtual void Click();

  TRenderEvent OnRender;
  TMouseEvent3D OnMouseDown;
  TMouseMoveEvent3D OnMouseMove;
  TMouseEvent3D OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  std::function<void(TObject*)> OnClick;
  std::function<void(TObject*)> OnDblClick;
  std::function<void(TObject*)> OnMouseEnter;
  std::function<void(TObject*)> OnMouseLeave;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TDragEnterEvent OnDragEnter;
  TNotifyEvent OnDragLeave;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TNotifyEvent OnDragEnd;

 protected:
  // Draws the control itself; the context already holds its matrix and states.
  virtual void Render() {}
  virtual void RenderChildren();
  // The own matrix from the pose.
  virtual void MatrixChanged();
  // The absolute matrix changed (or will be recomputed).
  virtual void DoAbsoluteChanged() {}
  virtual void Resize3D() {}
  // Changes inside an update bracket ask for no frames; its end asks for one.
  void DoEndUpdate() override { Repaint(); }
  void ParentChanged() override;
  void DoInsertObject(int AIndex, TFmxObject* AObject) override;
  void DoRemoveObject(TFmxObject* AObject) override;

  // The parent as a 3D control, or null.
  TControl3D* ParentControl() const;

 private:
  friend class TProxyObject;
  void RotationChanged(TObject* ASender);
  void PoseChanged(TObject* ASender);

  TObjectPtr<TPosition3D> FPosition;
  TObjectPtr<TPosition3D> FScale;
  TObjectPtr<TPosition3D> FRotationAngle;
  TObjectPtr<TPosition3D> FRotationCenter;
  TQuaternion3D FQuaternion = TQuaternion3D::Identity;
  TPoint3D FSavedRotationAngle;
  TMatrix3D FLocalMatrix = TMatrix3D::Identity;
  mutable TMatrix3D FAbsoluteMatrix = TMatrix3D::Identity;
  mutable TMatrix3D FInvAbsoluteMatrix = TMatrix3D::Identity;
  mutable bool FRecalcAbsolute = true;
  mutable bool FRecalcInvAbsolute = true;
  float FWidth = 1;
  float FHeight = 1;
  float FDepth = 1;
  bool FVisible = true;
  float FOpacity = 1;
  bool FOpaque = false;
  bool FZWrite = true;
  bool FTwoSide = false;
  TProjection FProjection = TProjection::Camera;
  bool FHitTest = true;
  bool FVisibleContextMenu = true;
  int FCursor = 0;
  TDragMode FDragMode = TDragMode::dmManual;
  // The left button went down on this control.
  bool FPressed = false;
  IViewport3D* FViewport = nullptr;
  mutable std::vector<TControl3D*> FRenderingList;
  mutable bool FRenderingListStale = false;
};

// ---------------------------------------------------------------------------

class TCamera : public TControl3D {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;

  // Vertical field of view in degrees.
  float AngleOfView() const { return FAngleOfView; }
  void SetAngleOfView(float AValue);
  // A control the camera keeps looking at (null: it looks along its own +Z axis).
  TControl3D* Target() const { return FTarget; }
  void SetTarget(TControl3D* AValue);
  // The view matrix (world to camera, right-handed): from the camera's absolute
  // position along its absolute +Z axis with its -Y axis up, or towards the target with
  // (0, -1, 0) up.
  TMatrix3D CameraMatrix() const;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  float FAngleOfView = 45;
  TControl3D* FTarget = nullptr;
};

class TLight : public TControl3D {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;

  TLightType LightType() const { return FLightType; }
  void SetLightType(TLightType AValue);
  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AValue);
  // Degrees.
  float SpotCutOff() const { return FSpotCutOff; }
  void SetSpotCutOff(float AValue);
  float SpotExponent() const { return FSpotExponent; }
  void SetSpotExponent(float AValue);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  // The light as the context uses it: absolute position and normalised +Z direction.
  TLightDescription LightDescription() const;

  // Leaves the old viewport's lights and joins the new one's.
  void SetNewViewport(IViewport3D* AViewport) override;
  // Unseen at run time: a light takes the mouse there only when it listens to it.
  bool CheckHitTest(bool AHitTest) const override;

 private:
  TLightType FLightType = TLightType::Directional;
  TAlphaColor FColor = 0xFFFFFFFF;
  float FSpotCutOff = 180;
  float FSpotExponent = 0;
  bool FEnabled = true;
};

// A node that only groups and moves its children.
class TDummy : public TControl3D {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Unseen at run time: a dummy takes the mouse there only when it listens to it, so that
  // a group's box does not take the clicks meant for what lies around its children.
  bool CheckHitTest(bool AHitTest) const override;
};

// Draws another control (SourceObject) at its own place and size, sharing its geometry.
class TProxyObject : public TControl3D {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TControl3D* SourceObject() const { return FSourceObject; }
  void SetSourceObject(TControl3D* AValue);
  bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection) override;

 protected:
  void Render() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  TControl3D* FSourceObject = nullptr;
};

// Registers the 3D control classes for form streaming (and removes them again).
void InitializeControls3D();
void FinalizeControls3D();

}  // namespace vantrel
