// The dialogue system's object model: classes, collections, ownership, creation,
// copying, look-ups, character references and form streaming. Playback is in
// dialogue_playback.cpp.
#include "lib/utils/dialogue_system.h"

#include <array>
#include <bit>

#include "lib/utils/dialogue_reader.h"
#include "lib/utils/dialogue_writer.h"
#include "platform/fmx/form_stream.h"
#include "platform/fmx/record_types.h"
#include "platform/fmx/timer.h"
#include "platform/rtl/json.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// The object of class T made in ACollection, as the collection's Add makes its own.
template <class T>
T* CreateIn(TCollection* ACollection) {
  // The object is made from T's class information and constructed with the collection as its
  // owner, as Add does; if Construct or AfterConstruction throws, the object is deleted and the
  // exception passes on.
  auto* LItem = static_cast<T*>(T::ClassInfo()->NewInstance());
  try {
    LItem->Construct(ACollection);
    LItem->AfterConstruction();
  } catch (...) {
    delete LItem;
    throw;
  }
  return LItem;
}

template <class T>
T* CloneOf(const T& ASource, TCollection* ACollection) {
  // The clone is made in the target collection first and then takes the source's values through
  // Assign, which takes a non-const pointer, hence the cast; it ends up after the collection's
  // existing objects.
  T* LClone = CreateIn<T>(ACollection);
  LClone->Assign(const_cast<T*>(&ASource));
  return LClone;
}

// Writes "(X,Y)" with each coordinate as FloatToStr writes it; PositionFromText reads this form
// back.
std::string PositionToText(const TPointF& APosition) {
  return "(" + FloatToStr(APosition.X) + "," + FloatToStr(APosition.Y) + ")";
}

// Pieces end at "," "(" or ")": the first (before "(") is dropped, then X and Y. A
// piece that does not read leaves that coordinate and the ones behind it unchanged.
void PositionFromText(std::string_view AText, TPointF& APosition) {
  // The text before each separator becomes a piece, and text after the last separator is no piece.
  // "(1.5,2)" gives the pieces "", "1.5" and "2", so X becomes 1.5 and Y 2; "1,2" gives only the
  // piece "1", which is dropped as the leading one, so the position stays as it was.
  std::vector<std::string_view> LPieces;
  size_t LStart = 0;
  for (size_t I = 0; I < AText.size(); ++I) {
    if (AText[I] != ',' && AText[I] != '(' && AText[I] != ')') continue;
    LPieces.push_back(AText.substr(LStart, I - LStart));
    LStart = I + 1;
  }
  float* LTargets[] = {&APosition.X, &APosition.Y};
  // At most two coordinates are read, and only as far as pieces exist past the first.
  for (size_t I = 0; I < 2 && I + 1 < LPieces.size(); ++I) {
    float LValue;
    // The first piece that does not read as a number ends the reading: "(a,2)" leaves both X and Y
    // unchanged.
    if (!TryStrToFloat(Trim(LPieces[I + 1]), LValue)) return;
    *LTargets[I] = LValue;
  }
}

// The map's JSON text as a property of its own (see DefineJSONProperty).
template <class TMap>
void DefineMapProperty(TFiler& AFiler, const std::string& AName, TMap& AMap) {
  // The lambdas hold the map by reference, so the filer writes the map's current JSON and reads
  // straight into the object's own map.
  DefineJSONProperty(
      AFiler, AName, [&AMap] { return AMap.ToJSON(); }, [&AMap](const TJSONObject* AData) { AMap.FromJSON(AData); });
}


[[noreturn]] void RaiseCollectionType(const char* AExpected, TCollection* ACollection) {
  // The message names the expected class and the class of the collection found, or "nil" when
  // there is none.
  throw Exception(Format("invalid collection type - %s expected, but %s found", AExpected,
                         ACollection ? ACollection->ClassName() : std::string("nil")));
}

}  // namespace

// ---------------------------------------------------------------------------
// Collections

