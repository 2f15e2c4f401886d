// Entry to the COLLADA bindings: the loaders that open a document and hand out the
// binding of its root element. The root handle (like every binding handle) keeps
// the document alive.
#pragma once

#include <string>
#include <string_view>

#include "lib/formats/collada/interfaces.h"

namespace vantrel {

// Parses the file at once; EDOMParseError when it cannot be read or is not
// well-formed, EIntfCastError when its document element is not "COLLADA".
XMLPtr<IXMLCOLLADA> LoadCOLLADAFromFile(const std::string& AFileName);
// A string stream's whole text, whatever its position, as LoadCOLLADAFromText does.
// Any other stream: the whole stream from its first byte, the encoding detected; an
// empty one is a parse error.
XMLPtr<IXMLCOLLADA> LoadCOLLADAFromStream(TStream& AStream);
// Text that is already decoded: a leading U+FEFF is dropped and so is the declared
// encoding, unless it names UTF-16, UCS-2 or UNICODE. An empty text gives a new
// document with an empty COLLADA root.
XMLPtr<IXMLCOLLADA> LoadCOLLADAFromText(std::string_view AText);

}  // namespace vantrel
