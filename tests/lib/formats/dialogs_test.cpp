// The helper windows: the log window (shared or its own), the progress window (its work
// on the main thread a second after it shows, errors shown and not passed on) and the
// load-options dialog (its controls as it opens, and how they map onto the options).
// Without a display a helper thread plays the user through the main thread's queue; on a
// virtual X server of the test's own real clicks and keys drive the real windows, and the
// test keeps screenshots of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "lib/formats/dialogs.h"
#include "lib/materials/default.h"
#include "platform/fmx/edit.h"
#include "platform/fmx/list_box.h"
#include "platform/fmx/memo.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/rtl/log.h"
#include "platform/window/sdl_window.h"
#include "support/pump.h"
#include "support/test_support.h"
#include "support/x_driver.h"
#include "support/xvfb.h"

namespace vantrel {
namespace {

// From a helper thread: AProc run on the main thread, and its result.
template <class F>
auto OnMain(F&& AProc) {
  using R = decltype(AProc());
  if constexpr (std::is_void_v<R>) {
    TThread::Synchronize(nullptr, [&] { AProc(); });
  } else {
    R LResult{};
    TThread::Synchronize(nullptr, [&] { LResult = AProc(); });
    return LResult;
  }
}

// From a helper thread: the form titled ACaption once it shows.
template <class T = TCommonCustomForm>
T* WaitForForm(const std::string& ACaption) {
  T* LForm = nullptr;
  testing::SleepUntil([&] {
    LForm = OnMain([&] { return dynamic_cast<T*>(Screen().FindForm(ACaption)); });
    return LForm != nullptr;
  });
  return LForm;
}

// The dialog run on the main thread while a helper thread plays the user: AUser on the
// main thread once the dialog shows, then "OK" unless AUser closed it.
TVantrelLoadOptions RunLoadOptions(const TVantrelLoadOptions& AOptions,
                                   const std::function<void(TLoadOptionsForm*)>& AUser) {
  std::thread LUser([&] {
    auto* LForm = WaitForForm<TLoadOptionsForm>("Load Options ...");
    OnMain([&] {
      AUser(LForm);
      if (Screen().ModalForm() == LForm) LForm->OKButton()->Click();
    });
  });
  const TVantrelLoadOptions LResult = TLoadOptionsForm::Execute(AOptions);
  LUser.join();
  return LResult;
}

TVantrelLoadOptions HeroOptions() {
  TVantrelLoadOptions LOptions("hero.dae", nullptr, nullptr);
  LOptions.ImportLights = true;
  LOptions.ImportCameras = false;
  LOptions.ImportAnimations = true;
  LOptions.Caching = {TAnimationCachingFlag::VertexPosition, TAnimationCachingFlag::Compressed};
  LOptions.TextureLimits = TPoint(256, 256);
  LOptions.AdditionalAnimations = {"old.dae"};
  return LOptions;
}

// ---- the log window ------------------------------------------------------------------

TEST(DialogsTest, LogWindowsShareOrStandAlone) {
  TLogCapture LLog;
  TLoggingForm* LFirst = TLoggingForm::Open("Shader", "first", true);
  TLoggingForm* LSecond = TLoggingForm::Open("Shader 2", "second\nline two", true);
  EXPECT_EQ(LFirst, LSecond);
  EXPECT_EQ(TLoggingForm::SharedForm(), LFirst);
  EXPECT_EQ(LSecond->Caption(), "Shader 2");
  EXPECT_TRUE(LSecond->Visible());
  EXPECT_EQ(LSecond->BorderStyle(), TFmxFormBorderStyle::SizeToolWin);
  EXPECT_EQ(LSecond->Position(), TFormPosition::ScreenCenter);
  EXPECT_EQ(LSecond->ClientWidth(), 640);
  EXPECT_EQ(LSecond->ClientHeight(), 280);
  TMemo* LMemo = LSecond->Memo();
  EXPECT_EQ(LMemo->Text(), "second\nline two");
  EXPECT_EQ(LMemo->Lines(), (std::vector<std::string>{"second", "line two"}));
  EXPECT_TRUE(LMemo->ReadOnly());
  EXPECT_EQ(LMemo->Align(), TAlignLayout::Client);
  EXPECT_EQ(LMemo->BoundsRect(), TRectF(4, 4, 636, 276));
  EXPECT_EQ(LMemo->ResultingFont().Family, "Consolas");
  EXPECT_EQ(LMemo->ResultingFont().Size, 10.0f);
  EXPECT_TRUE(LLog.Contains("Shader 2: second"));
  // Closing the shared window only hides it; the next Open shows it again.
  LSecond->Close();
  EXPECT_FALSE(LSecond->Visible());
  EXPECT_EQ(TLoggingForm::Open("Shader 3", "third", true), LFirst);
  EXPECT_TRUE(LFirst->Visible());

  const int LForms = Screen().FormCount();
  TLoggingForm* LOwn = TLoggingForm::Open("Own", "text", false);
  TLoggingForm* LOther = TLoggingForm::Open("Own", "text", false);
  EXPECT_NE(LOwn, LOther);
  EXPECT_NE(LOwn, LFirst);
  EXPECT_EQ(Screen().FormCount(), LForms + 2);
  LOwn->Close();  // frees itself
  EXPECT_EQ(Screen().FormCount(), LForms + 1);
  LOther->Close();
  EXPECT_EQ(Screen().FormCount(), LForms);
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

// ---- the progress window -------------------------------------------------------------

TEST(DialogsTest, ProgressRunsItsWorkOnTheMainThreadASecondAfterItShows) {
  const int LForms = Screen().FormCount();
  const auto LStart = std::chrono::steady_clock::now();
  std::thread::id LThread;
  double LAfter = 0;
  std::string LShown;
  bool LModal = false;
  TProgressForm::Open("Loading model ...", [&](TProgressForm* AForm) {
    LThread = std::this_thread::get_id();
    LAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - LStart).count();
    LShown = AForm->Text();
    LModal = AForm->Visible() && Screen().ModalForm() == AForm && AForm->BorderIcons() == TBorderIcons{};
  });
  EXPECT_EQ(LThread, std::this_thread::get_id());
  EXPECT_GE(LAfter, 1.0) << "the task waits a second before the work";
  EXPECT_EQ(LShown, "Loading model ...");
  EXPECT_TRUE(LModal) << "shown modally, without a close button";
  EXPECT_EQ(Screen().FormCount(), LForms) << "the window goes with the call";
  // No work: the window shows for its second and closes.
  TProgressForm::Open("Nothing", nullptr);
  EXPECT_EQ(Screen().FormCount(), LForms);
}

TEST(DialogsTest, ProgressErrorsAreShownAndOpenReturns) {
  TLogCapture LLog;
  bool LAfter = false;
  EXPECT_NO_THROW(TProgressForm::Open("Loading model ...", [](TProgressForm*) { throw Exception("disk gone"); }));
  EXPECT_TRUE(LLog.Contains("<ERROR> disk gone"));
  EXPECT_NO_THROW(
      TProgressForm::Open("Loading model ...", [](TProgressForm*) { throw std::out_of_range("index 7"); }));
  EXPECT_TRUE(LLog.Contains("<ERROR> index 7"));
  TProgressForm::Open("Loading model ...", [&](TProgressForm*) { LAfter = true; });
  EXPECT_TRUE(LAfter) << "the next window works as before";
}

// ---- the load-options dialog ----------------------------------------------------------

TEST(DialogsTest, LoadOptionsOpenAsTheOptionsSayAndOKAtOnceKeepsTheCaching) {
  const TVantrelLoadOptions LOptions = HeroOptions();
  const TVantrelLoadOptions LResult = RunLoadOptions(LOptions, [](TLoadOptionsForm* D) {
    EXPECT_EQ(D->Caption(), "Load Options ...");
    EXPECT_EQ(D->ClientWidth(), 640);
    EXPECT_EQ(D->ClientHeight(), 860);
    EXPECT_EQ(D->BorderStyle(), TFmxFormBorderStyle::Single);
    EXPECT_TRUE(D->IsModal());
    EXPECT_EQ(D->Filename()->Text(), "hero.dae");
    EXPECT_TRUE(D->Filename()->ReadOnly());
    const std::pair<TTextControl*, const char*> LTexts[] = {
        {D->FileGroup(), "File"},
        {D->TexGroup(), "Textures"},
        {D->ImportGroup(), "Import"},
        {D->ImportLights(), "Import Lights"},
        {D->ImportCameras(), "Import Cameras"},
        {D->AnimGroup(), "Animations"},
        {D->ImportAnims(), "Import Animations"},
        {D->CompressedCache(), "Compressed Cache"},
        {D->AnimSubGroup(), "Additional Animations"},
        {D->AddAnimBtn(), "Add Animation"},
        {D->RemAnimBtn(), "Remove Animation"},
        {D->OKButton(), "OK"},
    };
    for (const auto& [LControl, LText] : LTexts) {
      EXPECT_EQ(LControl->Text(), LText);
      // Laid out inside the window, one below the other.
      const TRectF R = LControl->AbsoluteRect();
      EXPECT_TRUE(R.Width() > 0 && R.Height() > 0 && R.Left >= 0 && R.Right <= 640 && R.Bottom <= 860) << LText;
    }
    EXPECT_LT(D->FileGroup()->AbsoluteRect().Bottom, D->TexGroup()->AbsoluteRect().Top);
    EXPECT_LT(D->TexGroup()->AbsoluteRect().Bottom, D->ImportGroup()->AbsoluteRect().Top);
    EXPECT_LT(D->ImportGroup()->AbsoluteRect().Bottom, D->AnimGroup()->AbsoluteRect().Top);
    EXPECT_LT(D->AnimGroup()->AbsoluteRect().Bottom, D->OKButton()->AbsoluteRect().Top);
    EXPECT_LT(D->AddAnimBtn()->AbsoluteRect().Bottom, D->RemAnimBtn()->AbsoluteRect().Top);
    EXPECT_EQ(D->TextureLimits()->Items(),
              (std::vector<std::string>{"Unlimited", "128 x 128 px", "256 x 256 px", "512 x 512 px", "1024 x 1024 px",
                                        "2048 x 2048 px", "4096 x 4096 px"}));
    EXPECT_EQ(D->TextureLimits()->ItemIndex(), 0) << "whatever limit the options hold";
    EXPECT_EQ(D->Caching()->Items(),
              (std::vector<std::string>{"No Caching", "All Attributes", "VertexPosition Only"}));
    EXPECT_EQ(D->Caching()->ItemIndex(), 2);
    EXPECT_TRUE(D->CompressedCache()->IsChecked());
    EXPECT_TRUE(D->ImportLights()->IsChecked());
    EXPECT_FALSE(D->ImportCameras()->IsChecked());
    EXPECT_TRUE(D->ImportAnims()->IsChecked());
    EXPECT_EQ(D->AnimationList()->Count(), 0) << "the list opens empty";
  });
  EXPECT_EQ(LResult.Caching, LOptions.Caching);
  EXPECT_EQ(LResult.TextureLimits, TPoint(0, 0));
  EXPECT_TRUE(LResult.AdditionalAnimations.empty());
  EXPECT_TRUE(LResult.ImportLights);
  EXPECT_FALSE(LResult.ImportCameras);
  EXPECT_EQ(LResult.FileInfo.PathOrUID, "hero.dae");
  EXPECT_EQ(Screen().ModalForm(), nullptr);
}

TEST(DialogsTest, LoadOptionsControlsMapOntoTheOptions) {
  using TCheck = std::function<void(const TVantrelLoadOptions&)>;
  using F = TAnimationCachingFlag;
  const struct {
    const char* Name;
    std::function<void(TLoadOptionsForm*)> User;
    TCheck Check;
  } LCases[] = {
      {"512 x 512 px", [](TLoadOptionsForm* D) { D->TextureLimits()->SetItemIndex(3); },
       [](const TVantrelLoadOptions& R) { EXPECT_EQ(R.TextureLimits, TPoint(512, 512)); }},
      {"4096 x 4096 px", [](TLoadOptionsForm* D) { D->TextureLimits()->SetItemIndex(6); },
       [](const TVantrelLoadOptions& R) { EXPECT_EQ(R.TextureLimits, TPoint(4096, 4096)); }},
      {"All Attributes, not compressed",
       [](TLoadOptionsForm* D) {
         D->Caching()->SetItemIndex(1);
         D->CompressedCache()->SetIsChecked(false);
       },
       [](const TVantrelLoadOptions& R) { EXPECT_EQ(R.Caching, TAnimationCachingFlags{F::AllAttributes}); }},
      {"No Caching, compressed", [](TLoadOptionsForm* D) { D->Caching()->SetItemIndex(0); },
       [](const TVantrelLoadOptions& R) { EXPECT_EQ(R.Caching, TAnimationCachingFlags{F::Compressed}); }},
      {"lights off, cameras on",
       [](TLoadOptionsForm* D) {
         D->ImportLights()->Click();
         D->ImportCameras()->Click();
       },
       [](const TVantrelLoadOptions& R) {
         EXPECT_FALSE(R.ImportLights);
         EXPECT_TRUE(R.ImportCameras);
       }},
      {"animations added and one removed",
       [](TLoadOptionsForm* D) {
         for (const char* LFile : {"walk.dae", "run.dae", "jump.dae"}) D->AnimationList()->AddItem(LFile);
         D->AnimationList()->SetItemIndex(1);
         D->RemAnimBtn()->Click();
         D->RemAnimBtn()->Click();  // nothing chosen any more: nothing happens
       },
       [](const TVantrelLoadOptions& R) {
         EXPECT_EQ(R.AdditionalAnimations, (std::vector<std::string>{"walk.dae", "jump.dae"}));
       }},
      {"animations not imported",
       [](TLoadOptionsForm* D) {
         D->ImportAnims()->SetIsChecked(false);
         D->AnimationList()->AddItem("walk.dae");
       },
       [](const TVantrelLoadOptions& R) {
         EXPECT_FALSE(R.ImportAnimations);
         EXPECT_EQ(R.AdditionalAnimations, std::vector<std::string>{"old.dae"}) << "the incoming list stays";
       }},
      {"Add Animation without windows",
       [](TLoadOptionsForm* D) {
         D->AddAnimBtn()->Click();
         EXPECT_EQ(D->AnimationList()->Count(), 0) << "nobody can choose a file";
       },
       [](const TVantrelLoadOptions& R) { EXPECT_TRUE(R.AdditionalAnimations.empty()); }},
  };
  for (const auto& C : LCases) {
    SCOPED_TRACE(C.Name);
    C.Check(RunLoadOptions(HeroOptions(), C.User));
  }
}

TEST(DialogsTest, OneLoadOptionsDialogAtATime) {
  RunLoadOptions(HeroOptions(), [](TLoadOptionsForm*) {
    try {
      TLoadOptionsForm::Execute(HeroOptions());
      ADD_FAILURE() << "a second dialog opened";
    } catch (const EInvalidOperation& E) {
      EXPECT_EQ(E.Message(), "TLoadOptionsForm.Execute - a load options dialog is already open");
    }
  });
  // Closed, the next one opens.
  EXPECT_EQ(RunLoadOptions(HeroOptions(), [](TLoadOptionsForm* D) { D->TextureLimits()->SetItemIndex(1); })
                .TextureLimits,
            TPoint(128, 128));
}

// ---- in real windows ------------------------------------------------------------------

// The windows on a virtual X server of the test's own (big enough for the 860 pixels of
// the load-options dialog). A helper thread plays the user with real clicks and keys (the
// X test extension) while the main thread runs the windows; every step waits for what it
// asks for, and gives up only when the main thread's part has ended.
class DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string LXvfb = testing::FindProgram("Xvfb");
    if (LXvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (!testing::TXDriver::Available()) GTEST_SKIP() << "built without the X test extension";
    testing::TXDriver::PrepareThreads();
    FServer = std::make_unique<testing::TXvfb>(LXvfb, "1280x1024x24");
    if (FServer->Display.empty()) GTEST_SKIP() << "Xvfb did not start";
    FServer->Use();
    ASSERT_TRUE(StartPlatformWindows());
    FShots = std::filesystem::current_path();
  }
  void TearDown() override {
    Application().DestroyForms();
    StopPlatformWindows();
    FServer.reset();
  }

