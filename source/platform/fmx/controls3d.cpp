/*
 * Builds the 3D control tree: change-notifying coordinate vectors, a control base that keeps its
 * pose, and camera, light, dummy and proxy controls. Each change to position, scale, rotation
 * centre or rotation angle rebuilds the local matrix. The control then marks the cached absolute
 * and inverse matrices of its whole subtree as stale, and they are recomputed on demand through
 * the parent chain. Rendering walks the children with opaque ones first. Picking casts a ray from
 * the screen into each control's local space and tests it against a box of the control's size,
 * keeping the nearest hit in the shared GlobalDistance, so ResetPick must run before
 * ObjectAtPoint. Keyboard focus is one file-level pointer that destruction clears, and the
 * register and unregister functions at the end bracket the classes' use.
 */
#include "platform/fmx/controls3d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/fmx/record_types.h"
#include "platform/fmx/ui_consts.h"

namespace vantrel {

namespace {

// Scales by pi/180, so 90 degrees gives about 1.5708 radians.
constexpr float DegToRad(float ADegrees) { return ADegrees * (std::numbers::pi_v<float> / 180.0f); }

// The direction part of p x M (no translation).
TPoint3D TransformVector(const TPoint3D& V, const TMatrix3D& M) {
  // Uses only the upper 3x3 part with row vectors, so a pure translation matrix leaves V
  // unchanged, which is what a direction needs.
  return {V.X * M.m11 + V.Y * M.m21 + V.Z * M.m31, V.X * M.m12 + V.Y * M.m22 + V.Z * M.m32,
          V.X * M.m13 + V.Y * M.m23 + V.Z * M.m33};
}

// Slab test of a ray against the box centred at the origin with the given half sizes:
// the nearest point at or ahead of the start.
bool RayCastBox(const TPoint3D& APos, const TPoint3D& ADir, const TPoint3D& AHalf, TPoint3D& AHit) {
  // The components are copied into arrays so the three axes can share one loop.
  const float O[3] = {APos.X, APos.Y, APos.Z};
  const float D[3] = {ADir.X, ADir.Y, ADir.Z};
  const float H[3] = {AHalf.X, AHalf.Y, AHalf.Z};
  // Double holds the infinities that an axis with no limit leaves in place, and it makes the
  // divisions below more exact.
  double LNear = -std::numeric_limits<double>::infinity();
  double LFar = std::numeric_limits<double>::infinity();
  for (int I = 0; I < 3; ++I) {
    // A ray parallel to this slab hits only if its start already lies between the two planes, and
    // then this axis sets no limit.
    if (D[I] == 0) {
      if (O[I] < -H[I] || O[I] > H[I]) return false;
      continue;
    }
    // These are the ray parameters where it crosses the two planes: start X=-5, D.X=1 and H=1 give
    // T1=4 and T2=6.
    double T1 = (double(-H[I]) - O[I]) / D[I];
    double T2 = (double(H[I]) - O[I]) / D[I];
    // A negative direction reaches the far plane first, so the pair is ordered before narrowing
    // the interval.
    if (T1 > T2) std::swap(T1, T2);
    LNear = std::max(LNear, T1);
    LFar = std::min(LFar, T2);
  }
  // The slab intervals do not overlap, or the whole box lies behind the start.
  if (LNear > LFar || LFar < 0) return false;
  // A start inside the box gives LNear<0, so the exit point is used: start at the centre,
  // D=(1,0,0) and H=1 give LNear=-1 and LFar=1, so the hit is X=1.
  const double T = LNear >= 0 ? LNear : LFar;
  AHit = {float(O[0] + D[0] * T), float(O[1] + D[1] * T), float(O[2] + D[2] * T)};
  return true;
}

}  // namespace

// The static local is built on the first call, and the same descriptor address is returned every
// time after that.
const TEnumTypeInfo* GetTypeInfo(const TProjection*) {
  static const TEnumTypeInfo LInfo("TProjection", {"Camera", "Screen"}, sizeof(TProjection));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TLightType*) {
  static const TEnumTypeInfo LInfo("TLightType", {"Directional", "Point", "Spot"}, sizeof(TLightType));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TDragMode*) {
  static const TEnumTypeInfo LInfo("TDragMode", {"dmManual", "dmAutomatic"}, sizeof(TDragMode));
  return &LInfo;
}

// ---------------------------------------------------------------------------

TClass TPosition3D::ClassInfo() {
  // X, Y and Z are written only when they differ from DefaultValue. Point and Vector only repeat
  // the axes, so they are not stored.
  static const TClass LInfo = TClassBuilder<TPosition3D>("TPosition3D", "FMX.Controls3D", TPersistent::ClassInfo())
                                  .Property("X", &TPosition3D::X, &TPosition3D::SetX)
                                  .DefaultWhen([](const TPosition3D& P) { return P.X() == P.DefaultValue().X; })
                                  .Property("Y", &TPosition3D::Y, &TPosition3D::SetY)
                                  .DefaultWhen([](const TPosition3D& P) { return P.Y() == P.DefaultValue().Y; })
                                  .Property("Z", &TPosition3D::Z, &TPosition3D::SetZ)
                                  .DefaultWhen([](const TPosition3D& P) { return P.Z() == P.DefaultValue().Z; })
                                  .Property("Point", &TPosition3D::Point, &TPosition3D::SetPoint)
                                  .Stored(false)
                                  .Property("Vector", &TPosition3D::Vector, &TPosition3D::SetVector)
                                  .Stored(false)
                                  .Build();
  return LInfo;
}

void TPosition3D::Changed(const std::function<void(TObject*)>& AAxisEvent) {
  // An assigned axis handler takes the place of OnChange for that axis; it is not called in
  // addition to it.
  CallFromCopy(AAxisEvent ? AAxisEvent : OnChange, this);
}

void TPosition3D::DefineProperties(TFiler& AFiler) {
  TPersistent::DefineProperties(AFiler);
  // Each axis gets its stored default and a setter, so a value read from a stream passes through
  // SetX/SetY/SetZ and fires the usual notice.
  DefineZeroCoordinate(AFiler, "X", FPoint.X, FDefaultValue.X, [this](float AValue) { SetX(AValue); });
  DefineZeroCoordinate(AFiler, "Y", FPoint.Y, FDefaultValue.Y, [this](float AValue) { SetY(AValue); });
  DefineZeroCoordinate(AFiler, "Z", FPoint.Z, FDefaultValue.Z, [this](float AValue) { SetZ(AValue); });
}

void TPosition3D::SetX(float AValue) {
  // Setting an equal value is a no-op and sends no notice.
  if (FPoint.X == AValue) return;
  FPoint.X = AValue;
  Changed(OnChangeX);
}

void TPosition3D::SetY(float AValue) {
  if (FPoint.Y == AValue) return;
  FPoint.Y = AValue;
  Changed(OnChangeY);
}

void TPosition3D::SetZ(float AValue) {
  if (FPoint.Z == AValue) return;
  FPoint.Z = AValue;
  Changed(OnChangeZ);
}

// Changing several axes at once sends one OnChange and no axis handler.
void TPosition3D::SetPoint(const TPoint3D& AValue) {
  if (FPoint.X == AValue.X && FPoint.Y == AValue.Y && FPoint.Z == AValue.Z) return;
  FPoint = AValue;
  CallFromCopy(OnChange, this);
}

void TPosition3D::Assign(TPersistent* ASource) {
  // A position-vector source is copied through SetPoint so listeners hear of the change once; any
  // other source is handled by the base class.
  if (auto* LSource = dynamic_cast<TPosition3D*>(ASource)) {
    SetPoint(LSource->FPoint);
    return;
  }
  TPersistent::Assign(ASource);
}

// ---------------------------------------------------------------------------

TClass TControl3D::ClassInfo() {
  // Quaternion is not stored because the rotation angles rebuild it. Width, Height and Depth
  // default to 1.
  static const TClass LInfo =
      TClassBuilder<TControl3D>("TControl3D", "FMX.Controls3D", TFmxObject::ClassInfo())
          .Property("Position", &TControl3D::Position, &TControl3D::SetPosition)
          .Property("Scale", &TControl3D::Scale, &TControl3D::SetScale)
          .Property("RotationAngle", &TControl3D::RotationAngle, &TControl3D::SetRotationAngle)
          .Property("RotationCenter", &TControl3D::RotationCenter, &TControl3D::SetRotationCenter)
          // Reachable by name for property animations; the form keeps the rotation angles.
          .Property("Quaternion", &TControl3D::Quaternion, &TControl3D::SetQuaternion)
          .Stored(false)
          .Property("Width", &TControl3D::Width, &TControl3D::SetWidth).Default(1.0f)
          .Property("Height", &TControl3D::Height, &TControl3D::SetHeight).Default(1.0f)
          .Property("Depth", &TControl3D::Depth, &TControl3D::SetDepth).Default(1.0f)
          .Property("Opacity", &TControl3D::Opacity, &TControl3D::SetOpacity).Default(1.0f)
          .Property("Opaque", &TControl3D::Opaque, &TControl3D::SetOpaque).Default(false)
          .Property("Visible", &TControl3D::Visible, &TControl3D::SetVisible).Default(true)
          .Property("ZWrite", &TControl3D::ZWrite, &TControl3D::SetZWrite).Default(true)
          .Property("TwoSide", &TControl3D::TwoSide, &TControl3D::SetTwoSide).Default(false)
          .Property("Projection", &TControl3D::Projection, &TControl3D::SetProjection).Default(TProjection::Camera)
          .Property("HitTest", &TControl3D::HitTest, &TControl3D::SetHitTest).Default(true)
          .Property("Locked", &TControl3D::Locked, &TControl3D::SetLocked).Default(false)
          .Property("VisibleContextMenu", &TControl3D::VisibleContextMenu, &TControl3D::SetVisibleContextMenu)
          .Default(true)
          .Property("Cursor", &TControl3D::Cursor, &TControl3D::SetCursor).Default(0)
          .Property("DragMode", &TControl3D::DragMode, &TControl3D::SetDragMode).Default(TDragMode::dmManual)
          .Event("OnRender", &TControl3D::OnRender)
          .Event("OnClick", &TControl3D::OnClick)
          .Event("OnDblClick", &TControl3D::OnDblClick)
          .Event("OnMouseDown", &TControl3D::OnMouseDown)
          .Event("OnMouseMove", &TControl3D::OnMouseMove)
          .Event("OnMouseUp", &TControl3D::OnMouseUp)
          .Event("OnMouseWheel", &TControl3D::OnMouseWheel)
          .Event("OnMouseEnter", &TControl3D::OnMouseEnter)
          .Event("OnMouseLeave", &TControl3D::OnMouseLeave)
          .Event("OnKeyDown", &TControl3D::OnKeyDown)
          .Event("OnKeyUp", &TControl3D::OnKeyUp)
          .Event("OnDragEnter", &TControl3D::OnDragEnter)
          .Event("OnDragLeave", &TControl3D::OnDragLeave)
          .Event("OnDragOver", &TControl3D::OnDragOver)
          .Event("OnDragDrop", &TControl3D::OnDragDrop)
          .Event("OnDragEnd", &TControl3D::OnDragEnd)
          // For deep copies: the pose vectors are filled first (their notices rebuild the
          // matrix), then the rotation state and the own matrix are copied over what that
          // made, so a copy holds exactly the source's pose and matrix.
          .Field("FPosition", &TControl3D::FPosition)
          .Field("FScale", &TControl3D::FScale)
          .Field("FRotationAngle", &TControl3D::FRotationAngle)
          .Field("FRotationCenter", &TControl3D::FRotationCenter)
          .Field("FQuaternion", &TControl3D::FQuaternion)
          .Field("FSavedRotationAngle", &TControl3D::FSavedRotationAngle)
          .Field("FLocalMatrix", &TControl3D::FLocalMatrix)
          .Field("FWidth", &TControl3D::FWidth)
          .Field("FHeight", &TControl3D::FHeight)
          .Field("FDepth", &TControl3D::FDepth)
          .Field("FVisible", &TControl3D::FVisible)
          .Field("FOpacity", &TControl3D::FOpacity)
          .Field("FOpaque", &TControl3D::FOpaque)
          .Field("FZWrite", &TControl3D::FZWrite)
          .Field("FTwoSide", &TControl3D::FTwoSide)
          .Field("FProjection", &TControl3D::FProjection)
          .Field("FHitTest", &TControl3D::FHitTest)
          .Field("FVisibleContextMenu", &TControl3D::FVisibleContextMenu)
          .Field("FCursor", &TControl3D::FCursor)
          .Field("FDragMode", &TControl3D::FDragMode)
          .Field("OnRender", &TControl3D::OnRender)
          .Field("OnMouseDown", &TControl3D::OnMouseDown)
          .Field("OnMouseMove", &TControl3D::OnMouseMove)
          .Field("OnMouseUp", &TControl3D::OnMouseUp)
          .Field("OnMouseWheel", &TControl3D::OnMouseWheel)
          .Field("OnClick", &TControl3D::OnClick)
          .Field("OnDblClick", &TControl3D::OnDblClick)
          .Field("OnMouseEnter", &TControl3D::OnMouseEnter)
          .Field("OnMouseLeave", &TControl3D::OnMouseLeave)
          .Field("OnKeyDown", &TControl3D::OnKeyDown)
          .Field("OnKeyUp", &TControl3D::OnKeyUp)
          .Field("OnDragEnter", &TControl3D::OnDragEnter)
          .Field("OnDragLeave", &TControl3D::OnDragLeave)
          .Field("OnDragOver", &TControl3D::OnDragOver)
          .Field("OnDragDrop", &TControl3D::OnDragDrop)
          .Field("OnDragEnd", &TControl3D::OnDragEnd)
          .Build();
  return LInfo;
}

// The base is constructed before the vectors, which are owned through reset.
void TControl3D::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  FPosition.reset(new TPosition3D());
  // Scale starts at (1,1,1), so a new control is drawn at unit size.
  FScale.reset(new TPosition3D(TPoint3D(1, 1, 1)));
  FRotationAngle.reset(new TPosition3D());
  FRotationCenter.reset(new TPosition3D());
  // Position, scale and centre changes only rebuild the matrix. Angle changes must first update
  // the quaternion, so they get their own handler. The lambdas capture this, so the vectors must
  // not outlive the control.
  auto LPose = [this](TObject* ASender) { PoseChanged(ASender); };
  FPosition->OnChange = LPose;
  FScale->OnChange = LPose;
  FRotationCenter->OnChange = LPose;
  FRotationAngle->OnChange = [this](TObject* ASender) { RotationChanged(ASender); };
}

