// TMemo: a block of text in a frame, one line per line of the text (CR LF or LF), that
// the mouse wheel scrolls when it is longer than the frame. Only read-only memos are
// needed here: a memo that is not read-only takes no typing either.
#pragma once

#include <string>
#include <vector>

#include "platform/fmx/std_ctrls.h"

namespace vantrel {

class TMemo : public TTextControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { FReadOnly = AValue; }
  void SetText(const std::string& AValue) override;
  // The text's lines, without their line ends.
  std::vector<std::string> Lines() const;
  // The first line shown (0 at the top).
  int TopLine() const { return FTopLine; }
  void SetTopLine(int AValue);

  bool CanFocus() const override { return Enabled(); }
  void MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) override;

 protected:
  void Paint() override;

 private:
  bool FReadOnly = false;
  int FTopLine = 0;
  int FLineCount = 1;
};

void InitializeMemo();
void FinalizeMemo();

}  // namespace vantrel
