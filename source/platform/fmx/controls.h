// TControl: a rectangle on a form that lays itself out (Align, Margins, Padding),
// paints itself with the form's canvas, and receives the mouse. Labels, check boxes
// and the 3D viewport derive from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fmx/canvas.h"
#include "platform/fmx/fmx_object.h"
#include "platform/fmx/types.h"

namespace vantrel {

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssTouch, ssPen, ssCommand };
using TShiftState = TSet<TShiftStateItem>;
const TEnumTypeInfo* GetTypeInfo(const TShiftStateItem*);

enum TMouseButton { mbLeft, mbRight, mbMiddle };
const TEnumTypeInfo* GetTypeInfo(const TMouseButton*);

enum class TAlignLayout : uint8_t {
  None,
  Top,
  Left,
  Right,
  Bottom,
  MostTop,
  MostBottom,
  MostLeft,
  MostRight,
  Client,
  Contents,
  Center,
  VertCenter,
  HorzCenter,
  Horizontal,
  Vertical,
};
const TEnumTypeInfo* GetTypeInfo(const TAlignLayout*);

using TMouseEvent = std::function<void(TObject* ASender, TMouseButton AButton, TShiftState AShift, float AX, float AY)>;
using TMouseMoveEvent = std::function<void(TObject* ASender, TShiftState AShift, float AX, float AY)>;
using TMouseWheelEvent = std::function<void(TObject* ASender, TShiftState AShift, int AWheelDelta, bool& AHandled)>;
using TKeyEvent = std::function<void(TObject* ASender, uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift)>;
using TOnPaintEvent = std::function<void(TObject* ASender, TCanvas* ACanvas, const TRectF& ARect)>;

// What a drop would do with the dragged data; a drag-over handler chooses it.
enum class TDragOperation : uint8_t { None, Move, Copy, Link };
const TEnumTypeInfo* GetTypeInfo(const TDragOperation*);

// What is being dragged: a control of the form, files from outside, or any value.
struct TDragObject {
  TObject* Source = nullptr;
  std::vector<std::string> Files;
  TValue Data;
};

// Drag events: the point is where the drag is, in the control's viewport pixels.
using TDragEnterEvent = std::function<void(TObject* ASender, const TDragObject& AData, const TPointF& APoint)>;
using TDragOverEvent = std::function<void(TObject* ASender, const TDragObject& AData, const TPointF& APoint,
                                          TDragOperation& AOperation)>;
using TDragDropEvent = std::function<void(TObject* ASender, const TDragObject& AData, const TPointF& APoint)>;

// Whether dragging a control starts by itself or only from code.
enum class TDragMode : uint8_t { dmManual, dmAutomatic };
const TEnumTypeInfo* GetTypeInfo(const TDragMode*);

// What the form routes mouse and drag input to: a 2D control, or a 3D control its viewport
// found under the point.
class IControl {
 public:
  virtual ~IControl() = default;
  // The control itself.
  virtual TObject* GetObject() = 0;
  // A point of the form in the control's coordinates: a 2D control's own pixels, the
  // viewport's pixels for a 3D control. The mouse and drag input below takes them.
  virtual TPointF ScreenToLocal(const TPointF& APoint) = 0;
  virtual void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) = 0;
  virtual void MouseMove(TShiftState AShift, float AX, float AY) = 0;
  virtual void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) = 0;
  virtual void MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) = 0;
  // An automatic control starts a drag when the mouse moves with its left button down.
  virtual TDragMode GetDragMode() const { return TDragMode::dmManual; }
  virtual void DragEnter(const TDragObject& AData, const TPointF& APoint) { (void)AData, (void)APoint; }
  virtual void DragOver(const TDragObject& AData, const TPointF& APoint, TDragOperation& AOperation) {
    (void)AData, (void)APoint, (void)AOperation;
  }
  virtual void DragDrop(const TDragObject& AData, const TPointF& APoint) { (void)AData, (void)APoint; }
  virtual void DragLeave() {}
  virtual void DragEnd() {}
};

// A coordinate whose default is not 0 but whose value is: the writer leaves out
// values equal to the type's empty value, so such a coordinate is written here
// (AName = "X", ...) or it would read back as its default.
void DefineZeroCoordinate(TFiler& AFiler, const char* AName, float AValue, float ADefault,
                          const std::function<void(float)>& ASet);