namespace {
// The control holding the keyboard focus; touched only on the main thread.
TControl3D* GFocusedControl = nullptr;
}  // namespace

// Focus is the single file-level pointer, so at most one control is focused at a time.
bool TControl3D::IsFocused() const { return GFocusedControl == this; }

void TControl3D::SetFocus() {
  // A control being destroyed cannot take focus, which keeps BeforeDestruction's clearing final.
  if (GFocusedControl == this || IsDestroying()) return;
  GFocusedControl = this;
  Repaint();
}

void TControl3D::ResetFocus() {
  if (GFocusedControl != this) return;
  GFocusedControl = nullptr;
  Repaint();
}

void TControl3D::BeforeDestruction() {
  // Clearing focus and the viewport before the base teardown keeps the global pointer and the
  // viewport from referring to a dead control.
  if (GFocusedControl == this) GFocusedControl = nullptr;
  if (FViewport) SetNewViewport(nullptr);
  TFmxObject::BeforeDestruction();
}

TControl3D::~TControl3D() = default;

// Null when the parent is absent or is not a 3D control, such as a viewport; callers then treat
// this control as a root.
TControl3D* TControl3D::ParentControl() const { return dynamic_cast<TControl3D*>(Parent()); }

void TControl3D::PoseChanged(TObject*) { MatrixChanged(); }