TClass TVantrelDialogueSystemCollection::ClassInfo() {
  // The class information is built once, on the first call, and registers the class under its unit
  // name with TOwnedCollection as parent; the other ClassInfo functions below work the same way.
  static const TClass LInfo = TClassBuilder<TVantrelDialogueSystemCollection>(
                                  "TVantrelDialogueSystemCollection", "Vantrel.Utils.Dialogue.System",
                                  TOwnedCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelDialogueSystem* TVantrelDialogueSystemCollection::DialogueSystem() const {
  // A collection of this class must be owned by a dialogue system, otherwise RaiseInvalidCast is
  // called; the derived collections below define their own version.
  auto* LSystem = dynamic_cast<TVantrelDialogueSystem*>(GetOwner());
  if (!LSystem) RaiseInvalidCast();
  return LSystem;
}

namespace {

// The object and everything below it: child items, events, characters.
template <class F>
void ForEachInTree(TVantrelDialogueCustomItem* AObject, const F& AVisit) {
  // Visits in pre-order: the object first, then recursively its child items, its events and its
  // characters, each only where the object's class has them. A dialogue therefore yields its items
  // and characters, an item its child items and events.
  AVisit(AObject);
  const auto LVisitAll = [&](const TCollection* ACollection) {
    for (int I = 0; ACollection && I < ACollection->Count(); ++I)
      ForEachInTree(static_cast<TVantrelDialogueCustomItem*>(ACollection->Items(I)), AVisit);
  };
  if (auto* LParent = dynamic_cast<TVantrelDialogueParentItem*>(AObject)) LVisitAll(LParent->Items());
  if (auto* LItem = dynamic_cast<TVantrelDialogueItem*>(AObject)) LVisitAll(LItem->Events());
  if (auto* LDialogue = dynamic_cast<TVantrelDialogue*>(AObject)) LVisitAll(LDialogue->Characters());
}

}  // namespace

void TVantrelDialogueSystemCollection::Notify(TCollectionItem* AItem, TCollectionNotification AAction) {
  // Identifier counting follows the base notification and applies to custom items only.
  TOwnedCollection::Notify(AItem, AAction);
  auto* LObject = dynamic_cast<TVantrelDialogueCustomItem*>(AItem);
  if (!LObject) return;
  // A subtree leaving a system that goes as a whole takes its identifiers along unseen.
  if (AAction != cnAdded && LObject->FIdentCounter && LObject->FIdentCounter->FGoing) return;
  TVantrelDialogueSystem* LSystem = nullptr;
  // The system is looked for only on adding; on every other action LSystem stays null, so the
  // subtree's identifiers are released from whatever system counted them.
  if (AAction == cnAdded) {
    try {
      LSystem = DialogueSystem();
    } catch (const Exception&) {
      LSystem = nullptr;  // a collection outside any system
    }
  }
  // Each object of the subtree moves its identifier count to LSystem; CountIdentIn does nothing
  // for an object already counted there, so a repeated notification does not count twice.
  ForEachInTree(LObject, [LSystem](TVantrelDialogueCustomItem* AObject) { AObject->CountIdentIn(LSystem); });
}

TClass TVantrelDialogueCollection::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelDialogueCollection>("TVantrelDialogueCollection", "Vantrel.Utils.Dialogue.System",
                                                TVantrelDialogueSystemCollection::ClassInfo())
          .Build();
  return LInfo;
}

TVantrelDialogue* TVantrelDialogueCollection::Items(int AIndex) const {
  // The cast holds for collections made with the dialogue class as item class, as the system's
  // Construct makes them.
  return static_cast<TVantrelDialogue*>(TCollection::Items(AIndex));
}

TClass TVantrelDialogueCustomCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDialogueCustomCollection>(
                                  "TVantrelDialogueCustomCollection", "Vantrel.Utils.Dialogue.System",
                                  TVantrelDialogueSystemCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelDialogueSystem* TVantrelDialogueCustomCollection::DialogueSystem() const {
  // Reaches the system through the owning dialogue; Dialogue raises when the owner is no dialogue.
  return Dialogue()->DialogueSystem();
}

TVantrelDialogue* TVantrelDialogueCustomCollection::Dialogue() const {
  // Collections of this kind are owned by a dialogue; any other owner calls RaiseInvalidCast.
  auto* LDialogue = dynamic_cast<TVantrelDialogue*>(GetOwner());
  if (!LDialogue) RaiseInvalidCast();
  return LDialogue;
}

TClass TVantrelDialogueItemCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDialogueItemCollection>(
                                  "TVantrelDialogueItemCollection", "Vantrel.Utils.Dialogue.System",
                                  TVantrelDialogueCustomCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelDialogueSystem* TVantrelDialogueItemCollection::DialogueSystem() const {
  // An item collection belongs either to a dialogue or to an item; for an item the system is found
  // through the item's dialogue and is null when that item has none, while any other owner raises.
  if (auto* LDialogue = dynamic_cast<TVantrelDialogue*>(GetOwner())) return LDialogue->DialogueSystem();
  if (auto* LItem = dynamic_cast<TVantrelDialogueItem*>(GetOwner())) {
    TVantrelDialogue* LDialogue = LItem->Dialogue();
    return LDialogue ? LDialogue->DialogueSystem() : nullptr;
  }
  throw Exception("invalid owner of TVantrelDialogueItem - GetDialogueSystem() failed");
}

TVantrelDialogue* TVantrelDialogueItemCollection::Dialogue() const {
  // The owner dialogue itself, or for an item owner the dialogue that item belongs to; any other
  // owner raises.
  if (auto* LDialogue = dynamic_cast<TVantrelDialogue*>(GetOwner())) return LDialogue;
  if (auto* LItem = dynamic_cast<TVantrelDialogueItem*>(GetOwner())) return LItem->Dialogue();
  throw Exception("invalid owner of TVantrelDialogueItem - GetDialogue() failed");
}

TVantrelDialogueParentItem* TVantrelDialogueItemCollection::Parent() const {
  // Both dialogues and items are parent items, so this holds for either owner the collection
  // accepts.
  auto* LParent = dynamic_cast<TVantrelDialogueParentItem*>(GetOwner());
  if (!LParent) RaiseInvalidCast();
  return LParent;
}

TVantrelDialogueItem* TVantrelDialogueItemCollection::Items(int AIndex) const {
  // The cast relies on the item class the parent item's Construct gives this collection.
  return static_cast<TVantrelDialogueItem*>(TCollection::Items(AIndex));
}

TClass TVantrelDialogueItemEventCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDialogueItemEventCollection>(
                                  "TVantrelDialogueItemEventCollection", "Vantrel.Utils.Dialogue.System",
                                  TVantrelDialogueCustomCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelDialogueSystem* TVantrelDialogueItemEventCollection::DialogueSystem() const {
  // Unlike the item collection's version, a missing dialogue gives null here; a missing owner item
  // still raises in DialogueItem.
  TVantrelDialogue* LDialogue = Dialogue();
  return LDialogue ? LDialogue->DialogueSystem() : nullptr;
}

TVantrelDialogue* TVantrelDialogueItemEventCollection::Dialogue() const { return DialogueItem()->Dialogue(); }

TVantrelDialogueItem* TVantrelDialogueItemEventCollection::DialogueItem() const {
  auto* LItem = dynamic_cast<TVantrelDialogueItem*>(GetOwner());
  if (!LItem) RaiseInvalidCast();
  return LItem;
}

TVantrelDialogueItemEvent* TVantrelDialogueItemEventCollection::Items(int AIndex) const {
  return static_cast<TVantrelDialogueItemEvent*>(TCollection::Items(AIndex));
}

TClass TVantrelDialogueCharacterCollection::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDialogueCharacterCollection>(
                                  "TVantrelDialogueCharacterCollection", "Vantrel.Utils.Dialogue.System",
                                  TVantrelDialogueCustomCollection::ClassInfo())
                                  .Build();
  return LInfo;
}

TVantrelDialogueCharacter* TVantrelDialogueCharacterCollection::Items(int AIndex) const {
  return static_cast<TVantrelDialogueCharacter*>(TCollection::Items(AIndex));
}

// ---------------------------------------------------------------------------
// TVantrelDialogueCustomItem

TClass TVantrelDialogueCustomItem::ClassInfo() {
  // Ident and Enabled are published; Enabled is declared with the default true that Construct also
  // gives.
  static const TClass LInfo =
      TClassBuilder<TVantrelDialogueCustomItem>("TVantrelDialogueCustomItem", "Vantrel.Utils.Dialogue.System",
                                                TCollectionItem::ClassInfo())
          .Property("Ident", &TVantrelDialogueCustomItem::Ident, &TVantrelDialogueCustomItem::SetIdent)
          .Property("Enabled", &TVantrelDialogueCustomItem::Enabled, &TVantrelDialogueCustomItem::SetEnabled)
          .Default(true)
          .Build();
  return LInfo;
}

void TVantrelDialogueCustomItem::Construct(TCollection* ACollection) {
  // The base Construct comes first: when it places the item in a system's collection, Notify
  // counts the item there, and GetRandomId can then ask that system for a free identifier; outside
  // a system a random one is drawn. Enabled is set only afterwards.
  TCollectionItem::Construct(ACollection);
  SetIdent(GetRandomId());
  FEnabled = true;
}

void TVantrelDialogueCustomItem::SetIdent(const std::string& AValue) {
  // While the object is counted in a system, the old identifier is released and the new one held
  // in that same system, so the counts follow the rename: renaming the only holder of "A" to "B"
  // drops "A" from the system and holds "B" once.
  if (FIdentCounter) {
    TVantrelDialogueSystem* LSystem = FIdentCounter;
    CountIdentIn(nullptr);
    FIdent = AValue;
    CountIdentIn(LSystem);
  } else {
    FIdent = AValue;
  }
}

void TVantrelDialogueCustomItem::CountIdentIn(TVantrelDialogueSystem* ASystem) {
  // Does nothing when the system is already the one counting, which keeps repeated notifications
  // from counting twice; moving from one system to another releases in the first and holds in the
  // second, and null only releases.
  if (FIdentCounter == ASystem) return;
  if (FIdentCounter) FIdentCounter->ReleaseIdent(FIdent);
  FIdentCounter = ASystem;
  if (ASystem) ASystem->HoldIdent(FIdent);
}


TVantrelDialogueSystem* TVantrelDialogueCustomItem::DialogueSystem() const {
  // Null for an object that is not in a collection of the system's kind.
  auto* LCollection = dynamic_cast<TVantrelDialogueSystemCollection*>(Collection());
  return LCollection ? LCollection->DialogueSystem() : nullptr;
}

std::string TVantrelDialogueCustomItem::GetRandomId() const {
  // Random numbers below 10000 collide soon; within a system the identifier is made
  // unique, so that look-ups and redirects reach the object they name.
  if (FIdentCounter) return FIdentCounter->NewIdent(ClassName());
  return ClassName() + "_" + IntToStr(Random(10000));  // outside a system any number will do
}

// A source of another class goes to the base Assign. Because SetIdent keeps the counts, a copy in
// the same system takes the source's identifier and the system holds it twice until both objects
// let it go.
void TVantrelDialogueCustomItem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelDialogueCustomItem*>(ASource);
  if (!LSource) {
    TCollectionItem::Assign(ASource);
    return;
  }
  SetIdent(LSource->FIdent);
  FEnabled = LSource->FEnabled;
  FUIElement = LSource->FUIElement;
  FPosition = LSource->FPosition;
}

void TVantrelDialogueCustomItem::DefineProperties(TFiler& AFiler) {
  TCollectionItem::DefineProperties(AFiler);
  // The position is streamed as text of the form "(X,Y)" through PositionToText and
  // PositionFromText.
  AFiler.DefineProperty(
      "Position", [this](TReader& AReader) { PositionFromText(AReader.ReadString(), FPosition); },
      [this](TWriter& AWriter) { AWriter.WriteString(PositionToText(FPosition)); }, true);
}

// ---------------------------------------------------------------------------
// TVantrelDialogueParameterizedItem

TClass TVantrelDialogueParameterizedItem::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDialogueParameterizedItem>(
                                  "TVantrelDialogueParameterizedItem", "Vantrel.Utils.Dialogue.System",
                                  TVantrelDialogueCustomItem::ClassInfo())
                                  // Published, but streamed as "ParameterMap" (DefineProperties).
                                  .Property(
                                      "Parameters",
                                      [](const TVantrelDialogueParameterizedItem& AItem) {
                                        // The getter hands out the item's own parameters, not a
                                        // copy of them.
                                        return const_cast<TVantrelDialogueParameters*>(&AItem.Parameters());
                                      },
                                      [](TVantrelDialogueParameterizedItem& AItem, TVantrelDialogueParameters* AValue) {
                                        AItem.SetParameters(AValue);
                                      })
                                  .Build();
  return LInfo;
}

TValue TVantrelDialogueParameterizedItem::GetParameter(std::string_view AName) const {
  // An absent name gives an empty TValue rather than raising.
  const TValue* LValue = FParameters.Find(AName);
  return LValue ? *LValue : TValue();
}

void TVantrelDialogueParameterizedItem::Assign(TPersistent* ASource) {
  TVantrelDialogueCustomItem::Assign(ASource);
  // Parameters are copied only from a source that has them; the other fields come from the base
  // Assign.
  if (auto* LSource = dynamic_cast<TVantrelDialogueParameterizedItem*>(ASource))
    FParameters.Assign(&LSource->FParameters);
}

void TVantrelDialogueParameterizedItem::DefineProperties(TFiler& AFiler) {
  TVantrelDialogueCustomItem::DefineProperties(AFiler);
  DefineMapProperty(AFiler, "ParameterMap", FParameters);
}

// ---------------------------------------------------------------------------
// TVantrelDialogueParentItem

TClass TVantrelDialogueParentItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelDialogueParentItem>("TVantrelDialogueParentItem", "Vantrel.Utils.Dialogue.System",
                                                TVantrelDialogueParameterizedItem::ClassInfo())
          .Property("Items", &TVantrelDialogueParentItem::Items, &TVantrelDialogueParentItem::SetItems)
          .Build();
  return LInfo;
}

