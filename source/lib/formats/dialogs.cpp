// The helper windows.
#include "lib/formats/dialogs.h"

#include <optional>

#include "lib/materials/default.h"
#include "platform/fmx/edit.h"
#include "platform/fmx/list_box.h"
#include "platform/fmx/memo.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/rtl/log.h"
#include "platform/rtl/threads.h"

namespace vantrel {

// The progress window's task and the window it may still reach (null once the window is
// gone, so that a late task touches nothing freed).
struct TProgressRun {
  // Cleared by Open once ShowModal has returned and before it waits for the task; the queued
  // main-thread step reads it to decide whether there is still a window to work on.
  TProgressForm* Form = nullptr;
  // Set by DoOnShowProgress when the window is first shown; Open waits on it, so the task has
  // finished before the window is freed.
  std::shared_ptr<ITask> Task;
};

namespace {

// The window that every Open with AReuse shows in; the first such call makes it and
// FinalizeDialogs frees it.
TLoggingForm* GSharedLogForm = nullptr;
// Log windows of their own that nobody closed: freed when the program ends.
std::vector<TLoggingForm*> GOwnLogForms;
// The options while a load-options dialog is open (and only then).
std::optional<TVantrelLoadOptions> GLoadOptions;

// Pixel sizes in the same order as the "Textures" combo box items, so an item index reads straight
// from this table: item 3 ("512 x 512 px") gives 512 and item 0 ("Unlimited") gives 0.
constexpr int CTextureLimits[] = {0, 128, 256, 512, 1024, 2048, 4096};

// Adds a control with AddAlignedControl, sets its text and returns it typed, so the caller can
// keep setting it up.
template <class T>
T* PlaceText(TFmxObject* AParent, TAlignLayout AAlign, float AHeight, float ALeft, float ATop, float ARight,
             float ABottom, const std::string& AText) {
  T* LControl = AddAlignedControl<T>(AParent, AAlign, AHeight, ALeft, ATop, ARight, ABottom);
  LControl->SetText(AText);
  return LControl;
}

}  // namespace

// ---------------------------------------------------------------------------

TClass TLoggingForm::ClassInfo() {
  // Built once, on the first call, as a function-local static; every ClassType call returns the
  // same value.
  static const TClass LInfo =
      TClassBuilder<TLoggingForm>("TLoggingForm", "Vantrel.Utils.Dialogs", TForm::ClassInfo()).Build();
  return LInfo;
}

void TLoggingForm::Construct(TComponent* AOwner) {
  TForm::Construct(AOwner);
  SetBorderStyle(TFmxFormBorderStyle::SizeToolWin);
  SetClientSize(640, 280);
  SetPosition(TFormPosition::ScreenCenter);
  // The memo fills the client area, with a 4-pixel margin on each side.
  FMemo = AddAlignedControl<TMemo>(this, TAlignLayout::Client, 0, 4, 4, 4, 4);
  FMemo->SetReadOnly(true);
  // With Family and Size removed from the styled settings, the font set below takes effect; while
  // they stay listed, the style's font is used instead.
  FMemo->SetStyledSettings(FMemo->StyledSettings().Exclude(TStyledSetting::Family).Exclude(TStyledSetting::Size));
  FMemo->TextSettings()->Font()->SetSize(10);
  FMemo->TextSettings()->Font()->SetFamily("Consolas");
}

TLoggingForm* TLoggingForm::Open(const std::string& ATitle, const std::string& AMessage, bool AReuse) {
  // Only the reuse path looks for an existing window; without AReuse a new one is always made.
  TLoggingForm* LForm = AReuse ? GSharedLogForm : nullptr;
  if (!LForm) {
    LForm = New<TLoggingForm>(nullptr);
    // The shared window gets no close handlers here, so closing it does not end it and the next
    // Open with AReuse finds it again.
    if (AReuse) {
      GSharedLogForm = LForm;
    } else {
      GOwnLogForms.push_back(LForm);
      LForm->OnCloseQuery = [](TObject*, bool& ACanClose) { ACanClose = true; };
      // The window takes itself out of GOwnLogForms as it frees itself, so FinalizeDialogs never
      // frees a window that is already gone.
      LForm->OnClose = [LForm](TObject*, TCloseAction& AAction) {
        AAction = caFree;
        std::erase(GOwnLogForms, LForm);
      };
    }
  }
  // Caption and text are replaced on every call, so a reused shared window shows only the latest
  // message, not a history.
  LForm->SetCaption(ATitle);
  LForm->FMemo->SetText(AMessage);
  Log.d("%s: %s", ATitle, AMessage);
  // Show and then BringToFront also raise a window that was already open behind others.
  LForm->Show();
  LForm->BringToFront();
  return LForm;
}

TLoggingForm* TLoggingForm::SharedForm() { return GSharedLogForm; }

// ---------------------------------------------------------------------------

TClass TProgressForm::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TProgressForm>("TProgressForm", "Vantrel.Utils.Dialogs", TForm::ClassInfo()).Build();
  return LInfo;
}

