// Labels, check boxes, buttons and group boxes.
#include "platform/fmx/std_ctrls.h"

#include <algorithm>
#include <cmath>

#include "platform/fmx/ui_consts.h"

namespace vantrel {

// The names must stay in the enum's order, since each TStyledSetting value is streamed as the name
// at its position.
const TEnumTypeInfo* GetTypeInfo(const TStyledSetting*) {
  static const TEnumTypeInfo LInfo("TStyledSetting", {"Family", "Size", "Style", "FontColor", "Other"},
                                   sizeof(TStyledSetting));
  return &LInfo;
}

// ---------------------------------------------------------------------------

TClass TFontSettings::ClassInfo() {
  // The Default values are the ones a stream may leave out. They match the style font that
  // ResultingFont falls back to, so a streamed form keeps the same look.
  static const TClass LInfo = TClassBuilder<TFontSettings>("TFont", "FMX.Graphics", TPersistent::ClassInfo())
                                  .Property("Family", &TFontSettings::Family, &TFontSettings::SetFamily)
                                  .Default("DejaVu Sans")
                                  .Property("Size", &TFontSettings::Size, &TFontSettings::SetSize).Default(12.0f)
                                  .Property("Style", &TFontSettings::Style, &TFontSettings::SetStyle)
                                  .Default(TFontStyles{})
                                  .Build();
  return LInfo;
}

// This and the other setters return early on an equal value, so OnChange, and through it the
// owner's repaint, fires only on a real change.
void TFontSettings::SetFamily(const std::string& AValue) {
  if (FFont.Family == AValue) return;
  FFont.Family = AValue;
  Changed();
}

void TFontSettings::SetSize(float AValue) {
  // Zero and negative sizes are dropped without notice: SetSize(0) keeps the previous size and
  // raises no change.
  if (FFont.Size == AValue || AValue <= 0) return;
  FFont.Size = AValue;
  Changed();
}

void TFontSettings::SetStyle(TFontStyles AValue) {
  if (FFont.Style == AValue) return;
  FFont.Style = AValue;
  Changed();
}

// The whole TFont is copied at once and signalled once. Any source that is not a TFontSettings
// goes to TPersistent::Assign.
void TFontSettings::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TFontSettings*>(ASource)) {
    FFont = LSource->FFont;
    Changed();
    return;
  }
  TPersistent::Assign(ASource);
}

void TFontSettings::Changed() {
  CallFromCopy(OnChange, this);
}

TClass TTextSettings::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TTextSettings>("TTextSettings", "FMX.Graphics", TPersistent::ClassInfo())
          .Property("Font", &TTextSettings::Font, &TTextSettings::SetFont)
          .Property("FontColor", &TypeInfoAlphaColor, &TTextSettings::FontColor, &TTextSettings::SetFontColor)
          .Default(TAlphaColors::Black)
          .Property("HorzAlign", &TTextSettings::HorzAlign, &TTextSettings::SetHorzAlign).Default(TTextAlign::Leading)
          .Property("VertAlign", &TTextSettings::VertAlign, &TTextSettings::SetVertAlign).Default(TTextAlign::Center)
          .Property("WordWrap", &TTextSettings::WordWrap, &TTextSettings::SetWordWrap).Default(false)
          .Build();
  return LInfo;
}

// The font's changes are passed up as this object's own Changed, so editing Font()->Size reaches
// whoever listens here. The lambda captures this, which stays valid because this object owns the
// font and frees it in its destructor.
void TTextSettings::Construct() {
  TPersistent::Construct();
  FFont = New<TFontSettings>();
  FFont->OnChange = [this](TObject*) { Changed(); };
}

TTextSettings::~TTextSettings() { FreeAndNil(FFont); }

void TTextSettings::SetFontColor(TAlphaColor AValue) {
  if (FFontColor == AValue) return;
  FFontColor = AValue;
  Changed();
}

