// Dialogue vocabulary.
#include "lib/utils/dialogue_types.h"

#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Each table lists the file words in the order of its enum, so a word's index is the enum value;
// adding a kind means inserting its word at the same position.
constexpr std::string_view KItemKinds[] = {"none", "question", "answer", "flow", "reference"};
// Index 9, "misc", is the fallback both ways; ObjProperty is written as "property".
constexpr std::string_view KEventKinds[] = {"text",     "image",    "audio", "video", "animation",
                                            "method",   "property", "redirect", "timer", "misc"};
constexpr std::string_view KTriggers[] = {"undefined", "onBegin", "onEnd", "onTimeout"};

// The position of the lower-cased word among the lower-cased words, or AFallback.
template <size_t N>
size_t WordIndex(std::string_view AText, const std::string_view (&AWords)[N], size_t AFallback) {
  // Both sides are lower-cased, so the mixed-case table entries still match: for "OnEnd" in
  // KTriggers, LText is "onend", which equals entry 2 lowered, giving OnEnd.
  const std::string LText = LowerCase(AText);
  for (size_t I = 0; I < N; ++I)
    if (LowerCase(AWords[I]) == LText) return I;
  return AFallback;
}

// An out-of-range value writes the fallback word; for example, value 7 against the five item words
// gives "none".
template <size_t N>
std::string WordOf(size_t AValue, const std::string_view (&AWords)[N], size_t AFallback) {
  return std::string(AWords[AValue < N ? AValue : AFallback]);
}

}  // namespace

// The class record is built on the first call only, since the function-local static is initialised
// once.
TClass TVantrelDialogueVariables::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDialogueVariables>(
                                  "TVantrelDialogueVariables", "Vantrel.Utils.Dialogue.Types", TObject::ClassInfo())
                                  .Build();
  return LInfo;
}

TClass TVantrelDialogueParameters::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TVantrelDialogueParameters>(
                                  "TVantrelDialogueParameters", "Vantrel.Utils.Dialogue.Types", TObject::ClassInfo())
                                  .Build();
  return LInfo;
}

// The null and self checks come first, because clearing a self-source would empty it before the
// copy.
void TVantrelDialogueVariables::Assign(const TVantrelDialogueVariables* ASource) {
  if (!ASource || ASource == this) return;
  // Clearing first drops names the source lacks, so the result holds exactly the source's entries.
  Clear();
  for (const auto& LPair : *ASource) AddOrSetValue(LPair.Key, LPair.Value);
}

// These are the enum's own identifiers, not the file words, but they must keep the same order as
// the enum.
const TEnumTypeInfo* GetTypeInfo(const TVantrelDialogueItemKind*) {
  static const TEnumTypeInfo LInfo("TVantrelDialogueItemKind", {"None", "Question", "Answer", "Flow", "Reference"},
                                   sizeof(TVantrelDialogueItemKind));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelDialogueEventKind*) {
  static const TEnumTypeInfo LInfo("TVantrelDialogueEventKind",
                                   {"Text", "Image", "Audio", "Video", "Animation", "Method", "ObjProperty",
                                    "Redirect", "Timer", "Misc"},
                                   sizeof(TVantrelDialogueEventKind));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TVantrelDialogueEventTrigger*) {
  static const TEnumTypeInfo LInfo("TVantrelDialogueEventTrigger", {"Undefined", "OnBegin", "OnEnd", "OnTimeout"},
                                   sizeof(TVantrelDialogueEventTrigger));
  return &LInfo;
}

TVantrelDialogueItemKind StringToDialogueItemKind(std::string_view AText) {
  return TVantrelDialogueItemKind(WordIndex(AText, KItemKinds, 0));
}

TVantrelDialogueEventKind StringToDialogueEventKind(std::string_view AText) {
  // An unknown event word becomes Misc, index 9, the last entry.
  return TVantrelDialogueEventKind(WordIndex(AText, KEventKinds, 9));
}

TVantrelDialogueEventTrigger StringToDialogueEventTrigger(std::string_view AText) {
  return TVantrelDialogueEventTrigger(WordIndex(AText, KTriggers, 0));
}

std::string DialogueItemKindToString(TVantrelDialogueItemKind AKind) { return WordOf(size_t(AKind), KItemKinds, 0); }

std::string DialogueEventKindToString(TVantrelDialogueEventKind AKind) {
  return WordOf(size_t(AKind), KEventKinds, 9);
}

std::string DialogueEventTriggerToString(TVantrelDialogueEventTrigger ATrigger) {
  return WordOf(size_t(ATrigger), KTriggers, 0);
}

void SetObjectProperty(TObject* AObject, std::string_view AName, const TValue& AValue) {
  if (!AObject) return;
  const TPropertyInfo* LProperty = AObject->ClassType()->FindProperty(AName);
  // A missing property is ignored, while the setter itself may still raise on a bad value.
  if (LProperty) LProperty->SetValue(*AObject, AValue);
}

}  // namespace vantrel