void TVantrelDialogueParentItem::Construct(TCollection* ACollection) {
  // The collection's type is checked before anything is built, so a wrong collection raises with
  // the expected and the found class named.
  if (!dynamic_cast<TVantrelDialogueSystemCollection*>(ACollection))
    RaiseCollectionType("TVantrelDialogueSystemCollection", ACollection);
  TVantrelDialogueParameterizedItem::Construct(ACollection);
  // The child items live in a collection owned by this object, with TVantrelDialogueItem as item
  // class, which the casts of TVantrelDialogueItemCollection::Items rely on.
  FItems.reset(New<TVantrelDialogueItemCollection>(this, TVantrelDialogueItem::ClassInfo()));
}

void TVantrelDialogueParentItem::BeforeDestruction() {
  // The child items are released before the base class goes on destroying this object.
  ReleaseItems();
  TVantrelDialogueParameterizedItem::BeforeDestruction();
}

void TVantrelDialogueParentItem::SetItems(TVantrelDialogueItemCollection* AValue) {
  // Copies the given collection's contents into the existing one; the collection object itself is
  // kept, and null is ignored.
  if (FItems && AValue) FItems->Assign(AValue);
}

// Only the direct children that are enabled, in collection order; the search does not descend into
// children.
TVantrelDialogueItems TVantrelDialogueParentItem::GetAvailableItems() const {
  TVantrelDialogueItems LResult;
  if (FItems)
    for (int I = 0; I < FItems->Count(); ++I)
      if (FItems->Items(I)->Enabled()) LResult.push_back(FItems->Items(I));
  return LResult;
}

