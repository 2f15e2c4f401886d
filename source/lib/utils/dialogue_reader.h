// Reads a dialogue XML file into a dialogue system: its dialogues are appended to
// those the system holds, and the system takes the file's Id and language.
#pragma once

#include <string>

#include "platform/rtl/sysutils.h"

namespace vantrel {

class TStream;
class TVantrelDialogueSystem;
class TVantrelDialogue;
class TVantrelDialogueParentItem;
class TVantrelDialogueItem;
class TVx_XmlElement;

class EVantrelDialogueReaderException : public Exception {
 public:
  using Exception::Exception;
};

class TVantrelDialogueReader {
 public:
  TVantrelDialogueReader() = default;
  // Parse errors of the document pass through; structure errors and parameters that do
  // not read as their type raise EVantrelDialogueReaderException. What was read before a
  // failure stays. A reference or a redirect whose target is empty or not in the
  // dialogue (one still being made in an editor) is read as it stands, as written.
  void AddFromStream(TStream& AStream, TVantrelDialogueSystem* ASystem);
  void AddFromFile(const std::string& AFileName, TVantrelDialogueSystem* ASystem);
  // A new system without owner (the caller's); none is returned on failure.
  TVantrelDialogueSystem* LoadFromStream(TStream& AStream);
  TVantrelDialogueSystem* LoadFromFile(const std::string& AFileName);

 private:
  void ReadDialogue(TVx_XmlElement* ANode, TVantrelDialogueSystem& ASystem);
  void ReadCharacter(TVx_XmlElement* ANode, TVantrelDialogue* ADialogue);
  void ReadItem(TVx_XmlElement* ANode, TVantrelDialogueParentItem* AParent);
  void ReadEvent(TVx_XmlElement* ANode, TVantrelDialogueItem* AItem);
};

}  // namespace vantrel