void TTextSettings::SetHorzAlign(TTextAlign AValue) {
  if (FHorzAlign == AValue) return;
  FHorzAlign = AValue;
  Changed();
}

void TTextSettings::SetVertAlign(TTextAlign AValue) {
  if (FVertAlign == AValue) return;
  FVertAlign = AValue;
  Changed();
}

void TTextSettings::SetWordWrap(bool AValue) {
  if (FWordWrap == AValue) return;
  FWordWrap = AValue;
  Changed();
}

// The font is copied through its own Assign rather than by pointer, so FFont stays this object's
// own instance and keeps its OnChange link to this object.
void TTextSettings::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TTextSettings*>(ASource)) {
    FFont->Assign(LSource->FFont);
    FFontColor = LSource->FFontColor;
    FHorzAlign = LSource->FHorzAlign;
    FVertAlign = LSource->FVertAlign;
    FWordWrap = LSource->FWordWrap;
    Changed();
    return;
  }
  TPersistent::Assign(ASource);
}

void TTextSettings::Changed() {
  CallFromCopy(OnChange, this);
}

// ---------------------------------------------------------------------------

TClass TTextControl::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TTextControl>("TTextControl", "FMX.Controls.Presentation", TControl::ClassInfo())
          .Property("StyledSettings", &TTextControl::StyledSettings, &TTextControl::SetStyledSettings)
          .Default(AllStyledSettings)
          .Property("TextSettings", &TTextControl::TextSettings, &TTextControl::SetTextSettings)
          .Property("Text", &TTextControl::Text, &TTextControl::SetText)
          .Field("FText", &TTextControl::FText)
          .Field("FTextSettings", &TTextControl::FTextSettings)
          .Field("FStyledSettings", &TTextControl::FStyledSettings)
          .Build();
  return LInfo;
}

// Any change to the text settings, including one to their font, repaints the control.
void TTextControl::Construct(TComponent* AOwner) {
  TControl::Construct(AOwner);
  FTextSettings = New<TTextSettings>();
  FTextSettings->OnChange = [this](TObject*) { Repaint(); };
}

TTextControl::~TTextControl() { FreeAndNil(FTextSettings); }

void TTextControl::SetText(const std::string& AValue) {
  if (FText == AValue) return;
  FText = AValue;
  Repaint();
}

void TTextControl::SetStyledSettings(TStyledSettings AValue) {
  if (FStyledSettings == AValue) return;
  FStyledSettings = AValue;
  Repaint();
}

// The settings' font is the starting point, and each part named in StyledSettings is replaced by a
// default TFont's. For example, with StyledSettings = {Size} and a settings font of Arial at 20,
// the result is Arial at the default size. Since every setting is styled by default,
// TextSettings.Font has no effect until its parts are taken out of StyledSettings.
TFont TTextControl::ResultingFont() const {
  TFont LFont = FTextSettings->Font()->Font();
  const TFont LStyle;
  if (FStyledSettings.Contains(TStyledSetting::Family)) LFont.Family = LStyle.Family;
  if (FStyledSettings.Contains(TStyledSetting::Size)) LFont.Size = LStyle.Size;
  if (FStyledSettings.Contains(TStyledSetting::Style)) LFont.Style = LStyle.Style;
  return LFont;
}

// A styled FontColor always gives black, whatever TextSettings.FontColor holds.
TAlphaColor TTextControl::ResultingFontColor() const {
  return FStyledSettings.Contains(TStyledSetting::FontColor) ? TAlphaColors::Black : FTextSettings->FontColor();
}

// Font and fill are set on every call, so the text does not take the font or brush left on the
// canvas by earlier drawing.
void TTextControl::DrawText(const TRectF& ARect, const std::string& AText) {
  TCanvas* LCanvas = Canvas();
  LCanvas->Font = ResultingFont();
  LCanvas->Fill.Kind = TBrushKind::Solid;
  LCanvas->Fill.Color = ResultingFontColor();
  LCanvas->FillText(ARect, AText, FTextSettings->WordWrap(), AbsoluteOpacity(), {}, FTextSettings->HorzAlign(),
                    FTextSettings->VertAlign());
}

