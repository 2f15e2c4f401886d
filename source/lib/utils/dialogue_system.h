// The dialogue system: a non-visual component holding a game's dialogues. A dialogue
// has characters and a tree of items (questions, answers, flow items, references);
// each item has localized texts, parameters and events. The system shows nothing
// itself: it plays the dialogues on display timers and raises events from which the
// application shows texts, answers and media, and the application drives it with
// StartItem, SelectItem, Skip, Pause and Stop. Dialogues are stored as XML files
// (lib/utils/dialogue_reader.h, lib/utils/dialogue_writer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/utils/dialogue_types.h"
#include "lib/utils/language.h"
#include "lib/utils/life_token.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/types.h"

namespace vantrel {

class TStream;
class TTimer;
class TVantrelDialogue;
class TVantrelDialogueCharacter;
class TVantrelDialogueItem;
class TVantrelDialogueItemEvent;
class TVantrelDialogueParentItem;
class TVantrelDialogueSystem;

using TVantrelDialogueItems = std::vector<TVantrelDialogueItem*>;

// ---------------------------------------------------------------------------
// Collections.

class TVantrelDialogueSystemCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // The owning system (EInvalidCast when the owner is something else).
  virtual TVantrelDialogueSystem* DialogueSystem() const;

 protected:
  // An object that joins the collection has its identifiers (and those of everything
  // below it) counted by the system; one that leaves takes them along.
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;
};

class TVantrelDialogueCollection : public TVantrelDialogueSystemCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelDialogue* Items(int AIndex) const;
};

class TVantrelDialogueCustomCollection : public TVantrelDialogueSystemCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelDialogueSystem* DialogueSystem() const override;
  // The owning dialogue (EInvalidCast when the owner is something else).
  virtual TVantrelDialogue* Dialogue() const;
};

// The items of a dialogue or of an item.
class TVantrelDialogueItemCollection : public TVantrelDialogueCustomCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelDialogueSystem* DialogueSystem() const override;
  TVantrelDialogue* Dialogue() const override;
  TVantrelDialogueParentItem* Parent() const;
  TVantrelDialogueItem* Items(int AIndex) const;
};

class TVantrelDialogueItemEventCollection : public TVantrelDialogueCustomCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelDialogueSystem* DialogueSystem() const override;
  TVantrelDialogue* Dialogue() const override;
  TVantrelDialogueItem* DialogueItem() const;
  TVantrelDialogueItemEvent* Items(int AIndex) const;
};

class TVantrelDialogueCharacterCollection : public TVantrelDialogueCustomCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelDialogueCharacter* Items(int AIndex) const;
};

// ---------------------------------------------------------------------------
// Dialogue objects.

class TVantrelDialogueCustomItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // The object gets an identifier of the form "<class name>_<number>", unique among
  // the objects of its system (numbers below 10000 while free ones are easily found).
  void Construct(TCollection* ACollection) override;

  const std::string& Ident() const { return FIdent; }
  void SetIdent(const std::string& AValue);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  // The application's user-interface element for the object; not owned.
  TObject* UIElement() const { return FUIElement; }
  void SetUIElement(TObject* AValue) { FUIElement = AValue; }
  const TPointF& Position() const { return FPosition; }
  void SetPosition(const TPointF& AValue) { FPosition = AValue; }
  TVantrelDialogueSystem* DialogueSystem() const;

  virtual TVantrelDialogueCustomItem* Clone(TCollection* ACollection) = 0;
  std::string GetRandomId() const;
  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

  // Expires when the object goes. Handlers may free the objects they are told about
  // (and anything else), so playback watches what it touches after one.
  const TLifeToken& LifeToken() const { return FLifeToken; }

 private:
  friend class TVantrelDialogueSystemCollection;
  // The system that counts FIdent, and the one counting it from now on (or none).
  void CountIdentIn(TVantrelDialogueSystem* ASystem);

  std::string FIdent;
  TVantrelDialogueSystem* FIdentCounter = nullptr;
  TLifeToken FLifeToken;
  bool FEnabled = true;
  TObject* FUIElement = nullptr;
  TPointF FPosition;
};

