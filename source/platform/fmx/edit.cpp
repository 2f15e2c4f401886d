// The one-line text edit.
#include "platform/fmx/edit.h"

#include <algorithm>

#include "platform/fmx/canvas.h"

namespace vantrel {

namespace {

// Margin kept on each side of the text inside the frame; Paint uses it both for the clip rectangle
// and for the usable field width.
constexpr float CEditIndent = 4;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx. Every other byte starts a character.
bool IsContinuationByte(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

// The start of the character before / after the byte offset AAt of AText.
size_t PreviousCharacter(const std::string& AText, size_t AAt) {
  if (AAt == 0) return 0;
  // Steps back over continuation bytes to the lead byte. For "aé" (bytes 61 C3 A9) at offset 3,
  // LAt starts at 2, which is a continuation byte, and stops at 1.
  size_t LAt = AAt - 1;
  while (LAt > 0 && IsContinuationByte(AText[LAt])) --LAt;
  return LAt;
}

size_t NextCharacter(const std::string& AText, size_t AAt) {
  // At or past the end, the result is the text size. Otherwise the result is the first byte after
  // AAt that is not a continuation byte.
  if (AAt >= AText.size()) return AText.size();
  size_t LAt = AAt + 1;
  while (LAt < AText.size() && IsContinuationByte(AText[LAt])) ++LAt;
  return LAt;
}

// Standard UTF-8 encoding, choosing one to four bytes by code-point range. For example, U+00E9
// takes the second branch and gives C3 A9.
std::string Utf8Of(char32_t C) {
  std::string R;
  if (C < 0x80) {
    R += char(C);
  } else if (C < 0x800) {
    R += char(0xC0 | (C >> 6));
    R += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    R += char(0xE0 | (C >> 12));
    R += char(0x80 | ((C >> 6) & 0x3F));
    R += char(0x80 | (C & 0x3F));
  } else {
    R += char(0xF0 | (C >> 18));
    R += char(0x80 | ((C >> 12) & 0x3F));
    R += char(0x80 | ((C >> 6) & 0x3F));
    R += char(0x80 | (C & 0x3F));
  }
  return R;
}

// Virtual-key codes of the keys an edit handles.
enum : uint16_t { vkBack = 8, vkEnd = 35, vkHome = 36, vkLeft = 37, vkRight = 39, vkDelete = 46 };

}  // namespace

TClass TEdit::ClassInfo() {
  // The Width and Height defaults match the size that Construct sets.
  static const TClass LInfo = TClassBuilder<TEdit>("TEdit", "FMX.Edit", TTextControl::ClassInfo())
                                  .Property("Width", &TEdit::Width, &TEdit::SetWidth).Default(100.0f)
                                  .Property("Height", &TEdit::Height, &TEdit::SetHeight).Default(22.0f)
                                  .Property("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly).Default(false)
                                  .Event("OnChangeTracking", &TEdit::OnChangeTracking)
                                  .Field("FReadOnly", &TEdit::FReadOnly)
                                  .Field("OnChangeTracking", &TEdit::OnChangeTracking)
                                  .Build();
  return LInfo;
}

void TEdit::Construct(TComponent* AOwner) {
  TTextControl::Construct(AOwner);
  SetSize(100, 22);
}

void TEdit::SetReadOnly(bool AValue) {
  // Setting an unchanged value skips the repaint.
  if (FReadOnly == AValue) return;
  FReadOnly = AValue;
  Repaint();
}

void TEdit::SetText(const std::string& AValue) {
  TTextControl::SetText(AValue);
  // The caret is a byte offset, so the text size puts it after the last character.
  FCaret = Text().size();
}

void TEdit::SetCaretPosition(size_t AValue) {
  AValue = std::min(AValue, Text().size());
  while (AValue > 0 && AValue < Text().size() && IsContinuationByte(Text()[AValue])) --AValue;
  if (FCaret == AValue) return;
  FCaret = AValue;
  Repaint();
}

// Calls the base SetText instead of this class's SetText, so the caret lands at ACaret rather than
// at the end. This is the only place that raises OnChangeTracking.
void TEdit::Edit(const std::string& AText, size_t ACaret) {
  TTextControl::SetText(AText);
  FCaret = ACaret;
  Repaint();
  RaiseEvent(OnChangeTracking);
}

void TEdit::KeyDown(uint16_t& AKey, char32_t& AKeyChar, TShiftState AShift) {
  // The base KeyDown may run handlers that free this edit. The watch lets the method stop before
  // it touches any member.
  const TFreeWatch LWatch(this);
  TTextControl::KeyDown(AKey, AKeyChar, AShift);
  if (LWatch.Freed()) return;
  const std::string& T = Text();
  // A character press arrives with AKey 0 and a printable AKeyChar; control characters below space
  // and DEL (0x7F) fall through. A read-only edit still consumes the character without inserting
  // it.
  if (AKey == 0 && AKeyChar >= 0x20 && AKeyChar != 0x7F) {
    if (!FReadOnly) {
      const std::string LChar = Utf8Of(AKeyChar);
      // For example, with "ab", the caret at 1 and "é" typed, the new text is "aéb" and the caret
      // moves to 1 + 2 = 3.
      Edit(T.substr(0, FCaret) + LChar + T.substr(FCaret), FCaret + LChar.size());
    }
    AKeyChar = 0;
    return;
  }
  switch (AKey) {
    case vkBack:
      // With "aé" and the caret at 3, LFrom is 1, so both bytes of "é" are removed and the caret
      // moves to 1.
      if (!FReadOnly && FCaret > 0) {
        const size_t LFrom = PreviousCharacter(T, FCaret);
        Edit(T.substr(0, LFrom) + T.substr(FCaret), LFrom);
      }
      break;
    case vkDelete:
      // Removes the whole character starting at the caret, and the caret stays where it is.
      if (!FReadOnly && FCaret < T.size()) Edit(T.substr(0, FCaret) + T.substr(NextCharacter(T, FCaret)), FCaret);
      break;
    case vkLeft:
      SetCaretPosition(PreviousCharacter(T, FCaret));
      break;
    case vkRight:
      SetCaretPosition(NextCharacter(T, FCaret));
      break;
    case vkHome:
      SetCaretPosition(0);
      break;
    case vkEnd:
      SetCaretPosition(T.size());
      break;
    default:
      // Keys not handled here keep AKey unchanged, so other code can still handle them.
      return;
  }
  // Handled keys are consumed even when nothing changed, for example Backspace in a read-only
  // edit.
  AKey = 0;
}

void TEdit::Paint() {
  TCanvas* LCanvas = Canvas();
  const float LOpacity = AbsoluteOpacity();
  const bool LFocused = IsFocused();
  PaintControlFrame(LCanvas, LocalRect(), LOpacity, LFocused, FReadOnly || !Enabled());
  LCanvas->Font = ResultingFont();
  // The text moves left when the caret would leave the field, and back when it returns.
  const float LField = std::max(Width() - 2 * CEditIndent, 1.0f);
  const float LCaretX = LCanvas->TextWidth(Text().substr(0, FCaret));
  // Scrolls just far enough that the caret sits at the right edge. With a 100-wide edit (field 92)
  // and the caret at x 120, FScroll becomes 28. If the caret later returns to x 10, the next line
  // sets FScroll to 10.
  if (LCaretX - FScroll > LField) FScroll = LCaretX - LField;
  if (LCaretX < FScroll) FScroll = LCaretX;
  LCanvas->SaveState();
  LCanvas->IntersectClipRect(TRectF(CEditIndent, 0, Width() - CEditIndent, Height()));
  const float LLeft = CEditIndent - FScroll;
  // The text rectangle is at least as wide as the field, so short text is laid out over the whole
  // visible width.
  DrawText(TRectF(LLeft, 0, LLeft + std::max(LCanvas->TextWidth(Text()), LField) + 1, Height()));
  if (LFocused && !FReadOnly) {
    const float LHeight = LCanvas->TextHeight(Text());
    // The half-pixel offset centres the 1-pixel stroke on a pixel column, so the caret line is
    // drawn crisp.
    const float X = std::floor(LLeft + LCaretX) + 0.5f;
    LCanvas->Stroke.Kind = TBrushKind::Solid;
    LCanvas->Stroke.Color = ResultingFontColor();
    LCanvas->Stroke.Thickness = 1;
    // The caret runs the height of the text line and is centred vertically in the edit.
    LCanvas->DrawLine({X, (Height() - LHeight) / 2}, {X, (Height() + LHeight) / 2}, LOpacity);
  }
  LCanvas->RestoreState();
}

// Registers the class info so TEdit can be looked up by class name.
void InitializeEdit() { RegisterClasses({TEdit::ClassInfo()}); }
void FinalizeEdit() { UnRegisterClass(TEdit::ClassInfo()); }

}  // namespace vantrel
