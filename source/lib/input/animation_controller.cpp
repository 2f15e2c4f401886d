/*
 * Drives a model's animations from input: a controller holds layers, each layer holds transitions,
 * and a dispatched hot key with states, or a named variable with a value, switches the model's
 * current animation along the first transition that fires. Input flows from the controller to the
 * layer collection and then to each layer. The layer records the input on the controller, finds a
 * matching transition (through a key-indexed table for hot keys, a scan for variables) and calls
 * its Switch; DoFinish later starts the target or replays the recorded input. Transitions reach
 * their controller and animation manager only through owner links, and cache resolved animation
 * pointers that are checked against the manager again on each use. Each level reads and writes
 * JSON, and loading the controller finds or loads its model before it reads the default animation
 * and the layers.
 */
#include "lib/input/animation_controller.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "lib/animation/animation.h"
#include "lib/formats/model.h"
#include "lib/input/controller_input_character.h"
#include "lib/scene/controls.h"
#include "platform/fmx/controls.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/json.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// Messages for the exceptions raised while FromJSON finds the model, its animations and layer
// references.
constexpr char SFailedToAutoLoadModel[] = "failed to auto-load model from \"%s\"";
constexpr char SFailedToAutoLoadAnimation[] = "failed to auto-load animation, file do not exist \"%s\"";
constexpr char SFailedToFindModel[] = "failed to find model instance by id \"%s\"";
constexpr char SFailedToAutoLinkAnimation[] = "failed to auto-link animation, invalid animation id";
// Largest chunk SaveToStream hands to one WriteBuffer call (1 MiB).
constexpr int64_t SaveBlockSize = 1048576;

// A Single for any number: beyond the Single's range the largest one of that sign (an
// infinity included), NaN and -0 as 0. JSON holds no infinities, and a file read is
// kept; a -0 written would read back as 0, so that the file would change on each save.
float FiniteSingle(double AValue) {
  // AValue == 0 is also true for -0, so both zeros give +0; NaN compares false everywhere and is
  // caught first.
  if (std::isnan(AValue) || AValue == 0) return 0;
  // Example: 1e40 gives the largest float (about 3.4e38), -infinity gives its negative, 1.5 stays
  // 1.5.
  return float(std::clamp(AValue, double(-std::numeric_limits<float>::max()),
                          double(std::numeric_limits<float>::max())));
}

// A number with the shortest text that reads back as the same Single.
std::unique_ptr<TJSONValue> SingleNumber(float AValue) {
  // 32 chars holds the longest shortest-form float text.
  char LBuffer[32];
  // Float to_chars without a format writes the shortest text that reads back as the same float,
  // e.g. 0.1f gives "0.1".
  const auto LResult = std::to_chars(LBuffer, LBuffer + sizeof(LBuffer), FiniteSingle(AValue));
  return TJSONNumber::FromText(std::string(LBuffer, LResult.ptr));
}

// Members of the expected JSON kind, else null.
const TJSONString* StringOf(const TJSONObject& AObject, std::string_view AName) {
  // A missing member and a member of another JSON kind both give null, so callers treat them
  // alike.
  const TJSONValue* LValue = AObject.GetValue(AName);
  return LValue ? LValue->TryAs<TJSONString>() : nullptr;
}
const TJSONArray* ArrayOf(const TJSONObject& AObject, std::string_view AName) {
  const TJSONValue* LValue = AObject.GetValue(AName);
  return LValue ? LValue->TryAs<TJSONArray>() : nullptr;
}

// The ordinal of a name of AType, or ADefault when it names no value.
template <class E>
E EnumOf(const TJSONObject& AObject, std::string_view AName, E ADefault) {
  // Only a JSON string can name a value; numbers or other kinds fall back to ADefault.
  const TJSONString* LText = StringOf(AObject, AName);
  if (!LText) return ADefault;
  // The null typed pointer only picks the GetTypeInfo overload for E; it is never dereferenced.
  const int LOrdinal = GetTypeInfo(static_cast<const E*>(nullptr))->ValueOf(LText->Text());
  // A negative ordinal means the text names no value of E, e.g. "tmBlend" gives 2 but "blend"
  // gives ADefault.
  return LOrdinal < 0 ? ADefault : static_cast<E>(LOrdinal);
}

template <class E>
std::string EnumName(E AValue) {
  // Turns an enum value into its declared name, the form EnumOf reads back.
  return GetTypeInfo(static_cast<const E*>(nullptr))->ValueName(AValue);
}

// The empty string stands for no animation, so the lookup keys built from it match only
// transitions whose From name is empty.
std::string AnimationId(const TVantrelAnimation* AAnim) { return AAnim ? AAnim->Id() : std::string(); }

// Tells whether a cached animation pointer is still one of the manager's values; a null manager or
// pointer counts as not held.
bool HoldsAnimation(const TVantrelAnimationManager* AManager, const TVantrelAnimation* AAnim) {
  if (!AManager || !AAnim) return false;
  // Linear scan by pointer identity over every registered animation, not by Id.
  for (const auto& LPair : AManager->Animations())
    if (LPair.Value == AAnim) return true;
  return false;
}

// Depth-first among AParent's children: each child's own name, then its children.
TComponent* FindChildByName(const TFmxObject* AParent, const std::string& AName) {
  // Pre-order search: a child matches before any of its descendants, and earlier children's
  // subtrees are searched before later children.
  for (TFmxObject* LChild : AParent->ChildList()) {
    if (LChild->Name() == AName) return LChild;
    if (TComponent* LFound = FindChildByName(LChild, AName)) return LFound;
  }
  return nullptr;
}

}  // namespace

// Names are listed in ordinal order; EnumOf and EnumName use this table for DetectionKind.
const TEnumTypeInfo* GetTypeInfo(const TVantrelAnimationTransitionDetectionKind*) {
  static const TEnumTypeInfo LInfo("TVantrelAnimationTransitionDetectionKind", {"tkHotKeyAndStates", "tkCustom"},
                                   sizeof(TVantrelAnimationTransitionDetectionKind));
  return &LInfo;
}

// Ordinal order of the mode names; the persisted JSON stores these names, so renaming one breaks
// existing files.
const TEnumTypeInfo* GetTypeInfo(const TVantrelAnimationTransitionMode*) {
  static const TEnumTypeInfo LInfo("TVantrelAnimationTransitionMode", {"tmImmediatly", "tmSequentially", "tmBlend"},
                                   sizeof(TVantrelAnimationTransitionMode));
  return &LInfo;
}

// ---- references ---------------------------------------------------------------------------------

TVantrelAnimationRef* TVantrelAnimationRefList::Find(const std::string& AId) const {
  // References whose animation is null never match an Id.
  for (const auto& LRef : FItems)
    if (LRef->Animation && LRef->Animation->Id() == AId) return LRef.get();
  return nullptr;
}

// Match by pointer identity, so a null AAnim finds a reference whose animation is null.
TVantrelAnimationRef* TVantrelAnimationRefList::Find(const TVantrelAnimation* AAnim) const {
  for (const auto& LRef : FItems)
    if (LRef->Animation == AAnim) return LRef.get();
  return nullptr;
}

// Keeps at most one reference per animation: a second add returns the first, with its UIPosition
// untouched.
TVantrelAnimationRef* TVantrelAnimationRefList::AddByAnimation(TVantrelAnimation* AAnim) {
  if (TVantrelAnimationRef* LRef = Find(AAnim)) return LRef;
  FItems.push_back(std::make_unique<TVantrelAnimationRef>());
  FItems.back()->Animation = AAnim;
  return FItems.back().get();
}

void TVantrelAnimationRefList::RemoveIf(const std::function<bool(const TVantrelAnimationRef&)>& APredicate) {
  // Erasing the unique_ptr frees each removed reference, so pointers returned earlier by Find must
  // not be kept across this call.
  std::erase_if(FItems, [&](const std::unique_ptr<TVantrelAnimationRef>& R) { return APredicate(*R); });
}

// ---- transition -----------------------------------------------------------------------------------