// Applies only the change since the last notice, one axis at a time in X, Y, Z order. With saved
// (0,0,0) and new (0,90,0), the quaternion is multiplied by a rotation of pi/2 about Y. Because
// deltas build up, the orientation depends on the order of edits, not on the angles alone.
void TControl3D::RotationChanged(TObject*) {
  const TPoint3D LAngle = FRotationAngle->Point();
  const float LNew[3] = {LAngle.X, LAngle.Y, LAngle.Z};
  float LSaved[3] = {FSavedRotationAngle.X, FSavedRotationAngle.Y, FSavedRotationAngle.Z};
  static const TPoint3D LAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int I = 0; I < 3; ++I) {
    if (LNew[I] == LSaved[I]) continue;
    // Normalising after each product stops rounding from drifting the quaternion away from unit
    // length.
    FQuaternion = (FQuaternion * TQuaternion3D(LAxes[I], DegToRad(LNew[I] - LSaved[I]))).Normalize();
    LSaved[I] = LNew[I];
  }
  // The saved angles track the vector so the next notice computes its delta from here.
  FSavedRotationAngle = LAngle;
  MatrixChanged();
}

void TControl3D::SetQuaternion(const TQuaternion3D& AValue) {
  // The angle vector and the saved angles are left as they are, so a later angle edit applies its
  // delta on top of this quaternion.
  FQuaternion = AValue;
  MatrixChanged();
}