// A control's position in its parent.
class TPosition : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TPosition() = default;
  explicit TPosition(const TPointF& ADefaultValue)
      : FDefaultValue(ADefaultValue), FX(ADefaultValue.X), FY(ADefaultValue.Y) {}
  const TPointF& DefaultValue() const { return FDefaultValue; }
  float X() const { return FX; }
  float Y() const { return FY; }
  void SetX(float AValue);
  void SetY(float AValue);
  TPointF Point() const { return {FX, FY}; }
  void SetPoint(const TPointF& AValue);
  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;
  std::function<void(TObject*)> OnChange;

 private:
  TPointF FDefaultValue;
  float FX = 0;
  float FY = 0;
};

// Four distances (margins, padding).
class TBounds : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  float Left() const { return FLeft; }
  float Top() const { return FTop; }
  float Right() const { return FRight; }
  float Bottom() const { return FBottom; }
  void SetLeft(float AValue) { Set(FLeft, AValue); }
  void SetTop(float AValue) { Set(FTop, AValue); }
  void SetRight(float AValue) { Set(FRight, AValue); }
  void SetBottom(float AValue) { Set(FBottom, AValue); }
  // ARect shrunk by these distances.
  TRectF PaddingRect(const TRectF& ARect) const {
    return {ARect.Left + FLeft, ARect.Top + FTop, ARect.Right - FRight, ARect.Bottom - FBottom};
  }
  void Assign(TPersistent* ASource) override;
  std::function<void(TObject*)> OnChange;

 private:
  void Set(float& AField, float AValue);
  float FLeft = 0;
  float FTop = 0;
  float FRight = 0;
  float FBottom = 0;
};

// What a control needs of the form it sits on.
class IScene {
 public:
  virtual ~IScene() = default;
  virtual void AddUpdateRect(const TRectF& ARect) = 0;
  virtual float GetSceneScale() const = 0;
  // Lays the scene's own controls out again.
  virtual void RealignControls() = 0;
};