// The label's text, which DoOnShowProgress sets to "Done" just before the window closes.
const std::string& TProgressForm::Text() const { return FLabel->Text(); }

void TProgressForm::Open(const std::string& AText, const TProc& AProc) {
  // TObjectPtr owns the window, so it is freed when Open returns, after the task has been waited
  // for.
  TObjectPtr<TProgressForm> LForm(New<TProgressForm>(nullptr));
  LForm->SetCaption(AText);
  LForm->SetClientSize(400, 168);
  LForm->SetBorderStyle(TFmxFormBorderStyle::Single);
  // With an empty set of border icons there is no close button; the window ends only when the task
  // sets the modal result.
  LForm->SetBorderIcons({});
  LForm->SetPosition(TFormPosition::ScreenCenter);
  LForm->FLabel = PlaceText<TLabel>(LForm.get(), TAlignLayout::Client, 0, 0, 0, 0, 0, AText);
  LForm->FLabel->TextSettings()->SetHorzAlign(TTextAlign::Center);
  LForm->FLabel->TextSettings()->SetVertAlign(TTextAlign::Center);
  LForm->FProc = AProc;
  // The window and the task lambda both hold this record, so it outlives whichever of the two goes
  // first.
  LForm->FRun = std::make_shared<TProgressRun>();
  LForm->FRun->Form = LForm.get();
  // The handler holds the raw window pointer; LForm owns the window for the whole of ShowModal.
  LForm->OnShow = [Form = LForm.get()](TObject* ASender) { Form->DoOnShowProgress(ASender); };
  LForm->OnCloseQuery = [](TObject*, bool& ACanClose) { ACanClose = true; };
  // caHide, not caFree: ending the modal loop must not free the window, because LForm still owns
  // it and frees it at the end of Open.
  LForm->OnClose = [](TObject*, TCloseAction& AAction) { AAction = caHide; };
  // A local copy of the record keeps it reachable for the steps after ShowModal, whatever becomes
  // of the window's FRun.
  const std::shared_ptr<TProgressRun> LRun = LForm->FRun;
  std::exception_ptr LError;
  // An exception from the modal loop is held back until the record is cleared and the task has
  // finished, and is then rethrown.
  try {
    LForm->ShowModal();
  } catch (...) {
    LError = std::current_exception();
  }
  // The window goes now; a task that has not run yet finds it gone. Waiting here (which
  // serves the main thread's calls) lets no task outlive the call.
  LRun->Form = nullptr;
  if (LRun->Task) LRun->Task->Wait();
  if (LError) std::rethrow_exception(LError);
}

