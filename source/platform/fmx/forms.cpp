// Forms and the application's main loop.
#include "platform/fmx/forms.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/fmx/canvas.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/timer.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/log.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

// The window service every form and the main loop call through; each use checks it for null first,
// so with none set, forms keep their state but get no window, and HandleMessage waits on thread
// synchronisation instead of window events.
IFMXWindowService* GWindowService = nullptr;

// The registry of form text, by class name; each entry makes the text when asked, and std::less<>
// lets lookups take a string_view without building a std::string.
struct TFormResources {
  std::mutex Lock;
  std::map<std::string, std::function<std::string()>, std::less<>> Texts;
};

// A function-local static, so the registry exists on first use whatever order static objects are
// set up in.
TFormResources& FormResources() {
  static TFormResources LResources;
  return LResources;
}

}  // namespace

void SetWindowService(IFMXWindowService* AService) { GWindowService = AService; }
IFMXWindowService* WindowService() { return GWindowService; }

void RegisterFormResource(const std::string& AClassName, std::string AText) {
  // Wraps fixed text in a maker that hands back a copy on each call, so both overloads store the
  // same kind of entry.
  RegisterFormResource(AClassName, std::function<std::string()>([LText = std::move(AText)] { return LText; }));
}

void RegisterFormResource(const std::string& AClassName, std::function<std::string()> AMakeText) {
  TFormResources& LResources = FormResources();
  std::lock_guard LGuard(LResources.Lock);
  // Registering a class name again replaces its earlier entry.
  LResources.Texts[AClassName] = std::move(AMakeText);
}

void UnregisterFormResource(const std::string& AClassName) {
  TFormResources& LResources = FormResources();
  std::lock_guard LGuard(LResources.Lock);
  LResources.Texts.erase(AClassName);
}

// Copies the maker out under the lock and calls it only after the lock is released, so a maker
// that itself registers or looks up resources does not block on the non-recursive mutex; a missing
// entry and an empty function both give no text.
std::optional<std::string> FindFormResource(std::string_view AClassName) {
  std::function<std::string()> LMakeText;
  {
    TFormResources& LResources = FormResources();
    std::lock_guard LGuard(LResources.Lock);
    auto LIt = LResources.Texts.find(AClassName);
    if (LIt == LResources.Texts.end() || !LIt->second) return std::nullopt;
    LMakeText = LIt->second;
  }
  return LMakeText();
}

// ---------------------------------------------------------------------------

const TEnumTypeInfo* GetTypeInfo(const TFmxFormBorderStyle*) {
  static const TEnumTypeInfo LInfo("TFmxFormBorderStyle", {"None", "Single", "Sizeable", "ToolWindow", "SizeToolWin"},
                                   sizeof(TFmxFormBorderStyle));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TBorderIcon*) {
  static const TEnumTypeInfo LInfo("TBorderIcon", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"},
                                   sizeof(TBorderIcon));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TFormPosition*) {
  static const TEnumTypeInfo LInfo("TFormPosition",
                                   {"Designed", "Default", "DefaultPosOnly", "DefaultSizeOnly", "ScreenCenter",
                                    "DesktopCenter", "MainFormCenter", "OwnerFormCenter"},
                                   sizeof(TFormPosition));
  return &LInfo;
}

TScreen& Screen() {
  static TScreen LScreen;
  return LScreen;
}

// Frees each released form once no modal loop opened after its release is still running. For
// example, a form released while one form is modal gets ModalDepth 1. If a second modal form then
// opens, the size is 2 and 1 < 2 keeps the form. When that loop ends, the size is back to 1 and
// the form is freed.
void TScreen::FreeReleasedForms() {
  for (size_t I = 0; I < FReleased.size();) {
    if (FReleased[I].ModalDepth < FModalForms.size()) {
      ++I;
      continue;
    }
    TCommonCustomForm* LForm = FReleased[I].Form;
    // The entry is erased before Free, so the destructor's erase_if finds nothing to remove under
    // the loop's feet.
    FReleased.erase(FReleased.begin() + ptrdiff_t(I));
    LForm->Free();  // its destructor may release others: look from the start again
    I = 0;
  }
}

// Starts at the object itself, so a form passed in returns itself; null when no form is found up
// the chain.
TCommonCustomForm* ParentFormOf(TFmxObject* AObject) {
  for (TFmxObject* LObject = AObject; LObject; LObject = LObject->Parent())
    if (auto* LForm = dynamic_cast<TCommonCustomForm*>(LObject)) return LForm;
  return nullptr;
}