void TControl3D::ResetRotationAngle() {
  // Quaternion, angles and saved angles are reset together so the next angle edit starts from a
  // zero delta. The matrix is then rebuilt once.
  FQuaternion = TQuaternion3D::Identity;
  FRotationAngle->SetPoint3DNoChange(TPoint3D::Zero);
  FSavedRotationAngle = TPoint3D::Zero;
  MatrixChanged();
}

void TControl3D::MatrixChanged() {
  // Row vectors apply the leftmost factor first: scale, then rotation about the centre, then
  // position.
  TMatrix3D M = TMatrix3D::CreateScaling(FScale->Point());
  const TPoint3D LCenter = FRotationCenter->Point();
  if (LCenter == TPoint3D::Zero)
    M = M * TMatrix3D(FQuaternion);
  else
    M = M * TMatrix3D::CreateTranslation(-LCenter) * TMatrix3D(FQuaternion) * TMatrix3D::CreateTranslation(LCenter);
  M = M * TMatrix3D::CreateTranslation(FPosition->Point());
  FLocalMatrix = M;
  // The absolute matrices of this control and every 3D descendant depend on the local matrix, so
  // all of them are marked stale.
  RecalcAbsolute();
  Repaint();
}

void TControl3D::SetLocalMatrix(const TMatrix3D& AValue, bool ARepaint) {
  // This bypasses the pose vectors, so they no longer describe the matrix until the next pose
  // change rebuilds it from them.
  FLocalMatrix = AValue;
  RecalcAbsolute();
  if (ARepaint) Repaint();
}

// Only flags are set here; the matrices are recomputed lazily on the next read. The recursion is
// needed because each child's absolute matrix includes this one.
void TControl3D::RecalcAbsolute() {
  FRecalcAbsolute = true;
  FRecalcInvAbsolute = true;
  DoAbsoluteChanged();
  for (TFmxObject* LChild : ChildList())
    if (auto* LControl = dynamic_cast<TControl3D*>(LChild)) LControl->RecalcAbsolute();
}

const TMatrix3D& TControl3D::AbsoluteMatrix() const {
  if (FRecalcAbsolute) {
    const TControl3D* LParent = ParentControl();
    // The local matrix comes first, then the parent's absolute matrix. This recurses up the chain
    // and fills stale parents' caches along the way.
    FAbsoluteMatrix = LParent ? FLocalMatrix * LParent->AbsoluteMatrix() : FLocalMatrix;
    FRecalcAbsolute = false;
    // A new absolute matrix makes any cached inverse out of date.
    FRecalcInvAbsolute = true;
  }
  return FAbsoluteMatrix;
}

const TMatrix3D& TControl3D::InvAbsoluteMatrix() const {
  // Reading the absolute matrix first lets a pending recompute flag the inverse as stale before
  // that flag is checked.
  const TMatrix3D& LAbsolute = AbsoluteMatrix();
  if (FRecalcInvAbsolute) {
    FInvAbsoluteMatrix = LAbsolute.Inverse();
    FRecalcInvAbsolute = false;
  }
  return FInvAbsoluteMatrix;
}

TPoint3D TControl3D::AbsolutePosition() const {
  const TMatrix3D& M = AbsoluteMatrix();
  // The translation row is where the local origin lands in absolute space.
  return {M.m41, M.m42, M.m43};
}

void TControl3D::SetAbsolutePosition(const TPoint3D& AValue) {
  // The parent's inverse turns the absolute point into parent space, which is the space Position
  // is applied in.
  if (const TControl3D* LParent = ParentControl())
    FPosition->SetPoint(AValue * LParent->InvAbsoluteMatrix());
  else
    FPosition->SetPoint(AValue);
}

TPoint3D TControl3D::AbsoluteDirection() const {
  // The third row is the local Z axis in absolute space. It includes scale and is not normalised.
  const TMatrix3D& M = AbsoluteMatrix();
  return {M.m31, M.m32, M.m33};
}

TPoint3D TControl3D::AbsoluteUp() const {
  const TMatrix3D& M = AbsoluteMatrix();
  return {M.m21, M.m22, M.m23};
}

TPoint3D TControl3D::AbsoluteLeft() const {
  const TMatrix3D& M = AbsoluteMatrix();
  return {M.m11, M.m12, M.m13};
}

TPoint3D TControl3D::LocalToAbsoluteVector(const TPoint3D& AVector) const {
  // Translation is ignored, as for directions; AbsoluteToLocalVector below is its inverse.
  return TransformVector(AVector, AbsoluteMatrix());
}

TPoint3D TControl3D::AbsoluteToLocalVector(const TPoint3D& AVector) const {
  return TransformVector(AVector, InvAbsoluteMatrix());
}

// Size is not part of the local matrix, so only the Resize3D hook and a repaint follow. Size
// shapes the pick box and GlobalBounds.
void TControl3D::SetSize(float AWidth, float AHeight, float ADepth) {
  if (FWidth == AWidth && FHeight == AHeight && FDepth == ADepth) return;
  FWidth = AWidth;
  FHeight = AHeight;
  FDepth = ADepth;
  Resize3D();
  Repaint();
}