void TProgressForm::DoOnShowProgress(TObject* ASender) {
  (void)ASender;
  const std::shared_ptr<TProgressRun> LRun = FRun;
  // If OnShow fires again after the task exists, the method returns here, so the work runs at most
  // once per window.
  if (!LRun || LRun->Task) return;
  LRun->Task = TTask::Run([LRun] {
    // A one-second pause before the work starts.
    TThread::Sleep(1000);
    // Synchronize runs the rest on the main thread, where FProc and the label update may touch the
    // form's controls.
    TThread::Synchronize(nullptr, [LRun] {
      TProgressForm* LForm = LRun->Form;
      // A null here means Open is already past ShowModal, so this step does nothing.
      if (!LForm) return;
      if (LForm->FProc) {
        try {
          // An error of the work is reported and swallowed, so the window still shows "Done" and
          // closes.
          LForm->FProc(LForm);
        } catch (const std::exception& E) {
          const std::string LText = "<ERROR> " + std::string(E.what());
          Log.d(LText);
          ShowMessage(LText);
        }
      }
      LForm->FLabel->SetText("Done");
      // Setting the modal result ends the ShowModal call in Open.
      LForm->SetModalResult(mrOk);
    });
  });
}

// ---------------------------------------------------------------------------

TClass TLoadOptionsForm::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TLoadOptionsForm>("TLoadOptionsForm", "Vantrel.Utils.Dialogs", TForm::ClassInfo()).Build();
  return LInfo;
}

void TLoadOptionsForm::Construct(TComponent* AOwner) {
  TForm::Construct(AOwner);
  SetCaption("Load Options ...");
  SetClientSize(640, 860);
  SetBorderStyle(TFmxFormBorderStyle::Single);
  SetBorderIcons({});
  SetPosition(TFormPosition::ScreenCenter);
  using A = TAlignLayout;
  // MostTop keeps the file group above the Top-aligned groups added after it.
  FFileGroup = PlaceText<TGroupBox>(this, A::MostTop, 80, 8, 8, 8, 8, "File");
  FFilename = AddAlignedControl<TEdit>(FFileGroup, A::MostTop, 32, 8, 32, 8, 0);
  FFilename->SetReadOnly(true);
  FTexGroup = PlaceText<TGroupBox>(this, A::Top, 80, 8, 8, 8, 8, "Textures");
  FTextureLimits = AddAlignedControl<TComboBox>(FTexGroup, A::Top, 32, 8, 32, 8, 0);
  FTextureLimits->SetItems({"Unlimited", "128 x 128 px", "256 x 256 px", "512 x 512 px", "1024 x 1024 px",
                            "2048 x 2048 px", "4096 x 4096 px"});
  FTextureLimits->SetItemIndex(0);
  FImportGroup = PlaceText<TGroupBox>(this, A::Top, 128, 8, 8, 8, 8, "Import");
  FImportLights = PlaceText<TCheckBox>(FImportGroup, A::MostTop, 32, 8, 32, 8, 0, "Import Lights");
  FImportCameras = PlaceText<TCheckBox>(FImportGroup, A::Top, 32, 8, 8, 8, 0, "Import Cameras");
  FAnimGroup = PlaceText<TGroupBox>(this, A::Top, 420, 8, 8, 8, 8, "Animations");
  FImportAnims = PlaceText<TCheckBox>(FAnimGroup, A::MostTop, 32, 8, 32, 8, 0, "Import Animations");
  // The caching box gets no index here; Fill sets one from the options.
  FCaching = AddAlignedControl<TComboBox>(FAnimGroup, A::Top, 32, 8, 8, 8, 0);
  FCaching->SetItems({"No Caching", "All Attributes", "VertexPosition Only"});
  FCompressedCache = PlaceText<TCheckBox>(FAnimGroup, A::Top, 32, 8, 8, 8, 0, "Compressed Cache");
  FAnimSubGroup = PlaceText<TGroupBox>(FAnimGroup, A::MostBottom, 256, 8, 8, 8, 8, "Additional Animations");
  FAnimationList = AddAlignedControl<TListBox>(FAnimSubGroup, A::Client, 128, 8, 32, 8, 8);
  FRemAnimBtn = PlaceText<TButton>(FAnimSubGroup, A::Bottom, 32, 8, 8, 8, 8, "Remove Animation");
  // The handlers reach the form through this and call its methods directly.
  FRemAnimBtn->OnClick = [this](TObject* ASender) { DoRemoveAnimation(ASender); };
  FAddAnimBtn = PlaceText<TButton>(FAnimSubGroup, A::Bottom, 32, 8, 0, 8, 0, "Add Animation");
  FAddAnimBtn->OnClick = [this](TObject* ASender) { DoAddAnimation(ASender); };
  FOKButton = PlaceText<TButton>(this, A::MostBottom, 32, 8, 16, 8, 8, "OK");
  // When the button is clicked, its modal result ends ShowModal and the form closes, which runs
  // OnClose.
  FOKButton->SetModalResult(mrOk);
  OnShow = [](TObject*) { Application().ProcessMessages(); };
  OnCloseQuery = [](TObject*, bool& ACanClose) { ACanClose = true; };
  // OnClose is the only place where the controls are copied into the options, so "OK" and the
  // window's close button give the same result.
  OnClose = [this](TObject*, TCloseAction& AAction) {
    // GLoadOptions is set only inside Execute; a form closed outside Execute stores nothing.
    if (GLoadOptions) Store(*GLoadOptions);
    AAction = caFree;
    // mrOk is set even when the window's close button is used, so ShowModal in Execute ends the
    // same way in both cases.
    SetModalResult(mrOk);
  };
}

