// List boxes and combo boxes.
#include "platform/fmx/list_box.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/fmx/canvas.h"
#include "platform/fmx/forms.h"

namespace vantrel {

namespace {

// Inset of the item text from the left and right edges of its row.
constexpr float CItemIndent = 6;
// CSelectedColor fills the selected rows of a list box and the hot row of an open combo list.
// CHotColor fills the combo's chosen row in its list when that row is not hot.
constexpr TAlphaColor CSelectedColor = 0xFFCCE8FF;
constexpr TAlphaColor CHotColor = 0xFFE5F3FF;
// Up and Down are the only keys either control handles; any other key passes through to the
// inherited handler unchanged.
enum : uint16_t { vkUp = 38, vkDown = 40 };

// Draws one row. A Null background leaves whatever lies beneath uncovered. The text is drawn in
// black, left-aligned and centred vertically, within the row narrowed by CItemIndent on each side.
void PaintItem(TCanvas* ACanvas, const TRectF& ARect, const std::string& AText, TAlphaColor ABackground,
               float AOpacity) {
  if (ABackground != TAlphaColors::Null) {
    ACanvas->Fill.Kind = TBrushKind::Solid;
    ACanvas->Fill.Color = ABackground;
    ACanvas->FillRect(ARect, AOpacity);
  }
  // Resets the font so a font left on the canvas by earlier painting does not carry over to the
  // rows.
  ACanvas->Font = TFont();
  ACanvas->Fill.Kind = TBrushKind::Solid;
  ACanvas->Fill.Color = TAlphaColors::Black;
  ACanvas->FillText(TRectF(ARect.Left + CItemIndent, ARect.Top, ARect.Right - CItemIndent, ARect.Bottom), AText,
                    false, AOpacity, {}, TTextAlign::Leading, TTextAlign::Center);
}

}  // namespace

// ---------------------------------------------------------------------------

TClass TListBox::ClassInfo() {
  // The defaults registered for the properties match Construct's 200 by 200 and FItemHeight's
  // initial 22.
  static const TClass LInfo = TClassBuilder<TListBox>("TListBox", "FMX.ListBox", TControl::ClassInfo())
                                  .Property("Width", &TListBox::Width, &TListBox::SetWidth).Default(200.0f)
                                  .Property("Height", &TListBox::Height, &TListBox::SetHeight).Default(200.0f)
                                  .Property("MultiSelect", &TListBox::MultiSelect, &TListBox::SetMultiSelect)
                                  .Default(false)
                                  .Property("ItemHeight", &TListBox::ItemHeight, &TListBox::SetItemHeight)
                                  .Default(22.0f)
                                  .Event("OnChange", &TListBox::OnChange)
                                  .Event("OnDblClick", &TListBox::OnDblClick)
                                  .Field("FItems", &TListBox::FItems)
                                  .Field("FItemIndex", &TListBox::FItemIndex)
                                  .Field("FMultiSelect", &TListBox::FMultiSelect)
                                  .Field("FItemHeight", &TListBox::FItemHeight)
                                  .Field("OnChange", &TListBox::OnChange)
                                  .Field("OnDblClick", &TListBox::OnDblClick)
                                  .Build();
  return LInfo;
}

void TListBox::Construct(TComponent* AOwner) {
  TControl::Construct(AOwner);
  SetSize(200, 200);
}

// Every change of the selection ends here. OnChange is held back while the component is loading,
// so state read from a stream does not fire events.
void TListBox::Changed() {
  Repaint();
  if (!IsLoading()) RaiseEvent(OnChange);
}

// Replaces every item, clears the whole selection and scrolls back to the top. OnChange fires even
// when nothing had been selected before.
void TListBox::SetItems(const std::vector<std::string>& AItems) {
  FItems = AItems;
  FSelected.assign(FItems.size(), false);
  FItemIndex = FAnchor = -1;
  FTopIndex = 0;
  Changed();
}

// FSelected grows with FItems, so both keep the same length. Nothing is selected by this call, so
// only a repaint is needed.
int TListBox::AddItem(const std::string& AText) {
  FItems.push_back(AText);
  FSelected.push_back(false);
  Repaint();
  return Count() - 1;
}

// Items after the removed one move up by one, and FItemIndex follows them: with FItemIndex 5,
// deleting item 2 gives 4. The anchor restarts at the new item index.
void TListBox::DeleteItem(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  const bool LWasSelected = FSelected[size_t(AIndex)];
  FItems.erase(FItems.begin() + AIndex);
  FSelected.erase(FSelected.begin() + AIndex);
  if (FItemIndex == AIndex)
    FItemIndex = -1;
  else if (FItemIndex > AIndex)
    --FItemIndex;
  FAnchor = FItemIndex;
  // Re-clamps the top row to the shorter list. With 10 items, 5 rows shown and top 5, the list
  // drops to 9 items and the top becomes 4.
  SetTopIndex(FTopIndex);
  // The set of selected items has changed only if the removed item was one of them.
  if (LWasSelected)
    Changed();
  else
    Repaint();
}

void TListBox::Clear() { SetItems({}); }

// Leaves at most AIndex selected, and makes it both the item index and the anchor. An out-of-range
// AIndex clears everything and sets both to -1. This raises no event; callers do that.
void TListBox::SelectOnly(int AIndex) {
  std::fill(FSelected.begin(), FSelected.end(), false);
  if (AIndex >= 0 && AIndex < Count()) FSelected[size_t(AIndex)] = true;
  FItemIndex = FAnchor = AIndex >= 0 && AIndex < Count() ? AIndex : -1;
  ScrollIntoView(FItemIndex);
}

// An out-of-range value becomes -1: 7 in a 5-item list clears the selection. It returns early only
// when AValue is already selected alone. An equal index with other items also selected still
// reduces the selection to that one item and raises OnChange.
void TListBox::SetItemIndex(int AValue) {
  if (AValue < -1 || AValue >= Count()) AValue = -1;
  if (AValue == FItemIndex && SelectedIndices() == (AValue < 0 ? std::vector<int>{} : std::vector<int>{AValue}))
    return;
  SelectOnly(AValue);
  Changed();
}

// Turning MultiSelect off keeps only FItemIndex selected. OnChange is not raised, even when this
// drops other selected items.
void TListBox::SetMultiSelect(bool AValue) {
  if (FMultiSelect == AValue) return;
  FMultiSelect = AValue;
  if (!AValue) SelectOnly(FItemIndex);
  Repaint();
}

bool TListBox::Selected(int AIndex) const { return AIndex >= 0 && AIndex < Count() && FSelected[size_t(AIndex)]; }

// Does nothing when the index is out of range or the item already has that state. Without
// MultiSelect, selecting an item replaces the whole selection. With it, only this item changes,
// and the item index follows the last item selected.
void TListBox::SetSelected(int AIndex, bool AValue) {
  if (AIndex < 0 || AIndex >= Count() || FSelected[size_t(AIndex)] == AValue) return;
  if (!FMultiSelect && AValue) {
    SelectOnly(AIndex);
  } else {
    FSelected[size_t(AIndex)] = AValue;
    if (AValue) FItemIndex = AIndex;
    if (!AValue && FItemIndex == AIndex) FItemIndex = -1;
  }
  Changed();
}

// Indices come out in ascending order.
std::vector<int> TListBox::SelectedIndices() const {
  std::vector<int> LResult;
  for (int I = 0; I < Count(); ++I)
    if (FSelected[size_t(I)]) LResult.push_back(I);
  return LResult;
}

// Refusing zero and negative heights keeps the divisions in VisibleRows and ItemAt away from zero.
void TListBox::SetItemHeight(float AValue) {
  if (AValue <= 0 || AValue == FItemHeight) return;
  FItemHeight = AValue;
  Repaint();
}

// Counts the whole rows that fit inside the 1-pixel frame, never fewer than 1. A height of 200
// with rows of 22 gives floor(198 / 22) = 9.
int TListBox::VisibleRows() const { return std::max(1, int(std::floor((Height() - 2) / FItemHeight))); }

// The top row ranges from 0 to Count minus VisibleRows. With 20 items and 9 rows that is 0 to 11;
// with fewer items than rows it is always 0.
void TListBox::SetTopIndex(int AValue) {
  AValue = std::clamp(AValue, 0, std::max(0, Count() - VisibleRows()));
  if (FTopIndex == AValue) return;
  FTopIndex = AValue;
  Repaint();
}

// An item above the view becomes the top row, and an item below it becomes the last visible row.
// With top 0, 9 rows and index 12, the top becomes 4, showing rows 4 to 12.
void TListBox::ScrollIntoView(int AIndex) {
  if (AIndex < 0) return;
  if (AIndex < FTopIndex)
    SetTopIndex(AIndex);
  else if (AIndex >= FTopIndex + VisibleRows())
    SetTopIndex(AIndex - VisibleRows() + 1);
}

// Rows start 1 pixel in, past the frame. Rows above the top row get a negative Top.
TRectF TListBox::ItemRect(int AIndex) const {
  const float LTop = 1 + float(AIndex - FTopIndex) * FItemHeight;
  return {1, LTop, Width() - 1, LTop + FItemHeight};
}

// Only the vertical position counts. With AY 50, rows of 22 and top 3: floor(49 / 22) = 2, which
// gives item 5. Points on the top frame or past the last item give -1.
int TListBox::ItemAt(float AY) const {
  if (AY < 1) return -1;
  const int LIndex = FTopIndex + int(std::floor((AY - 1) / FItemHeight));
  return LIndex < Count() ? LIndex : -1;
}

void TListBox::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  // The inherited handler may free the control, so the code checks Freed() before touching any
  // member.
  const TFreeWatch LWatch(this);
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (LWatch.Freed() || AButton != mbLeft) return;
  const int LIndex = ItemAt(AY);
  // A second quick press counts as a double click only on the item the first one hit: two
  // items chosen quickly one after the other are two choices.
  const int LPrevious = std::exchange(FLastPressed, LIndex);
  if (LIndex != LPrevious) AShift.Exclude(ssDouble);
  // A press below the last item changes nothing, though it still resets FLastPressed.
  if (LIndex < 0) return;
  // A Ctrl click toggles one item and makes it the anchor for later Shift clicks. The item index
  // follows the toggle: it becomes the item, or -1 if the item was deselected.
  if (FMultiSelect && AShift.Contains(ssCtrl)) {
    FSelected[size_t(LIndex)] = !FSelected[size_t(LIndex)];
    FItemIndex = FSelected[size_t(LIndex)] ? LIndex : -1;
    FAnchor = LIndex;
    Changed();
  } else if (FMultiSelect && AShift.Contains(ssShift) && FAnchor >= 0) {
    std::fill(FSelected.begin(), FSelected.end(), false);
    for (int I = std::min(FAnchor, LIndex); I <= std::max(FAnchor, LIndex); ++I) FSelected[size_t(I)] = true;
    FItemIndex = LIndex;
    Changed();
  } else if (!(AShift.Contains(ssDouble) && Selected(LIndex))) {
    SetItemIndex(LIndex);
  }
  // Freed() is checked again because SetItemIndex and Changed raise OnChange, whose handler may
  // free the control.
  if (!LWatch.Freed() && AShift.Contains(ssDouble)) RaiseEvent(OnDblClick);
}

