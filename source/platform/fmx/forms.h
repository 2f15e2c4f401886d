// Forms and the application. A form is the top of a component tree read from its
// form text; it paints its controls into its own bitmap (the client area), which a
// window shows when the platform has one (see IFMXWindowService), and otherwise the
// form runs offscreen. The screen knows every form, owned or not; the application
// runs the main loop (window events, calls queued for the main thread, timers, freeing
// released forms, painting) and ends it when the main form closes. A form shown modally
// runs that loop until its ModalResult is set; while it is up, other forms take no input.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/controls.h"

namespace vantrel {

class TCommonCustomForm;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* ASender, TCloseAction& AAction)>;
using TCloseQueryEvent = std::function<void(TObject* ASender, bool& ACanClose)>;

// What ends a modal form: 0 keeps it open.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                              mrYes = 6, mrNo = 7, mrClose = 8;

// The window's frame: Single and ToolWindow windows keep their size, Sizeable and
// SizeToolWin ones can be resized; tool windows are utility windows.
enum class TFmxFormBorderStyle : uint8_t { None, Single, Sizeable, ToolWindow, SizeToolWin };
const TEnumTypeInfo* GetTypeInfo(const TFmxFormBorderStyle*);
// Without biSystemMenu the user cannot close the window (its close requests are ignored).
enum TBorderIcon : uint8_t { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
const TEnumTypeInfo* GetTypeInfo(const TBorderIcon*);
// Where a new window appears: the platform places Designed ones too, so every position
// but the centred ones leaves it to the window system.
enum class TFormPosition : uint8_t {
  Designed,
  Default,
  DefaultPosOnly,
  DefaultSizeOnly,
  ScreenCenter,
  DesktopCenter,
  MainFormCenter,
  OwnerFormCenter
};
const TEnumTypeInfo* GetTypeInfo(const TFormPosition*);

// What the platform's window system does for forms. The window layer installs one;
// without it forms run offscreen.
class IFMXWindowService {
 public:
  virtual ~IFMXWindowService() = default;
  virtual void CreateHandle(TCommonCustomForm* AForm) = 0;
  virtual void DestroyHandle(TCommonCustomForm* AForm) = 0;
  virtual void SetCaption(TCommonCustomForm* AForm, const std::string& ACaption) = 0;
  virtual void SetClientSize(TCommonCustomForm* AForm, int AWidth, int AHeight) = 0;
  // Shows the form's freshly painted bitmap.
  virtual void Present(TCommonCustomForm* AForm) = 0;
  // Dispatches the pending window events to the forms; when there are none, waits up
  // to ATimeoutMs for one (or for Wake).
  virtual void HandleEvents(int ATimeoutMs) = 0;
  // Ends a wait in HandleEvents early; callable from any thread.
  virtual void Wake() = 0;
  // Raises the form's window above the others and gives it the keyboard.
  virtual void BringToFront(TCommonCustomForm* AForm) { (void)AForm; }
};

void SetWindowService(IFMXWindowService* AService);
IFMXWindowService* WindowService();

// The form text of a form class ("TForm1"), read when a form of that class is made. A large
// text (pictures written into it) can be registered as the function that makes it: the text
// is then made for each form read and gone after, instead of held for the whole run.
void RegisterFormResource(const std::string& AClassName, std::string AText);
void RegisterFormResource(const std::string& AClassName, std::function<std::string()> AMakeText);
void UnregisterFormResource(const std::string& AClassName);
// The text of a registered form class, made now; none for a class without one.
std::optional<std::string> FindFormResource(std::string_view AClassName);

class TFill : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TBrushKind Kind() const { return FKind; }
  void SetKind(TBrushKind AValue);
  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AValue);
  void Assign(TPersistent* ASource) override;
  std::function<void(TObject*)> OnChange;

 private:
  TBrushKind FKind = TBrushKind::Solid;
  TAlphaColor FColor = TAlphaColors::White;
};
const TEnumTypeInfo* GetTypeInfo(const TBrushKind*);