// These defaults must equal what Construct sets (120 x 17, HitTest off). Otherwise a streamed
// label would lose a value the stream left out.
TClass TLabel::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TLabel>("TLabel", "FMX.StdCtrls", TTextControl::ClassInfo())
                                  .Property("Width", &TLabel::Width, &TLabel::SetWidth).Default(120.0f)
                                  .Property("Height", &TLabel::Height, &TLabel::SetHeight).Default(17.0f)
                                  .Property("HitTest", &TLabel::HitTest, &TLabel::SetHitTest).Default(false)
                                  .Build();
  return LInfo;
}

void TLabel::Construct(TComponent* AOwner) {
  TTextControl::Construct(AOwner);
  SetSize(120, 17);
  SetHitTest(false);
}

// The text's alignment within the rectangle comes from TextSettings.
void TLabel::Paint() { DrawText(LocalRect()); }

TClass TCheckBox::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TCheckBox>("TCheckBox", "FMX.StdCtrls", TTextControl::ClassInfo())
                                  .Property("Width", &TCheckBox::Width, &TCheckBox::SetWidth).Default(120.0f)
                                  .Property("Height", &TCheckBox::Height, &TCheckBox::SetHeight).Default(19.0f)
                                  .Property("IsChecked", &TCheckBox::IsChecked, &TCheckBox::SetIsChecked)
                                  .Default(false)
                                  .Event("OnChange", &TCheckBox::OnChange)
                                  .Field("FIsChecked", &TCheckBox::FIsChecked)
                                  .Field("OnChange", &TCheckBox::OnChange)
                                  .Build();
  return LInfo;
}

void TCheckBox::Construct(TComponent* AOwner) {
  TTextControl::Construct(AOwner);
  SetSize(120, 19);
}

// The repaint comes before the event, so a handler that reads the box sees it drawn in its new
// state. While loading, OnChange stays silent, so a streamed IsChecked fires no handler.
void TCheckBox::SetIsChecked(bool AValue) {
  if (FIsChecked == AValue) return;
  FIsChecked = AValue;
  Repaint();
  if (!IsLoading()) RaiseEvent(OnChange);
}

// The state flips before the inherited Click runs, so click handlers see the new IsChecked. The
// inherited Click is skipped if an OnChange handler freed the box.
void TCheckBox::Click() {
  const TFreeWatch LWatch(this);
  SetIsChecked(!FIsChecked);  // OnChange may free the box
  if (!LWatch.Freed()) TTextControl::Click();
}

// The box is centred vertically and is BoxSize - 2 wide. At Height 19, LTop is (19 - 16) / 2 =
// 1.5, the box spans (1, 1.5) to (15, 15.5), and the check mark, inset by 3, spans (4, 4.5) to
// (12, 12.5).
void TCheckBox::Paint() {
  TCanvas* LCanvas = Canvas();
  const float LTop = (Height() - BoxSize) / 2;
  const TRectF LBox(1, LTop, 1 + BoxSize - 2, LTop + BoxSize - 2);
  const float LOpacity = AbsoluteOpacity();
  LCanvas->Fill.Kind = TBrushKind::Solid;
  LCanvas->Fill.Color = TAlphaColors::White;
  LCanvas->FillRect(LBox, LOpacity);
  LCanvas->Stroke.Kind = TBrushKind::Solid;
  LCanvas->Stroke.Color = 0xFF707070;
  LCanvas->Stroke.Thickness = 1;
  LCanvas->Stroke.Dash = TStrokeDash::Solid;
  LCanvas->DrawRect(LBox, LOpacity);
  if (FIsChecked) {
    LCanvas->Fill.Color = 0xFF1E6FD9;
    LCanvas->FillRect(TRectF(LBox.Left + 3, LBox.Top + 3, LBox.Right - 3, LBox.Bottom - 3), LOpacity);
  }
  // The text starts 4 pixels past BoxSize, at x = 20, and runs to the control's right edge.
  DrawText(TRectF(BoxSize + 4, 0, Width(), Height()));
}