// Scrolls only when no other handler took the event and the list is longer than the view. Each
// full 120-unit notch moves 3 rows, and a positive delta scrolls up. Because of integer division,
// a delta of -240 moves down 6 rows and a delta of 60 moves none.
void TListBox::MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) {
  const TFreeWatch LWatch(this);
  TControl::MouseWheel(AShift, AWheelDelta, AHandled);
  if (LWatch.Freed() || AHandled || Count() <= VisibleRows()) return;
  SetTopIndex(FTopIndex - AWheelDelta / 120 * 3);
  AHandled = true;
}

void TListBox::KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) {
  const TFreeWatch LWatch(this);
  TControl::KeyDown(AKey, AKeyChar, AShift);
  if (LWatch.Freed() || (AKey != vkUp && AKey != vkDown) || Count() == 0) return;
  // From no selection (-1), both Up (-2) and Down (0) clamp to item 0. Setting AKey to 0 marks the
  // key as consumed.
  SetItemIndex(std::clamp(FItemIndex + (AKey == vkUp ? -1 : 1), 0, Count() - 1));
  AKey = 0;
}

void TListBox::Paint() {
  TCanvas* LCanvas = Canvas();
  const float LOpacity = AbsoluteOpacity();
  PaintControlFrame(LCanvas, LocalRect(), LOpacity, IsFocused(), !Enabled());
  LCanvas->SaveState();
  LCanvas->IntersectClipRect(TRectF(1, 1, Width() - 1, Height() - 1));
  // One row past the visible count is painted, so a partly shown last row is drawn too. The clip
  // rectangle keeps it off the frame.
  const int LLast = std::min(Count(), FTopIndex + VisibleRows() + 1);
  for (int I = FTopIndex; I < LLast; ++I)
    PaintItem(LCanvas, ItemRect(I), FItems[size_t(I)], Selected(I) ? CSelectedColor : TAlphaColors::Null, LOpacity);
  // A thin bar on the right says how much of a longer list shows, and where.
  if (Count() > VisibleRows()) {
    // The thumb runs on a track from y 2 to Height - 2. With height 200, 20 items, 9 rows and top
    // 11: the track is 196, the thumb starts at 2 + 196 × 11 / 20 = 109.8, and it is 196 × 9 / 20
    // = 88.2 long. It is never shorter than 8.
    const float LTrack = Height() - 4;
    const float LTop = 2 + LTrack * float(FTopIndex) / float(Count());
    const float LLength = std::max(LTrack * float(VisibleRows()) / float(Count()), 8.0f);
    LCanvas->Fill.Color = 0xFFA0A0A0;
    LCanvas->FillRect(TRectF(Width() - 5, LTop, Width() - 2, std::min(LTop + LLength, Height() - 2)), LOpacity);
  }
  LCanvas->RestoreState();
}

