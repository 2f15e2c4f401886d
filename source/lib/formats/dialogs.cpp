// The helper windows.
#include "lib/formats/dialogs.h"

#include <mutex>

#include "lib/materials/default.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/rtl/log.h"

namespace vantrel {

namespace {

TLoggingForm* GSharedLogForm = nullptr;
// Log windows of their own that nobody closed: freed when the program ends.
std::vector<TLoggingForm*> GOwnLogForms;
std::mutex GLoadOptionsLock;

constexpr int CTextureLimits[] = {0, 128, 256, 512, 1024, 2048, 4096};

TLabel* MakeLabel(TForm* AForm) {
  auto* LLabel = New<TLabel>(AForm);
  LLabel->SetParent(AForm);
  LLabel->SetAlign(TAlignLayout::Client);
  return LLabel;
}

TCheckBox* MakeCheckBox(TForm* AForm, const std::string& AText, bool AChecked) {
  auto* LBox = New<TCheckBox>(AForm);
  LBox->SetParent(AForm);
  LBox->SetText(AText);
  LBox->SetIsChecked(AChecked);
  return LBox;
}

}  // namespace

void ShowMessage(const std::string& AText) { Log.d(AText); }

// ---------------------------------------------------------------------------

TClass TLoggingForm::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TLoggingForm>("TLoggingForm", "Vantrel.Utils.Dialogs", TForm::ClassInfo()).Build();
  return LInfo;
}

void TLoggingForm::Construct(TComponent* AOwner) {
  TForm::Construct(AOwner);
  SetClientSize(640, 280);
  FMemo = MakeLabel(this);
}

TLoggingForm* TLoggingForm::Open(const std::string& ATitle, const std::string& AMessage, bool AReuse) {
  TLoggingForm* LForm = AReuse ? GSharedLogForm : nullptr;
  if (!LForm) {
    LForm = New<TLoggingForm>(nullptr);
    if (AReuse) {
      GSharedLogForm = LForm;
    } else {
      GOwnLogForms.push_back(LForm);
      LForm->OnClose = [LForm](TObject*, TCloseAction& AAction) {
        AAction = caFree;
        std::erase(GOwnLogForms, LForm);
      };
    }
  }
  LForm->SetCaption(ATitle);
  LForm->FMemo->SetText(AMessage);
  Log.d("%s: %s", ATitle, AMessage);
  LForm->Show();
  return LForm;
}

TLoggingForm* TLoggingForm::SharedForm() { return GSharedLogForm; }

// ---------------------------------------------------------------------------

TClass TProgressForm::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TProgressForm>("TProgressForm", "Vantrel.Utils.Dialogs", TForm::ClassInfo()).Build();
  return LInfo;
}

void TProgressForm::Construct(TComponent* AOwner) {
  TForm::Construct(AOwner);
  SetClientSize(400, 168);
  FLabel = MakeLabel(this);
  FLabel->TextSettings()->SetHorzAlign(TTextAlign::Center);
  FLabel->TextSettings()->SetVertAlign(TTextAlign::Center);
}

const std::string& TProgressForm::Text() const { return FLabel->Text(); }

void TProgressForm::Open(const std::string& AText, const TProc& AProc) {
  TObjectPtr<TProgressForm> LForm(New<TProgressForm>(nullptr));
  LForm->SetCaption(AText);
  LForm->FLabel->SetText(AText);
  LForm->FProc = AProc;
  LForm->OnShow = [Form = LForm.get()](TObject* ASender) { Form->DoOnShowProgress(ASender); };
  LForm->Show();
}

void TProgressForm::DoOnShowProgress(TObject* ASender) {
  (void)ASender;
  // Nothing is painted while no display shows the window: the work runs at once, on
  // this (the main) thread, as it would after the window had appeared.
  try {
    if (FProc) FProc(this);
  } catch (const Exception& E) {
    Log.d("<ERROR> " + E.Message());
    FLabel->SetText("Done");
    Hide();
    throw;
  }
  FLabel->SetText("Done");
  Hide();
}

// ---------------------------------------------------------------------------

std::function<void(TLoadOptionsForm* ADialog)> TLoadOptionsForm::OnShowDialog;

TClass TLoadOptionsForm::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TLoadOptionsForm>("TLoadOptionsForm", "Vantrel.Utils.Dialogs", TForm::ClassInfo()).Build();
  return LInfo;
}

const std::vector<std::string>& TLoadOptionsForm::TextureLimitItems() {
  static const std::vector<std::string> LItems = {"Unlimited",      "128 x 128 px",   "256 x 256 px",
                                                  "512 x 512 px",   "1024 x 1024 px", "2048 x 2048 px",
                                                  "4096 x 4096 px"};
  return LItems;
}