// ---------------------------------------------------------------------------

namespace {

// CFocusColor is shared with TButton::Paint, so a pressed button's border matches a focused frame.
constexpr TAlphaColor CFrameColor = 0xFF8A8A8A;
constexpr TAlphaColor CFocusColor = 0xFF0078D7;

}  // namespace

// The border is drawn half a pixel inside ARect on every side, so its 1-pixel line stays within
// the filled area. For ARect (0, 0, 100, 22), the border runs from 0.5 to 99.5 and from 0.5 to
// 21.5.
void PaintControlFrame(TCanvas* ACanvas, const TRectF& ARect, float AOpacity, bool AFocused, bool ADisabled) {
  ACanvas->Fill.Kind = TBrushKind::Solid;
  ACanvas->Fill.Color = ADisabled ? 0xFFF0F0F0 : TAlphaColors::White;
  ACanvas->FillRect(ARect, AOpacity);
  ACanvas->Stroke.Kind = TBrushKind::Solid;
  ACanvas->Stroke.Color = AFocused ? CFocusColor : CFrameColor;
  ACanvas->Stroke.Thickness = 1;
  ACanvas->Stroke.Dash = TStrokeDash::Solid;
  ACanvas->DrawRect(TRectF(ARect.Left + 0.5f, ARect.Top + 0.5f, ARect.Right - 0.5f, ARect.Bottom - 0.5f), AOpacity);
}

TClass TButton::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TButton>("TButton", "FMX.StdCtrls", TTextControl::ClassInfo())
                                  .Property("Width", &TButton::Width, &TButton::SetWidth).Default(80.0f)
                                  .Property("Height", &TButton::Height, &TButton::SetHeight).Default(22.0f)
                                  .Property("ModalResult", &TButton::ModalResult, &TButton::SetModalResult)
                                  .Default(TModalResult(0))
                                  .Field("FModalResult", &TButton::FModalResult)
                                  .Build();
  return LInfo;
}

// The button centres its caption, while other text controls keep the Leading default.
void TButton::Construct(TComponent* AOwner) {
  TTextControl::Construct(AOwner);
  SetSize(80, 22);
  TextSettings()->SetHorzAlign(TTextAlign::Center);
}

// The inherited Click runs first, so OnClick handlers run before the modal result is set. The
// modal result is set only if the button survived them and has a parent form; a button on no form
// only clicks.
void TButton::Click() {
  const TFreeWatch LWatch(this);
  TTextControl::Click();
  if (!LWatch.Freed() && FModalResult != mrNone)
    if (TCommonCustomForm* LForm = ParentFormOf(this)) LForm->SetModalResult(FModalResult);
}

// Only the left button presses the face in, but any button's release clears it. This means a
// right-button release also ends a left press.
void TButton::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  if (AButton == mbLeft) {
    FDown = true;
    Repaint();
  }
  TTextControl::MouseDown(AButton, AShift, AX, AY);
}

void TButton::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  if (FDown) {
    FDown = false;
    Repaint();
  }
  TTextControl::MouseUp(AButton, AShift, AX, AY);
}