// Searches newest first, because Construct appends each form; only visible forms with an exactly
// equal caption match.
TCommonCustomForm* TScreen::FindForm(const std::string& ACaption) const {
  for (auto LIt = FForms.rbegin(); LIt != FForms.rend(); ++LIt)
    if ((*LIt)->Visible() && (*LIt)->Caption() == ACaption) return *LIt;
  return nullptr;
}

// ---------------------------------------------------------------------------

const TEnumTypeInfo* GetTypeInfo(const TBrushKind*) {
  static const TEnumTypeInfo LInfo("TBrushKind", {"None", "Solid"}, sizeof(TBrushKind));
  return &LInfo;
}

// Kind and Color each have a default, Solid and White, which the writer uses to skip values equal
// to them.
TClass TFill::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TFill>("TBrush", "FMX.Graphics", TPersistent::ClassInfo())
                                  .Property("Kind", &TFill::Kind, &TFill::SetKind).Default(TBrushKind::Solid)
                                  .Property("Color", &TypeInfoAlphaColor, &TFill::Color, &TFill::SetColor)
                                  .Default(TAlphaColors::White)
                                  .Build();
  return LInfo;
}

// Both setters notify only on a real change; a form's own fill has OnChange bound to Invalidate in
// Construct.
void TFill::SetKind(TBrushKind AValue) {
  if (FKind == AValue) return;
  FKind = AValue;
  if (OnChange) OnChange(this);
}

void TFill::SetColor(TAlphaColor AValue) {
  if (FColor == AValue) return;
  FColor = AValue;
  if (OnChange) OnChange(this);
}

// Copies the fields directly rather than through the setters, so OnChange fires once for both,
// even when nothing differed; any other source goes to the base Assign.
void TFill::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TFill*>(ASource)) {
    FKind = LSource->FKind;
    FColor = LSource->FColor;
    if (OnChange) OnChange(this);
    return;
  }
  TPersistent::Assign(ASource);
}

// ---------------------------------------------------------------------------

TClass TCommonCustomForm::ClassInfo() {
  // The reader sets these properties in file order through the setters below; the events are
  // stored and read by method name.
  static const TClass LInfo =
      TClassBuilder<TCommonCustomForm>("TCommonCustomForm", "FMX.Forms", TFmxObject::ClassInfo())
          .Property("Caption", &TCommonCustomForm::Caption, &TCommonCustomForm::SetCaption)
          .Property("ClientHeight", &TCommonCustomForm::ClientHeight, &TCommonCustomForm::SetClientHeight)
          .Property("ClientWidth", &TCommonCustomForm::ClientWidth, &TCommonCustomForm::SetClientWidth)
          .Property("Fill", &TCommonCustomForm::Fill, &TCommonCustomForm::SetFill)
          .Property("Visible", &TCommonCustomForm::Visible, &TCommonCustomForm::SetVisible).Default(false)
          .Property("BorderStyle", &TCommonCustomForm::BorderStyle, &TCommonCustomForm::SetBorderStyle)
          .Default(TFmxFormBorderStyle::Sizeable)
          .Property("BorderIcons", &TCommonCustomForm::BorderIcons, &TCommonCustomForm::SetBorderIcons)
          .Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize})
          .Property("Position", &TCommonCustomForm::Position, &TCommonCustomForm::SetPosition)
          .Default(TFormPosition::DefaultPosOnly)
          .Event("OnCreate", &TCommonCustomForm::OnCreate)
          .Event("OnShow", &TCommonCustomForm::OnShow)
          .Event("OnHide", &TCommonCustomForm::OnHide)
          .Event("OnDestroy", &TCommonCustomForm::OnDestroy)
          .Event("OnCloseQuery", &TCommonCustomForm::OnCloseQuery)
          .Event("OnClose", &TCommonCustomForm::OnClose)
          .Event("OnResize", &TCommonCustomForm::OnResize)
          .Event("OnKeyDown", &TCommonCustomForm::OnKeyDown)
          .Event("OnKeyUp", &TCommonCustomForm::OnKeyUp)
          .Event("OnMouseDown", &TCommonCustomForm::OnMouseDown)
          .Event("OnMouseMove", &TCommonCustomForm::OnMouseMove)
          .Event("OnMouseUp", &TCommonCustomForm::OnMouseUp)
          .Event("OnMouseWheel", &TCommonCustomForm::OnMouseWheel)
          .Build();
  return LInfo;
}