// ---------------------------------------------------------------------------

TClass TComboBox::ClassInfo() {
  // ItemIndex is published with a default of -1. The Width and Height defaults match Construct.
  static const TClass LInfo = TClassBuilder<TComboBox>("TComboBox", "FMX.ListBox", TControl::ClassInfo())
                                  .Property("Width", &TComboBox::Width, &TComboBox::SetWidth).Default(100.0f)
                                  .Property("Height", &TComboBox::Height, &TComboBox::SetHeight).Default(22.0f)
                                  .Property("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex).Default(-1)
                                  .Event("OnChange", &TComboBox::OnChange)
                                  .Field("FItems", &TComboBox::FItems)
                                  .Field("FItemIndex", &TComboBox::FItemIndex)
                                  .Field("OnChange", &TComboBox::OnChange)
                                  .Build();
  return LInfo;
}

void TComboBox::Construct(TComponent* AOwner) {
  TControl::Construct(AOwner);
  SetSize(100, 22);
}

// SetItemIndex(-1) raises OnChange only if an item had been chosen. The repaint covers the case
// where the index was already -1.
void TComboBox::SetItems(const std::vector<std::string>& AItems) {
  FItems = AItems;
  SetItemIndex(-1);
  Repaint();
}

int TComboBox::AddItem(const std::string& AText) {
  FItems.push_back(AText);
  Repaint();
  return Count() - 1;
}

void TComboBox::Clear() { SetItems({}); }

// An out-of-range value becomes -1. An unchanged index raises nothing, and OnChange is held back
// while loading.
void TComboBox::SetItemIndex(int AValue) {
  if (AValue < -1 || AValue >= Count()) AValue = -1;
  if (FItemIndex == AValue) return;
  FItemIndex = AValue;
  Repaint();
  if (!IsLoading()) RaiseEvent(OnChange);
}

// The form draws the list, so a box without a parent form never opens, and neither does an empty
// one. The hot row starts at the chosen item.
void TComboBox::DropDown() {
  TCommonCustomForm* LForm = ParentFormOf(this);
  if (FDroppedDown || !LForm || Count() == 0) return;
  FDroppedDown = true;
  FHotIndex = FItemIndex;
  LForm->SetPopupOwner(this);
  Repaint();
}

// Both paths reset the state through ClosePopup. Going through the form while it still names this
// box also clears the form's popup owner.
void TComboBox::CloseDropDown() {
  if (!FDroppedDown) return;
  if (TCommonCustomForm* LForm = ParentFormOf(this); LForm && LForm->PopupOwner() == this)
    LForm->SetPopupOwner(nullptr);  // calls ClosePopup
  else
    ClosePopup();
}

void TComboBox::ClosePopup() {
  FDroppedDown = false;
  FHotIndex = -1;
  Repaint();
}

// Any left press opens the list; DropDown ignores the press when the list is already open.
void TComboBox::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  const TFreeWatch LWatch(this);
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (!LWatch.Freed() && AButton == mbLeft) DropDown();
}