TClass TVantrelAnimationTransition::ClassInfo() {
  using T = TVantrelAnimationTransition;
  // Built once on first call; Default records each property's default value, while States, the two
  // offsets and Duration are registered without one.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelAnimationTransition", "Vantrel.Animation.Controller", TCollectionItem::ClassInfo())
          .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
          .Default("")
          .Property("DetectionKind", &T::DetectionKind, &T::SetDetectionKind)
          .Default(tkHotKeyAndStates)
          .Property("Mode", &T::Mode, &T::SetMode)
          .Default(tmSequentially)
          .Property("Loop", &T::Loop, &T::SetLoop)
          .Default(true)
          .Property("HotKey", &T::HotKey, &T::SetHotKey)
          .Default(UnknownHotKey)
          .Property("States", &T::States, &T::SetStates)
          .Property("Variable", &T::Variable, &T::SetVariable)
          .Default("")
          .Property("Value", &T::Value, &T::SetValue)
          .Default("")
          .Property("AnimationFrom", &T::AnimationFrom, &T::SetAnimationFrom)
          .Default("")
          .Property("AnimationTo", &T::AnimationTo, &T::SetAnimationTo)
          .Default("")
          .Property("OffsetAnimationFrom", &T::OffsetAnimationFrom, &T::SetOffsetAnimationFrom)
          .Property("OffsetAnimationTo", &T::OffsetAnimationTo, &T::SetOffsetAnimationTo)
          .Property("Duration", &T::Duration, &T::SetDuration)
          .Build();
  return LInfo;
}

// Resetting FAlive expires the weak pointer held by every LFinish callback still set on a
// skeleton, so a later finish does not reach this freed transition.
void TVantrelAnimationTransition::BeforeDestruction() {
  FAlive.reset();
  TCollectionItem::BeforeDestruction();
}

// Copies only from another transition; any other source goes to the base Assign.
void TVantrelAnimationTransition::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelAnimationTransition*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  // The cached links are not copied: they are resolved again against this transition's own manager
  // on first use.
  FName = LSource->FName;
  FDetectionKind = LSource->FDetectionKind;
  FMode = LSource->FMode;
  FLoop = LSource->FLoop;
  FHotKey = LSource->FHotKey;
  FStates = LSource->FStates;
  FVariable = LSource->FVariable;
  FValue = LSource->FValue;
  FAnimationFrom = LSource->FAnimationFrom;
  FAnimationTo = LSource->FAnimationTo;
  FAnimationFromLink = FAnimationToLink = nullptr;
  FOffsetAnimationFrom = LSource->FOffsetAnimationFrom;
  FOffsetAnimationTo = LSource->FOffsetAnimationTo;
  FDuration = LSource->FDuration;
  // The copied key fields change this transition's table key, so the owning collection's table
  // must be rebuilt.
  KeyChanged();
}

// Null when the transition is not in a transition collection; Controller and Manager then give
// null too.
TVantrelAnimationTransitionCollection* TVantrelAnimationTransition::Transitions() const {
  return dynamic_cast<TVantrelAnimationTransitionCollection*>(Collection());
}

// Walks transition, collection, owning layer, layer collection, owning controller; any missing
// step yields null.
TVantrelAnimationController* TVantrelAnimationTransition::Controller() const {
  TVantrelAnimationTransitionCollection* LTransitions = Transitions();
  return LTransitions ? LTransitions->Controller() : nullptr;
}

// The manager is that of the controller's current model, so it changes whenever the model does.
TVantrelAnimationManager* TVantrelAnimationTransition::Manager() const {
  TVantrelAnimationController* LController = Controller();
  return LController ? LController->GetAnimationManager() : nullptr;
}

// Setters of the fields that make up GetKey call this; the table is rebuilt lazily on the next
// lookup.
void TVantrelAnimationTransition::KeyChanged() {
  if (TVantrelAnimationTransitionCollection* LTransitions = Transitions()) LTransitions->InvalidateHashMap();
}

// Detection kind selects the key format, so a change moves the transition to another table bucket.
void TVantrelAnimationTransition::SetDetectionKind(TVantrelAnimationTransitionDetectionKind AValue) {
  FDetectionKind = AValue;
  KeyChanged();
}

void TVantrelAnimationTransition::SetHotKey(TVantrelCharacterControllerHotKey AValue) {
  FHotKey = AValue;
  KeyChanged();
}

void TVantrelAnimationTransition::SetVariable(const std::string& AValue) {
  FVariable = AValue;
  KeyChanged();
}

void TVantrelAnimationTransition::SetValue(const std::string& AValue) {
  FValue = AValue;
  KeyChanged();
}

// Const, yet it refreshes the cached link through ALink.
TVantrelAnimation* TVantrelAnimationTransition::Resolve(TVantrelAnimation*& ALink, const std::string& AName) const {
  TVantrelAnimationManager* LManager = Manager();
  // A link survives only while the model still has that animation.
  if (!HoldsAnimation(LManager, ALink)) ALink = LManager ? LManager->GetAnimation(AName) : nullptr;
  // Null when there is no manager or it has no animation named AName.
  return ALink;
}

void TVantrelAnimationTransition::SetAnimationFrom(const std::string& AValue) {
  FAnimationFrom = AValue;
  // Cleared first, else HoldsAnimation would keep the old animation for the new name.
  FAnimationFromLink = nullptr;
  Resolve(FAnimationFromLink, FAnimationFrom);
  KeyChanged();
}

// AnimationTo is not part of the key, so no KeyChanged here.
void TVantrelAnimationTransition::SetAnimationTo(const std::string& AValue) {
  FAnimationTo = AValue;
  FAnimationToLink = nullptr;
  Resolve(FAnimationToLink, FAnimationTo);
}

// Every read rechecks the cache, so a removed animation is looked up again by name.
TVantrelAnimation* TVantrelAnimationTransition::AnimationFromLink() const {
  return Resolve(FAnimationFromLink, FAnimationFrom);
}

TVantrelAnimation* TVantrelAnimationTransition::AnimationToLink() const {
  return Resolve(FAnimationToLink, FAnimationTo);
}

// Must match the keys TryGetTransition builds; e.g. From "Idle" with hot key ordinal 3 gives
// "Idle:0;3", and a custom "Idle" with variable "Speed" and value "2" gives "Idle:1;Speed;2".
std::string TVantrelAnimationTransition::GetKey() const {
  switch (FDetectionKind) {
    case tkHotKeyAndStates:
      // States are left out of the key: transitions differing only by states share a bucket and
      // are told apart by DispatchInput.
      return Format("%s:%d;%d", FAnimationFrom, 0, int(FHotKey));
    case tkCustom:
      return Format("%s:%d;%s;%s", FAnimationFrom, 1, FVariable, FValue);
  }
  // Reached only for a detection kind outside both cases.
  return std::string();
}

// Enums go out as their names and floats through SingleNumber; FromJSON reads every member back.
std::unique_ptr<TJSONObject> TVantrelAnimationTransition::ToJSON() const {
  auto LObject = std::make_unique<TJSONObject>();
  LObject->AddPair("Name", FName);
  LObject->AddPair("DetectionKind", EnumName(FDetectionKind));
  LObject->AddPair("Mode", EnumName(FMode));
  LObject->AddPair("HotKey", EnumName(FHotKey));
  // States are stored as the controller's text form, which FromJSON turns back with
  // GetStatesValue.
  LObject->AddPair("States", TVantrelCharacterController::GetStatesString(FStates));
  LObject->AddPair("Variable", FVariable);
  LObject->AddPair("Value", FValue);
  LObject->AddPair("AnimationFrom", FAnimationFrom);
  LObject->AddPair("AnimationTo", FAnimationTo);
  // SingleNumber maps NaN and infinities to finite values so the output stays valid JSON.
  LObject->AddPair("OffsetAnimationFrom", SingleNumber(FOffsetAnimationFrom));
  LObject->AddPair("OffsetAnimationTo", SingleNumber(FOffsetAnimationTo));
  LObject->AddPair("Duration", SingleNumber(FDuration));
  // Without it a transition that does not loop would come back looping.
  LObject->AddPair("Loop", FLoop);
  return LObject;
}

