// The window tests' fixture: the form services started for each test, a small form, and a
// virtual X server of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/fmx/form_stream.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/window/sdl_window.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace vantrel {

inline const char* const CSmallForm = R"(object Small: TForm
  Caption = 'Small'
  ClientHeight = 100
  ClientWidth = 200
  Fill.Color = claBlack
  object Label1: TLabel
    Align = MostTop
    Margins.Left = 8
    Margins.Top = 8
    StyledSettings = [Family, Size, Style, Other]
    TextSettings.FontColor = claWhite
    Text = 'Hello'
  end
  object Picture: TLabel
    Position.X = 120
    Position.Y = 40
    Width = 40
    Height = 40
  end
  object CheckBox1: TCheckBox
    Align = MostBottom
    Margins.Left = 8
    IsChecked = True
    StyledSettings = [Family, Size, Style, Other]
    TextSettings.FontColor = claWhite
    Text = 'Check'
  end
end
)";

class WindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    InitializeStdCtrls();
    InitializeForms();
  }
  void TearDown() override {
    Application().DestroyForms();
    StopPlatformWindows();
    FinalizeStdCtrls();
    UnRegisterClass(TForm::ClassInfo());
  }
  // The small form with a red bitmap painted into its "Picture" control.
  static TForm* MakeSmallForm() {
    TForm* LForm = nullptr;
    Application().CreateForm(LForm);
    TReader::ReadComponent(CSmallForm, LForm);
    auto* LPicture = static_cast<TControl*>(LForm->FindComponent("Picture"));
    LPicture->OnPaint = [](TObject*, TCanvas* ACanvas, const TRectF& ARect) {
      TObjectPtr<TBitmap> LRed(New<TBitmap>(4, 4));
      LRed->Clear(TAlphaColors::Red);
      ACanvas->DrawBitmap(LRed.get(), TRectF(0, 0, 4, 4), ARect, 1);
    };
    return LForm;
  }
  // Makes a virtual X server of the test's own the process's display, for as long as the
  // test runs; the reason there is none otherwise.
  std::string UseVirtualServer() {
    const std::string LXvfb = testing::FindProgram("Xvfb");
    if (LXvfb.empty()) return "Xvfb is not installed";
    FServer = std::make_unique<testing::TXvfb>(LXvfb);
    if (FServer->Display.empty()) return "Xvfb did not start";
    FServer->Use();
    return "";
  }
  static int Count(TBitmap& ABitmap, const TRectF& ARect, const std::function<bool(TAlphaColor)>& ATest) {
    int LCount = 0;
    for (int Y = int(ARect.Top); Y < int(ARect.Bottom); ++Y)
      for (int X = int(ARect.Left); X < int(ARect.Right); ++X)
        if (ATest(ABitmap.GetPixel(X, Y))) ++LCount;
    return LCount;
  }
  std::unique_ptr<testing::TXvfb> FServer;
};

}  // namespace vantrel
