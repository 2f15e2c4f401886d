// Writes a dialogue system as its XML file: the declaration, then "dialogues" with
// each dialogue's characters and its tree of items, their parameters, texts and events.
#pragma once

#include <string>

namespace vantrel {

class TStream;
class TVantrelDialogueSystem;
class TVx_XmlDocument;
class TVx_XmlElement;
class TVantrelDialogue;
class TVantrelDialogueCharacter;
class TVantrelDialogueItem;
class TVantrelDialogueItemEvent;

class TVantrelDialogueWriter {
 public:
  TVantrelDialogueWriter() = default;
  // Nothing happens without a system or a stream.
  void SaveToStream(TVantrelDialogueSystem* ASystem, TStream* AStream);
  void SaveToFile(TVantrelDialogueSystem* ASystem, const std::string& AFileName);

 private:
  void WriteDocument(TVx_XmlDocument& ADocument, TVantrelDialogueSystem& ASystem);
  void WriteDialogue(TVx_XmlElement* AParent, TVantrelDialogue& ADialogue);
  void WriteCharacter(TVx_XmlElement* AParent, TVantrelDialogueCharacter& ACharacter);
  void WriteItem(TVx_XmlElement* AParent, TVantrelDialogueItem& AItem);
  void WriteEvent(TVx_XmlElement* AParent, TVantrelDialogueItemEvent& AEvent);
};

}  // namespace vantrel