std::string TVantrelAnimationTransition::ToJSONString() const { return ToJSON()->ToString(); }

void TVantrelAnimationTransition::FromJSON(const TJSONObject& AJSON) {
  // Every field except FLoop is reset first, so a member missing from AJSON takes the value set
  // here rather than the old one.
  FName.clear();
  FDetectionKind = tkHotKeyAndStates;
  FMode = tmImmediatly;
  FHotKey = UnknownHotKey;
  FStates = {};
  FVariable.clear();
  FValue.clear();
  FAnimationFrom.clear();
  FAnimationTo.clear();
  FAnimationFromLink = FAnimationToLink = nullptr;
  // Cached links are cleared as well, so they resolve by the new names on next use.
  FOffsetAnimationFrom = FOffsetAnimationTo = FDuration = 0;
  auto LText = [&](std::string_view AName, std::string& AField) {
    if (const TJSONString* S = StringOf(AJSON, AName)) AField = S->Text();
  };
  // Only JSON numbers are read; other kinds leave the zero set above.
  auto LNumber = [&](std::string_view AName, float& AField) {
    const TJSONValue* V = AJSON.GetValue(AName);
    // FiniteSingle keeps out-of-range numbers finite, e.g. 1e40 becomes the largest float.
    if (const auto* N = V ? V->TryAs<TJSONNumber>() : nullptr) AField = FiniteSingle(N->AsDouble());
  };
  LText("Name", FName);
  // An unknown or non-string name keeps the value reset above.
  FDetectionKind = EnumOf(AJSON, "DetectionKind", FDetectionKind);
  FMode = EnumOf(AJSON, "Mode", FMode);
  FHotKey = EnumOf(AJSON, "HotKey", FHotKey);
  // A missing or non-string States leaves the empty set.
  if (const TJSONString* S = StringOf(AJSON, "States")) FStates = TVantrelCharacterController::GetStatesValue(S->Text());
  LText("Variable", FVariable);
  LText("Value", FValue);
  LText("AnimationFrom", FAnimationFrom);
  LText("AnimationTo", FAnimationTo);
  LNumber("OffsetAnimationFrom", FOffsetAnimationFrom);
  LNumber("OffsetAnimationTo", FOffsetAnimationTo);
  LNumber("Duration", FDuration);
  // Loop is read only when it is a JSON boolean; otherwise FLoop keeps its current value.
  const TJSONValue* LLoop = AJSON.GetValue("Loop");
  if (const auto* B = LLoop ? LLoop->TryAs<TJSONBool>() : nullptr) FLoop = B->AsBoolean();
  // Name, kind, hot key, variable, value and From all may have changed, so the table key must be
  // rebuilt.
  KeyChanged();
}

// Fires for hot-key transitions whose resolved From animation is the current one, with the same
// hot key and FStates <= AStates.
bool TVantrelAnimationTransition::DispatchInput(const TVantrelAnimation* ACurrent,
                                                TVantrelCharacterControllerHotKey AHotKey,
                                                TVantrelCharacterControllerStates AStates) const {
  // The table lookup matched only by key text; this confirms the resolved link and the states,
  // which the key leaves out.
  return FDetectionKind == tkHotKeyAndStates && ACurrent && ACurrent == AnimationFromLink() && AHotKey == FHotKey &&
         FStates <= AStates;
}

// Fires for custom transitions from the current animation whose variable matches and whose stored
// value equals AValue's text form.
bool TVantrelAnimationTransition::DispatchInput(const TVantrelAnimation* ACurrent, const std::string& AVariable,
                                                const TValue& AValue) const {
  // Values are compared as text: AddTransition stores AValue.ToString(), so the same conversion is
  // applied on both sides.
  return FDetectionKind == tkCustom && ACurrent && ACurrent == AnimationFromLink() && FVariable == AVariable &&
         FValue == AValue.ToString();
}

// Moves the manager from ACurrent to this transition's target, at once or after the current run
// ends, depending on FMode.
void TVantrelAnimationTransition::Switch(TVantrelAnimation* ACurrent) {
  // Without a manager there is nothing to switch on.
  if (!ACurrent || !ACurrent->Manager()) return;
  TVantrelAnimation* LTo = AnimationToLink();
  // A missing target or a transition onto itself does nothing.
  if (!LTo || LTo == ACurrent) return;
  // A target too short to run ends inside its own Start. The input a replay would dispatch
  // then is the very one that started it, so that end replays nothing: two such poses on
  // one key would otherwise start each other without end.
  const auto LStarting = std::make_shared<bool>(false);
  // One-shot finish handler: it restores looping and unhooks itself from the skeleton that
  // finished, then runs DoFinish unless the transition is gone or the target is still inside its
  // own Start.
  auto LFinish = [this, LAlive = std::weak_ptr<char>(FAlive), LStarting](TObject* ASender) {
    // Only skeletons that are TAnimation get reset; other senders still reach DoFinish.
    if (auto* LSkeleton = dynamic_cast<TAnimation*>(ASender)) {
      LSkeleton->SetLoop(true);
      LSkeleton->OnFinish = nullptr;
    }
    // The weak pointer expires when BeforeDestruction drops FAlive, so a destroyed transition is
    // never called back.
    if (!LAlive.expired() && !*LStarting) DoFinish(ASender);
  };
  // tmBlend takes the same path as tmSequentially.
  switch (FMode) {
    case tmImmediatly: {
      // Unhooks any finish handler left on the current skeleton by an earlier sequential switch,
      // so that handler does not fire later.
      ACurrent->Skeleton()->OnFinish = nullptr;
      // The target becomes current before it starts, so a replay from DoFinish sees it as the
      // current animation.
      ACurrent->Manager()->SetCurrent(LTo);
      LTo->Skeleton()->SetLoop(FLoop);
      // Only a target that does not loop gets a finish handler; a looping one plays on until other
      // input switches it.
      if (!FLoop) LTo->Skeleton()->OnFinish = LFinish;
      // Clears the starting flag on scope exit, also when Start throws, so a later finish is not
      // silenced forever.
      struct TStarting {
        bool& Flag;
        ~TStarting() { Flag = false; }
      };
      *LStarting = true;
      // The flag stays true during Start only; a finish raised inside Start skips DoFinish.
      const TStarting LStart{*LStarting};
      // Starting may finish at once for a very short target; the handler then only resets the
      // skeleton.
      LTo->Start();
      break;
    }
    case tmSequentially:
    case tmBlend:
      // No blending: the target follows when the current run ends.
      ACurrent->Skeleton()->SetLoop(false);
      // When this run ends, LFinish calls DoFinish, which switches to the target.
      ACurrent->Skeleton()->OnFinish = LFinish;
      break;
  }
}

// Runs from the finish handler that Switch set, once the watched skeleton has finished.
void TVantrelAnimationTransition::DoFinish(TObject*) {
  TVantrelAnimationManager* LManager = Manager();
  if (!LManager) return;
  // What happens next depends on the mode that set the handler.
  switch (FMode) {
    case tmImmediatly:
      // A target that does not loop has ended: the last input decides what follows.
      if (TVantrelAnimationController* LController = Controller()) {
        // The last dispatch is the one the layers recorded before this transition fired, or a
        // later one.
        const TVantrelAnimationDispatcher LLast = LController->DispatchState();
        // Replays through every layer of the controller, so any layer may pick the next animation.
        LController->DispatchInput(LLast);
      }
      break;
    case tmSequentially:
    case tmBlend: {
      // Resolved again now, since the model's animations may have changed while the current run
      // played.
      TVantrelAnimation* LTo = AnimationToLink();
      // SetCurrent is called even with a null target, leaving no current animation.
      LManager->SetCurrent(LTo);
      if (LTo) {
        LTo->Skeleton()->SetLoop(FLoop);
        LTo->Start();
      }
      break;
    }
  }
}

// ---- transition collection ------------------------------------------------------------------------