void TVantrelDialogueParentItem::ReleaseItems() { FreeCollection(FItems); }

void TVantrelDialogueParentItem::ClearItems() {
  if (FItems) FItems->Clear();
}

TVantrelDialogueItem* TVantrelDialogueParentItem::FindItem(std::string_view AId) {
  // Searches depth first in pre-order: this object when it is an item, then each child's subtree
  // in turn. The first match wins, so with a repeated identifier the one earlier in that order is
  // found. A dialogue is never returned, as it is no item.
  if (auto* LSelf = dynamic_cast<TVantrelDialogueItem*>(this); LSelf && Ident() == AId) return LSelf;
  if (FItems)
    for (int I = 0; I < FItems->Count(); ++I)
      if (TVantrelDialogueItem* LFound = FItems->Items(I)->FindItem(AId)) return LFound;
  return nullptr;
}

// Only the direct children are searched; -1 when none has the identifier.
int TVantrelDialogueParentItem::FindItemIndex(std::string_view AId) const {
  if (FItems)
    for (int I = 0; I < FItems->Count(); ++I)
      if (FItems->Items(I)->Ident() == AId) return I;
  return -1;
}

// Clears the reference and the character text of every item, at any depth, whose resolved
// reference is this character; items that never resolved it are not touched.
void TVantrelDialogueParentItem::UnrefCharacter(TVantrelDialogueCharacter* ACharacter) {
  if (!FItems) return;  // being destroyed
  for (int I = 0; I < FItems->Count(); ++I) {
    TVantrelDialogueItem* LItem = FItems->Items(I);
    if (LItem->FCharacterRef == ACharacter) {
      LItem->FCharacterRef = nullptr;
      LItem->FCharacter.clear();
    }
    LItem->UnrefCharacter(ACharacter);
  }
}

void TVantrelDialogueParentItem::Assign(TPersistent* ASource) {
  TVantrelDialogueParameterizedItem::Assign(ASource);
  auto* LSource = dynamic_cast<TVantrelDialogueParentItem*>(ASource);
  // Nothing more happens for a source without items, for this object itself, or while either
  // collection is missing. The source's children are appended as clones after the children this
  // object already has; none are removed.
  if (!LSource || LSource == this || !LSource->FItems || !FItems) return;
  for (int I = 0; I < LSource->FItems->Count(); ++I) LSource->FItems->Items(I)->Clone(FItems.get());
}

// ---------------------------------------------------------------------------
// TVantrelDialogueCharacter

TClass TVantrelDialogueCharacter::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelDialogueCharacter>("TVantrelDialogueCharacter", "Vantrel.Utils.Dialogue.System",
                                               TVantrelDialogueParameterizedItem::ClassInfo())
          .Property("Name", &TVantrelDialogueCharacter::Name, &TVantrelDialogueCharacter::SetName)
          .Build();
  return LInfo;
}

void TVantrelDialogueCharacter::BeforeDestruction() {
  // DialogueSystem may raise for an unexpected owner chain, and the character is then destroyed
  // without un-referencing; otherwise every dialogue of the system drops references to it, not
  // only its own.
  TVantrelDialogueSystem* LSystem = nullptr;
  try {
    LSystem = DialogueSystem();
  } catch (const Exception&) {
    LSystem = nullptr;
  }
  if (LSystem) LSystem->UnrefCharacter(this);
  TVantrelDialogueParameterizedItem::BeforeDestruction();
}

TVantrelDialogueCharacter* TVantrelDialogueCharacter::Clone(TCollection* ACollection) {
  return CloneOf(*this, ACollection);
}

void TVantrelDialogueCharacter::Assign(TPersistent* ASource) {
  TVantrelDialogueParameterizedItem::Assign(ASource);
  if (auto* LSource = dynamic_cast<TVantrelDialogueCharacter*>(ASource)) FName = LSource->FName;
}

// ---------------------------------------------------------------------------
// TVantrelDialogueItemEvent

TClass TVantrelDialogueItemEvent::ClassInfo() {
  using T = TVantrelDialogueItemEvent;
  // Kind and Trigger are declared with the defaults Misc and OnBegin; Data is read-only and hands
  // out the event's own map.
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelDialogueItemEvent", "Vantrel.Utils.Dialogue.System",
                       TVantrelDialogueParameterizedItem::ClassInfo())
          .Property("OwnerEvent", &T::OwnerEvent, &T::SetOwnerEvent)
          .Property("Kind", &T::Kind, &T::SetKind)
          .Default(TVantrelDialogueEventKind::Misc)
          .Property("Trigger", &T::Trigger, &T::SetTrigger)
          .Default(TVantrelDialogueEventTrigger::OnBegin)
          .Property("Scope", &T::Scope, &T::SetScope)
          .Property("Iterations", &T::Iterations, &T::SetIterations)
          // Published, but streamed as "DataMap".
          .ReadOnly("Data", [](const T& AEvent) { return const_cast<TVantrelLanguageMap*>(&AEvent.Data()); })
          .Build();
  return LInfo;
}

TVantrelDialogueItem* TVantrelDialogueItemEvent::DialogueItem() const {
  // Null when the event is not in an event collection.
  auto* LCollection = dynamic_cast<TVantrelDialogueItemEventCollection*>(Collection());
  return LCollection ? LCollection->DialogueItem() : nullptr;
}

TVantrelDialogueItemEvent* TVantrelDialogueItemEvent::Clone(TCollection* ACollection) {
  return CloneOf(*this, ACollection);
}

// The entry for the system's language, else "*", else "en-us", else "".
static std::string CurrentEntry(const TVantrelLanguageMap& AMap, const TVantrelDialogueSystem* ASystem) {
  // Tries the system's language name, then "*", then "en-us", and returns the first entry found,
  // else an empty string; without a system "en-us" comes first. A map with only "*" and "en-us"
  // entries yields the "*" one for any language it lacks.
  for (const std::string& LKey : {ASystem ? ASystem->LanguageName() : std::string("en-us"), std::string("*"),
                                  std::string("en-us")})
    if (const std::string* LText = AMap.Find(LKey)) return *LText;
  return {};
}

std::string TVantrelDialogueItemEvent::GetCurrentData() const { return CurrentEntry(FData, DialogueSystem()); }

