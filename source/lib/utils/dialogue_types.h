// The vocabulary the dialogue system and its file share: the named objects dialogue
// events act on, the parameter map of dialogue objects, what items, events and
// triggers are with the words that stand for them in the file, and setting a
// property of any object by its name at run time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/utils/parameters.h"
#include "platform/rtl/construction.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TObject;
class TEnumTypeInfo;

// Name to object; the objects are not owned. The maps are engine objects, so that the
// dialogue objects can publish them.
class TVantrelDialogueVariables : public TObject, public TDictionary<std::string, TObject*> {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelDialogueVariables() = default;
  ~TVantrelDialogueVariables() override = default;
  // Becomes a copy of ASource (in its order); with no source nothing changes.
  virtual void Assign(const TVantrelDialogueVariables* ASource);
};

class TVantrelDialogueParameters : public TObject, public TVantrelParametersMap {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TVantrelDialogueParameters() = default;
};

enum class TVantrelDialogueItemKind : uint8_t { None, Question, Answer, Flow, Reference };
enum class TVantrelDialogueEventKind : uint8_t {
  Text, Image, Audio, Video, Animation, Method, ObjProperty, Redirect, Timer, Misc
};
enum class TVantrelDialogueEventTrigger : uint8_t { Undefined, OnBegin, OnEnd, OnTimeout };

const TEnumTypeInfo* GetTypeInfo(const TVantrelDialogueItemKind*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelDialogueEventKind*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelDialogueEventTrigger*);

// Words of the file: read lower-cased and compared exactly (surrounding blanks
// count); an unknown word gives None, Misc or Undefined.
TVantrelDialogueItemKind StringToDialogueItemKind(std::string_view AText);
TVantrelDialogueEventKind StringToDialogueEventKind(std::string_view AText);
TVantrelDialogueEventTrigger StringToDialogueEventTrigger(std::string_view AText);
// "none", "question", ...; "text", ..., "property", ...; "undefined", "onBegin",
// "onEnd", "onTimeout". Out-of-range values write the fallback word.
std::string DialogueItemKindToString(TVantrelDialogueItemKind AKind);
std::string DialogueEventKindToString(TVantrelDialogueEventKind AKind);
std::string DialogueEventTriggerToString(TVantrelDialogueEventTrigger ATrigger);

// Sets the published property AName of AObject (found ignoring case, nearest class
// first) to AValue, converted to the property's type. Nothing happens without an
// object or such a property; a failing conversion or setter raises.
void SetObjectProperty(TObject* AObject, std::string_view AName, const TValue& AValue);

}  // namespace vantrel