TClass TVantrelAnimationTransitionCollection::ClassInfo() {
  // Registered for streaming with no properties of its own.
  static const TClass LInfo =
      TClassBuilder<TVantrelAnimationTransitionCollection>("TVantrelAnimationTransitionCollection",
                                                           "Vantrel.Animation.Controller", TOwnedCollection::ClassInfo())
          .Build();
  return LInfo;
}

// The owner is the layer that made this collection in its Construct.
TVantrelAnimationTransitionLayer* TVantrelAnimationTransitionCollection::Layer() const {
  return dynamic_cast<TVantrelAnimationTransitionLayer*>(GetOwner());
}

TVantrelAnimationController* TVantrelAnimationTransitionCollection::Controller() const {
  TVantrelAnimationTransitionLayer* LLayer = Layer();
  return LLayer ? LLayer->Controller() : nullptr;
}

// Adds, deletions and other notifications from the base all reach this override.
void TVantrelAnimationTransitionCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  TOwnedCollection::Notify(AItem, AAction);
  // The table holds the transitions by pointer: any change of the list makes it anew.
  InvalidateHashMap();
}

// One JSON object per transition, in collection order.
std::unique_ptr<TJSONValue> TVantrelAnimationTransitionCollection::ToJSON() const {
  auto LArray = std::make_unique<TJSONArray>();
  for (int I = 0; I < Count(); ++I) LArray->Add(Items(I)->ToJSON());
  return LArray;
}

void TVantrelAnimationTransitionCollection::FromJSON(const TJSONValue& AJSON) {
  const auto* LArray = AJSON.TryAs<TJSONArray>();
  // A non-array value leaves the collection unchanged.
  if (!LArray) return;
  // Existing transitions go first, so the array replaces them.
  Clear();
  // Elements that are not objects are skipped silently.
  for (const auto& LElement : *LArray)
    if (const auto* LObject = LElement->TryAs<TJSONObject>()) Add()->FromJSON(*LObject);
}

// Groups transitions by key; a bucket keeps collection order, so earlier transitions are tried
// first.
void TVantrelAnimationTransitionCollection::UpdateHashMap() {
  if (!FHashMap) FHashMap = std::make_unique<TVantrelAnimationTransitionsMap>();
  FHashMap->Clear();
  for (int I = 0; I < Count(); ++I) {
    TVantrelAnimationTransition* LTransition = Items(I);
    const std::string LKey = LTransition->Key();
    // Several transitions can share a key, e.g. the same From and hot key with different states.
    if (auto* LList = FHashMap->Find(LKey))
      LList->push_back(LTransition);
    else
      FHashMap->Add(LKey, {LTransition});
  }
  // Clear until a key setter or a list change marks the table stale again.
  FHashMapStale = false;
}

// Returns the first transition in the AKey bucket for which AFires is true; ATransition is null
// when none fires.
bool TVantrelAnimationTransitionCollection::TryGetFromTable(
    const std::string& AKey, const std::function<bool(TVantrelAnimationTransition*)>& AFires,
    TVantrelAnimationTransition*& ATransition) {
  ATransition = nullptr;
  // Rebuilt lazily: many key edits cost one rebuild, at the next lookup.
  if (!FHashMap || FHashMapStale) UpdateHashMap();
  if (const auto* LList = FHashMap->Find(AKey))
    for (TVantrelAnimationTransition* LTransition : *LList)
      if (AFires(LTransition)) {
        ATransition = LTransition;
        return true;
      }
  return false;
}

// Uses the same key format as GetKey, built from the current animation's Id rather than a
// transition's From name.
bool TVantrelAnimationTransitionCollection::TryGetTransition(const TVantrelAnimation* ACurrent,
                                                             TVantrelCharacterControllerHotKey AHotKey,
                                                             TVantrelCharacterControllerStates AStates,
                                                             TVantrelAnimationTransition*& ATransition) {
  // The key narrows to one bucket; the predicate then checks links and states.
  return TryGetFromTable(
      Format("%s:%d;%d", AnimationId(ACurrent), 0, int(AHotKey)),
      [&](TVantrelAnimationTransition* T) { return T->DispatchInput(ACurrent, AHotKey, AStates); }, ATransition);
}

// Same key scheme for custom inputs, with AValue in its text form.
bool TVantrelAnimationTransitionCollection::TryGetTransition(const TVantrelAnimation* ACurrent,
                                                             const std::string& AVariable, const TValue& AValue,
                                                             TVantrelAnimationTransition*& ATransition) {
  // Layers scan their collection for custom inputs and do not call this overload.
  return TryGetFromTable(
      Format("%s:%d;%s;%s", AnimationId(ACurrent), 1, AVariable, AValue.ToString()),
      [&](TVantrelAnimationTransition* T) { return T->DispatchInput(ACurrent, AVariable, AValue); }, ATransition);
}

// ---- layer ------------------------------------------------------------------------------------------

TClass TVantrelAnimationTransitionLayer::ClassInfo() {
  using T = TVantrelAnimationTransitionLayer;
  // Transitions is an object property; SetTransitions copies into the owned collection.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelAnimationTransitionLayer", "Vantrel.Animation.Controller",
                       TCollectionItem::ClassInfo())
          .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
          .Default("")
          .Property("Transitions", &T::Transitions, &T::SetTransitions)
          .Build();
  return LInfo;
}

// Each layer owns its own transition collection, whose owner is this layer.
void TVantrelAnimationTransitionLayer::Construct(TCollection* ACollection) {
  // The collection exists before the base Construct runs.
  FTransitions.reset(
      New<TVantrelAnimationTransitionCollection>(static_cast<TPersistent*>(this), TVantrelAnimationTransition::ClassInfo()));
  TCollectionItem::Construct(ACollection);
}

// Transitions are freed first, then the animation references, then the base teardown runs.
void TVantrelAnimationTransitionLayer::BeforeDestruction() {
  // FreeCollection takes over the owned pointer held in FTransitions.
  FreeCollection(FTransitions);
  FAnimations.Clear();
  TCollectionItem::BeforeDestruction();
}

TVantrelAnimationTransitionLayer::~TVantrelAnimationTransitionLayer() = default;

// Copies the name and the transitions from another layer; any other source goes to the base
// Assign.
void TVantrelAnimationTransitionLayer::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelAnimationTransitionLayer*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  FName = LSource->FName;
  // Through the collection's Assign, so this layer keeps its own collection object.
  SetTransitions(LSource->Transitions());
  // References are rebuilt from scratch: UIPositions of the old references are dropped.
  RebuildAnimationReferences();
}

// Assigning the owned collection to itself is skipped.
void TVantrelAnimationTransitionLayer::SetTransitions(TVantrelAnimationTransitionCollection* AValue) {
  if (AValue != FTransitions.get()) FTransitions->Assign(AValue);
}

// Null when the layer is not in a layer collection, which disables dispatch.
TVantrelAnimationController* TVantrelAnimationTransitionLayer::Controller() const {
  auto* LLayers = dynamic_cast<TVantrelAnimationTransitionLayerCollection*>(Collection());
  return LLayers ? LLayers->Controller() : nullptr;
}

// Dispatch requires both a model and its manager.
TVantrelModel* TVantrelAnimationTransitionLayer::Model() const {
  TVantrelAnimationController* LController = Controller();
  return LController ? LController->Model() : nullptr;
}

TVantrelAnimationManager* TVantrelAnimationTransitionLayer::Manager() const {
  TVantrelAnimationController* LController = Controller();
  return LController ? LController->GetAnimationManager() : nullptr;
}

// Drops references to animations the manager no longer holds; with no manager every reference
// goes.
void TVantrelAnimationTransitionLayer::PruneReferences() {
  TVantrelAnimationManager* LManager = Manager();
  FAnimations.RemoveIf([&](const TVantrelAnimationRef& R) { return !HoldsAnimation(LManager, R.Animation); });
}

// Empties transitions and references but keeps the layer's name.
void TVantrelAnimationTransitionLayer::Clear() {
  FTransitions->Clear();
  FAnimations.Clear();
}

