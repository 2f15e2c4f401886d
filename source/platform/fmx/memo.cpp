// The text block.
#include "platform/fmx/memo.h"

#include <algorithm>
#include <cmath>

#include "platform/fmx/canvas.h"

namespace vantrel {

namespace {

constexpr float CMemoIndent = 4;
constexpr int CLinesPerNotch = 3;

}  // namespace

TClass TMemo::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TMemo>("TMemo", "FMX.Memo", TTextControl::ClassInfo())
                                  .Property("Width", &TMemo::Width, &TMemo::SetWidth).Default(100.0f)
                                  .Property("Height", &TMemo::Height, &TMemo::SetHeight).Default(100.0f)
                                  .Property("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly).Default(false)
                                  .Field("FReadOnly", &TMemo::FReadOnly)
                                  .Build();
  return LInfo;
}

void TMemo::Construct(TComponent* AOwner) {
  TTextControl::Construct(AOwner);
  SetSize(100, 100);
  TextSettings()->SetVertAlign(TTextAlign::Leading);
}

std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> LLines;
  const std::string& T = Text();
  size_t LStart = 0;
  for (;;) {
    const size_t LEnd = T.find('\n', LStart);
    std::string LLine = T.substr(LStart, LEnd == std::string::npos ? std::string::npos : LEnd - LStart);
    if (!LLine.empty() && LLine.back() == '\r') LLine.pop_back();
    LLines.push_back(std::move(LLine));
    if (LEnd == std::string::npos) return LLines;
    LStart = LEnd + 1;
  }
}

void TMemo::SetText(const std::string& AValue) {
  TTextControl::SetText(AValue);
  FLineCount = int(std::count(AValue.begin(), AValue.end(), '\n')) + 1;
  FTopLine = 0;
}

void TMemo::SetTopLine(int AValue) {
  AValue = std::clamp(AValue, 0, std::max(FLineCount - 1, 0));
  if (FTopLine == AValue) return;
  FTopLine = AValue;
  Repaint();
}

void TMemo::MouseWheel(TShiftState AShift, int AWheelDelta, bool& AHandled) {
  TTextControl::MouseWheel(AShift, AWheelDelta, AHandled);
  if (AHandled || FLineCount <= 1) return;
  SetTopLine(FTopLine - AWheelDelta / 120 * CLinesPerNotch);
  AHandled = true;
}

void TMemo::Paint() {
  TCanvas* LCanvas = Canvas();
  PaintControlFrame(LCanvas, LocalRect(), AbsoluteOpacity(), IsFocused(), !Enabled());
  const std::vector<std::string> LLines = Lines();
  std::string LShown;
  for (size_t I = size_t(FTopLine); I < LLines.size(); ++I) LShown += (I > size_t(FTopLine) ? "\n" : "") + LLines[I];
  DrawText(TRectF(CMemoIndent, CMemoIndent / 2, Width() - CMemoIndent, Height() - CMemoIndent / 2), LShown);
}

void InitializeMemo() { RegisterClasses({TMemo::ClassInfo()}); }
void FinalizeMemo() { UnRegisterClass(TMemo::ClassInfo()); }

}  // namespace vantrel