// The form registers with Screen and makes its Fill and Bitmap before reading its form text,
// because that text may set Fill properties. The resource is read with this form as root, so the
// text's top object fills this form instead of creating a new one.
void TCommonCustomForm::Construct(TComponent* AOwner) {
  TFmxObject::Construct(AOwner);
  Screen().FForms.push_back(this);
  FFill = New<TFill>();
  FFill->OnChange = [this](TObject*) { Invalidate(); };
  FBitmap = New<TBitmap>();
  if (const std::optional<std::string> LText = FindFormResource(ClassName())) TReader::ReadComponent(*LText, this);
}

// OnCreate runs only after construction ends, so it sees the components and properties read from
// the form text; it is skipped while designing.
void TCommonCustomForm::AfterConstruction() {
  TFmxObject::AfterConstruction();
  if (OnCreate && !IsDesigning()) OnCreate(this);
}

// The window is destroyed here, while the form is still whole, before the base class tears down
// its components.
void TCommonCustomForm::BeforeDestruction() {
  if (!IsDestroying() && OnDestroy) OnDestroy(this);
  if (FHandle && GWindowService) GWindowService->DestroyHandle(this);
  FHandle = nullptr;
  TFmxObject::BeforeDestruction();
}

TCommonCustomForm::~TCommonCustomForm() {
  SetWatchResults(FModalResult);  // a watch of ShowModal ends the loop with it
  // Drops the form from every Screen list, so FindForm, the paint loop and FreeReleasedForms never
  // reach a freed form.
  TScreen& LScreen = Screen();
  std::erase(LScreen.FForms, this);
  std::erase(LScreen.FModalForms, this);
  std::erase_if(LScreen.FReleased, [this](const TScreen::TReleased& R) { return R.Form == this; });
  FreeAndNil(FFill);
  FreeAndNil(FBitmap);
}


// The caption goes to the window only once a handle exists.
void TCommonCustomForm::SetCaption(const std::string& AValue) {
  if (FCaption == AValue) return;
  FCaption = AValue;
  if (FHandle && GWindowService) GWindowService->SetCaption(this, FCaption);
}

// Negative sizes become 0: SetClientSize(-5, 300) gives width 0. An unchanged size returns before
// realigning, so OnResize does not fire. OnResize is skipped while loading. The handler is copied
// and watched, so the form is not touched after a handler frees it.
void TCommonCustomForm::SetClientSize(int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FClientWidth && AHeight == FClientHeight) return;
  FClientWidth = AWidth;
  FClientHeight = AHeight;
  if (FHandle && GWindowService) GWindowService->SetClientSize(this, AWidth, AHeight);
  RealignChildren();
  if (!IsLoading())
    if (const TNotifyEvent LEvent = OnResize) {
      const TFreeWatch LWatch(this);
      LEvent(this);  // may free the form
      if (LWatch.Freed()) return;
    }
  Invalidate();
}

// While loading, only the flag is stored; the handle and the OnShow or OnHide event come only from
// later changes.
void TCommonCustomForm::SetVisible(bool AValue) {
  if (FVisible == AValue) return;
  FVisible = AValue;
  if (IsLoading()) return;
  if (AValue) {
    if (!FHandle && GWindowService) GWindowService->CreateHandle(this);
    Invalidate();
    if (const TNotifyEvent LEvent = OnShow) LEvent(this);  // a copy: the handler may free the form
  } else {
    if (FHandle && GWindowService) GWindowService->DestroyHandle(this);
    FHandle = nullptr;
    if (const TNotifyEvent LEvent = OnHide) LEvent(this);
  }
}

void TCommonCustomForm::Show() { SetVisible(true); }

void TCommonCustomForm::BringToFront() {
  if (FHandle && GWindowService) GWindowService->BringToFront(this);
}

bool TCommonCustomForm::CloseQuery() {
  bool LCanClose = true;
  if (const TCloseQueryEvent LEvent = OnCloseQuery) LEvent(this, LCanClose);  // may free the form
  return LCanClose;
}

// Only records the form, with the current modal depth, and hides it; freeing waits for
// FreeReleasedForms, so the handler that called Release can finish with the form still alive. A
// second Release adds no duplicate.
void TCommonCustomForm::Release() {
  TScreen& LScreen = Screen();
  if (std::none_of(LScreen.FReleased.begin(), LScreen.FReleased.end(),
                   [this](const TScreen::TReleased& R) { return R.Form == this; }))
    LScreen.FReleased.push_back({this, LScreen.FModalForms.size()});
  Hide();
}