// Starts over, so references added by AddAllAnimationReferences and their UIPositions are lost.
void TVantrelAnimationTransitionLayer::RebuildAnimationReferences() {
  FAnimations.Clear();
  RequestAnimationReferences();
}

// Keeps references still held by the manager and adds any resolved From or To; existing ones keep
// their UIPosition.
void TVantrelAnimationTransitionLayer::RequestAnimationReferences() {
  // Pruning first keeps dangling pointers out of the list before new ones are added.
  PruneReferences();
  // A transition whose animation does not resolve adds no reference.
  for (int I = 0; I < FTransitions->Count(); ++I) {
    TVantrelAnimationTransition* LTransition = FTransitions->Items(I);
    if (TVantrelAnimation* LFrom = LTransition->AnimationFromLink()) FAnimations.AddByAnimation(LFrom);
    if (TVantrelAnimation* LTo = LTransition->AnimationToLink()) FAnimations.AddByAnimation(LTo);
  }
}

// Adds one reference per animation of the model, even for animations no transition uses.
void TVantrelAnimationTransitionLayer::AddAllAnimationReferences() {
  // No manager, nothing added.
  if (TVantrelAnimationManager* LManager = Manager())
    for (const auto& LPair : LManager->Animations()) FAnimations.AddByAnimation(LPair.Value);
}

// Not const: it refreshes the reference list before writing it.
std::unique_ptr<TJSONObject> TVantrelAnimationTransitionLayer::ToJSON() {
  // Ensures every resolved animation has an entry with a position.
  RequestAnimationReferences();
  auto LObject = std::make_unique<TJSONObject>();
  LObject->AddPair("Id", FName);
  auto LAnimations = std::make_unique<TJSONArray>();
  // References appear in list order, which is the order they were added.
  for (int I = 0; I < FAnimations.Count(); ++I) {
    const TVantrelAnimationRef* LRef = FAnimations.Items(I);
    auto LEntry = std::make_unique<TJSONObject>();
    LEntry->AddPair("Id", AnimationId(LRef->Animation));
    auto LPosition = std::make_unique<TJSONArray>();
    // Positions pass through FiniteSingle so NaN or infinities never reach the JSON.
    LPosition->AddSingle(FiniteSingle(LRef->UIPosition.X));
    LPosition->AddSingle(FiniteSingle(LRef->UIPosition.Y));
    LEntry->AddPair("UIPosition", std::move(LPosition));
    LAnimations->Add(std::move(LEntry));
  }
  LObject->AddPair("Animations", std::move(LAnimations));
  LObject->AddPair("Transitions", FTransitions->ToJSON());
  return LObject;
}

// Reads the name, replaces the transitions, then places saved positions onto the references those
// transitions resolve.
void TVantrelAnimationTransitionLayer::FromJSON(const TJSONObject& AJSON) {
  FName.clear();
  if (const TJSONString* LId = StringOf(AJSON, "Id")) FName = LId->Text();
  // Emptied even when AJSON has no Transitions array.
  FTransitions->Clear();
  if (const TJSONArray* LTransitions = ArrayOf(AJSON, "Transitions")) FTransitions->FromJSON(*LTransitions);
  // References must exist before positions are read; an entry whose Id no transition resolves is
  // skipped below.
  RequestAnimationReferences();
  // No Animations array leaves every reference at its current position.
  const TJSONArray* LAnimations = ArrayOf(AJSON, "Animations");
  if (!LAnimations) return;
  for (const auto& LElement : *LAnimations) {
    const auto* LEntry = LElement->TryAs<TJSONObject>();
    if (!LEntry) continue;
    const TJSONString* LId = StringOf(*LEntry, "Id");
    // An entry object without a string Id aborts the whole load.
    if (!LId) throw Exception(SFailedToAutoLinkAnimation);
    // Lookup by animation Id among references built from the transitions.
    TVantrelAnimationRef* LRef = FAnimations.Find(LId->Text());
    if (!LRef) continue;
    // Reset first so a missing or malformed UIPosition gives the origin, not a stale value.
    LRef->UIPosition = TPointF(0, 0);
    const TJSONArray* LPosition = ArrayOf(*LEntry, "UIPosition");
    // Exactly two elements are required, e.g. [120, 40].
    if (!LPosition || LPosition->Count() != 2) continue;
    const auto* X = LPosition->Items(0)->TryAs<TJSONNumber>();
    const auto* Y = LPosition->Items(1)->TryAs<TJSONNumber>();
    // Both must be numbers; otherwise the origin set above stays.
    if (X && Y) LRef->UIPosition = TPointF(FiniteSingle(X->AsDouble()), FiniteSingle(Y->AsDouble()));
  }
}

// Routes a recorded dispatch by its kind; every kind other than tkHotKeyAndStates goes the custom
// way.
void TVantrelAnimationTransitionLayer::DispatchInput(const TVantrelAnimationDispatcher& ADispatcher) {
  if (ADispatcher.Kind == tkHotKeyAndStates)
    DispatchInput(ADispatcher.HotKey, ADispatcher.States);
  else
    DispatchInput(ADispatcher.Variable, ADispatcher.Value);
}

// Finds the transition for this hot key and these states from the current animation and switches
// along it.
void TVantrelAnimationTransitionLayer::DispatchInput(TVantrelCharacterControllerHotKey AHotKey,
                                                     TVantrelCharacterControllerStates AStates) {
  TVantrelAnimationController* LController = Controller();
  TVantrelAnimationManager* LManager = Manager();
  // Without a controller, model, manager or any transition there is nothing to dispatch.
  if (!LController || !Model() || FTransitions->Count() == 0 || !LManager) return;
  TVantrelAnimation* LCurrent = LManager->Current();
  if (!LCurrent) return;
  // Recorded even if no transition fires, so a later DoFinish replays the newest input.
  TVantrelAnimationDispatcher LDispatch;
  LDispatch.Kind = tkHotKeyAndStates;
  LDispatch.HotKey = AHotKey;
  LDispatch.States = AStates;
  // Each layer stores the same dispatch on the shared controller.
  LController->SetDispatchState(LDispatch);
  TVantrelAnimationTransition* LTransition = nullptr;
  // At most one transition per layer fires per input.
  if (FTransitions->TryGetTransition(LCurrent, AHotKey, AStates, LTransition)) LTransition->Switch(LCurrent);
}

// The text is wrapped in a TValue, and the value compared is that TValue's ToString.
void TVantrelAnimationTransitionLayer::DispatchInput(const std::string& AVariable, const std::string& AValue) {
  DispatchInput(AVariable, TValue::From(AValue));
}

// Custom inputs scan the transitions in order rather than using the key table.
void TVantrelAnimationTransitionLayer::DispatchInput(const std::string& AVariable, const TValue& AValue) {
  TVantrelAnimationController* LController = Controller();
  TVantrelAnimationManager* LManager = Manager();
  if (!LController || !Model() || FTransitions->Count() == 0 || !LManager) return;
  TVantrelAnimation* LCurrent = LManager->Current();
  if (!LCurrent) return;
  // Recorded before the scan, as for hot keys.
  TVantrelAnimationDispatcher LDispatch;
  LDispatch.Kind = tkCustom;
  LDispatch.Variable = AVariable;
  LDispatch.Value = AValue;
  LController->SetDispatchState(LDispatch);
  // First matching transition in collection order wins.
  for (int I = 0; I < FTransitions->Count(); ++I) {
    TVantrelAnimationTransition* LTransition = FTransitions->Items(I);
    if (LTransition->DispatchInput(LCurrent, AVariable, AValue)) {
      LTransition->Switch(LCurrent);
      return;
    }
  }
}

