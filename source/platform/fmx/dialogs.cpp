// The message box and the open dialog.
#include "platform/fmx/dialogs.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/fmx/canvas.h"
#include "platform/fmx/edit.h"
#include "platform/fmx/list_box.h"
#include "platform/fmx/std_ctrls.h"
#include "platform/rtl/log.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

enum : uint16_t { vkReturn = 13, vkEscape = 27 };

// How many lines AText takes at AWidth pixels in the default font.
int WrappedLineCount(const std::string& AText, float AWidth) {
  // The 1x1 bitmap exists only to lend its canvas for TextWidth, so widths follow the canvas's
  // default font.
  TObjectPtr<TBitmap> LMeasure(New<TBitmap>(1, 1));
  TCanvas* LCanvas = LMeasure->Canvas();
  int LLines = 0;
  size_t LStart = 0;
  for (;;) {
    const size_t LEnd = AText.find('\n', LStart);
    const std::string LLine = AText.substr(LStart, LEnd == std::string::npos ? std::string::npos : LEnd - LStart);
    // Each newline-separated piece counts as at least one line, even when empty, else its width
    // over AWidth rounded up: a 900-pixel piece at 360 counts ceil(2.5) = 3.
    LLines += std::max(1, int(std::ceil(LCanvas->TextWidth(LLine) / AWidth)));
    // The piece after the last newline ends the count, so a trailing newline adds one empty line.
    if (LEnd == std::string::npos) return LLines;
    LStart = LEnd + 1;
  }
}

std::string JoinPath(const std::string& AFolder, const std::string& AName) {
  // A relative name goes under AFolder with one delimiter between them; an absolute name is taken
  // as it stands and the folder is ignored.
  return IsRelativePath(AName) ? IncludeTrailingPathDelimiter(AFolder) + AName : AName;
}

}  // namespace

void ShowMessage(const std::string& AText) {
  if (!TThread::IsMainThread()) {
    // Off the main thread the call runs itself again through Synchronize, which waits, so AText
    // captured by reference outlives the inner call.
    TThread::Synchronize(nullptr, [&AText] { ShowMessage(AText); });
    return;
  }
  // The text is logged before the window check, so without a window service it still reaches the
  // log and no box is built.
  Log.d(AText);
  if (!WindowService()) return;
  TObjectPtr<TForm> LBox(New<TForm>(nullptr));
  LBox->SetCaption(SMessageBoxCaption);
  LBox->SetBorderStyle(TFmxFormBorderStyle::Single);
  LBox->SetBorderIcons({biSystemMenu});
  LBox->SetPosition(TFormPosition::ScreenCenter);
  constexpr float CTextWidth = 360;
  // Height grows 16 pixels per wrapped line, capped at 30 lines: 3 lines give a client size of 392
  // by 124.
  const int LLines = std::min(WrappedLineCount(AText, CTextWidth), 30);
  LBox->SetClientSize(int(CTextWidth) + 32, 76 + LLines * 16);
  auto* LRow = AddAlignedControl<TControl>(LBox.get(), TAlignLayout::MostBottom, 26, 16, 8, 16, 12);
  auto* LOk = AddAlignedControl<TButton>(LRow, TAlignLayout::Right, 26, 0, 0, 0, 0);
  LOk->SetWidth(88);
  LOk->SetText("OK");
  LOk->SetModalResult(mrOk);
  auto* LText = AddAlignedControl<TLabel>(LBox.get(), TAlignLayout::Client, 0, 16, 16, 16, 0);
  LText->TextSettings()->SetWordWrap(true);
  LText->TextSettings()->SetVertAlign(TTextAlign::Leading);
  LText->SetText(AText);
  // Return and Escape both end the box with mrOk, the same result the OK button gives.
  LBox->OnKeyDown = [Box = LBox.get()](TObject*, uint16_t& AKey, char32_t&, TShiftState) {
    if (AKey == vkReturn || AKey == vkEscape) Box->SetModalResult(mrOk);
  };
  LBox->ShowModal();
}

// ---------------------------------------------------------------------------

TClass TOpenDialog::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TOpenDialog>("TOpenDialog", "FMX.Dialogs", TComponent::ClassInfo()).Build();
  return LInfo;
}

bool TOpenDialog::Execute() {
  if (!WindowService()) return false;
  TObjectPtr<TOpenDialogForm> LForm(New<TOpenDialogForm>(nullptr));
  LForm->Setup(*this);
  // Files and FileName change only on mrOk; a cancelled run leaves those of the previous Execute.
  if (LForm->ShowModal() != mrOk) return false;
  FFiles = LForm->Chosen();
  FFileName = FFiles.empty() ? std::string() : FFiles.front();
  return !FFiles.empty();
}

// ---------------------------------------------------------------------------

TClass TOpenDialogForm::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TOpenDialogForm>("TOpenDialogForm", "FMX.Dialogs", TForm::ClassInfo()).Build();
  return LInfo;
}