TBoundingBox TControl3D::GlobalBounds() const {
  const TPoint3D H(FWidth / 2, FHeight / 2, FDepth / 2);
  TPoint3D LCorners[8];
  for (int I = 0; I < 8; ++I)
    LCorners[I] = TPoint3D(I & 1 ? H.X : -H.X, I & 2 ? H.Y : -H.Y, I & 4 ? H.Z : -H.Z) * AbsoluteMatrix();
  return TBoundingBox::Create(LCorners);
}

void TControl3D::SetVisible(bool AValue) {
  if (FVisible == AValue) return;
  FVisible = AValue;
  // The parent's cached rendering order is rebuilt because this child's state changed.
  if (TControl3D* LParent = ParentControl()) LParent->RebuildRenderingList();
  Repaint();
}

void TControl3D::SetOpacity(float AValue) {
  // Clamping happens before the comparison: 1.5 becomes 1 and -0.2 becomes 0, and a clamped value
  // equal to the current one causes no repaint.
  AValue = std::clamp(AValue, 0.0f, 1.0f);
  if (FOpacity == AValue) return;
  FOpacity = AValue;
  Repaint();
}

float TControl3D::AbsoluteOpacity() const {
  const TControl3D* LParent = ParentControl();
  // The opacity is multiplied up the chain on every call: 0.5 under a parent of 0.5 gives 0.25.
  return LParent ? FOpacity * LParent->AbsoluteOpacity() : FOpacity;
}

void TControl3D::SetOpaque(bool AValue) {
  if (FOpaque == AValue) return;
  FOpaque = AValue;
  // Opacity decides where this child sits in the parent's rendering order, so that order is
  // rebuilt.
  if (TControl3D* LParent = ParentControl()) LParent->RebuildRenderingList();
  Repaint();
}

void TControl3D::SetZWrite(bool AValue) {
  if (FZWrite == AValue) return;
  FZWrite = AValue;
  Repaint();
}

void TControl3D::SetTwoSide(bool AValue) {
  if (FTwoSide == AValue) return;
  FTwoSide = AValue;
  Repaint();
}

void TControl3D::SetProjection(TProjection AValue) {
  if (FProjection == AValue) return;
  FProjection = AValue;
  Repaint();
}

void TControl3D::SetNewViewport(IViewport3D* AViewport) {
  // The viewport is pushed down to every 3D descendant, so a subtree always shares its root's
  // viewport.
  FViewport = AViewport;
  for (TFmxObject* LChild : ChildList())
    if (auto* LControl = dynamic_cast<TControl3D*>(LChild)) LControl->SetNewViewport(AViewport);
}

void TControl3D::Repaint() {
  // A render is requested only when a viewport is attached and no update block or teardown is
  // running.
  if (FViewport && !IsUpdating() && !IsDestroying()) FViewport->NeedRender();
}

void TControl3D::ParentChanged() {
  TFmxObject::ParentChanged();
  // A 3D parent passes its viewport on; a viewport parent sets itself when it takes the
  // child, and takes it back when it lets the child go.
  if (const TControl3D* LParent = ParentControl())
    SetNewViewport(LParent->Viewport());
  else if (!Parent() && FViewport)
    SetNewViewport(nullptr);
  // A new parent changes the absolute matrix of the subtree.
  RecalcAbsolute();
}

void TControl3D::DoInsertObject(int AIndex, TFmxObject* AObject) {
  TFmxObject::DoInsertObject(AIndex, AObject);
  // Only 3D children are in the rendering list, so other objects leave it untouched.
  if (dynamic_cast<TControl3D*>(AObject)) {
    RebuildRenderingList();
    Repaint();
  }
}

void TControl3D::DoRemoveObject(TFmxObject* AObject) {
  TFmxObject::DoRemoveObject(AObject);
  if (dynamic_cast<TControl3D*>(AObject)) {
    RebuildRenderingList();
    Repaint();
  }
}

const std::vector<TControl3D*>& TControl3D::RenderingList() const {
  // The list is rebuilt only after it was marked stale; const readers refill the cache.
  if (!FRenderingListStale) return FRenderingList;
  FRenderingListStale = false;
  FRenderingList.clear();
  for (TFmxObject* LChild : ChildList())
    if (auto* LControl = dynamic_cast<TControl3D*>(LChild)) FRenderingList.push_back(LControl);
  // Opaque children move to the front and each group keeps its child order: A (transparent), B
  // (opaque), C (opaque) become B, C, A.
  std::stable_partition(FRenderingList.begin(), FRenderingList.end(),
                        [](const TControl3D* AControl) { return AControl->Opaque(); });
  return FRenderingList;
}

void TControl3D::RenderInternal() {
  // A hidden control is still drawn at design time so it can be selected.
  if (!FVisible && !IsDesigning()) return;
  TContext3D* LContext = Context();
  if (!LContext) return;
  LContext->SetMatrix(AbsoluteMatrix());
  LContext->SetCurrentOpacity(AbsoluteOpacity());
  // Every state is set before Render because each child's RenderInternal sets its own matrix and
  // states.
  LContext->SetContextState(FProjection == TProjection::Screen ? cs2DScene : cs3DScene);
  LContext->SetContextState(FZWrite ? csZWriteOn : csZWriteOff);
  LContext->SetContextState(FTwoSide ? csAllFace : csFrontFace);
  Render();
  RenderChildren();
  // OnRender runs after the children have been drawn.
  if (OnRender) OnRender(this, LContext);
}