void TVantrelDialogueItemEvent::Assign(TPersistent* ASource) {
  TVantrelDialogueParameterizedItem::Assign(ASource);
  auto* LSource = dynamic_cast<TVantrelDialogueItemEvent*>(ASource);
  if (!LSource) return;
  FOwnerEvent = LSource->FOwnerEvent;
  FKind = LSource->FKind;
  FTrigger = LSource->FTrigger;
  FScope = LSource->FScope;
  FIterations = LSource->FIterations;
  // The iteration count is copied too, so a clone keeps the source's progress: with Iterations 3
  // and two executions behind the source, the clone acts on its next execution.
  FIterationCount = LSource->FIterationCount;
  FData.Assign(&LSource->FData);
}

void TVantrelDialogueItemEvent::DefineProperties(TFiler& AFiler) {
  TVantrelDialogueParameterizedItem::DefineProperties(AFiler);
  DefineMapProperty(AFiler, "DataMap", FData);
}

// ---------------------------------------------------------------------------
// TVantrelDialogueItem

TClass TVantrelDialogueItem::ClassInfo() {
  using T = TVantrelDialogueItem;
  static const TClass LInfo =
      TClassBuilder<T>("TVantrelDialogueItem", "Vantrel.Utils.Dialogue.System", TVantrelDialogueParentItem::ClassInfo())
          .Property("Kind", &T::Kind, &T::SetKind)
          .Default(TVantrelDialogueItemKind::Flow)
          // Only an own display name is stored: the one made up from the character or
          // the class would come back as an own one.
          .Property("DisplayName", &T::DisplayName, &T::SetDisplayName)
          .Stored([](const T& AItem) { return !AItem.OwnDisplayName().empty(); })
          .Property("Character", &T::Character, &T::SetCharacter)
          .Property("Reference", &T::Reference, &T::SetReference)
          .Property("DisplayTime", &T::DisplayTime, &T::SetDisplayTime)
          .Property("Events", &T::Events, &T::SetEvents)
          // Published, but streamed as "TextMap".
          .ReadOnly("Text", [](const T& AItem) { return const_cast<TVantrelLanguageMap*>(&AItem.Text()); })
          .Build();
  return LInfo;
}

void TVantrelDialogueItem::Construct(TCollection* ACollection) {
  // Items may only live in a custom collection, and the base Construct also demands a system
  // collection; either check raises with the classes named.
  if (!dynamic_cast<TVantrelDialogueCustomCollection*>(ACollection))
    RaiseCollectionType("TVantrelDialogueCustomCollection", ACollection);
  TVantrelDialogueParentItem::Construct(ACollection);
  FKind = TVantrelDialogueItemKind::Flow;
  FEvents.reset(New<TVantrelDialogueItemEventCollection>(this, TVantrelDialogueItemEvent::ClassInfo()));
  // The display timer, disabled until the item times.
  FTimer = New<TTimer>(static_cast<TComponent*>(nullptr));
  FTimer->SetEnabled(false);
  // This interval is replaced by the display time whenever the timer is started with a display
  // time above zero.
  FTimer->SetInterval(3600000);
  // The handler captures this; the timer is freed in BeforeDestruction, before the item goes.
  FTimer->OnTimer = [this](TObject* ASender) { DoOnTimeout(ASender); };
}

void TVantrelDialogueItem::BeforeDestruction() {
  // The timer is stopped first so that it cannot fire during destruction; then the dialogue drops
  // the item from its current and paused items, so playback keeps no pointer to it.
  SetTimerRunning(false);
  TVantrelDialogue* LDialogue = nullptr;
  // Dialogue may raise for an unexpected owner chain; the item then has no dialogue to tell.
  try {
    LDialogue = Dialogue();
  } catch (const Exception&) {
    LDialogue = nullptr;
  }
  if (LDialogue) LDialogue->ForgetItem(this);
  FreeAndNil(FTimer);
  FreeCollection(FEvents);
  FText.Clear();
  // The base class releases the child items after the item's own parts are gone.
  TVantrelDialogueParentItem::BeforeDestruction();
}

TVantrelDialogueItem::~TVantrelDialogueItem() { FreeAndNil(FTimer); }

std::string TVantrelDialogueItem::DisplayName() const {
  // The own display name, else the resolved character's name, else the class name as a fixed text.
  if (!FDisplayName.empty()) return FDisplayName;
  if (const TVantrelDialogueCharacter* LCharacter = CharacterRef()) return LCharacter->Name();
  return "TVantrelDialogueItem";
}

void TVantrelDialogueItem::SetDisplayName(const std::string& AValue) { FDisplayName = AValue; }

void TVantrelDialogueItem::SetCharacter(const std::string& AValue) {
  FCharacter = AValue;
  if (!FCharacter.empty()) CharacterRef();
}

void TVantrelDialogueItem::SetEvents(TVantrelDialogueItemEventCollection* AValue) {
  if (FEvents && AValue) FEvents->Assign(AValue);
}

TVantrelDialogueParentItem* TVantrelDialogueItem::Parent() const {
  // Null outside an item collection; otherwise the owning dialogue or item.
  auto* LCollection = dynamic_cast<TVantrelDialogueItemCollection*>(Collection());
  return LCollection ? LCollection->Parent() : nullptr;
}

TVantrelDialogue* TVantrelDialogueItem::Dialogue() const {
  auto* LCollection = dynamic_cast<TVantrelDialogueItemCollection*>(Collection());
  return LCollection ? LCollection->Dialogue() : nullptr;
}

TVantrelDialogueCharacter* TVantrelDialogueItem::CharacterRef() const {
  // The resolved character is cached and, once set, returned without a look-up. The text is tried
  // as a character identifier first, then as a name, among the dialogue's own characters; when
  // neither matches the result is null and the next call looks again.
  if (FCharacterRef || FCharacter.empty()) return FCharacterRef;
  if (const TVantrelDialogue* LDialogue = Dialogue()) {
    FCharacterRef = LDialogue->FindCharacterById(FCharacter);
    if (!FCharacterRef) FCharacterRef = LDialogue->FindCharacterByName(FCharacter);
  }
  return FCharacterRef;
}

void TVantrelDialogueItem::SetCharacterRef(TVantrelDialogueCharacter* AValue) {
  // Null raises; the character text becomes the character's identifier, so the stored text
  // resolves to the same character again after loading.
  if (!AValue) throw EArgumentNilException(Format(SArgumentNil, "ACharacter"));
  FCharacterRef = AValue;
  FCharacter = AValue->Ident();
}

TVantrelDialogueItem* TVantrelDialogueItem::Clone(TCollection* ACollection) { return CloneOf(*this, ACollection); }

TVantrelDialogueItemEvent* TVantrelDialogueItem::FindEventById(std::string_view AId) const {
  // Only this item's own events are searched; the first with the identifier is returned.
  for (int I = 0; FEvents && I < FEvents->Count(); ++I)
    if (FEvents->Items(I)->Ident() == AId) return FEvents->Items(I);
  return nullptr;
}