void TOpenDialogForm::Construct(TComponent* AOwner) {
  TForm::Construct(AOwner);
  SetBorderStyle(TFmxFormBorderStyle::Sizeable);
  SetPosition(TFormPosition::ScreenCenter);
  SetClientSize(600, 420);
  // Rows from the top and from the bottom, the list in what is left.
  auto* LTop = AddAlignedControl<TControl>(this, TAlignLayout::MostTop, 24, 8, 8, 8, 0);
  auto* LLookIn = AddAlignedControl<TLabel>(LTop, TAlignLayout::Left, 24, 0, 0, 0, 0);
  LLookIn->SetText("Look in:");
  LLookIn->SetWidth(72);
  FFolderEdit = AddAlignedControl<TEdit>(LTop, TAlignLayout::Client, 24, 0, 0, 0, 0);
  auto* LButtons = AddAlignedControl<TControl>(this, TAlignLayout::MostBottom, 26, 8, 8, 8, 8);
  FCancelButton = AddAlignedControl<TButton>(LButtons, TAlignLayout::Right, 26, 0, 0, 0, 0);
  FCancelButton->SetWidth(96);
  FCancelButton->SetText("Cancel");
  FCancelButton->SetModalResult(mrCancel);
  FOpenButton = AddAlignedControl<TButton>(LButtons, TAlignLayout::Right, 26, 0, 0, 8, 0);
  FOpenButton->SetWidth(96);
  FOpenButton->SetText("Open");
  // Open has no modal result of its own: OpenSelection decides whether the dialog ends.
  FOpenButton->OnClick = [this](TObject*) { OpenSelection(); };
  auto* LName = AddAlignedControl<TControl>(this, TAlignLayout::MostBottom, 24, 8, 8, 8, 0);
  auto* LNameLabel = AddAlignedControl<TLabel>(LName, TAlignLayout::Left, 24, 0, 0, 0, 0);
  LNameLabel->SetText("File name:");
  LNameLabel->SetWidth(72);
  FNameEdit = AddAlignedControl<TEdit>(LName, TAlignLayout::Client, 24, 0, 0, 0, 0);
  FList = AddAlignedControl<TListBox>(this, TAlignLayout::Client, 0, 8, 8, 8, 0);
  FList->OnChange = [this](TObject*) { SelectionChanged(); };
  FList->OnDblClick = [this](TObject*) { OpenSelection(); };
  // Return in the folder field goes to the folder typed there and acts as Open anywhere else; AKey
  // is cleared once the key has been handled.
  OnKeyDown = [this](TObject*, uint16_t& AKey, char32_t&, TShiftState) {
    if (AKey == vkEscape) {
      SetModalResult(mrCancel);
    } else if (AKey == vkReturn) {
      AKey = 0;
      if (Focused() == FFolderEdit)
        ChangeFolder(FFolderEdit->Text());
      else
        OpenSelection();
    }
  };
}

void TOpenDialogForm::Setup(const TOpenDialog& ADialog) {
  SetCaption(ADialog.Title().empty() ? "Open" : ADialog.Title());
  FDefaultExt = ADialog.DefaultExt();
  // A leading dot is dropped so OpenSelection can always append "." plus the extension: ".txt" and
  // "txt" both make "name.txt".
  if (!FDefaultExt.empty() && FDefaultExt[0] == '.') FDefaultExt.erase(0, 1);
  FOptions = ADialog.Options();
  FList->SetMultiSelect(FOptions.Contains(ofAllowMultiSelect));
  std::error_code LError;
  const std::string LStart = ADialog.InitialDir().empty() ? std::filesystem::current_path(LError).string()
                                                          : ADialog.InitialDir();
  // When the start folder cannot be read the root is tried; if that fails too, two messages are
  // shown and the list stays empty.
  if (!ChangeFolder(LStart)) ChangeFolder("/");
}

bool TOpenDialogForm::ChangeFolder(const std::string& AFolder) {
  std::error_code LError;
  // weakly_canonical resolves ".." as far as the path exists, so going into "../" from /home/a
  // shows /home.
  const std::filesystem::path LFolder = std::filesystem::weakly_canonical(std::filesystem::absolute(AFolder, LError), LError);
  std::vector<std::string> LFolders, LFiles;
  if (!LError)
    for (std::filesystem::directory_iterator LIt(LFolder, LError), LEnd; !LError && LIt != LEnd; LIt.increment(LError)) {
      const std::string LName = LIt->path().filename().string();
      // Names starting with a dot are left out.
      if (LName.empty() || LName[0] == '.') continue;
      std::error_code LKindError;
      (LIt->is_directory(LKindError) ? LFolders : LFiles).push_back(LName);
    }
  // On failure FFolder and the list stay as they were, and the folder field is reset to FFolder.
  if (LError) {
    ShowMessage(AFolder + "\nThe folder cannot be read.");
    FFolderEdit->SetText(FFolder);
    return false;
  }
  const auto LByName = [](const std::string& A, const std::string& B) {
    const std::string LA = LowerCase(A), LB = LowerCase(B);
    // Names compare without case, and the byte order breaks ties: "Apple" < "apple" < "banana".
    return LA != LB ? LA < LB : A < B;
  };
  std::sort(LFolders.begin(), LFolders.end(), LByName);
  std::sort(LFiles.begin(), LFiles.end(), LByName);
  std::vector<std::string> LItems;
  // "../" is offered unless the folder is its own parent, as "/" is.
  if (LFolder.has_parent_path() && LFolder.parent_path() != LFolder) LItems.push_back("../");
  // Folders come first and end in "/", the mark SelectionChanged and OpenSelection use to tell
  // them from files.
  for (const std::string& F : LFolders) LItems.push_back(F + "/");
  LItems.insert(LItems.end(), LFiles.begin(), LFiles.end());
  FFolder = LFolder.string();
  FFolderEdit->SetText(FFolder);
  FList->SetItems(LItems);
  // The name field is cleared, since any name in it belonged to the old folder.
  FNameEdit->SetText("");
  return true;
}

