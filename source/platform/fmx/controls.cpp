// Controls: layout, painting and mouse input.
#include "platform/fmx/controls.h"

#include <algorithm>

#include "platform/fmx/form_stream.h"
#include "platform/fmx/forms.h"

namespace vantrel {

// The names follow the declaration order of TShiftStateItem in controls.h, so a new member needs
// its name added at the same position. The static local is built once, on the first call, and
// every call returns that same object.
const TEnumTypeInfo* GetTypeInfo(const TShiftStateItem*) {
  static const TEnumTypeInfo LInfo("TShiftStateItem",
                                   {"ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle", "ssDouble",
                                    "ssTouch", "ssPen", "ssCommand"},
                                   sizeof(TShiftStateItem));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TMouseButton*) {
  static const TEnumTypeInfo LInfo("TMouseButton", {"mbLeft", "mbRight", "mbMiddle"}, sizeof(TMouseButton));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TDragOperation*) {
  static const TEnumTypeInfo LInfo("TDragOperation", {"None", "Move", "Copy", "Link"}, sizeof(TDragOperation));
  return &LInfo;
}

// The sixteen names follow the declaration order of TAlignLayout, from None to Vertical, and must
// be kept in step with it.
const TEnumTypeInfo* GetTypeInfo(const TAlignLayout*) {
  static const TEnumTypeInfo LInfo("TAlignLayout",
                                   {"None", "Top", "Left", "Right", "Bottom", "MostTop", "MostBottom", "MostLeft",
                                    "MostRight", "Client", "Contents", "Center", "VertCenter", "HorzCenter",
                                    "Horizontal", "Vertical"},
                                   sizeof(TAlignLayout));
  return &LInfo;
}

// ---------------------------------------------------------------------------

TClass TPosition::ClassInfo() {
  // X and Y are read through the getters and written through SetX/SetY, so a value loaded from a
  // stream goes through SetPoint and raises OnChange.
  static const TClass LInfo = TClassBuilder<TPosition>("TPosition", "FMX.Types", TPersistent::ClassInfo())
                                  .Property("X", &TPosition::X, &TPosition::SetX)
                                  .Property("Y", &TPosition::Y, &TPosition::SetY)
                                  .Build();
  return LInfo;
}

// The writer lambda always writes 0 because it is only enabled when AValue is 0 and ADefault is
// not. For example, with a default Y of 5 and a current Y of 0, "Y" is written as 0 and read back
// through ASet(0). With a default of (0, 0), ADefault != 0 is false and nothing is ever written
// here.
void DefineZeroCoordinate(TFiler& AFiler, const char* AName, float AValue, float ADefault,
                          const std::function<void(float)>& ASet) {
  AFiler.DefineProperty(
      AName, [ASet](TReader& AReader) { ASet(static_cast<float>(AReader.ReadFloat())); },
      [](TWriter& AWriter) { AWriter.WriteFloat(0); }, AValue == 0 && ADefault != 0);
}

// The base properties are defined first. Both coordinates then use the control's default point, so
// only a coordinate moved to 0 from a non-zero default is written here.
void TPosition::DefineProperties(TFiler& AFiler) {
  TPersistent::DefineProperties(AFiler);
  DefineZeroCoordinate(AFiler, "X", FX, FDefaultValue.X, [this](float AValue) { SetX(AValue); });
  DefineZeroCoordinate(AFiler, "Y", FY, FDefaultValue.Y, [this](float AValue) { SetY(AValue); });
}

// Each setter keeps the other coordinate and goes through SetPoint, so a change raises OnChange
// only once.
void TPosition::SetX(float AValue) { SetPoint({AValue, FY}); }
void TPosition::SetY(float AValue) { SetPoint({FX, AValue}); }

// An unchanged point returns before OnChange, so assigning the same value causes no repaint or
// realign.
void TPosition::SetPoint(const TPointF& AValue) {
  if (AValue.X == FX && AValue.Y == FY) return;
  FX = AValue.X;
  FY = AValue.Y;
  CallFromCopy(OnChange, this);
}

// A TPosition source is copied through SetPoint, so an equal point raises no OnChange.
// FDefaultValue is not copied. Any other source type goes to TPersistent::Assign.
void TPosition::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TPosition*>(ASource)) {
    SetPoint(LSource->Point());
    return;
  }
  TPersistent::Assign(ASource);
}