class TVantrelDialogueParameterizedItem : public TVantrelDialogueCustomItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelDialogueParameters& Parameters() { return FParameters; }
  const TVantrelDialogueParameters& Parameters() const { return FParameters; }
  void SetParameters(const TVantrelDialogueParameters* AValue) { FParameters.Assign(AValue); }
  void AddParameter(const std::string& AName, const TValue& AValue) { FParameters.AddOrSetValue(AName, AValue); }
  // The empty value when the name is absent.
  TValue GetParameter(std::string_view AName) const;
  void RemoveParameter(std::string_view AName) { FParameters.Remove(AName); }

  // The parameters become a copy of the source's.
  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

 private:
  TVantrelDialogueParameters FParameters;
};

class TVantrelDialogueParentItem : public TVantrelDialogueParameterizedItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Raises "invalid collection type - TVantrelDialogueSystemCollection expected, but
  // %s found" for any other collection.
  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;

  TVantrelDialogueItemCollection* Items() const { return FItems.get(); }
  void SetItems(TVantrelDialogueItemCollection* AValue);
  // The enabled direct children, in order.
  TVantrelDialogueItems GetAvailableItems() const;
  void ClearItems();
  // This object (when it is an item) or the first match among the descendants, depth
  // first; a dialogue is never returned.
  TVantrelDialogueItem* FindItem(std::string_view AId);
  int FindItemIndex(std::string_view AId) const;
  // Clears the character references to ACharacter below this object.
  virtual void UnrefCharacter(TVantrelDialogueCharacter* ACharacter);

  // Adds clones of the source's children.
  void Assign(TPersistent* ASource) override;

 protected:
  void ReleaseItems();

 private:
  TObjectPtr<TVantrelDialogueItemCollection> FItems;
};

class TVantrelDialogueCharacter : public TVantrelDialogueParameterizedItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // No item of the system keeps a reference to a character that goes.
  void BeforeDestruction() override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& AValue) { FName = AValue; }
  TVantrelDialogueCharacter* Clone(TCollection* ACollection) override;
  void Assign(TPersistent* ASource) override;

 private:
  std::string FName;
};

class TVantrelDialogueItemEvent : public TVantrelDialogueParameterizedItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  const std::string& OwnerEvent() const { return FOwnerEvent; }
  void SetOwnerEvent(const std::string& AValue) { FOwnerEvent = AValue; }
  TVantrelDialogueEventKind Kind() const { return FKind; }
  void SetKind(TVantrelDialogueEventKind AValue) { FKind = AValue; }
  TVantrelDialogueEventTrigger Trigger() const { return FTrigger; }
  void SetTrigger(TVantrelDialogueEventTrigger AValue) { FTrigger = AValue; }
  // Names what the event acts on: "" or "self" the event, "ui" its item's UI
  // element, else an item's Ident or a system variable.
  const std::string& Scope() const { return FScope; }
  void SetScope(const std::string& AValue) { FScope = AValue; }
  int32_t Iterations() const { return FIterations; }
  void SetIterations(int32_t AValue) { FIterations = AValue; }
  // Language name to text: a method event's method name, a redirect's target Ident.
  TVantrelLanguageMap& Data() { return FData; }
  const TVantrelLanguageMap& Data() const { return FData; }
  int32_t IterationCount() const { return FIterationCount; }
  TVantrelDialogueItem* DialogueItem() const;

  TVantrelDialogueItemEvent* Clone(TCollection* ACollection) override;
  // The data for the system's language, else "*", else "en-us", else "".
  std::string GetCurrentData() const;
  // Runs the event: the application's handler first, then the built-in action of
  // method, property and redirect events.
  virtual void Execute();
  TObject* ResolveScope();

  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

 private:
  void InvokeMethod(TObject* AScope);
  void SetProperty(TObject* AScope);

  std::string FOwnerEvent;
  TVantrelDialogueEventKind FKind = TVantrelDialogueEventKind::Misc;
  TVantrelDialogueEventTrigger FTrigger = TVantrelDialogueEventTrigger::OnBegin;
  std::string FScope;
  int32_t FIterations = 0;
  TVantrelLanguageMap FData;
  int32_t FIterationCount = 0;
};

