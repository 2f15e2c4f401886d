// What the COLLADA readers share: text of elements in either schema version, single
// numbers as real documents write them, and the path of an element for messages.
#pragma once

#include <string>
#include <string_view>

#include "lib/formats/collada/dae_model.h"
#include "platform/rtl/sysutils.h"

namespace vantrel::dae {

// The text of an element: its text and CDATA children joined (child elements and
// comments are skipped), so that mixed content never fails a read.
std::string NodeText(TXMLNode* ANode);
// The first child element of that local name, or null; nothing is created.
TXMLNode* FindChildElement(TXMLNode* ANode, std::string_view ALocalName);
// The last child element of that local name (letter case ignored), or null.
TXMLNode* FindLastChildElement(TXMLNode* ANode, std::string_view ALocalName);
// An attribute's text, "" when absent; nothing is created.
std::string AttributeText(TXMLNode* ANode, std::string_view AName);

// A single number, en-US (a decimal point; a decimal comma makes no number).
bool TryReadSingle(std::string_view AText, float& AValue);
// The same, raising EConvertError naming the text when it is no number.
float ReadSingle(std::string_view AText);

// A * B as decimal text, exact for any two 64-bit numbers (counts a document gives can
// be too large for their product to fit).
std::string ProductText(int64_t A, int64_t B);

// "/COLLADA/library_geometries/geometry[@id='box']/mesh", for messages.
std::string ElementPath(TXMLNode* ANode);

// The "source" of the list whose id is AId (one leading "#" dropped; letter case counts).
IXMLSource_type* FindSourceById(IXMLSource_typeList* ASources, std::string_view AId);

// The "offset" of an input of a primitive or of a skin's weights (0 to 1024). The
// attribute is required: an input without it is refused with a message naming both.
int InputOffset(IXMLInput_local_offset_type* AInput);

// The absolute path of a file with ".", ".." and links resolved ("\\" taken for "/" as
// documents of other systems write it); a part that does not exist is normalised as
// written. Two spellings of one file give the same text.
std::string CanonicalPath(std::string APath);

// Percent sequences become bytes; "+" stays; a broken sequence stays as written.
std::string DecodeURLPath(std::string_view AText);

}  // namespace vantrel::dae