void TControl3D::RenderChildren() {
  // A copy: rendering may rebuild the list (a child changing its visibility).
  const std::vector<TControl3D*> LList = RenderingList();
  for (TControl3D* LChild : LList) LChild->RenderInternal();
}

bool TControl3D::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection) {
  // The box is centred on the local origin with half the size on each axis; a subclass may replace
  // the shape.
  return RayCastBox(ARayPos, ARayDir, TPoint3D(FWidth / 2, FHeight / 2, FDepth / 2), AIntersection);
}

bool TControl3D::RayCastIntersectAbsolute(const TPoint3D& ARayPos, const TPoint3D& ARayDir,
                                          TPoint3D& AIntersection) {
  TPoint3D LHit;
  // The start point goes through the full inverse, but the direction skips translation. Because
  // both use the same matrix, the local hit maps straight back.
  if (!RayCastIntersect(AbsoluteToLocal3D(ARayPos), AbsoluteToLocalVector(ARayDir), LHit)) return false;
  AIntersection = LocalToAbsolute3D(LHit);
  return true;
}

void TControl3D::ResetPick(TProjection AProjection) {
  // ObjectAtPoint reads both values, so they must be set before a pick pass starts.
  GlobalDistance = std::numeric_limits<float>::max();
  GlobalProjection = AProjection;
}

TControl3D* TControl3D::ObjectAtPoint(const TPointF& APoint) {
  TControl3D* LResult = nullptr;
  const std::vector<TFmxObject*> LChildren = ChildList();
  // Children are tried last to first. A child returns non-null only when it is nearer than
  // GlobalDistance, which it then lowers, so the last non-null kept is the nearest hit so far.
  for (auto LIt = LChildren.rbegin(); LIt != LChildren.rend(); ++LIt) {
    auto* LChild = dynamic_cast<TControl3D*>(*LIt);
    if (!LChild || !LChild->Visible()) continue;
    if (TControl3D* LHit = LChild->ObjectAtPoint(APoint)) LResult = LHit;
  }
  // A hit on any descendant wins over this control's own box.
  if (LResult) return LResult;
  TContext3D* LContext = Context();
  // Only controls whose projection matches the one being picked take part.
  if (!LContext || !FVisible || FProjection != GlobalProjection || !CheckHitTest(FHitTest)) return nullptr;
  const TPointF LLocal = FViewport ? FViewport->ScreenToLocal(APoint) : APoint;
  TVector3D LRayPos, LRayDir;
  LContext->Pick(LLocal.X, LLocal.Y, FProjection, LRayPos, LRayDir);
  const TPoint3D LPos(LRayPos.X, LRayPos.Y, LRayPos.Z);
  const TPoint3D LDir(LRayDir.X, LRayDir.Y, LRayDir.Z);
  TPoint3D LHit;
  if (!RayCastIntersectAbsolute(LPos, LDir, LHit)) return nullptr;
  TPoint3D LFrom = LPos;
  // Camera-projected controls measure distance from the current camera when there is one;
  // otherwise it is measured from the ray's start.
  if (FProjection == TProjection::Camera && FViewport)
    if (TCamera* LCamera = FViewport->GetCurrentCamera()) LFrom = LCamera->AbsolutePosition();
  const float LDistance = LFrom.Distance(LHit);
  // Ties keep the hit found earlier.
  if (LDistance >= GlobalDistance) return nullptr;
  GlobalDistance = LDistance;
  return this;
}

void TControl3D::Loaded() {
  TFmxObject::Loaded();
  // After streaming, the matrix is built once from the loaded vectors and the rendering order is
  // rebuilt.
  MatrixChanged();
  RebuildRenderingList();
}

TPointF TControl3D::ScreenToLocal(const TPointF& APoint) {
  return FViewport ? FViewport->ScreenToLocal(APoint) : APoint;
}

void TControl3D::PickRay(const TPointF& APoint, TVector3D& ARayPos, TVector3D& ARayDir) const {
  // Without a context, both outputs stay zero.
  ARayPos = {};
  ARayDir = {};
  if (TContext3D* LContext = Context()) LContext->Pick(APoint.X, APoint.Y, FProjection, ARayPos, ARayDir);
}

// The screen point is turned into a ray, and the ray overload, which subclasses may override, does
// the work.
void TControl3D::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TVector3D LPos, LDir;
  PickRay({AX, AY}, LPos, LDir);
  MouseDown(AButton, AShift, AX, AY, LPos, LDir);
}

void TControl3D::MouseMove(TShiftState AShift, float AX, float AY) {
  TVector3D LPos, LDir;
  PickRay({AX, AY}, LPos, LDir);
  MouseMove(AShift, AX, AY, LPos, LDir);
}

void TControl3D::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TVector3D LPos, LDir;
  PickRay({AX, AY}, LPos, LDir);
  MouseUp(AButton, AShift, AX, AY, LPos, LDir);
}

void TControl3D::MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) {
  RaiseEvent(OnMouseWheel, AShift, AWheelDelta, AHandled);
}

void TControl3D::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY, const TVector3D& ARayPos,
                           const TVector3D& ARayDir) {
  // A left press is recorded so a later left release can become a click.
  if (AButton == mbLeft) FPressed = true;
  RaiseEvent(OnMouseDown, AButton, AShift, AX, AY, ARayPos, ARayDir);
}

void TControl3D::MouseMove(TShiftState AShift, float AX, float AY, const TVector3D& ARayPos,
                           const TVector3D& ARayDir) {
  RaiseEvent(OnMouseMove, AShift, AX, AY, ARayPos, ARayDir);
}

