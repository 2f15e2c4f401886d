// The helper windows without a display: the log window shows its text (shared or not),
// the progress window runs its work and passes errors on, and the load-options dialog
// maps its controls onto the options.
#include <gtest/gtest.h>

#include "lib/formats/dialogs.h"
#include "lib/materials/default.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

TEST(DialogsTest, LogWindowsShareOrStandAlone) {
  TLogCapture LLog;
  TLoggingForm* LFirst = TLoggingForm::Open("Shader", "first", true);
  TLoggingForm* LSecond = TLoggingForm::Open("Shader 2", "second", true);
  EXPECT_EQ(LFirst, LSecond);
  EXPECT_EQ(TLoggingForm::SharedForm(), LFirst);
  EXPECT_EQ(LSecond->Caption(), "Shader 2");
  EXPECT_EQ(LSecond->Memo()->Text(), "second");
  EXPECT_TRUE(LSecond->Visible());
  TLoggingForm* LOwn = TLoggingForm::Open("Own", "text", false);
  TLoggingForm* LOther = TLoggingForm::Open("Own", "text", false);
  EXPECT_NE(LOwn, LOther);
  EXPECT_NE(LOwn, LFirst);
  EXPECT_TRUE(LLog.Contains("Shader 2: second"));
  LOwn->Close();  // frees itself
  LOther->Close();
}

// The log window is where materials in design state show the shader builds that failed.
TEST(DialogsTest, ShaderReportsOfMaterialsShowInTheSharedLogWindow) {
  const TShaderReportWindow LBefore = ShaderReportWindow();
  InitializeDialogs();
  ASSERT_TRUE(ShaderReportWindow());
  ShaderReportWindow()("Rock (TVantrelLambertMaterialSource) - failed to compile shader ...", "no program", true);
  ASSERT_NE(TLoggingForm::SharedForm(), nullptr);
  EXPECT_EQ(TLoggingForm::SharedForm()->Caption(), "Rock (TVantrelLambertMaterialSource) - failed to compile shader ...");
  EXPECT_EQ(TLoggingForm::SharedForm()->Memo()->Text(), "no program");
  SetShaderReportWindow(LBefore);
}

TEST(DialogsTest, ProgressRunsTheWorkAndPassesItsErrorOn) {
  bool LRan = false;
  std::string LShown;
  TProgressForm::Open("Loading model ...", [&](TProgressForm* AForm) {
    LRan = true;
    LShown = AForm->Text();
  });
  EXPECT_TRUE(LRan);
  EXPECT_EQ(LShown, "Loading model ...");
  TProgressForm::Open("Nothing", nullptr);
  TLogCapture LLog;
  try {
    TProgressForm::Open("Loading model ...", [](TProgressForm*) { throw Exception("disk gone"); });
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "disk gone");
  }
  EXPECT_TRUE(LLog.Contains("<ERROR> disk gone"));
}

TEST(DialogsTest, LoadOptionsDialogMapsItsControls) {
  TVantrelLoadOptions LOptions("c.dae", nullptr, nullptr);
  LOptions.Caching = {TAnimationCachingFlag::VertexPosition, TAnimationCachingFlag::Compressed};
  LOptions.TextureLimits = TPoint(256, 256);
  LOptions.AdditionalAnimations = {"old.dae"};
  // OK at once: the options come back as they went in.
  TVantrelLoadOptions LSame = TLoadOptionsForm::Execute(LOptions);
  EXPECT_EQ(LSame.Caching, LOptions.Caching);
  EXPECT_EQ(LSame.TextureLimits.X, 256);
  EXPECT_EQ(LSame.AdditionalAnimations, LOptions.AdditionalAnimations);

  TLoadOptionsForm::OnShowDialog = [](TLoadOptionsForm* ADialog) {
    EXPECT_EQ(ADialog->FilenameText(), "c.dae");
    EXPECT_EQ(ADialog->CachingIndex(), 2);
    EXPECT_TRUE(ADialog->CompressedCache()->IsChecked());
    ADialog->SetTextureLimitsIndex(3);
    ADialog->SetCachingIndex(1);
    ADialog->CompressedCache()->SetIsChecked(false);
    ADialog->ImportLights()->SetIsChecked(false);
    ADialog->AddAnimations({"walk.dae", "run.dae", "jump.dae"});
    ADialog->SetAnimationIndex(1);
    ADialog->RemoveAnimation();
    ADialog->RemoveAnimation();  // no selection left: nothing
  };
  TVantrelLoadOptions LEdited = TLoadOptionsForm::Execute(LOptions);
  EXPECT_EQ(LEdited.TextureLimits.X, 512);
  EXPECT_EQ(LEdited.TextureLimits.Y, 512);
  EXPECT_EQ(LEdited.Caching, TAnimationCachingFlags{TAnimationCachingFlag::AllAttributes});
  EXPECT_FALSE(LEdited.ImportLights);
  EXPECT_TRUE(LEdited.ImportCameras);
  EXPECT_EQ(LEdited.AdditionalAnimations, (std::vector<std::string>{"old.dae", "run.dae", "jump.dae"}));
  // Without "Import Animations" the list is not taken.
  TLoadOptionsForm::OnShowDialog = [](TLoadOptionsForm* ADialog) {
    ADialog->ImportAnims()->SetIsChecked(false);
    ADialog->AddAnimations({"walk.dae"});
  };
  EXPECT_EQ(TLoadOptionsForm::Execute(LOptions).AdditionalAnimations, LOptions.AdditionalAnimations);
  TLoadOptionsForm::OnShowDialog = nullptr;
}

}  // namespace
}  // namespace vantrel