void TLoadOptionsForm::Fill(const TVantrelLoadOptions& AOpts) {
  FFilename->SetText(AOpts.FileInfo.PathOrUID);
  FImportLights->SetIsChecked(AOpts.ImportLights);
  FImportCameras->SetIsChecked(AOpts.ImportCameras);
  FImportAnims->SetIsChecked(AOpts.ImportAnimations);
  // AllAttributes wins over VertexPosition: a set that holds both selects item 1, and a set that
  // holds neither selects item 0 ("No Caching").
  FCaching->SetItemIndex(AOpts.Caching.Contains(TAnimationCachingFlag::AllAttributes)    ? 1
                         : AOpts.Caching.Contains(TAnimationCachingFlag::VertexPosition) ? 2
                                                                                         : 0);
  FCompressedCache->SetIsChecked(AOpts.Caching.Contains(TAnimationCachingFlag::Compressed));
  // The list is emptied here and not filled from AOpts.
  FAnimationList->Clear();
}

void TLoadOptionsForm::Store(TVantrelLoadOptions& AOpts) const {
  const int LLimitIndex = FTextureLimits->ItemIndex();
  // Index -1 (nothing chosen), index 0 and any index past the table give 0; index 4 gives 1024,
  // stored below as TPoint(1024, 1024).
  const int LLimit = LLimitIndex > 0 && LLimitIndex < int(std::size(CTextureLimits)) ? CTextureLimits[LLimitIndex] : 0;
  AOpts.TextureLimits = TPoint(LLimit, LLimit);
  AOpts.ImportLights = FImportLights->IsChecked();
  AOpts.ImportCameras = FImportCameras->IsChecked();
  AOpts.ImportAnimations = FImportAnims->IsChecked();
  // Items 1 and 2 swap only the two attribute flags and keep the rest of the set; any other index
  // replaces the whole set with an empty one before the compressed flag is decided.
  if (FCaching->ItemIndex() == 1) {
    AOpts.Caching.Include(TAnimationCachingFlag::AllAttributes).Exclude(TAnimationCachingFlag::VertexPosition);
  } else if (FCaching->ItemIndex() == 2) {
    AOpts.Caching.Exclude(TAnimationCachingFlag::AllAttributes).Include(TAnimationCachingFlag::VertexPosition);
  } else {
    AOpts.Caching = {};
  }
  // The compressed flag is decided after the caching choice, so the empty set of item 0 can still
  // receive Compressed.
  if (FCompressedCache->IsChecked())
    AOpts.Caching.Include(TAnimationCachingFlag::Compressed);
  else
    AOpts.Caching.Exclude(TAnimationCachingFlag::Compressed);
  // With animations unchecked, the additional list in AOpts keeps the value it came in with.
  if (AOpts.ImportAnimations) AOpts.AdditionalAnimations = FAnimationList->Items();
}