// A modal form only gets a result here (mrCancel when none), and the ShowModal loop then runs
// CloseModal. Otherwise OnCloseQuery can veto, and OnClose picks the action, which starts as
// caHide; caNone keeps the form.
void TCommonCustomForm::Close() {
  if (FModal) {
    if (FModalResult == mrNone) FModalResult = mrCancel;
    return;
  }
  // Its handlers (OnCloseQuery, OnClose, OnHide) may free the form.
  const TFreeWatch LWatch(this);
  if (!CloseQuery() || LWatch.Freed()) return;
  TCloseAction LAction = caHide;
  if (const TCloseEvent LEvent = OnClose) LEvent(this, LAction);
  if (LWatch.Freed() || LAction == caNone) return;
  // Closing the main form ends the application whatever action was chosen: it is hidden, not
  // freed, even for caFree.
  if (Application().MainForm() == this) {
    Application().Terminate();
    Hide();
    return;
  }
  if (LAction == caFree) {
    Free();
    return;
  }
  Hide();
}

// Returns true when the modal loop should end. A veto by OnCloseQuery leaves caNone, which resets
// the result to mrNone so the loop keeps running. caFree is not done here; it becomes a Release
// once the loop has ended.
bool TCommonCustomForm::CloseModal() {
  // Run from the modal loop: a handler that frees the form ends it.
  const TFreeWatch LWatch(this);
  TCloseAction LAction = caNone;
  if (CloseQuery()) {
    if (LWatch.Freed()) return true;
    LAction = caHide;
    if (const TCloseEvent LEvent = OnClose) LEvent(this, LAction);
  }
  if (LWatch.Freed()) return true;
  if (LAction == caNone) {
    FModalResult = mrNone;
    return false;
  }
  FReleaseAfterModal = LAction == caFree;
  return true;
}

// Runs a nested message loop until a result is accepted, the application terminates, the form is
// hidden, or a handler frees it. LEnd's destructor undoes the modal state on every exit, including
// an exception from HandleMessage.
TModalResult TCommonCustomForm::ShowModal() {
  if (FModal) throw EInvalidOperation("Cannot make a visible window modal");
  std::vector<TCommonCustomForm*>& LModalForms = Screen().FModalForms;
  FModalResult = mrNone;
  FReleaseAfterModal = false;
  FModal = true;
  LModalForms.push_back(this);
  // A handler run by the loop may free the form: the loop then ends with the result the
  // form had (cancel when none), touching nothing of it.
  const TFreeWatch LModalEnd(this);
  // However the loop ends, the form is no longer modal and not shown.
  struct TEnd {
    TCommonCustomForm* Form;
    const TFreeWatch& End;
    ~TEnd() {
      if (End.Freed()) return;
      // FModal is cleared and the form leaves the modal list before any Release, so Release
      // records the lowered depth. With one modal form, that depth is 0, and the next
      // FreeReleasedForms pass frees the form.
      Form->FModal = false;
      std::erase(Screen().FModalForms, Form);
      Form->Hide();  // OnHide may free it
      if (!End.Freed() && Form->FReleaseAfterModal) Form->Release();
    }
  } LEnd{this, LModalEnd};
  Show();
  TApplication& LApplication = Application();
  if (!LModalEnd.Freed()) BringToFront();  // OnShow may have freed it
  while (!LModalEnd.Freed()) {  // or a handler the loop runs
    if (LApplication.Terminated()) {
      FModalResult = mrCancel;
      break;
    }
    // Close or a handler sets FModalResult; CloseModal may refuse it by putting it back to mrNone.
    if (FModalResult != mrNone && CloseModal()) break;  // true too when its handlers freed the form
    // Hidden by the program, the form cannot be answered any more.
    if (!FVisible) {
      if (FModalResult == mrNone) FModalResult = mrCancel;
      break;
    }
    // Waits for and handles one round of events, timers and painting, during which the handlers
    // that end the loop run.
    LApplication.HandleMessage();
  }
  // A freed form is never read: the watch carries the result the destructor passed to
  // SetWatchResults, and mrNone becomes mrCancel.
  if (LModalEnd.Freed()) return LModalEnd.Result() == mrNone ? mrCancel : LModalEnd.Result();
  return FModalResult;
}

