// Reading dialogue files.
#include "lib/utils/dialogue_reader.h"

#include "lib/utils/dialogue_system.h"
#include "lib/xml/document.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// Attributes are read as the text that stands in the file: identifiers such as "007"
// keep their form.
const std::string& Attr(const TVx_XmlElement* ANode, std::string_view AName) {
  // A missing attribute reads as this empty string; because it is static, the reference handed
  // back stays valid after the call.
  static const std::string LNone;
  const std::string* LText = ANode->attributeRawPtr(AName);
  return LText ? *LText : LNone;
}

void ReadCommon(const TVx_XmlElement* ANode, TVantrelDialogueCustomItem& AObject) {
  AObject.SetIdent(Attr(ANode, "id"));
  // Enabled changes only when the attribute is there; the text is compared in lower case, so
  // "TRUE" enables and any other text, such as "yes" or "1", disables.
  if (const std::string& LEnabled = Attr(ANode, "enabled"); !LEnabled.empty())
    AObject.SetEnabled(LowerCase(LEnabled) == "true");
  if (const std::string& LPosition = Attr(ANode, "position"); !LPosition.empty())
    AObject.SetPosition(PointFromText(LPosition));
}

// Only conversion errors become reader exceptions, with the prefix the reader's messages share;
// any other exception passes on unchanged.
void ReadParams(TVx_XmlElement* ANode, TVantrelDialogueParameters& AParameters) {
  try {
    ParametersFromXml(ANode, AParameters);
  } catch (const EConvertError& E) {
    throw EVantrelDialogueReaderException("failed to read dialogue file - " + E.Message());
  }
}

// Visits the direct children whose name matches exactly, in document order; a null node visits
// nothing.
template <class F>
void ForEachChild(TVx_XmlElement* ANode, std::string_view AName, F&& AVisit) {
  if (ANode && ANode->nodes())
    for (TVx_XmlElement* LChild : *ANode->nodes())
      if (LChild->name() == AName) AVisit(LChild);
}

}  // namespace

// Without a system nothing is parsed. The Id and language are set as soon as the root is found,
// before the check for children, so a root without children still changes them before raising; a
// root whose children include no dialogue element passes and adds nothing.
void TVantrelDialogueReader::AddFromStream(TStream& AStream, TVantrelDialogueSystem* ASystem) {
  if (!ASystem) return;
  TVx_XmlDocument LDocument;
  LDocument.loadFromStream(AStream);
  TVx_XmlElement* LRoot = VxFindTopElement(LDocument, "dialogues");
  if (!LRoot)
    throw EVantrelDialogueReaderException("invalid xml structure - \"dialogues\" tag expected");
  ASystem->SetId(Attr(LRoot, "id"));
  ASystem->SetLanguage(GetLanguageId(Attr(LRoot, "default-lang")));
  if (LRoot->childCount() == 0)
    throw EVantrelDialogueReaderException("invalid xml structure - no child nodes inside of \"dialogues\" tag");
  // Each dialogue is appended to those the system already holds; nothing is cleared first.
  ForEachChild(LRoot, "dialogue", [&](TVx_XmlElement* ANode) { ReadDialogue(ANode, *ASystem); });
}

void TVantrelDialogueReader::AddFromFile(const std::string& AFileName, TVantrelDialogueSystem* ASystem) {
  // The file is opened for reading without locking others out; the stream object is destroyed when
  // the call leaves, also when reading throws.
  TFileStream LStream(AFileName, fmOpenRead | fmShareDenyNone);
  AddFromStream(LStream, ASystem);
}

TVantrelDialogueSystem* TVantrelDialogueReader::LoadFromStream(TStream& AStream) {
  // The system has no owner; on any failure it is freed before the exception passes on, so the
  // caller owns only a system that is returned.
  auto* LSystem = New<TVantrelDialogueSystem>(static_cast<TComponent*>(nullptr));
  try {
    AddFromStream(AStream, LSystem);
  } catch (...) {
    LSystem->Free();
    throw;
  }
  return LSystem;
}

TVantrelDialogueSystem* TVantrelDialogueReader::LoadFromFile(const std::string& AFileName) {
  TFileStream LStream(AFileName, fmOpenRead | fmShareDenyNone);
  return LoadFromStream(LStream);
}

void TVantrelDialogueReader::ReadDialogue(TVx_XmlElement* ANode, TVantrelDialogueSystem& ASystem) {
  // Add makes the dialogue in the system's collection, with the item class that collection was
  // created with, which the cast relies on.
  auto* LDialogue = static_cast<TVantrelDialogue*>(ASystem.Dialogues()->Add());
  ReadCommon(ANode, *LDialogue);
  // Characters first, whatever the order in the file: items resolve them.
  ForEachChild(ANode->find("characters"), "character",
               [&](TVx_XmlElement* AChild) { ReadCharacter(AChild, LDialogue); });
  ForEachChild(ANode->find("items"), "item", [&](TVx_XmlElement* AChild) { ReadItem(AChild, LDialogue); });
}