// Works while the list is closed and changes the chosen item directly, raising OnChange.
void TComboBox::KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) {
  const TFreeWatch LWatch(this);
  TControl::KeyDown(AKey, AKeyChar, AShift);
  if (LWatch.Freed() || (AKey != vkUp && AKey != vkDown) || Count() == 0) return;
  SetItemIndex(std::clamp(FItemIndex + (AKey == vkUp ? -1 : 1), 0, Count() - 1));
  AKey = 0;
}

// Measured in the form's coordinates, with 1 pixel of frame above and below the rows. Without a
// form, the form height is taken as exactly enough for the list to fit below the box.
TRectF TComboBox::PopupRect() const {
  const TRectF R = AbsoluteRect();
  const float LHeight = float(Count()) * FItemHeight + 2;
  const TCommonCustomForm* LForm = ParentFormOf(const_cast<TComboBox*>(this));
  const float LFormHeight = LForm ? float(LForm->ClientHeight()) : R.Bottom + LHeight;
  // Below the box when the list fits there, else above it when it fits there, else as
  // far down as it goes.
  float LTop = R.Bottom;
  // With a form 300 high and a box spanning 228 to 250: a list 112 high does not fit below (362 >
  // 300) and goes above at 116. A list 332 high fits neither below nor above, so it goes to max(0,
  // -32) = 0 and runs past the form's bottom.
  if (LTop + LHeight > LFormHeight) LTop = R.Top - LHeight >= 0 ? R.Top - LHeight : std::max(0.0f, LFormHeight - LHeight);
  return {R.Left, LTop, R.Right, LTop + LHeight};
}