// FreeNotification makes Notification clear FFocused if the control is freed; both the old and new
// controls repaint so their focus drawing updates.
void TCommonCustomForm::SetFocused(TControl* AControl) {
  if (FFocused == AControl) return;
  TControl* LOld = FFocused;
  FFocused = AControl;
  if (AControl) FreeNotification(AControl);
  if (LOld) LOld->Repaint();
  if (AControl) AControl->Repaint();
}

// The old owner is told to close its popup only after the pointer has moved on, and any press in
// progress on the popup is forgotten.
void TCommonCustomForm::SetPopupOwner(TControl* AControl) {
  if (FPopupOwner == AControl) return;
  TControl* LOld = FPopupOwner;
  FPopupOwner = AControl;
  FPopupPressed = false;
  if (AControl) FreeNotification(AControl);
  if (LOld) LOld->ClosePopup();
  Invalidate();
}

void TCommonCustomForm::Loaded() {
  TFmxObject::Loaded();
  RealignChildren();
}

void TCommonCustomForm::ChildrenChanged() {
  TFmxObject::ChildrenChanged();
  RealignChildren();
}

// Arranging is skipped while loading or destroying; Loaded calls this once reading ends, so a form
// read from text is arranged once, not once per property.
void TCommonCustomForm::RealignChildren() {
  if (IsLoading() || IsDestroying()) return;
  TControl::ArrangeControls(ChildList(), TRectF(0, 0, static_cast<float>(FClientWidth), static_cast<float>(FClientHeight)));
  Invalidate();
}

// Only marks the form; the painting happens in ProcessMessages through PaintIfNeeded, and Wake
// cuts short a wait in HandleEvents so that comes soon.
void TCommonCustomForm::Invalidate() {
  FNeedsPaint = true;
  if (GWindowService && FHandle) GWindowService->Wake();
}

void TCommonCustomForm::AddUpdateRect(const TRectF&) { Invalidate(); }

// The bitmap follows the client size, and a fill of kind None clears to transparent. Children are
// painted in list order, so later ones cover earlier ones. The popup is painted last, on top.
// EndScene runs on the error path too.
void TCommonCustomForm::PaintTo(TBitmap* ABitmap) {
  ABitmap->SetSize(FClientWidth, FClientHeight);
  TCanvas* LCanvas = ABitmap->Canvas();
  if (!LCanvas->BeginScene()) return;
  try {
    LCanvas->Clear(FFill->Kind() == TBrushKind::None ? TAlphaColors::Null : FFill->Color());
    for (TFmxObject* LObject : ChildList())
      if (auto* LControl = dynamic_cast<TControl*>(LObject)) LControl->PaintTo(LCanvas, LControl->Position()->Point());
    if (FPopupOwner) FPopupOwner->PaintPopup(LCanvas);
  } catch (...) {
    LCanvas->EndScene();
    throw;
  }
  LCanvas->EndScene();
}

// The flag is cleared before painting, so an Invalidate raised while painting is kept for the next
// pass.
bool TCommonCustomForm::PaintIfNeeded() {
  if (!FNeedsPaint) return false;
  FNeedsPaint = false;
  PaintTo(FBitmap);
  return true;
}

namespace {

// Pixels the mouse moves with the button held before a press becomes a drag.
constexpr float DragThreshold = 4;

// The first control that AQuery finds among AChildren, the last child first.
template <class F>
IControl* FirstControlOf(const std::vector<TFmxObject*>& AChildren, F AQuery) {
  // Walks backwards because children painted later lie on top, so the topmost control under the
  // point wins.
  for (auto LIt = AChildren.rbegin(); LIt != AChildren.rend(); ++LIt)
    if (auto* LControl = dynamic_cast<TControl*>(*LIt))
      if (IControl* LHit = AQuery(LControl)) return LHit;
  return nullptr;
}

}  // namespace

IControl* TCommonCustomForm::ObjectAtPoint(const TPointF& APoint) {
  return FirstControlOf(ChildList(), [&](TControl* AControl) { return AControl->ObjectAtPoint(APoint); });
}

IControl* TCommonCustomForm::FindTarget(const TPointF& APoint, const TDragObject& AData) {
  return FirstControlOf(ChildList(), [&](TControl* AControl) { return AControl->FindTarget(APoint, AData); });
}

// Lets Notification forget a captured, dragged or target control when its component is freed.
void TCommonCustomForm::Watch(IControl* AControl) {
  if (auto* LComponent = AControl ? dynamic_cast<TComponent*>(AControl->GetObject()) : nullptr)
    FreeNotification(LComponent);
}