TClass TBounds::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TBounds>("TBounds", "FMX.Types", TPersistent::ClassInfo())
                                  .Property("Left", &TBounds::Left, &TBounds::SetLeft)
                                  .Property("Top", &TBounds::Top, &TBounds::SetTop)
                                  .Property("Right", &TBounds::Right, &TBounds::SetRight)
                                  .Property("Bottom", &TBounds::Bottom, &TBounds::SetBottom)
                                  .Build();
  return LInfo;
}

// SetLeft, SetTop, SetRight and SetBottom all share this. The equality check keeps an unchanged
// value from raising OnChange.
void TBounds::Set(float& AField, float AValue) {
  if (AField == AValue) return;
  AField = AValue;
  CallFromCopy(OnChange, this);
}

// All four fields are copied directly, and OnChange is raised once even if nothing changed, unlike
// Set.
void TBounds::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TBounds*>(ASource)) {
    FLeft = LSource->FLeft;
    FTop = LSource->FTop;
    FRight = LSource->FRight;
    FBottom = LSource->FBottom;
    CallFromCopy(OnChange, this);
    return;
  }
  TPersistent::Assign(ASource);
}

// ---------------------------------------------------------------------------

TClass TControl::ClassInfo() {
  // The Default values match the field initialisers in controls.h (None, true, 1, true, true, -1).
  // Position, Margins and Padding setters Assign into the existing objects instead of replacing
  // them.
  static const TClass LInfo =
      TClassBuilder<TControl>("TControl", "FMX.Controls", TFmxObject::ClassInfo())
          .Property("Align", &TControl::Align, &TControl::SetAlign).Default(TAlignLayout::None)
          .Property("Position", &TControl::Position, &TControl::SetPosition)
          .Property("Width", &TControl::Width, &TControl::SetWidth)
          .Property("Height", &TControl::Height, &TControl::SetHeight)
          .Property("Margins", &TControl::Margins, &TControl::SetMargins)
          .Property("Padding", &TControl::Padding, &TControl::SetPadding)
          .Property("Visible", &TControl::Visible, &TControl::SetVisible).Default(true)
          .Property("Opacity", &TControl::Opacity, &TControl::SetOpacity).Default(1.0f)
          .Property("HitTest", &TControl::HitTest, &TControl::SetHitTest).Default(true)
          .Property("Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(true)
          .Property("TabOrder", &TControl::TabOrder, &TControl::SetTabOrder).Default(-1)
          .Event("OnClick", &TControl::OnClick)
          .Event("OnMouseDown", &TControl::OnMouseDown)
          .Event("OnMouseMove", &TControl::OnMouseMove)
          .Event("OnMouseUp", &TControl::OnMouseUp)
          .Event("OnMouseWheel", &TControl::OnMouseWheel)
          .Event("OnKeyDown", &TControl::OnKeyDown)
          .Event("OnPaint", &TControl::OnPaint)
          .Event("OnResize", &TControl::OnResize)
          .Field("FPosition", &TControl::FPosition)
          .Field("FMargins", &TControl::FMargins)
          .Field("FPadding", &TControl::FPadding)
          .Field("FWidth", &TControl::FWidth)
          .Field("FHeight", &TControl::FHeight)
          .Field("FAlign", &TControl::FAlign)
          .Field("FVisible", &TControl::FVisible)
          .Field("FOpacity", &TControl::FOpacity)
          .Field("FHitTest", &TControl::FHitTest)
          .Field("FEnabled", &TControl::FEnabled)
          .Field("FTabOrder", &TControl::FTabOrder)
          .Field("OnClick", &TControl::OnClick)
          .Field("OnMouseDown", &TControl::OnMouseDown)
          .Field("OnMouseMove", &TControl::OnMouseMove)
          .Field("OnMouseUp", &TControl::OnMouseUp)
          .Field("OnMouseWheel", &TControl::OnMouseWheel)
          .Field("OnKeyDown", &TControl::OnKeyDown)
          .Field("OnPaint", &TControl::OnPaint)
          .Field("OnResize", &TControl::OnResize)
          .Build();
  return LInfo;
}

// The three sub-objects are created here and wired to the control. A position change only
// repaints. A margin change makes the parent lay out again, then repaints. A padding change
// re-lays out this control's own children. The lambdas capture this, and the destructor frees the
// objects that hold them.
void TControl::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  FPosition = New<TPosition>();
  FMargins = New<TBounds>();
  FPadding = New<TBounds>();
  FPosition->OnChange = [this](TObject*) { Changed(false); };
  FMargins->OnChange = [this](TObject*) { Changed(true); };
  FPadding->OnChange = [this](TObject*) { Realign(); };
}

