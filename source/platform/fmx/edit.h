// TEdit: one line of text in a frame. Clicked, it takes the keyboard: typed characters
// go in at the caret, Backspace and Delete take them out, the arrows, Home and End move
// the caret. A read-only edit shows its text and takes no typing.
#pragma once

#include <string>

#include "platform/fmx/std_ctrls.h"

namespace vantrel {

class TEdit : public TTextControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);
  // Puts the caret at the end of the new text.
  void SetText(const std::string& AValue) override;
  // The caret, as a byte offset into the text (UTF-8).
  size_t CaretPosition() const { return FCaret; }
  void SetCaretPosition(size_t AValue);

  bool CanFocus() const override { return Enabled(); }
  void KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) override;

  // Fires when the user changes the text (not when the program sets it).
  TNotifyEvent OnChangeTracking;

 protected:
  void Paint() override;

 private:
  void Edit(const std::string& AText, size_t ACaret);

  bool FReadOnly = false;
  size_t FCaret = 0;
  float FScroll = 0;  // how far the text is moved left so that the caret shows
};

void InitializeEdit();
void FinalizeEdit();

}  // namespace vantrel