// Each pointer the form holds to input targets is cleared when its component goes; losing the drag
// source also ends the drag.
void TCommonCustomForm::Notification(TComponent* AComponent, TOperation AOperation) {
  TFmxObject::Notification(AComponent, AOperation);
  if (AOperation != opRemove) return;
  auto Forget = [AComponent](IControl*& AControl) {
    if (AControl && AControl->GetObject() == AComponent) AControl = nullptr;
  };
  Forget(FCaptured);
  Forget(FDragTarget);
  Forget(FDragSource);
  if (!FDragSource) FDragging = false;
  if (FDragData.Source == AComponent) FDragData.Source = nullptr;
  if (AComponent == FFocused) FFocused = nullptr;
  if (AComponent == FPopupOwner) FPopupOwner = nullptr;
}

// The form's own input handlers run first; one may free the form (a key or a click that
// closes it), and then the input goes no further.

void TCommonCustomForm::KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) {
  // The form's handler may zero both AKey and AKeyChar to consume the key; otherwise it goes to
  // the focused control only when that control is shown.
  const TFreeWatch LWatch(this);
  if (const TKeyEvent LEvent = OnKeyDown) LEvent(this, AKey, AKeyChar, AShift);
  if (LWatch.Freed()) return;
  if ((AKey || AKeyChar) && FFocused && FFocused->ParentedVisible()) FFocused->KeyDown(AKey, AKeyChar, AShift);
}

// Key releases reach only the form's own handler, never the focused control.
void TCommonCustomForm::KeyUp(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) {
  if (const TKeyEvent LEvent = OnKeyUp) LEvent(this, AKey, AKeyChar, AShift);
}

// An open popup takes every press: inside it the press goes to the popup in popup coordinates,
// outside it the popup only closes. Otherwise the control hit is captured until the release,
// focused if it can be, and noted as a drag source when it drags automatically.
void TCommonCustomForm::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  FMousePos = {AX, AY};
  const TFreeWatch LWatch(this);
  if (const TMouseEvent LEvent = OnMouseDown) LEvent(this, AButton, AShift, AX, AY);
  if (LWatch.Freed()) return;
  if (FPopupOwner) {
    const TRectF LPopup = FPopupOwner->PopupRect();
    if (LPopup.Contains({AX, AY})) {
      FPopupPressed = true;
      FPopupOwner->PopupMouseDown(AButton, AShift, AX - LPopup.Left, AY - LPopup.Top);
    } else {
      SetPopupOwner(nullptr);  // a click elsewhere only closes the popup
    }
    return;
  }
  IControl* LTarget = ObjectAtPoint(FMousePos);
  FCaptured = LTarget;
  if (!LTarget) return;
  Watch(LTarget);
  if (auto* LControl = dynamic_cast<TControl*>(LTarget->GetObject()); LControl && LControl->CanFocus())
    SetFocused(LControl);
  if (AButton == mbLeft && !FDragging && LTarget->GetDragMode() == TDragMode::dmAutomatic) {
    FDragSource = LTarget;
    FDragStart = FMousePos;
  }
  const TPointF LLocal = LTarget->ScreenToLocal(FMousePos);
  LTarget->MouseDown(AButton, AShift, LLocal.X, LLocal.Y);
}

void TCommonCustomForm::MouseMove(TShiftState AShift, float AX, float AY) {
  FMousePos = {AX, AY};
  const TFreeWatch LWatch(this);
  if (const TMouseMoveEvent LEvent = OnMouseMove) LEvent(this, AShift, AX, AY);
  if (LWatch.Freed()) return;
  if (FPopupOwner) {
    const TRectF LPopup = FPopupOwner->PopupRect();
    if (FPopupPressed || LPopup.Contains({AX, AY})) FPopupOwner->PopupMouseMove(AShift, AX - LPopup.Left, AY - LPopup.Top);
    return;
  }
  // Movement is measured by its larger axis. From a press at (10,10), (13,12) gives 3 and no drag
  // yet; (14,10) gives 4 and starts it.
  if (FDragSource && !FDragging && AShift.Contains(ssLeft) &&
      std::max(std::abs(AX - FDragStart.X), std::abs(AY - FDragStart.Y)) >= DragThreshold) {
    FDragging = true;
    FDragData = TDragObject{FDragSource->GetObject(), {}, TValue()};
    FDragTarget = nullptr;
    FDragOperation = TDragOperation::None;
  }
  if (FDragging) {
    DragTo(FMousePos);
    return;
  }
  // A captured control keeps getting moves even after the mouse leaves it.
  if (IControl* LTarget = FCaptured ? FCaptured : ObjectAtPoint(FMousePos)) {
    const TPointF LLocal = LTarget->ScreenToLocal(FMousePos);
    LTarget->MouseMove(AShift, LLocal.X, LLocal.Y);
  }
}