std::vector<TVantrelDialogueItemEvent*> TVantrelDialogueItem::GetAvailableEvents(
    TVantrelDialogueEventTrigger ATrigger) const {
  std::vector<TVantrelDialogueItemEvent*> LResult;
  for (int I = 0; FEvents && I < FEvents->Count(); ++I) {
    TVantrelDialogueItemEvent* LEvent = FEvents->Items(I);
    if (LEvent->Enabled() && LEvent->Trigger() == ATrigger) LResult.push_back(LEvent);
  }
  return LResult;
}

std::string TVantrelDialogueItem::GetCurrentText() const { return CurrentEntry(FText, DialogueSystem()); }

void TVantrelDialogueItem::Assign(TPersistent* ASource) {
  TVantrelDialogueParentItem::Assign(ASource);
  auto* LSource = dynamic_cast<TVantrelDialogueItem*>(ASource);
  // Self-assignment stops here, after the base Assign.
  if (!LSource || LSource == this) return;
  FKind = LSource->FKind;
  FDisplayName = LSource->FDisplayName;
  FReference = LSource->FReference;
  FDisplayTime = LSource->FDisplayTime;
  FCharacter = LSource->FCharacter;
  FCharacterRef = nullptr;  // resolved again, among the destination's characters
  // The source's events are appended as clones after the events this item already has.
  for (int I = 0; LSource->FEvents && I < LSource->FEvents->Count(); ++I) LSource->FEvents->Items(I)->Clone(FEvents.get());
  FText.Assign(&LSource->FText);
}

void TVantrelDialogueItem::DefineProperties(TFiler& AFiler) {
  TVantrelDialogueParentItem::DefineProperties(AFiler);
  DefineMapProperty(AFiler, "TextMap", FText);
}

// ---------------------------------------------------------------------------
// TVantrelDialogue

TClass TVantrelDialogue::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelDialogue>("TVantrelDialogue", "Vantrel.Utils.Dialogue.System",
                                      TVantrelDialogueParentItem::ClassInfo())
          .Property("Characters", &TVantrelDialogue::Characters, &TVantrelDialogue::SetCharacters)
          .Build();
  return LInfo;
}

void TVantrelDialogue::Construct(TCollection* ACollection) {
  // The base Construct checks that the dialogue lives in a system collection.
  TVantrelDialogueParentItem::Construct(ACollection);
  FCharacters.reset(New<TVantrelDialogueCharacterCollection>(this, TVantrelDialogueCharacter::ClassInfo()));
}

void TVantrelDialogue::BeforeDestruction() {
  // The items go first, then the characters (which un-reference themselves in the
  // remaining dialogues).
  ReleaseItems();
  FreeCollection(FCharacters);
  // The playback pointers are cleared so nothing refers to items already released.
  FCurrentItem = nullptr;
  FPausedItems.clear();
  TVantrelDialogueParentItem::BeforeDestruction();
}

void TVantrelDialogue::SetCharacters(TVantrelDialogueCharacterCollection* AValue) {
  if (FCharacters && AValue) FCharacters->Assign(AValue);
}

TVantrelDialogue* TVantrelDialogue::Clone(TCollection* ACollection) { return CloneOf(*this, ACollection); }

TVantrelDialogueCharacter* TVantrelDialogue::FindCharacterById(std::string_view AId) const {
  for (int I = 0; FCharacters && I < FCharacters->Count(); ++I)
    if (FCharacters->Items(I)->Ident() == AId) return FCharacters->Items(I);
  return nullptr;
}

TVantrelDialogueCharacter* TVantrelDialogue::FindCharacterByName(std::string_view AName) const {
  for (int I = 0; FCharacters && I < FCharacters->Count(); ++I)
    if (FCharacters->Items(I)->Name() == AName) return FCharacters->Items(I);
  return nullptr;
}

void TVantrelDialogue::Assign(TPersistent* ASource) {
  TVantrelDialogueParentItem::Assign(ASource);
  auto* LSource = dynamic_cast<TVantrelDialogue*>(ASource);
  if (!LSource || LSource == this) return;
  // Playback state is not copied: the copy starts stopped, unpaused and without a current item.
  // Characters are cloned after the items the base Assign cloned; the items' character references
  // stay unresolved until first asked for, so they then find the copied characters.
  FCurrentItem = nullptr;
  FStarted = false;
  FPaused = false;
  FPausedItems.clear();
  for (int I = 0; LSource->FCharacters && I < LSource->FCharacters->Count(); ++I)
    LSource->FCharacters->Items(I)->Clone(FCharacters.get());
}

void TVantrelDialogue::ForgetItem(TVantrelDialogueItem* AItem) {
  if (FCurrentItem == AItem) FCurrentItem = nullptr;
  // Removes every occurrence of the item from the paused items.
  std::erase(FPausedItems, AItem);
}

// ---------------------------------------------------------------------------
// TVantrelDialogueSystem

TClass TVantrelDialogueSystem::ClassInfo() {
  using T = TVantrelDialogueSystem;
  // Besides its properties the system publishes its handler events, which Assign copies.
  static const TClass LInfo = TClassBuilder<T>("TVantrelDialogueSystem", "Vantrel.Utils.Dialogue.System",
                                               TComponent::ClassInfo())
                                  .Property("Id", &T::Id, &T::SetId)
                                  .Property("Language", &T::Language, &T::SetLanguage)
                                  .Property("Dialogues", &T::Dialogues, &T::SetDialogues)
                                  .Property(
                                      "Variables",
                                      [](const T& ASystem) {
                                        return const_cast<TVantrelDialogueVariables*>(&ASystem.Variables());
                                      },
                                      [](T& ASystem, TVantrelDialogueVariables* AValue) { ASystem.SetVariables(AValue); })
                                  .Event("OnBeginDialogueItemEvent", &T::OnBeginDialogueItemEvent)
                                  .Event("OnEndDialogueItemEvent", &T::OnEndDialogueItemEvent)
                                  .Event("OnBeginDialogueItem", &T::OnBeginDialogueItem)
                                  .Event("OnEndDialogueItem", &T::OnEndDialogueItem)
                                  .Event("OnStartDialogue", &T::OnStartDialogue)
                                  .Event("OnStopDialogue", &T::OnStopDialogue)
                                  .Event("OnPauseDialogue", &T::OnPauseDialogue)
                                  .Event("OnSkippedDialogue", &T::OnSkippedDialogue)
                                  .Event("OnSkipAvailability", &T::OnSkipAvailability)
                                  .Event("OnBeginItemTimeout", &T::OnBeginItemTimeout)
                                  .Event("OnEndItemTimeout", &T::OnEndItemTimeout)
                                  .Build();
  return LInfo;
}