class TCommonCustomForm : public TFmxObject, public IScene {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Reads the form text registered for this class (if any) into the new form.
  void Construct(TComponent* AOwner) override;
  // Fires OnCreate.
  void AfterConstruction() override;
  // Fires OnDestroy and lets the window go, while the form is whole.
  void BeforeDestruction() override;
  ~TCommonCustomForm() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& AValue);
  int32_t ClientWidth() const { return FClientWidth; }
  int32_t ClientHeight() const { return FClientHeight; }
  void SetClientWidth(int32_t AValue) { SetClientSize(AValue, FClientHeight); }
  void SetClientHeight(int32_t AValue) { SetClientSize(FClientWidth, AValue); }
  void SetClientSize(int32_t AWidth, int32_t AHeight);
  TFill* Fill() const { return FFill; }
  void SetFill(TFill* AValue) { FFill->Assign(AValue); }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);
  TFmxFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFmxFormBorderStyle AValue) { FBorderStyle = AValue; }
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons AValue) { FBorderIcons = AValue; }
  TFormPosition Position() const { return FPosition; }
  void SetPosition(TFormPosition AValue) { FPosition = AValue; }

  void Show();
  void Hide() { SetVisible(false); }
  void BringToFront();
  // Asks OnCloseQuery, then OnClose what to do; hides or frees the form; closing the
  // main form ends the application's loop. A modal form is closed by its ModalResult
  // instead: Close sets it to mrCancel.
  void Close();
  // OnCloseQuery's answer (true without a handler).
  virtual bool CloseQuery();
  // Frees the form at the next pass of the application's loop (safe from its own events).
  void Release();

  // Shows the form and runs the application's loop until ModalResult is set (a button,
  // the program) and OnCloseQuery allows closing, or the application ends (mrCancel);
  // OnClose runs with the action caHide. The form is then hidden, or released when
  // OnClose chose caFree. Returns the ModalResult.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult AValue) { FModalResult = AValue; }
  bool IsModal() const { return FModal; }
  // The painted client area (repainted by PaintIfNeeded or PaintTo).
  TBitmap* Bitmap() const { return FBitmap; }
  // Paints the whole client area into Bitmap(); true when something was painted.
  bool PaintIfNeeded();
  void PaintTo(TBitmap* ABitmap);
  void Invalidate();
  bool NeedsPaint() const { return FNeedsPaint; }

  // Input from the window, in client coordinates.
  virtual void KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift);
  virtual void KeyUp(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift);
  virtual void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY);
  virtual void MouseMove(TShiftState AShift, float AX, float AY);
  virtual void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY);
  // The wheel turns for the control under the mouse (or the one holding it).
  virtual void MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled);
  // The control under APoint (client coordinates), nullptr for the form itself.
  IControl* ObjectAtPoint(const TPointF& APoint);
  // The control a drag over APoint is over, nullptr for none.
  IControl* FindTarget(const TPointF& APoint, const TDragObject& AData);
  // The control a running drag started from, and the one it is over (null when none).
  IControl* DragSource() const { return FDragging ? FDragSource : nullptr; }
  IControl* DragTarget() const { return FDragTarget; }
  // The control that takes the keys (a click on a control that can take them gives it
  // the focus); null for none.
  TControl* Focused() const { return FFocused; }
  void SetFocused(TControl* AControl);
  // The control whose popup (a drop-down list) shows above all others and takes the
  // mouse while it is open; a click elsewhere closes it. Null for none.
  TControl* PopupOwner() const { return FPopupOwner; }
  void SetPopupOwner(TControl* AControl);

  void AddUpdateRect(const TRectF& ARect) override;
  float GetSceneScale() const override { return 1; }
  void RealignControls() override { RealignChildren(); }
  void Loaded() override;

  // The platform window's own data (the window layer keeps its handle here).
  void* Handle() const { return FHandle; }
  void SetHandle(void* AValue) { FHandle = AValue; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnDestroy;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnResize;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;

 protected:
  void ChildrenChanged() override;
  // Forgets a control that goes wherever the input keeps it.
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  void RealignChildren();
  // The close step of a modal form once its ModalResult is set: false keeps it open.
  bool CloseModal();
  // Told when the control goes.
  void Watch(IControl* AControl);
  // A drag over APoint: leaves the target it is no longer over, enters the new one, and
  // asks it what a drop would do.
  void DragTo(const TPointF& APoint);
  // The drag ends at APoint: dropped on a target that accepts it, else left; then the
  // source is told the drag ended.
  void EndDrag(const TPointF& APoint);

  std::string FCaption;
  int32_t FClientWidth = 640;
  int32_t FClientHeight = 480;
  TFill* FFill = nullptr;
  bool FVisible = false;
  TBitmap* FBitmap = nullptr;
  bool FNeedsPaint = true;
  // The control that took the mouse down: it gets the moves and the release.
  IControl* FCaptured = nullptr;
  TPointF FMousePos;
  // A drag: made ready by a left button going down on an automatic control, running once
  // the mouse has moved far enough with the button held.
  IControl* FDragSource = nullptr;
  bool FDragging = false;
  TPointF FDragStart;
  // Where the drag was last over.
  TPointF FDragPoint;
  TDragObject FDragData;
  IControl* FDragTarget = nullptr;
  TDragOperation FDragOperation = TDragOperation::None;
  TControl* FFocused = nullptr;
  TControl* FPopupOwner = nullptr;
  bool FPopupPressed = false;
  void* FHandle = nullptr;
  TFmxFormBorderStyle FBorderStyle = TFmxFormBorderStyle::Sizeable;
  TBorderIcons FBorderIcons{biSystemMenu, biMinimize, biMaximize};
  TFormPosition FPosition = TFormPosition::DefaultPosOnly;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FReleaseAfterModal = false;
};