void TControl3D::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY, const TVector3D& ARayPos,
                         const TVector3D& ARayDir) {
  // The click path continues only when RaiseEvent returns true, the button is the left one and a
  // left press was recorded.
  if (!RaiseEvent(OnMouseUp, AButton, AShift, AX, AY, ARayPos, ARayDir) || AButton != mbLeft || !FPressed) return;
  FPressed = false;
  TPoint3D LHit;
  // The click fires only when the release ray still hits this control.
  if (RayCastIntersectAbsolute(TPoint3D(ARayPos.X, ARayPos.Y, ARayPos.Z), TPoint3D(ARayDir.X, ARayDir.Y, ARayDir.Z),
                               LHit))
    Click();
}

void TControl3D::Click() { RaiseEvent(OnClick); }

// Key handlers and OnDragEnd are not counted.
bool TControl3D::ListensToInput() const {
  return OnMouseDown || OnMouseMove || OnMouseUp || OnMouseWheel || OnClick || OnDblClick || OnDragEnter ||
         OnDragOver || OnDragDrop || OnDragLeave;
}

namespace {

// Lights and dummies are drawn only while designing.
bool PickedWhenUnseen(const TControl3D& AControl, bool AHitTest) {
  // Pickable at design time, or at run time when hit testing is on and some input handler is
  // assigned.
  return AControl.IsDesigning() || (AHitTest && AControl.ListensToInput());
}

}  // namespace

// Without this, an unseen light could catch picks meant for controls behind it.
bool TLight::CheckHitTest(bool AHitTest) const { return PickedWhenUnseen(*this, AHitTest); }

bool TDummy::CheckHitTest(bool AHitTest) const { return PickedWhenUnseen(*this, AHitTest); }

void TControl3D::DragEnter(const TDragObject& AData, const TPointF& APoint) {
  RaiseEvent(OnDragEnter, AData, APoint);
}

void TControl3D::DragOver(const TDragObject& AData, const TPointF& APoint, TDragOperation& AOperation) {
  RaiseEvent(OnDragOver, AData, APoint, AOperation);
}

void TControl3D::DragDrop(const TDragObject& AData, const TPointF& APoint) {
  RaiseEvent(OnDragDrop, AData, APoint);
}

void TControl3D::DragLeave() {
  RaiseEvent(OnDragLeave);
}

void TControl3D::DragEnd() {
  RaiseEvent(OnDragEnd);
}

// ---------------------------------------------------------------------------

TClass TCamera::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TCamera>("TCamera", "FMX.Controls3D", TControl3D::ClassInfo())
                                  .Property("AngleOfView", &TCamera::AngleOfView, &TCamera::SetAngleOfView)
                                  .Default(45.0f)
                                  .Property("Target", &TCamera::Target, &TCamera::SetTarget)
                                  // For deep copies (the target is a reference the copy
                                  // does not take over).
                                  .Field("FAngleOfView", &TCamera::FAngleOfView)
                                  .Build();
  return LInfo;
}

void TCamera::Construct(TComponent* AOwner) {
  TControl3D::Construct(AOwner);
  // A camera is not pickable by default.
  SetHitTest(false);
}

void TCamera::SetAngleOfView(float AValue) {
  if (FAngleOfView == AValue) return;
  FAngleOfView = AValue;
  Repaint();
}

void TCamera::SetTarget(TControl3D* AValue) {
  if (FTarget == AValue) return;
  // Free notifications move from the old target to the new one, so Notification can clear the
  // pointer when the target is freed.
  if (FTarget) FTarget->RemoveFreeNotification(this);
  FTarget = AValue;
  if (FTarget) FTarget->FreeNotification(this);
  Repaint();
}

void TCamera::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl3D::Notification(AComponent, AOperation);
  // Clearing the pointer keeps CameraMatrix from using a freed target.
  if (AOperation == opRemove && AComponent == FTarget) FTarget = nullptr;
}

TMatrix3D TCamera::CameraMatrix() const {
  // With a target, the camera looks at the target's origin with (0,-1,0) as up. Without one, it
  // looks along its local Z axis with the negated local Y axis as up.
  if (FTarget) return TMatrix3D::CreateLookAtRH(AbsolutePosition(), FTarget->AbsolutePosition(), TPoint3D(0, -1, 0));
  return TMatrix3D::CreateLookAtDirRH(AbsolutePosition(), AbsoluteDirection(), -AbsoluteUp());
}

// ---------------------------------------------------------------------------

TClass TLight::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TLight>("TLight", "FMX.Controls3D", TControl3D::ClassInfo())
                                  .Property("LightType", &TLight::LightType, &TLight::SetLightType)
                                  .Default(TLightType::Directional)
                                  .Property("Color", &TypeInfoAlphaColor, &TLight::Color, &TLight::SetColor)
                                  .Default(TAlphaColor(0xFFFFFFFF))
                                  .Property("SpotCutOff", &TLight::SpotCutOff, &TLight::SetSpotCutOff)
                                  .Default(180.0f)
                                  .Property("SpotExponent", &TLight::SpotExponent, &TLight::SetSpotExponent)
                                  .Default(0.0f)
                                  .Property("Enabled", &TLight::Enabled, &TLight::SetEnabled)
                                  .Default(true)
                                  // For deep copies.
                                  .Field("FLightType", &TLight::FLightType)
                                  .Field("FColor", &TLight::FColor)
                                  .Field("FSpotCutOff", &TLight::FSpotCutOff)
                                  .Field("FSpotExponent", &TLight::FSpotExponent)
                                  .Field("FEnabled", &TLight::FEnabled)
                                  .Build();
  return LInfo;
}