// The translation lets rows be laid out from the popup's own corner. The frame is always drawn as
// focused.
void TComboBox::PaintPopup(TCanvas* ACanvas) {
  const TRectF R = PopupRect();
  const float LOpacity = AbsoluteOpacity();
  ACanvas->SaveState();
  ACanvas->SetMatrix(TMatrix::CreateTranslation(R.Left, R.Top));
  PaintControlFrame(ACanvas, TRectF(0, 0, R.Width(), R.Height()), LOpacity, true);
  for (int I = 0; I < Count(); ++I) {
    const TRectF LItem(1, 1 + float(I) * FItemHeight, R.Width() - 1, 1 + float(I + 1) * FItemHeight);
    const TAlphaColor LBack = I == FHotIndex ? CSelectedColor : I == FItemIndex ? CHotColor : TAlphaColors::Null;
    PaintItem(ACanvas, LItem, FItems[size_t(I)], LBack, LOpacity);
  }
  ACanvas->RestoreState();
}

// AY is relative to the popup. Points on the bottom frame count as the last item, and points on
// the top frame give no hot row. The whole form is invalidated because the form paints the list
// over its other controls.
void TComboBox::PopupMouseMove(TShiftState, float, float AY) {
  const int LHot = AY >= 1 ? std::min(int((AY - 1) / FItemHeight), Count() - 1) : -1;
  if (LHot == FHotIndex) return;
  FHotIndex = LHot;
  if (TCommonCustomForm* LForm = ParentFormOf(this)) LForm->Invalidate();
}

void TComboBox::PopupMouseUp(TMouseButton AButton, TShiftState, float AX, float AY) {
  if (AButton != mbLeft) return;
  const TRectF R = PopupRect();
  // Releases on the top or bottom frame rows, or outside the popup's width, leave the list open.
  if (AX < 0 || AX >= R.Width() || AY < 1 || AY >= R.Height() - 1) return;
  const int LIndex = std::min(int((AY - 1) / FItemHeight), Count() - 1);
  // The list closes before the index is set, so OnChange handlers already see DroppedDown false.
  CloseDropDown();
  SetItemIndex(LIndex);
}

void TComboBox::Paint() {
  TCanvas* LCanvas = Canvas();
  const float LOpacity = AbsoluteOpacity();
  // The box keeps its focused look while its list is open.
  PaintControlFrame(LCanvas, LocalRect(), LOpacity, IsFocused() || FDroppedDown, !Enabled());
  if (FItemIndex >= 0)
    PaintItem(LCanvas, TRectF(0, 0, Width() - Height(), Height()), FItems[size_t(FItemIndex)], TAlphaColors::Null,
              LOpacity);
  // The arrow that says the box opens downwards.
  const float X = Width() - Height() / 2, Y = Height() / 2;
  LCanvas->Stroke.Kind = TBrushKind::Solid;
  LCanvas->Stroke.Color = 0xFF505050;
  LCanvas->Stroke.Thickness = 1.5f;
  LCanvas->DrawLine({X - 4, Y - 2}, {X, Y + 2}, LOpacity);
  LCanvas->DrawLine({X, Y + 2}, {X + 4, Y - 2}, LOpacity);
}

void InitializeListBox() { RegisterClasses({TListBox::ClassInfo(), TComboBox::ClassInfo()}); }

void FinalizeListBox() {
  // Classes are unregistered in the reverse of the order they were registered.
  UnRegisterClass(TComboBox::ClassInfo());
  UnRegisterClass(TListBox::ClassInfo());
}

}  // namespace vantrel