TControl::~TControl() {
  FreeAndNil(FPosition);
  FreeAndNil(FMargins);
  FreeAndNil(FPadding);
}

void TControl::Changed(bool ARealignParent) {
  if (ARealignParent) RealignParent();
  Repaint();
}

// A negative size is clamped to 0, so a width of -3 becomes 0. Position's OnChange is taken out
// around SetPoint so the move does not call Changed, then it is put back. Resize and Realign run
// only when the size changed, and Repaint always runs. The parent is never realigned here, which
// lets ArrangeControls place children through this method.
void TControl::SetBoundsInternal(float AX, float AY, float AWidth, float AHeight) {
  AWidth = std::max(AWidth, 0.0f);
  AHeight = std::max(AHeight, 0.0f);
  const bool LResized = AWidth != FWidth || AHeight != FHeight;
  const auto LOnChange = std::move(FPosition->OnChange);
  FPosition->SetPoint({AX, AY});
  FPosition->OnChange = LOnChange;
  FWidth = AWidth;
  FHeight = AHeight;
  if (LResized) {
    Resize();
    Realign();
  }
  Repaint();
}

// The current position is kept.
void TControl::SetSize(float AWidth, float AHeight) { SetBounds(FPosition->X(), FPosition->Y(), AWidth, AHeight); }

// An aligned control asks its parent to lay out again, which can override the bounds just set.
void TControl::SetBounds(float AX, float AY, float AWidth, float AHeight) {
  SetBoundsInternal(AX, AY, AWidth, AHeight);
  if (FAlign != TAlignLayout::None) RealignParent();
}

// When the direct parent is neither a control nor an IScene, nothing happens.
void TControl::RealignParent() {
  if (TControl* LParent = ParentControl())
    LParent->Realign();
  else if (auto* LScene = dynamic_cast<IScene*>(Parent()))
    LScene->RealignControls();
}

void TControl::SetAlign(TAlignLayout AValue) {
  if (FAlign == AValue) return;
  FAlign = AValue;
  RealignParent();
}

// The parent realigns because ArrangeControls skips hidden children. The area is invalidated
// through the parent or the scene, because this control's own Repaint returns early once FVisible
// is false.
void TControl::SetVisible(bool AValue) {
  if (FVisible == AValue) return;
  FVisible = AValue;
  RealignParent();
  if (TControl* LParent = ParentControl())
    LParent->Repaint();
  else if (IScene* LScene = Scene())
    LScene->AddUpdateRect(AbsoluteRect());
}

// The walk only climbs through control parents, so it stops at the form.
bool TControl::ParentedVisible() const {
  for (const TControl* LControl = this; LControl; LControl = LControl->ParentControl())
    if (!LControl->FVisible) return false;
  return true;
}

void TControl::SetOpacity(float AValue) {
  // Out-of-range values are clamped: 1.5 becomes 1 and -0.2 becomes 0. A value equal to the
  // current one after clamping causes no repaint.
  AValue = std::clamp(AValue, 0.0f, 1.0f);
  if (FOpacity == AValue) return;
  FOpacity = AValue;
  Repaint();
}

// For example, 0.5 inside a parent of 0.5 gives 0.25.
float TControl::AbsoluteOpacity() const {
  float LResult = FOpacity;
  for (const TControl* LParent = ParentControl(); LParent; LParent = LParent->ParentControl())
    LResult *= LParent->FOpacity;
  return LResult;
}