void TOpenDialogForm::SelectionChanged() {
  std::vector<std::string> LNames;
  for (int I : FList->SelectedIndices())
    if (const std::string& LItem = FList->Items()[size_t(I)]; LItem.back() != '/') LNames.push_back(LItem);
  // One file is shown bare; several are each quoted and joined with spaces, as in "a.txt" "b.txt",
  // the form TypedNames reads back; no file selected empties the field.
  if (LNames.size() == 1) {
    FNameEdit->SetText(LNames[0]);
  } else {
    std::string LText;
    for (const std::string& N : LNames) LText += (LText.empty() ? "\"" : " \"") + N + "\"";
    FNameEdit->SetText(LText);
  }
}

std::vector<std::string> TOpenDialogForm::TypedNames() const {
  const std::string& T = FNameEdit->Text();
  std::vector<std::string> LNames;
  if (T.find('"') == std::string::npos) {
    // Without quotes the whole trimmed text is one name, so it may hold spaces.
    if (!Trim(T).empty()) LNames.push_back(Trim(T));
    return LNames;
  }
  // Each pair of quotes gives one name; empty pairs, text outside quotes and an unmatched last
  // quote are skipped: "a" x "" "b gives only a.
  for (size_t LOpen = T.find('"'); LOpen != std::string::npos; LOpen = T.find('"', LOpen)) {
    const size_t LClose = T.find('"', LOpen + 1);
    if (LClose == std::string::npos) break;
    if (LClose > LOpen + 1) LNames.push_back(T.substr(LOpen + 1, LClose - LOpen - 1));
    LOpen = LClose + 1;
  }
  return LNames;
}

void TOpenDialogForm::OpenSelection() {
  std::vector<std::string> LNames = TypedNames();
  if (LNames.empty()) {
    // Nothing typed: a chosen folder is gone into.
    const int LIndex = FList->ItemIndex();
    if (LIndex >= 0 && FList->Items()[size_t(LIndex)].back() == '/')
      ChangeFolder(JoinPath(FFolder, FList->Items()[size_t(LIndex)]));
    return;
  }
  // A single name that is a folder is gone into instead of being chosen.
  if (LNames.size() == 1 && DirectoryExists(JoinPath(FFolder, LNames[0]))) {
    ChangeFolder(JoinPath(FFolder, LNames[0]));
    return;
  }
  // Without multi-select only the first name is kept.
  if (LNames.size() > 1 && !FOptions.Contains(ofAllowMultiSelect)) LNames.resize(1);
  std::vector<std::string> LFiles;
  for (const std::string& LName : LNames) {
    std::string LFile = JoinPath(FFolder, LName);
    // DefaultExt is added only to a name without an extension: "notes" with "txt" becomes
    // notes.txt, while "notes.md" stays.
    if (!FDefaultExt.empty() && ExtractFileExt(LName).empty()) LFile += "." + FDefaultExt;
    // The first name that fails a check shows a message and returns, so the dialog stays open and
    // FChosen keeps its old value.
    if (FOptions.Contains(ofPathMustExist) && !DirectoryExists(ExcludeTrailingPathDelimiter(ExtractFilePath(LFile)))) {
      ShowMessage(LFile + "\nThe path does not exist.");
      return;
    }
    if (FOptions.Contains(ofFileMustExist) && !FileExists(LFile)) {
      ShowMessage(LFile + "\nThe file does not exist.");
      return;
    }
    LFiles.push_back(LFile);
  }
  // FChosen is set only here, just before mrOk ends ShowModal and Execute copies it.
  FChosen = std::move(LFiles);
  SetModalResult(mrOk);
}

// Only TOpenDialog is registered for streaming; Execute creates its form in code.
void InitializeFmxDialogs() { RegisterClasses({TOpenDialog::ClassInfo()}); }
void FinalizeFmxDialogs() { UnRegisterClass(TOpenDialog::ClassInfo()); }

}  // namespace vantrel