void TVantrelDialogueReader::ReadCharacter(TVx_XmlElement* ANode, TVantrelDialogue* ADialogue) {
  if (!ADialogue)
    throw EVantrelDialogueReaderException(
        "failed to read dialogue file - invalid parent component in dialog character " + Attr(ANode, "id"));
  auto* LCharacter = static_cast<TVantrelDialogueCharacter*>(ADialogue->Characters()->Add());
  ReadCommon(ANode, *LCharacter);
  if (const std::string& LName = Attr(ANode, "name"); !LName.empty()) LCharacter->SetName(Trim(LName));
  // Every params child is read, in order, into the same parameters of the character.
  ForEachChild(ANode, "params", [&](TVx_XmlElement* AChild) { ReadParams(AChild, LCharacter->Parameters()); });
}

void TVantrelDialogueReader::ReadItem(TVx_XmlElement* ANode, TVantrelDialogueParentItem* AParent) {
  if (!AParent)
    throw EVantrelDialogueReaderException(
        "failed to read dialogue file - invalid parent component in dialog item " + Attr(ANode, "id"));
  // ReadItem calls itself for nested items, so AParent is the dialogue at the top level and the
  // enclosing item below it.
  auto* LItem = static_cast<TVantrelDialogueItem*>(AParent->Items()->Add());
  LItem->SetIdent(Attr(ANode, "id"));
  // The kind is set before the reference is read, because the ref attribute is kept only for
  // reference items and ignored on any other kind.
  LItem->SetKind(StringToDialogueItemKind(Attr(ANode, "kind")));
  ReadCommon(ANode, *LItem);
  if (const std::string& LCharacter = Attr(ANode, "character"); !LCharacter.empty())
    LItem->SetCharacter(Trim(LCharacter));
  if (const std::string& LName = Attr(ANode, "display-name"); !LName.empty()) LItem->SetDisplayName(Trim(LName));
  if (const std::string& LRef = Attr(ANode, "ref"); LItem->Kind() == TVantrelDialogueItemKind::Reference && !LRef.empty())
    LItem->SetReference(Trim(LRef));
  int32_t LTime;
  // The display time is set only when the attribute reads as an integer: "1500" sets 1500, while
  // an absent attribute or "1.5" leaves the item's value as it was.
  if (TryStrToInt(Attr(ANode, "display-time"), LTime)) LItem->SetDisplayTime(LTime);
  if (!ANode->nodes()) return;
  // Children are handled by name in document order; text, params, events and nested items are
  // read, and any other element is skipped.
  for (TVx_XmlElement* LChild : *ANode->nodes()) {
    if (LChild->name() == "text")
      LItem->Text().FromXml(LChild);
    else if (LChild->name() == "params")
      ReadParams(LChild, LItem->Parameters());
    else if (LChild->name() == "events")
      ForEachChild(LChild, "event", [&](TVx_XmlElement* AEvent) { ReadEvent(AEvent, LItem); });
    else if (LChild->name() == "items")
      ForEachChild(LChild, "item", [&](TVx_XmlElement* AChild) { ReadItem(AChild, LItem); });
  }
}

void TVantrelDialogueReader::ReadEvent(TVx_XmlElement* ANode, TVantrelDialogueItem* AItem) {
  auto* LEvent = static_cast<TVantrelDialogueItemEvent*>(AItem->Events()->Add());
  ReadCommon(ANode, *LEvent);
  if (const std::string& LOwner = Attr(ANode, "owner"); !LOwner.empty()) LEvent->SetOwnerEvent(LOwner);
  // Kind, trigger and scope are set even when their attributes are absent; an empty scope is one
  // that playback resolves to the event itself.
  LEvent->SetKind(StringToDialogueEventKind(Attr(ANode, "kind")));
  LEvent->SetTrigger(StringToDialogueEventTrigger(Attr(ANode, "trigger")));
  LEvent->SetScope(Attr(ANode, "scope"));
  int32_t LIterations;
  if (TryStrToInt(Attr(ANode, "iterations"), LIterations)) LEvent->SetIterations(LIterations);
  if (!ANode->nodes()) return;
  for (TVx_XmlElement* LChild : *ANode->nodes()) {
    if (LChild->name() == "data")
      LEvent->Data().FromXml(LChild);
    else if (LChild->name() == "params")
      ReadParams(LChild, LEvent->Parameters());
  }
}

}  // namespace vantrel