void TControl::SetEnabled(bool AValue) {
  if (FEnabled == AValue) return;
  FEnabled = AValue;
  Repaint();
}

TControl* TControl::ParentControl() const { return dynamic_cast<TControl*>(Parent()); }

// The search starts at the parent, not this object, and returns the nearest ancestor that
// implements IScene.
IScene* TControl::Scene() const {
  for (TFmxObject* LParent = Parent(); LParent; LParent = LParent->Parent())
    if (auto* LScene = dynamic_cast<IScene*>(LParent)) return LScene;
  return nullptr;
}

TRectF TControl::AbsoluteRect() const {
  const TPointF LTopLeft = LocalToAbsolute({0, 0});
  return {LTopLeft.X, LTopLeft.Y, LTopLeft.X + FWidth, LTopLeft.Y + FHeight};
}

// The positions of this control and each control ancestor are added together. For example, local
// (1, 1) in a child at (10, 5) whose parent is at (100, 50) gives (111, 56). The walk stops at the
// first non-control parent.
TPointF TControl::LocalToAbsolute(const TPointF& APoint) const {
  TPointF LResult = APoint;
  for (const TControl* LControl = this; LControl; LControl = LControl->ParentControl())
    LResult = LResult + LControl->FPosition->Point();
  return LResult;
}

// Only a translation is removed; no scale is applied.
TPointF TControl::AbsoluteToLocal(const TPointF& APoint) const { return APoint - LocalToAbsolute({0, 0}); }

void TControl::Resize() {
  RaiseEvent(OnResize);
}

// Realign is skipped while loading, so the children are laid out once the load finishes.
void TControl::Loaded() {
  TFmxObject::Loaded();
  Realign();
}

// Only an aligned control makes its new parent lay out again.
void TControl::ParentChanged() {
  TFmxObject::ParentChanged();
  if (FAlign != TAlignLayout::None) RealignParent();
}

void TControl::ChildrenChanged() {
  TFmxObject::ChildrenChanged();
  Realign();
}

// FRealigning stops re-entry, for example from an OnResize handler of a child. The flag is cleared
// on an exception before rethrowing. Children are placed inside the local rect shrunk by Padding.
void TControl::Realign() {
  if (FRealigning || IsLoading() || IsDestroying()) return;
  FRealigning = true;
  try {
    ArrangeControls(ChildList(), FPadding->PaddingRect(LocalRect()));
  } catch (...) {
    FRealigning = false;
    throw;
  }
  FRealigning = false;
  Repaint();
}