  // AUser on a helper thread with its own X connection, AMain on this one; then this
  // thread serves the helper until it ends. A modal window the helper leaves open (a
  // failed step) is cancelled.
  void Run(const std::function<void(testing::TXDriver&)>& AUser, const std::function<void()>& AMain) {
    std::atomic<bool> LUserDone{false};
    FMainDone = false;
    std::thread LUser([&] {
      {
        testing::TXDriver X(FServer->Display);
        EXPECT_TRUE(X.Connected());
        if (X.Connected()) AUser(X);
      }
      if (!FMainDone)
        OnMain([] {
          if (TCommonCustomForm* LForm = Screen().ModalForm()) LForm->SetModalResult(mrCancel);
        });
      LUserDone = true;
    });
    AMain();
    FMainDone = true;
    testing::PumpUntil([&] { return LUserDone.load(); });
    LUser.join();
  }

  // Helper thread: waits until APredicate holds; false when the main thread's part ended first.
  bool Until(const std::function<bool()>& APredicate) {
    bool LHolds = false;
    testing::SleepUntil([&] { return (LHolds = APredicate()) || FMainDone; });
    return LHolds;
  }
  bool UntilOnMain(const std::function<bool()>& APredicate) {
    return Until([&] { return OnMain(APredicate); });
  }
  // Helper thread: the form titled ACaption and its X window, once both show.
  template <class T = TCommonCustomForm>
  bool Window(testing::TXDriver& X, const std::string& ACaption, T*& AForm, unsigned long& AWindow) {
    return UntilOnMain([&] { return (AForm = dynamic_cast<T*>(Screen().FindForm(ACaption))) != nullptr; }) &&
           Until([&] { return (AWindow = X.FindWindow(ACaption)) != 0; });
  }

