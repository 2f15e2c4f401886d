// Lists of texts: TListBox shows its items in a frame (the wheel scrolls them); a click
// selects one, Ctrl and Shift clicks add to the selection when MultiSelect is on, a double
// click fires OnDblClick, the Up and Down keys move the selection. TComboBox shows its
// chosen item; a click opens the list of items below it (above when there is no room),
// where a click chooses.
#pragma once

#include <string>
#include <vector>

#include "platform/fmx/std_ctrls.h"

namespace vantrel {

class TListBox : public TControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  const std::vector<std::string>& Items() const { return FItems; }
  void SetItems(const std::vector<std::string>& AItems);
  int Count() const { return int(FItems.size()); }
  // Adds AText at the end; returns its index.
  int AddItem(const std::string& AText);
  // Removes the item (its selection with it); out of range does nothing.
  void DeleteItem(int AIndex);
  void Clear();

  // The item chosen last (-1 for none); setting it selects that item alone.
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int AValue);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool AValue);
  bool Selected(int AIndex) const;
  void SetSelected(int AIndex, bool AValue);
  std::vector<int> SelectedIndices() const;

  float ItemHeight() const { return FItemHeight; }
  void SetItemHeight(float AValue);
  // The first item shown (scrolled by the wheel); the item at a point of the control.
  int TopIndex() const { return FTopIndex; }
  void SetTopIndex(int AValue);
  int ItemAt(float AY) const;
  // The item's rectangle in the control (visible or not).
  TRectF ItemRect(int AIndex) const;

  bool CanFocus() const override { return Enabled(); }
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) override;
  void KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) override;

  // The selection changed through the user or the program.
  TNotifyEvent OnChange;
  TNotifyEvent OnDblClick;

 protected:
  void Paint() override;

 private:
  void SelectOnly(int AIndex);
  void Changed();
  int VisibleRows() const;
  void ScrollIntoView(int AIndex);

  std::vector<std::string> FItems;
  std::vector<bool> FSelected;
  int FItemIndex = -1;
  int FAnchor = -1;
  int FLastPressed = -1;  // the item the last press hit (-1: none)
  bool FMultiSelect = false;
  float FItemHeight = 22;
  int FTopIndex = 0;
};

class TComboBox : public TControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  const std::vector<std::string>& Items() const { return FItems; }
  void SetItems(const std::vector<std::string>& AItems);
  int Count() const { return int(FItems.size()); }
  int AddItem(const std::string& AText);
  void Clear();
  // The chosen item, -1 for none.
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int AValue);
  float ItemHeight() const { return FItemHeight; }

  // Opens the list of items above every other control of the form; closes it.
  void DropDown();
  void CloseDropDown();
  bool DroppedDown() const { return FDroppedDown; }

  bool CanFocus() const override { return Enabled(); }
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) override;
  TRectF PopupRect() const override;
  void PaintPopup(TCanvas* ACanvas) override;
  void PopupMouseMove(TShiftState AShift, float AX, float AY) override;
  void PopupMouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void ClosePopup() override;

  // The chosen item changed through the user or the program.
  TNotifyEvent OnChange;

 protected:
  void Paint() override;

 private:
  std::vector<std::string> FItems;
  int FItemIndex = -1;
  int FHotIndex = -1;
  float FItemHeight = 22;
  bool FDroppedDown = false;
};

void InitializeListBox();
void FinalizeListBox();

}  // namespace vantrel