// LRect shrinks as each side-aligned child takes its strip. LContents keeps the whole area for
// Contents.
void TControl::ArrangeControls(const std::vector<TFmxObject*>& AChildren, const TRectF& AArea) {
  TRectF LRect = AArea;
  const TRectF LContents = AArea;
  // Aligns are visited in list order, and children in child-list order within each align. Each
  // child matches one align, so it is placed at most once.
  const auto Each = [&](std::initializer_list<TAlignLayout> AAligns, const auto& AProc) {
    for (TAlignLayout LAlign : AAligns)
      for (TFmxObject* LObject : AChildren) {
        auto* LChild = dynamic_cast<TControl*>(LObject);
        if (LChild && LChild->FVisible && LChild->FAlign == LAlign) AProc(LChild, LAlign);
      }
  };
  // The "Most" alignments take their side before the plain ones.
  Each({TAlignLayout::MostTop, TAlignLayout::MostBottom, TAlignLayout::MostLeft, TAlignLayout::MostRight,
        TAlignLayout::Top, TAlignLayout::Bottom, TAlignLayout::Left, TAlignLayout::Right},
       [&](TControl* C, TAlignLayout A) {
         // For example, with LRect (0, 0, 200, 100), all margins 5 and a height of 20, the child
         // gets (5, 5, 190, 20) and LRect.Top becomes 30. Because MostLeft runs before Top, a Top
         // child only spans the width left beside MostLeft children.
         const TBounds& M = *C->FMargins;
         switch (A) {
           case TAlignLayout::MostTop:
           case TAlignLayout::Top:
             C->SetBoundsInternal(LRect.Left + M.Left(), LRect.Top + M.Top(), LRect.Width() - M.Left() - M.Right(),
                                  C->FHeight);
             LRect.Top += C->FHeight + M.Top() + M.Bottom();
             break;
           case TAlignLayout::MostBottom:
           case TAlignLayout::Bottom:
             // The child's bottom edge sits M.Bottom above the current bottom, and the strip
             // removed includes both vertical margins.
             C->SetBoundsInternal(LRect.Left + M.Left(), LRect.Bottom - M.Bottom() - C->FHeight,
                                  LRect.Width() - M.Left() - M.Right(), C->FHeight);
             LRect.Bottom -= C->FHeight + M.Top() + M.Bottom();
             break;
           case TAlignLayout::MostLeft:
           case TAlignLayout::Left:
             // Left children keep their width and stretch over the height left by the top and
             // bottom strips placed before them.
             C->SetBoundsInternal(LRect.Left + M.Left(), LRect.Top + M.Top(), C->FWidth,
                                  LRect.Height() - M.Top() - M.Bottom());
             LRect.Left += C->FWidth + M.Left() + M.Right();
             break;
           // Only MostRight and Right reach this branch, given the alignment list above.
           default:  // Right, MostRight
             C->SetBoundsInternal(LRect.Right - M.Right() - C->FWidth, LRect.Top + M.Top(), C->FWidth,
                                  LRect.Height() - M.Top() - M.Bottom());
             LRect.Right -= C->FWidth + M.Left() + M.Right();
             break;
         }
       });
  // This pass never shrinks LRect, so several Client children overlap in the same remaining area.
  Each({TAlignLayout::Client, TAlignLayout::Contents, TAlignLayout::Center, TAlignLayout::VertCenter,
        TAlignLayout::HorzCenter, TAlignLayout::Horizontal, TAlignLayout::Vertical},
       [&](TControl* C, TAlignLayout A) {
         const TBounds& M = *C->FMargins;
         // Contents ignores the side strips but still applies its own margins.
         const TRectF R = A == TAlignLayout::Contents ? LContents : LRect;
         const TRectF LInner = M.PaddingRect(R);
         switch (A) {
           case TAlignLayout::Client:
           case TAlignLayout::Contents:
             C->SetBoundsInternal(LInner.Left, LInner.Top, LInner.Width(), LInner.Height());
             break;
           case TAlignLayout::Center:
             // For example, an inner width of 100 and a control width of 40 place it at
             // LInner.Left + 30. A control wider than the area gets a negative offset.
             C->SetBoundsInternal(LInner.Left + (LInner.Width() - C->FWidth) / 2,
                                  LInner.Top + (LInner.Height() - C->FHeight) / 2, C->FWidth, C->FHeight);
             break;
           case TAlignLayout::VertCenter:
             C->SetBoundsInternal(LInner.Left, LInner.Top + (LInner.Height() - C->FHeight) / 2, LInner.Width(),
                                  C->FHeight);
             break;
           case TAlignLayout::HorzCenter:
             C->SetBoundsInternal(LInner.Left + (LInner.Width() - C->FWidth) / 2, LInner.Top, C->FWidth,
                                  LInner.Height());
             break;
           case TAlignLayout::Horizontal:
             // Horizontal keeps the current Y and height and stretches the width; Vertical mirrors
             // this with X and width.
             C->SetBoundsInternal(LInner.Left, C->FPosition->Y(), LInner.Width(), C->FHeight);
             break;
           default:  // Vertical
             C->SetBoundsInternal(C->FPosition->X(), LInner.Top, C->FWidth, LInner.Height());
             break;
         }
       });
}

void TControl::Repaint() {
  // Nothing is invalidated while loading, destroying or hidden, or without a scene. Visibility of
  // the parents is not checked.
  if (IsLoading() || IsDestroying() || !FVisible) return;
  if (IScene* LScene = Scene()) LScene->AddUpdateRect(AbsoluteRect());
}