class TVantrelDialogueItem : public TVantrelDialogueParentItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  // Raises "invalid collection type - TVantrelDialogueCustomCollection expected, but
  // %s found" for any other collection.
  void Construct(TCollection* ACollection) override;
  // A playing dialogue forgets an item that goes.
  void BeforeDestruction() override;
  ~TVantrelDialogueItem() override;

  TVantrelDialogueItemKind Kind() const { return FKind; }
  void SetKind(TVantrelDialogueItemKind AValue) { FKind = AValue; }
  // The own display name, else the character's name, else the class name.
  std::string DisplayName() const override;
  void SetDisplayName(const std::string& AValue) override;
  const std::string& OwnDisplayName() const { return FDisplayName; }
  const std::string& Character() const { return FCharacter; }
  // Also resolves the character when none is held yet.
  virtual void SetCharacter(const std::string& AValue);
  const std::string& Reference() const { return FReference; }
  void SetReference(const std::string& AValue) { FReference = AValue; }
  int32_t DisplayTime() const { return FDisplayTime; }
  void SetDisplayTime(int32_t AValue) { FDisplayTime = AValue; }
  TVantrelDialogueItemEventCollection* Events() const { return FEvents.get(); }
  void SetEvents(TVantrelDialogueItemEventCollection* AValue);
  TVantrelLanguageMap& Text() { return FText; }
  const TVantrelLanguageMap& Text() const { return FText; }
  virtual TVantrelDialogueParentItem* Parent() const;
  virtual TVantrelDialogue* Dialogue() const;
  // The character who speaks the item: found by Ident, then by Name, and kept.
  virtual TVantrelDialogueCharacter* CharacterRef() const;
  virtual void SetCharacterRef(TVantrelDialogueCharacter* AValue);
  bool Started() const { return FStarted; }
  // The display timer: made with the item, disabled, firing DoOnTimeout.
  TTimer* DisplayTimer() const { return FTimer; }

  TVantrelDialogueItem* Clone(TCollection* ACollection) override;
  // The enabled events of that trigger, in order.
  TVantrelDialogueItemEvent* FindEventById(std::string_view AId) const;
  std::vector<TVantrelDialogueItemEvent*> GetAvailableEvents(TVantrelDialogueEventTrigger ATrigger) const;
  // The text for the system's language, else "*", else "en-us", else "".
  std::string GetCurrentText() const;

  // Playback.
  virtual void Start();
  virtual void Stop(bool ADeep);
  virtual void StopItems(TVantrelDialogueItemKind AKind);
  virtual void StopEvents();
  virtual void DoOnTimeout(TObject* ASender);

  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

 private:
  friend class TVantrelDialogue;
  friend class TVantrelDialogueParentItem;
  // Runs the enabled events of the trigger; false when a handler let the item go.
  bool ExecuteEvents(TVantrelDialogueEventTrigger ATrigger);
  void SetTimerRunning(bool AValue);
  bool TimerRunning() const;

  TVantrelDialogueItemKind FKind = TVantrelDialogueItemKind::Flow;
  std::string FDisplayName;
  std::string FCharacter;
  std::string FReference;
  int32_t FDisplayTime = 0;
  TObjectPtr<TVantrelDialogueItemEventCollection> FEvents;
  TVantrelLanguageMap FText;
  mutable TVantrelDialogueCharacter* FCharacterRef = nullptr;
  bool FStarted = false;
  TTimer* FTimer = nullptr;
};