void TCommonCustomForm::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  FMousePos = {AX, AY};
  const TFreeWatch LWatch(this);
  if (const TMouseEvent LEvent = OnMouseUp) LEvent(this, AButton, AShift, AX, AY);
  if (LWatch.Freed()) return;
  // A press that began on the popup ends there, even if the popup has closed meanwhile.
  if (FPopupPressed) {
    FPopupPressed = false;
    if (FPopupOwner) {
      const TRectF LPopup = FPopupOwner->PopupRect();
      FPopupOwner->PopupMouseUp(AButton, AShift, AX - LPopup.Left, AY - LPopup.Top);
    }
    return;
  }
  // Releasing the left button ends a drag; the control under the mouse gets no MouseUp.
  if (FDragging && AButton == mbLeft) {
    // The release ends the drag: the source hears of it through DragEnd.
    FCaptured = nullptr;
    EndDrag(FMousePos);
    return;
  }
  // A left release with no drag in progress drops the drag candidate from the press.
  if (AButton == mbLeft) FDragSource = nullptr;
  IControl* LTarget = FCaptured ? FCaptured : ObjectAtPoint(FMousePos);
  FCaptured = nullptr;
  if (LTarget) {
    const TPointF LLocal = LTarget->ScreenToLocal(FMousePos);
    LTarget->MouseUp(AButton, AShift, LLocal.X, LLocal.Y);
  }
}

// The form's handler can set AHandled to keep the wheel from the popup and the controls.
void TCommonCustomForm::MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) {
  const TFreeWatch LWatch(this);
  if (const TMouseWheelEvent LEvent = OnMouseWheel) LEvent(this, AShift, AWheelDelta, AHandled);
  if (LWatch.Freed() || AHandled) return;
  if (FPopupOwner) {
    if (FPopupOwner->PopupRect().Contains(FMousePos)) FPopupOwner->PopupMouseWheel(AShift, AWheelDelta, AHandled);
    return;
  }
  if (IControl* LTarget = FCaptured ? FCaptured : ObjectAtPoint(FMousePos))
    LTarget->MouseWheel(AShift, AWheelDelta, AHandled);
}

void TCommonCustomForm::DragTo(const TPointF& APoint) {
  // Handlers may free any control involved: the members are cleared when they go, so they
  // are read again after each call.
  FDragPoint = APoint;
  IControl* LTarget = FindTarget(APoint, FDragData);
  // On a new target, the old one gets DragLeave first and the new one DragEnter; the operation
  // resets until the new target's DragOver sets it.
  if (LTarget != FDragTarget) {
    if (IControl* LLeft = FDragTarget) {
      FDragTarget = nullptr;
      LLeft->DragLeave();
    }
    FDragTarget = LTarget;
    FDragOperation = TDragOperation::None;
    if (!LTarget) return;
    Watch(LTarget);
    LTarget->DragEnter(FDragData, LTarget->ScreenToLocal(APoint));
  }
  if (IControl* LOver = FDragTarget) {
    TDragOperation LOperation = TDragOperation::None;
    LOver->DragOver(FDragData, LOver->ScreenToLocal(APoint), LOperation);
    FDragOperation = LOperation;
  }
}

// A drop happens only when the last DragOver gave an operation; otherwise the target only gets
// DragLeave. The drag state is reset before DragEnd, so its handler sees no drag in progress.
void TCommonCustomForm::EndDrag(const TPointF& APoint) {
  // Released where it last moved, the target has already said what a drop would do.
  if (APoint != FDragPoint) DragTo(APoint);
  if (IControl* LTarget = FDragTarget) {
    FDragTarget = nullptr;
    if (FDragOperation != TDragOperation::None)
      LTarget->DragDrop(FDragData, LTarget->ScreenToLocal(APoint));
    else
      LTarget->DragLeave();
  }
  IControl* LSource = FDragSource;
  FDragSource = nullptr;
  FDragging = false;
  FDragData = TDragObject{};
  if (LSource) LSource->DragEnd();
}

TClass TForm::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TForm>("TForm", "FMX.Forms", TCommonCustomForm::ClassInfo()).Build();
  return LInfo;
}

// ---------------------------------------------------------------------------