void TLight::BeforeDestruction() {
  // Leaving the viewport first removes the light from its light list while the control is still
  // whole.
  SetNewViewport(nullptr);
  TControl3D::BeforeDestruction();
}

void TLight::SetNewViewport(IViewport3D* AViewport) {
  IViewport3D* LOld = Viewport();
  // With the same viewport, children still get it, but the light is not added to the list a second
  // time.
  if (LOld == AViewport) return TControl3D::SetNewViewport(AViewport);
  // Removing from the old list before adding to the new one keeps the light in the list of its
  // current viewport only.
  if (LOld) LOld->RemoveLight(this);
  TControl3D::SetNewViewport(AViewport);
  if (AViewport) AViewport->AddLight(this);
}

void TLight::SetLightType(TLightType AValue) {
  if (FLightType == AValue) return;
  FLightType = AValue;
  Repaint();
}

void TLight::SetColor(TAlphaColor AValue) {
  if (FColor == AValue) return;
  FColor = AValue;
  Repaint();
}

void TLight::SetSpotCutOff(float AValue) {
  if (FSpotCutOff == AValue) return;
  FSpotCutOff = AValue;
  Repaint();
}

void TLight::SetSpotExponent(float AValue) {
  if (FSpotExponent == AValue) return;
  FSpotExponent = AValue;
  Repaint();
}

void TLight::SetEnabled(bool AValue) {
  if (FEnabled == AValue) return;
  FEnabled = AValue;
  Repaint();
}

TLightDescription TLight::LightDescription() const {
  TLightDescription LResult;
  LResult.Enabled = FEnabled;
  LResult.Color = FColor;
  LResult.LightType = FLightType;
  LResult.SpotCutOff = FSpotCutOff;
  LResult.SpotExponent = FSpotExponent;
  LResult.Position = AbsolutePosition();
  // Normalised because the third row carries the control's scale.
  LResult.Direction = AbsoluteDirection().Normalize();
  return LResult;
}

// ---------------------------------------------------------------------------

TClass TDummy::ClassInfo() {
  // No properties of its own; it serves as a grouping node.
  static const TClass LInfo = TClassBuilder<TDummy>("TDummy", "FMX.Objects3D", TControl3D::ClassInfo()).Build();
  return LInfo;
}

TClass TProxyObject::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TProxyObject>("TProxyObject", "FMX.Objects3D", TControl3D::ClassInfo())
          .Property("SourceObject", &TProxyObject::SourceObject, &TProxyObject::SetSourceObject)
          .Build();
  return LInfo;
}

void TProxyObject::SetSourceObject(TControl3D* AValue) {
  // Refusing itself keeps Render from calling back into the same proxy.
  if (FSourceObject == AValue || AValue == this) return;
  if (FSourceObject) FSourceObject->RemoveFreeNotification(this);
  FSourceObject = AValue;
  if (FSourceObject) FSourceObject->FreeNotification(this);
  Repaint();
}

void TProxyObject::Notification(TComponent* AComponent, TOperation AOperation) {
  TControl3D::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FSourceObject) FSourceObject = nullptr;
}

void TProxyObject::Render() {
  // The source draws itself as it would from the proxy's position: its absolute matrix and
  // viewport are borrowed for the call and given back afterwards, even if drawing throws.
  if (!FSourceObject) return;
  // The source draws itself as if it stood here: its absolute matrix and viewport are
  // lent for the call and given back afterwards, also when drawing raises.
  struct TLend {
    // Source is the borrowed control, Matrix and Recalc hold its cached absolute matrix and that
    // cache's stale flag, and Viewport holds its own viewport.
    TControl3D& Source;
    TMatrix3D Matrix;
    bool Recalc;
    IViewport3D* Viewport;
    // Restoring runs in the destructor, so an exception from Render still puts the source back.
    // The inverse is always marked stale because the borrowed matrix may have filled it.
    ~TLend() {
      Source.FAbsoluteMatrix = Matrix;
      Source.FRecalcAbsolute = Recalc;
      Source.FRecalcInvAbsolute = true;
      Source.FViewport = Viewport;
    }
  } LLend{*FSourceObject, FSourceObject->FAbsoluteMatrix, FSourceObject->FRecalcAbsolute, FSourceObject->FViewport};
  // Marking the cache clean stops the source from replacing the proxy's matrix with its own during
  // Render.
  FSourceObject->FAbsoluteMatrix = AbsoluteMatrix();
  FSourceObject->FRecalcAbsolute = false;
  FSourceObject->FRecalcInvAbsolute = true;
  FSourceObject->FViewport = Viewport();
  // Only the source's own drawing runs; its children and OnRender do not.
  FSourceObject->Render();
}

bool TProxyObject::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection) {
  // The source's shape is tested in the proxy's local space; without a source, the proxy's own box
  // is used.
  if (!FSourceObject) return TControl3D::RayCastIntersect(ARayPos, ARayDir, AIntersection);
  return FSourceObject->RayCastIntersect(ARayPos, ARayDir, AIntersection);
}

// ---------------------------------------------------------------------------

void InitializeControls3D() {
  // All five classes are registered in one call so they can be looked up by name.
  RegisterClasses({TControl3D::ClassInfo(), TDummy::ClassInfo(), TCamera::ClassInfo(), TLight::ClassInfo(),
                   TProxyObject::ClassInfo()});
}

void FinalizeControls3D() {
  // Classes are unregistered in the reverse of the order they were registered.
  for (TClass LClass : {TProxyObject::ClassInfo(), TLight::ClassInfo(), TCamera::ClassInfo(), TDummy::ClassInfo(),
                        TControl3D::ClassInfo()})
    UnRegisterClass(LClass);
}

}  // namespace vantrel