// Creates a hot-key transition; names are not checked, so duplicates can exist and FindTransition
// returns the first.
TVantrelAnimationTransition* TVantrelAnimationTransitionLayer::AddTransition(
    const std::string& AName, const std::string& AFrom, const std::string& ATo, bool ADoLoop,
    TVantrelCharacterControllerHotKey AHotKey, TVantrelCharacterControllerStates AStates,
    TVantrelAnimationTransitionMode AMode) {
  // The new item is appended and the table marked stale by Notify.
  TVantrelAnimationTransition* LTransition = FTransitions->Add();
  LTransition->SetDisplayName(AName);
  LTransition->SetAnimationFrom(AFrom);
  LTransition->SetAnimationTo(ATo);
  LTransition->SetDetectionKind(tkHotKeyAndStates);
  LTransition->SetHotKey(AHotKey);
  LTransition->SetStates(AStates);
  LTransition->SetMode(AMode);
  LTransition->SetLoop(ADoLoop);
  // Adds references for the new From and To when they resolve.
  RequestAnimationReferences();
  return LTransition;
}

TVantrelAnimationTransition* TVantrelAnimationTransitionLayer::AddTransition(
    const std::string& AName, const std::string& AFrom, const std::string& ATo, bool ADoLoop,
    const std::string& AVariable, const TValue& AValue, TVantrelAnimationTransitionMode AMode) {
  TVantrelAnimationTransition* LTransition = FTransitions->Add();
  LTransition->SetDisplayName(AName);
  LTransition->SetAnimationFrom(AFrom);
  LTransition->SetAnimationTo(ATo);
  LTransition->SetDetectionKind(tkCustom);
  LTransition->SetVariable(AVariable);
  LTransition->SetValue(AValue.ToString());
  LTransition->SetMode(AMode);
  LTransition->SetLoop(ADoLoop);
  RequestAnimationReferences();
  return LTransition;
}

// Deletes only the first transition with that display name.
void TVantrelAnimationTransitionLayer::DeleteTransition(const std::string& AName) {
  if (TVantrelAnimationTransition* LTransition = FindTransition(AName)) {
    // Deleting fires Notify, which marks the table stale.
    FTransitions->Delete(LTransition->Index());
    RequestAnimationReferences();
  }
}

// Deletes only the first transition with these From and To names.
void TVantrelAnimationTransitionLayer::DeleteTransition(const std::string& AFrom, const std::string& ATo) {
  if (TVantrelAnimationTransition* LTransition = FindTransition(AFrom, ATo)) {
    FTransitions->Delete(LTransition->Index());
    RequestAnimationReferences();
  }
}

// Compares display names, not the Name written to JSON.
TVantrelAnimationTransition* TVantrelAnimationTransitionLayer::FindTransition(const std::string& AName) const {
  for (int I = 0; I < FTransitions->Count(); ++I)
    if (FTransitions->Items(I)->DisplayName() == AName) return FTransitions->Items(I);
  return nullptr;
}

// Matches the stored names, not the resolved links, so it works without a model.
TVantrelAnimationTransition* TVantrelAnimationTransitionLayer::FindTransition(const std::string& AFrom,
                                                                             const std::string& ATo) const {
  for (int I = 0; I < FTransitions->Count(); ++I) {
    TVantrelAnimationTransition* LTransition = FTransitions->Items(I);
    if (LTransition->AnimationFrom() == AFrom && LTransition->AnimationTo() == ATo) return LTransition;
  }
  return nullptr;
}

// ---- layer collection --------------------------------------------------------------------------------

TClass TVantrelAnimationTransitionLayerCollection::ClassInfo() {
  // Layers collection registered without properties of its own.
  static const TClass LInfo = TClassBuilder<TVantrelAnimationTransitionLayerCollection>(
                                  "TVantrelAnimationTransitionLayerCollection", "Vantrel.Animation.Controller",
                                  TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

// The owner is the controller that created this collection.
TVantrelAnimationController* TVantrelAnimationTransitionLayerCollection::Controller() const {
  return dynamic_cast<TVantrelAnimationController*>(GetOwner());
}

// One object per layer, in collection order; each layer's ToJSON also refreshes its references.
std::unique_ptr<TJSONValue> TVantrelAnimationTransitionLayerCollection::ToJSON() const {
  auto LArray = std::make_unique<TJSONArray>();
  for (int I = 0; I < Count(); ++I) LArray->Add(Items(I)->ToJSON());
  return LArray;
}

// Appends to the existing layers; the controller clears them before calling.
void TVantrelAnimationTransitionLayerCollection::FromJSON(const TJSONValue& AJSON) {
  const auto* LArray = AJSON.TryAs<TJSONArray>();
  if (!LArray) return;
  // Elements that are not objects are skipped.
  for (const auto& LElement : *LArray)
    if (const auto* LObject = LElement->TryAs<TJSONObject>()) Add()->FromJSON(*LObject);
}

// Each layer reads the current animation when its turn comes: a switch made by an
// earlier layer is seen by the later ones.
void TVantrelAnimationTransitionLayerCollection::DispatchInput(const TVantrelAnimationDispatcher& ADispatcher) {
  // Layer order is the order of precedence.
  for (int I = 0; I < Count(); ++I) Items(I)->DispatchInput(ADispatcher);
}
void TVantrelAnimationTransitionLayerCollection::DispatchInput(TVantrelCharacterControllerHotKey AHotKey,
                                                               TVantrelCharacterControllerStates AStates) {
  for (int I = 0; I < Count(); ++I) Items(I)->DispatchInput(AHotKey, AStates);
}
void TVantrelAnimationTransitionLayerCollection::DispatchInput(const std::string& AVariable,
                                                               const std::string& AValue) {
  for (int I = 0; I < Count(); ++I) Items(I)->DispatchInput(AVariable, AValue);
}
void TVantrelAnimationTransitionLayerCollection::DispatchInput(const std::string& AVariable, const TValue& AValue) {
  for (int I = 0; I < Count(); ++I) Items(I)->DispatchInput(AVariable, AValue);
}

// First layer whose display name matches; the empty name matches an unnamed layer.
TVantrelAnimationTransitionLayer* TVantrelAnimationTransitionLayerCollection::FindLayer(
    const std::string& AName) const {
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->DisplayName() == AName) return Items(I);
  return nullptr;
}

// ---- controller ----------------------------------------------------------------------------------------

TClass TVantrelAnimationController::ClassInfo() {
  using T = TVantrelAnimationController;
  // DefaultAnimation is set by name; Model and Layers go through their setters.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelAnimationController", "Vantrel.Animation.Controller",
                       TVantrelController::ClassInfo())
          .Property("DefaultAnimation", &T::DefaultAnimation, &T::SetDefaultAnimation)
          .Default("")
          .Property("Model", &T::Model, &T::SetModel)
          .Property("Layers", &T::Layers, &T::SetLayers)
          .Build();
  return LInfo;
}

// The base finishes first, then the owned layer collection is created.
void TVantrelAnimationController::AfterConstruction() {
  TVantrelController::AfterConstruction();
  // Owned here, with this controller as owner so layers can find it.
  FLayers.reset(New<TVantrelAnimationTransitionLayerCollection>(static_cast<TPersistent*>(this),
                                                                TVantrelAnimationTransitionLayer::ClassInfo()));
}

// Releases the model before the layers, so a standalone model is freed while the controller is
// still whole.
void TVantrelAnimationController::BeforeDestruction() {
  // Frees the model too when it was loaded by this controller.
  SetModel(nullptr);
  FreeCollection(FLayers);
  TVantrelController::BeforeDestruction();
}

TVantrelAnimationController::~TVantrelAnimationController() = default;

// Swaps the model; the old one is freed only when this controller loaded it itself.
void TVantrelAnimationController::SetModel(TVantrelModel* AValue) {
  if (AValue == FModel) return;
  TVantrelModel* LOld = FModel;
  const bool LOwned = FIsStandaloneModel;
  // Cleared before freeing, so a removal notice for the old model during Free no longer matches
  // FModel and does not re-enter here.
  FModel = nullptr;
  FIsStandaloneModel = false;
  FDefaultAnimationLink = nullptr;
  // A model found elsewhere is left alone.
  if (LOld && LOwned) LOld->Free();
  FModel = AValue;
  // Asks for a removal notice so FModel never outlives the model.
  if (AValue) AValue->FreeNotification(this);
}

