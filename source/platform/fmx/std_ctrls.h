// Text controls: TLabel shows a text; TCheckBox a box that toggles on a click and a
// text beside it; TButton a text to click (that may close its modal form with a
// ModalResult); TGroupBox a framed area with a caption, holding other controls. Their text settings (font, colour, alignment, wrapping) stream as
// "TextSettings.FontColor = claWhite"; a setting listed in StyledSettings takes the
// style's value instead (black DejaVu Sans, 12 px).
#pragma once

#include <string>

#include "platform/fmx/controls.h"
#include "platform/fmx/forms.h"

namespace vantrel {

enum class TStyledSetting : uint8_t { Family, Size, Style, FontColor, Other };
using TStyledSettings = TSet<TStyledSetting>;
const TEnumTypeInfo* GetTypeInfo(const TStyledSetting*);
inline constexpr TStyledSettings AllStyledSettings{TStyledSetting::Family, TStyledSetting::Size,
                                                   TStyledSetting::Style, TStyledSetting::FontColor,
                                                   TStyledSetting::Other};

class TFontSettings : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  const std::string& Family() const { return FFont.Family; }
  void SetFamily(const std::string& AValue);
  float Size() const { return FFont.Size; }
  void SetSize(float AValue);
  TFontStyles Style() const { return FFont.Style; }
  void SetStyle(TFontStyles AValue);
  const TFont& Font() const { return FFont; }
  void Assign(TPersistent* ASource) override;
  std::function<void(TObject*)> OnChange;

 private:
  void Changed();
  TFont FFont;
};

class TTextSettings : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct() override;
  ~TTextSettings() override;

  TFontSettings* Font() const { return FFont; }
  void SetFont(TFontSettings* AValue) { FFont->Assign(AValue); }
  TAlphaColor FontColor() const { return FFontColor; }
  void SetFontColor(TAlphaColor AValue);
  TTextAlign HorzAlign() const { return FHorzAlign; }
  void SetHorzAlign(TTextAlign AValue);
  TTextAlign VertAlign() const { return FVertAlign; }
  void SetVertAlign(TTextAlign AValue);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AValue);
  void Assign(TPersistent* ASource) override;
  std::function<void(TObject*)> OnChange;

 private:
  void Changed();
  TFontSettings* FFont = nullptr;
  TAlphaColor FFontColor = TAlphaColors::Black;
  TTextAlign FHorzAlign = TTextAlign::Leading;
  TTextAlign FVertAlign = TTextAlign::Center;
  bool FWordWrap = false;
};

// Text and its settings, shared by the label and the check box.
class TTextControl : public TControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;
  ~TTextControl() override;

  const std::string& Text() const { return FText; }
  virtual void SetText(const std::string& AValue);
  TTextSettings* TextSettings() const { return FTextSettings; }
  void SetTextSettings(TTextSettings* AValue) { FTextSettings->Assign(AValue); }
  TStyledSettings StyledSettings() const { return FStyledSettings; }
  void SetStyledSettings(TStyledSettings AValue);

  // The font and colour the text is drawn with, after the styled settings.
  TFont ResultingFont() const;
  TAlphaColor ResultingFontColor() const;

 protected:
  void DrawText(const TRectF& ARect) { DrawText(ARect, FText); }
  // AText in place of the control's own, with its settings.
  void DrawText(const TRectF& ARect, const std::string& AText);

 private:
  std::string FText;
  TTextSettings* FTextSettings = nullptr;
  TStyledSettings FStyledSettings = AllStyledSettings;
};

class TLabel : public TTextControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

 protected:
  void Paint() override;
};

class TCheckBox : public TTextControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  bool IsChecked() const { return FIsChecked; }
  // Fires OnChange when the state changes, from code too.
  void SetIsChecked(bool AValue);
  void Click() override;

  TNotifyEvent OnChange;

  static constexpr float BoxSize = 16;

 protected:
  void Paint() override;

 private:
  bool FIsChecked = false;
};

class TButton : public TTextControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // Set on the form by a click when not mrNone: ends the form's modal loop.
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult AValue) { FModalResult = AValue; }
  void Click() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;

 protected:
  void Paint() override;

 private:
  TModalResult FModalResult = 0;
  bool FDown = false;
};

class TGroupBox : public TTextControl {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

 protected:
  void Paint() override;
};

// The frame of the controls that hold text (edits, lists, buttons): a white field (grey
// when ADisabled) in a grey border that turns blue when AFocused.
void PaintControlFrame(TCanvas* ACanvas, const TRectF& ARect, float AOpacity, bool AFocused, bool ADisabled = false);

void InitializeStdCtrls();
void FinalizeStdCtrls();

}  // namespace vantrel