void TVantrelDialogueSystem::Construct(TComponent* AOwner) {
  TComponent::Construct(AOwner);
  // The system's own Id is drawn at random and is not counted among the identifiers of its
  // objects.
  FId = ClassName() + "_" + IntToStr(Random(10000));
  FDialogues.reset(New<TVantrelDialogueCollection>(this, TVantrelDialogue::ClassInfo()));
}

void TVantrelDialogueSystem::BeforeDestruction() {
  // FGoing is set first, so while the dialogues are freed, ReleaseIdent and Notify skip counting
  // for identifiers that go with the whole system.
  FGoing = true;
  FVariables.Clear();
  FreeCollection(FDialogues);
  TComponent::BeforeDestruction();
}

void TVantrelDialogueSystem::SetDialogues(TVantrelDialogueCollection* AValue) {
  if (FDialogues && AValue) FDialogues->Assign(AValue);
}

TObject* TVantrelDialogueSystem::GetVariable(std::string_view AName) const {
  // Null for an unknown name.
  TObject* const* LObject = FVariables.Find(AName);
  return LObject ? *LObject : nullptr;
}

void TVantrelDialogueSystem::LoadFromStream(TStream& AStream) {
  // Appends the stream's dialogues and takes its Id and language, as the reader does; nothing is
  // cleared first.
  TVantrelDialogueReader LReader;
  LReader.AddFromStream(AStream, this);
}

void TVantrelDialogueSystem::LoadFromFile(const std::string& AFileName) {
  TFileStream LStream(AFileName, fmOpenRead | fmShareDenyNone);
  LStream.SetPosition(0);
  LoadFromStream(LStream);
}

void TVantrelDialogueSystem::SaveToStream(TStream& AStream) {
  TVantrelDialogueWriter LWriter;
  LWriter.SaveToStream(this, &AStream);
}

void TVantrelDialogueSystem::SaveToFile(const std::string& AFileName) {
  WriteFileWhole(AFileName, [this](TStream& AStream) { SaveToStream(AStream); });
}

void TVantrelDialogueSystem::ClearDialogues() {
  if (FDialogues) FDialogues->Clear();
}

void TVantrelDialogueSystem::ClearAll() {
  // Id, variables and dialogues are cleared; the language and the handlers stay.
  FId.clear();
  ClearVariables();
  ClearDialogues();
}

void TVantrelDialogueSystem::UnrefCharacter(TVantrelDialogueCharacter* ACharacter) {
  // Every dialogue is visited, so items of other dialogues that resolved the character lose it
  // too.
  if (!FDialogues) return;  // being destroyed
  for (int I = 0; I < FDialogues->Count(); ++I) FDialogues->Items(I)->UnrefCharacter(ACharacter);
}

TVantrelDialogue* TVantrelDialogueSystem::FindDialogue(std::string_view AId) const {
  // The first dialogue with the identifier, or null.
  for (int I = 0; FDialogues && I < FDialogues->Count(); ++I)
    if (FDialogues->Items(I)->Ident() == AId) return FDialogues->Items(I);
  return nullptr;
}

TVantrelDialogueSystem* TVantrelDialogueSystem::Clone(TComponent* AOwner) const {
  // The clone takes AOwner; if Assign raises, the clone is freed and the exception passes on.
  auto* LClone = New<TVantrelDialogueSystem>(AOwner);
  try {
    LClone->Assign(const_cast<TVantrelDialogueSystem*>(this));
  } catch (...) {
    LClone->Free();
    throw;
  }
  return LClone;
}

namespace {

constexpr int32_t KRandomIdents = 10000;  // identifiers numbered below this are drawn at random
// (10000 + 63) / 64 is 157 words, that is 10048 bits, 48 of them past the last number.
constexpr size_t KIdentWords = (KRandomIdents + 63) / 64;

// The number of an identifier "<prefix>_<number>" below KRandomIdents, written as IntToStr
// writes it (no sign, no leading zero), or -1.
int32_t IdentNumber(std::string_view AIdent, std::string_view& APrefix) {
  // The last "_" splits prefix and number: "A_B_7" gives prefix "A_B" and 7, and "X_0" gives 0,
  // while "X_042", "X_10000", "X_" and "X_7a" give -1. APrefix is set only on success.
  const size_t LBar = AIdent.rfind('_');
  if (LBar == std::string_view::npos) return -1;
  const std::string_view LDigits = AIdent.substr(LBar + 1);
  if (LDigits.empty() || LDigits.size() > 4 || (LDigits.size() > 1 && LDigits[0] == '0')) return -1;
  int32_t LNumber = 0;
  for (const char C : LDigits) {
    if (C < '0' || C > '9') return -1;
    LNumber = LNumber * 10 + (C - '0');
  }
  APrefix = AIdent.substr(0, LBar);
  return LNumber;
}

}  // namespace

// One bitset per prefix, marking the numbers below KRandomIdents that identifiers held in the
// system use; Count is how many are taken, so 10000 - Count are free.
struct TVantrelDialogueSystem::TIdentNumbers {
  // 10000 % 64 is 16, so bits 16 to 63 of the last word are set here; Count leaves them out.
  explicit TIdentNumbers(std::string APrefix) : Prefix(std::move(APrefix)) {
    // The bits past the last number stand for nothing and are never free.
    Taken[KIdentWords - 1] = ~uint64_t(0) << (KRandomIdents % 64);
  }
  void Set(int32_t ANumber, bool ATaken) {
    uint64_t& LWord = Taken[size_t(ANumber) / 64];
    const uint64_t LBit = uint64_t(1) << (ANumber % 64);
    // Setting a bit to the state it already has does nothing, which keeps Count exact; ANumber
    // must lie below KRandomIdents.
    if (bool(LWord & LBit) == ATaken) return;
    LWord ^= LBit;
    Count += ATaken ? 1 : -1;
  }
  // The AIndex-th free number, counted from 0.
  int32_t Free(int32_t AIndex) const {
    // Whole words are skipped by their count of free bits; in the word holding the wanted one, the
    // lowest free bit is cleared AIndex times and the lowest left is the number. With 0 and 1
    // taken, Free(0) is 2 and Free(1) is 3; an index beyond the free numbers gives -1.
    for (size_t W = 0; W < KIdentWords; ++W) {
      uint64_t LFree = ~Taken[W];
      const int LHere = std::popcount(LFree);
      if (AIndex >= LHere) {
        AIndex -= LHere;
        continue;
      }
      for (; AIndex > 0; --AIndex) LFree &= LFree - 1;
      return int32_t(W * 64) + std::countr_zero(LFree);
    }
    return -1;
  }

