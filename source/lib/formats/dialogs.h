// Helper windows built at run time: a log window that shows a block of text, a modal
// progress window that runs a piece of work while it is shown, and a modal dialog that
// edits the load options of a model file. They are forms of the platform layer, shown in
// the platform's windows (offscreen without a display); the windows edit model load
// options, so they live with the model formats rather than the utilities.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/defs/def_types.h"
#include "platform/fmx/dialogs.h"
#include "platform/fmx/forms.h"

namespace vantrel {

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TGroupBox;
class TLabel;
class TListBox;
class TMemo;

class TLoggingForm : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // Shows AMessage under ATitle (and writes both to the log): in the shared window with
  // AReuse (made on first use, kept until the program ends; closing it only hides it),
  // else in a new window that frees itself when the user closes it.
  static TLoggingForm* Open(const std::string& ATitle, const std::string& AMessage, bool AReuse);
  // The shared window, null until the first Open with AReuse.
  static TLoggingForm* SharedForm();
  TMemo* Memo() const { return FMemo; }

 private:
  TMemo* FMemo = nullptr;
};

class TProgressForm : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TProc = std::function<void(TProgressForm*)>;
  // Shows AText in a modal window that the user cannot close; a task waits one second,
  // then has the main thread run AProc with the window, set the text to "Done" and close
  // the window. An error of the work is written to the log as "<ERROR> " and its message
  // and shown in a message box; Open returns normally when the window has closed.
  static void Open(const std::string& AText, const TProc& AProc);
  const std::string& Text() const;
  // The window's OnShow handler: starts the task.
  void DoOnShowProgress(TObject* ASender);

 private:
  friend struct TProgressRun;
  TLabel* FLabel = nullptr;
  TProc FProc;
  std::shared_ptr<struct TProgressRun> FRun;
};

// The load-options dialog: "Load Options ..." with the file's name, the texture limit,
// what to import, the animation caching and a list of additional animation files ("Add
// Animation" picks them with the platform's open dialog, "Remove Animation" takes the
// chosen one out), closed with "OK" (or by the window's close button: the options are
// taken as the controls stand either way).
class TLoadOptionsForm : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // Shows the dialog for AOpts and returns AOpts with the dialog's settings; raises
  // EInvalidOperation while another load-options dialog is open. The texture limit always
  // opens at "Unlimited" and the list of additional animations empty.
  static TVantrelLoadOptions Execute(const TVantrelLoadOptions& AOpts);

  TGroupBox* FileGroup() const { return FFileGroup; }
  TEdit* Filename() const { return FFilename; }
  TGroupBox* ImportGroup() const { return FImportGroup; }
  TCheckBox* ImportLights() const { return FImportLights; }
  TCheckBox* ImportCameras() const { return FImportCameras; }
  TGroupBox* TexGroup() const { return FTexGroup; }
  TComboBox* TextureLimits() const { return FTextureLimits; }
  TGroupBox* AnimGroup() const { return FAnimGroup; }
  TCheckBox* ImportAnims() const { return FImportAnims; }
  TComboBox* Caching() const { return FCaching; }
  TCheckBox* CompressedCache() const { return FCompressedCache; }
  TGroupBox* AnimSubGroup() const { return FAnimSubGroup; }
  TListBox* AnimationList() const { return FAnimationList; }
  TButton* RemAnimBtn() const { return FRemAnimBtn; }
  TButton* AddAnimBtn() const { return FAddAnimBtn; }
  TButton* OKButton() const { return FOKButton; }

  // "Add Animation" and "Remove Animation".
  void DoAddAnimation(TObject* ASender);
  void DoRemoveAnimation(TObject* ASender);

 private:
  void Fill(const TVantrelLoadOptions& AOpts);
  // The OnClose step: the controls into the options.
  void Store(TVantrelLoadOptions& AOpts) const;

  TGroupBox* FFileGroup = nullptr;
  TEdit* FFilename = nullptr;
  TGroupBox* FImportGroup = nullptr;
  TCheckBox* FImportLights = nullptr;
  TCheckBox* FImportCameras = nullptr;
  TGroupBox* FTexGroup = nullptr;
  TComboBox* FTextureLimits = nullptr;
  TGroupBox* FAnimGroup = nullptr;
  TCheckBox* FImportAnims = nullptr;
  TComboBox* FCaching = nullptr;
  TCheckBox* FCompressedCache = nullptr;
  TGroupBox* FAnimSubGroup = nullptr;
  TListBox* FAnimationList = nullptr;
  TButton* FRemAnimBtn = nullptr;
  TButton* FAddAnimBtn = nullptr;
  TButton* FOKButton = nullptr;
};

void InitializeDialogs();
void FinalizeDialogs();

}  // namespace vantrel