// Copies into the owned collection; assigning it to itself is skipped.
void TVantrelAnimationController::SetLayers(TVantrelAnimationTransitionLayerCollection* AValue) {
  if (AValue != FLayers.get()) FLayers->Assign(AValue);
}

// Null when no model is set.
TVantrelAnimationManager* TVantrelAnimationController::GetAnimationManager() const {
  return FModel ? AnimationManagerOf(FModel) : nullptr;
}

// Null without a model or without a current animation.
TVantrelAnimation* TVantrelAnimationController::GetCurrentAnimation() const {
  TVantrelAnimationManager* LManager = GetAnimationManager();
  return LManager ? LManager->Current() : nullptr;
}

// Refreshes the cached default link if the manager no longer holds it.
TVantrelAnimation* TVantrelAnimationController::GetDefaultAnimation() {
  TVantrelAnimationManager* LManager = GetAnimationManager();
  // Same cache check as Resolve: identity against the manager's animations.
  if (!HoldsAnimation(LManager, FDefaultAnimationLink))
    FDefaultAnimationLink = LManager ? LManager->GetAnimation(FDefaultAnimation) : nullptr;
  return FDefaultAnimationLink;
}

// Stores the name even without a model; it then starts nothing until set again.
void TVantrelAnimationController::SetDefaultAnimation(const std::string& AValue) {
  FDefaultAnimation = AValue;
  FDefaultAnimationLink = nullptr;
  // Cleared before, so the new name is looked up rather than the old link kept.
  TVantrelAnimation* LAnimation = GetDefaultAnimation();
  TVantrelAnimationManager* LManager = GetAnimationManager();
  if (!LAnimation || !LManager) return;
  // Makes the default current and starts it, which is why FromJSON sets it only after the model.
  LManager->SetCurrent(LAnimation);
  LAnimation->Start();
}

// Forwards to the layers; DoFinish uses this overload to replay the last input.
void TVantrelAnimationController::DispatchInput(const TVantrelAnimationDispatcher& ADispatcher) {
  FLayers->DispatchInput(ADispatcher);
}
void TVantrelAnimationController::DispatchInput(TVantrelCharacterControllerHotKey AHotKey,
                                                TVantrelCharacterControllerStates AStates) {
  FLayers->DispatchInput(AHotKey, AStates);
}
void TVantrelAnimationController::DispatchInput(const std::string& AVariable, const std::string& AValue) {
  FLayers->DispatchInput(AVariable, AValue);
}
void TVantrelAnimationController::DispatchInput(const std::string& AVariable, const TValue& AValue) {
  FLayers->DispatchInput(AVariable, AValue);
}

// Layer names stay unique through this path: an existing one is returned.
TVantrelAnimationTransitionLayer* TVantrelAnimationController::AddLayer(const std::string& AName) {
  if (TVantrelAnimationTransitionLayer* LLayer = FindLayer(AName)) return LLayer;
  TVantrelAnimationTransitionLayer* LLayer = FLayers->Add();
  LLayer->SetDisplayName(AName);
  return LLayer;
}

// Only the first layer with that name goes.
void TVantrelAnimationController::RemoveLayer(const std::string& AName) {
  if (TVantrelAnimationTransitionLayer* LLayer = FindLayer(AName)) FLayers->Delete(LLayer->Index());
}

// Display names of layers are compared.
TVantrelAnimationTransitionLayer* TVantrelAnimationController::FindLayer(const std::string& AName) const {
  return FLayers->FindLayer(AName);
}

bool TVantrelAnimationController::LayerExists(const std::string& AName) const { return FindLayer(AName) != nullptr; }

// Null when the layer does not exist; no layer is created.
TVantrelAnimationTransition* TVantrelAnimationController::AddTransition(
    const std::string& ALayer, const std::string& AName, const std::string& AFrom, const std::string& ATo,
    bool ADoLoop, TVantrelCharacterControllerHotKey AHotKey, TVantrelCharacterControllerStates AStates,
    TVantrelAnimationTransitionMode AMode) {
  TVantrelAnimationTransitionLayer* LLayer = FindLayer(ALayer);
  return LLayer ? LLayer->AddTransition(AName, AFrom, ATo, ADoLoop, AHotKey, AStates, AMode) : nullptr;
}

TVantrelAnimationTransition* TVantrelAnimationController::AddTransition(
    const std::string& ALayer, const std::string& AName, const std::string& AFrom, const std::string& ATo,
    bool ADoLoop, const std::string& AVariable, const TValue& AValue, TVantrelAnimationTransitionMode AMode) {
  TVantrelAnimationTransitionLayer* LLayer = FindLayer(ALayer);
  return LLayer ? LLayer->AddTransition(AName, AFrom, ATo, ADoLoop, AVariable, AValue, AMode) : nullptr;
}

// Null when either the layer or the transition is missing.
TVantrelAnimationTransition* TVantrelAnimationController::FindTransition(const std::string& ALayer,
                                                                        const std::string& AName) const {
  TVantrelAnimationTransitionLayer* LLayer = FindLayer(ALayer);
  return LLayer ? LLayer->FindTransition(AName) : nullptr;
}

TVantrelAnimationTransition* TVantrelAnimationController::FindTransition(const std::string& ALayer,
                                                                        const std::string& AFrom,
                                                                        const std::string& ATo) const {
  TVantrelAnimationTransitionLayer* LLayer = FindLayer(ALayer);
  return LLayer ? LLayer->FindTransition(AFrom, ATo) : nullptr;
}

// A missing layer is ignored.
void TVantrelAnimationController::DeleteTransition(const std::string& ALayer, const std::string& AName) {
  if (TVantrelAnimationTransitionLayer* LLayer = FindLayer(ALayer)) LLayer->DeleteTransition(AName);
}

void TVantrelAnimationController::DeleteTransition(const std::string& ALayer, const std::string& AFrom,
                                                   const std::string& ATo) {
  if (TVantrelAnimationTransitionLayer* LLayer = FindLayer(ALayer)) LLayer->DeleteTransition(AFrom, ATo);
}

// Resets the controller to empty: no default, no layers, no model, no recorded input.
void TVantrelAnimationController::Clear() {
  FDefaultAnimation.clear();
  FDefaultAnimationLink = nullptr;
  FLayers->Clear();
  // A standalone model is freed here.
  SetModel(nullptr);
  // Drops the recorded input so no stale replay follows.
  FLastDispatch = TVantrelAnimationDispatcher();
}

// Writes the model by Id and file name with its animation names, then the default and the layers.
std::unique_ptr<TJSONObject> TVantrelAnimationController::ToJSON() {
  auto LObject = std::make_unique<TJSONObject>();
  // JSON null marks no model; FromJSON then finds none and throws nothing.
  if (!FModel) {
    LObject->AddPair("Model", std::make_unique<TJSONNull>());
  } else {
    auto LModel = std::make_unique<TJSONObject>();
    // Without a TModelDef both fields become null; reading such a file back throws because no
    // model can be found.
    const TModelDef* LDef = dynamic_cast<const TModelDef*>(FModel->Def());
    if (LDef) {
      LModel->AddPair("Id", LDef->Id());
      LModel->AddPair("Filename", LDef->Filename);
    } else {
      LModel->AddPair("Id", std::make_unique<TJSONNull>());
      LModel->AddPair("Filename", std::make_unique<TJSONNull>());
    }
    auto LNames = std::make_unique<TJSONArray>();
    if (TVantrelAnimationManager* LManager = GetAnimationManager())
      for (const auto& LPair : LManager->Animations()) LNames->Add(LPair.Key);
    LModel->AddPair("Animations", std::move(LNames));
    LObject->AddPair("Model", std::move(LModel));
  }
  // Written by name even if the model does not hold it.
  LObject->AddPair("DefaultAnimation", FDefaultAnimation);
  LObject->AddPair("Layers", FLayers->ToJSON());
  return LObject;
}

