// Helper windows built at run time: a log window that shows a block of text, a
// progress window that runs a piece of work while it is shown, and a dialog that edits
// the load options of a model file. Windows are offscreen forms here: without a display
// or a user, a window shows its text in the log and a dialog ends with OK as its
// controls stand (a caller may set them from OnShowDialog first). The windows edit
// model load options, so they live with the model formats rather than the utilities.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/defs/def_types.h"
#include "platform/fmx/forms.h"

namespace vantrel {

class TLabel;
class TCheckBox;

// The platform's message box: the text goes to the log.
void ShowMessage(const std::string& AText);

class TLoggingForm : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // Shows AMessage under ATitle: in the shared window with AReuse (made on first use,
  // kept until the program ends), else in a new window that frees itself when closed.
  static TLoggingForm* Open(const std::string& ATitle, const std::string& AMessage, bool AReuse);
  // The shared window, null until the first Open with AReuse.
  static TLoggingForm* SharedForm();
  TLabel* Memo() const { return FMemo; }

 private:
  TLabel* FMemo = nullptr;
};

class TProgressForm : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  using TProc = std::function<void(TProgressForm*)>;
  // Shows AText while AProc runs (on the calling thread), then reads "Done" and closes.
  // An exception of the work is logged as "<ERROR> " and its message, and passed on.
  static void Open(const std::string& AText, const TProc& AProc);
  const std::string& Text() const;
  void DoOnShowProgress(TObject* ASender);

 private:
  TLabel* FLabel = nullptr;
  TProc FProc;
};

class TLoadOptionsForm : public TForm {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;

  // Edits AOpts in the dialog; the result is AOpts with the dialog's settings. One
  // dialog at a time.
  static TVantrelLoadOptions Execute(const TVantrelLoadOptions& AOpts);
  // Called with the dialog once it is shown, before it closes with OK: where a user (or
  // a test) sets its controls.
  static std::function<void(TLoadOptionsForm* ADialog)> OnShowDialog;

  // The controls' state.
  static const std::vector<std::string>& TextureLimitItems();
  static const std::vector<std::string>& CachingItems();
  const std::string& FilenameText() const { return FFilename; }
  int TextureLimitsIndex() const { return FTextureLimits; }
  void SetTextureLimitsIndex(int AValue) { FTextureLimits = AValue; }
  int CachingIndex() const { return FCaching; }
  void SetCachingIndex(int AValue) { FCaching = AValue; }
  TCheckBox* ImportLights() const { return FImportLights; }
  TCheckBox* ImportCameras() const { return FImportCameras; }
  TCheckBox* ImportAnims() const { return FImportAnims; }
  TCheckBox* CompressedCache() const { return FCompressedCache; }
  std::vector<std::string>& AnimationList() { return FAnimationList; }
  int AnimationIndex() const { return FAnimationIndex; }
  void SetAnimationIndex(int AValue) { FAnimationIndex = AValue; }
  // "Add Animation" with the files chosen, in order; "Remove Animation".
  void AddAnimations(const std::vector<std::string>& AFiles);
  void RemoveAnimation();

 private:
  void Fill(const TVantrelLoadOptions& AOpts);
  // The OnClose step: the controls into the options.
  void Store(TVantrelLoadOptions& AOpts) const;

  std::string FFilename;
  int FTextureLimits = 0;
  TCheckBox* FImportLights = nullptr;
  TCheckBox* FImportCameras = nullptr;
  TCheckBox* FImportAnims = nullptr;
  int FCaching = 0;
  TCheckBox* FCompressedCache = nullptr;
  std::vector<std::string> FAnimationList;
  int FAnimationIndex = -1;
};

void InitializeDialogs();
void FinalizeDialogs();

}  // namespace vantrel