  std::string Prefix;
  std::array<uint64_t, KIdentWords> Taken{};
  int32_t Count = 0;
};

TVantrelDialogueSystem::TVantrelDialogueSystem() = default;
TVantrelDialogueSystem::~TVantrelDialogueSystem() = default;

TVantrelDialogueSystem::TIdentNumbers* TVantrelDialogueSystem::IdentNumbersOf(const std::string& APrefix) {
  // A prefix is tracked from its first NewIdent on; until then no bitset exists and
  // CountIdentNumber does nothing for it.
  for (const auto& LNumbers : FIdentNumbers)
    if (LNumbers->Prefix == APrefix) return LNumbers.get();
  // The identifiers held so far are counted once; from now on each is as it comes and goes.
  auto& LNumbers = FIdentNumbers.emplace_back(std::make_unique<TIdentNumbers>(APrefix));
  // FIdents maps each held identifier to its number of holders.
  for (const auto& LIdent : FIdents) {
    std::string_view LPrefix;
    const int32_t LNumber = IdentNumber(LIdent.first, LPrefix);
    if (LNumber >= 0 && LPrefix == APrefix) LNumbers->Set(LNumber, true);
  }
  return LNumbers.get();
}

void TVantrelDialogueSystem::CountIdentNumber(std::string_view AIdent, bool ATaken) {
  // Nothing to do before any prefix is tracked.
  if (FIdentNumbers.empty()) return;
  std::string_view LPrefix;
  const int32_t LNumber = IdentNumber(AIdent, LPrefix);
  if (LNumber < 0) return;
  for (const auto& LNumbers : FIdentNumbers)
    if (LNumbers->Prefix == LPrefix) LNumbers->Set(LNumber, ATaken);
}

std::string TVantrelDialogueSystem::NewIdent(const std::string& APrefix) {
  // A random number among those below 10000 that are free, while there is one; then
  // numbers from 10000 on, which only grow, so that every further identifier costs a
  // try or two.
  const TIdentNumbers* LNumbers = IdentNumbersOf(APrefix);
  if (LNumbers->Count < KRandomIdents) {
    // Random(KRandomIdents - Count) picks an index among the free numbers, so each free number is
    // equally likely: with 9998 taken, Random(2) chooses between the two that are left.
    std::string LId = APrefix + "_" + IntToStr(LNumbers->Free(Random(KRandomIdents - LNumbers->Count)));
    // The identifier is not held here; it is counted once the caller's SetIdent holds it, so two
    // calls in a row without that may return the same one.
    if (!IdentInUse(LId)) return LId;
  }
  while (true) {
    std::string LId = APrefix + "_" + IntToStr(FNextIdentNumber++);
    if (!IdentInUse(LId)) return LId;
  }
}

void TVantrelDialogueSystem::HoldIdent(const std::string& AIdent) {
  // The holder count goes up; only the first holder marks the number taken, so an identifier held
  // by two objects stays taken until both release it.
  if (FIdents[AIdent]++ == 0) CountIdentNumber(AIdent, true);
}

void TVantrelDialogueSystem::ReleaseIdent(const std::string& AIdent) {
  // While the system goes, identifiers are not released one by one.
  if (FGoing) return;
  const auto LFound = FIdents.find(AIdent);
  // An unknown identifier is ignored; the entry and its bit go only when the last holder releases
  // it.
  if (LFound == FIdents.end() || --LFound->second > 0) return;
  FIdents.erase(LFound);
  CountIdentNumber(AIdent, false);
}

void TVantrelDialogueSystem::Assign(TPersistent* ASource) {
  auto* LSource = dynamic_cast<TVantrelDialogueSystem*>(ASource);
  if (!LSource) {
    TComponent::Assign(ASource);
    return;
  }
  // Assigning a system to itself changes nothing.
  if (LSource == this) return;
  FId = LSource->FId;
  FLanguage = LSource->FLanguage;
  // The source's dialogues are appended as clones; the dialogues already here stay.
  for (int I = 0; I < LSource->FDialogues->Count(); ++I) LSource->FDialogues->Items(I)->Clone(FDialogues.get());
  // Variables of the source replace those of the same name.
  for (const auto& LPair : LSource->FVariables) FVariables.AddOrSetValue(LPair.Key, LPair.Value);
  // The handlers are copied, so both systems call the same ones.
  OnBeginDialogueItemEvent = LSource->OnBeginDialogueItemEvent;
  OnEndDialogueItemEvent = LSource->OnEndDialogueItemEvent;
  OnBeginDialogueItem = LSource->OnBeginDialogueItem;
  OnEndDialogueItem = LSource->OnEndDialogueItem;
  OnStartDialogue = LSource->OnStartDialogue;
  OnStopDialogue = LSource->OnStopDialogue;
  OnPauseDialogue = LSource->OnPauseDialogue;
  OnSkippedDialogue = LSource->OnSkippedDialogue;
  OnSkipAvailability = LSource->OnSkipAvailability;
  OnBeginItemTimeout = LSource->OnBeginItemTimeout;
  OnEndItemTimeout = LSource->OnEndItemTimeout;
}

void InitializeDialogueSystem() {
  // Registers the classes so that they can be found by name, as form streaming needs.
  RegisterClasses({TVantrelDialogueSystem::ClassInfo(), TVantrelDialogueCollection::ClassInfo(),
                   TVantrelDialogueItemCollection::ClassInfo(), TVantrelDialogueItemEventCollection::ClassInfo(),
                   TVantrelDialogueCharacterCollection::ClassInfo(), TVantrelDialogue::ClassInfo(),
                   TVantrelDialogueItem::ClassInfo(), TVantrelDialogueItemEvent::ClassInfo(),
                   TVantrelDialogueCharacter::ClassInfo()});
}

void FinalizeDialogueSystem() {
  // Unregisters the same classes that InitializeDialogueSystem registers.
  for (TClass LClass : {TVantrelDialogueSystem::ClassInfo(), TVantrelDialogueCollection::ClassInfo(),
                        TVantrelDialogueItemCollection::ClassInfo(), TVantrelDialogueItemEventCollection::ClassInfo(),
                        TVantrelDialogueCharacterCollection::ClassInfo(), TVantrelDialogue::ClassInfo(),
                        TVantrelDialogueItem::ClassInfo(), TVantrelDialogueItemEvent::ClassInfo(),
                        TVantrelDialogueCharacter::ClassInfo()})
    UnRegisterClass(LClass);
}

}  // namespace vantrel
