// Writing dialogue files.
#include "lib/utils/dialogue_writer.h"

#include "lib/utils/dialogue_system.h"
#include "lib/xml/document.h"
#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// "id", "position" and "enabled" (only "false": an enabled object has none).
void WriteCommon(TVx_XmlElement* ANode, const TVantrelDialogueCustomItem& AObject) {
  // Every object type written here (dialogue, character, item, event) gets its attributes in the
  // same order: "id", then "position", then "enabled" when it applies.
  ANode->addAttribute("id", AObject.Ident());
  ANode->addAttribute("position", PointToText(AObject.Position()));
  if (!AObject.Enabled()) ANode->addAttribute("enabled", "false");
}

// "params" with one "param" per parameter; none without parameters.
void WriteParams(TVx_XmlElement* AParent, const TVantrelParametersMap& AParameters) {
  // The "params" element is created only for a non-empty map, so an object without parameters
  // leaves no empty wrapper; ParametersToXml fills the element it is given.
  if (!AParameters.IsEmpty()) ParametersToXml(AParameters, VxAddElement(AParent, "params"));
}

}  // namespace

void TVantrelDialogueWriter::SaveToStream(TVantrelDialogueSystem* ASystem, TStream* AStream) {
  // With a null system or stream, nothing is built or written; otherwise the whole tree is built
  // in memory before one write to the stream.
  if (!ASystem || !AStream) return;
  TVx_XmlDocument LDocument;
  WriteDocument(LDocument, *ASystem);
  LDocument.saveToStream(*AStream, true);
}

void TVantrelDialogueWriter::SaveToFile(TVantrelDialogueSystem* ASystem, const std::string& AFileName) {
  if (!ASystem) return;
  // The null check runs before WriteFileWhole, so a null system returns without calling it at all;
  // the stream it hands over is passed on to SaveToStream.
  WriteFileWhole(AFileName, [&](TStream& AStream) { SaveToStream(ASystem, &AStream); });
}

void TVantrelDialogueWriter::WriteDocument(TVx_XmlDocument& ADocument, TVantrelDialogueSystem& ASystem) {
  TVx_XmlElement* LDialogues = VxAddElement(VxNewDeclaration(ADocument), "dialogues");
  LDialogues->addAttribute("id", ASystem.Id());
  LDialogues->addAttribute("default-lang", ASystem.LanguageName());
  // Dialogues are written in list order, and Count() is read again on each pass.
  for (int I = 0; I < ASystem.Dialogues()->Count(); ++I) WriteDialogue(LDialogues, *ASystem.Dialogues()->Items(I));
  if (ASystem.Dialogues()->Count() == 0) {
    // Readers refuse a "dialogues" element without children as a broken file; an
    // empty system says so in a comment, which they read as no dialogues at all.
    TVx_XmlElement* LNote = VxAddElement(LDialogues, "COMMENT");
    LNote->setKind(vxComment);
    LNote->setRawValue(" no dialogues ");
  }
}

void TVantrelDialogueWriter::WriteDialogue(TVx_XmlElement* AParent, TVantrelDialogue& ADialogue) {
  // Each dialogue gets its common attributes first, then an optional "characters" wrapper, then an
  // optional "items" wrapper; each wrapper is left out when its list is empty.
  TVx_XmlElement* LNode = VxAddElement(AParent, "dialogue");
  WriteCommon(LNode, ADialogue);
  if (ADialogue.Characters()->Count() > 0) {
    TVx_XmlElement* LCharacters = VxAddElement(LNode, "characters");
    for (int I = 0; I < ADialogue.Characters()->Count(); ++I)
      WriteCharacter(LCharacters, *ADialogue.Characters()->Items(I));
  }
  if (ADialogue.Items()->Count() > 0) {
    TVx_XmlElement* LItems = VxAddElement(LNode, "items");
    for (int I = 0; I < ADialogue.Items()->Count(); ++I) WriteItem(LItems, *ADialogue.Items()->Items(I));
  }
}

void TVantrelDialogueWriter::WriteCharacter(TVx_XmlElement* AParent, TVantrelDialogueCharacter& ACharacter) {
  TVx_XmlElement* LNode = VxAddElement(AParent, "character");
  WriteCommon(LNode, ACharacter);
  LNode->addAttribute("name", ACharacter.Name());
  WriteParams(LNode, ACharacter.Parameters());
}

void TVantrelDialogueWriter::WriteItem(TVx_XmlElement* AParent, TVantrelDialogueItem& AItem) {
  TVx_XmlElement* LNode = VxAddElement(AParent, "item");
  WriteCommon(LNode, AItem);
  // "kind" is always written, because the later "ref" decision depends on it.
  LNode->addAttribute("kind", DialogueItemKindToString(AItem.Kind()));
  // Only an own display name: the one made up from the character or the class would
  // come back as an own name.
  if (!AItem.OwnDisplayName().empty()) LNode->addAttribute("display-name", AItem.OwnDisplayName());
  if (!AItem.Character().empty()) LNode->addAttribute("character", AItem.Character());
  // "ref" is written for every Reference item, even when the reference is empty, and never for
  // other kinds.
  if (AItem.Kind() == TVantrelDialogueItemKind::Reference) LNode->addAttribute("ref", AItem.Reference());
  // Only a positive display time is written; zero or a negative value leaves the attribute out.
  if (AItem.DisplayTime() > 0) LNode->addAttribute("display-time", IntToStr(AItem.DisplayTime()));
  WriteParams(LNode, AItem.Parameters());
  // The child order is params, text, events, then nested items; text becomes a "text" child only
  // when it is not empty.
  if (!AItem.Text().IsEmpty()) AItem.Text().ToXml("text", true, LNode);
  if (AItem.Events()->Count() > 0) {
    TVx_XmlElement* LEvents = VxAddElement(LNode, "events");
    for (int I = 0; I < AItem.Events()->Count(); ++I) WriteEvent(LEvents, *AItem.Events()->Items(I));
  }
  if (AItem.Items()->Count() > 0) {
    TVx_XmlElement* LItems = VxAddElement(LNode, "items");
    // WriteItem calls itself, so the nesting of "items" elements follows the item tree to any
    // depth.
    for (int I = 0; I < AItem.Items()->Count(); ++I) WriteItem(LItems, *AItem.Items()->Items(I));
  }
}

void TVantrelDialogueWriter::WriteEvent(TVx_XmlElement* AParent, TVantrelDialogueItemEvent& AEvent) {
  TVx_XmlElement* LNode = VxAddElement(AParent, "event");
  WriteCommon(LNode, AEvent);
  // "owner" appears only when the event names an owner event; "kind" and "trigger" are always
  // written.
  if (!AEvent.OwnerEvent().empty()) LNode->addAttribute("owner", AEvent.OwnerEvent());
  LNode->addAttribute("kind", DialogueEventKindToString(AEvent.Kind()));
  LNode->addAttribute("trigger", DialogueEventTriggerToString(AEvent.Trigger()));
  if (!AEvent.Scope().empty()) LNode->addAttribute("scope", AEvent.Scope());
  // Like display-time, iterations are written only when positive.
  if (AEvent.Iterations() > 0) LNode->addAttribute("iterations", IntToStr(AEvent.Iterations()));
  WriteParams(LNode, AEvent.Parameters());
  // Event data becomes a "data" child only when it is not empty.
  if (!AEvent.Data().IsEmpty()) AEvent.Data().ToXml("data", true, LNode);
}

}  // namespace vantrel