// Every form there is, owned by the application or by nobody, in the order made.
class TScreen {
 public:
  int FormCount() const { return int(FForms.size()); }
  TCommonCustomForm* Forms(int AIndex) const { return FForms.at(size_t(AIndex)); }
  // The innermost form shown modally, or null.
  TCommonCustomForm* ModalForm() const { return FModalForms.empty() ? nullptr : FModalForms.back(); }
  // Whether AForm may take input now: no modal form is up, or AForm is the innermost.
  bool AcceptsInput(const TCommonCustomForm* AForm) const { return FModalForms.empty() || FModalForms.back() == AForm; }
  // The visible form made last whose caption is ACaption, or null.
  TCommonCustomForm* FindForm(const std::string& ACaption) const;

 private:
  friend class TCommonCustomForm;
  friend class TApplication;
  // Frees the released forms whose release was not asked from inside a modal loop that
  // still runs (their events may still be on the stack).
  void FreeReleasedForms();

  std::vector<TCommonCustomForm*> FForms;
  std::vector<TCommonCustomForm*> FModalForms;
  struct TReleased {
    TCommonCustomForm* Form;
    size_t ModalDepth;
  };
  std::vector<TReleased> FReleased;
};

TScreen& Screen();

// The form AObject sits on (itself for a form), or null.
TCommonCustomForm* ParentFormOf(TFmxObject* AObject);

class TForm : public TCommonCustomForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
};

class TApplication : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Initialize() {}
  // Makes a form of class T owned by the application; AReference is set before the
  // form's constructor runs, so OnCreate can use it. The first form made is the main form.
  template <class T>
  void CreateForm(T*& AReference) {
    AReference = static_cast<T*>(T::ClassInfo()->NewInstance());
    CreateFormInstance(AReference);
  }
  TCommonCustomForm* MainForm() const { return FMainForm; }

  // Shows the main form and runs the loop until Terminate (or the main form closes).
  void Run();
  // One pass: window events, the main-thread queue, timers, released forms, painting.
  // Re-entrant.
  void ProcessMessages();
  // ProcessMessages, then waits for the next event or timer (at most AMaxWaitMs).
  void HandleMessage(int AMaxWaitMs = 100);
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Reports an exception from an event handler and lets the loop go on.
  void HandleException(const std::exception_ptr& AError);

  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& AValue) { FTitle = AValue; }
  // Frees every form (OnDestroy runs), last-made first.
  void DestroyForms();

  std::function<void(TObject* ASender, const std::exception_ptr& AError)> OnException;

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  void CreateFormInstance(TCommonCustomForm* AForm);

  TCommonCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  int FProcessing = 0;
  std::string FTitle;
};

TApplication& Application();

void InitializeForms();
void FinalizeForms();

}  // namespace vantrel