class TVantrelDialogue : public TVantrelDialogueParentItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;
  // Releases the items, then the characters.
  void BeforeDestruction() override;

  TVantrelDialogueCharacterCollection* Characters() const { return FCharacters.get(); }
  void SetCharacters(TVantrelDialogueCharacterCollection* AValue);
  TVantrelDialogueItem* CurrentItem() const { return FCurrentItem; }
  bool Started() const { return FStarted; }
  bool Paused() const { return FPaused; }
  const TVantrelDialogueItems& PausedItems() const { return FPausedItems; }

  TVantrelDialogue* Clone(TCollection* ACollection) override;
  TVantrelDialogueCharacter* FindCharacterById(std::string_view AId) const;
  TVantrelDialogueCharacter* FindCharacterByName(std::string_view AName) const;

  // Playback.
  virtual void Start();
  virtual void Stop();
  // A toggle: pauses or resumes the display timers.
  virtual void Pause();
  virtual void Skip(bool ASingleSkip);
  // Raises "invalid dialogue item - empty", "... - not belonging to this dialogue" or
  // "... - reference not found".
  virtual void StartItem(TVantrelDialogueItem* AItem);
  virtual void SelectItem(TVantrelDialogueItem* AItem);

  void Assign(TPersistent* ASource) override;

 private:
  friend class TVantrelDialogueItem;
  // A dialogue does not keep references to an item that goes.
  void ForgetItem(TVantrelDialogueItem* AItem);

  TObjectPtr<TVantrelDialogueCharacterCollection> FCharacters;
  TVantrelDialogueItem* FCurrentItem = nullptr;
  bool FStarted = false;
  bool FPaused = false;
  TVantrelDialogueItems FPausedItems;
  int FStartDepth = 0;  // StartItem calls in progress (redirects nest them)
};

// ---------------------------------------------------------------------------
// The component.

using TOnBeginDialogueItemEvent =
    std::function<void(TVantrelDialogueItemEvent* AEvent, TObject* AScope, bool& AHandled)>;
using TOnEndDialogueItemEvent = std::function<void(TVantrelDialogueItemEvent* AEvent, TObject* AScope)>;
using TOnBeginDialogueItem = std::function<void(TVantrelDialogueItem* AItem, const TVantrelDialogueItems& AItems)>;
using TOnEndDialogueItem = std::function<void(TVantrelDialogueItem* AItem)>;
using TOnStartDialogue = std::function<void(TVantrelDialogue* ADialogue, const TVantrelDialogueItems& AItems)>;
using TOnStopDialogue = std::function<void(TVantrelDialogue* ADialogue)>;
using TOnPauseDialogue = std::function<void(TVantrelDialogue* ADialogue)>;
using TOnSkippedDialogue =
    std::function<void(TVantrelDialogue* ADialogue, TVantrelDialogueItem* ABeginItem, TVantrelDialogueItem* AEndItem)>;
using TOnSkipAvailability =
    std::function<void(TVantrelDialogue* ADialogue, TVantrelDialogueItem* AItem, bool AIsAvailable)>;
using TOnBeginItemTimeout = std::function<void(TVantrelDialogueItem* AItem, int32_t ATime)>;
using TOnEndItemTimeout = std::function<void(TVantrelDialogueItem* AItem)>;