  // Helper thread: waits until the window shows exactly what its form painted, and writes
  // that picture as APng beside the test when given.
  bool Shown(testing::TXDriver& X, unsigned long AWindow, TCommonCustomForm* AForm, const std::string& APng = "") {
    std::vector<uint32_t> LShown;
    int W = 0, H = 0;
    const bool LSame = Until([&] {
      if (!X.Shoot(AWindow, W, H, LShown)) return false;
      return OnMain([&] {
        const TBitmap* B = AForm->Bitmap();
        if (AForm->NeedsPaint() || B->Width() != W || B->Height() != H) return false;
        for (int Y = 0; Y < H; ++Y)
          for (int X0 = 0; X0 < W; ++X0)
            if ((B->GetPixel(X0, Y) | 0xFF000000) != LShown[size_t(Y) * size_t(W) + size_t(X0)]) return false;
        return true;
      });
    });
    if (LSame && !APng.empty()) {
      TObjectPtr<TBitmap> LPicture(New<TBitmap>(W, H));
      for (int Y = 0; Y < H; ++Y)
        for (int X0 = 0; X0 < W; ++X0) LPicture->SetPixel(X0, Y, LShown[size_t(Y) * size_t(W) + size_t(X0)]);
      LPicture->SaveToFile((FShots / APng).string());
    }
    return LSame;
  }