TClass TApplication::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TApplication>("TApplication", "FMX.Forms", TComponent::ClassInfo()).Build();
  return LInfo;
}

// Made on first use with no owner and never freed here; its forms are freed by DestroyForms.
TApplication& Application() {
  static TApplication* LApplication = New<TApplication>(nullptr);
  return *LApplication;
}

// The first form made without error becomes the main form. On failure, the half-made form is
// freed, an error from that Free is dropped, and the original error goes on.
void TApplication::CreateFormInstance(TCommonCustomForm* AForm) {
  try {
    AForm->Construct(this);
    AForm->AfterConstruction();
  } catch (...) {
    // The half-made form goes as every form goes: OnDestroy, then its components while it
    // is whole (they may still look at it); the first error is the one that goes on.
    try {
      AForm->Free();
    } catch (...) {
    }
    throw;
  }
  if (!FMainForm) FMainForm = AForm;
}

void TApplication::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  // Drops the main-form pointer when that form is removed, so Close and Run never reach it after
  // it is freed.
  if (AOperation == opRemove && AComponent == FMainForm) FMainForm = nullptr;
}

// Released forms are moved out first because each Free's destructor erases from FReleased; clear
// leaves the moved-from vector in a known empty state.
void TApplication::DestroyForms() {
  DestroyComponents();
  FMainForm = nullptr;
  // Released forms that no loop pass freed yet go too.
  std::vector<TScreen::TReleased> LReleased = std::move(Screen().FReleased);
  Screen().FReleased.clear();
  for (const TScreen::TReleased& R : LReleased) R.Form->Free();
}

// FTerminated is reset, so Run can be started again after an earlier Terminate.
void TApplication::Run() {
  FTerminated = false;
  if (FMainForm) FMainForm->Show();
  while (!FTerminated) HandleMessage();
}

// One pass handles window events, thread calls and timers, then frees released forms, then paints
// and presents the visible forms that were marked. The first error ends the pass and goes to
// HandleException; FProcessing is decremented on both paths.
void TApplication::ProcessMessages() {
  ++FProcessing;
  try {
    if (GWindowService) GWindowService->HandleEvents(0);
    TThread::CheckSynchronize();
    TTimer::ProcessTimers();
    TScreen& LScreen = Screen();
    LScreen.FreeReleasedForms();
    // FormCount is read on each step because a paint or a handler run earlier may have changed the
    // form list.
    for (int I = 0; I < LScreen.FormCount(); ++I) {
      TCommonCustomForm* LForm = LScreen.Forms(I);
      if (LForm->Visible() && LForm->PaintIfNeeded() && GWindowService && LForm->Handle())
        GWindowService->Present(LForm);
    }
  } catch (...) {
    --FProcessing;
    HandleException(std::current_exception());
    return;
  }
  --FProcessing;
}

// The wait is capped by the next timer. With AMaxWaitMs 100 and a timer due in 30 ms, it waits 30;
// a negative value means no timer is due. A wait of zero or less returns at once.
void TApplication::HandleMessage(int AMaxWaitMs) {
  ProcessMessages();
  // Timers fire only inside ProcessMessages, where handler failures are caught; one that
  // came due while painting makes the wait zero and fires on the next round.
  const int64_t LNextTimer = TTimer::MsUntilNextDue(TTimer::NowMs());
  int LWait = AMaxWaitMs;
  if (LNextTimer >= 0 && LNextTimer < LWait) LWait = static_cast<int>(LNextTimer);
  if (LWait <= 0) return;
  if (GWindowService)
    GWindowService->HandleEvents(LWait);
  else
    TThread::CheckSynchronize(static_cast<uint32_t>(LWait));
}

// Wake ends any wait in progress so the loop sees the flag without waiting for the next event.
void TApplication::Terminate() {
  FTerminated = true;
  if (GWindowService) GWindowService->Wake();
}

// A set OnException takes every error. Otherwise EAbort is dropped silently and everything else is
// logged.
void TApplication::HandleException(const std::exception_ptr& AError) {
  if (OnException) {
    OnException(this, AError);
    return;
  }
  try {
    std::rethrow_exception(AError);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    Log.d("<ERROR> %s", std::string(E.what()));
  } catch (...) {
    Log.d("<ERROR> unknown exception");
  }
}

void InitializeForms() { RegisterClasses({TForm::ClassInfo()}); }

// Forms are freed before the TForm class is unregistered.
void FinalizeForms() {
  Application().DestroyForms();
  UnRegisterClass(TForm::ClassInfo());
}

}  // namespace vantrel