class TVantrelDialogueSystem : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;
  void BeforeDestruction() override;
  TVantrelDialogueSystem();
  ~TVantrelDialogueSystem() override;

  const std::string& Id() const { return FId; }
  void SetId(const std::string& AValue) { FId = AValue; }
  int32_t Language() const { return FLanguage; }
  void SetLanguage(int32_t AValue) { FLanguage = AValue; }
  std::string LanguageName() const { return GetLanguageName(FLanguage); }
  TVantrelDialogueCollection* Dialogues() const { return FDialogues.get(); }
  void SetDialogues(TVantrelDialogueCollection* AValue);
  TVantrelDialogueVariables& Variables() { return FVariables; }
  const TVantrelDialogueVariables& Variables() const { return FVariables; }
  void SetVariables(const TVantrelDialogueVariables* AValue) { FVariables.Assign(AValue); }

  TOnBeginDialogueItemEvent OnBeginDialogueItemEvent;
  TOnEndDialogueItemEvent OnEndDialogueItemEvent;
  TOnBeginDialogueItem OnBeginDialogueItem;
  TOnEndDialogueItem OnEndDialogueItem;
  TOnStartDialogue OnStartDialogue;
  TOnStopDialogue OnStopDialogue;
  TOnPauseDialogue OnPauseDialogue;
  TOnSkippedDialogue OnSkippedDialogue;
  TOnSkipAvailability OnSkipAvailability;
  TOnBeginItemTimeout OnBeginItemTimeout;
  TOnEndItemTimeout OnEndItemTimeout;

  virtual void AddVariable(const std::string& AName, TObject* AObject) { FVariables.AddOrSetValue(AName, AObject); }
  virtual void RemoveVariable(std::string_view AName) { FVariables.Remove(AName); }
  // Null when there is no such variable.
  virtual TObject* GetVariable(std::string_view AName) const;
  // Appends the dialogues of a dialogue file; Id and Language take the file's values.
  virtual void LoadFromStream(TStream& AStream);
  virtual void LoadFromFile(const std::string& AFileName);
  virtual void SaveToStream(TStream& AStream);
  virtual void SaveToFile(const std::string& AFileName);
  virtual void ClearVariables() { FVariables.Clear(); }
  virtual void ClearDialogues();
  // Id becomes empty and both lists are cleared; Language is kept.
  virtual void ClearAll();
  virtual void UnrefCharacter(TVantrelDialogueCharacter* ACharacter);

  TVantrelDialogue* FindDialogue(std::string_view AId) const;
  TVantrelDialogueSystem* Clone(TComponent* AOwner) const;
  // Whether some dialogue object of this system has the identifier (constant time:
  // the system counts the identifiers of its objects).
  bool IdentInUse(std::string_view AIdent) const { return FIdents.find(AIdent) != FIdents.end(); }
  // An identifier "<APrefix>_<number>" that no object of the system has.
  std::string NewIdent(const std::string& APrefix);

  // Id, Language, clones of the dialogues (appended), the variables and the handlers.
  void Assign(TPersistent* ASource) override;

 private:
  friend class TVantrelDialogueCustomItem;
  friend class TVantrelDialogueSystemCollection;
  void HoldIdent(const std::string& AIdent);
  void ReleaseIdent(const std::string& AIdent);
  // The numbers below 10000 that identifiers "<prefix>_<number>" take, kept for each
  // prefix NewIdent made identifiers with, so that a new one is drawn from the free ones.
  struct TIdentNumbers;
  TIdentNumbers* IdentNumbersOf(const std::string& APrefix);
  // Marks the number of an identifier of such a prefix as taken or free.
  void CountIdentNumber(std::string_view AIdent, bool ATaken);

  std::string FId;
  int32_t FLanguage = 0;
  // Identifiers of the objects below the system, with how many objects have each.
  std::unordered_map<std::string, int32_t, TStringHash, std::equal_to<>> FIdents;
  std::vector<std::unique_ptr<TIdentNumbers>> FIdentNumbers;
  // Set while the system frees its content: what goes with it need not be counted out.
  bool FGoing = false;
  // Where identifiers continue once every number below 10000 is taken.
  int64_t FNextIdentNumber = 10000;
  TObjectPtr<TVantrelDialogueCollection> FDialogues;
  TVantrelDialogueVariables FVariables;
};

void InitializeDialogueSystem();
void FinalizeDialogueSystem();

}  // namespace vantrel