// Replaces the controller's model and default, then its layers; an exception part-way leaves it
// partly read.
void TVantrelAnimationController::FromJSON(const TJSONObject* AJSON, TVantrelAssetsPackage* APackage) {
  // The old model is dropped first, freed if standalone.
  SetModel(nullptr);
  FDefaultAnimation.clear();
  FDefaultAnimationLink = nullptr;
  // A null AJSON leaves the controller with no model or default, but its layers stay.
  if (!AJSON) return;
  const TJSONValue* LModelValue = AJSON->GetValue("Model");
  // A Model value that is not an object, e.g. null, means no model.
  if (const auto* LModelJSON = LModelValue ? LModelValue->TryAs<TJSONObject>() : nullptr) {
    const TJSONString* LIdText = StringOf(*LModelJSON, "Id");
    const std::string LId = LIdText ? LIdText->Text() : std::string();
    // First try: a component of the Owner named by Id.
    if (LIdText && !LId.empty() && Owner()) {
      TComponent* LFound = Owner()->FindComponent(LId);
      // If that is not a model and the owner is a 3D or 2D control, its children are searched
      // depth-first by name.
      if (!dynamic_cast<TVantrelModel*>(LFound))
        if (auto* LOwnerObject = dynamic_cast<TFmxObject*>(Owner());
            LOwnerObject && (dynamic_cast<TControl3D*>(LOwnerObject) || dynamic_cast<TControl*>(LOwnerObject)))
          LFound = FindChildByName(LOwnerObject, LId);
      // A model found by Id is not owned, and its animations are not loaded from the JSON list.
      if (auto* LModel = dynamic_cast<TVantrelModel*>(LFound)) SetModel(LModel);
    }
    // Second try, by file name, only when Id was a string.
    if (LIdText && !FModel) {
      if (const TJSONString* LFileText = StringOf(*LModelJSON, "Filename")) {
        const std::string LFilename = LFileText->Text();
        // Looks deep through the owner's components for a model loaded from the same file.
        TComponent* LLoaded = Owner() ? FindComponentDeepSearchByFilter(Owner(), [&](TComponent* C) {
          auto* M = dynamic_cast<TVantrelModel*>(C);
          return M && M->Source() == LFilename;
        })
                                      : nullptr;
        // A model already loaded from that file is shared, not owned.
        if (auto* LModel = dynamic_cast<TVantrelModel*>(LLoaded)) {
          SetModel(LModel);
        } else if (TVantrelModel* LNew = TVantrelModel::LoadNewModelFromFile(Owner(), APackage, LFilename, {})) {
          SetModel(LNew);
          // Set after SetModel, which always clears the flag.
          FIsStandaloneModel = true;
        }
        // A model that cannot be found or loaded by file aborts the load.
        if (!FModel) throw Exception(Format(SFailedToAutoLoadModel, LFilename));
        // Names the manager lacks are loaded from the model's folder, e.g. "chars/hero.mdl" with
        // "walk.anim" gives "chars/walk.anim".
        if (const TJSONArray* LAnimations = ArrayOf(*LModelJSON, "Animations")) {
          const std::string LFolder = IncludeTrailingPathDelimiter(ExtractFilePath(LFilename));
          for (const auto& LElement : *LAnimations) {
            const auto* LName = LElement->TryAs<TJSONString>();
            if (!LName) continue;
            TVantrelAnimationManager* LManager = GetAnimationManager();
            // Animations the model already has are not loaded again.
            if (LManager && LManager->GetAnimation(LName->Text())) continue;
            const std::string LPath = LFolder + LName->Text();
            if (LName->Text().empty()) continue;
            // A listed animation file that is absent aborts the load.
            if (!FileExists(LPath)) throw Exception(Format(SFailedToAutoLoadAnimation, LPath));
            FModel->AddAnimationFromFile(LPath, {});
          }
        }
      }
    }
    // Any Model object must end in a model; e.g. an Id that is null leaves none and throws with an
    // empty Id.
    if (!FModel) throw Exception(Format(SFailedToFindModel, LId));
  }
  // Read after the model so the default can start on it.
  if (const TJSONString* LDefault = StringOf(*AJSON, "DefaultAnimation")) SetDefaultAnimation(LDefault->Text());
  // Old layers go even when AJSON has no Layers array.
  FLayers->Clear();
  // Layers come last so their transitions resolve against the new model.
  if (const TJSONArray* LLayers = ArrayOf(*AJSON, "Layers")) FLayers->FromJSON(*LLayers);
}

// Writes the whole JSON text, without a terminator, from the stream's position.
void TVantrelAnimationController::SaveToStream(TStream* AStream) {
  const std::string LText = ToJSON()->ToString();
  // Empty text writes nothing.
  for (int64_t LDone = 0; LDone < int64_t(LText.size());) {
    // E.g. 2.5 MiB of text goes as 1048576, 1048576 and then 524288 bytes.
    const int64_t LBlock = std::min<int64_t>(SaveBlockSize, int64_t(LText.size()) - LDone);
    AStream->WriteBuffer(LText.data() + LDone, LBlock);
    LDone += LBlock;
  }
}

// Serialises through SaveToStream into the stream WriteFileWhole provides.
void TVantrelAnimationController::SaveToFile(const std::string& AFilename) {
  WriteFileWhole(AFilename, [this](TStream& AStream) { SaveToStream(&AStream); });
}

// Reads from the current position to the end and loads that text as one JSON object.
void TVantrelAnimationController::LoadFromStream(TStream* AStream, TVantrelAssetsPackage* APackage) {
  // Clamped so a position past the end reads nothing instead of a negative size.
  const int64_t LSize = std::max<int64_t>(AStream->Size() - AStream->Position(), 0);
  std::string LText(size_t(LSize), '\0');
  if (LSize > 0) AStream->ReadBuffer(LText.data(), LSize);
  std::unique_ptr<TJSONValue> LValue;
  try {
    // Parsing happens before FromJSON, so a parse failure leaves the controller as it was.
    LValue = TJSONObject::ParseJSONValue(LText, true);
  } catch (const EJSONParseException& E) {
    // A broken file must not empty the controller as an empty one would.
    throw EJSONException(Format("%s: %s", SInvalidAnimationControllerJSON, E.Message()));
  }
  // A null result is treated as invalid JSON as well.
  if (!LValue) throw EJSONException(SInvalidAnimationControllerJSON);
  // The parsed value is expected to be an object; its parts then replace the controller's model,
  // default and layers.
  FromJSON(&LValue->AsType<TJSONObject>(), APackage);
}

// The file stays open only for this call.
void TVantrelAnimationController::LoadFromFile(const std::string& AFilename, TVantrelAssetsPackage* APackage) {
  // Opened read-only and shared, so other readers and writers are not blocked.
  TFileStream LStream(AFilename, fmOpenRead | fmShareDenyNone);
  LoadFromStream(&LStream, APackage);
}

// Handles the model being removed or freed elsewhere.
void TVantrelAnimationController::Notification(TComponent* AComponent, TOperation AOperation) {
  TVantrelController::Notification(AComponent, AOperation);
  // Other components, and other operations, pass to the base only.
  if (AOperation == opRemove && AComponent == FModel) {
    // It goes by itself: not freed again.
    FIsStandaloneModel = false;
    // Clears the cached default link and FModel.
    SetModel(nullptr);
  }
}

// Registers the five classes by their class info, the controller first.
void InitializeAnimationController() {
  RegisterClasses({TVantrelAnimationController::ClassInfo(), TVantrelAnimationTransitionLayerCollection::ClassInfo(),
                   TVantrelAnimationTransitionLayer::ClassInfo(), TVantrelAnimationTransitionCollection::ClassInfo(),
                   TVantrelAnimationTransition::ClassInfo()});
}

// Unregisters the same five classes in reverse order of their nesting, transitions first.
void FinalizeAnimationController() {
  UnRegisterClass(TVantrelAnimationTransition::ClassInfo());
  UnRegisterClass(TVantrelAnimationTransitionCollection::ClassInfo());
  UnRegisterClass(TVantrelAnimationTransitionLayer::ClassInfo());
  UnRegisterClass(TVantrelAnimationTransitionLayerCollection::ClassInfo());
  UnRegisterClass(TVantrelAnimationController::ClassInfo());
}

}  // namespace vantrel