void TLoadOptionsForm::DoAddAnimation(TObject* ASender) {
  (void)ASender;
  // TObjectPtr owns the open dialog and frees it when the method returns.
  TObjectPtr<TOpenDialog> LDialog(New<TOpenDialog>(this));
  LDialog->SetTitle("Select an animation file ...");
  LDialog->SetDefaultExt(".dae");
  // Several files may be picked and each must exist; every picked file is added, including one
  // already in the list.
  LDialog->SetOptions({ofAllowMultiSelect, ofPathMustExist, ofFileMustExist});
  if (LDialog->Execute())
    for (const std::string& LFile : LDialog->Files()) FAnimationList->AddItem(LFile);
}

void TLoadOptionsForm::DoRemoveAnimation(TObject* ASender) {
  (void)ASender;
  // With nothing selected the index is -1 and the list is left unchanged.
  if (FAnimationList->ItemIndex() >= 0) FAnimationList->DeleteItem(FAnimationList->ItemIndex());
}

TVantrelLoadOptions TLoadOptionsForm::Execute(const TVantrelLoadOptions& AOpts) {
  // GLoadOptions also serves as the "open" flag: it is set only between here and TClear's
  // destructor.
  if (GLoadOptions) throw EInvalidOperation("TLoadOptionsForm.Execute - a load options dialog is already open");
  GLoadOptions = AOpts;
  struct TClear {
    // Runs on every exit from Execute, exceptions included, so a failed dialog does not block the
    // next one.
    ~TClear() { GLoadOptions.reset(); }
  } LClear;
  // The dialog goes when Execute returns, however it ends: its close action only queues it
  // for the next pass of a message loop, which a caller outside one never runs.
  auto* LForm = New<TLoadOptionsForm>(nullptr);
  struct TFree {
    TLoadOptionsForm* Form;
    ~TFree() { Form->Free(); }
  } LFree{LForm};
  LForm->Fill(AOpts);
  LForm->ShowModal();
  // The return value is copied out before LFree and then LClear run (destructors run in reverse
  // order of declaration), so it holds what OnClose stored.
  return *GLoadOptions;
}

// ---------------------------------------------------------------------------

void InitializeDialogs() {
  // Shader builds that fail in design state show in the shared log window.
  SetShaderReportWindow([](const std::string& ATitle, const std::string& AMessage, bool AReuse) {
    // Passes the reporter's arguments unchanged to TLoggingForm::Open.
    TLoggingForm::Open(ATitle, AMessage, AReuse);
  });
}

void FinalizeDialogs() {
  // Unhooked first, so no report can open a new log window while the existing ones are being
  // freed.
  SetShaderReportWindow(nullptr);
  // The loop runs over a moved-out copy, so any change to GOwnLogForms while windows are freed
  // cannot affect the vector being iterated.
  std::vector<TLoggingForm*> LForms = std::move(GOwnLogForms);
  // A moved-from vector's contents are unspecified; clear makes sure it is empty.
  GOwnLogForms.clear();
  for (TLoggingForm* LForm : LForms) LForm->Free();
  // Frees the shared window and nulls the pointer, so SharedForm returns null afterwards.
  FreeAndNil(GSharedLogForm);
  GLoadOptions.reset();
}

}  // namespace vantrel