const std::vector<std::string>& TLoadOptionsForm::CachingItems() {
  static const std::vector<std::string> LItems = {"No Caching", "All Attributes", "VertexPosition Only"};
  return LItems;
}

void TLoadOptionsForm::Construct(TComponent* AOwner) {
  TForm::Construct(AOwner);
  SetCaption("Load Options ...");
  SetClientSize(640, 860);
  FImportLights = MakeCheckBox(this, "Import Lights", false);
  FImportCameras = MakeCheckBox(this, "Import Cameras", false);
  FImportAnims = MakeCheckBox(this, "Import Animations", false);
  FCompressedCache = MakeCheckBox(this, "Compressed Cache", false);
}

void TLoadOptionsForm::Fill(const TVantrelLoadOptions& AOpts) {
  FFilename = AOpts.FileInfo.PathOrUID;
  // The limit list opens at the limit the options hold, so that OK keeps it.
  FTextureLimits = 0;
  for (int I = 1; I < int(std::size(CTextureLimits)); ++I)
    if (AOpts.TextureLimits.X == CTextureLimits[I] && AOpts.TextureLimits.Y == CTextureLimits[I]) FTextureLimits = I;
  FImportLights->SetIsChecked(AOpts.ImportLights);
  FImportCameras->SetIsChecked(AOpts.ImportCameras);
  FImportAnims->SetIsChecked(AOpts.ImportAnimations);
  FCaching = AOpts.Caching.Contains(TAnimationCachingFlag::AllAttributes)    ? 1
             : AOpts.Caching.Contains(TAnimationCachingFlag::VertexPosition) ? 2
                                                                             : 0;
  FCompressedCache->SetIsChecked(AOpts.Caching.Contains(TAnimationCachingFlag::Compressed));
  // The list opens with the files the options name, so that OK keeps them.
  FAnimationList = AOpts.AdditionalAnimations;
  FAnimationIndex = -1;
}

void TLoadOptionsForm::Store(TVantrelLoadOptions& AOpts) const {
  const int LLimit = FTextureLimits > 0 && FTextureLimits < int(std::size(CTextureLimits)) ? CTextureLimits[FTextureLimits] : 0;
  AOpts.TextureLimits = TPoint(LLimit, LLimit);
  AOpts.ImportLights = FImportLights->IsChecked();
  AOpts.ImportCameras = FImportCameras->IsChecked();
  AOpts.ImportAnimations = FImportAnims->IsChecked();
  if (FCaching == 1) {
    AOpts.Caching.Include(TAnimationCachingFlag::AllAttributes).Exclude(TAnimationCachingFlag::VertexPosition);
  } else if (FCaching == 2) {
    AOpts.Caching.Exclude(TAnimationCachingFlag::AllAttributes).Include(TAnimationCachingFlag::VertexPosition);
  } else {
    AOpts.Caching = {};
  }
  if (FCompressedCache->IsChecked())
    AOpts.Caching.Include(TAnimationCachingFlag::Compressed);
  else
    AOpts.Caching.Exclude(TAnimationCachingFlag::Compressed);
  if (AOpts.ImportAnimations) AOpts.AdditionalAnimations = FAnimationList;
}

void TLoadOptionsForm::AddAnimations(const std::vector<std::string>& AFiles) {
  FAnimationList.insert(FAnimationList.end(), AFiles.begin(), AFiles.end());
}

void TLoadOptionsForm::RemoveAnimation() {
  if (FAnimationIndex < 0 || FAnimationIndex >= int(FAnimationList.size())) return;
  FAnimationList.erase(FAnimationList.begin() + FAnimationIndex);
  FAnimationIndex = -1;
}

TVantrelLoadOptions TLoadOptionsForm::Execute(const TVantrelLoadOptions& AOpts) {
  std::lock_guard<std::mutex> LLock(GLoadOptionsLock);
  TVantrelLoadOptions LResult = AOpts;
  TObjectPtr<TLoadOptionsForm> LForm(New<TLoadOptionsForm>(nullptr));
  LForm->Fill(AOpts);
  LForm->Show();
  if (OnShowDialog) OnShowDialog(LForm.get());
  LForm->Store(LResult);
  return LResult;
}

// ---------------------------------------------------------------------------

void InitializeDialogs() {
  // Shader builds that fail in design state show in the shared log window.
  SetShaderReportWindow([](const std::string& ATitle, const std::string& AMessage, bool AReuse) {
    TLoggingForm::Open(ATitle, AMessage, AReuse);
  });
}

void FinalizeDialogs() {
  SetShaderReportWindow(nullptr);
  std::vector<TLoggingForm*> LForms = std::move(GOwnLogForms);
  GOwnLogForms.clear();
  for (TLoggingForm* LForm : LForms) LForm->Free();
  FreeAndNil(GSharedLogForm);
}

}  // namespace vantrel
