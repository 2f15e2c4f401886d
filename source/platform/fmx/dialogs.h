// The platform's standard dialogs: the message box (ShowMessage) and the dialog that
// chooses files to open (TOpenDialog). Both are forms of the platform layer shown
// modally in the platform's windows. Without windows nobody can answer them: a message
// goes to the log and an open dialog ends as if cancelled.
#pragma once

#include <string>
#include <vector>

#include "platform/fmx/forms.h"

namespace vantrel {

class TButton;
class TEdit;
class TListBox;

// Shows AText in a modal message box with an OK button (and writes it to the log); from
// another thread it is shown on the main thread, and the call waits for it.
void ShowMessage(const std::string& AText);
// The caption of the message box.
inline constexpr char SMessageBoxCaption[] = "Message";

enum TOpenOption : uint8_t { ofAllowMultiSelect, ofPathMustExist, ofFileMustExist };
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The dialog's caption ("Open" when empty).
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& AValue) { FTitle = AValue; }
  // Added to a typed name without an extension (with or without its dot).
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& AValue) { FDefaultExt = AValue; }
  // The folder shown first (the working folder when empty).
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& AValue) { FInitialDir = AValue; }
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions AValue) { FOptions = AValue; }
  // The chosen file (the first one), and all chosen files as full paths in the order the
  // list shows them.
  const std::string& FileName() const { return FFileName; }
  const std::vector<std::string>& Files() const { return FFiles; }

  // Shows the dialog; true when the user chose files (FileName and Files then hold
  // them), false when cancelled or when there are no windows.
  bool Execute();

 private:
  std::string FTitle;
  std::string FDefaultExt;
  std::string FInitialDir;
  TOpenOptions FOptions;
  std::string FFileName;
  std::vector<std::string> FFiles;
};

// The form TOpenDialog shows: the folder (Enter in it goes there), the folder's folders
// and files (a double click opens a folder or chooses a file), the chosen names (typed
// names are taken too) and the "Open" and "Cancel" buttons; Escape cancels.
class TOpenDialogForm : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  void Setup(const TOpenDialog& ADialog);
  const std::string& Folder() const { return FFolder; }
  // Shows AFolder's contents; false (and a message) when it cannot be read.
  bool ChangeFolder(const std::string& AFolder);
  // What "Open" does: goes into a chosen folder, or checks the chosen files and ends the
  // dialog with them.
  void OpenSelection();
  const std::vector<std::string>& Chosen() const { return FChosen; }

  TEdit* FolderEdit() const { return FFolderEdit; }
  TListBox* FileList() const { return FList; }
  TEdit* FileNameEdit() const { return FNameEdit; }
  TButton* OpenButton() const { return FOpenButton; }
  TButton* CancelButton() const { return FCancelButton; }

 private:
  void SelectionChanged();
  // The names typed or chosen in the file name field.
  std::vector<std::string> TypedNames() const;

  TEdit* FFolderEdit = nullptr;
  TListBox* FList = nullptr;
  TEdit* FNameEdit = nullptr;
  TButton* FOpenButton = nullptr;
  TButton* FCancelButton = nullptr;
  std::string FFolder;
  std::string FDefaultExt;
  TOpenOptions FOptions;
  std::vector<std::string> FChosen;
};

void InitializeFmxDialogs();
void FinalizeFmxDialogs();

}  // namespace vantrel