class TControl : public TFmxObject, public IControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  ~TControl() override;

  TPosition* Position() const { return FPosition; }
  void SetPosition(TPosition* AValue) { FPosition->Assign(AValue); }
  float Width() const { return FWidth; }
  float Height() const { return FHeight; }
  void SetWidth(float AValue) { SetSize(AValue, FHeight); }
  void SetHeight(float AValue) { SetSize(FWidth, AValue); }
  void SetSize(float AWidth, float AHeight);
  void SetBounds(float AX, float AY, float AWidth, float AHeight);
  TAlignLayout Align() const { return FAlign; }
  void SetAlign(TAlignLayout AValue);
  TBounds* Margins() const { return FMargins; }
  void SetMargins(TBounds* AValue) { FMargins->Assign(AValue); }
  TBounds* Padding() const { return FPadding; }
  void SetPadding(TBounds* AValue) { FPadding->Assign(AValue); }
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool AValue);
  // Visible, and so is every control above it.
  bool ParentedVisible() const;
  float Opacity() const { return FOpacity; }
  void SetOpacity(float AValue);
  // The product of this and every parent control's opacity.
  float AbsoluteOpacity() const;
  bool HitTest() const { return FHitTest; }
  void SetHitTest(bool AValue) { FHitTest = AValue; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  int32_t TabOrder() const { return FTabOrder; }
  void SetTabOrder(int32_t AValue) { FTabOrder = AValue; }

  // (0, 0, Width, Height).
  TRectF LocalRect() const { return {0, 0, FWidth, FHeight}; }
  // In the parent's coordinates.
  TRectF BoundsRect() const { return {FPosition->X(), FPosition->Y(), FPosition->X() + FWidth, FPosition->Y() + FHeight}; }
  // In the form's coordinates.
  TRectF AbsoluteRect() const;
  TPointF LocalToAbsolute(const TPointF& APoint) const;
  TPointF AbsoluteToLocal(const TPointF& APoint) const;
  TControl* ParentControl() const;
  IScene* Scene() const;

  // Lays the children out by their Align and Margins inside this control's Padding.
  void Realign();
  // Lays AChildren out by their Align and Margins inside AArea: the "Most" sides
  // first, then Top, Bottom, Left, Right, then Client and the centred ones in what
  // is left.
  static void ArrangeControls(const std::vector<TFmxObject*>& AChildren, const TRectF& AArea);
  // Asks the form to paint this control again.
  void Repaint();
  // Paints this control and its children into ACanvas, this control's top-left at
  // the canvas origin offset by AOffset.
  void PaintTo(TCanvas* ACanvas, const TPointF& AOffset);

  // The visible, hit-testable control under APoint (form coordinates), deepest first;
  // nullptr when none.
  virtual IControl* ObjectAtPoint(const TPointF& APoint);
  // The control a drag over APoint (form coordinates) is over: as ObjectAtPoint.
  virtual IControl* FindTarget(const TPointF& APoint, const TDragObject& AData);
  virtual bool CheckHitTest(bool AHitTest) const { return AHitTest && FVisible && FEnabled; }

  // Mouse input in local coordinates.
  TObject* GetObject() override { return this; }
  TPointF ScreenToLocal(const TPointF& APoint) override { return AbsoluteToLocal(APoint); }
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseMove(TShiftState AShift, float AX, float AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) override;
  virtual void Click();

  // Keyboard: a click on a control that can take the keys gives it the form's focus; the
  // form passes its keys to the focused control (AKey 0 with a character for typed text).
  virtual bool CanFocus() const { return false; }
  bool IsFocused() const;
  void SetFocus();
  virtual void KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift);

  // A popup of the control (a drop-down list), shown above every control of the form
  // while the form names this control its popup owner: its rectangle in the form's
  // coordinates, its painting (in those coordinates), and the mouse in the popup's own.
  virtual TRectF PopupRect() const { return {}; }
  virtual void PaintPopup(TCanvas* ACanvas) { (void)ACanvas; }
  virtual void PopupMouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
    (void)AButton, (void)AShift, (void)AX, (void)AY;
  }
  virtual void PopupMouseMove(TShiftState AShift, float AX, float AY) { (void)AShift, (void)AX, (void)AY; }
  virtual void PopupMouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
    (void)AButton, (void)AShift, (void)AX, (void)AY;
  }
  virtual void PopupMouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) {
    (void)AShift, (void)AWheelDelta, (void)AHandled;
  }
  // The form closed the popup (a click elsewhere, or another popup opened).
  virtual void ClosePopup() {}

  void Loaded() override;

  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TKeyEvent OnKeyDown;
  TOnPaintEvent OnPaint;
  TNotifyEvent OnResize;

 protected:
  // Draws the control itself (children are painted after it).
  virtual void Paint() {}
  virtual void Resize();
  void ParentChanged() override;
  void ChildrenChanged() override;
  // The canvas during Paint.
  TCanvas* Canvas() const { return FCanvas; }

 private:
  // This control or the control AChildQuery finds among its children (last first) under
  // APoint; nullptr outside it.
  template <class F>
  IControl* ControlAt(const TPointF& APoint, F AChildQuery);
  void Changed(bool ARealignParent);
  // The parent control, or the form, lays its controls out again.
  void RealignParent();
  void SetBoundsInternal(float AX, float AY, float AWidth, float AHeight);

  TPosition* FPosition = nullptr;
  TBounds* FMargins = nullptr;
  TBounds* FPadding = nullptr;
  float FWidth = 0;
  float FHeight = 0;
  TAlignLayout FAlign = TAlignLayout::None;
  bool FVisible = true;
  float FOpacity = 1;
  bool FHitTest = true;
  bool FEnabled = true;
  int32_t FTabOrder = -1;
  bool FRealigning = false;
  bool FPressed = false;
  TCanvas* FCanvas = nullptr;
};

// A new control owned and parented by AParent and placed by AAlign, with AHeight and the
// margins (left, top, right, bottom): how windows built at run time lay out.
template <class T>
T* AddAlignedControl(TFmxObject* AParent, TAlignLayout AAlign, float AHeight, float ALeft, float ATop, float ARight,
                     float ABottom) {
  T* LControl = New<T>(AParent);
  LControl->SetParent(AParent);
  LControl->SetHeight(AHeight);
  TBounds* M = LControl->Margins();
  M->SetLeft(ALeft);
  M->SetTop(ATop);
  M->SetRight(ARight);
  M->SetBottom(ABottom);
  LControl->SetAlign(AAlign);
  return LControl;
}

}  // namespace vantrel