  // Helper thread: a click in the middle of the control, or at AAt inside it.
  static bool ClickOn(testing::TXDriver& X, unsigned long AWindow, TControl* AControl, bool ACtrl = false,
                      const TPointF* AAt = nullptr) {
    const TRectF R = OnMain([&] { return AControl->AbsoluteRect(); });
    const TPointF P = AAt ? TPointF(R.Left + AAt->X, R.Top + AAt->Y) : R.CenterPoint();
    return X.Click(AWindow, int(P.X), int(P.Y), ACtrl);
  }
  // Helper thread: a click on item AIndex of a list box.
  static bool ClickOnItem(testing::TXDriver& X, unsigned long AWindow, TListBox* AList, int AIndex,
                          bool ACtrl = false) {
    const TPointF LAt = OnMain([&] { return AList->ItemRect(AIndex).CenterPoint(); });
    return ClickOn(X, AWindow, AList, ACtrl, &LAt);
  }

  std::unique_ptr<testing::TXvfb> FServer;
  std::filesystem::path FShots;
  std::atomic<bool> FMainDone{false};
};

// "idle.dae", "run.dae" and "walk.dae" (and the folder "more" when asked) in a folder of
// their own, the working folder for as long as the object lives.
struct TAnimationFolder {
  explicit TAnimationFolder(bool ASubfolder) {
    for (const char* LName : {"idle.dae", "run.dae", "walk.dae"}) std::ofstream(Dir / LName) << "<COLLADA/>";
    if (ASubfolder) std::filesystem::create_directory(Dir / "more");
    std::filesystem::current_path(Dir.Path());
    Folder = std::filesystem::current_path().string();
  }
  ~TAnimationFolder() { std::filesystem::current_path(Back); }
  std::filesystem::path Back = std::filesystem::current_path();
  testing::TempDir Dir;
  std::string Folder;
};

TEST_F(DialogWindowTest, LoadOptionsDialogIsShownAndDrivenByRealInput) {
  // Animation files in the folder the open dialog starts in (the working folder).
  TAnimationFolder LAnimations(true);
  const std::string& LFolder = LAnimations.Folder;

  TVantrelLoadOptions LResult("", nullptr, nullptr);
  Run(
      [&](testing::TXDriver& X) {
        TLoadOptionsForm* D = nullptr;
        unsigned long W = 0;
        ASSERT_TRUE(Window(X, "Load Options ...", D, W));
        ASSERT_TRUE(Shown(X, W, D, "load_options_dialog.png"));

        // A tick, and a choice from a drop-down list.
        ASSERT_TRUE(ClickOn(X, W, D->ImportCameras()));
        ASSERT_TRUE(UntilOnMain([&] { return D->ImportCameras()->IsChecked(); }));
        ASSERT_TRUE(ClickOn(X, W, D->TextureLimits()));
        ASSERT_TRUE(UntilOnMain([&] { return D->TextureLimits()->DroppedDown(); }));
        ASSERT_TRUE(Shown(X, W, D, "load_options_texture_limits.png"));
        const TRectF LList = OnMain([&] { return D->TextureLimits()->PopupRect(); });
        const float LItem = OnMain([&] { return D->TextureLimits()->ItemHeight(); });
        ASSERT_TRUE(X.Click(W, int(LList.CenterPoint().X), int(LList.Top + 1 + 3.5f * LItem)));
        ASSERT_TRUE(UntilOnMain([&] { return !D->TextureLimits()->DroppedDown() && D->TextureLimits()->ItemIndex() == 3; }));

        // "Add Animation": a file chosen in the open dialog's list shows as its name; two
        // names typed in quotes (without their extension) and Enter choose both.
        ASSERT_TRUE(ClickOn(X, W, D->AddAnimBtn()));
        TOpenDialogForm* LOpen = nullptr;
        unsigned long O = 0;
        ASSERT_TRUE(Window(X, "Select an animation file ...", LOpen, O));
        ASSERT_TRUE(Shown(X, O, LOpen, "load_options_open_dialog.png"));
        EXPECT_EQ(OnMain([&] { return LOpen->Folder(); }), LFolder);
        EXPECT_EQ(OnMain([&] { return LOpen->FileList()->Items(); }),
                  (std::vector<std::string>{"../", "more/", "idle.dae", "run.dae", "walk.dae"}));
        ASSERT_TRUE(ClickOnItem(X, O, LOpen->FileList(), 2));
        ASSERT_TRUE(UntilOnMain([&] { return LOpen->FileList()->SelectedIndices() == std::vector<int>{2}; }));
        EXPECT_EQ(OnMain([&] { return LOpen->FileNameEdit()->Text(); }), "idle.dae");
        ASSERT_TRUE(ClickOn(X, O, LOpen->FileNameEdit()));
        ASSERT_TRUE(UntilOnMain([&] { return LOpen->FileNameEdit()->IsFocused(); }));
        OnMain([&] { LOpen->FileNameEdit()->SetText(""); });
        ASSERT_TRUE(X.Type(O, "\"run\" \"walk\"", "Return"));
        ASSERT_TRUE(UntilOnMain([&] { return D->AnimationList()->Count() == 2; }));
        ASSERT_TRUE(Shown(X, W, D, "load_options_with_animations.png"));

        // "Remove Animation" takes the chosen one out; "OK" closes the dialog.
        ASSERT_TRUE(ClickOnItem(X, W, D->AnimationList(), 0));
        ASSERT_TRUE(UntilOnMain([&] { return D->AnimationList()->ItemIndex() == 0; }));
        ASSERT_TRUE(ClickOn(X, W, D->RemAnimBtn()));
        ASSERT_TRUE(UntilOnMain([&] { return D->AnimationList()->Count() == 1; }));
        ASSERT_TRUE(ClickOn(X, W, D->OKButton()));
      },
      [&] { LResult = TLoadOptionsForm::Execute(HeroOptions()); });
  EXPECT_TRUE(LResult.ImportCameras);
  EXPECT_TRUE(LResult.ImportLights);
  EXPECT_EQ(LResult.TextureLimits, TPoint(512, 512));
  EXPECT_EQ(LResult.Caching, HeroOptions().Caching);
  EXPECT_EQ(LResult.AdditionalAnimations, std::vector<std::string>{LFolder + "/walk.dae"});
}

// "Add Animation" a second time in the same dialog: the new open dialog takes clicks as
// the first did, whether the first ended with a click on "Open" or with a double click
// that takes its window away while the button is still down; a Ctrl-click adds to the
// choice.
TEST_F(DialogWindowTest, EveryOpenDialogOfTheSessionTakesClicks) {
  TAnimationFolder LAnimations(false);
  const std::string& LFolder = LAnimations.Folder;

  TVantrelLoadOptions LResult("", nullptr, nullptr);
  Run(
      [&](testing::TXDriver& X) {
        TLoadOptionsForm* D = nullptr;
        unsigned long W = 0;
        ASSERT_TRUE(Window(X, "Load Options ...", D, W));
        ASSERT_TRUE(Shown(X, W, D));
        // The items are "../", "idle.dae", "run.dae", "walk.dae".
        const auto Open = [&](TOpenDialogForm*& AForm, unsigned long& AWindow) {
          ASSERT_TRUE(ClickOn(X, W, D->AddAnimBtn()));
          ASSERT_TRUE(Window(X, "Select an animation file ...", AForm, AWindow));
          ASSERT_TRUE(Shown(X, AWindow, AForm));
        };
        for (int LRound = 0; LRound < 2; ++LRound) {
          SCOPED_TRACE(LRound);
          TOpenDialogForm* LOpen = nullptr;
          unsigned long O = 0;
          // First a click on "Open"...
          ASSERT_NO_FATAL_FAILURE(Open(LOpen, O));
          ASSERT_TRUE(ClickOnItem(X, O, LOpen->FileList(), 2));
          ASSERT_TRUE(UntilOnMain([&] { return LOpen->FileList()->SelectedIndices() == std::vector<int>{2}; }));
          ASSERT_TRUE(ClickOnItem(X, O, LOpen->FileList(), 3, true));
          ASSERT_TRUE(
              UntilOnMain([&] { return LOpen->FileList()->SelectedIndices() == (std::vector<int>{2, 3}); }));
          EXPECT_EQ(OnMain([&] { return LOpen->FileNameEdit()->Text(); }), "\"run.dae\" \"walk.dae\"");
          const int LCount = OnMain([&] { return D->AnimationList()->Count(); });
          ASSERT_TRUE(ClickOn(X, O, LOpen->OpenButton()));
          ASSERT_TRUE(UntilOnMain([&] { return D->AnimationList()->Count() == LCount + 2; }));
          // ...then a double click on a file.
          ASSERT_NO_FATAL_FAILURE(Open(LOpen, O));
          const TPointF LAt = OnMain([&] { return LOpen->FileList()->ItemRect(1).CenterPoint(); });
          const TRectF R = OnMain([&] { return LOpen->FileList()->AbsoluteRect(); });
          ASSERT_TRUE(X.Click(O, int(R.Left + LAt.X), int(R.Top + LAt.Y), false, true));
          ASSERT_TRUE(UntilOnMain([&] { return D->AnimationList()->Count() == LCount + 3; }));
        }
        ASSERT_TRUE(ClickOn(X, W, D->OKButton()));
      },
      [&] { LResult = TLoadOptionsForm::Execute(HeroOptions()); });
  const std::string LRun = LFolder + "/run.dae", LWalk = LFolder + "/walk.dae", LIdle = LFolder + "/idle.dae";
  EXPECT_EQ(LResult.AdditionalAnimations, (std::vector<std::string>{LRun, LWalk, LIdle, LRun, LWalk, LIdle}));
}

TEST_F(DialogWindowTest, TheProgressWindowWaitsForItsErrorBox) {
  TLogCapture LLog;
  Run(
      [&](testing::TXDriver& X) {
        // The user cannot close the progress window; the work's error box shows over it,
        // and Enter answers it.
        unsigned long P = 0;
        ASSERT_TRUE(Until([&] { return (P = X.FindWindow("Loading model ...")) != 0; }));
        ASSERT_TRUE(X.Close(P));
        TCommonCustomForm* LBox = nullptr;
        unsigned long M = 0;
        ASSERT_TRUE(Window(X, SMessageBoxCaption, LBox, M));
        ASSERT_TRUE(Shown(X, M, LBox, "progress_error_box.png"));
        EXPECT_EQ(OnMain([&] {
                    std::string R;
                    for (int I = 0; I < LBox->ChildrenCount(); ++I)
                      if (auto* L = dynamic_cast<TLabel*>(LBox->Children(I))) R = L->Text();
                    return R;
                  }),
                  "<ERROR> disk gone");
        EXPECT_NE(X.FindWindow("Loading model ..."), 0u) << "the progress window waits for the box";
        ASSERT_TRUE(X.Type(M, "", "Return"));
      },
      [] {
        EXPECT_NO_THROW(
            TProgressForm::Open("Loading model ...", [](TProgressForm*) { throw Exception("disk gone"); }));
      });
  EXPECT_TRUE(LLog.Contains("<ERROR> disk gone"));
  EXPECT_EQ(Screen().ModalForm(), nullptr);
}

TEST_F(DialogWindowTest, LogWindowsShowAndTheirOwnCloseWhenTheUserClosesThem) {
  std::atomic<TLoggingForm*> LShared{nullptr};
  Run(
      [&](testing::TXDriver& X) {
        unsigned long S = 0, O = 0;
        ASSERT_TRUE(Until([&] { return (S = X.FindWindow("Shader 2")) != 0 && (O = X.FindWindow("Own")) != 0; }));
        EXPECT_EQ(X.FindWindow("Shader"), 0u) << "one shared window, with the second title";
        const int LForms = OnMain([] { return Screen().FormCount(); });
        ASSERT_TRUE(X.Close(O));
        ASSERT_TRUE(UntilOnMain([&] { return Screen().FormCount() == LForms - 1; }));
        EXPECT_EQ(X.FindWindow("Own"), 0u);
        EXPECT_NE(X.FindWindow("Shader 2"), 0u);
        // The own window, opened last at the same place, covered the shared one; gone, it
        // uncovers it, and the shared window shows its text again.
        ASSERT_TRUE(Shown(X, S, LShared, "log_window.png"));
        FMainDone = true;
      },
      [&] {
        TLoggingForm::Open("Shader", "first", true);
        LShared = TLoggingForm::Open("Shader 2", "vertex shader\n  0:3(12): error: syntax error", true);
        TLoggingForm::Open("Own", "a window of its own", false);
        // Non-modal windows: the loop runs until the user is done.
        testing::PumpUntil([&] { return FMainDone.load(); });
      });
}

}  // namespace
}  // namespace vantrel