// Disabled wins over pressed: a disabled button keeps its fill even while FDown is set.
void TButton::Paint() {
  TCanvas* LCanvas = Canvas();
  const float LOpacity = AbsoluteOpacity();
  LCanvas->Fill.Kind = TBrushKind::Solid;
  LCanvas->Fill.Color = !Enabled() ? 0xFFF4F4F4 : FDown ? 0xFFCCE4F7 : 0xFFE5E5E5;
  LCanvas->FillRect(LocalRect(), LOpacity);
  LCanvas->Stroke.Kind = TBrushKind::Solid;
  LCanvas->Stroke.Color = FDown ? CFocusColor : 0xFFADADAD;
  LCanvas->Stroke.Thickness = 1;
  LCanvas->Stroke.Dash = TStrokeDash::Solid;
  LCanvas->DrawRect(TRectF(0.5f, 0.5f, Width() - 0.5f, Height() - 0.5f), LOpacity);
  DrawText(LocalRect());
}

TClass TGroupBox::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TGroupBox>("TGroupBox", "FMX.StdCtrls", TTextControl::ClassInfo())
                                  .Property("Width", &TGroupBox::Width, &TGroupBox::SetWidth).Default(120.0f)
                                  .Property("Height", &TGroupBox::Height, &TGroupBox::SetHeight).Default(100.0f)
                                  .Build();
  return LInfo;
}

void TGroupBox::Construct(TComponent* AOwner) {
  TTextControl::Construct(AOwner);
  SetSize(120, 100);
  SetHitTest(false);
}

void TGroupBox::Paint() {
  TCanvas* LCanvas = Canvas();
  const float LOpacity = AbsoluteOpacity();
  LCanvas->Font = ResultingFont();
  const float LTextHeight = LCanvas->TextHeight(Text());
  // An empty caption is not measured and counts as width 0, yet the frame still leaves its gap of
  // 2 * LGap around x = 8.
  const float LTextWidth = Text().empty() ? 0.0f : LCanvas->TextWidth(Text());
  // The frame runs through the middle of the caption's line, broken where the caption is.
  const float LTop = std::floor(LTextHeight / 2) + 0.5f, LRight = Width() - 0.5f, LBottom = Height() - 0.5f;
  // The caption starts 8 pixels in, and the line stops LGap short of it on both sides. For a
  // caption 40 wide, the left segment ends at 5 and the right one starts at 8 + 40 + 3 = 51.
  const float LTextLeft = 8, LGap = 3;
  LCanvas->Stroke.Kind = TBrushKind::Solid;
  LCanvas->Stroke.Color = 0xFFC8C8C8;
  LCanvas->Stroke.Thickness = 1;
  LCanvas->Stroke.Dash = TStrokeDash::Solid;
  LCanvas->DrawLine({0.5f, LTop}, {LTextLeft - LGap, LTop}, LOpacity);
  // The min keeps the right segment from starting past the right edge when the caption is wider
  // than the box.
  LCanvas->DrawLine({std::min(LTextLeft + LTextWidth + LGap, LRight), LTop}, {LRight, LTop}, LOpacity);
  LCanvas->DrawLine({LRight, LTop}, {LRight, LBottom}, LOpacity);
  LCanvas->DrawLine({LRight, LBottom}, {0.5f, LBottom}, LOpacity);
  LCanvas->DrawLine({0.5f, LBottom}, {0.5f, LTop}, LOpacity);
  // The caption's rectangle is one text line high and ends 8 pixels before the right edge.
  DrawText(TRectF(LTextLeft, 0, Width() - LTextLeft, LTextHeight));
}

// Registration makes the four control classes known by name, so a stream naming them can create
// them.
void InitializeStdCtrls() {
  RegisterClasses({TLabel::ClassInfo(), TCheckBox::ClassInfo(), TButton::ClassInfo(), TGroupBox::ClassInfo()});
}

// The classes are unregistered in the reverse order of their registration.
void FinalizeStdCtrls() {
  UnRegisterClass(TGroupBox::ClassInfo());
  UnRegisterClass(TButton::ClassInfo());
  UnRegisterClass(TCheckBox::ClassInfo());
  UnRegisterClass(TLabel::ClassInfo());
}

}  // namespace vantrel
