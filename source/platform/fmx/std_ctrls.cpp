// Labels and check boxes.
#include "platform/fmx/std_ctrls.h"

#include "platform/fmx/ui_consts.h"

namespace vantrel {

const TEnumTypeInfo* GetTypeInfo(const TStyledSetting*) {
  static const TEnumTypeInfo LInfo("TStyledSetting", {"Family", "Size", "Style", "FontColor", "Other"},
                                   sizeof(TStyledSetting));
  return &LInfo;
}

// ---------------------------------------------------------------------------

TClass TFontSettings::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TFontSettings>("TFont", "FMX.Graphics", TPersistent::ClassInfo())
                                  .Property("Family", &TFontSettings::Family, &TFontSettings::SetFamily)
                                  .Default("DejaVu Sans")
                                  .Property("Size", &TFontSettings::Size, &TFontSettings::SetSize).Default(12.0f)
                                  .Property("Style", &TFontSettings::Style, &TFontSettings::SetStyle)
                                  .Default(TFontStyles{})
                                  .Build();
  return LInfo;
}

void TFontSettings::SetFamily(const std::string& AValue) {
  if (FFont.Family == AValue) return;
  FFont.Family = AValue;
  Changed();
}

void TFontSettings::SetSize(float AValue) {
  if (FFont.Size == AValue || AValue <= 0) return;
  FFont.Size = AValue;
  Changed();
}

void TFontSettings::SetStyle(TFontStyles AValue) {
  if (FFont.Style == AValue) return;
  FFont.Style = AValue;
  Changed();
}

void TFontSettings::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TFontSettings*>(ASource)) {
    FFont = LSource->FFont;
    Changed();
    return;
  }
  TPersistent::Assign(ASource);
}

void TFontSettings::Changed() {
  if (OnChange) OnChange(this);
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
  if (OnChange) OnChange(this);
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

TFont TTextControl::ResultingFont() const {
  TFont LFont = FTextSettings->Font()->Font();
  const TFont LStyle;
  if (FStyledSettings.Contains(TStyledSetting::Family)) LFont.Family = LStyle.Family;
  if (FStyledSettings.Contains(TStyledSetting::Size)) LFont.Size = LStyle.Size;
  if (FStyledSettings.Contains(TStyledSetting::Style)) LFont.Style = LStyle.Style;
  return LFont;
}

TAlphaColor TTextControl::ResultingFontColor() const {
  return FStyledSettings.Contains(TStyledSetting::FontColor) ? TAlphaColors::Black : FTextSettings->FontColor();
}

void TTextControl::DrawText(const TRectF& ARect) {
  TCanvas* LCanvas = Canvas();
  LCanvas->Font = ResultingFont();
  LCanvas->Fill.Kind = TBrushKind::Solid;
  LCanvas->Fill.Color = ResultingFontColor();
  LCanvas->FillText(ARect, FText, FTextSettings->WordWrap(), AbsoluteOpacity(), {}, FTextSettings->HorzAlign(),
                    FTextSettings->VertAlign());
}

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

void TCheckBox::SetIsChecked(bool AValue) {
  if (FIsChecked == AValue) return;
  FIsChecked = AValue;
  Repaint();
  if (OnChange && !IsLoading()) OnChange(this);
}

void TCheckBox::Click() {
  SetIsChecked(!FIsChecked);
  TTextControl::Click();
}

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
  DrawText(TRectF(BoxSize + 4, 0, Width(), Height()));
}

void InitializeStdCtrls() { RegisterClasses({TLabel::ClassInfo(), TCheckBox::ClassInfo()}); }

void FinalizeStdCtrls() {
  UnRegisterClass(TCheckBox::ClassInfo());
  UnRegisterClass(TLabel::ClassInfo());
}

}  // namespace vantrel