// The matrix is set to a translation by AOffset, so callers pass the accumulated offset. The clip
// intersects with the parent's saved clip, so children are cut to their parents. FCanvas is
// non-null only during Paint and OnPaint.
void TControl::PaintTo(TCanvas* ACanvas, const TPointF& AOffset) {
  if (!FVisible) return;
  const TPointF LOrigin = AOffset;
  ACanvas->SaveState();
  ACanvas->SetMatrix(TMatrix::CreateTranslation(LOrigin.X, LOrigin.Y));
  ACanvas->IntersectClipRect(LocalRect());
  FCanvas = ACanvas;
  try {
    Paint();
    // A false result means the control is gone, so only the canvas is touched before returning.
    if (!RaiseEvent(OnPaint, ACanvas, LocalRect())) {  // the handler freed the control
      ACanvas->RestoreState();
      return;
    }
  } catch (...) {
    FCanvas = nullptr;
    ACanvas->RestoreState();
    throw;
  }
  FCanvas = nullptr;
  // Children paint in list order, so later ones are drawn on top. Hidden children return at once.
  for (TFmxObject* LObject : ChildList())
    if (auto* LChild = dynamic_cast<TControl*>(LObject)) LChild->PaintTo(ACanvas, LOrigin + LChild->FPosition->Point());
  ACanvas->RestoreState();
}

template <class F>
IControl* TControl::ControlAt(const TPointF& APoint, F AChildQuery) {
  // A hidden control hides its whole subtree from hits. Children are tried last first, matching
  // the paint order, so the topmost child wins. A disabled control can still return its
  // hit-testable children.
  if (!FVisible || !LocalRect().Contains(AbsoluteToLocal(APoint))) return nullptr;
  const auto& LChildren = ChildList();
  for (auto LIt = LChildren.rbegin(); LIt != LChildren.rend(); ++LIt)
    if (auto* LChild = dynamic_cast<TControl*>(*LIt))
      if (IControl* LHit = AChildQuery(LChild)) return LHit;
  return CheckHitTest(FHitTest) ? this : nullptr;
}

IControl* TControl::ObjectAtPoint(const TPointF& APoint) {
  return ControlAt(APoint, [&](TControl* AChild) { return AChild->ObjectAtPoint(APoint); });
}

IControl* TControl::FindTarget(const TPointF& APoint, const TDragObject& AData) {
  return ControlAt(APoint, [&](TControl* AChild) { return AChild->FindTarget(APoint, AData); });
}

void TControl::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  // Only the left button arms the click that MouseUp may fire.
  if (AButton == mbLeft) FPressed = true;
  RaiseEvent(OnMouseDown, AButton, AShift, AX, AY);
}

void TControl::MouseMove(TShiftState AShift, float AX, float AY) { RaiseEvent(OnMouseMove, AShift, AX, AY); }

void TControl::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  // A false result means the control is gone, so no field is touched. A click needs a left press
  // and release inside the local rect. For example, a release at (-3, 10) clears FPressed without
  // clicking.
  if (!RaiseEvent(OnMouseUp, AButton, AShift, AX, AY)) return;
  if (AButton == mbLeft && FPressed) {
    FPressed = false;
    if (LocalRect().Contains({AX, AY})) Click();
  }
}

void TControl::MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) {
  RaiseEvent(OnMouseWheel, AShift, AWheelDelta, AHandled);
}

void TControl::Click() { RaiseEvent(OnClick); }

bool TControl::IsFocused() const {
  // ParentFormOf takes a non-const pointer, hence the const_cast. A control with no form is never
  // focused.
  const TCommonCustomForm* LForm = ParentFormOf(const_cast<TControl*>(this));
  return LForm && LForm->Focused() == this;
}

void TControl::SetFocus() {
  // CanFocus is not checked here. Without a form, nothing happens.
  if (TCommonCustomForm* LForm = ParentFormOf(this)) LForm->SetFocused(this);
}

// The key and character are passed by reference, so an OnKeyDown handler can change them for the
// caller.
void TControl::KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) {
  RaiseEvent(OnKeyDown, AKey, AKeyChar, AShift);
}

}  // namespace vantrel
